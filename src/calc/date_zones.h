/* The built-in table of named time zones: 533 names of the public zone
 * database (regions such as "Asia/Shanghai", the Etc/GMT±n zones and old
 * aliases such as "PRC"), each standing for one fixed offset text "+hh:mm"
 * or "-hh:mm" (there are no daylight-saving rules).  Zone names in
 * date/time text and zone settings are resolved here.
 *
 * Lookups compare names without case.  They scan the table in order, or use
 * a hash index once a host has built one with zvtime_time_zone_init through
 * the hash hooks of the calc settings (calc_var.h); the client library never
 * builds it.  Names are unique without case, so both ways answer the same.
 *
 * The table is constant.  The host builds and tears down the index at its
 * start-up and shut-down while no lookups run; lookups only read. */
#ifndef RVI_CALC_DATE_ZONES_H
#define RVI_CALC_DATE_ZONES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZVTIME_ZONE_COUNT 533
#define ZVTIME_ZONE_NAME_MAX 32      /* longest name in the table */
#define ZVTIME_ZONE_LOOKUP_MAX 136   /* names this long or longer are never hashed */
#define ZVTIME_ZONE_INDEX_CELLS 1000 /* cells asked of the create hook */

typedef struct zvtime_zone_entry {
    const char* name;
    const char* offset; /* "+hh:mm" / "-hh:mm", 7 bytes with the terminator */
} zvtime_zone_entry;

extern const zvtime_zone_entry global_time_zone[ZVTIME_ZONE_COUNT];

/* One node of the index per table entry (40 bytes). */
typedef struct zvtime_zone_node {
    const zvtime_zone_entry* entry;
    uint32_t fold; /* of the upper-cased name */
    struct zvtime_zone_node* prev;
    struct zvtime_zone_node* next;
    struct zvtime_zone_node* hash_next; /* bucket chain */
} zvtime_zone_node;

struct hash_table;

typedef struct zvtime_zone_info {
    uint32_t state; /* 1 while the index is built */
    int32_t n_nodes;
    zvtime_zone_node* head;
    zvtime_zone_node* tail;
    struct hash_table* table;
} zvtime_zone_info;

extern zvtime_zone_info global_time_zone_info;

/* 1 with the offset text copied into out (at least 7 bytes) when the name
 * is in the table; 0 otherwise, out untouched.  A null name answers 0. */
int32_t zvtime_time_zone_is_valid(const char* name, char* out);
/* Builds the index through hook 3 (create) of the calc hooks: the table, or
 * null when there is no hook or memory ran short (lookups then scan). */
struct hash_table* zvtime_time_zone_init(void* ctx);
/* Frees the index through hook 4 when it is built; lookups scan again. */
void zvtime_time_zone_deinit(void* ctx);

#ifdef __cplusplus
}
#endif

#endif

/* The watch-monitor file "zvmonitor.ini": monitor-wide settings, one section per watched
 * group with the addresses of its watchers, and one section per monitor instance, read
 * through the generic component-file reader into a record that the caller owns, then
 * checked.  Groups and instances live on the heap until dwmon_cfg_sys_destroy.
 *
 * Whether a section is a group or an instance is decided by its first group or instance
 * key (the reader holds the section name back until then).
 * Results are 0 or a negative code of the common error table. */
#ifndef RVI_COMPCONF_DWMON_CFG_H
#define RVI_COMPCONF_DWMON_CFG_H

#include "errlog/errstk.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DWMON_NAME_MAX 16
#define DWMON_PATH_MAX 256
#define DWMON_HOST_MAX 64
#define DWMON_VALUE_MAX 256
/* Addresses of one watcher line, watcher lines of one group, groups of a file. */
#define DWMON_ADDR_MAX 16
#define DWMON_LINE_MAX 33
#define DWMON_GROUP_MAX 128
/* Room for one address text of a watcher line. */
#define DWMON_ADDR_BUF 128
#define DWMON_DEFAULT_PRIORITY 8

/* One MON_DW_IP value: the addresses of one group's watchers and their takeover priority. */
typedef struct dwmon_dw_line {
    uint32_t addr_count;
    char hosts[DWMON_ADDR_MAX][DWMON_HOST_MAX + 1];
    uint16_t ports[DWMON_ADDR_MAX];
    uint32_t priority; /* 1..8 */
} dwmon_dw_line;

typedef struct dwmon_grp_cfg {
    char name[DWMON_NAME_MAX + 1];
    uint32_t inst_oguid;
    uint32_t line_count;
    dwmon_dw_line lines[DWMON_LINE_MAX];
    struct dwmon_grp_cfg* prev;
    struct dwmon_grp_cfg* next;
} dwmon_grp_cfg;

typedef struct dwmon_inst_cfg {
    char name[DWMON_NAME_MAX + 1];
    uint32_t inst_id;
    char host[DWMON_HOST_MAX + 1];
    uint16_t port;
    uint32_t vote_priority;
    struct dwmon_inst_cfg* prev;
    struct dwmon_inst_cfg* next;
} dwmon_inst_cfg;

typedef struct dwmon_cfg {
    uint32_t confirm_mode;
    uint32_t message_check;
    uint32_t takeover_shutdown;
    char log_path[DWMON_PATH_MAX + 1];
    uint32_t log_interval;
    uint32_t log_file_size;
    uint32_t log_space_limit;
    uint16_t hb_interval;
    uint16_t bro_interval;
    /* Up to 3,600,000 ms are accepted, so this one is 32 bits wide. */
    uint32_t vote_interval;
    uint16_t inst_num;
    uint32_t mon_id;
    uint32_t mid;
    char wallet_location[DWMON_PATH_MAX + 1];
    char mon_name[DWMON_NAME_MAX + 1];
    uint32_t grp_count;
    dwmon_grp_cfg* grp_first;
    dwmon_grp_cfg* grp_last;
    uint32_t inst_count;
    dwmon_inst_cfg* inst_first;
    dwmon_inst_cfg* inst_last;
} dwmon_cfg;

/* Zeroes rec, sets its defaults, reads path and validates; on failure rec keeps no group
 * or instance.  -7039 for no or an empty path. */
int32_t dwmon_cfg_sys_init(exec_env* env, dwmon_cfg* rec, const char* path);
void dwmon_cfg_sys_destroy(dwmon_cfg* rec);

/* The reader's call-backs.  path names the file in messages; out receives the new object. */
int32_t dwmon_cfg_grp_create(dwmon_cfg* rec, const char* name, dwmon_grp_cfg** out, const char* path);
int32_t dwmon_cfg_inst_create(dwmon_cfg* rec, const char* name, dwmon_inst_cfg** out, const char* path);
/* A monitor-wide key, or a group key of grp (none: no group is current). */
int32_t dwmon_cfg_grp_add_value(dwmon_cfg* rec, dwmon_grp_cfg* grp, const char* key, const char* value);
int32_t dwmon_cfg_inst_add_value(dwmon_cfg* rec, dwmon_inst_cfg* inst, const char* key, const char* value);

/* The group, else the instance, of that name (letter case ignored); *is_group tells which
 * (may be null).  Null when there is none. */
/* The group, else the instance, of that name (letter case ignored), or none; both records
 * begin with their name.  The _kind form also tells which it found (1 group, 0 instance). */
void* dwmon_cfg_find_by_name(dwmon_cfg* rec, const char* name);
void* dwmon_cfg_find_by_name_kind(dwmon_cfg* rec, const char* name, int32_t* is_group);
int32_t dwmon_cfg_sys_validate(dwmon_cfg* rec);

/* Pieces of a watcher line.  addrs takes DWMON_VALUE_MAX + 1 bytes. */
int32_t dwmon_cfg_get_takeover_priority(const char* text, char* addrs, uint32_t* priority);
/* Splits at each '/' into at most DWMON_ADDR_MAX parts of DWMON_ADDR_BUF bytes. */
int32_t dwmon_cfg_get_ip_port_str(const char* addrs, uint32_t* count, char (*parts)[DWMON_ADDR_BUF]);
/* host:port as the cluster-synchronisation monitor splits it; host takes
 * DWMON_HOST_MAX + 1 bytes.  The refusal is written to the console stream. */
int32_t dwmon_cfg_split_ip_port(const char* part, char* host, uint16_t* port);
/* 1 when a group of rec already stores host (letter case ignored) with port. */
int32_t dwmon_check_ip_port_exist(const dwmon_cfg* rec, const char* host, uint16_t port);

#ifdef __cplusplus
}
#endif

#endif

/* The logical-log configuration "zvllog.ini": for each logical log its id, path, local
 * archive space limit and optional remote archiving (to an instance of the mail
 * configuration, synchronously or on a timer), and which tables (schema id, table id) each
 * logical log covers.  One process-wide record, global_llog_sys, holds the entries in file
 * order; a table index (a hash table of the host, hook slots 0 and 1) holds one table
 * entry per referenced table, and every reference is two cells, one in the table entry's
 * list and one in the logical-log entry's list, so either side finds the other.  Run-time
 * additions and removals rewrite the whole file when asked.
 *
 * The unit also owns the page-aligned buffer that the host uses for logical-log data.
 *
 * Nothing here takes a lock: the host calls these operations from one thread at a time or
 * under a lock of its own.  Results are 0 or a negative code of the common error table
 * (-140 open, -503 memory, -803 refused row, value or name). */
#ifndef RVI_COMPCONF_LLOG_CFG_H
#define RVI_COMPCONF_LLOG_CFG_H

#include <stdint.h>

#include "containers/hash.h"
#include "errlog/errstk.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LLOG_PATH_MAX 256
#define LLOG_NAME_MAX 128
#define LLOG_INDEX_ENTRIES 1000

#define LLOG_REMOTE_SYNC 0
#define LLOG_REMOTE_ASYNC 1

typedef struct llog_remote_info {
    uint16_t type; /* LLOG_REMOTE_SYNC or LLOG_REMOTE_ASYNC */
    char inst_name[LLOG_NAME_MAX + 1];
    uint16_t mal_seqno;
    char timer_name[LLOG_NAME_MAX + 1]; /* ASYNC only */
} llog_remote_info;

struct llog_cfg;
struct llog_tab_info;

/* A reference cell in a logical-log entry's list: the table entry it references. */
typedef struct llog_tab_node {
    struct llog_tab_info* tab;
    struct llog_tab_node* prev;
    struct llog_tab_node* next;
} llog_tab_node;

/* A reference cell in a table entry's list: the logical-log entry that references it. */
typedef struct llog_ref_node {
    struct llog_cfg* llog;
    struct llog_ref_node* prev;
    struct llog_ref_node* next;
} llog_ref_node;

typedef struct llog_cfg {
    int32_t id;
    uint16_t remote_flag;
    char path[LLOG_PATH_MAX + 1];
    llog_remote_info* remote;
    int32_t n_tab;
    llog_tab_node* tab_first;
    llog_tab_node* tab_last;
    int32_t space_limit; /* gigabytes */
    uint32_t wildcard_flag;
} llog_cfg;

typedef struct llog_tab_info {
    struct llog_tab_info* next; /* chain of its index cell */
    int32_t sch_id;
    int32_t tab_id;
    int32_t n_ref;
    llog_ref_node* ref_first;
    llog_ref_node* ref_last;
} llog_tab_info;

/* A cell of the entry list. */
typedef struct llog_cell {
    llog_cfg* llog;
    struct llog_cell* prev;
    struct llog_cell* next;
} llog_cell;

typedef struct llog_sys {
    hash_table* tab_index;
    int32_t n_llog;
    llog_cell* first;
    llog_cell* last;
    char llog_path1[LLOG_PATH_MAX + 1];
    char llog_path2[LLOG_PATH_MAX + 1];
    hash_table* index2; /* kept for the host; nothing here fills it */
} llog_sys;

extern llog_sys global_llog_sys;

/* Record. */
int32_t llog_sys_cfg_init(exec_env* env);
int32_t llog_sys_cfg_deinit(exec_env* env);
llog_sys* llog_sys_get(void);
int32_t llog_sys_load_info(void);
int32_t llog_sys_unload_info(void);
int32_t llog_sys_write_to_file(void);

/* Entries. */
int32_t llog_sys_add_llog_low(int32_t id, const char* path, int32_t space_limit, int32_t remote_flag,
                              const char* inst_name, const char* type, const char* timer_name,
                              llog_cfg** out);
int32_t llog_sys_add_llog(int32_t id, const char* path, int32_t space_limit, int32_t remote_flag,
                          const char* inst_name, const char* type, const char* timer_name, int32_t write_flag,
                          llog_cfg** out);
void llog_sys_remove_llog(int32_t id);
int32_t llog_sys_del_llog(llog_cfg* llog, int32_t write_flag);
llog_cfg* llog_sys_find_llog(int32_t id);
llog_cfg* llog_cfg_create(int32_t id, const char* path, int32_t space_limit, int32_t remote_flag,
                          const char* inst_name, const char* type, const char* timer_name);
void llog_cfg_destroy(llog_cfg** llog);

/* Table references. */
int32_t llog_sys_add_tab_info_low(int32_t llog_id, int32_t sch_id, int32_t tab_id);
int32_t llog_sys_add_tab_info(int32_t llog_id, int32_t sch_id, int32_t tab_id, int32_t write_flag);
int32_t llog_sys_remove_tab_info(int32_t llog_id, int32_t sch_id, int32_t tab_id, int32_t write_flag);
llog_tab_info* llog_sys_find_tab_info_by_tabid(int32_t sch_id, int32_t tab_id);
llog_tab_info* llog_tab_info_create(int32_t sch_id, int32_t tab_id, llog_cfg* llog);
int32_t llog_tab_info_add_llog_ref(llog_tab_info* tab, llog_cfg* llog);
void llog_tab_info_remove_llog(llog_tab_info** tab, llog_cfg* llog);
void llog_tab_info_destroy(llog_tab_info** tab);
void llog_remove_free_tab_info_node(llog_cfg* llog, llog_tab_node* node);

/* Row decoders of the two sections. */
int32_t llog_info_decode_line(const char* row);
int32_t llog_tab_map_decode_line(const char* row);

/* Page-aligned data buffer. */
typedef struct llog_buf {
    unsigned char* data; /* the allocation rounded up to a multiple of the page size */
    unsigned char* alloc;
    uint32_t used;
    uint32_t capacity;
} llog_buf;

extern uint32_t global_llog_page_size; /* a power of two */
extern int32_t global_llog_buf_size;

llog_buf* llog_sys_buf_create(void);
int32_t llog_sys_buf_append_if_necessary(llog_buf* buf, uint32_t size);
void llog_sys_buf_free(llog_buf* buf);

#ifdef __cplusplus
}
#endif

#endif

/* The replication configuration "zvrep.ini": the replication service instance's name, the
 * logical logs (of the logical-log configuration) for which this server is a replication
 * master, the replications for which it is a slave of a master instance, each slave's
 * table maps from source tables to destination tables (with their read-only mode), and the
 * column descriptions of the replicated source tables.
 *
 * One process-wide record, rep2_sys, holds masters and slaves in file order; each slave
 * owns its table maps and each map its columns.  Two host hash tables (hook slots 0 and 1)
 * index the maps by a fold of their source and by their destination table id.  The
 * replication lock exists for the host, which takes it around its use of the record; no
 * operation here takes it.  Results are 0 or a negative code of the common error table
 * (-140 open, -503 memory, -803 refused row, duplicate or missing owner). */
#ifndef RVI_COMPCONF_REP_CFG_H
#define RVI_COMPCONF_REP_CFG_H

#include <stdint.h>

#include "compconf/llog_cfg.h"
#include "containers/hash.h"
#include "errlog/errstk.h"
#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

#define REP_NAME_MAX 127
#define REP_INDEX_ENTRIES 1000

typedef struct rep_master {
    llog_cfg* llog;  /* the logical-log entry, looked up when the master is created */
    int32_t llog_id; /* its id, which the lookups and the writer use */
    struct rep_master* prev;
    struct rep_master* next;
} rep_master;

typedef struct rep_col_info {
    int32_t col_id;
    uint16_t type;
    uint16_t len;
    uint16_t prec;
    struct rep_col_info* prev;
    struct rep_col_info* next;
} rep_col_info;

typedef struct rep_s_tab_map {
    struct rep_s_tab_map* next_src; /* chain of the by-source index */
    struct rep_s_tab_map* next_dst; /* chain of the by-destination index */
    int32_t rep_id;
    int32_t src_sch_id;
    int32_t src_tab_id;
    int32_t dst_sch_id; /* -1: any schema, for the read-only test */
    int32_t dst_tab_id; /* -1: every table of the destination schema */
    int32_t readonly_mode;
    char src_sch_name[REP_NAME_MAX + 1];
    int32_t n_col;
    rep_col_info* col_first;
    rep_col_info* col_last;
    struct rep_s_tab_map* prev;
    struct rep_s_tab_map* next;
} rep_s_tab_map;

typedef struct rep_slave {
    int32_t id;
    char master_inst_name[REP_NAME_MAX + 1];
    uint16_t mal_seqno; /* 0xFFFF when no mail site carries the master instance */
    uint32_t add_tick;
    int32_t n_map;
    rep_s_tab_map* map_first;
    rep_s_tab_map* map_last;
    struct rep_slave* prev;
    struct rep_slave* next;
} rep_slave;

typedef struct rep_sys {
    char rps_inst_name[REP_NAME_MAX + 1];
    int32_t n_master;
    rep_master* master_first;
    rep_master* master_last;
    hash_table* src_index;
    hash_table* dst_index;
    int32_t n_slave;
    rep_slave* slave_first;
    rep_slave* slave_last;
    int32_t enabled; /* set by the host */
    os_mutex2 mutex;
} rep_sys;

extern rep_sys rep2_sys;

/* Record. */
int32_t rep_sys_cfg_init(exec_env* env);
void rep_sys_cfg_deinit(exec_env* env);
int32_t rep_sys_load_info(void);
int32_t rep_sys_unload_info(void);
int32_t rep_sys_write_to_file(void);
void rep_sys_enter(void);
void rep_sys_exit(void);
rep_sys* rep_sys_get(void);
rep_sys* rep_sys_get_sys(void);
int32_t rep_sys_validate(void);
int32_t rep_sys_is_open(void);
/* Upper-cases name in place and keeps its first REP_NAME_MAX characters. */
void rep_sys_set_rps_inst_name(char* name);

/* Masters. */
int32_t rep_sys_add_master_low(int32_t llog_id);
int32_t rep_sys_add_master(int32_t llog_id, int32_t write_flag);
int32_t rep_sys_remove_master(rep_master* master, int32_t write_flag);
rep_master* rep_sys_find_master_replication(int32_t llog_id);
rep_master* rep_sys_get_master_by_id(int32_t id);
rep_master* rep_master_create(int32_t llog_id);
void rep_master_destroy(rep_master* master);

/* Slaves (the master instance name is upper-cased in place). */
int32_t rep_sys_add_slave_low(int32_t rep_id, char* master_inst_name, uint32_t add_tick);
int32_t rep_sys_add_slave(int32_t rep_id, char* master_inst_name, int32_t write_flag);
int32_t rep_sys_remove_slave(rep_slave* slave, int32_t write_flag);
rep_slave* rep_sys_get_slave_by_id(int32_t rep_id);
rep_slave* rep_sys_find_slave_replication(int32_t rep_id);
rep_slave* rep_slave_create(int32_t rep_id, const char* master_inst_name, uint32_t add_tick);
/* Frees the slave with its table maps and their columns; the maps must be out of the
 * indexes already. */
void rep_slave_destroy(rep_slave* slave);

/* Table maps and columns. */
rep_s_tab_map* rep_s_tab_map_create(int32_t rep_id, int32_t src_sch_id, const char* src_sch_name,
                                    int32_t src_tab_id, int32_t dst_sch_id, int32_t dst_tab_id,
                                    int32_t readonly_mode);
void rep_s_tab_map_destroy(rep_s_tab_map* map);
rep_col_info* rep_col_info_create(int32_t col_id, uint16_t type, uint16_t len, uint16_t prec);
int32_t rep_sys_add_tab_map_low(rep_s_tab_map* map);
rep_s_tab_map* rep_sys_get_s_tab_map_by_id(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id,
                                           int32_t dst_sch_id, int32_t dst_tab_id);
int32_t rep_sys_remove_tab_map(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id, int32_t dst_sch_id,
                               int32_t dst_tab_id, int32_t write_flag);
int32_t rep_sys_add_col_info_low(rep_s_tab_map* map, int32_t col_id, uint16_t type, uint16_t len,
                                 uint16_t prec);
int32_t rep_s_tab_col_info_appare_before(const rep_s_tab_map* map);
uint32_t rep_tab_map_get_fold(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id);

/* Queries. */
int32_t rep_sys_tab_is_readonly(int32_t tab_id, int32_t sch_id);
int32_t rep_sys_is_rep_dst_tab(int32_t tab_id);
/* Brings REP_INI in line with the record (file and value in force): 0 or the setter's
 * code. */
int32_t rep_sys_open_or_close_if_necessary(exec_env* env);

/* Row decoders of the five sections. */
int32_t rep_rps_inst_name_decode_line(const char* row);
int32_t rep_master_info_decode_line(const char* row);
int32_t rep_slave_info_decode_line(const char* row);
int32_t rep_tab_map_decode_line(const char* row);
int32_t rep_src_col_info_decode_line(const char* row);

/* Debug recording: does nothing. */
void rep_debug_record_open_file(void);
void rep_debug_record_close_file(void);
void rep_debug_record_msg(const char* fmt, ...);

#ifdef __cplusplus
}
#endif

#endif

/* The lists and services around the parameter table: the excluded-database list and the HA
 * check addresses that the file reader builds, the comparison of two parameter files, the
 * event log's watched error codes from ELOG_ERR_ARR, the old-ROWID settings, the table of
 * parameters that must agree between MPP nodes and the message carrying their values, the
 * host's cluster-forbidden list, small switches and getters, the terminal title and the
 * tear-down of the parameter system. */
#ifndef RVI_PARAMS_INI_AUX_H
#define RVI_PARAMS_INI_AUX_H

#include <stdint.h>

#include "errlog/errstk.h"
#include "params/ini_table.h"

#ifdef __cplusplus
extern "C" {
#endif

struct rt_memobj;

#define INI_EXCLUDE_NAME_MAX 128
#define INI_HA_IP_ENTRIES 5
#define INI_HA_IP_ENTRY 65
#define INI_DIFF_TEXT 16
#define INI_DIFF_FILE_MAX 102400
#define INI_MPP_CHECK_CNT 51

typedef struct ini_exclude_db_node {
    char* name;
    struct ini_exclude_db_node* prev;
    struct ini_exclude_db_node* next;
} ini_exclude_db_node;

typedef struct ini_exclude_db_list {
    int32_t count;
    ini_exclude_db_node* first;
    ini_exclude_db_node* last;
} ini_exclude_db_list;

extern ini_exclude_db_list global_exclude_db_name;
extern int32_t global_ex_dbname_inited;

typedef struct ini_diff_entry {
    char text[INI_DIFF_TEXT];
    uint32_t state; /* 0 no line, 1 the value, 2 the value's first 15 characters */
} ini_diff_entry;

typedef struct ini_diff_info {
    ini_diff_entry entries[INI_PARA_COUNT - 1]; /* numbers 0 to 950 */
} ini_diff_info;

typedef struct ini_mpp_check {
    uint32_t no;
    uint32_t type; /* 0 integer, 1 double, 2 text */
    int32_t code;
} ini_mpp_check;

extern ini_mpp_check mpp_zvini_check_arr[INI_MPP_CHECK_CNT];
extern uint32_t global_dbg_show_info[4];
extern uint16_t ini_rac_forbid_count;
extern const uint32_t* ini_rac_forbid_arr;

/* ---- lists built from parameters ---- */
void ini_exclude_db_name_calc(const char* text);
void ini_get_exclude_db_name_deinit(void);
ini_exclude_db_list* ini_get_exclude_db_name(void);
int32_t is_exclude_db_name(const char* name);
int32_t ini_ha_inst_check_ip_set(ini_info* rec, const char* ip);
void ini_ha_inst_check_ip_get(uint32_t entry, char* buf);
void ini_ha_inst_check_ip_to_str(char* buf);
int32_t ini_elog_err_arr_init(exec_env* env, const char* text);
int32_t ini_get_old_rowid_info(int16_t* node_bits, int16_t* row_bits, uint32_t* max_hpno, int16_t* max_epno);

/* ---- file comparison ---- */
int32_t ini_diff_ini_concerned(int32_t no);
int32_t ini_get_concerned_ini_default_value_2str(exec_env* env, ini_diff_entry* entry, int32_t no);
int32_t ini_read_info_for_diff_ini_low(exec_env* env, const char* path, ini_diff_info* info);
int32_t ini_read_info_for_diff_ini(exec_env* env, const char* path1, const char* path2, ini_diff_info* info1,
                                   ini_diff_info* info2);
int32_t ini_diff_ini_file(exec_env* env, struct rt_memobj* mo, const char* path1, const char* path2,
                          char* out, uint32_t out_len);

/* ---- tear-down and title ---- */
void ini_clear_trash(ini_info* rec);
void ini_destroy_only_ini(void);
void ini_destroy(void);
void ini_show_title_and_port(void);
void ini_clear_title_and_port(void);
void ini_set_trace_default_path(void);

/* ---- switches and small getters ---- */
char* ini_get_svr_log_name(void);
int32_t ini_get_mask_num(int32_t kind);
int32_t ini_get_fast_commit(void);
void* ini_get_addr(int32_t no);
int32_t ini_get_test_mode(void);
int32_t ini_enable_monitor_time(void);
int32_t ini_enable_monitor_sync_event(void);
int32_t ini_enable_monitor_bp(void);
int32_t ini_enable_monitor_sql_exec(const ini_info* sess);
int32_t ini_dyn_sql_can_cache(void);
int32_t ini_vpd_can_cache(void);
int32_t ini_enable_oracle_date_fmt(void);
uint32_t ini_get_global_dbg_show_info(uint32_t no);
int32_t ini_set_global_dbg_show_info(exec_env* env, uint32_t no, uint32_t value);
void ini_rac_forbid_set(uint32_t count, const uint32_t* arr);
int32_t ini_rac_forbid_ini(uint32_t no);
int32_t ini_get_mpp_check_cnt(void);
ini_mpp_check* ini_get_mpp_check_arr(void);
uint32_t ini_get_mpp_check_build_msg(unsigned char* buf);

#ifdef __cplusplus
}

namespace rvi::params {
/* Clears the excluded-database list, the old-ROWID cache, the debug switches and the
 * cluster-forbidden list. */
void reset_aux_state_for_test();
} // namespace rvi::params
#endif

#endif

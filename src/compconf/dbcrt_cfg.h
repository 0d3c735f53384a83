/* Database creation: the record of creation options a host tool fills through its own
 * option parser, the control file that lists those options and the control nodes of a
 * shared-storage cluster, and the validation that fills every path left empty with its
 * default and creates the directories the new database needs.  Option texts are never
 * interpreted here: each key line goes to the host's parser as one "name=value" text.
 *
 * Results are 0 or a negative code of the common error table; refusals of validation
 * write their text into the caller's message buffer (INIT_CTL_MSG_MAX bytes). */
#ifndef RVI_COMPCONF_DBCRT_CFG_H
#define RVI_COMPCONF_DBCRT_CFG_H

#include "errlog/errstk.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define INIT_CTL_NODE_MAX 4
#define INIT_CTL_NODE_SLOTS 16
#define INIT_CTL_NAME_MAX 128
#define INIT_CTL_PATH_MAX 256
#define INIT_CTL_LOG_MAX 10
#define INIT_CTL_CTL_MAX 8
#define INIT_CTL_MSG_MAX 1024
#define INIT_CTL_ERR_PATH (-7039)
#define INIT_CTL_ERR_VALUE (-2206)

typedef struct init_ctl_node {
    char inst_name[INIT_CTL_NAME_MAX + 1];
    int32_t port;
    int16_t seqno;
    char ini_path[INIT_CTL_PATH_MAX + 1];
    char sys_path[INIT_CTL_PATH_MAX + 1];
    int32_t log_count;
    char log_paths[INIT_CTL_LOG_MAX][INIT_CTL_PATH_MAX + 1];
    char mal_host[INIT_CTL_NAME_MAX + 1];
    int32_t mal_port;
    char temp_path[INIT_CTL_PATH_MAX + 1];
    char bak_path[INIT_CTL_PATH_MAX + 1];
    char sqllog_path[INIT_CTL_PATH_MAX + 1];
} init_ctl_node;

typedef struct init_ctl_cfg {
    char db_name[INIT_CTL_NAME_MAX + 1];
    char db_path[INIT_CTL_PATH_MAX + 1];
    char path_sep[2];
    char main_path[INIT_CTL_PATH_MAX + 1];
    int32_t main_size;
    char roll_path[INIT_CTL_PATH_MAX + 1];
    int32_t roll_size;
    char system_path[INIT_CTL_PATH_MAX + 1];
    int32_t system_size;
    int16_t ctl_count;
    char ctl_paths[INIT_CTL_CTL_MAX][INIT_CTL_PATH_MAX + 1];
    char huge_path[INIT_CTL_PATH_MAX + 1];
    char vav_path[INIT_CTL_PATH_MAX + 1];
    int16_t vav_seqno; /* 255: not set */
    int16_t last_node; /* -1: no node */
    init_ctl_node nodes[INIT_CTL_NODE_SLOTS];
    int32_t append_name;
    uint8_t from_ctl_file;
    /* Host-owned options, preset only. */
    int32_t host_i32_a;
    int32_t host_i32_b;
    int16_t host_i16_a;
    int16_t host_i16_b;
    uint8_t host_flag_a;
    uint8_t host_flag_b;
    int32_t host_i32_c;
    uint8_t host_flag_c;
} init_ctl_cfg;

int32_t init_ctl_cfg_init(init_ctl_cfg* rec);
int32_t init_ctl_cfg_parse(exec_env* env, init_ctl_cfg* rec, const char* path, char* msg);
int32_t init_ctl_node_create(const char* name);
int32_t init_ctl_cfg_add_value(exec_env* env, const char* key, const char* value);
int32_t init_ctl_cfg_validate(init_ctl_cfg* rec, char* msg);
init_ctl_node* init_ctl_node_find_by_name(init_ctl_cfg* rec, const char* name);
int32_t init_path_is_parent(const char* path, const char* parent);
int32_t init_cfg_create_parent_dir(const char* file_path, char* msg);
int32_t init_cfg_ctl_path_validate(init_ctl_cfg* rec, char* msg);
int32_t init_cfg_inst_log_path_validate(init_ctl_cfg* rec, int32_t i, char* msg);
int32_t init_cfg_inst_path_validate_low(init_ctl_cfg* rec, int32_t i, char* msg);
int32_t init_cfg_inst_path_validate(init_ctl_cfg* rec, char* msg);
int32_t init_cfg_validate_for_rac(init_ctl_cfg* rec, char* msg);
int32_t init_para_str_is_help(const char* text);

#ifdef __cplusplus
}
#endif

#endif

/* The watcher file "zvwatcher.ini": one group per database instance that a watcher process
 * guards, read through the generic component-file reader into the process-wide record
 * dw2_cfg_sys, checked, and completed from each instance's own configuration (its zv.ini,
 * and through it its mail and archive files): instance name and ports, the mail host and
 * watch port of the instance, the standbys it ships its log to and the remote watchers to
 * connect to.  The run-time changes, the file's text and the lines for the watch-monitor
 * file are in dw2_cfg_alter.cpp.
 *
 * The start commands are only stored and completed here, never run: a host that starts an
 * instance splits the used command into an argument vector and executes it directly,
 * without a shell.
 *
 * The record has no lock of its own: it is read and checked by one thread at start-up.
 * Results are 0 or a negative code of the common error table. */
#ifndef RVI_COMPCONF_DW2_CFG_H
#define RVI_COMPCONF_DW2_CFG_H

#include "compconf/arch_cfg.h"
#include "errlog/errstk.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DW2_GROUP_MAX 8
#define DW2_NAME_MAX 16
#define DW2_INST_NAME_MAX 128
#define DW2_HOST_MAX 64
#define DW2_PATH_MAX 256
#define DW2_CMD_MAX 256
/* A used start command: the configured one, a blank and the parameter file. */
#define DW2_CMD_USED_MAX 513
#define DW2_VALUE_MAX 128
#define DW2_REMOTE_MAX 128
#define DW2_DEST_MAX 8
#define DW2_DEST_INSTS 16
/* Longest path of the file itself that the record keeps for writing it back. */
#define DW2_FILE_PATH_MAX 1024

#define DW2_ERR_TOO_MANY_GROUPS (-9422)

/* The low byte of the watch-type word. */
#define DW2_TYPE_LOCAL 0
#define DW2_TYPE_GLOBAL 1
#define DW2_TYPE_UNKNOWN 255
#define DW2_MODE_MANUAL 0
#define DW2_MODE_AUTO 1
#define DW2_MODE_UNKNOWN 255

/* One archive destination that a GLOBAL watch follows. */
typedef struct dw2_dest_cfg {
    uint16_t inst_count;
    char inst_names[DW2_DEST_INSTS][DW2_NAME_MAX + 1];
    char hosts[DW2_DEST_INSTS][DW2_HOST_MAX + 1];
    uint16_t ports[DW2_DEST_INSTS];
} dw2_dest_cfg;

typedef struct dw2_group_cfg {
    char name[DW2_NAME_MAX + 1];
    char inst_name[DW2_INST_NAME_MAX + 1];
    uint32_t inst_dw_port;
    uint32_t inst_port;
    int32_t inst_oguid; /* -1: not set */
    int16_t dw_type_cfg;
    uint16_t dw_type; /* watch-type word */
    int16_t dw_mode;
    int32_t auto_restart;
    int16_t start_kind; /* 1: the command runs the server program directly */
    char startup_cmd_cfg[DW2_CMD_MAX + 1];
    char startup_cmd[DW2_CMD_USED_MAX + 1];
    int32_t service_ip_check;
    char service_ip[DW2_HOST_MAX + 1];
    int16_t inst_error_time;
    int16_t dw_error_time;
    int32_t recover_time;
    int32_t rlog_send_threshold;
    int32_t rlog_apply_threshold;
    int32_t reconnect;
    int32_t failover_force;
    int32_t suspend_check;
    uint32_t dw_port; /* own MAL_DW_PORT */
    char mal_host[DW2_HOST_MAX + 1];
    int16_t remote_count;
    char remote_hosts[DW2_REMOTE_MAX][DW2_HOST_MAX + 1];
    uint16_t remote_ports[DW2_REMOTE_MAX];
    char inst_ini[DW2_PATH_MAX + 1];
    char vav_ini[DW2_PATH_MAX + 1];
    char sys_path[DW2_PATH_MAX + 1];
    char sys_path2[DW2_PATH_MAX + 1];
    int16_t dest_count;
    dw2_dest_cfg dests[DW2_DEST_MAX];
    int32_t dcs_port;
    int16_t dcs_start_kind;
    char dcs_ini[DW2_PATH_MAX + 1];
    char dcs_cmd_cfg[DW2_CMD_MAX + 1];
    char dcs_cmd[DW2_CMD_USED_MAX + 1];
    int16_t restart_cnt;
    struct dw2_group_cfg* prev;
    struct dw2_group_cfg* next;
} dw2_group_cfg;

typedef struct dw2_cfg_sys_t {
    char path[DW2_FILE_PATH_MAX + 1];
    uint32_t count;
    dw2_group_cfg* first;
    dw2_group_cfg* last;
} dw2_cfg_sys_t;

extern dw2_cfg_sys_t dw2_cfg_sys;

/* Reads path and validates every group (check 0: names only); on failure nothing stays. */
int32_t dw2_cfg_sys_init(exec_env* env, const char* path, int32_t check);
dw2_cfg_sys_t* dw2_cfg_sys_get(void);
void dw2_cfg_sys_destroy(void);

/* The reader's call-backs (path names the file in messages). */
int32_t dw2_group_cfg_create(const char* name, dw2_group_cfg** out, const char* path);
int32_t dw2_group_cfg_add_value(dw2_group_cfg* grp, const char* key, const char* value);
dw2_group_cfg* dw2_cfg_find_by_name(const char* name);
/* 1 when name, trailing blanks aside and letter case ignored, is a monitor command word. */
int32_t dw2_check_include_key_str(const char* name);

int32_t dw2_cfg_sys_validate(exec_env* env, int32_t check);
int32_t dw2_cfg_group_validate(exec_env* env, dw2_group_cfg* grp, int32_t check);
/* Complete the used start commands; always 0. */
int32_t dw2_cfg_cmd_str_validate(dw2_group_cfg* grp);
int32_t dw2_cfg_dcs_cmd_str_validate(dw2_group_cfg* grp);
/* Reads the instance's configuration for the time of the call and completes grp from it. */
int32_t dw2_cfg_set_info_by_ini(exec_env* env, dw2_group_cfg* grp);
/* Under the archive lock: the watched destinations and the remote watchers of grp. */
int32_t dw2_set_tcp_conn_info(arch_cfg_sys_t* arch, dw2_group_cfg* grp, int32_t mpp);
/* host takes DW2_HOST_MAX + 1 bytes. */
int32_t dw2_cfg_get_ip_port(dw2_group_cfg* grp, const char* inst_name, char* host, uint16_t* port);

/* ---- run-time changes, the file's text and the monitor lines ---- */

/* The area the whole file text is built in, and a message buffer that every message fits. */
#define DW2_TEXT_MAX 160000
#define DW2_MSG_MAX 512

/* Checks a change request: *no becomes the key number and *value the value (value_text,
 * read with automatic base, when given, else int_value); 0, -802 for a key that may not be
 * altered, -803 for a bad name or value. */
int32_t dw2_cfg_check_alter_for_dwmon(const char* key, const char* value_text, int32_t int_value, int32_t* no,
                                      int32_t* value);
/* Applies a change to the named group and rewrites the file at path whole (a failure leaves
 * the old file and the old value); msg (msg_size bytes) receives one line in every case. */
int32_t dw2_cfg_alter_cap(const char* path, const char* grp_name, const char* key, int32_t value, char* msg,
                          uint32_t msg_size);
/* The same with a message buffer of DW2_MSG_MAX bytes (a longer line is cut there). */
int32_t dw2_cfg_alter(const char* path, const char* grp_name, const char* key, int32_t value, char* msg);
/* Appends grp's text at buf + *len (buf holds size bytes, *len is advanced); -503 when it
 * does not fit, nothing appended. */
int32_t dw2_cfg_to_buf_cap(char* buf, uint32_t size, uint32_t* len, const dw2_group_cfg* grp);
/* Appends grp's text to a terminated text in an area of DW2_TEXT_MAX bytes (the file text's
 * area); 0, or -503 when it does not fit there (nothing appended). */
int32_t dw2_cfg_to_buf(char* text, const dw2_group_cfg* grp);
/* Print the lines a watch monitor's file needs to reach the group's watchers. */
int32_t dw2_cfg_group_show_mon_conf(exec_env* env, dw2_group_cfg* grp);
int32_t dw2_cfg_sys_show_mon_conf(exec_env* env);

/* The watch-type word and the names. */
int32_t dw2_type_is_local(uint16_t word);
int32_t dw2_type_is_global(uint16_t word);
int32_t dw2_type_is_unknown(uint16_t word);
int32_t dw2_type_is_realtime(uint16_t word);
int32_t dw2_type_is_timely(uint16_t word);
int32_t dw2_type_is_mpp(uint16_t word);
uint16_t dw2_cfg_set_arch_type(uint16_t word, uint16_t arch_type);
uint16_t dw2_type_set_mpp(uint16_t word, int32_t flag);
const char* dw2_cfg_get_type_name(uint16_t word);
const char* dw2_cfg_get_arch_type_name(uint16_t arch_type);
const char* dw2_cfg_get_mode_name(int32_t mode);
uint16_t dw2_cfg_get_type_by_name(const char* name);
uint16_t dw2_cfg_get_dw_mode_by_name(const char* name);

#ifdef __cplusplus
}

namespace rvi::compconf {

/* The event-log set-up of the watcher process that completing a group performs; a test
 * replaces it (null restores the real one) so that its own event log stays in place. */
using Dw2ElogSetup = void (*)(const char* inst_name);
void dw2_set_elog_setup_for_test(Dw2ElogSetup fn);

/* Reads the configuration of a group's instance from its parameter file, the archive and
 * mail files required unless the group is local: 0 with the MPP record's mutex still made,
 * for the caller to free once it has taken what it needs; else -104 (INI_OTHER_ERR_FILE)
 * with the reason on the console and the read released. */
int32_t dw2_load_instance(exec_env* env, const char* inst_ini, bool local);

/* With an instance's configuration loaded, what a group that is not local needs of it:
 * mail sites (n_site of them when the instance reads its mail file, else none) and, under
 * MPP_INI 1, a REALTIME archive.  0, or -803 with the reason on the console. */
int32_t dw2_check_global(uint16_t n_site);

} // namespace rvi::compconf
#endif

#endif

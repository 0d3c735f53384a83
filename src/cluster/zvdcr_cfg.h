/* The registry daemon file "zvdcr.ini": where the registry is, which of its EPs this node
 * is, how the local storage manager and database server are started and restarted, and a
 * set of ports and switches that the daemon passes on.  Read through the generic
 * component-file reader (no sections) into one process-wide record, and written back as
 * configuration text.
 *
 * The startup commands are only classified here (how their program restarts); nothing in
 * this unit runs them.  The stub key is kept as a number and never written to any log.
 *
 * Results are 0 or a negative code of the common error table. */
#ifndef RVI_CLUSTER_ZVDCR_CFG_H
#define RVI_CLUSTER_ZVDCR_CFG_H

#include "errlog/errstk.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZVDCR_PATH_MAX 256
#define ZVDCR_IP_MAX 64
#define ZVDCR_TEXT_MAX 8192
#define ZVDCR_UNSET_U8 255u
#define ZVDCR_UNSET_U16 0xFFFFu
#define ZVDCR_UNSET_U32 0xFFFFFFFFu
/* The trace level besides 0..5 that selects the storage manager's full trace. */
#define ZVDCR_ASM_TRACE_LEVEL_FULL 0xFFFFu

/* Restart types of a startup command. */
#define ZVDCR_RESTART_INVALID 0
#define ZVDCR_RESTART_DIRECT 1
#define ZVDCR_RESTART_SERVICE 2

typedef struct zvdcr_cfg_rec {
    char vav_path[ZVDCR_PATH_MAX + 1];
    char mal_path[ZVDCR_PATH_MAX + 1];
    char ini_path[ZVDCR_PATH_MAX + 1];
    char link_check_ip[ZVDCR_IP_MAX + 1];
    uint8_t seqno;
    uint32_t auto_open_check;
    uint32_t asm_restart_type;
    uint32_t asm_restart_itvl;
    char asm_startup_cmd[ZVDCR_PATH_MAX + 1];
    uint32_t asm_max_file_open;
    uint32_t db_restart_type;
    uint32_t db_restart_itvl;
    char db_startup_cmd[ZVDCR_PATH_MAX + 1];
    uint32_t message_check;
    uint32_t ipc_control;
    uint32_t asm_trace_level;
    uint32_t db_nread_check;
    uint32_t need_pre_load;
    uint16_t au_pre_load_num;
    uint32_t zvstub_key;
    uint32_t auto_rbl_time;
    uint16_t css_port;
    uint16_t asm_port;
    uint32_t check_css_active;
    uint32_t crash_check_opt_count;
} zvdcr_cfg_rec;

extern zvdcr_cfg_rec zvdcr_cfg_sys;

/* Reads path: 0, the reader's code, -104 (no registry path or sequence number; what was
 * read stays) or -803 (a startup command of no known form).  Other failures clear the
 * record. */
int32_t zvdcr_cfg_sys_init(exec_env* env, const char* path);
/* Key handler of file type 21: 0, -802 or -803. */
int32_t zvdcr_cfg_add_value(const char* key, const char* value);
void zvdcr_cfg_sys_destroy(void);
zvdcr_cfg_rec* zvdcr_cfg_sys_get(void);
zvdcr_cfg_rec* zvdcr_cfg_get_vav_path(void);
/* -1 without a registry path, else the sequence number. */
int32_t zvdcr_cfg_get_vav_seqno(void);
/* The message check switch, 0 while unset. */
uint32_t zvdcr_cfg_get_message_check(void);
uint32_t zvdcr_get_restart_type(const char* command);
int32_t zvdcr_check_startup_arg(void);
uint32_t zvdcr_db_restart_itvl_set(uint32_t seconds);
/* Writes the configuration text into out (cap bytes with its terminator): 0, or -503 when
 * it does not fit (out then holds an empty text; nothing is written past cap). */
int32_t zvdcr_cfg_sys_write_to_rec_cap(char* out, uint32_t cap);
/* The same into a caller buffer of ZVDCR_TEXT_MAX bytes, which holds the longest text: the
 * banner, five texts of at most 256 bytes (quoted when they need it) and the numbers. */
int32_t zvdcr_cfg_sys_write_to_rec(char* out);

#ifdef __cplusplus
}
#endif

#endif

/* The multi-instance initialisation file: the database-creation options shared by a whole
 * multi-instance system and one section per instance (host, ports, paths, MPP sequence
 * number, NORMAL or PRIMARY / STANDBY role).  Read through the generic component-file
 * reader, standbys linked to their primaries, the system validated, and the result kept in
 * one process-wide record for the host tool that asked for it.  No lock: the host reads it
 * single-threaded.
 *
 * Results are 0 or a negative code of the common error table. */
#ifndef RVI_COMPCONF_MINIT_CFG_H
#define RVI_COMPCONF_MINIT_CFG_H

#include "errlog/errstk.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MINIT_INST_MAX 1024
#define MINIT_STANDBY_MAX 8
#define MINIT_NAME_MAX 127
#define MINIT_HOST_MAX 64
#define MINIT_DB_NAME_MAX 128
#define MINIT_TEXT_MAX 256
#define MINIT_ERR_COUNT (-860)

#define MINIT_MODE_NORMAL 0
#define MINIT_MODE_PRIMARY 1
#define MINIT_MODE_STANDBY 2

typedef struct minit_inst {
    char name[MINIT_NAME_MAX + 1];
    char host[MINIT_HOST_MAX + 1];
    int32_t lsnr_port;
    int32_t mal_port;
    char db_path[MINIT_TEXT_MAX + 1];
    int16_t mpp_seqno; /* -1: none */
    char arch_path[MINIT_TEXT_MAX + 1];
    int16_t sys_mode;
    char primary[MINIT_DB_NAME_MAX + 1];
    struct minit_inst* prev;
    struct minit_inst* next;
    int32_t standby_count;
    struct minit_inst* first_standby;
    struct minit_inst* last_standby;
    struct minit_inst* prev_standby;
    struct minit_inst* next_standby;
} minit_inst;

typedef struct minit_cfg_rec {
    int32_t extent_size;
    int32_t page_size;
    int32_t log_size;
    int32_t case_sensitive;
    int32_t unicode_flag;
    char db_name[MINIT_DB_NAME_MAX + 1];
    char time_zone[MINIT_TEXT_MAX + 1];
    int16_t tz;
    int32_t page_check;
    int32_t arch_file_size;
    int32_t arch_space_limit;
    int32_t arch_hang_flag;
    int32_t ps_system;
    int32_t count;
    minit_inst* first;
    minit_inst* last;
} minit_cfg_rec;

extern minit_cfg_rec minit_cfg_sys;

int32_t minit_cfg_sys_init(exec_env* env, const char* path);
minit_cfg_rec* minit_cfg_sys_get(void);
void minit_cfg_set_tz(int16_t tz);
void minit_cfg_sys_destroy(void);
int32_t minit_cfg_create(const char* name, minit_inst** out);
int32_t minit_cfg_add_value(minit_inst* inst, const char* key, const char* value);
minit_inst* minit_cfg_find_by_name(const char* name);
int32_t minit_resolve_lst_stdbys(void);
int32_t minit_cfg_sys_validate(void);

#ifdef __cplusplus
}
#endif

#endif

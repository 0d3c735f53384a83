/* Checks of the parameter values as a whole, run after the parameter file was read, and
 * the value syntax of the SQL trace mask and of COMMIT_WRITE, which the reader and the
 * setter apply to single values. */
#ifndef RVI_PARAMS_INI_CHECK_H
#define RVI_PARAMS_INI_CHECK_H

#include <stdint.h>

#include "errlog/errstk.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INI_EC_REFUSED (-803)
#define INI_EC_COMMIT_WRITE (-843)
#define INI_MASK_TEXT_MAX 128
#define INI_COMMIT_WRITE_MAX 128
/* Size of the scratch heap that a date format is parsed on. */
#define INI_NLS_HEAP_SIZE 8096

int32_t ini_info_valid(exec_env* env);
void ini_info_valid_for_nls_format(exec_env* env, int32_t no, const char* text);
int32_t ini_check_sql_log_mask(const char* text, int32_t kind);
uint32_t ini_convert_sql_log_mask(const char* text, int32_t kind);
uint32_t ini_get_sql_log_mask(void);
int32_t ini_commit_write_str_validate(exec_env* env, const char* text, int32_t* wait_flag);
int32_t ini_get_commit_write_value(exec_env* env);
int32_t ini_set_commit_write_value(exec_env* env, const char* text);
int32_t ini_check_global_page_enc_slice_size(uint32_t value);
int32_t ini_check_work_thrd_stack_overflow(const void* addr);

#ifdef __cplusplus
}

namespace rvi::params {
/* 1 when the archive configuration holds a SYNC, ASYNC, REALTIME or TIMELY destination;
 * the archive configuration installs its answer (null: none, no such destination). */
using RemoteArchiveFn = int32_t (*)();
void set_remote_archive_source(RemoteArchiveFn fn);
/* The SQL log's trace mask; the SQL-log configuration installs its reader (null: none,
 * the mask is 0). */
using SqlLogMaskFn = uint32_t (*)();
void set_sql_log_mask_source(SqlLogMaskFn fn);
} // namespace rvi::params
#endif

#endif

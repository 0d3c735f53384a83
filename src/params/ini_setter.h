/* The parameter setter: applies one change by parameter name with every rule of the
 * parameter system (scope, kind, range and special-value rules, the host notices) to the
 * values in force, the file values or both, and writes the whole parameter file when the
 * file values changed.
 *
 * The file is written crash-safely (os_file_replace_whole): after any failure or crash it
 * holds its old text or the new one, never a torn one; the previous file stays beside it as
 * zv.ini.zvbak.  Threads are ordered by the parameter lock, processes by an advisory lock
 * on the file's directory held from the re-read of the file to the rename. */
#ifndef RVI_PARAMS_INI_SETTER_H
#define RVI_PARAMS_INI_SETTER_H

#include "errlog/errstk.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define INI_SCOPE_MEMORY 0
#define INI_SCOPE_BOTH 1
#define INI_SCOPE_FILE 2

#define INI_ERR_READ_ONLY (-836)
#define INI_ERR_STATIC (-839)
#define INI_ERR_WRITE_FILE (-523)

/* value: an integer parameter's value itself, else a pointer to the double or to the
 * zero-terminated text. */
int32_t ini_set_para_value(exec_env* env, int32_t scope, const char* name, const void* value);

#ifdef __cplusplus
}
#endif

#endif

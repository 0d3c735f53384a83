/* The start-up read of a server's whole configuration: the parameter defaults, the
 * parameter file zv.ini, then each component file that a parameter switches on (timer,
 * mail, thread-to-CPU binding, archive, MPP, MP), and last the check of the parameters as a whole.  Two
 * entries share the sequence: the plain read used by tools that look at another instance's
 * configuration, and the server's own read, which also hands the event log its settings
 * and takes the parameter file from the server's command line.  The read stops at the
 * first failing step; what was read before stays in the records. */
#ifndef RVI_COMPCONF_INI_STARTUP_H
#define RVI_COMPCONF_INI_STARTUP_H

#include <stdint.h>

#include "errlog/errstk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MPP_INI set while MAL_INI is not. */
#define INI_E_MPP_WITHOUT_MAL (-9501)
/* A command-line path text whose part before "=" is not a beginning of "path". */
#define INI_E_BAD_PATH_ARG (-103)

/* arch_mode is handed to the archive file's reader. */
int32_t ini_read_info(exec_env* env, const char* path, int32_t arch_mode);
int32_t ini_read_info_for_server(exec_env* env, const char* path, int32_t qpc_mode);
int32_t zv_ini_path_process(exec_env* env, const char* text);

#ifdef __cplusplus
}
#endif

#endif

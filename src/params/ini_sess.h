/* A session's own values of the session-level parameters.
 *
 * The host allocates one value record (type ini_info, the layout of every value record)
 * per session; these operations read and write only the slots of session-level
 * parameters in it, and mirror every stored value into the file values.  The by-index
 * operations take no lock and check nothing (the caller is the session's own thread or
 * holds the lock); the by-name operations check, take the parameter lock and push their
 * failures on the caller environment's error stack. */
#ifndef RVI_PARAMS_INI_SESS_H
#define RVI_PARAMS_INI_SESS_H

#include <stdint.h>

#include "errlog/errstk.h"
#include "params/ini_table.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INI_ERR_UNKNOWN_PARA (-837)
#define INI_ERR_BAD_VALUE (-838)
#define INI_ERR_NOT_SESS_PARA (-842)
#define INI_ERR_DOUBLE_RANGE (-843)
#define INI_ERR_NOT_DOUBLE (-6803)

/* Bytes of the one session-level text slot (SQLTUNE_CATEGORY): at most 127 characters. */
#define INI_SESS_TEXT_SLOT 128

/* The host's session as the named setter sees it: a linked record whose first word, while
 * 0, makes the setter consult the host's check (hook slot 29), and the session's own
 * environment, on whose error stack a refusal of the check is pushed. */
typedef struct ini_sess_link {
    int32_t check_skip;
} ini_sess_link;

typedef struct ini_host_sess {
    ini_sess_link* link;
    exec_env* env;
} ini_host_sess;

int32_t ini_is_sess_para(int32_t no);
void ini_set_sess_value(ini_info* sess, int32_t no, int32_t value);
void ini_set_sess_value_double(ini_info* sess, int32_t no, double value);
void ini_set_sess_value_string(ini_info* sess, int32_t no, const char* text);
int32_t ini_get_sess_value(const ini_info* sess, int32_t no);
double ini_get_sess_value_double(const ini_info* sess, int32_t no);
const char* ini_get_sess_value_string(const ini_info* sess, int32_t no);
void ini_set_sess_para_value(int32_t* out);

int32_t ini_set_sess_ini_para_value(exec_env* env, ini_host_sess* host_sess, ini_info* sess, const char* name,
                                    int64_t value);
int32_t ini_set_sess_ini_para_value_double(exec_env* env, ini_info* sess, const char* name, double value);
int32_t ini_set_sess_ini_para_value_string(exec_env* env, ini_info* sess, const char* name, const char* text);
int32_t ini_get_sess_ini_para_value(exec_env* env, const ini_info* sess, const char* name, int32_t* out);
int32_t ini_get_sess_ini_para_value_double(exec_env* env, const ini_info* sess, const char* name,
                                           double* out);
/* out holds INI_SESS_TEXT_SLOT bytes. */
int32_t ini_get_sess_ini_para_value_string(exec_env* env, const ini_info* sess, const char* name, char* out);
int32_t ini_reset_sess_ini_para_value(exec_env* env, ini_info* sess, const char* name);

#ifdef __cplusplus
}
#endif

#endif

/* Environment attributes by identifier, and the module-wide settings: the workers of
 * rvi_set_env_attr and rvi_get_env_attr (the traced calls are the calls layer's,
 * api/env_attr.cpp).
 *
 * On an environment: its code page (12345) and message language (12346), which its new
 * connections start from, the vendor value (88888) the login request sends when the server
 * asks for it (it cannot be read back), and the module's time zone (12348, read only).
 *
 * With a null handle the setter changes a module-wide setting (code page, language, session
 * pool, time zone, session cache size, decimals as doubles, character check, character
 * truncation, number-to-character mode), and only until the first environment is allocated,
 * which freezes them: module settings are read without a lock afterwards.  That form writes
 * no diagnostic (there is no handle to hold one) and answers -1 for anything refused.
 *
 * Results: 0, -1 with a record on the environment (-70023 a refused value, -70041 an unknown
 * identifier, -70042 a read-only one, -70001 no output buffer), -2 for a bad handle. */
#ifndef RVI_RVI_RVI_ENV_ATTR_H
#define RVI_RVI_RVI_ENV_ATTR_H

#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t rvi_set_env_attr_inner(rhenv env, srint4 attr, rpointer value, srint4 len);
int32_t rvi_get_env_attr_inner(rhenv env, srint4 attr, rpointer value, srint4 buf_len, srint4* len);

#ifdef __cplusplus
}
#endif

#endif

/* The login calls: rvi_login and rvi_login2 with their workers, and the statements a login
 * runs on its new session.
 *
 * A login takes its options (rvi_login2), walks the server list (rvi/rvi_login.h), then asks
 * a server at protocol level 8 or below for its cluster parameters with a statement of the
 * library's own (SELECT ... FROM V$ZV_INI), from which the session sets its ROWID layout, and
 * completes the login (warnings, standby session, the session marked logged in).  The query
 * runs while the connection is not yet marked logged in; what its failing steps record is
 * removed again, so the login's own records are what the caller sees.  Results: the public
 * codes (0, 1, -1 with records, -2 for a bad handle). */
#ifndef RVI_API_LOGIN_H
#define RVI_API_LOGIN_H

#include "rvi.h"
#include "rvi/rvi_con.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t rvi_login_inner(rhcon con, const char* server, const char* user, const char* password);
int32_t rvi_login2_inner(rhcon con, const char* server, const char* user, const char* password,
                         const rvi_login2_opt* opt);
/* Sets the ROWID layout from the server's cluster parameters (defaults when they cannot be
 * read); always 0. */
int32_t rvi_get_rowid_info(rvi_con* con);

#ifdef __cplusplus
}

namespace rvi::login {
/* Test seam.  The query of the three cluster parameters (MPP_INI, MAX_EP_SITES, QPC_MODE):
 * fills those it read and returns 0, or any other value to keep the defaults.  Null restores
 * the library's own. */
using RowidQueryFn = int32_t (*)(rvi_con* con, int32_t* mpp_ini, int32_t* max_ep_sites, int32_t* qpc_mode);
void set_rowid_query_for_test(RowidQueryFn fn);
} // namespace rvi::login
#endif

#endif

/* Logging in: rvi_login and rvi_login2 open a connection on a server text.
 *
 * The login checks its arguments, finds the credentials (given, remapped by USER_REMAP, or
 * the operating-system user for the authentication kinds 1 to 5), resolves the server text
 * into the connection's server list and walks that list SWITCH_TIMES times, pausing
 * SWITCH_INTERVAL ms between cycles.  Each server is tried with one attempt
 * (rvi/rvi_login_one.h) and rated by LOGIN_MODE and the mode and status its login answer
 * reported (rvi_adjust_switch_level): rating 0 is taken at once, otherwise the lowest rating
 * wins and a later server wins a tie.  A server that cannot be reached is marked failed in
 * the module's cache of server lists (rvi/rvi_svc_cache.h) and skipped by the logins of the
 * next 20 seconds; -6001 (no room for a session) and the codes listed by RECONNECTERRORS let
 * the walk go on, any other refusal ends it.  When a single server refused, its own code
 * and text are reported; otherwise "No matching server to login".  After the walk: the
 * password change, the ROWID layout of servers at protocol level 8 and below, warnings on
 * the chosen server's state, and the standby session of read/write separation.
 *
 * The standby's address comes from the primary's login answer; the login goes there only
 * when it is one of the connection's configured servers or on the primary's own host, so
 * that credentials never travel to a host the user did not name.
 *
 * Threads: a login runs on the calling thread and holds no connection mutex during the walk;
 * rvi_set_con_login marks the session under the channel mutex. */
#ifndef RVI_RVI_RVI_LOGIN_H
#define RVI_RVI_RVI_LOGIN_H

#include "rvi.h"
#include "rvi/rvi_con.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_LOGIN_TEXT_MAX 128      /* server text, user and password */
#define RVI_LOGIN_FAILED_INLINE 100 /* failed-server indexes kept without a heap block */
#define RVI_LOGIN_OPT_MAX 32767     /* extra login data of rvi_login2 */

/* Server modes and statuses of a login answer. */
#define RVI_SVR_MODE_NORMAL 0
#define RVI_SVR_MODE_PRIMARY 1
#define RVI_SVR_MODE_STANDBY 2
#define RVI_SVR_STATUS_MOUNT 3
#define RVI_SVR_STATUS_OPEN 4
#define RVI_SVR_STATUS_SUSPEND 5

int32_t rvi_login_inner(rhcon con, const char* server, const char* user, const char* password);
int32_t rvi_login2_inner(rhcon con, const char* server, const char* user, const char* password,
                         const rvi_login2_opt* opt);

/* The rating of a server: 0 take it, 65535 unacceptable, else the lowest wins. */
void rvi_adjust_switch_level(int32_t login_mode, int32_t svr_mode, int32_t svr_status, uint8_t demoted,
                             uint16_t* rating);
/* Index 0 to 9 of the server mode/status texts: suspend 1 primary, 2 standby, 3 other; mount
 * 4, 5, 6; open 7, 8, 9; any other status 0. */
int32_t rvi_svr_stat_mode_chk(int32_t status, int32_t mode);
/* One warning on the primary's state (70008 to 70011); 1 when one was added, else 0. */
int32_t rvi_add_warn_if_necessary(rvi_con* con);
/* The password change asked for with new_pwd: 0 or 1, or -1 with the connection
 * disconnected. */
int32_t rvi_chg_user_pwd(rvi_con* con);
/* Sets the ROWID layout from the server's cluster parameters (defaults when they cannot be
 * read); always 0. */
int32_t rvi_get_rowid_info(rvi_con* con);
/* Opens and logs in the standby session; the connection stays on the primary alone when it
 * fails. */
int32_t rvi_login_standby(rvi_con* con);
/* Back to not logged in: no new password, fresh primary key information, empty server list,
 * no session formats, the module's service settings. */
void rvi_set_con_logout(rvi_con* con);

#ifdef __cplusplus
}

namespace rvi::login {
/* Test seams.  The pause between cycles of the walk (null restores the system's sleep). */
void set_sleep_for_test(void (*sleep_ms)(uint32_t ms));
/* The query of the three cluster parameters (MPP_INI, MAX_EP_SITES, QPC_MODE): fills those
 * it read and returns 0, or any other value to keep the defaults.  Null restores the
 * library's own. */
using RowidQueryFn = int32_t (*)(rvi_con* con, int32_t* mpp_ini, int32_t* max_ep_sites, int32_t* qpc_mode);
void set_rowid_query_for_test(RowidQueryFn fn);
} // namespace rvi::login
#endif

#endif

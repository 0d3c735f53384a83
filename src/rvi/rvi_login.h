/* Logging in: the session's part of rvi_login and rvi_login2, which open a connection on a
 * server text.  The calls layer (api/login.h) strings the steps together: the arguments and
 * options are taken (rvi_login_take_opt), the server list is walked (rvi_login_connect), the
 * statements a login runs on the new session follow (the ROWID layout of an old server), and
 * the login is completed (rvi_login_complete).
 *
 * The login checks its arguments, finds the credentials (given, remapped by USER_REMAP, or
 * the operating-system user for the authentication kinds 1 to 5), resolves the server text
 * into the connection's server list and walks that list SWITCH_TIMES times, pausing
 * SWITCH_INTERVAL ms between cycles.  Each server is tried with one attempt
 * (rvi/rvi_login_one.h), under a login time-out with its share of what is left (divided by
 * the servers the cycle has still to try, rvi_msg_login_clock_share), and rated by LOGIN_MODE and the mode and status its login answer
 * reported (rvi_adjust_switch_level): rating 0 is taken at once, otherwise the lowest rating
 * wins and a later server wins a tie.  A server that cannot be reached is marked failed in
 * the module's cache of server lists (rvi/rvi_svc_cache.h) and skipped by the logins of the
 * next 20 seconds; -6001 (no room for a session) and the codes listed by RECONNECTERRORS let
 * the walk go on, any other refusal ends it.  When a single server refused, its own code
 * and text are reported; otherwise "No matching server to login".  After the walk: the
 * password change; then, once the calls layer has asked an old server (protocol level 8 and
 * below) for its cluster parameters, warnings on the chosen server's state and the standby
 * session of read/write separation.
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

/* The options of rvi_login2, each checked before any is taken into the connection: 0, or -1
 * with a record (the connection logged in already, no options, a text or length too long,
 * memory short).  The connection's diagnostics are cleared first. */
int32_t rvi_login_take_opt(rvi_con* con, const rvi_login2_opt* opt);
/* Checks the credentials and server text, resolves the server list, walks it and changes the
 * password when asked: 0 with the primary session logged in, or -1 with records and the
 * connection logged out.  The connection's diagnostics are cleared first. */
int32_t rvi_login_connect(rvi_con* con, const char* server, const char* user, const char* password);
/* The end of a login: warnings on the server's state, the standby session, the session marked
 * logged in.  0, or 1 when a record was left (a warning, a standby that could not open). */
int32_t rvi_login_complete(rvi_con* con);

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
/* The ROWID layout of the connection from the server's cluster parameters MPP_INI,
 * MAX_EP_SITES and QPC_MODE. */
void rvi_set_rowid_layout(rvi_con* con, int32_t mpp_ini, int32_t max_ep_sites, int32_t qpc_mode);
/* Opens and logs in the standby session; the connection stays on the primary alone when it
 * fails. */
int32_t rvi_login_standby(rvi_con* con);
/* The standby session closed and released: the connection works on the primary alone.  Run by
 * a login, or by the owner of a session change while the other calls wait. */
void rvi_standby_off(rvi_con* con);
/* Back to not logged in: no new password, fresh primary key information, empty server list,
 * no session formats, the module's service settings. */
void rvi_set_con_logout(rvi_con* con);

#ifdef __cplusplus
}

namespace rvi::login {
/* Test seam.  The pause between cycles of the walk (null restores the system's sleep). */
void set_sleep_for_test(void (*sleep_ms)(uint32_t ms));
} // namespace rvi::login
#endif

#endif

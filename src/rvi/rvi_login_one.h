/* One login attempt on one server: the step that the login walk (rvi/rvi_login.h) and the
 * failover walk (rvi/rvi_switch.h) repeat for every server they try, and that also opens
 * the standby session of read/write separation.
 *
 * An attempt prepares the session's communication port for the connection's transport
 * (TCP, reliable UDP, local IPC, RDMA or a Unix-domain socket, whose server text is the
 * socket path), connects it, runs CMD_STARTUP, starts TLS when the startup answer asks for
 * it, sends CMD_LOGIN and applies the control-node rule (LOGIN_QSC_CTRL 1 refuses a primary
 * that is not a control node).  Every failure leaves its diagnostic records on the
 * connection and the port disconnected; rvi_switch_server turns the first record into its
 * result and error text.  The UKEY handles a startup obtained live only for the attempt.
 *
 * A move never lowers the transport security of the session it replaces: once a login put a
 * primary in force, an attempt of a walk, a failover or a redirect refuses a server whose
 * startup answer offers less protection than the most protected primary of the login (no
 * TLS < a TLS handshake then plain frames < TLS or TLCP for every byte), and a standby one
 * that offers less than its primary; -70019 with a record naming the server and both
 * transports, on which the walks go on, the last such record kept on the connection through
 * the walk's later attempts.  The first login's walk takes what the servers answer.
 *
 * A user written "///..." logs in with a Kerberos token for the host of the session being
 * logged in (no token or no credential: -70073); the user the session sends becomes "///"
 * and the credential's name, while the TLS or TLCP start of every attempt, on whatever server
 * the connection tries, goes by the user as the login was given it (rvi_key_info.given_user).
 *
 * Threads: an attempt runs on the thread that logs in, or on the owner of a failover walk;
 * its exchanges go through rvi_msg_without_switch, which takes the channel mutex. */
#ifndef RVI_RVI_RVI_LOGIN_ONE_H
#define RVI_RVI_RVI_LOGIN_ONE_H

#include "comm/comm_port.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_resolve.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_LOGIN_DETECT_TIMEOUT_MS 8000 /* socket time-outs while TCP detection is on */

/* Clears the previous server, logs in to the entry as the primary: 70000, or the code of
 * the first diagnostic record with its text copied into err_text (RVI_SWITCH_ERR_TEXT_LEN + 1
 * bytes); the diagnostics are then cleared. */
int32_t rvi_switch_server(rvi_con* con, char* err_text, const rvi_svr_ent* ent);
/* One connect, startup and login on the primary (standby 0) or standby session: 0 or 1 on
 * success, else -1 (records added) or the startup builder's code.  The attempt's UKEY session
 * ends with it, except the primary's after a success while a new password waits: the login
 * ends that one after the change (rvi_logout_ukey). */
int32_t rvi_try_login(rvi_con* con, uint8_t standby);
/* A new port for the session being logged in (the standby while rw_target is non-zero, else
 * the primary), releasing one it still had.  Returns 1; the session's port stays null when
 * memory is short, which callers check. */
int32_t rvi_init_comm_port(rvi_con* con);
/* Initialises the port for the connection's protocol type. */
int32_t rvi_init_comm_port_low(comm_port* port, rvi_con* con);
/* Closes the primary port and initialises it again, drops the standby session, clears the
 * read/write run state and the queued sync tasks. */
void rvi_clear_con_port(rvi_con* con);
/* Ends the UKEY session of an attempt (one still open) and clears both handles. */
void rvi_logout_ukey(rvi_con* con, uint8_t standby);
/* A primary was put in force (a login, a walk, a redirect: rvi_set_con_login): what its
 * transport protects becomes the least every later attempt of the connection must offer, if
 * it is more than what was held. */
void rvi_login_hold_transport(rvi_con* con);

#ifdef __cplusplus
}
#endif

#endif

/* Ending and testing a connection: logout, commit, rollback, the transaction end over a
 * connection or a whole environment, kill, the liveness request and the probe of a server
 * text, with the session operations they share (isolation change, the statement reset after
 * a rollback).
 *
 * Commit and rollback send CMD_COMMIT / CMD_ROLLBACK only when there can be work to end:
 * inside a global (XA) branch always; otherwise never with autocommit on or with nothing open,
 * and always while a transaction lost with its session is marked: they are the application's
 * end (MSGBUF_TRAN_ROLE_END), which alone may end it, and the exchange answers its commit with
 * -70022 (with the server's record too when it refused the rollback sent instead, which leaves
 * the transaction lost).  A commit whose answer the lost session took answers -1 with -70022,
 * the transaction over and its outcome unknown; so does any end of a lost transaction that
 * such a request of it left unknown.  Their exchange moves the transaction's state as it reads the answer
 * (rvi/rvi_tran_state.h); these calls write none of it.  Under read/write separation a
 * transaction pinned to the primary while the standby session still holds work of it ends on
 * both, the standby's share first; a rollback of a transaction whose standby part the re-send
 * committed answers -1 with a record saying so.
 *
 * Logout releases, in order, every statement (its server statement freed, answers
 * ignored), the pooled statements, explicit descriptors, LOB locators and BFILEs, the queued
 * session statements and finally the sessions, whose ports close.  The statement layer frees
 * its handles (rvi/rvi_stmt_hooks.h): each statement is taken off the connection's list under
 * the list mutex before it is released outside it, so a thread that walks the list meanwhile
 * never reaches a statement being freed.
 *
 * Kill drops the sessions at once and sends nothing; the connection stays logged in (so
 * later calls fail with -70025) until it is logged out.
 *
 * Results of the public calls: 0, 1 with a warning, -1 with a diagnostic record, -2 for a
 * bad handle. */
#ifndef RVI_RVI_RVI_TRAN_H
#define RVI_RVI_RVI_TRAN_H

#include "rvi.h"
#include "rvi/rvi_con.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_PROBE_CONNECT_MS 2000 /* connect time-out of each server rvi_server_is_alive tries */

int32_t rvi_logout_inner(rhcon con);
int32_t rvi_rollback_inner(rhcon con);
/* Commit of the connection's transaction (rvi_rollback_inner: rollback), sent only while work
 * is open; an RVSQL status, with records on the connection. */
int32_t rvi_commit_inner(rhcon con);
/* The read/write re-send's commit of the standby session alone, sent only while the standby
 * holds work: through the exchange without re-send (a refusal is never sent on again) and
 * marked as the standby's share (MSGBUF_TRAN_ROLE_STANDBY_END), so that it never meets nor
 * ends the mark of a lost transaction and leaves work the primary holds open.  Its records go
 * nowhere: 0 or 1, -1 when it failed. */
int32_t rvi_commit_standby(rvi_con* con);
/* Before a request that must run on the primary (a savepoint, an XA verb): work the standby
 * session holds of a transaction not yet pinned to the primary is committed there first, as
 * the re-send does before a write.  0, or -1 when that commit failed. */
int32_t rvi_tran_to_primary(rvi_con* con);
/* The record of a rollback that could not undo the standby's part of its transaction, which
 * the re-send had committed: -70022 with a text saying so, for a result of -1. */
void rvi_tran_note_part_kept(const rvi_con* con, rvi_diag* rep);
/* The record of an end whose transaction's outcome is unknown (MSGBUF_TRAN_NOTE_UNKNOWN): a
 * commit sent whose answer the lost session took, or the end of a lost transaction that such a
 * request of it left unknown: -70022 with a text saying so, for a result of -1. */
void rvi_tran_note_unknown(const rvi_con* con, rvi_diag* rep);
/* The transaction end of rvi_end_tran: a connection's, or every logged-in connection's of an
 * environment (any failure fails the whole with RVI_ERR_TRANSACTION_UNKNOWN on the
 * environment; the connections' own diagnostics are left to their calls). */
int32_t rvi_end_tran_inner(srint2 type, rhandle handle, srint2 completion);
/* The workers of rvi_kill_con and rvi_con_is_active (1 when the server answers the liveness
 * request, else 0; no record). */
int32_t rvi_kill_con_inner(rhcon con);
int32_t rvi_con_is_active_inner(rhcon con);
/* The same for servers whose version word is at least min_version (0: any), read with the
 * session once no failover walk runs: 1, 0, or RVI_ERR_NOT_IMPLEMENTED (nothing sent) for an
 * older server. */
int32_t rvi_con_is_active_since(rvi_con* con, uint32_t min_version);
/* The worker of rvi_server_is_alive: 1 when a server of the text accepts a connection, 0 when
 * none does or the text resolves to none, RVI_ERR_PARAMETER_VALUE for a null or too long text. */
srint4 rvi_server_is_alive_inner(const char* server, urint2 port);
/* A login (op RVI_SESS_OP_LOGIN) or logout (RVI_SESS_OP_LOGOUT) of the connection begins /
 * ends.  One login, logout or kill of a connection at a time: two threads logging in on one
 * handle would each set up the port the other is connecting with, and a logout or a kill would
 * free the sessions a login is opening.  So the beginning waits until none other is in progress
 * (holding nothing: the one in progress waits for nothing a waiter holds); a second login then
 * finds the connection logged in and is refused (RVI_ERR_CONNECTION_IN_USE, by the login's own
 * check), or logs in when the first failed.  A logout that meets a login in progress first
 * breaks off what the login waits for, as a kill does (rvi_msg_break_begin), so that the login
 * fails at once rather than when a silent server answers, if ever.  A logout of a connection not
 * logged in is refused
 * here, with RVI_ERR_CONNECTION_NOT_OPENED recorded on the connection (its area cleared first,
 * as the call's own) before the turn goes to a waiting login, and nothing begun.  0 when it
 * begins.  It then waits until no environment-wide transaction end is at work on the
 * connection; from then until the end such an end passes the connection by, so that it never
 * writes into a session being opened or closed.  The environment-wide end holds the
 * environment's mutex only while it picks its next connection (one marked logged in,
 * rvi_con_set_sess_open). */
int32_t rvi_con_sess_begin(rvi_con* con, uint8_t op);
void rvi_con_sess_end(rvi_con* con);
/* Returns once no environment-wide transaction end works on the connection, which a release
 * took off the environment's list. */
void rvi_con_tran_unpinned(rvi_con* con);
/* CMD_LOGOUT over the local IPC transport; the answer is ignored. */
void rvi_logout_low(rvi_con* con);

/* Sends CMD_SESS_ISO with level to the primary: 0, 1, or -1 with a record on the connection
 * (a server refusal is the answer parser's record).  Under read/write separation level 3
 * moves the next requests to the primary; other levels are also sent to the standby. */
int32_t rvi_set_con_iso(rvi_con* con, int32_t level);
/* After a commit (rollback 0) or rollback (1): with attribute 12410 at 1 a rollback resets
 * every statement of the connection (no open cursor, no execution server) but one whose
 * results come from a later answer.  serial is the rollback's place among the connection's
 * exchanges (the serial of its answer's buffer); 0 for a rollback that sent nothing, which
 * takes the next serial (rvi_msg_next_serial). */
void rvi_set_after_commit_rollback_at(rvi_con* con, int32_t rollback, uint64_t serial);
/* The same for a commit or rollback whose place is now (serial 0). */
void rvi_set_after_commit_rollback(rvi_con* con, int32_t rollback);

#ifdef __cplusplus
}
#endif

#endif

/* Ending and testing a connection: logout, commit, rollback, the transaction end over a
 * connection or a whole environment, kill, the liveness request and the probe of a server
 * text, with the session operations they share (isolation change, the statement reset after
 * a rollback).
 *
 * Commit and rollback send CMD_COMMIT / CMD_ROLLBACK only when there can be work to end:
 * inside a global (XA) branch always; otherwise never with autocommit on or with the
 * transaction marked clean (the exchange keeps tran_clean, rvi/rvi_msg.h).  A transaction
 * lost with its session is never marked clean here: the exchange answers its commit with
 * -70022.  After a successful end the transaction is clean again.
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
/* 1 while the connection holds a transaction open: autocommit off and work done since the last
 * commit or rollback, or (with_xa) a global transaction branch; else 0.  Read under the
 * channel mutex, which the exchange that changes these flags holds, so any thread may ask. */
int32_t rvi_con_tran_open(rvi_con* con, int32_t with_xa);
/* The same commit sent to one session (MSGBUF_TARGET_*; MSGBUF_TARGET_NONE: as the exchange
 * chooses).  A commit of the standby alone leaves a transaction the primary holds open
 * (rvi/rvi_msg.h: tran_on_primary). */
int32_t rvi_commit_on(rvi_con* con, int32_t target);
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
/* A login or logout of the connection begins / ends.  The beginning waits until no
 * environment-wide transaction end is at work on the connection; from then until the end such
 * an end passes the connection by, so that it never writes into a session being opened or
 * closed.  Neither waits for anything else: the environment-wide end holds the environment's
 * mutex only while it picks its next connection (one marked logged in, rvi_con_set_sess_open). */
void rvi_con_sess_begin(rvi_con* con);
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

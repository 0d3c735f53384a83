/* A connection's statements across a change of session.
 *
 * A lost session takes its server statements with it: every statement of the connection is
 * marked invalid (its requests are refused until it is rebuilt) and the pooled statements,
 * which hold ids of the lost session, are freed.  Once a failover or redirect has put a new
 * primary session in force, every statement is created again on it, one message buffer for
 * all: a new server statement, its cursor name, and the SQL text prepared again for a
 * statement that was prepared.  The session asks for both through its statement hooks
 * (rvi/rvi_stmt_hooks.h).
 *
 * Locks: both hold the connection's list mutex while they walk its lists (chan_mutex, when
 * held, before it); the exchange's collaborators record diagnostics only on statements.  The rebuild goes
 * through those collaborators (rvi/rvi_msg.h), so a test table sees the same calls the library's own does. */
#ifndef RVI_STMT_STMT_REBUILD_H
#define RVI_STMT_STMT_REBUILD_H

#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Under the list mutex: clears the valid flag of every statement of the connection and
 * frees every pooled statement (pool count 0). */
void rvi_unable_stmts(rvi_con* con);

/* Re-creates every statement of the connection on the new primary session, one message
 * buffer for all; 70000, -70019 when the session was lost on the way, -70017 without a
 * buffer.  A statement that cannot be rebuilt stays invalid.  Run by the owner of a redirect
 * once every other call is parked (rvi/rvi_msg.h), statement by statement without the list
 * mutex held across a statement's rebuild:
 *   - a statement no call holds: whole (a reset for the prepare, its text prepared again);
 *   - a statement a call holds (the owner's own call in progress, or a parked one): its server
 *     side only (new id, cursor name, its text prepared again on the server), so that the call
 *     goes on on the new session with what it holds;
 *   - but when that call works on what the old session held for the statement (a result being
 *     read, values at execution): left invalid with RVI_STMT_MARK_REBUILD, so that the call's
 *     requests are refused (-70103) and the next call on it rebuilds it whole
 *     (rvi_stmt_rebuild_marked).
 * Rows collected with add-batch survive the reset: rvi_exec_batch sends them to the new
 * session. */
int32_t rvi_rebuild_stmt(rvi_con* con);
/* Runs the session settings made by SQL (rvi/rvi_sess_sql.h) on the session just put in force,
 * before its statements are rebuilt (a text prepared again resolves its names in the schema
 * the application chose), each by the library's own statement of it, on a statement of the
 * library's own allocated and released on each session: the primary, then the standby of a
 * read/write pair, which is asked only for what the primary took.  Each answer is read as the
 * application's statement's was, so the client's copies of the settings are the new
 * session's.  70000 when every setting was carried to every server of the session; -70019
 * when the primary session was lost on the way; RVI_ERR_SWITCHED when one was not carried
 * (refused by the new primary, or no statement carries its value: the kind is forgotten and
 * both servers hold the server's default; or refused by the standby alone: the standby is left
 * out and the connection works on the primary alone), and -70017 when none could be run for
 * want of memory: the change reports the move.  Run by the owner of the change, through
 * exchanges without failover, while the other calls wait. */
int32_t rvi_reapply_session_sql(rvi_con* con);
/* The rebuild a redirect left to the next call on the statement (its lock held, first entry):
 * whole, on the session in force; valid again only when no other change came meanwhile. */
void rvi_stmt_rebuild_marked(rvi_stmt* stmt);
/* The steps of the rebuild for one statement of the connection, each on a message buffer of
 * the connection taken and released here (-70017 when none can be had); the walk of
 * rvi_rebuild_stmt runs the same steps in one buffer under the list mutex, so a caller of
 * these must not hold that mutex.
 *
 * One statement: a new server statement, then its cursor name, which it keeps, a default one
 * too (sent again unless it is the new id's default; a refused name releases the new server
 * statement). */
int32_t rvi_rebuild_stmt_low(rvi_con* con, rvi_stmt* stmt);
/* CMD_STMT_ALLOCATE on the primary; the new id goes into the statement.  70000 or the code. */
int32_t rvi_realloc_stmt(rvi_con* con, rvi_stmt* stmt);
/* CMD_CURSOR_SET_NAME with the statement's own name: 70000 when the server accepts it
 * (any return code that is not negative), else the exchange's or the server's code. */
int32_t rvi_rebuild_curname(rvi_con* con, rvi_stmt* stmt);
/* Prepares the statement's SQL text again on the primary and records it as prepared there. */
int32_t rvi_prepare_for_rebuild_stmt(rvi_con* con, rvi_stmt* stmt);
/* CMD_STMT_FREE of the statement's primary id; the exchange's result. */
int32_t rvi_notify_free_stmt(rvi_con* con, rvi_stmt* stmt);
/* True when the cursor name is "ZV7CUR" and the statement's primary id (ignoring case).  The
 * name is the statement's own: con (its connection) is not read and may be null. */
int32_t rvi_stmt_cur_is_def(const rvi_con* con, const rvi_stmt* stmt);

#ifdef __cplusplus
}
#endif

#endif

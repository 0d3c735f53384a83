/* Preparing and executing statements: the statement's main road to the server.
 *
 * A prepare sends the SQL text with CMD_PREPARE and reads back the parameter and column
 * descriptions; the statement then counts as prepared on the server that answered (the
 * primary, or the other server of a read/write split).  An execution sends the prepared
 * statement's bound parameter rows (rvi/rvi_req_stmt.h) and reads the execute answer.  A
 * direct execution sends the text with the execute-at-once flag: the server prepares and runs
 * it in one step and the statement does not count as prepared afterwards, so a following
 * rvi_exec is refused; with bound parameters a direct execution is a prepare and an execute
 * (two round trips) and leaves the statement prepared.
 *
 * An execution the server refused for a passing reason (-3934 a read policy of a follower,
 * -3887 a tablespace being moved) is sent again, at most six sends in one call; only the final
 * refusal stays in the diagnostics.
 *
 * Text preparation (stmt/exec_opt.h): every text copied into the statement's SQL buffer gets
 * keyword quoting; with quote_replace (12427) double-quoted items become strings first.  A
 * direct execution of the application's own text, when the login answer enabled it and field
 * encryption is off, first tries the literal-parameterising optimiser (CMD_EXEC_OPT); a
 * statement it does not handle, or an optimised attempt that fails for any reason but the
 * network, goes the plain road with the diagnostics of that road only.  Not entered yet: the
 * result-set cache and the optimiser's rewrite under field encryption (the text goes as it
 * stands).
 *
 * Results: the public codes (0, 1, 99, 100, 101, -1 with records on the statement, -2 for a
 * bad handle without a record).  A statement is used by one thread at a time; rvi_cancel is
 * the one call meant for another thread (api/cancel.h). */
#ifndef RVI_STMT_EXEC_H
#define RVI_STMT_EXEC_H

#include "rvi.h"
#include "rvi/msgbuf.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_ERR_RETRY_FOLLOWER (-3934) /* not allowed under the read policy of a follower */
#define RVI_ERR_RETRY_TS_MOVE (-3887)  /* a tablespace was being moved: try again */
#define RVI_EXEC_RETRY_MAX 5           /* sends after the first */
#define RVI_CMD_EXECUTE2 13

int32_t rvi_prepare_inner(rhstmt stmt, const char* sql);
int32_t rvi_exec_inner(rhstmt stmt);
/* Executes the prepared statement from row row_offset of the bound parameter arrays. */
int32_t rvi_exec_low(rhstmt stmt, int64_t row_offset);
/* internal 1 for executions the library issues itself (catalog queries, cancel); target -1
 * lets the exchange choose the server, else 0 primary or 1 the other server. */
int32_t rvi_exec_direct_inner(rhstmt stmt, const char* sql, uint8_t internal, int32_t target);

/* The literal-parameterising optimiser over sql (stmt/exec_opt.h): rewrites it into the
 * statement's record (made or reset first).  Without field encryption the rewrite is sent with
 * CMD_EXEC_OPT: the execution's result (0, 1, or -1 with records), or -1 / -2 without a record
 * when the statement is not rewritten (-2: not a kind the optimiser handles; -1: it gave up,
 * or memory ran out) and must go the plain road.  Under field encryption nothing is sent: 0
 * with the rewrite in the record (the prepare sends it), -2 as above, -1 with a record (-70104
 * when the rewrite gave up, a literal's own code), or -1 without one when memory ran out. */
int32_t rvi_exec_direct_opt(rvi_stmt* stmt, const char* sql);

/* Prepares the statement's current text on server target (-1: the exchange's choice) without
 * touching the text; on success the statement counts as prepared on the server that answered.
 * 0 or 1, or -1 with records. */
int32_t rvi_prepare_for_exec(rvi_stmt* stmt, int32_t target);
/* Makes sure the statement is prepared before an execution; *svr gets the server the
 * execution must run on.  0, or -1 with a record (-70026 when it is not prepared). */
int32_t stmt_prepare_if_necessary(rvi_stmt* stmt, int32_t* svr);
/* A statement prepared from the result-set cache alone (nothing was sent) is prepared on the
 * server now, before anything runs it there: its server statement is still an earlier text's.
 * 0, or -1 with a record. */
int32_t rvi_prepare_cached_on_svr(rvi_stmt* stmt);
/* True (and the last record removed, *counter incremented) when the execution may be sent
 * again: retries allowed, the last record a passing refusal, fewer than six sends so far. */
int32_t rvi_can_exec_retry(rvi_stmt* stmt, int32_t* counter);

/* Sends a completed execute request and reads its answer, again while rvi_can_exec_retry
 * allows; a transport failure is recorded.  The answer's result, or -1. */
int32_t rvi_exec_send(rvi_stmt* stmt, msgbuf* buf);
/* The public result of a finished execution: 0 becomes 1 when the statement holds records, or
 * 101 (output values to hand out through rvi_param_data) when no result set is open and the
 * answer brought stream output values; any other result stays. */
int32_t rvi_exec_outcome(rvi_stmt* stmt, int32_t rc);

/* The text a prepare of the statement sends: the optimiser's rewrite when it was made under
 * field encryption (its literals are parameters of the encrypted pair, bound on the statement),
 * else the SQL buffer.  A statement prepared again on another session sends the same. */
const char* rvi_stmt_sent_text(const rvi_stmt* stmt);

/* Called by the exchange before it re-sends a request to the primary under read/write
 * separation: an execute request's statement is first prepared there.  The exchange's code,
 * or the statement's first diagnostic code when the prepare answer failed. */
int32_t rvi_msg_reprepare_if_necessary(msgbuf* buf);

#ifdef __cplusplus
}
#endif

#endif

/* Cancelling a statement: the one statement call meant for another thread while the
 * statement's request is in flight.
 *
 * rvi_cancel never waits for the connection's channel mutex.  When it can take it at once,
 * nothing of the connection is in flight: the statement's client-side cursor is reset and
 * nothing is sent (a server cursor left open stays open until the statement is closed,
 * prepared again or freed; no extra round trip is spent on it).  Otherwise the running
 * operation is cancelled on the server through a second connection of its own: it logs in
 * to the session the connection works on with that session's host, port, user, password,
 * protocol type, and TLS or UKEY settings, runs "SP_CANCEL_SESSION_OPERATION(<session id>)" as an internal
 * execution, and logs out again.  The blocked call then returns whatever the server answers
 * for the cancelled operation.  The second connection's whole work runs on one clock, as a login:
 * the statement connection's login time-out, or RVI_CANCEL_TIMEOUT_S without one; and a kill of
 * the statement's connection breaks it as it breaks the connection's own transfers
 * (rvi_msg_helper_begin), so that a cancel that cannot reach its server ends with a record.
 *
 * Results: 0, -1 with records, -2 for a bad handle.  A cancel of an operation in flight adds
 * the records of its failing step to the statement's, after those of the call it cancels (the
 * statement's area has a mutex of its own).  The session's keys are a copy of the last
 * complete session's, taken under sess_mutex (rvi_msg_cancel_keys), never read from a session
 * a change rewrites.
 *
 * The cancel counts itself on the statement for its whole length (rvi_stmt_cancel_join,
 * stmt/stmt_lock.h), so that a release of the statement (rvi_free_stmt, a logout) waits for
 * it before it touches the record; it joins only the statement the handle named when it began
 * (its incarnation), so that one released meanwhile answers -2, also when the pool or the
 * record store handed the same record to a new statement.  A statement a logout has taken and not yet released is
 * still cancellable: the call in progress the logout waits for is stopped on the server.
 */
#ifndef RVI_API_CANCEL_H
#define RVI_API_CANCEL_H

#include "rvi.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_CANCEL_SQL_FMT "SP_CANCEL_SESSION_OPERATION(%lld)"
/* The bound of a cancel's connection (its login, statement and logout, s) when the statement's
 * connection has no login time-out (RVSQL_ATTR_LOGIN_TIMEOUT 0). */
#define RVI_CANCEL_TIMEOUT_S 10

/* The worker of rvi_cancel. */
int32_t rvi_cancel_inner(rhstmt stmt);
/* The out-of-band cancel of what the statement's connection is running; records on the
 * statement. */
int32_t rvi_cancel_svr_op(rvi_stmt* stmt);

#ifdef __cplusplus
}

namespace rvi::api {
/* Test seam: called by a cancel that went through a connection of its own, once that
 * connection's calls ended (rc the last one's result), before the cancel's records go to the
 * statement (null calls nothing). */
using CancelSentFn = void (*)(rvi_stmt* stmt, int32_t rc);
void set_cancel_sent_for_test(CancelSentFn fn);
/* Test seam: called by a cancel that has read the incarnation of the statement its handle
 * names, before it joins the statement (null calls nothing). */
using CancelBegunFn = void (*)(void* handle);
void set_cancel_begun_for_test(CancelBegunFn fn);
} // namespace rvi::api
#endif

#endif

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
 * for the cancelled operation.
 *
 * Results: 0, -1 with records, -2 for a bad handle.  The statement's diagnostics belong to the
 * cancelled call while it runs (it clears and fills them itself, without a lock), so a cancel
 * of an operation in flight leaves them alone: the records of its failing step go to the
 * connection's diagnostics, which are guarded.  The session's key information is read without a lock: it is
 * written at login and released only by a thread holding the channel mutex, which the cancelled call holds.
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

/* The worker of rvi_cancel. */
int32_t rvi_cancel_inner(rhstmt stmt);
/* The out-of-band cancel of what the statement's connection is running; records on the
 * connection. */
int32_t rvi_cancel_svr_op(rvi_stmt* stmt);

#ifdef __cplusplus
}
#endif

#endif

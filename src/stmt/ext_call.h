/* The extended calls (include/rvi.h, "extended calls"): the fast loader (stmt/fldr_call.cpp),
 * the fast-insert check, XA, database links and the subscription log (stmt/ext_call.cpp).
 *
 * They are exported as they stand, without trace records, and follow one road: the handle
 * (RVSQL_INVALID_HANDLE without a record for a null or mistagged one), its diagnostics
 * cleared, for the fast loader and XA a logged-in connection (con_open:
 * RVI_ERR_CONNECTION_NOT_OPENED before any argument is looked at), a message buffer of the
 * connection, one request built by rvi/rvi_req_ext.h from the settings of the session it goes
 * to (exchange below; aimed at the primary session where the
 * fast loader needs it, pinned to the session of its set-up where it acts on a load or on the
 * subscription of the log, else the exchange's choice), rvi_msg, the matching parser of
 * rvi/rvi_resp_ext.h, the buffer given back.  A failed build or exchange is one record (row
 * and column -1) and RVSQL_ERROR.  Records go on the handle the call was given, except that
 * the name failures of the builders and everything of rvi_clear_subscribe_log go on the
 * connection.  No locks of their own: a call on a statement holds the statement's call lock
 * (stmt/stmt_lock.h), every exchange counts as a call that reads the session, and exchanges
 * are serialised by the connection's channel mutex. */
#ifndef RVI_STMT_EXT_CALL_H
#define RVI_STMT_EXT_CALL_H

#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"

#include <stdint.h>

#ifdef __cplusplus

namespace rvi::ext {

/* The connection behind a connection handle with its diagnostics cleared; null: -2. */
rvi_con* con_enter(void* handle);
/* con_enter for a call that needs the session, before it looks at any argument: null with *rc
 * RVSQL_INVALID_HANDLE, or RVSQL_ERROR after a record of RVI_ERR_CONNECTION_NOT_OPENED on a
 * connection not logged in. */
rvi_con* con_open(void* handle, int32_t* rc);
/* A record of code (text: null for the built-in one) on diag in con's language: -1, or 1 for a
 * warning code. */
int32_t fail(rvi_con* con, rvi_diag* diag, int32_t code, const char* text = nullptr);
/* A failed parser result that handed the error back: the server's text when code is the
 * answer's own code, else the built-in text. */
int32_t fail_text(rvi_con* con, rvi_diag* diag, int32_t code, const char* text);

/* One exchange: build(b) fills a buffer of con (0 to go on; RVSQL_ERROR when it recorded a
 * failure itself; any other negative code is recorded on diag), the buffer goes to target
 * (MSGBUF_TARGET_NONE: the exchange's choice) and parse(b) reads the answer; its result is
 * the call's.  A transport failure is recorded on diag.  With gen not 0 the request is pinned
 * to target's session of that generation (msgbuf_pin): refused unsent (RVI_ERR_SWITCHED,
 * recorded) once another session replaced it.
 *
 * The request is built from the settings of the session it goes to (the code pages its names
 * are converted into): the call counts as one that reads the session (rvi::msg::SessionUse),
 * so that a walk or a redirect of another thread waits for it to be built, and a request of no
 * statement is stamped with the session it was built for.  When a change replaces that session
 * before the request goes (while the call waits for the channel, or by a redirect its own
 * exchange carries out) the exchange refuses it unsent (msgbuf.moved), and it is built again,
 * once, for the new session and sent there, as an unstamped request would have gone on.  A
 * request pinned by the caller (gen) is not: it belongs to the session it names. */
template <class Build, class Parse>
int32_t exchange(rvi_con* con, rvi_diag* diag, int32_t target, Build&& build, Parse&& parse, int64_t gen = 0)
{
    rvi::msg::SessionUse use(con);
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    if (b == nullptr)
        return fail(con, diag, RVI_ERR_OUT_OF_MEMORY);
    int32_t rc = 0;
    for (int attempt = 0;; ++attempt) {
        // The session first, then the request: the look may wait (parked) for a change of
        // another thread, which cannot begin again while the request is built.
        int64_t now = 0;
        uint8_t rw = 0;
        if (gen == 0)
            rvi_msg_session_state(con, &now, &rw);
        rc = build(b);
        if (rc != 0)
            break;
        if (gen != 0) {
            msgbuf_pin(b, target, gen);
        } else {
            b->target = target;
            if (b->stmt == nullptr) {
                b->stamp = now;
                b->stamp_own = 0;
            }
        }
        rc = rvi_msg(con, b);
        if (rc == RVI_ERR_SWITCHED && b->moved != 0 && gen == 0 && attempt == 0)
            continue;
        if (rc >= 0) {
            rc = parse(b);
            rvi_release_con_msgbuf(con, b);
            return rc;
        }
        break;
    }
    rvi_release_con_msgbuf(con, b);
    return rc == RVSQL_ERROR ? rc : fail(con, diag, rc);
}

/* Writes v through p when p is not null. */
template <class T, class V> inline void put(T* p, V v)
{
    if (p != nullptr)
        *p = static_cast<T>(v);
}

} // namespace rvi::ext

#endif

#endif

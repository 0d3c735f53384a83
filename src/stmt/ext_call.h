/* The extended calls (include/rvi.h, "extended calls"): the fast loader (stmt/fldr_call.cpp),
 * the fast-insert check, XA, database links and the subscription log (stmt/ext_call.cpp).
 *
 * They are exported as they stand, without trace records, and follow one road: the handle
 * (RVSQL_INVALID_HANDLE without a record for a null or mistagged one), its diagnostics
 * cleared, for the fast loader and XA a logged-in connection (con_open:
 * RVI_ERR_CONNECTION_NOT_OPENED before any argument is looked at), a message buffer of the
 * connection, one request built by rvi/rvi_req_ext.h (aimed at the primary session where the
 * fast loader needs it, pinned to the session of its set-up where it acts on a load or on the
 * subscription of the log, else the exchange's choice), rvi_msg, the matching parser of
 * rvi/rvi_resp_ext.h, the buffer given back.  A failed build or exchange is one record (row
 * and column -1) and RVSQL_ERROR.  Records go on the handle the call was given, except that
 * the name failures of the builders and everything of rvi_clear_subscribe_log go on the
 * connection.  No locks of their own: a call on a statement holds the statement's call lock
 * (stmt/stmt_lock.h), and exchanges are serialised by the connection's channel mutex. */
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
 * recorded) once another session replaced it. */
template <class Build, class Parse>
int32_t exchange(rvi_con* con, rvi_diag* diag, int32_t target, Build&& build, Parse&& parse, int64_t gen = 0)
{
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    if (b == nullptr)
        return fail(con, diag, RVI_ERR_OUT_OF_MEMORY);
    int32_t rc = build(b);
    if (rc == 0) {
        if (gen != 0)
            msgbuf_pin(b, target, gen);
        else
            b->target = target;
        rc = rvi_msg(con, b);
        if (rc >= 0) {
            rc = parse(b);
            rvi_release_con_msgbuf(con, b);
            return rc;
        }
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

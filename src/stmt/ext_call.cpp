// The fast-insert check, XA, database-link and subscription-log calls, and the road every
// extended call shares (stmt/ext_call.h).

#include "stmt/ext_call.h"

#include "calc/date_value.h"
#include "os/atomic.h"
#include "os/os_mem.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_req_ext.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_resp_ext.h"
#include "rvi/rvi_tran.h"
#include "stmt/stmt.h"
#include "stmt/stmt_lock.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

static_assert(sizeof(rvi_log_time) == sizeof(zvtime), "the public log time is the 13-byte date and time");
static_assert(offsetof(rvi_log_time, tz) == offsetof(zvtime, tz), "same layout");
static_assert(offsetof(rvi_log_time, frac_hi) == offsetof(zvtime, frac_hi), "same layout");

namespace rvi::ext {

rvi_con* con_enter(void* handle)
{
    if (hhead_magic_valid(handle, RVSQL_HANDLE_DBC) == 0)
        return nullptr;
    auto* con = static_cast<rvi_con*>(handle);
    rvi_diag_clear_inl(&con->diag);
    return con;
}

rvi_con* con_open(void* handle, int32_t* rc)
{
    rvi_con* con = con_enter(handle);
    if (con == nullptr) {
        *rc = RVSQL_INVALID_HANDLE;
        return nullptr;
    }
    // Under the session lock: a reconnect of another thread writes it (rvi/rvi_msg.h).
    if (rvi_msg_logged_in(con) == 0) {
        *rc = fail(con, &con->diag, RVI_ERR_CONNECTION_NOT_OPENED);
        return nullptr;
    }
    return con;
}

int32_t fail(rvi_con* con, rvi_diag* diag, int32_t code, const char* text)
{
    rvi_diag_add_rec(diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text, con->cnvt.lang, con->cnvt.client_code);
    return code > 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_ERROR;
}

int32_t fail_text(rvi_con* con, rvi_diag* diag, int32_t code, const char* text)
{
    // The interface's own codes (a malformed answer, short memory) carry their built-in text.
    const bool own = code <= -70000 && code >= -70999;
    return fail(con, diag, code, own ? nullptr : text);
}

} // namespace rvi::ext

using rvi::ext::con_enter;
using rvi::ext::con_open;
using rvi::ext::exchange;
using rvi::ext::fail;
using rvi::ext::fail_text;
using rvi::ext::put;

namespace {

constexpr uint16_t kNoValue = 0xFFFF;
constexpr uintptr_t kSubscribeAlign = 512;

rvi_stmt* stmt_enter(void* handle)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt != nullptr)
        rvi_diag_clear_inl(&stmt->diag);
    return stmt;
}

// The link calls: the body into out, a server error recorded with its text.
template <class Build>
int32_t link_call(rvi_con* con, uint8_t* buf, uint32_t buf_len, uint32_t* out_len, Build&& build,
                  int32_t (*parse)(const msgbuf*, uint8_t*, uint32_t, uint32_t*, const rvi_cnvt_info*, char*))
{
    put(out_len, 0);
    if (buf == nullptr)
        buf_len = 0;
    uint32_t len = 0;
    char text[RVI_RESP_TEXT_CAP];
    const int32_t rc = exchange(con, &con->diag, MSGBUF_TARGET_NONE, build, [&](msgbuf* b) {
        const int32_t r = parse(b, buf, buf_len, &len, &con->cnvt, text);
        return r < 0 ? fail_text(con, &con->diag, r, text) : 0;
    });
    put(out_len, len);
    return rc;
}

// The subscription a set-up began lives on the server session that accepted it (its statement
// there) until rvi_clear_subscribe_log ends it; this unit alone keeps its record
// (rvi_con.sub_session: that session's generation and which of a read/write pair, 0 none).  The
// reads and the clear are pinned to that session (msgbuf_pin): once a redirect, a failover walk
// or a logout and a new login replaced it they are refused unsent with RVI_ERR_SWITCHED, never
// sent to a session that was never told of the subscription.  The record's transitions, as the
// fast loader's load's (stmt/fldr_call.cpp):
//   a set-up the server accepted     -> the session that answered it
//   rvi_clear_subscribe_log, whatever -> none, unless a newer set-up replaced the record
//     it answers (refused unsent too)    meanwhile
//   a new connection record          -> none
// Without a subscription recorded the reads and the clear go as they always did.
struct sub_session {
    int64_t word; // the record as kept, 0 none
    int64_t gen;
    int32_t target;
};

sub_session subscription(rvi_con* con)
{
    const int64_t w = os_interlock_read64(&con->sub_session);
    return {w, w / 2, (w & 1) != 0 ? MSGBUF_TARGET_STANDBY : MSGBUF_TARGET_PRIMARY};
}

void subscribed(rvi_con* con, const msgbuf* answered)
{
    const int64_t standby = answered->target == MSGBUF_TARGET_STANDBY ? 1 : 0;
    os_interlock_write64(&con->sub_session, answered->stamp * 2 + standby);
}

void unsubscribed(rvi_con* con, const sub_session& s)
{
    if (s.word != 0)
        os_interlock_compare_and_swap64(&con->sub_session, s.word, 0);
}

// One subscription call other than the set-up: pinned to the subscription's session while one
// is recorded, else to the exchange's choice.
template <class Build, class Parse>
int32_t sub_exchange(rvi_con* con, rvi_diag* diag, const sub_session& s, Build&& build, Parse&& parse)
{
    return exchange(con, diag, s.gen != 0 ? s.target : MSGBUF_TARGET_NONE, build, parse, s.gen);
}

// The two subscription reads: command 132 or 133 with the buffer length and v.
int32_t sub_read(rvi_stmt* stmt, uint16_t cmd, uint16_t v, uint8_t* buf, uint32_t buf_len, uint32_t* out_len,
                 int64_t* v1, int64_t* v2, int64_t* v3, int64_t* v4, int32_t* w1, int32_t* w2, int32_t* w3,
                 uint8_t* has_first, rvi_log_time* first, rvi_log_time* last)
{
    if (buf == nullptr)
        buf_len = 0;
    rvi_con* con = stmt->con;
    uint32_t len = 0;
    int64_t a = 0, b = 0, c = 0, d = 0;
    int32_t e = 0, g = 0;
    uint8_t f = 0, flag = 0;
    zvtime t1{}, t2{};
    const int32_t rc = sub_exchange(
        con, &stmt->diag, subscription(con),
        [&](msgbuf* m) { return rvi_req_subscribe_log_cmd(stmt, m, cmd, static_cast<int32_t>(buf_len), v); },
        [&](msgbuf* m) {
            return rvi_resp_get_subscribe_log(&stmt->diag, m, &con->cnvt, buf, buf_len, &len, &a, &b, &c, &d, &e,
                                              &f, &g, &flag, &t1, &t2);
        });
    put(out_len, len);
    if (rc != 0)
        return rc;
    put(v1, a);
    put(v2, b);
    put(v3, c);
    put(v4, d);
    put(w1, e);
    put(w2, f);
    put(w3, g);
    put(has_first, flag);
    if (first != nullptr)
        memcpy(first, &t1, sizeof t1);
    if (last != nullptr)
        memcpy(last, &t2, sizeof t2);
    return 0;
}

} // namespace

extern "C" {

srint2 rvi_get_table_fast_insert_info(rhstmt h, srint4* flag, char* schema, char* table, urint2* n_cols,
                                      srint2* col_ids)
{
    rvi::stmt::CallLock serial(h);
    put(flag, 0);
    rvi_stmt* stmt = stmt_enter(h);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_con* con = stmt->con;
    // The answer lands here first: the caller's buffers are the documented sizes, and a caller
    // that passes none for what it does not want loses nothing.
    int32_t eligible = 0;
    char sch[RVI_FAST_INS_NAME_CAP], tab[RVI_FAST_INS_NAME_CAP];
    uint16_t n = 0;
    int16_t ids[RVI_FAST_INS_MAX_COLS];
    const int32_t rc = exchange(
        con, &stmt->diag, MSGBUF_TARGET_PRIMARY,
        [&](msgbuf* b) { return rvi_req_nsimple(b, CMD_CHECK_TAB_FAST_INS, stmt); },
        [&](msgbuf* b) {
            const int32_t r = rvi_resp_check_tab_fast_ins(b, &eligible, sch, tab, &n, ids);
            if (r >= 0)
                return 0;
            char text[RVI_RESP_TEXT_CAP];
            if (r != RVI_ERR_COMM_MESSAGE && rvi_resp_get_err_msg(b, &con->cnvt, text) >= 0)
                return fail(con, &stmt->diag, r, text);
            return fail(con, &stmt->diag, RVI_ERR_COMM_MESSAGE);
        });
    if (rc != 0 || eligible != 1)
        return static_cast<srint2>(rc);
    put(flag, 1);
    if (schema != nullptr)
        memcpy(schema, sch, strlen(sch) + 1);
    if (table != nullptr)
        memcpy(table, tab, strlen(tab) + 1);
    put(n_cols, n);
    if (col_ids != nullptr && n != 0)
        memcpy(col_ids, ids, n * sizeof ids[0]);
    return RVSQL_SUCCESS;
}

srint2 rvi_xa(rhcon h, srint4 verb, srint4 flags, const rvi_xid* xid, srint4* xa_result, urint4* count,
              rvi_xid** ids)
{
    int32_t refused = 0;
    rvi_con* con = con_open(h, &refused);
    if (con == nullptr)
        return static_cast<srint2>(refused);
    if (verb == RVI_XA_START && con->autocommit != 0)
        return static_cast<srint2>(fail(con, &con->diag, RVI_ERR_XA_AUTOCOMMIT));
    put(xa_result, 0);
    if (xid == nullptr)
        return static_cast<srint2>(fail(con, &con->diag, RVI_ERR_ARGUMENT));
    // A branch is the primary's, as a write is: a branch started there pins the transaction to
    // the primary (rvi/rvi_tran_state.h), and what the standby session holds of the local
    // transaction is committed first, as the read/write re-send commits it before a write.
    if (verb == RVI_XA_START && rvi_tran_to_primary(con) != RVSQL_SUCCESS)
        return static_cast<srint2>(fail(con, &con->diag, RVI_ERR_TRANSACTION_UNKNOWN));
    int32_t result = 0;
    uint32_t n = 0;
    rvi_xid* list = nullptr;
    const int32_t rc = exchange(
        con, &con->diag, MSGBUF_TARGET_PRIMARY, [&](msgbuf* b) { return rvi_req_xa(b, verb, xid, flags); },
        [&](msgbuf* b) {
            char text[RVI_RESP_TEXT_CAP];
            const int32_t r = rvi_resp_xa(b, &con->cnvt, text, &result, verb, &n, &list);
            return r < 0 ? fail_text(con, &con->diag, r, text) : 0;
        });
    put(xa_result, result);
    if (verb == RVI_XA_RECOVER) {
        put(count, n);
        if (ids != nullptr)
            *ids = list;
        else if (list != nullptr)
            os_free(list);
    }
    // The global-transaction mark, which decides how commit and rollback behave afterwards,
    // was set or cleared by the exchange as it read the answer (rvi/rvi_tran_state.h).
    return static_cast<srint2>(rc != 0 ? RVSQL_ERROR : RVSQL_SUCCESS);
}

srint2 rvi_link_get_tv(rhcon h, const char* link, const char* obj, urbyte* buf, urint4 buf_len, urint4* out_len)
{
    rvi_con* con = con_enter(h);
    if (con == nullptr) {
        put(out_len, 0);
        return RVSQL_INVALID_HANDLE;
    }
    return static_cast<srint2>(link_call(
        con, buf, buf_len, out_len, [&](msgbuf* b) { return rvi_req_link_get_tv(b, link, obj); },
        rvi_resp_link_get_tv));
}

srint2 rvi_link_get_proc(rhcon h, const char* n1, const char* n2, const char* n3, srint2 opt, urbyte* buf,
                         urint4 buf_len, urint4* out_len)
{
    rvi_con* con = con_enter(h);
    if (con == nullptr) {
        put(out_len, 0);
        return RVSQL_INVALID_HANDLE;
    }
    return static_cast<srint2>(link_call(
        con, buf, buf_len, out_len,
        [&](msgbuf* b) { return rvi_req_link_get_proc(b, n1, n2, n3, static_cast<uint16_t>(opt)); },
        rvi_resp_link_get_proc));
}

srint2 rvi_set_subscribe_log(rhstmt h, srint4 a, srint2 b, srint8 c1, srint8 c2, srint8 c3, srint8 c4, srint4 d,
                             srint4 e)
{
    rvi::stmt::CallLock serial(h);
    rvi_stmt* stmt = stmt_enter(h);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_con* con = stmt->con;
    return static_cast<srint2>(exchange(
        con, &stmt->diag, MSGBUF_TARGET_NONE,
        [&](msgbuf* m) { return rvi_req_set_subscribe_log(stmt, m, a, static_cast<uint16_t>(b), c1, c2, c3, c4, d, e); },
        [&](msgbuf* m) {
            const int32_t rc = rvi_resp_nsimple(&stmt->diag, m, &con->cnvt);
            if (rc >= 0)
                subscribed(con, m);
            return rc;
        }));
}

srint2 rvi_clear_subscribe_log(rhstmt h)
{
    rvi::stmt::CallLock serial(h);
    rvi_stmt* stmt = rvi_stmt_live(h);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    // This call reports on the statement's connection.
    rvi_con* con = con_enter(stmt->con);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    const sub_session s = subscription(con);
    const int32_t rc = sub_exchange(
        con, &con->diag, s,
        [&](msgbuf* m) { return rvi_req_subscribe_log_cmd(stmt, m, CMD_CLEAR_SUBSCRIBE, -1, kNoValue); },
        [&](msgbuf* m) { return rvi_resp_nsimple(&con->diag, m, &con->cnvt); });
    unsubscribed(con, s);
    return static_cast<srint2>(rc);
}

srint2 rvi_get_subscribe_log_orderly(rhstmt h, urbyte* buf, urint4 buf_len, urint4* out_len, srint8* v1,
                                     srint8* v2, srint8* v3, srint8* v4, srint4* w1, srint4* w2, srint4* w3,
                                     urbyte* has_first, rvi_log_time* first, rvi_log_time* last)
{
    rvi::stmt::CallLock serial(h);
    put(out_len, 0);
    put(has_first, 0);
    rvi_stmt* stmt = stmt_enter(h);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    return static_cast<srint2>(sub_read(stmt, CMD_GET_SUBSCRIBE_ORDERLY, kNoValue, buf, buf_len, out_len, v1, v2,
                                        v3, v4, w1, w2, w3, has_first, first, last));
}

srint2 rvi_get_subscribe_log_singlely(rhstmt h, srint2 selector, urbyte* buf, urint4 buf_len, urint4* out_len,
                                      srint8* v1, srint8* v2, srint8* v3, srint8* v4, srint4* w1, srint4* w2,
                                      srint4* w3, urbyte* has_first, rvi_log_time* first, rvi_log_time* last)
{
    rvi::stmt::CallLock serial(h);
    put(out_len, 0);
    put(has_first, 0);
    rvi_stmt* stmt = stmt_enter(h);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (reinterpret_cast<uintptr_t>(buf) % kSubscribeAlign != 0)
        return static_cast<srint2>(fail(stmt->con, &stmt->diag, RVI_ERR_ARGUMENT));
    return static_cast<srint2>(sub_read(stmt, CMD_GET_SUBSCRIBE_SINGLELY, static_cast<uint16_t>(selector), buf,
                                        buf_len, out_len, v1, v2, v3, v4, w1, w2, w3, has_first, first, last));
}

} // extern "C"

// The fast-loader calls (stmt/ext_call.h).

#include "comm/comm_msg.h"
#include "conv/rvi_text.h"
#include "mem/mem2_pool.h"
#include "os/atomic.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_req_ext.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_resp_ext.h"
#include "stmt/bdta_rs.h"
#include "stmt/cursor.h"
#include "stmt/exec_opt.h"
#include "stmt/ext_call.h"
#include "stmt/resp_stmt.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_exec.h"
#include "stmt/stmt.h"
#include "stmt/stmt_lock.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

using rvi::ext::con_open;
using rvi::ext::exchange;
using rvi::ext::fail;
using rvi::ext::put;

namespace {


constexpr int32_t kBdtaShort = -503; // the caller's area is shorter than the waiting block
constexpr uint32_t kDirectRecvInline = 4096;

uint8_t* area(uint8_t* buf, uint32_t* cap)
{
    if (buf == nullptr)
        *cap = 0;
    return buf;
}

// The load a set-up began lives on the server session that accepted it until rvi_fldr_clear
// ends it; this unit alone keeps its record (rvi_con.fldr_gen: that session's generation, 0
// none).  The calls that act on the load (row blocks and their commit, a message of the
// caller's own, LOB pieces, its end) are pinned to that session (msgbuf_pin, or
// rvi_msg_direct_on): once a redirect, a failover walk or a logout and a new login replaced it
// they are refused unsent with RVI_ERR_SWITCHED, never sent to a server that never saw the
// set-up.  The record's transitions:
//   a set-up the server accepted    -> the generation of the session that answered it
//   rvi_fldr_clear, whatever it     -> none, unless a newer set-up replaced the record
//     answers (refused unsent too)     meanwhile: the load is over, or gone with its session
//   a new connection record         -> none
// A logout leaves it, so that after a new login the load's calls answer as after a switch.
// Without a load recorded every call goes as it always did; a load on the session in force
// goes there as it always did, to the primary, byte for byte.  The descriptions, the identity
// refresh and the interval conversion name their table or carry their data whole: they need
// no load and go wherever the connection is.
int64_t load_gen(rvi_con* con)
{
    return os_interlock_read64(&con->fldr_gen);
}

void load_begun(rvi_con* con, int64_t gen)
{
    os_interlock_write64(&con->fldr_gen, gen);
}

void load_ended(rvi_con* con, int64_t gen)
{
    if (gen != 0)
        os_interlock_compare_and_swap64(&con->fldr_gen, gen, 0);
}

using body_parser = int32_t (*)(rvi_diag*, const msgbuf*, int32_t*, uint8_t*, uint32_t, uint32_t*,
                                const rvi_cnvt_info*);

// The calls whose answer is a header value and a body for the caller's buffer: both outputs
// are written whatever the result (0 when nothing arrived).  The end of a load whose value
// counts rows committed the session's open work: the exchange marks the transaction ended as
// it reads that answer (rvi/rvi_tran_state.h).  ends_load: the call is the load's end, pinned
// to the load's session, and the load is forgotten whatever it answers.
template <class Build>
srint2 body_call(void* h, int32_t target, bool ends_load, srint4* out_val, urbyte* buf, urint4 buf_len,
                 urint4* out_len, Build&& build, body_parser parse)
{
    put(out_val, 0);
    put(out_len, 0);
    int32_t refused = 0;
    rvi_con* con = con_open(h, &refused);
    if (con == nullptr)
        return static_cast<srint2>(refused);
    uint8_t* out = area(buf, &buf_len);
    int32_t val = 0;
    uint32_t len = 0;
    const int64_t gen = ends_load ? load_gen(con) : 0;
    const int32_t rc = exchange(
        con, &con->diag, target, [&](msgbuf* b) { return build(con, b); },
        [&](msgbuf* b) { return parse(&con->diag, b, &val, out, buf_len, &len, &con->cnvt); }, gen);
    load_ended(con, gen);
    put(out_val, val);
    put(out_len, len);
    return static_cast<srint2>(rc);
}

// A set-up's answer: the load is the answering session's once the server accepted it.
int32_t load_set_up(rvi_con* con, const msgbuf* b)
{
    const int32_t rc = rvi_resp_fldr_set2(&con->diag, b, &con->cnvt);
    if (rc >= 0)
        load_begun(con, b->stamp);
    return rc;
}

// A message that goes as it stands must describe exactly the bytes given: a header that
// states more makes the server wait for bytes that never come (and the call with it), one
// that states fewer makes it take the rest for a request of its own, and either way the
// session is lost.  true, or false with what is wrong in why.
bool direct_msg_ok(const uint8_t* msg, uint32_t len, char* why, size_t cap)
{
    if (len > COMM_MSG_MAX_LEN) {
        snprintf(why, cap, "Invalid argument: a message of %u bytes is longer than a message may be (%u)",
                 static_cast<unsigned>(len), static_cast<unsigned>(COMM_MSG_MAX_LEN));
        return false;
    }
    const int32_t body = rvi_resp_le32(msg + MSG_OFF_BODY_LEN);
    if (body < 0 || static_cast<uint64_t>(body) + MSG_HEAD_SIZE != len) {
        snprintf(why, cap,
                 "Invalid argument: the message's header states a body of %d bytes, which with the %d-byte "
                 "header is not the %u bytes given",
                 static_cast<int>(body), MSG_HEAD_SIZE, static_cast<unsigned>(len));
        return false;
    }
    // A request the protocol knows; the startup opens a session and is none inside one.
    const uint16_t cmd = rvi_resp_le16(msg + MSG_OFF_CMD);
    if (cmd == CMD_STARTUP || rvi_cmd_get_info(cmd) == nullptr) {
        snprintf(why, cap, "Invalid argument: command %u of the message's header is no request of a session",
                 static_cast<unsigned>(cmd));
        return false;
    }
    return true;
}

// A parser that hands its error back: recorded with the server's text.
int32_t text_result(rvi_con* con, int32_t rc, const char* text)
{
    if (rc >= 0)
        return 0;
    return rvi::ext::fail_text(con, &con->diag, rc, text);
}

} // namespace

extern "C" {

srint2 rvi_fldr_get_table_info(rhcon h, urbyte opt, const char* schema, const char* table, urint2* n_list1,
                               urint2* n_list2, urint2* n_list3, urbyte* buf, urint4 buf_len, urint4* out_len,
                               srint4* flag1, srint4* flag2, urbyte* flag3, srint2* io_opt)
{
    put(out_len, 0);
    int32_t refused = 0;
    rvi_con* con = con_open(h, &refused);
    if (con == nullptr)
        return static_cast<srint2>(refused);
    uint8_t* out = area(buf, &buf_len);
    uint16_t n1 = 0, n2 = 0, n3 = 0;
    uint8_t b26 = 0, b27 = 0;
    uint32_t len = 0;
    uint8_t b28 = 0;
    int16_t io = io_opt != nullptr ? *io_opt : 0;
    const int32_t rc = exchange(
        con, &con->diag, MSGBUF_TARGET_PRIMARY,
        [&](msgbuf* b) { return rvi_req_fldr_get_tab_info(con, b, schema, table, opt, io); },
        [&](msgbuf* b) {
            const int32_t r =
                rvi_resp_fldr_get_tab_info(&con->diag, b, &n1, &n2, &n3, out, buf_len, &len, &con->cnvt, &b26, &b27);
            if (r == 0) {
                b28 = b->recv[28];
                io = static_cast<int16_t>(rvi_resp_le16(b->recv + 29));
            }
            return r;
        });
    if (rc != 0)
        return static_cast<srint2>(rc);
    put(n_list1, n1);
    put(n_list2, n2);
    put(n_list3, n3);
    put(out_len, len);
    put(flag1, b26);
    put(flag2, b27);
    put(flag3, b28);
    put(io_opt, io);
    return RVSQL_SUCCESS;
}

srint2 rvi_fldr_get_index_info(rhcon h, const char* schema, const char* table, urbyte opt1, urbyte opt2,
                               srint4 value, srint4* out_val, urbyte* buf, urint4 buf_len, urint4* out_len)
{
    return body_call(
        h, MSGBUF_TARGET_NONE, false, out_val, buf, buf_len, out_len,
        [&](rvi_con* con, msgbuf* b) { return rvi_req_fldr_get_index_info(con, b, schema, table, opt1, opt2, value); },
        rvi_resp_fldr_get_index_info);
}

srint2 rvi_fldr_get_col_info(rhcon h, const char* schema, const char* table, urbyte* buf, urint4 buf_len,
                             urint4* out_len, srint2* out_short, srint4* out_int)
{
    put(out_len, 0);
    int32_t refused = 0;
    rvi_con* con = con_open(h, &refused);
    if (con == nullptr)
        return static_cast<srint2>(refused);
    uint8_t* out = area(buf, &buf_len);
    uint32_t len = 0;
    const int32_t rc = exchange(
        con, &con->diag, MSGBUF_TARGET_PRIMARY,
        [&](msgbuf* b) { return rvi_req_fldr_get_col_info(con, b, schema, table); },
        [&](msgbuf* b) {
            if (b->recv_len >= MSG_HEAD_SIZE) {
                put(out_short, static_cast<int16_t>(rvi_resp_le16(b->recv + 20)));
                put(out_int, rvi_resp_le32(b->recv + 28));
            }
            return rvi_resp_fldr_get_col_info(&con->diag, b, out, buf_len, &len, &con->cnvt);
        });
    put(out_len, len);
    return static_cast<srint2>(rc);
}

srint2 rvi_fldr_col_fun_info(rhcon h, const urbyte* rec, urbyte* buf, urint4 buf_len, urint4* out_len)
{
    put(out_len, 0);
    int32_t refused = 0;
    rvi_con* con = con_open(h, &refused);
    if (con == nullptr)
        return static_cast<srint2>(refused);
    if (rec == nullptr)
        return static_cast<srint2>(fail(con, &con->diag, RVI_ERR_ARGUMENT));
    uint8_t* out = area(buf, &buf_len);
    uint32_t len = 0;
    char text[RVI_RESP_TEXT_CAP];
    const int32_t rc = exchange(
        con, &con->diag, MSGBUF_TARGET_NONE, [&](msgbuf* b) { return rvi_req_fldr_col_fun_info(con, b, rec); },
        [&](msgbuf* b) {
            return text_result(con, rvi_resp_fldr_col_fun_info(b, out, buf_len, &len, &con->cnvt, text), text);
        });
    put(out_len, len);
    return static_cast<srint2>(rc);
}

srint2 rvi_fldr_get_mpp_info(rhcon h, urbyte opt, const char* schema, const char* table, urbyte opt2,
                             urbyte opt3, urbyte* buf, urint4 buf_len, urint4* out_len)
{
    return body_call(
        h, MSGBUF_TARGET_NONE, false, nullptr, buf, buf_len, out_len,
        [&](rvi_con* con, msgbuf* b) { return rvi_req_fldr_get_mpp_info(con, b, schema, table, opt, opt2, opt3); },
        rvi_resp_fldr_get_tab_mpp_info);
}

srint2 rvi_fldr_set(rhcon h, const char* schema, const char* table, srint4 a1, srint4 a2, srint4 a3,
                    srint4 a4, srint4 b1, srint4 b2, srint4 b3, srint4 b4, srint4 b5, srint4 b6,
                    const char* name3, srint2 s1, srint2 s2, urbyte o1, urbyte o2, urbyte o3,
                    const urbyte* cols, const urbyte* vals, const urbyte* extra)
{
    int32_t refused = 0;
    rvi_con* con = con_open(h, &refused);
    if (con == nullptr)
        return static_cast<srint2>(refused);
    return static_cast<srint2>(exchange(
        con, &con->diag, MSGBUF_TARGET_PRIMARY,
        [&](msgbuf* b) {
            return rvi_req_fldr_set2(con, b, schema, table, a1, a2, a3, a4, b1, b2, b3, b4, b5, b6, name3, s1, s2, o1, o2,
                                     o3, cols, vals, extra);
        },
        [&](msgbuf* b) { return load_set_up(con, b); }));
}

srint2 rvi_fldr_set_huge_sub(rhcon h, const char* schema, const char* table, srint4 a1, srint4 a2, srint4 a3,
                             srint4 a4, srint4 b1, srint4 b2, srint4 b3, srint4 b4, srint4 b5, srint4 b6,
                             srint8 value, srint2 s1, srint2 s2, urbyte opt)
{
    int32_t refused = 0;
    rvi_con* con = con_open(h, &refused);
    if (con == nullptr)
        return static_cast<srint2>(refused);
    return static_cast<srint2>(exchange(
        con, &con->diag, MSGBUF_TARGET_PRIMARY,
        [&](msgbuf* b) {
            return rvi_req_fldr_set_huge_sub(con, b, schema, table, a1, a2, a3, a4, b1, b2, b3, b4, b5, b6, value, s1,
                                             s2, opt);
        },
        [&](msgbuf* b) { return load_set_up(con, b); }));
}

srint2 rvi_fldr_insert(rhcon h, srint4 block_no, const urbyte* block, urint4 len)
{
    int32_t refused = 0;
    rvi_con* con = con_open(h, &refused);
    if (con == nullptr)
        return static_cast<srint2>(refused);
    if (block == nullptr && len != 0)
        return static_cast<srint2>(fail(con, &con->diag, RVI_ERR_ARGUMENT));
    return static_cast<srint2>(exchange(
        con, &con->diag, MSGBUF_TARGET_PRIMARY,
        [&](msgbuf* b) {
            // Nothing left to send: the rows sent so far are committed instead.
            if (block_no == -1 && len == 0)
                return rvi_req_nsimple(b, CMD_COMMIT, nullptr);
            return rvi_req_fldr_insert(b, block_no, block, len);
        },
        [&](msgbuf* b) { return rvi_resp_nsimple(&con->diag, b, &con->cnvt); }, load_gen(con)));
}

srint2 rvi_fldr_insert_direct(rhcon h, urbyte* msg, urint4 len)
{
    // The message is the caller's own, but the handle and the session are checked like every
    // other call's, and while a load is recorded it goes to the load's session alone, as a row
    // block does.
    int32_t refused = 0;
    rvi_con* con = con_open(h, &refused);
    if (con == nullptr)
        return static_cast<srint2>(refused);
    if (msg == nullptr || len < MSG_HEAD_SIZE)
        return static_cast<srint2>(fail(con, &con->diag, RVI_ERR_ARGUMENT));
    char why[192];
    if (!direct_msg_ok(msg, len, why, sizeof why))
        return static_cast<srint2>(fail(con, &con->diag, RVI_ERR_ARGUMENT, why));
    uint8_t inline_area[kDirectRecvInline];
    uint8_t* recv = inline_area;
    uint32_t recv_len = sizeof inline_area;
    int32_t rc = rvi_msg_direct_on(con, load_gen(con), msg, len, &recv, &recv_len);
    if (rc >= 0) {
        if (recv_len < MSG_HEAD_SIZE) {
            rc = fail(con, &con->diag, RVI_ERR_COMM_MESSAGE);
        } else if (const int32_t code = rvi_resp_le32(recv + MSG_OFF_RET_CODE); code < 0) {
            char text[RVI_RESP_TEXT_CAP];
            rc = rvi_resp_get_err_msg_bytes(recv, recv_len, &con->cnvt, text) < 0
                     ? fail(con, &con->diag, RVI_ERR_COMM_MESSAGE)
                     : fail(con, &con->diag, code, text);
        } else {
            rc = 0;
        }
    } else {
        rc = fail(con, &con->diag, rc);
    }
    if (recv != inline_area)
        mem_free(rvi_mdl_get_env(), recv);
    return static_cast<srint2>(rc);
}

srint2 rvi_fldr_clear(rhcon h, srint4 value, srint4* out_val, urbyte* buf, urint4 buf_len, urint4* out_len)
{
    return body_call(
        h, MSGBUF_TARGET_PRIMARY, true, out_val, buf, buf_len, out_len,
        [&](rvi_con*, msgbuf* b) { return rvi_req_fldr_clear(b, value); }, rvi_resp_fldr_clear);
}

srint2 rvi_fldr_select(rhstmt h, const char* sql, srint2 opt)
{
    rvi::stmt::CallLock serial(h);
    rvi_stmt* stmt = rvi_stmt_live(h);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (sql == nullptr)
        return static_cast<srint2>(rvi_stmt_fail(stmt, RVI_ERR_PARAMETER_VALUE));
    if (stmt->cursor_open != 0)
        return static_cast<srint2>(rvi_stmt_fail(stmt, RVI_ERR_CURSOR_STATUS));
    stmt_reset_for_prepare(stmt);
    stmt->rs_form = RVI_RS_FORM_PACKED;
    stmt->prepare_flag = opt;
    if (rvi_stmt_cache_sql(stmt, sql) < 0)
        return RVSQL_ERROR;
    rvi_con* con = stmt->con;
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    if (b == nullptr)
        return static_cast<srint2>(rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY));
    int32_t rc = rvi_req_prepare(stmt, b, stmt->sql, 1);
    if (rc == 0) {
        b->target = MSGBUF_TARGET_PRIMARY;
        rc = rvi_msg(con, b);
        rc = rc < 0 ? rvi_stmt_fail(stmt, rc) : rvi_resp_exec(stmt, b);
    } else {
        rc = rvi_stmt_fail(stmt, rc);
    }
    rvi_release_con_msgbuf(con, b);
    return static_cast<srint2>(rc);
}

srint2 rvi_fldr_get_bdta(rhstmt h, rpointer buf, urint4 buf_len, urint4* out_len)
{
    rvi::stmt::CallLock serial(h);
    put(out_len, 0);
    rvi_stmt* stmt = rvi_stmt_live(h);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    bdta_rs* rs = stmt->cursor != nullptr && stmt->rs_form == RVI_RS_FORM_PACKED
                      ? rvi_cursor_bdta_rs(stmt->cursor)
                      : nullptr;
    if (rs == nullptr)
        return static_cast<srint2>(rvi_stmt_fail(stmt, RVI_ERR_FUNCTION_SEQUENCE));
    // The batch road counts rows on receipt: rows_recv includes the rows of a block still
    // waiting (rows_msg), so the result ends only when nothing waits either.
    if (rs->rows_msg == 0 && rs->svr_total != INT64_MAX && rs->svr_total == rs->rows_recv)
        return RVSQL_NO_DATA;
    int32_t rc = 0;
    if (rs->rows_msg == 0) {
        rc = rvi_fetch_bdta_data(stmt, rs->rows_recv, INT64_MAX);
        if (rc != 0 && rc != 1)
            return static_cast<srint2>(rc);
        if (rs->rows_msg == 0 || rs->packed_len == 0)
            return RVSQL_NO_DATA;
    }
    put(out_len, rs->packed_len);
    if (buf == nullptr || buf_len < rs->packed_len)
        return static_cast<srint2>(kBdtaShort); // the block waits for a larger area
    memcpy(buf, rs->packed, rs->packed_len);
    rs->rows_msg = 0;
    return static_cast<srint2>(rc);
}

srint2 rvi_fldr_fresh_identity(rhcon h, const char* schema, const char* table, srint8 value)
{
    int32_t refused = 0;
    rvi_con* con = con_open(h, &refused);
    if (con == nullptr)
        return static_cast<srint2>(refused);
    return static_cast<srint2>(exchange(
        con, &con->diag, MSGBUF_TARGET_PRIMARY,
        [&](msgbuf* b) { return rvi_req_fldr_fresh_identity(con, b, schema, table, value); },
        [&](msgbuf* b) { return rvi_resp_nsimple(&con->diag, b, &con->cnvt); }));
}

srint2 rvi_fldr_get_lob_flag(rhcon h, srint4* flag)
{
    int32_t refused = 0;
    rvi_con* con = con_open(h, &refused);
    if (con == nullptr)
        return static_cast<srint2>(refused);
    if (con->svr == nullptr)
        return static_cast<srint2>(fail(con, &con->diag, RVI_ERR_CONNECTION_NOT_OPENED));
    put(flag, con->svr->key.lob_fmt);
    return RVSQL_SUCCESS;
}

srint2 rvi_fldr_put_lob(rhcon h, const char* schema, const char* table, urint2 col, urbyte* desc,
                        urint4 desc_len, const urbyte* data, urint4 data_len)
{
    int32_t refused = 0;
    rvi_con* con = con_open(h, &refused);
    if (con == nullptr)
        return static_cast<srint2>(refused);
    if (desc == nullptr || desc_len < RVI_FLDR_LOB_DESC_CAP || (data == nullptr && data_len != 0) ||
        data_len > INT32_MAX)
        return static_cast<srint2>(fail(con, &con->diag, RVI_ERR_ARGUMENT));
    return static_cast<srint2>(exchange(
        con, &con->diag, MSGBUF_TARGET_PRIMARY,
        [&](msgbuf* b) { return rvi_req_fldr_lob_put(b, schema, table, col, desc, 0, data, data_len); },
        [&](msgbuf* b) { return rvi_resp_fldr_lob_put(&con->diag, b, &con->cnvt, desc); }, load_gen(con)));
}

srint2 rvi_fldr_interval(rhcon h, srint4 a, srint4 b2, urbyte flag, const urbyte* data, urint4 data_len,
                         urbyte* buf, urint4 buf_len, urint4* out_len)
{
    put(out_len, 0);
    int32_t refused = 0;
    rvi_con* con = con_open(h, &refused);
    if (con == nullptr)
        return static_cast<srint2>(refused);
    if (data == nullptr && data_len != 0)
        return static_cast<srint2>(fail(con, &con->diag, RVI_ERR_ARGUMENT));
    uint8_t* out = area(buf, &buf_len);
    uint32_t len = 0;
    char text[RVI_RESP_TEXT_CAP];
    const int32_t rc = exchange(
        con, &con->diag, MSGBUF_TARGET_NONE,
        [&](msgbuf* b) { return rvi_req_interval(b, a, b2, flag, data, data_len); },
        [&](msgbuf* b) { return text_result(con, rvi_resp_interval(b, out, buf_len, &len, &con->cnvt, text), text); });
    put(out_len, len);
    return static_cast<srint2>(rc);
}

srint4 rvi_fldr_stmt_set_inner(rhstmt h, srint8 value)
{
    rvi::stmt::CallLock serial(h);
    rvi_stmt* stmt = rvi_stmt_live(h);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    stmt->exec_opt_word = static_cast<uintptr_t>(value);
    rvi_stmt_settings_changed(stmt);
    return RVSQL_SUCCESS;
}

} // extern "C"

// Prepare, execute and direct execution, the retry of passing refusals and the re-prepare of
// a re-sent execution.

#include "stmt/exec.h"

#include "conv/rvi_types.h"
#include "mem/ri_alloc.h"
#include "os/atomic.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_tran.h"
#include "stmt/bind_param.h"
#include "stmt/cur_of.h"
#include "stmt/dae.h"
#include "stmt/exec_opt.h"
#include "stmt/fe_literal.h"
#include "stmt/rs_cache.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_exec.h"
#include "stmt/rvi_resp_prepare.h"

#include <string.h>

namespace {

constexpr uint32_t kFuncTypeMask = ~0x20u;

int32_t fail(rvi_stmt* stmt, int32_t code)
{
    rvi_stmt_add_rec(stmt, code, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
    return RVSQL_ERROR;
}

// The start of prepare, execute and direct execution: the handle, a clean diagnostic area, the
// text (when the call takes one) and no open result set.  0 with *out set, or the call's result.
int32_t enter(void* handle, bool takes_text, const char* sql, rvi_stmt** out)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (takes_text && sql == nullptr)
        return fail(stmt, RVI_ERR_PARAMETER_VALUE);
    if (stmt->cursor_open != 0)
        return fail(stmt, RVI_ERR_CURSOR_STATUS);
    *out = stmt;
    return 0;
}

uint16_t cmd_of(const msgbuf* buf)
{
    return static_cast<uint16_t>(buf->first_data[MSG_OFF_CMD] | buf->first_data[MSG_OFF_CMD + 1] << 8);
}

// A savepoint runs where the transaction's writes run: on the primary, pinning the transaction
// there, once the standby's share of it is committed as the read/write re-send commits it
// before a write.  -1 with a record when that commit failed.
int32_t savepoint_to_primary(rvi_stmt* stmt, msgbuf* buf)
{
    if ((buf->tran_text & MSGBUF_TRAN_TEXT_SAVEPOINT) == 0 || stmt->con->rw_active == 0)
        return 0;
    if (rvi_tran_to_primary(stmt->con) != RVSQL_SUCCESS)
        return fail(stmt, RVI_ERR_TRANSACTION_UNKNOWN);
    buf->target = MSGBUF_TARGET_PRIMARY;
    return 0;
}

// Copies the text into the statement's SQL buffer with keyword quoting; -1 with a record.
int32_t cache_sql(rvi_stmt* stmt, const char* sql)
{
    return rvi_stmt_cache_sql(stmt, sql) < 0 ? RVSQL_ERROR : 0;
}

// Sends a built request and reads it with read(); a transport failure is recorded (-1).
// While the answer is a passing refusal the same message goes again.
template <class Read> int32_t exchange_with_retry(rvi_stmt* stmt, msgbuf* buf, Read read)
{
    int32_t counter = 0;
    for (;;) {
        int32_t rc = rvi_msg(stmt->con, buf);
        if (rc < 0)
            return fail(stmt, rc);
        rc = read(buf);
        if (rc < 0 && rvi_can_exec_retry(stmt, &counter))
            continue;
        return rc;
    }
}

bool apd_has_bound(const rvi_desc* apd)
{
    for (int32_t n = 1; n <= apd->count; ++n) {
        auto* ad = static_cast<const ad_rec*>(rvi_desc_find_rec(apd, n));
        if (ad != nullptr && ad->bound != 0)
            return true;
    }
    return false;
}

// The text a prepare sends: the optimiser's rewrite when it was made under field encryption
// (its literals are parameters of the encrypted pair), else the SQL buffer.
const char* sent_text(const rvi_stmt* stmt)
{
    const exec_direct_opt* opt = stmt->opt;
    return rvi_stmt_fe_mode(stmt) && opt != nullptr && opt->fe_mode != 0 && opt->kind != RVI_OPT_KIND_NONE
               ? opt->text
               : stmt->sql;
}

// The prepare of the statement's text (exec 0) on target, read as a prepare answer, or as an
// execution when the server ran it (an EXPLAIN under field encryption).  0 or 1, or -1.
int32_t prepare_text(rvi_stmt* stmt, int32_t target, bool ran)
{
    rvi_con* con = stmt->con;
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    int32_t rc = rvi_req_prepare(stmt, buf, sent_text(stmt), 0);
    if (rc == 0) {
        if (target != MSGBUF_TARGET_NONE)
            buf->target = target;
        rc = rvi_msg(con, buf);
        if (rc < 0)
            rc = fail(stmt, rc);
        else
            rc = ran ? rvi_resp_exec(stmt, buf) : rvi_resp_prepare(stmt, buf);
    }
    if (rc >= 0)
        stmt_set_cur_svr_prepared(stmt, buf->target);
    rvi_release_con_msgbuf(con, buf);
    return rc;
}

// Under field encryption the SQL buffer is rewritten with its literals as parameters: 0 (the
// statement's record holds the rewrite, or nothing when the statement is not one the optimiser
// handles and goes as it stands), or -1 with a record (-70104 when the rewrite gave up, the
// code of a literal that cannot be a value, -70109 when a literal the rewrite does not carry
// as a parameter of its column could fill an encrypted one: stmt/fe_literal.h).  A failed
// rewrite leaves nothing behind.
int32_t fe_rewrite(rvi_stmt* stmt)
{
    const int32_t before = stmt->diag.count;
    const int32_t rc = rvi_exec_direct_opt(stmt, stmt->sql);
    if (rc == 0 || rc == -2) {
        const int32_t checked = rvi_fe_literal_check(stmt, stmt->sql, rc);
        if (checked == 0 && rc == 0)
            return 0;
        rvi_reset_exec_direct_opt(stmt);
        return checked;
    }
    rvi_reset_exec_direct_opt(stmt);
    // Only a record that could not be made leaves no record behind.
    return stmt->diag.count > before ? RVSQL_ERROR : fail(stmt, RVI_ERR_OUT_OF_MEMORY);
}

uint32_t le32_at(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The rewrite's literals bound as input parameters 1..n of the encrypted pair, each from its
// value cell in server form with its natural C type; the lengths live in the record.  0 or the
// first failing bind's result.
int32_t bind_literals(rvi_stmt* stmt)
{
    exec_direct_opt* opt = stmt->opt;
    if (opt->lengths != nullptr)
        ri_free(&rvi_mem_mgmt, opt->lengths);
    opt->lengths = nullptr;
    const uint16_t n = opt->n_literals;
    if (n == 0)
        return 0;
    opt->lengths = static_cast<int64_t*>(ri_malloc(&rvi_mem_mgmt, n * sizeof(int64_t), __FILE__, __LINE__));
    if (opt->lengths == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    uint8_t* cell = opt->vals;
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t* d = opt->desc + static_cast<size_t>(i) * RVI_OPT_DESC_LEN;
        const auto wire = static_cast<int32_t>(le32_at(d + 1));
        const auto scale = static_cast<int16_t>(le32_at(d + 9));
        const uint32_t len = static_cast<uint32_t>(cell[0]) | static_cast<uint32_t>(cell[1]) << 8;
        opt->lengths[i] = len;
        const int32_t rc = rvi_bind_param_inner(
            stmt, static_cast<urint2>(i + 1), RVSQL_PARAM_INPUT,
            static_cast<srint2>(rvi_dtype_ctype_mapping(wire, scale)), static_cast<srint2>(wire), len, scale,
            cell + 2, static_cast<slength>(len), &opt->lengths[i], nullptr, 1);
        if (rc != RVSQL_SUCCESS)
            return rc;
        cell += 2 + len;
    }
    return 0;
}

// Prepare of the SQL buffer: under field encryption through the optimiser's rewrite, whose
// literals are then bound as parameters of the encrypted pair.  0 or 1, or -1.
int32_t prepare_sql(rvi_stmt* stmt, int32_t target)
{
    const bool fe = rvi_stmt_fe_mode(stmt) != 0;
    if (fe && fe_rewrite(stmt) < 0)
        return RVSQL_ERROR;
    const bool rewritten = sent_text(stmt) != stmt->sql;
    int32_t rc = prepare_text(stmt, target, rewritten && stmt->opt->explain != 0);
    if (rc < 0 || !rewritten || stmt->opt->explain != 0)
        return rc;
    // Binding clears the diagnostic area: the prepare's warnings are put back after it.
    const bool warned = stmt->diag.count > 0 && stmt->opt->n_literals > 0;
    rvi_diag saved{};
    if (warned) {
        rvi_init_diag(&saved, stmt->diag.hndl_type, stmt);
        rvi_copy_diag_info(&stmt->diag, &saved);
    }
    const int32_t b = bind_literals(stmt);
    if (warned) {
        if (b == 0)
            rvi_copy_diag_info(&saved, &stmt->diag);
        rvi_deinit_diag(&saved);
    }
    return b != 0 ? b : rc;
}

// An execution answered from the result-set cache (cached: its result): the one parameter row
// it was asked with, when it has one, ran or failed.  The call's result.
int32_t replayed(rvi_stmt* stmt, int32_t cached)
{
    if (rvi_get_all_param_count(stmt) != 0)
        rvi_param_row_done(stmt, 0, cached > 0 ? RVSQL_PARAM_SUCCESS : RVSQL_PARAM_ERROR);
    return cached > 0 ? RVSQL_SUCCESS : RVSQL_ERROR;
}

// The steps of rvi_exec_low after the handle and cursor checks.
int32_t exec_prepared(rvi_stmt* stmt, int64_t row_offset)
{
    rvi_con* con = stmt->con;
    bool asked_cache = false;
    // Whatever ends this execution, no row reads as stored from an earlier one.
    rvi_param_rows_start(stmt);
    if (stmt->from_rs_cache != 0) {
        // Prepared from the cache only: the result for these values is replayed, or the
        // statement is prepared on the server now and executed there.
        if (row_offset == 0) {
            stmt_reset_for_close_cursor(stmt);
            stmt->exec_row_off = 0;
            const int32_t cached = rvi_rs_cache_try_replay(stmt, stmt->cached_param_count);
            if (cached != 0)
                return replayed(stmt, cached);
            asked_cache = true;
        }
        if (rvi_prepare_cached_on_svr(stmt) < 0)
            return RVSQL_ERROR;
    }
    // Each step below that has nothing to do (the usual execution again of a statement prepared
    // without the read/write separation, naming no cursor, with the same binding, no pieces
    // left, no cache) is seen from the statement's fields before any call.
    int32_t svr = MSGBUF_TARGET_PRIMARY;
    if ((con->rw_active != 0 || stmt->prepared[0] == 0) && stmt_prepare_if_necessary(stmt, &svr) < 0)
        return RVSQL_ERROR;
    // A positioned statement reads the cursor it names, which no call may move until the answer
    // is read (stmt/cur_of.h).
    rvi::stmt::CurOfHold hold(stmt);
    if (hold.code() != 0)
        return fail(stmt, hold.code());
    if (stmt->cur_of_held != nullptr && rvi_cur_of_replayed(stmt) != 0)
        return fail(stmt, RVI_ERR_RESULTSET_READONLY);
    if (!rvi_bind_params_kept(stmt) && rvi_check_bind_params(stmt) < 0)
        return RVSQL_ERROR;
    // An execution left waiting for data at execution is given up: the LOB pieces it stored
    // must not be bound by this one.
    if (stmt->svr_lob_made != 0)
        rvi_dae_drop_pieces(stmt);
    stmt_reset_for_exec(stmt);
    // The cache keys hold the values of row 0: an execution from another row neither asks
    // the cache nor feeds it (its answer would be kept under other values; the request keeps
    // the row offset for the answer).
    if (row_offset == 0 && !asked_cache && !rvi_rs_cache_none()) {
        const int32_t cached = rvi_rs_cache_try_replay(stmt, rvi_get_param_count(&stmt->ipd));
        if (cached != 0)
            return replayed(stmt, cached);
    }
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    int32_t rc = rvi_req_exec(stmt, buf, row_offset);
    if (rc >= 0 && savepoint_to_primary(stmt, buf) < 0) {
        rvi_release_con_msgbuf(con, buf);
        return RVSQL_ERROR;
    }
    if (rc == RVSQL_NEED_DATA) {
        rvi_dae_keep_recs(stmt);
        return rc; // the message stays with the data-at-execution state
    }
    if (rc < 0) {
        rvi_release_con_msgbuf(con, buf);
        return RVSQL_ERROR;
    }
    int32_t fin = rvi_req_exec_final(stmt, buf);
    if (fin < 0) {
        rvi_release_con_msgbuf(con, buf);
        return fail(stmt, fin);
    }
    if (fin == 0) {
        if (buf->target == MSGBUF_TARGET_NONE)
            buf->target = svr;
        rc = rvi_exec_send(stmt, buf);
        if (rc == RVSQL_NEED_DATA) {
            rvi_dae_keep_recs(stmt);
            return rc;
        }
    }
    rvi_release_con_msgbuf(con, buf);
    // LOB pieces a row sent ahead were bound by this execution, or dropped with it.
    stmt->svr_lob_made = 0;
    rvi_reset_batch_info_inl(&stmt->batch_info);
    return rvi_exec_outcome(stmt, rc);
}

// Direct execution after the text was taken into the SQL buffer.
int32_t exec_text(rvi_stmt* stmt, int32_t target)
{
    rvi_con* con = stmt->con;
    if (rvi_stmt_fe_mode(stmt)) {
        // Under field encryption the statement goes through prepare (its literals become
        // parameters of the encrypted pair) and execute so that the values of encrypted columns
        // leave as cipher text; it is not reused as prepared afterwards.  An EXPLAIN ran at its
        // prepare.
        int32_t rc = prepare_sql(stmt, target);
        const bool ran = stmt->opt != nullptr && sent_text(stmt) != stmt->sql && stmt->opt->explain != 0;
        if ((rc == 0 || rc == 1) && !ran)
            rc = rvi_exec(stmt);
        if (rc == 0 || rc == 1)
            stmt_init_prepared_flag(stmt);
        return rc;
    }
    stmt->exec_row_off = 0;
    const int32_t cached = rvi_rs_cache_try_replay(stmt, 0);
    if (cached != 0)
        return cached > 0 ? RVSQL_SUCCESS : RVSQL_ERROR;
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    int32_t rc = rvi_req_prepare(stmt, buf, stmt->sql, 1);
    if (rc == 0) {
        if (target != MSGBUF_TARGET_NONE)
            buf->target = target;
        rc = savepoint_to_primary(stmt, buf);
    }
    if (rc == 0)
        rc = exchange_with_retry(stmt, buf, [stmt](msgbuf* b) { return rvi_resp_exec(stmt, b); });
    rvi_release_con_msgbuf(con, buf);
    return rc;
}

} // namespace

extern "C" {

int32_t rvi_exec_send(rvi_stmt* stmt, msgbuf* buf)
{
    const int32_t rc = exchange_with_retry(stmt, buf, [stmt](msgbuf* b) { return rvi_resp_exec(stmt, b); });
    rvi_param_rows_sent(stmt, rc);
    return rc;
}

int32_t rvi_exec_outcome(rvi_stmt* stmt, int32_t rc)
{
    if (rc != RVSQL_SUCCESS)
        return rc;
    if (stmt->diag.count > 0)
        return RVSQL_SUCCESS_WITH_INFO;
    if (stmt->cursor_open == 0 && stmt->out_stream_ready == 1) {
        stmt->out_stream_on = 1;
        return RVSQL_PARAM_DATA_AVAILABLE;
    }
    return rc;
}

int32_t rvi_prepare_for_exec(rvi_stmt* stmt, int32_t target)
{
    return prepare_text(stmt, target, false);
}

int32_t rvi_prepare_cached_on_svr(rvi_stmt* stmt)
{
    if (stmt->from_rs_cache == 0)
        return 0;
    stmt->from_rs_cache = 0;
    stmt->cached_param_count = 0;
    return rvi_prepare_for_exec(stmt, MSGBUF_TARGET_NONE) < 0 ? RVSQL_ERROR : 0;
}

int32_t stmt_prepare_if_necessary(rvi_stmt* stmt, int32_t* svr)
{
    if (stmt->con->rw_active != 0) {
        if (stmt->prepared[0] == 0 && stmt->prepared[1] == 0)
            return fail(stmt, RVI_ERR_FUNCTION_SEQUENCE);
        if (stmt->prepared[0] != 0) {
            *svr = MSGBUF_TARGET_PRIMARY;
            return 0;
        }
        // A read (statement type 1) may stay on the other server, unless the open transaction
        // already ran on the primary (its reads must see its work); anything else runs on the
        // primary and must be prepared there first.
        uint8_t lost = 0, on_primary = 0;
        rvi_msg_tran_state(stmt->con, &lost, &on_primary);
        if ((stmt->diag.func_code & kFuncTypeMask) == 1 && on_primary == 0) {
            *svr = MSGBUF_TARGET_STANDBY;
            return 0;
        }
        if (rvi_prepare_for_exec(stmt, MSGBUF_TARGET_PRIMARY) < 0)
            return RVSQL_ERROR;
        *svr = MSGBUF_TARGET_PRIMARY;
        return 0;
    }
    if (stmt->prepared[0] == 0)
        return fail(stmt, RVI_ERR_FUNCTION_SEQUENCE);
    *svr = MSGBUF_TARGET_PRIMARY;
    return 0;
}

int32_t rvi_can_exec_retry(rvi_stmt* stmt, int32_t* counter)
{
    if (stmt->retry_ok != 1 || stmt->diag.count < 1 || *counter >= RVI_EXEC_RETRY_MAX)
        return 0;
    const rvi_diag_rec* last = rvi_get_diag_nth_rec(&stmt->diag, stmt->diag.count);
    if (last == nullptr || (last->code != RVI_ERR_RETRY_FOLLOWER && last->code != RVI_ERR_RETRY_TS_MOVE))
        return 0;
    rvi_diag_drop_last_rec(&stmt->diag);
    ++*counter;
    return 1;
}

int32_t rvi_exec_direct_opt(rvi_stmt* stmt, const char* sql)
{
    if (rvi_init_exec_direct_opt(stmt) != 0)
        return RVSQL_ERROR; // no record: the caller goes the plain road, or records it
    const bool fe = rvi_stmt_fe_mode(stmt) != 0;
    int32_t rc = rvi_get_exec_opt(stmt->opt, sql);
    if (rc != 0) {
        // Without field encryption nothing half-built is sent and nothing is recorded: the
        // caller takes the plain road.  With it the rewrite is the statement's only road.
        if (!fe || rc == -2)
            return rc;
        return fail(stmt, rc == -1 ? RVI_ERR_SQL_LEXICAL : rc);
    }
    if (fe)
        return 0; // the prepare sends the rewritten text
    rvi_con* con = stmt->con;
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    const uint8_t saved = stmt->exec_opt_byte;
    stmt->exec_opt_byte = 0;
    rc = rvi_req_exec_opt(stmt, buf, stmt->opt);
    if (rc == 0)
        rc = exchange_with_retry(stmt, buf, [stmt](msgbuf* b) { return rvi_resp_exec(stmt, b); });
    stmt->exec_opt_byte = saved;
    rvi_release_con_msgbuf(con, buf);
    return rc;
}

int32_t rvi_prepare_inner(rhstmt handle, const char* sql)
{
    rvi_stmt* stmt = nullptr;
    int32_t rc = enter(handle, true, sql, &stmt);
    if (rc != 0)
        return rc;
    stmt_reset_for_prepare(stmt);
    if (stmt->quote_replace != 0) {
        if (rvi_sql_quote_replace(stmt, sql) != 0)
            return RVSQL_ERROR;
        sql = stmt->opt->text;
    }
    if (cache_sql(stmt, sql) < 0)
        return RVSQL_ERROR;
    // A text whose result the cache holds needs no server until an execution misses it.
    const int32_t cached = rvi_rs_cache_try_prepare(stmt);
    if (cached != 0)
        return cached > 0 ? RVSQL_SUCCESS : RVSQL_ERROR;
    return prepare_sql(stmt, MSGBUF_TARGET_NONE);
}

int32_t rvi_exec_low(rhstmt handle, int64_t row_offset)
{
    rvi_stmt* stmt = nullptr;
    int32_t rc = enter(handle, false, nullptr, &stmt);
    return rc != 0 ? rc : exec_prepared(stmt, row_offset);
}

int32_t rvi_exec_inner(rhstmt handle)
{
    return rvi_exec_low(handle, 0);
}

int32_t rvi_exec_direct_inner(rhstmt handle, const char* sql, uint8_t internal, int32_t target)
{
    rvi_stmt* stmt = nullptr;
    int32_t rc = enter(handle, true, sql, &stmt);
    if (rc != 0)
        return rc;
    stmt_reset_for_prepare(stmt);
    // Whether the text is positioned is learnt from its answer: one naming a cursor whose result
    // a redirect closed is refused before anything is sent.  The text of the last direct
    // execution again, found naming none then, names none now.
    int32_t no_cursor = 0;
    if (internal == 0 && (stmt->no_cursor_of != stmt->sql || strcmp(stmt->sql, sql) != 0)) {
        rc = rvi_cur_of_text_check(stmt, sql, &no_cursor);
        if (rc != 0)
            return fail(stmt, rc);
    }
    stmt->internal_exec = internal != 0 ? 1 : 0;
    const char* const given = sql;
    if (apd_has_bound(stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd)) {
        // Bound values need the parameter descriptions first: prepare, then the traced execute.
        rc = rvi_prepare_inner(stmt, sql);
        if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO)
            rc = rvi_exec(stmt);
    } else {
        rc = 0;
        if (stmt->quote_replace != 0) {
            // The text with its double-quoted items as strings replaces the given one.
            if (rvi_sql_quote_replace(stmt, sql) != 0)
                rc = RVSQL_ERROR;
            else
                sql = stmt->opt->text;
        }
        if (rc == 0 && cache_sql(stmt, sql) < 0)
            rc = RVSQL_ERROR;
        if (rc == 0 && no_cursor != 0 && strcmp(stmt->sql, given) == 0)
            stmt->no_cursor_of = stmt->sql;
        if (rc == 0) {
            rc = -1;
            // The optimiser, for the application's own statements when the login enabled it;
            // under field encryption the statement takes the encrypted road of exec_text.
            if (internal == 0 && stmt->con->literal_param != 0 && !rvi_stmt_fe_mode(stmt)) {
                rc = rvi_exec_direct_opt(stmt, stmt->sql);
                rvi_diag_rec* first = stmt->diag.count > 0 ? rvi_get_diag_nth_rec(&stmt->diag, 1) : nullptr;
                if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO &&
                    (first == nullptr || first->code != RVI_ERR_NETWORK)) {
                    // Not a statement it handles, or the optimised attempt failed: the
                    // plain road, reporting only its own outcome.
                    rvi_diag_clear_inl(&stmt->diag);
                    rc = -1;
                }
            }
            if (rc == -1)
                rc = exec_text(stmt, target);
        }
    }
    stmt->internal_exec = 0;
    return rc;
}

int32_t rvi_msg_reprepare_if_necessary(msgbuf* buf)
{
    rvi_stmt* stmt = buf->stmt;
    if (stmt == nullptr || cmd_of(buf) != RVI_CMD_EXECUTE2)
        return RVI_WARN_SUCCESS;
    rvi_con* con = stmt->con;
    stmt_reset_for_reprepare(stmt);
    msgbuf* p = rvi_alloc_con_msgbuf(con);
    if (p == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    int32_t rc = rvi_req_prepare(stmt, p, sent_text(stmt), 0);
    if (rc < 0) {
        rvi_release_con_msgbuf(con, p);
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&stmt->diag, 1);
        return r != nullptr && stmt->diag.count > 0 ? r->code : RVI_ERR_OUT_OF_MEMORY;
    }
    p->target = buf->target;
    p->stamp = buf->stamp;
    rc = rvi_msg_without_rw_switch(con, p);
    if (rc >= 0) {
        if (rvi_resp_prepare(stmt, p) < 0) {
            rvi_diag_rec* r = rvi_get_diag_nth_rec(&stmt->diag, 1);
            rc = r != nullptr && stmt->diag.count > 0 ? r->code : RVI_ERR_COMM_MESSAGE;
        } else {
            stmt_set_cur_svr_prepared(stmt, p->target);
        }
    }
    rvi_release_con_msgbuf(con, p);
    return rc;
}

const char* rvi_stmt_sent_text(const rvi_stmt* stmt)
{
    return sent_text(stmt);
}

} // extern "C"

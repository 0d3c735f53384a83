// Data at execution: rvi_param_data and rvi_put_data over the statement's dynamic-data record,
// and the hand-out of stream output values after an execution.

#include "stmt/dae.h"

#include "conv/ctype2dtype.h"
#include "mem/ri_alloc.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_zone.h"
#include "stmt/bulk_op.h"
#include "stmt/cur_of.h"
#include "stmt/desc_field.h"
#include "stmt/exec.h"
#include "stmt/fenc.h"
#include "stmt/lob_param.h"
#include "stmt/lob_req.h"
#include "stmt/param_dtype.h"
#include "stmt/rvi_bind.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_prepare.h"
#include "stmt/stmt.h"
#include "text/charset.h"
#include "util/mbtext.h"

#include <stddef.h>
#include <string.h>

namespace {

// Out of sequence; or the sequence was one a redirect closed, which the record names.
int32_t seq_error(rvi_stmt* stmt)
{
    return rvi_stmt_fail_no_seq(stmt, RVI_ERR_FUNCTION_SEQUENCE);
}

rvi_desc* cur_apd(rvi_stmt* stmt)
{
    return stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd;
}

// The records of the current parameter, its wire type and resolved C type.  0, or a code.
struct param_view {
    ad_rec* ad = nullptr;
    ipd_rec* ip = nullptr;
    dtype_info dt{};
    int16_t ctype = 0;
    int32_t code_page = 0;
    bool fe = false; // an encrypted parameter: its converted value goes as cipher text
};

int32_t view_param(rvi_stmt* stmt, uint16_t param_no, param_view* v)
{
    rvi_desc* ipd = nullptr;
    rvi_desc* apd = nullptr;
    uint16_t no = 0;
    rvi_stmt_param_recs(stmt, param_no, &ipd, &apd, &no);
    v->ad = no <= apd->count ? static_cast<ad_rec*>(rvi_desc_find_rec(apd, no)) : nullptr;
    v->ip = static_cast<ipd_rec*>(rvi_desc_find_rec(ipd, no));
    if (v->ad == nullptr || v->ip == nullptr)
        return RVI_ERR_PARAMETER_COUNT;
    // The request's decision: a column key makes the value go as cipher text of the column's
    // own type.
    uint8_t fe = 0;
    const int32_t rc = rvi_param_cell_type(stmt, v->ad, v->ip, &v->dt, &fe);
    if (rc != 0)
        return rc;
    v->fe = fe != 0;
    int32_t ctype = v->ad->type.concise;
    if (ctype == RVSQL_C_DEFAULT)
        ctype = rvi_dtype_ctype_mapping(v->dt.type, v->dt.scale);
    v->ctype = static_cast<int16_t>(ctype);
    v->code_page = v->ad->code_page != 0 ? v->ad->code_page : stmt->con->cnvt.client_code;
    return 0;
}

// Drops what the abandoned execution left on the server and in the record; later calls of the
// cycle get -70026.
void abandon(rvi_stmt* stmt, rvi_dyn_info* dyn)
{
    if (stmt->svr_lob_made != 0) {
        const msgbuf* msg = dyn->msg;
        (void)rvi_clear_svr_blob(stmt, msg != nullptr ? msg->target : MSGBUF_TARGET_NONE,
                                 msg != nullptr ? msg->stamp : 0);
        stmt->svr_lob_made = 0;
    }
    rvi_reset_dyn_info(stmt);
    stmt->dyn->failed = 1;
    rvi_reset_batch_info_inl(&stmt->batch_info);
}

// Step 2 of rvi_param_data: the next stream output value after an execution.
int32_t next_out_value(rvi_stmt* stmt, rpointer* out)
{
    if (stmt->out_stream_on == 0)
        return seq_error(stmt);
    rvi_desc* apd = cur_apd(stmt);
    rvi_desc* ipd = &stmt->ipd;
    const int32_t first = stmt->out_stream_param < 0 ? 1 : stmt->out_stream_param + 1;
    for (int32_t k = first; k <= ipd->count; ++k) {
        auto* ip = static_cast<ipd_rec*>(rvi_desc_find_rec(ipd, k));
        auto* ad = k <= apd->count ? static_cast<ad_rec*>(rvi_desc_find_rec(apd, k)) : nullptr;
        if (ip == nullptr || ad == nullptr || ip->id.direction == 0 || ad->bound == 0)
            continue;
        if (ip->bind_dir != RVSQL_PARAM_OUTPUT_STREAM && ip->bind_dir != RVSQL_PARAM_INPUT_OUTPUT_STREAM)
            continue;
        stmt->out_stream_param = static_cast<int16_t>(k);
        if (out != nullptr)
            *out = ad->data;
        return RVSQL_PARAM_DATA_AVAILABLE;
    }
    stmt->out_stream_on = 0;
    stmt->out_stream_param = -1;
    return RVSQL_SUCCESS;
}

// Step 9: the parameter now wanted; its data pointer for the application, the element of the
// row the request stopped at, addressed as the request addressed the row's other values.
int32_t want_param(rvi_stmt* stmt, rvi_dyn_info* dyn, rpointer* out)
{
    dyn->streamed = 0;
    rvi_desc* ipd = nullptr;
    rvi_desc* apd = nullptr;
    uint16_t k = 0;
    rvi_stmt_param_recs(stmt, dyn->param_no, &ipd, &apd, &k);
    auto* ad = k <= apd->count ? static_cast<ad_rec*>(rvi_desc_find_rec(apd, k)) : nullptr;
    const auto* ip = static_cast<const ipd_rec*>(rvi_desc_find_rec(ipd, k));
    void* data = nullptr;
    if (ad != nullptr && ip != nullptr && ad->data != nullptr) {
        int64_t len = 0;
        rvi_param_row_value(stmt, apd, ad, ip, ad->code_page, dyn->row + dyn->row_offset,
                            rvi_desc_bind_off(apd), &data, &len);
    }
    if (out != nullptr)
        *out = data;
    dyn->await_param_data = 0;
    rvi_dae_keep_recs(stmt);
    return RVSQL_NEED_DATA;
}

// The call that ends the sequence answers with the records the calls before it kept, then its
// own.
void restore_recs(rvi_stmt* stmt, rvi_dyn_info* dyn)
{
    rvi_diag* kept = dyn->kept;
    if (kept == nullptr || kept->count == 0)
        return;
    rvi_diag own;
    rvi_init_diag(&own, RVSQL_HANDLE_STMT, stmt);
    rvi_copy_diag_info(&stmt->diag, &own);
    while (stmt->diag.count > 0)
        rvi_diag_drop_last_rec(&stmt->diag);
    rvi_copy_diag_info(kept, &stmt->diag);
    rvi_copy_diag_info(&own, &stmt->diag);
    rvi_deinit_diag(&own);
    rvi_diag_clear_inl(kept);
}

// Step 6: the collected value of the current parameter becomes its cell at the tail of the
// conversion row buffer.  0, or -1 (RVI_LOB_AHEAD_FAILED: the rows sent ahead of it failed)
// with the record on the statement.
int32_t write_cell(rvi_stmt* stmt, rvi_dyn_info* dyn, rvi_zone_info* ctx)
{
    const uint16_t k = dyn->param_no;
    const int64_t row = dyn->row;
    cnvt_rowbuf* cvt = stmt->cvt_buf;
    if (rvi_cnvt_rowbuf_nearly_full_inl(cvt)) {
        if (cvt->row_start > 0) {
            rvi_flush_rowbuf(stmt, dyn->msg);
        } else {
            int32_t rc = rvi_inc_cnvt_rowbuf(cvt);
            if (rc != RVI_WARN_SUCCESS) {
                rvi_stmt_add_rec(stmt, rc, k, row + 1);
                return -1;
            }
        }
    }
    uint32_t room = 0;
    uint8_t* cell = rvi_get_cnvt_rowbuf_inl(cvt, &room);
    auto put_len = [cell](int16_t n) {
        cell[0] = static_cast<uint8_t>(static_cast<uint16_t>(n));
        cell[1] = static_cast<uint8_t>(static_cast<uint16_t>(n) >> 8);
    };
    if (dyn->null_put != 0) {
        put_len(RVI_CELL_NULL);
        rvi_add_cnvt_rowbuf_inl(cvt, 2);
        return 0;
    }
    param_view v;
    int32_t rc = view_param(stmt, k, &v);
    if (rc < 0) {
        rvi_stmt_add_rec(stmt, rc, k, row + 1);
        return -1;
    }
    if (rvi_ctype_is_fix_len(v.ctype)) {
        // Converted when it was put, at most RVI_CELL_MAX bytes.
        put_len(static_cast<int16_t>(dyn->data_len));
        memcpy(cell + 2, dyn->data, dyn->data_len);
        rvi_add_cnvt_rowbuf_inl(cvt, 2 + dyn->data_len);
        return 0;
    }
    const bool lob = rvi_dtype_is_lob(v.dt.type) != 0;
    if (lob && dyn->streamed != 0) {
        if (stmt->con->proto_level >= RVI_LOB_PROTO_STREAM) {
            const uint32_t n = rvi_put_data2_desc_len(dyn->lob_desc[0]);
            put_len(RVI_CELL_STREAMED);
            memcpy(cell + 2, dyn->lob_desc, n);
            rvi_add_cnvt_rowbuf_inl(cvt, 2 + n);
        } else {
            // The server binds the pieces it keeps where the cell is an empty value; a
            // converted empty text would read as NULL and lose them.
            put_len(0);
            rvi_add_cnvt_rowbuf_inl(cvt, 2);
        }
        return 0;
    }
    uint32_t len = dyn->data_len;
    if (v.ctype == RVSQL_C_CHAR && lob) {
        uint32_t chars = 0, whole = 0;
        (void)zv_get_valid_chars(reinterpret_cast<const char*>(dyn->data), len, v.code_page, &chars, &whole);
        len = whole;
    }
    const int32_t saved = ctx->client_code;
    ctx->client_code = v.code_page;
    if (lob && !v.fe && len > RVI_CELL_LOB_INROW_MIN) {
        int16_t cell_len = 0;
        rc = rvi_bind_lob_inrow_to_out(stmt, dyn->msg, v.ctype, &v.dt, dyn->data, len, k, row, ctx, &cell_len);
        ctx->client_code = saved;
        return rc == RVI_LOB_AHEAD_FAILED ? rc : (rc < 0 ? -1 : 0);
    }
    uint64_t cap = room - 2u;
    if (cap > RVI_CELL_MAX + 1u)
        cap = RVI_CELL_MAX + 1u;
    uint64_t out_len = 0, chars = 0, bytes = 0;
    ctx->cur_gen = stmt->id_gen;
    ctx->run_svr = static_cast<int8_t>(rvi_req_runs_on(stmt));
    rc = rvi_ctype2dtype(dyn->data, len, v.ctype, cell + 2, cap, &v.dt, ctx, &out_len, &chars, &bytes);
    ctx->client_code = saved;
    if (rc >= 0) {
        const int32_t named = rvi_req_take_named(dyn->msg, ctx);
        if (named != 0)
            rc = named;
    }
    if ((rc == RVI_ERR_STRING_TRUNCATED || rc == RVI_ERR_BUFFER_NOT_ENOUGH) && room - 2u > cap)
        rc = RVI_ERR_ROW_TOO_LONG;
    if (rc >= 0 && out_len > RVI_CELL_MAX)
        rc = RVI_ERR_ROW_TOO_LONG;
    if (rc < 0) {
        rvi_stmt_add_rec(stmt, rc, k, row + 1);
        return -1;
    }
    if (rc == RVI_WARN_EMPTY_STRING_CAST) {
        put_len(RVI_CELL_NULL);
        rvi_add_cnvt_rowbuf_inl(cvt, 2);
        return 0;
    }
    if (rc != RVI_WARN_SUCCESS)
        rvi_stmt_add_rec(stmt, rc, k, row + 1);
    if (v.fe) {
        uint32_t enc_len = 0;
        rc = rvi_fenc_encrypt_in_place(stmt, static_cast<const rvi_fe_col_info*>(v.ip->fe_ref), cell + 2,
                                       static_cast<uint32_t>(out_len), room - 2u, &enc_len);
        if (rc != RVI_WARN_SUCCESS) {
            rvi_stmt_add_rec(stmt, rc, k, row + 1);
            return -1;
        }
        out_len = enc_len;
    }
    put_len(static_cast<int16_t>(out_len));
    rvi_add_cnvt_rowbuf_inl(cvt, 2 + static_cast<uint32_t>(out_len));
    return 0;
}

// Step 7 once the builder is through: the request goes out and the execution ends.
int32_t finish_exec(rvi_stmt* stmt, rvi_dyn_info* dyn)
{
    msgbuf* msg = dyn->msg;
    int32_t rc = rvi_req_exec_final(stmt, msg);
    if (rc < 0) {
        rvi_stmt_add_rec(stmt, rc, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
        return RVSQL_ERROR;
    }
    if (rc == 1)
        return RVSQL_SUCCESS; // every row failed and was skipped: nothing to send
    if (msg->target == MSGBUF_TARGET_NONE)
        msg->target = MSGBUF_TARGET_PRIMARY;
    rc = rvi_exec_send(stmt, msg);
    // The execution ended on the server: the pieces it kept were bound or dropped with it.
    stmt->svr_lob_made = 0;
    return rc;
}

// Step 8: the end of the cycle with the execution's result.
int32_t end_cycle(rvi_stmt* stmt, rvi_dyn_info* dyn, int32_t rc)
{
    restore_recs(stmt, dyn);
    dyn->streamed = 0;
    dyn->active = 0;
    if (rc < 0 && rc != RVSQL_NEED_DATA) {
        abandon(stmt, dyn);
        return rc;
    }
    if (dyn->msg != nullptr)
        rvi_release_con_msgbuf(stmt->con, dyn->msg);
    dyn->msg = nullptr;
    rvi_reset_batch_info_inl(&stmt->batch_info);
    return rvi_exec_outcome(stmt, rc);
}

// Step 3 of rvi_put_data: NULL as the first and only value of the parameter.
int32_t put_null(rvi_dyn_info* dyn)
{
    if (dyn->data_put != 0 || dyn->null_put != 0)
        return RVI_ERR_CONCAT_NULL;
    dyn->null_put = 1;
    dyn->data_put = 1;
    dyn->await_param_data = 1;
    return 0;
}

// Starts streaming a LOB value that outgrew the data area (step 8 of rvi_put_data).
int32_t start_stream(rvi_stmt* stmt, rvi_dyn_info* dyn)
{
    const int32_t opened = rvi_open_lob_exec(stmt, dyn->msg);
    if (opened < 0)
        return opened;
    stmt->retry_ok = 0;
    if (stmt->con->proto_level < RVI_LOB_PROTO_STREAM)
        stmt->svr_lob_made = 1; // before the first piece: a cut transfer leaves pieces too
    return 0;
}

// The work of rvi_put_data after its order checks: 0, 1 (a warning recorded), or a negative
// code; -1 and RVI_LOB_AHEAD_FAILED mean the failure is already recorded.  bare is set for
// the failures whose record carries neither parameter nor row.
int32_t put_value(rvi_stmt* stmt, rvi_dyn_info* dyn, void* data, int64_t len, bool* bare)
{
    *bare = false;
    param_view v;
    int32_t rc = view_param(stmt, dyn->param_no, &v);
    if (rc < 0)
        return rc;
    const bool fixed = rvi_ctype_is_fix_len(v.ctype) != 0;
    if (len == RVSQL_NTS) {
        if (fixed)
            len = rvi_get_fix_ctype_len(v.ctype);
        else if (data == nullptr)
            len = 0;
        else
            len = zv_mb_len(static_cast<const char*>(data), v.ctype == RVSQL_C_CHAR && v.code_page == PG_UTF16);
    }
    rvi::zone_guard g(stmt->con);
    g.ctx.client_code = v.code_page;
    g.ctx.cur_gen = stmt->id_gen;
    g.ctx.run_svr = static_cast<int8_t>(rvi_req_runs_on(stmt));
    if (fixed) {
        if (dyn->data_put != 0) {
            *bare = true;
            return RVI_ERR_PUT_DATA_ALREADY;
        }
        if (len <= 0)
            return put_null(dyn);
        // The value lands in a cell: one byte beyond its largest length tells a value too long.
        uint64_t out_len = 0, chars = 0, bytes = 0;
        rc = rvi_ctype2dtype(data, len, v.ctype, dyn->data, RVI_CELL_MAX + 1u, &v.dt, &g.ctx, &out_len, &chars,
                             &bytes);
        if (rc >= 0) {
            const int32_t named = rvi_req_take_named(dyn->msg, &g.ctx);
            if (named != 0)
                rc = named;
        }
        if (rc == RVI_ERR_STRING_TRUNCATED || rc == RVI_ERR_BUFFER_NOT_ENOUGH || (rc >= 0 && out_len > RVI_CELL_MAX))
            rc = RVI_ERR_ROW_TOO_LONG;
        if (rc < 0)
            return rc;
        if (rc == RVI_WARN_EMPTY_STRING_CAST)
            return put_null(dyn);
        if (v.fe) {
            uint32_t enc_len = 0;
            const int32_t e = rvi_fenc_encrypt_in_place(stmt, static_cast<const rvi_fe_col_info*>(v.ip->fe_ref),
                                                        dyn->data, static_cast<uint32_t>(out_len), RVI_FE_VALUE_MAX,
                                                        &enc_len);
            if (e != RVI_WARN_SUCCESS)
                return e;
            out_len = enc_len;
        }
        dyn->data_len = static_cast<uint32_t>(out_len);
        dyn->data_put = 1;
        dyn->await_param_data = 1;
        if (rc != RVI_WARN_SUCCESS) {
            rvi_stmt_add_rec(stmt, rc, dyn->param_no, dyn->row + 1);
            return 1;
        }
        return 0;
    }
    if (len > 0) {
        // An encrypted LOB's pieces are gathered like any value's: its cipher text is made of the
        // whole value, so nothing is streamed.
        const bool lob = rvi_dtype_is_lob(v.dt.type) != 0 && !v.fe;
        const uint64_t total = static_cast<uint64_t>(dyn->data_len) + static_cast<uint64_t>(len);
        if (lob && (dyn->streamed != 0 || total > RVI_DYN_VALUE_MAX)) {
            // A piece travels as one put-data run: at most what its i32 length field holds.
            if (len > INT32_MAX)
                return RVI_ERR_DATA_LENGTH;
            if (dyn->streamed == 0) {
                const int32_t opened = start_stream(stmt, dyn);
                if (opened < 0)
                    return opened;
            }
            if (rvi_put_lob_data_to_svr(stmt, stmt, dyn, v.ctype, &v.dt, &g.ctx, data, len) < 0)
                return -1;
            dyn->streamed = 1;
        } else {
            if (total > RVI_DYN_VALUE_MAX)
                return RVI_ERR_STRING_TRUNCATED;
            memcpy(dyn->data + dyn->data_len, data, static_cast<size_t>(len));
            dyn->data_len = static_cast<uint32_t>(total);
        }
    }
    dyn->data_put = 1;
    dyn->await_param_data = 1;
    return 0;
}

// ---- The calls a waiting sequence refuses ----

bool every(int64_t)
{
    return true;
}

// The attributes kept in the parameter descriptors (the current APD and its choice, the IPD's
// status array and counter): the rows still to send read them until the sequence ends.
bool param_desc_attr(int64_t id)
{
    switch (id) {
    case RVSQL_ATTR_PARAM_BIND_OFFSET_PTR:
    case RVSQL_ATTR_PARAM_BIND_TYPE:
    case RVSQL_ATTR_PARAM_OPERATION_PTR:
    case RVSQL_ATTR_PARAM_STATUS_PTR:
    case RVSQL_ATTR_PARAMS_PROCESSED_PTR:
    case RVSQL_ATTR_PARAMSET_SIZE:
    case RVSQL_ATTR_APP_PARAM_DESC:
    case RVSQL_ATTR_PARAM_DESC_WORD:
    case RVSQL_ATTR_PARAM_ROW_COUNTS:
        return true;
    default:
        return false;
    }
}

// Update, delete and add run rows as a bulk operation does; positioning only moves the cursor.
bool runs_rows(int64_t op)
{
    return op > RVSQL_REFRESH;
}

// Row k is call k: which of its arguments the call is refused with while a sequence waits.
struct Refusal {
    rvi_dae_call call;
    bool (*refused)(int64_t arg);
};
constexpr Refusal kRefusals[] = {
    // A row already sent must meet the same bindings in the rows that follow it.
    {RVI_DAE_BIND_PARAM, every},
    {RVI_DAE_UNBIND_PARAMS, every},
    {RVI_DAE_SET_STMT_ATTR, param_desc_attr},
    // A bulk operation's row statuses would be overwritten.
    {RVI_DAE_FETCH, every},
    // One operation at a time: a second would take over the state of the one waiting.
    {RVI_DAE_BULK_OPERATION, every},
    {RVI_DAE_SET_POS, runs_rows},
    // The sequence holds the statement's request and, below level 10, the LOB pieces it sent:
    // nothing is collected or sent beside it, even with no rows collected, and it can still be
    // ended.
    {RVI_DAE_EXEC_ADD_BATCH, every},
    {RVI_DAE_EXEC_BATCH, every},
    // The parameter descriptors stay as the rows already built read them; an explicit APD
    // freed would leave its statements with their own.
    {RVI_DAE_SET_DESC_FIELD, every},
    {RVI_DAE_SET_DESC_REC, every},
    {RVI_DAE_COPY_DESC, every},
    {RVI_DAE_FREE_DESC, every},
};
constexpr bool in_call_order()
{
    for (size_t k = 0; k < sizeof kRefusals / sizeof kRefusals[0]; ++k)
        if (kRefusals[k].call != static_cast<rvi_dae_call>(k))
            return false;
    return true;
}
static_assert(in_call_order() && sizeof kRefusals / sizeof kRefusals[0] == RVI_DAE_FREE_DESC + 1);

// The statements a descriptor's call reaches while they wait: desc as the IPD or the current
// APD of its statement, an explicit descriptor as the APD of any statement using it.
bool desc_pending(rvi_desc* desc)
{
    if (desc->kind == RVI_DESC_IPD || desc->kind == RVI_DESC_APD) {
        const auto* stmt = static_cast<const rvi_stmt*>(desc->owner);
        return stmt != nullptr && rvi_stmt_dae_pending(stmt) && (desc == &stmt->ipd || desc == stmt->cur_apd);
    }
    if (desc->kind != RVI_DESC_EXPLICIT || desc->mutex_live == 0)
        return false;
    bool pending = false;
    os_mutex2_enter(&desc->mutex);
    for (auto* s = static_cast<const rvi_stmt*>(desc->apd_stmts.head); s != nullptr && !pending;
         s = static_cast<const rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, apd_lnk))))
        pending = rvi_stmt_dae_pending(s) != 0;
    os_mutex2_exit(&desc->mutex);
    return pending;
}

} // namespace

extern "C" {

int32_t rvi_dae_refuse(rvi_stmt* stmt, rvi_dae_call call, int64_t arg)
{
    return kRefusals[call].refused(arg) ? rvi_stmt_fail(stmt, RVI_ERR_FUNCTION_SEQUENCE) : 0;
}

int32_t rvi_desc_call_refused(rvi_desc* desc, rvi_dae_call call)
{
    return kRefusals[call].refused(0) && desc_pending(desc) ? rvi_desc_fail(desc, RVI_ERR_FUNCTION_SEQUENCE) : 0;
}

void rvi_dae_drop_pieces(rvi_stmt* stmt)
{
    const rvi_dyn_info* dyn = stmt->dyn;
    if (stmt->svr_lob_made == 0 || dyn == nullptr || dyn->msg == nullptr)
        return;
    // The caller's own outcome does not include this exchange's.
    const int32_t kept = stmt->diag.count;
    (void)rvi_clear_svr_blob(stmt, dyn->msg->target, dyn->msg->stamp);
    while (stmt->diag.count > kept)
        rvi_diag_drop_last_rec(&stmt->diag);
    stmt->svr_lob_made = 0;
}

void rvi_dae_keep_recs(rvi_stmt* stmt)
{
    rvi_dyn_info* dyn = stmt->dyn;
    if (dyn == nullptr || stmt->diag.count == 0)
        return;
    if (dyn->kept == nullptr) {
        dyn->kept = static_cast<rvi_diag*>(ri_malloc(&rvi_mem_mgmt, sizeof(rvi_diag), __FILE__, __LINE__));
        if (dyn->kept == nullptr)
            return; // the records stay the answer of this call only
        rvi_init_diag(dyn->kept, RVSQL_HANDLE_STMT, stmt);
    }
    rvi_copy_diag_info(&stmt->diag, dyn->kept);
}

int32_t rvi_param_data_inner(rhstmt handle, rpointer* out)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (stmt->bulk.active != 0)
        return rvi_bulk_param_data(stmt, out); // a bulk row waits for data on its work statement
    if (stmt->out_stream_ready != 0)
        return next_out_value(stmt, out);
    rvi_dyn_info* dyn = stmt->dyn;
    if (dyn == nullptr)
        return seq_error(stmt);
    if (dyn->active == 0 || dyn->failed != 0) {
        // Nothing in progress: a message left behind goes back to the connection.
        if (dyn->msg != nullptr)
            rvi_release_con_msgbuf(stmt->con, dyn->msg);
        dyn->msg = nullptr;
        return seq_error(stmt);
    }
    if (dyn->await_param_data == 0)
        return seq_error(stmt); // the wanted value was not put yet; the cycle stays as it is
    if (dyn->streamed != 0) {
        dyn->data_len = 0;
        stmt->retry_ok = 0;
    }
    if (dyn->data_put == 0)
        return want_param(stmt, dyn, out);

    int32_t rc = 0;
    {
        rvi::zone_guard g(stmt->con);
        rc = write_cell(stmt, dyn, &g.ctx);
    }
    if (rc < 0) {
        if (rc != RVI_LOB_AHEAD_FAILED)
            rvi_param_row_done(stmt, dyn->row, RVSQL_PARAM_ERROR); // its value could not be taken
        return end_cycle(stmt, dyn, RVSQL_ERROR);
    }
    ++(rvi_stmt_get_fe_flag(stmt, dyn->param_no) != 0 ? dyn->next_fe : dyn->next_plain);
    dyn->streamed = 0;
    // The request was begun by an earlier call: a positioned one names the cursor's row as it
    // stands now, held until the answer is read (stmt/cur_of.h).
    rvi::stmt::CurOfHold hold(stmt);
    if (hold.code() != 0) {
        rvi_stmt_add_rec(stmt, hold.code(), RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
        return end_cycle(stmt, dyn, RVSQL_ERROR);
    }
    if (stmt->cur_of_stmt != nullptr)
        rvi_cur_of_stamp(stmt, dyn->msg);
    rc = rvi_req_exec(stmt, dyn->msg, dyn->row_offset);
    if (rc == RVSQL_NEED_DATA)
        return want_param(stmt, dyn, out);
    if (rc < 0)
        return end_cycle(stmt, dyn, RVSQL_ERROR);
    return end_cycle(stmt, dyn, finish_exec(stmt, dyn));
}

int32_t rvi_put_data_inner(rhstmt handle, rpointer data, slength len)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (stmt->bulk.active != 0)
        return rvi_bulk_put_data(stmt, data, len);
    rvi_dyn_info* dyn = stmt->dyn;
    if (dyn == nullptr || dyn->active == 0 || dyn->failed != 0 ||
        (dyn->await_param_data != 0 && dyn->data_put == 0))
        return seq_error(stmt);
    int32_t rc = 0;
    bool bare = true;
    if (data == nullptr && len != 0)
        rc = len == RVSQL_NULL_DATA ? put_null(dyn) : RVI_ERR_STRING_LENGTH;
    else if (len < RVSQL_NULL_DATA && len != RVSQL_NTS)
        rc = RVI_ERR_STRING_LENGTH;
    else if (dyn->null_put != 0 || (len == RVSQL_NULL_DATA && dyn->data_put != 0))
        rc = RVI_ERR_CONCAT_NULL;
    else if (len == RVSQL_NULL_DATA)
        rc = put_null(dyn);
    else
        rc = put_value(stmt, dyn, data, len, &bare);
    if (rc >= 0) {
        // Rows sent ahead of a long value may have failed: the records are this call's, and the
        // call that ends the execution answers with them too.
        rvi_dae_keep_recs(stmt);
        return rc == 0 && stmt->diag.count == 0 ? RVSQL_SUCCESS : RVSQL_SUCCESS_WITH_INFO;
    }
    if (rc != -1 && rc != RVI_LOB_AHEAD_FAILED) {
        if (bare)
            rvi_stmt_add_rec(stmt, rc, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
        else
            rvi_stmt_add_rec(stmt, rc, dyn->param_no, dyn->row + 1);
    }
    // The execution ends at this value: a value refused fails its row, while a row whose value
    // never went (the rows sent ahead of it failed) stays unsent.
    if (rc != RVI_LOB_AHEAD_FAILED)
        rvi_param_row_done(stmt, dyn->row, RVSQL_PARAM_ERROR);
    restore_recs(stmt, dyn);
    abandon(stmt, dyn);
    return RVSQL_ERROR;
}

} // extern "C"

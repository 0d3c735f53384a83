// Batch execution: rows collected by rvi_exec_add_batch in the statement's add-batch record and
// sent by rvi_exec_batch, or earlier when the record passes its threshold.

#include "stmt/add_batch.h"

#include "conv/ctype2dtype.h"
#include "mem/ri_alloc.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_zone.h"
#include "stmt/bind_param.h"
#include "stmt/dae.h"
#include "stmt/exec.h"
#include "stmt/fenc.h"
#include "stmt/param_dtype.h"
#include "stmt/rvi_bind.h"
#include "stmt/rvi_req_stmt.h"
#include "text/charset.h"
#include "util/mbtext.h"

#include <string.h>

namespace {

constexpr int32_t kCap = static_cast<int32_t>(RVI_ADD_BATCH_DATA_CAP);

int32_t fail(rvi_stmt* stmt, int32_t code, int32_t col = RVI_DIAG_NO_COL, int64_t row = RVI_DIAG_NO_ROW)
{
    rvi_stmt_add_rec(stmt, code, col, row);
    return RVSQL_ERROR;
}

void put_len(uint8_t* p, int16_t n)
{
    p[0] = static_cast<uint8_t>(static_cast<uint16_t>(n));
    p[1] = static_cast<uint8_t>(static_cast<uint16_t>(n) >> 8);
}

// Sends the collected rows and empties the record whatever the outcome, keeping in it the
// server and stamp the send returned.
int32_t send_and_clear(rvi_stmt* stmt, rvi_add_batch_info* ab)
{
    int32_t svr = ab->svr;
    int64_t stamp = ab->stamp;
    const int32_t rc = rvi_flush_batch_data(stmt, &svr, &stamp);
    rvi_clear_add_batch_info(ab);
    ab->svr = svr;
    ab->stamp = stamp;
    return rc;
}

// Makes room for a cell's length field.  A row that ran into the end of the area sends the
// rows collected before it and moves to the front; alone it cannot be carried.  0, 1 when the
// rows were sent, or -1 with a record.
int32_t room_for_len(rvi_stmt* stmt, rvi_add_batch_info* ab, uint16_t param_no)
{
    if (kCap - ab->used >= 2)
        return 0;
    if (ab->row_start == 0)
        return fail(stmt, RVI_ERR_ROW_TOO_LONG, param_no, 1);
    const int32_t partial = ab->used - ab->row_start;
    const int32_t start = ab->row_start;
    ab->used = ab->row_start; // the partial row is not part of what goes out
    const int32_t rc = send_and_clear(stmt, ab);
    if (rc < 0)
        return -1;
    memmove(ab->data, ab->data + start, static_cast<size_t>(partial));
    ab->used = partial;
    return 1;
}

// The converter road of parameter i toward dt: the one kept with the record while the C type and
// the wire type stay those it was made for (rvi_ctype2dtype's answers either way).
const rvi_c2d_road* road_of(rvi_add_batch_info* ab, int32_t i, int16_t ctype, const dtype_info& dt,
                            rvi_c2d_road* own)
{
    if (i > RVI_ADD_BATCH_ROADS) {
        rvi_c2d_road_of(ctype, &dt, own);
        return own;
    }
    rvi_batch_road& r = ab->roads[i - 1];
    if (r.set == 0 || r.ctype != ctype || r.dt.type != dt.type || r.dt.len != dt.len || r.dt.scale != dt.scale ||
        r.dt.cls != dt.cls) {
        r.ctype = ctype;
        r.dt = dt;
        rvi_c2d_road_of(ctype, &dt, &r.road);
        r.set = 1;
    }
    return &r.road;
}

// What the check of a call learnt of each parameter, which its cell uses again: the records and
// the wire type with the code of its derivation (the first kParamsSeen parameters; up to upto,
// those the check reached).  A send runs the exchange, after which the records are read again
// as before: forget() drops what was learnt.
constexpr int32_t kParamsSeen = 32;
struct params_seen {
    struct one {
        bool set;
        ad_rec* ad;
        ipd_rec* ip;
        int32_t dt_rc;
        dtype_info dt;
        uint8_t fe;
    };
    int32_t upto = 0;
    one p[kParamsSeen];
    const one* at(int32_t i) const { return i <= upto && p[i - 1].set ? &p[i - 1] : nullptr; }
    void forget() { upto = 0; }
};

// Step 4: every described parameter is an input bound in its buffer and not a LOB.  0, or -1
// with the records.  What it learns of each parameter goes into seen.
int32_t check_params(rvi_stmt* stmt, rvi_desc* apd, params_seen* seen)
{
    rvi_desc* ipd = &stmt->ipd;
    seen->upto = 0;
    rvi_desc_walk ipds, apds;
    rvi_desc_walk_start(ipd, &ipds);
    rvi_desc_walk_start(apd, &apds);
    params_seen::one past{}; // a parameter beyond kParamsSeen: learnt, checked, not kept
    for (int32_t i = 1; i <= ipd->count; ++i) {
        auto* ip = static_cast<ipd_rec*>(rvi_desc_walk_next(&ipds));
        auto* ad_at = static_cast<ad_rec*>(rvi_desc_walk_next(&apds)); // record i, as rvi_desc_find_rec finds it
        params_seen::one* one = &past;
        if (i <= kParamsSeen) {
            one = &seen->p[i - 1];
            one->set = false;
            seen->upto = i;
        }
        if (ip == nullptr)
            continue;
        rvi_bind_params_fix(ip);
        if (ip->described == 0 || ip->id.direction != 0) {
            rvi_stmt_add_rec(stmt, RVI_ERR_PARAMETER_BIND_TYPE, i, RVI_DIAG_NO_ROW);
            return fail(stmt, RVI_ERR_FUNCTION_SEQUENCE);
        }
        ad_rec* ad = i <= apd->count ? ad_at : nullptr;
        if (ad == nullptr || ad->bound == 0)
            return fail(stmt, RVI_ERR_PARAMETER_COUNT, i);
        if (ip->bind_dir != RVI_PARAM_INPUT)
            return fail(stmt, RVI_ERR_PARAMETER_BIND_TYPE, i);
        one->ad = ad;
        one->ip = ip;
        one->dt_rc = rvi_param_cell_type(stmt, ad, ip, &one->dt, &one->fe);
        one->set = true;
        const int32_t type = one->dt_rc < 0 ? ip->id.dtype.type : one->dt.type;
        if (rvi_dtype_is_lob(ip->id.dtype.type) || (type != ip->id.dtype.type && rvi_dtype_is_lob(type)))
            return fail(stmt, RVI_ERR_DATABASE_TYPE, i);
    }
    return 0;
}

// One cell of parameter i at ab->used.  70000 or a warning, or a negative code for the
// caller to record; -1: recorded already.  *sent tells that the rows collected before were
// sent to make room.
int32_t add_cell(rvi_stmt* stmt, rvi_add_batch_info* ab, rvi_desc* apd, int32_t i, rvi_zone_info* ctx,
                 const params_seen::one* seen, bool* sent)
{
    params_seen::one own;
    if (seen == nullptr) {
        own.ad = static_cast<ad_rec*>(rvi_desc_find_rec(apd, i));
        own.ip = static_cast<ipd_rec*>(rvi_desc_find_rec(&stmt->ipd, i));
        if (own.ad == nullptr || own.ip == nullptr)
            return RVI_ERR_PARAMETER_COUNT;
        own.dt_rc = rvi_param_cell_type(stmt, own.ad, own.ip, &own.dt, &own.fe);
        seen = &own;
    }
    if (seen->dt_rc != 0)
        return seen->dt_rc;
    const ad_rec* ad = seen->ad;
    const ipd_rec* ip = seen->ip;
    const dtype_info& dt = seen->dt;
    const int32_t code_page = ad->code_page != 0 ? ad->code_page : stmt->con->cnvt.client_code;
    void* data = nullptr;
    int64_t len = 0;
    // Row 0, where no element length counts: the record's own cells, inline.
    const rvi_ad_cells cells = rvi_ad_rec_cells(ad, code_page);
    rvi_ad_cells_nth_row(&cells, static_cast<int64_t>(apd->bind_type), static_cast<int64_t>(apd->ind_bind_type), 0,
                         rvi_desc_bind_off(apd), &data, &len);
    if (rvi_len_at_exec(len))
        return RVI_ERR_DATA_LENGTH;
    int32_t ctype = ad->type.concise;
    if (ctype == RVSQL_C_DEFAULT)
        ctype = rvi_dtype_ctype_mapping(dt.type, dt.scale);
    const bool fixed = rvi_ctype_fix_width(ctype) != 0; // the fixed-length C types
    if (data == nullptr && ((fixed && len != RVSQL_NULL_DATA) || (!fixed && len > 0)))
        return RVI_ERR_DATA_BUFFER;
    if (ctype == RVI_CTYPE_LOB_LOCATOR)
        return RVI_ERR_C_TYPE;
    const bool utf16 = ctype == RVSQL_C_CHAR && code_page == PG_UTF16;
    if (utf16 && len > 0 && (len & 1) != 0)
        --len;
    if (len == RVSQL_NTS && !fixed)
        len = data == nullptr ? 0 : static_cast<int64_t>(zv_mb_len(static_cast<const char*>(data), utf16 ? 1 : 0));
    const int32_t room = room_for_len(stmt, ab, static_cast<uint16_t>(i));
    if (room < 0)
        return -1;
    *sent = room == 1;
    uint8_t* cell = ab->data + ab->used;
    if (len == RVSQL_NULL_DATA) {
        put_len(cell, RVI_CELL_NULL);
        ab->used += 2;
        return RVI_WARN_SUCCESS;
    }
    // One byte beyond the largest cell tells a value too long for one.
    uint64_t cap = static_cast<uint64_t>(kCap - ab->used - 2);
    const bool area_bound = cap <= RVI_CELL_MAX;
    if (!area_bound)
        cap = RVI_CELL_MAX + 1u;
    const int32_t saved = ctx->client_code;
    ctx->client_code = code_page;
    ctx->cur_gen = stmt->id_gen; // the session the batch's sends name the statement of
    ctx->run_svr = static_cast<int8_t>(ab->svr == MSGBUF_TARGET_STANDBY ? MSGBUF_TARGET_STANDBY : MSGBUF_TARGET_PRIMARY);
    uint64_t out_len = 0, chars = 0, bytes = 0;
    rvi_c2d_road own_road;
    const rvi_c2d_road* road = road_of(ab, i, static_cast<int16_t>(ctype), dt, &own_road);
    int32_t rc = rvi_c2d_road_run(road, data, len, cell + 2, cap, &dt, ctx, &out_len, &chars, &bytes);
    ctx->client_code = saved;
    // A value naming a stored object of that session (a BFILE's id) pins the batch's sends to it.
    ctx->named_svr = RVI_ZONE_NO_SVR;
    if (ctx->named_gen != 0) {
        ctx->named_gen = 0;
        if (rc >= 0 && ab->stamp == 0)
            ab->stamp = ctx->cur_gen;
        else if (rc >= 0 && ab->stamp != ctx->cur_gen)
            rc = RVI_ERR_SWITCHED;
    }
    if (!area_bound && (rc == RVI_ERR_STRING_TRUNCATED || rc == RVI_ERR_BUFFER_NOT_ENOUGH))
        rc = RVI_ERR_ROW_TOO_LONG;
    if (rc >= 0 && out_len > RVI_CELL_MAX)
        rc = RVI_ERR_ROW_TOO_LONG;
    if (rc < 0)
        return rc;
    if (rc == RVI_WARN_EMPTY_STRING_CAST) {
        put_len(cell, RVI_CELL_NULL);
        ab->used += 2;
        return RVI_WARN_SUCCESS;
    }
    if (seen->fe != 0) {
        // The column's cipher text, as an execution's row carries it.
        uint32_t enc_len = 0;
        const int32_t e = rvi_fenc_encrypt_in_place(stmt, static_cast<const rvi_fe_col_info*>(ip->fe_ref), cell + 2,
                                                    static_cast<uint32_t>(out_len),
                                                    static_cast<uint64_t>(kCap - ab->used - 2), &enc_len);
        if (e != RVI_WARN_SUCCESS)
            return e;
        out_len = enc_len;
    }
    put_len(cell, static_cast<int16_t>(out_len));
    ab->used += 2 + static_cast<int32_t>(out_len);
    return rc;
}

// The conversion context of the batch's rows, kept with the record: taken from the connection
// at the first row and renewed at each later one, instead of taking and releasing every format
// per row.
rvi_zone_info* batch_ctx(rvi_stmt* stmt, rvi_add_batch_info* ab)
{
    rvi_con* con = stmt->con;
    rvi_zone_info* ctx = &ab->ctx;
    if (ab->ctx_live == 0) {
        rvi_init_zone_info(ctx, con);
        ab->ctx_live = 1;
        return ctx;
    }
    rvi_renew_zone_info(ctx, con);
    return ctx;
}

} // namespace

extern "C" {

int32_t rvi_flush_batch_data(rvi_stmt* stmt, int32_t* svr, int64_t* stamp)
{
    rvi_add_batch_info* ab = stmt->add_batch;
    if (ab == nullptr || ab->rows == 0)
        return RVSQL_SUCCESS;
    rvi_con* con = stmt->con;
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    int32_t rc = rvi_req_add_batch_exec(stmt, buf);
    if (rc < 0) {
        rvi_release_con_msgbuf(con, buf);
        return fail(stmt, rc);
    }
    buf->target = *svr;
    buf->stamp = *svr >= 0 ? *stamp : 0;
    // The answer's counts are this send's, and its per-row errors name rows of this list.
    rvi_batch_info* bi = &stmt->batch_info;
    rvi_reset_batch_info_inl(bi);
    bi->rows = static_cast<uint64_t*>(
        ri_malloc(&rvi_mem_mgmt, static_cast<uint64_t>(ab->rows) * sizeof(uint64_t), __FILE__, __LINE__));
    if (bi->rows == nullptr) {
        rvi_release_con_msgbuf(con, buf);
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    }
    for (int32_t i = 0; i < ab->rows; ++i)
        bi->rows[i] = static_cast<uint64_t>(i);
    bi->count = ab->rows;
    // Each send is an execution of its own: the counter tells this one's rows.
    bi->batch_rows = 1;
    if (stmt->ipd.rows_processed != nullptr)
        *stmt->ipd.rows_processed = 0;
    rc = rvi_exec_send(stmt, buf);
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) {
        *svr = buf->target;
        *stamp = buf->stamp;
    }
    rvi_release_con_msgbuf(con, buf);
    rvi_reset_batch_info_inl(bi);
    return rc;
}

int32_t rvi_exec_add_batch_inner(rhstmt handle)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (const int32_t refused = rvi_stmt_call_refused(stmt, RVI_DAE_EXEC_ADD_BATCH, 0))
        return refused;
    if (stmt->cursor_open != 0)
        return fail(stmt, RVI_ERR_CURSOR_STATUS);
    int32_t svr = MSGBUF_TARGET_NONE;
    if (rvi_prepare_cached_on_svr(stmt) < 0 || stmt_prepare_if_necessary(stmt, &svr) < 0)
        return RVSQL_ERROR;
    rvi_desc* apd = stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd;
    const uint16_t n = rvi_get_param_count(&stmt->ipd);
    if (n == 0 || apd->count < n || stmt->ipd.count < stmt->svr_params)
        return fail(stmt, RVI_ERR_PARAMETER_COUNT);
    params_seen seen;
    if (check_params(stmt, apd, &seen) < 0)
        return RVSQL_ERROR;
    int32_t result = RVSQL_SUCCESS;
    if (apd->array_size > 1) {
        rvi_stmt_add_rec(stmt, RVI_WARN_OPTION_VALUE_CHANGED, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
        result = RVSQL_SUCCESS_WITH_INFO;
    }
    rvi_add_batch_info* ab = stmt->add_batch;
    if (ab == nullptr) {
        ab = static_cast<rvi_add_batch_info*>(ri_malloc(&rvi_mem_mgmt, sizeof *ab, __FILE__, __LINE__));
        if (ab == nullptr)
            return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
        rvi_init_add_batch_info(ab);
        stmt->add_batch = ab;
    }
    if (ab->svr != svr) {
        ab->svr = svr;
        ab->stamp = 0;
    }
    if (ab->used > RVI_ADD_BATCH_FLUSH_AT) {
        if (send_and_clear(stmt, ab) < 0)
            return RVSQL_ERROR;
        seen.forget();
    }
    ab->used = ab->row_start; // a partial row of an earlier failed call is dropped
    rvi_zone_info* ctx = batch_ctx(stmt, ab);
    for (int32_t i = 1; i <= apd->count; ++i) {
        bool sent = false;
        const int32_t rc = add_cell(stmt, ab, apd, i, ctx, seen.at(i), &sent);
        if (sent)
            seen.forget();
        if (rc == -1)
            return RVSQL_ERROR;
        if (rc < 0)
            return fail(stmt, rc, i, 1);
        if (rc != RVI_WARN_SUCCESS) {
            rvi_stmt_add_rec(stmt, rc, i, 1);
            result = RVSQL_SUCCESS_WITH_INFO;
        }
    }
    ab->row_start = ab->used;
    ++ab->rows;
    return result;
}

int32_t rvi_exec_batch_inner(rhstmt handle)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (const int32_t refused = rvi_stmt_call_refused(stmt, RVI_DAE_EXEC_BATCH, 0))
        return refused;
    rvi_add_batch_info* ab = stmt->add_batch;
    if (ab == nullptr)
        return RVSQL_SUCCESS;
    const int32_t rc = send_and_clear(stmt, ab);
    // The batch ends here: the next one is pinned to no session, and goes whole to the session
    // in force when its first part is sent (one a redirect put in force meanwhile included).
    // Only the parts of one batch go under the session its first part went to.
    ab->stamp = 0;
    if (rc == RVSQL_SUCCESS && stmt->diag.count > 0)
        return RVSQL_SUCCESS_WITH_INFO;
    return rc;
}

} // extern "C"

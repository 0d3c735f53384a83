// Batch execution: rows collected by rvi_exec_add_batch in the statement's add-batch record and
// sent by rvi_exec_batch, or earlier when the record passes its threshold.

#include "stmt/add_batch.h"

#include "conv/ctype2dtype.h"
#include "mem/ri_alloc.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_zone.h"
#include "stmt/bind_param.h"
#include "stmt/exec.h"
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
// rows collected before it and moves to the front; alone it cannot be carried.  0, or -1
// with a record.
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
    return 0;
}

// Step 4: every described parameter is an input bound in its buffer and not a LOB.  0, or -1
// with the records.
int32_t check_params(rvi_stmt* stmt, rvi_desc* apd)
{
    rvi_desc* ipd = &stmt->ipd;
    for (int32_t i = 1; i <= ipd->count; ++i) {
        auto* ip = static_cast<ipd_rec*>(rvi_desc_find_rec(ipd, i));
        if (ip == nullptr)
            continue;
        rvi_bind_params_fix(ip);
        if (ip->described == 0 || ip->id.direction != 0) {
            rvi_stmt_add_rec(stmt, RVI_ERR_PARAMETER_BIND_TYPE, i, RVI_DIAG_NO_ROW);
            return fail(stmt, RVI_ERR_FUNCTION_SEQUENCE);
        }
        auto* ad = i <= apd->count ? static_cast<ad_rec*>(rvi_desc_find_rec(apd, i)) : nullptr;
        if (ad == nullptr || ad->bound == 0)
            return fail(stmt, RVI_ERR_PARAMETER_COUNT, i);
        if (ip->bind_dir != RVI_PARAM_INPUT)
            return fail(stmt, RVI_ERR_PARAMETER_BIND_TYPE, i);
        dtype_info dt = ip->id.dtype;
        if (ip->type_src != RVI_IPD_TYPE_OWN && rvi_set_dtype_info(&dt, ad, ip) < 0)
            dt = ip->id.dtype;
        if (rvi_dtype_is_lob(ip->id.dtype.type) || rvi_dtype_is_lob(dt.type))
            return fail(stmt, RVI_ERR_DATABASE_TYPE, i);
    }
    return 0;
}

// One cell of parameter i at ab->used.  70000 or a warning, or a negative code for the
// caller to record; -1: recorded already.
int32_t add_cell(rvi_stmt* stmt, rvi_add_batch_info* ab, rvi_desc* apd, int32_t i, rvi_zone_info* ctx)
{
    auto* ad = static_cast<ad_rec*>(rvi_desc_find_rec(apd, i));
    auto* ip = static_cast<ipd_rec*>(rvi_desc_find_rec(&stmt->ipd, i));
    if (ad == nullptr || ip == nullptr)
        return RVI_ERR_PARAMETER_COUNT;
    dtype_info dt{};
    if (ip->type_src == RVI_IPD_TYPE_OWN) {
        dt = ip->id.dtype;
    } else {
        int32_t rc = rvi_set_dtype_info(&dt, ad, ip);
        if (rc < 0)
            return rc;
    }
    const int32_t code_page = ad->code_page != 0 ? ad->code_page : stmt->con->cnvt.client_code;
    const int64_t bind_off = apd->bind_offset != nullptr ? *apd->bind_offset : 0;
    void* data = nullptr;
    int64_t len = 0;
    rvi_param_row_value(apd, ad, code_page, 0, bind_off, &data, &len);
    if (rvi_is_need_data_len(len))
        return RVI_ERR_DATA_LENGTH;
    int32_t ctype = ad->type.concise;
    if (ctype == RVSQL_C_DEFAULT)
        ctype = rvi_dtype_ctype_mapping(dt.type, dt.scale);
    const bool fixed = rvi_ctype_is_fix_len(ctype) != 0;
    if (data == nullptr && ((fixed && len != RVSQL_NULL_DATA) || (!fixed && len > 0)))
        return RVI_ERR_DATA_BUFFER;
    if (ctype == RVI_CTYPE_LOB_LOCATOR)
        return RVI_ERR_C_TYPE;
    const bool utf16 = ctype == RVSQL_C_CHAR && code_page == PG_UTF16;
    if (utf16 && len > 0 && (len & 1) != 0)
        --len;
    if (len == RVSQL_NTS && !fixed)
        len = data == nullptr ? 0 : static_cast<int64_t>(zv_mb_len(static_cast<const char*>(data), utf16 ? 1 : 0));
    if (room_for_len(stmt, ab, static_cast<uint16_t>(i)) < 0)
        return -1;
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
    uint64_t out_len = 0, chars = 0, bytes = 0;
    int32_t rc = rvi_ctype2dtype(data, len, static_cast<int16_t>(ctype), cell + 2, cap, &dt, ctx, &out_len, &chars,
                                 &bytes);
    ctx->client_code = saved;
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
    put_len(cell, static_cast<int16_t>(out_len));
    ab->used += 2 + static_cast<int32_t>(out_len);
    return rc;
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
    rvi_reset_batch_info(bi);
    bi->rows = static_cast<uint64_t*>(
        ri_malloc(&rvi_mem_mgmt, static_cast<uint64_t>(ab->rows) * sizeof(uint64_t), __FILE__, __LINE__));
    if (bi->rows == nullptr) {
        rvi_release_con_msgbuf(con, buf);
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    }
    for (int32_t i = 0; i < ab->rows; ++i)
        bi->rows[i] = static_cast<uint64_t>(i);
    bi->count = ab->rows;
    rc = rvi_exec_send(stmt, buf);
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) {
        *svr = buf->target;
        *stamp = buf->stamp;
    }
    rvi_release_con_msgbuf(con, buf);
    rvi_reset_batch_info(bi);
    return rc;
}

int32_t rvi_exec_add_batch_inner(rhstmt handle)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear(&stmt->diag);
    if (stmt->cursor_open != 0)
        return fail(stmt, RVI_ERR_CURSOR_STATUS);
    int32_t svr = MSGBUF_TARGET_NONE;
    if (stmt_prepare_if_necessary(stmt, &svr) < 0)
        return RVSQL_ERROR;
    rvi_desc* apd = stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd;
    const uint16_t n = rvi_get_param_count(&stmt->ipd);
    if (n == 0 || apd->count < n)
        return fail(stmt, RVI_ERR_PARAMETER_COUNT);
    if (check_params(stmt, apd) < 0)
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
    if (ab->used > RVI_ADD_BATCH_FLUSH_AT && send_and_clear(stmt, ab) < 0)
        return RVSQL_ERROR;
    ab->used = ab->row_start; // a partial row of an earlier failed call is dropped
    rvi::zone_guard g(stmt->con);
    for (int32_t i = 1; i <= apd->count; ++i) {
        const int32_t rc = add_cell(stmt, ab, apd, i, &g.ctx);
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
    rvi_diag_clear(&stmt->diag);
    rvi_add_batch_info* ab = stmt->add_batch;
    if (ab == nullptr)
        return RVSQL_SUCCESS;
    const int32_t rc = send_and_clear(stmt, ab);
    if (rc == RVSQL_SUCCESS && stmt->diag.count > 0)
        return RVSQL_SUCCESS_WITH_INFO;
    return rc;
}

} // extern "C"

// Filling bound columns from a result in batch form.

#include "stmt/fill_bdta.h"

#include "calc/rowid.h"
#include "conv/rvi_types.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_zone.h"
#include "stmt/bdta_rs.h"
#include "stmt/lob_data.h"
#include "stmt/rvi_req_stmt.h"

#include <stdint.h>
#include <string.h>

namespace {

constexpr int64_t kNullData = -1;
constexpr int16_t kCtypeBinary = 12;
constexpr int16_t kCtypeDefault = 30;
constexpr int64_t kDlobLen32Off = 9;  // a LOB descriptor's 32-bit length

// One bound column of the fill.
struct bound_col {
    int32_t col; // 1-based
    const ird_rec* ir;
    const ad_rec* ad;
    bool lob;
};

// The cells of one row (or the first row of a column-wise range) of a bound column.
struct cells {
    void* data;
    int64_t* ind;
    int64_t* oct;
    int64_t* len2;
};

cells cells_of(const rvi_desc* ard, const ad_rec* ad, int64_t off, uint64_t a)
{
    const uint64_t ls = rvi_ard_len_stride(ard);
    return cells{rvi_ard_elem<void>(ad->data, off, a,
                                    ard->bind_type != 0 ? ard->bind_type : static_cast<uint64_t>(ad->buf_len)),
                 rvi_ard_elem<int64_t>(ad->ind, off, a, ls), rvi_ard_elem<int64_t>(ad->oct_len, off, a, ls),
                 rvi_ard_elem<int64_t>(ad->len2, off, a, ls)};
}

rvi_fill_info fill_info_of(const cells& c, int64_t buf_len)
{
    rvi_fill_info fi;
    rvi_set_fill_info(&fi, c.data, buf_len, c.ind, c.oct, c.len2);
    return fi;
}

int32_t final_result(const rvi_desc* ard, int64_t done, uint64_t n_err, uint64_t n_warn)
{
    if (done == 0)
        return RVSQL_NO_DATA;
    if (n_err != 0 && ard->array_size == 1)
        return RVSQL_ERROR;
    return n_err != 0 || n_warn != 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_SUCCESS;
}

// The row-set index range's status entries: from array_base + base, the elements the rows fill.
void aim_status(rvi_row_err_info* ei, const rvi_desc* ird, uint64_t array_base, int64_t base, uint32_t n)
{
    if (ird->array_status == nullptr)
        return;
    ei->row_status = ird->array_status + array_base + static_cast<uint64_t>(base);
    memset(ei->row_status, 0, static_cast<size_t>(n) * sizeof(uint16_t));
}

// A NULL row's second length cell: 0, as the row road stores (-1, 0).
void null_stored(const bdta3_col* col, uint32_t first, uint32_t n, const rvi_fill_info& fi)
{
    if (fi.stored == nullptr || col->all_not_null != 0)
        return;
    for (uint32_t j = 0; j < n; ++j)
        if (rvi_bdta_cell_is_null(col, first + j) != 0)
            fi.stored[j] = 0;
}

// The bytes of cell row of a string column (for a LOB column, the value's descriptor) as
// rvi_bdta_str_value gives them: p null when memory is short, len -1 for NULL; a heap copy
// goes with the reader.
struct cell_bytes {
    cell_bytes(const bdta3_col* col, uint32_t row)
    {
        p = rvi_bdta_str_value(col, row, local, sizeof local, &heap, &len);
    }
    ~cell_bytes()
    {
        if (heap != nullptr)
            ri_free(&rvi_mem_mgmt, heap);
    }
    cell_bytes(const cell_bytes&) = delete;
    cell_bytes& operator=(const cell_bytes&) = delete;
    uint8_t local[256];
    uint8_t* heap = nullptr;
    int64_t len = 0;
    const uint8_t* p = nullptr;
};

// The rows of a column whose cells the row road's filler reads one value at a time
// (rvi_fill_lob_elem, which writes its own records with the column col and the row number
// base + j + 1): a LOB column's descriptors (rvi_fill_ard_for_dlob), and the cipher text of an
// encrypted column, decrypted there before it is converted as the column's type.
void value_rows(rvi_stmt* stmt, const ird_rec* ir, const ad_rec* ad, int32_t col_no, int16_t ctype,
              uint8_t lob_fmt, const bdta3_col* col, uint32_t first, uint32_t n, const rvi_fill_info& fi,
              rvi_row_err_info* ei, rvi_zone_info* ctx, int32_t client_code)
{
    auto* data = static_cast<uint8_t*>(fi.buf);
    for (uint32_t j = 0; j < n; ++j) {
        if (ei->flags[j] != 0)
            continue;
        const cell_bytes cell(col, first + j);
        const uint8_t* v = cell.p;
        const int64_t vlen = cell.len;
        const int64_t row_no = ei->base + j + 1;
        int32_t got = -1;
        if (v == nullptr) {
            rvi_stmt_add_rec(stmt, RVI_ERR_OUT_OF_MEMORY, col_no, row_no);
        } else if (vlen > INT32_MAX) {
            rvi_stmt_add_rec(stmt, RVI_ERR_COMM_MESSAGE, col_no, row_no);
        } else {
            const auto len = vlen < 0 ? RVI_VALUE_NULL_LEN : static_cast<int32_t>(vlen);
            got = rvi_fill_lob_elem(stmt, ir, ad, col_no, ctype, lob_fmt, client_code,
                                    data != nullptr
                                        ? data + static_cast<uint64_t>(j) * static_cast<uint64_t>(fi.elem_len)
                                        : nullptr,
                                    fi.elem_len, fi.ind != nullptr ? fi.ind + j : nullptr,
                                    fi.len != nullptr ? fi.len + j : nullptr,
                                    fi.stored != nullptr ? fi.stored + j : nullptr, v, len, row_no, ctx);
        }
        if (got < 0) {
            rvi_set_err_info_code_ex(ei, RVSQL_ERROR, j);
        } else if (got > 0) {
            ++ei->n_warn;
            if (ei->row_status != nullptr)
                ei->row_status[j] = RVSQL_ROW_SUCCESS_WITH_INFO;
        }
    }
}

// The length a LOB descriptor announces: kind 4 the signed 64-bit length that ends it (at byte
// 39, or 35 below protocol level 9, where the ROWID before it is 8 bytes: the cell holds the
// descriptor, and its size tells which), any other kind the unsigned 32-bit one at byte 9.  -1
// when it announces none (a negative 64-bit length, or 0xFFFFFFFF), -2 for a descriptor too
// short to hold its length.
int64_t dlob_len(const uint8_t* d, int64_t n)
{
    if (n >= 1 && d[0] == RVI_LOB_KIND_OUTROW_LEN64) {
        if (n < RVI_LOB_DESC_LONG_OLD)
            return -2;
        const int64_t end = n >= RVI_LOB_DESC_LONG ? RVI_LOB_DESC_LONG : RVI_LOB_DESC_LONG_OLD;
        int64_t len;
        memcpy(&len, d + end - sizeof len, sizeof len);
        return len < 0 ? -1 : len;
    }
    if (n < kDlobLen32Off + 4)
        return -2;
    uint32_t len;
    memcpy(&len, d + kDlobLen32Off, sizeof len);
    return len == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(len);
}

// One bound column over n rows of the batch from first into fi.  0, or a code that fails the
// whole call (its record written).
int32_t fill_column(rvi_stmt* stmt, const bound_col& b, const bdta3_col* col, uint32_t first, uint32_t n,
                    const rvi_fill_info& fi, rvi_row_err_info* ei, rvi_zone_info* ctx, int32_t client_code)
{
    const ad_rec* ad = b.ad;
    const int16_t ctype = ad->type.concise;
    if (ctype == RVI_CTYPE_LOB_LOCATOR && !b.lob && b.ir->encrypted == 0)
        return rvi_stmt_fail(stmt, RVI_ERR_C_TYPE);
    if (b.ir->encrypted != 0) {
        // An encrypted value is not the value: never converted a column at a time.
        value_rows(stmt, b.ir, ad, b.col, ctype, rvi_stmt_lob_fmt(stmt), col, first, n, fi, ei, ctx, client_code);
        return 0;
    }
    if (b.lob) {
        const uint8_t lob_fmt = rvi_stmt_lob_fmt(stmt);
        if (fi.buf == nullptr) {
            // Lengths only: a locator counts 8 bytes; a BLOB read as bytes what its descriptor
            // announces.  Any other value's descriptor does not count the C type's bytes (a
            // TEXT's counts characters, hex digits are two a byte): each is measured as the row
            // road measures it.
            if (fi.ind == nullptr && fi.len == nullptr && fi.stored == nullptr)
                return 0;
            if (ctype == RVI_CTYPE_LOB_LOCATOR)
                rvi_fill_outlen_from_col(col, RVI_LOB_LOCATOR_LEN, first, n, &fi, ei);
            else if (b.ir->id.dtype.type == DT_BLOB && (ctype == kCtypeBinary || ctype == kCtypeDefault))
                rvi_fill_outlen_from_dlob(col, first, n, &fi, ei);
            else
                value_rows(stmt, b.ir, ad, b.col, ctype, lob_fmt, col, first, n, fi, ei, ctx, client_code);
            return 0;
        }
        if (ctype == RVI_CTYPE_LOB_LOCATOR) {
            rvi_dtype2cyte_clob_from_dlob(stmt->exec_svr, b.ir, lob_fmt, col, first, n, ctype, &fi, ei);
            return 0;
        }
        value_rows(stmt, b.ir, ad, b.col, ctype, lob_fmt, col, first, n, fi, ei, ctx, client_code);
        return 0;
    }
    if (fi.buf == nullptr) {
        if (fi.ind == nullptr && fi.len == nullptr && fi.stored == nullptr)
            return 0;
        if (rvi_fill_outlen_from_col_ex(&b.ir->id.dtype, col, first, n, &fi, ei) < 0)
            return rvi_stmt_fail(stmt, RVI_ERR_TYPE_NOT_CONVERTIBLE);
        return 0;
    }
    ctx->client_code = ad->code_page != 0 ? ad->code_page : client_code;
    ctx->term = ad->term;
    const int32_t rc = rvi_dtype2ctype_ex(&b.ir->id.dtype, col, first, n, ctype, ctx, nullptr, nullptr, &fi, ei);
    if (rc < 0)
        return rvi_stmt_fail(stmt, rc);
    null_stored(col, first, n, fi);
    return 0;
}

const bdta3_col* batch_col(const bdta_rs* rs, const bound_col& b)
{
    return rvi_bdta_col_of(rs, b.col, &b.ir->id.dtype, b.ir->encrypted);
}

// The bound columns within both descriptors' counts, in an ri_malloc block (null with *n 0 when
// none; *n -1 when memory is short).
bound_col* bound_cols(const rvi_stmt* stmt, const rvi_desc* ard, int32_t* n)
{
    const rvi_desc* ird = &stmt->ird;
    const int32_t last = ird->count < ard->count ? ird->count : ard->count;
    *n = 0;
    if (last <= 0)
        return nullptr;
    auto* cols = static_cast<bound_col*>(
        ri_malloc(&rvi_mem_mgmt, static_cast<uint64_t>(last) * sizeof(bound_col), __FILE__, __LINE__));
    if (cols == nullptr) {
        *n = -1;
        return nullptr;
    }
    for (int32_t c = 1; c <= last; ++c) {
        auto* ad = static_cast<const ad_rec*>(rvi_desc_find_rec(ard, c));
        auto* ir = static_cast<const ird_rec*>(rvi_desc_find_rec(ird, c));
        if (ad == nullptr || ir == nullptr || ad->bound == 0)
            continue;
        cols[(*n)++] = bound_col{c, ir, ad, rvi_dtype_is_lob(ir->id.dtype.type) != 0};
    }
    return cols;
}

// Lengths of rows first .. first + n - 1 by len_of(batch row): -1 (NULL) or the length.
template <class F>
void outlen_rows(const bdta3_col*, uint32_t first, uint32_t n, const rvi_fill_info* fi, rvi_row_err_info* ei,
                 F len_of)
{
    for (uint32_t j = 0; j < n; ++j) {
        if (ei->flags[j] != 0)
            continue;
        const int64_t len = len_of(first + j);
        if (len < 0 && fi->ind == nullptr) {
            rvi_set_err_info_code(ei, RVI_ERR_INDICATOR_POINTER, j);
            continue;
        }
        rvi_set_ind_oct_len_ex(len < 0 ? kNullData : len, 0, fi->ind, fi->len, fi->stored, j);
    }
}

} // namespace

extern "C" {

void rvi_fill_outlen_from_col(const bdta3_col* col, int64_t len, uint32_t first, uint32_t n,
                              const rvi_fill_info* fi, rvi_row_err_info* ei)
{
    outlen_rows(col, first, n, fi, ei, [col, len](uint32_t r) {
        return rvi_bdta_cell_is_null(col, r) != 0 ? kNullData : len;
    });
}

void rvi_fill_outlen_from_colstr(const bdta3_col* col, uint32_t first, uint32_t n, const rvi_fill_info* fi,
                                 rvi_row_err_info* ei)
{
    static const dtype_info kStr = {DT_VARCHAR, 0, 0, nullptr};
    outlen_rows(col, first, n, fi, ei, [col](uint32_t r) { return rvi_get_nth_len_from_bdta(&kStr, col, r); });
}

int32_t rvi_fill_outlen_from_col_ex(const dtype_info* dt, const bdta3_col* col, uint32_t first, uint32_t n,
                                    const rvi_fill_info* fi, rvi_row_err_info* ei)
{
    const int32_t t = dt->type;
    if (rvi_bdta_type_is_str(t) != 0) {
        rvi_fill_outlen_from_colstr(col, first, n, fi, ei);
        return RVI_WARN_SUCCESS;
    }
    if (t == DT_BIT || (t >= DT_TINYINT && t <= DT_DOUBLE) || (t >= DT_DATE && t <= DT_DATETIME) ||
        (t >= DT_INTERVAL_YM && t <= DT_DATETIME_TZ) || (t >= DT_DATETIME2 && t <= DT_ROWID)) {
        rvi_fill_outlen_from_col(col, dt->len, first, n, fi, ei);
        return RVI_WARN_SUCCESS;
    }
    return RVI_ERR_TYPE_NOT_CONVERTIBLE;
}

void rvi_set_fill_info(rvi_fill_info* fi, void* buf, int64_t elem_len, int64_t* ind, int64_t* len,
                       int64_t* stored)
{
    fi->buf = buf;
    fi->elem_len = buf != nullptr ? elem_len : 0;
    fi->ind = ind;
    fi->len = len;
    fi->stored = stored;
}

void rvi_fill_outlen_from_dlob(const bdta3_col* col, uint32_t first, uint32_t n, const rvi_fill_info* fi,
                               rvi_row_err_info* ei)
{
    for (uint32_t j = 0; j < n; ++j) {
        if (ei->flags[j] != 0)
            continue;
        const cell_bytes cell(col, first + j);
        if (cell.p == nullptr) {
            rvi_set_err_info_code(ei, RVI_ERR_OUT_OF_MEMORY, j);
            continue;
        }
        const int64_t vlen = cell.len;
        const int64_t len = vlen < 0 ? kNullData : dlob_len(cell.p, vlen);
        if (vlen < 0 && fi->ind == nullptr) {
            rvi_set_err_info_code(ei, RVI_ERR_INDICATOR_POINTER, j);
        } else if (vlen >= 0 && len < 0) {
            // A length the descriptor does not know is no length: never 4,294,967,295 or
            // a negative count.
            rvi_set_err_info_code(ei, len == -1 ? RVI_ERR_ROW_TOO_LONG : RVI_ERR_COMM_MESSAGE, j);
        } else {
            rvi_set_ind_oct_len_ex(len, 0, fi->ind, fi->len, fi->stored, j);
        }
    }
}

void rvi_fill_ard_for_dlob(rvi_stmt* stmt, const ird_rec* ir, const ad_rec* ad, uint8_t lob_fmt,
                           const bdta3_col* col, uint32_t first, uint32_t n, int16_t ctype,
                           const rvi_fill_info* fi, rvi_row_err_info* ei)
{
    rvi_con* con = stmt->con;
    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, con);
    ctx.cur_svr = stmt->exec_svr;
    value_rows(stmt, ir, ad, ei->col, ctype, lob_fmt, col, first, n, *fi, ei, &ctx, con->cnvt.client_code);
    rvi_deinit_zone_info(&ctx);
}

void rvi_dtype2cyte_clob_from_dlob(int32_t svr, const ird_rec* ir, uint8_t lob_fmt, const bdta3_col* col,
                                   uint32_t first, uint32_t n, int16_t ctype, const rvi_fill_info* fi,
                                   rvi_row_err_info* ei)
{
    (void)ctype; // every element holds a locator handle
    auto* data = static_cast<uint8_t*>(fi->buf);
    for (uint32_t j = 0; j < n; ++j) {
        if (ei->flags[j] != 0)
            continue;
        const cell_bytes cell(col, first + j);
        const uint8_t* v = cell.p;
        const int64_t vlen = cell.len;
        int32_t code = 0;
        if (v == nullptr) {
            code = RVI_ERR_OUT_OF_MEMORY;
        } else if (vlen < 0 && fi->ind == nullptr) {
            code = RVI_ERR_INDICATOR_POINTER;
        } else if (data != nullptr) {
            void* lctr = nullptr;
            memcpy(&lctr, data + static_cast<uint64_t>(j) * static_cast<uint64_t>(fi->elem_len), sizeof lctr);
            const int64_t len = vlen < 0 ? RVI_VALUE_NULL_LEN : vlen;
            if (rvi_fill_loblctr_info(lctr, len, ir, v, lob_fmt, svr) != 0)
                code = RVI_ERR_DATA_BUFFER;
        } else if (vlen >= 0) {
            code = RVI_ERR_DATA_BUFFER; // no element holds a locator for the value
        }
        if (code != 0)
            rvi_set_err_info_code(ei, code, j);
        else if (vlen < 0)
            rvi_set_ind_oct_len_ex(kNullData, 0, fi->ind, fi->len, fi->stored, j);
        else
            rvi_set_ind_oct_len_ex(RVI_LOB_LOCATOR_LEN, RVI_LOB_LOCATOR_LEN, fi->ind, fi->len, fi->stored, j);
    }
}

void rvi_fill_bookmark_by_col(rvi_stmt* stmt, const bdta3_col* rowid_col, uint32_t first, uint32_t n,
                              uint64_t array_base, int64_t off, int64_t row_base, rvi_row_err_info* ei)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (ei->flags[i] != 0)
            continue;
        const uint64_t a = array_base + static_cast<uint64_t>(row_base) + i;
        // Batches without their ROWID column name no row: a bookmark made of nothing (all
        // zeros) would look like one to the application and to a change by bookmark.
        if (rowid_col == nullptr && stmt->use_bookmarks != 0) {
            rvi_stmt_add_rec(stmt, RVI_ERR_BOOKMARK, 0, static_cast<int64_t>(a) + 1);
            rvi_set_err_info_code_ex(ei, RVSQL_ERROR, i);
            continue;
        }
        uint8_t rid[ZVRD_BIN_LEN];
        rvi_bdta_col_rowid_bin(rowid_col, first + i, rid);
        if (rvi_fill_bookmark_with_zvrd_bin(stmt, rid, a, off) != 0)
            rvi_set_err_info_code_ex(ei, RVSQL_ERROR, i);
    }
}

} // extern "C"

namespace {

// The records the row-range converters wrote into the scratch area, moved onto the statement
// as the row road writes a value's record (rvi_stmt_add_rec: the column first).  The converters
// write through the conversion hooks, which put the row first; relaying keeps one convention
// for the records of a fill whatever form the result has.
void relay_recs(rvi_stmt* stmt, rvi_diag* scratch)
{
    for (int32_t n = 1; n <= scratch->count; ++n) {
        const rvi_diag_rec* r = rvi_get_diag_nth_rec(scratch, n);
        if (r != nullptr)
            rvi_stmt_add_rec(stmt, r->code, static_cast<int32_t>(r->col), r->row);
    }
    rvi_diag_clear(scratch);
}

} // namespace

extern "C" {

int32_t rvi_fill_ard_from_bdta(rvi_stmt* stmt, rvi_rowset_req* req, uint64_t array_base)
{
    req->fetched = 0;
    const rvi_desc* ard = stmt->cur_ard;
    const rvi_desc* ird = &stmt->ird;
    if (rvi_cursor_bdta_rs(stmt->cursor) == nullptr)
        return rvi_stmt_fail(stmt, RVI_ERR_TYPE_NOT_CONVERTIBLE);
    int32_t n_cols = 0;
    bound_col* cols = bound_cols(stmt, ard, &n_cols);
    if (n_cols < 0)
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    for (int32_t k = 0; k < n_cols; ++k) {
        if (cols[k].ad->data != nullptr && cols[k].ad->buf_len < 0) {
            ri_free(&rvi_mem_mgmt, cols);
            return rvi_stmt_fail(stmt, RVI_ERR_STRING_LENGTH);
        }
    }
    rvi_con* con = stmt->con;
    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, con);
    ctx.cur_svr = stmt->exec_svr;
    const int32_t client_code = con->cnvt.client_code;
    const int64_t off = ard->bind_offset != nullptr ? *ard->bind_offset : 0;
    const bool bookmark = ard->bookmark.bound != 0;
    // Whole columns at a time need arrays of elements and 8-byte length cells.
    const bool by_column = ard->bind_type == 0 && rvi_ard_len_stride(ard) == 8;
    uint8_t one_flag = 0;
    rvi_diag scratch;
    rvi_init_diag(&scratch, stmt->diag.hndl_type, stmt);
    rvi_row_err_info ei;
    if (by_column)
        rvi_init_err_info_phase1(&ei, &scratch, con->cnvt.lang, client_code);
    else
        rvi_init_err_info_simple(&ei, &scratch, &one_flag, 1, con->cnvt.lang, client_code);

    int64_t done = 0;
    uint64_t n_err = 0;
    uint64_t n_warn = 0;
    int32_t rc = 0;
    while (rc == 0 && static_cast<uint64_t>(done) < req->wanted) {
        int64_t avail = 0;
        int64_t boff = 0;
        const uint64_t left = req->wanted - static_cast<uint64_t>(done);
        rc = rvi_get_rs_bdta_by_row_pos(stmt, req->first + done, left > INT64_MAX ? INT64_MAX : static_cast<int64_t>(left),
                                        &avail, &boff);
        if (rc == RVSQL_NO_DATA) {
            rc = 0;
            break;
        }
        if (rc != 0)
            break;
        const bdta_rs* rs = rvi_cursor_bdta_rs(stmt->cursor);
        // Every bound column must be in the batch as the column its description says.
        for (int32_t k = 0; k < n_cols && rc == 0; ++k)
            if (batch_col(rs, cols[k]) == nullptr)
                rc = rvi_stmt_fail(stmt, RVI_ERR_COMM_MESSAGE);
        if (rc != 0)
            break;
        const auto first = static_cast<uint32_t>(boff);
        const auto n = static_cast<uint32_t>(avail);
        if (by_column) {
            if ((rc = rvi_init_err_info_phase2(&ei, nullptr, done, n)) != 0)
                break;
            aim_status(&ei, ird, array_base, done, n);
            const uint64_t a0 = array_base + static_cast<uint64_t>(done);
            for (int32_t k = 0; k < n_cols && rc == 0 && ei.n_err < n; ++k) {
                rvi_init_err_info_phase3(&ei, static_cast<int16_t>(cols[k].col));
                const rvi_fill_info fi = fill_info_of(cells_of(ard, cols[k].ad, off, a0), cols[k].ad->buf_len);
                rc = fill_column(stmt, cols[k], batch_col(rs, cols[k]), first, n, fi, &ei, &ctx, client_code);
                relay_recs(stmt, &scratch);
            }
            if (rc != 0)
                break;
            if (bookmark && ei.n_err < n)
                rvi_fill_bookmark_by_col(stmt, rvi_bdta_rowid_col(rs), first, n, array_base, off, done, &ei);
            done += n;
            n_err += ei.n_err;
            n_warn += ei.n_warn;
            continue;
        }
        for (uint32_t j = 0; j < n && rc == 0; ++j) {
            if ((rc = rvi_init_err_info_phase2(&ei, nullptr, done, 1)) != 0)
                break;
            aim_status(&ei, ird, array_base, done, 1);
            const uint64_t a = array_base + static_cast<uint64_t>(done);
            for (int32_t k = 0; k < n_cols && rc == 0; ++k) {
                rvi_init_err_info_phase3(&ei, static_cast<int16_t>(cols[k].col));
                const rvi_fill_info fi = fill_info_of(cells_of(ard, cols[k].ad, off, a), cols[k].ad->buf_len);
                rc = fill_column(stmt, cols[k], batch_col(rs, cols[k]), first + j, 1, fi, &ei, &ctx, client_code);
                relay_recs(stmt, &scratch);
            }
            if (rc != 0)
                break;
            if (bookmark && ei.n_err == 0)
                rvi_fill_bookmark_by_col(stmt, rvi_bdta_rowid_col(rs), first + j, 1, array_base, off, done,
                                         &ei);
            if (ei.row_status != nullptr)
                ei.row_status[0] = ei.n_err != 0 ? RVSQL_ROW_ERROR : ei.n_warn != 0 ? RVSQL_ROW_SUCCESS_WITH_INFO
                                                                                    : RVSQL_ROW_SUCCESS;
            n_err += ei.n_err != 0 ? 1 : 0;
            n_warn += ei.n_warn;
            ++done;
        }
    }
    rvi_err_info_free(&ei);
    rvi_deinit_diag(&scratch);
    rvi_deinit_zone_info(&ctx);
    if (cols != nullptr)
        ri_free(&rvi_mem_mgmt, cols);
    req->fetched = done;
    if (rc != 0)
        return rc;
    return final_result(ard, done, n_err, n_warn);
}

} // extern "C"

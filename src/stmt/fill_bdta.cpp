// Filling bound columns from a result in batch form.

#include "stmt/fill_bdta.h"

#include "calc/rowid.h"
#include "conv/d2c_text.h"
#include "conv/rvi_types.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_zone.h"
#include "stmt/bdta_rs.h"
#include "stmt/fetch_plan.h"
#include "stmt/lob_data.h"
#include "stmt/rvi_req_stmt.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int64_t kNullData = -1;
constexpr int16_t kCtypeBinary = 12;
constexpr int16_t kCtypeDefault = 30;
constexpr int64_t kDlobLen32Off = 9;  // a LOB descriptor's 32-bit length
constexpr uint32_t kCopyRunRows = 16; // rows from which copy_cells_of moves runs

using plan_col = rvi_plan_col;

int32_t final_result(const rvi_desc* ard, int64_t done, uint64_t n_err, uint64_t n_warn)
{
    if (done == 0)
        return RVSQL_NO_DATA;
    if (n_err != 0 && ard->array_size == 1)
        return RVSQL_ERROR;
    return n_err != 0 || n_warn != 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_SUCCESS;
}

// What the columns of a range of rows left, row by row, as the row road sums a row up: every
// column converts every row (a row failed by one column still gets its other values and their
// records), and the row's status is written once all are done: 5 when any value failed, else 6
// when any warned, else 0.  The converters write a column's outcome into the status block
// (flags, and the entries here as its status array); fold() takes it into the rows' marks and
// clears the block for the next column.  The entries stay all zero between ranges (fold clears
// what the converters wrote), and the marks are cleared only as far as a range dirtied them, so
// a range of one row costs no clearing of its own.
struct range_rows {
    uint16_t* st = nullptr; // the block's status entries
    uint8_t* marks = nullptr; // per row: bit 0 failed, bit 1 warned
    uint64_t cap = 0;
    uint32_t dirty = 0; // marks set from 0 up to here
    bool any = false;
    range_rows() = default;
    range_rows(const range_rows&) = delete;
    range_rows& operator=(const range_rows&) = delete;
    ~range_rows()
    {
        if (st != nullptr)
            ri_free(&rvi_mem_mgmt, st);
    }
    // 0, or -70017 when memory is short.
    int32_t begin(rvi_row_err_info* ei, uint32_t n)
    {
        if (n > cap) {
            auto* b = static_cast<uint16_t*>(ri_malloc(&rvi_mem_mgmt, static_cast<uint64_t>(n) * 3, __FILE__, __LINE__));
            if (b == nullptr)
                return RVI_ERR_OUT_OF_MEMORY;
            if (st != nullptr)
                ri_free(&rvi_mem_mgmt, st);
            st = b;
            marks = reinterpret_cast<uint8_t*>(st + n);
            cap = n;
            memset(st, 0, static_cast<size_t>(n) * 3);
            dirty = 0;
        } else if (dirty != 0) {
            memset(marks, 0, dirty);
            dirty = 0;
        }
        any = false;
        ei->row_status = st;
        return 0;
    }
    void fold(rvi_row_err_info* ei, uint32_t n)
    {
        if (ei->n_err == 0 && ei->n_warn == 0)
            return;
        any = true;
        if (n > dirty)
            dirty = n;
        for (uint32_t j = 0; j < n; ++j) {
            if (ei->flags[j] != 0)
                marks[j] |= 1;
            else if (st[j] == RVSQL_ROW_SUCCESS_WITH_INFO)
                marks[j] |= 2;
            ei->flags[j] = 0;
            st[j] = 0;
        }
        ei->n_err = 0;
        ei->n_warn = 0;
    }
    // The rows' statuses into the application's entries (null: none), and their counts.
    void finish(uint16_t* status, uint32_t n, uint64_t* n_err, uint64_t* n_warn) const
    {
        if (!any) {
            if (status != nullptr)
                memset(status, 0, static_cast<size_t>(n) * sizeof(uint16_t));
            return;
        }
        for (uint32_t j = 0; j < n; ++j) {
            const uint16_t v = (marks[j] & 1) != 0   ? RVSQL_ROW_ERROR
                               : (marks[j] & 2) != 0 ? RVSQL_ROW_SUCCESS_WITH_INFO
                                                     : RVSQL_ROW_SUCCESS;
            if (status != nullptr)
                status[j] = v;
            *n_err += v == RVSQL_ROW_ERROR ? 1 : 0;
            *n_warn += v == RVSQL_ROW_SUCCESS_WITH_INFO ? 1 : 0;
        }
    }
};

// The rows of a range a failed call did not deliver: none reads as delivered.
void fail_rows(uint16_t* status, uint32_t n)
{
    for (uint32_t j = 0; status != nullptr && j < n; ++j)
        status[j] = RVSQL_ROW_ERROR;
}

// The application's status entries of the rows from row-set index base: those of elements
// array_base + base on; null without a status array.
uint16_t* status_at(const rvi_desc* ird, uint64_t array_base, int64_t base)
{
    return ird->array_status == nullptr ? nullptr : ird->array_status + array_base + static_cast<uint64_t>(base);
}

// A column its converter refused as a whole (a pair that does not convert, an element too
// small for the value): each row holding a value fails with that code and its record, as each
// value fails on the row road, and a NULL is delivered as NULL.  The rows the refusal marked
// without a record are taken back first; a row whose own record came before it (blank text
// toward a number) keeps that record.
void fail_each_row(const bdta3_col* col, uint32_t first, uint32_t n, const rvi_fill_info& fi, rvi_row_err_info* ei,
                   int32_t code)
{
    for (uint32_t j = 0; j < n; ++j) {
        ei->flags[j] = 0;
        if (ei->row_status != nullptr)
            ei->row_status[j] = 0;
    }
    ei->n_err = 0;
    for (int32_t r = 1; ei->diag != nullptr && r <= ei->diag->count; ++r) {
        const rvi_diag_rec* rec = rvi_get_diag_nth_rec(ei->diag, r);
        const int64_t j = rec != nullptr && rec->col == ei->col ? rec->row - ei->base - 1 : -1;
        if (j >= 0 && j < n && rec->code < 0 && ei->flags[j] == 0) {
            ei->flags[j] = 1;
            ++ei->n_err;
            if (ei->row_status != nullptr)
                ei->row_status[j] = RVSQL_ROW_ERROR;
        }
    }
    for (uint32_t j = 0; j < n; ++j) {
        if (ei->flags[j] != 0)
            continue;
        if (rvi_bdta_cell_is_null(col, first + j) == 0)
            rvi_set_err_info_code(ei, code, j);
        else if (fi.ind != nullptr)
            rvi_set_ind_oct_len_ex(kNullData, 0, fi.ind, fi.len, fi.stored, j);
        else
            rvi_set_err_info_code(ei, RVI_ERR_INDICATOR_POINTER, j);
    }
}

// The records a range added from record from + 1 on, put in the row road's order: by row, and
// within a row by column with the bookmark's last.  They come column by column; records without
// a row (a failed call) are left as they stand, and so is the order when memory is short.
void order_recs(rvi_stmt* stmt, int32_t from)
{
    rvi_diag* d = &stmt->diag;
    const int32_t n = d->count - from;
    if (n < 2)
        return;
    struct rec {
        int32_t code, row;
        int64_t col;
        char* text;
        int64_t key() const { return col == 0 ? INT64_MAX : col; }
        bool before(const rec& o) const { return row != o.row ? row < o.row : key() < o.key(); }
    };
    bool sorted = true;
    const rvi_diag_rec* prev = nullptr;
    for (int32_t i = from + 1; i <= d->count; ++i) {
        const rvi_diag_rec* r = rvi_get_diag_nth_rec(d, i);
        if (r == nullptr || r->row < 1)
            return;
        if (prev != nullptr && rec{r->code, r->row, r->col, nullptr}.before(rec{prev->code, prev->row, prev->col, nullptr}))
            sorted = false;
        prev = r;
    }
    if (sorted)
        return;
    auto* recs = static_cast<rec*>(ri_malloc(&rvi_mem_mgmt, static_cast<uint64_t>(n) * sizeof(rec), __FILE__, __LINE__));
    if (recs == nullptr)
        return;
    int32_t got = 0;
    for (; got < n; ++got) {
        const rvi_diag_rec* r = rvi_get_diag_nth_rec(d, from + 1 + got);
        const char* t = r->text != nullptr ? r->text : "";
        const size_t len = strlen(t);
        auto* copy = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, len + 1, __FILE__, __LINE__));
        if (copy == nullptr)
            break;
        memcpy(copy, t, len + 1);
        recs[got] = rec{r->code, r->row, r->col, copy};
    }
    if (got == n) {
        std::stable_sort(recs, recs + n, [](const rec& a, const rec& b) { return a.before(b); });
        for (int32_t i = 0; i < n; ++i)
            rvi_diag_drop_last_rec(d);
        for (int32_t i = 0; i < n; ++i)
            rvi_diag_add_rec(d, recs[i].code, recs[i].row, recs[i].col, recs[i].text, stmt->con->cnvt.lang,
                             stmt->con->cnvt.client_code);
    }
    for (int32_t i = 0; i < got; ++i)
        ri_free(&rvi_mem_mgmt, recs[i].text);
    ri_free(&rvi_mem_mgmt, recs);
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
            auto* data = static_cast<uint8_t*>(fi.buf);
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
int32_t fill_column(rvi_stmt* stmt, const plan_col& b, const bdta3_col* col, uint32_t first, uint32_t n,
                    const rvi_fill_info& fi, rvi_row_err_info* ei, rvi_zone_info* ctx, int32_t client_code)
{
    const ad_rec* ad = b.ad;
    const int16_t ctype = b.ctype;
    if (ctype == RVI_CTYPE_LOB_LOCATOR && !b.lob && b.ird->encrypted == 0) {
        // No locator for a column that is not a LOB: each row fails, as on the row road.
        for (uint32_t j = 0; j < n; ++j)
            rvi_set_err_info_code(ei, RVI_ERR_C_TYPE, j);
        return 0;
    }
    if (b.ird->encrypted != 0) {
        // An encrypted value is not the value: never converted a column at a time.
        value_rows(stmt, b.ird, ad, b.col, ctype, rvi_stmt_lob_fmt(stmt), col, first, n, fi, ei, ctx, client_code);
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
            else if (b.ird->id.dtype.type == DT_BLOB && (ctype == kCtypeBinary || ctype == kCtypeDefault))
                rvi_fill_outlen_from_dlob(col, first, n, &fi, ei);
            else
                value_rows(stmt, b.ird, ad, b.col, ctype, lob_fmt, col, first, n, fi, ei, ctx, client_code);
            return 0;
        }
        if (ctype == RVI_CTYPE_LOB_LOCATOR) {
            rvi_locators_from_dlob(stmt->con, stmt->exec_svr, stmt->id_gen, b.ird, lob_fmt, col, first, n, ctype,
                                   &fi, ei);
            return 0;
        }
        value_rows(stmt, b.ird, ad, b.col, ctype, lob_fmt, col, first, n, fi, ei, ctx, client_code);
        return 0;
    }
    if (fi.buf == nullptr) {
        if (fi.ind == nullptr && fi.len == nullptr && fi.stored == nullptr)
            return 0;
        if (rvi_fill_outlen_from_col_ex(&b.ird->id.dtype, col, first, n, &fi, ei) < 0)
            return rvi_stmt_fail(stmt, RVI_ERR_TYPE_NOT_CONVERTIBLE);
        return 0;
    }
    ctx->client_code = b.cp;
    ctx->term = b.term;
    const int32_t rc = b.fn_ex != nullptr ? b.fn_ex(col, first, n, &b.ird->id.dtype, ctx, nullptr, nullptr, &fi, ei)
                                          : rvi_dtype2ctype_ex(&b.ird->id.dtype, col, first, n, ctype, ctx, nullptr,
                                                               nullptr, &fi, ei);
    if (rc < 0) {
        fail_each_row(col, first, n, fi, ei, rc);
        return 0;
    }
    null_stored(col, first, n, fi);
    return 0;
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
    ctx.cur_gen = stmt->id_gen;
    value_rows(stmt, ir, ad, ei->col, ctype, lob_fmt, col, first, n, *fi, ei, &ctx, con->cnvt.client_code);
    rvi_deinit_zone_info(&ctx);
}

void rvi_dtype2cyte_clob_from_dlob(int32_t svr, const ird_rec* ir, uint8_t lob_fmt, const bdta3_col* col,
                                   uint32_t first, uint32_t n, int16_t ctype, const rvi_fill_info* fi,
                                   rvi_row_err_info* ei)
{
    rvi_locators_from_dlob(nullptr, svr, -1, ir, lob_fmt, col, first, n, ctype, fi, ei);
}

void rvi_locators_from_dlob(const rvi_con* con, int32_t svr, int64_t gen, const ird_rec* ir, uint8_t lob_fmt,
                            const bdta3_col* col, uint32_t first, uint32_t n, int16_t ctype, const rvi_fill_info* fi,
                            rvi_row_err_info* ei)
{
    (void)ctype; // every element holds a locator handle
    for (uint32_t j = 0; j < n; ++j) {
        if (ei->flags[j] != 0)
            continue;
        const cell_bytes cell(col, first + j);
        const uint8_t* v = cell.p;
        const int64_t vlen = cell.len;
        uint8_t* const elem = fi->buf == nullptr ? nullptr
                                                 : static_cast<uint8_t*>(fi->buf) +
                                                       static_cast<uint64_t>(j) * static_cast<uint64_t>(fi->elem_len);
        int32_t code = 0;
        if (v == nullptr) {
            code = RVI_ERR_OUT_OF_MEMORY;
        } else if (vlen < 0 && fi->ind == nullptr) {
            code = RVI_ERR_INDICATOR_POINTER;
        } else if (elem != nullptr) {
            void* lctr = nullptr;
            memcpy(&lctr, elem, sizeof lctr);
            const int64_t len = vlen < 0 ? RVI_VALUE_NULL_LEN : vlen;
            const int32_t rc = gen < 0 ? rvi_fill_loblctr_info(lctr, len, ir, v, lob_fmt, svr)
                                       : rvi_fill_loblctr_info_id(lctr, len, &ir->id, ir->lob, v, lob_fmt, con, svr,
                                                                  gen);
            if (rc != 0)
                code = rvi_fill_refusal(rc);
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
    rvi_diag_clear_inl(scratch);
}

} // namespace

// What a batch fill keeps across its calls: the status block with its flags, the scratch area
// its converters write their records into and the rows' buffers, made at the statement's first
// batch fill and kept with its fetch plan.
struct rvi_bdta_fill_state {
    rvi_diag scratch;
    rvi_row_err_info ei;
    range_rows rows;
};

namespace {

// The plan's batch state, made on first use; null when memory is short.
rvi_bdta_fill_state* fill_state_of(rvi_stmt* stmt, rvi_fetch_plan* plan)
{
    if (plan->bdta != nullptr)
        return plan->bdta;
    void* m = ri_malloc(&rvi_mem_mgmt, sizeof(rvi_bdta_fill_state), __FILE__, __LINE__);
    if (m == nullptr)
        return nullptr;
    auto* st = new (m) rvi_bdta_fill_state();
    rvi_init_diag(&st->scratch, stmt->diag.hndl_type, stmt);
    rvi_init_err_info_phase1(&st->ei, &st->scratch, stmt->con->cnvt.lang, stmt->con->cnvt.client_code);
    plan->bdta = st;
    return st;
}

// Every planned column's column of the held batch, looked up again only when the cursor holds
// another batch: each must be in it as the column its description says.  0, or -1 with a record.
int32_t batch_cols(rvi_stmt* stmt, rvi_fetch_plan* plan, const bdta_rs* rs)
{
    if (plan->bcols_seq == rs->batch_seq && rs->batch_seq != 0)
        return 0;
    plan->bcols_copied = 1;
    for (int32_t k = 0; k < plan->n_cols; ++k) {
        plan_col& p = plan->cols[k];
        const bdta3_col* col = rvi_bdta_col_of(rs, p.col, &p.ird->id.dtype, p.ird->encrypted);
        p.bcol = col;
        if (col == nullptr) {
            plan->bcols_seq = 0;
            return rvi_stmt_fail(stmt, RVI_ERR_COMM_MESSAGE);
        }
        p.b_values = col->data->values;
        p.b_status = col->all_not_null != 0 ? nullptr : col->data->status;
        p.b_map = col->row_map;
        p.b_elem = static_cast<uint16_t>(col->data->elem_size);
        if (p.copy_w == 0 || p.batch_lean != p.copy_w || p.b_elem != p.copy_w)
            plan->bcols_copied = 0;
    }
    plan->bcols_seq = rs->batch_seq;
    return 0;
}

// The destination of the rows from array element a of a planned column (rvi_set_fill_info's
// fields): its elements and cells step as a range's do, by the element and 8 bytes, so a column
// bound otherwise (row-wise, or with an indicator bind type) takes one row at a time
// (bdta_range::column).
rvi_fill_info fill_info_of(const plan_col& p, uint64_t a)
{
    // rvi_set_fill_info's fields, with the steps.
    auto at = [a](uintptr_t base, uint64_t stride) -> uintptr_t {
        return base == 0 ? 0 : base + static_cast<uintptr_t>(a * stride);
    };
    rvi_fill_info fi;
    fi.buf = reinterpret_cast<void*>(at(p.data, p.data_stride));
    fi.elem_len = p.data != 0 ? p.cap : 0;
    fi.ind = reinterpret_cast<int64_t*>(at(p.ind, p.len_stride));
    fi.len = reinterpret_cast<int64_t*>(at(p.oct, p.len_stride));
    fi.stored = reinterpret_cast<int64_t*>(at(p.len2, p.len_stride));
    return fi;
}

// A date or time cell (the batch holds its fields) into element a as its column's fixed road
// writes the stored form: the column's compiled format (rvi_d2c_road_of decided it for the
// column and the context, so the zone does not move it), the text with its terminator when both
// fit, written straight into the element as the row form's writer does.  False when the road
// cannot write it (no such road, a value the compiled format leaves to the interpreter, no
// room), for the member to decide.
bool datetime_cell(const plan_col& p, const uint8_t* e, uint16_t elem_size, uint64_t a)
{
    if (p.road.kind != D2C_ROAD_DATETIME)
        return false;
    zvtime v;
    if (elem_size >= sizeof v) {
        memcpy(&v, e, sizeof v);
    } else {
        memset(&v, 0, sizeof v);
        memcpy(&v, e, elem_size);
    }
    char* dst = reinterpret_cast<char*>(p.data + static_cast<uintptr_t>(a * p.data_stride));
    const int32_t n = dfm_direct_write_to(p.road.dt_direct, &v, p.road.dt_digits, dst, p.cap);
    if (n < 0)
        return false;
    rvi_plan_set_lens(p, a, n);
    return true;
}

// A DEC cell into element a as its member writes it, where the column's fixed road says a plain
// text is what it delivers: the text with its terminator when both fit.  A positive value whose
// stored form (the element's bytes) the row form's writer takes is written by that writer
// (xdec_rec_plain_fast_to), which gives the member's text for it: the member reads the sign
// from the element and the digits and the weight from the stored form, as the writer does.  Any
// other value through rvi_ddec_elem_text.  False otherwise, for the member to decide.
bool dec_cell(const plan_col& p, const uint8_t* e, uint64_t a)
{
    if (p.road.kind != D2C_ROAD_DEC)
        return false;
    char* dst = reinterpret_cast<char*>(p.data + static_cast<uintptr_t>(a * p.data_stride));
    const uint8_t len = e[offsetof(xdec, len)];
    if (e[offsetof(xdec, sign)] == XDEC_SIGN_POS && len <= XDEC_REC_MAX) {
        const int32_t n = xdec_rec_plain_fast_to(e + offsetof(xdec, value), len, dst, p.cap);
        if (n >= 0) {
            rvi_plan_set_lens(p, a, n);
            return true;
        }
    }
    char t[RVI_DEC_TEXT_ROOM + 1];
    uint32_t n = 0;
    if (rvi_ddec_elem_text(e, t, RVI_DEC_TEXT_ROOM, &n) != RVI_WARN_SUCCESS || static_cast<int64_t>(n) + 1 > p.cap)
        return false;
    memcpy(dst, t, n);
    dst[n] = '\0';
    rvi_plan_set_lens(p, a, n);
    return true;
}

// The cell of batch row `row` (through the row map) of a column of lean kind K
// (rvi_plan_col.lean_cell) into element a by its lean road; a NULL as the member and the fill
// leave it when there is an indicator.  False when the road declines it.
template <int K>
[[gnu::always_inline]] inline bool lean_cell_of(const plan_col& p, rvi_zone_info* ctx, uint32_t row, uint64_t a)
{
    const uint32_t r = p.b_map != nullptr ? p.b_map[row] : row; // d2c_ex_elem's row
    if (p.b_status != nullptr && p.b_status[r] == 0) {
        // What the member's row check and the fill's stored cell leave for a NULL.
        if (p.ind == 0)
            return false;
        const auto at = static_cast<uintptr_t>(a * p.len_stride);
        *reinterpret_cast<int64_t*>(p.ind + at) = kNullData;
        if (p.len2 != 0)
            *reinterpret_cast<int64_t*>(p.len2 + at) = 0;
        return true;
    }
    const uint8_t* e = p.b_values + static_cast<size_t>(r) * p.b_elem;
    if constexpr (K == 1) {
        const auto* cs = reinterpret_cast<const bdta3_colstr*>(e);
        return cs->n_blanks == 0 && rvi_plan_lean_fill(p, ctx, cs->data != nullptr ? cs->data : "", cs->len, a);
    } else if constexpr (K == 2) {
        return datetime_cell(p, e, p.b_elem, a);
    } else if constexpr (K == 3) {
        return dec_cell(p, e, a);
    } else {
        return rvi_plan_lean_fill(p, ctx, e, K, a);
    }
}

// lean_cell_of over rows first .. first + n - 1 into elements a0 on.
template <int K>
[[gnu::always_inline]] inline bool lean_rows_of(const plan_col& p, rvi_zone_info* ctx, uint32_t first, uint32_t n,
                                                uint64_t a0)
{
    for (uint32_t j = 0; j < n; ++j)
        if (!lean_cell_of<K>(p, ctx, first + j, a0 + j))
            return false;
    return true;
}

// The rows of a range into a column's elements by its lean road, each cell taken as the row road
// holds the value (rvi_plan_col.lean_cell): an INTEGER or BIGINT cell's bytes, a character or
// binary cell with no blanks kept apart its bytes, a date or time cell and a DEC cell as the
// column's fixed road writes the value; a NULL as (-1, 0) when the column has an
// indicator.  True when every row was written so; false at the first row its member must
// decide, which then converts the whole range (a value written here it writes again alike).  A
// range of a few rows so costs what the row road's values cost, not a member's call per column.
// Inline: a fetch of one row reaches here once a column, and a call would cost more than its
// cell; a range of one row takes its one cell without the loop.
[[gnu::always_inline]] inline bool lean_rows(const plan_col& p, rvi_zone_info* ctx, uint32_t first, uint32_t n,
                                             uint64_t a0)
{
    if (n == 1) {
        switch (p.batch_lean) {
        case 1:
            return lean_cell_of<1>(p, ctx, first, a0);
        case 2:
            return lean_cell_of<2>(p, ctx, first, a0);
        case 3:
            return lean_cell_of<3>(p, ctx, first, a0);
        case 4:
            return lean_cell_of<4>(p, ctx, first, a0);
        case 8:
            return lean_cell_of<8>(p, ctx, first, a0);
        default:
            return false;
        }
    }
    switch (p.batch_lean) {
    case 1:
        return lean_rows_of<1>(p, ctx, first, n, a0);
    case 2:
        return lean_rows_of<2>(p, ctx, first, n, a0);
    case 3:
        return lean_rows_of<3>(p, ctx, first, n, a0);
    case 4:
        return lean_rows_of<4>(p, ctx, first, n, a0);
    case 8:
        return lean_rows_of<8>(p, ctx, first, n, a0);
    default:
        return false;
    }
}

// The lengths of n elements from cell n_cell on, each ls bytes after the one before, all len.
void set_len_run(uint8_t* n_cell, uint64_t ls, uint32_t n, int64_t len)
{
    if (ls == sizeof(int64_t)) {
        auto* c = reinterpret_cast<int64_t*>(n_cell);
        uint32_t j = 0;
#if defined(__SSE2__)
        // Four cells a step, the value held in a register across the loop.
        const __m128i v = _mm_set1_epi64x(len);
        for (; j + 4 <= n; j += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c + j), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c + j + 2), v);
        }
#endif
        for (; j < n; ++j)
            c[j] = len;
        return;
    }
    for (uint32_t j = 0; j < n; ++j, n_cell += ls)
        memcpy(n_cell, &len, sizeof len);
}

// Batch rows first .. first + n - 1 of a column whose lean road copies a W-byte element as it
// stands (rvi_plan_col.copy_w, an INTEGER or BIGINT column whose elements are its values) into
// elements a0 on, with their lengths; a NULL as (-1, 0) into the indicator.  What lean_rows
// writes for them, a column at a time: runs of values between the NULLs (found by memchr in
// the status bytes) go as one move each where the elements and the one length cell of the usual
// binding lie back to back.  False at a NULL without an indicator cell, for the member to
// decide the range (which writes the rows done here alike).
template <uint32_t W>
bool copy_cells_of(const plan_col& p, uint32_t first, uint32_t n, uint64_t a0)
{
    const uint64_t ds = p.data_stride;
    const uint64_t ls = p.len_stride;
    auto* d = reinterpret_cast<uint8_t*>(p.data + static_cast<uintptr_t>(a0 * ds));
    // A few rows (a fetch of one) go row by row: a call to find a NULL or to move a run costs
    // more than their cells.
    if (n >= kCopyRunRows && p.b_map == nullptr && ds == W && p.len_one != 0) {
        const uint8_t* v = p.b_values + static_cast<size_t>(first) * W;
        auto* n_cell = reinterpret_cast<uint8_t*>(p.len_one + static_cast<uintptr_t>(a0 * ls));
        const uint8_t* st = p.b_status != nullptr ? p.b_status + first : nullptr;
        uint32_t j = 0;
        while (j < n) {
            const auto* z = st != nullptr ? static_cast<const uint8_t*>(memchr(st + j, 0, n - j)) : nullptr;
            const uint32_t end = z != nullptr ? static_cast<uint32_t>(z - st) : n;
            memcpy(d + static_cast<size_t>(j) * W, v + static_cast<size_t>(j) * W, static_cast<size_t>(end - j) * W);
            set_len_run(n_cell + j * ls, ls, end - j, W);
            if (end == n)
                break;
            set_len_run(n_cell + end * ls, ls, 1, kNullData);
            j = end + 1;
        }
        return true;
    }
    for (uint32_t j = 0; j < n; ++j, d += ds) {
        const uint32_t r = p.b_map != nullptr ? p.b_map[first + j] : first + j;
        const auto at = static_cast<uintptr_t>((a0 + j) * ls);
        if (p.b_status == nullptr || p.b_status[r] != 0) {
            memcpy(d, p.b_values + static_cast<size_t>(r) * W, W);
            rvi_plan_set_lens(p, a0 + j, W);
        } else {
            if (p.ind == 0)
                return false;
            *reinterpret_cast<int64_t*>(p.ind + at) = kNullData;
            if (p.len2 != 0)
                *reinterpret_cast<int64_t*>(p.len2 + at) = 0;
        }
    }
    return true;
}

bool copy_cells(const plan_col& p, uint32_t first, uint32_t n, uint64_t a0)
{
    if (p.b_elem != p.copy_w)
        return false;
    return p.copy_w == 4 ? copy_cells_of<4>(p, first, n, a0) : copy_cells_of<8>(p, first, n, a0);
}

// One range of rows of a batch fill off its lean roads: the columns its members convert, with
// the status block set up at the first of them (a range the lean roads filled alone has no row
// to record), then the bookmark, the rows' statuses and the records' order.  Out of line from
// the lean loop, which it would otherwise weigh down.
struct bdta_range {
    rvi_stmt* stmt;
    rvi_fetch_plan* plan;
    uint64_t array_base;
    int64_t off;
    int32_t client_code;
    rvi_bdta_fill_state* st = nullptr;
    uint64_t n_err = 0, n_warn = 0;
    int64_t done = 0; // rows of the row set before the range
    uint32_t first = 0, n = 0;
    bool started = false;
    int32_t recs_from = 0;

    void open(int64_t d, uint32_t f, uint32_t rows)
    {
        done = d;
        first = f;
        n = rows;
        started = false;
    }
    // 0, or a code with its record.
    [[gnu::noinline]] int32_t start()
    {
        if (st == nullptr && (st = fill_state_of(stmt, plan)) == nullptr)
            return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
        started = true;
        recs_from = stmt->diag.count;
        rvi_row_err_info& ei = st->ei;
        ei.lang = stmt->con->cnvt.lang;
        ei.code_page = client_code;
        if (ei.flags != nullptr && ei.flags_cap >= n) {
            // rvi_init_err_info_phase2 without an IRD (range_rows holds the rows' statuses) on
            // flags that hold the range: only the range's flags are cleared.
            ei.base = done;
            ei.col = -1;
            ei.n_err = 0;
            ei.n_warn = 0;
            ei.row_status = nullptr;
            for (uint32_t j = 0; j < n; ++j)
                ei.flags[j] = 0;
        } else if (rvi_init_err_info_phase2(&ei, nullptr, done, n) != 0) {
            return RVSQL_ERROR;
        }
        const int32_t got = st->rows.begin(&ei, n);
        return got != 0 ? rvi_stmt_fail(stmt, got) : 0;
    }
    // Column p over the range by its member.  0, or a code that fails the call.
    [[gnu::noinline]] int32_t column(const plan_col& p)
    {
        if (!started) {
            const int32_t rc = start();
            if (rc != 0)
                return rc;
        }
        rvi_row_err_info* ei = &st->ei;
        ei->col = static_cast<int16_t>(p.col); // rvi_init_err_info_phase3
        int32_t rc = 0;
        if (p.data_stride == static_cast<uint64_t>(p.cap) && p.len_stride == sizeof(int64_t)) {
            rc = fill_column(stmt, p, p.bcol, first, n, fill_info_of(p, array_base + done), ei, &plan->ctx,
                             client_code);
        } else {
            // A destination of the range's rows steps by the element and 8-byte cells
            // (rvi_fill_info): a column bound with other steps goes one row at a time, each
            // through a view of the block at its row.
            for (uint32_t j = 0; j < n && rc == 0; ++j) {
                rvi_row_err_info one = *ei;
                one.flags = ei->flags + j;
                one.flags_cap = 1;
                one.flags_owned = 0;
                one.row_status = ei->row_status != nullptr ? ei->row_status + j : nullptr;
                one.base = ei->base + j;
                one.n_err = 0;
                one.n_warn = 0;
                rc = fill_column(stmt, p, p.bcol, first + j, 1, fill_info_of(p, array_base + done + j), &one,
                                 &plan->ctx, client_code);
                ei->n_err += one.n_err;
                ei->n_warn += one.n_warn;
            }
        }
        if (st->scratch.count != 0)
            relay_recs(stmt, &st->scratch);
        st->rows.fold(ei, n);
        return rc;
    }
    // The range's end after its columns (rc: theirs): the bookmark, the rows' statuses and
    // counts.  0, or the code that fails the call (the range's rows then read as failed).
    int32_t close(int32_t rc, bool bookmark, const bdta_rs* rs)
    {
        const rvi_desc* ird = &stmt->ird;
        if (rc == 0 && bookmark && !started)
            rc = start();
        if (rc != 0) {
            fail_rows(status_at(ird, array_base, done), n);
            return rc;
        }
        if (bookmark) {
            rvi_fill_bookmark_by_col(stmt, rvi_bdta_rowid_col(rs), first, n, array_base, off, done, &st->ei);
            st->rows.fold(&st->ei, n);
        }
        if (started) {
            st->rows.finish(status_at(ird, array_base, done), n, &n_err, &n_warn);
            if (stmt->diag.count - recs_from > 1)
                order_recs(stmt, recs_from);
        } else if (uint16_t* status = status_at(ird, array_base, done)) {
            memset(status, 0, static_cast<size_t>(n) * sizeof(uint16_t));
        }
        return 0;
    }
};

// A row set of one row the held batch holds (a fetch of one row at a time) into element
// array_base, when the plan stands as an earlier call left it, with its cells and the batch's
// columns, and every column of it is copied with the usual binding (copy_usual) from elements of
// its width, no bookmark bound: copy_cells_of's cells for the row, its status 0 and
// req->fetched 1.  False, with nothing promised written, when any of that does not hold: the
// full fill then fills the row set.  Apart from it, so that the call a reader makes for every row
// pays no more than this.
inline bool fill_one_copied(rvi_stmt* stmt, rvi_rowset_req* req, uint64_t array_base)
{
    const rvi_fetch_plan* plan = stmt->fetch_plan;
    const rvi_desc* ard = stmt->cur_ard;
    const cursor* cur = stmt->cursor;
    if (req->wanted != 1 || plan == nullptr || plan->copy_usual == 0 || ard->bookmark.bound != 0 || cur == nullptr ||
        !rvi_cursor_holds_batches(cur) || !rvi_fetch_plan_stands(plan, stmt, ard) ||
        plan->bcols_seq != cur->held.bdta.batch_seq ||
        plan->bcols_seq == 0 || plan->bcols_copied == 0)
        return false;
    int64_t avail = 0;
    int64_t boff = 0;
    if (!rvi_bdta_rs_holds(cur, req->first, 1, &avail, &boff))
        return false;
    const auto row = static_cast<uint32_t>(boff);
    const uint64_t at_len = array_base * plan->cells_len_step;
    const plan_col* const cols = plan->cols;
    const int32_t n_cols = plan->n_cols;
    for (int32_t k = 0; k < n_cols; ++k) {
        const plan_col& p = cols[k];
        const uint32_t r = p.b_map != nullptr ? p.b_map[row] : row;
        const bool null = p.b_status != nullptr && p.b_status[r] == 0;
        rvi_plan_copy_put(p, null ? nullptr : p.b_values + static_cast<size_t>(r) * p.copy_w, array_base, at_len);
    }
    if (uint16_t* status = stmt->ird.array_status)
        status[array_base] = RVSQL_ROW_SUCCESS;
    req->fetched = 1;
    return true;
}

// rvi_fill_ard_from_bdta past its short road.
[[gnu::noinline]] int32_t fill_from_bdta(rvi_stmt* stmt, rvi_rowset_req* req, uint64_t array_base)
{
    const rvi_desc* ard = stmt->cur_ard;
    cursor* cur = stmt->cursor;
    if (cur == nullptr || !rvi_cursor_holds_batches(cur))
        return rvi_stmt_fail(stmt, RVI_ERR_TYPE_NOT_CONVERTIBLE);
    const bdta_rs* rs = &cur->held.bdta; // rvi_cursor_bdta_rs
    rvi_fetch_plan* plan = rvi_fetch_plan_get(stmt, ard);
    if (plan == nullptr)
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    const int32_t client_code = stmt->con->cnvt.client_code;
    const int64_t off = ard->bind_offset != nullptr ? *ard->bind_offset : 0;
    rvi_fetch_plan_cells_get(plan, ard, off, client_code);
    bool ready = false; // the context synchronised and the fixed roads decided
    const plan_col* const cols = plan->cols;
    const int32_t n_cols = plan->n_cols;
    if (plan->cells_bad_len != 0)
        return rvi_stmt_fail(stmt, RVI_ERR_STRING_LENGTH);
    rvi_zone_info* ctx = &plan->ctx;
    ctx->cur_svr = stmt->exec_svr;
    ctx->cur_gen = stmt->id_gen;
    const bool bookmark = ard->bookmark.bound != 0;
    bdta_range rg{stmt, plan, array_base, off, client_code};

    int64_t done = 0;
    int32_t rc = 0;
    while (rc == 0 && static_cast<uint64_t>(done) < req->wanted) {
        int64_t avail = 0;
        int64_t boff = 0;
        const uint64_t left = req->wanted - static_cast<uint64_t>(done);
        const int64_t wanted = left > INT64_MAX ? INT64_MAX : static_cast<int64_t>(left);
        if (!rvi_bdta_rs_holds(cur, req->first + done, wanted, &avail, &boff)) {
            rc = rvi_get_rs_bdta_by_row_pos(stmt, req->first + done, wanted, &avail, &boff);
            if (rc == RVSQL_NO_DATA) {
                rc = 0;
                break;
            }
            if (rc != 0)
                break;
        }
        if ((rc = batch_cols(stmt, plan, rs)) != 0)
            break;
        const auto first = static_cast<uint32_t>(boff);
        const auto n = static_cast<uint32_t>(avail);
        rg.open(done, first, n);
        const uint64_t a0 = array_base + static_cast<uint64_t>(done);
        for (int32_t k = 0; k < n_cols && rc == 0; ++k) {
            const plan_col& p = cols[k];
            if (p.copy_w != 0 && p.batch_lean == p.copy_w && copy_cells(p, first, n, a0))
                continue;
            if (!ready) {
                rvi_fetch_plan_ready(plan, stmt);
                ready = true;
            }
            if (p.batch_lean != 0 && lean_rows(p, ctx, first, n, a0))
                continue;
            rc = rg.column(p);
        }
        if ((rc = rg.close(rc, bookmark, rs)) != 0)
            break;
        done += n;
    }
    req->fetched = done;
    if (rc != 0)
        return rc;
    return final_result(ard, done, rg.n_err, rg.n_warn);
}

} // namespace

extern "C" {

int32_t rvi_fill_ard_from_bdta(rvi_stmt* stmt, rvi_rowset_req* req, uint64_t array_base)
{
    req->fetched = 0;
    if (fill_one_copied(stmt, req, array_base))
        return RVSQL_SUCCESS;
    return fill_from_bdta(stmt, req, array_base);
}

void rvi_free_bdta_fill_state(rvi_bdta_fill_state* st)
{
    if (st == nullptr)
        return;
    rvi_err_info_free(&st->ei);
    rvi_deinit_diag(&st->scratch);
    st->~rvi_bdta_fill_state();
    ri_free(&rvi_mem_mgmt, st);
}

} // extern "C"

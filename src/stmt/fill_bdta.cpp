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

#include <algorithm>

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

// The room of one element: a fixed-width C type's width, whatever buffer length came with it,
// the default C type's as the column's own type, as on the row road (rvi_ad_out_elem_len).
int64_t elem_len(const bound_col& b)
{
    return rvi_ad_out_elem_len(b.ad->type.concise, &b.ir->id.dtype, b.ad->buf_len);
}

cells cells_of(const rvi_desc* ard, const bound_col& b, int64_t off, uint64_t a)
{
    const ad_rec* ad = b.ad;
    const uint64_t ls = rvi_ard_len_stride(ard);
    return cells{
        rvi_ard_elem<void>(ad->data, off, a,
                           ard->bind_type != 0 ? ard->bind_type : static_cast<uint64_t>(elem_len(b))),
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

// What the columns of a range of rows left, row by row, as the row road sums a row up: every
// column converts every row (a row failed by one column still gets its other values and their
// records), and the row's status is written once all are done: 5 when any value failed, else 6
// when any warned, else 0.  The converters write a column's outcome into the status block
// (flags, and the entries here as its status array); fold() takes it into the rows' marks and
// clears the block for the next column.
struct range_rows {
    uint16_t* st = nullptr; // the block's status entries
    uint8_t* marks = nullptr; // per row: bit 0 failed, bit 1 warned
    uint64_t cap = 0;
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
        }
        memset(st, 0, static_cast<size_t>(n) * sizeof(uint16_t));
        memset(marks, 0, n);
        any = false;
        ei->row_status = st;
        return 0;
    }
    void fold(rvi_row_err_info* ei, uint32_t n)
    {
        if (ei->n_err == 0 && ei->n_warn == 0)
            return;
        any = true;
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
    if (ctype == RVI_CTYPE_LOB_LOCATOR && !b.lob && b.ir->encrypted == 0) {
        // No locator for a column that is not a LOB: each row fails, as on the row road.
        for (uint32_t j = 0; j < n; ++j)
            rvi_set_err_info_code(ei, RVI_ERR_C_TYPE, j);
        return 0;
    }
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
            rvi_locators_from_dlob(stmt->exec_svr, stmt->id_gen, b.ir, lob_fmt, col, first, n, ctype, &fi, ei);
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
    if (rc < 0) {
        fail_each_row(col, first, n, fi, ei, rc);
        return 0;
    }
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
    rvi_locators_from_dlob(svr, -1, ir, lob_fmt, col, first, n, ctype, fi, ei);
}

void rvi_locators_from_dlob(int32_t svr, int64_t gen, const ird_rec* ir, uint8_t lob_fmt, const bdta3_col* col,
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
            const int32_t rc = gen < 0 ? rvi_fill_loblctr_info(lctr, len, ir, v, lob_fmt, svr)
                                       : rvi_fill_loblctr_info_id(lctr, len, &ir->id, ir->lob, v, lob_fmt, svr, gen);
            if (rc != 0)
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
        if (cols[k].ad->data != nullptr && elem_len(cols[k]) < 0) {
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
    range_rows rows;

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
            if ((rc = rows.begin(&ei, n)) != 0) {
                rc = rvi_stmt_fail(stmt, rc);
                break;
            }
            const int32_t recs_from = stmt->diag.count;
            const uint64_t a0 = array_base + static_cast<uint64_t>(done);
            for (int32_t k = 0; k < n_cols && rc == 0; ++k) {
                rvi_init_err_info_phase3(&ei, static_cast<int16_t>(cols[k].col));
                const rvi_fill_info fi = fill_info_of(cells_of(ard, cols[k], off, a0), elem_len(cols[k]));
                rc = fill_column(stmt, cols[k], batch_col(rs, cols[k]), first, n, fi, &ei, &ctx, client_code);
                relay_recs(stmt, &scratch);
                rows.fold(&ei, n);
            }
            if (rc != 0) {
                fail_rows(status_at(ird, array_base, done), n);
                break;
            }
            if (bookmark) {
                rvi_fill_bookmark_by_col(stmt, rvi_bdta_rowid_col(rs), first, n, array_base, off, done, &ei);
                rows.fold(&ei, n);
            }
            rows.finish(status_at(ird, array_base, done), n, &n_err, &n_warn);
            order_recs(stmt, recs_from);
            done += n;
            continue;
        }
        for (uint32_t j = 0; j < n && rc == 0; ++j) {
            if ((rc = rvi_init_err_info_phase2(&ei, nullptr, done, 1)) != 0)
                break;
            if ((rc = rows.begin(&ei, 1)) != 0) {
                rc = rvi_stmt_fail(stmt, rc);
                break;
            }
            const uint64_t a = array_base + static_cast<uint64_t>(done);
            for (int32_t k = 0; k < n_cols && rc == 0; ++k) {
                rvi_init_err_info_phase3(&ei, static_cast<int16_t>(cols[k].col));
                const rvi_fill_info fi = fill_info_of(cells_of(ard, cols[k], off, a), elem_len(cols[k]));
                rc = fill_column(stmt, cols[k], batch_col(rs, cols[k]), first + j, 1, fi, &ei, &ctx, client_code);
                relay_recs(stmt, &scratch);
                rows.fold(&ei, 1);
            }
            if (rc != 0) {
                fail_rows(status_at(ird, array_base, done), 1);
                break;
            }
            if (bookmark) {
                rvi_fill_bookmark_by_col(stmt, rvi_bdta_rowid_col(rs), first + j, 1, array_base, off, done, &ei);
                rows.fold(&ei, 1);
            }
            rows.finish(status_at(ird, array_base, done), 1, &n_err, &n_warn);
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

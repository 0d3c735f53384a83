// Get-data of a column of the current row and of an output parameter: the checks in the order
// applications observe them, the piecewise position of each value and the single-value
// converter doing the work.

#include "stmt/get_data.h"

#include "conv/dtype2ctype.h"
#include "conv/rvi_types.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_zone.h"
#include "stmt/bdta_rs.h"
#include "stmt/cursor.h"
#include "stmt/desc.h"
#include "stmt/fenc.h"
#include "stmt/lob_data.h"
#include "stmt/rowbuf.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_bind.h"
#include "stmt/rvi_resp_prepare.h"
#include "stmt/stmt_lock.h"
#include "text/charset.h"

#include <memory>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr int16_t kCtypeBinary = 12;
constexpr int16_t kCtypeDefault = 30;
constexpr int16_t kCtypeWchar = 1001;
constexpr int16_t kCtypeCharNoTerm = 1003;
constexpr int64_t kBookmarkLen = 12;
constexpr int32_t kNoRow = RVI_DIAG_NO_ROW;
constexpr int64_t kNoCol = RVI_DIAG_NO_COL;

void add_rec(rvi_stmt* stmt, int32_t code, int32_t row, int64_t col)
{
    rvi_diag_add_rec(&stmt->diag, code, row, col, nullptr, stmt->con->cnvt.lang, stmt->con->cnvt.client_code);
}

// An error as a record and RVSQL_ERROR.
int32_t fail(rvi_stmt* stmt, int32_t code, int32_t row, int64_t col)
{
    add_rec(stmt, code, row, col);
    return RVSQL_ERROR;
}

void set_cells(int64_t* ind, int64_t* oct_len, int64_t ind_val, int64_t oct_val)
{
    if (ind != nullptr)
        *ind = ind_val;
    if (oct_len != nullptr)
        *oct_len = oct_val;
}

// The conversion context of one call: the connection's, with the application's text form.  Left
// uninitialised here: rvi_init_zone_info writes every field a conversion reads, and clearing
// the format copies first would cost more than the conversion of a short value.
struct Ctx {
    rvi_zone_info z;
    Ctx(rvi_stmt* stmt, int16_t* ctype, int32_t wide)
    {
        rvi_init_zone_info(&z, stmt->con);
        z.cur_svr = stmt->exec_svr;
        z.cur_gen = stmt->id_gen;
        if (*ctype == kCtypeWchar) {
            z.client_code = PG_UTF16;
            *ctype = RVSQL_C_CHAR;
        } else if (wide != 0) {
            z.client_code = PG_UTF16;
        }
        if (*ctype == kCtypeCharNoTerm) {
            z.term = 0;
            *ctype = RVSQL_C_CHAR;
        }
    }
    ~Ctx() { rvi_deinit_zone_info(&z); }
    Ctx(const Ctx&) = delete;
    Ctx& operator=(const Ctx&) = delete;
};

// Where one value is read from, and where its diagnostics point.
struct Target {
    const dtype_info* dt;
    const uint8_t* val;
    int64_t len;
    int64_t* pos; // the get-data position
    int32_t row;  // diagnostics
    int64_t col;
    bool always_advance; // output values move also without a buffer
};

// Converts the value from its position into the buffer and moves the position.  A length
// query with a C type whose delivered width is fixed is answered without converting.
int32_t convert_value(rvi_stmt* stmt, const Target& t, int16_t ctype, void* buf, int64_t buf_len,
                      int64_t* ind, int64_t* oct_len, rvi_zone_info* ctx)
{
    if (buf == nullptr) {
        const int64_t fixed = rvi_get_d2c_val_len(ctype, rvi_get_client_dtype(t.dt->type), t.len);
        if (fixed != -1) {
            set_cells(ind, oct_len, fixed, 0);
            add_rec(stmt, RVI_WARN_STRING_TRUNCATE, t.row, t.col);
            return RVSQL_SUCCESS_WITH_INFO;
        }
    }
    const int64_t pos = *t.pos;
    if (pos < 0 || pos > t.len)
        return fail(stmt, RVI_ERR_INTERNAL, t.row, t.col);
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    const int32_t rc = rvi_dtype2ctype(t.dt, t.val + pos, static_cast<uint32_t>(t.len - pos), ctype, buf,
                                       buf_len, ctx, &consumed, &stored, &needed);
    if (rc < 0)
        return fail(stmt, rc, t.row, t.col);
    // A piece that carries no character (a buffer with room for the terminator alone) fails:
    // answering "more" would leave the position where it is, and a caller calling again while
    // it hears "more" would never end.  The position stays, so a larger buffer reads on.
    if (buf != nullptr && rc > RVI_WARN_SUCCESS && consumed == 0 && pos < t.len &&
        rvi_dtype_is_fix_len(t.dt->type) == 0)
        return fail(stmt, RVI_ERR_DATA_BUFFER, t.row, t.col);
    int32_t result = RVSQL_SUCCESS;
    if (rc > RVI_WARN_SUCCESS) {
        add_rec(stmt, rc, t.row, t.col);
        result = RVSQL_SUCCESS_WITH_INFO;
    }
    if (buf != nullptr || t.always_advance) {
        const int64_t next = pos + consumed;
        *t.pos = rvi_dtype_is_fix_len(t.dt->type) != 0 || next >= t.len ? RVI_GETDATA_DONE : next;
    }
    set_cells(ind, oct_len, needed, stored);
    return result;
}

// Row p of the row buffer: its record and the offset and length of each value.  Held rows are
// read in place; others through the fetch machinery.  0, a result to hand back unchanged, or
// -1 with a record.
int32_t locate_row(rvi_stmt* stmt, int64_t p, int32_t ncols, const uint8_t** rec, const int32_t** offs,
                   const int32_t** lens, int32_t row, int64_t col)
{
    cursor* cur = stmt->cursor;
    rowbuf* rb = rvi_cursor_rowbuf(cur);
    if (rb == nullptr)
        return fail(stmt, RVI_ERR_TYPE_NOT_CONVERTIBLE, row, col);
    const int64_t i = p - cur->buf_first;
    if (i >= 0 && i < cur->buf_rows) {
        if (i >= rb->arr_cap || rb->arr_cols < ncols || rb->recs == nullptr || rb->offs == nullptr ||
            rb->lens == nullptr)
            return fail(stmt, RVI_ERR_DATA_NOT_IN_BUF, row, col);
        *rec = rb->recs[i];
        *offs = rb->offs[i];
        *lens = rb->lens[i];
        return 0;
    }
    uint8_t** recs = nullptr;
    int32_t** o = nullptr;
    int32_t** l = nullptr;
    int64_t count = 0;
    const int32_t rc = rvi_get_rec_arr_from_rowbuf(stmt, p, &recs, &o, &l, &count);
    if (rc != 0 && rc != 1)
        return rc;
    if (count < 1 || recs == nullptr || o == nullptr || l == nullptr)
        return fail(stmt, RVI_ERR_DATA_NOT_IN_BUF, row, col);
    *rec = recs[0];
    *offs = o[0];
    *lens = l[0];
    return 0;
}

// The value of column c (from 1) of a located row, checked against the held bytes: the index
// was made from wire data.
bool value_in_buffer(const cursor* cur, const uint8_t* rec, int32_t off, int32_t len)
{
    const rowbuf* rb = rvi_cursor_rowbuf(const_cast<cursor*>(cur));
    if (rb == nullptr || rb->data == nullptr || rec < rb->data || off < 0 || len < 0)
        return false;
    const auto at = static_cast<uint64_t>(rec - rb->data);
    return at <= rb->buf_len && static_cast<uint64_t>(off) + static_cast<uint64_t>(len) <= rb->buf_len - at;
}

// The LOB state of a record, made on first use; null with -70017 recorded.
lob_info* lob_state(rvi_stmt* stmt, lob_info** ref, int32_t row, int64_t col)
{
    if (*ref == nullptr && (*ref = rvi_alloc_lob_info()) == nullptr)
        add_rec(stmt, RVI_ERR_OUT_OF_MEMORY, row, col);
    return *ref;
}

// Where a LOB value is read for get-data: the statement's row p and column c (both -1 for an
// output parameter), and the value's position.
struct LobAt {
    int64_t p;
    int32_t c;
    int64_t* pos;
    const lob_rs_elmt* el; // the prefetched value, if any
};

// The next piece of an out-of-row LOB value.
int32_t lob_piece(rvi_stmt* stmt, lob_info* li, const dtype_info* dt, const uint8_t* v, uint32_t vlen,
                  const LobAt& at, int16_t ctype, void* buf, int64_t buf_len, int64_t* ind, int64_t* oct_len,
                  rvi_zone_info* ctx)
{
    // A value read from its start again (a length query went before) decodes its descriptor
    // afresh.
    if (li->desc_read != 0 && *at.pos == 0 && li->data_len == 0)
        rvi_reset_lob_info(li);
    const uint8_t fmt = rvi_stmt_lob_fmt(stmt);
    rvi_lob_out o{};
    const int32_t rc =
        at.el != nullptr
            ? rvi_fill_lob_data_with_local_rs_n(stmt, fmt, at.el, li, at.p, at.c, ctype, dt, ctx, v, vlen,
                                                buf, buf_len, RVI_LOB_TO_GET_DATA, &o)
            : rvi_fill_lob_data_n(stmt, fmt, li, at.p, at.c, ctype, dt, ctx, v, vlen, buf, buf_len,
                                  RVI_LOB_TO_GET_DATA, &o);
    if (rc == RVSQL_NO_DATA) {
        *at.pos = RVI_GETDATA_DONE;
        return rc;
    }
    if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
        return rc;
    if (buf == nullptr || buf_len <= 0) {
        // A length query moves nothing: the next call reads the value from its start.
        set_cells(ind, oct_len, o.len, 0);
        return rc;
    }
    if (li->end != 0 && li->data_len == 0)
        *at.pos = RVI_GETDATA_DONE;
    else
        *at.pos += o.consumed;
    // The length still to come in the C type, as the reader counts it: the position counts
    // server bytes, and a TEXT's descriptor characters, neither of which is that.
    set_cells(ind, oct_len, o.len, o.stored);
    return rc;
}

// A LOB column or parameter value: a locator (C type 999), an out-of-row value piece by piece,
// or the in-row value converted from its position.
int32_t lob_value(rvi_stmt* stmt, lob_info** ref, const desc_id* id, const uint8_t* v, uint32_t vlen,
                  const LobAt& at, int16_t ctype, void* buf, int64_t buf_len, int64_t* ind, int64_t* oct_len,
                  rvi_zone_info* ctx, int32_t row, int64_t col)
{
    if (ctype == RVI_CTYPE_LOB_LOCATOR) {
        if (buf == nullptr) {
            set_cells(ind, oct_len, 8, 0);
            add_rec(stmt, RVI_WARN_STRING_TRUNCATE, row, col);
            return RVSQL_SUCCESS_WITH_INFO;
        }
        void* lctr = nullptr; // the buffer holds the locator handle
        memcpy(&lctr, buf, sizeof lctr);
        const int32_t filled = rvi_fill_loblctr_info_id(lctr, vlen, id, *ref, v, rvi_stmt_lob_fmt(stmt), stmt->con,
                                                        stmt->exec_svr, stmt->id_gen);
        if (filled != 0)
            return fail(stmt, rvi_fill_refusal(filled), row, col);
        set_cells(ind, oct_len, 8, 8);
        *at.pos = RVI_GETDATA_DONE;
        return RVSQL_SUCCESS;
    }
    lob_info* li = lob_state(stmt, ref, row, col);
    if (li == nullptr)
        return RVSQL_ERROR;
    if (vlen != 0 && (v[0] == RVI_LOB_KIND_OUTROW || v[0] == RVI_LOB_KIND_OUTROW_LEN64))
        return lob_piece(stmt, li, &id->dtype, v, vlen, at, ctype, buf, buf_len, ind, oct_len, ctx);
    const int32_t n = rvi_read_inrow_lob_info_n(stmt->con, li, v, vlen, rvi_stmt_lob_fmt(stmt));
    if (n < 0)
        return fail(stmt, n, row, col);
    const Target t{&id->dtype, v + n, li->total_len, at.pos, row, col, at.c < 0};
    return convert_value(stmt, t, ctype, buf, buf_len, ind, oct_len, ctx);
}

int32_t bookmark(rvi_stmt* stmt, const uint8_t* rec, int16_t ctype, void* buf, int64_t buf_len, int64_t* ind,
                 int64_t* oct_len, int32_t row)
{
    if (ctype != kCtypeBinary)
        return fail(stmt, RVI_ERR_C_TYPE, row, 0);
    if (buf == nullptr || buf_len < kBookmarkLen)
        return fail(stmt, RVI_ERR_DATA_BUFFER, row, 0);
    rvi_get_rowid(stmt->con, rec, static_cast<uint8_t*>(buf));
    stmt->ird.bookmark.getdata_off = RVI_GETDATA_DONE;
    set_cells(ind, oct_len, kBookmarkLen, kBookmarkLen);
    return RVSQL_SUCCESS;
}

// Column col of row p of a result in batch form.  Character and binary cells are read
// The plain value of an encrypted column's cipher text (cipher, len), made again by each call of a
// piecewise read and converted as the column's described type dt (a LOB's plain bytes are its
// whole value); fe_ref is the column's key reference, out whether the value is an output
// parameter's.  No locator: it would read the cipher text the server holds.
int32_t encrypted_value(rvi_stmt* stmt, const dtype_info* dt, const void* fe_ref, const uint8_t* cipher,
                        uint32_t len, int16_t ctype, void* buf, int64_t buf_len, int64_t* ind, int64_t* oct_len,
                        int64_t* pos, int32_t row, int64_t col, bool out, rvi_zone_info* ctx)
{
    if (ctype == RVI_CTYPE_LOB_LOCATOR)
        return fail(stmt, RVI_ERR_FE_DECRYPT, row, col);
    std::unique_ptr<uint8_t, void (*)(void*)> plain(static_cast<uint8_t*>(malloc(RVI_FE_VALUE_MAX + 1)), free);
    if (plain == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY, row, col);
    uint32_t n = 0;
    const int32_t d = rvi_fenc_decrypt(stmt, cipher, len, static_cast<const rvi_fe_col_info*>(fe_ref), plain.get(), &n);
    if (d != RVI_WARN_SUCCESS)
        return fail(stmt, d, row, col);
    const Target t{dt, plain.get(), static_cast<int64_t>(n), pos, row, col, out};
    return convert_value(stmt, t, ctype, buf, buf_len, ind, oct_len, ctx);
}

// piecewise through the single-value converter over their bytes and blanks, exactly as the row
// road reads a value, and a LOB column's cell (its descriptor) through the row road's LOB
// reader, locators included; the other types go out whole through the row-range converter for one
// row.  The position moves as on the row road: when a buffer was given (not when an indicator
// cell was), so a piecewise read without an indicator still ends with RVSQL_NO_DATA.
int32_t get_from_batch(rvi_stmt* stmt, ird_rec* ir, uint16_t col, int64_t p, int16_t ctype, void* buf,
                       int64_t buf_len, int64_t* ind, int64_t* oct_len, int64_t* pos, int32_t row, rvi_zone_info* ctx)
{
    int64_t avail = 0;
    int64_t off = 0;
    const int32_t rc = rvi_get_rs_bdta_by_row_pos(stmt, p, 1, &avail, &off);
    if (rc != 0)
        return rc == RVSQL_NO_DATA ? fail(stmt, RVI_ERR_DATA_NOT_IN_BUF, row, col) : rc;
    const bdta_rs* rs = rvi_cursor_bdta_rs(stmt->cursor);
    const auto r = static_cast<uint32_t>(off);
    if (col == 0) {
        if (ctype != kCtypeBinary)
            return fail(stmt, RVI_ERR_C_TYPE, row, 0);
        if (buf == nullptr || buf_len < kBookmarkLen)
            return fail(stmt, RVI_ERR_DATA_BUFFER, row, 0);
        if (rvi_bdta_rowid_col(rs) == nullptr)
            return fail(stmt, RVI_ERR_BOOKMARK, row, 0); // no ROWID column: no row to name
        rvi_bdta_rowid_bin(rs, r, static_cast<uint8_t*>(buf));
        *pos = RVI_GETDATA_DONE;
        set_cells(ind, oct_len, kBookmarkLen, kBookmarkLen);
        return RVSQL_SUCCESS;
    }
    const dtype_info* dt = &ir->id.dtype;
    const bdta3_col* c = rvi_bdta_col_of(rs, col, dt, ir->encrypted);
    if (c == nullptr)
        return fail(stmt, RVI_ERR_COMM_MESSAGE, row, col);
    if (rvi_bdta_cell_is_null(c, r) != 0) {
        if (ind == nullptr)
            return fail(stmt, RVI_ERR_INDICATOR_POINTER, row, col);
        set_cells(ind, oct_len, RVSQL_NULL_DATA, 0);
        *pos = RVI_GETDATA_DONE;
        return RVSQL_SUCCESS;
    }
    if (ir->encrypted != 0) {
        // A cell of cipher text, as a row record holds it.
        uint8_t local[256];
        uint8_t* heap = nullptr;
        int64_t vlen = 0;
        const uint8_t* v = rvi_bdta_str_value(c, r, local, sizeof local, &heap, &vlen);
        const int32_t got = v == nullptr         ? fail(stmt, RVI_ERR_OUT_OF_MEMORY, row, col)
                            : vlen > UINT32_MAX ? fail(stmt, RVI_ERR_COMM_MESSAGE, row, col)
                                                : encrypted_value(stmt, dt, ir->fe_ref, v, static_cast<uint32_t>(vlen),
                                                                  ctype, buf, buf_len, ind, oct_len, pos, row, col,
                                                                  false, ctx);
        if (heap != nullptr)
            ri_free(&rvi_mem_mgmt, heap);
        return got;
    }
    // BLOB and TEXT cells are string cells holding the descriptor; a column marked LOB over
    // another type holds no descriptor to read.
    const bool lob = rvi_dtype_is_lob(dt->type) != 0;
    if (ir->is_lob != 0 && !lob)
        return fail(stmt, RVI_ERR_TYPE_NOT_CONVERTIBLE, row, col);
    if (lob || rvi_bdta_type_is_str(dt->type) != 0) {
        // The value as the row road holds it (a LOB column's cell holds its descriptor), read
        // by the row road's readers.
        uint8_t local[256];
        uint8_t* heap = nullptr;
        int64_t vlen = 0;
        const uint8_t* v = rvi_bdta_str_value(c, r, local, sizeof local, &heap, &vlen);
        if (v == nullptr)
            return fail(stmt, RVI_ERR_OUT_OF_MEMORY, row, col);
        int32_t got = 0;
        if (!lob) {
            const Target t{dt, v, vlen, pos, row, col, false};
            got = convert_value(stmt, t, ctype, buf, buf_len, ind, oct_len, ctx);
        } else if (vlen > INT32_MAX) {
            got = fail(stmt, RVI_ERR_COMM_MESSAGE, row, col);
        } else {
            const LobAt at{p, col, pos, nullptr}; // no prefetch window over a batch
            got = lob_value(stmt, &ir->lob, &ir->id, v, static_cast<uint32_t>(vlen), at, ctype, buf, buf_len, ind,
                            oct_len, ctx, row, col);
        }
        if (heap != nullptr)
            ri_free(&rvi_mem_mgmt, heap);
        return got;
    }
    const int64_t len = rvi_get_nth_len_from_bdta(dt, c, r);
    if (buf == nullptr) {
        const int64_t fixed = rvi_get_d2c_val_len(ctype, rvi_get_client_dtype(dt->type), len);
        if (fixed != -1) {
            set_cells(ind, oct_len, fixed, 0);
            add_rec(stmt, RVI_WARN_STRING_TRUNCATE, row, col);
            return RVSQL_SUCCESS_WITH_INFO;
        }
    }
    uint8_t flag = 0;
    rvi_row_err_info ei;
    rvi_init_err_info_simple(&ei, &stmt->diag, &flag, 1, stmt->con->cnvt.lang, stmt->con->cnvt.client_code);
    ei.base = p;
    ei.col = static_cast<int16_t>(col);
    // One cell for the indicator and the full length, the octet-length cell for the bytes
    // stored: what the row road stores.
    const rvi_fill_info fi{buf, buf != nullptr ? buf_len : 0, ind, ind, oct_len};
    const int32_t cv = rvi_dtype2ctype_ex(dt, c, r, 1, ctype, ctx, nullptr, nullptr, &fi, &ei);
    if (cv < 0)
        return fail(stmt, cv, row, col);
    if (ei.n_err != 0)
        return RVSQL_ERROR;
    if (buf != nullptr)
        *pos = RVI_GETDATA_DONE;
    return ei.n_warn != 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_SUCCESS;
}

} // namespace

extern "C" {

int32_t rvi_out_data_nth(const uint8_t* area, uint32_t len, uint32_t k, const uint8_t** val, int64_t* val_len)
{
    if (area == nullptr && len != 0)
        return RVI_ERR_COMM_MESSAGE;
    uint64_t off = 0;
    for (uint32_t i = 0;; ++i) {
        if (len - off < 2)
            return RVI_ERR_COMM_MESSAGE;
        uint16_t head = 0;
        memcpy(&head, area + off, 2);
        off += 2;
        int64_t n = 0;
        if (head == RVI_OUT_LEN_NULL) {
            n = -1;
        } else if (head == RVI_OUT_LEN_LONG) {
            if (len - off < 4)
                return RVI_ERR_COMM_MESSAGE;
            int32_t l32 = 0;
            memcpy(&l32, area + off, 4);
            off += 4;
            if (l32 < 0)
                return RVI_ERR_COMM_MESSAGE;
            n = l32;
        } else {
            n = head;
        }
        if (n > 0 && static_cast<uint64_t>(n) > len - off)
            return RVI_ERR_COMM_MESSAGE;
        if (i == k) {
            *val = area + off;
            *val_len = n;
            return RVI_WARN_SUCCESS;
        }
        if (n > 0)
            off += static_cast<uint64_t>(n);
    }
}

int32_t rvi_deal_col_get(rvi_stmt* stmt, uint16_t col, int16_t ctype, void* buf, int64_t buf_len,
                         int64_t* ind, int64_t* oct_len, int32_t wide)
{
    cursor* cur = stmt->cursor;
    if (cur == nullptr || stmt->cursor_open == 0)
        return fail(stmt, stmt->rs_switched != 0 || stmt->seq_switched != 0 ? RVI_ERR_SWITCHED
                                                                           : RVI_ERR_FUNCTION_SEQUENCE,
                    kNoRow, kNoCol);
    const int64_t p = rvi_get_cursor_pos(cur);
    if (p < 0)
        return fail(stmt, RVI_ERR_CURSOR_STATUS, kNoRow, kNoCol);
    const int32_t ncols = stmt->ird.count;
    const int32_t lowest = stmt->use_bookmarks == 0 ? 1 : 0;
    if (col < lowest || col > ncols)
        return fail(stmt, RVI_ERR_COLUMN_INDEX, kNoRow, kNoCol);
    const rvi_desc* ard = stmt->cur_ard != nullptr ? stmt->cur_ard : &stmt->ard;
    if (stmt->cursor_type == 0 && ard->array_size > 1)
        return fail(stmt, RVI_ERR_CURSOR_POSITION, kNoRow, kNoCol);

    ird_rec* ir = nullptr;
    int64_t* pos = &stmt->ird.bookmark.getdata_off;
    if (col != 0) {
        ir = static_cast<ird_rec*>(rvi_desc_find_rec(&stmt->ird, col));
        if (ir == nullptr)
            return fail(stmt, RVI_ERR_COLUMN_INDEX, kNoRow, kNoCol);
        pos = &ir->getdata_off;
    }
    rvi_desc_ids_used(&stmt->ird); // the next fetch puts pos and the LOB state back
    if (*pos == RVI_GETDATA_DONE)
        return RVSQL_NO_DATA;

    Ctx ctx(stmt, &ctype, wide);
    // A fixed-width C type is written whole, whatever buffer length comes with it, in every
    // result form, and so is the default C type of a fixed-width column; a null buffer asks
    // only for the length.
    buf_len =
        buf == nullptr ? 0 : rvi_ad_out_elem_len(ctype, ir != nullptr ? &ir->id.dtype : nullptr, buf_len);
    const int32_t row = p + 1 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p + 1);

    // The cursor's own form decides the road (a form-1 answer is unpacked on the way).
    if (rvi_cursor_bdta_rs(cur) != nullptr) {
        return get_from_batch(stmt, ir, col, p, ctype, buf, buf_len, ind, oct_len, pos, row, &ctx.z);
    }

    const uint8_t* rec = nullptr;
    const int32_t* offs = nullptr;
    const int32_t* lens = nullptr;
    const int32_t rc = locate_row(stmt, p, ncols, &rec, &offs, &lens, row, col);
    if (rc != 0)
        return rc;
    if (col == 0)
        return bookmark(stmt, rec, ctype, buf, buf_len, ind, oct_len, row);

    const int32_t vlen = lens[col - 1];
    if (vlen == RVI_VALUE_NULL_LEN) {
        if (ind == nullptr)
            return fail(stmt, RVI_ERR_INDICATOR_POINTER, row, col);
        set_cells(ind, oct_len, RVSQL_NULL_DATA, 0);
        *pos = RVI_GETDATA_DONE;
        return RVSQL_SUCCESS;
    }
    if (!value_in_buffer(cur, rec, offs[col - 1], vlen))
        return fail(stmt, RVI_ERR_COMM_MESSAGE, row, col);
    // An encrypted value (of a LOB column too) is cipher text, never a descriptor.
    if (ir->encrypted != 0)
        return encrypted_value(stmt, &ir->id.dtype, ir->fe_ref, rec + offs[col - 1], static_cast<uint32_t>(vlen),
                               ctype, buf, buf_len, ind, oct_len, pos, row, col, false, &ctx.z);
    if (ir->is_lob != 0 || rvi_dtype_is_lob(ir->id.dtype.type) != 0) {
        const uint8_t* v = rec + offs[col - 1];
        LobAt at{p, col, pos, nullptr};
        if (ctype != RVI_CTYPE_LOB_LOCATOR && vlen != 0 &&
            (v[0] == RVI_LOB_KIND_OUTROW || v[0] == RVI_LOB_KIND_OUTROW_LEN64)) {
            uint8_t** recs = nullptr;
            int32_t** o = nullptr;
            int32_t** l = nullptr;
            int64_t held = 0;
            int32_t r = rvi_get_rec_arr_from_rowbuf(stmt, p, &recs, &o, &l, &held);
            if (r == 0)
                r = rvi_get_lob_rs_elmt_n(stmt, p, col, recs, o, l, held, &at.el);
            if (r != 0)
                return r;
        }
        return lob_value(stmt, &ir->lob, &ir->id, v, static_cast<uint32_t>(vlen), at, ctype, buf, buf_len, ind,
                         oct_len, &ctx.z, row, col);
    }
    const Target t{&ir->id.dtype, rec + offs[col - 1], vlen, pos, row, col, false};
    return convert_value(stmt, t, ctype, buf, buf_len, ind, oct_len, &ctx.z);
}

int32_t rvi_get_output_data_inner(rvi_stmt* stmt, uint16_t param, int16_t ctype, void* buf, int64_t buf_len,
                                  int64_t* ind, int64_t* oct_len, int32_t wide)
{
    const rvi_desc* ipd = &stmt->ipd;
    if (param == 0 || param > ipd->count)
        return fail(stmt, RVI_ERR_DESCRIBE_INDEX, kNoRow, kNoCol);
    auto* ip = static_cast<ipd_rec*>(rvi_desc_find_rec(ipd, param));
    if (ip == nullptr)
        return fail(stmt, RVI_ERR_DESCRIBE_INDEX, kNoRow, kNoCol);
    if (ip->out_getdata_off == RVI_GETDATA_DONE)
        return RVSQL_NO_DATA;
    if (ip->id.direction == 0)
        return fail(stmt, RVI_ERR_DESCRIBE_INDEX, kNoRow, kNoCol);
    rvi_desc_ids_used(&stmt->ipd); // the next execution puts the position and LOB state back
    // The area holds the values of the returned parameters only.
    uint32_t k = 0;
    for (int32_t n = 1; n < param; ++n) {
        const auto* before = static_cast<const ipd_rec*>(rvi_desc_find_rec(ipd, n));
        if (before != nullptr && before->id.direction != 0)
            ++k;
    }
    const uint8_t* val = nullptr;
    int64_t vlen = 0;
    const int32_t at = rvi_out_data_nth(stmt->out_data, stmt->out_data_len, k, &val, &vlen);
    if (at < 0)
        return fail(stmt, at, kNoRow, kNoCol);
    if (vlen < 0) {
        if (ind == nullptr)
            return fail(stmt, RVI_ERR_INDICATOR_POINTER, kNoRow, kNoCol);
        set_cells(ind, oct_len, RVSQL_NULL_DATA, 0);
        ip->out_getdata_off = RVI_GETDATA_DONE;
        return RVSQL_SUCCESS;
    }
    Ctx ctx(stmt, &ctype, wide);
    buf_len = buf == nullptr ? 0 : rvi_ad_out_elem_len(ctype, &ip->id.dtype, buf_len);
    if (ip->encrypted != 0)
        return encrypted_value(stmt, &ip->id.dtype, ip->fe_ref, val, static_cast<uint32_t>(vlen), ctype, buf, buf_len,
                               ind, oct_len, &ip->out_getdata_off, kNoRow, kNoCol, true, &ctx.z);
    if (ip->is_lob != 0 || rvi_dtype_is_lob(ip->id.dtype.type) != 0) {
        if (ctype > kCtypeDefault)
            return fail(stmt, RVI_ERR_C_TYPE, kNoRow, kNoCol);
        const LobAt at{-1, -1, &ip->out_getdata_off, nullptr};
        return lob_value(stmt, &ip->lob, &ip->id, val, static_cast<uint32_t>(vlen), at, ctype, buf, buf_len, ind,
                         oct_len, &ctx.z, kNoRow, kNoCol);
    }
    const Target t{&ip->id.dtype, val, vlen, &ip->out_getdata_off, kNoRow, kNoCol, true};
    return convert_value(stmt, t, ctype, buf, buf_len, ind, oct_len, &ctx.z);
}

int32_t rvi_get_data_inner(rhstmt handle, uint16_t col, int16_t ctype, void* buf, int64_t buf_len,
                           int64_t* ind, int64_t* oct_len, int32_t wide)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (stmt->out_stream_on == 0)
        return rvi_deal_col_get(stmt, col, ctype, buf, buf_len, ind, oct_len, wide);
    if (static_cast<int32_t>(col) != stmt->out_stream_param)
        return fail(stmt, RVI_ERR_DESCRIBE_INDEX, kNoRow, kNoCol);
    return rvi_get_output_data_inner(stmt, col, ctype, buf, buf_len, ind, oct_len, wide);
}

srint2 rvi_get_output_data(rhstmt handle, urint2 param, srint2 ctype, rpointer buf, slength buf_len,
                           slength* ind, slength* oct_len)
{
    rvi::stmt::CallLock serial(handle);
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    return static_cast<srint2>(rvi_get_output_data_inner(stmt, param, ctype, buf, buf_len, ind, oct_len, 0));
}

} // extern "C"

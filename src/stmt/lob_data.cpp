// LOB values of result sets and output parameters: piecewise delivery with a kept remainder,
// delivery from a prefetched value, object reads and the filling of LOB locators.

#include "stmt/lob_data.h"

#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"
#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_msg.h"
#include "stmt/lob_area.h"
#include "stmt/lob_inrow.h"
#include "stmt/lob_lctr.h"
#include "stmt/lob_req.h"
#include "stmt/lob_resp.h"
#include "text/charset.h"

#include <string.h>

namespace {

constexpr int16_t kCtypeChar = RVSQL_C_CHAR;
constexpr int16_t kCtypeBinary = 12;
constexpr int16_t kCtypeDefault = 30;
constexpr int16_t kCtypeObjFirst = 31;
constexpr int16_t kCtypeObjLast = 34;
constexpr int64_t kHandleLen = 8; // the lengths a filled locator or object reports
constexpr int32_t rc_no_data = RVSQL_NO_DATA;

bool is_obj_ctype(int16_t t)
{
    return t >= kCtypeObjFirst && t <= kCtypeObjLast;
}

bool is_char_lob(const dtype_info* dt)
{
    return dt->type == DT_CLOB;
}

// Diagnostics name the row + 1 when both row and column are given, else the row as it is.
int64_t diag_row(int64_t row, int32_t col)
{
    return row != -1 && col != -1 ? row + 1 : row;
}

int32_t fail(rvi_stmt* stmt, int32_t code, int64_t row, int32_t col)
{
    rvi_stmt_add_rec(stmt, code, col, diag_row(row, col));
    return code > 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_ERROR;
}

// A conversion that answered a cut having taken nothing: not one character fits.
bool nothing_fits(int32_t rc, uint32_t consumed, int64_t stored)
{
    return rc > RVI_WARN_SUCCESS && consumed == 0 && stored <= 0;
}

// The one rule for a buffer that holds not one character of the value, on every road: get-data
// fails and keeps the value where it was (a call answering "more" without delivering would be
// called again for ever); a bound element goes on as a VARCHAR does, with the empty text and
// 70004.  True when the reader is to fail (recorded).
bool refused_for_room(rvi_stmt* stmt, uint8_t to, int64_t row, int32_t col)
{
    if (to != RVI_LOB_TO_GET_DATA)
        return false;
    fail(stmt, RVI_ERR_DATA_BUFFER, row, col);
    return true;
}

// Bytes the converter leaves free at the end of the destination for its terminator: none for
// bytes (a BLOB's default C type is binary).
int64_t term_room(int16_t ctype, const rvi_zone_info* ctx, const dtype_info* dt)
{
    if (ctype != kCtypeChar && (ctype != kCtypeDefault || !is_char_lob(dt)))
        return 0;
    return rvi_lob_text_term(ctx);
}

// The server length of a LOB's announced length for BLOB byte checks: -1 when it says nothing
// about bytes (TEXT counts characters, a kind-2 length of all ones is unknown).
int64_t announced_bytes(const lob_info* li, const dtype_info* dt)
{
    if (is_char_lob(dt))
        return -1;
    if (li->kind == RVI_LOB_KIND_OUTROW && li->total_len == 0xFFFFFFFFll)
        return -1;
    return li->total_len;
}

// Bytes of whole characters of the server code page at the front of n bytes.
uint32_t whole_chars(const uint8_t* p, uint32_t n, int32_t svr_code)
{
    int64_t chars = 0;
    int64_t bytes = 0;
    rvi_cacl_chars(reinterpret_cast<const char*>(p), n, svr_code, &chars, &bytes);
    return static_cast<uint32_t>(bytes);
}

// Decodes the descriptor into li when li has not read one for this value.
int32_t ensure_desc(rvi_stmt* stmt, uint8_t lob_fmt, lob_info* li, const uint8_t* desc, uint32_t desc_len,
                    int64_t row, int32_t col)
{
    if (li->desc_read != 0)
        return 0;
    const int32_t n = rvi_read_outrow_lob_info_n(stmt->con, li, desc, desc_len, lob_fmt);
    if (n < 0)
        return fail(stmt, n, row, col);
    li->null_flag = 0;
    li->data_len = 0;
    li->end = 0;
    li->got = 0;
    return 0;
}

// The state of one delivery into the application's buffer.
struct Fill {
    rvi_stmt* stmt;
    lob_info* li;
    int64_t row;
    int32_t col;
    int16_t ctype;
    const dtype_info* dt;
    rvi_zone_info* ctx;
    uint8_t* dst;
    int64_t cap;
    uint8_t to;            // RVI_LOB_TO_*
    uint64_t before;       // server bytes handed over before this call
    int64_t s = 0;         // bytes stored
    int64_t c = 0;         // server bytes consumed
};

// Converts the whole-character front of the kept bytes into the space left.  0 when all of it
// went in, 1 when the destination filled up (the rest is kept), -1 with a record.
int32_t convert_kept(Fill& f)
{
    lob_info* li = f.li;
    const uint32_t n = li->data_len;
    uint32_t whole = n;
    if (is_char_lob(f.dt) && li->end == 0)
        whole = whole_chars(li->data, n, f.stmt->con->cnvt.svr_code);
    if (whole == 0)
        return 0;
    uint32_t consumed = 0;
    int64_t stored = 0, needed = 0;
    const int32_t rc = rvi_dtype2ctype(f.dt, li->data, whole, f.ctype, f.dst + f.s, f.cap - f.s, f.ctx, &consumed,
                                       &stored, &needed);
    if (rc < 0)
        return fail(f.stmt, rc, f.row, f.col);
    if (consumed > whole)
        consumed = whole;
    if (f.s == 0 && nothing_fits(rc, consumed, stored) && refused_for_room(f.stmt, f.to, f.row, f.col))
        return RVSQL_ERROR;
    memmove(li->data, li->data + consumed, n - consumed);
    li->data_len = n - consumed;
    f.s += stored > 0 ? stored : 0;
    f.c += consumed;
    if (rc > RVI_WARN_SUCCESS)
        return 1;
    if (li->end != 0 && consumed < whole)
        // The value ends inside a character: those bytes are no character, and keeping them
        // would read them again forever.
        li->data_len = 0;
    return 0;
}

// One more piece behind the kept bytes.  0, or a failing code (recorded).
int32_t next_piece(Fill& f)
{
    lob_info* li = f.li;
    const uint32_t room = RVI_LOB_DATA_MAX - li->data_len;
    const int32_t ask = room < RVI_LOB_GET_PIECE ? static_cast<int32_t>(room) : RVI_LOB_GET_PIECE;
    int32_t got = 0;
    const int32_t rc =
        lob_get_data(li, f.stmt, f.stmt->con, &f.stmt->diag, f.row, f.col, is_char_lob(f.dt) ? 1 : 0, ask,
                     li->data + li->data_len, static_cast<uint32_t>(ask), &got);
    if (rc != 0)
        return rc;
    li->got += static_cast<uint64_t>(got);
    const int64_t announced = announced_bytes(li, f.dt);
    if ((announced >= 0 && li->got > static_cast<uint64_t>(announced)) || (got == 0 && li->end == 0))
        // More bytes than the descriptor announced, or a piece that moves nothing on.
        return fail(f.stmt, RVI_ERR_COMM_MESSAGE, f.row, f.col);
    li->data_len += static_cast<uint32_t>(got);
    return 0;
}

// Bytes of the C type one server byte of a BLOB becomes: the bytes themselves, or two hex
// digits (as UTF-16 units, four bytes); 0 for a C type whose width this does not tell.
int64_t blob_width(int16_t ctype, const rvi_zone_info* ctx)
{
    if (ctype == kCtypeBinary || ctype == kCtypeDefault)
        return 1;
    if (ctype == kCtypeChar && ctx != nullptr)
        return ctx->client_code == PG_UTF16 ? 4 : 2;
    return 0;
}

// What the value held still to come, in the C type, when the call began, s bytes of it now
// stored: for a BLOB of announced length, from the server bytes not handed over before the
// call; else, once the server has sent the last piece, what was stored and what the kept bytes
// convert to.  Neither known (a TEXT whose length counts characters, a piece still to come), or
// an announced length whose count in the C type a 64-bit length cannot hold: RVSQL_NO_TOTAL,
// never a count that may fall short of what comes.
int64_t to_come(const lob_info* li, const dtype_info* dt, int16_t ctype, rvi_zone_info* ctx, uint64_t before,
                int64_t s)
{
    const int64_t announced = announced_bytes(li, dt);
    const int64_t width = blob_width(ctype, ctx);
    if (!is_char_lob(dt) && announced >= 0 && width > 0 && before <= static_cast<uint64_t>(announced)) {
        const int64_t left = announced - static_cast<int64_t>(before);
        return left > INT64_MAX / width ? RVSQL_NO_TOTAL : width * left;
    }
    if (li->end == 0 || ctx == nullptr)
        return RVSQL_NO_TOTAL;
    if (li->data_len == 0)
        return s;
    uint32_t consumed = 0;
    int64_t stored = 0, needed = 0;
    const int32_t rc = rvi_dtype2ctype(dt, li->data, li->data_len, ctype, nullptr, 0, ctx, &consumed, &stored,
                                       &needed);
    return rc < 0 || needed < 0 ? RVSQL_NO_TOTAL : s + needed;
}

int32_t more_remains(Fill& f, rvi_lob_out* out)
{
    out->len = to_come(f.li, f.dt, f.ctype, f.ctx, f.before, f.s);
    out->stored = f.s;
    out->consumed = f.c;
    rvi_stmt_add_rec(f.stmt, RVI_WARN_STRING_TRUNCATE, f.col, diag_row(f.row, f.col));
    return RVSQL_SUCCESS_WITH_INFO;
}

// A buffer with no room beside the terminator, found before anything is read: get-data reads
// nothing; a bound element gets the conversion of no text (its terminator, where the buffer
// has room for it).
int32_t no_room(Fill& f, rvi_lob_out* out)
{
    if (refused_for_room(f.stmt, f.to, f.row, f.col))
        return RVSQL_ERROR;
    uint32_t consumed = 0;
    int64_t stored = 0, needed = 0;
    const int32_t rc =
        rvi_dtype2ctype(f.dt, f.li->data, 0, f.ctype, f.dst, f.cap, f.ctx, &consumed, &stored, &needed);
    if (rc < 0)
        return fail(f.stmt, rc, f.row, f.col);
    return more_remains(f, out);
}

// Length query without a buffer: what the whole read from here would deliver, where known.
int32_t length_only(rvi_stmt* stmt, int64_t len, int64_t row, int32_t col, rvi_lob_out* out)
{
    out->len = len;
    out->stored = 0;
    rvi_stmt_add_rec(stmt, RVI_WARN_STRING_TRUNCATE, col, diag_row(row, col));
    return RVSQL_SUCCESS_WITH_INFO;
}

// An area for a whole LOB of an object read: grows as bytes arrive.
struct ObjArea {
    rvi_lob_area a;
    uint8_t*& p = a.p;
    uint64_t len = 0;
    bool reserve(uint64_t need)
    {
        uint64_t n = a.cap == 0 ? RVI_LOB_DATA_MAX : a.cap;
        while (n < need)
            n *= 2;
        return need <= a.cap || a.grow_to(n, len);
    }
};

int32_t obj_convert(rvi_stmt* stmt, const uint8_t* src, uint64_t n, int64_t row, int32_t col, int16_t ctype,
                    const dtype_info* dt, rvi_zone_info* ctx, void* dst, int64_t cap, rvi_lob_out* out)
{
    if (n > UINT32_MAX)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY, row, col);
    uint32_t consumed = 0;
    int64_t stored = 0, needed = 0;
    const int32_t rc =
        rvi_dtype2ctype(dt, src, static_cast<uint32_t>(n), ctype, dst, cap, ctx, &consumed, &stored, &needed);
    if (rc < 0)
        return fail(stmt, rc, row, col);
    out->len = kHandleLen;
    out->stored = kHandleLen;
    out->consumed = consumed;
    return 0;
}

// The bytes of a whole descriptor handed over without a count: what its kind says, read only
// when li has not read a descriptor yet (a later call of the same value may pass none).
uint32_t whole_desc_len(const rvi_stmt* stmt, const lob_info* li, const uint8_t* desc, uint8_t lob_fmt)
{
    return li->desc_read == 0 && desc != nullptr ? rvi_lob_desc_len(stmt->con, desc, lob_fmt) : 0;
}

// A delivery's lengths into the bound element's cells, as the row road stores them.
int32_t deliver(int32_t rc, const rvi_lob_out& o, int64_t* ind, int64_t* oct, int64_t* consumed,
                int64_t* len2)
{
    if (consumed != nullptr)
        *consumed = o.consumed;
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO)
        rvi_set_ind_oct_len(o.len, o.stored, ind, oct, len2);
    return rc;
}

} // namespace

extern "C" {

uint8_t rvi_stmt_lob_fmt(const rvi_stmt* stmt)
{
    const rvi_con* con = stmt->con;
    const rvi_con_svr_info* s =
        stmt->exec_svr == MSGBUF_TARGET_STANDBY && con->svr_standby != nullptr ? con->svr_standby : con->svr;
    return s != nullptr ? s->key.lob_fmt : 0;
}

int32_t lob_get_data(lob_info* li, rvi_stmt* stmt, rvi_con* con, rvi_diag* diag, int64_t row, int32_t col,
                     uint8_t is_char, int32_t piece_len, uint8_t* dst, uint32_t cap, int32_t* got)
{
    *got = 0;
    const rvi_cnvt_info& cp = con->cnvt;
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    if (b == nullptr) {
        rvi_diag_add_rec(diag, RVI_ERR_OUT_OF_MEMORY, rvi_diag_row(diag_row(row, col)), col, nullptr, cp.lang, cp.client_code);
        return RVSQL_ERROR;
    }
    int32_t rc = rvi_req_get_data(b, li, stmt, is_char, piece_len);
    if (rc == 0) {
        // The value is named by ids of the session that answered the execution: asked of it alone
        // (a piece after a switch would be another LOB's, or none).
        rvi_stmt_pin_to_exec(stmt, b);
        rc = rvi_msg(con, b);
    }
    if (rc < 0) {
        rvi_diag_add_rec(diag, rc, rvi_diag_row(diag_row(row, col)), col, nullptr, cp.lang, cp.client_code);
        rvi_release_con_msgbuf(con, b);
        return RVSQL_ERROR;
    }
    rc = rvi_resp_get_data(diag, li, b, dst, cap, got, &cp);
    rvi_release_con_msgbuf(con, b);
    return rc;
}

int32_t rvi_fill_lob_data_n(rvi_stmt* stmt, uint8_t lob_fmt, lob_info* li, int64_t row, int32_t col,
                            int16_t ctype, const dtype_info* dt, rvi_zone_info* ctx, const uint8_t* desc,
                            uint32_t desc_len, void* dst, int64_t cap, uint8_t to, rvi_lob_out* out)
{
    *out = rvi_lob_out{0, 0, 0};
    if (ensure_desc(stmt, lob_fmt, li, desc, desc_len, row, col) != 0)
        return RVSQL_ERROR;
    const uint64_t before = li->got - li->data_len;
    if (dst == nullptr || cap <= 0)
        return length_only(stmt, to_come(li, dt, ctype, ctx, before, 0), row, col, out);
    if (is_obj_ctype(ctype))
        return rvi_fill_lob_data_to_obj(stmt, li, row, col, ctype, dt, ctx, dst, cap, out);
    if (li->total_len == 0) {
        li->end = 1;
        li->data_len = 0;
        return 0;
    }
    if (li->end != 0 && li->data_len == 0)
        return rc_no_data;
    Fill f{stmt, li, row, col, ctype, dt, ctx, static_cast<uint8_t*>(dst), cap, to, before};
    const int64_t keep = term_room(ctype, ctx, dt);
    if (cap <= keep)
        return no_room(f, out);
    for (;;) {
        if (li->data_len != 0) {
            const int32_t rc = convert_kept(f);
            if (rc < 0)
                return rc;
            if (rc > 0)
                return more_remains(f, out);
        }
        if ((li->end != 0 && li->data_len == 0) || f.cap - f.s <= keep)
            break;
        const int32_t rc = next_piece(f);
        if (rc != 0)
            return rc;
    }
    if (li->end != 0 && li->data_len == 0) {
        out->len = f.s;
        out->stored = f.s;
        out->consumed = f.c;
        return 0;
    }
    return more_remains(f, out);
}

int32_t rvi_fill_lob_data_with_local_rs_n(rvi_stmt* stmt, uint8_t lob_fmt, const lob_rs_elmt* el,
                                          lob_info* li, int64_t row, int32_t col, int16_t ctype,
                                          const dtype_info* dt, rvi_zone_info* ctx, const uint8_t* desc,
                                          uint32_t desc_len, void* dst, int64_t cap, uint8_t to,
                                          rvi_lob_out* out)
{
    *out = rvi_lob_out{0, 0, 0};
    if (li->desc_read == 0) {
        if (ensure_desc(stmt, lob_fmt, li, desc, desc_len, row, col) != 0)
            return RVSQL_ERROR;
        li->data_len = 0;
    }
    const int64_t total = el->len;
    li->total_len = total;
    if ((dst == nullptr || cap <= 0) && ctype != kCtypeChar && ctype != kCtypeDefault)
        return length_only(stmt, total, row, col, out);
    li->end = 1;
    if (is_obj_ctype(ctype))
        return rvi_fill_lob_data_to_obj_with_local_rs(stmt, el, row, col, ctype, dt, ctx, dst, cap, out);
    if (total == 0) {
        li->data_len = 0;
        return 0;
    }
    const uint32_t from = li->data_len == 0 ? 0 : static_cast<uint32_t>(total) - li->data_len;
    const uint32_t n = static_cast<uint32_t>(total) - from;
    uint32_t consumed = 0;
    int64_t stored = 0, needed = 0;
    const int32_t rc =
        rvi_dtype2ctype(dt, el->data + from, n, ctype, dst, dst == nullptr ? 0 : cap, ctx, &consumed, &stored, &needed);
    if (rc < 0)
        return fail(stmt, rc, row, col);
    if (dst != nullptr && cap > 0) {
        if (nothing_fits(rc, consumed, stored) && refused_for_room(stmt, to, row, col))
            return RVSQL_ERROR;
        li->data_len = n - (consumed < n ? consumed : n);
    }
    out->len = needed;
    out->stored = stored > 0 ? stored : 0;
    out->consumed = consumed;
    if (rc > RVI_WARN_SUCCESS) {
        rvi_stmt_add_rec(stmt, rc, col, diag_row(row, col));
        return RVSQL_SUCCESS_WITH_INFO;
    }
    return 0;
}

int32_t rvi_fill_lob_data(rvi_stmt* stmt, uint8_t lob_fmt, lob_info* li, int64_t row, int32_t col,
                          int16_t ctype, const dtype_info* dt, rvi_zone_info* ctx, const uint8_t* desc,
                          void* dst, int64_t cap, int64_t* ind, int64_t* oct, int64_t* consumed,
                          int64_t* len2)
{
    rvi_lob_out o{};
    const int32_t rc = rvi_fill_lob_data_n(stmt, lob_fmt, li, row, col, ctype, dt, ctx, desc,
                                           whole_desc_len(stmt, li, desc, lob_fmt), dst, cap, RVI_LOB_TO_BOUND,
                                           &o);
    return deliver(rc, o, ind, oct, consumed, len2);
}

int32_t rvi_fill_lob_data_with_local_rs(const lob_rs_elmt* el, rvi_stmt* stmt, uint8_t lob_fmt, lob_info* li,
                                        int64_t row, int32_t col, int16_t ctype, const dtype_info* dt,
                                        rvi_zone_info* ctx, const uint8_t* desc, void* dst, int64_t cap,
                                        int64_t* ind, int64_t* oct, int64_t* consumed, int64_t* len2)
{
    rvi_lob_out o{};
    const int32_t rc =
        rvi_fill_lob_data_with_local_rs_n(stmt, lob_fmt, el, li, row, col, ctype, dt, ctx, desc,
                                          whole_desc_len(stmt, li, desc, lob_fmt), dst, cap, RVI_LOB_TO_BOUND,
                                          &o);
    return deliver(rc, o, ind, oct, consumed, len2);
}

int32_t rvi_fill_lob_data_to_obj(rvi_stmt* stmt, lob_info* li, int64_t row, int32_t col, int16_t ctype,
                                 const dtype_info* dt, rvi_zone_info* ctx, void* dst, int64_t cap, rvi_lob_out* out)
{
    // The whole value first: into an area of the announced length when that is known and not
    // above RVI_LOB_OBJ_HEAP_MAX, else into one that grows; never more than announced.
    const int64_t announced = announced_bytes(li, dt);
    ObjArea a;
    uint64_t first = RVI_LOB_DATA_MAX;
    if (announced > 0 && static_cast<uint64_t>(announced) <= RVI_LOB_OBJ_HEAP_MAX)
        first = static_cast<uint64_t>(announced);
    if (!a.reserve(first))
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY, row, col);
    if (li->data_len != 0) { // bytes an earlier call kept
        memcpy(a.p, li->data, li->data_len);
        a.len = li->data_len;
        li->data_len = 0;
    }
    while (li->end == 0) {
        if (!a.reserve(a.len + RVI_LOB_GET_PIECE))
            return fail(stmt, RVI_ERR_OUT_OF_MEMORY, row, col);
        int32_t got = 0;
        const int32_t rc = lob_get_data(li, stmt, stmt->con, &stmt->diag, row, col, is_char_lob(dt) ? 1 : 0,
                                        RVI_LOB_GET_PIECE, a.p + a.len, RVI_LOB_GET_PIECE, &got);
        if (rc != 0)
            return rc;
        a.len += static_cast<uint64_t>(got);
        li->got += static_cast<uint64_t>(got);
        if ((announced >= 0 && a.len > static_cast<uint64_t>(announced)) || (got == 0 && li->end == 0))
            return fail(stmt, RVI_ERR_COMM_MESSAGE, row, col);
    }
    return obj_convert(stmt, a.p, a.len, row, col, ctype, dt, ctx, dst, cap, out);
}

int32_t rvi_fill_lob_data_to_obj_with_local_rs(rvi_stmt* stmt, const lob_rs_elmt* el, int64_t row, int32_t col,
                                               int16_t ctype, const dtype_info* dt, rvi_zone_info* ctx, void* dst,
                                               int64_t cap, rvi_lob_out* out)
{
    return obj_convert(stmt, el->data, static_cast<uint64_t>(el->len), row, col, ctype, dt, ctx, dst, cap, out);
}

int32_t rvi_fill_loblctr_info(void* lctr, int64_t len, const ird_rec* ir, const uint8_t* value,
                              uint8_t lob_fmt, int32_t svr)
{
    if (hhead_magic_valid(lctr, RVSQL_HANDLE_LOB_LOCATOR) == 0)
        return RVSQL_INVALID_HANDLE;
    rvi_con* con = static_cast<rvi_lob_lctr*>(lctr)->con;
    int64_t gen = 0;
    uint8_t rw = 0;
    rvi_msg_session_state(con, &gen, &rw);
    return rvi_fill_loblctr_info_id(lctr, len, &ir->id, ir->lob, value, lob_fmt, con, svr, gen);
}

int32_t rvi_fill_loblctr_info_id(void* lctr, int64_t len, const desc_id* id, const lob_info* col_li,
                                 const uint8_t* value, uint8_t lob_fmt, const rvi_con* con, int32_t svr,
                                 int64_t gen)
{
    if (hhead_magic_valid(lctr, RVSQL_HANDLE_LOB_LOCATOR) == 0)
        return RVSQL_INVALID_HANDLE;
    auto* lob = static_cast<rvi_lob_lctr*>(lctr);
    rvi_diag_clear_inl(&lob->diag);
    // The value names a LOB of con's session: a locator of another connection would send its
    // ids to that connection's server.  It stays as it was, and says why.
    if (lob->con != con) {
        const rvi_cnvt_info& cp = lob->con->cnvt;
        rvi_diag_add_rec(&lob->diag, RVI_ERR_HANDLE_STATUS, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, cp.lang,
                         cp.client_code);
        return RVI_ERR_HANDLE_STATUS;
    }
    lob->dtype = id->dtype;
    lob->svr = svr == MSGBUF_TARGET_STANDBY ? MSGBUF_TARGET_STANDBY : MSGBUF_TARGET_PRIMARY;
    lob->bound_svr = lob->svr;
    lob->gen = gen;
    rvi_lob_forget_server_state(lob);
    rvi_reset_lob_info(&lob->info);
    if (col_li != nullptr && col_li->tab_id != 0xFFFFFFFFu) {
        lob->info.tab_id = col_li->tab_id;
        lob->info.col_id = col_li->col_id;
    }
    int32_t rc = 0;
    if (len == RVI_VALUE_NULL_LEN) {
        lob->info.null_flag = 1;
    } else if (len <= 0 || len > UINT32_MAX || value == nullptr) {
        rc = RVI_ERR_COMM_MESSAGE;
    } else if (value[0] != RVI_LOB_KIND_OUTROW && value[0] != RVI_LOB_KIND_OUTROW_LEN64) {
        const int32_t n =
            rvi_read_inrow_lob_info_n(lob->con, &lob->info, value, static_cast<uint32_t>(len), lob_fmt);
        // The decoder bounds the value by the bytes that follow; the area bounds it as well.
        if (n < 0)
            rc = n;
        else if (lob->info.total_len > RVI_LOB_DATA_MAX)
            rc = RVI_ERR_COMM_MESSAGE;
        else {
            rvi_lob_note_data(lob, static_cast<uint32_t>(lob->info.total_len));
            memcpy(lob->info.data, value + n, static_cast<size_t>(lob->info.total_len));
            lob->info.data_len = static_cast<uint32_t>(lob->info.total_len);
        }
    } else {
        const int32_t n =
            rvi_read_outrow_lob_info_n(lob->con, &lob->info, value, static_cast<uint32_t>(len), lob_fmt);
        if (n < 0)
            rc = n;
    }
    if (rc < 0) {
        const rvi_cnvt_info& cp = lob->con->cnvt;
        rvi_diag_add_rec(&lob->diag, rc, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, cp.lang, cp.client_code);
        rvi_init_lob_info(&lob->info);
        lob->bound_svr = -1;
        return RVSQL_ERROR;
    }
    if (len != RVI_VALUE_NULL_LEN)
        lob->info.null_flag = 0;
    rvi_lob_take_position(lob);
    return 0;
}

} // extern "C"

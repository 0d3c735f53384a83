// The auto form of packed batch blocks (see bdta3_auto.h).
//
// The writer goes through one bounded cursor like the other writers: a
// caller's buffer that is too small gives -503 and is never overrun.  The
// readers walk the whole body first, bounded by its end, and only read a
// body that passed, so no batch is made and no row is written for a block
// that turns out to be damaged.
#include "batch/bdta3_auto.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "batch/bdta3_str.h"
#include "batch/bdta3_unpack.h"
#include "batch/bdta3_unpack_check.h"
#include "containers/mo_block.h"
#include "cpr/cpr.h"
#include "errlog/elog.h"
#include "types/dta_err.h"
#include "types/ntype.h"

using rvi::batch::elem_at;
using rvi::batch::Kind;
using rvi::batch::kind_of;
using rvi::batch::load;
using rvi::batch::phys_row;
using rvi::batch::str_cell;
using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;

namespace {

constexpr uint32_t kHdr = BDTA3_PACK_HDR_LEN;
constexpr uint8_t kTrialLast = 3;   // counter low bytes 0 .. 3 are trial blocks
constexpr uint8_t kDecide = 4;      // ... and 4 decides
constexpr uint8_t kCompressOn = 0x01; // auto_flags: keep compressing in this cycle
constexpr int32_t kMaxBlanks = 32767;

constexpr uint8_t flag_of(uint8_t enc)
{
    return static_cast<uint8_t>(enc << BDTA3_AUTO_ENC_SHIFT | BDTA3_AUTO_NULL_BITS | BDTA3_AUTO_ALL_VALUES);
}
constexpr uint8_t kFlagBytes = 0;
constexpr uint8_t kFlagBits = BDTA3_AUTO_NULL_BITS;
constexpr uint8_t kFlagPlain = flag_of(0);

uint8_t enc_of(uint8_t flag)
{
    return static_cast<uint8_t>((flag >> BDTA3_AUTO_ENC_SHIFT) & 7);
}

// Value widths of the integer encodings: 4, 8, or 0 for the character
// kinds (one string value) and -1 for types without encodings.
int32_t enc_width(uint16_t type)
{
    switch (kind_of(type)) {
    case Kind::i32: return 4;
    case Kind::i64: return 8;
    default: return ntype_is_charactor(type) != 0 ? 0 : -1;
    }
}

// ---------------------------------------------------------------- writing

using Sink = rvi::batch::BoundedOut;

int64_t int_at(const bdta3_col* col, uint32_t row, int32_t width)
{
    const uint8_t* e = elem_at(col->data, phys_row(col, row));
    return width == 4 ? int64_t{load<int32_t>(e)} : load<int64_t>(e);
}

struct Choice {
    uint8_t flag;
    int64_t base;
};

// The encoding of an integer column without NULLs, its k-th packed value
// by value(k).  The span is tested once per chunk of rows: the loop inside
// a chunk has no exit, so the compiler can widen it.
template <typename Value> Choice choose_int_by(uint32_t n, Value value)
{
    constexpr uint32_t kChunk = 256;
    const int64_t first = value(0);
    int64_t lo = first, hi = first;
    bool same = true, run = true;
    for (uint32_t at = 1; at < n; at += kChunk) {
        const uint32_t end = std::min(n, at + kChunk);
        for (uint32_t k = at; k < end; k++) {
            const int64_t v = value(k);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            same &= v == first;
            // first + k without overflow: the span check below ends the
            // scan long before k could carry a value past INT64_MAX.
            run &= static_cast<uint64_t>(v) == static_cast<uint64_t>(first) + k;
        }
        // The span as an unsigned difference: exact for any two int64.
        if (static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) > BDTA3_AUTO_MAX_SPAN)
            return {kFlagPlain, 0};
    }
    if (same)
        return {flag_of(BDTA3_AUTO_ENC_ONE), first};
    if (run)
        return {flag_of(BDTA3_AUTO_ENC_RUN), first};
    return {flag_of(BDTA3_AUTO_ENC_DELTA), lo};
}

template <typename T> Choice choose_int(const bdta3_col* col, uint32_t start, uint32_t n)
{
    // Rows in order without a map are read straight from the value array.
    if (col->row_map == nullptr) {
        const uint8_t* v = col->data->values + uint64_t{start} * sizeof(T);
        return choose_int_by(n, [v](uint32_t k) { return int64_t{load<T>(v + uint64_t{k} * sizeof(T))}; });
    }
    return choose_int_by(n, [&](uint32_t k) { return int_at(col, start + k, sizeof(T)); });
}

bool same_str(const bdta3_colstr* a, const bdta3_colstr* b)
{
    return a->len == b->len && a->n_blanks == b->n_blanks && (a->len == 0 || memcmp(a->data, b->data, a->len) == 0);
}

// The flag of one column: its statuses first, then (no NULL, enough rows)
// an encoding for the integer and character kinds.
Choice choose(const bdta3* b, uint16_t i, uint32_t start, uint32_t n)
{
    const bdta3_col* col = &b->cols[i];
    const uint8_t* status = col->data->status;
    bool marks = false, nulls = false;
    if (col->row_map == nullptr) {
        // In order: eight statuses a word.  A status above 1 leaves a bit
        // outside bit 0 of its byte; a NULL clears bit 0 in the AND.
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        const uint8_t* p = status + start;
        uint64_t high = 0, all = ~0ull;
        uint32_t k = 0;
        for (; k + 8 <= n; k += 8) {
            const uint64_t w = load<uint64_t>(p + k);
            high |= w & ~kOnes;
            all &= w;
        }
        for (; k < n; k++) {
            high |= p[k] & ~1u;
            all &= p[k] | ~uint64_t{1};
        }
        marks = high != 0;
        nulls = (all & kOnes) != kOnes;
    } else {
        for (uint32_t k = 0; k < n && !marks; k++) {
            const uint8_t s = status[col->row_map[start + k]];
            marks = s > DOP_VALUE;
            nulls = nulls || s == DOP_NULL;
        }
    }
    if (marks)
        return {kFlagBytes, 0};
    if (nulls)
        return {kFlagBits, 0};
    if (n < BDTA3_AUTO_MIN_ROWS)
        return {kFlagPlain, 0};
    if (col->data->set == bdta3_set_int || col->data->set == bdta3_set_int64)
        return col->data->set == bdta3_set_int ? choose_int<int32_t>(col, start, n)
                                               : choose_int<int64_t>(col, start, n);
    if (ntype_is_charactor(b->types[i]) == 0)
        return {kFlagPlain, 0};
    const bdta3_colstr* first = str_cell(col->data, phys_row(col, start));
    for (uint32_t k = 1; k < n; k++)
        if (!same_str(first, str_cell(col->data, phys_row(col, start + k))))
            return {kFlagPlain, 0};
    return {flag_of(BDTA3_AUTO_ENC_ONE), 0};
}

// The values part of an encoded column into s: the first packed row's
// value (one value, a run), or base and the n deltas.  0, -503 when it
// does not fit, -543 for a type without encodings.
int32_t pack_optimize(Sink& s, uint16_t type, const bdta3_col* col, uint32_t start, uint32_t n, int64_t base,
                      uint8_t flag)
{
    const int32_t width = enc_width(type);
    const uint8_t enc = enc_of(flag);
    if (width < 0 || enc == 0)
        return DTA_EC_INTERNAL;
    if (width == 0) { // the first packed row's value stands for all
        const bdta3_colstr* c = str_cell(col->data, phys_row(col, start));
        s.put(static_cast<int32_t>(c->n_blanks));
        s.put(static_cast<int32_t>(c->len));
        if (c->len > 0)
            s.put(c->data, c->len);
    } else if (enc == BDTA3_AUTO_ENC_ONE || enc == BDTA3_AUTO_ENC_RUN) {
        s.put(elem_at(col->data, phys_row(col, start)), static_cast<uint32_t>(width));
    } else {
        width == 4 ? s.put(static_cast<int32_t>(base)) : s.put(base);
        if (uint8_t* d = s.room(2ull * n)) {
            for (uint32_t k = 0; k < n; k++) {
                const auto delta = static_cast<uint16_t>(static_cast<uint64_t>(int_at(col, start + k, width)) -
                                                         static_cast<uint64_t>(base));
                memcpy(d + 2ull * k, &delta, 2);
            }
        }
    }
    return s.full ? DTA_EC_OUT_OF_MEMORY : 0;
}

// One column section: flag, status part, values part.
int32_t put_column(exec_env* env, Sink& s, bdta3* b, uint16_t i, uint32_t start, uint32_t n, bool analyse,
                   uint8_t* bitmap)
{
    bdta3_col* col = &b->cols[i];
    if (col->data == nullptr) { // no data: every row NULL
        s.put(kFlagBytes);
        if (uint8_t* st = s.room(n))
            memset(st, DOP_NULL, n);
        return s.full ? DTA_EC_OUT_OF_MEMORY : 0;
    }
    const Choice c = analyse ? choose(b, i, start, n) : Choice{kFlagBytes, 0};
    s.put(c.flag);
    if ((c.flag & BDTA3_AUTO_ALL_VALUES) == 0) {
        const bool bits = (c.flag & BDTA3_AUTO_NULL_BITS) != 0;
        uint32_t at = s.pos;
        if (s.room(bits ? (uint64_t{n} + 7) / 8 : n) != nullptr)
            bdta3_pack_colnull(s.p, &at, col, start, n, bits ? BDTA3_NULL_FLAGS_BITMAP : 0);
    }
    if (s.full)
        return DTA_EC_OUT_OF_MEMORY;
    if (enc_of(c.flag) != 0) {
        bitmap[i / 8] = static_cast<uint8_t>(bitmap[i / 8] | 1u << (i % 8));
        return pack_optimize(s, b->types[i], col, start, n, c.base, c.flag);
    }
    // The plain form's values, one per row the flag says carries one: the
    // column is seen through an entry whose all_not_null is the flag's, so
    // the values always agree with the status part written.
    bdta3_col entry = *col;
    entry.all_not_null = (c.flag & BDTA3_AUTO_ALL_VALUES) != 0 ? 1 : 0;
    bdta3 view{};
    view.n_cols = 1;
    view.n_rows = b->n_rows;
    view.types = b->types + i;
    view.cols = &entry;
    return rvi::batch::pack_coldata_cap(env, s.p, &s.pos, s.cap, &view, nullptr, 0, start, n, 0);
}

void put_header(uint8_t* block, uint32_t rows, uint16_t cols, uint32_t blk_len, uint32_t org_len, uint8_t flags)
{
    const bdta3_pack_hdr h{rows, cols, blk_len, org_len, flags};
    memcpy(block, &h, sizeof h);
}

// The running ratio after a compressed block: the whole block against the
// body, in percent, averaged with the ratio so far.
void measure(bdta3_auto_state* st, uint32_t blk_len, uint32_t body_len)
{
    uint64_t r = body_len == 0 ? 100 : uint64_t{blk_len} * 100 / body_len;
    if (st->cpr_ratio != 0)
        r = (r + st->cpr_ratio) / 2;
    st->cpr_ratio = static_cast<uint8_t>(std::clamp<uint64_t>(r, 1, 100));
}

int32_t writer_failure(exec_env* env, int32_t rc, int32_t line)
{
    elog_try_report_zverr(rc, "bdta3_package_with_buf_auto_mode", line);
    zverr_stk_push(env, rc, "bdta3_package_with_buf_auto_mode");
    return rc;
}

// ---------------------------------------------------------------- the check

using Cursor = rvi::batch::BoundedIn;

uint32_t bits_set(const uint8_t* bits, uint32_t rows)
{
    uint32_t n = 0;
    for (uint32_t k = 0; k < rows; k++)
        n += (bits[k / 8] >> (k % 8)) & 1u;
    return n;
}

// One column section of an auto body: 0, BDTA3_EC_BAD_BLOCK, or -543 for
// an encoding on a type without encodings.
int32_t check_section(Cursor& c, uint16_t type, uint32_t rows)
{
    const uint8_t* f = c.take(1);
    if (f == nullptr)
        return BDTA3_EC_BAD_BLOCK;
    const uint8_t flag = *f;
    const uint8_t enc = enc_of(flag);
    if ((flag & 0xE0) != 0 || enc > BDTA3_AUTO_ENC_DELTA || (enc != 0 && (flag & BDTA3_AUTO_ALL_VALUES) == 0))
        return BDTA3_EC_BAD_BLOCK;
    uint32_t n_values = rows;
    if ((flag & BDTA3_AUTO_ALL_VALUES) == 0) {
        const bool bits = (flag & BDTA3_AUTO_NULL_BITS) != 0;
        const uint8_t* st = c.take(bits ? (uint64_t{rows} + 7) / 8 : rows);
        if (st == nullptr)
            return BDTA3_EC_BAD_BLOCK;
        n_values = bits ? bits_set(st, rows)
                        : static_cast<uint32_t>(rows - std::count(st, st + rows, uint8_t{DOP_NULL}));
    }
    if (enc == 0)
        return rvi::batch::unpack_check_values(c.p, c.len, &c.pos, type, n_values, false) ? 0 : BDTA3_EC_BAD_BLOCK;
    const int32_t width = enc_width(type);
    if (width < 0)
        return DTA_EC_INTERNAL;
    if (width == 0) { // one character value
        const uint8_t* v = c.take(8);
        if (v == nullptr)
            return BDTA3_EC_BAD_BLOCK;
        const int32_t blanks = load<int32_t>(v), len = load<int32_t>(v + 4);
        return blanks >= 0 && blanks <= kMaxBlanks && len >= 0 && c.take(static_cast<uint32_t>(len)) != nullptr
                   ? 0
                   : BDTA3_EC_BAD_BLOCK;
    }
    const uint64_t size = enc == BDTA3_AUTO_ENC_DELTA ? static_cast<uint64_t>(width) + 2ull * rows
                                                      : static_cast<uint64_t>(width);
    return c.take(size) != nullptr ? 0 : BDTA3_EC_BAD_BLOCK;
}

int32_t check_body(const uint8_t* body, uint32_t len, uint16_t n_cols, uint32_t rows)
{
    Cursor c{body, len, 0};
    const uint8_t* types = c.take(n_cols);
    if (types == nullptr)
        return BDTA3_EC_BAD_BLOCK;
    for (uint16_t i = 0; i < n_cols; i++) {
        const int32_t rc = check_section(c, types[i], rows);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// ---------------------------------------------------------------- reading

bdta3_pack_hdr header(const uint8_t* block)
{
    bdta3_pack_hdr h;
    memcpy(&h, block, sizeof h);
    return h;
}

// The body of an auto block: in place, ending where the block does, or
// expanded into the state's buffer (a null state: a buffer of the call,
// *temp, given back by the caller), ending where the stream does within
// the room org_len gives.  An expansion beyond any message is
// BDTA3_EC_BAD_BLOCK (not pushed here); a failure of memory or expansion
// is pushed with name.
int32_t open_body(exec_env* env, rt_memobj* mo, const uint8_t* block, const bdta3_pack_hdr& h,
                  bdta3_auto_state* st, const char* name, Cursor* body, uint8_t** temp)
{
    *temp = nullptr;
    const uint32_t blk_len = h.blk_len, org_len = h.org_len;
    if (blk_len < kHdr)
        return BDTA3_EC_BAD_BLOCK;
    const uint32_t stored = blk_len - kHdr;
    if ((h.flags & BDTA3_PACK_ZLIB) == 0) {
        *body = {block + kHdr, stored, 0};
        return 0;
    }
    uint32_t room = 0;
    if (!rvi::batch::unpack_zbody_room(stored, org_len, &room))
        return BDTA3_EC_BAD_BLOCK;
    const uint32_t size = std::max<uint32_t>(room, 1);
    uint8_t* buf = nullptr;
    if (st == nullptr) {
        buf = *temp = static_cast<uint8_t*>(mo_block_alloc(env, mo, size, __FILE__, __LINE__));
    } else {
        if (st->buf == nullptr || st->buf_size < size) {
            mo_block_free(env, mo, st->buf);
            st->buf = static_cast<uint8_t*>(mo_block_alloc(env, mo, size, __FILE__, __LINE__));
            st->buf_size = st->buf != nullptr ? size : 0;
        }
        buf = st->buf;
    }
    if (buf == nullptr) {
        zverr_stk_push(env, DTA_EC_OUT_OF_MEMORY, name);
        return DTA_EC_OUT_OF_MEMORY;
    }
    uint32_t out = room;
    int32_t rc = cpr_uncompress(buf, &out, block + kHdr, stored);
    if (rc != 0) {
        zverr_stk_push(env, rc, name);
        return rc;
    }
    *body = {buf, out, 0};
    return 0;
}

// The body of a block, opened and checked whole: 0 or the failing code; a
// damaged block is pushed with name, -543 also reported to the error watch.
int32_t open_checked(exec_env* env, rt_memobj* mo, const uint8_t* block, const bdta3_pack_hdr& h,
                     bdta3_auto_state* st, const char* name, Cursor* body, uint8_t** temp)
{
    int32_t rc = open_body(env, mo, block, h, st, name, body, temp);
    if (rc == 0)
        rc = check_body(body->p, body->len, h.n_cols, h.n_rows);
    if (rc == DTA_EC_INTERNAL)
        elog_try_report_zverr(rc, name, __LINE__);
    if (rc == BDTA3_EC_BAD_BLOCK || rc == DTA_EC_INTERNAL)
        zverr_stk_push(env, rc, name);
    return rc;
}

// One checked column section into rows start .. start + rows - 1.
int32_t read_section(exec_env* env, rt_memobj* mo, bdta3* b, uint16_t i, uint32_t start, uint32_t rows,
                     const uint8_t* body, uint32_t* pos, bool append)
{
    bdta3_col* col = &b->cols[i];
    const uint8_t flag = body[(*pos)++];
    const bool all = (flag & BDTA3_AUTO_ALL_VALUES) != 0;
    col->all_not_null = all && (!append || col->all_not_null != 0) ? 1 : 0;
    if (all) {
        memset(col->data->status + start, DOP_VALUE, rows);
    } else {
        // The shared flag reader fills status bytes from 0: give it a view
        // whose status bytes start at the first row of the block.
        bdta3_coldata view = *col->data;
        view.status += start;
        bdta3_unpack_colnull(body, pos, &view, rows, (flag & BDTA3_AUTO_NULL_BITS) != 0 ? BDTA3_NULL_FLAGS_BITMAP : 0);
    }
    if (enc_of(flag) == 0)
        return bdta3_unpack_col(env, mo, b, i, start, rows, body, pos, 0);
    return bdta3_unpack_col_optimize(env, mo, b->types[i], col, start, rows, body, pos, flag);
}

template <typename T>
void fill_ints(bdta3_col* col, uint32_t start, uint32_t n, const uint8_t* body, uint32_t* pos, uint8_t enc)
{
    using U = std::make_unsigned_t<T>;
    const U first = load<U>(body + *pos);
    *pos += sizeof(T);
    uint8_t* values = col->data->values;
    for (uint32_t k = 0; k < n; k++) {
        // Unsigned arithmetic: a run or a delta past the type's end wraps
        // as the writer's values did, never undefined.
        U v = first;
        if (enc == BDTA3_AUTO_ENC_RUN)
            v = static_cast<U>(first + k);
        else if (enc != BDTA3_AUTO_ENC_ONE)
            v = static_cast<U>(first + load<uint16_t>(body + *pos + 2ull * k));
        memcpy(values + (uint64_t{start} + k) * sizeof(T), &v, sizeof v);
    }
    if (enc != BDTA3_AUTO_ENC_ONE && enc != BDTA3_AUTO_ENC_RUN)
        *pos += 2 * n;
}

bdta3* new_batch(exec_env* env, rt_memobj* mo, const uint8_t* block, uint32_t capacity, int32_t* code,
                 bdta3_auto_state* st)
{
    static const char kName[] = "bdta3_unpack_auto_mode";
    const bdta3_pack_hdr h = header(block);
    const uint32_t rows = h.n_rows;
    const uint16_t n_cols = h.n_cols;
    if (rows == 0)
        return nullptr;
    if (capacity == 0)
        capacity = rows;
    if (capacity < rows)
        return nullptr; // like a block of no rows: no batch, code 0
    Cursor body{};
    uint8_t* temp = nullptr;
    int32_t rc = open_checked(env, mo, block, h, st, kName, &body, &temp);
    rvi::batch::TypeIds types;
    if (rc == 0)
        rc = types.load(env, mo, body.p, n_cols, 1);
    bdta3* b = rc == 0 ? bdta3_create(env, mo, n_cols, types.ids) : nullptr;
    if (rc == 0 && b == nullptr)
        rc = DTA_EC_OUT_OF_MEMORY;
    if (b != nullptr) {
        b->n_rows = rows;
        uint32_t pos = n_cols;
        for (uint16_t i = 0; i < n_cols && rc == 0; i++) {
            rc = bdta3_col_data_create_low(env, mo, &b->cols[i], types.ids[i], capacity);
            if (rc == 0)
                rc = read_section(env, mo, b, i, 0, rows, body.p, &pos, false);
        }
    }
    types.release(env, mo);
    mo_block_free(env, mo, temp);
    if (rc < 0) {
        bdta3_free2(env, mo, b);
        *code = rc;
        return nullptr;
    }
    return b;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- the writer

int32_t bdta3_pack_coldata_optimize(uint8_t* body, uint16_t type, uint32_t* pos, const bdta3_col* col,
                                    uint32_t start_row, uint32_t n, int64_t base, uint8_t flag)
{
    const int32_t width = enc_width(type);
    const uint8_t enc = enc_of(flag);
    if (width < 0 || enc == 0)
        return DTA_EC_INTERNAL;
    // The room the values part takes, which the caller gives.
    uint64_t need = static_cast<uint64_t>(width);
    if (width == 0)
        need = 8 + uint64_t{str_cell(col->data, phys_row(col, start_row))->len};
    else if (enc != BDTA3_AUTO_ENC_ONE && enc != BDTA3_AUTO_ENC_RUN)
        need += 2ull * n;
    Sink s{body, static_cast<uint32_t>(std::min<uint64_t>(uint64_t{*pos} + need, UINT32_MAX)), *pos};
    const int32_t rc = pack_optimize(s, type, col, start_row, n, base, flag);
    *pos = s.pos;
    return rc;
}

void bdat3_pack_coldata_int_optimize(uint8_t* body, uint32_t* pos, const bdta3_col* col, uint32_t start_row,
                                     uint32_t n, int32_t base, uint8_t flag)
{
    bdta3_pack_coldata_optimize(body, NTYPE_INT, pos, col, start_row, n, base, flag);
}

void bdat3_pack_coldata_int64_optimize(uint8_t* body, uint32_t* pos, const bdta3_col* col, uint32_t start_row,
                                       uint32_t n, int64_t base, uint8_t flag)
{
    bdta3_pack_coldata_optimize(body, NTYPE_BIGINT, pos, col, start_row, n, base, flag);
}

int32_t bdta3_package_with_buf_auto_mode(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t start_row,
                                         uint32_t n, uint8_t* block, uint32_t* len, bdta3_auto_state* state)
{
    // The trial cycle and the column bits live only in a state: without
    // one there is no stream to write.
    if (state == nullptr)
        return writer_failure(env, DTA_EC_INTERNAL, __LINE__);
    const uint32_t cap = *len;
    if (cap < kHdr || n > BDTA3_PACK_MAX_ROWS)
        return DTA_EC_OUT_OF_MEMORY;
    bdta3_auto_state* st = state;
    st->n_blocks = static_cast<uint16_t>(st->n_blocks + 1);
    const auto c = static_cast<uint8_t>(st->n_blocks & 0xFF);
    const uint32_t bitmap_len = (uint32_t{batch->n_cols} + 7) / 8;
    if (st->col_bitmap == nullptr) {
        st->col_bitmap = static_cast<uint8_t*>(mo_block_alloc(env, mo, std::max<uint32_t>(bitmap_len, 1), __FILE__, __LINE__));
        if (st->col_bitmap == nullptr)
            return writer_failure(env, DTA_EC_OUT_OF_MEMORY, __LINE__);
        memset(st->col_bitmap, 0, std::max<uint32_t>(bitmap_len, 1));
    }
    if (c == 1 && st->n_blocks != 1) { // a new cycle
        st->cpr_ratio = 0;
        st->auto_flags = 0;
        memset(st->col_bitmap, 0, bitmap_len);
    }
    const bool trial = c <= kTrialLast;
    if (c == kDecide && st->cpr_ratio >= 1 && st->cpr_ratio <= BDTA3_AUTO_KEEP_RATIO)
        st->auto_flags = static_cast<uint8_t>(st->auto_flags | kCompressOn);
    const bool compress = trial || (st->auto_flags & kCompressOn) != 0;

    Sink s{block, cap, kHdr};
    if (compress) {
        if (st->buf == nullptr || st->buf_size < cap) {
            mo_block_free(env, mo, st->buf);
            st->buf = static_cast<uint8_t*>(mo_block_alloc(env, mo, cap, __FILE__, __LINE__));
            st->buf_size = st->buf != nullptr ? cap : 0;
            if (st->buf == nullptr)
                return writer_failure(env, DTA_EC_OUT_OF_MEMORY, __LINE__);
        }
        s = Sink{st->buf, cap, 0};
    }
    for (uint16_t i = 0; i < batch->n_cols; i++)
        s.put(static_cast<uint8_t>(batch->types[i] & 0xFF));
    for (uint16_t i = 0; i < batch->n_cols; i++) {
        const bool analyse = c <= kTrialLast || (st->col_bitmap[i / 8] >> (i % 8) & 1u) != 0;
        const int32_t rc = put_column(env, s, batch, i, start_row, n, analyse, st->col_bitmap);
        if (rc != 0)
            return rc;
    }
    if (s.full)
        return DTA_EC_OUT_OF_MEMORY;
    if (!compress) {
        put_header(block, n, batch->n_cols, s.pos, s.pos, BDTA3_PACK_AUTO);
        *len = s.pos;
        return 0;
    }
    const uint32_t body_len = s.pos;
    uint32_t zlen = cap - kHdr;
    if (cpr_compress(block + kHdr, &zlen, st->buf, body_len) == 0 && zlen <= cap - kHdr) {
        put_header(block, n, batch->n_cols, zlen + kHdr, body_len, BDTA3_PACK_AUTO | BDTA3_PACK_ZLIB);
        *len = zlen + kHdr;
        measure(st, zlen + kHdr, body_len);
        return 0;
    }
    // Stored as it is; the ratio is left as it was.
    if (body_len > cap - kHdr)
        return DTA_EC_OUT_OF_MEMORY;
    memcpy(block + kHdr, st->buf, body_len);
    put_header(block, n, batch->n_cols, body_len + kHdr, body_len + kHdr, BDTA3_PACK_AUTO);
    *len = body_len + kHdr;
    return 0;
}

// ---------------------------------------------------------------- the readers

int32_t bdta3_col_duplicate_str(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                                const char* bytes, uint32_t len, uint32_t n_blanks)
{
    for (uint32_t k = 0; k < n; k++) {
        const int32_t rc = bdta3_col_assign_str(env, mo, col, start_row + k, bytes, len, n_blanks);
        if (rc < 0)
            return rc;
    }
    return 0;
}

int32_t bdta3_unpack_col_int_optimize(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                                      const uint8_t* body, uint32_t* pos, uint8_t flag)
{
    fill_ints<int32_t>(col, start_row, n, body, pos, enc_of(flag));
    return 0;
}

int32_t bdta3_unpack_col_int64_optimize(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                                        const uint8_t* body, uint32_t* pos, uint8_t flag)
{
    fill_ints<int64_t>(col, start_row, n, body, pos, enc_of(flag));
    return 0;
}

int32_t bdta3_unpack_col_str_optimize(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                                      const uint8_t* body, uint32_t* pos, uint8_t)
{
    const auto blanks = static_cast<uint32_t>(load<int32_t>(body + *pos));
    const auto len = static_cast<uint32_t>(load<int32_t>(body + *pos + 4));
    const auto* bytes = reinterpret_cast<const char*>(body + *pos + 8);
    *pos += 8 + len;
    const int32_t rc = bdta3_col_duplicate_str(env, mo, col, start_row, n, bytes, len, blanks);
    if (rc < 0)
        elog_try_report_zverr(rc, "bdta3_unpack_col_str_optimize", __LINE__);
    return rc;
}

int32_t bdta3_unpack_col_optimize(exec_env* env, rt_memobj* mo, uint16_t type, bdta3_col* col, uint32_t start_row,
                                  uint32_t n, const uint8_t* body, uint32_t* pos, uint8_t flag)
{
    switch (enc_width(type)) {
    case 4: return bdta3_unpack_col_int_optimize(env, mo, col, start_row, n, body, pos, flag);
    case 8: return bdta3_unpack_col_int64_optimize(env, mo, col, start_row, n, body, pos, flag);
    case 0: return bdta3_unpack_col_str_optimize(env, mo, col, start_row, n, body, pos, flag);
    default: break;
    }
    elog_try_report_zverr(DTA_EC_INTERNAL, "bdta3_unpack_col_optimize", __LINE__);
    return DTA_EC_INTERNAL;
}

bdta3* bdta3_unpack(exec_env* env, rt_memobj* mo, const uint8_t* block, uint32_t capacity, int32_t* code,
                    bdta3_auto_state* state)
{
    *code = 0;
    if ((header(block).flags & BDTA3_PACK_AUTO) == 0)
        return bdta3_unpack_low(env, mo, block, capacity, 0, code);
    return new_batch(env, mo, block, capacity, code, state);
}

int32_t bdta3_unpack_with_bdta(exec_env* env, rt_memobj* mo, bdta3* batch, const uint8_t* block,
                               uint32_t start_row, void* reserved, uint32_t capacity, bdta3_auto_state* state)
{
    if ((header(block).flags & BDTA3_PACK_AUTO) == 0)
        return bdta3_unpack_with_bdta_low(env, mo, batch, block, start_row, reserved, capacity, 0);
    return bdta3_unpack_with_bdta_auto_mode(env, mo, batch, block, start_row, reserved, capacity, state);
}

int32_t bdta3_unpack_with_bdta_auto_mode(exec_env* env, rt_memobj* mo, bdta3* batch, const uint8_t* block,
                                         uint32_t start_row, void*, uint32_t capacity, bdta3_auto_state* state)
{
    static const char kName[] = "bdta3_unpack_with_bdta_auto_mode";
    const bdta3_pack_hdr h = header(block);
    const uint32_t rows = h.n_rows;
    const uint16_t n_cols = h.n_cols;
    // Another column count is refused in every mode: these bytes come from
    // another process, which must not stop this one.
    if (n_cols != batch->n_cols)
        return BDTA3_EC_COLS_DIFFER;
    const uint64_t end = uint64_t{start_row} + rows;
    bool fits = end <= capacity;
    for (uint16_t i = 0; i < n_cols && fits; i++)
        fits = batch->cols[i].data != nullptr && end <= batch->cols[i].data->capacity;
    if (!fits)
        return BDTA3_EC_ROWS_BEYOND;
    Cursor body{};
    uint8_t* temp = nullptr;
    const int32_t opened = open_checked(env, mo, block, h, state, kName, &body, &temp);
    if (opened != 0) {
        mo_block_free(env, mo, temp);
        return opened;
    }
    // Every type is compared before anything changes.
    int32_t rc = 0;
    for (uint16_t i = 0; i < n_cols; i++) {
        const uint16_t t = body.p[i];
        if (t != batch->types[i] &&
            !(rvi::types::ntype_is_dec_id(t) && rvi::types::ntype_is_dec_id(batch->types[i]))) {
            mo_block_free(env, mo, temp);
            return BDTA3_EC_TYPE_DIFFERS;
        }
    }
    for (uint16_t i = 0; i < n_cols; i++)
        if (body.p[i] != batch->types[i])
            batch->types[i] = NTYPE_DEC;
    uint32_t pos = n_cols;
    for (uint16_t i = 0; i < n_cols && rc == 0; i++)
        rc = read_section(env, mo, batch, i, start_row, rows, body.p, &pos, true);
    mo_block_free(env, mo, temp);
    if (rc != 0) {
        elog_try_report_zverr(rc, kName, __LINE__);
        return rc;
    }
    batch->row_counter += rows;
    batch->n_rows += rows;
    return 0;
}

} // extern "C"

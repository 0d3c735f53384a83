// Packed batch blocks into batches (see bdta3_unpack.h).
//
// Two passes over a body.  The check walks the whole body first, with
// every length and position bounded by the body's end and every value that
// a later reader would trust (decimal stored forms, date and time fields,
// interval type words) validated; only a body that passes is read, so no
// batch is made and no row is written for a block that turns out to be
// damaged, and the readers themselves need no bounds.  Fixed-width columns
// cost the check a single bounds test; strings and the variable decimal
// form one step per value.
#include "batch/bdta3_unpack.h"

#include <algorithm>
#include <cstring>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "batch/bdta3_unpack_check.h"
#include "calc/date_rec.h"
#include "calc/date_value.h"
#include "calc/dec_value.h"
#include "calc/interval_value.h"
#include "calc/rowid.h"
#include "containers/mo_block.h"
#include "cpr/cpr.h"
#include "types/dta_err.h"
#include "types/ntype.h"

using rvi::batch::elem_at;
using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;

static_assert(sizeof(bdta3_pack_hdr) == BDTA3_PACK_HDR_LEN);

namespace {

constexpr int32_t kMaxBlanks = 32767;         // the longest string a value holds
constexpr uint64_t kBodyMax = 512ull << 20;   // an expanded body beyond a message's limit is not one
constexpr uint64_t kZlibMaxRatio = 1032;      // deflate never expands further than this
constexpr uint64_t kZlibRatioSlack = 1024;
constexpr uint32_t kDecImage = 28;            // the plain form's decimal image
constexpr uint32_t kDateOrg = 12;             // the 12-byte date-time form
constexpr uint32_t kMvccForm = 24;

// How the values of a type travel.
enum class Wire : uint8_t {
    none, str, bin, i32, i64, f32, f64, dec_image, dec_rec, dt12, dt13, ivym, ivdt_plain, ivdt_rec, rowid, btp,
    mvcc
};

Wire wire_of(uint16_t type, bool ext)
{
    using rvi::batch::Kind;
    switch (rvi::batch::kind_of(type)) {
    case Kind::str: return ntype_is_charactor(type) != 0 ? Wire::str : Wire::bin;
    case Kind::i32: return Wire::i32;
    case Kind::i64: return Wire::i64;
    case Kind::f32: return Wire::f32;
    case Kind::f64: return Wire::f64;
    case Kind::dec: return ext ? Wire::dec_rec : Wire::dec_image;
    case Kind::dt: return type == NTYPE_TIMESTAMP2 || type == NTYPE_DATETIME2_TZ ? Wire::dt13 : Wire::dt12;
    case Kind::ivym: return Wire::ivym;
    case Kind::ivdt: return ext ? Wire::ivdt_rec : Wire::ivdt_plain;
    case Kind::rowid: return Wire::rowid;
    case Kind::btp: return Wire::btp;
    case Kind::mvcc: return Wire::mvcc;
    case Kind::none: break;
    }
    return Wire::none;
}

// Bytes of one value of a fixed layout (0: variable or none).
uint32_t wire_size(Wire w)
{
    switch (w) {
    case Wire::i32: case Wire::f32: return 4;
    case Wire::i64: case Wire::f64: return 8;
    case Wire::dec_image: return kDecImage;
    case Wire::dt12: return kDateOrg;
    case Wire::dt13: return sizeof(zvtime);
    case Wire::ivym: return INTERVAL_YM_REC_LEN;
    case Wire::ivdt_plain: case Wire::ivdt_rec: return INTERVAL_DT_REC_LEN;
    case Wire::rowid: return ZVRD_BIN_LEN;
    case Wire::btp: return 6;
    case Wire::mvcc: return kMvccForm;
    default: return 0;
    }
}

bool is_dec(uint16_t type)
{
    return type == NTYPE_DEC || type == NTYPE_DEC4 || type == NTYPE_DEC8;
}

int32_t ld_i32(const uint8_t* p)
{
    return rvi::batch::load<int32_t>(p);
}

uint16_t ld_u16(const uint8_t* p)
{
    return rvi::batch::load<uint16_t>(p);
}

// The header's fields, aligned.
struct Head {
    uint32_t n_rows;
    uint16_t n_cols;
    uint32_t blk_len;
    uint32_t org_len;
    uint8_t flags;
};

Head header(const uint8_t* block)
{
    bdta3_pack_hdr h;
    memcpy(&h, block, sizeof h);
    return {h.n_rows, h.n_cols, h.blk_len, h.org_len, h.flags};
}

using Reader = rvi::batch::BoundedIn;

// ---------------------------------------------------------------- the check

// The n values of one column section: their lengths are bounded by the
// body, nothing of their content is refused (a decimal whose stored form
// is not one becomes zero when it is read, a date, time or interval keeps
// its fields).  A character value's blank count is held to the longest
// value, 32,767: readers add it to the length in 32 bits.
bool check_values(Reader& r, Wire w, uint32_t n)
{
    if (w == Wire::str || w == Wire::bin) {
        for (uint32_t k = 0; k < n; k++) {
            int32_t blanks, len;
            if (!r.i32(&blanks) || !r.i32(&len) || len < 0 || r.take(static_cast<uint32_t>(len)) == nullptr)
                return false;
            if (w == Wire::str && (blanks < 0 || blanks > kMaxBlanks))
                return false; // a binary's count is not kept
        }
        return true;
    }
    if (w == Wire::dec_rec) {
        // The length is the low byte of its i32: the reader steps by 4 and
        // that byte.
        for (uint32_t k = 0; k < n; k++) {
            const uint8_t* len = r.take(4);
            if (len == nullptr || r.take(*len) == nullptr)
                return false;
        }
        return true;
    }
    const uint32_t size = wire_size(w);
    return size == 0 || r.take(uint64_t{n} * size) != nullptr; // size 0: status bytes only
}

// Walks a whole body: type ids, offsets, and every column section.  Every
// type id is taken: one without values has a section of its flag and its
// status bytes (a CLASS column is refused when its data is made).
bool check_body(const uint8_t* body, uint32_t len, uint16_t n_cols, uint32_t rows, bool ext)
{
    Reader r{body, len, 0};
    const uint8_t* types = r.take(uint64_t{n_cols} * 2);
    if (types == nullptr || (ext && r.take(uint64_t{n_cols} * 4) == nullptr))
        return false;
    for (uint16_t i = 0; i < n_cols; i++) {
        int32_t all_not_null;
        if (!r.i32(&all_not_null))
            return false;
        uint32_t n_values = rows;
        if (all_not_null == 0) {
            const uint8_t* st = r.take(rows);
            if (st == nullptr)
                return false;
            n_values = static_cast<uint32_t>(rows - std::count(st, st + rows, uint8_t{0}));
        }
        if (!check_values(r, wire_of(ld_u16(types + 2 * i), ext), n_values))
            return false;
    }
    return true;
}

bool dec_rec_ok(const uint8_t* bytes, uint32_t n)
{
    return n >= 1 && n <= XDEC_REC_MAX && xdec_validate(bytes, static_cast<uint16_t>(n)) == 0;
}

// A stored decimal form of n bytes, or zero when it is not one.
xdec dec_from_rec(const uint8_t* bytes, uint32_t n)
{
    xdec x;
    if (dec_rec_ok(bytes, n))
        xdec_move_from_nrec(&x, bytes, static_cast<uint16_t>(n));
    else
        xdec_fill_zero(&x);
    return x;
}

// ---------------------------------------------------------------- the body and its types

// The body of a block, in place or expanded into a block of the memory
// object (*expanded, given back by the caller).  0, -503, the
// decompressor's code, or BDTA3_EC_BAD_BLOCK.  A stored body ends where the
// block does (org_len is not read); an expanded one where the expansion
// does, which org_len bounds.
int32_t open_body(exec_env* env, rt_memobj* mo, const uint8_t* block, const Head& h, Reader* body,
                  void** expanded)
{
    *expanded = nullptr;
    if (h.blk_len < BDTA3_PACK_HDR_LEN)
        return BDTA3_EC_BAD_BLOCK;
    const uint32_t stored = h.blk_len - BDTA3_PACK_HDR_LEN;
    if ((h.flags & BDTA3_PACK_ZLIB) == 0) {
        *body = {block + BDTA3_PACK_HDR_LEN, stored, 0};
        return 0;
    }
    uint32_t room = 0;
    if (!rvi::batch::unpack_zbody_room(stored, h.org_len, &room))
        return BDTA3_EC_BAD_BLOCK;
    auto* buf = static_cast<uint8_t*>(mo_block_alloc(env, mo, std::max<uint32_t>(room, 1), __FILE__, __LINE__));
    if (buf == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    uint32_t out = room;
    const int32_t rc = cpr_uncompress(buf, &out, block + BDTA3_PACK_HDR_LEN, stored);
    if (rc != 0) {
        mo_block_free(env, mo, buf);
        return rc;
    }
    *expanded = buf;
    *body = {buf, out, 0};
    return 0;
}

// One column section at *pos: the flag, the status bytes of rows start ..
// start + rows - 1 (all 1 when the flag is set) and the values.  A new
// batch takes the block's flag, an append the AND of both: a block without
// NULLs read into a column that had some is still read for every row, its
// status bytes having been set to 1.
int32_t read_section(exec_env* env, rt_memobj* mo, bdta3* b, uint16_t i, uint32_t start, uint32_t rows,
                     const uint8_t* body, uint32_t* pos, bool ext, bool append)
{
    bdta3_col* col = &b->cols[i];
    const bool block_flag = ld_i32(body + *pos) != 0;
    *pos += 4;
    col->all_not_null = block_flag && (!append || col->all_not_null != 0) ? 1 : 0;
    if (block_flag) {
        memset(col->data->status + start, DOP_VALUE, rows);
    } else {
        memcpy(col->data->status + start, body + *pos, rows);
        *pos += rows;
    }
    return bdta3_unpack_col(env, mo, b, i, start, rows, body, pos, ext ? 1 : 0);
}

// ---------------------------------------------------------------- readers

// Calls read(row) for each row of the run that carries a value.
template <typename Read> void each_value(const bdta3_col* col, uint32_t start, uint32_t n, Read read)
{
    const uint8_t* status = col->data->status;
    const bool all = col->all_not_null != 0;
    for (uint32_t r = start; r < start + n; r++)
        if (all || status[r] != DOP_NULL)
            read(r);
}

// Values whose wire form is the element: one copy per value, or one for
// the whole run when every row has one.
template <size_t Size> void read_same(const bdta3_col* col, uint32_t start, uint32_t n, const uint8_t* body,
                                      uint32_t* pos)
{
    uint8_t* const values = col->data->values;
    if (col->all_not_null != 0) {
        memcpy(values + uint64_t{start} * Size, body + *pos, uint64_t{n} * Size);
        *pos += static_cast<uint32_t>(uint64_t{n} * Size);
        return;
    }
    // The runs of rows between the NULLs, each one copy: the values of a run lie back to back
    // on the wire as in the elements.
    const uint8_t* const status = col->data->status;
    const uint8_t* in = body + *pos;
    const uint32_t end = start + n;
    for (uint32_t r = start; r < end;) {
        const auto* z = static_cast<const uint8_t*>(memchr(status + r, DOP_NULL, end - r));
        const uint32_t stop = z != nullptr ? static_cast<uint32_t>(z - status) : end;
        memcpy(values + uint64_t{r} * Size, in, uint64_t{stop - r} * Size);
        in += uint64_t{stop - r} * Size;
        r = stop + 1;
    }
    *pos = static_cast<uint32_t>(in - body);
}

// Values in another layout than the element: convert(element, wire bytes).
template <typename Convert>
void read_converted(const bdta3_col* col, uint32_t start, uint32_t n, const uint8_t* body, uint32_t* pos,
                    uint32_t size, Convert convert)
{
    each_value(col, start, n, [&](uint32_t r) {
        convert(elem_at(col->data, r), body + *pos);
        *pos += size;
    });
}

int32_t read_strings(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start, uint32_t n, const uint8_t* body,
                     uint32_t* pos, bool keep_blanks, const char* name)
{
    int32_t rc = 0;
    const uint8_t* status = col->data->status;
    for (uint32_t r = start; r < start + n && rc == 0; r++) {
        if (col->all_not_null == 0 && status[r] == DOP_NULL)
            continue;
        const auto blanks = static_cast<uint32_t>(ld_i32(body + *pos));
        const auto len = static_cast<uint32_t>(ld_i32(body + *pos + 4));
        const auto* bytes = reinterpret_cast<const char*>(body + *pos + 8);
        *pos += 8 + len;
        rc = keep_blanks ? bdta3_col_assign_str(env, mo, col, r, bytes, len, blanks)
                         : bdta3_col_assign_bin(env, mo, col, r, bytes, len);
    }
    if (rc < 0)
        zverr_stk_push(env, rc, name);
    return rc;
}

} // namespace

// The checks the auto form's reader shares (batch/bdta3_unpack_check.h).
namespace rvi::batch {

bool unpack_check_values(const uint8_t* body, uint32_t len, uint32_t* pos, uint16_t type, uint32_t n, bool ext)
{
    Reader r{body, len, *pos};
    if (!check_values(r, wire_of(type, ext), n))
        return false;
    *pos = r.pos;
    return true;
}

int32_t TypeIds::load(exec_env* env, rt_memobj* mo, const uint8_t* bytes, uint16_t n, uint32_t width)
{
    if (n > kLocal) {
        ids = static_cast<uint16_t*>(mo_block_alloc(env, mo, uint64_t{n} * 2, __FILE__, __LINE__));
        if (ids == nullptr)
            return DTA_EC_OUT_OF_MEMORY;
    }
    if (width == 2 && n > 0)
        memcpy(ids, bytes, uint64_t{n} * 2);
    for (uint16_t i = 0; i < n && width == 1; i++)
        ids[i] = bytes[i];
    return 0;
}

void TypeIds::release(exec_env* env, rt_memobj* mo)
{
    if (ids != local)
        mo_block_free(env, mo, ids);
    ids = local;
}

bool unpack_zbody_room(uint32_t stored, uint32_t org_len, uint32_t* room)
{
    // Deflate never expands further than this: room beyond it is never
    // filled, so an org_len above it is not asked for.
    const uint64_t r = std::min<uint64_t>(org_len, uint64_t{stored} * kZlibMaxRatio + kZlibRatioSlack);
    if (r > kBodyMax)
        return false;
    *room = static_cast<uint32_t>(r);
    return true;
}

} // namespace rvi::batch

extern "C" {

// ---------------------------------------------------------------- the header

uint32_t bdta3_unpack_n_rows(const uint8_t* block)
{
    return header(block).n_rows;
}

uint32_t bdta3_unpack_len(const uint8_t* block)
{
    const Head h = header(block);
    return (h.flags & BDTA3_PACK_ZLIB) != 0 ? h.blk_len : h.org_len;
}

uint32_t bdta3_unpack_org_len(const uint8_t* block)
{
    const Head h = header(block);
    if ((h.flags & BDTA3_PACK_ZLIB) == 0)
        return h.org_len;
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{h.org_len} + BDTA3_PACK_HDR_LEN, UINT32_MAX));
}

// ---------------------------------------------------------------- per type

int32_t bdta3_unpack_col_str(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                             const uint8_t* body, uint32_t* pos)
{
    return read_strings(env, mo, col, start_row, n, body, pos, true, "bdta3_unpack_col_str");
}

int32_t bdta3_unpack_col_bin(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                             const uint8_t* body, uint32_t* pos)
{
    return read_strings(env, mo, col, start_row, n, body, pos, false, "bdta3_unpack_col_bin");
}

int32_t bdta3_unpack_col_int(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                             const uint8_t* body, uint32_t* pos)
{
    read_same<4>(col, start_row, n, body, pos);
    return 0;
}

int32_t bdta3_unpack_col_int64(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                               const uint8_t* body, uint32_t* pos)
{
    read_same<8>(col, start_row, n, body, pos);
    return 0;
}

int32_t bdta3_unpack_col_float(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                               const uint8_t* body, uint32_t* pos)
{
    read_same<4>(col, start_row, n, body, pos);
    return 0;
}

int32_t bdta3_unpack_col_double(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                                const uint8_t* body, uint32_t* pos)
{
    read_same<8>(col, start_row, n, body, pos);
    return 0;
}

int32_t bdta3_unpack_col_xdec(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                              const uint8_t* body, uint32_t* pos)
{
    // The image is the decimal without its pad byte and its last byte.  An
    // image whose stored form is not one becomes zero, as in the extended
    // form: a cell whose length passes its digit area would be read past it.
    read_converted(col, start_row, n, body, pos, kDecImage, [](uint8_t* e, const uint8_t* v) {
        xdec x;
        if (!dec_rec_ok(v + 6, v[5])) {
            xdec_fill_zero(&x);
        } else {
            memset(&x, 0, sizeof x);
            x.sign = v[0];
            x.ndigits = v[1];
            x.rscale = v[2];
            x.weight = static_cast<int16_t>(ld_u16(v + 3));
            x.len = v[5];
            memcpy(x.value, v + 6, kDecImage - 6);
        }
        memcpy(e, &x, sizeof x);
    });
    return 0;
}

int32_t bdta3_unpack_col_xdec_ex(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                                 const uint8_t* body, uint32_t* pos)
{
    each_value(col, start_row, n, [&](uint32_t r) {
        const uint8_t len = body[*pos]; // the low byte of the i32
        const xdec x = dec_from_rec(body + *pos + 4, len);
        memcpy(elem_at(col->data, r), &x, sizeof x);
        *pos += 4 + len;
    });
    return 0;
}

int32_t bdta3_unpack_col_date(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                              const uint8_t* body, uint32_t* pos)
{
    read_converted(col, start_row, n, body, pos, kDateOrg, [](uint8_t* e, const uint8_t* v) {
        zvtime t;
        zvtime_from_org_fmt(v, &t);
        memcpy(e, &t, sizeof t);
    });
    return 0;
}

int32_t bdta3_unpack_col_ivym(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                              const uint8_t* body, uint32_t* pos)
{
    read_same<INTERVAL_YM_REC_LEN>(col, start_row, n, body, pos);
    return 0;
}

int32_t bdta3_unpack_col_ivdt(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                              const uint8_t* body, uint32_t* pos)
{
    // days, fraction, hours, minutes, type word, seconds
    read_converted(col, start_row, n, body, pos, INTERVAL_DT_REC_LEN, [](uint8_t* e, const uint8_t* v) {
        const interval_dt x = {ld_i32(v), ld_i32(v + 8), ld_i32(v + 12), ld_i32(v + 20), ld_i32(v + 4),
                               static_cast<uint32_t>(ld_i32(v + 16))};
        memcpy(e, &x, sizeof x);
    });
    return 0;
}

int32_t bdta3_unpack_col_ivdt_ex(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                                 const uint8_t* body, uint32_t* pos)
{
    read_converted(col, start_row, n, body, pos, INTERVAL_DT_REC_LEN, [](uint8_t* e, const uint8_t* v) {
        const interval_dt x = zv_interval_dt_read_from_rec(v);
        memcpy(e, &x, sizeof x);
    });
    return 0;
}

int32_t bdta3_unpack_col_rowid(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                               const uint8_t* body, uint32_t* pos)
{
    read_converted(col, start_row, n, body, pos, ZVRD_BIN_LEN, [](uint8_t* e, const uint8_t* v) {
        zvrd rd;
        memset(&rd, 0, sizeof rd); // the padding after the node too: no stack bytes in a batch
        zvrd_from_bin(v, &rd);
        memcpy(e, &rd, sizeof rd);
    });
    return 0;
}

int32_t bdta3_unpack_col_ptr(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                             const uint8_t* body, uint32_t* pos)
{
    read_same<6>(col, start_row, n, body, pos);
    return 0;
}

int32_t bdta3_unpack_col_mvcc(exec_env*, rt_memobj*, bdta3_col* col, uint32_t start_row, uint32_t n,
                              const uint8_t* body, uint32_t* pos)
{
    // The whole cell is written: the bytes the form leaves out are 0 in
    // every version cell, and the value block holds no zeros of its own.
    read_converted(col, start_row, n, body, pos, kMvccForm, [](uint8_t* e, const uint8_t* v) {
        dop_mvcc m;
        memset(&m, 0, sizeof m);
        memcpy(&m.trx1, v, 8);
        memcpy(&m.trx2, v + 8, 8);
        memcpy(&m.roll1, v + 16, 2);
        memcpy(&m.roll3, v + 18, 2);
        memcpy(&m.roll2, v + 20, 4);
        memcpy(e, &m, sizeof m);
    });
    return 0;
}

int32_t bdta3_unpack_col(exec_env* env, rt_memobj* mo, bdta3* batch, uint16_t col, uint32_t start_row, uint32_t n,
                         const uint8_t* body, uint32_t* pos, int32_t ext_form)
{
    const uint16_t type = batch->types[col];
    bdta3_col* c = &batch->cols[col];
    int32_t rc = 0;
    switch (wire_of(type, ext_form != 0)) {
    case Wire::str: rc = bdta3_unpack_col_str(env, mo, c, start_row, n, body, pos); break;
    case Wire::bin: rc = bdta3_unpack_col_bin(env, mo, c, start_row, n, body, pos); break;
    case Wire::i32: rc = bdta3_unpack_col_int(env, mo, c, start_row, n, body, pos); break;
    case Wire::i64: rc = bdta3_unpack_col_int64(env, mo, c, start_row, n, body, pos); break;
    case Wire::f32: rc = bdta3_unpack_col_float(env, mo, c, start_row, n, body, pos); break;
    case Wire::f64: rc = bdta3_unpack_col_double(env, mo, c, start_row, n, body, pos); break;
    case Wire::dec_image: rc = bdta3_unpack_col_xdec(env, mo, c, start_row, n, body, pos); break;
    case Wire::dec_rec: rc = bdta3_unpack_col_xdec_ex(env, mo, c, start_row, n, body, pos); break;
    case Wire::dt12: rc = bdta3_unpack_col_date(env, mo, c, start_row, n, body, pos); break;
    case Wire::dt13: read_same<sizeof(zvtime)>(c, start_row, n, body, pos); break; // the value as it is
    case Wire::ivym: rc = bdta3_unpack_col_ivym(env, mo, c, start_row, n, body, pos); break;
    case Wire::ivdt_plain: rc = bdta3_unpack_col_ivdt(env, mo, c, start_row, n, body, pos); break;
    case Wire::ivdt_rec: rc = bdta3_unpack_col_ivdt_ex(env, mo, c, start_row, n, body, pos); break;
    case Wire::rowid: rc = bdta3_unpack_col_rowid(env, mo, c, start_row, n, body, pos); break;
    case Wire::btp: rc = bdta3_unpack_col_ptr(env, mo, c, start_row, n, body, pos); break;
    case Wire::mvcc: rc = bdta3_unpack_col_mvcc(env, mo, c, start_row, n, body, pos); break;
    case Wire::none: break; // status bytes only
    }
    if (rc < 0)
        zverr_stk_push(env, rc, "bdta3_unpack_col");
    return rc;
}

// ---------------------------------------------------------------- blocks

bdta3* bdta3_unpack_low(exec_env* env, rt_memobj* mo, const uint8_t* block, uint32_t capacity, int32_t ext_form,
                        int32_t* code)
{
    static const char kName[] = "bdta3_unpack_low";
    *code = 0;
    const Head h = header(block);
    const uint32_t rows = h.n_rows;
    if (rows == 0)
        return nullptr;
    if (capacity == 0)
        capacity = rows;
    if (capacity < rows)
        return nullptr; // like a block of no rows: no batch, code 0
    Reader body{};
    void* expanded = nullptr;
    int32_t rc = open_body(env, mo, block, h, &body, &expanded);
    if (rc == 0 && !check_body(body.p, body.len, h.n_cols, rows, ext_form != 0))
        rc = BDTA3_EC_BAD_BLOCK;
    rvi::batch::TypeIds types;
    if (rc == 0)
        rc = types.load(env, mo, body.p, h.n_cols, 2);
    bdta3* b = rc == 0 ? bdta3_create(env, mo, h.n_cols, types.ids) : nullptr;
    if (rc == 0 && b == nullptr)
        rc = DTA_EC_OUT_OF_MEMORY;
    if (rc != 0) {
        types.release(env, mo);
        mo_block_free(env, mo, expanded);
        if (rc != DTA_EC_OUT_OF_MEMORY)
            zverr_stk_push(env, rc, kName);
        *code = rc;
        return nullptr;
    }
    b->n_rows = rows;
    uint32_t pos = static_cast<uint32_t>(uint64_t{h.n_cols} * (ext_form != 0 ? 6 : 2));
    for (uint16_t i = 0; i < h.n_cols && rc == 0; i++) {
        rc = bdta3_col_data_create_low(env, mo, &b->cols[i], types.ids[i], capacity);
        if (rc == 0)
            rc = read_section(env, mo, b, i, 0, rows, body.p, &pos, ext_form != 0, false);
    }
    types.release(env, mo);
    mo_block_free(env, mo, expanded);
    if (rc < 0) {
        zverr_stk_push(env, rc, kName);
        bdta3_free2(env, mo, b);
        *code = rc;
        return nullptr;
    }
    return b;
}

int32_t bdta3_unpack_with_bdta_low(exec_env* env, rt_memobj* mo, bdta3* batch, const uint8_t* block,
                                   uint32_t start_row, void*, uint32_t capacity, int32_t ext_form)
{
    static const char kName[] = "bdta3_unpack_with_bdta_low";
    const Head h = header(block);
    const uint32_t rows = h.n_rows;
    // Another column count is refused in every mode: these bytes come from
    // another process, and a process that reads them must not stop for them.
    if (h.n_cols != batch->n_cols) {
        zverr_stk_push(env, BDTA3_EC_COLS_DIFFER, kName);
        return BDTA3_EC_COLS_DIFFER;
    }
    // The rows must fit the capacity given and the data the columns have.
    const uint64_t end = uint64_t{start_row} + rows;
    bool fits = end <= capacity;
    for (uint16_t i = 0; i < batch->n_cols && fits; i++)
        fits = batch->cols[i].data != nullptr && end <= batch->cols[i].data->capacity;
    if (!fits) {
        zverr_stk_push(env, BDTA3_EC_ROWS_BEYOND, kName);
        return BDTA3_EC_ROWS_BEYOND;
    }
    Reader body{};
    void* expanded = nullptr;
    int32_t rc = open_body(env, mo, block, h, &body, &expanded);
    if (rc == DTA_EC_OUT_OF_MEMORY)
        return rc; // no room for the expanded body: not pushed
    if (rc == 0 && !check_body(body.p, body.len, h.n_cols, rows, ext_form != 0))
        rc = BDTA3_EC_BAD_BLOCK;
    // Every type is compared before anything changes.
    for (uint16_t i = 0; i < h.n_cols && rc == 0; i++) {
        const uint16_t t = ld_u16(body.p + 2 * i);
        if (t != batch->types[i] && !(is_dec(t) && is_dec(batch->types[i])))
            rc = BDTA3_EC_TYPE_DIFFERS;
    }
    if (rc == 0) {
        for (uint16_t i = 0; i < h.n_cols; i++)
            if (ld_u16(body.p + 2 * i) != batch->types[i])
                batch->types[i] = NTYPE_DEC;
        uint32_t pos = static_cast<uint32_t>(uint64_t{h.n_cols} * (ext_form != 0 ? 6 : 2));
        for (uint16_t i = 0; i < h.n_cols && rc == 0; i++)
            rc = read_section(env, mo, batch, i, start_row, rows, body.p, &pos, ext_form != 0, true);
    }
    mo_block_free(env, mo, expanded);
    if (rc != 0) {
        zverr_stk_push(env, rc, kName);
        return rc;
    }
    batch->row_counter += rows;
    batch->n_rows += rows;
    return 0;
}

} // extern "C"

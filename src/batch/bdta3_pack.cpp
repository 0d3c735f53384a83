// Batches into packed batch blocks (see bdta3_pack.h).
//
// Every byte goes through one bounded cursor: a value that would pass the
// buffer's capacity marks the cursor full and nothing more is written, so a
// caller's buffer that is too small gives -503 and is never overrun.  The
// check costs one comparison per value.
#include "batch/bdta3_pack.h"

#include "batch/bdta3_auto.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "batch/bdta3_size.h"
#include "calc/date_rec.h"
#include "calc/dec_value.h"
#include "calc/interval_value.h"
#include "calc/rowid.h"
#include "containers/mo_block.h"
#include "cpr/cpr.h"
#include "errlog/elog.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "types/dop_rec.h"
#include "types/dta_err.h"
#include "types/dta_var.h"
#include "types/ntype.h"

using rvi::batch::elem_at;
using rvi::batch::Kind;
using rvi::batch::kind_of;
using rvi::batch::phys_row;
using rvi::batch::str_cell;
using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;

namespace {

// An uncompressed body is assembled directly behind these bytes, so its positions and lengths
// include them, while a body assembled for compression starts at 0.
constexpr uint32_t kHdr = BDTA3_PACK_HDR_LEN;
// Six leading bytes (sign, digits, scale, two of weight, length) and 22 value bytes make the 28.
constexpr uint32_t kDecImage = 28;
constexpr uint32_t kDateOrg = 12;
// The five fields put_mvcc writes: 8 + 8 + 2 + 2 + 4 bytes.
constexpr uint32_t kMvccForm = 24;
constexpr uint8_t kMarkerMin = 5; // bound markers 5 and 6
constexpr uint8_t kMarkerMax = 6;

using Out = rvi::batch::BoundedOut;

// The logical row of packed row k.
inline uint32_t logical(const uint32_t* list, uint32_t start, uint32_t k)
{
    // The start applies to the list as well: with start 2 and k 1 the row is list[3], or row 3
    // when there is no list.
    return list != nullptr ? list[start + k] : start + k;
}

// Calls f(physical row) for every packed row that carries a value.
template <typename F> void each_value(const bdta3_col* col, const uint32_t* list, uint32_t start, uint32_t n, F f)
{
    // The column's data is dereferenced right away, so callers test it for null before they come
    // here.
    const bool all = col->all_not_null != 0;
    const uint8_t* status = col->data->status;
    for (uint32_t k = 0; k < n; k++) {
        // Statuses and elements are both indexed by the physical row; the logical row must go
        // through the column's row map first.
        const uint32_t r = phys_row(col, logical(list, start, k));
        if (all || status[r] != DOP_NULL)
            f(r);
    }
}

// Values whose form is the element itself.
void put_same(Out& o, const bdta3_col* col, const uint32_t* list, uint32_t start, uint32_t n, uint32_t size)
{
    // A run of rows that all carry values, read in order: one copy.
    if (col->all_not_null != 0 && col->row_map == nullptr && list == nullptr) {
        // One NULL, a row map or a list would break the run, hence the three conditions. The copy
        // takes n * size adjacent bytes, so size has to be the full width of an element in the
        // column's array. The product is formed in 64 bits so that it cannot wrap before the
        // cursor checks it.
        o.put(elem_at(col->data, start), uint64_t{n} * size);
        return;
    }
    each_value(col, list, start, n, [&](uint32_t r) { o.put(elem_at(col->data, r), size); });
}

// Each string is two 4-byte words, the blank count and the length, and then its bytes. The blanks
// themselves are not written: 5 bytes with 3 blanks take 4 + 4 + 5 = 13 bytes. value_len counts
// the same sum and has to follow a change made here.
void put_strings(Out& o, const bdta3_col* col, const uint32_t* list, uint32_t start, uint32_t n)
{
    each_value(col, list, start, n, [&](uint32_t r) {
        const bdta3_colstr* c = str_cell(col->data, r);
        o.put(static_cast<int32_t>(c->n_blanks));
        o.put(static_cast<int32_t>(c->len));
        // An empty string is complete with its two words, and its data pointer is not used.
        if (c->len > 0)
            o.put(c->data, c->len);
    });
}

void put_dec_image(Out& o, const bdta3_col* col, const uint32_t* list, uint32_t start, uint32_t n)
{
    // The image is the decimal without its pad byte and its last byte.
    each_value(col, list, start, n, [&](uint32_t r) {
        xdec x;
        memcpy(&x, elem_at(col->data, r), sizeof x);
        // A null here means the cursor is full. The remaining rows are still visited but add
        // nothing, and pack_column turns the full mark into a code afterwards.
        uint8_t* v = o.room(kDecImage);
        if (v == nullptr)
            return;
        v[0] = x.sign;
        v[1] = x.ndigits;
        v[2] = x.rscale;
        // The weight lands at the odd offset 3, so it is copied as bytes and not stored through a
        // pointer.
        memcpy(v + 3, &x.weight, 2);
        v[5] = x.len;
        memcpy(v + 6, x.value, kDecImage - 6);
    });
}

// Variable-length counterpart of put_dec_image: a 4-byte length and that many value bytes, without
// sign, digit count or scale. A decimal of 4 value bytes takes 8 bytes here and 28 there.
void put_dec_rec(Out& o, const bdta3_col* col, const uint32_t* list, uint32_t start, uint32_t n)
{
    each_value(col, list, start, n, [&](uint32_t r) {
        xdec x;
        memcpy(&x, elem_at(col->data, r), sizeof x);
        // The length is capped at XDEC_REC_MAX, and value_len applies the same cap. If the two
        // differed, the room worked out for a column would no longer match what is written.
        const uint8_t len = x.len > XDEC_REC_MAX ? XDEC_REC_MAX : x.len;
        o.put(static_cast<int32_t>(len));
        o.put(x.value, len);
    });
}

// The 12-byte form keeps no more than microseconds. pack_column therefore sends TIMESTAMP2 and
// DATETIME2_TZ through put_same, which copies the whole zvtime.
void put_dt12(Out& o, const bdta3_col* col, const uint32_t* list, uint32_t start, uint32_t n)
{
    each_value(col, list, start, n, [&](uint32_t r) {
        zvtime t;
        memcpy(&t, elem_at(col->data, r), sizeof t);
        if (uint8_t* v = o.room(kDateOrg))
            zvtime_to_org_fmt(t, v); // the fraction goes to microseconds
    });
}

void put_ivdt(Out& o, const bdta3_col* col, const uint32_t* list, uint32_t start, uint32_t n, bool ext)
{
    each_value(col, list, start, n, [&](uint32_t r) {
        interval_dt x;
        memcpy(&x, elem_at(col->data, r), sizeof x);
        // Both forms reserve the same number of bytes, which lets value_len ignore the extended
        // flag for this kind.
        uint8_t* v = o.room(INTERVAL_DT_REC_LEN);
        if (v == nullptr)
            return;
        if (ext) {
            zv_interval_dt_write_to_rec(&x, v);
            return;
        }
        // The order of the words is part of the format and is not the order of magnitude:
        // microseconds come second and seconds last, behind the type. The six words fill 24 bytes,
        // which INTERVAL_DT_REC_LEN must cover.
        const int32_t w[6] = {x.days, x.microseconds, x.hours, x.minutes, static_cast<int32_t>(x.type), x.seconds};
        memcpy(v, w, sizeof w);
    });
}

void put_mvcc(Out& o, const bdta3_col* col, const uint32_t* list, uint32_t start, uint32_t n)
{
    each_value(col, list, start, n, [&](uint32_t r) {
        dop_mvcc m;
        memcpy(&m, elem_at(col->data, r), sizeof m);
        uint8_t* v = o.room(kMvccForm);
        if (v == nullptr)
            return;
        memcpy(v, &m.trx1, 8);
        memcpy(v + 8, &m.trx2, 8);
        memcpy(v + 16, &m.roll1, 2);
        // The third roll field goes ahead of the second, so the two 2-byte fields sit together at
        // 16 and 18 and the 4-byte one starts at 20.
        memcpy(v + 18, &m.roll3, 2);
        memcpy(v + 20, &m.roll2, 4);
    });
}

// Whether ROWIDs of the extended form go as 8-byte old ROWIDs: only when
// the host says the 12-byte form is not in force.
bool rowid_old_form(exec_env* env, int32_t ext_form)
{
    // The host is asked only for the extended form; in the plain form ROWIDs keep their 12 bytes
    // whatever the host would say.
    if (ext_form == 0)
        return false;
    // Without a registered hook the 12-byte form stands; the old form needs an explicit 0 from the
    // host.
    auto form = rvi::types::dta_hook_get<rvi::types::dta_rowid_form_fn>(DTA_HOOK_ROWID_FORM);
    return form != nullptr && form(env) == 0;
}

// One ROWID value into out (12 bytes of room): the 12 big-endian bytes, or
// in the old form the host's 8-byte value, little-endian.  0 or the
// conversion's code; *len receives the bytes written.
int32_t rowid_value(exec_env* env, const zvrd& rd, bool old_form, uint8_t* out, uint32_t* len)
{
    if (!old_form) {
        zvrd_to_bin(&rd, out);
        *len = ZVRD_BIN_LEN;
        return 0;
    }
    // A host that asks for the old form must convert; without the
    // converter the column cannot be written.
    auto to_old = rvi::types::dta_hook_get<rvi::types::dta_rowid_old_fn>(DTA_HOOK_ROWID_OLD);
    // The conversion goes through a local buffer, so a failure leaves the caller's output
    // untouched.
    uint8_t old8[8] = {};
    const int32_t rc = to_old != nullptr ? to_old(env, &rd, old8) : BDTA3_EC_NOT_SUPPORTED;
    *len = 0;
    // The length is already 0 at this point, so a caller that adds it to its position does not
    // move on a failed value.
    if (rc != 0)
        return rc;
    memcpy(out, old8, sizeof old8);
    *len = sizeof old8;
    return 0;
}

// Writes the ROWIDs one by one, since each conversion can fail. Values written before a failing
// one stay in the buffer and the cursor stays behind them.
int32_t put_rowids(exec_env* env, Out& o, const bdta3_col* col, const uint32_t* list, uint32_t start, uint32_t n,
                   bool old_form)
{
    int32_t rc = 0;
    each_value(col, list, start, n, [&](uint32_t r) {
        // each_value cannot be stopped early, so the first code is kept and turns the remaining
        // rows into no-ops.
        if (rc != 0)
            return;
        zvrd rd;
        memcpy(&rd, elem_at(col->data, r), sizeof rd);
        uint8_t v[ZVRD_BIN_LEN];
        uint32_t len = 0;
        rc = rowid_value(env, rd, old_form, v, &len);
        if (rc == 0)
            o.put(v, len);
    });
    if (rc < 0) {
        elog_try_report_zverr(rc, "bdat3_pack_coldata_rowid", __LINE__);
        zverr_stk_push(env, rc, "bdat3_pack_coldata_rowid");
    }
    return rc;
}

// The fused writer of one column's values: the writers of the kinds
// below, chosen once per column.
int32_t pack_column(exec_env* env, Out& o, bdta3* b, const uint32_t* list, uint16_t i, uint32_t start, uint32_t n,
                    int32_t ext_form, bool rowid_old)
{
    const uint16_t type = b->types[i];
    const bdta3_col* c = &b->cols[i];
    // Nothing is written for a column without an array; write_body has by then put its word and
    // statuses.
    if (c->data == nullptr)
        return 0;
    const bool ext = ext_form != 0;
    switch (kind_of(type)) {
    case Kind::str: put_strings(o, c, list, start, n); break;
    case Kind::i32: case Kind::f32: put_same(o, c, list, start, n, 4); break;
    case Kind::i64: case Kind::f64: put_same(o, c, list, start, n, 8); break;
    // The extended form stores decimals by their used length, the plain form as fixed 28-byte
    // images.
    case Kind::dec: ext ? put_dec_rec(o, c, list, start, n) : put_dec_image(o, c, list, start, n); break;
    case Kind::dt:
        if (type == NTYPE_TIMESTAMP2 || type == NTYPE_DATETIME2_TZ)
            put_same(o, c, list, start, n, sizeof(zvtime));
        else
            put_dt12(o, c, list, start, n);
        break;
    case Kind::ivym: put_same(o, c, list, start, n, INTERVAL_YM_REC_LEN); break;
    case Kind::ivdt: put_ivdt(o, c, list, start, n, ext); break;
    case Kind::rowid:
        // The failure was already pushed under the ROWID writer's name and is pushed again under
        // this one, which leaves both levels on the error stack.
        if (const int32_t rc = put_rowids(env, o, c, list, start, n, rowid_old); rc < 0) {
            zverr_stk_push(env, rc, "bdta3_pack_coldata");
            return rc;
        }
        break;
    case Kind::btp: put_same(o, c, list, start, n, 6); break;
    case Kind::mvcc: put_mvcc(o, c, list, start, n); break;
    case Kind::none: break; // status bytes only
    }
    // The writers return nothing about space. An overflow shows up as the cursor's full mark, and
    // this single test after the column turns it into a code.
    return o.full ? DTA_EC_OUT_OF_MEMORY : 0;
}

// Bytes of one value of a column's type as the writers above put it
// (strings and extended decimals by their cell).
uint64_t value_len(const bdta3_col* c, uint16_t type, uint32_t r, bool ext, bool rowid_old)
{
    // These sizes must agree byte for byte with the writers. Entry points that are given no
    // capacity use their sum as the cursor's limit, so a size too small would cut the column off
    // and one too large would loosen the bound.
    switch (kind_of(type)) {
    // The 8 bytes are the two words in front of the string; blanks add nothing because they are
    // only counted.
    case Kind::str: return 8 + uint64_t{str_cell(c->data, r)->len};
    case Kind::i32: case Kind::f32: return 4;
    case Kind::i64: case Kind::f64: return 8;
    case Kind::dec: {
        if (!ext)
            return kDecImage;
        // Reads the single length byte straight from the cell instead of copying the whole
        // decimal.
        const uint8_t len = elem_at(c->data, r)[offsetof(xdec, len)];
        return 4 + uint64_t{std::min<uint8_t>(len, XDEC_REC_MAX)};
    }
    case Kind::dt: return type == NTYPE_TIMESTAMP2 || type == NTYPE_DATETIME2_TZ ? sizeof(zvtime) : kDateOrg;
    case Kind::ivym: return INTERVAL_YM_REC_LEN;
    case Kind::ivdt: return INTERVAL_DT_REC_LEN;
    case Kind::rowid: return rowid_old ? 8 : ZVRD_BIN_LEN;
    case Kind::btp: return 6;
    case Kind::mvcc: return kMvccForm;
    case Kind::none: break;
    }
    return 0;
}

// The room a caller gives the values of packed rows: exactly what they
// take (the byte length of their column less its flag and statuses).
uint32_t values_room(uint32_t pos, const bdta3_col* c, uint16_t type, const uint32_t* list, uint32_t start,
                     uint32_t n, bool ext, bool rowid_old)
{
    // The sum is kept in 64 bits and clamped to 32 at the end, since cursor positions are 32-bit.
    // From position 100, three non-NULL INTEGER values give a limit of 112.
    uint64_t need = 0;
    if (c->data != nullptr)
        each_value(c, list, start, n, [&](uint32_t r) { need += value_len(c, type, r, ext, rowid_old); });
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{pos} + need, UINT32_MAX));
}

// A per-type writer of the interface: the values of the packed rows at
// buf + *pos, in the room they take.
template <typename Put>
void write_values(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list, uint32_t start,
                  uint32_t n, uint16_t type, bool ext, Put put)
{
    // A column without data leaves *pos as it was.
    if (col->data == nullptr)
        return;
    // The type passed in serves only to size the values, so it must select the case in value_len
    // that matches what put writes. The old ROWID form is fixed to false because ROWIDs have an
    // entry point of their own. The limit comes from the data and not from the buffer, so the
    // caller must provide that much room.
    Out o{buf, values_room(*pos, col, type, list, start, n, ext, false), *pos};
    put(o);
    *pos = o.pos;
}

bool cast_modes_on()
{
    // Both parameters have to be 1 before integer columns are searched for bound markers.
    return ini_get_value(nullptr, INI_P_CAST_VARCHAR_MODE) == 1 && ini_get_value(nullptr, INI_P_CAST_DIGIT_MODE) == 1;
}

// What differs between the package calls: ext adds the offset table and the extended value forms,
// dec_as_9 writes every decimal type id as NTYPE_DEC, list selects the rows, and header_rows is
// the row count stored in the header, which may differ from the number of rows packed.
struct Form {
    bool ext;
    bool dec_as_9;
    const uint32_t* list;
    uint32_t header_rows;
};

// The body at o (positions from o's start): type list, offsets, sections.
int32_t write_body(exec_env* env, Out& o, bdta3* b, uint32_t start, uint32_t n, const Form& f)
{
    // The ROWID form is settled once, before the type list, so that the listed types and the
    // values written later cannot disagree.
    bool rowid_old = false;
    for (uint16_t i = 0; i < b->n_cols && !rowid_old; i++)
        if (kind_of(b->types[i]) == Kind::rowid)
            rowid_old = rowid_old_form(env, f.ext ? 1 : 0);
    for (uint16_t i = 0; i < b->n_cols; i++) {
        uint16_t t = b->types[i];
        if (f.dec_as_9 && rvi::types::ntype_is_dec_id(t))
            t = NTYPE_DEC;
        // An old-form ROWID is an 8-byte value, so its column is announced as BIGINT and is read
        // with that width.
        if (rowid_old && kind_of(t) == Kind::rowid)
            t = NTYPE_BIGINT;
        o.put(t);
    }
    const uint32_t offsets = o.pos;
    // Reserves one 4-byte slot per column, filled in as each section begins. With 3 columns in a
    // body that starts at 0, the type list takes bytes 0 to 5, the slots 6 to 17, and the first
    // section starts at 18.
    if (f.ext)
        o.room(uint64_t{b->n_cols} * 4);
    // write_block rejects more than BDTA3_PACK_MAX_ROWS rows before it gets here, which is what
    // keeps this array large enough.
    uint8_t status[BDTA3_PACK_MAX_ROWS];
    for (uint16_t i = 0; i < b->n_cols; i++) {
        // This test must come before the offset is stored: if the cursor filled up in the table,
        // the slot may lie past the buffer.
        if (o.full)
            return DTA_EC_OUT_OF_MEMORY;
        const bdta3_col* c = &b->cols[i];
        // The offset counts from the cursor's start. It therefore includes the block header when
        // the body is written in place, and does not when the body is assembled separately.
        if (f.ext)
            memcpy(o.p + offsets + 4u * i, &o.pos, 4);
        // A non-zero word says that no status bytes follow. Three INTEGER rows without NULL take 4
        // + 12 = 16 bytes; with one NULL they take 4 + 3 + 8 = 15.
        const int32_t word = c->data != nullptr ? bdta3_pack_coldata_get_is_all_not_null(c, start, n, f.ext) : 0;
        o.put(word);
        // A column flagged all-not-null carries a value in every row even
        // when the bound-marker rule writes its statuses: a stale 0 among
        // them is written as 1, or the reader would miss a value.
        const bool every = c->all_not_null != 0;
        // Statuses can be copied in one piece only if the packed rows are adjacent in the array
        // and none needs correcting; otherwise they are gathered row by row below.
        if (word == 0 && !every && c->data != nullptr && c->row_map == nullptr && f.list == nullptr) {
            o.put(c->data->status + start, n);
        } else if (word == 0) {
            for (uint32_t k = 0; k < n; k++) {
                const uint8_t s =
                    c->data != nullptr ? c->data->status[phys_row(c, logical(f.list, start, k))] : DOP_NULL;
                status[k] = every && s == DOP_NULL ? DOP_VALUE : s;
            }
            o.put(status, n);
        }
        const int32_t rc = pack_column(env, o, b, f.list, i, start, n, f.ext ? 1 : 0, rowid_old);
        if (rc != 0)
            return rc;
    }
    return o.full ? DTA_EC_OUT_OF_MEMORY : 0;
}

// Called after the body, because the lengths are known only then.
void put_header(uint8_t* block, uint32_t rows, uint16_t cols, uint32_t blk_len, uint32_t org_len, uint8_t flags)
{
    // The initializer depends on the field order of bdta3_pack_hdr. The struct must also not
    // outgrow BDTA3_PACK_HDR_LEN, or the copy would overwrite the start of a body already in
    // place.
    const bdta3_pack_hdr h{rows, cols, blk_len, org_len, flags};
    memcpy(block, &h, sizeof h);
}

// A whole block into block[0, cap).  body_buf (body_cap bytes) is where a
// compressed body is assembled; null writes the block uncompressed.
int32_t write_block(exec_env* env, bdta3* b, uint32_t start, uint32_t n, uint8_t* block, uint32_t cap,
                    uint8_t* body_buf, uint32_t body_cap, const Form& f, uint32_t* len)
{
    // The first test keeps cap - kHdr below from wrapping, and the second protects the status
    // array in write_body.
    if (cap < kHdr || n > BDTA3_PACK_MAX_ROWS)
        return DTA_EC_OUT_OF_MEMORY;
    if (body_buf == nullptr) {
        Out o{block, cap, kHdr};
        const int32_t rc = write_body(env, o, b, start, n, f);
        if (rc != 0)
            return rc;
        // An uncompressed block carries the same value in both length fields, header included.
        put_header(block, f.header_rows, b->n_cols, o.pos, o.pos, 0);
        *len = o.pos;
        return 0;
    }
    Out o{body_buf, body_cap, 0};
    const int32_t rc = write_body(env, o, b, start, n, f);
    if (rc != 0)
        return rc;
    const uint32_t body_len = o.pos;
    // Goes in as the room behind the header and comes back as the compressed size.
    uint32_t zlen = cap - kHdr;
    // The compressed form is taken whenever it fits the block; it is not compared with the size of
    // the plain body. A failed compression falls through to the plain copy.
    if (cpr_compress(block + kHdr, &zlen, body_buf, body_len) == 0 && zlen <= cap - kHdr) {
        // With the zlib flag the original length is that of the body alone, whereas in the plain
        // forms it includes the header.
        put_header(block, f.header_rows, b->n_cols, zlen + kHdr, body_len, BDTA3_PACK_ZLIB);
        *len = zlen + kHdr;
        return 0;
    }
    // Stored as it is; extended offsets keep their body-relative values.
    if (body_len > cap - kHdr)
        return DTA_EC_OUT_OF_MEMORY;
    memcpy(block + kHdr, body_buf, body_len);
    put_header(block, f.header_rows, b->n_cols, body_len + kHdr, body_len + kHdr, 0);
    *len = body_len + kHdr;
    return 0;
}

} // namespace

namespace rvi::batch {

// Packs one column's values against a limit the caller names, unlike bdta3_pack_coldata, which
// derives the limit from the data. *pos is updated on failure too and then stands behind whatever
// was written, so the return code must be checked before it is used.
int32_t pack_coldata_cap(exec_env* env, uint8_t* block, uint32_t* pos, uint32_t cap, bdta3* batch,
                         const uint32_t* list, uint16_t col, uint32_t start_row, uint32_t n, int32_t ext_form)
{
    // A position already past the limit is refused before a cursor is built on it.
    if (*pos > cap)
        return DTA_EC_OUT_OF_MEMORY;
    Out o{block, cap, *pos};
    const bool old = kind_of(batch->types[col]) == Kind::rowid && rowid_old_form(env, ext_form);
    const int32_t rc = pack_column(env, o, batch, list, col, start_row, n, ext_form, old);
    *pos = o.pos;
    return rc;
}

} // namespace rvi::batch

extern "C" {

// Tells whether a bound marker occurs among n consecutive logical rows. The column must have data,
// which the caller below checks first.
int32_t bdta3_col_has_minmax(const bdta3_col* col, uint32_t start_row, uint32_t n)
{
    const uint8_t* status = col->data->status;
    for (uint32_t k = 0; k < n; k++) {
        const uint8_t s = status[phys_row(col, start_row + k)];
        if (s >= kMarkerMin && s <= kMarkerMax)
            return 1;
    }
    return 0;
}

int32_t bdta3_pack_coldata_get_is_all_not_null(const bdta3_col* col, uint32_t start_row, uint32_t n,
                                               int32_t ext_form)
{
    // The bound-marker rule covers only the plain form of a flagged column that has data; in the
    // other cases the flag goes out as it is.
    if (ext_form != 0 || col->all_not_null != 1 || col->data == nullptr)
        return col->all_not_null;
    // The column's set function identifies its element type: the rule concerns the two integer
    // kinds alone.
    if (col->data->set != bdta3_set_int && col->data->set != bdta3_set_int64)
        return col->all_not_null;
    // Tested ahead of the row scan, so the statuses are not read when the modes are off.
    if (!cast_modes_on())
        return col->all_not_null;
    // Bound markers must reach the reader: the column carries its statuses.
    return bdta3_col_has_minmax(col, start_row, n) != 0 ? 0 : 1;
}

// No capacity is passed, so the caller must have room for exactly what the values take. *pos ends
// behind the values written.
int32_t bdta3_pack_coldata(exec_env* env, uint8_t* block, uint32_t* pos, bdta3* batch, const uint32_t* list,
                           uint16_t col, uint32_t start_row, uint32_t n, int32_t ext_form)
{
    const bdta3_col* c = &batch->cols[col];
    const uint16_t type = batch->types[col];
    // Must be known before the room is computed, since a ROWID takes 8 bytes in the old form and
    // 12 otherwise.
    const bool old = kind_of(type) == Kind::rowid && rowid_old_form(env, ext_form);
    const uint32_t cap = values_room(*pos, c, type, list, start_row, n, ext_form != 0, old);
    Out o{block, cap, *pos};
    const int32_t rc = pack_column(env, o, batch, list, col, start_row, n, ext_form, old);
    *pos = o.pos;
    return rc;
}

// ---------------------------------------------------------------- the writers by type

void bdat3_pack_coldata_str(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                            uint32_t start_row, uint32_t n)
{
    // VARCHAR stands in for the string kinds here, as sizing looks only at the kind.
    write_values(buf, pos, col, list, start_row, n, NTYPE_VARCHAR, false,
                 [&](Out& o) { put_strings(o, col, list, start_row, n); });
}

void bdat3_pack_coldata_int(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                            uint32_t start_row, uint32_t n)
{
    write_values(buf, pos, col, list, start_row, n, NTYPE_INT, false,
                 [&](Out& o) { put_same(o, col, list, start_row, n, 4); });
}

void bdat3_pack_coldata_int64(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                              uint32_t start_row, uint32_t n)
{
    write_values(buf, pos, col, list, start_row, n, NTYPE_BIGINT, false,
                 [&](Out& o) { put_same(o, col, list, start_row, n, 8); });
}

void bdat3_pack_coldata_float(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                              uint32_t start_row, uint32_t n)
{
    write_values(buf, pos, col, list, start_row, n, NTYPE_REAL, false,
                 [&](Out& o) { put_same(o, col, list, start_row, n, 4); });
}

void bdat3_pack_coldata_double(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                               uint32_t start_row, uint32_t n)
{
    write_values(buf, pos, col, list, start_row, n, NTYPE_DOUBLE, false,
                 [&](Out& o) { put_same(o, col, list, start_row, n, 8); });
}

void bdat3_pack_coldata_xdec(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n)
{
    // With the extended flag off each value is sized as the fixed 28-byte image.
    write_values(buf, pos, col, list, start_row, n, NTYPE_DEC, false,
                 [&](Out& o) { put_dec_image(o, col, list, start_row, n); });
}

void bdat3_pack_coldata_xdec_ex(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                                uint32_t start_row, uint32_t n)
{
    // The extended flag makes value_len size each decimal by its own length, to match put_dec_rec.
    write_values(buf, pos, col, list, start_row, n, NTYPE_DEC, true,
                 [&](Out& o) { put_dec_rec(o, col, list, start_row, n); });
}

void bdat3_pack_coldata_time(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n)
{
    // NTYPE_TIMESTAMP selects the 12-byte size; one of the two types kept as a whole zvtime would
    // give the wrong room.
    write_values(buf, pos, col, list, start_row, n, NTYPE_TIMESTAMP, false,
                 [&](Out& o) { put_dt12(o, col, list, start_row, n); });
}

void bdat3_pack_coldata_ivym(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n)
{
    write_values(buf, pos, col, list, start_row, n, NTYPE_IVYM, false,
                 [&](Out& o) { put_same(o, col, list, start_row, n, INTERVAL_YM_REC_LEN); });
}

void bdat3_pack_coldata_ivdt(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n)
{
    write_values(buf, pos, col, list, start_row, n, NTYPE_IVDT, false,
                 [&](Out& o) { put_ivdt(o, col, list, start_row, n, false); });
}

void bdat3_pack_coldata_ivdt_ex(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                                uint32_t start_row, uint32_t n)
{
    write_values(buf, pos, col, list, start_row, n, NTYPE_IVDT, true,
                 [&](Out& o) { put_ivdt(o, col, list, start_row, n, true); });
}

int32_t bdat3_pack_coldata_rowid(exec_env* env, uint8_t* buf, uint32_t* pos, const bdta3_col* col,
                                 const uint32_t* list, uint32_t start_row, uint32_t n, int32_t ext_form)
{
    // Returns before the host is asked for its ROWID form, which has no bearing on an empty
    // column.
    if (col->data == nullptr)
        return 0;
    const bool old = rowid_old_form(env, ext_form);
    Out o{buf, values_room(*pos, col, NTYPE_ROWID, list, start_row, n, ext_form != 0, old), *pos};
    const int32_t rc = put_rowids(env, o, col, list, start_row, n, old);
    *pos = o.pos;
    return rc;
}

// Here the caller chooses the form itself and the host's setting is not consulted. The value is
// written without a cursor, so 12 bytes must be free at buf + *pos, or 8 in the old form. A
// failure leaves *pos in place and is returned without being pushed.
int32_t bdta3_pack_coldata_rowid_single(exec_env* env, uint8_t* buf, uint32_t* pos, const zvrd* rowid,
                                        int32_t old_form)
{
    uint32_t len = 0;
    const int32_t rc = rowid_value(env, *rowid, old_form != 0, buf + *pos, &len);
    *pos += len;
    return rc;
}

void bdat3_pack_coldata_ptr(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                            uint32_t start_row, uint32_t n)
{
    write_values(buf, pos, col, list, start_row, n, NTYPE_BTR_POINTER, false,
                 [&](Out& o) { put_same(o, col, list, start_row, n, 6); });
}

void bdat3_pack_coldata_mvcc(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n)
{
    write_values(buf, pos, col, list, start_row, n, NTYPE_MVCC, false,
                 [&](Out& o) { put_mvcc(o, col, list, start_row, n); });
}

// Allocates the block and hands it to the caller, who frees it. Null covers too many rows, an
// oversized result, no memory and a failed write alike; *len is set only on success.
uint8_t* bdta3_package(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t* len, uint32_t start_row, uint32_t n,
                       int32_t compress)
{
    if (n > BDTA3_PACK_MAX_ROWS)
        return nullptr;
    // The packed length counts every status byte: an upper bound of the
    // block, with 15 bytes to spare.
    const uint64_t size = uint64_t{bdta3_get_byte_len_low(batch, start_row, n, nullptr)} + kHdr;
    // Half the 32-bit range is the limit, so that the doubled allocation for compression still
    // fits in 32 bits.
    if (size > UINT32_MAX / 2)
        return nullptr;
    // With compression one allocation serves both purposes: for a size of 1,000 the block uses
    // bytes 0 to 999 and the body is assembled in 1,000 to 1,999. Freeing the block releases both.
    auto* block = static_cast<uint8_t*>(mo_block_alloc(env, mo, compress != 0 ? 2 * size : size, __FILE__, __LINE__));
    if (block == nullptr)
        return nullptr;
    const Form f{false, true, nullptr, n};
    const auto cap = static_cast<uint32_t>(size);
    if (write_block(env, batch, start_row, n, block, cap, compress != 0 ? block + size : nullptr, cap, f, len) != 0) {
        mo_block_free(env, mo, block);
        return nullptr;
    }
    return block;
}

// *len is the capacity of block on entry and the block's length on success; a failure leaves it
// unchanged.
int32_t bdta3_package_with_buf_ex(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t start_row, uint32_t n,
                                  uint8_t* block, uint32_t* len, int32_t compress, const uint32_t* list)
{
    const uint32_t cap = *len;
    const Form f{false, false, list, n};
    if (compress == 0)
        return write_block(env, batch, start_row, n, block, cap, nullptr, 0, f, len);
    // The body gets the same capacity as the block, and at least one byte is requested so that the
    // allocation is never for zero.
    auto* body = static_cast<uint8_t*>(mo_block_alloc(env, mo, cap > 0 ? cap : 1, __FILE__, __LINE__));
    if (body == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    const int32_t rc = write_block(env, batch, start_row, n, block, cap, body, cap, f, len);
    mo_block_free(env, mo, body);
    return rc;
}

// Mode 2 with a state goes to the automatic mode, and without one it writes uncompressed. For
// other modes the lowest bit decides: 1 compresses, 0 does not. The header receives header_rows,
// not n.
int32_t bdta3_package_with_buf(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t start_row, uint32_t n,
                               uint8_t* block, uint32_t* len, uint32_t header_rows, int32_t mode,
                               bdta3_auto_state* state)
{
    if (mode == 2 && state != nullptr)
        return bdta3_package_with_buf_auto_mode(env, mo, batch, start_row, n, block, len, state);
    const uint32_t cap = *len;
    const Form f{false, false, nullptr, header_rows};
    if ((mode & 1) == 0 || mode == 2)
        return write_block(env, batch, start_row, n, block, cap, nullptr, 0, f, len);
    uint8_t* body = nullptr;
    if (state != nullptr) {
        // The state's buffer is reused between calls and replaced only when it is too small. Its
        // old contents are not needed, so it is freed before the larger one is allocated.
        if (state->buf_size < cap || state->buf == nullptr) {
            mo_block_free(env, mo, state->buf);
            state->buf = static_cast<uint8_t*>(mo_block_alloc(env, mo, cap > 0 ? cap : 1, __FILE__, __LINE__));
            // A failed allocation records size 0 along with the null pointer, so the state stays
            // consistent and the next call tries again.
            state->buf_size = state->buf != nullptr ? cap : 0;
        }
        body = state->buf;
    } else {
        body = static_cast<uint8_t*>(mo_block_alloc(env, mo, cap > 0 ? cap : 1, __FILE__, __LINE__));
    }
    if (body == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    const int32_t rc = write_block(env, batch, start_row, n, block, cap, body, cap, f, len);
    // A buffer that belongs to the state is kept for the next call; only one allocated here is
    // released.
    if (state == nullptr)
        mo_block_free(env, mo, body);
    return rc;
}

// The block pointer is returned on failure too, so success shows only in *code or on the error
// stack. As in the other calls, *len enters as the capacity and changes only on success.
uint8_t* bdta3_package_with_space_low(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t start_row, uint32_t n,
                                      uint8_t* block, uint32_t* len, uint32_t flags, const uint32_t* list,
                                      int32_t ext_form, int32_t* code)
{
    const uint32_t cap = *len;
    const Form f{ext_form != 0, true, list, n};
    // Compression is merely attempted here: if the body cannot be allocated it stays null, and
    // write_block stores the block uncompressed instead of failing.
    uint8_t* body = (flags & 1) != 0
                        ? static_cast<uint8_t*>(mo_block_alloc(env, mo, cap > 0 ? cap : 1, __FILE__, __LINE__))
                        : nullptr;
    const int32_t rc = write_block(env, batch, start_row, n, block, cap, body, cap, f, len);
    mo_block_free(env, mo, body);
    if (rc != 0)
        zverr_stk_push(env, rc, "bdta3_package_with_space_low");
    if (code != nullptr)
        *code = rc;
    return block;
}

uint8_t* bdta3_package_with_space(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t start_row, uint32_t n,
                                  uint8_t* block, uint32_t* len, uint32_t flags, const uint32_t* list)
{
    // Passes no code pointer, so a caller learns of a failure from the error stack and not from
    // the returned pointer.
    return bdta3_package_with_space_low(env, mo, batch, start_row, n, block, len, flags, list, 0, nullptr);
}

} // extern "C"

// Server values as application binary.  Fixed-width values are moved with one store; the
// interval structures are built cleared, field by field from the column's interval kind.

#include "conv/d2c_bin.h"

#include "calc/binhex.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "calc/interval_value.h"
#include "calc/rowid.h"
#include "calc/date_value.h"
#include "conv/d2c_text.h"
#include "conv/rvi_num.h"
#include "conv/rvi_zone.h"
#include "rvi.h"

#include <stdint.h>
#include <string.h>

#include <cstdlib>

namespace {

using rvi::calc::interval_dt_held_mask;
using rvi::calc::interval_kind_is_dt;
using rvi::calc::interval_kind_is_ym;

// Converts one column value, or a run of batch rows, into the bytes or C structure an application
// asked for. A single-value member checks the source length, then the room, and passes the result
// to d2c_store_fixed or copy_cut, which report bytes consumed, stored and needed. Its batch twin,
// with the suffix _ex, hands a per-element writer to d2c_fixed_rows or d2c_each_row. Decimals,
// intervals and hexadecimal text go through the same workers in both forms, so a value comes out
// alike either way. Fixed-width values are refused when the room is short, while variable-width
// ones are cut with a warning.
constexpr int64_t kIntervalWidth = sizeof(rvi_interval);
constexpr uint32_t kYmForm = 12; // interval_ym in a batch and on the wire
constexpr uint32_t kDtForm = 24;
constexpr uint32_t kDecElem = 30; // consumed per DEC row: the in-memory decimal
constexpr uint32_t kRowidBatch = 16; // zvrd in a batch
constexpr uint32_t kNumericMaxPrec = 38;
constexpr uint32_t kDecTextRoom = 512;

// A fixed-width value of width bytes at src, delivered whole or refused.
int32_t fixed(const void* value, uint32_t width, uint32_t src_len, void* dst, int64_t cap, uint32_t* consumed,
              int64_t* stored, int64_t* needed)
{
    // A fixed-width value is never cut: 8 bytes toward a capacity of 4 are refused before a byte
    // is written. A null destination skips this test whatever cap says and is left to
    // d2c_store_fixed.
    if (dst != nullptr && cap < static_cast<int64_t>(width))
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    return d2c_store_fixed(dst, value, width, src_len, consumed, stored, needed);
}

// The source may be longer than T but not shorter: only its first sizeof(T) bytes are delivered,
// while the full src_len is still handed on.
template <typename T>
int32_t fixed_src(const void* src, uint32_t src_len, void* dst, int64_t cap, uint32_t* consumed, int64_t* stored,
                  int64_t* needed)
{
    if (src_len < sizeof(T))
        return RVI_ERR_CONVERT_FAILURE;
    return fixed(src, sizeof(T), src_len, dst, cap, consumed, stored, needed);
}

// The magnitude is formed in unsigned arithmetic because negating the smallest int32_t as a signed
// value would overflow. Here -5 gives 5 and -2147483648 gives 2147483648.
uint32_t mag(int32_t v)
{
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// The interval kind is packed into the low 16 bits of the column's scale. Going through uint32_t
// and the mask keeps higher or sign bits out of the macro.
int32_t interval_kind(const dtype_info* dt)
{
    return INTERVAL_TYPE_KIND(static_cast<uint32_t>(dt->scale) & 0xFFFFu);
}

// The structure of a year-month value by kind; false for a kind outside the family.  The
// structure is cleared first: a field the kind does not use must not keep the buffer's bytes.
bool ym_struct(const interval_ym& v, int32_t kind, rvi_interval* out)
{
    memset(out, 0, sizeof *out);
    switch (kind) {
    case INTERVAL_KIND_YEAR:
        out->code = 1;
        // The structure keeps sign and magnitude apart, so -3 years becomes sign 1 and year 3.
        // Months are not looked at for this kind.
        out->sign = v.years < 0 ? 1 : 0;
        out->v.ym.year = mag(v.years);
        return true;
    case INTERVAL_KIND_YEAR_TO_MONTH:
        out->code = 7;
        // Either field can carry the minus: years 0 and months -5 must give sign 1, year 0, month
        // 5. Testing the years alone would turn that value positive.
        out->sign = v.years < 0 || v.months < 0 ? 1 : 0;
        out->v.ym.year = mag(v.years);
        out->v.ym.month = mag(v.months);
        return true;
    case INTERVAL_KIND_MONTH:
        out->code = 2;
        out->sign = v.months < 0 ? 1 : 0;
        out->v.ym.month = mag(v.months);
        return true;
    default:
        // The structure stays cleared, with code 0. The single-value member turns false into an
        // error, and the batch member rules such a kind out before its first row.
        return false;
    }
}

// The same for a day-second value, through the worker the two forms share.
bool dt_struct(const interval_dt& v, int32_t kind, rvi_interval* out)
{
    // Clearing belongs here because rvi_divDT2cbin_low writes only code, sign and the fields the
    // kind holds.
    memset(out, 0, sizeof *out);
    // The kind is tested at its full width before it is narrowed to int16_t for the worker.
    return interval_kind_is_dt(kind) && rvi_divDT2cbin_low(&v, out, static_cast<int16_t>(kind)) == RVI_WARN_SUCCESS;
}

// Copies k = min(n, cap) bytes of a variable-width value.
int32_t copy_cut(const uint8_t* bytes, uint32_t n, void* dst, int64_t cap, uint32_t* consumed, int64_t* stored,
                 int64_t* needed)
{
    *needed = n;
    // With 10 bytes and a capacity of 4, k is 4, needed is 10 and the result is the truncation
    // warning. A null destination gives k = 0, so the call only reports the size. The capacity has
    // to be 0 or more when a destination is given.
    const uint32_t k = dst == nullptr ? 0 : (cap < static_cast<int64_t>(n) ? static_cast<uint32_t>(cap) : n);
    // With nothing to copy, memcpy is skipped, since it must not be given a null pointer even for
    // a length of 0.
    if (k != 0)
        memcpy(dst, bytes, k);
    *consumed = k;
    *stored = k;
    // An empty value succeeds even with a null destination, because 0 is not less than 0; any
    // other value without a destination reports truncation.
    return k < n ? RVI_WARN_STRING_TRUNCATE : RVI_WARN_SUCCESS;
}

// Hexadecimal digits (an optional leading "0x") into the bytes they stand for.
struct HexValue {
    // The parser is handed the whole structure and fills it, so this count in front of the bytes
    // is part of the layout it relies on. Where the parser is skipped or reports an empty text,
    // the count has to be set by hand.
    uint32_t n;
    uint8_t bytes[NBIN_VALUE_DATA_MAX];
};

int32_t parse_hex(const char* text, uint32_t len, HexValue* v)
{
    // The length is tested first so that a one-character text is not read past its end. "0x1F"
    // gives prefix 1 and "1F" gives prefix 0.
    const int32_t prefix = len >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 1 : 0;
    // A zero byte would end the reader early and hide the rest of the value.
    if (memchr(text, 0, len) != nullptr)
        return RVI_ERR_HEX_DIGITS;
    const int32_t rc = nbin_from_char_ex(text, len, v, prefix);
    // A text the parser reports as empty is a valid value of zero bytes, not an error.
    if (rc == NBIN_EC_EMPTY_STRING) {
        v->n = 0;
        return RVI_WARN_SUCCESS;
    }
    // Bad digits keep an error code of their own, so the caller can tell them from the parser's
    // other failures.
    if (rc == NBIN_EC_BAD_HEX)
        return RVI_ERR_HEX_DIGITS;
    return rc == 0 ? RVI_WARN_SUCCESS : RVI_ERR_CONVERT_FAILURE;
}

// Goes from the decimal to text and from the text to the structure. Both the single-value and the
// batch member use it, and it returns either success or one negative code.
int32_t dec_numeric(const xdec& v, rvi_numeric* num)
{
    // The structure takes at most 38 digits; a longer decimal is refused instead of being rounded.
    if (v.ndigits > kNumericMaxPrec)
        return RVI_ERR_CONVERT_FAILURE;
    char t[kDecTextRoom + 1];
    uint32_t n = 0;
    if (xdec_to_char2(&v, t, kDecTextRoom, &n) != 0)
        return RVI_ERR_CONVERT_FAILURE;
    memset(num, 0, sizeof *num);
    // A zero decimal has no digits; precision 0 would read as 53 to the text parser and give
    // a structure no reader accepts, so zero is written with precision 1, as the NUMERIC
    // delivery does.
    num->precision = v.ndigits != 0 ? v.ndigits : 1;
    // Precision and scale are filled in before the text is parsed, because the parser works from
    // what the structure already holds.
    num->scale = static_cast<int8_t>(v.rscale);
    num->sign = v.sign == 62 ? 0 : 1;
    // Anything but plain success counts as failure, warnings included, so a number the parser had
    // to alter is not delivered as if it were exact.
    return rvi_string_to_numeric(t, static_cast<int32_t>(n), num) == RVI_WARN_SUCCESS ? RVI_WARN_SUCCESS
                                                                                       : RVI_ERR_CONVERT_FAILURE;
}

// The fields of a decoded date/time value into the structure T by fill.
template <typename T, typename Fill>
int32_t datetime_bin(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                     rvi_zone_info* ctx, bool local_zone, uint32_t* consumed, int64_t* stored, int64_t* needed,
                     Fill fill)
{
    zvtime v;
    // Decoding comes before the room test, so a value that cannot be decoded is reported as such
    // even when the buffer is also too small.
    if (!d2c_datetime_decode(src, src_len, dt, ctx, local_zone, &v))
        return RVI_ERR_CONVERT_FAILURE;
    if (dst != nullptr && dst_cap < static_cast<int64_t>(sizeof(T)))
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    // The fill functions depend on this order: year, month, day, hour, minute, second, fraction in
    // f[0] to f[6]. The zone is decoded too but not passed to them.
    int32_t f[7] = {};
    int16_t zone = 0;
    zvtime_decode(v, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &zone);
    T out;
    // Clearing covers padding and any field that fill leaves alone, so no stack bytes reach the
    // application.
    memset(&out, 0, sizeof out);
    fill(f, &out);
    return d2c_store_fixed(dst, &out, sizeof out, src_len, consumed, stored, needed);
}

// ---- row ranges ----

#define EX_ARGS col, first, count, consumed, stored, fi, ei

// Small integers sit in a batch as 32-bit elements. Narrowing by value, not by taking the first
// bytes, works in either byte order, and memcpy frees both addresses from alignment rules.
template <typename T> void put_low(const uint8_t* elem, uint8_t* dst)
{
    int32_t v;
    memcpy(&v, elem, sizeof v);
    const T t = static_cast<T>(v);
    memcpy(dst, &t, sizeof t);
}

// All 32 bits are tested: an element of 256 gives 1, where its low byte alone would give 0.
void put_bit(const uint8_t* elem, uint8_t* dst)
{
    int32_t v;
    memcpy(&v, elem, sizeof v);
    *dst = v != 0 ? 1 : 0;
}

// For elements that already have their delivered form; N is a constant, so the copy has a fixed
// size.
template <uint32_t N> void put_copy(const uint8_t* elem, uint8_t* dst)
{
    memcpy(dst, elem, N);
}

} // namespace

extern "C" {

int32_t rvi_dbit2cbin(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst, int64_t dst_cap,
                      rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    if (src_len < 1)
        return RVI_ERR_CONVERT_FAILURE;
    // Any nonzero byte is delivered as exactly 1, the same rule put_bit applies to batch rows.
    const uint8_t b = *static_cast<const uint8_t*>(src) != 0 ? 1 : 0;
    return fixed(&b, 1, src_len, dst, dst_cap, consumed, stored, needed);
}

// The type T only sets the width, 1 byte for int8_t up to 8 for double; the value's bytes are
// delivered unchanged.
#define FIXED_MEMBER(name, T)                                                                                \
    int32_t name(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst, int64_t dst_cap,     \
                 rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, int64_t* needed)               \
    {                                                                                                        \
        return fixed_src<T>(src, src_len, dst, dst_cap, consumed, stored, needed);                           \
    }

FIXED_MEMBER(rvi_dtint2cbin, int8_t)
FIXED_MEMBER(rvi_dsint2cbin, int16_t)
FIXED_MEMBER(rvi_dint2cbin, int32_t)
FIXED_MEMBER(rvi_dbint2cbin, int64_t)
FIXED_MEMBER(rvi_dfloat2cbin, float)
FIXED_MEMBER(rvi_ddoub2cbin, double)

#undef FIXED_MEMBER

int32_t rvi_ddec2cbin(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst, int64_t dst_cap,
                      rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    const uint8_t* rec = static_cast<const uint8_t*>(src);
    // The length is bounded before it is narrowed to 16 bits, and the record is validated before
    // xdec_move_from_nrec unpacks it.
    if (src_len < 1 || src_len > XDEC_REC_MAX || xdec_validate(rec, static_cast<uint16_t>(src_len)) != 0)
        return RVI_ERR_CONVERT_FAILURE;
    // The room is tested before the conversion, so a short buffer is reported even for a decimal
    // that dec_numeric would refuse.
    if (dst != nullptr && dst_cap < static_cast<int64_t>(sizeof(rvi_numeric)))
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    xdec v;
    xdec_move_from_nrec(&v, rec, static_cast<uint16_t>(src_len));
    rvi_numeric num;
    const int32_t rc = dec_numeric(v, &num);
    if (rc < 0)
        return rc;
    return d2c_store_fixed(dst, &num, sizeof num, src_len, consumed, stored, needed);
}

int32_t rvi_ddate2cbin(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                       rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    // Only f[0] to f[2] are used, so a time of day in the decoded value is dropped without a
    // warning.
    return datetime_bin<rvi_date>(src, src_len, dt, dst, dst_cap, ctx, false, consumed, stored, needed,
                                  [](const int32_t* f, rvi_date* d) {
                                      d->year = static_cast<int16_t>(f[0]);
                                      d->month = static_cast<uint16_t>(f[1]);
                                      d->day = static_cast<uint16_t>(f[2]);
                                  });
}

int32_t rvi_dtm2cbin(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                     rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    // Only f[3] to f[5] are used; the date and the fraction of a second are dropped without a
    // warning.
    return datetime_bin<rvi_time>(src, src_len, dt, dst, dst_cap, ctx, false, consumed, stored, needed,
                                  [](const int32_t* f, rvi_time* t) {
                                      t->hour = static_cast<uint16_t>(f[3]);
                                      t->minute = static_cast<uint16_t>(f[4]);
                                      t->second = static_cast<uint16_t>(f[5]);
                                  });
}

int32_t rvi_ddt2cbin(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                     rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    // Of the three date/time members, this is the one that passes true for local_zone to the
    // decoder.
    return datetime_bin<rvi_timestamp>(src, src_len, dt, dst, dst_cap, ctx, true, consumed, stored, needed,
                                       [](const int32_t* f, rvi_timestamp* t) {
                                           t->year = static_cast<int16_t>(f[0]);
                                           t->month = static_cast<uint16_t>(f[1]);
                                           t->day = static_cast<uint16_t>(f[2]);
                                           t->hour = static_cast<uint16_t>(f[3]);
                                           t->minute = static_cast<uint16_t>(f[4]);
                                           t->second = static_cast<uint16_t>(f[5]);
                                           // The fraction is stored just as zvtime_decode returns
                                           // it, without the factor of 1000 that the interval
                                           // worker applies.
                                           t->fraction = static_cast<uint32_t>(f[6]);
                                       });
}

int32_t rvi_divYM2cbin(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                       rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    // The reader takes a pointer and no length, so the 12 bytes it needs are checked here.
    if (src_len < kYmForm)
        return RVI_ERR_CONVERT_FAILURE;
    if (dst != nullptr && dst_cap < kIntervalWidth)
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    rvi_interval iv;
    // A column whose kind is not a year-month one fails here, before the destination is touched.
    if (!ym_struct(zv_interval_ym_read_from_rec(static_cast<const uint8_t*>(src)), interval_kind(dt), &iv))
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    return d2c_store_fixed(dst, &iv, sizeof iv, src_len, consumed, stored, needed);
}

// Fills code, sign and the held fields and leaves the rest of dst as it was, so the caller clears
// the structure first. Both day-second members reach it through dt_struct.
int32_t rvi_divDT2cbin_low(const interval_dt* src, rvi_interval* dst, int16_t kind)
{
    static constexpr int32_t kCode[13] = {0, 0, 0, 3, 8, 9, 10, 4, 11, 12, 5, 13, 6};
    // The kind indexes the 13-entry table below, so this test must come first; a kind outside 0 to
    // 12 would read past its end.
    if (!interval_kind_is_dt(kind))
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    // Bit i of the mask belongs to entry i of both arrays, from days at bit 0 to microseconds at
    // bit 4, so the two arrays must keep the same order.
    const uint32_t held = interval_dt_held_mask(kind);
    const int32_t f[5] = {src->days, src->hours, src->minutes, src->seconds, src->microseconds};
    uint32_t* out[5] = {&dst->v.ds.day, &dst->v.ds.hour, &dst->v.ds.minute, &dst->v.ds.second,
                        &dst->v.ds.fraction};
    bool neg = false;
    for (int i = 0; i < 5; ++i) {
        // A field outside the kind is skipped for the sign as well as for the value, so a negative
        // number left in it cannot turn the interval negative.
        if ((held >> i & 1) == 0)
            continue;
        // One negative held field makes the whole interval negative. Microseconds become
        // billionths of a second: -250000 gives fraction 250000000 and sign 1. For fractions below
        // a second the product is at most 999999000, which fits in 32 bits.
        neg = neg || f[i] < 0;
        *out[i] = i == 4 ? mag(f[i]) * 1000u : mag(f[i]);
    }
    // The entry at the kind's position is the structure's code: position 3 holds 3, position 4
    // holds 8 and position 12 holds 6.
    dst->code = kCode[kind];
    dst->sign = neg ? 1 : 0;
    return RVI_WARN_SUCCESS;
}

int32_t rvi_divDT2cbin(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                       rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    // As with year-month values, the reader is given no length, so the 24 bytes have to be checked
    // first.
    if (src_len < kDtForm)
        return RVI_ERR_CONVERT_FAILURE;
    if (dst != nullptr && dst_cap < kIntervalWidth)
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    rvi_interval iv;
    if (!dt_struct(zv_interval_dt_read_from_rec(static_cast<const uint8_t*>(src)), interval_kind(dt), &iv))
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    return d2c_store_fixed(dst, &iv, sizeof iv, src_len, consumed, stored, needed);
}

int32_t rvi_drd2cbin(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst, int64_t dst_cap,
                     rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    // The 12 bytes are told as stored, whatever the source length: more was not written.
    if (src_len < ZVRD_BIN_LEN)
        return RVI_ERR_CONVERT_FAILURE;
    // Only the first 12 source bytes are copied, and a smaller buffer is refused: unlike plain
    // binary, a row id is not delivered in part.
    return fixed(src, ZVRD_BIN_LEN, src_len, dst, dst_cap, consumed, stored, needed);
}

int32_t rvi_dbin2cbin(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst, int64_t dst_cap,
                      rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    // Consumed equals the bytes copied, so a cut value shows how far the source was read, while
    // needed gives its full length.
    return copy_cut(static_cast<const uint8_t*>(src), src_len, dst, dst_cap, consumed, stored, needed);
}

int32_t rvi_dchr2cbin(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst, int64_t dst_cap,
                      rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    // Without the hexadecimal setting the characters are delivered as raw bytes. An empty value
    // takes this path too and never reaches the parser.
    if (ctx->bin_hex == 0 || src_len == 0)
        return copy_cut(static_cast<const uint8_t*>(src), src_len, dst, dst_cap, consumed, stored, needed);
    HexValue v;
    const int32_t rc = parse_hex(static_cast<const char*>(src), src_len, &v);
    if (rc < 0)
        return rc;
    // From here on the counts are of decoded bytes, not of source characters: "0x0A1B" is six
    // characters, but needed is 2, and so are consumed and stored when the room suffices.
    return copy_cut(v.bytes, v.n, dst, dst_cap, consumed, stored, needed);
}

// The batch's 32-bit classes, BIGINT, REAL and DOUBLE: width bytes per row by put.
#define FIXED_EX_MEMBER(name, width, put)                                                                    \
    int32_t name(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* /*dt*/,             \
                 rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,       \
                 rvi_row_err_info* ei)                                                                       \
    {                                                                                                        \
        return d2c_fixed_rows(EX_ARGS, width, width, put);                                                   \
    }

// The put functions narrow the first three types from their 32-bit elements; the others are copied
// at their own width of 4 or 8 bytes.
FIXED_EX_MEMBER(rvi_dbit2cbin_ex, 1, put_bit)
FIXED_EX_MEMBER(rvi_dtint2cbin_ex, 1, put_low<int8_t>)
FIXED_EX_MEMBER(rvi_dsint2cbin_ex, 2, put_low<int16_t>)
FIXED_EX_MEMBER(rvi_dint2cbin_ex, 4, put_copy<4>)
FIXED_EX_MEMBER(rvi_dfloat2cbin_ex, 4, put_copy<4>)
FIXED_EX_MEMBER(rvi_dbint2cbin_ex, 8, put_copy<8>)
FIXED_EX_MEMBER(rvi_ddoub2cbin_ex, 8, put_copy<8>)

#undef FIXED_EX_MEMBER

// DEC rows as binary: the structure rvi_ddec2cbin writes for the same value (the decimal's own
// precision and scale), so that a result in batch form delivers what one of row records does.
int32_t rvi_ddec2cbin_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* /*dt*/,
                         rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                         rvi_row_err_info* ei)
{
    constexpr int64_t kWidth = sizeof(rvi_numeric);
    // The element width is the same for the whole range, so a width too small for the structure
    // fails every row at once, before any is written. A null buffer skips the test.
    if (fi->buf != nullptr && fi->elem_len < kWidth) {
        rvi_err_info_fail_rest(ei, 0, count);
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    }
    return d2c_each_row(EX_ARGS, [](const uint8_t* elem, d2c_row_out& o, bool&) -> int32_t {
        xdec v;
        // The element is copied into a local so that the decimal can be read whatever the
        // element's alignment.
        memcpy(&v, elem, sizeof v);
        rvi_numeric num;
        const int32_t rc = dec_numeric(v, &num);
        if (rc < 0)
            return rc;
        // The full size is set before the destination is looked at, so a row without a buffer
        // still reports how much room it needs.
        o.full = kWidth;
        if (o.dst == nullptr)
            return RVI_WARN_STRING_TRUNCATE;
        memcpy(o.dst, &num, sizeof num);
        o.stored = kWidth;
        // Consumed counts the 30 bytes of the batch element, not the size of the structure
        // written.
        o.consumed = kDecElem;
        return RVI_WARN_SUCCESS;
    });
}

int32_t rvi_divYM2cbin_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt,
                          rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                          rvi_row_err_info* ei)
{
    const int32_t kind = interval_kind(dt);
    // The kind belongs to the column, so it is tested once for the range. A wrong one marks every
    // row as failed.
    if (!interval_kind_is_ym(kind)) {
        rvi_err_info_fail_rest(ei, 0, count);
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    }
    return d2c_fixed_rows(EX_ARGS, kIntervalWidth, kYmForm, [kind](const uint8_t* elem, uint8_t* dst) {
        interval_ym v;
        memcpy(&v, elem, sizeof v);
        rvi_interval iv;
        // The result can be ignored because the kind was accepted before the loop.
        ym_struct(v, kind, &iv);
        memcpy(dst, &iv, sizeof iv);
    });
}

int32_t rvi_divDT2cbin_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt,
                          rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                          rvi_row_err_info* ei)
{
    const int32_t kind = interval_kind(dt);
    // Testing before the loop keeps the row function free of errors, which it has no way to
    // return.
    if (!interval_kind_is_dt(kind)) {
        rvi_err_info_fail_rest(ei, 0, count);
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    }
    // Each row delivers a whole interval structure but accounts for the 24 bytes of its source
    // form.
    return d2c_fixed_rows(EX_ARGS, kIntervalWidth, kDtForm, [kind](const uint8_t* elem, uint8_t* dst) {
        interval_dt v;
        memcpy(&v, elem, sizeof v);
        rvi_interval iv;
        dt_struct(v, kind, &iv);
        memcpy(dst, &iv, sizeof iv);
    });
}

int32_t rvi_drd2cbin_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* /*dt*/,
                        rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                        rvi_row_err_info* ei)
{
    return d2c_each_row(EX_ARGS, [&](const uint8_t* elem, d2c_row_out& o, bool&) {
        o.full = ZVRD_BIN_LEN;
        if (o.dst == nullptr)
            return RVI_WARN_STRING_TRUNCATE;
        // The room is tested row by row here, and a row that is too small is refused, not cut.
        if (o.cap < ZVRD_BIN_LEN)
            return RVI_ERR_BUFFER_NOT_ENOUGH;
        zvrd rd;
        memcpy(&rd, elem, sizeof rd);
        // A batch holds the row id as a 16-byte zvrd, which is turned into the 12-byte binary
        // form; hence stored is 12 while consumed is 16.
        zvrd_to_bin(&rd, static_cast<uint8_t*>(o.dst));
        o.stored = ZVRD_BIN_LEN;
        o.consumed = kRowidBatch;
        return RVI_WARN_SUCCESS;
    });
}

int32_t rvi_dbin2cbin_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* /*dt*/,
                         rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                         rvi_row_err_info* ei)
{
    return d2c_each_row(EX_ARGS, [&](const uint8_t* elem, d2c_row_out& o, bool&) {
        const auto* s = reinterpret_cast<const bdta3_colstr*>(elem);
        // The row's own counters are passed straight in, so each row is cut and reported just like
        // a single value.
        return copy_cut(reinterpret_cast<const uint8_t*>(s->data), s->len, o.dst, o.cap, &o.consumed, &o.stored,
                        &o.full);
    });
}

int32_t rvi_dchr2cbin_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* /*dt*/,
                         rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                         rvi_row_err_info* ei)
{
    const bool hex = ctx->bin_hex != 0;
    return d2c_each_row(EX_ARGS, [&](const uint8_t* elem, d2c_row_out& o, bool&) -> int32_t {
        const auto* s = reinterpret_cast<const bdta3_colstr*>(elem);
        if (hex) {
            // The batch keeps trailing blanks only as a count, so they are absent from data. A
            // blank is no hexadecimal digit, and parsing data alone would accept "AB" followed by
            // two blanks.
            if (s->n_blanks > 0)
                return RVI_ERR_HEX_DIGITS;
            HexValue v;
            v.n = 0;
            // An empty text skips the parser; n was set to 0 above, so copy_cut delivers an empty
            // value with success.
            if (s->len != 0) {
                const int32_t rc = parse_hex(s->data, s->len, &v);
                if (rc < 0)
                    return rc;
            }
            return copy_cut(v.bytes, v.n, o.dst, o.cap, &o.consumed, &o.stored, &o.full);
        }
        // The full length includes the blanks and is summed in 64 bits so that it cannot wrap.
        const uint64_t full = static_cast<uint64_t>(s->len) + s->n_blanks;
        o.full = static_cast<int64_t>(full);
        if (o.dst == nullptr)
            return full != 0 ? RVI_WARN_STRING_TRUNCATE : RVI_WARN_SUCCESS;
        auto* out = static_cast<uint8_t*>(o.dst);
        const uint64_t cap = static_cast<uint64_t>(o.cap);
        // The comparison is made in 64 bits; the capacity is narrowed only when it is no larger
        // than the 32-bit length.
        const uint32_t k = s->len < cap ? s->len : static_cast<uint32_t>(cap);
        if (k != 0)
            memcpy(out, s->data, k);
        // The blanks the batch does not store are written back, as far as the element goes.
        const uint64_t blanks = full <= cap ? s->n_blanks : cap - k;
        // With 3 stored characters, 5 blanks and a capacity of 6, k is 3 and 3 blanks are written:
        // stored is 6, full is 8, and the row reports truncation. With a capacity of 2, k is 2 and
        // no blank is written.
        memset(out + k, ' ', blanks);
        // Only characters present in the batch count as consumed; the blanks written back appear
        // in stored alone.
        o.consumed = k;
        o.stored = static_cast<int64_t>(k + blanks);
        return full <= cap ? RVI_WARN_SUCCESS : RVI_WARN_STRING_TRUNCATE;
    });
}

#undef EX_ARGS

} // extern "C"

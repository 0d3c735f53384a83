// Value casts: the cast table, the general and the fast cast (see
// dop_cast.h).  The range conversions are in dop_cvt.cpp.
#include "types/dop_cast.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "calc/binhex.h"
#include "calc/date_arith.h"
#include "calc/date_parse.h"
#include "calc/date_text.h"
#include "calc/dec_conv.h"
#include "calc/dec_text.h"
#include "calc/interval_text.h"
#include "types/dta_err.h"
#include "types/dta_ini.h"
#include "types/dta_var.h"
#include "types/nblob.h"
#include "types/ntype_same.h"
#include "types/str2int.h"
#include "util/c_num.h"
#include "util/numtext.h"

using rvi::types::dta_push;
using rvi::types::ini_value;
using rvi::types::nstr_bytes;
using rvi::types::Para;

namespace {

// Where a double stops rounding to a finite float (see ntype.cpp).
constexpr double kFloatEdge = 0x1.ffffffp127;

// Decides in each cast whether the source is parsed as text, so the integer return of the library
// test is reduced to a plain bool.
bool is_text(uint16_t t)
{
    return ntype_is_charactor(t) != 0;
}

// Relies on the ids of TINYINT, SMALLINT and INTEGER being consecutive. BIT lies outside the
// range, so casts that accept it name it separately.
bool is_narrow(uint16_t t)
{
    return t >= NTYPE_TINYINT && t <= NTYPE_INT;
}

bool is_bin(uint16_t t)
{
    return ntype_is_binary(t) != 0;
}

bool is_dec(uint16_t t)
{
    return rvi::types::ntype_is_dec_id(t);
}

// A binary source as a number: up to 8 big-endian bytes, taken as signed.
int32_t bin_number(const dop_data* src, int64_t* v)
{
    // Eight bytes of 0xFF fill u with ones, which the signed conversion below turns into -1.
    uint64_t u = 0;
    const int32_t rc = nbin_to_lint64(reinterpret_cast<const uint8_t*>(nstr_bytes(&src->str)), src->str.len, &u);
    *v = static_cast<int64_t>(u);
    // Callers must test this before using *v, which is written on failure too.
    return rc;
}

bool range_checked()
{
    return ini_value(Para::FLOAT_MODE) == 0;
}

// A character limit of 0 leaves the length unconstrained.
bool over(uint16_t declared, uint64_t len)
{
    // The length is 64-bit so that callers can add text and blanks without wrapping: limit 10 with
    // 8 bytes and 3 blanks is 11 and over.
    return declared != 0 && len > declared;
}

// The integer value of a source of ids 3, 5 to 8.
int64_t int_of(uint16_t t, const dop_data* c)
{
    // BIT and the narrow types share the i32 part; reading l.v for them would take bytes outside
    // their value.
    return t == NTYPE_BIGINT ? c->l.v : c->i.v;
}

// Text of a character source: its stored bytes (trailing blanks apart).
struct Text {
    // Borrowed from the cell, not owned, and to be used with len, never as a terminated string.
    const char* p;
    uint32_t len;
};

// The blank count is not part of the view; casts that need it read src->str.n_blanks themselves.
Text text_of(const dop_data* c)
{
    return {nstr_bytes(&c->str), c->str.len};
}

// Text to a 64-bit integer through the decimal reader.  The reader counts
// 16 bits of length; a longer text (which no number needs) is refused
// instead of being read as a piece of itself.
int32_t parse_int(const dop_data* src, int64_t* v)
{
    const Text t = text_of(src);
    // Without this, the 16-bit conversion below would turn a length of 65537 into 1 and parse a
    // single character.
    if (t.len > UINT16_MAX)
        return DTA_EC_TOO_LONG;
    int32_t code = 0;
    *v = nstr_to_lint64(t.p, static_cast<uint16_t>(t.len), &code);
    // May be positive as well as 0; only a negative code is a failure, and callers hand a positive
    // one on.
    return code;
}

// Text to a double.  utl_digit_from_char takes the whole length; the
// value's bytes are not cut to a prefix.
int32_t parse_double(const dop_data* src, double* d)
{
    const Text t = text_of(src);
    return utl_digit_from_char(t.p, t.len, d, 0);
}

// ---------------------------------------------------------------- integers

// One integer target of `bits` bits: TINYINT, SMALLINT, INTEGER, BIGINT.
struct IntTarget {
    // Reported with an error, so a failure names the exported function and not the shared helper.
    const char* name;
    uint16_t type;
    // Does more than describe the width: 64 selects the l.v part and the 64-bit readers, and 16 or
    // less adds the parser's code to the error stack.
    int bits;
    // Inclusive, as is hi: store_int rejects only values strictly outside the two.
    int64_t lo;
    int64_t hi;
};

// The single place where an integer cast writes its result, so a value out of range never reaches
// dst.
int32_t store_int(const IntTarget& t, exec_env* env, int64_t v, dop_data* dst)
{
    if (v < t.lo || v > t.hi)
        return dta_push(env, DTA_EC_OVERFLOW, t.name);
    if (t.bits == 64)
        dst->l.v = v;
    else
        dst->i.v = static_cast<int32_t>(v);
    return 0;
}

// Works in two stages for each kind of source: bring the value to an integer, then let store_int
// apply the target's own range. Status is not handled here; dop_data_cast_ex has set it.
int32_t cast_int(const IntTarget& t, exec_env* env, const ntype* src_t, const dop_data* src, dop_data* dst)
{
    const uint16_t s = src_t->type;
    if (is_text(s)) {
        int64_t v = 0;
        const int32_t rc = parse_int(src, &v);
        if (rc < 0) {
            // The narrow targets report the parser's code below their own.
            if (t.bits <= 16)
                zverr_stk_push(env, rc, t.name);
            // The parser's own code is replaced by the unsupported-type code for each width, so
            // callers cannot tell a malformed number by the returned value.
            return dta_push(env, DTA_EC_UNSUPPORTED, t.name);
        }
        const int32_t st = store_int(t, env, v, dst);
        // A failure to store wins; otherwise a positive code from the parser is passed up.
        return st < 0 ? st : rc;
    }
    // A source of the target's own type drops to the invalid-type error at the end;
    // dop_data_cast_ex deals with equal types by assignment before it gets here.
    if ((is_narrow(s) || s == NTYPE_BIGINT) && s != t.type)
        return store_int(t, env, int_of(s, src), dst);
    if (is_dec(s)) {
        // The 32-bit reader serves INTEGER, SMALLINT and TINYINT; store_int then narrows, so a
        // decimal 300 is read without error but refused for TINYINT.
        if (t.bits == 64) {
            int64_t v = 0;
            const int32_t rc = xdec_get_int64(&src->dec.v, &v);
            return rc < 0 ? dta_push(env, rc, t.name) : store_int(t, env, v, dst);
        }
        int32_t v = 0;
        const int32_t rc = xdec_get_int(&src->dec.v, &v);
        return rc < 0 ? dta_push(env, rc, t.name) : store_int(t, env, v, dst);
    }
    if (s == NTYPE_REAL || s == NTYPE_DOUBLE) {
        // Widening a REAL to double is exact, so both types can share the truncation below.
        const double d = s == NTYPE_REAL ? src->f.v : src->d.v;
        int64_t v = 0;
        // Truncated to 64 or 32 bits with the nearest limit, then checked
        // against a narrower target; a NaN has no nearest integer.
        const bool wide = t.bits == 64;
        // For example 3e9 becomes 2147483647 and is stored for INTEGER, but for SMALLINT the same
        // clamped value exceeds 32767 and overflows.
        if (!rvi::types::dop_trunc_double(d, wide ? INT64_MIN : INT32_MIN, wide ? INT64_MAX : INT32_MAX, &v))
            return dta_push(env, DTA_EC_OVERFLOW, t.name);
        return store_int(t, env, v, dst);
    }
    return dta_push(env, DTA_EC_INVALID_TYPE, t.name);
}

// ---------------------------------------------------------------- text forms

// The text of a non-character value (the cast to CHAR, VARCHAR and TEXT),
// into buf of DOP_CAST_TEXT_BUF bytes; 0 or a code to push.
int32_t value_text(const ntype* src_t, const dop_data* src, char* buf, uint32_t* len)
{
    const uint16_t s = src_t->type;
    // Stays negative unless a formatter succeeds, and the test after the switch turns a negative
    // count into an error.
    int n = -1;
    switch (s) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
        n = snprintf(buf, DOP_CAST_TEXT_BUF, "%d", src->i.v);
        break;
    case NTYPE_BIGINT:
        n = snprintf(buf, DOP_CAST_TEXT_BUF, "%" PRId64, src->l.v);
        break;
    case NTYPE_DEC: {
        // This formatter reports its length through a pointer and its failure through the return
        // value, unlike the printf-style cases around it.
        uint32_t out = 0;
        const int32_t rc = xdec_to_char(&src->dec.v, buf, 129, &out);
        if (rc < 0)
            return rc;
        n = static_cast<int>(out);
        break;
    }
    case NTYPE_REAL:
        n = utl_c_snprintf(buf, DOP_CAST_TEXT_BUF, "%f", static_cast<double>(src->f.v));
        break;
    case NTYPE_DOUBLE:
        n = utl_c_snprintf(buf, DOP_CAST_TEXT_BUF, "%lf", src->d.v);
        break;
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_TIMESTAMP:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_TIMESTAMP2:
    case NTYPE_DATETIME2_TZ:
        // Emptied first, since the formatter's result is not looked at: if it wrote nothing,
        // strlen must still find a terminator.
        buf[0] = '\0';
        zvtime_to_char(src->dt.v, s, src_t->prec, buf);
        n = static_cast<int>(strlen(buf));
        break;
    case NTYPE_BINARY:
    case NTYPE_VARBINARY: {
        const uint32_t bytes = src->str.len;
        // Each byte takes two digits, so 16383 bytes (32766 digits) are the most that pass; 16384
        // would need 32768. The 64-bit factor keeps a huge length from wrapping below the limit.
        if (2ull * bytes > 32767)
            return DTA_EC_CAST_STR;
        nbin_to_char_ex(reinterpret_cast<const uint8_t*>(nstr_bytes(&src->str)), bytes, buf, 0);
        n = static_cast<int>(2 * bytes);
        break;
    }
    case NTYPE_IVYM:
    case NTYPE_IVDT:
        // The empty string doubles as the failure mark: a formatter that leaves it in place is
        // reported as unsupported below.
        buf[0] = '\0';
        if (s == NTYPE_IVYM)
            zv_interval_ym_to_char(&src->ym.v, buf, src_t->prec);
        else
            zv_interval_dt_to_char(&src->ds.v, buf, src_t->prec);
        if (buf[0] == '\0')
            return DTA_EC_UNSUPPORTED;
        n = static_cast<int>(strlen(buf));
        break;
    case NTYPE_ROWID:
        n = zvrd_base64_from_zvrd(&src->rowid.v, buf, DOP_CAST_TEXT_BUF);
        break;
    default:
        return DTA_EC_UNSUPPORTED;
    }
    // Catches a negative count from the formatters that return one, before the conversion to
    // unsigned would make it a huge length.
    if (n < 0)
        return DTA_EC_UNSUPPORTED;
    *len = static_cast<uint32_t>(n);
    return 0;
}

// ---------------------------------------------------------------- binaries

// The binary bytes a target of BINARY, VARBINARY or BLOB receives from a
// source: text as hexadecimal (an opening "0x" skipped), integers by their
// decimal digits read as hexadecimal, binaries as they are.  *bytes points
// into the source or into out (4 + 32,768 bytes, a length-prefixed value).
int32_t binary_of(const ntype* src_t, const dop_data* src, uint8_t* out, const uint8_t** bytes, uint32_t* len)
{
    const uint16_t s = src_t->type;
    // Large enough for the longest case: INT64_MIN prints as 20 characters plus the terminator.
    char digits[24];
    const char* hex = nullptr;
    uint32_t hex_len = 0;
    int32_t prefix = 0;
    if (is_text(s)) {
        const Text t = text_of(src);
        hex = t.p;
        hex_len = t.len;
        // The length test comes first so that a one-byte text is not read past its end. hex still
        // points at the "0x"; the flag tells the reader to skip it.
        prefix = t.len >= 2 && t.p[0] == '0' && (t.p[1] == 'x' || t.p[1] == 'X');
    } else if (is_narrow(s) || s == NTYPE_BIGINT) {
        // The digits are reinterpreted, not converted: the integer 12 becomes the text "12" and so
        // the single byte 0x12, not 0x0C.
        const int n = snprintf(digits, sizeof digits, "%" PRId64, int_of(s, src));
        hex = digits;
        hex_len = static_cast<uint32_t>(n);
    } else if (is_bin(s)) {
        *bytes = reinterpret_cast<const uint8_t*>(nstr_bytes(&src->str));
        *len = src->str.len;
        return 0;
    } else {
        return DTA_EC_TYPE_MISMATCH;
    }
    const int32_t rc = nbin_from_char_ex(hex, hex_len, out, prefix);
    if (rc < 0)
        return rc;
    // For an empty string the length is set directly, so nothing depends on a prefix having been
    // written to out.
    if (rc == NBIN_EC_EMPTY_STRING) {
        *len = 0;
    } else {
        uint32_t n = 0;
        // Copied bytewise because out is a plain byte array with no alignment promised for a
        // 32-bit read.
        memcpy(&n, out, sizeof n);
        *len = n;
    }
    *bytes = out + NBIN_VALUE_LEN_SIZE;
    // *bytes may now point into the caller's buffer, which must outlive its use.
    return 0;
}

// ---------------------------------------------------------------- date/time

int32_t cast_dt(exec_env* env, const char* name, int32_t dtype, const ntype* src_t, const dop_data* src,
                dop_data* dst)
{
    // Accepts text and integers only. A date/time source of another type is refused, for instance
    // DATE to TIMESTAMP, unless dop_data_cast_ex already treated the pair as assignable.
    const uint16_t s = src_t->type;
    if (is_text(s)) {
        const Text t = text_of(src);
        const int32_t rc = zvtime_from_char_ex2(t.p, t.len, dtype, &dst->dt.v, nullptr);
        return rc < 0 ? dta_push(env, rc, name) : rc;
    }
    if (is_narrow(s) || s == NTYPE_BIGINT) {
        const int64_t n = int_of(s, src);
        const int32_t rc =
            dtype == NTYPE_DATE ? zvtime_from_long(n, &dst->dt.v) : time_from_long(n, &dst->dt.v);
        return rc < 0 ? dta_push(env, rc, name) : 0;
    }
    return dta_push(env, DTA_EC_INVALID_TYPE, name);
}

// The integer source of the fast cast, if it is one.
bool fast_int(uint16_t s, const dop_data* src, int64_t* v)
{
    // BIT is not taken, so the fast cast leaves a BIT source's target value alone.
    if (!is_narrow(s) && s != NTYPE_BIGINT)
        return false;
    *v = int_of(s, src);
    return true;
}

} // namespace

namespace rvi::types {

bool dop_trunc_double(double d, int64_t lo, int64_t hi, int64_t* out)
{
    // Tested first because a NaN would fail both limit comparisons below and reach the integer
    // conversion, which is undefined for it.
    if (std::isnan(d))
        return false;
    const double t = std::trunc(d);
    // Comparing with "or equal" matters at the top: INT64_MAX rounds up to 2^63 as a double, so a
    // value of exactly 2^63 must be clamped, as converting it would be undefined.
    if (t <= static_cast<double>(lo))
        *out = lo;
    else if (t >= static_cast<double>(hi))
        *out = hi;
    else
        *out = static_cast<int64_t>(t);
    return true;
}

float dop_double_to_float(double d)
{
    // Converting a double beyond the float range is undefined in C++, so infinity is chosen by
    // hand. Values between the largest float and the edge still round to that float, and a NaN
    // fails the comparison and is converted as NaN.
    if (std::fabs(d) >= kFloatEdge)
        return std::signbit(d) ? -INFINITY : INFINITY;
    return static_cast<float>(d);
}

} // namespace rvi::types

extern "C" {

// ---------------------------------------------------------------- integer targets

int32_t dop_data_cast_int64(exec_env* env, rt_memobj*, const ntype* src_t, const ntype*, const dop_data* src,
                            dop_data* dst)
{
    // The table calls these functions with one common signature; the descriptor passed to the
    // shared helper is what sets the four integer casts apart.
    static const IntTarget t{"dop_data_cast_int64", NTYPE_BIGINT, 64, INT64_MIN, INT64_MAX};
    return cast_int(t, env, src_t, src, dst);
}

int32_t dop_data_cast_int(exec_env* env, rt_memobj*, const ntype* src_t, const ntype*, const dop_data* src,
                          dop_data* dst)
{
    static const IntTarget t{"dop_data_cast_int", NTYPE_INT, 32, INT32_MIN, INT32_MAX};
    return cast_int(t, env, src_t, src, dst);
}

int32_t dop_data_cast_smallint(exec_env* env, rt_memobj*, const ntype* src_t, const ntype*,
                               const dop_data* src, dop_data* dst)
{
    // The 16 also makes a bad number leave two entries on the error stack, the parser's and the
    // cast's.
    static const IntTarget t{"dop_data_cast_smallint", NTYPE_SMALLINT, 16, INT16_MIN, INT16_MAX};
    return cast_int(t, env, src_t, src, dst);
}

int32_t dop_data_cast_tinyint(exec_env* env, rt_memobj*, const ntype* src_t, const ntype*,
                              const dop_data* src, dop_data* dst)
{
    static const IntTarget t{"dop_data_cast_tinyint", NTYPE_TINYINT, 8, INT8_MIN, INT8_MAX};
    return cast_int(t, env, src_t, src, dst);
}

// Pushes nothing itself, unlike the other targets: its codes get on the error stack only when the
// call comes through dop_data_cast_ex.
int32_t dop_data_cast_bit(exec_env*, rt_memobj*, const ntype* src_t, const ntype*, const dop_data* src,
                          dop_data* dst)
{
    const uint16_t s = src_t->type;
    if (is_text(s)) {
        int64_t v = 0;
        const int32_t rc = parse_int(src, &v);
        if (rc < 0)
            return DTA_EC_UNSUPPORTED;
        // The unsigned view rejects negatives with the same test, since -1 becomes 2^64 - 1.
        if (static_cast<uint64_t>(v) > 1)
            return DTA_EC_OVERFLOW;
        dst->i.v = static_cast<int32_t>(v);
        return rc;
    }
    if (is_narrow(s) || s == NTYPE_BIGINT) {
        // Integers follow another rule than text: the integer 2 becomes 1, while the text "2" is
        // an overflow.
        dst->i.v = int_of(s, src) != 0 ? 1 : 0;
        return 0;
    }
    return DTA_EC_INVALID_TYPE;
}

// ---------------------------------------------------------------- numeric targets

int32_t dop_data_cast_xdec(exec_env* env, rt_memobj*, const ntype* src_t, const ntype*, const dop_data* src,
                           dop_data* dst)
{
    static const char* const kName = "dop_data_cast_xdec";
    const uint16_t s = src_t->type;
    int32_t rc = 0;
    if (is_text(s)) {
        const Text t = text_of(src);
        // Takes the full length, so the 16-bit limit of parse_int does not apply to decimals.
        rc = xdec_from_char(&dst->dec.v, t.p, t.len);
    } else if (s == NTYPE_BIT || is_narrow(s)) {
        rc = xdec_from_int64(&dst->dec.v, src->i.v, 10);
    } else if (s == NTYPE_BIGINT) {
        rc = xdec_from_int64(&dst->dec.v, src->l.v, 19);
    } else if (s == NTYPE_REAL || s == NTYPE_DOUBLE) {
        // A NaN has no decimal (the decimal reader would make it zero).
        const double d = s == NTYPE_REAL ? src->f.v : src->d.v;
        // Infinity is refused here whatever FLOAT_MODE says, in contrast to the casts to REAL and
        // DOUBLE.
        const int32_t range = s == NTYPE_REAL ? ntype_is_float_overflow(d) : ntype_is_double_overflow(d);
        if (range < 0 || std::isnan(d))
            rc = DTA_EC_OVERFLOW;
        else
            rc = s == NTYPE_REAL ? xdec_from_float(&dst->dec.v, src->f.v) : xdec_from_double(&dst->dec.v, d);
    } else if (is_bin(s)) {
        int64_t v = 0;
        rc = bin_number(src, &v);
        if (rc >= 0)
            rc = xdec_from_int64(&dst->dec.v, v, 19);
    } else {
        rc = DTA_EC_UNSUPPORTED;
    }
    return rc < 0 ? dta_push(env, rc, kName) : rc;
}

int32_t dop_data_cast_float(exec_env* env, rt_memobj*, const ntype* src_t, const ntype*, const dop_data* src,
                            dop_data* dst)
{
    static const char* const kName = "dop_data_cast_float";
    const uint16_t s = src_t->type;
    // Read once so that the decimal reader and the range test below act on the same setting.
    const bool checked = range_checked();
    double d = 0;
    int32_t rc = 0;
    if (is_text(s)) {
        rc = parse_double(src, &d);
    } else if (s == NTYPE_BIT || is_narrow(s) || s == NTYPE_BIGINT) {
        // Returns early because the largest 64-bit magnitude, about 9.2e18, is far inside the REAL
        // range. Precision may be lost: 16777217 becomes 16777216.
        dst->f.v = static_cast<float>(int_of(s, src));
        return 0;
    } else if (is_dec(s)) {
        // Failure arrives through rc, so d must not be trusted until rc has been tested.
        d = xdec_get_double(&src->dec.v, &rc, checked ? 1 : 0);
    } else if (s == NTYPE_DOUBLE) {
        d = src->d.v;
    } else if (is_bin(s)) {
        int64_t v = 0;
        rc = bin_number(src, &v);
        d = static_cast<double>(v);
    } else {
        rc = DTA_EC_UNSUPPORTED;
    }
    // Must come before the conversion to float, which would turn a value that is too large into
    // infinity.
    if (rc >= 0 && checked && ntype_is_float_overflow(d) < 0)
        rc = DTA_EC_OVERFLOW;
    if (rc < 0)
        return dta_push(env, rc, kName);
    // Without the range check, 1e39 arrives here and is stored as infinity instead of going
    // through an undefined conversion.
    dst->f.v = rvi::types::dop_double_to_float(d);
    return rc;
}

int32_t dop_data_cast_double(exec_env* env, rt_memobj*, const ntype* src_t, const ntype*, const dop_data* src,
                             dop_data* dst)
{
    static const char* const kName = "dop_data_cast_double";
    const uint16_t s = src_t->type;
    const bool checked = range_checked();
    double d = 0;
    int32_t rc = 0;
    if (is_text(s)) {
        rc = parse_double(src, &d);
        // Among the sources only text gets this explicit test; decimals pass the setting to their
        // reader, and integers and REAL values fit in a double.
        if (rc >= 0 && checked && ntype_is_double_overflow(d) < 0)
            rc = DTA_EC_OVERFLOW;
    } else if (s == NTYPE_BIT || is_narrow(s) || s == NTYPE_BIGINT) {
        d = static_cast<double>(int_of(s, src));
    } else if (s == NTYPE_REAL) {
        d = src->f.v;
    } else if (is_dec(s)) {
        d = xdec_get_double(&src->dec.v, &rc, checked ? 1 : 0);
    } else if (is_bin(s)) {
        // Goes through a signed 64-bit integer, so magnitudes above 2^53 may be rounded in the
        // double.
        int64_t v = 0;
        rc = bin_number(src, &v);
        d = static_cast<double>(v);
    } else {
        rc = DTA_EC_INVALID_TYPE;
    }
    if (rc < 0)
        return dta_push(env, rc, kName);
    dst->d.v = d;
    return rc;
}

// ---------------------------------------------------------------- string and LOB targets

int32_t dop_data_cast_str(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                          const dop_data* src, dop_data* dst)
{
    static const char* const kName = "dop_data_cast_str";
    int32_t rc = 0;
    if (is_text(src_t->type)) {
        const Text t = text_of(src);
        const uint32_t blanks = src->str.n_blanks;
        // Checked before the assignment so that a text that is too long leaves dst's string as it
        // was. Trailing blanks count toward the limit although they are stored only as a number.
        if (over(dst_t->len, static_cast<uint64_t>(t.len) + blanks))
            return dta_push(env, DTA_EC_CAST_STR, kName);
        rc = nstr_assign_const_ex(env, mo, &dst->str, t.len, t.p);
        if (rc < 0)
            return dta_push(env, rc, kName);
        // Set after the assignment, which is given only the bytes and knows nothing of the blanks.
        dst->str.n_blanks = blanks;
    } else {
        char buf[DOP_CAST_TEXT_BUF];
        uint32_t len = 0;
        rc = value_text(src_t, src, buf, &len);
        if (rc < 0)
            return dta_push(env, rc, kName);
        rc = nstr_assign_const_ex(env, mo, &dst->str, len, buf);
        if (rc < 0)
            return dta_push(env, rc, kName);
    }
    // For numbers, dates and other formatted values this is the first length test, as their length
    // is known only once formatted. On this failure dst already holds the text.
    if (over(dst_t->len, static_cast<uint64_t>(dst->str.len) + dst->str.n_blanks))
        return dta_push(env, DTA_EC_CAST_STR, kName);
    return 0;
}

int32_t dop_data_cast_clob(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype*,
                           const dop_data* src, dop_data* dst)
{
    static const char* const kName = "dop_data_cast_clob";
    int32_t rc = 0;
    if (is_text(src_t->type)) {
        const Text t = text_of(src);
        // The blanks go along as a count, as a CLOB target receives them through this call and not
        // through a field set afterwards.
        rc = nblob_assign_const_with_blank(env, mo, &dst->str, t.p, t.len, src->str.n_blanks);
    } else {
        char buf[DOP_CAST_TEXT_BUF];
        uint32_t len = 0;
        rc = value_text(src_t, src, buf, &len);
        // No limit is checked, and the target's descriptor is not even named: a declared length
        // has no effect on CLOB.
        if (rc >= 0)
            rc = nblob_assign_const(env, mo, &dst->str, buf, len);
    }
    return rc < 0 ? dta_push(env, rc, kName) : 0;
}

int32_t dop_data_cast_binary(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                             const dop_data* src, dop_data* dst)
{
    static const char* const kName = "dop_data_cast_binary";
    // Scratch space for decoded hexadecimal. `bytes` may point into it, so the assignment has to
    // finish before this function returns.
    uint8_t value[NBIN_VALUE_LEN_SIZE + NBIN_VALUE_DATA_MAX];
    const uint8_t* bytes = nullptr;
    uint32_t len = 0;
    // A binary source already shows its final length and is refused before dst is touched; text
    // and integers must be decoded first and are measured at the end.
    if (is_bin(src_t->type) && over(dst_t->len, src->str.len))
        return dta_push(env, DTA_EC_CAST_STR, kName);
    int32_t rc = binary_of(src_t, src, value, &bytes, &len);
    if (rc >= 0)
        rc = binary_assign_const_ex(env, mo, &dst->str, len, reinterpret_cast<const char*>(bytes));
    if (rc < 0)
        return dta_push(env, rc, kName);
    if (over(dst_t->len, dst->str.len))
        return dta_push(env, DTA_EC_CAST_STR, kName);
    return 0;
}

int32_t dop_data_cast_blob(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype*,
                           const dop_data* src, dop_data* dst)
{
    static const char* const kName = "dop_data_cast_blob";
    uint8_t value[NBIN_VALUE_LEN_SIZE + NBIN_VALUE_DATA_MAX];
    // Narrower than binary_of, which would also accept integers; they are kept out of BLOB here.
    if (!is_text(src_t->type) && !is_bin(src_t->type))
        return dta_push(env, DTA_EC_TYPE_MISMATCH, kName);
    const uint8_t* bytes = nullptr;
    uint32_t len = 0;
    int32_t rc = binary_of(src_t, src, value, &bytes, &len);
    if (rc >= 0)
        rc = nblob_assign_const(env, mo, &dst->str, reinterpret_cast<const char*>(bytes), len);
    return rc < 0 ? dta_push(env, rc, kName) : 0;
}

// ---------------------------------------------------------------- date/time targets

int32_t dop_data_cast_date(exec_env* env, rt_memobj*, const ntype* src_t, const ntype*, const dop_data* src,
                           dop_data* dst)
{
    // The type id passed on selects the text format to parse and, for integers, which reader is
    // used.
    return cast_dt(env, "dop_data_cast_date", NTYPE_DATE, src_t, src, dst);
}

int32_t dop_data_cast_time(exec_env* env, rt_memobj*, const ntype* src_t, const ntype*, const dop_data* src,
                           dop_data* dst)
{
    return cast_dt(env, "dop_data_cast_time", NTYPE_TIME, src_t, src, dst);
}

int32_t dop_data_cast_datetime(exec_env* env, rt_memobj*, const ntype* src_t, const ntype*,
                               const dop_data* src, dop_data* dst)
{
    // TIMESTAMP with more fraction digits (26) parses as TIMESTAMP.
    return cast_dt(env, "dop_data_cast_datetime", NTYPE_TIMESTAMP, src_t, src, dst);
}

int32_t dop_data_cast_datetime_tz(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                                  const dop_data* src, dop_data* dst)
{
    // The zoned targets are the host's; without its call the cast is
    // forbidden rather than guessed.
    auto host = rvi::types::dta_hook_get<rvi::types::dta_cast_dt_tz_fn>(DTA_HOOK_CAST_DT_TZ);
    if (host == nullptr)
        return dta_push(env, DTA_EC_CAST_FORBID, "dop_data_cast_datetime_tz");
    // The host receives all arguments as they came, and its return value is passed back without a
    // push of its own here.
    return host(env, mo, src_t, dst_t, src, dst);
}

int32_t dop_data_cast_rowid(exec_env* env, rt_memobj*, const ntype* src_t, const ntype*, const dop_data* src,
                            dop_data* dst)
{
    if (is_text(src_t->type)) {
        const Text t = text_of(src);
        // The length is compared first, so the two calls after it read exactly ZVRD_TEXT_LEN
        // existing bytes. Sources that are not text and texts failing any step end in the same
        // error.
        if (t.len == ZVRD_TEXT_LEN &&
            zvrd_base64_is_valid(t.p, ZVRD_TEXT_LEN, static_cast<int32_t>(src->str.n_blanks)) ==
                ZVRD_TEXT_VALID &&
            zvrd_base64_to_zvrd(t.p, ZVRD_TEXT_LEN, &dst->rowid.v) == ZVRD_BIN_LEN)
            return 0;
    }
    return dta_push(env, DTA_EC_INVALID_ROWID, "dop_data_cast_rowid");
}

// ---------------------------------------------------------------- the table and the casts

const dop_data_cast_fn dop_data_cast_fun_arr[DOP_CAST_FUN_N] = {
    dop_data_cast_str,
    dop_data_cast_str,
    dop_data_cast_str,
    dop_data_cast_bit,
    nullptr,
    dop_data_cast_tinyint,
    dop_data_cast_smallint,
    dop_data_cast_int,
    dop_data_cast_int64,
    dop_data_cast_xdec,
    dop_data_cast_float,
    dop_data_cast_double,
    dop_data_cast_blob,
    nullptr,
    dop_data_cast_date,
    dop_data_cast_time,
    dop_data_cast_datetime,
    dop_data_cast_binary,
    dop_data_cast_binary,
    dop_data_cast_clob,
    nullptr,
    nullptr,
    dop_data_cast_datetime_tz,
    dop_data_cast_datetime_tz,
    nullptr,
    nullptr,
    dop_data_cast_datetime,
    dop_data_cast_datetime_tz,
    dop_data_cast_rowid,
    nullptr,
};

int32_t dop_data_cast_ex(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                         const dop_data* src, dop_data* dst)
{
    static const char* const kName = "dop_data_cast_ex";
    // Copied before anything can fail, so after an error dst carries the source's status with a
    // value that may not have been written.
    dst->status = src->status;
    // For these two statuses the value is not converted, so dst's value part must not be read
    // afterwards.
    if (src->status == DOP_NULL || src->status == DOP_LOWEST)
        return 0;
    // Must precede the table: the integer casts refuse their own type, and a type with an empty
    // table entry can still be copied to itself.
    if (ntype_is_same_for_assign(dst_t, src_t))
        return dop_assign(env, mo, src, dst, dst_t);
    // The id is unsigned, so an upper bound is enough to keep the lookup inside the table.
    const dop_data_cast_fn fn = dst_t->type < DOP_CAST_FUN_N ? dop_data_cast_fun_arr[dst_t->type] : nullptr;
    if (fn == nullptr)
        return dta_push(env, DTA_EC_CAST_FORBID, kName);
    const int32_t rc = fn(env, mo, src_t, dst_t, src, dst);
    // A failing cast function that pushed its own name is followed by this one, giving two
    // entries. Positive codes are folded into 0 here.
    return rc < 0 ? dta_push(env, rc, kName) : 0;
}

int32_t dop_data_can_cast(const ntype* src_t, const ntype* dst_t)
{
    if (ntype_is_same(src_t, dst_t))
        return 1;
    // Looks at the target alone, so 1 is no promise of success: DATE to INTEGER answers 1, yet
    // dop_data_cast_int refuses a DATE source.
    return dst_t->type < DOP_CAST_FUN_N && dop_data_cast_fun_arr[dst_t->type] != nullptr ? 1 : 0;
}

int32_t dop_data_cast(exec_env* env, rt_memobj*, const ntype* src_t, const ntype* dst_t, const dop_data* src,
                      dop_data* dst)
{
    static const char* const kName = "dop_data_cast";
    dst->status = src->status;
    if (src->status == DOP_NULL || src->status == DOP_LOWEST)
        return 0;
    const uint16_t s = src_t->type;
    int64_t v = 0;
    switch (dst_t->type) {
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT: {
        // Only a wider integer is checked; the same type, DEC, BIT and text
        // leave the value part as it was (the host's contract).
        if (!fast_int(s, src, &v) || s == dst_t->type)
            return 0;
        // BIGINT 300 to TINYINT fails here, while 100 passes and is stored in the i32 part.
        const int32_t range = dst_t->type == NTYPE_TINYINT    ? ntype_is_tint_overflow(v)
                              : dst_t->type == NTYPE_SMALLINT ? ntype_is_sint_overflow(v)
                                                              : ntype_is_lint_overflow(v);
        if (range < 0)
            return dta_push(env, DTA_EC_OVERFLOW, kName);
        dst->i.v = static_cast<int32_t>(v);
        return 0;
    }
    case NTYPE_BIGINT:
        // A BIGINT source is not copied either, so callers that need the value in dst must place
        // it there themselves.
        if (is_narrow(s))
            dst->l.v = src->i.v;
        return 0;
    case NTYPE_REAL:
        if (fast_int(s, src, &v)) {
            dst->f.v = static_cast<float>(v);
        } else if (s == NTYPE_DOUBLE) {
            // Applied whatever FLOAT_MODE says, unlike in dop_data_cast_float.
            if (ntype_is_float_overflow(src->d.v) < 0)
                return dta_push(env, DTA_EC_OVERFLOW, kName);
            dst->f.v = rvi::types::dop_double_to_float(src->d.v);
        }
        return 0;
    case NTYPE_DOUBLE:
        // Integers and REAL need no range test, as their values lie inside what a double can
        // represent; other sources leave dst's value unchanged.
        if (fast_int(s, src, &v))
            dst->d.v = static_cast<double>(v);
        else if (s == NTYPE_REAL)
            dst->d.v = src->f.v;
        return 0;
    default:
        // Reached for any target other than the integers, REAL and DOUBLE, but only when the
        // source status was not one of the two handled at the top.
        return dta_push(env, DTA_EC_UNSUPPORTED, kName);
    }
}

} // extern "C"

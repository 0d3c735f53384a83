// Server values into the application's integer types, single values: each member reads its
// source into a wide integer by the source's rule, then the target's fit rule decides.

#include "conv/d2c_num.h"

#include "batch/bdta3.h"

#include "calc/binhex.h"
#include "calc/dec_conv.h"
#include "calc/dec_value.h"
#include "calc/dec_text.h"
#include "calc/interval_value.h"
#include "calc/rowid.h"
#include "conv/rvi_num.h"
#include "conv/rvi_zone.h"
#include "rvi.h"
#include "types/str2int.h"
#include "util/numtext.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <limits>
#include <type_traits>
#include <stdio.h>

namespace {

__extension__ typedef __int128 wide;

// How a target accepts a value: its range, or (unsigned 32-bit from TINYINT, INTEGER and the
// intervals) the low 32 bits with no test.
enum class Fit { Range, Wrap32 };

struct Read {
    int32_t rc = 0; // negative: the member's answer
    wide v = 0;
    bool lost = false; // a fraction was dropped (floating sources)
};

template <class T>
int32_t put(const Read& r, Fit fit, uint32_t src_len, void* dst, uint32_t* consumed, int64_t* stored,
            int64_t* needed)
{
    if (r.rc < 0)
        return r.rc;
    T out;
    if (fit == Fit::Wrap32 && sizeof(T) == 4 && !std::numeric_limits<T>::is_signed) {
        out = static_cast<T>(static_cast<uint32_t>(static_cast<uint64_t>(r.v)));
    } else {
        if (r.v < static_cast<wide>(std::numeric_limits<T>::min()) ||
            r.v > static_cast<wide>(std::numeric_limits<T>::max()))
            return RVI_ERR_DATA_OUT_OF_RANGE;
        out = static_cast<T>(r.v);
    }
    const int32_t rc = d2c_store_fixed(dst, &out, sizeof out, src_len, consumed, stored, needed);
    return rc == RVI_WARN_SUCCESS && r.lost ? RVI_WARN_LOST_SCALE : rc;
}

template <class S>
Read read_fixed(const void* src, uint32_t src_len)
{
    Read r;
    if (src_len < sizeof(S)) {
        r.rc = RVI_ERR_CONVERT_FAILURE;
        return r;
    }
    S s;
    memcpy(&s, src, sizeof s);
    r.v = s;
    return r;
}

Read read_bit(const void* src, uint32_t src_len)
{
    Read r;
    if (src_len < 1)
        r.rc = RVI_ERR_CONVERT_FAILURE;
    else
        r.v = *static_cast<const uint8_t*>(src) != 0 ? 1 : 0;
    return r;
}

// REAL and DOUBLE: the 8-bit targets truncate to a saturated 32-bit integer first and then
// take the range test; the others test inclusive bounds on the floating value, then truncate,
// saturating at the target's limits.  A NaN passes the tests and stores 0.
template <class T>
Read read_floating(double x, bool real)
{
    Read r;
    using L = std::numeric_limits<T>;
    if (sizeof(T) == 1) {
        int32_t i = 0;
        if (isnan(x))
            i = 0;
        else if (x >= 2147483647.0)
            i = INT32_MAX;
        else if (x <= -2147483648.0)
            i = INT32_MIN;
        else
            i = static_cast<int32_t>(x);
        r.v = i;
        r.lost = isnan(x) || static_cast<double>(i) != x;
        return r;
    }
    double lo = static_cast<double>(L::min());
    double hi = static_cast<double>(L::max());
    if (sizeof(T) == 4 && real)
        hi = static_cast<double>(static_cast<uint64_t>(L::max()) + 1); // REAL rounds the bound up
    else if (sizeof(T) == 8)
        hi = static_cast<double>(L::max()); // already rounds to 2^63 or 2^64
    if (x < lo || x > hi) {
        r.rc = RVI_ERR_DATA_OUT_OF_RANGE;
        return r;
    }
    T out;
    if (isnan(x)) {
        out = 0;
        r.lost = true;
    } else if (x >= static_cast<double>(L::max())) {
        // Saturated: x is a whole number of at most 2^64 here, compared exactly.
        out = L::max();
        r.lost = static_cast<wide>(x) != static_cast<wide>(out);
    } else {
        out = static_cast<T>(x);
        r.lost = static_cast<double>(out) != x;
    }
    r.v = out;
    return r;
}

template <class T, class F>
Read read_floating_src(const void* src, uint32_t src_len)
{
    if (src_len < sizeof(F))
        return Read{RVI_ERR_CONVERT_FAILURE};
    F f;
    memcpy(&f, src, sizeof f);
    return read_floating<T>(f, sizeof(F) == sizeof(float));
}

// A loaded decimal as an integer for T: rounded half away from zero; the unsigned 64-bit target
// refuses any negative non-zero value.
template <class T>
Read dec_int(const xdec& v)
{
    Read r;
    if (sizeof(T) == 8 && !std::numeric_limits<T>::is_signed) {
        uint64_t u = 0;
        if (xdec_get_ulint64(&v, &u) != 0)
            r.rc = RVI_ERR_CONVERT_FAILURE;
        r.v = u;
    } else {
        int64_t i = 0;
        if (xdec_get_int64(&v, &i) != 0)
            r.rc = RVI_ERR_CONVERT_FAILURE;
        r.v = i;
    }
    return r;
}

// DEC: a stored form of bad length or shape is refused rather than read as zero; rounded half
// away from zero; the unsigned 64-bit target refuses any negative non-zero value.
template <class T>
Read read_dec(const void* src, uint32_t src_len)
{
    Read r;
    const auto* rec = static_cast<const uint8_t*>(src);
    if (src_len < 1 || src_len > XDEC_REC_MAX || xdec_validate(rec, static_cast<uint16_t>(src_len)) != 0) {
        r.rc = RVI_ERR_CONVERT_FAILURE;
        return r;
    }
    xdec v;
    xdec_move_from_nrec(&v, rec, static_cast<uint16_t>(src_len));
    return dec_int<T>(v);
}

Read read_chr(const void* src, uint32_t src_len)
{
    Read r;
    int64_t s = 0;
    const int32_t rc = str2int64_with_blank(static_cast<const char*>(src), src_len, &s);
    if (rc < 0 || rc == DTA_EMPTY_STR)
        r.rc = RVI_ERR_CONVERT_STRING;
    r.v = s;
    return r;
}

int32_t kind_of(const dtype_info* dt)
{
    return INTERVAL_TYPE_KIND(static_cast<uint32_t>(dt->scale) & 0xFFFFu);
}

Read read_ym(const void* src, uint32_t src_len, const dtype_info* dt)
{
    Read r;
    if (src_len < INTERVAL_YM_REC_LEN)
        return Read{RVI_ERR_CONVERT_FAILURE};
    const interval_ym v = zv_interval_ym_read_from_rec(static_cast<const uint8_t*>(src));
    switch (kind_of(dt)) {
    case 0: r.v = v.years; break;
    case 2: r.v = v.months; break;
    case 1: r.rc = RVI_ERR_TYPE_NOT_CONVERTIBLE; break;
    default: r.rc = RVI_ERR_GENERAL; break;
    }
    return r;
}

Read read_dt(const void* src, uint32_t src_len, const dtype_info* dt)
{
    Read r;
    if (src_len < INTERVAL_DT_REC_LEN)
        return Read{RVI_ERR_CONVERT_FAILURE};
    const interval_dt v = zv_interval_dt_read_from_rec(static_cast<const uint8_t*>(src));
    const int32_t kind = kind_of(dt);
    if (kind < 3 || kind > 12)
        r.rc = RVI_ERR_GENERAL;
    else if (kind == 3)
        r.v = v.days;
    else if (kind == 7)
        r.v = v.hours;
    else if (kind == 10)
        r.v = v.minutes;
    else if (kind == 12)
        r.v = v.seconds;
    else
        r.rc = RVI_ERR_TYPE_NOT_CONVERTIBLE;
    return r;
}

// BINARY: the signed target takes the 64-bit pattern; the unsigned one refuses a pattern whose
// first bit is set.
template <class T>
Read read_bin(const void* src, uint32_t src_len)
{
    Read r;
    uint64_t u = 0;
    if (nbin_to_lint64(static_cast<const uint8_t*>(src), src_len, &u) != 0) {
        r.rc = RVI_ERR_CONVERT_FAILURE;
        return r;
    }
    if (std::numeric_limits<T>::is_signed)
        r.v = static_cast<int64_t>(u);
    else if (u > static_cast<uint64_t>(INT64_MAX))
        r.rc = RVI_ERR_DATA_OUT_OF_RANGE;
    else
        r.v = u;
    return r;
}

} // namespace

#define D2C_MEMBER(name, T, fit, read_expr)                                                                  \
    int32_t name(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t /*dst_cap*/,   \
                 rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, int64_t* needed)               \
    {                                                                                                        \
        (void)dt;                                                                                            \
        return put<T>(read_expr, fit, src_len, dst, consumed, stored, needed);                               \
    }

// The six targets every source shares; the unsigned 32-bit fit is given per source.
#define D2C_SIX(src, read_t, u32fit)                                                                          \
    D2C_MEMBER(rvi_##src##2cstint, int8_t, Fit::Range, read_t(int8_t))                                       \
    D2C_MEMBER(rvi_##src##2cutint, uint8_t, Fit::Range, read_t(uint8_t))                                     \
    D2C_MEMBER(rvi_##src##2cssint, int16_t, Fit::Range, read_t(int16_t))                                     \
    D2C_MEMBER(rvi_##src##2cusint, uint16_t, Fit::Range, read_t(uint16_t))                                   \
    D2C_MEMBER(rvi_##src##2cuint, uint32_t, u32fit, read_t(uint32_t))                                        \
    D2C_MEMBER(rvi_##src##2cubint, uint64_t, Fit::Range, read_t(uint64_t))
#define D2C_WIDE(src, read_t)                                                                                \
    D2C_MEMBER(rvi_##src##2csint, int32_t, Fit::Range, read_t(int32_t))                                      \
    D2C_MEMBER(rvi_##src##2csbint, int64_t, Fit::Range, read_t(int64_t))

#define R_BIT(T) read_bit(src, src_len)
#define R_TINT(T) read_fixed<int8_t>(src, src_len)
#define R_SINT(T) read_fixed<int16_t>(src, src_len)
#define R_INT(T) read_fixed<int32_t>(src, src_len)
#define R_BINT(T) read_fixed<int64_t>(src, src_len)
#define R_FLOAT(T) read_floating_src<T, float>(src, src_len)
#define R_DOUB(T) read_floating_src<T, double>(src, src_len)
#define R_DEC(T) read_dec<T>(src, src_len)
#define R_CHR(T) read_chr(src, src_len)
#define R_YM(T) read_ym(src, src_len, dt)
#define R_DT(T) read_dt(src, src_len, dt)
#define R_BIN(T) read_bin<T>(src, src_len)

namespace {

// A negative INTEGER into unsigned 64-bit is a convert failure, not out of range.
Read read_int_u64(const void* src, uint32_t src_len)
{
    Read r = read_fixed<int32_t>(src, src_len);
    if (r.rc == 0 && r.v < 0)
        r.rc = RVI_ERR_CONVERT_FAILURE;
    return r;
}

// ROWID: the old 64-bit form packed by the context's ROWID layout; a ROWID the layout cannot
// hold is out of range.  Signed targets read the packed bits as a signed number (so a ROWID
// with the top bit set is negative and no signed 32-bit value), unsigned ones as they are.
template <class T>
Read rowid_old(int32_t pack_rc, uint64_t old)
{
    Read r;
    if (pack_rc != 0)
        r.rc = RVI_ERR_DATA_OUT_OF_RANGE;
    else if (std::numeric_limits<T>::is_signed)
        r.v = static_cast<int64_t>(old);
    else
        r.v = old;
    return r;
}

template <class T>
Read read_rowid(const void* src, uint32_t src_len, const rvi_zone_info* ctx)
{
    if (src_len < ZVRD_BIN_LEN)
        return Read{RVI_ERR_CONVERT_FAILURE};
    uint64_t old = 0;
    const int32_t rc = zvrd_bin_to_old_rowid(static_cast<uint16_t>(ctx->node_bits), static_cast<uint16_t>(ctx->row_bits),
                                             static_cast<uint32_t>(ctx->max_epno), static_cast<uint16_t>(ctx->max_node),
                                             static_cast<const uint8_t*>(src), &old);
    return rowid_old<T>(rc, old);
}

} // namespace

extern "C" {

// clang-format off
D2C_SIX(dbit, R_BIT, Fit::Range)
D2C_WIDE(dbit, R_BIT)
D2C_SIX(dtint, R_TINT, Fit::Wrap32)
D2C_WIDE(dtint, R_TINT)
D2C_SIX(dsint, R_SINT, Fit::Range)
D2C_WIDE(dsint, R_SINT)
D2C_MEMBER(rvi_dint2cstint, int8_t, Fit::Range, R_INT(int8_t))
D2C_MEMBER(rvi_dint2cutint, uint8_t, Fit::Range, R_INT(uint8_t))
D2C_MEMBER(rvi_dint2cssint, int16_t, Fit::Range, R_INT(int16_t))
D2C_MEMBER(rvi_dint2cusint, uint16_t, Fit::Range, R_INT(uint16_t))
D2C_MEMBER(rvi_dint2cuint, uint32_t, Fit::Wrap32, R_INT(uint32_t))
D2C_MEMBER(rvi_dint2csbint, int64_t, Fit::Range, R_INT(int64_t))
D2C_MEMBER(rvi_dint2cubint, uint64_t, Fit::Range, read_int_u64(src, src_len))
D2C_SIX(dbint, R_BINT, Fit::Range)
D2C_MEMBER(rvi_dbint2csint, int32_t, Fit::Range, R_BINT(int32_t))
D2C_SIX(dfloat, R_FLOAT, Fit::Range)
D2C_WIDE(dfloat, R_FLOAT)
D2C_SIX(ddoub, R_DOUB, Fit::Range)
D2C_WIDE(ddoub, R_DOUB)
D2C_SIX(ddec, R_DEC, Fit::Range)
D2C_WIDE(ddec, R_DEC)
D2C_SIX(dchr, R_CHR, Fit::Range)
D2C_WIDE(dchr, R_CHR)
D2C_SIX(divYM, R_YM, Fit::Wrap32)
D2C_WIDE(divYM, R_YM)
D2C_SIX(divDT, R_DT, Fit::Wrap32)
D2C_WIDE(divDT, R_DT)
D2C_MEMBER(rvi_dbin2csbint, int64_t, Fit::Range, R_BIN(int64_t))
D2C_MEMBER(rvi_dbin2cubint, uint64_t, Fit::Range, R_BIN(uint64_t))
// clang-format on

#define D2C_RD_MEMBER(name, T)                                                                               \
    int32_t name(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst, int64_t /*dst_cap*/, \
                 rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)                    \
    {                                                                                                        \
        return put<T>(read_rowid<T>(src, src_len, ctx), Fit::Range, src_len, dst, consumed, stored, needed); \
    }
D2C_RD_MEMBER(rvi_drd2csint, int32_t)
D2C_RD_MEMBER(rvi_drd2cuint, uint32_t)
D2C_RD_MEMBER(rvi_drd2csbint, int64_t)
D2C_RD_MEMBER(rvi_drd2cubint, uint64_t)
#undef D2C_RD_MEMBER

} // extern "C"

namespace {

// Floating and bit targets.  A floating source value carries its code; the float target's
// range test applies to DOUBLE and DEC sources only.
struct ReadD {
    int32_t rc = 0;
    double v = 0;
};

ReadD widen(const Read& r)
{
    return ReadD{r.rc, static_cast<double>(static_cast<int64_t>(r.v))};
}

// Zero (either sign) and NaN pass; other magnitudes must be normal and finite in single precision.
ReadD float_range(ReadD r)
{
    const double m = fabs(r.v);
    if (r.rc >= 0 && r.v != 0 && !isnan(r.v) && (m < 1.1754943508222875e-38 || m > 3.4028234663852886e38))
        r.rc = RVI_ERR_DATA_OUT_OF_RANGE;
    return r;
}

ReadD read_real_d(const void* src, uint32_t src_len)
{
    if (src_len < sizeof(float))
        return ReadD{RVI_ERR_CONVERT_FAILURE};
    float f;
    memcpy(&f, src, sizeof f);
    return ReadD{0, f};
}

ReadD read_double_d(const void* src, uint32_t src_len)
{
    if (src_len < sizeof(double))
        return ReadD{RVI_ERR_CONVERT_FAILURE};
    double d;
    memcpy(&d, src, sizeof d);
    return ReadD{0, d};
}

ReadD read_dec_d(const void* src, uint32_t src_len)
{
    const auto* rec = static_cast<const uint8_t*>(src);
    if (src_len < 1 || src_len > XDEC_REC_MAX || xdec_validate(rec, static_cast<uint16_t>(src_len)) != 0)
        return ReadD{RVI_ERR_CONVERT_FAILURE};
    xdec v;
    xdec_move_from_nrec(&v, rec, static_cast<uint16_t>(src_len));
    int32_t code = 0;
    const double d = xdec_get_double(&v, &code, 1);
    return code != 0 ? ReadD{RVI_ERR_CONVERT_FAILURE} : ReadD{0, d};
}

// Text beyond the double range is refused; the float target narrows what it gets with no test.
ReadD read_chr_d(const void* src, uint32_t src_len)
{
    double d = 0;
    const int rc = utl_digit_from_char(static_cast<const char*>(src), src_len, &d, 1);
    if (rc < 0 || rc == UTL_EC_EMPTY_STRING)
        return ReadD{RVI_ERR_CONVERT_STRING};
    return ReadD{0, d};
}

template <class T>
int32_t put_fp(const ReadD& r, uint32_t src_len, void* dst, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    if (r.rc < 0)
        return r.rc;
    const T out = static_cast<T>(r.v);
    return d2c_store_fixed(dst, &out, sizeof out, src_len, consumed, stored, needed);
}

int32_t put_bit(int32_t rc, bool truth, uint32_t src_len, void* dst, uint32_t* consumed, int64_t* stored,
                int64_t* needed)
{
    if (rc < 0)
        return rc;
    const uint8_t out = truth ? 1 : 0;
    return d2c_store_fixed(dst, &out, 1, src_len, consumed, stored, needed);
}

} // namespace

#define D2C_FP_MEMBER(name, T, read_expr)                                                                    \
    int32_t name(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t /*dst_cap*/,   \
                 rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, int64_t* needed)               \
    {                                                                                                        \
        (void)dt;                                                                                            \
        return put_fp<T>(read_expr, src_len, dst, consumed, stored, needed);                                 \
    }
// Bit from an integer reading: true when non-zero.
#define D2C_BIT_MEMBER(name, read_expr)                                                                      \
    int32_t name(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t /*dst_cap*/,   \
                 rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, int64_t* needed)               \
    {                                                                                                        \
        (void)dt;                                                                                            \
        const Read r = read_expr;                                                                            \
        return put_bit(r.rc, r.v != 0, src_len, dst, consumed, stored, needed);                              \
    }
// Bit from a floating reading: false only for zero of either sign; a NaN is true.
#define D2C_FBIT_MEMBER(name, read_expr)                                                                     \
    int32_t name(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,                     \
                 int64_t /*dst_cap*/, rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored,           \
                 int64_t* needed)                                                                            \
    {                                                                                                        \
        const ReadD r = read_expr;                                                                           \
        return put_bit(r.rc, r.v != 0, src_len, dst, consumed, stored, needed);                              \
    }
// Integer-valued sources: float by way of double, double exact (BIGINT the nearest), bit non-zero.
#define D2C_FP_THREE(src, read_t)                                                                            \
    D2C_FP_MEMBER(rvi_##src##2cfloat, float, widen(read_t(float)))                                           \
    D2C_FP_MEMBER(rvi_##src##2cdoub, double, widen(read_t(double)))                                          \
    D2C_BIT_MEMBER(rvi_##src##2cbit, read_t(int64_t))

extern "C" {

// clang-format off
D2C_FP_THREE(dbit, R_BIT)
D2C_FP_THREE(dtint, R_TINT)
D2C_FP_THREE(dsint, R_SINT)
D2C_FP_THREE(dint, R_INT)
D2C_FP_THREE(dbint, R_BINT)
D2C_FP_THREE(divYM, R_YM)
D2C_FP_THREE(divDT, R_DT)
D2C_FP_MEMBER(rvi_dfloat2cdoub, double, read_real_d(src, src_len))
D2C_FBIT_MEMBER(rvi_dfloat2cbit, read_real_d(src, src_len))
D2C_FP_MEMBER(rvi_ddoub2cfloat, float, float_range(read_double_d(src, src_len)))
D2C_FBIT_MEMBER(rvi_ddoub2cbit, read_double_d(src, src_len))
D2C_FP_MEMBER(rvi_ddec2cfloat, float, float_range(read_dec_d(src, src_len)))
D2C_FP_MEMBER(rvi_ddec2cdoub, double, read_dec_d(src, src_len))
// A DEC counts as true when it rounds (half away from zero) to a non-zero integer.
D2C_BIT_MEMBER(rvi_ddec2cbit, R_DEC(int64_t))
D2C_FP_MEMBER(rvi_dchr2cfloat, float, read_chr_d(src, src_len))
D2C_FP_MEMBER(rvi_dchr2cdoub, double, read_chr_d(src, src_len))
D2C_BIT_MEMBER(rvi_dchr2cbit, R_CHR(int64_t))
// clang-format on

// REAL into float: the four bytes as they are, NaN payloads included.
int32_t rvi_dfloat2cfloat(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                          int64_t /*dst_cap*/, rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored,
                          int64_t* needed)
{
    if (src_len < sizeof(float))
        return RVI_ERR_CONVERT_FAILURE;
    return d2c_store_fixed(dst, src, sizeof(float), src_len, consumed, stored, needed);
}

} // extern "C"

// Row ranges.  Each row answers what the single-value member of its cell answers for the same
// value: a result in batch form and one in row records give one answer per value and C type
// (a dropped fraction warns, a decimal rounds before it is a bit, a value out of range is
// refused).  The differences are only of form: DEC elements are already loaded, text is read
// without its trailing blanks.
namespace {

// The fit of one value into T without storing it: the row form of put().
template <class T>
int32_t fit(const Read& r, Fit f, T* out)
{
    if (r.rc < 0)
        return r.rc;
    if (f == Fit::Wrap32 && sizeof(T) == 4 && !std::numeric_limits<T>::is_signed) {
        *out = static_cast<T>(static_cast<uint32_t>(static_cast<uint64_t>(r.v)));
        return 0;
    }
    if (r.v < static_cast<wide>(std::numeric_limits<T>::min()) ||
        r.v > static_cast<wide>(std::numeric_limits<T>::max()))
        return RVI_ERR_DATA_OUT_OF_RANGE;
    *out = static_cast<T>(r.v);
    return 0;
}

// get(elem, consumed&) -> T's value as an int32 result: 0 (or a warning above 70000) and *out
// set, or the row's code.
template <class T, class Get>
int32_t value_rows(const bdta3_col* col, uint32_t first, uint32_t count, uint32_t* consumed, int64_t* stored,
                   const rvi_fill_info* fi, rvi_row_err_info* ei, Get get)
{
    if (fi->buf != nullptr && fi->elem_len < static_cast<int64_t>(sizeof(T))) {
        rvi_err_info_fail_rest(ei, 0, count);
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    }
    return d2c_each_row(col, first, count, consumed, stored, fi, ei,
                        [&](const uint8_t* elem, d2c_row_out& o, bool&) -> int32_t {
                            T out{};
                            uint32_t used = 0;
                            const int32_t rc = get(elem, used, &out);
                            if (rc < 0)
                                return rc;
                            o.full = sizeof(T);
                            if (o.dst == nullptr)
                                return RVI_WARN_STRING_TRUNCATE;
                            memcpy(o.dst, &out, sizeof out);
                            o.stored = sizeof(T);
                            o.consumed = used;
                            return rc > RVI_WARN_SUCCESS ? rc : RVI_WARN_SUCCESS;
                        });
}

int32_t elem_i32(const uint8_t* e)
{
    int32_t v;
    memcpy(&v, e, sizeof v);
    return v;
}

int64_t elem_i64(const uint8_t* e)
{
    int64_t v;
    memcpy(&v, e, sizeof v);
    return v;
}

template <class F>
F elem_fp(const uint8_t* e)
{
    F v;
    memcpy(&v, e, sizeof v);
    return v;
}

constexpr uint32_t kDecElem = 30; // consumed per DEC row

template <class T>
Read dec_elem(const uint8_t* e)
{
    xdec v;
    memcpy(&v, e, sizeof v);
    return dec_int<T>(v);
}

ReadD dec_elem_d(const uint8_t* e)
{
    xdec v;
    memcpy(&v, e, sizeof v);
    int32_t code = 0;
    const double d = xdec_get_double(&v, &code, 1);
    return code != 0 ? ReadD{RVI_ERR_CONVERT_FAILURE} : ReadD{0, d};
}

const bdta3_colstr* cell(const uint8_t* e)
{
    return reinterpret_cast<const bdta3_colstr*>(e);
}

} // namespace

#define D2C_EX_MEMBER(name, T, body)                                                                         \
    int32_t name(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt,                 \
                 rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,            \
                 rvi_row_err_info* ei)                                                                        \
    {                                                                                                        \
        const uint32_t declared = static_cast<uint32_t>(dt->len);                                            \
        (void)declared;                                                                                      \
        (void)ctx;                                                                                           \
        return value_rows<T>(col, first, count, consumed, stored, fi, ei,                                    \
                             [&](const uint8_t* e, uint32_t& used, T* out) -> int32_t body);                 \
    }

// An integer target from a Read of the element: fit rule f, consumed c.
#define D2C_EX_INT(name, T, f, c, read_expr) D2C_EX_MEMBER(name, T, { used = (c); return fit<T>(read_expr, f, out); })
#define R32 Read{0, elem_i32(e)}
#define R64 Read{0, elem_i64(e)}
#define RNN(x) ([](wide v) { return v < 0 ? Read{RVI_ERR_DATA_OUT_OF_RANGE} : Read{0, v}; }(x))

// A floating value into the integer target T by the single value's rule: the 8-bit targets
// truncate to a saturated 32-bit integer first, the others test bounds; a dropped fraction warns.
#define FP_INT(T, F, f)                                                                                      \
    {                                                                                                        \
        used = (f);                                                                                          \
        const Read r = read_floating<T>(elem_fp<F>(e), sizeof(F) == 4);                                     \
        const int32_t rc = fit<T>(r, Fit::Range, out);                                                       \
        return rc == 0 && r.lost ? RVI_WARN_LOST_SCALE : rc;                                                 \
    }
#define D2C_EX_FP2INT(src, F, c)                                                                             \
    D2C_EX_MEMBER(rvi_##src##2cstint_ex, int8_t, FP_INT(int8_t, F, c))                                       \
    D2C_EX_MEMBER(rvi_##src##2cutint_ex, uint8_t, FP_INT(uint8_t, F, c))                                     \
    D2C_EX_MEMBER(rvi_##src##2cssint_ex, int16_t, FP_INT(int16_t, F, c))                                     \
    D2C_EX_MEMBER(rvi_##src##2cusint_ex, uint16_t, FP_INT(uint16_t, F, c))                                   \
    D2C_EX_MEMBER(rvi_##src##2csint_ex, int32_t, FP_INT(int32_t, F, c))                                      \
    D2C_EX_MEMBER(rvi_##src##2cuint_ex, uint32_t, FP_INT(uint32_t, F, c))                                    \
    D2C_EX_MEMBER(rvi_##src##2csbint_ex, int64_t, FP_INT(int64_t, F, c))                                     \
    D2C_EX_MEMBER(rvi_##src##2cubint_ex, uint64_t, FP_INT(uint64_t, F, c))

#define D2C_EX_ALL8(src, c, read_t)                                                                          \
    D2C_EX_INT(rvi_##src##2cstint_ex, int8_t, Fit::Range, c, read_t(int8_t))                                 \
    D2C_EX_INT(rvi_##src##2cutint_ex, uint8_t, Fit::Range, c, read_t(uint8_t))                               \
    D2C_EX_INT(rvi_##src##2cssint_ex, int16_t, Fit::Range, c, read_t(int16_t))                               \
    D2C_EX_INT(rvi_##src##2cusint_ex, uint16_t, Fit::Range, c, read_t(uint16_t))                             \
    D2C_EX_INT(rvi_##src##2csint_ex, int32_t, Fit::Range, c, read_t(int32_t))                                \
    D2C_EX_INT(rvi_##src##2cuint_ex, uint32_t, Fit::Range, c, read_t(uint32_t))                              \
    D2C_EX_INT(rvi_##src##2cubint_ex, uint64_t, Fit::Range, c, read_t(uint64_t))

#define X_BINT(T) R64
#define X_DEC(T) dec_elem<T>(e)
#define X_CHR(T) read_chr(cell(e)->data, cell(e)->len)
#define C_CHR (cell(e)->len + cell(e)->n_blanks)

// Floating targets from the element: value v (double), float range test for DOUBLE and DEC.
#define D2C_EX_FP(name, T, c, readd_expr)                                                                    \
    D2C_EX_MEMBER(name, T, {                                                                                 \
        used = (c);                                                                                          \
        const ReadD r = readd_expr;                                                                          \
        if (r.rc < 0)                                                                                        \
            return r.rc;                                                                                     \
        *out = static_cast<T>(r.v);                                                                          \
        return 0;                                                                                            \
    })
#define D2C_EX_BIT(name, c, truth_expr) D2C_EX_MEMBER(name, uint8_t, { used = (c); *out = (truth_expr) ? 1 : 0; return 0; })

extern "C" {

// clang-format off
// The 32-bit element classes (BIT, TINYINT, SMALLINT, INTEGER).
D2C_EX_MEMBER(rvi_dtint2cstint_ex, int8_t, { used = declared; *out = static_cast<int8_t>(elem_i32(e)); return 0; })
D2C_EX_MEMBER(rvi_dtint2cutint_ex, uint8_t, {
    used = 1;
    const int32_t v = elem_i32(e);
    if (v < 0)
        return RVI_ERR_DATA_OUT_OF_RANGE;
    *out = static_cast<uint8_t>(v);
    return 0;
})
D2C_EX_MEMBER(rvi_dsint2cssint_ex, int16_t, { used = declared; *out = static_cast<int16_t>(elem_i32(e)); return 0; })
D2C_EX_MEMBER(rvi_dtint2cssint_ex, int16_t, { used = declared; *out = static_cast<int16_t>(elem_i32(e)); return 0; })
D2C_EX_INT(rvi_dint2cstint_ex, int8_t, Fit::Range, declared, R32)
D2C_EX_INT(rvi_dint2cutint_ex, uint8_t, Fit::Range, 4, R32)
D2C_EX_INT(rvi_dint2cssint_ex, int16_t, Fit::Range, 4, R32)
D2C_EX_INT(rvi_dint2cusint_ex, uint16_t, Fit::Range, 4, R32)
D2C_EX_INT(rvi_dint2cuint_ex, uint32_t, Fit::Wrap32, declared, R32)
// SMALLINT refuses a negative value for unsigned 32 bits, where TINYINT and INTEGER wrap.
D2C_EX_INT(rvi_dsint2cuint_ex, uint32_t, Fit::Range, declared, R32)
D2C_EX_INT(rvi_dint2csbint_ex, int64_t, Fit::Range, declared, R32)
// A negative INTEGER into unsigned 64 bits is a convert failure, as its single value says; the
// narrower classes' negatives are out of range.
D2C_EX_INT(rvi_dint2cubint_ex, uint64_t, Fit::Range, declared, (read_int_u64(e, sizeof(int32_t))))
D2C_EX_INT(rvi_dsint2cubint_ex, uint64_t, Fit::Range, declared, R32)
D2C_EX_ALL8(dbint, 8, X_BINT)
D2C_EX_FP2INT(dfloat, float, 4)
D2C_EX_FP2INT(ddoub, double, 8)
D2C_EX_ALL8(ddec, kDecElem, X_DEC)
D2C_EX_INT(rvi_ddec2csbint_ex, int64_t, Fit::Range, kDecElem, X_DEC(int64_t))
D2C_EX_ALL8(dchr, C_CHR, X_CHR)
D2C_EX_INT(rvi_dchr2csbint_ex, int64_t, Fit::Range, C_CHR, X_CHR(int64_t))

// Float, double and bit.
D2C_EX_FP(rvi_dint2cfloat_ex, float, declared, (ReadD{0, static_cast<double>(elem_i32(e))}))
D2C_EX_FP(rvi_dint2cdoub_ex, double, declared, (ReadD{0, static_cast<double>(elem_i32(e))}))
D2C_EX_BIT(rvi_dint2cbit_ex, declared, elem_i32(e) != 0)
// A BIT column's batch holds 32-bit elements that a server may send as any number; its single
// value is a byte read as 1 when it is not 0, and so is each row here.
#define RBIT (Read{0, elem_i32(e) != 0 ? 1 : 0})
D2C_EX_INT(rvi_dbit2cstint_ex, int8_t, Fit::Range, declared, RBIT)
D2C_EX_INT(rvi_dbit2cutint_ex, uint8_t, Fit::Range, declared, RBIT)
D2C_EX_INT(rvi_dbit2cssint_ex, int16_t, Fit::Range, declared, RBIT)
D2C_EX_INT(rvi_dbit2cusint_ex, uint16_t, Fit::Range, declared, RBIT)
D2C_EX_INT(rvi_dbit2csint_ex, int32_t, Fit::Range, declared, RBIT)
D2C_EX_INT(rvi_dbit2cuint_ex, uint32_t, Fit::Range, declared, RBIT)
D2C_EX_INT(rvi_dbit2csbint_ex, int64_t, Fit::Range, declared, RBIT)
D2C_EX_INT(rvi_dbit2cubint_ex, uint64_t, Fit::Range, declared, RBIT)
D2C_EX_FP(rvi_dbit2cfloat_ex, float, declared, (ReadD{0, elem_i32(e) != 0 ? 1.0 : 0.0}))
D2C_EX_FP(rvi_dbit2cdoub_ex, double, declared, (ReadD{0, elem_i32(e) != 0 ? 1.0 : 0.0}))
D2C_EX_FP(rvi_dbint2cfloat_ex, float, 8, (ReadD{0, static_cast<double>(elem_i64(e))}))
D2C_EX_FP(rvi_dbint2cdoub_ex, double, 8, (ReadD{0, static_cast<double>(elem_i64(e))}))
D2C_EX_BIT(rvi_dbint2cbit_ex, 8, elem_i64(e) != 0)
D2C_EX_MEMBER(rvi_dfloat2cfloat_ex, float, { used = 4; memcpy(out, e, sizeof(float)); return 0; })
D2C_EX_FP(rvi_dfloat2cdoub_ex, double, 4, (ReadD{0, elem_fp<float>(e)}))
D2C_EX_BIT(rvi_dfloat2cbit_ex, 4, elem_fp<float>(e) != 0)
D2C_EX_FP(rvi_ddoub2cfloat_ex, float, 8, float_range(ReadD{0, elem_fp<double>(e)}))
D2C_EX_BIT(rvi_ddoub2cbit_ex, 8, elem_fp<double>(e) != 0)
D2C_EX_FP(rvi_ddec2cfloat_ex, float, kDecElem, float_range(dec_elem_d(e)))
D2C_EX_FP(rvi_ddec2cdoub_ex, double, kDecElem, dec_elem_d(e))
// A DEC row is true when it rounds (half away from zero) to a non-zero integer: 0.4 gives 0;
// beyond the 64-bit range it is no bit at all (-70013), never 1.
D2C_EX_MEMBER(rvi_ddec2cbit_ex, uint8_t, {
    used = kDecElem;
    const Read r = dec_elem<int64_t>(e);
    if (r.rc < 0)
        return r.rc;
    *out = r.v != 0 ? 1 : 0;
    return 0;
})
D2C_EX_FP(rvi_dchr2cfloat_ex, float, C_CHR, read_chr_d(cell(e)->data, cell(e)->len))
D2C_EX_FP(rvi_dchr2cdoub_ex, double, C_CHR, read_chr_d(cell(e)->data, cell(e)->len))
D2C_EX_MEMBER(rvi_dchr2cbit_ex, uint8_t, {
    used = C_CHR;
    const Read r = read_chr(cell(e)->data, cell(e)->len);
    if (r.rc < 0)
        return r.rc;
    *out = r.v != 0 ? 1 : 0;
    return 0;
})
// clang-format on

} // extern "C"

// The NUMERIC structure: a preset precision and scale, the value as decimal text, and the text
// parser fills sign and magnitude under them.  Any refusal of the parser is -70013.
namespace {

constexpr uint32_t kNumericMaxPrec = 38;
constexpr size_t kNumText = 512;
constexpr size_t kChrWork = 32768;

int32_t numeric_of(const char* text, int32_t len, uint8_t prec, int8_t scale, rvi_numeric* out)
{
    rvi_numeric n;
    memset(&n, 0, sizeof n);
    n.precision = prec;
    n.scale = scale;
    if (rvi_string_to_numeric(text, len, &n) != RVI_WARN_SUCCESS)
        return RVI_ERR_CONVERT_FAILURE;
    *out = n;
    return 0;
}

int32_t put_numeric(int32_t rc, const rvi_numeric& n, uint32_t src_len, void* dst, uint32_t* consumed,
                    int64_t* stored, int64_t* needed)
{
    if (rc < 0)
        return rc;
    return d2c_store_fixed(dst, &n, sizeof n, src_len, consumed, stored, needed);
}

int32_t int_numeric(const Read& r, uint8_t prec, rvi_numeric* out)
{
    if (r.rc < 0)
        return r.rc;
    char t[32];
    snprintf(t, sizeof t, "%lld", static_cast<long long>(static_cast<int64_t>(r.v)));
    return numeric_of(t, RVI_NTS, prec, 0, out);
}

// A DEC keeps its own scale; its precision is its digits, one more when every digit follows the
// point (zero is precision 1).  Above 38 it is refused rather than written as a structure no
// reader accepts.
int32_t dec_numeric_of(const xdec& v, rvi_numeric* out)
{
    uint32_t prec = v.ndigits > v.rscale ? v.ndigits : v.rscale;
    if (prec == v.rscale)
        ++prec;
    if (prec > kNumericMaxPrec)
        return RVI_ERR_CONVERT_FAILURE;
    char t[kNumText + 1];
    uint32_t n = 0;
    if (xdec_to_char2(&v, t, kNumText, &n) != 0)
        return RVI_ERR_CONVERT_FAILURE;
    return numeric_of(t, static_cast<int32_t>(n), static_cast<uint8_t>(prec), static_cast<int8_t>(v.rscale), out);
}

int32_t double_numeric(const ReadD& r, bool real, rvi_numeric* out)
{
    if (r.rc < 0)
        return r.rc;
    // The plain form has 8 (REAL) or 15 (DOUBLE) significant digits; magnitudes from 10^8 or
    // 10^15 on and below 10^-4 are printed in exponent form, which the parser refuses.
    const double m = fabs(r.v);
    if (m >= (real ? 1e8 : 1e15) || (m != 0 && m < 1e-4))
        return RVI_ERR_CONVERT_FAILURE;
    char t[kNumText];
    const int32_t n = real ? rvi_float_to_char(0, t, sizeof t, static_cast<float>(r.v))
                           : rvi_double_to_char(0, t, sizeof t, r.v);
    if (n < 0)
        return RVI_ERR_CONVERT_FAILURE;
    return numeric_of(t, n, 38, 0, out);
}

} // namespace

#define D2C_NUM_MEMBER(name, body)                                                                           \
    int32_t name(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t /*dst_cap*/,   \
                 rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, int64_t* needed)               \
    {                                                                                                        \
        (void)dt;                                                                                            \
        rvi_numeric n;                                                                                       \
        const int32_t rc = [&]() -> int32_t body();                                                          \
        return put_numeric(rc, n, src_len, dst, consumed, stored, needed);                                   \
    }

extern "C" {

// clang-format off
D2C_NUM_MEMBER(rvi_dbit2cnum, { return int_numeric(read_bit(src, src_len), 1, &n); })
D2C_NUM_MEMBER(rvi_dtint2cnum, { return int_numeric(read_fixed<int8_t>(src, src_len), 3, &n); })
D2C_NUM_MEMBER(rvi_dsint2cnum, { return int_numeric(read_fixed<int16_t>(src, src_len), 5, &n); })
D2C_NUM_MEMBER(rvi_dint2cnum, { return int_numeric(read_fixed<int32_t>(src, src_len), 10, &n); })
D2C_NUM_MEMBER(rvi_dbint2cnum, { return int_numeric(read_fixed<int64_t>(src, src_len), 19, &n); })
D2C_NUM_MEMBER(rvi_divYM2cnum, { return int_numeric(read_ym(src, src_len, dt), 10, &n); })
D2C_NUM_MEMBER(rvi_divDT2cnum, { return int_numeric(read_dt(src, src_len, dt), 10, &n); })
D2C_NUM_MEMBER(rvi_dfloat2cnum, { return double_numeric(read_real_d(src, src_len), true, &n); })
D2C_NUM_MEMBER(rvi_ddoub2cnum, { return double_numeric(read_double_d(src, src_len), false, &n); })
D2C_NUM_MEMBER(rvi_ddec2cnum, {
    const auto* rec = static_cast<const uint8_t*>(src);
    if (src_len < 1 || src_len > XDEC_REC_MAX || xdec_validate(rec, static_cast<uint16_t>(src_len)) != 0)
        return RVI_ERR_CONVERT_FAILURE;
    xdec v;
    xdec_move_from_nrec(&v, rec, static_cast<uint16_t>(src_len));
    return dec_numeric_of(v, &n);
})
// Text: at most its first 32767 bytes are parsed.
D2C_NUM_MEMBER(rvi_dchr2cnum, {
    char work[kChrWork];
    const uint32_t len = src_len < kChrWork - 1 ? src_len : static_cast<uint32_t>(kChrWork - 1);
    memcpy(work, src, len);
    work[len] = '\0';
    return numeric_of(work, static_cast<int32_t>(len), 38, 0, &n);
})
// clang-format on

} // extern "C"

// Interval rows: the kind is tested once; a kind without a single numeric field fails the whole
// call before any row is touched.
namespace {

template <class Rows>
int32_t interval_rows(const dtype_info* dt, bool ym, Rows rows)
{
    const int32_t k = kind_of(dt);
    const bool ok = ym ? (k == 0 || k == 2) : (k == 3 || k == 7 || k == 10 || k == 12);
    return ok ? rows() : RVI_ERR_TYPE_NOT_CONVERTIBLE;
}

} // namespace

#define D2C_EX_IV(name, T, ym, c, body)                                                                      \
    int32_t name(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt,                 \
                 rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,        \
                 rvi_row_err_info* ei)                                                                        \
    {                                                                                                        \
        return interval_rows(dt, ym, [&] {                                                                   \
            return value_rows<T>(col, first, count, consumed, stored, fi, ei,                                \
                                 [&](const uint8_t* e, uint32_t& used, T* out) -> int32_t {                  \
                                     used = (c);                                                             \
                                     const Read r = ym ? read_ym(e, c, dt) : read_dt(e, c, dt);              \
                                     body                                                                    \
                                 });                                                                         \
        });                                                                                                  \
    }
#define IV_INT(f) return fit(r, f, out);
#define IV_FP                                                                                                \
    if (r.rc < 0)                                                                                            \
        return r.rc;                                                                                         \
    *out = static_cast<std::remove_pointer_t<decltype(out)>>(static_cast<int64_t>(r.v));                     \
    return 0;
#define IV_BIT                                                                                               \
    if (r.rc < 0)                                                                                            \
        return r.rc;                                                                                         \
    *out = r.v != 0 ? 1 : 0;                                                                                 \
    return 0;
#define D2C_EX_IV_ALL(src, ym, c)                                                                            \
    D2C_EX_IV(rvi_##src##2cstint_ex, int8_t, ym, c, IV_INT(Fit::Range))                                      \
    D2C_EX_IV(rvi_##src##2cutint_ex, uint8_t, ym, c, IV_INT(Fit::Range))                                     \
    D2C_EX_IV(rvi_##src##2cssint_ex, int16_t, ym, c, IV_INT(Fit::Range))                                     \
    D2C_EX_IV(rvi_##src##2cusint_ex, uint16_t, ym, c, IV_INT(Fit::Range))                                    \
    D2C_EX_IV(rvi_##src##2csint_ex, int32_t, ym, c, IV_INT(Fit::Range))                                      \
    D2C_EX_IV(rvi_##src##2cuint_ex, uint32_t, ym, c, IV_INT(Fit::Wrap32))                                    \
    D2C_EX_IV(rvi_##src##2csbint_ex, int64_t, ym, c, IV_INT(Fit::Range))                                     \
    D2C_EX_IV(rvi_##src##2cubint_ex, uint64_t, ym, c, IV_INT(Fit::Range))                                    \
    D2C_EX_IV(rvi_##src##2cfloat_ex, float, ym, c, IV_FP)                                                    \
    D2C_EX_IV(rvi_##src##2cdoub_ex, double, ym, c, IV_FP)                                                    \
    D2C_EX_IV(rvi_##src##2cbit_ex, uint8_t, ym, c, IV_BIT)

extern "C" {

D2C_EX_IV_ALL(divYM, true, INTERVAL_YM_REC_LEN)
D2C_EX_IV_ALL(divDT, false, INTERVAL_DT_REC_LEN)

} // extern "C"

// Row ranges of ROWID and BINARY into integers, and of every number class into NUMERIC.
namespace {

constexpr uint32_t kRowidElem = 16; // consumed per ROWID row: the in-memory zvrd

template <class T>
Read rowid_elem(const uint8_t* e, const rvi_zone_info* ctx)
{
    zvrd rd;
    memcpy(&rd, e, sizeof rd);
    uint64_t old = 0;
    const int32_t rc = zvrd_to_old_rowid(static_cast<uint16_t>(ctx->node_bits), static_cast<uint16_t>(ctx->row_bits),
                                         static_cast<uint32_t>(ctx->max_epno), static_cast<uint16_t>(ctx->max_node),
                                         &rd, &old);
    return rowid_old<T>(rc, old);
}

// The precision a column of 32-bit elements gives its NUMERIC, by the column's type.
uint8_t int_col_prec(int32_t type)
{
    switch (type) {
    case DT_BIT: return 1;
    case DT_TINYINT: return 3;
    case DT_SMALLINT: return 5;
    default: return 10;
    }
}

int32_t dec_elem_numeric(const uint8_t* e, rvi_numeric* out)
{
    xdec v;
    memcpy(&v, e, sizeof v);
    return dec_numeric_of(v, out);
}

// The parser reads exactly the bytes it is given, so the cell is parsed in place (no work
// copy), bounded like the single value's work buffer.
int32_t chr_elem_numeric(const bdta3_colstr* s, rvi_numeric* out)
{
    const uint32_t len = s->len < kChrWork - 1 ? s->len : static_cast<uint32_t>(kChrWork - 1);
    return numeric_of(len != 0 ? s->data : "", static_cast<int32_t>(len), 38, 0, out);
}

} // namespace

#define D2C_EX_NUM(name, c, expr) D2C_EX_MEMBER(name, rvi_numeric, { used = (c); return (expr); })
#define IV_NUM return int_numeric(r, 10, out);

extern "C" {

// clang-format off
D2C_EX_INT(rvi_drd2csint_ex, int32_t, Fit::Range, kRowidElem, rowid_elem<int32_t>(e, ctx))
D2C_EX_INT(rvi_drd2cuint_ex, uint32_t, Fit::Range, kRowidElem, rowid_elem<uint32_t>(e, ctx))
D2C_EX_INT(rvi_drd2csbint_ex, int64_t, Fit::Range, kRowidElem, rowid_elem<int64_t>(e, ctx))
D2C_EX_INT(rvi_drd2cubint_ex, uint64_t, Fit::Range, kRowidElem, rowid_elem<uint64_t>(e, ctx))
D2C_EX_INT(rvi_dbin2csbint_ex, int64_t, Fit::Range, C_CHR, read_bin<int64_t>(cell(e)->data, cell(e)->len))
D2C_EX_INT(rvi_dbin2cubint_ex, uint64_t, Fit::Range, C_CHR, read_bin<uint64_t>(cell(e)->data, cell(e)->len))

D2C_EX_NUM(rvi_dint2cnum_ex, declared, int_numeric(R32, int_col_prec(dt->type), out))
D2C_EX_NUM(rvi_dbit2cnum_ex, declared, int_numeric(RBIT, 1, out))
D2C_EX_NUM(rvi_dbint2cnum_ex, 8, int_numeric(R64, 19, out))
D2C_EX_NUM(rvi_dfloat2cnum_ex, 4, double_numeric(ReadD{0, elem_fp<float>(e)}, true, out))
D2C_EX_NUM(rvi_ddoub2cnum_ex, 8, double_numeric(ReadD{0, elem_fp<double>(e)}, false, out))
D2C_EX_NUM(rvi_ddec2cnum_ex, kDecElem, dec_elem_numeric(e, out))
D2C_EX_NUM(rvi_dchr2cnum_ex, C_CHR, chr_elem_numeric(cell(e), out))
D2C_EX_IV(rvi_divYM2cnum_ex, rvi_numeric, true, INTERVAL_YM_REC_LEN, IV_NUM)
D2C_EX_IV(rvi_divDT2cnum_ex, rvi_numeric, false, INTERVAL_DT_REC_LEN, IV_NUM)
// clang-format on

} // extern "C"

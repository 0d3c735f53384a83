// Application values toward bit, integer and boolean columns.
//
// Every member reads its source into a 64-bit value (or answers for it), checks it against
// the target and stores the target's width with one rule.  The application's buffer may sit
// at any alignment, so values move with memcpy.

#include "conv/c2d_int.h"

#include "conv/c2d_work.h"
#include "conv/rvi_num.h"
#include "rvi.h"
#include "types/str2int.h"

#include <math.h>
#include <string.h>

#include <type_traits>

namespace {

enum class tgt { bit, tint, sint, int32, int64, boolean };

template <tgt T> constexpr uint32_t width()
{
    return T == tgt::sint ? 2 : T == tgt::int32 ? 4 : T == tgt::int64 ? 8 : 1;
}

template <tgt T> constexpr int64_t lo()
{
    return T == tgt::tint ? INT8_MIN : T == tgt::sint ? INT16_MIN : T == tgt::int32 ? INT32_MIN : INT64_MIN;
}

template <tgt T> constexpr int64_t hi()
{
    return T == tgt::tint ? INT8_MAX : T == tgt::sint ? INT16_MAX : T == tgt::int32 ? INT32_MAX : INT64_MAX;
}

template <typename V> V load(const void* src)
{
    V v;
    memcpy(&v, src, sizeof v);
    return v;
}

// Stores v, already checked against the target, in the target's width; rc is the result to
// give with it (70000 or 70005).
template <tgt T>
int32_t store(int64_t v, int32_t rc, void* dst, uint64_t cap, int64_t src_len, uint64_t* out_len,
              uint64_t* out_chars, uint64_t* out_bytes)
{
    if (cap < width<T>())
        return RVI_ERR_STRING_TRUNCATED;
    if constexpr (T == tgt::bit || T == tgt::boolean || T == tgt::tint) {
        const int8_t b = static_cast<int8_t>(v);
        memcpy(dst, &b, 1);
    } else if constexpr (T == tgt::sint) {
        const int16_t w = static_cast<int16_t>(v);
        memcpy(dst, &w, 2);
    } else if constexpr (T == tgt::int32) {
        const int32_t w = static_cast<int32_t>(v);
        memcpy(dst, &w, 4);
    } else {
        memcpy(dst, &v, 8);
    }
    *out_len = width<T>();
    *out_chars = static_cast<uint64_t>(src_len);
    *out_bytes = static_cast<uint64_t>(src_len);
    return rc;
}

// A signed value meets the target: BIT takes any value as 0 or 1, BOOLEAN only 0 and 1, the
// integers their range.
template <tgt T> bool fit_signed(int64_t v, int64_t* out)
{
    if constexpr (T == tgt::bit) {
        *out = v != 0 ? 1 : 0;
        return true;
    } else if constexpr (T == tgt::boolean) {
        *out = v;
        return v == 0 || v == 1;
    } else {
        *out = v;
        return v >= lo<T>() && v <= hi<T>();
    }
}

// ---------------------------------------------------------------- integer sources

template <typename S, tgt T> C2D_CONV_DECL(from_integer)
{
    (void)dt;
    (void)ctx;
    const S s = load<S>(src);
    int64_t v;
    bool ok;
    if constexpr (T == tgt::boolean) {
        // Read as unsigned, so that a negative value is refused too.
        const auto u = static_cast<std::make_unsigned_t<S>>(s);
        v = static_cast<int64_t>(u);
        ok = u <= 1;
    } else if constexpr (std::is_signed_v<S>) {
        ok = fit_signed<T>(static_cast<int64_t>(s), &v);
    } else {
        // An unsigned source meets the upper bound only; 2^63 and above do not fit BIGINT.
        const uint64_t u = s;
        if constexpr (T == tgt::bit) {
            v = u != 0 ? 1 : 0;
            ok = true;
        } else {
            v = static_cast<int64_t>(u);
            ok = u <= static_cast<uint64_t>(hi<T>());
        }
    }
    if (!ok)
        return RVI_ERR_DATA_OUT_OF_RANGE;
    return store<T>(v, RVI_WARN_SUCCESS, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
}

// ---------------------------------------------------------------- float and double

// The value truncated toward zero into the target.  The bounds compare the value as it is:
// it must not lie below the minimum (-2147483648.5 is refused from INTEGER) and must lie below
// the maximum + 1, whose fraction the truncation drops (127.9 stores 127).  The float bound of
// INTEGER (2^31, the float nearest 2^31 - 1) and the bound of BIGINT (2^63, from either type)
// are themselves taken and saturate at the type's maximum.  Whether anything was lost is told
// in the source's own type: the stored integer is converted back to it and compared, so a
// saturated bound, which that type cannot tell from the maximum, is no loss.
template <typename F, tgt T> C2D_CONV_DECL(from_floating)
{
    (void)dt;
    (void)ctx;
    const F f = load<F>(src);
    const double d = f; // a float widens exactly
    if constexpr (T == tgt::bit) {
        // Truncated toward zero: a magnitude below 1 gives 0, no warning.  A NaN gives 0.
        const int64_t v = !isnan(d) && fabs(d) >= 1.0 ? 1 : 0;
        return store<T>(v, RVI_WARN_SUCCESS, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    } else {
        if (isnan(d))
            return store<T>(0, RVI_WARN_LOST_SCALE, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
        constexpr bool saturating = T == tgt::int64 || (T == tgt::int32 && std::is_same_v<F, float>);
        constexpr double top = static_cast<double>(hi<T>()) + 1.0; // 2^7, 2^15, 2^31 or 2^63, exact
        const bool above = saturating ? d > top : d >= top;
        if (d < static_cast<double>(lo<T>()) || above)
            return RVI_ERR_DATA_OUT_OF_RANGE;
        const double t = trunc(d);
        const int64_t v = t >= top ? hi<T>() : static_cast<int64_t>(t);
        const bool lost = static_cast<F>(v) != f;
        return store<T>(v, lost ? RVI_WARN_LOST_SCALE : RVI_WARN_SUCCESS, dst, dst_cap, src_len, out_len,
                        out_chars, out_bytes);
    }
}

// ---------------------------------------------------------------- bit and binary

template <tgt T> C2D_CONV_DECL(from_bit)
{
    (void)dt;
    (void)ctx;
    if constexpr (T == tgt::boolean) {
        const uint8_t b = load<uint8_t>(src);
        if (b > 1)
            return RVI_ERR_DATA_OUT_OF_RANGE;
        return store<T>(b, RVI_WARN_SUCCESS, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    } else {
        // Into the integers a bit of length 0 is the value 0 and its byte is not read; BIT
        // reads the byte whatever the length.
        const bool read = T == tgt::bit || src_len != 0;
        const int64_t v = read && load<uint8_t>(src) != 0 ? 1 : 0;
        return store<T>(v, RVI_WARN_SUCCESS, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    }
}

template <tgt T> C2D_CONV_DECL(from_binary)
{
    (void)dt;
    (void)ctx;
    if (src_len != static_cast<int64_t>(width<T>()))
        return RVI_ERR_DATA_OUT_OF_RANGE;
    if (dst_cap < width<T>())
        return RVI_ERR_STRING_TRUNCATED;
    if constexpr (T == tgt::bit) {
        const uint8_t b = load<uint8_t>(src) != 0 ? 1 : 0;
        memcpy(dst, &b, 1);
    } else {
        // The application supplies the bytes in the machine's order.
        memcpy(dst, src, width<T>());
    }
    *out_len = width<T>();
    *out_chars = static_cast<uint64_t>(src_len);
    *out_bytes = static_cast<uint64_t>(src_len);
    return RVI_WARN_SUCCESS;
}

// ---------------------------------------------------------------- single-field intervals

// The field named by the C type, negated when the sign is 1.  The bounds are on the
// magnitude: a negative value may reach one more than a positive one.
template <int32_t C, tgt T> C2D_CONV_DECL(from_interval)
{
    (void)dt;
    (void)ctx;
    int32_t neg = 0;
    const uint32_t mag = rvi_c2d_interval_field(src, C, &neg);
    if constexpr (T != tgt::bit && T != tgt::int64) {
        const uint64_t bound = static_cast<uint64_t>(hi<T>()) + (neg ? 1 : 0);
        if (mag > bound)
            return RVI_ERR_DATA_OUT_OF_RANGE;
    }
    int64_t v = neg ? -static_cast<int64_t>(mag) : static_cast<int64_t>(mag);
    if constexpr (T == tgt::bit)
        v = mag != 0 ? 1 : 0;
    return store<T>(v, RVI_WARN_SUCCESS, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
}

// ---------------------------------------------------------------- text

// A reader's failure as the members answer it: a value too large for 64 bits does not fit the
// target (-70012, as every value out of range); every other failure, the empty and all-blank
// text among them, is not an integer (-70011).
int32_t text_failure(int32_t rc)
{
    return rc == DTA_EC_OVERFLOW ? RVI_ERR_DATA_OUT_OF_RANGE : RVI_ERR_CONVERT_STRING;
}

template <tgt T> C2D_CONV_DECL(from_text)
{
    (void)dt;
    rvi_c2d_text t;
    int32_t rc = rvi_c2d_text_take(src, src_len, ctx, &t);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    int64_t parsed = 0;
    rc = str2int64_with_blank(t.buf, t.len, &parsed);
    if (rc != 0)
        return text_failure(rc);
    int64_t v;
    if (!fit_signed<T>(parsed, &v))
        return RVI_ERR_DATA_OUT_OF_RANGE;
    rc = store<T>(v, RVI_WARN_SUCCESS, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    if (rc == RVI_WARN_SUCCESS)
        *out_chars = rvi_c2d_text_consumed(ctx, &t, src_len);
    return rc;
}

// ---------------------------------------------------------------- NUMERIC

// The NUMERIC structure through its decimal text.  Every target takes the exact integer part:
// BIT 1 when a digit of it is not 0; the others its value, which must fit; the fraction is
// dropped, with 70005 into BIGINT whenever the text has a point.
template <tgt T> C2D_CONV_DECL(from_numeric)
{
    (void)dt;
    (void)ctx;
    char text[RVI_NUMERIC_TEXT_MAX];
    int32_t rc = rvi_c2d_numeric_text(src, text);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    const char* point = strchr(text, '.');
    const uint32_t int_len = static_cast<uint32_t>(point != nullptr ? point - text : strlen(text));
    int64_t v = 0;
    if constexpr (T == tgt::bit) {
        for (uint32_t i = 0; i < int_len; ++i)
            if (text[i] >= '1' && text[i] <= '9')
                v = 1;
    } else {
        int64_t parsed = 0;
        rc = str2int64(text, int_len, &parsed);
        if (rc != 0)
            return text_failure(rc);
        if (!fit_signed<T>(parsed, &v))
            return RVI_ERR_DATA_OUT_OF_RANGE;
    }
    const bool lost = T == tgt::int64 && point != nullptr;
    return store<T>(v, lost ? RVI_WARN_LOST_SCALE : RVI_WARN_SUCCESS, dst, dst_cap, src_len, out_len,
                    out_chars, out_bytes);
}

} // namespace

extern "C" {

C2D_CONV_FORWARD(rvi_cchr2dbit, from_text<tgt::bit>)
C2D_CONV_FORWARD(rvi_cchr2dtint, from_text<tgt::tint>)
C2D_CONV_FORWARD(rvi_cchr2dsint, from_text<tgt::sint>)
C2D_CONV_FORWARD(rvi_cchr2dint, from_text<tgt::int32>)
C2D_CONV_FORWARD(rvi_cchr2dint64, from_text<tgt::int64>)

C2D_CONV_FORWARD(rvi_csshort2dbit, from_integer<int16_t, tgt::bit>)
C2D_CONV_FORWARD(rvi_csshort2dtint, from_integer<int16_t, tgt::tint>)
C2D_CONV_FORWARD(rvi_csshort2dsint, from_integer<int16_t, tgt::sint>)
C2D_CONV_FORWARD(rvi_csshort2dint, from_integer<int16_t, tgt::int32>)
C2D_CONV_FORWARD(rvi_csshort2dint64, from_integer<int16_t, tgt::int64>)
C2D_CONV_FORWARD(rvi_csshort2dbool, from_integer<int16_t, tgt::boolean>)
C2D_CONV_FORWARD(rvi_cushort2dbit, from_integer<uint16_t, tgt::bit>)
C2D_CONV_FORWARD(rvi_cushort2dtint, from_integer<uint16_t, tgt::tint>)
C2D_CONV_FORWARD(rvi_cushort2dsint, from_integer<uint16_t, tgt::sint>)
C2D_CONV_FORWARD(rvi_cushort2dint, from_integer<uint16_t, tgt::int32>)
C2D_CONV_FORWARD(rvi_cushort2dint64, from_integer<uint16_t, tgt::int64>)
C2D_CONV_FORWARD(rvi_cushort2dbool, from_integer<uint16_t, tgt::boolean>)
C2D_CONV_FORWARD(rvi_cslong2dbit, from_integer<int32_t, tgt::bit>)
C2D_CONV_FORWARD(rvi_cslong2dtint, from_integer<int32_t, tgt::tint>)
C2D_CONV_FORWARD(rvi_cslong2dsint, from_integer<int32_t, tgt::sint>)
C2D_CONV_FORWARD(rvi_cslong2dint, from_integer<int32_t, tgt::int32>)
C2D_CONV_FORWARD(rvi_cslong2dint64, from_integer<int32_t, tgt::int64>)
C2D_CONV_FORWARD(rvi_cslong2dbool, from_integer<int32_t, tgt::boolean>)
C2D_CONV_FORWARD(rvi_culong2dbit, from_integer<uint32_t, tgt::bit>)
C2D_CONV_FORWARD(rvi_culong2dtint, from_integer<uint32_t, tgt::tint>)
C2D_CONV_FORWARD(rvi_culong2dsint, from_integer<uint32_t, tgt::sint>)
C2D_CONV_FORWARD(rvi_culong2dint, from_integer<uint32_t, tgt::int32>)
C2D_CONV_FORWARD(rvi_culong2dint64, from_integer<uint32_t, tgt::int64>)
C2D_CONV_FORWARD(rvi_culong2dbool, from_integer<uint32_t, tgt::boolean>)
C2D_CONV_FORWARD(rvi_cstint2dbit, from_integer<int8_t, tgt::bit>)
C2D_CONV_FORWARD(rvi_cstint2dtint, from_integer<int8_t, tgt::tint>)
C2D_CONV_FORWARD(rvi_cstint2dsint, from_integer<int8_t, tgt::sint>)
C2D_CONV_FORWARD(rvi_cstint2dint, from_integer<int8_t, tgt::int32>)
C2D_CONV_FORWARD(rvi_cstint2dint64, from_integer<int8_t, tgt::int64>)
C2D_CONV_FORWARD(rvi_cstint2dbool, from_integer<int8_t, tgt::boolean>)
C2D_CONV_FORWARD(rvi_cutint2dbit, from_integer<uint8_t, tgt::bit>)
C2D_CONV_FORWARD(rvi_cutint2dtint, from_integer<uint8_t, tgt::tint>)
C2D_CONV_FORWARD(rvi_cutint2dsint, from_integer<uint8_t, tgt::sint>)
C2D_CONV_FORWARD(rvi_cutint2dint, from_integer<uint8_t, tgt::int32>)
C2D_CONV_FORWARD(rvi_cutint2dint64, from_integer<uint8_t, tgt::int64>)
C2D_CONV_FORWARD(rvi_cutint2dbool, from_integer<uint8_t, tgt::boolean>)
C2D_CONV_FORWARD(rvi_csbint2dbit, from_integer<int64_t, tgt::bit>)
C2D_CONV_FORWARD(rvi_csbint2dtint, from_integer<int64_t, tgt::tint>)
C2D_CONV_FORWARD(rvi_csbint2dsint, from_integer<int64_t, tgt::sint>)
C2D_CONV_FORWARD(rvi_csbint2dint, from_integer<int64_t, tgt::int32>)
C2D_CONV_FORWARD(rvi_csbint2dint64, from_integer<int64_t, tgt::int64>)
C2D_CONV_FORWARD(rvi_csbint2dbool, from_integer<int64_t, tgt::boolean>)
C2D_CONV_FORWARD(rvi_cubint2dbit, from_integer<uint64_t, tgt::bit>)
C2D_CONV_FORWARD(rvi_cubint2dtint, from_integer<uint64_t, tgt::tint>)
C2D_CONV_FORWARD(rvi_cubint2dsint, from_integer<uint64_t, tgt::sint>)
C2D_CONV_FORWARD(rvi_cubint2dint, from_integer<uint64_t, tgt::int32>)
C2D_CONV_FORWARD(rvi_cubint2dint64, from_integer<uint64_t, tgt::int64>)
C2D_CONV_FORWARD(rvi_cubint2dbool, from_integer<uint64_t, tgt::boolean>)

C2D_CONV_FORWARD(rvi_cfloat2dbit, from_floating<float, tgt::bit>)
C2D_CONV_FORWARD(rvi_cfloat2dtint, from_floating<float, tgt::tint>)
C2D_CONV_FORWARD(rvi_cfloat2dsint, from_floating<float, tgt::sint>)
C2D_CONV_FORWARD(rvi_cfloat2dint, from_floating<float, tgt::int32>)
C2D_CONV_FORWARD(rvi_cfloat2dint64, from_floating<float, tgt::int64>)
C2D_CONV_FORWARD(rvi_cdoub2dbit, from_floating<double, tgt::bit>)
C2D_CONV_FORWARD(rvi_cdoub2dtint, from_floating<double, tgt::tint>)
C2D_CONV_FORWARD(rvi_cdoub2dsint, from_floating<double, tgt::sint>)
C2D_CONV_FORWARD(rvi_cdoub2dint, from_floating<double, tgt::int32>)
C2D_CONV_FORWARD(rvi_cdoub2dint64, from_floating<double, tgt::int64>)

C2D_CONV_FORWARD(rvi_cbit2dbit, from_bit<tgt::bit>)
C2D_CONV_FORWARD(rvi_cbit2dtint, from_bit<tgt::tint>)
C2D_CONV_FORWARD(rvi_cbit2dsint, from_bit<tgt::sint>)
C2D_CONV_FORWARD(rvi_cbit2dint, from_bit<tgt::int32>)
C2D_CONV_FORWARD(rvi_cbit2dint64, from_bit<tgt::int64>)
C2D_CONV_FORWARD(rvi_cbit2dbool, from_bit<tgt::boolean>)

C2D_CONV_FORWARD(rvi_cbin2dbit, from_binary<tgt::bit>)
C2D_CONV_FORWARD(rvi_cbin2dtint, from_binary<tgt::tint>)
C2D_CONV_FORWARD(rvi_cbin2dsint, from_binary<tgt::sint>)
C2D_CONV_FORWARD(rvi_cbin2dint, from_binary<tgt::int32>)
C2D_CONV_FORWARD(rvi_cbin2dint64, from_binary<tgt::int64>)

C2D_CONV_FORWARD(rvi_cnum2dbit, from_numeric<tgt::bit>)
C2D_CONV_FORWARD(rvi_cnum2dtint, from_numeric<tgt::tint>)
C2D_CONV_FORWARD(rvi_cnum2dsint, from_numeric<tgt::sint>)
C2D_CONV_FORWARD(rvi_cnum2dint, from_numeric<tgt::int32>)
C2D_CONV_FORWARD(rvi_cnum2dint64, from_numeric<tgt::int64>)

C2D_CONV_FORWARD(rvi_civY2dbit, from_interval<RVSQL_C_INTERVAL_YEAR, tgt::bit>)
C2D_CONV_FORWARD(rvi_civY2dtint, from_interval<RVSQL_C_INTERVAL_YEAR, tgt::tint>)
C2D_CONV_FORWARD(rvi_civY2dsint, from_interval<RVSQL_C_INTERVAL_YEAR, tgt::sint>)
C2D_CONV_FORWARD(rvi_civY2dint, from_interval<RVSQL_C_INTERVAL_YEAR, tgt::int32>)
C2D_CONV_FORWARD(rvi_civY2dint64, from_interval<RVSQL_C_INTERVAL_YEAR, tgt::int64>)
C2D_CONV_FORWARD(rvi_civM2dbit, from_interval<RVSQL_C_INTERVAL_MONTH, tgt::bit>)
C2D_CONV_FORWARD(rvi_civM2dtint, from_interval<RVSQL_C_INTERVAL_MONTH, tgt::tint>)
C2D_CONV_FORWARD(rvi_civM2dsint, from_interval<RVSQL_C_INTERVAL_MONTH, tgt::sint>)
C2D_CONV_FORWARD(rvi_civM2dint, from_interval<RVSQL_C_INTERVAL_MONTH, tgt::int32>)
C2D_CONV_FORWARD(rvi_civM2dint64, from_interval<RVSQL_C_INTERVAL_MONTH, tgt::int64>)
C2D_CONV_FORWARD(rvi_civD2dbit, from_interval<RVSQL_C_INTERVAL_DAY, tgt::bit>)
C2D_CONV_FORWARD(rvi_civD2dtint, from_interval<RVSQL_C_INTERVAL_DAY, tgt::tint>)
C2D_CONV_FORWARD(rvi_civD2dsint, from_interval<RVSQL_C_INTERVAL_DAY, tgt::sint>)
C2D_CONV_FORWARD(rvi_civD2dint, from_interval<RVSQL_C_INTERVAL_DAY, tgt::int32>)
C2D_CONV_FORWARD(rvi_civD2dint64, from_interval<RVSQL_C_INTERVAL_DAY, tgt::int64>)
C2D_CONV_FORWARD(rvi_civH2dbit, from_interval<RVSQL_C_INTERVAL_HOUR, tgt::bit>)
C2D_CONV_FORWARD(rvi_civH2dtint, from_interval<RVSQL_C_INTERVAL_HOUR, tgt::tint>)
C2D_CONV_FORWARD(rvi_civH2dsint, from_interval<RVSQL_C_INTERVAL_HOUR, tgt::sint>)
C2D_CONV_FORWARD(rvi_civH2dint, from_interval<RVSQL_C_INTERVAL_HOUR, tgt::int32>)
C2D_CONV_FORWARD(rvi_civH2dint64, from_interval<RVSQL_C_INTERVAL_HOUR, tgt::int64>)
C2D_CONV_FORWARD(rvi_civMI2dbit, from_interval<RVSQL_C_INTERVAL_MINUTE, tgt::bit>)
C2D_CONV_FORWARD(rvi_civMI2dtint, from_interval<RVSQL_C_INTERVAL_MINUTE, tgt::tint>)
C2D_CONV_FORWARD(rvi_civMI2dsint, from_interval<RVSQL_C_INTERVAL_MINUTE, tgt::sint>)
C2D_CONV_FORWARD(rvi_civMI2dint, from_interval<RVSQL_C_INTERVAL_MINUTE, tgt::int32>)
C2D_CONV_FORWARD(rvi_civMI2dint64, from_interval<RVSQL_C_INTERVAL_MINUTE, tgt::int64>)
C2D_CONV_FORWARD(rvi_civS2dbit, from_interval<RVSQL_C_INTERVAL_SECOND, tgt::bit>)
C2D_CONV_FORWARD(rvi_civS2dtint, from_interval<RVSQL_C_INTERVAL_SECOND, tgt::tint>)
C2D_CONV_FORWARD(rvi_civS2dsint, from_interval<RVSQL_C_INTERVAL_SECOND, tgt::sint>)
C2D_CONV_FORWARD(rvi_civS2dint, from_interval<RVSQL_C_INTERVAL_SECOND, tgt::int32>)
C2D_CONV_FORWARD(rvi_civS2dint64, from_interval<RVSQL_C_INTERVAL_SECOND, tgt::int64>)

} // extern "C"

// Application values toward decimal and floating-point columns.
//
// DEC: the source becomes a decimal fitted to the column in one call of the decimal routines
// and is written as its stored form through a stack record.  REAL and DOUBLE: the source
// becomes a double (or a float) and its bytes are stored.  Nothing allocates.

#include "conv/c2d_dec.h"

#include "calc/dec_conv.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "conv/c2d_work.h"
#include "conv/rvi_num.h"
#include "conv/rvi_text.h"
#include "rvi.h"
#include "util/numtext.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include <limits>
#include <type_traits>

namespace {

enum class tgt { dec, real, doub };

template <typename V> V load(const void* src)
{
    V v;
    memcpy(&v, src, sizeof v);
    return v;
}

// ---------------------------------------------------------------- DEC

// The declared type of a DEC column: precision and scale in the low 8 bits of length and scale;
// without a precision the floating scale 129 stands for no scale at all.
struct dec_type {
    uint8_t p;
    uint8_t s;
};

dec_type dec_type_of(const dtype_info* dt)
{
    dec_type t{static_cast<uint8_t>(dt->len & 0xFF), static_cast<uint8_t>(dt->scale & 0xFF)};
    if (t.p == 0 && t.s == XDEC_FLOAT_SCALE)
        t.s = 0;
    return t;
}

// Writes the stored form of a decimal the routines built (rc their result).
int32_t put_dec(int32_t rc, const xdec& x, void* dst, uint64_t cap, int64_t src_len, uint64_t* out_len,
                uint64_t* out_chars, uint64_t* out_bytes)
{
    if (rc < 0)
        return RVI_ERR_CONVERT_FAILURE;
    uint8_t rec[XDEC_REC_MAX];
    uint16_t n = 0;
    xdec_write_to_rec(&x, rec, &n);
    if (cap < n)
        return RVI_ERR_STRING_TRUNCATED;
    memcpy(dst, rec, n);
    *out_len = n;
    rvi_c2d_set_consumed(src_len, out_chars, out_bytes);
    return RVI_WARN_SUCCESS;
}

int32_t dec_of_int(int64_t v, const dtype_info* dt, xdec* x)
{
    const dec_type t = dec_type_of(dt);
    return xdec_from_int64_with_len_prec(v, t.p, t.s, x);
}

// Decimal text the library wrote itself (a NUMERIC structure, an unsigned 64-bit value): the
// fitting reader; a refusal is a value that does not fit, -70013 at the caller.
int32_t dec_of_own_text(const char* text, const dtype_info* dt, xdec* x)
{
    const dec_type t = dec_type_of(dt);
    return xdec_from_char_with_len_prec(text, static_cast<uint32_t>(strlen(text)), t.p, t.s, x);
}

// ---------------------------------------------------------------- REAL and DOUBLE

template <tgt T>
int32_t put_floating(double d, void* dst, uint64_t cap, int64_t src_len, uint64_t* out_len,
                     uint64_t* out_chars, uint64_t* out_bytes)
{
    if constexpr (T == tgt::real) {
        // Rounded to the nearest float; beyond the float range an infinity, without an error.
        const float f = static_cast<float>(d);
        if (cap < sizeof f)
            return RVI_ERR_STRING_TRUNCATED;
        memcpy(dst, &f, sizeof f);
        *out_len = sizeof f;
    } else {
        if (cap < sizeof d)
            return RVI_ERR_STRING_TRUNCATED;
        memcpy(dst, &d, sizeof d);
        *out_len = sizeof d;
    }
    rvi_c2d_set_consumed(src_len, out_chars, out_bytes);
    return RVI_WARN_SUCCESS;
}

// The w bytes of a value of the target's own type, as they are.
int32_t copy_bytes(const void* src, uint64_t w, void* dst, uint64_t cap, int64_t src_len, uint64_t* out_len,
                   uint64_t* out_chars, uint64_t* out_bytes)
{
    if (cap < w)
        return RVI_ERR_STRING_TRUNCATED;
    memcpy(dst, src, w);
    *out_len = w;
    rvi_c2d_set_consumed(src_len, out_chars, out_bytes);
    return RVI_WARN_SUCCESS;
}

// NAN, INF and -INF in any letter case, as whole texts; 1 with the value.
bool special_text(const char* t, uint32_t n, double* d)
{
    auto is = [](const char* a, const char* b, uint32_t k) {
        for (uint32_t i = 0; i < k; ++i)
            if ((a[i] | 0x20) != b[i])
                return false;
        return true;
    };
    if (n == 3 && is(t, "nan", 3)) {
        *d = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (n == 3 && is(t, "inf", 3)) {
        *d = HUGE_VAL;
        return true;
    }
    if (n == 4 && t[0] == '-' && is(t + 1, "inf", 3)) {
        *d = -HUGE_VAL;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- members by source

// Integers: the value with its own signedness.
template <typename S, tgt T> C2D_CONV_DECL(from_integer)
{
    (void)ctx;
    const S s = load<S>(src);
    if constexpr (T == tgt::dec) {
        xdec x;
        int32_t rc;
        if constexpr (std::is_same_v<S, uint64_t>) {
            if (s > static_cast<uint64_t>(INT64_MAX)) {
                // Beyond the signed road: through its decimal text.
                char text[24];
                rvi_xtoa(s, text, 10, 0);
                rc = dec_of_own_text(text, dt, &x);
            } else {
                rc = dec_of_int(static_cast<int64_t>(s), dt, &x);
            }
        } else {
            rc = dec_of_int(static_cast<int64_t>(s), dt, &x);
        }
        return put_dec(rc, x, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    } else if constexpr (T == tgt::real && sizeof(S) < 8) {
        // The nearest float of the value itself, not of a double rounded first.
        const float f = static_cast<float>(s);
        return put_floating<T>(f, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    } else {
        // 64-bit integers reach REAL through double precision.
        return put_floating<T>(static_cast<double>(s), dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    }
}

template <typename F, tgt T> C2D_CONV_DECL(from_floating)
{
    (void)ctx;
    const F f = load<F>(src);
    if constexpr (T == tgt::dec) {
        const dec_type t = dec_type_of(dt);
        xdec x;
        int32_t rc;
        if constexpr (std::is_same_v<F, float>)
            rc = xdec_from_float_with_len_prec(t.p, t.s, &x, f);
        else
            rc = xdec_from_double_with_len_prec(t.p, t.s, &x, f);
        return put_dec(rc, x, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    } else if constexpr ((T == tgt::real) == std::is_same_v<F, float>) {
        // Float into REAL, double into DOUBLE: the bits as they are (a NaN's payload included).
        return copy_bytes(src, sizeof f, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    } else {
        return put_floating<T>(static_cast<double>(f), dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    }
}

template <tgt T> C2D_CONV_DECL(from_bit)
{
    (void)ctx;
    // A bit of length 0 is the value 0; its byte is not read.
    const int64_t v = src_len != 0 && load<uint8_t>(src) != 0 ? 1 : 0;
    if constexpr (T == tgt::dec) {
        xdec x;
        const int32_t rc = dec_of_int(v, dt, &x);
        return put_dec(rc, x, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    } else {
        return put_floating<T>(static_cast<double>(v), dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    }
}

template <int32_t C, tgt T> C2D_CONV_DECL(from_interval)
{
    (void)ctx;
    int32_t neg = 0;
    const uint32_t mag = rvi_c2d_interval_field(src, C, &neg);
    const int64_t v = neg ? -static_cast<int64_t>(mag) : static_cast<int64_t>(mag);
    if constexpr (T == tgt::dec) {
        xdec x;
        const int32_t rc = dec_of_int(v, dt, &x);
        return put_dec(rc, x, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    } else {
        return put_floating<T>(static_cast<double>(v), dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    }
}

// The NUMERIC structure at p (a copy for binary sources, the application's structure for
// C type 16, which gets a precision of 0 written back as 38).
// A NUMERIC structure whose magnitude fits 63 bits at a scale of 0 .. its precision, as a
// decimal made from the number itself: the value and the fitting its text would get, without
// the text.  False for every other structure (its text decides, errors included).
bool numeric_direct(void* p, const dtype_info* dt, xdec* x, int32_t* rc)
{
    rvi_numeric v;
    memcpy(&v, p, sizeof v);
    const uint8_t prec = v.precision == 0 ? RVI_NUMERIC_PREC_OUT_MAX : v.precision;
    if (prec > RVI_NUMERIC_PREC_OUT_MAX || v.scale < 0 || v.scale > prec)
        return false;
    const uint32_t nb = rvi_numeric_mag_bytes(prec);
    uint64_t mag = 0;
    for (uint32_t i = 0; i < nb; ++i) {
        if (i >= 8) {
            if (v.val[i] != 0)
                return false;
        } else {
            mag |= static_cast<uint64_t>(v.val[i]) << (8 * i);
        }
    }
    if (mag > static_cast<uint64_t>(INT64_MAX))
        return false;
    // The reader takes precision 0 as 38 and the application finds 38 afterwards.
    if (v.precision == 0)
        static_cast<uint8_t*>(p)[offsetof(rvi_numeric, precision)] = prec;
    const int64_t m = static_cast<int64_t>(mag);
    const dec_type t = dec_type_of(dt);
    *rc = xdec_from_dec_int64(x, v.sign == 0 ? -m : m, static_cast<uint16_t>(v.scale));
    if (*rc >= 0)
        *rc = xdec_fit_with_len_prec(x, t.p, t.s);
    return true;
}

template <tgt T>
int32_t numeric_member(void* p, int64_t src_len, void* dst, uint64_t dst_cap, const dtype_info* dt,
                       uint64_t* out_len, uint64_t* out_chars, uint64_t* out_bytes)
{
    if constexpr (T == tgt::dec) {
        xdec x;
        int32_t rc = 0;
        if (numeric_direct(p, dt, &x, &rc))
            return put_dec(rc, x, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    }
    char text[RVI_NUMERIC_TEXT_MAX];
    const int32_t rc = rvi_c2d_numeric_text(p, text);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    if constexpr (T == tgt::dec) {
        xdec x;
        return put_dec(dec_of_own_text(text, dt, &x), x, dst, dst_cap, src_len, out_len, out_chars,
                       out_bytes);
    } else {
        double d = 0;
        if (utl_digit_from_char(text, static_cast<uint32_t>(strlen(text)), &d, 0) != 0)
            return RVI_ERR_CONVERT_FAILURE;
        return put_floating<T>(d, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    }
}

template <tgt T> C2D_CONV_DECL(from_numeric)
{
    (void)ctx;
    return numeric_member<T>(src, src_len, dst, dst_cap, dt, out_len, out_chars, out_bytes);
}

// Binary: the target's bytes as they are, or for DEC a NUMERIC structure of 19 bytes.
template <tgt T> C2D_CONV_DECL(from_binary)
{
    (void)ctx;
    if constexpr (T == tgt::dec) {
        if (src_len != static_cast<int64_t>(sizeof(rvi_numeric)))
            return RVI_ERR_DATA_OUT_OF_RANGE;
        // The application's bytes are read, never written: a precision of 0 is taken as 38
        // in a copy.
        rvi_numeric copy = load<rvi_numeric>(src);
        return numeric_member<T>(&copy, src_len, dst, dst_cap, dt, out_len, out_chars, out_bytes);
    } else {
        const uint64_t w = T == tgt::real ? 4 : 8;
        if (src_len != static_cast<int64_t>(w))
            return RVI_ERR_DATA_OUT_OF_RANGE;
        return copy_bytes(src, w, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    }
}

// Text.  Into DEC a text that is not a number (or empty or blank) is -70011 and a number that
// does not fit the column -70013; into REAL and DOUBLE every refusal of the parser is -70011.
template <tgt T> C2D_CONV_DECL(from_text)
{
    rvi_c2d_text t;
    int32_t rc = rvi_c2d_text_take(src, src_len, ctx, &t);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    if constexpr (T == tgt::dec) {
        const dec_type dtp = dec_type_of(dt);
        xdec x;
        rc = xdec_from_char_with_len_prec2(t.buf, t.len, dtp.p, dtp.s, &x);
        if (rc == XDEC_EC_EMPTY_TEXT || rc == XDEC_EC_CAST_FAIL || rc == XDEC_EC_INVALID_NUMBER)
            return RVI_ERR_CONVERT_STRING;
        rc = put_dec(rc, x, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    } else {
        double d = 0;
        if (!special_text(t.buf, t.len, &d) && utl_digit_from_char(t.buf, t.len, &d, 0) != 0)
            return RVI_ERR_CONVERT_STRING;
        rc = put_floating<T>(d, dst, dst_cap, src_len, out_len, out_chars, out_bytes);
    }
    if (rc == RVI_WARN_SUCCESS)
        *out_chars = rvi_c2d_text_consumed(ctx, &t, src_len);
    return rc;
}

} // namespace

extern "C" {

C2D_CONV_FORWARD(rvi_cchr2ddec, from_text<tgt::dec>)
C2D_CONV_FORWARD(rvi_cchr2dfloat, from_text<tgt::real>)
C2D_CONV_FORWARD(rvi_cchr2ddoub, from_text<tgt::doub>)
C2D_CONV_FORWARD(rvi_csshort2ddec, from_integer<int16_t, tgt::dec>)
C2D_CONV_FORWARD(rvi_csshort2dfloat, from_integer<int16_t, tgt::real>)
C2D_CONV_FORWARD(rvi_csshort2ddoub, from_integer<int16_t, tgt::doub>)
C2D_CONV_FORWARD(rvi_cushort2ddec, from_integer<uint16_t, tgt::dec>)
C2D_CONV_FORWARD(rvi_cushort2dfloat, from_integer<uint16_t, tgt::real>)
C2D_CONV_FORWARD(rvi_cushort2ddoub, from_integer<uint16_t, tgt::doub>)
C2D_CONV_FORWARD(rvi_cslong2ddec, from_integer<int32_t, tgt::dec>)
C2D_CONV_FORWARD(rvi_cslong2dfloat, from_integer<int32_t, tgt::real>)
C2D_CONV_FORWARD(rvi_cslong2ddoub, from_integer<int32_t, tgt::doub>)
C2D_CONV_FORWARD(rvi_culong2ddec, from_integer<uint32_t, tgt::dec>)
C2D_CONV_FORWARD(rvi_culong2dfloat, from_integer<uint32_t, tgt::real>)
C2D_CONV_FORWARD(rvi_culong2ddoub, from_integer<uint32_t, tgt::doub>)
C2D_CONV_FORWARD(rvi_cstint2ddec, from_integer<int8_t, tgt::dec>)
C2D_CONV_FORWARD(rvi_cstint2dfloat, from_integer<int8_t, tgt::real>)
C2D_CONV_FORWARD(rvi_cstint2ddoub, from_integer<int8_t, tgt::doub>)
C2D_CONV_FORWARD(rvi_cutint2ddec, from_integer<uint8_t, tgt::dec>)
C2D_CONV_FORWARD(rvi_cutint2dfloat, from_integer<uint8_t, tgt::real>)
C2D_CONV_FORWARD(rvi_cutint2ddoub, from_integer<uint8_t, tgt::doub>)
C2D_CONV_FORWARD(rvi_csbint2ddec, from_integer<int64_t, tgt::dec>)
C2D_CONV_FORWARD(rvi_csbint2dfloat, from_integer<int64_t, tgt::real>)
C2D_CONV_FORWARD(rvi_csbint2ddoub, from_integer<int64_t, tgt::doub>)
C2D_CONV_FORWARD(rvi_cubint2ddec, from_integer<uint64_t, tgt::dec>)
C2D_CONV_FORWARD(rvi_cubint2dfloat, from_integer<uint64_t, tgt::real>)
C2D_CONV_FORWARD(rvi_cubint2ddoub, from_integer<uint64_t, tgt::doub>)
C2D_CONV_FORWARD(rvi_cfloat2ddec, from_floating<float, tgt::dec>)
C2D_CONV_FORWARD(rvi_cfloat2dfloat, from_floating<float, tgt::real>)
C2D_CONV_FORWARD(rvi_cfloat2ddoub, from_floating<float, tgt::doub>)
C2D_CONV_FORWARD(rvi_cdoub2ddec, from_floating<double, tgt::dec>)
C2D_CONV_FORWARD(rvi_cdoub2dfloat, from_floating<double, tgt::real>)
C2D_CONV_FORWARD(rvi_cdoub2ddoub, from_floating<double, tgt::doub>)
C2D_CONV_FORWARD(rvi_cbit2ddec, from_bit<tgt::dec>)
C2D_CONV_FORWARD(rvi_cbit2dfloat, from_bit<tgt::real>)
C2D_CONV_FORWARD(rvi_cbit2ddoub, from_bit<tgt::doub>)
C2D_CONV_FORWARD(rvi_cbin2ddec, from_binary<tgt::dec>)
C2D_CONV_FORWARD(rvi_cbin2dfloat, from_binary<tgt::real>)
C2D_CONV_FORWARD(rvi_cbin2ddoub, from_binary<tgt::doub>)
C2D_CONV_FORWARD(rvi_cnum2ddec, from_numeric<tgt::dec>)
C2D_CONV_FORWARD(rvi_cnum2dfloat, from_numeric<tgt::real>)
C2D_CONV_FORWARD(rvi_cnum2ddoub, from_numeric<tgt::doub>)
C2D_CONV_FORWARD(rvi_civY2ddec, from_interval<RVSQL_C_INTERVAL_YEAR, tgt::dec>)
C2D_CONV_FORWARD(rvi_civY2dfloat, from_interval<RVSQL_C_INTERVAL_YEAR, tgt::real>)
C2D_CONV_FORWARD(rvi_civY2ddoub, from_interval<RVSQL_C_INTERVAL_YEAR, tgt::doub>)
C2D_CONV_FORWARD(rvi_civM2ddec, from_interval<RVSQL_C_INTERVAL_MONTH, tgt::dec>)
C2D_CONV_FORWARD(rvi_civM2dfloat, from_interval<RVSQL_C_INTERVAL_MONTH, tgt::real>)
C2D_CONV_FORWARD(rvi_civM2ddoub, from_interval<RVSQL_C_INTERVAL_MONTH, tgt::doub>)
C2D_CONV_FORWARD(rvi_civD2ddec, from_interval<RVSQL_C_INTERVAL_DAY, tgt::dec>)
C2D_CONV_FORWARD(rvi_civD2dfloat, from_interval<RVSQL_C_INTERVAL_DAY, tgt::real>)
C2D_CONV_FORWARD(rvi_civD2ddoub, from_interval<RVSQL_C_INTERVAL_DAY, tgt::doub>)
C2D_CONV_FORWARD(rvi_civH2ddec, from_interval<RVSQL_C_INTERVAL_HOUR, tgt::dec>)
C2D_CONV_FORWARD(rvi_civH2dfloat, from_interval<RVSQL_C_INTERVAL_HOUR, tgt::real>)
C2D_CONV_FORWARD(rvi_civH2ddoub, from_interval<RVSQL_C_INTERVAL_HOUR, tgt::doub>)
C2D_CONV_FORWARD(rvi_civMI2ddec, from_interval<RVSQL_C_INTERVAL_MINUTE, tgt::dec>)
C2D_CONV_FORWARD(rvi_civMI2dfloat, from_interval<RVSQL_C_INTERVAL_MINUTE, tgt::real>)
C2D_CONV_FORWARD(rvi_civMI2ddoub, from_interval<RVSQL_C_INTERVAL_MINUTE, tgt::doub>)
C2D_CONV_FORWARD(rvi_civS2ddec, from_interval<RVSQL_C_INTERVAL_SECOND, tgt::dec>)
C2D_CONV_FORWARD(rvi_civS2dfloat, from_interval<RVSQL_C_INTERVAL_SECOND, tgt::real>)
C2D_CONV_FORWARD(rvi_civS2ddoub, from_interval<RVSQL_C_INTERVAL_SECOND, tgt::doub>)

} // extern "C"

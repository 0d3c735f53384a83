// Number helpers: NUMERIC structure text, float and double text, digit checks.

#include "conv/rvi_num.h"

#include "rvi.h"
#include "util/c_num.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

using u128 = unsigned __int128;

// Least bytes that hold 10^p - 1, for precision p = 1..38.
constexpr uint8_t kMagBytes[RVI_NUMERIC_PREC_OUT_MAX + 1] = {
    0, 1, 1,  2,  2,  3,  3,  3,  4,  4,  5,  5,  5,  6,  6,  7,  7,  8,  8, 8,
    9, 9, 10, 10, 10, 11, 11, 12, 12, 13, 13, 13, 14, 14, 15, 15, 15, 16, 16};

bool is_ws(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\a';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Decimal digits of v, most significant first, without leading zeros ("0" for zero).  At
// most two 128-bit divisions cut v into 64-bit parts; the digits come by 64-bit division.
uint32_t u128_digits(u128 v, char* out)
{
    constexpr uint64_t kE19 = 10000000000000000000ULL;
    char tmp[48];
    uint32_t n = 0;
    while (v > UINT64_MAX) {
        uint64_t part = static_cast<uint64_t>(v % kE19);
        v /= kE19;
        for (int i = 0; i < 19; ++i, part /= 10)
            tmp[n++] = static_cast<char>('0' + part % 10);
    }
    uint64_t w = static_cast<uint64_t>(v);
    do {
        tmp[n++] = static_cast<char>('0' + w % 10);
        w /= 10;
    } while (w != 0);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = tmp[n - 1 - i];
    return n;
}

// The exponent form shortened: trailing zeros of the mantissa go, a zero exponent goes with a
// bare point, and a bare point before a kept exponent keeps one zero.
uint32_t shorten_sci(const char* in, char* out)
{
    const char* e = strchr(in, 'E');
    if (e == nullptr) { // not a finite number's form; never reached for finite values
        size_t n = strlen(in);
        memcpy(out, in, n + 1);
        return static_cast<uint32_t>(n);
    }
    size_t m = static_cast<size_t>(e - in);
    while (m > 0 && in[m - 1] == '0')
        --m;
    bool exp_zero = true;
    for (const char* p = e + 2; *p != '\0'; ++p)
        if (*p != '0')
            exp_zero = false;
    size_t n = 0;
    memcpy(out, in, m);
    n = m;
    if (exp_zero) {
        if (n > 0 && out[n - 1] == '.')
            --n;
    } else {
        if (n > 0 && out[n - 1] == '.')
            out[n++] = '0';
        size_t el = strlen(e);
        memcpy(out + n, e, el);
        n += el;
    }
    out[n] = '\0';
    return static_cast<uint32_t>(n);
}

// Shared by the float and double writers; digits and sci_fmt differ.
int32_t real_to_char(int32_t sci, char* text, int32_t capacity, double value, bool finite_above,
                     bool finite_below, int digits, const char* sci_fmt)
{
    if (text == nullptr || capacity < RVI_FLOAT_TEXT_MIN)
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    const char* special = nullptr;
    if (isnan(value))
        special = "Nan";
    else if (finite_above)
        special = "Inf";
    else if (finite_below)
        special = "-Inf";
    if (special != nullptr) {
        size_t n = strlen(special);
        memcpy(text, special, n + 1);
        return static_cast<int32_t>(n);
    }
    char raw[64];
    if (sci != 0) {
        char shortened[64];
        utl_c_snprintf(raw, sizeof raw, sci_fmt, value);
        uint32_t n = shorten_sci(raw, shortened);
        // Never cut: a cut exponent form would read as another number.
        if (n + 1 > static_cast<uint32_t>(capacity))
            return RVI_ERR_BUFFER_NOT_ENOUGH;
        memcpy(text, shortened, n + 1);
        return static_cast<int32_t>(n);
    }
    int n = utl_c_snprintf(raw, sizeof raw, "%.*g", digits, value);
    if (n > 0 && raw[n - 1] == '.')
        raw[--n] = '\0';
    if (n > capacity - 1)
        n = capacity - 1;
    memcpy(text, raw, static_cast<size_t>(n));
    text[n] = '\0';
    return n;
}

} // namespace

extern "C" {

uint32_t rvi_numeric_mag_bytes(uint32_t precision)
{
    return precision >= 1 && precision <= RVI_NUMERIC_PREC_OUT_MAX ? kMagBytes[precision] : 0;
}

int32_t rvi_numeric_to_string(rvi_numeric* num, char* text)
{
    if (num->precision > RVI_NUMERIC_PREC_OUT_MAX)
        return RVI_ERR_PRECISION;
    if (num->precision == 0)
        num->precision = RVI_NUMERIC_PREC_OUT_MAX;
    int32_t scale = num->scale;
    if (num->precision < scale)
        return RVI_ERR_SCALE;
    u128 v = 0;
    for (uint32_t i = kMagBytes[num->precision]; i-- > 0;)
        v = v << 8 | num->val[i];
    char digits[48];
    uint32_t nd = u128_digits(v, digits);
    char* p = text;
    if (num->sign == 0)
        *p++ = '-';
    if (scale <= 0) {
        memcpy(p, digits, nd);
        p += nd;
        // A negative scale counts the zeros the magnitude leaves out.
        if (v != 0)
            for (int32_t i = 0; i < -scale; ++i)
                *p++ = '0';
    } else {
        // At least one integer digit: 0.05 for magnitude 5 at scale 2.
        uint32_t need = static_cast<uint32_t>(scale) + 1;
        uint32_t pad = nd < need ? need - nd : 0;
        uint32_t total = nd + pad;
        uint32_t int_digits = total - static_cast<uint32_t>(scale);
        for (uint32_t i = 0; i < total; ++i) {
            if (i == int_digits)
                *p++ = '.';
            *p++ = i < pad ? '0' : digits[i - pad];
        }
    }
    *p = '\0';
    return RVI_WARN_SUCCESS;
}

int32_t rvi_string_to_numeric(const char* text, int32_t len, rvi_numeric* num)
{
    if (text == nullptr)
        return RVI_ERR_GENERAL;
    if (len == RVI_NTS)
        len = static_cast<int32_t>(strnlen(text, INT32_MAX));
    if (num->precision > RVI_NUMERIC_PREC_IN_MAX)
        return RVI_ERR_GENERAL;
    if (num->precision == 0)
        num->precision = RVI_NUMERIC_PREC_IN_MAX;
    // The reader never produces a negative scale; one set by the caller is refused rather
    // than giving a magnitude of another value.
    if (num->scale < 0 || num->precision < num->scale || len < 1)
        return RVI_ERR_GENERAL;
    const uint32_t scale = static_cast<uint32_t>(num->scale);
    int32_t b = 0, e = len;
    while (b < e && is_ws(text[b]))
        ++b;
    while (e > b && is_ws(text[e - 1]))
        --e;
    if (b == e)
        return RVI_ERR_GENERAL;
    uint8_t sign = 1;
    if (text[b] == '+' || text[b] == '-') {
        sign = text[b] == '-' ? 0 : 1;
        ++b;
    }
    // Integer digits without leading zeros, then exactly scale fraction digits.
    char digits[2 * RVI_NUMERIC_PREC_IN_MAX + 2]; // integer digits, then the whole scale
    uint32_t n_int = 0;
    uint32_t n = 0;
    int32_t i = b;
    for (; i < e && text[i] != '.'; ++i) {
        if (!is_digit(text[i]))
            return RVI_ERR_GENERAL;
        if (n_int == 0 && text[i] == '0')
            continue;
        if (++n_int > RVI_NUMERIC_PREC_IN_MAX)
            return RVI_ERR_GENERAL; // more digits than any precision allows
        digits[n++] = text[i];
    }
    uint32_t n_frac = 0;
    if (i < e && scale > 0) {
        for (++i; i < e; ++i) {
            if (!is_digit(text[i]))
                return RVI_ERR_GENERAL;
            if (n_frac < scale)
                digits[n + n_frac++] = text[i]; // digits past the scale are dropped
        }
    }
    if (n_int + scale > num->precision)
        return RVI_ERR_GENERAL;
    for (; n_frac < scale; ++n_frac)
        digits[n + n_frac] = '0';
    n += scale;
    u128 v = 0;
    for (uint32_t k = 0; k < n; ++k) {
        u128 d = static_cast<u128>(digits[k] - '0');
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, d, &v))
            return RVI_ERR_DATA_OUT_OF_RANGE; // never cut to 16 bytes
    }
    num->sign = sign;
    for (uint32_t k = 0; k < RVI_NUMERIC_MAG_LEN; ++k) {
        num->val[k] = static_cast<uint8_t>(v);
        v >>= 8;
    }
    return RVI_WARN_SUCCESS;
}

int32_t rvi_double_to_char(int32_t sci, char* text, int32_t capacity, double value)
{
    return real_to_char(sci, text, capacity, value, value > DBL_MAX, value < -DBL_MAX, 15, "%.15E");
}

int32_t rvi_float_to_char(int32_t sci, char* text, int32_t capacity, float value)
{
    return real_to_char(sci, text, capacity, static_cast<double>(value), value > FLT_MAX, value < -FLT_MAX, 8,
                        "%.7E");
}

int32_t rvi_trunc_msec(int32_t nsec, int32_t prec)
{
    int32_t div = 1;
    for (int32_t p = prec < 0 ? 0 : prec; p < 9; ++p)
        div *= 10;
    return nsec / div;
}

int32_t rvi_is_char_digit(char c)
{
    return is_digit(c) ? 1 : 0;
}

int32_t rvi_has_dec_fraction(const char* text, int32_t len)
{
    int32_t i = 0;
    while (i < len && text[i] != '.')
        ++i;
    for (++i; i < len; ++i)
        if (text[i] >= '1' && text[i] <= '9')
            return 1;
    return 0;
}

int32_t rvi_is_valid_num_str(const char* text, int32_t len)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    for (int32_t i = 0; i < len; ++i)
        if (!is_digit(text[i])) // also stops at the terminator
            return 0;
    return 1;
}

} // extern "C"

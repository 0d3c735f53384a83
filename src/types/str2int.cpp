// Text to integer and to double (see str2int.h).
//
// The plain readers never read past the given length and never build a
// decimal: one pass over the bytes, an unsigned magnitude checked against the
// signed range before each multiply-add that could leave it.  Text in exponent
// form goes to the decimal reader of the value calculus.
#include "types/str2int.h"

#include <cmath>
#include <cstring>

#include "calc/dec_conv.h"
#include "calc/dec_text.h"
#include "errlog/elog.h"
#include "types/dta_ini.h"
#include "util/str.h"

namespace {

constexpr uint64_t kPosLimit = 9223372036854775807ull; // magnitude of INT64_MAX
constexpr uint64_t kNegLimit = 9223372036854775808ull; // magnitude of INT64_MIN

int32_t report(int32_t code, int32_t line)
{
    elog_try_report_zverr(code, __FILE__, line);
    return code;
}

int64_t apply_sign(uint64_t mag, bool neg)
{
    // Two's complement by unsigned arithmetic: 2^63 becomes INT64_MIN without
    // a signed overflow.
    return static_cast<int64_t>(neg ? 0 - mag : mag);
}

// The fast reader of both families.  Round: the str2int64 rules (half away
// from zero at the first fraction digit, -6111 for an empty text, -6128 for a
// sign alone, -6102 out of range); otherwise the truncating rules of
// str2int64_directly_low (114 for a dropped nonzero fraction, empty and
// sign-only texts give 0, -6164 / -6165 out of range).
//
// The integer digits are checked as they are read: a 20th digit, or a 19th
// that takes the magnitude past the range, is the overflow at once, also in
// a text that an exponent would have brought back into range
// ("100000000000000000000e-2"): the fast reader never sees the exponent.
template <bool Round>
inline int32_t read_plain(const char* text, uint32_t len, int64_t* out, bool* neg_out)
{
    *out = 0;
    *neg_out = false;
    const char* p = text;
    const char* const end = text + len;
    if (len == 0)
        return Round ? DTA_EC_CAST_STR : 0;
    while (p < end && *p == ' ')
        p++;
    if (p == end)
        return 0;
    bool neg = false;
    if (*p == '-' || *p == '+') {
        neg = *p == '-';
        *neg_out = neg;
        if (++p == end)
            return Round ? DTA_EC_INVALID_NUM : 0;
    }
    while (p < end && *p == '0')
        p++;
    if (p == end)
        return 0;

    const uint64_t limit = neg ? kNegLimit : kPosLimit;
    const int32_t over_code = Round ? DTA_EC_OVERFLOW : (neg ? DTA_EC_OVER_NEG : DTA_EC_OVER_POS);
    uint64_t mag = 0;
    uint32_t count = 0;
    for (; p < end; p++) {
        const uint32_t d = static_cast<uint32_t>(static_cast<unsigned char>(*p)) - '0';
        if (d > 9)
            break;
        // Below 19 digits the magnitude stays under 10^18 and cannot leave
        // the range; the 19th is checked before it is added.
        if (++count >= 19 && (count > 19 || mag > (limit - d) / 10))
            return over_code;
        mag = mag * 10 + d;
    }
    bool over = false;

    bool round_up = false;
    int32_t code = 0;
    if (p < end && *p == '.') {
        p++;
        if (p < end) {
            const uint32_t d = static_cast<uint32_t>(static_cast<unsigned char>(*p)) - '0';
            if (d <= 9) {
                round_up = d >= 5;
                if (d != 0)
                    code = DTA_SCALE_TRUNC;
                p++;
            }
        }
        for (; p < end; p++) {
            const uint32_t d = static_cast<uint32_t>(static_cast<unsigned char>(*p)) - '0';
            if (d > 9)
                break;
            if (d != 0)
                code = DTA_SCALE_TRUNC;
        }
    }
    if (p < end) {
        if (*p == 'e' || *p == 'E')
            return STR2INT_EXPONENT;
        return DTA_EC_CAST_STR; // a second point, a blank, a sign, a NUL ...
    }
    if (Round && round_up) {
        if (mag == limit)
            over = true;
        mag++;
    }
    if (over)
        return over_code;
    *out = apply_sign(mag, neg);
    return Round ? 0 : code;
}

// nstr_to_lint64 and its comparison form over a 32-bit length (str2int64
// passes its own length on whole).
int64_t dec_to_lint64(const char* text, uint32_t len, int32_t* code, bool for_cmp)
{
    xdec d;
    int32_t rc = xdec_from_char(&d, text, len);
    int64_t v = 0;
    if (rc >= 0 && rc != DTA_EMPTY_STR) {
        const int32_t rc2 = xdec_get_int64(&d, &v);
        if (rc2 < 0) {
            v = 0;
            rc = rc2;
        } else if (rc == 0) {
            rc = rc2;
            if (for_cmp && rc == 0 && d.rscale != 0)
                rc = STR2INT_NOT_WHOLE;
        }
    }
    if (rc < 0 && !for_cmp && rvi::types::ini_mysql_illegal_cast_digit())
        rc = 0;
    *code = rc;
    return rc < 0 ? 0 : v;
}

int32_t dec_to_lint64_with_e(const char* text, uint32_t len, int64_t* out, char* sign)
{
    *out = 0;
    *sign = '+';
    xdec d;
    int32_t rc = xdec_from_char(&d, text, len);
    if (rc < 0)
        return report(rc, __LINE__);
    if (rc == DTA_EMPTY_STR)
        return 0;
    rc = xdec_get_int64_directly(&d, out, sign);
    if (rc < 0) {
        *out = 0;
        return report(rc, __LINE__);
    }
    return rc;
}

int32_t str2int64_inline(const char* text, uint32_t len, int64_t* out)
{
    bool neg;
    const int32_t rc = read_plain<true>(text, len, out, &neg);
    if (rc == 0) [[likely]]
        return 0;
    if (rc < 0)
        return report(rc, __LINE__);
    if (rc != STR2INT_EXPONENT)
        return 0;
    int32_t code;
    const int64_t v = dec_to_lint64(text, len, &code, false);
    if (code < 0)
        return report(code, __LINE__);
    *out = v;
    return 0;
}

// 10^1 .. 10^9 exactly; larger powers come from pow.
constexpr double kPow10[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

double pow10_of(int64_t e)
{
    return e <= 9 ? kPow10[e] : std::pow(10.0, static_cast<double>(e));
}

// mant (a whole number of at most DBL_MAX) times 10^-scale.  A divisor past
// the double range is applied in two steps, so that a long mantissa with
// many fraction digits keeps its value instead of dividing by infinity.
double scale_mantissa(double mant, int64_t scale)
{
    if (mant == 0.0 || scale == 0)
        return mant;
    if (scale < 0)
        return mant * pow10_of(-scale);
    if (scale > 308)
        return mant / 1e308 / pow10_of(scale - 308);
    return mant / pow10_of(scale);
}

} // namespace

extern "C" {

int32_t str2int64_low(const char* text, uint32_t len, int64_t* out)
{
    bool neg;
    return read_plain<true>(text, len, out, &neg);
}

int32_t str2int64(const char* text, uint32_t len, int64_t* out)
{
    return str2int64_inline(text, len, out);
}

int32_t str2int64_with_blank(const char* text, uint32_t len, int64_t* out)
{
    uint32_t start = 0;
    while (start < len && utl_is_space(text[start]))
        start++;
    while (len > start && utl_is_space(text[len - 1]))
        len--;
    if (start == len) {
        *out = 0;
        return DTA_EMPTY_STR;
    }
    return str2int64_inline(text + start, len - start, out);
}

int64_t nstr_to_lint64(const char* text, uint16_t len, int32_t* code)
{
    return dec_to_lint64(text, len, code, false);
}

int64_t nstr_to_lint64_for_cmp(const char* text, uint16_t len, int32_t* code)
{
    return dec_to_lint64(text, len, code, true);
}

int32_t str2int64_directly_low(const char* text, uint32_t len, int64_t* out, char* sign)
{
    bool neg;
    const int32_t rc = read_plain<false>(text, len, out, &neg);
    *sign = neg ? '-' : '+';
    return rc;
}

int32_t str2int64_directly(const char* text, uint32_t len, int64_t* out, char* sign)
{
    int32_t rc = str2int64_directly_low(text, len, out, sign);
    if (rc == STR2INT_EXPONENT)
        rc = dec_to_lint64_with_e(text, len, out, sign);
    if (rc < 0 && rvi::types::ini_mysql_illegal_cast_digit()) {
        *out = 0;
        return 0;
    }
    return rc;
}

int32_t nstr_to_lint64_with_e(const char* text, uint16_t len, int64_t* out, char* sign)
{
    return dec_to_lint64_with_e(text, len, out, sign);
}

int32_t nstr_to_digit(const char* text, uint32_t len, double* out)
{
    *out = 0.0;
    uint32_t i = 0;
    while (i < len && text[i] == ' ')
        i++;
    if (len == 0 || (i < len && text[i] == '\0'))
        return DTA_EMPTY_STR;
    bool neg = false;
    if (i < len && (text[i] == '-' || text[i] == '+')) {
        neg = text[i] == '-';
        if (++i == len) {
            *out = neg ? -0.0 : 0.0;
            return 0;
        }
    }
    double mant = 0.0;
    int64_t frac_digits = 0;
    int32_t exp = 0;
    bool point = false, in_exp = false, exp_signed = false, exp_neg = false;
    for (; i < len; i++) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (in_exp) {
                exp = exp * 10 + (c - '0');
                if (exp > 1000)
                    return DTA_EC_CVT_FAIL;
                continue;
            }
            mant = std::fma(mant, 10.0, static_cast<double>(c)) - 48.0;
            if (std::fabs(mant) > 1.7976931348623157e308)
                return DTA_EC_OVERFLOW;
            if (point)
                frac_digits++;
        } else if (c == '.') {
            if (in_exp || point)
                return DTA_EC_CVT_FAIL;
            point = true;
        } else if (c == 'e' || c == 'E') {
            if (in_exp)
                return DTA_EC_CVT_FAIL;
            in_exp = true;
        } else if (c == '+' || c == '-') {
            if (!in_exp || exp_signed || exp != 0)
                return DTA_EC_CVT_FAIL;
            exp_signed = true;
            exp_neg = c == '-';
        } else if (c == ' ') {
            for (i++; i < len; i++)
                if (text[i] != ' ')
                    return DTA_EC_CVT_FAIL;
            break;
        } else if (c == '\0') {
            break;
        } else {
            return DTA_EC_CVT_FAIL;
        }
    }
    const double v = scale_mantissa(mant, frac_digits - (exp_neg ? -exp : exp));
    // 1e400 overflows in the scaling step; an infinity is no value.
    if (!std::isfinite(v))
        return DTA_EC_OVERFLOW;
    *out = neg ? -v : v;
    return 0;
}

} // extern "C"

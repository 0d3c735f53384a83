// Decimal remainder and powers, built only on the signed and magnitude
// operations of the arithmetic unit and the integer conversions.
#include "calc/dec_pow.h"

#include "calc/dec_arith.h"
#include "calc/dec_conv.h"
#include "calc/dec_round.h"

namespace {

// Bases from here up are powered in decimals straight away; below it a base
// is first taken as an integer.
constexpr int64_t kIntBaseLimit = 134217728; // 2^27

bool is_zero(const xdec* v)
{
    return v->sign == XDEC_SIGN_ZERO;
}

int32_t from_magnitude(uint64_t m, xdec* out)
{
    return xdec_from_ulint64(out, m);
}

} // namespace

extern "C" {

int32_t xdec_mod(const xdec* dividend, const xdec* divisor, xdec* result)
{
    if (is_zero(divisor)) {
        return XDEC_EC_DIV_ZERO;
    }
    int32_t c = xdec_cmp(dividend, divisor);
    if (is_zero(dividend) || c == 0) {
        xdec_fill_zero(result);
        return 0;
    }
    bool xpos = dividend->sign == XDEC_SIGN_POS;
    bool ypos = divisor->sign == XDEC_SIGN_POS;
    if ((xpos && ypos && c < 0) || (!xpos && !ypos && c > 0)) {
        xdec_copy(result, dividend);
        return 0;
    }
    xdec q;
    int32_t rc = xdec_div(dividend, divisor, &q);
    if (rc < 0) {
        return rc;
    }
    xdec_trunc_scale(&q);
    xdec t;
    rc = xdec_mul(divisor, &q, &t);
    if (rc < 0) {
        return rc;
    }
    xdec x = *dividend;
    return xdec_sub(&x, &t, result);
}

int32_t xdec_pow_low(const xdec* base, uint32_t n, xdec* result)
{
    if (n == 0) {
        xdec_fill_one(result);
        return 0;
    }
    if (n == 1) {
        xdec_copy(result, base);
        return 0;
    }
    xdec b = *base;
    xdec p;
    int32_t rc = xdec_pow_low(&b, n / 2, &p);
    if (rc < 0) {
        return rc;
    }
    xdec a;
    xdec_abs(&p, &a);
    rc = xdec_mul_abs(&a, &a, &p);
    if (rc < 0) {
        return rc;
    }
    if (n % 2 != 0) {
        return xdec_mul(&p, &b, result);
    }
    xdec_copy(result, &p);
    return 0;
}

int32_t xdec_pow_int64_low(int64_t k, uint32_t n, int32_t* is_int64, int64_t* out, xdec* result)
{
    if (n <= 1) {
        *is_int64 = 1;
        *out = n == 0 ? 1 : k;
        return 0;
    }
    if (k >= kIntBaseLimit) {
        xdec kd;
        from_magnitude(static_cast<uint64_t>(k), &kd);
        *is_int64 = 0;
        return xdec_pow_low(&kd, n, result);
    }
    // k < 2^27, so k * k < 2^54 cannot overflow.
    int32_t rc = xdec_pow_int64_low(k * k, n / 2, is_int64, out, result);
    if (rc < 0 || n % 2 == 0) {
        return rc;
    }
    xdec kd;
    from_magnitude(static_cast<uint64_t>(k), &kd);
    if (*is_int64 != 0) {
        int64_t prod = 0;
        if (!__builtin_mul_overflow(*out, k, &prod)) {
            *out = prod;
            return 0;
        }
        xdec pd;
        from_magnitude(static_cast<uint64_t>(*out), &pd);
        *is_int64 = 0;
        return xdec_mul_abs(&pd, &kd, result);
    }
    xdec p = *result;
    return xdec_mul_abs(&p, &kd, result);
}

int32_t xdec_pow_int64(int64_t base, uint32_t n, xdec* result)
{
    if (n == 0) {
        xdec_fill_one(result);
        return 0;
    }
    if (base == 0) {
        xdec_fill_zero(result);
        return 0;
    }
    bool negate = base < 0 && n % 2 != 0;
    uint64_t m = base < 0 ? 0 - static_cast<uint64_t>(base) : static_cast<uint64_t>(base);
    int32_t rc = 0;
    if (m == 1) {
        xdec_fill_one(result);
    } else if (m > static_cast<uint64_t>(INT64_MAX)) {
        // -2^63 has no int64 magnitude; it is far past the int64 path anyway.
        xdec md;
        from_magnitude(m, &md);
        rc = xdec_pow_low(&md, n, result);
    } else {
        int32_t is_int = 0;
        int64_t v = 0;
        rc = xdec_pow_int64_low(static_cast<int64_t>(m), n, &is_int, &v, result);
        if (rc >= 0 && is_int != 0) {
            rc = xdec_from_int64(result, v, XDEC_NO_DIGIT_LIMIT);
        }
    }
    if (rc < 0) {
        return rc;
    }
    if (negate) {
        xdec t = *result;
        xdec_neg(&t, result);
    }
    return 0;
}

int32_t xdec_pow(const xdec* base, uint32_t n, xdec* result)
{
    if (is_zero(base)) {
        xdec_fill_zero(result);
        return 0;
    }
    if (n == 0) {
        xdec_fill_one(result);
        return 0;
    }
    if (n == 1) {
        xdec_copy(result, base);
        return 0;
    }
    if (n > XDEC_POW_MAX_EXP) {
        return XDEC_EC_OVERFLOW;
    }
    xdec limit;
    xdec_from_int64(&limit, kIntBaseLimit, XDEC_NO_DIGIT_LIMIT);
    if (xdec_cmp(base, &limit) >= 0) {
        return xdec_pow_low(base, n, result);
    }
    int64_t k = 0;
    int32_t rc = xdec_get_int64(base, &k);
    if (rc < 0) {
        return rc;
    }
    return xdec_pow_int64(k, n, result);
}

} // extern "C"

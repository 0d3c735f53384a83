// Decimal remainder and powers: the remainder worked out exactly on the
// operands' digit pairs, the powers built on the signed and magnitude
// operations of the arithmetic unit and the integer conversions.
#include "calc/dec_pow.h"

#include "calc/dec_arith.h"
#include "calc/dec_conv.h"
#include "calc/dec_internal.h"

#include <string.h>

#include <algorithm>

namespace {

using rvi::calc::dec::from_pairs;
using rvi::calc::dec::kPairRow;
using rvi::calc::dec::pairs_of;
using rvi::calc::dec::weight_of;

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

// ---- the exact remainder ----
// A remainder is a multiple of the lower of the operands' last pairs and
// lies below both operands, so it never needs more pairs than the wider of
// them: it is worked out exactly, digit pair by digit pair, where a quotient
// rounded to the calculation length would lose it (1e100 mod 7).

// Pairs of a digit string: exponent bytes name weights -193 to 62, and a
// record holds 20 pairs below its first.
constexpr int32_t kSpan = 288;

// A magnitude as pairs, most significant first, with the weight of the
// first; no zero pair at either end (n = 0 for zero).
struct pairs {
    uint8_t d[kPairRow];
    int32_t n;
    int32_t weight;
};

pairs pairs_from(const xdec* v)
{
    pairs p{};
    uint8_t raw[kPairRow];
    int32_t n = pairs_of(v, raw);
    int32_t first = 1;
    int32_t w = weight_of(v);
    while (first <= n && raw[first] == 0) { // only a damaged record starts with a zero pair
        first++;
        w--;
    }
    while (n >= first && raw[n] == 0)
        n--;
    p.n = n >= first ? n - first + 1 : 0;
    p.weight = w;
    for (int32_t i = 0; i < p.n; i++)
        p.d[i] = raw[first + i];
    return p;
}

// The pairs of v laid out over len positions from its first pair down
// (the positions past its last pair are zero).
void spread(const pairs& v, uint8_t* out, int32_t len)
{
    memset(out, 0, static_cast<size_t>(len));
    memcpy(out, v.d, static_cast<size_t>(v.n));
}

// r[0..m] (m + 1 pairs) minus q times y[0..m-1], aligned on r[1..m]; the
// caller knows the difference is not negative.
void subtract_times(uint8_t* r, const uint8_t* y, int32_t m, int32_t q)
{
    int32_t borrow = 0;
    for (int32_t i = m; i >= 0; i--) {
        int32_t v = static_cast<int32_t>(r[i]) - borrow - (i > 0 ? q * static_cast<int32_t>(y[i - 1]) : 0);
        borrow = 0;
        if (v < 0) {
            borrow = (-v + 99) / 100;
            v += borrow * 100;
        }
        r[i] = static_cast<uint8_t>(v);
    }
}

// r[0..m] >= y[0..m-1] (aligned on r[1..m]).
bool not_below(const uint8_t* r, const uint8_t* y, int32_t m)
{
    if (r[0] != 0)
        return true;
    for (int32_t i = 0; i < m; i++)
        if (r[i + 1] != y[i])
            return r[i + 1] > y[i];
    return true;
}

// The leading k pairs of a as an integer.
uint64_t lead(const uint8_t* a, int32_t k)
{
    uint64_t v = 0;
    for (int32_t i = 0; i < k; i++)
        v = v * 100 + a[i];
    return v;
}

// |x| mod |y| with the dividend's sign, for nonzero operands whose
// magnitudes are not in order already.  0, -6103 for a divisor whose pairs
// are all zero, -6102 for a damaged record whose remainder a record cannot
// hold.
int32_t exact_remainder(const xdec* dividend, const xdec* divisor, xdec* result)
{
    const pairs x = pairs_from(dividend);
    const pairs y = pairs_from(divisor);
    if (y.n == 0)
        return XDEC_EC_DIV_ZERO;
    const bool negative = dividend->sign == XDEC_SIGN_NEG;
    if (x.n == 0) {
        xdec_fill_zero(result);
        return 0;
    }
    // Both as integers in units of the lower last pair.
    const int32_t low = std::min(x.weight - x.n + 1, y.weight - y.n + 1);
    const int32_t lx = x.weight - low + 1;
    const int32_t ly = y.weight - low + 1;
    if (lx < ly) { // |x| < |y|: the dividend is the remainder
        xdec_copy(result, dividend);
        return 0;
    }
    uint8_t xd[kSpan];
    uint8_t yd[kSpan];
    uint8_t r[kSpan + 1];
    spread(x, xd, lx);
    spread(y, yd, ly);
    memset(r, 0, static_cast<size_t>(ly) + 1);
    // Quotient pairs are estimated from three leading divisor pairs: exact
    // for a divisor of at most three, else low by at most one, which the
    // comparison after the subtraction puts right.
    const int32_t k = std::min(ly, 3);
    const uint64_t ytop = lead(yd, k);
    const bool exact = ly <= 3;
    for (int32_t i = 0; i < lx; i++) {
        memmove(r, r + 1, static_cast<size_t>(ly));
        r[ly] = xd[i];
        const uint64_t rtop = lead(r, k + 1);
        int32_t q = static_cast<int32_t>(exact ? rtop / ytop : rtop / (ytop + 1));
        if (q > 99)
            q = 99;
        if (q > 0)
            subtract_times(r, yd, ly, q);
        while (not_below(r, yd, ly))
            subtract_times(r, yd, ly, 1);
    }
    // r[1..ly] holds the remainder, its last pair of weight low.
    int32_t first = 1;
    while (first <= ly && r[first] == 0)
        first++;
    int32_t last = ly;
    while (last >= first && r[last] == 0)
        last--;
    if (first > last) {
        xdec_fill_zero(result);
        return 0;
    }
    const int32_t n = last - first + 1;
    const int32_t top = low + (ly - first);
    // A record holds it unless its first pair lies below the smallest
    // weight, which only operands with pairs below 10^-128 can give.
    if (n > rvi::calc::dec::kMaxPairs || top > XDEC_MAX_WEIGHT || top < XDEC_MIN_WEIGHT)
        return XDEC_EC_OVERFLOW;
    uint8_t d[kPairRow];
    for (int32_t i = 0; i < n; i++)
        d[i + 1] = r[first + i];
    from_pairs(result, negative, top, d, n);
    return 0;
}

} // namespace

extern "C" {

int32_t xdec_mod(const xdec* dividend, const xdec* divisor, xdec* result)
{
    if (is_zero(divisor)) {
        return XDEC_EC_DIV_ZERO;
    }
    if (is_zero(dividend) || xdec_cmp(dividend, divisor) == 0) {
        xdec_fill_zero(result);
        return 0;
    }
    // A dividend below the divisor in magnitude is its own remainder: the
    // digit pairs tell, where the stored bytes of a negative form that
    // lacks its closing byte would sort it wrongly.
    return exact_remainder(dividend, divisor, result);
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

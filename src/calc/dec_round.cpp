// Decimal rounding, truncation and fitting.  Every cut works on the
// magnitude's pairs: a position t counted in decimal digits from the tens
// digit of the first pair says what is kept (t/2 whole pairs, and the tens
// digit of the next one when t is odd); the first dropped digit alone decides
// the rounding, which adds one unit at the last kept digit with a carry.  The
// weight only matters for where t falls, so rounding to places, truncation
// and rounding to significant digits (FLOAT(P)) are the same cut.
#include "calc/dec_round.h"

#include <string.h>

#include "calc/dec_arith.h"
#include "calc/dec_internal.h"

namespace {

using rvi::calc::dec::int_digits;
using rvi::calc::dec::kPairRow;
using rvi::calc::dec::report;

// A magnitude as plain pairs d[1..n] of weight w, and the sign to put back.
struct mag {
    uint8_t d[kPairRow];
    int32_t n;
    int32_t w;
    bool neg;
};

void load(const xdec* x, mag* m)
{
    m->neg = x->sign == XDEC_SIGN_NEG;
    m->n = rvi::calc::dec::pairs_of(x, m->d);
    m->w = m->n > 0 ? rvi::calc::dec::weight_of(x) : 0;
}

void trim(mag* m)
{
    while (m->n > 0 && m->d[m->n] == 0) {
        m->n--;
    }
}

void store(const mag* m, xdec* r)
{
    rvi::calc::dec::from_pairs(r, m->neg, m->w, m->d, m->n);
}

// Adds amount (1 or 10) to pair pos and carries toward pair 1; pairs after
// pos are zero (the cut made them so).  A carry out of pair 1 means every
// kept pair became 0: the value is one unit of the next weight up.
void add_at(mag* m, int32_t pos, int32_t amount)
{
    for (int32_t p = pos; p >= 1; p--) {
        int32_t v = m->d[p] + amount;
        if (v < 100) {
            m->d[p] = (uint8_t)v;
            return;
        }
        m->d[p] = (uint8_t)(v - 100);
        amount = 1;
    }
    m->d[1] = 1;
    m->n = 1;
    m->w++;
}

// Keeps the digits before position t (see the top of the file) and, when
// round is set, rounds half away from zero on the first dropped digit.
void cut(mag* m, int64_t t, bool round)
{
    if (t >= 2 * (int64_t)m->n) {
        return;
    }
    if (t < 0) {
        // The first dropped digit lies left of the first pair: it is a 0.
        m->n = 0;
        return;
    }
    int32_t f = (int32_t)(t / 2);
    int32_t decide;
    if (t & 1) {
        uint8_t p = m->d[f + 1];
        decide = p % 10;
        m->d[f + 1] = (uint8_t)(p - decide);
        m->n = f + 1;
        if (round && decide >= 5) {
            add_at(m, f + 1, 10);
        }
    } else {
        decide = m->d[f + 1] / 10;
        m->n = f;
        if (round && decide >= 5) {
            if (f == 0) {
                m->d[1] = 1;
                m->n = 1;
                m->w++;
            } else {
                add_at(m, f, 1);
            }
        }
    }
    trim(m);
}

// Position of "scale digits after the point" counted from the tens digit of
// the first pair.
int64_t place(const mag* m, int64_t scale)
{
    return 2 * ((int64_t)m->w + 1) + scale;
}

// Significant decimal digits kept by FLOAT(bits): trunc(bits * 0.30103) + 1,
// in integers so that no multiple of the factor lands a hair below an integer.
int64_t float_digits(uint32_t bits)
{
    return (int64_t)((uint64_t)bits * 30103u / 100000u) + 1;
}

bool is_zero(const xdec* v)
{
    return v->sign == XDEC_SIGN_ZERO || v->len <= 1;
}

// src truncated toward zero at scale digits after the point (either sign).
void truncate_at(const xdec* src, int32_t scale, xdec* result)
{
    if (is_zero(src) || scale >= (int32_t)src->rscale) {
        *result = *src;
        return;
    }
    mag m;
    load(src, &m);
    cut(&m, place(&m, scale), false);
    store(&m, result);
}

} // namespace

extern "C" {

int32_t xdec_round(const xdec* src, uint32_t prec, int32_t scale, xdec* result)
{
    if (is_zero(src) || scale >= (int32_t)src->rscale) {
        *result = *src;
        return 0;
    }
    mag m;
    load(src, &m);
    cut(&m, place(&m, scale), true);
    if (m.n > 0 && m.w > XDEC_MAX_WEIGHT) {
        return report(XDEC_EC_OVERFLOW, __FILE__, __LINE__);
    }
    store(&m, result);
    if (prec != 0 && (int64_t)prec - scale < int_digits(result)) {
        return report(XDEC_EC_OVERFLOW, __FILE__, __LINE__);
    }
    return 0;
}

int32_t xdec_round_subtmp(const xdec* m, int32_t f, int32_t u, xdec* result)
{
    mag a;
    load(m, &a);
    f = f < 0 ? 0 : (f > a.n ? a.n : f);
    u = u < 0 ? 0 : u % 100;
    mag t;
    t.neg = false;
    t.n = 0;
    t.w = a.w - f;
    if (u != 0) {
        t.d[++t.n] = (uint8_t)u;
        t.w++;
    }
    int32_t from = f + 1;
    if (t.n == 0) {
        while (from <= a.n && a.d[from] == 0) {
            from++;
            t.w--;
        }
    }
    for (int32_t i = from; i <= a.n; i++) {
        t.d[++t.n] = a.d[i];
    }
    trim(&t);
    if (t.n > 0 && t.w < XDEC_MIN_WEIGHT) {
        *result = xdec_zero;
        return report(XDEC_EC_OVERFLOW, __FILE__, __LINE__);
    }
    store(&t, result);
    return 0;
}

void xdec_trunc_scale(xdec* v)
{
    if (is_zero(v) || v->rscale == 0) {
        return;
    }
    mag m;
    load(v, &m);
    cut(&m, place(&m, 0), false);
    store(&m, v);
}

void xdec_trunc_scale_with_pos_p(const xdec* src, int32_t scale, xdec* result)
{
    truncate_at(src, scale, result);
}

void xdec_trunc_scale_with_pos_n(const xdec* src, int32_t scale, xdec* result)
{
    truncate_at(src, scale, result);
}

void xdec_trunc_scale_with_pos(const xdec* src, int32_t scale, xdec* result)
{
    if (scale == 0) {
        *result = *src;
        xdec_trunc_scale(result);
    } else if (scale > 0) {
        xdec_trunc_scale_with_pos_p(src, scale, result);
    } else {
        xdec_trunc_scale_with_pos_n(src, scale, result);
    }
}

int32_t xdec_add_one_to_lowest_digit(const xdec* src, int32_t unused, int16_t k, uint8_t sign, xdec* result)
{
    (void)unused;
    mag m;
    load(src, &m);
    bool zero = m.n == 0;
    bool two = !zero && m.d[1] >= 10;
    int64_t n = (int64_t)k + int_digits(src) + (zero ? 1 : 0);
    int64_t e10 = (two ? 2 : 1) - n; // the unit is 10^e10
    int64_t uw = e10 >= 0 ? e10 / 2 : -((1 - e10) / 2);
    uint8_t pair = (e10 & 1) ? 10 : 1;
    if (uw > XDEC_MAX_WEIGHT) {
        return report(XDEC_EC_OVERFLOW, __FILE__, __LINE__);
    }
    xdec sum;
    if (uw >= XDEC_MIN_WEIGHT) {
        mag u;
        u.neg = false;
        u.n = 1;
        u.w = (int32_t)uw;
        u.d[1] = pair;
        xdec unit;
        store(&u, &unit);
        xdec a;
        xdec_abs(src, &a);
        int32_t rc = xdec_add_abs(&a, &unit, &sum);
        if (rc < 0) {
            return report(rc, __FILE__, __LINE__);
        }
    } else if (zero) {
        // A unit below the smallest weight is no value: it reads as zero,
        // as text of that size does.
        sum = xdec_zero;
    } else {
        // Below the smallest weight, yet possibly inside the value's 20
        // pairs: added by hand with the arithmetic's rounding (a unit
        // record of that weight has no stored form).
        int64_t p = (int64_t)m.w - uw + 1;
        if (p > g_xdec_calcing_len) {
            xdec_abs(src, &sum);
        } else {
            uint8_t arr[32];
            memset(arr, 1, sizeof arr);
            for (int32_t i = 1; i <= m.n; i++) {
                arr[i] = (uint8_t)(m.d[i] + 1);
            }
            int32_t pos = (int32_t)p;
            int32_t len = (pos > m.n ? pos : m.n) + 1;
            int32_t carry = pair;
            for (int32_t i = pos; i >= 1 && carry != 0; i--) {
                int32_t v = arr[i] - 1 + carry;
                arr[i] = (uint8_t)(v % 100 + 1);
                carry = v / 100;
            }
            int16_t w16 = (int16_t)m.w;
            if (carry != 0) {
                memmove(arr + 2, arr + 1, (size_t)len - 1);
                arr[1] = 2;
                len++;
                w16++;
            }
            len = xdec_abs_calc_over(arr, len, &w16);
            mag s;
            s.neg = false;
            s.w = w16;
            s.n = len - 1;
            for (int32_t i = 1; i <= s.n; i++) {
                s.d[i] = (uint8_t)(arr[i] - 1);
            }
            store(&s, &sum);
        }
    }
    if (sign == XDEC_SIGN_NEG && sum.sign != XDEC_SIGN_ZERO) {
        xdec_neg(&sum, &sum);
    }
    *result = sum;
    return 0;
}

int32_t xdec_check_float_format(const xdec* v, uint32_t bits)
{
    if (is_zero(v)) {
        return 1;
    }
    // Counts and the first and last digit bytes are enough.
    int32_t len = v->len > XDEC_REC_MAX ? XDEC_REC_MAX : v->len;
    bool neg = v->sign == XDEC_SIGN_NEG;
    int32_t n = len - 1;
    if (neg && n >= 1 && v->value[len - 1] == XDEC_NEG_TERM) {
        n--;
    }
    if (n <= 0) {
        return 1;
    }
    int32_t first = neg ? 101 - v->value[1] : v->value[1] - 1;
    int32_t last = neg ? 101 - v->value[n] : v->value[n] - 1;
    int64_t sig = 2 * (int64_t)n - (first < 10 ? 1 : 0) - (last % 10 == 0 ? 1 : 0);
    return sig <= float_digits(bits) ? 1 : 0;
}

int32_t xdec_check_format(xdec* v, uint32_t prec, uint32_t scale, int32_t* code)
{
    if (code != nullptr) {
        *code = 0;
    }
    xdec_validate_for_calc(v, "xdec_check_format");
    if (is_zero(v) || (prec == 0 && scale == 0)) {
        return 1;
    }
    if (scale == XDEC_FLOAT_SCALE) {
        return xdec_check_float_format(v, prec);
    }
    // An unsigned difference: a precision below the scale sets no limit on
    // the integer digits.
    if (prec == 0 || (uint32_t)int_digits(v) <= prec - scale) {
        return scale >= v->rscale ? 1 : 0;
    }
    if (code != nullptr) {
        *code = XDEC_EC_OVERFLOW;
    }
    return 0;
}

int32_t xdec_to_float_xdec(const xdec* src, uint32_t bits, xdec* result)
{
    if (is_zero(src)) {
        *result = xdec_zero;
        return 0;
    }
    mag m;
    load(src, &m);
    // Digits are counted from the tens digit of the first pair, which is a
    // leading 0 when that pair holds one digit.
    int64_t keep = float_digits(bits) + (m.d[1] < 10 ? 1 : 0);
    cut(&m, keep, true);
    if (m.n > 0 && (m.w > XDEC_MAX_WEIGHT || m.w < XDEC_MIN_WEIGHT)) {
        return report(XDEC_EC_OVERFLOW, __FILE__, __LINE__);
    }
    store(&m, result);
    return 0;
}

int32_t xdec_format(xdec* v, uint32_t prec, uint32_t scale)
{
    int32_t code = 0;
    int32_t fits = xdec_check_format(v, prec, scale, &code);
    if (code < 0) {
        return report(code, __FILE__, __LINE__);
    }
    if (fits) {
        return 0;
    }
    xdec r;
    int32_t rc =
        scale == XDEC_FLOAT_SCALE ? xdec_to_float_xdec(v, prec, &r) : xdec_round(v, prec, (int32_t)scale, &r);
    if (rc < 0) {
        return report(rc, __FILE__, __LINE__);
    }
    *v = r;
    return 0;
}

int32_t xdec_move_to_nrec_fld(uint8_t* dst, const xdec* v, uint16_t prec, uint16_t scale, uint16_t* out_len)
{
    xdec t = *v;
    int32_t rc = xdec_format(&t, prec, scale);
    if (rc < 0) {
        return report(rc, __FILE__, __LINE__);
    }
    return xdec_write_to_rec(&t, dst, out_len);
}

int32_t xdec_from_xdec_with_len_prec(const xdec* src, uint32_t prec, uint32_t scale, xdec* result)
{
    if (scale == XDEC_FLOAT_SCALE) {
        int32_t rc = xdec_to_float_xdec(src, prec, result);
        return rc < 0 ? report(rc, __FILE__, __LINE__) : 0;
    }
    // Zero fits every type, a precision below the scale included.
    if (prec != 0 && scale != 0 && !is_zero(src) && (int64_t)prec - (int64_t)scale < int_digits(src)) {
        return report(XDEC_EC_DATA_LOSE, __FILE__, __LINE__);
    }
    xdec t = *src;
    int32_t rc = xdec_format(&t, prec, scale);
    if (rc < 0) {
        return report(rc, __FILE__, __LINE__);
    }
    *result = t;
    return 0;
}

} // extern "C"

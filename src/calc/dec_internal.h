/* Helpers shared by the decimal units that work on a value's digit pairs
 * rather than on its stored bytes (rounding, text): a record's magnitude as
 * plain pairs 0..99, a record built back from such pairs, and the report of a
 * failure to the error watch; and the record access of the pair-by-pair
 * arithmetic, which sums, products and quotients share (calc/dec_arith.cpp,
 * calc/dec_div.cpp).  Kept out of the public decimal headers. */
#ifndef RVI_CALC_DEC_INTERNAL_H
#define RVI_CALC_DEC_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "calc/dec_value.h"
#include "errlog/elog.h"

namespace rvi::calc::dec {

// Work rows hold pairs at positions 1..20 (position 0 spare) and room for
// the one extra pair a carry or the reader's rounding pair takes.
constexpr int32_t kPairRow = 24;
constexpr int32_t kMaxPairs = XDEC_REC_MAX - 1;

// Weight of a nonzero record from its exponent byte: the stored bytes are
// what order and identify a value, so the weight field is not trusted.
inline int32_t weight_of(const xdec* x)
{
    return x->sign == XDEC_SIGN_NEG ? XDEC_SIGN_NEG - (int32_t)x->value[0]
                                    : (int32_t)x->value[0] - XDEC_SIGN_POS;
}

// The magnitude's pairs (0..99) into d[1..n]; returns n, 0 for zero.  Bytes
// out of range are clamped, so a malformed record gives a wrong number and
// never a wrong index.
inline int32_t pairs_of(const xdec* x, uint8_t* d)
{
    if (x->sign == XDEC_SIGN_ZERO) {
        return 0;
    }
    int32_t len = x->len > XDEC_REC_MAX ? XDEC_REC_MAX : x->len;
    int32_t n = 0;
    if (x->sign == XDEC_SIGN_NEG) {
        for (int32_t i = 1; i < len && x->value[i] != XDEC_NEG_TERM; i++) {
            int32_t v = 101 - (int32_t)x->value[i];
            d[++n] = (uint8_t)(v < 0 ? 0 : (v > 99 ? 99 : v));
        }
    } else {
        for (int32_t i = 1; i < len; i++) {
            int32_t v = (int32_t)x->value[i] - 1;
            d[++n] = (uint8_t)(v < 0 ? 0 : (v > 99 ? 99 : v));
        }
    }
    return n;
}

// Builds r from pairs d[1..n] (no zero pair at either end, 1 <= n <= 20,
// weight in range) with the given sign; n = 0 gives zero.
inline void from_pairs(xdec* r, bool negative, int32_t weight, const uint8_t* d, int32_t n)
{
    if (n <= 0) {
        *r = xdec_zero;
        return;
    }
    memset(r->value, 0, sizeof r->value);
    int32_t len = n + 1;
    if (negative) {
        r->value[0] = (uint8_t)(XDEC_SIGN_NEG - weight);
        for (int32_t i = 1; i <= n; i++) {
            r->value[i] = (uint8_t)(101 - d[i]);
        }
        if (n < kMaxPairs) {
            r->value[len++] = XDEC_NEG_TERM;
        }
    } else {
        r->value[0] = (uint8_t)(XDEC_SIGN_POS + weight);
        for (int32_t i = 1; i <= n; i++) {
            r->value[i] = (uint8_t)(d[i] + 1);
        }
    }
    r->sign = negative ? XDEC_SIGN_NEG : XDEC_SIGN_POS;
    r->reserved = 0;
    r->weight = (int16_t)weight;
    r->len = (uint8_t)len;
    xdec_prec_of_pairs(n, weight, d[1], d[n], &r->ndigits, &r->rscale);
}

// Integer digits of a value: 0 below 1 in magnitude.
inline int32_t int_digits(const xdec* x)
{
    return x->ndigits > x->rscale ? x->ndigits - x->rscale : 0;
}

// ---- record access of the pair-by-pair arithmetic ----
// It reads records as magnitudes in positive form and clamps every digit
// byte to 1..100, so that whatever a record holds, the digit tables are
// indexed inside their bounds.

// The calculation length has two legal values; anything else a host might
// have written counts as 40-digit mode rather than steering array indices.
inline int32_t calc_length()
{
    return g_xdec_calcing_len == XDEC_REC_MAX - 1 ? XDEC_REC_MAX - 1 : XDEC_REC_MAX;
}

inline bool is_zero(const xdec* x)
{
    return x->sign == XDEC_SIGN_ZERO || x->len <= 1;
}

// Weight of a positive form from its exponent byte: the stored bytes decide
// the order, so weights taken from them never contradict xdec_cmp.
inline int32_t positive_weight(const xdec* x)
{
    return (int32_t)x->value[0] - XDEC_SIGN_POS;
}

inline uint8_t clamp_digit(uint8_t b)
{
    return b < 1 ? 1 : (b > 100 ? 100 : b);
}

// Copies the pair bytes of a positive record to dst[1..n], clamped; returns n.
inline int32_t clamped_pairs(const xdec* x, uint8_t* dst)
{
    int32_t n = (x->len > XDEC_REC_MAX ? XDEC_REC_MAX : x->len) - 1;
    for (int32_t i = 1; i <= n; i++) {
        dst[i] = clamp_digit(x->value[i]);
    }
    return n < 0 ? 0 : n;
}

inline bool weight_out_of_range(int32_t w)
{
    return w < XDEC_MIN_WEIGHT || w > XDEC_MAX_WEIGHT;
}

// Hands a failure to the error watch where it arises and gives it back.
inline int32_t report(int32_t code, const char* file, int32_t line)
{
    elog_try_report_zverr(code, file, line);
    return code;
}

} // namespace rvi::calc::dec

#endif

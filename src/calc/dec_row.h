/* Base-100 digit rows in machine words: the working form of the long
 * division's fast road (calc/dec_div.cpp).
 *
 * A row holds 24 digit positions 0..23, one digit 0..99 per byte, in three
 * 64-bit words: w[0] holds positions 0..7 with position 0 in its top byte,
 * w[1] positions 8..15, w[2] positions 16..23.  Read as one 192-bit number
 * (w[0] most significant) a row is the sum of d_p * 256^(23 - p), so moving
 * digits to later positions is a right shift, and a decimal carry from
 * position p to p - 1 runs the way a binary carry does.  A row sum is then
 * one 192-bit addition with every byte biased by 156 (= 256 - 100), so that
 * a digit sum of 100 or more carries out of its byte, and the bias is taken
 * back from the bytes that did not carry; a difference works alike with
 * borrows.  No table, no loop over the pairs.
 *
 * A value's first digit pair sits at position 1; position 0 takes the carry
 * out of it.  Records are read and written eight bytes at a time within the
 * 23 bytes of `value`.  Only well-formed records are loaded (load_operand);
 * the callers leave anything else to the pair-by-pair code, which has its
 * own rules for damaged records.  Internal to the decimal units. */
#ifndef RVI_CALC_DEC_ROW_H
#define RVI_CALC_DEC_ROW_H

#include <stdint.h>
#include <string.h>

#include "calc/dec_internal.h"
#include "calc/dec_value.h"

namespace rvi::calc::dec::row {

struct drow {
    uint64_t w[3];
};

constexpr int32_t kPositions = 24;
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kTops = 0x8080808080808080ull;
constexpr uint64_t kBias = 0x9C9C9C9C9C9C9C9Cull; // 156 in every byte

inline bool forty_digits()
{
    return calc_length() == XDEC_REC_MAX;
}

// Eight bytes with the one at the lowest address on top.
inline uint64_t load_be(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return v;
#else
    return __builtin_bswap64(v);
#endif
}

inline void store_be(uint8_t* p, uint64_t v)
{
#if !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
    v = __builtin_bswap64(v);
#endif
    memcpy(p, &v, sizeof v);
}

// The top k bytes of a word (k may lie outside 0..8).
inline uint64_t top_bytes(int32_t k)
{
    if (k <= 0) {
        return 0;
    }
    return k >= 8 ? ~0ull : ~(~0ull >> (8 * k));
}

// Positions 0..k-1.
inline drow prefix(int32_t k)
{
    return {{top_bytes(k), top_bytes(k - 8), top_bytes(k - 16)}};
}

// Positions 1..n.
inline drow pair_mask(int32_t n)
{
    drow m = prefix(n + 1);
    m.w[0] &= ~0ull >> 8;
    return m;
}

inline drow row_and(const drow& a, const drow& b)
{
    return {{a.w[0] & b.w[0], a.w[1] & b.w[1], a.w[2] & b.w[2]}};
}

inline drow row_or(const drow& a, const drow& b)
{
    return {{a.w[0] | b.w[0], a.w[1] | b.w[1], a.w[2] | b.w[2]}};
}

inline uint32_t digit_at(const drow& r, int32_t p)
{
    return (uint32_t)(r.w[p >> 3] >> (56 - 8 * (p & 7))) & 0xFF;
}

// The row holding only v at position p.
inline drow single(int32_t p, uint64_t v)
{
    drow r = {{0, 0, 0}};
    r.w[p >> 3] = v << (56 - 8 * (p & 7));
    return r;
}

// Digits moved c positions later (0 <= c < 24); the last ones fall off.
// Whole words move first, then bytes; everything stays in registers.
inline drow shift_later(const drow& r, int32_t c)
{
    uint64_t a = r.w[0];
    uint64_t b = r.w[1];
    uint64_t d = r.w[2];
    if (c >= 16) {
        d = a;
        b = 0;
        a = 0;
    } else if (c >= 8) {
        d = b;
        b = a;
        a = 0;
    }
    const int32_t bits = 8 * (c & 7);
    // (x << (63 - bits)) << 1 is x << (64 - bits), and 0 when bits is 0.
    return {{a >> bits, (b >> bits) | ((a << (63 - bits)) << 1), (d >> bits) | ((b << (63 - bits)) << 1)}};
}

// Digits moved c positions earlier (0 <= c < 24); the first ones fall off.
inline drow shift_earlier(const drow& r, int32_t c)
{
    uint64_t a = r.w[0];
    uint64_t b = r.w[1];
    uint64_t d = r.w[2];
    if (c >= 16) {
        a = d;
        b = 0;
        d = 0;
    } else if (c >= 8) {
        a = b;
        b = d;
        d = 0;
    }
    const int32_t bits = 8 * (c & 7);
    return {{(a << bits) | ((b >> (63 - bits)) >> 1), (b << bits) | ((d >> (63 - bits)) >> 1), d << bits}};
}

// Digit sums; position 0 must be able to take the carry out of position 1.
inline drow add(const drow& a, const drow& b)
{
    const uint64_t x0 = a.w[0] + kBias;
    const uint64_t x1 = a.w[1] + kBias;
    const uint64_t x2 = a.w[2] + kBias;
    const unsigned __int128 xl = ((unsigned __int128)x1 << 64) | x2;
    const unsigned __int128 bl = ((unsigned __int128)b.w[1] << 64) | b.w[2];
    const unsigned __int128 sl = xl + bl;
    drow s = {{x0 + b.w[0] + (sl < xl ? 1 : 0), (uint64_t)(sl >> 64), (uint64_t)sl}};
    const uint64_t x[3] = {x0, x1, x2};
    for (int32_t i = 0; i < 3; i++) {
        const uint64_t carried = ((x[i] & b.w[i]) | ((x[i] | b.w[i]) & ~s.w[i])) & kTops;
        s.w[i] -= ((~carried & kTops) >> 7) * 156;
    }
    return s;
}

// Digit differences of a >= b.
inline drow sub(const drow& a, const drow& b)
{
    const unsigned __int128 al = ((unsigned __int128)a.w[1] << 64) | a.w[2];
    const unsigned __int128 bl = ((unsigned __int128)b.w[1] << 64) | b.w[2];
    const unsigned __int128 dl = al - bl;
    drow d = {{a.w[0] - b.w[0] - (al < bl ? 1 : 0), (uint64_t)(dl >> 64), (uint64_t)dl}};
    for (int32_t i = 0; i < 3; i++) {
        const uint64_t borrowed = ((~a.w[i] & b.w[i]) | ((~a.w[i] | b.w[i]) & d.w[i])) & kTops;
        d.w[i] -= (borrowed >> 7) * 156;
    }
    return d;
}

// -1, 0 or 1 as digit rows compare.
inline int32_t compare(const drow& a, const drow& b)
{
    for (int32_t i = 0; i < 3; i++) {
        if (a.w[i] != b.w[i]) {
            return a.w[i] < b.w[i] ? -1 : 1;
        }
    }
    return 0;
}

// Position of the first nonzero digit; kPositions for a zero row.
inline int32_t first_nonzero(const drow& r)
{
    for (int32_t i = 0; i < 3; i++) {
        if (r.w[i] != 0) {
            return 8 * i + (__builtin_clzll(r.w[i]) >> 3);
        }
    }
    return kPositions;
}

// Position of the last nonzero digit; 0 for a zero row.
inline int32_t last_nonzero(const drow& r)
{
    for (int32_t i = 2; i >= 0; i--) {
        if (r.w[i] != 0) {
            return 8 * i + 7 - (__builtin_ctzll(r.w[i]) >> 3);
        }
    }
    return 0;
}

// A nonzero well-formed record's magnitude.
struct operand {
    drow d;         // pairs at positions 1..n, zero elsewhere
    int32_t n;      // 1..20
    int32_t weight; // from the exponent byte
    bool negative;
};

// Loads x; false unless it is a well-formed nonzero stored form (sign and
// exponent byte agree, every pair byte in range, no zero pair at either end,
// a negative form's terminator only at its end) followed by its zero byte:
// comparisons read through that byte, so a record with scratch there would
// compare as another value.  The weight field and the precision are not
// read: the stored bytes are the value.
inline bool load_operand(const xdec* x, operand* o)
{
    const int32_t len = x->len;
    const uint32_t e = x->value[0];
    if (len < 2 || len > XDEC_REC_MAX || x->value[len] != 0) {
        return false;
    }
    bool negative;
    if (x->sign == XDEC_SIGN_POS && e - 129u <= 125u) {
        negative = false;
        o->weight = (int32_t)e - XDEC_SIGN_POS;
    } else if (x->sign == XDEC_SIGN_NEG && e - 1u <= 125u) {
        negative = true;
        o->weight = XDEC_SIGN_NEG - (int32_t)e;
    } else {
        return false;
    }
    int32_t n = len - 1;
    if (negative && x->value[len - 1] == XDEC_NEG_TERM) {
        n--;
    }
    if (n < 1) {
        return false;
    }
    // value[15..22] shifted up gives positions 16..22 and a zero position 23.
    const uint64_t raw[3] = {load_be(x->value), load_be(x->value + 8), load_be(x->value + 15) << 8};
    const drow m = pair_mask(n);
    uint64_t bad = 0;
    for (int32_t i = 0; i < 3; i++) {
        // d + 1 or 101 - d per byte; a byte out of range wraps to 100 or more
        // (whatever it borrows from its neighbour), which flags it.
        const uint64_t b = raw[i] & m.w[i];
        const uint64_t d = (negative ? (0x6565656565656565ull & m.w[i]) - b : b - (kOnes & m.w[i])) & m.w[i];
        bad |= ((d + 0x1C1C1C1C1C1C1C1Cull) | d) & kTops & m.w[i];
        o->d.w[i] = d;
    }
    o->n = n;
    o->negative = negative;
    return bad == 0 && digit_at(o->d, 1) != 0 && digit_at(o->d, n) != 0;
}

// Rounds a row whose first pair is at position 1 to the calculation length,
// as xdec_abs_calc_over does: 20 pairs with the 21st deciding, or in 38-digit
// mode 38 digits with the first dropped digit deciding.  Half away from
// zero; a carry out of position 1 lands in position 0.
inline drow round_to_length(drow r)
{
    if (forty_digits()) {
        const uint32_t decide = digit_at(r, 21);
        r = row_and(r, prefix(21));
        return decide >= 50 ? add(r, single(20, 1)) : r;
    }
    const uint32_t last = digit_at(r, 20);
    if (digit_at(r, 1) >= 10) {
        r = row_and(r, prefix(20));
        return last >= 50 ? add(r, single(19, 1)) : r;
    }
    const uint32_t units = last % 10;
    r = row_or(row_and(r, prefix(20)), single(20, last - units));
    return units >= 5 ? add(r, single(20, 10)) : r;
}

// Writes the value with pairs r[1..n] (first and last nonzero, nothing after
// n) and weight w: stored form, terminator, zero bytes to the end of value,
// sign, weight, length, precision and scale.
inline void store_value(xdec* x, const drow& r, int32_t n, int32_t w, bool negative)
{
    const drow m = pair_mask(n);
    drow v;
    int32_t len = n + 1;
    if (!negative) {
        for (int32_t i = 0; i < 3; i++) {
            v.w[i] = r.w[i] + (kOnes & m.w[i]);
        }
        v.w[0] |= (uint64_t)(XDEC_SIGN_POS + w) << 56;
    } else {
        for (int32_t i = 0; i < 3; i++) {
            v.w[i] = (0x6565656565656565ull & m.w[i]) - r.w[i];
        }
        v.w[0] |= (uint64_t)(XDEC_SIGN_NEG - w) << 56;
        if (n < XDEC_REC_MAX - 1) {
            v = row_or(v, single(n + 1, XDEC_NEG_TERM));
            len++;
        }
    }
    store_be(x->value, v.w[0]);
    store_be(x->value + 8, v.w[1]);
    store_be(x->value + 15, (v.w[1] << 56) | (v.w[2] >> 8));
    x->sign = negative ? XDEC_SIGN_NEG : XDEC_SIGN_POS;
    x->reserved = 0;
    x->weight = (int16_t)w;
    x->len = (uint8_t)len;
    xdec_prec_of_pairs(n, w, (int32_t)digit_at(r, 1), (int32_t)digit_at(r, n), &x->ndigits, &x->rscale);
}

// Finishes a result whose pairs start at position 1 (a carry may sit at
// position 0): rounds it, drops trailing zero pairs and writes it.  0, or
// -6102 when the weight ends outside -64 to 61.
inline int32_t finish(xdec* x, drow r, int32_t w, bool negative)
{
    if (digit_at(r, 0) != 0) {
        r = shift_later(r, 1);
        w++;
    }
    r = round_to_length(r);
    if (digit_at(r, 0) != 0) {
        r = shift_later(r, 1);
        w++;
    }
    if (w < XDEC_MIN_WEIGHT || w > XDEC_MAX_WEIGHT) {
        return XDEC_EC_OVERFLOW;
    }
    store_value(x, r, last_nonzero(r), w, negative);
    return 0;
}

} // namespace rvi::calc::dec::row

#endif

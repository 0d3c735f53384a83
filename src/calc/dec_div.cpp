// Decimal quotients: xdec_div and its magnitude operation, the short and
// long division drivers and their steps, and the division by 16.
//
// Short divisors (1 to 8 pairs) divide with native words, several pairs per
// step (short_division).  The long division (9 to 20 pairs) subtracts trial
// products rounded to the calculation length, so its remainders are not the
// exact ones and its last pair may differ from the exactly rounded
// quotient.  Well-formed operands take a fast road that keeps every step of
// it (estimate, candidates, rounded product, windowed difference) on
// machine words: in 40-digit mode the remainder is an integer in three
// limbs (long_division_limbs), or, for divisors of at most 19 pairs, where
// no trial product is rounded, the quotient is computed exactly
// (long_division_exact); in 38-digit mode the steps run on rows of pairs
// (calc/dec_row.h, long_division_rows).  Anything else divides record by
// record, with the same result for every well-formed operand; a damaged
// record gives some number and never a read outside a record or a table.
#include "calc/dec_arith.h"

#include <string.h>

#include "calc/dec_internal.h"
#include "calc/dec_row.h"
#include "errlog/elog.h"

namespace {

namespace row = rvi::calc::dec::row;
using rvi::calc::dec::calc_length;
using rvi::calc::dec::clamped_pairs;
using rvi::calc::dec::is_zero;
using rvi::calc::dec::positive_weight;

constexpr int32_t kWork = 32;     // positions 0..22 of a quotient row
constexpr int32_t kBy16Work = 72; // up to 64 integer pairs of a division by 16

// remainder * 100 of a long division (zero stays zero, a negative remainder
// keeps its sign).
void times_hundred(xdec* x)
{
    if (x->sign == XDEC_SIGN_ZERO) {
        return;
    }
    x->weight++;
    x->value[0] = (uint8_t)(x->sign == XDEC_SIGN_NEG ? x->value[0] - 1 : x->value[0] + 1);
}

void one_pair(xdec* t, uint32_t pair)
{
    *t = xdec_zero;
    if (pair == 0) {
        return;
    }
    t->sign = XDEC_SIGN_POS;
    t->len = 2;
    t->value[0] = XDEC_SIGN_POS;
    t->value[1] = (uint8_t)(pair + 1);
    t->ndigits = pair < 10 ? 1 : 2;
}

// Long and short drivers stop re-computing position 1 after this many
// leading zeros; only a malformed operand gets that far.
constexpr int32_t kMaxLeadZeros = 2 * XDEC_REC_MAX + 4;

// One pair of a short division: R = rem * 100 + pair; R div d, R mod d left
// in rem (a zero divisor never divides).
template <typename Word> uint32_t short_step(Word* rem, uint32_t next_pair, Word divisor)
{
    Word r = *rem * 100 + next_pair;
    if (divisor == 0 || r < divisor) {
        *rem = r;
        return 0;
    }
    if (r == divisor) {
        *rem = 0;
        return 1;
    }
    *rem = r % divisor;
    return (uint32_t)(r / divisor);
}

// Division by a divisor below 10^16 through its reciprocal: for every R
// below 2^60, floor(R / d) = floor(R * m / 2^s) with s = 60 + ceil(log2 d)
// and m = ceil(2^s / d), because m * d - 2^s < d <= 2^(s - 60).  One
// multiplication per step instead of a hardware division.
struct reciprocal {
    uint64_t d;
    uint64_t m;
    int32_t s;

    explicit reciprocal(uint64_t divisor) : d(divisor)
    {
        int32_t bits = divisor <= 1 ? 0 : 64 - __builtin_clzll(divisor - 1);
        s = 60 + bits;
        unsigned __int128 two_s = (unsigned __int128)1 << s;
        m = (uint64_t)((two_s + divisor - 1) / divisor);
    }
    uint64_t quotient(uint64_t r) const { return (uint64_t)(((unsigned __int128)r * m) >> s); }
};

// Short division of positive records (divisor of 1 to 8 pairs).  It yields
// the quotient pairs of the pair-by-pair division, several per step: with a
// remainder below the divisor (below 100^m), k = 9 - m further dividend pairs
// keep the partial dividend below 100^9 < 2^60.
int32_t short_division(const xdec* a, const xdec* b, xdec* result)
{
    uint8_t ad[kWork];
    uint8_t bd[kWork];
    int32_t na = clamped_pairs(a, ad);
    int32_t m = clamped_pairs(b, bd);
    if (m < 1 || m > 8) {
        return m < 1 ? XDEC_EC_DIV_ZERO : xdec_div_get_quotient_ex(a, b, result);
    }
    uint64_t divisor = 0;
    for (int32_t i = 1; i <= m; i++) {
        divisor = divisor * 100 + (uint64_t)(bd[i] - 1);
    }
    if (divisor == 0) {
        return XDEC_EC_DIV_ZERO;
    }
    const reciprocal rd(divisor);
    const int32_t k = 9 - m; // 1 to 8
    // The first step reads the dividend's first m pairs: start from the first
    // m - 1 as a remainder (below the divisor) and feed pair m on.
    uint64_t rem = 0;
    for (int32_t i = 1; i < m; i++) {
        rem = rem * 100 + (uint64_t)(i <= na ? ad[i] - 1 : 0);
    }
    if (rem >= divisor) {
        rem %= divisor; // only a divisor with a leading zero pair gets here
    }
    int32_t next = m;
    int32_t len = calc_length();
    uint8_t q[kWork];
    int32_t pos = 0;
    int32_t lead = 0;
    while (pos < len) {
        uint64_t r = rem;
        for (int32_t j = 0; j < k; j++, next++) {
            r = r * 100 + (uint64_t)(next <= na ? ad[next] - 1 : 0);
        }
        uint64_t qc = rd.quotient(r);
        rem = r - qc * divisor;
        uint8_t pairs[8];
        for (int32_t j = k - 1; j > 0 && j < 8; j--) {
            pairs[j] = (uint8_t)(qc % 100);
            qc /= 100;
        }
        pairs[0] = (uint8_t)(qc > 99 ? 99 : qc);
        for (int32_t j = 0; j < k && pos < len; j++) {
            if (pos == 0 && pairs[j] == 0) {
                lead++; // a zero at position 1 is a leading zero: compute it again
                continue;
            }
            q[++pos] = (uint8_t)(pairs[j] + 1);
        }
        if (rem == 0 && next > na) {
            break; // the rest would be zero pairs
        }
        if (pos == 0 && lead > kMaxLeadZeros) {
            break;
        }
    }
    if (pos == 0) {
        *result = xdec_zero;
        return 0;
    }
    return xdec_set_result(result, q, pos, lead);
}

// The quotient pair of one long-division position between the estimate's
// bounds: a binary search on the midpoint while it is more than one below
// high, then high, the last midpoint and low in that order.  trial(q) forms
// the trial product of q (the caller keeps the last one formed) and compares
// it with the remainder: -1, 0, 1, or a negative code of its own.  Returns 1
// when a product equals the remainder (the division is exact), 0 when *pair
// is chosen and the last product formed is its own (*last: its comparison;
// above the remainder only when low was taken without fitting), or the code.
template <typename Trial>
int32_t choose_pair(uint32_t high, uint32_t low, Trial&& trial, uint32_t* pair, int32_t* last)
{
    uint32_t mid = (high + low) / 2;
    if (high != low) {
        while (mid + 1 < high) {
            const int32_t c = trial(mid);
            if (c < -1) {
                return c;
            }
            if (c == 0) {
                *pair = mid;
                return 1;
            }
            if (c < 0) {
                low = mid;
            } else {
                high = mid;
            }
            mid = (high + low) / 2;
        }
    }
    const uint32_t candidates[3] = {high, mid, low};
    uint32_t tried = 100; // no pair: the first candidate is always multiplied
    int32_t c = 0;
    for (int32_t i = 0; i < 3; i++) {
        const uint32_t cand = candidates[i];
        if (cand != tried) {
            c = trial(cand);
            if (c < -1) {
                return c;
            }
            tried = cand;
        }
        if (c == 0) {
            *pair = cand;
            return 1;
        }
        if (c < 0 || i == 2) {
            *pair = cand;
            *last = c;
            return 0;
        }
    }
    return 0;
}

// ---- the long division on word rows ----

// A positive value in a row: pairs at positions 1.. (first nonzero), or zero.
struct rowval {
    row::drow d;
    int32_t w;
    bool zero;
};

// -1, 0 or 1 as two positive values (zero allowed) compare.
int32_t compare_values(const rowval& a, const rowval& b)
{
    if (a.zero || b.zero) {
        return a.zero == b.zero ? 0 : (a.zero ? -1 : 1);
    }
    if (a.w != b.w) {
        return a.w < b.w ? -1 : 1;
    }
    return row::compare(a.d, b.d);
}

// dv * q (q below 100) exactly, pair products split into digit rows: each
// group of every fourth pair multiplies in 32-bit lanes (at most 9801), and
// x / 100 is (x * 5243) >> 19 for x below 43699.  The high digits move one
// position earlier and the two rows add.  Position 0 takes the top pair.
row::drow times_pair(const row::drow& dv, uint32_t q)
{
    constexpr uint64_t kLanes = 0x000000FF000000FFull;
    row::drow lo = {{0, 0, 0}};
    row::drow hi = {{0, 0, 0}};
    for (int32_t i = 0; i < 3; i++) {
        for (int32_t k = 0; k < 4; k++) {
            const uint64_t p = ((dv.w[i] >> (8 * k)) & kLanes) * q;
            const uint64_t h = ((p * 5243) >> 19) & kLanes;
            lo.w[i] |= (p - h * 100) << (8 * k);
            hi.w[i] |= h << (8 * k);
        }
    }
    return row::add(lo, row::shift_earlier(hi, 1));
}

// The rounded trial product of the long division, as xdec_mul_abs forms it
// from a divisor of weight 0 and one pair: exact, its weight raised by a
// nonzero top pair, rounded to the calculation length.
rowval trial_product(const row::drow& dv, uint32_t q)
{
    rowval p;
    if (q == 0) {
        p.zero = true;
        return p;
    }
    p.zero = false;
    p.w = 0;
    p.d = times_pair(dv, q);
    if (row::digit_at(p.d, 0) != 0) {
        p.d = row::shift_later(p.d, 1);
        p.w = 1;
    }
    p.d = row::round_to_length(p.d);
    if (row::digit_at(p.d, 0) != 0) {
        p.d = row::shift_later(p.d, 1);
        p.w++;
    }
    return p;
}

// rem - p for p below rem, as xdec_sub_abs computes it: p is aligned to rem
// and cut after the rounding position; the difference is rounded only when
// it fills the window from position 1 on.  False when the weight would fall
// below the smallest one (xdec_sub_abs fails there; the caller retraces).
bool subtract_product(rowval* rem, const rowval& p, int32_t cap)
{
    if (p.zero) {
        return true;
    }
    const int32_t c = rem->w - p.w;
    if (c >= cap) {
        return true;
    }
    const row::drow aligned = row::row_and(row::shift_later(p.d, c), row::prefix(cap + 1));
    row::drow d = row::sub(rem->d, aligned);
    int32_t w = rem->w;
    if (row::digit_at(d, 1) != 0) {
        d = row::round_to_length(d);
        if (row::digit_at(d, 0) != 0) {
            d = row::shift_later(d, 1);
            w++;
        }
    } else {
        const int32_t lead = row::first_nonzero(d);
        if (lead >= row::kPositions) {
            rem->zero = true;
            return true;
        }
        d = row::shift_earlier(d, lead - 1);
        w -= lead - 1;
    }
    if (w < XDEC_MIN_WEIGHT) {
        return false;
    }
    rem->d = d;
    rem->w = w;
    return true;
}

// One quotient position (xdec_div_get_sub_count on rows): 1 when the
// division came out exact, 0 to go on, -1 when the rows cannot follow the
// pair-by-pair code (a remainder that would turn negative or leave the
// weight range), whose caller then divides the pair-by-pair way.
int32_t position_rows(rowval* rem, const rowval& dv, uint32_t d3, int32_t cap, uint32_t* pair)
{
    const int32_t order = compare_values(*rem, dv);
    if (order <= 0) {
        *pair = order == 0 ? 1 : 0;
        rem->w += rem->zero ? 0 : 1;
        return order == 0 ? 1 : 0;
    }
    // Bounds from the leading pairs, as xdec_div_get_high_low.
    uint32_t b = row::digit_at(rem->d, 1) * 10000 + row::digit_at(rem->d, 2) * 100 + row::digit_at(rem->d, 3);
    if (rem->w != 0) {
        b = b * 100 + row::digit_at(rem->d, 4);
    }
    uint32_t high = b / d3;
    uint32_t low = b / (d3 + 1);
    high = high > 99 ? 99 : high;
    low = low > high ? high : low;
    rowval p;
    int32_t c = 0;
    auto trial = [&](uint32_t q) {
        p = trial_product(dv.d, q);
        return compare_values(p, *rem);
    };
    if (choose_pair(high, low, trial, pair, &c) != 0) {
        return 1;
    }
    if (c > 0 || !subtract_product(rem, p, cap)) {
        return -1;
    }
    rem->w += rem->zero ? 0 : 1;
    return 0;
}

// Long division of well-formed magnitudes a / b (b of 9 to 20 pairs) into
// result, as xdec_div_get_quotient_ex and xdec_set_result do it: the same
// estimates, candidates, rounded trial products and windowed differences,
// the quotient rounded once at the end.  False when it cannot follow the
// pair-by-pair code to the end (nothing is written then); else *rc gets 0
// or -6102.
bool long_division_rows(const row::operand& a, const row::operand& b, bool negative, xdec* result,
                        int32_t* rc)
{
    const int32_t cap = calc_length();
    rowval rem = {a.d, 0, false};
    const rowval dv = {b.d, 0, false};
    const uint32_t d3 = row::digit_at(b.d, 1) * 10000 + row::digit_at(b.d, 2) * 100 + row::digit_at(b.d, 3);
    row::drow q = {{0, 0, 0}};
    int32_t pos = 1;
    int32_t lead = 0;
    while (pos <= cap) {
        uint32_t pair = 0;
        const int32_t done = position_rows(&rem, dv, d3, cap, &pair);
        if (done < 0) {
            return false;
        }
        if (pos == 1 && pair == 0 && done == 0) {
            if (rem.zero || ++lead > kMaxLeadZeros) {
                return false;
            }
            continue;
        }
        q = row::row_or(q, row::single(pos++, pair));
        if (done != 0) {
            break;
        }
    }
    *rc = row::finish(result, q, a.weight - b.weight - lead, negative);
    return true;
}

// ---- the long division in 40-digit mode on integers ----
//
// With 20 pairs the long division's records never cut a difference: a
// remainder has at most 20 pairs and a weight of at most 1, a trial product
// at most 21 pairs (rounded back to 20), and their difference fits.  So the
// remainder is an integer once scaled by 100^19: X' = 100 * (X - R(q)),
// where R(q) is D * q, rounded half up to a multiple of 100 when it reaches
// 100^20 (a 21-pair product) -- only a 20-pair divisor has a last pair that
// makes that rounding change anything.  The leading pairs that the estimate
// reads are X div 10^34.  Numbers below 10^42 are three limbs of 10^16.

constexpr uint64_t kLimb16 = 10000000000000000ull;

struct limbs3 {
    uint64_t l[3]; // l[0] least significant
};

// The eight pairs of a row word as one integer below 10^16: pairs merge
// into 16-bit lanes of two, 32-bit lanes of four, then one word.
uint64_t word_value(uint64_t w)
{
    uint64_t t = ((w >> 8) & 0x00FF00FF00FF00FFull) * 100 + (w & 0x00FF00FF00FF00FFull);
    t = ((t >> 16) & 0x0000FFFF0000FFFFull) * 10000 + (t & 0x0000FFFF0000FFFFull);
    return (t >> 32) * 100000000ull + (t & 0xFFFFFFFFull);
}

int32_t compare_limbs(const limbs3& a, const limbs3& b)
{
    for (int32_t i = 2; i >= 0; i--) {
        if (a.l[i] != b.l[i]) {
            return a.l[i] < b.l[i] ? -1 : 1;
        }
    }
    return 0;
}

// x * m for m up to 100 (x below 10^40 when m is above 99).
limbs3 times_small(const limbs3& x, uint64_t m)
{
    limbs3 r;
    const uint64_t v0 = x.l[0] * m;
    const uint64_t v1 = x.l[1] * m + v0 / kLimb16;
    r.l[0] = v0 % kLimb16;
    r.l[1] = v1 % kLimb16;
    r.l[2] = x.l[2] * m + v1 / kLimb16;
    return r;
}

// a - b for b <= a.
limbs3 minus(const limbs3& a, const limbs3& b)
{
    limbs3 r;
    uint64_t borrow = 0;
    for (int32_t i = 0; i < 3; i++) {
        const uint64_t s = b.l[i] + borrow;
        borrow = a.l[i] < s ? 1 : 0;
        r.l[i] = a.l[i] + (borrow ? kLimb16 : 0) - s;
    }
    return r;
}

// An exact product D * q as the long division's records hold it: from
// 100^20 on (21 pairs) rounded half up to a multiple of 100 (20 pairs).
limbs3 round_product(limbs3 p)
{
    if (p.l[2] >= 100000000ull) {
        const uint64_t m = p.l[0] % 100;
        p.l[0] -= m;
        if (m >= 50) {
            p.l[0] += 100;
            for (int32_t i = 0; i < 2 && p.l[i] == kLimb16; i++) {
                p.l[i] = 0;
                p.l[i + 1]++;
            }
        }
    }
    return p;
}

limbs3 scaled_limbs(const row::operand& x)
{
    // Pairs 1..20 moved to positions 4..23: one limb per row word.
    const row::drow d = row::shift_later(x.d, 3);
    return {{word_value(d.w[2]), word_value(d.w[1]), word_value(d.w[0])}};
}

// The long division of long_division_rows for 40-digit mode: the same
// quotient pairs and the same rounding at the end.  False when a step
// leaves the path the pair-by-pair code takes for well-formed operands.
bool long_division_limbs(const row::operand& a, const row::operand& b, bool negative, xdec* result,
                         int32_t* rc)
{
    limbs3 x = scaled_limbs(a);
    const limbs3 d = scaled_limbs(b);
    const uint32_t d3 = row::digit_at(b.d, 1) * 10000 + row::digit_at(b.d, 2) * 100 + row::digit_at(b.d, 3);
    const reciprocal by_d3(d3);
    const reciprocal by_d3_up(d3 + 1);
    uint64_t qw[3] = {0, 0, 0}; // quotient pairs at positions 0..23, as in a row
    int32_t pos = 1;
    int32_t lead = 0;
    while (pos <= XDEC_REC_MAX) {
        const int32_t order = compare_limbs(x, d);
        uint32_t pair;
        bool done = false;
        if (order <= 0) {
            pair = order == 0 ? 1 : 0;
            done = order == 0;
        } else {
            // X div 10^34, the leading pairs: the lower limbs and the last
            // two digits of the top one stay below 10^34.
            const uint64_t top = x.l[2] / 100;
            uint32_t high = (uint32_t)by_d3.quotient(top);
            uint32_t low = (uint32_t)by_d3_up.quotient(top);
            high = high > 99 ? 99 : high;
            low = low > high ? high : low;
            if (high > low + 1) {
                return false; // the estimate is never that wide for these operands
            }
            const limbs3 exact = times_small(d, high);
            limbs3 p = round_product(exact);
            int32_t c = compare_limbs(p, x);
            pair = high;
            if (c > 0 && low != high) {
                p = round_product(minus(exact, d)); // low is high - 1
                c = compare_limbs(p, x);
                pair = low;
            }
            if (c > 0) {
                return false; // a remainder turning negative
            }
            done = c == 0;
            x = minus(x, p);
        }
        if (!done) {
            x = times_small(x, 100);
            if (x.l[2] >= 10000000000ull) {
                return false; // not below 10^42: off the path these operands take
            }
        }
        if (pos == 1 && pair == 0 && !done) {
            if (++lead > kMaxLeadZeros) {
                return false;
            }
            continue;
        }
        qw[pos >> 3] |= (uint64_t)pair << (56 - 8 * (pos & 7));
        pos++;
        if (done) {
            break;
        }
    }
    *rc = row::finish(result, row::drow{{qw[0], qw[1], qw[2]}}, a.weight - b.weight - lead, negative);
    return true;
}

// ---- 40-digit mode, divisors of 9 to 19 pairs: one exact quotient ----
//
// With a last pair of 0 in the scaled divisor D (19 pairs or fewer) no trial
// product is ever rounded, so every step above is exact and the pairs are
// those of floor(X * 100^k / D), k = 20 (21 when X < D, the leading zero),
// which is computed here 14 digits at a time.  D / 100 and X div 100 are
// below 10^38 and fit 128 bits; each step estimates its quotient in double
// precision (off by less than 0.1), starts one below it, and corrects the
// remainder, whose exact value then lies in [0, 3 * D / 100) and so is the
// 128-bit wrapped one.

using u128 = unsigned __int128;

double to_double(u128 v)
{
    return (double)(uint64_t)(v >> 64) * 18446744073709551616.0 + (double)(uint64_t)v;
}

// floor(t / d) and t mod d, for a t whose low 128 bits are given, whose
// value over d is below 2^50, and of which t_d is a close double.
uint64_t divide_step(u128 t, double t_d, u128 d, double d_d, u128* rem)
{
    const double est = t_d / d_d;
    uint64_t q = est < 1.0 ? 0 : (uint64_t)est - 1;
    u128 r = t - (u128)q * d;
    while (r >= d) {
        r -= d;
        q++;
    }
    *rem = r;
    return q;
}

// Pairs 1..19 of a row as one integer.
u128 first_19_pairs(const row::drow& d)
{
    const u128 high = (u128)word_value(d.w[0]) * 10000000000000000ull + word_value(d.w[1]);
    return high * 100000000ull + word_value(d.w[2]) / 100000000ull;
}

// v (below 100^count) as pairs at positions at .. at + count - 1 of q.
void put_pairs(uint64_t* q, int32_t at, int32_t count, uint64_t v)
{
    for (int32_t p = at + count - 1; p >= at; p--) {
        q[p >> 3] |= (v % 100) << (56 - 8 * (p & 7));
        v /= 100;
    }
}

void long_division_exact(const row::operand& a, const row::operand& b, bool negative, xdec* result,
                         int32_t* rc)
{
    const u128 d = first_19_pairs(b.d);
    const double d_d = to_double(d);
    const u128 xh = first_19_pairs(a.d);
    const uint64_t x_last = row::digit_at(a.d, 20);
    uint64_t q[3] = {0, 0, 0};
    u128 r;
    const uint64_t first = divide_step(xh, to_double(xh), d, d_d, &r); // the integer pair, 0 to 99
    int32_t lead = 0;
    int32_t pos = 1;
    int32_t digits = 40; // after the integer pair
    if (first == 0) {
        lead = 1; // X < D: position 1 is computed again a pair further on
        digits = 42;
    } else {
        put_pairs(q, pos++, 1, first);
    }
    // The dividend's last pair, then zeros, 14 digits at a time.
    static constexpr uint64_t kPow10[15] = {
        1ull,           10ull,           100ull,           1000ull,           10000ull,
        100000ull,      1000000ull,      10000000ull,      100000000ull,      1000000000ull,
        10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull, 100000000000000ull};
    uint64_t incoming = x_last;
    while (digits > 0) {
        const int32_t c = digits < 14 ? digits : 14;
        const uint64_t in = incoming * kPow10[c - 2];
        incoming = 0;
        const uint64_t chunk =
            divide_step(r * kPow10[c] + in, to_double(r) * (double)kPow10[c] + (double)in, d, d_d, &r);
        put_pairs(q, pos, c / 2, chunk);
        pos += c / 2;
        digits -= c;
    }
    *rc = row::finish(result, row::drow{{q[0], q[1], q[2]}}, a.weight - b.weight - lead, negative);
}

// Long quotients on machine words when both operands are well-formed and
// nonzero and the divisor has 9 or more pairs: false leaves the division to
// the records; else *rc gets 0 or -6102 and the signed quotient is in result
// (untouched on -6102).
bool long_fast(const xdec* dividend, const xdec* divisor, xdec* result, int32_t* rc)
{
    if (divisor->len < 10) {
        return false; // short divisors divide with native words already
    }
    row::operand a;
    row::operand b;
    if (!row::load_operand(divisor, &b) || b.n < 9 || !row::load_operand(dividend, &a)) {
        return false;
    }
    if (row::forty_digits()) {
        if (b.n < XDEC_REC_MAX - 1) {
            long_division_exact(a, b, a.negative != b.negative, result, rc);
            return true;
        }
        return long_division_limbs(a, b, a.negative != b.negative, result, rc);
    }
    return long_division_rows(a, b, a.negative != b.negative, result, rc);
}

// xdec_div_abs without the fast road: the quotient's weight preset, the
// driver chosen by the divisor's length; result written only on success.
int32_t div_abs_records(const xdec* a, const xdec* b, xdec* result)
{
    if (is_zero(b)) {
        return XDEC_EC_DIV_ZERO;
    }
    if (is_zero(a)) {
        *result = xdec_zero;
        return 0;
    }
    xdec q = xdec_zero;
    q.weight = (int16_t)(positive_weight(a) - positive_weight(b));
    int32_t pairs = (b->len > XDEC_REC_MAX ? XDEC_REC_MAX : b->len) - 1;
    int32_t rc = pairs <= 8 ? short_division(a, b, &q) : xdec_div_get_quotient_ex(a, b, &q);
    if (rc == 0) {
        *result = q;
    }
    return rc;
}

} // namespace

extern "C" {

uint32_t xdec_div_get_quotient_bytes_int(uint32_t* rem, uint32_t next_pair, uint32_t divisor)
{
    return short_step(rem, next_pair, divisor);
}

uint32_t xdec_div_get_quotient_bytes_int64(uint64_t* rem, uint32_t next_pair, uint64_t divisor)
{
    return short_step(rem, next_pair, divisor);
}

uint32_t xdec_div_get_quotient_bytes_int_by_16(uint32_t* rem, uint32_t next_pair)
{
    return xdec_div_get_quotient_bytes_int(rem, next_pair, 16);
}

int32_t xdec_div_get_quotient_int(const xdec* dividend, const xdec* divisor, xdec* result)
{
    return short_division(dividend, divisor, result);
}

int32_t xdec_div_get_quotient_int64(const xdec* dividend, const xdec* divisor, xdec* result)
{
    return short_division(dividend, divisor, result);
}

void xdec_div_get_high_low(const xdec* rem, uint32_t d3, uint32_t* high, uint32_t* low)
{
    uint8_t rd[kWork];
    memset(rd, 1, sizeof rd);
    clamped_pairs(rem, rd);
    uint32_t b = (uint32_t)(rd[1] - 1) * 10000 + (uint32_t)(rd[2] - 1) * 100 + (uint32_t)(rd[3] - 1);
    if (positive_weight(rem) != 0) {
        b = b * 100 + (uint32_t)(rd[4] - 1);
    }
    uint32_t d = d3 == 0 ? 1 : d3;
    uint32_t h = b / d;
    uint32_t l = b / (d + 1);
    *high = h > 99 ? 99 : h;
    *low = l > *high ? *high : l;
}

int32_t xdec_div_get_sub_count(xdec* rem, const xdec* divisor, uint32_t d3, uint32_t* pair)
{
    int32_t order = xdec_cmp(rem, divisor);
    if (order == 0) {
        *pair = 1;
        return 1;
    }
    if (order < 0) {
        *pair = 0;
        times_hundred(rem);
        return 0;
    }
    uint32_t high;
    uint32_t low;
    xdec_div_get_high_low(rem, d3, &high, &low);
    xdec trial;
    xdec prod;
    auto form = [&](uint32_t q) {
        one_pair(&trial, q);
        int32_t rc = xdec_mul_abs(divisor, &trial, &prod);
        return rc < 0 ? rc : xdec_cmp(&prod, rem);
    };
    int32_t last = 0;
    int32_t rc = choose_pair(high, low, form, pair, &last);
    if (rc != 0) {
        return rc;
    }
    rc = xdec_sub_abs(rem, &prod, rem);
    if (rc < 0) {
        return rc;
    }
    times_hundred(rem);
    return 0;
}

int32_t xdec_div_get_quotient_ex(const xdec* dividend, const xdec* divisor, xdec* result)
{
    xdec rem = *dividend;
    xdec dv = *divisor;
    rem.weight = 0;
    rem.value[0] = XDEC_SIGN_POS;
    dv.weight = 0;
    dv.value[0] = XDEC_SIGN_POS;
    uint8_t dd[kWork];
    memset(dd, 1, sizeof dd);
    clamped_pairs(&dv, dd);
    uint32_t d3 = (uint32_t)(dd[1] - 1) * 10000 + (uint32_t)(dd[2] - 1) * 100 + (uint32_t)(dd[3] - 1);
    int32_t len = calc_length();
    uint8_t q[kWork];
    memset(q, 1, sizeof q);
    int32_t pos = 1;
    int32_t lead = 0;
    while (pos <= len) {
        uint32_t qd = 0;
        int32_t done = xdec_div_get_sub_count(&rem, &dv, d3, &qd);
        if (done < 0) {
            return done;
        }
        if (pos == 1 && qd == 0 && done == 0) {
            if (is_zero(&rem) || ++lead > kMaxLeadZeros) {
                *result = xdec_zero;
                return 0;
            }
            continue;
        }
        q[pos++] = (uint8_t)((qd > 99 ? 99 : qd) + 1);
        if (done != 0) {
            break;
        }
    }
    return xdec_set_result(result, q, pos - 1, lead);
}

int32_t xdec_div_abs(const xdec* a, const xdec* b, xdec* result)
{
    int32_t rc;
    if (a->sign == XDEC_SIGN_POS && b->sign == XDEC_SIGN_POS && long_fast(a, b, result, &rc)) {
        return rc;
    }
    return div_abs_records(a, b, result);
}

int32_t xdec_div_get_quotient_int_by_16(const xdec* value, xdec* result, int32_t* remainder)
{
    *remainder = 0;
    if (value->sign == XDEC_SIGN_NEG) {
        return XDEC_EC_INVALID;
    }
    int32_t w = positive_weight(value);
    if (is_zero(value) || w < 0) {
        *result = xdec_zero;
        return 0;
    }
    int32_t int_pairs = w + 1 > kBy16Work - 8 ? kBy16Work - 8 : w + 1;
    uint8_t vd[kWork];
    int32_t n = clamped_pairs(value, vd);
    uint8_t q[kBy16Work];
    memset(q, 1, sizeof q);
    uint32_t rem = 0;
    for (int32_t i = 1; i <= int_pairs; i++) {
        uint32_t pair = i <= n ? (uint32_t)(vd[i] - 1) : 0;
        q[i] = (uint8_t)(xdec_div_get_quotient_bytes_int_by_16(&rem, pair) + 1);
    }
    *remainder = (int32_t)rem;
    return xdec_set_result(result, q, int_pairs, 0);
}

int32_t xdec_div(const xdec* dividend, const xdec* divisor, xdec* result)
{
    if (divisor->sign == XDEC_SIGN_ZERO) {
        return XDEC_EC_DIV_ZERO;
    }
    if (dividend->sign == XDEC_SIGN_ZERO) {
        *result = xdec_zero;
        return 0;
    }
    int32_t rc;
    if (long_fast(dividend, divisor, result, &rc)) {
        if (rc < 0) {
            elog_try_report_zverr(rc, __FILE__, __LINE__);
        }
        return rc;
    }
    // The magnitudes' quotient, negated when the signs differ.
    bool negate = (dividend->sign == XDEC_SIGN_NEG) != (divisor->sign == XDEC_SIGN_NEG);
    xdec l;
    xdec r;
    xdec_abs(dividend, &l);
    xdec_abs(divisor, &r);
    rc = div_abs_records(&l, &r, result);
    if (rc < 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    if (negate) {
        xdec_neg(result, result);
    }
    return 0;
}

} // extern "C"

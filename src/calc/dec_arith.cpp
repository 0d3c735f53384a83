// Decimal arithmetic on the stored base-100 form: comparison, negation,
// sums, differences and products (quotients: calc/dec_div.cpp).  Work arrays hold digit
// bytes in positive form, so that a result's pairs are copied straight into
// its stored form; every byte taken from a record is clamped to 1..100 first,
// which keeps the table indices inside the tables whatever a record holds.
//
// Speed: a row of digit sums is one carry chain, so instead of walking it a
// table entry at a time, each position's generate/propagate bits are taken
// from the whole row at once and the carries resolved over bit masks (byte
// arithmetic in vector registers where the machine has them, the sum and
// difference tables otherwise).  Pair products come from the product table;
// longer multipliers multiply limbs of four pairs.  Every path gives the
// results of the pair-by-pair method exactly.
#include "calc/dec_arith.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "calc/dec_internal.h"
#include "calc/dec_row.h"
#include "errlog/elog.h"

namespace {

using rvi::calc::dec::calc_length;
using rvi::calc::dec::clamp_digit;
using rvi::calc::dec::clamped_pairs;
using rvi::calc::dec::is_zero;
using rvi::calc::dec::positive_weight;
using rvi::calc::dec::weight_out_of_range;

// Bodies of the exported operations, called directly inside this unit.
int32_t cmp_impl(const xdec* left, const xdec* right);
void neg_impl(const xdec* src, xdec* dst);
void abs_impl(const xdec* src, xdec* dst);
int32_t abs_calc_over_impl(uint8_t* arr, int32_t len, int16_t* weight);
void abs_move_over_impl(xdec* x, int32_t keep);
int32_t add_abs_impl(const xdec* a, const xdec* b, xdec* result);
int32_t sub_abs_impl(const xdec* a, const xdec* b, xdec* result);
int32_t mul_abs_impl(const xdec* a, const xdec* b, xdec* result);
int32_t set_result_impl(xdec* result, uint8_t* q, int32_t filled, int32_t lead_zeros);
#if defined(__SSE2__)
__m128i expand16(uint32_t bits);
#endif

constexpr int32_t kMaxPairs = XDEC_REC_MAX - 1;
constexpr int32_t kWork = 32;     // positions 0..22 of an aligned sum and a carry, read 32 at a time
constexpr int32_t kProdWork = 48; // positions 0..40 of a full product

constexpr xdec_sum_table build_add()
{
    xdec_sum_table t{};
    for (int i = 0; i < 102; i++) {
        for (int j = 0; j < 102; j++) {
            if (i == 0 || j == 0) {
                t.e[i][j][0] = (uint8_t)(i == 0 ? j : i);
                t.e[i][j][1] = 1;
            } else {
                int s = (i - 1) + (j - 1);
                t.e[i][j][0] = (uint8_t)(s % 100 + 1);
                t.e[i][j][1] = (uint8_t)(s / 100 + 1);
            }
        }
    }
    return t;
}

constexpr xdec_sum_table build_sub()
{
    xdec_sum_table t{};
    for (int i = 0; i < 102; i++) {
        for (int j = 0; j < 102; j++) {
            if (i == 0 && j == 0) {
                t.e[i][j][0] = 102;
                t.e[i][j][1] = 2;
            } else if (j == 0) {
                t.e[i][j][0] = (uint8_t)i;
                t.e[i][j][1] = 1;
            } else {
                int d = (i == 0 ? 0 : i - 1) - (j - 1);
                t.e[i][j][0] = (uint8_t)((d % 100 + 100) % 100 + 1);
                t.e[i][j][1] = (uint8_t)(d >= 0 ? 1 : 2);
            }
        }
    }
    return t;
}

constexpr xdec_prod_table build_mul()
{
    xdec_prod_table t{};
    for (int i = 1; i < 101; i++) {
        for (int j = 1; j < 101; j++) {
            int p = (i - 1) * (j - 1);
            t.e[i][j][0] = (uint8_t)(p % 100 + 1);
            t.e[i][j][1] = (uint8_t)(p / 100 + 1);
        }
    }
    return t;
}

// Writes a positive result from arr[1..len-1]; no pairs gives zero.  The
// operands have been read by now, so the result may be one of them.
void store_positive(xdec* r, const uint8_t* arr, int32_t len, int32_t weight)
{
    if (len <= 1) {
        *r = xdec_zero;
        return;
    }
    r->sign = XDEC_SIGN_POS;
    r->reserved = 0;
    r->weight = (int16_t)weight;
    r->len = (uint8_t)len;
    xdec_prec_of_pairs(len - 1, weight, arr[1] - 1, arr[len - 1] - 1, &r->ndigits, &r->rscale);
#if defined(__SSE2__)
    // value[0..15] and value[15..22] in two stores (the array has 32 bytes):
    // the exponent byte, the pairs, zero bytes from len on.
    uint32_t keep = ((1u << len) - 1) & ~1u;
    __m128i a = _mm_and_si128(_mm_loadu_si128((const __m128i*)arr), expand16(keep));
    __m128i b = _mm_and_si128(_mm_loadu_si128((const __m128i*)(arr + 16)), expand16(keep >> 16));
    a = _mm_or_si128(a, _mm_cvtsi32_si128((uint8_t)(XDEC_SIGN_POS + weight)));
    _mm_storeu_si128((__m128i*)r->value, a);
    _mm_storel_epi64((__m128i*)(r->value + 15), _mm_or_si128(_mm_srli_si128(a, 15), _mm_slli_si128(b, 1)));
#else
    memset(r->value, 0, sizeof r->value);
    r->value[0] = (uint8_t)(XDEC_SIGN_POS + weight);
    memcpy(r->value + 1, arr + 1, (size_t)(len - 1));
#endif
}

// Adds amount (1 or 10) at position pos and carries toward position 1; a
// carry out of position 1 leaves the value 100^(weight + 1).
void add_at(uint8_t* arr, int32_t pos, int32_t amount, int32_t* weight)
{
    int32_t carry = amount;
    for (int32_t p = pos; p >= 1 && carry != 0; p--) {
        uint8_t row = arr[p] > 101 ? 101 : arr[p];
        const uint8_t* e = xdec_add_arr.e[row][carry + 1];
        arr[p] = e[0];
        carry = e[1] - 1;
    }
    if (carry != 0) {
        arr[1] = 2;
        (*weight)++;
    }
}

int32_t drop_trailing_zeros(const uint8_t* arr, int32_t len)
{
    while (len > 1 && arr[len - 1] == 1) {
        len--;
    }
    return len;
}

#if defined(__SSE2__)

// Carry into every position from its generate and propagate bits (bit p for
// position p; carries run from higher positions to lower ones): a prefix
// computation over the masks, five steps for 32 positions.
uint32_t carries_in(uint32_t gen, uint32_t prop)
{
    for (int32_t d = 1; d < 32; d <<= 1) {
        gen |= prop & (gen >> d);
        prop &= prop >> d;
    }
    return gen >> 1; // into p: out of p + 1; bit 0 is the carry out of position 1
}

// Byte lane i = 0xFF where bit i of the 16-bit mask is set.
__m128i expand16(uint32_t bits)
{
    __m128i v = _mm_cvtsi32_si128((int)(bits & 0xFFFF));
    v = _mm_unpacklo_epi8(v, v);
    v = _mm_unpacklo_epi16(v, v);
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128i sel = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    return _mm_cmpeq_epi8(_mm_and_si128(v, sel), sel);
}

uint32_t movemask32(__m128i lo, __m128i hi)
{
    return (uint32_t)_mm_movemask_epi8(lo) | ((uint32_t)_mm_movemask_epi8(hi) << 16);
}

// Adds (or subtracts) the digit bytes o (positive form, positions 0..31 in
// two registers each) into w at positions 1..n and returns the carry (borrow)
// out of position 1.  A digit sum row of up to 22 positions is one carry
// chain: instead of walking it position by position, each position says
// whether it generates a carry or passes one on, and the carries are
// resolved over bit masks.
int32_t resolve_regs(bool subtract, __m128i* w0, __m128i* w1, __m128i o0, __m128i o1, int32_t n)
{
    const __m128i one = _mm_set1_epi8(1);
    const __m128i hundred = _mm_set1_epi8(100);
    const __m128i zero = _mm_setzero_si128();
    uint32_t valid = (n >= 31 ? 0xFFFFFFFFu : ((1u << (n + 1)) - 1)) & ~1u;
    __m128i v0;
    __m128i v1;
    uint32_t gen;
    uint32_t prop;
    if (!subtract) {
        // digit sum + 1 (1..199): a carry from 101 on, passed on at 100
        const __m128i lim = _mm_set1_epi8((char)101);
        v0 = _mm_sub_epi8(_mm_add_epi8(*w0, o0), one);
        v1 = _mm_sub_epi8(_mm_add_epi8(*w1, o1), one);
        gen =
            movemask32(_mm_cmpeq_epi8(_mm_max_epu8(v0, lim), v0), _mm_cmpeq_epi8(_mm_max_epu8(v1, lim), v1));
        prop = movemask32(_mm_cmpeq_epi8(v0, hundred), _mm_cmpeq_epi8(v1, hundred));
    } else {
        // digit difference (-99..99): a borrow below 0, passed on at 0
        v0 = _mm_sub_epi8(*w0, o0);
        v1 = _mm_sub_epi8(*w1, o1);
        gen = movemask32(_mm_cmplt_epi8(v0, zero), _mm_cmplt_epi8(v1, zero));
        prop = movemask32(_mm_cmpeq_epi8(v0, zero), _mm_cmpeq_epi8(v1, zero));
    }
    uint32_t in = carries_in(gen & valid, prop & valid);
    __m128i in0 = expand16(in);
    __m128i in1 = expand16(in >> 16);
    if (!subtract) {
        const __m128i lim = _mm_set1_epi8((char)101);
        v0 = _mm_sub_epi8(v0, in0); // lanes of in are -1
        v1 = _mm_sub_epi8(v1, in1);
        v0 = _mm_sub_epi8(v0, _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v0, lim), v0), hundred));
        v1 = _mm_sub_epi8(v1, _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v1, lim), v1), hundred));
    } else {
        v0 = _mm_add_epi8(v0, in0);
        v1 = _mm_add_epi8(v1, in1);
        v0 = _mm_add_epi8(_mm_add_epi8(v0, _mm_and_si128(_mm_cmplt_epi8(v0, zero), hundred)), one);
        v1 = _mm_add_epi8(_mm_add_epi8(v1, _mm_and_si128(_mm_cmplt_epi8(v1, zero), hundred)), one);
    }
    __m128i m0 = expand16(valid);
    __m128i m1 = expand16(valid >> 16);
    *w0 = _mm_or_si128(_mm_and_si128(m0, v0), _mm_andnot_si128(m0, *w0));
    *w1 = _mm_or_si128(_mm_and_si128(m1, v1), _mm_andnot_si128(m1, *w1));
    return (int32_t)(in & 1);
}

// The same on 32-byte arrays.
int32_t resolve_row(bool subtract, uint8_t* w, const uint8_t* o, int32_t n)
{
    __m128i w0 = _mm_loadu_si128((const __m128i*)w);
    __m128i w1 = _mm_loadu_si128((const __m128i*)(w + 16));
    int32_t carry = resolve_regs(subtract, &w0, &w1, _mm_loadu_si128((const __m128i*)o),
                                 _mm_loadu_si128((const __m128i*)(o + 16)), n);
    _mm_storeu_si128((__m128i*)w, w0);
    _mm_storeu_si128((__m128i*)(w + 16), w1);
    return carry;
}

#else

// The same without vector registers: the sum and difference tables give each
// position's digit and carry; the carries are resolved over bit masks.
int32_t resolve_row(bool subtract, uint8_t* w, const uint8_t* o, int32_t n)
{
    const xdec_sum_table& table = subtract ? xdec_sub_arr : xdec_add_arr;
    uint8_t digit[kWork];
    uint64_t gen = 0;
    uint64_t prop = 0;
    const uint8_t through = subtract ? 1 : 100; // the digit a carry passes through
    for (int32_t p = 1; p <= n; p++) {
        const uint8_t* e = table.e[w[p]][o[p]];
        digit[p] = e[0];
        uint64_t bit = (uint64_t)1 << (n - p);
        gen |= e[1] == 2 ? bit : 0;
        prop |= (e[1] == 1 && e[0] == through) ? bit : 0;
    }
    uint64_t a = gen | prop;
    uint64_t incoming = (a + gen) ^ a ^ gen; // bit i: carry into bit i
    for (int32_t p = 1; p <= n; p++) {
        bool in = (incoming >> (n - p)) & 1;
        w[p] = in ? table.e[digit[p]][2][0] : digit[p];
    }
    return (int32_t)((incoming >> n) & 1);
}

#endif

#if defined(__SSE2__)

// A record's pairs, clamped, in two registers: positions 0..15 and 16..31;
// position 0 and the positions after the pairs hold the digit 0 (byte 1).
// The loads match the stores of store_positive, so a result just written is
// read back from the store buffer.
int32_t row_of(const xdec* x, __m128i* lo, __m128i* hi)
{
    int32_t n = (x->len > XDEC_REC_MAX ? XDEC_REC_MAX : x->len) - 1;
    if (n < 0) {
        n = 0;
    }
    const __m128i one = _mm_set1_epi8(1);
    const __m128i hundred = _mm_set1_epi8(100);
    __m128i a = _mm_loadu_si128((const __m128i*)x->value);
    __m128i b = _mm_srli_si128(_mm_loadl_epi64((const __m128i*)(x->value + 15)), 1);
    a = _mm_min_epu8(_mm_max_epu8(a, one), hundred);
    b = _mm_min_epu8(_mm_max_epu8(b, one), hundred);
    uint32_t valid = ((1u << (n + 1)) - 1) & ~1u;
    __m128i m0 = expand16(valid);
    __m128i m1 = expand16(valid >> 16);
    *lo = _mm_or_si128(_mm_and_si128(m0, a), _mm_andnot_si128(m0, one));
    *hi = _mm_or_si128(_mm_and_si128(m1, b), _mm_andnot_si128(m1, one));
    return n;
}

// Moves a row up by c positions (0..31) in its two registers; the positions
// it leaves hold the digit 0.  Byte shifts take constant counts: one case
// per count.
void shift_up(__m128i* lo, __m128i* hi, int32_t c)
{
    __m128i l = *lo;
    __m128i h = *hi;
    switch (c) {
#define RVI_XDEC_SHIFT(k)                                                                                    \
    case k:                                                                                                  \
        *lo = _mm_slli_si128(l, k);                                                                          \
        *hi = _mm_or_si128(_mm_slli_si128(h, k), _mm_srli_si128(l, 16 - (k)));                               \
        break;                                                                                               \
    case k + 16:                                                                                             \
        *lo = _mm_setzero_si128();                                                                           \
        *hi = _mm_slli_si128(l, k);                                                                          \
        break;
        RVI_XDEC_SHIFT(1)
        RVI_XDEC_SHIFT(2)
        RVI_XDEC_SHIFT(3)
        RVI_XDEC_SHIFT(4)
        RVI_XDEC_SHIFT(5)
        RVI_XDEC_SHIFT(6)
        RVI_XDEC_SHIFT(7)
        RVI_XDEC_SHIFT(8)
        RVI_XDEC_SHIFT(9)
        RVI_XDEC_SHIFT(10)
        RVI_XDEC_SHIFT(11)
        RVI_XDEC_SHIFT(12)
        RVI_XDEC_SHIFT(13)
        RVI_XDEC_SHIFT(14)
        RVI_XDEC_SHIFT(15)
#undef RVI_XDEC_SHIFT
    case 16:
        *lo = _mm_setzero_si128();
        *hi = l;
        break;
    default:
        return;
    }
    // The vacated positions get the digit 0 (byte 1).
    uint32_t vacated = c >= 32 ? 0xFFFFFFFFu : (1u << c) - 1;
    const __m128i one = _mm_set1_epi8(1);
    *lo = _mm_or_si128(*lo, _mm_and_si128(expand16(vacated), one));
    *hi = _mm_or_si128(*hi, _mm_and_si128(expand16(vacated >> 16), one));
}

// Writes a record's pairs to dst[1 + shift ..] (32 bytes, the rest digit 0)
// with whole-register stores, which later whole-register loads can take
// straight from the store buffer; returns the pair count.
int32_t load_row(const xdec* x, uint8_t* dst, int32_t shift)
{
    __m128i lo;
    __m128i hi;
    int32_t n = row_of(x, &lo, &hi);
    shift_up(&lo, &hi, shift);
    _mm_storeu_si128((__m128i*)dst, lo);
    _mm_storeu_si128((__m128i*)(dst + 16), hi);
    return n;
}

// A record's pairs times one pair q (0..99) into prod[1..n + 1] (32 bytes):
// the pair products in 16-bit lanes, split into high and low digits (p / 100
// as a multiplication for p below 43699), the low digits one position down,
// then one carry resolution.  Returns n.
int32_t product_by_pair(const xdec* x, uint32_t q, uint8_t* prod)
{
    __m128i lo;
    __m128i hi;
    int32_t n = row_of(x, &lo, &hi);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i qv = _mm_set1_epi16((short)q);
    const __m128i magic = _mm_set1_epi16(5243);
    const __m128i h100 = _mm_set1_epi16(100);
    __m128i dl = _mm_sub_epi8(lo, one);
    __m128i dh = _mm_sub_epi8(hi, one);
    __m128i p[4] = {
        _mm_mullo_epi16(_mm_unpacklo_epi8(dl, zero), qv), _mm_mullo_epi16(_mm_unpackhi_epi8(dl, zero), qv),
        _mm_mullo_epi16(_mm_unpacklo_epi8(dh, zero), qv), _mm_mullo_epi16(_mm_unpackhi_epi8(dh, zero), qv)};
    __m128i high[4];
    __m128i low[4];
    for (int32_t k = 0; k < 4; k++) {
        high[k] = _mm_srli_epi16(_mm_mulhi_epu16(p[k], magic), 3);
        low[k] = _mm_sub_epi16(p[k], _mm_mullo_epi16(high[k], h100));
    }
    __m128i h0 = _mm_add_epi8(_mm_packus_epi16(high[0], high[1]), one);
    __m128i h1 = _mm_add_epi8(_mm_packus_epi16(high[2], high[3]), one);
    __m128i l0 = _mm_packus_epi16(low[0], low[1]);
    __m128i l1 = _mm_packus_epi16(low[2], low[3]);
    // pair i's low digit belongs to position i + 1
    __m128i w1 = _mm_add_epi8(_mm_or_si128(_mm_slli_si128(l1, 1), _mm_srli_si128(l0, 15)), one);
    __m128i w0 = _mm_add_epi8(_mm_slli_si128(l0, 1), one);
    resolve_regs(false, &w0, &w1, h0, h1, n + 1);
    _mm_storeu_si128((__m128i*)prod, w0);
    _mm_storeu_si128((__m128i*)(prod + 16), w1);
    return n;
}

#else

int32_t load_row(const xdec* x, uint8_t* dst, int32_t shift)
{
    memset(dst, 1, kWork);
    return clamped_pairs(x, dst + shift);
}

#endif

// The larger operand's pairs at positions 1.. of w, the other operand's pairs
// (cut to the rounding window) at the same positions of o, shifted by c.
struct window {
    uint8_t w[kWork];
    uint8_t o[kWork];
    int32_t n; // aligned pairs
};

// False when the other operand starts past the rounding position and cannot
// change the result.
bool align_window(const xdec* frame, const xdec* other, window* win)
{
    int32_t cap = calc_length();
    int32_t c = positive_weight(frame) - positive_weight(other);
    if (c >= cap) {
        return false;
    }
    xdec cut;
    if (c + other->len - 1 > cap) {
        cut = *other;
        abs_move_over_impl(&cut, cap - c);
        other = &cut;
    }
    int32_t nf = load_row(frame, win->w, 0);
    int32_t no = load_row(other, win->o, c);
    win->n = nf > c + no ? nf : c + no;
    return true;
}

int32_t report(int32_t code, int32_t line)
{
    elog_try_report_zverr(code, __FILE__, line);
    return code;
}

// Pairs xd[1..n] (n <= 20) as five limbs of four pairs, least significant
// limb first; the digits are right-aligned in a zero-padded row first so that
// every limb is one straight expression.
void to_limbs(const uint8_t* xd, int32_t n, uint64_t* limbs)
{
    uint32_t d[20] = {};
    for (int32_t i = 1; i <= n; i++) {
        d[20 - n + i - 1] = (uint32_t)(xd[i] - 1);
    }
    for (int32_t k = 0; k < 5; k++) {
        const uint32_t* p = d + 16 - 4 * k;
        limbs[k] = (uint64_t)p[0] * 1000000 + (uint64_t)p[1] * 10000 + (uint64_t)p[2] * 100 + p[3];
    }
}

// Product of two pair strings into prod[1..nx+ny] (positive form), exactly.
// A one-pair multiplier walks the product table; longer ones multiply limbs
// of four pairs, whose constant divisors compile to multiplications.
void multiply_pairs(const uint8_t* xd, int32_t nx, const uint8_t* yd, int32_t ny, uint8_t* prod)
{
    int32_t total = nx + ny;
    if (ny == 1) {
        // Pair i's low digit lands at position i + 1, its high digit at i.
        uint8_t y = yd[1];
        uint8_t high[kWork];
        memset(high, 1, sizeof high);
        prod[1] = 1;
        high[nx + 1] = 1;
        for (int32_t i = 1; i <= nx; i++) {
            const uint8_t* m = xdec_mul_arr.e[xd[i]][y];
            prod[i + 1] = m[0];
            high[i] = m[1];
        }
        resolve_row(false, prod, high, nx + 1);
        return;
    }
    constexpr uint64_t kLimb = 100000000;
    int32_t nxl = (nx + 3) / 4;
    int32_t nyl = (ny + 3) / 4;
    uint64_t xl[5];
    uint64_t yl[5];
    to_limbs(xd, nx, xl);
    to_limbs(yd, ny, yl);
    uint64_t acc[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t i = 0; i < nxl; i++) {
        for (int32_t j = 0; j < nyl; j++) {
            acc[i + j] += xl[i] * yl[j];
        }
    }
    uint64_t carry = 0;
    for (int32_t k = 0; k < nxl + nyl; k++) {
        uint64_t v = acc[k] + carry;
        carry = v / kLimb;
        acc[k] = v % kLimb;
    }
    for (int32_t k = 0; k < nxl + nyl; k++) {
        uint32_t v = (uint32_t)acc[k];
        uint32_t lo = v % 10000;
        uint32_t hi = v / 10000;
        uint32_t digits[4] = {lo % 100, lo / 100, hi % 100, hi / 100};
        for (int32_t m = 0; m < 4; m++) {
            int32_t pos = total - (4 * k + m);
            if (pos >= 1) {
                prod[pos] = (uint8_t)(digits[m] + 1);
            }
        }
    }
}

// left + right, or left - right with flip: every sign case maps onto one
// magnitude addition or subtraction (with the operands' magnitudes, the
// larger-signed one first) and at most a negation of the result.
int32_t signed_sum(const xdec* left, const xdec* right, bool flip, xdec* result)
{
    if (right->sign == XDEC_SIGN_ZERO) {
        *result = *left;
        return 0;
    }
    if (left->sign == XDEC_SIGN_ZERO) {
        if (flip) {
            neg_impl(right, result);
        } else {
            *result = *right;
        }
        return 0;
    }
    bool lneg = left->sign == XDEC_SIGN_NEG;
    bool rneg = (right->sign == XDEC_SIGN_NEG) != flip; // sign of the term added
    xdec lm;
    xdec rm;
    const xdec* l = left;
    const xdec* r = right;
    if (lneg) {
        neg_impl(left, &lm);
        l = &lm;
    }
    if (right->sign == XDEC_SIGN_NEG) {
        neg_impl(right, &rm);
        r = &rm;
    }
    int32_t rc;
    if (lneg == rneg) {
        rc = add_abs_impl(l, r, result);
        if (rc == 0 && lneg) {
            neg_impl(result, result);
        }
    } else if (!lneg) {
        rc = sub_abs_impl(l, r, result);
    } else {
        rc = sub_abs_impl(r, l, result);
    }
    return rc < 0 ? report(rc, __LINE__) : 0;
}

// Product of nonzero values: the magnitudes' product, negated when the
// signs differ.
int32_t by_magnitudes(const xdec* left, const xdec* right, xdec* result,
                      int32_t (*magnitude_op)(const xdec*, const xdec*, xdec*))
{
    bool negate = (left->sign == XDEC_SIGN_NEG) != (right->sign == XDEC_SIGN_NEG);
    xdec l;
    xdec r;
    abs_impl(left, &l);
    abs_impl(right, &r);
    int32_t rc = magnitude_op(&l, &r, result);
    if (rc < 0) {
        return report(rc, __LINE__);
    }
    if (negate) {
        neg_impl(result, result);
    }
    return 0;
}

int32_t cmp_impl(const xdec* left, const xdec* right)
{
    // Comparing through the shorter form's zero byte compares the forms up
    // to their terminating zero bytes.
    int32_t n = left->len < right->len ? left->len : right->len;
    if (n > XDEC_VALUE_SIZE - 1) {
        n = XDEC_VALUE_SIZE - 1;
    }
    // Most forms differ in their first eight bytes: read them as big-endian
    // words, whose order is that of the bytes.
    const uint64_t a8 = rvi::calc::dec::row::load_be(left->value);
    const uint64_t b8 = rvi::calc::dec::row::load_be(right->value);
    if (a8 != b8) {
        if (__builtin_clzll(a8 ^ b8) >> 3 <= n) {
            return a8 < b8 ? -1 : 1;
        }
        return 0; // equal through the zero byte of the shorter form
    }
    if (n < 8) {
        return 0;
    }
#if defined(__SSE2__)
    // Bytes 0..15 and 15..22 of both forms: the first differing byte within
    // the first n + 1 decides.
    __m128i a0 = _mm_loadu_si128((const __m128i*)left->value);
    __m128i a1 = _mm_loadl_epi64((const __m128i*)(left->value + 15));
    __m128i b0 = _mm_loadu_si128((const __m128i*)right->value);
    __m128i b1 = _mm_loadl_epi64((const __m128i*)(right->value + 15));
    uint32_t same = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(a0, b0)) |
                    (((uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(a1, b1)) & 0xFF) << 15);
    uint32_t differ = ~same & ((1u << (n + 1)) - 1);
    if (differ == 0) {
        return 0;
    }
    int32_t i = __builtin_ctz(differ);
    return left->value[i] < right->value[i] ? -1 : 1;
#else
    int c = memcmp(left->value, right->value, (size_t)n + 1);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
#endif
}

void neg_impl(const xdec* src, xdec* dst)
{
    xdec t = *src;
    if (t.sign == XDEC_SIGN_ZERO) {
        *dst = t;
        return;
    }
    int32_t len = t.len > XDEC_VALUE_SIZE - 1 ? XDEC_VALUE_SIZE - 1 : t.len;
    bool was_negative = t.sign == XDEC_SIGN_NEG;
    t.sign = (uint8_t)(255 - t.sign);
    if (len >= 1) {
        t.value[0] = (uint8_t)(255 - t.value[0]);
    }
    // A fixed count with a select vectorises; bytes from len on stay zero.
    for (int32_t i = 1; i < XDEC_VALUE_SIZE - 1; i++) {
        t.value[i] = i < len ? (uint8_t)(102 - t.value[i]) : 0;
    }
    if (!was_negative) {
        if (len <= XDEC_REC_MAX - 1) {
            t.value[len] = XDEC_NEG_TERM;
            len++;
        }
    } else if (len >= 2 && t.value[len - 1] == 0) {
        len--;
    }
    t.len = (uint8_t)len;
    t.value[len] = 0;
    *dst = t;
}

void abs_impl(const xdec* src, xdec* dst)
{
    if (src->sign == XDEC_SIGN_NEG) {
        neg_impl(src, dst);
    } else {
        *dst = *src;
    }
}

int32_t abs_calc_over_impl(uint8_t* arr, int32_t len, int16_t* weight)
{
    int32_t cap = calc_length();
    int32_t w = *weight;
    if (len > cap) {
        if (cap == XDEC_REC_MAX || arr[1] - 1 >= 10) {
            bool up = arr[cap] - 1 >= 50;
            memset(arr + cap, 1, (size_t)(len - cap));
            len = cap;
            if (up) {
                add_at(arr, cap - 1, 1, &w);
            }
        } else {
            // 38 digits with a one-digit first pair: the last kept pair keeps
            // its tens digit and the units digit decides.
            int32_t last = cap;
            int32_t d = arr[last] - 1;
            int32_t units = d % 10;
            arr[last] = (uint8_t)(d - units + 1);
            if (len > last + 1) {
                memset(arr + last + 1, 1, (size_t)(len - last - 1));
            }
            len = last + 1;
            if (units >= 5) {
                add_at(arr, last, 10, &w);
            }
        }
    }
    *weight = (int16_t)w;
    return drop_trailing_zeros(arr, len);
}

void abs_move_over_impl(xdec* x, int32_t keep)
{
    int32_t n = (x->len > XDEC_REC_MAX ? XDEC_REC_MAX : x->len) - 1;
    if (keep < n) {
        n = keep < 0 ? 0 : keep;
    }
    int32_t len = drop_trailing_zeros(x->value, n + 1);
    memset(x->value + len, 0, sizeof x->value - (size_t)len);
    if (len <= 1) {
        *x = xdec_zero;
        return;
    }
    x->len = (uint8_t)len;
    xdec_set_len_prec(x);
}

int32_t add_abs_impl(const xdec* a, const xdec* b, xdec* result)
{
    if (is_zero(a)) {
        *result = *b;
        return 0;
    }
    if (is_zero(b)) {
        *result = *a;
        return 0;
    }
    const xdec* f = a;
    const xdec* g = b;
    if (positive_weight(b) > positive_weight(a)) {
        f = b;
        g = a;
    }
    window win;
    if (!align_window(f, g, &win)) {
        *result = *f;
        return 0;
    }
    uint8_t* w = win.w;
    int32_t n = win.n;
    int32_t weight = positive_weight(f);
    if (resolve_row(false, w, win.o, n) != 0) {
        memmove(w + 2, w + 1, (size_t)n);
        w[1] = 2;
        weight++;
        if (++n > kMaxPairs + 1) {
            n = kMaxPairs + 1; // an aligned length of 22 bytes loses its last pair
        }
    }
    int16_t w16 = (int16_t)weight;
    int32_t len = abs_calc_over_impl(w, n + 1, &w16);
    if (weight_out_of_range(w16)) {
        return XDEC_EC_OVERFLOW;
    }
    store_positive(result, w, len, w16);
    return 0;
}

int32_t sub_abs_impl(const xdec* a, const xdec* b, xdec* result)
{
    if (is_zero(a)) {
        neg_impl(b, result);
        return 0;
    }
    if (is_zero(b)) {
        *result = *a;
        return 0;
    }
    int32_t order = cmp_impl(a, b);
    if (order == 0) {
        *result = xdec_zero;
        return 0;
    }
    bool swapped = order < 0;
    if (swapped) {
        const xdec* t = a;
        a = b;
        b = t;
    }
    window win;
    if (!align_window(a, b, &win)) {
        if (swapped) {
            neg_impl(a, result);
        } else {
            *result = *a;
        }
        return 0;
    }
    uint8_t* w = win.w;
    int32_t n = win.n;
    resolve_row(true, w, win.o, n);
    int16_t weight = (int16_t)positive_weight(a);
    int32_t len = n + 1;
    // Rounded only when the difference fills the window from position 1 on;
    // after cancellation the pair at the rounding position still fits.
    if (n == calc_length() && w[1] != 1) {
        len = abs_calc_over_impl(w, len, &weight);
    }
    int32_t first = 1;
    while (first < len && w[first] == 1) {
        first++;
    }
    if (first > 1) {
        memmove(w + 1, w + first, (size_t)(len - first));
        len -= first - 1;
        weight = (int16_t)(weight - (first - 1));
    }
    len = drop_trailing_zeros(w, len);
    if (weight_out_of_range(weight)) {
        return XDEC_EC_OVERFLOW;
    }
    store_positive(result, w, len, weight);
    if (swapped) {
        neg_impl(result, result);
    }
    return 0;
}

int32_t mul_abs_impl(const xdec* a, const xdec* b, xdec* result)
{
    if (is_zero(a) || is_zero(b)) {
        *result = xdec_zero;
        return 0;
    }
    const xdec* x = a;
    const xdec* y = b;
    if (b->len > a->len) {
        x = b;
        y = a;
    }
    int32_t weight = positive_weight(x) + positive_weight(y);
    if (weight_out_of_range(weight)) {
        return XDEC_EC_OVERFLOW;
    }
    uint8_t prod[kProdWork];
    int32_t nx;
    int32_t ny;
#if defined(__SSE2__)
    if (y->len == 2) {
        // The long division's trial products: a row times one pair.
        nx = product_by_pair(x, (uint32_t)(clamp_digit(y->value[1]) - 1), prod);
        ny = 1;
    } else
#endif
    {
        uint8_t xd[kWork];
        uint8_t yd[kWork];
        nx = clamped_pairs(x, xd);
        ny = clamped_pairs(y, yd);
        memset(prod, 1, sizeof prod);
        multiply_pairs(xd, nx, yd, ny, prod);
    }
    int32_t total = nx + ny;
    uint8_t* arr = prod;
    if (prod[1] != 1) {
        if (weight_out_of_range(++weight)) {
            return XDEC_EC_OVERFLOW;
        }
    } else {
        arr = prod + 1; // the first significant pair is position 2
        total--;
    }
    int16_t w16 = (int16_t)weight;
    int32_t len = abs_calc_over_impl(arr, drop_trailing_zeros(arr, total + 1), &w16);
    if (weight_out_of_range(w16)) {
        return XDEC_EC_OVERFLOW;
    }
    store_positive(result, arr, len, w16);
    return 0;
}

int32_t set_result_impl(xdec* result, uint8_t* q, int32_t filled, int32_t lead_zeros)
{
    int32_t first = 1;
    while (first <= filled && q[first] == 1) {
        first++;
    }
    int32_t weight = result->weight - lead_zeros - (first - 1);
    if (first > filled) {
        *result = xdec_zero;
        return 0;
    }
    if (first > 1) {
        memmove(q + 1, q + first, (size_t)(filled - first + 1));
        filled -= first - 1;
    }
    // Checked after rounding only: a carry may lift a weight of -65 into range.
    int16_t w16 = (int16_t)(weight < -1000 ? -1000 : weight);
    int32_t len = abs_calc_over_impl(q, filled + 1, &w16);
    if (weight_out_of_range(w16)) {
        return XDEC_EC_OVERFLOW;
    }
    store_positive(result, q, len, w16);
    return 0;
}

} // namespace

extern "C" {

const xdec_sum_table xdec_add_arr = build_add();
const xdec_sum_table xdec_sub_arr = build_sub();
const xdec_prod_table xdec_mul_arr = build_mul();

int32_t xdec_cmp(const xdec* left, const xdec* right)
{
    return cmp_impl(left, right);
}

void xdec_neg(const xdec* src, xdec* dst)
{
    neg_impl(src, dst);
}

void xdec_abs(const xdec* src, xdec* dst)
{
    abs_impl(src, dst);
}

int32_t xdec_abs_calc_over(uint8_t* arr, int32_t len, int16_t* weight)
{
    return abs_calc_over_impl(arr, len, weight);
}

void xdec_abs_move_over(xdec* x, int32_t keep)
{
    abs_move_over_impl(x, keep);
}

int32_t xdec_add_abs(const xdec* a, const xdec* b, xdec* result)
{
    return add_abs_impl(a, b, result);
}

int32_t xdec_sub_abs(const xdec* a, const xdec* b, xdec* result)
{
    return sub_abs_impl(a, b, result);
}

int32_t xdec_mul_abs(const xdec* a, const xdec* b, xdec* result)
{
    return mul_abs_impl(a, b, result);
}

int32_t xdec_set_result(xdec* result, uint8_t* q, int32_t filled, int32_t lead_zeros)
{
    return set_result_impl(result, q, filled, lead_zeros);
}

int32_t xdec_add(const xdec* left, const xdec* right, xdec* result)
{
    return signed_sum(left, right, false, result);
}

int32_t xdec_sub(const xdec* left, const xdec* right, xdec* result)
{
    return signed_sum(left, right, true, result);
}

int32_t xdec_mul(const xdec* left, const xdec* right, xdec* result)
{
    if (left->sign == XDEC_SIGN_ZERO || right->sign == XDEC_SIGN_ZERO) {
        *result = xdec_zero;
        return 0;
    }
    return by_magnitudes(left, right, result, mul_abs_impl);
}

} // extern "C"

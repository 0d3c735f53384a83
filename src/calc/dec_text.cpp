// Decimal text.  The reader checks the text's shape first (blanks, sign,
// exponent letter, exponent, mantissa characters) in the order that decides
// which error a bad text gets, then pairs the significant digits around the
// decimal exponent of the first one and rounds once, with the arithmetic's
// rounding, when a 21st pair exists.  Plain digits with at most one point,
// the common case, are recognised in one scan of eight bytes a step.  The
// printers write the pairs two characters at a time from one table; every
// printed length is worked out from the stored pairs before anything is
// written, so a record whose precision fields disagree with its bytes cannot
// push text past the room it was given.
#include "calc/dec_text.h"

#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "calc/dec_arith.h"
#include "calc/dec_internal.h"
#include "calc/dec_round.h"
#include "util/c_num.h"
#include "util/str.h"

namespace {

using rvi::calc::dec::kMaxPairs;
using rvi::calc::dec::kPairRow;
using rvi::calc::dec::report;

// An exponent beyond this decides the outcome by itself (zero or overflow)
// for any mantissa the reader takes; larger exponents stop growing here
// instead of wrapping.
constexpr int64_t kExponentCap = 100000000;

constexpr char kTwoDigits[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline bool is_digit(char c)
{
    return (unsigned char)(c - '0') < 10;
}

inline char* put2(char* o, uint32_t pair)
{
    memcpy(o, kTwoDigits + 2 * pair, 2);
    return o + 2;
}

int32_t max_int_digits()
{
    return g_xdec_max_len > 0 && g_xdec_max_len <= 40 ? g_xdec_max_len : 40;
}

// ---- reading ----

int32_t read_zero(xdec* v, int32_t rc)
{
    *v = xdec_zero;
    return rc;
}

// First byte of [a, b) that is not a decimal digit, or b.  Eight bytes at a
// time: every byte of a word is a digit when its high nibble is 3 and adding
// 6 keeps it so.
const char* skip_digits(const char* a, const char* b)
{
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
    constexpr uint64_t kThree = 0x3030303030303030ull;
    constexpr uint64_t kSix = 0x0606060606060606ull;
    while (b - a >= 8) {
        uint64_t v;
        memcpy(&v, a, 8);
        if ((v & kHigh) != kThree || ((v + kSix) & kHigh) != kThree) {
            break;
        }
        a += 8;
    }
    while (a < b && is_digit(*a)) {
        a++;
    }
    return a;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "digit words are read little-endian");

// Digits d[0..2k) (characters) to k pairs 0..99 at pairs[1..k], eight
// digits to four pairs per step; d holds room for a multiple of eight.
void digits_to_pairs(const char* d, int32_t k, uint8_t* pairs)
{
    constexpr uint64_t kZeros = 0x3030303030303030ull;
    for (int32_t i = 0; i < k; i += 4) {
        uint64_t v;
        memcpy(&v, d + 2 * i, 8);
        v -= kZeros;
        // byte 2j: tens * 10 + units of the pair j
        uint64_t t = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
        t = (t | (t >> 8)) & 0x0000FFFF0000FFFFull;
        t = (t | (t >> 16)) & 0x00000000FFFFFFFFull;
        uint32_t four = (uint32_t)t;
        memcpy(pairs + 1 + i, &four, 4);
    }
}

// The exponent rules of a text that is not plain digits: finds the letter
// (the first 'e', or the first 'E' when there is no 'e': "1E5e3" has the
// mantissa "1E5"), refuses a letter with nothing to act on, and reads the
// exponent by its full value, saturating.
int32_t read_exponent(const char* p, const char* end, bool lead_zeros, const char** mend, int64_t* exp10)
{
    size_t rest = (size_t)(end - p);
    const char* ex = (const char*)memchr(p, 'e', rest);
    if (ex == nullptr) {
        ex = (const char*)memchr(p, 'E', rest);
    }
    if (ex == nullptr) {
        return 0;
    }
    if ((!lead_zeros && ex == p) || ex == end - 1) {
        return XDEC_EC_INVALID_NUMBER; // e5, +e5, 1e, 0e
    }
    if (!lead_zeros && *p == '.' && ex == p + 1) {
        return XDEC_EC_INVALID_NUMBER; // .e5
    }
    *mend = ex;
    const char* q = ex + 1;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        q++;
    }
    int64_t e = 0;
    for (; q < end; q++) {
        if (!is_digit(*q)) {
            return XDEC_EC_CAST_FAIL;
        }
        if (e < kExponentCap) {
            e = e * 10 + (*q - '0');
        }
    }
    *exp10 = negative ? -e : e;
    return 0;
}

// A mantissa [p, mend) of digits around at most one point (dot), leading
// zeros gone, times 10^exp10: the value, rounded to the calculation length.
int32_t read_mantissa(xdec* out, const char* p, const char* mend, const char* dot, int64_t exp10,
                      bool negative)
{
    // Trailing zeros and points are set aside.
    ptrdiff_t last = mend - p - 1;
    while (last >= 0 && (p[last] == '0' || p[last] == '.')) {
        last--;
    }
    if (last < 0) {
        return read_zero(out, 0); // "-.", "00e5", "0.000"
    }
    const char* last_nz = p + last;
    const char* int_end = dot != nullptr ? dot : mend;
    int64_t int_len = int_end - p; // every integer digit, trailing zeros too
    // Integer digits as the limit counts them: up to the point when there is
    // one, else up to the last nonzero digit (trailing zeros join the
    // exponent).  The exponent itself does not count.
    int64_t counted = dot != nullptr ? int_len : (last_nz - p) + 1;
    if (counted > max_int_digits()) {
        return XDEC_EC_OVERFLOW;
    }
    // Decimal exponent t1 of the first significant digit.
    const char* first = p;
    int64_t t1;
    if (int_len > 0) {
        t1 = int_len - 1 + exp10;
    } else {
        first = dot + 1;
        while (*first == '0') {
            first++;
        }
        t1 = -(int64_t)(first - dot) + exp10;
    }
    int64_t w64 = t1 >= 0 ? t1 / 2 : -((1 - t1) / 2);
    if (w64 > XDEC_MAX_WEIGHT) {
        return XDEC_EC_OVERFLOW;
    }
    // The significant digits, at most 21 pairs of them, in two runs around
    // the point, after a 0 when the first digit's exponent is even (it is
    // the units digit of its pair).
    constexpr int32_t kTake = 2 * (kMaxPairs + 1);
    const int32_t lead = (t1 & 1) ? 0 : 1;
    const char* sig_end = last_nz + 1;
    int32_t room = kTake - lead;
    const char* a1 = first;
    int32_t k1 = first < int_end ? (int32_t)((sig_end < int_end ? sig_end : int_end) - first) : 0;
    k1 = k1 > room ? room : k1;
    const char* a2 = dot != nullptr && first > dot ? first : (dot != nullptr ? dot + 1 : sig_end);
    int32_t k2 = dot != nullptr && sig_end > a2 ? (int32_t)(sig_end - a2) : 0;
    k2 = k2 > room - k1 ? room - k1 : k2;
    const int32_t n = lead + k1 + k2;
    uint8_t d[kPairRow + 8];
    int32_t pairs = (n + 1) / 2;
    if (n <= 16) {
        // Short: two digits a step, straight from the text; a tens digit
        // left at the end of a run pairs with the next run's first digit.
        int32_t tens = lead ? 0 : -1;
        int32_t m = 0;
        for (int32_t run = 0; run < 2; run++) {
            const char* q = run == 0 ? a1 : a2;
            const char* qe = q + (run == 0 ? k1 : k2);
            if (tens >= 0 && q < qe) {
                d[++m] = (uint8_t)(tens * 10 + (*q++ - '0'));
                tens = -1;
            }
            for (; qe - q >= 2; q += 2) {
                d[++m] = (uint8_t)((q[0] - '0') * 10 + (q[1] - '0'));
            }
            if (q < qe) {
                tens = *q - '0';
            }
        }
        if (tens >= 0) {
            d[++m] = (uint8_t)(tens * 10);
        }
    } else {
        // Long: one row of digits, '0' up to whole words, four pairs a word.
        char row[kTake + 16];
        row[0] = '0';
        memcpy(row + lead, a1, (size_t)k1);
        memcpy(row + lead + k1, a2, (size_t)k2);
        memset(row + n, '0', 16);
        digits_to_pairs(row, pairs, d);
    }
    int32_t w = (int32_t)(w64 < -1000 ? -1000 : w64);
    if (pairs + 1 > g_xdec_calcing_len) {
        // Rounded once, by the arithmetic's rule for the calculation length.
        uint8_t arr[32];
        for (int32_t i = 1; i <= pairs; i++) {
            arr[i] = (uint8_t)(d[i] + 1);
        }
        int16_t w16 = (int16_t)w;
        pairs = xdec_abs_calc_over(arr, pairs + 1, &w16) - 1;
        w = w16;
        for (int32_t i = 1; i <= pairs; i++) {
            d[i] = (uint8_t)(arr[i] - 1);
        }
    } else {
        while (pairs > 0 && d[pairs] == 0) {
            pairs--;
        }
    }
    if (w > XDEC_MAX_WEIGHT) {
        return XDEC_EC_OVERFLOW;
    }
    // Checked after the rounding, which may lift a weight of -65 to 10^-128.
    if (w < XDEC_MIN_WEIGHT || pairs <= 0) {
        return read_zero(out, 0);
    }
    rvi::calc::dec::from_pairs(out, negative, w, d, pairs);
    return 0;
}

int32_t read_text(xdec* out, const char* text, uint32_t len)
{
    if (len == 0) {
        return read_zero(out, XDEC_EC_EMPTY_TEXT);
    }
    if (len > XDEC_TEXT_MAX) {
        return XDEC_EC_OVERFLOW;
    }
    if (text == nullptr) {
        return XDEC_EC_CAST_FAIL;
    }
    const char* p = text;
    const char* end = text + len;
    while (p < end && *p == ' ') {
        p++;
    }
    if (p == end) {
        return read_zero(out, XDEC_EC_EMPTY_TEXT);
    }
    bool lead_zeros = false;
    while (p < end && *p == '0') {
        p++;
        lead_zeros = true;
    }
    if (p == end) {
        return read_zero(out, 0);
    }
    while (end > p && end[-1] == ' ') {
        end--;
    }
    if (p == end) {
        return read_zero(out, 0);
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        if (lead_zeros || p + 1 == end) {
            return XDEC_EC_INVALID_NUMBER;
        }
        negative = *p == '-';
        p++;
        while (p < end && *p == '0') {
            p++;
            lead_zeros = true;
        }
        if (p == end) {
            return read_zero(out, 0);
        }
    }

    // The common shape, digits with at most one point, is recognised in one
    // scan; anything else (an exponent, a bad character) takes the full
    // rules, whose order decides which error a bad text gets.
    const char* dot = nullptr;
    const char* mend = end;
    int64_t exp10 = 0;
    const char* stop = skip_digits(p, end);
    if (stop < end && *stop == '.') {
        dot = stop;
        stop = skip_digits(stop + 1, end);
    }
    if (stop < end) {
        int32_t rc = read_exponent(p, end, lead_zeros, &mend, &exp10);
        if (rc < 0) {
            return rc;
        }
        // Mantissa: digits and at most one point.
        dot = (const char*)memchr(p, '.', (size_t)(mend - p));
        const char* ie = dot != nullptr ? dot : mend;
        if (skip_digits(p, ie) != ie || (dot != nullptr && skip_digits(dot + 1, mend) != mend)) {
            return XDEC_EC_CAST_FAIL;
        }
    }
    return read_mantissa(out, p, mend, dot, exp10, negative);
}

// ---- printing ----

// A magnitude as plain pairs with its sign, and the derived precision and
// scale (from the pairs, not the record's fields).
struct digits {
    uint8_t d[kPairRow];
    int32_t n;
    int32_t w;
    bool neg;
    int32_t int_digits; // 0 below 1
    int32_t scale;
};

void load(const xdec* x, digits* g)
{
    g->neg = x->sign == XDEC_SIGN_NEG;
    g->n = rvi::calc::dec::pairs_of(x, g->d);
    while (g->n > 0 && g->d[g->n] == 0) {
        g->n--;
    }
    if (g->n == 0) {
        g->neg = false;
        g->w = 0;
        g->int_digits = 0;
        g->scale = 0;
        return;
    }
    g->w = rvi::calc::dec::weight_of(x);
    if (g->d[1] == 0) {
        // A malformed leading zero pair: print the digits that are there.
        int32_t lead = 1;
        while (g->d[lead] == 0) {
            lead++;
        }
        memmove(g->d + 1, g->d + lead, (size_t)(g->n - lead + 1));
        g->n -= lead - 1;
        g->w -= lead - 1;
    }
    // In 32 bits: a malformed exponent byte may put the weight far below
    // -64, where the scale no longer fits the record's byte fields.
    const int32_t n = g->n;
    const int32_t w = g->w;
    g->scale = n > w + 1 ? 2 * (n - w - 1) - (g->d[n] % 10 == 0 ? 1 : 0) : 0;
    g->int_digits = w < 0 ? 0 : 2 * (w + 1) - (g->d[1] < 10 ? 1 : 0);
}

// The length xdec_to_char_len reports: one more than an integer needs.
int64_t char_len(const digits& g)
{
    if (g.n == 0) {
        return 1;
    }
    int64_t l = g.int_digits == 0 ? g.scale + 2 : g.int_digits + g.scale + 1;
    return l + (g.neg ? 1 : 0);
}

// The exact length of the plain text.
int64_t plain_len(const digits& g)
{
    if (g.n == 0) {
        return 1;
    }
    return (g.neg ? 1 : 0) + (g.int_digits == 0 ? 1 : g.int_digits) + (g.scale > 0 ? 1 + g.scale : 0);
}

// Writes the plain text (no zero byte); returns its length.
int32_t write_plain(const digits& g, char* out)
{
    char* o = out;
    if (g.n == 0) {
        *o = '0';
        return 1;
    }
    if (g.neg) {
        *o++ = '-';
    }
    const int32_t n = g.n;
    const int32_t w = g.w;
    if (w < 0) {
        *o++ = '0';
        *o++ = '.';
        memset(o, '0', (size_t)(2 * (-w - 1)));
        o += 2 * (-w - 1);
        for (int32_t i = 1; i <= n; i++) {
            o = put2(o, g.d[i]);
        }
    } else {
        int32_t ip = n < w + 1 ? n : w + 1;
        if (g.d[1] < 10) {
            *o++ = (char)('0' + g.d[1]);
        } else {
            o = put2(o, g.d[1]);
        }
        for (int32_t i = 2; i <= ip; i++) {
            o = put2(o, g.d[i]);
        }
        if (n < w + 1) {
            memset(o, '0', (size_t)(2 * (w + 1 - n)));
            o += 2 * (w + 1 - n);
            return (int32_t)(o - out);
        }
        if (n == w + 1) {
            return (int32_t)(o - out);
        }
        *o++ = '.';
        for (int32_t i = w + 2; i <= n; i++) {
            o = put2(o, g.d[i]);
        }
    }
    if (g.d[n] % 10 == 0) {
        o--; // the last fraction pair's units digit is 0
    }
    return (int32_t)(o - out);
}

// Plain text in room characters, rounded to fit; the worker of
// xdec_to_char2.
int32_t plain_in_room(const xdec* value, char* buf, uint32_t room, uint32_t* out_len)
{
    digits g;
    load(value, &g);
    int64_t l = char_len(g);
    if (l > (int64_t)room) {
        int64_t int_width = l - g.scale - 1;
        if ((int64_t)room < int_width) {
            return XDEC_EC_CAST_FAIL;
        }
        int64_t places = (int64_t)room == int_width ? 0 : (int64_t)room - int_width - 1;
        xdec r;
        int32_t rc = xdec_round(value, 0, (int32_t)places, &r);
        if (rc < 0) {
            return rc;
        }
        load(&r, &g);
    }
    int64_t n = plain_len(g);
    if (n > (int64_t)room) {
        return XDEC_EC_CAST_FAIL; // a carry added an integer digit: 99999.9 in 5
    }
    int32_t written = write_plain(g, buf);
    buf[written] = '\0';
    if (out_len != nullptr) {
        *out_len = (uint32_t)written;
    }
    return 0;
}

int32_t write_scientific(const digits& g, char* out)
{
    char* o = out;
    if (g.n == 0) {
        *o++ = '0';
        *o = '\0';
        return 1;
    }
    if (g.neg) {
        *o++ = '-';
    }
    const int32_t n = g.n;
    int32_t exp10;
    bool show_exp;
    if (g.d[1] < 10) {
        *o++ = (char)('0' + g.d[1]);
        if (n > 1) {
            *o++ = '.';
        }
        exp10 = 2 * g.w;
        show_exp = g.w != 0;
    } else {
        *o++ = kTwoDigits[2 * g.d[1]];
        *o++ = '.';
        *o++ = kTwoDigits[2 * g.d[1] + 1];
        exp10 = 2 * g.w + 1;
        show_exp = true;
    }
    for (int32_t i = 2; i <= n; i++) {
        o = put2(o, g.d[i]);
    }
    if (n > 1 && g.d[n] % 10 == 0) {
        o--;
    }
    if (show_exp) {
        *o++ = 'E';
        if (exp10 < 0) {
            *o++ = '-';
            exp10 = -exp10;
        }
        if (exp10 >= 100) {
            *o++ = (char)('0' + exp10 / 100);
            o = put2(o, (uint32_t)(exp10 % 100));
        } else if (exp10 >= 10) {
            o = put2(o, (uint32_t)exp10);
        } else {
            *o++ = (char)('0' + exp10);
        }
    }
    *o = '\0';
    return (int32_t)(o - out);
}

bool same_letters(const char* text, const char* lower, uint32_t len)
{
    for (uint32_t i = 0; i < len; i++) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = (char)(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

// 1 +infinity, 2 NaN, 3 -infinity, 0 none.
int32_t special_kind(const char* text, uint32_t len)
{
    if (text == nullptr) {
        return 0;
    }
    if ((len == 3 && same_letters(text, "inf", 3)) || (len == 8 && same_letters(text, "infinity", 8))) {
        return 1;
    }
    if (len == 3 && same_letters(text, "nan", 3)) {
        return 2;
    }
    if ((len == 4 && same_letters(text, "-inf", 4)) || (len == 9 && same_letters(text, "-infinity", 9))) {
        return 3;
    }
    return 0;
}

// The value named by a special text, as the bit pattern of its kind.
template <typename Bits, typename Value>
int32_t special_from(int32_t enable, const char* text, uint32_t len, const Bits* bits, Value* out)
{
    static_assert(sizeof(Bits) == sizeof(Value), "a bit pattern per value");
    int32_t kind = enable == 0 ? 0 : special_kind(text, len);
    if (kind == 0) {
        return ZV_SPECIAL_NONE;
    }
    memcpy(out, &bits[kind], sizeof *out);
    return 0;
}

// Pads the fraction of a plain text with zeros up to s digits as far as
// room allows; a lone point is written only when a zero can follow it.
void pad_fraction(char* buf, uint32_t* len, uint32_t room, uint32_t s)
{
    if (s == 0) {
        return;
    }
    uint32_t n = *len;
    const char* dot = (const char*)memchr(buf, '.', n);
    uint32_t frac = 0;
    if (dot == nullptr) {
        if (n + 2 > room) {
            return;
        }
        buf[n++] = '.';
    } else {
        frac = (uint32_t)(buf + n - dot - 1);
    }
    while (frac < s && n < room) {
        buf[n++] = '0';
        frac++;
    }
    buf[n] = '\0';
    *len = n;
}

// Nonzero when a byte of x lies outside 1 .. 100 (a stored digit pair is d + 1): a zero byte
// borrows into its top bit, one above 100 reaches it when 27 is added, one from 128 has it.
// A borrow or carry only ever starts at a byte that is itself out of range.
inline uint64_t pairs_bad(uint64_t x)
{
    constexpr uint64_t k01 = 0x0101010101010101ULL;
    constexpr uint64_t k80 = 0x8080808080808080ULL;
    return (((x - k01) & ~x) | ((x + 27 * k01) | x)) & k80;
}

// Every one of the n (1 .. 24) bytes at p is a digit pair: checked a word at a time with
// overlapping loads that read no byte outside p[0 .. n).
inline bool pairs_in_range(const uint8_t* p, uint32_t n)
{
    uint64_t bad;
    if (n >= 8) {
        uint64_t a, b;
        memcpy(&a, p, 8);
        memcpy(&b, p + n - 8, 8);
        bad = pairs_bad(a) | pairs_bad(b);
        if (n > 16) {
            memcpy(&a, p + 8, 8);
            bad |= pairs_bad(a);
        }
    } else if (n >= 4) {
        uint32_t a, b;
        memcpy(&a, p, 4);
        memcpy(&b, p + n - 4, 4);
        bad = pairs_bad(a | (uint64_t)b << 32);
    } else {
        // One to three bytes, the rest of the word filled with pairs that pass.
        bad = pairs_bad(0x0101010101000000ULL | p[0] | (uint64_t)p[n / 2] << 8 | (uint64_t)p[n - 1] << 16);
    }
    return bad == 0;
}

// Positive forms only: exponent byte 193 + weight above the zero byte, 1 .. 20 pairs of d + 1,
// none a leading or trailing zero pair (as xdec_validate requires).
inline bool plain_fast_form(const uint8_t* rec, uint32_t len)
{
    return rec != nullptr && len >= 2 && len <= XDEC_REC_MAX && rec[0] > XDEC_SIGN_ZERO && rec[0] != 255 &&
           rec[1] != 1 && rec[len - 1] != 1 && pairs_in_range(rec + 1, len - 1);
}

// The plain text of a form plain_fast_form took, in buf: its length (no zero byte).
inline int32_t write_plain_fast(const uint8_t* rec, uint32_t len, char* buf)
{
    const int32_t n = (int32_t)len - 1;
    const int32_t w = (int32_t)rec[0] - XDEC_SIGN_POS;
    char* o = buf;
    if (w < 0) {
        *o++ = '0';
        *o++ = '.';
        memset(o, '0', (size_t)(2 * (-w - 1)));
        o += 2 * (-w - 1);
        for (int32_t i = 1; i <= n; i++)
            o = put2(o, rec[i] - 1u);
    } else {
        const int32_t ip = n < w + 1 ? n : w + 1;
        const uint32_t first = rec[1] - 1u;
        if (first < 10)
            *o++ = (char)('0' + first);
        else
            o = put2(o, first);
        for (int32_t i = 2; i <= ip; i++)
            o = put2(o, rec[i] - 1u);
        if (n < w + 1) {
            memset(o, '0', (size_t)(2 * (w + 1 - n)));
            return (int32_t)(o + 2 * (w + 1 - n) - buf);
        }
        if (n == w + 1)
            return (int32_t)(o - buf);
        *o++ = '.';
        for (int32_t i = w + 2; i <= n; i++)
            o = put2(o, rec[i] - 1u);
    }
    if ((rec[n] - 1u) % 10 == 0)
        o--; // the last fraction pair's units digit is 0
    return (int32_t)(o - buf);
}

} // namespace

extern "C" {

int32_t xdec_from_char(xdec* value, const char* text, uint32_t len)
{
    return read_text(value, text, len);
}

int32_t xdec_from_char_with_len_prec_low(const char* text, uint32_t len, uint8_t p, uint8_t s,
                                         int32_t empty_is_ok, xdec* value)
{
    xdec w;
    int32_t rc = read_text(&w, text, len);
    if (rc < 0) {
        return report(rc, __FILE__, __LINE__);
    }
    int32_t result = (rc == XDEC_EC_EMPTY_TEXT && empty_is_ok == 0) ? XDEC_EC_EMPTY_TEXT : 0;
    rc = xdec_fit_with_len_prec(&w, p, s);
    if (rc < 0) {
        return rc;
    }
    *value = w;
    return result;
}

int32_t xdec_fit_with_len_prec(xdec* value, uint8_t p, uint8_t s)
{
    int32_t rc;
    if (s == XDEC_FLOAT_SCALE) {
        rc = xdec_to_float_xdec(value, p, value);
    } else {
        // A signed difference, as when a decimal is fitted to a type: a
        // precision below the scale refuses every nonzero value.
        if (value->sign != XDEC_SIGN_ZERO && p != 0 && s != 0 &&
            (int32_t)p - (int32_t)s < rvi::calc::dec::int_digits(value)) {
            return report(XDEC_EC_STR_TRUNC, __FILE__, __LINE__);
        }
        rc = xdec_format(value, p, s);
    }
    return rc < 0 ? report(rc, __FILE__, __LINE__) : 0;
}

int32_t xdec_from_char_with_len_prec(const char* text, uint32_t len, uint8_t p, uint8_t s, xdec* value)
{
    return xdec_from_char_with_len_prec_low(text, len, p, s, 1, value);
}

int32_t xdec_from_char_with_len_prec2(const char* text, uint32_t len, uint8_t p, uint8_t s, xdec* value)
{
    return xdec_from_char_with_len_prec_low(text, len, p, s, 0, value);
}

int32_t xdec_to_char(const xdec* value, char* buf, uint32_t buf_size, uint32_t* out_len)
{
    digits g;
    load(value, &g);
    char text[XDEC_SCI_TEXT_BUF + 8];
    int32_t n = write_scientific(g, text);
    if ((uint32_t)n >= buf_size) {
        return report(XDEC_EC_CAST_FAIL, __FILE__, __LINE__);
    }
    memcpy(buf, text, (size_t)n + 1);
    if (out_len != nullptr) {
        *out_len = (uint32_t)n;
    }
    return 0;
}

int32_t xdec_to_char_len(const xdec* value)
{
    digits g;
    load(value, &g);
    return (int32_t)char_len(g);
}

int32_t xdec_rec_plain_fast(const uint8_t* rec, uint32_t len, char* buf)
{
    if (!plain_fast_form(rec, len))
        return -1;
    return write_plain_fast(rec, len, buf);
}

int32_t xdec_rec_plain_fast_to(const uint8_t* rec, uint32_t len, char* dst, int64_t cap)
{
    if (!plain_fast_form(rec, len))
        return -1;
    char t[XDEC_PLAIN_FAST_BUF];
    const int32_t n = write_plain_fast(rec, len, t);
    if ((int64_t)n + 1 > cap)
        return -1;
    utl_copy_short(dst, t, (size_t)n);
    dst[n] = '\0';
    return n;
}

int32_t xdec_to_char2(const xdec* value, char* buf, uint32_t room, uint32_t* out_len)
{
    int32_t rc = plain_in_room(value, buf, room, out_len);
    return rc < 0 ? report(rc, __FILE__, __LINE__) : 0;
}

int32_t xdec_to_char_with_zero(const xdec* value, char* buf, uint32_t room, uint16_t p, uint16_t s,
                               uint32_t* out_len)
{
    if ((p == 0 && s == 0) || s == XDEC_FLOAT_SCALE) {
        return xdec_to_char2(value, buf, room, out_len);
    }
    xdec v = *value;
    int32_t code = 0;
    xdec_check_format(&v, p, s, &code);
    if (code < 0) {
        return report(code, __FILE__, __LINE__);
    }
    if (v.rscale > s) {
        xdec r;
        int32_t rc = xdec_round(&v, p, s, &r);
        if (rc < 0) {
            return report(rc, __FILE__, __LINE__); // also a carry past p - s: 9.999 at (3, 2)
        }
        v = r;
    }
    if (room < 1) {
        return report(XDEC_EC_CAST_FAIL, __FILE__, __LINE__);
    }
    uint32_t len = 0;
    if (v.sign == XDEC_SIGN_ZERO) {
        buf[0] = '0';
        buf[1] = '\0';
        len = 1;
    } else {
        int32_t rc = plain_in_room(&v, buf, room, &len);
        if (rc < 0) {
            return report(rc, __FILE__, __LINE__);
        }
        pad_fraction(buf, &len, room, s);
    }
    if (out_len != nullptr) {
        *out_len = len;
    }
    return 0;
}

int32_t xdec_to_char2_without_dot(const xdec* value, char* buf, int32_t n, int32_t* out_index)
{
    if (n < 0) {
        return report(XDEC_EC_CAST_FAIL, __FILE__, __LINE__);
    }
    // Rounded to n places with no precision check: a carry into a new
    // integer digit is kept (99.95 at one place prints 1000), which is how
    // the format models see that the value outgrew their positions.
    xdec v = *value;
    if ((int32_t)v.rscale > n) {
        xdec r;
        int32_t rc = xdec_round(&v, 0, n, &r);
        if (rc < 0) {
            return report(rc, __FILE__, __LINE__);
        }
        v = r;
    }
    digits g;
    load(&v, &g);
    if (g.n == 0) {
        buf[0] = '0';
        buf[1] = '\0';
        if (out_index != nullptr) {
            *out_index = 0;
        }
        return 0;
    }
    if (g.scale > n) {
        // Only a record whose scale field disagrees with its pairs.
        return report(XDEC_EC_INVALID, __FILE__, __LINE__);
    }
    int64_t total = (g.neg ? 1 : 0) + (g.int_digits == 0 ? 1 : g.int_digits) + (int64_t)n;
    if (total > XDEC_DIGITS_BUF - 1) {
        return report(XDEC_EC_CAST_FAIL, __FILE__, __LINE__);
    }
    int32_t len = write_plain(g, buf);
    if (g.scale > 0) {
        // Close the gap of the point: the fraction moves one place left.
        char* dot = (char*)memchr(buf, '.', (size_t)len);
        memmove(dot, dot + 1, (size_t)(buf + len - dot - 1));
        len--;
    }
    memset(buf + len, '0', (size_t)(n - g.scale));
    len += n - g.scale;
    buf[len] = '\0';
    if (out_index != nullptr) {
        *out_index = len - 1;
    }
    return 0;
}

int32_t zv_dou2char(int32_t kind, char* buf, double value)
{
    if (value == 0.0) {
        memcpy(buf, "0E0", 4);
        return 3;
    }
    if (isnan(value) || isinf(value)) {
        int n = utl_c_snprintf(buf, ZV_DOU2CHAR_BUF, kind != 0 ? "%1.15f" : "%1.7f", value);
        return n < 0 ? 0 : n;
    }
    char t[64];
    int n = utl_c_snprintf(t, sizeof t, kind != 0 ? "%1.15E" : "%1.7E", value);
    const char* e = (const char*)memchr(t, 'E', n > 0 ? (size_t)n : 0);
    if (e == nullptr) {
        buf[0] = '\0';
        return 0;
    }
    size_t m = (size_t)(e - t);
    while (m > 0 && t[m - 1] == '0') {
        m--;
    }
    if (m > 0 && t[m - 1] == '.') {
        m--;
    }
    char* o = buf;
    memcpy(o, t, m);
    o += m;
    *o++ = 'E';
    const char* q = e + 1;
    if (*q == '-') {
        *o++ = '-';
        q++;
    } else if (*q == '+') {
        q++;
    }
    while (*q == '0' && q[1] != '\0') {
        q++;
    }
    size_t k = strlen(q);
    memcpy(o, q, k);
    o += k;
    *o = '\0';
    return (int32_t)(o - buf);
}

int32_t zv_double_special_from_str(int32_t enable, const char* text, uint32_t len, double* out)
{
    static const uint64_t bits[4] = {0, 0x7FF0000000000000ull, 0x7FF8000000000000ull, 0xFFF0000000000000ull};
    return special_from(enable, text, len, bits, out);
}

int32_t zv_float_special_from_str(int32_t enable, const char* text, uint32_t len, float* out)
{
    static const uint32_t bits[4] = {0, 0x7F800000u, 0x7FC00000u, 0xFF800000u};
    return special_from(enable, text, len, bits, out);
}

int32_t zv_double_special_to_str(int32_t enable, char* buf, uint32_t* out_len, double value)
{
    if (enable == 0) {
        return ZV_SPECIAL_NONE;
    }
    const char* text;
    if (isnan(value)) {
        text = "Nan";
    } else if (value > 1.7976931348623157e308) {
        text = "Inf";
    } else if (value < -1.7976931348623157e308) {
        text = "-Inf";
    } else {
        return ZV_SPECIAL_NONE;
    }
    size_t n = strlen(text);
    memcpy(buf, text, n + 1);
    if (out_len != nullptr) {
        *out_len = (uint32_t)n;
    }
    return 0;
}

} // extern "C"

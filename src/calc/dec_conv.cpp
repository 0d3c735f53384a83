// Decimal conversions with integers, scaled integers, floating point and
// intervals.  The conversions out of a decimal read its magnitude as plain
// pairs (0..99, leading and trailing zero pairs dropped; the weight from the
// exponent byte, not the weight field) and work on those in native integers.
// Integers become records through one 128-bit word of pair bytes.
//
// Doubles and floats go through their text as the decimal reader takes it;
// the fitted constructors round with the decimal rounding unit.
#include "calc/dec_conv.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string.h>
#include <system_error>

#include "calc/calc_var.h"
#include "calc/dec_round.h"
#include "calc/dec_text.h"
#include "errlog/elog.h"
#include "util/numtext.h"

namespace {

constexpr int32_t kMaxPairs = XDEC_REC_MAX - 1;
constexpr uint64_t kTwo63 = 9223372036854775808ull;
constexpr uint64_t kInt64Max = 9223372036854775807ull;

struct Pow10Table {
    uint64_t v[20];
    constexpr Pow10Table() : v()
    {
        uint64_t p = 1;
        for (int i = 0; i < 20; i++, p *= 10) {
            v[i] = p;
        }
    }
};
constexpr Pow10Table kPow10;

int32_t report(int32_t code, int32_t line)
{
    elog_try_report_zverr(code, __FILE__, line);
    return code;
}

// A magnitude as pairs d[1..n], d[1] and d[n] nonzero, d[1] of weight w;
// n = 0 is zero.
struct Mag {
    int32_t n;
    int32_t w;
    bool neg;
    uint8_t d[kMaxPairs + 1];
};

void read_mag(const xdec* x, Mag* m)
{
    m->n = 0;
    m->w = 0;
    m->neg = false;
    if (x->sign == XDEC_SIGN_ZERO) {
        return;
    }
    bool neg = x->sign == XDEC_SIGN_NEG;
    int32_t len = x->len > XDEC_REC_MAX ? XDEC_REC_MAX : x->len;
    int32_t w = neg ? XDEC_SIGN_NEG - (int32_t)x->value[0] : (int32_t)x->value[0] - XDEC_SIGN_POS;
    int32_t n = 0;
    bool lead = true;
    for (int32_t i = 1; i < len; i++) {
        int32_t b = x->value[i];
        if (neg && b == XDEC_NEG_TERM) {
            break;
        }
        int32_t d = neg ? 101 - b : b - 1;
        d = d < 0 ? 0 : (d > 99 ? 99 : d);
        if (lead && d == 0) {
            w--; // a malformed leading zero pair: keep the value it stands for
            continue;
        }
        lead = false;
        m->d[++n] = (uint8_t)d;
    }
    while (n > 0 && m->d[n] == 0) {
        n--;
    }
    m->n = n;
    m->w = n > 0 ? w : 0;
    m->neg = n > 0 && neg;
}

// A magnitude given apart from the sign of the value it belongs to (the
// steps for 19 integer digits).
void read_mag_as(const xdec* magnitude, uint8_t sign, Mag* m)
{
    read_mag(magnitude, m);
    m->neg = m->n > 0 && sign == XDEC_SIGN_NEG;
}

// Decimal digits before the point (0 below 1).
int32_t int_digits(const Mag& m)
{
    if (m.n == 0 || m.w < 0) {
        return 0;
    }
    return 2 * (m.w + 1) - (m.d[1] < 10 ? 1 : 0);
}

bool has_fraction(const Mag& m)
{
    return m.n > m.w + 1;
}

// Builds r from m; -6102 (r untouched) when the weight is outside -64..61.
int32_t build(xdec* r, const Mag& m)
{
    if (m.n == 0) {
        *r = xdec_zero;
        return 0;
    }
    if (m.w < XDEC_MIN_WEIGHT || m.w > XDEC_MAX_WEIGHT) {
        return XDEC_EC_OVERFLOW;
    }
    memset(r->value, 0, sizeof r->value);
    int32_t len = m.n + 1;
    if (m.neg) {
        r->value[0] = (uint8_t)(XDEC_SIGN_NEG - m.w);
        for (int32_t i = 1; i <= m.n; i++) {
            r->value[i] = (uint8_t)(101 - m.d[i]);
        }
        if (m.n < kMaxPairs) {
            r->value[len++] = XDEC_NEG_TERM;
        }
    } else {
        r->value[0] = (uint8_t)(XDEC_SIGN_POS + m.w);
        for (int32_t i = 1; i <= m.n; i++) {
            r->value[i] = (uint8_t)(m.d[i] + 1);
        }
    }
    r->sign = m.neg ? XDEC_SIGN_NEG : XDEC_SIGN_POS;
    r->reserved = 0;
    r->weight = (int16_t)m.w;
    r->len = (uint8_t)len;
    xdec_prec_of_pairs(m.n, m.w, m.d[1], m.d[m.n], &r->ndigits, &r->rscale);
    return 0;
}

// The ten pairs of a 64-bit magnitude, most significant first, as the
// bytes 0..9 of a 128-bit word (byte i at bits 8i: its order in memory).
// Two divisions by 10^16 and 10^8 leave 32-bit chunks whose pairs are
// independent of each other, instead of one chain of ten divisions by 100.
unsigned __int128 pair_bytes_of_u64(uint64_t v)
{
    uint32_t top = (uint32_t)(v / 10000000000000000ull); // below 1845
    uint64_t rest = v % 10000000000000000ull;
    uint32_t mid = (uint32_t)(rest / 100000000);
    uint32_t low = (uint32_t)(rest % 100000000);
    auto four = [](uint32_t chunk) {
        uint32_t a = chunk / 10000;
        uint32_t b = chunk % 10000;
        return (uint64_t)(a / 100) | (uint64_t)(a % 100) << 8 | (uint64_t)(b / 100) << 16 |
               (uint64_t)(b % 100) << 24;
    };
    uint64_t lo =
        (uint64_t)(top / 100) | (uint64_t)(top % 100) << 8 | four(mid) << 16 | (four(low) & 0xFFFFull) << 48;
    uint64_t hi = four(low) >> 16;
    return (unsigned __int128)hi << 64 | lo;
}

int32_t ctz128(unsigned __int128 x)
{
    uint64_t lo = (uint64_t)x;
    return lo != 0 ? __builtin_ctzll(lo) : 64 + __builtin_ctzll((uint64_t)(x >> 64));
}

int32_t top_bit128(unsigned __int128 x)
{
    uint64_t hi = (uint64_t)(x >> 64);
    return hi != 0 ? 127 - __builtin_clzll(hi) : 63 - __builtin_clzll((uint64_t)x);
}

// The record of a nonzero 64-bit magnitude: at most ten pairs of weight up
// to 9, always in range.  Returns its integer digits.  The pairs are turned
// into stored bytes, cut to the nonzero ones and moved to the front inside
// one 128-bit word, so that values of mixed lengths cost no loop exits.
int32_t build_u64(xdec* r, uint64_t v, bool neg)
{
    using u128 = unsigned __int128;
    const u128 ones = (u128)0x0101u << 64 | 0x0101010101010101ull; // one per pair byte
    u128 pairs = pair_bytes_of_u64(v);
    // A pair byte of 1 to 99 gets its top bit from adding 127; none carries.
    u128 nonzero = (pairs + ones * 0x7F) & (ones * 0x80);
    int32_t first = ctz128(nonzero) / 8;
    int32_t last = top_bit128(nonzero) / 8;
    int32_t n = last - first + 1;
    int32_t w = 9 - first;
    // d + 1 or 101 - d per byte: no byte carries or borrows.
    u128 stored = neg ? ones * 101 - pairs : pairs + ones;
    u128 keep = (((u128)1 << (8 * n)) - 1) << (8 * first);
    stored = (stored & keep) >> (8 * first);
    memset(r->value, 0, sizeof r->value);
    r->value[0] = (uint8_t)(neg ? XDEC_SIGN_NEG - w : XDEC_SIGN_POS + w);
    memcpy(r->value + 1, &stored, 16); // the pairs, then zeros
    if (neg) {
        r->value[1 + n] = XDEC_NEG_TERM; // ten pairs at most: always closed
    }
    r->sign = neg ? XDEC_SIGN_NEG : XDEC_SIGN_POS;
    r->reserved = 0;
    r->weight = (int16_t)w;
    r->len = (uint8_t)(1 + n + (neg ? 1 : 0));
    r->rscale = 0;
    uint32_t lead = (uint8_t)(pairs >> (8 * first));
    r->ndigits = (uint8_t)(2 * (w + 1) - (lead < 10 ? 1 : 0));
    return r->ndigits;
}

// The integer pairs of m rounded half away from zero (first fraction digit
// alone deciding), in unsigned arithmetic; false when the result passes cap.
bool rounded_u64(const Mag& m, uint64_t cap, uint64_t* out)
{
    uint64_t acc = 0;
    if (m.w >= 0) {
        if (m.w > 9) {
            return false; // 21 or more integer digits
        }
        for (int32_t j = 1; j <= m.w + 1; j++) {
            uint32_t d = j <= m.n ? m.d[j] : 0;
            if (__builtin_mul_overflow(acc, (uint64_t)100, &acc) || __builtin_add_overflow(acc, d, &acc)) {
                return false;
            }
        }
    }
    int32_t next = m.w + 2; // first fraction pair
    if (next >= 1 && next <= m.n && m.d[next] >= 50) {
        if (__builtin_add_overflow(acc, (uint64_t)1, &acc)) {
            return false;
        }
    }
    if (acc > cap) {
        return false;
    }
    *out = acc;
    return true;
}

int64_t apply_sign(uint64_t mag, bool neg)
{
    // 0 - mag wraps to the two's-complement pattern; for 2^63 that is
    // INT64_MIN, reached without a signed overflow.
    return neg ? (int64_t)(0 - mag) : (int64_t)mag;
}

int32_t get_int64_mag(const Mag& m, int64_t* out)
{
    uint64_t acc;
    if (!rounded_u64(m, m.neg ? kTwo63 : kInt64Max, &acc)) {
        return XDEC_EC_OVERFLOW;
    }
    *out = apply_sign(acc, m.neg);
    return 0;
}

bool fits_int32(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

// A 64-bit result narrowed to 32 bits: -6102 when it does not fit.  The
// result is read through its address, after the call that fills it: an
// argument taken by value may be read before that call runs (the order of
// argument evaluation is unspecified).
int32_t narrow(int32_t rc, const int64_t* v, int32_t* out)
{
    if (rc != 0) {
        return rc;
    }
    if (!fits_int32(*v)) {
        return XDEC_EC_OVERFLOW;
    }
    *out = (int32_t)*v;
    return 0;
}

// xdec_get_int64 for 1 to 18 integer digits (weight 0 to 8), which no
// rounding takes out of int64, straight from the stored bytes.  A
// terminator or a malformed byte reads as a clamped pair; zero pairs at the
// front change no value.  false leaves the value to the general path.
bool get_int64_short(const xdec* x, int64_t* out)
{
    bool neg = x->sign == XDEC_SIGN_NEG;
    int32_t w = neg ? XDEC_SIGN_NEG - (int32_t)x->value[0] : (int32_t)x->value[0] - XDEC_SIGN_POS;
    if (x->sign == XDEC_SIGN_ZERO || w < 0 || w > 8) {
        return false;
    }
    int32_t len = x->len > XDEC_REC_MAX ? XDEC_REC_MAX : x->len;
    auto pair = [x, len, neg](int32_t j) {
        int32_t d = 0;
        if (j < len) {
            d = neg ? 101 - (int32_t)x->value[j] : (int32_t)x->value[j] - 1;
            d = d < 0 ? 0 : (d > 99 ? 99 : d);
        }
        return (uint32_t)d;
    };
    uint64_t acc = 0;
    for (int32_t j = 1; j <= w + 1; j++) {
        acc = acc * 100 + pair(j);
    }
    acc += pair(w + 2) >= 50 ? 1 : 0; // the first fraction pair rounds
    *out = apply_sign(acc, neg);
    return true;
}

// Truncation toward zero: 0, 114, or the overflow code of the sign.
int32_t truncated_int64(const Mag& m, int64_t* out)
{
    if (m.n == 0) {
        *out = 0;
        return 0;
    }
    if (m.w < 0) {
        *out = 0;
        return XDEC_SCALE_TRUNCATED;
    }
    int32_t over = m.neg ? XDEC_EC_INT64_OVER_NEG : XDEC_EC_INT64_OVER_POS;
    if (int_digits(m) >= 20) {
        return over;
    }
    uint64_t acc = 0;
    for (int32_t j = 1; j <= m.w + 1; j++) {
        acc = acc * 100 + (j <= m.n ? m.d[j] : 0); // at most 19 digits
    }
    if (acc > (m.neg ? kTwo63 : kInt64Max)) {
        return over;
    }
    *out = apply_sign(acc, m.neg);
    return has_fraction(m) ? XDEC_SCALE_TRUNCATED : 0;
}

// The body of xdec_from_int64, called directly by the fitted constructor.
int32_t from_int64(xdec* result, int64_t value, uint32_t limit)
{
    if (value == 0) {
        *result = xdec_zero;
        return 0;
    }
    if (value == INT64_MIN && limit < 19) {
        return XDEC_EC_DATA_LOSE;
    }
    int32_t digits = build_u64(result, value < 0 ? 0 - (uint64_t)value : (uint64_t)value, value < 0);
    if (limit != XDEC_NO_DIGIT_LIMIT && (uint32_t)digits > limit) {
        return XDEC_EC_DATA_LOSE;
    }
    return 0;
}

// ---- floating point ----

// The decimal of the double printed with `frac` digits after the point in
// scientific form: the same digits as "%.<frac>e" (and "%.<frac+1>g"),
// without the locale or the format parser of the printf family.
int32_t dec_of_double(double d, int32_t frac, xdec* result)
{
    char buf[40];
    if (frac == 14 && std::fabs(d) >= std::numeric_limits<double>::min()) {
        // The shortest text that reads back as d lies within half a unit in
        // the last place, 2^-53 |d|; with at most 15 digits it is a point of
        // the 15-digit grid, whose points lie 10^-15 |d| apart or more, so it
        // is the grid point nearest d: the digits "%.15g" prints.  (Not for
        // subnormals, whose last place is coarser.)
        auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        if (res.ec == std::errc()) {
            int32_t digits = 0;
            for (const char* p = buf; p < res.ptr && *p != 'e'; p++) {
                digits += (*p >= '0' && *p <= '9') ? 1 : 0;
            }
            if (digits <= 15) {
                return xdec_from_char(result, buf, (uint32_t)(res.ptr - buf));
            }
        }
    }
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, frac);
    if (res.ec != std::errc()) {
        return XDEC_EC_CAST_FAIL;
    }
    return xdec_from_char(result, buf, (uint32_t)(res.ptr - buf));
}

// xdec_from_double and xdec_from_float: the number's text read as a decimal.
int32_t dec_of_number(double d, bool is_float, xdec* result)
{
    if (std::isnan(d)) {
        *result = xdec_zero;
        return 0;
    }
    if (std::isinf(d)) {
        return XDEC_EC_CAST_FAIL; // prints as a word, not a number
    }
    bool sci = global_calc_var.float_dec_form != 0;
    int32_t frac;
    if (is_float) {
        frac = sci ? 8 : 5;
    } else {
        double a = std::fabs(d);
        frac = sci && (a >= 1e15 || a < 1e-4) ? 15 : 14;
    }
    return dec_of_double(d, frac, result);
}

// The fitted constructors: the number's decimal fitted to (prec, scale),
// FLOAT(prec) for scale 129, -6149 for too many integer digits under a
// declared nonzero scale.
int32_t dec_of_number_fitted(uint32_t prec, uint32_t scale, xdec* result, double d, bool is_float)
{
    xdec t;
    int32_t rc = dec_of_number(d, is_float, &t);
    if (rc != 0) {
        return report(rc, __LINE__);
    }
    return xdec_from_xdec_with_len_prec(&t, prec, scale, result);
}

const double kExactPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest to x (pairs m).  Up to 2^53 with a power of ten up to
// 10^22 both operands are exact doubles and one correctly rounded multiply
// or divide gives the nearest double; everything else is read from the
// record's text by a correctly rounding parser that needs no locale.
double double_of(const xdec* x, const Mag& m, int32_t* code)
{
    int32_t exp10 = 2 * (m.w - m.n + 1);
    if (m.n <= 9) {
        uint64_t v = 0;
        for (int32_t j = 1; j <= m.n; j++) {
            v = v * 100 + m.d[j];
        }
        int32_t e = exp10;
        if (v % 10 == 0) {
            v /= 10;
            e++;
        }
        if (v <= (1ull << 53) && e >= -22 && e <= 22) {
            double dv = (double)v;
            dv = e >= 0 ? dv * kExactPow10[e] : dv / kExactPow10[-e];
            return m.neg ? -dv : dv;
        }
    }
    // The digit pairs and the exponent as a short text for the same parser: the same value, and
    // several times cheaper than printing the record's scientific text.  What the parser refuses
    // (a magnitude beyond the double range) takes the road below.
    char digits[2 * kMaxPairs + 16];
    char* p = digits;
    for (int32_t j = 1; j <= m.n; j++) {
        *p++ = (char)('0' + m.d[j] / 10);
        *p++ = (char)('0' + m.d[j] % 10);
    }
    *p++ = 'e';
    p = std::to_chars(p, digits + sizeof digits, exp10).ptr;
    double quick = 0.0;
    auto read = std::from_chars(digits, p, quick);
    if (read.ec == std::errc() && read.ptr == p) {
        return m.neg ? -quick : quick;
    }
    // The scientific text of the record (its sign included).
    char text[XDEC_SCI_TEXT_BUF];
    uint32_t len = 0;
    if (xdec_to_char(x, text, sizeof text, &len) != 0) {
        *code = XDEC_EC_CAST_FAIL;
        return 0.0;
    }
    double r = 0.0;
    auto got = std::from_chars(text, text + len, r);
    if (got.ec == std::errc() && got.ptr == text + len) {
        return r;
    }
    // Out of the double range: only a record whose exponent byte contradicts
    // its sign gets here.
    r = 0.0;
    int32_t rc = utl_digit_from_char(text, len, &r, 0);
    if (rc < 0 || rc == UTL_EC_EMPTY_STRING) {
        *code = rc;
        return 0.0;
    }
    return r;
}

// ---- intervals ----

enum Unit { kUnitNone, kUnitDay, kUnitHour, kUnitMinute, kUnitSecond, kUnitYear, kUnitMonth };

// ASCII letters only: strncasecmp folds by the locale, and a Turkish one
// would not match "minute" to MINUTE.
bool same_word(const char* text, const char* word, uint32_t len)
{
    for (uint32_t i = 0; i < len; i++) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') {
            c = (char)(c - 'a' + 'A');
        }
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

Unit dt_unit(const char* text, uint32_t len)
{
    if (text == nullptr) {
        return kUnitNone;
    }
    switch (len) {
    case 3:
        return same_word(text, "DAY", 3) ? kUnitDay : kUnitNone;
    case 4:
        return same_word(text, "HOUR", 4) ? kUnitHour : kUnitNone;
    case 6:
        return same_word(text, "MINUTE", 6) ? kUnitMinute
                                            : (same_word(text, "SECOND", 6) ? kUnitSecond : kUnitNone);
    default:
        return kUnitNone;
    }
}

Unit ym_unit(const char* text, uint32_t len)
{
    if (text == nullptr) {
        return kUnitNone;
    }
    if (len == 4) {
        return same_word(text, "YEAR", 4) ? kUnitYear : kUnitNone;
    }
    if (len == 5) {
        return same_word(text, "MONTH", 5) ? kUnitMonth : kUnitNone;
    }
    return kUnitNone;
}

struct DtFields {
    int64_t days, hours, minutes, seconds, micros;
};

// Seconds and microseconds of a fraction of a minute given in seconds.
void split_seconds(double secs, DtFields* f)
{
    f->seconds = (int64_t)secs;
    f->micros = (int64_t)((secs - (double)f->seconds) * 1000000.0 + 0.5);
}

// The fraction is split in doubles and its microseconds rounded, which can
// give 1,000,000 microseconds, 60 seconds ... after a long chain of
// truncations (0.9999999 s, or 41.99999999999999 min for 0.7 h): each is
// carried into the next field so the interval comes out normalised.
void carry(DtFields* f)
{
    if (f->micros >= 1000000) {
        f->micros -= 1000000;
        f->seconds++;
    }
    if (f->seconds >= 60) {
        f->seconds -= 60;
        f->minutes++;
    }
    if (f->minutes >= 60) {
        f->minutes -= 60;
        f->hours++;
    }
    if (f->hours >= 24) {
        f->hours -= 24;
        f->days++;
    }
}

// Magnitude v (at most 2^31) of a unit with a fraction.
DtFields split_fraction(double v, Unit unit)
{
    DtFields f = {0, 0, 0, 0, 0};
    int64_t t = (int64_t)v;
    double frac = v - (double)t;
    switch (unit) {
    case kUnitDay: {
        f.days = t;
        double h = frac * 24.0;
        f.hours = (int64_t)h;
        double mi = (h - (double)f.hours) * 60.0;
        f.minutes = (int64_t)mi;
        split_seconds((mi - (double)f.minutes) * 60.0, &f);
        break;
    }
    case kUnitHour: {
        f.days = t / 24;
        f.hours = t % 24;
        double mi = frac * 60.0;
        f.minutes = (int64_t)mi;
        split_seconds((mi - (double)f.minutes) * 60.0, &f);
        break;
    }
    case kUnitMinute:
        f.days = t / 1440;
        f.hours = t / 60 - f.days * 24;
        f.minutes = t % 60;
        split_seconds(frac * 60.0, &f);
        break;
    default:
        f.days = t / 86400;
        f.hours = t / 3600 - f.days * 24;
        f.minutes = t / 60 - (t / 3600) * 60;
        f.seconds = t % 60;
        f.micros = (int64_t)(frac * 1000000.0 + 0.5);
        break;
    }
    carry(&f);
    return f;
}

// A whole number of units; C division truncates toward zero, so every field
// carries the sign of n.
DtFields split_whole(int64_t n, Unit unit)
{
    DtFields f = {0, 0, 0, 0, 0};
    switch (unit) {
    case kUnitDay:
        f.days = n;
        break;
    case kUnitHour:
        f.days = n / 24;
        f.hours = n % 24;
        break;
    case kUnitMinute:
        f.days = n / 1440;
        f.hours = n / 60 - f.days * 24;
        f.minutes = n % 60;
        break;
    default:
        f.days = n / 86400;
        f.hours = n / 3600 - f.days * 24;
        f.minutes = n / 60 - (n / 3600) * 60;
        f.seconds = n % 60;
        break;
    }
    return f;
}

// The number of units as a double (with a fraction) or an integer (without);
// -6117 outside int32.
int32_t interval_source(const xdec* value, const Mag& m, bool* whole, double* mag, int64_t* n, int32_t* sign)
{
    *whole = !has_fraction(m);
    if (*whole) {
        int32_t rc = get_int64_mag(m, n);
        if (rc != 0) {
            return rc;
        }
        return fits_int32(*n) ? 0 : INTERVAL_EC_OVERFLOW;
    }
    int32_t code = 0;
    double v = xdec_get_double(value, &code, 1);
    if (code != 0) {
        return code;
    }
    if (!(v <= 2147483647.0 && v >= -2147483648.0)) {
        return INTERVAL_EC_OVERFLOW;
    }
    *sign = v < 0 ? -1 : 1;
    *mag = std::fabs(v);
    return 0;
}

} // namespace

extern "C" {

// ---- integers into decimals ----

int32_t xdec_from_int64(xdec* result, int64_t value, uint32_t limit)
{
    return from_int64(result, value, limit);
}

int32_t xdec_from_ulint64(xdec* result, uint64_t value)
{
    if (value == 0) {
        *result = xdec_zero;
        return 0;
    }
    build_u64(result, value, false);
    return 0;
}

int32_t xdec_from_dec_int64(xdec* result, int64_t value, uint16_t scale)
{
    if (value == 0) {
        *result = xdec_zero;
        return 0;
    }
    uint64_t v = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
    // With an odd scale the last digit of v becomes the tens digit of a last
    // pair, so that the point falls between two pairs.
    int32_t exp10 = -(int32_t)scale;
    uint8_t low[11];
    int32_t k = 0;
    if (scale & 1) {
        low[k++] = (uint8_t)(v % 10 * 10);
        v /= 10;
        exp10--;
    }
    while (v != 0) {
        low[k++] = (uint8_t)(v % 100);
        v /= 100;
    }
    Mag m;
    int32_t n = k;
    while (n > 0 && low[k - n] == 0) {
        n--;
    }
    for (int32_t i = 1; i <= n; i++) {
        m.d[i] = low[k - i];
    }
    m.n = n;
    m.w = exp10 / 2 + k - 1;
    m.neg = value < 0;
    // A scale beyond what a decimal holds puts the value below 10^-128: the
    // weight leaves the range as in the arithmetic, and is refused alike.
    return build(result, m);
}

int32_t xdec_from_dec_int(xdec* result, int32_t value, uint16_t scale)
{
    return xdec_from_dec_int64(result, value, scale);
}

int32_t xdec_from_int64_with_len_prec(int64_t value, uint32_t prec, uint32_t scale, xdec* result)
{
    if (scale == XDEC_FLOAT_SCALE) {
        xdec t;
        from_int64(&t, value, XDEC_NO_DIGIT_LIMIT);
        return xdec_to_float_xdec(&t, prec, result);
    }
    // The integer digits a declared type admits are prec - scale, whatever
    // their number; a precision below the scale admits none.  (Checking only
    // types of at most 9 integer digits let 10^12 into DEC(10, 0).)
    uint32_t limit = XDEC_NO_DIGIT_LIMIT;
    if (prec != 0) {
        limit = prec < scale ? 0 : prec - scale;
        if (limit > XDEC_NO_DIGIT_LIMIT) {
            limit = XDEC_NO_DIGIT_LIMIT;
        }
    }
    int32_t rc = from_int64(result, value, limit);
    return rc < 0 ? report(rc, __LINE__) : rc;
}

// ---- decimals into integers ----

int32_t xdec_get_int64(const xdec* value, int64_t* out)
{
    if (get_int64_short(value, out)) {
        return 0;
    }
    Mag m;
    read_mag(value, &m);
    return get_int64_mag(m, out);
}

int32_t xdec_get_int64_ex(const xdec* magnitude, int64_t* out, uint8_t sign)
{
    Mag m;
    read_mag_as(magnitude, sign, &m);
    return get_int64_mag(m, out);
}

int32_t xdec_get_int(const xdec* value, int32_t* out)
{
    int64_t v = 0;
    return narrow(xdec_get_int64(value, &v), &v, out);
}

int32_t xdec_get_ulint64(const xdec* value, uint64_t* out)
{
    Mag m;
    read_mag(value, &m);
    if (m.neg) {
        return XDEC_EC_OVERFLOW;
    }
    uint64_t acc;
    if (!rounded_u64(m, UINT64_MAX, &acc)) {
        return XDEC_EC_OVERFLOW;
    }
    *out = acc;
    return 0;
}

int32_t xdec_get_dec_int64(const xdec* value, uint32_t prec, uint32_t scale, int64_t* out)
{
    Mag m;
    read_mag(value, &m);
    if (m.n == 0) {
        *out = 0;
        return 0;
    }
    uint32_t allowed = prec - scale; // unsigned: a precision below the scale sets no limit
    uint32_t ints = (uint32_t)int_digits(m);
    if (ints > allowed) {
        return XDEC_EC_OVERFLOW;
    }
    // value * 10^scale is read digit by digit from the tens digit of the
    // first pair down to 10^-scale; every step is checked against 2^63, the
    // largest magnitude any int64 result has.
    int64_t digits = 2 * (int64_t)m.w + 2 + scale;
    uint64_t acc = 0;
    int32_t next_digit = 0; // the first digit after 10^-scale
    if (digits == 0) {
        next_digit = m.d[1] / 10;
    } else if (digits > 0) {
        int64_t full = digits / 2;
        for (int64_t j = 1; j <= full; j++) {
            uint32_t d = j <= m.n ? m.d[j] : 0;
            // d[1] is nonzero, so acc grows past 2^63 within eleven steps of
            // any scale.
            if (__builtin_mul_overflow(acc, (uint64_t)100, &acc) || __builtin_add_overflow(acc, d, &acc) ||
                acc > kTwo63) {
                return XDEC_EC_OVERFLOW;
            }
        }
        uint32_t next = full + 1 <= m.n ? m.d[full + 1] : 0;
        if (digits & 1) {
            if (__builtin_mul_overflow(acc, (uint64_t)10, &acc) ||
                __builtin_add_overflow(acc, next / 10, &acc) || acc > kTwo63) {
                return XDEC_EC_OVERFLOW;
            }
            next_digit = (int32_t)(next % 10);
        } else {
            next_digit = (int32_t)(next / 10);
        }
    }
    if (next_digit >= 5) {
        acc++;
    }
    if (acc > (m.neg ? kTwo63 : kInt64Max)) {
        return XDEC_EC_OVERFLOW;
    }
    // 10^prec beyond 10^18 lies above every int64, so only a smaller prec
    // needs the check (computing 10^prec in 64 bits would wrap from 10^20).
    if (ints == allowed && prec < 19 && acc >= kPow10.v[prec]) {
        return XDEC_EC_OVERFLOW;
    }
    *out = apply_sign(acc, m.neg);
    return 0;
}

int32_t xdec_get_dec_int(const xdec* value, uint32_t prec, uint32_t scale, int32_t* out)
{
    int64_t v = 0;
    return narrow(xdec_get_dec_int64(value, prec, scale, &v), &v, out);
}

int32_t xdec_get_int64_directly(const xdec* value, int64_t* out, char* sign_char)
{
    Mag m;
    read_mag(value, &m);
    *sign_char = m.neg ? '-' : '+';
    return truncated_int64(m, out);
}

int32_t xdec_get_int64_directly_with_19_digit(const xdec* magnitude, int64_t* out, uint8_t sign)
{
    Mag m;
    read_mag_as(magnitude, sign, &m);
    return truncated_int64(m, out);
}

int32_t xdec_in_ulint64(const xdec* value)
{
    Mag m;
    read_mag(value, &m);
    if (m.n == 0 || m.neg) {
        return 0;
    }
    if (m.w > 9) {
        return 0;
    }
    uint64_t acc = 0;
    for (int32_t j = 1; j <= m.w + 1; j++) {
        uint32_t d = j <= m.n ? m.d[j] : 0;
        if (__builtin_mul_overflow(acc, (uint64_t)100, &acc) || __builtin_add_overflow(acc, d, &acc)) {
            return 0;
        }
    }
    return (acc == UINT64_MAX && has_fraction(m)) ? 0 : 1;
}

int32_t xdec_is_8000000000000000(const xdec* value)
{
    static const uint8_t two63[11] = {202, 10, 23, 34, 73, 4, 69, 55, 78, 59, 9};
    return (value->sign == XDEC_SIGN_POS && value->len == sizeof two63 &&
            memcmp(value->value, two63, sizeof two63) == 0)
               ? 1
               : 0;
}

int32_t dou2int64(int64_t* out, double d)
{
    if (std::isnan(d) || std::isinf(d)) {
        *out = 0;
        return XDEC_EC_OVERFLOW;
    }
    double t = std::trunc(d);
    double frac = d - t; // exact
    if (d > 0 && frac >= 0.5) {
        t += 1.0;
    } else if (d < 0 && frac <= -0.5) {
        t -= 1.0;
    }
    // Compared as doubles before converting: INT64_MAX as a double is 2^63,
    // which the conversion cannot take.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) {
        *out = 0;
        return XDEC_EC_OVERFLOW;
    }
    *out = (int64_t)t;
    return 0;
}

// ---- floating point ----

double xdec_get_double_org(const xdec* value, int32_t* code, int32_t range_flag)
{
    Mag m;
    read_mag(value, &m);
    if (m.n == 0) {
        return 0.0;
    }
    double r = double_of(value, m, code);
    if (*code != 0) {
        return 0.0;
    }
    if (range_flag == 1 && !(std::fabs(r) <= std::numeric_limits<double>::max())) {
        *code = XDEC_EC_OVERFLOW;
        return 0.0;
    }
    return r;
}

double xdec_get_double(const xdec* value, int32_t* code, int32_t range_flag)
{
    *code = 0;
    if (value->sign == XDEC_SIGN_ZERO) {
        return 0.0;
    }
    return xdec_get_double_org(value, code, range_flag);
}

int32_t xdec_from_double(xdec* result, double d)
{
    return dec_of_number(d, false, result);
}

int32_t xdec_from_float(xdec* result, float f)
{
    return dec_of_number((double)f, true, result);
}

int32_t xdec_from_double_with_len_prec(uint32_t prec, uint32_t scale, xdec* result, double d)
{
    return dec_of_number_fitted(prec, scale, result, d, false);
}

int32_t xdec_from_float_with_len_prec(uint32_t prec, uint32_t scale, xdec* result, float f)
{
    return dec_of_number_fitted(prec, scale, result, (double)f, true);
}

// ---- intervals ----

int32_t xdec_to_ivdt(const xdec* value, const char* unit, uint32_t unit_len, interval_dt* out)
{
    Unit u = dt_unit(unit, unit_len);
    if (u == kUnitNone) {
        return XDEC_EC_BAD_PARAM;
    }
    interval_dt iv = {0, 0, 0, 0, 0, XDEC_IVDT_TYPE};
    Mag m;
    read_mag(value, &m);
    if (m.n != 0) {
        bool whole;
        double mag = 0;
        int64_t n = 0;
        int32_t sign = 1;
        int32_t rc = interval_source(value, m, &whole, &mag, &n, &sign);
        if (rc != 0) {
            return rc;
        }
        DtFields f = whole ? split_whole(n, u) : split_fraction(mag, u);
        if (!whole) {
            f.days *= sign;
            f.hours *= sign;
            f.minutes *= sign;
            f.seconds *= sign;
            f.micros *= sign;
        }
        // 2^31 days and a carried one
        if (!fits_int32(f.days)) {
            return INTERVAL_EC_OVERFLOW;
        }
        iv.days = (int32_t)f.days;
        iv.hours = (int32_t)f.hours;
        iv.minutes = (int32_t)f.minutes;
        iv.seconds = (int32_t)f.seconds;
        iv.microseconds = (int32_t)f.micros;
    }
    int32_t rc = interval_dt_validate(&iv, XDEC_IVDT_TYPE);
    if (rc != 0) {
        return rc;
    }
    *out = iv;
    return 0;
}

int32_t xdec_to_ivym(const xdec* value, const char* unit, uint32_t unit_len, interval_ym* out)
{
    Unit u = ym_unit(unit, unit_len);
    if (u == kUnitNone) {
        return XDEC_EC_BAD_PARAM;
    }
    interval_ym iv = {0, 0, XDEC_IVYM_TYPE};
    Mag m;
    read_mag(value, &m);
    if (m.n != 0) {
        bool whole;
        double mag = 0;
        int64_t n = 0;
        int32_t sign = 1;
        int32_t rc = interval_source(value, m, &whole, &mag, &n, &sign);
        if (rc != 0) {
            return rc;
        }
        int64_t years;
        int64_t months;
        if (whole) {
            years = u == kUnitYear ? n : n / 12;
            months = u == kUnitYear ? 0 : n % 12;
        } else if (u == kUnitYear) {
            years = (int64_t)mag;
            months = (int64_t)((mag - (double)years) * 12.0 + 0.5);
            // 1.99 years round to 12 months: carried into the years.
            if (months >= 12) {
                months -= 12;
                years++;
            }
            years *= sign;
            months *= sign;
        } else {
            int64_t g = (int64_t)(mag + 0.5);
            years = sign * (g / 12);
            months = sign * (g % 12);
        }
        if (!fits_int32(years)) {
            return INTERVAL_EC_OVERFLOW;
        }
        iv.years = (int32_t)years;
        iv.months = (int32_t)months;
    }
    int32_t rc = interval_ym_validate(&iv, XDEC_IVYM_TYPE);
    if (rc != 0) {
        return rc;
    }
    *out = iv;
    return 0;
}

} // extern "C"

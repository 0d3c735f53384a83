// Interval arithmetic, casts, fraction rounding and the carry of seconds.
#include "calc/interval_arith.h"

#include <math.h>
#include <string.h>

#include "calc/date_arith.h"
#include "calc/date_internal.h"
#include "calc/dec_arith.h"
#include "calc/dec_conv.h"
#include "calc/interval_internal.h"

using rvi::calc::interval_kind_has_seconds;
using rvi::calc::interval_kind_is_dt;
using rvi::calc::interval_kind_is_ym;
using rvi::calc::report;

namespace {

constexpr int64_t kPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr int64_t kUsPerSecond = 1000000;

bool fits32(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

int64_t magnitude(int64_t v)
{
    return v < 0 ? -v : v;
}

// f = {days, hours, minutes, seconds}.  Adds amount at field `at` (folded
// down to the leading field when `at` lies above it), carries upwards to the
// leading field and checks its bound.  f is changed even on failure: callers
// work on copies.
int32_t carry(int64_t f[4], int32_t at, int64_t amount, int64_t bound, int32_t kind)
{
    static constexpr int64_t kBelow[4] = {24, 60, 60, 0}; // units of the next field in one of this
    const int32_t lead = rvi::calc::interval_lead_field(kind);
    for (; at < lead; ++at)
        if (__builtin_mul_overflow(amount, kBelow[at], &amount))
            return INTERVAL_EC_LEAD_OVERFLOW;
    if (__builtin_add_overflow(f[at], amount, &f[at]))
        return INTERVAL_EC_LEAD_OVERFLOW;
    for (int32_t i = at; i > lead; --i) {
        const int64_t per = kBelow[i - 1];
        f[i - 1] += f[i] / per; // a quotient by 24 or 60 added to a field near 32 bits cannot overflow
        f[i] %= per;
    }
    if (lead == 0 && !fits32(f[0]))
        return INTERVAL_EC_DAY;
    if (magnitude(f[lead]) > bound)
        return INTERVAL_EC_LEAD_OVERFLOW;
    return 0;
}

int32_t add_at(int32_t* d, int32_t* h, int32_t* mi, int32_t* s, int32_t unit, int64_t amount, int32_t bound,
               int32_t kind)
{
    if (unit < ZVTIME_UNIT_DAY || unit > ZVTIME_UNIT_SECOND)
        return 0;
    int64_t f[4] = {*d, *h, *mi, *s};
    const int32_t rc = carry(f, unit - ZVTIME_UNIT_DAY, amount, bound, kind);
    if (rc != 0)
        return rc;
    // Every field now fits: the leading one is within bound (or 32 bits for
    // days), the others within one unit of the next.
    *d = static_cast<int32_t>(f[0]);
    *h = static_cast<int32_t>(f[1]);
    *mi = static_cast<int32_t>(f[2]);
    *s = static_cast<int32_t>(f[3]);
    return 0;
}

} // namespace

namespace rvi::calc {

int32_t interval_round_fraction(int32_t* d, int32_t* h, int32_t* mi, int32_t* s, int32_t* us, int32_t n,
                                int32_t r, int32_t p, int32_t bound, int32_t kind)
{
    if (n < p)
        return 0;
    const bool neg = *us < 0;
    int64_t m = magnitude(*us);
    if (n > p)
        m = zvtime_trunc_msec(m * 1000, p) / 1000;
    else if (p == 6 && r >= 5)
        m += 1;
    if (m < kUsPerSecond) {
        *us = static_cast<int32_t>(neg ? -m : m);
        return 0;
    }
    // One whole second: carried on the magnitudes, then the sign put back.
    m -= kUsPerSecond;
    int64_t f[4] = {*d, *h, *mi, *s};
    if (neg)
        for (int64_t& x : f)
            x = -x;
    const int32_t rc = carry(f, 3, 1, bound, kind);
    if (rc != 0)
        return rc;
    const int64_t sg = neg ? -1 : 1;
    *d = static_cast<int32_t>(sg * f[0]);
    *h = static_cast<int32_t>(sg * f[1]);
    *mi = static_cast<int32_t>(sg * f[2]);
    *s = static_cast<int32_t>(sg * f[3]);
    *us = static_cast<int32_t>(sg * m);
    return 0;
}

} // namespace rvi::calc

namespace {

// Rounds the last kept field by the first dropped unit, half away from zero:
// w is the dropped amount and half its half-way mark.
int64_t round_step(int64_t w, int64_t half)
{
    return w >= half ? 1 : (w <= -half ? -1 : 0);
}

} // namespace

extern "C" {

int64_t zvtime_trunc_msec(int64_t nanoseconds, int32_t prec)
{
    if (prec >= 9)
        return nanoseconds;
    if (prec < 0)
        prec = 0;
    const int64_t u = kPow10[9 - prec];
    const int64_t q = nanoseconds % u;
    return q < u / 2 ? nanoseconds - q : nanoseconds - q + u;
}

int32_t zv_interval_add_by_fmt_inl(int32_t* days, int32_t* hours, int32_t* minutes, int32_t* seconds,
                                   int32_t* microseconds, int32_t unit, int64_t amount, int32_t bound,
                                   int32_t kind)
{
    (void)microseconds;
    return add_at(days, hours, minutes, seconds, unit, amount, bound, kind);
}

int32_t zv_interval_round(int32_t* days, int32_t* hours, int32_t* minutes, int32_t* seconds,
                          int32_t* microseconds, int32_t n_digits, int32_t seventh, int32_t prec,
                          int32_t bound, int32_t kind)
{
    const int32_t rc = rvi::calc::interval_round_fraction(days, hours, minutes, seconds, microseconds,
                                                          n_digits, seventh, prec, bound, kind);
    return rc != 0 ? report(rc, __FILE__, __LINE__) : 0;
}

int32_t cast_interval_ym(interval_ym* result, const interval_ym* src, int32_t round)
{
    const uint32_t t = result->type & 0xFFFF;
    const int64_t total = static_cast<int64_t>(src->years) * 12 + src->months;
    int64_t y = 0, m = 0;
    switch (INTERVAL_TYPE_KIND(t)) {
    case INTERVAL_KIND_YEAR_TO_MONTH:
        y = total / 12;
        m = total % 12;
        break;
    case INTERVAL_KIND_MONTH:
        m = total;
        break;
    case INTERVAL_KIND_YEAR:
        y = total / 12;
        if (round)
            y += round_step(total % 12, 6);
        break;
    default:
        return INTERVAL_EC_OVERFLOW;
    }
    if (!fits32(y) || !fits32(m))
        return INTERVAL_EC_OVERFLOW;
    const interval_ym out = {static_cast<int32_t>(y), static_cast<int32_t>(m), t};
    const int32_t rc = interval_ym_validate(&out, INTERVAL_OWN_TYPE);
    if (rc != 0)
        return rc;
    *result = out;
    return 0;
}

int32_t cast_interval_dt(interval_dt* result, const interval_dt* src, int32_t round)
{
    uint32_t t = result->type & 0xFFFF;
    if (INTERVAL_TYPE_KIND(t) == 0)
        t = src->type & 0xFFFF;
    const int32_t kind = INTERVAL_TYPE_KIND(t);
    const int32_t lead = INTERVAL_TYPE_LEAD(t);
    if (!interval_kind_is_dt(kind) || lead > INTERVAL_LEAD_MAX)
        return INTERVAL_EC_OVERFLOW;

    // Total minutes and the seconds left over, both with the source's sign.
    const int64_t total_min =
        (static_cast<int64_t>(src->days) * 24 + src->hours) * 60 + src->minutes + src->seconds / 60;
    const int64_t rem_sec = src->seconds % 60;

    int64_t f[5] = {0, 0, 0, 0, 0}; // days, hours, minutes, seconds, microseconds
    const int32_t li = rvi::calc::interval_lead_field(kind);
    switch (li) {
    case 0:
        f[0] = total_min / 1440;
        f[1] = total_min / 60 - f[0] * 24;
        f[2] = total_min % 60;
        break;
    case 1:
        f[1] = total_min / 60;
        f[2] = total_min % 60;
        break;
    case 2:
        f[2] = total_min;
        break;
    default:
        f[3] = total_min * 60 + rem_sec;
        break;
    }
    if (interval_kind_has_seconds(kind)) {
        if (kind != INTERVAL_KIND_SECOND)
            f[3] = rem_sec;
        f[4] = src->microseconds;
    }

    if (round) {
        switch (kind) {
        case INTERVAL_KIND_DAY:
            f[0] += round_step(total_min % 1440, 720);
            break;
        case INTERVAL_KIND_DAY_TO_HOUR:
        case INTERVAL_KIND_HOUR:
            f[1] += round_step(total_min % 60, 30);
            break;
        case INTERVAL_KIND_DAY_TO_MINUTE:
        case INTERVAL_KIND_HOUR_TO_MINUTE:
        case INTERVAL_KIND_MINUTE:
            f[2] += round_step(rem_sec, 30);
            break;
        default:
            break;
        }
        // A rounding that completes a larger unit the target holds.
        if (li < 2 && magnitude(f[2]) == 60) {
            f[1] += f[2] / 60;
            f[2] = 0;
        }
        if (li < 1 && magnitude(f[1]) == 24) {
            f[0] += f[1] / 24;
            f[1] = 0;
        }
    }
    for (int32_t i = 0; i < 5; ++i)
        if (!fits32(f[i]))
            return INTERVAL_EC_OVERFLOW;

    interval_dt out = {static_cast<int32_t>(f[0]), static_cast<int32_t>(f[1]), static_cast<int32_t>(f[2]),
                       static_cast<int32_t>(f[3]), static_cast<int32_t>(f[4]), t};
    interval_set_useless_field_zero(kind, &out);
    if (round && interval_kind_has_seconds(kind)) {
        const int32_t rc = rvi::calc::interval_round_fraction(
            &out.days, &out.hours, &out.minutes, &out.seconds, &out.microseconds,
            INTERVAL_TYPE_FRAC(src->type), 0, INTERVAL_TYPE_FRAC(t), max_lead[lead], kind);
        if (rc != 0)
            return report(rc, __FILE__, __LINE__); // the carry's failure, unlike the cast's own
    }
    const int32_t rc = interval_dt_validate(&out, INTERVAL_OWN_TYPE);
    if (rc != 0)
        return rc;
    *result = out;
    return 0;
}

} // extern "C"

namespace {

// 2^63: a product at or beyond it in magnitude does not convert to 64 bits.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr uint32_t kMonth9 = INTERVAL_TYPE(INTERVAL_KIND_MONTH, 9, 0);
constexpr uint32_t kYearToMonth9 = INTERVAL_TYPE(INTERVAL_KIND_YEAR_TO_MONTH, 9, 0);
constexpr uint32_t kDayToSecond96 = INTERVAL_TYPE(INTERVAL_KIND_DAY_TO_SECOND, 9, 6);

// |v| < 2^63, written so that NaN fails.
bool product_fits(double v)
{
    return v > -kTwo63 && v < kTwo63;
}

// The bodies of get_interval_op_prec and interval_expand_prec, called directly
// here rather than through their exported entry points.
uint32_t op_prec(uint32_t type1, uint32_t type2)
{
    const int32_t k1 = INTERVAL_TYPE_KIND(type1), k2 = INTERVAL_TYPE_KIND(type2);
    const int32_t l1 = INTERVAL_TYPE_LEAD(type1), l2 = INTERVAL_TYPE_LEAD(type2);
    const int32_t f1 = INTERVAL_TYPE_FRAC(type1), f2 = INTERVAL_TYPE_FRAC(type2);
    const bool known = k1 <= INTERVAL_KIND_SECOND && k2 <= INTERVAL_KIND_SECOND;
    const int32_t kind = known ? zvtime_interval_op_map[k1 * 13 + k2] : 0;
    int32_t lead;
    const int32_t q1 = rvi::calc::interval_lead_kind(k1);
    if (q1 == rvi::calc::interval_lead_kind(k2))
        lead = l1 > l2 ? l1 : l2;
    else if (rvi::calc::interval_lead_kind(kind) == q1)
        lead = l1;
    else
        lead = l2;
    return INTERVAL_TYPE(kind, lead, f1 > f2 ? f1 : f2);
}

uint32_t expand_prec(uint32_t type)
{
    type &= 0xFFFF;
    if (INTERVAL_TYPE_LEAD(type) < INTERVAL_LEAD_MAX)
        type = (type & ~0xF0u) | (INTERVAL_LEAD_MAX << 4);
    return type;
}

bool both_ym(uint32_t a, uint32_t b)
{
    return interval_kind_is_ym(INTERVAL_TYPE_KIND(a)) && interval_kind_is_ym(INTERVAL_TYPE_KIND(b));
}

bool both_dt(uint32_t a, uint32_t b)
{
    return interval_kind_is_dt(INTERVAL_TYPE_KIND(a)) && interval_kind_is_dt(INTERVAL_TYPE_KIND(b));
}

// Callers have checked both kinds.  Two operands of one type (a column with
// itself or its like) keep it: the map's diagonal is the kind itself.
uint32_t op_type(uint32_t a, uint32_t b)
{
    return expand_prec(a == b ? a : op_prec(a, b));
}

// The steps shared by year-month sums and differences: validation against
// the result type, one sign, and (unless both operands are MONTH) months
// carried into years.  The carry can lift the years past the leading
// precision (999999999-11 + 0-1), so the normal form is validated again.
int32_t ym_finish(int64_t y, int64_t m, uint32_t type, bool both_month, interval_ym* result)
{
    if (!fits32(y) || !fits32(m))
        return report(INTERVAL_EC_OVERFLOW, __FILE__, __LINE__);
    interval_ym r = {static_cast<int32_t>(y), static_cast<int32_t>(m), type};
    int32_t rc = interval_ym_validate(&r, INTERVAL_OWN_TYPE);
    if (rc != 0)
        return report(rc, __FILE__, __LINE__);
    zvtime_format_date_sign(&r.years, &r.months);
    if (!both_month) {
        r.years += r.months / 12;
        r.months %= 12;
        rc = interval_ym_validate(&r, INTERVAL_OWN_TYPE);
        if (rc != 0)
            return report(rc, __FILE__, __LINE__);
    }
    *result = r;
    return 0;
}

int32_t ym_addsub(const interval_ym* pa, const interval_ym* pb, int64_t sign, int64_t extra_months,
                  interval_ym* result)
{
    const interval_ym a = *pa, b = *pb;
    *result = interval_ym{};
    if (!both_ym(a.type, b.type))
        return report(INTERVAL_EC_INVALID, __FILE__, __LINE__);
    const bool both_month = INTERVAL_TYPE_KIND(a.type) == INTERVAL_KIND_MONTH &&
                            INTERVAL_TYPE_KIND(b.type) == INTERVAL_KIND_MONTH;
    return ym_finish(static_cast<int64_t>(a.years) + sign * b.years,
                     static_cast<int64_t>(a.months) + sign * b.months + extra_months, op_type(a.type, b.type),
                     both_month, result);
}

// interval_dt_validate against the value's own type word, on 64-bit fields
// of a day-second kind.
bool lead_within_type(const int64_t f[5], uint32_t type)
{
    const int32_t kind = INTERVAL_TYPE_KIND(type);
    return rvi::calc::interval_lead_fits(f[rvi::calc::interval_lead_field(kind)], INTERVAL_TYPE_LEAD(type));
}

// Two 32-bit fields as the one 64-bit word they occupy in the record.
uint64_t pair(int64_t lo, int64_t hi)
{
    return static_cast<uint32_t>(lo) | static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32;
}

// One sign and the clock ranges of the kind on 64-bit fields, then the
// leading field checked again (a carry can lift it past the leading
// precision: 999999999:59:59 + 0:00:01 as HOUR TO SECOND), and out written
// only then.  It is written as three 64-bit words: the record built from
// narrow stores and read back whole (by a copy or a comparison) would wait
// on them.
int32_t dt_finish(int64_t f[5], uint32_t type, interval_dt* out)
{
    rvi::calc::dt_normalise_fields(f, INTERVAL_TYPE_KIND(type));
    for (int32_t i = 0; i < 5; ++i)
        if (!fits32(f[i]))
            return report(INTERVAL_EC_OVERFLOW, __FILE__, __LINE__);
    if (!lead_within_type(f, type))
        return report(INTERVAL_EC_OVERFLOW, __FILE__, __LINE__);
    const uint64_t w0 = pair(f[0], f[1]), w1 = pair(f[2], f[3]), w2 = pair(f[4], type);
    char* p = reinterpret_cast<char*>(out);
    memcpy(p, &w0, 8);
    memcpy(p + 8, &w1, 8);
    memcpy(p + 16, &w2, 8);
    return 0;
}

int32_t dt_addsub(const interval_dt* pa, const interval_dt* pb, int64_t sign, interval_dt* result)
{
    // The operands are read before the result is written: it may be one of
    // them.  A result is cleared on failure only; success overwrites it whole.
    const interval_dt a = *pa, b = *pb;
    if (!both_dt(a.type, b.type)) {
        *result = interval_dt{};
        return report(INTERVAL_EC_INVALID, __FILE__, __LINE__);
    }
    // 64-bit sums of 32-bit fields: the leading one is checked here, every
    // one again after the normalisation.
    int64_t f[5] = {static_cast<int64_t>(a.days) + sign * b.days,
                    static_cast<int64_t>(a.hours) + sign * b.hours,
                    static_cast<int64_t>(a.minutes) + sign * b.minutes,
                    static_cast<int64_t>(a.seconds) + sign * b.seconds,
                    static_cast<int64_t>(a.microseconds) + sign * b.microseconds};
    const uint32_t type = op_type(a.type, b.type);
    if (!lead_within_type(f, type)) {
        *result = interval_dt{};
        return report(INTERVAL_EC_OVERFLOW, __FILE__, __LINE__);
    }
    const int32_t rc = dt_finish(f, type, result);
    if (rc != 0)
        *result = interval_dt{};
    return rc;
}

// A total of t months, truncated, cast without rounding into type.
int32_t ym_from_months(double t, uint32_t type, interval_ym* result, int64_t* whole)
{
    if (!product_fits(t))
        return INTERVAL_EC_OVERFLOW;
    const int64_t n = static_cast<int64_t>(t);
    interval_ym w;
    if (fits32(n)) {
        w = {0, static_cast<int32_t>(n), kMonth9};
    } else {
        if (!fits32(n / 12))
            return INTERVAL_EC_DATA_OVERFLOW;
        w = {static_cast<int32_t>(n / 12), static_cast<int32_t>(n % 12), kYearToMonth9};
    }
    interval_ym r = {0, 0, type};
    const int32_t rc = cast_interval_ym(&r, &w, 0);
    if (rc != 0)
        return report(rc, __FILE__, __LINE__);
    *result = r;
    *whole = n;
    return 0;
}

int32_t ym_product(const interval_ym* pa, interval_ym* result, double x)
{
    const interval_ym a = *pa;
    *result = interval_ym{};
    if (!interval_kind_is_ym(INTERVAL_TYPE_KIND(a.type)))
        return report(INTERVAL_EC_INVALID, __FILE__, __LINE__);
    int64_t n;
    return ym_from_months(a.years * x * 12 + a.months * x, expand_prec(a.type), result, &n);
}

int32_t dt_product(const interval_dt* pa, interval_dt* result, double x)
{
    const interval_dt a = *pa;
    *result = interval_dt{};
    if (!interval_kind_is_dt(INTERVAL_TYPE_KIND(a.type)))
        return report(INTERVAL_EC_INVALID, __FILE__, __LINE__);
    if (x == 1) {
        *result = a;
        return 0;
    }
    if (x == -1) {
        int64_t f[5] = {-static_cast<int64_t>(a.days), -static_cast<int64_t>(a.hours),
                        -static_cast<int64_t>(a.minutes), -static_cast<int64_t>(a.seconds),
                        -static_cast<int64_t>(a.microseconds)};
        for (int64_t v : f)
            if (!fits32(v))
                return INTERVAL_EC_OVERFLOW;
        return dt_finish(f, a.type, result);
    }
    // Each field's product, its fraction carried down into the next field.
    const double pd = a.days * x;
    double ph = a.hours * x, pm = a.minutes * x, ps = a.seconds * x, pu = a.microseconds * x;
    if (!product_fits(pd) || !product_fits(ph) || !product_fits(pm) || !product_fits(ps) || !product_fits(pu))
        return INTERVAL_EC_OVERFLOW;
    const double td = trunc(pd);
    ph += (pd - td) * 24;
    const double th = trunc(ph);
    pm += (ph - th) * 60;
    const double tm = trunc(pm);
    ps += (pm - tm) * 60;
    const double ts = trunc(ps);
    pu += (ps - ts) * 1000000;
    const double tu = trunc(pu);
    // The carried fractions can push a product just below 2^63 onto it.
    if (!product_fits(th) || !product_fits(tm) || !product_fits(ts) || !product_fits(tu))
        return INTERVAL_EC_OVERFLOW;
    int64_t f[5] = {static_cast<int64_t>(td), static_cast<int64_t>(th), static_cast<int64_t>(tm),
                    static_cast<int64_t>(ts), static_cast<int64_t>(tu)};
    static constexpr int64_t kPer[5] = {0, 24, 60, 60, kUsPerSecond};
    for (int32_t i = 4; i > 0; --i) {
        if (__builtin_add_overflow(f[i - 1], f[i] / kPer[i], &f[i - 1]))
            return INTERVAL_EC_OVERFLOW;
        f[i] %= kPer[i];
    }
    if (!fits32(f[0]))
        return INTERVAL_EC_OVERFLOW;
    const interval_dt w = {static_cast<int32_t>(f[0]), static_cast<int32_t>(f[1]), static_cast<int32_t>(f[2]),
                           static_cast<int32_t>(f[3]), static_cast<int32_t>(f[4]), kDayToSecond96};
    interval_dt r = {0, 0, 0, 0, 0, expand_prec(a.type)};
    const int32_t rc = cast_interval_dt(&r, &w, 0);
    if (rc != 0)
        return report(rc, __FILE__, __LINE__);
    int64_t g[5] = {r.days, r.hours, r.minutes, r.seconds, r.microseconds};
    return dt_finish(g, r.type, result);
}

int32_t quotient(int64_t a, int64_t b, int32_t* out)
{
    if (b == 0)
        return INTERVAL_EC_DIVIDE_ZERO;
    // The operands come from 32-bit fields, far from INT64_MIN: -a is safe.
    const int64_t q = b == -1 ? -a : a / b;
    // Beyond 32 bits the low half used to be handed back as the quotient.
    if (!fits32(q))
        return INTERVAL_EC_DATA_OVERFLOW;
    *out = static_cast<int32_t>(q);
    return 0;
}

xdec one()
{
    xdec v;
    xdec_fill_one(&v);
    return v;
}

} // namespace

extern "C" {

// Rows and columns: YEAR, YEAR TO MONTH, MONTH, DAY, DAY TO HOUR, DAY TO
// MINUTE, DAY TO SECOND, HOUR, HOUR TO MINUTE, HOUR TO SECOND, MINUTE,
// MINUTE TO SECOND, SECOND.
const int32_t zvtime_interval_op_map[169] = {
    0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  //
    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  //
    1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  //
    0, 0, 0, 3, 4, 5, 6, 4, 5, 6, 5,  6,  6,  //
    0, 0, 0, 4, 4, 5, 6, 4, 5, 6, 5,  6,  6,  //
    0, 0, 0, 5, 5, 5, 6, 5, 5, 6, 5,  6,  6,  //
    0, 0, 0, 6, 6, 6, 6, 6, 6, 6, 6,  6,  6,  //
    0, 0, 0, 4, 4, 5, 6, 7, 8, 9, 8,  9,  9,  //
    0, 0, 0, 5, 5, 5, 6, 8, 8, 9, 8,  9,  9,  //
    0, 0, 0, 6, 6, 6, 6, 9, 9, 9, 9,  9,  9,  //
    0, 0, 0, 5, 5, 5, 6, 8, 8, 9, 10, 11, 11, //
    0, 0, 0, 6, 6, 6, 6, 9, 9, 9, 11, 11, 11, //
    0, 0, 0, 6, 6, 6, 6, 9, 9, 9, 11, 11, 12, //
};

uint32_t get_interval_op_prec(uint32_t type1, uint32_t type2, uint32_t* out)
{
    const uint32_t w = op_prec(type1, type2);
    if (out != nullptr)
        *out = w;
    return w;
}

uint32_t interval_expand_prec(uint32_t type)
{
    return expand_prec(type);
}

int32_t interval_ym_add(const interval_ym* a, const interval_ym* b, interval_ym* result)
{
    return ym_addsub(a, b, 1, 0, result);
}

int32_t interval_ym_sub(const interval_ym* a, const interval_ym* b, interval_ym* result)
{
    return ym_addsub(a, b, -1, 0, result);
}

int32_t interval_dt_add(const interval_dt* a, const interval_dt* b, interval_dt* result)
{
    return dt_addsub(a, b, 1, result);
}

int32_t interval_dt_sub(const interval_dt* a, const interval_dt* b, interval_dt* result)
{
    return dt_addsub(a, b, -1, result);
}

int32_t interval_ym_mul(const interval_ym* a, interval_ym* result, double factor)
{
    return ym_product(a, result, factor);
}

int32_t interval_ym_div(const interval_ym* a, interval_ym* result, double divisor)
{
    return ym_product(a, result, 1 / divisor);
}

int32_t interval_dt_mul(const interval_dt* a, interval_dt* result, double factor)
{
    return dt_product(a, result, factor);
}

int32_t interval_dt_div(const interval_dt* a, interval_dt* result, double divisor)
{
    return dt_product(a, result, 1 / divisor);
}

int32_t interval_ym_division(const interval_ym* a, const interval_ym* b, int32_t* quotient_out)
{
    if (!both_ym(a->type, b->type))
        return INTERVAL_EC_INVALID;
    return quotient(zvtime_iv_ym_sum(a), zvtime_iv_ym_sum(b), quotient_out);
}

int32_t interval_dt_division(const interval_dt* a, const interval_dt* b, int32_t* quotient_out)
{
    if (!both_dt(a->type, b->type))
        return INTERVAL_EC_INVALID;
    return quotient(zvtime_iv_dt_sum(a), zvtime_iv_dt_sum(b), quotient_out);
}

int32_t interval_ym_add_with_pointpart(const interval_ym* a, const xdec* a_frac, const interval_ym* b,
                                       const xdec* b_frac, interval_ym* result, xdec* result_frac)
{
    xdec sum;
    int32_t rc = xdec_add(a_frac, b_frac, &sum);
    if (rc != 0) {
        *result = interval_ym{};
        return report(rc, __FILE__, __LINE__);
    }
    int64_t carry = 0;
    const xdec unit = one();
    if (xdec_cmp(&sum, &unit) >= 0) {
        carry = 1;
        rc = xdec_sub(&sum, &unit, &sum);
        if (rc != 0) {
            *result = interval_ym{};
            return report(rc, __FILE__, __LINE__);
        }
    }
    rc = ym_addsub(a, b, 1, carry, result);
    if (rc != 0)
        return rc;
    *result_frac = sum;
    return 0;
}

int32_t interval_ym_sub_with_pointpart(const interval_ym* a, const xdec* a_frac, const interval_ym* b,
                                       const xdec* b_frac, interval_ym* result, xdec* result_frac)
{
    xdec diff;
    int32_t rc;
    int64_t borrow = 0;
    if (xdec_cmp(a_frac, b_frac) < 0) {
        borrow = -1;
        const xdec unit = one();
        xdec lifted;
        rc = xdec_add(a_frac, &unit, &lifted);
        if (rc == 0)
            rc = xdec_sub(&lifted, b_frac, &diff);
    } else {
        rc = xdec_sub(a_frac, b_frac, &diff);
    }
    if (rc != 0) {
        *result = interval_ym{};
        return report(rc, __FILE__, __LINE__);
    }
    rc = ym_addsub(a, b, -1, borrow, result);
    if (rc != 0)
        return rc;
    *result_frac = diff;
    return 0;
}

int32_t interval_ym_mul_with_pointpart(const interval_ym* pa, const xdec* a_frac, interval_ym* result,
                                       xdec* result_frac, double factor)
{
    const interval_ym a = *pa;
    int32_t rc = 0;
    const double frac = xdec_get_double(a_frac, &rc, 0);
    *result = interval_ym{};
    if (rc != 0)
        return report(rc, __FILE__, __LINE__);
    if (!interval_kind_is_ym(INTERVAL_TYPE_KIND(a.type)))
        return report(INTERVAL_EC_INVALID, __FILE__, __LINE__);
    const double t = frac * factor + a.years * factor * 12 + a.months * factor;
    interval_ym r;
    int64_t n;
    rc = ym_from_months(t, expand_prec(a.type), &r, &n);
    if (rc != 0)
        return rc;
    xdec rest;
    const double part = t - static_cast<double>(n);
    if (part == 0) {
        xdec_fill_zero(&rest);
    } else {
        rc = xdec_from_double(&rest, part);
        if (rc != 0)
            return report(rc, __FILE__, __LINE__);
    }
    *result = r;
    *result_frac = rest;
    return 0;
}

int32_t interval_ym_div_with_pointpart(const interval_ym* a, const xdec* a_frac, interval_ym* result,
                                       xdec* result_frac, double divisor)
{
    return interval_ym_mul_with_pointpart(a, a_frac, result, result_frac, 1 / divisor);
}

} // extern "C"

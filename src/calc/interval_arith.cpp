// Interval casts, fraction rounding and the carry of seconds.
#include "calc/interval_arith.h"

#include "calc/date_arith.h"
#include "calc/date_internal.h"

using rvi::calc::interval_kind_has_seconds;
using rvi::calc::interval_kind_is_dt;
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

// Index of a day-second kind's leading field among days, hours, minutes,
// seconds; kinds outside the family carry all the way to days.
int32_t lead_index(int32_t kind)
{
    switch (get_lead_qua(kind)) {
    case INTERVAL_KIND_HOUR:
        return 1;
    case INTERVAL_KIND_MINUTE:
        return 2;
    case INTERVAL_KIND_SECOND:
        return 3;
    default:
        return 0;
    }
}

// f = {days, hours, minutes, seconds}.  Adds amount at field `at` (folded
// down to the leading field when `at` lies above it), carries upwards to the
// leading field and checks its bound.  f is changed even on failure: callers
// work on copies.
int32_t carry(int64_t f[4], int32_t at, int64_t amount, int64_t bound, int32_t kind)
{
    static constexpr int64_t kBelow[4] = {24, 60, 60, 0}; // units of the next field in one of this
    const int32_t lead = lead_index(kind);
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
    const int32_t li = lead_index(kind);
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

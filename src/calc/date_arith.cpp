// Date and time arithmetic by calendar unit.
#include "calc/date_arith.h"

#include "calc/date_calendar.h"
#include "calc/date_internal.h"

using rvi::calc::floor_div;
using rvi::calc::floor_mod;
using rvi::calc::report;

namespace {

bool fits_int32(int64_t n)
{
    return n >= INT32_MIN && n <= INT32_MAX;
}

// field + add in 0 .. base - 1, the carry (floor division) returned.  The
// addend is split before it meets the field, so no count overflows.
int64_t carry_into(int64_t& field, int64_t add, int64_t base)
{
    int64_t q = floor_div(add, base);
    const int64_t f = field + floor_mod(add, base);
    q += floor_div(f, base);
    field = floor_mod(f, base);
    return q;
}

// Seconds, then minutes, then hours; each carry stops the chain when 0.
// Returns the days carried out of the hours.
int64_t carry_from_seconds(int64_t& s, int64_t& mi, int64_t& h, int64_t n)
{
    const int64_t to_min = carry_into(s, n, 60);
    if (to_min == 0)
        return 0;
    const int64_t to_hour = carry_into(mi, to_min, 60);
    if (to_hour == 0)
        return 0;
    return carry_into(h, to_hour, 24);
}

// Adds n units of 10^-k s (k = 3 or 6) to the fraction and returns the
// seconds it carries: the part of n below one second goes into the fraction,
// the rest straight into the seconds.
int64_t carry_from_fraction(int64_t& f, int64_t n, int64_t per_second)
{
    f += (n % per_second) * (1000000000 / per_second);
    const int64_t q = floor_div(f, 1000000000);
    f = floor_mod(f, 1000000000);
    return q + n / per_second;
}

} // namespace

extern "C" {

int32_t zvtime_date_add(int32_t* year, int32_t* month, int32_t* day, int32_t days)
{
    if (days == 0)
        return 0;
    if (days > ZVTIME_DAYS_ADD_MAX || days < -ZVTIME_DAYS_ADD_MAX)
        return report(ZVTIME_EC_OVERFLOW, __FILE__, __LINE__);
    if (zvtime_cmp_with_glgl(*year, *month, *day) == 0)
        *day = 15;
    const int32_t b = zvtime_calc_n_days_from_zero(*year, *month, *day);
    int32_t c = b + days;
    // Skip the ten days that the count keeps but the calendar does not.
    if (days < 0) {
        if (c < n_days_of_1582_10_15 && n_days_of_1582_10_15 <= b)
            c -= 10;
    } else if (b < n_days_of_1582_10_15 && c >= n_days_of_1582_10_15 - 10) {
        c += 10;
    }
    int32_t y, m, d;
    const int32_t rc = zvtime_get_date_by_ndays_from_zero(c, &y, &m, &d);
    if (rc != 0)
        return rc;
    *year = y;
    *month = m;
    *day = d;
    return 0;
}

int32_t zvtime_add_by_fmt_inl(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                              int32_t* second, int32_t* fraction, int32_t unit, int64_t n)
{
    if (n == 0)
        return 0;
    int64_t y = *year, mo = *month, d = *day, h = *hour, mi = *minute, s = *second, f = *fraction;
    int64_t days = 0;
    switch (unit) {
    case ZVTIME_UNIT_YEAR:
        if (!fits_int32(n))
            return report(ZVTIME_EC_YEAR, __FILE__, __LINE__);
        y += n;
        if (y < ZVTIME_YEAR_MIN || y > ZVTIME_YEAR_MAX)
            return report(ZVTIME_EC_YEAR, __FILE__, __LINE__);
        if (mo == 2 && d == 29 && !zvtime_is_leap_year(static_cast<int32_t>(y)))
            d = 28;
        break;
    case ZVTIME_UNIT_MONTH:
    case ZVTIME_UNIT_QUARTER: {
        if (unit == ZVTIME_UNIT_QUARTER && (n > INT32_MAX / 3 || n < INT32_MIN / 3))
            return report(ZVTIME_EC_MONTH, __FILE__, __LINE__);
        const int64_t k = unit == ZVTIME_UNIT_QUARTER ? 3 * n : n;
        if (!fits_int32(k))
            return report(ZVTIME_EC_MONTH, __FILE__, __LINE__);
        const int64_t t = mo + k;
        y += t / 12;
        mo = t % 12;
        if (mo <= 0) {
            mo += 12;
            y -= 1;
        }
        if (y < ZVTIME_YEAR_MIN || y > ZVTIME_YEAR_MAX)
            return report(ZVTIME_EC_YEAR, __FILE__, __LINE__);
        const int64_t end = zvtime_month_end_day(static_cast<int32_t>(y), static_cast<int32_t>(mo));
        if (d > end)
            d = end;
        break;
    }
    case ZVTIME_UNIT_DAY:
    case ZVTIME_UNIT_DAY_OF_YEAR:
    case ZVTIME_UNIT_WEEKDAY:
        days = n;
        break;
    case ZVTIME_UNIT_WEEK:
        if (n > INT32_MAX / 7 || n < INT32_MIN / 7)
            return report(ZVTIME_EC_WEEK_COUNT, __FILE__, __LINE__);
        days = 7 * n;
        break;
    case ZVTIME_UNIT_HOUR:
        days = carry_into(h, n, 24);
        break;
    case ZVTIME_UNIT_MINUTE: {
        const int64_t to_hour = carry_into(mi, n, 60);
        days = to_hour == 0 ? 0 : carry_into(h, to_hour, 24);
        break;
    }
    case ZVTIME_UNIT_SECOND:
        days = carry_from_seconds(s, mi, h, n);
        break;
    case ZVTIME_UNIT_MILLISECOND:
    case ZVTIME_UNIT_MICROSECOND: {
        const int64_t per_second = unit == ZVTIME_UNIT_MILLISECOND ? 1000 : 1000000;
        const int64_t to_sec = carry_from_fraction(f, n, per_second);
        days = to_sec == 0 ? 0 : carry_from_seconds(s, mi, h, to_sec);
        break;
    }
    default:
        break;
    }
    int32_t y32 = static_cast<int32_t>(y), m32 = static_cast<int32_t>(mo), d32 = static_cast<int32_t>(d);
    if (days != 0) {
        if (!fits_int32(days))
            return report(ZVTIME_EC_DAY, __FILE__, __LINE__);
        const int32_t rc = zvtime_date_add(&y32, &m32, &d32, static_cast<int32_t>(days));
        if (rc != 0)
            return rc;
    }
    if (y32 < ZVTIME_YEAR_MIN || y32 > ZVTIME_YEAR_MAX)
        return report(ZVTIME_EC_YEAR, __FILE__, __LINE__);
    if (zvtime_cmp_with_glgl(y32, m32, d32) == 0)
        d32 = 15;
    *year = y32;
    *month = m32;
    *day = d32;
    *hour = static_cast<int32_t>(h);
    *minute = static_cast<int32_t>(mi);
    *second = static_cast<int32_t>(s);
    *fraction = static_cast<int32_t>(f);
    return 0;
}

int32_t zvtime_add_by_fmt(zvtime value, int32_t unit, int64_t n, zvtime* out)
{
    if (n == 0) {
        *out = value;
        return 0;
    }
    int32_t y, mo, d, h, mi, s, f;
    int16_t tz;
    zvtime_decode(value, &y, &mo, &d, &h, &mi, &s, &f, &tz);
    const int32_t rc = zvtime_add_by_fmt_inl(&y, &mo, &d, &h, &mi, &s, &f, unit, n);
    if (rc != 0)
        return rc;
    return zvtime_encode(out, y, mo, d, h, mi, s, f, tz);
}

} // extern "C"

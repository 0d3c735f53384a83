// Date and time arithmetic by calendar unit, by numbers of days and by
// intervals, and the interval normalisers.
#include "calc/date_arith.h"

#include <math.h>

#include "calc/date_calendar.h"
#include "calc/date_internal.h"
#include "calc/interval_internal.h"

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

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kUsPerSecond = 1000000;

// format_time on 64-bit fields, so that interval fields of any 32-bit size
// can be added to a clock before the carry.  The clock is folded into
// seconds of the day (below 2^43 from 32-bit fields), so only the
// nanoseconds and the day need a floor division.
int64_t carry_clock(int64_t& h, int64_t& mi, int64_t& s, int64_t& ns)
{
    const int64_t secs = (h * 60 + mi) * 60 + s + floor_div(ns, kNsPerSecond);
    ns = floor_mod(ns, kNsPerSecond);
    const int64_t days = floor_div(secs, 86400);
    const int64_t sod = secs - days * 86400;
    h = sod / 3600;
    mi = sod % 3600 / 60;
    s = sod % 60;
    return days;
}

// Moves the date by a 64-bit count of days and encodes it with a clock that
// is already in range.
int32_t move_and_encode(zvtime* out, int32_t y, int32_t mo, int32_t d, int64_t days, int64_t h, int64_t mi,
                        int64_t s, int64_t ns, int16_t tz)
{
    if (!fits_int32(days))
        return report(ZVTIME_EC_OVERFLOW, __FILE__, __LINE__);
    if (days != 0) {
        const int32_t rc = zvtime_date_add(&y, &mo, &d, static_cast<int32_t>(days));
        if (rc != 0)
            return rc;
    }
    return zvtime_encode(out, y, mo, d, static_cast<int32_t>(h), static_cast<int32_t>(mi),
                         static_cast<int32_t>(s), static_cast<int32_t>(ns), tz);
}

// The range test of the numeric additions, written so that NaN fails it.
bool day_count_in_range(double x)
{
    return x >= -ZVTIME_DAYS_ADD_MAX && x <= ZVTIME_DAYS_ADD_MAX;
}

// v + sign * x days.  The fraction of a day is split field by field in
// double precision; the nanoseconds round half away from zero, because the
// half-up rounding of x * 10^9 + 0.5 put a negative remainder one
// nanosecond short (v - 1.000001 days ended at -86399999 ns).
int32_t add_day_fraction(zvtime v, zvtime* out, double x, int64_t sign)
{
    if (!day_count_in_range(x))
        return report(ZVTIME_EC_OVERFLOW, __FILE__, __LINE__);
    const double dd = trunc(x);
    double r = (x - dd) * 24;
    const double hh = trunc(r);
    r = (r - hh) * 60;
    const double mm = trunc(r);
    r = (r - mm) * 60;
    const double ss = trunc(r);
    r = (r - ss) * 1e9;
    const double ff = r >= 0 ? trunc(r + 0.5) : -trunc(-r + 0.5);
    int32_t y, mo, d, h32, mi32, s32, f32;
    int16_t tz;
    zvtime_decode(v, &y, &mo, &d, &h32, &mi32, &s32, &f32, &tz);
    int64_t h = h32 + sign * static_cast<int64_t>(hh);
    int64_t mi = mi32 + sign * static_cast<int64_t>(mm);
    int64_t s = s32 + sign * static_cast<int64_t>(ss);
    int64_t f = f32 + sign * static_cast<int64_t>(ff);
    const int64_t carry = carry_clock(h, mi, s, f);
    return move_and_encode(out, y, mo, d, carry + sign * static_cast<int64_t>(dd), h, mi, s, f, tz);
}

// Interval year-month normalisers on 64-bit fields.
void date_sign64(int64_t& y, int64_t& m)
{
    if ((y < 0 && m > 0) || (m < 0 && y > 0)) {
        const int64_t t = y * 12 + m;
        y = t / 12;
        m = t % 12;
    }
}

void format_date64(int64_t& y, int64_t& m, int32_t flag)
{
    if (m < 0) {
        y -= -m / 12 + 1;
        m = m % 12 + 12;
        // A whole number of years below zero lands on month 12; in the
        // 0 .. 11 form that is month 0 of the year after.
        if (flag != 0 && m == 12) {
            y += 1;
            m = 0;
        }
        return;
    }
    y += m / 12;
    m %= 12;
    if (flag == 0 && m == 0) {
        y -= 1;
        m = 12;
    }
}

// v + sign * (years, months).  keep_end: the last day of a month stays the
// last day of the new month.
int32_t add_months(zvtime v, const interval_ym* iv, int64_t sign, bool keep_end, zvtime* out)
{
    int32_t y, mo, d, h, mi, s, f;
    int16_t tz;
    zvtime_decode(v, &y, &mo, &d, &h, &mi, &s, &f, &tz);
    int64_t yy = y + sign * iv->years;
    int64_t mm = mo + sign * iv->months;
    date_sign64(yy, mm);
    format_date64(yy, mm, 0);
    if (yy < ZVTIME_YEAR_MIN || yy > ZVTIME_YEAR_MAX)
        return report(ZVTIME_EC_YEAR, __FILE__, __LINE__);
    const int32_t ny = static_cast<int32_t>(yy), nm = static_cast<int32_t>(mm);
    const int32_t end = zvtime_month_end_day(ny, nm);
    if (keep_end && d == zvtime_month_end_day(y, mo))
        d = end;
    else if (d > end)
        d = end;
    if (zvtime_cmp_with_glgl(ny, nm, d) == 0)
        d = 15;
    return zvtime_encode(out, ny, nm, d, h, mi, s, f, tz);
}

int32_t add_interval_dt(zvtime v, const interval_dt* iv, int64_t sign, zvtime* out)
{
    int64_t h = v.hour + sign * iv->hours;
    int64_t mi = v.minute + sign * iv->minutes;
    int64_t s = v.second + sign * iv->seconds;
    int64_t f = rvi::calc::zvtime_frac(v) + sign * static_cast<int64_t>(iv->microseconds) * 1000;
    const int64_t carry = carry_clock(h, mi, s, f);
    return move_and_encode(out, v.year, v.month, v.day, carry + sign * iv->days, h, mi, s, f,
                           static_cast<int16_t>(rvi::calc::zvtime_tz_of(v)));
}

// Stores five 64-bit fields when each fits, else -6117 and nothing stored.
int32_t store_dt(interval_dt* iv, const int64_t f[5])
{
    for (int32_t i = 0; i < 5; ++i)
        if (!fits_int32(f[i]))
            return report(INTERVAL_EC_OVERFLOW, __FILE__, __LINE__);
    iv->days = static_cast<int32_t>(f[0]);
    iv->hours = static_cast<int32_t>(f[1]);
    iv->minutes = static_cast<int32_t>(f[2]);
    iv->seconds = static_cast<int32_t>(f[3]);
    iv->microseconds = static_cast<int32_t>(f[4]);
    return 0;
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

extern "C" {

int32_t format_time(int32_t* hour, int32_t* minute, int32_t* second, int32_t* nanoseconds)
{
    int64_t h = *hour, mi = *minute, s = *second, ns = *nanoseconds;
    // From 32-bit fields the day carry stays below 2^31 / 24 + 2.
    const int64_t days = carry_clock(h, mi, s, ns);
    *hour = static_cast<int32_t>(h);
    *minute = static_cast<int32_t>(mi);
    *second = static_cast<int32_t>(s);
    *nanoseconds = static_cast<int32_t>(ns);
    return static_cast<int32_t>(days);
}

int32_t zvtime_date_add_number(zvtime value, zvtime* out, double days)
{
    if (!day_count_in_range(days))
        return report(ZVTIME_EC_OVERFLOW, __FILE__, __LINE__);
    int32_t y, mo, d, h, mi, s, f;
    int16_t tz;
    zvtime_decode(value, &y, &mo, &d, &h, &mi, &s, &f, &tz);
    return move_and_encode(out, y, mo, d, static_cast<int64_t>(days), h, mi, s, f, tz);
}

int32_t datetime_add_number(zvtime value, zvtime* out, double days)
{
    return add_day_fraction(value, out, days, 1);
}

int32_t datetime_sub_number(zvtime value, zvtime* out, double days)
{
    return add_day_fraction(value, out, days, -1);
}

int32_t datetime_add_interval_ym(zvtime value, const interval_ym* iv, zvtime* out)
{
    return add_months(value, iv, 1, false, out);
}

int32_t datetime_sub_interval_ym(zvtime value, const interval_ym* iv, zvtime* out)
{
    return add_months(value, iv, -1, false, out);
}

int32_t zvtime_date_add_iv_ym(zvtime value, const interval_ym* iv, zvtime* out)
{
    return add_months(value, iv, 1, true, out);
}

int32_t datetime_add_interval_dt(zvtime value, const interval_dt* iv, zvtime* out)
{
    return add_interval_dt(value, iv, 1, out);
}

int32_t datetime_sub_interval_dt(zvtime value, const interval_dt* iv, zvtime* out)
{
    return add_interval_dt(value, iv, -1, out);
}

int32_t zvtime_from_long(int64_t n, zvtime* out)
{
    if (!fits_int32(n))
        return report(INTERVAL_EC_DATA_OVERFLOW, __FILE__, __LINE__);
    int32_t y = 1900, m = 1, d = 1;
    const int32_t rc = zvtime_date_add(&y, &m, &d, static_cast<int32_t>(n));
    if (rc != 0)
        return rc;
    return zvtime_encode(out, y, m, d, 0, 0, 0, 0, ZVTIME_TZ_NONE);
}

int32_t time_from_long(int64_t n, zvtime* out)
{
    if (!fits_int32(n))
        return report(INTERVAL_EC_DATA_OVERFLOW, __FILE__, __LINE__);
    zvtime base;
    zvtime_encode_without_check(&base, 1900, 1, 1, 0, 0, 0, 0, ZVTIME_TZ_NONE);
    return zvtime_add_by_fmt(base, ZVTIME_UNIT_SECOND, n, out);
}

int64_t zvtime_iv_ym_sum(const interval_ym* iv)
{
    return static_cast<int64_t>(iv->years) * 12 + iv->months;
}

int64_t zvtime_iv_dt_sum(const interval_dt* iv)
{
    return static_cast<int64_t>(iv->days) * 86400 + static_cast<int64_t>(iv->hours) * 3600 +
           static_cast<int64_t>(iv->minutes) * 60 + iv->seconds + iv->microseconds / kUsPerSecond;
}

void zvtime_format_date_sign(int32_t* years, int32_t* months)
{
    int64_t y = *years, m = *months;
    date_sign64(y, m); // with opposite signs |y| only shrinks: both fit
    *years = static_cast<int32_t>(y);
    *months = static_cast<int32_t>(m);
}

int32_t zvtime_format_date(int32_t* years, int32_t* months, int32_t flag)
{
    int64_t y = *years, m = *months;
    format_date64(y, m, flag);
    if (!fits_int32(y))
        return report(INTERVAL_EC_DATA_OVERFLOW, __FILE__, __LINE__);
    *years = static_cast<int32_t>(y);
    *months = static_cast<int32_t>(m);
    return 0;
}

int32_t zvtime_format_time_sign(interval_dt* iv)
{
    int64_t f[5] = {iv->days, iv->hours, iv->minutes, iv->seconds, iv->microseconds};
    rvi::calc::dt_one_sign(f, INTERVAL_TYPE_KIND(iv->type));
    return store_dt(iv, f);
}

int32_t zvtime_format_time_ex(interval_dt* iv)
{
    int64_t f[5] = {iv->days, iv->hours, iv->minutes, iv->seconds, iv->microseconds};
    rvi::calc::dt_carry_by_kind(f, INTERVAL_TYPE_KIND(iv->type));
    return store_dt(iv, f);
}

} // extern "C"

// Calendar rules of the date/time calculus: leap years, month lengths, the
// 1582 switch, the day count and its inverse, day of year, weekday and week
// numbers, two-digit years.
#include "calc/date_calendar.h"

#include "calc/calc_var.h"
#include "calc/date_internal.h"
#include "errlog/elog.h"

namespace {

constexpr int32_t kGapLastDay = 14;
constexpr int32_t kSwitchYear = 1582;
constexpr int32_t kSwitchMonth = 10;

// Span of valid day counts, used for one unsigned range test.
constexpr uint32_t kNdaysSpan = ZVTIME_NDAYS_MAX - ZVTIME_NDAYS_MIN;

// Days before the first day of year b under the count's leap rule: N(b, 1, 1)
// - 1 = 365 * b + this.
int32_t leap_days_before(int32_t b)
{
    if (b < 0)
        return (b == ZVTIME_YEAR_MIN ? 1 : 0) + ((b + 3) >> 2); // (b + 3) >> 2 = b / 4 truncated
    if (b <= 1600)
        return (b != 0 ? 1 : 0) + (b - 1) / 4;
    const int32_t k = b - 1601;
    return k / 4 - k / 100 + k / 400 + 401;
}

int32_t year_length(int32_t y)
{
    return 365 + zvtime_is_leap_year(y);
}

// Weekday of a day count: before the switch the Julian weeks run three days
// ahead of the count; the ten gap days bring them in line from 1582-10-15.
// -4712-01-01 is a Tuesday (that year has no leap day here, so it starts one
// weekday later than the proleptic Julian -4712).
int32_t weekday_of_ndays(int32_t n)
{
    const int32_t t = n < n_days_of_1582_10_15 ? n + 3 : n;
    const int32_t r = t % 7;
    return r < 0 ? r + 7 : r;
}

// Weekday of 1 January of year y (0 Sunday).
int32_t weekday_of_jan1(int32_t y)
{
    return weekday_of_ndays(rvi::calc::ndays(y, 1, 1));
}

int32_t month_length(int32_t year, int32_t month)
{
    return rvi::calc::month_days(year, month);
}

} // namespace

extern "C" {

const int32_t global_day_by_month[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const int32_t global_days_befor_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const int32_t n_days_of_1582_10_15 = 578114;

int32_t zvtime_is_leap_year(int32_t year)
{
    return rvi::calc::is_leap(year);
}

int32_t zvtime_get_february_days_by_year(int32_t year)
{
    return zvtime_is_leap_year(year) ? 29 : 28;
}

int32_t zvtime_month_end_day(int32_t year, int32_t month)
{
    // The month indexes a 13-entry table: refuse anything else rather than
    // read past it.
    if (static_cast<uint32_t>(month) > 12)
        return 0;
    return month_length(year, month);
}

int32_t zvtime_is_month_end_day(zvtime v)
{
    return v.day == zvtime_month_end_day(v.year, v.month) ? 1 : 0;
}

int32_t zvtime_set_month_end_day(zvtime* v)
{
    const zvtime c = *v;
    return zvtime_encode(v, c.year, c.month, zvtime_month_end_day(c.year, c.month), c.hour, c.minute,
                         c.second, rvi::calc::zvtime_frac(c), c.tz);
}

int32_t dfm_day_check_by_month(int32_t year, int32_t month, int32_t day)
{
    if (static_cast<uint32_t>(month) > 12 ||
        static_cast<uint32_t>(day) > static_cast<uint32_t>(month_length(year, month))) {
        elog_try_report_zverr(ZVTIME_EC_PARAM_CHECK, __FILE__, __LINE__);
        return ZVTIME_EC_PARAM_CHECK;
    }
    return 0;
}

int32_t zvtime_adjust_year(int32_t* year, int32_t digits)
{
    const int32_t y = *year;
    if (static_cast<uint32_t>(y) > 99)
        return 0;
    switch (global_calc_var.compat_mode) {
    case CALC_COMPAT_MYSQL:
        if (digits <= 2)
            *year = y <= 69 ? 2000 + y : 1900 + y;
        return 0;
    case CALC_COMPAT_MSSQL:
        *year = y <= 49 ? 2000 + y : 1900 + y;
        return 0;
    default:
        if (y == 0) {
            elog_try_report_zverr(ZVTIME_EC_YEAR, __FILE__, __LINE__);
            return ZVTIME_EC_YEAR;
        }
        return 0;
    }
}

int32_t zvtime_cmp_with_glgl(int32_t year, int32_t month, int32_t day)
{
    return rvi::calc::glgl_side(year, month, day);
}

void zvtime_glgl_adjust(zvtime* v)
{
    if (zvtime_cmp_with_glgl(v->year, v->month, v->day) == 0)
        v->day = kGapLastDay + 1;
}

void zvtime_glgl_adjust_ignore(zvtime* v)
{
    zvtime_glgl_adjust(v);
}

int32_t zvtime_glgl_need_adjust_by_zero(zvtime v)
{
    return zvtime_cmp_with_glgl(v.year, v.month, v.day) == 0 ? 1 : 0;
}

int32_t zvtime_glgl_need_adjust_for_diff(zvtime a, zvtime b, int32_t* which)
{
    const int32_t ca = zvtime_cmp_with_glgl(a.year, a.month, a.day);
    const int32_t cb = zvtime_cmp_with_glgl(b.year, b.month, b.day);
    *which = ca < 0 ? 1 : (cb < 0 ? 2 : 0);
    return ca != cb ? 1 : 0;
}

int32_t zvtime_glgl_need_adjust_for_w(zvtime v)
{
    return (v.year == kSwitchYear && v.month == kSwitchMonth && v.day >= 2 && v.day <= 30) ? 1 : 0;
}

int32_t zvtime_calc_n_days_from_zero(int32_t year, int32_t month, int32_t day)
{
    return rvi::calc::ndays(year, month, day);
}

int32_t zvtime_get_date_by_ndays_from_zero(int32_t n, int32_t* year, int32_t* month, int32_t* day)
{
    // The lowest count is N(-4712-01-01): one below it would need the year
    // -4713, which the calendar does not have.
    if (static_cast<uint32_t>(n) - static_cast<uint32_t>(ZVTIME_NDAYS_MIN) > kNdaysSpan) {
        *year = *month = *day = 99;
        elog_try_report_zverr(ZVTIME_EC_OVERFLOW, __FILE__, __LINE__);
        return ZVTIME_EC_OVERFLOW;
    }
    int32_t b = static_cast<int32_t>(static_cast<int64_t>(n) * 100 / 36525);
    int32_t r = n - (365 * b + leap_days_before(b)); // day of year b, 1-based once in range
    while (r < 1) {
        --b;
        r += year_length(b);
    }
    for (int32_t len = year_length(b); r > len; len = year_length(b)) {
        r -= len;
        ++b;
    }
    if (zvtime_is_leap_year(b)) {
        if (r == 60) {
            *year = b;
            *month = 2;
            *day = 29;
            return 0;
        }
        if (r > 60)
            --r;
    }
    int32_t m = 12;
    while (global_days_befor_month[m - 1] >= r)
        --m;
    *year = b;
    *month = m;
    *day = r - global_days_befor_month[m - 1];
    return 0;
}

int32_t zvtime_day_of_year(zvtime v)
{
    if (static_cast<uint32_t>(v.month - 1) > 11)
        return v.day;
    const int32_t day = zvtime_cmp_with_glgl(v.year, v.month, v.day) == 0 ? kGapLastDay + 1 : v.day;
    return day + global_days_befor_month[v.month - 1] + (v.month > 2 ? zvtime_is_leap_year(v.year) : 0);
}

int32_t zvtime_day_of_week(zvtime* v)
{
    zvtime_glgl_adjust(v);
    const int32_t y = v->year;
    const int32_t m = v->month;
    // Counted from the first of the month so that any day number works; a
    // month 0 counts as January and a month past 12 runs on after December.
    int32_t n;
    if (m >= 1 && m <= 12)
        n = rvi::calc::ndays(y, m, 1) - 1 + v->day;
    else if (m == 0)
        n = rvi::calc::ndays(y, 1, 1) - 1 + v->day;
    else
        n = rvi::calc::ndays(y, 12, 31) + v->day;
    return weekday_of_ndays(n);
}

void zvtime_calc_begin_end_weekday_lastyear(zvtime v, int32_t* p, int32_t* w, int32_t* leap,
                                            int32_t* prev_leap)
{
    const int32_t y = v.year;
    if (y == 1 && v.month == 1 && (v.day == 1 || v.day == 2)) {
        *p = 3;
        *w = 4;
        *leap = 0;
        *prev_leap = zvtime_is_leap_year(0);
        return;
    }
    *leap = zvtime_is_leap_year(y);
    // Both weekdays come from the day count itself, so they hold in every
    // compatibility mode and for -4712, whose year before lies outside the
    // calendar (it is taken as a common year there).
    const int32_t jan1 = weekday_of_jan1(y);
    *w = (jan1 + 6) % 7;
    if (y == ZVTIME_YEAR_MIN) {
        *prev_leap = 0;
        *p = (jan1 + 6) % 7;
    } else {
        *prev_leap = zvtime_is_leap_year(y - 1);
        *p = weekday_of_jan1(y - 1);
    }
}

int32_t zvtime_week(zvtime v)
{
    int32_t p, w, leap, prev_leap;
    zvtime_calc_begin_end_weekday_lastyear(v, &p, &w, &leap, &prev_leap);
    const int32_t n = zvtime_day_of_year(v);
    const int32_t len = 365 + leap;
    const int32_t d = 7 - w; // days of the first Monday-based week inside this year
    const int32_t e = (len - d) % 7;
    if (e <= 3 && n > len - e)
        return 1;
    const int32_t g = (n - d - 1) / 7;
    if (d > 3)
        return n > d ? g + 2 : 1;
    if (n > d)
        return g + 1;
    if (v.year == ZVTIME_YEAR_MIN)
        return 1;
    return 51 + (static_cast<uint32_t>(w - 1) > 2 ? 1 : 0) + (p < 5 ? 1 : 0);
}

void zvtime_year(zvtime v, int32_t* year)
{
    const int32_t week = zvtime_week(v);
    // Week 1 reaches at most 10 January into its own year and the last week
    // of the year before (52 or 53) at most 3 January: only a December date
    // in week 1 or a January date in week 52 or 53 belongs to the
    // neighbouring year.  (Telling them apart by day 7 of the year misfiles
    // 7 .. 10 January and any date of week 2 before 7 January.)
    if (week == 1 && v.month == 12) {
        if (*year < ZVTIME_YEAR_MAX)
            ++*year;
    } else if (week >= 52 && v.month == 1) {
        if (*year > ZVTIME_YEAR_MIN)
            --*year;
    }
}

int32_t zvtime_week_U(zvtime v, int32_t flag)
{
    const int32_t d = weekday_of_jan1(v.year);
    const int32_t n = zvtime_day_of_year(v);
    if (flag != 0) {
        const int32_t e = d == 0 ? 1 : 8 - d;
        return n < e ? 0 : (n - e) / 7 + 1;
    }
    if (d > 4)
        return n < 9 - d ? 0 : (n + d - 9) / 7 + 1;
    const int32_t e = 2 - d;
    return n < e ? 0 : (n - e) / 7 + 1;
}

int32_t zvtime_week_for_datepart(zvtime v)
{
    const int32_t d = weekday_of_jan1(v.year);
    const int32_t n = zvtime_day_of_year(v);
    return n <= 7 - d ? 1 : (n + d - 8) / 7 + 2;
}

} // extern "C"

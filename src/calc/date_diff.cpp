// Differences between date/time values in days, in units and as intervals.
#include "calc/date_diff.h"

#include "calc/date_arith.h"
#include "calc/date_calendar.h"
#include "calc/date_internal.h"

using rvi::calc::glgl_side;
using rvi::calc::ndays;
using rvi::calc::report;

namespace {

// Computes the span between two date/time values and shapes it as days, units or intervals. Most
// paths start in diff_fields, which first moves gap dates to the 15th in the values passed in,
// then takes signed differences field by field beside a true day count. zvtime_datediff rounds
// those differences and zvtime_parse_datediff counts them unrounded. The interval functions call
// zvtime_datediff with the operands swapped, so its b - a becomes their a - b, and split the total
// into fields. The zoned variants move copies to UTC and then take the same path.
constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kUsPerMinute = 60 * kUsPerSecond;
constexpr int64_t kUsPerHour = 60 * kUsPerMinute;
constexpr int64_t kUsPerDay = 24 * kUsPerHour;
// ndays numbers 5 to 14 October 1582 like real days, so a span across them comes out ten too long.
constexpr int32_t kGapDays = 10;

bool fits32(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

// N(a) - N(b) less the ten gap days when the dates lie on either side of the
// switch.  A date inside the gap is on neither side.
int32_t day_diff(const zvtime& a, const zvtime& b)
{
    // 1582-10-15 less 1582-10-04 is 11 by day number; the sides are 1 and -1, so ten come off and
    // the result is 1. With the operands swapped, -11 becomes -1.
    const int32_t na = ndays(a.year, a.month, a.day);
    const int32_t nb = ndays(b.year, b.month, b.day);
    const int32_t d = na - nb;
    if (a.year > 1582 && b.year > 1582) // the common case, clear of the switch
        return d;
    const int32_t sa = glgl_side(a.year, a.month, a.day);
    const int32_t sb = glgl_side(b.year, b.month, b.day);
    // The day numbers tell which date is earlier, and the correction always shrinks the distance.
    // Side 0, a date inside the gap, fails both tests and leaves d as it is.
    if (na <= nb)
        return sa < 0 && sb > 0 ? d + kGapDays : d;
    return sb < 0 && sa > 0 ? d - kGapDays : d;
}

// zvtime_glgl_adjust, inline on the hot path of every difference.
void gap_to_15th(zvtime* v)
{
    if (v->year == 1582 && v->month == 10 && glgl_side(v->year, v->month, v->day) == 0)
        v->day = 15;
}

int32_t diff_day_adjusting(zvtime* a, zvtime* b)
{
    gap_to_15th(a);
    gap_to_15th(b);
    return day_diff(*a, *b);
}

// b - a field by field, with the day difference D = diff_day(b, a).
struct field_diff {
    // Plain signed differences, not normalised: 10:50 to 11:10 gives hours 1 and minutes -20. days
    // compares only the days of the month; day_count is the real distance in days.
    int64_t years, months, days, hours, minutes, seconds, fraction;
    int64_t day_count;
};

field_diff diff_fields(zvtime* a, zvtime* b)
{
    field_diff r;
    r.day_count = diff_day_adjusting(b, a); // rewrites gap dates before the fields are read
    r.years = b->year - a->year;
    r.months = b->month - a->month;
    r.days = b->day - a->day;
    r.hours = b->hour - a->hour;
    r.minutes = b->minute - a->minute;
    r.seconds = b->second - a->second;
    r.fraction = static_cast<int64_t>(rvi::calc::zvtime_frac(*b)) - rvi::calc::zvtime_frac(*a);
    return r;
}

// +1 when the next lower field reaches t, -1 when it reaches -t.
int64_t round_by(int64_t lower, int64_t t)
{
    // Works for either sign, and also when the lower field runs against the higher one: December
    // to the next January is 1 year and -11 months, which rounds to 0 years.
    return lower >= t ? 1 : (lower <= -t ? -1 : 0);
}

int64_t whole_seconds(const field_diff& f)
{
    // Summing from the top settles mixed signs without borrowing: hours 1 and minutes -20 make 40
    // minutes, 2400 seconds.
    return ((f.day_count * 24 + f.hours) * 60 + f.minutes) * 60 + f.seconds;
}

int64_t microseconds(const field_diff& f)
{
    // The fraction is in nanoseconds. Division and remainder both truncate toward zero, so the
    // rounding is symmetric: 1500 gives 1 + 1 = 2 and -1500 gives -2.
    return whole_seconds(f) * kUsPerSecond + f.fraction / 1000 + round_by(f.fraction % 1000, 500);
}

// Rounds the microseconds into the seconds (half away from zero) and carries
// a completed minute, hour or day up to the leading field.
void round_to_seconds(int64_t f[5], int32_t lead)
{
    // Units that fill the next higher field, by index: hours per day, minutes per hour, seconds
    // per minute. Entry 0 is not read, because the loop stops above index 0.
    static constexpr int64_t kPer[4] = {0, 24, 60, 60};
    f[3] += round_by(f[4], kUsPerSecond / 2);
    f[4] = 0;
    // The rounding adds at most one second, so testing for exactly full is enough, and the first
    // field that is not full ends the carry. With lead 0, 23:59:59.6 becomes 23:59:60 and then 1
    // day 00:00:00. The leading field itself may pass its usual limit.
    for (int32_t i = 3; i > lead; --i) {
        if (f[i] != kPer[i] && f[i] != -kPer[i])
            break;
        f[i - 1] += f[i] / kPer[i];
        f[i] = 0;
    }
}

void ivdt_fields(int64_t u, int64_t f[5])
{
    // Division truncates toward zero, so the nonzero fields share the sign of u: -90061000001
    // microseconds gives -1 day, -1 hour, -1 minute, -1 second and -1 microsecond.
    f[0] = u / kUsPerDay;
    f[1] = u / kUsPerHour - f[0] * 24;
    f[2] = u / kUsPerMinute - (u / kUsPerHour) * 60;
    f[3] = u / kUsPerSecond - (u / kUsPerMinute) * 60;
    f[4] = u % kUsPerSecond;
}

// Moves a copy of v by minutes into out with zone 0.
int32_t move_to_utc(const zvtime& v, int64_t minutes, zvtime* out)
{
    // The caller passes the negated offset: 10:00 at +08:00 moves by -480 minutes to 02:00. The
    // zone is set only after the move has succeeded.
    const int32_t rc = zvtime_add_by_fmt(v, ZVTIME_UNIT_MINUTE, minutes, out);
    if (rc != 0)
        return rc;
    zvtime_set_tz(out, 0);
    return 0;
}

int32_t zone_of(exec_env* env, const zvtime& v)
{
    // A missing zone comes from the session here, not from the fixed default that the comparisons
    // and folds in date_cmp.cpp use.
    const int32_t tz = rvi::calc::zvtime_tz_of(v);
    return tz == ZVTIME_TZ_NONE ? zvtime_get_timezone(env) : tz;
}

} // namespace

extern "C" {

int32_t zvtime_diff_day(zvtime* a, zvtime* b)
{
    return diff_day_adjusting(a, b);
}

int32_t zvtime_diff_day_without_glgl_adjust(zvtime a, zvtime b)
{
    // A gap date stays where it is and gets no correction: 1582-10-10 less 1582-10-04 is 6.
    return day_diff(a, b);
}

double zvtime_diff_day_double(zvtime* a, zvtime* b)
{
    const int32_t days = zvtime_diff_day(a, b);
    // The time part may run against the days and is simply added: 06:00 on one day less 18:00 the
    // day before is 1 - 43200 / 86400 = 0.5.
    const int32_t secs = (a->hour - b->hour) * 3600 + (a->minute - b->minute) * 60 + (a->second - b->second);
    const int64_t ns = static_cast<int64_t>(rvi::calc::zvtime_frac(*a)) - rvi::calc::zvtime_frac(*b);
    return days + secs / 86400.0 + static_cast<double>(ns) / 86400000000000.0;
}

int32_t zvtime_to_days(zvtime* value, int64_t* out)
{
    zvtime zero;
    // Day zero lies before the switch, so day_diff takes the ten gap days off for values from
    // 1582-10-15 on.
    zvtime_encode_without_check(&zero, 0, 1, 1, 0, 0, 0, 0, ZVTIME_TZ_NONE);
    *out = zvtime_diff_day(value, &zero);
    return 0;
}

int64_t zvtime_datediff(int32_t unit, zvtime* a, zvtime* b)
{
    // Checked before diff_fields, so an unknown unit leaves both arguments untouched. The -1 is
    // also a valid difference, so a caller must know its unit is accepted.
    if (unit < ZVTIME_UNIT_YEAR || (unit > ZVTIME_UNIT_MILLISECOND && unit != ZVTIME_UNIT_WEEK))
        return -1;
    const field_diff f = diff_fields(a, b);
    switch (unit) {
    case ZVTIME_UNIT_YEAR:
        // Only the month difference decides: 2000-01-31 to 2000-07-01 has 6 months and rounds up
        // to 1 year, whatever the days say.
        return f.years + round_by(f.months, 6);
    case ZVTIME_UNIT_MONTH:
        return f.years * 12 + f.months + round_by(f.days, 15);
    case ZVTIME_UNIT_DAY:
        return f.day_count + round_by(f.hours, 12);
    case ZVTIME_UNIT_HOUR:
        return f.day_count * 24 + f.hours + round_by(f.minutes, 30);
    case ZVTIME_UNIT_MINUTE:
        return (f.day_count * 24 + f.hours) * 60 + f.minutes + round_by(f.seconds, 30);
    case ZVTIME_UNIT_SECOND:
        return whole_seconds(f) + round_by(f.fraction, 500000000);
    case ZVTIME_UNIT_MILLISECOND:
        // The result is in microseconds despite the unit's name, and the interval functions below
        // split it on that basis.
        return microseconds(f);
    default: // weeks
        // Hours round the day count first, then the division drops the partial week: 13 days give
        // 1 and -13 give -1.
        return (f.day_count + round_by(f.hours, 12)) / 7;
    }
}

int32_t zvtime_parse_datediff(int32_t unit, zvtime* a, zvtime* b, int32_t* out)
{
    if (unit < ZVTIME_UNIT_YEAR || unit > ZVTIME_UNIT_MICROSECOND || unit == 12 || unit == 13)
        return report(ZVTIME_EC_BAD_PARAM, __FILE__, __LINE__);
    const field_diff f = diff_fields(a, b);
    const int64_t hours = f.day_count * 24 + f.hours;
    int64_t r;
    switch (unit) {
    case ZVTIME_UNIT_YEAR:
        // No lower field is consulted, so 31 December to 1 January counts as a full year.
        r = f.years;
        break;
    case ZVTIME_UNIT_MONTH:
        r = f.years * 12 + f.months;
        break;
    case ZVTIME_UNIT_QUARTER:
        // Quarters are numbered 0 to 3 within the year: December 2000 to January 2001 is 0 + 4 - 3
        // = 1.
        r = (b->month - 1) / 3 + f.years * 4 - (a->month - 1) / 3;
        break;
    case ZVTIME_UNIT_HOUR:
        r = hours;
        break;
    case ZVTIME_UNIT_MINUTE:
        r = hours * 60 + f.minutes;
        break;
    case ZVTIME_UNIT_SECOND:
        r = whole_seconds(f);
        break;
    case ZVTIME_UNIT_MILLISECOND:
        // Real milliseconds here, unlike the same unit in zvtime_datediff. The signed fraction
        // difference is cut toward zero, not rounded.
        r = whole_seconds(f) * 1000 + f.fraction / 1000000;
        break;
    case ZVTIME_UNIT_MICROSECOND:
        // 2^31 microseconds is less than 36 minutes, so longer spans end in the overflow report
        // below.
        r = whole_seconds(f) * kUsPerSecond + f.fraction / 1000;
        break;
    case ZVTIME_UNIT_WEEK: {
        // Sundays crossed from a to b.  With the gap already out of the day
        // count, q + D - p is a whole number of weeks on either side of the
        // switch; adding two more across it counted boundaries that do not
        // exist (Thursday 1582-10-04 to Friday 1582-10-15 is no week).
        const int64_t p = zvtime_day_of_week(b);
        // Both weekdays are read after diff_fields has moved gap dates, so they match day_count.
        // With Sunday as 0, Saturday to the next day is (6 + 1 - 0) / 7 = 1.
        const int64_t q = zvtime_day_of_week(a);
        r = (q + f.day_count - p) / 7;
        break;
    }
    default: // days: units 3, 9, 11
        r = f.day_count;
        break;
    }
    // Exact 64-bit results: the widest, microseconds over the whole calendar,
    // stay below 2^59.
    if (!fits32(r))
        return report(INTERVAL_EC_DATA_OVERFLOW, __FILE__, __LINE__);
    *out = static_cast<int32_t>(r);
    return 0;
}

int32_t datetime_sub_datetime_into_interval_ym(zvtime* a, zvtime* b, interval_ym* out, uint32_t type)
{
    // Built locally and copied out at the end, so an unsupported kind leaves *out unchanged.
    interval_ym r = {0, 0, type};
    switch (INTERVAL_TYPE_KIND(type)) {
    case INTERVAL_KIND_YEAR:
        r.years = static_cast<int32_t>(zvtime_datediff(ZVTIME_UNIT_YEAR, b, a));
        break;
    case INTERVAL_KIND_YEAR_TO_MONTH: {
        const int64_t t = zvtime_datediff(ZVTIME_UNIT_MONTH, b, a);
        // Quotient and remainder carry the same sign: -14 months become -1 year and -2 months.
        r.years = static_cast<int32_t>(t / 12);
        r.months = static_cast<int32_t>(t % 12);
        break;
    }
    case INTERVAL_KIND_MONTH:
        r.months = static_cast<int32_t>(zvtime_datediff(ZVTIME_UNIT_MONTH, b, a));
        break;
    default:
        return report(INTERVAL_EC_INVALID, __FILE__, __LINE__);
    }
    *out = r;
    return 0;
}

int32_t datetime_sub_datetime_into_ivdt(zvtime* a, zvtime* b, interval_dt* out)
{
    int64_t f[5];
    // The unit yields microseconds, which is what ivdt_fields expects.
    ivdt_fields(zvtime_datediff(ZVTIME_UNIT_MILLISECOND, b, a), f);
    // Days below 5.4 million, hours below 24: every field fits.
    out->days = static_cast<int32_t>(f[0]);
    out->hours = static_cast<int32_t>(f[1]);
    out->minutes = static_cast<int32_t>(f[2]);
    out->seconds = static_cast<int32_t>(f[3]);
    out->microseconds = static_cast<int32_t>(f[4]);
    return 0;
}

int32_t datetime_sub_datetime_into_interval_dt(zvtime* a, zvtime* b, interval_dt* out, uint32_t type)
{
    const int32_t kind = INTERVAL_TYPE_KIND(type);
    int64_t f[5] = {0, 0, 0, 0, 0};
    switch (kind) {
    case INTERVAL_KIND_DAY:
        f[0] = zvtime_datediff(ZVTIME_UNIT_DAY, b, a);
        break;
    case INTERVAL_KIND_DAY_TO_HOUR:
    case INTERVAL_KIND_HOUR: {
        const int64_t h = zvtime_datediff(ZVTIME_UNIT_HOUR, b, a);
        if (kind == INTERVAL_KIND_HOUR) {
            f[1] = h;
        } else {
            // -30 hours split into -1 day and -6 hours, so both fields keep the sign of the total.
            f[0] = h / 24;
            f[1] = h % 24;
        }
        break;
    }
    case INTERVAL_KIND_DAY_TO_MINUTE:
    case INTERVAL_KIND_HOUR_TO_MINUTE:
    case INTERVAL_KIND_MINUTE: {
        const int64_t m = zvtime_datediff(ZVTIME_UNIT_MINUTE, b, a);
        // The whole total must fit 32 bits, even for the kinds that split it into smaller fields
        // afterwards.
        if (!fits32(m))
            return report(INTERVAL_EC_OVERFLOW, __FILE__, __LINE__);
        f[2] = kind == INTERVAL_KIND_MINUTE ? m : m % 60;
        if (kind == INTERVAL_KIND_DAY_TO_MINUTE) {
            f[0] = m / 1440;
            // m / 60 is the total of hours, from which the hours already held as days are taken:
            // 1501 minutes give 1 day, 25 - 24 = 1 hour and 1 minute.
            f[1] = m / 60 - f[0] * 24;
        } else if (kind == INTERVAL_KIND_HOUR_TO_MINUTE) {
            f[1] = m / 60;
        }
        break;
    }
    case INTERVAL_KIND_DAY_TO_SECOND:
    case INTERVAL_KIND_HOUR_TO_SECOND:
    case INTERVAL_KIND_MINUTE_TO_SECOND:
    case INTERVAL_KIND_SECOND: {
        const int64_t u = zvtime_datediff(ZVTIME_UNIT_MILLISECOND, b, a);
        ivdt_fields(u, f);
        if (kind == INTERVAL_KIND_HOUR_TO_SECOND) {
            // A kind without days folds them into its leading field, and this must happen before
            // f[0] is cleared. One day and one hour become 25 hours.
            f[1] += f[0] * 24;
            f[0] = 0;
        } else if (kind == INTERVAL_KIND_MINUTE_TO_SECOND) {
            // Taken afresh from the total, so it already includes the days and hours cleared next.
            // The seconds keep their remainder below a minute.
            f[2] = u / kUsPerMinute;
            f[0] = f[1] = 0;
        } else if (kind == INTERVAL_KIND_SECOND) {
            f[3] = u / kUsPerSecond;
            f[0] = f[1] = f[2] = 0;
        }
        if (!fits32(f[2]) || !fits32(f[3]))
            return report(INTERVAL_EC_OVERFLOW, __FILE__, __LINE__);
        // With a nonzero fractional precision the microseconds stay as computed and nothing is
        // carried.
        if (INTERVAL_TYPE_FRAC(type) == 0)
            round_to_seconds(f, rvi::calc::interval_lead_field(kind));
        break;
    }
    default:
        return report(INTERVAL_EC_INVALID, __FILE__, __LINE__);
    }
    // Runs after the rounding, which can push a field that fitted over the limit: 2147483647
    // seconds and 600000 microseconds round to 2147483648.
    for (int64_t x : f)
        if (!fits32(x))
            return report(INTERVAL_EC_OVERFLOW, __FILE__, __LINE__);
    const interval_dt r = {static_cast<int32_t>(f[0]), static_cast<int32_t>(f[1]), static_cast<int32_t>(f[2]),
                           static_cast<int32_t>(f[3]), static_cast<int32_t>(f[4]), type};
    // Fitting 32 bits is not enough: the fields must also pass the check against type before *out
    // is written.
    const int32_t rc = interval_dt_validate(&r, type);
    if (rc != 0)
        return report(rc, __FILE__, __LINE__);
    *out = r;
    return 0;
}

int32_t datetime_sub_datetime_into_interval_dttz(exec_env* env, const zvtime* a, const zvtime* b,
                                                 interval_dt* out, uint32_t type)
{
    // Working on copies keeps the caller's values unchanged, including any gap date, which is
    // rewritten only in ua or ub.
    zvtime ua, ub;
    int32_t rc = move_to_utc(*a, -static_cast<int64_t>(zone_of(env, *a)), &ua);
    if (rc == 0)
        rc = move_to_utc(*b, -static_cast<int64_t>(zone_of(env, *b)), &ub);
    if (rc == 0)
        rc = datetime_sub_datetime_into_interval_dt(&ua, &ub, out, type);
    // One push covers a failure in either move or in the difference, because each step is skipped
    // once rc is set.
    if (rc != 0)
        zverr_stk_push(env, rc, "datetime_sub_datetime_into_interval_dttz");
    return rc;
}

int32_t time_sub_time_into_interval_dttz(exec_env* env, const zvtime* a, const zvtime* b, interval_dt* out,
                                         uint32_t type)
{
    *out = interval_dt{0, 0, 0, 0, 0, type};
    zvtime u[2];
    const zvtime* in[2] = {a, b};
    int32_t rc = 0;
    for (int32_t i = 0; i < 2 && rc == 0; ++i) {
        const int64_t zone = zone_of(env, *in[i]);
        // The UTC time of day on the value's own date: a move past midnight
        // either way comes back by one day.
        const int64_t at = in[i]->hour * 60 + in[i]->minute - zone;
        // 03:00 at +08:00 lies at -300, so the move is -480 + 1440 = 960 minutes, to 19:00 on the
        // same date. 22:00 at -05:00 lies at 1620 and moves by 300 - 1440 = -1140, to 03:00.
        int64_t move = -zone;
        if (at < 0)
            move += 1440;
        else if (at >= 1440)
            move -= 1440;
        // The date stays in the value and takes part in the difference, so two times that carry
        // different dates also differ by those days.
        rc = move_to_utc(*in[i], move, &u[i]);
    }
    if (rc == 0)
        rc = datetime_sub_datetime_into_interval_dt(&u[0], &u[1], out, type);
    if (rc != 0)
        zverr_stk_push(env, rc, "time_sub_time_into_interval_dttz");
    return rc;
}

} // extern "C"

/* Helpers shared by the date/time units of the calculus and kept out of their
 * public headers: the day count in a form the compiler can inline into the
 * per-row comparisons and folds, floor division for carries, and the report
 * of a failure to the error watch. */
#ifndef RVI_CALC_DATE_INTERNAL_H
#define RVI_CALC_DATE_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "calc/calc_var.h"
#include "calc/date_calendar.h"
#include "calc/date_value.h"
#include "errlog/elog.h"

namespace rvi::calc {

// N(y, m, d): N(0000-01-01) = 1; 0 for a month outside 1 .. 12 or a day
// outside 1 .. 31.  Every fourth year is leap before 1600 (year 0 too, -4712
// never: the "f == -4712" term takes its leap day back), the Gregorian rule
// holds from 1600, and the gap days are counted.
inline int32_t ndays(int32_t y, int32_t m, int32_t d)
{
    if (static_cast<uint32_t>(m - 1) > 11 || static_cast<uint32_t>(d - 1) > 30)
        return 0;
    const int32_t e = m < 3 ? y - 1 : y;
    const int32_t f = e + 1;
    const int32_t base = d + 365 * y + global_days_befor_month[m - 1];
    if (y < 0)
        return base + (f == ZVTIME_YEAR_MIN ? 1 : 0) + f / 4;
    if (e < 1600)
        return base + (f != 0 ? 1 : 0) + e / 4;
    const int32_t k = e - 1600;
    return base + k / 4 + 400 - k / 100 + k / 400 + 1;
}

// zvtime_cmp_with_glgl: -1 before 1582-10-05, 0 inside the gap, 1 from
// 1582-10-15; inline for the day differences.
inline int32_t glgl_side(int32_t y, int32_t m, int32_t d)
{
    if (y != 1582)
        return y < 1582 ? -1 : 1;
    if (m != 10)
        return m < 10 ? -1 : 1;
    if (d < 5)
        return -1;
    return d > 14 ? 1 : 0;
}

// Hands a failure to the error watch where it arises and gives it back.
inline int32_t report(int32_t code, const char* file, int32_t line)
{
    elog_try_report_zverr(code, file, line);
    return code;
}

// The leap rule of zvtime_is_leap_year, inline for the checks on every value
// built: -4712 never; year 0 except in MySQL mode; the Julian rule up to 1582
// except in the modes that take the Gregorian rule for every year.
inline int32_t is_leap(int32_t y)
{
    if (y % 4 != 0 || y == ZVTIME_YEAR_MIN)
        return 0;
    const int32_t mode = global_calc_var.compat_mode;
    if (y == 0)
        return mode == CALC_COMPAT_MYSQL ? 0 : 1;
    if (y > 1582 || mode == CALC_COMPAT_SQL92 || mode == CALC_COMPAT_MYSQL || mode == CALC_COMPAT_PG)
        return (y % 100 != 0 || y % 400 == 0) ? 1 : 0;
    return 1;
}

// Length of month 1 .. 12 (0 for the December before January) of year y.
inline int32_t month_days(int32_t y, int32_t m)
{
    return m == 2 ? 28 + is_leap(y) : global_day_by_month[m];
}

// zvtime_date_validate.
inline int32_t date_check(int32_t y, int32_t m, int32_t d)
{
    if (y < ZVTIME_YEAR_MIN || y > ZVTIME_YEAR_MAX)
        return ZVTIME_EC_YEAR;
    if (static_cast<uint32_t>(m - 1) > 11)
        return ZVTIME_EC_MONTH;
    if (d < 1 || d > month_days(y, m))
        return ZVTIME_EC_DAY;
    return 0;
}

inline int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The remainder that goes with floor_div: 0 .. b - 1 for b > 0.  Taken from
// the truncated remainder, so no product can overflow.
inline int64_t floor_mod(int64_t a, int64_t b)
{
    const int64_t r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}


// The fields of a stored DATE, TIME, TIMESTAMP or nanosecond TIMESTAMP form read straight from
// its bits (what zvtime_fields_from_rec4 gives, see date_rec.h), inline for the per-row text
// writers: the fraction in nanoseconds.  False for any other code (*out untouched).
struct rec_fields {
    int32_t year, month, day, hour, minute, second, fraction;
};

inline bool rec4_fields(const uint8_t* rec, int32_t dtype, rec_fields* out)
{
    constexpr uint64_t kUsec = 0xFFFFF;    // 20 bits
    constexpr uint64_t kNsec = 0x3FFFFFFF; // 30 bits
    uint64_t date = 0;
    uint64_t t = 0;
    uint32_t frac = 0;
    switch (dtype) {
    case ZVTIME_DT_DATE:
        date = rec[0] | static_cast<uint64_t>(rec[1]) << 8 | static_cast<uint64_t>(rec[2]) << 16;
        break;
    case ZVTIME_DT_TIME: {
        uint32_t w4;
        memcpy(&w4, rec, 4);
        date = 1900 | 1u << 15 | 1u << 19;
        t = w4 | static_cast<uint64_t>(rec[4]) << 32;
        frac = static_cast<uint32_t>(t >> 17 & kUsec) * 1000;
        break;
    }
    case ZVTIME_DT_TIMESTAMP:
    case ZVTIME_DT_TIMESTAMP_NS: {
        uint64_t w;
        memcpy(&w, rec, 8);
        date = w;
        t = w >> 24;
        frac = dtype == ZVTIME_DT_TIMESTAMP
                   ? static_cast<uint32_t>(t >> 17 & kUsec) * 1000
                   : static_cast<uint32_t>((t >> 17 | static_cast<uint64_t>(rec[8]) << 23) & kNsec);
        break;
    }
    default:
        return false;
    }
    // Raw years above 9999 are negative.
    const int32_t raw = static_cast<int32_t>(date & 0x7FFF);
    out->year = raw > 9999 ? raw - 32768 : raw;
    out->month = static_cast<int32_t>(date >> 15 & 0xF);
    out->day = static_cast<int32_t>(date >> 19 & 0x1F);
    out->hour = static_cast<int32_t>(t & 0x1F);
    out->minute = static_cast<int32_t>(t >> 5 & 0x3F);
    out->second = static_cast<int32_t>(t >> 11 & 0x3F);
    out->fraction = static_cast<int32_t>(frac);
    return true;
}

} // namespace rvi::calc

#endif

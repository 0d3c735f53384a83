/*
 * Checks the subtraction of dates and times: as days, as rounded or counted units, and as
 * intervals. Tables hold cases worked out by hand; the random tests compare with the calendar
 * functions in ref, reached through jdn, and check that swapped arguments negate the result. Two
 * directions are in use: zvtime_diff_day and the interval functions give the first value minus the
 * second, zvtime_datediff and zvtime_parse_datediff the second minus the first. zvtime_diff_day
 * can rewrite its arguments, so the tables are run on copies. Where a call may fail, the result
 * starts with a marker value that shows whether it was written.
 */
#include "calc/date_diff.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <random>
#include <vector>

#include "calc/date_arith.h"
#include "calc/date_testing.h"
#include "calc/interval_testing.h"
#include "errlog/errstk.h"

namespace rvi_t_date_diff_test { // own names: the test programs are unity builds

namespace {

class DateDiff : public CalcSettingsTest {};

// Julian day number of a date of the calculus's calendar: Gregorian from
// 1582-10-15, Julian before (years after -4712, whose missing leap day the
// Julian reference would count).
int64_t jdn(int32_t y, int32_t m, int32_t d)
{
    // The two branches join without a hole: 1582-10-04 is day 2299160 in the Julian count and
    // 1582-10-15 is 2299161 in the Gregorian.
    const bool gregorian = y > 1582 || (y == 1582 && (m > 10 || (m == 10 && d >= 15)));
    // 2440588 is the Julian day number of 1970-01-01, from which days_from_civil counts.
    return gregorian ? ref::days_from_civil(y, m, d) + 2440588 : ref::jdn_julian(y, m, d);
}

int64_t jdn(const zvtime& v)
{
    return jdn(v.year, v.month, v.day);
}

// Sundays s with jdn(a) < s <= jdn(b), negative when b lies before a: the
// Julian day after a Sunday is a multiple of 7.
int64_t sundays_between(const zvtime& a, const zvtime& b)
{
    // Integer division is a floor only for numbers that are not negative, and the quotient steps
    // up on Sundays: 17 October 1582 is day 2299163, and 2299164 / 7 is 328452, while the day
    // before gives 328451.
    auto k = [](int64_t j) { return (j + 1) / 7; }; // day numbers here are positive
    return k(jdn(b)) - k(jdn(a));
}

// Adds whole days in the Gregorian calendar and then sets the clock time, without the functions
// under test. It holds only for dates from 1582-10-15 on, where the tested calendar is Gregorian
// too.
zvtime gregorian_plus(int32_t y, int32_t m, int32_t d, int64_t days, int32_t h, int32_t mi)
{
    int64_t yy, mm, dd;
    ref::civil_from_days(ref::days_from_civil(y, m, d) + days, yy, mm, dd);
    return tv(static_cast<int32_t>(yy), static_cast<int32_t>(mm), static_cast<int32_t>(dd), h, mi);
}

// A random valid value, years -4711 .. 9999, never inside the gap.
zvtime random_value(std::mt19937_64& rng, bool with_time)
{
    // The remainder is 0 to 14710, giving -4711 to 9999. Year -4712 is left out because the Julian
    // reference counts a leap day there that this calendar lacks.
    const int32_t y = static_cast<int32_t>(rng() % 14711) - 4711;
    const int32_t m = static_cast<int32_t>(rng() % 12) + 1;
    int32_t d = static_cast<int32_t>(rng() % ref::mode0_month_days(y, m)) + 1;
    if (y == 1582 && m == 10 && d > 4 && d < 15)
        d = 15;
    if (!with_time)
        return tv(y, m, d);
    return tv(y, m, d, static_cast<int32_t>(rng() % 24), static_cast<int32_t>(rng() % 60),
              static_cast<int32_t>(rng() % 60), static_cast<int32_t>(rng() % 1000000000));
}

// ---- days ----

TEST_F(DateDiff, DaysAcrossTheGapAndTheRange)
{
    // want is a minus b. The year 1582 lost ten days, so 1583-01-01 less 1582-01-01 is 365 - 10 =
    // 355.
    struct row {
        zvtime a, b;
        int32_t want;
        const char* why;
    } rows[] = {
        {tv(1582, 10, 15), tv(1582, 10, 4), 1, "the switch is one day"},
        {tv(1582, 10, 4), tv(1582, 10, 15), -1, ""},
        {tv(1583, 1, 1), tv(1582, 1, 1), 355, "the short year"},
        {tv(2020, 3, 1), tv(2020, 2, 28), 2, ""},
        {tv(2021, 3, 1), tv(2021, 2, 28), 1, ""},
        {tv(1, 1, 1), tv(0, 1, 1), 366, "year 0 is leap"},
        {tv(9999, 12, 31), tv(-4712, 1, 1), ZVTIME_DAYS_ADD_MAX, "the whole calendar"},
        {tv(-4712, 1, 1), tv(9999, 12, 31), -ZVTIME_DAYS_ADD_MAX, ""},
        {tv(2020, 5, 5, 23, 59), tv(2020, 5, 5), 0, "the time plays no part"},
    };
    for (const row& r : rows) {
        // Copies, because zvtime_diff_day takes pointers and may change what they point to; the
        // rows stay as written for the second call.
        zvtime a = r.a, b = r.b;
        EXPECT_EQ(zvtime_diff_day(&a, &b), r.want) << r.a << " - " << r.b << ": " << r.why;
        EXPECT_EQ(zvtime_diff_day_without_glgl_adjust(r.a, r.b), r.want) << r.why;
    }

    // A gap date is rewritten in place, then counted as the 15th.
    zvtime gap = tv(1582, 10, 10), thu = tv(1582, 10, 4);
    EXPECT_EQ(zvtime_diff_day(&gap, &thu), 1);
    EXPECT_EQ(gap, tv(1582, 10, 15));
    EXPECT_EQ(zvtime_diff_day(&thu, &gap), -1);

    // Without the rewrite a gap date lies on neither side.
    EXPECT_EQ(zvtime_diff_day_without_glgl_adjust(tv(1582, 10, 10), tv(1582, 10, 4)), 6);
    // This 5 and the 6 above add up to 11, although the 4th and the 15th are one day apart: the
    // ten missing days are taken off only when the two dates lie on opposite sides of the gap.
    EXPECT_EQ(zvtime_diff_day_without_glgl_adjust(tv(1582, 10, 15), tv(1582, 10, 10)), 5);
}

TEST_F(DateDiff, DaysWithTimeAndFromYearZero)
{
    // The time of day counts as a fraction of 86400 seconds, and the result carries the sign of
    // the whole difference: midnight less 18:00 is -0.75.
    zvtime a = tv(2020, 1, 2, 12), b = tv(2020, 1, 1);
    EXPECT_DOUBLE_EQ(zvtime_diff_day_double(&a, &b), 1.5);
    a = tv(2020, 1, 1);
    b = tv(2020, 1, 1, 18);
    EXPECT_DOUBLE_EQ(zvtime_diff_day_double(&a, &b), -0.75);
    a = tv(2020, 1, 1, 0, 0, 0, 500000000);
    b = tv(2020, 1, 1);
    EXPECT_DOUBLE_EQ(zvtime_diff_day_double(&a, &b), 0.5 / 86400);

    // Day 0 is 1 January of year 0, a leap year, so year 1 starts at 366 and the day before day 0
    // is -1. The time of day is dropped.
    struct row {
        zvtime v;
        int64_t want;
    } rows[] = {
        {tv(0, 1, 1), 0},     {tv(0, 1, 2, 23, 59), 1},
        {tv(1, 1, 1), 366},   {tv(1970, 1, 1), jdn(1970, 1, 1) - jdn(0, 1, 1)},
        {tv(-1, 12, 31), -1},
    };
    for (const row& r : rows) {
        zvtime v = r.v;
        // -99 is no expected answer, so a call that writes nothing would be noticed.
        int64_t out = -99;
        EXPECT_EQ(zvtime_to_days(&v, &out), 0);
        EXPECT_EQ(out, r.want) << r.v;
    }
}

// ---- rounded differences ----

TEST_F(DateDiff, RoundedByTheNextLowerField)
{
    // The result runs from a to b. The difference in the unit moves one step away from zero when
    // the next lower field reaches half: 6 months, 15 days, 12 hours, 30 minutes or seconds. So
    // 2020-01-31 to 2021-07-01 is 1 year and 6 months by the fields, which gives 2. A week is the
    // rounded day count divided by 7 and truncated: 13.5 days become 14, then 2 weeks. Units are 1
    // year, 2 month, 3 day, 4 hour, 5 minute, 6 second, 7 microsecond and 10 week; the others in
    // the table answer -1.
    struct row {
        int32_t unit;
        zvtime a, b;
        int64_t want;
        const char* why;
    } rows[] = {
        {1, tv(2020, 1, 31), tv(2020, 7, 1), 1, "6 months round up"},
        {1, tv(2020, 1, 31), tv(2020, 6, 30), 0, "5 do not"},
        {1, tv(2020, 7, 1), tv(2020, 1, 31), -1, ""},
        {1, tv(2020, 1, 31), tv(2021, 7, 1), 2, "only the months decide"},
        {2, tv(2020, 1, 31), tv(2020, 2, 15), 0, "one month, day difference -16"},
        {2, tv(2020, 1, 1), tv(2020, 2, 16), 2, "day difference 15 rounds up"},
        {2, tv(2020, 1, 1), tv(2020, 2, 15), 1, "14 does not"},
        {3, tv(2020, 1, 1), tv(2020, 1, 2, 12), 2, "12 hours round up"},
        {3, tv(2020, 1, 1), tv(2020, 1, 2, 11, 59), 1, ""},
        {3, tv(2020, 1, 2, 12), tv(2020, 1, 1), -2, ""},
        {3, tv(1582, 10, 4), tv(1582, 10, 15), 1, "over the gap"},
        {4, tv(2020, 1, 1), tv(2020, 1, 1, 1, 30), 2, "30 minutes round up"},
        {4, tv(2020, 1, 1), tv(2020, 1, 1, 1, 29, 59), 1, ""},
        {4, tv(2020, 1, 1, 1, 30), tv(2020, 1, 1), -2, ""},
        {5, tv(2020, 1, 1), tv(2020, 1, 1, 0, 1, 30), 2, ""},
        {5, tv(2020, 1, 1), tv(2020, 1, 1, 0, 1, 29, 999999999), 1, ""},
        {6, tv(2020, 1, 1), tv(2020, 1, 1, 0, 0, 0, 500000000), 1, "half a second rounds up"},
        {6, tv(2020, 1, 1), tv(2020, 1, 1, 0, 0, 0, 499999999), 0, ""},
        {6, tv(2020, 1, 1, 0, 0, 0, 500000000), tv(2020, 1, 1), -1, ""},
        {6, tv(2019, 12, 31, 23, 59, 59), tv(2020, 1, 1), 1, ""},
        {6, tv(-4712, 1, 1), tv(9999, 12, 31, 23, 59, 59), int64_t{ZVTIME_DAYS_ADD_MAX} * 86400 + 86399,
         "64-bit"},
        {7, tv(2020, 1, 1), tv(2020, 1, 1, 0, 0, 1, 500), 1000001, "microseconds, 500 ns round up"},
        {7, tv(2020, 1, 1), tv(2020, 1, 1, 0, 0, 1, 499), 1000000, ""},
        {7, tv(2020, 1, 1, 0, 0, 1, 500), tv(2020, 1, 1), -1000001, ""},
        {10, tv(2020, 1, 1), tv(2020, 1, 15), 2, "weeks of days"},
        {10, tv(2020, 1, 1), tv(2020, 1, 14, 12), 2, "the day count rounds before dividing"},
        {10, tv(2020, 1, 15), tv(2020, 1, 2), -1, "truncating"},
        {0, tv(2020, 1, 1), tv(2021, 1, 1), -1, "unknown units"},
        {8, tv(2020, 1, 1), tv(2021, 1, 1), -1, ""},
        {9, tv(2020, 1, 1), tv(2021, 1, 1), -1, ""},
        {11, tv(2020, 1, 1), tv(2021, 1, 1), -1, ""},
        {14, tv(2020, 1, 1), tv(2021, 1, 1), -1, ""},
    };
    for (const row& r : rows) {
        zvtime a = r.a, b = r.b;
        EXPECT_EQ(zvtime_datediff(r.unit, &a, &b), r.want)
            << "unit " << r.unit << " " << r.a << " to " << r.b << ": " << r.why;
    }
}

// ---- counted differences ----

TEST_F(DateDiff, CountedBoundaries)
{
    // The coarser units count the boundaries passed from a to b, so 31 December to 1 January is
    // one year. Quarters run on across years: from the first of 2021 back to the last of 2019 is
    // -5. The unit numbers do not all match zvtime_datediff: 7 is milliseconds here, 14
    // microseconds, 8 quarters, and 9 and 11 are days like 3. The result has 32 bits: 36 minutes
    // are 2160000000 microseconds, above 2147483647.
    struct row {
        int32_t unit;
        zvtime a, b;
        int32_t rc, want;
        const char* why;
    } rows[] = {
        {1, tv(2020, 12, 31), tv(2021, 1, 1), 0, 1, "one year boundary"},
        {1, tv(2021, 1, 1), tv(2021, 12, 31), 0, 0, ""},
        {2, tv(2020, 1, 31), tv(2020, 2, 1), 0, 1, ""},
        {2, tv(2021, 3, 1), tv(2020, 1, 31), 0, -14, ""},
        {8, tv(2020, 3, 31), tv(2020, 4, 1), 0, 1, "a quarter boundary"},
        {8, tv(2020, 1, 1), tv(2020, 3, 31), 0, 0, ""},
        {8, tv(2021, 1, 1), tv(2019, 12, 31), 0, -5, ""},
        {3, tv(2020, 1, 1, 23, 59), tv(2020, 1, 2), 0, 1, "days"},
        {9, tv(2020, 1, 1, 23, 59), tv(2020, 1, 2), 0, 1, ""},
        {11, tv(2020, 1, 1, 23, 59), tv(2020, 1, 2), 0, 1, ""},
        {4, tv(2020, 1, 1, 0, 59), tv(2020, 1, 1, 1), 0, 1, "hours"},
        {5, tv(2020, 1, 1, 0, 0, 59), tv(2020, 1, 1, 0, 1), 0, 1, "minutes"},
        {6, tv(2020, 1, 1, 0, 0, 0, 999999999), tv(2020, 1, 1, 0, 0, 1), 0, 1, "seconds"},
        {7, tv(2020, 1, 1), tv(2020, 1, 1, 0, 0, 1, 1500000), 0, 1001, "milliseconds, truncating"},
        {7, tv(2020, 1, 1, 0, 0, 1, 1500000), tv(2020, 1, 1), 0, -1001, ""},
        {14, tv(2020, 1, 1, 10, 59, 59), tv(2020, 1, 1, 11, 0, 1), 0, 2000000, "microseconds"},
        {14, tv(2020, 1, 1), tv(2020, 1, 1, 0, 36), INTERVAL_EC_DATA_OVERFLOW, 0,
         "36 minutes of microseconds"},
        {5, tv(-4712, 1, 1), tv(9999, 12, 31), INTERVAL_EC_DATA_OVERFLOW, 0, "the minutes of the calendar"},
        {4, tv(-4712, 1, 1), tv(9999, 12, 31), 0, ZVTIME_DAYS_ADD_MAX * 24, "its hours fit"},
        {0, tv(2020, 1, 1), tv(2021, 1, 1), ZVTIME_EC_BAD_PARAM, 0, "unknown units"},
        {12, tv(2020, 1, 1), tv(2021, 1, 1), ZVTIME_EC_BAD_PARAM, 0, ""},
        {13, tv(2020, 1, 1), tv(2021, 1, 1), ZVTIME_EC_BAD_PARAM, 0, ""},
        {15, tv(2020, 1, 1), tv(2021, 1, 1), ZVTIME_EC_BAD_PARAM, 0, ""},
        {-1, tv(2020, 1, 1), tv(2021, 1, 1), ZVTIME_EC_BAD_PARAM, 0, ""},
    };
    for (const row& r : rows) {
        zvtime a = r.a, b = r.b;
        int32_t out = -99;
        EXPECT_EQ(zvtime_parse_datediff(r.unit, &a, &b, &out), r.rc) << "unit " << r.unit << ": " << r.why;
        // A failing call must leave out untouched, so it still holds -99.
        EXPECT_EQ(out, r.rc == 0 ? r.want : -99)
            << "unit " << r.unit << " " << r.a << " to " << r.b << ": " << r.why;
    }
}

TEST_F(DateDiff, ThirtyTwoBitLimitsOfTheFineUnits)
{
    const zvtime d2000 = tv(2000, 1, 1);
    // 1491308 days are 2147483520 minutes, and 2 hours 7 minutes add the last 127.
    const zvtime min_max = gregorian_plus(2000, 1, 1, 1491308, 2, 7);  // 2147483647 minutes on
    const zvtime min_over = gregorian_plus(2000, 1, 1, 1491308, 2, 8); // 2147483648
    const zvtime min_over2 = gregorian_plus(2000, 1, 1, 1491308, 2, 9);
    constexpr int32_t kOver = INTERVAL_EC_DATA_OVERFLOW;
    // The limits are not symmetric: 2147483648 overflows, while -2147483648 still fits and one
    // step more does not. What is finer than the unit is dropped before the check, so 2147483647
    // milliseconds and 999999 ns still pass. The rows dated 31 December 1999 make the microseconds
    // cross midnight.
    struct row {
        int32_t unit;
        zvtime a, b;
        int32_t rc, want;
    } rows[] = {
        {5, d2000, min_max, 0, INT32_MAX},
        {5, d2000, min_over, kOver, 0},
        {5, min_over, d2000, 0, INT32_MIN},
        {5, min_over2, d2000, kOver, 0},
        {6, tv(1900, 1, 1), tv(1968, 1, 20, 3, 14, 7), 0, INT32_MAX},
        {6, tv(1900, 1, 1), tv(1968, 1, 20, 3, 14, 8), kOver, 0},
        {6, tv(1968, 1, 20, 3, 14, 8), tv(1900, 1, 1), 0, INT32_MIN},
        {6, tv(1968, 1, 20, 3, 14, 9), tv(1900, 1, 1), kOver, 0},
        {6, tv(1968, 1, 20, 3, 14, 8, 999999999), tv(1900, 1, 1), 0, INT32_MIN},
        {7, d2000, tv(2000, 1, 25, 20, 31, 23, 647000000), 0, INT32_MAX},
        {7, d2000, tv(2000, 1, 25, 20, 31, 23, 647999999), 0, INT32_MAX},
        {7, d2000, tv(2000, 1, 25, 20, 31, 23, 648000000), kOver, 0},
        {7, tv(2000, 1, 25, 20, 31, 23, 648000000), d2000, 0, INT32_MIN},
        {7, tv(2000, 1, 25, 20, 31, 23, 649000000), d2000, kOver, 0},
        {14, d2000, tv(2000, 1, 1, 0, 35, 47, 483647000), 0, INT32_MAX},
        {14, d2000, tv(2000, 1, 1, 0, 35, 47, 483647999), 0, INT32_MAX},
        {14, d2000, tv(2000, 1, 1, 0, 35, 47, 483648000), kOver, 0},
        {14, tv(2000, 1, 1, 0, 35, 47, 483648000), d2000, 0, INT32_MIN},
        {14, tv(2000, 1, 1, 0, 35, 47, 483649000), d2000, kOver, 0},
        {14, tv(1999, 12, 31, 23, 24, 12, 516352000), d2000, kOver, 0},
        {14, d2000, tv(1999, 12, 31, 23, 24, 12, 516352000), 0, INT32_MIN},
        {14, d2000, tv(1999, 12, 31, 23, 24, 12, 516351000), kOver, 0},
    };
    for (const row& r : rows) {
        zvtime a = r.a, b = r.b;
        int32_t out = -99;
        EXPECT_EQ(zvtime_parse_datediff(r.unit, &a, &b, &out), r.rc)
            << "unit " << r.unit << " " << r.a << " to " << r.b;
        EXPECT_EQ(out, r.rc == 0 ? r.want : -99) << "unit " << r.unit << " " << r.a << " to " << r.b;
    }
}

TEST_F(DateDiff, WeeksAcrossTheSwitchCountOnlySundays)
{
    zvtime thu = tv(1582, 10, 4), fri = tv(1582, 10, 15);
    int32_t out = -99;
    EXPECT_EQ(zvtime_parse_datediff(10, &thu, &fri, &out), 0);
    EXPECT_EQ(out, 0) << "Thursday to the next day, a Friday: no Sunday between";
    zvtime first = tv(1582, 10, 1), last = tv(1582, 10, 31);
    EXPECT_EQ(zvtime_parse_datediff(10, &first, &last, &out), 0);
    EXPECT_EQ(out, 3) << "the Sundays 17, 24 and 31 October";
    // The later end counts and the earlier one does not, in both directions, which keeps Sunday 31
    // October in the count.
    EXPECT_EQ(zvtime_parse_datediff(10, &last, &first, &out), 0);
    EXPECT_EQ(out, -3);

    // Every pair of dates from mid September to mid November 1582.
    std::vector<zvtime> days;
    // The three months are taken whole, less the ten missing dates: 30 + 21 + 30 = 81 dates and
    // 6561 ordered pairs, with each date also paired with itself.
    for (int32_t m = 9; m <= 11; ++m)
        for (int32_t d = 1; d <= ref::mode0_month_days(1582, m); ++d)
            if (!(m == 10 && d > 4 && d < 15))
                days.push_back(tv(1582, m, d));
    for (const zvtime& x : days)
        for (const zvtime& y : days) {
            zvtime a = x, b = y;
            ASSERT_EQ(zvtime_parse_datediff(10, &a, &b, &out), 0);
            ASSERT_EQ(out, sundays_between(x, y)) << x << " to " << y;
        }
}

// ---- intervals ----

TEST_F(DateDiff, YearMonthIntervals)
{
    // The result is a minus b. The arguments of T are the kind, the leading precision and the
    // fraction precision. 2021-03-05 less 2020-01-25 is 14 months by the fields; the day
    // difference of -20 lies beyond half a month and takes one off, so 13 months are stored as 1
    // year 1 month. Both parts carry the sign.
    struct row {
        zvtime a, b;
        uint32_t type;
        int32_t rc, years, months;
        const char* why;
    } rows[] = {
        {tv(2021, 3, 20), tv(2020, 1, 10), T(1, 9, 0), 0, 1, 2, ""},
        {tv(2021, 3, 5), tv(2020, 1, 25), T(1, 9, 0), 0, 1, 1, "day difference -20 rounds down"},
        {tv(2020, 1, 10), tv(2021, 3, 20), T(1, 9, 0), 0, -1, -2, "one sign"},
        {tv(2021, 3, 20), tv(2020, 1, 10), T(2, 9, 0), 0, 0, 14, "MONTH"},
        {tv(2021, 7, 1), tv(2020, 1, 31), T(0, 9, 0), 0, 2, 0, "YEAR rounds by the months"},
        {tv(2021, 3, 20), tv(2020, 1, 10), T(3, 9, 0), INTERVAL_EC_INVALID, 0, 0, "a day-second kind"},
        {tv(2021, 3, 20), tv(2020, 1, 10), T(13, 9, 0), INTERVAL_EC_INVALID, 0, 0, "no kind"},
    };
    for (const row& r : rows) {
        zvtime a = r.a, b = r.b;
        // 77 marks each field, so that a refused kind can be shown to leave the result alone.
        interval_ym out = {77, 77, 77};
        EXPECT_EQ(datetime_sub_datetime_into_interval_ym(&a, &b, &out, r.type), r.rc) << r.why;
        if (r.rc != 0) {
            EXPECT_EQ(out.years, 77) << "nothing written: " << r.why;
            continue;
        }
        EXPECT_EQ(out.years, r.years) << r.why;
        EXPECT_EQ(out.months, r.months) << r.why;
        EXPECT_EQ(out.type, r.type);
    }
}

TEST_F(DateDiff, DaySecondIntervals)
{
    const zvtime base = tv(2020, 1, 1);
    const zvtime later = tv(2020, 1, 2, 1, 2, 3, 400000000);
    // want lists days, hours, minutes, seconds and microseconds. The kind's first field takes in
    // everything above it: 1 day 01:02:03.4 is 25 hours, 1502 minutes or 90123 seconds and the
    // rest. What lies below the last field rounds into it: 1502 minutes 30 seconds is 1503 in
    // MINUTE. A carry stops at the kind's first field: 59:59.6 in MINUTE TO SECOND becomes 60
    // minutes, not one hour.
    struct row {
        zvtime a, b;
        uint32_t type;
        int32_t rc;
        dt5 want;
        const char* why;
    } rows[] = {
        {tv(2020, 1, 2, 0, 0, 0, 700000000),
         base,
         T(6, 9, 0),
         0,
         {1, 0, 0, 1, 0},
         "0.7 s rounds into the seconds"},
        {tv(2020, 1, 2, 0, 0, 0, 700000000),
         base,
         T(6, 9, 6),
         0,
         {1, 0, 0, 0, 700000},
         "kept with precision 6"},
        {tv(2020, 1, 1, 23, 59, 59, 500000000),
         base,
         T(6, 9, 0),
         0,
         {1, 0, 0, 0, 0},
         "the rounding carries up"},
        {base, tv(2020, 1, 1, 23, 59, 59, 500000000), T(6, 9, 0), 0, {-1, 0, 0, 0, 0}, "and down"},
        {tv(2020, 1, 2, 12), base, T(3, 9, 0), 0, {2, 0, 0, 0, 0}, "DAY, 12 hours round up"},
        {tv(2020, 1, 2, 13, 30), base, T(4, 9, 0), 0, {1, 14, 0, 0, 0}, "DAY TO HOUR"},
        {tv(2020, 1, 3), base, T(7, 9, 0), 0, {0, 48, 0, 0, 0}, "HOUR"},
        {tv(2020, 1, 2, 1, 2, 30), base, T(5, 9, 0), 0, {1, 1, 3, 0, 0}, "DAY TO MINUTE"},
        {tv(2020, 1, 2, 1, 2, 30), base, T(8, 9, 0), 0, {0, 25, 3, 0, 0}, "HOUR TO MINUTE"},
        {tv(2020, 1, 2, 1, 2, 30), base, T(10, 9, 0), 0, {0, 0, 1503, 0, 0}, "MINUTE"},
        {later, base, T(6, 9, 6), 0, {1, 1, 2, 3, 400000}, "DAY TO SECOND"},
        {later, base, T(9, 9, 6), 0, {0, 25, 2, 3, 400000}, "HOUR TO SECOND"},
        {later, base, T(11, 9, 6), 0, {0, 0, 1502, 3, 400000}, "MINUTE TO SECOND"},
        {later, base, T(12, 9, 6), 0, {0, 0, 0, 90123, 400000}, "SECOND"},
        {base, later, T(12, 9, 6), 0, {0, 0, 0, -90123, -400000}, ""},
        {tv(2020, 1, 1, 0, 0, 1, 500000000),
         base,
         T(12, 9, 0),
         0,
         {0, 0, 0, 2, 0},
         "SECOND rounds, no carry"},
        {tv(2020, 1, 1, 0, 59, 59, 600000000),
         base,
         T(11, 9, 0),
         0,
         {0, 0, 60, 0, 0},
         "MINUTE TO SECOND carries into its minutes only"},
        {tv(2020, 12, 31), base, T(3, 2, 0), INTERVAL_EC_OVERFLOW, {}, "365 days in DAY(2)"},
        {tv(9999, 12, 31), tv(-4712, 1, 1), T(12, 9, 6), INTERVAL_EC_OVERFLOW, {}, "seconds beyond 32 bits"},
        {tv(9999, 12, 31), tv(2000, 1, 1), T(10, 9, 0), INTERVAL_EC_OVERFLOW, {}, "minutes beyond 32 bits"},
        {tv(9999, 12, 31), tv(2000, 1, 1), T(11, 9, 6), INTERVAL_EC_OVERFLOW, {}, ""},
        {tv(9999, 12, 31), tv(-4712, 1, 1), T(6, 9, 6), 0, {ZVTIME_DAYS_ADD_MAX, 0, 0, 0, 0}, ""},
        {later, base, T(0, 9, 0), INTERVAL_EC_INVALID, {}, "a year-month kind"},
        {later, base, T(13, 9, 0), INTERVAL_EC_INVALID, {}, ""},
    };
    for (const row& r : rows) {
        zvtime a = r.a, b = r.b;
        interval_dt out = {77, 77, 77, 77, 77, 77};
        EXPECT_EQ(datetime_sub_datetime_into_interval_dt(&a, &b, &out, r.type), r.rc) << r.why;
        if (r.rc != 0) {
            EXPECT_EQ(out.days, 77) << "nothing written: " << r.why;
            continue;
        }
        EXPECT_EQ(fields(out), r.want) << r.why;
        EXPECT_EQ(out.type, r.type) << r.why;
    }

    zvtime a = later, b = base;
    interval_dt out = {0, 0, 0, 0, 0, 1234};
    // This is the split without a kind: it takes no type argument and gives all five parts, with
    // no rounding to a coarser field.
    EXPECT_EQ(datetime_sub_datetime_into_ivdt(&a, &b, &out), 0);
    EXPECT_EQ(fields(out), (dt5{1, 1, 2, 3, 400000}));
    EXPECT_EQ(out.type, 1234u) << "the step leaves the type word";
}

TEST_F(DateDiff, WithZones)
{
    zverr_stk stk;
    // Values without a zone take +01:00 from the 60 here: 10:00 is then 09:00 UTC.
    exec_env env{nullptr, 1, 60, 0};
    zverr_stk_init(&env, &stk);
    constexpr uint32_t ds = T(6, 9, 6);
    // time picks the function. The time version stays on the value's own date: 00:30 at +01:00 is
    // minute -30, which wraps to 23:30, so the result is plus 23 hours 30 and not minus 30
    // minutes. The timestamp version moves the date: 01:00 on 2 January at +08:00 is 17:00 on the
    // 1st. In the last row midnight of 2 January at +01:00 is 23:00 UTC on the 1st, and 23 hours
    // round to 1 day.
    struct row {
        bool time;
        zvtime a, b;
        uint32_t type;
        int32_t rc;
        dt5 want;
        const char* why;
    } rows[] = {
        {true,
         tv(1900, 1, 1, 23, 0, 0, 0, -300),
         tv(1900, 1, 1, 0, 0, 0, 0, 0),
         ds,
         0,
         {0, 4, 0, 0, 0},
         "UTC 04:00 on the same date"},
        {true, tv(1900, 1, 1, 0, 30, 0, 0, 20), tv(1900, 1, 1, 0, 0, 0, 0, 0), ds, 0, {0, 0, 10, 0, 0}, ""},
        {true,
         tv(1900, 1, 1, 0, 30, 0, 0, 60),
         tv(1900, 1, 1, 0, 0, 0, 0, 0),
         ds,
         0,
         {0, 23, 30, 0, 0},
         "23:30 UTC, kept on its own date"},
        {true,
         tv(1900, 1, 1, 10),
         tv(1900, 1, 1, 9, 0, 0, 0, 0),
         ds,
         0,
         {0, 0, 0, 0, 0},
         "no zone: the session's"},
        {false, tv(2020, 1, 1, 0, 0, 0, 0, -300), tv(2020, 1, 1, 0, 0, 0, 0, 0), ds, 0, {0, 5, 0, 0, 0}, ""},
        {false, tv(2020, 1, 2, 1, 0, 0, 0, 480), tv(2020, 1, 1, 17, 0, 0, 0, 0), ds, 0, {0, 0, 0, 0, 0}, ""},
        {false,
         tv(2020, 1, 1, 1),
         tv(2020, 1, 1, 0, 0, 0, 0, 0),
         ds,
         0,
         {0, 0, 0, 0, 0},
         "no zone: the session's"},
        {false, tv(2020, 1, 2), tv(2020, 1, 1, 0, 0, 0, 0, 0), T(3, 9, 0), 0, {1, 0, 0, 0, 0}, ""},
    };
    for (const row& r : rows) {
        interval_dt out{};
        const int32_t rc = r.time ? time_sub_time_into_interval_dttz(&env, &r.a, &r.b, &out, r.type)
                                  : datetime_sub_datetime_into_interval_dttz(&env, &r.a, &r.b, &out, r.type);
        EXPECT_EQ(rc, r.rc) << r.why;
        EXPECT_EQ(fields(out), r.want) << r.a << " - " << r.b << ": " << r.why;
    }
    EXPECT_EQ(stk.count, 0u);

    // Failures go on the error stack under the function's name.
    const zvtime first = tv(-4712, 1, 1, 0, 0, 0, 0, 480), utc = tv(2020, 1, 1, 0, 0, 0, 0, 0);
    interval_dt out = {7, 7, 7, 7, 7, 7};
    // Midnight at +08:00 on the calendar's first day is 16:00 UTC of the day before, which the
    // calendar does not hold.
    EXPECT_EQ(datetime_sub_datetime_into_interval_dttz(&env, &first, &utc, &out, ds), ZVTIME_EC_OVERFLOW);
    const zvtime t1 = tv(1900, 1, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(time_sub_time_into_interval_dttz(&env, &t1, &t1, &out, T(1, 9, 0)), INTERVAL_EC_INVALID);
    // Unlike the function without zones, which leaves the result as it was, this one clears the
    // fields and stores the type even when it refuses the kind.
    EXPECT_EQ(fields(out), (dt5{0, 0, 0, 0, 0})) << "zeroed first";
    EXPECT_EQ(out.type, T(1, 9, 0));
    ASSERT_EQ(stk.count, 2u);
    EXPECT_STREQ(stk.entries[0].name, "datetime_sub_datetime_into_interval_dttz");
    EXPECT_EQ(stk.entries[0].code, ZVTIME_EC_OVERFLOW);
    EXPECT_STREQ(stk.entries[1].name, "time_sub_time_into_interval_dttz");
    EXPECT_EQ(stk.entries[1].code, INTERVAL_EC_INVALID);
    zverr_stk_deinit(&env);

    // Without an environment the settings' zone (+08:00 by default) stands in.
    const zvtime local = tv(2020, 1, 1, 8);
    // 08:00 at +08:00 is midnight UTC, the same instant as utc, so all parts are 0.
    EXPECT_EQ(datetime_sub_datetime_into_interval_dttz(nullptr, &local, &utc, &out, ds), 0);
    EXPECT_EQ(fields(out), (dt5{0, 0, 0, 0, 0}));
}

// ---- properties on random values ----

TEST_F(DateDiff, PropertiesOfDayCounts)
{
    std::mt19937_64 rng(20240557);
    for (int32_t i = 0; i < 20000; ++i) {
        const zvtime a = random_value(rng, false), b = random_value(rng, false);
        zvtime x = a, y = b;
        const int32_t d = zvtime_diff_day(&x, &y);
        // jdn works from the reference calendar, so this checks the count itself; the swapped call
        // below checks only its sign.
        ASSERT_EQ(d, jdn(a) - jdn(b)) << a << " - " << b;
        x = a;
        y = b;
        ASSERT_EQ(zvtime_diff_day(&y, &x), -d) << "antisymmetric: " << a << ", " << b;
        // The way back: adding the count to b must give a exactly, which ties zvtime_diff_day to
        // zvtime_date_add, also across the 1582 gap.
        int32_t yy = b.year, mm = b.month, dd = b.day;
        ASSERT_EQ(zvtime_date_add(&yy, &mm, &dd, d), 0);
        ASSERT_EQ(tv(yy, mm, dd), a) << b << " + " << d;
    }
}

TEST_F(DateDiff, PropertiesOfUnitDifferences)
{
    std::mt19937_64 rng(57);
    for (int32_t i = 0; i < 20000; ++i) {
        const zvtime a = random_value(rng, true), b = random_value(rng, true);
        // Swapped arguments can only negate the result if halves round away from zero: 1.5 days
        // give 2, and -1.5 give -2.
        for (int32_t unit : {1, 2, 3, 4, 5, 6, 7}) {
            zvtime x = a, y = b;
            const int64_t ab = zvtime_datediff(unit, &x, &y);
            x = a;
            y = b;
            ASSERT_EQ(zvtime_datediff(unit, &y, &x), -ab) << "unit " << unit << ": " << a << ", " << b;
        }
        // Only units whose result fits 32 bits over the whole calendar; minutes, seconds,
        // milliseconds and microseconds can overflow and would then return an error.
        for (int32_t unit : {1, 2, 3, 4, 8, 10}) {
            zvtime x = a, y = b;
            int32_t ab = 0, ba = 0;
            ASSERT_EQ(zvtime_parse_datediff(unit, &x, &y, &ab), 0);
            ASSERT_EQ(zvtime_parse_datediff(unit, &y, &x, &ba), 0);
            ASSERT_EQ(ba, -ab) << "unit " << unit << ": " << a << ", " << b;
        }
        zvtime x = a, y = b;
        int32_t weeks = 0;
        // The values carry a time of day here, which must not change the week count.
        ASSERT_EQ(zvtime_parse_datediff(10, &x, &y, &weeks), 0);
        ASSERT_EQ(weeks, sundays_between(a, b)) << a << " to " << b;
    }
}

} // namespace

}  // namespace rvi_t_date_diff_test

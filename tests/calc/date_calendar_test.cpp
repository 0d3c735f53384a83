/*
 * Checks leap years, month ends, two-digit years, the day count and its inverse, weekdays, day of
 * year and week numbers. The calendar is Julian up to 1582-10-04 and Gregorian from the following
 * day, 1582-10-15, and hand-made tables pin its edges. Two sweeps then go day by day and compare
 * with the independent formulas in ref, which catches errors between the tabulated points. Leap
 * years and two-digit years depend on a setting, so their tests call mode() before each lookup.
 */
#include "calc/date_calendar.h"

#include <gtest/gtest.h>

#include "calc/date_testing.h"

namespace rvi_t_date_calendar_test { // own names: the test programs are unity builds

namespace {

class Calendar : public CalcSettingsTest {};

TEST_F(Calendar, LeapRuleByMode)
{
    // 1500 separates the two rules: it is divisible by 4 and by 100 but not by 400, so it is a
    // leap year by the Julian rule and a common one by the Gregorian. 1700 divides the same way
    // but lies after the switch, so both modes tested agree on it.
    struct row {
        int32_t mode, year, want;
        const char* why;
    } rows[] = {
        {0, 1500, 1, "Julian rule before the switch"},
        {1, 1500, 0, "SQL92 takes the Gregorian rule early"},
        {4, 1500, 0, "MySQL too"},
        {7, 1500, 0, "PG too"},
        {2, 1500, 1, "Oracle keeps the Julian rule"},
        {0, 1700, 0, "Gregorian century"},
        {1, 1700, 0, "in every mode"},
        {0, 1600, 1, "divisible by 400"},
        {0, 2000, 1, ""},
        {0, 2023, 0, ""},
        {0, 0, 1, "year 0 is leap"},
        {4, 0, 0, "except in MySQL mode"},
        {0, -4712, 0, "never"},
        {1, -4712, 0, "never, whatever the mode"},
        {0, -4, 1, "negative multiples of 4 count as divisible"},
        {0, -1, 0, ""},
        {0, 1582, 0, ""},
        {0, 1580, 1, ""},
    };
    for (const row& r : rows) {
        mode(r.mode);
        EXPECT_EQ(zvtime_is_leap_year(r.year), r.want) << r.year << " mode " << r.mode << ": " << r.why;
        // The length of February must follow the leap flag under the same mode, so one column
        // checks both functions.
        EXPECT_EQ(zvtime_get_february_days_by_year(r.year), 28 + r.want) << r.year;
    }
}

TEST_F(Calendar, MonthEndsAndDayCheck)
{
    EXPECT_EQ(zvtime_month_end_day(2024, 2), 29);
    EXPECT_EQ(zvtime_month_end_day(2023, 2), 28);
    EXPECT_EQ(zvtime_month_end_day(2023, 0), 31) << "the December before January";
    EXPECT_EQ(zvtime_month_end_day(2023, 4), 30);
    EXPECT_EQ(zvtime_month_end_day(2023, 12), 31);
    EXPECT_EQ(zvtime_month_end_day(2023, 13), 0) << "outside the table: refused, not read";
    EXPECT_EQ(zvtime_month_end_day(2023, -1), 0);

    EXPECT_EQ(dfm_day_check_by_month(2023, 2, 29), ZVTIME_EC_PARAM_CHECK);
    EXPECT_EQ(dfm_day_check_by_month(2024, 2, 29), 0);
    EXPECT_EQ(dfm_day_check_by_month(2024, 4, 0), 0) << "day 0 passes";
    EXPECT_EQ(dfm_day_check_by_month(2024, 4, 31), ZVTIME_EC_PARAM_CHECK);
    // As an unsigned number -1 is 4294967295, above the 30 days of April, so a single comparison
    // rejects it. Day 0 stays below the limit and passes.
    EXPECT_EQ(dfm_day_check_by_month(2024, 4, -1), ZVTIME_EC_PARAM_CHECK) << "compared unsigned";
    EXPECT_EQ(dfm_day_check_by_month(2024, 13, 1), ZVTIME_EC_PARAM_CHECK);

    EXPECT_EQ(zvtime_is_month_end_day(tv(2024, 2, 29)), 1);
    EXPECT_EQ(zvtime_is_month_end_day(tv(2023, 2, 28)), 1);
    EXPECT_EQ(zvtime_is_month_end_day(tv(2024, 2, 28)), 0);

    // Only the day may move; the time fields and the zone have distinct values, so a lost or
    // swapped one shows.
    zvtime v = tv(2024, 2, 3, 4, 5, 6, 7, -60);
    EXPECT_EQ(zvtime_set_month_end_day(&v), 0);
    EXPECT_EQ(v, tv(2024, 2, 29, 4, 5, 6, 7, -60));
}

TEST_F(Calendar, TwoDigitYears)
{
    // In mode 4, years 0 .. 69 given with one or two digits become 20xx and 70 .. 99 become 19xx;
    // three or four digits leave them alone. Mode 3 splits at 50 and ignores the digit count, so
    // 49 with four digits is still 2049. Mode 0 changes nothing but refuses year 0.
    struct row {
        int32_t mode, year, digits, rc, want;
    } rows[] = {
        {4, 5, 2, 0, 2005},  {3, 5, 2, 0, 2005},  {0, 5, 2, 0, 5},
        {4, 75, 2, 0, 1975}, {3, 75, 2, 0, 1975}, {0, 0, 2, ZVTIME_EC_YEAR, 0},
        {4, 69, 2, 0, 2069}, {4, 70, 2, 0, 1970}, {4, 69, 4, 0, 69},
        {3, 49, 4, 0, 2049}, {3, 50, 1, 0, 1950}, {4, 0, 2, 0, 2000},
        {3, 0, 2, 0, 2000},  {0, -5, 2, 0, -5},   {4, 100, 2, 0, 100},
        // the edges of each window, and what stays outside it
        {4, 99, 2, 0, 1999}, {3, 99, 2, 0, 1999}, {3, 49, 2, 0, 2049}, {3, 50, 2, 0, 1950},
        {4, 70, 3, 0, 70},   {4, 99, 3, 0, 99},   {4, 0, 1, 0, 2000},  {0, 99, 2, 0, 99},
        {0, 1, 2, 0, 1},     {0, 0, 4, ZVTIME_EC_YEAR, 0},             {3, -1, 2, 0, -1},
        {3, 100, 2, 0, 100},
    };
    for (const auto& r : rows) {
        mode(r.mode);
        int32_t y = r.year;
        EXPECT_EQ(zvtime_adjust_year(&y, r.digits), r.rc) << r.year << " mode " << r.mode;
        EXPECT_EQ(y, r.want) << r.year << " mode " << r.mode << " digits " << r.digits;
    }
}

TEST_F(Calendar, DayCountReferences)
{
    // 1 January of year 0 is day 1, and 1 March is 31 + 29 + 1 = 61, because year 0 is a leap
    // year. 4 and 15 October 1582 are neighbouring days but 11 apart in the count, so a plain
    // difference across the switch is 10 more than the days that passed.
    struct row {
        int32_t y, m, d, n;
    } rows[] = {
        {-4712, 1, 1, -1721056}, {1582, 10, 4, 578103},   {1582, 10, 15, 578114}, {1900, 1, 1, 693974},
        {1970, 1, 1, 719541},    {9999, 12, 31, 3652437}, {0, 1, 1, 1},           {0, 3, 1, 61},
    };
    for (const auto& r : rows)
        EXPECT_EQ(zvtime_calc_n_days_from_zero(r.y, r.m, r.d), r.n) << r.y << "-" << r.m << "-" << r.d;
    EXPECT_EQ(n_days_of_1582_10_15, 578114);
    EXPECT_EQ(zvtime_calc_n_days_from_zero(1700, 3, 1) - zvtime_calc_n_days_from_zero(1700, 2, 28), 1);
    // A month or day out of range gives 0. That is also the count of 31 December of year -1, so 0
    // alone does not prove an error.
    EXPECT_EQ(zvtime_calc_n_days_from_zero(2023, 0, 1), 0);
    EXPECT_EQ(zvtime_calc_n_days_from_zero(2023, 13, 1), 0);
    EXPECT_EQ(zvtime_calc_n_days_from_zero(2023, 1, 0), 0);
    EXPECT_EQ(zvtime_calc_n_days_from_zero(2023, 1, 32), 0);
}

TEST_F(Calendar, InverseEdges)
{
    // No initial values are needed, because the function writes all three either way: outside the
    // calendar it returns ZVTIME_EC_OVERFLOW and sets each to 99.
    int32_t y, m, d;
    EXPECT_EQ(zvtime_get_date_by_ndays_from_zero(3652437, &y, &m, &d), 0);
    EXPECT_EQ(tv(y, m, d), tv(9999, 12, 31));
    EXPECT_EQ(zvtime_get_date_by_ndays_from_zero(3652438, &y, &m, &d), ZVTIME_EC_OVERFLOW);
    EXPECT_EQ(tv(y, m, d), tv(99, 99, 99));
    EXPECT_EQ(zvtime_get_date_by_ndays_from_zero(0, &y, &m, &d), 0);
    EXPECT_EQ(tv(y, m, d), tv(-1, 12, 31));
    EXPECT_EQ(zvtime_get_date_by_ndays_from_zero(-1721056, &y, &m, &d), 0);
    EXPECT_EQ(tv(y, m, d), tv(-4712, 1, 1));
    // One day before the first day would be in the year -4713, which the
    // calendar does not have.
    EXPECT_EQ(zvtime_get_date_by_ndays_from_zero(-1721057, &y, &m, &d), ZVTIME_EC_OVERFLOW);
    EXPECT_EQ(tv(y, m, d), tv(99, 99, 99));
    EXPECT_EQ(zvtime_get_date_by_ndays_from_zero(-1721058, &y, &m, &d), ZVTIME_EC_OVERFLOW);
    EXPECT_EQ(zvtime_get_date_by_ndays_from_zero(INT32_MIN, &y, &m, &d), ZVTIME_EC_OVERFLOW);
    EXPECT_EQ(zvtime_get_date_by_ndays_from_zero(INT32_MAX, &y, &m, &d), ZVTIME_EC_OVERFLOW);
    EXPECT_EQ(zvtime_get_date_by_ndays_from_zero(61, &y, &m, &d), 0);
    EXPECT_EQ(tv(y, m, d), tv(0, 3, 1));
    EXPECT_EQ(zvtime_get_date_by_ndays_from_zero(60, &y, &m, &d), 0);
    EXPECT_EQ(tv(y, m, d), tv(0, 2, 29));
}

// Every day of the calendar: the count steps by one (by eleven over the
// gap), inverts to the day, agrees with the Julian day number before the
// switch and days-from-civil after it, and the weekday steps by one.
TEST_F(Calendar, SweepEveryDay)
{
    // prev_n and prev_wd describe the day before; first skips the step check for the opening day,
    // which has none.
    int32_t prev_n = 0, prev_wd = -1, failures = 0;
    bool first = true;
    ref::each_day([&](int32_t y, int32_t m, int32_t d) {
        // Returning here cannot end the walk, but it silences the rest after eleven reports, so a
        // broken formula does not print a message for each of millions of days.
        if (failures > 10)
            return;
        const int32_t n = zvtime_calc_n_days_from_zero(y, m, d);
        int32_t yy, mm, dd;
        const int32_t rc = zvtime_get_date_by_ndays_from_zero(n, &yy, &mm, &dd);
        // Not const, because zvtime_day_of_week takes a pointer and rewrites a date that lies in
        // the gap.
        zvtime v = tv(y, m, d);
        const int32_t wd = zvtime_day_of_week(&v);
        bool ok = rc == 0 && yy == y && mm == m && dd == d;
        if (!first) {
            const int32_t step = (y == 1582 && m == 10 && d == 15) ? 11 : 1;
            ok = ok && n - prev_n == step && wd == (prev_wd + 1) % 7;
        }
        // Starts at -4711 because -4712 has no leap day here, which puts its first two months one
        // day off the Julian reference. After that the two counts differ by a constant, fixed by 1
        // January of year 0 being day 1: 1 - 1721058 = -1721057.
        if (y >= -4711 && (y < 1582 || (y == 1582 && (m < 10 || (m == 10 && d <= 4)))))
            ok = ok && n - ref::jdn_julian(y, m, d) == 1 - ref::jdn_julian(0, 1, 1) &&
                 wd == ref::weekday_julian(y, m, d);
        // ref::days_from_civil is 0 on 1970-01-01, whose day count is 719541, so that offset must
        // hold for each Gregorian day.
        if (y > 1582 || (y == 1582 && (m > 10 || (m == 10 && d >= 15))))
            ok = ok && n - ref::days_from_civil(y, m, d) == 719541 && wd == ref::weekday_gregorian(y, m, d);
        if (!ok) {
            ++failures;
            ADD_FAILURE() << y << "-" << m << "-" << d << " n " << n << " back " << yy << "-" << mm << "-"
                          << dd << " wd " << wd << " prev " << prev_wd;
        }
        prev_n = n;
        prev_wd = wd;
        first = false;
    });
}

TEST_F(Calendar, WeekdayAnchorsAndGapRewrite)
{
    // Weekdays run from 0 for Sunday to 6 for Saturday. The anchors sit where a rule changes:
    // around the missing leap day of -4712 and on both sides of the switch, where Thursday is
    // followed by Friday.
    struct row {
        int32_t y, m, d, want;
        const char* why;
    } rows[] = {
        {-4712, 1, 1, 2, "Tuesday: the year has no leap day, so it starts a day after the Julian -4712"},
        {-4712, 3, 1, ref::weekday_julian(-4712, 3, 1), "from March the Julian weeks again"},
        {-4711, 1, 1, ref::weekday_julian(-4711, 1, 1), ""},
        {1582, 10, 4, 4, "Thursday"},
        {1582, 10, 15, 5, "Friday"},
        {2000, 1, 1, 6, "Saturday"},
        {1970, 1, 1, 4, "Thursday"},
        {0, 1, 1, ref::weekday_julian(0, 1, 1), ""},
        {1, 1, 1, 6, "Saturday"},
    };
    for (const auto& r : rows) {
        zvtime v = tv(r.y, r.m, r.d);
        EXPECT_EQ(zvtime_day_of_week(&v), r.want) << r.y << "-" << r.m << "-" << r.d << ": " << r.why;
    }
    zvtime v = tv(1582, 10, 10, 1, 2, 3);
    EXPECT_EQ(zvtime_day_of_week(&v), 5) << "computed as the 15th";
    EXPECT_EQ(v, tv(1582, 10, 15, 1, 2, 3)) << "and the value rewritten";
}

TEST_F(Calendar, DayOfYear)
{
    EXPECT_EQ(zvtime_day_of_year(tv(2024, 3, 1)), 61);
    EXPECT_EQ(zvtime_day_of_year(tv(2023, 3, 1)), 60);
    EXPECT_EQ(zvtime_day_of_year(tv(2024, 12, 31)), 366);
    // 1582 has only 355 days, yet its last day is number 365, since the months count with their
    // usual lengths. 10 and 15 October both give 273 + 15 = 288.
    EXPECT_EQ(zvtime_day_of_year(tv(1582, 12, 31)), 365) << "the gap days are not subtracted";
    EXPECT_EQ(zvtime_day_of_year(tv(1582, 10, 10)), zvtime_day_of_year(tv(1582, 10, 15)));
}

TEST_F(Calendar, SwitchHelpers)
{
    // The result names the side of the switch: -1 up to 4 October 1582, 0 for the ten missing
    // dates, 1 from the 15th on.
    EXPECT_EQ(zvtime_cmp_with_glgl(1582, 10, 4), -1);
    EXPECT_EQ(zvtime_cmp_with_glgl(1582, 10, 5), 0);
    EXPECT_EQ(zvtime_cmp_with_glgl(1582, 10, 14), 0);
    EXPECT_EQ(zvtime_cmp_with_glgl(1582, 10, 15), 1);
    EXPECT_EQ(zvtime_cmp_with_glgl(1582, 9, 30), -1);
    EXPECT_EQ(zvtime_cmp_with_glgl(1582, 11, 1), 1);
    EXPECT_EQ(zvtime_cmp_with_glgl(1581, 12, 31), -1);
    EXPECT_EQ(zvtime_cmp_with_glgl(1583, 1, 1), 1);

    zvtime v = tv(1582, 10, 7, 1);
    zvtime_glgl_adjust(&v);
    EXPECT_EQ(v, tv(1582, 10, 15, 1));
    v = tv(1582, 10, 14);
    zvtime_glgl_adjust_ignore(&v);
    EXPECT_EQ(v, tv(1582, 10, 15));
    v = tv(1582, 10, 4);
    zvtime_glgl_adjust(&v);
    EXPECT_EQ(v, tv(1582, 10, 4)) << "outside the gap: untouched";

    EXPECT_EQ(zvtime_glgl_need_adjust_by_zero(tv(1582, 10, 5)), 1);
    EXPECT_EQ(zvtime_glgl_need_adjust_by_zero(tv(1582, 10, 15)), 0);

    // -1 is not an expected answer, so a call that fails to write which is noticed. The return
    // value says whether the dates lie on opposite sides of the switch. which is 1 when the first
    // date is on the earlier side, even if both are, 2 when only the second is, and 0 when neither
    // is.
    int32_t which = -1;
    EXPECT_EQ(zvtime_glgl_need_adjust_for_diff(tv(1582, 10, 4), tv(1582, 10, 15), &which), 1);
    EXPECT_EQ(which, 1);
    EXPECT_EQ(zvtime_glgl_need_adjust_for_diff(tv(1600, 1, 1), tv(1500, 1, 1), &which), 1);
    EXPECT_EQ(which, 2);
    EXPECT_EQ(zvtime_glgl_need_adjust_for_diff(tv(1600, 1, 1), tv(1700, 1, 1), &which), 0);
    EXPECT_EQ(which, 0);
    EXPECT_EQ(zvtime_glgl_need_adjust_for_diff(tv(1500, 1, 1), tv(1400, 1, 1), &which), 0);
    EXPECT_EQ(which, 1);

    EXPECT_EQ(zvtime_glgl_need_adjust_for_w(tv(1582, 10, 1)), 0);
    EXPECT_EQ(zvtime_glgl_need_adjust_for_w(tv(1582, 10, 2)), 1);
    EXPECT_EQ(zvtime_glgl_need_adjust_for_w(tv(1582, 10, 30)), 1);
    EXPECT_EQ(zvtime_glgl_need_adjust_for_w(tv(1582, 10, 31)), 0);
}

TEST_F(Calendar, IsoWeekEdges)
{
    // An ISO week starts on Monday and belongs to the year that holds its Thursday. 2021-01-01 is
    // a Friday, so its week is the 53rd of 2020; 2024-12-30 is a Monday whose Thursday is 2
    // January 2025, so it opens week 1 of 2025.
    struct row {
        int32_t y, m, d, week, iso_year;
    } rows[] = {
        {2021, 1, 1, 53, 2020},
        {2021, 1, 4, 1, 2021},
        {2020, 12, 31, 53, 2020},
        {2024, 12, 30, 1, 2025},
        // Days 7 .. 10 in week 1 of their own year.
        {2018, 1, 7, 1, 2018},
        {2021, 1, 10, 1, 2021},
        // Day 5 already in week 2 (1 January a Thursday).
        {2015, 1, 5, 2, 2015},
        {2015, 1, 4, 1, 2015},
        {2016, 1, 3, 53, 2015},
        {2005, 1, 1, 53, 2004},
        {2011, 1, 1, 52, 2010},
    };
    for (const auto& r : rows) {
        const zvtime v = tv(r.y, r.m, r.d);
        EXPECT_EQ(zvtime_week(v), r.week) << r.y << "-" << r.m << "-" << r.d;
        int32_t y = r.y;
        zvtime_year(v, &y);
        EXPECT_EQ(y, r.iso_year) << r.y << "-" << r.m << "-" << r.d;
    }
    // The first day of the calendar has no year before it.
    int32_t y = -4712;
    zvtime_year(tv(-4712, 1, 1), &y);
    EXPECT_EQ(y, -4712);
    // 1 January -4712 is a Tuesday, so the Thursday of its week lies in the same year and week 1
    // needs no earlier year.
    EXPECT_EQ(zvtime_week(tv(-4712, 1, 1)), 1);
}

// ISO weeks and week-numbering years of every day of the ISO years from 1583
// on, against the independent reference.  (1583-01-01 and -02 lie in the last
// week of 1582, a year that lost ten days: the proleptic reference does not
// describe it.)
TEST_F(Calendar, IsoWeekSweepAgainstReference)
{
    int32_t failures = 0;
    ref::each_day([&](int32_t y, int32_t m, int32_t d) {
        if (y < 1583 || failures > 10)
            return;
        int64_t iso_year, week;
        ref::iso_week(y, m, d, iso_year, week);
        if (iso_year < 1583)
            return;
        const zvtime v = tv(y, m, d);
        int32_t got_year = y;
        zvtime_year(v, &got_year);
        if (iso_year > 9999)
            iso_year = 9999;
        const int32_t got_week = zvtime_week(v);
        if (got_week != week || got_year != iso_year) {
            ++failures;
            ADD_FAILURE() << y << "-" << m << "-" << d << " week " << got_week << " want " << week << " year "
                          << got_year << " want " << iso_year;
        }
    });
}

TEST_F(Calendar, WeekUAndDatepart)
{
    // With 1 as second argument, weeks start on Sunday and the days before the first Sunday are
    // week 0. With 0 they start on Monday, and the opening days form week 1 only if at least four
    // of them lie in the year.
    EXPECT_EQ(zvtime_week_U(tv(2023, 1, 1), 1), 1) << "a Sunday, weeks from Sunday";
    EXPECT_EQ(zvtime_week_U(tv(2023, 1, 1), 0), 0) << "weeks from Monday: a one-day week is week 0";
    EXPECT_EQ(zvtime_week_U(tv(2023, 1, 2), 0), 1);
    EXPECT_EQ(zvtime_week_U(tv(2023, 1, 8), 1), 2);
    EXPECT_EQ(zvtime_week_U(tv(2024, 1, 1), 1), 0) << "a Monday: before the first Sunday";
    EXPECT_EQ(zvtime_week_U(tv(2024, 1, 7), 1), 1);
    EXPECT_EQ(zvtime_week_U(tv(2026, 1, 1), 0), 1) << "a Thursday: four days in the year";
    EXPECT_EQ(zvtime_week_U(tv(2027, 1, 1), 0), 0) << "a Friday: three days";
    EXPECT_EQ(zvtime_week_U(tv(2027, 1, 4), 0), 1);
    // This count has no week 0: the week of 1 January is week 1 whatever its length, and each
    // Sunday starts the next. In 2022 the first Sunday is 2 January, so 25 December opens week 53.
    EXPECT_EQ(zvtime_week_for_datepart(tv(2023, 1, 7)), 1);
    EXPECT_EQ(zvtime_week_for_datepart(tv(2023, 1, 8)), 2);
    EXPECT_EQ(zvtime_week_for_datepart(tv(2022, 1, 1)), 1) << "a Saturday";
    EXPECT_EQ(zvtime_week_for_datepart(tv(2022, 1, 2)), 2);
    EXPECT_EQ(zvtime_week_for_datepart(tv(2022, 12, 31)), 53);
}

TEST_F(Calendar, WeekInputs)
{
    // p and w count from different days: p is the weekday of last year's 1 January with Sunday as
    // 0, w that of this year's with Monday as 0. leap and prev are the leap flags of this year and
    // the year before.
    int32_t p, w, leap, prev;
    zvtime_calc_begin_end_weekday_lastyear(tv(2021, 6, 1), &p, &w, &leap, &prev);
    EXPECT_EQ(p, 3) << "2020-01-01 was a Wednesday";
    EXPECT_EQ(w, 4) << "2021-01-01 a Friday, counted from Monday";
    EXPECT_EQ(leap, 0);
    EXPECT_EQ(prev, 1);
    // -4712 has no year before it, so only the outputs about the year itself are checked.
    zvtime_calc_begin_end_weekday_lastyear(tv(-4712, 6, 1), &p, &w, &leap, &prev);
    EXPECT_EQ(w, 1) << "-4712-01-01 a Tuesday";
    EXPECT_EQ(leap, 0);
}

} // namespace

}  // namespace rvi_t_date_calendar_test

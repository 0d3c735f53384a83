/*
 * Table-driven tests of date arithmetic: adding days, calendar units, fractional day numbers and
 * intervals to a value, building values from counts, and normalising interval fields. A row holds
 * the input, the expected return code and the expected result, and a loop feeds it to the function
 * under test. Where a table's result goes to a separate output, that output is preset to 1-1-1, so
 * a failed call that wrote something shows up. The calendar runs from -4712-01-01 to 9999-12-31,
 * and 1582-10-04 is followed by 1582-10-15. The last test draws random values and checks that
 * subtracting an interval undoes adding it.
 */
#include "calc/date_arith.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include <limits>
#include <random>

#include "calc/date_calendar.h"
#include "calc/date_testing.h"
#include "calc/interval_testing.h"

namespace rvi_t_date_arith_test { // own names: the test programs are unity builds

namespace {

// Adds only a suite name to CalcSettingsTest. GoogleTest wants one fixture class per suite, so the
// plain TEST cases further down carry other suite names.
class DateArith : public CalcSettingsTest {};

// Steps count days that exist: from 1 October 1582, three steps reach the 4th, the fourth lands on
// the 15th and the remaining six give the 21st. ZVTIME_DAYS_ADD_MAX is the distance between the
// two ends of the calendar. Their day counts, 3652437 and -1721056, lie 5373493 apart, and ten of
// those numbers belong to no date, which leaves 5373483.
TEST_F(DateArith, DaysOverTheGapAndTheRangeEnds)
{
    // n is the day step, rc the expected return code, and wy, wm, wd the expected date. The
    // overflow rows repeat the input there, since a valid date must come back unchanged when the
    // step fails.
    struct row {
        int32_t y, m, d, n, rc, wy, wm, wd;
        const char* why;
    } rows[] = {
        {1582, 10, 4, 1, 0, 1582, 10, 15, "the day after the last Julian day"},
        {1582, 10, 15, -1, 0, 1582, 10, 4, "and back"},
        {1582, 10, 10, 0, 0, 1582, 10, 10, "n = 0 changes nothing, not even a gap date"},
        {1582, 10, 10, 1, 0, 1582, 10, 16, "a gap date counts as the 15th"},
        {1582, 10, 10, -1, 0, 1582, 10, 4, ""},
        {1582, 10, 1, 10, 0, 1582, 10, 21, "across the gap forwards"},
        {1582, 10, 31, -30, 0, 1582, 9, 21, "across the gap backwards"},
        {1582, 1, 1, 365, 0, 1583, 1, 11, "a year of 355 days"},
        {2024, 2, 28, 1, 0, 2024, 2, 29, ""},
        {2023, 12, 31, 1, 0, 2024, 1, 1, ""},
        {9999, 12, 31, 1, ZVTIME_EC_OVERFLOW, 9999, 12, 31, "past the last day"},
        {9999, 12, 30, 1, 0, 9999, 12, 31, ""},
        {-4712, 1, 1, -1, ZVTIME_EC_OVERFLOW, -4712, 1, 1, "before the first day"},
        {-4712, 1, 2, -1, 0, -4712, 1, 1, ""},
        {-4712, 1, 1, ZVTIME_DAYS_ADD_MAX, 0, 9999, 12, 31, "the whole span"},
        {9999, 12, 31, -ZVTIME_DAYS_ADD_MAX, 0, -4712, 1, 1, "the whole span back"},
        {2000, 1, 1, ZVTIME_DAYS_ADD_MAX + 1, ZVTIME_EC_OVERFLOW, 2000, 1, 1, "beyond any span"},
        {2000, 1, 1, -ZVTIME_DAYS_ADD_MAX - 1, ZVTIME_EC_OVERFLOW, 2000, 1, 1, ""},
        {2000, 1, 1, INT32_MIN, ZVTIME_EC_OVERFLOW, 2000, 1, 1, ""},
    };
    for (const row& r : rows) {
        // zvtime_date_add works on the three fields in place, so each row gets its own copies and
        // the table stays intact for the messages.
        int32_t y = r.y, m = r.m, d = r.d;
        EXPECT_EQ(zvtime_date_add(&y, &m, &d, r.n), r.rc) << r.y << "-" << r.m << "-" << r.d << " + " << r.n;
        EXPECT_EQ(tv(y, m, d), tv(r.wy, r.wm, r.wd))
            << r.y << "-" << r.m << "-" << r.d << " + " << r.n << ": " << r.why;
    }
    // A failed add still moves a gap date to the 15th.
    int32_t y = 1582, m = 10, d = 7;
    // The full span fits only from the first day of the calendar; from October 1582 it runs past
    // the end. The overflow rows above start from valid dates, so this is the one case with both a
    // failure and a changed date.
    EXPECT_EQ(zvtime_date_add(&y, &m, &d, ZVTIME_DAYS_ADD_MAX), ZVTIME_EC_OVERFLOW);
    EXPECT_EQ(tv(y, m, d), tv(1582, 10, 15));
}

// One call of zvtime_add_by_fmt: value, unit number, signed count and what must come back. The
// same row also drives zvtime_add_by_fmt_inl, the form that takes separate fields.
struct unit_row {
    zvtime in;
    int32_t unit;
    // 64 bits wide, because several rows need counts that 32 bits cannot hold, up to INT64_MIN and
    // INT64_MAX.
    int64_t n;
    int32_t rc;
    zvtime want; // the input again when rc is a failure
    const char* why;
};

// A 64-bit value, so that the table's arithmetic is done in 64 bits: kI32Max + 1 is 2147483648 and
// 24 * (kI32Max + 1) is 51539607552, where plain int would overflow.
constexpr int64_t kI32Max = INT32_MAX;

// The return code tells which step refused the count. For hours and smaller units, ZVTIME_EC_DAY
// means that the carry into days does not fit 32 bits, ZVTIME_EC_OVERFLOW that it fits but the
// date leaves the calendar. INT64_MAX microseconds are about 106751991 days and give the second;
// INT64_MIN milliseconds are a thousand times as long and give the first.
TEST_F(DateArith, UnitTable)
{
    // Each time field and the zone are non-zero, so a unit that must change nothing would reveal a
    // cleared or shifted field.
    const zvtime noon = tv(2020, 6, 15, 12, 30, 30, 500000000, -300);
    // Borrowing goes by floor division, which keeps the remainder on the clock: 49 hours back from
    // hour 0 is floor(-49 / 24) = -3 days and hour 23, hence 2019-12-29 23:00. The scaled units
    // are tested just past the 32-bit edge: kI32Max / 7 + 1 is 306783379 weeks or 2147483653 days,
    // and kI32Max / 3 + 1 is 715827883 quarters or 2147483649 months.
    const unit_row rows[] = {
        // years
        {tv(2024, 2, 29), 1, 1, 0, tv(2025, 2, 28), "29 February into a common year"},
        {tv(2024, 2, 29), 1, 4, 0, tv(2028, 2, 29), ""},
        {tv(2020, 1, 1), 1, -6732, 0, tv(-4712, 1, 1), "to the first year"},
        {tv(2020, 1, 1), 1, -6733, ZVTIME_EC_YEAR, tv(2020, 1, 1), "before it"},
        {tv(2020, 1, 1), 1, 7980, ZVTIME_EC_YEAR, tv(2020, 1, 1), "past the last"},
        {tv(2020, 1, 1), 1, kI32Max + 1, ZVTIME_EC_YEAR, tv(2020, 1, 1), "count beyond 32 bits"},
        {tv(1581, 10, 10), 1, 1, 0, tv(1582, 10, 15), "into the gap: the 15th"},
        // months
        {tv(2024, 1, 31), 2, 1, 0, tv(2024, 2, 29), "month-end clamp, leap"},
        {tv(2023, 1, 31), 2, 1, 0, tv(2023, 2, 28), "month-end clamp"},
        {tv(2023, 3, 31), 2, 1, 0, tv(2023, 4, 30), ""},
        {tv(2024, 1, 15), 2, -13, 0, tv(2022, 12, 15), ""},
        {tv(2024, 1, 15), 2, -1, 0, tv(2023, 12, 15), "month 0 becomes December"},
        {tv(2024, 11, 15), 2, 1, 0, tv(2024, 12, 15), ""},
        {tv(2024, 12, 15), 2, 1, 0, tv(2025, 1, 15), ""},
        {tv(2024, 12, 15), 2, -24, 0, tv(2022, 12, 15), ""},
        {tv(9999, 12, 1), 2, 1, ZVTIME_EC_YEAR, tv(9999, 12, 1), "past the last year"},
        {tv(-4712, 1, 1), 2, -1, ZVTIME_EC_YEAR, tv(-4712, 1, 1), ""},
        {tv(1582, 9, 10), 2, 1, 0, tv(1582, 10, 15), "into the gap"},
        {tv(2020, 1, 1), 2, kI32Max + 1, ZVTIME_EC_MONTH, tv(2020, 1, 1), "count beyond 32 bits"},
        {tv(2020, 1, 1), 2, kI32Max, ZVTIME_EC_YEAR, tv(2020, 1, 1), "a 32-bit count, too many years"},
        // quarters
        {tv(2023, 11, 30), 8, 1, 0, tv(2024, 2, 29), ""},
        {tv(2023, 5, 31), 8, -1, 0, tv(2023, 2, 28), ""},
        {tv(2020, 1, 1), 8, kI32Max / 3 + 1, ZVTIME_EC_MONTH, tv(2020, 1, 1), "3 n beyond 32 bits"},
        // days: units 3, 9, 11
        {tv(2020, 2, 28, 5), 3, 2, 0, tv(2020, 3, 1, 5), ""},
        {tv(2020, 2, 28, 5), 9, 2, 0, tv(2020, 3, 1, 5), ""},
        {tv(2020, 2, 28, 5), 11, 2, 0, tv(2020, 3, 1, 5), ""},
        {tv(2020, 1, 1), 3, kI32Max + 1, ZVTIME_EC_DAY, tv(2020, 1, 1), "count beyond 32 bits"},
        {tv(2020, 1, 1), 3, kI32Max, ZVTIME_EC_OVERFLOW, tv(2020, 1, 1), "32 bits, beyond the calendar"},
        {tv(9999, 12, 31), 3, 1, ZVTIME_EC_OVERFLOW, tv(9999, 12, 31), ""},
        // weeks
        {tv(1582, 10, 1), 10, 1, 0, tv(1582, 10, 18), "over the gap"},
        {tv(2020, 1, 1), 10, kI32Max / 7 + 1, ZVTIME_EC_WEEK_COUNT, tv(2020, 1, 1), "7 n beyond 32 bits"},
        {tv(2020, 1, 1), 10, INT64_MIN, ZVTIME_EC_WEEK_COUNT, tv(2020, 1, 1), ""},
        // hours
        {tv(2020, 1, 1, 23), 4, 1, 0, tv(2020, 1, 2, 0), ""},
        {tv(2020, 1, 1, 0), 4, -1, 0, tv(2019, 12, 31, 23), "floor division"},
        {tv(2020, 1, 1, 0), 4, -49, 0, tv(2019, 12, 29, 23), ""},
        {tv(9999, 12, 31, 23), 4, 1, ZVTIME_EC_OVERFLOW, tv(9999, 12, 31, 23), "from the day step"},
        {tv(2020, 1, 1), 4, 24 * (kI32Max + 1), ZVTIME_EC_DAY, tv(2020, 1, 1), "day carry beyond 32 bits"},
        {tv(2020, 1, 1), 4, INT64_MAX, ZVTIME_EC_DAY, tv(2020, 1, 1), "no overflow on the way"},
        {tv(1582, 10, 4, 23), 4, 1, 0, tv(1582, 10, 15, 0), "over the gap"},
        // minutes
        {tv(2020, 1, 1, 23, 59), 5, 1, 0, tv(2020, 1, 2, 0, 0), ""},
        {tv(2020, 1, 1, 0, 0), 5, -1, 0, tv(2019, 12, 31, 23, 59), ""},
        {tv(2020, 1, 1, 0, 30), 5, 29, 0, tv(2020, 1, 1, 0, 59), "no carry"},
        {tv(2020, 1, 1), 5, INT64_MIN, ZVTIME_EC_DAY, tv(2020, 1, 1), ""},
        // seconds
        {tv(2020, 12, 31, 23, 59, 59), 6, 1, 0, tv(2021, 1, 1), ""},
        {tv(2020, 1, 1), 6, -1, 0, tv(2019, 12, 31, 23, 59, 59), ""},
        {tv(1900, 1, 1), 6, 90061, 0, tv(1900, 1, 2, 1, 1, 1), ""},
        {tv(2020, 1, 1), 6, INT64_MAX, ZVTIME_EC_DAY, tv(2020, 1, 1), ""},
        // milliseconds
        {tv(2020, 1, 1), 7, -1, 0, tv(2019, 12, 31, 23, 59, 59, 999000000), "the day before"},
        {tv(2020, 1, 1, 0, 0, 0, 999500000), 7, 1, 0, tv(2020, 1, 1, 0, 0, 1, 500000), ""},
        {tv(2020, 1, 1), 7, 1500, 0, tv(2020, 1, 1, 0, 0, 1, 500000000), ""},
        {tv(2020, 1, 1), 7, -1500, 0, tv(2019, 12, 31, 23, 59, 58, 500000000), ""},
        {tv(2020, 1, 1), 7, INT64_MIN, ZVTIME_EC_DAY, tv(2020, 1, 1), ""},
        // microseconds
        {tv(2020, 1, 1), 14, 1500000, 0, tv(2020, 1, 1, 0, 0, 1, 500000000), "1.5 s"},
        {tv(2020, 1, 1, 0, 0, 0, 999999500), 14, 1, 0, tv(2020, 1, 1, 0, 0, 1, 500), ""},
        {tv(2020, 1, 1), 14, -1, 0, tv(2019, 12, 31, 23, 59, 59, 999999000), ""},
        {tv(2020, 1, 1), 14, INT64_MAX, ZVTIME_EC_OVERFLOW, tv(2020, 1, 1),
         "days fit 32 bits, not the calendar"},
        // no change
        {noon, 0, 5, 0, noon, "unit 0"},
        {noon, 12, 5, 0, noon, "unit 12"},
        {noon, 13, 5, 0, noon, "unit 13"},
        {noon, 15, 5, 0, noon, "above 14"},
        {noon, -3, 5, 0, noon, "negative unit"},
        {tv(1582, 10, 7), 12, 5, 0, tv(1582, 10, 15), "a gap date still becomes the 15th"},
        {noon, 3, 0, 0, noon, "n = 0"},
        // the zone and the other fields ride along
        {noon, 4, 1, 0, tv(2020, 6, 15, 13, 30, 30, 500000000, -300), ""},
    };
    for (const unit_row& r : rows) {
        // No row expects 1-1-1 as its result, so an untouched output can be told from a written
        // one.
        zvtime out = tv(1, 1, 1);
        const int32_t rc = zvtime_add_by_fmt(r.in, r.unit, r.n, &out);
        EXPECT_EQ(rc, r.rc) << "unit " << r.unit << " n " << r.n << ": " << r.why;
        if (r.rc == 0)
            EXPECT_EQ(out, r.want) << "unit " << r.unit << " n " << r.n << ": " << r.why;
        else
            EXPECT_EQ(out, tv(1, 1, 1)) << "no partial result, unit " << r.unit << ": " << r.why;

        // The field form writes only on success.
        int32_t f[7];
        int16_t z;
        // The field form takes no zone, so the zone is split off into z here and put back for the
        // comparison.
        zvtime_decode(r.in, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &z);
        // The seven fields are input and output at once. A failed call must leave them as decoded,
        // and since want repeats the input in the failing rows, one comparison serves both
        // outcomes.
        EXPECT_EQ(zvtime_add_by_fmt_inl(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], r.unit, r.n), r.rc);
        EXPECT_EQ(tv(f[0], f[1], f[2], f[3], f[4], f[5], f[6], z), r.want)
            << "fields, unit " << r.unit << " n " << r.n << ": " << r.why;
    }
}

TEST_F(DateArith, InPlaceAndZeroCopy)
{
    zvtime v = tv(2020, 1, 31, 1, 2, 3, 4, 60);
    // Source and target are the same object, so the call must not overwrite a field it still has
    // to read. 31 January is clamped to 29 February while time and zone stay.
    EXPECT_EQ(zvtime_add_by_fmt(v, 2, 1, &v), 0);
    EXPECT_EQ(v, tv(2020, 2, 29, 1, 2, 3, 4, 60));
    // n = 0 copies, unchecked.
    const zvtime odd = tv(2020, 2, 31, 30);
    // 31 February at hour 30 is no real time: a check would refuse it and a carry would turn it
    // into another date. It must come back field for field.
    zvtime out = tv(1, 1, 1);
    EXPECT_EQ(zvtime_add_by_fmt(odd, 3, 0, &out), 0);
    EXPECT_EQ(out, odd);
}

// ---- numbers of days ----

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The whole part moves the date and the fraction moves the clock. 1.000001 days are one day and
// 0.000001 * 86400 s = 86.4 ms; taken from midnight on 1 January they give 30 December
// 23:59:59.9136. A double holds such fractions only approximately, so the nanoseconds have to be
// rounded, and in the same way for both signs.
TEST_F(DateArith, NumberOfDaysWithItsFraction)
{
    const zvtime jan1 = tv(2020, 1, 1);
    // NaN needs rows of its own: an ordered comparison with it is false, so a check that only asks
    // whether x is too large or too small would let it through to the integer conversion, which is
    // undefined for it.
    struct row {
        zvtime in;
        double x;
        // Picks datetime_sub_number instead of datetime_add_number. x keeps its own sign, so a
        // negative x with sub set moves forward.
        bool sub;
        int32_t rc;
        // Left empty in the failing rows, where the loop compares with the preset instead.
        zvtime want;
        const char* why;
    } rows[] = {
        {jan1, 0.5, false, 0, tv(2020, 1, 1, 12), "half a day"},
        {jan1, 1.000001, false, 0, tv(2020, 1, 2, 0, 0, 0, 86400000), "a millionth of a day is 86.4 ms"},
        {jan1, 0.1, false, 0, tv(2020, 1, 1, 2, 24), ""},
        {jan1, 0.25, true, 0, tv(2019, 12, 31, 18), "subtracting a quarter day"},
        {jan1, -1.000001, false, 0, tv(2019, 12, 30, 23, 59, 59, 913600000),
         "a negative remainder rounds away from zero too, not one nanosecond short"},
        {jan1, 1.000001, true, 0, tv(2019, 12, 30, 23, 59, 59, 913600000), "subtraction agrees"},
        {jan1, -0.5, true, 0, tv(2020, 1, 1, 12), "subtracting a negative count"},
        {tv(2020, 3, 1, 6, 0, 0, 0, -300), -0.5, false, 0, tv(2020, 2, 29, 18, 0, 0, 0, -300), "zone kept"},
        {tv(1582, 10, 4, 12), 0.5, false, 0, tv(1582, 10, 15), "over the gap"},
        {tv(-4712, 1, 1), ZVTIME_DAYS_ADD_MAX, false, 0, tv(9999, 12, 31), "the whole span"},
        {tv(9999, 12, 31, 12), 0.5, false, ZVTIME_EC_OVERFLOW, {}, "past the last day by the carry"},
        {jan1, ZVTIME_DAYS_ADD_MAX + 0.5, false, ZVTIME_EC_OVERFLOW, {}, "beyond the day range"},
        {jan1, -ZVTIME_DAYS_ADD_MAX - 0.5, true, ZVTIME_EC_OVERFLOW, {}, ""},
        {jan1, kNaN, false, ZVTIME_EC_OVERFLOW, {}, "not a number"},
        {jan1, kNaN, true, ZVTIME_EC_OVERFLOW, {}, ""},
        {jan1, kInf, false, ZVTIME_EC_OVERFLOW, {}, ""},
        {jan1, -kInf, true, ZVTIME_EC_OVERFLOW, {}, ""},
    };
    for (const row& r : rows) {
        zvtime out = tv(1, 1, 1);
        const int32_t rc =
            r.sub ? datetime_sub_number(r.in, &out, r.x) : datetime_add_number(r.in, &out, r.x);
        EXPECT_EQ(rc, r.rc) << r.x << ": " << r.why;
        EXPECT_EQ(out, r.rc == 0 ? r.want : tv(1, 1, 1)) << r.x << ": " << r.why;
    }
}

// Here the fraction is dropped toward zero instead of becoming clock time: 1.9 moves one day
// forward, -1.9 one day back to 31 December rather than two, and 0.99 nothing. Time of day and
// zone come through unchanged.
TEST_F(DateArith, WholeNumberOfDays)
{
    const zvtime v = tv(2020, 1, 1, 10, 11, 12, 13, 60);
    struct row {
        zvtime in;
        double x;
        int32_t rc;
        zvtime want;
    } rows[] = {
        {v, 1.9, 0, tv(2020, 1, 2, 10, 11, 12, 13, 60)},
        {v, -1.9, 0, tv(2019, 12, 31, 10, 11, 12, 13, 60)},
        {v, 0.99, 0, v},
        {tv(-4712, 1, 1), ZVTIME_DAYS_ADD_MAX, 0, tv(9999, 12, 31)},
        {v, ZVTIME_DAYS_ADD_MAX + 0.5, ZVTIME_EC_OVERFLOW, {}},
        {v, kNaN, ZVTIME_EC_OVERFLOW, {}},
        {v, kInf, ZVTIME_EC_OVERFLOW, {}},
        {v, -kInf, ZVTIME_EC_OVERFLOW, {}},
    };
    for (const row& r : rows) {
        zvtime out = tv(1, 1, 1);
        EXPECT_EQ(zvtime_date_add_number(r.in, &out, r.x), r.rc) << r.x;
        EXPECT_EQ(out, r.rc == 0 ? r.want : tv(1, 1, 1)) << r.x;
    }
}

// ---- intervals ----

enum ym_op { kAddYm, kSubYm, kAddIvYm };

// Two month rules are compared. The datetime functions keep the day and clamp it when the target
// month is shorter; zvtime_date_add_iv_ym also moves a last day to the last day of the target
// month. Years and months act as one count: 1 year and -13 months make -1 month, so 2024-01-15
// becomes 2023-12-15.
TEST_F(DateArith, YearMonthIntervals)
{
    // The type word carried by the interval; the first argument is its kind, as in the kind column
    // of the normaliser rows below.
    constexpr uint32_t ym = T(1, 9, 0);
    struct row {
        zvtime in;
        // The extreme rows test the width of the month total: INT32_MAX years and 11 months are
        // 25769803775 months, far outside 32 bits, yet the answer must still be ZVTIME_EC_YEAR.
        int32_t years, months;
        ym_op op;
        int32_t rc;
        zvtime want;
        const char* why;
    } rows[] = {
        {tv(2023, 2, 28), 0, 1, kAddYm, 0, tv(2023, 3, 28), "the day is kept"},
        {tv(2023, 2, 28), 0, 1, kAddIvYm, 0, tv(2023, 3, 31), "the last day stays the last day"},
        {tv(2024, 2, 28), 0, 1, kAddIvYm, 0, tv(2024, 3, 28), "28 February of a leap year is not the last"},
        {tv(2023, 4, 30), 0, 1, kAddIvYm, 0, tv(2023, 5, 31), ""},
        {tv(2023, 3, 15), 0, 1, kAddIvYm, 0, tv(2023, 4, 15), ""},
        {tv(2024, 1, 31), 0, 1, kAddYm, 0, tv(2024, 2, 29), "clamped to the month's end"},
        {tv(2023, 1, 31), 0, 1, kAddIvYm, 0, tv(2023, 2, 28), ""},
        {tv(2024, 2, 29), 1, 0, kAddYm, 0, tv(2025, 2, 28), ""},
        {tv(2024, 1, 15), -1, -1, kAddYm, 0, tv(2022, 12, 15), "December of the year before"},
        {tv(2024, 1, 15), 1, -13, kAddYm, 0, tv(2023, 12, 15), "fields of opposite signs"},
        {tv(2024, 1, 15), 0, 12, kAddYm, 0, tv(2025, 1, 15), "months beyond 11"},
        {tv(2024, 3, 31), 0, 1, kSubYm, 0, tv(2024, 2, 29), ""},
        {tv(2024, 3, 15), 1, 3, kSubYm, 0, tv(2022, 12, 15), ""},
        {tv(2020, 1, 31, 13, 14, 15, 500, 120), 0, 1, kAddYm, 0, tv(2020, 2, 29, 13, 14, 15, 500, 120),
         "time and zone kept"},
        {tv(1582, 9, 10), 0, 1, kAddYm, 0, tv(1582, 10, 15), "into the gap: the 15th"},
        {tv(9999, 12, 1), 0, 1, kAddYm, ZVTIME_EC_YEAR, {}, "past the last year"},
        {tv(-4712, 1, 1), 0, 1, kSubYm, ZVTIME_EC_YEAR, {}, "before the first"},
        {tv(2020, 1, 1), INT32_MAX, 11, kAddYm, ZVTIME_EC_YEAR, {}, "no 32-bit overflow on the way"},
        {tv(2020, 1, 1), INT32_MIN, -11, kSubYm, ZVTIME_EC_YEAR, {}, ""},
        {tv(2020, 1, 1), 0, INT32_MIN, kAddIvYm, ZVTIME_EC_YEAR, {}, ""},
    };
    for (const row& r : rows) {
        const interval_ym iv = {r.years, r.months, ym};
        zvtime out = tv(1, 1, 1);
        int32_t rc;
        if (r.op == kAddYm)
            rc = datetime_add_interval_ym(r.in, &iv, &out);
        else if (r.op == kSubYm)
            rc = datetime_sub_interval_ym(r.in, &iv, &out);
        else
            rc = zvtime_date_add_iv_ym(r.in, &iv, &out);
        EXPECT_EQ(rc, r.rc) << r.years << "-" << r.months << ": " << r.why;
        EXPECT_EQ(out, r.rc == 0 ? r.want : tv(1, 1, 1)) << r.years << "-" << r.months << ": " << r.why;
    }
}

// Fields beyond their clock range are carried, not refused. With 25 h, 61 min, 61 s and 1000001
// us, the microseconds pass on 1 s and leave 1, 62 s become 1 min 2 s, 62 min become 1 h 2 min,
// and 26 h become 1 day 2 h: 02:02:02.000001 on the next day.
TEST_F(DateArith, DaySecondIntervals)
{
    constexpr uint32_t ds = T(6, 9, 6);
    struct row {
        zvtime in;
        // Days, hours, minutes, seconds and microseconds. The value itself counts in nanoseconds,
        // where the smallest microsecond field is -2147483648000, or 35 min 47.483648 s back from
        // midnight: 23:24:12.516352.
        dt5 iv;
        // Subtracting adds the opposite of each field, and the opposite of INT32_MIN has no 32-bit
        // form, which the last row tests in all five fields.
        bool sub;
        // A day total outside 32 bits gives ZVTIME_EC_OVERFLOW here, the same code as a date
        // outside the calendar; zvtime_add_by_fmt keeps the two apart.
        int32_t rc;
        zvtime want;
        const char* why;
    } rows[] = {
        {tv(2020, 1, 1), {1, 23, 59, 59, 999999}, false, 0, tv(2020, 1, 2, 23, 59, 59, 999999000), ""},
        {tv(2020, 3, 1),
         {0, 0, 0, 0, 1},
         true,
         0,
         tv(2020, 2, 29, 23, 59, 59, 999999000),
         "one microsecond back"},
        {tv(2020, 1, 1, 0, 30), {1, 1, 0, 0, 0}, true, 0, tv(2019, 12, 30, 23, 30), ""},
        {tv(2020, 1, 1),
         {0, 25, 61, 61, 1000001},
         false,
         0,
         tv(2020, 1, 2, 2, 2, 2, 1000),
         "fields beyond their clock ranges carry"},
        {tv(2020, 1, 1), {-1, -2, 0, 0, 0}, false, 0, tv(2019, 12, 30, 22), "a negative interval"},
        {tv(2020, 1, 1, 5, 0, 0, 0, -480),
         {0, 3, 0, 0, 0},
         true,
         0,
         tv(2020, 1, 1, 2, 0, 0, 0, -480),
         "zone kept"},
        {tv(1582, 10, 4, 23), {0, 1, 0, 0, 0}, false, 0, tv(1582, 10, 15), "over the gap"},
        {tv(1582, 10, 15), {0, 0, 0, 0, 1}, true, 0, tv(1582, 10, 4, 23, 59, 59, 999999000), "and back"},
        {tv(2020, 1, 1),
         {0, 0, 0, 0, INT32_MIN},
         false,
         0,
         tv(2019, 12, 31, 23, 24, 12, 516352000),
         "the smallest microsecond field"},
        {tv(9999, 12, 31, 23, 59, 59), {0, 0, 0, 1, 0}, false, ZVTIME_EC_OVERFLOW, {}, "past the last day"},
        {tv(2020, 1, 1), {INT32_MAX, 0, 0, 0, 0}, false, ZVTIME_EC_OVERFLOW, {}, "days beyond the calendar"},
        {tv(2020, 1, 1),
         {INT32_MAX, INT32_MAX, 0, 0, 0},
         false,
         ZVTIME_EC_OVERFLOW,
         {},
         "days and the carry beyond 32 bits"},
        {tv(2020, 1, 1),
         {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
         true,
         ZVTIME_EC_OVERFLOW,
         {},
         "negated 32-bit minimums"},
    };
    for (const row& r : rows) {
        const interval_dt iv = {r.iv.d, r.iv.h, r.iv.mi, r.iv.s, r.iv.us, ds};
        zvtime out = tv(1, 1, 1);
        const int32_t rc =
            r.sub ? datetime_sub_interval_dt(r.in, &iv, &out) : datetime_add_interval_dt(r.in, &iv, &out);
        EXPECT_EQ(rc, r.rc) << r.iv << ": " << r.why;
        EXPECT_EQ(out, r.rc == 0 ? r.want : tv(1, 1, 1)) << r.iv << ": " << r.why;
    }
}

// ---- from counts ----

TEST_F(DateArith, DatesAndTimesFromCounts)
{
    // Both functions count from 1900-01-01, in days or in seconds. 36524 is 100 * 365 plus the 24
    // leap days of 1904 to 1996, and INT32_MAX seconds are 24855 days and 3:14:07.
    // INTERVAL_EC_DATA_OVERFLOW stands for a count that does not fit 32 bits, ZVTIME_EC_OVERFLOW
    // for one that fits but names a day outside the calendar.
    struct row {
        int64_t n;
        bool time;
        int32_t rc;
        zvtime want;
        const char* why;
    } rows[] = {
        {0, false, 0, tv(1900, 1, 1), ""},
        {-1, false, 0, tv(1899, 12, 31), ""},
        {36524, false, 0, tv(2000, 1, 1), "1900 is not leap"},
        {INT32_MAX + int64_t{1}, false, INTERVAL_EC_DATA_OVERFLOW, {}, "beyond 32 bits"},
        {INT32_MIN - int64_t{1}, false, INTERVAL_EC_DATA_OVERFLOW, {}, ""},
        {INT32_MIN, false, ZVTIME_EC_OVERFLOW, {}, "32 bits, beyond the calendar"},
        {90061, true, 0, tv(1900, 1, 2, 1, 1, 1), "a day, an hour, a minute and a second"},
        {-1, true, 0, tv(1899, 12, 31, 23, 59, 59), ""},
        {INT32_MAX, true, 0, tv(1968, 1, 20, 3, 14, 7), "the most seconds"},
        {INT32_MAX + int64_t{1}, true, INTERVAL_EC_DATA_OVERFLOW, {}, ""},
    };
    for (const row& r : rows) {
        zvtime out = tv(1, 1, 1);
        EXPECT_EQ(r.time ? time_from_long(r.n, &out) : zvtime_from_long(r.n, &out), r.rc)
            << r.n << ": " << r.why;
        EXPECT_EQ(out, r.rc == 0 ? r.want : tv(1, 1, 1)) << r.n << ": " << r.why;
    }
}

// format_time rewrites the four fields in place and returns the days left over. Its remainders are
// never negative: -61 minutes are -2 hours and 59 minutes, and -2 hours are -1 day and 22 hours.
// In the last row the nanoseconds carry -3 into the seconds, which makes -2147483651, below the
// 32-bit minimum, so the sums need more than 32 bits.
TEST(DateArithClock, FormatTimeCarriesByFloorDivision)
{
    struct row {
        int32_t h, mi, s, ns;
        int32_t days, wh, wmi, ws, wns;
    } rows[] = {
        {23, 59, 59, 999999999, 0, 23, 59, 59, 999999999},
        {25, 61, 61, 1000000001, 1, 2, 2, 2, 1},
        {0, 0, 0, -1, -1, 23, 59, 59, 999999999},
        {-48, 0, 0, 0, -2, 0, 0, 0, 0},
        {0, -61, 0, 0, -1, 22, 59, 0, 0},
        {INT32_MAX, 0, 0, 0, 89478485, 7, 0, 0, 0},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, -90994649, 10, 37, 49, 852516352},
    };
    for (const row& r : rows) {
        int32_t h = r.h, mi = r.mi, s = r.s, ns = r.ns;
        EXPECT_EQ(format_time(&h, &mi, &s, &ns), r.days) << r.h << ":" << r.mi << ":" << r.s << "." << r.ns;
        // dt5 serves only to compare and print the fields; its last slot holds nanoseconds here.
        // The days were checked through the return value and are 0 on both sides.
        EXPECT_EQ((dt5{0, h, mi, s, ns}), (dt5{0, r.wh, r.wmi, r.ws, r.wns}));
    }
}

// ---- normalisers ----

TEST(IntervalNormalise, YearMonthPairs)
{
    // Flag 1 brings the months into 0 .. 11, flag 0 into 1 .. 12, where a remainder of 0 becomes
    // month 12 of the year before. 2 years and 24 months are 48 months: 4 and 0 with flag 1, 3 and
    // 12 with flag 0. A year that leaves 32 bits is refused and both fields keep their input.
    struct row {
        int32_t y, m, flag;
        int32_t rc, wy, wm;
        const char* why;
    } rows[] = {
        {0, 0, 0, 0, -1, 12, "calendar months: month 0 is December of the year before"},
        {0, 0, 1, 0, 0, 0, ""},
        {1, -3, 1, 0, 0, 9, ""},
        {1, -3, 0, 0, 0, 9, ""},
        {0, -12, 0, 0, -2, 12, "a whole year below zero, calendar form"},
        {0, -12, 1, 0, -1, 0, "and in the 0 .. 11 form"},
        {2, 25, 0, 0, 4, 1, ""},
        {2, 24, 0, 0, 3, 12, ""},
        {2, 24, 1, 0, 4, 0, ""},
        {INT32_MIN, -1, 0, INTERVAL_EC_DATA_OVERFLOW, INT32_MIN, -1, "years leave 32 bits"},
        {INT32_MAX, 12, 1, INTERVAL_EC_DATA_OVERFLOW, INT32_MAX, 12, ""},
    };
    for (const row& r : rows) {
        int32_t y = r.y, m = r.m;
        EXPECT_EQ(zvtime_format_date(&y, &m, r.flag), r.rc) << r.y << "-" << r.m << ": " << r.why;
        EXPECT_EQ(y, r.wy) << r.y << "-" << r.m << " flag " << r.flag << ": " << r.why;
        EXPECT_EQ(m, r.wm) << r.y << "-" << r.m << " flag " << r.flag << ": " << r.why;
    }

    // Here both fields take the sign of the total. 1 year and -13 months are -1 month in all, so
    // the result is 0 and -1, where the floor division of zvtime_format_date with flag 1 would
    // give -1 and 11.
    struct sign_row {
        int32_t y, m, wy, wm;
    } signs[] = {
        {1, -3, 0, 9},    {-1, 3, 0, -9},  {2, 5, 2, 5},
        {-2, -5, -2, -5}, {1, -13, 0, -1}, {INT32_MAX, -1, 2147483646, 11},
    };
    for (const sign_row& r : signs) {
        int32_t y = r.y, m = r.m;
        zvtime_format_date_sign(&y, &m);
        EXPECT_EQ(y, r.wy) << r.y << " " << r.m;
        EXPECT_EQ(m, r.wm) << r.y << " " << r.m;
    }

    // 999999999 * 12 + 11 = 11999999999, so the sum has to be computed and returned in 64 bits.
    const interval_ym big = {999999999, 11, T(1, 9, 0)};
    EXPECT_EQ(zvtime_iv_ym_sum(&big), 11999999999) << "past 32 bits";
    const interval_ym neg = {-1, -3, T(1, 9, 0)};
    EXPECT_EQ(zvtime_iv_ym_sum(&neg), -15);
}

TEST(IntervalNormalise, DaySecondFields)
{
    // zvtime_format_time_sign settles mixed signs: 2 days and -1 hour in an hour-led kind are 47
    // hours. zvtime_format_time_ex carries excess upwards: 47 h, 119 min, 119 s and 1999999 us
    // pass on 1 s, then 2 min, 2 h and 2 days, leaving 2 days 01:01:00.999999. Both rewrite the
    // interval in place and leave it untouched on overflow.
    struct row {
        dt5 in;
        // The kind sets where carrying stops. Kind 9 stops at the hours, so INT32_MAX hours and 60
        // minutes overflow instead of spilling into days.
        int32_t kind;
        bool ex; // zvtime_format_time_ex, else zvtime_format_time_sign
        int32_t rc;
        // Carrying truncates toward zero: -25 hours in kind 4 become -1 day and -1 hour, where the
        // floor division of format_time would give -2 days and 23 hours.
        dt5 want;
        const char* why;
    } rows[] = {
        {{1, -1, 0, 0, 0}, 6, false, 0, {0, 23, 0, 0, 0}, "one sign"},
        {{2, -1, 0, 0, 0}, 9, false, 0, {0, 47, 0, 0, 0}, "hour-led kinds fold the days"},
        {{0, 1, -1, 0, 0}, 11, false, 0, {0, 0, 59, 0, 0}, "minute-led kinds fold the hours"},
        {{0, 0, 0, 2, -500000}, 12, false, 0, {0, 0, 0, 1, 500000}, "a second borrowed for the fraction"},
        {{-1, 0, 0, 0, 1}, 6, false, 0, {0, -23, -59, -59, -999999}, "and lent"},
        {{1, 25, 0, 0, 0}, 6, false, 0, {1, 25, 0, 0, 0}, "one sign already: nothing"},
        {{0, 0, 0, 0, 0}, 6, false, 0, {0, 0, 0, 0, 0}, ""},
        {{INT32_MAX, 0, -1, 0, 0},
         7,
         false,
         INTERVAL_EC_OVERFLOW,
         {INT32_MAX, 0, -1, 0, 0},
         "hours beyond 32 bits: unchanged"},
        {{0, 47, 119, 119, 1999999}, 6, true, 0, {2, 1, 1, 0, 999999}, "every field into the next"},
        {{0, 5, 130, 0, 0}, 8, true, 0, {0, 7, 10, 0, 0}, ""},
        {{0, 50, 0, 0, 0}, 4, true, 0, {2, 2, 0, 0, 0}, ""},
        {{0, -25, 0, 0, 0}, 4, true, 0, {-1, -1, 0, 0, 0}, "truncating"},
        {{0, 0, 0, 125, 0}, 11, true, 0, {0, 0, 2, 5, 0}, ""},
        {{0, 0, 61, 61, 1000000}, 9, true, 0, {0, 1, 2, 2, 0}, "into the hours, no further"},
        {{0, 0, 0, 1, 1500000}, 12, true, 0, {0, 0, 0, 2, 500000}, "SECOND carries its microseconds too"},
        {{1, 30, 0, 0, 0}, 3, true, 0, {1, 30, 0, 0, 0}, "single-field kinds: nothing"},
        {{0, INT32_MAX, 60, 0, 0}, 9, true, INTERVAL_EC_OVERFLOW, {0, INT32_MAX, 60, 0, 0}, "unchanged"},
    };
    for (const row& r : rows) {
        interval_dt v = {r.in.d, r.in.h, r.in.mi, r.in.s, r.in.us, T(r.kind, 9, 6)};
        EXPECT_EQ(r.ex ? zvtime_format_time_ex(&v) : zvtime_format_time_sign(&v), r.rc)
            << r.in << ": " << r.why;
        EXPECT_EQ(fields(v), r.want) << r.in << " kind " << r.kind << ": " << r.why;
        EXPECT_EQ(v.type, T(r.kind, 9, 6));
    }

    // The sum is in whole seconds: 86400 + 7200 + 180 + 4, plus 1 from the microseconds, makes
    // 93785.
    const interval_dt a = {1, 2, 3, 4, 1999999, 1686};
    EXPECT_EQ(zvtime_iv_dt_sum(&a), 93785);
    // -1 s and -1999999 us are -2.999999 s. The fraction is cut toward zero, giving -2; floor
    // division would give -3.
    const interval_dt b = {0, 0, 0, -1, -1999999, 1686};
    EXPECT_EQ(zvtime_iv_dt_sum(&b), -2);
    // 999999999 days alone are 86399999913600 s, which needs 64 bits; the other 86399 come from
    // 23:59:59.
    const interval_dt c = {999999999, 23, 59, 59, 999999, 1686};
    EXPECT_EQ(zvtime_iv_dt_sum(&c), 86399999999999);
}

// ---- properties on random values ----

// A random valid value, years -4711 .. 9999, never inside the gap; days up
// to max_day.
zvtime random_value(std::mt19937_64& rng, int32_t max_day)
{
    // The cast comes before the subtraction because rng() is unsigned, and a small remainder less
    // 4711 would wrap.
    const int32_t y = static_cast<int32_t>(rng() % 14711) - 4711;
    const int32_t m = static_cast<int32_t>(rng() % 12) + 1;
    const int32_t end = std::min(ref::mode0_month_days(y, m), max_day);
    int32_t d = static_cast<int32_t>(rng() % end) + 1;
    // A draw can hit one of the ten dates the calendar skips. It becomes the 15th, because a gap
    // date would not come back unchanged from the functions under test.
    if (y == 1582 && m == 10 && d > 4 && d < 15)
        d = 15;
    return tv(y, m, d, static_cast<int32_t>(rng() % 24), static_cast<int32_t>(rng() % 60),
              static_cast<int32_t>(rng() % 60), static_cast<int32_t>(rng() % 1000000000),
              static_cast<int32_t>(rng() % 1620) - 779);
}

TEST_F(DateArith, AddingThenSubtractingAnIntervalGivesTheValueBack)
{
    // The constant seed repeats the same draws on each run of a build, so a failure can be
    // reproduced.
    std::mt19937_64 rng(1109);
    int32_t ym_checked = 0, dt_checked = 0;
    for (int32_t i = 0; i < 20000; ++i) {
        // Days up to 28: no month-end clamp.
        const zvtime v = random_value(rng, 28);
        // One sign serves all fields of both intervals. It is signed, and the remainders are cast
        // before the product, because an unsigned product could not turn negative.
        const int64_t sign = rng() % 2 ? -1 : 1;
        const interval_ym ym = {static_cast<int32_t>(sign * static_cast<int64_t>(rng() % 5000)),
                                static_cast<int32_t>(sign * static_cast<int64_t>(rng() % 12)), T(1, 9, 0)};
        zvtime there, back;
        // Landing in October 1582 is left out because a gap date moves to the 15th and the
        // original day is lost: 1582-09-10 plus one month is 10-15, and one month back from there
        // is 09-15. A failed addition is skipped too, as there is nothing to undo.
        if (datetime_add_interval_ym(v, &ym, &there) == 0 && !(there.year == 1582 && there.month == 10)) {
            ASSERT_EQ(datetime_sub_interval_ym(there, &ym, &back), 0)
                << v << " + " << ym.years << "-" << ym.months;
            ASSERT_EQ(back, v) << ym.years << "-" << ym.months;
            ++ym_checked;
        }
        const interval_dt dt = {static_cast<int32_t>(sign * static_cast<int64_t>(rng() % 2000000)),
                                static_cast<int32_t>(sign * static_cast<int64_t>(rng() % 24)),
                                static_cast<int32_t>(sign * static_cast<int64_t>(rng() % 60)),
                                static_cast<int32_t>(sign * static_cast<int64_t>(rng() % 60)),
                                static_cast<int32_t>(sign * static_cast<int64_t>(rng() % 1000000)),
                                T(6, 9, 6)};
        // October 1582 needs no exception here: day steps pass over the gap in both directions
        // without losing a day.
        if (datetime_add_interval_dt(v, &dt, &there) == 0) {
            ASSERT_EQ(datetime_sub_interval_dt(there, &dt, &back), 0);
            ASSERT_EQ(back, v) << fields(dt);
            ++dt_checked;
        }
    }
    // Most draws stay inside the calendar; the property must not pass vacuously.
    EXPECT_GT(ym_checked, 15000);
    // The day intervals shift by a million days on average within a span of 5373483. That throws
    // out roughly 19 draws in 100 and leaves about 16300 of 20000, so the bound has some room.
    EXPECT_GT(dt_checked, 15000);
}

} // namespace

}  // namespace rvi_t_date_arith_test

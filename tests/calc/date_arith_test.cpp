#include "calc/date_arith.h"

#include <gtest/gtest.h>

#include "calc/date_calendar.h"
#include "calc/date_testing.h"

namespace {

class DateArith : public CalcSettingsTest {};

TEST_F(DateArith, DaysOverTheGapAndTheRangeEnds)
{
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
        int32_t y = r.y, m = r.m, d = r.d;
        EXPECT_EQ(zvtime_date_add(&y, &m, &d, r.n), r.rc) << r.y << "-" << r.m << "-" << r.d << " + " << r.n;
        EXPECT_EQ(tv(y, m, d), tv(r.wy, r.wm, r.wd))
            << r.y << "-" << r.m << "-" << r.d << " + " << r.n << ": " << r.why;
    }
    // A failed add still moves a gap date to the 15th.
    int32_t y = 1582, m = 10, d = 7;
    EXPECT_EQ(zvtime_date_add(&y, &m, &d, ZVTIME_DAYS_ADD_MAX), ZVTIME_EC_OVERFLOW);
    EXPECT_EQ(tv(y, m, d), tv(1582, 10, 15));
}

struct unit_row {
    zvtime in;
    int32_t unit;
    int64_t n;
    int32_t rc;
    zvtime want; // the input again when rc is a failure
    const char* why;
};

constexpr int64_t kI32Max = INT32_MAX;

TEST_F(DateArith, UnitTable)
{
    const zvtime noon = tv(2020, 6, 15, 12, 30, 30, 500000000, -300);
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
        zvtime_decode(r.in, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &z);
        EXPECT_EQ(zvtime_add_by_fmt_inl(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], r.unit, r.n), r.rc);
        EXPECT_EQ(tv(f[0], f[1], f[2], f[3], f[4], f[5], f[6], z), r.want)
            << "fields, unit " << r.unit << " n " << r.n << ": " << r.why;
    }
}

TEST_F(DateArith, InPlaceAndZeroCopy)
{
    zvtime v = tv(2020, 1, 31, 1, 2, 3, 4, 60);
    EXPECT_EQ(zvtime_add_by_fmt(v, 2, 1, &v), 0);
    EXPECT_EQ(v, tv(2020, 2, 29, 1, 2, 3, 4, 60));
    // n = 0 copies, unchecked.
    const zvtime odd = tv(2020, 2, 31, 30);
    zvtime out = tv(1, 1, 1);
    EXPECT_EQ(zvtime_add_by_fmt(odd, 3, 0, &out), 0);
    EXPECT_EQ(out, odd);
}

} // namespace

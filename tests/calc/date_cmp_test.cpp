/*
 * Checks the comparisons and hash folds of date and time values, by tables worked out by hand and
 * by random pairs. The plain comparisons go field by field and ignore zones; those for zoned
 * values compare in UTC, with a default for a missing zone. Values that compare equal there must
 * fold to the same hash, or a hash lookup would miss them, so the folds are tested together with
 * the comparisons. The random test builds half of its pairs by moving a value to another zone,
 * which makes equality common enough to test.
 */
#include "calc/date_cmp.h"

#include <gtest/gtest.h>

#include <random>

#include "calc/date_calendar.h"
#include "calc/date_testing.h"

namespace rvi_t_date_cmp_test { // own names: the test programs are unity builds

namespace {

TEST(DateCmp, FieldOrder)
{
    // The third row differs in the top byte of the fraction: 1 << 24 has zero low 24 bits, so a
    // comparison of those alone would put it below 999999.
    struct row {
        zvtime l, r;
        int32_t want;
        const char* why;
    } rows[] = {
        {tv(-1, 12, 31), tv(0, 1, 1), -1, "signed year"},
        {tv(2020, 1, 1, 0, 0, 0, 0, 840), tv(2020, 1, 1, 0, 0, 0, 0, -779), 0, "zones ignored"},
        {tv(2020, 1, 1, 0, 0, 0, 1 << 24), tv(2020, 1, 1, 0, 0, 0, 999999), 1, "the whole fraction"},
        {tv(2020, 2, 1), tv(2020, 1, 31, 23), 1, "month before day"},
        {tv(2020, 1, 1, 0, 0, 59), tv(2020, 1, 1, 0, 1, 0), -1, ""},
        {tv(9999, 12, 31), tv(-4712, 1, 1), 1, ""},
    };
    for (const row& r : rows) {
        EXPECT_EQ(zvtime_cmp(r.l, r.r), r.want) << r.why;
        // Swapping the sides must flip the sign, and 0 must stay 0.
        EXPECT_EQ(zvtime_cmp(r.r, r.l), -r.want) << r.why;
    }
    EXPECT_EQ(zvtime_date_cmp(tv(2020, 1, 1, 23), tv(2020, 1, 1, 1)), 0);
    EXPECT_EQ(zvtime_date_cmp(tv(-5, 1, 1), tv(5, 1, 1)), -1);
    EXPECT_EQ(zvtime_time_cmp(tv(1999, 1, 1, 1), tv(2020, 1, 1, 0, 59)), 1);
    EXPECT_EQ(zvtime_time_cmp(tv(1999, 1, 1, 1, 0, 0, 5), tv(2020, 1, 1, 1, 0, 0, 5)), 0);
}

TEST(DateCmp, TimeWithZone)
{
    // 20:00 -05:00 and 01:00 +00:00 are both 01:00 UTC.
    const zvtime a = tv(1900, 1, 1, 20, 0, 0, 0, -300), b = tv(1900, 1, 1, 1, 0, 0, 0, 0);
    // The third argument is the zone for values without one, where 1000 selects the default. It
    // plays no part here, as both values carry a zone.
    EXPECT_EQ(zvtime_time_tz_cmp(a, b, 1000), 0);
    EXPECT_EQ(zvtime_time_tz_get_hash_fold(a), zvtime_time_tz_get_hash_fold(b));
    // 20:00 is minute 1200; with 300 added it is 1500, and less 1440 it folds to 60.
    EXPECT_EQ(zvtime_time_tz_get_hash_fold(a), 60);
    EXPECT_EQ(zvtime_time_tz_get_hash_fold_fnv1a(a), zvtime_time_tz_get_hash_fold_fnv1a(b));
    // 10:00 without zone: +08:00 by default (02:00 UTC), or the caller's.
    const zvtime c = tv(1900, 1, 1, 10), d = tv(1900, 1, 1, 2, 0, 0, 0, 0);
    EXPECT_EQ(zvtime_time_tz_cmp(c, d, 1000), 0);
    EXPECT_EQ(zvtime_time_tz_cmp(c, d, 0), 1);
    EXPECT_EQ(zvtime_time_tz_cmp(d, c, 0), -1);
    // Equal zones compare by fields, 1000 against 1000 too; the date is
    // ignored.
    EXPECT_EQ(zvtime_time_tz_cmp(tv(1900, 1, 1, 7), tv(2000, 1, 1, 9), 1000), -1);
    EXPECT_EQ(zvtime_time_tz_cmp(tv(1900, 1, 1, 1, 0, 1), tv(1900, 1, 1, 1, 0, 0, 999999999, 60), 1000), 1)
        << "then second, then fraction";
    // A UTC minute above 1439 is reduced: 23:30 -05:00 is 04:30 UTC.
    const zvtime e = tv(1900, 1, 1, 23, 30, 0, 0, -300), f = tv(1900, 1, 1, 4, 30, 0, 0, 0);
    EXPECT_EQ(zvtime_time_tz_cmp(e, f, 1000), 0);
    EXPECT_EQ(zvtime_time_tz_get_hash_fold(e), zvtime_time_tz_get_hash_fold(f));
    EXPECT_EQ(zvtime_time_tz_get_hash_fold(e), 270);
    EXPECT_EQ(zvtime_time_tz_get_hash_fold_fnv1a(e), 3 * 270 - 1);
}

TEST(DateCmp, TimestampWithZone)
{
    // The earlier date is the later instant: 23:59 at -12:59 is 12:58 UTC on 2 January, while
    // midnight of the 3rd at +14:00 is 10:00 UTC on the 2nd.
    EXPECT_EQ(zvtime_datetime_tz_cmp(tv(2020, 1, 1, 23, 59, 0, 0, -779), tv(2020, 1, 3, 0, 0, 0, 0, 840)), 1);
    EXPECT_EQ(zvtime_datetime_tz_cmp(tv(2020, 6, 1, 8), tv(2020, 6, 1, 0, 0, 0, 0, 0)), 0);
    EXPECT_EQ(zvtime_datetime_tz_cmp(tv(2020, 6, 1, 8, 0, 1), tv(2020, 6, 1, 0, 0, 0, 0, 0)), 1);
    EXPECT_EQ(zvtime_datetime_tz_cmp(tv(2020, 6, 1, 8), tv(2020, 6, 1, 0, 0, 0, 1, 0)), -1);
    EXPECT_EQ(zvtime_datetime_tz_cmp(tv(2020, 6, 1, 8, 0, 0, 0, 60), tv(2020, 6, 1, 8, 0, 0, 1, 60)), -1);
    // Late dates: the instant in minutes passes 32 bits.
    EXPECT_EQ(zvtime_datetime_tz_cmp(tv(9999, 12, 31, 0, 0, 0, 0, 0), tv(9999, 12, 30, 23, 0, 0, 0, -60)), 0);
    EXPECT_EQ(zvtime_datetime_tz_cmp(tv(9999, 12, 31, 0, 0, 0, 0, 0), tv(-4712, 1, 1, 0, 0, 0, 0, 60)), 1);
    // A negative UTC minute moves to the day before in the fold.
    const zvtime a = tv(2020, 1, 1, 0, 30, 0, 0, 60), b = tv(2019, 12, 31, 23, 30, 0, 0, 0);
    EXPECT_EQ(zvtime_datetime_tz_cmp(a, b), 0);
    EXPECT_EQ(zvtime_datetime_tz_get_hash_fold(a), zvtime_datetime_tz_get_hash_fold(b));
    const int32_t n = zvtime_calc_n_days_from_zero(2019, 12, 31);
    // 00:30 at +01:00 is minute -30, which becomes 1410 of the day before; n is that day's number.
    EXPECT_EQ(zvtime_datetime_tz_get_hash_fold(b), n + 1410);
    EXPECT_EQ(zvtime_datetime_tz_get_hash_fold_fnv1a(b), n + 3 * 1410 - 1);
    // Seconds are added as they are and the fraction in whole microseconds: 123456789 ns gives
    // 123456.
    EXPECT_EQ(zvtime_datetime_tz_get_hash_fold(tv(2019, 12, 31, 23, 30, 7, 123456789, 0)),
              n + 1410 + 7 + 123456);
    EXPECT_EQ(zvtime_datetime_tz_get_hash_fold_fnv1a(tv(2019, 12, 31, 23, 30, 7, 123456789, 0)),
              n + 3 * 1410 + 59 * 7 + 123456 - 1);
}

TEST(DateCmp, CompareFromUnit)
{
    // The unit names the first field compared: 2 month, 3 day, 4 hour, 5 minute, 6 second, 7
    // fraction, and the finer fields follow. The sign is the reverse of zvtime_cmp: here a is
    // earlier by its fraction, 8 against 9, and answers 1.
    const zvtime a = tv(2000, 3, 4, 5, 6, 7, 8), b = tv(1000, 3, 4, 5, 6, 7, 9);
    EXPECT_EQ(zvtime_compare(a, b, 2), 1) << "left earlier answers 1; the year is never compared";
    EXPECT_EQ(zvtime_compare(b, a, 7), -1);
    EXPECT_EQ(zvtime_compare(tv(2000, 1, 31), tv(2000, 2, 1), 2), 1);
    EXPECT_EQ(zvtime_compare(tv(2000, 1, 31), tv(2000, 2, 1), 3), -1) << "from the day: 31 against 1";
    EXPECT_EQ(zvtime_compare(tv(2000, 1, 1, 5), tv(2000, 1, 2, 4), 4), -1);
    EXPECT_EQ(zvtime_compare(tv(2000, 1, 1, 5, 1), tv(2000, 1, 2, 4, 2), 5), 1);
    EXPECT_EQ(zvtime_compare(tv(2000, 1, 1, 5, 1, 9), tv(2000, 1, 2, 4, 2, 9), 6), 0);
    // These units lie outside 2 to 7 and answer 0, although the two dates differ.
    for (int32_t unit : {1, 0, 8, -1, 100})
        EXPECT_EQ(zvtime_compare(tv(2000, 1, 1), tv(2001, 5, 5, 5), unit), 0) << unit;
}

TEST(DateCmp, ByteEqualityByType)
{
    // The answer is 1 for equal and 0 for different, not an order. The type number picks the bytes
    // that count, and a type that is not a date or time answers 1 whatever the values.
    const zvtime base = tv(2020, 1, 2, 3, 4, 5, 6000, 60);
    struct row {
        zvtime other;
        uint16_t type;
        int32_t want;
        const char* why;
    } rows[] = {
        {tv(2020, 1, 2, 9, 9, 9, 9, 9), 14, 1, "DATE: the date bytes only"},
        {tv(2020, 1, 3, 3, 4, 5, 6000, 60), 14, 0, ""},
        {tv(1900, 1, 1, 3, 4, 5, 6000), 15, 1, "TIME: the time bytes only"},
        {tv(2020, 1, 2, 3, 4, 5, 6000, 0), 16, 1, "TIMESTAMP: zone not compared"},
        {tv(2020, 1, 2, 3, 4, 5, 7000, 60), 16, 0, ""},
        {tv(1900, 1, 1, 3, 4, 5, 6000, 60), 22, 1, ""},
        {tv(1900, 1, 1, 2, 4, 5, 6000, 0), 22, 0, "same instant, other zone: not equal here"},
        {tv(2020, 1, 2, 3, 4, 5, 6000, 0), 23, 0, "zones as stored"},
        {tv(2020, 1, 2, 3, 4, 5, 6000 + (1 << 24), 60), 23, 1, "microsecond type: low 24 bits decide"},
        {tv(2020, 1, 2, 3, 4, 5, 6000 + (1 << 24), 60), 26, 0, "nanosecond type: the high byte counts"},
        {tv(2020, 1, 2, 3, 4, 5, 6000, 0), 26, 1, "but not the zone"},
        {tv(2020, 1, 2, 3, 4, 5, 6000, 0), 27, 0, "everything"},
        {tv(1, 1, 1), 17, 1, "not a date/time type"},
        {tv(1, 1, 1), 0, 1, ""},
        {tv(1, 1, 1), 20, 1, ""},
        {tv(1, 1, 1), 65535, 1, ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(zvtime_is_equ_low(base, r.other, r.type), r.want) << "type " << r.type << ": " << r.why;
    // Only the fraction's high byte differs, and the nanosecond type must see it.
    EXPECT_EQ(zvtime_is_equ_low(tv(2020, 1, 1, 0, 0, 0, 16777216), tv(2020, 1, 1), 26), 0);
}

// Random valid values and zones: antisymmetry, and values that compare
// equal fold equal (a missing zone counting as +08:00).
TEST(DateCmp, RandomPairsFoldEqualWhenEqual)
{
    std::mt19937 rng(20240611);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    auto zone = [&]() { return pick(0, 9) == 0 ? ZVTIME_TZ_NONE : pick(ZVTIME_TZ_MIN, ZVTIME_TZ_MAX); };
    auto value = [&]() {
        // Three years in four fall in 2019 to 2021, so that unrelated pairs often share the year
        // and the finer fields decide.
        const int32_t y = pick(0, 3) == 0 ? pick(-4712, 9999) : pick(2019, 2021);
        const int32_t m = pick(1, 12);
        int32_t d = pick(1, zvtime_month_end_day(y, m));
        // The days 5 to 14 October 1582 do not exist in this calendar, so a pick there becomes the
        // 15th.
        if (y == 1582 && m == 10 && d > 4 && d < 15)
            d = 15;
        return tv(y, m, d, pick(0, 23), pick(0, 59), pick(0, 59), pick(0, 3) * 250000000, zone());
    };
    // Moves v to zone z without changing its instant; false when the day
    // would leave the calendar.
    auto rezone = [](zvtime v, int32_t z, zvtime& out) {
        const int32_t from = v.tz == ZVTIME_TZ_NONE ? 480 : v.tz;
        const int32_t to = z == ZVTIME_TZ_NONE ? 480 : z;
        int64_t n = zvtime_calc_n_days_from_zero(v.year, v.month, v.day);
        // Subtracting from gives UTC and adding to gives the new local minute, which can fall
        // outside 0 to 1439.
        int64_t minute = v.hour * 60 + v.minute - from + to;
        // The division must round down, but C++ truncates toward zero: minute -1 gives -(1440 /
        // 1440) = -1 day, and the next line then leaves minute 1439.
        n += minute >= 0 ? minute / 1440 : -((1439 - minute) / 1440);
        minute -= (minute >= 0 ? minute / 1440 : -((1439 - minute) / 1440)) * 1440;
        int32_t y, m, d;
        if (zvtime_get_date_by_ndays_from_zero(static_cast<int32_t>(n), &y, &m, &d) != 0 ||
            zvtime_cmp_with_glgl(y, m, d) == 0)
            return false;
        // The fraction is put back from its bytes, lowest first in frac_lo: 250000000 is
        // 0x0EE6B280, so frac_hi is 0x0E and frac_lo[0] is 0x80.
        out = tv(y, m, d, static_cast<int32_t>(minute / 60), static_cast<int32_t>(minute % 60), v.second,
                 (v.frac_hi << 24) | (v.frac_lo[2] << 16) | (v.frac_lo[1] << 8) | v.frac_lo[0], z);
        return true;
    };
    int32_t equal_pairs = 0;
    for (int i = 0; i < 200000; ++i) {
        const zvtime a = value();
        zvtime b;
        // Even rounds pair two unrelated values, odd ones the same instant in a newly drawn zone.
        if (i % 2 == 0) {
            b = value();
        } else if (!rezone(a, zone(), b)) {
            continue;
        }
        const int32_t ts = zvtime_datetime_tz_cmp(a, b);
        ASSERT_EQ(ts, -zvtime_datetime_tz_cmp(b, a))
            << ::testing::PrintToString(a) << " / " << ::testing::PrintToString(b);
        if (ts == 0) {
            ++equal_pairs;
            ASSERT_EQ(zvtime_datetime_tz_get_hash_fold(a), zvtime_datetime_tz_get_hash_fold(b));
            ASSERT_EQ(zvtime_datetime_tz_get_hash_fold_fnv1a(a), zvtime_datetime_tz_get_hash_fold_fnv1a(b));
        }
        // Dates are ignored here, so a pair can be equal though its instants differ.
        const int32_t t = zvtime_time_tz_cmp(a, b, 1000);
        ASSERT_EQ(t, -zvtime_time_tz_cmp(b, a, 1000));
        if (t == 0) {
            ASSERT_EQ(zvtime_time_tz_get_hash_fold(a), zvtime_time_tz_get_hash_fold(b))
                << ::testing::PrintToString(a) << " / " << ::testing::PrintToString(b);
            ASSERT_EQ(zvtime_time_tz_get_hash_fold_fnv1a(a), zvtime_time_tz_get_hash_fold_fnv1a(b));
        }
        ASSERT_EQ(zvtime_cmp(a, b), -zvtime_cmp(b, a));
        ASSERT_EQ(zvtime_date_cmp(a, b), -zvtime_date_cmp(b, a));
        ASSERT_EQ(zvtime_time_cmp(a, b), -zvtime_time_cmp(b, a));
    }
    EXPECT_GT(equal_pairs, 50000) << "the rezoned half must give equal pairs";
}

} // namespace

}  // namespace rvi_t_date_cmp_test

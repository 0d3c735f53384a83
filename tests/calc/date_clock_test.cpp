/*
 * Checks how the current time is read and turned into date fields, with a settable clock in place
 * of the system's. The fixture puts fixed_clock behind the seam before each test and takes it out
 * after; a test sets g_fixed first, calls a reader, and compares with fields from localtime_r or
 * gmtime_r or with fields written out by hand. The fraction cutters and the seconds-to-date
 * conversion are also called directly, and the last test covers the shared cached time.
 */
#include "calc/date_clock.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <time.h>

#include <random>

#include "calc/date_testing.h"

namespace rvi_t_date_clock_test { // own names: the test programs are unity builds

namespace {

// A fixed clock: the seam's reading, set per test.
struct timeval g_fixed;
void fixed_clock(struct timeval* out)
{
    *out = g_fixed;
}

class DateClock : public CalcSettingsTest {
  protected:
    void SetUp() override
    {
        CalcSettingsTest::SetUp();
        rvi::calc::set_clock_for_test(&fixed_clock);
    }
    void TearDown() override
    {
        // A null hook brings the system clock back, so the fixed reading does not leak into later
        // tests of the same program.
        rvi::calc::set_clock_for_test(nullptr);
        CalcSettingsTest::TearDown();
    }
    // Expected fields come from localtime_r, so the checks hold in whatever zone the machine runs;
    // tz is only attached and does not shift the fields.
    static zvtime local_fields(time_t t, int32_t frac, int32_t tz)
    {
        struct tm tm;
        localtime_r(&t, &tm);
        return tv(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac, tz);
    }
};

TEST_F(DateClock, FractionCutToPrecision)
{
    // Microseconds in, nanoseconds out, truncated rather than rounded: 999999 at one digit is
    // 900000000. The precisions 8 and -1 keep all six digits.
    struct row {
        int32_t prec, usec, want;
    } rows[] = {
        {3, 123456, 123000000}, {8, 123456, 123456000}, {6, 123456, 123456000},  {5, 123456, 123450000},
        {1, 999999, 900000000}, {0, 999999, 0},         {-1, 123456, 123456000},
    };
    for (const row& r : rows)
        EXPECT_EQ(zvtime_get_prec_nanosec2(r.prec, r.usec), r.want) << r.prec;
    // This one takes milliseconds: 999 at two digits is cut to 990, hence 990000000 ns.
    EXPECT_EQ(zvtime_get_prec_nanosec1(0, 999), 0);
    EXPECT_EQ(zvtime_get_prec_nanosec1(1, 999), 900000000);
    EXPECT_EQ(zvtime_get_prec_nanosec1(2, 999), 990000000);
    EXPECT_EQ(zvtime_get_prec_nanosec1(3, 999), 999000000);
    EXPECT_EQ(zvtime_get_prec_nanosec1(-1, 5), 5000000);
}

TEST_F(DateClock, NowReadsTheClock)
{
    g_fixed = {1700000000, 123456};
    EXPECT_EQ(zvtime_now(3), local_fields(1700000000, 123000000, ZVTIME_TZ_NONE));
    EXPECT_EQ(zvtime_now(8), local_fields(1700000000, 123456000, ZVTIME_TZ_NONE));
    EXPECT_EQ(zvtime_now(0), local_fields(1700000000, 0, ZVTIME_TZ_NONE));
    EXPECT_EQ(zv_local_time(), 1700000000);

    EXPECT_EQ(zvtime_now_tz(3), local_fields(1700000000, 123000000, ZVTIME_TZ_NONE)) << "word 4 as it stands";
    // The default zone changes only the zone stored with the value; the local fields stay the
    // same.
    global_calc_var.default_tz = -120;
    EXPECT_EQ(zvtime_now_tz(3), local_fields(1700000000, 123000000, -120));

    // 1700000000 is 2023-11-14 22:13:20 UTC.
    EXPECT_EQ(zvtime_now_ltz(-1, 60), tv(2023, 11, 14, 23, 13, 20, 0, 60));
    // 22:13:20 UTC less 300 minutes is 17:13:20; plus 120 minutes, in the next check, it passes
    // midnight into the 15th.
    EXPECT_EQ(zvtime_now_ltz(3, -300), tv(2023, 11, 14, 17, 13, 20, 123000000, -300));
    EXPECT_EQ(zvtime_now_ltz(12, 120), tv(2023, 11, 15, 0, 13, 20, 123456000, 120)) << "precision clamped";
}

TEST_F(DateClock, SystemClockWithoutSeam)
{
    rvi::calc::set_clock_for_test(nullptr);
    const time_t before = time(nullptr);
    const time_t got = zv_local_time();
    const time_t after = time(nullptr);
    EXPECT_GE(got, before);
    EXPECT_LE(got, after);
    const zvtime v = zvtime_now(6);
    EXPECT_EQ(zvtime_datetime_validate(v), 0);
    EXPECT_EQ(v.tz, ZVTIME_TZ_NONE);
}

// A clock before 1970 reads as the epoch (it used to end the process).
TEST_F(DateClock, NegativeClockReadsAsTheEpoch)
{
    g_fixed = {-5, 0};
    EXPECT_EQ(zv_local_time(), 0);
}

// Against the system's own conversion, for whole-hour zones and counts on
// both sides of 1970.
TEST_F(DateClock, FastSecondsToDateMatchesGmtime)
{
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int64_t> secs(-62135596800LL, 253402300799LL); // years 1 .. 9999
    const int64_t edges[] = {0, -1, 59, 60, 86399, 86400, -86400, -86401, 951782400, 4107542400LL};
    const int32_t zones[] = {0, 480, -300, 840, -779, 60};
    // The first ten rounds take the edges, such as 951782400 (2000-02-29) and 4107542400
    // (2100-03-01, in a year without a leap day); the rest are random.
    for (int i = 0; i < 20000 + static_cast<int>(sizeof edges / sizeof edges[0]); ++i) {
        const int64_t s = i < 10 ? edges[i] : secs(rng);
        for (int32_t z : zones) {
            struct tm got = {}, want = {};
            zvtime_fast_second_to_date(s, &got, z);
            // Integer division drops the odd minutes of a zone: -779 / 60 is -12, so the shift is
            // twelve whole hours west.
            const time_t shifted = static_cast<time_t>(s + (z / 60) * 3600);
            gmtime_r(&shifted, &want);
            ASSERT_EQ(got.tm_sec, want.tm_sec) << s << " zone " << z;
            ASSERT_EQ(got.tm_min, want.tm_min) << s << " zone " << z;
            ASSERT_EQ(got.tm_hour, want.tm_hour) << s << " zone " << z;
            ASSERT_EQ(got.tm_mday, want.tm_mday) << s << " zone " << z;
            ASSERT_EQ(got.tm_mon, want.tm_mon) << s << " zone " << z;
            ASSERT_EQ(got.tm_year, want.tm_year) << s << " zone " << z;
        }
    }
    struct tm t = {};
    zvtime_fast_second_to_date(0, &t, -300);
    EXPECT_EQ(t.tm_mday, 31) << "west of UTC at the epoch: the day before";
    EXPECT_EQ(t.tm_hour, 19);
    zvtime_fast_second_to_date(0, &t, 330);
    EXPECT_EQ(t.tm_hour, 5) << "odd minutes of a zone are not applied";
    EXPECT_EQ(t.tm_min, 0);
}

TEST_F(DateClock, CachedTimeReaders)
{
    EXPECT_EQ(zv_get_current_time(), &global_current_zvtime);
    const zvtime v = tv(2024, 5, 6, 7, 8, 9);
    // The counts are compared with their values before the store, as they are global and an
    // earlier store may have moved them.
    const uint32_t start = global_cur_zvtime_start_word, end = global_cur_zvtime_end_word;
    rvi::calc::current_time_store(v);
    EXPECT_EQ(global_cur_zvtime_start_word, start + 1);
    EXPECT_EQ(global_cur_zvtime_end_word, end + 1);
    EXPECT_EQ(zv_get_current_time_with_check(), v);
    EXPECT_EQ(*zv_get_current_time(), v);
    int word = 0;
    global_cur_local_time = &word;
    EXPECT_EQ(zv_get_current_local_time(), &word);
    // word ends with this test, so the global pointer must not outlive it.
    global_cur_local_time = nullptr;
}

} // namespace

}  // namespace rvi_t_date_clock_test

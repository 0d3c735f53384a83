/*
 * Converts between date-time values and Unix time in both directions, and also covers digit-packed
 * numbers, packed second-and-fraction stamps and file times. The table tests walk rows of input,
 * expected result and a reason that is printed when a check fails. The random tests convert a
 * number there and back and compare it with itself, so they need no expected values. A zone given
 * to tv as 0 is not the same as a zone left out.
 */
#include "calc/date_unix.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <random>
#include <string>

#include "calc/date_clock.h"
#include "calc/date_diff.h"
#include "calc/date_testing.h"
#include "calc/dec_text.h"
#include "support/temp_dir.h"

namespace rvi_t_date_unix_test { // own names: the test programs are unity builds

namespace {

using DateUnix = UtcZoneTest;

xdec dec(const char* text)
{
    xdec v;
    EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0) << text;
    return v;
}

// Builds the string from the reported length n, so the result does not depend on a terminator.
std::string text_of(const xdec& v)
{
    char buf[128];
    uint32_t n = 0;
    EXPECT_EQ(xdec_to_char2(&v, buf, sizeof buf - 1, &n), 0);
    return std::string(buf, n);
}

TEST_F(DateUnix, TimestampOfWallClockFields)
{
    // With zone 480 the wanted 28800 is simply 8 * 3600: the wall-clock fields are counted as they
    // stand. The first day of year 1 is read as Julian, which falls two days before the Gregorian
    // date of the same name, hence the extra 2 * 86400.
    struct row {
        zvtime v;
        int64_t want;
        const char* why;
    } rows[] = {
        {tv(1970, 1, 2, 0, 0, 0, 499999999), 86400, "below half a second"},
        {tv(1970, 1, 2, 0, 0, 0, 500000000), 86401, "half a second rounds up"},
        {tv(1969, 12, 31, 23, 59, 59), -1, "before 1970"},
        {tv(1970, 1, 1, 8, 0, 0, 0, 480), 28800, "the zone is not applied"},
        {tv(2038, 1, 19, 3, 14, 8), 2147483648LL, "past 32 bits"},
        {tv(1, 1, 1), -62135596800LL - 2 * 86400, "Julian calendar before 1582 (two days off Gregorian)"},
    };
    for (const row& r : rows) {
        int64_t s = 0;
        EXPECT_EQ(zvtime_unix_timestamp(nullptr, r.v, &s), 0);
        EXPECT_EQ(s, r.want) << r.why;
    }
}

TEST_F(DateUnix, TimestampWithDecimalFraction)
{
    // Rounding works on microseconds: 123456700 ns is 123456.7 and becomes 123457, while 999999500
    // ns is 999999.5 and becomes a whole second. The seconds in a row are those before rounding;
    // in the fifth row a count already rounded to 2 would take the carry twice and give 3.
    struct row {
        zvtime v;
        int64_t seconds;
        const char* want;
        const char* why;
    } rows[] = {
        {tv(2001, 9, 9, 1, 46, 40, 123456700), 1000000000, "1000000000.123457", "rounded to six digits"},
        {tv(2001, 9, 9, 1, 46, 40), 1000000000, "1000000000", "no fraction"},
        {tv(1970, 1, 1, 0, 0, 0, 999999499), 0, "0.999999", "just below the carry"},
        {tv(1970, 1, 1, 0, 0, 0, 999999500), 0, "1", "rounds to a whole second: carried"},
        {tv(1970, 1, 1, 0, 0, 1, 999999999), 1, "2", "carried into the given seconds"},
        {tv(1969, 12, 31, 23, 59, 59, 500000000), -1, "-0.5", "negative seconds plus the fraction"},
    };
    for (const row& r : rows) {
        xdec out;
        ASSERT_EQ(zvtime_unix_timestamp_num_to_dec(r.v, r.seconds, &out), 0) << r.why;
        EXPECT_EQ(text_of(out), r.want) << r.why;
    }
}

TEST_F(DateUnix, DigitPackedDates)
{
    // The number of digits selects the form: six are YYMMDD, where 69 means 2069 and 70 means
    // 1970, eight are YYYYMMDD, and fourteen append HHMMSS. The last row has fifteen.
    struct row {
        int64_t number;
        int32_t rc;
        zvtime want;
        const char* why;
    } rows[] = {
        {691231, 0, tv(2069, 12, 31, 11, 22, 33), "two-digit year below 70"},
        {700101, 0, tv(1970, 1, 1, 11, 22, 33), "70 is 1970"},
        {990101, 0, tv(1999, 1, 1, 11, 22, 33), ""},
        {20240229, 0, tv(2024, 2, 29, 11, 22, 33), "YYYYMMDD keeps the time"},
        {20240229123456, 0, tv(2024, 2, 29, 12, 34, 56), "with HHMMSS"},
        {99991231235959, 0, tv(9999, 12, 31, 23, 59, 59), "the largest"},
        {20230229, ZVTIME_EC_DAY, {}, "no leap day"},
        {20231301, ZVTIME_EC_MONTH, {}, "month 13"},
        {20240229246000, ZVTIME_EC_HOUR, {}, "hour 24"},
        {20240229126000, ZVTIME_EC_MINUTE, {}, "minute 60"},
        {100000000000000, ZVTIME_EC_BAD_ARG, {}, "one digit too many"},
    };
    for (const row& r : rows) {
        // The preset 11:22:33 must survive a date-only number and give way to a fourteen-digit
        // one. No row expects the preset date, so a date left unwritten is noticed.
        zvtime v = tv(2000, 1, 1, 11, 22, 33);
        EXPECT_EQ(zvtime_unix_timestamp_low(r.number, &v), r.rc) << r.why;
        if (r.rc == 0)
            EXPECT_EQ(v, r.want) << r.why;
    }
}

TEST_F(DateUnix, FromUnixSeconds)
{
    // The zone is in minutes and moves the clock reading, yet the result carries zone 0: -330
    // takes second 0 back by 5 h 30 min, to 18:30 on the day before.
    struct row {
        int16_t zone;
        int32_t seconds;
        zvtime want;
        const char* why;
    } rows[] = {
        {0, 86399, tv(1970, 1, 1, 23, 59, 59, 0, 0), "zone 0"},
        {480, 0, tv(1970, 1, 1, 8, 0, 0, 0, 0), "zone minutes added, labelled zone 0"},
        {0, -1, tv(1969, 12, 31, 23, 59, 59, 0, 0), "negative"},
        {-330, 0, tv(1969, 12, 31, 18, 30, 0, 0, 0), "negative zone"},
        {0, INT32_MAX, tv(2038, 1, 19, 3, 14, 7, 0, 0), ""},
        {0, INT32_MIN, tv(1901, 12, 13, 20, 45, 52, 0, 0), ""},
    };
    for (const row& r : rows) {
        zvtime v;
        ASSERT_EQ(zvtime_from_unix_time(r.zone, r.seconds, &v), 0) << r.why;
        EXPECT_EQ(v, r.want) << r.why;
    }
}

TEST_F(DateUnix, FromDecimalSeconds)
{
    // Rounding to six digits comes before the split into seconds and fraction. -1.5 becomes second
    // -2 plus 0.5, while -1.9999997 rounds to exactly -2 and leaves nothing to borrow. The range
    // applies to the final second: -2147483648.5 would need -2147483649, one below the 32-bit
    // minimum.
    struct row {
        const char* seconds;
        int16_t zone;
        int32_t rc;
        zvtime want;
        const char* why;
    } rows[] = {
        {"1.5", 0, 0, tv(1970, 1, 1, 0, 0, 1, 500000000, 0), ""},
        {"1.0000004", 0, 0, tv(1970, 1, 1, 0, 0, 1, 0, 0), "rounded away"},
        {"1.9999997", 0, 0, tv(1970, 1, 1, 0, 0, 2, 0, 0), "rounds to a whole second: carried"},
        {"-1.5", 0, 0, tv(1969, 12, 31, 23, 59, 58, 500000000, 0), "negative: a second borrowed"},
        {"-0.25", 0, 0, tv(1969, 12, 31, 23, 59, 59, 750000000, 0), ""},
        {"-1.9999997", 0, 0, tv(1969, 12, 31, 23, 59, 58, 0, 0), "negative carry"},
        {"1.5", 60, 0, tv(1970, 1, 1, 1, 0, 1, 500000000, 0), "zone added"},
        {"2147483647", 0, 0, tv(2038, 1, 19, 3, 14, 7, 0, 0), "largest"},
        {"2147483648", 0, ZVTIME_EC_DATA_LOSE, {}, "beyond 32 bits"},
        {"2147483647.9999996", 0, ZVTIME_EC_DATA_LOSE, {}, "carried beyond 32 bits"},
        {"-2147483648.5", 0, ZVTIME_EC_DATA_LOSE, {}, "borrowed beyond 32 bits"},
        {"1000000000000000000000000000000", 0, ZVTIME_EC_DATA_LOSE, {}, "beyond 64 bits"},
    };
    for (const row& r : rows) {
        const xdec d = dec(r.seconds);
        zvtime v = tv(2000, 1, 1);
        EXPECT_EQ(zvtime_from_unix_time_dec_to_dt(&d, r.zone, &v), r.rc) << r.why;
        if (r.rc == 0)
            EXPECT_EQ(v, r.want) << r.why;
    }
}

// Seconds to a value and back are the identity, negative counts included.
TEST_F(DateUnix, UnixSecondsRoundTrip)
{
    std::mt19937 rng(106);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 20000; ++i) {
        // The first two rounds pin both ends of the range, which random draws would hardly ever
        // hit.
        const int32_t s = i == 0 ? INT32_MIN : (i == 1 ? INT32_MAX : any(rng));
        zvtime v;
        ASSERT_EQ(zvtime_from_unix_time(0, s, &v), 0) << s;
        int64_t back = 0;
        zvtime_unix_timestamp(nullptr, v, &back);
        ASSERT_EQ(back, s) << v;
    }
}

TEST_F(DateUnix, ScnLikeStamps)
{
    // A stamp holds the seconds since 1531872000 times 1024, with the milliseconds in the low ten
    // bits. One millisecond before that base is second -1 with 999, so -1024 | 999 = -25. For msec
    // -1, division toward zero would give second 0 and remainder -1, where the row wants second -1
    // and 999.
    struct row {
        int64_t msec;
        int64_t stamp;
        int64_t seconds;
        uint32_t ms;
        const char* why;
    } rows[] = {
        {1531872000123, 123, 1531872000, 123, "at the base"},
        {1531871999999, -1024 | 999, 1531871999, 999, "just before: negative stamp"},
        {1531872001000, 1024, 1531872001, 0, ""},
        {-1, ((-1 - 1531872000LL) * 1024) | 999, -1, 999, "before 1970: floor division"},
    };
    for (const row& r : rows) {
        const int64_t st = zvtime_get_orascn_by_unix_msec(r.msec);
        EXPECT_EQ(st, r.stamp) << r.why;
        int64_t s = 0;
        uint32_t ms = 0;
        zvtime_orascn_decode(st, &s, &ms);
        EXPECT_EQ(s, r.seconds) << r.why;
        EXPECT_EQ(ms, r.ms) << r.why;
    }
    std::mt19937_64 rng(107);
    // 2^50 ms is about 1.1e12 seconds, which still fits in 64 bits after the shift by ten.
    std::uniform_int_distribution<int64_t> any(-(int64_t{1} << 50), int64_t{1} << 50);
    for (int i = 0; i < 20000; ++i) {
        const int64_t msec = any(rng);
        int64_t s = 0;
        uint32_t ms = 0;
        zvtime_orascn_decode(zvtime_get_orascn_by_unix_msec(msec), &s, &ms);
        ASSERT_EQ(s * 1000 + ms, msec);
    }
}

// Gives a reading of the current time one known answer; its 654321 microseconds appear in the
// stamp as 654 milliseconds.
void fixed_clock(struct timeval* tv)
{
    tv->tv_sec = 1700000000;
    tv->tv_usec = 654321;
}

TEST_F(DateUnix, ClockReadings)
{
    rvi::calc::set_clock_for_test(fixed_clock);
    EXPECT_EQ(zvtime_get_orascn(), ((1700000000 - ZVTIME_ORASCN_BASE) << 10) | 654);

    // Here the low 20 bits hold microseconds, enough for 999999, and the seconds sit above them.
    // The negative input below is second -1 with no microseconds.
    EXPECT_EQ(zvtime_cvt_rrec_time((int64_t{86400} << 20) | 5), tv(1970, 1, 2, 0, 0, 0, 5000));
    EXPECT_EQ(zvtime_cvt_rrec_time(-(int64_t{1} << 20)), tv(1969, 12, 31, 23, 59, 59));
    // The last argument is the number of fraction digits kept: three leave 123 ms, zero leaves
    // whole seconds, and nine add nothing to the six that microseconds have.
    EXPECT_EQ(zvtime_from_unix_time_2(0, 123456, 3), tv(1970, 1, 1, 0, 0, 0, 123000000));
    EXPECT_EQ(zvtime_from_unix_time_2(0, 123456, 0), tv(1970, 1, 1));
    EXPECT_EQ(zvtime_from_unix_time_2(0, 123456, 9), tv(1970, 1, 1, 0, 0, 0, 123456000));

    char buf[ZVTIME_LTIME_TEXT_MAX];
    EXPECT_EQ(zvtime_ltime_to_char(951782400, buf), 19);
    EXPECT_STREQ(buf, "2000-02-29 00:00:00");
}

TEST_F(DateUnix, FileTimes)
{
    // mkstemp writes the final name over the X's, so path must point into a writable string that
    // outlives its use.
    std::string tmpl = rvi_test::make_temp_dir("date_unix") + "/fileXXXXXX";
    char* path = tmpl.data();
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // utimes takes the access time first and the modification time second; different values show
    // which one is read.
    struct timeval times[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(utimes(path, times), 0);

    zvtime v = tv(2000, 1, 1);
    EXPECT_EQ(zvtime_get_file_create_time(path, &v, 1), 0);
    EXPECT_EQ(v, tv(2009, 2, 13, 23, 31, 30)) << "modification time, whole seconds, no zone";
    // utimes cannot choose the status-change time, so only the return code can be checked.
    EXPECT_EQ(zvtime_get_file_create_time(path, &v, 0), 0) << "status-change time";
    EXPECT_EQ(zvtime_get_file_create_time(path, &v, 2), ZVTIME_EC_BAD_PARAM);
    EXPECT_EQ(zvtime_get_file_create_time(path, &v, -1), ZVTIME_EC_BAD_PARAM);
    unlink(path);
    EXPECT_EQ(zvtime_get_file_create_time(path, &v, 1), ZVTIME_EC_FILE_STAT);
    EXPECT_EQ(zvtime_get_file_create_time("+DATA/none.dbf", &v, 1), ZVTIME_EC_FILE_STAT)
        << "ASM storage without a back end";
    EXPECT_EQ(zvtime_get_file_create_time(nullptr, &v, 1), ZVTIME_EC_FILE_STAT);
}

} // namespace

}  // namespace rvi_t_date_unix_test

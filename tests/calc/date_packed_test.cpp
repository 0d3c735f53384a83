/*
 * Checks the packed byte form of dates and times: three date bytes, followed by five time bytes
 * with microseconds or six with nanoseconds. Encoders and field setters build the words, which are
 * then validated, compared, subtracted, printed or turned into clock values. Expected results come
 * from hand-worked bytes, from a second codec for the same layout, or from the separate calendar
 * arithmetic in ref. Encoders and setters store fields without judging them, so the validators can
 * be fed impossible dates. Tests of clock values use the PackedUtc fixture, since their expected
 * texts are in UTC.
 */
#include "calc/date_packed.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <random>
#include <string>
#include <vector>

#include "calc/date_clock.h"
#include "calc/date_parse.h"
#include "calc/date_rec.h"
#include "calc/date_testing.h"

namespace rvi_t_date_packed_test { // own names: the test programs are unity builds

namespace {

using bytes = std::vector<uint8_t>;

using PackedUtc = UtcZoneTest;

using DatePacked = CalcSettingsTest;

// Bytes worked out by hand from the bit layout (see the stored-form tests):
// 2024-03-05 13:45:30 with 123456 us / 123456789 ns; -4712-01-01; 9999-12-31;
// 2024-02-29 10:00:00.5: E8 07 | (2 & 1) << 7 = 07, 1 | 29 << 3 = E9;
// 0A, 00, f = 500000 = 0x7A120: f << 1 = 40, f >> 7 = 42, f >> 15 = 0F.
TEST_F(DatePacked, EncodersWriteTheHandWorkedBytes)
{
    // One buffer of the longer size serves both forms, and only the bytes of the form just written
    // are compared. In AD F5 80 C4 03 the hour is the low five bits of AD, 13; the minute takes
    // three bits from each of AD and F5, 45; the fraction starts at bit 17, and 0x03C480 >> 1 =
    // 123456.
    uint8_t dt[ZVDT2_LEN];
    zvdt_encode(dt, 2024, 3, 5, 13, 45, 30, 123456);
    EXPECT_EQ(hex(dt, ZVDT_LEN), "E8 87 29 AD F5 80 C4 03");
    zvdt2_encode(dt, 2024, 3, 5, 13, 45, 30, 123456789);
    EXPECT_EQ(hex(dt, ZVDT2_LEN), "E8 87 29 AD F5 2A 9A B7 0E");
    zvdt_encode(dt, 2024, 2, 29, 10, 0, 0, 500000);
    EXPECT_EQ(hex(dt, ZVDT_LEN), "E8 07 E9 0A 00 40 42 0F");

    uint8_t d[ZVDT_DATE_LEN];
    // The year has 15 bits, so a negative one is stored as 32768 + year: 32768 - 4712 = 28056 =
    // 0x6D98. Month 1 then sets bit 7 of byte 1, turning 6D into ED, and day 1 << 3 gives 08.
    zvdt_date_encode(d, -4712, 1, 1);
    EXPECT_EQ(hex(d, 3), "98 ED 08") << "raw year 28056, month bit 0 in byte 1 bit 7";
    EXPECT_EQ(zv_date_get_year(d), -4712);
    zvdt_date_encode(d, 9999, 12, 31);
    EXPECT_EQ(hex(d, 3), "0F 27 FE");

    // The year setter writes 16 bits: bit 15 holds the year's sign until the
    // month is written over it.
    memset(d, 0, sizeof d);
    zv_date_set_year(d, -1);
    EXPECT_EQ(hex(d, 3), "FF FF 00");
    // Month 2 has a low bit of 0, which clears bit 7 of byte 1 and turns FF into 7F; its remaining
    // bits put 01 into byte 2. The year has to be set before the month, because a later year write
    // would overwrite the month's low bit.
    zv_date_set_month(d, 2);
    EXPECT_EQ(hex(d, 3), "FF 7F 01");
    EXPECT_EQ(zvdt_getyear(d), -1);
}

// Positions count from the low bit of byte 0 upwards. Position 5 with width 6 therefore covers
// bits 5 to 7 of byte 0 and bits 0 to 2 of byte 1, giving 1F F8 when cleared. Starting from all
// ones makes any bit wrongly cleared outside the field show up.
TEST_F(DatePacked, BitAccessTouchesOnlyItsField)
{
    struct row {
        uint32_t pos, width, value;
        bytes want;
        const char* why;
    } rows[] = {
        {5, 6, 0, {0x1F, 0xF8, 0xFF, 0xFF, 0xFF}, "two bytes, the outer bits kept"},
        {3, 2, 0, {0xE7, 0xFF, 0xFF, 0xFF, 0xFF}, "inside one byte"},
        {8, 8, 0x5A, {0xFF, 0x5A, 0xFF, 0xFF, 0xFF}, "a whole byte"},
        {7, 32, 0, {0x7F, 0x00, 0x00, 0x00, 0x80}, "32 bits over five bytes"},
        {17, 20, 0x12345, {0xFF, 0xFF, 0x8B, 0x46, 0xE2}, "the microsecond field"},
        {4, 4, 0x1F5, {0x5F, 0xFF, 0xFF, 0xFF, 0xFF}, "only the low width bits of the value"},
    };
    for (const row& r : rows) {
        uint8_t b[5];
        memset(b, 0xFF, sizeof b);
        zvdt_setbit(b, r.pos, r.width, r.value);
        EXPECT_EQ(hex(b, 5), hex(r.want.data(), 5)) << r.why;
        // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined in C++.
        const uint32_t mask = r.width == 32 ? 0xFFFFFFFFu : (1u << r.width) - 1;
        EXPECT_EQ(zvdt_getbit(b, r.pos, r.width), r.value & mask) << r.why;
    }
    // Bit 7 of byte 0 becomes bit 0 of the result, and each following byte lands one bit higher
    // than a byte boundary: 01 << 1, 02 << 9, 03 << 17, 04 << 25. The top bit of 0x84 is bit 39,
    // just past the field, and must not appear.
    const uint8_t w[5] = {0x80, 0x01, 0x02, 0x03, 0x84};
    EXPECT_EQ(zvdt_getbit(w, 7, 32), 0x08060403u) << "bits 7 .. 38";
}

// The bit-field functions and the fast per-row encoders and decoders are two
// independent writings of one layout: on random values they must agree.
TEST_F(DatePacked, BitFunctionsAgreeWithTheFastCodecs)
{
    std::mt19937 rng(58);
    // Days stop at 28 so that each random year and month gives an existing date.
    std::uniform_int_distribution<int32_t> year(ZVTIME_YEAR_MIN, ZVTIME_YEAR_MAX), month(1, 12), day(1, 28),
        hour(0, 23), minute(0, 59), ns(0, ZVTIME_FRAC_MAX);
    for (int i = 0; i < 20000; ++i) {
        const int32_t y = year(rng), mo = month(rng), d = day(rng), h = hour(rng), mi = minute(rng),
                      s = minute(rng), f = ns(rng);
        const zvtime v = tv(y, mo, d, h, mi, s, f);
        uint8_t fast[ZVDT2_LEN], slow[ZVDT2_LEN];
        zvdt_encode_fast(v, fast);
        // Dividing by 1000 cuts the nanoseconds, so the fast encoder, which gets the full value,
        // must cut too and not round: 999999999 becomes 999999 without carrying into the second.
        zvdt_encode(slow, y, mo, d, h, mi, s, f / 1000);
        ASSERT_EQ(hex(slow, ZVDT_LEN), hex(fast, ZVDT_LEN)) << v;
        zvdt2_encode_fast(v, fast);
        zvdt2_encode(slow, y, mo, d, h, mi, s, f);
        ASSERT_EQ(hex(slow, ZVDT2_LEN), hex(fast, ZVDT2_LEN)) << v;
        zvdt_date_encode_fast(v, fast);
        zvdt_date_encode(slow, y, mo, d);
        ASSERT_EQ(hex(slow, 3), hex(fast, 3)) << v;

        // Decoding with the getters gives what the fast decoder gives.
        zvtime back;
        zvdt2_encode(slow, y, mo, d, h, mi, s, f);
        zvdt2_decode_fast(slow, &back);
        int32_t g[7];
        zvdt2_decode(slow, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6]);
        ASSERT_EQ(tv(g[0], g[1], g[2], g[3], g[4], g[5], g[6]), back);
        zvdt_encode(slow, y, mo, d, h, mi, s, f / 1000);
        zvdt_decode_fast(slow, &back);
        zvdt_decode(slow, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6]);
        // The eight-byte form yields microseconds, while zvtime holds nanoseconds, hence the
        // factor 1000. Digits below a microsecond are already lost in both decoders.
        ASSERT_EQ(tv(g[0], g[1], g[2], g[3], g[4], g[5], g[6] * 1000), back);
        ASSERT_EQ(zvdt_get_hour(slow), h);
    }
}

TEST_F(DatePacked, ValidationOfStoredWords)
{
    struct drow {
        int32_t y, m, d;
        int32_t want;
        const char* why;
    } dates[] = {
        {2024, 2, 29, 0, "leap day"},
        {2023, 2, 29, ZVDT_EC_INVALID_DATE, "no leap day"},
        {1500, 2, 29, 0, "Julian leap rule before 1583"},
        {-4712, 1, 1, 0, "first day"},
        {9999, 12, 31, 0, "last day"},
        {2024, 13, 1, ZVDT_EC_INVALID_DATE, "month 13"},
        {2024, 0, 1, ZVDT_EC_INVALID_DATE, "month 0 with a year"},
        {2024, 4, 31, ZVDT_EC_INVALID_DATE, "April 31"},
        {2024, 1, 0, ZVDT_EC_INVALID_DATE, "day 0"},
        {10000, 1, 1, ZVDT_EC_INVALID_DATE, "raw year 10000 reads as -22768"},
    };
    for (const drow& r : dates) {
        // The zeroed time bytes mean midnight, so the date and datetime validators must agree
        // here. Month 13 fits its four bits and is stored as it is, but year 10000 is read back as
        // 10000 - 32768 = -22768, below the allowed range.
        uint8_t d[ZVDT_LEN] = {};
        zvdt_date_encode(d, r.y, r.m, r.d);
        EXPECT_EQ(zvdt_date_validate(d), r.want) << r.why;
        EXPECT_EQ(zvdt_datetime_validate(d), r.want) << r.why;
    }
    const uint8_t zero[3] = {0, 0, 0};
    EXPECT_EQ(zvdt_date_validate(zero), 0) << "the all-zero DATE word is accepted";

    // Each time is tried as microseconds and as nanoseconds. The limits do not follow from the
    // field widths: 1000000 fits in 20 bits (up to 1048575) and 1000000000 fits in 30 bits (up to
    // 1073741823), so the validators have to test the values themselves.
    struct trow {
        int32_t h, mi, s, f;
        int32_t want_us, want_ns;
        const char* why;
    } times[] = {
        {23, 59, 59, 999999, 0, 0, "last microsecond"},
        {24, 0, 0, 0, ZVDT_EC_INVALID_DATE, ZVDT_EC_INVALID_DATE, "hour 24"},
        {0, 60, 0, 0, ZVDT_EC_INVALID_DATE, ZVDT_EC_INVALID_DATE, "minute 60"},
        {0, 0, 60, 0, ZVDT_EC_INVALID_DATE, ZVDT_EC_INVALID_DATE, "second 60"},
        {0, 0, 0, 1000000, ZVDT_EC_INVALID_DATE, 0, "a million microseconds; as nanoseconds fine"},
        {0, 0, 0, 1000000000, 0, ZVDT_EC_INVALID_DATE, "a billion nanoseconds (20 bits keep 707072)"},
    };
    for (const trow& r : times) {
        uint8_t t[6] = {};
        zv_time_set_hour(t, r.h);
        zv_time_set_min(t, r.mi);
        zv_time_set_sec(t, r.s);
        zv_time_set_msec(t, r.f);
        EXPECT_EQ(zvdt_time_validate(t), r.want_us) << r.why;
        // The bytes are cleared between the two passes so that nothing of the microsecond fraction
        // is left under the nanosecond one. The last argument of zv_time_set_msec_low selects the
        // 30-bit field.
        memset(t, 0, sizeof t);
        zv_time_set_hour(t, r.h);
        zv_time_set_min(t, r.mi);
        zv_time_set_sec(t, r.s);
        zv_time_set_msec_low(t, r.f, 1);
        EXPECT_EQ(zvdt2_time_validate(t), r.want_ns) << r.why;
    }
    uint8_t dt[ZVDT2_LEN];
    zvdt2_encode(dt, 2024, 2, 29, 23, 59, 59, 1000000000);
    EXPECT_EQ(zvdt2_datetime_validate(dt), ZVDT_EC_INVALID_DATE) << "time part of a valid date";
}

// The year must be decoded before comparing: -1 is stored as 32767 and would otherwise sort after
// year 0. Each pair is also compared the other way round, which must flip the sign, and the
// results are exactly -1, 0 or 1.
TEST_F(DatePacked, Comparisons)
{
    struct row {
        int32_t a[7], b[7];
        int32_t want;
        const char* why;
    } rows[] = {
        {{-1, 12, 31, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0}, -1, "years compare signed"},
        {{2024, 3, 1, 0, 0, 0, 0}, {2024, 2, 29, 23, 59, 59, 999999}, 1, "month before time"},
        {{2024, 3, 1, 10, 0, 0, 1}, {2024, 3, 1, 10, 0, 0, 0}, 1, "fraction last"},
        {{2024, 3, 1, 10, 0, 0, 5}, {2024, 3, 1, 10, 0, 0, 5}, 0, "equal"},
        {{2024, 3, 1, 9, 59, 59, 0}, {2024, 3, 1, 10, 0, 0, 0}, -1, "hour"},
    };
    for (const row& r : rows) {
        uint8_t a[ZVDT_LEN], b[ZVDT_LEN];
        zvdt_encode(a, r.a[0], r.a[1], r.a[2], r.a[3], r.a[4], r.a[5], r.a[6]);
        zvdt_encode(b, r.b[0], r.b[1], r.b[2], r.b[3], r.b[4], r.b[5], r.b[6]);
        EXPECT_EQ(zvdt_cmp(a, b), r.want) << r.why;
        EXPECT_EQ(zvdt_cmp(b, a), -r.want) << r.why;
    }
    uint8_t a[ZVDT2_LEN], b[ZVDT2_LEN];
    zvdt2_encode(a, 2024, 1, 1, 0, 0, 0, 999999999);
    zvdt2_encode(b, 2024, 1, 1, 0, 0, 0, 1);
    // The time part begins at byte 3, after the date, so the time comparisons get a pointer moved
    // by 3.
    EXPECT_EQ(zvdt2_time_cmp(a + 3, b + 3), 1) << "30-bit fractions";
    EXPECT_EQ(zvdt_time_cmp_low(a + 3, b + 3, 1), 1);
}

TEST_F(DatePacked, DayAndSecondDifferences)
{
    struct row {
        int32_t a[3], b[3];
        int32_t want;
        const char* why;
    } rows[] = {
        {{2024, 3, 1}, {2024, 2, 29}, 1, "over a leap day"},
        {{2024, 2, 29}, {2024, 2, 28}, 1, ""},
        {{2023, 3, 1}, {2023, 2, 28}, 1, "common year"},
        {{2025, 1, 1}, {2024, 1, 1}, 366, "a leap year"},
        {{2024, 1, 1}, {2025, 1, 1}, -366, "negative"},
        {{1582, 10, 15}, {1582, 10, 4}, 11, "no gap in this calendar"},
    };
    for (const row& r : rows) {
        uint8_t a[ZVDT_LEN], b[ZVDT_LEN];
        zvdt_encode(a, r.a[0], r.a[1], r.a[2], 0, 0, 0, 0);
        zvdt_encode(b, r.b[0], r.b[1], r.b[2], 0, 0, 0, 0);
        EXPECT_EQ(zv_date_diff_day(a, b), r.want) << r.why;
        EXPECT_EQ(zvdt_diff_day(a, b), r.want) << r.why;
    }

    // Against an independent Gregorian count for dates where both calendars
    // agree (from 1583 on).
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> year(1583, 9999), month(1, 12), day(1, 28);
    for (int i = 0; i < 2000; ++i) {
        const int32_t y1 = year(rng), m1 = month(rng), d1 = day(rng), y2 = year(rng), m2 = month(rng),
                      d2 = day(rng);
        uint8_t a[3], b[3];
        zvdt_date_encode(a, y1, m1, d1);
        zvdt_date_encode(b, y2, m2, d2);
        ASSERT_EQ(zv_date_diff_day(a, b),
                  ref::days_from_civil(y1, m1, d1) - ref::days_from_civil(y2, m2, d2));
    }

    uint8_t d[3];
    // The result is a zero-based offset from 1 January of the given year, and it goes negative
    // before that day. 2024 has 366 days, so its last day gives 365.
    zvdt_date_encode(d, 2023, 12, 31);
    EXPECT_EQ(zv_date_n_days_from_year(d, 2024), -1) << "before the base year";
    zvdt_date_encode(d, 2024, 1, 1);
    EXPECT_EQ(zv_date_n_days_from_year(d, 2024), 0);
    zvdt_date_encode(d, 2024, 12, 31);
    EXPECT_EQ(zv_date_n_days_from_year(d, 2024), 365);

    uint8_t t1[5], t2[5];
    memset(t1, 0, 5);
    memset(t2, 0, 5);
    zv_time_set_hour(t1, 23);
    zv_time_set_min(t1, 59);
    zv_time_set_sec(t1, 58);
    zv_time_set_msec(t1, 999999);
    zv_time_set_sec(t2, 1);
    // Despite its name the function returns whole seconds: 23 * 3600 + 59 * 60 + 58 = 86398.
    // Taking off the one second in t2 leaves 86397, whatever the 999999 microseconds in t1.
    EXPECT_EQ(zv_time_nsecs_from_midnight(t1), 86398);
    EXPECT_EQ(zv_time_diff_sec(t1, t2), 86397) << "fractions ignored";

    // INT32_MAX leaves 11647 seconds above 24855 * 86400 = 2147472000, so 24855 days fit with
    // equal times but saturate with 86399 more seconds. From 24856 days on the day count alone
    // decides: the first row gives INT32_MAX even though 2147558400 - 86399 = 2147472001.
    struct srow {
        int32_t days;
        int32_t a_sec, b_sec;
        int32_t want;
        const char* why;
    } secs[] = {
        {24856, 0, 86399, INT32_MAX, "24856 days whatever the times"},
        {-24856, 86399, 0, INT32_MIN, ""},
        {24855, 86399, 0, INT32_MAX, "24855 days and a day's seconds saturate"},
        {24855, 0, 0, 24855 * 86400, "fits"},
        {-1, 3600, 0, -82800, "a day back, an hour on"},
    };
    for (const srow& r : secs) {
        uint8_t a[ZVDT_LEN], b[ZVDT_LEN];
        int64_t yy, mm, dd;
        // The first date is found by moving r.days from 2000-01-01 in the reference calendar. The
        // offsets stay within about 68 years, so both calendars agree on the dates reached.
        ref::civil_from_days(ref::days_from_civil(2000, 1, 1) + r.days, yy, mm, dd);
        zvdt_encode(a, static_cast<int32_t>(yy), static_cast<int32_t>(mm), static_cast<int32_t>(dd),
                    r.a_sec / 3600, r.a_sec / 60 % 60, r.a_sec % 60, 0);
        zvdt_encode(b, 2000, 1, 1, r.b_sec / 3600, r.b_sec / 60 % 60, r.b_sec % 60, 0);
        EXPECT_EQ(zvdt_diff_sec(a, b), r.want) << r.why;
    }
}

TEST_F(DatePacked, DayOfWeek)
{
    // Every day of 1583 .. 2100 against an independent Gregorian weekday.
    for (int32_t y = 1583; y <= 2100; ++y)
        for (int32_t m = 1; m <= 12; ++m)
            for (int32_t d = 1; d <= ref::mode0_month_days(y, m); ++d) {
                // The month length comes from the reference helper, so the loop visits 29 February
                // only in leap years.
                uint8_t w[3];
                zvdt_date_encode(w, y, m, d);
                ASSERT_EQ(zv_date_day_of_week(w), ref::weekday_gregorian(y, m, d))
                    << y << '-' << m << '-' << d;
            }
    // Before year 1 the proleptic Gregorian cycle goes on: January and
    // February do not depend on the year's own leap rule.
    for (int32_t y = ZVTIME_YEAR_MIN; y <= 1; ++y)
        for (int32_t m = 1; m <= 2; ++m)
            for (int32_t d : {1, 17, 28}) {
                uint8_t w[ZVDT_LEN];
                zvdt_encode(w, y, m, d, 0, 0, 0, 0);
                ASSERT_EQ(zvdt_day_of_week(w), ref::weekday_gregorian(y, m, d)) << y << '-' << m << '-' << d;
            }
    // Sunday counts as 0 and Monday as 1. The two dates are neighbours across the change from year
    // 0 to year 1, so the weekday must step by one there.
    uint8_t w[3];
    zvdt_date_encode(w, 0, 12, 31);
    EXPECT_EQ(zv_date_day_of_week(w), 0) << "0000-12-31 is the Sunday before Monday 0001-01-01";
    zvdt_date_encode(w, 1, 1, 1);
    EXPECT_EQ(zv_date_day_of_week(w), 1);
}

TEST_F(DatePacked, TextWriters)
{
    struct row {
        int32_t f[7];
        int32_t nano;
        const char* want;
        const char* why;
    } rows[] = {
        {{2024, 2, 29, 10, 0, 0, 500000}, 0, "2024-02-29 10:00:00.5", "trailing zeros removed"},
        {{2024, 2, 29, 10, 0, 0, 0}, 0, "2024-02-29 10:00:00", "no fraction, no point"},
        {{2024, 2, 29, 10, 0, 0, 1}, 0, "2024-02-29 10:00:00.000001", "leading zeros kept"},
        {{-4712, 1, 1, 0, 0, 0, 0}, 0, "-4712-01-01 00:00:00", "negative year"},
        {{5, 1, 1, 0, 0, 0, 0}, 0, "5-01-01 00:00:00", "the year as %d"},
        {{2024, 2, 29, 10, 0, 0, 123456780}, 1, "2024-02-29 10:00:00.12345678", "nanoseconds"},
        {{2024, 2, 29, 10, 0, 0, 1}, 1, "2024-02-29 10:00:00.000000001", ""},
    };
    for (const row& r : rows) {
        uint8_t dt[ZVDT2_LEN];
        char buf[ZVDT_TEXT_MIN];
        // The nano flag chooses both the fraction width when encoding and the matching writer;
        // mixing them would misread the fraction. It also sets the digit count before trailing
        // zeros go: a fraction of 1 prints as .000001 or .000000001, and 123456780 nanoseconds
        // lose one zero to become .12345678.
        zvdt_encode_low(dt, r.f[0], r.f[1], r.f[2], r.f[3], r.f[4], r.f[5], r.f[6], r.nano);
        EXPECT_EQ(r.nano ? zvdt2_to_char(dt, buf) : zvdt_to_char(dt, buf), 1);
        EXPECT_STREQ(buf, r.want) << r.why;
    }

    // The widest foreign word still fits the documented room.
    uint8_t junk[ZVDT2_LEN];
    // All ones decode to month 15, hour 31 and a fraction of 1073741823, which has ten digits
    // where a valid one has at most nine. The 8 spare bytes, filled with a visible letter, let a
    // slightly too long text show in strlen while still inside the array.
    memset(junk, 0xFF, sizeof junk);
    char big[ZVDT_TEXT_MIN + 8];
    memset(big, 'Z', sizeof big);
    zvdt2_to_char(junk, big);
    EXPECT_LT(strlen(big), static_cast<size_t>(ZVDT_TEXT_MIN));

    char buf[ZVDT_TEXT_MIN];
    uint8_t d[3];
    zvdt_date_encode(d, 2024, 2, 29);
    EXPECT_EQ(zv_date_to_char(d, buf), 1);
    EXPECT_STREQ(buf, "2024-02-29");
    zvdt_date_encode(d, 2023, 2, 29);
    // The marker text shows that a refused value returns 0 and writes nothing, so a caller's
    // buffer keeps its former content.
    strcpy(buf, "untouched");
    EXPECT_EQ(zv_date_to_char(d, buf), 0);
    EXPECT_STREQ(buf, "untouched");

    uint8_t t[5] = {};
    zv_time_set_hour(t, 7);
    zv_time_set_sec(t, 9);
    zv_time_set_msec(t, 250000);
    EXPECT_EQ(zv_time_to_char(t, buf), 1);
    EXPECT_STREQ(buf, "07:00:09.25");
    // 1000000 still fits the 20-bit field, so the refusal comes from the validity check and not
    // from a cut value.
    zv_time_set_msec(t, 1000000);
    strcpy(buf, "untouched");
    EXPECT_EQ(zv_time_to_char(t, buf), 0);
    EXPECT_STREQ(buf, "untouched");
}

TEST_F(DatePacked, FromTextIntoTheWord)
{
    uint8_t dt[ZVDT_LEN];
    // Success is 0 here, whereas the writers return 1 for success. An impossible date and a text
    // that is no date at all give the same error code.
    ASSERT_EQ(zvdt_from_char("2024-03-05 13:45:30.123456789", dt), 0);
    EXPECT_EQ(hex(dt, ZVDT_LEN), "E8 87 29 AD F5 80 C4 03") << "cut to microseconds";
    EXPECT_EQ(zvdt_from_char("2024-02-30", dt), ZVTIME_EC_INVALID);
    EXPECT_EQ(zvdt_from_char("not a date", dt), ZVTIME_EC_INVALID);
}

TEST_F(PackedUtc, PackedClockValueAndText)
{
    int64_t packed = 0;
    ASSERT_EQ(char_to_time("1970-01-02 00:00:00.25", &packed), 0);
    // The packed value holds the seconds above bit 20 and the microseconds below it. 250000 is
    // less than 1 << 20, so it cannot touch the seconds.
    EXPECT_EQ(packed, (int64_t{86400} << 20) | 250000);
    ASSERT_EQ(char_to_time("1969-12-31 23:59:59", &packed), 0);
    // One second before 1970 is -1 with no fraction, which makes the whole value -(1 << 20).
    // Negating after the shift avoids shifting a negative number, undefined before C++20.
    EXPECT_EQ(packed, -(int64_t{1} << 20)) << "before 1970 the seconds are negative";
    EXPECT_EQ(char_to_time("garbage", &packed), ZVTIME_EC_INVALID);

    char buf[ZVDT_TEXT_MIN];
    EXPECT_EQ(time_to_char((int64_t{1000000000} << 20) | 123400, buf), 1);
    EXPECT_STREQ(buf, "2001-09-09 01:46:40.1234");
    EXPECT_EQ(time_to_char(-(int64_t{1} << 20), buf), 1);
    EXPECT_STREQ(buf, "1969-12-31 23:59:59");

    uint8_t dt[ZVDT_LEN];
    // This moment is one second past the largest signed 32-bit count, 2147483647, so the result
    // needs a wider time_t.
    zvdt_encode(dt, 2038, 1, 19, 3, 14, 8, 0);
    EXPECT_EQ(zvdt_to_time(dt), static_cast<time_t>(2147483648LL));
    zvdt_from_time(86399, dt);
    EXPECT_EQ(zvdt_to_char(dt, buf), 1);
    EXPECT_STREQ(buf, "1970-01-01 23:59:59");
}

void fixed_clock(struct timeval* tv)
{
    tv->tv_sec = 1700000000; // 2023-11-14 22:13:20 UTC
    tv->tv_usec = 654321;
}

TEST_F(PackedUtc, ClockReaders)
{
    // The fixed clock has to be installed before the first reader runs. zvdt_now then drops the
    // fraction, while zvdt_now_ex keeps all six digits.
    rvi::calc::set_clock_for_test(fixed_clock);
    char buf[ZVDT_TEXT_MIN];
    zvdt w = zvdt_now();
    zvdt_to_char(w.bytes, buf);
    EXPECT_STREQ(buf, "2023-11-14 22:13:20");
    w = zvdt_now_ex();
    zvdt_to_char(w.bytes, buf);
    EXPECT_STREQ(buf, "2023-11-14 22:13:20.654321");
    // This is the millisecond within the current second, cut from 654321 / 1000, not a count since
    // 1970. zv_get_micro_sec likewise returns only the fraction and hands the seconds back through
    // its pointer.
    EXPECT_EQ(zv_get_millisec(), 654);
    time_t s = 0;
    EXPECT_EQ(zv_get_micro_sec(&s), 654321);
    EXPECT_EQ(s, 1700000000);
}

TEST_F(DatePacked, ConvertStyles)
{
    // Adding 100 to styles 1 to 7 and 10 to 12 only widens the year from yy to yyyy, while 0, 8,
    // 9, 13, 14, 20 and 21 have the same text at both numbers. Letter case is compared too: style
    // 7 begins with "Mon", style 0 with "mon".
    struct row {
        int32_t style;
        const char* want;
    } listed[] = {
        {0, "mon dd yyyy hh:mi AM"},
        {1, "mm/dd/yy"},
        {2, "yy.mm.dd"},
        {3, "dd/mm/yy"},
        {4, "dd.mm.yy"},
        {5, "dd-mm-yy"},
        {6, "dd mon yy"},
        {7, "Mon dd, yy"},
        {8, "hh:mi:ss"},
        {9, "mon dd yyyy hh:mi:ss:ms AM"},
        {10, "mm-dd-yy"},
        {11, "yy/mm/dd"},
        {12, "yymmdd"},
        {13, "dd mon yyyy hh24:mi:ss:ms"},
        {14, "hh24:mi:ss:ms"},
        {20, "yyyy-mm-dd hh24:mi:ss"},
        {21, "yyyy-mm-dd hh24:mi:ss.ms"},
        {22, "mm/dd/yy hh:mi:ss AM"},
        {23, "yyyy-mm-dd"},
        {24, "hh:mi:ss"},
        {25, "yyyy-mm-dd hh24:mi:ss.ms"},
        {100, "mon dd yyyy hh:mi AM"},
        {101, "mm/dd/yyyy"},
        {102, "yyyy.mm.dd"},
        {103, "dd/mm/yyyy"},
        {104, "dd.mm.yyyy"},
        {105, "dd-mm-yyyy"},
        {106, "dd mon yyyy"},
        {107, "Mon dd, yyyy"},
        {108, "hh:mi:ss"},
        {109, "mon dd yyyy hh:mi:ss:ms AM"},
        {110, "mm-dd-yyyy"},
        {111, "yyyy/mm/dd"},
        {112, "yyyymmdd"},
        {113, "dd mon yyyy hh24:mi:ss:ms"},
        {114, "hh24:mi:ss:ms"},
        {120, "yyyy-mm-dd hh24:mi:ss"},
        {121, "yyyy-mm-dd hh24:mi:ss.ms"},
        {126, "yyyy-MM-ddtzh hh:mi:ss.ms"},
        {127, "yyyy-MM-ddtzh hh:mi:ss.ff"},
        {130, "dd mon yyyy hh:mi:ss:ms AM"},
        {131, "dd/mm/yyyy hh:mi:ss:ms AM"},
    };
    // Each listed style is marked here, and the next loop demands null for the unmarked ones, such
    // as 15 to 19 and 26 to 99. The array covers 0 to 131, so a listed style above 131 would need
    // a larger array and a higher loop limit.
    bool has[132] = {};
    for (const row& r : listed) {
        const char* got = zvdt_fmt_str_by_style(r.style);
        ASSERT_NE(got, nullptr) << r.style;
        EXPECT_STREQ(got, r.want) << r.style;
        has[r.style] = true;
    }
    // Every other style up to 131 is one of the null ones, and so is
    // everything outside 0 .. 131.
    for (int32_t s = 0; s <= 131; ++s)
        if (!has[s])
            EXPECT_EQ(zvdt_fmt_str_by_style(s), nullptr) << s;
    // The extreme values require the style to be checked at both ends before it is used to pick a
    // text.
    for (int32_t s : {-1, 132, 200, 1000, INT32_MAX, INT32_MIN})
        EXPECT_EQ(zvdt_fmt_str_by_style(s), nullptr) << s;
    EXPECT_STREQ(zvdt_fmt_str_by_style(0), zvdt_fmt_str_by_style(100));
}

} // namespace

}  // namespace rvi_t_date_packed_test

/*
 * Pins down the 13-byte date-time value: how its fields lie in memory, which field values are
 * accepted, and how rounding, resetting and the session zone behave. Checks go from the year down
 * to the zone, and the first failure decides the return code. A refused call has to leave its
 * target alone, so tests fill the target with a known value first and compare it afterwards. tv
 * does not refuse bad fields, which lets the tests hold dates and fractions that encoding rejects.
 */
#include "calc/date_value.h"

#include <gtest/gtest.h>

#include <time.h>

#include "calc/date_testing.h"

namespace rvi_t_date_value_test { // own names: the test programs are unity builds

namespace {

// Adds nothing to the shared fixture; the derived class only gives these tests a suite name of
// their own.
class DateValue : public CalcSettingsTest {};

TEST_F(DateValue, LayoutBytesWorkedByHand)
{
    zvtime v;
    ASSERT_EQ(zvtime_encode(&v, -2, 12, 31, 23, 58, 57, 0x3B9AC9FF, -330), 0);
    // year -2 = 0xFFFE, month 12, day 31, 23:58:57, fraction 999999999 =
    // 0x3B9AC9FF (low three bytes FF C9 9A in the middle, 3B last), zone
    // -330 = 0xFEB6.
    const uint8_t want[13] = {0xFE, 0xFF, 12, 31, 23, 58, 57, 0xFF, 0xC9, 0x9A, 0xB6, 0xFE, 0x3B};
    EXPECT_EQ(0, memcmp(&v, want, 13));
    // Two bytes of year, five of month to second, three of fraction, two of zone and one more of
    // fraction make 13, so the struct must have no padding.
    EXPECT_EQ(sizeof(zvtime), 13u);

    int32_t y, mo, d, h, mi, s, f;
    int16_t z;
    zvtime_decode(v, &y, &mo, &d, &h, &mi, &s, &f, &z);
    EXPECT_EQ(y, -2);
    EXPECT_EQ(mo, 12);
    EXPECT_EQ(d, 31);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(mi, 58);
    EXPECT_EQ(s, 57);
    EXPECT_EQ(f, 999999999);
    EXPECT_EQ(z, -330);
    EXPECT_EQ(zvtime_get_year(v), -2);
    EXPECT_EQ(zvtime_get_msec(v), 999999999);
    EXPECT_EQ(zvtime_get_tz(v), -330);
    // Hour and minute both keep the sign of the zone: -330 is -5 * 60 - 30, not -6 hours plus 30
    // minutes.
    EXPECT_EQ(zvtime_get_zone_hour(v), -5);
    EXPECT_EQ(zvtime_get_zone_min(v), -30);

    zvtime w;
    // The first word fills bytes 0 to 7, so its lowest byte FE is the low byte of the year and its
    // top byte FF is the first fraction byte. The second word supplies bytes 8 to 12: C9, 9A, B6,
    // FE, 3B.
    zvtime_assign(&w, 0xFF393A171F0CFFFEull, 0x3BFEB69AC9ull);
    EXPECT_EQ(w, v) << "two words, least significant byte first";
    // Five bytes remain for the high word, so the extra FF bytes above bit 39 must neither change
    // v nor spill past its end.
    zvtime_assign(&w, 0xFF393A171F0CFFFEull, 0xFFFFFF3BFEB69AC9ull);
    EXPECT_EQ(w, v) << "only the low 40 bits of the high word";
}

TEST_F(DateValue, EncodeChecksInOrderAndStoresNothingOnFailure)
{
    // Zones from -779 to 840 are accepted, and so is 1000, although 841 is not. Rows with several
    // bad fields fix the order of the checks: 2023-02-29 with hour 24 and zone 2000 must report
    // the day. Month and day 0 are refused here because the year is not 0 as well.
    struct row {
        int32_t y, mo, d, h, mi, s, f, tz, rc;
        const char* why;
    } rows[] = {
        {0, 1, 1, 0, 0, 0, 0, 1000, 0, "year 0 exists"},
        {-4712, 1, 1, 0, 0, 0, 0, 1000, 0, "first day"},
        {9999, 12, 31, 23, 59, 59, 999999999, 840, 0, "last instant, last zone"},
        {-4713, 1, 1, 0, 0, 0, 0, 1000, ZVTIME_EC_YEAR, ""},
        {10000, 1, 1, 0, 0, 0, 0, 1000, ZVTIME_EC_YEAR, ""},
        {2023, 13, 1, 0, 0, 0, 0, 1000, ZVTIME_EC_MONTH, ""},
        {2023, 0, 1, 0, 0, 0, 0, 1000, ZVTIME_EC_MONTH, "month 0 with a day is no 'no date'"},
        {2023, 2, 29, 0, 0, 0, 0, 1000, ZVTIME_EC_DAY, ""},
        {2023, 2, 0, 0, 0, 0, 0, 1000, ZVTIME_EC_DAY, ""},
        {2024, 2, 29, 24, 0, 0, 0, 1000, ZVTIME_EC_HOUR, ""},
        {2024, 2, 29, -1, 0, 0, 0, 1000, ZVTIME_EC_HOUR, "negative, compared unsigned"},
        {2024, 2, 29, 0, 60, 0, 0, 1000, ZVTIME_EC_MINUTE, ""},
        {2024, 2, 29, 0, 0, 60, 0, 1000, ZVTIME_EC_SECOND, ""},
        {2024, 2, 29, 0, 0, 0, 1000000000, 1000, ZVTIME_EC_FRACTION, ""},
        {2024, 2, 29, 0, 0, 0, -1, 1000, ZVTIME_EC_FRACTION, ""},
        {2024, 2, 29, 0, 0, 0, 0, -779, 0, ""},
        {2024, 2, 29, 0, 0, 0, 0, -780, ZVTIME_EC_OVERFLOW, ""},
        {2024, 2, 29, 0, 0, 0, 0, 841, ZVTIME_EC_OVERFLOW, ""},
        {2023, 2, 29, 24, 0, 0, 0, 2000, ZVTIME_EC_DAY, "the date is checked first"},
        {2024, 2, 29, 24, 60, 0, 0, 2000, ZVTIME_EC_HOUR, "then the time, then the zone"},
        {1582, 10, 10, 0, 0, 0, 0, 1000, 0, "a gap date is a valid value"},
    };
    // Each field has its own value, so a partial write before the failing check would show up in
    // the comparison.
    const zvtime sentinel = tv(1, 2, 3, 4, 5, 6, 7, 8);
    for (const row& r : rows) {
        zvtime v = sentinel;
        EXPECT_EQ(zvtime_encode(&v, r.y, r.mo, r.d, r.h, r.mi, r.s, r.f, static_cast<int16_t>(r.tz)), r.rc)
            << r.y << "-" << r.mo << "-" << r.d << " " << r.why;
        if (r.rc == 0)
            EXPECT_EQ(v, tv(r.y, r.mo, r.d, r.h, r.mi, r.s, r.f, r.tz));
        else
            EXPECT_EQ(v, sentinel) << "untouched";
    }
}

TEST_F(DateValue, EncodeWithoutDateTakesToday)
{
    // The expected date comes from the local clock, which may pass midnight around the call. When
    // the day is the same before and after, the call must have used that day; otherwise the round
    // is repeated, at most three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const time_t before = time(nullptr);
        zvtime v;
        ASSERT_EQ(zvtime_encode(&v, 0, 0, 0, 12, 34, 56, 789, 60), 0);
        const time_t after = time(nullptr);
        struct tm a, b;
        localtime_r(&before, &a);
        localtime_r(&after, &b);
        if (a.tm_mday != b.tm_mday)
            continue; // midnight passed during the call
        // struct tm counts years from 1900 and months from 0.
        EXPECT_EQ(v, tv(a.tm_year + 1900, a.tm_mon + 1, a.tm_mday, 12, 34, 56, 789, 60));
        return;
    }
    FAIL() << "the date kept changing";
}

TEST_F(DateValue, CheckedSettersLeaveTheValueOnFailure)
{
    const zvtime base = tv(2023, 2, 28, 1, 2, 3, 4, 5);
    // The setters share one signature, so a row can name the function to call. The base day is 28
    // February 2023, the last of its month, which makes 29 the first refused day.
    struct row {
        int32_t (*set)(zvtime*, int32_t);
        int32_t value, rc;
        zvtime want;
        const char* what;
    } rows[] = {
        {zvtime_set_year, -4712, 0, tv(-4712, 2, 28, 1, 2, 3, 4, 5), "year"},
        {zvtime_set_year, 10000, ZVTIME_EC_YEAR, base, "year"},
        {zvtime_set_month, 12, 0, tv(2023, 12, 28, 1, 2, 3, 4, 5), "month"},
        {zvtime_set_month, 0, ZVTIME_EC_MONTH, base, "month"},
        {zvtime_set_day, 1, 0, tv(2023, 2, 1, 1, 2, 3, 4, 5), "day"},
        {zvtime_set_day, 29, ZVTIME_EC_DAY, base, "day: 2023 is no leap year"},
        {zvtime_set_hour, 23, 0, tv(2023, 2, 28, 23, 2, 3, 4, 5), "hour"},
        {zvtime_set_hour, 24, ZVTIME_EC_HOUR, base, "hour"},
        {zvtime_set_min, 59, 0, tv(2023, 2, 28, 1, 59, 3, 4, 5), "minute"},
        {zvtime_set_min, -1, ZVTIME_EC_MINUTE, base, "minute"},
        {zvtime_set_sec, 60, ZVTIME_EC_SECOND, base, "second"},
        {zvtime_set_msec, 999999999, 0, tv(2023, 2, 28, 1, 2, 3, 999999999, 5), "fraction, all four bytes"},
        {zvtime_set_msec, 1000000000, ZVTIME_EC_FRACTION, base, "fraction"},
    };
    for (const row& r : rows) {
        zvtime v = base;
        EXPECT_EQ(r.set(&v, r.value), r.rc) << r.what << " " << r.value;
        EXPECT_EQ(v, r.want) << r.what << " " << r.value;
    }
    // The day check follows the value's own year and month.
    zvtime v = tv(2024, 2, 1);
    EXPECT_EQ(zvtime_set_day(&v, 29), 0);
    // Day 1 is fine in itself; it is refused because the stored month is 13. The setter reports
    // the day code even so, unlike zvtime_date_validate, which would name the month.
    v = tv(2024, 13, 1);
    EXPECT_EQ(zvtime_set_day(&v, 1), ZVTIME_EC_DAY) << "any failure of the date check";
    v = base;
    zvtime_set_day_fast(&v, 31);
    EXPECT_EQ(v, tv(2023, 2, 31, 1, 2, 3, 4, 5)) << "unchecked";
    zvtime_set_tz(&v, -779);
    EXPECT_EQ(zvtime_get_tz(v), -779);
}

TEST_F(DateValue, LooseFieldChecks)
{
    EXPECT_EQ(zvtime_date_validate(-4712, 1, 1), 0);
    // The later arguments are wrong too, so the code returned shows which field is looked at
    // first.
    EXPECT_EQ(zvtime_date_validate(10000, 13, 40), ZVTIME_EC_YEAR);
    EXPECT_EQ(zvtime_date_validate(2000, 13, 40), ZVTIME_EC_MONTH);
    EXPECT_EQ(zvtime_date_validate(1900, 2, 29), ZVTIME_EC_DAY);
    EXPECT_EQ(zvtime_time_validate(24, 60, 60, -1), ZVTIME_EC_HOUR);
    EXPECT_EQ(zvtime_time_validate(0, 60, 60, -1), ZVTIME_EC_MINUTE);
    EXPECT_EQ(zvtime_time_validate(0, 0, 60, -1), ZVTIME_EC_SECOND);
    EXPECT_EQ(zvtime_time_validate(0, 0, 0, -1), ZVTIME_EC_FRACTION);
    EXPECT_EQ(zvtime_time_validate(23, 59, 59, 999999999), 0);
    EXPECT_EQ(zvtime_tz_validate(1000), 0);
    EXPECT_EQ(zvtime_tz_validate(999), ZVTIME_EC_OVERFLOW);
    EXPECT_EQ(zvtime_datetime_validate(tv(2023, 2, 29, 99)), ZVTIME_EC_DAY);
    EXPECT_EQ(zvtime_datetime_validate(tv(2024, 2, 29, 24)), ZVTIME_EC_HOUR);
    EXPECT_EQ(zvtime_datetime_validate(tv(2024, 2, 29, 0, 0, 0, 0, 5000)), 0) << "the zone is not checked";
}

TEST_F(DateValue, ZoneText)
{
    // The sign is written once and the rest is the absolute value: -330 gives 5 and 30, hence
    // -05:30. 1000 goes through the same arithmetic, 16 * 60 + 40, and gets no special text.
    struct row {
        int32_t zone, rc;
        const char* text;
    } rows[] = {
        {-330, 0, "-05:30"},
        {345, 0, "+05:45"},
        {1000, 0, "+16:40"},
        {0, 0, "+00:00"},
        {-779, 0, "-12:59"},
        {840, 0, "+14:00"},
        {-780, ZVTIME_EC_OVERFLOW, ""},
        {841, ZVTIME_EC_OVERFLOW, ""},
    };
    for (const row& r : rows) {
        // Seven x's and their terminator must fit, so ZVTIME_TZ_STR_LEN cannot drop below 7
        // without breaking this line.
        char buf[ZVTIME_TZ_STR_LEN + 1] = "xxxxxxx";
        EXPECT_EQ(zvtime_tz_to_str(r.zone, buf), r.rc) << r.zone;
        if (r.rc == 0)
            EXPECT_STREQ(buf, r.text);
        else
            EXPECT_STREQ(buf, "xxxxxxx") << "nothing written";
    }
}

TEST_F(DateValue, RoundingCarriesThroughEveryField)
{
    // The low part of prec is the number of fraction digits kept. At 6 the unit is 1000 ns, so
    // 999999700 goes up to a full second and 59 s rolls into the next minute; at 7 the unit is 100
    // ns and the value is already exact. With 0x1000 | 4, 123456789 becomes 123500000. The bit
    // 0x2000 cuts instead, so 0.9 s is dropped where prec 0 would round up. A refused row expects
    // the preset 0001-01-01 in out.
    struct row {
        zvtime in;
        uint16_t prec;
        int32_t rc;
        zvtime want;
        const char* why;
    } rows[] = {
        {tv(2020, 5, 5, 12, 0, 59, 999999700), 6, 0, tv(2020, 5, 5, 12, 1, 0, 0), "into the minute"},
        {tv(2020, 5, 5, 12, 0, 59, 999999700), 7, 0, tv(2020, 5, 5, 12, 0, 59, 999999700),
         "already 7 digits"},
        {tv(2020, 5, 5, 12, 0, 59, 999999400), 6, 0, tv(2020, 5, 5, 12, 0, 59, 999999000),
         "below half: down"},
        {tv(2020, 5, 5, 12, 0, 59, 500000000), 0, 0, tv(2020, 5, 5, 12, 1, 0, 0), "half: up"},
        {tv(2020, 5, 5, 12, 0, 59, 123456789), 3, 0, tv(2020, 5, 5, 12, 0, 59, 123000000), ""},
        {tv(2020, 5, 5, 12, 0, 59, 123456789), 9, 0, tv(2020, 5, 5, 12, 0, 59, 123456789), "9 digits: as is"},
        {tv(2020, 5, 5, 12, 0, 59, 123456789), 0x1000 | 4, 0, tv(2020, 5, 5, 12, 0, 59, 123500000),
         "local-zone bit ignored"},
        {tv(2020, 5, 5, 12, 0, 59, 900000000), 0x2000, 0, tv(2020, 5, 5, 12, 0, 59, 0), "whole seconds: cut"},
        {tv(2020, 5, 5, 23, 59, 59, 999999999, -60), 6, 0, tv(2020, 5, 6, 0, 0, 0, 0, -60), "into the day"},
        {tv(2024, 2, 28, 23, 59, 59, 999999999), 6, 0, tv(2024, 2, 29), "leap day"},
        {tv(2023, 2, 28, 23, 59, 59, 999999999), 6, 0, tv(2023, 3, 1), "into the month"},
        {tv(2023, 12, 31, 23, 59, 59, 999999900), 6, 0, tv(2024, 1, 1), "into the year"},
        {tv(1582, 10, 4, 23, 59, 59, 999999999), 0, 0, tv(1582, 10, 15), "over the gap"},
        {tv(9999, 12, 31, 23, 59, 59, 999999900), 0, ZVTIME_EC_YEAR, tv(1, 1, 1), "past the last year"},
        {tv(9999, 12, 31, 23, 59, 59, 999999900), 6, ZVTIME_EC_YEAR, tv(1, 1, 1), ""},
        {tv(9999, 12, 31, 23, 59, 59, 999999900), 7, 0, tv(9999, 12, 31, 23, 59, 59, 999999900), "no carry"},
        {tv(2020, 5, 5, 12, 0, 59, 1999999999), 6, ZVTIME_EC_FRACTION, tv(1, 1, 1),
         "a broken fraction is refused, not rounded away"},
    };
    for (const row& r : rows) {
        zvtime out = tv(1, 1, 1);
        EXPECT_EQ(zvtime_round_by_prec(r.in, r.prec, &out), r.rc) << r.why;
        EXPECT_EQ(out, r.want) << r.why;
    }
    zvtime v = tv(2020, 5, 5, 12, 0, 59, 999999700, 480);
    // Input and output are the same object, so the carry must not read a field it has already
    // overwritten. Zone 480 has to come through unchanged.
    EXPECT_EQ(zvtime_round_by_prec(v, 6, &v), 0) << "in place";
    EXPECT_EQ(v, tv(2020, 5, 5, 12, 1, 0, 0, 480));
}

TEST_F(DateValue, ResetByType)
{
    const zvtime full = tv(2023, 4, 5, 6, 7, 8, 999999999, 120);
    // Types 15 and 22 drop the date, which becomes 1900-01-01 and not zero, since month 0 is no
    // valid month. Type 14 drops the time, and 14, 15, 16 and 26 drop the zone, leaving what tv
    // stores when none is given. The remaining types change nothing.
    struct row {
        int32_t type;
        zvtime want;
    } rows[] = {
        {14, tv(2023, 4, 5)},
        {15, tv(1900, 1, 1, 6, 7, 8, 999999999)},
        {16, tv(2023, 4, 5, 6, 7, 8, 999999999)},
        {26, tv(2023, 4, 5, 6, 7, 8, 999999999)},
        {22, tv(1900, 1, 1, 6, 7, 8, 999999999, 120)},
        {23, full},
        {27, full},
        {2, full},
    };
    for (const row& r : rows) {
        zvtime v = full;
        EXPECT_EQ(zvtime_reset(&v, r.type), 0);
        EXPECT_EQ(v, r.want) << "type " << r.type;
    }
}

TEST_F(DateValue, EmptyValue)
{
    EXPECT_EQ(zvtime_is_empty(tv(1900, 1, 1)), 1);
    EXPECT_EQ(zvtime_is_empty(tv(1900, 1, 1, 0, 0, 0, 0, 0)), 0) << "a zone makes it a value";
    // 1 << 24 leaves the three middle fraction bytes zero and sets only the last byte of the
    // layout, so a test of the first twelve bytes would wrongly call this value empty.
    EXPECT_EQ(zvtime_is_empty(tv(1900, 1, 1, 0, 0, 0, 1 << 24)), 0) << "the fraction's high byte counts";
}

TEST_F(DateValue, SessionZone)
{
    // Needs default_tz still unset, so it has to come before the assignments below.
    EXPECT_EQ(zvtime_get_timezone(nullptr), 480) << "no zone configured: +08:00";
    exec_env env{nullptr, 0, -300, 0};
    EXPECT_EQ(zvtime_get_timezone(&env), 480) << "no session attached";
    env.sess_attached = 1;
    EXPECT_EQ(zvtime_get_timezone(&env), -300);
    global_calc_var.default_tz = -120;
    EXPECT_EQ(zvtime_get_timezone(nullptr), -120);
    // 0x10000 + 60 is 0x1003C; its low 16 bits are 0x003C, which is 60.
    global_calc_var.default_tz = 0x10000 + 60;
    EXPECT_EQ(zvtime_get_timezone(nullptr), 60) << "read as a 16-bit word";
}

} // namespace

}  // namespace rvi_t_date_value_test

/*
 * Checks the text written for a zvtime: the parts each type code prints, how the precision word is
 * read, and what happens to days in the 1582 gap, unknown codes and damaged values. The writers
 * get a plain char buffer without its size, so several tests fill it with a marker first or
 * measure the text against the size constants. The last tests install a fixed clock, set g_clock,
 * and then call the functions that read the current time. Those functions also update process-wide
 * cached values, so their counters are compared with a starting reading.
 */
#include "calc/date_text.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <time.h>

#include <string>

#include "calc/date_clock.h"
#include "calc/date_testing.h"
#include "util/ticks.h"

namespace rvi_t_date_text_test { // own names: the test programs are unity builds

namespace {

class DateText : public CalcSettingsTest {};

// Returns the written text for a comparison. The buffer is filled with 'x' and closed at its last
// byte, so a writer that omits the terminator gives a visibly wrong string instead of a read past
// the end.
std::string text(zvtime v, uint16_t type, int32_t prec)
{
    char buf[64];
    memset(buf, 'x', sizeof buf);
    buf[63] = '\0';
    EXPECT_EQ(zvtime_to_char(v, type, prec, buf), 0);
    return buf;
}

TEST_F(DateText, DefaultTextByType)
{
    // Carries a zone and a short fraction, so one value shows which types leave the zone out and
    // how trailing zeros are treated.
    const zvtime ts = tv(2024, 3, 5, 7, 8, 9, 120000000, -330);
    // Precision -1 prints the digits needed: 120000000 gives .12 and 0 gives no dot. A count from
    // 0 to 9 prints exactly that many, cut rather than rounded, and 0 drops the dot as well. Zones
    // print as sign, hours and minutes: 1000 = 16 * 60 + 40 gives +16:40. In the longest row the
    // date takes 11 characters, the blank 1, the time with fraction 18 and the zone 7, together
    // 37.
    struct row {
        zvtime v;
        uint16_t type;
        int32_t prec;
        const char* want;
        const char* why;
    } rows[] = {
        {tv(2024, 3, 5), 14, -1, "2024-03-05", ""},
        {tv(5, 1, 1), 14, -1, "5-01-01", "year without leading zeros"},
        {tv(-44, 3, 15), 14, -1, "-44-03-15", "negative year"},
        {tv(-4712, 1, 1), 14, 6, "-4712-01-01", "a DATE has no fraction"},
        {tv(0, 1, 1), 14, -1, "0-01-01", "year 0"},
        {ts, 14, -1, "2024-03-05", "the time of a value is not part of a DATE"},
        {tv(2024, 3, 5, 7, 8, 9), 16, -1, "2024-03-05 07:08:09", "fraction 0: no dot"},
        {ts, 16, -1, "2024-03-05 07:08:09.12", "trailing zeros removed"},
        {ts, 16, 6, "2024-03-05 07:08:09.120000", ""},
        {ts, 16, 0, "2024-03-05 07:08:09", ""},
        {ts, 16, 1, "2024-03-05 07:08:09.1", ""},
        {tv(2024, 3, 5, 7, 8, 9, 999999999), 16, 3, "2024-03-05 07:08:09.999", "cut, the seconds unchanged"},
        {tv(2024, 3, 5, 7, 8, 9, 5), 16, -1, "2024-03-05 07:08:09.000000005", ""},
        {tv(2024, 3, 5, 7, 8, 9, 5), 16, 9, "2024-03-05 07:08:09.000000005", ""},
        {ts, 16, 0x1006, "2024-03-05 07:08:09.120000", "flag bits above the digits ignored"},
        {ts, 16, 0x2003, "2024-03-05 07:08:09.120", ""},
        {ts, 26, -1, "2024-03-05 07:08:09.12", "26 prints no zone"},
        {ts, 23, -1, "2024-03-05 07:08:09.12 -05:30", ""},
        {ts, 27, 2, "2024-03-05 07:08:09.12 -05:30", ""},
        {tv(1900, 1, 1, 13, 45, 0, 0, -330), 22, 0, "13:45:00 -05:30", ""},
        {tv(1900, 1, 1, 13, 45, 0, 0, 480), 22, 0, "13:45:00 +08:00", ""},
        {tv(1900, 1, 1, 13, 45, 0, 0, 0), 22, 0, "13:45:00 +00:00", "zone 0 is '+'"},
        {tv(1900, 1, 1, 13, 45, 0, 0, -779), 22, 0, "13:45:00 -12:59", ""},
        {tv(1900, 1, 1, 13, 45, 0, 0, 1000), 22, 0, "13:45:00 +16:40", "no zone prints as minutes"},
        {ts, 15, -1, "07:08:09.12", ""},
        {ts, 15, 4, "07:08:09.1200", ""},
        {tv(-4712, 12, 31, 23, 59, 59, 999999999, -779), 27, -1, "-4712-12-31 23:59:59.999999999 -12:59",
         "the longest text: 37 characters"},
    };
    for (const row& r : rows)
        EXPECT_EQ(text(r.v, r.type, r.prec), r.want) << r.type << " " << r.prec << " " << r.why;
}

// A TIME column's scale word carries flags above the digits; read as passed
// it would ask for thousands of digits.  Every code takes the low 12 bits
// with 9 digits at most; only -1 keeps its meaning.
TEST_F(DateText, PrecisionWordIsNarrowedForEveryCode)
{
    const zvtime v = tv(1900, 1, 1, 1, 2, 3, 123456789, 60);
    // 0x1006 & 0xFFF = 6 digits and 0x1000 & 0xFFF = 0, hence no fraction. -2 masks to 4094 and is
    // then held to 9. The fraction 123456789 has no trailing zeros, so -1 looks the same as 9
    // here; the table in the test above tells them apart.
    struct row {
        uint16_t type;
        int32_t prec;
        const char* want;
    } rows[] = {
        {15, 0x1006, "01:02:03.123456"},
        {22, 0x1006, "01:02:03.123456 +01:00"},
        {15, 12, "01:02:03.123456789"},
        {22, 4095, "01:02:03.123456789 +01:00"},
        {16, 10, "1900-01-01 01:02:03.123456789"},
        {15, 0x7FFFFFFF, "01:02:03.123456789"},
        {15, -2, "01:02:03.123456789"},
        {15, -1, "01:02:03.123456789"},
        {15, 0x1000, "01:02:03"},
    };
    for (const row& r : rows) {
        char buf[64];
        memset(buf, 'x', sizeof buf);
        zvtime_to_char(v, r.type, r.prec, buf);
        EXPECT_STREQ(buf, r.want) << r.type << " " << r.prec;
    }
}

TEST_F(DateText, GapDaysAdjustedOnlyThroughTheAdjustingWriter)
{
    char a[64], b[64];
    // Days 5 to 14 of October 1582 all move to the 15th, not forward by ten days, and the time and
    // zone stay. A TIME prints no date, so its two texts agree.
    struct row {
        zvtime v;
        uint16_t type;
        const char* adjusted;
        const char* as_stored;
    } rows[] = {
        {tv(1582, 10, 10), 14, "1582-10-15", "1582-10-10"},
        {tv(1582, 10, 5, 1), 16, "1582-10-15 01:00:00", "1582-10-05 01:00:00"},
        {tv(1582, 10, 14, 1, 0, 0, 0, 60), 23, "1582-10-15 01:00:00 +01:00", "1582-10-14 01:00:00 +01:00"},
        {tv(1582, 10, 14, 1), 26, "1582-10-15 01:00:00", "1582-10-14 01:00:00"},
        {tv(1582, 10, 14, 1, 0, 0, 0, 0), 27, "1582-10-15 01:00:00 +00:00", "1582-10-14 01:00:00 +00:00"},
        {tv(1582, 10, 4), 14, "1582-10-04", "1582-10-04"},
        {tv(1582, 10, 15), 14, "1582-10-15", "1582-10-15"},
        {tv(1582, 10, 10, 1), 15, "01:00:00", "01:00:00"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(zvtime_to_char(r.v, r.type, -1, a), 0);
        EXPECT_EQ(zvtime_to_char_without_adjust(r.v, r.type, -1, b), 0);
        EXPECT_STREQ(a, r.adjusted);
        EXPECT_STREQ(b, r.as_stored);
        // With 0 as its fourth argument the low-level writer keeps the stored day. It reuses
        // buffer a, so the adjusted text has to be compared before this call.
        EXPECT_EQ(zvtime_to_char_low(r.v, r.type, -1, 0, a), 0);
        EXPECT_STREQ(a, r.as_stored);
    }
}

TEST_F(DateText, OtherCodesWriteNothing)
{
    for (uint16_t type : {0, 13, 17, 21, 24, 28, 0xFFFF}) {
        char buf[8];
        memset(buf, 'x', sizeof buf);
        // The return value is 0, the same as for a known type, so a caller can't detect an unknown
        // code by it. Not even a terminator is written.
        EXPECT_EQ(zvtime_to_char(tv(2024, 1, 1), type, -1, buf), 0);
        // The length is passed explicitly because the buffer holds no terminator.
        EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'x')) << type;
    }
}

// Values decoded from foreign bytes are printed without validation; the
// text must still fit the buffer size of its type.
TEST_F(DateText, DamagedValuesStayWithinTheBufferSizes)
{
    // Each field is at a bit pattern that prints long: the bytes at 255, the fraction with all 32
    // bits set, the year and the zone at the int16_t minimum.
    const zvtime worst = tv(-32768, 255, 255, 255, 255, 255, -1, -32768);
    struct row {
        uint16_t type;
        size_t size;
    } rows[] = {
        {14, ZVTIME_TEXT_DATE},         {15, ZVTIME_TEXT_TIME},      {22, ZVTIME_TEXT_TIME_TZ},
        {16, ZVTIME_TEXT_TIMESTAMP},    {26, ZVTIME_TEXT_TIMESTAMP}, {23, ZVTIME_TEXT_TIMESTAMP_TZ},
        {27, ZVTIME_TEXT_TIMESTAMP_TZ},
    };
    for (const row& r : rows)
        for (int32_t prec : {-1, 9, 0x0FFF}) {
            // Larger than the sizes under test, so a text somewhat too long is reported as a
            // failed comparison instead of overrunning the array.
            char buf[64];
            memset(buf, 'x', sizeof buf);
            zvtime_to_char(worst, r.type, prec, buf);
            // Strictly less, since the size constants include the terminator.
            EXPECT_LT(strlen(buf), r.size) << r.type << " " << buf;
        }
    char buf[64];
    zvtime_to_char(worst, 27, 9, buf);
    // Each number keeps its column width by dropping high digits: year 32768 prints 2768, 255
    // prints 55, and 4294967295 prints 294967295. Zone 32768 is 546 hours and 8 minutes, hence
    // 46:08.
    EXPECT_STREQ(buf, "-2768-55-55 55:55:55.294967295 -46:08") << "last digits kept";
    char dt[64];
    EXPECT_EQ(datetime_to_char(worst, dt), 1);
    EXPECT_LT(strlen(dt), size_t{ZVTIME_DATETIME_TEXT_MAX});
}

TEST_F(DateText, DatetimeLiteral)
{
    char buf[ZVTIME_DATETIME_TEXT_MAX];
    // This writer returns 1 on success, where zvtime_to_char returns 0. The zone of 60 minutes is
    // left out of the literal.
    EXPECT_EQ(datetime_to_char(tv(2024, 3, 5, 7, 8, 9, 120000000, 60), buf), 1);
    EXPECT_STREQ(buf, "DATETIME '2024-03-05 07:08:09.12'");
    // The gap day is adjusted here too, as in zvtime_to_char.
    EXPECT_EQ(datetime_to_char(tv(1582, 10, 7), buf), 1);
    EXPECT_STREQ(buf, "DATETIME '1582-10-15 00:00:00'");
    EXPECT_EQ(datetime_to_char(tv(-4712, 12, 31, 23, 59, 59, 999999999), buf), 1);
    EXPECT_STREQ(buf, "DATETIME '-4712-12-31 23:59:59.999999999'");
    // DATETIME and a blank take 9 characters, the quotes 2 and the value 30.
    EXPECT_EQ(strlen(buf), 41u);
}

// What fixed_clock hands out. It is a global because a plain function can't carry the value
// itself; a test sets it before calling code that asks for the time.
struct timeval g_clock;
void fixed_clock(struct timeval* out)
{
    *out = g_clock;
}

// Swaps the clock for the length of a test. The base class is set up first and torn down last, and
// the clock is put back in between.
class DateTextClock : public DateText {
  protected:
    void SetUp() override
    {
        DateText::SetUp();
        rvi::calc::set_clock_for_test(&fixed_clock);
    }
    void TearDown() override
    {
        rvi::calc::set_clock_for_test(nullptr);
        DateText::TearDown();
    }
    // The instant at which the local clock reads 2024-03-05 09:05:03.
    static time_t local_instant()
    {
        struct tm tm = {};
        // struct tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
        tm.tm_year = 124;
        tm.tm_mon = 2;
        tm.tm_mday = 5;
        tm.tm_hour = 9;
        tm.tm_min = 5;
        tm.tm_sec = 3;
        // Lets mktime find out whether daylight saving applies. The instant then reads 09:05:03 in
        // the zone of the machine, so these tests need not force UTC.
        tm.tm_isdst = -1;
        return mktime(&tm);
    }
};

TEST_F(DateTextClock, WallClockTextShowsMilliseconds)
{
    // 4217 microseconds are 4 whole milliseconds, padded to 004. They follow a colon, not a dot,
    // and bring the text to 23 characters.
    g_clock = {local_instant(), 4217};
    char buf[ZVTIME_NOW_TEXT_MAX];
    EXPECT_EQ(time_now_to_str(buf), 23);
    EXPECT_STREQ(buf, "2024-03-05 09:05:03:004");
    g_clock = {local_instant(), 999999};
    time_now_to_str(buf);
    EXPECT_STREQ(buf, "2024-03-05 09:05:03:999") << "cut, not rounded";
}

TEST_F(DateTextClock, RefreshOfTheCachedTime)
{
    // The fraction is nonzero so that the comparison with a whole second below proves it was
    // dropped.
    g_clock = {local_instant(), 654321};
    int marker = 0;
    // Read beforehand because the counters are process-wide and may already have moved; each
    // refresh must raise both by one.
    const uint32_t start = global_cur_zvtime_start_word, end = global_cur_zvtime_end_word;
    const uint32_t tick_before = zv_get_tick_count();
    const zvtime v = zv_set_current_time(&marker);
    const uint32_t tick_after = zv_get_tick_count();

    EXPECT_EQ(v, tv(2024, 3, 5, 9, 5, 3)) << "to the second, no zone";
    EXPECT_EQ(zv_get_current_time_with_check(), v);
    EXPECT_EQ(global_cur_zvtime_start_word, start + 1);
    EXPECT_EQ(global_cur_zvtime_end_word, end + 1);
    EXPECT_STREQ(global_cur_dt_str, "2024-03-05 09:05:03");
    EXPECT_EQ(zv_get_current_local_time(), &marker);
    // Unsigned differences stay right when the tick counter wraps: from 0xFFFFFFFE to 1 is 3.
    EXPECT_LE(global_cur_tick_count - tick_before, tick_after - tick_before) << "the tick of the refresh";

    // Also replaces the cached pointer to marker, a local variable that the process-wide state
    // would otherwise still point to after the test returns.
    zv_set_current_time(nullptr);
    EXPECT_EQ(zv_get_current_local_time(), nullptr);
    EXPECT_EQ(global_cur_zvtime_end_word, end + 2);
}

} // namespace

}  // namespace rvi_t_date_text_test

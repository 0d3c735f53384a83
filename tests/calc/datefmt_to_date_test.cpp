/*
 * Checks the conversion of text to date, time and timestamp values by a format model, comparing
 * return codes and stored values with fixed expectations. Table-driven tests parse a format with
 * the fixture's model(), run the text through read() or read_tz(), and compare the result; later
 * tests call the entry points and single parsing steps directly. Some formats get a fast layout
 * and others go through the general path, so several cases run on both roads and expect the same
 * answer. The fixture's clock is shared state: fields missing from the text come from it, so a
 * test that moves it with clock_at() changes the expectations that follow.
 */
#include "calc/datefmt_to_date.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calc/date_parse.h"
#include "calc/datefmt_to_char.h"
#include "calc/datefmt_todate_testing.h"

namespace rvi_t_datefmt_to_date_test { // own names: the test programs are unity builds

namespace {

constexpr int32_t kDate = ZVTIME_DT_DATE;
constexpr int32_t kTime = ZVTIME_DT_TIME;
constexpr int32_t kStamp = ZVTIME_DT_TIMESTAMP;

// One conversion: text by format for a data type, and what it must give.
struct row {
    // Compared without regard to NUL bytes inside it, because a plain C string ends at the first
    // one; texts with embedded NULs have a table of their own further down.
    const char* text;
    const char* format;
    int32_t dtype;
    // A nonzero code must match exactly. Examples from the tables: -6131 for 2024-02-30 or a
    // weekday that contradicts the date, -6130 for two dashes where the format has one, -6118 for
    // text left over after the date.
    int32_t rc;
    // Rows that expect a failure pass {} here, and check() does not look at it for them.
    zvtime want; // when rc is 0
    const char* why;
};

// Adds the table runner to the base fixture. The tests take raw model pointers from model() and
// free none of them, so ownership stays on the fixture's side.
class ToDate : public ToDateTest {
  protected:
    // Runs every row in order. The default precision 9 is handed to the format parse, where a
    // plain FF then becomes FF9; a test that needs FF left open calls model() itself with -1.
    void check(const std::vector<row>& rows, int32_t prec = 9)
    {
        for (const row& r : rows) {
            const dfm* m = model(r.format, prec);
            // A null model ends check() at this row, so the remaining rows of the table are not
            // run. The ASSERT returns from this helper only; the calling test continues after it.
            ASSERT_NE(m, nullptr) << r.format;
            // A fresh result per row, so a value from an earlier row cannot satisfy a later one.
            const result got = read(m, r.text, r.dtype);
            if (r.rc != 0) {
                EXPECT_EQ(got.rc, r.rc)
                    << "'" << r.text << "' by '" << r.format << "': " << r.why << " -> " << got;
            } else {
                // The code and the value are separate expectations: a wrong code is reported, and
                // the value is still compared and printed.
                EXPECT_EQ(got.rc, 0) << "'" << r.text << "' by '" << r.format << "': " << r.why;
                EXPECT_EQ(got.v, r.want) << "'" << r.text << "' by '" << r.format << "': " << r.why;
            }
        }
    }
};

// The clock of the fixture reads 2024-07-15: the defaults are 2024-07-01.
TEST_F(ToDate, EdgeList)
{
    // Worked values: 2024 is a leap year, so day 060 is 31 + 29, the 29th of February. "75" by RR
    // in 2024 falls back to 1975, while "5" by Y keeps 202x and gives 2025. 2024-02-30 appears
    // once with dashes and once with blanks in the format, to send it through the fast layout and
    // the general path.
    check({
        {"2024/03/05", "YYYY-MM-DD", kDate, 0, tv(2024, 3, 5), "any punctuation as long as the literal"},
        {"2024--03-05", "YYYY-MM-DD", kDate, -6130, {}, "two characters for a one-byte literal"},
        {"2024 03 05", "YYYY-MM-DD", kDate, 0, tv(2024, 3, 5), "blanks for punctuation"},
        {"20240305 10", "YYYY-MM-DD HH24", kStamp, 0, tv(2024, 3, 5, 10),
         "YYYY takes four digits of the run"},
        {"2024-3-5 10", "YYYY-MM-DD HH24", kStamp, 0, tv(2024, 3, 5, 10), "short fields"},
        {"2024-3-5 10", "FXYYYY-MM-DD HH24", kStamp, -6130, {}, "exact mode wants two month digits"},
        {"24-03-05", "RR-MM-DD", kDate, 0, tv(2024, 3, 5), "RR in 2024"},
        {"75-03-05", "RR-MM-DD", kDate, 0, tv(1975, 3, 5), "RR window back"},
        {"5", "YY", kDate, 0, tv(2005, 7, 1), "YY: the hundreds of this year"},
        {"5", "Y", kDate, 0, tv(2025, 7, 1), "Y: the tens of this year"},
        {"03:04 PM", "HH:MI AM", kStamp, 0, tv(2024, 7, 1, 15, 4), "PM after the hour"},
        {"12:00 AM", "HH:MI AM", kStamp, 0, tv(2024, 7, 1, 0, 0), "12 AM is midnight"},
        {"12:30 PM", "HH12:MI PM", kStamp, 0, tv(2024, 7, 1, 12, 30), "12 PM is noon"},
        {"13:00 PM", "HH:MI AM", kStamp, -6168, {}, "HH above 12"},
        {"13:00 PM", "HH24:MI AM", kStamp, -6168, {}, "a meridian after an hour above 12"},
        {"PM 03", "AM HH", kStamp, 0, tv(2024, 7, 1, 15), "PM before the hour"},
        {"AM 12", "AM HH", kStamp, 0, tv(2024, 7, 1, 0), "AM before 12"},
        {"P.M. 03", "A.M. HH", kStamp, 0, tv(2024, 7, 1, 15), "dotted meridian"},
        {"2024-02-30", "YYYY-MM-DD", kDate, -6131, {}, "a day beyond the month (fast layout)"},
        {"2024-02-30", "YYYY MM DD", kDate, -6131, {}, "a day beyond the month (general path)"},
        {"2024 060", "YYYY DDD", kDate, 0, tv(2024, 2, 29), "day of year in a leap year"},
        {"2024-03 060", "YYYY-MM DDD", kDate, -6131, {}, "DDD against the month"},
        {"2024-03-05 Monday", "YYYY-MM-DD DAY", kDate, -6131, {}, "5 March 2024 is a Tuesday"},
        {"2024-03-05 TUESDAY", "YYYY-MM-DD DAY", kDate, 0, tv(2024, 3, 5), "the right day"},
        {"2024-03-05 tue", "YYYY-MM-DD DY", kDate, 0, tv(2024, 3, 5), "abbreviated, any case"},
        {"2024-03-05", "YYYY-MM-DD HH24:MI:SS", kStamp, 0, tv(2024, 3, 5), "no time: midnight"},
        {"2024-03-05 10:11:12", "YYYY-MM-DD", kStamp, 0, tv(2024, 3, 5), "layout 1 drops a time"},
        {"2024-03-05 xyz", "YYYY-MM-DD", kStamp, -6118, {}, "text after the date"},
        {"2024-03-05T10:11:12", "YYYY-MM-DD", kStamp, -6118, {}, "no time at the T: general path"},
        {"10:11:12.1234567891", "HH24:MI:SS.FF9", kTime, -6138, {}, "a tenth fraction digit"},
        {"12.345", "SS.FF2", kStamp, 0, tv(2024, 7, 1, 0, 0, 12, 340000000), "FF2 truncates"},
        {"2460375", "J", kDate, 0, tv(2024, 3, 5), "a Julian day"},
        {"1582-10-10", "YYYY-MM-DD", kDate, 0, tv(1582, 10, 15), "a gap day becomes the 15th"},
        {"1582-10-10 10:00", "YYYY-MM-DD HH24:MI", kStamp, 0, tv(1582, 10, 15, 10), "also for timestamps"},
    });
}

// TO_CHAR prints the dotted meridian and era elements as the two letters
// (A.M. gives "PM"); TO_DATE with the same model reads that back, as well as
// the dotted form.  Reading only the dotted form refused what TO_CHAR wrote.
TEST_F(ToDate, DottedMeridianAndEraReadWhatToCharWrote)
{
    // The tolerance goes one way. A dotted element accepts "PM" and "P.M.", but a plain AM element
    // accepts two letters only, so "03 P.M." by "HH AM" leaves text over and fails. Which meridian
    // or era the format names does not matter: "12 am" by "HH P.M." is midnight.
    check({
        {"03 PM", "HH A.M.", kStamp, 0, tv(2024, 7, 1, 15), "two letters for a dotted meridian"},
        {"03 p.m.", "HH A.M.", kStamp, 0, tv(2024, 7, 1, 15), "the dotted form, any case"},
        {"12 am", "HH P.M.", kStamp, 0, tv(2024, 7, 1, 0), "12 AM is midnight"},
        {"AM 12", "P.M. HH", kStamp, 0, tv(2024, 7, 1, 0), "before the hour"},
        {"03 P.X.", "HH A.M.", kStamp, -6118, {}, "neither form"},
        {"03 PX", "HH A.M.", kStamp, -6118, {}, "neither form, two letters"},
        {"03 P.M.", "HH AM", kStamp, -6118, {}, "a two-letter element takes two letters only"},
        {"0044 BC", "YYYY A.D.", kDate, 0, tv(-44, 7, 1), "two letters for a dotted era"},
        {"0044 b.c.", "YYYY A.D.", kDate, 0, tv(-44, 7, 1), "the dotted era, any case"},
        {"AD 0044", "B.C. YYYY", kDate, 0, tv(44, 7, 1), "AD before the year"},
        {"0044 BX", "YYYY B.C.", kDate, -6118, {}, "no era"},
    });
    // Every value TO_CHAR writes with such a model reads back to the same value.
    const char* models[] = {"YYYY-MM-DD HH:MI:SS A.M.", "YYYY-MM-DD HH12:MI:SS P.M.",
                            "A.M. HH12 MI SS YYYY MM DD", "YYYY-MM-DD HH24:MI:SS B.C.",
                            "A.D. YYYY-MM-DD HH:MI:SS P.M."};
    // Chosen for the twelve-hour clock: 00:07:09 must print as 12 AM, 12:00:00 as 12 PM and
    // 13:59:59 as 01 PM. The last value has a negative year, which the text can carry only as an
    // era.
    const zvtime values[] = {tv(2024, 3, 5, 0, 7, 9), tv(2024, 3, 5, 12, 0, 0), tv(2024, 3, 5, 13, 59, 59),
                             tv(1999, 12, 31, 23, 0, 1), tv(-44, 3, 15, 11, 0, 0)};
    // Five models by five values, less the year -44 under the three models without an era, leaves
    // 22 round trips.
    for (const char* f : models) {
        for (zvtime v : values) {
            // The two patterns find A.D. and B.C. but not the meridians, since "A.M." and "P.M."
            // contain neither ".D." nor ".C.".
            if (v.year < 0 && strstr(f, ".D.") == nullptr && strstr(f, ".C.") == nullptr)
                continue; // a year before 1 comes back only through the era
            // Zero-filled, so strlen() below finds an end even if the writer adds no terminator of
            // its own.
            char text[128] = {};
            // The writer takes a pointer to a value that is not const; a copy keeps v intact for
            // the comparison at the end of the loop.
            zvtime in = v;
            ASSERT_EQ(date_to_char(&env_, 1, 0, &in, f, 9, text), 0) << f;
            // Starts at 0001-01-01, which is not among the values, so a reader that returned 0
            // without storing anything would be noticed.
            zvtime back = tv(1, 1, 1);
            EXPECT_EQ(char_to_date_with_alen(&env_, 1, 0, text, static_cast<uint32_t>(strlen(text)), f,
                                             static_cast<uint32_t>(strlen(f)), kStamp, &back, 0),
                      0)
                << "'" << text << "' by '" << f << "'";
            EXPECT_EQ(back, v) << "'" << text << "' by '" << f << "'";
        }
    }
}

// The same model is read under both settings of a global switch, which shows that the switch is
// consulted when text is read and not fixed when the format is parsed.
TEST_F(ToDate, Layout1TrailingTimeFollowsTheRestrictionWord)
{
    // Off (the default): a time after the date is checked by the time
    // layout and dropped.  On: the general path decides, and it takes no
    // text after the last element.
    const dfm* m = model("YYYY-MM-DD");
    // Without this layout the text would go straight to the general path, and the rows that drop a
    // trailing time would no longer test what they describe.
    ASSERT_EQ(m->fast_layout, DFM_FAST_Y_MM_DD);
    struct {
        int32_t restrict_word;
        const char* text;
        int32_t rc;
        const char* why;
    } rows[] = {
        {0, "2024-03-05 10:11:12", 0, "time dropped"},
        {0, "2024-03-05 29:99:99", 0, "the dropped time is only cut, never range-checked"},
        {0, "2024-03-05 10:11:12.5", 0, "a fraction is checked and dropped too"},
        {0, "2024-03-05 10::11", -6118, "the time layout refuses; so does the general path"},
        {1, "2024-03-05 10:11:12", -6118, "restricted: text after the date"},
        {1, "2024-03-05", 0, "restricted: the date alone still reads"},
    };
    for (const auto& r : rows) {
        // Set before each read because the setting is process-wide and would otherwise carry over
        // from the row before.
        global_calc_var.date_fast_restrict = r.restrict_word;
        const result got = read(m, r.text, kStamp);
        EXPECT_EQ(got.rc, r.rc) << r.restrict_word << " '" << r.text << "': " << r.why << " -> " << got;
        // The dropped time must leave no trace: even with kStamp as the type, the value is
        // midnight of the date.
        if (r.rc == 0)
            EXPECT_EQ(got.v, tv(2024, 3, 5)) << r.restrict_word << " '" << r.text << "': " << r.why;
    }
}

// Covers the format elements singly, each with a text it accepts and, for many, one just outside
// its range or form.
TEST_F(ToDate, ElementsOneByOne)
{
    // Missing leading digits come from the clock's year: "245" by YYY is 2000 + 245 = 2245. A
    // missing day becomes 1, so "2,024-03" gives 2024-03-01. D counts Sunday as 1, so with the
    // default date 2024-07-01, a Monday, "10 2" agrees and "10 7" contradicts it. SS of 60 has its
    // own code, -6137, unlike MI of 60 and HH24 of 24, which give -6118.
    check({
        {"0044 BC", "YYYY BC", kDate, 0, tv(-44, 7, 1), "BC after the year negates it"},
        {"bc 0044", "AD YYYY", kDate, 0, tv(-44, 7, 1), "BC before the year: the year stays negative"},
        {"AD 0044", "BC YYYY", kDate, 0, tv(44, 7, 1), "AD leaves it"},
        {"B.C. 44", "A.D. YYYY", kDate, 0, tv(-44, 7, 1), "dotted era"},
        {"XX 44", "AD YYYY", kDate, -6118, {}, "no era"},
        {"-44-03-05", "SYYYY-MM-DD HH24", kDate, 0, tv(-44, 3, 5), "SYYYY sign"},
        {"x44", "SYYYY", kDate, -6130, {}, "SYYYY without sign or digit"},
        {"2,024-03", "Y,YYY-MM", kDate, 0, tv(2024, 3, 1), "commas skipped"},
        {"20,245", "Y,YYY", kDate, -6118, {}, "five digits"},
        {"245", "YYY", kDate, 0, tv(2245, 7, 1), "YYY: the thousands of this year"},
        {"20240305", "YYYYMMDDHH24", kDate, 0, tv(2024, 3, 5), "bare model on the general path"},
        {"MAR 05 2024", "MONTH DD YYYY", kDate, 0, tv(2024, 3, 5), "MONTH takes the abbreviation too"},
        {"march 05 2024", "MON DD YYYY", kDate, 0, tv(2024, 3, 5), "MON takes the full name"},
        {"2024-mar-05", "YYYY-MM-DD", kDate, 0, tv(2024, 3, 5), "MM takes an English name"},
        {"2024-xx-05", "YYYY-MM-DD", kDate, -6118, {}, "no month"},
        {"2024-03-32", "YYYY-MM-DD HH24", kDate, -6118, {}, "DD above 31"},
        {"2024-03-5", "FXYYYY-MM-DD", kDate, -6130, {}, "one day digit in exact mode"},
        {"2024/03/05", "FXYYYY-MM-DD", kDate, -6130, {}, "exact mode wants the literal itself"},
        {"2024-03-05", "FXYYYY-MM-DD", kDate, 0, tv(2024, 3, 5), "exact mode"},
        {"2024-3-05", "YYYY-FXMM-DD", kDate, -6130, {}, "FX in a literal: the fast layout stands aside"},
        {"2024 03", "FXYYYY MM", kDate, 0, tv(2024, 3, 1), "a blank literal matches blanks"},
        {"202403", "FXYYYY MM", kDate, -6130, {}, "... and needs one"},
        {"2024 at 03", "YYYY \"at\" MM", kDate, 0, tv(2024, 3, 1), "quoted literal"},
        {"2024 AT 03", "YYYY \"at\" MM", kDate, 0, tv(2024, 3, 1), "quoted literal without case"},
        {"2024 on 03", "YYYY \"at\" MM", kDate, -6130, {}, "quoted literal mismatch"},
        {"2024 at .03", "YYYY \"at\" MM", kDate, -6130, {}, "punctuation after a quoted literal"},
        {"2024+03", "YYYY-MM", kDate, 0, tv(2024, 3, 1), "a '+' before a number does not count"},
        {"2024-+03", "YYYY-MM", kDate, 0, tv(2024, 3, 1), "... also after the separator"},
        {"10 7", "HH24 D", kStamp, -6131, {}, "2024-07-01 is a Monday (2)"},
        {"10 2", "HH24 D", kStamp, 0, tv(2024, 7, 1, 10), "the right weekday"},
        {"10 8", "HH24 D", kStamp, -6118, {}, "D above 7"},
        {"24", "HH24", kStamp, -6118, {}, "HH24 above 23"},
        {"10:60", "HH24:MI", kStamp, -6118, {}, "MI above 59"},
        {"10:10:60", "HH24:MI:SS", kStamp, -6137, {}, "SS above 59"},
        {"x", "HH24", kStamp, -6130, {}, "no hour digit"},
        {"1:2:3", "FXHH24:MI:SS", kStamp, -6130, {}, "one hour digit in exact mode"},
        {"05 +05:30", "DD TZH:TZM", kDate, 0, tv(2024, 7, 5), "zones read but not kept for DATE"},
        {"2024-03-05 10:11:12 junk",
         "YYYY-MM-DD HH24:MI:SS",
         kStamp,
         -6118,
         {},
         "text after the last element"},
        {"2024-03-05 10:11:12   ", "YYYY-MM-DD HH24:MI:SS", kStamp, 0, tv(2024, 3, 5, 10, 11, 12),
         "blanks after"},
        {"05.03.2024 10:11:12.",
         "DD.MM.YYYY HH24:MI:SS",
         kStamp,
         -6130,
         {},
         "punctuation after the last element"},
        {"2024-03-05 10:11:12.", "YYYY-MM-DD HH24:MI:SS", kStamp, 0, tv(2024, 3, 5, 10, 11, 12),
         "the fast layout takes an empty fraction"},
        {"  2024-03", "YYYY-MM-DD", kDate, 0, tv(2024, 3, 1), "text may end before the last element"},
        {"/2024-03-05", "YYYY-MM-DD", kDate, -6130, {}, "punctuation before the first element"},
        {"2024-03-05 10.11.12.5 PM", "YYYY-MM-DD HH12.MI.SS.FF AM", kStamp, 0,
         tv(2024, 3, 5, 22, 11, 12, 500000000), "the default timestamp format's shape"},
        {"2024-03-05 10:11:12.123456789123",
         "YYYY-MM-DD HH24:MI:SS.*",
         kStamp,
         -6118,
         {},
         "'*' reads nine digits; the rest is left over"},
        {"2024-03-05 10:11:12.1", "YYYY-MM-DD HH24:MI:SS.FF", kStamp, 0,
         tv(2024, 3, 5, 10, 11, 12, 100000000), "FF9 by the parse"},
    });
}

// Separates two precisions: the one fixed in the format as FFn, which cuts digits, and the one set
// on the parsed model for a plain FF, which decides only whether digits are read.
TEST_F(ToDate, FractionsByPrecision)
{
    // Parsed with precision -1, FF stays the element whose digits the
    // session's precision decides: 0 reads none, 1 .. 9 (and unset) keep
    // every digit read; the conversions round to the column afterwards.
    dfm* m = model("HH24:MI:SS.FF", -1);
    ASSERT_NE(m, nullptr);
    // Had the parse replaced FF by a numbered element, setting the precision afterwards would have
    // nothing to act on and the rows below would prove nothing.
    ASSERT_EQ(m->last->code, DFM_FF);
    // Precision 3 still keeps 123456000 ns, not 123000000, because no digit is cut here. With 0
    // the element reads no digit, so "10:11:12" passes and the 5 in "10:11:12.5" is left over. Ten
    // digits fail with -6138 even though the last one is a zero.
    struct {
        int16_t msec;
        const char* text;
        int32_t rc;
        int32_t ns;
    } rows[] = {
        {-1, "10:11:12.123456", 0, 123456000},
        {3, "10:11:12.123456", 0, 123456000},
        {6, "10:11:12.123456789", 0, 123456789},
        {9, "10:11:12.1234567890", -6138, 0},
        {0, "10:11:12", 0, 0},
        {0, "10:11:12.5", -6118, 0},
    };
    for (const auto& r : rows) {
        // Changes the parsed model in place, which is why m is not const and why each row sets its
        // own precision before reading.
        dfm_set_msec(m, r.msec);
        const result got = read(m, r.text, kStamp);
        EXPECT_EQ(got.rc, r.rc) << r.msec << " " << r.text;
        if (r.rc == 0)
            EXPECT_EQ(got.v, tv(2024, 7, 1, 10, 11, 12, r.ns)) << r.msec << " " << r.text;
    }
    // FFn truncates to n digits.
    const dfm* ff3 = model("HH24:MI:SS.FF3");
    // The digits 456 are cut, not rounded into the third place, and .123 becomes 123000000 ns.
    EXPECT_EQ(read(ff3, "10:11:12.123456").v, tv(2024, 7, 1, 10, 11, 12, 123000000));
}

// Defaults are looked up when text is read, not when the format is parsed: the models made at the
// top are used again after the clock moves and then give the new year and month.
TEST_F(ToDate, DefaultsComeFromTheClock)
{
    const dfm* hm = model("HH24:MI");
    const dfm* dd = model("DD");
    const dfm* mm = model("MM");
    const dfm* time_layout = model("HH:MI:SS");
    // This format has a fast layout, so the test also covers the clock's defaults on that road;
    // the formats with fewer elements are there for comparison.
    ASSERT_EQ(time_layout->fast_layout, DFM_FAST_HH_MI_SS);
    // Year and month are the clock's, but the day is 1 and not the clock's 15. Once the text gives
    // a month, as "03" does, only the year is taken from the clock.
    EXPECT_EQ(read(hm, "10:30").v, tv(2024, 7, 1, 10, 30));
    EXPECT_EQ(read(dd, "15").v, tv(2024, 7, 15));
    EXPECT_EQ(read(mm, "03").v, tv(2024, 3, 1));
    EXPECT_EQ(read(time_layout, "10:30:05").v, tv(2024, 7, 1, 10, 30, 5));
    // Moves year and month only; the clock's day stays 15, as the TIME expectation of 2031-12-15
    // further down relies on.
    clock_at(2031, 12);
    EXPECT_EQ(read(hm, "10:30").v, tv(2031, 12, 1, 10, 30));
    EXPECT_EQ(read(time_layout, "10:30:05").v, tv(2031, 12, 1, 10, 30, 5));
    EXPECT_EQ(read(dd, "31").v, tv(2031, 12, 31));
    // TIME takes today's date when the value is built.
    EXPECT_EQ(read(hm, "10:30", kTime).v, tv(2031, 12, 15, 10, 30));
    // With the current-time flag the date is the same (only the zone of the
    // clock reading differs).
    zvtime v;
    // The counted reader is called directly because the flag is its last argument. ASSERT guards
    // the comparison after it, since v holds no value until a call succeeds.
    ASSERT_EQ(char_to_date_simple_with_alen("10:30", 5, hm, kStamp, &v, 1), 0);
    EXPECT_EQ(v, tv(2031, 12, 1, 10, 30));

    // Looks at the defaults themselves, before any text is applied to them.
    dfm_parts p;
    zvtime_dfm_default(&p, 0);
    EXPECT_EQ(p.year, 2031);
    EXPECT_EQ(p.month, 12);
    EXPECT_EQ(p.day, 1);
    EXPECT_EQ(p.dow, 2); // 2031-12-01 is a Monday
    // January to November of 2031 have 365 - 31 = 334 days, so 1 December is day 335.
    EXPECT_EQ(p.doy, 335);
    EXPECT_EQ(p.tz_sign, DFM_ZONE_SIGN_NONE);
    // Month and day already hold defaults, yet they are not marked as given. The time of day
    // starts at midnight.
    EXPECT_EQ(p.hour + p.minute + p.second + p.fraction + p.month_given + p.day_given + p.hour_given, 0);
}

// Two-digit years by RR depend on the half of the century the clock is in. The three formats
// differ in how many digits the element may take: RR alone takes up to four, RRRR four or two, and
// RR directly followed by MM exactly two.
TEST_F(ToDate, CenturyWindow)
{
    const dfm* rr = model("RR");
    const dfm* rrrr = model("RRRR");
    const dfm* rrmm = model("RRMM");
    // In 2024, "49" is 2000 + 49 and "50" is 1900 + 50; in 2075, "24" is 2100 + 24 and "80" is
    // 2000 + 80. The rows around 1999, 2000, 2049, 2050, 2099 and 2100 pin the points where the
    // half or the century changes. Three or four digits bypass the window, so "0123" is the year
    // 123.
    struct {
        int32_t clock_year;
        const dfm* m;
        const char* text;
        int32_t rc;
        int32_t year;
        const char* why;
    } rows[] = {
        {2024, rr, "49", 0, 2049, "below 50 in the first half: this century"},
        {2024, rr, "50", 0, 1950, "50 in the first half: the century before"},
        {2024, rr, "5", 0, 2005, "one digit is 05"},
        {2024, rr, "005", 0, 2005, "leading zeros go first"},
        {2024, rr, "00", 0, 2000, "00"},
        {2024, rr, "123", 0, 123, "three digits as they are"},
        {2024, rr, "0123", 0, 123, "four digits as they are"},
        {2024, rrrr, "1999", 0, 1999, "RRRR of four digits"},
        {2024, rrrr, "99", 0, 1999, "RRRR of two digits takes the window"},
        {2075, rr, "24", 0, 2124, "below 50 in the second half: the next century"},
        {2075, rr, "80", 0, 2080, "50 and above in the second half: this century"},
        {2050, rr, "49", 0, 2149, "2050 is in the second half"},
        {2049, rr, "50", 0, 1950, "2049 is in the first half"},
        {1999, rr, "24", 0, 2024, "1999 is in the second half: below 50 is the next century"},
        {1999, rr, "99", 0, 1999, "1999: 99 is this century"},
        {2000, rr, "99", 0, 1999, "2000 is in the first half: 50 and above is the century before"},
        {2000, rr, "00", 0, 2000, "2000: 00 is this century"},
        {2099, rr, "49", 0, 2149, "2099 is in the second half"},
        {2100, rr, "50", 0, 2050, "2100 is in the first half"},
        {2100, rr, "49", 0, 2149, "2100: below 50 is this century"},
        {2024, rrrr, "50", 0, 1950, "RRRR of two digits at the window's edge"},
        {2024, rrrr, "49", 0, 2049, ""},
        {2024, rr, "0049", 0, 49, "four digits are no window year"},
        {2024, rrmm, "2403", 0, 2024, "bare and followed: two digits"},
        {2024, rrmm, "2", -6132, 0, "bare and followed with one digit"},
        {2024, rr, "x", -6130, 0, "no digit"},
    };
    for (const auto& r : rows) {
        // Each row names its own clock year; the models are shared, so the window must follow the
        // clock at read time.
        clock_at(r.clock_year, 7);
        const result got = read(r.m, r.text, kDate);
        // A wrong code ends the whole test here, since the value would mean nothing.
        ASSERT_EQ(got.rc, r.rc) << r.why;
        if (r.rc == 0)
            EXPECT_EQ(got.v.year, r.year) << r.clock_year << " '" << r.text << "': " << r.why;
    }
    // Depends on the clock left by the last row, which is 2024. Under a clock of 2075 the same
    // "24" would be 2124.
    EXPECT_EQ(read(rrmm, "2403").v, tv(2024, 3, 1));

    // The conversion on its own: the value, the number of digits read, 1 for the RR window, the
    // current year and the result. One digit keeps the decade (2020 + 5), two keep the century
    // (2000 + 75), three keep the thousands (2000 + 5), and the window turns 75 into 1975.
    int32_t y = 0;
    EXPECT_EQ(dfm_year_convert(5, 1, 0, 2024, &y), 0);
    EXPECT_EQ(y, 2025);
    EXPECT_EQ(dfm_year_convert(75, 2, 0, 2024, &y), 0);
    EXPECT_EQ(y, 2075);
    EXPECT_EQ(dfm_year_convert(75, 2, 1, 2024, &y), 0);
    EXPECT_EQ(y, 1975);
    EXPECT_EQ(dfm_year_convert(5, 3, 0, 2024, &y), 0);
    EXPECT_EQ(y, 2005);
    // Just outside the range at both ends: 9999 is the last year, and the first Julian day falls
    // in -4712.
    EXPECT_EQ(dfm_year_convert(10000, 4, 0, 2024, &y), -6132);
    EXPECT_EQ(dfm_year_convert(-4713, 4, 0, 2024, &y), -6132);
}

// The edges of the October 1582 gap on both roads (fast layout and general path) and by day
// of year: the last Julian day and the first Gregorian day stay, every gap day becomes the 15th.
TEST_F(ToDate, CalendarGapEdges)
{
    // January to September of 1582 have 273 days, so day 277 is 4 October and day 278 would be the
    // 5th, which is in the gap. Days 278 to 287 all move to the 15th, and 288 is the 15th by
    // itself, so eleven day numbers give one date. No later number shifts, which is why 365 is
    // still 31 December.
    check({
        {"1582-10-04", "YYYY-MM-DD", kDate, 0, tv(1582, 10, 4), "the last Julian day stays"},
        {"1582-10-05", "YYYY-MM-DD", kDate, 0, tv(1582, 10, 15), "the first gap day"},
        {"1582-10-14", "YYYY-MM-DD", kDate, 0, tv(1582, 10, 15), "the last gap day"},
        {"1582-10-15", "YYYY-MM-DD", kDate, 0, tv(1582, 10, 15), "the first Gregorian day stays"},
        {"1582 10 04", "YYYY MM DD", kDate, 0, tv(1582, 10, 4), "general path: the last Julian day"},
        {"1582 10 05", "YYYY MM DD", kDate, 0, tv(1582, 10, 15), "general path: the first gap day"},
        {"1582 10 14", "YYYY MM DD", kDate, 0, tv(1582, 10, 15), "general path: the last gap day"},
        {"1582 10 15", "YYYY MM DD", kDate, 0, tv(1582, 10, 15), "general path: the first Gregorian day"},
        {"1582-10-14 23:59", "YYYY-MM-DD HH24:MI", kStamp, 0, tv(1582, 10, 15, 23, 59), "the time is kept"},
        // Day numbers of 1582 run on as if the gap had its days: 278 to 287 name gap days.
        {"1582 277", "YYYY DDD", kDate, 0, tv(1582, 10, 4), "day 277 is the last Julian day"},
        {"1582 278", "YYYY DDD", kDate, 0, tv(1582, 10, 15), "day 278 is the first gap day"},
        {"1582 287", "YYYY DDD", kDate, 0, tv(1582, 10, 15), "day 287 the last gap day"},
        {"1582 288", "YYYY DDD", kDate, 0, tv(1582, 10, 15), "day 288 the first Gregorian day"},
        {"1582 289", "YYYY DDD", kDate, 0, tv(1582, 10, 16), "and day 289 the next"},
        {"1582 365", "YYYY DDD", kDate, 0, tv(1582, 12, 31), "the year still has 365 numbers"},
        {"1582 366", "YYYY DDD", kDate, -6174, {}, "and no 366th"},
    });
}

// Elements that state the same thing twice must agree, and an element that states more than the
// others fills in what they leave out.
TEST_F(ToDate, ConsistencyOfDddDayOfWeekAndSssss)
{
    // Day 065 is 31 + 29 + 5, the 5th of March. 49530 seconds are 13 * 3600 + 45 * 60 + 30, hence
    // 13:45:30, and an hour of 12 or a minute of 46 beside it fails. Day 367 is outside the
    // element's range (-6118), whereas 366 in 2023 is refused only because of the year (-6174).
    // Weekdays run on over the switch: Thursday 4 October is followed by Friday the 15th.
    check({
        {"2024-03-05 065", "YYYY-MM-DD DDD", kDate, 0, tv(2024, 3, 5), "DDD agrees"},
        {"2024-03-05 066", "YYYY-MM-DD DDD", kDate, -6131, {}, "DDD disagrees"},
        {"2024-02 060", "YYYY-MM DDD", kDate, 0, tv(2024, 2, 29), "the month agrees, the day is filled"},
        {"29 060 2024", "DD DDD YYYY", kDate, 0, tv(2024, 2, 29), "the day agrees, the month is filled"},
        {"2023 366", "YYYY DDD", kDate, -6174, {}, "no day 366 in 2023"},
        {"2024 367", "YYYY DDD", kDate, -6118, {}, "DDD above 366"},
        {"2024 000", "YYYY DDD", kDate, -6118, {}, "DDD of 0"},
        {"1582 300", "YYYY DDD", kDate, 0, tv(1582, 10, 27), "day counts run on across the gap"},
        {"2024-03-05 3", "YYYY-MM-DD D", kDate, 0, tv(2024, 3, 5), "Tuesday is 3"},
        {"2024-03-05 4", "YYYY-MM-DD D", kDate, -6131, {}, "not a Wednesday"},
        {"1582-10-15 6", "YYYY-MM-DD D", kDate, 0, tv(1582, 10, 15), "the first Gregorian day, a Friday"},
        {"1582-10-04 5", "YYYY-MM-DD D", kDate, 0, tv(1582, 10, 4), "the last Julian day, a Thursday"},
        {"2024-03-05 49530", "YYYY-MM-DD SSSSS", kStamp, 0, tv(2024, 3, 5, 13, 45, 30),
         "seconds past midnight"},
        {"2024-03-05 13 49530", "YYYY-MM-DD HH24 SSSSS", kStamp, 0, tv(2024, 3, 5, 13, 45, 30),
         "hour agrees"},
        {"2024-03-05 12 49530", "YYYY-MM-DD HH24 SSSSS", kStamp, -6131, {}, "hour disagrees"},
        {"2024-03-05 46 49530", "YYYY-MM-DD MI SSSSS", kStamp, -6131, {}, "minute disagrees"},
        {"2024-03-05 86399", "YYYY-MM-DD SSSSS", kStamp, 0, tv(2024, 3, 5, 23, 59, 59), "the last second"},
        {"2024-03-05 86400", "YYYY-MM-DD SSSSS", kStamp, -6118, {}, "a day has 86400 seconds"},
        {"2024-03-05 0000000000001", "YYYY-MM-DD SSSSS", kStamp, 0, tv(2024, 3, 5, 0, 0, 1), "leading zeros"},
        {"2024-03-05 12", "FXYYYY-MM-DD SSSSS", kStamp, -6130, {}, "five digits in exact mode"},
    });
}

// First fixed days around the calendar switch and at both ends of the range, then a sweep that
// compares the reader with separately computed dates.
TEST_F(ToDate, JulianDaysAcrossTheSwitch)
{
    // Julian day numbers have no gap: 2299160 is 4 October 1582 and 2299161 is the 15th, so ten
    // days later is 2299171, the 25th. A missing digit has a code of its own here, -6128, where
    // other numeric elements give -6130.
    check({
        {"2299160", "J", kDate, 0, tv(1582, 10, 4), "the last Julian day"},
        {"2299161", "J", kDate, 0, tv(1582, 10, 15), "the first Gregorian day"},
        {"2299162", "J", kDate, 0, tv(1582, 10, 16), "the day after"},
        {"2299171", "J", kDate, 0, tv(1582, 10, 25), "ten days after"},
        {"0000001", "J", kDate, 0, tv(-4712, 1, 1), "day 1"},
        {"5373484", "J", kDate, 0, tv(9999, 12, 31), "the last day"},
        {"5373485", "J", kDate, -6112, {}, "beyond the last day"},
        {"x", "J", kDate, -6128, {}, "J without a digit"},
        {"24603751", "J", kDate, -6118, {}, "seven digits at most; the eighth is left over"},
        {"2460375 10:00", "J HH24:MI", kStamp, 0, tv(2024, 3, 5, 10), "J with a time"},
    });
    // Every thousandth day against the Julian day number worked out by the
    // reference calendars (Julian before the switch, Gregorian after).
    const dfm* j = model("J");
    // (The calendar has no leap day in -4712, so its day numbers agree
    // with the proleptic Julian ones from March of that year.)
    for (int64_t jd = 1000; jd <= 5373484; jd += 997) {
        // The step of 997 makes 5389 samples and is no multiple of 7 or of a year's length, so the
        // samples drift through months and days.
        int64_t y, m, d;
        // 2299161 is 15 October 1582. Below it the expected date follows the Julian calendar, from
        // it on the Gregorian one.
        if (jd < 2299161) {
            // Inverse of the Julian calendar's day number by search over
            // the reference: step a date until its number matches.
            y = (jd - 1721424) * 4 / 1461 + 1;
            // The year guess counts 1461 days to four years from day 1721424, 1 January of year 1.
            // It can be off by one: for day 1000 the division truncates toward zero and gives
            // -4709, so the loops below must be able to move either way.
            m = 1;
            d = 1;
            // Steps back while 1 January of the guessed year is still after the day.
            while (ref::jdn_julian(y, 1, 1) > jd)
                --y;
            // Steps forward while the next year has already begun; after both loops the day lies
            // inside year y.
            while (ref::jdn_julian(y + 1, 1, 1) <= jd)
                ++y;
            // Stops at the last month that begins on or before the day. The test for 12 comes
            // first, so month 13 is never asked for.
            while (m < 12 && ref::jdn_julian(y, m + 1, 1) <= jd)
                ++m;
            // The first of the month is day 1, not 0.
            d = jd - ref::jdn_julian(y, m, 1) + 1;
        } else {
            // 2440588 is the Julian day number of 1970-01-01, the day from which this function
            // counts. Day 2460375 becomes 19787, which is 2024-03-05.
            ref::civil_from_days(jd - 2440588, y, m, d);
        }
        // The number is written without leading zeros, so the sweep starts with four digits and J
        // must accept fewer than seven.
        const result got = read(j, std::to_string(jd), kDate);
        ASSERT_EQ(got.rc, 0) << jd;
        EXPECT_EQ(got.v, tv(static_cast<int32_t>(y), static_cast<int32_t>(m), static_cast<int32_t>(d))) << jd;
    }
}

// The length given is an upper bound: text ends at the first NUL inside it. Empty or blank text
// has its own return code, distinct from malformed text, and in neither case is the output
// written.
TEST_F(ToDate, NulInsideTheLengthAndEmptyText)
{
    const dfm* m = model("YYYY-MM-DD");
    const dfm* general = model("YYYY MM DD");
    // A value that no row can produce, so an unwanted write shows up.
    const zvtime untouched = tv(1999, 9, 9, 9, 9, 9);
    struct {
        // A std::string keeps embedded NULs, but only when built with an explicit length. Where
        // digits follow the NUL, the literal is split in two, because "\02024" would be read as
        // the octal escape \020 followed by "24".
        std::string text;
        const dfm* m;
        int32_t rc;
        const char* why;
    } rows[] = {
        {std::string("2024-03-05\0garbage", 18), m, 0, "the text ends at the NUL"},
        {std::string("2024 03 05\0 junk", 16), general, 0, "also on the general path"},
        {std::string("2024-03-05") + std::string(32758, '\0'), m, 0, "the buffer's size as the length"},
        {"", m, ZVTIME_EMPTY_TEXT, "empty"},
        {"   \t ", m, ZVTIME_EMPTY_TEXT, "blank"},
        {std::string("\0"
                     "2024-03-05",
                     11),
         m, ZVTIME_EMPTY_TEXT, "empty before the NUL"},
        {std::string("  \0"
                     "2024-03-05",
                     13),
         general, ZVTIME_EMPTY_TEXT, "blank before the NUL"},
    };
    for (const auto& r : rows) {
        // Reset for each row, so that a failing row is checked against the untouched value and not
        // against an earlier success.
        zvtime v = untouched;
        EXPECT_EQ(char_to_date_simple_with_alen(r.text.data(), static_cast<uint32_t>(r.text.size()), r.m,
                                                kDate, &v, 0),
                  r.rc)
            << r.why;
        // On success all rows give the same date; otherwise the output must be exactly as it was.
        EXPECT_EQ(v, r.rc == 0 ? tv(2024, 3, 5) : untouched) << r.why;
    }
    zvtime v = untouched;
    // No text at all counts as empty as long as the length is 0; the two zone readers must report
    // empty text in the same way.
    EXPECT_EQ(char_to_date_simple_with_alen(nullptr, 0, m, kDate, &v, 0), ZVTIME_EMPTY_TEXT);
    EXPECT_EQ(char_to_datetime_tz_simple_with_alen("", 0, m, 23, &v, 480), ZVTIME_EMPTY_TEXT);
    EXPECT_EQ(zvtime_ltz_from_char_with_fmt(" ", 1, m, &v, 6, 480), ZVTIME_EMPTY_TEXT);
    EXPECT_EQ(v, untouched);
    // A failure leaves the value as well.
    EXPECT_EQ(char_to_date_simple_with_alen("2024-13-05", 10, m, kDate, &v, 0), -6131);
    // A null pointer with a length above 0 is an error, not empty text.
    EXPECT_EQ(char_to_date_simple_with_alen(nullptr, 3, m, kDate, &v, 0), -6118);
    EXPECT_EQ(v, untouched);
}

TEST_F(ToDate, TerminatedTextAnswersAsTheCountedReader)
{
    // char_to_date_simple reads terminated text by the session model with
    // the defaults of the clock: the same code and value as the counted
    // reader on the measured text, the general path included when a fast
    // layout refuses, and the October 1582 rule kept.
    const struct {
        // The rows mix formats with a fast layout and one without, successes and failures. Type 2
        // returns 0 without storing anything, so both outputs must still hold their starting
        // value.
        const char* format;
        const char* text;
        int32_t dtype;
        int32_t rc;
    } rows[] = {
        {"YYYY-MM-DD", "2024-03-05", kDate, 0},
        {"YYYY-MM-DD", "2024--03-05", kDate, -6130},
        {"YYYY-MM-DD", "2024-03-05 xyz", kDate, -6118},
        {"YYYY-MM-DD", "1582-10-10", kDate, 0},
        {"YYYY-MM-DD HH24:MI:SS", "2024-03-05 10:11:12", kStamp, 0},
        {"HH24:MI:SS", "10:11:12", kStamp, 0},
        {"YYYY-MM-DD", "", kDate, ZVTIME_EMPTY_TEXT},
        {"DD MON YYYY", "5 MAR 2024", kDate, 0},
        {"YYYY-MM-DD", "2024-02-30", kDate, -6131},
        {"YYYY-MM-DD", "2024-03-05", 2, 0},
    };
    for (const auto& r : rows) {
        const dfm* m = model(r.format);
        // Both start from the same value, so the comparison at the end also covers failures:
        // neither reader may have written anything.
        zvtime want = tv(1999, 9, 9), got = tv(1999, 9, 9);
        // The flag 1 makes the counted reader take the current time for its defaults, the setting
        // under which the two are compared.
        const int32_t want_rc = char_to_date_simple_with_alen(r.text, static_cast<uint32_t>(strlen(r.text)),
                                                              m, r.dtype, &want, 1);
        // Checks the counted reader against the table first; otherwise two readers that are wrong
        // in the same way would pass.
        EXPECT_EQ(want_rc, r.rc) << r.format << " '" << r.text << "' (counted)";
        EXPECT_EQ(char_to_date_simple(r.text, m, r.dtype, &got), r.rc) << r.format << " '" << r.text << "'";
        EXPECT_EQ(got, want) << r.format << " '" << r.text << "'";
    }
    zvtime v = tv(1999, 9, 9);
    EXPECT_EQ(char_to_date_simple("1582-10-10", model("YYYY-MM-DD"), kDate, &v), 0);
    EXPECT_EQ(v, tv(1582, 10, 15)) << "the October 1582 rule";
    EXPECT_EQ(char_to_date_simple(nullptr, model("YYYY-MM-DD"), kDate, &v), ZVTIME_EMPTY_TEXT);
    // With no model only the agreement of the two readers is required; the code itself is not
    // fixed here.
    EXPECT_EQ(char_to_date_simple("2024-03-05", nullptr, kDate, &v),
              char_to_date_simple_with_alen("2024-03-05", 10, nullptr, kDate, &v, 1));
}

TEST_F(ToDate, DataTypes)
{
    const dfm* m = model("YYYY-MM-DD HH24:MI:SS.FF");
    const std::string text = "2024-03-05 10:11:12.5";
    // One text, three types: DATE drops the time, TIME drops the date and puts the clock's
    // 2024-07-15 in its place, and the timestamp keeps both.
    EXPECT_EQ(read(m, text, kDate).v, tv(2024, 3, 5));
    EXPECT_EQ(read(m, text, kTime).v, tv(2024, 7, 15, 10, 11, 12, 500000000)) << "today's date";
    EXPECT_EQ(read(m, text, ZVTIME_DT_TIMESTAMP_NS).v, tv(2024, 3, 5, 10, 11, 12, 500000000));
    // Another type stores nothing.
    zvtime v = tv(1, 2, 3);
    EXPECT_EQ(char_to_date_simple_with_alen(text.data(), static_cast<uint32_t>(text.size()), m, 2, &v, 0), 0);
    // The return code is 0 here, so a caller cannot tell from it that a value was stored.
    EXPECT_EQ(v, tv(1, 2, 3));
    // Range failures of the built value.
    EXPECT_EQ(read(m, "2024-03-05 10:11:60", kStamp).rc, -6137);
    // Compare 24 by HH24, which is refused while reading with -6118. Here 29 passes the layout and
    // fails only when the value is built, with a different code.
    EXPECT_EQ(read(model("HH:MI:SS"), "29:00:00", kStamp).rc, -6135)
        << "layout 7 leaves the hour to the value";
}

// The session offset is 480 minutes, +08:00. It is used when the text has no zone, and also when
// the type keeps none, as in the kStamp row, where the +05:30 of the text is ignored.
TEST_F(ToDate, Zones)
{
    const dfm* m = model("YYYY-MM-DD TZH:TZM");
    // Offsets are in minutes: +05:30 is 5 * 60 + 30 = 330. In "-00:30" the hour is 0 and cannot
    // carry the minus, so the sign has to be kept apart from it to give -30. A zone without a sign
    // is positive.
    struct {
        const char* text;
        int32_t dtype;
        int32_t rc;
        zvtime want;
    } rows[] = {
        {"2024-03-05 +05:30", ZVTIME_DT_TIMESTAMP_TZ, 0, tv(2024, 3, 5, 0, 0, 0, 0, 330)},
        {"2024-03-05 -05:30", ZVTIME_DT_TIMESTAMP_TZ, 0, tv(2024, 3, 5, 0, 0, 0, 0, -330)},
        {"2024-03-05 -00:30", ZVTIME_DT_TIMESTAMP_TZ_NS, 0, tv(2024, 3, 5, 0, 0, 0, 0, -30)},
        {"2024-03-05 05:30", ZVTIME_DT_TIME_TZ, 0, tv(2024, 3, 5, 0, 0, 0, 0, 330)},
        {"2024-03-05", ZVTIME_DT_TIMESTAMP_TZ, 0, tv(2024, 3, 5, 0, 0, 0, 0, 480)},
        {"2024-03-05 +05:30", kStamp, 0, tv(2024, 3, 5, 0, 0, 0, 0, 480)},
        {"2024-03-05 +15:00", ZVTIME_DT_TIMESTAMP_TZ, -6146, {}},
    };
    for (const auto& r : rows) {
        const result got = read_tz(m, r.text, r.dtype, 480);
        if (r.rc != 0) {
            EXPECT_LT(got.rc, 0) << r.text;
            continue;
        }
        EXPECT_EQ(got.rc, 0) << r.text;
        EXPECT_EQ(got.v, r.want) << r.text << " type " << r.dtype;
    }
}

// The instant in the text is moved to the session's offset and the fraction is rounded to the
// requested precision, while the stored zone remains the one from the text.
TEST_F(ToDate, LocalTimeZone)
{
    const dfm* m = model("YYYY-MM-DD HH24:MI:SS.FF TZH:TZM");
    zvtime v = tv(1, 1, 1);
    // 10:00 at +05:30 is 12:30 at +08:00; the zone field keeps the text's.
    ASSERT_EQ(zvtime_ltz_from_char_with_fmt("2024-03-05 10:00:00.1235 +05:30", 31, m, &v, 3 | 0x1000, 480),
              0);
    // 10:00 less 5:30 is 04:30 UTC, plus 8:00 is 12:30. The fraction .1235 at three digits rounds
    // up to .124, unlike FFn in a format, which cuts.
    EXPECT_EQ(v, tv(2024, 3, 5, 12, 30, 0, 124000000, 330));
    // No zone in the text: the session's, no move.
    ASSERT_EQ(zvtime_ltz_from_char_with_fmt("2024-03-05 23:59:59.9999", 24, m, &v, 3, 480), 0);
    // .9999 at three digits becomes a full second, which passes through second, minute and hour
    // into 6 March.
    EXPECT_EQ(v, tv(2024, 3, 6, 0, 0, 0, 0, 480)) << "rounding carries into the next day";
    ASSERT_EQ(zvtime_ltz_from_char_with_fmt("2024-03-05 00:30:00 +08:00", 26, m, &v, 6, -300), 0);
    // 00:30 at +08:00 is 16:30 UTC on 4 March; five hours less is 11:30, so the date moves back a
    // day. The zone is still 480 from the text, not the session's -300.
    EXPECT_EQ(v, tv(2024, 3, 4, 11, 30, 0, 0, 480));
    EXPECT_LT(zvtime_ltz_from_char_with_fmt("2024-03-05 x", 12, m, &v, 6, 480), 0);
}

// These entry points take the format as text and parse it on each call. They also record failures
// on an error stack in env_, which the tests read with stack_names().
TEST_F(ToDate, ByFormatText)
{
    zvtime v = tv(1, 1, 1);
    // An array and not a pointer, so that sizeof gives the length of the text; the 1 taken off is
    // the terminating NUL.
    const char fmt[] = "YYYY-MM-DD HH24:MI:SS.FF";
    ASSERT_EQ(
        char_to_date_with_alen(&env_, 1, 0, "2024-03-05 10:11:12.5", 21, fmt, sizeof fmt - 1, kStamp, &v, 0),
        0);
    EXPECT_EQ(v, tv(2024, 3, 5, 10, 11, 12, 500000000));
    // This variant takes a length for the text but reads the format up to its NUL.
    ASSERT_EQ(char_to_date(&env_, "05-MAR-24", 9, "DD-MON-YY", kDate, &v, 0), 0);
    EXPECT_EQ(v, tv(2024, 3, 5));
    ASSERT_EQ(char_to_datetime_tz_with_alen(&env_, 1, 0, "2024-03-05 -05:30", 17, "YYYY-MM-DD TZH:TZM", 18,
                                            ZVTIME_DT_TIMESTAMP_TZ, &v, 480),
              0);
    EXPECT_EQ(v, tv(2024, 3, 5, 0, 0, 0, 0, -330));
    // The format is taken by its length: what follows is not read.
    ASSERT_EQ(char_to_date_with_alen(&env_, 1, 0, "2024-03", 7, "YYYY-MMxx", 7, kDate, &v, 0), 0);
    // Seven bytes of the format are "YYYY-MM"; had the "xx" been read, the parse would have had an
    // unknown element.
    EXPECT_EQ(v, tv(2024, 3, 1));
    // Success must leave nothing on the stack.
    EXPECT_TRUE(stack_names().empty());

    // Remembered here and compared after the whole series of failures, so that none of them may
    // touch v.
    const zvtime before = v;
    EXPECT_EQ(char_to_date_with_alen(&env_, 1, 0, "2024", 4, "YYYY-Q", 6, kDate, &v, 0), -6127);
    // Innermost function first. A bad format fails inside the parser, and each level on the way
    // out adds its name.
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"dfm_semantic_check", "dfm_parse",
                                                       "parse_date_fmt_with_len", "char_to_date_with_alen"}));
    // Names stay on the stack until cleared; without this the next comparison would also see those
    // of the format failure.
    zverr_stk_clear(&env_);
    EXPECT_EQ(char_to_date(&env_, "2024-02-30", 10, "YYYY-MM-DD", kDate, &v, 0), -6131);
    // The format was good and the text was not, so only the entry point appears. Compare the four
    // names above for a format that does not parse.
    EXPECT_EQ(stack_names(), std::vector<std::string>{"char_to_date"});
    zverr_stk_clear(&env_);
    EXPECT_EQ(char_to_datetime_tz_with_alen(&env_, 1, 0, "x", 1, "YYYY", 4, 23, &v, 480), -6132);
    EXPECT_EQ(stack_names(), std::vector<std::string>{"char_to_datetime_tz_with_alen"});
    zverr_stk_clear(&env_);
    EXPECT_EQ(char_to_date(&env_, "   ", 3, "YYYY", kDate, &v, 0), ZVTIME_EMPTY_TEXT);
    // No format gives the same code as a format that cannot be parsed.
    EXPECT_EQ(char_to_date(&env_, "2024", 4, nullptr, kDate, &v, 0), -6127);
    EXPECT_EQ(v, before);
    // Every kind of field at once, each agreeing with the others.
    std::string many = "YYYY";
    // Blanks keep neighbouring elements apart; without them D and DDD or SS and SSSSS would run
    // together.
    for (const char* e : {"MM", "DD", "HH24", "MI", "SS", "FF", "DDD", "TZH", "TZM", "D", "J", "SSSSS", "AD"})
        many += std::string(" ") + e;
    // The parts repeat one another and must agree: day 065 is 5 March, weekday 3 is Tuesday, J
    // 2460375 is the same date, and 49530 seconds are 13:45:30. A single wrong one would make the
    // call fail.
    const std::string text = "2024 03 05 13 45 30 5 065 +05 30 3 2460375 49530 AD";
    ASSERT_LE(many.size(), 75u);
    EXPECT_EQ(char_to_datetime_tz_with_alen(&env_, 1, 0, text.data(), static_cast<uint32_t>(text.size()),
                                            many.data(), static_cast<uint32_t>(many.size()),
                                            ZVTIME_DT_TIMESTAMP_TZ, &v, 480),
              0);
    // The lone 5 for FF is a decimal fraction, .5 of a second, and so 500000000 ns, not 5 ns.
    EXPECT_EQ(v, tv(2024, 3, 5, 13, 45, 30, 500000000, 330));
}

TEST_F(ToDate, NativeNames)
{
    // The model's language picks the name tables: 0 native by character
    // set, 1 English.
    const std::string utf8_pm = "\xE4\xB8\x8B\xE5\x8D\x88";             // the afternoon word
    const std::string utf8_march = "3\xE6\x9C\x88";                     // 3 and the month word
    const std::string utf8_bc = "\xE5\x85\xAC\xE5\x85\x83\xE5\x89\x8D"; // before the era
    dfm* m = model("DD MONTH YYYY HH:MI AM AD");
    ASSERT_NE(m, nullptr);
    // The language is a property of the parsed model and can be changed without parsing the format
    // again.
    dfm_set_lang(m, 0, 1);
    const std::string text = "05 " + utf8_march + " 0044 03:30 " + utf8_pm + " " + utf8_bc;
    const result got = read(m, text);
    ASSERT_EQ(got.rc, 0) << got;
    // The native words have the same effect as the English ones: 03:30 in the afternoon is 15:30,
    // and the era makes year 44 negative.
    EXPECT_EQ(got.v, tv(-44, 3, 5, 15, 30));
    // With the native tables chosen, English names are not a fallback.
    EXPECT_EQ(read(m, "05 MARCH 0044 03:30 PM AD").rc, -6118) << "native names only";
    dfm_set_lang(m, 1, 1);
    EXPECT_EQ(read(m, "05 MARCH 0044 03:30 PM BC").v, tv(-44, 3, 5, 15, 30));
}

// Calls the building blocks directly to check how far each one moves the position, which the whole
// conversion does not show.
TEST_F(ToDate, StepsByHand)
{
    // The separator rule alone.
    const char* t = "2024 - 03";
    // Index 4 is just behind the year, where a separator is expected.
    uint32_t pos = 4;
    EXPECT_EQ(dfm_date_set_split_low(t, 9, &pos, "-", 1, 0, 0, nullptr), 0);
    EXPECT_EQ(pos, 5u) << "a leading blank is skipped and nothing more is required";
    pos = 4;
    EXPECT_EQ(dfm_date_set_split_low("2024-- 03", 9, &pos, "--", 2, 0, 0, nullptr), 0);
    // The two dashes are at 4 and 5 and the blank at 6, so the next digit is at 7.
    EXPECT_EQ(pos, 7u) << "punctuation run, then the blanks after it";
    pos = 4;
    // Two punctuation characters where the literal has one, whichever characters they are.
    EXPECT_EQ(dfm_date_set_split_low("2024.;03", 8, &pos, "-", 1, 0, 0, nullptr), -6130);
    dfm_node next{};
    // Only the code of the following element is set; the rest of the node stays zero.
    next.code = DFM_SYYYY;
    pos = 2;
    EXPECT_EQ(dfm_date_set_split_low("03--44", 6, &pos, "-", 1, 0, 0, &next), 0);
    // In "03--44" the dash at 2 is the separator and the one at 3 the sign of -44, so the position
    // stops at 3.
    EXPECT_EQ(pos, 3u) << "the '-' is given back to a signed element";
    next.code = DFM_YYYY;
    pos = 2;
    // YYYY takes no sign, so the same second dash is one character too many.
    EXPECT_EQ(dfm_date_set_split_low("03--44", 6, &pos, "-", 1, 0, 0, &next), -6130);

    // One element at a time.
    const dfm* m = model("DD-MM");
    dfm_parts p;
    // The parts must hold defaults before elements are applied, because each step sets only its
    // own fields.
    zvtime_dfm_default(&p, 0);
    pos = 0;
    ASSERT_EQ(dfm_date_set(1, 0, -1, "05-03", 5, &pos, m->first, &p), 0);
    EXPECT_EQ(p.day, 5);
    // The step for DD also consumes the separator behind it, which leaves the position on the
    // first digit of the month.
    EXPECT_EQ(pos, 3u);
    // The node after DD is already MM: a literal belongs to the element before it and has no node
    // of its own.
    ASSERT_EQ(dfm_date_set(1, 0, -1, "05-03", 5, &pos, m->first->next, &p), 0);
    EXPECT_EQ(p.month, 3);
    EXPECT_EQ(pos, 5u);

    int32_t v = 0;
    int32_t d = 0;
    // Yields the value and the number of digits left once leading zeros are gone. "0005" gives 5
    // and 1, which the check packs into 51.
    dfm_year_convert_for_begin_with_zero("0005", 4, &v, &d);
    EXPECT_EQ(v * 10 + d, 51);
    dfm_year_convert_for_begin_with_zero("000", 3, &v, &d);
    // All zeros keep one digit: value 0 with a count of 1, packed as 1.
    EXPECT_EQ(v * 10 + d, 1);
}

} // namespace

} // namespace rvi_t_datefmt_to_date_test

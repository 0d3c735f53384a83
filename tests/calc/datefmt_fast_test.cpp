/*
 * Runs the fixed-layout date parsers over tables of texts and compares the return code and the
 * fields they cut out. A row's format string is turned into a model, the model's fast_layout must
 * match the table, and run_layout answers with a cut that holds the code, the fields and a stop
 * position. The two helpers for separator runs and for fractions are tested on their own. A
 * further table sends the same texts through the NUL-terminated parsers by way of run_twin and
 * demands the counted parser's answer. The tests write the compatibility mode to the shared
 * global_calc_var, and the parsers read it during the call.
 */
#include "calc/datefmt_fast.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/datefmt_todate_testing.h"

namespace rvi_t_datefmt_fast_test { // own names: the test programs are unity builds

namespace {

// One expectation: the text read under the format must give rc and, when rc is 0, these fields.
struct row {
    const char* format;
    const char* text;
    int32_t rc;
    // Compared by position from the year on, so a list may stop early but cannot skip: a time-only
    // row has to write {0, 0, 0, 13, 45, 30} to reach the hour. Seven values is the limit, as
    // check compares against an array of seven.
    std::vector<int32_t> fields; // year, month, day, hour, minute, second, ns as far as given
    const char* why;
};

class FastLayouts : public ToDateTest {
  protected:
    // The ASSERT macros return from check and not from the test that called it. A bad row
    // therefore ends its own table, while the next check call in the same test still runs.
    void check(const std::vector<row>& rows, int32_t layout)
    {
        for (const row& r : rows) {
            const dfm* m = model(r.format);
            ASSERT_NE(m, nullptr);
            // The layout number decides what the row is about. A format that moved to another
            // layout could still give the right fields and hide the change, so the table stops
            // here.
            ASSERT_EQ(m->fast_layout, layout) << r.format;
            const cut c = run_layout(m, r.text);
            EXPECT_EQ(c.rc, r.rc) << r.format << " '" << r.text << "': " << r.why;
            // Fields count only when both codes are 0. A refused text promises nothing about them,
            // and a wrong code has already been reported by the line above.
            if (r.rc != 0 || c.rc != 0)
                continue;
            // Same order as row::fields, since one index runs over both.
            const int32_t got[7] = {c.y, c.mo, c.d, c.h, c.mi, c.s, c.ns};
            for (size_t i = 0; i < r.fields.size(); ++i)
                EXPECT_EQ(got[i], r.fields[i])
                    << r.format << " '" << r.text << "' field " << i << ": " << r.why;
        }
    }
};

// The rows fix how a run between two fields is weighed: a blank weighs 0, a punctuation character
// 1, and a run may weigh 1 at most. "2024 - 03 -05" passes with one '-' in each run; "2024--03-05"
// weighs 2 and fails. The code tells where the parser gave up: -6132 in the year, -6133 in the
// month, -6123 for the day, a bad run or an early end.
TEST_F(FastLayouts, Layout1YearMonthDay)
{
    // The last row uses octal escapes because they end after three digits, so \240 stops before
    // the 2 of 2024. A hex escape would swallow the digits behind it.
    check(
        {
            {"YYYY-MM-DD", "2024-03-05", 0, {2024, 3, 5}, "plain"},
            {"YYYY-MM-DD", "2024/3/5", 0, {2024, 3, 5}, "any punctuation, short fields"},
            {"YYYY-MM-DD", "2024.03.05", 0, {2024, 3, 5}, "periods"},
            {"YYYY-MM-DD", "20240305", 0, {2024, 3, 5}, "full-width fields need no separator"},
            {"YYYY-MM-DD", " \t2024 - 03 -05 \r\n", 0, {2024, 3, 5}, "blanks weigh nothing"},
            {"YYYY-MM-DD", "2024--03-05", -6123, {}, "a run of weight 2"},
            {"YYYY-MM-DD", "2024-03", -6123, {}, "ends before the day"},
            {"YYYY-MM-DD", "2024-03-", -6123, {}, "ends in the run before the day"},
            {"YYYY-MM-DD", "2024", -6123, {}, "ends before the month"},
            {"YYYY-MM-DD", "2024-x3-05", -6133, {}, "a letter where the month would stand"},
            {"YYYY-MM-DD", "20x4-03-05", -6132, {}, "a letter inside the year"},
            {"YYYY-MM-DD", "2024-03-x5", -6123, {}, "a letter where the day would stand"},
            {"YYYY-MM-DD", "-2024-03-05", -6132, {}, "a minus needs SYYYY"},
            {"SYYYY-MM-DD", "-2024-03-05", 0, {-2024, 3, 5}, "the minus of SYYYY"},
            {"YYYY-MM-DD", "+2024-03-05", 0, {2024, 3, 5}, "a plus is the year's sign"},
            {"YYYY-MM-DD", "0000-03-05", -6132, {}, "year 0 is refused by the default mode"},
            {"YYYY-MM-DD", "24-3-5", 0, {24, 3, 5}, "two-digit year kept by the default mode"},
            {"YYYY-MM-DD", "2024-13-05", 0, {2024, 13, 5}, "ranges are the caller's"},
            {"YYYY-MM-DD", "\302\2402024-03-05", -6132, {}, "a byte from 0x80 is no blank"},
        },
        1);
}

// Two ways to have no digit where the year should start: a sign followed by a blank, and
// punctuation.
TEST_F(FastLayouts, AYearWithoutDigitsIsRefusedInEveryMode)
{
    // The modes that map two-digit years would make 2000 of it and read the
    // month from the year's digits' place.
    const dfm* m = model("YYYY-MM-DD");
    ASSERT_NE(m, nullptr);
    // The model is built once, before the mode changes. The parser must look at the mode when it
    // runs, so one model has to serve all three settings.
    for (int32_t mode : {CALC_COMPAT_NONE, CALC_COMPAT_MSSQL, CALC_COMPAT_MYSQL}) {
        global_calc_var.compat_mode = mode;
        EXPECT_EQ(run_layout(m, "+ 5 5").rc, -6132) << mode;
        EXPECT_EQ(run_layout(m, "/05/05").rc, -6132) << mode;
    }
    // The same text gives year 24 under the default mode, as a row of the layout 1 table shows.
    global_calc_var.compat_mode = CALC_COMPAT_MSSQL;
    const cut c = run_layout(m, "24-3-5");
    EXPECT_EQ(c.rc, 0);
    EXPECT_EQ(c.y, 2024) << "two digits by the mode";
    // The general path takes the first 5 as the year, which the mode makes 2005, the second 5 as
    // the month, and lets the day fall to 1. A fast parser that accepted this text could give
    // another date than that, which is why it has to refuse.
    EXPECT_EQ(read(m, "+ 5 5", ZVTIME_DT_DATE).v, tv(2005, 5, 1)) << "the general path reads it";
}

// Layout 1 is the one parser that takes a position argument. It answers leftover text with a code
// of its own and still fills in the date, so a caller can go on from pos. Layout 2 has no position
// to give and answers such text with -6123.
TEST_F(FastLayouts, Layout1HandsOverTrailingText)
{
    const dfm* m = model("YYYY-MM-DD");
    ASSERT_NE(m, nullptr);
    // The date ends at offset 10 and pos then moves over blanks only: one blank gives 11, two give
    // 12, while 'T' is no blank and leaves 10. In "2024-03-051" the day takes two digits, so the
    // final 1 is left over at 10.
    struct {
        const char* text;
        uint32_t pos;
    } rows[] = {
        {"2024-03-05 13:45:30", 11}, {"2024-03-05T13:45", 10}, {"2024-03-05  xyz", 12}, {"2024-03-051", 10}};
    for (const auto& r : rows) {
        const cut c = run_layout(m, r.text);
        EXPECT_EQ(c.rc, DFM_FAST_EC_TRAILING) << r.text;
        EXPECT_EQ(c.pos, r.pos) << r.text;
        // Folds the date into one number, 2024 * 10000 + 3 * 100 + 5 = 20240305, so that one
        // comparison covers three fields.
        EXPECT_EQ(c.y * 10000 + c.mo * 100 + c.d, 20240305) << r.text;
    }
}

// Once the year is not the first field, a '-' before it can be the separator or the year's sign.
// The weight of the run and the year element of the format decide between the two.
TEST_F(FastLayouts, Layouts2To6AndTheYearSign)
{
    // Day and month trade places against layout 1: "2024-05-03" is the 5th of March. A bad day in
    // the middle has its own code, -6134.
    check(
        {
            {"YYYY-DD-MM", "2024-05-03", 0, {2024, 3, 5}, "layout 2"},
            {"YYYY-DD-MM", "2024-05", -6123, {}, "layout 2 ends before the month"},
            {"YYYY-DD-MM", "2024-x5-03", -6134, {}, "layout 2 bad day"},
            {"YYYY-DD-MM", "2024-05-03 x", -6123, {}, "layout 2 trailing text"},
        },
        2);
    // In "03-05--44" the run weighs 2: the first '-' separates and the second is the sign, so
    // SYYYY gives -44 and YYYY refuses with -6132. "03-05 -44" weighs 1: for YYYY the '-' is just
    // the separator and the year is 44, but for SYYYY the blank has already separated the fields
    // and the year is -44. With no blank, "03-05-44" is 44 under both. The sign must touch the
    // digits, and weight 3 is refused whatever it holds.
    check(
        {
            {"MM-DD-YYYY", "03-05-2024", 0, {2024, 3, 5}, "layout 3"},
            {"MM-DD-YYYY", "03-05-44", 0, {44, 3, 5}, "two digits kept by the default mode"},
            {"MM-DD-YYYY", "03-05 -44", 0, {44, 3, 5}, "a weight-1 run is only a separator"},
            {"MM-DD-YYYY", "03-05--44", -6132, {}, "the sign of a weight-2 run needs SYYYY"},
            {"MM-DD-SYYYY", "03-05--44", 0, {-44, 3, 5}, "the sign right before the digits"},
            {"MM-DD-SYYYY", "03-05 -44", 0, {-44, 3, 5}, "blanks, then the sign: as the general path"},
            {"MM-DD-SYYYY", "03-05-44", 0, {44, 3, 5}, "a lone '-' is the separator"},
            {"MM-DD-YYYY", "03-05-+44", 0, {44, 3, 5}, "a plus sign"},
            {"MM-DD-YYYY", "03-05-/44", -6123, {}, "weight 2 without a sign before the digits"},
            {"MM-DD-SYYYY", "03-05-- 44", -6123, {}, "the sign must stand right before the digits"},
            {"MM-DD-YYYY", "03-05-.-44", -6123, {}, "weight 3"},
            {"MM-DD-YYYY", "x3-05-2024", -6123, {}, "layout 3 refuses the month with -6123"},
            {"MM-DD-YYYY", "/05-2024", 0, {2024, 0, 5}, "a first field of punctuation is an empty 0"},
            {"MM-DD-YYYY", "03-05", -6123, {}, "ends before the year"},
        },
        3);
    // The sign rule applies to the run before the year, wherever the year stands. The run after it
    // is an ordinary separator, so "03--44-05" has its sign in the first run and a plain '-'
    // before the day.
    check(
        {
            {"MM-SYYYY-DD", "03--44-05", 0, {-44, 3, 5}, "layout 4 with the sign in the middle"},
            {"MM-YYYY-DD", "03-2024-05", 0, {2024, 3, 5}, "layout 4"},
            {"MM-YYYY-DD", "03--44-05", -6132, {}, "the minus needs SYYYY"},
        },
        4);
    // Formats with '-' and with '.' share this layout. The year stops after four digits, so the x
    // in "05-03-2024x" is leftover text and not part of a field.
    check(
        {
            {"DD-MM-YYYY", "05-03-2024", 0, {2024, 3, 5}, "layout 5"},
            {"DD.MM.YYYY", "5.3.2024 ", 0, {2024, 3, 5}, "layout 5, trailing blank"},
            {"DD-MM-YYYY", "05-03-2024x", -6123, {}, "a letter after four year digits"},
        },
        5);
    // Here too the year stands in the middle: the second '-' of "05--2024-03" is its sign.
    check(
        {
            {"DD-YYYY-MM", "05-2024-03", 0, {2024, 3, 5}, "layout 6"},
            {"DD-SYYYY-MM", "05--2024-03", 0, {-2024, 3, 5}, "layout 6 signed"},
        },
        6);
}

// These parsers have no date to fill in, so the three zeros at the head of each list check that
// the date fields stay 0.
TEST_F(FastLayouts, Layouts7And8TimeOnly)
{
    // A text may end after a complete field and the missing ones are 0, but it may not end inside
    // a separator run. The fraction goes through the full check although its value is dropped, so
    // a tenth digit still refuses the text. No range is applied: 29 passes as an hour here, while
    // layout 9 refuses 24 under HH24.
    check(
        {
            {"HH:MI:SS", "13:45:30.123", 0, {0, 0, 0, 13, 45, 30}, "fraction checked and dropped"},
            {"HH:MI:SS", "13:45", 0, {0, 0, 0, 13, 45, 0}, "ends after the minute"},
            {"HH:MI:SS", "13", 0, {0, 0, 0, 13, 0, 0}, "ends after the hour"},
            {"HH:MI:SS", "134530", 0, {0, 0, 0, 13, 45, 30}, "full-width fields"},
            {"HH:MI:SS", "+13:45", 0, {0, 0, 0, 13, 45, 0}, "one leading plus"},
            {"HH:MI:SS", "++13:45", -6168, {}, "two leading plus signs"},
            {"HH:MI:SS", "   ", -6168, {}, "blank text"},
            {"HH:MI:SS", "13::45", -6139, {}, "a run of weight 2"},
            {"HH:MI:SS", "13:45:", -6139, {}, "ends in a run"},
            {"HH:MI:SS", "13:45:30 x", -6138, {}, "a letter for a fraction"},
            {"HH:MI:SS", "13:45:30.1234567891", -6118, {}, "ten fraction digits"},
            {"HH:MI:SS", "13:45:30.1.2", -6118, {}, "text after the fraction"},
            {"HH:MI:SS", "13:4x", -6136, {}, "a letter in the minute"},
            {"HH:MI:SS", "29:45:30", 0, {0, 0, 0, 29, 45, 30}, "the hour is left to the value check"},
        },
        7);
    // The order is reversed, so a lone "30" is the second, where layout 7 takes a lone "13" as the
    // hour. The hour comes last and no fraction can follow it, so trailing text is refused with
    // the separator code -6139.
    check(
        {
            {"SS:MI:HH", "30:45:13", 0, {0, 0, 0, 13, 45, 30}, "layout 8"},
            {"SS:MI:HH", "30:45:13 x", -6139, {}, "trailing text"},
            {"SS:MI:HH", "x", -6137, {}, "refused at the start"},
            {"SS:MI:HH", "30", 0, {0, 0, 0, 0, 0, 30}, "ends after the second"},
        },
        8);
}

// Unlike the time-only layouts, the parsers of layout 9 check the hour themselves, and the limit
// follows the hour element of the format: 23 for HH24, 12 for HH and HH12.
TEST_F(FastLayouts, Layouts9To12DateAndTime)
{
    // The run between day and hour is weighed only for longer texts. "2024-3-5--1:23" has 14 bytes
    // and passes with a run of weight 2; "2024-03-05--1:2:3" has 17 and is refused for the same
    // run. Changing the length of either text can change what its row tests.
    check(
        {
            {"YYYY-MM-DD HH24:MI:SS", "2024-03-05", 0, {2024, 3, 5, 0, 0, 0}, "date only"},
            {"YYYY-MM-DD HH24:MI:SS", "2024-03-05 ", 0, {2024, 3, 5, 0, 0, 0}, "date and blanks"},
            {"YYYY-MM-DD HH24:MI:SS", "2024-03-05 13:45:30", 0, {2024, 3, 5, 13, 45, 30}, "plain"},
            {"YYYY-MM-DD HH24:MI:SS",
             "2024-03-05 13:45:30.123",
             0,
             {2024, 3, 5, 13, 45, 30},
             "fraction dropped"},
            {"YYYY-MM-DD HH24:MI:SS", "2024-3-5--1:23", 0, {2024, 3, 5, 1, 23, 0}, "14 bytes: run unchecked"},
            {"YYYY-MM-DD HH24:MI:SS", "2024-03-05--1:2:3", -6118, {}, "date-time run of weight 2"},
            {"YYYY-MM-DD HH24:MI:SS", "2024-03-0513:45:30", 0, {2024, 3, 5, 13, 45, 30}, "no run after DD"},
            {"YYYY-MM-DD HH24:MI:SS", "2024-03-05 24:00:00", -6135, {}, "HH24 above 23"},
            {"YYYY-MM-DD HH:MI:SS", "2024-03-05 13:00:00", -6168, {}, "HH above 12"},
            {"YYYY-MM-DD HH12:MI:SS", "2024-03-05 12:00:00", 0, {2024, 3, 5, 12, 0, 0}, "HH12 of 12"},
            {"YYYY-MM-DD HH24:MI:SS", "2024-03-05 13::45", -6139, {}, "time run of weight 2"},
            {"YYYY-MM-DD HH24:MI:SS", "2024-03-05-", -6118, {}, "punctuation that leads nowhere"},
        },
        9);
    // Fraction digits are scaled to nanoseconds: "5" becomes 500000000, and FF3 cuts "123456" to
    // 123, which becomes 123000000. With '*' this layout keeps nine digits, while the shared
    // fraction helper gives 0 for DFM_STAR, so the two cannot be swapped blindly. A plus before
    // YYYY is refused here with -6130, though layout 1 accepts it.
    check(
        {
            {"YYYY-MM-DD HH24:MI:SS.FF3",
             "2024-03-05 13:45:30.123456",
             0,
             {2024, 3, 5, 13, 45, 30, 123000000},
             "FF3 keeps three digits"},
            {"YYYY-MM-DD HH24:MI:SS.FF6",
             "2024-03-05 13:45:30.5",
             0,
             {2024, 3, 5, 13, 45, 30, 500000000},
             "one digit"},
            {"YYYY-MM-DD HH24:MI:SS.*",
             "2024-03-05 13:45:30.123456789",
             0,
             {2024, 3, 5, 13, 45, 30, 123456789},
             "'*' keeps every digit, as the general path"},
            {"YYYY-MM-DD HH24:MI:SS.FF9", "2024-03-05 13:45:30.1234567891", -6118, {}, "ten digits"},
            {"YYYY-MM-DD HH24:MI:SS.FF9", "-2024-03-05 13:45:30.1", -6130, {}, "a minus before YYYY"},
            {"YYYY-MM-DD HH24:MI:SS.FF9", "+2024-03-05 13:45:30.1", -6130, {}, "a plus before YYYY"},
            {"SYYYY-MM-DD HH24:MI:SS.FF9",
             "-2024-03-05 13:45:30.1",
             0,
             {-2024, 3, 5, 13, 45, 30, 100000000},
             "the sign of SYYYY"},
            {"YYYY-MM-DD HH24:MI:SS.FF9", " /2024-03-05 13:45:30", -6130, {}, "punctuation before the year"},
            {"YYYY-MM-DD HH24:MI:SS.FF9", "2024-03-05 13:45:30.12x", -6138, {}, "a letter in the fraction"},
        },
        10);
    // A format without separators is stricter than one with them: layout 1 also reads "20240305",
    // but layout 11 refuses the punctuation in "2024-03-05".
    check(
        {
            {"YYYYMMDD", "20240305", 0, {2024, 3, 5}, "bare"},
            {"YYYYMMDD", "2024 03 05", 0, {2024, 3, 5}, "blanks weigh nothing"},
            {"YYYYMMDD", "2024-03-05", -6123, {}, "punctuation"},
            {"YYYYMMDD", "20240305x", -6123, {}, "trailing text"},
        },
        11);
    // Layout 9 takes a date alone and sets the time to 0. Layout 12 insists on the time, so the
    // bare date must fail here.
    check(
        {
            {"YYYYMMDD HH24:MI:SS", "20240305", -6118, {}, "must not end after the day"},
            {"YYYYMMDD HH24:MI:SS", "20240305 13:45:30", 0, {2024, 3, 5, 13, 45, 30}, "plain"},
            {"YYYYMMDD HH24:MI:SS", "2024-03-05 13:45:30", -6123, {}, "date punctuation"},
        },
        12);
}

TEST_F(FastLayouts, BlankTextIsRefusedByEveryLayout)
{
    // Ordered by layout number, as the loop picks entry layout - 1. Its ASSERT on fast_layout
    // catches an entry that is out of place.
    const char* formats[] = {"YYYY-MM-DD",
                             "YYYY-DD-MM",
                             "MM-DD-YYYY",
                             "MM-YYYY-DD",
                             "DD-MM-YYYY",
                             "DD-YYYY-MM",
                             "HH:MI:SS",
                             "SS:MI:HH",
                             "YYYY-MM-DD HH24:MI:SS",
                             "YYYY-MM-DD HH24:MI:SS.FF3",
                             "YYYYMMDD",
                             "YYYYMMDD HH24:MI:SS"};
    for (int32_t layout = 1; layout <= 12; ++layout) {
        const dfm* m = model(formats[layout - 1]);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->fast_layout, layout);
        // Only a nonzero code is asked for, because the layouts refuse blank text with different
        // codes: -6132 from layout 1 and -6168 from layout 7.
        for (const char* text : {"", " ", " \t\r\n "})
            EXPECT_NE(run_layout(m, text).rc, 0) << "layout " << layout << " '" << text << "'";
    }
    // Nothing past the length is read: the day behind it stays unseen.
    const dfm* m = model("YYYY-MM-DD");
    ASSERT_NE(m, nullptr);
    int32_t y, mo, d;
    uint32_t pos = 0;
    // Seven bytes cover "2024-03", so the answer must be that of the "2024-03" row in the layout 1
    // table. A parser that ran on to the terminator would find the day and return 0.
    EXPECT_EQ(char_to_date_fast_01_with_alen(m, "2024-03-05", 7, &y, &mo, &d, &pos), -6123);
}

// The helper moves over one separator run. On success the position stands on the first character
// of the next field; on refusal it has not moved.
TEST(FastShared, SkipSplit)
{
    struct {
        const char* text;
        uint32_t from;
        // Decides what a run that reaches the end of the text means. For "12: " the value 0
        // refuses and leaves the position at 2, while 1 accepts and moves it to 4, the length of
        // the text.
        int32_t end_allowed;
        int32_t rc;
        uint32_t to;
        const char* why;
    } rows[] = {
        {"12:34", 2, 0, 0, 3, "one punctuation character"},
        {"12 : 34", 2, 0, 0, 5, "blanks weigh nothing"},
        {"1234", 2, 0, 0, 2, "an empty run leaves the position"},
        {"12::34", 2, 0, -6139, 2, "weight 2"},
        {"12: ", 2, 0, -6139, 2, "reaches the end"},
        {"12: ", 2, 1, 0, 4, "reaches the end, allowed"},
        {"12", 2, 0, -6139, 2, "already at the end"},
        {"12", 2, 1, 0, 2, "already at the end, allowed"},
    };
    for (const auto& r : rows) {
        uint32_t pos = r.from;
        EXPECT_EQ(
            char_to_date_fast_skip_split(r.text, static_cast<uint32_t>(strlen(r.text)), r.end_allowed, &pos),
            r.rc)
            << r.why;
        // Checked for refused rows as well, since they must leave the position where it was.
        EXPECT_EQ(pos, r.to) << r.why;
    }
}

// The helper gets the text behind the decimal point. It pads the digits to nine places, after
// cutting them to the number that the element allows.
TEST(FastShared, Fraction)
{
    struct {
        const char* text;
        // DFM_FF1 + 2 stands for FF3 and relies on the codes FF1 to FF9 being consecutive.
        int32_t code;
        int32_t rc;
        int32_t ns;
        // Rounding "999" to one digit would give 10 tenths and carry into the next second, so the
        // digits beyond the element's width are cut off.
        const char* why;
    } rows[] = {
        {"", DFM_FF9, 0, 0, "empty"},
        {"5", DFM_FF9, 0, 500000000, "one digit"},
        {"123456789", DFM_FF9, 0, 123456789, "nine digits"},
        {"123456", DFM_FF1 + 2, 0, 123000000, "FF3 truncates"},
        {"999", DFM_FF1, 0, 900000000, "FF1 truncates, never rounds"},
        {"123  ", DFM_FF9, 0, 123000000, "blanks after"},
        {"123", DFM_STAR, 0, 0, "'*' gives 0 here"},
        {"1234567890", DFM_FF9, -6118, 0, "a tenth digit"},
        {"12a", DFM_FF9, -6138, 0, "a letter among the digits"},
        {"\x80", DFM_FF9, -6138, 0, "another byte"},
        {"12.3", DFM_FF9, -6118, 0, "punctuation ends the digits; more follows"},
    };
    for (const auto& r : rows) {
        // No row expects -1, so a call that returns 0 without storing a value shows up even in the
        // rows that expect 0.
        int32_t ns = -1;
        EXPECT_EQ(char_to_date_fast_fraction(r.text, static_cast<uint32_t>(strlen(r.text)), r.code, &ns),
                  r.rc)
            << r.why;
        if (r.rc == 0)
            EXPECT_EQ(ns, r.ns) << r.why;
    }
}

// The NUL-terminated twin of the model's layout on a terminated text.
cut run_twin(const dfm* m, const char* t)
{
    // Zeroed first, because most of these parsers fill only some of the members. For layout 7 the
    // date, ns and pos stay 0 and can still be compared with the counted parser's.
    cut c{};
    // Layouts 7 and 8 take no model, layout 1 alone reports a position, and layout 10 also needs
    // the fraction element.
    switch (m->fast_layout) {
    case 1:
        c.rc = char_to_date_fast_01(m, t, &c.y, &c.mo, &c.d, &c.pos);
        break;
    case 2:
        c.rc = char_to_date_fast_02(m, t, &c.y, &c.mo, &c.d);
        break;
    case 3:
        c.rc = char_to_date_fast_03(m, t, &c.y, &c.mo, &c.d);
        break;
    case 4:
        c.rc = char_to_date_fast_04(m, t, &c.y, &c.mo, &c.d);
        break;
    case 5:
        c.rc = char_to_date_fast_05(m, t, &c.y, &c.mo, &c.d);
        break;
    case 6:
        c.rc = char_to_date_fast_06(m, t, &c.y, &c.mo, &c.d);
        break;
    case 7:
        c.rc = char_to_date_fast_07(t, &c.h, &c.mi, &c.s);
        break;
    case 8:
        c.rc = char_to_date_fast_08(t, &c.h, &c.mi, &c.s);
        break;
    case 9:
        c.rc = char_to_date_fast_09(m, t, &c.y, &c.mo, &c.d, &c.h, &c.mi, &c.s);
        break;
    case 10:
        // The element sets how many fraction digits are kept: under FF3 a fraction of .123456
        // comes back as 123000000.
        c.rc = char_to_date_fast_10(m, t, m->frac_elem, &c.y, &c.mo, &c.d, &c.h, &c.mi, &c.s, &c.ns);
        break;
    case 11:
        c.rc = char_to_date_fast_11(m, t, &c.y, &c.mo, &c.d);
        break;
    case 12:
        c.rc = char_to_date_fast_12(m, t, &c.y, &c.mo, &c.d, &c.h, &c.mi, &c.s);
        break;
    default:
        // The cut still holds rc 0 at this point, which would read as an accepted text, so the
        // failure has to be recorded here.
        ADD_FAILURE() << "no layout";
    }
    return c;
}

TEST_F(FastLayouts, TerminatedTwinsAnswerAsTheCountedParsers)
{
    // Accepted and refused texts of every layout, with the fields expected
    // where the text is accepted: the twin must give the counted parser's
    // code and fields, including for texts with trailing rubbish that a
    // terminated scan could let pass.
    const struct {
        const char* format;
        const char* text;
        int32_t rc;
        std::vector<int32_t> fields;
    } rows[] = {
        {"YYYY-MM-DD", "2024-03-05", 0, {2024, 3, 5}},
        {"YYYY-MM-DD", "2024/3/5  ", 0, {2024, 3, 5}},
        {"YYYY-MM-DD", "2024-03-05xyz", DFM_FAST_EC_TRAILING, {}},
        {"YYYY-MM-DD", "2024--03-05", -6123, {}},
        {"YYYY-MM-DD", "", -6132, {}},
        {"YYYY-DD-MM", "2024-05-03", 0, {2024, 3, 5}},
        {"YYYY-DD-MM", "2024-05-03 x", -6123, {}},
        {"MM-DD-YYYY", "03-05-2024", 0, {2024, 3, 5}},
        {"SYYYY-MM-DD", "-2024-03-05", 0, {-2024, 3, 5}},
        {"MM-YYYY-DD", "03-2024-05", 0, {2024, 3, 5}},
        {"DD-MM-YYYY", "05-03-2024", 0, {2024, 3, 5}},
        {"DD-MM-YYYY", "05-03-2024!", -6123, {}},
        {"DD-YYYY-MM", "05-2024-03", 0, {2024, 3, 5}},
        {"HH:MI:SS", "13:45:30.123", 0, {0, 0, 0, 13, 45, 30}},
        {"HH:MI:SS", "++13:45", -6168, {}},
        {"SS:MI:HH", "30:45:13", 0, {0, 0, 0, 13, 45, 30}},
        {"SS:MI:HH", "30:45:13 x", -6139, {}},
        {"YYYY-MM-DD HH24:MI:SS", "2024-03-05 13:45:30", 0, {2024, 3, 5, 13, 45, 30}},
        {"YYYY-MM-DD HH24:MI:SS", "2024-03-05 24:00:00", -6135, {}},
        {"YYYY-MM-DD HH24:MI:SS.FF3", "2024-03-05 13:45:30.123456", 0, {2024, 3, 5, 13, 45, 30, 123000000}},
        {"YYYY-MM-DD HH24:MI:SS.FF3", "2024-03-05 13:45:30.12x", -6138, {}},
        {"YYYYMMDD", "2024 03 05", 0, {2024, 3, 5}},
        {"YYYYMMDD", "2024-03-05", -6123, {}},
        {"YYYYMMDD HH24:MI:SS", "20240305 13:45:30", 0, {2024, 3, 5, 13, 45, 30}},
        {"YYYYMMDD HH24:MI:SS", "20240305", -6118, {}},
    };
    // Indexed by layout number, with slot 0 left unused. The loop behind the table fails for a
    // layout that no row reaches.
    bool seen[13] = {};
    for (const auto& r : rows) {
        const dfm* m = model(r.format);
        ASSERT_NE(m, nullptr);
        seen[m->fast_layout] = true;
        const cut want = run_layout(m, r.text);
        const cut got = run_twin(m, r.text);
        // The counted parser is the yardstick for its twin. If it misses the table's code itself,
        // comparing the two says little, so the test stops.
        ASSERT_EQ(want.rc, r.rc) << r.format << " '" << r.text << "' (counted)";
        EXPECT_EQ(got.rc, r.rc) << r.format << " '" << r.text << "'";
        const int32_t w[7] = {want.y, want.mo, want.d, want.h, want.mi, want.s, want.ns};
        const int32_t g[7] = {got.y, got.mo, got.d, got.h, got.mi, got.s, got.ns};
        // Refused rows have an empty list and skip this loop, including the trailing-text row,
        // whose date is filled in all the same.
        for (size_t i = 0; i < r.fields.size(); ++i) {
            EXPECT_EQ(w[i], r.fields[i]) << r.format << " '" << r.text << "' field " << i << " (counted)";
            EXPECT_EQ(g[i], r.fields[i]) << r.format << " '" << r.text << "' field " << i;
        }
        // Compared for refused rows too: for "2024-03-05xyz" both must stop at the x. For layouts
        // whose twin has no position argument got.pos is 0, so the counted side has to report 0 as
        // well.
        EXPECT_EQ(got.pos, want.pos) << r.format << " '" << r.text << "'";
    }
    for (int32_t layout = 1; layout <= 12; ++layout)
        EXPECT_TRUE(seen[layout]) << "no row for layout " << layout;

    // A null text is empty text; the twin stops at the terminator.
    const dfm* m = model("YYYY-MM-DD");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(run_twin(m, nullptr).rc, run_layout(m, "").rc);
    // If the bytes behind the inner terminator were read, the answer would be DFM_FAST_EC_TRAILING
    // instead of 0.
    const char buf[] = "2024-03-05\0xyz";
    const cut c = run_twin(m, buf);
    EXPECT_EQ(c.rc, 0);
    EXPECT_EQ(c.y * 10000 + c.mo * 100 + c.d, 20240305);
}

TEST_F(FastLayouts, MismatchedModelsAreRefusedNotRead)
{
    // A layout parser handed a model with too few nodes refuses.
    const dfm* two = model("YYYY-MM");
    ASSERT_NE(two, nullptr);
    int32_t y, mo, d, h, mi, s, ns;
    uint32_t pos = 0;
    // These calls check only that the code is negative; which code a mismatch gives is left open.
    EXPECT_LT(char_to_date_fast_01_with_alen(two, "2024-03-05", 10, &y, &mo, &d, &pos), 0);
    EXPECT_LT(char_to_date_fast_09_with_alen(nullptr, "2024-03-05", 10, &y, &mo, &d, &h, &mi, &s), 0);
    EXPECT_LT(char_to_date_fast_10_with_alen(two, "2024-03-05", 10, DFM_FF9, &y, &mo, &d, &h, &mi, &s, &ns),
              0);
    // Layout 7 takes the text as its first argument, so this is a null text with a length of 5.
    // The length must not lead the parser to read it.
    EXPECT_LT(char_to_date_fast_07_with_alen(nullptr, 5, &h, &mi, &s), 0);
}

} // namespace

}  // namespace rvi_t_datefmt_fast_test

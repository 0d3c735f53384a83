/*
 * Checks the calc library's text-to-datetime parsing against expected return codes, values, zones
 * and fraction precisions. Table-driven tests feed a text to one entry point and compare the
 * result with a value built by tv(). Some go through the public entry points, others drive the
 * worker and its one-run step directly, where parser state is visible. Two randomized tests close
 * the set: one compares two spellings of the same fields, the other prints values and parses them
 * back. Outputs are mostly filled with junk before a call, and the results depend on
 * global_calc_var and the compatibility mode.
 */
#include "calc/date_parse.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "calc/date_testing.h"
#include "calc/date_text.h"

namespace rvi_t_date_parse_test { // own names: the test programs are unity builds

namespace {

// Adds nothing to CalcSettingsTest. Several tests change global_calc_var or the mode and do not
// put them back themselves, so settings made early in a test hold for all its later calls.
class DateParse : public CalcSettingsTest {};

constexpr int32_t kInvalid = ZVTIME_EC_INVALID;
constexpr int32_t kEmpty = ZVTIME_EMPTY_TEXT;
// Differs from the parser's defaults in every field, zone included. A field the parser forgets to
// write therefore shows up as a 7 instead of passing as a plausible midnight or 1900-01-01.
const zvtime kJunk = tv(77, 7, 7, 7, 7, 7, 7, 7);

// Overwrites the output with kJunk before each call, so one variable can serve many calls without
// an old result passing for a new one. Leaving out prec passes a null pointer, which the parser
// must accept.
int32_t ex2(const std::string& s, int32_t type, zvtime* v, uint32_t* prec = nullptr)
{
    *v = kJunk;
    // Passes the string's own size, so embedded NUL bytes reach the parser and no terminator is
    // relied on.
    return zvtime_from_char_ex2(s.data(), static_cast<uint32_t>(s.size()), type, v, prec);
}

// A text is read as a time when its first colon is at index 1 or 2, as in "1:2:3" and "13:45". In
// "113:45" the colon is at index 3, so reading starts with the year and fails. The target type
// then picks what is kept: 14 keeps the date, 15 the time on 1900-01-01, and 16 both.
TEST_F(DateParse, DefaultTextsAndTheirVariants)
{
    // Rows with an error code leave want empty, because the loop compares values only when rc is
    // 0. In why, an "other" character is one that is neither a digit nor a blank, CR or LF; a
    // separator may hold one of them at most.
    struct row {
        const char* text;
        int32_t type, rc;
        zvtime want;
        const char* why;
    } rows[] = {
        {"2024-03-05", 14, 0, tv(2024, 3, 5), ""},
        {"2024/3/5", 14, 0, tv(2024, 3, 5), "other separators, short fields"},
        {"2024.03.05", 14, 0, tv(2024, 3, 5), ""},
        {"20240305", 14, 0, tv(2024, 3, 5), "a compact run fills several fields"},
        {"2024-03", 14, kInvalid, {}, "the day is missing"},
        {"2024", 14, kInvalid, {}, ""},
        {"2024-03-05 13:45:30.25", 16, 0, tv(2024, 3, 5, 13, 45, 30, 250000000), ""},
        {"20240105134500", 16, 0, tv(2024, 1, 5, 13, 45, 0), ""},
        {"20240105 134500.5", 16, 0, tv(2024, 1, 5, 13, 45, 0, 500000000), ""},
        {"2024-03-05 13:45:30.1234567891", 16, kInvalid, {}, "a tenth fraction digit"},
        {"2024-03-05 13:45:30.123456789", 16, 0, tv(2024, 3, 5, 13, 45, 30, 123456789), ""},
        {"13:45", 14, kInvalid, {}, "time text for a DATE"},
        {"13:45", 16, 0, tv(1900, 1, 1, 13, 45), "time text for a TIMESTAMP"},
        {"1:2:3", 15, 0, tv(1900, 1, 1, 1, 2, 3), ""},
        {"113:45", 16, kInvalid, {}, "colon at position 3: date first"},
        {"2024-03-05 13:45:30", 15, 0, tv(1900, 1, 1, 13, 45, 30), "a TIME given a date keeps the time"},
        {"2024-03-05 13:45:30.5", 14, 0, tv(2024, 3, 5), "a DATE drops the time"},
        {"1582-10-10", 14, 0, tv(1582, 10, 15), "gap day read as the 15th"},
        {"1582-10-04", 14, 0, tv(1582, 10, 4), ""},
        {"-0044-03-15", 14, 0, tv(-44, 3, 15), "signed year"},
        {"-44-03-15", 14, 0, tv(-44, 3, 15), ""},
        {"+2024-03-15", 14, 0, tv(2024, 3, 15), ""},
        {"-4712-01-01", 14, 0, tv(-4712, 1, 1), ""},
        {"-4713-12-31", 14, kInvalid, {}, ""},
        {"0044-03-15", 14, 0, tv(44, 3, 15), "years 1 to 99 stay"},
        {"5-1-1", 14, 0, tv(5, 1, 1), ""},
        {"0000-01-01", 14, kInvalid, {}, "year 0 needs a compatibility mode"},
        {"-0-01-01", 14, kInvalid, {}, ""},
        {"-", 14, kInvalid, {}, "a sign without digits"},
        {"2024-02-29", 14, 0, tv(2024, 2, 29), ""},
        {"2023-02-29", 14, kInvalid, {}, ""},
        {"2024-13-01", 14, kInvalid, {}, ""},
        {"2024-01-01 24:00", 16, kInvalid, {}, ""},
        {"2024-01-01 23:60", 16, kInvalid, {}, ""},
        {"2024-01-01 23:59:60", 16, kInvalid, {}, ""},
        {"   2024-03-05   ", 14, 0, tv(2024, 3, 5), "blanks around"},
        {"\t2024-03-05", 14, kInvalid, {}, "a leading tab"},
        {"x2024-03-05", 14, kInvalid, {}, "a leading letter"},
        {"2024-01-01T10:00", 16, kInvalid, {}, "a letter right after digits"},
        {"2024-01-01 T10:00", 16, 0, tv(2024, 1, 1, 10), "a letter after a blank"},
        {"2024-01-01\t10:00", 16, 0, tv(2024, 1, 1, 10), "a tab is the one other character"},
        {"2024-01-01 \r\n 10:00", 16, 0, tv(2024, 1, 1, 10), "blanks, CR and LF in any number"},
        {"2024--01-01", 14, kInvalid, {}, "two other characters"},
        {"2024-03-05-10:00", 16, kInvalid, {}, "a '-' before the hour"},
        {"-1:00", 15, kInvalid, {}, "a leading '-' in time text"},
        {"+1:00", 15, 0, tv(1900, 1, 1, 1), ""},
        {"13:45:", 15, 0, tv(1900, 1, 1, 13, 45), "an empty last run stores 0"},
        {"2024-03-05:", 16, 0, tv(2024, 3, 5), ""},
        {"2024-03-05 13:45:30.", 16, 0, tv(2024, 3, 5, 13, 45, 30), ""},
        {"2024-03-", 14, kInvalid, {}, "an empty day"},
        {"2024-03-05 1345301", 16, kInvalid, {}, "the fraction needs a '.' after the seconds"},
    };
    for (const row& r : rows) {
        zvtime v;
        EXPECT_EQ(ex2(r.text, r.type, &v), r.rc) << r.text << " " << r.why;
        // What the output holds after a failed parse is not fixed by this test, only the return
        // code is.
        if (r.rc == 0)
            EXPECT_EQ(v, r.want) << r.text << " " << r.why;
    }
    // The length counts bytes: a NUL inside is a character like any other,
    // and nothing past the length is read.
    zvtime v;
    // The explicit length 11 is needed because the one-argument string constructor would stop at
    // the NUL and leave just "2024". The NUL and the '-' after it make two other characters in one
    // separator, which fails like "2024--01-01".
    EXPECT_EQ(ex2(std::string("2024\0-03-05", 11), 14, &v), kInvalid);
    // Length 10 ends right after the day although the buffer goes on with " 13:45". The next check
    // expects midnight, so reading beyond the length would show.
    EXPECT_EQ(zvtime_from_char_ex2("2024-03-05 13:45", 10, 16, &v, nullptr), 0);
    EXPECT_EQ(v, tv(2024, 3, 5));
}

// The reported precision tells how many digits are kept, not how many were typed: ".25" reports 9
// while keep_nanosec is on and 6 when it is off. A text without fraction digits reports 0.
TEST_F(DateParse, FractionPrecision)
{
    zvtime v;
    // Starts at a value the parser never reports here. After the first call prec is 9, so the
    // later checks for 0 also prove that it is written when there is no fraction.
    uint32_t prec = 77;
    EXPECT_EQ(ex2("2024-03-05 13:45:30.25", 16, &v, &prec), 0);
    EXPECT_EQ(prec, 9u);
    EXPECT_EQ(ex2("2024-03-05 13:45:30", 16, &v, &prec), 0);
    EXPECT_EQ(prec, 0u);
    EXPECT_EQ(ex2("2024-03-05 13:45:30.", 16, &v, &prec), 0);
    EXPECT_EQ(prec, 0u) << "a dot without digits is no fraction";

    // With nanoseconds off, the value still stores its fraction in nanoseconds, so .25 stays
    // 250000000. Only the digits below a microsecond go: 123456789 becomes 123456000, where
    // rounding would have given 123457000.
    global_calc_var.keep_nanosec = 0;
    EXPECT_EQ(ex2("2024-03-05 13:45:30.25", 16, &v, &prec), 0);
    EXPECT_EQ(prec, 6u);
    EXPECT_EQ(v, tv(2024, 3, 5, 13, 45, 30, 250000000));
    EXPECT_EQ(ex2("2024-03-05 13:45:30.123456789", 16, &v, &prec), 0);
    EXPECT_EQ(v, tv(2024, 3, 5, 13, 45, 30, 123456000)) << "cut to whole microseconds";
}

// Zones are signed minutes: "+05:30" is 5 * 60 + 30 = 330 and "-12:59" is -(12 * 60 + 59) = -779.
// The accepted range is lopsided, from -779 to 840, so "-13:00" and "+14:01" each miss it by one
// minute. Minutes may be 60, which makes "+05:60" 360.
TEST_F(DateParse, ZoneSuffixes)
{
    // Rows that succeed with zone 480 have no zone digits in the text; 480 is the default that
    // this entry point fills in for type 23.
    struct row {
        const char* text;
        int32_t rc, zone;
        const char* why;
    } rows[] = {
        {"2024-03-05 13:45:30 +05:30", 0, 330, ""},
        {"2024-03-05 13:45:30+0530", 0, 330, "a compact zone"},
        {"2024-03-05 13:45:30 +5", 0, 300, ""},
        {"2024-03-05 13:45:30.5-05:30", 0, -330, ""},
        {"2024-03-05 13:45:30 -12:59", 0, -779, ""},
        {"2024-03-05 13:45:30 +14:00", 0, 840, ""},
        {"2024-03-05 13:45:30 +00:00", 0, 0, ""},
        {"2024-03-05 13:45:30 +05:60", 0, 360, "minutes up to 60"},
        {"2024-03-05 13:45:30 +05:61", kInvalid, 0, ""},
        {"2024-03-05 13:45:30 -13:00", kInvalid, 0, ""},
        {"2024-03-05 13:45:30 +14:01", kInvalid, 0, ""},
        {"2024-03-05 13:45:30 +15", kInvalid, 0, ""},
        {"2024-03-05 13:45:30 +05:300", kInvalid, 0, "three minute digits"},
        {"13:45:30 0530", kInvalid, 0, "a zone without a sign"},
        {"2024-03-05 13:45:30 +05:30 x", kInvalid, 0, "text after the zone minutes"},
        {"2024-03-05 13:45:30 +05:30 2024", kInvalid, 0, "not read as a year"},
        {"2024-03-05 13:45:30+05:30:", kInvalid, 0, ""},
        {"2024-03-05 13:45:30 +", 0, 480, "a sign without digits gives no zone"},
        {"2024-03-05 13:45:30 +05:", 0, 300, "empty zone minutes"},
        {"2024-03-05 13:45:30", 0, 480, "no zone: +08:00"},
        {"13:45:30 -05:30", 0, -330, "time text with a zone"},
    };
    for (const row& r : rows) {
        zvtime v;
        EXPECT_EQ(ex2(r.text, 23, &v), r.rc) << r.text << " " << r.why;
        if (r.rc == 0)
            EXPECT_EQ(zvtime_get_tz(v), r.zone) << r.text << " " << r.why;
    }
    zvtime v;
    // One text is read as three types to show that the type alone decides which parts survive.
    // ASSERT is used because comparing the value after a failed parse would tell nothing.
    ASSERT_EQ(ex2("2024-03-05 13:45:30 +05:30", 16, &v), 0);
    EXPECT_EQ(v, tv(2024, 3, 5, 13, 45, 30)) << "TIMESTAMP drops the zone";
    ASSERT_EQ(ex2("2024-03-05 13:45:30 +05:30", 22, &v), 0);
    EXPECT_EQ(v, tv(1900, 1, 1, 13, 45, 30, 0, 330)) << "TIME WITH TIME ZONE keeps it";
    ASSERT_EQ(ex2("2024-03-05 13:45:30 +05:30", 27, &v), 0);
    EXPECT_EQ(v, tv(2024, 3, 5, 13, 45, 30, 0, 330));
}

// The keyword is matched in either case, with or without blanks before the quote. It also fixes
// how the inside is read: TIME '2024-03-05' and DATE '13:45' fail, while DATETIME '13:45' still
// goes by the colon. The last row holds one literal inside another, and both layers are taken off.
TEST_F(DateParse, KeywordLiterals)
{
    struct row {
        const char* text;
        int32_t type, rc;
        zvtime want;
    } rows[] = {
        {"TIME '08:00:00'", 16, 0, tv(1900, 1, 1, 8)},
        {"time'8:00'", 16, 0, tv(1900, 1, 1, 8)},
        {"TIMESTAMP '2024-03-05 08:00:00'", 16, 0, tv(2024, 3, 5, 8)},
        {"TimeStamp   '2024-03-05 08:00:00   '  ", 16, 0, tv(2024, 3, 5, 8)},
        {"DATETIME '2024-03-05 08:00:00.5'", 16, 0, tv(2024, 3, 5, 8, 0, 0, 500000000)},
        {"DATETIME '13:45'", 16, 0, tv(1900, 1, 1, 13, 45)},
        {"DATE '2024-03-05'", 14, 0, tv(2024, 3, 5)},
        {"date'2024-03-05'", 14, 0, tv(2024, 3, 5)},
        {"DATE '2024-03-05' x", 14, kInvalid, {}},
        {"DATE 2024-03-05", 14, kInvalid, {}},
        {"DATE '", 14, kInvalid, {}},
        {"DATE '2024-03-05", 14, kInvalid, {}},
        {"DATE '13:45'", 16, kInvalid, {}},
        {"DATE ''", 14, kEmpty, {}},
        {"DATE '   '", 14, kEmpty, {}},
        {"DATEX '2024-03-05'", 14, kInvalid, {}},
        {"TIME '2024-03-05'", 14, kInvalid, {}},
        {"DATE 'DATE ''2024-03-05'''", 14, kInvalid, {}},
        {"TIMESTAMP 'DATE '2024-03-05''", 16, 0, tv(2024, 3, 5)},
    };
    for (const row& r : rows) {
        zvtime v;
        EXPECT_EQ(ex2(r.text, r.type, &v), r.rc) << r.text;
        if (r.rc == 0)
            EXPECT_EQ(v, r.want) << r.text;
    }
}

// The limit is 127 characters, counted after the outer blanks are trimmed. Here 10 date
// characters, 116 blanks and 1 hour digit make exactly 127, and one more blank makes the text
// fail.
TEST_F(DateParse, LengthLimit)
{
    // Blanks inside a separator count; blanks around the text do not.
    const std::string inner = "2024-03-05" + std::string(116, ' ') + "1";
    ASSERT_EQ(inner.size(), 127u);
    zvtime v;
    EXPECT_EQ(ex2(inner, 16, &v), 0);
    EXPECT_EQ(v, tv(2024, 3, 5, 1));
    EXPECT_EQ(ex2("2024-03-05" + std::string(117, ' ') + "1", 16, &v), kInvalid) << "128 characters";
    // These 610 bytes pass because the 600 blanks are trimmed before the length is judged.
    EXPECT_EQ(ex2(std::string(300, ' ') + "2024-03-05" + std::string(300, ' '), 14, &v), 0);
    // Blanks inside the quotes are not around the text, so these 200 count and push it over the
    // limit.
    EXPECT_EQ(ex2("DATE '" + std::string(200, ' ') + "2024-03-05'", 14, &v), kInvalid);
}

// Blank text is not an error, but entry points report it differently. Those that return a status
// give kEmpty, while those that return a success flag give 1, and a caller must not mix up the two
// conventions.
TEST_F(DateParse, BlankTextByEntryPoint)
{
    const zvtime empty = tv(1900, 1, 1);
    // Each literal becomes a std::string, so the first round has length 0 and a valid data
    // pointer. That is a different case from the null text checked after the loop.
    for (const std::string s : {"", " ", "     "}) {
        const uint32_t n = static_cast<uint32_t>(s.size());
        zvtime v = kJunk;
        uint32_t prec = 7;
        EXPECT_EQ(zvtime_from_char_ex2(s.data(), n, 16, &v, &prec), kEmpty);
        EXPECT_EQ(v, empty) << "no default zone on the empty value";
        EXPECT_EQ(prec, 0u);
        v = kJunk;
        EXPECT_EQ(zvtime_from_char_ex3(s.data(), n, 23, &v, nullptr), kEmpty);
        EXPECT_EQ(v, empty);
        v = kJunk;
        // Unlike zvtime_from_char_with_tz below, this variant ignores its zone argument of 60 when
        // the text is blank.
        EXPECT_EQ(zvtime_from_char_with_tz2(s.data(), n, 60, &v), kEmpty);
        EXPECT_EQ(v, empty);
        v = kJunk;
        EXPECT_EQ(zvtime_from_char_with_tz(s.data(), n, 60, &v), 1);
        EXPECT_EQ(v, tv(1900, 1, 1, 0, 0, 0, 0, 60)) << "takes the zone argument";
        v = kJunk;
        EXPECT_EQ(zvtime_from_char(s.data(), n, &v), 1);
        EXPECT_EQ(v, empty);
        v = kJunk;
        EXPECT_EQ(zvtime_from_char_ex(s.data(), n, &v), kEmpty);
        EXPECT_EQ(v, empty);
        int16_t type = 16;
        EXPECT_EQ(zvtime_from_char_with_chg_dtype(s.data(), n, &type, &v, &prec), kEmpty);
        // Starts as 1, the kind of a time text, so the check shows that the worker replaces the
        // caller's hint for blank text. The state stays at the year because no digit run was
        // consumed.
        uint32_t kind = 1;
        int32_t state = 0;
        EXPECT_EQ(zvtime_from_char_ex_new2(s.data(), n, &v, &kind, &prec, &state), 1);
        EXPECT_EQ(kind, uint32_t{ZVTIME_TEXT_EMPTY});
        EXPECT_EQ(state, ZVTIME_FLD_YEAR);
    }
    zvtime v = kJunk;
    // A null text with a nonzero length counts as empty here, but as invalid in
    // zvtime_from_char_ex2 two lines further on. A null output pointer makes zvtime_from_char
    // return 0, its failure value.
    EXPECT_EQ(zvtime_from_char_ex(nullptr, 5, &v), kEmpty) << "null text";
    EXPECT_EQ(v, empty);
    EXPECT_EQ(zvtime_from_char_ex2(nullptr, 5, 16, &v, nullptr), kInvalid);
    EXPECT_EQ(zvtime_from_char("2024-01-01", 10, nullptr), 0);
}

// The entry points differ in what they do when the text has no zone: ex2 fills in +08:00, ex3 and
// ex leave ZVTIME_TZ_NONE, and the with_tz pair uses the caller's argument. A zone written in the
// text takes precedence over the argument.
TEST_F(DateParse, ZoneByEntryPoint)
{
    const std::string s = "2024-03-05 13:45:30";
    const std::string z = "2024-03-05 13:45:30 -01:00";
    const uint32_t n = static_cast<uint32_t>(s.size()), nz = static_cast<uint32_t>(z.size());
    zvtime v;
    EXPECT_EQ(zvtime_from_char_ex2(s.data(), n, 23, &v, nullptr), 0);
    EXPECT_EQ(zvtime_get_tz(v), 480);
    EXPECT_EQ(zvtime_from_char_ex3(s.data(), n, 23, &v, nullptr), 0);
    EXPECT_EQ(zvtime_get_tz(v), ZVTIME_TZ_NONE);
    EXPECT_EQ(zvtime_from_char_ex3(z.data(), nz, 23, &v, nullptr), 0);
    EXPECT_EQ(zvtime_get_tz(v), -60);

    EXPECT_EQ(zvtime_from_char_with_tz2(s.data(), n, -300, &v), 0);
    EXPECT_EQ(v, tv(2024, 3, 5, 13, 45, 30, 0, -300));
    EXPECT_EQ(zvtime_from_char_with_tz2(z.data(), nz, -300, &v), 0);
    EXPECT_EQ(zvtime_get_tz(v), -60) << "the text's zone wins";
    // 840 is the highest zone allowed, so 841 is already out of range. This call gets its own
    // error code, whereas zvtime_from_char_with_tz can only answer 0.
    EXPECT_EQ(zvtime_from_char_with_tz2(s.data(), n, 841, &v), ZVTIME_EC_TZ_RANGE);
    EXPECT_EQ(zvtime_from_char_with_tz2(s.data(), n, 1000, &v), ZVTIME_EC_TZ_RANGE);
    // Both the text and the zone are bad here; the error of the text is the one reported.
    EXPECT_EQ(zvtime_from_char_with_tz2("x", 1, 841, &v), kInvalid);

    EXPECT_EQ(zvtime_from_char_with_tz(s.data(), n, -779, &v), 1);
    EXPECT_EQ(zvtime_get_tz(v), -779);
    EXPECT_EQ(zvtime_from_char_with_tz(s.data(), n, -780, &v), 0);
    EXPECT_EQ(zvtime_from_char_with_tz("x", 1, 0, &v), 0);

    // This entry point takes no type, so date, time and zone are all kept as read.
    EXPECT_EQ(zvtime_from_char_ex(z.data(), nz, &v), 0);
    EXPECT_EQ(v, tv(2024, 3, 5, 13, 45, 30, 0, -60)) << "nothing cleared";
    EXPECT_EQ(zvtime_from_char_ex(s.data(), n, &v), 0);
    EXPECT_EQ(zvtime_get_tz(v), ZVTIME_TZ_NONE);
    EXPECT_EQ(zvtime_from_char_ex("2024", 4, &v), kInvalid);
    EXPECT_EQ(zvtime_from_char(s.data(), n, &v), 1);
    EXPECT_EQ(zvtime_from_char("2024", 4, &v), 0);
}

// The kind is both input and output. On input, 1 makes a text without a colon start at the hour:
// "13" is then an hour, but with 0 it is a year and fails for want of a month. On output, 1 marks
// time text and 8 a zone that was read, so both together give 9. A keyword overrides the input:
// TIMESTAMP turns 1 into 0, and TIME turns 0 into 1.
TEST_F(DateParse, WorkerKindsAndStates)
{
    // The state names the field that would be filled next, so "2024-03-05" ends at the hour. After
    // the zone minutes it moves on to the signed year.
    struct row {
        const char* text;
        uint32_t kind_in;
        int32_t ok;
        uint32_t kind, prec;
        int32_t state;
    } rows[] = {
        {"2024-03-05", 0, 1, 0, 0, ZVTIME_FLD_HOUR},
        {"2024-03-05 13:45:30", 0, 1, 0, 0, ZVTIME_FLD_FRACTION},
        {"2024-03-05 13:45:30.5", 0, 1, 0, 9, ZVTIME_FLD_ZONE_HOUR},
        {"2024-03-05 13:45:30 +05:30", 0, 1, 8, 0, ZVTIME_FLD_SIGNED_YEAR},
        {"2024-03-05 13:45:30 +05", 0, 1, 8, 0, ZVTIME_FLD_ZONE_MINUTE},
        {"13:45", 0, 1, 1, 0, ZVTIME_FLD_SECOND},
        {"13:45:00 +01:00", 0, 1, 9, 0, ZVTIME_FLD_SIGNED_YEAR},
        {"13:45 +01:00", 0, 0, 1, 0, ZVTIME_FLD_ZONE_HOUR}, // a zone needs the seconds
        {"13", 1, 1, 1, 0, ZVTIME_FLD_MINUTE},
        {"13", 0, 0, 0, 0, ZVTIME_FLD_MONTH},
        {"TIMESTAMP '2024-03-05'", 1, 1, 0, 0, ZVTIME_FLD_HOUR},
        {"DATE '2024-03-05'", 1, 1, 0, 0, ZVTIME_FLD_HOUR},
        {"TIME '13'", 0, 1, 1, 0, ZVTIME_FLD_MINUTE},
    };
    for (const row& r : rows) {
        zvtime v = kJunk;
        uint32_t kind = r.kind_in, prec = 77;
        int32_t state = -1;
        EXPECT_EQ(
            zvtime_from_char_ex_new2(r.text, static_cast<uint32_t>(strlen(r.text)), &v, &kind, &prec, &state),
            r.ok)
            << r.text;
        // The state is checked for failed texts too, since it shows how far reading got. Kind and
        // precision are compared only on success.
        EXPECT_EQ(state, r.state) << r.text;
        if (r.ok) {
            EXPECT_EQ(kind, r.kind) << r.text;
            EXPECT_EQ(prec, r.prec) << r.text;
        }
    }
    zvtime v;
    uint32_t kind = 0, prec;
    EXPECT_EQ(zvtime_from_char_ex_new2("2024-03-05", 10, &v, &kind, &prec, nullptr), 1) << "state optional";
}

// Feeds a single digit run to the step function that the worker repeats. One run may fill several
// fields by their widths: "20240105" at state 1 gives 2024, 01 and 05 and leaves state 4, the
// hour. States count up from 1 for the year through 7 for the fraction, 8 and 9 for the zone and
// 10 for a signed year.
TEST_F(DateParse, FieldMachineOnOneRun)
{
    // last says that no run follows, and next is the character after the run. Both matter to the
    // result: "2024" alone fails as a last run but passes with more to come, and after the seconds
    // a '.' leads to the fraction while a blank leads to the zone.
    struct row {
        const char* run;
        int32_t last;
        char next;
        int32_t state_in, sign_in;
        int32_t ok, state_out;
        zvtime want;
        int16_t zone;
        uint32_t kind, prec;
        const char* why;
    } rows[] = {
        {"20240105", 0, ' ', 1, 0, 1, 4, tv(2024, 1, 5), 0, 0, 0, "one run, three fields"},
        {"2024", 1, 0, 1, 0, 0, 2, tv(2024, 7, 7), 0, 0, 0, "a last run that stops at the year"},
        {"2024", 0, '-', 1, 0, 1, 2, tv(2024, 7, 7), 0, 0, 0, "more runs to come"},
        {"30", 0, ' ', 6, 0, 1, 8, tv(77, 7, 7, 7, 7, 30, 7), 0, 0, 0, "no '.': a zone is next"},
        {"30", 0, '.', 6, 0, 1, 7, tv(77, 7, 7, 7, 7, 30, 7), 0, 0, 0, "a fraction is next"},
        {"30", 1, 0, 6, 0, 1, 7, tv(77, 7, 7, 7, 7, 30, 7), 0, 0, 0, ""},
        {"25", 1, 0, 7, 0, 1, 8, tv(77, 7, 7, 7, 7, 7, 250000000), 0, 0, 9, ""},
        {"1234567891", 1, 0, 7, 0, 0, 7, tv(77, 7, 7, 7, 7, 7, 7), 0, 0, 0, "a tenth digit"},
        {"05", 1, 0, 8, 0, 0, 8, tv(77, 7, 7, 7, 7, 7, 7), 0, 8, 0, "no sign"},
        {"0530", 1, 0, 8, 1, 1, 10, tv(77, 7, 7, 7, 7, 7, 7, 330), 330, 8, 0, "hours and minutes"},
        {"0530", 1, 0, 8, -1, 1, 10, tv(77, 7, 7, 7, 7, 7, 7, -330), -330, 8, 0, ""},
        {"-0044", 0, '-', 10, 0, 1, 2, tv(-44, 7, 7), 0, 0, 0, "a signed year"},
        {"00440", 0, '-', 10, 0, 0, 10, tv(77, 7, 7), 0, 0, 0, "a signed year needs its sign"},
        {"", 0, '-', 3, 0, 1, 3, tv(77, 7, 7), 0, 0, 0, "an empty run in between"},
        {"", 1, 0, 3, 0, 0, 3, tv(77, 7, 7), 0, 0, 0, "an empty day"},
        {"", 1, 0, 8, 1, 1, 8, tv(77, 7, 7, 7, 7, 7, 7), 0, 0, 0, "an empty zone"},
    };
    for (const row& r : rows) {
        // The seed is part of the expected values: fields that the run does not touch must still
        // be 7. Rows starting at state 1, 3 or 10 expect a zero time instead, so they get a
        // date-only seed.
        zvtime v = tv(77, 7, 7, 7, 7, 7, 7);
        if (r.state_in == 1 || r.state_in == 10 || r.state_in == 3)
            v = tv(77, 7, 7);
        int32_t state = r.state_in, sign = r.sign_in;
        int16_t zone = 0;
        uint32_t kind = 0, prec = 0;
        EXPECT_EQ(zvtime_from_char_ex_new2_low(r.run, static_cast<uint32_t>(strlen(r.run)), r.last, r.next,
                                               &v, &state, &sign, &zone, &kind, &prec),
                  r.ok)
            << r.run << " " << r.why;
        EXPECT_EQ(state, r.state_out) << r.run << " " << r.why;
        // Compared on failure as well: "05" without a sign is rejected, yet the zone bit 8 is
        // already set by then.
        EXPECT_EQ(kind, r.kind) << r.run;
        EXPECT_EQ(prec, r.prec) << r.run;
        if (r.ok) {
            EXPECT_EQ(v, r.want) << r.run << " " << r.why;
            EXPECT_EQ(zone, r.zone) << r.run;
        }
    }
}

// MySQL mode goes by the number of digits typed: "24" becomes 2024 and "70" becomes 1970, but
// "0024" stays 24. It also accepts year 0, which mode 0 rejects. MSSQL mode expands even the
// four-digit "0049" to 2049.
TEST_F(DateParse, TwoDigitYearsByCompatibilityMode)
{
    zvtime v;
    mode(CALC_COMPAT_MYSQL);
    EXPECT_EQ(ex2("24-03-05", 14, &v), 0);
    EXPECT_EQ(v, tv(2024, 3, 5));
    EXPECT_EQ(ex2("70-03-05", 14, &v), 0);
    EXPECT_EQ(v, tv(1970, 3, 5));
    EXPECT_EQ(ex2("0024-03-05", 14, &v), 0);
    EXPECT_EQ(v, tv(24, 3, 5)) << "four digits stay";
    EXPECT_EQ(ex2("0000-03-05", 14, &v), 0);
    EXPECT_EQ(v, tv(0, 3, 5));
    mode(CALC_COMPAT_MSSQL);
    EXPECT_EQ(ex2("0049-03-05", 14, &v), 0);
    EXPECT_EQ(v, tv(2049, 3, 5));
    mode(CALC_COMPAT_NONE);
    EXPECT_EQ(ex2("24-03-05", 14, &v), 0);
    EXPECT_EQ(v, tv(24, 3, 5));
}

// The caller's type is rewritten to fit what the text holds. Types 16, 23, 26 and 27 move among
// themselves: a zone selects 23 or 27, and keep_nanosec selects the nanosecond types 26 and 27.
// The time types 15 and 22 switch on the zone alone and report precision 6. Types 14 and 9 stay as
// they are.
TEST_F(DateParse, TypeChangeByText)
{
    struct row {
        const char* text;
        int16_t type_in;
        int32_t keep_ns, rc;
        int16_t type_out;
        uint32_t prec;
        zvtime want;
    } rows[] = {
        {"2024-03-05 13:45:30.5", 16, 1, 0, 26, 9, tv(2024, 3, 5, 13, 45, 30, 500000000)},
        {"2024-03-05 13:45:30 +01:00", 16, 1, 0, 27, 9, tv(2024, 3, 5, 13, 45, 30, 0, 60)},
        {"2024-03-05 13:45:30", 23, 0, 0, 16, 6, tv(2024, 3, 5, 13, 45, 30)},
        {"2024-03-05 13:45:30 +01:00", 27, 0, 0, 23, 6, tv(2024, 3, 5, 13, 45, 30, 0, 60)},
        {"13:45:30", 15, 1, 0, 15, 6, tv(1900, 1, 1, 13, 45, 30)},
        {"13:45:30 +01:00", 15, 1, 0, 22, 6, tv(1900, 1, 1, 13, 45, 30, 0, 60)},
        {"13:45:30", 22, 1, 0, 15, 6, tv(1900, 1, 1, 13, 45, 30)},
        {"2024-03-05 13:45:30 -01:00", 22, 1, 0, 22, 6, tv(1900, 1, 1, 13, 45, 30, 0, -60)},
        {"2024-03-05 13:45:30.123", 14, 1, 0, 14, 9, tv(2024, 3, 5)},
        {"13:45", 14, 1, kInvalid, 14, 0, {}},
        {"2024-03-05 13:45:30.5", 9, 1, 0, 9, 9, tv(2024, 3, 5, 13, 45, 30, 500000000)},
        {"bad", 16, 1, kInvalid, 16, 0, {}},
    };
    for (const row& r : rows) {
        // Set anew for each row, because the setting is global and would otherwise carry over from
        // the row before.
        global_calc_var.keep_nanosec = r.keep_ns;
        int16_t type = r.type_in;
        uint32_t prec = 77;
        zvtime v = kJunk;
        EXPECT_EQ(
            zvtime_from_char_with_chg_dtype(r.text, static_cast<uint32_t>(strlen(r.text)), &type, &v, &prec),
            r.rc)
            << r.text;
        if (r.rc != 0)
            continue;
        EXPECT_EQ(type, r.type_out) << r.text;
        EXPECT_EQ(prec, r.prec) << r.text;
        EXPECT_EQ(v, r.want) << r.text;
    }
}

TEST_F(DateParse, TimeTextRule)
{
    // Takes the type by value, since the parser may rewrite it through the pointer; each call thus
    // starts from the type written in the test.
    auto parse = [](const char* text, int16_t type) {
        zvtime v;
        uint32_t prec;
        return zvtime_from_char_with_chg_dtype(text, static_cast<uint32_t>(strlen(text)), &type, &v, &prec);
    };
    // "12" is a year (and fails) unless the rule makes it an hour.
    EXPECT_EQ(parse("12", 15), kInvalid);
    // The order of the following lines matters, as this flag stays on while the modes change. The
    // rule needs both the flag and a mode other than 0 to turn "12" into an hour.
    global_calc_var.time_text_rule = 1;
    EXPECT_EQ(parse("12", 15), kInvalid) << "mode 0: the rule reads as before";
    mode(CALC_COMPAT_MYSQL);
    EXPECT_EQ(parse("12", 15), 0);
    EXPECT_EQ(parse("12", 22), 0);
    EXPECT_EQ(parse("12", 16), kInvalid) << "TIME types only";
    mode(CALC_COMPAT_ORACLE);
    EXPECT_EQ(parse("12", 15), 0);
    // PG: a time must get past the minutes.
    mode(CALC_COMPAT_PG);
    // "1:" has an hour and an empty minute run. With the rule on, PG mode rejects that; once it is
    // off, the empty run counts as 0 and the text passes.
    EXPECT_EQ(parse("1:", 15), kInvalid);
    EXPECT_EQ(parse("1:02", 15), 0);
    global_calc_var.time_text_rule = 0;
    EXPECT_EQ(parse("1:", 15), 0);
}

// The time moves by the session zone minus the text's zone, while the zone field keeps what the
// text said. For "20:00:00 -05:00" and session 480 that is 480 + 300 = 780 minutes, or 13 hours,
// which gives 09:00 on the next day.
TEST_F(DateParse, LocalTimeZoneText)
{
    // Only the low part of prec counts as digits, so 0x1003 rounds to 3 like a plain 3. Rounding
    // can carry: .9999999 at 6 digits becomes a whole second, which at the end of year 9999 is an
    // error with a code of its own.
    struct row {
        const char* text;
        uint16_t prec;
        int16_t session;
        int32_t rc;
        zvtime want;
        const char* why;
    } rows[] = {
        {"2024-01-01 10:00:00 +00:00", 6, 480, 0, tv(2024, 1, 1, 18, 0, 0, 0, 0),
         "moved; the zone field kept"},
        {"2024-01-01 10:00:00", 6, 480, 0, tv(2024, 1, 1, 10), "no zone: unchanged"},
        {"2024-01-01 20:00:00 -05:00", 6, 480, 0, tv(2024, 1, 2, 9, 0, 0, 0, -300), "over midnight"},
        {"2024-01-01 10:00:00.123456", 3, 480, 0, tv(2024, 1, 1, 10, 0, 0, 123000000), ""},
        {"2024-01-01 10:00:00.1235", 3, 480, 0, tv(2024, 1, 1, 10, 0, 0, 124000000), "rounded half up"},
        {"2024-01-01 10:00:00.1235", 0x1003, 480, 0, tv(2024, 1, 1, 10, 0, 0, 124000000), "flag dropped"},
        {"2024-01-01 10:00:00.9999999", 6, 480, 0, tv(2024, 1, 1, 10, 0, 1), "carry into the seconds"},
        {"2024-01-01 10:00:00.123456789", 9, 480, 0, tv(2024, 1, 1, 10, 0, 0, 123456789), ""},
        {"", 6, 480, kEmpty, tv(1900, 1, 1), ""},
        {"bad", 6, 480, kInvalid, {}, ""},
        {"9999-12-31 23:00:00 -05:00", 6, 480, ZVTIME_EC_OVERFLOW, {}, "a move past the range fails"},
        {"9999-12-31 23:59:59.9999999", 6, 480, ZVTIME_EC_YEAR, {}, "rounding past the range fails"},
    };
    for (const row& r : rows) {
        zvtime v = kJunk;
        EXPECT_EQ(zvtime_ltz_from_char(r.text, static_cast<uint32_t>(strlen(r.text)), &v, r.prec, r.session),
                  r.rc)
            << r.text;
        if (r.rc >= 0)
            EXPECT_EQ(v, r.want) << r.text << " " << r.why;
    }
}

// pos is the keyword's length, where the search for the opening quote starts. A successful cut
// drops the blanks before the closing quote but keeps those after the opening one. When the
// function returns 0, the buffer must be unchanged.
TEST_F(DateParse, CutPrefix)
{
    struct row {
        const char* text;
        uint32_t pos;
        int32_t rc;
        const char* after;
    } rows[] = {
        {"DATE '2024-01-01'", 4, 1, "2024-01-01"},
        {"DATE   '2024-01-01   '", 4, 1, "2024-01-01"},
        {"DATE '  2024-01-01'", 4, 1, "  2024-01-01"},
        {"'x'", 0, 1, "x"},
        {"DATE ''", 4, 1, ""},
        {"DATE '", 4, 0, "DATE '"},
        {"DATE 2024", 4, 0, "DATE 2024"},
        {"DATE 'x' y", 4, 0, "DATE 'x' y"},
        {"DATE 'x'", 40, 0, "DATE 'x'"},
        {"", 0, 0, ""},
    };
    for (const row& r : rows) {
        // The cut edits the text in place, so each literal is copied to a writable buffer first.
        // strcpy does not check the size, so a new row has to fit in 64 bytes with its terminator.
        char buf[64];
        strcpy(buf, r.text);
        EXPECT_EQ(zvtime_cut_prefix(buf, r.pos), r.rc) << r.text;
        EXPECT_STREQ(buf, r.after) << r.text;
    }
    EXPECT_EQ(zvtime_cut_prefix(nullptr, 0), 0);
}

// The default layouts (zone suffix included) are read by a shortcut; the
// same fields with other separators go through the run splitter.  Both must agree on everything,
// failures and final states included, for any digits.
TEST_F(DateParse, DefaultLayoutAgreesWithTheRunSplitter)
{
    // A fixed seed repeats the same texts on every run with the same standard library, so a
    // reported mismatch can be reproduced.
    std::mt19937 rng(19);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(rng));
        return s;
    };
    // Mostly plausible fields, now and then anything.
    auto field = [&](int lo, int hi) {
        // One field in eight is any pair of digits from 00 to 99, which brings in impossible
        // months, hours and minutes. The two paths are thereby compared on failures too.
        if (std::uniform_int_distribution<int>(0, 7)(rng) == 0)
            return digits(2);
        const int v = std::uniform_int_distribution<int>(lo, hi)(rng);
        return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
    };
    struct result {
        int32_t ok, state;
        uint32_t kind, prec;
        zvtime v;
    };
    // The value-initialized result sets kind to 0, which matters because the worker reads kind as
    // a hint before writing it.
    auto parse = [](const std::string& s) {
        result r{};
        r.v = kJunk;
        r.ok = zvtime_from_char_ex_new2(s.data(), static_cast<uint32_t>(s.size()), &r.v, &r.kind, &r.prec,
                                        &r.state);
        return r;
    };
    for (int keep_ns : {1, 0}) {
        global_calc_var.keep_nanosec = keep_ns;
        // The remainders of i choose the form of each text. For i = 11 the shape is 2, a time; the
        // fraction has 1 + 11 % 9 = 3 digits; the sign is '+' because i is odd; and a zone is
        // added since 11 % 5 is 1.
        for (int i = 0; i < 50000; ++i) {
            const int shape = i % 3;
            // Every 17th year starts with "00", so years below 100, including 0, turn up far more
            // often than by chance.
            const std::string year = i % 17 == 0 ? "00" + digits(2) : digits(4);
            const std::string date = year + "-" + field(1, 12) + "-" + field(1, 31);
            // The fixed offsets hold because the year has four digits in both branches, putting
            // the month at index 5 and the day at index 8.
            const std::string date2 = year + "/" + date.substr(5, 2) + "/" + date.substr(8, 2);
            const std::string hh = field(0, 23), mi = field(0, 59), ss = field(0, 59);
            const std::string frac = i % 4 == 0 ? "" : "." + digits(1 + i % 9);
            const char sign = i % 2 ? '+' : '-';
            // The ranges reach just past the limits, to hour 15 and minute 61, so that zones fail
            // on both paths now and then.
            const std::string zh = field(0, 15), zm = field(0, 61);
            const bool zone = i % 5 < 2;
            const std::string fast_zone = zone ? std::string(" ") + sign + zh + ":" + zm : "";
            // The blanks after the sign and before the colon keep the fields the same but break
            // the default layout, as in " + 05 :30" against " +05:30".
            const std::string slow_zone = zone ? std::string(" ") + sign + " " + zh + " :" + zm : "";
            std::string fast, slow;
            if (shape == 0) {
                fast = date;
                slow = date2;
            } else if (shape == 1) {
                fast = date + " " + hh + ":" + mi + ":" + ss + frac + fast_zone;
                slow = date2 + "  " + hh + ": " + mi + ": " + ss + frac + slow_zone;
            } else {
                fast = hh + ":" + mi + ":" + ss + frac + fast_zone;
                // The first colon stays at index 2, so this spelling is still taken for a time
                // text.
                slow = hh + ": " + mi + ": " + ss + frac + slow_zone;
            }
            const result a = parse(fast), b = parse(slow);
            ASSERT_EQ(a.ok, b.ok) << fast << " | " << slow;
            // Compared before looking at ok, because both paths must also stop at the same field
            // when they fail.
            ASSERT_EQ(a.state, b.state) << fast;
            if (a.ok) {
                ASSERT_EQ(a.kind, b.kind) << fast;
                ASSERT_EQ(a.prec, b.prec) << fast;
                ASSERT_EQ(a.v, b.v) << fast;
            }
        }
    }
}

// Builds a value that its printed text can fully express for the given type. Anything the text
// cannot carry is avoided or cleared here, or the round trip would fail without a parser error.
zvtime random_value(std::mt19937& rng, int32_t type)
{
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    int32_t y = pick(-4712, 9999);
    if (y == 0)
        y = 1; // printed, not read back
    const int32_t m = pick(1, 12);
    int32_t d = pick(1, ref::mode0_month_days(y, m));
    // The parser reads the days from the 5th to the 14th of October 1582 as the 15th, so they
    // would not come back unchanged.
    if (y == 1582 && m == 10 && d >= 5 && d <= 14)
        d = 15;
    // Fractions with every count of significant digits.
    static const int32_t pow10[10] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};
    int32_t f = pick(0, 999999999);
    // Clears up to nine trailing digits: with 4 drawn, 123456789 loses 6789 and becomes 123450000.
    // Drawing 0 keeps all digits, and 9 leaves no fraction.
    f -= f % pow10[pick(0, 9)];
    zvtime v = tv(y, m, d, pick(0, 23), pick(0, 59), pick(0, 59), f, pick(-779, 840));
    // Brings the parts that the type does not have to their defaults, so that they match what the
    // parser fills in.
    zvtime_reset(&v, type);
    // These four types come back from the parser without a zone, so the random one has to be
    // removed before comparing.
    if (type == 14 || type == 15 || type == 16 || type == 26)
        zvtime_set_tz(&v, ZVTIME_TZ_NONE);
    return v;
}

// Prints 20000 random values for each of the seven types and expects the exact value back. It ties
// zvtime_to_char to the parser, so a change in the layout of one has to be matched by the other.
TEST_F(DateParse, TextOfAValueReadsBackAsTheValue)
{
    std::mt19937 rng(127);
    for (int32_t type : {14, 15, 16, 22, 23, 26, 27})
        for (int i = 0; i < 20000; ++i) {
            const zvtime v = random_value(rng, type);
            char buf[ZVTIME_TEXT_MAX];
            zvtime_to_char(v, static_cast<uint16_t>(type), -1, buf);
            zvtime back = kJunk;
            uint32_t prec;
            // ex3 adds no default zone, so a zone that matches can only have come from the printed
            // text.
            ASSERT_EQ(zvtime_from_char_ex3(buf, static_cast<uint32_t>(strlen(buf)), type, &back, &prec), 0)
                << type << " " << buf;
            ASSERT_EQ(back, v) << type << " " << buf;
        }
}

} // namespace

}  // namespace rvi_t_date_parse_test

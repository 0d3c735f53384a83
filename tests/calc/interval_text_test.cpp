/*
 * Checks the reading of interval and time-zone text into values and the writing of values back as
 * text. Most tests are tables that pair an input with the expected return code and fields, and a
 * loop runs the rows. The public readers return 0 or an error code, and a failure goes on the
 * error stack of the environment they are given; the literal cast instead returns 1 for success
 * and pushes nothing. A type word carries the kind and precisions in both directions. The last
 * test joins the two: random values are written, read back and compared, so a format change on one
 * side alone shows there.
 */
#include "calc/interval_text.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "calc/interval_testing.h"

namespace rvi_t_interval_text_test { // own names: the test programs are unity builds

namespace {

// The general refusal. A later field out of its range has a code of its own: "1-12" gives
// INTERVAL_EC_MONTH, while a leading field that is too large, such as "100:0" under HOUR(2), gives
// this one.
constexpr int32_t kInvalid = INTERVAL_EC_INVALID;

// An environment with its own error stack.
class IntervalText : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so the stack starts empty and the
    // tests can compare its count with exact numbers.
    void SetUp() override { zverr_stk_init(&env_, &stk_); }
    void TearDown() override { zverr_stk_deinit(&env_); }
    exec_env env_{nullptr, 0, 0, 0};
    zverr_stk stk_{};
};

// ---- year-month readers ----

TEST_F(IntervalText, YearMonthLiteralsAndBareText)
{
    // A literal is read under its own qualifier and then cast to the row's type: '14' MONTH
    // becomes 1 year 2 months under 406, and '1-6' rounds to 2 under YEAR(2). The plain numbers
    // are type words too: 406 = 1*256 + 9*16 + 6 is YEAR(9) TO MONTH, and 656 = 2*256 + 9*16 is
    // MONTH(9). Years and months are compared only when rc is 0.
    struct row {
        const char* text;
        uint32_t type;
        int32_t rc, years, months;
        const char* why;
    } rows[] = {
        {"interval '1-2' year to month", T(1, 2, 0), 0, 1, 2, "keywords in any case"},
        {"INTERVAL -'1-2' YEAR TO MONTH", 406, 0, -1, -2, "sign before the quote"},
        {"INTERVAL '-1-2' YEAR TO MONTH", 406, 0, -1, -2, "sign inside"},
        {"INTERVAL -'-1-2' YEAR TO MONTH", 406, 0, 1, 2, "both signs cancel"},
        {"INTERVAL + - -'1-2' YEAR TO MONTH", 406, 0, 1, 2, "any run of blanks and signs"},
        {"INTERVAL '1-6' YEAR TO MONTH", T(0, 2, 0), 0, 2, 0, "six months round up into YEAR(2)"},
        {"INTERVAL '1-5' YEAR TO MONTH", T(0, 2, 0), 0, 1, 0, ""},
        {"INTERVAL '-1-6' YEAR TO MONTH", T(0, 2, 0), 0, -2, 0, "away from zero"},
        {"INTERVAL '14' MONTH", 406, 0, 1, 2, "cast between kinds"},
        {"INTERVAL '1-2' YEAR(2) TO MONTH", 656, 0, 0, 14, ""},
        {"  INTERVAL   '5'   YEAR ( 3 )   ", T(0, 3, 0), 0, 5, 0, "blanks around words and precisions"},
        {"INTERVAL '123' YEAR(2)", T(0, 9, 0), kInvalid, 0, 0, "123 does not read under YEAR(2)"},
        {"INTERVAL '100' YEAR", T(0, 2, 0), kInvalid, 0, 0, "does not fit the caller's type"},
        {"INTERVAL '5' DAY", T(0, 9, 6), kInvalid, 0, 0, "a day-second literal"},
        {"INTERVAL '1-2' YEAR TO MONTH x", 406, kInvalid, 0, 0, "the qualifier must use up the text"},
        {"INTERVAL '1-2' YEAR TOMONTH", 406, kInvalid, 0, 0, ""},
        {"INTERVAL '1-2' YEAR(0) TO MONTH", 406, kInvalid, 0, 0, "precision 0 is refused"},
        {"INTERVAL '1-2' YEAR TO MONTH(2)", 406, kInvalid, 0, 0, "MONTH after TO has no precision"},
        {"INTERVAL '1-2'", 406, kInvalid, 0, 0, "no qualifier"},
        {"INTERVAL '1-2 YEAR TO MONTH", 406, kInvalid, 0, 0, "no closing quote"},
        {"1-2", 406, 0, 1, 2, "bare text"},
        {"-1-2", 406, 0, -1, -2, ""},
        {" + - 1 - 2", 406, 0, -1, -2, "blanks around signs and fields"},
        {"1-12", 406, INTERVAL_EC_MONTH, 0, 0, "months above 11"},
        {"1-", 406, 0, 1, 0, "an empty month field"},
        {"1", 406, 0, 1, 0, "no months"},
        {"1-2 x", 406, 0, 1, 2, "nothing after the last field's blanks is examined"},
        {"1-2x", 406, kInvalid, 0, 0, ""},
        {"1x", 406, kInvalid, 0, 0, "a letter in the years"},
        {"1 x", 406, kInvalid, 0, 0, "years must be followed by '-'"},
        {"5", T(0, 1, 0), 0, 5, 0, "YEAR"},
        {"5 whatever", T(0, 1, 0), 0, 5, 0, ""},
        {"5-1", T(0, 1, 0), kInvalid, 0, 0, "YEAR has one field"},
        {"10", T(0, 1, 0), kInvalid, 0, 0, "above max_lead of precision 1"},
        {"999999999", 406, 0, 999999999, 0, ""},
        {"1000000000", 406, kInvalid, 0, 0, ""},
        {"-1234", 656, 0, 0, -1234, "MONTH"},
        {"1", T(0, 0, 0), 0, 1, 0, "max_lead of precision 0 is 1"},
        {"2", T(0, 0, 0), kInvalid, 0, 0, ""},
        {"", 406, kInvalid, 0, 0, "empty"},
        {"   ", 406, kInvalid, 0, 0, "blanks only"},
        {"-", 406, kInvalid, 0, 0, "a sign only"},
        {"1-2", T(1, 10, 6), kInvalid, 0, 0, "a lead nibble above 9"},
        {"1-2", T(3, 9, 6), kInvalid, 0, 0, "a day-second type word"},
    };
    for (const row& r : rows) {
        // 777 is a marker: if it is still there after a failed read, the reader did not touch the
        // field.
        interval_ym v = {777, 777, 777};
        EXPECT_EQ(zv_interval_ym_from_char(&env_, r.text, &v, r.type), r.rc) << r.text << ": " << r.why;
        if (r.rc != 0) {
            EXPECT_EQ(v.years, 777) << "written on failure: " << r.text;
            continue;
        }
        EXPECT_EQ(v.years, r.years) << r.text << ": " << r.why;
        EXPECT_EQ(v.months, r.months) << r.text << ": " << r.why;
        // The stored type is the one the caller asked for, not the literal's: '14' MONTH read as
        // 406 must carry 406, not 656.
        EXPECT_EQ(v.type, r.type) << r.text;
    }
}

// ---- day-second readers ----

TEST_F(IntervalText, DaySecondLiteralsAndBareText)
{
    const uint32_t dh = T(4, 9, 6), dm = T(5, 9, 6), hs = T(9, 9, 6), s26 = T(12, 2, 6);
    // Both strings have the value 7 and differ only in length, 101 and 100 characters, so the rows
    // that use them test the digit limit and not the size of the number. They must outlive the
    // table, which keeps their c_str() pointers.
    const std::string digits101 = std::string(100, '0') + "7", digits100 = std::string(99, '0') + "7";
    // Fractions round twice if need be: once at the literal's precision, once at the target's.
    // Under DAY TO SECOND(3), 4.5678 becomes 4.568, hence 568000 microseconds. A carry runs
    // upward: 59.9999999 seconds after 1 minute gives 2:00, but 99.9999995 under SECOND(2, 6)
    // would need a leading 100 and fails. An empty want marks a failing row and is not compared.
    struct row {
        const char* text;
        uint32_t type;
        int32_t rc;
        dt5 want;
        const char* why;
    } rows[] = {
        {"INTERVAL '1 2' DAY TO HOUR", dh, 0, {1, 2, 0, 0, 0}, ""},
        {"INTERVAL '1   2' DAY TO HOUR", dh, 0, {1, 2, 0, 0, 0}, "any run of blanks before the hours"},
        {"interval '-1 2:3:4.5' day to second", 1686, 0, {-1, -2, -3, -4, -500000}, "one sign for all"},
        {"INTERVAL -'1 2:3:4.5' DAY TO SECOND", 1686, 0, {-1, -2, -3, -4, -500000}, ""},
        {"INTERVAL '123' DAY(2)", T(3, 2, 0), kInvalid, {}, "123 above DAY(2), then not bare text"},
        {"INTERVAL '1 12:00' DAY TO MINUTE", T(3, 9, 0), 0, {2, 0, 0, 0, 0}, "the cast rounds"},
        {"INTERVAL '1 2:3:4.5678' DAY TO SECOND(3)",
         1686,
         0,
         {1, 2, 3, 4, 568000},
         "fraction precision without a leading one"},
        {"INTERVAL '2:3:4.5678' HOUR TO SECOND(3)", hs, 0, {0, 2, 3, 4, 568000}, ""},
        {"INTERVAL '3:4.5678' MINUTE TO SECOND(3)", T(11, 9, 6), 0, {0, 0, 3, 4, 568000}, ""},
        {"INTERVAL '123456789 2:3:4.5678' DAY TO SECOND(3)",
         1686,
         0,
         {123456789, 2, 3, 4, 568000},
         "and its leading precision is 9"},
        {"INTERVAL '99 2:3:4.5' DAY(2) TO SECOND(3)", 1686, 0, {99, 2, 3, 4, 500000}, ""},
        {"INTERVAL '1' SECOND(0, 0)", s26, 0, {0, 0, 0, 1, 0}, "SECOND(0, 0) reads 0 or 1"},
        {"INTERVAL '2' SECOND(0, 0)", s26, kInvalid, {}, ""},
        {"INTERVAL '1' SECOND(0)", s26, kInvalid, {}, "SECOND(0) is refused"},
        {"INTERVAL '5.123' SECOND(2,2)", s26, 0, {0, 0, 0, 5, 120000}, "read at the literal's precision"},
        {"INTERVAL '5.1' SECOND(2, 7)", s26, kInvalid, {}, "fraction precision above 6"},
        {"INTERVAL '1' DAY(10)", T(3, 9, 0), kInvalid, {}, ""},
        {"INTERVAL '1' DAY(2", T(3, 9, 0), kInvalid, {}, "'(' without ')'"},
        {"INTERVAL '1' DAY 2)", T(3, 9, 0), kInvalid, {}, "')' without '('"},
        {"INTERVAL '1' DAY()", T(3, 9, 0), kInvalid, {}, "no digits"},
        {"INTERVAL '1 2' DAYTO HOUR", dh, kInvalid, {}, ""},
        {"INTERVAL '1 2' DAY(2)TO HOUR", dh, 0, {1, 2, 0, 0, 0}, "no blank needed before TO"},
        {"INTERVAL '1 2' DAY TO", dh, kInvalid, {}, ""},
        {"INTERVAL '1 2' HOUR TO DAY", dh, kInvalid, {}, "the fields in the wrong order"},
        {"INTERVAL '1:2' SECOND TO MINUTE", T(11, 9, 6), kInvalid, {}, ""},
        {"INTERVAL '1' DAYS", T(3, 9, 0), kInvalid, {}, "a word that only begins with DAY"},
        {"INTERVAL '1' DAY", dm, 0, {1, 0, 0, 0, 0}, ""},
        {"INTERVAL '1-2' YEAR TO MONTH", dm, kInvalid, {}, "a year-month literal"},
        {"INTERVALL '1' DAY", T(3, 9, 0), kInvalid, {}, ""},
        {"1 25", dh, INTERVAL_EC_HOUR, {}, "hours after days"},
        {"1 2:60", dm, INTERVAL_EC_MINUTE, {}, ""},
        {"1:2:60", hs, INTERVAL_EC_SECOND, {}, ""},
        {"25:0", T(8, 2, 0), 0, {0, 25, 0, 0, 0}, "a leading hour passes 23"},
        {"100:0", T(8, 2, 0), kInvalid, {}, "but not max_lead"},
        {"5.1234567", s26, 0, {0, 0, 0, 5, 123457}, "the seventh digit rounds"},
        {"5.1234567", T(12, 2, 2), 0, {0, 0, 0, 5, 120000}, ""},
        {"1:59.9999999", T(11, 2, 6), 0, {0, 0, 2, 0, 0}, "the second carries"},
        {"0 23:59:59.9999995", 1686, 0, {1, 0, 0, 0, 0}, "through every unit"},
        {"-0 23:59:59.9999995", 1686, 0, {-1, 0, 0, 0, 0}, ""},
        {"99.9999995", s26, INTERVAL_EC_LEAD_OVERFLOW, {}, "a carry beyond the leading precision"},
        {"5.123456x", s26, 0, {0, 0, 0, 5, 123456}, "after the sixth digit nothing is examined"},
        {"5.12345 6", s26, 0, {0, 0, 0, 5, 123456}, "blanks among the digits are skipped"},
        {"5.1 2", s26, 0, {0, 0, 0, 5, 120000}, ""},
        {"5.5x", s26, kInvalid, {}, "a letter among the first six"},
        {"5.", s26, 0, {0, 0, 0, 5, 0}, "an empty fraction"},
        {".5", s26, 0, {0, 0, 0, 0, 500000}, "an empty leading field"},
        {"5.7", T(12, 2, 0), 0, {0, 0, 0, 6, 0}, "rounded to whole seconds"},
        {"1.5", T(3, 9, 0), kInvalid, {}, "no fraction without seconds"},
        {"1 :5", dm, 0, {1, 0, 5, 0, 0}, "an empty hour field"},
        {"1 2", T(7, 9, 0), 0, {0, 1, 0, 0, 0}, "after the last field's blanks nothing is examined"},
        {"1 2 : 3 : 4 . 5", 1686, 0, {1, 2, 3, 4, 500000}, "blanks around every field"},
        {"1:2", T(3, 9, 0), kInvalid, {}, "a letter-free but wrong separator"},
        {"1:2", dh, kInvalid, {}, "days take blanks before the hours"},
        {"1 2x", dh, kInvalid, {}, ""},
        {"1 x", dh, kInvalid, {}, ""},
        {"1 ", dh, 0, {1, 0, 0, 0, 0}, ""},
        {"+-+-7", T(10, 9, 0), 0, {0, 0, 7, 0, 0}, "signs cancel"},
        {digits101.c_str(), T(10, 9, 0), kInvalid, {}, "more than 100 digits"},
        {digits100.c_str(), T(10, 9, 0), 0, {0, 0, 7, 0, 0}, "100 digits"},
        {"1:99999999999", T(8, 9, 0), INTERVAL_EC_MINUTE, {}, "a value beyond 32 bits counts as INT32_MAX"},
        {"", 1686, kInvalid, {}, ""},
        {" - ", 1686, kInvalid, {}, ""},
        {"1", T(6, 10, 6), kInvalid, {}, "a lead nibble above 9"},
        {"1", T(6, 9, 7), kInvalid, {}, "a fraction nibble above 6"},
        {"1", T(1, 9, 6), kInvalid, {}, "a year-month type word"},
        {"1", T(13, 9, 6), kInvalid, {}, ""},
    };
    for (const row& r : rows) {
        // The sixth 777 stands in the type member, so the type check below cannot pass on a
        // leftover value.
        interval_dt v = {777, 777, 777, 777, 777, 777};
        EXPECT_EQ(zv_interval_dt_from_char(&env_, r.text, &v, r.type), r.rc) << r.text << ": " << r.why;
        if (r.rc != 0) {
            EXPECT_EQ(v.days, 777) << "written on failure: " << r.text;
            continue;
        }
        // fields() drops the type, which is why the type has a check of its own on the next line.
        EXPECT_EQ(fields(v), r.want) << r.text << ": " << r.why;
        EXPECT_EQ(v.type, r.type) << r.text;
    }
}

// Entries lie in the order of the failures, and each bears the name of the function the caller
// used, even if the text was refused further down. Renaming a public reader therefore changes what
// this test sees.
TEST_F(IntervalText, FailuresArePushedUnderTheReadersName)
{
    interval_dt dt;
    interval_ym ym;
    EXPECT_EQ(zv_interval_dt_from_char(&env_, "1 25", &dt, T(4, 9, 0)), INTERVAL_EC_HOUR);
    EXPECT_EQ(zv_interval_ym_from_char(&env_, "x", &ym, 406), kInvalid);
    // A fatal check, because the lines below index entries 0 and 1 and would read unset entries if
    // fewer had been pushed.
    ASSERT_EQ(stk_.count, 2u);
    EXPECT_EQ(stk_.entries[0].code, INTERVAL_EC_HOUR);
    EXPECT_STREQ(stk_.entries[0].name, "zv_interval_dt_from_char");
    EXPECT_EQ(stk_.entries[1].code, kInvalid);
    EXPECT_STREQ(stk_.entries[1].name, "zv_interval_ym_from_char");
    EXPECT_EQ(zv_interval_dt_from_char(&env_, "1 2", &dt, T(4, 9, 0)), 0);
    EXPECT_EQ(stk_.count, 2u) << "success pushes nothing";
    // With no environment there is no stack to push to, so the return code alone has to report the
    // failure.
    EXPECT_EQ(zv_interval_dt_from_char(nullptr, nullptr, &dt, 1686), kInvalid) << "no text, no environment";
}

// The outside sign is multiplied with the sign in the text, as for a literal with a sign before
// the quote and another inside: "-1 2" with -1 comes out positive. These readers take the type
// before the value, whereas the _ex readers take the value before the type.
TEST_F(IntervalText, BareReadersTakeAnOutsideSign)
{
    interval_dt dt;
    EXPECT_EQ(zv_get_dt_from_str("1 2:3:4.5", 1686, &dt, -1), 0);
    EXPECT_EQ(fields(dt), (dt5{-1, -2, -3, -4, -500000}));
    EXPECT_EQ(zv_get_dt_from_str("-1 2", T(4, 9, 0), &dt, -1), 0);
    EXPECT_EQ(fields(dt), (dt5{1, 2, 0, 0, 0}));
    // The factor gives only a direction, not a size: with -7 the day is -1 and not -7.
    EXPECT_EQ(zv_get_dt_from_str("1 2", T(4, 9, 0), &dt, -7), 0) << "any negative factor counts as -1";
    EXPECT_EQ(fields(dt), (dt5{-1, -2, 0, 0, 0}));
    EXPECT_EQ(zv_get_dt_from_str("1", T(1, 9, 6), &dt, 1), kInvalid) << "a year-month kind is refused";
    EXPECT_EQ(zv_dt_from_char_ex("INTERVAL '1' DAY", &dt, T(3, 9, 0)), kInvalid) << "no literal path";
    // This is the bare form that zv_interval_dt_to_char_oracle writes for a type word of 1686,
    // with its plus sign and padded days, so the two must change together.
    EXPECT_EQ(zv_dt_from_char_ex("+000000001 02:03:04.500000", &dt, 1686), 0);
    EXPECT_EQ(fields(dt), (dt5{1, 2, 3, 4, 500000}));

    interval_ym ym;
    EXPECT_EQ(zv_get_ym_from_str("-1-2", 406, &ym, -1), 0);
    EXPECT_EQ(ym.years, 1);
    EXPECT_EQ(ym.months, 2);
    EXPECT_EQ(zv_get_ym_from_str("1", T(3, 9, 6), &ym, 1), kInvalid) << "a day-second kind is refused";
    EXPECT_EQ(zv_ym_from_char_ex("3-4", &ym, 406), 0);
    EXPECT_EQ(ym.years, 3);
    EXPECT_EQ(ym.months, 4);
    EXPECT_EQ(ym.type, 406u);
}

// Here 1 means converted and 0 means not, the reverse of the readers' codes. The caller passes a
// pointer for each family it can accept, and the literal's qualifier decides which one is filled.
TEST_F(IntervalText, CastStringIsTheLiteralPathAlone)
{
    interval_ym ym{};
    interval_dt dt{};
    EXPECT_EQ(zv_interval_cast_string(&env_, "INTERVAL '1-2' YEAR TO MONTH", 406, &ym, nullptr), 1);
    EXPECT_EQ(ym.years, 1);
    EXPECT_EQ(zv_interval_cast_string(&env_, "INTERVAL '1-2' YEAR TO MONTH", 406, nullptr, &dt), 0)
        << "no value of the literal's family";
    // With both pointers given, the HOUR literal goes to the day-second value. The cast to HOUR TO
    // SECOND keeps the 3 hours and leaves the other fields at 0.
    EXPECT_EQ(zv_interval_cast_string(&env_, "INTERVAL '3' HOUR", T(9, 9, 6), &ym, &dt), 1);
    EXPECT_EQ(fields(dt), (dt5{0, 3, 0, 0, 0}));
    EXPECT_EQ(zv_interval_cast_string(&env_, "1-2", 406, &ym, nullptr), 0) << "bare text is not a literal";
    EXPECT_EQ(zv_interval_cast_string(&env_, "INTERVAL '100' YEAR", T(0, 2, 0), &ym, nullptr), 0);
    EXPECT_EQ(zv_interval_cast_string(&env_, "   ", 406, &ym, nullptr), 0);
    // Several calls above returned 0, yet the stack stays empty. A caller can thus try the literal
    // path first and go on to bare text without leaving an error behind.
    EXPECT_EQ(stk_.count, 0u) << "the literal path pushes nothing";
}

TEST_F(IntervalText, LongLiteralsOutgrowTheFirstScratchBlock)
{
    // Field text with 2,000 blanks: the copy needs blocks beyond the 512-byte
    // first one, which must be freed again (LeakSanitizer watches).
    const std::string text =
        "INTERVAL '" + std::string(2000, ' ') + "5 6' DAY TO HOUR" + std::string(3000, ' ');
    interval_dt dt{};
    EXPECT_EQ(zv_interval_dt_from_char(&env_, text.c_str(), &dt, T(4, 9, 0)), 0);
    EXPECT_EQ(fields(dt), (dt5{5, 6, 0, 0, 0}));
    // The same long text must also work without an environment. The target is DAY, so 5 days 6
    // hours is rounded to whole days, and 6 hours is less than half a day.
    EXPECT_EQ(zv_interval_dt_from_char(nullptr, text.c_str(), &dt, T(3, 9, 0)), 0) << "no environment";
    EXPECT_EQ(fields(dt), (dt5{5, 0, 0, 0, 0})) << "6 hours round to nothing";
    // The x comes after the 3,000 trailing blanks, so the qualifier no longer uses up the text.
    // This takes the long input through a failing exit, where a forgotten scratch block would show
    // as a leak.
    const std::string bad = text + "x";
    EXPECT_EQ(zv_interval_dt_from_char(&env_, bad.c_str(), &dt, T(4, 9, 0)), kInvalid);
}

// ---- zone offsets ----

TEST(IntervalTimeZone, Offsets)
{
    // The result is in minutes, with the sign over hours and minutes together: "-5:30" is -(5*60 +
    // 30) = -330. The limits are not symmetric: +14:00 (840) and -12:59 (-779) pass, while one
    // minute further on either side fails. In "999999999:59" the hours alone times 60 exceed 32
    // bits, so the range check must not work on a wrapped product.
    struct row {
        const char* text;
        int32_t rc, minutes;
    } rows[] = {
        {"+08:00", 0, 480},
        {"-5:30", 0, -330},
        {"8", 0, 480},
        {"+14:00", 0, 840},
        {"-12:59", 0, -779},
        {"0", 0, 0},
        {"-0:00", 0, 0},
        {" + 3 : 15 ", 0, 195},
        {"+14:01", INTERVAL_EC_TIME_ZONE, 0},
        {"-13:00", INTERVAL_EC_TIME_ZONE, 0},
        {"1:60", INTERVAL_EC_TIME_ZONE, 0},
        {"8.5", INTERVAL_EC_TIME_ZONE, 0},
        {"UTC", INTERVAL_EC_TIME_ZONE, 0},
        {"", INTERVAL_EC_TIME_ZONE, 0},
        {"999999999:59", INTERVAL_EC_TIME_ZONE, 0},
        {"99999999999", INTERVAL_EC_TIME_ZONE, 0},
    };
    for (const row& r : rows) {
        // 1234 lies outside the accepted range of -779 to 840, so it cannot be mistaken for a
        // converted offset.
        int16_t m = 1234;
        EXPECT_EQ(zvtime_check_time_zone(r.text, &m), r.rc) << r.text;
        EXPECT_EQ(m, r.rc == 0 ? r.minutes : 1234) << r.text;
    }
    int16_t m = 0;
    EXPECT_EQ(zvtime_check_time_zone(nullptr, &m), INTERVAL_EC_TIME_ZONE);
}

// ---- writers ----

TEST(IntervalWriters, TheThreeForms)
{
    // One buffer serves all three forms, since the bare form needs less room than the literal
    // forms.
    char buf[INTERVAL_DT_TEXT_LEN];
    const interval_dt neg = {-1, -2, 0, 0, 0, 1686};
    // Type word 0 means the value's own type, here 1686, which gives the DAY(9) TO SECOND(6) in
    // the text.
    EXPECT_EQ(zv_interval_dt_to_char(&neg, buf, 0), 1);
    EXPECT_STREQ(buf, "INTERVAL -'1 2:0:0.000000' DAY(9) TO SECOND(6)");
    zv_interval_dt_to_char_ora_fmt(&neg, buf, 0);
    EXPECT_STREQ(buf, "INTERVAL '-1 2:0:0.000000' DAY(9) TO SECOND(6)");
    zv_interval_dt_to_char_oracle(&neg, buf, 0);
    // The bare form has a sign even for positive values, pads the leading field to its precision
    // (9 digits here) and pads the later fields to two digits. The literal forms pad neither, but
    // do write the fraction with all its digits.
    EXPECT_STREQ(buf, "-000000001 02:00:00.000000");

    // Precision 3 keeps the first three of the six microsecond digits: 250999 prints as 250, where
    // rounding would give 251. The readers round, the writers cut.
    const interval_dt v = {3, 4, 5, 6, 250999, T(6, 2, 3)};
    zv_interval_dt_to_char(&v, buf, 0);
    EXPECT_STREQ(buf, "INTERVAL '3 4:5:6.250' DAY(2) TO SECOND(3)") << "cut, not rounded";
    zv_interval_dt_to_char_oracle(&v, buf, 0);
    EXPECT_STREQ(buf, "+03 04:05:06.250");
    // A type word other than 0 replaces the value's own for both fields and qualifier, so the
    // digits that were cut above appear again.
    zv_interval_dt_to_char(&v, buf, 1686);
    EXPECT_STREQ(buf, "INTERVAL '3 4:5:6.250999' DAY(9) TO SECOND(6)") << "the given type word";

    const interval_dt b = {1, 2, 3, 4, 500000, 1686};
    zv_interval_dt_to_char_oracle(&b, buf, 0);
    EXPECT_STREQ(buf, "+000000001 02:03:04.500000");

    // The sign comes from the value as a whole: with 0 seconds and -5 microseconds there is still
    // a minus before the 0. Writers do not check ranges, so 61 prints under MINUTE(1). A fraction
    // nibble of 9 is named in the qualifier, but six digits are written. Kinds outside the
    // day-second family give an empty string.
    struct row {
        interval_dt v;
        const char* def;
        const char* inside;
        const char* bare;
    } rows[] = {
        {{0, 0, 0, 5, 123457, T(12, 2, 6)},
         "INTERVAL '5.123457' SECOND(2, 6)",
         "INTERVAL '5.123457' SECOND(2, 6)",
         "+05.123457"},
        {{0, 0, 0, 5, 123457, T(12, 2, 0)}, "INTERVAL '5' SECOND(2, 0)", "INTERVAL '5' SECOND(2, 0)", "+05"},
        {{0, 0, 0, 0, -5, T(12, 2, 6)},
         "INTERVAL -'0.000005' SECOND(2, 6)",
         "INTERVAL '-0.000005' SECOND(2, 6)",
         "-00.000005"},
        {{0, 25, 7, 0, 0, T(8, 3, 0)},
         "INTERVAL '25:7' HOUR(3) TO MINUTE",
         "INTERVAL '25:7' HOUR(3) TO MINUTE",
         "+025:07"},
        {{0, 0, -61, -2, -300000, T(11, 1, 1)},
         "INTERVAL -'61:2.3' MINUTE(1) TO SECOND(1)",
         "INTERVAL '-61:2.3' MINUTE(1) TO SECOND(1)",
         "-61:02.3"},
        {{7, 8, 9, 0, 0, T(5, 2, 6)},
         "INTERVAL '7 8:9' DAY(2) TO MINUTE",
         "INTERVAL '7 8:9' DAY(2) TO MINUTE",
         "+07 08:09"},
        {{7, 8, 0, 0, 0, T(4, 0, 0)},
         "INTERVAL '7 8' DAY(0) TO HOUR",
         "INTERVAL '7 8' DAY(0) TO HOUR",
         "+7 08"},
        {{0, 12, 0, 0, 0, T(7, 2, 6)}, "INTERVAL '12' HOUR(2)", "INTERVAL '12' HOUR(2)", "+12"},
        {{0, 1, 2, 3, 4, T(9, 9, 6)},
         "INTERVAL '1:2:3.000004' HOUR(9) TO SECOND(6)",
         "INTERVAL '1:2:3.000004' HOUR(9) TO SECOND(6)",
         "+000000001:02:03.000004"},
        {{0, 0, 0, 1, 2, T(12, 2, 9)},
         "INTERVAL '1.000002' SECOND(2, 9)",
         "INTERVAL '1.000002' SECOND(2, 9)",
         "+01.000002"},
        {{1, 2, 3, 4, 5, T(1, 9, 6)}, "", "", ""},
        {{1, 2, 3, 4, 5, T(13, 9, 6)}, "", "", ""},
    };
    for (const row& r : rows) {
        // Fills the buffer without a terminator, so in the rows that expect empty text the first
        // writer must really store one.
        memset(buf, 'x', sizeof buf);
        zv_interval_dt_to_char(&r.v, buf, 0);
        EXPECT_STREQ(buf, r.def);
        zv_interval_dt_to_char_ora_fmt(&r.v, buf, 0);
        EXPECT_STREQ(buf, r.inside);
        zv_interval_dt_to_char_oracle(&r.v, buf, 0);
        EXPECT_STREQ(buf, r.bare);
    }

    char ymbuf[INTERVAL_YM_TEXT_LEN];
    // The type is passed to the writer, with 0 for the value's own. YEAR(4) prints 3 years 4
    // months as '3', dropping the months without rounding. A day-second type word gives empty
    // text.
    struct ym_row {
        interval_ym v;
        uint32_t type;
        const char* def;
        const char* inside;
    } ym_rows[] = {
        {{-1, -2, T(1, 2, 0)}, 0, "INTERVAL -'1-2' YEAR(2) TO MONTH", "INTERVAL '-1-2' YEAR(2) TO MONTH"},
        {{1, 2, 406}, 0, "INTERVAL '1-2' YEAR(9) TO MONTH", "INTERVAL '1-2' YEAR(9) TO MONTH"},
        {{0, -14, 656}, 0, "INTERVAL -'14' MONTH(9)", "INTERVAL '-14' MONTH(9)"},
        {{3, 4, 406}, T(0, 4, 0), "INTERVAL '3' YEAR(4)", "INTERVAL '3' YEAR(4)"},
        {{3, 4, 406}, T(6, 4, 0), "", ""},
    };
    for (const ym_row& r : ym_rows) {
        // The return value is 1 even in the row with empty text, so a caller cannot tell a wrong
        // type word from it and has to look at the text.
        EXPECT_EQ(zv_interval_ym_to_char(&r.v, ymbuf, r.type), 1);
        EXPECT_STREQ(ymbuf, r.def);
        EXPECT_EQ(zv_interval_ym_to_char_ora_fmt(&r.v, ymbuf, r.type), 1);
        EXPECT_STREQ(ymbuf, r.inside);
    }
}

TEST(IntervalWriters, LongestTextsFillTheStatedBuffersExactly)
{
    // Heap blocks of exactly the stated sizes: one byte more shows under ASan.
    auto exact = [](size_t n) { return std::unique_ptr<char[]>(new char[n]); };

    // INT32_MIN gives the longest field, a minus and ten digits. Its magnitude 2147483648 does not
    // fit in int32_t, so a writer cannot simply negate the field. 15 is the largest value of a
    // nibble and makes both precisions two digits wide.
    const interval_dt dt = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, T(6, 15, 15)};
    auto a = exact(INTERVAL_DT_TEXT_LEN);
    zv_interval_dt_to_char(&dt, a.get(), 0);
    // The stated lengths include the terminator, so the longest text is one character shorter.
    EXPECT_EQ(strlen(a.get()), static_cast<size_t>(INTERVAL_DT_TEXT_LEN - 1)) << a.get();
    zv_interval_dt_to_char_ora_fmt(&dt, a.get(), 0);
    EXPECT_EQ(strlen(a.get()), static_cast<size_t>(INTERVAL_DT_TEXT_LEN - 1)) << a.get();
    auto b = exact(INTERVAL_DT_BARE_LEN);
    zv_interval_dt_to_char_oracle(&dt, b.get(), 0);
    EXPECT_EQ(strlen(b.get()), static_cast<size_t>(INTERVAL_DT_BARE_LEN - 1)) << b.get();
    // The days are padded to the 15 digits of the leading precision, and the fraction stops after
    // six digits although the microseconds have ten. That makes 56 characters, so
    // INTERVAL_DT_BARE_LEN has to be 57.
    EXPECT_STREQ(b.get(), "-000002147483648 2147483648:2147483648:2147483648.214748");

    const interval_ym ym = {INT32_MIN, INT32_MIN, T(1, 15, 15)};
    auto c = exact(INTERVAL_YM_TEXT_LEN);
    zv_interval_ym_to_char(&ym, c.get(), 0);
    EXPECT_EQ(strlen(c.get()), static_cast<size_t>(INTERVAL_YM_TEXT_LEN - 1)) << c.get();
    zv_interval_ym_to_char_ora_fmt(&ym, c.get(), 0);
    EXPECT_EQ(strlen(c.get()), static_cast<size_t>(INTERVAL_YM_TEXT_LEN - 1)) << c.get();

    // No other kind is longer.
    char big[256];
    // The 256-byte buffer lets a text that is too long fail the comparison instead of overrunning
    // the block. The form with the sign inside only moves the minus, so its length needs no loop
    // of its own.
    for (int32_t kind = 3; kind <= 12; ++kind) {
        const interval_dt v = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, T(kind, 15, 15)};
        zv_interval_dt_to_char(&v, big, 0);
        EXPECT_LT(strlen(big), static_cast<size_t>(INTERVAL_DT_TEXT_LEN)) << big;
        zv_interval_dt_to_char_oracle(&v, big, 0);
        EXPECT_LT(strlen(big), static_cast<size_t>(INTERVAL_DT_BARE_LEN)) << big;
    }
    for (int32_t kind = 0; kind <= 2; ++kind) {
        const interval_ym v = {INT32_MIN, INT32_MIN, T(kind, 15, 15)};
        zv_interval_ym_to_char(&v, big, 0);
        EXPECT_LT(strlen(big), static_cast<size_t>(INTERVAL_YM_TEXT_LEN)) << big;
    }
}

// ---- round trips ----

// A random valid value of type word t: the leading field below 10^lead, the
// others in their ranges, microseconds with only frac significant digits,
// one sign.
interval_dt random_dt(std::mt19937& rng, uint32_t t)
{
    // First and last field of each kind, as indexes into f: 0 days, 1 hours, 2 minutes, 3 seconds.
    // Kind 8, HOUR TO MINUTE, runs from 1 to 2. The zeros for kinds 0 to 2 only fill the places of
    // the year-month kinds, which the caller handles before it gets here.
    static constexpr int32_t kFirst[13] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
    static constexpr int32_t kLast[13] = {0, 0, 0, 0, 1, 2, 3, 1, 2, 3, 2, 3, 3};
    // The 0 for days is never used as a range, since days can only be the leading field; pick(0)
    // would divide by zero.
    static constexpr int32_t kRange[4] = {0, 24, 60, 60};
    const int32_t kind = INTERVAL_TYPE_KIND(t);
    auto pick = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    int32_t f[5] = {0, 0, 0, 0, 0};
    // The leading field may reach max_lead itself, hence the + 1. Its bound comes from the
    // precision and not from kRange, so an interval that starts with hours can hold more than 23
    // of them.
    for (int32_t i = kFirst[kind]; i <= kLast[kind]; ++i)
        f[i] = i == kFirst[kind] ? pick(max_lead[INTERVAL_TYPE_LEAD(t)] + 1) : pick(kRange[i]);
    // Leaves only digits that the writer keeps, because cut digits would not come back. With
    // precision 2 the unit is 10000, and a pick of 57 gives 570000; with precision 0 the unit is
    // 1000000 and the result is 0.
    if (kLast[kind] == 3) {
        int32_t unit = 1;
        for (int32_t i = INTERVAL_TYPE_FRAC(t); i < 6; ++i)
            unit *= 10;
        f[4] = pick(1000000 / unit) * unit;
    }
    // One sign for every field, since the text has room for only one and the readers apply it to
    // all fields.
    const int32_t sign = rng() % 2 ? -1 : 1;
    return interval_dt{sign * f[0], sign * f[1], sign * f[2], sign * f[3], sign * f[4], t};
}

TEST_F(IntervalText, EveryKindReadsBackWhatItPrints)
{
    // A fixed seed, so that a failing value turns up again on the next run.
    std::mt19937 rng(31);
    char text[INTERVAL_DT_TEXT_LEN];
    for (int32_t kind = 0; kind <= 12; ++kind) {
        for (int32_t i = 0; i < 2000; ++i) {
            // Leading precision 0 is left out: its type name does not read back.
            const uint32_t t = T(kind, 1 + static_cast<int32_t>(rng() % 9), static_cast<int32_t>(rng() % 7));
            // Splits the families: kinds up to MONTH use the year-month type and its two writers,
            // the others the day-second type and its three.
            if (kind <= INTERVAL_KIND_MONTH) {
                const int32_t lead =
                    static_cast<int32_t>(rng() % static_cast<uint32_t>(max_lead[INTERVAL_TYPE_LEAD(t)] + 1));
                const int32_t sign = rng() % 2 ? -1 : 1;
                interval_ym v = {0, 0, t};
                // A MONTH interval keeps its whole count in months with years at 0, so 14 months
                // is not turned into 1 year 2 months.
                if (kind == INTERVAL_KIND_MONTH)
                    v.months = sign * lead;
                else
                    v.years = sign * lead;
                // Months stay within 0 to 11 and take the sign of the years; 12 would be refused
                // on reading.
                if (kind == INTERVAL_KIND_YEAR_TO_MONTH)
                    v.months = sign * static_cast<int32_t>(rng() % 12);
                // Checks the generator first, so that a later mismatch points to the writers or
                // readers and not to an invalid input.
                ASSERT_EQ(interval_ym_validate(&v, INTERVAL_OWN_TYPE), 0);
                for (auto writer : {zv_interval_ym_to_char, zv_interval_ym_to_char_ora_fmt}) {
                    writer(&v, text, 0);
                    interval_ym back = {7, 7, 7};
                    ASSERT_EQ(zv_interval_ym_from_char(&env_, text, &back, t), 0) << text;
                    ASSERT_EQ(back.years, v.years) << text;
                    ASSERT_EQ(back.months, v.months) << text;
                    ASSERT_EQ(back.type, t) << text;
                }
                // Must not fall through: random_dt has only filler entries for these kinds.
                continue;
            }
            const interval_dt v = random_dt(rng, t);
            ASSERT_EQ(interval_dt_validate(&v, INTERVAL_OWN_TYPE), 0);
            // The first two writers give literals and the third bare text, so the same value
            // passes through both paths of the reader. The type word given to the reader equals
            // the written one, so no cast can round anything away.
            for (auto writer :
                 {zv_interval_dt_to_char, zv_interval_dt_to_char_ora_fmt, zv_interval_dt_to_char_oracle}) {
                writer(&v, text, 0);
                interval_dt back = {7, 7, 7, 7, 7, 7};
                ASSERT_EQ(zv_interval_dt_from_char(&env_, text, &back, t), 0) << text;
                ASSERT_EQ(fields(back), fields(v)) << text;
                ASSERT_EQ(back.type, t) << text;
            }
        }
    }
    // Also shows that bare text gets past the literal attempt without leaving an entry.
    EXPECT_EQ(stk_.count, 0u);
}

} // namespace

}  // namespace rvi_t_interval_text_test

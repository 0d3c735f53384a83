/*
 * Checks the readers that turn text of a given length into a 64-bit integer or a double, comparing
 * both the returned code and the stored value. Tables of edge cases drive the rounding readers,
 * the truncating ones that also report a sign, the decimal road and the double reader. Random
 * integers are held against std::from_chars, and a few doubles against strtod. The fixture-based
 * tests cover how two parameters soften refusals and which readers write to the error log. The
 * last test puts texts at the end of a guarded page, so that reading past the length faults.
 */
#include "types/str2int.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "errlog/elog_host.h"
#include "support/guarded_page.h"
#include "types/dta_fixture.h"

namespace rvi_t_str2int_test { // own names: the test programs are unity builds

using std::string;

// The negative side reaches one further than the positive, a magnitude ending in 808 against 807,
// so the same digits can fit with a minus and be out of range without it.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Counts NUL bytes inside the string as well. A plain literal passed here becomes a string first,
// so its length stops at the first NUL.
uint32_t u(const string& s)
{
    return static_cast<uint32_t>(s.size());
}

// ---------------------------------------------------------------- str2int64

struct IntRow {
    // A string rather than a char pointer, because the length belongs to the input. A row with a
    // NUL inside must be built with an explicit length, or it would be cut short.
    string text;
    // Failing rows expect 0 here, since the readers are required to clear the output when they
    // refuse a text.
    int64_t value;
    int32_t code;
    const char* why;
};

// The code depends on what the reader meets first. A wrong byte gives -6111, a text that stops
// after a sign or exponent letter gives -6128, and a value outside the range gives -6102. So
// 9300000000000000000e-2 is refused although its value, 93000000000000000, would fit: the digits
// leave the range before the exponent is reached. Rounding also works on the magnitude, so a
// fraction can push a value over the limit.
const IntRow kStr2Int64[] = {
    {"12.5", 13, 0, "first fraction digit 5 rounds up"},
    {"-12.5", -13, 0, "half away from zero"},
    {"12.49", 12, 0, "only the first fraction digit counts"},
    {"0.5", 1, 0, "zero integer part"},
    {".5", 1, 0, "no integer digits"},
    {"-0.5", -1, 0, "negative half"},
    {".", 0, 0, "a lone point"},
    {"-.", 0, 0, "a sign and a point"},
    {"1e3", 1000, 0, "exponent form through the decimal reader"},
    {"2.5E0", 3, 0, "decimal reader rounds half away from zero"},
    {"5e-1", 1, 0, "exponent form below one"},
    {"1e-1", 0, 0, "rounds to zero"},
    {"1x", 0, -6111, "a letter"},
    {"12 ", 0, -6111, "a trailing blank is not allowed here"},
    {"", 0, -6111, "empty text"},
    {"1.2.3", 0, -6111, "a second point"},
    {"1-", 0, -6111, "a sign after the digits"},
    {"12.5x", 0, -6111, "fraction digits must be digits"},
    {string("1\0", 2), 0, -6111, "a NUL inside the length"},
    {"\t42", 0, -6111, "only blanks are skipped"},
    {"-", 0, -6128, "a lone minus"},
    {"+", 0, -6128, "a lone plus"},
    {"  -", 0, -6128, "a sign at the end after blanks"},
    {"1e", 0, -6128, "an exponent letter with nothing after it"},
    {"   ", 0, 0, "blanks only"},
    {"  42", 42, 0, "leading blanks"},
    {"+7", 7, 0, "plus sign"},
    {"-0", 0, 0, "negative zero"},
    {"000", 0, 0, "zeros only"},
    {"9223372036854775807", kMax, 0, "the largest value"},
    {"-9223372036854775808", kMin, 0, "the smallest value"},
    {"9223372036854775808", 0, -6102, "one above the range"},
    {"9223372036854775807.5", 0, -6102, "rounding carries beyond the range"},
    {"-9223372036854775807.5", kMin, 0, "rounding reaches the minimum"},
    {"-9223372036854775808.4", kMin, 0, "the minimum, fraction rounds down"},
    {"-9223372036854775808.5", 0, -6102, "rounding below the minimum"},
    {"0000000000000000000000" "1", 1, 0, "leading zeros do not count toward 19 digits"},
    {"99999999999999999999", 0, -6102, "twenty digits"},
    {"99999999999999999999x", 0, -6102, "out of range before a bad byte"},
    {"1e19", 0, -6102, "exponent form beyond the range"},
    // Rows of the range check before every multiply-add (the 19-digit rule
    // alone lets these wrap).
    {"9999999999999999999", 0, -6102, "19 nines"},
    {"9999999999999999999.4", 0, -6102, "19 nines and a fraction"},
    {"-9223372036854775809", 0, -6102, "one below the range"},
    {"9300000000000000000", 0, -6102, "19 digits above the range"},
    // The 20th integer digit is the overflow before the exponent is seen.
    {"100000000000000000000e-2", 0, -6102, "twenty integer digits ahead of an exponent"},
    {"9300000000000000000e-2", 0, -6102, "a 19th digit past the range ahead of an exponent"},
    {"1000000000000000000e-2", 10000000000000000, 0, "19 digits in range, then the exponent"},
};

TEST(Str2Int64, EdgeTable)
{
    for (const auto& r : kStr2Int64) {
        // 77 appears in no row, so a reader that returns without storing anything fails the value
        // check.
        int64_t v = 77;
        EXPECT_EQ(str2int64(r.text.data(), u(r.text), &v), r.code) << r.why << ": [" << r.text << "]";
        EXPECT_EQ(v, r.value) << r.why << ": [" << r.text << "]";
    }
}

// The low form does not work out an exponent itself. It answers 100 with a value of 0, and
// str2int64 then gets the number through the decimal reader, which is how 1e3 becomes 1000 in the
// table above.
TEST(Str2Int64, LowReportsExponentFormAndLeavesZero)
{
    for (const char* t : {"1e3", "12.5E2", "  -3e1", "999999999999999999e-5"}) {
        int64_t v = 77;
        EXPECT_EQ(str2int64_low(t, u(t), &v), 100) << t;
        EXPECT_EQ(v, 0) << t;
    }
    // Text without an exponent is finished in the low form, with its own result or error, so a
    // caller has to tell 100 apart from a real failure.
    int64_t v = 77;
    EXPECT_EQ(str2int64_low("12", 2, &v), 0);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(str2int64_low("1x", 2, &v), -6111);
    EXPECT_EQ(v, 0);
}

TEST(Str2Int64, LengthEndsTheText)
{
    // The bytes after the length are never looked at.
    const char text[] = "123456";
    int64_t v = 0;
    EXPECT_EQ(str2int64(text, 3, &v), 0);
    EXPECT_EQ(v, 123);
    // Three bytes leave 1.5, which rounds to 2. Had the exponent beyond the length been seen, the
    // result would be 150.
    EXPECT_EQ(str2int64("1.5e2", 3, &v), 0);
    EXPECT_EQ(v, 2);
}

struct BlankRow {
    string text;
    int64_t value;
    int32_t code;
};

// This form is more lenient than str2int64, which refuses a leading tab or a trailing blank with
// -6111. Blanks inside the number still fail, and a text with nothing left after trimming gives
// 109, where str2int64 returns 0 for blanks and -6111 for empty text.
TEST(Str2Int64WithBlank, TrimsBlanksAndTabs)
{
    const BlankRow rows[] = {
        {" \t12\t ", 12, 0}, {"   ", 0, 109}, {"", 0, 109},      {"\t\t", 0, 109},
        {"\t-5", -5, 0},     {" 1 2 ", 0, -6111}, {" 1e2\t", 100, 0}, {" - ", 0, -6128},
    };
    for (const auto& r : rows) {
        int64_t v = 77;
        EXPECT_EQ(str2int64_with_blank(r.text.data(), u(r.text), &v), r.code) << "[" << r.text << "]";
        EXPECT_EQ(v, r.value) << "[" << r.text << "]";
    }
}

// Random plain integer texts: where std::from_chars accepts, the same value;
// where it reports out of range, -6102.
TEST(Str2Int64, AgreesWithFromChars)
{
    // The fixed seed yields the same texts on every run, so a failure can be repeated. Plain
    // remainders are used because the standard's distributions may differ between libraries.
    std::mt19937_64 rng(20261214);
    for (int i = 0; i < 20000; i++) {
        string t;
        if (rng() % 2)
            t += '-';
        // About one text in eight may get up to three leading zeros, which must not count toward
        // the digit limit.
        const int zeros = rng() % 8 == 0 ? static_cast<int>(rng() % 4) : 0;
        t.append(static_cast<size_t>(zeros), '0');
        // One to 21 digits, so the texts run from small values to ones well past the 19 digits of
        // the largest value.
        const int digits = 1 + static_cast<int>(rng() % 21);
        for (int k = 0; k < digits; k++)
            t += static_cast<char>('0' + rng() % 10);
        // The last three digits run from 800 to 815. Without a minus, 807 is the last that fits;
        // with one, 808 still does. Random digits would almost never land this close to the
        // limits.
        if (rng() % 16 == 0) // values right at the border
            t = rng() % 2 ? "9223372036854775" + std::to_string(800 + rng() % 16)
                          : "-9223372036854775" + std::to_string(800 + rng() % 16);

        int64_t want = 0;
        const auto fc = std::from_chars(t.data(), t.data() + t.size(), want);
        // from_chars moves past all the digits even when the value is out of range, so this shows
        // that the generated text is one plain integer and the comparison below is fair.
        ASSERT_EQ(fc.ptr, t.data() + t.size()) << t;
        int64_t got = 77;
        char sign = 0;
        int64_t got_d = 77;
        const int32_t rc = str2int64(t.data(), u(t), &got);
        const int32_t rc_d = str2int64_directly(t.data(), u(t), &got_d, &sign);
        // Here want was left untouched and is not compared. The truncating reader splits the range
        // error by sign, -6164 above and -6165 below, while str2int64 uses -6102 for both.
        if (fc.ec == std::errc::result_out_of_range) {
            EXPECT_EQ(rc, -6102) << t;
            EXPECT_EQ(rc_d, t[0] == '-' ? -6165 : -6164) << t;
        } else {
            ASSERT_EQ(fc.ec, std::errc()) << t;
            EXPECT_EQ(rc, 0) << t;
            EXPECT_EQ(got, want) << t;
            EXPECT_EQ(rc_d, 0) << t;
            EXPECT_EQ(got_d, want) << t;
        }
    }
}

// ---------------------------------------------------------------- truncating

struct DirectRow {
    string text;
    int64_t value;
    int32_t code;
    // Checked in failing rows too. For a lone minus the value is 0, so this is the one place where
    // the sign survives.
    char sign;
    const char* why;
};

const DirectRow kDirectly[] = {
    {"12.9", 12, 114, '+', "fraction dropped"},
    {"-12.0", -12, 0, '-', "zero fraction"},
    {"12.00", 12, 0, '+', "zero fraction digits"},
    {"0.9", 0, 114, '+', "no integer digits"},
    {"-9223372036854775808", kMin, 0, '-', "the smallest value"},
    {"9223372036854775807.9", kMax, 114, '+', "no rounding at the border"},
    {"99999999999999999999", 0, -6164, '+', "twenty nines"},
    {"-99999999999999999999", 0, -6165, '-', "twenty nines, negative"},
    {"9223372036854775808", 0, -6164, '+', "one above"},
    {"-9223372036854775809", 0, -6165, '-', "one below"},
    {"9999999999999999999.4", 0, -6164, '+', "19 nines"},
    {"100000000000000000000e-2", 0, -6164, '+', "twenty integer digits ahead of an exponent"},
    {"-100000000000000000000e-2", 0, -6165, '-', "the same, negative"},
    {"", 0, 0, '+', "empty"},
    {"   ", 0, 0, '+', "blanks only"},
    {"-", 0, 0, '-', "a sign alone"},
    {"000", 0, 0, '+', "zeros only"},
    {"1.2.3", 0, -6111, '+', "a second point"},
    {"1x", 0, -6111, '+', "a letter"},
    {"1.5e1", 15, 0, '+', "exponent form, whole"},
    {"1.25e1", 12, 114, '+', "exponent form, truncated"},
    {"-1.25e1", -12, 114, '-', "exponent form, negative"},
    {"1e19", 0, -6164, '+', "exponent form beyond the range"},
    {"-1e19", 0, -6165, '-', "exponent form below the range"},
};

TEST(Str2Int64Directly, EdgeTable)
{
    for (const auto& r : kDirectly) {
        int64_t v = 77;
        // Neither valid sign, so the check below fails if the reader leaves the sign unset.
        char sign = '?';
        EXPECT_EQ(str2int64_directly(r.text.data(), u(r.text), &v, &sign), r.code) << r.why;
        EXPECT_EQ(v, r.value) << r.why;
        EXPECT_EQ(sign, r.sign) << r.why;
    }
    int64_t v = 77;
    char sign = '?';
    EXPECT_EQ(str2int64_directly_low("1e3", 3, &v, &sign), 100);
    EXPECT_EQ(v, 0);
}

// ---------------------------------------------------------------- decimal road

struct DecRow {
    string text;
    int64_t value;
    int32_t code;
};

// These functions return the value and pass the code out through a pointer, the reverse of
// str2int64. A returned 0 is therefore ambiguous until the code is read. Trailing blanks are
// accepted here, and empty text gives 109.
TEST(NstrToLint64, ThroughTheDecimalReader)
{
    const DecRow plain[] = {{"1e3", 1000, 0},  {"12.5", 13, 0},    {"  7  ", 7, 0},
                            {"", 0, 109},      {"x", 0, -6111},    {"1e19", 0, -6102},
                            {"-12.5", -13, 0}, {"-", 0, -6128}};
    for (const auto& r : plain) {
        int32_t code = 77;
        EXPECT_EQ(nstr_to_lint64(r.text.data(), static_cast<uint16_t>(r.text.size()), &code), r.value) << r.text;
        EXPECT_EQ(code, r.code) << r.text;
    }
    // The comparison form adds code 101 when rounding changed the value. 12.5 becomes 13 with 101,
    // whereas 12.0 is exactly 12 and gives 0.
    const DecRow cmp[] = {{"12.5", 13, 101}, {"12.0", 12, 0}, {"12", 12, 0}, {"x", 0, -6111}, {"1e-1", 0, 101}};
    for (const auto& r : cmp) {
        int32_t code = 77;
        EXPECT_EQ(nstr_to_lint64_for_cmp(r.text.data(), static_cast<uint16_t>(r.text.size()), &code), r.value)
            << r.text;
        EXPECT_EQ(code, r.code) << r.text;
    }
}

// Same contract as the truncating readers above, including 114 for a lost fraction and plain 0 for
// empty text, where nstr_to_lint64 reports 109.
TEST(NstrToLint64WithE, Truncates)
{
    const DirectRow rows[] = {
        {"1.9e0", 1, 114, '+', "truncated"},   {"-1.9e0", -1, 114, '-', "negative"},
        {"", 0, 0, '+', "empty"},              {"x", 0, -6111, '+', "bad text"},
        {"2e18", 2000000000000000000, 0, '+', "large"},
    };
    for (const auto& r : rows) {
        int64_t v = 77;
        char sign = '?';
        EXPECT_EQ(nstr_to_lint64_with_e(r.text.data(), static_cast<uint16_t>(r.text.size()), &v, &sign), r.code)
            << r.why;
        EXPECT_EQ(v, r.value) << r.why;
        EXPECT_EQ(sign, r.sign) << r.why;
    }
}

// COMPATIBLE_MODE 4 with MY_STRICT_TABLES 1: text that does not read as a
// number becomes 0 on the decimal road and in the truncating family; the
// fast reader's own refusals and the comparison form stay.
class Str2IntMySqlCast : public dtatest::DtaTest {};

TEST_F(Str2IntMySqlCast, SwitchOnlyWithBothParameters)
{
    int32_t code = 77;
    // Set alone first, to show that this parameter by itself leaves the refusal in place; the
    // second is added only afterwards.
    set_para(INI_P_COMPATIBLE_MODE, 4);
    EXPECT_EQ(nstr_to_lint64("x", 1, &code), 0);
    EXPECT_EQ(code, -6111) << "MY_STRICT_TABLES still 0";

    set_para(INI_P_MY_STRICT_TABLES, 1);
    EXPECT_EQ(nstr_to_lint64("x", 1, &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(nstr_to_lint64("1e19", 4, &code), 0);
    EXPECT_EQ(code, 0);
    // A comparison still has to learn that the text was no number, so the code stays while the
    // value is 0 either way.
    EXPECT_EQ(nstr_to_lint64_for_cmp("x", 1, &code), 0);
    EXPECT_EQ(code, -6111);

    int64_t v = 77;
    char sign = '?';
    EXPECT_EQ(str2int64_directly("1x", 2, &v, &sign), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(str2int64_directly("-1e19", 5, &v, &sign), 0);
    EXPECT_EQ(v, 0);
    // The letter is refused before the decimal reader is involved, so the error stays. The
    // exponent form on the next line takes the decimal road and comes back as 0 without an error.
    EXPECT_EQ(str2int64("1x", 2, &v), -6111);
    EXPECT_EQ(str2int64("1e19", 4, &v), 0);
    EXPECT_EQ(v, 0);
}

// Sets no parameter. If the settings of the test above were still in force, the code would be 0
// here.
TEST_F(Str2IntMySqlCast, OffByDefault)
{
    int32_t code = 77;
    EXPECT_EQ(nstr_to_lint64("x", 1, &code), 0);
    EXPECT_EQ(code, -6111);
}

// ---------------------------------------------------------------- error watch

class Str2IntReport : public elogtest::HostLog {};

TEST_F(Str2IntReport, OnlyStr2Int64AndWithEReport)
{
    // An assertion, because the line counts below mean nothing if this setting for -6111 is not
    // accepted.
    ASSERT_EQ(elog_zverr_set(-6111, 1), 0);
    int64_t v;
    char sign;
    int32_t code;
    EXPECT_EQ(str2int64_low("1x", 2, &v), -6111);
    EXPECT_EQ(str2int64_directly("1x", 2, &v, &sign), -6111);
    nstr_to_lint64("x", 1, &code);
    // Counted before the reporting calls run, so that a line from one of the silent readers cannot
    // hide among theirs.
    EXPECT_EQ(log_lines().size(), 0u);
    EXPECT_EQ(str2int64("1x", 2, &v), -6111);
    EXPECT_EQ(str2int64_with_blank(" 1x ", 4, &v), -6111);
    EXPECT_EQ(nstr_to_lint64_with_e("x", 1, &v, &sign), -6111);
    const auto lines = log_lines();
    // One line for each of the three failing calls. A larger count would mean that a failure is
    // logged twice on its way through nested readers.
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines)
        EXPECT_NE(l.find("zverr, code[-6111]"), string::npos) << l;
}

// ---------------------------------------------------------------- text to double

struct DigitRow {
    string text;
    double value;
    int32_t code;
    const char* why;
};

// This reader has its own codes: -6101 for a malformed number or an exponent above 1000, -6102 for
// a value no double can hold. A NUL ends the text here instead of being refused. The row 0e400
// matters because 10 to the 400th overflows to infinity, and zero times infinity would be NaN
// rather than 0.
TEST(NstrToDigit, EdgeTable)
{
    const DigitRow rows[] = {
        {"1.5e2", 150.0, 0, "exponent"},
        {"-2E-3", -0.002, 0, "negative exponent"},
        {"1e1001", 0, -6101, "exponent above 1000"},
        {"1e1000", 0, -6102, "exponent within bounds, value beyond the doubles"},
        {"1e400", 0, -6102, "an infinity is no value"},
        {"1.2.3", 0, -6101, "a second point"},
        {"12  ", 12.0, 0, "trailing blanks"},
        {"12 3", 0, -6101, "a byte after the blanks"},
        {"  7", 7.0, 0, "leading blanks"},
        {"", 0, 109, "empty"},
        {string("\0", 1), 0, 109, "a NUL first"},
        {string("  \0", 3), 0, 109, "a NUL after blanks"},
        {string("12\0xyz", 6), 12.0, 0, "a NUL ends the number"},
        {"   ", 0, 0, "blanks only"},
        {"+", 0, 0, "a sign alone"},
        {"1e+5", 1e5, 0, "signed exponent"},
        {"1e--3", 0, -6101, "a second exponent sign"},
        {"1-e3", 0, -6101, "a sign outside the exponent"},
        {"1e3-", 0, -6101, "a sign after exponent digits"},
        {"1e3e", 0, -6101, "a second exponent letter"},
        {"1e3.", 0, -6101, "a point in the exponent"},
        {"1.5x", 0, -6101, "a letter"},
        {"0e400", 0, 0, "zero times a large power"},
        {".5", 0.5, 0, "no integer digits"},
        {string(400, '9'), 0, -6102, "a mantissa beyond the doubles"},
    };
    for (const auto& r : rows) {
        double v = 77;
        EXPECT_EQ(nstr_to_digit(r.text.data(), u(r.text), &v), r.code) << r.why;
        // Allows a difference of a few units in the last place, as scaling by a power of ten need
        // not be exact.
        EXPECT_DOUBLE_EQ(v, r.value) << r.why;
    }
    double v = 1;
    EXPECT_EQ(nstr_to_digit("-", 1, &v), 0);
    // Negative zero compares equal to 0.0, so this check cannot see the sign and signbit has to be
    // asked separately.
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(std::signbit(v)) << "a minus alone gives negative zero";
}

TEST(NstrToDigit, NearStrtod)
{
    // The fraction has 327 digits, and 10 to the 327th is beyond the doubles. Dividing by it in
    // one step would give 0, although the value itself can still be held as a subnormal.
    const string long_frac = "0." + string(310, '0') + "12345678901234567"; // 1.2345e-311
    for (const string& t : {string("123456789012345678901234567890e-25"), string("3.14159265358979"),
                            string("-0.000123456789"), string("98765.4321e-3"), long_frac}) {
        double v = 0;
        ASSERT_EQ(nstr_to_digit(t.data(), u(t), &v), 0) << t;
        const double want = strtod(t.c_str(), nullptr);
        EXPECT_NE(v, 0.0) << t;
        // The ratio is compared because an absolute tolerance would accept any result, even 0, for
        // a value as small as 1.2345e-311.
        EXPECT_NEAR(v / want, 1.0, 1e-3) << t;
    }
}

// ---------------------------------------------------------------- bounds

// Texts that end at the last readable byte of a page: a reader looking one
// byte further faults.
TEST(Str2IntBounds, NeverReadPastTheLength)
{
    // Many of these stop where a reader is tempted to look ahead: after a sign, a point, an
    // exponent letter or only blanks.
    for (const char* t : {"12", "-", "  ", "12.5", "1.5e2", "9e", "1e3", "12.", "00", "+1e+", "1e1001"}) {
        rvi_test::GuardedBytes g(t);
        ASSERT_TRUE(g.ok());
        int64_t v;
        char sign;
        int32_t code;
        double d;
        // Results are ignored from here to the end of the loop; a read beyond the length shows up
        // as a fault, not as a wrong value.
        str2int64_with_blank(g.data(), g.size(), &v);
        str2int64(g.data(), g.size(), &v);
        str2int64_directly(g.data(), g.size(), &v, &sign);
        nstr_to_lint64(g.data(), static_cast<uint16_t>(g.size()), &code);
        nstr_to_lint64_for_cmp(g.data(), static_cast<uint16_t>(g.size()), &code);
        nstr_to_lint64_with_e(g.data(), static_cast<uint16_t>(g.size()), &v, &sign);
        nstr_to_digit(g.data(), g.size(), &d);
    }
    rvi_test::GuardedBytes g("1.5e2");
    double d = 0;
    // The opposite check: the final 2 lies on the last readable byte and must still be used, or
    // the result would not be 150.
    EXPECT_EQ(nstr_to_digit(g.data(), g.size(), &d), 0);
    EXPECT_EQ(d, 150.0);
}

} // namespace rvi_t_str2int_test

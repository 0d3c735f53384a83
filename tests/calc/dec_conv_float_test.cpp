// Decimals and binary floating point, decimals fitted to declared types, and
// decimals read as intervals.  Doubles and floats must give exactly the
// decimal of their printf text ("%.15g"/"%.15e", "%.6g"/"%.8e"), decimals the
// double that strtod reads from their text, bit for bit: both are checked
// against the C library on random and chosen values (subnormals, the 1e15
// and 1e-4 switch points, ties, the ends of the decimal range).
#include "calc/dec_conv.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "calc/calc_var.h"
#include "calc/dec_conv_testing.h"
#include "calc/dec_test_util.h"
#include "calc/dec_text.h"

namespace rvi_t_dec_conv_float_test { // own names: the test programs are unity builds

namespace {

using namespace decconv;
using dectest::Bytes;
using dectest::dec;
using dectest::rec;
using dectest::text_of;

// Rows with a null text expect a failure. Too large a magnitude is an error, but too small a one
// is not: 1e200 gives an overflow code while 1e-200 becomes zero with code 0. NaN also succeeds as
// zero, whereas either infinity is refused as a failed cast.
TEST(DecFromDouble, EdgeList)
{
    FloatForm form(1);
    struct Row {
        double d;
        int32_t rc;
        const char* text;
    };
    const Row rows[] = {
        {0.1, 0, "0.1"},
        {1e20, 0, "100000000000000000000"},
        {1.0 / 3, 0, "0.333333333333333"},
        {std::numeric_limits<double>::quiet_NaN(), 0, "0"},
        {1e200, XDEC_EC_OVERFLOW, nullptr},
        {1e-200, 0, "0"},
        {std::numeric_limits<double>::infinity(), XDEC_EC_CAST_FAIL, nullptr},
        {-std::numeric_limits<double>::infinity(), XDEC_EC_CAST_FAIL, nullptr},
        {-0.0, 0, "0"},
        {1e15 + 1, 0, "1000000000000001"},                       // 16 digits from 1e15 up
        {999999999999999.9, 0, "1000000000000000"},              // below 1e15: 15 digits
        {0.000123456789012345678, 0, "0.000123456789012346"},    // 15 digits
        {0.0000123456789012345678, 0, "0.00001234567890123457"}, // below 1e-4: 16
    };
    for (const Row& r : rows) {
        // A fresh sentinel goes into each call, so a failure row can tell a record left alone from
        // one that was half written before the error was found.
        xdec v = sentinel();
        EXPECT_EQ(r.rc, xdec_from_double(&v, r.d)) << r.d;
        if (r.text != nullptr) {
            EXPECT_EQ(r.text, text_of(v)) << r.d;
        } else {
            EXPECT_TRUE(same_record(v, sentinel())) << r.d;
        }
    }
}

TEST(DecFromDouble, MatchesPrintfTextChosen)
{
    // The form in force decides how many digits the text has, so the expected text is built for
    // the same setting through the second argument. Each value is also negated, which brings in
    // -0.0 if the list holds a zero.
    for (int word9 : {1, 0}) {
        FloatForm form(word9);
        for (double d : chosen_doubles()) {
            expect_double_to_decimal(d, word9 != 0);
            expect_double_to_decimal(-d, word9 != 0);
        }
    }
}

// A few thousand here; slow_dec_conv_test.cpp runs the same at volume.
TEST(DecFromDouble, MatchesPrintfTextRandom)
{
    check_random_doubles(20240611, 6000);
}

TEST(DecFromFloat, MatchesPrintfText)
{
    // 16777217 is 2^24 + 1, which a float cannot hold, so that literal already reaches the
    // conversion as 16777216. 1e-45f becomes the smallest subnormal, and FLT_MIN is the smallest
    // normal value.
    check_floats(
        {0.0f, -0.0f, 0.1f, 1.0f / 3, FLT_MAX, FLT_MIN, 1e-45f, 16777217.0f, 123456.5f, 1e-4f, 3.4e38f}, 7,
        5000);
    FloatForm form(1);
    xdec v = sentinel();
    EXPECT_EQ(XDEC_EC_CAST_FAIL, xdec_from_float(&v, std::numeric_limits<float>::infinity()));
    EXPECT_TRUE(same_record(v, sentinel()));
    // v still holds the sentinel here, because the infinity was refused. NaN must overwrite it
    // with zero, whose stored form is the single byte 128.
    ASSERT_EQ(0, xdec_from_float(&v, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(Bytes{128}, rec(v));
    ASSERT_EQ(0, xdec_from_float(&v, 0.1f));
    EXPECT_EQ("0.100000001", text_of(v)) << "nine digits with word 9";
    // This object takes over while the first one is still in scope, so the same 0.1f now gives six
    // digits and the ninth-digit noise disappears.
    FloatForm clear(0);
    ASSERT_EQ(0, xdec_from_float(&v, 0.1f));
    EXPECT_EQ("0.1", text_of(v)) << "six digits without";
}

TEST(DecToDouble, EqualsStrtodOfTheText)
{
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and ties go to the even one,
    // 9007199254740992. 1e22 is the largest power of ten that a double holds exactly, so 1e23
    // needs correct rounding. The long texts carry more digits than any double keeps, and these
    // must still be rounded once, from the full value.
    for (const char* t :
         {"0.1", "1e123", "-1e123", "9.99999999999999999999999999999999999999e123", "1e-128",
          "9007199254740993", "9007199254740992", "9007199254740991", "1e22", "1e23", "123456789e-22",
          "0.30000000000000000000000000000000000001", "2.5", "-7", "1797693134862315708145274237317043567981",
          "4.9406564584124654e-100", "12345678901234567890123456789012345678.9"}) {
        expect_strtod(dec(t));
    }
    check_random_decimals(99, 10000, 3000);
    xdec zero = xdec_zero;
    // The nonzero start shows that the call itself stores the success code instead of leaving the
    // caller's variable alone.
    int32_t code = 77;
    EXPECT_EQ(0.0, xdec_get_double(&zero, &code, 1));
    EXPECT_EQ(0, code);
}

TEST(DecToDouble, NoLocaleDependence)
{
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
    const char* got = nullptr;
    for (const char* n : names) {
        // The setting applies to the whole process, so the search ends at the first name that the
        // system accepts. One locale with a decimal comma is enough.
        if (setlocale(LC_NUMERIC, n) != nullptr) {
            got = n;
            break;
        }
    }
    if (got == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    // Everything from here to the reset runs under the comma locale. A conversion built on plain
    // strtod would stop at the point and read 123, and one built on plain printf would write
    // 0,125.
    xdec x = dec("123.25");
    int32_t code = 0;
    double d = xdec_get_double(&x, &code, 1);
    xdec y;
    int32_t rc = xdec_from_double(&y, 0.125);
    // The C locale returns before any result is checked, so the comma cannot leak into later
    // tests. This is why the results are held in locals first.
    setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(0, code);
    EXPECT_EQ(123.25, d);
    EXPECT_EQ(0, rc);
    EXPECT_EQ("0.125", text_of(y));
}

TEST(DecFromDoubleFitted, DeclaredTypes)
{
    FloatForm form(1);
    struct Row {
        double d;
        // A scale of 129 marks FLOAT(p) with p in binary digits. The decimal digits kept are
        // trunc(p * 0.30103) + 1: for p = 24 that is trunc(7.22) + 1 = 8, for p = 10 it is 4.
        uint32_t p, s;
        int32_t rc;
        const char* text;
        const char* why;
    };
    // The code depends on when the value stops fitting. With a scale declared, too many integer
    // digits before rounding give the data-loss code: 123.456 has three and (4, 2) allows two. A
    // digit gained by rounding gives overflow: 999.99 has the three digits that (4, 1) allows,
    // then becomes 1000.0. At scale 0 both cases give overflow.
    const Row rows[] = {
        {123.456, 5, 2, 0, "123.46", "rounded to the scale"},
        {123.456, 4, 2, XDEC_EC_DATA_LOSE, nullptr, "three integer digits, two allowed, scale declared"},
        {123.456, 3, 0, 0, "123", ""},
        {123.456, 2, 0, XDEC_EC_OVERFLOW, nullptr, "scale 0: the fitting refuses"},
        {999.99, 4, 1, XDEC_EC_OVERFLOW, nullptr, "rounds to 1000.0: four integer digits"},
        {999.99, 5, 1, 0, "1000", ""},
        {99.5, 2, 0, XDEC_EC_OVERFLOW, nullptr, "rounds to 100"},
        {-2.5, 3, 0, 0, "-3", "half away from zero"},
        {1.005, 5, 2, 0, "1.01", "the text is 1.005, not the binary value below it"},
        {1.0 / 3, 10, 129, 0, "0.3333", "FLOAT(10): 4 digits"},
        {1.0 / 3, 53, 129, 0, "0.333333333333333", "FLOAT(53) keeps the 15 printed digits"},
        {37.0, 1, 129, 0, "40", "FLOAT(1)"},
        {34.0, 1, 129, 0, "30", "FLOAT(1)"},
        {0.5, 1, 129, 0, "0.5", ""},
        {9.96, 2, 129, 0, "10", "FLOAT(2): one digit, carried"},
        {0.000123456, 0, 5, 0, "0.00012", "no precision: only the scale"},
        {123456.789, 0, 0, 0, "123456.789", "no type"},
        {std::numeric_limits<double>::quiet_NaN(), 5, 2, 0, "0", "NaN gives zero"},
        {std::numeric_limits<double>::infinity(), 5, 2, XDEC_EC_CAST_FAIL, nullptr, ""},
        {1e200, 0, 0, XDEC_EC_OVERFLOW, nullptr, ""},
        {0.0, 2, 5, 0, "0", "zero fits every type"},
        {1e-5, 2, 5, XDEC_EC_DATA_LOSE, nullptr, "signed P - S: below the scale no nonzero value fits"},
        {5.5, 38, 0, 0, "6", ""},
    };
    for (const Row& r : rows) {
        xdec v = sentinel();
        EXPECT_EQ(r.rc, xdec_from_double_with_len_prec(r.p, r.s, &v, r.d)) << r.d << " " << r.why;
        if (r.text != nullptr) {
            EXPECT_EQ(r.text, text_of(v)) << r.d << " " << r.why;
            // The header counts are compared with counts taken from the expected text, so a value
            // that prints correctly but kept its counts from before the rounding still fails.
            int nd = 0;
            int rs = 0;
            dectest::prec_scale_of(r.text, &nd, &rs);
            EXPECT_EQ(nd, v.ndigits) << r.text;
            EXPECT_EQ(rs, v.rscale) << r.text;
        } else {
            EXPECT_TRUE(same_record(v, sentinel())) << r.d << ": untouched on failure";
        }
    }
    xdec v;
    // The form set at the top still holds, so the float first becomes 0.100000001. Three places
    // leave 0.100, and the trailing zeros go.
    ASSERT_EQ(0, xdec_from_float_with_len_prec(5, 3, &v, 0.1f));
    EXPECT_EQ("0.1", text_of(v)) << "0.100000001 rounded to three places";
    ASSERT_EQ(0, xdec_from_float_with_len_prec(24, 129, &v, 1.0f / 3));
    EXPECT_EQ("0.33333334", text_of(v)) << "FLOAT(24): 8 digits";
    EXPECT_EQ(XDEC_EC_DATA_LOSE, xdec_from_float_with_len_prec(3, 1, &v, 123.0f));
}

// ---- intervals ----

struct Dt {
    // The tables fill these by position, so the order must stay days, hours, minutes, seconds,
    // microseconds.
    int32_t d, h, mi, s, us;
};

TEST(DecToInterval, DayToSecond)
{
    struct Row {
        const char* x;
        const char* unit;
        Dt want;
        const char* why;
    };
    // Each value is split downwards from its unit, and a rounded microsecond may carry all the way
    // back up. 1.0000001 days leaves 0.0000001 * 86400 s = 0.00864 s, which is 8640 microseconds.
    // 2147483647 seconds is 24855 days and 11647 s, and that rest is 3 h, 14 min and 7 s.
    const Row rows[] = {
        {"1.5", "DAY", {1, 12, 0, 0, 0}, ""},
        {"-90", "MINUTE", {0, -1, -30, 0, 0}, "every field carries the sign"},
        {"3661.5", "second", {0, 1, 1, 1, 500000}, "unit in lower case"},
        {"90061", "Second", {1, 1, 1, 1, 0}, ""},
        {"-90061.25", "SECOND", {-1, -1, -1, -1, -250000}, ""},
        {"49.25", "hOuR", {2, 1, 15, 0, 0}, ""},
        {"-49", "HOUR", {-2, -1, 0, 0, 0}, ""},
        {"0.9999999", "SECOND", {0, 0, 0, 1, 0}, "1,000,000 microseconds carried"},
        {"59.9999999", "SECOND", {0, 0, 1, 0, 0}, "carried through the seconds"},
        {"0.7", "HOUR", {0, 0, 42, 0, 0}, "0.7 h is 41.999... min in doubles"},
        {"23.9999999999", "HOUR", {1, 0, 0, 0, 0}, "carried up to a day"},
        {"-23.9999999999", "HOUR", {-1, 0, 0, 0, 0}, ""},
        {"0.0000005", "SECOND", {0, 0, 0, 0, 1}, "half a microsecond rounds up"},
        {"0.0000004", "SECOND", {0, 0, 0, 0, 0}, ""},
        {"1.0000001", "DAY", {1, 0, 0, 0, 8640}, ""},
        {"999999999", "DAY", {999999999, 0, 0, 0, 0}, "the largest leading field"},
        {"2147483647", "SECOND", {24855, 3, 14, 7, 0}, ""},
        {"0", "DAY", {0, 0, 0, 0, 0}, ""},
    };
    for (const Row& r : rows) {
        xdec x = dec(r.x);
        // Starting from zeros shows that the conversion sets the type itself, which is checked
        // after the fields.
        interval_dt iv{};
        ASSERT_EQ(0, xdec_to_ivdt(&x, r.unit, static_cast<uint32_t>(strlen(r.unit)), &iv))
            << r.x << " " << r.unit;
        EXPECT_EQ(r.want.d, iv.days) << r.x << " " << r.unit << " " << r.why;
        EXPECT_EQ(r.want.h, iv.hours) << r.x << " " << r.unit << " " << r.why;
        EXPECT_EQ(r.want.mi, iv.minutes) << r.x << " " << r.unit << " " << r.why;
        EXPECT_EQ(r.want.s, iv.seconds) << r.x << " " << r.unit << " " << r.why;
        EXPECT_EQ(r.want.us, iv.microseconds) << r.x << " " << r.unit << " " << r.why;
        EXPECT_EQ(1686u, iv.type);
    }
}

TEST(DecToInterval, DayToSecondFailures)
{
    struct Row {
        const char* x;
        const char* unit;
        // The length is a column of its own because some rows need one that disagrees with the
        // text: DAY with length 2 must be refused, and a null unit still comes with length 3.
        uint32_t len;
        int32_t rc;
        const char* why;
    };
    // Two limits apply to days. 3000000000 is already outside int32, while 1000000000 fits there
    // but has ten digits where the leading field takes nine. The second limit holds after carrying
    // too, so 999999999.9999999999 is refused. A value beyond int64 fails earlier, with the
    // decimal overflow code instead of the interval one.
    const Row rows[] = {
        {"1", "WEEK", 4, XDEC_EC_BAD_PARAM, "a four-letter unit that is not HOUR"},
        {"1", "DAYS", 4, XDEC_EC_BAD_PARAM, ""},
        {"1", "DAY", 2, XDEC_EC_BAD_PARAM, "length decides"},
        {"1", "YEAR", 4, XDEC_EC_BAD_PARAM, "year-month unit"},
        {"1", nullptr, 3, XDEC_EC_BAD_PARAM, "no unit"},
        {"3000000000", "DAY", 3, INTERVAL_EC_OVERFLOW, "outside int32"},
        {"2147483648", "SECOND", 6, INTERVAL_EC_OVERFLOW, ""},
        {"-2147483649", "SECOND", 6, INTERVAL_EC_OVERFLOW, ""},
        {"2147483647.5", "SECOND", 6, INTERVAL_EC_OVERFLOW, "a double above 2147483647"},
        {"1000000000", "DAY", 3, INTERVAL_EC_OVERFLOW, "ten digits of days"},
        {"999999999.9999999999", "DAY", 3, INTERVAL_EC_OVERFLOW, "carried into ten digits"},
        {"1e30", "HOUR", 4, XDEC_EC_OVERFLOW, "beyond int64"},
    };
    for (const Row& r : rows) {
        xdec x = dec(r.x);
        interval_dt iv = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(r.rc, xdec_to_ivdt(&x, r.unit, r.len, &iv)) << r.x << " " << r.why;
        EXPECT_EQ(7, iv.days) << r.why << ": untouched on failure";
    }
}

TEST(DecToInterval, YearToMonth)
{
    struct Row {
        const char* x;
        const char* unit;
        // On failure rows y and m are fillers and are not compared.
        int32_t rc, y, m;
        const char* why;
    };
    // The fraction of a year is multiplied by 12 and rounded to whole months, and twelve months
    // carry into the year: 0.99 * 12 = 11.88 gives 12, so 1.99 years is 2 years 0 months. Months
    // are rounded first and then divided, so -23.4 becomes -23, which is -1 year and -11 months.
    const Row rows[] = {
        {"1.5", "YEAR", 0, 1, 6, ""},
        {"14", "MONTH", 0, 1, 2, ""},
        {"-14", "month", 0, -1, -2, ""},
        {"1.99", "year", 0, 2, 0, "11.88 months round to 12: carried"},
        {"-1.99", "YEAR", 0, -2, 0, ""},
        {"1.95", "YEAR", 0, 1, 11, "11.4 months"},
        {"23.5", "MoNtH", 0, 2, 0, "rounded half up to 24 months"},
        {"-23.4", "MONTH", 0, -1, -11, ""},
        {"999999999", "YEAR", 0, 999999999, 0, ""},
        {"0", "YEAR", 0, 0, 0, ""},
        {"1000000000", "YEAR", INTERVAL_EC_OVERFLOW, 0, 0, "ten digits of years"},
        {"2147483648", "MONTH", INTERVAL_EC_OVERFLOW, 0, 0, "outside int32"},
        {"1", "DAY", XDEC_EC_BAD_PARAM, 0, 0, ""},
        {"1", "YEARS", XDEC_EC_BAD_PARAM, 0, 0, "five letters: only MONTH"},
    };
    for (const Row& r : rows) {
        xdec x = dec(r.x);
        interval_ym iv = {7, 7, 7};
        EXPECT_EQ(r.rc, xdec_to_ivym(&x, r.unit, static_cast<uint32_t>(strlen(r.unit)), &iv))
            << r.x << " " << r.why;
        if (r.rc == 0) {
            EXPECT_EQ(r.y, iv.years) << r.x << " " << r.why;
            EXPECT_EQ(r.m, iv.months) << r.x << " " << r.why;
            EXPECT_EQ(406u, iv.type);
        } else {
            EXPECT_EQ(7, iv.years) << r.why;
        }
    }
}

} // namespace

}  // namespace rvi_t_dec_conv_float_test

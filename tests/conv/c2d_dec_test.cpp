// Application values toward DEC, REAL and DOUBLE columns.  DEC values are checked as stored
// decimals worked out by hand (exponent byte 193 + weight for positive values, 62 - weight for
// negative ones, 128 for zero; base-100 digit pairs d + 1, or 101 - d closed by 102 when
// negative); REAL and DOUBLE as IEEE bytes, little-endian.

#include "conv/c2d_dec.h"

#include "conv_ctx.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <string>

namespace rvi_t_c2d_dec_test { // own names: the test programs are unity builds

namespace {

using convtest::c2d_run;
using convtest::col;
using convtest::Ctx;
using convtest::interval;
using convtest::numeric;
using convtest::raw;

// The REAL and DOUBLE rows spell each value low byte first, and the structure cases below copy a
// uint64_t straight into val, so on a big-endian host both would describe other numbers. The build
// stops there instead.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the expected bytes below are little-endian");

// Takes precision, then scale. A precision of 0 sets no digit limit, so rows that use it test the
// digits alone, with no refusal for size.
dtype_info dec(int32_t p, int32_t s)
{
    return col(DT_DEC, p, s);
}

// The lengths 4 and 8 matter to the BINARY rows, which are accepted when the source has as many
// bytes as the column.
const dtype_info kReal = col(DT_REAL, 4), kDoub = col(DT_DOUBLE, 8);

using Row = convtest::C2dRow;

// 32 bytes is more than the longest value expected here (12 bytes, for -9223372036854775808), so
// room does not decide any row. Short destinations have their own test at the end.
void check(const Row* rows, size_t n)
{
    convtest::c2d_check_rows(rows, n, 32);
}

// Three refusals must stay distinct: -70013 for a value with too many integer digits for the
// column, -70012 for binary data of the wrong length, and, in the text tests, -70011 for something
// that is not a number. Excess fraction digits are no refusal: they are rounded away and the code
// stays 70000.
TEST(CToDecimal, ValuesAreFittedToTheColumn)
{
    // Each row gives the C type, source bytes, column, expected code, expected stored bytes and a
    // label. Trailing zero pairs are not stored: 100 is pairs 01 00, weight 1, and becomes C2 02.
    // For -9223372036854775808 the weight is 9, so the exponent is 62 - 9 = 53 = 35, and the first
    // pair 09 becomes 101 - 9 = 92 = 5C. In interval() a second argument of 1 means negative,
    // while in numeric() a third argument of 1 means positive.
    const Row rows[] = {
        {RVSQL_C_SLONG, raw<int32_t>(123456), dec(5, 0), -70013, "", "six digits into DEC(5, 0)"},
        // 12 34 56, weight 2: C3, then 13 35 57.
        {RVSQL_C_SLONG, raw<int32_t>(123456), dec(15, 0), 70000, "C30D2339", "into DEC(15, 0)"},
        {RVSQL_C_SLONG, raw<int32_t>(123456), dec(0, 129), 70000, "C30D2339", "no precision: no limit"},
        // -5: weight 0, 62 - 0 = 3E; 101 - 5 = 96 = 60; closed by 66.
        {RVSQL_C_SLONG, raw<int32_t>(-5), dec(5, 0), 70000, "3E6066", "a negative value"},
        {RVSQL_C_SSHORT, raw<int16_t>(0), dec(5, 2), 70000, "80", "zero"},
        // 2^64 - 1 = 18 44 67 44 07 37 09 55 16 15, weight 9: CA, then each pair + 1.
        {RVSQL_C_UBIGINT, raw<uint64_t>(UINT64_MAX), dec(20, 0), 70000, "CA132D442D0826 0A381110",
         "2^64 - 1 through the text path"},
        {RVSQL_C_UBIGINT, raw<uint64_t>(UINT64_MAX), dec(19, 0), -70013, "", "one digit too many"},
        {RVSQL_C_UBIGINT, raw<uint64_t>(100), dec(5, 0), 70000, "C202", "below 2^63 by value: 1 00"},
        {RVSQL_C_SBIGINT, raw<int64_t>(INT64_MIN), dec(0, 0), 70000, "35 5C 4F 44 1D 62 21 2F 18 2B 5D 66",
         "-9223372036854775808"},
        // 0.5 at scale 2: pair 50, weight -1: C0 33.
        {RVSQL_C_FLOAT, raw<float>(0.5f), dec(5, 2), 70000, "C033", "a float"},
        {RVSQL_C_DOUBLE, raw<double>(2.345), dec(5, 2), 70000, "C10324", "rounded half away: 2.35"},
        {RVSQL_C_DOUBLE, raw<double>(HUGE_VAL), dec(10, 0), -70013, "", "an infinity"},
        {RVSQL_C_DOUBLE, raw<double>(1e10), dec(5, 0), -70013, "", "too many integer digits"},
        {RVSQL_C_BIT, raw<uint8_t>(9), dec(1, 0), 70000, "C102", "a bit: 1"},
        {RVSQL_C_INTERVAL_SECOND, interval(6, 0, 0, 0, 0, 5, 500000000), dec(5, 0), 70000, "C106",
         "SECOND 5.5: the fraction is not used"},
        {RVSQL_C_INTERVAL_YEAR, interval(1, 1, 12), dec(5, 0), 70000, "3E5966", "YEAR -12"},
        // 123.45: pairs 01 23 45, weight 1: C2 02 18 2E.
        {RVSQL_C_NUMERIC, numeric(5, 2, 1, 12345), dec(10, 2), 70000, "C202182E", "NUMERIC 123.45"},
        {RVSQL_C_NUMERIC, numeric(5, 2, 1, 12345), dec(10, 1), 70000, "C2021833", "rounded to 123.5"},
        {RVSQL_C_NUMERIC, numeric(5, 2, 1, 12345), dec(3, 1), -70013, "",
         "three integer digits in DEC(3, 1)"},
        {RVSQL_C_BINARY, numeric(5, 2, 1, 12345), dec(10, 2), 70000, "C202182E",
         "binary of 19 bytes is a NUMERIC structure"},
        {RVSQL_C_BINARY, numeric(5, 2, 1, 12345).substr(0, 18), dec(10, 2), -70012, "", "18 bytes are not"},
    };
    check(rows, sizeof rows / sizeof rows[0]);
}

// A NUMERIC structure is stored as its text would be: the same value, rounding and refusal,
// whether the magnitude fits 63 bits or not.
TEST(CToDecimal, NumericStructureIsStoredAsItsText)
{
    // The first two rows differ by one, so only the last pair moves: 07 + 1 = 08, then 08 + 1 =
    // 09. A negative zero must lose its sign, since zero has the single stored form 80.
    const Row rows[] = {
        // 2^63 - 1: pairs 09 22 33 72 03 68 54 77 58 07, weight 9.
        {RVSQL_C_NUMERIC, numeric(19, 0, 1, INT64_MAX), dec(19, 0), 70000, "CA0A1722490445374E3B08",
         "2^63 - 1"},
        {RVSQL_C_NUMERIC, numeric(19, 0, 1, uint64_t{1} << 63), dec(19, 0), 70000, "CA0A1722490445374E3B09",
         "2^63, beyond 63 bits"},
        // -1.5 rounded half away from zero: -2, weight 0: 3E, 101 - 2 = 63, closed by 66.
        {RVSQL_C_NUMERIC, numeric(2, 1, 0, 15), dec(5, 0), 70000, "3E6366", "-1.5 into DEC(5, 0)"},
        {RVSQL_C_NUMERIC, numeric(5, 2, 0, 0), dec(10, 2), 70000, "80", "a negative zero is zero"},
    };
    check(rows, sizeof rows / sizeof rows[0]);

    // Every structure against the text the library writes for it, through the text reader.
    struct Case {
        uint8_t prec;
        int8_t scale;
        // 1 is positive and 0 is negative.
        uint8_t sign;
        // The low eight bytes of the magnitude, before the scale is applied: 12345 at scale 2 is
        // 123.45.
        uint64_t mag;
        uint8_t high; // byte 8 of the magnitude
    };
    // With high = 1 and mag = 7 the magnitude is 2^64 + 7, which no 64-bit integer holds. The
    // 0x0103E7 case has bytes E7 03 01: the first two give 999, and the third must be ignored by
    // both paths alike. Scale -2, precision 39 and scale 5 over precision 4 try unusual headers;
    // whatever the text writer answers for them, the conversion has to agree.
    const Case cases[] = {
        {5, 2, 1, 12345, 0},        {5, 2, 0, 12345, 0},        {38, 10, 1, 123456789012345678, 0},
        {0, 2, 1, 1234567, 0},      {19, 19, 1, 1, 0},          {19, 18, 0, 999999999999999999, 0},
        {38, 0, 1, 0, 0},           {38, 0, 0, 0, 0},           {38, 3, 1, uint64_t{INT64_MAX}, 0},
        {38, 3, 1, uint64_t{1} << 63, 0},
        {38, 5, 1, 7, 1}, // a magnitude byte above the low eight
        {38, 38, 1, 1, 0},
        {12, 2, 1, 1234500, 0},     {12, 4, 1, 1234567891, 0},  {3, 3, 0, 5, 0},
        {38, -2, 1, 12, 0},         {39, 2, 1, 12, 0},          {4, 5, 1, 12, 0},
        {5, 2, 1, 12345, 9},        // a byte beyond what precision 5 reads
        {3, 0, 1, 0x0103E7, 0},     // precision 3 reads two bytes: 999
    };
    // The columns vary what has to give way: DEC(10, 0) drops every fraction digit, DEC(5, 5) has
    // no room for integer digits, and dec(0, 0) has no limit.
    const dtype_info cols[] = {dec(12, 2), dec(10, 0), dec(38, 10), dec(0, 0), dec(5, 5), dec(20, 3),
                               col(DT_DEC, 10, 129)};
    for (const Case& k : cases) {
        // The braces clear the whole structure, so magnitude bytes 9 and up are zero in every
        // case.
        rvi_numeric v{};
        v.precision = k.prec;
        v.scale = k.scale;
        v.sign = k.sign;
        memcpy(v.val, &k.mag, sizeof k.mag);
        v.val[8] = k.high;
        for (const dtype_info& dt : cols) {
            // The one-byte fields are cast to int because a stream would print them as characters.
            SCOPED_TRACE(testing::Message() << "precision " << int{k.prec} << " scale " << int{k.scale} << " sign "
                                            << int{k.sign} << " magnitude " << k.mag << " high " << int{k.high}
                                            << " into (" << dt.len << ", " << dt.scale << ")");
            // The conversion may change the structure it is given (precision 0 becomes 38), so it
            // and the text writer each get a fresh copy of v.
            rvi_numeric app = v;
            const convtest::C2dOut got = c2d_run(&app, sizeof app, RVSQL_C_NUMERIC, dt, 32);
            rvi_numeric copy = v;
            char text[RVI_NUMERIC_TEXT_MAX];
            // The text writer is the reference. If it returns anything but plain success there is
            // no text to compare with, and the conversion must have returned that very code.
            const int32_t trc = rvi_numeric_to_string(&copy, text);
            if (trc != RVI_WARN_SUCCESS) {
                EXPECT_EQ(got.rc, trc);
                continue;
            }
            // The application finds precision 0 as 38, as the text writer leaves it.
            EXPECT_EQ(app.precision, copy.precision);
            const convtest::C2dOut want = c2d_run(text, static_cast<int64_t>(strlen(text)), RVSQL_C_CHAR, dt, 32);
            // When the text is refused, only a failure is asked of the structure path, not the
            // same code. When it is accepted, code and stored bytes must both match.
            if (want.rc < 0) {
                EXPECT_LT(got.rc, 0) << text;
            } else {
                EXPECT_EQ(got.rc, want.rc) << text;
                EXPECT_EQ(got.bytes_hex, want.bytes_hex) << text;
            }
        }
    }
}

TEST(CToDecimal, TextIsParsedAndFitted)
{
    // For -0.05 the pair 05 has weight -1, so the exponent is 62 + 1 = 63 = 3F and the pair is 101
    // - 5 = 96 = 60. The 1,025 digits go to a column without a limit, so the refusal comes from
    // the text length and not from the column.
    const Row rows[] = {
        // 123.456 rounded to 123.46: pairs 01 23 46, weight 1.
        {RVSQL_C_CHAR, "123.456", dec(5, 2), 70000, "C202182F", "fitted to DEC(5, 2)"},
        {RVSQL_C_CHAR, " -0.05 ", dec(5, 2), 70000, "3F6066", "blanks around a negative value"},
        {RVSQL_C_CHAR, "1.5e2", dec(0, 0), 70000, "C20233", "an exponent: 150"},
        {RVSQL_C_CHAR, "123456", dec(5, 0), -70013, "", "a number too large for the column"},
        {RVSQL_C_CHAR, "12abc", dec(5, 0), -70011, "", "not a number"},
        {RVSQL_C_CHAR, "   ", dec(5, 0), -70011, "", "blanks only"},
        {RVSQL_C_CHAR, "-", dec(5, 0), -70011, "", "a sign alone"},
        {RVSQL_C_CHAR, std::string(1025, '1'), dec(0, 0), -70011, "", "more than 1,024 bytes"},
        {RVSQL_C_DEFAULT, "7", dec(3, 0), 70000, "C108", "the default type sends decimals as text"},
    };
    check(rows, sizeof rows / sizeof rows[0]);

    Ctx c;
    // With this client code the bytes of a CHAR value are read as UTF-16; the length passed below
    // is still in bytes.
    c.z.client_code = PG_UTF16;
    const std::string t = convtest::utf16("12.5");
    const convtest::C2dOut o =
        c2d_run(t.data(), static_cast<int64_t>(t.size()), RVSQL_C_CHAR, dec(4, 1), 32, &c);
    EXPECT_EQ(o.rc, 70000);
    EXPECT_EQ(o.bytes_hex, "C10D33");
    // These count the source text, four characters in eight bytes, not the three bytes stored.
    EXPECT_EQ(o.chars, 4u);
    EXPECT_EQ(o.bytes, 8u);
}

TEST(CToFloating, NumbersBecomeTheNearestFloatOrDouble)
{
    // The integer rows sit where precision runs out: 2^53 + 1 and 2^24 + 1 lie halfway between two
    // neighbours and go to the even one. UINT64_MAX would come out as -1 if it were read as
    // signed. Unlike DEC, a REAL column takes a value beyond its range as infinity with code
    // 70000. The byte strings carry an explicit length because they contain zero bytes, which
    // would otherwise end them early.
    const Row rows[] = {
        {RVSQL_C_SSHORT, raw<int16_t>(-2), kReal, 70000, "000000C0", "-2.0f"},
        {RVSQL_C_UBIGINT, raw<uint64_t>(UINT64_MAX), kReal, 70000, "0000805F", "about 1.8e19, positive"},
        {RVSQL_C_UBIGINT, raw<uint64_t>(UINT64_MAX), kDoub, 70000, "000000000000F043", "2^64 as a double"},
        {RVSQL_C_SBIGINT, raw<int64_t>((1LL << 53) + 1), kDoub, 70000, "0000000000004043", "rounds to 2^53"},
        {RVSQL_C_SLONG, raw<int32_t>(16777217), kReal, 70000, "0000804B", "2^24 + 1 rounds to 2^24"},
        {RVSQL_C_ULONG, raw<uint32_t>(4294967295u), kDoub, 70000, "0000E0FFFFFFEF41", "unsigned"},
        {RVSQL_C_DOUBLE, raw<double>(0.1), kReal, 70000, "CDCCCC3D", "a double rounds to a float"},
        {RVSQL_C_DOUBLE, raw<double>(1e300), kReal, 70000, "0000807F", "beyond the floats: +inf, no error"},
        {RVSQL_C_FLOAT, raw<float>(0.1f), kDoub, 70000, "000000A09999B93F", "a float widens exactly"},
        {RVSQL_C_FLOAT, std::string("\x01\x00\xC0\x7F", 4), kReal, 70000, "0100C07F",
         "bits copied, payload kept"},
        {RVSQL_C_BIT, raw<uint8_t>(7), kDoub, 70000, "000000000000F03F", "a bit: 1.0"},
        {RVSQL_C_BINARY, std::string("\x00\x00\x80\x3F", 4), kReal, 70000, "0000803F", "4 bytes into REAL"},
        {RVSQL_C_BINARY, std::string(8, '\0'), kReal, -70012, "", "8 bytes into REAL"},
        {RVSQL_C_BINARY, std::string(4, '\0'), kDoub, -70012, "", "4 bytes into DOUBLE"},
        {RVSQL_C_INTERVAL_DAY, interval(3, 1, 3), kDoub, 70000, "00000000000008C0", "DAY -3"},
        {RVSQL_C_NUMERIC, numeric(5, 2, 1, 12345), kDoub, 70000, "CDCCCCCCCCDC5E40", "NUMERIC 123.45"},
        {RVSQL_C_NUMERIC, numeric(5, 2, 0, 12345), kReal, 70000, "66E6F6C2", "-123.45f"},
    };
    check(rows, sizeof rows / sizeof rows[0]);
}

TEST(CToFloating, TextWithTheSpecialWords)
{
    // The special words must match as a whole, in any letter case; other text goes to the number
    // parser, so NaN1 and +inf fail with -70011 like any malformed number.
    const Row rows[] = {
        {RVSQL_C_CHAR, "nan", kDoub, 70000, "000000000000F87F", "a quiet NaN"},
        {RVSQL_C_CHAR, "NaN", kReal, 70000, "0000C07F", "any letter case"},
        {RVSQL_C_CHAR, "INF", kDoub, 70000, "000000000000F07F", "+inf"},
        {RVSQL_C_CHAR, "-inf", kReal, 70000, "000080FF", "-inf"},
        {RVSQL_C_CHAR, "NaN1", kDoub, -70011, "", "not the word: the parser refuses it"},
        {RVSQL_C_CHAR, "+inf", kDoub, -70011, "", "only -INF has a sign"},
        {RVSQL_C_CHAR, "1e3", kDoub, 70000, "0000000000408F40", "1000"},
        {RVSQL_C_CHAR, " -2.5 ", kReal, 70000, "000020C0", "blanks and a sign"},
        {RVSQL_C_CHAR, "  ", kDoub, -70011, "", "blanks only"},
        {RVSQL_C_CHAR, "1.2.3", kDoub, -70011, "", "two points"},
    };
    check(rows, sizeof rows / sizeof rows[0]);
}

TEST(CToDecimal, ShortDestinationIsRefused)
{
    // 123456 needs four bytes as a DEC (C3 0D 23 39), so a destination of 3 is one byte short. The
    // EE filler must survive whole: a refused value leaves no partial bytes behind.
    const std::string v = raw<int32_t>(123456);
    convtest::C2dOut o = c2d_run(v.data(), 4, RVSQL_C_SLONG, dec(10, 0), 3);
    EXPECT_EQ(o.rc, -70005);
    EXPECT_EQ(o.all_hex, "EEEEEE");
    // A DOUBLE needs eight bytes, so 7 is again one short, and the same code and untouched filler
    // are expected.
    o = c2d_run(v.data(), 4, RVSQL_C_SLONG, kDoub, 7);
    EXPECT_EQ(o.rc, -70005);
    EXPECT_EQ(o.all_hex, "EEEEEEEEEEEEEE");
}

} // namespace

} // namespace rvi_t_c2d_dec_test

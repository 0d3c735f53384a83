// NUMERIC structure text in both directions, float and double text, fraction cuts and digit
// checks.  Expected texts and magnitude bytes are worked out by hand.

#include "conv/rvi_num.h"
#include "rvi.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_num_test { // own names: the test programs are unity builds

namespace {

// Runs hand-worked tables through the conversions between rvi_numeric and text, the text of float
// and double values, and the small digit helpers. This helper builds the input structures: the
// magnitude is an integer with its lowest byte first, and bytes not given stay 0. The scale places
// the point, so 0x39, 0x30 is 0x3039 = 12345 and reads 123.45 at scale 2. Sign 1 is plus and 0 is
// minus. Numeric conversions answer 70000 on success and may write a default precision back into
// the structure. mag must not be longer than val.
rvi_numeric numeric(uint8_t prec, int8_t scale, uint8_t sign, std::vector<uint8_t> mag)
{
    rvi_numeric n{};
    n.precision = prec;
    n.scale = scale;
    n.sign = sign;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!mag.empty())
        memcpy(n.val, mag.data(), mag.size());
    return n;
}

TEST(NumericToString, Table)
{
    // 2^128 - 1, the largest magnitude. It has 39 digits and still prints whole at precision 38,
    // so precision does not limit the digits written.
    const std::vector<uint8_t> all_ff(16, 0xFF);
    struct {
        // Precision decides how many magnitude bytes are read: 0x2C, 0x01 is 0x012C = 300 at
        // precision 3, but at precision 2 only 0x2C = 44 counts.
        rvi_numeric in;
        int32_t rc;
        const char* text;
        const char* why;
    } rows[] = {
        {numeric(5, 2, 1, {0x39, 0x30}), 70000, "123.45", "12345 at scale 2"},
        {numeric(1, 0, 0, {}), 70000, "-0", "sign 0 writes the minus also for zero"},
        {numeric(5, 3, 1, {5}), 70000, "0.005", "one integer digit at least"},
        {numeric(5, 2, 1, {5}), 70000, "0.05", "one integer digit at least"},
        {numeric(10, 0, 1, {}), 70000, "0", "zero at scale 0"},
        {numeric(38, 0, 1, all_ff), 70000, "340282366920938463463374607431768211455", "all 16 bytes"},
        {numeric(2, 0, 1, {0x2C, 0x01}), 70000, "44", "precision 2 reads one byte only"},
        {numeric(3, 0, 1, {0x2C, 0x01}), 70000, "300", "precision 3 reads two bytes"},
        {numeric(4, -2, 1, {12}), 70000, "1200", "a negative scale appends its zeros"},
        {numeric(4, -2, 0, {0}), 70000, "-0", "no zeros after a zero magnitude"},
        {numeric(39, 0, 1, {1}), RVI_ERR_PRECISION, nullptr, "precision above 38"},
        {numeric(2, 3, 1, {1}), RVI_ERR_SCALE, nullptr, "precision below the scale"},
    };
    // The rows are not const because the conversion takes a structure it may change.
    for (auto& r : rows) {
        char text[RVI_NUMERIC_TEXT_MAX];
        EXPECT_EQ(rvi_numeric_to_string(&r.in, text), r.rc) << r.why;
        // Refused rows have no text to compare, and the buffer was never initialised.
        if (r.text != nullptr)
            EXPECT_STREQ(text, r.text) << r.why;
    }
    // Precision 0 asks for the default. It must read both bytes of 12345, and the default is left
    // in the structure for the caller to see.
    rvi_numeric dflt = numeric(0, 2, 1, {0x39, 0x30});
    char text[RVI_NUMERIC_TEXT_MAX];
    EXPECT_EQ(rvi_numeric_to_string(&dflt, text), 70000);
    EXPECT_STREQ(text, "123.45");
    EXPECT_EQ(dflt.precision, 38) << "precision 0 becomes 38 in the structure";
    // The worst case for the buffer: a minus, 39 digits and the 128 zeros of the lowest int8_t
    // scale, 168 characters before the terminator.
    rvi_numeric longest = numeric(38, -128, 0, all_ff);
    EXPECT_EQ(rvi_numeric_to_string(&longest, text), 70000);
    EXPECT_EQ(strlen(text), 1u + 39u + 128u);
}

// This direction has other limits than the one above: precision may go up to 53 instead of 38, and
// a negative scale is refused.
TEST(StringToNumeric, Table)
{
    struct {
        const char* text;
        // With -3 the text is read up to its terminator. A positive length bounds it, so "12345"
        // at 3 gives 123, and 0 is refused.
        int32_t len;
        uint8_t prec;
        // Precision and scale are inputs that the caller sets in the structure. Missing fraction
        // digits are padded, so "1." at scale 2 stores 100, and 1 at scale 41 needs 10^41, beyond
        // 16 bytes.
        int8_t scale;
        int32_t rc;
        uint8_t sign;
        // "-12.345" at scale 2 keeps the digits 1234 = 0x04D2, hence D2, 04. Digits past the scale
        // are dropped but still have to be digits; only scale 0 stops reading at the point.
        std::vector<uint8_t> mag; // low bytes; the rest must be 0
        const char* why;
    } rows[] = {
        {"  -12.345  ", -3, 5, 2, 70000, 0, {0xD2, 0x04}, "third fraction digit dropped, blanks skipped"},
        {"  -12.345  ", -3, 3, 2, RVI_ERR_GENERAL, 0, {}, "4 digits into precision 3"},
        {"12.x", -3, 5, 0, 70000, 1, {12}, "scale 0 stops at the point"},
        {"12.x", -3, 5, 1, RVI_ERR_GENERAL, 0, {}, "a fraction character that is no digit"},
        {"1.23x", -3, 5, 1, RVI_ERR_GENERAL, 0, {}, "dropped digits are still checked"},
        {"-", -3, 5, 0, 70000, 0, {}, "a sign alone is zero with that sign"},
        {"+", -3, 5, 0, 70000, 1, {}, "a sign alone is zero with that sign"},
        {"000123", -3, 3, 0, 70000, 1, {123}, "leading zeros are not counted"},
        {"0.001", -3, 5, 3, 70000, 1, {1}, "fraction only"},
        {"12.3456", -3, 6, 2, 70000, 1, {0xD2, 0x04}, "truncation, no rounding"},
        {"1.", -3, 5, 2, 70000, 1, {100}, "fraction padded to the scale"},
        {"12345", 3, 5, 0, 70000, 1, {123}, "only len bytes are read"},
        {"\a7\r\n", -3, 5, 0, 70000, 1, {7}, "byte 7, CR and LF are whitespace"},
        {"\v7", -3, 5, 0, RVI_ERR_GENERAL, 0, {}, "byte 11 is not whitespace"},
        {"1e5", -3, 5, 0, RVI_ERR_GENERAL, 0, {}, "no exponents"},
        {"1 2", -3, 5, 0, RVI_ERR_GENERAL, 0, {}, "no inner blanks"},
        {"", -3, 5, 0, RVI_ERR_GENERAL, 0, {}, "empty text"},
        {"   ", -3, 5, 0, RVI_ERR_GENERAL, 0, {}, "all whitespace"},
        {"5", 0, 5, 0, RVI_ERR_GENERAL, 0, {}, "length below 1"},
        {"5", -3, 54, 0, RVI_ERR_GENERAL, 0, {}, "precision above 53"},
        {"5", -3, 3, 4, RVI_ERR_GENERAL, 0, {}, "precision below the scale"},
        {"5", -3, 5, -1, RVI_ERR_GENERAL, 0, {}, "a negative scale"},
        {"340282366920938463463374607431768211455", -3, 53, 0, 70000, 1, std::vector<uint8_t>(16, 0xFF),
         "the largest 16-byte magnitude"},
        {"340282366920938463463374607431768211456",
         -3,
         53,
         0,
         RVI_ERR_DATA_OUT_OF_RANGE,
         0,
         {},
         "one more needs 17 bytes: refused, never cut"},
        {"1.00000000000000000000000000000000000000000",
         -3,
         53,
         41,
         RVI_ERR_DATA_OUT_OF_RANGE,
         0,
         {},
         "10^41 at scale 41"},
    };
    for (auto& r : rows) {
        rvi_numeric n{};
        // Garbage in val and an impossible sign show that a successful call sets the sign and all
        // 16 bytes, the zero high ones included.
        memset(n.val, 0xEE, sizeof n.val);
        n.precision = r.prec;
        n.scale = r.scale;
        n.sign = 9;
        EXPECT_EQ(rvi_string_to_numeric(r.text, r.len, &n), r.rc) << r.why;
        // Nothing is promised here about the structure after a failed conversion.
        if (r.rc != 70000)
            continue;
        EXPECT_EQ(n.sign, r.sign) << r.why;
        uint8_t want[16] = {};
        if (!r.mag.empty())
            memcpy(want, r.mag.data(), r.mag.size());
        EXPECT_EQ(memcmp(n.val, want, 16), 0) << r.why;
    }
    rvi_numeric n{};
    EXPECT_EQ(rvi_string_to_numeric("1.5", -3, &n), 70000);
    EXPECT_EQ(n.precision, 53) << "precision 0 becomes 53 in the structure";
    // The scale is 0, so the 5 of "1.5" is dropped, not rounded up.
    EXPECT_EQ(n.val[0], 1);
}

TEST(NumericRoundTrip, TextBackToText)
{
    // Each text already has as many fraction digits as its scale, otherwise it could not come back
    // unchanged. The last has 32 + 6 = 38 digits, the highest precision that both directions
    // accept.
    const char* texts[] = {"0.01", "-99999.99", "12345678901234567890123456789012.345678"};
    const uint8_t precs[] = {3, 7, 38};
    const int8_t scales[] = {2, 2, 6};
    for (int i = 0; i < 3; ++i) {
        rvi_numeric n{};
        n.precision = precs[i];
        n.scale = scales[i];
        ASSERT_EQ(rvi_string_to_numeric(texts[i], -3, &n), 70000) << texts[i];
        char out[RVI_NUMERIC_TEXT_MAX];
        ASSERT_EQ(rvi_numeric_to_string(&n, out), 70000);
        EXPECT_STREQ(out, texts[i]);
    }
}

TEST(RealToChar, Table)
{
    struct {
        bool is_float;
        // Non-zero picks the form with a capital E, where trailing zeros go and E+00 is left out;
        // 0 picks the plain form, which changes to a small e for large and tiny values.
        int sci;
        // Held as a double for both kinds. 16777217 is 2^24 + 1, which a float cannot hold, so
        // that row expects 16777216.
        double value;
        // Counts the terminator: "1.2345E+04" has 10 characters and is refused at capacity 10. The
        // plain form is cut instead, and 123456 at capacity 5 returns 4 with "1234".
        int capacity;
        int32_t rc; // length, or a negative code
        const char* text;
        const char* why;
    } rows[] = {
        {false, 0, NAN, 5, 3, "Nan", "NaN with a lower-case second n"},
        {false, 1, INFINITY, 5, 3, "Inf", "above the largest finite"},
        {false, 0, -INFINITY, 5, 4, "-Inf", "below the lowest finite"},
        {true, 0, -INFINITY, 5, 4, "-Inf", "float too"},
        {true, 1, 0.1f, 64, 7, "1.0E-01", "one zero kept after a bare point"},
        {false, 1, 100.0, 64, 7, "1.0E+02", "trailing zeros go"},
        {false, 1, 12345.0, 64, 10, "1.2345E+04", ""},
        {false, 1, 1.0, 64, 1, "1", "a zero exponent goes with the bare point"},
        {false, 1, 1.5, 64, 3, "1.5", "a zero exponent goes"},
        {false, 1, 1.0E+10, 64, 7, "1.0E+10", ""},
        {false, 1, 1.5E+10, 64, 7, "1.5E+10", ""},
        {false, 1, -2.5, 64, 4, "-2.5", ""},
        {false, 1, 0.0, 64, 1, "0", ""},
        {false, 1, 1.0 / 3, 64, 21, "3.333333333333333E-01", "15 fraction digits"},
        {false, 1, 12345.0, 10, RVI_ERR_BUFFER_NOT_ENOUGH, nullptr, "the exponent form is never cut"},
        {false, 0, 0.1, 64, 3, "0.1", "15 significant digits"},
        {false, 0, 123456789012345.0, 64, 15, "123456789012345", "15 digits stay plain"},
        {false, 0, 1e15, 64, 5, "1e+15", "from 10^15 in exponent form"},
        {false, 0, 1e-5, 64, 5, "1e-05", "below 10^-4 in exponent form"},
        {true, 0, 0.1f, 64, 3, "0.1", "8 significant digits"},
        {true, 0, 16777217.0f, 64, 8, "16777216", "the float's own value"},
        {false, 0, 123456.0, 5, 4, "1234", "the plain form is cut to capacity - 1"},
        {false, 0, NAN, 4, RVI_ERR_BUFFER_NOT_ENOUGH, nullptr, "below 5 bytes nothing is written"},
        {true, 0, 1.0f, 4, RVI_ERR_BUFFER_NOT_ENOUGH, nullptr, "below 5 bytes nothing is written"},
    };
    for (const auto& r : rows) {
        char text[64];
        // The filler makes a refused call visible: its first byte must still be 'x'.
        memset(text, 'x', sizeof text);
        int32_t rc = r.is_float ? rvi_float_to_char(r.sci, text, r.capacity, static_cast<float>(r.value))
                                : rvi_double_to_char(r.sci, text, r.capacity, r.value);
        EXPECT_EQ(rc, r.rc) << r.why << " " << r.value;
        if (r.text != nullptr) {
            EXPECT_STREQ(text, r.text) << r.why;
        } else {
            EXPECT_EQ(text[0], 'x') << r.why;
        }
    }
}

TEST(SmallNumberHelpers, Table)
{
    // Keeps the leading digits of a nine-digit fraction: for 3 digits it is divided by 10^6,
    // giving 123. Counts of nine or more leave it whole.
    EXPECT_EQ(rvi_trunc_msec(123456789, 3), 123);
    EXPECT_EQ(rvi_trunc_msec(123456789, 6), 123456);
    EXPECT_EQ(rvi_trunc_msec(123456789, 9), 123456789);
    EXPECT_EQ(rvi_trunc_msec(123456789, 12), 123456789);
    EXPECT_EQ(rvi_trunc_msec(123456789, 0), 0);
    EXPECT_EQ(rvi_is_char_digit('0'), 1);
    EXPECT_EQ(rvi_is_char_digit('9'), 1);
    EXPECT_EQ(rvi_is_char_digit('a'), 0);
    // Asks for a non-zero digit after the point, within the given length: "1.005" at length 4 is
    // seen as "1.00".
    EXPECT_EQ(rvi_has_dec_fraction("1.05", 4), 1);
    EXPECT_EQ(rvi_has_dec_fraction("1.00", 4), 0);
    EXPECT_EQ(rvi_has_dec_fraction("1.005", 4), 0) << "the 5 lies past the length";
    EXPECT_EQ(rvi_has_dec_fraction("105", 3), 0) << "no point";
    EXPECT_EQ(rvi_is_valid_num_str("5236", 4), 1);
    EXPECT_EQ(rvi_is_valid_num_str("52a6", 4), 0);
    EXPECT_EQ(rvi_is_valid_num_str("52a6", 2), 1) << "only the first len characters";
    // The scan ends at the terminator, so a length beyond the text gives 0 rather than success.
    EXPECT_EQ(rvi_is_valid_num_str("52", 4), 0) << "the terminator is no digit";
    EXPECT_EQ(rvi_is_valid_num_str("x", 0), 1) << "length 0: any non-empty text";
    EXPECT_EQ(rvi_is_valid_num_str("", 0), 0);
}

} // namespace

}  // namespace rvi_t_num_test

// TO_CHAR of decimals by format model: the example table, the NLS examples
// and the edge list as data (a blank written as '·' and compared byte for
// byte), further rows worked out by hand from the position, separator,
// rounding and decoration rules, the failure paths, and the read-back
// property against TO_NUMBER.  Values are built from their stored form
// (calc/dec_test_util.h), not through the printer's own units.
#include "calc/numfmt_to_char.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "calc/datefmt_internal.h"
#include "calc/dec_round.h"
#include "calc/dec_test_util.h"
#include "calc/numfmt_to_number.h"

namespace rvi_t_numfmt_to_char_test { // own names: the test programs are unity builds

namespace {

struct Row {
    const char* value;
    const char* model;
    const char* text;          // '·' stands for a blank
    const char* nls = nullptr; // printed through the NLS entry point when set
};

std::string blanks(const char* shown)
{
    std::string out;
    for (const char* p = shown; *p != '\0'; p++) {
        if (static_cast<unsigned char>(p[0]) == 0xC2 && static_cast<unsigned char>(p[1]) == 0xB7) {
            out += ' ';
            p++;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string shown(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c == ' ' ? std::string("·") : std::string(1, c);
    }
    return out;
}

int32_t to_char(const std::string& value, const std::string& model, std::string* text,
                const char* nls = nullptr)
{
    xdec v = dectest::dec(value);
    char out[NUMFMT_OUT_BUF];
    uint16_t len = static_cast<uint16_t>(model.size());
    int32_t rc = nls == nullptr ? xdec_to_char_with_fmt(nullptr, &v, out, model.data(), len)
                                : xdec_to_char_with_nls(nullptr, &v, out, model.data(), len, nls,
                                                        static_cast<uint16_t>(strlen(nls)));
    if (rc == 0) {
        *text = out;
    }
    return rc;
}

// No host initialiser runs here, so the local currency symbol stays empty;
// the fixture makes that explicit and restores whatever was there.
class NumFmtToChar : public ::testing::Test {
  protected:
    void SetUp() override
    {
        memcpy(saved_, local_currency, sizeof saved_);
        memset(local_currency, 0, sizeof local_currency);
    }
    void TearDown() override { memcpy(local_currency, saved_, sizeof saved_); }

    static void check_rows(const Row* rows, size_t n)
    {
        for (size_t i = 0; i < n; i++) {
            const Row& r = rows[i];
            SCOPED_TRACE(std::string(r.value) + " with " + r.model +
                         (r.nls != nullptr ? std::string(" and ") + r.nls : ""));
            std::string text;
            ASSERT_EQ(0, to_char(r.value, r.model, &text, r.nls));
            EXPECT_EQ(blanks(r.text), text) << "got '" << shown(text) << "'";
        }
    }

  private:
    char saved_[sizeof local_currency];
};

// The examples, the NLS examples and the edge list, as one table.
TEST_F(NumFmtToChar, ExamplesNlsExamplesAndEdgeList)
{
    const Row rows[] = {
        {"123.45", "999.99", "·123.45"},
        {"-123.45", "999.99", "-123.45"},
        {"123.45", "9999", "··123"},
        {"0.5", "0.99", "·0.50"},
        {"1234567", "9,999,999", "·1,234,567"},
        {"123", "000999", "·000123"},
        {"123.456", "99.99", "######"},
        {"1234", "99", "###"},
        {"123.45", "FM999.99", "123.45"},
        {"0", "FM999.99", "0."},
        {"12", "FM999.000", "12.000"},
        {"1234.5678", "FM9,999.99", "1,234.57"},
        {"1234", "9G999D99", "·1,234.00"},
        {"0.005", "9.99", "·0.01"},
        {"99.95", "99.9", "#####"},
        {"1000", "FM999", "#####"},
        {"123", "$999", "·$123"},
        {"-123", "$999", "-$123"},
        {"5", "FM$999", "$5"},
        {"0.5", "$0.99", "·$0.50"},
        {"123", "S999", "+123"},
        {"-123", "999S", "123-"},
        {"123", "999MI", "123·"},
        {"-123", "999PR", "<123>"},
        {"123", "999PR", "·123·"},
        {"5", "9CS", "5CNY+"},
        {"123", "C999", "·CNY123"},
        {"5", "9.9CEEEE", "··5.0CNYE+00"},
        {"0", "B999", "····"},
        {"5", "9$9", "··$5"},
        {"123.45", "999V99", "·12345"},
        {"-1.5", "9V9", "-15"},
        {"12345", "9.99EEEE", "··1.23E+04"},
        {"-0.001234", "9.9EEEE", "·-1.2E-03"},
        {"5", "S9.9EEEE", "·+5.0E+00"},
        {"-5", "9.9EEEEPR", "·<5.0E+00>"},
        {"12345.678", "FM99999.99EEEE", "1.23E+04"},
        {"-12345", "TME", "-1.2345E+04"},
        {"-12345", "TM9", "-12345"},
        {"1234", "rn", "mccxxxiv"},
        {"-255", "XXX", "####"},
        {"1234", "0X", "###"},
        {"5", "9099", "··005"},
        {"5", "0,999", "·0,005"},
        {"5", "9,999", "·····5"},
        {"12345", "9,999", "######"},
        {"0", "S999", "··+0"},
        {"0", "999PR", "···0·"},
        {"-0.4", "9", "-0"},
        {"0.5", "9", "·1"},
        // Only one integer position of the model is used.
        {"12345", "99.99EEEE", "··1.23E+04"},
        {"12345", "999.99EEEE", "··1.23E+04"},
        {"-5", "9.9EEEE", "·-5.0E+00"},
        {"255", "XX", "·ff"},
        {"255", "XXXX", "···ff"},
        {"255", "0XXX", "·00ff"},
        {"4294967295", "XXXXXXXX", "·ffffffff"},
        {"1994", "RN", "MCMXCIV"},
        {"3999", "RN", "MMMCMXCIX"},
        {"12345", "TME", "1.2345E+04"},
        {"0", "TME", "0E+00"},
        {"0.5", "9.9", "·0.5"},
        {"1234", "$999", "#####"},
        // With NLS parameters.
        {"1234.567", "9G999D99", "·1.234,57", "NLS_NUMERIC_CHARACTERS=',.'"},
        {"123.5", "9,999.99", "···123.50", "NLS_NUMERIC_CHARACTERS=',.'"},
        {"123", "L999", "·EUR123", "NLS_CURRENCY='EUR'"},
        {"123", "999L", "·123AB", "NLS_CURRENCY=AB"},
        {"123", "C999", "·JPY123", "NLS_ISO_CURRENCY=JAPAN"},
        // The edge list.
        {"0", "9999", "····0"},
        {"0", "0999", "·0000"},
        {"0", "9.99", "··.00"},
        {"0", "FM9.99", "0."},
        {"0", "B9.99", "·····"},
        {"-0.5", "9.9", "-0.5"},
        {"0.5", "V99", "###"},
        {"9.999", "9.99EEEE", "··1.00E+01"},
        {"4000", "RN", "###############"},
        {"0", "RN", "###############"},
        {"-5", "RN", "###############"},
        {"255", "XX", "·ff"},
        {"255", "xx", "·ff"},
        {"0", "B9.9EEEE", "·········"},
        {"5", "L9", "·5"},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(NumFmtToChar, SeparatorsLeftOfTheFirstDigit)
{
    const Row rows[] = {
        // No digit and no '0' to the left: the separator is a blank.
        {"12", "9,9,99", "·····12"},
        {"1234", "9,9,99", "·1,2,34"},
        {"0.5", "9,999.99", "·····0.50"},
        {"-5", "9,999", "····-5"},
        // A '0' to the left in an earlier group shows separators and zeros.
        {"5", "90,999", "··0,005"},
        {"5", "0,9,99", "·0,0,05"},
        // The '0' stands to the right of the separator: that separator
        // stays blank while the '9's right of the '0' print '0'.
        {"5", "9,099", "···005"},
        {"0", "0,999", "·0,000"},
        {"0", "9,999", "·····0"},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(NumFmtToChar, VModelsWithFractionsAndScientific)
{
    const Row rows[] = {
        {"1.2345", "9V99", "·123"},       {"1.235", "9V99", "·124"}, {"-1.235", "9V99", "-124"},
        {"12.5", "9V9", "###"},           {"0", "99V99", "···00"},   {"1.5", "9V9EEEE", "··2E+01"},
        {"-1234", "9V99EEEE", "·-1E+05"}, {"5", "FM999V9", "50"},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(NumFmtToChar, TextMinimumOfNegativeAndZero)
{
    const Row rows[] = {
        {"0", "TM9", "0"},
        {"0", "TME", "0E+00"},
        {"-0.5", "TM9", "-0.5"},
        {"-0.5", "TME", "-5E-01"},
        {"5", "TME", "5E+00"},
        {"1.5", "STM9", "+1.5"},
        {"-1.5", "STME", "-1.5E+00"},
        {"1e-128", "TME", "1E-128"},
        {"123e120", "TME", "1.23E+122"},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(NumFmtToChar, Hexadecimal)
{
    const Row rows[] = {
        {"15", "XX", "··f"},
        {"15", "0X", "·0f"},
        // Digits exactly filling the positions, with and without zero group.
        {"255", "0X", "·ff"},
        {"255", "XX", "·ff"},
        {"4095", "0XX", "·fff"},
        // One digit beyond the positions.
        {"4095", "0X", "###"},
        {"4096", "XXX", "####"},
        {"0", "XX", "··0"},
        {"2.5", "XX", "··3"},
        {"255", "FMXXXX", "ff"},
        {"255", "XXS", "ff+"},
        // The whole unsigned 64-bit range prints.
        {"18446744073709551615", "XXXXXXXXXXXXXXXX", "·ffffffffffffffff"},
        {"18446744073709551616", "XXXXXXXXXXXXXXXX", "#################"},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(NumFmtToChar, RomanNumerals)
{
    const Row rows[] = {
        {"1", "RN", "I"},
        {"3999", "RN", "MMMCMXCIX"},
        {"3999", "rn", "mmmcmxcix"},
        {"4000", "rn", "###############"},
        {"0.5", "RN", "I"},
        {"0.4", "RN", "###############"},
        {"3999.5", "RN", "###############"},
        {"444", "RN", "CDXLIV"},
        {"1e30", "RN", "###############"},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(NumFmtToChar, OverflowText)
{
    const Row rows[] = {
        {"1234", "99", "###"},
        {"-1234", "999", "####"},
        {"1000", "FM999", "#####"},
        {"1234", "$999", "#####"},
        // FM and '$' together still add one '#'.
        {"1234", "FM$999", "#####"},
        // Sign elements, B and currency add nothing to the overflow text.
        {"1234", "999MI", "####"},
        {"-1234", "99.9PR", "#####"},
        {"1234", "C999", "####"},
        {"1234", "B999", "####"},
        {"1234", "S999", "####"},
        // Separators and the decimal marker count; V does not.
        {"1234567", "9,999.9", "########"},
        {"1234", "99V9", "####"},
        // A value below 1 has its integer digit 0, which needs a position.
        {"0.5", ".99", "####"},
        {"1e123", "9999999999", "###########"},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(NumFmtToChar, BlankForZero)
{
    const Row rows[] = {
        {"5", "B9.9EEEE", "··5.0E+00"},
        {"0", "B9.9EEEE", "·········"},
        {"0", "B$999", "·····"},
        {"5", "B999", "···5"},
        // A nonzero value that prints no digit 1 to 9 is blanked too.
        {"0.004", "B9.99", "·····"},
        {"0", "9B99", "····"},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(NumFmtToChar, CarriesIntoIntegerPartAndExponent)
{
    const Row rows[] = {
        {"9.995", "99.99", "·10.00"},
        {"9.995", "9.99", "#####"},
        {"0.995", "9.99", "·1.00"},
        {"-0.995", "9.99", "-1.00"},
        {"99.96", "999.9", "·100.0"},
        {"0.999", "FM.99", "#####"},
        {"1.25", "9.9", "·1.3"},
        {"-1.25", "9.9", "-1.3"},
        {"1.24999", "9.9", "·1.2"},
        {"0.004", "9.99", "·0.00"},
        {"-0.004", "9.99", "-0.00"},
        {"9.96", "9.9EEEE", "··1.0E+01"},
        {"0.000999", "9.9EEEE", "··1.0E-03"},
        {"9.5", "9EEEE", "··1E+01"},
        {"-9.5", "9EEEE", "·-1E+01"},
        {"9.99e122", "9.9EEEE", "··1.0E+123"},
        {"1e-128", "9.9EEEE", "··1.0E-128"},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(NumFmtToChar, FillModeKeepsZeroPositions)
{
    const Row rows[] = {
        {"1.5", "FM9.90", "1.50"},       {"1", "FM9.99", "1."},
        {"1.05", "FM9.999", "1.05"},     {"-1.5", "FM9.99", "-1.5"},
        {"1.5", "FM9.99MI", "1.5·"},     {"-1.5", "FM9.99PR", "<1.5>"},
        {"5", "FM9.99EEEE", "5.00E+00"}, {"12300", "FM99999V9", "123000"},
        {"1.5", "FM0.99", "1.5"},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(NumFmtToChar, NlsCharactersAndCurrencies)
{
    const Row rows[] = {
        // The exponent letter is found before the symbol goes in, though
        // the symbol holds an E itself.
        {"5", "9.9LEEEE", "··5.0EURE+00", "NLS_CURRENCY=EUR"},
        {"-5", "L9", "-AB5", "NLS_CURRENCY=AB"},
        {"5", "9C", "·5KRW", "NLS_ISO_CURRENCY=korea"},
        {"1.5", "9D9EEEE", "··1,5E+00", "NLS_NUMERIC_CHARACTERS=',.'"},
        {"5", "0G000", "·0 005", "NLS_NUMERIC_CHARACTERS=', '"},
        // NLS_CURRENCY keeps ten characters.
        {"1", "L9", "·ABCDEFGHIJ1", "NLS_CURRENCY=ABCDEFGHIJKL"},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(NumFmtToChar, FailuresLeaveTheBufferAndPushTheEntryName)
{
    struct Case {
        const char* model;
        const char* nls; // null: the form without NLS
        int32_t rc;
    };
    const Case cases[] = {
        {"FM", nullptr, -6129},
        {"9,9D9", nullptr, -6129},
        {"TM", nullptr, -6129},
        {"", nullptr, -6129},
        {"999", "NLS_ISO_CURRENCY=MARS", -4038},
        {"999", "", -4038},
        {"999", "NLS_NUMERIC_CHARACTERS=..", -4038},
        {"9X", "NLS_CURRENCY=AB", -6129},
    };
    xdec v = dectest::dec("5");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.nls != nullptr ? std::string(" / ") + c.nls : ""));
        zverr_stk stk;
        exec_env env{};
        zverr_stk_init(&env, &stk);
        char out[NUMFMT_OUT_BUF];
        memset(out, 'q', sizeof out);
        uint16_t len = static_cast<uint16_t>(strlen(c.model));
        int32_t rc = c.nls == nullptr ? xdec_to_char_with_fmt(&env, &v, out, c.model, len)
                                      : xdec_to_char_with_nls(&env, &v, out, c.model, len, c.nls,
                                                              static_cast<uint16_t>(strlen(c.nls)));
        EXPECT_EQ(c.rc, rc);
        EXPECT_EQ(std::string(sizeof out, 'q'), std::string(out, sizeof out));
        ASSERT_GE(stk.count, 1u);
        const char* want = c.nls == nullptr ? "xdec_to_char_with_fmt" : "xdec_to_char_with_nls";
        EXPECT_STREQ(want, stk.entries[stk.count - 1].name);
        EXPECT_EQ(c.rc, stk.entries[stk.count - 1].code);
        zverr_stk_deinit(&env);
    }
}

TEST_F(NumFmtToChar, ArgumentsAreChecked)
{
    xdec v = dectest::dec("5");
    char out[NUMFMT_OUT_BUF];
    std::string model75(75, '9');
    std::string model76(76, '9');
    // 75 characters are the most a model holds.
    EXPECT_EQ(0, xdec_to_char_with_fmt(nullptr, &v, out, model75.data(), 75));
    EXPECT_EQ(std::string(75, ' ') + "5", std::string(out));
    EXPECT_EQ(-6129, xdec_to_char_with_fmt(nullptr, &v, out, model76.data(), 76));
    EXPECT_EQ(-6129, xdec_to_char_with_fmt(nullptr, nullptr, out, "9", 1));
    EXPECT_EQ(-6129, xdec_to_char_with_fmt(nullptr, &v, nullptr, "9", 1));
    EXPECT_EQ(-6129, xdec_to_char_with_fmt(nullptr, &v, out, nullptr, 1));
    EXPECT_EQ(-4038, xdec_to_char_with_nls(nullptr, &v, out, "9", 1, nullptr, 5));
    std::string long_nls = "NLS_CURRENCY=" + std::string(123, 'A');
    EXPECT_EQ(-4038, xdec_to_char_with_nls(nullptr, &v, out, "9", 1, long_nls.data(),
                                           static_cast<uint16_t>(long_nls.size())));
}

// The longest texts: a 75-character scientific model pads its mantissa
// with zeros, TM9 writes every digit of the smallest magnitude, and fill
// mode takes the zeros of a long fraction back.
TEST_F(NumFmtToChar, LongestTexts)
{
    struct Case {
        const char* value;
        std::string model;
        std::string text;
    };
    const Case cases[] = {
        {"1.5", "9." + std::string(69, '9') + "EEEE", "  1.5" + std::string(68, '0') + "E+00"},
        {"-1e-128", "TM9", "-0." + std::string(127, '0') + "1"},
        {"1e-128", "TME", "1E-128"},
        {"0.5", "FM." + std::string(72, '9'), std::string(75, '#')},
        {"2.5", "FM9." + std::string(71, '9'), "2.5"},
        {"-2.5", "S9." + std::string(72, '0'), "-2.5" + std::string(71, '0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " with " + c.model);
        std::string text;
        ASSERT_EQ(0, to_char(c.value, c.model, &text));
        EXPECT_EQ(c.text, text);
    }
}

TEST_F(NumFmtToChar, CallersValueIsNotChanged)
{
    for (const char* model :
         {"9.99", "9V99", "9.9EEEE", "TME", "TM9", "XX", "RN", "S9,999.9", "9,999.9PR", "$9,999B"}) {
        SCOPED_TRACE(model);
        xdec v = dectest::dec("-9.995");
        xdec before = v;
        char out[NUMFMT_OUT_BUF];
        ASSERT_EQ(0, xdec_to_char_with_fmt(nullptr, &v, out, model, static_cast<uint16_t>(strlen(model))));
        EXPECT_EQ(0, memcmp(&before, &v, sizeof v));
    }
}

TEST_F(NumFmtToChar, ParseChecksTheKindAndKeepsNlsSettings)
{
    rvi::calc::scratch_heap scratch(nullptr);
    num_to_char_fmt* fmt = num_to_char_fmt_create(nullptr, scratch.heap);
    ASSERT_NE(nullptr, fmt);
    ASSERT_EQ(0, num_to_char_nls_str_parse("NLS_NUMERIC_CHARACTERS=',.'", fmt));
    num_to_char_fmt_ctx* ctx = nullptr;
    ASSERT_EQ(0, xdec_to_char_fmt_parse(nullptr, "9D9", 3, &fmt, &ctx, scratch.heap));
    EXPECT_EQ(NUMFMT_KIND_COMMON, fmt->kind);
    EXPECT_EQ(',', fmt->dec_char);
    xdec v = dectest::dec("1.5");
    char out[NUMFMT_OUT_BUF];
    ASSERT_EQ(0, xdec_to_char_with_fmt_low(&v, out, fmt, ctx));
    EXPECT_EQ(std::string(" 1,5"), out);
    // A record whose kind was never decided is refused by the renderer.
    num_to_char_fmt* blank = num_to_char_fmt_create(nullptr, scratch.heap);
    EXPECT_EQ(-6129, xdec_to_char_with_fmt_low(&v, out, blank, nullptr));
}

// Printing under a common model without FM, B or currency and reading the
// text back with the same model gives the value rounded to the model's
// fraction positions (to its significant positions under EEEE).  Zero is
// left out: under a model with fraction positions it prints as .00, which
// the reader refuses for want of an integer digit.
TEST_F(NumFmtToChar, PrintedTextReadsBackRounded)
{
    std::mt19937 rng(4210);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int checked = 0;
    for (int iter = 0; iter < 4000; iter++) {
        // Model: an optional S, 1 to 7 integer positions ('0' or '9'),
        // separators every few positions, an optional fraction, and an
        // optional EEEE (no separators then) and trailing S.
        bool eeee = pick(4) == 0;
        int sign = pick(3); // 0 none, 1 prefix S, 2 postfix S
        int n_int = 1 + pick(7);
        int n_frac = pick(5);
        std::string model = sign == 1 ? "S" : "";
        int group = eeee ? 0 : 1 + pick(4);
        for (int i = 0; i < n_int; i++) {
            if (group > 0 && i > 0 && (n_int - i) % group == 0) {
                model += ',';
            }
            model += pick(5) == 0 ? '0' : '9';
        }
        if (n_frac > 0 || pick(2) == 0) {
            model += '.';
        }
        for (int i = 0; i < n_frac; i++) {
            model += pick(3) == 0 ? '0' : '9';
        }
        if (eeee) {
            model += "EEEE";
        }
        if (sign == 2) {
            model += 'S';
        }
        // Value: 1 to 12 digits with 0 to 8 of them after the point.
        int nd = 1 + pick(12);
        std::string digits(1, static_cast<char>('1' + pick(9)));
        for (int i = 1; i < nd; i++) {
            digits += static_cast<char>('0' + pick(10));
        }
        int scale = pick(9);
        std::string value = (pick(2) == 0 ? "-" : "") + digits + "e-" + std::to_string(scale);
        SCOPED_TRACE(value + " with " + model);

        std::string text;
        ASSERT_EQ(0, to_char(value, model, &text));
        if (text.find('#') != std::string::npos) {
            continue;
        }
        xdec back;
        ASSERT_EQ(0, char_to_dec_with_fmt(nullptr, text.data(), static_cast<uint16_t>(text.size()),
                                          model.data(), static_cast<uint16_t>(model.size()), &back))
            << "text '" << shown(text) << "'";
        // The places kept: the fraction positions, or under EEEE the
        // fraction positions less the decimal exponent of the first digit.
        int places = n_frac;
        if (eeee) {
            places = n_frac - (nd - 1 - scale);
        }
        xdec want;
        xdec v = dectest::dec(value);
        ASSERT_EQ(0, xdec_round(&v, 0, places, &want));
        EXPECT_EQ(dectest::rec(want), dectest::rec(back))
            << "text '" << shown(text) << "' read " << dectest::text_of(back) << ", want "
            << dectest::text_of(want);
        checked++;
    }
    EXPECT_GT(checked, 1000);
}

} // namespace

}  // namespace rvi_t_numfmt_to_char_test

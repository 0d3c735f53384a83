// TO_NUMBER by format model: the example table as data, the length limits,
// hexadecimal reading with its 64-bit limit, and the compatibility mode that
// skips the separator check.  Expected values are written out by hand and
// compared as stored forms.
#include "calc/numfmt_to_number.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calc/calc_var.h"
#include "calc/datefmt_internal.h"
#include "calc/dec_test_util.h"
#include "calc/dec_text.h"

namespace rvi_t_numfmt_to_number_test { // own names: the test programs are unity builds

namespace {

struct Row {
    const char* text;
    const char* model;
    int32_t rc;
    const char* value; // expected value when rc is 0
};

int32_t to_number(const std::string& text, const std::string& model, xdec* out, exec_env* env = nullptr)
{
    return char_to_dec_with_fmt(env, text.data(), static_cast<uint16_t>(text.size()), model.data(),
                                static_cast<uint16_t>(model.size()), out);
}

void check_rows(const Row* rows, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const Row& r = rows[i];
        SCOPED_TRACE(std::string("'") + r.text + "' with " + r.model);
        xdec v;
        int32_t rc = to_number(r.text, r.model, &v);
        EXPECT_EQ(r.rc, rc);
        if (r.rc == 0 && rc == 0) {
            EXPECT_EQ(dectest::bytes_of(r.value), dectest::rec(v)) << dectest::text_of(v);
        }
    }
}

constexpr int32_t kBad = -6128;

TEST(NumFmtToNumber, ExampleTable)
{
    const Row rows[] = {
        {"123", "999", 0, "123"},
        {"  12", "999", 0, "12"},
        {"-123", "999", 0, "-123"},
        {"12 ", "999", kBad, nullptr},
        {"123.45", "999.99", 0, "123.45"},
        {"1234", "999", kBad, nullptr},
        {"12.34", "99.99", 0, "12.34"},
        {"12.345", "99.99", kBad, nullptr},
        {"5.", "9.9", 0, "5"},
        {".5", "9.9", kBad, nullptr},
        {"0.5", "9.9", 0, "0.5"},
        {"0.55", "9.9", kBad, nullptr},
        {"1,234", "9,999", 0, "1234"},
        {"1234", "9,999", kBad, nullptr},
        {"234", "9,999", 0, "234"},
        {"12,34", "9,999", kBad, nullptr},
        {"12,345", "99,999", 0, "12345"},
        {"1,2345", "99,999", kBad, nullptr},
        {"1,234", "9G999", 0, "1234"},
        {"$123", "999", kBad, nullptr},
        {"$123", "$999", 0, "123"},
        {"123", "$999", kBad, nullptr},
        {"+123", "S999", 0, "123"},
        {"123+", "999S", 0, "123"},
        {"<123>", "999PR", 0, "-123"},
        {"123-", "999MI", kBad, nullptr},
        {"1.5E+02", "9.9EEEE", 0, "150"},
        {"150", "9.9EEEE", kBad, nullptr},
        {"-1.5E+02", "9.9EEEE", 0, "-150"},
        {"1.5E-02", "9.9EEEE", 0, "0.015"},
        {"1.5E2", "9.9", 0, "150"},
        {"- 12", "999", kBad, nullptr},
        {"$-12", "$999", 0, "-12"},
        {"-$12", "$999", kBad, nullptr},
        {"12+", "999", kBad, nullptr},
        {"<12>", "999", kBad, nullptr},
        {"ff", "XX", 0, "255"},
        {"fff", "XX", kBad, nullptr},
        {"ab", "XXX", 0, "171"},
        {"-ab", "XXX", kBad, nullptr},
        {"12a", "999", -6111, nullptr},
        {"", "999", kBad, nullptr},
        {"12.345", "99.999", 0, "12.345"},
        {"1.5", "9", kBad, nullptr},
        {"12", "9.99", kBad, nullptr},
        {"0.5", ".9", kBad, nullptr},
        {"1,234.5", "9,999.9", 0, "1234.5"},
        {"123.4", "99.9", kBad, nullptr},
        {"12", "99MI", 0, "12"},
        {"-12", "99MI", 0, "-12"},
        {"12", "99PR", 0, "12"},
        {"1.5E+02-", "9.9EEEES", 0, "-150"},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST(NumFmtToNumber, MoreTextsAndModels)
{
    const Row rows[] = {
        {".5", ".9", 0, "0.5"},          // no integer positions: no digit needed before the point
        {"12,5", "99D9", kBad, nullptr}, // the text's point is always '.'
        {"12.5", "99D9", 0, "12.5"},
        {"-", "999", kBad, nullptr}, // a sign alone
        {"+", "S999", kBad, nullptr},
        {"   ", "999", kBad, nullptr}, // blanks only
        {"$", "$999", kBad, nullptr},
        {"1,234,567", "9,999,999", 0, "1234567"},
        {"1,234,567.89", "9,999,999.99", 0, "1234567.89"},
        {"34,567.89", "9,999,999.99", 0, "34567.89"},
        {"1,234,567", "9,999", kBad, nullptr}, // more groups than the model
        {"12.3,4", "99.999", kBad, nullptr},   // ',' after the point
        {"1,2", "9", kBad, nullptr},
        {"<123", "999PR", kBad, nullptr}, // '<' without its '>'
        {"<>", "999PR", kBad, nullptr},
        {"123>", "999PR", kBad, nullptr},
        {"<-1>", "999PR", kBad, nullptr},
        {"12-", "99S", 0, "-12"},
        {"1-2", "99S", kBad, nullptr},
        {"0012", "9999", 0, "12"},
        {"1.5e2", "9.9EEEE", 0, "150"},
        {"15E2", "99EEEE", 0, "1500"},
        {"1E5", "9", 0, "100000"},
        {"12", "L99", kBad, nullptr},  // no local currency symbol here
        {"12", "9V9", -6129, nullptr}, // V models are not read
        {"12", "TM9", -6129, nullptr},
        {"12", "RN", -6129, nullptr},
        {"12", "9X", -6129, nullptr},
        {"ff", "0XX", -6129, nullptr}, // a zero group cannot be read
        {"FF", "FMXX", 0, "255"},
        {"", "XX", kBad, nullptr},
        {"g", "XX", kBad, nullptr},
        {"1.", "XX", kBad, nullptr},
        {"ff", "XXS", 0, "255"},
        {"ff+", "XXS", kBad, nullptr}, // a sign in a hex model
        {"ffffffffffffffff", "XXXXXXXXXXXXXXXX", 0, "18446744073709551615"},
        {"7fffffffffffffff", "XXXXXXXXXXXXXXXX", 0, "9223372036854775807"},
        {"0000ffffffffffffffff", "XXXXXXXXXXXXXXXXXXXX", 0, "18446744073709551615"},
        {"10000000000000000", "XXXXXXXXXXXXXXXXXXXX", -6102, nullptr}, // 17 significant digits
        {"ffffffffffffffffffff", "XXXXXXXXXXXXXXXXXXXX", -6102, nullptr},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST(NumFmtToNumber, LengthLimits)
{
    xdec v;
    std::string t40(40, '1');
    std::string m40(40, '9');
    EXPECT_EQ(0, to_number(t40, m40, &v));
    EXPECT_EQ(dectest::bytes_of(t40), dectest::rec(v));
    // 41 characters fail before the model is looked at (a bad model here).
    EXPECT_EQ(kBad, to_number(std::string(41, '1'), "9X", &v));
    std::string m75(75, '9');
    EXPECT_EQ(0, to_number("12", m75, &v));
    EXPECT_EQ(-6129, to_number("12", std::string(76, '9'), &v));
    // 40 digits and a sign still fit the work copy.
    std::string neg = "-" + std::string(39, '9');
    EXPECT_EQ(0, to_number(neg, m40, &v));
    EXPECT_EQ(dectest::bytes_of(neg), dectest::rec(v));
}

TEST(NumFmtToNumber, CallerTextUnchangedAndErrorPushed)
{
    char text[] = "<1,234>";
    xdec v;
    zverr_stk stk;
    exec_env env{};
    zverr_stk_init(&env, &stk);
    EXPECT_EQ(0, char_to_dec_with_fmt(&env, text, 7, "9,999PR", 7, &v));
    EXPECT_STREQ("<1,234>", text);
    EXPECT_EQ(dectest::bytes_of("-1234"), dectest::rec(v));
    EXPECT_EQ(0u, stk.count);
    EXPECT_EQ(kBad, char_to_dec_with_fmt(&env, "1234", 4, "9,999", 5, &v));
    ASSERT_GE(stk.count, 1u);
    EXPECT_EQ(kBad, stk.entries[stk.count - 1].code);
    EXPECT_STREQ("char_to_dec_with_fmt", stk.entries[stk.count - 1].name);
    zverr_stk_deinit(&env);
}

TEST(NumFmtToNumber, CompatibilityMode7SkipsTheSeparatorCheck)
{
    int32_t saved = global_calc_var.compat_mode;
    global_calc_var.compat_mode = CALC_COMPAT_PG;
    const Row rows[] = {
        {"12,34", "9,999", 0, "1234"},
        {"1234", "9,999", 0, "1234"},
        {"12345", "9,999", kBad, nullptr}, // the digit count still holds
        {"1.2,3", "9.99", kBad, nullptr},  // ',' after the point
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
    global_calc_var.compat_mode = saved;
}

TEST(NumFmtToNumber, CommonBodyCheckTakesTheLengthByValue)
{
    rvi::calc::scratch_heap scratch{nullptr};
    num_to_char_fmt* fmt = num_to_char_fmt_create(nullptr, scratch.heap);
    num_to_char_fmt_ctx* ctx = num_to_char_fmt_ctx_create(nullptr, scratch.heap);
    ASSERT_EQ(0, num_to_char_fmt_ctx_set_text(ctx, "999.99", 6));
    ASSERT_EQ(0, num_to_char_fmt_str_parse(nullptr, ctx, fmt));
    struct BodyRow {
        const char* text;
        int32_t negative;
        int32_t rc;
        const char* after; // the text as the check leaves it
    } rows[] = {
        {"123.45", 0, 0, "123.45"},
        {"123.45", 1, 0, "-123.45"}, // the sign goes in front, the text terminated
        {"1234", 0, kBad, "1234"},   // four integer digits for three positions
        {"1.234", 1, kBad, "1.234"}, // three fraction digits for two
        {".5", 0, kBad, ".5"},       // integer positions want a digit before the point
    };
    for (const BodyRow& r : rows) {
        char buf[NUMFMT_WORK_BUF];
        memset(buf, 'Z', sizeof buf);
        const size_t n = strlen(r.text);
        memcpy(buf, r.text, n + 1);
        EXPECT_EQ(r.rc, char_to_dec_common_body_check(buf, static_cast<uint32_t>(n), fmt, r.negative)) << r.text;
        EXPECT_STREQ(r.after, buf) << r.text;
    }
}

TEST(NumFmtToNumber, DigitCharacters)
{
    const std::string yes = ".0123456789ABCDEFabcdef";
    for (int c = 0; c < 256; c++) {
        bool want = yes.find(static_cast<char>(c)) != std::string::npos && c != 0;
        EXPECT_EQ(want ? 1 : 0, ntdtc_char_is_digit(static_cast<char>(c))) << c;
    }
}

} // namespace

}  // namespace rvi_t_numfmt_to_number_test

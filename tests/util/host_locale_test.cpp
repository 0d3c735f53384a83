// Case folds and numbers in text whatever locale the host set: the ASCII helpers under
// tr_TR.UTF-8 (where the C library's strcasecmp no longer folds 'i' and 'I'), the C-locale
// formatter and reader under de_DE.UTF-8 (where printf writes a decimal comma), and the host's
// own setting untouched by either.
#include "util/ascii.h"
#include "util/c_num.h"
#include "util/mbtext.h"
#include "util/str.h"

#include "support/host_locale.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <thread>

namespace rvi_t_host_locale_test { // own names: the test programs are unity builds

namespace {

int sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Compared and folded as the C locale does, byte by byte, under the Turkish locale.
TEST(AsciiCase, FoldsAsciiLettersAloneWhateverTheLocale)
{
    RVI_HOST_LOCALE_OR_SKIP(tr, rvi_test::kTurkishLocale);
    // The fault these helpers avoid (the sanitizer run-times fold strcasecmp in ASCII themselves).
    if (strcasecmp("insert", "INSERT") == 0)
        std::printf("note: this build's strcasecmp folds 'i' under %s (a sanitizer's own)\n",
                    rvi_test::kTurkishLocale);
    struct Case {
        const char* a;
        const char* b;
        int cmp; // the sign of the comparison
    } cases[] = {
        {"insert", "INSERT", 0},   {"Commit", "COMMIT", 0}, {"ci", "CI", 0},     {"i", "I", 0},
        {"idx", "IDY", -1},        {"b", "A", 1},           {"", "", 0},         {"a", "", 1},
        {"", "a", -1},             {"[", "a", -1},          {"_", "A", -1},      {"@", "`", -1},
        // Bytes above 127 are themselves: 0xC4 is no capital of 0xE4 here.
        {"\xc4", "\xe4", -1},      {"\xe4", "\xe4", 0},     {"\xc4\xb0", "i", 1}, {"z", "\xc4", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sign(utl_ascii_casecmp(c.a, c.b)), c.cmp);
        EXPECT_EQ(sign(utl_ascii_ncasecmp(c.a, c.b, strlen(c.a) + 1)), c.cmp);
        EXPECT_EQ(rvi::util::same_ascii_ci(c.a, c.b), c.cmp == 0);
    }
    EXPECT_EQ(utl_ascii_ncasecmp("INSERTx", "insertY", 6), 0);
    EXPECT_LT(utl_ascii_ncasecmp("INSERTx", "insertY", 7), 0);
    EXPECT_EQ(utl_ascii_ncasecmp("a", "b", 0), 0);
    EXPECT_EQ(zv_strncmp_ncs("fILE", "File", 4), 0);
    EXPECT_EQ(zv_mb_stricmp("insert", "INSERT", 0), 0);
    EXPECT_EQ(zv_mb_strnicmp("Commit;", "COMMIT", 6, 0), 0);

    EXPECT_EQ(utl_ascii_upper('i'), 'I');
    EXPECT_EQ(utl_ascii_lower('I'), 'i');
    EXPECT_EQ(utl_ascii_upper(0xE4), 0xE4);
    EXPECT_EQ(utl_ascii_upper('{'), '{');
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        EXPECT_EQ(utl_ascii_is_alpha(c) != 0, letter) << c;
        EXPECT_EQ(utl_ascii_is_alnum(c) != 0, letter || digit) << c;
        EXPECT_EQ(utl_ascii_is_digit(c) != 0, digit) << c;
        EXPECT_EQ(utl_ascii_is_space(c) != 0, c == ' ' || (c >= 9 && c <= 13)) << c;
        EXPECT_EQ(utl_ascii_is_xdigit(c) != 0, digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) << c;
    }

    const char hay[] = "zvcssm_Insert_ZVCSSM";
    EXPECT_EQ(utl_ascii_casestr(hay, "INSERT"), hay + 7);
    EXPECT_EQ(utl_ascii_casestr(hay, "zvcssm"), hay);
    EXPECT_EQ(utl_ascii_casestr(hay + 1, "ZVCSSM"), hay + 14);
    EXPECT_EQ(utl_ascii_casestr(hay, "insertx"), nullptr);
    EXPECT_EQ(utl_ascii_casestr(hay, ""), hay);
    EXPECT_EQ(utl_ascii_casestr("", "a"), nullptr);
}

// The formats and texts the library's number roads use, worked out by hand in the C locale; the
// host's comma locale changes none of them, and is itself unchanged afterwards.
TEST(CNumbers, FormatAndReadWithAPointUnderACommaLocale)
{
    RVI_HOST_LOCALE_OR_SKIP(de, rvi_test::kCommaLocale);
    char host[32];
    snprintf(host, sizeof host, "%g", 1.5);
    ASSERT_STREQ(host, "1,5") << "the locale writes a decimal comma";

    struct Case {
        const char* fmt;
        double v;
        const char* want;
    } cases[] = {
        {"%.15g", 1.5, "1.5"},
        {"%.8g", 0.5, "0.5"},
        {"%.15E", 1e300, "1.000000000000000E+300"},
        {"%.7E", 0.5, "5.0000000E-01"},
        {"%1.15E", 0.1, "1.000000000000000E-01"},
        {"%1.7f", 2.25, "2.2500000"},
        {"%f", 3.25, "3.250000"},
        {"%lf", -0.125, "-0.125000"},
        {"%.6f", 12.0, "12.000000"},
    };
    for (const Case& c : cases) {
        char buf[64];
        const int n = utl_c_snprintf(buf, sizeof buf, c.fmt, c.v);
        EXPECT_STREQ(buf, c.want) << c.fmt;
        EXPECT_EQ(n, static_cast<int>(strlen(c.want))) << c.fmt;
    }
    char cut[4];
    EXPECT_EQ(utl_c_snprintf(cut, sizeof cut, "%.3f", 1.25), 5) << "the length it would have had";
    EXPECT_STREQ(cut, "1.2");
    // The formatters built on it: the bounded one of util/str.
    char zv[16];
    EXPECT_EQ(zv_snprintf(zv, sizeof zv, "%.2f", 0.75), 4u);
    EXPECT_STREQ(zv, "0.75");

    char* end = nullptr;
    const char text[] = "2.5e3x";
    EXPECT_EQ(utl_c_strtod(text, &end), 2500.0);
    EXPECT_EQ(end, text + 5);
    EXPECT_EQ(utl_c_strtod("-0.125", nullptr), -0.125);
    const char comma[] = "1,5";
    EXPECT_EQ(utl_c_strtod(comma, &end), 1.0) << "a comma is no decimal point";
    EXPECT_EQ(end, comma + 1);

    // The host's locale is its own again, on this thread and on others.
    snprintf(host, sizeof host, "%g", 2.5);
    EXPECT_STREQ(host, "2,5");
    {
        rvi::util::CLocaleScope c;
        snprintf(host, sizeof host, "%g", 2.5);
        EXPECT_STREQ(host, "2.5") << "inside the scope";
        std::string other;
        std::thread([&other] {
            char b[16];
            snprintf(b, sizeof b, "%g", 2.5);
            other = b;
        }).join();
        EXPECT_EQ(other, "2,5") << "another thread keeps the host's locale";
    }
    snprintf(host, sizeof host, "%g", 2.5);
    EXPECT_STREQ(host, "2,5") << "after the scope";
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), rvi_test::kCommaLocale);
}

} // namespace

} // namespace rvi_t_host_locale_test

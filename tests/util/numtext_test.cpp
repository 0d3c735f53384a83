/*
 * Exercises number parsing, number formatting, random draws, identifiers and process counters
 * through GoogleTest. Most tests walk a table of inputs with expected return codes and values;
 * outputs are preloaded with odd contents such as -777, 99 or 'Z' so that a skipped or extra write
 * shows. The parsing tests copy their text into a std::string where the tested function may
 * shorten it. The random and counter tests touch process-wide state, so they compare with values
 * read just before the call rather than with fixed numbers.
 */
#include "util/numtext.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

namespace rvi_t_numtext_test { // own names: the test programs are unity builds

namespace {

// One parse: text goes in with its explicit size, so no terminator is needed. The strict flag
// matters when the exponent takes the result out of range: 1e400 gives -6102 with strict 1, but 0
// and infinity with strict 0.
struct DigitCase {
    std::string text;
    int strict;
    int rc;
    double value;  // checked when rc is 0 or 109
};

TEST(NumText, DigitFromCharTable)
{
    const DigitCase cases[] = {
        {"  -12.5e2  ", 0, 0, -1250.0},
        {"1e", 0, -6128, 0},
        {"1e+", 0, 0, 1.0},
        {".5", 0, 0, 0.5},
        {".e5", 0, -6128, 0},
        {".E5", 0, -6128, 0},
        {"1.2.3", 0, -6101, 0},
        {"1e1001", 0, -6101, 0},
        {"1e1000", 1, -6102, 0},   // exponent 1000 is still allowed
        {"1 2", 0, -6101, 0},
        {"   ", 0, 109, 0.0},
        {"", 0, 109, 0.0},
        {"-", 0, -6128, 0},
        {"+", 0, -6128, 0},
        {"e5", 0, -6128, 0},
        {"-e5", 0, -6128, 0},
        {"1e5e5", 0, -6101, 0},
        {"1e2.5", 0, -6128, 0},
        {"1-2", 0, -6101, 0},
        {"12a", 0, -6101, 0},
        {"+42", 0, 0, 42.0},
        {"1.5E-3", 0, 0, 0.0015},
        {"2.5e+1", 0, 0, 25.0},
        {"1e-+-2", 0, 0, 0.01},      // any number of signs after the marker
        {"123456789012", 0, 0, 123456789012.0},
        {"0.000000000001", 0, 0, 1e-12},  // power 12 goes through pow()
        {"1e1e", 0, -6128, 0},       // marker as last non-blank
        {"12   ", 0, 0, 12.0},
        {"1e400", 1, -6102, 0},
        {"0e400", 1, 0, 0.0},
        {"0.0e999", 0, 0, 0.0},
        {"1e-400", 1, 0, 0.0},
        {"1.7976931348623157e308", 1, 0, DBL_MAX},  // the largest double is no overflow
        {"1.7976931348623158e308", 1, -6102, 0},     // the next text is
    };
    for (const auto& c : cases) {
        // No row expects -777, so a call that returns 0 or 109 without storing a result fails the
        // value check.
        double v = -777.0;
        int rc = utl_digit_from_char(c.text.data(), static_cast<uint32_t>(c.text.size()), &v, c.strict);
        EXPECT_EQ(rc, c.rc) << '"' << c.text << '"';
        if (c.rc == 0 || c.rc == 109) {
            EXPECT_DOUBLE_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(NumText, DigitFromCharOverflowAndLimits)
{
    double v = 0;
    EXPECT_EQ(utl_digit_from_char("1e400", 5, &v, 0), 0);
    EXPECT_TRUE(std::isinf(v) && v > 0);
    EXPECT_EQ(utl_digit_from_char("-1e400", 6, &v, 0), 0);
    EXPECT_TRUE(std::isinf(v) && v < 0);
    // Strict changes only the return code here: v is minus infinity after this call, just as after
    // the lenient one.
    EXPECT_EQ(utl_digit_from_char("-1e400", 6, &v, 1), -6102);
    EXPECT_TRUE(std::isinf(v) && v < 0);
    // Only len bytes are read; a NUL inside stops the scan.
    EXPECT_EQ(utl_digit_from_char("12345", 2, &v, 0), 0);
    EXPECT_EQ(v, 12.0);
    EXPECT_EQ(utl_digit_from_char("   7", 2, &v, 0), 109);  // the blank after len is not read
    EXPECT_EQ(v, 0.0);
    // The length 5 covers '1', '2', NUL, '9', '9', so the result 12 comes from the NUL and not
    // from the length.
    EXPECT_EQ(utl_digit_from_char("12\0" "99", 5, &v, 0), 0);
    EXPECT_EQ(v, 12.0);
    // A mantissa that leaves the double range.
    std::string big(400, '9');
    // Here the digits alone pass the largest double, and that is -6102 even with strict 0, unlike
    // 1e400, whose mantissa is small.
    EXPECT_EQ(utl_digit_from_char(big.data(), 400, &v, 0), -6102);
    EXPECT_EQ(utl_digit_from_char(nullptr, 3, &v, 0), 109);
    EXPECT_EQ(utl_digit_from_char("1", 1, nullptr, 0), -6101);
}

TEST(NumText, DigitChecks)
{
    EXPECT_EQ(utl_str_is_digit("0123", 4), 1);
    EXPECT_EQ(utl_str_is_digit("01a3", 4), 0);
    EXPECT_EQ(utl_str_is_digit("01a3", 2), 1);
    // No characters means no offending character, so empty text passes these checks; a caller that
    // needs a number must test for emptiness itself.
    EXPECT_EQ(utl_str_is_digit("", 0), 1);
    EXPECT_EQ(utl_str_is_digit_ex(""), 1);
    EXPECT_EQ(utl_str_is_digit_ex("12 "), 0);
    EXPECT_EQ(utl_str_is_digit_include("1.5"), 1);
    EXPECT_EQ(utl_str_is_digit_include("1.5.1"), 0);
    EXPECT_EQ(utl_str_is_digit_include("-1.5"), 0);
    EXPECT_EQ(utl_str_is_digit_include(""), 1);
    EXPECT_EQ(utl_str_is_digit_include_and_sign("-1.5"), 1);
    EXPECT_EQ(utl_str_is_digit_include_and_sign("+"), 1);
    EXPECT_EQ(utl_str_is_digit_include_and_sign(""), 1);
    EXPECT_EQ(utl_str_is_digit_include_and_sign("--1"), 0);
    EXPECT_EQ(utl_str_is_digit_include_and_sign("1-"), 0);
}

// utl_is_integer cuts trailing blanks in the text it is given, so a string literal must not be
// passed to it directly. The copy takes the change and is dropped on return.
int is_integer(const char* s)
{
    std::string copy(s);
    return utl_is_integer(copy.data());
}

TEST(NumText, IntegerChecks)
{
    // Without a 0x prefix, hexadecimal letters are accepted after a leading decimal digit, while
    // AB, which starts with a letter, is not.
    EXPECT_EQ(is_integer("12AB"), 1);
    EXPECT_EQ(is_integer("AB"), 0);
    EXPECT_EQ(is_integer("0"), 1);
    EXPECT_EQ(is_integer("-0x1f"), 1);
    EXPECT_EQ(is_integer("0x"), 0);
    EXPECT_EQ(is_integer("-"), 0);
    EXPECT_EQ(is_integer("   "), 0);
    EXPECT_EQ(is_integer(""), 0);
    EXPECT_EQ(utl_is_integer(nullptr), 0);
    EXPECT_EQ(is_integer(" 12"), 0);
    EXPECT_EQ(is_integer("12g"), 0);
    char text[] = "42   ";
    EXPECT_EQ(utl_is_integer(text), 1);
    EXPECT_STREQ(text, "42");  // trailing blanks are cut in place

    // The limits are 65535 (0xffff) for usint and 2^63 - 1, that is 9223372036854775807, for
    // ulint64; rows on both sides of each limit pin them.
    struct {
        const char* text;
        int usint, ulint64;
    } cases[] = {
        {"65535", 1, 1},
        {"0xffff", 1, 1},
        {"0xFFFF", 1, 1},
        {"65536", 0, 1},
        {"0x10000", 0, 1},
        {"-1", 0, 0},
        {"7", 1, 1},
        {"9223372036854775807", 0, 1},
        {"9223372036854775808", 0, 0},
        {"0x7FFFFFFFFFFFFFFF", 0, 1},
        {"0x8000000000000000", 0, 0},
        {"12345678901234567890", 0, 0},
        {"abc", 0, 0},
        {"+65535", 0, 1},
        {"+0x1", 1, 1},
        // '+' sends these through the decimal comparison; the value decides.
        {"+0xA925477547758079", 0, 0},
        {"+0x7FFFFFFFFFFFFFFF", 0, 1},
    };
    for (const auto& c : cases) {
        // Two copies, so that an in-place change by the first check cannot influence the second.
        std::string a(c.text), b(c.text);
        EXPECT_EQ(utl_is_valid_usint(a.data()), c.usint) << c.text;
        EXPECT_EQ(utl_is_valid_ulint64(b.data()), c.ulint64) << c.text;
    }
}

TEST(NumText, StrToUlint64)
{
    struct {
        const char* text;
        uint64_t value;
        int ok;
    } cases[] = {
        {"0x1F", 31, 1},
        {"0xa", 10, 1},
        {"+5", 5, 1},
        {"9223372036854775808", 0, 0},
        {"9223372036854775807", 9223372036854775807ull, 1},
        {"0x7fffffffffffffff", 0x7FFFFFFFFFFFFFFFull, 1},
        {"-5", 0, 0},
        {"  ", 0, 0},
        {"0", 0, 1},
        {"+0xA925477547758079", 0, 0},
        {"+0x7FFFFFFFFFFFFFFF", 0x7FFFFFFFFFFFFFFFull, 1},
        {"12AB", 12, 1},
    };
    // A result of 0 is ambiguous without the flag: "0" gives 0 with ok 1, "-5" gives 0 with ok 0.
    // In "12AB" conversion stops at the letter and yields 12, still with ok 1.
    for (const auto& c : cases) {
        std::string t(c.text);
        int ok = -1;
        EXPECT_EQ(utl_str_to_ulint64(t.data(), &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    // The flag pointer may be null, and null text converts to 0.
    EXPECT_EQ(utl_str_to_ulint64(nullptr, nullptr), 0u);
}

TEST(NumText, StrFromIntCapacity)
{
    // cap counts characters only, with no room for a NUL: 12345 fits in 5 and fails with -6149 in
    // 4, and a minus sign takes one place, so -123 needs 4.
    struct {
        int32_t value;
        uint32_t cap;
        int rc;
        const char* text;
    } cases[] = {
        {12345, 5, 0, "12345"},
        {12345, 4, -6149, nullptr},
        {-123, 4, 0, "-123"},
        {-123, 3, -6149, nullptr},
        {0, 1, 0, "0"},
        {0, 0, -6149, nullptr},
        {INT32_MIN, 11, 0, "-2147483648"},
        {INT32_MIN, 10, -6149, nullptr},
        {INT32_MAX, 100, 0, "2147483647"},
        {-1, 2, 0, "-1"},
    };
    for (const auto& c : cases) {
        char buf[32];
        std::memset(buf, 'Z', sizeof buf);
        // Starting at 99 proves that the length is stored, since the string compared below is
        // built from it.
        uint32_t len = 99;
        EXPECT_EQ(str_from_int(c.value, c.cap, buf, &len), c.rc) << c.value << "/" << c.cap;
        if (c.text != nullptr) {
            EXPECT_EQ(std::string(buf, len), c.text);
            EXPECT_EQ(buf[len], 'Z');  // no terminating NUL
        }
    }
}

TEST(NumText, FixedWidthAndSeconds)
{
    char buf[16];
    zv_itoa_with_len(buf, 7, 3);
    EXPECT_STREQ(buf, "007");
    zv_itoa_with_len(buf, 9999, 4);
    EXPECT_STREQ(buf, "9999");
    zv_itoa_with_len(buf, 5, 1);
    EXPECT_STREQ(buf, "5");
    std::strcpy(buf, "keep");
    // Widths 0 and 5 write nothing, so the earlier text stays; the widths that do write here are
    // 1, 3 and 4.
    zv_itoa_with_len(buf, 5, 5);
    EXPECT_STREQ(buf, "keep");
    zv_itoa_with_len(buf, 5, 0);
    EXPECT_STREQ(buf, "keep");

    // 3725 = 1 * 3600 + 2 * 60 + 5. Hours are padded to two digits but grow as needed, so the
    // returned length varies.
    EXPECT_EQ(utl_format_seconds(3725, buf), 8);
    EXPECT_STREQ(buf, "01:02:05");
    EXPECT_EQ(utl_format_seconds(360000, buf), 9);
    EXPECT_STREQ(buf, "100:00:00");
    // The largest 32-bit input is 1193046 hours plus 1695 seconds, which is 28:15. Its 13
    // characters and the NUL are the longest result, so a buffer needs 14 bytes.
    EXPECT_EQ(utl_format_seconds(0xFFFFFFFFu, buf), 13);
    EXPECT_STREQ(buf, "1193046:28:15");
}

TEST(NumText, RandomSequenceFollowsTheRecurrence)
{
    // The first draw depends only on the current second; later draws
    // follow s1 = 3 s1 + s2, s2 = s1 + s2 + 33 (mod 2^31 - 1, 32-bit).
    time_t before = time(nullptr);
    // The clock is read on both sides of the draw because the second may change in between; the
    // loop then tries each candidate second until one explains the draw.
    double first = utl_rand();
    time_t after = time(nullptr);
    const uint32_t M = 2147483647u;
    bool matched = false;
    uint32_t s1 = 0, s2 = 0;
    for (time_t t = before; t <= after && !matched; ++t) {
        uint32_t tt = static_cast<uint32_t>(t) % M;
        s1 = (3u * tt + 1234567u) % M;
        s2 = (s1 + 1234600u) % M;
        matched = first == s1 / 2147483647.0;
    }
    // Another test may have drawn first; then check only the recurrence.
    for (int i = 0; i < 100; ++i) {
        double d = utl_rand();
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
        if (matched) {
            // s1 is updated first and s2 uses the new s1, so the order matters. The uint32_t type
            // matters too: 3 * s1 can pass 2^32 and must wrap before the modulo.
            s1 = (3u * s1 + s2) % M;
            s2 = (s1 + s2 + 33u) % M;
            ASSERT_EQ(d, s1 / 2147483647.0) << i;
        }
    }
}

TEST(NumText, RandSeedIsDeterministicAndLeavesRandAlone)
{
    // The first two host values are recorded, then the same seed is replayed with a utl_rand_seed
    // call between them. A hidden srand or rand inside it would change the second value.
    srand(99);
    int expect_first = rand();
    int expect_second = rand();
    srand(99);
    EXPECT_EQ(rand(), expect_first);
    double a = utl_rand_seed(12345.0);
    EXPECT_EQ(rand(), expect_second);  // the host's sequence goes on untouched
    EXPECT_EQ(utl_rand_seed(12345.0), a);
    EXPECT_EQ(utl_rand_seed(12345.9), a);  // converted to an integer first
    EXPECT_NE(utl_rand_seed(12346.0), a);
    // Negative, huge, NaN and infinite seeds must still give a result in range. The upper bound
    // 1.0 is allowed here, whereas utl_rand must stay below it.
    for (double s : {-1.0, 0.0, 1e300, -1e300, double(NAN), double(INFINITY), 4294967296.0 + 7}) {
        double v = utl_rand_seed(s);
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
    EXPECT_EQ(utl_rand_seed(4294967296.0 + 7), utl_rand_seed(7.0));
}

TEST(NumText, GuidText)
{
    char buf[40];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(utl_guid_create(buf), 32);
    EXPECT_EQ(std::strlen(buf), 32u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(buf[i])) || (buf[i] >= 'A' && buf[i] <= 'F')) << buf;
    }
    // The text takes 33 bytes with its NUL at index 32, so index 33 must keep its filler.
    EXPECT_EQ(buf[33], 'Z');
}

TEST(NumText, ProcessCounters)
{
    int32_t before = utl_get_global_ts();
    EXPECT_GE(before, 1);
    EXPECT_EQ(utl_global_ts_inc(), before + 1);
    EXPECT_EQ(utl_get_global_ts(), before + 1);
    uint32_t now = static_cast<uint32_t>(time(nullptr));
    uint32_t magic = utl_get_site_magic();
    // The subtraction is unsigned: a value equal to now or one second later passes, while an
    // earlier one wraps to a huge number and fails.
    EXPECT_LE(magic - now, 1u);
}

}  // namespace

}  // namespace rvi_t_numtext_test

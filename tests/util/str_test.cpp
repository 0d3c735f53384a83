#include "util/str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace rvi_t_str_test { // own names: the test programs are unity builds

namespace {

TEST(StrCase, UpperOnlyTouchesAsciiLetters)
{
    EXPECT_EQ(zvupper('q'), 'Q');
    EXPECT_EQ(zvupper('a'), 'A');
    EXPECT_EQ(zvupper('z'), 'Z');
    EXPECT_EQ(zvupper('Q'), 'Q');
    EXPECT_EQ(zvupper('1'), '1');
    EXPECT_EQ(zvupper('{'), '{');
    EXPECT_EQ(zvupper(static_cast<char>(0xE9)), -23); /* the byte, as signed 8 bits */

    char s[] = "ab-Cz\xe9y";
    EXPECT_EQ(zv_strupr(s), s);
    EXPECT_STREQ(s, "AB-CZ\xe9Y");
    EXPECT_EQ(zv_strupr(nullptr), nullptr);

    EXPECT_EQ(zv_strncmp_ncs("ABCx", "abcy", 3), 0);
    EXPECT_LT(zv_strncmp_ncs("ABCx", "abcy", 4), 0);
    EXPECT_EQ(zv_strncmp_ncs("a", "b", 0), 0);
    // A missing text sorts before any text, on either side.
    EXPECT_LT(zv_strncmp_ncs(nullptr, "a", 1), 0);
    EXPECT_GT(zv_strncmp_ncs("a", nullptr, 1), 0);
    EXPECT_EQ(zv_strncmp_ncs(nullptr, nullptr, 1), 0);
}

TEST(StrFormat, ReturnsCharactersStoredNotWouldBeLength)
{
    char buf[8];
    memset(buf, 'X', sizeof buf);
    EXPECT_EQ(zv_snprintf(buf, 4, "%s", "0123456789"), 3u);
    EXPECT_STREQ(buf, "012");
    EXPECT_EQ(buf[4], 'X');

    memset(buf, 'X', sizeof buf);
    EXPECT_EQ(zv_snprintf(buf, 0, "%s", "abc"), 0u);
    EXPECT_EQ(buf[0], 'X');

    EXPECT_EQ(zv_snprintf(buf, 8, "%d-%s", 42, "ab"), 5u);
    EXPECT_STREQ(buf, "42-ab");
    EXPECT_EQ(zv_snprintf(buf, 6, "%s", "abcde"), 5u); /* exactly fits */
    EXPECT_EQ(zv_snprintf(buf, 5, "%s", "abcde"), 4u);
    EXPECT_EQ(zv_snprintf(buf, 1, "%s", "abcde"), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(zv_snprintf(buf, 8, "%s", ""), 0u); /* an empty result is no truncation */
    EXPECT_STREQ(buf, "");
}

TEST(StrQuote, DupChrVariants)
{
    char out[64];
    EXPECT_EQ(dup_chr("O'Brien", out, '\''), 8u);
    EXPECT_STREQ(out, "O''Brien");
    EXPECT_EQ(dup_chr("ab'", out, '\''), 4u);
    EXPECT_STREQ(out, "ab''");
    EXPECT_EQ(dup_chr("", out, '\''), 0u);
    EXPECT_STREQ(out, "");

    EXPECT_EQ(dup_chr_ex("a'b", out, '\'', '\\'), 4u);
    EXPECT_STREQ(out, "a\\'b");

    memset(out, 'X', sizeof out);
    EXPECT_EQ(dup_chr_with_length("\"a\0\"", 4, out, '"'), 6u);
    EXPECT_EQ(std::string(out, 7), std::string("\"\"a\0\"\"X", 7)); /* no NUL written */
}

TEST(StrQuote, InPlaceDoublingHonoursCapacity)
{
    struct Case {
        const char* in;
        uint32_t cap;
        char q;
        int rc;
        const char* out;
    } cases[] = {
        {"it's", 6, '\'', 0, "it''s"},    /* exactly fits */
        {"it's", 5, '\'', -6108, "it's"}, /* one byte short: unchanged */
        {"'a'", 16, '\'', 0, "''a''"},
        {"''", 5, '\'', 0, "''''"},
        {"say \"x\"", 16, '"', 0, "say \"\"x\"\""},
        {"plain", 6, '\'', 0, "plain"}, /* nothing to do */
    };
    for (const Case& c : cases) {
        char buf[32];
        memset(buf, 'Z', sizeof buf);
        strcpy(buf, c.in);
        EXPECT_EQ(utl_process_string_using_quote_n(buf, c.cap, c.q), c.rc) << c.in;
        EXPECT_STREQ(buf, c.out);
        for (size_t i = std::max<size_t>(c.cap, strlen(c.in) + 1); i < sizeof buf; i++)
            ASSERT_EQ(buf[i], 'Z') << "wrote past cap for " << c.in;
    }

    char s[8] = "a'b";
    EXPECT_EQ(utl_process_string_with_single_quotes(s), nullptr);
    EXPECT_STREQ(s, "a''b");
    char d[8] = "a\"b";
    EXPECT_EQ(utl_process_string_with_double_quotes(d), nullptr);
    EXPECT_STREQ(d, "a\"\"b");
    char t[16] = "'x'y";
    EXPECT_EQ(utl_process_string_using_quote(t, '\''), nullptr);
    EXPECT_STREQ(t, "''x''y");
    EXPECT_EQ(utl_process_string_using_quote_n(nullptr, 10, '\''), 0);
    EXPECT_EQ(utl_process_string_using_quote(nullptr, '\''), nullptr);

    /* A text that is not terminated inside its buffer is refused. */
    char raw[4] = {'\'', 'a', 'b', 'c'};
    EXPECT_EQ(utl_process_string_using_quote_n(raw, sizeof raw, '\''), -6108);
    EXPECT_EQ(memcmp(raw, "'abc", 4), 0);
    // ... also without a quote in it (nothing would change, but the text is not whole);
    // with its terminator in the last byte it is a text.
    char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(utl_process_string_using_quote_n(full, sizeof full, '\''), -6108);
    char fits[4] = "abc";
    EXPECT_EQ(utl_process_string_using_quote_n(fits, sizeof fits, '\''), 0);
}

TEST(StrRepeat, RepeatsAndEmpties)
{
    char out[16] = "junk";
    utl_str_repeat("ab", 3, out);
    EXPECT_STREQ(out, "ababab");
    utl_str_repeat("ab", 0, out);
    EXPECT_STREQ(out, "");
    utl_str_repeat("ab", -1, out);
    EXPECT_STREQ(out, "");
}

TEST(StrTrim, BlankOnlyTrimsKeepTabsAndLineBreaks)
{
    char out[32];
    uint32_t len = 99;
    utl_trunc_str("  x y ", out, &len);
    EXPECT_STREQ(out, "x y");
    EXPECT_EQ(len, 3u);
    utl_trunc_str("   ", out, &len);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(len, 0u);
    utl_trunc_str("\tx ", out, &len); /* a tab is not a blank here */
    EXPECT_STREQ(out, "\tx");
    EXPECT_EQ(len, 2u);

    const char field[8] = {' ', 'A', 'E', 'S', ' ', ' ', 'Q', 'Q'};
    utl_trunc_str_ex(field, out, 6, &len);
    EXPECT_STREQ(out, "AES");
    EXPECT_EQ(len, 3u);
    const char nul_field[6] = {'S', 'M', '4', '\0', 'x', 'y'};
    utl_trunc_str_ex(nul_field, out, 6, &len);
    EXPECT_STREQ(out, "SM4");
    utl_trunc_str_ex("    ", out, 2, &len); /* blanks after the field are not read */
    EXPECT_STREQ(out, "");
    EXPECT_EQ(len, 0u);

    char u[] = "scott  ";
    EXPECT_EQ(utl_trim_username(u), 1);
    EXPECT_STREQ(u, "scott");
    char tabbed[] = "a\t ";
    EXPECT_EQ(utl_trim_username(tabbed), 1);
    EXPECT_STREQ(tabbed, "a\t");
    char blanks[] = "   ";
    EXPECT_EQ(utl_trim_username(blanks), 0);
    char empty[] = "";
    EXPECT_EQ(utl_trim_username(empty), 0);
    EXPECT_EQ(utl_trim_username(nullptr), 0);

    char sp[] = "  a   b ";
    EXPECT_STREQ(utl_process_space(sp), "a b");
    char sp2[] = "a\t b";
    EXPECT_STREQ(utl_process_space(sp2), "a\t b");
    char sp3[] = "   ";
    EXPECT_STREQ(utl_process_space(sp3), "");
}

TEST(StrTrim, WhiteTrimsCoverTabCrLf)
{
    char t[] = "a\t\r\n";
    utl_trim_space_right(t, t + strlen(t) - 1);
    EXPECT_STREQ(t, "a");
    char w[] = " \t\r\n";
    utl_trim_space_right(w, w + strlen(w) - 1);
    EXPECT_STREQ(w, "");
    char at_nul[8] = "ab \n";
    memset(at_nul + 5, 'Z', 3);
    utl_trim_space_right(at_nul, at_nul + 4); /* last is the terminator */
    EXPECT_STREQ(at_nul, "ab");
    EXPECT_EQ(at_nul[5], 'Z');
    char one[] = "x";
    utl_trim_space_right(one, one);
    EXPECT_STREQ(one, "x");

    char l[] = "\r\n\t xy ";
    EXPECT_EQ(utl_trim_space_left(l, 7), l + 4);
    EXPECT_EQ(utl_trim_space_left(l, 3), l + 3); /* all white: text + len */
    EXPECT_EQ(utl_trim_space_left(l, 0), l);
    EXPECT_EQ(utl_trim_space_left_2(l), l + 4);
    char allw[] = " \n";
    EXPECT_EQ(utl_trim_space_left_2(allw), allw + 2);

    char lr[] = " \t key = v \r\n";
    char* p = lr;
    utl_trim_lr_space(&p);
    EXPECT_STREQ(p, "key = v");
    char allwhite[] = "\t \r\n";
    p = allwhite;
    utl_trim_lr_space(&p);
    EXPECT_EQ(p, allwhite + 4);
    EXPECT_STREQ(p, "");
    char* null_text = nullptr;
    utl_trim_lr_space(&null_text);
    EXPECT_EQ(null_text, nullptr);
}

TEST(StrTests, SpaceLineBreakSuffixCountXor)
{
    EXPECT_EQ(utl_is_space(' '), 1);
    EXPECT_EQ(utl_is_space('\t'), 1);
    EXPECT_EQ(utl_is_space('\r'), 0);
    EXPECT_EQ(utl_is_space('\n'), 0);
    EXPECT_EQ(utl_is_space('x'), 0);

    EXPECT_EQ(utl_check_line_break("abc", 3), 1);
    EXPECT_EQ(utl_check_line_break("ab\nc", 4), 0);
    EXPECT_EQ(utl_check_line_break("ab\nc", 2), 1); /* only len bytes count */
    EXPECT_EQ(utl_check_line_break("a\rb", 3), 1);
    EXPECT_EQ(utl_check_line_break("\n", 0), 1);

    std::string s256(256, 'a');
    std::string s257(257, 'a');
    struct Case {
        const char* text;
        const char* suffix;
        int suffix_rc, postfix_rc;
    } cases[] = {
        {"app.log", ".log", 1, 1},
        {"app.log", ".LOG", 0, 0},
        {"app.log", "app.log", 1, 1},
        {".log", "app.log", 0, 0},
        {"app.log", "", 0, 1},
        {"", "", 0, 1},
        {"", "x", 0, 0},
        {s256.c_str(), "a", 1, 1},
        {s257.c_str(), "a", 0, 1}, /* over 256 bytes: refused by the bounded test only */
        {s256.c_str(), s256.c_str(), 1, 1},
        {s257.c_str(), s257.c_str(), 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utl_check_string_suffix(c.text, c.suffix), c.suffix_rc) << c.text << " / " << c.suffix;
        EXPECT_EQ(utl_judge_file_postfix_name(c.text, c.suffix), c.postfix_rc) << c.text << " / " << c.suffix;
    }
    EXPECT_EQ(utl_check_string_suffix(nullptr, "a"), 0);
    EXPECT_EQ(utl_judge_file_postfix_name("a", nullptr), 0);

    EXPECT_EQ(utl_get_chr_count("/a/b/c", 6, '/'), 3u);
    EXPECT_EQ(utl_get_chr_count("/a/b/c", 3, '/'), 2u);
    EXPECT_EQ(utl_get_chr_count("/a/b/c", 2, '/'), 1u); /* the byte at len is not counted */
    EXPECT_EQ(utl_get_chr_count("a\0a", 3, 'a'), 2u);

    uint8_t a[300], b[300], out[300];
    for (int i = 0; i < 300; i++) {
        a[i] = static_cast<uint8_t>(i);
        b[i] = 0xFF;
        out[i] = 0x55;
    }
    utl_do_nbytes_xor(a, b, 258, out); /* only the low 8 bits of n count */
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFE);
    EXPECT_EQ(out[2], 0x55);
    utl_do_nbytes_xor(a, b, 255, out);
    EXPECT_EQ(out[254], static_cast<uint8_t>(254 ^ 0xFF));
    EXPECT_EQ(out[255], 0x55);
}

// The bounded copy of the configuration records: the room is cap characters and a
// terminator, never a byte more.
TEST(StrCopyBounded, CutsAtTheRoomAndAlwaysTerminates)
{
    struct Row {
        const char* src;
        size_t cap;
        const char* want;
        const char* why;
    } rows[] = {
        {"abcd", 4, "abcd", "exactly full"},
        {"abcde", 4, "abcd", "one more than the room: cut"},
        {"abc", 4, "abc", "one short"},
        {"", 4, "", "empty"},
        {nullptr, 4, "", "none"},
        {"abc", 0, "", "no room for a character"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        char buf[8];
        memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(rvi::util::copy_bounded(buf, r.src, r.cap), strlen(r.want));
        EXPECT_STREQ(buf, r.want);
        EXPECT_EQ(buf[r.cap + 1], 'Z') << "nothing past the terminator's byte";
    }
}

// A text given by length that goes on as a terminated one: zero units at its end end it, a zero
// unit with text behind it is refused; units are bytes or 16-bit words (a zero byte inside a
// 16-bit unit is no zero unit).
TEST(StrTerminatedLen, TrailingZerosEndTheTextInnerOnesAreRefused)
{
    struct Row {
        std::string bytes;
        size_t unit;
        bool whole;
        size_t len;
        const char* why;
    } rows[] = {
        {"abc", 1, true, 3, "no zero"},
        {std::string("abc\0\0", 5), 1, true, 3, "terminators at the end"},
        {std::string("ab\0c", 4), 1, false, 0, "a zero before the end"},
        {std::string("\0", 1), 1, true, 0, "only a terminator"},
        {"", 1, true, 0, "empty"},
        {std::string("a\0b\0", 4), 2, true, 4, "UTF-16 'ab' (zero high bytes are no zero units)"},
        {std::string("a\0\0\0", 4), 2, true, 2, "UTF-16 'a' and a terminator"},
        {std::string("a\0\0\0b\0", 6), 2, false, 0, "UTF-16 zero unit inside"},
        {std::string("a\0b", 3), 2, true, 2, "an odd byte count rounds down"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        size_t len = 99;
        EXPECT_EQ(rvi::util::terminated_len(r.bytes.data(), r.bytes.size(), r.unit, &len), r.whole);
        if (r.whole)
            EXPECT_EQ(len, r.len);
    }
}

// Every length across the branches of the short copy (0 .. 3, 4 .. 7, 8 .. 15, 16 .. 32 and
// past it): the n bytes arrive in order, nothing before or after them is touched, and the source
// is read only inside its n bytes (each source sits at the end of its own allocation, which the
// sanitized build checks).
TEST(StrCopyShort, EveryLengthCopiesExactlyItsBytes)
{
    for (size_t n = 0; n <= 80; ++n) {
        std::vector<char> src(n);
        for (size_t i = 0; i < n; ++i)
            src[i] = static_cast<char>('A' + (i * 7) % 26);
        char dst[96];
        memset(dst, '#', sizeof dst);
        utl_copy_short(dst + 4, src.data(), n);
        EXPECT_EQ(std::string(dst, 4), "####") << n;
        EXPECT_EQ(std::string(dst + 4, n), std::string(src.begin(), src.end())) << n;
        for (size_t k = 4 + n; k < sizeof dst; ++k)
            ASSERT_EQ(dst[k], '#') << "length " << n << ": byte " << k << " written";
    }
    utl_copy_short(nullptr, nullptr, 0); // nothing to copy, nothing read
}

} // namespace

}  // namespace rvi_t_str_test

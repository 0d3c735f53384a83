// Text helpers: hexadecimal text, interval literals, bounded copies, trims, multibyte
// counting and positioning, lower-casing, conversion modes.

#include "conv/rvi_text.h"
#include "rvi.h"
#include "rvi/rvi_con.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

namespace rvi_t_text_test { // own names: the test programs are unity builds

namespace {

// Checks the text helpers table by table: hexadecimal text, number bases, interval literals,
// copies, trims, character counts and positions, lower-casing and conversion modes. This helper
// writes bytes as upper-case hexadecimal, so that binary results compare as strings; a count of 0
// gives an empty string. Buffers are often pre-filled with '#' to show what a call left alone. In
// the copying tests 70000 means everything fitted and 70004 that the result was cut. The copy,
// count and position tests share kGbk, whose characters start at bytes 0, 1, 3 and 4.
std::string hex_of(const uint8_t* b, int64_t n)
{
    std::string s;
    char t[4];
    for (int64_t i = 0; i < n; ++i) {
        snprintf(t, sizeof t, "%02X", b[i]);
        s += t;
    }
    return s;
}

TEST(BinaryToChar, Table)
{
    const uint8_t bytes[] = {0x0A, 0xFF};
    struct {
        // One source byte needs two characters, and the terminator takes its room first: capacity
        // 4 leaves 3 characters, so one byte fits.
        int64_t cap;
        int32_t term;
        int32_t rc;
        // Counts characters without the terminator.
        int64_t out_len;
        const char* text; // the bytes written
        const char* why;
    } rows[] = {
        {5, 1, 70000, 4, "0aff", "lower-case digits and a terminator"},
        {4, 1, 70004, 2, "0a", "capacity 4 with terminator holds one byte"},
        {4, 0, 70000, 4, "0aff", "without terminator two bytes fit"},
        {3, 0, 70004, 2, "0a", "half a byte is never written"},
        {0, 1, 70004, 0, "", "capacity 0"},
    };
    for (const auto& r : rows) {
        char text[8];
        memset(text, '#', sizeof text);
        int64_t len = -1;
        EXPECT_EQ(rvi_binary_to_char(bytes, 2, text, r.cap, r.term, &len), r.rc) << r.why;
        EXPECT_EQ(len, r.out_len) << r.why;
        // Built from the reported length, because rows without a terminator cannot be read as C
        // strings.
        EXPECT_EQ(std::string(text, static_cast<size_t>(len)), r.text) << r.why;
        // With capacity 0 not even a terminator may be written, whatever the flag says.
        if (r.cap == 0)
            EXPECT_EQ(text[0], '#') << r.why;
        else if (r.term)
            EXPECT_EQ(text[len], '\0') << r.why;
    }
}

TEST(CharToBinary, Table)
{
    struct {
        const char* text;
        // Room in output bytes. A bad digit past it still turns the result into an error instead
        // of 70004, but at capacity 0 the text is not judged at all, so "zz" succeeds.
        int64_t cap;
        int32_t rc;
        // An odd number of digits is completed at the front: "abc" becomes 0A BC, not AB C0.
        const char* bytes; // hex of what was written
        const char* why;
    } rows[] = {
        {"0xABC", 8, 70000, "0ABC", "prefix skipped, odd count led by a zero"},
        {"0XabC", 8, 70000, "0ABC", "capital prefix, either letter case"},
        {"abc", 8, 70000, "0ABC", "no prefix"},
        {"0a0B0c", 2, 70004, "0A0B", "only capacity bytes"},
        {"0g", 8, RVI_ERR_ILLEGAL_CHARACTER, "", "not a hexadecimal digit"},
        {"0a0b0z", 1, RVI_ERR_ILLEGAL_CHARACTER, "", "checked also past the capacity"},
        {"0x", 8, 70000, "", "a prefix alone"},
        {"", 8, 70000, "", "empty"},
        {"zz", 0, 70000, "", "capacity 0"},
    };
    for (const auto& r : rows) {
        uint8_t out[8] = {};
        int64_t n = -1;
        EXPECT_EQ(rvi_char_to_binary(r.text, RVI_NTS, out, r.cap, &n), r.rc) << r.why;
        EXPECT_EQ(hex_of(out, n < 0 ? 0 : n), r.bytes) << r.why;
    }
    uint8_t out[4];
    int64_t n = 0;
    // The bad characters lie behind the four that count, so they are never judged.
    EXPECT_EQ(rvi_char_to_binary("0a0bzz", 4, out, 4, &n), 70000) << "the length bounds the text";
    EXPECT_EQ(hex_of(out, n), "0A0B");
}

TEST(Xtoa, Bases)
{
    // Room for the longest result: 64 binary digits, a minus and the terminator.
    char b[72];
    EXPECT_EQ(rvi_xtoa(255, b, 16, 0), 2);
    EXPECT_STREQ(b, "ff");
    // The value is unsigned; the last argument alone puts the minus in front, and the returned
    // length includes it: 1 + 8 = 9.
    EXPECT_EQ(rvi_xtoa(255, b, 2, 1), 9);
    EXPECT_STREQ(b, "-11111111");
    EXPECT_EQ(rvi_xtoa(0, b, 10, 0), 1);
    EXPECT_STREQ(b, "0");
    EXPECT_EQ(rvi_xtoa(UINT64_MAX, b, 36, 0), 13);
    EXPECT_STREQ(b, "3w5e11264sgsf");
    // Base 1 is refused with length 0.
    EXPECT_EQ(rvi_xtoa(5, b, 1, 0), 0);
}

// Builds an interval of days to seconds. The code chooses which fields are printed, so the others
// may hold anything; f is in nanoseconds.
rvi_interval ds(int32_t code, int16_t sign, uint32_t d, uint32_t h, uint32_t m, uint32_t s, uint32_t f)
{
    rvi_interval iv{};
    iv.code = code;
    iv.sign = sign;
    iv.v.ds = {d, h, m, s, f};
    return iv;
}

// The same for years and months, used with codes 1, 2 and 7.
rvi_interval ym(int32_t code, int16_t sign, uint32_t y, uint32_t m)
{
    rvi_interval iv{};
    iv.code = code;
    iv.sign = sign;
    iv.v.ym = {y, m};
    return iv;
}

TEST(IntervalLiteral, EveryCode)
{
    struct {
        // Codes 1 to 13 are each covered, with 0 and 14 just outside. Only sign 1 writes a minus;
        // 2 does not. The fraction is cut to six digits, 123456789 to .123456, and a whole second
        // of it is refused only where seconds are printed. Codes 12 and 13 pad their first field
        // to two digits, while code 11 does not: '7:08'.
        rvi_interval iv;
        int32_t rc;
        const char* text;
    } rows[] = {
        {ym(1, 0, 5, 0), 70000, "interval '5' year"},
        {ym(2, 1, 0, 7), 70000, "interval -'7' month"},
        {ds(3, 0, 12, 0, 0, 0, 0), 70000, "interval '12' day"},
        {ds(4, 0, 0, 3, 0, 0, 0), 70000, "interval '3' hour"},
        {ds(5, 1, 0, 0, 59, 0, 0), 70000, "interval -'59' minute"},
        {ds(6, 0, 0, 0, 0, 4, 5000), 70000, "interval '4.000005' second"},
        {ym(7, 0, 3, 11), 70000, "interval '3-11' year to month"},
        {ds(8, 0, 1, 2, 0, 0, 0), 70000, "interval '1 02' day to hour"},
        {ds(9, 0, 1, 2, 3, 0, 0), 70000, "interval '1 02:03' day to minute"},
        {ds(10, 1, 1, 2, 3, 4, 500000000), 70000, "interval -'1 02:03:04.500000' day to second"},
        {ds(11, 0, 0, 7, 8, 0, 0), 70000, "interval '7:08' hour to minute"},
        {ds(12, 0, 0, 1, 2, 3, 123456789), 70000, "interval '01:02:03.123456' hour to second"},
        {ds(13, 0, 0, 0, 5, 6, 7000), 70000, "interval '05:06.000007' minute to second"},
        {ds(10, 2, 1, 2, 3, 4, 0), 70000, "interval '1 02:03:04.000000' day to second"},
        {ds(10, 0, 1, 2, 3, 4, 1000000000), RVI_ERR_DATA_OUT_OF_RANGE, nullptr},
        {ds(6, 0, 0, 0, 0, 1, 1000000000), RVI_ERR_DATA_OUT_OF_RANGE, nullptr},
        {ds(3, 0, 1, 0, 0, 0, 1000000000), 70000, "interval '1' day"},
        {ds(0, 0, 1, 0, 0, 0, 0), RVI_ERR_INTERVAL_TYPE, nullptr},
        {ds(14, 0, 1, 0, 0, 0, 0), RVI_ERR_INTERVAL_TYPE, nullptr},
    };
    for (const auto& r : rows) {
        char text[RVI_CINTERVAL_TEXT_MAX] = "#";
        EXPECT_EQ(rvi_cinterval_to_char(&r.iv, text), r.rc) << r.iv.code;
        if (r.text != nullptr)
            EXPECT_STREQ(text, r.text);
    }
    // The longest form fits its room.
    char text[RVI_CINTERVAL_TEXT_MAX];
    // Fields are not held to their calendar ranges, so ten digits in each are possible. With the
    // sign and the longest wording that is 76 characters before the terminator.
    rvi_interval big = ds(10, 1, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, 999999999);
    EXPECT_EQ(rvi_cinterval_to_char(&big, text), 70000);
    EXPECT_STREQ(text, "interval -'4294967295 4294967295:4294967295:4294967295.999999' day to second");
}

TEST(BoundedCopy, Table)
{
    struct {
        const char* src;
        int64_t src_len;
        int64_t cap;
        // 0 means no limit. A limit below the capacity takes its place, terminator included: limit
        // 3 with a terminator leaves room for "ab".
        int64_t limit;
        int32_t term;
        // Bytes copied, without the terminator.
        int64_t ret;
        int32_t code;
        const char* out;
        const char* why;
    } rows[] = {
        {"abcdef", 6, 4, 0, 1, 3, 70004, "abc", "cut to capacity - 1 and terminated"},
        {"abcdef", 6, 4, 0, 0, 4, 70004, "abcd", "cut to the capacity"},
        {"abc", 3, 4, 0, 1, 3, 70000, "abc", "fits with its terminator"},
        {"abcd", 4, 4, 0, 1, 3, 70004, "abc", "a source as long as the capacity is cut"},
        {"abcd", 4, 4, 0, 0, 4, 70000, "abcd", "not terminating: fits exactly"},
        {"abcdef", 6, 10, 3, 1, 2, 70004, "ab", "a limit below the capacity replaces it"},
        {"abcdef", 6, 4, 20, 1, 3, 70004, "abc", "a limit above the capacity is ignored"},
        {"xyz", RVI_NTS, 10, 0, 1, 3, 70000, "xyz", "measured text"},
        {"a", 1, 0, 0, 1, 0, 70004, "", "capacity 0"},
        {"", 0, 0, 0, 1, 0, 70000, "", "nothing into nothing"},
    };
    for (const auto& r : rows) {
        char dst[16];
        memset(dst, '#', sizeof dst);
        int32_t code = 0;
        EXPECT_EQ(rvi_strcpy_n(dst, r.cap, r.src, r.src_len, r.limit, r.term, &code), r.ret) << r.why;
        EXPECT_EQ(code, r.code) << r.why;
        EXPECT_EQ(std::string(dst, static_cast<size_t>(r.ret)), r.out) << r.why;
        // A terminator is due whenever there is room for at least one byte, also after a cut.
        if (r.term && r.cap > 0)
            EXPECT_EQ(dst[r.ret], '\0') << r.why;
        if (r.cap == 0)
            EXPECT_EQ(dst[0], '#') << r.why;
    }
    int32_t code = 0;
    char dst[4];
    EXPECT_EQ(rvi_strcpy_n(dst, 4, nullptr, 5, 0, 1, &code), 0);
    EXPECT_EQ(code, 70000) << "a null source copies nothing";
    // All four bytes of dst are filled with text, which leaves no terminator: the result must be
    // used with its length.
    EXPECT_EQ(rvi_strcpy_n_bytes(dst, 4, "abcdef", 6, 0, &code), 4);
    EXPECT_EQ(code, 70004);
    EXPECT_EQ(rvi_strcpy_n_bytes(dst, -1, "abcdef", 6, 1, &code), 0);
    EXPECT_EQ(code, 70004) << "a negative capacity writes nothing";
}

// GBK: 'a', C4 E3, 'b', D6 D0.
const char kGbk[] = "a\xC4\xE3"
                    "b\xD6\xD0";

TEST(CharacterCopy, Table)
{
    struct {
        int64_t src_len;
        int64_t cap;
        // Counts characters here, not bytes, and 0 means none. Stopping at it is a success, unlike
        // running out of room, which gives 70004.
        int64_t limit;
        int32_t term;
        // Bytes copied, always ending on a whole character. Capacity 3 with a terminator leaves 2
        // bytes; 'a' takes one and the two-byte character no longer fits, so the result is 1.
        int64_t ret;
        // A source cut inside a character is reported, but the whole characters before it are
        // still copied: 5 bytes give 4 bytes and 3 characters.
        int32_t code;
        int64_t chars;
        const char* why;
    } rows[] = {
        {6, 16, 0, 1, 6, 70000, 4, "whole text"},
        {5, 16, 0, 1, 4, RVI_ERR_STRING_INCOMPLETE, 3, "last character cut by the source length"},
        {6, 3, 0, 1, 1, 70004, 1, "with the terminator the second character does not fit"},
        {6, 3, 0, 0, 3, 70004, 2, "without it, it does"},
        {6, 16, 2, 1, 3, 70000, 2, "character limit"},
        {0, 16, 0, 1, 0, 70000, 0, "empty source"},
    };
    for (const auto& r : rows) {
        char dst[16];
        memset(dst, '#', sizeof dst);
        int32_t code = 0;
        const char* pos = nullptr;
        int64_t chars = -1;
        EXPECT_EQ(rvi_strcpy_n_chars(dst, r.cap, kGbk, r.src_len, r.limit, 2, r.term, &code, &pos, &chars),
                  r.ret)
            << r.why;
        EXPECT_EQ(code, r.code) << r.why;
        EXPECT_EQ(chars, r.chars) << r.why;
        // The position is the first source byte not copied, where a following call could go on.
        EXPECT_EQ(pos, kGbk + r.ret) << r.why;
        EXPECT_EQ(memcmp(dst, kGbk, static_cast<size_t>(r.ret)), 0) << r.why;
        if (r.term)
            EXPECT_EQ(dst[r.ret], '\0') << r.why;
    }
}

TEST(TrimsAndPadding, Table)
{
    char t[] = "\t\a  x y ";
    // Shifts the text in place and returns its new length. Tab and bell go as well as blanks, but
    // the trailing blank stays.
    EXPECT_EQ(rvi_ltrim(t, RVI_NTS), 4);
    EXPECT_STREQ(t, "x y ");
    char u[] = "  ab";
    EXPECT_EQ(rvi_ltrim(u, 3), 1) << "only len bytes count";
    EXPECT_EQ(u[0], 'a');

    char dst[8];
    int64_t len = -1;
    // Copies into dst without blanks at either end and answers 1 for success; the inner blank
    // stays.
    EXPECT_EQ(rvi_trim("  ab c  ", RVI_NTS, dst, 8, &len), 1);
    EXPECT_STREQ(dst, "ab c");
    EXPECT_EQ(len, 4);
    // "ab c" would need five bytes with its terminator. The text is not cut: the call fails and
    // reports length 0.
    EXPECT_EQ(rvi_trim("  ab c  ", RVI_NTS, dst, 4, &len), 0) << "length 4 is not below capacity 4";
    EXPECT_EQ(len, 0);
    EXPECT_EQ(rvi_trim("\tab", RVI_NTS, dst, 8, &len), 1);
    EXPECT_STREQ(dst, "\tab") << "only blanks are trimmed";
    EXPECT_EQ(rvi_trim("    ", RVI_NTS, dst, 8, &len), 1);
    EXPECT_STREQ(dst, "");

    char pad[6] = "abcde";
    // The end is exclusive: bytes 1 to 3 become blanks and the 'e' at 4 stays. Equal bounds change
    // nothing.
    rvi_fill_space(pad, 1, 4);
    EXPECT_STREQ(pad, "a   e");
    rvi_fill_space(pad, 3, 3);
    EXPECT_STREQ(pad, "a   e");

    EXPECT_EQ(rvi_is_str_empty("   ", 3), 1);
    EXPECT_EQ(rvi_is_str_empty(" a", 2), 0);
    EXPECT_EQ(rvi_is_str_empty(" a", 1), 1);
    EXPECT_EQ(rvi_is_str_empty("x", 0), 1);
    // A length of 0 or -5 makes the text count as empty, whatever it holds.
    EXPECT_EQ(rvi_is_str_empty("x", -5), 1);
    EXPECT_EQ(rvi_is_str_empty("", RVI_NTS), 1);
    EXPECT_EQ(rvi_is_str_empty(" \t", 2), 0) << "a tab is no blank";
}

TEST(MultibyteCounting, Table)
{
    struct {
        const char* text;
        int64_t len;
        // The rows use 1 for UTF-8, 2 for GBK, 5 for EUC-JP, 10 for GB18030 and 12 for UTF-16.
        int32_t cp;
        int32_t rc;
        int64_t chars;
        // Length of the whole characters. When the text ends inside one, both counts stop before
        // it, so this is how much can be used: 4 of 5 bytes for the cut GBK text.
        int64_t bytes;
        const char* why;
    } rows[] = {
        {kGbk, 6, 2, 70000, 4, 6, "GBK"},
        {kGbk, 5, 2, RVI_ERR_STRING_INCOMPLETE, 3, 4, "last GBK character cut"},
        {"\xC3\xA9x", 3, 1, 70000, 2, 3, "UTF-8"},
        {"x\xE4\xB8", 3, 1, RVI_ERR_STRING_INCOMPLETE, 1, 1, "UTF-8 cut"},
        {"a\x81", 2, 10, RVI_ERR_STRING_INCOMPLETE, 1, 1, "GB18030 lead byte as the last byte"},
        {"a\x81\x30\x81\x30", 5, 10, 70000, 2, 5, "GB18030 four-byte character"},
        {"abc", RVI_NTS, 99, 70000, 3, 3, "an unknown code page counts bytes"},
        {nullptr, 3, 1, RVI_ERR_STRING_INCOMPLETE, 0, 0, "no text"},
        // The leading ASCII run is counted a word at a time: the same counts at and across the
        // word edges, and the characters after it one by one.
        {"row-12345678901234567", 20, 1, 70000, 20, 20, "20 ASCII bytes: two words and a tail"},
        {"01234567", 8, 2, 70000, 8, 8, "one whole word of ASCII"},
        {"0123456\xC3\xA9z", 10, 1, 70000, 9, 10, "a UTF-8 character at the end of the first word"},
        {"01234567\xC3\xA9z", 11, 1, 70000, 10, 11, "a UTF-8 character right after the first word"},
        {"0123456789abcde\xB0\xA1", 17, 2, 70000, 16, 17, "a GBK character across the word edge"},
        {"0123456789\x81", 11, 10, RVI_ERR_STRING_INCOMPLETE, 10, 10, "a cut GB18030 character after ASCII"},
        {"0123456789\x80x", 12, 5, 70000, 12, 12, "EUC-JP 0x80 after ASCII: one byte wide"},
        {"abcdefghij", 10, 12, 70000, 5, 10, "UTF-16 counts its 16-bit units, ASCII bytes too"},
        {"abcdefghi", 9, 12, RVI_ERR_STRING_INCOMPLETE, 4, 8, "UTF-16 with an odd byte"},
    };
    for (const auto& r : rows) {
        // Starting at -1 shows that both counts are set even when the call fails, also for a null
        // text.
        int64_t chars = -1, bytes = -1;
        EXPECT_EQ(rvi_cacl_chars(r.text, r.len, r.cp, &chars, &bytes), r.rc) << r.why;
        EXPECT_EQ(chars, r.chars) << r.why;
        EXPECT_EQ(bytes, r.bytes) << r.why;
    }
    slength c = -1, b = -1;
    // The return value does not reveal a cut character here; only a byte count below the length
    // passed in does, 4 against 5.
    EXPECT_EQ(rvi_calc_chars_len(kGbk, 5, 2, &c, &b), 0) << "the exported form always answers 0";
    EXPECT_EQ(c, 3);
    EXPECT_EQ(b, 4);
}

TEST(LocatePosition, Table)
{
    struct {
        int64_t len;
        // Positions count characters from 1. In the full text position 3 is the 'b' at byte 3,
        // since the character before it is two bytes wide.
        int64_t pos;
        // 0 is found, 100 is past the end and -1 is a character cut by the length. Past the end
        // the code stays 70000, so only this result tells it from a hit.
        int32_t rc;
        // Expected offset into kGbk; -1 where no position is checked.
        int64_t off;
        int32_t code;
    } rows[] = {
        {6, 1, 0, 0, 70000},
        {6, 2, 0, 1, 70000},
        {6, 3, 0, 3, 70000},
        {6, 4, 0, 4, 70000},
        {6, 5, 100, -1, 70000},
        {5, 4, -1, -1, RVI_ERR_ILLEGAL_CHARACTER},
        {2, 2, -1, -1, RVI_ERR_ILLEGAL_CHARACTER},
        {0, 1, 100, -1, 70000},
    };
    for (const auto& r : rows) {
        const char* p = nullptr;
        int32_t code = 0;
        EXPECT_EQ(rvi_locate_pos(kGbk, r.len, r.pos, 2, &p, &code), r.rc) << r.len << "/" << r.pos;
        EXPECT_EQ(code, r.code) << r.len << "/" << r.pos;
        if (r.off >= 0)
            EXPECT_EQ(p, kGbk + r.off);
    }
}

TEST(LowerCase, StepsOverMultibyteCharacters)
{
    auto con = std::make_unique<rvi_con>();
    con->cnvt.client_code = 2; // GBK: 81 41 is one character whose second byte is 'A'
    // The literal is split because a hexadecimal escape takes in all hexadecimal digits after it,
    // and 'A' and 'D' are such digits.
    char t[] = "ABC\x81"
               "AD";
    // The pair 81 41 must be skipped as one character. Going byte by byte would turn 41 into 61
    // and so change the character, while the 'D' after it is a letter and is lowered.
    rvi_lower_case(con.get(), t);
    EXPECT_STREQ(t, "abc\x81"
                    "Ad");
    // The lead byte has no partner, and stepping two bytes would jump over the terminator and run
    // on past the array.
    char cut[] = "A\x81";
    rvi_lower_case(con.get(), cut);
    EXPECT_STREQ(cut, "a\x81") << "a cut character ends at the terminator";
    con->cnvt.client_code = 1;
    char u[] = "\xC3\x89Z";
    rvi_lower_case(con.get(), u);
    EXPECT_STREQ(u, "\xC3\x89z") << "only A..Z change";
}

TEST(ConversionModes, Table)
{
    struct {
        // Mode belongs to the pair as client and server; the other two are the answers for each
        // direction. For 1 and 2 they are 1 and 2, the second being the mode of the swapped pair.
        // The functions are not interchangeable: 10 with 2 has mode 4, yet rvi_need_cnvt answers 0
        // both ways.
        int32_t client, svr, mode, to_svr, from_svr;
    } rows[] = {
        {1, 2, 1, 1, 2},  {1, 1, 0, 0, 0},  {2, 1, 2, 2, 1}, {10, 1, 2, 2, 1},
        {2, 10, 3, 3, 4}, {10, 2, 4, 0, 0}, {2, 2, 0, 0, 0}, {3, 10, 0, 0, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(rvi_get_cnvt_mode(r.client, r.svr), r.mode) << r.client << "/" << r.svr;
        rvi_cnvt_info cp{};
        cp.client_code = r.client;
        cp.svr_code = r.svr;
        // The second argument is the direction: 1 for text going to the server, 0 for text coming
        // from it.
        EXPECT_EQ(rvi_need_cnvt(&cp, 1), r.to_svr) << r.client << "/" << r.svr;
        EXPECT_EQ(rvi_need_cnvt(&cp, 0), r.from_svr) << r.client << "/" << r.svr;
    }
}

} // namespace

}  // namespace rvi_t_text_test

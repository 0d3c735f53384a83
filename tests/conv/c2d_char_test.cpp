// Application values into CHAR, VARCHAR and TEXT columns, through the dispatcher: character
// text in every conversion mode and as UTF-16, numbers, dates, intervals, NUMERIC structures
// and binary values, with the column, capacity and blank rules of each target.

#include "conv/c2d_char.h"
#include "rvi/rvi_zone.h"

#include "conv_ctx.h"
#include "rvi.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <limits>
#include <string>

namespace rvi_t_c2d_char_test { // own names: the test programs are unity builds

namespace {

using convtest::col;
using convtest::Ctx;

// A marker for the expected counts only; check replaces it by the length that was passed in.
constexpr uint64_t kSrcLen = UINT64_MAX; // "the source length" in an expected output

struct Out {
    int32_t rc;
    uint64_t len, chars, bytes;
    std::string value;  // the out_len bytes written
    bool beyond_intact; // nothing written past the capacity offered
};

// Converts src[0, len) (len -99: the whole string) into a 256-byte destination of which cap
// (at most 256) bytes are offered.
Out conv(Ctx& c, int16_t ctype, const std::string& src, int64_t len, const dtype_info& dt, uint64_t cap = 64)
{
    // The array is larger than the capacity offered and filled with a known character, so a write
    // beyond cap leaves a trace without damaging other memory. This holds for a cap of up to 256.
    char dst[256];
    memset(dst, '#', sizeof dst);
    std::string copy = src; // the converters may write back into a NUMERIC source
    Out o{};
    // Only -99 is replaced by the size of the string. Other lengths, RVSQL_NTS among them, are
    // passed on as they are.
    o.rc = rvi_ctype2dtype(copy.data(), len == -99 ? static_cast<int64_t>(src.size()) : len, ctype, dst, cap,
                           &dt, &c.z, &o.len, &o.chars, &o.bytes);
    // The length is used for codes from 70000 up, which includes 70002, a value cut short. After
    // an error it counts as 0 and the value stays empty.
    const uint64_t n = o.rc >= 70000 ? o.len : 0;
    // A reported length beyond the array is limited, so that a wrong result fails a comparison and
    // does not read past dst.
    o.value.assign(dst, n < sizeof dst ? n : sizeof dst);
    o.beyond_intact = true;
    for (size_t i = cap; i < sizeof dst; ++i)
        o.beyond_intact = o.beyond_intact && dst[i] == '#';
    return o;
}

// Gives the memory image of a value, the way an application buffer would hold it.
template <typename T> std::string raw(const T& v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// One conversion and what it must give. After a negative rc, value, chars and bytes are not
// compared, so such rows carry empty fillers.
struct Row {
    int16_t ctype;
    std::string src;
    int64_t len; // -99: the whole source
    dtype_info dt;
    uint64_t cap;
    int32_t rc;
    std::string value;
    uint64_t chars, bytes; // kSrcLen: the source length given
    const char* why;
};

// Writing past the capacity is checked for refused conversions too; value and counts only for
// accepted ones.
void check(Ctx& c, const Row& r)
{
    Out o = conv(c, r.ctype, r.src, r.len, r.dt, r.cap);
    EXPECT_EQ(o.rc, r.rc) << r.why;
    EXPECT_TRUE(o.beyond_intact) << r.why << ": written past the capacity";
    if (r.rc < 0)
        return;
    EXPECT_EQ(o.value, r.value) << r.why;
    EXPECT_EQ(o.len, r.value.size()) << r.why;
    // The length the conversion was given, against which kSrcLen is resolved. Rows with RVSQL_NTS
    // cannot use kSrcLen, because that marker is not a text length; they state the measured 3
    // instead.
    const uint64_t given = static_cast<uint64_t>(r.len == -99 ? static_cast<int64_t>(r.src.size()) : r.len);
    EXPECT_EQ(o.chars, r.chars == kSrcLen ? given : r.chars) << r.why;
    EXPECT_EQ(o.bytes, r.bytes == kSrcLen ? given : r.bytes) << r.why;
}

const dtype_info kChar5 = col(DT_CHAR, 5);
const dtype_info kVchr5 = col(DT_VARCHAR, 5);
const dtype_info kText = col(DT_CLOB, 0);

// ---------------------------------------------------------------- character text

TEST(CharText, ColumnRulesWithoutConversion)
{
    const int16_t C = RVSQL_C_CHAR;
    // Two limits apply: the column length and the capacity. CHAR needs room for the whole column,
    // so abc in CHAR(5) is refused with 4 bytes, while VARCHAR needs only the text and takes abc
    // in exactly 3. Blanks count like other characters as long as the blank cut is off.
    Row rows[] = {
        {C, "abc", -99, kChar5, 64, 70000, "abc  ", kSrcLen, kSrcLen, "CHAR pads to the column"},
        {C, "abc", -99, kVchr5, 64, 70000, "abc", kSrcLen, kSrcLen, "VARCHAR keeps the length"},
        {C, "ab", -99, col(DT_CHAR_NOPAD, 4), 64, 70000, "ab  ", kSrcLen, kSrcLen, "class 1 pads like CHAR"},
        {C, "abc", RVSQL_NTS, kChar5, 64, 70000, "abc  ", 3, 3, "measured text"},
        {C, "abcde", -99, kChar5, 64, 70000, "abcde", kSrcLen, kSrcLen, "exactly the column"},
        {C, "abcdef", -99, kChar5, 64, -70005, "", 0, 0, "longer than CHAR"},
        {C, "abcdef", -99, kVchr5, 64, -70005, "", 0, 0, "longer than VARCHAR"},
        {C, "abc", -99, kChar5, 4, -70005, "", 0, 0, "CHAR(5) in 4 bytes: the padding would overrun"},
        {C, "abc", -99, kVchr5, 2, -70005, "", 0, 0, "destination smaller than the text"},
        {C, "abc", -99, kVchr5, 3, 70000, "abc", kSrcLen, kSrcLen, "destination of exactly the text"},
        {C, "abc   ", -99, col(DT_CHAR, 4), 64, -70005, "", 0, 0, "excess blanks without the flag"},
        {C, "abc", -99, col(DT_CHAR, -7), 64, -70005, "", 0, 0, "a negative column length holds nothing"},
    };
    // Equal code pages on both sides, so the bytes go through unconverted and only the length
    // rules are at work.
    Ctx c(PG_GBK, PG_GBK);
    for (const Row& r : rows)
        check(c, r);
}

TEST(CharText, BlankCut)
{
    const int16_t C = RVSQL_C_CHAR;
    Row rows[] = {
        {C, "abc   ", -99, col(DT_CHAR, 4), 64, 70000, "abc ", kSrcLen, kSrcLen, "cut to CHAR(4)"},
        {C, "abcd ", -99, col(DT_VARCHAR, 4), 64, 70000, "abcd", kSrcLen, kSrcLen, "cut to VARCHAR(4)"},
        {C, "abc x", -99, col(DT_VARCHAR, 4), 64, -70005, "", 0, 0, "a letter in the excess"},
        {C, "abc\t", -99, col(DT_VARCHAR, 3), 64, -70005, "", 0, 0, "a tab is not a blank"},
        {C, "abc", -99, col(DT_CHAR, 4), 64, 70000, "abc ", kSrcLen, kSrcLen, "short text still padded"},
    };
    Ctx c(PG_GBK, PG_GBK);
    // With the flag set, text longer than the column is accepted if the excess is blanks only. Six
    // bytes for CHAR(4) lose two blanks; the source still counts as consumed in full.
    c.z.blank_cut = 1;
    for (const Row& r : rows)
        check(c, r);
    // The arguments are text, length and limit. Here the bytes from index 2 on are looked at; a
    // text within the limit has no excess and also gives 1.
    EXPECT_EQ(rvi_str_excess_chr_is_space("ab  ", 4, 2), 1);
    EXPECT_EQ(rvi_str_excess_chr_is_space("ab c", 4, 2), 0);
    EXPECT_EQ(rvi_str_excess_chr_is_space("abcd", 4, 9), 1) << "not longer than the limit";
}

TEST(CharText, WholeCharactersUnderTheCharacterCheck)
{
    // GBK "a", the character D6 D0 and a lead byte cut by the length.
    const std::string cut = "a\xD6\xD0\xD6";
    Ctx c(PG_GBK, PG_GBK);
    // Four source bytes, the last one half a character, are stored as four.
    check(c, {RVSQL_C_CHAR, cut, -99, col(DT_VARCHAR, 10), 64, 70000, cut, kSrcLen, kSrcLen,
              "without the check the bytes go as they are"});
    // From here on the trailing D6 is dropped and three bytes are stored, yet the consumed count
    // stays 4, so the caller is not told to send that byte again.
    c.z.chr_chk = 1;
    check(c, {RVSQL_C_CHAR, cut, -99, col(DT_VARCHAR, 10), 64, 70000, "a\xD6\xD0", kSrcLen, kSrcLen,
              "with the check the cut character stays behind"});
    // The three bytes of the whole characters are what must fit, and the capacity is 2.
    check(c, {RVSQL_C_CHAR, cut, -99, col(DT_VARCHAR, 10), 2, -70005, "", 0, 0,
              "the whole characters do not fit"});
    // Padding is worked out after the drop: three bytes and one blank fill CHAR(4).
    check(c, {RVSQL_C_CHAR, cut, -99, col(DT_CHAR, 4), 64, 70000, "a\xD6\xD0 ", kSrcLen, kSrcLen,
              "whole characters padded"});
}

// The pair of client and server code pages selects the conversion, and column limits apply to the
// converted bytes. Two characters of 3 bytes in UTF-8 become 4 bytes in GB18030, too many for
// VARCHAR(3); the other way round 4 bytes of GBK grow to 6 and pass VARCHAR(5). The consumed
// counts stay in source bytes.
TEST(CharText, CodePageModes)
{
    struct Mode {
        int32_t client, svr;
        uint8_t chk;
        Row row;
    } rows[] = {
        // mode 1: UTF-8 text toward a GB18030 server ("中" is E4 B8 AD in UTF-8, D6 D0 in GB18030)
        {PG_UTF8,
         PG_GB18030,
         0,
         {RVSQL_C_CHAR, "x\xE4\xB8\xAD", -99, kVchr5, 64, 70000, "x\xD6\xD0", kSrcLen, kSrcLen,
          "UTF-8 to GB18030"}},
        {PG_UTF8,
         PG_GB18030,
         0,
         {RVSQL_C_CHAR, "\xE4\xB8\xAD", -99, kChar5, 64, 70000, "\xD6\xD0   ", kSrcLen, kSrcLen,
          "CHAR pads the converted bytes"}},
        {PG_UTF8,
         PG_GB18030,
         0,
         {RVSQL_C_CHAR, "\xE4\xB8\xAD\xE4\xB8\xAD", -99, col(DT_VARCHAR, 3), 64, -70005, "", 0, 0,
          "four converted bytes in VARCHAR(3)"}},
        {PG_UTF8,
         PG_GB18030,
         0,
         {RVSQL_C_CHAR, "\xE4\xB8\xAD", -99, kVchr5, 1, -70005, "", 0, 0, "the destination fills up"}},
        // mode 2: local text toward a UTF-8 server
        {PG_GBK,
         PG_UTF8,
         0,
         {RVSQL_C_CHAR, "\xD6\xD0!", -99, kVchr5, 64, 70000, "\xE4\xB8\xAD!", kSrcLen, kSrcLen,
          "GBK to UTF-8"}},
        {PG_GBK,
         PG_UTF8,
         0,
         {RVSQL_C_CHAR, "\xD6\xD0\xD6\xD0", -99, kVchr5, 64, -70005, "", 0, 0,
          "six UTF-8 bytes in VARCHAR(5)"}},
        // mode 3: GBK toward GB18030
        {PG_GBK,
         PG_GB18030,
         0,
         {RVSQL_C_CHAR, "\x80", -99, kVchr5, 64, 70000, "\xA2\xE3", kSrcLen, kSrcLen, "0x80 becomes A2 E3"}},
        {PG_GBK,
         PG_GB18030,
         0,
         {RVSQL_C_CHAR, "a\xD6", -99, kVchr5, 64, 70000, "a\xD6", kSrcLen, kSrcLen,
          "without the check a cut last byte is copied"}},
        {PG_GBK,
         PG_GB18030,
         1,
         {RVSQL_C_CHAR, "a\xD6", -99, kVchr5, 64, 70000, "a", kSrcLen, kSrcLen,
          "with the check it stays behind"}},
        // no conversion between equal code pages, and none from GB18030 to GBK
        {PG_GB18030,
         PG_GBK,
         0,
         {RVSQL_C_CHAR, "\xA2\xE3", -99, kVchr5, 64, 70000, "\xA2\xE3", kSrcLen, kSrcLen, "sent as it is"}},
    };
    for (const Mode& m : rows) {
        // A fresh context for each row, so neither code pages nor the check flag carry over.
        Ctx c(m.client, m.svr);
        c.z.chr_chk = m.chk;
        check(c, m.row);
    }
}

TEST(CharText, Utf16)
{
    // "a" and U+00E9 as UTF-16 units, toward a UTF-8 server: 61 C3 A9.
    const char16_t units[] = {u'a', u'\u00E9'};
    // The memory image of the units, so the length given is 4 bytes for 2 characters.
    const std::string w(reinterpret_cast<const char*>(units), sizeof units);
    Ctx c(PG_UTF8, PG_UTF8);
    // UTF-16 is set separately, over the client code page that the context was built with.
    c.z.client_code = PG_UTF16;
    check(c, {RVSQL_C_CHAR, w, -99, kVchr5, 64, 70000, "a\xC3\xA9", 2, 4, "two characters from four bytes"});
    check(c, {RVSQL_C_CHAR, w, -99, col(DT_CHAR, 4), 64, 70000, "a\xC3\xA9 ", 2, 4, "padded"});
    // The text itself needs only 3 bytes, but padding to the column needs 4.
    check(c, {RVSQL_C_CHAR, w, -99, col(DT_CHAR, 4), 3, -70005, "", 0, 0, "CHAR(4) in 3 bytes"});
    check(c, {RVSQL_C_CHAR, w, -99, col(DT_VARCHAR, 2), 64, -70005, "", 0, 0, "3 bytes in VARCHAR(2)"});
    // For UTF-16 a TEXT column does compare with its length: 3 converted bytes against 2. For byte
    // text the length of a TEXT column is ignored, as the next test shows.
    check(c, {RVSQL_C_CHAR, w, -99, col(DT_CLOB, 2), 64, -70005, "", 0, 0, "TEXT takes UTF-16 like VARCHAR"});
    check(c, {RVSQL_C_CHAR, w, -99, col(DT_CLOB, 8), 64, 70000, "a\xC3\xA9", 2, 4, "TEXT within its length"});
    // The first half of a surrogate pair with nothing after it.
    const char16_t lone[] = {u'a', static_cast<char16_t>(0xD800)};
    check(c, {RVSQL_C_CHAR, std::string(reinterpret_cast<const char*>(lone), sizeof lone), -99, kVchr5, 64,
              -70013, "", 0, 0, "a lone surrogate does not convert"});
    // Toward GB18030: U+4E2D is D6 D0.
    Ctx g(PG_UTF8, PG_GB18030);
    g.z.client_code = PG_UTF16;
    const char16_t zh[] = {u'\u4E2D'};
    // One unit of 2 bytes gives 2 bytes in the server code page, so the counts are 1 character and
    // 2 bytes.
    check(g, {RVSQL_C_CHAR, std::string(reinterpret_cast<const char*>(zh), sizeof zh), -99, kVchr5, 64, 70000,
              "\xD6\xD0", 1, 2, "into the server code page"});
}

// TEXT may be filled in pieces. Code 70002 says that the destination is full, and the character
// and byte counts then tell how much of the source went in, so that the caller can go on from
// there.
TEST(CharText, IntoText)
{
    const int16_t C = RVSQL_C_CHAR;
    {
        Ctx c(PG_GBK, PG_GBK);
        // The destination holds 4 of the 10 bytes, so 4 characters and 4 bytes are consumed.
        check(c, {C, "0123456789", -99, kText, 4, 70002, "0123", 4, 4, "ten bytes in four: the rest later"});
        check(c, {C, "0123456789", -99, col(DT_CLOB, 2), 64, 70000, "0123456789", kSrcLen, kSrcLen,
                  "TEXT is not compared with the column length"});
        // "a" and two GBK characters in 4 bytes: the second character would be split.
        check(c, {C, "a\xD6\xD0\xD6\xD0", -99, kText, 4, 70002, "a\xD6\xD0", 2, 3,
                  "the cut stops after the last whole character"});
        // The half character is dropped here without the check flag being set, unlike the VARCHAR
        // case, and the whole source still counts as consumed.
        check(c, {C, "a\xD6\xD0\xD6", -99, kText, 64, 70000, "a\xD6\xD0", kSrcLen, kSrcLen,
                  "a character cut by the length is left out"});
    }
    {
        Ctx c(PG_UTF8, PG_GB18030);
        const std::string two = "\xE4\xB8\xAD\xE4\xB8\xAD";
        check(c, {C, two, -99, kText, 64, 70000, "\xD6\xD0\xD6\xD0", kSrcLen, kSrcLen, "converted whole"});
        // Each character takes 2 bytes after conversion, so the third byte of room stays unused.
        // The 3 bytes reported are UTF-8 source bytes, not the 2 written.
        check(c, {C, two, -99, kText, 3, 70002, "\xD6\xD0", 1, 3, "full: one character, three source bytes"});
    }
    {
        Ctx c(PG_GBK, PG_GB18030);
        // Each 0x80 grows to 2 bytes, so only one fits in 3; one source byte is consumed.
        check(c, {C, "\x80\x80", -99, kText, 3, 70002, "\xA2\xE3", 1, 1, "GBK to GB18030, cut"});
        // Converted text for VARCHAR keeps such a byte when the flag is off. TEXT leaves it out.
        check(c, {C, "a\xD6", -99, kText, 64, 70000, "a", kSrcLen, kSrcLen,
                  "the stopping form whatever the check flag"});
    }
}

// ---------------------------------------------------------------- typed values

TEST(TypedText, Integers)
{
    const int16_t m5 = -5;
    const uint16_t u16 = 65535;
    // INT32_MIN has no positive counterpart in 32 bits, and its text takes 11 characters with the
    // sign.
    const int32_t big = 123456, min32 = INT32_MIN;
    // Both values have the top bit set, so reading them as signed would give a minus sign.
    const uint32_t u32 = 4294967295u, half = 2147483648u;
    const int8_t s8 = -128;
    const uint8_t u8 = 255;
    const int64_t min64 = INT64_MIN;
    const uint64_t max64 = UINT64_MAX;
    // A number either fits whole or is refused with -70005. That holds for TEXT too, where
    // character text would be cut with 70002 instead. The size comes from the C type: a length of
    // 77 for a 4-byte integer does not change the text and is merely handed back as consumed.
    Row rows[] = {
        {RVSQL_C_SSHORT, raw(m5), 2, col(DT_CHAR, 3), 64, 70000, "-5 ", kSrcLen, kSrcLen, "-5 padded"},
        {RVSQL_C_SSHORT, raw(m5), 2, kVchr5, 64, 70000, "-5", kSrcLen, kSrcLen, "-5 in VARCHAR"},
        {RVSQL_C_SSHORT, raw(m5), 2, kText, 64, 70000, "-5", kSrcLen, kSrcLen, "-5 in TEXT"},
        {RVSQL_C_USHORT, raw(u16), 2, kVchr5, 64, 70000, "65535", kSrcLen, kSrcLen, "unsigned 16-bit"},
        {RVSQL_C_USHORT, raw(u16), 2, kText, 64, 70000, "65535", kSrcLen, kSrcLen,
         "the irregular TEXT member"},
        {RVSQL_C_SLONG, raw(big), 4, kChar5, 64, -70005, "", 0, 0, "six digits in CHAR(5)"},
        {RVSQL_C_SLONG, raw(big), 4, kText, 64, 70000, "123456", kSrcLen, kSrcLen, "TEXT takes it"},
        {RVSQL_C_SLONG, raw(big), 4, kText, 5, -70005, "", 0, 0, "a number is never cut"},
        {RVSQL_C_SLONG, raw(min32), 4, col(DT_VARCHAR, 11), 64, 70000, "-2147483648", kSrcLen, kSrcLen,
         "INT32_MIN"},
        {RVSQL_C_ULONG, raw(u32), 4, col(DT_VARCHAR, 10), 64, 70000, "4294967295", kSrcLen, kSrcLen,
         "2^32 - 1"},
        {RVSQL_C_ULONG, raw(half), 4, col(DT_CHAR, 9), 64, -70005, "", 0, 0, "2^31 needs ten characters"},
        {RVSQL_C_STINYINT, raw(s8), 1, kVchr5, 64, 70000, "-128", kSrcLen, kSrcLen, "signed 8-bit"},
        {RVSQL_C_UTINYINT, raw(u8), 1, kVchr5, 64, 70000, "255", kSrcLen, kSrcLen, "unsigned 8-bit"},
        {RVSQL_C_SBIGINT, raw(min64), 8, col(DT_VARCHAR, 20), 64, 70000, "-9223372036854775808", kSrcLen,
         kSrcLen, "INT64_MIN"},
        {RVSQL_C_UBIGINT, raw(max64), 8, col(DT_VARCHAR, 20), 64, 70000, "18446744073709551615", kSrcLen,
         kSrcLen, "2^64 - 1: twenty digits, no sign"},
        {RVSQL_C_UBIGINT, raw(max64), 8, col(DT_VARCHAR, 19), 64, -70005, "", 0, 0, "twenty digits in 19"},
        {RVSQL_C_SLONG, raw(big), 77, kVchr5 /* length not looked at */, 64, -70005, "", 0, 0,
         "VARCHAR(5) still too short"},
        {RVSQL_C_SLONG, raw(big), 77, col(DT_VARCHAR, 6), 64, 70000, "123456", 77, 77,
         "the given length comes back as consumed"},
    };
    Ctx c;
    for (const Row& r : rows)
        check(c, r);
}

TEST(TypedText, BitsAndReals)
{
    // A bit is 1 for any of the non-zero bytes tried here, so 7 must not show up as 7.
    const uint8_t seven = 7, zero = 0;
    const float f = 0.1f, f12345 = 12345.0f;
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    // 15 digits after the leading 0 and the point make 17 characters, too many for VARCHAR(5).
    const double third = 1.0 / 3.0;
    // For a bit the length does matter: 0 gives the text 0 although the byte holds 7. Infinity and
    // not-a-number have texts of their own and are not errors.
    Row rows[] = {
        {RVSQL_C_BIT, raw(seven), 1, kVchr5, 64, 70000, "1", kSrcLen, kSrcLen, "a byte of 7 is 1"},
        {RVSQL_C_BIT, raw(zero), 1, kChar5, 64, 70000, "0    ", kSrcLen, kSrcLen, "0 padded"},
        {RVSQL_C_BIT, raw(seven), 0, kText, 64, 70000, "0", 0, 0, "length 0 is the bit 0"},
        {RVSQL_C_FLOAT, raw(f), 4, kVchr5, 64, 70000, "0.1", kSrcLen, kSrcLen, "8 significant digits"},
        {RVSQL_C_FLOAT, raw(f12345), 4, kVchr5, 64, 70000, "12345", kSrcLen, kSrcLen, "no trailing point"},
        {RVSQL_C_DOUBLE, raw(third), 8, col(DT_VARCHAR, 40), 64, 70000, "0.333333333333333", kSrcLen, kSrcLen,
         "15 significant digits"},
        {RVSQL_C_DOUBLE, raw(inf), 8, kVchr5, 64, 70000, "Inf", kSrcLen, kSrcLen, "infinity"},
        {RVSQL_C_DOUBLE, raw(-inf), 8, kVchr5, 64, 70000, "-Inf", kSrcLen, kSrcLen, "negative infinity"},
        {RVSQL_C_DOUBLE, raw(nan), 8, kVchr5, 64, 70000, "Nan", kSrcLen, kSrcLen, "not a number"},
        {RVSQL_C_DOUBLE, raw(third), 8, kVchr5, 64, -70005, "", 0, 0, "17 characters in VARCHAR(5)"},
    };
    Ctx c;
    for (const Row& r : rows)
        check(c, r);
    // Set after the table has run, because the rows above expect plain decimal text. 12345 then
    // becomes 1.2345E+04, with no trailing zeros in the mantissa.
    c.z.fnum2char_mode = 1;
    check(c, {RVSQL_C_FLOAT, raw(f12345), 4, col(DT_VARCHAR, 20), 64, 70000, "1.2345E+04", kSrcLen, kSrcLen,
              "the exponent form, shortened"});
}

TEST(TypedText, NumericStructures)
{
    rvi_numeric n{};
    n.precision = 5;
    n.scale = 2;
    n.sign = 0;
    // The value is stored lowest byte first: 0x3039 is 12345, and scale 2 turns it into 123.45.
    n.val[0] = 0x39; // 12345
    n.val[1] = 0x30;
    // The variants are copies of n with a field or two changed, so each row tests one rule:
    // precision 0, precision above 38, and a scale of 6 over a precision of 5.
    rvi_numeric p0 = n;
    p0.precision = 0;
    // Sign 1 is positive and 0 is negative, so this copy gives 123.45 without a minus.
    p0.sign = 1;
    rvi_numeric p39 = n;
    p39.precision = 39;
    rvi_numeric s6 = n;
    s6.scale = 6;
    Row rows[] = {
        {RVSQL_C_NUMERIC, raw(n), 19, col(DT_VARCHAR, 10), 64, 70000, "-123.45", kSrcLen, kSrcLen,
         "sign 0 negative"},
        {RVSQL_C_NUMERIC, raw(n), 19, col(DT_CHAR, 8), 64, 70000, "-123.45 ", kSrcLen, kSrcLen, "padded"},
        {RVSQL_C_NUMERIC, raw(p0), 19, col(DT_VARCHAR, 10), 64, 70000, "123.45", kSrcLen, kSrcLen,
         "precision 0 read as 38"},
        {RVSQL_C_NUMERIC, raw(p39), 19, col(DT_VARCHAR, 10), 64, -70006, "", 0, 0, "precision 39"},
        {RVSQL_C_NUMERIC, raw(s6), 19, col(DT_VARCHAR, 10), 64, -70007, "", 0, 0, "scale above precision"},
        {RVSQL_C_NUMERIC, raw(n), 19, kChar5, 64, -70005, "", 0, 0, "seven characters in CHAR(5)"},
    };
    Ctx c;
    for (const Row& r : rows)
        check(c, r);

    // Precision 0 comes back as 38, also from a structure at an odd address.
    unsigned char buf[1 + sizeof(rvi_numeric)];
    // Copied with memcpy because the target address need not be aligned for the structure.
    memcpy(buf + 1, &p0, sizeof p0);
    dtype_info dt = col(DT_VARCHAR, 10);
    char dst[16];
    uint64_t a, b, d;
    ASSERT_EQ(rvi_ctype2dtype(buf + 1, 19, RVSQL_C_NUMERIC, dst, sizeof dst, &dt, &c.z, &a, &b, &d), 70000);
    // The precision is the first byte of the structure. The converter writes the 38 it assumed
    // back into the source, so an application buffer for NUMERIC has to be writable.
    EXPECT_EQ(buf[1], 38);
    EXPECT_EQ(std::string(dst, a), "123.45");
}

TEST(TypedText, Dates)
{
    // Both days do not exist, but they are treated differently: the one in the calendar gap moves
    // to the 15th, the 30th of February is refused.
    const rvi_date gap = {1582, 10, 10}, feb30 = {2020, 2, 30};
    const rvi_time t = {23, 59, 59}, t24 = {24, 0, 0};
    // The fraction is in nanoseconds: 5000 are 5 microseconds, written as 000005. One thousand
    // million would be a full second and is just out of range.
    const rvi_timestamp ts = {2020, 1, 2, 3, 4, 5, 5000}, bad_frac = {2020, 1, 2, 3, 4, 5, 1000000000};
    Row rows[] = {
        {RVSQL_C_DATE, raw(gap), 6, col(DT_CHAR, 12), 64, 70000, "1582-10-15  ", kSrcLen, kSrcLen,
         "a day the calendar skipped is written as the 15th"},
        {RVSQL_C_DATE, raw(feb30), 6, col(DT_VARCHAR, 12), 64, -70016, "", 0, 0, "no 30th of February"},
        {RVSQL_C_DATE, raw(gap), 6, col(DT_VARCHAR, 9), 64, -70005, "", 0, 0, "ten characters in VARCHAR(9)"},
        {RVSQL_C_TIME, raw(t), 6, col(DT_VARCHAR, 8), 64, 70000, "23:59:59", kSrcLen, kSrcLen, "a time"},
        {RVSQL_C_TIME, raw(t24), 6, col(DT_VARCHAR, 8), 64, -70016, "", 0, 0, "hour 24"},
        {RVSQL_C_TIMESTAMP, raw(ts), 16, kText, 64, 70000, "2020-01-02 03:04:05.000005", kSrcLen, kSrcLen,
         "5,000 ns are the microsecond digits 000005"},
        {RVSQL_C_TIMESTAMP, raw(bad_frac), 16, kText, 64, -70016, "", 0, 0, "a whole second of fraction"},
    };
    Ctx c;
    for (const Row& r : rows)
        check(c, r);
}

TEST(TypedText, DatesInTheSessionFormat)
{
    // The session's date format of a connection comes with the context filled from it; the
    // names are written in the server code page.
    convtest::SessionCon sc("DD-MON-YYYY");
    // Stops here if there is no connection, since the context below is filled from it.
    ASSERT_NE(sc.con, nullptr);
    rvi_zone_info z;
    // Must come before the conversion, which takes the date format from z; rvi_deinit_zone_info
    // ends its use after the last check.
    rvi_init_zone_info(&z, sc.con);
    const rvi_date d = {2024, 1, 5};
    dtype_info dt = col(DT_VARCHAR, 20);
    char dst[32];
    uint64_t a = 0, b = 0, n = 0;
    // The cast is needed because the source parameter is a pointer to non-const data.
    EXPECT_EQ(
        rvi_ctype2dtype(const_cast<rvi_date*>(&d), 6, RVSQL_C_DATE, dst, sizeof dst, &dt, &z, &a, &b, &n),
        70000);
    // The default form would be 2024-01-05, so this text shows that the session format was
    // applied.
    EXPECT_EQ(std::string(dst, a), "05-JAN-2024");
    rvi_deinit_zone_info(&z);
}

TEST(TypedText, Intervals)
{
    // Fills the structure through its day-to-second view. The year and month of the other view lie
    // over the first two fields, so f1 = 2 and f2 = 11 read as 2-11 for YEAR TO MONTH.
    auto iv = [](int32_t code, int16_t sign, uint32_t f1, uint32_t f2, uint32_t f3, uint32_t f4,
                 uint32_t f5) {
        rvi_interval v;
        // Clears the whole structure first, padding included, because raw copies every byte of it.
        memset(&v, 0, sizeof v);
        v.code = code;
        v.sign = sign;
        v.v.ds.day = f1;
        v.v.ds.hour = f2;
        v.v.ds.minute = f3;
        v.v.ds.second = f4;
        v.v.ds.fraction = f5;
        return raw(v);
    };
    const dtype_info v60 = col(DT_VARCHAR, 60);
    // The code in the structure decides which fields are read: with code 2 the month comes from
    // the second field, and the 9 in the first is ignored. Only sign 1 gives a minus among the
    // signs tried. The fraction is in nanoseconds, so 7000 becomes .000007. The one-day text is 16
    // characters long, which is why CHAR(18) gets two blanks and CHAR(15) refuses it.
    Row rows[] = {
        {RVSQL_C_INTERVAL_DAY_TO_SECOND, iv(10, 1, 3, 4, 5, 6, 7000), 28, v60, 64, 70000,
         "interval -'3 04:05:06.000007' day to second", kSrcLen, kSrcLen, "negative DAY TO SECOND"},
        {RVSQL_C_INTERVAL_YEAR_TO_MONTH, iv(7, 0, 2, 11, 0, 0, 0), 28, v60, 64, 70000,
         "interval '2-11' year to month", kSrcLen, kSrcLen, "YEAR TO MONTH"},
        {RVSQL_C_INTERVAL_MONTH, iv(2, 2, 0, 5, 0, 0, 0), 28, v60, 64, 70000, "interval '5' month", kSrcLen,
         kSrcLen, "MONTH in field 2; sign 2 is positive"},
        {RVSQL_C_INTERVAL_YEAR, iv(2, 0, 9, 5, 0, 0, 0), 28, v60, 64, 70000, "interval '5' month", kSrcLen,
         kSrcLen, "the text follows the structure's code, not the C type"},
        {RVSQL_C_INTERVAL_DAY, iv(14, 0, 1, 0, 0, 0, 0), 28, v60, 64, -70010, "", 0, 0, "code 14"},
        {RVSQL_C_INTERVAL_SECOND, iv(6, 0, 0, 0, 0, 1, 1000000000), 28, v60, 64, -70012, "", 0, 0,
         "a fraction of a whole second"},
        {RVSQL_C_INTERVAL_DAY, iv(3, 0, 1, 0, 0, 0, 0), 28, col(DT_CHAR, 18), 64, 70000, "interval '1' day  ",
         kSrcLen, kSrcLen, "sixteen characters padded to CHAR(18)"},
        {RVSQL_C_INTERVAL_DAY, iv(3, 0, 1, 0, 0, 0, 0), 28, col(DT_CHAR, 15), 64, -70005, "", 0, 0,
         "sixteen characters in CHAR(15)"},
    };
    Ctx c;
    for (const Row& r : rows)
        check(c, r);
}

TEST(TypedText, Binary)
{
    const std::string two("\x01\xAB", 2);
    Ctx hexc;
    // With this flag bytes become hexadecimal digits, so the limits apply to twice the source
    // length: 2 bytes need 4 characters in the column and in the buffer.
    hexc.z.bin_hex = 1;
    check(hexc, {RVSQL_C_BINARY, two, -99, col(DT_VARCHAR, 4), 64, 70000, "01AB", kSrcLen, kSrcLen,
                 "two digits a byte"});
    check(hexc, {RVSQL_C_BINARY, two, -99, col(DT_VARCHAR, 3), 64, -70005, "", 0, 0, "four digits in 3"});
    check(hexc,
          {RVSQL_C_BINARY, two, -99, col(DT_VARCHAR, 4), 3, -70005, "", 0, 0, "nor in a 3-byte buffer"});
    check(hexc, {RVSQL_C_BINARY, two, -99, col(DT_CHAR, 6), 64, 70000, "01AB  ", kSrcLen, kSrcLen, "padded"});
    // TEXT ignores the flag and stores the bytes themselves.
    check(hexc,
          {RVSQL_C_BINARY, "ab", -99, kText, 64, 70000, "ab", kSrcLen, kSrcLen, "TEXT takes the bytes"});

    // Without the flag the bytes are taken as text of the server code page.
    Ctx gbk(PG_GBK, PG_GBK);
    check(gbk, {RVSQL_C_BINARY, "ab", -99, col(DT_VARCHAR, 2), 64, 70000, "ab", kSrcLen, kSrcLen,
                "the bytes as text"});
    // The four source bytes fit VARCHAR(3) because the half character at the end is left out
    // before the column is compared. All four count as consumed, and the check flag is not needed
    // for this.
    check(gbk, {RVSQL_C_BINARY, "a\xD6\xD0\xD6", -99, col(DT_VARCHAR, 3), 64, 70000, "a\xD6\xD0", kSrcLen,
                kSrcLen, "whole characters of the server code page"});
    check(gbk,
          {RVSQL_C_BINARY, "abc", -99, col(DT_VARCHAR, 2), 64, -70005, "", 0, 0, "longer than the column"});
    // Five bytes for a capacity of 4: the second double-byte character would be split, so 3 bytes
    // go in and the counts of 2 characters and 3 bytes say where to go on.
    check(gbk, {RVSQL_C_BINARY, "a\xD6\xD0\xD6\xD0", -99, kText, 4, 70002, "a\xD6\xD0", 2, 3,
                "TEXT cut after a whole character"});
}

// For character columns the default type means text, so a length of RVSQL_NTS is accepted and
// measured. For binary columns the same C type is read as bytes.
TEST(TypedText, DefaultTypeReadsText)
{
    Ctx c;
    check(c,
          {RVSQL_C_DEFAULT, "abc", -99, kChar5, 64, 70000, "abc  ", kSrcLen, kSrcLen, "default into CHAR"});
    check(c, {RVSQL_C_DEFAULT, "abc", RVSQL_NTS, kText, 64, 70000, "abc", 3, 3, "default into TEXT"});
}

} // namespace

}  // namespace rvi_t_c2d_char_test

// Conversions between the local code pages and UTF-8, GBK <-> GB18030, the
// resume protocol and the width helpers.
#include "text/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_charset_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::string;

// What one converter call reports. In these tests rc is 0 for done, 101 for a full destination and
// -6819 for a text that ends inside a character; chars, consumed and written count characters,
// source bytes and destination bytes.
struct Result {
    int32_t rc;
    uint32_t chars, consumed, written;
    Bytes out;
};

using CpFn = int32_t (*)(const char*, uint32_t, int32_t, char*, uint32_t, uint32_t*, uint32_t*,
                         uint32_t*);
using PairFn = int32_t (*)(const char*, uint32_t, char*, uint32_t, uint32_t*, uint32_t*, uint32_t*);

// Fills the part of the destination that a converter must leave alone, so a stray write shows as a
// changed byte.
constexpr char kGuard = '\x5A';

// The source in a heap block of exactly its size: a converter that reads a
// byte past the given length is stopped by the address sanitizer (a string's
// terminating NUL would hide it).
std::vector<char> exact(const Bytes& in) { return std::vector<char>(in.begin(), in.end()); }
// data() of an empty vector may be null, and the converters get their own test for null buffers.
// Empty input therefore falls back to the string, whose pointer is never null.
const char* src_of(const std::vector<char>& v, const Bytes& in) { return v.empty() ? in.data() : v.data(); }

// Runs a converter into a buffer of `cap` bytes followed by guard bytes and
// checks that nothing beyond the reported length was touched.
Result run(CpFn fn, int32_t cp, const Bytes& in, uint32_t cap = 256) {
    std::vector<char> buf(cap + 16, kGuard);
    const std::vector<char> src = exact(in);
    Result r{};
    r.rc = fn(src_of(src, in), static_cast<uint32_t>(in.size()), cp, buf.data(), cap, &r.chars,
              &r.consumed, &r.written);
    EXPECT_LE(r.written, cap);
    EXPECT_LE(r.consumed, in.size());
    // The check starts at written and not at cap. A converter that puts down half a character,
    // finds no room and backs out would fail here even though it stayed inside its buffer.
    for (size_t k = r.written; k < buf.size(); ++k) EXPECT_EQ(buf[k], kGuard) << "byte " << k;
    r.out.assign(buf.data(), r.written);
    return r;
}

// The same harness for the GBK and GB18030 pair converters, which take no code page argument.
Result run(PairFn fn, const Bytes& in, uint32_t cap = 256) {
    std::vector<char> buf(cap + 16, kGuard);
    const std::vector<char> src = exact(in);
    Result r{};
    r.rc = fn(src_of(src, in), static_cast<uint32_t>(in.size()), buf.data(), cap, &r.chars, &r.consumed,
              &r.written);
    EXPECT_LE(r.written, cap);
    for (size_t k = r.written; k < buf.size(); ++k) EXPECT_EQ(buf[k], kGuard) << "byte " << k;
    r.out.assign(buf.data(), r.written);
    return r;
}

// Results are compared and printed in this form so that a failure shows readable bytes instead of
// broken text.
std::string hex(const Bytes& b) {
    std::string s;
    char t[4];
    // The loop variable has to be unsigned: a negative char would be widened with its sign, and E9
    // would print as FFFFFFE9.
    for (unsigned char c : b) {
        snprintf(t, sizeof t, "%02X ", c);
        s += t;
    }
    return s;
}

// Unpacks a code held in an integer with its first byte highest, dropping leading zero bytes:
// 0x00E5958A gives E5 95 8A and 0x41 gives the single byte 41.
Bytes packed_bytes(uint32_t v) {
    Bytes b;
    bool started = false;
    for (int k = 3; k >= 0; --k) {
        unsigned char c = static_cast<unsigned char>(v >> (8 * k));
        // Once a byte has been written, later zero bytes belong to the code and are kept. The test
        // for k == 0 makes the value 0 come out as one NUL byte instead of nothing.
        if (c || started || k == 0) {
            b.push_back(static_cast<char>(c));
            started = true;
        }
    }
    return b;
}

// One row serves either direction: local is the input and utf8 the expected result, or the other
// way round, depending on the table's test.
struct Vec {
    const char* what;
    int32_t cp;
    Bytes local;
    Bytes utf8;
};

// ------------------------------------------------------------ single vectors
TEST(CharsetVectors, LocalToUtf8) {
    // A code without a mapping becomes U+FFFD (EF BF BD) when it comes from GBK or GB18030, and
    // '?' when it comes from the other tables. Codes containing a NUL need an explicit length, and
    // a literal is split where the next letter or digit would be read as part of the hex escape.
    const Vec cases[] = {
        {"GBK euro", PG_GBK, "\x80", "\xE2\x82\xAC"},
        {"GBK FF", PG_GBK, "\xFF", "\xEF\xBF\xBD"},
        {"GBK B0A1", PG_GBK, "\xB0\xA1", "\xE5\x95\x8A"},
        {"GBK FE50 (private use)", PG_GBK, "\xFE\x50", "\xEE\xA0\x95"},
        {"GBK mixed", PG_GBK, "a\xB0\xA1" "b", "a\xE5\x95\x8A" "b"},
        {"GBK euro after ASCII", PG_GBK, "a\x80", "a\xE2\x82\xAC"},
        {"GB18030 U+10000", PG_GB18030, Bytes("\x90\x30\x81\x30", 4), "\xF0\x90\x80\x80"},
        {"GB18030 U+1F600", PG_GB18030, "\x94\x39\xFC\x36", "\xF0\x9F\x98\x80"},
        {"GB18030 U+10FFFF", PG_GB18030, "\xE3\x32\x9A\x35", "\xF4\x8F\xBF\xBF"},
        {"GB18030 U+0080", PG_GB18030, "\x81\x30\x81\x30", "\xC2\x80"},
        {"GB18030 U+FE10 (2022)", PG_GB18030, "\xA6\xD9", "\xEF\xB8\x90"},
        {"GB18030 U+E78D (2022)", PG_GB18030, "\x84\x31\x82\x36", "\xEE\x9E\x8D"},
        {"GB18030 FE59 (2022)", PG_GB18030, "\xFE\x59", "\xE9\xBE\xB4"},
        {"GB18030 unassigned four-byte", PG_GB18030, "\x84\x31\xA5\x30", "\xEF\xBF\xBD"},
        {"GB18030 above U+10FFFF", PG_GB18030, "\xFE\x39\xFE\x39", "\xEF\xBF\xBD"},
        {"GB18030 FF", PG_GB18030, "\xFF", "\xEF\xBF\xBD"},
        {"GB18030 80", PG_GB18030, "\x80", "\xEF\xBF\xBD"},
        {"BIG5 A440", PG_BIG5, "\xA4\x40", "\xE4\xB8\x80"},
        {"BIG5 unmapped", PG_BIG5, "\x80\x80", "?"},
        {"HKSCS two code points", PG_BIG5, "\x88\x62", "\xC3\x8A\xCC\x84"},
        {"HKSCS supplementary", PG_BIG5, "\x87\x7B", "\xF0\xA1\xB5\x93"},
        {"EUC-JP A4A2", PG_EUC_JP, "\xA4\xA2", "\xE3\x81\x82"},
        {"EUC-JP half-width kana", PG_EUC_JP, "\x8E\xB1", "\xEF\xBD\xB1"},
        {"EUC-JP JIS X 0212", PG_EUC_JP, "\x8F\xB0\xA1", "\xE4\xB8\x82"},
        {"EUC-KR B0A1", PG_EUC_KR, "\xB0\xA1", "\xEA\xB0\x80"},
        {"UHC 8141", PG_EUC_KR, "\x81\x41", "\xEA\xB0\x82"},
        {"KOI8-R C1C2", PG_KOI8R, "\xC1\xC2", "\xD0\xB0\xD0\xB1"},
        {"ISO-8859-9 DD", PG_ISO_8859_9, "\xDD", "\xC4\xB0"},
        {"ISO-8859-9 C1 control", PG_ISO_8859_9, "\x85", "\xC2\x85"},
        {"ISO-8859-11 A1", PG_ISO_8859_11, "\xA1", "\xE0\xB8\x81"},
        {"ISO-8859-11 80 euro", PG_ISO_8859_11, "\x80", "\xE2\x82\xAC"},
        {"ISO-8859-11 unmapped", PG_ISO_8859_11, "\xDB", "?"},
        {"ISO-8859-1 E9", PG_ISO_8859_1, "\xE9", "\xC3\xA9"},
        {"ISO-8859-1 80", PG_ISO_8859_1, "\x80", "\xC2\x80"},
        {"ISO-8859-1 80 after ASCII", PG_ISO_8859_1, "a\x80", "a\xC2\x80"},
        {"ISO-8859-1 ASCII only", PG_ISO_8859_1, "ab", "ab"},
        {"SQL_ASCII copies", PG_SQL_ASCII, "a\xE9", "a\xE9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = run(LocalToUtf, c.cp, c.local);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(hex(r.out), hex(c.utf8));
        // The whole input must be used up, replaced codes included; a result of 0 alone would not
        // show that.
        EXPECT_EQ(r.consumed, c.local.size());
    }
}

TEST(CharsetVectors, Utf8ToLocal) {
    // Two kinds of replacement appear here. A complete sequence without a target becomes A3 BF,
    // the full-width question mark, in GBK and GB18030 and '?' elsewhere. A byte that cannot start
    // a sequence becomes one ASCII '?' by itself, so the two stray bytes 80 BF give two of them.
    const Vec cases[] = {
        {"GBK euro", PG_GBK, "\x80", "\xE2\x82\xAC"},
        {"GBK B0A1", PG_GBK, "\xB0\xA1", "\xE5\x95\x8A"},
        {"GBK U+1F600", PG_GBK, "\xA3\xBF", "\xF0\x9F\x98\x80"},
        {"GB18030 U+10000", PG_GB18030, Bytes("\x90\x30\x81\x30", 4), "\xF0\x90\x80\x80"},
        {"GB18030 U+1F600 computed", PG_GB18030, "\x94\x39\xFC\x36", "\xF0\x9F\x98\x80"},
        {"GB18030 U+10FFFF", PG_GB18030, "\xE3\x32\x9A\x35", "\xF4\x8F\xBF\xBF"},
        {"GB18030 U+FE10 (2022)", PG_GB18030, "\xA6\xD9", "\xEF\xB8\x90"},
        {"GB18030 U+E78D (2022)", PG_GB18030, "\x84\x31\x82\x36", "\xEE\x9E\x8D"},
        {"GB18030 euro", PG_GB18030, "\xA2\xE3", "\xE2\x82\xAC"},
        {"GB18030 overlong", PG_GB18030, "\xA3\xBF", "\xC1\x81"},
        // The edges of each width: the last overlong form and the first valid one.
        {"GB18030 overlong U+007F: the last two-byte overlong", PG_GB18030, "\xA3\xBF", "\xC1\xBF"},
        {"GB18030 U+0080: the first two-byte form", PG_GB18030, "\x81\x30\x81\x30", "\xC2\x80"},
        {"GB18030 overlong U+07FF: the last three-byte overlong", PG_GB18030, "\xA3\xBF", "\xE0\x9F\xBF"},
        {"GB18030 overlong U+FFFF: the last four-byte overlong", PG_GB18030, "\xA3\xBF", "\xF0\x8F\xBF\xBF"},
        {"GB18030 surrogate", PG_GB18030, "\xA3\xBF", "\xED\xA0\x80"},
        {"BIG5 U+1F600", PG_BIG5, "?", "\xF0\x9F\x98\x80"},
        {"BIG5 A440", PG_BIG5, "\xA4\x40", "\xE4\xB8\x80"},
        {"HKSCS supplementary", PG_BIG5, "\x87\x7B", "\xF0\xA1\xB5\x93"},
        {"EUC-JP JIS X 0212", PG_EUC_JP, "\x8F\xB0\xA1", "\xE4\xB8\x82"},
        {"KOI8-R", PG_KOI8R, "\xC1\xC2", "\xD0\xB0\xD0\xB1"},
        {"ISO-8859-11 unmapped", PG_ISO_8859_11, "?", "\xE4\xB8\x80"},
        {"ISO-8859-1 E9", PG_ISO_8859_1, "\xE9", "\xC3\xA9"},
        {"SQL_ASCII", PG_SQL_ASCII, "a?b", "a\xC3\xA9" "b"},
        {"five-byte lead", PG_GBK, "?a", "\xF8" "a"},
        {"stray continuation", PG_GBK, "??", "\x80\xBF"},
        {"stray 80 after ASCII", PG_GBK, "a?", "a\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = run(UtfToLocal, c.cp, c.utf8);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(hex(r.out), hex(c.local));
        EXPECT_EQ(r.consumed, c.utf8.size());
    }
}

// ------------------------------------------------------------ ISO-8859-1
// Only U+0080..U+00FF map to a byte; anything else, overlong forms and
// damaged sequences become '?' and can never produce an ASCII byte.
TEST(CharsetLatin1, FromUtf8MapsOnlyLatin1Range) {
    // C2 and C3 are the only lead bytes that reach the wanted range: C2 80 is (2 << 6) | 0 = 0x80
    // and C3 BF is (3 << 6) | 0x3F = 0xFF. Cutting any other code point down to its low byte could
    // create a quote or a backslash that the input never had.
    const struct {
        Bytes utf8, latin1;
    } cases[] = {
        {"\xC4\xA7", "?"},          // U+0127 would truncate to a quote
        {"\xC5\x9C", "?"},          // U+015C would truncate to a backslash
        {"\xC0\xA7", "?"},          // overlong quote
        {"\xC1\x9C", "?"},          // overlong backslash
        {"\xE0\x80\xA7", "?"},      // three-byte overlong quote
        {"\xE4\xB8\x80", "?"},      // U+4E00
        {"\xF0\x9F\x98\x80", "?"},  // U+1F600
        {"\xC2\x80\xC3\xBF", "\x80\xFF"},
        {"\xC3'", "?'"},            // the quote survives a damaged lead
        {"\xE4\xB8'", "?" "?'"},  // lead and stray continuation
        {"\x80\xFE\xFF", "???"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.utf8));
        Result r = run(UtfToLocal, PG_ISO_8859_1, c.utf8);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(hex(r.out), hex(c.latin1));
        EXPECT_EQ(r.consumed, c.utf8.size());
    }
}

TEST(CharsetLatin1, CutLastCharacter) {
    Result s = run(UtfToLocal, PG_ISO_8859_1, "a\xC3");
    // Strict and lenient calls both stop before the cut character and report one byte consumed;
    // just the return code differs. A caller of the lenient form has to compare consumed with its
    // length to notice the byte left over.
    EXPECT_EQ(s.rc, -6819);
    EXPECT_EQ(s.consumed, 1u);
    EXPECT_EQ(s.out, "a");
    Result l = run(UtfToLocal_ex, PG_ISO_8859_1, "a\xC3");
    EXPECT_EQ(l.rc, 0);
    EXPECT_EQ(l.consumed, 1u);
    EXPECT_EQ(l.out, "a");
}

// ------------------------------------------------------------ damaged input
// A malformed multi-byte character gives up only its lead byte: an ASCII
// byte after it is converted as itself.
TEST(CharsetDamaged, AsciiBytesAreNeverSwallowedOrCreated) {
    // After a lead byte is given up, conversion starts again at the very next byte. For 81 30 81
    // 27 the first 81 is replaced, 30 comes out as '0', the second 81 is replaced as well, and 27
    // survives as the quote. In 8F A1 80 no byte is ASCII, and the three bytes together give one
    // '?'.
    const Vec to_utf8[] = {
        {"GBK lead + quote", PG_GBK, "\x81'x", "\xEF\xBF\xBD'x"},
        {"GBK lead + backslash unmapped", PG_GBK, "\xA1\\", "\xEF\xBF\xBD\\"},
        {"BIG5 lead + quote", PG_BIG5, "\xA4'", "?'"},
        {"EUC-KR lead + quote", PG_EUC_KR, "\xB0'", "?'"},
        {"EUC-JP 8F + quote", PG_EUC_JP, "\x8F\xB0'", "?" "?'"},
        {"EUC-JP lead + quote", PG_EUC_JP, "\xA4'", "?'"},
        {"GB18030 lead + quote", PG_GB18030, "\x81'", "\xEF\xBF\xBD'"},
        {"GB18030 bad third byte", PG_GB18030, "\x81\x30'0", "\xEF\xBF\xBD" "0'0"},
        {"GB18030 bad fourth byte", PG_GB18030, "\x81\x30\x81'", "\xEF\xBF\xBD" "0\xEF\xBF\xBD'"},
        // 8F 07 0A 01 would compute to U+0027 by the linear rule
        {"GB18030 no computed quote", PG_GB18030, "\x8F\x07\x0A\x01", "\xEF\xBF\xBD\x07\x0A\x01"},
        {"GB18030 lead + 7F", PG_GB18030, "\x81\x7F", "\xEF\xBF\xBD\x7F"},
        {"GB18030 lead, digit, blank: three bytes only", PG_GB18030, "\x81\x30 ", "\xEF\xBF\xBD" "0 "},
        {"EUC-JP 8F with third byte 80", PG_EUC_JP, "\x8F\xA1\x80", "?"},
        {"EUC-KR 80", PG_EUC_KR, "\x80", "?"},
        {"EUC-JP 80", PG_EUC_JP, "\x80", "?"},
    };
    for (const auto& c : to_utf8) {
        SCOPED_TRACE(c.what);
        Result r = run(LocalToUtf, c.cp, c.local);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(hex(r.out), hex(c.utf8));
    }
    // E4 B8 before a quote is an incomplete sequence, so each of its two bytes gives its own '?'.
    // F4 90 80 80 is complete but works out to (4 << 18) | (0x10 << 12) = 0x110000, one past the
    // last code point, and is replaced as a whole.
    const Vec to_local[] = {
        {"UTF-8 lead + quote to GBK", PG_GBK, "?'", "\xC3'"},
        {"UTF-8 three-byte lead + quote", PG_GB18030, "?" "?'", "\xE4\xB8'"},
        {"overlong quote to GB18030", PG_GB18030, "\xA3\xBF", "\xC0\xA7"},
        {"four-byte overlong quote to GB18030", PG_GB18030, "\xA3\xBF", "\xF0\x80\x80\xA7"},
        {"above U+10FFFF to GB18030", PG_GB18030, "\xA3\xBF", "\xF4\x90\x80\x80"},
        {"overlong to BIG5", PG_BIG5, "?", "\xC0\xA7"},
    };
    for (const auto& c : to_local) {
        SCOPED_TRACE(c.what);
        Result r = run(UtfToLocal, c.cp, c.utf8);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(hex(r.out), hex(c.local));
    }
}

// ------------------------------------------------------------ resume protocol
TEST(CharsetResume, FullDestinationStopsBeforeTheCharacter) {
    // The character needs three bytes and has two, so nothing at all is written or consumed. The
    // caller can retry from the same place with more room.
    Result r = run(LocalToUtf, PG_GBK, "\xB0\xA1\xB0\xA1", 2);
    EXPECT_EQ(r.rc, 101);
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(r.written, 0u);
    EXPECT_EQ(r.chars, 0u);

    // Three of the five bytes take the first character. The remaining two are too few for the
    // second, and the counts cover the first one alone.
    r = run(LocalToUtf, PG_GBK, "\xB0\xA1\xB0\xA1", 5);
    EXPECT_EQ(r.rc, 101);
    EXPECT_EQ(r.consumed, 2u);
    EXPECT_EQ(r.written, 3u);
    EXPECT_EQ(r.chars, 1u);

    // exactly full with source left
    r = run(LocalToUtf, PG_GBK, "ab", 1);
    EXPECT_EQ(r.rc, 101);
    EXPECT_EQ(r.consumed, 1u);
    // A destination that fills up together with the end of the source is a success; 101 needs
    // source bytes still waiting.
    r = run(LocalToUtf, PG_GBK, "ab", 2);
    EXPECT_EQ(r.rc, 0);

    // The result would be the four bytes 94 39 FC 36, one more than there is room for.
    r = run(UtfToLocal, PG_GB18030, "\xF0\x9F\x98\x80", 3);
    EXPECT_EQ(r.rc, 101);
    EXPECT_EQ(r.consumed, 0u);
    // FE 50 grows from two bytes to four in GB18030, so a buffer sized by the source length is not
    // enough.
    r = run(GbkToGb18030, "\xFE\x50", 3);
    EXPECT_EQ(r.rc, 101);
    EXPECT_EQ(r.consumed, 0u);
    r = run(GbkToGb18030, "\xB0\xA1", 2);  // a copied character that just fits
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.consumed, 2u);
    r = run(LocalToUtf, PG_ISO_8859_1, "\xE9", 2);  // two bytes that just fit
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.written, 2u);
    // The 'a' takes the single byte of room. A2 E3 would shrink to one byte, 80, but even that has
    // no place, so the call stops after one source byte.
    r = run(Gb18030ToGbk, "a\xA2\xE3", 1);
    EXPECT_EQ(r.rc, 101);
    EXPECT_EQ(r.consumed, 1u);
}

TEST(CharsetResume, CutLastCharacterStrictAndLenient) {
    // whole is the number of source bytes in complete characters at the front: for a B0 A1 B0 it
    // is 1 + 2 = 3. The three GB18030 rows cut a four-byte code after its first, second and third
    // byte, and each must fall back to the byte after x.
    const struct {
        CpFn strict, lenient;
        int32_t cp;
        Bytes in;
        uint32_t whole;
    } cases[] = {
        {LocalToUtf, LocalToUtf_ex, PG_GBK, "a\xB0\xA1\xB0", 3},
        {LocalToUtf, LocalToUtf_ex, PG_BIG5, "\xA4", 0},
        {LocalToUtf, LocalToUtf_ex, PG_EUC_JP, "\x8F\xB0", 0},
        {LocalToUtf, LocalToUtf_ex, PG_GB18030, "x\x81", 1},
        {LocalToUtf, LocalToUtf_ex, PG_GB18030, "x\x81\x30", 1},
        {LocalToUtf, LocalToUtf_ex, PG_GB18030, "x\x81\x30\x81", 1},
        {UtfToLocal, UtfToLocal_ex, PG_GBK, "a\xE5\x95", 1},
        {UtfToLocal, UtfToLocal_ex, PG_GB18030, "\xF0\x9F\x98", 0},
        {UtfToLocal, UtfToLocal_ex, PG_SQL_ASCII, "\xC3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.in));
        Result s = run(c.strict, c.cp, c.in);
        EXPECT_EQ(s.rc, -6819);
        EXPECT_EQ(s.consumed, c.whole);
        Result l = run(c.lenient, c.cp, c.in);
        EXPECT_EQ(l.rc, 0);
        EXPECT_EQ(l.consumed, c.whole);
        // The lenient form changes the return code but neither the output nor the stopping place.
        EXPECT_EQ(l.out, s.out);
    }
}

// Converting piecewise with every capacity gives the one-shot result.
TEST(CharsetResume, PiecewiseEqualsWhole) {
    // The inputs mix ASCII runs with characters of several widths, so different capacities make
    // the cut fall at many different places.
    const struct {
        CpFn fn;
        int32_t cp;
        Bytes in;
    } cases[] = {
        {LocalToUtf, PG_GBK, "SELECT '\xB0\xA1\x80\xFF' FROM t \xFE\x50 x"},
        {LocalToUtf, PG_GB18030, "\x90\x30\x81\x30" "ab\xA6\xD9\x81\x30\x81\x30\xC4\xE3"},
        {LocalToUtf, PG_EUC_JP, "\x8F\xB0\xA1\xA4\xA2\x8E\xB1z"},
        {LocalToUtf, PG_KOI8R, "\xC1\xC2 hello \xC3"},
        {LocalToUtf, PG_ISO_8859_1, "caf\xE9 \xFF"},
        {UtfToLocal, PG_GB18030, "x\xF0\x9F\x98\x80\xE5\x95\x8A" "abc\xC3\xA9"},
        {UtfToLocal, PG_GBK, "\xE2\x82\xAC\xE5\x95\x8A\xF0\x9F\x98\x80 yz"},
        {UtfToLocal, PG_ISO_8859_1, "caf\xC3\xA9\xE4\xB8\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.in));
        Result whole = run(c.fn, c.cp, c.in, 1024);
        ASSERT_EQ(whole.rc, 0);
        // Four is the smallest usable capacity, since the longest single result here takes four
        // bytes. With less room, a call could consume nothing and the loop would make no progress.
        for (uint32_t cap = 4; cap <= 12; ++cap) {
            Bytes got;
            uint32_t pos = 0, chars = 0;
            // The bound keeps a converter that never finishes from hanging the test; pos would
            // then fall short of the input size and fail the check after the loop.
            for (int guard = 0; guard < 1000; ++guard) {
                // Resuming means starting again at the first byte not consumed. No state is
                // carried between calls, so each call must end on a character boundary.
                Result r = run(c.fn, c.cp, c.in.substr(pos), cap);
                got += r.out;
                pos += r.consumed;
                chars += r.chars;
                if (r.rc == 0) break;
                ASSERT_EQ(r.rc, 101);
                ASSERT_GT(r.consumed, 0u);
            }
            EXPECT_EQ(pos, c.in.size());
            EXPECT_EQ(hex(got), hex(whole.out)) << "cap " << cap;
            // Equal totals show that no character was counted twice or skipped at a buffer
            // boundary.
            EXPECT_EQ(chars, whole.chars);
        }
    }
}

// ------------------------------------------------------------ GBK <-> GB18030
TEST(CharsetGbkGb18030, Pairs) {
    // Rows whose two sides are equal are plain copies. The others change length, from two bytes to
    // four or, for the euro sign, from one to two, and must come back to the original code.
    const struct {
        Bytes gbk, gb;
    } both_ways[] = {
        {"\xFE\x50", "\x83\x36\xC9\x34"},
        {"\xFE\x51", "\xFE\x51"},
        {"\xFE\x9F", "\x83\x36\xCF\x39"},
        {"\xFE\x59", "\x82\x35\x90\x37"},  // moved by the 2022 revision
        {"\x80", "\xA2\xE3"},
        {"a\xB0\xA1z", "a\xB0\xA1z"},
    };
    for (const auto& c : both_ways) {
        SCOPED_TRACE(hex(c.gbk));
        Result a = run(GbkToGb18030, c.gbk);
        EXPECT_EQ(a.rc, 0);
        EXPECT_EQ(hex(a.out), hex(c.gb));
        Result b = run(Gb18030ToGbk, c.gb);
        EXPECT_EQ(b.rc, 0);
        EXPECT_EQ(hex(b.out), hex(c.gbk));
    }
    // other four-byte codes pass unchanged
    Result r = run(Gb18030ToGbk, "\x90\x30\x81\x30");
    EXPECT_EQ(hex(r.out), hex("\x90\x30\x81\x30"));
    // The four bytes count as one character although they are only copied.
    EXPECT_EQ(r.chars, 1u);
    // single bytes outside 81..FE (the 80 right after ASCII too) are copied
    r = run(Gb18030ToGbk, "a\x80\xFF");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(hex(r.out), hex("a\x80\xFF"));
}

TEST(CharsetGbkGb18030, CutLastCharacter) {
    // The plain form copies a lead byte at the end of the text as it stands and reports success,
    // whereas strict conversion to UTF-8 answers -6819 in that place. The _ex form stops before
    // the byte, so the caller can join it to the next piece.
    Result p = run(GbkToGb18030, "a\x81");
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.out, "a\x81");
    EXPECT_EQ(p.consumed, 2u);
    Result e = run(GbkToGb18030_ex, "a\x81");
    EXPECT_EQ(e.rc, 0);
    EXPECT_EQ(e.out, "a");
    EXPECT_EQ(e.consumed, 1u);

    // The same pair of behaviours for a four-byte code that lost its last byte: copied by the
    // plain form, held back by the _ex form.
    p = run(Gb18030ToGbk, "a\x81\x30\x81");
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(hex(p.out), hex("a\x81\x30\x81"));
    e = run(Gb18030ToGbk_ex, "a\x81\x30\x81");
    EXPECT_EQ(e.rc, 0);
    EXPECT_EQ(e.out, "a");
    EXPECT_EQ(e.consumed, 1u);
    e = run(Gb18030ToGbk_ex, "a\x81\x30");  // two bytes left: still a four-byte start
    EXPECT_EQ(e.rc, 0);
    EXPECT_EQ(e.out, "a");
    EXPECT_EQ(e.consumed, 1u);
    // remaining bytes that do not fit
    p = run(Gb18030ToGbk, "a\x81\x30\x81", 3);
    // After 'a' there are two bytes of room for a three-byte rest. It is not split, so the call
    // reports a full destination with one byte consumed.
    EXPECT_EQ(p.rc, 101);
    EXPECT_EQ(p.consumed, 1u);
}

// ------------------------------------------------------------ every table entry
// Every LU pair converts to its UTF-8, every UL pair to its local code, and
// where the mapping is one-to-one both directions meet.
TEST(CharsetTables, EveryEntryConverts) {
    const int32_t cps[] = {PG_GBK,    PG_BIG5,       PG_ISO_8859_9, PG_EUC_JP,
                           PG_EUC_KR, PG_KOI8R,      PG_GB18030,    PG_ISO_8859_11};
    for (int32_t cp : cps) {
        SCOPED_TRACE(zv_get_code_str_by_id(cp));
        const charset_map_pair *lu, *ul;
        uint32_t nlu, nul;
        // The second argument picks the direction: 1 for local to UTF-8, 0 for UTF-8 to local.
        ASSERT_EQ(choose_map(cp, 1, &lu, &nlu), 0);
        ASSERT_EQ(choose_map(cp, 0, &ul, &nul), 0);
        ASSERT_GT(nlu, 0u);
        ASSERT_GT(nul, 0u);
        uint32_t one_to_one = 0, bad = 0;
        for (uint32_t k = 0; k < nlu; ++k) {
            if (k) {
                // Keys must rise strictly, because the binary search depends on it. The strict
                // comparison also rules out a key that occurs twice.
                ASSERT_LT(lu[k - 1].from, lu[k].from);
            }
            Bytes local = packed_bytes(lu[k].from), utf8 = packed_bytes(lu[k].to);
            // Eight bytes leave room to spare, as a packed result has four at most. A wrong longer
            // result therefore shows as wrong bytes and not merely as a full buffer.
            Result r = run(LocalToUtf, cp, local, 8);
            if (r.rc != 0 || r.out != utf8 || r.consumed != local.size()) {
                // At most four failures are printed for each code page, from both loops together,
                // while bad goes on counting for the check at the end.
                if (++bad < 5) ADD_FAILURE() << "LU " << hex(local) << "-> " << hex(r.out);
            }
            // The search returns a nearby index when the key is absent, so the entry's own key has
            // to be compared before the entry is used.
            int32_t j = bin_search2(ul, nul, lu[k].to);
            // Where several local codes share one character, only the code that the reverse table
            // names can make the round trip. The others are left out here; the direct loops still
            // cover them.
            if (j >= 0 && ul[j].from == lu[k].to && ul[j].to == lu[k].from) {
                ++one_to_one;
                Result b = run(UtfToLocal, cp, utf8, 8);
                if (b.rc != 0 || b.out != local) {
                    if (++bad < 5) ADD_FAILURE() << "UL " << hex(utf8) << "-> " << hex(b.out);
                }
            }
        }
        for (uint32_t k = 0; k < nul; ++k) {
            if (k) {
                ASSERT_LT(ul[k - 1].from, ul[k].from);
            }
            Bytes utf8 = packed_bytes(ul[k].from), local = packed_bytes(ul[k].to);
            Result r = run(UtfToLocal, cp, utf8, 8);
            if (r.rc != 0 || r.out != local) {
                if (++bad < 5) ADD_FAILURE() << "UL " << hex(utf8) << "-> " << hex(r.out);
            }
        }
        EXPECT_EQ(bad, 0u);
        // Keeps the round trip check from passing on hardly any entries: more than nine tenths of
        // the local codes must take part.
        EXPECT_GT(one_to_one, nlu * 9 / 10);
    }
    // GB18030 covers the whole BMP outside ASCII and the surrogates.
    uint32_t n;
    ASSERT_EQ(choose_map(PG_GB18030, 1, nullptr, &n), 0);
    // 65536 code points less 128 for ASCII and 2048 surrogates leave 63360. The null argument asks
    // for the count without the table.
    EXPECT_EQ(n, 63360u);
    EXPECT_EQ(choose_map(PG_UTF8, 1, nullptr, &n), -2011);
    // This encoding has no table although it converts both ways in the tests above, so a failing
    // choose_map does not mean that an encoding is unsupported.
    EXPECT_EQ(choose_map(PG_ISO_8859_1, 0, nullptr, &n), -2011);
}

TEST(CharsetTables, Gb18030SupplementaryPlanesRoundTrip) {
    // The step of 977 gives 1074 samples over the sixteen planes. As it is no multiple of ten, the
    // last GB18030 digit changes from one sample to the next.
    for (uint32_t cp = 0x10000; cp <= 0x10FFFF; cp += 977) {
        uint32_t u8 = zv_unicode2utf8(cp);
        // The shifted values still carry higher bits, so the helpers must take just the low eight
        // bits of each argument.
        uint32_t gb = zv_utf8_gb18030_ex(u8 >> 24, u8 >> 16, u8 >> 8, u8);
        // Zero is the helper's answer for a sequence it does not convert, so it must not occur in
        // this range.
        ASSERT_NE(gb, 0u);
        EXPECT_EQ(zv_gb18030_utf8_ex(gb >> 24, gb >> 16, gb >> 8, gb), u8);
        Result a = run(UtfToLocal, PG_GB18030, packed_bytes(u8));
        EXPECT_EQ(a.out, packed_bytes(gb));
        Result b = run(LocalToUtf, PG_GB18030, packed_bytes(gb));
        EXPECT_EQ(b.out, packed_bytes(u8));
    }
}

// ------------------------------------------------------------ unsupported ids
TEST(CharsetFrontDoors, IdsWithoutConversion) {
    // An id without a conversion returns 0 with nothing consumed or written. A caller that looks
    // at the return code alone would take the text for converted.
    for (int32_t cp : {0, int32_t(PG_UTF8), int32_t(PG_UTF16), 13, -1}) {
        SCOPED_TRACE(cp);
        Result a = run(LocalToUtf, cp, "\xB0\xA1");
        EXPECT_EQ(a.rc, 0);
        EXPECT_EQ(a.written, 0u);
        EXPECT_EQ(a.consumed, 0u);
        Result b = run(UtfToLocal_ex, cp, "\xC3\xA9");
        EXPECT_EQ(b.rc, 0);
        EXPECT_EQ(b.written, 0u);
    }
    // The counts start at 9 so that a call which forgets to set them cannot pass as having
    // reported 0.
    uint32_t chars = 9, consumed = 9, written = 9;
    EXPECT_EQ(UtfToLocal_convert_with_map("a", 1, PG_ISO_8859_1, nullptr, 0, &chars, &consumed,
                                          &written, 0),
              -2011);
    // null buffers: nothing read or written
    EXPECT_EQ(LocalToUtf(nullptr, 5, PG_GBK, nullptr, 5, &chars, &consumed, &written), 0);
    EXPECT_EQ(consumed, 0u);
    // A missing destination counts as full while source bytes wait, whatever capacity is passed
    // along with it.
    EXPECT_EQ(LocalToUtf("ab", 2, PG_GBK, nullptr, 5, &chars, &consumed, &written), 101);
    // The three count pointers are optional and may be null.
    EXPECT_EQ(LocalToUtf("ab", 2, PG_GBK, nullptr, 5, nullptr, nullptr, nullptr), 101);
}

// ------------------------------------------------------------ widths
TEST(CharsetWidth, EncodingMblen) {
    // The first byte decides the width, except in GB18030, where the second does: 81 40 is a
    // two-byte code, 81 30 a four-byte one. A second byte that fits neither form, such as 7F or
    // FF, also gives 4. Ids without a known width give 0.
    const struct {
        int32_t cp;
        Bytes text;
        int32_t width;
    } cases[] = {
        {PG_GB18030, Bytes("\x81\x30", 2), 4}, {PG_GB18030, "\x81\x40", 2},
        {PG_GB18030, "\x80", 1},               {PG_GB18030, "\x81\xFF", 4},
        {PG_GB18030, "\x81\x7F", 4},           {PG_GBK, "\x81\x30", 2},
        {PG_GBK, "\x80", 1},                   {PG_BIG5, "\x80", 2},
        {PG_EUC_JP, "\x80", 1},                {PG_EUC_JP, "\x8F", 3},
        {PG_EUC_JP, "\x8E", 2},                {PG_EUC_KR, "\x81", 2},
        {PG_UTF8, "\xC3", 2},                  {PG_UTF8, "\xE4", 3},
        {PG_UTF8, "\xF0", 4},                  {PG_UTF8, "\xF8", 5},
        {PG_UTF8, "\xFC", 6},                  {PG_UTF8, "\xFE", 1},
        // both ends of every lead-byte range, and the byte after
        {PG_UTF8, "\x7F", 1},                  {PG_UTF8, "\xC0", 2},
        {PG_UTF8, "\xDF", 2},                  {PG_UTF8, "\xE0", 3},
        {PG_UTF8, "\xEF", 3},                  {PG_UTF8, "\xF7", 4},
        {PG_UTF8, "\xFB", 5},                  {PG_UTF8, "\xFD", 6},
        {PG_GBK, "\xFE\xA1", 2},               {PG_GBK, "\xFF", 1},
        {PG_GB18030, "\xFE\x30", 4},           {PG_GB18030, "\xFF", 1},
        {PG_BIG5, "\x7F", 1},                  {PG_EUC_KR, "\x80", 1},
        {PG_EUC_JP, "\x81", 2},
        {PG_UTF8, "\x80", 1},                  {PG_UTF16, "a", 2},
        {PG_KOI8R, "\xC1", 1},                 {PG_ISO_8859_1, "\xE9", 1},
        {13, "a", 0},                          {0, "a", 0},
    };
    for (const auto& c : cases) {
        // The padding gives the GB18030 rule a second byte to look at when the row has just one.
        Bytes t = c.text + Bytes(2, '\0');
        EXPECT_EQ(encoding_mblen(c.cp, t.data(), 0), c.width) << c.cp << " " << hex(c.text);
    }
    // The last argument is an offset into the text: at 1 the lead byte B0 is examined, not the
    // 'a'.
    EXPECT_EQ(encoding_mblen(PG_GBK, "a\xB0\xA1", 1), 2);
    // The table is indexed by encoding id. It is not a list of widths for every id: 12, which is
    // PG_UTF16, holds 0 although encoding_mblen gives it 2.
    const uint8_t fixed[13] = {0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0};
    for (int k = 0; k < 13; ++k) EXPECT_EQ(pg_mblen_arr[k], fixed[k]) << k;
}

TEST(CharsetWidth, AsciiPrefix) {
    // The run ends at the first byte with its top bit set, found within a word or in the tail;
    // the bytes past len are never part of it.
    const struct {
        const char* text;
        uint64_t len;
        uint64_t want;
        const char* why;
    } rows[] = {
        {"", 0, 0, "empty"},
        {"abc", 3, 3, "a tail only"},
        {"\x80" "bc", 3, 0, "a first byte of 0x80"},
        {"01234567", 8, 8, "one whole word"},
        {"0123456789abcdef0", 17, 17, "two words and a tail"},
        {"012\xC3\xA9" "567", 8, 3, "inside the first word"},
        {"01234567\xFF", 9, 8, "the first byte of the tail"},
        {"0123456789abcde\xB0", 16, 15, "the last byte of the second word"},
        {"01234567\xFF", 8, 8, "a high byte past len"},
        {"0123\x7F" "567", 8, 8, "0x7F is ASCII"},
    };
    for (const auto& r : rows) EXPECT_EQ(zv_ascii_prefix_len(r.text, r.len), r.want) << r.why;
    // Every length up to three words, at every start address, with no high byte or one at
    // each place (also just past len): the word and half word read at the text's end must
    // neither miss a high byte nor see one beyond the text.
    for (uint64_t len = 0; len <= 24; ++len) {
        for (uint64_t at = 0; at <= 8; ++at) {
            // -1 stands for no high byte, and high == len puts one directly behind the text, where
            // it must not count. Over all lengths and start addresses this makes 3150
            // combinations.
            for (int64_t high = -1; high <= static_cast<int64_t>(len); ++high) {
                // The eight extra bytes keep the position just past the text inside the buffer.
                std::vector<char> buf(at + len + 8, 'a');
                // The value changes with the place, from 0x80 up to 0x98, so that detection cannot
                // depend on one particular byte.
                if (high >= 0) buf[at + static_cast<uint64_t>(high)] = static_cast<char>(0x80 + high);
                const uint64_t want = high >= 0 && static_cast<uint64_t>(high) < len ? static_cast<uint64_t>(high) : len;
                ASSERT_EQ(zv_ascii_prefix_len(buf.data() + at, len), want)
                    << "length " << len << ", start " << at << ", high byte at " << high;
            }
        }
    }
}

TEST(CharsetWidth, ValidCharsAndNames) {
    uint32_t chars = 0, bytes = 0;
    EXPECT_EQ(zv_get_valid_chars("a\xB0\xA1" "b", 4, PG_GBK, &chars, &bytes), 0);
    EXPECT_EQ(chars, 3u);
    EXPECT_EQ(bytes, 4u);
    // On a cut text the counts still describe the complete part, here two characters in three
    // bytes, so a caller can use that much and keep the rest.
    EXPECT_EQ(zv_get_valid_chars("a\xB0\xA1\xB0", 4, PG_GBK, &chars, &bytes), -6819);
    EXPECT_EQ(chars, 2u);
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(zv_get_valid_chars("a\x81", 2, PG_GB18030, &chars, &bytes), -6819);
    EXPECT_EQ(bytes, 1u);
    EXPECT_EQ(zv_get_valid_chars("a\x81\x30\x81", 4, PG_GB18030, &chars, &bytes), -6819);
    EXPECT_EQ(bytes, 1u);
    EXPECT_EQ(zv_get_valid_chars("abc", 3, 99, &chars, &bytes), 0);  // counts bytes, ends
    EXPECT_EQ(chars, 3u);

    uint32_t last = 9;
    // The third argument receives the index of the last complete character and not a count: three
    // characters give 2, two give 1. An empty text gives 0 as well.
    EXPECT_EQ(zv_utf8_char_number("", 0, &last, &bytes), 0);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(zv_utf8_char_number("a\xC3\xA9\xE5\x95\x8A", 6, &last, &bytes), 0);
    EXPECT_EQ(last, 2u);
    EXPECT_EQ(bytes, 6u);
    EXPECT_EQ(zv_utf8_char_number("a\xC3\xA9\xE5\x95", 5, &last, &bytes), -6819);
    EXPECT_EQ(last, 1u);
    EXPECT_EQ(bytes, 3u);

    uint32_t w = 0;
    // E3 80 80 is U+3000, the full-width space, and w receives its width in bytes. With a length
    // of 2 the character is incomplete and is no space.
    EXPECT_EQ(zv_is_space_SBC_case("\xE3\x80\x80", 3, &w, PG_UTF8), 1);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(zv_is_space_SBC_case("\xE3\x80\x80", 2, &w, PG_UTF8), 0);
    EXPECT_EQ(zv_is_space_SBC_case("\xA1\xA1", 2, &w, PG_GB18030), 1);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(zv_is_space_SBC_case("\xA1\xA1", 2, &w, PG_EUC_KR), 1);
    EXPECT_EQ(zv_is_space_SBC_case("\xA1\xA1", 1, &w, PG_GBK), 0);
    // Big5 has its full-width space at A1 40, so A1 A1 is another character there.
    EXPECT_EQ(zv_is_space_SBC_case("\xA1\xA1", 2, &w, PG_BIG5), 0);

    EXPECT_STREQ(zv_get_code_str_by_id(1), "PG_UTF8");
    EXPECT_STREQ(zv_get_code_str_by_id(10), "PG_GB18030");
    EXPECT_STREQ(zv_get_code_str_by_id(12), "PG_UTF16");
    // Ids run from 1 to 12; the names and pg_check_encoding agree on both ends of that range.
    EXPECT_STREQ(zv_get_code_str_by_id(13), "UNKNOWN");
    EXPECT_STREQ(zv_get_code_str_by_id(0), "UNKNOWN");
    EXPECT_EQ(pg_check_encoding(1), 1);
    EXPECT_EQ(pg_check_encoding(12), 1);
    EXPECT_EQ(pg_check_encoding(13), 0);
    EXPECT_EQ(pg_check_encoding(0), 0);
}

TEST(CharsetWidth, UnicodeValues) {
    uint32_t v[16], n = 0;
    // Five bytes give four values, because B0 A1 is one character. FF and 80 follow the same rules
    // as in the conversion to UTF-8: the replacement character and the euro sign.
    EXPECT_EQ(zv_get_char_unicode_vals("A\xB0\xA1\xFF\x80", 5, PG_GBK, v, &n), 0);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(v[0], 0x41u);
    EXPECT_EQ(v[1], 0x554Au);
    EXPECT_EQ(v[2], 0xFFFDu);
    EXPECT_EQ(v[3], 0x20ACu);
    EXPECT_EQ(zv_get_char_unicode_vals("\x94\x39\xFC\x36" "a", 5, PG_GB18030, v, &n), 0);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(v[0], 0x1F600u);
    EXPECT_EQ(zv_get_char_unicode_vals("a\0b", 3, PG_UTF8, v, &n), 0);  // stops at NUL
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(zv_get_char_unicode_vals("ab", 1, PG_UTF8, v, &n), 0);  // and at the length
    EXPECT_EQ(n, 1u);
    // The cut character is reported through the return code, and the value decoded before it stays
    // valid with n at 1.
    EXPECT_EQ(zv_get_char_unicode_vals("\xC3\xA9\xE5\x95", 4, PG_UTF8, v, &n), -6819);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(v[0], 0xE9u);
    EXPECT_EQ(zv_get_char_unicode_vals("\xC1\xDB", 2, PG_KOI8R, v, &n), 0);
    EXPECT_EQ(v[0], 0x430u);
    EXPECT_EQ(zv_get_char_unicode_vals("\xDB", 1, PG_ISO_8859_11, v, &n), 0);
    // A code without a mapping yields the value of '?', matching the byte that LocalToUtf writes
    // for it.
    EXPECT_EQ(v[0], uint32_t('?'));
    EXPECT_EQ(zv_get_char_unicode_vals("ab", 2, PG_UTF16, v, &n), -2011);
}

TEST(CharsetHelpers, PackedForms) {
    EXPECT_EQ(zv_unicode2utf8(0x41), 0x41u);
    // The result holds the UTF-8 bytes as one integer, first byte highest. For A4 the lead is C0 |
    // (A4 >> 6) = C2 and the trail is 80 | (A4 & 3F) = A4, hence C2A4.
    EXPECT_EQ(zv_unicode2utf8(0xA4), 0xC2A4u);
    EXPECT_EQ(zv_unicode2utf8(0x554A), 0xE5958Au);
    EXPECT_EQ(zv_unicode2utf8(0x10000), 0xF0908080u);
    // A value above U+10FFFF turns into the packed form of U+FFFD, not into an error code.
    EXPECT_EQ(zv_unicode2utf8(0x110000), 0xEFBFBDu);
    // Both sides of every width step.
    EXPECT_EQ(zv_unicode2utf8(0x7F), 0x7Fu);
    EXPECT_EQ(zv_unicode2utf8(0x80), 0xC280u);
    EXPECT_EQ(zv_unicode2utf8(0x7FF), 0xDFBFu);
    EXPECT_EQ(zv_unicode2utf8(0x800), 0xE0A080u);
    EXPECT_EQ(zv_unicode2utf8(0xFFFF), 0xEFBFBFu);
    EXPECT_EQ(zv_unicode2utf8(0x10FFFF), 0xF48FBFBFu);
    EXPECT_EQ(zv_utf82unicode(0x7F, 0, 0, 0), 0x7Fu);
    EXPECT_EQ(zv_utf82unicode(0x80, 0x80, 0, 0), 0xFFFDu);  // starts no sequence
    EXPECT_EQ(zv_utf82unicode(0xF8, 0x88, 0x80, 0x80), 0xFFFDu);
    EXPECT_EQ(zv_utf82unicode(0xF0, 0x9F, 0x98, 0x80), 0x1F600u);
    // (5 << 12) | (0x15 << 6) | 0x0A = 0x554A. The unused fourth argument is 0.
    EXPECT_EQ(zv_utf82unicode(0xE5, 0x95, 0x8A, 0), 0x554Au);
    EXPECT_EQ(utf8_to_unicode_value(0xC2A4), 0xA4u);
    EXPECT_EQ(zv_gb18030_utf8_ex(0x90, 0x30, 0x81, 0x30), 0xF0908080u);
    // The linear rule would turn these bytes into a quote, so the helper has to check the range of
    // each byte before it computes.
    EXPECT_EQ(zv_gb18030_utf8_ex(0x8F, 0x07, 0x0A, 0x01), 0xEFBFBDu);
    EXPECT_EQ(zv_gb18030_utf8_ex(0x81, 0x30, 0x81, 0x30), 0xEFBFBDu);  // a BMP code: table
    // U+1F600 lies 62976 past U+10000. Dividing by 10, 126 and 10 leaves the remainders 6, 123 and
    // 9 and the quotient 4, and adding these to 30, 81, 30 and 90 gives 94 39 FC 36.
    EXPECT_EQ(zv_utf8_gb18030_ex(0xF0, 0x9F, 0x98, 0x80), 0x9439FC36u);
    EXPECT_EQ(zv_utf8_gb18030_ex(0xF0, 0x80, 0x80, 0xA7), 0u);
    // A three-byte sequence is a BMP character, which is a matter for the table; the helper
    // computes four-byte forms only.
    EXPECT_EQ(zv_utf8_gb18030_ex(0xE5, 0x95, 0x8A, 0), 0u);

    const charset_map_pair t[] = {{2, 20}, {4, 40}, {9, 90}};
    EXPECT_EQ(bin_search2(t, 3, 4), 1);
    EXPECT_EQ(bin_search2(t, 3, 9), 2);
    // A miss gives the index of some entry and no error, so a caller must compare from with its
    // key. The empty table below is the case that gives -1.
    int32_t k = bin_search2(t, 3, 5);
    EXPECT_NE(t[k].from, 5u);
    EXPECT_EQ(bin_search2(t, 0, 5), -1);
    EXPECT_EQ(bin_search2(t, 3, 1), 0);   // below the first entry
    EXPECT_EQ(bin_search2(t, 3, 10), 2);  // above the last: never past it
}

// Seven codes of the Big5 base set, each with its character and, back from
// UTF-8, the code the character takes: itself, or the code a character
// mapped twice already had (U+FF0F A241, U+FF3C A242, U+5341 A451, U+5345
// A4CA).  UTF-8 bytes worked out by hand from the code points.
TEST(CharsetBig5, BaseSetCodesBothWays) {
    // back differs from big5 where two codes share one character: A2CC and A451 both give U+5341,
    // and the way back always ends at A451. For those codes, converting to UTF-8 and back does not
    // restore the original bytes.
    const struct {
        const char* what;
        Bytes big5;
        uint32_t cp;
        Bytes utf8;
        Bytes back;
    } cases[] = {
        {"A15A box drawing", "\xA1\x5A", 0x2574, "\xE2\x95\xB4", "\xA1\x5A"},
        {"A1C3 full-width macron", "\xA1\xC3", 0xFFE3, "\xEF\xBF\xA3", "\xA1\xC3"},
        {"A1C5 modifier low macron", "\xA1\xC5", 0x02CD, "\xCB\x8D", "\xA1\xC5"},
        {"A1FE full-width solidus", "\xA1\xFE", 0xFF0F, "\xEF\xBC\x8F", "\xA2\x41"},
        {"A240 full-width reverse solidus", "\xA2\x40", 0xFF3C, "\xEF\xBC\xBC", "\xA2\x42"},
        {"A2CC ten", "\xA2\xCC", 0x5341, "\xE5\x8D\x81", "\xA4\x51"},
        {"A2CE thirty", "\xA2\xCE", 0x5345, "\xE5\x8D\x85", "\xA4\xCA"},
        {"A241 (unchanged)", "\xA2\x41", 0xFF0F, "\xEF\xBC\x8F", "\xA2\x41"},
        {"A451 (unchanged)", "\xA4\x51", 0x5341, "\xE5\x8D\x81", "\xA4\x51"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The letters on both sides would show a converter that takes one byte too many or too
        // few, and they bring the character count to 3.
        const Bytes local = "x" + c.big5 + "y";
        const Bytes utf8 = "x" + c.utf8 + "y";
        for (CpFn fn : {LocalToUtf, LocalToUtf_ex}) {
            Result r = run(fn, PG_BIG5, local);
            EXPECT_EQ(r.rc, 0);
            EXPECT_EQ(hex(r.out), hex(utf8));
            EXPECT_EQ(r.chars, 3u);
        }
        for (CpFn fn : {UtfToLocal, UtfToLocal_ex}) {
            Result r = run(fn, PG_BIG5, utf8);
            EXPECT_EQ(r.rc, 0);
            EXPECT_EQ(hex(r.out), hex("x" + c.back + "y"));
        }
        uint32_t v[4] = {}, n = 0;
        EXPECT_EQ(zv_get_char_unicode_vals(local.data(), static_cast<uint32_t>(local.size()), PG_BIG5, v, &n), 0);
        ASSERT_EQ(n, 3u);
        // Index 1 is the tested character, between the x and the y.
        EXPECT_EQ(v[1], c.cp);
    }
}

// Every code of the Big5 base set (symbols A140-A3BF, frequent characters
// A440-C67E, less frequent C940-F9D5; trail bytes 40-7E and A1-FE) is a
// character towards UTF-8, none of them the '?' of an unmapped code.
TEST(CharsetBig5, NoBaseSetCodeIsLost) {
    const uint32_t ranges[][2] = {{0xA140, 0xA3BF}, {0xA440, 0xC67E}, {0xC940, 0xF9D5}};
    std::vector<std::string> lost;
    uint32_t seen = 0;
    for (const auto& rg : ranges)
        for (uint32_t code = rg[0]; code <= rg[1]; ++code) {
            const uint32_t t = code & 0xFF;
            // The loop runs through all numbers of a range, so those whose low byte cannot be a
            // trail byte are skipped here.
            if (!((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE))) continue;
            seen++;
            const char in[2] = {static_cast<char>(code >> 8), static_cast<char>(t)};
            char out[8];
            uint32_t chars = 0, consumed = 0, written = 0;
            const int32_t rc = LocalToUtf(in, 2, PG_BIG5, out, sizeof out, &chars, &consumed, &written);
            // No code of the base set maps to ASCII, so a result shorter than two bytes is a loss
            // just like a '?'.
            if (rc != 0 || consumed != 2 || chars != 1 || written < 2 || out[0] == '?') lost.push_back(hex(Bytes(in, 2)));
        }
    // A full lead byte has 63 + 94 = 157 trail bytes. The ranges hold 408, 5401 and 7652 codes,
    // together 13461, which proves that the trail filter skipped none of them.
    EXPECT_EQ(seen, 13461u);
    EXPECT_TRUE(lost.empty()) << lost.size() << " codes lost, the first " << (lost.empty() ? "" : lost[0]);
}

}  // namespace

}  // namespace rvi_t_charset_test

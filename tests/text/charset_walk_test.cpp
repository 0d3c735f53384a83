// The character walk (zv_walk_chars) and the counters on it, held against a walk one character
// at a time by the code pages' lead-byte rules (written out in the test support on their own)
// over the texts of every code page: every prefix of every text, every character limit of each
// whole text, pseudo-random texts at every start address; and counts worked out by hand.
#include "text/charset.h"

#include "support/code_page_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace rvi_t_charset_walk_test { // own names: the test programs are unity builds

namespace {

using cptexts::ref_walk;

std::string hex(const std::string& t, size_t len)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char b = static_cast<unsigned char>(t[i]);
        s += digits[b >> 4];
        s += digits[b & 15];
        s += ' ';
    }
    return s;
}

TEST(CharacterWalk, EveryPrefixOfEveryTextAsTheOneByOneWalk)
{
    size_t walks = 0;
    for (const cptexts::CodePage& page : cptexts::code_pages()) {
        for (const std::string& t : page.texts) {
            for (size_t len = 0; len <= t.size(); ++len) {
                const auto text = cptexts::exact_copy(t, len);
                const cptexts::RefWalk want = ref_walk(text.get(), len, page.cp, UINT64_MAX);
                uint64_t chars = 7, bytes = 7;
                const int32_t cut = zv_walk_chars(text.get(), len, page.cp, UINT64_MAX, &chars, &bytes);
                ASSERT_EQ(cut, want.cut ? 1 : 0) << page.name << ": " << hex(t, len);
                ASSERT_EQ(chars, want.chars) << page.name << ": " << hex(t, len);
                ASSERT_EQ(bytes, want.bytes) << page.name << ": " << hex(t, len);
                // The 32-bit form on the same walk.
                uint32_t c32 = 7, b32 = 7;
                ASSERT_EQ(zv_get_valid_chars(text.get(), static_cast<uint32_t>(len), page.cp, &c32, &b32),
                          want.cut ? CHARSET_CVT_CUT_CHAR : CHARSET_CVT_OK)
                    << page.name << ": " << hex(t, len);
                ASSERT_EQ(c32, want.chars) << page.name << ": " << hex(t, len);
                ASSERT_EQ(b32, want.bytes) << page.name << ": " << hex(t, len);
                ++walks;
            }
        }
    }
    EXPECT_GT(walks, 100000u);
}

TEST(CharacterWalk, EveryCharacterLimitAsTheOneByOneWalk)
{
    for (const cptexts::CodePage& page : cptexts::code_pages()) {
        for (const std::string& t : page.texts) {
            const auto text = cptexts::exact_copy(t, t.size());
            const uint64_t all = ref_walk(text.get(), t.size(), page.cp, UINT64_MAX).chars;
            for (uint64_t max = 0; max <= all + 1; ++max) {
                const cptexts::RefWalk want = ref_walk(text.get(), t.size(), page.cp, max);
                uint64_t chars = 7, bytes = 7;
                ASSERT_EQ(zv_walk_chars(text.get(), t.size(), page.cp, max, &chars, &bytes), want.cut ? 1 : 0)
                    << page.name << " at most " << max << ": " << hex(t, t.size());
                ASSERT_EQ(chars, want.chars) << page.name << " at most " << max << ": " << hex(t, t.size());
                ASSERT_EQ(bytes, want.bytes) << page.name << " at most " << max << ": " << hex(t, t.size());
            }
        }
    }
}

// The rules the walks are held against are the library's own widths: every first and second
// byte on every code page (an unknown id has no width).
TEST(CharacterWalk, ReferenceWidthsAreTheLibrarysWidths)
{
    for (const cptexts::CodePage& page : cptexts::code_pages()) {
        for (unsigned b = 0; b < 256; ++b) {
            for (unsigned b2 = 0; b2 < 256; ++b2) {
                const char two[2] = {static_cast<char>(b), static_cast<char>(b2)};
                const int32_t want = pg_check_encoding(page.cp)
                                         ? static_cast<int32_t>(cptexts::ref_width(page.cp, two, 2))
                                         : 0;
                ASSERT_EQ(encoding_mblen(page.cp, two, 0), want)
                    << page.name << ": " << hex(std::string(two, 2), 2);
            }
        }
    }
}

// Pseudo-random texts of the bytes that matter to some code page (lead bytes and the edges of
// their ranges, continuation bytes, the GB18030 second bytes, ASCII), 0 to 200 bytes long, at
// each of the eight start addresses of a word, walked whole and to a random limit.  The text
// ends where its heap block ends, so a walk reading past it is stopped by the address sanitizer.
TEST(CharacterWalk, RandomTextsAtEveryAlignment)
{
    static const unsigned char bytes[] = {'a',  '0',  0x7F, 0x80, 0x81, 0x8E, 0x8F, 0x90, 0xA1,
                                          0xB0, 0xBF, 0xC3, 0xDF, 0xE0, 0xE4, 0xEF, 0xF0, 0xF7,
                                          0xF8, 0xFC, 0xFE, 0xFF, 0x30, 0x39, 0x40, 0x00};
    uint32_t seed = 987654321u;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (const cptexts::CodePage& page : cptexts::code_pages()) {
        for (int r = 0; r < 400; ++r) {
            std::string t;
            const size_t len = next(201);
            const uint32_t ascii_bias = next(4); // some texts mostly ASCII, some mostly not
            while (t.size() < len) {
                if (next(4) < ascii_bias)
                    t.append(std::string("abcdefghijklmnopq", next(17)));
                else
                    t.push_back(static_cast<char>(bytes[next(sizeof bytes)]));
            }
            t.resize(len);
            const size_t shift = static_cast<size_t>(r % 8);
            std::unique_ptr<char[]> block(new char[shift + len]);
            char* text = block.get() + shift;
            memcpy(text, t.data(), len);
            for (const uint64_t max :
                 {UINT64_MAX, static_cast<uint64_t>(next(static_cast<uint32_t>(len) + 2))}) {
                const cptexts::RefWalk want = ref_walk(text, len, page.cp, max);
                uint64_t chars = 7, n_bytes = 7;
                ASSERT_EQ(zv_walk_chars(text, len, page.cp, max, &chars, &n_bytes), want.cut ? 1 : 0)
                    << page.name << " at most " << max << " from +" << shift << ": " << hex(t, len);
                ASSERT_EQ(chars, want.chars) << page.name << " at most " << max << ": " << hex(t, len);
                ASSERT_EQ(n_bytes, want.bytes) << page.name << " at most " << max << ": " << hex(t, len);
            }
        }
    }
}

// Long UTF-8 texts, whole counts: valid text of characters of one to four bytes in runs of
// ASCII (the runs of 64 and 32 bytes the walk takes at once and the 32-byte blocks it checks,
// thousands of them, past the counts it sums every 127 blocks), with one damaged byte put at
// places that fall in a block's first, middle and last bytes, and cut at its end.
TEST(CharacterWalk, LongUtf8TextsAsTheOneByOneWalk)
{
    static const char* const chars[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    uint32_t seed = 12345u;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const std::string ascii = "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789";
    std::string valid;
    while (valid.size() < 40000) {
        valid.append(ascii, 0, next(80));
        for (uint32_t k = next(12); k > 0; --k)
            valid += chars[next(4)];
    }
    struct Case {
        const char* why;
        std::string text;
    };
    std::vector<Case> cases = {{"valid", valid}, {"cut at the end", valid + "\xE4\xB8"}};
    for (size_t at : {size_t{4097}, size_t{20000}, size_t{20031}, size_t{39000}}) {
        std::string t = valid;
        t[at] = static_cast<char>(0xF8); // a lead byte of five
        cases.push_back({"F8 inside", t});
        t = valid;
        t[at] = static_cast<char>(0x80); // a stray continuation byte
        cases.push_back({"80 inside", t});
    }
    for (const int32_t narrow : {0, 1}) { // the widest vector steps, and the 16-byte ones
    zv_walk_chars_narrow_for_test(narrow);
    for (const Case& c : cases) {
        for (size_t shift = 0; shift < 3; ++shift) {
            const auto text = cptexts::exact_copy(std::string(shift, 'x') + c.text, shift + c.text.size());
            const char* p = text.get() + shift;
            const cptexts::RefWalk want = ref_walk(p, c.text.size(), PG_UTF8, UINT64_MAX);
            uint64_t n_chars = 7, n_bytes = 7;
            ASSERT_EQ(zv_walk_chars(p, c.text.size(), PG_UTF8, UINT64_MAX, &n_chars, &n_bytes), want.cut ? 1 : 0)
                << c.why;
            EXPECT_EQ(n_chars, want.chars) << c.why << " +" << shift << " narrow " << narrow;
            EXPECT_EQ(n_bytes, want.bytes) << c.why << " +" << shift << " narrow " << narrow;
        }
    }
    }
    zv_walk_chars_narrow_for_test(0);
}

// Counts worked out by hand from each code page's lead-byte rules, each walked from the eight
// start addresses of a word.  UTF-8: where the word-at-a-time walk has to fall back (the walk
// goes by lead bytes alone, so a damaged character swallows what its lead byte claims).  The
// double-byte code pages: runs of lead bytes taken a word at a time and the bytes that stop
// them.  Every code page: cuts at the end and limits inside a run.
TEST(CharacterWalk, CountsByHand)
{
    const struct {
        int32_t cp;
        const char* text;
        uint64_t len;
        uint64_t max;
        int32_t cut;
        uint64_t chars;
        uint64_t bytes;
        const char* why;
    } rows[] = {
        {PG_UTF8,
         "0123456\xE4\xB8\xAD"
         "89abcdef",
         18, UINT64_MAX, 0, 16, 18, "UTF-8: a character across the first word edge"},
        {PG_UTF8,
         "0123456\xE4\xB8\xAD"
         "89abcdef",
         18, 8, 0, 8, 10, "UTF-8: the limit at that character"},
        {PG_UTF8,
         "0123456\xE4\xB8\xAD"
         "89abcdef",
         18, 7, 0, 7, 7, "UTF-8: the limit before it"},
        {PG_UTF8, "0123456\xE4\xB8", 9, UINT64_MAX, 1, 7, 7, "UTF-8: cut at the end"},
        {PG_UTF8,
         "0123\xE4"
         "ABCDEFGHIJ",
         15, UINT64_MAX, 0, 13, 15, "UTF-8: a lead byte swallows two ASCII bytes"},
        {PG_UTF8, "\x80\x80\x80\x80\x80\x80\x80\x80\x80", 9, UINT64_MAX, 0, 9, 9,
         "UTF-8: stray continuation bytes: one each"},
        {PG_UTF8,
         "\xF8\x88\x80\x80\x80"
         "abcdefgh",
         13, UINT64_MAX, 0, 9, 13, "UTF-8: a five-byte lead byte"},
        {PG_UTF8,
         "\xFC\x84\x80\x80\x80\x80"
         "abcdefgh",
         14, UINT64_MAX, 0, 9, 14, "UTF-8: a six-byte lead byte"},
        {PG_UTF8,
         "abcdefg\xFE\xFF"
         "abcdefg",
         16, UINT64_MAX, 0, 16, 16, "UTF-8: FE and FF: one byte each"},
        {PG_UTF8, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 16, UINT64_MAX, 0, 8,
         16, "UTF-8: two words of two-byte characters"},
        {PG_UTF8, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 12, UINT64_MAX, 0, 3, 12,
         "UTF-8: four-byte characters"},
        {PG_UTF8, "abcdefghijklmno\xF0\x9F\x98\x80", 18, UINT64_MAX, 1, 15, 15,
         "UTF-8: a four-byte character cut by one"},
        {PG_GBK,
         "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1"
         "ab",
         10, UINT64_MAX, 0, 6, 10, "GBK: a word of lead bytes is four characters"},
        {PG_GBK, "a\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1", 9, UINT64_MAX, 0, 5, 9,
         "GBK: the run after an ASCII byte"},
        {PG_GBK, "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0", 9, UINT64_MAX, 1, 4, 8, "GBK: a lead byte last"},
        {PG_GBK, "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1", 10, 3, 0, 3, 6, "GBK: a limit inside the run"},
        {PG_GBK, "\x81\x40\x80\x41", 4, UINT64_MAX, 0, 3, 4,
         "GBK: 80 is one byte, 81 takes an ASCII trail byte"},
        {PG_GBK, "\xFF\xFE\x41", 3, UINT64_MAX, 0, 2, 3, "GBK: FF is one byte, FE a lead byte"},
        {PG_BIG5, "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x41", 10, UINT64_MAX, 0, 5, 10,
         "BIG5: 80 leads, a word of them is four characters"},
        {PG_BIG5, "\xA4\xA4\xA4", 3, UINT64_MAX, 1, 1, 2, "BIG5: a character cut"},
        {PG_EUC_JP, "\x8F\xA1\xA1\x8E\xB1\x80", 6, UINT64_MAX, 0, 3, 6,
         "EUC-JP: 8F three bytes, 8E two, 80 one"},
        {PG_EUC_JP, "\xA4\xA2\xA4\xA2\xA4\xA2\xA4\x8F\xA1\xA1", 10, UINT64_MAX, 0, 5, 10,
         "EUC-JP: 8F as a trail byte stops the word, not the walk"},
        {PG_EUC_JP, "\x8F\xA1", 2, UINT64_MAX, 1, 0, 0, "EUC-JP: a three-byte character cut"},
        {PG_EUC_KR, "\x81\x81\x81\x81\x81\x81\x81\x81\x80", 9, UINT64_MAX, 0, 5, 9,
         "EUC-KR: 81 leads, 80 does not"},
        {PG_EUC_KR, "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1", 10, 4, 0, 4, 8,
         "EUC-KR: the limit at the word's end"},
        {PG_GB18030, "\x81\x30\x81\x30\xB0\xA1", 6, UINT64_MAX, 0, 2, 6, "GB18030: four bytes, then two"},
        {PG_GB18030, "\x81\x30\x81", 3, UINT64_MAX, 1, 0, 0, "GB18030: a four-byte character cut"},
        {PG_GB18030, "\xB0", 1, UINT64_MAX, 1, 0, 0, "GB18030: a lone lead byte"},
        {PG_GB18030, "\x81\x81\x81\x81\x81\x81\x81\x81\x81\x30\x81\x30", 12, UINT64_MAX, 0, 5, 12,
         "GB18030: a word of two-byte characters, then a four-byte one"},
        {PG_GB18030, "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\x39\x81\x30", 10, UINT64_MAX, 0, 4, 10,
         "GB18030: a second byte 39 makes four bytes across the word's edge"},
        {PG_GB18030, "\x80\xFF\x41", 3, UINT64_MAX, 0, 3, 3, "GB18030: 80 and FF are one byte"},
        {PG_UTF16, "\x00\x41\x4E", 3, UINT64_MAX, 1, 1, 2, "UTF-16: an odd byte cut"},
        {PG_UTF16, "\x00\x41\x4E\x2D\x00", 5, 2, 0, 2, 4, "UTF-16: the limit before the odd byte"},
        {PG_UTF16, "\x00\x41\x4E\x2D", 4, 0, 0, 0, 0, "UTF-16: a limit of none"},
        {PG_UTF16, "", 0, UINT64_MAX, 0, 0, 0, "UTF-16: empty"},
        {PG_ISO_8859_1, "\xC3\xA9\xFF", 3, UINT64_MAX, 0, 3, 3, "ISO-8859-1: bytes"},
        {PG_KOI8R, "\xC3\xA9\xFF", 3, 2, 0, 2, 2, "KOI8-R: bytes to a limit"},
        {99, "\xC3\xA9", 2, UINT64_MAX, 0, 2, 2, "an unknown id counts bytes"},
        {PG_UTF8, "", 0, UINT64_MAX, 0, 0, 0, "UTF-8: empty"},
        {PG_UTF8, "\xE4\xB8\xAD", 3, 0, 0, 0, 0, "UTF-8: a limit of none"},
    };
    for (const auto& r : rows) {
        for (size_t shift = 0; shift < 8; ++shift) {
            std::unique_ptr<char[]> block(new char[shift + r.len]);
            memcpy(block.get() + shift, r.text, r.len);
            uint64_t chars = 7, n_bytes = 7;
            EXPECT_EQ(zv_walk_chars(block.get() + shift, r.len, r.cp, r.max, &chars, &n_bytes), r.cut)
                << r.why << " from +" << shift;
            EXPECT_EQ(chars, r.chars) << r.why << " from +" << shift;
            EXPECT_EQ(n_bytes, r.bytes) << r.why << " from +" << shift;
        }
    }
    uint64_t chars = 7, bytes = 7;
    EXPECT_EQ(zv_walk_chars(nullptr, 5, PG_UTF8, UINT64_MAX, &chars, &bytes), 0) << "no text is empty";
    EXPECT_EQ(chars, 0u);
    EXPECT_EQ(bytes, 0u);
}

} // namespace

} // namespace rvi_t_charset_walk_test

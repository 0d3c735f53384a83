// The character walk (zv_walk_chars) and the counters on it, held against the walk one
// encoding_mblen a character over the texts of every code page: every prefix of every text,
// and every character limit of each whole text.
#include "text/charset.h"

#include "support/code_page_texts.h"

#include <gtest/gtest.h>

#include <string>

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

// Counts worked out by hand where the word-at-a-time UTF-8 walk has to fall back: the walk
// goes by lead bytes alone, so a damaged character swallows what its lead byte claims.
TEST(CharacterWalk, Utf8ByHand)
{
    const struct {
        const char* text;
        uint64_t len;
        uint64_t max;
        int32_t cut;
        uint64_t chars;
        uint64_t bytes;
        const char* why;
    } rows[] = {
        {"0123456\xE4\xB8\xAD"
         "89abcdef",
         18, UINT64_MAX, 0, 16, 18, "a character across the first word edge"},
        {"0123456\xE4\xB8\xAD"
         "89abcdef",
         18, 8, 0, 8, 10, "the limit at that character"},
        {"0123456\xE4\xB8\xAD"
         "89abcdef",
         18, 7, 0, 7, 7, "the limit before it"},
        {"0123456\xE4\xB8", 9, UINT64_MAX, 1, 7, 7, "cut at the end"},
        {"0123\xE4"
         "ABCDEFGHIJ",
         15, UINT64_MAX, 0, 13, 15, "a lead byte swallows two ASCII bytes"},
        {"\x80\x80\x80\x80\x80\x80\x80\x80\x80", 9, UINT64_MAX, 0, 9, 9,
         "stray continuation bytes: one each"},
        {"\xF8\x88\x80\x80\x80"
         "abcdefgh",
         13, UINT64_MAX, 0, 9, 13, "a five-byte lead byte"},
        {"\xFC\x84\x80\x80\x80\x80"
         "abcdefgh",
         14, UINT64_MAX, 0, 9, 14, "a six-byte lead byte"},
        {"abcdefg\xFE\xFF"
         "abcdefg",
         16, UINT64_MAX, 0, 16, 16, "FE and FF: one byte each"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 16, UINT64_MAX, 0, 8, 16,
         "two words of two-byte characters"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 12, UINT64_MAX, 0, 3, 12,
         "four-byte characters"},
        {"abcdefghijklmno\xF0\x9F\x98\x80", 18, UINT64_MAX, 1, 15, 15, "a four-byte character cut by one"},
    };
    for (const auto& r : rows) {
        uint64_t chars = 7, bytes = 7;
        EXPECT_EQ(zv_walk_chars(r.text, r.len, PG_UTF8, r.max, &chars, &bytes), r.cut) << r.why;
        EXPECT_EQ(chars, r.chars) << r.why;
        EXPECT_EQ(bytes, r.bytes) << r.why;
    }
    uint64_t chars = 7, bytes = 7;
    EXPECT_EQ(zv_walk_chars(nullptr, 5, PG_UTF8, UINT64_MAX, &chars, &bytes), 0) << "no text is empty";
    EXPECT_EQ(chars, 0u);
    EXPECT_EQ(bytes, 0u);
}

} // namespace

} // namespace rvi_t_charset_walk_test

// The counting, positioning and copying of whole characters (rvi_cacl_chars,
// rvi_calc_chars_len, rvi_locate_pos, rvi_strcpy_n_chars) held against the same calls written
// one character at a time, over the texts of every code page.
#include "conv/rvi_text.h"
#include "rvi.h"

#include "support/code_page_texts.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_text_walk_test { // own names: the test programs are unity builds

namespace {

using cptexts::ref_walk;
using cptexts::ref_width;

// The texts of each code page at their first alignment (the walk's own test covers the rest).
std::vector<cptexts::CodePage> pages()
{
    // The list is held in a local vector, so thinning it below changes only what this caller gets;
    // each test calls pages() again and works on its own list.
    std::vector<cptexts::CodePage> out = cptexts::code_pages();
    for (cptexts::CodePage& p : out) {
        std::vector<std::string> some;
        // Keeps indexes 0, 9, 18 and so on: a page with 20 texts keeps three. A page that has any
        // text keeps at least its first. The step relies on the order in which code_pages() lists
        // the alignments, so it has to change together with that order.
        for (size_t k = 0; k < p.texts.size(); k += 9)
            some.push_back(p.texts[k]);
        p.texts = some;
    }
    return out;
}

// Builds the failure message: the page name, then the first len bytes of t in hex. len must not
// exceed t.size().
std::string where(const cptexts::CodePage& p, const std::string& t, size_t len)
{
    std::string s = std::string(p.name) + ":";
    // Room for a space, two hex digits and the terminator. The cast to unsigned char below
    // matters: a negative char would be widened to eight hex digits and cut off here, while byte
    // E4 now prints as " E4".
    char b[4];
    for (size_t i = 0; i < len; ++i) {
        snprintf(b, sizeof b, " %02X", static_cast<unsigned char>(t[i]));
        s += b;
    }
    return s;
}

TEST(WholeCharacters, CountOfEveryPrefix)
{
    for (const cptexts::CodePage& p : pages()) {
        for (const std::string& t : p.texts) {
            // Runs from the empty prefix to the full text, so multi-byte characters are also cut
            // in the middle: a three-byte character at the start is incomplete at len 1 and 2 and
            // whole at 3.
            for (size_t len = 0; len <= t.size(); ++len) {
                const auto text = cptexts::exact_copy(t, len);
                const cptexts::RefWalk want = ref_walk(text.get(), len, p.cp, UINT64_MAX);
                // No count can be -1, so an output the call leaves unwritten fails the
                // comparisons, even at len 0 where 0 is expected.
                int64_t chars = -1, bytes = -1;
                // The counts are compared after a cut prefix too, so the error return must still
                // come with both outputs filled.
                ASSERT_EQ(rvi_cacl_chars(text.get(), static_cast<int64_t>(len), p.cp, &chars, &bytes),
                          want.cut ? RVI_ERR_STRING_INCOMPLETE : RVI_WARN_SUCCESS)
                    << where(p, t, len);
                ASSERT_EQ(chars, static_cast<int64_t>(want.chars)) << where(p, t, len);
                ASSERT_EQ(bytes, static_cast<int64_t>(want.bytes)) << where(p, t, len);
                slength c = -1, b = -1;
                // Unlike rvi_cacl_chars, this call must return 0 even for a cut prefix; only its
                // two counts have to agree with the ones just checked.
                ASSERT_EQ(rvi_calc_chars_len(text.get(), static_cast<slength>(len), p.cp, &c, &b), 0);
                ASSERT_EQ(c, chars) << where(p, t, len);
                ASSERT_EQ(b, bytes) << where(p, t, len);
            }
        }
    }
}

TEST(WholeCharacters, PositionOfEveryCharacter)
{
    for (const cptexts::CodePage& p : pages()) {
        for (const std::string& t : p.texts) {
            const int64_t len = static_cast<int64_t>(t.size());
            const auto text = cptexts::exact_copy(t, t.size());
            const int64_t all = static_cast<int64_t>(ref_walk(text.get(), t.size(), p.cp, UINT64_MAX).chars);
            // Covers positions below the first character and beyond the last. The reference loop
            // accepts the first character as soon as n >= pos, so -1, 0 and 1 all expect offset 0.
            for (int64_t pos = -1; pos <= all + 2; ++pos) {
                // One character at a time: 100 past the end, -1 at a character running past it.
                int32_t want_rc = RVSQL_NO_DATA, want_code = RVI_WARN_SUCCESS;
                int64_t want_at = -1;
                // n is the 1-based number of the character starting at byte i, so both must
                // advance together. An empty text never enters the loop and keeps the no-data
                // result for every position.
                for (int64_t i = 0, n = 1; i < len; ++n) {
                    const int64_t w =
                        static_cast<int64_t>(ref_width(p.cp, text.get() + i, static_cast<uint64_t>(len - i)));
                    // Tested before the position, so a cut character is an error even when it is
                    // the one asked for. With widths 1 and 3 in a text of 3 bytes, position 1
                    // gives offset 0, while position 2 finds 3 > 2 and fails.
                    if (w > len - i) {
                        want_rc = RVSQL_ERROR;
                        want_code = RVI_ERR_ILLEGAL_CHARACTER;
                        break;
                    }
                    if (n >= pos) {
                        want_rc = 0;
                        want_at = i;
                        break;
                    }
                    i += w;
                }
                const char* at = nullptr;
                int32_t code = 12345;
                ASSERT_EQ(rvi_locate_pos(text.get(), len, pos, p.cp, &at, &code), want_rc)
                    << "character " << pos << " of " << where(p, t, t.size());
                ASSERT_EQ(code, want_code) << "character " << pos << " of " << where(p, t, t.size());
                // The pointer is compared only when a character was found; what it holds after the
                // other two results is left open.
                if (want_rc == 0)
                    ASSERT_EQ(at, text.get() + want_at)
                        << "character " << pos << " of " << where(p, t, t.size());
            }
        }
    }
}

TEST(WholeCharacters, CopyAtEveryCapacity)
{
    for (const cptexts::CodePage& p : pages()) {
        for (const std::string& t : p.texts) {
            const int64_t len = static_cast<int64_t>(t.size());
            const auto text = cptexts::exact_copy(t, t.size());
            const int64_t all = static_cast<int64_t>(ref_walk(text.get(), t.size(), p.cp, UINT64_MAX).chars);
            // In the reference loop 0 means no limit, while -1 stops before the first character
            // and copies nothing. all / 2 stops midway, but becomes 0, and so unlimited, when the
            // text has fewer than two characters.
            for (int64_t limit : {int64_t{0}, int64_t{1}, all / 2, int64_t{-1}}) {
                for (int32_t term = 0; term <= 1; ++term) {
                    // The largest capacity, len + 1, is the smallest that holds the whole text
                    // together with its terminator.
                    for (int64_t cap = 0; cap <= len + 1; ++cap) {
                        // One character at a time: a character running past the source is
                        // told before one that does not fit.
                        int32_t want_code = RVI_WARN_SUCCESS;
                        int64_t i = 0, n = 0;
                        // A capacity of 0 counts as truncation whenever the source has bytes,
                        // whatever the limit, even -1. An empty source with no room is still a
                        // success.
                        if (cap == 0 && len > 0)
                            want_code = RVI_WARN_STRING_TRUNCATE;
                        while (cap > 0 && i < len && (limit == 0 || n < limit)) {
                            const int64_t w = static_cast<int64_t>(
                                ref_width(p.cp, text.get() + i, static_cast<uint64_t>(len - i)));
                            if (w > len - i) {
                                want_code = RVI_ERR_STRING_INCOMPLETE;
                                break;
                            }
                            // The terminator takes one byte of the capacity. A three-byte
                            // character at i = 0 with cap 3 fits without it (3 > 3 is false) but
                            // not with it (3 >= 3); with it, cap must be 4.
                            if (term ? i + w >= cap : i + w > cap) {
                                want_code = RVI_WARN_STRING_TRUNCATE;
                                break;
                            }
                            i += w;
                            ++n;
                        }
                        // Allocated at exactly cap bytes, so a write beyond the stated capacity
                        // leaves the allocation. For cap 0 this is a valid pointer to no bytes.
                        std::unique_ptr<char[]> dst(new char[static_cast<size_t>(cap)]);
                        int32_t code = 12345;
                        const char* end = nullptr;
                        int64_t chars = -1;
                        auto at = [&] {
                            return "capacity " + std::to_string(cap) + " term " + std::to_string(term) +
                                   " limit " + std::to_string(limit) + " " + where(p, t, t.size());
                        };
                        // The return value counts copied bytes without the terminator, and end
                        // must point at the first source byte not copied, where a caller could
                        // resume.
                        ASSERT_EQ(rvi_strcpy_n_chars(dst.get(), cap, text.get(), len, limit, p.cp, term,
                                                     &code, &end, &chars),
                                  i)
                            << at();
                        ASSERT_EQ(code, want_code) << at();
                        ASSERT_EQ(chars, n) << at();
                        ASSERT_EQ(end, text.get() + i) << at();
                        ASSERT_EQ(memcmp(dst.get(), text.get(), static_cast<size_t>(i)), 0) << at();
                        // With cap 0 there is no room even for the terminator. Otherwise i is
                        // below cap, since each accepted character kept i + w < cap, so the index
                        // stays inside dst.
                        if (term && cap > 0)
                            ASSERT_EQ(dst[static_cast<size_t>(i)], '\0') << at();
                    }
                }
            }
        }
    }
}

} // namespace

} // namespace rvi_t_text_walk_test

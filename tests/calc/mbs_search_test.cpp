/*
 * Runs the shift-or and Boyer-Moore searches, their start-list and table forms, the occurrence
 * count and the character-wise searches on texts with hand-worked answers, then on random texts
 * checked against a naive reference. Character set and case mode are shared state, so a test calls
 * select before it searches. Byte searches report 1-based positions through an out argument and
 * return 1 or 0, while the character-wise ones return a pointer into the text. The distinction
 * tested throughout is between a match at a character start and one at an arbitrary byte, which
 * plain shift-or also accepts.
 */
#include "calc/mbs_search.h"

#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "mbs_fixture.h"
#include "mbs_search_ref.h"

namespace rvi_t_mbs_search_test { // own names: the test programs are unity builds

namespace {

using std::string;

class MbsSearchTest : public MbsTest {
  protected:
    // Both buffers stay in locals because the call receives raw pointers, which must remain valid
    // until it returns.
    static uint32_t occur(const string& t, const string& p)
    {
        auto tx = exact(t);
        auto px = exact(p);
        return zv_get_occur_num(tx.get(), u(t), px.get(), u(p));
    }
};

string hex(const string& s)
{
    static const char d[] = "0123456789ABCDEF";
    string o;
    // The loop variable is unsigned because a byte from 0x80 up could be negative as a plain char,
    // and c >> 4 would then index before the table: C3 must give 12 and 3. The blank after each
    // byte is why messages append their next label without one.
    for (unsigned char c : s) {
        o += d[c >> 4];
        o += d[c & 15];
        o += ' ';
    }
    return o;
}

// ---------------------------------------------------------------- counting table

TEST_F(MbsSearchTest, OccurrenceCounts)
{
    // 31 and 32 bytes lie on the two sides of the switch named in the row labels, shift-or for the
    // shorter and Boyer-Moore for the longer. Behind the lead byte 81 the first A is a trail byte,
    // so 81 plus 31 A matches just at offset 1, inside a character. With one more A a second match
    // begins at offset 2, a character start.
    const string a31(31, 'A'), a32(32, 'A');
    struct Row {
        int32_t set, case_sensitive;
        string text, pat;
        uint32_t want;
        const char* why;
    } rows[] = {
        {1, 1, "aaaa", "aa", 3, "overlapping occurrences count"},
        {1, 1, "abcabc", "abc", 2, "plain"},
        {1, 1, "ABCabc", "abc", 1, "case kept while word 1 is set"},
        {1, 0, "ABCabc", "abc", 2, "case folded while word 1 is 0"},
        {1, 1, "abc", "", 0, "an empty pattern has no occurrence"},
        {1, 1, "", "a", 0, "empty text"},
        {1, 1, "ab", "abc", 0, "pattern longer than the text"},
        {0, 1, "\x81\x41", "A", 0, "GB18030: an ASCII trail byte is no character"},
        {0, 1, "\x81\x41\x41", "A", 1, "GB18030: the A after the character counts"},
        {0, 1, "\x81" + a31, a31, 0, "shift-or: a match inside a character is not counted"},
        {0, 1, "\x81" + a31 + "A", a31, 1, "shift-or: the next one begins a character"},
        {0, 1, "\x81" + a32, a32, 0, "Boyer-Moore: a match inside a character is not counted"},
        {0, 1, "\x81" + a32 + "A", a32, 1, "Boyer-Moore: the next one begins a character"},
        {0, 1, "\x81\x41\x81\x41\x41", "\x41\x81", 0, "GB18030: both 41 81 pairs begin inside a character"},
        {2, 1, "\xB0\x41\x41", "A", 1, "Korean: an ASCII trail byte is no character"},
        {1, 1, "\xC3\xA9\xA9", "\xA9", 1, "UTF-8: a lone continuation byte is a character"},
        // After a match the search goes on one byte later, inside a
        // character here: the starts are still those of the whole text, so
        // the 81 81 at offset 1 is not counted.
        {0, 1, string(4, '\x81'), string(2, '\x81'), 2, "restart inside a character: shift-or"},
        {0, 1, string(34, '\x81'), string(32, '\x81'), 2, "restart inside a character: Boyer-Moore"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        select(r.set, r.case_sensitive);
        EXPECT_EQ(occur(r.text, r.pat), r.want) << hex(r.text) << "/ " << hex(r.pat);
    }
    EXPECT_EQ(zv_get_occur_num(nullptr, 3, "a", 1), 0u);
    EXPECT_EQ(zv_get_occur_num("abc", 3, nullptr, 1), 0u);
}

// In the 65 bytes of text the 32-byte pattern matches at offsets 1 and 33. Offset 1 is the second
// byte of C3 A9 and is passed over, so the first occurrence is position 34 (33 + 1) and a second
// one does not exist.
TEST_F(MbsSearchTest, BoyerMooreSkipsMatchOnSecondByteOfUtf8Character)
{
    select(1, 1);
    // The pattern begins with A9; the first A9 is the trail of C3 A9, the
    // second stands alone (a character of its own).
    const string body(31, 'b');
    const string pat = "\xA9" + body;
    const string text = "\xC3\xA9" + body + "\xA9" + body;
    auto t = exact(text);
    uint32_t pos = 0;
    ASSERT_EQ(zv_strbmncmp(t.get(), u(text), pat.data(), u(pat), &pos, 1), 1);
    EXPECT_EQ(pos, 34u);
    EXPECT_EQ(zv_strbmncmp(t.get(), u(text), pat.data(), u(pat), &pos, 2), 0);
    EXPECT_EQ(occur(text, pat), 1u);
    // Shift-or counts every byte position.
    ASSERT_EQ(zv_mbshiftor_ncmp(t.get(), static_cast<int>(u(text)), pat.data(), 32, &pos, 1), 1);
    EXPECT_EQ(pos, 2u);
}

TEST_F(MbsSearchTest, ShiftOrFoldsCase)
{
    select(1, 0);
    uint32_t pos = 0;
    ASSERT_EQ(zv_mbshiftor_ncmp("xxabc", 5, "ABC", 3, &pos, 1), 1);
    EXPECT_EQ(pos, 3u);
    select(1, 1);
    EXPECT_EQ(zv_mbshiftor_ncmp("xxabc", 5, "ABC", 3, &pos, 1), 0);
    // GB18030 full-width letters fold with multibyte folding on.
    select(0, 0);
    // A3 E1 and A3 C1 differ by 0x20 in the trail byte, as a and A do, but folding ASCII letters
    // alone would miss the pair. The match at offset 1 is reported as position 2.
    ASSERT_EQ(zv_mbshiftor_ncmp("x\xA3\xE1", 3, "\xA3\xC1", 2, &pos, 1), 1);
    EXPECT_EQ(pos, 2u);
}

// The pattern lies at offsets 0, 3 and 6, so both algorithms must give positions 1, 4 and 7 for
// nth 1 to 3. Past the last match, and for nth 0 or -1, they return 0 and pos keeps the 0 it was
// given.
TEST_F(MbsSearchTest, NthOccurrenceAndArguments)
{
    select(1, 1);
    const string t = "abXabYab";
    uint32_t pos = 0;
    struct Row {
        int nth;
        int32_t found;
        uint32_t pos;
    } rows[] = {{1, 1, 1}, {2, 1, 4}, {3, 1, 7}, {4, 0, 0}, {0, 0, 0}, {-1, 0, 0}};
    for (const auto& r : rows) {
        pos = 0;
        EXPECT_EQ(zv_strbmncmp(t.data(), 8, "ab", 2, &pos, r.nth), r.found) << r.nth;
        EXPECT_EQ(pos, r.pos) << r.nth;
        pos = 0;
        EXPECT_EQ(zv_mbshiftor_ncmp(t.data(), 8, "ab", 2, &pos, r.nth), r.found) << r.nth;
        EXPECT_EQ(pos, r.pos) << r.nth;
    }
    // Degenerate lengths are answered with 0: an empty pattern, a text shorter than the pattern
    // and, since shift-or is also called with a negative length, a text of -1 bytes.
    EXPECT_EQ(zv_strbmncmp(t.data(), 8, "ab", 0, &pos, 1), 0);
    EXPECT_EQ(zv_strbmncmp(t.data(), 1, "ab", 2, &pos, 1), 0);
    EXPECT_EQ(zv_mbshiftor_ncmp(t.data(), -1, "ab", 2, &pos, 1), 0);
    EXPECT_EQ(zv_mbshiftor_ncmp(t.data(), 8, "ab", 0, &pos, 1), 0);
    // A pattern over 32 bytes still finds what a shift-or scan would.
    const string p40(40, 'q'), t41 = "\xC3" + string(41, 'q');
    // The 40-byte pattern matches at offsets 1 and 2 of the 42 bytes, so nth 2 gives position 3
    // and nth 3 fails. Offset 1 follows the lead byte C3, which shows that matches inside a
    // character are counted for long patterns too.
    ASSERT_EQ(zv_mbshiftor_ncmp(t41.data(), 42, p40.data(), 40, &pos, 2), 1);
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(zv_mbshiftor_ncmp(t41.data(), 42, p40.data(), 40, &pos, 3), 0);
}

// ---------------------------------------------------------------- tables

TEST_F(MbsSearchTest, BoyerMooreTablesOfAKnownPattern)
{
    // GCAGAGAG, worked by hand: suffix lengths, good-suffix shifts and the
    // bad-character shifts of its letters.
    const uint8_t* pat = reinterpret_cast<const uint8_t*>("GCAGAGAG");
    int32_t suff[8], gs[8], bc[256];
    preprocess_bm_suffix(pat, 8, suff);
    // Entry i is the length of the longest run ending at i that is also a suffix of the pattern.
    // At index 3, AG matches and then C meets G, giving 2; at index 5, AGAG gives 4; the last
    // entry is the whole length, 8.
    EXPECT_EQ(std::vector<int32_t>(suff, suff + 8), (std::vector<int32_t>{1, 0, 0, 2, 0, 4, 0, 8}));
    preprocess_bmgs(pat, 8, gs);
    // An entry is the shift after a mismatch at that index. At index 5 the matched AG occurs again
    // ending at 3, so the shift is 7 - 3 = 4; at index 3 the matched AGAG occurs again ending at
    // 5, so it is 2. The 7s come from the G that both begins and ends the pattern: 8 - 1.
    EXPECT_EQ(std::vector<int32_t>(gs, gs + 8), (std::vector<int32_t>{7, 7, 7, 2, 7, 4, 7, 1}));
    preprocess_bmbc(pat, 8, bc);
    // Shifts count from the last index, 7, back to the latest earlier place of the letter: A at 6
    // gives 1, C at 1 gives 6.
    EXPECT_EQ(bc[uint8_t{'A'}], 1);
    EXPECT_EQ(bc[uint8_t{'C'}], 6);
    // The G at index 7 itself is left out, since it would give a shift of 0 and no progress; the G
    // at index 5 gives 2.
    EXPECT_EQ(bc[uint8_t{'G'}], 2);
    EXPECT_EQ(bc[uint8_t{'T'}], 8);
    EXPECT_EQ(bc[0], 8);
}

TEST_F(MbsSearchTest, ShiftOrMasksAndLimit)
{
    uint32_t mask[256];
    // A mask has bit i clear where the pattern holds that byte at index i. The returned limit has
    // the low m - 1 bits clear, so length 3 gives ~3. In a shift-or scan a state below the limit
    // has bit m - 1 clear, which marks a complete match.
    EXPECT_EQ(preshiftorprocess(reinterpret_cast<const uint8_t*>("aba"), 3, mask), 0xFFFFFFFCu);
    EXPECT_EQ(mask[uint8_t{'a'}], ~5u); // bits 0 and 2
    EXPECT_EQ(mask[uint8_t{'b'}], ~2u);
    EXPECT_EQ(mask[uint8_t{'c'}], ~0u);
    EXPECT_EQ(preshiftorprocess(reinterpret_cast<const uint8_t*>("a"), 1, mask), 0xFFFFFFFFu);
    const string p32(32, 'z');
    // 32 bytes are the most a 32-bit mask can describe: the limit keeps just its top bit, and the
    // mask of z has no bit left set.
    EXPECT_EQ(preshiftorprocess(reinterpret_cast<const uint8_t*>(p32.data()), 32, mask), 0x80000000u);
    EXPECT_EQ(mask[uint8_t{'z'}], 0u);
    // With length 0 the pattern byte must be ignored, so the mask of a stays all ones.
    EXPECT_EQ(preshiftorprocess(reinterpret_cast<const uint8_t*>("a"), 0, mask), 0xFFFFFFFFu);
    EXPECT_EQ(mask[uint8_t{'a'}], ~0u);
}

TEST_F(MbsSearchTest, FindNumberInZeroTerminatedList)
{
    const int32_t list[] = {3, 7, 9, 0};
    const int32_t empty[] = {0};
    struct Row {
        int v;
        const int32_t* l;
        int32_t want;
    } rows[] = {{3, list, 1},  {9, list, 1}, {7, list, 1},  {8, list, 0},   {2, list, 0},
                {10, list, 0}, {0, list, 0}, {3, empty, 0}, {3, nullptr, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(zv_findnumber(r.v, r.l), r.want) << r.v;
}

TEST_F(MbsSearchTest, ListedStartsWithABase)
{
    select(1, 1);
    // "ab" at offsets 0, 2 and 4; the list names only the second, shifted
    // by a base of 10.
    const int32_t list[] = {5, 13, 40, 0};
    // A match at offset g is accepted when g + 1 + base is listed. Offsets 0, 2 and 4 map to 11,
    // 13 and 15, and of these the list holds 13 alone, so there is a first match but no second.
    int32_t pos = 0;
    ASSERT_EQ(zv_strbmncmp_arr("ababab", 6, "ab", 2, list, 1, &pos, 10), 1);
    // The base serves the lookup alone; the position reported is relative to the text passed in.
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(zv_strbmncmp_arr("ababab", 6, "ab", 2, list, 2, &pos, 10), 0);
    pos = 0;
    ASSERT_EQ(zv_mbshiftor_ncmp_arr("ababab", 6, "ab", 2, list, 1, &pos, 10), 1);
    EXPECT_EQ(pos, 3);
    uint32_t mask[256];
    // The _ex form works from a mask table and limit prepared by the caller, so the pattern
    // pointer may be null. It still needs the pattern length and refuses 33, one more than a mask
    // has bits.
    const uint32_t limit = preshiftorprocess(reinterpret_cast<const uint8_t*>("ab"), 2, mask);
    pos = 0;
    ASSERT_EQ(zv_mbshiftor_ncmp_arr_ex("ababab", 6, nullptr, 2, list, 1, &pos, mask, limit, 10), 1);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(zv_mbshiftor_ncmp_arr_ex("ababab", 6, nullptr, 33, list, 1, &pos, mask, limit, 10), 0);
}

TEST_F(MbsSearchTest, AllOccurrencesAtCharacterStarts)
{
    select(0, 1);
    // A at offsets 1 (trail of 81 41), 2 and 3.
    const string t = "\x81\x41\x41\x41";
    // Starting count at -1 exposes a call that leaves it unwritten; a search without a match has
    // to set it to 0.
    int32_t positions[4] = {}, count = -1;
    ASSERT_EQ(zv_strbmncmp_arrex(t.data(), 4, "A", 1, positions, &count), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(positions[0], 3);
    EXPECT_EQ(positions[1], 4);
    count = -1;
    EXPECT_EQ(zv_strbmncmp_arrex(t.data(), 4, "B", 1, positions, &count), 0);
    EXPECT_EQ(count, 0);
}

// ---------------------------------------------------------------- by characters

TEST_F(MbsSearchTest, FirstAndLastByCharacters)
{
    select(1, 1);
    // The literal is split because b is a hex digit and would be read as part of the escape before
    // it. The seven bytes form five characters, starting at offsets 0, 1, 3, 4 and 6.
    const char t[] = "a\xC3\xA9"
                     "b\xC3\xA9"
                     "b";
    EXPECT_EQ(zv_mbsstr(t, "\xC3\xA9"
                           "b"),
              t + 1);
    // Lengths given to the _low forms count characters, not bytes: 5 for the text and 2 for the
    // pattern. The pattern occurs at offsets 1 and 4, and the later one is returned.
    EXPECT_EQ(zv_mbsrstr_low(t, 5,
                             "\xC3\xA9"
                             "b",
                             2),
              t + 4);
    EXPECT_EQ(zv_mbsstr(t, "\xA9"), nullptr); // a trail byte begins no character
    EXPECT_EQ(zv_mbsstr(t, "b"), t + 3);
    EXPECT_EQ(zv_mbsstr(t, ""), t);
    EXPECT_EQ(zv_mbsstr(t, "bb"), nullptr);
    EXPECT_EQ(zv_mbsstr_low(t, 5, "b", 1), t + 3);
    EXPECT_EQ(zv_mbsstr_low(t, 1, "ab", 2), nullptr); // tchars < pchars
    // The last character is the last place tried.
    const char* xyz = "xyz";
    EXPECT_EQ(zv_mbsstr_low(xyz, 3, "z", 1), xyz + 2);
    EXPECT_EQ(zv_mbsrstr_low(xyz, 3, "x", 1), xyz);
    EXPECT_EQ(zv_mbsrstr_low(xyz, 3, "q", 1), nullptr);
    // An empty pattern: the start of the last character, never before the
    // text.
    EXPECT_EQ(zv_mbsrstr_low(t, 5, "", 0), t + 6);
    EXPECT_EQ(zv_mbsrstr_low(xyz, 3, "", 0), xyz + 2);
    // Without characters there is no last one to return, so the result is the start of the text.
    EXPECT_EQ(zv_mbsrstr_low(xyz, 0, "", 0), xyz);
    // A text whose last character is cut by its end does not hold the
    // whole character of the pattern.
    const char* cut = "x\xE4\xB8";
    EXPECT_EQ(zv_mbsstr(cut, "\xE4\xB8\xAD"), nullptr);
    EXPECT_EQ(zv_mbsrstr_low(cut, 2, "\xE4\xB8\xAD", 1), nullptr);
    EXPECT_EQ(zv_mbsstr(cut, "\xE4\xB8"), cut + 1);
    EXPECT_EQ(zv_mbsstr(nullptr, "a"), nullptr);
    EXPECT_EQ(zv_mbsrstr_low(nullptr, 1, "a", 1), nullptr);
}

TEST_F(MbsSearchTest, FirstByCharactersFoldsCaseButLastDoesNot)
{
    select(1, 0);
    const char* t = "xyABCabc";
    EXPECT_EQ(zv_mbsstr(t, "abc"), t + 2);
    // With folding, the abc at offset 5 would be the last match. Getting offset 2 shows that this
    // search compares the bytes as given.
    EXPECT_EQ(zv_mbsrstr_low(t, 8, "ABC", 3), t + 2);
    // Greek alpha (CE B1) folds to capital alpha (CE 91).
    const char* g = "x\xCE\x91y";
    EXPECT_EQ(zv_mbsstr(g, "\xCE\xB1y"), g + 1);
    // A text longer than the stack copy, with 5-byte UTF-8 forms that take
    // more than four bytes a character.
    string big;
    // 1200 characters of five bytes put tail at offset 6000. The pattern is in upper case, so the
    // hit also depends on the long text being folded.
    for (int i = 0; i < 1200; ++i)
        big += "\xF8\x88\x80\x80\x80";
    big += "tail";
    EXPECT_EQ(zv_mbsstr(big.c_str(), "TAIL"), big.c_str() + 6000);
}

// ---------------------------------------------------------------- against the reference

// Characters of each set: ASCII letters of both cases, letters that fold,
// characters whose trail byte is ASCII, and a lone trail byte.
std::vector<string> tokens(int32_t set)
{
    if (set == CALC_CHARSET_UTF8)
        return {"a",
                "b",
                "A",
                "B",
                "x",
                "\xC3\xA9",
                "\xCE\xB1",
                "\xCE\x91",
                "\xD0\xB0",
                "\xD0\x90",
                "\xEF\xBD\x81",
                "\xEF\xBC\xA1",
                "\xE4\xB8\xAD",
                "\xF0\x9F\x98\x80",
                "\xA9"};
    if (set == CALC_CHARSET_GB18030)
        return {"a",        "b",        "A",        "B",        "\x81\x41",         "\x81\x61", "\xA3\xE1",
                "\xA3\xC1", "\xA7\xD1", "\xA7\xA1", "\xB0\xA1", "\x81\x30\x81\x30", "\x80"};
    return {"a", "b", "A", "B", "\x81\x41", "\x81\x61", "\xB0\xA1", "\x80", "\xC7\xD1"};
}

// The target length is drawn from 0 to max_bytes, so empty texts occur. Whole tokens are appended,
// and as the longest has four bytes the result can pass the target by up to three.
string random_text(std::mt19937& rng, const std::vector<string>& tok, size_t max_bytes)
{
    // A short motif repeated with some noise gives repeated and overlapping
    // matches, also of long patterns.
    std::uniform_int_distribution<size_t> pick(0, tok.size() - 1);
    std::vector<string> motif(1 + rng() % 4);
    for (auto& m : motif)
        m = tok[pick(rng)];
    string t;
    const size_t target = rng() % (max_bytes + 1);
    // The motif index follows the byte length of the text, not the number of tokens: with a motif
    // of three, a two-byte token at length 0 is followed by motif[2].
    while (t.size() < target)
        t += (rng() % 5 == 0) ? tok[pick(rng)] : motif[t.size() % motif.size()];
    return t;
}

// Usually cuts a piece out of the text so that a match is likely. In about one case of eight, or
// when the text is empty, it joins tokens instead. Neither path returns an empty pattern, since
// the token loop starts with a bound of at least 1.
string random_pattern(std::mt19937& rng, const string& text, const std::vector<string>& tok)
{
    static const size_t lens[] = {1, 2, 3, 5, 31, 32, 33, 48};
    string p;
    if (text.empty() || rng() % 8 == 0) {
        while (p.size() < 1 + rng() % 6)
            p += tok[rng() % tok.size()];
        return p;
    }
    size_t len = rng() % 3 == 0 ? 1 + rng() % 40 : lens[rng() % 8];
    len = std::min(len, text.size());
    // The length was cut to the text size just before, so this unsigned difference cannot wrap.
    const size_t off = rng() % (text.size() - len + 1); // may straddle characters
    p = text.substr(off, len);
    // Flipping 0x20 swaps the case of a and b. It also reaches ASCII trail bytes, where it turns
    // 81 41 into 81 61, a different character.
    if (rng() % 3 == 0)
        for (auto& c : p)
            if ((c >= 'a' && c <= 'b') || (c >= 'A' && c <= 'B'))
                c ^= 0x20;
    return p;
}

TEST_F(MbsSearchTest, EverySearchAgreesWithNaiveReference)
{
    std::mt19937 rng(20240611);
    for (int32_t set : {CALC_CHARSET_UTF8, CALC_CHARSET_GB18030, 2}) {
        for (int32_t cs : {0, 1}) {
            select(set, cs);
            const auto tok = tokens(set);
            for (int iter = 0; iter < 400; ++iter) {
                string text = random_text(rng, tok, 160);
                if (rng() % 6 == 0)
                    text += set == CALC_CHARSET_UTF8 ? "\xE4\xB8" : "\xB0"; // a cut last character
                const string pat = random_pattern(rng, text, tok);
                SCOPED_TRACE("set " + std::to_string(set) + " case " + std::to_string(cs) + " text " +
                             hex(text) + "pat " + hex(pat));
                // Starts are taken from the unfolded text. They fit the folded copy as well,
                // because folded changes bytes in place and keeps their number.
                const auto st = mbsref::starts(set, text);
                const string ft = mbsref::folded(text), fpat = mbsref::folded(pat);
                const auto at_starts = mbsref::occurrences(ft, fpat, &st);
                const auto anywhere = mbsref::occurrences(ft, fpat, nullptr);
                auto tx = exact(text);
                const char* t = tx.get();
                const uint32_t tl = u(text), m = u(pat);

                ASSERT_EQ(zv_get_occur_num(t, tl, pat.data(), m), at_starts.size());

                // One position per byte is the most a non-empty pattern can yield; the extra
                // element keeps the vector from being empty when the text is.
                std::vector<int32_t> positions(text.size() + 1, -1);
                int32_t count = -1;
                zv_strbmncmp_arrex(t, tl, pat.data(), m, positions.data(), &count);
                ASSERT_EQ(count, static_cast<int32_t>(at_starts.size()));
                for (size_t i = 0; i < at_starts.size(); ++i)
                    ASSERT_EQ(positions[i], static_cast<int32_t>(at_starts[i] + 1));

                // Tables built by the caller over the bytes it searches.
                int32_t bc[256];
                std::vector<int32_t> gs(m + 1);
                uint32_t mask[256];
                // The table forms below receive the folded text and pattern, so the tables must
                // come from fpat too; shifts computed from pat could belong to other bytes.
                preprocess_bmbc(reinterpret_cast<const uint8_t*>(fpat.data()), static_cast<int>(m), bc);
                preprocess_bmgs(reinterpret_cast<const uint8_t*>(fpat.data()), static_cast<int>(m),
                                gs.data());
                const uint32_t limit = preshiftorprocess(reinterpret_cast<const uint8_t*>(fpat.data()),
                                                         static_cast<int>(m), mask);
                count = -1;
                zv_strbmncmp_arrex2(ft.data(), tl, fpat.data(), m, positions.data(), &count, bc, gs.data());
                ASSERT_EQ(count, static_cast<int32_t>(at_starts.size()));

                // The list of starts, shifted by a base, for the _arr forms.
                const int base = static_cast<int>(rng() % 4);
                std::vector<int32_t> list;
                // An entry is offset + 1 + base and hence at least 1, so the first character
                // cannot produce the 0 that ends the list.
                for (size_t g = 0; g < text.size(); ++g)
                    if (st[g])
                        list.push_back(static_cast<int32_t>(g) + 1 + base);
                list.push_back(0);

                const size_t n_at = at_starts.size(), n_any = anywhere.size();
                // Tries the first, the second, the last and one past the last match under both
                // ways of counting. A count of 0 would ask for occurrence 0, which is skipped.
                for (size_t nth : {size_t{1}, size_t{2}, n_at, n_at + 1, n_any, n_any + 1}) {
                    if (nth == 0)
                        continue;
                    const int k = static_cast<int>(nth);
                    const uint32_t want = nth <= n_at ? at_starts[nth - 1] + 1 : 0;
                    const uint32_t want_any = nth <= n_any ? anywhere[nth - 1] + 1 : 0;
                    uint32_t pos = 0;
                    int32_t ipos = 0;
                    ASSERT_EQ(zv_strbmncmp(t, tl, pat.data(), m, &pos, k), want ? 1 : 0) << nth;
                    if (want)
                        ASSERT_EQ(pos, want) << nth;
                    ASSERT_EQ(zv_strbmncmp_arr_ex(ft.data(), tl, fpat.data(), m, k, &pos, bc, gs.data()),
                              want ? 1 : 0);
                    if (want)
                        ASSERT_EQ(pos, want) << nth;
                    ASSERT_EQ(zv_strbmncmp_arr(t, tl, pat.data(), m, list.data(), k, &ipos, base),
                              want ? 1 : 0);
                    if (want)
                        ASSERT_EQ(ipos, static_cast<int32_t>(want)) << nth;
                    ASSERT_EQ(zv_mbshiftor_ncmp_arr(t, static_cast<int>(tl), pat.data(), static_cast<int>(m),
                                                    list.data(), k, &ipos, base),
                              want ? 1 : 0);
                    if (want)
                        ASSERT_EQ(ipos, static_cast<int32_t>(want)) << nth;
                    // The masks have 32 bits, so this form is left out for longer patterns.
                    if (m <= 32) {
                        ASSERT_EQ(zv_mbshiftor_ncmp_arr_ex(ft.data(), static_cast<int>(tl), nullptr,
                                                           static_cast<int>(m), list.data(), k, &ipos, mask,
                                                           limit, base),
                                  want ? 1 : 0);
                        if (want)
                            ASSERT_EQ(ipos, static_cast<int32_t>(want)) << nth;
                    }
                    // Plain shift-or is held against want_any, since it also reports matches that
                    // begin inside a character.
                    ASSERT_EQ(
                        zv_mbshiftor_ncmp(t, static_cast<int>(tl), pat.data(), static_cast<int>(m), &pos, k),
                        want_any ? 1 : 0)
                        << nth;
                    if (want_any)
                        ASSERT_EQ(pos, want_any) << nth;
                }

                // By characters, on NUL-terminated copies.
                const char* hit = zv_mbsstr(text.c_str(), pat.c_str());
                const int64_t first = mbsref::by_chars(ft, fpat, st, false);
                ASSERT_EQ(hit == nullptr ? -1 : hit - text.c_str(), first);
                const uint32_t tchars = mbsref::count_chars(set, text),
                               pchars = mbsref::count_chars(set, pat);
                const char* last = zv_mbsrstr_low(text.c_str(), tchars, pat.c_str(), pchars);
                // This search does not fold case, so its expected place comes from text and pat
                // themselves, whereas the first match was looked up in ft and fpat.
                const int64_t want_last = mbsref::by_chars(text, pat, st, true);
                ASSERT_EQ(last == nullptr ? -1 : last - text.c_str(), want_last);
            }
        }
    }
}

} // namespace

}  // namespace rvi_t_mbs_search_test

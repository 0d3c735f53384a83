/*
 * Checks how multibyte text is measured: lengths of single characters read forwards and backwards,
 * counts over a text, display width, and the case-folding comparison with its tables. The row
 * tables call the functions of a given set directly, while the dispatching functions go through
 * pointers that follow global_calc_var, so the tests of a particular set run select() before they
 * call. Those settings and pointers are process-wide; the fixture saves the settings, then
 * restores them and chooses the pointers anew after a test. The check of the built-in state needs
 * a process in which no selection has run, and gets it from a death test.
 */
#include "calc/mbs_len.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mbs_fixture.h"

namespace rvi_t_mbs_len_test { // own names: the test programs are unity builds

namespace {

using std::string;

// Checks of the dispatching functions on the built-in set; 0 when all hold.
int check_built_in_set()
{
    // Failures are gathered in bad because this runs in a death-test child, whose EXPECT failures
    // would not reach the parent; the value becomes the exit code. The sample holds three
    // characters of 1, 2 and 4 bytes (41, B0 A1, 81 30 81 30) at offsets 0, 1 and 3, and the
    // literal's own NUL ends the zv_mbstrlen walk.
    int bad = 0;
    const char gb[] = "\x41\xB0\xA1\x81\x30\x81\x30";
    int32_t cut = -1;
    bad |= zv_mbstrlen_end(gb, 7, &cut) != 3 || cut != 0;
    // Five bytes end inside the 4-byte character, which still counts here because it has started:
    // 3.
    bad |= zv_mbstrlen_ex(gb, 5) != 3;
    bad |= zv_mb_char_get_len(gb + 3) != 4;
    bad |= nlike_get_movelen(gb + 1) != 2;
    // Three of the four bytes are on offer, so the bounded length is -1 where the unbounded call
    // above gave 4.
    bad |= zv_mb_char_get_len_ex(gb + 3, 3) != -1;
    bad |= char_get_alen_reverse(gb, 7) != 4;
    bad |= zv_mbstrlen(gb) != 3;
    uint32_t chars = 0, bytes = 0;
    // Six bytes leave 3 for the 4-byte character. The error comes back together with the whole
    // part before it: 2 characters in 1 + 2 = 3 bytes.
    bad |= zv_mbget_valid_chars(gb, 6, &chars, &bytes) != MBS_ERR_CUT_CHAR;
    bad |= chars != 2 || bytes != 3;
    // The comparison starts as a plain byte comparison.
    bad |= zv_mbsncmp_f("ABC", "abc", 3) >= 0;
    // Both tables must already hold their values although this function has run no table
    // initialisation.
    bad |= mbs_ncs_map[(unsigned char)'Q'] != 'q' || !mbs_ul_mark_gb18030[0xA7];
    return bad;
}

// The threadsafe style starts the test binary again for the child and runs just this test there,
// so selections made by earlier tests do not reach it. The fast style would fork, and the child
// would inherit whatever pointers the parent had at that moment.
TEST(MbsBeforeSelection, PointersWorkOnTheBuiltInSet)
{
    // A fresh process that never ran a selection: the dispatching functions
    // must already work, on GB18030 (word 0 = 0).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _exit ends the child without static destructors or exit handlers, so the status comes from
    // the checks alone. Comparison results are or-ed into bad, which keeps it at 0 or 1, so a
    // failure cannot wrap to status 0.
    EXPECT_EXIT(_exit(check_built_in_set()), ::testing::ExitedWithCode(0), "");
}

// One row of the unbounded length table. The function is part of the row, so a single loop covers
// three sets without a selection.
struct LenCase {
    const char* name;
    int32_t (*fn)(const char*);
    // A std::string keeps a NUL after its bytes, so a function that looks at the second byte of a
    // one-byte row still reads inside the string.
    string bytes;
    int32_t want;
};

TEST(MbsLen, CharLengthPerSet)
{
    // In UTF-8 the lead byte alone gives the length; a lone continuation byte, FE and FF measure
    // 1, which keeps a walk over bad text moving. In GB18030 the second byte decides between 2 and
    // 4: after lead 81, FE gives 2, while 30, 7F and FF give 4. The 7F and FF rows hold two bytes
    // and still measure 4, so the result may reach past the text, and a caller with a bounded text
    // needs the _ex form.
    const LenCase cases[] = {
        {"utf8 ascii", zv_utf8_char_len, "a", 1},
        {"utf8 e-acute", zv_utf8_char_len, "\xC3\xA9", 2},
        {"utf8 lone continuation", zv_utf8_char_len, "\xA9", 1},
        {"utf8 3", zv_utf8_char_len, "\xE4\xB8\xAD", 3},
        {"utf8 4", zv_utf8_char_len, "\xF0\x9F\x98\x80", 4},
        {"utf8 5", zv_utf8_char_len, "\xF8\x88\x80\x80\x80", 5},
        {"utf8 6", zv_utf8_char_len, "\xFC\x84\x80\x80\x80\x80", 6},
        {"utf8 FE", zv_utf8_char_len, "\xFE", 1},
        {"utf8 FF", zv_utf8_char_len, "\xFF", 1},
        {"gb four", zv_gb18030_char_len, string("\x81\x30\x81\x30", 4), 4},
        {"gb two", zv_gb18030_char_len, "\xB0\xA1", 2},
        {"gb 80", zv_gb18030_char_len, "\x80", 1},
        {"gb trail 7F", zv_gb18030_char_len, "\x81\x7F", 4},
        {"gb trail FF", zv_gb18030_char_len, "\x81\xFF", 4},
        {"gb trail FE", zv_gb18030_char_len, "\x81\xFE", 2},
        {"gb lead FF", zv_gb18030_char_len, "\xFF\x30", 1},
        {"korean 80", zv_korean_char_len, "\x80", 1},
        {"korean 81", zv_korean_char_len, "\x81\x41", 2},
        {"korean ascii", zv_korean_char_len, "A", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.bytes.data()), c.want) << c.name;
}

// One row of the bounded length table. avail is kept apart from the size of bytes, so a row can
// offer less than the string holds: C3 A9 with avail 1 gives -1, with avail 2 it gives 2.
struct LenExCase {
    const char* name;
    int32_t (*fn)(const char*, uint32_t);
    string bytes;
    uint32_t avail;
    int32_t want;
};

TEST(MbsLen, CharLengthWithinAvailable)
{
    // -1 means that the character does not fit in avail, an avail of 0 included. On a bad UTF-8
    // lead the two forms differ: A9 measures 1 in the unbounded function, but here it gives -1
    // with 5 bytes on offer and 1 with 6. Code that swaps one form for the other has to allow for
    // that.
    const LenExCase cases[] = {
        {"utf8 empty", zv_utf8_char_len_ex, "a", 0, -1},
        {"utf8 ascii", zv_utf8_char_len_ex, "a", 1, 1},
        {"utf8 2 of 1", zv_utf8_char_len_ex, "\xC3\xA9", 1, -1},
        {"utf8 2 of 2", zv_utf8_char_len_ex, "\xC3\xA9", 2, 2},
        {"utf8 4 of 3", zv_utf8_char_len_ex, "\xF0\x9F\x98\x80", 3, -1},
        {"utf8 6 of 6", zv_utf8_char_len_ex, "\xFC\x84\x80\x80\x80\x80", 6, 6},
        {"utf8 invalid lead, 5", zv_utf8_char_len_ex, "\xA9\x41\x41\x41\x41", 5, -1},
        {"utf8 invalid lead, 6", zv_utf8_char_len_ex, "\xA9\x41\x41\x41\x41\x41", 6, 1},
        {"utf8 80 is no ASCII", zv_utf8_char_len_ex, "\x80", 1, -1},
        {"gb empty", zv_gb18030_char_len_ex, "a", 0, -1},
        {"gb 80", zv_gb18030_char_len_ex, "\x80", 1, 1},
        {"gb lead only", zv_gb18030_char_len_ex, "\x81", 1, -1},
        {"gb two", zv_gb18030_char_len_ex, "\xB0\xA1", 2, 2},
        {"gb four of 3", zv_gb18030_char_len_ex, string("\x81\x30\x81", 3), 3, -1},
        {"gb four", zv_gb18030_char_len_ex, string("\x81\x30\x81\x30", 4), 4, 4},
        {"gb second byte 40", zv_gb18030_char_len_ex, "\x81\x40", 2, 2},
        {"gb second byte FE", zv_gb18030_char_len_ex, "\x81\xFE", 2, 2},
        {"gb lead FF", zv_gb18030_char_len_ex, "\xFF\x41", 2, 2},
        {"korean 80", zv_korean_char_len_ex, "\x80", 1, 1},
        {"korean lead only", zv_korean_char_len_ex, "\x81", 1, -1},
        {"korean two", zv_korean_char_len_ex, "\x81\x41", 2, 2},
        {"korean empty", zv_korean_char_len_ex, "A", 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.bytes.data(), c.avail), c.want) << c.name;
}

// Expected results of the two counters of a set on the same text. end counts whole characters and
// stores in cut how many bytes of a last, incomplete one are present; ex counts that one too. So
// started equals chars, plus one when cut is not 0: the text 41 81 30 81 gives chars 1, cut 3,
// started 2.
struct CountCase {
    const char* name;
    uint32_t (*end)(const char*, uint32_t, int32_t*);
    uint32_t (*ex)(const char*, uint32_t);
    string text;
    uint32_t chars;
    int32_t cut;
    uint32_t started;
};

// The counters are called directly, so no selection is made; the fixture is used for its exact()
// and u() helpers.
TEST_F(MbsTest, CountWholeAndStartedCharacters)
{
    const CountCase cases[] = {
        {"utf8 a e-acute", zv_utf8_mbstrlen_end, zv_utf8_mbstrlen_ex, "a\xC3\xA9", 2, 0, 2},
        {"utf8 cut", zv_utf8_mbstrlen_end, zv_utf8_mbstrlen_ex, "a\xC3", 1, 1, 2},
        {"utf8 cut 3 of 4", zv_utf8_mbstrlen_end, zv_utf8_mbstrlen_ex, "\xF0\x9F\x98", 0, 3, 1},
        {"utf8 empty", zv_utf8_mbstrlen_end, zv_utf8_mbstrlen_ex, "", 0, 0, 0},
        {"gb mixed", zv_gb18030_mbstrlen_end, zv_gb18030_mbstrlen_ex, string("A\x81\x30\x81\x30\xB0\xA1", 7),
         3, 0, 3},
        {"gb four cut", zv_gb18030_mbstrlen_end, zv_gb18030_mbstrlen_ex, string("A\x81\x30\x81", 4), 1, 3, 2},
        {"gb lead last", zv_gb18030_mbstrlen_end, zv_gb18030_mbstrlen_ex, "AB\xB0", 2, 1, 3},
        {"korean", zv_korean_mbstrlen_end, zv_korean_mbstrlen_ex, "\x80\x81\x41\x81", 2, 1, 3},
    };
    for (const auto& c : cases) {
        auto p = exact(c.text);
        // Rows without a cut character expect 0, so the -1 shows up a counter that leaves cut
        // unwritten.
        int32_t cut = -1;
        EXPECT_EQ(c.end(p.get(), u(c.text), &cut), c.chars) << c.name;
        EXPECT_EQ(cut, c.cut) << c.name;
        EXPECT_EQ(c.ex(p.get(), u(c.text)), c.started) << c.name;
    }
}

TEST(MbsLen, ReverseLengths)
{
    // Characters end at offsets 1, 3 and 7. The second argument is such an end offset, and the
    // result is the length of the character before it, found by going back over continuation
    // bytes: from 7 it passes 80, 98 and 9F and stops at F0, which makes 4. At 0 nothing lies
    // before, so the length is 0.
    const char utf[] = "a\xC3\xA9\xF0\x9F\x98\x80";
    EXPECT_EQ(char_utf8_get_alen_reverse(utf, 1), 1);
    EXPECT_EQ(char_utf8_get_alen_reverse(utf, 2), 1); // C3 is no continuation byte
    EXPECT_EQ(char_utf8_get_alen_reverse(utf, 3), 2);
    EXPECT_EQ(char_utf8_get_alen_reverse(utf, 7), 4);
    // UTF-8 can be read backwards from the bytes alone, so the forms that take a table of starts
    // accept none.
    EXPECT_EQ(char_utf8_get_alen_reverse2(utf, 3, nullptr, 0), 2);
    EXPECT_EQ(char_utf8_get_alen_reverse3(utf, 7, nullptr, 0), 4);
    EXPECT_EQ(char_utf8_get_alen_reverse(utf, 0), 0);
    // A run of continuation bytes is cut at six bytes in all.
    const string cont(9, '\x80');
    // With 9 bytes before the position the limit of six applies; with 3 the beginning of the text
    // ends the run first.
    EXPECT_EQ(char_utf8_get_alen_reverse(cont.data(), 9), 6);
    EXPECT_EQ(char_utf8_get_alen_reverse(cont.data(), 3), 3);
}

TEST_F(MbsTest, ReverseLengthsOfDoubleByteSets)
{
    // A double-byte text cannot be read backwards from its bytes, as a 30 may be a digit or part
    // of a 4-byte character. The length comes from a table of character starts or from a scan from
    // the beginning.
    select(0);
    const string gb("A\xB0\xA1\x81\x30\x81\x30", 7);
    auto p = exact(gb);
    EXPECT_EQ(char_none_unicode_get_alen_reverse(p.get(), 1), 1);
    EXPECT_EQ(char_none_unicode_get_alen_reverse(p.get(), 3), 2);
    EXPECT_EQ(char_none_unicode_get_alen_reverse(p.get(), 7), 4);
    // Room for one start per byte, the largest number that 7 bytes can give.
    uint32_t starts[7], n = 0;
    EXPECT_EQ(zv_mbstrlen_cposition_ex(p.get(), 7, starts, &n), 3u);
    EXPECT_EQ(n, 3u);
    // Starts are 1-based byte positions: the characters at offsets 0, 1 and 3 give 1, 2 and 4. The
    // length before position 7 is then 7 - 4 + 1 = 4, and before position 3 it is 3 - 2 + 1 = 2.
    EXPECT_EQ(starts[0], 1u);
    EXPECT_EQ(starts[1], 2u);
    EXPECT_EQ(starts[2], 4u);
    EXPECT_EQ(char_none_unicode_get_alen_reverse2(p.get(), 7, starts, 3), 4);
    EXPECT_EQ(char_none_unicode_get_alen_reverse3(p.get(), 3, starts, 2), 2);
    EXPECT_EQ(char_none_unicode_get_alen_reverse2(p.get(), 1, starts, 1), 1);
    // Only the first index starts are read (an exactly sized copy of them).
    std::unique_ptr<uint32_t[]> two(new uint32_t[2]{starts[0], starts[1]});
    EXPECT_EQ(char_none_unicode_get_alen_reverse2(p.get(), 3, two.get(), 2), 2);
    // No table (or a start past pos): the text is scanned instead.
    EXPECT_EQ(char_none_unicode_get_alen_reverse2(p.get(), 7, nullptr, 0), 4);
    // starts[2] is 4, past position 3, so the entry cannot describe the character that ends there.
    EXPECT_EQ(char_none_unicode_get_alen_reverse2(p.get(), 3, starts, 3), 2);
    EXPECT_EQ(char_get_alen_reverse(p.get(), 7), 4);
    EXPECT_EQ(char_get_alen_reverse2(p.get(), 7, starts, 3), 4);

    // 80 is a character of its own in the Korean set. Taken as a lead byte it would pair with B0
    // and shift the characters after it, and the length before position 4 would no longer be that
    // of B0 A1.
    select(2);
    const string kr("\x41\x80\xB0\xA1", 4);
    EXPECT_EQ(char_get_alen_reverse(kr.data(), 2), 1);
    EXPECT_EQ(char_get_alen_reverse(kr.data(), 4), 2);
    select(1);
    EXPECT_EQ(char_get_alen_reverse3("a\xC3\xA9", 3, nullptr, 0), 2);
}

TEST_F(MbsTest, SelectionFollowsTheSettings)
{
    // The function pointers are compared themselves, because two sets can agree on a sample text
    // while the wrong function is selected.
    select(1);
    EXPECT_EQ(zv_mb_char_len_f, &zv_utf8_char_len);
    EXPECT_EQ(zv_mb_char_len_f_ex, &zv_utf8_char_len_ex);
    EXPECT_EQ(zv_mbstrlen_end_f, &zv_utf8_mbstrlen_end);
    EXPECT_EQ(zv_mbstrlen_ex_f, &zv_utf8_mbstrlen_ex);
    EXPECT_EQ(char_get_alen_reverse_f, &char_utf8_get_alen_reverse);
    EXPECT_EQ(char_get_alen_reverse2_f, &char_utf8_get_alen_reverse2);
    EXPECT_EQ(char_get_alen_reverse3_f, &char_utf8_get_alen_reverse3);
    select(0);
    EXPECT_EQ(zv_mb_char_len_f, &zv_gb18030_char_len);
    EXPECT_EQ(zv_mb_char_len_f_ex, &zv_gb18030_char_len_ex);
    EXPECT_EQ(zv_mbstrlen_end_f, &zv_gb18030_mbstrlen_end);
    EXPECT_EQ(zv_mbstrlen_ex_f, &zv_gb18030_mbstrlen_ex);
    EXPECT_EQ(char_get_alen_reverse_f, &char_none_unicode_get_alen_reverse);
    EXPECT_EQ(char_get_alen_reverse3_f, &char_none_unicode_get_alen_reverse3);
    // 9 is none of the codes listed at select(), and it gets the Korean functions.
    select(9);
    EXPECT_EQ(zv_mb_char_len_f, &zv_korean_char_len);
    EXPECT_EQ(zv_mb_char_len_f_ex, &zv_korean_char_len_ex);
    EXPECT_EQ(zv_mbstrlen_end_f, &zv_korean_mbstrlen_end);
    EXPECT_EQ(zv_mbstrlen_ex_f, &zv_korean_mbstrlen_ex);
    EXPECT_EQ(char_get_alen_reverse2_f, &char_none_unicode_get_alen_reverse2);
}

// a and b have equal lengths in the rows, since the length of a is passed for both. The sign is
// stored instead of the value, so the rows do not depend on the size of a difference.
struct CmpCase {
    int32_t set, case_sensitive, mb_fold;
    string a, b;
    int sign; // expected sign of zv_mbsncmp_f
};

TEST_F(MbsTest, SelectedComparison)
{
    // Lower-case letters have the larger last byte here (B1 against 91, E1 against C1), so a
    // comparison that does not fold them gives a positive result.
    const string alpha = "\xCE\xB1", ALPHA = "\xCE\x91";
    const string gb_a = "\xA3\xE1", gb_A = "\xA3\xC1";
    const CmpCase cases[] = {
        {1, 1, 1, "ABC", "abc", -1}, // case-sensitive: bytes
        {1, 0, 1, "ABC", "abc", 0},  // multibyte folding comparison
        {1, 0, 1, alpha, ALPHA, 0},
        {1, 0, 0, "ABC", "abc", 0}, // ASCII-only folding
        {1, 0, 0, alpha, ALPHA, 1},
        {0, 0, 1, gb_a, gb_A, 0},
        {0, 0, 0, gb_a, gb_A, 1}, // folding off: bytes for 2-byte letters
        {0, 1, 1, "abc", "ABC", 1},
        {2, 0, 1, "ABC", "abc", 0},
        {1, 0, 1, "abd", "ABC", 1},                   // 'd' - 'c' after folding
        {1, 0, 1, "\xEF\xBD\x81", "\xEF\xBC\xA1", 0}, // full-width a / A
    };
    for (const auto& c : cases) {
        // The comparison function depends on the set and on both case settings, so the selection
        // is repeated for each row.
        select(c.set, c.case_sensitive, c.mb_fold);
        const int r = zv_mbsncmp_f(c.a.data(), c.b.data(), u(c.a));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.set << c.case_sensitive << c.mb_fold << c.a;
    }
}

TEST_F(MbsTest, CaseInsensitiveCompareDetails)
{
    select(1, 0, 1);
    // The result is the difference of the folded bytes: a and b match, then 'd' - 'c' = 1. A
    // length of 0 or below compares nothing and gives 0.
    EXPECT_EQ(zv_mbsncmp_ncs("abd", "ABC", 3), 'd' - 'c');
    EXPECT_EQ(zv_mbsncmp_ncs("abc", "xyz", 0), 0);
    EXPECT_EQ(zv_mbsncmp_ncs("abc", "xyz", 1), 'a' - 'x');
    EXPECT_EQ(zv_mbsncmp_ncs("abc", "xyz", -5), 0);
    // A differing 2-byte character that is no case pair: raw byte difference.
    EXPECT_EQ(zv_mbsncmp_ncs("\xC3\xA9", "\xC3\xA8", 2), 1);
    // Cyrillic lower/upper and yo.
    EXPECT_EQ(zv_mbsncmp_ncs("\xD0\xB0\xD1\x80\xD1\x91", "\xD0\x90\xD0\xA0\xD0\x81", 6), 0);
    // Only n bytes count, even inside a character.
    EXPECT_EQ(zv_mbsncmp_ncs("a\xC3\xA9", "A\xC3\xA8", 2), 0);
}

TEST_F(MbsTest, CompareWithFlagWord)
{
    // The selected comparison is case-sensitive here, so a 0 for ABC against abc can come from the
    // flag word alone.
    select(1, 1, 1);
    EXPECT_EQ(zv_mbsncmp_with_flag_f("ABC", "abc", 3, 0x200), 0);
    EXPECT_LT(zv_mbsncmp_with_flag_f("ABC", "abc", 3, 0x100), 0);
    EXPECT_LT(zv_mbsncmp_with_flag_f("ABC", "abc", 3, 0), 0);     // selected: bytes
    EXPECT_GT(zv_mbsncmp_with_flag_f("abc", "ABC", 3, 0x300), 0); // binary wins
    select(1, 0, 0); // folding off in UTF-8: ASCII-only comparison
    EXPECT_EQ(zv_mbsncmp_with_flag_f("ABC", "abc", 3, 0x200), 0);
    EXPECT_NE(zv_mbsncmp_with_flag_f("\xCE\xB1", "\xCE\x91", 2, 0x200), 0);
    select(0, 0, 0); // GB18030 always uses the multibyte comparison
    EXPECT_EQ(zv_mbsncmp_with_flag_f("ABC", "abc", 3, 0x200), 0);
}

TEST_F(MbsTest, CaseTables)
{
    // Filling the tables again must give the same contents as the rules below. The marks are
    // indexed by lead byte. They agree with the conversion rows in mbs_ops_test.cpp: lower-case
    // Greek and Cyrillic letters begin there with CE to D1, upper-case ones with CE or D0.
    zv_mbs_ncs_map_init();
    for (int c = 0; c < 256; ++c) {
        const int lower = (c >= 'A' && c <= 'Z') ? c + 32 : c;
        ASSERT_EQ(mbs_ncs_map[c], lower) << c;
        ASSERT_EQ(mbs_ul_mark_gb18030[c], c == 0xA3 || c == 0xA6 || c == 0xA7) << c;
        ASSERT_EQ(mbs_upper_mark_utf8[c], c >= 0xCE && c <= 0xD1) << c;
        ASSERT_EQ(mbs_lower_mark_utf8[c], c == 0xCE || c == 0xD0) << c;
    }
}

TEST_F(MbsTest, CountingFunctions)
{
    select(1);
    EXPECT_EQ(zv_mbstrlen("a\xC3\xA9\xE4\xB8\xAD"), 3u);
    EXPECT_EQ(zv_mbstrlen(""), 0u);
    EXPECT_EQ(zv_mbstrlen(nullptr), 0u);
    // A lead byte cut by the NUL counts once and the NUL stops the walk.
    auto cutp = exact(string("a\xE4\xB8", 4));
    EXPECT_EQ(zv_mbstrlen(cutp.get()), 2u);
    EXPECT_EQ(zv_mbsnccnt("a\0b", 3), 1u);
    // The literal is split because b is a hexadecimal digit: written together, \xA9b would be read
    // as one escape.
    EXPECT_EQ(zv_mbsnccnt("a\xC3\xA9"
                          "b",
                          3),
              2u);

    const string t = "a\xC3\xA9"
                     "b";
    auto p = exact(t);
    // The byte length of the first n characters: a and e-acute take 1 + 2 = 3. The result is 0
    // both when nothing is asked for and when the text has fewer whole characters, so a caller
    // cannot tell these apart by the result.
    EXPECT_EQ(zv_mbget_bytelen(p.get(), 4, 2), 3u);
    EXPECT_EQ(zv_mbget_bytelen(p.get(), 4, 3), 4u);
    EXPECT_EQ(zv_mbget_bytelen(p.get(), 4, 4), 0u);
    EXPECT_EQ(zv_mbget_bytelen(p.get(), 2, 2), 0u); // e-acute cut at 2 bytes
    EXPECT_EQ(zv_mbget_bytelen(p.get(), 4, 0), 0u);
    EXPECT_EQ(zv_mbget_bytelen(p.get() + 1, 3, 1), 2u); // one character

    // One flag per byte, 1 where a character starts and 0 on its later bytes, so the array needs
    // as many entries as the text has bytes.
    uint8_t flags[4];
    EXPECT_EQ(zv_mbstrlen_cflag_arr(p.get(), 4, flags), 3u);
    const uint8_t want[4] = {1, 1, 0, 1};
    EXPECT_EQ(0, memcmp(flags, want, 4));

    // n starts at 9 to show that a negative length still stores a count of 0.
    uint32_t starts[4], n = 9;
    EXPECT_EQ(zv_mbstrlen_cposition_ex2(p.get(), -1, starts, &n), 0u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(zv_mbstrlen_cposition_ex2(p.get(), 4, starts, &n), 3u);
    EXPECT_EQ(starts[2], 4u);

    uint32_t chars = 0, bytes = 0;
    EXPECT_EQ(zv_mbget_valid_chars(p.get(), 4, &chars, &bytes), 0);
    EXPECT_EQ(chars, 3u);
    EXPECT_EQ(bytes, 4u);
    // Two bytes cut e-acute after its lead. The outputs still describe the whole part, 1 character
    // in 1 byte, so they can be used after this error.
    EXPECT_EQ(zv_mbget_valid_chars(p.get(), 2, &chars, &bytes), MBS_ERR_CUT_CHAR);
    EXPECT_EQ(chars, 1u);
    EXPECT_EQ(bytes, 1u);
}

TEST_F(MbsTest, WithoutALengthFunctionEveryByteCounts)
{
    // No selection is made here; the pointer is saved by hand and put back at the end, and the
    // calls between must cope with it being null.
    const mb_char_len_fn saved = zv_mb_char_len_f;
    zv_mb_char_len_f = nullptr;
    uint32_t chars = 0, bytes = 0;
    EXPECT_EQ(zv_mbget_valid_chars("a\xC3\xA9"
                                   "bc",
                                   5, &chars, &bytes),
              0);
    EXPECT_EQ(chars, 5u);
    EXPECT_EQ(bytes, 5u);
    uint8_t flags[5] = {};
    EXPECT_EQ(zv_mbstrlen_cflag_arr("a\xC3\xA9"
                                    "bc",
                                    5, flags),
              5u);
    for (uint8_t f : flags)
        EXPECT_EQ(f, 1);
    zv_mb_char_len_f = saved;
}

TEST_F(MbsTest, DisplayWidth)
{
    // A takes one column and B0 A1 takes two, so the width is 3. With the third argument 1 each
    // character takes one column, which gives 2. On a cut character the width covers what came
    // before it.
    select(0);
    const uint8_t t[] = {0x41, 0xB0, 0xA1};
    uint32_t w = 0;
    EXPECT_EQ(zv_calc_str_display_len(t, 3, 0, &w), 0);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(zv_calc_str_display_len(t, 3, 1, &w), 0);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(zv_calc_str_display_len(t, 2, 0, &w), MBS_ERR_CUT_CHAR);
    EXPECT_EQ(w, 1u);
}

TEST_F(MbsTest, BoundedCountersStayInsideTheText)
{
    // Texts ending in a lead byte, in exactly sized buffers: nothing may read
    // the byte after them.
    for (int32_t set : {0, 1, 2}) {
        select(set);
        for (const string& s : {string("\x81"), string("A\xFE"), string("AB\x81\x30\x81")}) {
            auto p = exact(s);
            // The longest text has 5 bytes, so 8 entries are enough even with one character per
            // byte.
            uint32_t chars, bytes, starts[8], n;
            uint8_t flags[8];
            int32_t cut;
            zv_mbget_valid_chars(p.get(), u(s), &chars, &bytes);
            zv_mbstrlen_cflag_arr(p.get(), u(s), flags);
            zv_mbstrlen_cposition_ex(p.get(), u(s), starts, &n);
            zv_mbstrlen_end(p.get(), u(s), &cut);
            zv_mbstrlen_ex(p.get(), u(s));
            zv_mbsnccnt(p.get(), u(s));
            // Five characters are at least as many as these texts hold, so the walk has to go as
            // far as the end.
            zv_mbget_bytelen(p.get(), u(s), 5);
            char_get_alen_reverse(p.get(), u(s));
            zv_calc_str_display_len(reinterpret_cast<const uint8_t*>(p.get()), u(s), 0, &bytes);
            // The display width call has reused bytes, so this checks that the width is at most
            // one column per byte.
            EXPECT_LE(bytes, u(s));
        }
    }
}

} // namespace

}  // namespace rvi_t_mbs_len_test

/*
 * Checks the operations that move through multibyte text or change it: stepping, byte offsets,
 * comparison, copying, substrings, case conversion and reversal. A test selects a set, then passes
 * either a NUL-terminated literal or an exactly sized copy with a length, and compares the
 * returned pointer or count with the output parameters. Much of the sample text mixes characters
 * of 1, 2 and 3 bytes, so that a mix-up of byte and character counts changes a result. Conversions
 * and reversals work in place and therefore get writable copies.
 */
#include "calc/mbs_ops.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "mbs_fixture.h"

namespace rvi_t_mbs_ops_test { // own names: the test programs are unity builds

namespace {

using std::string;

// An own suite name on top of the shared fixture; select(), exact() and the restoring TearDown are
// inherited.
class MbsOpsTest : public MbsTest {};

TEST_F(MbsOpsTest, SteppingByCharacters)
{
    select(1);
    const char ae[] = "a\xC3\xA9";
    // The characters start at offsets 0 and 1 and the NUL is at 3. A count larger than the text
    // stops there, and a step from the NUL itself stays where it is.
    EXPECT_EQ(zv_mbsninc(ae, 5), ae + 3); // stops at the NUL after two
    EXPECT_EQ(zv_mbsninc(ae, 1), ae + 1);
    EXPECT_EQ(zv_mbsninc(ae, 0), ae);
    EXPECT_EQ(zv_mbsninc(nullptr, 3), nullptr);
    EXPECT_EQ(zv_mbsinc(ae + 1), ae + 3);
    EXPECT_EQ(zv_mbsinc(ae + 3), ae + 3);
    // A 3-byte lead cut by the NUL: the step ends at the NUL.
    const char cut[] = "\xE4\xB8";
    EXPECT_EQ(zv_mbsinc(cut), cut + 2);
    EXPECT_EQ(zv_mbsninc(cut, 4), cut + 2);

    const string t = "\xC3\xA9"
                     "b";
    auto p = exact(t);
    // e-acute takes 2 of 3 bytes, so one byte remains and the step succeeds. A step that would
    // land exactly on the end gives nullptr, unlike zv_mbsninc_ex, which can return the end
    // pointer.
    EXPECT_EQ(zv_mbsinc_ex(p.get(), 3), p.get() + 2);
    EXPECT_EQ(zv_mbsinc_ex(p.get(), 2), nullptr); // length must be below avail
    EXPECT_EQ(zv_mbsinc_ex(p.get(), 0), nullptr);
}

TEST_F(MbsOpsTest, SteppingWithinALength)
{
    select(1);
    const string t = "a\xC3\xA9"
                     "b";
    auto p = exact(t);
    uint32_t left = 99;
    // The text has 3 characters in 4 bytes. Three steps return the end pointer with 0 bytes left;
    // a fourth returns nullptr, also with 0 left. The pointer, not left, tells a finished walk
    // from one that ran out.
    EXPECT_EQ(zv_mbsninc_ex(p.get(), 4, 2, &left), p.get() + 3);
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(zv_mbsninc_ex(p.get(), 4, 3, &left), p.get() + 4);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(zv_mbsninc_ex(p.get(), 4, 4, &left), nullptr);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(zv_mbsninc_ex(p.get(), 4, 0, &left), p.get());
    EXPECT_EQ(left, 4u);
    EXPECT_EQ(zv_mbsninc_ex(p.get(), 4, 1, &left), p.get() + 1);
    EXPECT_EQ(left, 3u);
    // A character running past the end counts up to the end.
    EXPECT_EQ(zv_mbsninc_ex(p.get(), 2, 2, &left), p.get() + 2);
    EXPECT_EQ(left, 0u);

    uint32_t bytes = 99;
    // Skips one count of characters, then measures another: after a, two characters take 2 + 1 = 3
    // bytes. A count beyond the end is cut to what remains, while a skip beyond the end or below 0
    // gives nullptr.
    EXPECT_EQ(zv_mbsninc_count_ex(p.get(), 4, 1, 2, &bytes), p.get() + 1);
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(zv_mbsninc_count_ex(p.get(), 4, 2, 9, &bytes), p.get() + 3);
    EXPECT_EQ(bytes, 1u);
    EXPECT_EQ(zv_mbsninc_count_ex(p.get(), 4, 5, 1, &bytes), nullptr);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(zv_mbsninc_count_ex(p.get(), 4, -1, 1, &bytes), nullptr);
    EXPECT_EQ(zv_mbsninc_count_ex(p.get(), 4, 0, 1, &bytes), p.get()); // nothing skipped, one counted
    EXPECT_EQ(bytes, 1u);
}

TEST_F(MbsOpsTest, ByteOffsetOfCharacterPositions)
{
    select(1);
    const string t = "a\xC3\xA9"
                     "b";
    auto p = exact(t);
    // n characters from the start end at the wanted offset; -1 means that the text has fewer. In
    // the row {2, 2, 3} the length of e-acute is taken from its lead byte, so the offset 3 is
    // larger than len, and a caller has to compare the two.
    struct {
        uint32_t len, n;
        int32_t want;
    } cases[] = {{4, 0, 0},  {4, 1, 1},  {4, 2, 3}, {4, 3, 4},
                 {4, 4, -1}, {0, 1, -1}, {2, 2, 3} /* cut character: its end offset */};
    for (const auto& c : cases)
        EXPECT_EQ(zv_mbget_byte_offset(p.get(), c.len, c.n), c.want) << c.n;

    select(0);
    const string g("A\x81\x30\x81\x30\xB0\xA1", 7);
    auto q = exact(g);
    EXPECT_EQ(zv_mbget_byte_offset(q.get(), 7, 2), 5);
    EXPECT_EQ(zv_mbget_byte_offset(q.get(), 7, 3), 7);
    // The same in GB18030: 1 + 4 + 2 = 7, although 6 bytes were passed.
    EXPECT_EQ(zv_mbget_byte_offset(q.get(), 6, 3), 7);
}

TEST_F(MbsOpsTest, CharacterStarts)
{
    select(1);
    const string t = "a\xC3\xA9"
                     "b";
    auto p = exact(t);
    // On a miss the walk adds the offset where it ended to acc; a hit leaves acc as it is. Offset
    // 2 lies inside e-acute, which ends at 3, so acc becomes 3. Offset 4 is the end of the text
    // and no start, and acc becomes 3 + 4 = 7. A caller who wants one result has to clear acc
    // first.
    int32_t acc = 0;
    EXPECT_EQ(zv_char_start(p.get(), 4, 0, &acc), 1);
    EXPECT_EQ(zv_char_start(p.get(), 4, 1, &acc), 1);
    EXPECT_EQ(zv_char_start(p.get(), 4, 3, &acc), 1);
    EXPECT_EQ(acc, 0);
    EXPECT_EQ(zv_char_start(p.get(), 4, 2, &acc), 0);
    EXPECT_EQ(acc, 3);
    EXPECT_EQ(zv_char_start(p.get(), 4, 4, &acc), 0);
    EXPECT_EQ(acc, 7);
    // The last character, cut by len, still starts where it starts.
    EXPECT_EQ(zv_char_start(p.get(), 2, 1, &acc), 1);
    acc = 0;
    EXPECT_EQ(zv_char_start("\xE4\xB8\xAD", 2, 1, &acc), 0);
    // The character would end at 3, but the amount added stops at len, which is 2.
    EXPECT_EQ(acc, 2);
}

TEST_F(MbsOpsTest, MultibyteDetectionAndLabelNames)
{
    select(1);
    EXPECT_EQ(zv_translate_from_str_has_mb("abc", 3), 0);
    // In UTF-8 a lone continuation byte measures 1 and is not taken as multibyte. In GB18030 the
    // lead byte 81 at the end of the text, further down, is.
    EXPECT_EQ(zv_translate_from_str_has_mb("ab\xA9", 3), 0);
    EXPECT_EQ(zv_translate_from_str_has_mb("a\xC3\xA9", 3), 1);
    EXPECT_EQ(zv_translate_from_str_has_mb("a\xC3\xA9", 1), 0);
    EXPECT_EQ(label_check_compose_name_valid("level1"), 1);
    EXPECT_EQ(label_check_compose_name_valid("a,b"), 0);
    EXPECT_EQ(label_check_compose_name_valid("a:b"), 0);
    EXPECT_EQ(label_check_compose_name_valid(nullptr), 0);
    select(0);
    // ':' and ',' as bytes of a 4-byte GB18030 character are no separators.
    EXPECT_EQ(label_check_compose_name_valid("x\x81\x3A\x81\x2C"), 1);
    EXPECT_EQ(zv_translate_from_str_has_mb("AB\x81", 3), 1);
    select(2);
    // B0 takes the comma as its second byte, so the name is valid. In the last call B0 A1 is
    // complete and the comma stands alone.
    EXPECT_EQ(label_check_compose_name_valid("\xB0\x2C"
                                             "b"),
              1);
    EXPECT_EQ(label_check_compose_name_valid("\xB0\xA1,"), 0);
}

TEST_F(MbsOpsTest, CompareByCharacters)
{
    select(1);
    // The third argument counts characters: with 3 the final b and c are compared, with 2 the
    // comparison ends before them.
    EXPECT_LT(zv_mbsncmp("a\xC3\xA9"
                         "b",
                         "a\xC3\xA9"
                         "c",
                         3),
              0);
    EXPECT_EQ(zv_mbsncmp("a\xC3\xA9"
                         "b",
                         "a\xC3\xA9"
                         "c",
                         2),
              0);
    // The shorter text supplies its NUL, so the result is 0 - 'c'. When both end together the
    // comparison stops, whatever count is left.
    EXPECT_EQ(zv_mbsncmp("ab", "abc", 3), -'c');
    EXPECT_EQ(zv_mbsncmp("ab", "ab", 9), 0);
    EXPECT_EQ(zv_mbsncmp("x", "y", 0), 0);
    EXPECT_EQ(zv_mbsncmp("\xC3\xA9", "\xC3\xA8", 1), 1);

    // Here byte lengths bound both texts and no NUL is needed. When one text ends first with equal
    // bytes so far, the shorter one is the smaller.
    EXPECT_LT(zv_mbsncmp_ex("ab", 2, "abc", 3, 3), 0);
    EXPECT_GT(zv_mbsncmp_ex("abc", 3, "ab", 2, 3), 0);
    EXPECT_EQ(zv_mbsncmp_ex("abc", 3, "abd", 3, 2), 0);
    EXPECT_EQ(zv_mbsncmp_ex("a\xC3\xA9", 3, "a\xC3\xA8", 3, 2), 1);
    EXPECT_EQ(zv_mbsncmp_ex("abc", 2, "abd", 2, 3), 0);
    // The bytes after either length are not compared, also inside a character.
    EXPECT_LT(zv_mbsncmp_ex("ab", 1, "ab", 2, 2), 0);
    EXPECT_GT(zv_mbsncmp_ex("ab", 2, "ab", 1, 2), 0);
    EXPECT_LT(zv_mbsncmp_ex("\xC3\xA9", 1, "\xC3\xA9", 2, 1), 0);
    EXPECT_GT(zv_mbsncmp_ex("\xC3\xA9", 2, "\xC3\xA9", 1, 1), 0);

    // Compares the end of the first text with the second, which makes it a suffix test. A text
    // shorter than the suffix, 3 bytes against 4, cannot match.
    EXPECT_EQ(zv_memrcmp("report.txt", 10, ".txt", 4), 0);
    EXPECT_NE(zv_memrcmp("report.doc", 10, ".txt", 4), 0);
    EXPECT_NE(zv_memrcmp("txt", 3, ".txt", 4), 0);
    EXPECT_EQ(zv_memrcmp(".txt", 4, ".txt", 4), 0); // the whole text
}

TEST_F(MbsOpsTest, CopyingWholeCharacters)
{
    select(1);
    char dst[16];
    // The buffer is filled with x, so a copy that lacks its closing NUL would run on and fail the
    // string comparison.
    memset(dst, 'x', sizeof dst);
    EXPECT_STREQ(zv_mbsncpy(dst, "a\xC3\xA9\xE4\xB8\xAD", 2), "a\xC3\xA9");
    EXPECT_STREQ(zv_mbsncpy(dst, "ab", 9), "ab");
    EXPECT_STREQ(zv_mbsncpy(dst, "abc", 2), "ab");
    EXPECT_STREQ(zv_mbscpy(dst, "a\xC3\xA9"), "a\xC3\xA9");

    const string t = "a\xC3\xA9\xE4\xB8\xAD";
    auto p = exact(t);
    // zv_mbcpy_chars returns 1 when the asked number of characters was copied and 0 when source or
    // destination ended first. The outputs hold what was taken in both cases. No part of a
    // character is written: one byte of room for e-acute leaves dst untouched.
    uint32_t bytes = 9, chars = 9;
    memset(dst, 'x', sizeof dst);
    EXPECT_EQ(zv_mbcpy_chars(p.get(), 6, 0, dst, 16, &bytes, &chars), 1);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(chars, 0u);
    EXPECT_EQ(dst[0], 'x');
    EXPECT_EQ(zv_mbcpy_chars(p.get() + 1, 5, 1, dst, 1, &bytes, &chars), 0);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(dst[0], 'x');
    EXPECT_EQ(zv_mbcpy_chars(p.get(), 6, 2, dst, 16, &bytes, &chars), 1);
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(chars, 2u);
    EXPECT_EQ(0, memcmp(dst, "a\xC3\xA9", 3));
    // With a null destination the call still measures against the given room: 1 + 2 = 3 bytes fit
    // in 5, and the next character would need 6.
    EXPECT_EQ(zv_mbcpy_chars(p.get(), 6, 5, nullptr, 5, &bytes, &chars), 0);
    EXPECT_EQ(bytes, 3u); // the 3-byte character does not fit in 5
    EXPECT_EQ(chars, 2u);
    EXPECT_EQ(zv_mbcpy_chars(p.get(), 0, 1, dst, 0, &bytes, &chars), 0);
    EXPECT_EQ(zv_mbcpy_chars(p.get(), 3, 2, dst, 16, &bytes, &chars), 1); // ends with the source
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(zv_mbcpy_chars(p.get(), 6, 2, dst, 3, &bytes, &chars), 1); // fills the destination
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(zv_mbcpy_chars(p.get(), 6, 9, dst, 16, &bytes, &chars), 0); // the source ends first
    EXPECT_EQ(bytes, 6u);
    EXPECT_EQ(chars, 3u);
    EXPECT_EQ(zv_mbcpy_chars(p.get(), 5, 3, dst, 16, &bytes, &chars), 0); // cut source
    EXPECT_EQ(chars, 2u);
}

TEST_F(MbsOpsTest, CopyingAgainstACharacterBudget)
{
    select(1);
    const string t = "a\xC3\xA9"
                     "b";
    auto p = exact(t);
    // len is a budget and not the size of the source. A character is charged its bytes plus one,
    // but is taken when its bytes alone still fit. The row {9, 1} names a budget larger than the
    // 4-byte text, and n keeps the read inside it.
    struct {
        uint32_t len;
        int n;
        int32_t chars, bytes, cut;
    } cases[] = {
        {5, 9, 2, 3, 0}, // a costs 2, e-acute 3: used reaches 5
        {4, 9, 2, 3, 0}, // e-acute taken at used 2 + 2 = 4
        {3, 9, 1, 1, 1}, // e-acute does not fit: cut = 3 - 2
        {9, 1, 1, 1, 0}, {0, 9, 0, 0, 0}, {9, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        char dst[8] = {};
        // -1 can be no expected result, so an output left unwritten is noticed.
        int32_t bytes = -1, cut = -1;
        EXPECT_EQ(zv_mbgetstr_end(p.get(), c.len, c.n, dst, &bytes, &cut), c.chars) << c.len;
        EXPECT_EQ(bytes, c.bytes) << c.len;
        EXPECT_EQ(cut, c.cut) << c.len;
        EXPECT_EQ(0, memcmp(dst, t.data(), static_cast<size_t>(bytes)));
    }
}

TEST_F(MbsOpsTest, Substrings)
{
    select(1);
    const string t = "a\xC3\xA9\xE4\xB8\xAD"
                     "b";
    auto p = exact(t);
    // The substring is appended at dst + dlen and dlen grows by its bytes: 1 + 2 + 3 = 6. The
    // calls below set dlen back to 0 to write from the beginning.
    char dst[16] = "<";
    uint32_t dlen = 1;
    int32_t cut = -1;
    EXPECT_EQ(zv_mbsubstr_end(p.get(), 7, 1, 2, dst, &dlen, &cut), 2);
    EXPECT_EQ(cut, 0);
    EXPECT_EQ(dlen, 6u);
    EXPECT_EQ(string(dst, dlen), "<\xC3\xA9\xE4\xB8\xAD");
    dlen = 0;
    // cut is a flag here, not a byte count: two bytes of the 3-byte character lie within len, and
    // cut is 1. zv_mbstrlen_end would store the number of bytes.
    EXPECT_EQ(zv_mbsubstr_end(p.get(), 5, 1, 5, dst, &dlen, &cut), 1);
    EXPECT_EQ(cut, 1); // the 3-byte character runs past 5 bytes
    EXPECT_EQ(dlen, 2u);
    dlen = 0;
    EXPECT_EQ(zv_mbsubstr_end(p.get(), 6, 1, 5, dst, &dlen, &cut), 2); // the last ends at len
    EXPECT_EQ(cut, 0);
    EXPECT_EQ(dlen, 5u);
    dlen = 0;
    EXPECT_EQ(zv_mbsubstr_end(p.get(), 7, 9, 5, dst, &dlen, &cut), 0);
    EXPECT_EQ(dlen, 0u);
    EXPECT_EQ(cut, 0);
}

// A pair that must convert both ways. The two strings need equal byte lengths, since the
// conversion is done in place.
struct CaseConv {
    int32_t set, fold;
    string lower, upper;
};

TEST_F(MbsOpsTest, CaseConversionTable)
{
    // The distance differs by script. In GB18030 full-width E1 goes to C1 and Greek C1 to A1, 20
    // hex lower, while Cyrillic D1 goes to A1, 30 hex lower. In UTF-8 the lead byte can change as
    // well: CF 80 becomes CE A0, and yo D1 91 becomes D0 81.
    const CaseConv cases[] = {
        // GB18030: full-width Latin, Greek, Cyrillic.
        {0, 1, "\xA3\xE1", "\xA3\xC1"},
        {0, 1, "\xA3\xFA", "\xA3\xDA"},
        {0, 1, "\xA6\xC1\xA6\xD8", "\xA6\xA1\xA6\xB8"},
        {0, 1, "\xA7\xD1\xA7\xF1", "\xA7\xA1\xA7\xC1"},
        {0, 1, "ab\xB0\xA1", "AB\xB0\xA1"},
        // UTF-8: Greek, Cyrillic, yo, full-width Latin.
        {1, 1, "\xCE\xB1\xCE\xBF\xCF\x80\xCF\x89", "\xCE\x91\xCE\x9F\xCE\xA0\xCE\xA9"},
        {1, 1, "\xD0\xB0\xD0\xBF\xD1\x80\xD1\x8F\xD1\x91", "\xD0\x90\xD0\x9F\xD0\xA0\xD0\xAF\xD0\x81"},
        {1, 1, "\xEF\xBD\x81\xEF\xBD\x9A", "\xEF\xBC\xA1\xEF\xBC\xBA"},
        {1, 1, "x\xC3\xA9", "X\xC3\xA9"},
        {2, 1, "az`{", "AZ`{"}, // the ends of the ASCII letters, and the bytes beside them
    };
    for (const auto& c : cases) {
        select(c.set, 0, c.fold);
        auto up = exact(c.lower); // exactly sized: nothing past len is read
        zv_mbsupper_ex(up.get(), u(c.lower));
        EXPECT_EQ(string(up.get(), c.lower.size()), c.upper) << c.set << " upper " << c.lower;
        auto low = exact(c.upper);
        zv_mbslower_ex(low.get(), u(c.upper));
        // e-acute has no rule, X lowers to x.
        EXPECT_EQ(string(low.get(), c.upper.size()), c.lower) << c.set << " lower " << c.upper;
    }
}

TEST_F(MbsOpsTest, CaseConversionNeedsFoldingAndASet)
{
    select(0, 0, 0);
    // Full-width and Cyrillic letters that the rows above convert; they must stay as they are with
    // folding off.
    string s = "a\xA3\xE1\xA7\xD1";
    zv_mbsupper_ex(s.data(), u(s));
    EXPECT_EQ(s, "A\xA3\xE1\xA7\xD1"); // only ASCII with word 10 clear
    select(1, 0, 0);
    s = "a\xCE\xB1";
    zv_mbsupper_ex(s.data(), u(s));
    EXPECT_EQ(s, "A\xCE\xB1");
    select(2, 0, 1); // the Korean set has no multibyte rule
    s = "a\xA3\xE1";
    zv_mbsupper_ex(s.data(), u(s));
    EXPECT_EQ(s, "A\xA3\xE1");
    // Stops before a character that runs past len.
    select(0, 0, 1);
    s = "a\xA3\xE1";
    // The length 2 cuts the full-width letter after its lead byte. The a before it is converted,
    // the letter is left alone.
    zv_mbsupper_ex(s.data(), 2);
    EXPECT_EQ(s, "A\xA3\xE1");
    // NUL-terminated forms.
    char t[] = "aB\xA3\xE1";
    // Both calls change the same array, so the order matters: the second one starts from the
    // upper-cased text and leaves the full-width A, C1, as it is.
    EXPECT_STREQ(zv_mbsupr(t), "AB\xA3\xC1");
    EXPECT_STREQ(zv_mbslwr(t), "ab\xA3\xC1"); // lower-cases ASCII only
}

TEST_F(MbsOpsTest, Reversal)
{
    select(1);
    // An array and not a pointer to the literal, because the reversal writes into it. Characters
    // change places while the bytes inside them keep their order.
    char a[] = "a\xC3\xA9"
               "b";
    EXPECT_STREQ(zv_mbsrev(a), "b\xC3\xA9"
                               "a");
    string s = "a\xC3\xA9\xE4\xB8\xAD";
    EXPECT_EQ(zv_mbsrev_ex(s.data(), u(s)), s.data());
    EXPECT_EQ(s, "\xE4\xB8\xAD\xC3\xA9"
                 "a");
    s = "ab\xC3";
    // Both forms leave a text with a cut last character alone; this one reports it by nullptr, the
    // next by an error code.
    EXPECT_EQ(zv_mbsrev_ex(s.data(), u(s)), nullptr);
    EXPECT_EQ(s, "ab\xC3"); // unchanged on failure
    EXPECT_EQ(zv_mbsrev_with_compatible_mode(s.data(), u(s)), MBS_ERR_REVERSE_CUT);

    select(0);
    s = string("A\x81\x30\x81\x30\xB0\xA1", 7);
    EXPECT_EQ(zv_mbsrev_with_compatible_mode(s.data(), u(s)), 0);
    EXPECT_EQ(s, string("\xB0\xA1\x81\x30\x81\x30"
                        "A",
                        7));

    select(1, 0, 1, 2); // compatibility mode 2: bytes
    s = "a\xC3\xA9"
        "b";
    // By bytes, 61 C3 A9 62 becomes 62 A9 C3 61, which splits e-acute. The same text by characters
    // would keep C3 A9 together.
    EXPECT_EQ(zv_mbsrev_with_compatible_mode(s.data(), u(s)), 0);
    EXPECT_EQ(s, "b\xA9\xC3"
                 "a");
}

} // namespace

}  // namespace rvi_t_mbs_ops_test

/*
 * Checks padding to a display width, the limit on the result size, trimming, and the log entry for
 * a cut character. A row of a padding table is run through both the left and the right form, using
 * helpers that pass the same arguments and write into a fresh Out. Widths are counted in columns
 * while lengths and the limit are in bytes, and many of the cases rest on that difference. The
 * reporting test has a fixture of its own, built on HostLog, so that it can read what was logged.
 */
#include "calc/mbs_pad.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "errlog/elog_host.h"
#include "mbs_fixture.h"

namespace rvi_t_mbs_pad_test { // own names: the test programs are unity builds

namespace {

using std::string;

class MbsPadTest : public MbsTest {
  protected:
    // Output in a heap block of exactly the promised 32,767 bytes, so that
    // a byte written past it is caught.
    struct Out {
        // A new block for each Out, so output of an earlier row cannot make a later one pass.
        std::unique_ptr<char[]> buf{new char[MBS_PAD_MAX_BYTES]};
        // 0xDEAD is 57005, above the 32,767 limit, so it cannot be mistaken for a stored length.
        // str() may be used after a call that succeeded; before that the length would reach past
        // the block.
        uint32_t len = 0xDEAD;
        string str() const { return string(buf.get(), len); }
    };
    // Pads through the set that is selected at the time, so select() has to come first. Text and
    // pad go in with their lengths.
    static int32_t lpad(const string& s, uint32_t width, int narrow, const string& pad, Out& o)
    {
        return zv_get_lpad_str(s.data(), u(s), width, narrow, pad.data(), u(pad), o.buf.get(), &o.len);
    }
    static int32_t rpad(const string& s, uint32_t width, int narrow, const string& pad, Out& o)
    {
        return zv_get_rpad_str(s.data(), u(s), width, narrow, pad.data(), u(pad), o.buf.get(), &o.len);
    }
};

// ---------------------------------------------------------------- padding

TEST_F(MbsPadTest, PadByDisplayWidth)
{
    // It takes 2 bytes and 2 columns, or one column when narrow is set.
    const string zh = "\xD6\xD0"; // a 2-column GB18030 character
    // The columns to fill are the width minus the width of the text. For ab to width 5 with xy
    // these are 3: one copy and the partial x. With the 2-column pad one copy leaves 1 column,
    // which half a character cannot fill, so a blank goes to the outer end: in front for the left
    // form, behind for the right. A wider text is cut by the same rule: with width 2, a is kept
    // and the 2-column character would reach 3, so a blank takes its column.
    struct Row {
        string str;
        uint32_t width;
        int narrow;
        string pad, lpad, rpad;
        const char* why;
    } rows[] = {
        {"ab", 5, 0, "xy", "xyxab", "abxyx", "whole copies and a partial pad"},
        {"ab", 7, 0, "xyz", "xyzxyab", "abxyzxy", "partial pad cut from the pad's start"},
        {"ab", 5, 0, zh, " " + zh + "ab", "ab" + zh + " ", "odd column left by a 2-column pad: a blank"},
        {"ab", 4, 0, "x" + zh, " xab", "abx ", "partial pad straddling: a blank at the outer end"},
        {"ab", 5, 1, zh, zh + zh + zh + "ab", "ab" + zh + zh + zh, "narrow: every character one column"},
        {zh, 3, 1, "x", "xx" + zh, zh + "xx", "narrow text"},
        {"abc", 3, 0, "x", "abc", "abc", "as wide as the width"},
        {"abcdef", 3, 0, "x", "abc", "abc", "wider: the leading characters"},
        {"a" + zh + "b", 2, 0, "x", " a", "a ", "wider, a character straddling the width"},
        {"a" + zh + "b", 3, 0, "x", "a" + zh, "a" + zh, "wider, the cut falls between characters"},
        {"a" + zh + "b", 2, 1, "x", "a" + zh, "a" + zh, "wider, narrow"},
        {"ab", 0, 0, "x", "", "", "width 0"},
        {"", 3, 0, "xy", "xyx", "xyx", "empty text"},
        {"ab", 5, 0, "", "ab", "ab", "a pad of width 0 pads nothing"},
        {"abcdef", 3, 0, "", "abc", "abc", "a pad of width 0, the text cut to the width"},
    };
    select(CALC_CHARSET_GB18030);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        Out l, rr;
        // ASSERT and not EXPECT, because str() relies on the length that a successful call has
        // stored.
        ASSERT_EQ(lpad(r.str, r.width, r.narrow, r.pad, l), 0);
        EXPECT_EQ(l.str(), r.lpad);
        ASSERT_EQ(rpad(r.str, r.width, r.narrow, r.pad, rr), 0);
        EXPECT_EQ(rr.str(), r.rpad);
    }
}

TEST_F(MbsPadTest, ResultLimitedTo32767Bytes)
{
    select(CALC_CHARSET_GB18030);
    const string zh = "\xD6\xD0";
    const string four = "\x81\x30\x81\x30"; // one 4-byte character
    // len is compared in rows that expect success; in the error rows its 0 is a filler. The limit
    // is on bytes of the finished result: a to width 32766 with the 2-column pad has 32765 columns
    // to fill, which is 16382 copies or 32764 bytes, a blank and the text, together 32766.
    struct Row {
        string str;
        uint32_t width;
        int narrow;
        string pad;
        int32_t rc;
        uint32_t len;
        const char* why;
    } rows[] = {
        {"a", 32767, 0, "x", 0, 32767, "exactly at the limit"},
        {"a", 32768, 0, "x", MBS_ERR_PAD_TOO_LONG, 0, "one byte over"},
        {"a", 32766, 0, zh, 0, 32766, "with the blank of a straddling pad, at the limit"},
        // 1 + 16383 copies of 2 bytes + the blank: the blank is the byte over.
        {"a", 32768, 0, zh, MBS_ERR_PAD_TOO_LONG, 0, "the added blank counts"},
        // k = 0x40000000 copies of 4 bytes: 2^32, which wraps to 0 in 32 bits.
        {"a", 0x40000001, 1, four, MBS_ERR_PAD_TOO_LONG, 0, "k x pad_len past 32 bits"},
        {"a", 0xFFFFFFFF, 0, "x", MBS_ERR_PAD_TOO_LONG, 0, "widest width"},
        {string(40000, 'a'), 35000, 0, "x", MBS_ERR_PAD_TOO_LONG, 0, "a cut wider text over the limit"},
        {string(40000, 'a'), 32767, 0, "x", 0, 32767, "a cut wider text at the limit"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        Out l, rr;
        ASSERT_EQ(lpad(r.str, r.width, r.narrow, r.pad, l), r.rc);
        ASSERT_EQ(rpad(r.str, r.width, r.narrow, r.pad, rr), r.rc);
        if (r.rc == 0) {
            EXPECT_EQ(l.len, r.len);
            EXPECT_EQ(rr.len, r.len);
        }
    }
}

TEST_F(MbsPadTest, SubstringsAndBadArguments)
{
    select(CALC_CHARSET_GB18030);
    // Four columns in four bytes. Width 2 would split the middle character, so a blank replaces
    // it, on the left or on the right. A width of 9 returns the text as it is, since these
    // functions cut but do not pad.
    const string t = "a\xD6\xD0"
                     "b";
    char out[16];
    uint32_t len = 0;
    ASSERT_EQ(zv_get_lpad_substr(t.data(), u(t), 2, 0, out, &len), 0);
    EXPECT_EQ(string(out, len), " a");
    ASSERT_EQ(zv_get_rpad_substr(t.data(), u(t), 2, 0, out, &len), 0);
    EXPECT_EQ(string(out, len), "a ");
    ASSERT_EQ(zv_get_rpad_substr(t.data(), u(t), 9, 0, out, &len), 0);
    EXPECT_EQ(string(out, len), t);
    // Two bytes end after the lead of the 2-byte character, which is an error and not a cut to the
    // width.
    EXPECT_EQ(zv_get_lpad_substr(t.data(), 2, 2, 0, out, &len), MBS_ERR_CUT_CHAR);

    // A missing output, length, text or pad is refused. A null text is accepted below when its
    // length is 0, and counts as empty.
    EXPECT_EQ(zv_get_lpad_str("ab", 2, 5, 0, "x", 1, nullptr, &len), MBS_ERR_PAD_ARG);
    EXPECT_EQ(zv_get_lpad_str("ab", 2, 5, 0, "x", 1, out, nullptr), MBS_ERR_PAD_ARG);
    EXPECT_EQ(zv_get_lpad_str(nullptr, 2, 5, 0, "x", 1, out, &len), MBS_ERR_PAD_ARG);
    EXPECT_EQ(zv_get_rpad_str("ab", 2, 5, 0, nullptr, 1, out, &len), MBS_ERR_PAD_ARG);
    ASSERT_EQ(zv_get_rpad_str(nullptr, 0, 3, 0, "x", 1, out, &len), 0);
    EXPECT_EQ(string(out, len), "xxx");
}

// ---------------------------------------------------------------- trimming

TEST_F(MbsPadTest, TrimBlanks)
{
    const char* s = "  ab ";
    int32_t len = 5;
    // Trimming on the left moves the caller's pointer and lowers the length, 5 to 3, without
    // touching the bytes. A negative length is left alone.
    trim_left_space(&s, &len);
    EXPECT_EQ(string(s, static_cast<size_t>(len)), "ab ");
    const char* blanks = "   ";
    len = 3;
    trim_left_space(&blanks, &len);
    EXPECT_EQ(len, 0);
    len = -4;
    s = "  ab";
    trim_left_space(&s, &len);
    EXPECT_EQ(len, -4);
    uint32_t ulen = 6;
    // The start does not move on the right side, so the length alone is passed by address. Six
    // bytes lose the two blanks at the end; the tab inside the text stays.
    trim_right_space(" a\tb  ", &ulen);
    EXPECT_EQ(ulen, 4u);
    ulen = 2;
    trim_right_space("  ", &ulen);
    EXPECT_EQ(ulen, 0u);
}

TEST_F(MbsPadTest, TrimLeftWithASet)
{
    // chars is a set of characters, and the text is tested by whole characters: D6 D1 stays
    // although it shares its lead byte with D6 D0. left is what must remain.
    struct Row {
        int32_t set, case_sensitive;
        string chars, text, left;
        const char* why;
    } rows[] = {
        {0, 1, "xy", "xyyxab", "ab", "ASCII set"},
        {0, 1, "xy", "abxy", "abxy", "nothing to trim"},
        {0, 1, "xy", "xyxy", "", "everything trimmed"},
        {0, 1, "\xD6\xD0", "\xD6\xD0\xD6\xD0\xD6\xD1z", "\xD6\xD1z", "multibyte characters"},
        {0, 1, "A",
         "\x81\x41"
         "A",
         "\x81\x41"
         "A",
         "the trail byte of a character is no A"},
        {0, 1, "\x81", "\x81\x41", "\x81\x41", "a lead byte alone matches no whole character"},
        {0, 1, "X", "xXab", "xXab", "case kept while word 1 is set"},
        {0, 0, "X", "xXab", "ab", "case folded while word 1 is 0"},
        {1, 1, "\xC3\xA9",
         "\xC3\xA9\xC3\xA9"
         "e",
         "e", "UTF-8"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        select(r.set, r.case_sensitive);
        auto t = exact(r.text);
        const char* p = t.get();
        uint32_t len = u(r.text);
        ASSERT_EQ(trim_left(nullptr, r.chars.data(), u(r.chars), &p, &len), 0);
        EXPECT_EQ(string(p, len), r.left);
        // The pointer must have advanced inside the caller's buffer by the number of bytes
        // trimmed, so a result that points to a copy fails.
        EXPECT_EQ(p, t.get() + (r.text.size() - r.left.size()));
    }
}

TEST_F(MbsPadTest, TrimLeftWithASetOverFiveHundredTwelveCharacters)
{
    select(CALC_CHARSET_GB18030, 1);
    // 600 distinct 2-byte characters, then the one the text begins with.
    string set;
    // There are 94 second bytes, A1 to FE, for a lead byte. The last index is 599 = 6 * 94 + 35,
    // which gives B6 C4, the character used in the text below.
    for (int i = 0; i < 600; ++i) {
        set += static_cast<char>(0xB0 + i / 94);
        set += static_cast<char>(0xA1 + i % 94);
    }
    // z becomes character 601 of the set. The text needs it first, then the characters 1 and 600,
    // so a set that lost its beginning or its end would stop the trimming early.
    set += "z";
    const string text = "zz\xB0\xA1\xB6\xC4" // the first and the 600th characters of the set
                        "q";
    const char* p = text.data();
    uint32_t len = u(text);
    ASSERT_EQ(trim_left(nullptr, set.data(), u(set), &p, &len), 0);
    EXPECT_EQ(string(p, len), "q");
}

// ---------------------------------------------------------------- reporting

class MbsPadReportTest : public elogtest::HostLog {
  protected:
    // MbsTest cannot serve as the base, since this fixture derives from HostLog, so saving and
    // selecting are repeated here. The base is set up first and torn down last.
    void SetUp() override
    {
        HostLog::SetUp();
        saved_ = global_calc_var;
        global_calc_var.char_code = CALC_CHARSET_GB18030;
        zv_init_mb_char_fun();
        zv_init_mb_char_fun_ex();
    }
    void TearDown() override
    {
        // The function pointers follow the settings, so the settings go back before the pointers
        // are chosen again.
        global_calc_var = saved_;
        zv_init_mb_char_fun();
        zv_init_mb_char_fun_ex();
        HostLog::TearDown();
    }

  private:
    calc_var saved_{};
};

TEST_F(MbsPadReportTest, CutCharacterIsReportedAndPassedOn)
{
    ASSERT_EQ(elog_zverr_set(MBS_ERR_CUT_CHAR, 1), 0);
    char out[16];
    uint32_t len = 0;
    // D6 is a lead byte without its second byte. It stands in the text here and in the pad in the
    // next call, as both are measured before padding.
    EXPECT_EQ(zv_get_lpad_str("a\xD6", 2, 5, 0, "x", 1, out, &len), MBS_ERR_CUT_CHAR); // the text
    EXPECT_EQ(zv_get_rpad_str("a", 1, 5, 0, "x\xD6", 2, out, &len), MBS_ERR_CUT_CHAR); // the pad
    const auto lines = log_lines();
    // One line per failed call. The count is asserted first because the loop would pass on an
    // empty list.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& l : lines)
        EXPECT_NE(l.find("zverr, code[-6819] file_name["), string::npos) << l;
}

} // namespace

}  // namespace rvi_t_mbs_pad_test

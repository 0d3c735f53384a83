/*
 * Checks the conversion of percent-style format texts into model texts, and the table of parsed
 * date and time models that zvtime_fmts_init fills. The table, global_ora_dfms, is shared global
 * state: zvtime_fmt_init replaces one model, zvtime_fmt_get looks one up by kind and language, and
 * zvtime_fmts_deinit empties it. Models live on a heap tied to env_, so a pointer from
 * zvtime_fmt_get must not be used after a shutdown. The conversion tests need no such table and
 * can run without a start-up.
 */
#include "calc/date_nls.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "calc/datefmt_testing.h"

namespace rvi_t_date_nls_test { // own names: the test programs are unity builds

namespace {

// The models are released before the base fixture takes down what env_ refers to. This also runs
// after tests that never filled the table or already emptied it, so zvtime_fmts_deinit has to
// accept being called without a matching start-up.
class DateNls : public DateFmtTest {
  protected:
    void TearDown() override
    {
        zvtime_fmts_deinit(&env_);
        DateFmtTest::TearDown();
    }
};

std::string convert(const char* src)
{
    // An exact-size heap buffer: a write past the documented room is caught
    // by the address sanitizer.
    const size_t room = ZVTIME_CONVERT_FMT_ROOM(src != nullptr ? strlen(src) : 0);
    // Only the buffer size treats a null source as length 0; the null itself still reaches
    // zvtime_convert_fmt. The returned string is copied out of dst before the buffer is freed.
    std::unique_ptr<char[]> dst(new char[room]);
    zvtime_convert_fmt(src, dst.get());
    return dst.get();
}

// The comparison is exact, so letter case counts: %T gives lower-case text while %H gives HH24.
// Note that %M is the month name and minutes come from %i.
TEST_F(DateNls, ConvertEveryDirective)
{
    struct row {
        const char* src;
        const char* want;
    } rows[] = {
        {"%%", "%"},          {"%D", "DDTH"}, {"%H", "HH24"},  {"%k", "HH24"}, {"%I", "HH12"},
        {"%h", "HH12"},       {"%l", "HH12"}, {"%M", "MONTH"}, {"%S", "SS"},   {"%s", "SS"},
        {"%T", "hh24:mi:ss"}, {"%U", "W1"},   {"%W", "DAY"},   {"%Y", "YYYY"}, {"%a", "DY"},
        {"%b", "MON"},        {"%c", "MM"},   {"%m", "MM"},    {"%d", "DD"},   {"%e", "DD"},
        {"%f", "FF"},         {"%i", "MI"},   {"%j", "DDD"},   {"%p", "AM"},   {"%r", "hh12:mi:ss AM"},
        {"%u", "W2"},         {"%w", "D2"},   {"%y", "YY"},
    };
    for (const row& r : rows)
        EXPECT_EQ(convert(r.src), r.want) << r.src;
}

// In "%%%d" the first two signs are used up as one literal %, and the remaining %d gives DD, hence
// "%DD". Each %r grows from 2 to 13 characters, so "%r%r%r" needs 39 plus the terminator from a
// source of 6.
TEST_F(DateNls, ConvertTexts)
{
    struct row {
        const char* src;
        const char* want;
        const char* why;
    } rows[] = {
        {"%Y-%m-%d %H:%i:%s", "YYYY-MM-DD HH24:MI:SS", "the common layout"},
        {"100%%", "100%", ""},
        {"%q", "q", "unknown directive: the letter alone"},
        {"%x%V%Z", "xVZ", ""},
        {"abc%", "abc", "a lone % at the end is dropped"},
        {"%", "", ""},
        {"", "", ""},
        {"plain text", "plain text", "no directive"},
        {"%r%r%r", "hh12:mi:ss AMhh12:mi:ss AMhh12:mi:ss AM", "the widest directive fills the room"},
        {"%%%d", "%DD", "an escaped % does not start a directive"},
    };
    for (const row& r : rows)
        EXPECT_EQ(convert(r.src), r.want) << r.src << ": " << r.why;
    EXPECT_EQ(convert(nullptr), "") << "null source";
}

TEST_F(DateNls, DefaultModelsInBothLanguages)
{
    ASSERT_EQ(zvtime_fmts_init(&env_, "", "", "", "", ""), 0);
    ASSERT_NE(global_ora_dfms[0], nullptr);
    const char* defaults[5] = {"DD-MON-YY", "HH12.MI.SS.FF AM", "DD-MON-YY HH12.MI.SS.FF AM",
                               "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM", "HH12.MI.SS.FF AM TZH:TZM"};
    for (int32_t kind = 0; kind < 5; ++kind)
        for (int32_t lang = 0; lang < 2; ++lang) {
            const dfm* m = zvtime_fmt_get(kind, lang);
            ASSERT_NE(m, nullptr) << kind << "/" << lang;
            // Slots are grouped by language, five kinds each, starting at slot 1: kind 2 in
            // language 1 is 1 * 5 + 2 + 1 = 8. Slot 0 lies outside this numbering, yet must be
            // filled as well.
            EXPECT_EQ(m, global_ora_dfms[lang * 5 + kind + 1]);
            EXPECT_EQ(m->lang, static_cast<uint32_t>(lang));
            EXPECT_EQ(codes_of(m), codes_of(checked(defaults[kind]))) << defaults[kind];
            EXPECT_EQ(literals_of(m), literals_of(checked(defaults[kind]))) << defaults[kind];
            EXPECT_EQ(m->msec, DFM_PREC_NONE);
        }
    // The English timestamp model prints English names.
    zvtime v = tv(2024, 2, 29, 10, 11, 12, 500000000);
    char text[DFM_CHAR_MAX_LEN];
    ASSERT_EQ(dfm_char_get(&v, zvtime_fmt_get(0, 1), text), 0);
    EXPECT_STREQ(text, "29-FEB-24");
    EXPECT_EQ(codes_of(zvtime_fmt_get(2, 1)), (std::vector<int>{9, 32, 50, 23, 29, 40, DFM_FF, 33}))
        << "precision unset: FF keeps the model's own digits";
}

TEST_F(DateNls, GivenTextsAndFailedParses)
{
    // The five texts belong to kinds 0 to 4 in order. Start-up still returns 0 although the text
    // for kind 2 repeats an element and fails to parse; only that kind stays empty, in both
    // languages.
    ASSERT_EQ(zvtime_fmts_init(&env_, "YYYY-MM-DD", nullptr, "DD DD", "", "HH24:MI"), 0);
    EXPECT_EQ(codes_of(zvtime_fmt_get(0, 1)), (std::vector<int>{47, 30, 9}));
    EXPECT_EQ(codes_of(zvtime_fmt_get(0, 0)), (std::vector<int>{47, 30, 9}));
    EXPECT_NE(zvtime_fmt_get(1, 0), nullptr) << "null text: the default";
    EXPECT_EQ(zvtime_fmt_get(2, 0), nullptr) << "a failed parse leaves the slot empty";
    EXPECT_EQ(zvtime_fmt_get(2, 1), nullptr);
    EXPECT_EQ(codes_of(zvtime_fmt_get(4, 1)), (std::vector<int>{22, 29}));

    const dfm* before = zvtime_fmt_get(0, 1);
    zvtime_fmt_init(&env_, "MM MM", 0);
    EXPECT_EQ(zvtime_fmt_get(0, 1), before) << "a failed parse leaves the slot as it was";
    // The whole table is compared because a bad kind could land on a neighbour: by the slot
    // formula kind 5 in language 0 gives slot 6, which is kind 0 in language 1, and kind -1 gives
    // slot 0.
    void* slots[ZVTIME_FMT_SLOTS];
    memcpy(slots, global_ora_dfms, sizeof slots);
    zvtime_fmt_init(&env_, "YYYY", 5);
    zvtime_fmt_init(&env_, "YYYY", -1);
    EXPECT_EQ(memcmp(slots, global_ora_dfms, sizeof slots), 0) << "kinds outside 0 .. 4 write no slot";

    EXPECT_EQ(zvtime_fmt_get(5, 0), nullptr);
    EXPECT_EQ(zvtime_fmt_get(-1, 0), nullptr);
    EXPECT_EQ(zvtime_fmt_get(0, 2), nullptr);

    // A second start-up replaces the first heap instead of leaking it (the
    // leak checker of the sanitized build would report it).
    ASSERT_EQ(zvtime_fmts_init(&env_, "", "", "", "", ""), 0);
    EXPECT_NE(zvtime_fmt_get(2, 0), nullptr);
}

TEST_F(DateNls, ShutDownClearsEverySlot)
{
    ASSERT_EQ(zvtime_fmts_init(&env_, "", "", "", "", ""), 0);
    zvtime_fmts_deinit(&env_);
    for (void* slot : global_ora_dfms)
        EXPECT_EQ(slot, nullptr);
    for (int32_t kind = 0; kind < 5; ++kind)
        EXPECT_EQ(zvtime_fmt_get(kind, 1), nullptr) << "no model of the freed heap is handed out";
    zvtime_fmt_init(&env_, "YYYY", 0);
    EXPECT_EQ(zvtime_fmt_get(0, 0), nullptr) << "no heap, no parse";
    zvtime_fmts_deinit(&env_);
}

TEST_F(DateNls, SmallPredicates)
{
    // The range takes in -1 and all byte values, so the function must cope with a negative
    // argument.
    for (int c = -1; c < 256; ++c)
        EXPECT_EQ(dfm_is_x_char(c), c == 'X' || c == 'x' ? 1 : 0) << c;
    struct row {
        int32_t kind, want;
    } rows[] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {-1, 0}};
    for (const row& r : rows) {
        zvtime_dt_fmt_desc d{r.kind};
        EXPECT_EQ(zvtime_dt_fmt_is_for_xdec_and_date(&d), r.want) << r.kind;
    }
    EXPECT_EQ(zvtime_dt_fmt_is_for_xdec_and_date(nullptr), 0);
}

} // namespace

}  // namespace rvi_t_date_nls_test

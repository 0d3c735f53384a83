/*
 * Checks how a date format string becomes a model: a list of element nodes, each with the literal
 * that follows it, plus a leading literal and summary fields such as fast_layout and frac_elem.
 * The tests start with the matching of a single element and go on to whole models, node flags,
 * refusals, length limits, setters and the error stack. Models come by two routes: checked also
 * applies the rules for input and tidies the literals, while unchecked, the route of TO_CHAR,
 * keeps them as written. Elements are given as plain code numbers, such as 47 for YYYY, so
 * renumbering them breaks the tables. The last tests compare the conflict table and the digit
 * property with lists written out by hand.
 */
#include "calc/datefmt_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "calc/datefmt_testing.h"

namespace rvi_t_datefmt_model_test { // own names: the test programs are unity builds

namespace {

using V = std::vector<int>;
using S = std::vector<std::string>;

class DateFmtModel : public DateFmtTest {};

// The matcher looks at the front of the text and settles for a shorter element when the longer one
// is not complete: "HH2" is neither HH24 nor HH12, so it is HH and the 2 stays behind. Code 0
// means that no element starts there.
TEST_F(DateFmtModel, ElementRecognition)
{
    struct row {
        const char* text;
        // taken is the number of bytes the element uses up, which may be less than the text:
        // "IYYYY" gives IYYY with 4, and the last Y is left for the next match.
        int code, taken;
        const char* why;
    } rows[] = {
        {"*", 54, 1, ""},
        {"A.D.", 2, 4, ""},
        {"a.m.", 34, 4, "letters without case"},
        {"A.M", 0, 0, "the dotted form needs its fourth byte"},
        {"AD", 1, 2, ""},
        {"am", 33, 2, ""},
        {"B.C.", 4, 4, ""},
        {"BC", 3, 2, ""},
        {"CC", 5, 2, ""},
        {"C", 0, 0, "a lone C is nothing"},
        {"D2", 65, 2, ""},
        {"DAYS", 8, 3, ""},
        {"DDD", 10, 3, ""},
        {"DDTH", 59, 4, ""},
        {"DDT", 9, 2, "DDTH needs four bytes"},
        {"DL", 53, 2, ""},
        {"DS", 52, 2, ""},
        {"Dy", 11, 2, ""},
        {"DX", 7, 1, "anything else after D is D"},
        {"FM", 60, 2, ""},
        {"FX", 62, 2, ""},
        {"FF", 58, 2, ""},
        {"FF0", 58, 2, "FF0 is no element: FF"},
        {"ff9", 20, 3, ""},
        {"FF1", 12, 3, ""},
        {"F", 0, 0, ""},
        {"HH24", 22, 4, ""},
        {"HH12", 23, 4, ""},
        {"HH2", 21, 2, "HH24 needs four bytes"},
        {"H", 0, 0, "a lone H is nothing"},
        {"IW", 24, 2, ""},
        {"IYYYY", 28, 4, ""},
        {"IYY", 27, 3, ""},
        {"IY", 26, 2, ""},
        {"IX", 25, 1, ""},
        {"J", 61, 1, ""},
        {"Q", 37, 1, ""},
        {"MI", 29, 2, ""},
        {"MM", 30, 2, ""},
        {"month", 31, 5, ""},
        {"MONT", 32, 3, "MONTH needs five bytes"},
        {"MS", 14, 2, "milliseconds are FF3"},
        {"MX", 0, 0, ""},
        {"P.M.", 36, 4, ""},
        {"PM", 35, 2, ""},
        {"RRRR", 39, 4, ""},
        {"RRR", 38, 2, ""},
        {"R", 0, 0, ""},
        {"SCC", 6, 3, ""},
        {"SSSSS", 41, 5, ""},
        {"SSSS", 40, 2, ""},
        {"SYEAR", 46, 5, ""},
        {"SYYYY", 48, 5, ""},
        {"SYYY", 0, 0, ""},
        {"TZH", 55, 3, ""},
        {"TZM", 56, 3, ""},
        {"TZ", 0, 0, ""},
        {"WW", 42, 2, ""},
        {"W1", 63, 2, ""},
        {"W2", 64, 2, ""},
        {"W3", 43, 1, "digits compare exactly"},
        {"Y,YYY", 44, 5, ""},
        {"Y,YY", 51, 1, ""},
        {"YEAR", 45, 4, ""},
        {"YYYY", 47, 4, ""},
        {"YYY", 49, 3, ""},
        {"YY", 50, 2, ""},
        {"Y", 51, 1, ""},
        {"1", 0, 0, "digits start no element"},
        {"Z", 0, 0, ""},
        {"\xB9\xAB", 0, 0, "bytes from 0x80 start no element"},
    };
    for (const row& r : rows) {
        // No row expects -1, so a match that forgets to store the count is noticed.
        int32_t taken = -1;
        const int32_t code = dfm_elem_match_low(r.text, static_cast<int32_t>(strlen(r.text)), &taken);
        EXPECT_EQ(code, r.code) << r.text << ": " << r.why;
        // Without a match the count has no meaning; the 0 in those rows is only filler.
        if (r.code != 0) {
            EXPECT_EQ(taken, r.taken) << r.text;
        }
    }
    int32_t taken = 0;
    // The buffer holds YYYY, but with a length of 2 only YY may be seen. A matcher that trusted
    // the terminator would answer 47 here.
    EXPECT_EQ(dfm_elem_match_low("YYYY", 2, &taken), 50) << "only the bytes that remain count";
    EXPECT_EQ(taken, 2);
    // With a length of 0 the letters in the buffer must not count at all.
    EXPECT_EQ(dfm_elem_match_low("DD", 0, &taken), 0);
}

// The setting is read when the element is matched and changes bare HH only; HH12 names its clock
// and stays as it is. The first match relies on the setting being off when the test starts.
TEST_F(DateFmtModel, HhMeansHh24UnderTheSetting)
{
    int32_t taken = 0;
    EXPECT_EQ(dfm_elem_match_low("HH", 2, &taken), DFM_HH);
    global_calc_var.hh_is_hh24 = 1;
    EXPECT_EQ(dfm_elem_match_low("HH", 2, &taken), DFM_HH24);
    EXPECT_EQ(dfm_elem_match_low("HH12", 4, &taken), DFM_HH12);
}

// What a format must turn into. codes and literals run in parallel: literals[i] is the text after
// element i, so the last one is empty unless the format ends in a literal. Text before the first
// element goes to lead.
struct parse_row {
    const char* text;
    // Fraction precision for a bare FF. The values 1 to 9 select FF1 to FF9, so 3 gives code 14
    // and 9 gives code 20; 0 gives the no-digit code 57, and -1 keeps the plain FF, 58.
    int32_t prec;
    V codes;
    S literals;
    const char* lead;
    // layout is -1 when no fast parser fits the format. frac is the code of the fraction element,
    // and it is set only for layout 10: a format with FF6 but no fast layout still has 0 here.
    int layout, frac;
    const char* why;
};

// The checked route tidies unquoted literals. In "YYYY - MM" the literal " - " loses its blanks on
// both sides and becomes "-", while a literal of nothing but blanks keeps them. A literal with a
// quoted part is left alone, so the same dash in quotes keeps the blank behind it.
TEST_F(DateFmtModel, CheckedModels)
{
    // A fast layout needs a known order of elements and also literals that fit. "YYYY-MM-DD" is
    // layout 1 and "YYYYMMDD" is 11, but a separator in only one of the two places gives -1, and
    // so does text before the year or after the day. A blank is accepted before the hour and
    // before the fraction, not between the date fields or the time fields.
    const parse_row rows[] = {
        {"yyyy-mm-dd", -1, {47, 30, 9}, {"-", "-", ""}, "", 1, 0, "case has no effect"},
        {"YYYY-MM-DD", -1, {47, 30, 9}, {"-", "-", ""}, "", 1, 0, ""},
        {"YYYYMMDD", -1, {47, 30, 9}, {"", "", ""}, "", 11, 0, ""},
        {"SYYYY/MM/DD", -1, {48, 30, 9}, {"/", "/", ""}, "", 1, 0, ""},
        {"YYYY/DD/MM", -1, {47, 9, 30}, {"/", "/", ""}, "", 2, 0, ""},
        {"MM/DD/YYYY", -1, {30, 9, 47}, {"/", "/", ""}, "", 3, 0, ""},
        {"MM-SYYYY-DD", -1, {30, 48, 9}, {"-", "-", ""}, "", 4, 0, ""},
        {"DD.MM.YYYY", -1, {9, 30, 47}, {".", ".", ""}, "", 5, 0, ""},
        {"DD:YYYY:MM", -1, {9, 47, 30}, {":", ":", ""}, "", 6, 0, ""},
        {"HH:MI:SS", -1, {21, 29, 40}, {":", ":", ""}, "", 7, 0, ""},
        {"SS:MI:HH", -1, {40, 29, 21}, {":", ":", ""}, "", 8, 0, ""},
        {"HH24:MI:SS", -1, {22, 29, 40}, {":", ":", ""}, "", -1, 0, "layout 7 is plain HH only"},
        {"YYYY-MM-DD ", -1, {47, 30, 9}, {"-", "-", " "}, "", -1, 0, "a literal after the day"},
        {"YYYY MM DD", -1, {47, 30, 9}, {" ", " ", ""}, "", -1, 0, "blanks are no date separator"},
        {"YYYY-MMDD", -1, {47, 30, 9}, {"-", "", ""}, "", -1, 0, ""},
        {"YYYY-MM-DD HH24:MI:SS", -1, {47, 30, 9, 22, 29, 40}, {"-", "-", " ", ":", ":", ""}, "", 9, 0, ""},
        {"YYYY-MM-DD  HH12:MI:SS",
         -1,
         {47, 30, 9, 23, 29, 40},
         {"-", "-", "  ", ":", ":", ""},
         "",
         9,
         0,
         "blanks after the day"},
        {"YYYY-MM-DD/HH:MI:SS", -1, {47, 30, 9, 21, 29, 40}, {"-", "-", "/", ":", ":", ""}, "", 9, 0, ""},
        {"YYYY-MM-DD HH24 MI:SS",
         -1,
         {47, 30, 9, 22, 29, 40},
         {"-", "-", " ", " ", ":", ""},
         "",
         -1,
         0,
         "a blank only after the day"},
        {"YYYYMMDD HH24:MI:SS", -1, {47, 30, 9, 22, 29, 40}, {"", "", " ", ":", ":", ""}, "", 12, 0, ""},
        {"YYYY-MMDD HH24:MI:SS",
         -1,
         {47, 30, 9, 22, 29, 40},
         {"-", "", " ", ":", ":", ""},
         "",
         -1,
         0,
         "separators after both or neither"},
        {"YYYY-MM-DD HH:MI:SS.FF6",
         -1,
         {47, 30, 9, 21, 29, 40, 17},
         {"-", "-", " ", ":", ":", ".", ""},
         "",
         10,
         17,
         ""},
        {"YYYY-MM-DD HH24:MI:SS.FF",
         9,
         {47, 30, 9, 22, 29, 40, 20},
         {"-", "-", " ", ":", ":", ".", ""},
         "",
         10,
         20,
         "precision 9 makes FF FF9"},
        {"YYYY-MM-DD HH24:MI:SS.FF",
         -1,
         {47, 30, 9, 22, 29, 40, 58},
         {"-", "-", " ", ":", ":", ".", ""},
         "",
         -1,
         0,
         "unset precision keeps FF"},
        {"YYYY-MM-DD HH24:MI:SS.FF",
         0,
         {47, 30, 9, 22, 29, 40, 57},
         {"-", "-", " ", ":", ":", ".", ""},
         "",
         -1,
         0,
         "precision 0: the no-digit FF"},
        {"YYYY-MM-DD HH24:MI:SS.FF",
         0x1003,
         {47, 30, 9, 22, 29, 40, 14},
         {"-", "-", " ", ":", ":", ".", ""},
         "",
         10,
         14,
         "only the low 12 bits of a scale word count"},
        {"YYYY-MM-DD HH24:MI:SS.*",
         -1,
         {47, 30, 9, 22, 29, 40, 54},
         {"-", "-", " ", ":", ":", ".", ""},
         "",
         10,
         54,
         "'*' after a period is the element"},
        {"YYYY-MM-DD HH24:MI:SS FF3",
         -1,
         {47, 30, 9, 22, 29, 40, 14},
         {"-", "-", " ", ":", ":", " ", ""},
         "",
         10,
         14,
         "blanks separate the fraction too"},
        {"HH:MI:SSXFF", -1, {21, 29, 40, 58}, {":", ":", ".", ""}, "", -1, 0, "X is the radix point"},
        {"SS..XFF", -1, {40, 58}, {".", ""}, "", -1, 0, "checked, unquoted: exactly one period"},
        {"SS\".\".XFF", -1, {40, 58}, {"..", ""}, "", -1, 0, "quoted: bare periods fold into X's"},
        {"SS\"a\"XFF", -1, {40, 58}, {"a.", ""}, "", -1, 0, "quoted: X's period appended"},
        {"YYYY\"1\"MM", -1, {47, 30}, {"1", ""}, "", -1, 0, "a quoted digit"},
        {"YYYY - MM", -1, {47, 30}, {"-", ""}, "", -1, 0, "leading blanks skipped, trailing removed"},
        {"YYYY   MM", -1, {47, 30}, {"   ", ""}, "", -1, 0, "blanks only stay"},
        {"YYYY-- MM", -1, {47, 30}, {"--", ""}, "", -1, 0, ""},
        {"YYYY\t MM", -1, {47, 30}, {"", ""}, "", -1, 0, "leading whitespace other than blanks is dropped"},
        {"YYYY \"-\" MM", -1, {47, 30}, {"- ", ""}, "", -1, 0, "quoted literals keep their blanks"},
        {"SS*", -1, {40}, {"*"}, "", -1, 0, "'*' not after a period is text"},
        {"*", -1, {54}, {""}, "", -1, 0, "'*' first in the format is the element"},
        {"\"Date: \"YYYY", -1, {47}, {""}, "Date: ", -1, 0, "leading literal"},
        {" YYYY-MM-DD", -1, {47, 30, 9}, {"-", "-", ""}, " ", -1, 0, "a leading blank: no layout"},
        {"DD-MON-YY HH12.MI.SS.FF AM",
         -1,
         {9, 32, 50, 23, 29, 40, 58, 33},
         {"-", "-", " ", ".", ".", ".", " ", ""},
         "",
         -1,
         0,
         "the default timestamp format"},
        {"DD-MON-YY HH12.MI.SS.FF AM TZH:TZM",
         6,
         {9, 32, 50, 23, 29, 40, 17, 33, 55, 56},
         {"-", "-", " ", ".", ".", ".", " ", " ", ":", ""},
         "",
         -1,
         0,
         ""},
        {"Month DDTH, Y,YYY A.D.",
         -1,
         {31, 59, 44, 2},
         {" ", ",", " ", ""},
         "",
         -1,
         0,
         "trailing blanks of a literal go"},
        {"DS DL J SSSSS DDD", -1, {52, 53, 61, 41, 10}, {" ", " ", " ", " ", ""}, "", -1, 0, ""},
        {"FXYYYY-MM-DD", -1, {47, 30, 9}, {"-", "-", ""}, "", 1, 0, "FX is no element and no literal"},
        {"MS", -1, {14}, {""}, "", -1, 0, ""},
        {"", -1, {}, {}, "", -1, 0, "an empty format has no elements"},
    };
    for (const parse_row& r : rows) {
        int32_t rc = 0;
        // rc is passed along so that an unexpected refusal prints its code.
        const dfm* m = checked(r.text, r.prec, &rc);
        ASSERT_NE(m, nullptr) << r.text << " rc " << rc;
        EXPECT_EQ(codes_of(m), r.codes) << r.text << ": " << r.why;
        EXPECT_EQ(literals_of(m), r.literals) << r.text << ": " << r.why;
        // Built from the pointer and the length, as lead comes with a length of its own.
        EXPECT_EQ(std::string(m->lead, m->lead_len), r.lead) << r.text;
        EXPECT_EQ(m->fast_layout, r.layout) << r.text << ": " << r.why;
        EXPECT_EQ(m->frac_elem, r.frac) << r.text;
        EXPECT_EQ(m->n_elems, static_cast<int32_t>(r.codes.size())) << r.text;
        EXPECT_EQ(m->lang, 1u) << "English by default";
        EXPECT_EQ(m->db_charset, 0u);
        EXPECT_EQ(m->msec, -1) << "TO_CHAR precision unset by default";
        // The models of all rows live in this one heap side by side; nothing here frees a single
        // model.
        EXPECT_EQ(mem_heap_is_in_heap(heap_, m), 1) << "carved from the caller's arena";
    }
}

// Some flags belong to one node and some stay on from a point in the format to its end. Each
// vector lists a flag for all nodes in order, so the place where it switches on is visible.
TEST_F(DateFmtModel, NodeFlags)
{
    const dfm* m = checked("YYYY\"-\"MM");
    ASSERT_NE(m, nullptr);
    // The quoted '-' follows YYYY, so the flag sits on that node and not on MM.
    EXPECT_EQ(flags_of(m, [](const dfm_node& n) { return n.literal_quoted; }), (V{1, 0}));
    EXPECT_EQ(flags_of(m, [](const dfm_node& n) { return n.numeric; }), (V{1, 1}));

    m = checked("DAY MONTH AM DD");
    ASSERT_NE(m, nullptr);
    // DAY, MONTH and AM are written as words, so only DD counts as numeric.
    EXPECT_EQ(flags_of(m, [](const dfm_node& n) { return n.numeric; }), (V{0, 0, 0, 1}));

    m = checked("FXYYYY-MM-DD");
    ASSERT_NE(m, nullptr);
    // FX at the very front sets the flag on the model itself and on all of its nodes.
    EXPECT_EQ(m->exact, 1);
    EXPECT_EQ(flags_of(m, [](const dfm_node& n) { return n.exact; }), (V{1, 1, 1}));

    m = checked("YYYY-FXMM-DD");
    ASSERT_NE(m, nullptr);
    // FX further in leaves the model's flag off. The node whose literal holds the FX is marked,
    // here YYYY, and exactness starts with the node after it. The FX itself is taken out, so the
    // literal is just "-".
    EXPECT_EQ(m->exact, 0);
    EXPECT_EQ(flags_of(m, [](const dfm_node& n) { return n.fx_in_literal; }), (V{1, 0, 0}));
    EXPECT_EQ(flags_of(m, [](const dfm_node& n) { return n.exact; }), (V{0, 1, 1}));
    EXPECT_EQ(literals_of(m), (S{"-", "-", ""}));

    m = checked("FMDD-MM-YYYY");
    ASSERT_NE(m, nullptr);
    // Unlike FX, FM becomes a node of its own, code 60, so this format has four nodes and not
    // three. The fill flag is set on the FM node as well.
    EXPECT_EQ(codes_of(m), (V{60, 9, 30, 47}));
    EXPECT_EQ(flags_of(m, [](const dfm_node& n) { return n.fill; }), (V{1, 1, 1, 1}));

    m = checked("DD-FMMM-YYYY");
    ASSERT_NE(m, nullptr);
    // The nodes are DD, FM, MM and YYYY. Only the day stands before the FM and stays without the
    // flag.
    EXPECT_EQ(flags_of(m, [](const dfm_node& n) { return n.fill; }), (V{0, 1, 1, 1}));

    // FX stays in force across an FM node.
    m = checked("YYYY-FXDD-FMMM");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(codes_of(m), (V{47, 9, 60, 30}));
    EXPECT_EQ(flags_of(m, [](const dfm_node& n) { return n.exact; }), (V{0, 1, 1, 1}));

    struct rr_row {
        const char* text;
        // bare is 1 when no literal follows the RR directly, so the blank at the end of "MM-RR "
        // makes it 0. followed is 1 when another element comes later, and FM does not count as
        // one: "RRFMMM" has MM behind it and gives 1, "MMRRFM" gives 0.
        int bare, followed;
    } rr[] = {
        {"RRMM", 1, 1},   {"RR-MM", 0, 1},  {"MM-RR", 1, 0},
        {"MM-RR ", 0, 0}, {"RRFMMM", 1, 1}, {"MMRRFM", 1, 0},
    };
    for (const rr_row& r : rr) {
        m = checked(r.text);
        ASSERT_NE(m, nullptr) << r.text;
        const dfm_node* n = m->first;
        // All texts of the table hold an RR, which is what ends this walk along the list.
        while (n->code != DFM_RR)
            n = n->next;
        EXPECT_EQ(n->rr_bare, r.bare) << r.text;
        EXPECT_EQ(n->rr_followed, r.followed) << r.text;
    }
}

// The rows cover elements that exclude each other or repeat, elements that input does not support
// even once, text that cannot be read, and a precision out of range. All of them come back with
// the same code, so the table cannot tell one cause from another.
TEST_F(DateFmtModel, RefusedModels)
{
    struct row {
        const char* text;
        // Only the low 12 bits count as precision: 0x100A leaves 0x00A = 10, and 0xFFE is 4094.
        // Both are above nine digits, so the format is refused although it has no fraction
        // element.
        int32_t prec;
        const char* why;
    } rows[] = {
        {"DD-MON-YY Q", -1, "Q is for output only"},
        {"YYYY-MM-DD YY", -1, "two year elements"},
        {"MM-MON", -1, "two month elements"},
        {"DD DD", -1, "a repeated element"},
        {"FF FF9", 9, "FF is FF9 under precision 9"},
        {"FF FF8", 9, "two fraction elements"},
        {"FF FF8", -1, ""},
        {"MS FF3", -1, "MS is FF3"},
        {"SS.* FF", -1, ""},
        {"D DAY", -1, ""},
        {"DAY DY", -1, ""},
        {"HH HH24", -1, ""},
        {"AM P.M.", -1, ""},
        {"AD BC", -1, ""},
        {"B.C. SYYYY", -1, "an era with a signed year"},
        {"RR Y,YYY", -1, ""},
        {"FMDD FMMM", -1, "FM twice"},
        {"CC", -1, ""},
        {"SCC", -1, ""},
        {"IW", -1, ""},
        {"I", -1, ""},
        {"IY", -1, ""},
        {"IYY", -1, ""},
        {"IYYY", -1, ""},
        {"WW", -1, ""},
        {"W", -1, ""},
        {"YEAR", -1, ""},
        {"SYEAR", -1, ""},
        {"W1", -1, ""},
        {"W2", -1, ""},
        {"D2", -1, ""},
        {"1YYYY", -1, "starts with a digit"},
        {"YYYY1MM", -1, "an unquoted digit"},
        {"HH:MI:SSX", -1, "X not followed by FF"},
        {"SSXF", -1, ""},
        {"YYYY\"-", -1, "an open quote at the end"},
        {"YYYY-MM-DD\xC4\xEA", -1, "a byte from 0x80 outside quotes"},
        {"YYYY\x01MM", -1, "a control byte"},
        {"ZZ", -1, ""},
        {"H", -1, ""},
        {"YYYY-MM-DD", 10, "a precision of ten digits"},
        {"YYYY-MM-DD", 0x100A, "ten digits under a flag bit"},
        {"YYYY-MM-DD", 0xFFE, ""},
    };
    for (const row& r : rows) {
        int32_t rc = 0;
        EXPECT_EQ(checked(r.text, r.prec, &rc), nullptr) << r.text;
        EXPECT_EQ(rc, DFM_EC_FORMAT) << r.text << ": " << r.why;
    }
    // The unchecked parse of TO_CHAR takes what only the check refuses.
    for (const char* text : {"DD-MON-YY Q", "YYYY-MM-DD YY", "DD DD", "YEAR CC W1 W2 D2", "FF FF9"}) {
        // Output may print the day twice, while input could not tell which of two days to keep.
        // That is why repeats and conflicts belong to the check and not to the parse.
        const dfm* m = unchecked(text);
        EXPECT_NE(m, nullptr) << text;
    }
    const dfm* m = unchecked("DD-MON-YY Q");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(codes_of(m), (V{9, 32, 50, 37}));
    // ... but not what no parse can read.
    for (const char* text : {"YYYY1MM", "HH:MI:SSX", "YYYY\"-", "ZZ"}) {
        // Starts at 0 on each pass, so the code of an earlier refusal cannot satisfy the check.
        int32_t rc = 0;
        EXPECT_EQ(unchecked(text, -1, &rc), nullptr) << text;
        EXPECT_EQ(rc, DFM_EC_FORMAT) << text;
    }
}

// Output has to reproduce the format's own text, so nothing is trimmed or folded. "YYYY - MM"
// keeps " - " where the checked route leaves "-", and "SS..XFF" keeps both periods plus the one
// from X where the checked route leaves a single one.
TEST_F(DateFmtModel, UncheckedLiteralsStayAsWritten)
{
    const struct {
        const char* text;
        S literals;
    } rows[] = {
        {"YYYY - MM", {" - ", ""}},
        {"YYYY\tMM", {"\t", ""}},
        {"SS..XFF", {"...", ""}},
        {"YYYY-MM-DD ", {"-", "-", " "}},
    };
    for (const auto& r : rows) {
        const dfm* m = unchecked(r.text);
        ASSERT_NE(m, nullptr) << r.text;
        EXPECT_EQ(literals_of(m), r.literals) << r.text;
    }
    const dfm* m = unchecked("  YYYY");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->lead, m->lead_len), "  ");
}

TEST_F(DateFmtModel, FormatLength)
{
    std::string text = "YYYY";
    // Four letters and 71 blanks make 75 bytes. A literal of blanks only is not trimmed, so all 71
    // must come back, which shows that nothing was cut off at the limit.
    text.append(DFM_TEXT_MAX - 4, ' ');
    const dfm* m = checked(text.c_str());
    ASSERT_NE(m, nullptr) << "75 bytes fit";
    EXPECT_EQ(literals_of(m), (S{std::string(DFM_TEXT_MAX - 4, ' ')}));

    text += ' ';
    int32_t rc = 0;
    EXPECT_EQ(checked(text.c_str(), -1, &rc), nullptr) << "76 bytes do not";
    EXPECT_EQ(rc, DFM_EC_FORMAT);

    // Null beforehand, so the check after the refusal shows that no model was handed out.
    dfm* out = nullptr;
    EXPECT_EQ(parse_date_fmt_with_len(&env_, text.c_str(), 76, heap_, &out), DFM_EC_FORMAT);
    EXPECT_EQ(out, nullptr);

    // By length: the bytes after it are not read.
    const char unterminated[] = {'Y', 'Y', 'Y', 'Y', '-', 'M', 'M', 'Z', 'Z'};
    // Seven bytes are "YYYY-MM". Reading on would meet ZZ, which is no element, and the call would
    // fail.
    ASSERT_EQ(parse_date_fmt_with_len(&env_, unterminated, 7, heap_, &out), 0);
    EXPECT_EQ(codes_of(out), (V{47, 30}));

    ASSERT_EQ(parse_date_fmt(&env_, "SS.FF", heap_, &out), 0);
    EXPECT_EQ(codes_of(out), (V{40, 20})) << "parse_date_fmt has precision 9";
}

TEST_F(DateFmtModel, LanguageAndPrecisionSetters)
{
    dfm* m = nullptr;
    // After the output pointer come the language, the character set and the precision. A precision
    // of 3 turns the bare FF into FF3, code 14.
    ASSERT_EQ(parse_date_fmt_prec_lang(&env_, "DD-MON-YY HH.FF", heap_, &m, 2, 1000, 3), 0);
    EXPECT_EQ(m->lang, 0u) << "language 2 is stored as 0";
    EXPECT_EQ(m->db_charset, 1000u);
    EXPECT_EQ(codes_of(m), (V{9, 32, 50, 21, 14}));

    dfm_set_lang(m, 1, 7);
    EXPECT_EQ(m->lang, 1u);
    EXPECT_EQ(m->db_charset, 0u) << "a set without a name table reads as 0";
    dfm_set_lang(m, 0, 2);
    EXPECT_EQ(m->db_charset, 2u);

    // -1 means no precision given, so it cannot be used to clear a stored value. 0 is a real
    // precision and has to replace the 6.
    dfm_set_msec(m, 6);
    EXPECT_EQ(m->msec, 6);
    dfm_set_msec(m, -1);
    EXPECT_EQ(m->msec, 6) << "-1 leaves the precision as it is";
    dfm_set_msec(m, 0);
    EXPECT_EQ(m->msec, 0);

    // A model made without parsing has no nodes but already the defaults that a parsed one gets:
    // no fast layout, language 1 and an unset precision.
    const dfm* d = dfm_create(&env_, heap_);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->fast_layout, -1);
    EXPECT_EQ(d->lang, 1u);
    EXPECT_EQ(d->msec, -1);
    EXPECT_EQ(d->first, nullptr);
    const dfm_ctx* c = dfm_ctx_create(&env_, heap_);
    ASSERT_NE(c, nullptr);
    // The same default as parse_date_fmt, which turns a bare FF into FF9.
    EXPECT_EQ(c->prec, 9);
    EXPECT_EQ(dfm_ctx_create_low(&env_, heap_, -1)->prec, -1);
    // A -1 that went through an unsigned 16-bit value arrives as 65535. Taken as a number it would
    // be far above nine digits, so it must be turned back into -1.
    EXPECT_EQ(dfm_ctx_create_low(&env_, heap_, 0xFFFF)->prec, -1) << "16-bit -1";
}

// Each function that passes a failure on adds its own name, the innermost first. The list
// therefore reads from the place of the failure out to the entry point, and a change in the call
// chain changes these lists.
TEST_F(DateFmtModel, FailuresPushEveryStep)
{
    dfm* m = nullptr;
    EXPECT_EQ(parse_date_fmt_low(&env_, "YYYY-ZZ", heap_, -1, &m), DFM_EC_FORMAT);
    EXPECT_EQ(m, nullptr) << "the model is set only on success";
    EXPECT_EQ(stack_names(), (S{"dfm_elem_parse", "dfm_elem_get", "dfm_parse", "parse_date_fmt_low"}));

    // Names pile up from call to call, so the stack has to be emptied before the next case is
    // compared.
    zverr_stk_clear(&env_);
    EXPECT_EQ(parse_date_fmt_prec_lang(&env_, "DD DD", heap_, &m, 1, 0, -1), DFM_EC_FORMAT);
    // "DD DD" can be read, so no element function appears; the repeat is found only by the check
    // that runs after the parse.
    EXPECT_EQ(stack_names(), (S{"dfm_semantic_check", "dfm_parse", "parse_date_fmt_prec_lang"}));

    zverr_stk_clear(&env_);
    EXPECT_EQ(parse_date_fmt_with_len(&env_, "YYYY\"", 5, heap_, &m), DFM_EC_FORMAT);
    // The open quote fails while the next piece of the format is being fetched, before an element
    // is matched, so dfm_elem_parse is missing from this list.
    EXPECT_EQ(stack_names(), (S{"dfm_elem_get", "dfm_parse", "parse_date_fmt_with_len"}));

    zverr_stk_clear(&env_);
    EXPECT_EQ(parse_date_fmt_low(&env_, "SS.FF", heap_, 12, &m), DFM_EC_FORMAT);
    // A precision of 12 is refused before the first element is looked at, so the list starts with
    // dfm_parse itself.
    EXPECT_EQ(stack_names(), (S{"dfm_parse", "parse_date_fmt_low"}));

    EXPECT_EQ(parse_date_fmt_low(&env_, nullptr, heap_, -1, &m), DFM_EC_FORMAT);
    EXPECT_EQ(parse_date_fmt_low(&env_, "DD", nullptr, -1, &m), DFM_EC_FORMAT);
    EXPECT_EQ(parse_date_fmt_low(&env_, "DD", heap_, -1, nullptr), DFM_EC_FORMAT);
    // With no environment there is no stack to push to. The semantic failure must still come back
    // as a code.
    EXPECT_EQ(parse_date_fmt_low(nullptr, "DD DD", heap_, -1, &m), DFM_EC_FORMAT) << "no environment";
}

// The conflict table against the groups of elements that exclude each other,
// written out here independently of the table's rows.
TEST(DateFmtConflicts, TableMatchesTheGroups)
{
    // Two codes of the same group cannot stand in one format. Code 48, SYYYY, is in the year group
    // and is also paired with the four era codes, so its row holds 7 + 4 = 11 entries.
    const std::vector<std::set<int>> groups = {
        {1, 2, 3, 4},
        {7, 8, 11},
        {12, 13, 14, 15, 16, 17, 18, 19, 20, 54, 57, 58},
        {21, 22, 23},
        {30, 31, 32},
        {33, 34, 35, 36},
        {38, 39, 44, 47, 48, 49, 50, 51},
        {1, 48},
        {2, 48},
        {3, 48},
        {4, 48},
    };
    // A code listed in its own row is refused even when it stands alone, as CC (5) and IW (24) are
    // in RefusedModels. Ordinary repeats do not come from here: 9, DD, is in no group, and yet "DD
    // DD" is refused.
    const std::set<int> own = {5, 6, 24, 25, 26, 27, 28, 37, 42, 43, 45, 46, 63, 64, 65};
    for (int a = 1; a <= DFM_ELEM_MAX; ++a) {
        std::set<int> want;
        for (const auto& g : groups)
            if (g.count(a) != 0)
                for (int b : g)
                    if (b != a)
                        want.insert(b);
        if (own.count(a) != 0)
            want.insert(a);
        std::set<int> got;
        // Rows start at index 0 for code 1 and end at the first 0. A full row has no 0 to stop at:
        // the twelve fraction codes give each of them 11 partners, so the bound of 11 is needed
        // too.
        for (int i = 0; i < 11 && global_dfm_conflict_elem_arr[a - 1][i] != 0; ++i)
            got.insert(global_dfm_conflict_elem_arr[a - 1][i]);
        // Compared as sets, so the order within a row does not matter.
        EXPECT_EQ(got, want) << "row of code " << a;
    }
}

TEST(DateFmtNumeric, DigitElements)
{
    // Neighbouring codes can differ, so ranges would not do: DL (53) is in the set and DS (52) is
    // not, and FF1 to FF9 (12 to 20) are in it while '*' (54) is not.
    const std::set<int> numeric = {7,  9,  10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 29, 30,
                                   38, 39, 40, 41, 44, 47, 48, 49, 50, 51, 53, 55, 56, 57, 58, 59, 61};
    // Codes outside the set are tested too, and the answer has to be exactly 1 or 0.
    for (int c = 1; c <= DFM_ELEM_MAX; ++c)
        EXPECT_EQ(dfm_elem_is_need_digit_param(c), numeric.count(c) != 0 ? 1 : 0) << c;
}

} // namespace

}  // namespace rvi_t_datefmt_model_test

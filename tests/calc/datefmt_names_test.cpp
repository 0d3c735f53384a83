/*
 * Checks the month, weekday, AM/PM, era and date-unit words used for dates, in English and in four
 * native character sets, plus the lookups from text back to numbers. Native records are compared
 * with hand-written bytes and again with UtfToLocal output. Two tests wipe or damage the global
 * name tables and expect an init call to refill them, so the tests share that state. Index bases
 * differ: record arrays start at 0, the getters and day lookups count Sunday as 1, and
 * zvtime_convert_weekday gives Sunday as 0 and 8 for no match.
 */
#include "calc/datefmt_names.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "calc/calc_var.h"
#include "calc/date_testing.h"
#include "text/charset.h"

namespace rvi_t_datefmt_names_test { // own names: the test programs are unity builds

namespace {

// Wrapping both sides in std::string makes EXPECT_EQ compare contents; two char pointers would be
// compared by address. The copy stops at the first NUL, so s must be non-null and terminated.
std::string bytes(const char* s)
{
    return std::string(s);
}

// The native words by character set, written out byte by byte from the
// character tables of GB18030, UTF-8, EUC-KR and Big5.
struct native_row {
    // Key passed to the table functions. It is not a plain array index, since the Big5 row uses
    // 1000.
    uint32_t set;
    const char* december; // "12" and the month character
    // Lengths count bytes, not characters: the month character takes two bytes in GB18030, EUC-KR
    // and Big5 but three in UTF-8, so "12" plus it gives 4 or 5.
    int32_t december_len;
    const char* am;
    const char* pm;
    int32_t am_pm_len;
    const char* bc;
    int32_t bc_len;
    const char* ad;
    int32_t ad_len;
    const char* sunday;
    const char* year_word;
    const char* month_word;
    const char* day_word;
};

// Some Big5 trail bytes fall in the ASCII range, such as \x57 and \x55, the only difference
// between its AM and PM words. Code that treats these words as ASCII letters, for example to fold
// case, would confuse them.
const native_row kNative[] = {
    {0, "12\xD4\xC2", 4, "\xC9\xCF\xCE\xE7", "\xCF\xC2\xCE\xE7", 4, "\xB9\xAB\xD4\xAA\xC7\xB0", 6,
     "\xB9\xAB\xD4\xAA", 4, "\xD0\xC7\xC6\xDA\xC8\xD5", "\xC4\xEA", "\xD4\xC2", "\xC8\xD5"},
    {1, "12\xE6\x9C\x88", 5, "\xE4\xB8\x8A\xE5\x8D\x88", "\xE4\xB8\x8B\xE5\x8D\x88", 6,
     "\xE5\x85\xAC\xE5\x85\x83\xE5\x89\x8D", 9, "\xE5\x85\xAC\xE5\x85\x83", 6,
     "\xE6\x98\x9F\xE6\x9C\x9F\xE6\x97\xA5", "\xE5\xB9\xB4", "\xE6\x9C\x88", "\xE6\x97\xA5"},
    {2, "12\xBF\xF9", 4, "\xBF\xC0\xC0\xFC", "\xBF\xC0\xC8\xC4", 4, "\xB1\xE2\xBF\xF8\xC0\xFC", 6,
     "\xB1\xE2\xBF\xF8", 4, "\xC0\xCF\xBF\xE4\xC0\xCF", "\xB3\xE2", "\xBF\xF9", "\xC0\xCF"},
    {1000, "12\xA4\xEB", 4, "\xA4\x57\xA4\xC8", "\xA4\x55\xA4\xC8", 4, "\xA4\xBD\xA4\xB8\xAB\x65", 6,
     "\xA4\xBD\xA4\xB8", 4, "\xAC\x50\xB4\xC1\xA4\xE9", "\xA6\x7E", "\xA4\xEB", "\xA4\xE9"},
};

TEST(DateFmtNames, NativeRecordsHoldTheCharacterTableBytes)
{
    for (const native_row& r : kNative) {
        const dtfmt_chars* c = zvtime_get_global_dtfmt_chars(r.set);
        // ASSERT stops the test before c is dereferenced. It leaves the whole test, not just this
        // row, so the sets after a missing one go unchecked.
        ASSERT_NE(c, nullptr) << r.set;
        EXPECT_EQ(bytes(c->month[11]), bytes(r.december)) << r.set;
        EXPECT_EQ(c->month_len[11], r.december_len) << r.set;
        EXPECT_EQ(c->month_len[0], r.december_len - 1) << "one digit fewer for January";
        EXPECT_EQ(c->month[0][0], '1');
        // Skips one digit of "1" and two of "12", leaving the month character alone on both sides.
        EXPECT_EQ(bytes(c->month[0] + 1), bytes(r.december + 2)) << r.set;
        EXPECT_EQ(bytes(c->am), bytes(r.am)) << r.set;
        EXPECT_EQ(bytes(c->pm), bytes(r.pm)) << r.set;
        EXPECT_EQ(c->am_pm_len, r.am_pm_len) << r.set;
        EXPECT_EQ(bytes(c->bc), bytes(r.bc)) << r.set;
        EXPECT_EQ(c->bc_len, r.bc_len) << r.set;
        EXPECT_EQ(bytes(c->ad), bytes(r.ad)) << r.set;
        EXPECT_EQ(c->ad_len, r.ad_len) << r.set;
        EXPECT_EQ(bytes(c->day[0]), bytes(r.sunday)) << r.set;
        EXPECT_EQ(bytes(c->year_word), bytes(r.year_word)) << r.set;
        EXPECT_EQ(bytes(c->month_word), bytes(r.month_word)) << r.set;
        EXPECT_EQ(bytes(c->day_word), bytes(r.day_word)) << r.set;
        // Covers the step from one digit to two: in GB18030 the lengths are 3 for months 1 to 9
        // and 4 for months 10 to 12.
        for (int m = 1; m <= 12; ++m)
            EXPECT_EQ(c->month_len[m - 1], static_cast<int32_t>(strlen(c->month[m - 1]))) << m;

        // The length getters take no month or day, so they report the longest entry: December's
        // length for months, and for the era the BC word, which is longer than AD in each row (9
        // against 6 bytes in UTF-8).
        EXPECT_EQ(zvtime_dfm_get_month_len(0, r.set), r.december_len);
        EXPECT_EQ(zvtime_dfm_get_day_len(0, r.set), static_cast<int32_t>(strlen(r.sunday)));
        // Native weekdays have no short form, so the abbreviated length equals the full one.
        EXPECT_EQ(zvtime_dfm_get_dy_len(0, r.set), static_cast<int32_t>(strlen(r.sunday)));
        EXPECT_EQ(zvtime_dfm_get_am_pm_len(0, r.set), r.am_pm_len);
        EXPECT_EQ(zvtime_dfm_get_ad_bc_len(0, r.set), r.bc_len);
        // The getters count from 1, so month 12 here is month[11] in the record, and day 1 below
        // is day[0], Sunday.
        EXPECT_EQ(bytes(zvtime_dfm_get_month(0, r.set, 12)), bytes(r.december));
        EXPECT_EQ(bytes(zvtime_dfm_get_mon(0, r.set, 12)), bytes(r.december)) << "no native abbreviations";
        EXPECT_EQ(bytes(zvtime_dfm_get_day(0, r.set, 1)), bytes(r.sunday));
        EXPECT_EQ(bytes(zvtime_dfm_get_dy(0, r.set, 1)), bytes(r.sunday));
        EXPECT_EQ(bytes(zvtime_dfm_get_am_pm(0, r.set, 'A')), bytes(r.am));
        EXPECT_EQ(bytes(zvtime_dfm_get_am_pm(0, r.set, 'P')), bytes(r.pm));
        EXPECT_EQ(bytes(zvtime_dfm_get_ad_bc(0, r.set, 0)), bytes(r.bc)) << "year 0 and below: BC";
        EXPECT_EQ(bytes(zvtime_dfm_get_ad_bc(0, r.set, 1)), bytes(r.ad));
    }
    // The direct lookup reports an unknown set with a null pointer, while the name getter below
    // falls back to the set 0 record. Callers of the direct lookup therefore have to check its
    // result.
    EXPECT_EQ(zvtime_get_global_dtfmt_chars(3), nullptr);
    EXPECT_EQ(zvtime_get_global_dtfmt_chars(999), nullptr);
    EXPECT_EQ(bytes(zvtime_dfm_get_month(0, 77, 12)), bytes(kNative[0].december))
        << "a set without a table reads the GB18030 record";
}

// Every native word against the project's own conversion of its UTF-8 form:
// Chinese to GB18030 and Big5, Korean to EUC-KR.
TEST(DateFmtNames, NativeWordsMatchTheConverters)
{
    // The order is the contract with the checks below: AM, PM, BC, AD, year, month, day are read
    // as w[0] to w[6], and the Korean list must keep the same order.
    const char* zh[] = {"\xE4\xB8\x8A\xE5\x8D\x88",
                        "\xE4\xB8\x8B\xE5\x8D\x88",
                        "\xE5\x85\xAC\xE5\x85\x83\xE5\x89\x8D",
                        "\xE5\x85\xAC\xE5\x85\x83",
                        "\xE5\xB9\xB4",
                        "\xE6\x9C\x88",
                        "\xE6\x97\xA5"};
    // Chinese weekdays share their beginning and differ in the last character, which zh_day_chars
    // supplies starting from Sunday.
    const char* zh_days = "\xE6\x98\x9F\xE6\x9C\x9F";
    const char* zh_day_chars[7] = {"\xE6\x97\xA5", "\xE4\xB8\x80", "\xE4\xBA\x8C", "\xE4\xB8\x89",
                                   "\xE5\x9B\x9B", "\xE4\xBA\x94", "\xE5\x85\xAD"};
    const char* ko[] = {"\xEC\x98\xA4\xEC\xA0\x84",
                        "\xEC\x98\xA4\xED\x9B\x84",
                        "\xEA\xB8\xB0\xEC\x9B\x90\xEC\xA0\x84",
                        "\xEA\xB8\xB0\xEC\x9B\x90",
                        "\xEB\x85\x84",
                        "\xEC\x9B\x94",
                        "\xEC\x9D\xBC"};
    const char* ko_day_chars[7] = {"\xEC\x9D\xBC", "\xEC\x9B\x94", "\xED\x99\x94", "\xEC\x88\x98",
                                   "\xEB\xAA\xA9", "\xEA\xB8\x88", "\xED\x86\xA0"};
    // Korean weekdays are built the other way round: the distinguishing character comes first and
    // this shared ending follows. Index 3 gives Wednesday, which converts to the EUC-KR bytes BC
    // F6 BF E4 C0 CF.
    const char* ko_day_tail = "\xEC\x9A\x94\xEC\x9D\xBC";

    struct target {
        uint32_t set;
        int32_t code_page; // 0: the UTF-8 text itself
        bool korean;
    } targets[] = {{0, PG_GB18030, false}, {1, 0, false}, {2, PG_EUC_KR, true}, {1000, PG_BIG5, false}};
    for (const target& t : targets) {
        // Yields the expected bytes in the target's character set. Failures inside are reported
        // with EXPECT because GoogleTest's ASSERT macros need a function returning void, and this
        // lambda returns a string.
        auto local = [&](const std::string& utf8) {
            if (t.code_page == 0)
                return utf8;
            // Ample room: the longest text converted here is a nine-byte UTF-8 weekday.
            char out[64];
            uint32_t n_chars = 0, consumed = 0, written = 0;
            EXPECT_EQ(UtfToLocal(utf8.data(), static_cast<uint32_t>(utf8.size()), t.code_page, out,
                                 sizeof out, &n_chars, &consumed, &written),
                      0);
            // Built from the written count, so the result does not depend on a terminator in out.
            return std::string(out, written);
        };
        const char* const* w = t.korean ? ko : zh;
        const dtfmt_chars* c = zvtime_get_global_dtfmt_chars(t.set);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(bytes(c->am), local(w[0])) << t.set;
        EXPECT_EQ(bytes(c->pm), local(w[1])) << t.set;
        EXPECT_EQ(bytes(c->bc), local(w[2])) << t.set;
        EXPECT_EQ(bytes(c->ad), local(w[3])) << t.set;
        EXPECT_EQ(bytes(c->year_word), local(w[4])) << t.set;
        EXPECT_EQ(bytes(c->month_word), local(w[5])) << t.set;
        EXPECT_EQ(bytes(c->day_word), local(w[6])) << t.set;
        for (int d = 0; d < 7; ++d) {
            // The word is joined in UTF-8 first and converted as a whole, so the same expression
            // serves each target.
            const std::string utf8 = t.korean ? std::string(ko_day_chars[d]) + ko_day_tail
                                              : std::string(zh_days) + zh_day_chars[d];
            EXPECT_EQ(bytes(c->day[d]), local(utf8)) << t.set << " day " << d;
        }
        // Only the month character needs converting; the decimal digits in front have the same
        // bytes in all four character sets.
        for (int m = 1; m <= 12; ++m)
            EXPECT_EQ(bytes(c->month[m - 1]), std::to_string(m) + local(w[5])) << t.set << " month " << m;
    }
}

TEST(DateFmtNames, InitRestoresAndMayRunAgain)
{
    // The snapshot relies on the tables already being filled when the test starts; it then serves
    // as the expected result of both init calls.
    dtfmt_chars saved;
    memcpy(&saved, &global_dtfmt_big5_chars, sizeof saved);
    // Zeroing the record first means init has to write the contents back; without this, a call
    // that did nothing would pass the comparison.
    memset(&global_dtfmt_big5_chars, 0, sizeof global_dtfmt_big5_chars);
    // Spoils a single byte of the UTF-8 AM word, so init must also overwrite an entry that is
    // already filled, not just an empty one.
    global_dtfmt_chars[1].am[0] = 'x';
    zvtime_init_date_str();
    // memcmp covers every byte of the struct, including those after each terminator, so the
    // refilled record must match beyond the visible text.
    EXPECT_EQ(memcmp(&saved, &global_dtfmt_big5_chars, sizeof saved), 0);
    EXPECT_EQ(bytes(global_dtfmt_chars[1].am), "\xE4\xB8\x8A\xE5\x8D\x88");
    // A second run over filled tables must leave the same bytes, which would fail if init appended
    // to existing text.
    zvtime_init_date_str();
    EXPECT_EQ(memcmp(&saved, &global_dtfmt_big5_chars, sizeof saved), 0);
}

TEST(DateFmtNames, CalcStartUpFillsTheNames)
{
    // Copied in full so the settings can be put back after the start-up call, keeping its effects
    // on them out of later tests.
    const calc_var saved = global_calc_var;
    // Clears the EUC-KR record. The start-up call is the only thing between here and the checks
    // that can refill it.
    memset(&global_dtfmt_chars[2], 0, sizeof global_dtfmt_chars[2]);
    calc_dll_var_init(saved.char_code, saved.case_sensitive, saved.compat_mode, saved.hh_is_hh24);
    global_calc_var = saved;
    EXPECT_EQ(bytes(global_dtfmt_chars[2].day[0]), "\xC0\xCF\xBF\xE4\xC0\xCF");
    EXPECT_EQ(global_dtfmt_chars[2].month_len[11], 4);
}

TEST(DateFmtNames, EnglishTables)
{
    // With language 1 the character set has no influence on the names: the calls in this test pass
    // 0, 1 or 2 and expect plain English each time.
    EXPECT_EQ(bytes(zvtime_dfm_get_month(1, 0, 9)), "SEPTEMBER");
    EXPECT_EQ(bytes(zvtime_dfm_get_mon(1, 2, 9)), "SEP");
    EXPECT_EQ(bytes(zvtime_dfm_get_day(1, 0, 1)), "SUNDAY");
    EXPECT_EQ(bytes(zvtime_dfm_get_day(1, 0, 4)), "WEDNESDAY");
    EXPECT_EQ(bytes(zvtime_dfm_get_dy(1, 0, 7)), "SAT");
    EXPECT_EQ(bytes(zvtime_dfm_get_am_pm(1, 1, 'A')), "AM");
    EXPECT_EQ(bytes(zvtime_dfm_get_am_pm(1, 1, 'P')), "PM");
    EXPECT_EQ(bytes(zvtime_dfm_get_ad_bc(1, 1, -44)), "BC");
    EXPECT_EQ(bytes(zvtime_dfm_get_ad_bc(1, 1, 2024)), "AD");
    // The longest names set these lengths: SEPTEMBER for months and WEDNESDAY for days, both 9
    // bytes.
    EXPECT_EQ(zvtime_dfm_get_month_len(1, 1), 9);
    EXPECT_EQ(zvtime_dfm_get_day_len(1, 1), 9);
    EXPECT_EQ(zvtime_dfm_get_dy_len(1, 1), 3);
    EXPECT_EQ(zvtime_dfm_get_am_pm_len(1, 1), 2);
    EXPECT_EQ(zvtime_dfm_get_ad_bc_len(1, 1), 2);
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(global_month_str_len[m - 1], static_cast<int32_t>(strlen(global_month_str[m - 1])));
    // Outside the tables: empty, never a read past them.
    EXPECT_EQ(bytes(zvtime_dfm_get_month(1, 0, 13)), "");
    EXPECT_EQ(bytes(zvtime_dfm_get_month(0, 0, 0)), "");
    EXPECT_EQ(bytes(zvtime_dfm_get_day(0, 0, 8)), "");
    EXPECT_EQ(bytes(zvtime_dfm_get_dy(1, 0, -1)), "");
}

TEST(DateFmtNames, MonthNames)
{
    struct row {
        uint32_t lang, set;
        const char* text;
        // Bytes the parser may read, which can be fewer than text holds. "December" with 3 matches
        // only as "DEC", and "OCTOBER" with 0 matches nothing.
        int32_t left;
        // The month is 1 to 12, or 0 for no match; taken is how many bytes were consumed. A full
        // name wins over its abbreviation when it fits, so "JUNE" takes 4, while "Mayday" takes 3
        // and leaves "day" to the caller.
        int32_t month, taken;
        const char* why;
    } rows[] = {
        {1, 0, "sep", 3, 9, 3, "three bytes remain"},
        {1, 0, "SEPTEMBER", 9, 9, 9, ""},
        {1, 0, "SEPTEMBE", 8, 9, 3, "the full name needs its length"},
        {1, 0, "SE", 2, 0, 0, "no month"},
        {1, 0, "JUNE", 4, 6, 4, ""},
        {1, 0, "JUN", 3, 6, 3, ""},
        {1, 0, "JUL", 3, 7, 3, ""},
        {1, 0, "july 4", 6, 7, 4, ""},
        {1, 0, "Mayday", 6, 5, 3, ""},
        {1, 0, "MARCH", 5, 3, 5, ""},
        {1, 0, "august", 6, 8, 6, ""},
        {1, 0, "APRIL", 5, 4, 5, ""},
        {1, 0, "December", 3, 12, 3, "only three bytes counted"},
        {1, 0, "XYZ", 3, 0, 0, ""},
        {1, 0, "OCTOBER", 0, 0, 0, "nothing remains"},
        {0, 0, "12\xD4\xC2", 4, 12, 4, "GB18030"},
        {0, 1, "12\xE6\x9C\x88", 5, 12, 5, "UTF-8"},
        {0, 0, "1\xD4\xC2", 3, 1, 3, ""},
        {0, 0, "10\xD4\xC2", 4, 10, 4, "January tried first, then October"},
        {0, 0, "12\xD4", 3, 0, 0, "a cut name"},
        {0, 2, "3\xBF\xF9", 3, 3, 3, "EUC-KR"},
        {0, 1000, "11\xA4\xEB", 4, 11, 4, "Big5"},
        {0, 1000, "11\xA4\xCB", 4, 0, 0, "Big5 bytes compared exactly"},
        {0, 0, "0\xD4\xC2", 3, 0, 0, ""},
        {0, 0, "MARCH", 5, 0, 0, "native sets read no English"},
    };
    for (const row& r : rows) {
        // Starts at -1 so that rows expecting 0 prove the function writes the count on failure
        // too.
        int32_t taken = -1;
        EXPECT_EQ(zvtime_dfm_get_month_no(r.lang, r.set, r.text, r.left, &taken), r.month)
            << r.text << ": " << r.why;
        EXPECT_EQ(taken, r.taken) << r.text;
    }
}

TEST(DateFmtNames, MonthNumbers)
{
    struct row {
        const char* text;
        // Two digits are taken when they form 1 to 12, otherwise one. "13" is too large, so it
        // reads as month 1 with one byte taken and the 3 left over; "03" takes both digits, and
        // "00" takes none.
        int32_t left, month, taken;
    } rows[] = {
        {"03", 2, 3, 2}, {"12", 2, 12, 2}, {"10", 2, 10, 2}, {"13", 2, 1, 1},
        {"1-", 2, 1, 1}, {"9x", 2, 9, 1},  {"1", 1, 1, 1},   {"0", 1, 0, 0},
        {"00", 2, 0, 0}, {"a1", 2, 0, 0},  {"", 0, 0, 0},
    };
    for (const row& r : rows) {
        int32_t taken = -1;
        EXPECT_EQ(zvtime_dfm_get_month_no_by_digital(r.text, r.left, &taken), r.month) << r.text;
        EXPECT_EQ(taken, r.taken) << r.text;
    }
}

TEST(DateFmtNames, DayNames)
{
    // Unlike the month parser, these lookups get no length and report no count: the whole string
    // must be the name, ignoring case. Sunday is 1, Saturday 7, and 0 means no match.
    EXPECT_EQ(zvtime_dfm_get_day_no("sunday"), 1);
    EXPECT_EQ(zvtime_dfm_get_day_no("Saturday"), 7);
    EXPECT_EQ(zvtime_dfm_get_day_no("SUN"), 0) << "the whole text";
    EXPECT_EQ(zvtime_dfm_get_day_no("SUNDAYS"), 0);
    EXPECT_EQ(zvtime_dfm_get_dy_no("wed"), 4);
    EXPECT_EQ(zvtime_dfm_get_dy_no("WEDNESDAY"), 0);
    EXPECT_EQ(zvtime_dfm_get_dy_no(nullptr), 0);
}

// A class of its own because GoogleTest requires all tests in a suite to use the same fixture
// class, and DateFmtNames uses plain TEST.
class Weekdays : public CalcSettingsTest {};

TEST_F(Weekdays, ConvertWeekday)
{
    struct row {
        int32_t lang;
        int32_t charset; // settings word 0
        const char* text;
        // Sunday is 0 to Saturday 6, and 8 means not recognised. Digits in the text count from 1,
        // so "7" gives 6 and "1" gives 0.
        int32_t want;
        const char* why;
    } rows[] = {
        {1, 0, "tues", 2, ""},
        {1, 0, "TUE", 8, "Tuesday takes only the longer form"},
        {1, 0, "thu", 8, ""},
        {1, 0, "Thurs", 4, ""},
        {1, 0, "sunday", 0, ""},
        {1, 0, "SAT", 6, ""},
        {1, 0, "7", 6, ""},
        {1, 0, "1", 0, ""},
        {1, 0, "0", 8, ""},
        {1, 0, "8", 8, ""},
        {1, 0, "07", 6, "read as a decimal integer"},
        {1, 0, "-3", 8, ""},
        {1, 0, "99999999999999999999", 8, "no overflow"},
        {1, 0, "", 8, ""},
        {1, 0, "\xD0\xC7\xC6\xDA\xC8\xD5", 8, "English has no native names"},
        {0, 0, "\xD0\xC7\xC6\xDA\xC8\xD5", 0, "GB18030 Sunday"},
        {0, 1, "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x94", 5, "UTF-8 Friday"},
        {2, 1000, "\xAC\x50\xB4\xC1\xA4\x40", 1, "Big5 Monday"},
        {2, 1000, "\xAC\x70\xB4\xC1\xA4\x40", 8, "Big5 trail bytes are not folded"},
        {0, 2, "\xBC\xF6\xBF\xE4\xC0\xCF", 3, "EUC-KR Wednesday"},
        {0, 0, "monday", 1, "English names in every language"},
    };
    for (const row& r : rows) {
        // zvtime_convert_weekday takes no character set argument, so each row selects its set
        // through this global before the call. The loop leaves the last row's value behind.
        global_calc_var.char_code = r.charset;
        EXPECT_EQ(zvtime_convert_weekday(r.lang, r.text), r.want) << r.text << ": " << r.why;
    }
    EXPECT_EQ(zvtime_convert_weekday(1, nullptr), 8);
}

class DayOfYear : public CalcSettingsTest {};

TEST_F(DayOfYear, InfoFromDayOfYear)
{
    struct row {
        // Leap years shift the result: day 60 is 1 March in 2023 but 29 February in 2024. The year
        // 1500 counts as leap, as in the Julian calendar, so day 61 is 1 March (31 + 29 + 1),
        // while 1900 does not. A day below 1 or past the year's end returns -6174.
        int32_t doy, year, rc, month, day;
    } rows[] = {
        {60, 2023, 0, 3, 1},    {60, 2024, 0, 2, 29},     {1, 2023, 0, 1, 1},       {365, 2023, 0, 12, 31},
        {366, 2024, 0, 12, 31}, {366, 2023, -6174, 0, 0}, {367, 2024, -6174, 0, 0}, {0, 2024, -6174, 0, 0},
        {32, 1500, 0, 2, 1},    {61, 1500, 0, 3, 1},      {59, 1900, 0, 2, 28},     {60, 1900, 0, 3, 1},
    };
    for (const row& r : rows) {
        int32_t m = 0, d = 0;
        EXPECT_EQ(zvtime_info_from_day_of_year(r.doy, r.year, &m, &d), r.rc) << r.doy << " " << r.year;
        // Month and day are checked only on success; the rows expecting an error say nothing about
        // what the outputs hold then.
        if (r.rc == 0) {
            EXPECT_EQ(m, r.month) << r.doy << " " << r.year;
            EXPECT_EQ(d, r.day) << r.doy << " " << r.year;
        }
    }
    // 13 * 3600 + 7 * 60 + 9 = 46800 + 420 + 9 = 47229.
    EXPECT_EQ(zvtime_dfm_get_secs_elapse_from_mid_night(13, 7, 9), 47229);
    int32_t h = 0, mi = 0, s = 0;
    // The reverse direction at the last second of a day: 86399 is 23 * 3600 + 59 * 60 + 59, so
    // each part reaches its maximum without carrying over.
    zvtime_dfm_get_hour_info_by_secs_elapse(86399, &h, &mi, &s);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(mi, 59);
    EXPECT_EQ(s, 59);
}

} // namespace

}  // namespace rvi_t_datefmt_names_test

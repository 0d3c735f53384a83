/*
 * Checks the printing of date values as text, by comparing tables of values and format strings
 * with the exact text wanted. One route hands the format text to date_to_char; the other parses a
 * model first, gives it a language and fraction digits, and only then prints, since the printer
 * reads both from the model. Errors come back through the same string as "rc" and the code, so one
 * table can hold good and refused rows. The models live in the fixture's arena and are released
 * with it after each test. The last tests go below the formats, to the length estimate, the digit
 * helpers and a single element.
 */
#include "calc/datefmt_to_char.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "calc/datefmt_testing.h"

namespace rvi_t_datefmt_to_char_test { // own names: the test programs are unity builds

namespace {

// Both helpers take the value by copy, so a call that adjusts the date it is given cannot change
// the caller's value or the next row.
class ToChar : public DateFmtTest {
  protected:
    // date_to_char of a copy of v; the text, or "rc <code>".
    std::string fmt(zvtime v, const char* format, uint32_t lang = 1, uint32_t set = 0, int32_t prec = -1)
    {
        char out[DFM_CHAR_MAX_LEN];
        // The fill leaves no zero byte in the buffer, so the text ends in the right place only if
        // date_to_char writes its own terminator. A zeroed buffer would hide a missing one.
        memset(out, 'Z', sizeof out);
        const int32_t rc = date_to_char(&env_, lang, set, &v, format, prec, out);
        if (rc != 0)
            return "rc " + std::to_string(rc);
        // Each successful conversion also asks for the length estimate with the same language,
        // set, precision and format, so every table using this helper tests the bound too. If the
        // estimate call fails and leaves -1, the cast below makes that a huge bound which passes;
        // the failure is then reported by the check on the return code.
        int32_t len = -1;
        EXPECT_EQ(dfm_char_get_len(&env_, lang, set, prec, format, &len), 0) << format;
        EXPECT_LE(strlen(out), static_cast<size_t>(len)) << format << ": the estimate is a bound";
        return out;
    }
    // A checked session model with its fraction digits set, as the
    // interface installs it.
    std::string session(zvtime v, const char* format, int16_t digits, uint32_t lang = 1, uint32_t set = 0)
    {
        // No precision is given, so a bare FF has no digit count until dfm_set_msec supplies one.
        dfm* m = checked(format);
        EXPECT_NE(m, nullptr) << format;
        if (m == nullptr)
            return "";
        dfm_set_lang(m, lang, set);
        // Here -1 means leave the model as parsed, which differs from 0: 0 is set on the model and
        // makes FF print no digits.
        if (digits != -1)
            dfm_set_msec(m, digits);
        char out[DFM_CHAR_MAX_LEN];
        const int32_t rc = dfm_char_get_without_adjust(&v, m, out);
        return rc != 0 ? "rc " + std::to_string(rc) : std::string(out);
    }
};

// Every element for one value: Tuesday 2024-03-05 13:07:09.123456789.
TEST_F(ToChar, EveryElementInEnglish)
{
    // The numbers follow from this value: SSSSS is 13*3600 + 7*60 + 9 = 47229, DDD is 31 + 29 + 5
    // = 65, and WW is (65 - 1) / 7 + 1 = 10. W1 counts weeks from the first Sunday and W2 from the
    // first Monday; as 2024 began on a Monday, W2 is one ahead here.
    const zvtime v = tv(2024, 3, 5, 13, 7, 9, 123456789);
    struct row {
        const char* format;
        const char* want;
    } rows[] = {
        {"AD", "AD"},
        {"A.D.", "AD"},
        {"BC", "AD"},
        {"B.C.", "AD"},
        {"CC", "21"},
        {"SCC", " 21"},
        {"D", "3"},
        {"D2", "2"},
        {"DAY", "TUESDAY"},
        {"Day", "TUESDAY"},
        {"dy", "TUE"},
        {"DD", "05"},
        {"DDD", "065"},
        {"DDTH", "5th"},
        {"FF1", "1"},
        {"FF2", "12"},
        {"FF3", "123"},
        {"FF4", "1234"},
        {"FF5", "12345"},
        {"FF6", "123456"},
        {"FF7", "1234567"},
        {"FF8", "12345678"},
        {"FF9", "123456789"},
        {"MS", "123"},
        {"HH", "01"},
        {"HH24", "13"},
        {"HH12", "01"},
        {"IW", "10"},
        {"I", "4"},
        {"IY", "24"},
        {"IYY", "024"},
        {"IYYY", "2024"},
        {"J", "2460375"},
        {"MI", "07"},
        {"MM", "03"},
        {"MONTH", "MARCH"},
        {"month", "MARCH"},
        {"MON", "MAR"},
        {"AM", "PM"},
        {"A.M.", "PM"},
        {"PM", "PM"},
        {"P.M.", "PM"},
        {"Q", "1"},
        {"RR", "24"},
        {"RRRR", "2024"},
        {"SS", "09"},
        {"SSSSS", "47229"},
        {"WW", "10"},
        {"W", "1"},
        {"W1", "09"},
        {"W2", "10"},
        {"Y,YYY", "2,024"},
        {"YEAR", "TWENTY TWENTY-FOUR"},
        {"SYEAR", " TWENTY TWENTY-FOUR"},
        {"YYYY", "2024"},
        {"SYYYY", " 2024"},
        {"YYY", "024"},
        {"YY", "24"},
        {"Y", "4"},
        {"DS", "2024-03-05"},
        {"FMDS", "2024-3-5"},
        {"*", "*"},
        {"FM", ""},
        {"FF", "rc -6132"},
        {"TZH", "rc -6127"},
        {"TZM", "rc -6127"},
        {"YYYY-MM-DD HH24:MI:SS.FF3", "2024-03-05 13:07:09.123"},
        {"YYYY-MM-DD HH24:MI:SS.FF6", "2024-03-05 13:07:09.123456"},
        {"YYYY-MM-DD HH24:MI:SS.FF9", "2024-03-05 13:07:09.123456789"},
        {"FMDD-MM-YYYY HH12:MI", "5-3-2024 1:7"},
        {"\"Day \"DDD\" of \"YYYY", "Day 065 of 2024"},
        {"HH24:MI:SSXFF3", "13:07:09.123"},
        {"YYYY - MM", "2024 - 03"},
        {"DD-MON-YY Q", "05-MAR-24 1"},
        {"YYYYYYYY", "20242024"},
    };
    // The default precision of -1 applies, so FF1 to FF9 print by their own counts while a bare FF
    // is refused. The zone elements are refused because the value carries no zone.
    for (const row& r : rows)
        EXPECT_EQ(fmt(v, r.format), r.want) << r.format;
}

TEST_F(ToChar, ByPrecision)
{
    // Only the first two fraction digits are nonzero, so the length of the printed text shows how
    // many digits the precision asked for: 9 pads with zeros and 2 stops after "12".
    const zvtime v = tv(2024, 3, 5, 13, 7, 9, 120000000);
    EXPECT_EQ(fmt(v, "SS.FF", 1, 0, 9), "09.120000000");
    EXPECT_EQ(fmt(v, "SS.FF", 1, 0, 2), "09.12");
    EXPECT_EQ(fmt(v, "SS.FF", 1, 0, 0), "09.") << "precision 0 prints no digits";
    // This prints three digits, as a precision of 3 would, although taken as a plain number it is
    // far above the 10 refused below.
    EXPECT_EQ(fmt(v, "SS.FF", 1, 0, 0x1003), "09.120");
    EXPECT_EQ(fmt(v, "SS.FF", 1, 0, 10), "rc -6127") << "refused, not a halt";
    EXPECT_EQ(fmt(tv(2024, 1, 1, 0, 0, 0, 999999999), "FF3"), "999") << "truncated, not rounded";
    // 5000 ns is 0.000005 s, so its one nonzero digit is the sixth. FF6 must keep the five zeros
    // before it, and FF5 cuts just ahead of it.
    EXPECT_EQ(fmt(tv(2024, 1, 1, 0, 0, 0, 5000), "FF6"), "000005");
    EXPECT_EQ(fmt(tv(2024, 1, 1, 0, 0, 0, 5000), "FF5"), "00000");
}

TEST_F(ToChar, YearsSignsAndCenturies)
{
    // The century is the year divided by 100, plus one: 1999 gives 20 and 2000 already gives 21.
    // Signed elements put a minus or a blank in front, and FM drops the leading zeros but keeps
    // that blank. Year words read as two pairs when the last two digits are 10 or more (1999,
    // 1010) and as thousands and hundreds when they are less (1905). Year 0 has no era and no
    // words, yet still prints as a number.
    struct row {
        int32_t year;
        const char* format;
        const char* want;
    } rows[] = {
        {-44, "AD", "BC"},
        {-44, "SYYYY", "-0044"},
        {-44, "FMSYYYY", "-44"},
        {-44, "YYYY", "0044"},
        {-44, "FMYYYY", "44"},
        {-44, "YEAR", "FORTY-FOUR"},
        {-44, "SYEAR", "-FORTY-FOUR"},
        {-44, "CC", "1"},
        {-44, "SCC", "-01"},
        {-44, "Y,YYY", "0,044"},
        {-44, "DS", "44-03-15"},
        {-44, "RR", "44"},
        {-44, "YYY", "044"},
        {-44, "FMYYY", "44"},
        {-44, "J", "1705061"},
        {-4712, "J", "0000074"},
        {0, "AD", "rc -6132"},
        {0, "B.C.", "rc -6132"},
        {0, "SCC", "-01"},
        {0, "CC", "1"},
        {0, "YEAR", ""},
        {0, "SYEAR", ""},
        {0, "YYYY", "0000"},
        {0, "SYYYY", " 0000"},
        {1999, "SCC", " 20"},
        {-1, "SCC", "-01"},
        {50, "FMSCC", " 1"},
        {2000, "CC", "21"},
        {9999, "SCC", " 100"},
        {9999, "CC", "100"},
        {1999, "YEAR", "NINETEEN NINETY-NINE"},
        {1999, "SYEAR", " NINETEEN NINETY-NINE"},
        {2024, "YEAR", "TWENTY TWENTY-FOUR"},
        {2000, "YEAR", "TWO THOUSAND "},
        {2005, "YEAR", "TWO THOUSAND FIVE"},
        {1905, "YEAR", "ONE THOUSAND NINE HUNDRED FIVE"},
        {1900, "YEAR", "ONE THOUSAND NINE HUNDRED "},
        {1010, "YEAR", "TEN TEN"},
        {500, "YEAR", "FIVE HUNDRED "},
        {110, "YEAR", "ONE TEN"},
        {20, "YEAR", "TWENTY"},
        {7707, "YEAR", "SEVEN THOUSAND SEVEN HUNDRED SEVEN"},
        {7777, "SYEAR", " SEVENTY-SEVEN SEVENTY-SEVEN"},
    };
    for (const row& r : rows)
        EXPECT_EQ(fmt(tv(r.year, 3, 15), r.format), r.want) << r.year << " " << r.format;
    // Day number 1 is the first day of the lowest year accepted, and J pads it to seven digits.
    EXPECT_EQ(fmt(tv(-4712, 1, 1), "J"), "0000001");
}

TEST_F(ToChar, YearWordsStayWithinTheirBound)
{
    // The longest text comes from years such as 7777's neighbour 7707: "SEVEN THOUSAND SEVEN
    // HUNDRED SEVEN" is 34 characters, and the sign or blank makes 35. LengthEstimate expects the
    // same 35 for YEAR, so a change in the wording must be carried into the estimate.
    char buf[64];
    int32_t longest = 0;
    for (int32_t y = -4712; y <= 9999; ++y) {
        const int32_t n = zvtime_syear_to_str(y, 1, buf);
        ASSERT_EQ(n, static_cast<int32_t>(strlen(buf)));
        longest = n > longest ? n : longest;
        // The unsigned form is given the magnitude of the year, and its bound is one lower because
        // no sign is written.
        ASSERT_LE(zvtime_syear_to_str(y < 0 ? -y : y, 0, buf), 34) << y;
    }
    EXPECT_EQ(longest, 35);
    EXPECT_EQ(zvtime_year_num_to_str(45, buf), 10);
    EXPECT_STREQ(buf, "FORTY-FIVE");
    EXPECT_EQ(zvtime_year_num_to_str(0, buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(zvtime_year_num_to_str(100, buf), 0) << "outside 0 .. 99";
    // The argument is the year without its last two digits, so 20 stands for 2000 and 5 for 500.
    // The words end without a blank here, unlike the full year text "TWO THOUSAND ".
    zvtime_year_num_to_str_ex(20, buf);
    EXPECT_STREQ(buf, "TWO THOUSAND");
    zvtime_year_num_to_str_ex(5, buf);
    EXPECT_STREQ(buf, "FIVE HUNDRED");
    zvtime_year_num_to_str_ex(19, buf);
    EXPECT_STREQ(buf, "ONE THOUSAND NINE HUNDRED");
}

TEST_F(ToChar, HoursDaysAndWeeks)
{
    // The week rows sit where the counts disagree. 1 January 2021 is a Friday, so its ISO week is
    // 53 of 2020 while WW and W start at 1; 30 December 2024 is a Monday that opens ISO week 1 of
    // 2025. 1 January 2023 is a Sunday, so W1 is already 01 and W2 still 00. The last two rows are
    // consecutive days across the 1582 calendar change, so J rises by just one.
    struct row {
        zvtime v;
        const char* format;
        const char* want;
    } rows[] = {
        {tv(2024, 3, 5, 0, 30), "HH12 AM HH24 HH", "12 AM 00 12"},
        {tv(2024, 3, 5, 12, 0), "HH12 P.M. HH24", "12 PM 12"},
        {tv(2024, 3, 5, 23, 59, 59), "HH:MI:SS AM SSSSS", "11:59:59 PM 86399"},
        {tv(2024, 3, 11), "DDTH", "11st"},
        {tv(2024, 3, 12), "DDTH", "12nd"},
        {tv(2024, 3, 13), "DDTH", "13rd"},
        {tv(2024, 3, 21), "DDTH", "21st"},
        {tv(2024, 3, 22), "DDTH", "22nd"},
        {tv(2024, 3, 30), "DDTH", "30th"},
        {tv(2021, 1, 1), "IW IYYY WW W", "53 2020 1 1"},
        {tv(2024, 12, 30), "IW IYYY I", "1 2025 5"},
        {tv(2023, 1, 1), "W1 W2 D D2 DY", "01 00 1 0 SUN"},
        {tv(2023, 1, 2), "W2", "01"},
        {tv(2024, 12, 31), "DDD WW Q", "366 53 4"},
        {tv(2024, 2, 29), "FMDDD", "60"},
        {tv(2000, 1, 1), "DAY D", "SATURDAY 7"},
        {tv(1582, 10, 4), "DAY J", "THURSDAY 2299160"},
        {tv(1582, 10, 15), "DAY J", "FRIDAY 2299161"},
    };
    for (const row& r : rows)
        EXPECT_EQ(fmt(r.v, r.format), r.want) << r.format;
}

TEST_F(ToChar, ZonesByHalfHours)
{
    // Zones are minutes from UTC: 330 is 5*60 + 30, and -779 is -(12*60 + 59). The sign has to
    // come from the whole offset, because for -30 the hour part is 0 and would lose it.
    struct row {
        int32_t zone;
        const char* format;
        const char* want;
    } rows[] = {
        {30, "TZH:TZM", "+00:30"},   {-30, "TZH:TZM", "-00:30"},  {0, "TZH:TZM", "+00:00"},
        {330, "TZH:TZM", "+05:30"},  {-779, "TZH:TZM", "-12:59"}, {840, "TZH:TZM", "+14:00"},
        {330, "FMTZH:TZM", "+5:30"}, {-5, "FMTZH:TZM", "-0:5"},   {1000, "TZH", "rc -6127"},
        {1000, "TZM", "rc -6127"},
    };
    for (const row& r : rows)
        EXPECT_EQ(fmt(tv(2024, 3, 5, 1, 2, 3, 0, r.zone), r.format), r.want) << r.zone << " " << r.format;
}

TEST_F(ToChar, TheOctober1582Gap)
{
    // The plain print must run before the adjusting one: dfm_char_get moves the date in v itself,
    // after which the gap date would be gone. J has no number for a day in the gap and prints
    // zeros.
    dfm* m = unchecked("YYYY-MM-DD J DAY");
    ASSERT_NE(m, nullptr);
    char out[DFM_CHAR_MAX_LEN];
    zvtime v = tv(1582, 10, 10, 1, 2, 3);
    ASSERT_EQ(dfm_char_get_without_adjust(&v, m, out), 0);
    EXPECT_STREQ(out, "1582-10-10 0000000 FRIDAY") << "the weekday counts the gap date as the 15th";
    EXPECT_EQ(v, tv(1582, 10, 10, 1, 2, 3)) << "the value is left alone";
    ASSERT_EQ(dfm_char_get(&v, m, out), 0);
    EXPECT_STREQ(out, "1582-10-15 2299161 FRIDAY");
    EXPECT_EQ(v, tv(1582, 10, 15, 1, 2, 3)) << "adjusted in the caller's value";
}

// One row for each character set, with the bytes expected when language 0 is asked for. A native
// month is its number followed by the month character, so the digits change with the month and
// only the character comes from the set.
struct native_case {
    uint32_t set;
    const char* march;   // "3" and the month character
    const char* tuesday; // the day name
    const char* pm;
    const char* ad;
    const char* bc;
    const char* long_date; // DL of 2024-03-05
};

// The long dates are split into several literals because a hex escape takes in every hex digit
// that follows it. Joined up, the day's digit 5 would be read as part of the escape before it.
const native_case kNativeCases[] = {
    {0, "3\xD4\xC2", "\xD0\xC7\xC6\xDA\xB6\xFE", "\xCF\xC2\xCE\xE7", "\xB9\xAB\xD4\xAA",
     "\xB9\xAB\xD4\xAA\xC7\xB0",
     "2024\xC4\xEA"
     "3\xD4\xC2"
     "5\xC8\xD5 \xD0\xC7\xC6\xDA\xB6\xFE"},
    {1, "3\xE6\x9C\x88", "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x8C", "\xE4\xB8\x8B\xE5\x8D\x88",
     "\xE5\x85\xAC\xE5\x85\x83", "\xE5\x85\xAC\xE5\x85\x83\xE5\x89\x8D",
     "2024\xE5\xB9\xB4"
     "3\xE6\x9C\x88"
     "5\xE6\x97\xA5 \xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x8C"},
    {2, "3\xBF\xF9", "\xC8\xAD\xBF\xE4\xC0\xCF", "\xBF\xC0\xC8\xC4", "\xB1\xE2\xBF\xF8",
     "\xB1\xE2\xBF\xF8\xC0\xFC",
     "2024\xB3\xE2"
     "3\xBF\xF9"
     "5\xC0\xCF \xC8\xAD\xBF\xE4\xC0\xCF"},
    {1000, "3\xA4\xEB", "\xAC\x50\xB4\xC1\xA4\x47", "\xA4\x55\xA4\xC8", "\xA4\xBD\xA4\xB8",
     "\xA4\xBD\xA4\xB8\xAB\x65",
     "2024\xA6\x7E"
     "3\xA4\xEB"
     "5\xA4\xE9 \xAC\x50\xB4\xC1\xA4\x47"},
};

TEST_F(ToChar, NativeNamesByCharacterSet)
{
    // The afternoon hour makes both AM and P.M. print the afternoon name, as the element only asks
    // for the half of the day. The era works the same way, so the BC name needs a value with a
    // negative year.
    const zvtime v = tv(2024, 3, 5, 13, 7, 9);
    for (const native_case& c : kNativeCases) {
        EXPECT_EQ(fmt(v, "MONTH", 0, c.set), c.march) << c.set;
        EXPECT_EQ(fmt(v, "MON", 0, c.set), c.march) << c.set << ": no native abbreviation";
        EXPECT_EQ(fmt(v, "DAY", 0, c.set), c.tuesday) << c.set;
        EXPECT_EQ(fmt(v, "DY", 0, c.set), c.tuesday) << c.set;
        EXPECT_EQ(fmt(v, "AM", 0, c.set), c.pm) << c.set;
        EXPECT_EQ(fmt(v, "P.M.", 0, c.set), c.pm) << c.set;
        EXPECT_EQ(fmt(v, "AD", 0, c.set), c.ad) << c.set;
        EXPECT_EQ(fmt(tv(-44, 3, 5), "B.C.", 0, c.set), c.bc) << c.set;
        EXPECT_EQ(fmt(v, "DL", 0, c.set), c.long_date) << c.set;
        EXPECT_EQ(fmt(v, "DL", 1, c.set), c.long_date) << c.set << ": the long date is native in English too";
        EXPECT_EQ(fmt(v, "YYYY-MM-DD HH24", 0, c.set), "2024-03-05 13") << "numbers are the same";
    }
    // December, Sunday and the morning, in the UTF-8 set.
    EXPECT_EQ(fmt(tv(2024, 12, 1, 9), "MONTH DAY AM", 0, 1),
              "12\xE6\x9C\x88 \xE6\x98\x9F\xE6\x9C\x9F\xE6\x97\xA5 \xE4\xB8\x8A\xE5\x8D\x88");
    EXPECT_EQ(fmt(tv(2024, 12, 1, 9), "MONTH DAY AM", 0, 2),
              "12\xBF\xF9 \xC0\xCF\xBF\xE4\xC0\xCF \xBF\xC0\xC0\xFC");
}

// The five formats a session starts with, for values of their types, with
// the fraction digits the interface sets.
TEST_F(ToChar, DefaultSessionFormats)
{
    const zvtime v = tv(2024, 3, 5, 13, 7, 9, 123456789);
    EXPECT_EQ(session(v, "DD-MON-YY", 0), "05-MAR-24");
    // Hour 0 reads as 12 AM, and 7000 ns at six digits is 000007.
    EXPECT_EQ(session(tv(1900, 1, 1, 0, 5, 6, 7000), "HH12.MI.SS.FF AM", 6), "12.05.06.000007 AM");
    EXPECT_EQ(session(v, "DD-MON-YY HH12.MI.SS.FF AM", 6), "05-MAR-24 01.07.09.123456 PM");
    EXPECT_EQ(session(tv(2024, 3, 5, 13, 7, 9, 123456789, 480), "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM", 9),
              "05-MAR-24 01.07.09.123456789 PM +08:00");
    EXPECT_EQ(session(tv(1900, 1, 1, 13, 7, 9, 123456789, -330), "HH12.MI.SS.FF AM TZH:TZM", 3),
              "01.07.09.123 PM -05:30");
    EXPECT_EQ(session(v, "DD-MON-YY HH12.MI.SS.FF AM", 0), "05-MAR-24 01.07.09. PM") << "scale 0";
    EXPECT_EQ(session(v, "DD-MON-YY HH12.MI.SS.FF AM", 6, 0, 1),
              "05-3\xE6\x9C\x88-24 01.07.09.123456 \xE4\xB8\x8B\xE5\x8D\x88");
    // Without digits set the session's FF has nothing to print.
    EXPECT_EQ(session(v, "DD-MON-YY HH12.MI.SS.FF AM", -1), "rc -6132");
    EXPECT_EQ(session(v, "DD-MON-YY", -1), "05-MAR-24") << "no FF, nothing missing";
}

TEST_F(ToChar, DamagedValuesAreRefusedBeforeWriting)
{
    // MONTH and DAY come before the element that needs a zone. If the value were checked only as
    // each element is reached, the rows with a bad zone would leave a month and a day name in the
    // buffer instead of an empty string.
    dfm* m = unchecked("MONTH DAY TZH");
    ASSERT_NE(m, nullptr);
    char out[DFM_CHAR_MAX_LEN];
    struct row {
        zvtime v;
        int32_t rc;
    } rows[] = {
        {tv(2024, 13, 1), ZVTIME_EC_MONTH},
        {tv(2024, 0, 1), ZVTIME_EC_MONTH},
        {tv(2023, 2, 29), ZVTIME_EC_DAY},
        {tv(10000, 1, 1), ZVTIME_EC_YEAR},
        {tv(-4713, 1, 1), ZVTIME_EC_YEAR},
        {tv(2024, 1, 1, 24), ZVTIME_EC_HOUR},
        {tv(2024, 1, 1, 0, 60), ZVTIME_EC_MINUTE},
        {tv(2024, 1, 1, 0, 0, 60), ZVTIME_EC_SECOND},
        {tv(2024, 1, 1, 0, 0, 0, 1000000000), ZVTIME_EC_FRACTION},
        {tv(2024, 1, 1, 0, 0, 0, 0, 900), DFM_EC_FORMAT},
        {tv(2024, 1, 1, 0, 0, 0, 0, -32768), DFM_EC_FORMAT},
    };
    for (const row& r : rows) {
        zvtime v = r.v;
        // Refilled for each row, so that the empty string shows a terminator written by this call
        // and not one left by the row before.
        memset(out, 'Z', sizeof out);
        EXPECT_EQ(dfm_char_get(&v, m, out), r.rc);
        EXPECT_STREQ(out, "");
    }
    // This value is valid but has no zone, so it passes the check on the value and fails only when
    // TZH is reached.
    zvtime ok = tv(2024, 1, 1);
    EXPECT_EQ(dfm_char_get(nullptr, m, out), DFM_EC_FORMAT);
    EXPECT_EQ(dfm_char_get(&ok, nullptr, out), DFM_EC_FORMAT);
    EXPECT_EQ(dfm_char_get(&ok, m, nullptr), DFM_EC_FORMAT);
    // An element that fails leaves what came before it, terminated.
    EXPECT_EQ(dfm_char_get(&ok, m, out), DFM_EC_FORMAT);
    EXPECT_STREQ(out, "JANUARY MONDAY ");
}

TEST_F(ToChar, ByTextErrorsAndStack)
{
    // The old text shows that the buffer is emptied even when the format itself cannot be parsed.
    char out[DFM_CHAR_MAX_LEN] = "old";
    zvtime v = tv(2024, 3, 5);
    EXPECT_EQ(date_to_char(&env_, 1, 0, &v, "YYYY1", -1, out), DFM_EC_FORMAT);
    EXPECT_STREQ(out, "") << "emptied first";
    // Must stop the test on failure: with an empty stack, count - 1 would wrap around and index
    // far outside the entries.
    ASSERT_GE(stk_.count, 1u);
    EXPECT_STREQ(stk_.entries[stk_.count - 1].name, "date_to_char");

    // Cleared so that the name on top below comes from the length call and not from the failure
    // before it.
    zverr_stk_clear(&env_);
    int32_t len = 0;
    EXPECT_EQ(dfm_char_get_len(&env_, 1, 0, -1, "YYYY\"", &len), DFM_EC_FORMAT);
    EXPECT_STREQ(stk_.entries[stk_.count - 1].name, "dfm_char_get_len");
    EXPECT_EQ(date_to_char(&env_, 1, 0, &v, nullptr, -1, out), DFM_EC_FORMAT);
    EXPECT_EQ(date_to_char(&env_, 1, 0, nullptr, "YYYY", -1, out), DFM_EC_FORMAT);
    EXPECT_EQ(date_to_char(&env_, 1, 0, &v, "YYYY", -1, nullptr), DFM_EC_FORMAT);
    EXPECT_EQ(dfm_char_get_len(&env_, 1, 0, -1, "YYYY", nullptr), DFM_EC_FORMAT);

    // A format with many elements outgrows the stack block of the arena.
    std::string many;
    for (int i = 0; i < 37; ++i)
        many += "DL";
    // One DL here is 4 + 3 + 2 + 3 + 2 + 3 bytes for the numbers and their characters, a blank,
    // and 9 for the weekday, 27 in all. December 31 gives two digits to both month and day. The
    // total is 999 bytes, so DFM_CHAR_MAX_LEN has to leave room for at least 1000.
    EXPECT_EQ(fmt(tv(2024, 12, 31), many.c_str(), 0, 1).size(), 37u * 27u) << "the widest element, 37 times";
}

TEST_F(ToChar, LengthEstimate)
{
    // The estimate adds up a width for each element without seeing a value, so it may exceed the
    // printed text: MON counts 9 although "MAR" needs 3. In the DL rows the leading 9 is four year
    // digits, two each for month and day, and the blank; the rest are the bytes of the native
    // characters and the weekday.
    struct row {
        const char* format;
        uint32_t lang, set;
        int32_t prec, want;
        const char* why;
    } rows[] = {
        {"YYYY-MM-DD", 1, 0, -1, 10, ""},
        {"YEAR", 1, 0, -1, 35, "the longest year in words"},
        {"SYEAR", 1, 0, -1, 35, ""},
        {"W1W2D2", 1, 0, -1, 6, "two digits each"},
        {"FF", 1, 0, -1, 0, "unset FF prints nothing"},
        {"FF", 1, 0, 6, 6, ""},
        {"FF", 1, 0, 0, 0, ""},
        {"\"abc\"DAY", 1, 0, -1, 13, ""},
        {"DL", 0, 1, -1, 9 + 3 + 3 + 3 + 9, "native byte lengths"},
        {"DL", 0, 2, -1, 9 + 2 + 2 + 2 + 6, ""},
        {"DD-MON-YY HH12.MI.SS.FF6 AM", 1, 0, -1, 2 + 1 + 9 + 1 + 2 + 1 + 2 + 1 + 2 + 1 + 2 + 1 + 6 + 1 + 7,
         ""},
    };
    for (const row& r : rows) {
        int32_t len = -1;
        ASSERT_EQ(dfm_char_get_len(&env_, r.lang, r.set, r.prec, r.format, &len), 0) << r.format;
        EXPECT_EQ(len, r.want) << r.format << ": " << r.why;
    }
}

TEST(DateFmtDigits, ItoaAndFractions)
{
    char buf[16];
    EXPECT_EQ(zvtime_itoa(buf, 0), 1);
    EXPECT_STREQ(buf, "0");
    EXPECT_EQ(zvtime_itoa(buf, -4712), 5);
    EXPECT_STREQ(buf, "-4712");
    // The one value whose magnitude does not fit in an int32_t, so it cannot simply be negated
    // before its digits are taken. Its 11 characters and the terminator still fit the buffer.
    EXPECT_EQ(zvtime_itoa(buf, INT32_MIN), 11);
    EXPECT_STREQ(buf, "-2147483648");
    EXPECT_EQ(zvtime_itoa(buf, INT32_MAX), 10);

    // The value holds the digits as a number and the count says how many were read, which restores
    // leading zeros: 12 with count 3 is .012, or 12000000 ns. The code then limits the digits
    // kept: 14 keeps three and 17 six, so 123456789 becomes 123456000.
    struct row {
        int32_t value, count, code, rc, ns;
        const char* why;
    } rows[] = {
        {123, 3, 14, 0, 123000000, "FF3 of three digits"},
        {123456, 6, 14, 0, 123000000, "FF3 cuts to three"},
        {999999, 6, 14, 0, 999000000, "truncated, not rounded"},
        {5, 6, 14, 0, 0, "nothing left after the cut"},
        {123456789, 9, 17, 0, 123456000, "TO_CHAR's call: count 9"},
        {1, 1, 20, 0, 100000000, ""},
        {123, 3, 54, 0, 0, "'*' keeps nothing"},
        {0, 3, 14, 0, 0, ""},
        {12, 3, 58, 0, 12000000, "FF keeps every digit: 012"},
        {1234567891, 10, 58, 0, 123456789, "digits beyond nine dropped"},
        {-1, 3, 14, ZVTIME_EC_FRACTION, 0, ""},
        {1000, 3, 14, ZVTIME_EC_FRACTION, 0, "more digits than counted"},
        {5, 0, 14, ZVTIME_EC_FRACTION, 0, ""},
    };
    for (const row& r : rows) {
        // Starts at -1 so that the refused rows prove the result is set to 0 on failure and not
        // left alone.
        int32_t ns = -1;
        EXPECT_EQ(zvtime_fractional_seconds(r.value, r.count, r.code, &ns), r.rc) << r.value << ": " << r.why;
        EXPECT_EQ(ns, r.ns) << r.value << ": " << r.why;
    }
}

TEST_F(ToChar, OneElementByHand)
{
    const zvtime v = tv(2024, 3, 5, 13, 7, 9);
    // The same moment split into fields, since the element printer takes both the value and its
    // fields.
    const dfm_fields f = {2024, 3, 5, 13, 7, 9, 0, ZVTIME_TZ_NONE};
    dfm* m = unchecked("MON-");
    ASSERT_NE(m, nullptr);
    char out[32] = "ab";
    // Output is appended at pos, which moves past both the element and the literal after it:
    // "MAR-" is four characters, so 2 becomes 6.
    int32_t pos = 2;
    ASSERT_EQ(dfm_result_fill_by_dfm_elem(1, 0, -1, &v, &f, m->first, out, &pos), 0);
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(std::string(out, 6), "abMAR-");
    // Only the fields are damaged here while v stays valid, so the error shows that the month name
    // is chosen from the fields. The position must stay at 6, so a failed element adds nothing to
    // the text.
    const dfm_fields bad = {2024, 14, 5, 13, 7, 9, 0, ZVTIME_TZ_NONE};
    EXPECT_EQ(dfm_result_fill_by_dfm_elem(1, 0, -1, &v, &bad, m->first, out, &pos), ZVTIME_EC_MONTH);
    EXPECT_EQ(pos, 6);
}

} // namespace

}  // namespace rvi_t_datefmt_to_char_test

// Name tables of the date format models and the readers that turn names and
// counters back into date fields.
#include "calc/datefmt_names.h"

#include <stddef.h>
#include <string.h>

#include "calc/calc_var.h"
#include "calc/date_calendar.h"
#include "calc/date_internal.h"

namespace {

// The native words of one character set, as byte strings.  Chinese in
// GB18030, UTF-8 and Big5, Korean in EUC-KR: every character takes two bytes
// in the double-byte sets and three in UTF-8.
struct native_words {
    const char* month_char; // the character after the month number
    const char* am;
    const char* pm;
    const char* bc;
    const char* ad;
    const char* day[7];
    const char* year_word;
    const char* month_word;
    const char* day_word;
};

// 月 上午 下午 公元前 公元 星期日 .. 星期六 年 月 日
constexpr native_words kGb18030 = {
    "\xD4\xC2",
    "\xC9\xCF\xCE\xE7",
    "\xCF\xC2\xCE\xE7",
    "\xB9\xAB\xD4\xAA\xC7\xB0",
    "\xB9\xAB\xD4\xAA",
    {"\xD0\xC7\xC6\xDA\xC8\xD5", "\xD0\xC7\xC6\xDA\xD2\xBB", "\xD0\xC7\xC6\xDA\xB6\xFE",
     "\xD0\xC7\xC6\xDA\xC8\xFD", "\xD0\xC7\xC6\xDA\xCB\xC4", "\xD0\xC7\xC6\xDA\xCE\xE5",
     "\xD0\xC7\xC6\xDA\xC1\xF9"},
    "\xC4\xEA",
    "\xD4\xC2",
    "\xC8\xD5",
};

// The same Chinese words as kGb18030, at three bytes a character. The weekday names and the BC
// name take 9 bytes here and with their NUL just fill the 10-byte slots of dtfmt_chars; a longer
// word would be cut by put.
constexpr native_words kUtf8 = {
    "\xE6\x9C\x88",
    "\xE4\xB8\x8A\xE5\x8D\x88",
    "\xE4\xB8\x8B\xE5\x8D\x88",
    "\xE5\x85\xAC\xE5\x85\x83\xE5\x89\x8D",
    "\xE5\x85\xAC\xE5\x85\x83",
    {"\xE6\x98\x9F\xE6\x9C\x9F\xE6\x97\xA5", "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xB8\x80",
     "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x8C", "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xB8\x89",
     "\xE6\x98\x9F\xE6\x9C\x9F\xE5\x9B\x9B", "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x94",
     "\xE6\x98\x9F\xE6\x9C\x9F\xE5\x85\xAD"},
    "\xE5\xB9\xB4",
    "\xE6\x9C\x88",
    "\xE6\x97\xA5",
};

// 월 오전 오후 기원전 기원 일요일 .. 토요일 년 월 일
constexpr native_words kEucKr = {
    "\xBF\xF9",
    "\xBF\xC0\xC0\xFC",
    "\xBF\xC0\xC8\xC4",
    "\xB1\xE2\xBF\xF8\xC0\xFC",
    "\xB1\xE2\xBF\xF8",
    {"\xC0\xCF\xBF\xE4\xC0\xCF", "\xBF\xF9\xBF\xE4\xC0\xCF", "\xC8\xAD\xBF\xE4\xC0\xCF",
     "\xBC\xF6\xBF\xE4\xC0\xCF", "\xB8\xF1\xBF\xE4\xC0\xCF", "\xB1\xDD\xBF\xE4\xC0\xCF",
     "\xC5\xE4\xBF\xE4\xC0\xCF"},
    "\xB3\xE2",
    "\xBF\xF9",
    "\xC0\xCF",
};

// The Chinese words again; several trail bytes are ASCII letters here
// (上 A4 57, 下 A4 55, 星 AC 50, 年 A6 7E).
constexpr native_words kBig5 = {
    "\xA4\xEB",
    "\xA4\x57\xA4\xC8",
    "\xA4\x55\xA4\xC8",
    "\xA4\xBD\xA4\xB8\xAB\x65",
    "\xA4\xBD\xA4\xB8",
    {"\xAC\x50\xB4\xC1\xA4\xE9", "\xAC\x50\xB4\xC1\xA4\x40", "\xAC\x50\xB4\xC1\xA4\x47",
     "\xAC\x50\xB4\xC1\xA4\x54", "\xAC\x50\xB4\xC1\xA5\x7C", "\xAC\x50\xB4\xC1\xA4\xAD",
     "\xAC\x50\xB4\xC1\xA4\xBB"},
    "\xA6\x7E",
    "\xA4\xEB",
    "\xA4\xE9",
};

// Zeroes the slot before copying, so that the bytes behind the NUL are the same in every build and
// install can compare whole records. A word of N bytes or more is cut to N - 1, which keeps the
// closing NUL.
template <size_t N> void put(char (&slot)[N], const char* s)
{
    const size_t n = strlen(s);
    memset(slot, 0, N);
    memcpy(slot, s, n < N ? n : N - 1);
}

dtfmt_chars build(const native_words& w)
{
    dtfmt_chars r;
    memset(&r, 0, sizeof r);
    for (int32_t m = 0; m < 12; ++m) {
        char text[10];
        int32_t n = 0;
        // A leading '1' is enough for the tens since the months stop at 12: m = 11 gives '1', then
        // (11 + 1) % 10 = 2, then the month character.
        if (m + 1 >= 10)
            text[n++] = '1';
        text[n++] = static_cast<char>('0' + (m + 1) % 10);
        const size_t c = strlen(w.month_char);
        memcpy(text + n, w.month_char, c);
        text[n + static_cast<int32_t>(c)] = '\0';
        put(r.month[m], text);
        r.month_len[m] = static_cast<int32_t>(strlen(r.month[m]));
    }
    put(r.am, w.am);
    put(r.pm, w.pm);
    put(r.bc, w.bc);
    put(r.ad, w.ad);
    for (int32_t d = 0; d < 7; ++d)
        put(r.day[d], w.day[d]);
    put(r.year_word, w.year_word);
    put(r.month_word, w.month_word);
    put(r.day_word, w.day_word);
    r.am_pm_len = static_cast<int32_t>(strlen(r.am));
    r.bc_len = static_cast<int32_t>(strlen(r.bc));
    r.ad_len = static_cast<int32_t>(strlen(r.ad));
    return r;
}

// Writes only when a byte differs, so that running the start-up again races
// with no reader.
void install(dtfmt_chars* dst, const native_words& w)
{
    // The first run does store into the shared record, so it has to come before the readers; a
    // later run builds the same bytes here and ends after the compare.
    const dtfmt_chars r = build(w);
    if (memcmp(dst, &r, sizeof r) != 0)
        memcpy(dst, &r, sizeof r);
}

// The record a lookup reads: a set without a table reads set 0.
const dtfmt_chars& native(uint32_t charset)
{
    const dtfmt_chars* r = zvtime_get_global_dtfmt_chars(charset);
    return r != nullptr ? *r : global_dtfmt_chars[DFM_CHARSET_GB18030];
}

// Entry i (1-based) of an English table or of the native slots; "" outside.
template <size_t N, size_t E>
const char* name_at(uint32_t lang, int32_t i, const char (&english)[N][E], const char (&native_slots)[N][10])
{
    // The cast folds both bounds into one test: i = 0 becomes 4294967295 and fails just as 13 does
    // for the months.
    if (static_cast<uint32_t>(i - 1) >= N)
        return "";
    return lang != 0 ? english[i - 1] : native_slots[i - 1];
}

inline char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The whole text equals the upper-case ASCII word, letters without case.
bool equals_word(const char* text, const char* word)
{
    // A text shorter than the word ends the loop at its NUL, which differs from the word's letter,
    // so nothing behind the text is read.
    for (; *word != '\0'; ++text, ++word)
        if (upper(*text) != *word)
            return false;
    return *text == '\0';
}

// The text starts with the upper-case ASCII word (n bytes), without case.
bool starts_word(const char* text, const char* word, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (upper(text[i]) != word[i])
            return false;
    return true;
}

// Month names by first letter, in the order of trial: full names first, then
// the three-letter forms.
struct month_try {
    char first;
    int8_t months[4]; // full names, 0-terminated
    int8_t shorts[4]; // three-letter forms, 0-terminated
};
// At most three months share a letter, so the fourth entry of a row is the terminating 0. For J
// the trials run JANUARY, JUNE, JULY, then JAN, JUN, JUL.
constexpr month_try kMonthTries[] = {
    {'A', {4, 8, 0, 0}, {4, 8, 0, 0}},   {'D', {12, 0, 0, 0}, {12, 0, 0, 0}},
    {'F', {2, 0, 0, 0}, {2, 0, 0, 0}},   {'J', {1, 6, 7, 0}, {1, 6, 7, 0}},
    {'M', {3, 5, 0, 0}, {3, 5, 0, 0}},   {'N', {11, 0, 0, 0}, {11, 0, 0, 0}},
    {'O', {10, 0, 0, 0}, {10, 0, 0, 0}}, {'S', {9, 0, 0, 0}, {9, 0, 0, 0}},
};

// Matches a prefix and does not look at what follows it. Trying full names first matters: MARCH 5
// takes five bytes, where the short form would take MAR and leave CH 5 for the next element.
int32_t english_month_no(const char* text, int32_t left, int32_t* taken)
{
    const char first = upper(text[0]);
    for (const month_try& t : kMonthTries) {
        if (t.first != first)
            continue;
        for (int32_t i = 0; i < 4 && t.months[i] != 0; ++i) {
            const int32_t m = t.months[i];
            const int32_t n = global_month_str_len[m - 1];
            // The length test comes first, since starts_word reads n bytes without knowing where
            // the text ends.
            if (left >= n && starts_word(text, global_month_str[m - 1], n)) {
                *taken = n;
                return m;
            }
        }
        if (left < 3)
            return 0;
        for (int32_t i = 0; i < 4 && t.shorts[i] != 0; ++i) {
            const int32_t m = t.shorts[i];
            if (starts_word(text, global_mon_str[m - 1], 3)) {
                *taken = 3;
                return m;
            }
        }
        return 0;
    }
    return 0;
}

// Native months are a plain number and the month character. A leading zero is refused, as the
// tables hold no such name, and a first digit of 1 leaves four candidates to compare.
int32_t native_month_no(const dtfmt_chars& r, const char* text, int32_t left, int32_t* taken)
{
    static constexpr int8_t kOnes[] = {1, 10, 11, 12};
    const char c = text[0];
    if (c < '1' || c > '9')
        return 0;
    const int8_t single[] = {static_cast<int8_t>(c - '0')};
    const int8_t* tries = c == '1' ? kOnes : single;
    const int32_t n_tries = c == '1' ? 4 : 1;
    for (int32_t i = 0; i < n_tries; ++i) {
        const int32_t m = tries[i];
        const int32_t n = r.month_len[m - 1];
        // n > 0 keeps out a record not yet filled: comparing zero bytes would succeed and report a
        // month that took nothing.
        if (n > 0 && left >= n && memcmp(text, r.month[m - 1], static_cast<size_t>(n)) == 0) {
            *taken = n;
            return m;
        }
    }
    return 0;
}

// atoi without its overflow: leading blanks, a sign, then digits up to the
// first other byte; large magnitudes stop growing.
int64_t read_int(const char* s)
{
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    int64_t v = 0;
    // Further digits are passed over but no longer added once v reaches 1000000000: 12345678901
    // stays at 1234567890. So a long number cannot wrap round into the 1 .. 7 that
    // zvtime_convert_weekday accepts.
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < 1000000000)
            v = v * 10 + (*s - '0');
    return neg ? -v : v;
}

// 1 .. 7 for the day whose English name (from names) is the whole text.
template <size_t N> int32_t day_no(const char* text, const char (&names)[7][N])
{
    if (text == nullptr)
        return 0;
    for (int32_t d = 0; d < 7; ++d)
        if (equals_word(text, names[d]))
            return d + 1;
    return 0;
}

// Tuesday and Thursday differ from global_dy_str: zvtime_convert_weekday takes TUES and THURS,
// while TUE and THU give 8 there.
constexpr const char* kWeekdayShort[7] = {"SUN", "MON", "TUES", "WED", "THURS", "FRI", "SAT"};

} // namespace

extern "C" {

const char global_month_str[12][10] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                       "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
// Kept by hand beside global_month_str: english_month_no compares and put_month_name copies this
// many bytes, so a changed name needs its length changed too.
const int32_t global_month_str_len[12] = {7, 8, 5, 5, 3, 4, 4, 6, 9, 7, 8, 8};
const char global_mon_str[12][4] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char global_day_str[7][10] = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                    "THURSDAY", "FRIDAY", "SATURDAY"};
const char global_dy_str[7][4] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

// Static storage starts as zero bytes, so before zvtime_init_date_str the native names read as ""
// and their lengths as 0.
dtfmt_chars global_dtfmt_chars[3];
// Apart from the array because its set number, 1000, cannot serve as an index there.
dtfmt_chars global_dtfmt_big5_chars;

// Has to run before native names are looked up or matched; the English tables need no filling.
void zvtime_init_date_str(void)
{
    install(&global_dtfmt_chars[DFM_CHARSET_GB18030], kGb18030);
    install(&global_dtfmt_chars[DFM_CHARSET_UTF8], kUtf8);
    install(&global_dtfmt_chars[DFM_CHARSET_EUC_KR], kEucKr);
    install(&global_dtfmt_big5_chars, kBig5);
}

const dtfmt_chars* zvtime_get_global_dtfmt_chars(uint32_t charset)
{
    if (charset == DFM_CHARSET_BIG5)
        return &global_dtfmt_big5_chars;
    return charset < 3 ? &global_dtfmt_chars[charset] : nullptr;
}

const char* zvtime_dfm_get_month(uint32_t lang, uint32_t charset, int32_t month)
{
    return name_at(lang, month, global_month_str, native(charset).month);
}

const char* zvtime_dfm_get_mon(uint32_t lang, uint32_t charset, int32_t month)
{
    return name_at(lang, month, global_mon_str, native(charset).month);
}

const char* zvtime_dfm_get_day(uint32_t lang, uint32_t charset, int32_t day)
{
    return name_at(lang, day, global_day_str, native(charset).day);
}

const char* zvtime_dfm_get_dy(uint32_t lang, uint32_t charset, int32_t day)
{
    return name_at(lang, day, global_dy_str, native(charset).day);
}

const char* zvtime_dfm_get_am_pm(uint32_t lang, uint32_t charset, char letter)
{
    const bool am = letter == 'A';
    if (lang != 0)
        return am ? "AM" : "PM";
    return am ? native(charset).am : native(charset).pm;
}

const char* zvtime_dfm_get_ad_bc(uint32_t lang, uint32_t charset, int32_t year)
{
    const bool bc = year <= 0;
    if (lang != 0)
        return bc ? "BC" : "AD";
    return bc ? native(charset).bc : native(charset).ad;
}

int32_t zvtime_dfm_get_month_len(uint32_t lang, uint32_t charset)
{
    // 9 is SEPTEMBER. Entry 11 is December, whose two-digit number makes it one of the widest
    // native names: 5 bytes in UTF-8, 4 in the double-byte sets.
    return lang != 0 ? 9 : native(charset).month_len[11];
}

int32_t zvtime_dfm_get_day_len(uint32_t lang, uint32_t charset)
{
    // 9 is WEDNESDAY. Within a character set the seven native names have the same byte count, so
    // Sunday's stands for them.
    return lang != 0 ? 9 : static_cast<int32_t>(strlen(native(charset).day[0]));
}

int32_t zvtime_dfm_get_dy_len(uint32_t lang, uint32_t charset)
{
    return lang != 0 ? 3 : static_cast<int32_t>(strlen(native(charset).day[0]));
}

int32_t zvtime_dfm_get_am_pm_len(uint32_t lang, uint32_t charset)
{
    return lang != 0 ? 2 : native(charset).am_pm_len;
}

int32_t zvtime_dfm_get_ad_bc_len(uint32_t lang, uint32_t charset)
{
    // The BC name is the longer native one, 9 bytes against 6 in UTF-8, so this width holds either
    // era.
    return lang != 0 ? 2 : native(charset).bc_len;
}

int32_t zvtime_dfm_get_day_no(const char* text)
{
    return day_no(text, global_day_str);
}

int32_t zvtime_dfm_get_dy_no(const char* text)
{
    return day_no(text, global_dy_str);
}

int32_t zvtime_dfm_get_month_no(uint32_t lang, uint32_t charset, const char* text, int32_t left,
                                int32_t* taken)
{
    int32_t n = 0;
    int32_t m = 0;
    if (text != nullptr && left > 0)
        m = lang != 0 ? english_month_no(text, left, &n) : native_month_no(native(charset), text, left, &n);
    // Stored on failure too, so a caller may advance by it without first testing the month.
    if (taken != nullptr)
        *taken = m != 0 ? n : 0;
    return m;
}

// Takes the longest reading that is a month: 12 gives 12 from two bytes, 13 gives 1 from one byte
// and leaves the 3, 05 gives 5 from two, 00 gives none.
int32_t zvtime_dfm_get_month_no_by_digital(const char* text, int32_t left, int32_t* taken)
{
    int32_t m = 0;
    int32_t n = 0;
    if (text != nullptr && left >= 2) {
        const char a = text[0];
        const char b = text[1];
        if (a == '0' && b >= '1' && b <= '9') {
            m = b - '0';
            n = 2;
        } else if (a == '1') {
            if (b >= '0' && b <= '2') {
                m = 10 + (b - '0');
                n = 2;
            } else {
                m = 1;
                n = 1;
            }
        } else if (a >= '2' && a <= '9') {
            m = a - '0';
            n = 1;
        }
    } else if (text != nullptr && left == 1 && text[0] >= '1' && text[0] <= '9') {
        m = text[0] - '0';
        n = 1;
    }
    if (taken != nullptr)
        *taken = n;
    return m;
}

// Takes the fields as given, without a range check: 23:59:59 gives 86399.
int32_t zvtime_dfm_get_secs_elapse_from_mid_night(int32_t hour, int32_t minute, int32_t second)
{
    return hour * 3600 + minute * 60 + second;
}

// The inverse of the function above for a time within one day; the hour is not reduced, so 90000
// seconds give hour 25.
void zvtime_dfm_get_hour_info_by_secs_elapse(int32_t seconds, int32_t* hour, int32_t* minute, int32_t* second)
{
    *hour = seconds / 3600;
    *minute = (seconds % 3600) / 60;
    *second = seconds % 60;
}

// Leaves *month and *day untouched when the day is refused.
int32_t zvtime_info_from_day_of_year(int32_t day_of_year, int32_t year, int32_t* month, int32_t* day)
{
    const int32_t leap = zvtime_is_leap_year(year);
    // Callers check the lower end too; a day of 0 or less is refused here as
    // well rather than landing in the December before.
    if (day_of_year < 1 || day_of_year > 365 + leap) {
        rvi::calc::report(ZVTIME_EC_DAY_OF_YEAR, __FILE__, __LINE__);
        return ZVTIME_EC_DAY_OF_YEAR;
    }
    // Walks down from December to the month that starts before the day; the leap day counts from
    // March on. Day 60 gives 29 February in a leap year, as 59 + 1 is not below 60, and 1 March in
    // another.
    int32_t m = 12;
    while (m > 1 && global_days_befor_month[m - 1] + (m > 2 ? leap : 0) >= day_of_year)
        --m;
    *month = m;
    *day = day_of_year - global_days_befor_month[m - 1] - (m > 2 ? leap : 0);
    return 0;
}

int32_t zvtime_convert_weekday(int32_t lang, const char* text)
{
    if (text == nullptr)
        return 8;
    const dtfmt_chars* names = nullptr;
    // names stays null for the other languages, which then match English names and numbers alone.
    if (lang == DFM_LANG_NATIVE || lang == DFM_LANG_NATIVE2)
        names = &native(static_cast<uint32_t>(global_calc_var.char_code));
    for (int32_t d = 0; d < 7; ++d) {
        if (equals_word(text, global_day_str[d]) || equals_word(text, kWeekdayShort[d]))
            return d;
        // Native names are byte strings: compared whole, never folded.
        if (names != nullptr && strcmp(text, names->day[d]) == 0)
            return d;
    }
    // read_int stops at the first other byte, so "3rd" counts as 3 and gives 2, Tuesday. Text
    // without a leading number reads as 0 and falls to 8.
    const int64_t n = read_int(text);
    return (n >= 1 && n <= 7) ? static_cast<int32_t>(n - 1) : 8;
}

} // extern "C"

// TO_DATE by format model: the fast-layout dispatch, the general reader
// (element readers, the separator rule, the meridian), the consistency
// checks, the value builders and the by-text forms.
#include "calc/datefmt_to_date.h"

#include <limits.h>
#include <string.h>
#include <time.h>

#include "calc/calc_var.h"
#include "calc/date_arith.h"
#include "calc/date_calendar.h"
#include "calc/date_clock.h"
#include "calc/date_internal.h"
#include "calc/date_parse.h"
#include "calc/datefmt_fast.h"
#include "calc/datefmt_internal.h"
#include "calc/datefmt_names.h"
#include "calc/datefmt_to_char.h"
#include "msgtab/errtab.h"

using rvi::calc::report;

namespace {

constexpr int32_t kEcInvalid = ZVTIME_EC_INVALID; // -6118
constexpr int32_t kJulianOffset = 1721057;        // Julian day of day count 0
constexpr int32_t kGapCount = 578104;             // N(1582-10-15) - 10
constexpr int32_t kSecondsPerDay = 86400;
// The general reader takes the current date only when a field needs it:
// until then the year holds this mark and the month 0.
constexpr int32_t kYearPending = INT32_MIN;

// The local date of the clock, kept per thread for the second it was read
// in: a conversion of many rows asks the zone rules once a second, not once
// a row.  The clock with the settings' zone and local time have the same
// date (the former only adds a zone), so the current-time flag changes
// nothing here.
struct today_cache {
    time_t sec = -1;
    int32_t year = 0;
    int32_t month = 0;
};
thread_local today_cache t_today;

void current_date(int32_t* year, int32_t* month)
{
    const time_t now = zv_local_time();
    if (now != t_today.sec) {
        struct tm tm;
        localtime_r(&now, &tm);
        t_today.sec = now;
        t_today.year = tm.tm_year + 1900;
        t_today.month = tm.tm_mon + 1;
    }
    *year = t_today.year;
    *month = t_today.month;
}

#define FAIL(code) report((code), __FILE__, __LINE__)

inline bool is_digit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

inline bool is_letter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline bool is_ws(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool is_punct(uint8_t c)
{
    return c >= 0x21 && c <= 0x7E && !is_digit(c) && !is_letter(c);
}

inline uint8_t upper(uint8_t c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// Elements that take a '-' in front of their digits as a sign.
inline bool takes_minus(const dfm_node* n)
{
    if (n == nullptr)
        return false;
    const uint16_t c = n->code;
    return c == DFM_SCC || c == DFM_SYEAR || c == DFM_SYYYY || c == DFM_TZH || c == DFM_TZM;
}

struct reader {
    const uint8_t* s;
    uint32_t n;
    uint32_t i;

    bool end() const { return i >= n; }
    uint8_t byte() const { return s[i]; }
    uint32_t left() const { return n - i; }
    const char* here() const { return reinterpret_cast<const char*>(s + i); }
    void skip_ws()
    {
        while (i < n && is_ws(s[i]))
            ++i;
    }
    // Digits at the cursor, at most max of them.
    uint32_t digits(uint32_t max) const
    {
        uint32_t k = 0;
        while (k < max && i + k < n && is_digit(s[i + k]))
            ++k;
        return k;
    }
    // The value of the first k digits at the cursor (k at most 9).
    int32_t value(uint32_t k) const
    {
        int32_t v = 0;
        for (uint32_t j = 0; j < k; ++j)
            v = v * 10 + (s[i + j] - '0');
        return v;
    }
};

// A digit run that an element gathers whole: longer than the scratch
// buffer of the reader is no year (ZVTIME_EC_YEAR); *k its length.
inline int32_t gather_digits(const reader& r, uint32_t* k)
{
    *k = r.digits(DFM_SCRATCH_MAX + 1);
    return *k > DFM_SCRATCH_MAX ? FAIL(ZVTIME_EC_YEAR) : 0;
}

constexpr int32_t kPow10[5] = {1, 10, 100, 1000, 10000};

inline int32_t abs_i(int32_t v)
{
    return v < 0 ? -v : v;
}

// The default year, taken from the clock on first need.
inline int32_t default_year(dfm_parts& p)
{
    if (p.year == kYearPending) {
        int32_t month = 0;
        current_date(&p.year, &month);
    }
    return p.year;
}

// A year made negative by a BC read before the year element.
inline bool year_negative(const dfm_parts& p)
{
    return p.year < 0 && p.year != kYearPending;
}

// ---- the meridian and the 12-hour clock ----

// HH or HH12 read v (0 .. 12).
void hour12_set(dfm_parts& p, int32_t v)
{
    if (p.hour == 0)
        p.hour = v;
    else if (v != 12)
        p.hour += v;
    if (p.meridian == 'A' && p.hour == 12)
        p.hour = 0;
    p.hour_given = 1;
}

int32_t meridian_set(dfm_parts& p, char letter)
{
    if (p.hour_given != 0) {
        if (p.hour > 12)
            return FAIL(DFM_EC_HOUR12);
        if (letter == 'P' && p.hour != 12)
            p.hour += 12;
        else if (letter == 'A' && p.hour == 12)
            p.hour = 0;
    } else if (letter == 'P') {
        p.hour = 12; // a following HH adds to it
    }
    p.meridian = letter;
    return 0;
}

// ---- element readers ----

// Native names are byte strings, compared whole.
inline bool at_name(const reader& r, const char* name)
{
    const size_t n = strlen(name);
    return n > 0 && n <= r.left() && memcmp(r.here(), name, n) == 0;
}

// The English word at the cursor without case (letters and periods).
inline bool at_word(const reader& r, const char* word, uint32_t n)
{
    if (r.left() < n)
        return false;
    for (uint32_t j = 0; j < n; ++j)
        if (upper(r.s[r.i + j]) != static_cast<uint8_t>(word[j]))
            return false;
    return true;
}

// An English era or meridian name at the position, given in its dotted form
// ("A.M."): the two letters alone, or for a dotted element also the dotted
// form, which is tried first.  TO_CHAR prints the dotted elements as the two
// letters, so reading only the dotted form refused what TO_CHAR wrote with
// the same model.  *n is the length matched.
bool at_english_pair(const reader& r, bool dotted, const char* dotted_word, uint32_t* n)
{
    if (dotted && at_word(r, dotted_word, 4)) {
        *n = 4;
        return true;
    }
    const char two[2] = {dotted_word[0], dotted_word[2]};
    if (at_word(r, two, 2)) {
        *n = 2;
        return true;
    }
    return false;
}

int32_t read_era(reader& r, uint32_t lang, uint32_t charset, bool dotted, dfm_parts& p)
{
    if (lang == 0) {
        const char* bc = zvtime_dfm_get_ad_bc(0, charset, 0);
        const char* ad = zvtime_dfm_get_ad_bc(0, charset, 1);
        if (at_name(r, bc)) {
            p.year = -default_year(p);
            r.i += static_cast<uint32_t>(strlen(bc));
            return 0;
        }
        if (at_name(r, ad)) {
            r.i += static_cast<uint32_t>(strlen(ad));
            return 0;
        }
        return FAIL(kEcInvalid);
    }
    uint32_t n = 0;
    if (at_english_pair(r, dotted, "B.C.", &n)) {
        p.year = -default_year(p);
        r.i += n;
        return 0;
    }
    if (at_english_pair(r, dotted, "A.D.", &n)) {
        r.i += n;
        return 0;
    }
    return FAIL(kEcInvalid);
}

int32_t read_meridian(reader& r, uint32_t lang, uint32_t charset, bool dotted, dfm_parts& p)
{
    char letter = 0;
    if (lang == 0) {
        const char* am = zvtime_dfm_get_am_pm(0, charset, 'A');
        const char* pm = zvtime_dfm_get_am_pm(0, charset, 'P');
        if (at_name(r, am)) {
            letter = 'A';
            r.i += static_cast<uint32_t>(strlen(am));
        } else if (at_name(r, pm)) {
            letter = 'P';
            r.i += static_cast<uint32_t>(strlen(pm));
        }
    } else {
        uint32_t n = 0;
        if (at_english_pair(r, dotted, "A.M.", &n))
            letter = 'A';
        else if (at_english_pair(r, dotted, "P.M.", &n))
            letter = 'P';
        if (letter != 0)
            r.i += n;
    }
    if (letter == 0)
        return FAIL(kEcInvalid);
    return meridian_set(p, letter);
}

// DAY and DY: a run of letters, whole, against the English day names.
int32_t read_day_name(reader& r, dfm_parts& p)
{
    char buf[DFM_SCRATCH_MAX + 1];
    uint32_t k = 0;
    while (r.i + k < r.n && is_letter(r.s[r.i + k])) {
        if (k == DFM_SCRATCH_MAX)
            return FAIL(kEcInvalid);
        buf[k] = static_cast<char>(r.s[r.i + k]);
        ++k;
    }
    buf[k] = '\0';
    int32_t d = zvtime_dfm_get_day_no(buf);
    if (d == 0)
        d = zvtime_dfm_get_dy_no(buf);
    if (d == 0)
        return FAIL(kEcInvalid);
    r.i += k;
    p.dow = d;
    p.dow_given = 1;
    return 0;
}

// DD and DDD: the character at the cursor and up to width - 1 more digits.
int32_t read_day_number(reader& r, uint32_t width, int32_t max, bool exact, int32_t* v, int32_t* given)
{
    if (!is_digit(r.byte()))
        return FAIL(kEcInvalid);
    const uint32_t k = r.digits(width);
    if (exact && k < width)
        return FAIL(DFM_EC_LITERAL);
    const int32_t x = r.value(k);
    if (x < 1 || x > max)
        return FAIL(kEcInvalid);
    r.i += k;
    *v = x;
    *given = 1;
    return 0;
}

// One or two digits for HH, HH24, MI, SS: none, or one in exact mode, is a
// literal mismatch.  The value goes to *v; *given (when given) is set.
int32_t read_two(reader& r, bool exact, int32_t max, int32_t code, int32_t* v, int32_t* given = nullptr)
{
    const uint32_t k = r.digits(2);
    if (k == 0 || (exact && k == 1))
        return FAIL(DFM_EC_LITERAL);
    const int32_t x = r.value(k);
    if (x > max)
        return FAIL(code);
    r.i += k;
    *v = x;
    if (given != nullptr)
        *given = 1;
    return 0;
}

// Fraction digits in nanoseconds by code (FF1 .. FF9 truncate; any other
// code keeps every digit).  tenth: a tenth digit is refused.
int32_t read_fraction(reader& r, int32_t code, bool tenth, dfm_parts& p)
{
    const uint32_t k = r.digits(9);
    if (tenth && k == 9 && r.i + 9 < r.n && is_digit(r.s[r.i + 9]))
        return FAIL(ZVTIME_EC_FRACTION);
    int32_t ns = 0;
    const int32_t rc = zvtime_fractional_seconds(r.value(k), static_cast<int32_t>(k), code, &ns);
    if (rc != 0)
        return rc;
    r.i += k;
    p.fraction = ns;
    return 0;
}

// The default year's digits above the last w, with the default's sign: a
// BC read before the year element keeps the year negative.
inline int32_t year_with_base(int32_t def, int32_t w, int32_t v)
{
    const int32_t a = abs_i(def);
    const int32_t y = a - a % kPow10[w] + v;
    return def < 0 ? -y : y;
}

int32_t read_rr(reader& r, const dfm_node& node, dfm_parts& p)
{
    const bool limited = node.code == DFM_RR && node.rr_bare != 0 && node.rr_followed != 0;
    uint32_t k = 0;
    if (limited) {
        k = r.digits(2);
    } else {
        const int32_t rc = gather_digits(r, &k);
        if (rc != 0)
            return rc;
    }
    if (k == 0)
        return FAIL(DFM_EC_LITERAL);
    if (limited && k == 1)
        return FAIL(ZVTIME_EC_YEAR);
    const int32_t def = default_year(p);
    int32_t y = 0;
    int32_t rc;
    if (k >= 4) {
        rc = dfm_year_convert(r.value(4), 4, 1, abs_i(def), &y);
        k = 4;
    } else {
        int32_t v = 0;
        int32_t d = 0;
        dfm_year_convert_for_begin_with_zero(r.here(), static_cast<int32_t>(k), &v, &d);
        // One digit is read as "0d": both take the century window.
        rc = dfm_year_convert(v, d <= 2 ? 2 : 4, 1, abs_i(def), &y);
    }
    if (rc != 0)
        return rc;
    r.i += k;
    p.year = def < 0 ? -y : y;
    return 0;
}

int32_t read_yyyy(reader& r, bool exact, dfm_parts& p)
{
    uint32_t k = 0;
    int32_t rc = gather_digits(r, &k);
    if (rc != 0)
        return rc;
    if (k == 0)
        return FAIL(ZVTIME_EC_YEAR);
    if (exact && k < 4)
        return FAIL(DFM_EC_LITERAL);
    const uint32_t use = k < 4 ? k : 4;
    int32_t v = r.value(use);
    if (year_negative(p))
        v = -v;
    rc = zvtime_adjust_year(&v, static_cast<int32_t>(use));
    if (rc != 0)
        return rc;
    r.i += use;
    p.year = v;
    return 0;
}

int32_t read_syyyy(reader& r, dfm_parts& p)
{
    bool neg = false;
    if (r.byte() == '+' || r.byte() == '-') {
        neg = r.byte() == '-';
        ++r.i;
    } else if (!is_digit(r.byte())) {
        return FAIL(DFM_EC_LITERAL);
    }
    uint32_t k = 0;
    int32_t rc = gather_digits(r, &k);
    if (rc != 0)
        return rc;
    if (k == 0)
        return FAIL(ZVTIME_EC_YEAR);
    const uint32_t use = k < 4 ? k : 4;
    int32_t v = r.value(use);
    if (neg)
        v = -v;
    rc = zvtime_adjust_year(&v, static_cast<int32_t>(use));
    if (rc != 0)
        return rc;
    r.i += use;
    p.year = v;
    return 0;
}

// YYY, YY, Y: the last w digits of the year.
int32_t read_year_tail(reader& r, int32_t w, bool exact, dfm_parts& p)
{
    uint32_t k = 0;
    const int32_t rc = gather_digits(r, &k);
    if (rc != 0)
        return rc;
    if (k == 0)
        return FAIL(ZVTIME_EC_YEAR);
    if (exact && w > 1 && k < static_cast<uint32_t>(w))
        return FAIL(DFM_EC_LITERAL);
    const uint32_t use = k < static_cast<uint32_t>(w) ? k : static_cast<uint32_t>(w);
    p.year = year_with_base(default_year(p), w, r.value(use));
    r.i += use;
    return 0;
}

// Y,YYY: digits and commas, at most four digits.
int32_t read_y_comma_yyy(reader& r, dfm_parts& p)
{
    int32_t v = 0;
    int32_t d = 0;
    uint32_t k = 0;
    for (; r.i + k < r.n; ++k) {
        const uint8_t c = r.s[r.i + k];
        if (c == ',')
            continue;
        if (!is_digit(c))
            break;
        if (++d > 4)
            return FAIL(kEcInvalid);
        v = v * 10 + (c - '0');
    }
    if (d == 0)
        return FAIL(kEcInvalid);
    r.i += k;
    p.year = year_negative(p) ? -v : v;
    return 0;
}

int32_t read_zone(reader& r, bool hours, dfm_parts& p)
{
    int8_t sign = 0;
    if (r.byte() == '+' || r.byte() == '-') {
        sign = r.byte() == '-' ? 1 : 0;
        ++r.i;
    }
    const uint32_t k = r.digits(2);
    if (k == 0)
        return FAIL(DFM_EC_LITERAL);
    const int8_t v = static_cast<int8_t>(r.value(k));
    r.i += k;
    if (p.tz_sign == DFM_ZONE_SIGN_NONE)
        p.tz_sign = sign;
    if (hours)
        p.tzh = v;
    else
        p.tzm = v;
    return 0;
}

int32_t read_julian(reader& r, dfm_parts& p)
{
    const uint32_t k = r.digits(7);
    if (k == 0)
        return FAIL(DFM_EC_NUMBER);
    int32_t y = 0;
    int32_t m = 0;
    int32_t d = 0;
    const int32_t rc = dfm_dt_set_JDI(r.value(k), &y, &m, &d);
    if (rc != 0)
        return rc;
    r.i += k;
    p.year = y;
    p.month = m;
    p.day = d;
    p.month_given = p.day_given = 1;
    return 0;
}

int32_t read_month_digits(reader& r, uint32_t lang, uint32_t charset, bool exact, dfm_parts& p)
{
    int32_t taken = 0;
    const int32_t left = static_cast<int32_t>(r.left());
    int32_t m = zvtime_dfm_get_month_no_by_digital(r.here(), left, &taken);
    if (m != 0 && exact && taken == 1)
        return FAIL(DFM_EC_LITERAL);
    if (m == 0 && lang != 0)
        m = zvtime_dfm_get_month_no(lang, charset, r.here(), left, &taken);
    if (m == 0)
        return FAIL(kEcInvalid);
    r.i += static_cast<uint32_t>(taken);
    p.month = m;
    p.month_given = 1;
    return 0;
}

int32_t read_element(uint32_t lang, uint32_t charset, int16_t msec, reader& r, const dfm_node& node,
                     dfm_parts& p)
{
    const bool exact = node.exact != 0;
    const uint16_t code = node.code;
    int32_t v = 0;
    int32_t rc = 0;
    switch (code) {
    case DFM_AD:
    case DFM_BC:
        return read_era(r, lang, charset, false, p);
    case DFM_A_D:
    case DFM_B_C:
        return read_era(r, lang, charset, true, p);
    case DFM_D:
        if (r.byte() < '1' || r.byte() > '7')
            return FAIL(kEcInvalid);
        p.dow = r.byte() - '0';
        p.dow_given = 1;
        ++r.i;
        return 0;
    case DFM_DAY:
    case DFM_DY:
        return read_day_name(r, p);
    case DFM_DD:
    case DFM_DDTH: // the ordinal suffix is not read
        return read_day_number(r, 2, 31, exact, &p.day, &p.day_given);
    case DFM_DDD:
        return read_day_number(r, 3, 366, exact, &p.doy, &p.doy_given);
    case DFM_MM:
        return read_month_digits(r, lang, charset, exact, p);
    case DFM_MONTH:
    case DFM_MON: {
        int32_t taken = 0;
        const int32_t m =
            zvtime_dfm_get_month_no(lang, charset, r.here(), static_cast<int32_t>(r.left()), &taken);
        if (m == 0)
            return FAIL(kEcInvalid);
        r.i += static_cast<uint32_t>(taken);
        p.month = m;
        p.month_given = 1;
        return 0;
    }
    case DFM_HH:
    case DFM_HH12:
        if ((rc = read_two(r, exact, 12, DFM_EC_HOUR12, &v)) != 0)
            return rc;
        hour12_set(p, v);
        return 0;
    case DFM_HH24:
        return read_two(r, exact, 23, kEcInvalid, &p.hour, &p.hour_given);
    case DFM_MI:
        return read_two(r, exact, 59, kEcInvalid, &p.minute, &p.minute_given);
    case DFM_SS:
        return read_two(r, exact, 59, ZVTIME_EC_SECOND, &p.second, &p.second_given);
    case DFM_SSSSS: {
        uint32_t k = 0;
        if ((rc = gather_digits(r, &k)) != 0)
            return rc;
        if (exact && k < 5)
            return FAIL(DFM_EC_LITERAL);
        // Leading zeros aside, more than five digits is out of range.
        uint32_t z = 0;
        while (z < k && r.s[r.i + z] == '0')
            ++z;
        if (k - z > 5)
            return FAIL(kEcInvalid);
        reader tail = r;
        tail.i += z;
        v = tail.value(k - z);
        if (v >= kSecondsPerDay)
            return FAIL(kEcInvalid);
        r.i += k;
        p.sssss = v;
        p.sssss_given = 1;
        return 0;
    }
    case DFM_AM:
    case DFM_PM:
        return read_meridian(r, lang, charset, false, p);
    case DFM_A_M:
    case DFM_P_M:
        return read_meridian(r, lang, charset, true, p);
    case DFM_STAR:
        return read_fraction(r, DFM_FF, false, p);
    case DFM_FF:
        // An unset precision and 1 .. 9 alike keep every digit read; the
        // conversions round to the column's scale afterwards.
        if (msec == 0) {
            p.fraction = 0;
            return 0;
        }
        return read_fraction(r, DFM_FF, true, p);
    case DFM_FF_NONE:
        p.fraction = 0;
        return 0;
    case DFM_RR:
    case DFM_RRRR:
        return read_rr(r, node, p);
    case DFM_YYYY:
        return read_yyyy(r, exact, p);
    case DFM_SYYYY:
        return read_syyyy(r, p);
    case DFM_YYY:
        return read_year_tail(r, 3, exact, p);
    case DFM_YY:
        return read_year_tail(r, 2, exact, p);
    case DFM_Y:
        return read_year_tail(r, 1, exact, p);
    case DFM_Y_YYY:
        return read_y_comma_yyy(r, p);
    case DFM_TZH:
    case DFM_TZM:
        return read_zone(r, code == DFM_TZH, p);
    case DFM_J:
        return read_julian(r, p);
    case DFM_DS:
    case DFM_DL:
    case DFM_FM:
        return 0;
    default:
        if (code >= DFM_FF1 && code <= DFM_FF9)
            return read_fraction(r, code, true, p);
        // Elements of unchecked models only: nothing to read them by.
        return FAIL(DFM_EC_FORMAT);
    }
}

// ---- the separator rule ----

int32_t split(reader& r, const char* lit, uint32_t lit_len, bool quoted, bool exact, const dfm_node* next)
{
    if (r.end())
        return 0;
    if (!exact && !quoted) {
        if (is_ws(r.byte())) {
            r.skip_ws();
            return 0;
        }
        // Punctuation of any kind stands for the literal; blanks inside
        // the run only while it is shorter than the literal.
        uint32_t taken = 0;
        while (!r.end() && (is_punct(r.byte()) || (is_ws(r.byte()) && taken < lit_len))) {
            ++r.i;
            ++taken;
        }
        uint32_t count = taken;
        const uint8_t last = taken > 0 ? r.s[r.i - 1] : 0;
        bool gave_back = false;
        if (last == '+' && next != nullptr && next->numeric != 0) {
            --count;
        } else if (last == '-' && takes_minus(next) && taken > lit_len) {
            --r.i;
            --count;
            gave_back = true;
        }
        if (count > lit_len)
            return FAIL(DFM_EC_LITERAL);
        if (!gave_back)
            r.skip_ws();
        return 0;
    }
    // Exact mode or a quoted literal: the literal itself, without case.
    // Blanks around it stand for blanks of any length in the text, and a
    // literal of blanks only needs at least one (the text's blanks are
    // skipped before the comparison, so the blanks of the literal could
    // never match them).
    const uint32_t start = r.i;
    r.skip_ws();
    uint32_t a = 0;
    uint32_t b = lit_len;
    while (a < b && is_ws(static_cast<uint8_t>(lit[a])))
        ++a;
    while (b > a && is_ws(static_cast<uint8_t>(lit[b - 1])))
        --b;
    if (a == b && lit_len > 0 && r.i == start)
        return FAIL(DFM_EC_LITERAL);
    for (uint32_t j = a; j < b; ++j, ++r.i)
        if (r.end() || upper(r.byte()) != upper(static_cast<uint8_t>(lit[j])))
            return FAIL(DFM_EC_LITERAL);
    r.skip_ws();
    if (!quoted || r.end())
        return 0;
    uint32_t at = r.i;
    if (r.byte() == '+' && next != nullptr && next->numeric != 0)
        at = ++r.i;
    else if (r.byte() == '-' && takes_minus(next))
        ++at;
    if (at >= r.n)
        return FAIL(DFM_EC_LITERAL);
    const uint8_t c = r.s[at];
    if (!is_letter(c) && !is_digit(c) && c >= 0x20 && c <= 0x7E)
        return FAIL(DFM_EC_LITERAL);
    return 0;
}

// The separators met most often, taken without the call: the end of the
// text, blanks (for a plain literal they are all skipped and nothing more
// is required), or one punctuation character other than a sign, for a
// plain literal, right before a digit or letter.  split gives the same for
// them; false leaves everything to split.
inline bool split_one(reader& r, const dfm_node& n)
{
    if (r.end())
        return true;
    if (n.exact != 0 || n.literal_quoted != 0)
        return false;
    const uint8_t c = r.s[r.i];
    if (is_ws(c)) {
        r.skip_ws();
        return true;
    }
    if (n.literal_len == 0 || r.i + 1 >= r.n || !is_punct(c) || c == '+' || c == '-')
        return false;
    const uint8_t next = r.s[r.i + 1];
    if (!is_digit(next) && !is_letter(next))
        return false;
    ++r.i;
    return true;
}

// ---- the reader ----

struct fields {
    int32_t year, month, day, hour, minute, second, fraction;
};

// FX anywhere in the model: its elements must match exactly, which the
// fixed-layout parsers, lenient about widths and separators, cannot judge.
bool exact_anywhere(const dfm& m)
{
    // Exact mode passes from an element to every one after it, and the
    // layouts hold no FM node: the last element tells.
    return m.exact != 0 || (m.last != nullptr && m.last->exact != 0);
}

// The fixed-layout parser of the model: 0 with the fields, a negative code
// for the general path, or 1 when the model has no layout (or is in exact
// mode).
int32_t fast_fields(const dfm& m, const char* text, uint32_t len, fields& f)
{
    f = fields{0, 0, 0, 0, 0, 0, 0};
    if (m.fast_layout == DFM_FAST_NONE || exact_anywhere(m))
        return 1;
    switch (m.fast_layout) {
    case DFM_FAST_Y_MM_DD: {
        uint32_t pos = 0;
        int32_t rc = char_to_date_fast_01_with_alen(&m, text, len, &f.year, &f.month, &f.day, &pos);
        if (rc == DFM_FAST_EC_TRAILING && global_calc_var.date_fast_restrict == 0 && pos <= len) {
            // A time after the date is checked and dropped.
            int32_t h = 0;
            int32_t mi = 0;
            int32_t s = 0;
            rc = char_to_date_fast_07_with_alen(text + pos, len - pos, &h, &mi, &s);
        }
        return rc;
    }
    case DFM_FAST_Y_DD_MM:
        return char_to_date_fast_02_with_alen(&m, text, len, &f.year, &f.month, &f.day);
    case DFM_FAST_MM_DD_Y:
        return char_to_date_fast_03_with_alen(&m, text, len, &f.year, &f.month, &f.day);
    case DFM_FAST_MM_Y_DD:
        return char_to_date_fast_04_with_alen(&m, text, len, &f.year, &f.month, &f.day);
    case DFM_FAST_DD_MM_Y:
        return char_to_date_fast_05_with_alen(&m, text, len, &f.year, &f.month, &f.day);
    case DFM_FAST_DD_Y_MM:
        return char_to_date_fast_06_with_alen(&m, text, len, &f.year, &f.month, &f.day);
    case DFM_FAST_YMD_BARE:
        return char_to_date_fast_11_with_alen(&m, text, len, &f.year, &f.month, &f.day);
    case DFM_FAST_HH_MI_SS:
    case DFM_FAST_SS_MI_HH: {
        current_date(&f.year, &f.month);
        f.day = 1;
        return m.fast_layout == DFM_FAST_HH_MI_SS
                   ? char_to_date_fast_07_with_alen(text, len, &f.hour, &f.minute, &f.second)
                   : char_to_date_fast_08_with_alen(text, len, &f.hour, &f.minute, &f.second);
    }
    case DFM_FAST_DATETIME:
        return char_to_date_fast_09_with_alen(&m, text, len, &f.year, &f.month, &f.day, &f.hour, &f.minute,
                                              &f.second);
    case DFM_FAST_DATETIME_FRAC:
        return char_to_date_fast_10_with_alen(&m, text, len, m.frac_elem, &f.year, &f.month, &f.day, &f.hour,
                                              &f.minute, &f.second, &f.fraction);
    case DFM_FAST_DATETIME_BARE:
        return char_to_date_fast_12_with_alen(&m, text, len, &f.year, &f.month, &f.day, &f.hour, &f.minute,
                                              &f.second);
    default:
        return 1;
    }
}

int32_t general_fields(const dfm& m, const char* text, uint32_t len, dfm_parts& p)
{
    // The defaults of zvtime_dfm_default, the current date left for the
    // end (or the first element that needs it).  The default day of week
    // and day of year are never compared: only values read are.
    memset(&p, 0, sizeof p);
    p.year = kYearPending;
    p.day = 1;
    p.tz_sign = DFM_ZONE_SIGN_NONE;
    reader r{reinterpret_cast<const uint8_t*>(text), len, 0};
    int32_t rc =
        split(r, m.lead, static_cast<uint32_t>(m.lead_len), m.lead_quoted != 0, m.exact != 0, m.first);
    for (const dfm_node* n = m.first; rc == 0 && n != nullptr && !r.end(); n = n->next) {
        rc = read_element(m.lang, m.db_charset, m.msec, r, *n, p);
        if (rc == 0 && !split_one(r, *n))
            rc = split(r, n->literal, n->literal_len, n->literal_quoted != 0, n->exact != 0, n->next);
    }
    if (rc != 0)
        return rc;
    r.skip_ws();
    if (!r.end())
        return FAIL(kEcInvalid);
    if (p.year == kYearPending || p.month == 0) {
        int32_t y = 0;
        int32_t mo = 0;
        current_date(&y, &mo);
        if (p.year == kYearPending)
            p.year = y;
        if (p.month == 0)
            p.month = mo;
    }
    if ((rc = dfm_day_check_by_month(p.year, p.month, p.day)) != 0)
        return rc;
    if (p.doy_given != 0 && (rc = dfm_day_of_year_check(&p)) != 0)
        return rc;
    if (p.dow_given != 0 && (rc = dfm_day_of_week_check(&p)) != 0)
        return rc;
    if (p.sssss_given != 0 && (rc = dfm_secs_elapse_from_mid_night_check(&p)) != 0)
        return rc;
    return 0;
}

bool has_zone(int32_t dtype)
{
    return dtype == ZVTIME_DT_TIME_TZ || dtype == ZVTIME_DT_TIMESTAMP_TZ ||
           dtype == ZVTIME_DT_TIMESTAMP_TZ_NS;
}

// The length up to the first NUL, and whether the text is empty or blank.
uint32_t text_length(const char* text, uint32_t len, bool* blank)
{
    const void* nul = memchr(text, 0, len);
    if (nul != nullptr)
        len = static_cast<uint32_t>(static_cast<const char*>(nul) - text);
    uint32_t i = 0;
    while (i < len && is_ws(static_cast<uint8_t>(text[i])))
        ++i;
    *blank = i == len;
    return len;
}

// Builds the value of the fields with zone; a day in the 1582 gap becomes
// the 15th.  The date is checked here so that its failure reaches the
// error watch as well.
int32_t build(const fields& f, bool with_date, bool with_time, int16_t zone, zvtime* out)
{
    // zvtime_encode checks everything before it stores a byte, so it may
    // write to *out directly (a copy of the packed value from the stack
    // would stall on store forwarding).
    if (!with_date)
        return zvtime_encode(out, 0, 0, 0, f.hour, f.minute, f.second, f.fraction, zone); // today
    const bool gap = f.year == 1582 && f.month == 10 && f.day >= 5 && f.day <= 14;
    const int32_t d = gap ? 15 : f.day;
    const int32_t rc = rvi::calc::date_check(f.year, f.month, d);
    if (rc != 0)
        return FAIL(rc);
    return with_time ? zvtime_encode(out, f.year, f.month, d, f.hour, f.minute, f.second, f.fraction, zone)
                     : zvtime_encode(out, f.year, f.month, d, 0, 0, 0, 0, zone);
}

// The reader: the fields of text by model, *zone updated as
// char_to_date_simple_low tells.
int32_t read_fields(const char* text, uint32_t len, int32_t dtype, const dfm* model, fields& f, int16_t* zone)
{
    if (model == nullptr)
        return FAIL(DFM_EC_FORMAT);
    if (text == nullptr && len != 0)
        return FAIL(kEcInvalid);
    bool blank = true;
    if (text != nullptr)
        len = text_length(text, len, &blank);
    // Empty text is no date at all: left to the caller, not filled with
    // the defaults (the first of this month).
    if (blank)
        return ZVTIME_EMPTY_TEXT;
    if (fast_fields(*model, text, len, f) == 0) {
        // The checks follow either path: a day beyond its month is the
        // same -6131 whether the fast layout or the general path read it.
        return dfm_day_check_by_month(f.year, f.month, f.day);
    }
    dfm_parts p;
    const int32_t rc = general_fields(*model, text, len, p);
    if (rc != 0)
        return rc;
    f = fields{p.year, p.month, p.day, p.hour, p.minute, p.second, p.fraction};
    if (has_zone(dtype) && p.tz_sign != DFM_ZONE_SIGN_NONE) {
        const int32_t z = p.tzh * 60 + p.tzm;
        *zone = static_cast<int16_t>(p.tz_sign == 1 ? -z : z);
    }
    return 0;
}

// The by-text forms: fmt (fmt_len bytes, or NUL-terminated when by_len is
// false) parsed on a scratch arena with the language set, then conv on the
// model; a failure is pushed with the entry point's name.
template <typename Conv>
int32_t by_text(exec_env* env, const char* name, const char* fmt, uint32_t fmt_len, bool by_len,
                uint32_t lang, uint32_t charset, Conv conv)
{
    rvi::calc::scratch_heap scratch(env);
    dfm* m = nullptr;
    int32_t rc;
    if (scratch.heap == nullptr)
        rc = FAIL(ZVERR_OUT_OF_MEMORY);
    else if (fmt == nullptr)
        rc = FAIL(DFM_EC_FORMAT);
    else
        rc = by_len ? parse_date_fmt_with_len(env, fmt, fmt_len, scratch.heap, &m)
                    : parse_date_fmt(env, fmt, scratch.heap, &m);
    if (rc == 0) {
        if (by_len)
            dfm_set_lang(m, lang, charset);
        rc = conv(m);
    }
    if (rc < 0)
        zverr_stk_push(env, rc, name);
    return rc;
}

} // namespace

extern "C" {

void zvtime_dfm_default(dfm_parts* parts, int32_t cur_flag)
{
    (void)cur_flag; // the same date either way (see current_date)
    memset(parts, 0, sizeof *parts);
    current_date(&parts->year, &parts->month);
    parts->day = 1;
    parts->tz_sign = DFM_ZONE_SIGN_NONE;
    zvtime first;
    zvtime_encode_without_check(&first, parts->year, parts->month, 1, 0, 0, 0, 0, ZVTIME_TZ_NONE);
    parts->dow = zvtime_day_of_week(&first) + 1;
    parts->doy = zvtime_day_of_year(first);
}

int32_t dfm_year_convert(int32_t value, int32_t digits, int32_t window, int32_t default_year, int32_t* year)
{
    if (value < ZVTIME_YEAR_MIN || value > ZVTIME_YEAR_MAX)
        return FAIL(ZVTIME_EC_YEAR);
    const int32_t last2 = default_year % 100;
    int32_t y;
    switch (digits) {
    case 1:
        y = default_year - default_year % 10 + value;
        break;
    case 2:
        y = default_year - last2 + value;
        if (window != 0) {
            if (value < 50 && last2 >= 50)
                y += 100;
            else if (value >= 50 && last2 < 50)
                y -= 100;
        }
        break;
    case 3:
        y = default_year - default_year % 1000 + value;
        break;
    default:
        y = value;
        break;
    }
    if (y < ZVTIME_YEAR_MIN || y > ZVTIME_YEAR_MAX)
        return FAIL(ZVTIME_EC_YEAR);
    *year = y;
    return 0;
}

void dfm_year_convert_for_begin_with_zero(const char* text, int32_t n, int32_t* value, int32_t* digits)
{
    int32_t z = 0;
    while (z < n - 1 && text[z] == '0')
        ++z;
    int32_t v = 0;
    for (int32_t i = z; i < n; ++i)
        v = v * 10 + (text[i] - '0');
    *value = v;
    *digits = n - z;
}

int32_t dfm_dt_set_JDI(int32_t jd, int32_t* year, int32_t* month, int32_t* day)
{
    // Julian day numbers count the ten days of October 1582 that the
    // calendar skips; the day count does not.
    int32_t n = jd - kJulianOffset;
    if (n >= kGapCount)
        n += 10;
    int32_t y = 0;
    int32_t m = 0;
    int32_t d = 0;
    const int32_t rc = zvtime_get_date_by_ndays_from_zero(n, &y, &m, &d);
    if (rc != 0)
        return FAIL(rc);
    *year = y;
    *month = m;
    *day = d;
    return 0;
}

int32_t dfm_day_of_year_check(dfm_parts* p)
{
    if (p->month_given != 0 && p->day_given != 0) {
        zvtime v;
        zvtime_encode_without_check(&v, p->year, p->month, p->day, 0, 0, 0, 0, ZVTIME_TZ_NONE);
        return zvtime_day_of_year(v) == p->doy ? 0 : FAIL(ZVTIME_EC_PARAM_CHECK);
    }
    int32_t m = 0;
    int32_t d = 0;
    const int32_t rc = zvtime_info_from_day_of_year(p->doy, p->year, &m, &d);
    if (rc != 0)
        return rc;
    if ((p->month_given != 0 && p->month != m) || (p->day_given != 0 && p->day != d))
        return FAIL(ZVTIME_EC_PARAM_CHECK);
    p->month = m;
    p->day = d;
    p->month_given = p->day_given = 1;
    return 0;
}

int32_t dfm_day_of_week_check(const dfm_parts* p)
{
    if (p->year < ZVTIME_YEAR_MIN || p->year > ZVTIME_YEAR_MAX)
        return FAIL(ZVTIME_EC_YEAR);
    zvtime v;
    zvtime_encode_without_check(&v, p->year, p->month, p->day, 0, 0, 0, 0, ZVTIME_TZ_NONE);
    return zvtime_day_of_week(&v) + 1 == p->dow ? 0 : FAIL(ZVTIME_EC_PARAM_CHECK);
}

int32_t dfm_secs_elapse_from_mid_night_check(dfm_parts* p)
{
    int32_t h = 0;
    int32_t m = 0;
    int32_t s = 0;
    zvtime_dfm_get_hour_info_by_secs_elapse(p->sssss, &h, &m, &s);
    if ((p->hour_given != 0 && p->hour != h) || (p->minute_given != 0 && p->minute != m) ||
        (p->second_given != 0 && p->second != s))
        return FAIL(ZVTIME_EC_PARAM_CHECK);
    p->hour = h;
    p->minute = m;
    p->second = s;
    p->hour_given = p->minute_given = p->second_given = 1;
    return 0;
}

int32_t dfm_date_set_split_low(const char* text, uint32_t len, uint32_t* pos, const char* literal,
                               uint32_t literal_len, int32_t quoted, int32_t exact, const dfm_node* next)
{
    if (pos == nullptr || (text == nullptr && len != 0) || (literal == nullptr && literal_len != 0))
        return FAIL(kEcInvalid);
    reader r{reinterpret_cast<const uint8_t*>(text), len, *pos};
    const int32_t rc = split(r, literal, literal_len, quoted != 0, exact != 0, next);
    if (rc == 0)
        *pos = r.i;
    return rc;
}

int32_t dfm_date_set_split(const char* text, uint32_t len, uint32_t* pos, const dfm_node* node)
{
    if (node == nullptr)
        return FAIL(DFM_EC_FORMAT);
    return dfm_date_set_split_low(text, len, pos, node->literal, node->literal_len, node->literal_quoted,
                                  node->exact, node->next);
}

int32_t dfm_date_set(uint32_t lang, uint32_t db_charset, int16_t msec, const char* text, uint32_t len,
                     uint32_t* pos, const dfm_node* node, dfm_parts* parts)
{
    if (pos == nullptr || node == nullptr || parts == nullptr || (text == nullptr && len != 0))
        return FAIL(DFM_EC_FORMAT);
    reader r{reinterpret_cast<const uint8_t*>(text), len, *pos};
    if (r.end())
        return 0;
    int32_t rc = read_element(lang, db_charset, msec, r, *node, *parts);
    if (rc == 0)
        rc = split(r, node->literal, node->literal_len, node->literal_quoted != 0, node->exact != 0,
                   node->next);
    if (rc == 0)
        *pos = r.i;
    return rc;
}

int32_t char_to_date_simple_low(const char* text, uint32_t len, int32_t dtype, const dfm* model,
                                int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                                int32_t* second, int32_t* fraction, int16_t* zone, int32_t cur_flag)
{
    if (model == nullptr || year == nullptr || month == nullptr || day == nullptr || hour == nullptr ||
        minute == nullptr || second == nullptr || fraction == nullptr || zone == nullptr)
        return FAIL(DFM_EC_FORMAT);
    // The current-time flag picks the clock with the settings' zone over
    // local time; both have the same date, which is all the defaults take.
    (void)cur_flag;
    fields f;
    const int32_t rc = read_fields(text, len, dtype, model, f, zone);
    if (rc != 0)
        return rc;
    *year = f.year;
    *month = f.month;
    *day = f.day;
    *hour = f.hour;
    *minute = f.minute;
    *second = f.second;
    *fraction = f.fraction;
    return 0;
}

int32_t char_to_date_simple_with_alen(const char* text, uint32_t len, const dfm* model, int32_t dtype,
                                      zvtime* out, int32_t cur_flag)
{
    if (out == nullptr)
        return FAIL(DFM_EC_FORMAT);
    fields f;
    int16_t zone = ZVTIME_TZ_NONE;
    (void)cur_flag; // see char_to_date_simple_low
    const int32_t rc = read_fields(text, len, dtype, model, f, &zone);
    if (rc != 0)
        return rc;
    switch (dtype) {
    case ZVTIME_DT_DATE:
        return build(f, true, false, ZVTIME_TZ_NONE, out);
    case ZVTIME_DT_TIME:
        return build(f, false, true, ZVTIME_TZ_NONE, out); // an all-zero date is today
    case ZVTIME_DT_TIMESTAMP:
    case ZVTIME_DT_TIMESTAMP_NS:
        return build(f, true, true, ZVTIME_TZ_NONE, out);
    default:
        return 0;
    }
}

int32_t char_to_date_simple(const char* text, const dfm* model, int32_t dtype, zvtime* out)
{
    // Read by the counted reader rather than a terminated-text variant with
    // its own rules (fast-layout refusals final, trailing punctuation
    // accepted, no October 1582 rule): the same text gives the same value
    // through either entry.
    return char_to_date_simple_with_alen(text, rvi::calc::terminated_len(text), model, dtype, out, 1);
}

int32_t char_to_datetime_tz_simple_with_alen(const char* text, uint32_t len, const dfm* model, int32_t dtype,
                                             zvtime* out, int16_t zone)
{
    if (out == nullptr)
        return FAIL(DFM_EC_FORMAT);
    fields f;
    int16_t z = zone;
    const int32_t rc = read_fields(text, len, dtype, model, f, &z);
    if (rc != 0)
        return rc;
    return build(f, true, true, z, out);
}

int32_t zvtime_ltz_from_char_with_fmt(const char* text, uint32_t len, const dfm* model, zvtime* out,
                                      uint16_t prec, int16_t session_zone)
{
    if (out == nullptr)
        return FAIL(DFM_EC_FORMAT);
    zvtime v;
    int32_t rc =
        char_to_datetime_tz_simple_with_alen(text, len, model, ZVTIME_DT_TIMESTAMP_TZ, &v, session_zone);
    if (rc != 0)
        return rc;
    // The same instant in the session zone; the zone field keeps the
    // text's.
    rc = zvtime_add_by_fmt(v, ZVTIME_UNIT_MINUTE, static_cast<int64_t>(session_zone) - v.tz, &v);
    if (rc == 0)
        rc = zvtime_round_by_prec(v, static_cast<uint16_t>(prec & ~ZVTIME_PREC_LOCAL_TZ), &v);
    if (rc != 0)
        return rc;
    *out = v;
    return 0;
}

int32_t char_to_date_with_alen(exec_env* env, uint32_t lang, uint32_t db_charset, const char* text,
                               uint32_t len, const char* fmt, uint32_t fmt_len, int32_t dtype, zvtime* out,
                               int32_t cur_flag)
{
    return by_text(env, "char_to_date_with_alen", fmt, fmt_len, true, lang, db_charset, [&](const dfm* m) {
        return char_to_date_simple_with_alen(text, len, m, dtype, out, cur_flag);
    });
}

int32_t char_to_date(exec_env* env, const char* text, uint32_t len, const char* fmt, int32_t dtype,
                     zvtime* out, int32_t cur_flag)
{
    return by_text(env, "char_to_date", fmt, 0, false, DFM_LANG_ENGLISH, 0, [&](const dfm* m) {
        return char_to_date_simple_with_alen(text, len, m, dtype, out, cur_flag);
    });
}

int32_t char_to_datetime_tz_with_alen(exec_env* env, uint32_t lang, uint32_t db_charset, const char* text,
                                      uint32_t len, const char* fmt, uint32_t fmt_len, int32_t dtype,
                                      zvtime* out, int16_t zone)
{
    return by_text(
        env, "char_to_datetime_tz_with_alen", fmt, fmt_len, true, lang, db_charset,
        [&](const dfm* m) { return char_to_datetime_tz_simple_with_alen(text, len, m, dtype, out, zone); });
}

} // extern "C"

// Fixed-layout date/time parsers: one scanner per layout, built from a few
// shared readers (a field of digits, a separator run, the year with its
// sign, the clock fields and the fraction), and before the scanner of
// layouts 1, 9 and 10 a check of the plain form those layouts are named
// after.
#include "calc/datefmt_fast.h"

#include <limits.h>

#include "calc/date_calendar.h"
#include "calc/date_parse.h"
#include "calc/date_value.h"
#include "calc/datefmt_internal.h"
#include "calc/datefmt_to_char.h"

namespace {

constexpr int32_t kEcInvalid = ZVTIME_EC_INVALID; // -6118
constexpr int32_t kEcDateSep = -6123;
constexpr int32_t kEcLeading = -6130;
constexpr int32_t kEcTimeSep = -6139;
constexpr int32_t kEcHour12 = -6168;

enum : uint8_t { kOther = 0, kDigit, kLetter, kBlank, kPunct };

struct class_table {
    uint8_t c[256];
    constexpr class_table() : c()
    {
        for (int i = 0x21; i <= 0x7E; ++i)
            c[i] = kPunct;
        for (int i = '0'; i <= '9'; ++i)
            c[i] = kDigit;
        for (int i = 'A'; i <= 'Z'; ++i)
            c[i] = c[i + ('a' - 'A')] = kLetter;
        c[0x20] = c[0x09] = c[0x0A] = c[0x0D] = kBlank;
    }
};
constexpr class_table kClass;

struct cursor {
    const uint8_t* s;
    uint32_t n;
    uint32_t i;

    bool end() const { return i >= n; }
    uint8_t cls() const { return kClass.c[s[i]]; }
    uint8_t byte() const { return s[i]; }
};

cursor make_cursor(const char* text, uint32_t len)
{
    return cursor{reinterpret_cast<const uint8_t*>(text), text == nullptr ? 0 : len, 0};
}

inline void skip_blanks(cursor& c)
{
    while (!c.end() && c.cls() == kBlank)
        ++c.i;
}

inline bool only_blanks(cursor& c)
{
    skip_blanks(c);
    return c.end();
}

// Up to width digits into *v, their number into *n.  The end, a blank or
// punctuation ends the field early; a letter or other byte where a digit
// would stand is the field's code.
inline int32_t field(cursor& c, int32_t width, int32_t code, int32_t* v, int32_t* n = nullptr)
{
    int32_t x = 0;
    int32_t k = 0;
    while (k < width && !c.end()) {
        const uint8_t b = c.byte();
        const uint8_t cl = kClass.c[b];
        if (cl == kDigit) {
            x = x * 10 + (b - '0');
            ++k;
            ++c.i;
            continue;
        }
        if (cl != kBlank && cl != kPunct)
            return code;
        break;
    }
    *v = x;
    if (n != nullptr)
        *n = k;
    return 0;
}

struct run_t {
    int32_t weight;   // punctuation characters in the run
    bool blank_first; // the run starts with a blank
    uint8_t last;     // its last byte, 0 for an empty run
};

// The maximal run of blanks and punctuation at the cursor.
inline run_t run(cursor& c)
{
    const uint32_t start = c.i;
    int32_t w = 0;
    while (!c.end()) {
        const uint8_t cl = c.cls();
        if (cl == kPunct)
            ++w;
        else if (cl != kBlank)
            break;
        ++c.i;
    }
    if (c.i == start)
        return run_t{0, false, 0};
    return run_t{w, kClass.c[c.s[start]] == kBlank, c.s[c.i - 1]};
}

inline int32_t skip_split(cursor& c, bool end_allowed)
{
    if (c.end())
        return end_allowed ? 0 : kEcTimeSep;
    const run_t r = run(c);
    if (r.weight >= 2 || (c.end() && !end_allowed))
        return kEcTimeSep;
    return 0;
}

// A run of at most max_weight between two date fields; the text may not end
// in it.
inline int32_t date_sep(cursor& c, int32_t max_weight)
{
    const run_t r = run(c);
    return (r.weight > max_weight || c.end()) ? kEcDateSep : 0;
}

// The year's digits, negated for a '-' sign, then the two-digit-year rule
// (which hands its own failure to the error watch).  A year without a
// digit is refused here: the modes that map two-digit years would turn it
// into 2000 and read the fields that follow one place off.
inline int32_t year_digits(cursor& c, bool neg, int32_t* year)
{
    int32_t v = 0;
    int32_t n = 0;
    int32_t rc = field(c, 4, ZVTIME_EC_YEAR, &v, &n);
    if (rc != 0)
        return rc;
    if (n == 0)
        return ZVTIME_EC_YEAR;
    if (neg)
        v = -v;
    rc = zvtime_adjust_year(&v, n);
    if (rc != 0)
        return rc;
    *year = v;
    return 0;
}

// A year that opens the text: blanks, an optional sign ('-' only for SYYYY).
int32_t lead_year(cursor& c, uint16_t year_code, int32_t* year)
{
    skip_blanks(c);
    bool neg = false;
    if (!c.end() && (c.byte() == '+' || c.byte() == '-')) {
        if (c.byte() == '-') {
            if (year_code != DFM_SYYYY)
                return ZVTIME_EC_YEAR;
            neg = true;
        }
        ++c.i;
    }
    return year_digits(c, neg, year);
}

// Layout 10's opening: after the blanks, the blanks and punctuation before
// the first digit, letter or other byte count against the model's leading
// literal; with SYYYY a sign right before the year is not counted.
int32_t lead_year_counted(cursor& c, uint16_t year_code, int32_t lead_len, int32_t* year)
{
    skip_blanks(c);
    const uint32_t start = c.i;
    while (!c.end() && (c.cls() == kBlank || c.cls() == kPunct))
        ++c.i;
    uint32_t counted = c.i - start;
    bool neg = false;
    if (year_code == DFM_SYYYY && counted > 0 && (c.s[c.i - 1] == '+' || c.s[c.i - 1] == '-')) {
        neg = c.s[c.i - 1] == '-';
        --counted;
    }
    if (counted > static_cast<uint32_t>(lead_len < 0 ? 0 : lead_len))
        return kEcLeading;
    return year_digits(c, neg, year);
}

// A year behind a separator run (layouts 3 to 6).  A run of weight 2 must
// end, right before the digits, in the year's sign.  A run of weight 1 is a
// separator, except that for SYYYY a '+' or '-' right before the digits of
// a run that starts with a blank is the sign: the general path skips such
// blanks and reads the sign with the year, and both paths must give one
// year for one text.
int32_t year_after_run(cursor& c, uint16_t year_code, int32_t* year)
{
    const run_t r = run(c);
    if (c.end() || r.weight > 2)
        return kEcDateSep;
    const bool sign_char = r.last == '+' || r.last == '-';
    bool sign = false;
    if (r.weight == 2) {
        if (!sign_char)
            return kEcDateSep;
        sign = true;
    } else if (r.weight == 1 && sign_char && r.blank_first && year_code == DFM_SYYYY) {
        sign = true;
    }
    const bool neg = sign && r.last == '-';
    if (neg && year_code != DFM_SYYYY)
        return ZVTIME_EC_YEAR;
    return year_digits(c, neg, year);
}

enum field_kind : uint8_t { kYear, kMonth, kDay };
enum lead_kind : uint8_t { kLeadPlain, kLeadCounted };

// One date layout: the fields in text order, each field's refusal code and
// the heaviest run between two fields that are not the year.
struct date_shape {
    field_kind order[3];
    int32_t code[3];
    int32_t max_weight;
};

constexpr date_shape kShape[12] = {
    {{kYear, kMonth, kDay}, {ZVTIME_EC_YEAR, ZVTIME_EC_MONTH, kEcDateSep}, 1},    // 1
    {{kYear, kDay, kMonth}, {ZVTIME_EC_YEAR, ZVTIME_EC_DAY, ZVTIME_EC_MONTH}, 1}, // 2
    {{kMonth, kDay, kYear}, {kEcDateSep, ZVTIME_EC_DAY, ZVTIME_EC_YEAR}, 1},      // 3
    {{kMonth, kYear, kDay}, {ZVTIME_EC_MONTH, ZVTIME_EC_YEAR, ZVTIME_EC_DAY}, 1}, // 4
    {{kDay, kMonth, kYear}, {ZVTIME_EC_DAY, ZVTIME_EC_MONTH, ZVTIME_EC_YEAR}, 1}, // 5
    {{kDay, kYear, kMonth}, {ZVTIME_EC_DAY, ZVTIME_EC_YEAR, ZVTIME_EC_MONTH}, 1}, // 6
    {{kYear, kMonth, kDay}, {0, 0, 0}, 0},                                        // 7: unused
    {{kYear, kMonth, kDay}, {0, 0, 0}, 0},                                        // 8: unused
    {{kYear, kMonth, kDay}, {ZVTIME_EC_YEAR, ZVTIME_EC_MONTH, ZVTIME_EC_DAY}, 1}, // 9
    {{kYear, kMonth, kDay}, {ZVTIME_EC_YEAR, ZVTIME_EC_MONTH, ZVTIME_EC_DAY}, 1}, // 10
    {{kYear, kMonth, kDay}, {ZVTIME_EC_YEAR, ZVTIME_EC_MONTH, ZVTIME_EC_DAY}, 0}, // 11
    {{kYear, kMonth, kDay}, {ZVTIME_EC_YEAR, ZVTIME_EC_MONTH, ZVTIME_EC_DAY}, 0}, // 12
};

// The model's nodes 0 .. k - 1 into n; false when it has fewer.
bool nodes(const dfm* m, int32_t k, const dfm_node** n)
{
    const dfm_node* p = m != nullptr ? m->first : nullptr;
    for (int32_t i = 0; i < k; ++i, p = p->next) {
        if (p == nullptr)
            return false;
        n[i] = p;
    }
    return true;
}

// The three date fields of a shape.  n holds the model's first three nodes.
int32_t read_date(cursor& c, const date_shape& sh, const dfm_node* const* n, lead_kind lead, int32_t lead_len,
                  int32_t* year, int32_t* month, int32_t* day)
{
    for (int32_t k = 0; k < 3; ++k) {
        int32_t* dst = sh.order[k] == kYear ? year : (sh.order[k] == kMonth ? month : day);
        int32_t rc;
        if (sh.order[k] == kYear) {
            if (k > 0)
                rc = year_after_run(c, n[k]->code, dst);
            else if (lead == kLeadCounted)
                rc = lead_year_counted(c, n[0]->code, lead_len, dst);
            else
                rc = lead_year(c, n[0]->code, dst);
        } else {
            // A first field that starts with punctuation is empty: its 0
            // is refused when the value is built.
            if (k == 0)
                skip_blanks(c);
            else if ((rc = date_sep(c, sh.max_weight)) != 0)
                return rc;
            rc = field(c, 2, sh.code[k], dst);
        }
        if (rc != 0)
            return rc;
    }
    return 0;
}

// ---- the plain forms ----
// Texts in the very shape a layout is named after (no blanks around them,
// no sign, full-width fields and one separator character between fields)
// are read here without the scanner.  The scanner gives the same fields
// for them, field by field: this only saves the time of its generality on
// the texts most often met.

constexpr int32_t kNotPlain = 1;

// n digits at p into *v.
inline bool digits_at(const uint8_t* p, uint32_t n, int32_t* v)
{
    int32_t x = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t d = static_cast<uint32_t>(p[i]) - '0';
        if (d > 9)
            return false;
        x = x * 10 + static_cast<int32_t>(d);
    }
    *v = x;
    return true;
}

// One separator character: a run of weight 0 or 1.
inline bool sep_at(uint8_t b)
{
    const uint8_t cl = kClass.c[b];
    return cl == kBlank || cl == kPunct;
}

// "YYYY?MM?DD" or "HH?MI?SS" (first width 4 or 2).
inline bool plain_triple(const uint8_t* s, uint32_t first, int32_t* a, int32_t* b, int32_t* c)
{
    return digits_at(s, first, a) && sep_at(s[first]) && digits_at(s + first + 1, 2, b) &&
           sep_at(s[first + 3]) && digits_at(s + first + 4, 2, c);
}

// A four-digit year as the scanner passes it on: only a value up to 99 is
// anything for the two-digit-year rule.
inline int32_t plain_year(int32_t* y)
{
    return *y <= 99 ? zvtime_adjust_year(y, 4) : 0;
}

const dfm_node* node_at(const dfm* m, int32_t k)
{
    const dfm_node* p = m->first;
    while (p != nullptr && k-- > 0)
        p = p->next;
    return p;
}

// The highest hour the model's hour element h takes in layouts 9, 10 and
// 12.  Comparing with it first keeps the hours of a 24-hour clock off the
// slow path: a test of "above 12" alone goes either way on random times.
inline int32_t hour_limit(const dfm_node* h)
{
    if (h == nullptr || h->code == DFM_HH || h->code == DFM_HH12)
        return 12;
    return h->code == DFM_HH24 ? 23 : INT32_MAX;
}

// The hour check of layouts 9, 10 and 12 by the model's hour element h.
int32_t hour_check(const dfm_node* h, int32_t hour)
{
    if (hour <= hour_limit(h))
        return 0;
    if (h == nullptr)
        return kEcInvalid;
    return h->code == DFM_HH24 ? ZVTIME_EC_HOUR : kEcHour12;
}

struct plain_fields {
    int32_t y, mo, d, h, mi, s, ns;
};

// Layouts 9 and 10: "YYYY?MM?DD", alone or followed by one separator and
// "HH?MI?SS", and then by one separator and one to nine fraction digits
// (kept when keep is set, checked otherwise).  kNotPlain for any other
// text.
inline int32_t plain_date_time(const dfm* model, const uint8_t* s, uint32_t len, int32_t frac_code, bool keep,
                               plain_fields& f)
{
    if (len != 10 && len < 19)
        return kNotPlain;
    // The hour element, looked up before the digits are read so that the
    // walk down the node list overlaps with them.
    const dfm_node* h_node = len > 10 ? node_at(model, 3) : nullptr;
    if (!plain_triple(s, 4, &f.y, &f.mo, &f.d))
        return kNotPlain;
    int32_t v = 0;
    uint32_t n = 0;
    if (len > 10) {
        if (!sep_at(s[10]) || !plain_triple(s + 11, 2, &f.h, &f.mi, &f.s))
            return kNotPlain;
        if (len > 19) {
            n = len - 20;
            if (n < 1 || n > 9 || !sep_at(s[19]) || !digits_at(s + 20, n, &v))
                return kNotPlain;
        }
    }
    int32_t rc = plain_year(&f.y);
    if (rc == 0 && f.h > hour_limit(h_node))
        rc = hour_check(h_node, f.h);
    if (rc == 0 && keep && n > 0)
        rc = zvtime_fractional_seconds(v, static_cast<int32_t>(n), frac_code, &f.ns);
    return rc;
}

int32_t date_only(const dfm* model, const char* text, uint32_t len, int32_t layout, int32_t* year,
                  int32_t* month, int32_t* day)
{
    *year = *month = *day = 0;
    const dfm_node* n[3];
    if (!nodes(model, 3, n) || (text == nullptr && len != 0))
        return kEcInvalid;
    cursor c = make_cursor(text, len);
    const int32_t rc = read_date(c, kShape[layout - 1], n, kLeadPlain, 0, year, month, day);
    if (rc != 0)
        return rc;
    return only_blanks(c) ? 0 : kEcDateSep;
}

// Hour, minute, second in the order of dst (layout 7: HH MI SS, layout 8:
// SS MI HH).  The text may end after any field.  *more is set when the
// three were read and text follows.
int32_t read_clock(cursor& c, int32_t start_code, const int32_t* code, int32_t* const* dst, bool* more)
{
    *more = false;
    skip_blanks(c);
    if (!c.end() && c.byte() == '+')
        ++c.i;
    if (c.end() || c.cls() != kDigit)
        return start_code;
    for (int32_t k = 0; k < 3; ++k) {
        int32_t rc = 0;
        if (k > 0 && (rc = skip_split(c, false)) != 0)
            return rc;
        if ((rc = field(c, 2, code[k], dst[k])) != 0)
            return rc;
        if (c.end())
            return 0;
    }
    *more = true;
    return 0;
}

// After the seconds: one run, then a fraction that is checked; what it
// holds is returned in *ns for the layouts that keep it.
inline int32_t seconds_tail(cursor& c, int32_t code, int32_t* ns)
{
    const int32_t rc = skip_split(c, true);
    if (rc != 0)
        return rc;
    return char_to_date_fast_fraction(reinterpret_cast<const char*>(c.s + c.i), c.n - c.i, code, ns);
}

// Layouts 9, 10 and 12 by the scanner.  frac_code is the element whose
// digits layout 10 keeps; fraction is null for the layouts that check and
// drop them.
__attribute__((noinline)) int32_t date_time_scan(const dfm* model, const char* text, uint32_t len,
                                                 int32_t layout, int32_t frac_code, int32_t* year,
                                                 int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                                                 int32_t* second, int32_t* fraction)
{
    *year = *month = *day = *hour = *minute = *second = 0;
    if (fraction != nullptr)
        *fraction = 0;
    if (model == nullptr || model->n_elems < 4 || (text == nullptr && len != 0))
        return kEcInvalid;
    const dfm_node* n[4];
    if (!nodes(model, 4, n))
        return kEcInvalid;
    cursor c = make_cursor(text, len);
    int32_t rc =
        read_date(c, kShape[layout - 1], n, layout == DFM_FAST_DATETIME_FRAC ? kLeadCounted : kLeadPlain,
                  model->lead_len, year, month, day);
    if (rc != 0)
        return rc;
    if (c.end())
        return layout == DFM_FAST_DATETIME_BARE ? kEcInvalid : 0;

    // The run between the date and the time: at most one punctuation
    // character, or as many as the blanks of an all-blank literal.
    const dfm_node* dd = n[2];
    int32_t allowed = 1;
    bool blanks = dd->literal_len > 0;
    for (uint16_t i = 0; i < dd->literal_len && blanks; ++i)
        blanks = dd->literal[i] == ' ';
    if (blanks)
        allowed = dd->literal_len;
    const run_t r = run(c);
    if (r.weight > allowed && !(layout == DFM_FAST_DATETIME && len == 14))
        return kEcInvalid;
    if (c.end()) // a date with trailing blanks; punctuation must lead somewhere
        return (r.weight == 0 && layout != DFM_FAST_DATETIME_BARE) ? 0 : kEcInvalid;

    if ((rc = field(c, 2, ZVTIME_EC_HOUR, hour)) != 0)
        return rc;
    if ((rc = hour_check(n[3], *hour)) != 0)
        return rc;
    if (c.end())
        return 0;
    if ((rc = skip_split(c, false)) != 0 || (rc = field(c, 2, ZVTIME_EC_MINUTE, minute)) != 0)
        return rc;
    if (c.end())
        return 0;
    if ((rc = skip_split(c, false)) != 0 || (rc = field(c, 2, ZVTIME_EC_SECOND, second)) != 0)
        return rc;
    if (c.end())
        return 0;
    int32_t ns = 0;
    rc = seconds_tail(c, frac_code, &ns);
    if (rc == 0 && fraction != nullptr)
        *fraction = ns;
    return rc;
}

// Layouts 9, 10 and 12: the plain form first (not for 12), then the
// scanner.
int32_t date_time(const dfm* model, const char* text, uint32_t len, int32_t layout, int32_t frac_code,
                  int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                  int32_t* second, int32_t* fraction)
{
    if (layout != DFM_FAST_DATETIME_BARE && model != nullptr && model->n_elems >= 4 && text != nullptr) {
        plain_fields f{};
        const int32_t rc = plain_date_time(model, reinterpret_cast<const uint8_t*>(text), len, frac_code,
                                           fraction != nullptr, f);
        if (rc != kNotPlain) {
            *year = f.y;
            *month = f.mo;
            *day = f.d;
            *hour = f.h;
            *minute = f.mi;
            *second = f.s;
            if (fraction != nullptr)
                *fraction = f.ns;
            return rc;
        }
    }
    return date_time_scan(model, text, len, layout, frac_code, year, month, day, hour, minute, second,
                          fraction);
}

} // namespace

extern "C" {

int32_t char_to_date_fast_skip_split(const char* text, uint32_t len, int32_t end_allowed, uint32_t* pos)
{
    if (pos == nullptr || (text == nullptr && len != 0))
        return kEcTimeSep;
    cursor c = make_cursor(text, len);
    c.i = *pos < c.n ? *pos : c.n;
    const int32_t rc = skip_split(c, end_allowed != 0);
    if (rc == 0 && *pos < c.n)
        *pos = c.i;
    return rc;
}

int32_t char_to_date_fast_fraction(const char* text, uint32_t len, int32_t code, int32_t* ns)
{
    *ns = 0;
    if (text == nullptr && len != 0)
        return kEcInvalid;
    cursor c = make_cursor(text, len);
    int32_t v = 0;
    int32_t n = 0;
    while (n < 9 && !c.end()) {
        const uint8_t cl = c.cls();
        if (cl == kDigit) {
            v = v * 10 + (c.byte() - '0');
            ++n;
            ++c.i;
        } else if (cl == kBlank || cl == kPunct) {
            break;
        } else {
            return ZVTIME_EC_FRACTION;
        }
    }
    if (!only_blanks(c))
        return kEcInvalid;
    return zvtime_fractional_seconds(v, n, code, ns);
}

int32_t char_to_date_fast_01_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day, uint32_t* pos)
{
    *year = *month = *day = 0;
    const dfm_node* n[3];
    if (model == nullptr || model->n_elems < 3 || (text == nullptr && len != 0))
        return kEcInvalid;
    int32_t y, mo, d;
    if (len == 10 && plain_triple(reinterpret_cast<const uint8_t*>(text), 4, &y, &mo, &d)) {
        const int32_t rc = plain_year(&y);
        if (rc == 0) {
            *year = y;
            *month = mo;
            *day = d;
        }
        return rc;
    }
    if (!nodes(model, 3, n))
        return kEcInvalid;
    cursor c = make_cursor(text, len);
    const int32_t rc = read_date(c, kShape[0], n, kLeadPlain, 0, year, month, day);
    if (rc != 0)
        return rc;
    if (only_blanks(c))
        return 0;
    // TO_DATE may read a time here (and drop it).
    if (pos != nullptr)
        *pos = c.i;
    return DFM_FAST_EC_TRAILING;
}

int32_t char_to_date_fast_02_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day)
{
    return date_only(model, text, len, DFM_FAST_Y_DD_MM, year, month, day);
}

int32_t char_to_date_fast_03_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day)
{
    return date_only(model, text, len, DFM_FAST_MM_DD_Y, year, month, day);
}

int32_t char_to_date_fast_04_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day)
{
    return date_only(model, text, len, DFM_FAST_MM_Y_DD, year, month, day);
}

int32_t char_to_date_fast_05_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day)
{
    return date_only(model, text, len, DFM_FAST_DD_MM_Y, year, month, day);
}

int32_t char_to_date_fast_06_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day)
{
    return date_only(model, text, len, DFM_FAST_DD_Y_MM, year, month, day);
}

int32_t char_to_date_fast_11_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day)
{
    return date_only(model, text, len, DFM_FAST_YMD_BARE, year, month, day);
}

int32_t char_to_date_fast_07_with_alen(const char* text, uint32_t len, int32_t* hour, int32_t* minute,
                                       int32_t* second)
{
    *hour = *minute = *second = 0;
    if (text == nullptr && len != 0)
        return kEcHour12;
    cursor c = make_cursor(text, len);
    static constexpr int32_t kCodes[3] = {ZVTIME_EC_HOUR, ZVTIME_EC_MINUTE, ZVTIME_EC_SECOND};
    int32_t* const dst[3] = {hour, minute, second};
    bool more = false;
    const int32_t rc = read_clock(c, kEcHour12, kCodes, dst, &more);
    if (rc != 0 || !more)
        return rc;
    int32_t ns = 0; // checked and dropped
    return seconds_tail(c, DFM_STAR, &ns);
}

int32_t char_to_date_fast_08_with_alen(const char* text, uint32_t len, int32_t* hour, int32_t* minute,
                                       int32_t* second)
{
    *hour = *minute = *second = 0;
    if (text == nullptr && len != 0)
        return ZVTIME_EC_SECOND;
    cursor c = make_cursor(text, len);
    static constexpr int32_t kCodes[3] = {ZVTIME_EC_SECOND, ZVTIME_EC_MINUTE, ZVTIME_EC_HOUR};
    int32_t* const dst[3] = {second, minute, hour};
    bool more = false;
    const int32_t rc = read_clock(c, ZVTIME_EC_SECOND, kCodes, dst, &more);
    if (rc != 0 || !more)
        return rc;
    return only_blanks(c) ? 0 : kEcTimeSep;
}

int32_t char_to_date_fast_09_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                                       int32_t* second)
{
    return date_time(model, text, len, DFM_FAST_DATETIME, DFM_STAR, year, month, day, hour, minute, second,
                     nullptr);
}

int32_t char_to_date_fast_12_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                                       int32_t* second)
{
    return date_time(model, text, len, DFM_FAST_DATETIME_BARE, DFM_STAR, year, month, day, hour, minute,
                     second, nullptr);
}

int32_t char_to_date_fast_10_with_alen(const dfm* model, const char* text, uint32_t len, int16_t frac_code,
                                       int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                                       int32_t* minute, int32_t* second, int32_t* fraction)
{
    // '*' keeps every digit read, as the general path reads it; FF9 does
    // the same for at most nine digits.  (zvtime_fractional_seconds gives 0
    // for '*', which would make one model read ".5" as 0 here and as half a
    // second whenever the text took the general path.)
    const int32_t code = frac_code == DFM_STAR ? static_cast<int32_t>(DFM_FF9) : frac_code;
    return date_time(model, text, len, DFM_FAST_DATETIME_FRAC, code, year, month, day, hour, minute, second,
                     fraction);
}

} // extern "C"

/* ---- NUL-terminated twins ----
 * Terminated text is measured and read by the counted parsers, not by a
 * looser scan of its own (any number of digits per field, nothing checked
 * after the last field, no year adjustment), which would let
 * "2024-03-05xyz" pass as a date: one set of rules, the same answer for a
 * text through either form. */

using rvi::calc::terminated_len;

extern "C" {

int32_t char_to_date_fast_01(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day,
                             uint32_t* pos)
{
    return char_to_date_fast_01_with_alen(model, text, terminated_len(text), year, month, day, pos);
}

int32_t char_to_date_fast_02(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day)
{
    return char_to_date_fast_02_with_alen(model, text, terminated_len(text), year, month, day);
}

int32_t char_to_date_fast_03(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day)
{
    return char_to_date_fast_03_with_alen(model, text, terminated_len(text), year, month, day);
}

int32_t char_to_date_fast_04(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day)
{
    return char_to_date_fast_04_with_alen(model, text, terminated_len(text), year, month, day);
}

int32_t char_to_date_fast_05(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day)
{
    return char_to_date_fast_05_with_alen(model, text, terminated_len(text), year, month, day);
}

int32_t char_to_date_fast_06(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day)
{
    return char_to_date_fast_06_with_alen(model, text, terminated_len(text), year, month, day);
}

int32_t char_to_date_fast_07(const char* text, int32_t* hour, int32_t* minute, int32_t* second)
{
    return char_to_date_fast_07_with_alen(text, terminated_len(text), hour, minute, second);
}

int32_t char_to_date_fast_08(const char* text, int32_t* hour, int32_t* minute, int32_t* second)
{
    return char_to_date_fast_08_with_alen(text, terminated_len(text), hour, minute, second);
}

int32_t char_to_date_fast_09(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day,
                             int32_t* hour, int32_t* minute, int32_t* second)
{
    return char_to_date_fast_09_with_alen(model, text, terminated_len(text), year, month, day, hour, minute,
                                          second);
}

int32_t char_to_date_fast_10(const dfm* model, const char* text, int16_t frac_code, int32_t* year,
                             int32_t* month, int32_t* day, int32_t* hour, int32_t* minute, int32_t* second,
                             int32_t* fraction)
{
    return char_to_date_fast_10_with_alen(model, text, terminated_len(text), frac_code, year, month, day,
                                          hour, minute, second, fraction);
}

int32_t char_to_date_fast_11(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day)
{
    return char_to_date_fast_11_with_alen(model, text, terminated_len(text), year, month, day);
}

int32_t char_to_date_fast_12(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day,
                             int32_t* hour, int32_t* minute, int32_t* second)
{
    return char_to_date_fast_12_with_alen(model, text, terminated_len(text), year, month, day, hour, minute,
                                          second);
}

} // extern "C"

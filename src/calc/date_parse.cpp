// Reading date/time text without a format model: the worker with its field
// machine, the entry points by target type, quoted-literal cutting and the
// reader of TIMESTAMP WITH LOCAL TIME ZONE text.
#include "calc/date_parse.h"

#include <string.h>

#include "calc/calc_var.h"
#include "calc/date_arith.h"
#include "calc/date_calendar.h"
#include "calc/date_internal.h"

using rvi::calc::report;

namespace {

constexpr uint32_t kBufLen = ZVTIME_PARSE_TEXT_MAX + 1;
constexpr int32_t kDone = ZVTIME_FLD_SIGNED_YEAR + 1; // zone minutes read: nothing may follow
constexpr int32_t kDefaultZone = 480;                 // +08:00
constexpr int32_t kZoneHoursMax = 14;
constexpr int32_t kZoneMinutesMax = 60;
constexpr int32_t kFracDigits = 9;
constexpr int32_t kPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

inline bool is_digit(char c)
{
    return static_cast<unsigned char>(c - '0') <= 9;
}

inline bool is_letter(char c)
{
    return static_cast<unsigned char>((c | 0x20) - 'a') <= 'z' - 'a';
}

inline bool is_blank(char c)
{
    return c == ' ' || c == '\r' || c == '\n';
}

inline int32_t number(const char* p, uint32_t n)
{
    int32_t v = 0;
    for (uint32_t i = 0; i < n; ++i)
        v = v * 10 + (p[i] - '0');
    return v;
}

inline uint32_t min_u(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

inline bool zone_in_range(int32_t z)
{
    return z >= ZVTIME_TZ_MIN && z <= ZVTIME_TZ_MAX;
}

// The field machine's state over one text.  Fields are gathered here with
// the checks of the value's setters and stored into the value once the whole
// text has been read: the parser runs once per converted value, and the
// setters' calls (and their reports, which this reader does not make) would
// cost more than the reading.
struct machine {
    uint32_t* kind;
    uint32_t prec;
    int32_t state;
    int32_t sign; // zone sign: 0 none yet, else +1 or -1
    int32_t zone; // accumulator, minutes
    int32_t year, month, day, hour, minute, second, frac;
    int32_t tz;
};

// The empty run that ends the text: 0 where 0 is a value of the field (the
// time fields already hold it; a day fails), nothing for the zone fields,
// failure where a date field is still missing.
bool feed_empty_last(const machine& m)
{
    switch (m.state) {
    case ZVTIME_FLD_HOUR:
    case ZVTIME_FLD_MINUTE:
    case ZVTIME_FLD_SECOND:
    case ZVTIME_FLD_FRACTION:
    case ZVTIME_FLD_ZONE_HOUR:
    case ZVTIME_FLD_ZONE_MINUTE:
        return true;
    default:
        return false;
    }
}

// zvtime_adjust_year changes only years 0 .. 99 (by compatibility mode).
[[gnu::always_inline]] inline bool set_year(machine& m, int32_t year, int32_t chars)
{
    if (static_cast<uint32_t>(year) <= 99 && zvtime_adjust_year(&year, chars) != 0)
        return false;
    if (year < ZVTIME_YEAR_MIN || year > ZVTIME_YEAR_MAX)
        return false;
    m.year = year;
    return true;
}

// Nanoseconds, cut to whole microseconds when timestamps keep none.
inline void store_fraction(machine& m, int32_t f)
{
    if (global_calc_var.keep_nanosec != 0) {
        m.prec = 9;
    } else {
        f = f / 1000 * 1000;
        m.prec = 6;
    }
    m.frac = f;
    m.state = ZVTIME_FLD_ZONE_HOUR;
}

[[gnu::always_inline]] inline bool set_day(machine& m, int32_t day)
{
    // Year and month were stored apart; the empty asm keeps g++ from
    // comparing them with one wide load that store forwarding cannot serve.
    int32_t y = m.year;
    int32_t mo = m.month;
    asm("" : "+r"(y), "+r"(mo));
    // A day of the October 1582 gap is read as the 15th.
    if (y == 1582 && mo == 10 && day >= 5 && day <= 14)
        day = 15;
    // The month is checked again for the callers of the one-run machine,
    // whose value may hold any month.
    if (static_cast<uint32_t>(mo - 1) > 11 || day < 1 || day > rvi::calc::month_days(y, mo))
        return false;
    m.day = day;
    return true;
}

inline bool set_in(int32_t& field, int32_t value, int32_t hi)
{
    field = value;
    return value <= hi;
}

bool set_zone(machine& m)
{
    if (!zone_in_range(m.zone))
        return false;
    m.tz = m.zone;
    return true;
}

// Stores one digit run p[0 .. n) into the next fields, going on into the
// following field while digits are left.  next is the character right after
// the run (unused when last).
bool feed(machine& m, const char* p, uint32_t n, bool last, char next)
{
    if (n == 0)
        return last ? feed_empty_last(m) : true;
    uint32_t i = 0;
    while (i < n) {
        const uint32_t rest = n - i;
        uint32_t k = min_u(rest, 2);
        switch (m.state) {
        case ZVTIME_FLD_YEAR:
            k = min_u(rest, 4);
            if (!set_year(m, number(p + i, k), static_cast<int32_t>(k)))
                return false;
            m.state = ZVTIME_FLD_MONTH;
            break;
        case ZVTIME_FLD_SIGNED_YEAR: {
            // p[i] is the sign that opened the text.
            k = min_u(rest - 1, 4);
            if (k == 0 || (p[i] != '+' && p[i] != '-'))
                return false;
            const int32_t y = number(p + i + 1, k);
            if (!set_year(m, p[i] == '-' ? -y : y, static_cast<int32_t>(k + 1)))
                return false;
            ++k;
            m.state = ZVTIME_FLD_MONTH;
            break;
        }
        case ZVTIME_FLD_MONTH:
            m.month = number(p + i, k);
            if (m.month < 1 || m.month > 12)
                return false;
            m.state = ZVTIME_FLD_DAY;
            break;
        case ZVTIME_FLD_DAY:
            if (!set_day(m, number(p + i, k)))
                return false;
            m.state = ZVTIME_FLD_HOUR;
            break;
        case ZVTIME_FLD_HOUR:
            if (!set_in(m.hour, number(p + i, k), 23))
                return false;
            m.state = ZVTIME_FLD_MINUTE;
            break;
        case ZVTIME_FLD_MINUTE:
            if (!set_in(m.minute, number(p + i, k), 59))
                return false;
            m.state = ZVTIME_FLD_SECOND;
            break;
        case ZVTIME_FLD_SECOND:
            if (!set_in(m.second, number(p + i, k), 59))
                return false;
            // A fraction needs a '.' right after the seconds; anything else
            // (digits of the same run included) can only be a zone.
            m.state = (k < rest || (!last && next != '.')) ? ZVTIME_FLD_ZONE_HOUR : ZVTIME_FLD_FRACTION;
            break;
        case ZVTIME_FLD_FRACTION: {
            if (rest > static_cast<uint32_t>(kFracDigits))
                return false;
            k = rest;
            store_fraction(m, number(p + i, k) * kPow10[kFracDigits - k]);
            break;
        }
        case ZVTIME_FLD_ZONE_HOUR: {
            // Marked only when zone digits are read: a sign with no digits
            // after it ("... 10:00 +") gives no zone, and must not claim one
            // that the value does not carry.
            *m.kind |= ZVTIME_TEXT_ZONE;
            const int32_t h = number(p + i, k);
            if (h > kZoneHoursMax || m.sign == 0)
                return false;
            m.zone = m.sign * h * 60;
            if (!set_zone(m))
                return false;
            m.state = ZVTIME_FLD_ZONE_MINUTE;
            break;
        }
        case ZVTIME_FLD_ZONE_MINUTE: {
            if (rest > 2)
                return false;
            const int32_t mi = number(p + i, k);
            if (mi > kZoneMinutesMax || m.sign == 0)
                return false;
            m.zone += m.sign * mi;
            if (!set_zone(m))
                return false;
            m.state = kDone;
            break;
        }
        default:
            return false;
        }
        i += k;
    }
    // A date-first text needs year, month and day.
    return !(last && (m.state == ZVTIME_FLD_MONTH || m.state == ZVTIME_FLD_DAY));
}

// Splits b[0 .. n) into digit runs and separators, handing each run to the
// machine as its separator starts.
bool read_runs(machine& m, const char* b, uint32_t n)
{
    uint32_t start = 0;
    uint32_t pos = 0;
    if (!is_digit(b[0])) {
        if (b[0] != '+' && b[0] != '-')
            return false;
        // A sign before a year belongs to it; before an hour it opens a
        // separator (where a '-' then fails below).
        if (m.state == ZVTIME_FLD_YEAR) {
            m.state = ZVTIME_FLD_SIGNED_YEAR;
            pos = 1;
        }
    }
    for (;;) {
        while (pos < n && is_digit(b[pos]))
            ++pos;
        if (pos == n)
            return feed(m, b + start, pos - start, true, '\0');
        if (!feed(m, b + start, pos - start, false, b[pos]))
            return false;
        bool other = false;
        for (bool first = true; pos < n && !is_digit(b[pos]); ++pos, first = false) {
            const char c = b[pos];
            // Text after the zone minutes would be read as a year standing
            // in the sign's place; it is refused instead.
            if (m.state == kDone)
                return false;
            if (is_blank(c))
                continue;
            // 2024-01-01T10:00 fails; 2024-01-01 T10:00 reads.
            if ((first && is_letter(c)) || other)
                return false;
            other = true;
            if (c == '-' && m.state == ZVTIME_FLD_HOUR)
                return false;
            if (m.state > ZVTIME_FLD_SECOND && (c == '+' || c == '-'))
                m.sign = c == '+' ? 1 : -1;
        }
        start = pos;
        if (pos == n)
            return feed(m, b + start, 0, true, '\0');
    }
}

// ---- the default texts at fixed places ----
// "YYYY-MM-DD", "YYYY-MM-DD HH:MI:SS[.F][ +hh:mm]" and (time text)
// "HH:MI:SS[.F][ +hh:mm]" with 1 to 9 fraction digits are the forms the
// default text writer produces and most callers send.  They are read here
// without the run splitter, with exactly the field machine's results: the
// same checks, the same final state.  Any other text goes to the machine.
// The fixed parts are checked eight characters at a time: a digit byte has
// the high nibble 3 and stays below 0x40 when 6 is added; the separators
// must match exactly.
enum class layout { read, failed, other };

struct pattern {
    uint64_t mask, want; // separators exact, digits by high nibble
    uint64_t add;        // 6 on the digit bytes
    uint64_t dmask;      // 0xF0 on the digit bytes: 0x30 after adding
};

// 'd' stands for a digit, '?' for any character, any other character for
// itself.
constexpr pattern make_pattern(const char (&t)[9])
{
    pattern p{0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        const int sh = 8 * i;
        if (t[i] == '?')
            continue;
        if (t[i] == 'd') {
            p.mask |= 0xF0ULL << sh;
            p.want |= 0x30ULL << sh;
            p.add |= 0x06ULL << sh;
            p.dmask |= 0xF0ULL << sh;
        } else {
            p.mask |= 0xFFULL << sh;
            p.want |= static_cast<uint64_t>(static_cast<uint8_t>(t[i])) << sh;
        }
    }
    return p;
}

constexpr pattern kYearMonth = make_pattern("dddd-dd-"); // bytes 0-7
constexpr pattern kMonthDay = make_pattern("dd-dd-dd");  // bytes 2-9
constexpr pattern kClock = make_pattern("dd:dd:dd");
constexpr pattern kZoneTail = make_pattern("? ?dd:dd"); // the sign apart

inline uint64_t load8(const char* p)
{
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

inline bool matches(uint64_t w, const pattern& p)
{
    // The digit bytes of p.want are 0x30 too, so one compare covers both.
    return (w & p.mask) == p.want && ((w + p.add) & p.dmask) == (p.want & p.dmask);
}

// The two digits at bytes i and i + 1 of a checked word.
inline int32_t two(uint64_t w, int i)
{
    return static_cast<int32_t>((w >> (8 * i) & 0xF) * 10 + (w >> (8 * i + 8) & 0xF));
}

constexpr pattern kDigits = make_pattern("dddddddd");
constexpr uint64_t kZeros = 0x3030303030303030ULL;

// Eight checked digits, the first (lowest address) the most significant.
inline uint32_t eight_digits(uint64_t w)
{
    w -= kZeros;
    w = w * 10 + (w >> 8);
    w = ((w & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32)) +
         (w >> 16 & 0x000000FF000000FFULL) * (1 + (10000ULL << 32))) >>
        32;
    return static_cast<uint32_t>(w);
}

// The fraction digits b[i .. n) (1 to 9, with i >= 8) in nanoseconds, or -1
// when one is not a digit.  Fewer than nine digits are read from the word
// that ends at n, padded with zeros.
inline int32_t fraction_at(const char* b, uint32_t i, uint32_t n)
{
    const uint32_t k = n - i;
    uint64_t w;
    if (k >= 8) {
        w = load8(b + i);
    } else {
        w = load8(b + n - 8) >> (8 * (8 - k));
        w |= kZeros << (8 * k);
    }
    if (!matches(w, kDigits))
        return -1;
    const uint32_t v = eight_digits(w);
    if (k < 9)
        return static_cast<int32_t>(v * 10);
    const uint32_t d = static_cast<uint32_t>(b[i + 8] - '0');
    return d > 9 ? -1 : static_cast<int32_t>(v * 10 + d);
}

// The time part b[t .. n): "HH:MI:SS", then ".F" with 1 to 9 digits, then
// " +hh:mm" or " -hh:mm", each of the last two optional.  The whole text's
// layout is checked before any field is, so that a text off it goes to the
// run splitter untouched.
struct clock_shape {
    uint64_t w;    // "HH:MI:SS"
    uint64_t zone; // the word ending the text when a zone closes it, else 0
    int32_t frac;  // nanoseconds
    bool has_frac;
};

[[gnu::always_inline]] inline bool time_layout(const char* b, uint32_t t, uint32_t n, clock_shape& c)
{
    if (n < t + 8)
        return false;
    c.w = load8(b + t);
    if (!matches(c.w, kClock))
        return false;
    uint32_t e = n; // the end of the seconds and fraction
    c.zone = 0;
    if (n >= t + 15 && (b[n - 6] == '+' || b[n - 6] == '-')) {
        c.zone = load8(b + n - 8);
        if (!matches(c.zone, kZoneTail))
            return false;
        e = n - 7;
    }
    c.has_frac = e != t + 8;
    c.frac = 0;
    if (!c.has_frac)
        return true;
    if (b[t + 8] != '.' || e < t + 10 || e > t + 9 + kFracDigits)
        return false;
    c.frac = fraction_at(b, t + 9, e);
    return c.frac >= 0;
}

// The fields of a checked time part, in the field machine's order and with
// its states.
[[gnu::always_inline]] inline layout time_fields(machine& m, const clock_shape& c)
{
    m.state = ZVTIME_FLD_HOUR;
    if (!set_in(m.hour, two(c.w, 0), 23))
        return layout::failed;
    m.state = ZVTIME_FLD_MINUTE;
    if (!set_in(m.minute, two(c.w, 3), 59))
        return layout::failed;
    m.state = ZVTIME_FLD_SECOND;
    if (!set_in(m.second, two(c.w, 6), 59))
        return layout::failed;
    m.state = ZVTIME_FLD_FRACTION;
    if (c.has_frac)
        store_fraction(m, c.frac);
    if (c.zone == 0)
        return layout::read;
    *m.kind |= ZVTIME_TEXT_ZONE;
    m.state = ZVTIME_FLD_ZONE_HOUR;
    m.sign = (c.zone >> 16 & 0xFF) == '+' ? 1 : -1;
    const int32_t h = two(c.zone, 3);
    m.zone = m.sign * h * 60;
    if (h > kZoneHoursMax || !set_zone(m))
        return layout::failed;
    m.state = ZVTIME_FLD_ZONE_MINUTE;
    const int32_t mi = two(c.zone, 6);
    m.zone += m.sign * mi;
    if (mi > kZoneMinutesMax || !set_zone(m))
        return layout::failed;
    m.state = kDone;
    return layout::read;
}

[[gnu::always_inline]] inline layout read_default_layout(machine& m, const char* b, uint32_t n)
{
    clock_shape c{};
    if (m.state == ZVTIME_FLD_HOUR)
        return time_layout(b, 0, n, c) ? time_fields(m, c) : layout::other;
    if (n < 10)
        return layout::other;
    const uint64_t ym = load8(b);
    const uint64_t md = load8(b + 2);
    if (!matches(ym, kYearMonth) || !matches(md, kMonthDay))
        return layout::other;
    if (n > 10 && (b[10] != ' ' || !time_layout(b, 11, n, c)))
        return layout::other;
    if (!set_year(m, two(ym, 0) * 100 + two(ym, 2), 4))
        return layout::failed;
    m.state = ZVTIME_FLD_MONTH;
    m.month = two(ym, 5);
    if (m.month < 1 || m.month > 12)
        return layout::failed;
    m.state = ZVTIME_FLD_DAY;
    if (!set_day(m, two(md, 6)))
        return layout::failed;
    m.state = ZVTIME_FLD_HOUR;
    return n > 10 ? time_fields(m, c) : layout::read;
}

// The quoted part of t[0 .. n) from pos on, moved to the start of t.
bool cut_quoted(char* t, uint32_t n, uint32_t pos, uint32_t* out_n)
{
    uint32_t i = pos;
    while (i < n && t[i] == ' ')
        ++i;
    // The opening quote cannot be the closing one too.
    if (i + 1 >= n || t[i] != '\'' || t[n - 1] != '\'')
        return false;
    uint32_t e = n - 1;
    while (e > i + 1 && t[e - 1] == ' ')
        --e;
    const uint32_t cn = e - (i + 1);
    memmove(t, t + i + 1, cn);
    t[cn] = '\0';
    *out_n = cn;
    return true;
}

struct keyword {
    const char* word;
    uint32_t len;
    uint32_t kind;
};

constexpr keyword kKeywords[] = {
    {"DATETIME", 8, ZVTIME_TEXT_DATE_FIRST},
    {"TIMESTAMP", 9, ZVTIME_TEXT_DATE_FIRST},
    {"DATE", 4, ZVTIME_TEXT_DATE_LITERAL},
    {"TIME", 4, ZVTIME_TEXT_TIME_FIRST},
};

// ASCII case folding by hand: a library call would fold by the
// application's locale, where 'i' need not be the lower case of 'I'.
bool starts_with_ncs(const char* b, uint32_t n, const keyword& k)
{
    if (n < k.len)
        return false;
    for (uint32_t i = 0; i < k.len; ++i)
        if ((b[i] & ~0x20) != k.word[i])
            return false;
    return true;
}

// The 13 bytes of the value in three stores (bytes 0-7, 8-11, 12).
void store_value(const machine& m, zvtime* v)
{
    const uint64_t f = static_cast<uint32_t>(m.frac);
    const uint64_t lo = static_cast<uint16_t>(m.year) | static_cast<uint64_t>(m.month) << 16 |
                        static_cast<uint64_t>(m.day) << 24 | static_cast<uint64_t>(m.hour) << 32 |
                        static_cast<uint64_t>(m.minute) << 40 | static_cast<uint64_t>(m.second) << 48 |
                        (f & 0xFF) << 56;
    const uint32_t mid = static_cast<uint32_t>(f >> 8 & 0xFFFF) | static_cast<uint32_t>(m.tz & 0xFFFF) << 16;
    uint8_t* b = reinterpret_cast<uint8_t*>(v);
    memcpy(b, &lo, 8);
    memcpy(b + 8, &mid, 4);
    b[12] = static_cast<uint8_t>(f >> 24);
}

bool worker(const char* text, uint32_t len, zvtime* v, uint32_t* kind, uint32_t* prec, int32_t* state);

// DATE '...', TIME '...', TIMESTAMP '...' or DATETIME '...': the content
// read from the start with the keyword's text kind.  Out of line, so that
// the copy's buffer stays off the stack of the common path.
__attribute__((noinline)) bool read_literal(const char* b, uint32_t n, zvtime* v, uint32_t* kind,
                                            uint32_t* prec, int32_t* state)
{
    for (const keyword& k : kKeywords) {
        if (!starts_with_ncs(b, n, k))
            continue;
        char copy[kBufLen];
        memcpy(copy, b, n);
        uint32_t cn;
        if (!cut_quoted(copy, n, k.len, &cn))
            return false;
        *kind = k.kind;
        if (k.kind == ZVTIME_TEXT_DATE_LITERAL)
            *prec = 0;
        return worker(copy, cn, v, kind, prec, state);
    }
    return false;
}

[[gnu::always_inline]] inline bool read_text(const char* text, uint32_t len, zvtime* v, uint32_t* kind,
                                             uint32_t* prec, int32_t* state)
{
    *state = ZVTIME_FLD_YEAR;
    if (text == nullptr || v == nullptr)
        return false;
    uint32_t s = 0;
    uint32_t e = len;
    while (s < e && text[s] == ' ')
        ++s;
    while (e > s && text[e - 1] == ' ')
        --e;
    if (s == e) {
        zvtime_fill_empty(v);
        *kind = ZVTIME_TEXT_EMPTY;
        *prec = 0;
        return true;
    }
    const uint32_t n = e - s;
    if (n > ZVTIME_PARSE_TEXT_MAX)
        return false;
    const char* b = text + s;

    if (*kind != ZVTIME_TEXT_DATE_LITERAL &&
        (b[0] == ':' || (n > 1 && b[1] == ':') || (n > 2 && b[2] == ':')))
        *kind = ZVTIME_TEXT_TIME_FIRST;

    // The keyword literals are cut in a copy; other text is read in place.
    if (is_letter(b[0]))
        return read_literal(b, n, v, kind, prec, state);

    machine m{};
    m.kind = kind;
    m.tz = ZVTIME_TZ_NONE;
    if (*kind == ZVTIME_TEXT_TIME_FIRST) {
        m.year = 1900;
        m.month = 1;
        m.day = 1;
        m.state = ZVTIME_FLD_HOUR;
    } else {
        *kind = ZVTIME_TEXT_DATE_FIRST;
        m.state = ZVTIME_FLD_YEAR;
    }
    const layout fast = read_default_layout(m, b, n);
    const bool ok = fast == layout::other ? read_runs(m, b, n) : fast == layout::read;
    *prec = m.prec;
    *state = m.state == kDone ? ZVTIME_FLD_SIGNED_YEAR : m.state;
    if (ok)
        store_value(m, v);
    return ok;
}

bool worker(const char* text, uint32_t len, zvtime* v, uint32_t* kind, uint32_t* prec, int32_t* state)
{
    return read_text(text, len, v, kind, prec, state);
}

// zvtime_from_char_ex2 and _ex3: the target type's checks and clearing, and
// the zone a text without one gets.
int32_t from_char_for_type(const char* text, uint32_t len, int32_t dtype, zvtime* v, uint32_t* prec_out,
                           int16_t default_zone)
{
    uint32_t kind = ZVTIME_TEXT_DATE_FIRST;
    uint32_t prec = 0;
    int32_t state;
    if (!read_text(text, len, v, &kind, &prec, &state))
        return ZVTIME_EC_INVALID;
    if (prec_out != nullptr)
        *prec_out = prec;
    if (kind == ZVTIME_TEXT_EMPTY)
        return ZVTIME_EMPTY_TEXT;
    if (dtype == ZVTIME_DT_DATE && (kind & ZVTIME_TEXT_TIME_FIRST) != 0)
        return ZVTIME_EC_INVALID;
    if ((kind & ZVTIME_TEXT_ZONE) == 0)
        v->tz = default_zone;
    zvtime_reset(v, dtype);
    return 0;
}

bool is_timestamp_type(int32_t t)
{
    return t == ZVTIME_DT_TIMESTAMP || t == ZVTIME_DT_TIMESTAMP_TZ || t == ZVTIME_DT_TIMESTAMP_NS ||
           t == ZVTIME_DT_TIMESTAMP_TZ_NS;
}

} // namespace

extern "C" {

void zvtime_fill_empty(zvtime* v)
{
    v->year = 1900;
    v->month = 1;
    v->day = 1;
    v->hour = 0;
    v->minute = 0;
    v->second = 0;
    rvi::calc::zvtime_put_frac(*v, 0);
    v->tz = ZVTIME_TZ_NONE;
}

int32_t zvtime_from_char_ex_new2(const char* text, uint32_t len, zvtime* v, uint32_t* kind, uint32_t* prec,
                                 int32_t* state)
{
    if (kind == nullptr || prec == nullptr)
        return 0;
    int32_t final_state;
    const bool ok = worker(text, len, v, kind, prec, &final_state);
    if (state != nullptr)
        *state = final_state;
    return ok ? 1 : 0;
}

int32_t zvtime_from_char_ex_new2_low(const char* run, uint32_t len, int32_t last, char next, zvtime* v,
                                     int32_t* state, int32_t* sign, int16_t* zone, uint32_t* kind,
                                     uint32_t* prec)
{
    if ((run == nullptr && len != 0) || v == nullptr || state == nullptr || sign == nullptr ||
        zone == nullptr || kind == nullptr || prec == nullptr)
        return 0;
    // Digits only (a signed year's sign aside): the fields are read without
    // a check of their own.
    for (uint32_t i = 0; i < len; ++i)
        if (!is_digit(run[i]) &&
            !(i == 0 && *state == ZVTIME_FLD_SIGNED_YEAR && (run[0] == '+' || run[0] == '-')))
            return 0;
    machine m{};
    m.kind = kind;
    m.prec = *prec;
    m.state = *state;
    m.sign = *sign < 0 ? -1 : (*sign > 0 ? 1 : 0);
    m.zone = *zone;
    m.year = v->year;
    m.month = v->month;
    m.day = v->day;
    m.hour = v->hour;
    m.minute = v->minute;
    m.second = v->second;
    m.frac = rvi::calc::zvtime_frac(*v);
    m.tz = v->tz;
    const bool ok = feed(m, run, len, last != 0, next);
    // What was stored before a failing field stays, as with the setters.
    store_value(m, v);
    *prec = m.prec;
    *state = m.state == kDone ? ZVTIME_FLD_SIGNED_YEAR : m.state;
    *sign = m.sign;
    *zone = static_cast<int16_t>(m.zone);
    return ok ? 1 : 0;
}

int32_t zvtime_from_char_ex2(const char* text, uint32_t len, int32_t dtype, zvtime* v, uint32_t* prec)
{
    return from_char_for_type(text, len, dtype, v, prec, kDefaultZone);
}

int32_t zvtime_from_char_ex3(const char* text, uint32_t len, int32_t dtype, zvtime* v, uint32_t* prec)
{
    return from_char_for_type(text, len, dtype, v, prec, ZVTIME_TZ_NONE);
}

int32_t zvtime_from_char_with_tz2(const char* text, uint32_t len, int16_t zone, zvtime* v)
{
    uint32_t kind = ZVTIME_TEXT_DATE_FIRST;
    uint32_t prec;
    int32_t state;
    if (!worker(text, len, v, &kind, &prec, &state))
        return ZVTIME_EC_INVALID;
    if (kind == ZVTIME_TEXT_EMPTY)
        return ZVTIME_EMPTY_TEXT;
    if (!zone_in_range(zone))
        return ZVTIME_EC_TZ_RANGE;
    if ((kind & ZVTIME_TEXT_ZONE) == 0)
        v->tz = zone;
    return 0;
}

int32_t zvtime_from_char_with_tz(const char* text, uint32_t len, int16_t zone, zvtime* v)
{
    uint32_t kind = ZVTIME_TEXT_DATE_FIRST;
    uint32_t prec;
    int32_t state;
    if (!worker(text, len, v, &kind, &prec, &state) || !zone_in_range(zone))
        return 0;
    if ((kind & ZVTIME_TEXT_ZONE) == 0)
        v->tz = zone;
    return 1;
}

int32_t zvtime_from_char_ex(const char* text, uint32_t len, zvtime* v)
{
    if (v == nullptr)
        return ZVTIME_EC_INVALID;
    if (text == nullptr || len == 0) {
        zvtime_fill_empty(v);
        return ZVTIME_EMPTY_TEXT;
    }
    uint32_t kind = ZVTIME_TEXT_DATE_FIRST;
    uint32_t prec;
    int32_t state;
    if (!worker(text, len, v, &kind, &prec, &state))
        return ZVTIME_EC_INVALID;
    return kind == ZVTIME_TEXT_EMPTY ? ZVTIME_EMPTY_TEXT : 0;
}

int32_t zvtime_from_char(const char* text, uint32_t len, zvtime* v)
{
    uint32_t kind = ZVTIME_TEXT_DATE_FIRST;
    uint32_t prec;
    int32_t state;
    return worker(text, len, v, &kind, &prec, &state) ? 1 : 0;
}

int32_t zvtime_from_char_with_chg_dtype(const char* text, uint32_t len, int16_t* dtype, zvtime* v,
                                        uint32_t* prec)
{
    const int32_t in = *dtype;
    const int32_t mode = global_calc_var.compat_mode;
    const bool rule =
        (in == ZVTIME_DT_TIME || in == ZVTIME_DT_TIME_TZ) && global_calc_var.time_text_rule == 1;
    uint32_t kind = ZVTIME_TEXT_DATE_FIRST;
    if (rule && (mode == CALC_COMPAT_MYSQL || mode == CALC_COMPAT_ORACLE))
        kind = ZVTIME_TEXT_TIME_FIRST;
    uint32_t text_prec;
    int32_t state;
    if (!worker(text, len, v, &kind, &text_prec, &state))
        return ZVTIME_EC_INVALID;
    if (kind == ZVTIME_TEXT_EMPTY)
        return ZVTIME_EMPTY_TEXT;
    if (rule && mode == CALC_COMPAT_PG && state <= ZVTIME_FLD_MINUTE)
        return ZVTIME_EC_INVALID;
    if (in == ZVTIME_DT_DATE && (kind & ZVTIME_TEXT_TIME_FIRST) != 0)
        return ZVTIME_EC_INVALID;

    const bool zone = (kind & ZVTIME_TEXT_ZONE) != 0;
    const bool ns = global_calc_var.keep_nanosec != 0;
    int32_t out = in;
    uint32_t out_prec;
    if (is_timestamp_type(in)) {
        out = zone ? (ns ? ZVTIME_DT_TIMESTAMP_TZ_NS : ZVTIME_DT_TIMESTAMP_TZ)
                   : (ns ? ZVTIME_DT_TIMESTAMP_NS : ZVTIME_DT_TIMESTAMP);
        out_prec = ns ? 9 : 6;
    } else if (in == ZVTIME_DT_TIME || in == ZVTIME_DT_TIME_TZ) {
        out = zone ? ZVTIME_DT_TIME_TZ : ZVTIME_DT_TIME;
        out_prec = 6;
    } else {
        out_prec = text_prec < 9 ? text_prec : 9;
    }
    *dtype = static_cast<int16_t>(out);
    *prec = out_prec;
    zvtime_reset(v, out);
    return 0;
}

int32_t zvtime_cut_prefix(char* text, uint32_t pos)
{
    if (text == nullptr)
        return 0;
    const size_t n = strlen(text);
    if (n > UINT32_MAX || pos > n)
        return 0;
    uint32_t cn;
    return cut_quoted(text, static_cast<uint32_t>(n), pos, &cn) ? 1 : 0;
}

int32_t zvtime_ltz_from_char(const char* text, uint32_t len, zvtime* v, uint16_t prec, int16_t session_zone)
{
    int16_t dtype = ZVTIME_DT_TIMESTAMP;
    uint32_t text_prec = 0;
    int32_t rc = zvtime_from_char_with_chg_dtype(text, len, &dtype, v, &text_prec);
    if (rc < 0)
        return report(rc, __FILE__, __LINE__);
    if (rc == ZVTIME_EMPTY_TEXT)
        return rc;
    if (dtype != ZVTIME_DT_TIMESTAMP && dtype != ZVTIME_DT_TIMESTAMP_NS) {
        // A text with a zone: the same instant in the session zone.  The
        // move keeps the zone field (the text's).  A move past the year
        // range fails the read rather than leave the value in its own zone.
        rc = zvtime_add_by_fmt(*v, ZVTIME_UNIT_MINUTE, static_cast<int64_t>(session_zone) - v->tz, v);
        if (rc != 0)
            return rc;
    }
    if (static_cast<uint32_t>(prec & ZVTIME_PREC_DIGITS_MASK) < text_prec) {
        rc = zvtime_round_by_prec(*v, static_cast<uint16_t>(prec & ~ZVTIME_PREC_LOCAL_TZ), v);
        if (rc != 0)
            return rc;
    }
    return 0;
}

} // extern "C"

// Interval text: the literal and bare readers, the three writers and the
// zone-offset reader.
#include "calc/interval_text.h"

#include <stddef.h>
#include <string.h>

#include "calc/date_internal.h"
#include "calc/date_value.h"
#include "calc/interval_arith.h"
#include "mem/heap.h"
#include "util/str.h"

using rvi::calc::interval_kind_has_seconds;
using rvi::calc::interval_kind_is_dt;
using rvi::calc::interval_kind_is_ym;
using rvi::calc::report;

namespace {

constexpr int32_t kMaxFieldDigits = 100;
constexpr int32_t kFracDigits = 6;
constexpr int32_t kPow10[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};
// The scratch heap of the literal reader: a first block on the stack is
// enough for any text a column conversion sees; longer ones add blocks.
constexpr uint32_t kScratchFirstBlock = 512;
constexpr size_t kNamePrefix = sizeof "INTERVAL " - 1;

// Day-second fields as indexes: days 0, hours 1, minutes 2, seconds 3; the
// first and last field each kind holds (kinds 3..12).
constexpr int8_t kFirstField[13] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
constexpr int8_t kLastField[13] = {0, 0, 0, 0, 1, 2, 3, 1, 2, 3, 2, 3, 3};
// Range and code of a field that is not the leading one.
constexpr int32_t kFieldMax[4] = {0, 23, 59, 59};
constexpr int32_t kFieldCode[4] = {0, INTERVAL_EC_HOUR, INTERVAL_EC_MINUTE, INTERVAL_EC_SECOND};

inline bool is_digit(char c)
{
    return static_cast<unsigned>(c - '0') < 10u;
}

inline uint32_t mag(int32_t v)
{
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// ---- bare field text ----

// The first field of bare text: past the leading blanks and signs (each '-'
// flips sign, which starts as the outside factor brought to 1 or -1); null
// when nothing is left.
const char* first_field(const char* p, int32_t& sign)
{
    if (p == nullptr)
        return nullptr;
    sign = sign < 0 ? -1 : 1;
    for (;; ++p) {
        if (*p == '-')
            sign = -sign;
        else if (*p != ' ' && *p != '+')
            return *p != '\0' ? p : nullptr;
    }
}

// One field: blanks, at most 100 digits (an empty run reads 0, a value beyond
// 32 bits reads INT32_MAX), blanks.  blank_after tells whether blanks ended
// the digits; p is left on the first character after the blanks.
bool read_field(const char*& p, int32_t& value, bool& blank_after)
{
    while (*p == ' ')
        ++p;
    // Ten digits cannot overflow 64 bits: only longer runs pay for the
    // checks.
    int64_t v = 0;
    int32_t n = 0;
    for (; n < 10 && is_digit(*p); ++n, ++p)
        v = v * 10 + (*p - '0');
    for (; is_digit(*p); ++p) {
        if (++n > kMaxFieldDigits)
            return false;
        if (v <= INT32_MAX)
            v = v * 10 + (*p - '0');
    }
    value = v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
    blank_after = *p == ' ';
    while (*p == ' ')
        ++p;
    return true;
}

// The fraction after '.': up to six digits with blanks skipped among them,
// then the seventh digit when one follows the sixth at once.
bool read_fraction(const char* p, int32_t& us, int32_t& n, int32_t& seventh)
{
    int32_t v = 0;
    n = 0;
    while (n < kFracDigits && *p != '\0') {
        if (*p == ' ') {
            ++p;
            continue;
        }
        if (!is_digit(*p))
            return false;
        v = v * 10 + (*p++ - '0');
        ++n;
    }
    seventh = n == kFracDigits && is_digit(*p) ? *p - '0' : 0;
    us = v * kPow10[kFracDigits - n];
    return true;
}

bool ym_type_ok(uint32_t type)
{
    return interval_kind_is_ym(INTERVAL_TYPE_KIND(type)) && INTERVAL_TYPE_LEAD(type) <= INTERVAL_LEAD_MAX;
}

// A fractional precision above 6 could not be printed and read back.
bool dt_type_ok(uint32_t type)
{
    return interval_kind_is_dt(INTERVAL_TYPE_KIND(type)) && INTERVAL_TYPE_LEAD(type) <= INTERVAL_LEAD_MAX &&
           INTERVAL_TYPE_FRAC(type) <= INTERVAL_FRAC_MAX;
}

int32_t parse_ym(const char* text, uint32_t type, int32_t sign, interval_ym* out)
{
    const char* p = first_field(text, sign);
    if (p == nullptr || !ym_type_ok(type))
        return INTERVAL_EC_INVALID;
    const int32_t kind = INTERVAL_TYPE_KIND(type);
    int32_t lead_value, months = 0;
    bool blank;
    if (!read_field(p, lead_value, blank) || lead_value > max_lead[INTERVAL_TYPE_LEAD(type)])
        return INTERVAL_EC_INVALID;
    if (kind == INTERVAL_KIND_YEAR_TO_MONTH && *p == '-') {
        ++p;
        if (!read_field(p, months, blank))
            return INTERVAL_EC_INVALID;
        if (months > 11)
            return INTERVAL_EC_MONTH;
    } else if (kind == INTERVAL_KIND_YEAR_TO_MONTH && *p != '\0') {
        return INTERVAL_EC_INVALID; // years must be followed by '-' or the end
    }
    // After the last field's blanks nothing is examined.
    if (*p != '\0' && !blank)
        return INTERVAL_EC_INVALID;
    if (kind == INTERVAL_KIND_MONTH)
        *out = interval_ym{0, sign * lead_value, type};
    else
        *out = interval_ym{sign * lead_value, sign * months, type};
    return 0;
}

int32_t parse_dt(const char* text, uint32_t type, int32_t sign, interval_dt* out)
{
    const char* p = first_field(text, sign);
    if (p == nullptr || !dt_type_ok(type))
        return INTERVAL_EC_INVALID;
    const int32_t kind = INTERVAL_TYPE_KIND(type);
    const int32_t lead = INTERVAL_TYPE_LEAD(type);
    const int32_t first = kFirstField[kind], last = kLastField[kind];
    int32_t f[5] = {0, 0, 0, 0, 0};
    bool fraction = false;
    int32_t n_digits = 0, seventh = 0;
    for (int32_t i = first;; ++i) {
        bool blank;
        if (!read_field(p, f[i], blank))
            return INTERVAL_EC_INVALID;
        if (i == first ? f[i] > max_lead[lead] : f[i] > kFieldMax[i])
            return i == first ? INTERVAL_EC_INVALID : kFieldCode[i];
        if (*p == '\0')
            break;
        if (i == last) {
            if (i == 3 && *p == '.') {
                if (!read_fraction(p + 1, f[4], n_digits, seventh))
                    return INTERVAL_EC_INVALID;
                fraction = true;
                break;
            }
            if (blank)
                break; // after the last field's blanks nothing is examined
            return INTERVAL_EC_INVALID;
        }
        // The blanks after the days are their separator from the hours.
        if (i == 0 ? !blank : *p++ != ':')
            return INTERVAL_EC_INVALID;
    }
    if (fraction) {
        const int32_t rc =
            rvi::calc::interval_round_fraction(&f[0], &f[1], &f[2], &f[3], &f[4], n_digits, seventh,
                                               INTERVAL_TYPE_FRAC(type), max_lead[lead], kind);
        if (rc != 0)
            return rc;
    }
    *out = interval_dt{sign * f[0], sign * f[1], sign * f[2], sign * f[3], sign * f[4], type};
    return 0;
}

// ---- literals ----

// The keyword kw after blanks at p, followed by the end, a blank, a quote or
// '('; p moves past it.
bool keyword(const char*& p, const char* kw, size_t len)
{
    const char* q = p;
    while (*q == ' ')
        ++q;
    if (strncmp(q, kw, len) != 0)
        return false;
    const char c = q[len];
    if (c != '\0' && c != ' ' && c != '\'' && c != '(')
        return false;
    p = q + len;
    return true;
}

// Qualifier words, most significant first.
enum { W_YEAR, W_MONTH, W_DAY, W_HOUR, W_MINUTE, W_SECOND, W_COUNT };

int32_t field_word(const char*& p)
{
    static constexpr struct {
        const char* text;
        size_t len;
    } kWords[W_COUNT] = {{"YEAR", 4}, {"MONTH", 5}, {"DAY", 3}, {"HOUR", 4}, {"MINUTE", 6}, {"SECOND", 6}};
    for (int32_t w = 0; w < W_COUNT; ++w)
        if (keyword(p, kWords[w].text, kWords[w].len))
            return w;
    return -1;
}

// Digits between blanks inside parentheses; at most 9 of them.
bool paren_number(const char*& p, int32_t& v)
{
    while (*p == ' ')
        ++p;
    int32_t n = 0;
    for (v = 0; is_digit(*p); ++p) {
        if (++n > 9)
            return false;
        v = v * 10 + (*p - '0');
    }
    while (*p == ' ')
        ++p;
    return n > 0;
}

// "(a)" or, when two is allowed, "(a, b)" after blanks: 0 absent, 1 read
// (*has_b tells which), -1 malformed.
int32_t paren(const char*& p, int32_t& a, int32_t& b, bool allow_two, bool& has_b)
{
    const char* q = p;
    while (*q == ' ')
        ++q;
    if (*q != '(')
        return 0;
    ++q;
    has_b = false;
    if (!paren_number(q, a))
        return -1;
    if (allow_two && *q == ',') {
        ++q;
        if (!paren_number(q, b))
            return -1;
        has_b = true;
    }
    if (*q != ')')
        return -1;
    p = q + 1;
    return 1;
}

// Kind of a qualifier from its leading word and its trailing word (-1: none).
int32_t qualifier_kind(int32_t lead_word, int32_t tail_word)
{
    static constexpr int8_t kSingle[W_COUNT] = {INTERVAL_KIND_YEAR,   INTERVAL_KIND_MONTH,
                                                INTERVAL_KIND_DAY,    INTERVAL_KIND_HOUR,
                                                INTERVAL_KIND_MINUTE, INTERVAL_KIND_SECOND};
    static constexpr int8_t kPair[W_COUNT][W_COUNT] = {
        {-1, INTERVAL_KIND_YEAR_TO_MONTH, -1, -1, -1, -1},
        {-1, -1, -1, -1, -1, -1},
        {-1, -1, -1, INTERVAL_KIND_DAY_TO_HOUR, INTERVAL_KIND_DAY_TO_MINUTE, INTERVAL_KIND_DAY_TO_SECOND},
        {-1, -1, -1, -1, INTERVAL_KIND_HOUR_TO_MINUTE, INTERVAL_KIND_HOUR_TO_SECOND},
        {-1, -1, -1, -1, -1, INTERVAL_KIND_MINUTE_TO_SECOND},
        {-1, -1, -1, -1, -1, -1},
    };
    return tail_word < 0 ? kSingle[lead_word] : kPair[lead_word][tail_word];
}

// The qualifier, which must use up the text.  A fraction precision written
// without a leading one (DAY TO SECOND(3)) takes leading precision 9.
bool qualifier(const char* p, uint32_t& type)
{
    const int32_t lw = field_word(p);
    if (lw < 0)
        return false;
    int32_t lead = INTERVAL_LEAD_MAX, frac = INTERVAL_FRAC_MAX, a = 0, b = 0;
    bool has_b = false;
    int32_t r = paren(p, a, b, lw == W_SECOND, has_b);
    if (r < 0)
        return false;
    if (r > 0 && has_b) { // SECOND(p, f): p may be 0 here
        if (a > INTERVAL_LEAD_MAX || b > INTERVAL_FRAC_MAX)
            return false;
        lead = a;
        frac = b;
    } else if (r > 0) {
        if (a < 1 || a > INTERVAL_LEAD_MAX)
            return false;
        lead = a;
    }
    int32_t tw = -1;
    while (*p == ' ')
        ++p;
    if (*p != '\0') {
        if (!keyword(p, "TO", 2) || *p != ' ')
            return false;
        tw = field_word(p);
        if (tw < 0)
            return false;
        if (tw == W_SECOND) {
            r = paren(p, a, b, false, has_b);
            if (r < 0 || (r > 0 && a > INTERVAL_FRAC_MAX))
                return false;
            if (r > 0)
                frac = a;
        }
        while (*p == ' ')
            ++p;
        if (*p != '\0')
            return false;
    }
    const int32_t kind = qualifier_kind(lw, tw);
    if (kind < 0)
        return false;
    type = INTERVAL_TYPE(kind, lead, frac);
    return true;
}

// The literal in s (upper-cased, trailing blanks cut): its type word, the
// sign written before the quote and the field text, whose closing quote
// becomes its end.
bool literal(char* s, uint32_t& type, int32_t& sign, const char*& fields)
{
    const char* p = s;
    if (!keyword(p, "INTERVAL", 8))
        return false;
    sign = 1;
    for (; *p == ' ' || *p == '+' || *p == '-'; ++p)
        if (*p == '-')
            sign = -sign;
    if (*p != '\'')
        return false;
    char* open = s + (p - s) + 1;
    char* close = strchr(open, '\'');
    if (close == nullptr)
        return false;
    *close = '\0';
    p = close + 1;
    while (*p == ' ')
        ++p;
    if (*p == '\0' || !qualifier(p, type))
        return false;
    fields = open;
    return true;
}

// Whether text, after blanks, begins with the word INTERVAL in any case: the
// cheap test that spares bare text the scratch copy.
bool may_be_literal(const char* text)
{
    while (*text == ' ')
        ++text;
    static constexpr char kWord[] = "INTERVAL";
    for (size_t i = 0; i < sizeof kWord - 1; ++i)
        if (zvupper(text[i]) != kWord[i])
            return false;
    return true;
}

int32_t literal_value(char* s, uint32_t type, interval_ym* ym, interval_dt* dt)
{
    uint32_t lit_type;
    int32_t sign;
    const char* fields;
    if (!literal(s, lit_type, sign, fields))
        return 0;
    if (interval_kind_is_ym(INTERVAL_TYPE_KIND(lit_type))) {
        interval_ym v, out;
        if (ym == nullptr || parse_ym(fields, lit_type, sign, &v) != 0)
            return 0;
        out.type = type;
        if (cast_interval_ym(&out, &v, 1) != 0)
            return 0;
        *ym = out;
        return 1;
    }
    interval_dt v, out;
    if (dt == nullptr || parse_dt(fields, lit_type, sign, &v) != 0)
        return 0;
    out.type = type;
    if (cast_interval_dt(&out, &v, 1) != 0)
        return 0;
    *dt = out;
    return 1;
}

// The public readers: the literal path, then bare text; exactly one of ym and
// dt is given.  A failure is reported and pushed under name.
int32_t read_text(exec_env* env, const char* text, uint32_t type, interval_ym* ym, interval_dt* dt,
                  const char* name)
{
    int32_t rc = INTERVAL_EC_INVALID;
    if (text != nullptr && (ym != nullptr ? ym_type_ok(type) : dt_type_ok(type))) {
        if (zv_interval_cast_string(env, text, type, ym, dt) == 1)
            return 0;
        rc = ym != nullptr ? parse_ym(text, type, 1, ym) : parse_dt(text, type, 1, dt);
    }
    if (rc != 0) {
        report(rc, __FILE__, __LINE__);
        zverr_stk_push(env, rc, name);
    }
    return rc;
}

// ---- writers ----

char* put_text(char* p, const char* s)
{
    while (*s != '\0')
        *p++ = *s++;
    return p;
}

constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int32_t digit_count(uint32_t v)
{
    int32_t n = 1;
    for (uint32_t bound = 10; n < 10 && v >= bound; bound *= 10)
        ++n;
    return n;
}

// Decimal digits of v, at least width of them (leading zeros).  Written from
// the end two digits at a time: the writers print a value per row.
char* put_u32(char* p, uint32_t v, int32_t width)
{
    const int32_t n = digit_count(v);
    if (width > n) {
        memset(p, '0', static_cast<size_t>(width - n));
        p += width - n;
    }
    char* end = p + n;
    char* q = end;
    while (v >= 100) {
        const uint32_t r = v % 100;
        v /= 100;
        q -= 2;
        memcpy(q, kDigitPairs + 2 * r, 2);
    }
    if (v >= 10)
        memcpy(q - 2, kDigitPairs + 2 * v, 2);
    else
        q[-1] = static_cast<char>('0' + v);
    return end;
}

// '.' and the first digits of the six-digit microseconds, cut.
char* put_fraction(char* p, int32_t us, int32_t frac)
{
    if (frac <= 0)
        return p;
    const int32_t n = frac < kFracDigits ? frac : kFracDigits;
    char six[10];
    put_u32(six, mag(us), kFracDigits);
    *p++ = '.';
    memcpy(p, six, static_cast<size_t>(n));
    return p + n;
}

// The name of type without "INTERVAL ", then the NUL.
void put_name_tail(char* p, uint32_t type)
{
    char name[INTERVAL_NAME_BUF_LEN];
    interval_ntype_to_name(type, name);
    strcpy(p, name + kNamePrefix);
}

// Day-second fields of kind: the leading one padded to lead_width, the
// others to other_width; separators ' ' before hours, ':' before minutes and
// seconds; the fraction for kinds with seconds.
char* put_dt_fields(char* p, const interval_dt* v, uint32_t type, int32_t lead_width, int32_t other_width)
{
    static constexpr char kSep[4] = {'\0', ' ', ':', ':'};
    const int32_t kind = INTERVAL_TYPE_KIND(type);
    const int32_t f[4] = {v->days, v->hours, v->minutes, v->seconds};
    const int32_t first = kFirstField[kind];
    for (int32_t i = first; i <= kLastField[kind]; ++i) {
        if (i != first)
            *p++ = kSep[i];
        p = put_u32(p, mag(f[i]), i == first ? lead_width : other_width);
    }
    if (interval_kind_has_seconds(kind))
        p = put_fraction(p, v->microseconds, INTERVAL_TYPE_FRAC(type));
    return p;
}

bool dt_negative(const interval_dt* v)
{
    return (v->days | v->hours | v->minutes | v->seconds | v->microseconds) < 0;
}

char* put_ym_fields(char* p, const interval_ym* v, int32_t kind)
{
    if (kind == INTERVAL_KIND_MONTH)
        return put_u32(p, mag(v->months), 0);
    p = put_u32(p, mag(v->years), 0);
    if (kind == INTERVAL_KIND_YEAR_TO_MONTH) {
        *p++ = '-';
        p = put_u32(p, mag(v->months), 0);
    }
    return p;
}

int32_t write_ym(const interval_ym* v, char* text, uint32_t type, bool sign_inside)
{
    if (type == 0)
        type = v->type;
    const int32_t kind = INTERVAL_TYPE_KIND(type);
    if (!interval_kind_is_ym(kind)) {
        text[0] = '\0';
        return 1;
    }
    const bool neg = (v->years | v->months) < 0;
    char* p = put_text(text, "INTERVAL ");
    if (neg && !sign_inside)
        *p++ = '-';
    *p++ = '\'';
    if (neg && sign_inside)
        *p++ = '-';
    p = put_ym_fields(p, v, kind);
    *p++ = '\'';
    *p++ = ' ';
    put_name_tail(p, type);
    return 1;
}

int32_t write_dt(const interval_dt* v, char* text, uint32_t type, bool sign_inside)
{
    if (type == 0)
        type = v->type;
    if (!interval_kind_is_dt(INTERVAL_TYPE_KIND(type))) {
        text[0] = '\0';
        return 1;
    }
    const bool neg = dt_negative(v);
    char* p = put_text(text, "INTERVAL ");
    if (neg && !sign_inside)
        *p++ = '-';
    *p++ = '\'';
    if (neg && sign_inside)
        *p++ = '-';
    p = put_dt_fields(p, v, type, 0, 0);
    *p++ = '\'';
    *p++ = ' ';
    put_name_tail(p, type);
    return 1;
}

} // namespace

extern "C" {

int32_t zv_get_ym_from_str(const char* text, uint32_t type, interval_ym* value, int32_t sign)
{
    const int32_t rc = parse_ym(text, type, sign, value);
    return rc != 0 ? report(rc, __FILE__, __LINE__) : 0;
}

int32_t zv_get_dt_from_str(const char* text, uint32_t type, interval_dt* value, int32_t sign)
{
    const int32_t rc = parse_dt(text, type, sign, value);
    return rc != 0 ? report(rc, __FILE__, __LINE__) : 0;
}

int32_t zv_ym_from_char_ex(const char* text, interval_ym* value, uint32_t type)
{
    return zv_get_ym_from_str(text, type, value, 1);
}

int32_t zv_dt_from_char_ex(const char* text, interval_dt* value, uint32_t type)
{
    return zv_get_dt_from_str(text, type, value, 1);
}

int32_t zv_interval_cast_string(exec_env* env, const char* text, uint32_t type, interval_ym* ym,
                                interval_dt* dt)
{
    if (text == nullptr || !may_be_literal(text))
        return 0;
    const size_t len = strlen(text);
    if (len >= static_cast<size_t>(INT32_MAX))
        return 0;
    alignas(8) char first_block[kScratchFirstBlock];
    mem_heap* heap = mem_heap_create_low2(env, nullptr, nullptr, sizeof first_block, first_block, __FILE__,
                                          __LINE__, 1, 0);
    if (heap == nullptr)
        return 0;
    int32_t ok = 0;
    char* s = static_cast<char*>(
        mem_heap_alloc_low(env, heap, static_cast<int32_t>(len + 1), 0, __FILE__, __LINE__));
    if (s != nullptr) {
        memcpy(s, text, len + 1);
        zv_strupr(s);
        size_t n = len;
        while (n > 0 && s[n - 1] == ' ')
            --n;
        s[n] = '\0';
        ok = n > 0 ? literal_value(s, type, ym, dt) : 0;
    }
    mem_heap_free(env, heap);
    return ok;
}

int32_t zv_interval_ym_from_char(exec_env* env, const char* text, interval_ym* value, uint32_t type)
{
    return read_text(env, text, type, value, nullptr, "zv_interval_ym_from_char");
}

int32_t zv_interval_dt_from_char(exec_env* env, const char* text, interval_dt* value, uint32_t type)
{
    return read_text(env, text, type, nullptr, value, "zv_interval_dt_from_char");
}

int32_t zv_interval_ym_to_char(const interval_ym* value, char* text, uint32_t type)
{
    return write_ym(value, text, type, false);
}

int32_t zv_interval_ym_to_char_ora_fmt(const interval_ym* value, char* text, uint32_t type)
{
    return write_ym(value, text, type, true);
}

int32_t zv_interval_dt_to_char(const interval_dt* value, char* text, uint32_t type)
{
    return write_dt(value, text, type, false);
}

int32_t zv_interval_dt_to_char_ora_fmt(const interval_dt* value, char* text, uint32_t type)
{
    return write_dt(value, text, type, true);
}

int32_t zv_interval_dt_to_char_oracle(const interval_dt* value, char* text, uint32_t type)
{
    if (type == 0)
        type = value->type;
    if (!interval_kind_is_dt(INTERVAL_TYPE_KIND(type))) {
        text[0] = '\0';
        return 1;
    }
    char* p = text;
    *p++ = dt_negative(value) ? '-' : '+';
    p = put_dt_fields(p, value, type, INTERVAL_TYPE_LEAD(type), 2);
    *p = '\0';
    return 1;
}

int32_t zvtime_check_time_zone(const char* text, int16_t* minutes)
{
    interval_dt v;
    if (parse_dt(text, INTERVAL_TYPE(INTERVAL_KIND_HOUR_TO_MINUTE, INTERVAL_LEAD_MAX, 0), 1, &v) != 0)
        return report(INTERVAL_EC_TIME_ZONE, __FILE__, __LINE__);
    const int64_t offset = static_cast<int64_t>(v.hours) * 60 + v.minutes;
    if (offset < ZVTIME_TZ_MIN || offset > ZVTIME_TZ_MAX)
        return report(INTERVAL_EC_TIME_ZONE, __FILE__, __LINE__);
    *minutes = static_cast<int16_t>(offset);
    return 0;
}

} // extern "C"

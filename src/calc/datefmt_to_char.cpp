// TO_CHAR by format model: element output, the year in words, the width
// estimate and the by-text forms on a stack arena.
#include "calc/datefmt_to_char.h"

#include <string.h>

#include "calc/date_calendar.h"
#include "calc/date_internal.h"
#include "calc/datefmt_internal.h"
#include "calc/datefmt_names.h"
#include "msgtab/errtab.h"
#include "util/numtext.h"
#include "util/str.h"

using rvi::calc::report;
using rvi::calc::scratch_heap;

namespace {

// Writes a date value as text by a parsed format model, along two roads. The general one walks the
// model's nodes: dfm_char_get_low checks the value, then fill_node appends one element and the
// literal behind it at a running position. The direct one serves models made of plain digit
// elements: dfm_direct_compile flattens the nodes into ops and a picture, a ready text whose digit
// groups the dfm_direct_write functions overwrite for each value. Both roads test the ranges
// before fields index a table. date_to_char and dfm_char_get_len take the format as text and parse
// it first.
constexpr int32_t kJulianBeforeSwitch = 1721057;
// The two bases differ by 10, the days dropped from October 1582; put_julian picks one by the side
// of the switch the date lies on.
constexpr int32_t kJulianAfterSwitch = 1721047;

constexpr int64_t kPow10[11] = {1,       10,       100,       1000,       10000,      100000,
                                1000000, 10000000, 100000000, 1000000000, 10000000000};

// The texts 00 .. 99 end to end, built at compile time: the pair for v starts at 2 * v, so 37 is
// read from bytes 74 and 75.
struct pair_table {
    char d[200];
    constexpr pair_table() : d()
    {
        for (int i = 0; i < 100; ++i) {
            d[2 * i] = static_cast<char>('0' + i / 10);
            d[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr pair_table kPairs;

// v below 100.
inline char* put2(char* p, uint32_t v)
{
    memcpy(p, kPairs.d + 2 * v, 2);
    return p + 2;
}

// At least `width` digits, zeros in front ("%0*u").
inline char* put_dec(char* p, uint32_t v, int32_t width)
{
    char tmp[10];
    int32_t n = 0;
    // Runs at least once, so 0 still gives one digit. Digits come out last first and are copied
    // back in reverse: 45 with width 4 gives 0045.
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (; width > n; --width)
        *p++ = '0';
    while (n > 0)
        *p++ = tmp[--n];
    return p;
}

// Zero-padded to width, or the plain number in fill mode.
inline char* put_num(char* p, uint32_t v, int32_t width, bool fill)
{
    if (!fill && width == 2 && v < 100)
        return put2(p, v);
    return put_dec(p, v, fill ? 1 : width);
}

inline char* put_str(char* p, const char* s)
{
    const size_t n = strlen(s);
    memcpy(p, s, n);
    return p + n;
}

inline uint32_t abs_u(int32_t v)
{
    // The subtraction runs unsigned, so the smallest int32_t gives 2147483648 without signed
    // overflow.
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Entry 0 is empty, so a zero part of a year prints no word.
constexpr const char* kOnes[21] = {"",         "ONE",      "TWO",      "THREE",   "FOUR",    "FIVE",
                                   "SIX",      "SEVEN",    "EIGHT",    "NINE",    "TEN",     "ELEVEN",
                                   "TWELVE",   "THIRTEEN", "FOURTEEN", "FIFTEEN", "SIXTEEN", "SEVENTEEN",
                                   "EIGHTEEN", "NINETEEN", "TWENTY"};
// num_words takes numbers up to 20 from kOnes, so it reads this table from TWENTY on.
constexpr const char* kTens[10] = {"",      "TEN",   "TWENTY",  "THIRTY", "FORTY",
                                   "FIFTY", "SIXTY", "SEVENTY", "EIGHTY", "NINETY"};
// Lengths of the global_day_str names, Sunday first; put_day_name copies by them, so the two
// tables must change together.
constexpr uint8_t kEnglishDayLen[7] = {6, 6, 7, 9, 8, 6, 8};

// The widest year in words: SEVEN THOUSAND SEVEN HUNDRED SEVEN and a sign.
constexpr int32_t kYearWordsMax = 35;

const dtfmt_chars& native_of(uint32_t charset)
{
    // A character set without a record falls back to GB18030, the same rule the name lookups in
    // datefmt_names.cpp follow.
    const dtfmt_chars* r = zvtime_get_global_dtfmt_chars(charset);
    return r != nullptr ? *r : global_dtfmt_chars[DFM_CHARSET_GB18030];
}

// The checks every value passes before a byte is written: the name tables
// are indexed by month and weekday, and the widths assume these ranges.
inline int32_t check_value(const dfm_fields& f)
{
    const int32_t rc = rvi::calc::date_check(f.year, f.month, f.day);
    if (rc != 0)
        return rc;
    // The unsigned casts here and below let one compare refuse negative values as well.
    if (static_cast<uint32_t>(f.hour) > 23)
        return ZVTIME_EC_HOUR;
    if (static_cast<uint32_t>(f.minute) > 59)
        return ZVTIME_EC_MINUTE;
    if (static_cast<uint32_t>(f.second) > 59)
        return ZVTIME_EC_SECOND;
    if (static_cast<uint32_t>(f.fraction) > ZVTIME_FRAC_MAX)
        return ZVTIME_EC_FRACTION;
    // A value without a zone passes here and fails later if the model asks for TZH or TZM.
    if (f.zone != ZVTIME_TZ_NONE && (f.zone < ZVTIME_TZ_MIN || f.zone > ZVTIME_TZ_MAX))
        return DFM_EC_FORMAT;
    return 0;
}

// Short copies (names, literals) without a call.
inline char* put_bytes(char* p, const char* s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        p[i] = s[i];
    return p + n;
}

dfm_fields decode(const zvtime& v)
{
    dfm_fields f;
    f.year = v.year;
    f.month = v.month;
    f.day = v.day;
    f.hour = v.hour;
    f.minute = v.minute;
    f.second = v.second;
    f.fraction = rvi::calc::zvtime_frac(v);
    f.zone = static_cast<int16_t>(rvi::calc::zvtime_tz_of(v));
    return f;
}

int32_t weekday(const zvtime& v) // 0 Sunday; a gap date counts as the 15th
{
    // zvtime_day_of_week takes a pointer to a value it may change, so it gets a copy and v keeps
    // its date.
    zvtime c = v;
    return zvtime_day_of_week(&c);
}

char* put_year_digits(char* p, int32_t year, int32_t digits, bool fill)
{
    // Keeps the last digits and drops the sign: 2024 with 2 digits gives 24, -44 with 4 gives
    // 0044. In fill mode 2005 with 2 digits gives 5.
    const uint32_t a = abs_u(year) % static_cast<uint32_t>(kPow10[digits]);
    return put_num(p, a, digits, fill);
}

// The first `digits` of the nine-digit fraction: the truncation of
// zvtime_fractional_seconds (count 9), read off the digits.
inline void put_nine(char* p, uint32_t f)
{
    // Needs f up to 999999999, or the first pair would lie outside kPairs. 123456789 splits into
    // 12, 34, 56, 78 and the last digit 9.
    put2(p, f / 10000000);
    put2(p + 2, f / 100000 % 100);
    put2(p + 4, f / 1000 % 100);
    put2(p + 6, f / 10 % 100);
    p[8] = static_cast<char>('0' + f % 10);
}

inline char* put_fraction(char* p, int32_t frac, int32_t digits)
{
    // Cuts and does not round: 999999999 with 3 digits gives 999. digits may run from 0, which
    // writes nothing, to 9, the digits put_nine fills.
    char nine[10];
    put_nine(nine, static_cast<uint32_t>(frac));
    return put_bytes(p, nine, static_cast<size_t>(digits));
}

// The month must be 1 .. 12, which check_value has made sure of. The native side ignores
// abbreviated, as its tables hold one form.
char* put_month_name(char* p, uint32_t lang, uint32_t charset, int32_t month, bool abbreviated)
{
    if (lang != 0) {
        if (abbreviated) {
            memcpy(p, global_mon_str[month - 1], 3);
            return p + 3;
        }
        const int32_t n = global_month_str_len[month - 1];
        memcpy(p, global_month_str[month - 1], static_cast<size_t>(n));
        return p + n;
    }
    const dtfmt_chars& r = native_of(charset);
    const int32_t n = r.month_len[month - 1];
    memcpy(p, r.month[month - 1], static_cast<size_t>(n));
    return p + n;
}

char* put_day_name(char* p, uint32_t lang, uint32_t charset, int32_t wd, bool abbreviated)
{
    if (lang != 0) {
        if (abbreviated) {
            memcpy(p, global_dy_str[wd], 3);
            return p + 3;
        }
        memcpy(p, global_day_str[wd], kEnglishDayLen[wd]);
        return p + kEnglishDayLen[wd];
    }
    return put_str(p, native_of(charset).day[wd]);
}

char* put_long_date(char* p, uint32_t charset, const zvtime& v, const dfm_fields& f)
{
    // The native words whatever the language: the long date has no English
    // form.
    const dtfmt_chars& r = native_of(charset);
    p = put_dec(p, abs_u(f.year), 1);
    p = put_str(p, r.year_word);
    p = put_dec(p, static_cast<uint32_t>(f.month), 1);
    p = put_str(p, r.month_word);
    p = put_dec(p, static_cast<uint32_t>(f.day), 1);
    p = put_str(p, r.day_word);
    *p++ = ' ';
    return put_str(p, r.day[weekday(v)]);
}

char* put_julian(char* p, const dfm_fields& f)
{
    // 0 means the date lies on neither side of the switch, so it prints seven zeros in place of a
    // day number.
    const int32_t side = zvtime_cmp_with_glgl(f.year, f.month, f.day);
    if (side == 0) {
        memcpy(p, "0000000", 7);
        return p + 7;
    }
    const int32_t n = zvtime_calc_n_days_from_zero(f.year, f.month, f.day);
    return put_dec(p, static_cast<uint32_t>(n + (side < 0 ? kJulianBeforeSwitch : kJulianAfterSwitch)), 7);
}

// Spells 0 .. 99, which zvtime_year_num_to_str ensures, and ends the text with a NUL the returned
// length leaves out. 0 gives an empty text, 30 THIRTY, 21 TWENTY-ONE.
int32_t num_words(int32_t n, char* buf)
{
    char* p = buf;
    if (n <= 20) {
        p = put_str(p, kOnes[n]);
    } else {
        p = put_str(p, kTens[n / 10]);
        if (n % 10 != 0) {
            *p++ = '-';
            p = put_str(p, kOnes[n % 10]);
        }
    }
    *p = '\0';
    return static_cast<int32_t>(p - buf);
}

// One element at p; the new end, or nullptr with *rc set.
inline __attribute__((always_inline)) char* fill_elem(uint32_t lang, uint32_t charset, int16_t msec,
                                                      const zvtime& v, const dfm_fields& f,
                                                      const dfm_node& node, char* p, int32_t* rc)
{
    const bool fill = node.fill != 0;
    switch (node.code) {
    case DFM_AD:
    case DFM_A_D:
    case DFM_BC:
    case DFM_B_C:
        // Year 0 belongs to neither era. The value and not the element decides the name: BC in a
        // model prints AD for 2024.
        if (f.year == 0) {
            *rc = ZVTIME_EC_YEAR;
            return nullptr;
        }
        return put_str(p, zvtime_dfm_get_ad_bc(lang, charset, f.year));
    case DFM_CC:
        return put_dec(p, abs_u(f.year) / 100 + 1, 1);
    case DFM_SCC:
        *p++ = f.year >= 1 ? ' ' : '-';
        return put_num(p, (f.year >= 1 ? static_cast<uint32_t>(f.year) : abs_u(f.year)) / 100 + 1, 2, fill);
    case DFM_D:
        *p++ = static_cast<char>('1' + weekday(v));
        return p;
    case DFM_D2:
        *p++ = static_cast<char>('0' + weekday(v));
        return p;
    case DFM_DAY:
        return put_day_name(p, lang, charset, weekday(v), false);
    case DFM_DY:
        return put_day_name(p, lang, charset, weekday(v), true);
    case DFM_DD:
        return put_num(p, static_cast<uint32_t>(f.day), 2, fill);
    case DFM_HH24:
        return put_num(p, static_cast<uint32_t>(f.hour), 2, fill);
    case DFM_MI:
        return put_num(p, static_cast<uint32_t>(f.minute), 2, fill);
    case DFM_MM:
        return put_num(p, static_cast<uint32_t>(f.month), 2, fill);
    case DFM_SS:
        return put_num(p, static_cast<uint32_t>(f.second), 2, fill);
    case DFM_DDD:
        return put_num(p, static_cast<uint32_t>(zvtime_day_of_year(v)), 3, fill);
    case DFM_DDTH: {
        p = put_dec(p, static_cast<uint32_t>(f.day), 1);
        static constexpr char kSuffix[4][3] = {"th", "st", "nd", "rd"};
        const int32_t last = f.day % 10;
        memcpy(p, kSuffix[last <= 3 ? last : 0], 2);
        return p + 2;
    }
    case DFM_DS:
        // Fill mode reaches month and day alone, as the year goes out unpadded in both modes:
        // 2024-03-05 or 2024-3-5.
        p = put_dec(p, abs_u(f.year), 1);
        *p++ = '-';
        p = put_num(p, static_cast<uint32_t>(f.month), 2, fill);
        *p++ = '-';
        return put_num(p, static_cast<uint32_t>(f.day), 2, fill);
    case DFM_DL:
        return put_long_date(p, charset, v, f);
    case DFM_FF:
        if (msec == 0)
            return p;
        if (msec < 0 || msec > 9) {
            // A session format with FF and no fraction digits set.
            *rc = ZVTIME_EC_YEAR;
            return nullptr;
        }
        return put_fraction(p, f.fraction, msec);
    case DFM_FF_NONE:
    case DFM_FM:
    case DFM_FX:
        return p;
    case DFM_HH:
    case DFM_HH12: {
        // Midnight and noon both read 12: hour 0 gives 12, 12 stays, 13 gives 1.
        const int32_t h = f.hour > 12 ? f.hour - 12 : (f.hour == 0 ? 12 : f.hour);
        return put_num(p, static_cast<uint32_t>(h), 2, fill);
    }
    case DFM_IW:
        return put_dec(p, static_cast<uint32_t>(zvtime_week(v)), 1);
    case DFM_I:
    case DFM_IY:
    case DFM_IYY:
    case DFM_IYYY: {
        int32_t y = f.year;
        zvtime_year(v, &y);
        // Relies on the codes of I, IY, IYY and IYYY following one another; another order would
        // give wrong digit counts.
        const int32_t digits = node.code - DFM_I + 1;
        return put_year_digits(p, y, digits, fill && digits > 1);
    }
    case DFM_J:
        return put_julian(p, f);
    case DFM_MONTH:
        return put_month_name(p, lang, charset, f.month, false);
    case DFM_MON:
        return put_month_name(p, lang, charset, f.month, true);
    case DFM_AM:
    case DFM_A_M:
    case DFM_PM:
    case DFM_P_M:
        if (lang != 0) {
            p[0] = f.hour < 12 ? 'A' : 'P';
            p[1] = 'M';
            return p + 2;
        }
        return put_str(p, zvtime_dfm_get_am_pm(lang, charset, f.hour < 12 ? 'A' : 'P'));
    case DFM_Q:
        *p++ = static_cast<char>('0' + (f.month + 2) / 3);
        return p;
    case DFM_RR:
    case DFM_YY:
        return put_year_digits(p, f.year, 2, fill);
    case DFM_RRRR:
    case DFM_YYYY:
        return put_year_digits(p, f.year, 4, fill);
    case DFM_SSSSS:
        // Unpadded: five seconds past midnight gives 5, the last second of the day 86399.
        return put_dec(p, static_cast<uint32_t>(f.hour * 3600 + f.minute * 60 + f.second), 1);
    case DFM_SYYYY:
        *p++ = f.year < 0 ? '-' : ' ';
        return put_year_digits(p, f.year, 4, fill);
    case DFM_W:
        // Weeks are counted from the first of the month, whatever its weekday: days 1 .. 7 give 1,
        // 8 gives 2, 29 gives 5.
        return put_dec(p, static_cast<uint32_t>((f.day - 1) / 7 + 1), 1);
    case DFM_WW:
        // The same count from 1 January: day 365 gives 364 / 7 + 1 = 53.
        return put_dec(p, static_cast<uint32_t>((zvtime_day_of_year(v) - 1) / 7 + 1), 1);
    case DFM_W1:
        return put_dec(p, static_cast<uint32_t>(zvtime_week_U(v, 1)), 2);
    case DFM_W2:
        return put_dec(p, static_cast<uint32_t>(zvtime_week_U(v, 0)), 2);
    case DFM_Y_YYY:
        // 2024 gives 2,024 and 44 gives 0,044.
        p = put_dec(p, abs_u(f.year) / 1000, 1);
        *p++ = ',';
        return put_dec(p, abs_u(f.year) % 1000, 3);
    case DFM_YYY:
        return put_year_digits(p, f.year, 3, fill);
    case DFM_Y:
        return put_year_digits(p, f.year, 1, false);
    case DFM_YEAR:
        // The callee ends its words with a NUL; p moves by the length alone, so the literal or
        // next element overwrites it.
        return p + zvtime_syear_to_str(static_cast<int32_t>(abs_u(f.year)), 0, p);
    case DFM_SYEAR:
        return p + zvtime_syear_to_str(f.year, 1, p);
    case DFM_STAR:
        *p++ = '*';
        return p;
    case DFM_TZH:
    case DFM_TZM: {
        if (f.zone == ZVTIME_TZ_NONE) {
            *rc = DFM_EC_FORMAT;
            return nullptr;
        }
        // The zone counts minutes: -330 gives -05 for TZH and 30 for TZM. The sign goes out with
        // the hour part.
        const uint32_t z = abs_u(f.zone);
        if (node.code == DFM_TZM)
            return put_num(p, z % 60, 2, fill);
        *p++ = f.zone < 0 ? '-' : '+';
        return put_num(p, z / 60, 2, fill);
    }
    default:
        // Relies on FF1 .. FF9 having consecutive codes, as the digit count is the distance from
        // FF1.
        if (node.code >= DFM_FF1 && node.code <= DFM_FF9)
            return put_fraction(p, f.fraction, node.code - DFM_FF1 + 1);
        // A node no parse makes.
        *rc = DFM_EC_FORMAT;
        return nullptr;
    }
}

// Moves *pos only after the element and its literal are written, so on an error the caller can end
// the text behind the last complete element.
inline int32_t fill_node(uint32_t lang, uint32_t charset, int16_t msec, const zvtime& v, const dfm_fields& f,
                         const dfm_node& node, char* text, int32_t* pos)
{
    int32_t rc = 0;
    char* p = fill_elem(lang, charset, msec, v, f, node, text + *pos, &rc);
    if (p == nullptr)
        return rc;
    p = put_bytes(p, node.literal, node.literal_len);
    *pos = static_cast<int32_t>(p - text);
    return 0;
}

// Parses fmt without the check on the scratch heap.
int32_t parse_unchecked(exec_env* env, mem_heap* heap, uint32_t lang, uint32_t charset, const char* fmt,
                        int32_t prec, dfm** out)
{
    if (heap == nullptr)
        return report(ZVERR_OUT_OF_MEMORY, __FILE__, __LINE__);
    dfm* m = dfm_create(env, heap);
    dfm_ctx* ctx = dfm_ctx_create_low(env, heap, prec);
    if (m == nullptr || ctx == nullptr)
        return report(ZVERR_OUT_OF_MEMORY, __FILE__, __LINE__);
    // The scan stops one byte past the limit: a format that is too long then shows a length over
    // DFM_TEXT_MAX without being read to its end.
    int32_t rc = dfm_ctx_set_text(ctx, fmt, static_cast<uint32_t>(strnlen(fmt, DFM_TEXT_MAX + 1)));
    if (rc == 0)
        rc = dfm_parse(env, ctx, m, 0);
    if (rc != 0)
        return rc;
    // The parse does not get language and character set; they are stored in the model afterwards,
    // and *out is set only when everything before succeeded. The model lives on the caller's heap.
    dfm_set_lang(m, lang, charset);
    *out = m;
    return 0;
}

// Fields of the picture's two-digit groups.
// F_FRAC: a fixed count of fraction digits (FFn); F_FF: the model's count (FF).
enum direct_field : uint8_t {
    // These values index dfm_direct::slots and the vals array of patch_picture, so the order there
    // must match. F_FRAC has to follow the last two-digit group, since it is the size of vals.
    F_YEAR_HI,
    F_YEAR_LO,
    F_MONTH,
    F_DAY,
    F_HOUR24,
    F_HOUR12,
    F_MINUTE,
    F_SECOND,
    F_FRAC,
    F_FF
};

// The slotted form of a picture (see dfm_direct), when it has one.
void build_slots(dfm_direct* d)
{
    // Set first, so each early return below leaves the model unslotted and the writers on the
    // patch list.
    d->slotted = 0;
    // A field the model lacks keeps the spare position, where write_slotted can put its digits
    // without a test and without touching the text.
    memset(d->slots, DFM_DIRECT_SPARE, sizeof d->slots);
    d->frac_pos = DFM_DIRECT_SPARE;
    d->frac_width = 0;
    // The longest text (nine FF digits) stays inside the slot area.
    if (d->pic_len == 0 || d->pic_len + 9 > DFM_DIRECT_SLOTS)
        return;
    for (uint32_t i = 0; i < d->n_patches; ++i) {
        const dfm_direct_patch& pa = d->patches[i];
        // The nine fraction digits overwrite what follows, and a group behind an FF moves with its
        // width, so the fraction has to be the last group.
        if (pa.after_ff != 0 || d->frac_pos != DFM_DIRECT_SPARE)
            return; // a group after the fraction
        if (pa.field == F_FRAC || pa.field == F_FF) {
            d->frac_pos = pa.pos;
            d->frac_width = pa.field == F_FRAC ? pa.width : 0;
        } else if (d->slots[pa.field] != DFM_DIRECT_SPARE) {
            return; // a field twice
        } else {
            d->slots[pa.field] = pa.pos;
        }
    }
    d->slotted = 1;
}

// The picture of a compiled model: its literals in place and a patch per digit group, the
// digits of one FF (whose count comes with each value) taking no room.  Leaves pic_len 0 when
// the model has two FFs.
void build_picture(dfm_direct* d)
{
    d->pic_len = 0;
    d->slotted = 0;
    d->ff_pos = 0;
    d->n_patches = 0;
    uint32_t n_ff = 0;
    for (uint32_t i = 0; i < d->n_ops; ++i)
        n_ff += d->ops[i].code == DFM_FF ? 1 : 0;
    // after_ff moves a group by one msec; two FFs would need two.
    if (n_ff > 1)
        return;
    uint32_t pos = d->lead_len;
    uint8_t after_ff = 0;
    memset(d->pic, 0, sizeof d->pic); // moved whole by the writer
    memcpy(d->pic, d->lits, d->lead_len);
    // Records where a group goes, fills its room with '0' and moves on. YYYY-MM-DD gives the
    // picture 0000-00-00 with patches at 0, 2, 5 and 8.
    auto patch = [&](uint8_t field, uint8_t width) {
        d->patches[d->n_patches++] = dfm_direct_patch{static_cast<uint8_t>(pos), field, width, after_ff};
        memset(d->pic + pos, '0', width);
        pos += width;
    };
    for (uint32_t i = 0; i < d->n_ops; ++i) {
        const dfm_direct_op& op = d->ops[i];
        switch (op.code) {
        case DFM_YYYY:
        case DFM_RRRR:
            patch(F_YEAR_HI, 2);
            patch(F_YEAR_LO, 2);
            break;
        case DFM_YY:
        case DFM_RR:
            patch(F_YEAR_LO, 2);
            break;
        case DFM_MM:
            patch(F_MONTH, 2);
            break;
        case DFM_DD:
            patch(F_DAY, 2);
            break;
        case DFM_HH24:
            patch(F_HOUR24, 2);
            break;
        case DFM_HH:
        case DFM_HH12:
            patch(F_HOUR12, 2);
            break;
        case DFM_MI:
            patch(F_MINUTE, 2);
            break;
        case DFM_SS:
            patch(F_SECOND, 2);
            break;
        case DFM_FF:
            // Patched before after_ff is set, so the FF's own digits stay at pos while the groups
            // behind it move right by msec.
            patch(F_FF, 0);
            d->ff_pos = static_cast<uint8_t>(pos);
            after_ff = 1;
            break;
        case DFM_FF_NONE:
            break;
        default: // FF1 .. FF9
            patch(F_FRAC, static_cast<uint8_t>(op.code - DFM_FF1 + 1));
            break;
        }
        memcpy(d->pic + pos, d->lits + op.lit_off, op.lit_len);
        pos += op.lit_len;
    }
    d->pic_len = static_cast<uint8_t>(pos);
    build_slots(d);
}

// The usual value passes at a glance (every day up to the 28th of a month of years 1 .. 9999
// but 1582 exists); any other goes through the interpreter's own checks.
inline bool direct_usual(const dfm_fields& f)
{
    // A false result is no error: 31 January fails here and then passes check_value. The limit of
    // 28 spares the usual day a look at month lengths.
    return f.year >= 1 && f.year <= 9999 && f.year != 1582 && static_cast<uint32_t>(f.month - 1) < 12 &&
           f.day >= 1 && f.day <= 28 && static_cast<uint32_t>(f.hour) <= 23 &&
           static_cast<uint32_t>(f.minute) <= 59 && static_cast<uint32_t>(f.second) <= 59 &&
           static_cast<uint32_t>(f.fraction) <= ZVTIME_FRAC_MAX && f.zone == ZVTIME_TZ_NONE;
}

// The text of a checked value by a slotted picture, in area (DFM_DIRECT_SLOTS + 16 bytes):
// every field put unconditionally (a missing one in the spare place), the fraction as nine
// digits and the literal after it put back behind its width.  The text's length.
inline uint32_t write_slotted(const dfm_direct* d, const dfm_fields& f, uint32_t msec, char* area)
{
    // Moves the whole slot area at a fixed size, whatever the picture's length; build_picture has
    // zeroed the bytes behind it.
    memcpy(area, d->pic, DFM_DIRECT_SLOTS);
    const uint32_t y = abs_u(f.year) % 10000;
    const uint32_t h = static_cast<uint32_t>(f.hour);
    // Every group is written at its slot, so the model's shape costs no branch; groups the model
    // lacks land in the spare bytes.
    put2(area + d->slots[F_YEAR_HI], y / 100);
    put2(area + d->slots[F_YEAR_LO], y % 100);
    put2(area + d->slots[F_MONTH], static_cast<uint32_t>(f.month));
    put2(area + d->slots[F_DAY], static_cast<uint32_t>(f.day));
    put2(area + d->slots[F_HOUR24], h);
    put2(area + d->slots[F_HOUR12], h > 12 ? h - 12 : (h == 0 ? 12 : h));
    put2(area + d->slots[F_MINUTE], static_cast<uint32_t>(f.minute));
    put2(area + d->slots[F_SECOND], static_cast<uint32_t>(f.second));
    uint32_t len = d->pic_len;
    if (d->frac_pos != DFM_DIRECT_SPARE) {
        char* p = area + d->frac_pos;
        // Nine digits go out whatever the width, over the literal behind the fraction, which is
        // why that literal is copied again from the picture afterwards.
        put_nine(p, static_cast<uint32_t>(f.fraction));
        const uint32_t width = d->frac_width != 0 ? d->frac_width : msec;
        const uint32_t tail = d->frac_pos + d->frac_width; // in the picture
        // An FFn already has its digits in pic_len and adds nothing; an FF adds msec.
        // HH24:MI:SS.FF with msec 3 has pic_len 9 and gives 12.
        len += width - d->frac_width;
        if (tail < d->pic_len)
            memcpy(p + width, d->pic + tail, d->pic_len - tail);
    }
    return len;
}

// Puts the digit groups of a checked value into a picture already copied to text; the FF's
// msec digits at ff_pos, and the literal after them moved right by msec.
inline void patch_picture(const dfm_direct* d, const dfm_fields& f, uint32_t msec, char* text)
{
    // Has to come before the patches: the moved part includes the '0' room of later groups and
    // would erase their digits. It is read from d->pic and not from text, so the ranges do not
    // overlap.
    if (d->has_ff != 0 && msec != 0 && d->ff_pos < d->pic_len)
        memcpy(text + d->ff_pos + msec, d->pic + d->ff_pos, d->pic_len - d->ff_pos);
    const uint32_t y = abs_u(f.year) % 10000;
    const uint32_t h = static_cast<uint32_t>(f.hour);
    const uint32_t vals[F_FRAC] = {y / 100,
                                   y % 100,
                                   static_cast<uint32_t>(f.month),
                                   static_cast<uint32_t>(f.day),
                                   h,
                                   h > 12 ? h - 12 : (h == 0 ? 12 : h),
                                   static_cast<uint32_t>(f.minute),
                                   static_cast<uint32_t>(f.second)};
    for (uint32_t i = 0; i < d->n_patches; ++i) {
        const dfm_direct_patch& pa = d->patches[i];
        // Groups behind the FF moved with its digits: in FF-DD with msec 6 the day's patch at 1 is
        // written at 7.
        char* at = text + pa.pos + (pa.after_ff != 0 ? msec : 0);
        if (pa.field < F_FRAC)
            put2(at, vals[pa.field]);
        else
            put_fraction(at, f.fraction, static_cast<int32_t>(pa.field == F_FRAC ? pa.width : msec));
    }
}

int32_t write_ops(const dfm_direct* d, const dfm_fields& f, int16_t msec, char* text)
{
    // Appends in order with a running end, so it needs no positions and can take several FFs; it
    // serves models whose picture is empty.
    char* p = put_bytes(text, d->lits, d->lead_len);
    for (uint32_t i = 0; i < d->n_ops; ++i) {
        const dfm_direct_op& op = d->ops[i];
        switch (op.code) {
        case DFM_YYYY:
        case DFM_RRRR: {
            const uint32_t y = abs_u(f.year) % 10000;
            p = put2(put2(p, y / 100), y % 100);
            break;
        }
        case DFM_YY:
        case DFM_RR:
            p = put2(p, abs_u(f.year) % 100);
            break;
        case DFM_MM:
            p = put2(p, static_cast<uint32_t>(f.month));
            break;
        case DFM_DD:
            p = put2(p, static_cast<uint32_t>(f.day));
            break;
        case DFM_HH24:
            p = put2(p, static_cast<uint32_t>(f.hour));
            break;
        case DFM_HH:
        case DFM_HH12:
            p = put2(p, static_cast<uint32_t>(f.hour > 12 ? f.hour - 12 : (f.hour == 0 ? 12 : f.hour)));
            break;
        case DFM_MI:
            p = put2(p, static_cast<uint32_t>(f.minute));
            break;
        case DFM_SS:
            p = put2(p, static_cast<uint32_t>(f.second));
            break;
        case DFM_FF:
            p = put_fraction(p, f.fraction, msec);
            break;
        case DFM_FF_NONE:
            break;
        default: // FF1 .. FF9
            p = put_fraction(p, f.fraction, op.code - DFM_FF1 + 1);
            break;
        }
        p = put_bytes(p, d->lits + op.lit_off, op.lit_len);
    }
    *p = '\0';
    return static_cast<int32_t>(p - text);
}


// dfm_direct_write_rec for a model without a slotted picture.
[[gnu::noinline]] int32_t write_rec_unslotted(const dfm_direct* d, const uint8_t* rec, int32_t dtype, int16_t msec,
                                             char* dst, int64_t cap)
{
    // -1 tells the caller that nothing was written here, whether the model was not compiled, the
    // precision is unset or, below, the value fails or the room is short.
    if (d->known == 0 || (d->has_ff != 0 && (msec < 0 || msec > 9)))
        return -1;
    rvi::calc::rec_fields r;
    if (!rvi::calc::rec4_fields(rec, dtype, &r))
        return -1;
    const dfm_fields f{r.year, r.month, r.day, r.hour, r.minute, r.second, r.fraction, ZVTIME_TZ_NONE};
    if (!direct_usual(f) && check_value(f) != 0)
        return -1;
    if (d->pic_len == 0) {
        // Two FFs: through a text of the writer's own, then moved when it fits.
        char text[DFM_CHAR_MAX_LEN];
        const int32_t n = write_ops(d, f, msec, text);
        if (static_cast<int64_t>(n) + 1 > cap)
            return -1;
        memcpy(dst, text, static_cast<size_t>(n) + 1);
        return n;
    }
    const uint32_t len = d->pic_len + (d->has_ff != 0 ? static_cast<uint32_t>(msec) : 0);
    // cap counts the NUL. Tested before the first byte goes to dst, so a refusal leaves the buffer
    // as it was.
    if (static_cast<int64_t>(len) + 1 > cap)
        return -1;
    utl_copy_short(dst, d->pic, d->pic_len);
    patch_picture(d, f, static_cast<uint32_t>(msec), dst);
    dst[len] = '\0';
    return static_cast<int32_t>(len);
}

} // namespace

extern "C" {

// buf needs twelve bytes: -2147483648 takes eleven and the NUL one more.
int32_t zvtime_itoa(char* buf, int32_t v)
{
    uint32_t n = 0;
    str_from_int(v, 11, buf, &n); // eleven bytes hold every int32
    buf[n] = '\0';
    return static_cast<int32_t>(n);
}

int32_t zvtime_year_num_to_str(int32_t n, char* buf)
{
    // Numbers outside 0 .. 99 would index past the word tables, so they give an empty text and 0.
    if (n < 0 || n > 99) {
        buf[0] = '\0';
        return 0;
    }
    return num_words(n, buf);
}

int32_t zvtime_year_num_to_str_ex(int32_t h, char* buf)
{
    char* p = buf;
    // h holds the hundreds of a year: 77 gives SEVEN THOUSAND SEVEN HUNDRED, 20 TWO THOUSAND, 7
    // SEVEN HUNDRED. Outside 1 .. 99 the text is empty.
    if (h > 0 && h <= 99) {
        const int32_t tens = h / 10;
        const int32_t units = h % 10;
        if (units == 0) {
            p = put_str(p, kOnes[tens]);
            p = put_str(p, " THOUSAND");
        } else if (tens == 0) {
            p = put_str(p, kOnes[units]);
            p = put_str(p, " HUNDRED");
        } else {
            p = put_str(p, kOnes[tens]);
            p = put_str(p, " THOUSAND ");
            p = put_str(p, kOnes[units]);
            p = put_str(p, " HUNDRED");
        }
    }
    *p = '\0';
    return static_cast<int32_t>(p - buf);
}

int32_t zvtime_syear_to_str(int32_t year, int32_t with_sign, char* buf)
{
    char* p = buf;
    if (with_sign != 0 && year != 0)
        *p++ = year > 0 ? ' ' : '-';
    const uint32_t a = abs_u(year) % 10000;
    const int32_t h = static_cast<int32_t>(a / 100);
    const int32_t r = static_cast<int32_t>(a % 100);
    if (h != 0) {
        // The rest decides how the hundreds read: 2024 is TWENTY TWENTY-FOUR by pairs, 2005 is TWO
        // THOUSAND FIVE.
        p += r >= 10 ? zvtime_year_num_to_str(h, p) : zvtime_year_num_to_str_ex(h, p);
        *p++ = ' ';
    }
    p += zvtime_year_num_to_str(r, p);
    *p = '\0';
    return static_cast<int32_t>(p - buf);
}

int32_t zvtime_fractional_seconds(int32_t value, int32_t count, int32_t code, int32_t* ns)
{
    *ns = 0;
    // Zero is zero at any count, so a count of 0 passes here though it is refused below.
    if (value == 0 || code == DFM_STAR)
        return 0;
    int64_t v = value;
    // Drops digits beyond nine: 1234567890 with count 10 becomes 123456789 with count 9.
    while (count > 9) {
        v /= 10;
        --count;
    }
    // value must fit in count digits; leading zeros of the fraction live in count alone, so 5 with
    // count 3 is .005 and gives 5000000.
    if (v < 0 || count < 1 || v >= kPow10[count])
        return report(ZVTIME_EC_FRACTION, __FILE__, __LINE__);
    if (code >= DFM_FF1 && code <= DFM_FF9) {
        // A narrower FFn cuts the digits: 123456 with count 6 and FF3 becomes 123 with count 3,
        // which scales to 123000000. A wider one changes nothing.
        const int32_t n = code - DFM_FF1 + 1;
        if (n < count) {
            v /= kPow10[count - n];
            count = n;
        }
    }
    *ns = static_cast<int32_t>(v * kPow10[9 - count]);
    return 0;
}

// value and fields must describe the same date, since weekday and week elements read value and the
// plain numbers read fields. text is not ended with a NUL here; *pos tells where it ends.
int32_t dfm_result_fill_by_dfm_elem(uint32_t lang, uint32_t db_charset, int16_t msec, const zvtime* value,
                                    const dfm_fields* fields, const dfm_node* node, char* text, int32_t* pos)
{
    // The fields index the name tables: checked here as on the model path.
    int32_t rc = check_value(*fields);
    if (rc == 0)
        rc = fill_node(lang, db_charset, msec, *value, *fields, *node, text, pos);
    return rc != 0 ? report(rc, __FILE__, __LINE__) : 0;
}

int32_t dfm_char_get_low(zvtime* value, const dfm* model, int32_t adjust, char* text)
{
    if (value == nullptr || model == nullptr || text == nullptr)
        return report(DFM_EC_FORMAT, __FILE__, __LINE__);
    // Changes the caller's value in place, and only for the month of the calendar switch; the copy
    // and fields below are taken afterwards so that they agree with it.
    if (adjust != 0 && value->year == 1582 && value->month == 10)
        zvtime_glgl_adjust(value);
    const zvtime v = *value;
    const dfm_fields f = decode(v);
    int32_t rc = check_value(f);
    if (rc != 0) {
        // A refused value leaves an empty text; an element that fails below leaves what was
        // written before it, ended with a NUL.
        text[0] = '\0';
        return report(rc, __FILE__, __LINE__);
    }
    put_bytes(text, model->lead, static_cast<size_t>(model->lead_len));
    int32_t pos = model->lead_len;
    for (const dfm_node* n = model->first; n != nullptr; n = n->next) {
        rc = fill_node(model->lang, model->db_charset, model->msec, v, f, *n, text, &pos);
        if (rc != 0) {
            text[pos] = '\0';
            return report(rc, __FILE__, __LINE__);
        }
    }
    text[pos] = '\0';
    return 0;
}

int32_t dfm_char_get(zvtime* value, const dfm* model, char* text)
{
    return dfm_char_get_low(value, model, 1, text);
}

int32_t dfm_char_get_without_adjust(const zvtime* value, const dfm* model, char* text)
{
    if (value == nullptr)
        return report(DFM_EC_FORMAT, __FILE__, __LINE__);
    // dfm_char_get_low takes a value it may adjust; the copy keeps this one const.
    zvtime v = *value;
    return dfm_char_get_low(&v, model, 0, text);
}

int32_t date_to_char(exec_env* env, uint32_t lang, uint32_t db_charset, zvtime* value, const char* fmt,
                     int32_t prec, char* text)
{
    if (text != nullptr)
        text[0] = '\0';
    int32_t rc;
    if (value == nullptr || fmt == nullptr || text == nullptr) {
        rc = report(DFM_EC_FORMAT, __FILE__, __LINE__);
    } else {
        // The model lives on the scratch heap and must not be used past this block.
        scratch_heap scratch(env);
        dfm* m = nullptr;
        rc = parse_unchecked(env, scratch.heap, lang, db_charset, fmt, prec, &m);
        if (rc == 0)
            rc = dfm_char_get(value, m, text);
    }
    if (rc != 0)
        zverr_stk_push(env, rc, "date_to_char");
    return rc;
}

int32_t dfm_direct_compile(const dfm* model, dfm_direct* out)
{
    // Cleared first, so a model refused below leaves known at 0 and the writers answer -1.
    out->pic_len = 0;
    out->slotted = 0;
    out->known = 0;
    out->n_ops = 0;
    out->has_ff = 0;
    if (model == nullptr || model->lead_len < 0 || model->lead_len > DFM_TEXT_MAX)
        return 0;
    uint32_t lit = 0;
    memcpy(out->lits, model->lead, static_cast<size_t>(model->lead_len));
    out->lead_len = static_cast<uint8_t>(model->lead_len);
    lit = out->lead_len;
    for (const dfm_node* n = model->first; n != nullptr; n = n->next) {
        const uint16_t c = n->code;
        const bool digits = c == DFM_YYYY || c == DFM_YY || c == DFM_RRRR || c == DFM_RR || c == DFM_MM ||
                            c == DFM_DD || c == DFM_HH24 || c == DFM_HH || c == DFM_HH12 || c == DFM_MI ||
                            c == DFM_SS || c == DFM_FF || c == DFM_FF_NONE || (c >= DFM_FF1 && c <= DFM_FF9);
        // Fill mode would make widths vary with the value, which a picture cannot hold. The limits
        // are tested before the op or its literal is stored; on 0 the caller has to use the
        // general road.
        if (!digits || n->fill != 0 || out->n_ops == DFM_DIRECT_MAX_OPS || n->literal_len > DFM_TEXT_MAX ||
            lit + n->literal_len > DFM_DIRECT_LIT_MAX)
            return 0;
        dfm_direct_op& op = out->ops[out->n_ops++];
        op.code = static_cast<uint8_t>(c);
        op.lit_off = static_cast<uint8_t>(lit);
        op.lit_len = static_cast<uint8_t>(n->literal_len);
        memcpy(out->lits + lit, n->literal, n->literal_len);
        lit += n->literal_len;
        if (c == DFM_FF)
            out->has_ff = 1;
    }
    // Set after the last node has passed; a return inside the loop leaves half-filled ops that the
    // writers refuse.
    out->known = 1;
    build_picture(out);
    return 1;
}

int32_t dfm_direct_write(const dfm_direct* d, const zvtime* value, int16_t msec, char* text)
{
    if (d->known == 0)
        return -1;
    const dfm_fields f = decode(*value);
    return dfm_direct_write_fields(d, &f, msec, text);
}

int32_t dfm_direct_write_to(const dfm_direct* d, const zvtime* value, int16_t msec, char* dst, int64_t cap)
{
    if (d->known == 0)
        return -1;
    const dfm_fields f = decode(*value);
    // Without slots the text is made in a buffer of its own, so that a short cap leaves dst
    // untouched.
    if (d->slotted == 0) {
        char text[DFM_CHAR_MAX_LEN];
        const int32_t n = dfm_direct_write_fields(d, &f, msec, text);
        if (n < 0 || static_cast<int64_t>(n) + 1 > cap)
            return -1;
        memcpy(dst, text, static_cast<size_t>(n) + 1);
        return n;
    }
    if ((d->has_ff != 0 && (msec < 0 || msec > 9)) || (!direct_usual(f) && check_value(f) != 0))
        return -1;
    // The slotted picture as dfm_direct_write_rec writes it: only the text's bytes and its NUL
    // reach dst.
    char area[DFM_DIRECT_SLOTS + 16];
    const uint32_t len = write_slotted(d, f, static_cast<uint32_t>(msec), area);
    if (static_cast<int64_t>(len) + 1 > cap)
        return -1;
    utl_copy_short(dst, area, len);
    dst[len] = '\0';
    return static_cast<int32_t>(len);
}

int32_t dfm_direct_write_fields(const dfm_direct* d, const dfm_fields* fields, int16_t msec, char* text)
{
    if (d->known == 0 || (d->has_ff != 0 && (msec < 0 || msec > 9)))
        return -1;
    const dfm_fields& f = *fields;
    if (!direct_usual(f) && check_value(f) != 0)
        return -1;
    if (d->slotted != 0) {
        char area[DFM_DIRECT_SLOTS + 16];
        const uint32_t len = write_slotted(d, f, static_cast<uint32_t>(msec), area);
        // A fixed-size move: text must have room for DFM_DIRECT_SLOTS bytes however short the
        // result, and bytes behind the NUL change too.
        memcpy(text, area, DFM_DIRECT_SLOTS);
        text[len] = '\0';
        return static_cast<int32_t>(len);
    }
    if (d->pic_len != 0) {
        const uint32_t len = d->pic_len + (d->has_ff != 0 ? static_cast<uint32_t>(msec) : 0);
        // The text buffer holds DFM_CHAR_MAX_LEN bytes and the picture its room: a short
        // picture goes as one fixed-size move.
        if (d->pic_len <= 64)
            memcpy(text, d->pic, 64);
        else
            memcpy(text, d->pic, d->pic_len);
        patch_picture(d, f, static_cast<uint32_t>(msec), text);
        text[len] = '\0';
        return static_cast<int32_t>(len);
    }
    return write_ops(d, f, msec, text);
}

int32_t dfm_direct_write_rec(const dfm_direct* d, const uint8_t* rec, int32_t dtype, int16_t msec, char* dst,
                             int64_t cap)
{
    // The slotted picture (the usual session models) here; the rest out of line, so that this
    // road keeps a small frame.
    if (d->slotted == 0)
        return write_rec_unslotted(d, rec, dtype, msec, dst, cap);
    if (d->has_ff != 0 && (msec < 0 || msec > 9))
        return -1;
    rvi::calc::rec_fields r;
    if (!rvi::calc::rec4_fields(rec, dtype, &r))
        return -1;
    const dfm_fields f{r.year, r.month, r.day, r.hour, r.minute, r.second, r.fraction, ZVTIME_TZ_NONE};
    // The same length write_slotted will return, worked out early so that cap is tested before any
    // digit is made.
    const uint32_t len = d->pic_len + (d->has_ff != 0 ? static_cast<uint32_t>(msec) : 0);
    if (static_cast<int64_t>(len) + 1 > cap || (!direct_usual(f) && check_value(f) != 0))
        return -1;
    // Exactly the text's bytes and its NUL are written: what lies beyond in the caller's
    // buffer stays as it was.
    char area[DFM_DIRECT_SLOTS + 16];
    write_slotted(d, f, static_cast<uint32_t>(msec), area);
    utl_copy_short(dst, area, len);
    dst[len] = '\0';
    return static_cast<int32_t>(len);
}

// Gives room and not the exact length, by element and not by value. The language is ignored: the
// figures serve English and native names alike.
int32_t dfm_get_len_by_dfm_elem(uint32_t lang, uint32_t db_charset, int16_t msec, const dfm_node* node)
{
    (void)lang;
    const uint16_t c = node->code;
    switch (c) {
    case DFM_AD:
    case DFM_A_D:
    case DFM_BC:
    case DFM_B_C:
    case DFM_DAY:
    case DFM_DY:
    case DFM_DS:
        return 10;
    case DFM_MONTH:
    case DFM_MON:
        return 9;
    case DFM_AM:
    case DFM_A_M:
    case DFM_PM:
    case DFM_P_M:
    case DFM_Y_YYY:
    case DFM_J:
        return 7;
    case DFM_SSSSS:
    case DFM_SYYYY:
        return 5;
    case DFM_CC:
    case DFM_SCC:
    case DFM_IYYY:
    case DFM_RRRR:
    case DFM_WW:
    case DFM_W:
    case DFM_YYYY:
    case DFM_DDTH:
        return 4;
    case DFM_DDD:
    case DFM_IW:
    case DFM_I:
    case DFM_IYY:
    case DFM_YYY:
    case DFM_Y:
    case DFM_TZH:
        return 3;
    case DFM_YEAR:
    case DFM_SYEAR:
        return kYearWordsMax;
    case DFM_FF:
        // An unset precision prints nothing: the element fails.
        return msec >= 0 && msec <= 9 ? msec : 0;
    case DFM_STAR:
        return 1;
    case DFM_FF_NONE:
    case DFM_FM:
    case DFM_FX:
        return 0;
    case DFM_DL: {
        const dtfmt_chars& r = native_of(db_charset);
        // The 9 is four year digits, two each for month and day, and the blank; in UTF-8 the words
        // add 3 + 3 + 3 + 9, so 27.
        return 9 + static_cast<int32_t>(strlen(r.year_word) + strlen(r.month_word) + strlen(r.day_word) +
                                        strlen(r.day[0]));
    }
    default:
        if (c >= DFM_FF1 && c <= DFM_FF9)
            return c - DFM_FF1 + 1;
        return 2; // W1, W2 and D2 included: they print two digits at most
    }
}

int32_t dfm_char_get_len(exec_env* env, uint32_t lang, uint32_t db_charset, int32_t prec, const char* fmt,
                         int32_t* len)
{
    int32_t rc;
    if (fmt == nullptr || len == nullptr) {
        rc = report(DFM_EC_FORMAT, __FILE__, __LINE__);
    } else {
        scratch_heap scratch(env);
        dfm* m = nullptr;
        rc = parse_unchecked(env, scratch.heap, lang, db_charset, fmt, prec, &m);
        if (rc == 0) {
            // Adds the room of lead, elements and literals without the NUL: YYYY-MM-DD gives 4 + 1
            // + 2 + 1 + 2 = 10. *len is stored on success alone.
            int32_t n = m->lead_len;
            for (const dfm_node* e = m->first; e != nullptr; e = e->next)
                n += dfm_get_len_by_dfm_elem(m->lang, m->db_charset, m->msec, e) + e->literal_len;
            *len = n;
        }
    }
    if (rc != 0)
        zverr_stk_push(env, rc, "dfm_char_get_len");
    return rc;
}

} // extern "C"

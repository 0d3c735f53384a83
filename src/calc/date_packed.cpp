// Functions on the packed date/time words, through the generic bit-field
// reader and writer.  Speed is not the point here (the per-row paths use the
// fast encoders of date_rec.cpp); every access touches only the bytes its
// field spans, so a word is never read or written past its end.
#include "calc/date_packed.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include "calc/date_calendar.h"
#include "calc/date_clock.h"
#include "calc/date_internal.h"
#include "calc/date_parse.h"

using rvi::calc::report;

namespace {

// The DATE fields fill 15 + 4 + 5 = 24 bits, exactly 3 bytes. The TIME fields take 17 bits plus
// the fraction: 37 bits in 5 bytes with microseconds, 47 bits in 6 bytes with nanoseconds.
constexpr uint32_t kYearBits = 15;
constexpr uint32_t kMonthBits = 4;
constexpr uint32_t kDayBits = 5;
constexpr uint32_t kHourBits = 5;
constexpr uint32_t kMinBits = 6;
constexpr uint32_t kSecBits = 6;
constexpr uint32_t kUsecBits = 20;
constexpr uint32_t kNsecBits = 30;
constexpr int32_t kRawYearMax = 9999;
// 24855 * 86400 = 2147472000, which leaves 11647 seconds (3:14:07) below INT32_MAX.
constexpr int32_t kDiffDayLimit = 24855; // the last day count whose seconds can fit 32 bits

uint32_t frac_bits(int32_t nano)
{
    return nano != 0 ? kNsecBits : kUsecBits;
}

int32_t sign3(int64_t a, int64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Days of the months before month m of a common year; a month above 12
// counts the whole year, month 0 none.
int32_t days_before(int32_t m)
{
    if (m <= 1)
        return 0;
    if (m > 12)
        return 365;
    // Only months 2 to 12 get here, so the index stays within 1 to 11.
    return global_days_befor_month[m - 1];
}

int32_t day_in_year(int32_t y, int32_t m, int32_t d)
{
    // Day number counted from 1. For 2024-03-01 it is 59 + 1 + 1 = 61, the last 1 being the leap
    // day, which counts only from March on.
    return days_before(m) + d + (m > 2 && zvtime_is_leap_year(y) ? 1 : 0);
}

// The fraction with its trailing zeros removed, after a '.'; nothing for 0.
void put_fraction(char* p, size_t room, int32_t frac, int32_t digits)
{
    if (frac == 0) {
        *p = '\0';
        return;
    }
    // Padding on the left to the full digit count keeps the scale: 500 microseconds print as
    // ".000500" and are then trimmed to ".0005".
    int n = snprintf(p, room, ".%0*d", digits, frac);
    // A non-zero fraction has a non-zero digit at which the trimming stops, so the '.' is not left
    // alone.
    while (n > 1 && p[n - 1] == '0')
        p[--n] = '\0';
}

// Shared by both text writers. Unvalidated words still fit the buffer: the longest date and time,
// "-22768-15-31 31:63:63", has 21 characters, and a full 30-bit fraction adds '.' and 10 digits,
// which makes 33 bytes with the terminator.
int32_t dt_to_char(const uint8_t* dt, int32_t nano, char* buf)
{
    int32_t y, mo, d, h, mi, s, f;
    zv_date_decode(dt, &y, &mo, &d);
    zv_time_decode_low(dt + ZVDT_TIME_OFF, &h, &mi, &s, &f, nano);
    const int n = snprintf(buf, ZVDT_TEXT_MIN, "%d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    put_fraction(buf + n, ZVDT_TEXT_MIN - static_cast<size_t>(n), f, nano != 0 ? 9 : 6);
    return 1;
}

int32_t time_validate_low(const uint8_t* time, int32_t nano)
{
    int32_t h, mi, s, f;
    zv_time_decode_low(time, &h, &mi, &s, &f, nano);
    const int32_t fmax = nano != 0 ? ZVTIME_FRAC_MAX : 999999;
    // No lower bounds are tested because the fields are read as unsigned bits. The upper ones are
    // needed: 5 bits hold hours up to 31, 6 bits hold values up to 63, and 20 bits hold fractions
    // up to 1048575.
    if (h > 23 || mi >= 60 || s >= 60 || f > fmax)
        return report(ZVDT_EC_INVALID_DATE, __FILE__, __LINE__);
    return 0;
}

struct style_row {
    int16_t style;
    const char* text;
};

// Adding 100 to styles 1 to 7 and 10 to 12 widens the year from yy to yyyy: 1 is "mm/dd/yy", 101
// is "mm/dd/yyyy". Styles 0, 8, 9, 13, 14, 20 and 21 have the same text as their partners 100
// higher.
constexpr style_row kStyles[] = {
    {0, "mon dd yyyy hh:mi AM"},
    {1, "mm/dd/yy"},
    {2, "yy.mm.dd"},
    {3, "dd/mm/yy"},
    {4, "dd.mm.yy"},
    {5, "dd-mm-yy"},
    {6, "dd mon yy"},
    {7, "Mon dd, yy"},
    {8, "hh:mi:ss"},
    {9, "mon dd yyyy hh:mi:ss:ms AM"},
    {10, "mm-dd-yy"},
    {11, "yy/mm/dd"},
    {12, "yymmdd"},
    {13, "dd mon yyyy hh24:mi:ss:ms"},
    {14, "hh24:mi:ss:ms"},
    {20, "yyyy-mm-dd hh24:mi:ss"},
    {21, "yyyy-mm-dd hh24:mi:ss.ms"},
    {22, "mm/dd/yy hh:mi:ss AM"},
    {23, "yyyy-mm-dd"},
    {24, "hh:mi:ss"},
    {25, "yyyy-mm-dd hh24:mi:ss.ms"},
    {100, "mon dd yyyy hh:mi AM"},
    {101, "mm/dd/yyyy"},
    {102, "yyyy.mm.dd"},
    {103, "dd/mm/yyyy"},
    {104, "dd.mm.yyyy"},
    {105, "dd-mm-yyyy"},
    {106, "dd mon yyyy"},
    {107, "Mon dd, yyyy"},
    {108, "hh:mi:ss"},
    {109, "mon dd yyyy hh:mi:ss:ms AM"},
    {110, "mm-dd-yyyy"},
    {111, "yyyy/mm/dd"},
    {112, "yyyymmdd"},
    {113, "dd mon yyyy hh24:mi:ss:ms"},
    {114, "hh24:mi:ss:ms"},
    {120, "yyyy-mm-dd hh24:mi:ss"},
    {121, "yyyy-mm-dd hh24:mi:ss.ms"},
    {126, "yyyy-MM-ddtzh hh:mi:ss.ms"},
    {127, "yyyy-MM-ddtzh hh:mi:ss.ff"},
    {130, "dd mon yyyy hh:mi:ss:ms AM"},
    {131, "dd/mm/yyyy hh:mi:ss:ms AM"},
};

} // namespace

extern "C" {

// ---- bit access ----
uint32_t zvdt_getbit(const uint8_t* bytes, uint32_t position, uint32_t width)
{
    const uint32_t first = position / 8;
    const uint32_t last = (position + width - 1) / 8;
    // 64 bits are needed because a 32-bit field that starts at bit 7 of a byte spans 39 bits,
    // hence five bytes. Building the value byte by byte also makes the result independent of the
    // machine's byte order and of alignment.
    uint64_t w = 0;
    for (uint32_t i = first; i <= last; ++i)
        w |= static_cast<uint64_t>(bytes[i]) << (8 * (i - first));
    // Width 32 has its own constant, and the shift is done in 64 bits for the narrower widths.
    const uint64_t mask = width >= 32 ? 0xFFFFFFFFull : ((1ull << width) - 1);
    return static_cast<uint32_t>((w >> (position % 8)) & mask);
}

void zvdt_setbit(uint8_t* bytes, uint32_t position, uint32_t width, uint32_t value)
{
    const uint32_t first = position / 8;
    const uint32_t last = (position + width - 1) / 8;
    const uint32_t s = position % 8;
    // The mask marks the field's bits within the spanned bytes, and value bits beyond the width
    // are cut off without a report. For the month, at position 15 with width 4, s is 7 and the
    // mask is 0x780.
    const uint64_t mask = (width >= 32 ? 0xFFFFFFFFull : ((1ull << width) - 1)) << s;
    const uint64_t bits = (static_cast<uint64_t>(value) << s) & mask;
    for (uint32_t i = first; i <= last; ++i) {
        const uint32_t sh = 8 * (i - first);
        const uint8_t m = static_cast<uint8_t>(mask >> sh);
        // Each byte merges old and new bits under its share of the mask. Month 12 gives bits
        // 0x600: byte 1 changes only its top bit, to 0, and byte 2 gets 6 in its low three bits,
        // so the year and day beside it survive.
        bytes[i] = static_cast<uint8_t>((bytes[i] & ~m) | (static_cast<uint8_t>(bits >> sh) & m));
    }
}

// ---- getters ----
int32_t zvdt_getyear(const uint8_t* date)
{
    const int32_t raw = static_cast<int32_t>(zvdt_getbit(date, ZVDT_YEAR_POS, kYearBits));
    // Negative years are stored modulo 32768: year -1 is raw 32767, and 32767 - 32768 gives -1
    // again. Raw values from 10000 up are therefore not available for positive years.
    return raw > kRawYearMax ? raw - 32768 : raw;
}

int32_t zv_date_get_year(const uint8_t* date)
{
    return zvdt_getyear(date);
}

int32_t zv_date_get_month(const uint8_t* date)
{
    return static_cast<int32_t>(zvdt_getbit(date, ZVDT_MONTH_POS, kMonthBits));
}

int32_t zv_date_get_day(const uint8_t* date)
{
    return static_cast<int32_t>(zvdt_getbit(date, ZVDT_DAY_POS, kDayBits));
}

int32_t zv_time_get_hour(const uint8_t* time)
{
    return static_cast<int32_t>(zvdt_getbit(time, ZVDT_HOUR_POS, kHourBits));
}

int32_t zv_time_get_min(const uint8_t* time)
{
    return static_cast<int32_t>(zvdt_getbit(time, ZVDT_MIN_POS, kMinBits));
}

int32_t zv_time_get_sec(const uint8_t* time)
{
    return static_cast<int32_t>(zvdt_getbit(time, ZVDT_SEC_POS, kSecBits));
}

int32_t zv_time_get_msec(const uint8_t* time)
{
    return zv_time_get_msec_low(time, 0);
}

int32_t zv_time_get_msec_low(const uint8_t* time, int32_t nano)
{
    // The flag must match the form the word was written in: the 20-bit read of a nanosecond word
    // would return only the low part of its fraction.
    return static_cast<int32_t>(zvdt_getbit(time, ZVDT_FRAC_POS, frac_bits(nano)));
}

int32_t zvdt_get_year(const uint8_t* dt)
{
    // The DATE word sits at byte 0 of both DATETIME forms, so the date getters work on the
    // DATETIME pointer unchanged; only the time getters add ZVDT_TIME_OFF.
    return zvdt_getyear(dt);
}
int32_t zvdt_get_month(const uint8_t* dt)
{
    return zv_date_get_month(dt);
}
int32_t zvdt_get_day(const uint8_t* dt)
{
    return zv_date_get_day(dt);
}
int32_t zvdt_get_hour(const uint8_t* dt)
{
    return zv_time_get_hour(dt + ZVDT_TIME_OFF);
}
int32_t zvdt_get_min(const uint8_t* dt)
{
    return zv_time_get_min(dt + ZVDT_TIME_OFF);
}
int32_t zvdt_get_sec(const uint8_t* dt)
{
    return zv_time_get_sec(dt + ZVDT_TIME_OFF);
}
int32_t zvdt_get_msec(const uint8_t* dt)
{
    return zv_time_get_msec_low(dt + ZVDT_TIME_OFF, 0);
}
int32_t zvdt2_get_year(const uint8_t* dt)
{
    return zvdt_getyear(dt);
}
int32_t zvdt2_get_month(const uint8_t* dt)
{
    return zv_date_get_month(dt);
}
int32_t zvdt2_get_day(const uint8_t* dt)
{
    return zv_date_get_day(dt);
}
int32_t zvdt2_get_hour(const uint8_t* dt)
{
    return zv_time_get_hour(dt + ZVDT_TIME_OFF);
}
int32_t zvdt2_get_min(const uint8_t* dt)
{
    return zv_time_get_min(dt + ZVDT_TIME_OFF);
}
int32_t zvdt2_get_sec(const uint8_t* dt)
{
    return zv_time_get_sec(dt + ZVDT_TIME_OFF);
}
int32_t zvdt2_get_msec(const uint8_t* dt)
{
    return zv_time_get_msec_low(dt + ZVDT_TIME_OFF, 1);
}

uint8_t* zvdt_get_date_from_datetime(uint8_t* dt)
{
    // Returns a pointer into the caller's word, not a copy, so writes through it change the
    // DATETIME.
    return dt;
}

uint8_t* zvdt_get_time_from_datetime(uint8_t* dt)
{
    return dt + ZVDT_TIME_OFF;
}

// ---- setters ----
void zv_date_set_year(uint8_t* date, int32_t year)
{
    // A negative year spills into bit 15, the lowest month bit: -1 writes 0xFFFF. Setting the
    // month afterwards repairs that bit, whereas setting the year last would damage a month
    // already stored.
    zvdt_setbit(date, ZVDT_YEAR_POS, ZVDT_YEAR_SET_WIDTH, static_cast<uint16_t>(year));
}
void zv_date_set_month(uint8_t* date, int32_t month)
{
    zvdt_setbit(date, ZVDT_MONTH_POS, kMonthBits, static_cast<uint32_t>(month));
}
void zv_date_set_day(uint8_t* date, int32_t day)
{
    zvdt_setbit(date, ZVDT_DAY_POS, kDayBits, static_cast<uint32_t>(day));
}
void zv_time_set_hour(uint8_t* time, int32_t hour)
{
    zvdt_setbit(time, ZVDT_HOUR_POS, kHourBits, static_cast<uint32_t>(hour));
}
void zv_time_set_min(uint8_t* time, int32_t minute)
{
    zvdt_setbit(time, ZVDT_MIN_POS, kMinBits, static_cast<uint32_t>(minute));
}
void zv_time_set_sec(uint8_t* time, int32_t second)
{
    zvdt_setbit(time, ZVDT_SEC_POS, kSecBits, static_cast<uint32_t>(second));
}
void zv_time_set_msec(uint8_t* time, int32_t usec)
{
    zv_time_set_msec_low(time, usec, 0);
}
void zv_time_set_msec_low(uint8_t* time, int32_t fraction, int32_t nano)
{
    // With nano 0 only 20 bits are written, so on a nanosecond word the upper 10 bits of the
    // fraction would keep their old content.
    zvdt_setbit(time, ZVDT_FRAC_POS, frac_bits(nano), static_cast<uint32_t>(fraction));
}
void zvdt_set_year(uint8_t* dt, int32_t year)
{
    zv_date_set_year(dt, year);
}
void zvdt_set_month(uint8_t* dt, int32_t month)
{
    zv_date_set_month(dt, month);
}
void zvdt_set_day(uint8_t* dt, int32_t day)
{
    zv_date_set_day(dt, day);
}
void zvdt_set_hour(uint8_t* dt, int32_t hour)
{
    zv_time_set_hour(dt + ZVDT_TIME_OFF, hour);
}
void zvdt_set_min(uint8_t* dt, int32_t minute)
{
    zv_time_set_min(dt + ZVDT_TIME_OFF, minute);
}
void zvdt_set_sec(uint8_t* dt, int32_t second)
{
    zv_time_set_sec(dt + ZVDT_TIME_OFF, second);
}
void zvdt_set_msec(uint8_t* dt, int32_t usec)
{
    zv_time_set_msec_low(dt + ZVDT_TIME_OFF, usec, 0);
}
void zvdt2_set_msec(uint8_t* dt, int32_t nsec)
{
    zv_time_set_msec_low(dt + ZVDT_TIME_OFF, nsec, 1);
}

// ---- building and taking apart ----
void zvdt_clear_date_info(uint8_t* date)
{
    memset(date, 0, ZVDT_DATE_LEN);
}

void zvdt_clear_dt_info(uint8_t* dt, int32_t nano)
{
    // The length follows the flag, so dt must have room for the longer form when nano is non-zero.
    memset(dt, 0, nano != 0 ? ZVDT2_LEN : ZVDT_LEN);
}

void zvdt_date_encode(uint8_t* date, int32_t year, int32_t month, int32_t day)
{
    zvdt_clear_date_info(date);
    zv_date_set_year(date, year);
    zv_date_set_month(date, month);
    zv_date_set_day(date, day);
}

void zvdt_encode_low(uint8_t* dt, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                     int32_t second, int32_t fraction, int32_t nano)
{
    // Clearing first also zeroes the bits no field covers (37 to 39 of the microsecond TIME word,
    // 47 of the nanosecond one), so that equal field values give identical bytes.
    zvdt_clear_dt_info(dt, nano);
    zvdt_set_year(dt, year);
    // Has to stay after the year, whose 16-bit write overlaps the month's lowest bit.
    zvdt_set_month(dt, month);
    zvdt_set_day(dt, day);
    zvdt_set_hour(dt, hour);
    zvdt_set_min(dt, minute);
    zvdt_set_sec(dt, second);
    zv_time_set_msec_low(dt + ZVDT_TIME_OFF, fraction, nano);
}

void zvdt_encode(uint8_t* dt, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                 int32_t second, int32_t usec)
{
    zvdt_encode_low(dt, year, month, day, hour, minute, second, usec, 0);
}

void zvdt2_encode(uint8_t* dt, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                  int32_t second, int32_t nsec)
{
    zvdt_encode_low(dt, year, month, day, hour, minute, second, nsec, 1);
}

void zv_date_decode(const uint8_t* date, int32_t* year, int32_t* month, int32_t* day)
{
    *year = zv_date_get_year(date);
    *month = zv_date_get_month(date);
    *day = zv_date_get_day(date);
}

void zv_time_decode(const uint8_t* time, int32_t* hour, int32_t* minute, int32_t* second, int32_t* usec)
{
    zv_time_decode_low(time, hour, minute, second, usec, 0);
}

void zv_time_decode_low(const uint8_t* time, int32_t* hour, int32_t* minute, int32_t* second,
                        int32_t* fraction, int32_t nano)
{
    *hour = zv_time_get_hour(time);
    *minute = zv_time_get_min(time);
    *second = zv_time_get_sec(time);
    *fraction = zv_time_get_msec_low(time, nano);
}

void zvdt_decode(const uint8_t* dt, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                 int32_t* minute, int32_t* second, int32_t* usec)
{
    zv_date_decode(dt, year, month, day);
    zv_time_decode_low(dt + ZVDT_TIME_OFF, hour, minute, second, usec, 0);
}

void zvdt2_decode(const uint8_t* dt, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                  int32_t* minute, int32_t* second, int32_t* nsec)
{
    zv_date_decode(dt, year, month, day);
    zv_time_decode_low(dt + ZVDT_TIME_OFF, hour, minute, second, nsec, 1);
}

// ---- validation ----
int32_t zvdt_date_validate(const uint8_t* date)
{
    // Compares the raw bytes before any field is decoded, since the range test below would reject
    // month 0 and day 0.
    if (date[0] == 0 && date[1] == 0 && date[2] == 0)
        return 0;
    int32_t y, m, d;
    zv_date_decode(date, &y, &m, &d);
    // The month range is tested before zvtime_month_end_day, so that function is called only with
    // months 1 to 12.
    if (y < ZVTIME_YEAR_MIN || y > ZVTIME_YEAR_MAX || m < 1 || m > 12 || d < 1 ||
        d > zvtime_month_end_day(y, m))
        return report(ZVDT_EC_INVALID_DATE, __FILE__, __LINE__);
    return 0;
}

int32_t zvdt_time_validate(const uint8_t* time)
{
    return time_validate_low(time, 0);
}

int32_t zvdt2_time_validate(const uint8_t* time)
{
    return time_validate_low(time, 1);
}

int32_t zvdt_datetime_validate(const uint8_t* dt)
{
    const int32_t rc = zvdt_date_validate(dt);
    // A bad date ends the check and its code is returned without looking at the time, so one call
    // reports at most one error. An all-zero date passes and its time is still checked.
    return rc != 0 ? rc : zvdt_time_validate(dt + ZVDT_TIME_OFF);
}

int32_t zvdt2_datetime_validate(const uint8_t* dt)
{
    const int32_t rc = zvdt_date_validate(dt);
    return rc != 0 ? rc : zvdt2_time_validate(dt + ZVDT_TIME_OFF);
}

// ---- comparison ----
int32_t zvdt_date_cmp(const uint8_t* a, const uint8_t* b)
{
    // Compares decoded fields, from the largest unit down, rather than raw words: a negative year
    // has a larger raw value than a positive one and would sort after it.
    int32_t c = sign3(zv_date_get_year(a), zv_date_get_year(b));
    if (c == 0)
        c = sign3(zv_date_get_month(a), zv_date_get_month(b));
    if (c == 0)
        c = sign3(zv_date_get_day(a), zv_date_get_day(b));
    return c;
}

int32_t zvdt_time_cmp_low(const uint8_t* a, const uint8_t* b, int32_t nano)
{
    int32_t c = sign3(zv_time_get_hour(a), zv_time_get_hour(b));
    if (c == 0)
        c = sign3(zv_time_get_min(a), zv_time_get_min(b));
    if (c == 0)
        c = sign3(zv_time_get_sec(a), zv_time_get_sec(b));
    // Both words must have the same form, because one flag sets the fraction width for a and b
    // alike.
    if (c == 0)
        c = sign3(zv_time_get_msec_low(a, nano), zv_time_get_msec_low(b, nano));
    return c;
}

int32_t zvdt_time_cmp(const uint8_t* a, const uint8_t* b)
{
    return zvdt_time_cmp_low(a, b, 0);
}

int32_t zvdt2_time_cmp(const uint8_t* a, const uint8_t* b)
{
    return zvdt_time_cmp_low(a, b, 1);
}

int32_t zvdt_cmp(const uint8_t* a, const uint8_t* b)
{
    const int32_t c = zvdt_date_cmp(a, b);
    return c != 0 ? c : zvdt_time_cmp_low(a + ZVDT_TIME_OFF, b + ZVDT_TIME_OFF, 0);
}

// ---- differences ----
int32_t zv_date_n_days_from_year(const uint8_t* date, int32_t base_year)
{
    int32_t y, m, d;
    zv_date_decode(date, &y, &m, &d);
    if (y < base_year)
        return -1;
    // Whole years count 365 days each, and the loop adds one for each leap year passed, so the
    // cost grows with the distance from base_year.
    int32_t n = (y - base_year) * 365;
    for (int32_t i = base_year; i < y; ++i)
        n += zvtime_is_leap_year(i);
    // The - 1 makes January 1 of base_year day 0. For 2024-03-01 and base 2023: 365 + 0 + 61 - 1 =
    // 425.
    return n + day_in_year(y, m, d) - 1;
}

int32_t zv_date_diff_day(const uint8_t* a, const uint8_t* b)
{
    const int32_t ya = zv_date_get_year(a);
    const int32_t yb = zv_date_get_year(b);
    // Taking the earlier of the two years as base keeps both counts clear of the -1 answer for
    // dates before the base. 2024-01-01 against 2023-12-31 gives 365 - 364 = 1.
    const int32_t base = ya < yb ? ya : yb;
    return zv_date_n_days_from_year(a, base) - zv_date_n_days_from_year(b, base);
}

int32_t zvdt_diff_day(const uint8_t* a, const uint8_t* b)
{
    return zv_date_diff_day(a, b);
}

int32_t zv_time_nsecs_from_midnight(const uint8_t* time)
{
    // Whole seconds, despite the nsecs in the name: 23:59:59 gives 86399.
    return zv_time_get_hour(time) * 3600 + zv_time_get_min(time) * 60 + zv_time_get_sec(time);
}

int32_t zv_time_diff_sec(const uint8_t* a, const uint8_t* b)
{
    return zv_time_nsecs_from_midnight(a) - zv_time_nsecs_from_midnight(b);
}

int32_t zvdt_diff_sec(const uint8_t* a, const uint8_t* b)
{
    const int32_t d = zvdt_diff_day(a, b);
    if (d < -kDiffDayLimit)
        return INT32_MIN;
    if (d > kDiffDayLimit)
        return INT32_MAX;
    // The sum is formed in 64 bits because the time part can still carry it out of range: 24855
    // days and 4 hours make 2147486400, above INT32_MAX, and the tests below then clamp it.
    const int64_t s =
        static_cast<int64_t>(d) * 86400 + zv_time_diff_sec(a + ZVDT_TIME_OFF, b + ZVDT_TIME_OFF);
    if (s > INT32_MAX)
        return INT32_MAX;
    if (s < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(s);
}

// ---- day of week ----
// Years before 1 continue the 400-year cycle: floor division keeps the
// weekday of 0000-12-31 one before that of 0001-01-01.
int32_t zv_date_day_of_week(const uint8_t* date)
{
    using rvi::calc::floor_div;
    int32_t y, m, d;
    zv_date_decode(date, &y, &m, &d);
    const int64_t p = static_cast<int64_t>(y) - 1;
    // A year of 365 days moves the weekday by one and a leap year by two, so the completed years p
    // plus their leap days are enough. For 2024-03-01: 2023 + 505 - 20 + 5 + 61 = 2574, and 2574
    // mod 7 = 5, Friday.
    const int64_t sum = p + floor_div(p, 4) - floor_div(p, 100) + floor_div(p, 400) + day_in_year(y, m, d);
    return static_cast<int32_t>(rvi::calc::floor_mod(sum, 7));
}

int32_t zvdt_day_of_week(const uint8_t* dt)
{
    return zv_date_day_of_week(dt);
}

// ---- the clock ----
void zvdt_from_time_ex(time_t t, int32_t usec, uint8_t* dt)
{
    struct tm tm;
    // A time that cannot be broken down yields an all-zero word, which the date validation
    // accepts, so callers cannot detect the failure by validating.
    if (localtime_r(&t, &tm) == nullptr) {
        zvdt_clear_dt_info(dt, 0);
        return;
    }
    // struct tm counts years from 1900 and months from 0, hence the two corrections.
    zvdt_encode(dt, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, usec);
}

void zvdt_from_time(time_t t, uint8_t* dt)
{
    zvdt_from_time_ex(t, 0, dt);
}

zvdt zvdt_now(void)
{
    zvdt w;
    zvdt_from_time(zv_local_time(), w.bytes);
    return w;
}

zvdt zvdt_now_ex(void)
{
    const time_t t = zv_local_time();
    struct timeval tv;
    rvi::calc::clock_read(&tv);
    zvdt w;
    zvdt_from_time_ex(t, static_cast<int32_t>(tv.tv_usec), w.bytes);
    return w;
}

time_t zvdt_to_time(const uint8_t* dt)
{
    struct tm tm;
    // Also clears the members not set below, which some platforms add to struct tm.
    memset(&tm, 0, sizeof tm);
    int32_t y, mo, d, h, mi, s, us;
    zvdt_decode(dt, &y, &mo, &d, &h, &mi, &s, &us);
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Tells mktime to read the fields as standard time, even on a date when daylight saving
    // applies. The fraction in us is not used, and a failing mktime passes its -1 on to the
    // caller.
    tm.tm_isdst = 0;
    return mktime(&tm);
}

int32_t zv_get_millisec(void)
{
    struct timeval tv;
    rvi::calc::clock_read(&tv);
    // The millisecond part of the current second, 0 to 999, not a running count, so differences
    // between two calls wrap every second.
    return static_cast<int32_t>(tv.tv_usec / 1000);
}

// Both results come from one clock reading, so the seconds and microseconds belong together.
int32_t zv_get_micro_sec(time_t* seconds)
{
    struct timeval tv;
    rvi::calc::clock_read(&tv);
    *seconds = tv.tv_sec;
    return static_cast<int32_t>(tv.tv_usec);
}

// ---- text ----
int32_t zvdt_to_char(const uint8_t* dt, char* buf)
{
    return dt_to_char(dt, 0, buf);
}

int32_t zvdt2_to_char(const uint8_t* dt, char* buf)
{
    return dt_to_char(dt, 1, buf);
}

int32_t zv_date_to_char(const uint8_t* date, char* buf)
{
    // Validating first keeps buf untouched on failure. An all-zero word passes and prints as
    // "0-00-00".
    if (zvdt_date_validate(date) != 0)
        return 0;
    int32_t y, m, d;
    zv_date_decode(date, &y, &m, &d);
    snprintf(buf, ZVDT_TEXT_MIN, "%d-%02d-%02d", y, m, d);
    return 1;
}

int32_t zv_time_to_char(const uint8_t* time, char* buf)
{
    if (zvdt_time_validate(time) != 0)
        return 0;
    int32_t h, mi, s, us;
    zv_time_decode(time, &h, &mi, &s, &us);
    const int n = snprintf(buf, ZVDT_TEXT_MIN, "%02d:%02d:%02d", h, mi, s);
    put_fraction(buf + n, ZVDT_TEXT_MIN - static_cast<size_t>(n), us, 6);
    return 1;
}

int32_t zvdt_from_char(const char* text, uint8_t* dt)
{
    zvtime v;
    // A null text is handed to the parser with length 0, which avoids calling strlen on null.
    const uint32_t len = text != nullptr ? static_cast<uint32_t>(strlen(text)) : 0;
    const int32_t rc = zvtime_from_char_ex(text, len, &v);
    // Only negative codes are failures; dt is left unwritten then, and the parser's code is
    // returned after being reported.
    if (rc < 0)
        return report(rc, __FILE__, __LINE__);
    zvdt_encode_fast(v, dt);
    return rc;
}

int32_t char_to_time(const char* text, int64_t* packed)
{
    uint8_t dt[ZVDT_LEN];
    const int32_t rc = zvdt_from_char(text, dt);
    if (rc < 0)
        return rc;
    // Goes through unsigned so that times before 1970 can be shifted left without shifting a
    // negative value.
    const uint64_t secs = static_cast<uint64_t>(static_cast<int64_t>(zvdt_to_time(dt)));
    *packed = static_cast<int64_t>(secs << 20 | static_cast<uint32_t>(zvdt_get_msec(dt)));
    return rc;
}

int32_t time_to_char(int64_t packed, char* buf)
{
    uint8_t dt[ZVDT_LEN];
    // Undoes the packing of char_to_time: 1 second and 500000 microseconds are stored as 1048576 +
    // 500000 = 1548576, which splits into 1 and 500000 again. The 20-bit mask suffices because
    // 999999 is below 1048576.
    zvdt_from_time_ex(static_cast<time_t>(packed >> 20), static_cast<int32_t>(packed & 0xFFFFF), dt);
    return zvdt_to_char(dt, buf);
}

const char* zvdt_fmt_str_by_style(int32_t style)
{
    // A linear search over a small table. The 16-bit table value is widened for the comparison, so
    // a large argument such as 65537 does not match style 1. The returned text is a string literal
    // and must not be freed.
    for (const style_row& r : kStyles)
        if (r.style == style)
            return r.text;
    return nullptr;
}

} // extern "C"

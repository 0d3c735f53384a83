// Default text of date/time values and the refresh of the cached current
// time.
//
// The text is built digit pair by digit pair from a table rather than
// through printf: type conversion writes it once per fetched value.
#include "calc/date_text.h"

#include <stdio.h>
#include <string.h>

#include "calc/date_calendar.h"
#include "calc/date_clock.h"
#include "util/ticks.h"

using rvi::calc::zvtime_frac;
using rvi::calc::zvtime_tz_of;

namespace {

constexpr char kPairs[] = "00010203040506070809"
                          "10111213141516171819"
                          "20212223242526272829"
                          "30313233343536373839"
                          "40414243444546474849"
                          "50515253545556575859"
                          "60616263646566676869"
                          "70717273747576777879"
                          "80818283848586878889"
                          "90919293949596979899";

constexpr uint32_t kPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

constexpr int32_t kPrecAll = -1;
constexpr int32_t kFracDigits = 9;
constexpr int32_t kGapYear = 1582;
constexpr int32_t kGapEnd = 15;

// Two digits of n; a field of a damaged value above 99 keeps its last two,
// so the text never outgrows the buffer sizes callers are told.
inline char* put2(char* p, uint32_t n)
{
    memcpy(p, kPairs + 2 * (n % 100), 2);
    return p + 2;
}

// The year as "%d".  A damaged year below -9999 keeps its last four digits:
// five characters at most either way.
inline char* put_year(char* p, int32_t y)
{
    uint32_t a;
    if (y < 0) {
        *p++ = '-';
        a = static_cast<uint32_t>(-y) % 10000;
    } else {
        a = static_cast<uint32_t>(y);
    }
    if (a >= 100) {
        const uint32_t hi = a / 100;
        if (hi >= 100) {
            *p++ = static_cast<char>('0' + hi / 100);
            p = put2(p, hi);
        } else if (hi >= 10) {
            p = put2(p, hi);
        } else {
            *p++ = static_cast<char>('0' + hi);
        }
        return put2(p, a);
    }
    if (a >= 10)
        return put2(p, a);
    *p++ = static_cast<char>('0' + a);
    return p;
}

// n (below 10^digits) as exactly digits digits, zero-padded.
inline char* put_fixed(char* p, uint32_t n, int32_t digits)
{
    char* q = p + digits;
    for (int32_t left = digits; left >= 2; left -= 2) {
        q -= 2;
        memcpy(q, kPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (q != p)
        *p = static_cast<char>('0' + n % 10);
    return p + digits;
}

// The fraction part after the seconds.  Only -1 keeps its own meaning; any
// other precision counts by its low 12 bits with 9 digits at most, which
// also keeps a TIME column's scale word (flags above bit 11) from asking for
// more digits than the buffer holds.
char* put_frac(char* p, uint32_t frac, int32_t prec)
{
    // A damaged fraction above 999999999 keeps its last nine digits.
    if (frac >= kPow10[kFracDigits])
        frac %= kPow10[kFracDigits];
    if (prec == kPrecAll) {
        if (frac == 0)
            return p;
        *p++ = '.';
        char* end = put_fixed(p, frac, kFracDigits);
        while (end[-1] == '0')
            --end;
        return end;
    }
    int32_t digits = prec & ZVTIME_PREC_DIGITS_MASK;
    if (digits == 0)
        return p;
    if (digits > kFracDigits)
        digits = kFracDigits;
    *p++ = '.';
    return put_fixed(p, frac / kPow10[kFracDigits - digits], digits);
}

// " +hh:mm"; a damaged zone beyond 99 hours keeps the last two digits.
char* put_zone(char* p, int32_t zone)
{
    *p++ = ' ';
    *p++ = zone < 0 ? '-' : '+';
    const uint32_t a = static_cast<uint32_t>(zone < 0 ? -zone : zone);
    p = put2(p, a / 60);
    *p++ = ':';
    return put2(p, a % 60);
}

char* put_date(char* p, const zvtime& v, bool adjust)
{
    const int32_t y = v.year;
    uint32_t d = v.day;
    if (adjust && y == kGapYear && zvtime_cmp_with_glgl(y, v.month, static_cast<int32_t>(d)) == 0)
        d = kGapEnd;
    p = put_year(p, y);
    *p++ = '-';
    p = put2(p, v.month);
    *p++ = '-';
    return put2(p, d);
}

char* put_time(char* p, const zvtime& v, int32_t prec)
{
    p = put2(p, v.hour);
    *p++ = ':';
    p = put2(p, v.minute);
    *p++ = ':';
    p = put2(p, v.second);
    return put_frac(p, static_cast<uint32_t>(zvtime_frac(v)), prec);
}

} // namespace

extern "C" {

char global_cur_dt_str[32] = {0};
uint32_t global_cur_tick_count = 0;

int32_t zvtime_to_char_low(zvtime v, uint16_t dtype, int32_t prec, int32_t adjust, char* buf)
{
    char* p = buf;
    switch (dtype) {
    case ZVTIME_DT_DATE:
        p = put_date(p, v, adjust != 0);
        break;
    case ZVTIME_DT_TIME:
        p = put_time(p, v, prec);
        break;
    case ZVTIME_DT_TIME_TZ:
        p = put_time(p, v, prec);
        p = put_zone(p, zvtime_tz_of(v));
        break;
    case ZVTIME_DT_TIMESTAMP:
    case ZVTIME_DT_TIMESTAMP_NS:
        p = put_date(p, v, adjust != 0);
        *p++ = ' ';
        p = put_time(p, v, prec);
        break;
    case ZVTIME_DT_TIMESTAMP_TZ:
    case ZVTIME_DT_TIMESTAMP_TZ_NS:
        p = put_date(p, v, adjust != 0);
        *p++ = ' ';
        p = put_time(p, v, prec);
        p = put_zone(p, zvtime_tz_of(v));
        break;
    default:
        return 0;
    }
    *p = '\0';
    return 0;
}

int32_t zvtime_to_char(zvtime v, uint16_t dtype, int32_t prec, char* buf)
{
    return zvtime_to_char_low(v, dtype, prec, 1, buf);
}

int32_t zvtime_to_char_without_adjust(zvtime v, uint16_t dtype, int32_t prec, char* buf)
{
    return zvtime_to_char_low(v, dtype, prec, 0, buf);
}

int32_t datetime_to_char(zvtime v, char* buf)
{
    static const char kHead[] = "DATETIME '";
    memcpy(buf, kHead, sizeof kHead - 1);
    char* p = buf + sizeof kHead - 1;
    zvtime_to_char_low(v, ZVTIME_DT_TIMESTAMP, kPrecAll, 1, p);
    p += strlen(p);
    *p++ = '\'';
    *p = '\0';
    return 1;
}

int32_t time_now_to_str(char* buf)
{
    // Microseconds of the local clock; the text shows milliseconds, cut.
    const zvtime v = zvtime_now(6);
    const int n = snprintf(buf, ZVTIME_NOW_TEXT_MAX, "%04d-%02d-%02d %02d:%02d:%02d:%03d", v.year, v.month,
                           v.day, v.hour, v.minute, v.second, zvtime_frac(v) / 1000000);
    return n < ZVTIME_NOW_TEXT_MAX ? n : ZVTIME_NOW_TEXT_MAX - 1;
}

zvtime zv_set_current_time(void* local_time)
{
    const zvtime v = zvtime_now(0);
    rvi::calc::current_time_store(v);
    zvtime_to_char_low(v, ZVTIME_DT_TIMESTAMP, kPrecAll, 1, global_cur_dt_str);
    // Unguarded by the sequence words: a reader may see the previous
    // refresh's tick or pointer, but never a torn one.
    __atomic_store_n(&global_cur_tick_count, zv_get_tick_count(), __ATOMIC_RELAXED);
    __atomic_store_n(&global_cur_local_time, local_time, __ATOMIC_RELAXED);
    return v;
}

} // extern "C"

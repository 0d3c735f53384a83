// The date/time value: building, taking apart, field access, checks, zone
// text, rounding, type reset and the session zone.
#include "calc/date_value.h"

#include <stddef.h>
#include <string.h>
#include <time.h>

#include "calc/calc_var.h"
#include "calc/date_calendar.h"
#include "calc/date_clock.h"
#include "calc/date_internal.h"

// zvtime_assign copies exactly 13 bytes over the struct and zvtime_is_empty compares it bytewise,
// so padding or a new field would break both.
static_assert(sizeof(zvtime) == 13, "the value is 13 packed bytes");
// The fraction is split around the zone: three low bytes at 7 to 9, the high byte at 12. It has to
// be read and written through zvtime_frac and zvtime_put_frac.
static_assert(offsetof(zvtime, frac_lo) == 7 && offsetof(zvtime, tz) == 10 && offsetof(zvtime, frac_hi) == 12,
              "field order is part of the stored forms");

using rvi::calc::report;
using rvi::calc::zvtime_frac;
using rvi::calc::zvtime_put_frac;

namespace {

void store(zvtime* out, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
           int32_t second, int32_t fraction, int16_t zone)
{
    // Fields are narrowed without any check, so an oversized number wraps (month 300 would be
    // stored as 44). Callers either validate first or vouch for their numbers.
    zvtime v;
    v.year = static_cast<int16_t>(year);
    v.month = static_cast<uint8_t>(month);
    v.day = static_cast<uint8_t>(day);
    v.hour = static_cast<uint8_t>(hour);
    v.minute = static_cast<uint8_t>(minute);
    v.second = static_cast<uint8_t>(second);
    zvtime_put_frac(v, fraction);
    v.tz = zone;
    *out = v;
}

// One second later, carried field by field through minute, hour, day, month
// and year; a day that lands in the 1582 gap becomes the 15th.  The year may
// pass 9999: the caller checks it.
void add_one_second(int32_t& y, int32_t& mo, int32_t& d, int32_t& h, int32_t& mi, int32_t& s)
{
    // Each level returns as soon as it does not overflow, so the larger fields change only on a
    // real carry.
    if (++s < 60)
        return;
    s = 0;
    if (++mi < 60)
        return;
    mi = 0;
    if (++h < 24)
        return;
    h = 0;
    // The day is compared with the length of the current month before the month moves. 1582-10-04
    // 23:59:59 steps to day 5, which lies in the gap and becomes 15.
    if (++d <= rvi::calc::month_days(y, mo)) {
        if (zvtime_cmp_with_glgl(y, mo, d) == 0)
            d = 15;
        return;
    }
    d = 1;
    if (++mo <= 12)
        return;
    mo = 1;
    ++y;
}

// The checks behind zvtime_time_validate and zvtime_tz_validate, here so
// that building a value calls nothing.
inline int32_t time_check(int32_t hour, int32_t minute, int32_t second, int32_t fraction)
{
    // The unsigned cast turns negative numbers into huge ones, so one comparison covers both ends
    // of the range; the checks below use the same trick.
    if (static_cast<uint32_t>(hour) > 23)
        return ZVTIME_EC_HOUR;
    if (static_cast<uint32_t>(minute) > 59)
        return ZVTIME_EC_MINUTE;
    if (static_cast<uint32_t>(second) > 59)
        return ZVTIME_EC_SECOND;
    if (static_cast<uint32_t>(fraction) > ZVTIME_FRAC_MAX)
        return ZVTIME_EC_FRACTION;
    return 0;
}

inline int32_t tz_check(int32_t zone)
{
    // ZVTIME_TZ_NONE lies outside the range of real offsets and is accepted separately.
    return (zone >= ZVTIME_TZ_MIN && zone <= ZVTIME_TZ_MAX) || zone == ZVTIME_TZ_NONE ? 0
                                                                                      : ZVTIME_EC_OVERFLOW;
}

// Stores value into a one-byte field when it lies in lo .. hi.
int32_t set_byte(uint8_t& field, int32_t value, int32_t lo, int32_t hi, int32_t code)
{
    // The test runs on the full int32_t, before the cast to one byte could wrap a bad value into
    // range.
    if (value < lo || value > hi)
        return report(code, __FILE__, __LINE__);
    field = static_cast<uint8_t>(value);
    return 0;
}

constexpr int32_t kPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

} // namespace

extern "C" {

int32_t zvtime_date_validate(int32_t year, int32_t month, int32_t day)
{
    return rvi::calc::date_check(year, month, day);
}

int32_t zvtime_time_validate(int32_t hour, int32_t minute, int32_t second, int32_t fraction)
{
    return time_check(hour, minute, second, fraction);
}

int32_t zvtime_tz_validate(int32_t zone)
{
    return tz_check(zone);
}

int32_t zvtime_datetime_validate(zvtime v)
{
    // A bad date hides a bad time, as the first failing check decides the code.
    const int32_t rc = rvi::calc::date_check(v.year, v.month, v.day);
    return rc != 0 ? rc : time_check(v.hour, v.minute, v.second, zvtime_frac(v));
}

int32_t zvtime_encode(zvtime* out, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                      int32_t second, int32_t fraction, int16_t zone)
{
    int32_t rc = rvi::calc::date_check(year, month, day);
    if (rc != 0) {
        // Only a date with all three parts 0 goes on to today's date, so 0-0-0 12:30:00 means
        // today at 12:30. Any other bad date, such as month 13, returns its code.
        if (year != 0 || month != 0 || day != 0)
            return rc;
        // No date at all: today's local date.
        const time_t now = zv_local_time();
        struct tm tm;
        localtime_r(&now, &tm);
        year = tm.tm_year + 1900;
        month = tm.tm_mon + 1;
        day = tm.tm_mday;
    }
    // Time and zone are checked after the date has been settled but before store, so a failure
    // leaves out as it was.
    rc = time_check(hour, minute, second, fraction);
    if (rc == 0)
        rc = tz_check(zone);
    if (rc != 0)
        return report(rc, __FILE__, __LINE__);
    store(out, year, month, day, hour, minute, second, fraction, zone);
    return 0;
}

void zvtime_encode_without_check(zvtime* out, int32_t year, int32_t month, int32_t day, int32_t hour,
                                 int32_t minute, int32_t second, int32_t fraction, int16_t zone)
{
    store(out, year, month, day, hour, minute, second, fraction, zone);
}

void zvtime_decode(zvtime v, int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                   int32_t* second, int32_t* fraction, int16_t* zone)
{
    zvtime_decode_date(v, year, month, day);
    zvtime_decode_time(v, hour, minute, second, fraction);
    *zone = v.tz;
}

void zvtime_decode_date(zvtime v, int32_t* year, int32_t* month, int32_t* day)
{
    *year = v.year;
    *month = v.month;
    *day = v.day;
}

void zvtime_decode_time(zvtime v, int32_t* hour, int32_t* minute, int32_t* second, int32_t* fraction)
{
    *hour = v.hour;
    *minute = v.minute;
    *second = v.second;
    *fraction = zvtime_frac(v);
}

void zvtime_assign(zvtime* out, uint64_t low, uint64_t high)
{
    // Shifting the bytes out one by one keeps the result independent of the host's byte order. The
    // year comes from the lowest 16 bits of low, and byte 7, the top of low, is the lowest
    // fraction byte. Nothing is validated.
    uint8_t bytes[13];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(low >> (8 * i));
    // Supplies the two middle fraction bytes, the zone and the high fraction byte; the top 24 bits
    // of high are ignored.
    for (int i = 0; i < 5; ++i)
        bytes[8 + i] = static_cast<uint8_t>(high >> (8 * i));
    memcpy(out, bytes, sizeof bytes);
}

int32_t zvtime_get_year(zvtime v)
{
    return v.year;
}
int32_t zvtime_get_month(zvtime v)
{
    return v.month;
}
int32_t zvtime_get_day(zvtime v)
{
    return v.day;
}
int32_t zvtime_get_hour(zvtime v)
{
    return v.hour;
}
int32_t zvtime_get_min(zvtime v)
{
    return v.minute;
}
int32_t zvtime_get_sec(zvtime v)
{
    return v.second;
}
int32_t zvtime_get_msec(zvtime v)
{
    return zvtime_frac(v);
}
int32_t zvtime_get_tz(zvtime v)
{
    return v.tz;
}
int32_t zvtime_get_zone_hour(zvtime v)
{
    // Zone -330 gives hour -5 here and minute -30 from zvtime_get_zone_min. A value without zone
    // gives 16 and 40, so test zvtime_get_tz for ZVTIME_TZ_NONE first.
    return v.tz / 60;
}
int32_t zvtime_get_zone_min(zvtime v)
{
    return v.tz % 60;
}

int32_t zvtime_set_year(zvtime* v, int32_t year)
{
    // Compared before narrowing to int16_t, where 70000 would turn into 4464 and look valid.
    if (year < ZVTIME_YEAR_MIN || year > ZVTIME_YEAR_MAX)
        return report(ZVTIME_EC_YEAR, __FILE__, __LINE__);
    v->year = static_cast<int16_t>(year);
    return 0;
}

int32_t zvtime_set_month(zvtime* v, int32_t month)
{
    // The stored day is not checked again: a value on the 31st stays on 31 when the month becomes
    // 2. Set year and month first, then the day.
    return set_byte(v->month, month, 1, 12, ZVTIME_EC_MONTH);
}

int32_t zvtime_set_day(zvtime* v, int32_t day)
{
    // Whatever part date_check objects to, the reported code is the day's, even if the stored
    // month is the bad one.
    if (rvi::calc::date_check(v->year, v->month, day) != 0)
        return report(ZVTIME_EC_DAY, __FILE__, __LINE__);
    v->day = static_cast<uint8_t>(day);
    return 0;
}

int32_t zvtime_set_hour(zvtime* v, int32_t hour)
{
    return set_byte(v->hour, hour, 0, 23, ZVTIME_EC_HOUR);
}

int32_t zvtime_set_min(zvtime* v, int32_t minute)
{
    return set_byte(v->minute, minute, 0, 59, ZVTIME_EC_MINUTE);
}

int32_t zvtime_set_sec(zvtime* v, int32_t second)
{
    return set_byte(v->second, second, 0, 59, ZVTIME_EC_SECOND);
}

int32_t zvtime_set_msec(zvtime* v, int32_t fraction)
{
    if (static_cast<uint32_t>(fraction) > ZVTIME_FRAC_MAX)
        return report(ZVTIME_EC_FRACTION, __FILE__, __LINE__);
    // The fraction's four bytes are not adjacent, so the helper spreads them; the zone between
    // them is left alone.
    zvtime_put_frac(*v, fraction);
    return 0;
}

void zvtime_set_day_fast(zvtime* v, int32_t day)
{
    // No check at all: the caller must already know that the day exists in the stored month.
    v->day = static_cast<uint8_t>(day);
}

void zvtime_set_tz(zvtime* v, int16_t zone)
{
    v->tz = zone;
}

int32_t zvtime_tz_to_str(int32_t zone, char* buf)
{
    if (tz_check(zone) != 0)
        return report(ZVTIME_EC_OVERFLOW, __FILE__, __LINE__);
    // Hours and minutes come from the absolute value and the sign from the zone itself, so -330
    // prints as -05:30 and -30 keeps its minus as -00:30.
    const int32_t a = zone < 0 ? -zone : zone;
    const int32_t h = a / 60;
    const int32_t m = a % 60;
    buf[0] = zone < 0 ? '-' : '+';
    buf[1] = static_cast<char>('0' + h / 10);
    buf[2] = static_cast<char>('0' + h % 10);
    buf[3] = ':';
    buf[4] = static_cast<char>('0' + m / 10);
    buf[5] = static_cast<char>('0' + m % 10);
    buf[6] = '\0';
    return 0;
}

int32_t zvtime_round_by_prec(zvtime v, uint16_t prec, zvtime* out)
{
    // All fields are copied into int32_t locals, which lets a carry run past a field's range
    // before it is checked and lets out point to the source value.
    int32_t y = v.year, mo = v.month, d = v.day, h = v.hour, mi = v.minute, s = v.second;
    const uint32_t frac = static_cast<uint32_t>(zvtime_frac(v));
    int64_t f = frac;
    const int32_t digits = prec & ZVTIME_PREC_DIGITS_MASK;
    // This form drops the fraction without rounding, so 59.9 seconds stay 59. It takes precedence
    // over the digit count.
    if (prec & ZVTIME_PREC_WHOLE_SECONDS) {
        f = 0;
    } else if (digits < 9 && frac <= ZVTIME_FRAC_MAX) {
        // An out-of-range fraction is left for the encode below to refuse
        // rather than rounded into a carry that would hide it.
        const int64_t u = kPow10[9 - digits];
        // With 3 digits u is 1000000: a fraction of 123456789 leaves r 456789, below half, and
        // becomes 123000000; 123500000 is exactly half and becomes 124000000.
        const int64_t r = f % u;
        f = r < u / 2 ? f - r : f - r + u;
        // Rounding up can reach exactly 1000000000, a whole second, which is carried. With 0
        // digits, 500000000 already does so, and 9999-12-31 23:59:59.5 fails with the year code.
        if (f > ZVTIME_FRAC_MAX) {
            f = 0;
            add_one_second(y, mo, d, h, mi, s);
            if (y > ZVTIME_YEAR_MAX)
                return report(ZVTIME_EC_YEAR, __FILE__, __LINE__);
        }
    }
    // Encoding checks every field again, so a bad time or zone in the source is refused here even
    // if no rounding took place. Counts of 9 digits or more arrive with the fraction unchanged.
    return zvtime_encode(out, y, mo, d, h, mi, s, static_cast<int32_t>(f), v.tz);
}

int32_t zvtime_reset(zvtime* v, int32_t dtype)
{
    switch (dtype) {
    case ZVTIME_DT_DATE:
        // A DATE keeps only its calendar fields; midnight and no zone make equal dates equal byte
        // for byte.
        v->hour = v->minute = v->second = 0;
        zvtime_put_frac(*v, 0);
        v->tz = ZVTIME_TZ_NONE;
        break;
    case ZVTIME_DT_TIME:
        // TIME loses its zone and then shares the date reset below, while TIME WITH TIME ZONE
        // enters there and keeps its zone.
        v->tz = ZVTIME_TZ_NONE;
        [[fallthrough]];
    case ZVTIME_DT_TIME_TZ:
        // A fixed date stands in for the one a time does not have, so two times never differ
        // through leftover date fields.
        v->year = 1900;
        v->month = 1;
        v->day = 1;
        break;
    case ZVTIME_DT_TIMESTAMP:
    case ZVTIME_DT_TIMESTAMP_NS:
        v->tz = ZVTIME_TZ_NONE;
        break;
    default:
        // The zoned timestamp types use every field and pass through unchanged, as does any
        // unknown code; the result is 0 for them too.
        break;
    }
    return 0;
}

int32_t zvtime_is_empty(zvtime v)
{
    // Empty is an ordinary value, 1900-01-01 00:00:00 without zone, so a real timestamp of that
    // moment counts as empty too. The same moment with zone 0 does not, since the zone bytes
    // differ.
    static const zvtime empty = {1900, 1, 1, 0, 0, 0, {0, 0, 0}, ZVTIME_TZ_NONE, 0};
    return memcmp(&v, &empty, sizeof v) == 0 ? 1 : 0;
}

int32_t zvtime_get_timezone(exec_env* env)
{
    // An attached session's zone is returned as it is; the fallback for an unset zone applies only
    // to the process-wide setting.
    if (env != nullptr && env->sess_attached)
        return env->sess_tz;
    const int16_t tz = static_cast<int16_t>(global_calc_var.default_tz);
    return tz == CALC_TZ_NONE ? CALC_TZ_DEFAULT : tz;
}

} // extern "C"

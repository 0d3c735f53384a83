// Unix seconds, clock stamps and file times of date/time values.
#include "calc/date_unix.h"

#include <string.h>
#include <sys/stat.h>

#include <stdio.h>

#include "calc/date_arith.h"
#include "calc/date_clock.h"
#include "calc/date_diff.h"
#include "calc/date_internal.h"
#include "calc/date_packed.h"
#include "calc/date_parse.h"
#include "calc/dec_arith.h"
#include "calc/dec_conv.h"
#include "calc/dec_round.h"
#include "os/storage.h"

using rvi::calc::report;

namespace {

// Bounds the microsecond part in the decimal-seconds conversion, where reaching this count carries
// one second and going below 0 borrows one.
constexpr int64_t kUsecPerSec = 1000000;
constexpr int64_t kDigitsDateOnly = 100000000; // below: YYMMDD or YYYYMMDD

// Run before narrowing to int32_t, because a count that wrapped could land inside a valid field
// range and slip past the checked setters.
bool fits_int32(int64_t n)
{
    return n >= INT32_MIN && n <= INT32_MAX;
}

// Local calendar fields of t with a fraction in nanoseconds and no zone. When localtime_r cannot
// convert t, the result is whatever zvtime_fill_empty builds, so callers get a value rather than
// an error code.
zvtime local_value(time_t t, int32_t fraction)
{
    struct tm tm;
    zvtime v;
    if (localtime_r(&t, &tm) == nullptr) {
        zvtime_fill_empty(&v);
        return v;
    }
    // struct tm counts years from 1900 and months from 0, hence the two offsets.
    zvtime_encode_without_check(&v, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                tm.tm_sec, fraction, ZVTIME_TZ_NONE);
    return v;
}

// Adds a day-time interval in place. The parts may be negative, and minutes may exceed 59, as the
// zone shift of zvtime_from_unix_time passes up to a whole zone offset there.
int32_t add_dt(zvtime* v, int32_t days, int32_t hours, int32_t minutes, int32_t seconds)
{
    interval_dt iv{days, hours, minutes, seconds, 0, XDEC_IVDT_TYPE};
    return datetime_add_interval_dt(*v, &iv, v);
}

} // namespace

extern "C" {

void zvtime_unix_build_begin_dt(zvtime* v, int16_t zone)
{
    zvtime_encode_without_check(v, 1970, 1, 1, 0, 0, 0, 0, zone);
}

int32_t zvtime_unix_timestamp(exec_env* env, zvtime v, int64_t* seconds)
{
    (void)env;
    // The starting point carries no zone, and the difference is taken in whole seconds between the
    // two sets of fields.
    zvtime begin;
    zvtime_unix_build_begin_dt(&begin, ZVTIME_TZ_NONE);
    *seconds = zvtime_datediff(ZVTIME_UNIT_SECOND, &begin, &v);
    return 0;
}

// The fraction is rounded in integers to microseconds and added as an exact
// decimal: 0.9999995 s and above becomes one whole second instead of a
// 1.000000 that a NUMBER(6, 6) cannot hold.
int32_t zvtime_unix_timestamp_num_to_dec(zvtime v, int64_t seconds, xdec* out)
{
    int32_t rc = xdec_from_int64(out, seconds, XDEC_NO_DIGIT_LIMIT);
    if (rc != 0)
        return report(rc, __FILE__, __LINE__);
    // With no fraction, out already holds the finished result from the integer conversion.
    const int32_t frac = rvi::calc::zvtime_frac(v);
    if (frac == 0)
        return 0;
    // Adding 500 before dividing rounds half up: 123456789 ns gives 123457 us, and 999999500 ns
    // gives 1000000 us, which at scale 6 adds exactly 1.
    const int64_t usec = (static_cast<int64_t>(frac) + 500) / 1000;
    xdec f, sum;
    rc = xdec_from_dec_int64(&f, usec, 6);
    if (rc == 0)
        rc = xdec_add(out, &f, &sum);
    if (rc != 0)
        return report(rc, __FILE__, __LINE__);
    *out = sum;
    return 0;
}

int32_t get_ymd_by_digit(int64_t number, zvtime* out)
{
    // Splits by decimal position: 20240131 gives c 2024, month 202401 - 202400 = 1 and day 31. A
    // negative number yields a month of 0 or less, which the checked setters refuse.
    const int64_t c = number / 10000;
    // The century is guessed only for c below 100: 69 becomes 2069, 70 becomes 1970, and 100 or
    // more is taken as the year itself.
    const int64_t year = c < 70 ? c + 2000 : (c < 100 ? c + 1900 : c);
    const int64_t month = number / 100 - c * 100;
    const int64_t day = number % 100;
    if (!fits_int32(year))
        return report(ZVTIME_EC_YEAR, __FILE__, __LINE__);
    // Year and month must be stored before the day, since zvtime_set_day checks the day against
    // the month already in out.
    int32_t rc = zvtime_set_year(out, static_cast<int32_t>(year));
    if (rc == 0)
        rc = zvtime_set_month(out, static_cast<int32_t>(month));
    if (rc == 0)
        rc = zvtime_set_day(out, static_cast<int32_t>(day));
    return rc;
}

int32_t get_hms_by_digit(int64_t number, zvtime* out)
{
    // 235959 splits into hour 23, minute 2359 - 2300 = 59 and second 59. The hour takes all
    // leading digits, so an oversized number fails in the hour check.
    const int64_t hour = number / 10000;
    const int64_t minute = number / 100 - hour * 100;
    const int64_t second = number % 100;
    if (!fits_int32(hour))
        return report(ZVTIME_EC_HOUR, __FILE__, __LINE__);
    int32_t rc = zvtime_set_hour(out, static_cast<int32_t>(hour));
    if (rc == 0)
        rc = zvtime_set_min(out, static_cast<int32_t>(minute));
    if (rc == 0)
        rc = zvtime_set_sec(out, static_cast<int32_t>(second));
    return rc;
}

int32_t zvtime_unix_timestamp_low(int64_t number, zvtime* out)
{
    // Only the upper end is tested here; negative numbers go on to the date branch and fail in its
    // setters.
    if (number > ZVTIME_UNIX_DIGITS_MAX)
        return report(ZVTIME_EC_BAD_ARG, __FILE__, __LINE__);
    if (number < kDigitsDateOnly)
        return get_ymd_by_digit(number, out);
    // 20240131123456 splits into date 20240131 and time 123456. The time fields are touched only
    // once the date has been accepted.
    const int32_t rc = get_ymd_by_digit(number / 1000000, out);
    return rc != 0 ? rc : get_hms_by_digit(number % 1000000, out);
}

int32_t zvtime_from_unix_time(int16_t zone, int32_t seconds, zvtime* out)
{
    zvtime v;
    zvtime_unix_build_begin_dt(&v, 0);
    // Each part is what remains after the larger unit: 90061 gives 1 day, 1 hour, 1 minute, 1
    // second. Division truncates toward zero, so all parts share the sign of seconds, and -1
    // becomes 1969-12-31 23:59:59.
    const int32_t days = seconds / 86400;
    const int32_t hours = seconds / 3600 - days * 24;
    const int32_t minutes = seconds / 60 - (seconds / 3600) * 60;
    int32_t rc = add_dt(&v, days, hours, minutes, seconds % 60);
    if (rc == 0 && zone != 0)
        rc = add_dt(&v, 0, 0, zone, 0);
    if (rc != 0)
        return report(rc, __FILE__, __LINE__);
    // The shifted fields are labelled zone 0 whatever zone was added. Work happens on the local v,
    // so out is untouched when an addition fails.
    v.tz = 0;
    *out = v;
    return 0;
}

// The whole seconds and the fraction in microseconds are brought to
// 0 <= fraction < 1 s: a fraction rounding to a whole second carries, and a
// negative one borrows a second, so that the value's fraction field (which
// has no sign) always holds it.
int32_t zvtime_from_unix_time_dec_to_dt(const xdec* seconds, int16_t zone, zvtime* out)
{
    // Truncation works in place, so it runs on a copy; the part left after subtraction keeps the
    // sign of the input.
    xdec whole = *seconds;
    xdec_trunc_scale(&whole);
    xdec part;
    int32_t rc = xdec_sub(seconds, &whole, &part);
    int64_t usec = 0;
    if (rc == 0)
        rc = xdec_get_dec_int64(&part, 0, 6, &usec);
    if (rc != 0)
        return report(rc, __FILE__, __LINE__);
    int64_t i = 0;
    // Checked before the carry or borrow, so that adjusting i by one cannot overflow the 64-bit
    // count.
    if (xdec_get_int64(&whole, &i) != 0 || !fits_int32(i))
        return report(ZVTIME_EC_DATA_LOSE, __FILE__, __LINE__);
    // 1.9999996 splits into 1 and 1000000 us, which becomes 2 s and 0 us. -1.5 splits into -1 and
    // -500000 us, which becomes -2 s and 500000 us.
    if (usec >= kUsecPerSec) {
        ++i;
        usec -= kUsecPerSec;
    } else if (usec < 0) {
        --i;
        usec += kUsecPerSec;
    }
    // The adjustment can push a count at the edge out of range: 2147483647 with a carry no longer
    // fits.
    if (!fits_int32(i))
        return report(ZVTIME_EC_DATA_LOSE, __FILE__, __LINE__);
    zvtime v;
    rc = zvtime_from_unix_time(zone, static_cast<int32_t>(i), &v);
    if (rc != 0)
        return rc;
    // Set afterwards because zvtime_from_unix_time takes whole seconds only. usec is below 1000000
    // here, so the product stays within nine digits.
    rvi::calc::zvtime_put_frac(v, static_cast<int32_t>(usec * 1000));
    *out = v;
    return 0;
}

zvtime zvtime_from_unix_time_2(time_t t, int32_t usec, int32_t prec)
{
    return local_value(t, prec == 0 ? 0 : zvtime_get_prec_nanosec2(prec, usec));
}

// ---- clock stamps ----
int64_t zvtime_get_orascn(void)
{
    const int64_t secs = static_cast<int64_t>(zv_local_time()) - ZVTIME_ORASCN_BASE;
    // The shift is done unsigned because secs is negative before the base. Milliseconds stay below
    // 1024, so they fill the low 10 bits without touching the seconds.
    return static_cast<int64_t>(static_cast<uint64_t>(secs) << 10) | zv_get_millisec();
}

int64_t zvtime_get_orascn_by_unix_msec(int64_t msec)
{
    // One millisecond before the base gives secs -1 and remainder 999, so the stamp is -1024 | 999
    // = -25; decoding returns -1 and 999.
    const int64_t secs = rvi::calc::floor_div(msec, 1000) - ZVTIME_ORASCN_BASE;
    return static_cast<int64_t>(static_cast<uint64_t>(secs) << 10) | rvi::calc::floor_mod(msec, 1000);
}

void zvtime_orascn_decode(int64_t stamp, int64_t* seconds, uint32_t* msec)
{
    *seconds = (stamp >> 10) + ZVTIME_ORASCN_BASE;
    *msec = static_cast<uint32_t>(stamp & 0x3FF);
}

zvtime zvtime_cvt_rrec_time(int64_t packed)
{
    // The low 20 bits hold up to 1048575, enough for 999999 microseconds; times 1000 they become
    // the nanoseconds local_value expects.
    return local_value(static_cast<time_t>(packed >> 20), static_cast<int32_t>(packed & 0xFFFFF) * 1000);
}

// ---- file times ----
int32_t zvtime_ltime_to_char(time_t t, char* buf)
{
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr) {
        buf[0] = '\0';
        return 0;
    }
    const int n = snprintf(buf, ZVTIME_LTIME_TEXT_MAX, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                           tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // snprintf returns the length it wanted, so a cut text reports the 31 characters actually
    // stored.
    return n < ZVTIME_LTIME_TEXT_MAX ? n : ZVTIME_LTIME_TEXT_MAX - 1;
}

int32_t zvtime_get_file_create_time(const char* path, zvtime* out, int32_t which)
{
    // Tested before the path, so a bad selector gives its own code even when path is null.
    if (which != 0 && which != 1)
        return report(ZVTIME_EC_BAD_PARAM, __FILE__, __LINE__);
    if (path == nullptr)
        return report(ZVTIME_EC_FILE_STAT, __FILE__, __LINE__);
    int64_t ctime_s = 0, mtime_s = 0;
    if (os_file_path_is_asm(path)) {
        const int32_t rc = os_asm_get_file_create_time(path, &ctime_s, &mtime_s);
        if (rc < 0)
            return report(rc, __FILE__, __LINE__);
        // 0: no back end answered, or no such file there.
        if (rc == 0)
            return report(ZVTIME_EC_FILE_STAT, __FILE__, __LINE__);
    } else {
        struct stat st;
        if (stat(path, &st) != 0)
            return report(ZVTIME_EC_FILE_STAT, __FILE__, __LINE__);
        // st_ctime is the time of the last status change, not of creation.
        ctime_s = st.st_ctime;
        mtime_s = st.st_mtime;
    }
    char text[ZVTIME_LTIME_TEXT_MAX];
    // The time takes a detour through text: it is written as local time and parsed back, which
    // drops anything below a second.
    const int32_t n = zvtime_ltime_to_char(static_cast<time_t>(which == 0 ? ctime_s : mtime_s), text);
    if (n == 0)
        return report(ZVTIME_EC_FILE_STAT, __FILE__, __LINE__);
    // Only negative parser results count as failure; a positive one is turned into 0.
    const int32_t rc = zvtime_from_char_ex(text, static_cast<uint32_t>(n), out);
    return rc < 0 ? report(rc, __FILE__, __LINE__) : 0;
}

} // extern "C"

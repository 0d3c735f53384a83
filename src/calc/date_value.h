/* The date/time value: the one in-memory form of every DATE, TIME, TIMESTAMP,
 * TIME WITH TIME ZONE and TIMESTAMP WITH TIME ZONE value of the calculus.
 *
 * `zvtime` is 13 packed bytes passed and returned by value: year (int16,
 * -4712 .. 9999, year 0 exists), month, day, hour, minute, second, the three
 * low bytes of the fraction, the zone (int16 minutes, -779 .. 840; 1000 means
 * none) and the high byte of the fraction.  The fraction counts nanoseconds;
 * its four bytes always assemble as b3 << 24 | b2 << 16 | b1 << 8 | b0.  The
 * byte order is binding: the stored forms copy these bytes and the byte-range
 * equality test compares them.
 *
 * Here: building and taking apart, single-field accessors, the checks on
 * loose fields, zone text, rounding to a fractional precision, resetting to a
 * data type and the session zone.  Results are 0 or a negative code of the
 * common error table; every failure is handed to the error watch
 * (elog_try_report_zverr) where it arises, and no failure leaves a
 * half-written value: every check precedes every store. */
#ifndef RVI_CALC_DATE_VALUE_H
#define RVI_CALC_DATE_VALUE_H

#include <stdint.h>

#include "errlog/errstk.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __attribute__((packed)) zvtime {
    int16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t frac_lo[3]; /* fraction bits 0-23, least significant byte first */
    int16_t tz;         /* minutes east of UTC; ZVTIME_TZ_NONE: no zone */
    uint8_t frac_hi;    /* fraction bits 24-31 */
} zvtime;

/* Server type codes that select what a value means. */
#define ZVTIME_DT_DATE 14
#define ZVTIME_DT_TIME 15
#define ZVTIME_DT_TIMESTAMP 16
#define ZVTIME_DT_TIME_TZ 22
#define ZVTIME_DT_TIMESTAMP_TZ 23
#define ZVTIME_DT_TIMESTAMP_NS 26
#define ZVTIME_DT_TIMESTAMP_TZ_NS 27

#define ZVTIME_YEAR_MIN (-4712)
#define ZVTIME_YEAR_MAX 9999
#define ZVTIME_TZ_MIN (-779)
#define ZVTIME_TZ_MAX 840
#define ZVTIME_TZ_NONE 1000
#define ZVTIME_FRAC_MAX 999999999
#define ZVTIME_TZ_STR_LEN 7 /* zvtime_tz_to_str's buffer */

/* Precision word: fractional digits in bits 0-11; 0x1000 WITH LOCAL TIME
 * ZONE; 0x2000 the form that keeps whole seconds only. */
#define ZVTIME_PREC_DIGITS_MASK 0xFFF
#define ZVTIME_PREC_LOCAL_TZ 0x1000
#define ZVTIME_PREC_WHOLE_SECONDS 0x2000

/* Result codes. */
#define ZVTIME_EC_OVERFLOW (-6112) /* "Datetime overflow" */
#define ZVTIME_EC_YEAR (-6132)
#define ZVTIME_EC_MONTH (-6133)
#define ZVTIME_EC_DAY (-6134)
#define ZVTIME_EC_HOUR (-6135)
#define ZVTIME_EC_MINUTE (-6136)
#define ZVTIME_EC_SECOND (-6137)
#define ZVTIME_EC_FRACTION (-6138)

/* ---- building and taking apart ---- */
/* Checks date, time and zone, then stores.  A date that fails with year,
 * month and day all 0 is replaced by today's local date. */
int32_t zvtime_encode(zvtime* out, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                      int32_t second, int32_t fraction, int16_t zone);
void zvtime_encode_without_check(zvtime* out, int32_t year, int32_t month, int32_t day, int32_t hour,
                                 int32_t minute, int32_t second, int32_t fraction, int16_t zone);
void zvtime_decode(zvtime v, int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                   int32_t* second, int32_t* fraction, int16_t* zone);
void zvtime_decode_date(zvtime v, int32_t* year, int32_t* month, int32_t* day);
void zvtime_decode_time(zvtime v, int32_t* hour, int32_t* minute, int32_t* second, int32_t* fraction);
/* Bytes 0-7 from low, bytes 8-12 from the low 40 bits of high, least
 * significant byte first. */
void zvtime_assign(zvtime* out, uint64_t low, uint64_t high);

/* ---- getters ---- */
int32_t zvtime_get_year(zvtime v);
int32_t zvtime_get_month(zvtime v);
int32_t zvtime_get_day(zvtime v);
int32_t zvtime_get_hour(zvtime v);
int32_t zvtime_get_min(zvtime v);
int32_t zvtime_get_sec(zvtime v);
int32_t zvtime_get_msec(zvtime v); /* the whole fraction, nanoseconds */
int32_t zvtime_get_tz(zvtime v);
int32_t zvtime_get_zone_hour(zvtime v); /* zone / 60, toward zero */
int32_t zvtime_get_zone_min(zvtime v);  /* zone % 60, sign of the zone */

/* ---- checked setters: the value is unchanged on failure ---- */
int32_t zvtime_set_year(zvtime* v, int32_t year);
int32_t zvtime_set_month(zvtime* v, int32_t month);
int32_t zvtime_set_day(zvtime* v, int32_t day); /* against the value's year and month */
int32_t zvtime_set_hour(zvtime* v, int32_t hour);
int32_t zvtime_set_min(zvtime* v, int32_t minute);
int32_t zvtime_set_sec(zvtime* v, int32_t second);
int32_t zvtime_set_msec(zvtime* v, int32_t fraction);
void zvtime_set_day_fast(zvtime* v, int32_t day);
void zvtime_set_tz(zvtime* v, int16_t zone);

/* ---- checks on loose fields ---- */
int32_t zvtime_date_validate(int32_t year, int32_t month, int32_t day);
int32_t zvtime_time_validate(int32_t hour, int32_t minute, int32_t second, int32_t fraction);
int32_t zvtime_tz_validate(int32_t zone);
int32_t zvtime_datetime_validate(zvtime v); /* date, then time; the zone is not checked */

/* ---- zone, rounding, type reset ---- */
/* "+hh:mm" or "-hh:mm" into buf (at least ZVTIME_TZ_STR_LEN bytes). */
int32_t zvtime_tz_to_str(int32_t zone, char* buf);
/* Rounds the fraction half up to the word's digits, carrying into the
 * seconds and beyond; out may be v. */
int32_t zvtime_round_by_prec(zvtime v, uint16_t prec, zvtime* out);
/* Clears what the type does not hold. */
int32_t zvtime_reset(zvtime* v, int32_t dtype);
int32_t zvtime_is_empty(zvtime v);
/* The session zone of env when a session is attached, else word 4 of the
 * settings (1000 read as 480). */
int32_t zvtime_get_timezone(exec_env* env);

#ifdef __cplusplus
}

namespace rvi::calc {
// Field readers for the hot paths.  A value passed by value arrives in two
// registers; g++ merges byte reads that span a field of more than one byte
// into one wide load from a stack copy, which stalls on store forwarding and
// costs more than the rest of a comparison.  The empty asm on one part of
// each field keeps the assembly in registers.
inline int32_t zvtime_tz_of(const zvtime& v)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
    int32_t hi = static_cast<int8_t>(b[11]);
    asm("" : "+r"(hi));
    return hi * 256 + b[10];
}
inline int32_t zvtime_frac(const zvtime& v)
{
    uint32_t hi = static_cast<uint32_t>(v.frac_hi) << 24;
    uint32_t mid = static_cast<uint32_t>(v.frac_lo[1]) << 8;
    asm("" : "+r"(hi), "+r"(mid));
    return static_cast<int32_t>(hi | static_cast<uint32_t>(v.frac_lo[2]) << 16 | mid | v.frac_lo[0]);
}
inline void zvtime_put_frac(zvtime& v, int32_t frac)
{
    const uint32_t f = static_cast<uint32_t>(frac);
    v.frac_lo[0] = static_cast<uint8_t>(f);
    v.frac_lo[1] = static_cast<uint8_t>(f >> 8);
    v.frac_lo[2] = static_cast<uint8_t>(f >> 16);
    v.frac_hi = static_cast<uint8_t>(f >> 24);
}
} // namespace rvi::calc
#endif

#endif

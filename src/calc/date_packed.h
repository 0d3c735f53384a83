/* Functions on the packed date/time words of calc/date_rec.h, in place and
 * without building a date/time value: bit-field access, field getters and
 * setters, building and taking apart, validation of stored words,
 * comparison, day and second differences, day of week, the system clock
 * into packed words, default text, the packed 64-bit clock value and the
 * format texts of the numeric CONVERT styles.
 *
 * Names beginning zv_date_ take a 3-byte DATE word, zv_time_ a TIME word,
 * zvdt_ an 8-byte (microseconds) and zvdt2_ a 9-byte (nanoseconds)
 * DATETIME word, whose TIME word starts at byte 3.  Functions that take a
 * nanosecond flag read or write the 30-bit fraction when it is non-zero and
 * the 20-bit one otherwise.
 *
 * These serve validation of packed batches, the subscription-log reader and
 * the text of packed values, off the per-row conversion paths (those use the
 * fast encoders and decoders).  Their day arithmetic is plain Gregorian by
 * zvtime_is_leap_year without the 1582 gap.  Only validation and the text
 * parser report failures; everything else trusts its input. */
#ifndef RVI_CALC_DATE_PACKED_H
#define RVI_CALC_DATE_PACKED_H

#include <stdint.h>
#include <time.h>

#include "calc/date_rec.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZVDT_EC_INVALID_DATE (-6123) /* "Invalid date" */
#define ZVDT_TEXT_MIN 33             /* room of the text writers */

/* Bit positions and widths of the fields. */
#define ZVDT_YEAR_POS 0
#define ZVDT_YEAR_SET_WIDTH 16 /* the setter writes 16 bits; the month rewrites bit 15 */
#define ZVDT_MONTH_POS 15
#define ZVDT_DAY_POS 19
#define ZVDT_HOUR_POS 0
#define ZVDT_MIN_POS 5
#define ZVDT_SEC_POS 11
#define ZVDT_FRAC_POS 17
#define ZVDT_TIME_OFF 3 /* byte of the TIME word in a DATETIME word */

/* ---- bit access: little-endian bit numbering across the bytes ---- */
/* The width (1 .. 32) bits at position, read from the bytes they span only. */
uint32_t zvdt_getbit(const uint8_t* bytes, uint32_t position, uint32_t width);
/* Writes the low width bits of value; the other bits of the first and last
 * byte are kept. */
void zvdt_setbit(uint8_t* bytes, uint32_t position, uint32_t width, uint32_t value);

/* ---- getters ---- */
int32_t zvdt_getyear(const uint8_t* date); /* raw above 9999 means raw - 32768 */
int32_t zv_date_get_year(const uint8_t* date);
int32_t zv_date_get_month(const uint8_t* date);
int32_t zv_date_get_day(const uint8_t* date);
int32_t zv_time_get_hour(const uint8_t* time);
int32_t zv_time_get_min(const uint8_t* time);
int32_t zv_time_get_sec(const uint8_t* time);
int32_t zv_time_get_msec(const uint8_t* time); /* microseconds */
int32_t zv_time_get_msec_low(const uint8_t* time, int32_t nano);
int32_t zvdt_get_year(const uint8_t* dt);
int32_t zvdt_get_month(const uint8_t* dt);
int32_t zvdt_get_day(const uint8_t* dt);
int32_t zvdt_get_hour(const uint8_t* dt);
int32_t zvdt_get_min(const uint8_t* dt);
int32_t zvdt_get_sec(const uint8_t* dt);
int32_t zvdt_get_msec(const uint8_t* dt); /* microseconds */
int32_t zvdt2_get_year(const uint8_t* dt);
int32_t zvdt2_get_month(const uint8_t* dt);
int32_t zvdt2_get_day(const uint8_t* dt);
int32_t zvdt2_get_hour(const uint8_t* dt);
int32_t zvdt2_get_min(const uint8_t* dt);
int32_t zvdt2_get_sec(const uint8_t* dt);
int32_t zvdt2_get_msec(const uint8_t* dt); /* nanoseconds */
uint8_t* zvdt_get_date_from_datetime(uint8_t* dt);
uint8_t* zvdt_get_time_from_datetime(uint8_t* dt);

/* ---- setters, unchecked (set the year before the month) ---- */
void zv_date_set_year(uint8_t* date, int32_t year);
void zv_date_set_month(uint8_t* date, int32_t month);
void zv_date_set_day(uint8_t* date, int32_t day);
void zv_time_set_hour(uint8_t* time, int32_t hour);
void zv_time_set_min(uint8_t* time, int32_t minute);
void zv_time_set_sec(uint8_t* time, int32_t second);
void zv_time_set_msec(uint8_t* time, int32_t usec);
void zv_time_set_msec_low(uint8_t* time, int32_t fraction, int32_t nano);
void zvdt_set_year(uint8_t* dt, int32_t year);
void zvdt_set_month(uint8_t* dt, int32_t month);
void zvdt_set_day(uint8_t* dt, int32_t day);
void zvdt_set_hour(uint8_t* dt, int32_t hour);
void zvdt_set_min(uint8_t* dt, int32_t minute);
void zvdt_set_sec(uint8_t* dt, int32_t second);
void zvdt_set_msec(uint8_t* dt, int32_t usec);
void zvdt2_set_msec(uint8_t* dt, int32_t nsec);

/* ---- building and taking apart, unchecked ---- */
void zvdt_clear_date_info(uint8_t* date);
void zvdt_clear_dt_info(uint8_t* dt, int32_t nano);
void zvdt_date_encode(uint8_t* date, int32_t year, int32_t month, int32_t day);
void zvdt_encode_low(uint8_t* dt, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                     int32_t second, int32_t fraction, int32_t nano);
void zvdt_encode(uint8_t* dt, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                 int32_t second, int32_t usec);
void zvdt2_encode(uint8_t* dt, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                  int32_t second, int32_t nsec);
void zv_date_decode(const uint8_t* date, int32_t* year, int32_t* month, int32_t* day);
void zv_time_decode(const uint8_t* time, int32_t* hour, int32_t* minute, int32_t* second, int32_t* usec);
void zv_time_decode_low(const uint8_t* time, int32_t* hour, int32_t* minute, int32_t* second,
                        int32_t* fraction, int32_t nano);
void zvdt_decode(const uint8_t* dt, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                 int32_t* minute, int32_t* second, int32_t* usec);
void zvdt2_decode(const uint8_t* dt, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                  int32_t* minute, int32_t* second, int32_t* nsec);

/* ---- validation: 0 or ZVDT_EC_INVALID_DATE ---- */
/* An all-zero DATE word passes. */
int32_t zvdt_date_validate(const uint8_t* date);
int32_t zvdt_time_validate(const uint8_t* time);
int32_t zvdt2_time_validate(const uint8_t* time);
int32_t zvdt_datetime_validate(const uint8_t* dt);
int32_t zvdt2_datetime_validate(const uint8_t* dt);

/* ---- comparison: -1, 0, 1 ---- */
int32_t zvdt_date_cmp(const uint8_t* a, const uint8_t* b);
int32_t zvdt_time_cmp(const uint8_t* a, const uint8_t* b);
int32_t zvdt2_time_cmp(const uint8_t* a, const uint8_t* b);
int32_t zvdt_time_cmp_low(const uint8_t* a, const uint8_t* b, int32_t nano);
int32_t zvdt_cmp(const uint8_t* a, const uint8_t* b);

/* ---- differences (a - b; fractions ignored) ---- */
/* Days from base-01-01 to the date; -1 for a date before it. */
int32_t zv_date_n_days_from_year(const uint8_t* date, int32_t base_year);
int32_t zv_date_diff_day(const uint8_t* a, const uint8_t* b);
int32_t zvdt_diff_day(const uint8_t* a, const uint8_t* b);
/* Seconds since midnight. */
int32_t zv_time_nsecs_from_midnight(const uint8_t* time);
int32_t zv_time_diff_sec(const uint8_t* a, const uint8_t* b);
/* Saturated to the int32 range. */
int32_t zvdt_diff_sec(const uint8_t* a, const uint8_t* b);

/* ---- day of week, 0 Sunday .. 6 Saturday; proleptic Gregorian ---- */
int32_t zv_date_day_of_week(const uint8_t* date);
int32_t zvdt_day_of_week(const uint8_t* dt);

/* ---- the clock ---- */
zvdt zvdt_now(void);    /* local time, fraction 0 */
zvdt zvdt_now_ex(void); /* with the microseconds of a second reading */
void zvdt_from_time(time_t t, uint8_t* dt);
void zvdt_from_time_ex(time_t t, int32_t usec, uint8_t* dt);
/* mktime of the local broken-down time, daylight saving marked off. */
time_t zvdt_to_time(const uint8_t* dt);
int32_t zv_get_millisec(void);
int32_t zv_get_micro_sec(time_t* seconds);

/* ---- text (buffers of at least ZVDT_TEXT_MIN bytes) ---- */
/* "%d-%02d-%02d %02d:%02d:%02d" and a fraction without trailing zeros when
 * it is non-zero; no validation.  1. */
int32_t zvdt_to_char(const uint8_t* dt, char* buf);
int32_t zvdt2_to_char(const uint8_t* dt, char* buf);
/* 1, or 0 with nothing written when the word fails validation. */
int32_t zv_date_to_char(const uint8_t* date, char* buf);
int32_t zv_time_to_char(const uint8_t* time, char* buf);
/* Default-format text into the 8-byte word; 0 or the parser's code. */
int32_t zvdt_from_char(const char* text, uint8_t* dt);
/* Text into the packed 64-bit time (seconds << 20 | microseconds). */
int32_t char_to_time(const char* text, int64_t* packed);
int32_t time_to_char(int64_t packed, char* buf);

/* The format text of a CONVERT style, or NULL for a style without one. */
const char* zvdt_fmt_str_by_style(int32_t style);

#ifdef __cplusplus
}
#endif

#endif

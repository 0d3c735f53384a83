/* Date/time values against the time counts of the world around them:
 * seconds since 1970 (the SQL UNIX_TIMESTAMP and FROM_UNIXTIME family, also
 * with decimal fractions and digit-packed dates), the system clock, the
 * packed 64-bit clock value (seconds << 20 | microseconds), compact
 * SCN-like stamps and file time stamps.
 *
 * Unix seconds and values meet on wall-clock fields: zvtime_unix_timestamp
 * never applies the value's zone (its fields count as UTC), and
 * zvtime_from_unix_time adds the caller's zone minutes after building the
 * UTC fields and labels the result zone 0.
 *
 * An SCN-like stamp is a signed 64-bit word: seconds since 1970 less
 * ZVTIME_ORASCN_BASE (2018-07-18 00:00:00 UTC) shifted left by 10, with the
 * milliseconds 0 .. 999 in the low 10 bits; stamps from before the base are
 * negative and decode with an arithmetic shift.
 *
 * Results are 0 or a negative code; every failure is handed to the error
 * watch where it arises.  Readings of the clock cannot fail. */
#ifndef RVI_CALC_DATE_UNIX_H
#define RVI_CALC_DATE_UNIX_H

#include <stdint.h>
#include <time.h>

#include "calc/date_value.h"
#include "calc/dec_value.h"
#include "errlog/errstk.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZVTIME_EC_BAD_ARG (-4702)   /* "Invalid argument value" */
#define ZVTIME_EC_DATA_LOSE (-6149) /* decimal seconds beyond 32 bits */
#define ZVTIME_EC_FILE_STAT (-2405) /* a file whose times cannot be read */
#define ZVTIME_UNIX_DIGITS_MAX 99999999999999LL
#define ZVTIME_ORASCN_BASE 1531872000LL
#define ZVTIME_LTIME_TEXT_MAX 32 /* zvtime_ltime_to_char's buffer */

/* ---- unix seconds ---- */
/* 1970-01-01 00:00:00, fraction 0, the given zone. */
void zvtime_unix_build_begin_dt(zvtime* v, int16_t zone);
/* Whole seconds from 1970-01-01 00:00:00 to the value's fields, a fraction
 * of half a second or more counting one more.  0. */
int32_t zvtime_unix_timestamp(exec_env* env, zvtime v, int64_t* seconds);
/* seconds plus the value's fraction rounded to six digits (a fraction that
 * rounds to a whole second carries into it). */
int32_t zvtime_unix_timestamp_num_to_dec(zvtime v, int64_t seconds, xdec* out);
/* YYMMDD or YYYYMMDD below 100000000, else YYYYMMDDHHMMSS (or fewer date
 * digits); fields not given keep what out held.  -4702 above
 * ZVTIME_UNIX_DIGITS_MAX, or a field code of the checked setters. */
int32_t zvtime_unix_timestamp_low(int64_t number, zvtime* out);
/* YYMMDD / YYYYMMDD into the date fields: two-digit years below 70 are
 * 20xx, 70 .. 99 19xx. */
int32_t get_ymd_by_digit(int64_t number, zvtime* out);
/* HHMMSS into the time fields. */
int32_t get_hms_by_digit(int64_t number, zvtime* out);
/* 1970-01-01 00:00:00 plus seconds, then plus zone minutes; zone 0. */
int32_t zvtime_from_unix_time(int16_t zone, int32_t seconds, zvtime* out);
/* The same for decimal seconds, the fraction rounded to microseconds.  A
 * negative count with a fraction borrows a second (-1.5 is 23:59:58.5 of
 * 1969-12-31).  -6149 when the whole seconds leave 32 bits. */
int32_t zvtime_from_unix_time_dec_to_dt(const xdec* seconds, int16_t zone, zvtime* out);
/* The local time of t with the microseconds cut to prec digits (none for
 * 0); zone 1000. */
zvtime zvtime_from_unix_time_2(time_t t, int32_t usec, int32_t prec);

/* ---- clock stamps ---- */
int64_t zvtime_get_orascn(void);
/* Instants before 1970 take floor division, so every millisecond count
 * decodes back to itself. */
int64_t zvtime_get_orascn_by_unix_msec(int64_t msec);
void zvtime_orascn_decode(int64_t stamp, int64_t* seconds, uint32_t* msec);
/* The local time of a packed 64-bit clock value; zone 1000. */
zvtime zvtime_cvt_rrec_time(int64_t packed);

/* ---- file times ---- */
/* "%d-%02d-%02d %02d:%02d:%02d" of the local time of t into buf
 * (ZVTIME_LTIME_TEXT_MAX bytes); the character count, 0 when t has no local
 * time. */
int32_t zvtime_ltime_to_char(time_t t, char* buf);
/* The status-change time (which 0) or modification time (1) of a file, to
 * the second and without zone.  -6803 for another which, -2405 when the
 * file's times cannot be read. */
int32_t zvtime_get_file_create_time(const char* path, zvtime* out, int32_t which);

#ifdef __cplusplus
}
#endif

#endif

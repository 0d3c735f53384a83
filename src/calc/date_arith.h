/* Date and time arithmetic by calendar unit: adding days, and adding a count
 * of years, quarters, months, weeks, days, hours, minutes, seconds,
 * milliseconds or microseconds to a date/time value.
 *
 * The calendar is that of date_calendar.h: one day after 1582-10-04 is
 * 1582-10-15 and one day before 1582-10-15 is 1582-10-04; a result that falls
 * into the gap moves to the 15th.  Failures are handed to the error watch
 * where they arise and returned; no failure writes a partial result. */
#ifndef RVI_CALC_DATE_ARITH_H
#define RVI_CALC_DATE_ARITH_H

#include <stdint.h>

#include "calc/date_value.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Units of zvtime_add_by_fmt; 0, 12, 13 and codes above 14 change nothing. */
#define ZVTIME_UNIT_YEAR 1
#define ZVTIME_UNIT_MONTH 2
#define ZVTIME_UNIT_DAY 3
#define ZVTIME_UNIT_HOUR 4
#define ZVTIME_UNIT_MINUTE 5
#define ZVTIME_UNIT_SECOND 6
#define ZVTIME_UNIT_MILLISECOND 7
#define ZVTIME_UNIT_QUARTER 8
#define ZVTIME_UNIT_DAY_OF_YEAR 9
#define ZVTIME_UNIT_WEEK 10
#define ZVTIME_UNIT_WEEKDAY 11
#define ZVTIME_UNIT_MICROSECOND 14

#define ZVTIME_EC_WEEK_COUNT (-6118) /* weeks × 7 beyond 32 bits */
/* N(9999-12-31) - N(-4712-01-01) less the ten gap days. */
#define ZVTIME_DAYS_ADD_MAX 5373483

/* Moves the date by days.  On failure the fields are as they were, except
 * that a gap date has already become the 15th. */
int32_t zvtime_date_add(int32_t* year, int32_t* month, int32_t* day, int32_t days);
/* Adds n of unit to the seven fields, carrying from the unit upwards; the
 * fields are written only on success. */
int32_t zvtime_add_by_fmt_inl(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                              int32_t* second, int32_t* fraction, int32_t unit, int64_t n);
/* The same on a value, the zone kept; out may be the value's own storage. */
int32_t zvtime_add_by_fmt(zvtime value, int32_t unit, int64_t n, zvtime* out);

#ifdef __cplusplus
}
#endif

#endif

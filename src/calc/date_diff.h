/* Differences between two date/time values: exact days with the 1582 gap
 * removed, rounded differences by unit (the basis of datetime - datetime as
 * an interval and of the unix timestamp), counted unit boundaries as a
 * signed 32-bit result, and YEAR TO MONTH or DAY TO SECOND intervals, with
 * or without time zones.
 *
 * Every function takes the two values as (a, b): the difference is b - a for
 * zvtime_datediff and zvtime_parse_datediff and a - b for the others.  The
 * functions that count days rewrite a date inside the 1582 gap in their
 * arguments to the 15th, as zvtime_glgl_adjust does.  Units are those of
 * date_arith.h (1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second,
 * 7 millisecond or microsecond, 8 quarter, 9 and 11 counted as days, 10 week,
 * 14 microsecond).  Failures are handed to the error watch where they arise
 * and returned; outputs are written only on success unless said otherwise. */
#ifndef RVI_CALC_DATE_DIFF_H
#define RVI_CALC_DATE_DIFF_H

#include <stdint.h>

#include "calc/date_value.h"
#include "calc/interval_value.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZVTIME_EC_BAD_PARAM (-6803) /* "Invalid parameter value" */

/* a - b in days; gap dates in a and b become the 15th first. */
int32_t zvtime_diff_day(zvtime* a, zvtime* b);
/* The same without the rewrite: a gap date counts as on neither side. */
int32_t zvtime_diff_day_without_glgl_adjust(zvtime a, zvtime b);
/* a - b in days with the time of day and the fraction. */
double zvtime_diff_day_double(zvtime* a, zvtime* b);
/* value - 0000-01-01 in days; always 0. */
int32_t zvtime_to_days(zvtime* value, int64_t* out);

/* b - a in unit, rounded by the next lower field alone; -1 for an unknown
 * unit. */
int64_t zvtime_datediff(int32_t unit, zvtime* a, zvtime* b);
/* b - a as the count of unit boundaries crossed.  -6803 for a unit outside
 * 1 .. 14 or 12, 13; -6102 when units 5, 6, 7 or 14 leave 32 bits. */
int32_t zvtime_parse_datediff(int32_t unit, zvtime* a, zvtime* b, int32_t* out);

/* a - b as an interval of the kind of type (YEAR, YEAR TO MONTH, MONTH);
 * -6115 for any other kind. */
int32_t datetime_sub_datetime_into_interval_ym(zvtime* a, zvtime* b, interval_ym* out, uint32_t type);
/* a - b as an interval of the kind of type (DAY .. SECOND), the seconds
 * rounded by the microseconds when the fractional precision is 0.  -6115 for
 * a year-month kind, -6117 when the result does not fit type. */
int32_t datetime_sub_datetime_into_interval_dt(zvtime* a, zvtime* b, interval_dt* out, uint32_t type);
/* The DAY TO SECOND fields of a - b, exact to the microsecond; the type word
 * is left alone. */
int32_t datetime_sub_datetime_into_ivdt(zvtime* a, zvtime* b, interval_dt* out);
/* The same between values with zones: each is moved to UTC (a value without
 * a zone takes the session zone of env) before the difference.  A failure is
 * pushed on env's error stack under the function's name. */
int32_t datetime_sub_datetime_into_interval_dttz(exec_env* env, const zvtime* a, const zvtime* b,
                                                 interval_dt* out, uint32_t type);
/* Times of day with zones: each is moved to its UTC time of day on its own
 * date.  out is zeroed with the type word before anything can fail. */
int32_t time_sub_time_into_interval_dttz(exec_env* env, const zvtime* a, const zvtime* b, interval_dt* out,
                                         uint32_t type);

#ifdef __cplusplus
}
#endif

#endif

/* The calendar of the date/time calculus: Julian up to Thursday 1582-10-04,
 * Gregorian from Friday 1582-10-15, the ten days between missing, years
 * -4712 .. 9999 with a year 0.
 *
 * The day count N(year, month, day) numbers days so that N(0000-01-01) = 1;
 * it runs on across the switch (N(1582-10-15) - N(1582-10-04) = 11: the date
 * arithmetic removes the ten gap days).  Every fourth year is leap before
 * 1600 (year 0 too, -4712 never), the Gregorian rule holds from 1600, and N
 * does not depend on the compatibility mode.  zvtime_is_leap_year does
 * (Gregorian rule before 1583 in modes SQL92, MySQL and PG, no year 0 leap
 * day in MySQL mode); in mode 0, the client's only mode, the two agree.
 *
 * Weekdays are 0 Sunday .. 6 Saturday unless a function says otherwise. */
#ifndef RVI_CALC_DATE_CALENDAR_H
#define RVI_CALC_DATE_CALENDAR_H

#include <stdint.h>

#include "calc/date_value.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZVTIME_EC_PARAM_CHECK (-6131) /* "datetime parameter check failed" */

/* Month lengths of a common year by month; index 0 is the December before
 * January. */
extern const int32_t global_day_by_month[13];
/* Days before month m + 1 in a common year. */
extern const int32_t global_days_befor_month[12];
/* N(1582-10-15). */
extern const int32_t n_days_of_1582_10_15;

#define ZVTIME_NDAYS_MIN (-1721056) /* N(-4712-01-01) */
#define ZVTIME_NDAYS_MAX 3652437    /* N(9999-12-31) */

/* ---- leap years and months ---- */
int32_t zvtime_is_leap_year(int32_t year);
int32_t zvtime_get_february_days_by_year(int32_t year);
/* Length of month 0 .. 12 of year; 0 for any other month. */
int32_t zvtime_month_end_day(int32_t year, int32_t month);
int32_t zvtime_is_month_end_day(zvtime v);
/* Re-encodes *v with the last day of its month; the encode result. */
int32_t zvtime_set_month_end_day(zvtime* v);
/* 0 when day (unsigned, so day 0 passes) is within month 0 .. 12 of year,
 * else ZVTIME_EC_PARAM_CHECK (also for a month outside 0 .. 12). */
int32_t dfm_day_check_by_month(int32_t year, int32_t month, int32_t day);
/* Two-digit years by compatibility mode; ZVTIME_EC_YEAR for year 0 outside
 * the modes that map it. */
int32_t zvtime_adjust_year(int32_t* year, int32_t digits);

/* ---- the switch ---- */
/* -1 before 1582-10-05, 0 inside the gap, 1 from 1582-10-15. */
int32_t zvtime_cmp_with_glgl(int32_t year, int32_t month, int32_t day);
/* A gap date gets day 15; others are left alone. */
void zvtime_glgl_adjust(zvtime* v);
void zvtime_glgl_adjust_ignore(zvtime* v);
int32_t zvtime_glgl_need_adjust_by_zero(zvtime v);
/* 1 when a and b lie on different sides of (or in) the gap; *which = 1 when
 * a lies before it, else 2 when b does, else 0. */
int32_t zvtime_glgl_need_adjust_for_diff(zvtime a, zvtime b, int32_t* which);
/* 1 for 1582-10-02 .. 1582-10-30. */
int32_t zvtime_glgl_need_adjust_for_w(zvtime v);

/* ---- counting ---- */
/* N, or 0 when month is outside 1 .. 12 or day outside 1 .. 31. */
int32_t zvtime_calc_n_days_from_zero(int32_t year, int32_t month, int32_t day);
/* The date of day count n; ZVTIME_EC_OVERFLOW (outputs 99) for n outside
 * ZVTIME_NDAYS_MIN .. ZVTIME_NDAYS_MAX. */
int32_t zvtime_get_date_by_ndays_from_zero(int32_t n, int32_t* year, int32_t* month, int32_t* day);
/* 1 .. 366; a gap date counts as October 15. */
int32_t zvtime_day_of_year(zvtime v);
/* 0 .. 6; a gap date in *v is first rewritten to day 15. */
int32_t zvtime_day_of_week(zvtime* v);

/* ---- week numbers ---- */
/* ISO 8601 week 1 .. 53. */
int32_t zvtime_week(zvtime v);
/* *year (in/out, normally v's year) becomes v's ISO week-numbering year. */
void zvtime_year(zvtime v, int32_t* year);
/* Weeks from Sunday (flag non-zero) or Monday (flag 0), 0 .. 53. */
int32_t zvtime_week_U(zvtime v, int32_t flag);
/* Weeks from Sunday, the week holding 1 January is week 1: 1 .. 54. */
int32_t zvtime_week_for_datepart(zvtime v);
/* Inputs of zvtime_week: p the weekday (0 Sunday) of 1 January of the year
 * before, w that of this year's 1 January counted 0 Monday .. 6 Sunday, and
 * the leap flags of this year and the one before. */
void zvtime_calc_begin_end_weekday_lastyear(zvtime v, int32_t* p, int32_t* w, int32_t* leap,
                                            int32_t* prev_leap);

#ifdef __cplusplus
}
#endif

#endif

/* Date and time arithmetic: adding days, a count of years, quarters, months,
 * weeks, days, hours, minutes, seconds, milliseconds or microseconds, a
 * number of days with its fraction, or an interval to a date/time value; and
 * the normalisers of interval fields shared with the interval arithmetic
 * (interval_arith.h).
 *
 * The calendar is that of date_calendar.h: one day after 1582-10-04 is
 * 1582-10-15 and one day before 1582-10-15 is 1582-10-04; a result that falls
 * into the gap moves to the 15th.  Failures are handed to the error watch
 * where they arise and returned; no failure writes a partial result. */
#ifndef RVI_CALC_DATE_ARITH_H
#define RVI_CALC_DATE_ARITH_H

#include <stdint.h>

#include "calc/date_value.h"
#include "calc/interval_value.h"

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

/* ---- numbers of days ---- */
/* Adds days truncated toward zero, time and zone kept.  -6112 for a count
 * outside +-ZVTIME_DAYS_ADD_MAX or not a number. */
int32_t zvtime_date_add_number(zvtime value, zvtime* out, double days);
/* Adds (subtracts) days with their fraction, split into hours, minutes,
 * seconds and nanoseconds; the nanoseconds are rounded half away from zero,
 * so subtracting x gives what adding -x gives.  -6112 as above. */
int32_t datetime_add_number(zvtime value, zvtime* out, double days);
int32_t datetime_sub_number(zvtime value, zvtime* out, double days);

/* ---- intervals ---- */
/* Calendar months added (subtracted); a day past the new month's end becomes
 * its last day, a date in the 1582 gap the 15th; time and zone kept. */
int32_t datetime_add_interval_ym(zvtime value, const interval_ym* iv, zvtime* out);
int32_t datetime_sub_interval_ym(zvtime value, const interval_ym* iv, zvtime* out);
/* The same addition, except that the last day of a month stays the last
 * day of the new month (2023-02-28 + 1 month = 2023-03-31). */
int32_t zvtime_date_add_iv_ym(zvtime value, const interval_ym* iv, zvtime* out);
/* Every field added (subtracted), carried through the clock and into the
 * days; the zone kept.  The interval need not be normalised. */
int32_t datetime_add_interval_dt(zvtime value, const interval_dt* iv, zvtime* out);
int32_t datetime_sub_interval_dt(zvtime value, const interval_dt* iv, zvtime* out);

/* ---- from counts ---- */
/* 1900-01-01 plus n days (time 00:00:00, no zone); -6102 when n does not fit
 * 32 bits. */
int32_t zvtime_from_long(int64_t n, zvtime* out);
/* 1900-01-01 00:00:00 plus n seconds (no zone); -6102 likewise. */
int32_t time_from_long(int64_t n, zvtime* out);

/* Brings the nanoseconds into 0 .. 999999999, seconds and minutes into
 * 0 .. 59 and hours into 0 .. 23, each by floor division into the next, and
 * returns the days carried out of the hours (negative when borrowed). */
int32_t format_time(int32_t* hour, int32_t* minute, int32_t* second, int32_t* nanoseconds);

/* ---- interval normalisers ---- */
/* years * 12 + months.  64 bits: the months of a YEAR(9) value pass 2^31. */
int64_t zvtime_iv_ym_sum(const interval_ym* iv);
/* The whole seconds: days, hours, minutes and seconds, plus the
 * microseconds truncated to seconds. */
int64_t zvtime_iv_dt_sum(const interval_dt* iv);
/* Years and months of opposite signs are re-split from their total with
 * truncation, so that both carry one sign. */
void zvtime_format_date_sign(int32_t* years, int32_t* months);
/* Carries months into years keeping years * 12 + months - 1 (flag 0,
 * months 1 .. 12) or years * 12 + months (flag 1, months 0 .. 11).  0, or
 * -6102 with the fields unchanged when the years leave 32 bits. */
int32_t zvtime_format_date(int32_t* years, int32_t* months, int32_t flag);
/* Re-splits fields of mixed signs from their total so that they carry one
 * sign, folding into the kind's leading field.  0, or -6117 with the value
 * unchanged when the leading field would leave 32 bits. */
int32_t zvtime_format_time_sign(interval_dt* iv);
/* Carries, by truncating division, every field the kind holds into the one
 * above it up to the leading field (for SECOND the microseconds into the
 * seconds).  0, or -6117 with the value unchanged as above. */
int32_t zvtime_format_time_ex(interval_dt* iv);

#ifdef __cplusplus
}
#endif

#endif

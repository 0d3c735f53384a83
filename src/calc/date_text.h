/* Default text of date/time values: the form in which a DATE, TIME or
 * TIMESTAMP value is handed to an application that binds it as characters
 * when no date format model is in force, and in which batch and tuple
 * printing show such values.  Also the refresh of the process-wide cached
 * current time and a writer of wall-clock text.
 *
 * The kind of text follows the server type code passed beside the value:
 *
 *   14 DATE                 "%d-%02d-%02d"          (the year as "%d")
 *   15 TIME                 "%02d:%02d:%02d" + fraction
 *   22 TIME WITH TIME ZONE  as 15 + " +hh:mm"
 *   16, 26 TIMESTAMP        DATE " " TIME + fraction
 *   23, 27 ... TIME ZONE    as 16 + " +hh:mm"
 *
 * The fraction follows the precision: -1 all nine digits with trailing
 * zeros removed (nothing for a fraction of 0); 0 none; 1 .. 9 exactly that
 * many digits, cut, never rounded.  Only the low 12 bits of any other
 * precision count (the precision word of a column carries flags above
 * them), and a count above 9 reads as 9.
 *
 * The writers never fail and never write more than the documented length of
 * the type (ZVTIME_TEXT_*), whatever the 13 bytes hold: values decoded from
 * foreign bytes are printed without validation, so a field wider than its
 * text form is cut to the digits the form has. */
#ifndef RVI_CALC_DATE_TEXT_H
#define RVI_CALC_DATE_TEXT_H

#include <stdint.h>

#include "calc/date_value.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer sizes of the default texts, terminator included. */
#define ZVTIME_TEXT_DATE 12
#define ZVTIME_TEXT_TIME 19
#define ZVTIME_TEXT_TIME_TZ 26
#define ZVTIME_TEXT_TIMESTAMP 31
#define ZVTIME_TEXT_TIMESTAMP_TZ 38
#define ZVTIME_TEXT_MAX 38
#define ZVTIME_DATETIME_TEXT_MAX 42 /* datetime_to_char */
#define ZVTIME_NOW_TEXT_MAX 24      /* time_now_to_str */

/* The default text of v as type dtype; days of the October 1582 gap are
 * written as the 15th.  A type code outside the table writes nothing, not
 * even a terminator.  0. */
int32_t zvtime_to_char(zvtime v, uint16_t dtype, int32_t prec, char* buf);
/* The same with the day as stored.  0. */
int32_t zvtime_to_char_without_adjust(zvtime v, uint16_t dtype, int32_t prec, char* buf);
/* The worker of both: adjust 1 moves gap days to the 15th.  0. */
int32_t zvtime_to_char_low(zvtime v, uint16_t dtype, int32_t prec, int32_t adjust, char* buf);
/* "DATETIME '<timestamp text>'" (type 16, precision -1, gap adjusted).  1. */
int32_t datetime_to_char(zvtime v, char* buf);
/* Local wall-clock time "%04d-%02d-%02d %02d:%02d:%02d:%03d" (milliseconds
 * after a colon) into buf of ZVTIME_NOW_TEXT_MAX bytes; the length. */
int32_t time_now_to_str(char* buf);

/* ---- refresh of the cached current time ---- */
/* Default TIMESTAMP text of the cached value and the millisecond tick of
 * the last refresh; written after the value's sequence words, unguarded. */
extern char global_cur_dt_str[32];
extern uint32_t global_cur_tick_count;

/* Takes the local time to the second into the cached value (under its
 * sequence words), then its text, the tick and local_time (handed back
 * unchanged to readers); returns the new value.  One refreshing thread at a
 * time; nothing in this library calls it. */
zvtime zv_set_current_time(void* local_time);

#ifdef __cplusplus
}
#endif

#endif

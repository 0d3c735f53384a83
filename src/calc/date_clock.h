/* Clock readers of the date/time calculus and the process-wide cached
 * current time.
 *
 * The readers take the system clock (local wall-clock time, or UTC moved by a
 * zone) into a `zvtime`, with the fraction cut (never rounded) to a number of
 * digits.  The cached current time is one `zvtime` that a refreshing thread
 * of the owning process rewrites; any number of threads read it.  The writer
 * increments the start word, rewrites the 13 bytes, then increments the end
 * word; a reader that sees the two words equal around its copy has a value no
 * rewrite overlapped (a sequence lock, lock-free for readers). */
#ifndef RVI_CALC_DATE_CLOCK_H
#define RVI_CALC_DATE_CLOCK_H

#include <stdint.h>
#include <time.h>

#include "calc/date_value.h"

#ifdef __cplusplus
extern "C" {
#endif

/* time(); a negative clock reads as 0 (an ERROR line "Invalid local time"). */
time_t zv_local_time(void);

/* Local wall-clock time, no zone; fraction 0 for precision 0, else cut to
 * the precision (above 5: every microsecond). */
zvtime zvtime_now(int32_t prec);
/* zvtime_now with the zone of settings word 4 as it stands (1000 stays). */
zvtime zvtime_now_tz(int32_t prec);
/* UTC moved by zone minutes; precision clamped to 0 .. 9, fraction 0 for a
 * precision of 0 or less; the zone stored is the given one. */
zvtime zvtime_now_ltz(int32_t prec, int16_t zone);

/* Microseconds cut to prec digits, in nanoseconds (prec above 5, compared
 * unsigned: all six digits). */
int32_t zvtime_get_prec_nanosec2(int32_t prec, int32_t usec);
/* Milliseconds cut to prec digits for prec 0 .. 2, in nanoseconds. */
int32_t zvtime_get_prec_nanosec1(int32_t prec, int32_t msec);

/* Breaks seconds since 1970-01-01 00:00:00 into tm_sec, tm_min, tm_hour,
 * tm_mday, tm_mon (0 .. 11) and tm_year (since 1900) of out, shifted by the
 * zone's whole hours (its odd minutes are not applied); Gregorian calendar,
 * no system call.  The other fields of out are left alone. */
void zvtime_fast_second_to_date(int64_t seconds, struct tm* out, int32_t zone);

/* ---- cached current time ---- */
extern zvtime global_current_zvtime;
extern uint32_t global_cur_zvtime_start_word;
extern uint32_t global_cur_zvtime_end_word;
extern void* global_cur_local_time;

/* The address of the cached value, unsynchronised: a read may see a half
 * rewrite. */
zvtime* zv_get_current_time(void);
/* A copy no rewrite overlapped. */
zvtime zv_get_current_time_with_check(void);
/* The opaque word stored by the last refresh. */
void* zv_get_current_local_time(void);

#ifdef __cplusplus
}

struct timeval;
namespace rvi::calc {
/* The writer's half of the cached time's sequence lock: start word, the 13
 * bytes, end word.  One refreshing thread at a time. */
void current_time_store(zvtime v);
/* Test seam: replaces the system clock of the readers (gettimeofday, and
 * time() in zv_local_time); null restores it. */
using ClockFn = void (*)(struct timeval* out);
void set_clock_for_test(ClockFn fn);
/* The readers' clock (gettimeofday, or the test seam's). */
void clock_read(struct timeval* out);
} // namespace rvi::calc
#endif

#endif

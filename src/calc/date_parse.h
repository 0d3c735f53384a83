/* Reading date/time text for which no date format model is given: the
 * default texts and the common variants around them (other separators,
 * compact digit runs such as 20240305134500, a zone suffix, and the keyword
 * literals DATE '...', TIME '...', TIMESTAMP '...' and DATETIME '...').
 * Type conversion from character data to the date/time types calls it, and
 * so does the reader of TIMESTAMP WITH LOCAL TIME ZONE text.
 *
 * One worker, zvtime_from_char_ex_new2, trims the text (blanks only), takes
 * off a keyword literal and splits the rest into digit runs and separators;
 * a field machine stores each run into the next fields of the value: year,
 * month, day, hour, minute, second, fraction (after a '.' right behind the
 * seconds), zone hours and zone minutes (after a '+' or '-').  A run longer
 * than its field continues into the next one.  The entry points on top pick
 * the default zone, the type checks and what the target type clears.
 *
 * Results: 0, the warning 109 for an empty or blank text (the value then
 * holds 1900-01-01 00:00:00 without zone), or -6118 for text that cannot be
 * read; the 1/0 entry points answer 1 for success.  After a failure the
 * value is not to be used.  The text need not be NUL-terminated: lengths
 * count bytes, and nothing past them is read. */
#ifndef RVI_CALC_DATE_PARSE_H
#define RVI_CALC_DATE_PARSE_H

#include <stdint.h>

#include "calc/date_value.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZVTIME_EMPTY_TEXT 109      /* "Try convert empty string" */
#define ZVTIME_EC_INVALID (-6118)  /* "Invalid datetime value" */
#define ZVTIME_EC_TZ_RANGE (-6146) /* "time zone out of range" */
#define ZVTIME_PARSE_TEXT_MAX 127  /* characters after trimming */

/* Text kinds (in and out of zvtime_from_char_ex_new2). */
#define ZVTIME_TEXT_DATE_FIRST 0
#define ZVTIME_TEXT_TIME_FIRST 1
#define ZVTIME_TEXT_DATE_LITERAL 2 /* only while a DATE '...' is read */
#define ZVTIME_TEXT_EMPTY 4
#define ZVTIME_TEXT_ZONE 8 /* added to 0 or 1: the text gave a zone */

/* Field states of the machine (the final one on request). */
#define ZVTIME_FLD_YEAR 1
#define ZVTIME_FLD_MONTH 2
#define ZVTIME_FLD_DAY 3
#define ZVTIME_FLD_HOUR 4
#define ZVTIME_FLD_MINUTE 5
#define ZVTIME_FLD_SECOND 6
#define ZVTIME_FLD_FRACTION 7
#define ZVTIME_FLD_ZONE_HOUR 8
#define ZVTIME_FLD_ZONE_MINUTE 9
#define ZVTIME_FLD_SIGNED_YEAR 10

/* The worker.  *kind is set by the caller to 0 (or 1 to force time text) and
 * comes back as the kind read; *prec is 0 without a fraction, else 9 (6 when
 * timestamps keep no nanoseconds); *state (may be null) the final field
 * state.  1 success, 0 failure. */
int32_t zvtime_from_char_ex_new2(const char* text, uint32_t len, zvtime* v, uint32_t* kind, uint32_t* prec,
                                 int32_t* state);

/* The field machine on one digit run run[0 .. len): stores it into the
 * fields of *v from field state *state on, going on into the following
 * fields while digits are left (a run opening a signed year, state 10,
 * starts with its sign).  last marks the text's last run, next is the
 * character right after the run.  *sign is the zone sign met so far (0, 1
 * or -1) and *zone the zone accumulator in minutes; *kind gains 8 when zone
 * digits are read, *prec becomes 9 (6 without nanosecond timestamps) when
 * fraction digits are.  The state after the zone minutes is 10 again, as
 * for a signed year: the worker refuses any text there.  1, or 0 when the
 * run cannot be stored (the fields stored before the failing one stay). */
int32_t zvtime_from_char_ex_new2_low(const char* run, uint32_t len, int32_t last, char next, zvtime* v,
                                     int32_t* state, int32_t* sign, int16_t* zone, uint32_t* kind,
                                     uint32_t* prec);

/* For target type dtype: time text for DATE (14) fails; a text without zone
 * gets +08:00; then what the type does not hold is cleared.  *prec (may be
 * null) the fraction precision read.  0, 109 or -6118. */
int32_t zvtime_from_char_ex2(const char* text, uint32_t len, int32_t dtype, zvtime* v, uint32_t* prec);
/* As zvtime_from_char_ex2 with no default zone. */
int32_t zvtime_from_char_ex3(const char* text, uint32_t len, int32_t dtype, zvtime* v, uint32_t* prec);
/* A text without zone takes zone; nothing is cleared.  0, 109, -6118, or
 * -6146 for a zone outside -779 .. 840. */
int32_t zvtime_from_char_with_tz2(const char* text, uint32_t len, int16_t zone, zvtime* v);
/* As zvtime_from_char_with_tz2 answering 1 or 0; the empty value takes the
 * zone too. */
int32_t zvtime_from_char_with_tz(const char* text, uint32_t len, int16_t zone, zvtime* v);
/* The zone of the text or none; nothing cleared.  A null text or length 0
 * fills the empty value.  0, 109 or -6118. */
int32_t zvtime_from_char_ex(const char* text, uint32_t len, zvtime* v);
/* The worker's 1 or 0. */
int32_t zvtime_from_char(const char* text, uint32_t len, zvtime* v);
/* Reads text for a type to be decided by it: *dtype in is the column's type
 * (TIME rules by calc settings words 2 and 11), out the type the text
 * carries (a zone turns 16/26 into 23/27 and 15 into 22); *prec out the
 * precision of that type.  0, 109 or -6118. */
int32_t zvtime_from_char_with_chg_dtype(const char* text, uint32_t len, int16_t* dtype, zvtime* v,
                                        uint32_t* prec);
/* 1900-01-01 00:00:00, fraction 0, no zone. */
void zvtime_fill_empty(zvtime* v);

/* Strips a quoted text in place: from pos, blanks, then a quote that opens
 * and a last character that closes; the characters between move to the
 * start with blanks before the closing quote removed, and the text ends
 * there.  1, or 0 (text unchanged) when it is not so quoted. */
int32_t zvtime_cut_prefix(char* text, uint32_t pos);

/* TIMESTAMP WITH LOCAL TIME ZONE text: a text with a zone is moved to the
 * session zone (its zone field keeps the text's); the value is rounded to
 * the digits of the precision word when the text has more.  0, 109 or a
 * negative code. */
int32_t zvtime_ltz_from_char(const char* text, uint32_t len, zvtime* v, uint16_t prec, int16_t session_zone);

#ifdef __cplusplus
}
#endif

#endif

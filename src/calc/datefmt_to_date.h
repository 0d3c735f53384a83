/* TO_DATE by a date format model: text into a date/time value.
 *
 * A model with a fixed layout (calc/datefmt_fast.h) is tried with its fast
 * parser first; otherwise, or when that parser refuses, the general reader
 * walks the element nodes: it starts from default fields (year and month
 * of the current date, day 1, midnight), reads each element's text and the
 * separator after it, checks the fields for consistency (day of month, DDD,
 * day of week, SSSSS) and builds the value for the requested data type.
 *
 * The client converts application text with the connection's session
 * models: char_to_date_simple_with_alen for DATE, TIME and TIMESTAMP,
 * char_to_datetime_tz_simple_with_alen for the zoned types and
 * zvtime_ltz_from_char_with_fmt for TIMESTAMP WITH LOCAL TIME ZONE.  The
 * by-text forms parse a format text on a temporary arena first.
 *
 * Text is given by a byte count and ends at the first NUL inside it (the
 * interface passes terminated text with its buffer's size).  Empty or blank
 * text answers ZVTIME_EMPTY_TEXT (109) and leaves the value untouched.
 * Results are 0, 109, or a negative code; failures are handed to the error
 * watch where they arise, the value is written only on success, and the
 * by-text forms push their names on the error stack.  Reading only reads
 * the model and the name tables, so one model serves concurrent
 * conversions. */
#ifndef RVI_CALC_DATEFMT_TO_DATE_H
#define RVI_CALC_DATEFMT_TO_DATE_H

#include <stdint.h>

#include "calc/date_value.h"
#include "calc/datefmt_model.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DFM_EC_LITERAL (-6130) /* "literal does not match format string" */
#define DFM_EC_NUMBER (-6128)  /* "Invalid number" (J without a digit) */
#define DFM_EC_HOUR12 (-6168)  /* "Hour must be between 1 .. 12" */
#define DFM_SCRATCH_MAX 73     /* digits or letters gathered for one element */
#define DFM_ZONE_SIGN_NONE 2   /* dfm_parts.tz_sign: no zone element read */

/* The fields being assembled by the general reader. */
typedef struct dfm_parts {
    int32_t year, month, day;
    int32_t hour, minute, second;
    int32_t fraction; /* nanoseconds */
    int8_t tzh, tzm;  /* from TZH and TZM */
    int8_t tz_sign;   /* 0 plus, 1 minus, DFM_ZONE_SIGN_NONE */
    int32_t month_given, day_given, hour_given, minute_given, second_given;
    int8_t meridian;            /* 0, or 'A' / 'P' of the last meridian element */
    int32_t dow, dow_given;     /* 1 .. 7, Sunday = 1 */
    int32_t doy, doy_given;     /* day of year */
    int32_t sssss, sssss_given; /* seconds past midnight */
} dfm_parts;

/* ---- value builders by session model ---- */
/* DATE (14), TIME (15; the date is today), TIMESTAMP (16, 26) without zone;
 * a DATE or TIMESTAMP day inside 1582-10-05 .. 1582-10-14 becomes the
 * 15th.  Another data type stores nothing.  cur_flag: the defaults come
 * from the clock with the settings' zone rather than local time. */
int32_t char_to_date_simple_with_alen(const char* text, uint32_t len, const dfm* model, int32_t dtype,
                                      zvtime* out, int32_t cur_flag);
/* Every field kept; the zone of the text for data types 22, 23 and 27,
 * otherwise (and when the text has none) the given zone. */
int32_t char_to_datetime_tz_simple_with_alen(const char* text, uint32_t len, const dfm* model, int32_t dtype,
                                             zvtime* out, int16_t zone);
/* TIMESTAMP WITH LOCAL TIME ZONE: read as data type 23 with the session
 * zone as default, moved to the session zone (the zone field keeps the
 * text's), the fraction rounded to the precision word (0x1000 ignored). */
int32_t zvtime_ltz_from_char_with_fmt(const char* text, uint32_t len, const dfm* model, zvtime* out,
                                      uint16_t prec, int16_t session_zone);

/* NUL-terminated text (null: empty) by the session model, with the defaults
 * from the clock with the settings' zone: char_to_date_simple_with_alen on
 * the measured text, so both forms give one answer for a text. */
int32_t char_to_date_simple(const char* text, const dfm* model, int32_t dtype, zvtime* out);

/* ---- by format text, on a temporary arena ---- */
int32_t char_to_date_with_alen(exec_env* env, uint32_t lang, uint32_t db_charset, const char* text,
                               uint32_t len, const char* fmt, uint32_t fmt_len, int32_t dtype, zvtime* out,
                               int32_t cur_flag);
/* fmt NUL-terminated; English names. */
int32_t char_to_date(exec_env* env, const char* text, uint32_t len, const char* fmt, int32_t dtype,
                     zvtime* out, int32_t cur_flag);
int32_t char_to_datetime_tz_with_alen(exec_env* env, uint32_t lang, uint32_t db_charset, const char* text,
                                      uint32_t len, const char* fmt, uint32_t fmt_len, int32_t dtype,
                                      zvtime* out, int16_t zone);

/* ---- the reader and its steps ---- */
/* The fields of text by model: the fast layout first, then the general
 * path.  *zone (in/out) becomes the text's zone for data types 22, 23 and
 * 27 when it has one.  The outputs are written only on success (0). */
int32_t char_to_date_simple_low(const char* text, uint32_t len, int32_t dtype, const dfm* model,
                                int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                                int32_t* second, int32_t* fraction, int16_t* zone, int32_t cur_flag);
/* The defaults: the current year and month (the clock with the settings'
 * zone when cur_flag is set, local time otherwise), day 1, midnight, no
 * zone, no flags; day of week and day of year of that first day. */
void zvtime_dfm_default(dfm_parts* parts, int32_t cur_flag);
/* One element at text[*pos] into parts, then the separator after it when
 * text remains; *pos advances.  msec is the model's fraction precision. */
int32_t dfm_date_set(uint32_t lang, uint32_t db_charset, int16_t msec, const char* text, uint32_t len,
                     uint32_t* pos, const dfm_node* node, dfm_parts* parts);
/* The separator after node (its literal, quoted flag, exact mode and the
 * node after it). */
int32_t dfm_date_set_split(const char* text, uint32_t len, uint32_t* pos, const dfm_node* node);
/* The separator rule with the literal given; next is the element after it
 * (may be null). */
int32_t dfm_date_set_split_low(const char* text, uint32_t len, uint32_t* pos, const char* literal,
                               uint32_t literal_len, int32_t quoted, int32_t exact, const dfm_node* next);
/* A year of `digits` digits against the default year: one digit the tens,
 * two the century (with the RR window when window is set), three the
 * thousands, four or five the value.  -6132 for a value outside
 * -4712 .. 9999. */
int32_t dfm_year_convert(int32_t value, int32_t digits, int32_t window, int32_t default_year, int32_t* year);
/* Digits text[0 .. n) less their leading zeros (one digit at least): the
 * value and the digits left. */
void dfm_year_convert_for_begin_with_zero(const char* text, int32_t n, int32_t* value, int32_t* digits);
/* The date of Julian day jd (the Julian calendar before 1582-10-15). */
int32_t dfm_dt_set_JDI(int32_t jd, int32_t* year, int32_t* month, int32_t* day);
/* Consistency of DDD, the day of week and SSSSS with the other fields;
 * -6131 when they disagree.  The missing fields are filled in. */
int32_t dfm_day_of_year_check(dfm_parts* parts);
int32_t dfm_day_of_week_check(const dfm_parts* parts);
int32_t dfm_secs_elapse_from_mid_night_check(dfm_parts* parts);

#ifdef __cplusplus
}
#endif

#endif

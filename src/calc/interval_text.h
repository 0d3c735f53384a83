/* Interval text: reading intervals from SQL literals and bare field text,
 * writing them in three text forms, and reading a time-zone offset.
 *
 * Input comes in two shapes.  A literal carries its own qualifier,
 * INTERVAL -'1-2' YEAR(2) TO MONTH; its value is read under the literal's
 * type and cast with rounding into the type the caller wants.  Bare text
 * (1-2, +000000001 02:03:04.500000) is read under the caller's type word:
 * leading blanks and signs ('-' flips), then the kind's fields with their
 * separators ('-' for months, blanks before hours, ':' before minutes and
 * seconds, '.' before a fraction of up to six digits, a seventh deciding the
 * rounding).  The public readers try the literal first and fall back on bare
 * text, so a malformed literal fails with -6115.
 *
 * Texts handed to the readers end with a NUL.  The writers never fail and
 * take no capacity: the buffer must hold the longest text of the form, given
 * below for any value and any 16-bit type word (NUL included). */
#ifndef RVI_CALC_INTERVAL_TEXT_H
#define RVI_CALC_INTERVAL_TEXT_H

#include <stdint.h>

#include "calc/interval_value.h"
#include "errlog/errstk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer sizes of the writers, NUL included: fields of ten digits (the
 * magnitude of INT32_MIN), six fraction digits at most, and type names with
 * two-digit precisions (INTERVAL_NAME_BUF_LEN). */
#define INTERVAL_YM_TEXT_LEN 52 /* INTERVAL -'2147483648-2147483648' YEAR(15) TO MONTH */
#define INTERVAL_DT_TEXT_LEN 85 /* INTERVAL -'d h:m:s.ffffff' DAY(15) TO SECOND(15), 10-digit fields */
#define INTERVAL_DT_BARE_LEN 57 /* -ddddddddddddddd hh:mm:ss.ffffff, leading width 15, 10-digit fields */

/* Reads text (a literal, else bare text) into value of type word type.  0 or
 * a negative code, which is also pushed on env's error stack under the
 * function's name; value is written only on success.  A type word of the
 * other family, or with a leading precision above 9 (day-second: or a
 * fractional one above 6), is -6115. */
int32_t zv_interval_ym_from_char(exec_env* env, const char* text, interval_ym* value, uint32_t type);
int32_t zv_interval_dt_from_char(exec_env* env, const char* text, interval_dt* value, uint32_t type);

/* The literal path alone: 1 when text is an INTERVAL literal whose value casts
 * (with rounding) into type, stored into ym or dt by the literal's family
 * (a family whose value pointer is null is refused); else 0.  The text is
 * copied into a scratch heap on env, freed before returning. */
int32_t zv_interval_cast_string(exec_env* env, const char* text, uint32_t type, interval_ym* ym,
                                interval_dt* dt);

/* Bare text under type; every field is multiplied by the sign (any negative
 * number counts as -1, anything else as 1) and by the signs that open the
 * text.  0 or a negative code; value is written only on success. */
int32_t zv_get_ym_from_str(const char* text, uint32_t type, interval_ym* value, int32_t sign);
int32_t zv_get_dt_from_str(const char* text, uint32_t type, interval_dt* value, int32_t sign);
int32_t zv_ym_from_char_ex(const char* text, interval_ym* value, uint32_t type);
int32_t zv_dt_from_char_ex(const char* text, interval_dt* value, uint32_t type);

/* Writers; type 0 means the value's own.  A type word of the other family
 * (or of no kind) writes the empty text.  Each returns 1.
 *   default form:      INTERVAL -'1-2' YEAR(2) TO MONTH
 *   sign inside:       INTERVAL '-1-2' YEAR(2) TO MONTH
 *   bare signed form:  +000000001 02:03:04.500000 (leading field padded to the
 *                      leading precision, the others to two digits)
 * Fractions print the first (fractional precision, at most 6) digits of the
 * six-digit microseconds, cut, not rounded. */
int32_t zv_interval_ym_to_char(const interval_ym* value, char* text, uint32_t type);
int32_t zv_interval_ym_to_char_ora_fmt(const interval_ym* value, char* text, uint32_t type);
int32_t zv_interval_dt_to_char(const interval_dt* value, char* text, uint32_t type);
int32_t zv_interval_dt_to_char_ora_fmt(const interval_dt* value, char* text, uint32_t type);
int32_t zv_interval_dt_to_char_oracle(const interval_dt* value, char* text, uint32_t type);

/* A zone offset written as bare HOUR TO MINUTE text with its sign (+08:00,
 * -5:30, 8) into minutes: 0, or -6146 for unreadable text or an offset
 * outside -779 .. 840 (-12:59 .. +14:00); *minutes is written on success. */
int32_t zvtime_check_time_zone(const char* text, int16_t* minutes);

#ifdef __cplusplus
}
#endif

#endif

/* Number helpers of the interface: the application's NUMERIC structure to and from decimal
 * text, float and double to text in the two number-text modes, fraction cutting and digit
 * checks.  They keep no state and take no lock.  Results use the interface's codes: 70000
 * success, negative client error codes (rvi.h). */
#ifndef RVI_CONV_RVI_NUM_H
#define RVI_CONV_RVI_NUM_H

#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_NUMERIC_MAG_LEN 16
#define RVI_NUMERIC_PREC_OUT_MAX 38 /* precision limit of the text writer; 0 means it */
#define RVI_NUMERIC_PREC_IN_MAX 53  /* precision limit of the text reader; 0 means it */
/* Room rvi_numeric_to_string needs: sign, 39 digits, point or up to 128 zeros, terminator. */
#define RVI_NUMERIC_TEXT_MAX 176
/* The length that asks a routine to measure a zero-terminated text. */
#define RVI_NTS RVSQL_NTS
/* Smallest capacity the float and double writers accept ("-Inf" and a terminator). */
#define RVI_FLOAT_TEXT_MIN 5

/* The application's NUMERIC structure rvi_numeric is declared in rvi.h. */

/* The bytes of magnitude that precision 1..38 needs; 0 outside. */
uint32_t rvi_numeric_mag_bytes(uint32_t precision);
/* Decimal text of the structure into text (RVI_NUMERIC_TEXT_MAX bytes).  Precision 0 is taken
 * as 38 and written back; above 38 -70006; below the scale -70007.  A negative scale appends
 * that many zeros.  70000. */
int32_t rvi_numeric_to_string(rvi_numeric* num, char* text);
/* Parses len bytes of decimal text (RVI_NTS: up to the zero byte) into num, whose precision
 * and scale the caller set.  Precision 0 is taken as 53 and written back; above 53, below
 * the scale, a negative scale, empty or malformed text, too many digits: -70000; a
 * magnitude beyond 16 bytes: -70012.  70000. */
int32_t rvi_string_to_numeric(const char* text, int32_t len, rvi_numeric* num);

/* Text of value into text (capacity bytes, at least 5), returning its length: "Nan", "Inf",
 * "-Inf"; with sci set the exponent form ("%.15E" / "%.7E" shortened), else the shorter of
 * the plain and exponent forms with 15 / 8 significant digits, cut to capacity - 1.  A
 * capacity below 5, or below what the exponent form needs, writes nothing and gives -70018. */
int32_t rvi_double_to_char(int32_t sci, char* text, int32_t capacity, double value);
int32_t rvi_float_to_char(int32_t sci, char* text, int32_t capacity, float value);

/* Nanoseconds cut to prec fraction digits, as an integer of that many digits. */
int32_t rvi_trunc_msec(int32_t nsec, int32_t prec);
int32_t rvi_is_char_digit(char c);
/* True when the first len bytes hold a '.' followed by a digit other than 0. */
int32_t rvi_has_dec_fraction(const char* text, int32_t len);
/* True when text is not empty and its first len characters are digits (len 0: any non-empty
 * text). */
int32_t rvi_is_valid_num_str(const char* text, int32_t len);

#ifdef __cplusplus
}
#endif

#endif

/* Decimal conversions: `xdec` (calc/dec_value.h) to and from native integers,
 * scaled integers, doubles and floats, and decimals read as intervals.
 *
 * Integers go pair by pair in 64-bit arithmetic, the 19-digit border of int64
 * in unsigned arithmetic so that -9223372036854775808 needs no signed
 * overflow.  A scaled integer (dtype 24, 25) is the value times 10^S held in
 * an integer.  Decimal to integer rounds half away from zero, decided by the
 * first digit dropped; `xdec_get_int64_directly` truncates instead.
 *
 * Doubles become the exact decimal of their "%.15g" text (word 9 of
 * global_calc_var set: "%.15e", 16 digits, for magnitudes from 1e15 up and
 * below 1e-4), floats of "%.8e" (word 9 clear: "%.6g"); a decimal becomes
 * the double nearest to its exact value, as strtod reads its text.  Neither
 * direction depends on the locale.
 *
 * The `_with_len_prec` constructors fit the new decimal to a declared column
 * type (P, S), S = 129 being FLOAT(P) with P binary digits.
 *
 * Status: 0; -6102 a result outside the target (or outside the decimal's
 * range); -6149 digits lost to a digit limit or declared precision; -6111
 * (XDEC_EC_CAST_FAIL, calc/dec_text.h) an infinity into a decimal;
 * -6164 / -6165 truncation beyond int64 (positive / negative); -6117 an
 * interval source outside int32; -6803 an unknown interval unit; 114 (a
 * success) fraction digits dropped by truncation.  Outputs are written only
 * on success unless a function says otherwise.  Nothing allocates, locks or
 * keeps state.  Records are read through their stored bytes, clamped to 21,
 * so a malformed record gives a wrong number, never a read outside it. */
#ifndef RVI_CALC_DEC_CONV_H
#define RVI_CALC_DEC_CONV_H

#include <stdint.h>

#include "calc/dec_round.h" /* XDEC_EC_DATA_LOSE, XDEC_FLOAT_SCALE */
#include "calc/dec_value.h"
#include "calc/interval_value.h"

#ifdef __cplusplus
extern "C" {
#endif

#define XDEC_EC_INT64_OVER_POS (-6164) /* Data overflow, positive */
#define XDEC_EC_INT64_OVER_NEG (-6165) /* Data overflow, negative */
#define XDEC_EC_BAD_PARAM (-6803)      /* Invalid parameter value */
#define XDEC_SCALE_TRUNCATED 114       /* success: fraction digits dropped */
#define XDEC_NO_DIGIT_LIMIT 255

/* Type words of the interval results: DAY(9) TO SECOND(6), YEAR(9) TO MONTH. */
#define XDEC_IVDT_TYPE 1686
#define XDEC_IVYM_TYPE 406

/* ---- integers into decimals ---- */

/* The exact decimal; -6149 when it has more integer digits than limit (255:
 * none; the result holds the value all the same, except that
 * -9223372036854775808 with a limit below 19 is refused unwritten). */
int32_t xdec_from_int64(xdec* result, int64_t value, uint32_t limit);
int32_t xdec_from_ulint64(xdec* result, uint64_t value);
/* value / 10^scale, exact and canonical; -6102 when that lies below 10^-128
 * (a scale beyond what a decimal holds). */
int32_t xdec_from_dec_int64(xdec* result, int64_t value, uint16_t scale);
int32_t xdec_from_dec_int(xdec* result, int32_t value, uint16_t scale);
/* value fitted to (prec, scale): scale 129 rounds to FLOAT(prec); otherwise
 * -6149 when a nonzero prec leaves fewer than the value's integer digits. */
int32_t xdec_from_int64_with_len_prec(int64_t value, uint32_t prec, uint32_t scale, xdec* result);

/* ---- decimals into integers ---- */

/* Rounded half away from zero; -6102 when it does not fit. */
int32_t xdec_get_int64(const xdec* value, int64_t* out);
/* The step of xdec_get_int64 for magnitudes of 19 integer digits: the
 * magnitude (either sign accepted) and the sign byte of the value converted
 * (62 negative). */
int32_t xdec_get_int64_ex(const xdec* magnitude, int64_t* out, uint8_t sign);
int32_t xdec_get_int(const xdec* value, int32_t* out);
/* -6102 also for any negative value. */
int32_t xdec_get_ulint64(const xdec* value, uint64_t* out);
/* round(value * 10^scale); -6102 when the value has more than prec - scale
 * integer digits (unsigned difference: prec below scale sets no limit), the
 * rounded result reaches 10^prec with exactly that many, or the result does
 * not fit the integer. */
int32_t xdec_get_dec_int64(const xdec* value, uint32_t prec, uint32_t scale, int64_t* out);
int32_t xdec_get_dec_int(const xdec* value, uint32_t prec, uint32_t scale, int32_t* out);
/* Truncated toward zero; *sign_char is '+' (zero too) or '-'.  0, 114 when
 * nonzero fraction digits were dropped, -6164 / -6165 beyond int64. */
int32_t xdec_get_int64_directly(const xdec* value, int64_t* out, char* sign_char);
int32_t xdec_get_int64_directly_with_19_digit(const xdec* magnitude, int64_t* out, uint8_t sign);
/* 1 when value is positive and at most 18446744073709551615, else 0. */
int32_t xdec_in_ulint64(const xdec* value);
/* 1 when value is exactly 9223372036854775808, else 0. */
int32_t xdec_is_8000000000000000(const xdec* value);
/* d rounded half away from zero; -6102 with *out = 0 for NaN, an infinity
 * or a result outside int64. */
int32_t dou2int64(int64_t* out, double d);

/* ---- floating point ---- */

/* The double nearest to value; *code is 0, or the fallback parser's failure
 * (result 0.0), or -6102 (result 0.0) when range_flag is 1 and the result
 * lies beyond the finite doubles. */
double xdec_get_double(const xdec* value, int32_t* code, int32_t range_flag);
double xdec_get_double_org(const xdec* value, int32_t* code, int32_t range_flag);
/* The decimal of the number's text; NaN gives zero; -6111 for an infinity,
 * -6102 for a magnitude of 10^124 or more; below 10^-128 gives zero. */
int32_t xdec_from_double(xdec* result, double d);
int32_t xdec_from_float(xdec* result, float f);
int32_t xdec_from_double_with_len_prec(uint32_t prec, uint32_t scale, xdec* result, double d);
int32_t xdec_from_float_with_len_prec(uint32_t prec, uint32_t scale, xdec* result, float f);

/* ---- intervals ---- */

/* value read as a number of days, hours, minutes or seconds (unit of length
 * 3, 4 or 6, any letter case) as a DAY TO SECOND interval of type 1686, its
 * fields normalised (a rounded-up microsecond carries into the seconds and
 * on up).  0, -6803, -6117, or the conversion's code. */
int32_t xdec_to_ivdt(const xdec* value, const char* unit, uint32_t unit_len, interval_dt* out);
/* value read as years or months (unit "YEAR" or "MONTH") as a YEAR TO MONTH
 * interval of type 406, months below 12 in magnitude. */
int32_t xdec_to_ivym(const xdec* value, const char* unit, uint32_t unit_len, interval_ym* out);

#ifdef __cplusplus
}
#endif

#endif

/* Decimal rounding, truncation and fitting to a declared type.
 *
 * Rounding is half away from zero at a number of digits after the point D,
 * which may be negative (tens, hundreds ...); truncation is toward zero.  A
 * declared type is NUMBER(P, S) (P digits, 0 for no limit, S of them after
 * the point) or, with S = 129, FLOAT(P): P bits of binary precision, kept as
 * trunc(P * 0.30103) + 1 significant decimal digits.  Fitting a value to a
 * type has three outcomes: it fits and is kept, it is rounded to the scale,
 * or it has more integer digits than P - S and is refused with -6102.
 *
 * Status: 0, -6102 (overflow: too many integer digits for the type, or a
 * rounding carry past the largest weight), -6149 (integer digits lost to a
 * declared precision, xdec_from_xdec_with_len_prec).  A refused fit leaves
 * the value, result or destination untouched, except where stated.  Nothing
 * allocates, locks or keeps state; a result may be its source. */
#ifndef RVI_CALC_DEC_ROUND_H
#define RVI_CALC_DEC_ROUND_H

#include <stdint.h>

#include "calc/dec_value.h"

#ifdef __cplusplus
extern "C" {
#endif

#define XDEC_EC_DATA_LOSE (-6149) /* Data lose */
#define XDEC_FLOAT_SCALE 129      /* the scale that marks FLOAT(P) */

/* src rounded half away from zero to scale digits after the point.  With
 * scale at or above the value's rscale the result is a copy and 0, whatever
 * prec says.  Otherwise -6102 when prec is not 0 and the rounded value has
 * more than prec - scale integer digits (the result then holds the rounded
 * value), or when a carry takes the weight past 61 (result untouched). */
int32_t xdec_round(const xdec* src, uint32_t prec, int32_t scale, xdec* result);
/* The part of magnitude m that a cut after pair f drops: with u != 0 the
 * digit u (units of pair f) followed by the pairs after f, with u = 0 the
 * pairs after f.  0, or -6102 when that part lies below the smallest weight
 * (result zero). */
int32_t xdec_round_subtmp(const xdec* m, int32_t f, int32_t u, xdec* result);

/* Drops every digit after the point, in place (toward zero). */
void xdec_trunc_scale(xdec* v);
/* src truncated toward zero at scale digits after the point (scale < 0
 * clears the last -scale integer digits). */
void xdec_trunc_scale_with_pos(const xdec* src, int32_t scale, xdec* result);
void xdec_trunc_scale_with_pos_p(const xdec* src, int32_t scale, xdec* result);
void xdec_trunc_scale_with_pos_n(const xdec* src, int32_t scale, xdec* result);

/* |src| plus one unit at a position derived from k: with n = k + the integer
 * digits of src (+1 for zero) the unit is 10^(2 - n) when src's first pair
 * holds two digits, else 10^(1 - n).  Negated when sign is 62.  A unit below
 * the smallest weight adds nothing that a value can hold.  0 or -6102. */
int32_t xdec_add_one_to_lowest_digit(const xdec* src, int32_t unused, int16_t k, uint8_t sign, xdec* result);

/* 1 when v fits (prec, scale) as it is, 0 when it must be rounded; *code is
 * 0, or -6102 when it cannot fit (too many integer digits).  v passes the
 * data validation first, which may zero it. */
int32_t xdec_check_format(xdec* v, uint32_t prec, uint32_t scale, int32_t* code);
/* 1 when v has at most trunc(bits * 0.30103) + 1 significant digits. */
int32_t xdec_check_float_format(const xdec* v, uint32_t bits);
/* src rounded to trunc(bits * 0.30103) + 1 significant digits; 0 or -6102. */
int32_t xdec_to_float_xdec(const xdec* src, uint32_t bits, xdec* result);
/* Fits v to (prec, scale) in place; 0 or -6102 (v unchanged). */
int32_t xdec_format(xdec* v, uint32_t prec, uint32_t scale);
/* Writes the stored form of v fitted to (prec, scale) to dst (room for 21
 * bytes) and its length to *out_len when given; v is not changed.  0 or
 * -6102 (dst untouched). */
int32_t xdec_move_to_nrec_fld(uint8_t* dst, const xdec* v, uint16_t prec, uint16_t scale, uint16_t* out_len);
/* src fitted to (prec, scale) into result: -6149 when prec and scale are both
 * nonzero and prec - scale (signed) is below src's integer digits, else as
 * xdec_format.  0, -6149 or -6102 (result untouched on failure). */
int32_t xdec_from_xdec_with_len_prec(const xdec* src, uint32_t prec, uint32_t scale, xdec* result);

#ifdef __cplusplus
}
#endif

#endif

/* Interval arithmetic and casts: the result type of an operation on two
 * intervals, sums and differences, products and quotients by a number, the
 * integer quotient of two intervals, year-month values that carry a fraction
 * of a month as a decimal, casts of a value into another interval type of its
 * family (with or without rounding the first unit dropped), the rounding of
 * a seconds fraction to a fractional precision with its carry into the
 * higher fields, and the half-up cut of a nanosecond count.
 *
 * Every sum, difference, product and quotient carries leading precision 9
 * and comes back in the one-sign normal form of interval_value.h.  Results
 * go to a separate value, cleared before anything else happens (so a failure
 * leaves it zero); operands of the other family give -6115.  The failures
 * of a result's validation, of the cast inside a product, of a fraction's
 * carry and of decimal arithmetic are handed to the error watch
 * (elog_try_report_zverr) before they are returned; the range checks of
 * products, the casts themselves and the quotients return their codes
 * directly. */
#ifndef RVI_CALC_INTERVAL_ARITH_H
#define RVI_CALC_INTERVAL_ARITH_H

#include <stdint.h>

#include "calc/dec_value.h"
#include "calc/interval_value.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result kind of an operation on kinds i and j at [i * 13 + j]: the kind that
 * spans from the more significant leading field to the less significant
 * trailing field; 0 for a year-month kind with a day-second kind. */
extern const int32_t zvtime_interval_op_map[169];

/* Result type word of an operation on two type words, stored in *out (when
 * not null) and returned: the kind of the map, the larger fractional
 * precision, and the larger leading precision when the leading kinds agree,
 * else that of the operand whose leading kind the result takes.  A kind
 * above 12 in either word gives kind 0.  A word above 0xFFFE would mean
 * that no such interval exists. */
uint32_t get_interval_op_prec(uint32_t type1, uint32_t type2, uint32_t* out);
/* The type word with its leading precision raised to 9 (one above 9 is
 * kept) and the upper 16 bits cleared. */
uint32_t interval_expand_prec(uint32_t type);

/* result = a + b, a - b. */
int32_t interval_ym_add(const interval_ym* a, const interval_ym* b, interval_ym* result);
int32_t interval_ym_sub(const interval_ym* a, const interval_ym* b, interval_ym* result);
int32_t interval_dt_add(const interval_dt* a, const interval_dt* b, interval_dt* result);
int32_t interval_dt_sub(const interval_dt* a, const interval_dt* b, interval_dt* result);
/* result = a * factor, a / divisor (a times 1 / divisor), truncated toward
 * zero into a's kind.  -6117 for a product of 2^63 or more in magnitude or
 * not a number (so an all-zero value divided by 0 too), -6102 for years
 * beyond 32 bits. */
int32_t interval_ym_mul(const interval_ym* a, interval_ym* result, double factor);
int32_t interval_ym_div(const interval_ym* a, interval_ym* result, double divisor);
int32_t interval_dt_mul(const interval_dt* a, interval_dt* result, double factor);
int32_t interval_dt_div(const interval_dt* a, interval_dt* result, double divisor);
/* *quotient = a / b truncated toward zero, day-second values taken as whole
 * seconds and year-month values as months.  -6103 for a divisor of zero
 * (a day-second divisor below one second included), -6102 for a quotient
 * beyond 32 bits. */
int32_t interval_ym_division(const interval_ym* a, const interval_ym* b, int32_t* quotient);
int32_t interval_dt_division(const interval_dt* a, const interval_dt* b, int32_t* quotient);

/* Year-month values with a fraction of a month (0 <= fraction < 1): the
 * whole months as above, the fractions as decimals, a whole month carried
 * or borrowed between them.  The operands' fractions are not changed. */
int32_t interval_ym_add_with_pointpart(const interval_ym* a, const xdec* a_frac, const interval_ym* b,
                                       const xdec* b_frac, interval_ym* result, xdec* result_frac);
int32_t interval_ym_sub_with_pointpart(const interval_ym* a, const xdec* a_frac, const interval_ym* b,
                                       const xdec* b_frac, interval_ym* result, xdec* result_frac);
int32_t interval_ym_mul_with_pointpart(const interval_ym* a, const xdec* a_frac, interval_ym* result,
                                       xdec* result_frac, double factor);
int32_t interval_ym_div_with_pointpart(const interval_ym* a, const xdec* a_frac, interval_ym* result,
                                       xdec* result_frac, double divisor);

/* Casts src into the type word that result carries (result may be src).  The
 * months are re-split from the total months; a YEAR target with round set
 * rounds half a year away from zero.  -6117 when the target is not a
 * year-month kind, a field leaves 32 bits or the result does not validate. */
int32_t cast_interval_ym(interval_ym* result, const interval_ym* src, int32_t round);

/* Casts src into the type word that result carries; a type word whose kind
 * byte is 0 means src's own (result may be src).  The value is re-split from
 * its total minutes; with round set the first unit dropped rounds the last
 * one kept half away from zero (carrying into the larger units the target
 * holds) and the microseconds are rounded to the target's fractional
 * precision.  -6117 when the target is not a day-second kind, the leading
 * field leaves 32 bits or the result does not validate; -6126 or -6134 from
 * the fraction's carry. */
int32_t cast_interval_dt(interval_dt* result, const interval_dt* src, int32_t round);

/* Rounds *microseconds, of which n_digits digits were present (seventh: the
 * digit after the sixth, 0 when none), to prec digits, half up on the
 * magnitude; a result of one whole second carries one second into the
 * fields with zv_interval_add_by_fmt_inl (bound, kind).  The fields change
 * only on success; -6126 or -6134 when the carry overflows. */
int32_t zv_interval_round(int32_t* days, int32_t* hours, int32_t* minutes, int32_t* seconds,
                          int32_t* microseconds, int32_t n_digits, int32_t seventh, int32_t prec,
                          int32_t bound, int32_t kind);

/* Adds amount at unit (3 days, 4 hours, 5 minutes, 6 seconds, the codes of
 * date_arith.h; other units change nothing) and carries upwards, truncating,
 * through 60 seconds, 60 minutes and 24 hours up to the leading field of
 * kind, whose magnitude may reach bound (-6126 beyond it); days that leave
 * 32 bits give -6134.  The fields are written only on success;
 * microseconds are not touched. */
int32_t zv_interval_add_by_fmt_inl(int32_t* days, int32_t* hours, int32_t* minutes, int32_t* seconds,
                                   int32_t* microseconds, int32_t unit, int64_t amount, int32_t bound,
                                   int32_t kind);

/* nanoseconds rounded half up to prec digits (u = 10^(9 - prec): value - q,
 * or value - q + u when q = value rem u is at least u / 2); a prec of 9 or
 * more returns the value, a negative one counts as 0. */
int64_t zvtime_trunc_msec(int64_t nanoseconds, int32_t prec);

#ifdef __cplusplus
}

namespace rvi::calc {
// zv_interval_round without the report to the error watch, for readers that
// report their own failure once.
int32_t interval_round_fraction(int32_t* days, int32_t* hours, int32_t* minutes, int32_t* seconds,
                                int32_t* microseconds, int32_t n_digits, int32_t seventh, int32_t prec,
                                int32_t bound, int32_t kind);
} // namespace rvi::calc
#endif

#endif

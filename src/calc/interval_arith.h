/* Interval casts and fraction rounding: moving a value into another interval
 * type of its family (with or without rounding the first unit dropped), the
 * rounding of a seconds fraction to a fractional precision with its carry
 * into the higher fields, and the half-up cut of a nanosecond count.
 *
 * The literal readers (interval_text.h) cast a literal's value into the
 * caller's type with rounding; the conversions cast between kinds.  Casts
 * return 0 or a negative code and write their result only on success; the
 * failure of a fraction's carry is handed to the error watch
 * (elog_try_report_zverr) before it is returned. */
#ifndef RVI_CALC_INTERVAL_ARITH_H
#define RVI_CALC_INTERVAL_ARITH_H

#include <stdint.h>

#include "calc/interval_value.h"

#ifdef __cplusplus
extern "C" {
#endif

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

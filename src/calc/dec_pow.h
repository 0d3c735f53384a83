/* Decimal remainder and integer powers.
 *
 * The remainder is the one of a division truncated toward zero, so it has
 * the dividend's sign and is below the divisor in magnitude.  It is exact,
 * never rounded to the calculation length: it needs no more digit pairs
 * than the wider operand, so a record holds it (-6102 only where operands
 * with pairs below 10^-128 leave it no pair at or above that).  Powers of bases below 2^27 take the base as the integer it
 * rounds to (half away from zero, so 2.5^2 is 9: stored results
 * of a host may depend on that) and stay in 64-bit arithmetic until a
 * product would overflow; larger bases go by squaring in decimals, each
 * product rounded to the calculation length.  Results may be an operand.
 * Status: 0, -6102 overflow (also an exponent above 200 in xdec_pow, and a
 * base that has no int64 value below 2^27, that is at or below
 * -9223372036854775808.5), -6103 a zero divisor.  Nothing allocates, locks
 * or keeps state. */
#ifndef RVI_CALC_DEC_POW_H
#define RVI_CALC_DEC_POW_H

#include <stdint.h>

#include "calc/dec_value.h"

#ifdef __cplusplus
extern "C" {
#endif

#define XDEC_POW_MAX_EXP 200u

int32_t xdec_mod(const xdec* dividend, const xdec* divisor, xdec* result);
int32_t xdec_pow(const xdec* base, uint32_t n, xdec* result);
/* base^n by squaring, n >= 1 (n = 0 gives 1). */
int32_t xdec_pow_low(const xdec* base, uint32_t n, xdec* result);
/* Integer base (either sign) to the power n. */
int32_t xdec_pow_int64(int64_t base, uint32_t n, xdec* result);
/* Worker on a magnitude k >= 0: either *is_int64 = 1 and *out, or
 * *is_int64 = 0 and the decimal in result. */
int32_t xdec_pow_int64_low(int64_t k, uint32_t n, int32_t* is_int64, int64_t* out, xdec* result);

#ifdef __cplusplus
}
#endif

#endif

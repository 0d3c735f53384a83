/* Decimal arithmetic: comparison, negation, absolute value, the four basic
 * operations and the magnitude operations they reduce to.
 *
 * Every operation works pair by pair in base 100 on the stored bytes of
 * `xdec` records (calc/dec_value.h) and rounds its result half away from
 * zero to the calculation length `g_xdec_calcing_len`, the first dropped pair
 * (in 38-digit mode with a one-digit first pair, the first dropped digit)
 * alone deciding.  Operands are aligned to the larger one's first pair;
 * digits of the smaller operand past the rounding position take no part, so
 * a subtraction, and a long division through its rounded trial products, may
 * end one unit away from the exactly rounded result in its last pair.
 *
 * The magnitude operations (`_abs`) take positive or zero records and never
 * look at a sign; the signed ones map every sign case onto them.  The result
 * record may be one of the operands.  Status: 0, -6102 when the result's
 * weight leaves -64 to 61 (the result must then not be used), -6103 for a
 * zero divisor (the result is left untouched).  Nothing allocates or locks;
 * the digit tables are read-only.  A malformed record gives a wrong number,
 * never a read outside the record or a table. */
#ifndef RVI_CALC_DEC_ARITH_H
#define RVI_CALC_DEC_ARITH_H

#include <stdint.h>

#include "calc/dec_value.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Digit tables over digit bytes in positive form (digit + 1); each entry is
 * {result digit byte, carry or borrow byte (carry + 1)}.  Sum and difference:
 * row = one operand's byte, column = the other's byte plus the incoming
 * carry or borrow.  Product: {low digit byte, high digit byte}. */
typedef struct xdec_sum_table {
    uint8_t e[102][102][2];
} xdec_sum_table;

typedef struct xdec_prod_table {
    uint8_t e[101][101][2];
} xdec_prod_table;

extern const xdec_sum_table xdec_add_arr;
extern const xdec_sum_table xdec_sub_arr;
extern const xdec_prod_table xdec_mul_arr;

/* -1, 0 or 1: the stored forms compared as unsigned byte strings. */
int32_t xdec_cmp(const xdec* left, const xdec* right);
void xdec_neg(const xdec* src, xdec* dst);
void xdec_abs(const xdec* src, xdec* dst);
int32_t xdec_add(const xdec* left, const xdec* right, xdec* result);
int32_t xdec_sub(const xdec* left, const xdec* right, xdec* result);
int32_t xdec_mul(const xdec* left, const xdec* right, xdec* result);
int32_t xdec_div(const xdec* dividend, const xdec* divisor, xdec* result);

/* Magnitudes; xdec_sub_abs returns a negative difference negated. */
int32_t xdec_add_abs(const xdec* a, const xdec* b, xdec* result);
int32_t xdec_sub_abs(const xdec* a, const xdec* b, xdec* result);
int32_t xdec_mul_abs(const xdec* a, const xdec* b, xdec* result);
int32_t xdec_div_abs(const xdec* a, const xdec* b, xdec* result);

/* ---- steps of the operations above ----
 * A digit array holds positive-form digit bytes (byte 1 is the digit 0) at
 * positions 1 to len - 1; position 0 is the exponent's slot. */

/* Rounds the array to the calculation length when len exceeds it, drops
 * trailing zero pairs and returns the new len; a carry out of position 1
 * raises *weight.  The array has room for max(len, 22) bytes. */
int32_t xdec_abs_calc_over(uint8_t* arr, int32_t len, int16_t* weight);
/* Cuts a positive record to its first keep pairs (trailing zero pairs
 * dropped, the rest of value zeroed). */
void xdec_abs_move_over(xdec* x, int32_t keep);
/* Turns quotient pairs q[1..filled] into the result: leading zero pairs are
 * skipped, the rest rounded to the calculation length; the weight is the one
 * preset in result less the skipped pairs and lead_zeros.  0 or -6102. */
int32_t xdec_set_result(xdec* result, uint8_t* q, int32_t filled, int32_t lead_zeros);

/* Division drivers for positive operands; the result's weight is preset to
 * dividend weight - divisor weight.  The short ones take divisors of 1 to 3
 * and 4 to 8 pairs, the long one (trial products) 9 to 20. */
int32_t xdec_div_get_quotient_int(const xdec* dividend, const xdec* divisor, xdec* result);
int32_t xdec_div_get_quotient_int64(const xdec* dividend, const xdec* divisor, xdec* result);
int32_t xdec_div_get_quotient_ex(const xdec* dividend, const xdec* divisor, xdec* result);
/* One short-division step: R = *rem * 100 + next_pair; returns R div divisor
 * and leaves R mod divisor in *rem. */
uint32_t xdec_div_get_quotient_bytes_int(uint32_t* rem, uint32_t next_pair, uint32_t divisor);
uint32_t xdec_div_get_quotient_bytes_int64(uint64_t* rem, uint32_t next_pair, uint64_t divisor);
/* One long-division position on a remainder and divisor of weight 0 (d3: the
 * divisor's first three pairs as one integer): stores the quotient pair,
 * subtracts its product and multiplies the remainder by 100.  1 when the
 * division came out exact, 0 to go on, or a negative code. */
int32_t xdec_div_get_sub_count(xdec* rem, const xdec* divisor, uint32_t d3, uint32_t* pair);
/* Bounds of the next quotient pair from the remainder's leading pairs. */
void xdec_div_get_high_low(const xdec* rem, uint32_t d3, uint32_t* high, uint32_t* low);

/* Integer part of a non-negative value divided by 16: the result's weight is
 * preset by the caller (normally to the value's), *remainder gets 0 to 15.
 * 0, -6102, or -6151 for a negative value. */
int32_t xdec_div_get_quotient_int_by_16(const xdec* value, xdec* result, int32_t* remainder);
uint32_t xdec_div_get_quotient_bytes_int_by_16(uint32_t* rem, uint32_t next_pair);

#ifdef __cplusplus
}
#endif

#endif

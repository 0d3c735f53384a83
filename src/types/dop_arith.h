/* Arithmetic on value cells: sum, difference and integer quotient of two
 * cells, the steps by which a host moves values over fixed intervals (the
 * bounds and bucket numbers of interval-partitioned data).
 *
 * Sum and difference work in place: the left cell receives the result.  The
 * quotient goes to a separate INTEGER cell (status, i32 value).  The result's
 * status is the bitwise AND of the two operands' statuses; when that is 0
 * nothing is computed and the result is NULL (status 0; a string cell keeps
 * its bytes, there being no memory object here to give a block back to).
 *
 * Each operation dispatches by the left type id; the right cell must have the
 * layout its type descriptor names and must be of a type the left type takes
 * (listed per function below), else -2004 "Unsupported SQL type" with both
 * cells untouched.  A failure leaves the left cell's value and status, and
 * the quotient cell, as they were; failures are returned, never pushed (no
 * environment is given), and those of the date/time and interval calculus
 * are also handed to the error watch (elog_try_report_zverr).
 *
 * Codes: 0, -2004, -6102 "Data overflow", -6103 "Divide zero", -6108
 * "String truncated", and the codes of the decimal, date/time and interval
 * calculus.  REAL and DOUBLE results are range-checked (-6102 beyond the
 * finite values of the type) while the server parameter FLOAT_MODE is 0,
 * its value in a process that loaded no parameter file. */
#ifndef RVI_TYPES_DOP_ARITH_H
#define RVI_TYPES_DOP_ARITH_H

#include <stdint.h>

#include "types/dop.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- sums ----
 * left TINYINT, SMALLINT, INTEGER (right BIT, TINYINT, SMALLINT, INTEGER):
 *   the 64-bit sum, -6102 when it leaves 32 bits.
 * left BIGINT (right BIGINT): -6102 when the sum leaves 64 bits.
 * left DEC, 24, 25 (right one of them): xdec_add.
 * left REAL (right REAL), DOUBLE (right DOUBLE): the sum.
 * left CHAR, CHAR unpadded, VARCHAR, TEXT (right one of them):
 *   concatenation in the left cell's 48-byte inline buffer: the left bytes,
 *   its trailing blanks written out, the right bytes; the right operand's
 *   blank count becomes the result's.  -6108 when that passes 48 bytes (the
 *   status already set, the value unchanged).
 * left DATE, TIME, TIMESTAMP, 26 (right YEAR TO MONTH, DAY TO SECOND, or a
 *   DOUBLE number of days): the moved date/time value.
 * left YEAR TO MONTH (right YEAR TO MONTH), DAY TO SECOND (right DAY TO
 *   SECOND): the interval sum (leading precision 9).
 * left YEAR TO MONTH or DAY TO SECOND with a right DATE, TIME, TIMESTAMP or
 *   26: the right value moved by the left interval replaces the left cell's
 *   content, which from then on is a date/time cell.  PRECONDITION: the left
 *   cell has the room of a date/time cell (20 bytes; a YEAR TO MONTH cell
 *   has 16), the caller's to guarantee. */
int32_t dop_data_add(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_add_int(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_add_int64(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_add_dec(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_add_float(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_add_double(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_add_ivym(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_add_ivdt(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_add_str(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
/* The INTEGER value of right added to the BIGINT value of left, statuses
 * not looked at; wraps as two's complement. */
void dop_data_add_int64_int(dop_data* left, const dop_data* right);

/* ---- differences ----
 * As the sums, without strings; a date/time left also of type 27; an
 * interval left takes only its own family on the right; a NULL-type (29)
 * left becomes NULL and gives 0. */
int32_t dop_data_sub(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_sub_int(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_sub_int64(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_sub_dec(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_sub_float(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_sub_double(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_sub_ivym(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);
int32_t dop_data_sub_ivdt(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt);

/* ---- integer quotients, into the INTEGER cell q ----
 * Integers: truncated toward zero.  DEC and its forms, REAL, DOUBLE: the
 * quotient rounded down (floor).  Intervals of one family: whole months or
 * whole seconds, truncated.  -6103 for a zero divisor (a NaN too), -6102
 * for a quotient outside the 32-bit range (a BIGINT quotient included: q
 * keeps what it held).  A NULL-type (29) left becomes NULL, q untouched, 0. */
int32_t dop_data_div(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q);
int32_t dop_data_div_int(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q);
int32_t dop_data_div_int64(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q);
int32_t dop_data_div_dec(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q);
int32_t dop_data_div_float(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q);
int32_t dop_data_div_double(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q);
int32_t dop_data_div_ivym(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q);
int32_t dop_data_div_ivdt(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q);

#ifdef __cplusplus
}
#endif

#endif

/* Value casts: one value cell of a source type into a value cell of a
 * target type (types/dop.h).
 *
 * Three roads.  The general cast dop_data_cast_ex copies the status, takes
 * the assignment road when the target holds the source unchanged
 * (ntype_is_same_for_assign), and otherwise calls the cast function of the
 * target's type id from dop_data_cast_fun_arr.  The fast cast dop_data_cast
 * moves values among the integer and floating kinds only.  The range
 * conversions rewrite a comparison of an integer or REAL column with a
 * constant of another numeric type into one with a constant of the column's
 * own type.
 *
 * Values are converted by the value calculus (decimals, dates, intervals,
 * ROWIDs, hexadecimal text) and the text readers of the type system, never
 * by copies of them.  Whether a cast is allowed by the SQL rules is the
 * type maps' business; these functions carry it out.
 *
 * A cast function writes only the value part of the target (the status has
 * been set by its caller; string and LOB targets through the string
 * setters, which set it too), pushes its own failures under its own name
 * (dop_data_cast_bit pushes nothing) and returns them; the target's value is
 * then undefined while its status equals the source's.  Host contract kept
 * as it is:
 *   - the fast cast leaves the value part of a source of the same type, a
 *     decimal, BIT or text unchanged and returns 0;
 *   - empty text cast to DATE gives the status of the source with code 0
 *     (the parser's warning 109 is not passed on by dop_data_cast_ex);
 *   - REAL and DOUBLE become text through "%f".
 * REAL and DOUBLE become integers truncated toward zero, the nearest limit
 * beyond the range; a NaN, which has no nearest integer, gives -6102.  The
 * zoned date/time targets (22, 23, 27) are the host's (slot
 * DTA_HOOK_CAST_DT_TZ); with the slot empty such a cast is forbidden
 * (-6120).  A declared length of 0 (character and binary targets) leaves
 * the length unconstrained. */
#ifndef RVI_TYPES_DOP_CAST_H
#define RVI_TYPES_DOP_CAST_H

#include <stdint.h>

#include "types/dop.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DOP_CAST_FUN_N 30
#define DOP_CAST_TEXT_BUF 32768 /* the text a value becomes is built here */

typedef int32_t (*dop_data_cast_fn)(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                                    const dop_data* src, dop_data* dst);

/* By target type id; ids 4, 13, 20, 21, 24, 25 and 29 are empty. */
extern const dop_data_cast_fn dop_data_cast_fun_arr[DOP_CAST_FUN_N];

/* 0 or a negative code (warnings are not passed on). */
int32_t dop_data_cast_ex(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                         const dop_data* src, dop_data* dst);
/* 1 when the types are the same or the target's slot is filled. */
int32_t dop_data_can_cast(const ntype* src_t, const ntype* dst_t);
/* The fast numeric cast. */
int32_t dop_data_cast(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                      const dop_data* src, dop_data* dst);

/* ---- the cast functions of the table ---- */
int32_t dop_data_cast_str(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                          const dop_data* src, dop_data* dst);
int32_t dop_data_cast_bit(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                          const dop_data* src, dop_data* dst);
int32_t dop_data_cast_tinyint(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                              const dop_data* src, dop_data* dst);
int32_t dop_data_cast_smallint(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                               const dop_data* src, dop_data* dst);
int32_t dop_data_cast_int(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                          const dop_data* src, dop_data* dst);
int32_t dop_data_cast_int64(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                            const dop_data* src, dop_data* dst);
int32_t dop_data_cast_xdec(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                           const dop_data* src, dop_data* dst);
int32_t dop_data_cast_float(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                            const dop_data* src, dop_data* dst);
int32_t dop_data_cast_double(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                             const dop_data* src, dop_data* dst);
int32_t dop_data_cast_blob(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                           const dop_data* src, dop_data* dst);
int32_t dop_data_cast_date(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                           const dop_data* src, dop_data* dst);
int32_t dop_data_cast_time(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                           const dop_data* src, dop_data* dst);
int32_t dop_data_cast_datetime(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                               const dop_data* src, dop_data* dst);
int32_t dop_data_cast_binary(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                             const dop_data* src, dop_data* dst);
int32_t dop_data_cast_clob(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                           const dop_data* src, dop_data* dst);
int32_t dop_data_cast_datetime_tz(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                                  const dop_data* src, dop_data* dst);
int32_t dop_data_cast_rowid(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                            const dop_data* src, dop_data* dst);

/* ---- range conversions ----
 * in: the constant's cell; out: a cell of the column's type whose status
 * is 1 when its value can stand for the constant, else 0.  e_: column =
 * constant; l_ / le_ / g_ / ge_: column <, <=, >, >= constant, rewritten to
 * <=, <=, >=, >= the output value.  Results as in the comments of
 * dop_cast.cpp; the integer n of a decimal is the decimal truncated toward
 * zero. */
int32_t dop_cvt_for_e_float_to_e_int(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_e_double_to_e_int(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_e_dec_to_e_int(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_e_dec_to_e_int64(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_e_int64_to_e_int(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_e_dec_to_e_float(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_e_double_to_e_float(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_l_dec_to_le_int(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_l_dec_to_le_int64(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_le_dec_to_le_int(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_le_dec_to_le_int64(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_g_dec_to_ge_int(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_g_dec_to_ge_int64(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_ge_dec_to_ge_int(const dop_data* in, dop_data* out);
int32_t dop_cvt_for_ge_dec_to_ge_int64(const dop_data* in, dop_data* out);

#ifdef __cplusplus
}

namespace rvi::types {

/* Slot 25: the cast to a zoned date/time type, with the cast's arguments. */
using dta_cast_dt_tz_fn = int32_t (*)(exec_env* env, rt_memobj* mo, const ntype* src_t, const ntype* dst_t,
                                      const dop_data* src, dop_data* dst);

/* d truncated toward zero, the nearest limit of [lo, hi] beyond them; false
 * (out untouched) for a NaN. */
bool dop_trunc_double(double d, int64_t lo, int64_t hi, int64_t* out);

/* d rounded to single precision; a value beyond the finite floats becomes
 * the infinity of its sign (the conversion itself would be undefined). */
float dop_double_to_float(double d);

} // namespace rvi::types
#endif

#endif

/* Batch hash folds: one unsigned 32-bit fold per row of a batch column, for
 * hash joins, hash aggregation and hash partitioning.  Fold values are
 * exchanged between nodes, so every rule below is fixed bit for bit.
 *
 * Every batch fold has the signature bfd_fold_fn: it folds logical rows
 * 0 .. rows - 1 of the column into out[0] .. out[rows - 1] (logical order,
 * through the row map when there is one) and returns 0.  A row has a value
 * when the column's all_not_null is set or its status byte is 1; any other
 * row (NULL, bound markers) gets the member's no-value fold: 0 in the plain
 * family, BFD_FNV_NO_VALUE in the FNV-1a family.  The folds never read the
 * context, never allocate and do not check their arguments: the caller
 * passes a column of the type the fold was chosen for, rows not above what
 * the column holds and an output array of rows words.
 *
 * Two families: the plain folds build the fold from the value's fields
 * with shifts, ORs and sums; the FNV-1a folds feed the value's bytes through
 * bfd_fnv1a_bytes (trailing blanks trimmed, two bytes taken as they stand,
 * otherwise FNV-1a with prime 16777619 and offset basis 0).  Both keep known
 * collisions (the int64 low word, the decimal word sums, blank trimming of
 * integer bytes, linear zone folds): they cost hash quality, never a wrong
 * result, and changing them would move every stored partition.  What was
 * changed is the opposite case, values that compare equal folding apart
 * (REAL -0.0, a NaN of another sign or payload): such rows move to the
 * partition of their equal value. */
#ifndef RVI_TUPLE_BFD_FOLD_H
#define RVI_TUPLE_BFD_FOLD_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "calc/dec_value.h"
#include "calc/rowid.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The fold of a row without a value in the FNV-1a family (-5901). */
#define BFD_FNV_NO_VALUE 0xFFFFE8F3u
#define BFD_FNV_PRIME 16777619u

typedef int32_t (*bfd_fold_fn)(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);

/* The FNV-1a byte-string rule over n bytes (any pointer when n is 0). */
uint32_t bfd_fnv1a_bytes(const uint8_t* b, uint32_t n);
/* The case-sensitive string rule: n 0 gives 0, n 1 the byte itself, else
 * bfd_fnv1a_bytes. */
uint32_t bfd_fnv1a_cs_bytes(const uint8_t* b, uint32_t n);

/* ---- plain family ---- */
int32_t bfd_l4(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_ge4(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_int64(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_time(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_date(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_datetime(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_ivym(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_ivdt(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_double(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_double_lpq(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_dec(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_rowid(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_char1(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
/* REAL: the bit pattern as bfd_ge4 folds it, except the values the
 * comparator calls equal to another pattern: -0.0 folds as +0.0 (0) and
 * every NaN as the quiet NaN 0x7FC00000.  Every other value keeps the fold
 * bfd_ge4 gives it.  bfd_double, bfd_double_lpq and bfd_double_fnv1a (and so
 * the 8-byte road of bfd_ge4_fnv1a) likewise fold every NaN as
 * 0x7FF8000000000000; ±0 is already 0 under their tiny rule. */
int32_t bfd_float(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
/* Zoned values folded as the same instant in UTC (the calc zone folds). */
int32_t bfd_time_with_tz(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_datetime_with_tz(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);

/* ---- FNV-1a family ---- */
int32_t bfd_l4_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_ge4_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
/* REAL: the four value bytes as bfd_l4_fnv1a folds them, -0.0 as +0.0 and
 * every NaN as the quiet NaN (the bytes 00 00 C0 7F). */
int32_t bfd_float_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_int64_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_double_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_date_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_ivym_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_ivdt_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_rowid_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_dec_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_time_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_datetime_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_time_with_tz_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_datetime_with_tz_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out);

/* ---- single values ---- */
/* Sum of the little-endian words of stored bytes 1 .. len - 1 (the first
 * stored byte is left out); len must be 1 to 21. */
uint32_t bfd_calc_dec_fold_single(const xdec* d);
/* The low 32 bits of the row number. */
uint32_t bfd_calc_rowid_fold_single(const zvrd* rd);

/* ---- one string (bfd_str1.cpp) ----
 * Samplers for strings longer than 64 bytes (not checked): 2N bytes walked
 * outward from the middle in strides of len >> 6, N = 32 + ((len & 63) /
 * stride >> 1), at most 126 bytes read; cs takes bytes signed, ncs
 * unsigned and upper-cased (every byte from 0x61 less 0x20). */
uint32_t bfd_varlen_low_cs_max(const uint8_t* s, uint32_t len);
uint32_t bfd_varlen_low_ncs_max(const uint8_t* s, uint32_t len);
/* One value as the FNV-1a string folds fold it (null or empty: 0). */
uint32_t bfd_varlen_low_cs_for_zvhash2(const uint8_t* s, uint32_t len);
uint32_t bfd_varlen_low_ncs_for_zvhash2(const uint8_t* s, uint32_t len);

#ifdef __cplusplus
}

#endif

#endif

/* Comparators of a value cell against a batch element, their table by type
 * id and its lookups.
 *
 * The signature is dta_cmp_fn (types/dta_cmp_fun.h): value a is a value cell
 * (dop_data) whose status is not looked at, value b the element of a batch
 * column of the same type as the column data holds it (batch/bdta3.h): an
 * i32, an i64, a float, a double, a 30-byte decimal, a 13-byte date-time, an
 * interval, a ROWID, or a string cell bdta3_colstr.  The values are ordered
 * as the value-cell comparators order them, so a search of a column with a
 * cell finds what a sort of cells would put there.
 *
 * Strings: the common stored length through the multibyte comparison of the
 * low 16 bits of the flags, then the tail rule of types/dta_cmp.h for
 * different stored lengths; texts equal but for their blanks are equal, or
 * (_with_blank) the one with fewer blanks comes first.  No JSON routing and
 * no flag is set in the context.  Binaries: empty first, trailing zero bytes
 * ignored in compatibility mode 3, unsigned bytes, the shorter first.  BLOB
 * and TEXT through the host's LOB comparison (0 without session or hook).
 *
 * These sit with the batch because they read its element layouts; the type
 * system's comparators they share their orders with sit below it. */
#ifndef RVI_BATCH_BDTA3_CMP_H
#define RVI_BATCH_BDTA3_CMP_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "types/dta_cmp_fun.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t dta_cmp_str_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_str_ex_with_blank(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_int_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_int64_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_dec_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_float_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_double_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_blob_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_clob_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_date_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_time_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_timestamp_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_time_tz_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_datetime_tz_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_bin_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_ivym_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_ivdt_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);
int32_t dta_cmp_rowid_ex(exec_env* ctx, const void* a, const void* b, uint32_t flags);

/* 31 slots by type id (4, 13 and 29 empty; 30 the string comparator). */
extern const dta_cmp_fn dta_cmp_fun_ex_cluster[DTA_CMP_N_SLOTS];

/* Null for a type id above 30 or an empty slot.  VARCHAR (2) takes
 * dta_cmp_str_ex_with_blank with blank padding on (word 2 or 11 of
 * global_dta_var is 1); search2 takes it for VARCHAR always. */
dta_cmp_fn dta_cmp_fun_ex_search(uint16_t type);
dta_cmp_fn dta_cmp_fun_ex_search2(uint16_t type);

#ifdef __cplusplus
}
#endif

#endif

/* Moving rows between batches of one shape: whole-column copy (three block
 * copies for a standard-size string column into one of the same capacity),
 * column and batch append up to the destination's capacity, a row
 * repeated, an in-row CLOB from text; whole-batch copy and clone, the
 * large-object test and the two size estimates an operator sizes its
 * batches by.
 *
 * all_not_null of a destination column: taken from the source when rows go
 * in from row 0, else the AND of both (the string copier may clear it
 * further).  A destination never shares string bytes with its source, and
 * a column that borrowed another batch's data gets data of its own before a
 * copy writes into it (the lender is never written). */
#ifndef RVI_BATCH_BDTA3_COPY_H
#define RVI_BATCH_BDTA3_COPY_H

#include <stdint.h>

#include "batch/bdta3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rows 0 to n - 1: 0, -503 (pushed; that row and later ones NULL), or the
 * copier's code. */
int32_t bdta3_col_copy(exec_env* env, rt_memobj* mo, bdta3_col* dst, const bdta3_col* src, uint32_t n);
int32_t bdta3_col_append(exec_env* env, rt_memobj* mo, bdta3_col* dst, const bdta3_col* src, uint32_t n,
                         uint32_t dst_start);
int32_t bdta3_col_append_ex(exec_env* env, rt_memobj* mo, bdta3_col* dst, const bdta3_col* src, uint32_t n,
                            uint32_t src_start, uint32_t dst_start);
int32_t bdta3_col_append_from_one_row(exec_env* env, rt_memobj* mo, bdta3_col* dst, const bdta3_col* src,
                                      uint32_t n, uint32_t src_row, uint32_t dst_start);
/* Up to n source rows from src_start after dst's rows, within capacity;
 * *count the rows appended (not written when src_start is not below the
 * source's rows).  map: the source column of each destination column. */
int32_t bdta3_append_low(exec_env* env, rt_memobj* mo, bdta3* dst, uint32_t capacity, const bdta3* src,
                         const uint16_t* map, uint32_t src_start, uint32_t n, uint32_t* count);
int32_t bdta3_append(exec_env* env, rt_memobj* mo, bdta3* dst, uint32_t capacity, const bdta3* src,
                     uint32_t src_start, uint32_t n, uint32_t* count);
/* An in-row CLOB (47-byte handle head, then the text); NULL for no text or,
 * under compatibility mode 2, an empty one. */
int32_t bdta3_set_clob_from_str(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* text);

/* dst takes src's rows (same columns and types, room for the rows). */
int32_t bdta3_copy(exec_env* env, rt_memobj* mo, const bdta3* src, bdta3* dst);
/* A new batch of src's types and the capacity (at least src's rows) holding
 * src's rows; nothing is left behind on failure. */
int32_t bdta3_clone(exec_env* env, rt_memobj* mo, const bdta3* src, bdta3** out, uint32_t capacity);
int32_t bdta3_fields_contain_blob(const bdta3* batch, const uint16_t* cols, uint16_t n);
uint32_t bdta3_calc_avg_row_size(const bdta3* batch);
/* Rows of row_size bytes (c columns, kind 5: 4 bytes more a row) that fit
 * budget after a batch's overhead; at least 1 (also for a budget below the
 * overhead); 0 for no columns or no description. */
uint32_t bdta3_calc_rows_by_size(const void* cols_desc, uint16_t n_cols, uint32_t row_size, uint64_t budget,
                                 int32_t kind);

#ifdef __cplusplus
}
#endif

#endif

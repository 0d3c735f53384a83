/* Group ends of a sorted batch, and row equality on key columns.
 *
 * After a batch has been sorted on its grouping keys, a grouping operator
 * asks where each group of equal keys ends.  The group-end array holds one
 * u32 per group in row order, each the last row position of its group
 * (inclusive); the first group starts at the range's first position.  The
 * keys refine one another: the first key splits the range, and every group
 * of more than one row is split further by the next key; a key that already
 * separates every row stops the refinement.  The caller gives room for one
 * entry per position of the range.
 *
 * Positions are logical rows: a column with a row map is read through it,
 * status bytes as values.  A cell is NULL when its status byte is 0 (a
 * column marked all_not_null has none); NULLs are expected only at the
 * two ends of a range, where a sort leaves them, and each end's NULLs form
 * one group.  Equality functions are those of the sort layer
 * (sort2_equ_fn, batch/sort2_cmp.h), called (env, value of p + 1, value of
 * p, element size) on neighbouring positions.
 *
 * The two entry functions replace the last end by BDTA3_GROUP_OPEN: the
 * next batch of the same sorted stream may continue that group.  A first
 * key column outside the batch is -543 (logged and pushed); the normal form
 * that cannot have its working list is -503.  Failures are pushed again by
 * every function they pass, and the array then holds a partial result. */
#ifndef RVI_BATCH_BDTA3_GROUP_H
#define RVI_BATCH_BDTA3_GROUP_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "batch/sort2_cmp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BDTA3_GROUP_OPEN 0xFFFFFFFFu  /* the end of the open last group */
#define BDTA3_GROUP_FAST_ROWS 10000u  /* the largest range the fast form keeps on the stack */

/* Ends of the positions first .. last row.  every_row 1: ends 0 .. n_rows - 1,
 * every row its own closed group.  A range of one position or no keys: one
 * open group.  One key by bdta3_col_gen_group; two to four keys over at most
 * BDTA3_GROUP_FAST_ROWS positions by the fast form, else the normal form.
 * A batch of no rows gives no groups; a first position beyond the last row
 * is -543. */
int32_t bdta3_gen_group(exec_env* env, const bdta3* batch, const sort2_equ_fn* equs, const uint16_t* keys,
                        uint16_t n_keys, uint32_t first, uint32_t* ends, uint32_t* count, int32_t every_row);
/* The same from position 0 (no every-row flag); no keys is one open group. */
int32_t bdta3_gen_group_fast(exec_env* env, const bdta3* batch, const sort2_equ_fn* equs, const uint16_t* keys,
                             uint16_t n_keys, uint32_t* ends, uint32_t* count);
/* Ends of positions first .. last on n_keys (at least 1) keys.  The fast
 * form keeps its working list on the stack and hands a range of more than
 * BDTA3_GROUP_FAST_ROWS positions, or more than four keys, to the normal
 * form, which allocates its lists (mem_malloc_ex) level by level. */
int32_t bdta3_gen_group_low_fast(exec_env* env, const bdta3* batch, const sort2_equ_fn* equs, uint32_t first,
                                 uint32_t last, const uint16_t* keys, uint16_t n_keys, uint32_t* ends,
                                 uint32_t* count);
int32_t bdta3_gen_group_low_normal(exec_env* env, const bdta3* batch, const sort2_equ_fn* equs, uint32_t first,
                                   uint32_t last, const uint16_t* keys, uint16_t n_keys, uint32_t* ends,
                                   uint32_t* count);
/* Ends of positions first .. last on one column (first > last: the one end
 * last).  Always 0. */
int32_t bdta3_col_gen_group(exec_env* env, const bdta3_col* col, sort2_equ_fn equ, uint32_t first, uint32_t last,
                            uint32_t* ends, uint32_t* count);

/* 1 when row ra of a and row rb of b are equal on every key (no keys: 1),
 * else 0.  Values through the columns' ptr slots; strings by the batch's
 * string order (blank-padded VARCHAR when word 2 or 11 is set, binary order
 * for BINARY and VARBINARY), decimals by value, dates by the fields of b's
 * type, other kinds by their bytes.  A key without a value on either side
 * (NULL or a marker) is unequal, unless null_equ is 1 and both sides lack a
 * value with the same status byte.  env is not read. */
int32_t bdta3_row_is_equ_with_key(exec_env* env, const bdta3* a, uint32_t ra, const bdta3* b, uint32_t rb,
                                  uint16_t n_keys, const uint16_t* keys_a, const uint16_t* keys_b,
                                  int32_t null_equ);

#ifdef __cplusplus
}
#endif

#endif

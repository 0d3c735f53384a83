/* Row comparators with keys: one row of a batch against one row of another
 * batch (or of the same one) on a list of key columns, one comparator per
 * key, for the merges, duplicate checks and hash-join probes of an executor.
 *
 * A key is NULL on a side when the column's ptr slot gives no address for
 * the row (batch/bdta3_cell.h): the row goes through the column's row map,
 * and in a column that may hold NULLs every status but 1 (NULL, the high
 * marker 2, the bound markers 5 and 6) gives none.  Comparators are
 * dta_cmp_fn over raw batch values (batch/sort2_cmp.h), called (env, value
 * of A's row, value of B's row, flags); flags come from the key flag list
 * when one is given, else 0.  A result is negative when A's row sorts first,
 * 0 when the rows are equal on every key, positive after; a comparator's
 * failure (below -1, the host's LOB comparison) is passed on unchanged,
 * never inverted by a direction.
 *
 * The members differ in how keys are named, how NULLs and directions count
 * and what they report beside the result (the NULL-met flag: 0 on entry, 1
 * when a key was NULL on both sides, with the member's own rule).  Order
 * characters: 'D', 'd', 'l' descending; 'L' and 'l' NULLs last.  Nothing
 * allocates; everything is reentrant. */
#ifndef RVI_BATCH_BDTA3_ROW_CMP_H
#define RVI_BATCH_BDTA3_ROW_CMP_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "types/dta_cmp_fun.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Base: per key, both present -> the comparator; one absent -> it sorts
 * first; both absent -> *null_met = 1 and the next key.  n 0 gives 0. */
int32_t bdta3_row_cmp_with_key_and_null_flag_ret(exec_env* env, const bdta3* a, uint32_t row_a,
                                                 const uint16_t* keys_a, const bdta3* b, uint32_t row_b,
                                                 const uint16_t* keys_b, uint16_t n, const dta_cmp_fn* cmps,
                                                 int32_t* null_met, const uint16_t* key_flags);
int32_t bdta3_row_cmp_with_key(exec_env* env, const bdta3* a, uint32_t row_a, const uint16_t* keys_a,
                               const bdta3* b, uint32_t row_b, const uint16_t* keys_b, uint16_t n,
                               const dta_cmp_fn* cmps, const uint16_t* key_flags);
/* No NULL test: the element address of every row goes to the comparator
 * (the caller guarantees values). */
int32_t bdta3_row_cmp_with_key_all_not_null(exec_env* env, const bdta3* a, uint32_t row_a, const uint16_t* keys_a,
                                            const bdta3* b, uint32_t row_b, const uint16_t* keys_b, uint16_t n,
                                            const dta_cmp_fn* cmps, const uint16_t* key_flags);
/* A NULL on either side makes the key equal and sets *null_met. */
int32_t bdta3_row_cmp_with_key_and_null_is_equ(exec_env* env, const bdta3* a, uint32_t row_a,
                                               const uint16_t* keys_a, const bdta3* b, uint32_t row_b,
                                               const uint16_t* keys_b, uint16_t n, const dta_cmp_fn* cmps,
                                               int32_t* null_met);
/* orders: one i32 per key holding the order character; NULL first, or last
 * under 'L'/'l' (bit 0x20 cleared), not inverted by the direction. */
int32_t bdta3_row_cmp_with_key_and_adflag(exec_env* env, const bdta3* a, uint32_t row_a, const uint16_t* keys_a,
                                          const bdta3* b, uint32_t row_b, const uint16_t* keys_b,
                                          const int32_t* orders, uint16_t n, const dta_cmp_fn* cmps);
/* NULL first, or last when the key's nulls_last byte is not 0; a
 * descending key turns 1 into -1 and any other non-zero result into 1. */
int32_t bdta3_row_cmp_with_key_and_nulls_flag(exec_env* env, const bdta3* a, uint32_t row_a,
                                              const uint16_t* keys_a, const bdta3* b, uint32_t row_b,
                                              const uint16_t* keys_b, uint16_t n, const int8_t* orders,
                                              const uint8_t* nulls_last, const dta_cmp_fn* cmps);
/* The high marker (status 2) sorts after every value and is read before
 * the values: A's alone 1, B's alone -1; both at the first or the last key
 * equal, at a key in between the last key decides.  Then the base rules. */
int32_t bdta3_row_cmp_with_key_and_null_flag_ret_ex(exec_env* env, const bdta3* a, uint32_t row_a,
                                                    const uint16_t* keys_a, const bdta3* b, uint32_t row_b,
                                                    const uint16_t* keys_b, uint16_t n, const dta_cmp_fn* cmps,
                                                    int32_t* null_met);
int32_t bdta3_row_cmp_with_key_ex(exec_env* env, const bdta3* a, uint32_t row_a, const uint16_t* keys_a,
                                  const bdta3* b, uint32_t row_b, const uint16_t* keys_b, uint16_t n,
                                  const dta_cmp_fn* cmps);
/* Hash-join keys: the base rules, both NULL equal; *null_met is set only
 * for a key whose null_equ entry is 0 (NULLs there do not join). */
int32_t bdta3_row_cmp_with_key_for_hj_key_null_equ(exec_env* env, const bdta3* a, uint32_t row_a,
                                                   const uint16_t* keys_a, const bdta3* b, uint32_t row_b,
                                                   const uint16_t* keys_b, uint16_t n, const dta_cmp_fn* cmps,
                                                   const uint16_t* null_equ, int32_t* null_met);
/* Columns 0 .. n - 1 of both batches, n = A's column count. */
int32_t bdta3_row_cmp_for_hj_key_null_equ(exec_env* env, const bdta3* a, uint32_t row_a, const bdta3* b,
                                          uint32_t row_b, const dta_cmp_fn* cmps, const uint16_t* null_equ,
                                          int32_t* null_met, const uint16_t* key_flags);
int32_t bdta3_row_cmp_with_null_flag_ret(exec_env* env, const bdta3* a, uint32_t row_a, const bdta3* b,
                                         uint32_t row_b, const dta_cmp_fn* cmps, int32_t* null_met,
                                         const uint16_t* key_flags);
int32_t bdta3_row_cmp(exec_env* env, const bdta3* a, uint32_t row_a, const bdta3* b, uint32_t row_b,
                      const dta_cmp_fn* cmps, const uint16_t* key_flags);
/* One key list naming the same column in both batches; comparators and key
 * flags are indexed by the column number. */
int32_t bdta3_row_cmp_with_null_flag_ret_extend_key(exec_env* env, uint16_t n, const bdta3* a, uint32_t row_a,
                                                    const bdta3* b, uint32_t row_b, const uint16_t* keys,
                                                    const dta_cmp_fn* cmps, int32_t* null_met,
                                                    const uint16_t* key_flags);
int32_t bdta3_row_cmp_extend_key(exec_env* env, uint16_t n, const bdta3* a, uint32_t row_a, const bdta3* b,
                                 uint32_t row_b, const uint16_t* keys, const dta_cmp_fn* cmps,
                                 const uint16_t* key_flags);

/* A list of value cells (one per key; an entry may be null) against a batch
 * row, whose cells are read with bdta3_get_fld_data2 (mo passed through).
 * comparator(env, cell, row cell, 0) over value cells, so NULL and marker
 * cells of the row are the comparator's to order; a null entry gives -1.
 * A descending order character (orders may be null) inverts the key. */
int32_t bdta3_row_cmp_with_dop_data_arr_with_asc_flag(exec_env* env, rt_memobj* mo, const bdta3* batch,
                                                      uint32_t row, const uint16_t* keys, uint16_t n,
                                                      const dop_data* const* cells, const dta_cmp_fn* cmps,
                                                      const int8_t* orders);

/* Order checks over the physical rows 0 .. n_rows - 1 (row maps are not
 * read; a row is NULL when its status byte is 0, and NULL counts as smaller
 * than every value).  1 when every row is in key order after its
 * predecessor (equal rows allowed), else 0. */
int32_t bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag(exec_env* env, const bdta3* batch, const uint16_t* keys,
                                                           uint16_t n, const dta_cmp_fn* cmps,
                                                           const int8_t* orders);
/* The same with every row strictly after its predecessor: a pair equal on
 * every key (both NULL counts as equal) gives 0 with *dup 1; an out-of-order
 * pair gives 0 with *dup 0. */
int32_t bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag_ex(exec_env* env, const bdta3* batch,
                                                              const uint16_t* keys, uint16_t n,
                                                              const dta_cmp_fn* cmps, const int8_t* orders,
                                                              int32_t* dup);

#ifdef __cplusplus
}
#endif

#endif

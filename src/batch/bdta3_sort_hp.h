/* Multi-key batch sort by heap with NULL and high-marker rows in the order,
 * and the value array of a column by type.
 *
 * bdta3_sort_for_hp sorts a row list on its keys, each with its own
 * comparator, always by heap sort.  NULL rows (status 0) sort below every
 * value and high-marker rows (status 2) above, each equal among themselves;
 * other rows compare by value.  Runs of equal values of a key are sorted by
 * the following keys.  One item array per level from the caller's memory
 * object; no quota. */
#ifndef RVI_BATCH_BDTA3_SORT_HP_H
#define RVI_BATCH_BDTA3_SORT_HP_H

#include <stdint.h>

#include "batch/bdta3_sort_col.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0, -503 (items not allocated, not pushed), -543 (a key column outside
 * the batch), or a deeper level's code.  *out_count = n. */
int32_t bdta3_sort_for_hp(exec_env* env, rt_memobj* mo, const bdta3* batch, uint32_t n, uint32_t* rows,
                          uint16_t n_keys, const uint16_t* key_cols, const int8_t* orders, int32_t pass,
                          const dta_cmp_fn* cmps, uint32_t* out_count);
int32_t bdta3_sort_next_key_for_hp(exec_env* env, rt_memobj* mo, const bdta3* batch, bdta3_sort_item* items,
                                   dta_cmp_fn cmp, uint32_t* count, uint32_t start, int32_t pass,
                                   const int8_t* orders, uint16_t n_keys, const uint16_t* key_cols,
                                   const dta_cmp_fn* cmps, uint32_t* rows);
int32_t bdta3_heap_sort_col_with_null_flag(exec_env* env, uint32_t n, bdta3_sort_item* items, dta_cmp_fn cmp,
                                           int8_t order);
int32_t bdta3_heap_adjust_with_null_flag(exec_env* env, dta_cmp_fn cmp, int8_t order, bdta3_sort_item* items,
                                         int32_t start, int32_t last);
/* NULL rows first (in reverse row-list order), then the others in place. */
bdta3_sort_item* bdta3_split_null_with_null_flag(bdta3_sort_item* items, const bdta3_coldata* data,
                                                 const uint32_t* rows, int32_t n, uint32_t* nnull);
/* The value array for types 0 to 3, 5 to 29, 52 and 53; null otherwise. */
void* bdta3_get_data_arr_by_type(const bdta3_col* col, uint16_t type);

#ifdef __cplusplus
}
#endif

#endif

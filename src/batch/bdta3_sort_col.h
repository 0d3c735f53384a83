/* Heap and counting sorts of sort items on one key column, the partial heap
 * sort, and the radix sort of REAL and DOUBLE keys.
 *
 * A sort item is a value address in the key column and the row number; the
 * sorts permute whole items.  bdta3_sort_col picks the counting sort for
 * integer keys (at least 100 rows, a key range within the count limit of
 * SORT_OPT_SIZE, memory and sort quota granted) and the comparator's heap
 * sort otherwise.  The counting and radix sorts are stable and return 0
 * when they decline, leaving the items unchanged; their work arrays come
 * from the caller's memory object and are charged against the sort quota
 * (mem_quota.h) for the call.
 *
 * Order characters: the heap sorts sort descending for 'D', 'd' and 'l' and
 * ascending for every other character; the counting and radix sorts sort
 * ascending for 'A', 'a' and 'L' and descending for every other character
 * (bdta3_sort_col passes the character to both).  A comparator that fails (an answer below -1, sort2_cmp.h) stops
 * a heap sort, which returns the code; 0 otherwise. */
#ifndef RVI_BATCH_BDTA3_SORT_COL_H
#define RVI_BATCH_BDTA3_SORT_COL_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "batch/sort2_cmp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bdta3_sort_item {
    void* value;  /* the row's element in the key column */
    uint32_t row; /* the row number of the row list */
    uint8_t status; /* the row's status byte (sorts with NULL flags only) */
} bdta3_sort_item;

/* One bit slice of a radix pass: key = (v << lo) >> (width - 1 - hi + lo). */
typedef struct bdta3_radix_slice {
    uint16_t lo;
    uint16_t hi;
} bdta3_radix_slice;

/* (SORT_OPT_SIZE & 0x3FFF) << 18: the widest key range a counting sort takes. */
uint32_t bdta3_count_sort_limit(void);

int32_t bdta3_sort_col(exec_env* env, rt_memobj* mo, uint16_t type, uint32_t n, bdta3_sort_item* items,
                       const bdta3_col* col, dta_cmp_fn cmp, int8_t order, uint16_t key_flag);
int32_t bdta3_heap_sort_col(exec_env* env, uint32_t n, bdta3_sort_item* items, const bdta3_col* col, dta_cmp_fn cmp,
                            int8_t order, uint16_t key_flag);
int32_t bdta3_heap_adjust(exec_env* env, dta_cmp_fn cmp, int8_t order, uint16_t key_flag, bdta3_sort_item* items,
                          int32_t start, int32_t last);
/* The k most extreme items and every further item equal to the k-th, in the
 * last *out positions, the most extreme at n - 1.  1 <= k <= n.  The
 * smallest values for the order character 'A' only; the largest for every
 * other character, 'a' and 'L' included (unlike the sorts above, where those
 * two are ascending). */
int32_t bdta3_heap_part_sort_col(exec_env* env, uint32_t n, uint32_t k, bdta3_sort_item* items,
                                 const bdta3_col* col, dta_cmp_fn cmp, int8_t order, uint32_t* out);

/* Types 5, 6, 7 (i32 keys) and 8 (i64).  1 sorted, 0 declined. */
int32_t bdta3_count_sort_col_int(exec_env* env, rt_memobj* mo, uint16_t type, uint32_t n, bdta3_sort_item* items,
                                 int8_t order);
/* scratch: n items; counts: max - min + 1 words. */
int32_t bdta3_count_sort_col_int_with_space(exec_env* env, rt_memobj* mo, uint16_t type, uint32_t n,
                                            bdta3_sort_item* items, int8_t order, bdta3_sort_item* scratch,
                                            uint32_t* counts, int64_t min, int64_t max);
int32_t bdta3_count_sort_col_float(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t n,
                                   bdta3_sort_item* items, int8_t order);
int32_t bdta3_count_sort_col_double(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t n,
                                    bdta3_sort_item* items, int8_t order);
/* LSD radix passes of [0, split) (falling) and [split, n) (rising) on the
 * slices of the 32-bit (narrow 1) or 64-bit pattern. */
int32_t bdta3_count_sort_col_right_move_to_int_cmp(exec_env* env, rt_memobj* mo, uint32_t n, uint32_t split,
                                                   bdta3_sort_item* items, int32_t narrow,
                                                   const bdta3_radix_slice* slices, uint16_t passes);

#ifdef __cplusplus
}
#endif

#endif

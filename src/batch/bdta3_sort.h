/* The batch sort driver: multi-key sorts of a row list, the NULL splits and
 * last-key steps (uniqueness check and distinct), the walkers of runs of
 * equal keys, and the HyperLogLog registers the sort feeds.
 *
 * The host's session record is reached from the environment through the
 * lookup the host installs (bdta3_set_sess_lookup); without a lookup, or
 * when it answers NULL, there is no session: the compatibility mode and
 * sort flag then come from COMPATIBLE_MODE and SORT_FLAG, and there is no
 * empty-string split and no statistics step.
 *
 * Order characters: 'D', 'd', 'l' descending, every other character
 * ascending, in every one-column sort the driver runs (the exported counting
 * sort alone takes an unknown character as descending; the driver hands it
 * the direction instead, so a run's order does not depend on its length).
 * Each level checks only its own key column (-543 with the log line); a
 * later key is looked at only when rows reach its level. */
#ifndef RVI_BATCH_BDTA3_SORT_H
#define RVI_BATCH_BDTA3_SORT_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "batch/bdta3_bucket.h"
#include "batch/bdta3_sort_col.h"
#include "params/ini_qpc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the host's records read here ---- */

#define BDTA3_NODE_SORT 73u       /* plan node type of a sort */
#define BDTA3_ITEM_STAT_COLL 115u /* attached item: statistics collector */
#define BDTA3_HLL_REGS 256

/* An item attached to a plan node; a statistics collector fills all of it,
 * other items only the first two fields. */
typedef struct bdta3_plan_item {
    const uint32_t* type; /* 115: statistics collector */
    struct bdta3_plan_item* next;
    uint8_t state;       /* collector: 2 collecting */
    uint64_t hll_ctx[2]; /* collector's hash context */
    uint8_t** regs;      /* per worker number, BDTA3_HLL_REGS bytes each */
    uint64_t row_total;
    int32_t counted; /* 1 once rows were counted */
} bdta3_plan_item;

typedef struct bdta3_plan_node {
    const uint32_t* type; /* 73: sort */
    bdta3_plan_item* items;
} bdta3_plan_node;

typedef struct bdta3_host_stmt {
    bdta3_plan_node* cur_node;
} bdta3_host_stmt;

typedef struct bdta3_host_sess {
    int32_t compat_mode;    /* the session's COMPATIBLE_MODE */
    int32_t sort_flag;      /* the session's SORT_FLAG; 4 allows the bucket sort */
    int32_t empty_str_mode; /* 3: empty strings split from other values */
    uint16_t worker_no;     /* 0 for a serial statement */
    int32_t pll_mode;       /* 2: the worker runs its own plan */
    struct bdta3_host_sess* parent;
    bdta3_host_stmt* stmt;
    const ini_pll_env* pll_env;
} bdta3_host_sess;

typedef bdta3_host_sess* (*bdta3_sess_lookup_fn)(exec_env* env);
/* Installs the host's lookup (NULL: no sessions); answers the previous one. */
bdta3_sess_lookup_fn bdta3_set_sess_lookup(bdta3_sess_lookup_fn fn);
bdta3_host_sess* bdta3_sess_of_env(exec_env* env);

/* ---- the driver ---- */

int32_t bdta3_sort(exec_env* env, rt_memobj* mo, bdta3* b, uint32_t n, uint32_t* rows, uint16_t n_keys,
                   uint16_t* key_cols, int8_t* orders, int8_t* nulls_last, uint16_t* key_flags, int32_t mode,
                   dta_cmp_fn* cmps, uint32_t* out_count, int32_t two_tail_keys);
int32_t bdta3_sort_low(exec_env* env, rt_memobj* mo, bdta3* b, uint32_t n, uint32_t* rows,
                       int32_t all_null_before, int32_t some_null_before, uint16_t n_keys, uint16_t* key_cols,
                       int8_t* orders, uint16_t* key_flags, int32_t mode, dta_cmp_fn* cmps,
                       uint32_t* out_count, int32_t options);
int32_t bdta3_sort_low_nullex(exec_env* env, rt_memobj* mo, bdta3* b, uint32_t n, uint32_t* rows,
                              int32_t all_null_before, int32_t some_null_before, uint16_t n_keys,
                              uint16_t* key_cols, int8_t* orders, int8_t* nulls_last, uint16_t* key_flags,
                              int32_t mode, dta_cmp_fn* cmps, uint32_t* out_count);
int32_t bdta3_sort_for_fins(exec_env* env, rt_memobj* mo, bdta3* b, uint32_t n, uint32_t* rows,
                            uint16_t n_keys, uint16_t* key_cols, int8_t* orders, uint32_t* out_count);
int32_t bdta3_sort_need_bucket(const bdta3* b, const uint16_t* key_cols, uint32_t n, uint16_t key_flag);
int32_t bdta3_sort_args_init(bdta3_sort_args* args, bdta3* b, const uint16_t* key_col, uint64_t word,
                             dta_cmp_fn cmp, const int8_t* order, uint16_t key_flags, uint16_t n_keys);

/* ---- NULL splits, block move, last-key steps ---- */

bdta3_sort_item* bdta3_split_null(bdta3_sort_item* items, const bdta3_col* col, const uint32_t* rows,
                                  int32_t n, uint32_t* nnull, uint32_t* nzero, int32_t split_empty,
                                  int32_t use_row_map);
bdta3_sort_item* bdta3_split_null_null_last(bdta3_sort_item* items, const bdta3_coldata* data,
                                            const uint32_t* rows, uint32_t n, uint32_t* nnull,
                                            uint32_t* nzero, int32_t split_empty);
int32_t bdta3_cell_move(exec_env* env, rt_memobj* mo, uint32_t count, bdta3_sort_item* items, uint32_t* rows,
                        uint32_t from, uint32_t to);
int32_t bdta3_last_col_distinct_process(exec_env* env, rt_memobj* mo, uint32_t* rows, uint32_t count,
                                        uint32_t start, uint32_t m, bdta3_sort_item* items, dta_cmp_fn cmp,
                                        int32_t mode, uint32_t* out_count, int32_t some_null_before,
                                        uint16_t key_flag);
int32_t bdta3_last_col_distinct_process_null_last(exec_env* env, rt_memobj* mo, uint32_t* rows,
                                                  uint32_t count, uint32_t nnull, uint32_t m,
                                                  bdta3_sort_item* items, dta_cmp_fn cmp, int32_t mode,
                                                  uint32_t* out_count, int32_t some_null_before,
                                                  uint16_t key_flag);
int32_t bdta3_last_col_distinct_process_with_same_flag(exec_env* env, rt_memobj* mo, uint32_t* rows,
                                                       uint32_t count, uint32_t start, uint32_t m,
                                                       int32_t mode, uint32_t* out_count,
                                                       int32_t some_null_before, const uint8_t* bits);
int32_t bdta3_last_col_distinct_process_null_last_with_same_flag(exec_env* env, rt_memobj* mo, uint32_t* rows,
                                                                 uint32_t count, uint32_t nnull, uint32_t m,
                                                                 int32_t mode, uint32_t* out_count,
                                                                 int32_t some_null_before,
                                                                 const uint8_t* bits);

/* ---- runs of equal keys ---- */

int32_t bdta3_sort_next_key(exec_env* env, rt_memobj* mo, bdta3* b, bdta3_sort_item* items, dta_cmp_fn cmp,
                            uint32_t* count, uint32_t nnull, int32_t mode, int8_t* orders,
                            uint16_t* key_flags, int32_t all_null_before, int32_t some_null_before,
                            uint16_t n_keys, uint16_t* key_cols, dta_cmp_fn* cmps, uint32_t* rows,
                            int32_t options);
int32_t bdta3_sort_next_key_with_same_flag(exec_env* env, rt_memobj* mo, bdta3* b, bdta3_sort_item* items,
                                           dta_cmp_fn cmp, uint32_t* count, uint32_t nnull, int32_t mode,
                                           int8_t* orders, uint16_t* key_flags, int32_t all_null_before,
                                           int32_t some_null_before, uint16_t n_keys, uint16_t* key_cols,
                                           dta_cmp_fn* cmps, uint32_t* rows, const uint8_t* bits,
                                           int32_t options);
int32_t bdta3_sort_next_key_nullex(exec_env* env, rt_memobj* mo, bdta3* b, bdta3_sort_item* items,
                                   dta_cmp_fn cmp, uint32_t* count, uint32_t nnull, int32_t mode,
                                   int8_t* orders, int8_t* nulls_last, uint16_t* key_flags,
                                   int32_t all_null_before, int32_t some_null_before, uint16_t n_keys,
                                   uint16_t* key_cols, dta_cmp_fn* cmps, uint32_t* rows);
int32_t bdta3_sort_next_key_nullex_with_same_flag(exec_env* env, rt_memobj* mo, bdta3* b,
                                                  bdta3_sort_item* items, dta_cmp_fn cmp, uint32_t* count,
                                                  uint32_t nnull, int32_t mode, int8_t* orders,
                                                  int8_t* nulls_last, uint16_t* key_flags,
                                                  int32_t all_null_before, int32_t some_null_before,
                                                  uint16_t n_keys, uint16_t* key_cols, dta_cmp_fn* cmps,
                                                  uint32_t* rows, const uint8_t* bits);

/* ---- HyperLogLog registers ---- */

int32_t bdta3_calc_stat_hll_register(bdta3_host_sess* sess, const bdta3_col* col, const bdta3* b,
                                     uint16_t type);
int32_t bdta3_calc_stat_hll_register_low(uint64_t start, uint64_t unused, uint8_t* regs, const bdta3_col* col,
                                         uint16_t type, uint32_t row_count);

#ifdef __cplusplus
}
#endif

#endif

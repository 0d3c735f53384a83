/* Comparators and equality tests of raw batch values, their tables by type
 * id, row comparisons over key columns of two batches, and binary searches.
 *
 * The sorts, group generation and searches of batches compare elements taken
 * straight from column data (bdta3.h): a bdta3_colstr for character, binary
 * and LOB kinds, the fixed-width value otherwise.  NULLs never reach a value
 * comparator; the row comparisons handle them from the status bytes.
 *
 * A comparator answers -1, 0 or 1 (a before, equal to, after b).  The LOB
 * comparators, which ask the host, may also answer the host's negative code
 * (below -1, pushed on the error stack): callers pass it on as their own
 * failure instead of taking the rows for equal.  An equality test answers 1
 * when the values are equal and 0 when not, and always agrees with its
 * type's comparator (so +0 and -0, two NaNs, or one instant written in two
 * zones are equal both ways); a failed LOB test answers 0.
 *
 * Nothing here allocates; everything is reentrant.  The lookups read the
 * blank-padded VARCHAR words of global_dta_var without a lock. */
#ifndef RVI_BATCH_SORT2_CMP_H
#define RVI_BATCH_SORT2_CMP_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "types/dta_cmp_fun.h" /* dta_cmp_fn */

#ifdef __cplusplus
extern "C" {
#endif

#define SORT2_N_TYPES 30

typedef int32_t (*sort2_equ_fn)(exec_env* env, const void* a, const void* b, uint16_t len);

/* ---- comparators ---- */
int32_t sort2_cmp_simple_int(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort_cmp_int_simple(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_ulint(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_int64(exec_env* env, const void* a, const void* b, uint32_t flags);
/* A NaN sorts after every number; two NaNs are equal; -0 equals +0. */
int32_t sort2_cmp_simple_float(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_double(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort_cmp_double_simple(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_str(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_str_with_blank(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_binary(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_dec(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_date(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_time(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_datetime(exec_env* env, const void* a, const void* b, uint32_t flags);
/* A time without a zone counts as +480 minutes. */
int32_t sort2_cmp_simple_time_tz(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_datetime_tz(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_ivym(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_ivdt(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_rowid(exec_env* env, const void* a, const void* b, uint32_t flags);
/* Through the host's LOB comparison (global_dta_hook slot 16), binary or
 * text mode; 0 without a session or without the slot. */
int32_t sort2_cmp_blob(exec_env* env, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_clob(exec_env* env, const void* a, const void* b, uint32_t flags);

/* ---- equality tests ---- */
int32_t sort2_equ_str_cmp(exec_env* env, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_str_cmp_with_blank(exec_env* env, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_binary_cmp(exec_env* env, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_xdec_cmp(exec_env* env, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_date_cmp(exec_env* env, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_time_cmp(exec_env* env, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_datetime_cmp(exec_env* env, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_time_tz_cmp(exec_env* env, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_datetime_tz_cmp(exec_env* env, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_rowid_cmp(exec_env* env, const void* a, const void* b, uint16_t len);
/* The first len bytes (integers and intervals). */
int32_t sort2_equ_normal_cmp(exec_env* env, const void* a, const void* b, uint16_t len);
/* REAL and DOUBLE by value, as their comparators (len not read). */
int32_t sort2_equ_float_cmp(exec_env* env, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_double_cmp(exec_env* env, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_blob_cmp(exec_env* env, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_clob_cmp(exec_env* env, const void* a, const void* b, uint16_t len);

/* ---- tables (empty slots null) and lookups (null for a type outside 0..29) ---- */
extern const dta_cmp_fn sort2_cmp_fun_cluster[SORT2_N_TYPES];
extern const sort2_equ_fn sort2_equ_cmp_fun_cluster[SORT2_N_TYPES];
extern const sort2_equ_fn sort2_equ_cmp_fun_cluster_2[SORT2_N_TYPES];

/* VARCHAR (2) with blank padding on (word 2 or 11) takes the blank-aware one. */
dta_cmp_fn sort2_simple_fun_search(int32_t type);
/* The same on word 2 alone. */
dta_cmp_fn sort2_simple_fun_search_ex(int32_t type);
/* Character kinds 0, 1, 2 always blank-aware. */
dta_cmp_fn sort2_simple_fun_search_2(int32_t type);
sort2_equ_fn sort2_equ_fun_search(int32_t type);
sort2_equ_fn sort2_equ_fun_search_ex(int32_t type);
sort2_equ_fn sort2_equ_fun_search_2(int32_t type);

/* ---- rows of two batches over n keys ----
 * Per key: both values present, the comparator decides; both absent
 * (NULL or marker), equal; one absent, it sorts first.  A descending order
 * letter ('D', 'd', 'l') inverts the key's answer.  A comparator failure
 * (below -1) is returned as it is. */
int32_t sort2_col_cmp(exec_env* env, const bdta3* a, uint32_t row_a, const bdta3* b, uint32_t row_b,
                      const uint16_t* cols, const dta_cmp_fn* cmps, const uint16_t* orders, uint16_t n);
/* As sort2_col_cmp, after the high-marker rule: a row whose status byte is 2
 * in a key sorts after one whose is not (not inverted by the order). */
int32_t sort2_row_cmp(exec_env* env, const bdta3* a, uint32_t row_a, const bdta3* b, uint32_t row_b,
                      const uint16_t* cols, const dta_cmp_fn* cmps, const uint16_t* orders, uint16_t n);
/* 1 for the descending order letters 'D', 'd' and 'l'. */
int32_t sort2_order_is_desc(uint16_t order);

/* ---- binary searches ----
 * The position of an element equal to key (*found 1), else the insertion
 * point (*found 0).  The comparator is called (env, element, key, 0); an
 * answer below -1 (a failure) is returned as the position with *found 0,
 * an answer above 1 counts as 1. */
typedef struct sort2_search_desc {
    dta_cmp_fn cmp;
    int32_t stride;
    uint16_t offset;
} sort2_search_desc;

int64_t search_binary_generic_pnt_arr(exec_env* env, const void* const* elems, const void* key, int64_t count,
                                      int32_t* found, const dta_cmp_fn* cmp);
int64_t search_binary_generic(exec_env* env, const void* base, const void* key, int64_t count, int32_t* found,
                              const sort2_search_desc* desc);

#ifdef __cplusplus
}
#endif

#endif

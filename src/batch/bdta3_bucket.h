/* Bucket sorts of one key column: most-significant-byte-first radix sorts
 * of sort items (bdta3_sort_col.h) on 32-bit integers, BIGINT, REAL,
 * DOUBLE and TIMESTAMP keys, and on character keys with a three-way quick
 * sort step for long shared prefixes.
 *
 * bdta3_bucket_sort_col is the entry point: it reserves a node area of 2n
 * eight-byte nodes (and, for fixed-width keys, a duplicate bitmap) from the
 * process-wide sort quota (mem_quota.h) in whole MiB, runs the pass of the
 * key's kind and writes the row numbers in sorted order.  It answers -503
 * whenever it declines: the quota or the memory object refuses, the type has
 * no bucket sort, or the key's comparator would not agree with the byte
 * order of the buckets (a character key whose comparator folds case beyond
 * ASCII or ranks control bytes against trailing blanks, a TIMESTAMP field
 * outside its calendar range).  The caller then sorts the run with its
 * comparison sort, so a bucket sort never gives an order the comparator
 * would not.  Every reservation is released on return except the bitmap's,
 * which passes with the bitmap to the caller.
 *
 * Within a bucket rows keep their input order; a descending walk reverses
 * only the buckets, so fixed-width sorts are stable both ways.  The sorts
 * take a REAL or DOUBLE key's bucket numbers after -0 is mapped to +0 and
 * every NaN to one pattern, so the buckets' duplicates are exactly the
 * comparator's; the bucket-number functions below take the bits as given
 * (-0.0 is bucket 127 at level 0, just below +0.0 in 128). */
#ifndef RVI_BATCH_BDTA3_BUCKET_H
#define RVI_BATCH_BDTA3_BUCKET_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "batch/bdta3_sort_col.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BDTA3_BUCKET_N 257
#define BDTA3_BUCKET_NONE 0xFFFFFFFFu

/* A list node: next == own index marks the last node of a list. */
typedef struct bdta3_bucket_node {
    uint32_t next;
    uint32_t item;
} bdta3_bucket_node;

/* The working record of one sort step (owned by the caller). */
typedef struct bdta3_sort_args {
    bdta3* bdta;
    const uint16_t* key_col; /* the current key's column number */
    uint64_t unused;
    dta_cmp_fn cmp_fn;
    const int8_t* order; /* the current key's order character */
    uint16_t key_flags;  /* 0x100 case-sensitive, 0x200 case-insensitive */
    uint16_t n_keys;     /* keys still to sort, this one included */
    int32_t case_fold;   /* string pass: 'A'..'Z' share the buckets of 'a'..'z' */
    uint32_t scratch_cap;
    bdta3_sort_item* scratch;
    int32_t blank_order; /* the comparator orders equal texts by trailing blanks */
    uint32_t cnt_arr[BDTA3_BUCKET_N];
    uint32_t last_arr[BDTA3_BUCKET_N];
    bdta3_bucket_node* node_out;
    bdta3_bucket_node* node_in;
    uint32_t head;
    uint8_t* dup_bits; /* bit k: output k has the key bytes of output k - 1 */
    uint32_t n_emitted;
} bdta3_sort_args;

/* flag: 0 plain, 1 uniqueness check, 2 distinct.  0, -503 (declined) or
 * -543 (key column outside the batch). */
int32_t bdta3_bucket_sort_col(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t n,
                              bdta3_sort_item* items, int32_t flag, uint32_t* out);

/* ---- passes: level 0 reads items 0..*count-1; later levels the list
 * node_in/head, whose length they write to *count ---- */
int32_t bdta3_bucket_sort_int32(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t* count,
                                bdta3_sort_item* items, uint32_t* out, uint16_t level);
int32_t bdta3_bucket_sort_int64(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t* count,
                                bdta3_sort_item* items, uint32_t* out, uint16_t level);
int32_t bdta3_bucket_sort_float(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t* count,
                                bdta3_sort_item* items, uint32_t* out, uint16_t level);
int32_t bdta3_bucket_sort_double(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t* count,
                                 bdta3_sort_item* items, uint32_t* out, uint16_t level);
int32_t bdta3_bucket_sort_datetime(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t* count,
                                   bdta3_sort_item* items, uint32_t* out, uint16_t level);
int32_t bdta3_bucket_sort_varchar(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t* count,
                                  bdta3_sort_item* items, uint32_t* out, uint16_t level);

/* ---- bucket numbers ---- */
uint16_t sort_get_bucket_seq_int32_first(int32_t v);
uint16_t sort_get_bucket_seq_int32(int32_t v, uint16_t level);
uint16_t sort_get_bucket_seq_int64_first(int64_t v);
uint16_t sort_get_bucket_seq_int64(int64_t v, uint16_t level);
uint16_t sort_get_bucket_seq_float_first(const void* p);
uint16_t sort_get_bucket_seq_float(const void* p, uint16_t level);
uint16_t sort_get_bucket_seq_double_first(const void* p);
uint16_t sort_get_bucket_seq_double(const void* p, uint16_t level);
uint16_t sort_get_bucket_seq_datetime_first(const void* p);
uint16_t sort_get_bucket_seq_datetime(const void* p, uint16_t level);
/* The highest bucket of a TIMESTAMP level (0 for a level above 10). */
void sort_get_bucket_range_datetime(uint16_t level, uint16_t* out);

/* ---- the string pass's helpers ---- */
/* Emits bucket 0 (equal texts) at out[*pos], ordered by trailing blanks
 * when blank_order is 1; advances *pos. */
int32_t bdta3_bucket_sort_varchar_zero(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t head,
                                       uint32_t count, bdta3_bucket_node* nodes, bdta3_sort_item* items,
                                       uint32_t* out, uint32_t* pos);
/* Scratch area of at least need items (start 2000, then doubling); the old
 * contents are not kept.  0 or -503. */
int32_t bucket_extend_heap_size(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t need);
int32_t bdta3_quick_sort_col_three(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, int32_t count,
                                   bdta3_sort_item* items, uint32_t* out, uint32_t head,
                                   bdta3_bucket_node* nodes, bdta3_bucket_node* free_nodes, uint32_t* pos,
                                   uint16_t level, int32_t last_in_place);
/* Partition around the list's first member; heads BDTA3_BUCKET_NONE for an
 * empty side.  0, or a comparator's failure (below -1). */
int32_t bdta3_quick_sort_col_three_low(exec_env* env, rt_memobj* mo, uint32_t count, bdta3_sort_item* items,
                                       uint32_t head, bdta3_bucket_node* nodes, dta_cmp_fn cmp, int8_t order,
                                       uint16_t key_flags, uint32_t* before_head, uint32_t* after_head,
                                       uint32_t* before_count, uint32_t* after_count);

#ifdef __cplusplus
}
#endif

#endif

/* Key batches and left-side buffering of the hash join.
 *
 * A hash join reads one side (the left one; kind 252 its right one) into a
 * buffer of batches before it builds its table, and compares keys through
 * key batches whose columns share (attach) the key columns of the rows:
 * building or re-pointing a key copies nothing, only key columns that the
 * node computes into its own batch are copied into a block key.  A key
 * batch must not outlive the batch it points at; the reattach calls re-point
 * it each time the right child delivers its next batch.
 *
 * Buffer sizing: S = the batch's single-row size + 48 (+ the batch length
 * of each own-batch key); R = K MiB / S rows per block, at least B (then at
 * least K MiB), rounded up to whole batches below 10 batches when more than
 * half a batch is left over, and at most 65,534 for kind 252; the row limit
 * is U MiB / S, at least one block.
 *
 * The static-hash-table optimisation carries two INTEGER columns after the
 * source's columns, filled per row by the operator; their key is those two
 * columns.  Batches built here come from the memory object given (failures
 * leave partial batches to it); the null-column release gives memory back
 * to part 0 of the hash-join quota (batch/mem_quota.h). */
#ifndef RVI_TUPLE_HC_KEY_H
#define RVI_TUPLE_HC_KEY_H

#include <stdint.h>

#include "tuple/hc_batch_fold.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct hc_hash_buf_info {
    uint32_t rows_per_blk;
    uint32_t row_size; /* bytes */
    uint64_t n_buffered; /* advanced by the host */
    uint64_t row_limit;
    double blk_mib;
} hc_hash_buf_info;

/* Kinds 199 and 252, side 'L' or 'R'; null when the batch cannot be made. */
bdta3* hc_create_key(hc_node* node, char side);
void hc_right_key_reattach_right_child(hc_node* node, bdta3* key);
/* Output column i of side 'R' (the d-th such) takes the right child's
 * column with the row map at maps + d * B. */
void hc_bdta_reattach_right_child(hc_node* node, uint16_t* maps);
/* The key over the buffered side's rows; count 0 for other kinds. */
void hc_get_key_info(const hc_node* node, uint16_t* n, const hc_key_col** keys, const uint16_t** types);
void hc_get_key_info_for_opt(uint16_t c, uint16_t* n, hc_key_col* keys, uint16_t* types);
int32_t hc_create_blk_key(rt_memobj* mo, hc_node* node, uint32_t capacity, bdta3* keys_batch, bdta3** blk);
int32_t hc_create_blk_key_for_opt(rt_memobj* mo, hc_node* node, void* unused, bdta3* src, bdta3** blk);
void hc_hash_buf_info_init(const hc_node* node, const bdta3* batch, hc_hash_buf_info* info);
int32_t hc_left_buf_is_full(const hc_hash_buf_info* info, const bdta3* batch);
int32_t hc_blk_is_not_full(const uint32_t* capacity, const bdta3* blk, const bdta3* batch);
bdta3* hc_left_bdta_get(exec_env* env, rt_memobj* mo, uint32_t capacity, const bdta3* src, bdta3* buf);
bdta3* hc_left_bdta_get_for_opt(exec_env* env, rt_memobj* mo, uint32_t capacity, const bdta3* src, bdta3* buf,
                                const uint32_t* a, const uint32_t* b, const uint32_t* sel, uint32_t n_sel);
/* Null (-543 pushed) for a source of more than 4,094 columns. */
bdta3* hc_envelop_child_bdta_for_opt(exec_env* env, rt_memobj* mo, const bdta3* src, uint32_t capacity);
/* Releases the value blocks of owned all-NULL columns (mem2 pools only).
 * A released column has no block and no values; a later call skips it. */
int32_t hc_free_null_coldata_if_necessary(exec_env* env, rt_memobj* mo, hc_hash_buf_info* info, bdta3* buf);
int32_t hc_cmp_is_opt_for_grp_disintct(uint32_t opt);
int32_t hc_cmp_is_opt_for_grp(uint32_t opt);
int32_t hc_cmp_is_opt_for_disintct(uint32_t opt);

#ifdef __cplusplus
}
#endif

#endif

/* Batch key folds of the hash layer: one 32-bit fold per row of a batch
 * over all its key columns, for hash joins and hash aggregation, and the
 * marking of rows whose key holds a NULL.
 *
 * Each key column is folded by the batch fold the host chose for it
 * (bfd_fold_fn, tuple/bfd_fold.h) and the column folds are combined row by
 * row, modulo 2^32:
 *   shift mode  h = h * 16777619 ^ f
 *   XOR mode    h = h ^ f ^ p      (p: the column's position from 1)
 *   FNV-1a      for each byte b of f, lowest first: h = (h ^ b) * 16777619
 * The first column's fold is taken as it stands.  None of these equals the
 * key fold of single values (hc_calc_fold_value, h * 4 + f): a table built
 * with one is probed with the same one.
 *
 * The operator node (hc_node) is the host's; this layer reads its kind, its
 * key lists, fold tables, NULL-equal flags and the current batches of its
 * children.  Which list and which batch serve a side is fixed per kind.  A
 * key column reference names a column of the side's batch (source 0) or of
 * the node's own batch (any other source); the row count is always the
 * side's batch's.
 *
 * Up to 1,000 rows the scratch folds and keep flags are local; larger
 * batches take them from the node's (or the caller's) memory object once per
 * call and give them back before returning; a refused area gives -503.  A
 * fold function's negative status stops the key fold and is returned (the
 * folds then hold a partial result).  A key count of 0 writes fold 0 for
 * every row and reads no key list. */
#ifndef RVI_TUPLE_HC_BATCH_FOLD_H
#define RVI_TUPLE_HC_BATCH_FOLD_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "mem/heap.h"
#include "tuple/bfd_fold.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The bytes of the NULL-flag area of the marking fold. */
#define HC_NULL_FLAG_AREA 10000u

/* A key column reference (16 bytes); extra is the host's. */
typedef struct hc_key_col {
    uint16_t source; /* 0: the side's batch; else the node's own batch */
    uint16_t col;
    uint32_t pad;
    uint64_t extra;
} hc_key_col;

/* What the node's context gives: the environment, the memory object of
 * scratch areas and key batches, and three settings of the host. */
typedef struct hc_node_ctx {
    exec_env* env;
    rt_memobj* mo;
    uint32_t batch_rows; /* B: the executor's batch size in rows */
    uint32_t blk_mib;    /* K: MiB allocated for one block */
    uint32_t buf_mib;    /* U: MiB one operator may buffer */
} hc_node_ctx;

/* A child of the node: the batch it currently holds. */
typedef struct hc_child {
    bdta3* cur;
} hc_child;

/* The node as this layer reads it.  keys1 and keys2 are the first and
 * second key list (kind 252: the left and the right list; the kinds with
 * one list keep it in keys1); both have n_keys entries of the types in
 * key_types.  folds holds one fold per key, fnv_folds the FNV-1a table of
 * kind 199 (null: folds serves); null_equ one flag per key or none. */
typedef struct hc_node {
    uint16_t kind;
    uint16_t n_keys;
    uint32_t use_saved; /* kind 252: the right side reads the saved batch */
    hc_node_ctx* ctx;
    bdta3* own;
    hc_child* left;
    hc_child* right;
    bdta3* buffered; /* kind 252: the buffered left batch */
    bdta3* saved;    /* kind 252: the saved right batch */
    const hc_key_col* keys1;
    const hc_key_col* keys2;
    const uint16_t* key_types;
    const bfd_fold_fn* folds;
    const bfd_fold_fn* fnv_folds;
    const uint16_t* null_equ;
    /* output columns: number, side letter 'L' or 'R', and the output batch */
    uint16_t n_out;
    const uint16_t* out_cols;
    const char* out_sides;
    bdta3* out;
    /* kind 199: the key description of the static-hash-table optimisation */
    hc_key_col opt_keys[2];
    uint16_t opt_types[2];
} hc_node;

/* Folds of the key columns (or, with no key list, of every column in
 * order); *code 0 or negative.  Returns folds. */
uint32_t* hc_batch_calc_fold(exec_env* env, rt_memobj* mo, const bdta3* batch, uint16_t n_keys,
                             const uint16_t* key_cols, const bfd_fold_fn* fns, uint32_t* folds, int32_t* code);
uint32_t* hc_batch_calc_fold_xor(exec_env* env, rt_memobj* mo, const bdta3* batch, uint16_t n_keys,
                                 const uint16_t* key_cols, const bfd_fold_fn* fns, uint32_t* folds,
                                 int32_t* code);
/* Shift-mode fold of the side's batch ('L' or 'l': left, else right).
 * 0 or more, or negative (pushed, except a refused scratch: -503). */
int32_t hc_batch_calc_child_fold(hc_node* node, uint32_t* folds, char side);
/* The same, marking in flags[row] the rows with a NULL key (status byte 0;
 * bound markers are not NULL).  The flag area holds HC_NULL_FLAG_AREA
 * bytes: all of it is cleared, and a batch of more rows is refused with
 * -543.  Without an area: hc_batch_calc_child_fold. */
int32_t hc_batch_calc_child_fold_and_mark_key_null_flag(hc_node* node, uint32_t* folds, char side,
                                                         uint32_t* any_null, uint8_t* flags);
/* The same over a flag area of flag_size bytes. */
int32_t hc_batch_calc_child_fold_and_mark_key_null_flag_cap(hc_node* node, uint32_t* folds, char side,
                                                             uint32_t* any_null, uint8_t* flags, uint32_t flag_size);
/* FNV-1a combination; with a selector, the rows whose key has no NULL in
 * a key whose NULLs are not equal. */
int32_t hc_batch_calc_child_fnv1a_fold(hc_node* node, uint32_t* folds, char side, uint32_t* sel,
                                       uint32_t* n_sel);
void hc_set_all_selector(uint32_t n, uint32_t* sel, uint32_t* n_sel);
/* Row i (flags[map[i]] with a map) selected when its flag is non-zero. */
void hc_set_all_not_null_selector(uint32_t n, const uint8_t* flags, const uint16_t* map, uint32_t* sel,
                                  uint32_t* n_sel);
/* A copy of n flags from the arena heap (*copy null without flags or for
 * n 0); *any_set 1 when one is non-zero.  0 or -503. */
int32_t hc_set_key_null_equ_flag(exec_env* env, mem_heap* heap, const uint16_t* flags, uint16_t n,
                                 uint16_t** copy, uint16_t* any_set);

#ifdef __cplusplus
}

namespace rvi::tuple {

/* The column a key reference names, or null (logged as an internal error
 * under name) when it lies outside its batch. */
const bdta3_col* hc_key_column(const hc_node* node, const bdta3* side_batch, const hc_key_col& key,
                               const char* name);

} // namespace rvi::tuple
#endif

#endif

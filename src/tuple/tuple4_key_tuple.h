/* Index keys from tuples and back: keys pointing at a tuple's cells,
 * secondary-index keys from tuples and fill informations (by a host index
 * object's column list, tuple4_key_nrec.h), fill informations from keys,
 * inner tuples (a key's parts as a tuple, with a type-52 cell before the
 * ROWID) and function-based index keys fitted to their columns.
 *
 * A ROWID copy gives the target ROWID cell the source's 16-byte ROWID and
 * status 1.  Host slots: 1 (index object) -> host record, called before an
 * extra part is taken from the index object; 24 (flags word) -> non-zero
 * when an extra cell is allowed without flag bits 0x4 and 0x8; slots left
 * empty count as answering 0 (slot 1 is then not called). */
#ifndef RVI_TUPLE_TUPLE4_KEY_TUPLE_H
#define RVI_TUPLE_TUPLE4_KEY_TUPLE_H

#include <stdint.h>

#include "tuple/tuple4.h"
#include "tuple/tuple4_key.h"
#include "tuple/tuple4_key_nrec.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TUPLE4_INNER_BTP_TYPE 52

/* ---- keys pointing into tuples ---- */
tuple4_key* tuple4_key_from_tuple(exec_env* env, rt_memobj* mo, tuple4* tp, const tuple4_idx_desc* d);
void tuple4_key_from_tuple_fast(tuple4* tp, const tuple4_idx_desc* d, tuple4_key* key);
tuple4_key* tuple4_key_from_inner_tuple(exec_env* env, rt_memobj* mo, tuple4* inner, const tuple4_idx_desc* d);

/* ---- secondary-index keys ---- */
void tuple4_key_sec_from_tuple_fast(tuple4* tp, void* unused, tuple4_sec_index* idx, tuple4_key* key,
                                    dop_data* extra);
void tuple4_key_sec_from_tuple_fast2(tuple4* tp, void* unused, tuple4_sec_index* idx, tuple4_key* key,
                                     dop_data* extra);
/* Copies the cells: 0 or the first failing copy's code. */
int32_t tuple4_key_sec_from_tuple(exec_env* env, rt_memobj* mo, tuple4* tp, const tuple4_idx_desc* d,
                                  tuple4_sec_index* idx, tuple4_key* key);
/* Points dst's cells at src's (column list, then the descriptor's key
 * columns), then the extra cell when allowed, then the ROWID copy. */
void tuple4_tuple_sec_from_tuple_fast(tuple4* src, const tuple4_idx_desc* d, tuple4_sec_index* idx, tuple4* dst,
                                      dop_data* extra);
/* 0, -503, or a failing copy's code; *found 1 when a column was found. */
int32_t tuple4_key_sec_from_fillinfo(exec_env* env, rt_memobj* mo, tuple4_sec_index* idx, const tuple4_idx_desc* d,
                                     tuple4_key* key, const tuple4_fillinfo* fi, int64_t row_no, int32_t* found);
/* NULL when an allocation or copy fails, or the column list is short. */
tuple4_fillinfo* tuple4_fillinfo_from_sec_key(exec_env* env, rt_memobj* mo, const tuple4_key* key,
                                              tuple4_sec_index* idx, const tuple4_tab_desc* d);

/* ---- inner tuples ---- */
tuple4* tuple4_inner_from_key(exec_env* env, rt_memobj* mo, tuple4_key* key);
void tuple4_free_inner_from_key(exec_env* env, rt_memobj* mo, tuple4* inner);

/* ---- function-based index keys ---- */
int32_t tuple4_key_adjust_fbi(exec_env* env, rt_memobj* mo, tuple4_key* key, const tuple4_idx_desc* d);

#ifdef __cplusplus
}

namespace rvi::tuple {

using sec_host_rec_fn = void* (*)(tuple4_sec_index* idx);
using sec_extra_allowed_fn = int32_t (*)(uint32_t flags);

} // namespace rvi::tuple
#endif

#endif

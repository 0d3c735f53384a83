/* The release side of tuples, index keys and fill informations: clearing
 * their values between rows, freeing them, freeing single field cells, and
 * duplicating a tuple.
 *
 * Clearing frees only separately allocated string data and the
 * application-view cells that differ from their cell (such an entry's cell
 * is freed and the entry points at the cell again: "realigning").  The
 * `_ex` forms are the per-row release of long strings; the free forms end
 * the object's life.  Forms with a descriptor decide by the column types;
 * the `_no_desc` forms by the string flag bytes (a fill information made
 * without data has none: its entries are then no strings).  A table whose
 * marker word is TUPLE4_MARKER_FOREIGN keeps its tuple cells elsewhere:
 * clearing leaves them and freeing returns only the tuple block.  A tuple
 * created without data (own-data 0) borrows its cells and their bytes:
 * clearing makes its string cells empty and NULL without freeing them.
 *
 * A form given no descriptor does nothing (tuple4_fillinfo_free then frees
 * by the flag bytes, as tuple4_fillinfo_free_no_desc).
 *
 * Every block goes back to the memory object that gave it (nothing when
 * the object has no free operation).  Nothing here fails but duplication,
 * which pushes the failing copy's code as "tuple4_duplicate". */
#ifndef RVI_TUPLE_TUPLE4_FREE_H
#define RVI_TUPLE_TUPLE4_FREE_H

#include <stdint.h>

#include "tuple/tuple4.h"
#include "tuple/tuple4_key.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- field cells ---- */
void tuple4_fld_data_free(exec_env* env, rt_memobj* mo, dop_data* cell, const ntype* t);
void tuple4_fld_rowid_data_free(exec_env* env, rt_memobj* mo, dop_data* cell);
/* 1 for a flashback pseudo column (its cell freed, 0xFFF6's string emptied
 * first), else 0 and nothing done. */
int32_t tuple4_fld_fback_data_free(exec_env* env, rt_memobj* mo, uint16_t id, dop_data* cell);

/* ---- clearing between rows ---- */
/* Cells become NULL, their own string data freed; a tuple without own data
 * (own-data flag 0) borrows its strings: such a cell only gets status 0 and
 * its data pointer back at its buffer, its length word left as it was.
 * Nothing for the table marker TUPLE4_MARKER_FOREIGN. */
void tuple4_clear_data(exec_env* env, rt_memobj* mo, tuple4* tp, const tuple4_tab_desc* d);
/* Realigns the application view only; the cells keep their values. */
void tuple4_clear_cpr_fld_data(exec_env* env, rt_memobj* mo, tuple4* tp, const tuple4_tab_desc* d);
void tuple4_key_clear_data(exec_env* env, rt_memobj* mo, tuple4_key* key, const tuple4_idx_desc* d);
/* Pseudo-column entries are passed over. */
void tuple4_fillinfo_clear_data(exec_env* env, rt_memobj* mo, tuple4_fillinfo* fi, const tuple4_tab_desc* d);
/* Long strings (declared above 48 bytes) emptied. */
void tuple4_fillinfo_free_ex(exec_env* env, rt_memobj* mo, tuple4_fillinfo* fi, const tuple4_tab_desc* d);
void tuple4_fillinfo_free_ex_no_desc(exec_env* env, rt_memobj* mo, tuple4_fillinfo* fi, const void* unused);
void tuple4_key_free_ex(exec_env* env, rt_memobj* mo, tuple4_key* key, const tuple4_idx_desc* d);
/* Parts whose flag byte is 2. */
void tuple4_key_free_ex_no_desc(exec_env* env, rt_memobj* mo, tuple4_key* key);

/* ---- freeing ---- */
/* Nothing without a descriptor. */
void tuple4_free(exec_env* env, rt_memobj* mo, tuple4* tp, const tuple4_tab_desc* d);
/* flags: the n string flag bytes of tuple4_space_create_with_str_flag (NULL:
 * no string cells). */
void tuple4_free_no_desc(exec_env* env, rt_memobj* mo, tuple4* tp, uint32_t marker, const uint8_t* flags);
/* Nothing without a descriptor. */
void tuple4_key_free(exec_env* env, rt_memobj* mo, tuple4_key* key, const tuple4_idx_desc* d);
/* Parts whose flag byte is 1 or 2 emptied, then the block. */
void tuple4_key_free_no_desc(exec_env* env, rt_memobj* mo, tuple4_key* key);
/* A key whose main cells and main part array the host allocated apart. */
void tuple4_key_free_for_stat(exec_env* env, rt_memobj* mo, tuple4_key* key, const tuple4_idx_desc* d);
void tuple4_fillinfo_free(exec_env* env, rt_memobj* mo, tuple4_fillinfo* fi, const tuple4_tab_desc* d);
/* Column cells freed as strings by their flag byte. */
void tuple4_fillinfo_free_no_desc(exec_env* env, rt_memobj* mo, tuple4_fillinfo* fi, const void* unused);

/* ---- duplication ---- */
/* A new tuple with deep copies of every cell; NULL when memory runs out. */
tuple4* tuple4_duplicate(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* d, const tuple4* src);

#ifdef __cplusplus
}
#endif

#endif

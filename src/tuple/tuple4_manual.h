/* Manual column-encryption cells of tuples and fill informations.
 *
 * A column encrypted in manual mode (its cyt_col_desc's key mode is 'M')
 * keeps, beside its value cell, the field's stored bytes (the cipher text as
 * it lies in the record) in a cell of its own: a VARBINARY cell read and
 * written under the manual type descriptor (type 18, length 32,767).  The
 * record writer writes those bytes back unchanged; the record readers fill
 * them.  The cells hang in an array of the tuple (one entry per cell) or of
 * the fill information (one per entry), NULL until created; an entry is
 * NULL or a separately allocated cell.  Failures: -503 when memory runs
 * out. */
#ifndef RVI_TUPLE_TUPLE4_MANUAL_H
#define RVI_TUPLE_TUPLE4_MANUAL_H

#include <stdint.h>

#include "tuple/tuple4.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TUPLE4_MANUAL_TYPE NTYPE_VARBINARY
#define TUPLE4_MANUAL_LEN 0x7FFF
#define TUPLE4_MANUAL_NOT -1  /* lookup: the field is not in manual mode */
#define TUPLE4_MANUAL_EMPTY -2 /* lookup: a manual-mode field of length 0 */

/* The manual type descriptor: VARBINARY(32767), the rest 0. */
void tuple4_fillinfo_get_cyt_manual_ntype(ntype* out);

/* ---- creation ---- */
/* The tuple's array of n NULL entries; 0 at once when it has one. */
int32_t tuple4_cyt_manual_create(exec_env* env, rt_memobj* mo, tuple4* tp);
/* count NULL entries for the fill information, replacing its pointer (NULL
 * after a failure, and for a count of 0). */
int32_t tuple4_fillinfo_cyt_manual_create(exec_env* env, rt_memobj* mo, uint16_t count, tuple4_fillinfo* fi);

/* ---- tests ---- */
/* 0; when the entry's column is in manual mode *flag 1 and *cell the entry's
 * manual cell (maybe NULL), else *flag 0 (*cell untouched). */
int32_t tuple4_fillinfo_has_cyt_manual(const tuple4_tab_desc* d, const tuple4_fillinfo* fi, uint16_t idx,
                                       int32_t* flag, dop_data** cell);
/* 1 when the entry has a manual cell of its own (not its value cell) and,
 * with a descriptor, its column is in manual mode; else 0. */
int32_t tuple4_fillinfo_cyt_manual_check(const tuple4_tab_desc* d, const tuple4_fillinfo* fi, uint16_t idx);
int32_t tuple4_cyt_manual_check(const tuple4_tab_desc* d, const tuple4* tp, uint16_t idx);
/* The bytes a manual cell holds. */
uint32_t tuple4_get_cyt_manual_len(const dop_data* cell);

/* ---- filling and writing ---- */
/* The stored field (len bytes, 0xFFFE NULL) into the manual cell of entry
 * idx of arr, made when missing: 0, -503, or the field reader's code. */
int32_t tuple4_fill_from_nrec_cyt_manual(exec_env* env, rt_memobj* mo, uint16_t idx, const uint8_t* field,
                                         uint16_t len, dop_data** arr);
/* The manual cell's bytes as a record field at out; the field writer's
 * code (*len untouched for a NULL cell). */
int32_t tuple4_set_cyt_manual_data_to_rec(exec_env* env, uint8_t* out, const dop_data* cell, uint16_t* len);
/* Moves *cell (the field's stored bytes) into entry idx's manual cell and
 * gives back a new NULL cell of the column's type, which becomes the
 * entry's value cell (and its application view where that was the value
 * cell): 0, or -503 (-543 for an entry of no column). */
int32_t tuple4_fillinfo_set_cyt_manual(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* d, uint16_t idx,
                                       tuple4_fillinfo* fi, dop_data** cell);

/* ---- record lookup ---- */
/* Asks the host for field fld_no of rec (hook slot 12) and returns what it
 * returns; for a manual-mode field *addr is where its stored bytes lie and
 * *len their length (the host's offset, or for a fixed-width field the
 * host left unplaced 2 + ceil(F / 4) + the column's fixed offset); a field
 * not in manual mode, or one neither the host nor the layout places, gives
 * NULL and TUPLE4_MANUAL_NOT, a manual field of length 0 NULL and
 * TUPLE4_MANUAL_EMPTY.  Without the host: NULL and TUPLE4_MANUAL_NOT. */
const uint8_t* tuple4_nrec_get_nth_fld_cyt_manual(exec_env* env, const tuple4_tab_desc* d, const uint8_t* rec,
                                                  uint16_t fld_no, void* a1, void* a2, void* a3,
                                                  const uint8_t** addr, int32_t* len);

/* ---- clearing and freeing (the descriptor is not needed and may be NULL) ---- */
int32_t tuple4_fillinfo_cyt_manual_clear(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* d,
                                         tuple4_fillinfo* fi);
int32_t tuple4_cyt_manual_clear(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* d, tuple4* tp);
int32_t tuple4_fillinfo_cyt_manual_free(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* d,
                                        tuple4_fillinfo* fi);
/* keep non-zero: the array stays, its entries NULL. */
int32_t tuple4_cyt_manual_free(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* d, tuple4* tp, int32_t keep);
int32_t tuple4_fld_cyt_manual_free(exec_env* env, rt_memobj* mo, void* unused, tuple4* tp, uint16_t idx);

#ifdef __cplusplus
}

namespace rvi::tuple {

/* The column is encrypted in manual mode. */
bool col_is_manual(const tuple4_col_desc* col);

/* The host's record-field call (slot DTA_HOOK_VAR_FLD_FIRST), the first
 * variable-field locator of the record readers: scratch buffer, position
 * word (the field's offset), length in and out, length word (the field's
 * stored length), out-text flag.  One signature for every caller of the
 * slot: a call through another type is undefined. */
using dta_rec_fld_fn = const uint8_t* (*)(exec_env* env, const tuple4_tab_desc* d, const uint8_t* rec,
                                          uint16_t fld_no, uint8_t* scratch, uint16_t* off, uint16_t* len_io,
                                          uint16_t* len, uint8_t* out_text);

} // namespace rvi::tuple
#endif

#endif

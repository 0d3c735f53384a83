/* Sizes of batches: the memory a batch of a given shape takes, and the
 * bytes a run of its rows takes in a packed block (batch/bdta3_unpack.h)
 * or in the form with in-memory date-times.  None of these changes the
 * batch.
 *
 * A packed length counts the status bytes of every column always, so it
 * is an upper bound of the block a writer produces (equal to it when no
 * column has all_not_null set), never less.  A column whose type keeps
 * status bytes only counts no values. */
#ifndef RVI_BATCH_BDTA3_SIZE_H
#define RVI_BATCH_BDTA3_SIZE_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "batch/bdta3_nrec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The per-type batch lengths of the columns times n_rows (32-bit). */
uint32_t bdta3_calc_size(const bdta3* batch);
uint32_t bdta3_calc_single_row_size(const bdta3* batch);

/* ---- record lengths ----
 * For rows start .. end - 1 of the batch as stored records of the layout
 * (F fields, V = first_var, at least one variable field): adds the field
 * length of each variable field to rec_lens[row] (which holds the rest of
 * the record), sets offs[k][row] and lens[k][row] for variable field k (the
 * first at first_off, each further one after the previous), and, for
 * columns whose inner_flags byte is set, adds the inner length to
 * inner_lens[row] (inner_lens and inner_flags may be null).  Then each row
 * must stay within the record limits: the record length within the maximum
 * record length, the data length r - 2 - (F + 2) / 4 within the record data
 * length limit and, without the layout's MVCC trailer, within
 * MAX_SEC_INDEX_SIZE, and the inner length within the inner-data limit;
 * the first row beyond one gives BDTA3_EC_REC_TOO_LONG.  0 or a negative
 * code, pushed; the arrays keep what was added before. */
int32_t bdta3_calc_rec_len_arr(exec_env* env, const bdta3* batch, uint32_t start, uint32_t end,
                               const bdta3_rec_layout* lay, uint32_t* rec_lens, uint16_t* inner_lens,
                               const uint8_t* inner_flags, uint16_t* const* lens, uint16_t* const* offs,
                               uint16_t first_off, int32_t bitmap);
/* The first variable field (column col, field fld). */
int32_t bdta3_calc_lst_var_col_len_for_rec(exec_env* env, const bdta3* batch, uint32_t start, uint32_t end,
                                           uint16_t col, uint16_t fld, const bdta3_rec_layout* lay,
                                           uint32_t* rec_lens, uint16_t* inner_lens, uint16_t first_off,
                                           uint16_t* lens, uint16_t* offs, int32_t bitmap);
/* A further variable field, placed after the previous one. */
int32_t bdta3_calc_col_len_for_rec(exec_env* env, const bdta3* batch, uint32_t start, uint32_t end, uint16_t col,
                                   uint16_t fld, const bdta3_rec_layout* lay, uint32_t* rec_lens,
                                   uint16_t* inner_lens, const uint16_t* prev_lens, const uint16_t* prev_offs,
                                   uint16_t* lens, uint16_t* offs, int32_t bitmap);

/* The packed length of rows start .. start + n - 1 (position j's row is
 * list[j], else the column's row_map[j], else j): plain or extended form;
 * rowid_form 1 counts 12 bytes per ROWID, 0 the 8 of the old form. */
uint32_t bdta3_get_byte_len_low_ex(const bdta3* batch, uint32_t start, uint32_t n, const uint32_t* list,
                                   int32_t ext_form, int32_t rowid_form);
uint32_t bdta3_get_byte_len_low(const bdta3* batch, uint32_t start, uint32_t n, const uint32_t* list);
/* All rows in the plain form; 0 for null. */
uint32_t bdta3_get_byte_len(const bdta3* batch);
/* The length with in-memory date-times (0 for n = 0); position j's row is
 * row_map[list[j]], list[j], row_map[j] or j. */
uint32_t bdta3_get_byte_len_with_site_ex(const bdta3* batch, uint32_t start, uint32_t n, const uint32_t* list);
uint32_t bdta3_get_byte_len_with_site(const bdta3* batch, uint32_t start, uint32_t n, uint32_t* count);

#ifdef __cplusplus
}
#endif

#endif

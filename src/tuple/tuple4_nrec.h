/* The stored record writer: a `tuple4` into the bytes of a stored record
 * (the format of types/nrec_fmt.h), the inner record of an index key, and
 * the size estimates callers reserve room with.
 *
 * Record fields 0 to F - 1 come from the columns the table's field map
 * names; columns from F on are appended fields, trailing ones dropped while
 * they are NULL with a NULL default (and, with the roll-back flag, while
 * they equal their stored default).  A field's bytes are those of
 * dop_to_rec_fld (types/dop_rec.h) for the column's type; an encrypted
 * column's are its cipher text (types/nrec_cyt.h); a manual-mode column's
 * are the stored bytes its manual cell keeps (tuple/tuple4_manual.h).  A
 * NULL fixed-width field occupies its width (the encrypted width for an
 * encrypted column), its bytes left as the buffer held them.
 *
 * Trailer by the table's flags: with the roll-back flag the first
 * transaction word (extra-word flag), the row number (unless the
 * implicit-ROWID flag), the roll-back pointer, the second transaction
 * word; without it the placeholder (placeholder flag), the row number and
 * the first transaction word; values from the MVCC and ROWID cells.
 *
 * Limits: a record never passes its table's maximum length, or 32,767
 * bytes when the table sets none; each field is checked before it is
 * written (-2665 when the bytes so far would reach the maximum), the
 * trailer before it is written (-2665 past the maximum), appended fields
 * are shorter than 8,192 bytes (-2665).  The caller's buffer holds the
 * maximum (or 32,767) plus 25 bytes.  The writer allocates nothing; its
 * field buffers (about 66 KB) are on the stack.
 *
 * Failures are pushed with the function's name and again by each caller
 * that passes them on; after a failure the buffer holds a partial record. */
#ifndef RVI_TUPLE_TUPLE4_NREC_H
#define RVI_TUPLE_TUPLE4_NREC_H

#include <stdint.h>

#include "tuple/tuple4.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TUPLE4_EC_REC_TOO_LONG (-2665) /* "Record length exceed maximum size" */
#define TUPLE4_REC_ROOM (0x7FFF + 25)  /* a record buffer that any record fits */

/* The whole record into rec; rec, or NULL with *code the failing code
 * (code may be NULL). */
uint8_t* tuple4_convert_to_nrec(exec_env* env, rt_memobj* mo, const tuple4* tp, const tuple4_tab_desc* d,
                                uint8_t* rec, int32_t* code);
/* Record field pos at *cursor (advanced past it) with its mark in rec. */
int32_t tuple4_write_data_to_nrec(exec_env* env, rt_memobj* mo, const tuple4* tp, const tuple4_tab_desc* d,
                                  uint8_t* rec, uint8_t** cursor, uint16_t pos);
/* Appended field pos with its own head at *cursor. */
int32_t tuple4_write_app_data_to_nrec(exec_env* env, rt_memobj* mo, const tuple4* tp, const tuple4_tab_desc* d,
                                      uint8_t* rec, uint8_t** cursor, uint16_t pos);
/* Appended fields first to end - 1, each checked against the maximum
 * length measured from rec_start. */
int32_t tuple4_convert_app_data_to_nrec(exec_env* env, rt_memobj* mo, const tuple4* tp, const tuple4_tab_desc* d,
                                        uint8_t* rec, uint8_t* rec_start, uint8_t** cursor, uint16_t first,
                                        uint16_t end);
/* First trimming pass: the kept position P (T at most, F at least). */
uint16_t tuple4_get_last_nnull_app_data_pos(dop_data* const* cells, uint16_t ncols, uint16_t n_flds,
                                            const tuple4_col_desc* cols);
/* Second trimming pass (roll-back flag only): *pos moved down past
 * appended values equal to their stored defaults. */
int32_t tuple4_adjust_last_nnull_app_data_pos(exec_env* env, const tuple4* tp, const tuple4_tab_desc* d,
                                              uint16_t* pos);
/* The inner record of an index key: fields 0 to K - 1, the extra key part
 * (extra-part flag), the first transaction word, the row number. */
uint8_t* tuple4_convert_to_inner_nrec(exec_env* env, rt_memobj* mo, const tuple4* tp, const tuple4_idx_desc* d,
                                      uint8_t* rec, int32_t* code);

/* ---- sizes ---- */
uint16_t tuple4_get_header_size_for_nrec(uint16_t n_flds);
/* The stored size of an encrypted value of len plain bytes (LOB columns by
 * the cell's handle); -1 when the cipher layer knows none. */
int32_t tuple4_get_fld_cipher_hash_size(const struct cyt_col_desc* cd, const ntype* t, uint32_t len,
                                        const dop_data* cell);
/* Estimated bytes of the record and appended fields (never below what the
 * writer writes); *code 0, or -6148 / -543 for a column the estimate cannot
 * size. */
int32_t tuple4_get_data_size_for_nrec(const tuple4* tp, const tuple4_tab_desc* d, int32_t* code);
/* Data size + header + trailer; 0xFFFF when code is given and the data size
 * failed. */
int32_t tuple4_get_size_for_nrec(const tuple4* tp, const tuple4_tab_desc* d, int32_t* code);

#ifdef __cplusplus
}

namespace rvi::tuple {

/* A type stored at a fixed width (also when NULL). */
bool nrec_fixed_kind(uint16_t type);
/* That width for the column, encrypted when its flag says: 0, -543 for an
 * encrypted column without its cipher descriptor, -6148 when the cipher
 * layer knows no size. */
int32_t nrec_fixed_width(const tuple4_col_desc* col, uint32_t* width);

} // namespace rvi::tuple
#endif

#endif

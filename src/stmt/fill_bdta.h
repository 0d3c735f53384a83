/* Filling bound columns from a result in batch form: the batch road of rvi_fill_ard.
 *
 * Column-wise binding (bind type 0, the length cells 8 bytes apart) converts each bound column
 * for the whole range of rows a batch holds in one call of the row-range converter
 * (rvi_dtype2ctype_ex); row-wise binding, or length cells of another stride, convert one row at
 * a time through the same converter.  Every row's outcome goes into a status block
 * (rvi_row_err_info): a row that fails does not stop the fill; it gets row status 5 and its
 * diagnostic (column, row-set index + 1).  Whole-call failures (a negative buffer length, a
 * converter that fails a whole range, a batch that cannot be positioned) end the fill with -1
 * and the rows already filled stay filled.
 *
 * LOB columns (their cells hold the LOB descriptors the row records hold) are filled one row at
 * a time by the row road's filler (rvi_fill_lob_elem): locators (C type 999), out-of-row values
 * read from the server, in-row values converted, with the row road's checks and records; no
 * prefetch window runs over a batch.  Encrypted columns (their cells, of a character or binary
 * column, hold the cipher text the row records hold) go the same way: decrypted and converted as
 * the column's described type by that filler.  C type 999 on a column that is no LOB fails the
 * call (-70004); on an encrypted column the row fails with RVI_ERR_FE_DECRYPT.
 *
 * A statement is used by one thread at a time; nothing here locks. */
#ifndef RVI_STMT_FILL_BDTA_H
#define RVI_STMT_FILL_BDTA_H

#include "conv/d2c_range.h"
#include "stmt/cursor.h"
#include "stmt/fill_ard.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The batch road of rvi_fill_ard (any non-zero result form; a form-1 answer is unpacked
 * first).  Result as rvi_fill_ard's. */
int32_t rvi_fill_ard_from_bdta(rvi_stmt* stmt, rvi_rowset_req* req, uint64_t array_base);

/* Lengths without a data buffer for rows first .. first + n - 1 of a batch column into element
 * j of the range's cells: a NULL row -1 (stored 0), or -70032 recorded without an indicator
 * array; rows flagged failed are skipped.  _col: every value the fixed length len; _colstr: the
 * cell's bytes and trailing blanks; _col_ex: by the server type (character and binary types as
 * _colstr; the fixed-width ones as _col with the descriptor's length), RVI_ERR_TYPE_NOT_CONVERTIBLE
 * for any other type. */
void rvi_fill_outlen_from_col(const bdta3_col* col, int64_t len, uint32_t first, uint32_t n,
                              const rvi_fill_info* fi, rvi_row_err_info* ei);
void rvi_fill_outlen_from_colstr(const bdta3_col* col, uint32_t first, uint32_t n, const rvi_fill_info* fi,
                                 rvi_row_err_info* ei);
int32_t rvi_fill_outlen_from_col_ex(const dtype_info* dt, const bdta3_col* col, uint32_t first, uint32_t n,
                                    const rvi_fill_info* fi, rvi_row_err_info* ei);
/* Bookmarks of rows first .. first + n - 1 of the held batch into array elements array_base +
 * row_base + i: the ROWID column's value (all zero without one).  A row whose bookmark cannot be
 * stored is marked failed. */
void rvi_fill_bookmark_by_col(rvi_stmt* stmt, uint32_t first, uint32_t n, uint64_t array_base, int64_t off,
                              int64_t row_base, rvi_row_err_info* ei);

#ifdef __cplusplus
}
#endif

#endif

/* Filling bound columns from a result in batch form: the batch road of rvi_fill_ard.
 *
 * Each bound column is filled for the whole range of rows a batch holds.  Its cells go first by
 * the road the row form's values take (the member's lean form or the column's fixed road:
 * INTEGER and BIGINT elements and character and binary cells as the bytes the row form holds,
 * date and time fields by the compiled format, DEC elements as their plain text), each into its
 * element and cells as they were bound (column-wise, or row-wise by the row's structure), so a
 * row costs alike in every binding and a cell the same whatever the number of columns.  At the
 * first cell that road declines, the column's row-range converter (rvi_dtype2ctype_ex's member,
 * chosen once per result) converts the range and decides for every row as it always does: in
 * one call when the column's elements and cells step as a range's destination does (by the
 * element and 8 bytes, rvi_fill_info), else one row at a time.  The columns, their converters, roads and cells, the batch's columns, the status block
 * and its scratch area are the statement's fetch plan (stmt/fetch_plan.h), kept across fetch
 * calls; the diagnostics of a range are put in the row road's order (by row, then column, the
 * bookmark's last).  Every row's outcome goes into a status block
 * (rvi_row_err_info): a row that fails does not stop the fill; it gets row status 5 and its
 * diagnostic (column, row-set index + 1).  Whole-call failures (a negative buffer length, a
 * converter that fails a whole range, a batch that cannot be positioned) end the fill with -1
 * and the rows already filled stay filled.
 *
 * LOB columns (their cells hold the LOB descriptors the row records hold) are filled one row at
 * a time by the row road's filler (rvi_fill_lob_elem): locators (C type 999), out-of-row values
 * read from the server, in-row values converted, with the row road's checks and records; no
 * prefetch window runs over a batch.  Under column-wise binding a LOB column bound without a
 * data buffer gets only lengths, without a warning: a locator's 8 bytes, or what each value's
 * descriptor announces (-70060 for the row when it announces none).  Encrypted columns (their
 * cells, of a character or binary column, hold the cipher text the row records hold) go one row
 * at a time through the same filler: decrypted and converted as the column's described type.
 * C type 999 on a column that is no LOB fails the call (-70004); on an encrypted column the row
 * fails with RVI_ERR_FE_DECRYPT.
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

#define RVI_LOB_LOCATOR_LEN 8 /* the lengths a filled locator element reports */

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
/* _dlob: the lengths of a LOB column's values, read from each cell's LOB descriptor (kind 4:
 * the signed 64-bit length that ends it, at byte 39, or at byte 35 in the 43-byte descriptor
 * below protocol level 9; other kinds the unsigned 32-bit one at byte 9); a descriptor that
 * announces no length (a negative 64-bit length, 0xFFFFFFFF) records -70060 for its row, one
 * too short to hold it -70101. */
void rvi_fill_outlen_from_dlob(const bdta3_col* col, uint32_t first, uint32_t n, const rvi_fill_info* fi,
                               rvi_row_err_info* ei);

/* The destination of a row range: buf's elements elem_len bytes apart (elem_len is kept only
 * with a buffer, else 0) and the three arrays of 64-bit cells, each may be null. */
void rvi_set_fill_info(rvi_fill_info* fi, void* buf, int64_t elem_len, int64_t* ind, int64_t* len,
                       int64_t* stored);
/* Rows first .. first + n - 1 of a LOB column (each cell a LOB descriptor under the layout flag
 * lob_fmt) into the elements of fi as C type ctype, the column's IRD record ir (its lob_info is
 * made on first use) and ARD record ad: a NULL row -1 (stored 0), or -70032 without an indicator
 * array; an out-of-row value read from the server (as much as an element takes, the rest left
 * for get-data; 70004 for a value cut), an in-row value converted; lengths (needed, stored).
 * Rows flagged in ei are skipped; a failing row is marked failed with its record on the
 * statement (ei's column, row base + j + 1). */
void rvi_fill_ard_for_dlob(rvi_stmt* stmt, const ird_rec* ir, const ad_rec* ad, uint8_t lob_fmt,
                           const bdta3_col* col, uint32_t first, uint32_t n, int16_t ctype,
                           const rvi_fill_info* fi, rvi_row_err_info* ei);
/* The same rows into LOB locator handles (C type 999): element j of fi holds a locator, filled
 * from the value (rvi_fill_loblctr_info, delivered by server svr) or marked NULL; lengths
 * (8, 8), or (-1, 0) for NULL.  A NULL row without an indicator array records -70032, a
 * locator that cannot be filled (or no element for a value) -70001. */
void rvi_dtype2cyte_clob_from_dlob(int32_t svr, const ird_rec* ir, uint8_t lob_fmt, const bdta3_col* col,
                                   uint32_t first, uint32_t n, int16_t ctype, const rvi_fill_info* fi,
                                   rvi_row_err_info* ei);
/* The same with the connection and the generation of the session that delivered the batch (the
 * statement's id_gen), which the locators record; a locator of another connection is refused
 * (-70036, left as it was).  gen -1 takes each locator's own connection's session in force, as
 * the form above does (con unused). */
void rvi_locators_from_dlob(const struct rvi_con* con, int32_t svr, int64_t gen, const ird_rec* ir,
                            uint8_t lob_fmt, const bdta3_col* col, uint32_t first, uint32_t n, int16_t ctype,
                            const rvi_fill_info* fi, rvi_row_err_info* ei);
/* Bookmarks of rows first .. first + n - 1 of a batch (rows the ROWID column holds) into array
 * elements array_base + row_base + i under bind offset off: the value of the batch's ROWID
 * column rowid_col (all zero for a NULL cell).  A batch without that column (rowid_col null)
 * gives no bookmark: with bookmarks on, each row fails with RVI_ERR_BOOKMARK (column 0) and its
 * cells are left as they were.  Rows flagged failed in ei are skipped; a row whose bookmark
 * cannot be stored is marked failed. */
void rvi_fill_bookmark_by_col(rvi_stmt* stmt, const bdta3_col* rowid_col, uint32_t first, uint32_t n,
                              uint64_t array_base, int64_t off, int64_t row_base, rvi_row_err_info* ei);

#ifdef __cplusplus
}
#endif

#endif

/* Moving a statement's cursor: the row set a fetch orientation names, the absolute positioning
 * other operations share, the total row count of a result whose size is still open, bookmarks
 * and the closing of a result.
 *
 * In the rules of rvi_fetch_cursor P is the cursor's position (1-based first row of the row set;
 * -1 before the first row, -2 after the last), S the row-set size, T the total rows (INT64_MAX
 * while the server has not said), R the ARD's array size and n the offset.  A row set is at
 * most R rows; the rows are filled through stmt/fill_ard.h, which asks the server for rows the
 * cursor does not hold.  Results in batch form take the batch roads of stmt/bdta_rs.h for the
 * total row count and bookmarks.
 *
 * A statement is used by one thread at a time; nothing here locks. */
#ifndef RVI_STMT_FETCH_CURSOR_H
#define RVI_STMT_FETCH_CURSOR_H

#include "rvi.h"
#include "stmt/fill_ard.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fetches the row set of the orientation and offset into the bound columns.  0, 1, 100 or -1
 * (with records); *rows (may be null) is 0 first and the rows fetched at the end. */
int32_t rvi_fetch_cursor(rvi_stmt* stmt, int16_t orientation, int64_t offset, uint64_t* rows);
/* The row set starting at absolute row a (1-based; negative counts from the end): 0 with *req,
 * 100 after positioning before the first or after the last row, or a failing code. */
int32_t rvi_locate_abs(rvi_stmt* stmt, int64_t a, rvi_rowset_req* req);
/* Makes the total row count known: 0 with *total, or the failing code. */
int32_t rvi_get_resultset_row_num(rvi_stmt* stmt, int64_t* total);
/* Ends the open result: a query whose total is still open is closed on the server
 * (CMD_CLOSE_STMT); the statement's cursor state is reset.  The answer's result, 0, or -1. */
int32_t rvi_close_cursor_low(rvi_stmt* stmt);
/* The 0-based row whose ROWID equals the 12-byte bookmark: 0 with *row, 100 when none matches,
 * or a failing code. */
int32_t rvi_pos_bookmark_from_rowbuf(rvi_stmt* stmt, const uint8_t* bookmark, int64_t* row);
/* The row set from the bookmarked row into the bound arrays from element array_base, with the
 * ARD's array size rows for the call.  The fill's result, or -1 with -70061 for an unknown
 * bookmark. */
int32_t rvi_fetch_bookmark(rvi_stmt* stmt, const uint8_t* bookmark, uint64_t array_base, uint64_t rows);

/* The rows the statement's last execution affected or its result holds, by its function code
 * (the diagnostic header's row-count field): the stored row count for DML and the calls that
 * count rows (codes 2, 3, 4, 28, 43, 44, 69); for a query with a valid cursor the total,
 * learnt from the server when still open, except that a forward-only cursor before its first
 * row answers -1 and one inside the result first reads the rest of the result on; -1 for
 * anything else.  0 with *rows, or the failing code of learning the total (nothing stored). */
int32_t rvi_get_rows_affect(rvi_stmt* stmt, int64_t* rows);
/* The same for the diagnostic header, read from any thread without waiting for a call in
 * progress on the statement: computed as above when the statement's call lock is free (held
 * for the count, which may read on); while another thread's call holds it, the cursor and the
 * connection belong to that call, so only what stands is answered: the stored row count for
 * the codes that carry one, -1 for anything else. */
int32_t rvi_get_rows_affect_diag(rvi_stmt* stmt, int64_t* rows);

/* The public gates' workers (the calls themselves are in rvi.h). */
int32_t rvi_fetch_inner(rhstmt stmt, ulength* rows);
int32_t rvi_fetch_scroll_inner(rhstmt stmt, srint2 orientation, slength offset, ulength* rows);
int32_t rvi_close_cursor_inner(rvi_stmt* stmt);

#ifdef __cplusplus
}
#endif

#endif

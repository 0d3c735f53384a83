/* Result sets on the wire: opening the statement's cursor for a result, receiving a result's
 * descriptions and rows, and the fetch and more-results answers.
 *
 * A result's rows come as row records back to back (form 0, handed whole to the cursor's row
 * filler, rvi_fill_cursor; a fetch answer's block is taken over by the cursor rather than
 * copied, rvi_fill_cursor_from_answer) or as packed batch blocks (form 1 kept raw, 2 and other non-zero
 * values unpacked on receipt; stmt/bdta_rs.h).  Packed bytes are never read as row records.
 *
 * An execute answer whose end offset (header 55) is non-zero carries a result-set cache section
 * after its rows: a u16 table count and 12 bytes per table (i32 id, i64 change stamp).  It is
 * checked against the bytes received and the result is offered to the result-set cache
 * (stmt/rs_cache.h).
 *
 * Every count and offset from the wire is checked against the bytes received: a field past
 * them is RVI_ERR_COMM_MESSAGE, never an overread.  A statement is used by one thread at a
 * time; nothing here locks. */
#ifndef RVI_STMT_RVI_RESP_RS_H
#define RVI_STMT_RVI_RESP_RS_H

#include "rvi/msgbuf.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_RC_NO_MORE_ROWS (-7036)
#define RVI_RC_NO_MORE_RESULT 111
#define RVI_RS_CACHE_ENTRY_LEN 12
#define RVI_BDTA_RS_SLACK 1024u

/* Opens the cursor for the result the answer in buf starts (form at 43, batch column at 44):
 * 0, or -1 with RVI_ERR_OUT_OF_MEMORY on the statement. */
int32_t rvi_resp_init_cursor(rvi_stmt* stmt, const msgbuf* buf);
/* Receives a result of the answer in buf from *off (body-relative offsets count from the
 * message start): ncols descriptions, then rows row records (total rows in the result) up to
 * end_off (0: the received length), then the cache section when end_off is non-zero.  svr is the
 * answering server.  0, or -1 with a record on the statement; *off moves past what was read. */
int32_t rvi_resp_rs_rowbuf(int32_t svr, rvi_stmt* stmt, const msgbuf* buf, uint32_t recv_len, uint16_t ncols,
                           int64_t total, int32_t rows, int32_t end_off, uint32_t* off);
/* A result that could not be received is not left open half-described: the cursor released,
 * the result-open flag cleared. */
void rvi_close_failed_result(rvi_stmt* stmt);
/* The packed blocks of an answer (len bytes, rows rows of a result of total rows) into the
 * cursor's batch, replacing the rows held: unpacked (form 2 and other non-zero forms) or kept
 * as received (form 1).  The block loop is checked whole first (stmt/bdta_rs.h).  0, or -1 with
 * a record (RVI_ERR_COMM_MESSAGE, RVI_ERR_DATA_BUFFER, RVI_ERR_OUT_OF_MEMORY) and no rows held.
 * Defined with the batch-form readers (stmt/bdta_rs.cpp). */
int32_t rvi_resp_rs_bdta_data(rvi_stmt* stmt, int64_t total, int32_t rows, const uint8_t* blocks,
                              uint32_t len);
/* The same for the len bytes from off of the answer in buf; form 1 takes the answer's heap block
 * over as it stands (msgbuf_take_recv: buf then holds no answer) where rvi_resp_rs_bdta_data
 * copies the blocks. */
int32_t rvi_resp_rs_bdta_answer(rvi_stmt* stmt, int64_t total, int32_t rows, msgbuf* buf, uint32_t off,
                                uint32_t len);
/* Replaces *data (capacity *cap) by a block of needed + RVI_BDTA_RS_SLACK bytes, content not
 * kept: 70000, or RVI_ERR_OUT_OF_MEMORY with the old block kept. */
int32_t rvi_realloc_bdta_rs_buf(uint8_t** data, uint32_t* cap, uint32_t needed);
/* A row-record fetch answer for rows from start: 0 (*rows_out rows held), 100 (no more rows;
 * the total updated) or -1 with a record.  The cursor may take the answer's heap block over
 * with the rows (rvi_fill_cursor_from_answer): buf then holds no answer. */
int32_t rvi_resp_fetch(rvi_stmt* stmt, int64_t start, msgbuf* buf, int64_t* rows_out);
/* A packed-batch fetch answer: return codes 0, 100 and 126 carry rows, taken into the batch by
 * rvi_resp_rs_bdta_answer (0 or -1; buf may then hold no answer); -7036 gives 100 with the
 * total updated; other failures -1 with a record. */
int32_t rvi_resp_fetch_bdta(rvi_stmt* stmt, msgbuf* buf);
/* A more-results answer: closes the previous result, opens the next one when it is a result
 * set.  0, 100 (no further result) or -1 with a record. */
int32_t rvi_resp_more_result(rvi_stmt* stmt, const msgbuf* buf);

#ifdef __cplusplus
}

namespace rvi::resp_rs_detail {
/* The row filler a row-record result is handed to: (statement, first row, rows, records,
 * length) -> 0, 1 or -1 with a record.  Test seam; null restores the library's filler
 * (rvi_fill_cursor, stmt/rowbuf.h). */
using row_filler = int32_t (*)(rvi_stmt* stmt, int64_t first, int64_t rows, const uint8_t* data,
                               uint32_t len);
void set_row_filler(row_filler fill);
} // namespace rvi::resp_rs_detail
#endif

#endif

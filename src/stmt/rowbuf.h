/* The row buffer: the row records of a result in row form from the last server answer, held by
 * the statement's cursor and indexed once on arrival, and the reads that find a held row or ask
 * the server for the rows that are not held (CMD_FETCH).
 *
 * A fetch answer that arrived in a heap block of the message buffer is not copied: the cursor
 * takes the block over (the records start 64 bytes in, after the header) and gives the block of
 * its former rows to the message buffer as the area of a later answer, so that a run of fetches
 * passes two blocks back and forth without allocating or copying.  Smaller answers (in the
 * message buffer's inline area), execute answers and cached result sets are copied, into the
 * held block when it has room.  Either way the held bytes, and every pointer of the index into
 * them, stay valid until the next fill of the cursor or its release, and no longer.
 *
 * Row record (little-endian, offsets from its first byte):
 *   0       u16 record length, this field included; 0 marks a long record walked value by value
 *   2       the row's ROWID: 12 binary bytes from protocol level 9, an 8-byte old ROWID below
 *   14 (10) one u16 offset per column to that column's value header
 *   then    the values: u16 length L and L bytes; 0xFFFE NULL (no bytes); 0xFFFF an i32 length
 *           and that many bytes.
 *
 * The index gives every held row its record and, per column, the offset of the value proper
 * (past its header) and its length (RVI_VALUE_NULL_LEN for NULL).  Everything in a record comes
 * from the server and is checked before it is believed: a record length below its header or
 * past the bytes received, an offset or a value running past its record, a negative 32-bit
 * length (which would alias NULL or wrap) make the whole run RVI_ERR_COMM_MESSAGE, and the
 * cursor then holds no rows.
 *
 * A statement is used by one thread at a time; nothing here locks. */
#ifndef RVI_STMT_ROWBUF_H
#define RVI_STMT_ROWBUF_H

#include "rvi/rvi_con.h"
#include "stmt/cursor.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the ROWID in a record header at a protocol level. */
#define RVI_REC_ROWID_LEN(level) ((level) >= 9 ? 12 : 8)

/* Replaces the held rows by rows records (len bytes at data) that start at absolute row first:
 * copies them into the cursor's buffer (its answer block when that has room, else its own block,
 * grown to exactly len when smaller), indexes them for
 * the IRD's columns and empties the LOB prefetch window.  0, or -1 with a record on the
 * statement (RVI_ERR_OUT_OF_MEMORY, RVI_ERR_COMM_MESSAGE); after a failure the cursor holds no
 * rows. */
int32_t rvi_fill_cursor(rvi_stmt* stmt, int64_t first, int64_t rows, const uint8_t* data, uint32_t len);
/* rvi_fill_cursor for the records of the answer in buf from byte off to its end, taking over the
 * answer's heap block when the buffer owns one (msgbuf_take_recv; the buffer then holds no
 * answer and gets the former rows' block for a later one), copying otherwise.  Same results. */
int32_t rvi_fill_cursor_from_answer(rvi_stmt* stmt, int64_t first, int64_t rows, struct msgbuf* buf,
                                    uint32_t off);
/* Indexes the rb->buf_len bytes of rb->data as rows records of cols columns at the
 * connection's protocol level.  70000, RVI_ERR_OUT_OF_MEMORY or RVI_ERR_COMM_MESSAGE. */
int32_t rvi_get_rowbuf_rec_arr(const rvi_con* con, rowbuf* rb, int64_t rows, int32_t cols);
/* Length of the record at rec, which has avail bytes up to the end of the run: its length field,
 * or for a long record (field 0) the length found by walking its values.  The length, or
 * RVI_ERR_COMM_MESSAGE when the record is shorter than its header or runs past avail. */
int64_t rvi_get_nth_rec_len_n(uint16_t level, const uint8_t* rec, uint64_t avail, int32_t cols);
/* Value offsets and lengths of rows records of cols columns; record i ends where record i + 1
 * starts, the last at end.  70000 or RVI_ERR_COMM_MESSAGE. */
int32_t rvi_get_fld_offsetarr_n(uint16_t level, uint8_t* const* recs, int64_t rows, int32_t cols,
                                const uint8_t* end, int32_t* const* offs, int32_t* const* lens);
/* The same for callers that hold whole records and no count of their bytes: each record is
 * trusted to hold what its header says (its length field, or for a long record the values its
 * headers announce), so the caller must pass complete records; at the connection's protocol
 * level (rvi_get_nth_rec_len) or the one given (rvi_get_fld_offsetarr, whose records need not
 * lie back to back).  What the bounded forms return; the library's own readers use those. */
int64_t rvi_get_nth_rec_len(const rvi_con* con, const uint8_t* rec, int32_t cols);
int32_t rvi_get_fld_offsetarr(uint16_t level, uint8_t* const* recs, int64_t rows, int32_t cols,
                              int32_t* const* offs, int32_t* const* lens);
/* Index in the held rows of absolute row, or -1 when it is not held. */
int64_t rvi_row_in_rowbuf(const cursor* cur, int64_t row);
/* Its body, inline for the fetch road, which asks it for every row set. */
static inline int64_t rvi_row_held_at(const cursor* cur, int64_t row)
{
    if (row < cur->buf_first || row - cur->buf_first >= cur->buf_rows)
        return -1;
    return row - cur->buf_first;
}
/* The held rows from absolute row on: 0 with the three arrays advanced to it and *count rows;
 * 100 at the end of the data; otherwise the rows are asked of the server first (from row to
 * the end) and a failing code is returned as it stands.  *count is 0 unless 0 is returned. */
int32_t rvi_get_rec_arr_from_rowbuf(rvi_stmt* stmt, int64_t row, uint8_t*** recs, int32_t*** offs,
                                    int32_t*** lens, int64_t* count);
/* One CMD_FETCH of count rows from first: 0 with *got rows now held, 100 when the server has no
 * row there (its total kept), -1 with a record. */
int32_t rvi_fetch_data(rvi_stmt* stmt, int64_t first, int64_t count, int64_t* got);
/* The 12-byte binary ROWID of a held record (whose header the indexing checked): copied from
 * level 9 on, widened from the old form with the connection's ROWID layout below.  0. */
int32_t rvi_get_rowid(const rvi_con* con, const uint8_t* rec, uint8_t* rowid);
/* Learns the total rows of a row-form result by asking for row INT64_MAX: 0 with *total, or
 * the failing code. */
int32_t rvi_get_resultset_row_num_from_rowbuf(rvi_stmt* stmt, int64_t* total);

#ifdef __cplusplus
}
#endif

#endif

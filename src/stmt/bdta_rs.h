/* Results in batch form: the packed blocks of an answer taken into the cursor's batch, the batch
 * positioned on a row (asking the server with CMD_FETCH for rows it does not hold), the total
 * row count, bookmark lookups over the batch's ROWID column and the lengths of batch cells.
 *
 * Forms: 2, and any non-zero form other than 1, unpack the blocks of every answer on receipt
 * into one batch in the result's memory pool (a variable pool of 64 KiB steps, made with the
 * result's first rows), replacing the batch of the answer before.  That batch is kept, unread, as
 * the cursor's spare: an answer whose first block is stored uncompressed with the spare's column
 * count and type ids, and whose rows fit every column's data, is appended into it once emptied,
 * so that an answer costs no allocation a column; any other answer gets a batch of its own, the
 * spare freed first.  Form 1 keeps the blocks of
 * the last answer as received (the cursor's packed buffer: a fetch answer's heap block taken
 * over from the message buffer, whose former block goes back to it, as a row buffer takes its
 * rows; any other answer copied) and unpacks them on first use (rvi_bdta_rs_ready): every
 * reader of a batch-form cursor calls it first, so no reader ever takes packed bytes, or a
 * batch of an earlier answer, for the rows held.
 *
 * The block loop believes nothing of the wire: every block's 15-byte header and its stored
 * length (blk_len at 6, header included) must lie inside the received area, the blocks must
 * fill it exactly and their rows must add up to the rows the answer announces, which is the
 * batch's capacity.  Otherwise RVI_ERR_COMM_MESSAGE before a block is unpacked.  A block whose
 * body the unpacker refuses is RVI_ERR_COMM_MESSAGE as well (short memory RVI_ERR_OUT_OF_MEMORY);
 * after any failure the cursor holds no rows.
 *
 * A statement is used by one thread at a time; nothing here locks. */
#ifndef RVI_STMT_BDTA_RS_H
#define RVI_STMT_BDTA_RS_H

#include "batch/bdta3.h"
#include "conv/dtype2ctype.h"
#include "stmt/cursor.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_BDTA_POOL_STEP (64u * 1024u)

/* 70000 when blocks (len bytes) are whole packed blocks that fill the area exactly and carry
 * rows rows between them; else RVI_ERR_COMM_MESSAGE.  No body is read. */
int32_t rvi_check_bdta_blocks(const uint8_t* blocks, uint32_t len, int64_t rows);
/* Makes the rows of a form-1 answer readable: unpacks the kept blocks when no batch holds
 * them yet.  0, or -1 with a record (the cursor then holds no rows). */
int32_t rvi_bdta_rs_ready(rvi_stmt* stmt);
/* One CMD_FETCH of count rows from first whose answer is taken into the batch: 0 (the batch
 * holds the answer's rows from first), 100 (no row there; the total kept) or -1 with a
 * record. */
int32_t rvi_fetch_bdta_data(rvi_stmt* stmt, int64_t first, int64_t count);
/* Makes the batch hold absolute row (0-based).  0 with *avail = the rows held from there, at
 * most wanted, and *off = row's index in the batch; 100 past the end of the result; or the
 * failing code.  Row INT64_MAX only learns the total (100). */
int32_t rvi_get_rs_bdta_by_row_pos(rvi_stmt* stmt, int64_t row, int64_t wanted, int64_t* avail, int64_t* off);
/* The total rows of a batch-form result, asked of the server while open: 0 with *total, or
 * the failing code. */
int32_t rvi_get_resultset_row_num_from_bdta(rvi_stmt* stmt, int64_t* total);
/* The 0-based row whose ROWID equals the 12-byte bookmark, walking the batches from row 0:
 * 0 with *row, 100 when none matches (always, for a result without a ROWID column), or a
 * failing code. */
int32_t rvi_pos_bookmark_from_bdta(rvi_stmt* stmt, const uint8_t* bookmark, int64_t* row);
/* The ROWID column of the held batch, checked against the batch (an index from the wire that
 * names no column of type ROWID counts as none); null when there is none. */
const bdta3_col* rvi_bdta_rowid_col(const bdta_rs* rs);
/* The 12-byte binary ROWID of batch row row from the ROWID column; all zero without one (or
 * for a NULL cell). */
void rvi_bdta_rowid_bin(const bdta_rs* rs, uint32_t row, uint8_t* bin);
/* The same from a ROWID column (row within its rows); all zero for no column or a NULL cell. */
void rvi_bdta_col_rowid_bin(const bdta3_col* col, uint32_t row, uint8_t* bin);
/* The held batch's column for result column c (1-based) of server type dt: null when the batch
 * has no such column, no data for it, or a column of another type (the two decimal kinds pass):
 * its elements would not be what the converters read. */
const bdta3_col* rvi_bdta_col_for(const bdta_rs* rs, int32_t c, const dtype_info* dt);
/* The held batch's column for result column c (1-based) as its IRD record describes it: of the
 * record's server type, or, for a column encrypted on the client (encrypted set), a character or
 * binary column of its cipher text, which the converters never read as the value.  Null as
 * above. */
const bdta3_col* rvi_bdta_col_of(const bdta_rs* rs, int32_t c, const dtype_info* dt, uint8_t encrypted);
/* Whether batch row row of col is NULL (status byte 0). */
int32_t rvi_bdta_cell_is_null(const bdta3_col* col, uint32_t row);
/* Byte length of a batch cell: character and binary types (0 to 2, 17, 18) their bytes and
 * trailing blanks, -1 for NULL and 0 for a cell of another status (it carries no bytes);
 * 3, 5 to 11, 14 to 16, 20 to 23, 26 and 27 the type descriptor's length; ROWID 16; others 0. */
int64_t rvi_get_nth_len_from_bdta(const dtype_info* dt, const bdta3_col* col, uint32_t row);
/* The bytes of string cell row of col (character, binary, BLOB and TEXT columns, whose cells
 * hold a LOB descriptor) as the row form holds the value: the stored bytes, then the blanks kept
 * apart.  *len gets their count (-1 for a NULL cell, 0 for a cell of another status than 1).
 * They are read in the batch when no blank was kept apart, else copied into local (cap bytes)
 * or, when longer, into an ri_malloc block left in *heap for the caller to free (else null).
 * Null with *len -2 when memory is short. */
const uint8_t* rvi_bdta_str_value(const bdta3_col* col, uint32_t row, uint8_t* local, uint64_t cap, uint8_t** heap,
                                  int64_t* len);
/* Whether a server type's batch element is a string cell (bdta3_colstr). */
int32_t rvi_bdta_type_is_str(int32_t type);

#ifdef __cplusplus
}

/* rvi_get_rs_bdta_by_row_pos's answer when the cursor's batch is unpacked and holds absolute row
 * row: true with *avail and *off as it gives them; false when that call must decide (it asks
 * the server, or unpacks a form-1 answer). */
inline bool rvi_bdta_rs_holds(const cursor* cur, int64_t row, int64_t wanted, int64_t* avail, int64_t* off)
{
    if (cur->held.bdta.batch == nullptr || row < cur->buf_first || row - cur->buf_first >= cur->buf_rows)
        return false;
    const int64_t left = cur->buf_first + cur->buf_rows - row;
    *avail = left < wanted ? left : wanted;
    *off = row - cur->buf_first;
    return true;
}
#endif

#endif

/* The answers to the LOB, BFILE, get-data and put-data requests (stmt/lob_req.h).
 *
 * Each parser copies the piece of data and the LOB location an answer carries into the
 * locator, the row's LOB information, the cursor's LOB result set or the caller's buffer.  A
 * negative return code becomes a record with the server's code and converted text and -1; a
 * positive one other than the silent codes a warning record.  Every field is read against
 * the bytes received, whatever a length says: a piece above RVI_LOB_PIECE_CAP, longer than
 * the caller's buffer or running past the answer, and a get-data-array count above what was
 * asked, make the answer malformed: a RVI_ERR_COMM_MESSAGE record, -1, and the destination
 * as it was.
 *
 * LOB lengths and positions are 8 bytes under the session's 64-bit LOB lengths, else 4 with
 * 0xFFFFFFFF read as -1; the session is the locator's for reads and length queries, the
 * primary for writes and truncation.  Records go to the locator's, BFILE's or statement's
 * area, or the area the caller names.  No locks: a locator, BFILE or statement is used by
 * one thread at a time. */
#ifndef RVI_STMT_LOB_RESP_H
#define RVI_STMT_LOB_RESP_H

#include "rvi/msgbuf.h"
#include "rvi/rvi_diag.h"
#include "stmt/lob_info.h"
#include "stmt/lob_lctr.h"
#include "stmt/lob_req.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_PUT_DATA2_DESC_CAP 32

/* Stores the length as the locator's cached length (the caller marks it known): 0 or -1. */
int32_t rvi_resp_get_lob_len(rvi_lob_lctr* lob, const msgbuf* buf);
/* 100 (no more data, nothing changed); else the piece into the locator with its last-piece
 * flag, the current position and position value, *next the i32 after the piece or -1 when
 * the answer ends with it: 0 or -1. */
int32_t rvi_resp_read_lob(rvi_lob_lctr* lob, const msgbuf* buf, int32_t* next);
/* 100 with *last 1 and both lengths 0 at the end; else the bytes into dst (cap bytes), both
 * lengths their count, *last from the answer: 0 or -1. */
int32_t rvi_resp_read_bfile(rvi_bfile* bf, const msgbuf* buf, uint8_t* dst, uint32_t cap, int32_t* len,
                            int32_t* len2, uint8_t* last);
/* Location and position value into the locator; stored in row (kind 1) when the group id is
 * -1, else kind 2; the piece state cleared; *out the answer's i32 at 64: 0 or -1. */
int32_t rvi_resp_lob_write(rvi_lob_lctr* lob, const msgbuf* buf, int32_t* out);
/* The LOB id, the current position back to the first location, position value 0, the length
 * known and *new_len: 0 or -1. */
int32_t rvi_resp_lob_trunc(rvi_lob_lctr* lob, const msgbuf* buf, int64_t* new_len);
/* One piece of a row's LOB column: the last-piece flag and the next position into li, the
 * piece's length into *len and its bytes into dst (cap bytes): 0 or -1, records on diag. */
int32_t rvi_resp_get_data(rvi_diag* diag, lob_info* li, const msgbuf* buf, uint8_t* dst, uint32_t cap,
                          int32_t* len, const rvi_cnvt_info* cp);
/* The values of the n_cols columns asked (cols): the cursor's LOB result set is made to hold
 * the answer's count of elements, element i the row key and column of cols[i] and a heap copy
 * of value i.  0 or -1 (-70017 when a copy cannot be had: the elements filled stay). */
int32_t rvi_resp_get_data_arr_n(const msgbuf* buf, rvi_stmt* stmt, const rvi_lob_col* cols, uint16_t n_cols);
/* The same when buf still holds the CMD_GET_DATA_ARR request that cols was sent with: n_cols
 * is that request's entry count (header i16 24); a buffer holding another request asked for
 * nothing, so an answer with values is malformed. */
int32_t rvi_resp_get_data_arr(const msgbuf* buf, rvi_stmt* stmt, const rvi_lob_col* cols);
/* The LOB descriptor of the value written so far (29 or 21 bytes) into desc: 0 or -1. */
int32_t rvi_resp_put_data2(rvi_diag* diag, const msgbuf* buf, const rvi_cnvt_info* cp,
                           uint8_t desc[RVI_PUT_DATA2_DESC_CAP]);

#ifdef __cplusplus
}
#endif

#endif

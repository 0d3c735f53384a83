/* LOB parameter values that travel apart from the execute request.
 *
 * A LOB value longer than RVI_CELL_LOB_INROW_MIN bytes is not kept in the parameter row: it is
 * sent ahead in put-data pieces, and the row's cell only refers to it.  Text of the server's own
 * code page and binary data into a BLOB go from the application's bytes, each piece cut at whole
 * characters and counted by one walk; other text is converted piece by piece into a block of the
 * call; no road copies the whole value.  The pieces are at most 4 MiB (a message of that size
 * lends the piece's bytes to the send instead of copying them in).  The protocol level of the
 * connection picks the road:
 *
 *   - level 10 and above: CMD_PUT_DATA2 pieces of at most 10 MiB, each carrying the LOB
 *     descriptor the previous answer returned (the first the empty blob head); the cell is
 *     0xFFF9 and the final descriptor (29 bytes for kind 4, else 21);
 *   - below 10: CMD_PUT_DATA pieces of at most 2 MiB; the server keeps them with the statement
 *     for the parameter until the execution ends, and the cell is an empty value.  While such
 *     pieces may lie on the server (stmt->svr_lob_made) an abandoned execution drops them with
 *     CMD_CLEAR_BLOB.
 *
 * Pieces of character data end on whole characters of the server's code page and count
 * characters; BLOB pieces count bytes.  Header i16 20 of every piece is the parameter number
 * counted from 1 (stmt/lob_req.h).  Before the first piece the server is told to open the
 * execution (CMD_PRE_EXEC, once per prepared statement: stmt->dae_plan_sent); below level 10 rows
 * already built are sent first, as an execution of their own, so that the pieces of a row are
 * bound to that row only.  An execution that sent pieces is never repeated (stmt->retry_ok 0).
 *
 * A server and a session stamp name where a request went (msgbuf target and stamp): the first
 * request goes to the given pair, or the primary when the server is -1, and the pair that
 * answered is stored back, so every later piece and the execution go to the same session.
 *
 * Results: 0, or -1 with the record on the statement (a parameter's failure with the parameter
 * number as column and the row + 1 as row).  One statement is used by one thread at a time. */
#ifndef RVI_STMT_LOB_PARAM_H
#define RVI_STMT_LOB_PARAM_H

#include "conv/rvi_zone.h"
#include "rvi/msgbuf.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_DYN_VALUE_MAX 10485760u /* bytes of one parameter value collected in memory */
#define RVI_CELL_STREAMED (-7)      /* 0xFFF9: a LOB descriptor follows instead of a value */
#define RVI_LOB_PROTO_STREAM 10     /* protocol level of CMD_PUT_DATA2 */
/* rvi_open_lob_exec and rvi_bind_lob_inrow_to_out: the rows sent ahead of the value failed (the
 * record is on the statement).  The execution ends there; the row of the value never went. */
#define RVI_LOB_AHEAD_FAILED (-2)

/* CMD_PRE_EXEC with the parameter descriptions to *svr / *stamp (the primary when *svr is -1);
 * the pair that answered is stored back. */
int32_t rvi_generate_pln(rvi_stmt* stmt, int32_t* svr, int64_t* stamp);
/* Before the first piece of a value for the request in msg: below level 10 with rows built,
 * those rows go out first (rvi_exec_for_put_data; RVI_LOB_AHEAD_FAILED when they fail);
 * otherwise CMD_PRE_EXEC unless it went for this prepared statement already.  The session
 * that answered becomes msg's. */
int32_t rvi_open_lob_exec(rvi_stmt* stmt, msgbuf* msg);
/* CMD_CLEAR_BLOB: the server drops the LOB pieces it keeps for the statement. */
int32_t rvi_clear_svr_blob(rvi_stmt* stmt, int32_t svr, int64_t stamp);
/* Converts a LOB value into a new ri_malloc block (*out, null for size 0) of its server form:
 * 70000 or a converter's warning with *out_len, or a negative code (-70017 without memory). */
int32_t rvi_cnvt_lob_data(void* data, int64_t size, int16_t ctype, uint8_t** out, const dtype_info* dt,
                          rvi_zone_info* ctx, uint64_t* out_len);
/* len bytes of server-form data in CMD_PUT_DATA pieces (wire_type 12: bytes; else whole
 * characters of the server's code page, -70037 when the data ends inside one).  Each piece's
 * header names the parameter by param_index (counted from 1); failures are recorded with
 * param_no as column and row + 1 as row.  Where the port of a session is asked for, the session
 * stamp stands in for it (see above): a stamp outlives a port replaced by a reconnection
 * without ever naming the new one. */
int32_t rvi_put_lob_data(int32_t* svr, int64_t* stamp, rvi_stmt* stmt, const uint8_t* data, int64_t len,
                         uint16_t param_index, int32_t wire_type, uint16_t param_no, int64_t row);
/* The same in CMD_PUT_DATA2 pieces; desc (RVI_DYN_LOB_DESC_LEN bytes) goes out with each piece
 * and takes the descriptor each answer returns. */
int32_t rvi_put_lob_data2(int32_t* svr, int64_t* stamp, rvi_stmt* stmt, const uint8_t* data, int64_t len,
                          uint16_t param_index, int32_t wire_type, uint16_t param_no, int64_t row,
                          uint8_t* desc);
/* Streams the value of the current data-at-execution parameter: the bytes collected so far and
 * the new piece, up to the last whole character of the client code page (the cut character
 * stays collected for the next piece), to the session of the record's request message. */
int32_t rvi_put_lob_data_to_svr(rvi_stmt* stmt, rvi_stmt* exec_stmt, rvi_dyn_info* dyn, int16_t ctype,
                                const dtype_info* dt, rvi_zone_info* ctx, const void* data, int64_t len);
/* Stores an in-memory LOB value above RVI_CELL_LOB_INROW_MIN bytes on the server and writes the
 * cell that refers to it at the tail of the statement's conversion row buffer (which has
 * RVI_CNVT_ROWBUF_SLACK bytes free); *cell_len is the cell's length field.  RVI_LOB_AHEAD_FAILED
 * as rvi_open_lob_exec. */
int32_t rvi_bind_lob_inrow_to_out(rvi_stmt* stmt, msgbuf* buf, int16_t ctype, const dtype_info* dt, void* data,
                                  int64_t len, uint16_t param_no, int64_t row, rvi_zone_info* ctx,
                                  int16_t* cell_len);

#ifdef __cplusplus
}
#endif

#endif

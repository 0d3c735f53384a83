/* The execute answer: what a statement's execution left on the server, taken onto the
 * statement and its connection, and the output parameters converted into the application's
 * buffers.
 *
 * Header (message offsets): i32 0 server statement id, i32 10 return code, u16 20 statement
 * code (its function code becomes func_code), u16 22 result columns, i64 24 row count, u16 32
 * output-value flag, u8 34 positioned-operation byte, i32 35 rows in the message, i32 39
 * message-text length, 43 the old-form ROWID or the result form and batch column, i32 51 the
 * response word, i32 55 the end of the row data, u8 59 section flags (bit 0 per-row values, bit
 * 1 ROWID list, bit 6 8-byte and bit 7 12-byte ROWIDs), i32 60 transaction state.  Body: the
 * error block of a failed request, the message text, the section of the function code, the
 * per-row values, the ROWID list and, with return code 121, the per-row errors.
 *
 * An output value is a u16 length (0xFFFE NULL, 0xFFFF: an i32 length follows) and its bytes
 * in the stored form of the parameter's wire type.
 *
 * Every length, count and index from the wire is checked against the bytes received (and an
 * error's row index against the rows the statement sent) before it is used: RVI_ERR_COMM_MESSAGE
 * otherwise.  A statement is used by one thread at a time; connection fields written here are
 * those its own exchanges own. */
#ifndef RVI_STMT_RVI_RESP_EXEC_H
#define RVI_STMT_RVI_RESP_EXEC_H

#include "rvi/msgbuf.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_RC_CURSOR_STMT 107
#define RVI_RC_REPLAY_ON_STANDBY (-710)
#define RVI_ROW_ERR_TEXT_MAX 512
#define RVI_ROW_ERR_TEXT_CAP 2048
#define RVI_SECT_ROW_VALUES 0x01
#define RVI_SECT_ROWID_LIST 0x02
#define RVI_SECT_ROWID8 0x40
#define RVI_SECT_ROWID12 0x80
#define RVI_OUT_VAL_NULL 0xFFFEu
#define RVI_OUT_VAL_LONG 0xFFFFu

/* Parses the execute answer in buf: 0, 1 (a warning), 100 or -1 with a record.  *tran gets the
 * transaction state, *replay 1 when a session statement must be replayed on the other server. */
int32_t rvi_resp_exec_low(rvi_stmt* stmt, const msgbuf* buf, int32_t* tran, int32_t* replay);
/* rvi_resp_exec_low, the replay under read/write separation and the transaction bookkeeping. */
int32_t rvi_resp_exec(rvi_stmt* stmt, msgbuf* buf);
/* The session setting an execute answer of server svr reports (function codes 68, 70, 82 to 87)
 * taken as rvi_resp_exec_low takes it (the session's copies, the setting kept for a change of
 * session); nothing for another code.  0, or -1 for a refusal or a malformed answer (with a
 * record when the section was malformed). */
int32_t rvi_resp_session_section(rvi_stmt* stmt, const msgbuf* buf, int32_t svr);
/* Converts the output values at values for every sent row; *used gets the bytes they took.
 * values holds the whole output-values section of an execute answer: no more is read than its
 * value heads say (at most the largest answer's body, COMM_MSG_MAX_BODY).  0, 1 (a warning) or
 * -1; a record names the parameter row (from 1) as its row and the parameter as its column. */
int32_t rvi_fill_out_param(rvi_stmt* stmt, const uint8_t* values, uint32_t* used);
/* Converts one output value (len RVI_VALUE_NULL_LEN for NULL) of parameter param_no, row row:
 * 0, 1 or -1 with a record. */
int32_t rvi_fill_single_out_param(rvi_stmt* stmt, uint16_t param_no, int64_t row, uint8_t lob_fmt,
                                  const uint8_t* values, uint32_t offset, int64_t len, ad_rec* ad,
                                  ipd_rec* ip, void* data, int64_t buf_len, int64_t* ind, int64_t* oct_len,
                                  int64_t* third);
/* The execution a cursor statement (function code 44 answered with 107) needs, on server svr
 * under the session generation stamp; its answer parsed by rvi_resp_exec. */
int32_t rvi_exec_cursor_stmt(rvi_stmt* stmt, int32_t svr, int64_t stamp);

#ifdef __cplusplus
}
#endif

#endif

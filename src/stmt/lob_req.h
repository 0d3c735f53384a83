/* The LOB, BFILE, put-data and get-data requests.
 *
 * A request names its LOB by the fields the server put in the LOB descriptor, which a locator
 * (stmt/lob_lctr.h) or a row's LOB information (stmt/lob_info.h) kept: the client echoes them
 * and interprets only the ROWID, which travels in the old 8-byte form below protocol level 9
 * (converted with the connection's ROWID layout; a ROWID the old form cannot hold gives
 * RVI_ERR_ROWID_VERSION and the buffer must not be sent).  Owner id and sub-id are the
 * locator's owner fields, or a row's table id and column id.
 *
 * Two flags of a server session shape the bodies: 64-bit LOB lengths (login answer byte 51)
 * make every LOB length field 8 bytes, else 4 bytes and the LOB requests end with the closing
 * triple i16 -1, i16 -1, i32 -1; the LOB descriptor form (byte 43) adds the owner fields and
 * the ROWID to the length query and the ROWID to the read.  The session is the one the
 * locator belongs to for length queries and reads, the primary for writes and truncation.
 * The builders only build: the caller aims the message at that session.
 *
 * Every builder resets its buffer, fills header and body, and sets the body length last; the
 * buffer's sticky failure (RVI_ERR_OUT_OF_MEMORY) is returned for the caller to record.  No
 * locks: a buffer, a locator and a statement are used by one thread at a time. */
#ifndef RVI_STMT_LOB_REQ_H
#define RVI_STMT_LOB_REQ_H

#include "rvi/msgbuf.h"
#include "stmt/lob_info.h"
#include "stmt/lob_lctr.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_LOB_READ_BIN 32768 /* piece size a binary read asks */
#define RVI_LOB_READ_CHAR 8192 /* characters a character read asks */
#define RVI_LOB_WRITE_CHARS 7680 /* characters of character data per write message */
#define RVI_LOB_WRITE_BYTES 15360
#define RVI_BFILE_READ_MAX 31616 /* bytes of one BFILE read, also of one get-data piece */
#define RVI_PUT_DATA_MAX (2u << 20)
#define RVI_PUT_DATA2_MAX (10u << 20)
#define RVI_GET_DATA_ARR_ENTRY 23 /* bytes of one GET_DATA_ARR entry */
#define RVI_LOB_WRITE_FIRST 1 /* piece flags of a write */
#define RVI_LOB_WRITE_LAST 2

/* One LOB value of a row, as a prefetch asks for it (fields in this order): where the answer's
 * value goes (the absolute row and 1-based column number of its element in the cursor's LOB
 * result set), its character flag, the identity its descriptor carried and the length the
 * descriptor announced (-1 unknown). */
typedef struct rvi_lob_col {
    int64_t row;
    int16_t col;
    uint8_t is_char;
    uint32_t tab_id;
    uint16_t col_id;
    int64_t lob_id;
    int64_t len;
    uint16_t group_id;
    uint16_t file_id;
    uint32_t page_no;
} rvi_lob_col;

/* The element of the value an information record names. */
rvi_lob_col rvi_lob_col_of(const lob_info* li, uint8_t is_char, int64_t row, int16_t col, int64_t len);

/* The LOB builders: RVI_WARN_SUCCESS, RVI_ERR_ROWID_VERSION (ROWID not convertible; nothing
 * recorded) or the buffer's failure. */
int32_t rvi_req_get_lob_len(rvi_lob_lctr* lob, msgbuf* buf, uint8_t is_char);
/* offset: 0-based, in characters of a character LOB. */
int32_t rvi_req_read_lob(rvi_lob_lctr* lob, msgbuf* buf, int64_t offset, uint8_t is_char);
/* len bytes (at most RVI_LOB_PIECE_CAP, data already in the server's form) at the 0-based
 * offset; first and last are the piece flags' bits.  The bytes are lent to the message
 * (msgbuf_write_lent): they stay unchanged until it is sent. */
int32_t rvi_req_lob_write(rvi_lob_lctr* lob, msgbuf* buf, uint8_t first, uint8_t last, int64_t offset,
                          const uint8_t* bytes, uint32_t len, uint8_t is_char);
int32_t rvi_req_lob_trunc(rvi_lob_lctr* lob, msgbuf* buf, int64_t new_len, uint8_t is_char);
/* A BFILE read of length bytes at the 0-based offset: RVI_WARN_SUCCESS or the buffer's failure. */
int32_t rvi_req_read_bfile(rvi_bfile* bf, msgbuf* buf, int64_t offset, int32_t length, uint8_t flag);

/* Header i16 20 of a put-data request: the parameter number, from 1. */
void rvi_put_data_set_head(msgbuf* buf, uint16_t param_no);
/* A piece of len bytes holding units characters (character data) or bytes: 0 or the buffer's
 * failure.  The piece's bytes are lent to the message (msgbuf_write_lent): they stay unchanged
 * until it is sent. */
int32_t rvi_req_put_data(msgbuf* buf, rvi_stmt* stmt, const uint8_t* bytes, uint32_t len, uint32_t units,
                         uint16_t param_no);
/* The same after the LOB descriptor the server returned for the parameter, sent back as it
 * came: 29 bytes when its first byte is 4, else 21. */
int32_t rvi_req_put_data2(msgbuf* buf, rvi_stmt* stmt, const uint8_t* bytes, uint32_t len, uint32_t units,
                          uint16_t param_no, const uint8_t* desc);
/* The same request built around a piece the caller writes in place: rvi_req_put_data_open
 * writes the head (CMD_PUT_DATA2 with desc, else CMD_PUT_DATA) and gives room for at most cap
 * bytes of the piece in the block the send goes from, null when memory is short (the buffer's
 * failure, which the close returns) or the message would pass MSGBUF_FRAME_KEEP; the caller
 * writes the piece there and rvi_req_put_data_close gives its length and units and ends the
 * message: the bytes rvi_req_put_data{,2} make of that piece.  0 or the buffer's failure. */
uint8_t* rvi_req_put_data_open(msgbuf* buf, rvi_stmt* stmt, uint16_t param_no, const uint8_t* desc, uint32_t cap);
int32_t rvi_req_put_data_close(msgbuf* buf, uint32_t len, uint32_t units);
/* One piece of piece_len bytes of a row's LOB column from the position li keeps: 0 or the
 * buffer's failure. */
int32_t rvi_req_get_data(msgbuf* buf, const lob_info* li, rvi_stmt* stmt, uint8_t is_char, int32_t piece_len);
/* The whole values of n LOB columns; kib is their combined length / 1,024 + 1: 0 or the
 * buffer's failure. */
int32_t rvi_req_get_data_arr(msgbuf* buf, uint16_t n, const rvi_lob_col* entries, rvi_stmt* stmt, int32_t kib);

/* Bytes of a put-data-2 LOB descriptor by its first byte: 29 for kind 4, else 21. */
uint32_t rvi_put_data2_desc_len(uint8_t kind);

#ifdef __cplusplus
}
#endif

#endif

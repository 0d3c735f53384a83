/* The response frame: what every parser of a server answer shares.
 *
 * An answer lies in the receive area of the message buffer it was received into: the 64-byte
 * header, then the body, received length bytes in all.  The return code at offset 10 falls
 * into three classes: negative, the request failed and the body starts with the error block;
 * 0, success; positive, success with a server warning or a command-specific status.  The
 * error block is three names and a message, each an i32 length (read unsigned; names at most
 * 128 bytes, the message at most 2,048) and its bytes.
 *
 * Every read is checked against the bytes actually received, whatever a length field says: a
 * field running past the answer makes it malformed (RVI_ERR_COMM_MESSAGE, "Invalid comm
 * message"), never an overread.  The bounded reader rvi_rd below is the tool for that; the
 * parsers of every answer use it.
 *
 * Server text is converted into the client code page by the code-page record's from-server
 * mode (rvi_need_cnvt): 1 UTF-8 to the client code page, 2 the server code page to UTF-8, 4
 * GB18030 to GBK, otherwise copied; the destination is terminated at the produced length.
 *
 * Parsers run on the calling thread after the exchange released the channel mutex; the
 * transaction counters and the next target of read/write separation are read by other
 * threads' exchanges and change only atomically. */
#ifndef RVI_RVI_RVI_RESP_H
#define RVI_RVI_RVI_RESP_H

#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_RESP_NAME_MAX 128
#define RVI_RESP_MSG_MAX 2048
#define RVI_RESP_TEXT_CAP 4096    /* room of the error text buffer, terminator included */
#define RVI_RESP_ERR_BLOCK_MIN 16 /* four zero lengths */
#define RVI_RESP_UKEY_OUT_MAX 32704

/* A bounded reader over received bytes.  A read past the end reads nothing, answers 0 (or
 * null) and latches bad; a parser tests bad once after a run of reads. */
typedef struct rvi_rd {
    const uint8_t* p;
    uint32_t len;
    uint32_t off;
    int32_t bad;
} rvi_rd;

/* The readers are inline: an answer's parser reads a dozen fields. */
/* A reader over the answer in buf's receive area (received length bytes), at off. */
static inline void rvi_rd_open(rvi_rd* rd, const msgbuf* buf, uint32_t off)
{
    rd->p = buf->recv;
    rd->len = buf->recv_len;
    rd->off = off;
    rd->bad = off > buf->recv_len;
}
/* n bytes at the reader's position, or null (bad) when fewer remain. */
static inline const uint8_t* rvi_rd_bytes(rvi_rd* rd, uint32_t n)
{
    if (rd->bad || n > rd->len - rd->off) {
        rd->bad = 1;
        return NULL;
    }
    const uint8_t* p = rd->p + rd->off;
    rd->off += n;
    return p;
}
/* A little-endian value of n bytes (at most 8); 0 when fewer remain. */
static inline uint64_t rvi_rd_le(rvi_rd* rd, uint32_t n)
{
    const uint8_t* p = rvi_rd_bytes(rd, n);
    if (p == NULL)
        return 0;
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i)
        v |= (uint64_t)p[i] << (8 * i);
    return v;
}
static inline uint8_t rvi_rd_u8(rvi_rd* rd)
{
    return (uint8_t)rvi_rd_le(rd, 1);
}
static inline uint16_t rvi_rd_u16(rvi_rd* rd)
{
    return (uint16_t)rvi_rd_le(rd, 2);
}
static inline int16_t rvi_rd_i16(rvi_rd* rd)
{
    return (int16_t)rvi_rd_le(rd, 2);
}
static inline uint32_t rvi_rd_u32(rvi_rd* rd)
{
    return (uint32_t)rvi_rd_le(rd, 4);
}
static inline int32_t rvi_rd_i32(rvi_rd* rd)
{
    return (int32_t)rvi_rd_le(rd, 4);
}
static inline int64_t rvi_rd_i64(rvi_rd* rd)
{
    return (int64_t)rvi_rd_le(rd, 8);
}

/* Converts len bytes of server text by the from-server mode into dst (cap bytes, terminator
 * included); returns the length produced. */
uint32_t rvi_resp_text(const rvi_cnvt_info* cp, const char* src, uint32_t len, char* dst, uint32_t cap);
/* Reads the error block at offset 64 and converts its message into text (RVI_RESP_TEXT_CAP
 * bytes, terminated); the offset just past the message, or -1 when the block is malformed. */
int32_t rvi_resp_get_err_msg(const msgbuf* buf, const rvi_cnvt_info* cp, char* text);
/* The same over the len bytes of a message at msg (header included). */
int32_t rvi_resp_get_err_msg_bytes(const uint8_t* msg, uint32_t len, const rvi_cnvt_info* cp, char* text);
/* True when a positive return code becomes a warning record: every code outside 100..115,
 * and 102. */
int32_t rvi_is_valid_warn_code(int32_t code);
/* True for the transaction states 0, 32 and 64. */
int32_t rvi_trx_is_over(int32_t state);
/* A header-only answer: 0, or -1 with a record on diag (the server's code and text, or
 * RVI_ERR_COMM_MESSAGE). */
int32_t rvi_resp_nsimple(rvi_diag* diag, const msgbuf* buf, const rvi_cnvt_info* cp);
/* The answer to a password change under UKEY kind 2: the body is checked by the UKEY
 * plug-in of the primary session; 0, or -1 with a record on the connection. */
int32_t rvi_resp_nsimple_ukey(rvi_con* con, const msgbuf* buf);
/* The inner data of a body wrapped by the UKEY of kind 2 named ukey_name, checked by its
 * plug-in's cipher_user_auth_check_digest with the connection's UKEY key: into out, whose
 * room is *out_len on entry and the inner length on return.  0; RVI_ERR_CRYPTO_DEVICE (no
 * plug-in, no entry point, a failed check); RVI_ERR_COMM_MESSAGE (more output than room). */
int32_t rvi_resp_ukey_unwrap(const rvi_con* con, const char* ukey_name, const uint8_t* body, uint32_t len,
                             uint8_t* out, uint32_t* out_len);
/* Commit and rollback answers: 0, or -1 with a record on the connection; the read/write
 * bookkeeping runs unless the error block is malformed. */
int32_t rvi_resp_commit(rvi_con* con, const msgbuf* buf);
int32_t rvi_resp_rollback(rvi_con* con, const msgbuf* buf);
/* Either answer with its record in the area rep instead (an environment-wide end leaves the
 * connection's own area alone). */
int32_t rvi_resp_tran_end(rvi_con* con, const msgbuf* buf, rvi_diag* rep);
/* A failed answer recorded on the connection: the server's code and text, or
 * RVI_ERR_COMM_MESSAGE when the error block is malformed.  1 when the block was read, else 0. */
int32_t rvi_resp_con_server_err(rvi_con* con, const msgbuf* buf, int32_t rc);
/* Header fields of an answer whose 64 header bytes arrived: little-endian, unaligned. */
static inline uint16_t rvi_resp_le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}
static inline int32_t rvi_resp_le32(const uint8_t* p)
{
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                     ((uint32_t)p[3] << 24));
}
static inline int64_t rvi_resp_le64(const uint8_t* p)
{
    return (int64_t)((uint64_t)(uint32_t)rvi_resp_le32(p) | ((uint64_t)(uint32_t)rvi_resp_le32(p + 4) << 32));
}
/* The answer's return code (i32 at 10); *rc untouched and RVI_ERR_COMM_MESSAGE when fewer
 * than 64 bytes arrived, else 0.  Inline: every answer's reading starts with it. */
static inline int32_t rvi_resp_get_ret_code(const msgbuf* buf, int32_t* rc)
{
    if (buf->recv_len < MSG_HEAD_SIZE)
        return RVI_ERR_COMM_MESSAGE;
    *rc = rvi_resp_le32(buf->recv + MSG_OFF_RET_CODE);
    return 0;
}
/* Transaction-end bookkeeping of read/write separation: with the separation running and the
 * transaction over, chooses the server of the next request that leaves its target open. */
void rvi_resp_switch_con_svr(rvi_con* con, int32_t svr, int32_t state);

#ifdef __cplusplus
}
#endif

#endif

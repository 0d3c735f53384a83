/* The message frame layer: turns a frame of the wire protocol (64-byte
 * header msg_head, body, optional CRC-32 trailer) into the bytes that go on
 * a port's transport and back.  Sending compresses the body, encrypts it
 * with a digest of the plain body appended, sets the check byte or appends
 * the trailer and hands the frame to the transport; receiving undoes the
 * steps in reverse.
 *
 * Header fields read and written here (little-endian, unaligned): command
 * u16 at 4, body length u32 at 6, compressed flag u8 at 18, check byte u8 at
 * 19; every other byte belongs to the request and response layer.
 *
 * No lock of its own: a port, its work buffers and its CRC mode belong to
 * one thread at a time. */
#ifndef RVI_COMM_COMM_MSG_H
#define RVI_COMM_COMM_MSG_H

#include <stdint.h>

#include "comm/comm_port.h"
#include "crypto/cyt_frame_ops.h"

struct iovec;

#ifdef __cplusplus
extern "C" {
#endif

#define MSG_HEAD_LEN 64
#define MSG_HEAD_CMD_OFF 4
#define MSG_HEAD_BODY_LEN_OFF 6
#define MSG_HEAD_CPR_FLAG_OFF 18
#define MSG_HEAD_CHECK_OFF 19

#define COMM_MSG_TRAILER_LEN 4
#define COMM_MSG_VEC_REFUSED 1   /* comm_msg_send_vec: the port needs the frame whole */
#define COMM_MSG_MAX_LEN 0x20000000u                    /* whole frame, header included */
#define COMM_MSG_MAX_BODY (COMM_MSG_MAX_LEN - MSG_HEAD_LEN) /* 536,870,848 */
#define COMM_MSG_SUM_CMD_FIRST 379 /* commands 379..398 take the body-sum check byte */
#define COMM_MSG_SUM_CMD_LAST 398
#define COMM_MSG_CPR2_MIN 8192     /* mode 2 compresses frames longer than this */
#define COMM_MSG_BUF_FIRST 32640   /* first work buffer's recorded capacity */
#define COMM_MSG_BUF_KEEP 65280    /* larger work buffers are freed after a receive */
#define COMM_MSG_DUMP_MAX 33554432u

#define COMM_CRC_MODE_CHECK_BYTE 0
#define COMM_CRC_MODE_TRAILER 1
#define COMM_CRC_MODE_NEXT_BYTE 2

#define COMM_CPR_OFF 0
#define COMM_CPR_ALL 1
#define COMM_CPR_LARGE 2
#define COMM_CPR_ZLIB 0
#define COMM_CPR_SNAPPY 1

#define COMM_MSG_ERR_CHECK (-1)
#define COMM_MSG_ERR_TRANS (-6007)
#define COMM_MSG_ERR_UNCPR (-6008)
#define COMM_MSG_ERR_CPR (-6009)
#define COMM_MSG_ERR_ENCRYPT (-6148)
#define COMM_MSG_ERR_DECRYPT (-6153)
#define COMM_MSG_ERR_DUMP_NAME (-7039)
#define COMM_MSG_ERR_DUMP_OPEN (-4546)

/* Sends len bytes (header included).  Unless the port is local IPC, the
 * buffer must have 4 writable bytes after the frame for the trailer.  The
 * compressed flag, the check byte and (while a trailer is attached) the body
 * length of the caller's frame may change; the body length is restored.
 * 0, -6007, -6009 (compression failed in mode 1, or an algorithm other than
 * zlib or snappy where compression applies) or -6148. */
int32_t comm_msg_send(void* env, comm_port* port, uint8_t* frame, uint32_t len);
int32_t comm_msg_send_low(void* env, comm_port* port, uint8_t* frame, uint32_t len, int32_t want_trailer);
/* Sends a frame of len bytes given as cnt pieces, the first holding the whole 64-byte header,
 * whose compressed flag and check byte are written here, from where the pieces lie: one
 * vectored write unless the socket takes less (or the pieces are more than one write takes,
 * IOV_MAX).  Only a port on which the frame goes as the caller made it does so: a plain TCP or
 * Unix-domain socket, no cipher, no compression due, no CRC trailer, a command whose check byte
 * the header alone gives; on any other the frame is left untouched and COMM_MSG_VEC_REFUSED
 * says to send it whole with comm_msg_send.  The pieces are changed as the writes go.  0,
 * COMM_MSG_VEC_REFUSED or -6007. */
int32_t comm_msg_send_vec(void* env, comm_port* port, struct iovec* iov, int32_t cnt, uint32_t len);
/* Whether comm_msg_send_vec takes a frame of len bytes with this 64-byte header on the port (1)
 * or refuses it (0): for a caller that has work to do before it can give the pieces. */
int32_t comm_msg_takes_pieces(void* env, comm_port* port, const uint8_t* head, uint32_t len);

/* Receives one frame into *buf (capacity >= 64 bytes), checks, decrypts and
 * decompresses it; *len and the header's body length then describe the
 * plain frame.  *buf may be replaced by a block from mem_malloc_ex (also
 * when the call fails); the caller frees it with mem_free when it differs
 * from the buffer passed.  0, -1 (check byte or CRC failed, unknown
 * transport), -6007, -6008 or -6153. */
int32_t comm_msg_recv(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint32_t capacity);
/* comm_msg_recv for a caller that has checked what it passes (the session's exchange, on every
 * answer): port, len, buf and *buf not null, capacity at least MSG_HEAD_LEN. */
int32_t comm_msg_recv_checked(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint32_t capacity);
/* The receive and check steps only: no decryption, no decompression, and
 * *len keeps the trailers.  *buf grows through mo when given (else through
 * mem_malloc_ex); every frame found is verified (with the trailer test each
 * frame's body length loses its 4 trailer bytes) and *count gets their
 * number.  A capacity of 0 returns 0 at once with *len 0.  0, -6007 or -1. */
int32_t comm_msg_recv_with_memobj(void* env, struct rt_memobj* mo, comm_port* port, uint32_t* len, uint8_t** buf,
                                  uint32_t capacity, uint32_t* count);
/* comm_msg_recv_with_memobj without a memory object: several frames may
 * arrive and are left in place. */
int32_t comm_msg_mutil_recv(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint32_t capacity);

/* Check byte only, straight to the transport: 1 sent, 0 failed. */
int32_t comm_msg_send_simple(comm_port* port, uint8_t* frame, uint32_t len);
/* 0 data seen, -6007 failure or closed port, -1 local IPC or unknown type. */
int32_t comm_msg_peek(comm_port* port, uint32_t* got, uint8_t** buf, uint32_t len);

int32_t comm_msg_tail_len_get(comm_port* port);
int32_t comm_port_get_crc_flag(comm_port* port);

/* Writes at most 32 MiB of a frame to a new owner-only file
 * "../log/comm_msg_<local time>.dmp"; neither "log" nor the file may be a
 * symbolic link.  0, -7039 (name) or -4546 (open). */
int32_t comm_msg_dump(const uint8_t* data, uint32_t len);

/* The check byte of a frame of len bytes (len >= 64): XOR of bytes 0..18,
 * or for commands 379..398 the 8-bit sum of the len - 64 body bytes. */
uint8_t comm_msg_check_byte(const uint8_t* frame, uint32_t len);

/* Internal steps. */
int32_t comm_msg_try_cpr(void* env, comm_port* port, uint32_t len);
int32_t comm_msg_send_cpr(void* env, comm_port* port, const uint8_t* frame, uint32_t len, uint8_t** out,
                          uint32_t* out_len);
int32_t comm_msg_send_cpr_zip(void* env, comm_port* port, const uint8_t* frame, uint32_t len, uint32_t* clen);
int32_t comm_msg_send_cpr_snappy(void* env, comm_port* port, const uint8_t* frame, uint32_t len, uint32_t* clen);
/* Attaches the trailer after the len bytes; the new length. */
uint32_t comm_msg_set_crc(uint8_t* frame, uint32_t len);
/* Verifies every frame in the got bytes; *count frames found.  With the
 * trailer test each frame's body length loses the 4 trailer bytes. */
int32_t comm_msg_recv_check_crc(comm_port* port, uint8_t* data, uint32_t got, uint32_t* count);
int32_t comm_msg_decrypt_and_uncpr(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint8_t* caller_buf,
                                   uint32_t capacity, uint32_t received);
/* Ensures a work buffer with room for n bytes plus 4; null on failure. */
uint8_t* comm_alloc_msg_buf(void* env, uint8_t** buf, uint32_t* cap, uint32_t n);

#ifdef __cplusplus
}

namespace rvi::comm {
/* The cipher layer as the frame layer uses it: the tables of
 * crypto/cyt_frame_ops.h, which the crypto module installs at its start. */
using msg_cipher_ops = rvi::crypto::frame_cipher_ops;
using msg_cipher_kept_ops = rvi::crypto::frame_cipher_kept_ops;
/* Installs a table in place of the crypto module's (tests install their own); null
 * uninstalls. */
void set_msg_cipher(const msg_cipher_ops* ops);
void set_msg_cipher_kept(const msg_cipher_kept_ops* ops);
} // namespace rvi::comm
#endif

#endif

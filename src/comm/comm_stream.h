/* Stream transfers over a port's byte stream (TCP, TLS, TLCP, Unix-domain
 * socket, RDMA): the send-all and receive-exact loops with their retry
 * policy, the single-shot calls, the framed receive that collects exactly
 * one frame (or several pipelined ones) into a buffer it grows as needed,
 * and the length-prefixed receive.
 *
 * All answer 1 on success and 0 on failure, with the port's error code (the
 * errno, or 2008 / 2019) and error text set. */
#ifndef RVI_COMM_COMM_STREAM_H
#define RVI_COMM_COMM_STREAM_H

#include <stdint.h>

#include "comm/comm_port.h"
#include "mem/memobj.h"

struct iovec;

#ifdef __cplusplus
extern "C" {
#endif

/* Directions of the retry policy. */
#define COMM_DIR_SEND 0
#define COMM_DIR_RECV 1

/* Header of a frame: the body length's offset and the header length. */
#define COMM_MSG_LEN_OFFSET 6
#define COMM_MSG_HEAD_LEN 64
#define COMM_MSG_CMD_OFFSET 4
#define COMM_CMD_STARTUP 200

#define COMM_SEND_RETRY_SLEEP_MS 10
#define COMM_RECV_RETRY_SLEEP_MS 1

int32_t comm_inet_msg_send(comm_port* port, const uint8_t* frame, uint32_t length);
/* The same frame of length bytes given as cnt pieces, written with as few vectored writes as
 * the socket takes (one when it has room for the frame and the pieces are not more than a write
 * takes, IOV_MAX; a first write that finds no room, or leaves a rest, is followed by writes
 * that wait): plain socket ports alone (the operation table's send is viosocket_send), else 0
 * with EINVAL.  The pieces are changed as the writes go. */
int32_t comm_inet_msg_sendv(comm_port* port, struct iovec* iov, int32_t cnt, uint32_t length);

/* Receives one frame (or, on a host, several pipelined whole frames) into
 * *buffer of capacity bytes; *length is the number of bytes of whole frames.
 * *buffer may be replaced by a block of the memory object (or of the
 * environment's allocator without one) when the frame does not fit; the caller
 * releases it when it differs from the buffer passed. */
int32_t comm_inet_msg_recv(void* env, rt_memobj* mo, comm_port* port, uint32_t* length, uint8_t** buffer,
                           uint32_t capacity, uint32_t len_offset, uint32_t head_len);
/* comm_inet_msg_recv without a memory object, for a caller that has checked what it passes
 * (the message frame layer, on every answer): port, length, buffer and *buffer not null, and
 * len_offset + 4 <= head_len <= capacity, head_len <= COMM_FRAME_MAX. */
int32_t comm_inet_frame_recv(void* env, comm_port* port, uint32_t* length, uint8_t** buffer,
                             uint32_t capacity, uint32_t len_offset, uint32_t head_len);
int32_t comm_inet_msg_recv_low(void* env, rt_memobj* mo, comm_port* port, uint32_t* length,
                               uint8_t** buffer, uint32_t capacity, uint32_t len_offset, uint32_t head_len);
int32_t comm_inet_msg_recv_more(void* env, rt_memobj* mo, comm_port* port, uint8_t** buffer,
                                uint32_t capacity, uint32_t received, uint64_t frame_len);
/* Messages that begin with a u32 total length (length word included) of at
 * least min_len bytes. */
int32_t comm_inet_msg_recv_for_ecs(void* env, rt_memobj* mo, comm_port* port, uint32_t min_len,
                                   uint32_t* length, uint8_t** buffer, uint32_t capacity);
int32_t comm_inet_msg_recv_for_ecs_low(void* env, rt_memobj* mo, comm_port* port, uint32_t min_len,
                                       uint32_t* length, uint8_t** buffer, uint32_t capacity);
int32_t comm_inet_msg_recv_fixed(comm_port* port, uint8_t* buffer, uint32_t length);
int32_t comm_inet_msg_peek(comm_port* port, uint32_t* count, uint8_t** buffer, uint32_t length);

int32_t data_send_inet(comm_port* port, const uint8_t* data, uint32_t length);
/* data_send_inet of length bytes in cnt pieces (comm_inet_msg_sendv's rules). */
int32_t data_sendv_inet(comm_port* port, struct iovec* iov, int32_t cnt, uint32_t length);
int32_t data_send_inet_ex(comm_port* port, const uint8_t* data, uint32_t length);
int32_t data_recv_inet(comm_port* port, uint8_t* buffer, uint32_t length);
int32_t data_recv_inet_once(comm_port* port, uint8_t* buffer, uint32_t* count, uint32_t length);
/* buffer: length + 1 bytes; the bytes read are terminated with a zero. */
int32_t data_recv_inet_ex(comm_port* port, uint8_t* buffer, uint32_t length);
int32_t data_recv_inet_ex2(comm_port* port, uint8_t* buffer, uint32_t length, uint32_t* count);

/* 1 retry, 0 give up. */
int32_t socket_err_should_retry(int64_t result, comm_port* port, uint32_t attempt, int32_t direction,
                                uint32_t elapsed_ms);
void comm_inet_set_oversize_error(comm_port* port, uint64_t length);
/* Keeps the whole frames at the start of the data of an incomplete
 * pipelined receive. */
int32_t comm_deal_msg_recv(comm_port* port, const uint8_t* data, uint32_t received, uint32_t* length,
                           uint32_t len_offset, uint32_t head_len);

#ifdef __cplusplus
}

namespace rvi::comm {
/* Time allowed for receiving the rest of a frame of this length, in ms. */
uint32_t recv_allowance_ms(uint64_t frame_len);
} // namespace rvi::comm
#endif

#endif

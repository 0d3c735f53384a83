/* Operations of the plain socket transports (TCP, local IPC, Unix-domain
 * socket, and the socket slots of reliable UDP), socket options, closing
 * and polling. */
#ifndef RVI_COMM_VIOSOCKET_H
#define RVI_COMM_VIOSOCKET_H

#include <stdint.h>

#include "comm/vio.h"

struct iovec;

#ifdef __cplusplus
extern "C" {
#endif

/* viosocket_poll results. */
#define VIO_POLL_READY 0
#define VIO_POLL_TIMEOUT 100
#define VIO_POLL_FAILED (-6007)
#define VIO_POLL_CUT 101 /* viosocket_poll_call: the call's deadline passed, or a kill broke it */

/* Keep-alive probing when switched on. */
#define VIO_KEEPALIVE_IDLE_S 5
#define VIO_KEEPALIVE_INTVL_S 3
#define VIO_KEEPALIVE_CNT 5

/* The calling thread's errno. */
int32_t viosocket_errno(void);
int64_t viosocket_recv(vio* v, void* buf, uint64_t len);
int64_t viosocket_peek(vio* v, void* buf, uint64_t len);
int64_t viosocket_send(vio* v, const void* data, uint64_t len);
/* One write of cnt pieces (sendmsg, MSG_NOSIGNAL): bytes written (>= 0), negative on error; the
 * vectored twin of viosocket_send, which the plain socket rows alone have.  nowait: the write
 * takes what the socket has room for at once (EAGAIN when none) instead of waiting. */
int64_t viosocket_sendv(vio* v, const struct iovec* iov, int32_t cnt, int32_t nowait);
int32_t viosocket_setkeepalive(vio* v, int32_t on);
int32_t viosocket_setnodelay(vio* v);
int32_t viosocket_set_tcp_ack_timeout(vio* v, int32_t seconds);
int32_t viosocket_peer_addr(vio* v, char* text, uint16_t* port, int32_t want_mac);
int32_t viosocket_close(vio* v);
int32_t viosocket_close_low(vio* v, int32_t lock);
int32_t viosocket_settimeout(vio* v, int32_t which, uint32_t ms);
void viosocket_free(vio* v);

int32_t viounixsocket_peer_addr(vio* v, char* text, uint16_t* port, int32_t want_mac);
int32_t viounixsocket_settimeout(vio* v, int32_t which, uint32_t ms);

/* shutdown for both directions, then close: 0, or -1 when close fails. */
int32_t vio_close_sock(int64_t sd);
/* vio_close_sock, then unlinks the path when it is not empty. */
int32_t vio_close_unix_sock(int64_t sd, const char* path);

/* Before a blocking read (which 0) or write (1) on the socket of a vio whose call has a
 * deadline (vio.deadline): the socket's time-out for the direction is cut to what is left of the
 * call when that is less than the vio's own limit for it, so that a call that reads an answer in
 * many pieces waits for all of them only as long as the call may.  1 to go on (at once, changing
 * nothing, without a deadline); 0 when nothing is left of the call (errno ETIMEDOUT, or
 * ECONNABORTED for a kill). */
int32_t viosocket_arm(vio* v, int32_t which);
/* The socket's time-outs back to the vio's own limits, after viosocket_arm cut them. */
void viosocket_disarm(vio* v);

/* Waits seconds * 1000 + milliseconds for input: VIO_POLL_READY,
 * VIO_POLL_TIMEOUT, or VIO_POLL_FAILED (no socket, poll failure, error on
 * the socket).  A signal handler that interrupts the wait does not end it:
 * the wait goes on for the rest of the time. */
int32_t viosocket_poll(vio* v, int32_t seconds, int32_t milliseconds);
/* viosocket_poll of the vio's owner, within its call (vio.deadline, vio.brk): VIO_POLL_CUT when
 * the call's deadline passed first (errno ETIMEDOUT) or a kill broke the call (errno
 * ECONNABORTED).  Only the owner calls it: another thread that polls the socket (reliable UDP's
 * detect thread) reads nothing of the call. */
int32_t viosocket_poll_call(vio* v, int32_t milliseconds);

#ifdef __cplusplus
}

namespace rvi::comm {
/* viosocket_errno in the form of the operation table's errno slot. */
int32_t viosocket_errno_slot(vio* v);
} // namespace rvi::comm
#endif

#endif

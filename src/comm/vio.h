/* The transport part of a communication port: the socket, the peer's
 * address, the transport type and the ten-slot operation table through which
 * the connect code, the send and receive loops and the frame layer reach a
 * plain socket, TLS, TLCP, reliable UDP or RDMA alike. */
#ifndef RVI_COMM_VIO_H
#define RVI_COMM_VIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Transport types. */
typedef int32_t vio_type;
#define VIO_TYPE_TCP 0
#define VIO_TYPE_SSL 1
#define VIO_TYPE_IPC 2
#define VIO_TYPE_CLOSED 3
#define VIO_TYPE_UDP 4
#define VIO_TYPE_RDMA 5
#define VIO_TYPE_UNIX_SOCKET 6
#define VIO_TYPE_GMSSL 7

/* Directions of the settimeout operation. */
#define VIO_TIMEOUT_RECV 0
#define VIO_TIMEOUT_SEND 1

#define VIO_PEER_ADDR_LEN 128 /* socket address as getpeername returns it */
#define VIO_PEER_TEXT_LEN 193 /* numeric text of the peer address */
#define VIO_PEER_MAC_LEN 24   /* "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X" */

typedef struct vio vio;

/* The operations, in slot order.  Every row keeps this contract:
 *   vio_errno     error number of the last failed operation
 *   recv          bytes read (> 0), 0 at end of stream, negative on error
 *   peek          bytes waiting (> 0) without consuming them, else 0 or negative
 *   send          bytes written (>= 0), negative on error
 *   setkeepalive  0 or -1
 *   setnodelay    0 or -1
 *   peer_addr     0 when the peer's address text (at least VIO_PEER_TEXT_LEN
 *                 bytes) and port were written, 1 on failure
 *   close         0 or -1; afterwards the transport type is 3 (closed)
 *   settimeout    direction 0 receive / 1 send, milliseconds; 0 or -1
 *   free          nothing */
typedef struct vio_ops {
    int32_t (*vio_errno)(vio* v);
    int64_t (*recv)(vio* v, void* buf, uint64_t len);
    int64_t (*peek)(vio* v, void* buf, uint64_t len);
    int64_t (*send)(vio* v, const void* data, uint64_t len);
    int32_t (*setkeepalive)(vio* v, int32_t on);
    int32_t (*setnodelay)(vio* v);
    int32_t (*peer_addr)(vio* v, char* text, uint16_t* port, int32_t want_mac);
    int32_t (*close)(vio* v);
    int32_t (*settimeout)(vio* v, int32_t which, uint32_t ms);
    void (*free)(vio* v);
} vio_ops;

struct vio {
    int64_t sd;                           /* descriptor; 0: no socket */
    int64_t sd_copy;                      /* the same, stored by zv_vio_setsocket */
    uint8_t peer_addr[VIO_PEER_ADDR_LEN]; /* struct sockaddr_storage of the peer */
    void* udp;                            /* reliable-UDP connection state */
    char peer_text[VIO_PEER_TEXT_LEN];    /* numeric peer address text */
    char peer_mac[VIO_PEER_MAC_LEN];      /* peer MAC text, right behind it */
    int32_t is_local;                     /* 1: the peer is this host */
    vio_type type;
    void* rdma;     /* RDMA connection resources */
    void* reserved; /* cleared at port reset */
    vio_type type2; /* second copy, written by zv_vio_reset */
    vio_ops ops;
    void* ssl;           /* TLS connection handle */
    void* gmssl;         /* TLCP connection handle */
    int64_t reserved2;   /* cleared by every zv_vio_reset */
    uint32_t recv_limit; /* ms of the last receive timeout set, 0 none */
    uint32_t send_limit; /* ms of the last send timeout set, 0 none */
    /* The call the port's owner runs, which every wait of the transport reads (set by the owner
     * alone, comm_port_set_deadline and comm_port_set_break): the point of the monotonic clock
     * by which each wait ends, whatever its own time-out (ms, util/poll_wait.h; 0 none); the
     * socket time-outs cut to it (bit 0 receive, bit 1 send; put back when it is cleared); and
     * the word a kill of the owner's connection makes non-zero (read atomically; null none):
     * a wait that cannot be woken by a shutdown of its socket looks at it between steps of
     * VIO_BREAK_STEP_MS. */
    int64_t deadline;
    uint32_t armed;
    const uint32_t* brk;
};

/* Steps of a wait that looks at the break word (vio.brk), ms. */
#define VIO_BREAK_STEP_MS 50
/* vio_poll_fd: the call's deadline passed (errno ETIMEDOUT) or a kill broke it (errno
 * ECONNABORTED). */
#define VIO_WAIT_CUT (-2)

/* Fills the operation table for a transport type (both type fields are set
 * first).  Slots that a row does not use keep what they held; a slot that
 * would stay empty gets an operation that fails cleanly, so no slot is ever
 * a null pointer.  Returns the vio. */
vio* zv_vio_reset(vio* v, vio_type type);
void zv_vio_setsocket(vio* v, int64_t sd);

/* What is left of the vio's call for a wait: -1 without a deadline; 0 once the deadline passed
 * (errno ETIMEDOUT) or a kill broke the call (errno ECONNABORTED); else the milliseconds left, at
 * least 1, at most INT32_MAX.  No clock is read without a deadline. */
int32_t vio_call_left(const vio* v);
/* 1 while a kill breaks the vio's call (errno ECONNABORTED), else 0. */
int32_t vio_call_broken(const vio* v);
/* The earlier of a wait's own deadline (util/poll_wait.h form, ZV_NO_DEADLINE none) and the
 * call's. */
int64_t vio_call_deadline(const vio* v, int64_t deadline);
/* poll(2) of one descriptor (fd -1: a pause) within the vio's call, retried after a signal with
 * what is left: > 0 ready, 0 the wait's own deadline passed, -1 poll failed (errno), VIO_WAIT_CUT
 * the call's deadline passed or a kill broke it.  With a break word it polls in steps. */
int32_t vio_poll_fd(const vio* v, int32_t fd, int16_t events, int64_t deadline, int16_t* revents);

/* Dotted text of an IPv4 address (network byte order); out: 16 bytes. */
char* zv_vio_inet_ntoa(uint32_t addr, char* out);
/* 1 when the text holds ':' and begins with "fe80:" (any case). */
int32_t zv_vio_is_ipv6_link_local(const char* text);

/* Operations of the TLS row (comm/vio_ssl.cpp). */
int32_t vio_ssl_errno(vio* v);
int64_t vio_ssl_recv(vio* v, void* buf, uint64_t len);
int64_t vio_ssl_peek(vio* v, void* buf, uint64_t len);
int64_t vio_ssl_send(vio* v, const void* data, uint64_t len);
int32_t vio_ssl_setkeepalive(vio* v, int32_t on);
int32_t vio_ssl_setnodelay(vio* v);
int32_t vio_ssl_peer_addr(vio* v, char* text, uint16_t* port, int32_t want_mac);
int32_t vio_ssl_close(vio* v);
int32_t vio_ssl_settimeout(vio* v, int32_t which, uint32_t ms);
void vio_ssl_free(vio* v);

/* Operations of the TLCP row (comm/vio_gmssl.cpp). */
int32_t vio_gmssl_errno(vio* v);
int64_t vio_gmssl_recv(vio* v, void* buf, uint64_t len);
int64_t vio_gmssl_send(vio* v, const void* data, uint64_t len);
int32_t vio_gmssl_setkeepalive(vio* v, int32_t on);
int32_t vio_gmssl_setnodelay(vio* v);
int32_t vio_gmssl_peer_addr(vio* v, char* text, uint16_t* port, int32_t want_mac);
int32_t vio_gmssl_close(vio* v);
int32_t vio_gmssl_settimeout(vio* v, int32_t which, uint32_t ms);
void vio_gmssl_free(vio* v);

/* Operations of transports whose units are linked in separately.  Until one
 * is, its row answers every call with a clean failure (errno ENOSYS). */

int32_t vioudp_setkeepalive(vio* v, int32_t on);
int32_t vioudp_setnodelay(vio* v);
int32_t vioudp_close(vio* v);

/* Operations of the RDMA row (comm/comm_rdma_io.cpp). */
int32_t viordma_error(vio* v);
int64_t viordma_recv(vio* v, void* buf, uint64_t len);
int64_t viordma_peek(vio* v, void* buf, uint64_t len);
int64_t viordma_send(vio* v, const void* data, uint64_t len);
int32_t viordma_setkeepalive(vio* v, int32_t on);
int32_t viordma_setnodelay(vio* v);
int32_t viordma_peer_addr(vio* v, char* text, uint16_t* port, int32_t want_mac);
int32_t viordma_close(vio* v);
int32_t viordma_settimeout(vio* v, int32_t which, uint32_t ms);
void viordma_free(vio* v);

#ifdef __cplusplus
}
#endif

#endif

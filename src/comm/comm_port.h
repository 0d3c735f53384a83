/* The communication port: the transport's record of one connection end.
 * A port is reset for a transport type, connected (the connect call is
 * dispatched by the type of its vio), used for frames, disconnected and
 * released.  Also here: the transport layer's start-up and tear-down, the
 * table of transport error texts and the host hook table.
 *
 * Transport functions answer 1 for success and 0 for failure and leave the
 * cause in the port's error code (2000 + row of zv_client_errors, 2008,
 * 2019, or the errno of the failed socket call) and its error text. */
#ifndef RVI_COMM_COMM_PORT_H
#define RVI_COMM_COMM_PORT_H

#include <stdint.h>

#include "comm/vio.h"
#include "comm/zoneid.h"
#include "cpr/cpr.h"
#include "crypto/cyt_frame_ops.h" /* comm_cipher_state */

#ifdef __cplusplus
extern "C" {
#endif

#define COMM_PORT_KIND 80
#define COMM_DEFAULT_PORT 5236
#define COMM_CONNECT_TIMEOUT_DEFAULT 5000 /* ms */
#define COMM_ERR_TEXT_LEN 512
#define COMM_SERVER_NAME_LEN 130
#define COMM_KEY_AREA_LEN 128
#define COMM_SESSION_KEY_LEN 64
#define COMM_PROXY_TEXT_LEN 193
#define COMM_CPR_ALGO_NONE 255

/* PROXY state of a port. */
#define COMM_PROXY_NONE 0
#define COMM_PROXY_EXPECTED 1
#define COMM_PROXY_DONE 2

/* Error codes: 2000 + row of zv_client_errors, and the two with texts of
 * their own. */
#define CR_ERROR_FIRST 2000
#define CR_UNKNOWN_ERROR 2000
#define CR_SOCKET_CREATE_ERROR 2001
#define CR_CONNECTION_ERROR 2002
#define CR_CONN_HOST_ERROR 2003
#define CR_IPSOCK_ERROR 2004
#define CR_OUT_OF_MEMORY 2008
#define CR_MSG_TOO_LONG 2019
#define CR_ERROR_COUNT 24

/* Frame size limit, header included. */
#define COMM_FRAME_MAX 0x20000000u

/* State of a local IPC port (the IPC transport owns its functions). */
typedef struct ipc_sem_id {
    int32_t key;
    int32_t id;
} ipc_sem_id;

typedef struct ipc_info {
    uint8_t kind; /* 'S' server side after init, 'C' client */
    int32_t shm_id;
    int32_t shm_key;
    int32_t shm_size;
    int32_t peer_pid;
    void* addr;
    uint32_t sent_len; /* client: bytes of the last frame written into the channel */
    /* Set (atomically, by comm_break_socket from any thread) when the port was broken: every
     * wait of the transport on it ends and nothing more is sent or received. */
    int32_t broken;
    ipc_sem_id rsem;
    ipc_sem_id wsem;
} ipc_info;

typedef struct comm_port_stat {
    int32_t reserved;
    uint64_t sent_frames; /* failures count 100 */
    uint64_t sent_bytes;
    uint64_t recv_frames;
    uint64_t recv_bytes;
    int32_t timing; /* 1: also time each transfer */
    uint64_t send_usec;
    uint64_t recv_usec;
} comm_port_stat;

typedef struct comm_port {
    uint8_t kind; /* COMM_PORT_KIND after a reset */
    vio vio;
    int32_t proxy_state;
    char* proxy_text;        /* COMM_PROXY_TEXT_LEN bytes, from a PROXY header */
    int32_t connect_timeout; /* ms, 0 no limit */
    uint32_t send_timeout;   /* ms, single-shot calls */
    uint32_t recv_timeout;   /* ms, single-shot calls and the framed receive's allowance */
    char err_text[COMM_ERR_TEXT_LEN];
    int32_t err_code;
    char server_name[COMM_SERVER_NAME_LEN];
    uint16_t port_num;
    int32_t tcp_user_timeout; /* s, 0 system default */
    int32_t cipher_id;
    int32_t digest_id;
    int32_t digest_len;
    uint8_t login_enc; /* the startup answer completed a key exchange for the credentials */
    int32_t pub_key_len;
    uint8_t pub_key[COMM_KEY_AREA_LEN];
    uint8_t session_key[COMM_KEY_AREA_LEN];
    void* engine_session;
    int32_t reserved;
    uint8_t* cipher_buf;
    uint32_t cipher_buf_cap;
    ipc_info ipc;
    uint8_t crc_mode;
    uint16_t cpr_mode;
    uint8_t cpr_algo;
    uint8_t* cpr_buf;
    uint32_t cpr_buf_cap;
    cpr_zkeep zkeep; /* the zlib streams of this connection's frames, reset per frame */
    void* ssl_ctx;   /* client TLS context of the handshake */
    void* gmssl_ctx; /* client TLCP context */
    void* host_recv_buf;
    void* host_recv_buf_init;
    comm_port_stat stat;
    comm_cipher_state* cipher_state; /* null until an encrypted frame needs one */
    /* Bytes of the frame that the last failed send had written, and that the last framed
     * receive had read before it returned (only meaningful after a failure): a caller that
     * tries again after a time-out must not start a frame in the middle of another. */
    uint32_t send_partial;
    uint32_t recv_partial;
    /* When the port's last read began (ms of the monotonic clock, util/poll_wait.h; 0 none yet):
     * how long its peer has been quiet, read before a request that may not be lost. */
    int64_t recv_ms;
    /* A reading of that clock the port's next read takes for its start instead of reading the
     * clock again (0: none), left by an exchange that read it just before its request: one
     * clock read an exchange, and the answer's read is timed from the request (a read a signal
     * interrupts waits what is left of its time-out counted from there).  Every read clears it. */
    int64_t recv_clock;
    /* TCP detection, owned by the session layer (rvi/rvi_tcp_detect.h); the resets here
     * leave them alone.  Registration flag and wait count change atomically; the links and
     * the list pointer change only under the detect mutex. */
    volatile int32_t detect_reg;
    volatile int32_t detect_wait;
    void* detect_prev;
    void* detect_next;
    void* detect_list; /* the waiting list that holds the port, null when none */
} comm_port;

/* The 24 format texts; the code of row i is 2000 + i. */
extern const char* const zv_client_errors[CR_ERROR_COUNT];

/* Host call-backs; this library installs none. */
typedef void (*comm_hook_fn)(void);
typedef struct comm_hook {
    comm_hook_fn slot[9];
} comm_hook;
extern comm_hook global_comm_hook;
extern int32_t global_comm_encrypt_id;

int32_t comm_port_init_low(comm_port* port, vio_type type);
int32_t comm_port_init(comm_port* port);
int32_t comm_port_init2(comm_port* port, vio_type type, int32_t stat_switch);
int32_t comm_port_init_with_ack_timeout(comm_port* port, int32_t seconds);
void comm_port_set_msg_cpr(comm_port* port, uint16_t mode, uint8_t algo);
void comm_port_free_psess(comm_port* port, const char* engine_name);
/* Closes the port's TLS, IPC, UDP and RDMA state and frees its work buffers; the agreed session
 * key is wiped. */
void comm_port_deinit(void* env, comm_port* port);
/* Wipes the copies the port keeps of the last frames sent, bytes of the messages in the clear:
 * compression's work buffer (snappy copies what it cannot shorten as it is) and its kept deflate
 * stream (its window), which the next compressed frame makes anew, and on the local IPC
 * transport the frame left in the shared channel segment.  The login road's, once the answer
 * to its request, which carries the password, is in. */
void comm_port_wipe_sent(comm_port* port);

/* Marks the port local when its peer is a loopback address or this very
 * socket's own address: 1 local, 0 not local (also when an address cannot
 * be read). */
int32_t comm_port_set_local_flag(comm_port* port);
int32_t comm_port_get_local_flag(comm_port* port);

/* After every successful connect or accept: clears the single-shot time-outs
 * and the error fields, sets no-delay; 1. */
int32_t zv_net_init(comm_port* port);

/* The bound of every wait the port's transport makes for its owner's call: a connect, the TLS or
 * TLCP handshake, each read and write of a frame, the reliable-UDP set-up and retries, the RDMA
 * completions.  deadline_ms: the point of the monotonic clock (ms, util/poll_wait.h) by which each
 * of them ends, whatever its own time-out (a wait cut by it fails with ETIMEDOUT); 0 clears it and
 * puts back the socket time-outs a read or write had cut to it.  Set and cleared by the port's
 * owner around a call; costs nothing per transfer while none is set. */
void comm_port_set_deadline(comm_port* port, int64_t deadline_ms);
/* The word (read atomically, owned by the caller and outliving the port) that a kill of the
 * owner's connection makes non-zero: the waits that a shutdown of their socket cannot wake (a
 * connect in progress, reliable UDP's and RDMA's polls) look at it between short steps and fail
 * with ECONNABORTED.  Null: none.  Kept by the port until it is initialised again. */
void comm_port_set_break(comm_port* port, const uint32_t* word);
/* What is left of the port's call for a wait, the one helper every transport reads: -1 no
 * deadline; 0 the deadline passed (errno ETIMEDOUT) or a kill broke the call (errno
 * ECONNABORTED); else milliseconds, at least 1, at most INT32_MAX.  A wait of a transport's own
 * (ms, -1 none) within it: comm_port_wait_ms. */
int32_t comm_port_left_ms(const comm_port* port);
int32_t comm_port_wait_ms(const comm_port* port, int32_t ms);

int32_t comm_server_connect_port(void* env, comm_port* port, const char* server, uint16_t port_num);
int32_t comm_server_connect_port_inner(void* env, comm_port* port, const char* server, uint16_t port_num,
                                       comm_zid_adapt* zids);
int32_t comm_server_connect_port_low(void* env, comm_port* port, const char* server, uint16_t port_num,
                                     int32_t report, int32_t extra, comm_zid_adapt* zids);
int32_t comm_server_disconnect_port(comm_port* port);
/* Breaks the port's connection from another thread than its owner's: the socket is shut
 * down in both directions, so that a send or receive blocked on it fails at once, but the
 * descriptor stays open (and its number taken) until the owner disconnects the port.  A local
 * IPC port is marked broken: its waits (the handshake's included) end within a blink, and it
 * sends and receives nothing more.  RDMA ports and ports without a socket are left alone.  1
 * when a socket was shut down or an IPC port marked, else 0. */
int32_t comm_server_break_port(comm_port* port);
/* What comm_server_break_port would break, read by the port's owner so that another thread can
 * break it later without reading the port (comm_break_socket): the socket (1 .. INT32_MAX), or
 * for a local IPC port a handle of its break mark (above INT32_MAX, comm_ipc_break_handle),
 * valid while the port is; -1 for a port it leaves alone. */
int64_t comm_port_break_socket(const comm_port* port);
/* Breaks what comm_port_break_socket named: a socket is shut down in both directions, an IPC
 * port marked broken; 1 done, else 0. */
int32_t comm_break_socket(int64_t sd);
/* 1 when the port's connection is known to be gone before a request is sent on it: its
 * socket shows the peer's end of the stream (or a hang-up or an error) with no request
 * outstanding, so a request written now would reach no server.  0 when it looks alive and
 * for transports whose stream cannot be looked at so (reliable UDP, local IPC, RDMA).  Never
 * waits; reads and changes nothing.  One system call: a caller looks only at a port that has
 * been quiet a while (rvi/rvi_msg.cpp). */
int32_t comm_port_peer_closed(const comm_port* port);
/* After a request was written on the port and its answer failed to come: 1 when the port shows
 * that the request never reached the server, so that it is known unsent: over TCP (also under
 * TLS and TLCP) the peer ended its stream in order (its FIN was read) and part of what was
 * written is still unacknowledged, which the FIN would have acknowledged had the server read
 * it (it closed before the request arrived).  0 otherwise: a request that may have been read,
 * a stream broken otherwise (a reset, a time-out, this side's own shutdown by a kill or TCP
 * detection), and transports where it cannot be seen so
 * (a Unix-domain socket refuses the write itself; reliable UDP, local IPC, RDMA).  Never
 * waits; called only on the failure. */
int32_t comm_port_request_unread(const comm_port* port);
/* A port a forked child inherited from its parent, let go of: its descriptor is closed without a
 * shutdown (which would end the connection for the parent as well) when it still names the
 * socket the port made (vio's sd_dev and sd_ino; a number the child reused for a file of its own
 * is left alone), nothing is sent (no TLS or
 * TLCP close notice, no reliable-UDP DISCONN), and the transport's objects are left as they are
 * (they are copies of the parent's; a library call on them could wait for a lock a thread of the
 * parent held at the fork).  The port reads as closed afterwards.  Null is ignored. */
void comm_port_let_go(comm_port* port);
/* Whether a TCP connection to server:port_num can be made within timeout_ms: a fresh port
 * connects and disconnects at once.  1 or 0. */
int32_t comm_server_probe(void* env, const char* server, uint16_t port_num, int32_t timeout_ms);

/* 0, or -503 when the local address list cannot be allocated. */
int32_t comm_init(void* env, int32_t zid_flag, const char* zid_text);
void comm_destroy(void* env);
comm_zid_adapt* comm_sys_init(void* env, int32_t rdma_flag, int32_t zid_flag, const char* zid_text);
void comm_dll_hook_init(comm_hook_fn f1, comm_hook_fn f2, comm_hook_fn f3, comm_hook_fn f4, comm_hook_fn f5,
                        comm_hook_fn f6, comm_hook_fn f7, comm_hook_fn f8, comm_hook_fn f9);

int32_t comm_get_global_comm_encrypt_id(void);
void comm_set_global_comm_encrypt_id(int32_t id);

/* Stores the thread's errno as the port's error code. */
void comm_inet_set_errno(comm_port* port);

#ifdef __cplusplus
}

namespace rvi::comm {
/* Formats the port's error text (at most COMM_ERR_TEXT_LEN - 1 bytes) and
 * stores the code. */
void port_set_error(comm_port* port, int32_t code, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
/* Closes and clears the TLS and TLCP contexts left on the port. */
void port_close_tls(comm_port* port);
} // namespace rvi::comm
#endif

#endif

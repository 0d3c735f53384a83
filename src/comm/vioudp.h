/* Reliable UDP transport: framed messages of a communication port carried
 * over one datagram socket per connection.  A message is cut into blocks of
 * at most 499 bytes; every block is numbered from the connection's one
 * sequence counter and acknowledged, lost blocks are sent again after an
 * adaptive time-out, and an idle connection is watched by a process-wide
 * detect thread that probes the peer and closes the connection when the
 * peer stays silent too long.
 *
 * Units: vioudp_pkt.cpp (packet fields, set-up packets, the round-trip
 * estimator, the retry rule, errors and the trace file), vioudp.cpp (set-up,
 * tear-down and the stop-and-wait transfer), vioudp_sys.cpp (the process-wide
 * record, the detect list and the detect thread).
 *
 * A connection belongs to one thread at a time.  The detect list and the
 * list fields of every connection are guarded by the process-wide record's
 * mutex; the detect thread uses a connection's socket only while it is on the
 * list, and every close of a reliable-UDP vio runs under that mutex too. */
#ifndef RVI_COMM_VIOUDP_H
#define RVI_COMM_VIOUDP_H

#include <stdint.h>
#include <string.h>
#include <sys/socket.h>

#include "comm/comm_port.h"
#include "os/event.h"
#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Packet types. */
#define VIOUDP_DATA 0
#define VIOUDP_ACK 1
#define VIOUDP_DETECT 2
#define VIOUDP_ACK_DETECT 3
#define VIOUDP_DISCONN 4
#define VIOUDP_RESET 5
#define VIOUDP_ACK_RESET 6

#define VIOUDP_HDR_LEN 13         /* DATA header */
#define VIOUDP_CTL_LEN 9          /* control packets */
#define VIOUDP_PAYLOAD 499        /* payload bytes of a full block */
#define VIOUDP_PKT_MAX 512        /* largest datagram */
#define VIOUDP_MSG_MAX 134217728u /* 128 MiB */
#define VIOUDP_REQ_LEN 64
#define VIOUDP_RES_LEN 67
#define VIOUDP_RES_MAX 1024
#define VIOUDP_REQ_MAGIC 0x07010547u
#define VIOUDP_NO_TICK 0xFFFFFFFFu
#define VIOUDP_TRACE_NAME_LEN 132
#define VIOUDP_PRINT_BUF 1152
#define VIOUDP_TRACE_MAX 2097152 /* a trace file is restarted beyond this */

/* Port error codes beside errno, 2008 and 2019 (rows of zv_client_errors). */
#define VIOUDP_ERR_HOST 2005      /* the host text does not resolve */
#define VIOUDP_ERR_GONE 2006      /* the peer disconnected or the connection was closed */
#define VIOUDP_ERR_HANDSHAKE 2012 /* the set-up answer refused or malformed */

/* Limits of the agreed settings. */
#define VIOUDP_IDLE_MIN 5
#define VIOUDP_IDLE_MAX 60
#define VIOUDP_WIN_MIN 4
#define VIOUDP_WIN_MAX 32

/* Detect thread states. */
#define VIOUDP_THD_NONE 0
#define VIOUDP_THD_RUNNING 1
#define VIOUDP_THD_STOP 2
#define VIOUDP_THD_STOPPED 3

/* Round-trip estimator, seconds. */
typedef struct rtt_est {
    double rtt;    /* last sample */
    double srtt;   /* smoothed round trip */
    double rttvar; /* deviation */
    double rto;    /* retransmission time-out */
} rtt_est;

typedef struct vioudp_sys vioudp_sys;

typedef struct vioudp_conn {
    vioudp_sys* sys;
    char trace_name[VIOUDP_TRACE_NAME_LEN];
    int32_t trace_fd; /* -1: none */
    int32_t trace_on;
    vio* vio;
    uint8_t in_detect;     /* guarded by sys->mutex */
    uint32_t probe_tc;     /* guarded by sys->mutex */
    uint32_t probe_ack_tc; /* guarded by sys->mutex */
    uint8_t mode;
    uint8_t max_idle;
    uint8_t btu_count;
    uint32_t seq;
    rtt_est rtt;
    int32_t saved_len;
    uint8_t saved[VIOUDP_PKT_MAX];
    struct vioudp_conn* prev; /* guarded by sys->mutex */
    struct vioudp_conn* next;
} vioudp_conn;

struct vioudp_sys {
    uint8_t client;
    uint8_t state; /* read and written atomically */
    os_mutex2 mutex;
    os_event2 wake;
    int32_t count;
    vioudp_conn* head;
    vioudp_conn* tail;
};

/* ---- Packet fields (little-endian, unaligned) ---- */
void vioudp_hdr_set_type(uint8_t* pkt, uint8_t type);
uint8_t vioudp_hdr_get_type(const uint8_t* pkt);
void vioudp_hdr_set_seq(uint8_t* pkt, uint32_t seq);
uint32_t vioudp_hdr_get_seq(const uint8_t* pkt);
void vioudp_hdr_set_tc(uint8_t* pkt, uint32_t tc);
uint32_t vioudp_hdr_get_tc(const uint8_t* pkt);
void vioudp_hdr_set_len(uint8_t* pkt, uint32_t len);
uint32_t vioudp_hdr_get_len(const uint8_t* pkt);
/* Trace name of a packet type: "#DATA" ... "#ACK_RESET", else "#UNKNOWN". */
const char* vioudp_get_msg_type(uint8_t type);

/* Writes type, sequence and tick; 9. */
int32_t vioudp_init_hdr(uint8_t* pkt, uint8_t type, uint32_t seq, uint32_t tc);
/* Writes the sequence and copies len payload bytes (at most 499) behind the
 * 13-byte header, whose type, tick and total length the caller sets;
 * len + 13. */
int32_t vioudp_init_send(uint8_t* pkt, uint32_t seq, const uint8_t* data, uint32_t len);
/* Zeroes 16 bytes, type DISCONN; 9. */
int32_t vioudp_init_disconn(uint8_t* pkt);

/* Set-up packets: builders return 64 / 67 (0 when the buffer is too small);
 * the request parser 0 or -1; the answer parser the (negative) result, 0 or
 * -1.  A parser stores every byte in its out-parameter before it checks it. */
int32_t vioudp_build_req_conn(uint8_t* buf, uint32_t size, uint8_t mode, uint8_t max_idle, uint8_t win);
int32_t vioudp_parse_req_conn(const uint8_t* req, uint32_t len, uint8_t* mode, uint8_t* max_idle,
                              uint8_t* win);
int32_t vioudp_build_res_conn(uint8_t* buf, uint32_t size, uint8_t mode, uint8_t max_idle, uint8_t win,
                              int32_t result);
int32_t vioudp_parse_res_conn(const uint8_t* res, uint32_t len, uint8_t* mode, uint8_t* max_idle,
                              uint8_t* win);

/* ---- Round-trip estimator ---- */
void rtt_init(rtt_est* r);
double rtt_minmax(double v);
/* Clamps and stores the RTO; the wait in whole seconds. */
int32_t rtt_start(rtt_est* r);
void rtt_stop(rtt_est* r, uint32_t send_tc);
void rtt_backup(rtt_est* r);

/* 1 when a failed wait may be retried (errno 0, EINTR, EAGAIN, ETIMEDOUT
 * and, without a reference tick, count < 4, with one, no more than max_idle
 * seconds since it). */
int32_t vioudp_err_need_retry(vioudp_conn* conn, int32_t count, uint32_t ref_tc);

/* ---- Errors and trace file ---- */
/* Stores code (errno when 0) and its text on the port; 0. */
int32_t vioudp_set_last_err(comm_port* port, const char* file, int32_t line, int32_t code);
void vioudp_logfile_create(vioudp_conn* conn);
void vioudp_logfile_flush(vioudp_conn* conn, int32_t sending);
void vioudp_logfile_close(vioudp_conn* conn);
void vioudp_print(int32_t fd, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

/* Port of an IPv4 or IPv6 socket address in host order, else 0. */
uint16_t vioudp_get_port(const struct sockaddr* addr);
int32_t vioudp_addr_info(vio* v);

/* ---- Connections ---- */
int32_t vioudp_udp_create(void* env, vio* v, vioudp_sys* sys, uint8_t trace_on, uint8_t mode,
                          uint8_t max_idle, uint8_t win);
void vioudp_udp_destroy(vio* v, int32_t lock);
/* Close operation of the transport's row: every close of a reliable-UDP vio
 * is serialised with the detect thread by the process-wide mutex. */
int32_t vioudp_close(vio* v);
int32_t vioudp_connect_server(void* env, comm_port* port, const char* server, uint16_t port_num,
                              comm_zid_adapt* zids);
int32_t vioudp_setnodelay(vio* v);
int32_t vioudp_setkeepalive(vio* v, int32_t on);

/* 1 time-out, 0 datagram read (*len set), -1 read failure, -2 poll error or
 * empty read. */
int32_t vioudp_do_poll(vio* v, int32_t seconds, int32_t ms, uint8_t* buf, int32_t* len);
int32_t vioudp_alloc_recvbuf(void* env, comm_port* port, uint8_t** buf, uint32_t size, uint32_t need);

int32_t vioudp_msg_send(comm_port* port, const uint8_t* data, uint32_t len);
int32_t vioudp_msg_recv(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint32_t size);
int32_t vioudp_send_single(comm_port* port, const uint8_t* data, uint32_t len);
int32_t vioudp_recv_single(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint32_t size);
int32_t vioudp_recv_more(void* env, comm_port* port, uint8_t* msg, uint32_t total, uint32_t got,
                         uint32_t last_seq, uint32_t last_tc);

/* ---- Windowed transfer (every mode other than 1) ---- */

#define VIOUDP_WIN_SLOTS 128                                 /* tracked blocks and reassembly blocks */
#define VIOUDP_REASM_LEN (VIOUDP_WIN_SLOTS * VIOUDP_PAYLOAD) /* 63,872 */
#define VIOUDP_MSG_BLOCKS 268984u                            /* blocks of the longest message */
#define VIOUDP_SEQ_LIMIT 0xFFFBE547u                         /* counter + blocks beyond this: RESET first */
#define VIOUDP_ACK_MIN 14
#define VIOUDP_ACK_MAX (VIOUDP_ACK_MIN + VIOUDP_WIN_SLOTS - 1)

/* Sender states. */
#define VIOUDP_SEND_EMPTY 0
#define VIOUDP_SEND_AHEAD 1
#define VIOUDP_SEND_WAIT 2

/* Results of judging a datagram while sending. */
#define VIOUDP_ACK_IGNORE 0
#define VIOUDP_ACK_PROGRESS 1
#define VIOUDP_ACK_DONE 2
#define VIOUDP_ACK_FAIL 3

typedef struct vioudp_win {
    comm_port* port;
    uint8_t sending;
    uint8_t start; /* index of the oldest tracked block */
    uint8_t last;  /* index of the newest tracked block */
    uint32_t base; /* sequence of the block at start */
    uint8_t flags[VIOUDP_WIN_SLOTS];
} vioudp_win;

typedef struct vioudp_send_ctl {
    vioudp_win* win;
    int32_t position; /* index, relative to start, of the block to send next */
    uint8_t state;
    uint8_t attempts;
    uint8_t done;
    uint32_t first;
    uint32_t end;
    uint32_t current;
    int32_t last_block; /* 0 not scheduled, 1 scheduled, 2 sent */
} vioudp_send_ctl;

void vioudp_init_env(vioudp_win* win, comm_port* port, uint32_t base);
int32_t vioudp_get_last_block(const vioudp_win* win);
void vioudp_move_start(vioudp_win* win);
void vioudp_move_start_by_offset(vioudp_win* win, uint32_t n);
void vioudp_move_last_to_next(vioudp_win* win);
int32_t vioudp_send_end_move_next(vioudp_win* win);
/* The extended ACK for a DATA packet (sequence, tick); its length. */
int32_t vioudp_init_ack_multi(vioudp_win* win, vioudp_conn* conn, uint8_t* buf, uint32_t seq, uint32_t tc);

int32_t vioudp_send_multi(comm_port* port, const uint8_t* data, uint32_t len);
int32_t vioudp_recv_multi(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint32_t size);

void vioudp_send_init(vioudp_win* win, comm_port* port, uint32_t first, vioudp_send_ctl* ctl);
int32_t vioudp_ack_send(vioudp_send_ctl* ctl, const uint8_t* pkt, int32_t len);
int32_t vioudp_adjust_send(vioudp_send_ctl* ctl, vioudp_conn* conn, const uint8_t* ack, uint32_t seq);
void vioudp_adjust_send_start(vioudp_conn* conn, vioudp_win* win, vioudp_send_ctl* ctl, uint32_t n);
void vioudp_adjust_send_mode(vioudp_send_ctl* ctl, vioudp_conn* conn);
int32_t vioudp_send_nowait(vioudp_send_ctl* ctl, vioudp_conn* conn, uint8_t* buf);
int32_t vioudp_send_wait(vioudp_send_ctl* ctl, vioudp_conn* conn, uint8_t* buf);
int32_t vioudp_req_reset_seq(vioudp_send_ctl* ctl, vioudp_conn* conn, uint32_t blocks);

/* 1 stored, 0 duplicate. */
int32_t vioudp_adjust_recv(vioudp_win* win, vioudp_conn* conn, uint8_t* reasm, uint32_t size,
                           const uint8_t* pkt, int32_t len, uint32_t seq);
/* 1 when the message is complete in dest. */
int32_t vioudp_flush_msg(vioudp_win* win, vioudp_conn* conn, uint8_t* reasm, uint8_t* dest, uint32_t msg_len,
                         uint32_t* copied);
/* Answers a RESET: ACK_RESET in buf (*len), counter and base 0. */
void vioudp_resp_reset_seq(vioudp_win* win, vioudp_conn* conn, uint32_t seq, uint8_t* buf, int32_t* len);
int32_t vioudp_recv_first(void* env, vioudp_win* win, uint8_t* reasm, uint32_t size, uint8_t** buf,
                          uint32_t buf_size, uint8_t* ack, int32_t* ack_len, uint32_t* msg_len);

/* ---- Process-wide record and detect thread ---- */
void vioudp_init_sys(vioudp_sys* sys, uint8_t client);
void vioudp_deinit_sys(vioudp_sys* sys);
/* The record across a fork: its mutex taken before (vioudp_enter) and given back after it in the
 * parent (vioudp_leave).  In the child the detect thread is not there: the record starts again as
 * a new one (no thread, the list empty, the connections on it unlisted, a fresh wake-up event,
 * whose condition may hold the parent's thread as a waiter), so that the child's first idle
 * connection starts a thread of its own. */
void vioudp_sys_fork_child(vioudp_sys* sys);
void vioudp_enter(vioudp_sys* sys);
void vioudp_leave(vioudp_sys* sys);
/* Starts the detect thread: 1, or 0 with the state back at not started when the system refuses
 * a thread (the caller goes on without it; nothing halts). */
int32_t vioudp_detect_thread_create(vioudp_sys* sys);
void* vioudp_detect_thread(void* arg);
void vioudp_detect_thread_poll(vioudp_sys* sys);
void vioudp_add_detect(vio* v);
void vioudp_remove_detect(vio* v, int32_t lock);
int32_t vioudp_resp_detect(comm_port* port, uint32_t seq, uint32_t tc);

#ifdef __cplusplus
}

namespace rvi::comm {
/* The estimator's stop and the retry rule at a given tick and errno. */
void rtt_stop_at(rtt_est* r, uint32_t send_tc, uint32_t now);
bool udp_need_retry_at(vioudp_conn* conn, int32_t count, uint32_t ref_tc, uint32_t now, int err);
/* Reads the thread's state atomically. */
uint8_t udp_sys_state(const vioudp_sys* sys);
/* Starts the detect thread unless it was started: the state is tested again under the
 * record's mutex, so that two first users start one thread. */
void udp_detect_start_once(vioudp_sys* sys);
/* Number of connections on the list (under the mutex). */
int32_t udp_sys_count(vioudp_sys* sys);
/* Shared steps of the two transfer modes. */
/* A DATA block of a message of `total` bytes (0: not known yet, the block
 * announces it) starting at byte `off`: too short, announcing a message
 * longer than allowed or another message's length, or with a payload that
 * is not exactly the rest of its block, it is dropped with a trace line. */
bool udp_block_ok(vioudp_conn* c, const uint8_t* pkt, int32_t n, uint32_t total, uint32_t off);
enum class Wait { packet, retry, failed };
/* One wait for a datagram within the rest of w seconds begun at t0; a
 * time-out or failed read asks the retry rule (tries counts them, ref is the
 * reference tick) and backs the estimator off when a retry may follow;
 * failures leave their error on the port. */
Wait wait_pkt(comm_port* port, vioudp_conn* c, int32_t w, uint32_t t0, uint8_t* buf, int32_t* n,
              int32_t* tries, uint32_t ref);
/* Sends a whole packet: 1, or 0 with the error on the port. */
int32_t send_pkt(comm_port* port, const uint8_t* pkt, int32_t n);
/* Leaves the detect list and checks that the detect thread did not close
 * the connection meanwhile: the vio is read only after the list's mutex. */
int32_t take_over(comm_port* port);
/* The start of every send: leaves the detect list, traces, drops a saved
 * packet and checks the length; -1 failure, 0 nothing to send, 1 go on. */
int32_t send_begin(comm_port* port, const char* func, uint32_t len);
/* The packet a send builds its DATA blocks in, on the sender's stack.  The message may be a
 * login request (the password in the clear of a plain login, a Kerberos token, a new password):
 * what the packet held of it is wiped when the send ends, whichever way it ends.  Only the bytes
 * a block of the message can have written are wiped (header and at most one payload). */
struct send_packet {
    explicit send_packet(uint32_t len) : used(VIOUDP_HDR_LEN + (len < VIOUDP_PAYLOAD ? len : VIOUDP_PAYLOAD)) {}
    ~send_packet() { explicit_bzero(bytes, used); }
    send_packet(const send_packet&) = delete;
    send_packet& operator=(const send_packet&) = delete;
    uint8_t bytes[VIOUDP_PKT_MAX];
    const uint32_t used;
};
/* Little-endian u32 fields of the packets. */
uint32_t udp_rd_u32(const uint8_t* p);
void udp_wr_u32(uint8_t* p, uint32_t v);
/* Seconds the client's tear-down waits for a running thread. */
inline constexpr uint32_t kUdpDeinitWaitMs = 3000;
} // namespace rvi::comm
#endif

#endif

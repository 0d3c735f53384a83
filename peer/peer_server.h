/* A protocol peer instance: a loopback server on SQLite that answers the library's wire protocol,
 * for the tests and the demo.  Test tooling, not a part of the library.
 *
 * peer_start listens on 127.0.0.1 (a free port unless one is named), optionally on a Unix-domain
 * socket and for reliable UDP (peer/peer_udp.h), its TCP sessions optionally switching to TLS or TLCP
 * after the startup answer (peer/peer_tls.h), and serves every connection on a thread of its own
 * until peer_stop.  Frames travel through the library's frame layer (comm_msg_send, comm_msg_recv);
 * everything inside them is read and written by the peer's own code (peer_request, peer_answer).
 * Every wait has a deadline: an idle connection is watched in ticks of 100 ms for the stop flag, the
 * rest of a frame must arrive within the I/O time-out, and SQLite statements stop at their time
 * limit.
 *
 * The in-memory database (no file named) is one per instance and shared by its sessions.  The replay
 * result (peer_options) is built in peer_start, before the first connection is accepted. */
#ifndef RVI_PEER_PEER_SERVER_H
#define RVI_PEER_PEER_SERVER_H

#include "peer/peer_options.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace rvi::peer {

struct peer_server;

/* Starts an instance.  0, or -1 with the reason in *err. */
int32_t peer_start(const peer_options& opt, peer_server** out, std::string* err);
/* The TCP port listened on (0 without TCP). */
uint16_t peer_port(const peer_server* p);
const std::string& peer_unix_path(const peer_server* p);
/* The reliable-UDP service port (0 without UDP). */
uint16_t peer_udp_port(const peer_server* p);

struct peer_stats {
    uint64_t connections = 0;   /* accepted */
    uint64_t requests = 0;      /* frames whose header arrived */
    uint64_t open = 0;          /* connections being served */
    uint64_t busy = 0;          /* sessions answering a request: a cancel naming one stops it */
    uint64_t tls = 0;           /* TLS or TLCP handshakes completed (peer_options.tls_mode) */
    uint64_t replay_rows = 0;   /* rows of the replay result sent */
    uint64_t replay_cpu_ns = 0; /* CPU time (user and system) of the requests that sent them, from
                                   reading the request to writing the answer */
};
peer_stats peer_get_stats(peer_server* p);

/* The command log: one entry per request frame that arrived whole, in arrival order over all
 * connections, so that a test can see what a client sent (and what it did not).  It is a ring of the
 * last peer_options.log_entries requests: a peer that serves millions of requests keeps its memory,
 * and counts the entries that fell off the ring. */
struct peer_cmd_rec {
    uint64_t conn = 0;     /* connection number, from 1 in accept order */
    uint16_t cmd = 0;      /* command word of the request */
    int32_t stmt_id = 0;   /* statement id of the request header */
    int32_t rc = 0;        /* return code of the answer; 0 when none was sent */
    uint8_t head[64] = {}; /* the request header as it arrived */
};
/* The entries kept, oldest first. */
std::vector<peer_cmd_rec> peer_get_commands(peer_server* p);
/* The entries that fell off the ring since the instance started or the log was last cleared. */
uint64_t peer_commands_dropped(peer_server* p);
/* Empties the log and sets the count of dropped entries to 0. */
void peer_clear_commands(peer_server* p);

/* Closes the listening sockets (TCP, Unix and UDP) and keeps serving the connections already
 * accepted, as a server whose listener died: a new connection is refused from then on.  0, or
 * -1 when the acceptor did not close them within 10 s. */
int32_t peer_close_listener(peer_server* p);

/* Closes every connection, waits for their threads and frees the instance; when last is given,
 * it gets the counters as they stand once every thread has ended (a session adds its replay
 * rows after the answer is sent, so a reading taken before the stop can miss the last one). */
void peer_stop(peer_server* p, peer_stats* last = nullptr);

} // namespace rvi::peer

#endif

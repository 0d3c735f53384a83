/* The listening side of the transport, for a host process (this library
 * never listens itself): the listening sockets on a configured address and
 * port, accepting a connection into a communication port and completing it,
 * the test whether an accepted port's peer has gone, and an ICMP echo test
 * of the host's own link.
 *
 * Socket functions answer 1 for success and 0 for failure; set-up of the
 * listening sockets answers 0 or -2129. */
#ifndef RVI_COMM_COMM_LSNR_H
#define RVI_COMM_COMM_LSNR_H

#include <stdint.h>
#include <sys/socket.h>

#include "comm/comm_port.h"

#ifdef __cplusplus
extern "C" {
#endif

#define COMM_LSNR_ERR (-2129)
#define COMM_LSNR_BACKLOG 128
#define COMM_LSNR_RETRIES 6 /* further tries while the port is held */
#define COMM_LSNR_RETRY_WAIT_MS 2000
#define COMM_LSNR_FDSET_WORDS 16 /* descriptors 0 to 1023 */
#define COMM_LSNR_FDSET_HIGH 16  /* listening descriptors above 1023 */

#define COMM_ICMP_ECHO_LEN 1032
#define COMM_ICMP_RECV_MAX 2048

/* Bit d of the set stands for descriptor d (0 to 1023); a descriptor above that, which a
 * busy host easily gets, is kept in the list high[0 .. n_high - 1].  A host waits on the
 * whole set with comm_lsnr_fdset_wait (poll), not with select. */
typedef struct comm_lsnr_fdset {
    uint64_t w[COMM_LSNR_FDSET_WORDS];
    uint32_t n_high;
    int32_t high[COMM_LSNR_FDSET_HIGH];
} comm_lsnr_fdset;

/* The address to listen on, or null for all addresses (empty text).  The
 * loopback names give "127.0.0.1": a server meant for local clients only
 * must not listen everywhere.  An invalid text is logged and gives null;
 * comm_create_lsnr_sockets_low_ex refuses such a text with -2129 instead. */
const char* comm_lsnr_check_ip(const char* text);

int32_t comm_create_lsnr_sockets_low(const char* text, int32_t port_num, int32_t* sock4, int32_t* sock6,
                                     socklen_t* len4, socklen_t* len6, int32_t sock_type);
int32_t comm_create_lsnr_sockets_low_ex(const char* text, int32_t port_num, int32_t* sock4, int32_t* sock6,
                                        socklen_t* len4, socklen_t* len6, int32_t sock_type,
                                        int32_t want_ipv6);
/* A bound socket for the address entry (an addrinfo); the socket is -1 on
 * failure. */
int32_t comm_lsnr_create_sock(int32_t* sock, const void* addr_info, int32_t port_num, const char* text);
/* Listens with a backlog of 128 and marks the socket in the set (when
 * given).  A descriptor above 1023 goes into the set's list; when that is
 * full the socket is refused (0) with an ERROR line naming it. */
int32_t comm_listen_one_sock(comm_lsnr_fdset* set, int32_t sock);
/* Waits up to timeout_ms (negative: without limit) until a descriptor of the
 * set is readable; writes up to n_ready of them into ready and returns how
 * many it wrote, 0 when the time passed, -1 on a failed wait. */
int32_t comm_lsnr_fdset_wait(const comm_lsnr_fdset* set, int32_t timeout_ms, int32_t* ready, int32_t n_ready);
/* Resets the port as TCP and accepts one connection into it (blocking). */
int32_t comm_lsnr_accept_sock(const int32_t* lsnr_sock, socklen_t addr_len, comm_port* port);
/* Peer address into the port, keep-alive on, TCP user time-out (s) on a
 * plain TCP port. */
int32_t check_new_connection(comm_port* port, int32_t tcp_user_timeout, int32_t want_mac);
/* Report hook for a port held by another process; does nothing. */
void nsvr_log_port_cflt(int32_t port_num);

/* 1 when the port's peer has gone (the port is then closed), else 0. */
int32_t comm_check_port_closed(comm_port* port);

/* Internet checksum of the data, 16-bit words in memory order (store the
 * result as it is); 0xFFFF for no data. */
uint16_t comm_icmp_checksum(const void* data, uint32_t length);
/* 1 when the host answers an echo request within the time limit (ms, 0:
 * one second), or when the test cannot be run; 0 otherwise. */
int32_t comm_self_link_check(int32_t limit_ms, const char* host);

#ifdef __cplusplus
}

namespace rvi::comm {
/* Builds the 1,032-byte echo request with the identifier and sequence. */
void icmp_build_echo(uint8_t* pkt, uint16_t id, uint16_t seq);
/* True when the raw datagram (IPv4 header first) is the echo reply to
 * (id, seq) sent by addr (network byte order). */
bool icmp_is_echo_reply(const uint8_t* dgram, uint32_t len, uint16_t id, uint16_t seq, uint32_t addr);
} // namespace rvi::comm
#endif

#endif

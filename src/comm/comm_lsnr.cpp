/*
 * Opens the server's listening sockets, waits on them, accepts connections and pings a host by
 * ICMP. A caller first gets at most one bound socket per address family from
 * comm_create_lsnr_sockets_low or its _ex form, then passes each to comm_listen_one_sock, which
 * starts listening and enters it in a descriptor set. comm_lsnr_fdset_wait picks the ready
 * descriptors from that set, comm_lsnr_accept_sock turns one into a port, and check_new_connection
 * then fills in the peer's address and socket options. Nothing is kept between calls: sockets, set
 * and ports belong to the caller. The socket creators answer 0 for success, while the listen,
 * accept and connection steps answer 1.
 */
#include "comm/comm_lsnr.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "comm/ipaddr.h"
#include "comm/viosocket.h"
#include "errlog/elog.h"
#include "os/thread.h"
#include "util/aq_print.h"
#include "util/poll_wait.h"
#include "util/ticks.h"

namespace {

constexpr uint8_t k_icmp_echo_request = 8;
constexpr uint8_t k_icmp_echo_reply = 0;
constexpr uint32_t k_icmp_head = 8;
constexpr uint16_t k_icmp_seq = 1;
// Serves twice in comm_self_link_check: as the longest a single recv blocks and as the whole limit
// when the caller sets none.
constexpr int k_icmp_recv_timeout_s = 1;
constexpr int32_t k_closed_poll_ms = 1;

// Both all and invalid leave the output address null, so a caller that must tell them apart has to
// look at this value and not at the pointer.
enum class listen_addr { all, one, invalid };

/* Decides what the text asks to listen on.  A text that is not a usable
 * numeric address is not widened to all addresses: the caller refuses it. */
listen_addr classify(const char* text, const char** out)
{
    *out = nullptr;
    if (text == nullptr || text[0] == '\0')
        return listen_addr::all;
    // The name is mapped to the IPv4 loopback without a resolver call. As that text does not parse
    // as IPv6, asking for localhost never opens an IPv6 socket.
    if (strcmp(text, "localhost") == 0 || strcmp(text, "127.0.0.1") == 0) {
        *out = "127.0.0.1";
        return listen_addr::one;
    }
    // Sized for the longer IPv6 form, so either inet_pton call fits. The bytes are dropped; only
    // whether the text parses matters here.
    unsigned char bin[sizeof(struct in6_addr)];
    if (ip_validate(text)) {
        /* a numeric text resolves to itself, so a lookup adds nothing but a
         * non-reentrant call; the dotted form that inet_pton takes is what
         * binding needs */
        if (inet_pton(AF_INET, text, bin) == 1) {
            *out = text;
            return listen_addr::one;
        }
        aq_printf_inner("comm_lsnr_check_ip gethostbyname failed,error desc[%s], return empty ip.\n",
                        "not a numeric address");
        return listen_addr::invalid;
    }
    // On success the output is the caller's own text, not a copy, so it is valid only as long as
    // that text is.
    if (ipv6_validate(text) && inet_pton(AF_INET6, text, bin) == 1) {
        *out = text;
        return listen_addr::one;
    }
    elog_report_ex(ELOG_ERROR, "comm_lsnr_check_ip invalid ip [%s]", text);
    return listen_addr::invalid;
}

// The same format goes to both outputs, so it must take exactly two int arguments.
void lsnr_fatal(const char* fmt, int a, int b)
{
    aq_printf_inner(fmt, a, b);
    elog_report_ex(ELOG_FATAL, fmt, a, b);
}

/* One pass over the address list; *err gets the errno of the last failed
 * socket call.  Returns false when the list cannot be had. */
bool create_pass(const char* addr, int32_t port_num, int32_t* sock4, int32_t* sock6, socklen_t* len4,
                 socklen_t* len6, int32_t sock_type, int32_t want_ipv6, int* err)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = sock_type;
    hints.ai_flags = AI_PASSIVE;
    // The longest value, -2147483648, takes 11 characters and the terminator, so no port number is
    // cut.
    char service[16];
    snprintf(service, sizeof service, "%d", port_num);
    struct addrinfo* list = nullptr;
    // Without a host name AI_PASSIVE yields the wildcard address of each family with the port
    // filled in; a specific address is written over it below.
    int r = getaddrinfo(nullptr, service, &hints, &list);
    if (r != 0) {
        aq_printf_inner("Listener can not get the address information: %d\n", r);
        elog_report_ex(ELOG_FATAL, "Listener can not get the address information: %d", r);
        return false;
    }
    for (struct addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        int32_t* target;
        socklen_t* len;
        if (ai->ai_family == AF_INET) {
            target = sock4;
            len = len4;
        } else if (ai->ai_family == AF_INET6 && want_ipv6) {
            target = sock6;
            len = len6;
        } else {
            continue;
        }
        // One socket per family is enough. A failed attempt leaves -1 behind, so a later entry of
        // the same family still gets its turn.
        if (*target != -1)
            continue;
        if (addr != nullptr) {
            void* dst =
                ai->ai_family == AF_INET
                    ? static_cast<void*>(&reinterpret_cast<struct sockaddr_in*>(ai->ai_addr)->sin_addr)
                    : static_cast<void*>(&reinterpret_cast<struct sockaddr_in6*>(ai->ai_addr)->sin6_addr);
            if (inet_pton(ai->ai_family, addr, dst) != 1)
                continue; /* the address is of the other family */
        }
        // A failure in one family is noted even when the other succeeds, so the caller must look
        // at the sockets before it looks at the error.
        if (comm_lsnr_create_sock(target, ai, port_num, addr)) {
            *len = ai->ai_addrlen;
        } else {
            *err = errno;
        }
    }
    freeaddrinfo(list);
    return true;
}

} // namespace

namespace rvi::comm {

// The checksum is taken while its own field is still zero, then stored in memory order, because
// the sum was also built from words in memory order. With id 0x1234 and sequence 1 the words 0800,
// 1234 and 0001 add up to 1A35, whose complement puts the bytes E5 CA in the packet on either byte
// order.
void icmp_build_echo(uint8_t* pkt, uint16_t id, uint16_t seq)
{
    memset(pkt, 0, COMM_ICMP_ECHO_LEN);
    pkt[0] = k_icmp_echo_request;
    pkt[4] = (uint8_t)(id >> 8);
    pkt[5] = (uint8_t)id;
    pkt[6] = (uint8_t)(seq >> 8);
    pkt[7] = (uint8_t)seq;
    uint16_t sum = comm_icmp_checksum(pkt, COMM_ICMP_ECHO_LEN);
    memcpy(pkt + 2, &sum, sizeof sum);
}

// A raw IPv4 socket delivers the IP header in front of the ICMP message, so that header is checked
// and skipped first. addr is in network byte order, as it is compared with the header's bytes
// unchanged.
bool icmp_is_echo_reply(const uint8_t* dgram, uint32_t len, uint16_t id, uint16_t seq, uint32_t addr)
{
    if (len < 20 || (dgram[0] >> 4) != 4)
        return false;
    // The low four bits count 32-bit words: a first byte of 0x45 means version 4 and 5 * 4 = 20
    // header bytes, so at least 28 bytes must have arrived before the ICMP fields may be read.
    uint32_t ihl = (uint32_t)(dgram[0] & 0x0F) * 4;
    if (ihl < 20 || len < ihl + k_icmp_head || dgram[9] != IPPROTO_ICMP)
        return false;
    uint32_t src;
    memcpy(&src, dgram + 12, sizeof src);
    const uint8_t* icmp = dgram + ihl;
    return src == addr && icmp[0] == k_icmp_echo_reply && icmp[1] == 0 && icmp[4] == (uint8_t)(id >> 8) &&
           icmp[5] == (uint8_t)id && icmp[6] == (uint8_t)(seq >> 8) && icmp[7] == (uint8_t)seq;
}

} // namespace rvi::comm

extern "C" {

// Null stands both for "all addresses" and for a refused text; the socket creators call classify
// themselves to keep the two apart.
const char* comm_lsnr_check_ip(const char* text)
{
    const char* out;
    classify(text, &out);
    return out;
}

// Leaves the socket bound but not yet listening. On failure *sock is -1 and errno tells why, which
// the retry in comm_create_lsnr_sockets_low_ex depends on; null arguments return 0 without setting
// errno.
int32_t comm_lsnr_create_sock(int32_t* sock, const void* addr_info, int32_t port_num, const char* text)
{
    (void)port_num;
    (void)text;
    if (sock == nullptr || addr_info == nullptr)
        return 0;
    const struct addrinfo* ai = static_cast<const struct addrinfo*>(addr_info);
    *sock = -1;
    // Close-on-exec keeps a started child process from inheriting the socket and holding the port
    // after the server has gone.
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0)
        return 0;
    int on = 1;
    // Lets a restarted server bind while connections of the previous run still linger in
    // TIME_WAIT.
    int ok = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    /* Always one protocol per socket: the IPv4 socket on the same port is
     * opened beside this one, and a dual-stack IPv6 socket would take its
     * port. */
    if (ok == 0 && ai->ai_family == AF_INET6)
        ok = setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    // A refused option is only reported; whether the socket is usable is left to bind.
    if (ok != 0)
        aq_printf_inner("ZV Listener can not set the options of the socket:%d\n", errno);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        // close may change errno, and the caller must still see EADDRINUSE to know that a retry is
        // worthwhile.
        int e = errno;
        close(fd);
        errno = e;
        return 0;
    }
    *sock = fd;
    return 1;
}

// Succeeds with 0 as soon as one family has a socket, so the caller must test both for -1 and owns
// those that are open. A length is written only for a family that was opened.
int32_t comm_create_lsnr_sockets_low_ex(const char* text, int32_t port_num, int32_t* sock4, int32_t* sock6,
                                        socklen_t* len4, socklen_t* len6, int32_t sock_type,
                                        int32_t want_ipv6)
{
    if (sock4 == nullptr || sock6 == nullptr || len4 == nullptr || len6 == nullptr)
        return COMM_LSNR_ERR;
    *sock4 = -1;
    *sock6 = -1;
    const char* addr;
    if (classify(text, &addr) == listen_addr::invalid) {
        /* never widened to all addresses */
        aq_printf_inner(
            "nsvr_create_lsnr_sockets_low, Invalid ip addr:[%s] or create socket failed, errno:%d\n", text,
            0);
        elog_report_ex(ELOG_ERROR,
                       "nsvr_create_lsnr_sockets_low, Invalid ip addr:[%s] or create socket failed, errno:%d",
                       text, 0);
        return COMM_LSNR_ERR;
    }
    int err = 0;
    // The first pass is number 0, so a retry limit of 2 would give three passes with two sleeps
    // between them. Only a port in use is retried, as other errors would not go away by waiting.
    for (int32_t tries = 0;; ++tries) {
        // Cleared so that an earlier pass cannot decide this one. It stays 0 when no entry was
        // tried, as with an IPv6 address while want_ipv6 is 0, and the loop then ends without a
        // retry.
        err = 0;
        if (!create_pass(addr, port_num, sock4, sock6, len4, len6, sock_type, want_ipv6, &err))
            return COMM_LSNR_ERR;
        if (*sock4 != -1 || *sock6 != -1) {
            if (tries > 0)
                elog_report_ex(ELOG_WARNING,
                               "comm_create_lsnr_sockets_low used to conflict with others port:%d, times:%d",
                               port_num, tries);
            return 0;
        }
        // A busy port is not reported here, since it may be free on the next pass.
        if (addr != nullptr && err != EADDRINUSE) {
            aq_printf_inner(
                "nsvr_create_lsnr_sockets_low, Invalid ip addr:[%s] or create socket failed, errno:%d\n",
                addr, err);
            elog_report_ex(
                ELOG_ERROR,
                "nsvr_create_lsnr_sockets_low, Invalid ip addr:[%s] or create socket failed, errno:%d", addr,
                err);
        }
        if (err != EADDRINUSE || tries >= COMM_LSNR_RETRIES)
            break;
        os_thread_sleep(COMM_LSNR_RETRY_WAIT_MS);
    }
    lsnr_fatal("comm_create_lsnr_sockets_low failed to create socket or listen port:%d, errno:%d.\n",
               port_num, err);
    if (err == EADDRINUSE)
        nsvr_log_port_cflt(port_num);
    return COMM_LSNR_ERR;
}

int32_t comm_create_lsnr_sockets_low(const char* text, int32_t port_num, int32_t* sock4, int32_t* sock6,
                                     socklen_t* len4, socklen_t* len6, int32_t sock_type)
{
    return comm_create_lsnr_sockets_low_ex(text, port_num, sock4, sock6, len4, len6, sock_type, 1);
}

// The set must be zeroed before its first use, since bits are added to it and its count is read. A
// null set means listen only. The result is also 0 when the set has no room, after listen has
// already succeeded; closing the socket stays with the caller in every failure.
int32_t comm_listen_one_sock(comm_lsnr_fdset* set, int32_t sock)
{
    if (sock < 0 || listen(sock, COMM_LSNR_BACKLOG) != 0) {
        int e = sock < 0 ? EBADF : errno;
        aq_printf_inner("ZV Listener's unable to listen on socket: %d\n", e);
        elog_report_ex(ELOG_FATAL, "ZV Listener's unable to listen on socket: %d\n", e);
        return 0;
    }
    if (set != nullptr) {
        // Socket 70 lands in word 1 as bit 6. Negative values were refused above, so the cast
        // cannot turn one into a large number.
        if ((uint32_t)sock < COMM_LSNR_FDSET_WORDS * 64u) {
            set->w[sock / 64] |= (uint64_t)1 << (sock % 64);
            return 1;
        }
        /* Above the bits: a host with many files open must still listen, so the set
         * keeps such descriptors in its list and is waited on with poll. */
        for (uint32_t i = 0; i < set->n_high && i < COMM_LSNR_FDSET_HIGH; i++) {
            if (set->high[i] == sock)
                return 1;
        }
        if (set->n_high >= COMM_LSNR_FDSET_HIGH) {
            elog_report_ex(ELOG_ERROR, "ZV Listener's descriptor set is full, socket %d is not listened on", sock);
            return 0;
        }
        set->high[set->n_high++] = sock;
    }
    return 1;
}

// Returns how many descriptors were stored in ready, 0 on time-out or -1 on failure or bad
// arguments. Those found in the bit words come before those in the list; ready ones beyond n_ready
// are left out, and a later call reports them while they remain ready.
int32_t comm_lsnr_fdset_wait(const comm_lsnr_fdset* set, int32_t timeout_ms, int32_t* ready, int32_t n_ready)
{
    if (set == nullptr || ready == nullptr || n_ready <= 0)
        return -1;
    // Large enough for every bit and every list entry at once, so the fills below need no bounds
    // check of their own.
    struct pollfd fds[COMM_LSNR_FDSET_WORDS * 64 + COMM_LSNR_FDSET_HIGH];
    nfds_t n = 0;
    for (uint32_t w = 0; w < COMM_LSNR_FDSET_WORDS; w++) {
        // Each round takes the lowest set bit and then clears it: 0x41 in word 1 gives descriptors
        // 64 and 70. The loop ends at zero, for which __builtin_ctzll is undefined.
        for (uint64_t bits = set->w[w]; bits != 0; bits &= bits - 1)
            fds[n++] = pollfd{(int)(w * 64 + (uint32_t)__builtin_ctzll(bits)), POLLIN, 0};
    }
    for (uint32_t i = 0; i < set->n_high && i < COMM_LSNR_FDSET_HIGH; i++)
        fds[n++] = pollfd{set->high[i], POLLIN, 0};
    int r = zv_poll_until(fds, (uint32_t)n, timeout_ms < 0 ? ZV_NO_DEADLINE : zv_deadline_in(timeout_ms));
    if (r <= 0)
        return r < 0 ? -1 : 0;
    int32_t k = 0;
    for (nfds_t i = 0; i < n && k < n_ready; i++) {
        // Any event counts, error conditions included, so a broken listening socket is handed back
        // to the caller instead of being passed over.
        if (fds[i].revents != 0)
            ready[k++] = fds[i].fd;
    }
    return k;
}

int32_t comm_lsnr_accept_sock(const int32_t* lsnr_sock, socklen_t addr_len, comm_port* port)
{
    if (lsnr_sock == nullptr || port == nullptr)
        return 0;
    comm_port_init(port);
    struct sockaddr_storage peer;
    // A zero or oversized length falls back to the full storage, which keeps accept4 within the
    // buffer. The address itself is not used here; check_new_connection asks the vio for it.
    socklen_t plen = addr_len > 0 && addr_len <= sizeof peer ? addr_len : (socklen_t)sizeof peer;
    int fd = accept4(*lsnr_sock, reinterpret_cast<struct sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        // When descriptors run out the connection stays queued and the listening socket stays
        // ready, so without the short sleep the accept loop would spin.
        if (e == ENFILE) {
            aq_printf_inner(
                "ENFILE error! The system limit on the total number of open files has been reached.\n");
            elog_report_ex(
                ELOG_WARNING,
                "ENFILE error! The system limit on the total number of open files has been reached.");
            os_thread_sleep(1);
        } else if (e == EMFILE) {
            aq_printf_inner(
                "EMFILE error! The per-process limit of open file descriptors has been reached.\n");
            elog_report_ex(ELOG_WARNING,
                           "EMFILE error! The per-process limit of open file descriptors has been reached.");
            os_thread_sleep(1);
        }
        comm_inet_set_errno(port);
        return 0;
    }
    struct sockaddr_storage own;
    socklen_t olen = sizeof own;
    // The address is not used further; the call only tests the new socket, and a connection that
    // fails it is dropped.
    if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&own), &olen) != 0) {
        int e = errno;
        elog_report_ex(ELOG_ERROR,
                       "comm_lsnr_accept_sock getsockname failed! error code [%d], err_desc [%s].\n", e,
                       strerror(e));
        close(fd);
        return 0;
    }
    // From here the descriptor belongs to the vio, so later failures close it through the vio and
    // not with close(fd).
    zv_vio_setsocket(&port->vio, fd);
    if (!zv_net_init(port)) {
        port->vio.ops.close(&port->vio);
        return 0;
    }
    return 1;
}

// On 0 the port is left open, and closing it is up to the caller. It needs a port that
// comm_lsnr_accept_sock has set up, as it works through the vio's operations.
int32_t check_new_connection(comm_port* port, int32_t tcp_user_timeout, int32_t want_mac)
{
    if (port == nullptr)
        return 0;
    if (port->vio.ops.peer_addr(&port->vio, port->vio.peer_text, &port->port_num, want_mac) != 0)
        return 0;
    port->vio.ops.setkeepalive(&port->vio, 1);
    // A zero time-out leaves the system's setting alone, and other transports are skipped because
    // the option exists for TCP only.
    if (port->vio.type == VIO_TYPE_TCP && tcp_user_timeout != 0)
        viosocket_set_tcp_ack_timeout(&port->vio, tcp_user_timeout);
    return 1;
}

void nsvr_log_port_cflt(int32_t port_num)
{
    (void)port_num;
}

// Answers 1 when the connection is gone, and has then also closed the vio, so the port must not be
// used for traffic afterwards. A null port counts as closed.
int32_t comm_check_port_closed(comm_port* port)
{
    if (port == nullptr)
        return 1;
    int32_t r = viosocket_poll(&port->vio, 0, k_closed_poll_ms);
    if (r == VIO_POLL_TIMEOUT)
        return 0;
    // A socket turns readable both for data and for the peer's end of stream, so only a peek that
    // finds bytes proves the connection alive. It has to be a peek, since bytes taken here would
    // be missing from the next read. A failed poll skips this and counts as closed.
    if (r == VIO_POLL_READY) {
        uint8_t probe[8];
        if (port->vio.ops.peek(&port->vio, probe, sizeof probe) > 0)
            return 0;
    }
    port->vio.ops.close(&port->vio);
    return 1;
}

// Complement of the one's complement sum of the 16-bit words, read in memory order, so the result
// must be stored with memcpy and not byte-swapped. No data at all gives 0xFFFF.
uint16_t comm_icmp_checksum(const void* data, uint32_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t sum = 0;
    uint32_t i = 0;
    // Comparing i + 1 with length, rather than i with length - 1, keeps a zero length from
    // wrapping around.
    for (; i + 1 < length; i += 2) {
        uint16_t w;
        memcpy(&w, p + i, sizeof w);
        sum += w;
    }
    if (i < length) {
        uint16_t w = 0;
        memcpy(&w, p + i, 1); /* the odd byte in its place within a word */
        sum += w;
    }
    // One fold can carry again, hence the loop: 0x2FFFF becomes 0x10001, then 2, and the result is
    // 0xFFFD.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return (uint16_t)~sum;
}

// Answers 0 only when the request cannot be sent or no matching reply is accepted. A check that
// cannot be made (no host, name not resolved, no raw socket, no time-out set) answers 1, so 1 does
// not prove that the host replied.
int32_t comm_self_link_check(int32_t limit_ms, const char* host)
{
    if (host == nullptr || host[0] == '\0')
        return 1;
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
        elog_report_ex(ELOG_WARNING, "comm_self_link_check gethostbyname failed, errno:%d", errno);
        return 1;
    }
    // Only the first address is tried. It is copied because the list is freed before the send, and
    // the AF_INET hint ensures that it is a sockaddr_in.
    struct sockaddr_in to;
    memcpy(&to, res->ai_addr, sizeof to);
    freeaddrinfo(res);

    // Raw sockets need a privilege on Linux, so an unprivileged process ends here with 1.
    int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        elog_report_ex(ELOG_WARNING, "comm_self_link_check create socket failed, errno:%d", errno);
        return 1;
    }
    struct timeval tv = {k_icmp_recv_timeout_s, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
        elog_report_ex(ELOG_WARNING, "comm_self_link_check setsockopt failed, errno:%d", errno);
        close(fd);
        return 1;
    }
    // Only the low 16 bits fit the ICMP field: thread id 70000 becomes 4464. The same cut value is
    // used to match the reply.
    const uint16_t id = (uint16_t)os_thread_self_id();
    uint8_t pkt[COMM_ICMP_ECHO_LEN];
    rvi::comm::icmp_build_echo(pkt, id, k_icmp_seq);
    const int64_t t0 = zv_get_usec_tick_count();
    if (sendto(fd, pkt, sizeof pkt, MSG_NOSIGNAL, reinterpret_cast<struct sockaddr*>(&to), sizeof to) < 0) {
        elog_report_ex(ELOG_WARNING, "comm_self_link_check send msg failed, errno:%d", errno);
        close(fd);
        return 0;
    }
    /* Only our own echo reply from the host counts: the raw socket also
     * sees our request, other processes' pings and every other ICMP
     * packet.  Without a limit the wait is the one receive time-out. */
    const int64_t limit_us = (int64_t)(limit_ms > 0 ? limit_ms : k_icmp_recv_timeout_s * 1000) * 1000;
    uint8_t in[COMM_ICMP_RECV_MAX];
    int32_t result = 0;
    // The limit is looked at only when recv returns, by packet or after its one second. With
    // limit_ms 200 and silence the check therefore ends after about one second, not 200 ms.
    for (;;) {
        ssize_t n = recv(fd, in, sizeof in, 0);
        int64_t used = zv_get_usec_tick_count() - t0;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            elog_report_ex(ELOG_WARNING, "comm_self_link_check recv msg failed, errno:%d", errno);
            break;
        }
        // Tested before the packet is examined, so a reply later than the limit is not accepted,
        // and a steady stream of unrelated ICMP packets cannot keep the loop going.
        if (used > limit_us) {
            if (limit_ms > 0)
                elog_report_ex(ELOG_INFO, "comm_self_link_check timeout, used %lld microseconds.",
                               (long long)used);
            else
                elog_report_ex(ELOG_WARNING, "comm_self_link_check recv msg failed, errno:%d", EAGAIN);
            break;
        }
        if (n > 0 && rvi::comm::icmp_is_echo_reply(in, (uint32_t)n, id, k_icmp_seq, to.sin_addr.s_addr)) {
            result = 1;
            break;
        }
    }
    close(fd);
    return result;
}

} // extern "C"

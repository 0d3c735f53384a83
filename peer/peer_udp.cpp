/* The listening half of reliable UDP and the server end of its connections, run by the library's
 * own transport code. */
#include "peer/peer_udp.h"

#include "peer/peer_sql.h"
#include "peer/peer_wire.h"

#include "comm/viosocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rvi::peer {

namespace {

// Port 0 lets the kernel pick a free port; getsockname then reads back the one really bound, so
// *bound is right either way. On failure *bound stays as it was.
int loopback_socket(uint16_t port, uint16_t* bound, std::string* err)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = std::string("socket: ") + strerror(errno);
        return -1;
    }
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(port);
    socklen_t len = sizeof sin;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sin), len) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
        *err = std::string("UDP on 127.0.0.1: ") + strerror(errno);
        // The message is built before close(), which may overwrite errno.
        close(fd);
        return -1;
    }
    *bound = ntohs(sin.sin_port);
    return fd;
}

vioudp_conn* conn_of(comm_port* port)
{
    return static_cast<vioudp_conn*>(port->vio.udp);
}

/* The message header in a DATA block that starts the request the connection expects next. */
bool first_block_header(const vioudp_conn* c, const uint8_t* pkt, ssize_t n, uint8_t* hdr)
{
    // The size is tested first, so the sequence and length fields are read from received bytes.
    // The casts keep the comparison signed, so a negative n counts as too short.
    if (n < (ssize_t)(VIOUDP_HDR_LEN + head_len) || vioudp_hdr_get_seq(pkt) != c->seq ||
        vioudp_hdr_get_len(pkt) < head_len)
        return false;
    memcpy(hdr, pkt + VIOUDP_HDR_LEN, head_len);
    return true;
}

} // namespace

int peer_udp_listen(uint16_t port, uint16_t* bound, std::string* err)
{
    return loopback_socket(port, bound, err);
}

int peer_udp_accept(int lfd, peer_udp_link* link)
{
    uint8_t req[VIOUDP_RES_MAX];
    sockaddr_in from{};
    socklen_t flen = sizeof from;
    ssize_t n = recvfrom(lfd, req, sizeof req, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &flen);
    if (n <= 0 || flen != sizeof from || from.sin_family != AF_INET)
        return -1;
    if (vioudp_parse_req_conn(req, (uint32_t)n, &link->mode, &link->max_idle, &link->win) != 0)
        return -1;
    // The answer does not carry this port number: the client sees it as the source address of the
    // datagram.
    uint16_t own = 0;
    std::string err;
    int fd = loopback_socket(0, &own, &err);
    if (fd < 0)
        return -1;
    uint8_t ans[VIOUDP_RES_LEN];
    vioudp_build_res_conn(ans, sizeof ans, link->mode, link->max_idle, link->win, 0);
    // connect() must come before send(), which names no destination. It also makes the kernel drop
    // datagrams from other senders on this socket.
    if (connect(fd, reinterpret_cast<sockaddr*>(&from), flen) != 0 ||
        send(fd, ans, sizeof ans, MSG_NOSIGNAL) != (ssize_t)sizeof ans) {
        close(fd);
        return -1;
    }
    return fd;
}

bool peer_udp_port_init(comm_port* port, int fd, const peer_udp_link& link, vioudp_sys* sys)
{
    comm_port_init2(port, VIO_TYPE_UDP, 0);
    // The copy is numbered 3 or higher, so it cannot land on a closed standard stream. Both
    // descriptors name one socket, which is why a shutdown of the caller's fd reaches this one.
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0)
        return false;
    zv_vio_setsocket(&port->vio, own);
    if (vioudp_udp_create(nullptr, &port->vio, sys, 0, link.mode, link.max_idle, link.win) != 1) {
        viosocket_close_low(&port->vio, 1);
        return false;
    }
    rvi::comm::udp_detect_start_once(sys);
    return true;
}

bool peer_udp_wait(comm_port* port, const std::atomic<bool>& stop, int tick_ms, uint32_t idle_ms,
                   uint8_t* hdr)
{
    vioudp_conn* c = conn_of(port);
    memset(hdr, 0, head_len);
    if (c == nullptr)
        return false;
    /* A block of this request came in while the last answer was still going out. */
    if (c->saved_len > 0) {
        // The result is ignored on purpose: a block that is not a first one leaves hdr zeroed, and
        // the caller still has to read it.
        first_block_header(c, c->saved, c->saved_len, hdr);
        return true;
    }
    // The deadline is set once per call, so probes do not extend it: with idle_ms 30000, a probe
    // after 20 seconds leaves 10.
    const uint64_t idle_end = peer_now_ms() + idle_ms;
    uint8_t pkt[VIOUDP_PKT_MAX];
    while (!stop.load()) {
        if (port->vio.type != VIO_TYPE_UDP) /* closed by the detect thread */
            return false;
        const int w = peer_poll_tick((int)port->vio.sd, tick_ms, idle_end);
        if (w < 0)
            return false;
        if (w == 0)
            continue;
        // Peeking leaves a DATA block queued for the transport's own receive path, which has to
        // read it whole.
        ssize_t n = recv((int)port->vio.sd, pkt, sizeof pkt, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) /* a failure, or the socket shut down */
            return false;
        const uint8_t type = vioudp_hdr_get_type(pkt);
        if (type == VIOUDP_DATA) {
            first_block_header(c, pkt, n, hdr);
            return true;
        }
        // Whatever is not DATA is taken off the queue here; otherwise the next peek would return
        // the same datagram and the loop would spin.
        if (recv((int)port->vio.sd, pkt, sizeof pkt, MSG_DONTWAIT) < 0)
            continue;
        if (type == VIOUDP_DISCONN)
            return false;
        // A probe with another sequence number or a short length is dropped without an answer. A
        // matching one that cannot be answered ends the wait.
        if (type == VIOUDP_DETECT && n >= VIOUDP_CTL_LEN && vioudp_hdr_get_seq(pkt) == c->seq &&
            vioudp_resp_detect(port, c->seq, vioudp_hdr_get_tc(pkt)) != 1)
            return false;
    }
    return false;
}

void peer_udp_close(comm_port* port)
{
    if (port->vio.ops.close != nullptr)
        port->vio.ops.close(&port->vio);
}

} // namespace rvi::peer

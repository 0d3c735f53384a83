/*
 * Carries out the vio operations for plain sockets: reading, sending, socket options, time limits,
 * peer address, polling and closing. The socket calls get their descriptor through fd_of, which
 * turns a missing or closed vio into -1. The configured limits live in recv_limit and send_limit;
 * viosocket_arm temporarily shortens the kernel's timeouts to fit a call's deadline, and
 * viosocket_disarm puts the configured ones back. Closing marks the vio closed and zeroes its
 * descriptor, so repeating it does nothing.
 */
#include "comm/viosocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include "comm/comm_mac.h"
#include "comm/vioudp.h"
#include "errlog/elog.h"
#include "util/aq_print.h"
#include "util/poll_wait.h"

namespace {

// Descriptor 0 counts as no socket, which matches viosocket_close_low leaving sd at 0.
int fd_of(const vio* v)
{
    return v == nullptr || v->sd <= 0 ? -1 : (int)v->sd;
}

// Caps a request at SSIZE_MAX, so that the byte count always fits the signed result. Callers must
// accept a short count anyway.
size_t io_len(uint64_t len)
{
    return len > (uint64_t)SSIZE_MAX ? (size_t)SSIZE_MAX : (size_t)len;
}

int set_int_opt(int fd, int level, int name, int value)
{
    return setsockopt(fd, level, name, &value, sizeof value);
}

} // namespace

extern "C" {

// Has to be read straight after the failing operation, before another library call can overwrite
// errno.
int32_t viosocket_errno(void)
{
    return errno;
}

int64_t viosocket_recv(vio* v, void* buf, uint64_t len)
{
    int fd = fd_of(v);
    if (fd < 0)
        return -1;
    return read(fd, buf, io_len(len));
}

// Leaves the bytes queued for the next viosocket_recv and never waits: with nothing queued it
// gives -1 and errno EAGAIN.
int64_t viosocket_peek(vio* v, void* buf, uint64_t len)
{
    int fd = fd_of(v);
    if (fd < 0)
        return -1;
    return recv(fd, buf, io_len(len), MSG_PEEK | MSG_DONTWAIT);
}

int64_t viosocket_send(vio* v, const void* data, uint64_t len)
{
    int fd = fd_of(v);
    if (fd < 0)
        return -1;
    /* MSG_NOSIGNAL: a peer gone answers EPIPE here, never a SIGPIPE to the host's process */
    return send(fd, data, io_len(len), MSG_NOSIGNAL);
}

// Gathers cnt buffers into one send and may take only part of them, so the caller has to advance
// through iov by the returned count. A nonzero nowait makes just this call non-blocking; the
// socket's own mode is unchanged.
int64_t viosocket_sendv(vio* v, const struct iovec* iov, int32_t cnt, int32_t nowait)
{
    int fd = fd_of(v);
    if (fd < 0 || cnt < 1)
        return -1;
    struct msghdr m;
    memset(&m, 0, sizeof m);
    m.msg_iov = const_cast<struct iovec*>(iov);
    m.msg_iovlen = (size_t)cnt;
    /* MSG_NOSIGNAL as in viosocket_send */
    return sendmsg(fd, &m, MSG_NOSIGNAL | (nowait != 0 ? MSG_DONTWAIT : 0));
}

// A refused TCP_NODELAY is only logged; the result depends on SO_LINGER alone.
int32_t viosocket_setnodelay(vio* v)
{
    int fd = fd_of(v);
    if (fd < 0)
        return -1;
    if (set_int_opt(fd, IPPROTO_TCP, TCP_NODELAY, 1) != 0) {
        aq_printf_inner("warning: Couldn't set socket option for set nodelay.\n");
        elog_report_ex(ELOG_WARNING, "Couldn't set socket option for set nodelay.\n");
    }
    /* closing never waits for unsent data */
    struct linger lg;
    lg.l_onoff = 1;
    lg.l_linger = 0;
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) {
        aq_printf_inner("warning: Couldn't set socket option for SO_LINGER.\n");
        elog_report_ex(ELOG_WARNING, "Couldn't set socket option for SO_LINGER.\n");
        return -1;
    }
    return 0;
}

int32_t viosocket_setkeepalive(vio* v, int32_t on)
{
    int fd = fd_of(v);
    if (fd < 0)
        return -1;
    if (set_int_opt(fd, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0) != 0) {
        aq_printf_inner("warning: Couldn't set socket option for set keeplive.\n");
        elog_report_ex(ELOG_WARNING, "Couldn't set socket option for set keeplive.\n");
        return -1;
    }
    // These three only tune the probing. If one is refused, keepalive is still on with the
    // system's value for it, so the call still succeeds.
    if (on) {
        if (set_int_opt(fd, IPPROTO_TCP, TCP_KEEPIDLE, VIO_KEEPALIVE_IDLE_S) != 0)
            elog_report_ex(ELOG_WARNING, "Couldn't set TCP option for TCP_KEEPIDLE.\n");
        if (set_int_opt(fd, IPPROTO_TCP, TCP_KEEPINTVL, VIO_KEEPALIVE_INTVL_S) != 0)
            elog_report_ex(ELOG_WARNING, "Couldn't set TCP option for TCP_KEEPINTVL.\n");
        if (set_int_opt(fd, IPPROTO_TCP, TCP_KEEPCNT, VIO_KEEPALIVE_CNT) != 0)
            elog_report_ex(ELOG_WARNING, "Couldn't set TCP option for TCP_KEEPCNT.\n");
    }
    return 0;
}

int32_t viosocket_set_tcp_ack_timeout(vio* v, int32_t seconds)
{
    int fd = fd_of(v);
    if (fd < 0)
        return -1;
    /* the option takes milliseconds; a negative or oversized value is
     * refused rather than wrapped */
    int64_t ms = (int64_t)seconds * 1000;
    // The product is formed in 64 bits, so the range test sees the true value: 2147483 s gives
    // 2147483000 ms and passes, 2147484 s gives 2147484000 and exceeds INT_MAX. Zero selects the
    // system's default.
    if (ms < 0 || ms > INT_MAX || set_int_opt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, (int)ms) != 0) {
        aq_printf_inner("warning: Couldn't set socket option for set TCP_USER_TIMEOUT.\n");
        elog_report_ex(ELOG_WARNING, "Couldn't set socket option for set TCP_USER_TIMEOUT.\n");
        return -1;
    }
    return 0;
}

// Sets the lasting limit for one direction, in milliseconds; 0 means wait without limit. An IPC
// vio reports success with nothing changed or stored.
int32_t viosocket_settimeout(vio* v, int32_t which, uint32_t ms)
{
    if (v == nullptr)
        return -1;
    if (v->type == VIO_TYPE_IPC)
        return 0;
    int fd = fd_of(v);
    int r = -1;
    if (fd >= 0 && (which == VIO_TIMEOUT_RECV || which == VIO_TIMEOUT_SEND)) {
        struct timeval tv;
        // For example, 1500 ms becomes 1 s and 500000 us.
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (suseconds_t)(ms % 1000) * 1000;
        r = setsockopt(fd, SOL_SOCKET, which == VIO_TIMEOUT_RECV ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv);
    } else {
        errno = fd < 0 ? EBADF : EINVAL;
    }
    // The limit is recorded only after the kernel took it, because viosocket_arm and
    // viosocket_disarm rely on these fields to know the configured timeout.
    if (r == 0) {
        if (which == VIO_TIMEOUT_RECV)
            v->recv_limit = ms;
        else
            v->send_limit = ms;
        return 0;
    }
    // Saved because the two logging calls may change errno, which the caller reads after the
    // failure.
    int err = errno;
    aq_printf_inner("warning: Couldn't set socket option for set timeout: %u, err_code: %d.\n", ms, err);
    elog_report_ex(ELOG_WARNING,
                   "warning: Couldn't set socket option for set timeout: %u, err_code: %d, which:%d, "
                   "r:%d.\n",
                   ms, err, which, r);
    errno = err;
    return r;
}

// Prepares one blocking receive or send under the call's deadline. Returns 0 only when no time is
// left; otherwise 1, even if the kernel refused the shorter timeout.
int32_t viosocket_arm(vio* v, int32_t which)
{
    if (v == nullptr || v->deadline == 0)
        return 1;
    const int32_t left = vio_call_left(v);
    if (left == 0)
        return 0;
    const uint32_t limit = which == VIO_TIMEOUT_RECV ? v->recv_limit : v->send_limit;
    const uint32_t bit = which == VIO_TIMEOUT_RECV ? 1u : 2u;
    int fd = fd_of(v);
    // A configured limit that already fits the remaining time needs no system call. If the
    // direction is armed, however, the kernel holds a value from an earlier step, so it must be
    // set again.
    if (fd < 0 || (limit != 0 && limit <= (uint32_t)left && (v->armed & bit) == 0))
        return 1;
    // The smaller of limit and time left, with limit 0 meaning none: limit 5000 and left 3000 give
    // 3000, limit 0 and left 3000 also give 3000.
    const uint32_t ms = limit != 0 && limit < (uint32_t)left ? limit : (uint32_t)left;
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (suseconds_t)(ms % 1000) * 1000;
    // The bit (1 receive, 2 send) records that the kernel's timeout no longer matches the
    // configured one, which tells viosocket_disarm what to restore.
    if (setsockopt(fd, SOL_SOCKET, which == VIO_TIMEOUT_RECV ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv) ==
        0)
        v->armed |= bit;
    return 1;
}

void viosocket_disarm(vio* v)
{
    if (v == nullptr || v->armed == 0)
        return;
    const int fd = fd_of(v);
    // Visits bit 1, then bit 2, restoring only the directions that were armed. A configured limit
    // of 0 writes a zero timeval, which makes the socket wait without limit again.
    for (uint32_t bit = 1; bit <= 2 && fd >= 0; bit <<= 1) {
        if ((v->armed & bit) == 0)
            continue;
        const uint32_t ms = bit == 1 ? v->recv_limit : v->send_limit;
        struct timeval tv;
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (suseconds_t)(ms % 1000) * 1000;
        setsockopt(fd, SOL_SOCKET, bit == 1 ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv);
    }
    v->armed = 0;
}

// Returns 0 on success and 1 on failure. text may be null, otherwise it needs room for
// INET6_ADDRSTRLEN bytes; port may be null too. A family other than IPv4 or IPv6 yields an empty
// text and port 0.
int32_t viosocket_peer_addr(vio* v, char* text, uint16_t* port, int32_t want_mac)
{
    int fd = fd_of(v);
    if (fd < 0)
        return 1;
    socklen_t len = sizeof v->peer_addr;
    memset(v->peer_addr, 0, sizeof v->peer_addr);
    if (getpeername(fd, reinterpret_cast<struct sockaddr*>(v->peer_addr), &len) != 0) {
        int err = errno;
        aq_printf_inner("viosocket_peer_addr getpeername error: %d\n", err);
        elog_report_ex(ELOG_WARNING, "viosocket_peer_addr getpeername error: %d\n", err);
        return 1;
    }
    char buf[INET6_ADDRSTRLEN] = "";
    uint16_t p = 0;
    sa_family_t family;
    // The address is copied out of the raw buffer into typed structures, which avoids alignment
    // and aliasing trouble.
    memcpy(&family, v->peer_addr, sizeof family);
    if (family == AF_INET) {
        struct sockaddr_in sin;
        memcpy(&sin, v->peer_addr, sizeof sin);
        p = ntohs(sin.sin_port);
        zv_vio_inet_ntoa(sin.sin_addr.s_addr, buf); // inet_ntop's text
    } else if (family == AF_INET6) {
        struct sockaddr_in6 sin6;
        memcpy(&sin6, v->peer_addr, sizeof sin6);
        p = ntohs(sin6.sin6_port);
        inet_ntop(AF_INET6, &sin6.sin6_addr, buf, sizeof buf);
    }
    if (text != nullptr)
        memcpy(text, buf, strlen(buf) + 1);
    if (port != nullptr)
        *port = p;
    if (want_mac)
        zv_vio_get_mac(v);
    return 0;
}

// The type doubles as the guard against a second close. The UDP part is torn down first, while
// type and sd still hold their values, and lock is passed on to it.
int32_t viosocket_close_low(vio* v, int32_t lock)
{
    if (v == nullptr || v->type == VIO_TYPE_CLOSED)
        return 0;
    if (v->udp != nullptr)
        vioudp_udp_destroy(v, lock);
    v->type = VIO_TYPE_CLOSED;
    if (v->sd > 0) {
        int64_t sd = v->sd;
        // Cleared before closing, so the vio no longer names a descriptor number the system may
        // hand out again.
        v->sd = 0;
        return vio_close_sock(sd);
    }
    return 0;
}

int32_t viosocket_close(vio* v)
{
    return viosocket_close_low(v, 1);
}

void viosocket_free(vio*) {}

int32_t viounixsocket_peer_addr(vio*, char*, uint16_t*, int32_t)
{
    return 1;
}

int32_t viounixsocket_settimeout(vio*, int32_t, uint32_t)
{
    return 0;
}

int32_t vio_close_sock(int64_t sd)
{
    if (sd < 0 || sd > INT_MAX)
        return -1;
    // Acts on the connection itself, so it ends even if another descriptor refers to it. Its
    // result is ignored, since an unconnected socket fails here and must still be closed.
    shutdown((int)sd, SHUT_RDWR);
    return close((int)sd) == 0 ? 0 : -1;
}

// The path is removed even when closing failed; the result reports the close alone.
int32_t vio_close_unix_sock(int64_t sd, const char* path)
{
    int32_t r = vio_close_sock(sd);
    if (path != nullptr && path[0] != '\0')
        unlink(path);
    return r;
}

} // extern "C"

namespace {

// Waits for input and translates the outcome into a VIO_POLL_ code. in_call selects vio_poll_fd,
// which also gets the vio, over the plain wait on the descriptor.
int32_t poll_input(vio* v, int64_t wait_ms, bool in_call)
{
    int fd = fd_of(v);
    if (fd < 0)
        return VIO_POLL_FAILED;
    if (wait_ms > INT_MAX)
        wait_ms = INT_MAX;
    // A negative wait becomes a single immediate check, not an endless one.
    if (wait_ms < 0)
        wait_ms = 0;
    int16_t revents = 0;
    const int64_t deadline = zv_deadline_in(wait_ms);
    int r = in_call ? vio_poll_fd(v, fd, POLLIN | POLLPRI, deadline, &revents)
                    : zv_poll_fd_until(fd, POLLIN | POLLPRI, deadline, &revents);
    // Tested ahead of the sign check, so that a cut wait is never reported as a failure.
    if (r == VIO_WAIT_CUT)
        return VIO_POLL_CUT;
    if (r < 0)
        return VIO_POLL_FAILED;
    if (r == 0)
        return VIO_POLL_TIMEOUT;
    if (revents & (POLLERR | POLLNVAL))
        return VIO_POLL_FAILED;
    // A hang-up with data still queued also sets POLLIN and counts as ready, so the remaining
    // bytes can be read.
    if (revents & (POLLIN | POLLPRI))
        return VIO_POLL_READY;
    return VIO_POLL_FAILED; /* hung up with nothing left to read */
}

} // namespace

extern "C" {

int32_t viosocket_poll(vio* v, int32_t seconds, int32_t milliseconds)
{
    // Widened before multiplying, so large second counts do not overflow: 3 and 250 give 3250 ms.
    return poll_input(v, (int64_t)seconds * 1000 + milliseconds, false);
}

int32_t viosocket_poll_call(vio* v, int32_t milliseconds)
{
    return poll_input(v, milliseconds, true);
}

} // extern "C"

namespace rvi::comm {

int32_t viosocket_errno_slot(vio*)
{
    return viosocket_errno();
}

} // namespace rvi::comm

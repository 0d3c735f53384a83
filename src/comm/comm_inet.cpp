#include "comm/comm_inet.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "comm/viosocket.h"
#include "errlog/elog.h"
#include "util/aq_print.h"
#include "util/poll_wait.h"

namespace c = rvi::comm;

namespace {

/* Descriptors 0, 1 and 2 are never used for a connection (a process that
 * closed its standard streams would otherwise write frames to them): they
 * are held aside while another socket is made, and closed afterwards. */
struct LowFds {
    int fds[3];
    int n = 0;

    ~LowFds()
    {
        for (int i = 0; i < n; ++i)
            vio_close_sock(fds[i]);
    }

    int make_socket(int family, int type, int protocol)
    {
        for (;;) {
            /* close-on-exec from its creation: no program the host runs inherits a session */
            int fd = socket(family, type | SOCK_CLOEXEC, protocol);
            if (fd < 0 || fd > 2)
                return fd;
            if (n == 3) { /* cannot happen: a fourth low descriptor */
                close(fd);
                errno = EMFILE;
                return -1;
            }
            fds[n++] = fd;
        }
    }
};

constexpr int32_t k_unix_retry_ms = 10; /* a Unix-domain listener's full queue is asked again */

/* The socket in or out of non-blocking mode; the flags it had, or -1. */
int set_nonblocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return -1;
    return flags;
}

void put_flags(int fd, int flags)
{
    const int err = errno;
    fcntl(fd, F_SETFL, flags);
    errno = err;
}

/* A TCP connect under way, waited for within the deadline (the connect time-out) and the port's
 * call.  Woken with no error, the socket is connected unless a kill shut it down before its
 * connect began (it then has no peer). */
int wait_connected(const vio* v, int fd, int64_t deadline)
{
    const int32_t p = vio_poll_fd(v, fd, POLLOUT, deadline, nullptr);
    if (p <= 0) {
        if (p == 0)
            errno = EINPROGRESS; /* what a connect that ran out of its time-out answers */
        return -1;
    }
    int soerr = 0;
    socklen_t sl = sizeof soerr;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &sl) != 0)
        return -1;
    if (soerr != 0) {
        errno = soerr;
        return -1;
    }
    struct sockaddr_storage peer;
    socklen_t pl = sizeof peer;
    if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &pl) != 0) {
        errno = vio_call_broken(v) ? ECONNABORTED : ENOTCONN;
        return -1;
    }
    return 0;
}

/* The connect, bounded by the connect time-out (timeout_ms; 0 none) and by the port's call (its
 * deadline, and a kill: a blocked connect is woken by neither, so the socket connects without
 * blocking and is waited on with poll, in steps that look at the kill).  A signal handler neither
 * ends nor lengthens the wait.  A Unix-domain listener whose queue is full refuses a connect that
 * does not block (EAGAIN; a blocking one it would hold with no time limit): it is asked again
 * every k_unix_retry_ms until the time is up.  The socket blocks again afterwards.  0, or -1 with
 * errno. */
int connect_fd(const vio* v, int fd, const struct sockaddr* addr, socklen_t len, int32_t timeout_ms)
{
    const int64_t deadline = timeout_ms > 0 ? zv_deadline_in(timeout_ms) : ZV_NO_DEADLINE;
    if (vio_call_left(v) == 0)
        return -1;
    const int flags = set_nonblocking(fd);
    if (flags < 0)
        return -1;
    const bool unix_socket = addr->sa_family == AF_UNIX;
    int r;
    for (;;) {
        r = connect(fd, addr, len);
        if (r == 0)
            break;
        if (!unix_socket && (errno == EINPROGRESS || errno == EINTR)) {
            r = wait_connected(v, fd, deadline);
            break;
        }
        if (!unix_socket || (errno != EAGAIN && errno != EINTR))
            break;
        const int64_t step = zv_deadline_in(k_unix_retry_ms);
        const bool last = deadline != ZV_NO_DEADLINE && deadline <= step;
        if (vio_poll_fd(v, -1, 0, last ? deadline : step, nullptr) < 0)
            break; /* the call is over (errno set) */
        if (last) {
            errno = EAGAIN;
            break;
        }
    }
    put_flags(fd, flags);
    return r;
}

using Attempt = rvi::comm::zone_try;

Attempt try_once(comm_port* port, const char* host, uint16_t port_num, int32_t report, bool more_zones)
{
    const size_t hn = strnlen(host, sizeof port->server_name - 1);
    memcpy(port->server_name, host, hn);
    port->server_name[hn] = '\0';

    // A dotted IPv4 address needs no resolver: its address is made here, as the resolver would
    // make it (the resolver's parse and its allocations were a tenth of a login's work).  Any
    // other text (a name, IPv6, the short IPv4 forms) is resolved.
    struct sockaddr_in sin4;
    memset(&sin4, 0, sizeof sin4);
    struct addrinfo* res = nullptr;
    int family = AF_INET;
    int socktype = SOCK_STREAM;
    int protocol = IPPROTO_TCP;
    const struct sockaddr* addr = reinterpret_cast<const struct sockaddr*>(&sin4);
    socklen_t addr_len = sizeof sin4;
    if (inet_pton(AF_INET, host, &sin4.sin_addr) == 1) {
        sin4.sin_family = AF_INET;
        sin4.sin_port = htons(port_num);
    } else {
        char service[8];
        snprintf(service, sizeof service, "%d", (int)port_num);
        struct addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        if (getaddrinfo(host, service, &hints, &res) != 0 || res == nullptr) {
            if (res != nullptr)
                freeaddrinfo(res);
            aq_printf_inner("comm_inet_server_connect_port cannot get the address information, servername is %s, "
                            "port is %s.\n",
                            host, service);
            if (report)
                elog_report_ex(
                    ELOG_WARNING,
                    "comm_inet_server_connect_port cannot get the address information, servername is %s, "
                    "port is %s.\n",
                    host, service);
            return Attempt::failed;
        }
        family = res->ai_family;
        socktype = res->ai_socktype;
        protocol = res->ai_protocol;
        addr = res->ai_addr;
        addr_len = res->ai_addrlen;
    }

    LowFds low;
    int fd = low.make_socket(family, socktype, protocol);
    if (fd < 0) {
        int err = errno;
        if (res != nullptr)
            freeaddrinfo(res);
        c::port_set_error(port, CR_IPSOCK_ERROR, zv_client_errors[CR_IPSOCK_ERROR - CR_ERROR_FIRST], err);
        if (report)
            elog_report_ex(ELOG_WARNING, "%s", port->err_text);
        return Attempt::failed;
    }
    zv_vio_setsocket(&port->vio, fd);
    int r;
    if (port->connect_timeout > 0)
        port->vio.ops.settimeout(&port->vio, VIO_TIMEOUT_SEND, (uint32_t)port->connect_timeout);
    r = connect_fd(&port->vio, fd, addr, addr_len, port->connect_timeout);
    int err = errno;
    if (res != nullptr)
        freeaddrinfo(res);
    if (r == 0)
        return Attempt::connected;
    if (more_zones) {
        zv_vio_setsocket(&port->vio, 0);
        vio_close_sock(fd);
        return Attempt::next_zone;
    }
    c::port_set_error(port, CR_CONN_HOST_ERROR, zv_client_errors[CR_CONN_HOST_ERROR - CR_ERROR_FIRST], host,
                      (int)port_num, err);
    if (report)
        elog_report_ex(ELOG_ERROR, "%s", port->err_text);
    return Attempt::failed;
}

} // namespace

int rvi::comm::socket_above_stdio(int family, int type, int protocol)
{
    LowFds low;
    return low.make_socket(family, type, protocol);
}

rvi::comm::zone_try rvi::comm::connect_by_zone(void* env, const char* srv, comm_zid_adapt* zids,
                                               zone_try_fn attempt, void* ctx)
{
    /* Zone mode: a link-local IPv6 server without a zone id, and zone ids to
     * try.  A server text too long for the host buffer cannot be one. */
    char host[COMM_HOST_TEXT_LEN + 1];
    comm_zid_t ids[COMM_ZID_MAX];
    uint32_t n_ids = 0;
    bool zone = zids != nullptr && zv_vio_is_ipv6_link_local(srv) && strchr(srv, '%') == nullptr &&
                strlen(srv) <= COMM_HOST_TEXT_LEN;
    bool learned = false;
    if (zone) {
        snprintf(host, sizeof host, "%s", srv);
        if (comm_search_zid_from_lst(zids, host, srv))
            learned = true;
        else if ((n_ids = comm_zid_adapt_snapshot(zids, ids)) == 0)
            zone = false;
    }
    if (!zone || learned)
        return attempt(ctx, learned ? host : srv, false);
    zone_try a = zone_try::failed;
    for (uint32_t used = 0; used < n_ids; ++used) {
        /* "server%zone", cut at COMM_HOST_TEXT_LEN characters */
        if (snprintf(host, sizeof host, "%s%%%s", srv, ids[used]) < 0)
            host[0] = '\0';
        a = attempt(ctx, host, used + 1 < n_ids);
        if (a == zone_try::connected)
            comm_add_ipv6_zid_lst(env, srv, ids[used], zids);
        if (a != zone_try::next_zone)
            break;
    }
    return a;
}

extern "C" {

int32_t comm_inet_server_connect_port(void* env, comm_port* port, const char* server, uint16_t port_num,
                                      int32_t report, comm_zid_adapt* zids)
{
    if (port == nullptr)
        return 0;
    const char* srv = server != nullptr && server[0] != '\0' ? server : "127.0.0.1";
    if (port_num == 0)
        port_num = COMM_DEFAULT_PORT;
    port->port_num = port_num;

    struct Ctx {
        comm_port* port;
        uint16_t port_num;
        int32_t report;
    } ctx{port, port_num, report};
    auto attempt = [](void* p, const char* host, bool more) {
        Ctx* x = static_cast<Ctx*>(p);
        return try_once(x->port, host, x->port_num, x->report, more);
    };
    Attempt a = c::connect_by_zone(env, srv, zids, attempt, &ctx);
    if (a != Attempt::connected) {
        if (port->vio.sd > 0)
            port->vio.ops.close(&port->vio);
        c::port_close_tls(port);
        return 0;
    }
    zv_net_init(port);
    port->vio.ops.setkeepalive(&port->vio, 1);
    if (port->tcp_user_timeout != 0)
        viosocket_set_tcp_ack_timeout(&port->vio, port->tcp_user_timeout);
    return 1;
}

int32_t comm_unix_socket_server_connect(comm_port* port, const char* path, int32_t report)
{
    if (port == nullptr)
        return 0;
    if (path == nullptr)
        path = "";
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        c::port_set_error(port, CR_SOCKET_CREATE_ERROR,
                          zv_client_errors[CR_SOCKET_CREATE_ERROR - CR_ERROR_FIRST], errno);
        if (report)
            elog_report_ex(ELOG_WARNING, "%s", port->err_text);
        return 0;
    }
    struct sockaddr_un sun;
    memset(&sun, 0, sizeof sun);
    sun.sun_family = AF_UNIX;
    size_t len = strnlen(path, COMM_UNIX_PATH_MAX + 1);
    int r = -1;
    if (len > COMM_UNIX_PATH_MAX || len == 0) {
        /* never copied into the address: a longer path would be cut or
         * overrun the path field */
        errno = len == 0 ? ENOENT : ENAMETOOLONG;
    } else {
        memcpy(sun.sun_path, path, len);
        r = connect_fd(&port->vio, fd, reinterpret_cast<struct sockaddr*>(&sun),
                       (socklen_t)(offsetof(struct sockaddr_un, sun_path) + len), port->connect_timeout);
    }
    if (r == 0) {
        zv_vio_setsocket(&port->vio, fd);
        return 1;
    }
    c::port_set_error(port, CR_CONNECTION_ERROR, zv_client_errors[CR_CONNECTION_ERROR - CR_ERROR_FIRST], path,
                      errno);
    if (report) {
        aq_printf_inner("%s\n", port->err_text);
        elog_report_ex(ELOG_ERROR, "%s", port->err_text);
    }
    vio_close_sock(fd);
    return 0;
}

uint32_t comm_get_host_addr(const char* host)
{
    if (host == nullptr)
        return 0xFFFFFFFFu;
    in_addr_t a = inet_addr(host);
    if (a != INADDR_NONE)
        return a;
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    struct addrinfo* res = nullptr;
    uint32_t out = 0xFFFFFFFFu;
    if (getaddrinfo(host, nullptr, &hints, &res) == 0 && res != nullptr)
        out = reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    if (res != nullptr)
        freeaddrinfo(res);
    return out;
}

int32_t comm_inet_init(void)
{
    return 1;
}

void comm_inet_destroy(void*) {}

} // extern "C"

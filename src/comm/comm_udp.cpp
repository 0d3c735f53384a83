/*
 * Opens, uses and closes datagram sockets whose state lives in a caller's comm_udp_port. The init
 * functions set sock to -1 first and store the descriptor as their last fallible work is done, so
 * a failed init leaves -1, the value the send, receive and destroy calls test before touching the
 * socket. The address kept by an init is the remote peer on a send port and the local bound
 * address on a receive port; comm_udp_sendto sends to whatever is kept there. Inits answer 0 on
 * success and 1 on failure.
 */
#include "comm/comm_udp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "errlog/elog.h"
#include "util/aq_print.h"

namespace {

// The membership request is copied as raw bytes into the port and back at destroy, so a different
// layout must stop the build.
static_assert(sizeof(struct ip_mreq) == 8, "membership request size");
static_assert(sizeof(struct sockaddr_storage) == COMM_UDP_ADDR_LEN, "address area size");

// Bounds how long a blocking send or receive may wait; when the time runs out the socket call
// fails with EAGAIN instead of hanging.
bool set_timeout(int fd, int which)
{
    struct timeval tv = {COMM_UDP_TIMEOUT_S, 0};
    return setsockopt(fd, SOL_SOCKET, which, &tv, sizeof tv) == 0;
}

bool set_multicast_ttl(int fd, uint8_t ttl)
{
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0)
        return true;
    aq_printf_inner("Set MULTICAST TTL failed!\n");
    aq_perror_inner("Set MULTICAST TTL failed!");
    return false;
}

/* The numeric host's first datagram address, or null. */
struct addrinfo* resolve(const char* host, uint16_t port_num, int flags)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | flags;
    // Room for the longest port text, "65535", and its terminator.
    char service[8];
    snprintf(service, sizeof service, "%u", (unsigned)port_num);
    struct addrinfo* res = nullptr;
    if (host == nullptr || getaddrinfo(host, service, &hints, &res) != 0)
        return nullptr;
    return res;
}

void keep_addr(comm_udp_port* port, const struct sockaddr* a, socklen_t len)
{
    // Clearing first keeps bytes of an earlier, longer address from surviving behind a shorter
    // one.
    memset(port->addr, 0, sizeof port->addr);
    memcpy(port->addr, a, len <= sizeof port->addr ? len : sizeof port->addr);
}

// The address length is not stored, so it is derived from the family at the start of the kept
// address: 28 bytes for IPv6, otherwise 16 for IPv4.
socklen_t addr_len(const comm_udp_port* port)
{
    sa_family_t f;
    memcpy(&f, port->addr, sizeof f);
    return f == AF_INET6 ? (socklen_t)sizeof(struct sockaddr_in6) : (socklen_t)sizeof(struct sockaddr_in);
}

// For failures after socket() succeeded: releases the descriptor, which the port does not hold
// yet, and returns the init functions' failure code.
int32_t fail_close(comm_udp_port* port, int fd)
{
    close(fd);
    port->sock = -1;
    return 1;
}

} // namespace

extern "C" {

int32_t comm_udp_send_port_init(comm_udp_port* port, const char* host, uint16_t port_num, uint16_t mode,
                                uint8_t ttl)
{
    if (port == nullptr)
        return 1;
    port->sock = -1;
    struct addrinfo* res = resolve(host, port_num, 0);
    if (res == nullptr) {
        aq_printf_inner("Can not get the remote address information\n");
        return 1;
    }
    int fd = socket(res->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        aq_printf_inner("UDP send socket create error:%d\n", errno);
        freeaddrinfo(res);
        return 1;
    }
    set_timeout(fd, SO_SNDTIMEO);
    // The TTL option is an IPv4 one, so an IPv6 destination keeps the system's default hop limit
    // and ttl is ignored.
    if (res->ai_family == AF_INET && mode == COMM_UDP_MODE_MULTICAST && !set_multicast_ttl(fd, ttl)) {
        freeaddrinfo(res);
        return fail_close(port, fd);
    }
    // ai_addr points into the resolved list, so it must be copied before freeaddrinfo.
    keep_addr(port, res->ai_addr, res->ai_addrlen);
    freeaddrinfo(res);
    port->sock = fd;
    port->mode = mode;
    return 0;
}

int32_t comm_udp_recv_port_init_not_null(comm_udp_port* port, const char* host, uint16_t port_num)
{
    if (port == nullptr)
        return 1;
    port->sock = -1;
    struct addrinfo* res = resolve(host, port_num, AI_PASSIVE);
    if (res == nullptr) {
        aq_printf_inner("Can not get the local address information: %d\n", errno);
        return 1;
    }
    int fd = socket(res->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        aq_printf_inner("UDP recv socket create error:%d\n", errno);
        freeaddrinfo(res);
        return 1;
    }
    // A missing timeout is only warned about; the port still opens, but its receives may then
    // block without limit.
    if (!set_timeout(fd, SO_RCVTIMEO))
        aq_printf_inner("warning: Couldn't set socket option for set timeout.\n");
    if (bind(fd, res->ai_addr, res->ai_addrlen) != 0) {
        aq_printf_inner("UDP recv can not bind port %d!\n", (int)port_num);
        aq_perror_inner("Err:");
        freeaddrinfo(res);
        return fail_close(port, fd);
    }
    keep_addr(port, res->ai_addr, res->ai_addrlen);
    freeaddrinfo(res);
    port->sock = fd;
    return 0;
}

int32_t comm_udp_recv_port_init_null(comm_udp_port* port, const char* group, uint16_t port_num, uint16_t mode,
                                     uint8_t ttl)
{
    if (port == nullptr)
        return 1;
    port->sock = -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        aq_printf_inner("UDP recv socket create error:%d\n", errno);
        return 1;
    }
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    // Binding to the wildcard address accepts datagrams for the port on every local IPv4 address,
    // and those sent to a joined group.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port_num);
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) {
        aq_printf_inner("UDP recv can not bind port: %d!\n", (int)port_num);
        aq_perror_inner("binding datagram socket err");
        return fail_close(port, fd);
    }
    if (!set_timeout(fd, SO_RCVTIMEO))
        aq_printf_inner("warning: Couldn't set socket option for set timeout.\n");
    keep_addr(port, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    port->mode = mode;
    if (mode == COMM_UDP_MODE_MULTICAST) {
        if (!set_multicast_ttl(fd, ttl))
            return fail_close(port, fd);
        struct ip_mreq mreq;
        // The zeroed imr_interface means INADDR_ANY: the kernel picks the interface from its
        // routes, which is why the messages below point to the route table.
        memset(&mreq, 0, sizeof mreq);
        if (group == nullptr || inet_pton(AF_INET, group, &mreq.imr_multiaddr) != 1 ||
            setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
            // errno is saved before the printing calls can change it.
            int e = errno;
            aq_printf_inner("setsockopt IP_ADD_MEMBERSHIP(%d) error! desc: %s, code: %d\n", IP_ADD_MEMBERSHIP,
                            strerror(e), e);
            aq_printf_inner("ADD to MULTICAST group %s failed!!\n", group != nullptr ? group : "");
            aq_perror_inner("ADD to MULTICAST group failed");
            aq_printf_inner("Please check multicast address 224.0.0.0 in route table!\n");
            elog_report_ex(ELOG_ERROR, "Please check multicast address 224.0.0.0 in route table!\n");
            return fail_close(port, fd);
        }
        // Leaving the group at destroy takes the same request as joining it.
        memcpy(port->mreq, &mreq, sizeof mreq);
    }
    port->sock = fd;
    return 0;
}

// May be repeated: a null or already closed port answers 0, and sock is reset to -1 so the
// descriptor is not closed twice.
int32_t comm_udp_port_destory(comm_udp_port* port)
{
    if (port == nullptr)
        return 0;
    if (port->sock >= 0) {
        if (port->mode == COMM_UDP_MODE_MULTICAST) {
            struct ip_mreq mreq;
            memcpy(&mreq, port->mreq, sizeof mreq);
            setsockopt((int)port->sock, IPPROTO_IP, IP_DROP_MEMBERSHIP, &mreq, sizeof mreq);
        }
        close((int)port->sock);
    }
    port->sock = -1;
    return 0;
}

int64_t comm_udp_sendto(comm_udp_port* port, const void* data, uint32_t length)
{
    if (port == nullptr || port->sock < 0)
        return -1;
    // MSG_NOSIGNAL turns a possible SIGPIPE into an error return. The data goes out as one
    // datagram, so a length above the protocol's limit fails rather than being split.
    return sendto((int)port->sock, data, length, MSG_NOSIGNAL, reinterpret_cast<const struct sockaddr*>(port->addr),
                  addr_len(port));
}

// Receives one datagram; bytes beyond size are discarded by the kernel. An empty datagram returns
// 0 and a timeout or error -1, while *length is 0 in both cases, so the return value must be
// checked.
int64_t comm_udp_recvfrom_ret_ip(comm_udp_port* port, uint32_t* length, uint32_t* sender, void* buffer,
                                 uint32_t size)
{
    if (port == nullptr)
        return 1;
    if (length != nullptr)
        *length = 0;
    if (port->sock < 0)
        return -1;
    struct sockaddr_storage from;
    socklen_t fl = sizeof from;
    ssize_t n = recvfrom((int)port->sock, buffer, size, 0, reinterpret_cast<struct sockaddr*>(&from), &fl);
    if (n < 0)
        return -1;
    if (length != nullptr)
        *length = (uint32_t)n;
    if (sender != nullptr) {
        *sender = 0;
        if (from.ss_family == AF_INET)
            *sender = ntohl(reinterpret_cast<struct sockaddr_in*>(&from)->sin_addr.s_addr);
    }
    return n;
}

int64_t comm_udp_recvfrom(comm_udp_port* port, uint32_t* length, void* buffer, uint32_t size)
{
    return comm_udp_recvfrom_ret_ip(port, length, nullptr, buffer, size);
}

int64_t comm_udp_broadcast(comm_udp_port* port, const void* data, uint32_t length)
{
    if (port == nullptr || port->sock < 0)
        return -1;
    // The kernel refuses a send to a broadcast address with EACCES unless SO_BROADCAST is set;
    // multicast needs no such permission.
    if (port->mode != COMM_UDP_MODE_MULTICAST) {
        int on = 1;
        setsockopt((int)port->sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    return comm_udp_sendto(port, data, length);
}

} // extern "C"

#include "comm/vio.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdio.h>
#include <strings.h>

#include "comm/viosocket.h"

static_assert(offsetof(vio, peer_mac) == offsetof(vio, peer_text) + VIO_PEER_TEXT_LEN,
              "the MAC text lies right behind the peer address text");

namespace {

/* Operations for slots that a transport does not provide: a caller that
 * reaches one gets a failure, never a null pointer. */
int32_t absent_errno(vio*) { return ENOTSUP; }
int64_t absent_io(vio*, void*, uint64_t)
{
    errno = ENOTSUP;
    return -1;
}
int64_t absent_send(vio*, const void*, uint64_t)
{
    errno = ENOTSUP;
    return -1;
}
int32_t absent_setkeepalive(vio*, int32_t)
{
    errno = ENOTSUP;
    return -1;
}
int32_t absent_setnodelay(vio*)
{
    errno = ENOTSUP;
    return -1;
}
int32_t absent_peer_addr(vio*, char*, uint16_t*, int32_t) { return 1; }
int32_t absent_close(vio* v)
{
    if (v != nullptr)
        v->type = VIO_TYPE_CLOSED;
    errno = ENOTSUP;
    return -1;
}
int32_t absent_settimeout(vio*, int32_t, uint32_t)
{
    errno = ENOTSUP;
    return -1;
}
void absent_free(vio*) {}

void fill_absent(vio_ops& o)
{
    if (o.vio_errno == nullptr)
        o.vio_errno = absent_errno;
    if (o.recv == nullptr)
        o.recv = absent_io;
    if (o.peek == nullptr)
        o.peek = absent_io;
    if (o.send == nullptr)
        o.send = absent_send;
    if (o.setkeepalive == nullptr)
        o.setkeepalive = absent_setkeepalive;
    if (o.setnodelay == nullptr)
        o.setnodelay = absent_setnodelay;
    if (o.peer_addr == nullptr)
        o.peer_addr = absent_peer_addr;
    if (o.close == nullptr)
        o.close = absent_close;
    if (o.settimeout == nullptr)
        o.settimeout = absent_settimeout;
    if (o.free == nullptr)
        o.free = absent_free;
}

void plain_row(vio_ops& o)
{
    o.vio_errno = viosocket_errno;
    o.recv = viosocket_recv;
    o.peek = viosocket_peek;
    o.send = viosocket_send;
    o.setkeepalive = viosocket_setkeepalive;
    o.setnodelay = viosocket_setnodelay;
    o.peer_addr = viosocket_peer_addr;
    o.close = viosocket_close;
    o.settimeout = viosocket_settimeout;
    o.free = viosocket_free;
}

} // namespace

extern "C" {

vio* zv_vio_reset(vio* v, vio_type type)
{
    if (v == nullptr)
        return nullptr;
    v->type = type;
    v->type2 = type;
    v->reserved2 = 0;
    vio_ops& o = v->ops;
    switch (type) {
    case VIO_TYPE_SSL:
        o.vio_errno = vio_ssl_errno;
        o.recv = vio_ssl_recv;
        o.peek = vio_ssl_peek;
        o.send = vio_ssl_send;
        o.setkeepalive = vio_ssl_setkeepalive;
        o.setnodelay = vio_ssl_setnodelay;
        o.peer_addr = vio_ssl_peer_addr;
        o.close = vio_ssl_close;
        o.settimeout = vio_ssl_settimeout;
        o.free = vio_ssl_free;
        break;
    case VIO_TYPE_UDP:
        plain_row(o);
        o.setkeepalive = vioudp_setkeepalive;
        o.setnodelay = vioudp_setnodelay;
        break;
    case VIO_TYPE_RDMA:
        o.vio_errno = viordma_error;
        o.recv = viordma_recv;
        o.peek = viordma_peek;
        o.send = viordma_send;
        o.setkeepalive = viordma_setkeepalive;
        o.setnodelay = viordma_setnodelay;
        o.peer_addr = viordma_peer_addr;
        o.close = viordma_close;
        o.settimeout = viordma_settimeout;
        o.free = viordma_free;
        break;
    case VIO_TYPE_UNIX_SOCKET:
        /* keep-alive and no-delay are not set: they keep what they held */
        o.vio_errno = viosocket_errno;
        o.recv = viosocket_recv;
        o.peek = viosocket_peek;
        o.send = viosocket_send;
        o.peer_addr = viounixsocket_peer_addr;
        o.close = viosocket_close;
        o.settimeout = viounixsocket_settimeout;
        o.free = viosocket_free;
        break;
    case VIO_TYPE_GMSSL:
        /* peek is not set: it keeps what it held */
        o.vio_errno = vio_gmssl_errno;
        o.recv = vio_gmssl_recv;
        o.send = vio_gmssl_send;
        o.setkeepalive = vio_gmssl_setkeepalive;
        o.setnodelay = vio_gmssl_setnodelay;
        o.peer_addr = vio_gmssl_peer_addr;
        o.close = vio_gmssl_close;
        o.settimeout = vio_gmssl_settimeout;
        o.free = vio_gmssl_free;
        break;
    default: /* TCP, local IPC, closed and any other type */
        plain_row(o);
        break;
    }
    fill_absent(o);
    return v;
}

void zv_vio_setsocket(vio* v, int64_t sd)
{
    if (v == nullptr)
        return;
    v->sd = sd;
    v->sd_copy = sd;
}

char* zv_vio_inet_ntoa(uint32_t addr, char* out)
{
    if (out == nullptr)
        return nullptr;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&addr);
    snprintf(out, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return out;
}

int32_t zv_vio_is_ipv6_link_local(const char* text)
{
    if (text == nullptr)
        return 0;
    for (const char* p = text; *p; ++p)
        if (*p == ':')
            return strncasecmp(text, "fe80:", 5) == 0;
    return 0;
}

/* ---- Rows of transports built in their own units ----
 * Each definition below is weak: the transport's unit replaces it when it is
 * linked into the library.  Until then every call fails cleanly with ENOSYS;
 * a close still releases the plain socket underneath (TLS and TLCP run over
 * a TCP socket), so that no descriptor is leaked. */

#define RVI_PENDING __attribute__((weak))

RVI_PENDING int32_t vio_ssl_errno(vio*) { return ENOSYS; }
RVI_PENDING int64_t vio_ssl_recv(vio*, void*, uint64_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int64_t vio_ssl_peek(vio*, void*, uint64_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int64_t vio_ssl_send(vio*, const void*, uint64_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int32_t vio_ssl_setkeepalive(vio*, int32_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int32_t vio_ssl_setnodelay(vio*)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int32_t vio_ssl_peer_addr(vio*, char*, uint16_t*, int32_t) { return 1; }
RVI_PENDING int32_t vio_ssl_close(vio* v) { return viosocket_close(v); }
RVI_PENDING int32_t vio_ssl_settimeout(vio*, int32_t, uint32_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING void vio_ssl_free(vio*) {}

RVI_PENDING int32_t vio_gmssl_errno(vio*) { return ENOSYS; }
RVI_PENDING int64_t vio_gmssl_recv(vio*, void*, uint64_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int64_t vio_gmssl_send(vio*, const void*, uint64_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int32_t vio_gmssl_setkeepalive(vio*, int32_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int32_t vio_gmssl_setnodelay(vio*)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int32_t vio_gmssl_peer_addr(vio*, char*, uint16_t*, int32_t) { return 1; }
RVI_PENDING int32_t vio_gmssl_close(vio* v) { return viosocket_close(v); }
RVI_PENDING int32_t vio_gmssl_settimeout(vio*, int32_t, uint32_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING void vio_gmssl_free(vio*) {}

RVI_PENDING int32_t vioudp_setkeepalive(vio*, int32_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int32_t vioudp_setnodelay(vio*)
{
    errno = ENOSYS;
    return -1;
}

/* The RDMA vio's socket field holds a connection-manager identifier, not a
 * descriptor: the pending close only marks the vio closed. */
RVI_PENDING int32_t viordma_error(vio*) { return ENOSYS; }
RVI_PENDING int64_t viordma_recv(vio*, void*, uint64_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int64_t viordma_peek(vio*, void*, uint64_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int64_t viordma_send(vio*, const void*, uint64_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int32_t viordma_setkeepalive(vio*, int32_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int32_t viordma_setnodelay(vio*)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int32_t viordma_peer_addr(vio*, char*, uint16_t*, int32_t) { return 1; }
RVI_PENDING int32_t viordma_close(vio* v)
{
    if (v != nullptr)
        v->type = VIO_TYPE_CLOSED;
    errno = ENOSYS;
    return -1;
}
RVI_PENDING int32_t viordma_settimeout(vio*, int32_t, uint32_t)
{
    errno = ENOSYS;
    return -1;
}
RVI_PENDING void viordma_free(vio*) {}

#undef RVI_PENDING
}

/* The peer's TLS and TLCP sides over the library's listening sides. */
#include "peer/peer_tls.h"

#include "peer/peer_options.h"
#include "peer/peer_sql.h"
#include "peer/peer_wire.h"

#include "comm/vio_gmssl.h"
#include "comm/vio_ssl.h"

#include <errno.h>
#include <string.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace rvi::peer {

namespace {

/* The process's share of one of the library's server contexts. */
struct share {
    int users = 0;   /* under g_mu */
    std::string dir; /* under g_mu: the directory the context was built from */
};

std::mutex g_mu;
share g_tls;
share g_tlcp;

share& share_of(uint8_t mode)
{
    return mode == peer_tlcp_mode ? g_tlcp : g_tls;
}

/* The TLCP row has no peek: a session's header is read ahead into its thread's stash, which
 * the port's receive hands out before it reads on.  One session per thread, one port each. */
struct tlcp_stash {
    const vio* v = nullptr;
    uint8_t bytes[head_len];
    uint32_t off = 0;
    uint32_t len = 0;
};
thread_local tlcp_stash t_stash;

int64_t stash_recv(vio* v, void* buf, uint64_t len)
{
    tlcp_stash& s = t_stash;
    if (s.v == v && s.off < s.len) {
        const uint64_t n = len < s.len - s.off ? len : s.len - s.off;
        memcpy(buf, s.bytes + s.off, n);
        s.off += (uint32_t)n;
        return (int64_t)n;
    }
    return vio_gmssl_recv(v, buf, len);
}

bool tlcp_wait_header(comm_port* port, const std::atomic<bool>& stop, uint32_t tick_ms, uint32_t idle_ms,
                      uint32_t io_ms, uint8_t* hdr)
{
    vio* v = &port->vio;
    const int fd = v->sd > 0 ? (int)v->sd : -1;
    if (fd < 0)
        return false;
    const uint64_t idle_end = peer_now_ms() + idle_ms;
    while (!stop.load()) {
        const int w = peer_poll_tick(fd, tick_ms, idle_end);
        if (w < 0)
            return false;
        if (w == 0)
            continue;
        /* Each read waits io_ms at most (the socket's time-out), and so does the header. */
        const uint64_t deadline = peer_now_ms() + io_ms;
        uint32_t got = 0;
        while (got < head_len) {
            int64_t n = vio_gmssl_recv(v, hdr + got, head_len - got);
            if (n <= 0 || peer_now_ms() > deadline)
                return false;
            got += (uint32_t)n;
        }
        tlcp_stash& s = t_stash;
        s.v = v;
        memcpy(s.bytes, hdr, head_len);
        s.off = 0;
        s.len = head_len;
        return true;
    }
    return false;
}

} // namespace

int32_t peer_tls_acquire(const peer_options& opt, std::string* err)
{
    std::lock_guard<std::mutex> g(g_mu);
    share& sh = share_of(opt.tls_mode);
    const char* kind = opt.tls_mode == peer_tlcp_mode ? "TLCP" : "TLS";
    if (sh.users > 0) {
        if (opt.tls_dir != sh.dir) {
            *err = std::string(kind) + ": another instance of this process serves the certificates of " + sh.dir;
            return -1;
        }
        ++sh.users;
        return 0;
    }
    if (opt.tls_mode == peer_tlcp_mode) {
        if (rvi::comm::gmssl_server_init_dir(opt.tls_dir.c_str(), opt.tlcp_sign_pwd.c_str(),
                                             opt.tlcp_enc_pwd.c_str()) != 0) {
            *err = "TLCP: no server context from " + opt.tls_dir +
                   " (libgmssl missing, or double_certs.pem, signkey.pem or enckey.pem missing or refused)";
            return -1;
        }
    } else if (rvi::comm::ssl_server_init_dir(opt.tls_dir.c_str(), 0) != 0) {
        *err = "TLS: no server context from " + opt.tls_dir +
               " (libssl missing, or ca-cert.pem, server-cert.pem or server-key.pem missing or refused)";
        return -1;
    }
    sh.dir = opt.tls_dir;
    sh.users = 1;
    return 0;
}

void peer_tls_release(uint8_t mode)
{
    std::lock_guard<std::mutex> g(g_mu);
    share& sh = share_of(mode);
    if (sh.users > 0 && --sh.users == 0) {
        if (mode == peer_tlcp_mode)
            vio_gmssl_server_destroy();
        else
            vio_ssl_server_destroy();
        sh.dir.clear();
    }
}

bool peer_tls_accept(comm_port* port, uint8_t mode, uint32_t timeout_ms)
{
    if (mode == VIO_SSL_MODE_FULL || mode == VIO_SSL_MODE_AUTH)
        return vio_ssl_server_accept(&port->vio, timeout_ms, mode) == 1;
    if (mode != peer_tlcp_mode || vio_gmssl_server_accept(&port->vio, timeout_ms) != 1)
        return false;
    /* The handshake leaves the socket without time-outs: the session's come back. */
    vio* v = &port->vio;
    t_stash = tlcp_stash();
    v->ops.recv = stash_recv;
    return v->ops.settimeout(v, VIO_TIMEOUT_RECV, timeout_ms) == 0 &&
           v->ops.settimeout(v, VIO_TIMEOUT_SEND, timeout_ms) == 0;
}

bool peer_tls_peek_header(comm_port* port, const std::atomic<bool>& stop, uint32_t tick_ms, uint32_t idle_ms,
                          uint32_t io_ms, uint8_t* hdr)
{
    if (port->vio.type == VIO_TYPE_GMSSL)
        return tlcp_wait_header(port, stop, tick_ms, idle_ms, io_ms, hdr);
    /* A peek waits one tick at most, socket and library alike, so that the stop flag is seen;
     * what the library holds already decrypted is found without the socket being readable. */
    vio* v = &port->vio;
    if (v->ops.settimeout(v, VIO_TIMEOUT_RECV, tick_ms) != 0)
        return false;
    const uint64_t idle_end = peer_now_ms() + idle_ms;
    uint64_t deadline = 0;
    bool ok = false;
    while (!stop.load()) {
        int64_t n = v->ops.peek(v, hdr, head_len);
        if (n == (int64_t)head_len) {
            ok = true;
            break;
        }
        if (n == 0 || (n < 0 && errno != ETIMEDOUT))
            break; /* closed, or a failure of the connection */
        const uint64_t now = peer_now_ms();
        if (n > 0 && deadline == 0)
            deadline = now + io_ms;
        if ((deadline != 0 && now > deadline) || (deadline == 0 && now > idle_end))
            break;
        if (n > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return v->ops.settimeout(v, VIO_TIMEOUT_RECV, io_ms) == 0 && ok;
}

void peer_tls_free(comm_port* port)
{
    if (port->vio.ssl != nullptr)
        vio_ssl_free(&port->vio);
    if (port->vio.gmssl != nullptr)
        vio_gmssl_free(&port->vio);
    if (t_stash.v == &port->vio)
        t_stash = tlcp_stash();
}

} // namespace rvi::peer

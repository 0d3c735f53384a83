/* The peer's TLS side over the library's listening side. */
#include "peer/peer_tls.h"

#include "peer/peer_sql.h"
#include "peer/peer_wire.h"

#include "comm/vio_ssl.h"

#include <errno.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace rvi::peer {

namespace {

/* The process's share of the library's one server context. */
std::mutex g_mu;
int g_users = 0;      /* under g_mu */
std::string g_dir;    /* under g_mu: the directory the context was built from */

} // namespace

int32_t peer_tls_acquire(const std::string& dir, std::string* err)
{
    std::lock_guard<std::mutex> g(g_mu);
    if (g_users > 0) {
        if (dir != g_dir) {
            *err = "TLS: another instance of this process serves the certificates of " + g_dir;
            return -1;
        }
        ++g_users;
        return 0;
    }
    if (rvi::comm::ssl_server_init_dir(dir.c_str(), 0) != 0) {
        *err = "TLS: no server context from " + dir +
               " (libssl missing, or ca-cert.pem, server-cert.pem or server-key.pem missing or refused)";
        return -1;
    }
    g_dir = dir;
    g_users = 1;
    return 0;
}

void peer_tls_release()
{
    std::lock_guard<std::mutex> g(g_mu);
    if (g_users > 0 && --g_users == 0) {
        vio_ssl_server_destroy();
        g_dir.clear();
    }
}

bool peer_tls_accept(comm_port* port, uint8_t mode, uint32_t timeout_ms)
{
    return (mode == VIO_SSL_MODE_FULL || mode == VIO_SSL_MODE_AUTH) &&
           vio_ssl_server_accept(&port->vio, timeout_ms, mode) == 1;
}

bool peer_tls_peek_header(comm_port* port, const std::atomic<bool>& stop, uint32_t tick_ms, uint32_t idle_ms,
                          uint32_t io_ms, uint8_t* hdr)
{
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

} // namespace rvi::peer

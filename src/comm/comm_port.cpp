#include "comm/comm_port.h"
#include "crypto/cyt_plugin.h"
#include "util/ascii.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <errno.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comm/comm_inet.h"
#include "comm/comm_ipc.h"
#include "comm/comm_rdma.h"
#include "comm/comm_rdma_cm.h"
#include "comm/localaddr.h"
#include "comm/vio_gmssl.h"
#include "comm/vio_ssl.h"
#include "comm/viosocket.h"
#include "comm/vioudp.h"
#include "mem/mem2_pool.h"
#include "os/os_mem.h"

namespace c = rvi::comm;

extern "C" {

const char* const zv_client_errors[CR_ERROR_COUNT] = {
    "Unknown Client error",
    "Can't create UNIX socket (%d)",
    "Can't connect to local ZV server through socket '%-.100s' (%d)",
    "Can't connect to ZV server on '%-.100s' port(%d) errno(%d)",
    "Can't create TCP/IP socket (%d)",
    "Unknown ZV server host '%-.100s' (%d)",
    "ZV server has gone away",
    "Protocol mismatch; server version = %d, client version = %d",
    "ZV client ran out of memory",
    "Wrong host info",
    "Localhost via UNIX socket",
    "%-.100s via TCP/IP",
    "Error in server handshake",
    "SSL connection error",
    "Exceed The number(%d) of simultaneous clients allowed.",
    "CR_BAD_HOST_ERROR",
    "CR_OUT_OF_RESOURCES",
    "CR_HOST_IS_BLOCKED",
    "CR_SIMPLE_CONNECTION_ERROR",
    "CR_RDMA_CREATE_EVENT_CHNL_ERROR",
    "CR_RDMA_CREATE_EP_ERROR",
    "CR_RDMA_BUILD_CONNECTION_ERROR",
    "CR_RDMA_CONNECT_ERROR",
    "CR_RDMA_WC_FAILED",
};

comm_hook global_comm_hook = {};
int32_t global_comm_encrypt_id = -1;

} // extern "C"

namespace rvi::comm {

void port_set_error(comm_port* port, int32_t code, const char* fmt, ...)
{
    if (port == nullptr)
        return;
    port->err_code = code;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(port->err_text, COMM_ERR_TEXT_LEN, fmt, ap);
    va_end(ap);
}

void port_close_tls(comm_port* port)
{
    if (port == nullptr)
        return;
    if (port->ssl_ctx != nullptr)
        vio_ssl_client_close(port->ssl_ctx);
    port->ssl_ctx = nullptr;
    if (port->gmssl_ctx != nullptr)
        vio_gmssl_client_close(port->gmssl_ctx);
    port->gmssl_ctx = nullptr;
}

} // namespace rvi::comm

namespace {

/* Transports whose connection is a socket of this process. */
bool on_socket(vio_type t)
{
    return t == VIO_TYPE_TCP || t == VIO_TYPE_SSL || t == VIO_TYPE_UDP || t == VIO_TYPE_UNIX_SOCKET ||
           t == VIO_TYPE_GMSSL;
}

bool is_loopback_text(const char* t)
{
    return utl_ascii_casecmp(t, "127.0.0.1") == 0 || utl_ascii_casecmp(t, "::1") == 0 ||
           utl_ascii_casecmp(t, "::ffff:127.0.0.1") == 0;
}

/* Numeric text of the socket's own address; false when it cannot be read. */
bool own_addr_text(int64_t sd, char* out, size_t out_len)
{
    struct sockaddr_storage ss;
    socklen_t len = sizeof ss;
    memset(&ss, 0, sizeof ss);
    if (sd <= 0 || getsockname((int)sd, reinterpret_cast<struct sockaddr*>(&ss), &len) != 0)
        return false;
    out[0] = '\0';
    if (ss.ss_family == AF_INET && out_len >= INET_ADDRSTRLEN)
        zv_vio_inet_ntoa(reinterpret_cast<struct sockaddr_in*>(&ss)->sin_addr.s_addr, out);
    else if (ss.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<struct sockaddr_in6*>(&ss)->sin6_addr, out, (socklen_t)out_len);
    return true;
}

} // namespace

extern "C" {

int32_t comm_port_init_low(comm_port* port, vio_type type)
{
    if (port == nullptr)
        return 0;
    memset(&port->vio, 0, sizeof port->vio);
    zv_vio_reset(&port->vio, type);
    port->proxy_state = COMM_PROXY_NONE;
    port->proxy_text = nullptr;
    port->kind = COMM_PORT_KIND;
    port->server_name[0] = '\0';
    port->port_num = 0;
    port->connect_timeout = COMM_CONNECT_TIMEOUT_DEFAULT;
    port->send_timeout = 0;
    port->recv_timeout = 0;
    port->tcp_user_timeout = 0;
    port->cpr_mode = 0;
    port->cpr_algo = COMM_CPR_ALGO_NONE;
    port->cpr_buf = nullptr;
    port->cpr_buf_cap = 0;
    cpr_zkeep_init(&port->zkeep);
    port->ssl_ctx = nullptr;
    port->gmssl_ctx = nullptr;
    port->host_recv_buf = nullptr;
    port->host_recv_buf_init = nullptr;
    port->err_code = 0;
    port->err_text[0] = '\0';
    port->cipher_id = -1;
    port->digest_id = -1;
    port->digest_len = 0;
    port->login_enc = 0;
    port->pub_key_len = 0;
    memset(port->pub_key, 0, sizeof port->pub_key);
    memset(port->session_key, 0, sizeof port->session_key);
    port->engine_session = nullptr;
    port->reserved = 0;
    port->cipher_buf = nullptr;
    port->cipher_buf_cap = 0;
    port->cipher_state = nullptr;
    port->crc_mode = 0;
    memset(&port->ipc, 0, sizeof port->ipc);
    if (type == VIO_TYPE_IPC)
        ipc_info_init(&port->ipc);
    memset(&port->stat, 0, sizeof port->stat);
    port->send_partial = 0;
    port->recv_partial = 0;
    port->recv_clock = 0;
    return 1;
}

int32_t comm_port_init(comm_port* port)
{
    return comm_port_init_low(port, VIO_TYPE_TCP);
}

int32_t comm_port_init2(comm_port* port, vio_type type, int32_t stat_switch)
{
    int32_t r = comm_port_init_low(port, type);
    if (port != nullptr)
        port->stat.timing = stat_switch;
    return r;
}

int32_t comm_port_init_with_ack_timeout(comm_port* port, int32_t seconds)
{
    int32_t r = comm_port_init_low(port, VIO_TYPE_TCP);
    if (port != nullptr)
        port->tcp_user_timeout = seconds;
    return r;
}

void comm_port_set_msg_cpr(comm_port* port, uint16_t mode, uint8_t algo)
{
    if (port == nullptr)
        return;
    port->cpr_mode = mode;
    port->cpr_algo = algo;
}

void comm_port_free_psess(comm_port* port, const char* engine_name)
{
    if (port == nullptr || port->engine_session == nullptr || engine_name == nullptr || engine_name[0] == '\0')
        return;
    crypto_engine* e = cyt_find_crypto(engine_name, 1);
    if (e == nullptr || e->cipher_trans_destroy_key == nullptr)
        return;
    /* The entry point takes the session handle. */
    int (*destroy)(void*);
    static_assert(sizeof destroy == sizeof e->cipher_trans_destroy_key);
    memcpy(&destroy, &e->cipher_trans_destroy_key, sizeof destroy);
    destroy(port->engine_session);
    port->engine_session = nullptr;
}

void comm_port_deinit(void* env, comm_port* port)
{
    if (port == nullptr)
        return;
    c::port_close_tls(port);
    if (port->vio.type == VIO_TYPE_IPC) {
        if (port->ipc.kind == 'S') {
            ipc_info_deinit(&port->ipc);
        } else {
            ipc_info_close_handle(&port->ipc);
        }
    } else {
        if (port->host_recv_buf != port->host_recv_buf_init)
            os_free(port->host_recv_buf);
        port->host_recv_buf = port->host_recv_buf_init;
    }
    if (port->vio.udp != nullptr) {
        /* never leave the detect thread a freed connection */
        vioudp_remove_detect(&port->vio, 1);
        mem_free(env, port->vio.udp);
        port->vio.udp = nullptr;
    }
    if (port->vio.rdma != nullptr) {
        comm_rdma_free_conn_res(env, static_cast<comm_rdma_conn_res*>(port->vio.rdma));
        port->vio.rdma = nullptr;
    }
    mem_free(env, port->proxy_text);
    port->proxy_text = nullptr;
    mem_free(env, port->cpr_buf);
    port->cpr_buf = nullptr;
    port->cpr_buf_cap = 0;
    cpr_zkeep_free(&port->zkeep);
    mem_free(env, port->cipher_buf);
    port->cipher_buf = nullptr;
    port->cipher_buf_cap = 0;
    /* the prepared cipher holds the session key's schedule: wiped here */
    if (port->cipher_state != nullptr) {
        port->cipher_state->release(port->cipher_state);
        port->cipher_state = nullptr;
    }
    /* the key itself too (the Diffie-Hellman private key before the exchange) */
    explicit_bzero(port->session_key, sizeof port->session_key);
}

void comm_port_wipe_sent(comm_port* port)
{
    if (port == nullptr)
        return;
    if (port->cpr_buf != nullptr)
        explicit_bzero(port->cpr_buf, port->cpr_buf_cap);
    cpr_zkeep_end_deflate(&port->zkeep);
    if (port->vio.type == VIO_TYPE_IPC)
        comm_ipc_wipe_sent(port);
}

int32_t comm_port_set_local_flag(comm_port* port)
{
    if (port == nullptr)
        return 0;
    if (viosocket_peer_addr(&port->vio, port->vio.peer_text, nullptr, 0) != 0)
        return 0;
    const char* peer = port->vio.peer_text;
    if (!is_loopback_text(peer)) {
        char own[VIO_PEER_TEXT_LEN];
        if (!own_addr_text(port->vio.sd, own, sizeof own) || peer[0] == '\0' || utl_ascii_casecmp(peer, own) != 0)
            return 0;
    }
    port->vio.is_local = 1;
    return 1;
}

int32_t comm_port_get_local_flag(comm_port* port)
{
    return port == nullptr ? 0 : port->vio.is_local;
}

int32_t zv_net_init(comm_port* port)
{
    if (port == nullptr)
        return 1;
    port->send_timeout = 0;
    port->recv_timeout = 0;
    port->err_text[0] = '\0';
    port->err_code = 0;
    if (port->vio.ops.setnodelay != nullptr)
        port->vio.ops.setnodelay(&port->vio);
    return 1;
}

void comm_port_set_deadline(comm_port* port, int64_t deadline_ms)
{
    if (port == nullptr)
        return;
    port->vio.deadline = deadline_ms > 0 ? deadline_ms : 0;
    if (port->vio.deadline == 0)
        viosocket_disarm(&port->vio);
}

void comm_port_set_break(comm_port* port, const uint32_t* word)
{
    if (port != nullptr)
        port->vio.brk = word;
}

int32_t comm_port_left_ms(const comm_port* port)
{
    return port == nullptr ? -1 : vio_call_left(&port->vio);
}

int32_t comm_port_wait_ms(const comm_port* port, int32_t ms)
{
    const int32_t left = comm_port_left_ms(port);
    if (left < 0)
        return ms;
    return ms >= 0 && ms < left ? ms : left;
}

int32_t comm_server_connect_port(void* env, comm_port* port, const char* server, uint16_t port_num)
{
    return comm_server_connect_port_inner(env, port, server, port_num, nullptr);
}

int32_t comm_server_connect_port_inner(void* env, comm_port* port, const char* server, uint16_t port_num,
                                       comm_zid_adapt* zids)
{
    return comm_server_connect_port_low(env, port, server, port_num, 1, 0, zids);
}

int32_t comm_server_connect_port_low(void* env, comm_port* port, const char* server, uint16_t port_num,
                                     int32_t report, int32_t extra, comm_zid_adapt* zids)
{
    if (port == nullptr)
        return 0;
    if (zids == nullptr)
        zids = comm_get_zid_adapt();
    switch (port->vio.type) {
    case VIO_TYPE_TCP:
    case VIO_TYPE_SSL:
    case VIO_TYPE_GMSSL:
        return comm_inet_server_connect_port(env, port, server, port_num, report, zids);
    case VIO_TYPE_IPC:
        return comm_ipc_server_connect(port);
    case VIO_TYPE_UDP:
        return vioudp_connect_server(env, port, server, port_num, zids);
    case VIO_TYPE_RDMA:
        return comm_rdma_server_connect_port(env, port, server, port_num, report, extra);
    case VIO_TYPE_UNIX_SOCKET:
        return comm_unix_socket_server_connect(port, server, report);
    default: /* closed or unknown */
        return 0;
    }
}

int32_t comm_server_disconnect_port(comm_port* port)
{
    if (port == nullptr)
        return 0;
    if (on_socket(port->vio.type) || port->vio.type == VIO_TYPE_RDMA)
        return port->vio.ops.close(&port->vio) == 0 ? 1 : 0;
    return 1; /* local IPC and closed ports stay as they are */
}

void comm_port_let_go(comm_port* port)
{
    if (port == nullptr)
        return;
    const int64_t sd = port->vio.sd;
    port->vio.sd = 0;
    port->vio.sd_copy = 0;
    port->vio.type = VIO_TYPE_CLOSED;
    // A child that closed its descriptors after the fork (as daemons do) may hold the number for
    // a file or socket of its own by now: only the very socket the port made is closed, known
    // by fstat's device and inode as recorded then.  Anything else is left to the child; the
    // inherited socket, if it is still open under another number, ends with the child.
    struct stat st;
    if (sd > 0 && sd <= INT32_MAX && port->vio.sd_ino != 0 && fstat((int)sd, &st) == 0 &&
        (uint64_t)st.st_dev == port->vio.sd_dev && (uint64_t)st.st_ino == port->vio.sd_ino)
        close((int)sd);
}

int32_t comm_server_break_port(comm_port* port)
{
    return comm_break_socket(comm_port_break_socket(port));
}

int64_t comm_port_break_socket(const comm_port* port)
{
    if (port != nullptr && port->vio.type == VIO_TYPE_IPC)
        return comm_ipc_break_handle(port);
    if (port == nullptr || !on_socket(port->vio.type))
        return -1;
    int64_t sd = port->vio.sd;
    return sd <= 0 || sd > INT32_MAX ? -1 : sd;
}

int32_t comm_break_socket(int64_t sd)
{
    if (sd > INT32_MAX)
        return comm_ipc_break(sd);
    /* Never close here: the owner is blocked on the descriptor, and a closed number could be
     * handed to another socket before the owner sees the failure. */
    if (sd <= 0)
        return 0;
    return shutdown((int)sd, SHUT_RDWR) == 0 ? 1 : 0;
}

int32_t comm_port_peer_closed(const comm_port* port)
{
    if (port == nullptr || port->vio.type == VIO_TYPE_CLOSED)
        return 1;
    const vio_type t = port->vio.type;
    // TLS and TLCP run over the socket: the peer's end of the stream shows under them too.
    if (t != VIO_TYPE_TCP && t != VIO_TYPE_SSL && t != VIO_TYPE_GMSSL && t != VIO_TYPE_UNIX_SOCKET)
        return 0;
    const int64_t sd = port->vio.sd;
    if (sd <= 0 || sd > INT32_MAX)
        return 0;
    struct pollfd p;
    p.fd = static_cast<int>(sd);
    p.events = POLLRDHUP;
    p.revents = 0;
    int r;
    do {
        r = poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        return 0;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0 ? 1 : 0;
}

int32_t comm_port_request_unread(const comm_port* port)
{
    if (port == nullptr)
        return 0;
    const vio_type t = port->vio.type;
    // TLS and TLCP run over the socket: the peer's end of the stream shows under them too.
    if (t != VIO_TYPE_TCP && t != VIO_TYPE_SSL && t != VIO_TYPE_GMSSL)
        return 0;
    const int64_t sd = port->vio.sd;
    if (sd <= 0 || sd > INT32_MAX)
        return 0;
    const int fd = static_cast<int>(sd);
    // The end of the data must be the peer's own: a socket this side shut down (a kill, TCP
    // detection giving up on a silent server) also reads as ended, with its request and its
    // own FIN unacknowledged.  Only a stream the peer ended first (CLOSE_WAIT, or CLOSED by the
    // reset that answered the request) tells of a request it never read.
    struct tcp_info ti;
    socklen_t ti_len = sizeof ti;
    memset(&ti, 0, sizeof ti);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &ti_len) != 0 ||
        (ti.tcpi_state != TCP_CLOSE_WAIT && ti.tcpi_state != TCP_CLOSE))
        return 0;
    // The peer ended its stream in order (its FIN is read here as the end of the data): an
    // abortive end (a reset without one) or a silent one says nothing of what it read.
    char b;
    ssize_t r;
    do {
        r = recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r != 0)
        return 0;
    // The FIN acknowledges every byte the peer received before it closed: bytes written and
    // still unacknowledged behind it were never read by the server.
    int unacked = 0;
    if (ioctl(fd, SIOCOUTQ, &unacked) != 0)
        return 0;
    return unacked > 0 ? 1 : 0;
}

int32_t comm_server_probe(void* env, const char* server, uint16_t port_num, int32_t timeout_ms)
{
    if (server == nullptr)
        return 0;
    comm_port p;
    memset(&p, 0, sizeof p);
    comm_port_init2(&p, VIO_TYPE_TCP, 0);
    p.connect_timeout = timeout_ms;
    int32_t alive = 0;
    if (comm_server_connect_port(env, &p, server, port_num) > 0) {
        alive = 1;
        comm_server_disconnect_port(&p);
    }
    comm_port_deinit(env, &p);
    return alive;
}

int32_t comm_init(void* env, int32_t zid_flag, const char* zid_text)
{
    comm_rdma_init(env);
    comm_global_zid_adapt_init(env, zid_flag, zid_text);
    return comm_localhost_init();
}

void comm_destroy(void* env)
{
    comm_rdma_destroy(env);
    comm_global_zid_adapt_free(env);
    comm_localhost_destroy();
}

comm_zid_adapt* comm_sys_init(void* env, int32_t rdma_flag, int32_t zid_flag, const char* zid_text)
{
    if (rdma_flag == 1)
        comm_rdma_init(env);
    return comm_global_zid_adapt_init(env, zid_flag, zid_text);
}

void comm_dll_hook_init(comm_hook_fn f1, comm_hook_fn f2, comm_hook_fn f3, comm_hook_fn f4, comm_hook_fn f5,
                        comm_hook_fn f6, comm_hook_fn f7, comm_hook_fn f8, comm_hook_fn f9)
{
    comm_hook_fn fs[9] = {f1, f2, f3, f4, f5, f6, f7, f8, f9};
    for (int i = 0; i < 9; ++i)
        global_comm_hook.slot[i] = fs[i];
}

int32_t comm_get_global_comm_encrypt_id(void)
{
    return global_comm_encrypt_id;
}

void comm_set_global_comm_encrypt_id(int32_t id)
{
    global_comm_encrypt_id = id;
}

void comm_inet_set_errno(comm_port* port)
{
    if (port != nullptr)
        port->err_code = errno;
}

} // extern "C"

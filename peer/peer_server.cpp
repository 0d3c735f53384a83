/* Listening, accepting and serving connections: the transport side of the peer, with the fault
 * script. */
#include "peer/peer_server.h"

#include "peer/peer_session.h"
#include "peer/peer_tls.h"
#include "peer/peer_udp.h"

#include "comm/comm_msg.h"
#include "comm/vio_ssl.h"
#include "cpr/cpr.h"
#include "crypto/cyt_lib.h"
#include "mem/mem2_pool.h"
#include "util/ticks.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace rvi::peer {

namespace {

constexpr int tick_ms = 100;
constexpr uint32_t recv_area = 32768;

struct conn {
    uint64_t no = 0; /* accept order, from 1 */
    int fd = -1;
    peer_transport transport = peer_transport::tcp;
    bool same_uid = false;
    bool udp = false; /* a reliable-UDP connection (its session is told tcp: a network peer) */
    peer_udp_link link;
    std::thread th;
    std::atomic<bool> done{false};
};

} // namespace

struct peer_server {
    peer_options opt;
    std::string db_name;
    bool db_uri = false;
    sqlite3* holder = nullptr; /* keeps the in-memory database alive; sets WAL on a file */
    peer_db_watch holder_watch;
    int tcp_fd = -1;
    int unix_fd = -1;
    int udp_fd = -1;
    uint16_t udp_port = 0;
    vioudp_sys udp_sys{}; /* the server's record of the reliable-UDP transport */
    bool udp_sys_made = false;
    int wake[2] = {-1, -1}; /* written by peer_stop so that the acceptor need not finish its tick */
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> close_listen{false}; /* peer_close_listener asks, the acceptor does it */
    std::atomic<bool> listen_closed{false};
    std::thread acceptor;
    std::mutex mu;
    std::list<std::unique_ptr<conn>> conns;
    std::atomic<uint64_t> connections{0};
    std::atomic<uint64_t> requests{0};
    std::atomic<uint64_t> tls_sessions{0};
    std::atomic<uint64_t> replay_rows{0};
    std::atomic<uint64_t> replay_cpu_ns{0};
    peer_replay replay;
    std::mutex log_mu;
    std::vector<peer_cmd_rec> log; /* under log_mu: grows to opt.log_entries, then a ring */
    size_t log_next = 0;           /* under log_mu: the oldest entry once the ring is full */
    uint64_t log_dropped = 0;      /* under log_mu */
    peer_cancel_board board;
    peer_pwd_book pwds;
    std::shared_ptr<peer_catalog> cat = std::make_shared<peer_catalog>(); /* shared by the sessions */
    bool crypto_started = false;
    bool cpr_started = false;
    bool tls_held = false; /* a share of the process's TLS or TLCP server context (peer_tls) */
};

namespace {

std::atomic<uint32_t> g_instances{0};

void set_io_timeouts(comm_port* port, int fd, uint32_t ms)
{
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (suseconds_t)(ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    /* The stream loops retry an interrupted read only within these limits. */
    port->vio.recv_limit = ms;
    port->vio.send_limit = ms;
}

/* Waits for a whole header to be readable and copies it without consuming it.  An idle connection
 * waits at most the idle time-out; once part of a header is there, the rest must follow within the
 * I/O time-out.  true when the 64 bytes are there. */
bool peek_header(peer_server* srv, int fd, uint8_t* hdr)
{
    uint64_t idle_end = peer_now_ms() + srv->opt.idle_timeout_ms;
    uint64_t deadline = 0;
    while (!srv->stop.load()) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, tick_ms);
        if (r < 0 && errno != EINTR)
            return false;
        if (r <= 0) {
            uint64_t now = peer_now_ms();
            if ((deadline != 0 && now > deadline) || now > idle_end)
                return false;
            continue;
        }
        ssize_t n = recv(fd, hdr, head_len, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        if ((uint32_t)n == head_len)
            return true;
        if (deadline == 0)
            deadline = peer_now_ms() + srv->opt.io_timeout_ms;
        if (peer_now_ms() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

/* Reads and drops whatever arrives until the client closes or the peer stops. */
void drain(peer_server* srv, int fd)
{
    char buf[4096];
    while (!srv->stop.load()) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, tick_ms);
        if (r < 0 && errno != EINTR)
            return;
        if (r > 0 && recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0)
            return;
    }
}

/* The pause of a late answer, in ticks that watch the stop flag; false when the peer stops. */
bool hold(peer_server* srv, uint32_t ms)
{
    uint64_t end = peer_now_ms() + ms;
    while (!srv->stop.load()) {
        uint64_t now = peer_now_ms();
        if (now >= end)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(end - now < (uint64_t)tick_ms ? end - now : tick_ms));
    }
    return false;
}

/* A reliable-UDP connection that a fault keeps open without serving it: taken back from the
 * detect thread (as the transport's own transfers take it), which would otherwise read its socket
 * and close it under this thread when the client goes. */
void keep_from_detect(const conn* c, comm_port* port)
{
    if (c->udp)
        vioudp_remove_detect(&port->vio, 1);
}

/* The drip fault over a byte stream: the frame layer writes the answer's frame through the port's
 * send operation, which the serving thread replaces for that answer by one that lets one byte
 * through the real operation (so inside TLS or TLCP when the connection runs them) every delay. */
struct drip_state {
    int64_t (*send)(vio*, const void*, uint64_t) = nullptr;
    peer_server* srv = nullptr;
    uint32_t ms = 0;
};
thread_local drip_state t_drip;

int64_t drip_send(vio* v, const void* data, uint64_t len)
{
    if (len == 0)
        return 0;
    if (!hold(t_drip.srv, t_drip.ms)) {
        errno = ECONNABORTED;
        return -1;
    }
    return t_drip.send(v, data, 1);
}

bool send_answer(comm_port* port, wire_buf& ans);

/* The answer of a drip fault: false once the client went away (or the peer stops). */
bool drip_answer(peer_server* srv, comm_port* port, wire_buf& ans, uint32_t ms)
{
    t_drip.send = port->vio.ops.send;
    t_drip.srv = srv;
    t_drip.ms = ms;
    port->vio.ops.send = drip_send;
    const bool ok = send_answer(port, ans);
    port->vio.ops.send = t_drip.send;
    return ok;
}

/* The drip fault over reliable UDP: a probe (DETECT) of the sequence the client waits for, every
 * delay, which the client answers and goes on waiting; the answer itself never goes.  Ends when the
 * client disconnects or stops answering, or the peer stops. */
void drip_probes(peer_server* srv, comm_port* port, int fd, uint32_t ms)
{
    const auto* c = static_cast<const vioudp_conn*>(port->vio.udp);
    uint64_t quiet_since = peer_now_ms();
    while (c != nullptr && hold(srv, ms)) {
        uint8_t pkt[VIOUDP_PKT_MAX];
        vioudp_init_hdr(pkt, VIOUDP_DETECT, c->seq, zv_get_tick_count());
        if (send(fd, pkt, VIOUDP_CTL_LEN, MSG_NOSIGNAL) != (ssize_t)VIOUDP_CTL_LEN)
            return;
        ssize_t n;
        while ((n = recv(fd, pkt, sizeof pkt, MSG_DONTWAIT)) > 0) {
            if (pkt[0] == VIOUDP_DISCONN)
                return;
            quiet_since = peer_now_ms();
        }
        if (peer_now_ms() - quiet_since > 10000)
            return;
    }
}

bool send_answer(comm_port* port, wire_buf& ans)
{
    uint32_t len = (uint32_t)ans.size();
    ans.resize(ans.size() + COMM_MSG_TRAILER_LEN); /* room for the CRC trailer */
    return comm_msg_send(nullptr, port, ans.data(), len) == 0;
}

void apply_port_change(comm_port* port, const peer_port_change& pc)
{
    comm_port_set_msg_cpr(port, pc.cpr_mode, pc.cpr_algo);
    if (pc.cpr_mode == COMM_CPR_LARGE)
        comm_port_set_local_flag(port);
    port->crc_mode = pc.crc_mode;
    port->cipher_id = pc.cipher_id;
    port->digest_id = pc.digest_id;
    port->digest_len = pc.digest_len;
    memcpy(port->session_key, pc.key, COMM_SESSION_KEY_LEN);
}

uint64_t thread_cpu_ns()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

/* The answer faults and how they break an answer. */
bool break_of(peer_fault::kind_t k, peer_break* how)
{
    switch (k) {
    case peer_fault::bad_offset:
        *how = peer_break::bad_offset;
        return true;
    case peer_fault::neg_length:
        *how = peer_break::neg_length;
        return true;
    case peer_fault::more_rows:
        *how = peer_break::more_rows;
        return true;
    case peer_fault::long_name:
        *how = peer_break::long_name;
        return true;
    case peer_fault::long_piece:
        *how = peer_break::long_piece;
        return true;
    case peer_fault::lob_len:
        *how = peer_break::lob_len;
        return true;
    case peer_fault::arr_count:
        *how = peer_break::arr_count;
        return true;
    case peer_fault::blk_len:
        *how = peer_break::blk_len;
        return true;
    default:
        return false;
    }
}

const peer_fault* fault_at(const peer_options& o, uint64_t n)
{
    for (const peer_fault& f : o.faults)
        if (f.at == n && f.kind != peer_fault::opt_fail)
            return &f;
    return nullptr;
}

/* The opt-fail fault that refuses an EXEC_OPT arriving as the n-th request, or null. */
const peer_fault* opt_fault(const peer_options& o, uint64_t n)
{
    for (const peer_fault& f : o.faults)
        if (f.kind == peer_fault::opt_fail && f.at <= n)
            return &f;
    return nullptr;
}

void log_command(peer_server* srv, const conn* c, const uint8_t* frame, uint32_t len, peer_action act,
                 const wire_buf& ans)
{
    if (len < head_len)
        return;
    peer_cmd_rec r;
    r.conn = c->no;
    r.cmd = (uint16_t)(frame[off_cmd] | frame[off_cmd + 1] << 8);
    r.stmt_id = (int32_t)get_u32(frame);
    memcpy(r.head, frame, sizeof r.head);
    if (act != act_close && ans.size() >= head_len)
        r.rc = (int32_t)get_u32(ans.data() + off_rc);
    std::lock_guard<std::mutex> g(srv->log_mu);
    if (srv->log.size() < srv->opt.log_entries) {
        srv->log.push_back(r);
        return;
    }
    ++srv->log_dropped;
    if (srv->log.empty())
        return;
    srv->log[srv->log_next] = r;
    srv->log_next = (srv->log_next + 1) % srv->log.size();
}

void serve(peer_server* srv, conn* c)
{
    /* A client that went away must show as a failed send, not as a signal to the whole process. */
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);

    comm_port port;
    memset(&port, 0, sizeof port);
    if (c->udp) {
        if (!peer_udp_port_init(&port, c->fd, c->link, &srv->udp_sys)) {
            comm_port_deinit(nullptr, &port);
            c->done.store(true);
            return;
        }
    } else {
        comm_port_init2(&port, c->transport == peer_transport::tcp ? VIO_TYPE_TCP : VIO_TYPE_UNIX_SOCKET, 0);
        zv_vio_setsocket(&port.vio, c->fd);
    }
    set_io_timeouts(&port, c->fd, srv->opt.io_timeout_ms);

    peer_session s;
    peer_session_init(&s, &srv->opt, srv->db_name, srv->db_uri, c->transport, c->same_uid);
    if (!c->udp && c->transport == peer_transport::tcp)
        s.tls_mode = srv->opt.tls_mode;
    bool tls_row = false; /* the frames go through TLS or TLCP (modes 1 and 3 after the handshake) */
    if (srv->replay.result != nullptr)
        s.replay = &srv->replay;
    s.cat = srv->cat;
    s.pwds = &srv->pwds;
    peer_board_join(&srv->board, &s);
    std::vector<uint8_t> area(recv_area);
    wire_buf ans;
    bool crc_after_recv = false;
    uint64_t n = 0;
    uint8_t hdr[head_len];
    while (c->udp      ? peer_udp_wait(&port, srv->stop, tick_ms, srv->opt.idle_timeout_ms, hdr)
           : tls_row ? peer_tls_peek_header(&port, srv->stop, tick_ms, srv->opt.idle_timeout_ms,
                                            srv->opt.io_timeout_ms, hdr)
                     : peek_header(srv, c->fd, hdr)) {
        ++n;
        srv->requests.fetch_add(1);
        const peer_fault* f = fault_at(srv->opt, n);
        if (f != nullptr && f->kind == peer_fault::close_conn)
            break;
        if (f != nullptr && f->kind == peer_fault::silent) {
            keep_from_detect(c, &port);
            drain(srv, c->fd);
            break;
        }
        /* Refused before its body is read, so that no announced length makes the peer allocate. */
        if (get_u32(hdr + off_len) > srv->opt.max_request_bytes) {
            peer_session_refuse(&s, hdr, head_len, err_too_long, &ans);
            send_answer(&port, ans);
            break;
        }
        uint64_t cpu0 = thread_cpu_ns();
        uint64_t replayed = s.replay_rows;
        uint8_t* buf = area.data();
        uint32_t len = 0;
        int32_t rc = comm_msg_recv(nullptr, &port, &len, &buf, recv_area);
        if (rc != 0) {
            if (buf != area.data())
                mem_free(nullptr, buf);
            /* The whole frame arrived but failed its check, decryption or decompression: say so
             * before closing; a transport failure just closes. */
            if (rc == COMM_MSG_ERR_CHECK || rc == COMM_MSG_ERR_DECRYPT || rc == COMM_MSG_ERR_UNCPR) {
                peer_session_refuse(&s, hdr, head_len, err_check, &ans);
                send_answer(&port, ans);
            }
            break;
        }
        if (crc_after_recv) {
            port.crc_mode = COMM_CRC_MODE_TRAILER;
            crc_after_recv = false;
        }
        peer_action act;
        const peer_fault* opt =
            len >= head_len && get_u16(buf + off_cmd) == cmd_exec_opt ? opt_fault(srv->opt, n) : nullptr;
        if (f != nullptr && f->kind == peer_fault::refuse) {
            peer_session_refuse(&s, buf, len, f->code, &ans);
            act = act_send;
        } else if (opt != nullptr) {
            peer_session_refuse(&s, buf, len, opt->code, &ans);
            act = act_send;
        } else {
            s.fault = f;
            act = peer_session_handle(&s, buf, len, &ans);
            s.fault = nullptr;
            peer_break how;
            if (f != nullptr && f->kind == peer_fault::notice && act != act_close)
                ans_add_notice(ans, f->target);
            else if (f != nullptr && act != act_close && break_of(f->kind, &how))
                ans_break(ans, s.map, how);
        }
        log_command(srv, c, buf, len, act, ans);
        if (buf != area.data())
            mem_free(nullptr, buf);
        if (f != nullptr && f->kind == peer_fault::drop)
            break; /* carried out; its answer never leaves */
        if (f != nullptr && f->kind == peer_fault::late && act != act_close && !hold(srv, f->delay_ms))
            break;
        if (f != nullptr && f->kind == peer_fault::drip && act != act_close) {
            keep_from_detect(c, &port);
            if (c->udp)
                drip_probes(srv, &port, c->fd, f->delay_ms);
            else
                drip_answer(srv, &port, ans, f->delay_ms);
            break;
        }
        if (act == act_close || !send_answer(&port, ans))
            break;
        if (f != nullptr && f->kind == peer_fault::stall) {
            keep_from_detect(c, &port);
            drain(srv, c->fd);
            break;
        }
        if (s.replay_rows != replayed) {
            srv->replay_rows.fetch_add(s.replay_rows - replayed);
            srv->replay_cpu_ns.fetch_add(thread_cpu_ns() - cpu0);
        }
        if (s.port.pending) {
            apply_port_change(&port, s.port);
            crc_after_recv = s.port.crc_after_recv;
            s.port.pending = false;
            memset(s.port.key, 0, sizeof s.port.key);
            /* The startup answer asked for TLS: the client's handshake comes next. */
            if (s.port.tls_mode != 0) {
                if (!peer_tls_accept(&port, s.port.tls_mode, srv->opt.io_timeout_ms))
                    break;
                srv->tls_sessions.fetch_add(1);
                tls_row = s.port.tls_mode == VIO_SSL_MODE_FULL || s.port.tls_mode == peer_tlcp_mode;
                s.port.tls_mode = 0;
            }
        }
        if (act == act_send_close)
            break;
        if (ans.capacity() > (1u << 20))
            ans = wire_buf();
    }
    peer_board_leave(&s);
    peer_session_free(&s);
    memset(port.session_key, 0, sizeof port.session_key);
    peer_tls_free(&port); /* the TLS or TLCP object; the descriptor closes when reaped */
    if (c->udp)
        peer_udp_close(&port);
    comm_port_deinit(nullptr, &port);
    shutdown(c->fd, SHUT_RDWR); /* the client sees the end at once; the descriptor closes when reaped */
    c->done.store(true);
}

void reap(peer_server* srv, bool all)
{
    std::list<std::unique_ptr<conn>> gone;
    {
        std::lock_guard<std::mutex> g(srv->mu);
        for (auto it = srv->conns.begin(); it != srv->conns.end();) {
            if (all || (*it)->done.load()) {
                if (all)
                    shutdown((*it)->fd, SHUT_RDWR);
                gone.push_back(std::move(*it));
                it = srv->conns.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : gone) {
        if (c->th.joinable())
            c->th.join();
        close(c->fd);
    }
}

void accept_one(peer_server* srv, int lfd, peer_transport t)
{
    int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    auto c = std::make_unique<conn>();
    c->fd = fd;
    c->transport = t;
    if (t == peer_transport::tcp) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    } else {
        ucred cred{};
        socklen_t cl = sizeof cred;
        c->same_uid = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cl) == 0 && cred.uid == geteuid();
    }
    c->no = srv->connections.fetch_add(1) + 1;
    conn* raw = c.get();
    std::lock_guard<std::mutex> g(srv->mu);
    srv->conns.push_back(std::move(c));
    raw->th = std::thread(serve, srv, raw);
}

/* On the acceptor's thread, the only one that polls the listeners: no descriptor is closed
 * under a poll of another thread. */
void close_listeners(peer_server* srv)
{
    if (srv->tcp_fd >= 0)
        close(srv->tcp_fd);
    srv->tcp_fd = -1;
    if (srv->unix_fd >= 0) {
        close(srv->unix_fd);
        unlink(srv->opt.unix_path.c_str());
    }
    srv->unix_fd = -1;
    if (srv->udp_fd >= 0)
        close(srv->udp_fd);
    srv->udp_fd = -1;
    srv->listen_closed.store(true);
}

void accept_udp(peer_server* srv)
{
    auto c = std::make_unique<conn>();
    c->fd = peer_udp_accept(srv->udp_fd, &c->link);
    if (c->fd < 0)
        return;
    c->udp = true;
    c->no = srv->connections.fetch_add(1) + 1;
    conn* raw = c.get();
    std::lock_guard<std::mutex> g(srv->mu);
    srv->conns.push_back(std::move(c));
    raw->th = std::thread(serve, srv, raw);
}

void accept_loop(peer_server* srv)
{
    while (!srv->stop.load()) {
        if (srv->close_listen.load() && !srv->listen_closed.load())
            close_listeners(srv);
        pollfd p[4];
        int n = 0;
        p[n++] = pollfd{srv->wake[0], POLLIN, 0};
        if (srv->tcp_fd >= 0)
            p[n++] = pollfd{srv->tcp_fd, POLLIN, 0};
        if (srv->unix_fd >= 0)
            p[n++] = pollfd{srv->unix_fd, POLLIN, 0};
        if (srv->udp_fd >= 0)
            p[n++] = pollfd{srv->udp_fd, POLLIN, 0};
        int r = poll(p, (nfds_t)n, tick_ms);
        if (r > 0) {
            char drop[16];
            if ((p[0].revents & POLLIN) != 0 && read(srv->wake[0], drop, sizeof drop) < 0) {
                /* nothing to drain: the wake-up was read already */
            }
            for (int i = 1; i < n; ++i)
                if ((p[i].revents & POLLIN) != 0 && p[i].fd == srv->udp_fd)
                    accept_udp(srv);
                else if ((p[i].revents & POLLIN) != 0)
                    accept_one(srv, p[i].fd,
                               p[i].fd == srv->tcp_fd ? peer_transport::tcp : peer_transport::unix_socket);
        }
        reap(srv, false);
    }
}

int listen_tcp(uint16_t port, uint16_t* bound, std::string* err)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = std::string("socket: ") + strerror(errno);
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(port);
    socklen_t len = sizeof sin;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sin), len) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
        *err = std::string("listen on 127.0.0.1: ") + strerror(errno);
        close(fd);
        return -1;
    }
    *bound = ntohs(sin.sin_port);
    return fd;
}

int listen_unix(const std::string& path, std::string* err)
{
    sockaddr_un sun{};
    if (path.size() >= sizeof sun.sun_path) {
        *err = "Unix socket path too long";
        return -1;
    }
    struct stat stt;
    if (lstat(path.c_str(), &stt) == 0) {
        if (!S_ISSOCK(stt.st_mode)) {
            *err = "not a socket, left alone: " + path;
            return -1;
        }
        unlink(path.c_str()); /* a socket left behind by an earlier run */
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = std::string("socket: ") + strerror(errno);
        return -1;
    }
    sun.sun_family = AF_UNIX;
    memcpy(sun.sun_path, path.c_str(), path.size() + 1);
    /* Owner only, set before listen: until then no client can connect. */
    if (bind(fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 64) != 0) {
        *err = "listen on " + path + ": " + strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

/* Runs the setup script and the replay query on the instance's own connection and keeps the result.
 * The script and the query are the operator's, not the wire's: they run without the statement time
 * limit, so that a large replay result can be built under a slow (instrumented) build. */
int32_t build_replay(peer_server* srv, std::string* err)
{
    const peer_options& o = srv->opt;
    if (!o.replay_setup.empty() && peer_db_exec(srv->holder, o.replay_setup.c_str(), err) != 0) {
        *err = "replay setup: " + *err;
        return -1;
    }
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(srv->holder, o.replay_sql.c_str(), (int)o.replay_sql.size(), &st, &tail) !=
            SQLITE_OK ||
        st == nullptr) {
        *err = std::string("replay query: ") + sqlite3_errmsg(srv->holder);
        sqlite3_finalize(st);
        return -1;
    }
    if (sqlite3_column_count(st) == 0 || sqlite3_bind_parameter_count(st) != 0) {
        *err = "replay query: not a query without parameters";
        sqlite3_finalize(st);
        return -1;
    }
    peer_run_limits lim;
    lim.max_bytes = o.max_result_bytes;
    lim.long_values = o.long_values;
    auto res = std::make_shared<peer_result>();
    int64_t changes = 0;
    int32_t code = peer_db_run(srv->holder, st, o.level, lim, res.get(), &changes, nullptr, err);
    sqlite3_finalize(st);
    if (code != 0) {
        *err = "replay query: " + *err;
        return -1;
    }
    srv->replay.sql = o.replay_sql;
    srv->replay.result = std::move(res);
    return 0;
}

void release(peer_server* srv)
{
    for (int fd : srv->wake)
        if (fd >= 0)
            close(fd);
    if (srv->tcp_fd >= 0)
        close(srv->tcp_fd);
    if (srv->unix_fd >= 0) {
        close(srv->unix_fd);
        unlink(srv->opt.unix_path.c_str());
    }
    if (srv->udp_fd >= 0)
        close(srv->udp_fd);
    if (srv->udp_sys_made)
        vioudp_deinit_sys(&srv->udp_sys);
    if (srv->holder != nullptr)
        peer_db_close(srv->holder);
    if (srv->cpr_started)
        cpr_dll_deinit();
    if (srv->crypto_started)
        cyt_sys_destroy(nullptr);
    if (srv->tls_held)
        peer_tls_release(srv->opt.tls_mode);
    delete srv;
}

} // namespace

int32_t peer_start(const peer_options& opt, peer_server** out, std::string* err)
{
    *out = nullptr;
    if (opt.users.empty()) {
        *err = "no user";
        return -1;
    }
    if (!opt.tcp && opt.unix_path.empty() && !opt.udp) {
        *err = "neither TCP, a Unix socket nor UDP";
        return -1;
    }
    if (opt.tls_mode > peer_tlcp_mode || (opt.tls_mode != 0 && (!opt.tcp || opt.tls_dir.empty()))) {
        *err = "TLS mode 1 or 2 or TLCP mode 3, over TCP, with a certificate directory";
        return -1;
    }
    peer_server* srv = new peer_server;
    srv->opt = opt;
    if (cyt_sys_init(nullptr) != 0) {
        *err = "libcrypto could not be loaded: no key exchange";
        release(srv);
        return -1;
    }
    srv->crypto_started = true;
    if (opt.tls_mode != 0) {
        if (peer_tls_acquire(opt, err) != 0) {
            release(srv);
            return -1;
        }
        srv->tls_held = true;
    }
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    srv->cpr_started = true;
    if (opt.db.empty()) {
        srv->db_name = "file:/rvi_peer_" + std::to_string(getpid()) + "_" +
                       std::to_string(g_instances.fetch_add(1)) + "?vfs=memdb";
        srv->db_uri = true;
    } else {
        srv->db_name = opt.db;
    }
    if (peer_db_open(srv->db_name, srv->db_uri, opt.busy_ms, 0, &srv->holder, err) != 0) {
        release(srv);
        return -1;
    }
    if (!srv->db_uri && peer_db_exec(srv->holder, "PRAGMA journal_mode=WAL", err) != 0) {
        release(srv);
        return -1;
    }
    /* The holder keeps the in-memory schemas alive between sessions, as it keeps the main one. */
    peer_db_watch_install(srv->holder, &srv->holder_watch);
    for (const auto& at : opt.attach)
        if (peer_db_attach(srv->holder, &srv->holder_watch, peer_attach_target(srv->db_name, srv->db_uri, at),
                           at.first, err) != 0) {
            release(srv);
            return -1;
        }
    if (!opt.replay_sql.empty() && build_replay(srv, err) != 0) {
        release(srv);
        return -1;
    }
    if (opt.tcp && (srv->tcp_fd = listen_tcp(opt.port, &srv->port, err)) < 0) {
        release(srv);
        return -1;
    }
    if (!opt.unix_path.empty() && (srv->unix_fd = listen_unix(opt.unix_path, err)) < 0) {
        release(srv);
        return -1;
    }
    if (opt.udp) {
        if ((srv->udp_fd = peer_udp_listen(opt.udp_port, &srv->udp_port, err)) < 0) {
            release(srv);
            return -1;
        }
        vioudp_init_sys(&srv->udp_sys, 0);
        srv->udp_sys_made = true;
    }
    if (pipe2(srv->wake, O_CLOEXEC) != 0) {
        *err = std::string("pipe: ") + strerror(errno);
        release(srv);
        return -1;
    }
    srv->acceptor = std::thread(accept_loop, srv);
    *out = srv;
    return 0;
}

uint16_t peer_port(const peer_server* p)
{
    return p->port;
}

const std::string& peer_unix_path(const peer_server* p)
{
    return p->opt.unix_path;
}

uint16_t peer_udp_port(const peer_server* p)
{
    return p->udp_port;
}

peer_stats peer_get_stats(peer_server* p)
{
    peer_stats st;
    st.connections = p->connections.load();
    st.requests = p->requests.load();
    st.tls = p->tls_sessions.load();
    st.replay_rows = p->replay_rows.load();
    st.replay_cpu_ns = p->replay_cpu_ns.load();
    {
        std::lock_guard<std::mutex> b(p->board.mu);
        st.busy = p->board.busy;
    }
    std::lock_guard<std::mutex> g(p->mu);
    for (const auto& c : p->conns)
        st.open += c->done.load() ? 0 : 1;
    return st;
}

std::vector<peer_cmd_rec> peer_get_commands(peer_server* p)
{
    std::lock_guard<std::mutex> g(p->log_mu);
    std::vector<peer_cmd_rec> out;
    out.reserve(p->log.size());
    out.insert(out.end(), p->log.begin() + (long)p->log_next, p->log.end());
    out.insert(out.end(), p->log.begin(), p->log.begin() + (long)p->log_next);
    return out;
}

uint64_t peer_commands_dropped(peer_server* p)
{
    std::lock_guard<std::mutex> g(p->log_mu);
    return p->log_dropped;
}

void peer_clear_commands(peer_server* p)
{
    std::lock_guard<std::mutex> g(p->log_mu);
    p->log.clear();
    p->log_next = 0;
    p->log_dropped = 0;
}

int32_t peer_close_listener(peer_server* p)
{
    p->close_listen.store(true);
    if (write(p->wake[1], "x", 1) < 0) {
        /* the acceptor then sees the request at its next tick */
    }
    uint64_t end = peer_now_ms() + 10000;
    while (!p->listen_closed.load()) {
        if (peer_now_ms() > end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

void peer_stop(peer_server* p, peer_stats* last)
{
    if (p == nullptr)
        return;
    p->stop.store(true);
    if (write(p->wake[1], "x", 1) < 0) {
        /* the acceptor then ends at its next tick */
    }
    if (p->acceptor.joinable())
        p->acceptor.join();
    reap(p, true);
    if (last != nullptr)
        *last = peer_get_stats(p);
    release(p);
}

} // namespace rvi::peer

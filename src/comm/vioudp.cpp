/* Reliable UDP: connection state, set-up, tear-down and the stop-and-wait
 * transfer of whole messages. */
#include "comm/vioudp.h"

#include <errno.h>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/comm_inet.h"
#include "comm/viosocket.h"
#include "mem/mem2_pool.h"
#include "os/thread.h"
#include "util/aq_print.h"
#include "util/ticks.h"

// Evaluates to 0, the value vioudp_set_last_err returns, so a function that answers 1 for success
// can record an error and fail in one return statement. Code 0 takes the error from errno, which
// must therefore still hold the failure at that point.
#define UDP_ERR(port, code) vioudp_set_last_err((port), __FILE__, __LINE__, (code))

namespace {

// The vio holds the state as an untyped pointer that is null until vioudp_udp_create has run, so
// the entry points that can be called early test the result.
vioudp_conn* conn_of(comm_port* port)
{
    return static_cast<vioudp_conn*>(port->vio.udp);
}

uint32_t min_u32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

/* Milliseconds left of a wait of w seconds begun at tick t0. */
int32_t left_ms(int32_t w, uint32_t t0)
{
    uint32_t gone = zv_get_tick_count_interval(t0, zv_get_tick_count());
    // The 64-bit product keeps a long wait from overflowing, and the sign shows an overrun: w = 2
    // with 500 ms gone leaves 1500, with 2300 ms gone it gives -300 and so 0.
    int64_t left = (int64_t)w * 1000 - gone;
    return left > 0 ? (int32_t)left : 0;
}

/* One wait for a datagram within the rest of w seconds begun at t0.  A
 * time-out or failed read asks the retry rule (tries counts them; ref is
 * the reference tick) and backs the estimator off when a retry may follow;
 * failures leave their error on the port. */
} // namespace

namespace rvi::comm {

// For a message of 1000 bytes the blocks at offsets 0, 499 and 998 must carry exactly 499, 499 and
// 2 bytes, that is datagrams of 512, 512 and 15 bytes.
bool udp_block_ok(vioudp_conn* c, const uint8_t* pkt, int32_t n, uint32_t total, uint32_t off)
{
    // One payload byte is the least a block can have. The test comes first because the length
    // field lies in the header and n - 13 would wrap for a shorter packet.
    if (n < VIOUDP_HDR_LEN + 1) {
        vioudp_print(c->trace_fd, "#DATA, length: %d => dropped\n", (int)n);
        return false;
    }
    uint32_t t = vioudp_hdr_get_len(pkt);
    uint32_t payload = (uint32_t)n - VIOUDP_HDR_LEN;
    // The order matters: off < t is tested before t - off is computed, so the subtraction cannot
    // wrap. As the payload may not exceed 499 bytes, an accepted packet also fits every
    // VIOUDP_PKT_MAX buffer.
    bool ok = t != 0 && t <= VIOUDP_MSG_MAX && (total == 0 || t == total) && off < t &&
              payload == min_u32(VIOUDP_PAYLOAD, t - off);
    if (!ok)
        vioudp_print(c->trace_fd, "#DATA, seq: %u, payload: %u, msg_len: %u => dropped\n",
                     vioudp_hdr_get_seq(pkt), payload, t);
    return ok;
}

Wait wait_pkt(comm_port* port, vioudp_conn* c, int32_t w, uint32_t t0, uint8_t* buf, int32_t* n,
              int32_t* tries, uint32_t ref)
{
    int32_t r = vioudp_do_poll(&port->vio, 0, left_ms(w, t0), buf, n);
    if (r == 0)
        return Wait::packet;
    // The cause is kept aside, since tracing and the retry rule may change errno before it is
    // reported. vioudp_do_poll leaves errno 0 on a time-out, so ETIMEDOUT is supplied here.
    int err = r == 1 ? ETIMEDOUT : errno;
    // A result of -2 (poll error, empty datagram, or the call's deadline or a kill) skips the
    // retry rule and fails at once.
    if (r != -2) {
        vioudp_print(c->trace_fd, "FAIL, try_cnt: %d, wait_sec: %d\n", (int)*tries, (int)w);
        errno = r == 1 ? 0 : err;
        if (vioudp_err_need_retry(c, *tries, ref)) {
            *tries += 1;
            // Backing off here makes the next rtt_start of the caller work from the enlarged
            // time-out.
            rtt_backup(&c->rtt);
            return Wait::retry;
        }
    }
    errno = err;
    UDP_ERR(port, 0);
    return Wait::failed;
}

int32_t send_pkt(comm_port* port, const uint8_t* pkt, int32_t n)
{
    int64_t sent;
    do {
        // Cleared before each try so that a short send, which sets no errno, can be told from a
        // system error below: it is reported as CR_CONNECTION_ERROR.
        errno = 0;
        sent = port->vio.ops.send(&port->vio, pkt, (uint64_t)n);
    } while (sent < 0 && errno == EINTR);
    if (sent == n)
        return 1;
    return UDP_ERR(port, errno != 0 ? 0 : CR_CONNECTION_ERROR);
}

} // namespace rvi::comm

namespace {

using rvi::comm::send_pkt;
using rvi::comm::Wait;
using rvi::comm::wait_pkt;

// Acknowledges block seq. tc is the tick the peer put in that block, returned unchanged, so that
// the peer can measure the round trip against its own clock.
int32_t send_ack(comm_port* port, uint32_t seq, uint32_t tc)
{
    uint8_t pkt[VIOUDP_CTL_LEN];
    vioudp_init_hdr(pkt, VIOUDP_ACK, seq, tc);
    vioudp_print(conn_of(port)->trace_fd, "#ACK, seq: %u\n", seq);
    return send_pkt(port, pkt, VIOUDP_CTL_LEN);
}

} // namespace

namespace rvi::comm {

int32_t take_over(comm_port* port)
{
    // This must come before the vio is read: until the connection is off the list, the detect
    // thread may still be using or closing the socket.
    vioudp_remove_detect(&port->vio, 1);
    if (port->vio.type == VIO_TYPE_CLOSED || port->vio.sd <= 0)
        return UDP_ERR(port, VIOUDP_ERR_GONE);
    return 1;
}

int32_t send_begin(comm_port* port, const char* func, uint32_t len)
{
    vioudp_conn* c = static_cast<vioudp_conn*>(port->vio.udp);
    if (!take_over(port))
        return -1;
    vioudp_logfile_flush(c, 1);
    vioudp_print(c->trace_fd, "\n%s\n##############start_seq: %u, msg_len: %d##############\n", func, c->seq,
                 (int)len);
    c->saved_len = 0;
    // Checked before a block goes out, so an oversized message uses no sequence number and the
    // peer sees nothing of it.
    if (len > VIOUDP_MSG_MAX) {
        UDP_ERR(port, CR_MSG_TOO_LONG);
        return -1;
    }
    return len == 0 ? 0 : 1;
}

} // namespace rvi::comm

namespace {

using rvi::comm::take_over;

/* ---- Connection set-up ---- */

using Attempt = rvi::comm::zone_try;

/* Waits for the set-up answer in polls of one second: its length, or -1
 * (time-outs refused by the retry rule, or a failed read), -2 (poll error
 * or an empty datagram, or the port's call over: its deadline passed or a
 * kill broke it).  from/from_len get the answering address. */
int32_t wait_answer(vioudp_conn* c, vio* v, uint8_t* buf, struct sockaddr_storage* from, socklen_t* from_len)
{
    // The request is not sent again here, only waited for. With the rule's limit of count < 4,
    // time-outs at tries 0 to 3 go on and the one at tries 4 gives up, about five seconds in all.
    for (int32_t tries = 0;; ++tries) {
        int32_t r = viosocket_poll_call(v, 1000);
        if (r == VIO_POLL_FAILED || r == VIO_POLL_CUT)
            return -2;
        if (r == VIO_POLL_READY) {
            ssize_t n;
            // recvfrom overwrites the address length, so it is set afresh for each try.
            do {
                *from_len = sizeof *from;
                n = recvfrom((int)v->sd, buf, VIOUDP_RES_MAX, 0, reinterpret_cast<struct sockaddr*>(from), from_len);
            } while (n < 0 && errno == EINTR);
            if (n > 0)
                return (int32_t)n;
            if (n == 0)
                return -2;
        } else {
            // Without this the retry rule would judge a plain time-out by an errno left from some
            // earlier call.
            errno = 0;
        }
        vioudp_print(c->trace_fd, "FAIL, try_cnt: %d, wait_sec: %d\n", (int)tries, 1);
        if (!vioudp_err_need_retry(c, tries, VIOUDP_NO_TICK))
            return -1;
    }
}

// Makes one set-up attempt with one host: resolves it, sends the request from an unconnected
// socket, waits for the answer, takes over the settings in it and connects the socket to the
// address that answered. A failure leaves its error on the port, while next_zone leaves none and
// has already closed the socket.
Attempt try_connect(comm_port* port, vioudp_conn* c, const char* host, uint16_t port_num, bool more_zones)
{
    char service[8];
    snprintf(service, sizeof service, "%d", (int)port_num);
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    // The service text is already digits, so no service name lookup is needed.
    hints.ai_flags = AI_NUMERICSERV;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(host, service, &hints, &res) != 0 || res == nullptr) {
        if (res != nullptr)
            freeaddrinfo(res);
        aq_printf_inner("Can not get the address information, servername is %s, port is %s.\n", host,
                        service);
        rvi::comm::port_set_error(port, VIOUDP_ERR_HOST, zv_client_errors[VIOUDP_ERR_HOST - CR_ERROR_FIRST],
                                  host, 0);
        return Attempt::failed;
    }
    int fd = rvi::comm::socket_above_stdio(res->ai_family, res->ai_socktype, res->ai_protocol);
    if (fd < 0) {
        freeaddrinfo(res);
        UDP_ERR(port, 0);
        return Attempt::failed;
    }
    // Stored before the wait, because wait_answer polls and reads through the vio, and because
    // vioudp_connect_server closes a failed attempt's socket only when it finds it there.
    zv_vio_setsocket(&port->vio, fd);

    uint8_t req[VIOUDP_REQ_LEN];
    vioudp_build_req_conn(req, sizeof req, c->mode, c->max_idle, c->btu_count);
    ssize_t sent;
    do {
        sent = sendto(fd, req, sizeof req, 0, res->ai_addr, res->ai_addrlen);
    } while (sent < 0 && errno == EINTR);
    // freeaddrinfo may change errno, so the result of sendto is saved and put back below if the
    // request did not go out whole.
    int err = errno;
    freeaddrinfo(res);
    uint8_t ans[VIOUDP_RES_MAX];
    struct sockaddr_storage from;
    socklen_t from_len = 0;
    int32_t n = -1;
    if (sent == (ssize_t)sizeof req)
        n = wait_answer(c, &port->vio, ans, &from, &from_len);
    else
        errno = err;
    // n is -1 both when no answer came and when the request could not be sent, and either moves on
    // while zones remain. A result of -2 does not, so a passed deadline or a kill stops the whole
    // connect.
    if (n == -1 && more_zones) {
        // The vio is set back to "no socket" before the descriptor is closed, so that it never
        // names a closed one.
        zv_vio_setsocket(&port->vio, 0);
        vio_close_sock(fd);
        return Attempt::next_zone;
    }
    if (n < 0) {
        // After a wait that ended in -2 the error is errno. Otherwise errno is used when it is
        // set, and plain silence, which leaves it 0, becomes CR_CONNECTION_ERROR.
        UDP_ERR(port, sent == (ssize_t)sizeof req && n == -2 ? 0 : (errno != 0 ? 0 : CR_CONNECTION_ERROR));
        return Attempt::failed;
    }
    // The parser stores each byte before checking it, so it writes to locals. The connection's
    // settings change only once the verdict is 0.
    uint8_t mode = 0, idle = 0, win = 0;
    int32_t verdict = vioudp_parse_res_conn(ans, (uint32_t)n, &mode, &idle, &win);
    if (verdict != 0) {
        rvi::comm::port_set_error(port, VIOUDP_ERR_HANDSHAKE, "%s (%d)",
                                  zv_client_errors[VIOUDP_ERR_HANDSHAKE - CR_ERROR_FIRST], (int)verdict);
        return Attempt::failed;
    }
    // The values in the answer replace the requested ones. From here on, mode selects the
    // stop-and-wait or the windowed transfer for both sending and receiving.
    c->mode = mode;
    c->max_idle = idle;
    c->btu_count = win;
    // Connecting to the answering address, which may differ from the one asked, lets later calls
    // use send and recv without an address and makes the kernel drop datagrams from elsewhere.
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&from), from_len) != 0) {
        UDP_ERR(port, 0);
        return Attempt::failed;
    }
    memset(port->vio.peer_addr, 0, sizeof port->vio.peer_addr);
    memcpy(port->vio.peer_addr, &from, min_u32((uint32_t)from_len, sizeof port->vio.peer_addr));
    return Attempt::connected;
}

} // namespace

extern "C" {

// Returns 1 with a new state on the vio, or 0. An older state is released only after the new one
// has been allocated, so a failed allocation leaves the vio as it was.
int32_t vioudp_udp_create(void* env, vio* v, vioudp_sys* sys, uint8_t trace_on, uint8_t mode,
                          uint8_t max_idle, uint8_t win)
{
    if (v == nullptr)
        return 0;
    vioudp_conn* c = static_cast<vioudp_conn*>(mem_malloc_ex(env, sizeof(vioudp_conn), __FILE__, __LINE__));
    if (c == nullptr)
        return 0;
    // Zeroing starts the sequence counter at 0, with no saved packet and the connection off the
    // detect list.
    memset(c, 0, sizeof *c);
    c->sys = sys;
    c->trace_on = trace_on;
    c->vio = v;
    // Zero could be a real tick, so "no probe yet" needs its own marker.
    c->probe_tc = VIOUDP_NO_TICK;
    c->probe_ack_tc = VIOUDP_NO_TICK;
    c->mode = mode;
    c->max_idle = max_idle;
    c->btu_count = win;
    rtt_init(&c->rtt);
    vioudp_logfile_create(c);
    if (v->udp != nullptr) { /* a state left from an earlier connection of this vio */
        // Taken off the list before it is freed, otherwise the detect thread would follow a
        // pointer to released memory.
        vioudp_remove_detect(v, 1);
        vioudp_logfile_close(static_cast<vioudp_conn*>(v->udp));
        mem_free(env, v->udp);
    }
    v->udp = c;
    return 1;
}

// Tells the peer, leaves the detect list and closes the trace file. The state itself is not freed
// here and stays at v->udp.
void vioudp_udp_destroy(vio* v, int32_t lock)
{
    vioudp_conn* c = v == nullptr ? nullptr : static_cast<vioudp_conn*>(v->udp);
    if (c == nullptr)
        return;
    vioudp_print(c->trace_fd, "\n%s: thread_id: %u\n##############seq: %d##############\n", __func__,
                 (unsigned)os_thread_self_id(), (int)c->seq);
    if (v->sd > 0) {
        // vioudp_init_disconn zeroes 16 bytes although only 9 are sent, so the buffer must not be
        // made smaller.
        uint8_t pkt[16];
        int32_t n = vioudp_init_disconn(pkt);
        vioudp_print(c->trace_fd, "#DISCONN, seq: %u\n", 0u);
        // The farewell is sent once and not confirmed. MSG_DONTWAIT keeps the tear-down from
        // blocking, MSG_NOSIGNAL prevents a SIGPIPE, and a failure changes nothing about closing.
        ssize_t ignored = send((int)v->sd, pkt, (size_t)n, MSG_DONTWAIT | MSG_NOSIGNAL);
        (void)ignored;
    }
    vioudp_remove_detect(v, lock);
    vioudp_logfile_close(c);
}

int32_t vioudp_close(vio* v)
{
    vioudp_conn* c = v == nullptr ? nullptr : static_cast<vioudp_conn*>(v->udp);
    // Without a process-wide record there is no mutex to take here, so the close is called with
    // lock 1.
    if (c == nullptr || c->sys == nullptr)
        return viosocket_close_low(v, 1);
    /* the detect thread closes connections under this mutex too */
    vioudp_enter(c->sys);
    // Lock is 0 because the mutex is already held by this function.
    int32_t r = viosocket_close_low(v, 0);
    vioudp_leave(c->sys);
    return r;
}

// Delayed sending of small segments is a TCP matter, so there is nothing to switch off for
// datagrams. It reports success so that the operation table can be used alike for every transport.
int32_t vioudp_setnodelay(vio*)
{
    return 0;
}

// Idle connections are watched by the detect thread instead of the socket's keep-alive, so the
// request is accepted without effect.
int32_t vioudp_setkeepalive(vio*, int32_t)
{
    return 0;
}

// Needs the state made by vioudp_udp_create. It tries the zones' hosts through try_connect and
// returns 1 when connected, or 0 with the error on the port and the socket closed.
int32_t vioudp_connect_server(void* env, comm_port* port, const char* server, uint16_t port_num,
                              comm_zid_adapt* zids)
{
    if (port == nullptr)
        return 0;
    vioudp_conn* c = conn_of(port);
    if (c == nullptr)
        return UDP_ERR(port, CR_UNKNOWN_ERROR);
    const char* srv = server != nullptr && server[0] != '\0' ? server : "127.0.0.1";
    if (port_num == 0)
        port_num = COMM_DEFAULT_PORT;
    port->port_num = port_num;
    // A name too long for the field is cut but stays terminated. The connect below uses the full
    // text.
    if (snprintf(port->server_name, sizeof port->server_name, "%s", srv) < 0)
        port->server_name[0] = '\0';

    struct Ctx {
        comm_port* port;
        vioudp_conn* c;
        uint16_t port_num;
    } ctx{port, c, port_num};
    // The lambda captures nothing, so it can serve as a plain function pointer. What it needs
    // travels through the Ctx pointer, which has to stay valid only during connect_by_zone.
    auto attempt = [](void* p, const char* host, bool more) {
        Ctx* x = static_cast<Ctx*>(p);
        return try_connect(x->port, x->c, host, x->port_num, more);
    };
    Attempt a = rvi::comm::connect_by_zone(env, srv, zids, attempt, &ctx);
    if (a != Attempt::connected) {
        if (port->vio.sd > 0) {
            // The attempt's code and text are saved around the close, so the caller sees why the
            // connect failed whatever the close operation does to the port's error.
            int32_t code = port->err_code;
            char text[COMM_ERR_TEXT_LEN];
            memcpy(text, port->err_text, sizeof text);
            port->vio.ops.close(&port->vio);
            port->err_code = code;
            memcpy(port->err_text, text, sizeof text);
        }
        return 0;
    }
    vioudp_addr_info(&port->vio);
    zv_net_init(port);
    port->vio.ops.setkeepalive(&port->vio, 1);
    vioudp_print(c->trace_fd,
                 "##############ENABLE_UDP=%d, UDP_MAX_IDLE=%d, UDP_BTU_COUNT=%d##############\n\n",
                 (int)c->mode, (int)c->max_idle, (int)c->btu_count);
    return 1;
}

int32_t vioudp_do_poll(vio* v, int32_t seconds, int32_t ms, uint8_t* buf, int32_t* len)
{
    /* within the port's call: its deadline or a kill ends the wait as a poll error (errno
     * ETIMEDOUT or ECONNABORTED), which no retry follows */
    const int64_t wait = (int64_t)seconds * 1000 + ms;
    // The sum is made in 64 bits and capped: 3,000,000 seconds would be 3,000,000,000 ms, above
    // INT32_MAX, and becomes 2,147,483,647.
    int32_t r = viosocket_poll_call(v, wait > INT32_MAX ? INT32_MAX : (int32_t)wait);
    if (r == VIO_POLL_TIMEOUT) {
        errno = 0;
        return 1;
    }
    if (r != VIO_POLL_READY)
        return -2;
    /* the real length of a datagram longer than a packet may be: such a
     * one is never taken for a block cut to fit */
    ssize_t n;
    do {
        // With MSG_TRUNC a 600-byte datagram gives 600 although only 512 bytes are in buf.
        // udp_block_ok then sees a payload of 587 and drops it.
        n = recv((int)v->sd, buf, VIOUDP_PKT_MAX, MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    if (n == 0)
        return -2;
    *len = (int32_t)n;
    return 0;
}

// Makes *buf hold need bytes. A buffer that is missing or too small is replaced, not freed: the
// old one stays with the caller, who must keep its pointer if it is still wanted.
int32_t vioudp_alloc_recvbuf(void* env, comm_port* port, uint8_t** buf, uint32_t size, uint32_t need)
{
    if (need > VIOUDP_MSG_MAX)
        return UDP_ERR(port, CR_MSG_TOO_LONG);
    if (*buf != nullptr && need <= size)
        return 1;
    uint8_t* nb = static_cast<uint8_t*>(mem_malloc_ex(env, need, __FILE__, __LINE__));
    if (nb == nullptr)
        return UDP_ERR(port, CR_OUT_OF_MEMORY);
    *buf = nb;
    return 1;
}

int32_t vioudp_msg_send(comm_port* port, const uint8_t* data, uint32_t len)
{
    if (port == nullptr)
        return 0;
    vioudp_conn* c = conn_of(port);
    // A null data pointer is accepted with length 0, which the send then treats as nothing to do.
    if (c == nullptr || (data == nullptr && len != 0))
        return UDP_ERR(port, CR_UNKNOWN_ERROR);
    return c->mode == 1 ? vioudp_send_single(port, data, len) : vioudp_send_multi(port, data, len);
}

int32_t vioudp_msg_recv(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint32_t size)
{
    if (port == nullptr)
        return 0;
    vioudp_conn* c = conn_of(port);
    if (c == nullptr || len == nullptr || buf == nullptr)
        return UDP_ERR(port, CR_UNKNOWN_ERROR);
    return c->mode == 1 ? vioudp_recv_single(env, port, len, buf, size)
                        : vioudp_recv_multi(env, port, len, buf, size);
}

// Sends one block at a time and goes on only when the peer has confirmed it. It returns 1 when the
// whole message is confirmed or len is 0, and 0 with the error on the port.
int32_t vioudp_send_single(comm_port* port, const uint8_t* data, uint32_t len)
{
    vioudp_conn* c = conn_of(port);
    int32_t go = rvi::comm::send_begin(port, __func__, len);
    if (go <= 0)
        return go == 0 ? 1 : 0;

    rvi::comm::send_packet out(len);
    uint8_t* const pkt = out.bytes;
    uint8_t in[VIOUDP_PKT_MAX];
    // Type and total length are the same for every block, so they are written once. The loop
    // replaces only sequence, tick and payload.
    vioudp_hdr_set_type(pkt, VIOUDP_DATA);
    vioudp_hdr_set_len(pkt, len);
    // 1000 bytes starting at sequence 7 go out as blocks 7, 8 and 9 of 499, 499 and 2 bytes and
    // leave the counter at 10.
    for (uint32_t off = 0; off < len;) {
        const uint32_t d = c->seq;
        // The counter moves on before the block is confirmed. After the last block it is the
        // number that the first block of the peer's answer must carry, which vioudp_recv_single
        // relies on.
        c->seq = d + 1;
        const uint32_t chunk = min_u32(len - off, VIOUDP_PAYLOAD);
        const bool last = off + chunk == len;
        const int32_t n = vioudp_init_send(pkt, d, data + off, chunk);
        int32_t tries = 0;
        bool acked = false;
        while (!acked) {
            /* (re)send the block */
            vioudp_hdr_set_tc(pkt, zv_get_tick_count());
            vioudp_print(c->trace_fd, "#DATA, seq: %u\n", d);
            if (!send_pkt(port, pkt, n))
                return 0;
            const int32_t w = rtt_start(&c->rtt);
            const uint32_t t0 = zv_get_tick_count();
            for (;;) {
                int32_t got = 0;
                Wait r = wait_pkt(port, c, w, t0, in, &got, &tries, VIOUDP_NO_TICK);
                if (r == Wait::failed)
                    return 0;
                // Leaving the inner loop sends the same block again with a fresh tick, so an ACK
                // of the new copy is measured from the new send.
                if (r == Wait::retry)
                    break;
                const uint8_t type = in[0];
                // A packet too short for a sequence field counts as 0. The length test beside each
                // comparison keeps that 0 from matching a real block 0.
                const uint32_t seq = got >= VIOUDP_CTL_LEN ? vioudp_hdr_get_seq(in) : 0;
                if (type == VIOUDP_DISCONN) {
                    vioudp_print(c->trace_fd, "#DISCONN, seq: %u\n", seq);
                    return UDP_ERR(port, VIOUDP_ERR_GONE);
                }
                if (got >= VIOUDP_CTL_LEN && last && seq == d + 1) {
                    /* the peer holds the whole message and has moved on */
                    if (type == VIOUDP_DATA && rvi::comm::udp_block_ok(c, in, got, 0, 0)) {
                        // The ACK of the last block was lost, but the answer's first block proves
                        // the message arrived. It is kept for the next vioudp_recv_single, since
                        // it has already been read from the socket.
                        memcpy(c->saved, in, (size_t)got);
                        c->saved_len = got;
                        return 1;
                    }
                    if (type == VIOUDP_DETECT)
                        return vioudp_resp_detect(port, seq, vioudp_hdr_get_tc(in));
                }
                if (got >= VIOUDP_CTL_LEN && seq == d &&
                    (type == VIOUDP_ACK || type == VIOUDP_DATA || type == VIOUDP_DETECT)) {
                    /* only an ACK carries this end's own send tick back */
                    if (type == VIOUDP_ACK)
                        rtt_stop(&c->rtt, vioudp_hdr_get_tc(in));
                    acked = true;
                    break;
                }
                if (type == VIOUDP_DATA || type == VIOUDP_DETECT || type == VIOUDP_ACK)
                    vioudp_print(c->trace_fd, "%s, seq: %u => need_seq: %u\n", vioudp_get_msg_type(type), seq,
                                 d);
                else
                    vioudp_print(c->trace_fd, "need #ACK => %s\n", vioudp_get_msg_type(type));
                // Any datagram shows that the peer is alive, so the count of failed waits starts
                // over. t0 is kept, so stray packets cannot put off the repeat of the block.
                tries = 0;
                if (left_ms(w, t0) == 0)
                    break; /* no time left: send the block again */
            }
        }
        off += chunk;
    }
    return 1;
}

// Waits for the first block of a message, sizes the buffer from the length it announces and leaves
// the rest to vioudp_recv_more. *len is set only on success.
int32_t vioudp_recv_single(void* env, comm_port* port, uint32_t* len, uint8_t** buf, uint32_t size)
{
    vioudp_conn* c = conn_of(port);
    /* a receive never shares the socket with the detect thread either */
    if (!take_over(port))
        return 0;
    vioudp_logfile_flush(c, 0);
    vioudp_print(c->trace_fd, "\n%s\n##############start_seq: %u##############\n", __func__, c->seq);

    uint8_t pkt[VIOUDP_PKT_MAX];
    int32_t n = 0;
    bool have = false;
    if (c->saved_len > 0) {
        n = c->saved_len;
        memcpy(pkt, c->saved, (size_t)n);
        // Cleared at once so the packet is used one time only. If it is not the block expected
        // now, it is dropped and the wait below begins as usual.
        c->saved_len = 0;
        have = vioudp_hdr_get_seq(pkt) == c->seq && rvi::comm::udp_block_ok(c, pkt, n, 0, 0);
    }
    int32_t tries = 0;
    // Until something arrives the retry rule counts failed waits. Once a datagram has come, ref
    // holds its tick and waiting may go on until max_idle seconds of silence.
    uint32_t ref = VIOUDP_NO_TICK;
    while (!have) {
        const int32_t w = rtt_start(&c->rtt);
        const uint32_t t0 = zv_get_tick_count();
        for (;;) {
            Wait r = wait_pkt(port, c, w, t0, pkt, &n, &tries, ref);
            if (r == Wait::failed)
                return 0;
            if (r == Wait::retry)
                break;
            tries = 0;
            ref = zv_get_tick_count();
            const uint8_t type = pkt[0];
            const uint32_t seq = n >= VIOUDP_CTL_LEN ? vioudp_hdr_get_seq(pkt) : 0;
            if (type == VIOUDP_DISCONN) {
                vioudp_print(c->trace_fd, "#DISCONN, seq: %u\n", seq);
                return UDP_ERR(port, VIOUDP_ERR_GONE);
            }
            // The peer is probing while this end waits. The probe is answered and the same wait
            // continues, without touching the sequence counter.
            if (type == VIOUDP_DETECT && n >= VIOUDP_CTL_LEN && seq == c->seq) {
                if (!vioudp_resp_detect(port, seq, vioudp_hdr_get_tc(pkt)))
                    return 0;
                continue;
            }
            if (type == VIOUDP_DATA && n >= VIOUDP_CTL_LEN && seq == c->seq &&
                rvi::comm::udp_block_ok(c, pkt, n, 0, 0)) {
                have = true;
                break;
            }
            if (type == VIOUDP_DATA)
                vioudp_print(c->trace_fd, "#DATA, seq: %u => need_seq: %u\n", seq, c->seq);
            else
                vioudp_print(c->trace_fd, "need #DATA => %s\n", vioudp_get_msg_type(type));
            if (left_ms(w, t0) == 0)
                break;
        }
    }

    const uint32_t total = vioudp_hdr_get_len(pkt);
    // Remembered so that a failure further on can tell the caller's buffer from one allocated
    // here.
    uint8_t* const caller_buf = *buf;
    if (!vioudp_alloc_recvbuf(env, port, buf, size, total))
        return 0;
    const uint32_t first = (uint32_t)n - VIOUDP_HDR_LEN;
    memcpy(*buf, pkt + VIOUDP_HDR_LEN, first);
    vioudp_print(c->trace_fd, "#DATA, seq: %u\n", c->seq);
    // Advanced before vioudp_recv_more, which expects the following block under this number. If
    // the message fits in one block, that call only sends the ACK and lists the connection.
    c->seq += 1;
    if (!vioudp_recv_more(env, port, *buf, total, first, vioudp_hdr_get_seq(pkt), vioudp_hdr_get_tc(pkt))) {
        if (*buf != caller_buf) { /* the caller keeps its own buffer on failure */
            mem_free(env, *buf);
            *buf = caller_buf;
        }
        return 0;
    }
    *len = total;
    return 1;
}

// Collects the remaining blocks, acknowledging the previous one before waiting for the next. With
// total 1000 it starts at got 499, then reaches 998 and 1000, and sends one last ACK after the
// loop.
int32_t vioudp_recv_more(void*, comm_port* port, uint8_t* msg, uint32_t total, uint32_t got,
                         uint32_t last_seq, uint32_t last_tc)
{
    vioudp_conn* c = conn_of(port);
    uint8_t pkt[VIOUDP_PKT_MAX];
    while (got < total) {
        if (!send_ack(port, last_seq, last_tc))
            return 0;
        const uint32_t ack_tc = zv_get_tick_count();
        bool repeated = false;
        // Failed waits are counted per block. Unlike in the wait for the first block, a stray
        // datagram does not reset the count.
        int32_t tries = 0;
        int32_t w = rtt_start(&c->rtt);
        uint32_t t0 = zv_get_tick_count();
        for (;;) {
            int32_t n = 0;
            Wait r = wait_pkt(port, c, w, t0, pkt, &n, &tries, VIOUDP_NO_TICK);
            if (r == Wait::failed)
                return 0;
            bool resend = false;
            if (r == Wait::retry) {
                resend = true;
            } else {
                const uint8_t type = pkt[0];
                const uint32_t seq = n >= VIOUDP_CTL_LEN ? vioudp_hdr_get_seq(pkt) : 0;
                if (type == VIOUDP_DISCONN) {
                    vioudp_print(c->trace_fd, "#DISCONN, seq: %u\n", seq);
                    return UDP_ERR(port, VIOUDP_ERR_GONE);
                }
                // Checking against total and got ties the block to this message and to its exact
                // place, so the copy below cannot run past the end of msg.
                if (type == VIOUDP_DATA && n >= VIOUDP_CTL_LEN && seq == c->seq &&
                    rvi::comm::udp_block_ok(c, pkt, n, total, got)) {
                    vioudp_print(c->trace_fd, "#DATA, seq: %u\n", seq);
                    c->seq = seq + 1;
                    // Once the ACK has been repeated, it is unknown which copy the block answers,
                    // so no round-trip sample is taken. Otherwise the time from the ACK to the
                    // next block is the sample.
                    if (!repeated)
                        rtt_stop(&c->rtt, ack_tc);
                    memcpy(msg + got, pkt + VIOUDP_HDR_LEN, (size_t)n - VIOUDP_HDR_LEN);
                    got += (uint32_t)n - VIOUDP_HDR_LEN;
                    last_seq = seq;
                    last_tc = vioudp_hdr_get_tc(pkt);
                    break;
                }
                if (type == VIOUDP_DATA)
                    vioudp_print(c->trace_fd, "#DATA, seq: %u => need_seq: %u\n", seq, c->seq);
                else
                    vioudp_print(c->trace_fd, "need #DATA => %s\n", vioudp_get_msg_type(type));
                // An unwanted packet causes a repeated ACK only when the wait is used up, so a
                // burst of strays does not set off a burst of ACKs.
                resend = left_ms(w, t0) == 0;
            }
            if (resend) {
                if (!send_ack(port, last_seq, last_tc))
                    return 0;
                repeated = true;
                w = rtt_start(&c->rtt);
                t0 = zv_get_tick_count();
            }
        }
    }
    // The last ACK is not waited on. If it is lost, the sender repeats its block or learns of the
    // delivery from this end's next block or probe.
    if (!send_ack(port, last_seq, last_tc))
        return 0;
    // Listed only after the last ACK. From here the detect thread may use the socket, so the owner
    // must go through take_over before its next transfer.
    vioudp_add_detect(&port->vio);
    return 1;
}

} // extern "C"

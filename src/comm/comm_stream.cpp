#include "comm/comm_stream.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/uio.h>
#include <time.h>

#include "comm/comm_proxy.h"
#include "comm/viosocket.h"
#include "errlog/elog.h"
#include "mem/mem2_pool.h"
#include "util/poll_wait.h"
#include "util/ticks.h"

namespace c = rvi::comm;

namespace {

constexpr uint32_t k_small_frame = 10485760;  /* below: the fixed allowance */
constexpr uint32_t k_small_allowance = 10000; /* ms */
constexpr uint32_t k_ms_per_mib = 1000;

void sleep_ms(uint32_t ms)
{
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (long)(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

uint32_t rd_u32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint16_t rd_u16(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t ms_since(uint32_t t0)
{
    return zv_get_tick_count_interval(t0, zv_get_tick_count());
}

int32_t last_errno(comm_port* port)
{
    return port->vio.ops.vio_errno != nullptr ? port->vio.ops.vio_errno(&port->vio) : errno;
}

/* The bytes a read may ask for: what the buffer leaves after keeping
 * `reserve` bytes back, but never less than what the header (or length
 * word) still lacks, so that a small buffer cannot stall the receive with
 * reads of zero bytes. */
uint64_t ask_len(uint64_t cap, uint64_t reserve, uint64_t received, uint64_t head)
{
    int64_t pref = (int64_t)cap - (int64_t)reserve - (int64_t)received;
    uint64_t need = head > received ? head - received : 0;
    return pref > (int64_t)need ? (uint64_t)pref : need;
}

/* A plain socket call a signal handler interrupted: it waits for the socket within what is left
 * of the vio's limit for the direction, counted from start (the socket's own time-out would run
 * again in full for the next call), and says whether to call again.  When the time is up the
 * port's error becomes ETIMEDOUT, which the caller's retry policy then judges as the socket's
 * own time-out. */
bool again_after_signal(comm_port* port, int32_t dir, int64_t start_ms)
{
    if (port->err_code != EINTR || port->vio.sd <= 0)
        return false;
    const uint32_t limit = dir == COMM_DIR_RECV ? port->vio.recv_limit : port->vio.send_limit;
    const int64_t deadline = limit == 0 ? ZV_NO_DEADLINE : start_ms + limit;
    const int32_t r = vio_poll_fd(&port->vio, (int32_t)port->vio.sd, dir == COMM_DIR_RECV ? POLLIN : POLLOUT,
                                  deadline, nullptr);
    if (r > 0)
        return true;
    port->err_code = r == 0 ? ETIMEDOUT : errno;
    return false;
}

/* The transports whose reads and writes block on the port's socket itself. */
bool on_socket(const comm_port* port)
{
    const vio_type t = port->vio.type;
    return t == VIO_TYPE_TCP || t == VIO_TYPE_SSL || t == VIO_TYPE_GMSSL || t == VIO_TYPE_UNIX_SOCKET;
}

/* Before each blocking read or write of a call with a deadline (vio.deadline): the wait is cut to
 * what is left of the call, never to a whole time-out again (RDMA's own waits read the deadline);
 * false, with the port's error set (ETIMEDOUT, or ECONNABORTED for a kill), once nothing is left.
 * Without a deadline nothing is done. */
bool within_call(comm_port* port, int32_t dir)
{
    if (port->vio.deadline == 0)
        return true;
    const int32_t which = dir == COMM_DIR_RECV ? VIO_TIMEOUT_RECV : VIO_TIMEOUT_SEND;
    if (on_socket(port) ? viosocket_arm(&port->vio, which) != 0 : vio_call_left(&port->vio) != 0)
        return true;
    port->err_code = errno;
    return false;
}

int64_t start_now()
{
    return zv_get_msec_tick_count();
}

void bad_args(comm_port* port, const char* func)
{
    if (port != nullptr)
        c::port_set_error(port, EINVAL, "%s: invalid arguments", func);
}

/* One read with the retry policy, timed from its start: a read that waited out the socket's
 * receive time-out has used the time allowed (timed from its first failure, it would wait the
 * whole time-out once more). */
inline bool recv_once(comm_port* port, uint8_t* buf, uint64_t len, uint32_t* count, bool peek)
{
    uint32_t attempt = 0;
    /* Of the reads a signal interrupted in a row: the exchange's own reading when it left one
     * (comm_port.recv_clock), so that the answer's time-out counts from the request. */
    int64_t start = port->recv_clock != 0 ? port->recv_clock : start_now();
    port->recv_clock = 0;
    const uint32_t t0 = (uint32_t)start; /* zv_get_tick_count's reading */
    port->recv_ms = start;
    for (;;) {
        if (!within_call(port, COMM_DIR_RECV)) {
            *count = 0;
            c::port_set_error(port, port->err_code,
                              "Failure occurs in data_recv_inet_once, code(%d) len(%d, %d)", port->err_code,
                              (int)len, -1);
            return false;
        }
        int64_t r =
            peek ? port->vio.ops.peek(&port->vio, buf, len) : port->vio.ops.recv(&port->vio, buf, len);
        if (r > 0 || (r == 0 && len == 0)) {
            *count = (uint32_t)((uint64_t)r > len ? len : (uint64_t)r);
            return true;
        }
        /* end of stream leaves error code 0: never waited out */
        port->err_code = r == 0 ? 0 : last_errno(port);
        bool plain = peek ? port->vio.ops.peek == viosocket_peek : port->vio.ops.recv == viosocket_recv;
        if (plain && r < 0 && port->err_code == EINTR && again_after_signal(port, COMM_DIR_RECV, start))
            continue;
        if (plain && socket_err_should_retry(r, port, attempt, COMM_DIR_RECV, ms_since(t0))) {
            sleep_ms(COMM_RECV_RETRY_SLEEP_MS);
            ++attempt;
            start = start_now();
            continue;
        }
        *count = 0;
        if (peek)
            c::port_set_error(port, port->err_code, "Error occurs when msg peek, code %d", port->err_code);
        else
            c::port_set_error(port, port->err_code,
                              "Failure occurs in data_recv_inet_once, code(%d) len(%d, %d)", port->err_code,
                              (int)len, (int)r);
        return false;
    }
}

/* Reads exactly len bytes; *got counts what arrived. */
bool recv_exact(comm_port* port, uint8_t* buf, uint32_t len, uint32_t* got)
{
    uint32_t t0 = zv_get_tick_count();
    int64_t start = -1; /* of the reads a signal interrupted in a row */
    uint32_t attempt = 0;
    *got = 0;
    while (*got < len) {
        if (!within_call(port, COMM_DIR_RECV)) {
            c::port_set_error(port, port->err_code, "Error occurs in data_recv_inet, code %d",
                              port->err_code);
            return false;
        }
        if (start < 0)
            start = start_now();
        int64_t r = port->vio.ops.recv(&port->vio, buf + *got, len - *got);
        if (r > 0) {
            *got += (uint64_t)r > len - *got ? len - *got : (uint32_t)r;
            start = -1;
            continue;
        }
        port->err_code = r == 0 ? 0 : last_errno(port);
        const bool plain = port->vio.ops.recv == viosocket_recv;
        if (plain && r < 0 && port->err_code == EINTR && again_after_signal(port, COMM_DIR_RECV, start))
            continue;
        if (plain && socket_err_should_retry(r, port, attempt, COMM_DIR_RECV, ms_since(t0))) {
            sleep_ms(COMM_RECV_RETRY_SLEEP_MS);
            ++attempt;
            start = -1;
            continue;
        }
        c::port_set_error(port, port->err_code, "Error occurs in data_recv_inet, code %d", port->err_code);
        return false;
    }
    return true;
}

void* grow_alloc(void* env, rt_memobj* mo, uint32_t len)
{
    if (mo != nullptr)
        return mo->alloc != nullptr ? mo->alloc(env, mo->target, len, __FILE__, __LINE__) : nullptr;
    return mem_malloc_ex(env, len, __FILE__, __LINE__);
}

void grow_free(void* env, rt_memobj* mo, void* p)
{
    if (mo != nullptr) {
        if (mo->free != nullptr)
            mo->free(env, mo->target, p);
        return;
    }
    mem_free(env, p);
}

void count_recv(comm_port* port, uint32_t length, int64_t t0)
{
    port->stat.recv_frames += 1;
    port->stat.recv_bytes += length;
    if (port->stat.timing == 1)
        port->stat.recv_usec += (uint64_t)(zv_get_usec_tick_count() - t0);
}

/* PROXY header of a listening host: -1 failed, 1 more bytes needed, 0 done
 * (received excludes the header now). */
int32_t handle_proxy(void* env, rt_memobj* mo, comm_port* port, uint8_t* buf, uint64_t* received)
{
    if (port->proxy_state != COMM_PROXY_EXPECTED)
        return 0;
    uint32_t n = (uint32_t)*received;
    int32_t r = comm_proxy_protocol(env, mo, port, buf, &n);
    if (r == 0)
        *received = n <= *received ? n : *received;
    return r == 0 || r == 1 ? r : -1;
}

/* The send-all loop of data_send_inet and data_sendv_inet: write_some(sent, nowait) writes from
 * byte sent of the length on (bytes written, negative on error) until all went, within the
 * call's deadline, a signal's interruption waited out within the send limit (plain: the port's
 * own socket), other failures retried by the policy of socket_err_should_retry.  nowait: the
 * first write does not wait, so a socket with room takes the frame without a look at the clock
 * (which only a write that may wait needs); what it leaves goes by waiting writes.  1, or 0 with
 * the port's error set. */
template <class WriteSome>
int32_t send_all(comm_port* port, uint32_t length, bool plain, bool nowait, WriteSome&& write_some)
{
    uint32_t sent = 0;
    uint32_t attempt = 0;
    uint32_t t0 = 0;
    bool failed = false;
    int64_t start = -1; /* of the writes a signal interrupted in a row */
    port->send_partial = 0;
    while (sent < length) {
        if (!within_call(port, COMM_DIR_SEND)) {
            c::port_set_error(port, port->err_code, "Error occurs in data_send_inet, code %d",
                              port->err_code);
            return 0;
        }
        if (start < 0 && !nowait)
            start = start_now();
        int64_t r = write_some(sent, nowait);
        if (r >= 0) {
            sent += (uint64_t)r > length - sent ? length - sent : (uint32_t)r;
            port->send_partial = sent;
            start = -1;
            nowait = false;
            continue;
        }
        if (nowait) {
            nowait = false;
            const int32_t e = last_errno(port);
            if (e == EAGAIN || e == EWOULDBLOCK)
                continue; /* no room yet: the next write waits for it */
            start = start_now();
        }
        if (!failed) {
            t0 = zv_get_tick_count();
            failed = true;
        }
        int32_t err = last_errno(port);
        c::port_set_error(port, err, "Error occurs in data_send_inet, code %d", err);
        if (port->vio.ops.send == viordma_send)
            return 0;
        if (err == EINTR && plain && again_after_signal(port, COMM_DIR_SEND, start))
            continue;
        if (!socket_err_should_retry(r, port, attempt, COMM_DIR_SEND, ms_since(t0)))
            return 0;
        sleep_ms(COMM_SEND_RETRY_SLEEP_MS);
        ++attempt;
        start = -1;
        if (attempt % 8 == 0)
            elog_report_ex(ELOG_WARNING, "data_send_inet retry %d time, data_len:%d, code:%d", (int)attempt,
                           (int)(length - sent), port->err_code);
    }
    return 1;
}

/* A frame's send counted in the port's statistics (a failure counts 100 frames). */
template <class Send> int32_t counted_send(comm_port* port, uint32_t length, Send&& send)
{
    int64_t t0 = port->stat.timing == 1 ? zv_get_usec_tick_count() : 0;
    if (!send()) {
        port->stat.sent_frames += 100;
        return 0;
    }
    port->stat.sent_frames += 1;
    port->stat.sent_bytes += length;
    if (port->stat.timing == 1)
        port->stat.send_usec += (uint64_t)(zv_get_usec_tick_count() - t0);
    return 1;
}

} // namespace

namespace rvi::comm {

uint32_t recv_allowance_ms(uint64_t frame_len)
{
    if (frame_len < k_small_frame)
        return k_small_allowance;
    uint64_t t = frame_len / 1048576 * k_ms_per_mib;
    return t > UINT32_MAX ? UINT32_MAX : (uint32_t)t;
}

} // namespace rvi::comm

extern "C" {

int32_t socket_err_should_retry(int64_t result, comm_port* port, uint32_t attempt, int32_t direction,
                                uint32_t elapsed_ms)
{
    if (port == nullptr || port->vio.type == VIO_TYPE_CLOSED || result >= 0)
        return 0;
    int32_t err = port->err_code;
    uint32_t limit = direction == COMM_DIR_RECV ? port->vio.recv_limit : port->vio.send_limit;
    if (err == EINTR || err == EAGAIN) {
        if ((direction == COMM_DIR_SEND || direction == COMM_DIR_RECV) && (limit == 0 || elapsed_ms < limit))
            return 1;
        port->err_code = ETIMEDOUT;
        elog_report_ex(ELOG_INFO, "socket_err_should_retry errno:%d, adjust to %d", err, ETIMEDOUT);
        return 0;
    }
    if (err == ETIMEDOUT) {
        elog_report_ex(ELOG_INFO, "socket_err_should_retry errno:%d", err);
        return direction == COMM_DIR_RECV && limit == 0 && attempt <= 4 ? 1 : 0;
    }
    if (err == 0 || err == ENOENT)
        return 0;
    elog_report_ex(ELOG_INFO, "socket_err_should_retry errno:%d", err);
    return 0;
}

void comm_inet_set_oversize_error(comm_port* port, uint64_t length)
{
    c::port_set_error(port, CR_MSG_TOO_LONG, "msg too long to %u",
                      (unsigned)(length > UINT32_MAX ? UINT32_MAX : length));
}

int32_t data_send_inet(comm_port* port, const uint8_t* data, uint32_t length)
{
    if (port == nullptr || (data == nullptr && length != 0)) {
        bad_args(port, "data_send_inet");
        return 0;
    }
    const bool plain = port->vio.ops.send == viosocket_send;
    return send_all(port, length, plain, false, [port, data, length](uint32_t sent, bool) {
        return port->vio.ops.send(&port->vio, data + sent, length - sent);
    });
}

int32_t data_sendv_inet(comm_port* port, struct iovec* iov, int32_t cnt, uint32_t length)
{
    if (port == nullptr || iov == nullptr || cnt < 1 || port->vio.ops.send != viosocket_send) {
        bad_args(port, "data_sendv_inet");
        return 0;
    }
    /* The pieces a partial write left: the first not yet whole, cut at what went of it. */
    uint32_t done = 0; /* bytes of the pieces before iov[0] */
    return send_all(port, length, true, true, [port, &iov, &cnt, &done](uint32_t sent, bool nowait) {
        while (cnt > 1 && sent - done >= iov[0].iov_len) {
            done += (uint32_t)iov[0].iov_len;
            ++iov;
            --cnt;
        }
        const uint32_t cut = sent - done;
        iov[0].iov_base = static_cast<uint8_t*>(iov[0].iov_base) + cut;
        iov[0].iov_len -= cut;
        done = sent;
        return viosocket_sendv(&port->vio, iov, cnt < IOV_MAX ? cnt : IOV_MAX, nowait ? 1 : 0);
    });
}

int32_t data_send_inet_ex(comm_port* port, const uint8_t* data, uint32_t length)
{
    if (port == nullptr || (data == nullptr && length != 0)) {
        bad_args(port, "data_send_inet_ex");
        return 0;
    }
    port->vio.ops.settimeout(&port->vio, VIO_TIMEOUT_SEND, port->send_timeout);
    int64_t r = port->vio.ops.send(&port->vio, data, length);
    if (r == (int64_t)length)
        return 1;
    int32_t err = r < 0 ? last_errno(port) : EAGAIN;
    c::port_set_error(port, err, "Error occurs in data_send_inet_ex, code %d", err);
    return 0;
}

int32_t data_recv_inet(comm_port* port, uint8_t* buffer, uint32_t length)
{
    if (port == nullptr || (buffer == nullptr && length != 0)) {
        bad_args(port, "data_recv_inet");
        return 0;
    }
    uint32_t got;
    return recv_exact(port, buffer, length, &got) ? 1 : 0;
}

int32_t data_recv_inet_ex2(comm_port* port, uint8_t* buffer, uint32_t length, uint32_t* count)
{
    if (port == nullptr || count == nullptr || (buffer == nullptr && length != 0)) {
        bad_args(port, "data_recv_inet_ex2");
        return 0;
    }
    if (recv_exact(port, buffer, length, count))
        return 1;
    return port->err_code == 0 ? 1 : 0;
}

int32_t data_recv_inet_once(comm_port* port, uint8_t* buffer, uint32_t* count, uint32_t length)
{
    if (port == nullptr || count == nullptr || (buffer == nullptr && length != 0)) {
        bad_args(port, "data_recv_inet_once");
        return 0;
    }
    return recv_once(port, buffer, length, count, false) ? 1 : 0;
}

int32_t data_recv_inet_ex(comm_port* port, uint8_t* buffer, uint32_t length)
{
    if (port == nullptr || buffer == nullptr || length < 1)
        return 0;
    port->vio.ops.settimeout(&port->vio, VIO_TIMEOUT_RECV, port->recv_timeout);
    uint32_t got = 0;
    if (!recv_once(port, buffer, length, &got, false))
        return 0;
    buffer[got] = 0;
    return 1;
}

int32_t comm_inet_msg_recv_fixed(comm_port* port, uint8_t* buffer, uint32_t length)
{
    if (port == nullptr || (buffer == nullptr && length != 0)) {
        bad_args(port, "comm_inet_msg_recv_fixed");
        return 0;
    }
    uint32_t got = 0;
    while (got < length) {
        uint32_t n = 0;
        if (!recv_once(port, buffer + got, length - got, &n, false))
            return 0;
        got += n;
    }
    return 1;
}

int32_t comm_inet_msg_peek(comm_port* port, uint32_t* count, uint8_t** buffer, uint32_t length)
{
    if (port == nullptr || count == nullptr || buffer == nullptr || (*buffer == nullptr && length != 0)) {
        bad_args(port, "comm_inet_msg_peek");
        if (count != nullptr)
            *count = 0;
        return 0;
    }
    return recv_once(port, *buffer, length, count, true) ? 1 : 0;
}

int32_t comm_inet_msg_send(comm_port* port, const uint8_t* frame, uint32_t length)
{
    if (port == nullptr)
        return 0;
    return counted_send(port, length, [port, frame, length] { return data_send_inet(port, frame, length); });
}

int32_t comm_inet_msg_sendv(comm_port* port, struct iovec* iov, int32_t cnt, uint32_t length)
{
    if (port == nullptr)
        return 0;
    return counted_send(port, length, [port, iov, cnt, length] { return data_sendv_inet(port, iov, cnt, length); });
}

int32_t comm_inet_msg_recv_more(void* env, rt_memobj* mo, comm_port* port, uint8_t** buffer,
                                uint32_t capacity, uint32_t received, uint64_t frame_len)
{
    if (port == nullptr || buffer == nullptr || *buffer == nullptr || received > capacity) {
        bad_args(port, "comm_inet_msg_recv_more");
        return 0;
    }
    if (frame_len <= received)
        return 1;
    uint8_t* const caller = *buffer;
    uint8_t* block = nullptr;
    if (capacity < frame_len) {
        if (frame_len > COMM_FRAME_MAX) {
            comm_inet_set_oversize_error(port, frame_len);
            return 0;
        }
        block = static_cast<uint8_t*>(grow_alloc(env, mo, (uint32_t)frame_len));
        if (block == nullptr) {
            c::port_set_error(port, CR_OUT_OF_MEMORY, "comm_inet_msg_recv_more msg mem alloc failed to %d",
                              (int)frame_len);
            return 0;
        }
        memcpy(block, caller, received);
        *buffer = block;
    }
    uint32_t allow = c::recv_allowance_ms(frame_len);
    bool raised = port->recv_timeout != 0 && port->recv_timeout < allow;
    if (raised)
        port->vio.ops.settimeout(&port->vio, VIO_TIMEOUT_RECV, allow);
    int32_t ok = data_recv_inet(port, *buffer + received, (uint32_t)(frame_len - received));
    if (raised) {
        int32_t code = port->err_code;
        port->vio.ops.settimeout(&port->vio, VIO_TIMEOUT_RECV, port->recv_timeout);
        port->err_code = code;
    }
    if (!ok && block != nullptr) {
        grow_free(env, mo, block);
        *buffer = caller;
    }
    return ok;
}

int32_t comm_deal_msg_recv(comm_port* port, const uint8_t* data, uint32_t received, uint32_t* length,
                           uint32_t len_offset, uint32_t head_len)
{
    if (port == nullptr || length == nullptr || (data == nullptr && received != 0) ||
        (uint64_t)len_offset + 4 > head_len)
        return 0;
    elog_report_ex(ELOG_WARNING, "comm_deal_msg_recv: the message is incomplete, received len(%u)\n",
                   received);
    uint64_t off = 0;
    int count = 0;
    for (;;) {
        if (received - off < head_len) {
            if (received != off)
                elog_report_ex(ELOG_WARNING,
                               "comm_deal_msg_recv: the last msg is incomplete, last msg received len(%d)\n",
                               (int)(received - off));
            break;
        }
        uint64_t end = off + head_len + rd_u32(data + off + len_offset);
        if (end > received) {
            elog_report_ex(ELOG_WARNING,
                           "comm_deal_msg_recv: the last msg is incomplete, valid len(%d), actual len(%d)\n",
                           (int)(received - off), (int)(end - off));
            break;
        }
        off = end;
        ++count;
    }
    *length = (uint32_t)off;
    elog_report_ex(ELOG_WARNING, "comm_deal_msg_recv: receive (%d) complete msg, total valid msg len (%d)\n",
                   count, (int)off);
    if (port->recv_timeout != 0)
        return 1;
    elog_report_ex(ELOG_ERROR, "comm_inet_msg_recv_low->comm_inet_msg_recv_more got error");
    return 0;
}

} // extern "C"

namespace {

/* comm_inet_msg_recv_low's arguments, checked: 1 when the receive goes on to recv_frames
 * (which takes them as good), else its result: 0, or the zero-length read's. */
int32_t recv_args(comm_port* port, uint32_t* length, uint8_t** buffer, uint32_t capacity, uint32_t len_offset,
                  uint32_t head_len, bool* done)
{
    *done = true;
    if (port == nullptr || length == nullptr || buffer == nullptr) {
        bad_args(port, "comm_inet_msg_recv_low");
        return 0;
    }
    *length = 0;
    if (capacity == 0) {
        uint32_t n = 0;
        return recv_once(port, *buffer, 0, &n, false) ? 1 : 0;
    }
    const uint64_t H = head_len;
    if (*buffer == nullptr || H < (uint64_t)len_offset + 4 || capacity < H || H > COMM_FRAME_MAX) {
        bad_args(port, "comm_inet_msg_recv_low");
        return 0;
    }
    *done = false;
    return 1;
}

/* comm_inet_msg_recv_low's work once its arguments are known good (recv_args), in line in the
 * framed receive every exchange makes. */
inline __attribute__((always_inline)) int32_t recv_frames(void* env, rt_memobj* mo, comm_port* port,
                                                          uint32_t* length, uint8_t** buffer,
                                                          uint32_t capacity, uint32_t len_offset,
                                                          uint32_t head_len)
{
    *length = 0;
    const uint64_t H = head_len;
    const uint64_t K = capacity;
    uint8_t* buf = *buffer;
    uint64_t rec = 0;
    bool proxy_more = false;
    port->recv_partial = 0;
    while (rec < H || proxy_more) {
        uint64_t ask = ask_len(K, H, rec, H);
        if (ask == 0) { /* a PROXY header that does not fit */
            c::port_set_error(port, CR_MSG_TOO_LONG, "msg too long to %u", capacity);
            return 0;
        }
        uint32_t got = 0;
        if (!recv_once(port, buf + rec, ask, &got, false))
            return 0;
        rec += got;
        port->recv_partial = (uint32_t)rec; /* rec never passes the capacity */
        int32_t p = handle_proxy(env, mo, port, buf, &rec);
        if (p < 0)
            return 0;
        proxy_more = p == 1;
    }

    uint32_t body = rd_u32(buf + len_offset);
    if (body > COMM_FRAME_MAX - H) {
        comm_inet_set_oversize_error(port, body);
        return 0;
    }
    const uint64_t F = H + body;
    if (rec == F) {
        *length = (uint32_t)F;
        return 1;
    }
    if (rec < F) {
        if (!comm_inet_msg_recv_more(env, mo, port, buffer, capacity, (uint32_t)rec, F)) {
            elog_report_ex(ELOG_ERROR, "comm_inet_msg_recv_low got error, msg_len:%u, real_len:%u",
                           (unsigned)F, (unsigned)rec);
            return 0;
        }
        *length = (uint32_t)F;
        return 1;
    }

    /* More than one frame arrived. */
    if (H >= COMM_MSG_CMD_OFFSET + 2 && rd_u16(buf + COMM_MSG_CMD_OFFSET) == COMM_CMD_STARTUP) {
        if (port->vio.ops.peer_addr(&port->vio, port->vio.peer_text, &port->port_num, 0) == 0)
            elog_report_ex(ELOG_INFO, "receive ZV6 connection from %s", port->vio.peer_text);
        else
            elog_report_ex(ELOG_INFO, "receive ZV6 connection from UNKNOWN ip");
        return 0;
    }
    uint64_t off = F;
    while (off < rec) {
        if (rec - off < H) {
            uint64_t missing = H - (rec - off);
            if (rec + missing > K) { /* cannot happen: H bytes are always held back */
                bad_args(port, "comm_inet_msg_recv_low");
                return 0;
            }
            if (!data_recv_inet(port, buf + rec, (uint32_t)missing))
                return comm_deal_msg_recv(port, buf, (uint32_t)rec, length, len_offset, head_len);
            rec += missing;
        }
        uint32_t next = rd_u32(buf + off + len_offset);
        if (next > COMM_FRAME_MAX - H) {
            comm_inet_set_oversize_error(port, next);
            return 0;
        }
        uint64_t end = off + H + next;
        if (end <= rec) {
            off = end;
            continue;
        }
        if (!comm_inet_msg_recv_more(env, mo, port, buffer, capacity, (uint32_t)rec, end))
            return comm_deal_msg_recv(port, *buffer, (uint32_t)rec, length, len_offset, head_len);
        off = end;
        break;
    }
    *length = (uint32_t)off;
    return 1;
}

} // namespace

extern "C" {

int32_t comm_inet_msg_recv_low(void* env, rt_memobj* mo, comm_port* port, uint32_t* length, uint8_t** buffer,
                               uint32_t capacity, uint32_t len_offset, uint32_t head_len)
{
    bool done;
    const int32_t r = recv_args(port, length, buffer, capacity, len_offset, head_len, &done);
    if (done)
        return r;
    return recv_frames(env, mo, port, length, buffer, capacity, len_offset, head_len);
}

int32_t comm_inet_msg_recv(void* env, rt_memobj* mo, comm_port* port, uint32_t* length, uint8_t** buffer,
                           uint32_t capacity, uint32_t len_offset, uint32_t head_len)
{
    if (port == nullptr)
        return 0;
    int64_t t0 = port->stat.timing == 1 ? zv_get_usec_tick_count() : 0;
    int32_t ok = comm_inet_msg_recv_low(env, mo, port, length, buffer, capacity, len_offset, head_len);
    if (ok && buffer != nullptr && *buffer != nullptr)
        count_recv(port, *length, t0);
    return ok;
}

int32_t comm_inet_frame_recv(void* env, comm_port* port, uint32_t* length, uint8_t** buffer,
                             uint32_t capacity, uint32_t len_offset, uint32_t head_len)
{
    int64_t t0 = port->stat.timing == 1 ? zv_get_usec_tick_count() : 0;
    int32_t ok = recv_frames(env, nullptr, port, length, buffer, capacity, len_offset, head_len);
    if (ok)
        count_recv(port, *length, t0);
    return ok;
}

int32_t comm_inet_msg_recv_for_ecs_low(void* env, rt_memobj* mo, comm_port* port, uint32_t min_len,
                                       uint32_t* length, uint8_t** buffer, uint32_t capacity)
{
    if (port == nullptr || length == nullptr || buffer == nullptr || *buffer == nullptr || capacity < 4) {
        bad_args(port, "comm_inet_msg_recv_for_ecs");
        return 0;
    }
    *length = 0;
    /* a message holds at least its own length word: a shorter announced
     * length could never move the walk forward */
    const uint64_t M = min_len < 4 ? 4 : min_len;
    const uint64_t K = capacity;
    uint8_t* buf = *buffer;
    uint64_t rec = 0;
    while (rec < 4) {
        uint32_t got = 0;
        if (!recv_once(port, buf + rec, ask_len(K, 4, rec, 4), &got, false)) {
            elog_report_ex(port->err_code == ECONNRESET ? ELOG_WARNING : ELOG_ERROR,
                           "comm_inet_msg_recv_for_ecs got error, port %s", port->err_text);
            return 0;
        }
        rec += got;
    }
    uint64_t first = rd_u32(buf);
    if (first < M) {
        elog_report_ex(
            ELOG_ERROR,
            "comm_inet_msg_recv_for_ecs get msg with abnormal length. msg_len:%d, cmd:%d, real_len:%d",
            (int)first, rec >= 6 ? (int)rd_u16(buf + 4) : 65535, (int)rec);
        return 0;
    }
    uint64_t off = first;
    bool ok = true;
    if (rec < first) {
        ok = comm_inet_msg_recv_more(env, mo, port, buffer, capacity, (uint32_t)rec, first) != 0;
    } else {
        while (off < rec) {
            if (rec - off < 4) {
                uint64_t missing = 4 - (rec - off);
                if (rec + missing > K) {
                    ok = false;
                    break;
                }
                if (!(ok = data_recv_inet(port, buf + rec, (uint32_t)missing) != 0))
                    break;
                rec += missing;
            }
            uint64_t next = rd_u32(buf + off);
            if (next < M)
                break; /* the result covers the messages before it */
            uint64_t end = off + next;
            if (end <= rec) {
                off = end;
                continue;
            }
            ok = comm_inet_msg_recv_more(env, mo, port, buffer, capacity, (uint32_t)rec, end) != 0;
            off = end;
            break;
        }
    }
    if (!ok) {
        elog_report_ex(ELOG_ERROR, "comm_inet_msg_recv_for_ecs got error, msg_len:%u, real_len:%u",
                       (unsigned)(off > UINT32_MAX ? UINT32_MAX : off), (unsigned)rec);
        return 0;
    }
    *length = (uint32_t)off;
    return 1;
}

int32_t comm_inet_msg_recv_for_ecs(void* env, rt_memobj* mo, comm_port* port, uint32_t min_len,
                                   uint32_t* length, uint8_t** buffer, uint32_t capacity)
{
    if (port == nullptr)
        return 0;
    int64_t t0 = port->stat.timing == 1 ? zv_get_usec_tick_count() : 0;
    int32_t ok = comm_inet_msg_recv_for_ecs_low(env, mo, port, min_len, length, buffer, capacity);
    if (ok)
        count_recv(port, *length, t0);
    return ok;
}

} // extern "C"

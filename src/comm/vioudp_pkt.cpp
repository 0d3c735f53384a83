/* Reliable UDP: packet fields, the set-up packets, the round-trip estimator,
 * the retry rule, port errors and the per-connection trace file. */
#include "comm/vioudp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <netinet/in.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "util/aq_print.h"
#include "util/ticks.h"

namespace {

using rvi::comm::udp_rd_u32;
using rvi::comm::udp_wr_u32;

// Both bounds are in seconds, since rtt_stop_at divides the measured milliseconds by 1000 before
// they reach the estimator.
constexpr double kRtoMin = 3.0;
constexpr double kRtoMax = 10.0;
constexpr int32_t kRetryMax = 4; /* attempts before the fifth send or wait is refused */

// Shared by both parsers, so request and answer are held to the same limits: any mode but 0, with
// both ends of each range allowed.
bool settings_ok(uint8_t mode, uint8_t max_idle, uint8_t win)
{
    return mode != 0 && max_idle >= VIOUDP_IDLE_MIN && max_idle <= VIOUDP_IDLE_MAX && win >= VIOUDP_WIN_MIN &&
           win <= VIOUDP_WIN_MAX;
}

int open_trace(const char* name, bool create)
{
    /* a name that exists already (a file or a planted link) is never written */
    int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
    // O_EXCL makes the first open fail if the name is taken. The reopen from vioudp_logfile_flush
    // passes false, so it creates nothing and yields -1 when the name is gone.
    if (create)
        flags |= O_CREAT | O_EXCL;
    return open(name, flags | O_CLOEXEC, 0640);
}

} // namespace

namespace rvi::comm {

// Little-endian whatever the host: bytes 01 02 00 00 read as 513. Going byte by byte also allows
// the odd offsets 1, 5 and 9 of the packet header.
uint32_t udp_rd_u32(const uint8_t* p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 128 or more would
    // overflow when shifted by 24.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void udp_wr_u32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Folds one sample into the smoothed time and its deviation. On a fresh estimator a sample of 8000
// ms gives delta 8, srtt 1, rttvar 0.75 + 7.25 / 4 = 2.5625 and a raw rto of 11.25, cut to 10.
void rtt_stop_at(rtt_est* r, uint32_t send_tc, uint32_t now)
{
    r->rtt = (double)zv_get_tick_count_interval(send_tc, now) / 1000.0;
    // Taken against the old srtt, so it must come before the update; rttvar below needs the same
    // delta.
    double delta = r->rtt - r->srtt;
    r->srtt += delta / 8;
    r->rttvar += (fabs(delta) - r->rttvar) / 4;
    r->rto = rtt_minmax(r->srtt + 4 * r->rttvar);
}

// Only interrupted, would-block and timed-out errors, or none, may be retried. The limit is then a
// count when there is no reference tick, and otherwise elapsed time alone, with count ignored.
// With max_idle 30, a retry is still granted at 30000 ms and refused at 30001.
bool udp_need_retry_at(vioudp_conn* conn, int32_t count, uint32_t ref_tc, uint32_t now, int err)
{
    if (err != 0 && err != EINTR && err != EAGAIN && err != ETIMEDOUT)
        return false;
    if (ref_tc == VIOUDP_NO_TICK)
        return count < kRetryMax;
    uint32_t idle_ms = (uint32_t)conn->max_idle * 1000;
    if (zv_get_tick_count_interval(ref_tc, now) <= idle_ms)
        return true;
    vioudp_print(conn->trace_fd, "MAX_SECOND: cur_tc: %u, last_detect_tc: %u\n", now, ref_tc);
    return false;
}

} // namespace rvi::comm

extern "C" {

// Header layout used by these accessors: type in byte 0, seq in 1 to 4, tc in 5 to 8, len in 9 to
// 12.
void vioudp_hdr_set_type(uint8_t* pkt, uint8_t type)
{
    pkt[0] = type;
}
uint8_t vioudp_hdr_get_type(const uint8_t* pkt)
{
    return pkt[0];
}
void vioudp_hdr_set_seq(uint8_t* pkt, uint32_t seq)
{
    udp_wr_u32(pkt + 1, seq);
}
uint32_t vioudp_hdr_get_seq(const uint8_t* pkt)
{
    return udp_rd_u32(pkt + 1);
}
void vioudp_hdr_set_tc(uint8_t* pkt, uint32_t tc)
{
    udp_wr_u32(pkt + 5, tc);
}
uint32_t vioudp_hdr_get_tc(const uint8_t* pkt)
{
    return udp_rd_u32(pkt + 5);
}
void vioudp_hdr_set_len(uint8_t* pkt, uint32_t len)
{
    udp_wr_u32(pkt + 9, len);
}
uint32_t vioudp_hdr_get_len(const uint8_t* pkt)
{
    return udp_rd_u32(pkt + 9);
}

// The type value is the index, so the names must stay in the order of the type constants. Types 0
// to 6 have a name; a received byte of 7 or more falls to the default.
const char* vioudp_get_msg_type(uint8_t type)
{
    static const char* const names[] = {"#DATA",    "#ACK",   "#DETECT",   "#ACK_DETECT",
                                        "#DISCONN", "#RESET", "#ACK_RESET"};
    return type < sizeof names / sizeof names[0] ? names[type] : "#UNKNOWN";
}

int32_t vioudp_init_hdr(uint8_t* pkt, uint8_t type, uint32_t seq, uint32_t tc)
{
    vioudp_hdr_set_type(pkt, type);
    vioudp_hdr_set_seq(pkt, seq);
    vioudp_hdr_set_tc(pkt, tc);
    return VIOUDP_CTL_LEN;
}

// Writes only seq and payload; type, tc and len stay as the caller set them. With len 0, data is
// not read.
int32_t vioudp_init_send(uint8_t* pkt, uint32_t seq, const uint8_t* data, uint32_t len)
{
    // The excess is dropped without an error, so the caller learns how much was taken from the
    // returned size less VIOUDP_HDR_LEN.
    if (len > VIOUDP_PAYLOAD)
        len = VIOUDP_PAYLOAD;
    vioudp_hdr_set_seq(pkt, seq);
    if (len != 0)
        memcpy(pkt + VIOUDP_HDR_LEN, data, len);
    return (int32_t)len + VIOUDP_HDR_LEN;
}

int32_t vioudp_init_disconn(uint8_t* pkt)
{
    // Clears 16 bytes whatever length is returned, so pkt must have room for them. Seq and tc go
    // out as 0.
    memset(pkt, 0, 16);
    vioudp_hdr_set_type(pkt, VIOUDP_DISCONN);
    return VIOUDP_CTL_LEN;
}

int32_t vioudp_build_req_conn(uint8_t* buf, uint32_t size, uint8_t mode, uint8_t max_idle, uint8_t win)
{
    if (buf == nullptr || size < VIOUDP_REQ_LEN)
        return 0;
    memset(buf, 0, VIOUDP_REQ_LEN);
    udp_wr_u32(buf + 6, VIOUDP_REQ_MAGIC);
    buf[10] = mode;
    // Here win comes before max_idle; the answer packet stores them the other way round.
    buf[18] = win;
    buf[19] = max_idle;
    return VIOUDP_REQ_LEN;
}

// The outputs are filled before the magic and the ranges are checked, so after -1 they may hold
// refused values. Use them only when 0 is returned.
int32_t vioudp_parse_req_conn(const uint8_t* req, uint32_t len, uint8_t* mode, uint8_t* max_idle,
                              uint8_t* win)
{
    if (req == nullptr || len < VIOUDP_REQ_LEN || mode == nullptr || max_idle == nullptr || win == nullptr)
        return -1;
    *mode = req[10];
    *win = req[18];
    *max_idle = req[19];
    if (udp_rd_u32(req + 6) != VIOUDP_REQ_MAGIC)
        return -1;
    return settings_ok(*mode, *max_idle, *win) ? 0 : -1;
}

int32_t vioudp_build_res_conn(uint8_t* buf, uint32_t size, uint8_t mode, uint8_t max_idle, uint8_t win,
                              int32_t result)
{
    if (buf == nullptr || size < VIOUDP_RES_LEN)
        return 0;
    memset(buf, 0, VIOUDP_RES_LEN);
    // The sign survives the unsigned trip: -5 is stored as FB FF FF FF and vioudp_parse_res_conn
    // reads -5 again.
    udp_wr_u32(buf + 10, (uint32_t)result);
    buf[64] = mode;
    buf[65] = max_idle;
    buf[66] = win;
    return VIOUDP_RES_LEN;
}

int32_t vioudp_parse_res_conn(const uint8_t* res, uint32_t len, uint8_t* mode, uint8_t* max_idle,
                              uint8_t* win)
{
    /* the settings sit at 64 to 66: a shorter answer is refused unread */
    if (res == nullptr || len < VIOUDP_RES_LEN || mode == nullptr || max_idle == nullptr || win == nullptr)
        return -1;
    int32_t result = (int32_t)udp_rd_u32(res + 10);
    // A negative result is handed on unchanged and leaves the outputs untouched. Zero or more goes
    // on to the settings check.
    if (result < 0)
        return result;
    *mode = res[64];
    *max_idle = res[65];
    *win = res[66];
    return settings_ok(*mode, *max_idle, *win) ? 0 : -1;
}

void rtt_init(rtt_est* r)
{
    r->rtt = 0;
    r->srtt = 0;
    // Four times 0.75 is 3.0, so the starting deviation agrees with the starting rto.
    r->rttvar = 0.75;
    r->rto = kRtoMin;
}

double rtt_minmax(double v)
{
    if (!(v >= kRtoMin)) /* also not a number */
        return kRtoMin;
    return v > kRtoMax ? kRtoMax : v;
}

int32_t rtt_start(rtt_est* r)
{
    r->rto = rtt_minmax(r->rto);
    // Rounds to whole seconds: 3.4 gives 3 and 3.5 gives 4. The clamp above keeps the result
    // within 3 to 10.
    return (int32_t)(r->rto + 0.5);
}

void rtt_stop(rtt_est* r, uint32_t send_tc)
{
    rvi::comm::rtt_stop_at(r, send_tc, zv_get_tick_count());
}

// Backs off from 3 to 6 and then to 10, as 12 is cut. The srtt and rttvar stay as they were, so
// the next rtt_stop computes rto afresh from them.
void rtt_backup(rtt_est* r)
{
    if (r->rto < kRtoMax)
        r->rto = rtt_minmax(r->rto * 2);
}

int32_t vioudp_err_need_retry(vioudp_conn* conn, int32_t count, uint32_t ref_tc)
{
    // Saved first, before the clock call or the trace write can change errno.
    int err = errno;
    if (conn == nullptr)
        return 0;
    return rvi::comm::udp_need_retry_at(conn, count, ref_tc, zv_get_tick_count(), err) ? 1 : 0;
}

// Returns 0 in each case, so a failing function can return this call directly, as
// vioudp_resp_detect does.
int32_t vioudp_set_last_err(comm_port* port, const char* file, int32_t line, int32_t code)
{
    if (port == nullptr)
        return 0;
    if (code != 0) {
        port->err_code = code;
        snprintf(port->err_text, COMM_ERR_TEXT_LEN, "zv err_code: %d\n", code);
    } else {
        // Code 0 means the cause is in errno, so the caller must make no other call between the
        // failure and this one.
        port->err_code = errno;
        snprintf(port->err_text, COMM_ERR_TEXT_LEN, "socket err_code: %d\n", port->err_code);
    }
    vioudp_conn* conn = static_cast<vioudp_conn*>(port->vio.udp);
    if (conn != nullptr && conn->trace_on)
        vioudp_print(conn->trace_fd, "%s: %d, %s\n", file != nullptr ? file : "", (int)line, port->err_text);
    return 0;
}

void vioudp_print(int32_t fd, const char* fmt, ...)
{
    if (fd < 0)
        return;
    char buf[VIOUDP_PRINT_BUF];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    // vsnprintf reports the length it wanted, not what it stored. A longer text is cut to the
    // buffer less its terminator.
    size_t len = (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1;
    ssize_t ignored = write(fd, buf, len);
    (void)ignored;
}

void vioudp_logfile_create(vioudp_conn* conn)
{
    if (conn == nullptr)
        return;
    // Reset before the trace_on test, so an untraced connection holds -1 and vioudp_print skips
    // it. A descriptor held from before is not closed here.
    conn->trace_fd = -1;
    conn->trace_name[0] = '\0';
    if (!conn->trace_on)
        return;
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    bool client = conn->sys == nullptr || conn->sys->client;
    // The tick and the connection's address keep names apart for connections opened within one
    // second. The name has no directory, so the file lands in the working directory.
    snprintf(conn->trace_name, sizeof conn->trace_name, "%s_udp_%04d%02d%02d_%02d%02d%02d_%u_%p.log",
             client ? "zvclient" : "zvserver", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
             tm.tm_min, tm.tm_sec, zv_get_tick_count(), (void*)conn);
    conn->trace_fd = open_trace(conn->trace_name, true);
    if (conn->trace_fd < 0)
        conn->trace_name[0] = '\0';
}

void vioudp_logfile_flush(vioudp_conn* conn, int32_t sending)
{
    if (conn == nullptr || conn->trace_fd < 0)
        return;
    bool client = conn->sys == nullptr || conn->sys->client;
    // The size is checked in one direction only: a client does it when sending, a server when not
    // sending.
    if ((client && !sending) || (!client && sending))
        return;
    struct stat st;
    if (fstat(conn->trace_fd, &st) != 0 || st.st_size <= VIOUDP_TRACE_MAX)
        return;
    /* restart the file: empty it, then reopen the same name (never
     * following a link put there meanwhile) */
    if (ftruncate(conn->trace_fd, 0) != 0)
        return;
    close(conn->trace_fd);
    // If the reopen fails, trace_fd becomes -1 and tracing ends quietly while the connection goes
    // on.
    conn->trace_fd = open_trace(conn->trace_name, false);
}

void vioudp_logfile_close(vioudp_conn* conn)
{
    if (conn == nullptr || conn->trace_fd < 0)
        return;
    close(conn->trace_fd);
    // Makes a second close do nothing and later prints return at once.
    conn->trace_fd = -1;
}

uint16_t vioudp_get_port(const struct sockaddr* addr)
{
    if (addr == nullptr)
        return 0;
    if (addr->sa_family == AF_INET) {
        struct sockaddr_in sin;
        // Copied into a local of the right type, so addr needs no particular alignment.
        memcpy(&sin, addr, sizeof sin);
        return ntohs(sin.sin_port);
    }
    if (addr->sa_family == AF_INET6) {
        struct sockaddr_in6 sin6;
        memcpy(&sin6, addr, sizeof sin6);
        return ntohs(sin6.sin6_port);
    }
    return 0;
}

// Returns 0 only when getsockname fails; having no trace to write counts as success.
int32_t vioudp_addr_info(vio* v)
{
    if (v == nullptr)
        return 1;
    vioudp_conn* conn = static_cast<vioudp_conn*>(v->udp);
    if (conn == nullptr || conn->trace_fd < 0)
        return 1;
    struct sockaddr_storage own;
    socklen_t own_len = sizeof own;
    if (getsockname((int)v->sd, reinterpret_cast<struct sockaddr*>(&own), &own_len) != 0) {
        aq_printf_inner("UDP getsockname failed, errno: %d.\n", errno);
        return 0;
    }
    struct sockaddr_storage peer;
    // Copies the smaller of the two sizes, so neither buffer is overrun.
    memcpy(&peer, v->peer_addr, sizeof peer < sizeof v->peer_addr ? sizeof peer : sizeof v->peer_addr);
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<struct sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
    vioudp_print(conn->trace_fd,
                 "UDP socket: %d, ai_family: %d, self_port: %d, peer_ip: %s, peer_port: %d\n\n", (int)v->sd,
                 (int)own.ss_family, (int)vioudp_get_port(reinterpret_cast<struct sockaddr*>(&own)), text,
                 (int)vioudp_get_port(reinterpret_cast<struct sockaddr*>(&peer)));
    return 1;
}

} // extern "C"

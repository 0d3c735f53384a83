/*
 * Binds a vio to its transport by copying a constant row of function pointers into its operation
 * table, and bounds the waits made for it. zv_vio_reset picks the row by type; a slot that both
 * the row and the table leave empty falls back to a stub that fails. The wait helpers share the
 * vio's deadline and break word: vio_poll_fd takes the earlier of its own deadline and the call's,
 * then polls, testing the break word before each poll. Two helpers for address texts complete it.
 */
#include "comm/vio.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>

#include "comm/viosocket.h"
#include "util/ascii.h"
#include "util/poll_wait.h"
#include "util/ticks.h"

static_assert(offsetof(vio, peer_mac) == offsetof(vio, peer_text) + VIO_PEER_TEXT_LEN,
              "the MAC text lies right behind the peer address text");

namespace {

int32_t fail32(int err)
{
    errno = err;
    return -1;
}

int64_t fail64(int err)
{
    errno = err;
    return -1;
}

/* Operations for slots that a transport does not provide: a caller that
 * reaches one gets a failure, never a null pointer. */
int32_t absent_errno(vio*)
{
    return ENOTSUP;
}
int64_t absent_io(vio*, void*, uint64_t)
{
    return fail64(ENOTSUP);
}
int64_t absent_send(vio*, const void*, uint64_t)
{
    return fail64(ENOTSUP);
}
int32_t absent_setkeepalive(vio*, int32_t)
{
    return fail32(ENOTSUP);
}
int32_t absent_setnodelay(vio*)
{
    return fail32(ENOTSUP);
}
// Failure is 1 here, not -1, as the contract of this slot has it; text, port and errno stay
// untouched.
int32_t absent_peer_addr(vio*, char*, uint16_t*, int32_t)
{
    return 1;
}
// Marks the vio closed even though it reports failure, because callers may rely on the closed type
// after any close.
int32_t absent_close(vio* v)
{
    if (v != nullptr)
        v->type = VIO_TYPE_CLOSED;
    return fail32(ENOTSUP);
}
int32_t absent_settimeout(vio*, int32_t, uint32_t)
{
    return fail32(ENOTSUP);
}
void absent_free(vio*) {}

// Must name every member of vio_ops: a slot left out here would be neither copied from the row nor
// given its stub.
#define RVI_VIO_SLOTS(X)                                                                                     \
    X(vio_errno)                                                                                             \
    X(recv) X(peek) X(send) X(setkeepalive) X(setnodelay) X(peer_addr) X(close) X(settimeout) X(free)

// The rows are initialised by position, so their order must follow vio_ops; recv and peek have the
// same signature and a swap of them would still compile.
const vio_ops k_absent = {absent_errno,        absent_io,         absent_io,        absent_send,
                          absent_setkeepalive, absent_setnodelay, absent_peer_addr, absent_close,
                          absent_settimeout,   absent_free};

/* One row per transport; a null slot is "not set": the reset leaves that
 * slot as it was. */
const vio_ops k_plain = {rvi::comm::viosocket_errno_slot, viosocket_recv,       viosocket_peek,      viosocket_send,
                         viosocket_setkeepalive, viosocket_setnodelay, viosocket_peer_addr, viosocket_close,
                         viosocket_settimeout,   viosocket_free};
const vio_ops k_ssl = {vio_ssl_errno,        vio_ssl_recv,       vio_ssl_peek,      vio_ssl_send,
                       vio_ssl_setkeepalive, vio_ssl_setnodelay, vio_ssl_peer_addr, vio_ssl_close,
                       vio_ssl_settimeout,   vio_ssl_free};
const vio_ops k_udp = {rvi::comm::viosocket_errno_slot, viosocket_recv,    viosocket_peek,      viosocket_send,
                       vioudp_setkeepalive,  vioudp_setnodelay, viosocket_peer_addr, vioudp_close,
                       viosocket_settimeout, viosocket_free};
const vio_ops k_rdma = {viordma_error,        viordma_recv,       viordma_peek,      viordma_send,
                        viordma_setkeepalive, viordma_setnodelay, viordma_peer_addr, viordma_close,
                        viordma_settimeout,   viordma_free};
// With null keepalive and nodelay slots, a vio that was TCP before keeps the plain socket
// functions there, while a zeroed one gets the failing stubs.
const vio_ops k_unix = {
    rvi::comm::viosocket_errno_slot, viosocket_recv, viosocket_peek, viosocket_send, nullptr,
    nullptr,         viounixsocket_peer_addr, viosocket_close, viounixsocket_settimeout, viosocket_free};
const vio_ops k_gmssl = {
    vio_gmssl_errno,      vio_gmssl_recv,      nullptr,         vio_gmssl_send,       vio_gmssl_setkeepalive,
    vio_gmssl_setnodelay, vio_gmssl_peer_addr, vio_gmssl_close, vio_gmssl_settimeout, vio_gmssl_free};

const vio_ops& row_of(vio_type type)
{
    switch (type) {
    case VIO_TYPE_SSL:
        return k_ssl;
    case VIO_TYPE_UDP:
        return k_udp;
    case VIO_TYPE_RDMA:
        return k_rdma;
    case VIO_TYPE_UNIX_SOCKET:
        return k_unix;
    case VIO_TYPE_GMSSL:
        return k_gmssl;
    default: /* TCP, local IPC, closed and any other type */
        return k_plain;
    }
}

} // namespace

extern "C" {

// The old table is read as well as written, so a new vio must have its ops zeroed before the first
// reset; stray bytes in a slot the row leaves null would be kept as a function pointer.
vio* zv_vio_reset(vio* v, vio_type type)
{
    if (v == nullptr)
        return nullptr;
    v->type = type;
    v->type2 = type;
    v->reserved2 = 0;
    vio_ops& o = v->ops;
    const vio_ops& row = row_of(type);
#define RVI_VIO_TAKE(slot)                                                                                   \
    if (row.slot != nullptr)                                                                                 \
        o.slot = row.slot;                                                                                   \
    if (o.slot == nullptr)                                                                                   \
        o.slot = k_absent.slot;
    RVI_VIO_SLOTS(RVI_VIO_TAKE)
#undef RVI_VIO_TAKE
    return v;
}

void zv_vio_setsocket(vio* v, int64_t sd)
{
    if (v == nullptr)
        return;
    v->sd = sd;
    v->sd_copy = sd;
    struct stat st;
    // The range is tested before the cast: 4294967299 would otherwise be cut to 3 and describe an
    // unrelated descriptor. Device and inode tell which open file the number stood for, since the
    // system reuses numbers after a close; both are 0 when unknown.
    const bool known = sd > 0 && sd <= INT32_MAX && fstat((int)sd, &st) == 0;
    v->sd_dev = known ? (uint64_t)st.st_dev : 0;
    v->sd_ino = known ? (uint64_t)st.st_ino : 0;
}

int32_t vio_call_broken(const vio* v)
{
    if (v == nullptr || v->brk == nullptr || __atomic_load_n(v->brk, __ATOMIC_ACQUIRE) == 0)
        return 0;
    errno = ECONNABORTED;
    return 1;
}

int32_t vio_call_left(const vio* v)
{
    // The break is tested first, so a call that is both killed and out of time reports
    // ECONNABORTED, not ETIMEDOUT.
    if (vio_call_broken(v))
        return 0;
    if (v == nullptr || v->deadline == 0)
        return -1;
    const int32_t left = zv_deadline_left(v->deadline);
    if (left == 0)
        errno = ETIMEDOUT;
    return left;
}

int64_t vio_call_deadline(const vio* v, int64_t deadline)
{
    if (v == nullptr || v->deadline == 0)
        return deadline;
    // "None" is 0 in the vio but ZV_NO_DEADLINE in the argument, hence the separate tests. With
    // 5000 passed in and 3000 in the vio the result is 3000.
    return deadline == ZV_NO_DEADLINE || v->deadline < deadline ? v->deadline : deadline;
}

int32_t vio_poll_fd(const vio* v, int32_t fd, int16_t events, int64_t deadline, int16_t* revents)
{
    const int64_t end = vio_call_deadline(v, deadline);
    // Remembers whose deadline ends the wait. Own 8000 and call 5000 give end 5000 and true, so
    // expiry is a cut; own 5000 and call 9000 give false, so expiry returns 0. A tie counts as the
    // call's.
    const bool call_end = end != deadline || (v != nullptr && v->deadline != 0 && end == v->deadline);
    const bool steps = v != nullptr && v->brk != nullptr;
    for (;;) {
        if (vio_call_broken(v))
            return VIO_WAIT_CUT;
        int64_t until = end;
        if (steps) {
            // The tick count is in microseconds and deadlines in milliseconds. From 1000 with end
            // 1120, the polls run until about 1050, 1100 and then 1120 itself.
            const int64_t step = zv_get_usec_tick_count() / 1000 + VIO_BREAK_STEP_MS;
            if (until == ZV_NO_DEADLINE || step < until)
                until = step;
        }
        // Readiness and poll errors both leave at once; only an expired wait, 0, goes on to the
        // tests below.
        const int32_t r = zv_poll_fd_until(fd, events, until, revents);
        if (r != 0)
            return r;
        if (until != end)
            continue; /* a step ended: the break word again */
        if (!call_end)
            return 0;
        errno = ETIMEDOUT;
        return VIO_WAIT_CUT;
    }
}

char* zv_vio_inet_ntoa(uint32_t addr, char* out)
{
    if (out == nullptr)
        return nullptr;
    // Written by hand: the formatted print of four numbers is most of a login's address work.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&addr);
    char* p = out;
    for (int i = 0; i < 4; ++i) {
        // The address is in network order, so its bytes in memory are already in printing order
        // and need no swap.
        const unsigned v = b[i];
        if (v >= 100)
            *p++ = static_cast<char>('0' + v / 100);
        // Tests the whole value, not the tens digit, so an inner zero is kept: 105 gives '1', then
        // 105 / 10 % 10 = '0', then '5'. The longest text is 15 characters plus the terminator.
        if (v >= 10)
            *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
        *p++ = i < 3 ? '.' : '\0';
    }
    return out;
}

int32_t zv_vio_is_ipv6_link_local(const char* text)
{
    if (text == nullptr)
        return 0;
    for (const char* p = text; *p; ++p)
        if (*p == ':')
            return utl_ascii_ncasecmp(text, "fe80:", 5) == 0;
    return 0;
}
}

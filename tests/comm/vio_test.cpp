/*
 * Checks which function each transport type puts in a vio's operation table, then runs the plain
 * socket functions against real loopback sockets and reads the outcome back from the kernel.
 * TcpPair makes the descriptors, fresh_vio wraps one in a zeroed and reset vio, and the tests call
 * through the table or the viosocket functions directly. The pair and the vio hold the same
 * descriptor number, so a test that closes through the vio sets the pair's member to -1 to keep
 * the destructor off that number. The last part runs failing options under a log fixture and
 * compares the lines written.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "comm/vio.h"
#include "comm/viosocket.h"
#include "errlog/elog_host.h"

namespace rvi_t_vio_test { // own names: the test programs are unity builds

namespace {

// F_GETFD only reads the descriptor's flags and fails on a number that is not open, so the
// question changes nothing. A number that was closed and handed out again counts as open.
bool fd_open(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

/* A connected TCP pair over a loopback address. */
struct TcpPair {
    int listener = -1, client = -1, server = -1;
    uint16_t port = 0;

    // Call it once per object, since a second call would overwrite descriptors still open. On
    // false, whatever was opened stays in the members for the destructor; false is also how a
    // machine without IPv6 loopback shows itself.
    bool open(int family = AF_INET)
    {
        listener = socket(family, SOCK_STREAM, 0);
        if (listener < 0)
            return false;
        sockaddr_storage ss{};
        socklen_t len;
        if (family == AF_INET) {
            auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
            sin->sin_family = AF_INET;
            sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *sin;
        } else {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
            sin6->sin6_family = AF_INET6;
            sin6->sin6_addr = in6addr_loopback;
            len = sizeof *sin6;
        }
        // The port in the zeroed address is 0, so the kernel picks a free one and parallel runs do
        // not collide; getsockname then writes the chosen port into the same address, which the
        // client connects to.
        if (bind(listener, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(listener, 4) != 0)
            return false;
        if (getsockname(listener, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
            return false;
        port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
        client = socket(family, SOCK_STREAM, 0);
        // One thread can play both ends: the kernel completes the connect through the listen
        // backlog before accept is called.
        if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&ss), len) != 0)
            return false;
        server = accept(listener, nullptr, nullptr);
        return server >= 0;
    }

    // Skips members that were never opened (-1) and numbers already closed. The check cannot tell
    // a reused number from the old one, hence the rule of setting a member to -1 once a vio has
    // closed it.
    ~TcpPair()
    {
        for (int fd : {listener, client, server})
            if (fd > 0 && fd_open(fd))
                close(fd);
    }
};

// Zeroing comes first because zv_vio_reset leaves some slots of some types as it finds them; stack
// garbage there would be kept as a function pointer. A descriptor of 0 stands for no socket.
vio fresh_vio(vio_type type, int fd = 0)
{
    vio v;
    memset(&v, 0, sizeof v);
    zv_vio_reset(&v, type);
    zv_vio_setsocket(&v, fd);
    return v;
}

int get_int_opt(int fd, int level, int name)
{
    // If getsockopt fails, -1 goes back to the caller, a value none of the callers expects, so
    // their comparison fails as well.
    int value = -1;
    socklen_t len = sizeof value;
    EXPECT_EQ(getsockopt(fd, level, name, &value, &len), 0);
    return value;
}

// Callers use these slots without a null check, so a type that leaves one empty would crash them.
// The type is passed only to name the failing row.
void expect_no_null_slot(const vio& v, int type)
{
    const vio_ops& o = v.ops;
    EXPECT_NE(o.vio_errno, nullptr) << type;
    EXPECT_NE(o.recv, nullptr) << type;
    EXPECT_NE(o.peek, nullptr) << type;
    EXPECT_NE(o.send, nullptr) << type;
    EXPECT_NE(o.setkeepalive, nullptr) << type;
    EXPECT_NE(o.setnodelay, nullptr) << type;
    EXPECT_NE(o.peer_addr, nullptr) << type;
    EXPECT_NE(o.close, nullptr) << type;
    EXPECT_NE(o.settimeout, nullptr) << type;
    EXPECT_NE(o.free, nullptr) << type;
}

// Compares function addresses, not behaviour: it shows that the table was filled with the plain
// row, while the VioSocket tests show what those functions do.
void expect_plain_row(const vio& v)
{
    const vio_ops& o = v.ops;
    EXPECT_EQ(o.vio_errno, &rvi::comm::viosocket_errno_slot);
    EXPECT_EQ(o.recv, &viosocket_recv);
    EXPECT_EQ(o.peek, &viosocket_peek);
    EXPECT_EQ(o.send, &viosocket_send);
    EXPECT_EQ(o.setkeepalive, &viosocket_setkeepalive);
    EXPECT_EQ(o.setnodelay, &viosocket_setnodelay);
    EXPECT_EQ(o.peer_addr, &viosocket_peer_addr);
    EXPECT_EQ(o.close, &viosocket_close);
    EXPECT_EQ(o.settimeout, &viosocket_settimeout);
    EXPECT_EQ(o.free, &viosocket_free);
}

TEST(VioReset, RowsPerTransportType)
{
    // 42 and -1 are not known types; they must get the plain row, as 0, 2 and 3 do, and still be
    // stored in type and type2 unchanged.
    for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 42, -1}) {
        vio v;
        memset(&v, 0, sizeof v);
        // A nonzero mark, so that the 0 expected below can only come from the reset and not from
        // the memset.
        v.reserved2 = 77;
        ASSERT_EQ(zv_vio_reset(&v, type), &v);
        EXPECT_EQ(v.type, type);
        EXPECT_EQ(v.type2, type);
        EXPECT_EQ(v.reserved2, 0);
        expect_no_null_slot(v, type);
        if (type == 0 || type == 2 || type == 3 || type == 42 || type == -1)
            expect_plain_row(v);
    }

    vio v = fresh_vio(VIO_TYPE_UDP);
    EXPECT_EQ(v.ops.setkeepalive, &vioudp_setkeepalive);
    EXPECT_EQ(v.ops.setnodelay, &vioudp_setnodelay);
    EXPECT_EQ(v.ops.recv, &viosocket_recv);
    EXPECT_EQ(v.ops.vio_errno, &rvi::comm::viosocket_errno_slot);
    EXPECT_EQ(v.ops.close, &vioudp_close) << "closes are serialised with the detect thread";
    // The slot answers the thread's errno, as viosocket_errno() does.
    errno = EPIPE;
    EXPECT_EQ(viosocket_errno(), EPIPE);
    // Set afresh, because the call and the check just made are free to change errno.
    errno = EPIPE;
    EXPECT_EQ(v.ops.vio_errno(&v), EPIPE);

    v = fresh_vio(VIO_TYPE_UNIX_SOCKET);
    EXPECT_EQ(v.ops.peer_addr, &viounixsocket_peer_addr);
    EXPECT_EQ(v.ops.settimeout, &viounixsocket_settimeout);
    EXPECT_EQ(v.ops.recv, &viosocket_recv);

    v = fresh_vio(VIO_TYPE_RDMA);
    EXPECT_EQ(v.ops.vio_errno, &viordma_error);
    EXPECT_EQ(v.ops.send, &viordma_send);

    v = fresh_vio(VIO_TYPE_GMSSL);
    EXPECT_EQ(v.ops.recv, &vio_gmssl_recv);
    EXPECT_EQ(v.ops.close, &vio_gmssl_close);
}

// Resets a vio whose table is already filled. A slot that the new type does not set keeps the
// previous type's function, so the result depends on the order of resets, as the two cases below
// show.
TEST(VioReset, SwitchingALiveTable)
{
    vio v = fresh_vio(VIO_TYPE_SSL);
    EXPECT_EQ(v.ops.recv, &vio_ssl_recv);
    EXPECT_EQ(v.ops.peek, &vio_ssl_peek);
    zv_vio_reset(&v, VIO_TYPE_TCP);
    expect_plain_row(v);

    /* type 6 leaves keep-alive and no-delay as they were */
    zv_vio_reset(&v, VIO_TYPE_SSL);
    zv_vio_reset(&v, VIO_TYPE_UNIX_SOCKET);
    EXPECT_EQ(v.ops.setkeepalive, &vio_ssl_setkeepalive);
    EXPECT_EQ(v.ops.setnodelay, &vio_ssl_setnodelay);
    EXPECT_EQ(v.ops.recv, &viosocket_recv);

    /* TLCP leaves peek as it was */
    zv_vio_reset(&v, VIO_TYPE_TCP);
    // The reset to TCP just before gives peek a known plain value, so finding viosocket_peek here
    // shows that this type left the slot alone.
    zv_vio_reset(&v, VIO_TYPE_GMSSL);
    EXPECT_EQ(v.ops.peek, &viosocket_peek);
}

// The counterpart of the live switch: on a zeroed vio there is no earlier function to keep, so the
// same slots must hold one that answers a failure.
TEST(VioReset, SlotsLeftOpenOnAFreshPortFailCleanly)
{
    vio v = fresh_vio(VIO_TYPE_UNIX_SOCKET);
    EXPECT_EQ(v.ops.setkeepalive(&v, 1), -1);
    EXPECT_EQ(v.ops.setnodelay(&v), -1);

    v = fresh_vio(VIO_TYPE_GMSSL);
    char buf[4];
    EXPECT_LT(v.ops.peek(&v, buf, sizeof buf), 0);
}

TEST(VioReset, TransportsWithoutTheirConnectionStateFailCleanly)
{
    // A truly connected socket, so the failures below come from the missing connection state and
    // not from a bad descriptor.
    TcpPair p;
    ASSERT_TRUE(p.open());
    char buf[8] = "abc";
    {
        /* an RDMA vio holding a descriptor but no connection resources */
        vio v = fresh_vio(VIO_TYPE_RDMA, p.client);
        // Cleared so that ENOTCONN must have been set by the call under test.
        errno = 0;
        EXPECT_EQ(v.ops.recv(&v, buf, sizeof buf), -1);
        EXPECT_EQ(errno, ENOTCONN);
        EXPECT_EQ(v.ops.send(&v, buf, 3), -1);
        EXPECT_EQ(v.ops.peek(&v, buf, sizeof buf), -1);
        char text[VIO_PEER_TEXT_LEN];
        uint16_t port;
        // peer_addr reports failure as 1, unlike the -1 of the I/O slots.
        EXPECT_EQ(v.ops.peer_addr(&v, text, &port, 0), 1);
        EXPECT_EQ(v.ops.vio_errno(&v), ENOTCONN);
        v.ops.free(&v);
    }
    /* a TLCP vio without a connection object: I/O fails, the close still releases the
     * socket underneath */
    vio v = fresh_vio(VIO_TYPE_GMSSL, p.client);
    errno = 0;
    EXPECT_EQ(v.ops.recv(&v, buf, sizeof buf), -1);
    EXPECT_EQ(errno, ENOTCONN);
    EXPECT_EQ(v.ops.send(&v, buf, 3), -1);
    v.ops.close(&v);
    EXPECT_EQ(v.type, VIO_TYPE_CLOSED);
    EXPECT_FALSE(fd_open(p.client));
    p.client = -1;
}

// With descriptor 0 each call must fail before it reaches the kernel, where 0 would mean standard
// input. Close is the exception: it answers 0 and still marks the vio closed.
TEST(VioSocket, NoSocketAnswersFailures)
{
    vio v = fresh_vio(VIO_TYPE_TCP, 0);
    char buf[8];
    char text[VIO_PEER_TEXT_LEN];
    uint16_t port = 0;
    EXPECT_EQ(viosocket_recv(&v, buf, sizeof buf), -1);
    EXPECT_EQ(viosocket_send(&v, buf, sizeof buf), -1);
    EXPECT_EQ(viosocket_peek(&v, buf, sizeof buf), -1);
    EXPECT_EQ(viosocket_peer_addr(&v, text, &port, 0), 1);
    EXPECT_EQ(viosocket_setnodelay(&v), -1);
    EXPECT_EQ(viosocket_setkeepalive(&v, 1), -1);
    EXPECT_EQ(viosocket_set_tcp_ack_timeout(&v, 3), -1);
    EXPECT_EQ(viosocket_settimeout(&v, VIO_TIMEOUT_RECV, 100), -1);
    // A time-out that could not be set must not be remembered as a limit.
    EXPECT_EQ(v.recv_limit, 0u);
    EXPECT_EQ(viosocket_poll(&v, 0, 10), VIO_POLL_FAILED);
    EXPECT_EQ(viosocket_close(&v), 0);
    EXPECT_EQ(v.type, VIO_TYPE_CLOSED);
}

TEST(VioSocket, OptionsReadBack)
{
    TcpPair p;
    ASSERT_TRUE(p.open());
    vio v = fresh_vio(VIO_TYPE_TCP, p.client);

    // Milliseconds are split for the kernel: 2500 gives 2 s and 500000 us. recv_limit keeps the
    // milliseconds, and send_limit stays 0 because each direction has its own.
    ASSERT_EQ(v.ops.settimeout(&v, VIO_TIMEOUT_RECV, 2500), 0);
    timeval tv{};
    socklen_t len = sizeof tv;
    ASSERT_EQ(getsockopt(p.client, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, 2);
    EXPECT_EQ(tv.tv_usec, 500000);
    EXPECT_EQ(v.recv_limit, 2500u);
    EXPECT_EQ(v.send_limit, 0u);

    /* (the kernel keeps the time in clock ticks: values that are whole
     * multiples of 10 ms read back exactly) */
    ASSERT_EQ(v.ops.settimeout(&v, VIO_TIMEOUT_SEND, 1500), 0);
    len = sizeof tv;
    ASSERT_EQ(getsockopt(p.client, SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, 1);
    EXPECT_EQ(tv.tv_usec, 500000);
    EXPECT_EQ(v.send_limit, 1500u);

    /* a bad direction changes nothing */
    EXPECT_EQ(v.ops.settimeout(&v, 7, 100), -1);
    EXPECT_EQ(v.recv_limit, 2500u);
    EXPECT_EQ(v.send_limit, 1500u);

    // Read together, the three values mean that a silent peer is given up after about 5 + 5 * 3 =
    // 20 seconds: 5 s idle, then five probes 3 s apart.
    ASSERT_EQ(v.ops.setkeepalive(&v, 1), 0);
    EXPECT_EQ(get_int_opt(p.client, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(get_int_opt(p.client, IPPROTO_TCP, TCP_KEEPIDLE), 5);
    EXPECT_EQ(get_int_opt(p.client, IPPROTO_TCP, TCP_KEEPINTVL), 3);
    EXPECT_EQ(get_int_opt(p.client, IPPROTO_TCP, TCP_KEEPCNT), 5);
    ASSERT_EQ(v.ops.setkeepalive(&v, 0), 0);
    EXPECT_EQ(get_int_opt(p.client, SOL_SOCKET, SO_KEEPALIVE), 0);

    // Besides TCP_NODELAY the call turns linger on with time 0, which makes a later close drop
    // unsent data and send a reset. The two reset tests below depend on this.
    ASSERT_EQ(v.ops.setnodelay(&v), 0);
    EXPECT_EQ(get_int_opt(p.client, IPPROTO_TCP, TCP_NODELAY), 1);
    linger lg{};
    len = sizeof lg;
    ASSERT_EQ(getsockopt(p.client, SOL_SOCKET, SO_LINGER, &lg, &len), 0);
    EXPECT_EQ(lg.l_onoff, 1);
    EXPECT_EQ(lg.l_linger, 0);

    // Takes seconds while the kernel option takes milliseconds: 7 becomes 7000. A negative time is
    // refused.
    ASSERT_EQ(viosocket_set_tcp_ack_timeout(&v, 7), 0);
    EXPECT_EQ(get_int_opt(p.client, IPPROTO_TCP, TCP_USER_TIMEOUT), 7000);
    EXPECT_EQ(viosocket_set_tcp_ack_timeout(&v, -1), -1);
}

TEST(VioSocket, TimeoutOnLocalIpcPortStoresNothing)
{
    TcpPair p;
    ASSERT_TRUE(p.open());
    vio v = fresh_vio(VIO_TYPE_IPC, p.client);
    // Success here means the request was ignored: neither the limit in the vio nor the socket
    // option changes, and a zero time in the kernel means waiting without end.
    EXPECT_EQ(v.ops.settimeout(&v, VIO_TIMEOUT_RECV, 2500), 0);
    EXPECT_EQ(v.recv_limit, 0u);
    timeval tv{};
    socklen_t len = sizeof tv;
    ASSERT_EQ(getsockopt(p.client, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(tv.tv_usec, 0);
}

TEST(VioSocket, SendPeekReceiveAndPoll)
{
    TcpPair p;
    ASSERT_TRUE(p.open());
    vio c = fresh_vio(VIO_TYPE_TCP, p.client);
    vio s = fresh_vio(VIO_TYPE_TCP, p.server);

    char buf[16] = {};
    EXPECT_EQ(viosocket_poll(&s, 0, 20), VIO_POLL_TIMEOUT);
    /* the plain peek does not wait */
    EXPECT_LT(s.ops.peek(&s, buf, sizeof buf), 0);
    EXPECT_EQ(s.ops.vio_errno(&s), EAGAIN);

    ASSERT_EQ(c.ops.send(&c, "hello", 5), 5);
    // The wait is needed because the peeks that follow return at once, whether or not the data has
    // arrived.
    EXPECT_EQ(viosocket_poll(&s, 5, 0), VIO_POLL_READY);
    EXPECT_EQ(s.ops.peek(&s, buf, sizeof buf), 5);
    EXPECT_EQ(s.ops.peek(&s, buf, sizeof buf), 5); /* not consumed */
    ASSERT_EQ(s.ops.recv(&s, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");

    /* end of stream reads as 0 */
    ASSERT_EQ(c.ops.close(&c), 0);
    p.client = -1;
    EXPECT_EQ(s.ops.recv(&s, buf, sizeof buf), 0);
    EXPECT_EQ(s.ops.close(&s), 0);
    p.server = -1;
}

TEST(VioSocket, PeerAddressTextAndPort)
{
    TcpPair p;
    ASSERT_TRUE(p.open());
    vio c = fresh_vio(VIO_TYPE_TCP, p.client);
    // Filled beforehand to show that the call replaces the text. The port comes back in host byte
    // order, as TcpPair stores it.
    char text[VIO_PEER_TEXT_LEN] = "junk";
    uint16_t port = 0;
    ASSERT_EQ(c.ops.peer_addr(&c, text, &port, 0), 0);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(port, p.port);

    /* want-MAC without the listener's lookup linked in still answers */
    ASSERT_EQ(c.ops.peer_addr(&c, c.peer_text, &port, 1), 0);
    EXPECT_STREQ(c.peer_text, "127.0.0.1");

    TcpPair p6;
    // The skip ends the whole test, so the Unix-domain checks at its end run only where IPv6
    // loopback exists.
    if (!p6.open(AF_INET6))
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    vio c6 = fresh_vio(VIO_TYPE_TCP, p6.client);
    ASSERT_EQ(c6.ops.peer_addr(&c6, text, &port, 0), 0);
    EXPECT_STREQ(text, "::1");
    EXPECT_EQ(port, p6.port);

    /* a Unix-domain port has no address */
    vio u = fresh_vio(VIO_TYPE_UNIX_SOCKET, p.client);
    EXPECT_EQ(u.ops.peer_addr(&u, text, &port, 0), 1);
    EXPECT_EQ(u.ops.settimeout(&u, VIO_TIMEOUT_RECV, 100), 0);
    EXPECT_EQ(u.recv_limit, 0u);
}

TEST(VioSocket, CloseReleasesOnceAndNeverTwice)
{
    TcpPair p;
    ASSERT_TRUE(p.open());
    vio v = fresh_vio(VIO_TYPE_TCP, p.client);
    ASSERT_EQ(v.ops.close(&v), 0);
    EXPECT_EQ(v.type, VIO_TYPE_CLOSED);
    EXPECT_EQ(v.sd, 0);
    EXPECT_FALSE(fd_open(p.client));

    /* a closed vio does not touch whatever descriptor it holds */
    int other = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GT(other, 0);
    v.sd = other;
    EXPECT_EQ(v.ops.close(&v), 0);
    EXPECT_EQ(viosocket_close_low(&v, 0), 0);
    EXPECT_TRUE(fd_open(other));
    /* a vio without a socket (0) never closes descriptor 0 */
    vio none = fresh_vio(VIO_TYPE_TCP, 0);
    EXPECT_EQ(none.ops.close(&none), 0);
    // Holds only if the test program was started with standard input open.
    EXPECT_TRUE(fd_open(0));
    /* a descriptor beyond the int range is no descriptor, whatever its low bits say */
    EXPECT_EQ(vio_close_sock((int64_t{1} << 32) | other), -1);
    EXPECT_TRUE(fd_open(other));
    close(other);
    p.client = -1;
}

TEST(VioSocket, CloseWithUnsentDataResetsAtOnce)
{
    TcpPair p;
    ASSERT_TRUE(p.open());
    vio v = fresh_vio(VIO_TYPE_TCP, p.client);
    ASSERT_EQ(v.ops.setnodelay(&v), 0);
    // Small buffers on both sides fill after few sends, and the non-blocking flag turns a full
    // buffer into EAGAIN instead of a hang. The loop's bound of 10000 chunks keeps it finite
    // should the buffer never fill.
    int small = 4096;
    setsockopt(p.client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(p.server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    fcntl(p.client, F_SETFL, fcntl(p.client, F_GETFL) | O_NONBLOCK);
    char chunk[4096];
    memset(chunk, 'x', sizeof chunk);
    int64_t sent = 0;
    for (int i = 0; i < 10000; ++i) {
        int64_t n = v.ops.send(&v, chunk, sizeof chunk);
        if (n < 0)
            break;
        sent += n;
    }
    ASSERT_EQ(v.ops.vio_errno(&v), EAGAIN) << "the send buffer never filled";
    ASSERT_EQ(v.ops.close(&v), 0);
    p.client = -1;
    /* linger 0: the unsent data is dropped and the peer sees a reset
     * rather than an orderly end of stream */
    char buf[65536];
    int64_t got = 0, n;
    // Reads what had already reached the server until the stream ends; n then tells how it ended,
    // 0 for an orderly close and -1 for a reset.
    while ((n = read(p.server, buf, sizeof buf)) > 0)
        got += n;
    EXPECT_LT(got, sent);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(errno, ECONNRESET);
}

TEST(VioSocket, PollReportsAHungUpPeer)
{
    TcpPair p;
    ASSERT_TRUE(p.open());
    vio s = fresh_vio(VIO_TYPE_TCP, p.server);
    vio c = fresh_vio(VIO_TYPE_TCP, p.client);
    ASSERT_EQ(c.ops.setnodelay(&c), 0);
    ASSERT_EQ(c.ops.close(&c), 0); /* linger 0: the server sees a reset */
    p.client = -1;
    // A reset socket also counts as readable, yet the answer must be a failure and not ready.
    EXPECT_EQ(viosocket_poll(&s, 5, 0), VIO_POLL_FAILED);
}

TEST(VioSocket, UnixSocketCloseUnlinksItsPath)
{
    // mkdtemp replaces the trailing X characters in place, so they must stay last, and path may be
    // built only afterwards. The fresh directory ensures that no older socket file blocks the
    // bind.
    std::string dir = testing::TempDir() + "vio_unix_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::string path = dir + "/s";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof sun.sun_path);
    memcpy(sun.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun), 0);
    struct stat st;
    // Proves that bind created the file, so that the failing stat after the close can only mean it
    // was unlinked.
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(vio_close_unix_sock(fd, path.c_str()), 0);
    EXPECT_FALSE(fd_open(fd));
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_EQ(vio_close_sock(-1), -1);
    rmdir(dir.c_str());
}

TEST(VioText, InetNtoaAndLinkLocal)
{
    char out[16];
    uint32_t a;
    inet_pton(AF_INET, "192.168.1.77", &a);
    EXPECT_STREQ(zv_vio_inet_ntoa(a, out), "192.168.1.77");
    inet_pton(AF_INET, "0.0.0.0", &a);
    EXPECT_STREQ(zv_vio_inet_ntoa(a, out), "0.0.0.0");
    // inet_ntop's text for every width of every part.
    for (const char* t : {"255.255.255.255", "1.10.100.199", "9.99.200.250", "127.0.0.1", "10.0.9.90"}) {
        ASSERT_EQ(inet_pton(AF_INET, t, &a), 1) << t;
        // Without this fill, a missing terminator could go unnoticed behind zero bytes left from
        // an earlier text.
        memset(out, 'x', sizeof out);
        EXPECT_STREQ(zv_vio_inet_ntoa(a, out), t);
    }

    // The match is on the text alone: the first five characters must be "fe80:" in either case,
    // and nothing after them is parsed, so a bare "fe80:" counts.
    struct {
        const char* text;
        int expect;
    } cases[] = {{"fe80::1", 1}, {"FE80::1%eth0", 1}, {"fe80:", 1}, {"fe81::1", 0},
                 {"fe80", 0},    {"::fe80:1", 0},     {"", 0},      {"fe80.1.2.3", 0},
                 {"fe800::1", 0}}; // "fe80" must be followed by ':'
    for (const auto& c : cases)
        EXPECT_EQ(zv_vio_is_ipv6_link_local(c.text), c.expect) << c.text;
    EXPECT_EQ(zv_vio_is_ipv6_link_local(nullptr), 0);
}

} // namespace

namespace {

/* Under a host that set the event log up, failed options leave WARNING lines. */
class VioSocketLog : public elogtest::HostLog {};

// An option that cannot be set costs a warning, not the connection: no-delay and keep-alive still
// answer 0, while a failed time-out answers -1 and stores no limit.
TEST_F(VioSocketLog, FailedOptionsAreLoggedAndTolerated)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    vio v = fresh_vio(VIO_TYPE_TCP, sv[0]);
    /* no TCP options on a Unix-domain socket: no-delay goes on to linger */
    EXPECT_EQ(viosocket_setnodelay(&v), 0);
    // SO_KEEPALIVE works on any socket, so only the three TCP settings behind it fail, giving
    // three lines.
    EXPECT_EQ(viosocket_setkeepalive(&v, 1), 0);
    zv_vio_setsocket(&v, 1 << 20); /* not a descriptor */
    EXPECT_EQ(viosocket_settimeout(&v, VIO_TIMEOUT_RECV, 2500), -1);
    EXPECT_EQ(v.recv_limit, 0u);
    close(sv[0]);
    close(sv[1]);

    using elogtest::header;
    // In call order: one line from no-delay, three from keep-alive, one from the time-out. Linger
    // succeeds on this socket and leaves none.
    elogtest::Lines want = {
        header("WARNING") + "Couldn't set socket option for set nodelay.",
        header("WARNING") + "Couldn't set TCP option for TCP_KEEPIDLE.",
        header("WARNING") + "Couldn't set TCP option for TCP_KEEPINTVL.",
        header("WARNING") + "Couldn't set TCP option for TCP_KEEPCNT.",
        header("WARNING") + "warning: Couldn't set socket option for set timeout: 2500, err_code: " +
            std::to_string(EBADF) + ", which:0, r:-1.",
    };
    // Compares the complete log, so an additional or repeated warning fails the test too.
    EXPECT_EQ(log_lines(), want);
}

} // namespace

}  // namespace rvi_t_vio_test

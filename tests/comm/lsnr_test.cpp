/*
 * Exercises a TCP listener over real loopback sockets, and the ICMP echo helpers on packets built
 * by hand. The socket tests mostly follow one path: open the listening sockets, connect a plain
 * client, accept it into a comm_port, then check or receive on that port. Waits for a client or
 * for data go through poll with a shared deadline, so a connection that never comes fails the
 * test. The accepted port is taken down inside the test, while the listening descriptors are
 * closed when the Listener leaves scope. The trusted proxy address belongs to no single port, so
 * the tests that set it pass null again afterwards.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "comm/comm_lsnr.h"
#include "comm/comm_port.h"
#include "comm/comm_proxy.h"
#include "comm/comm_stream.h"
#include "comm/vio.h"
#include "hang_guard.h"
#include "mem/mem2_pool.h"

namespace rvi_t_lsnr_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::string;

// Upper bound in milliseconds for waits that normally end at once; poll returns as soon as the
// event arrives, so the length costs time only when something fails.
constexpr int kWaitMs = 10000;

// A port free for both families at once, for the address-less listener.
int free_port()
{
    // The kernel picks a port on IPv4 and the same number is then tried on IPv6. Something else
    // may hold it there, so up to 20 fresh picks are made before the result is -1.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int s4 = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        socklen_t l = sizeof a;
        // Binding to port 0 lets the kernel choose, and getsockname writes the choice back into a.
        // It stays in network byte order, so b takes it unconverted and only the returned value
        // goes through ntohs.
        if (bind(s4, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(s4, reinterpret_cast<sockaddr*>(&a), &l) != 0) {
            close(s4);
            continue;
        }
        int s6 = socket(AF_INET6, SOCK_STREAM, 0);
        int on = 1;
        sockaddr_in6 b{};
        b.sin6_family = AF_INET6;
        b.sin6_port = a.sin_port;
        // A host without IPv6 (s6 < 0) counts as success, since the IPv4 port is then enough.
        // IPV6_V6ONLY has to be set before the bind: without it the wildcard IPv6 socket can claim
        // the IPv4 side too and collide with s4, which is still bound.
        bool ok = s6 < 0 || (setsockopt(s6, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) == 0 &&
                             bind(s6, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0);
        close(s4);
        if (s6 >= 0)
            close(s6);
        if (ok)
            return ntohs(a.sin_port);
    }
    return -1;
}

// An IPv6 socket can often be created on a host whose loopback has no ::1, so only a real bind to
// that address answers the question.
bool ipv6_loopback_usable()
{
    int s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// Gives the port in host byte order. sockaddr_storage has room for either family, and ss_family
// tells which layout the kernel filled in.
int local_port(int fd)
{
    sockaddr_storage ss{};
    socklen_t l = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &l);
    return ss.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                                   : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

Bytes local_addr(int fd)
{
    sockaddr_storage ss{};
    socklen_t l = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &l);
    char t[INET6_ADDRSTRLEN] = "";
    if (ss.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, t, sizeof t);
    else
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr, t, sizeof t);
    return t;
}

// Returns a connected descriptor that the caller closes, or -1. AI_NUMERICHOST keeps name lookup
// out: host must be a literal address, and its form picks the family, so "::1" gives an IPv6
// socket.
int connect_to(const char* host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, std::to_string(port).c_str(), &hints, &res) != 0)
        return -1;
    int fd = socket(res->ai_family, SOCK_STREAM, 0);
    // The kernel completes a loopback connection as soon as it is queued on the listening socket,
    // so a test can connect first and accept afterwards on the same thread.
    if (fd >= 0 && connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    return fd;
}

// Also true once the peer has closed, because end of stream counts as readable; the closed-port
// test uses this to know that the close has arrived.
bool readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// The listening sockets of one test, closed at its end.
struct Listener {
    // -1 means no socket for that family. Each descriptor has its own address length, which the
    // accept call needs along with it.
    int32_t s4 = -1, s6 = -1;
    socklen_t l4 = 0, l6 = 0;
    comm_lsnr_fdset set{};
    ~Listener()
    {
        if (s4 >= 0)
            close(s4);
        if (s6 >= 0)
            close(s6);
    }
    // With port 0 the kernel chooses, and local_port reads the choice back. Sockets that were
    // opened go into the set whatever the result, which is returned for the test to judge.
    int32_t create(const char* text, int port)
    {
        int32_t r = comm_create_lsnr_sockets_low(text, port, &s4, &s6, &l4, &l6, SOCK_STREAM);
        if (s4 >= 0)
            EXPECT_EQ(comm_listen_one_sock(&set, s4), 1);
        if (s6 >= 0)
            EXPECT_EQ(comm_listen_one_sock(&set, s6), 1);
        return r;
    }
    // Accepts from whichever socket has a client, within the deadline.
    bool accept(comm_port* port)
    {
        // poll ignores entries with a negative descriptor, so a family without a socket needs no
        // special case.
        pollfd p[2] = {{s4, POLLIN, 0}, {s6, POLLIN, 0}};
        if (poll(p, 2, kWaitMs) <= 0)
            return false;
        // If both sockets have a client, the IPv4 one is taken and the other stays queued. The
        // length passed below must match the chosen socket.
        const int32_t* s = (p[0].revents & POLLIN) ? &s4 : &s6;
        return comm_lsnr_accept_sock(s, s == &s4 ? l4 : l6, port) == 1;
    }
};

// Null stands both for "all addresses" and for a refused text, so this result alone cannot tell
// them apart. The next test covers the difference through the return value of create.
TEST(Listener, CheckIpKeepsLoopbackAndRefusesNothingSilently)
{
    struct Row {
        const char* text;
        const char* want; // null: all addresses (or refused)
        const char* why;
    } rows[] = {
        {"", nullptr, "empty: all addresses"},
        {"localhost", "127.0.0.1", "loopback name stays loopback"},
        {"127.0.0.1", "127.0.0.1", "loopback stays loopback"},
        {"10.1.2.3", "10.1.2.3", "numeric IPv4"},
        {"::1", "::1", "numeric IPv6"},
        {"no.such.host", nullptr, "name: refused"},
        {"300.1.1.1", nullptr, "out of range"},
    };
    for (const Row& r : rows) {
        const char* got = comm_lsnr_check_ip(r.text);
        if (r.want == nullptr)
            EXPECT_EQ(got, nullptr) << r.why;
        else
            EXPECT_STREQ(got, r.want) << r.why;
    }
}

TEST(Listener, BadAddressFailsInsteadOfListeningEverywhere)
{
    for (const char* bad : {"no.such.host", "10.0.0.1.", "1.2.3"}) {
        Listener l;
        EXPECT_EQ(l.create(bad, 0), COMM_LSNR_ERR) << bad;
        EXPECT_EQ(l.s4, -1) << bad;
        EXPECT_EQ(l.s6, -1) << bad;
    }
}

TEST(Listener, LoopbackNameListensOnLoopbackOnly)
{
    Listener l;
    ASSERT_EQ(l.create("localhost", 0), 0);
    ASSERT_GE(l.s4, 0);
    EXPECT_EQ(l.s6, -1);
    EXPECT_EQ(local_addr(l.s4), "127.0.0.1");
    // The set keeps low descriptors as bits, 64 to a word: descriptor 70 would be bit 6 of w[1].
    // High descriptors go to a separate list, so this line needs s4 to be a low one.
    EXPECT_EQ(l.set.w[l.s4 / 64] >> (l.s4 % 64) & 1u, 1u);
}

TEST(Listener, IPv6AddressListensOnIPv6Only)
{
    if (!ipv6_loopback_usable())
        GTEST_SKIP() << "IPv6 loopback not available";
    Listener l;
    ASSERT_EQ(l.create("::1", 0), 0);
    EXPECT_EQ(l.s4, -1);
    ASSERT_GE(l.s6, 0);
    EXPECT_EQ(local_addr(l.s6), "::1");
}

// One listener without an address serves both families through two sockets on the same port. The
// number is picked beforehand, because port 0 could give each family a different one.
TEST(Listener, IPv4AndIPv6ClientsReachAnAddresslessListener)
{
    int port = free_port();
    ASSERT_GT(port, 0);
    Listener l;
    ASSERT_EQ(l.create("", port), 0);
    ASSERT_GE(l.s4, 0);
    struct Case {
        const char* host;
        bool needs_v6;
    } cases[] = {{"127.0.0.1", false}, {"::1", true}};
    for (const Case& c : cases) {
        // IPv4 is required but IPv6 is optional: without ::1 or an s6 socket, that client is left
        // out and the test goes on.
        if (c.needs_v6 && (!ipv6_loopback_usable() || l.s6 < 0)) {
            std::printf("IPv6 loopback not available: IPv6 client skipped\n");
            continue;
        }
        int cl = connect_to(c.host, port);
        ASSERT_GE(cl, 0) << c.host;
        comm_port port_rec;
        ASSERT_TRUE(l.accept(&port_rec)) << c.host;
        // The 30 is in seconds: TCP_USER_TIMEOUT counts milliseconds and must read 30 * 1000 =
        // 30000 below. Keep-alive must be on as well.
        EXPECT_EQ(check_new_connection(&port_rec, 30, 0), 1);
        EXPECT_STREQ(port_rec.vio.peer_text, c.host);
        // port_num is the client's port, not the listening one, so it equals the local port the
        // kernel gave cl when it connected.
        EXPECT_EQ(port_rec.port_num, local_port(cl));
        int ka = 0;
        socklen_t kl = sizeof ka;
        getsockopt((int)port_rec.vio.sd, SOL_SOCKET, SO_KEEPALIVE, &ka, &kl);
        EXPECT_EQ(ka, 1);
        unsigned uto = 0;
        // getsockopt overwrites the length with the size it returned, so it is set again for the
        // next option.
        kl = sizeof uto;
        getsockopt((int)port_rec.vio.sd, IPPROTO_TCP, TCP_USER_TIMEOUT, &uto, &kl);
        EXPECT_EQ(uto, 30000u);
        comm_server_disconnect_port(&port_rec);
        comm_port_deinit(nullptr, &port_rec);
        close(cl);
    }
}

// A host with 1,100 files open gets listening and accepted descriptors above 1023: the set
// keeps them, the wait (poll) sees a client, and the connection is served (before, the
// listening socket was refused with a FATAL line).
TEST(Listener, DescriptorsAbove1023AreListenedOnAndServed)
{
    // New descriptors take the lowest free number, so while 1,100 are held the next one is at
    // least 1100, past the 1023 boundary.
    constexpr int kHeld = 1100;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit want = old;
    // 1,300 leaves room for the sockets and files beyond the held ones. A lower soft limit goes up
    // to 2048 or to the hard limit if that is smaller: a hard limit of 1500 gives 1500, while 1024
    // is too low and skips the test.
    if (want.rlim_cur < 1300) {
        want.rlim_cur = want.rlim_max == RLIM_INFINITY || want.rlim_max >= 2048 ? 2048 : want.rlim_max;
        if (want.rlim_cur < 1300 || setrlimit(RLIMIT_NOFILE, &want) != 0)
            GTEST_SKIP() << "cannot raise the open-file limit to 1,300 (hard limit " << old.rlim_max << ")";
    }
    // Closed and the limit restored however the test ends.
    struct Held {
        rlimit limit;
        std::vector<int> fds;
        ~Held()
        {
            for (int fd : fds)
                close(fd);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    } held{old, {}};
    for (int i = 0; i < kHeld; i++) {
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        held.fds.push_back(fd);
    }
    // A failed open ends the loop early; this check then shows how many were reached, and held
    // closes them on the way out.
    ASSERT_EQ(held.fds.size(), static_cast<size_t>(kHeld));
    {
        Listener l;
        ASSERT_EQ(l.create("127.0.0.1", 0), 0);
        ASSERT_GT(l.s4, 1023) << "the listening descriptor is above the bits";
        EXPECT_EQ(l.set.n_high, 1u);
        EXPECT_EQ(l.set.high[0], l.s4);
        int32_t ready[2] = {-1, -1};
        // The result counts ready descriptors: 0 with no client, then 1 after the connect below,
        // with the listening socket in ready[0].
        EXPECT_EQ(comm_lsnr_fdset_wait(&l.set, 0, ready, 2), 0) << "nobody connects yet";
        int cl = connect_to("127.0.0.1", local_port(l.s4));
        ASSERT_GE(cl, 0);
        ASSERT_EQ(comm_lsnr_fdset_wait(&l.set, kWaitMs, ready, 2), 1);
        EXPECT_EQ(ready[0], l.s4);
        comm_port p;
        ASSERT_EQ(comm_lsnr_accept_sock(&l.s4, l.l4, &p), 1);
        EXPECT_GT((int)p.vio.sd, 1023);
        EXPECT_EQ(check_new_connection(&p, 0, 0), 1);
        ASSERT_EQ(write(cl, "ping", 4), 4);
        ASSERT_TRUE(readable((int)p.vio.sd, kWaitMs));
        // Waiting data must not pass for a closed peer, and the check must leave it in place: the
        // read below still has to get all four bytes.
        EXPECT_EQ(comm_check_port_closed(&p), 0);
        char got[4];
        ASSERT_EQ(read((int)p.vio.sd, got, 4), 4);
        EXPECT_EQ(std::string(got, 4), "ping");
        comm_server_disconnect_port(&p);
        comm_port_deinit(nullptr, &p);
        close(cl);

        // A set whose list is full refuses the next high descriptor, naming it.
        comm_lsnr_fdset full{};
        // Setting the count alone makes the list full. The refusal is 0, against 1 for a stored
        // descriptor, and s remains the test's to close.
        full.n_high = COMM_LSNR_FDSET_HIGH;
        int s = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GT(s, 1023);
        EXPECT_EQ(comm_listen_one_sock(&full, s), 0);
        close(s);
    }
}

TEST(Listener, ClosedPortCheckSeesOnlyAGonePeer)
{
    Listener l;
    ASSERT_EQ(l.create("127.0.0.1", 0), 0);
    int cl = connect_to("127.0.0.1", local_port(l.s4));
    ASSERT_GE(cl, 0);
    comm_port p;
    ASSERT_TRUE(l.accept(&p));
    EXPECT_EQ(comm_check_port_closed(&p), 0) << "idle peer";
    ASSERT_EQ(write(cl, "x", 1), 1);
    ASSERT_TRUE(readable((int)p.vio.sd, kWaitMs));
    EXPECT_EQ(comm_check_port_closed(&p), 0) << "data waiting";
    char c;
    // The byte has to be read before the peer closes; otherwise the end of the stream would sit
    // behind it and the check would meet data first.
    ASSERT_EQ(read((int)p.vio.sd, &c, 1), 1);
    close(cl);
    ASSERT_TRUE(readable((int)p.vio.sd, kWaitMs));
    EXPECT_EQ(comm_check_port_closed(&p), 1) << "peer closed";
    // A positive check leaves the port marked closed, so only deinit follows here, without the
    // disconnect call of the other tests.
    EXPECT_EQ(p.vio.type, VIO_TYPE_CLOSED);
    comm_port_deinit(nullptr, &p);
}

// A client behind a balancer: the PROXY header arrives in two pieces, then
// a frame; the host's framed receive gives exactly the frame and the
// client's address.
TEST(Listener, ProxyHeaderEndToEnd)
{
    Listener l;
    ASSERT_EQ(l.create("127.0.0.1", 0), 0);
    int cl = connect_to("127.0.0.1", local_port(l.s4));
    ASSERT_GE(cl, 0);
    // A 64-byte frame header and 5 body bytes, 69 in all. Byte 4 is the low byte of the command
    // and byte 6 the low byte of the body length.
    Bytes f(64, '\0');
    f[4] = 0x01;
    f[6] = 5;
    f += "hello";
    // The first piece ends inside the second address, so the receive must keep it and wait for
    // more. The frame shares a write with the end of the header, so bytes after the line end must
    // reach the frame and not be lost with the header. The thread lets the receive run between the
    // two writes.
    std::thread client([cl, f] {
        const Bytes a = "PROXY TCP4 10.0.0.1 10.0";
        const Bytes b = ".0.2 5000 5236\r\n" + f;
        ssize_t w = write(cl, a.data(), a.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        w = write(cl, b.data(), b.size());
        (void)w;
    });
    comm_port p;
    ASSERT_TRUE(l.accept(&p));
    ASSERT_EQ(comm_proxy_set_trusted("127.0.0.1"), 0); // the test's balancer
    p.vio.ops.settimeout(&p.vio, VIO_TIMEOUT_RECV, kWaitMs);
    hangguard::HangGuard guard({(int)p.vio.sd}, 20, "framed receive behind a PROXY header");
    // The state is set by hand after the accept; it makes the receive look for a header before the
    // frame, and it must read COMM_PROXY_DONE afterwards.
    p.proxy_state = COMM_PROXY_EXPECTED;
    std::vector<uint8_t> store(4096);
    uint8_t* buf = store.data();
    uint32_t len = 0;
    ASSERT_EQ(comm_inet_msg_recv(nullptr, nullptr, &p, &len, &buf, (uint32_t)store.size(),
                                 COMM_MSG_LEN_OFFSET, COMM_MSG_HEAD_LEN),
              1)
        << p.err_text;
    client.join();
    // len covers the frame header and body, 69 bytes, with nothing of the PROXY line. The data is
    // read through buf because the receive takes its address and can point it elsewhere.
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), len), f);
    EXPECT_EQ(p.proxy_state, COMM_PROXY_DONE);
    EXPECT_STREQ(p.proxy_text, "10.0.0.1");
    comm_proxy_set_trusted(nullptr);
    close(cl);
    comm_server_disconnect_port(&p);
    comm_port_deinit(nullptr, &p);
}

TEST(Listener, RefusedProxyHeaderFailsTheReceive)
{
    Listener l;
    ASSERT_EQ(l.create("127.0.0.1", 0), 0);
    int cl = connect_to("127.0.0.1", local_port(l.s4));
    ASSERT_GE(cl, 0);
    // LOCAL command, then a frame
    const Bytes h("\x0D\x0A\x0D\x0A\x00\x0D\x0A\x51\x55\x49\x54\x0A\x20\x11\x00\x0C"
                  "\x0A\x00\x00\x01\x0A\x00\x00\x02\x13\x88\x14\x74",
                  28);
    // 28 + 64 = 92 bytes go out together, so a complete frame header is there and the failure
    // cannot come from missing data.
    Bytes all = h + Bytes(64, '\0');
    ASSERT_EQ(write(cl, all.data(), all.size()), (ssize_t)all.size());
    comm_port p;
    ASSERT_TRUE(l.accept(&p));
    // The peer's address is the trusted one, so the refusal has to come from the header itself.
    ASSERT_EQ(comm_proxy_set_trusted("127.0.0.1"), 0);
    p.vio.ops.settimeout(&p.vio, VIO_TIMEOUT_RECV, kWaitMs);
    p.proxy_state = COMM_PROXY_EXPECTED;
    std::vector<uint8_t> store(4096);
    uint8_t* buf = store.data();
    uint32_t len = 0;
    EXPECT_EQ(comm_inet_msg_recv(nullptr, nullptr, &p, &len, &buf, (uint32_t)store.size(),
                                 COMM_MSG_LEN_OFFSET, COMM_MSG_HEAD_LEN),
              0);
    EXPECT_EQ(p.proxy_text, nullptr);
    comm_proxy_set_trusted(nullptr);
    close(cl);
    comm_server_disconnect_port(&p);
    comm_port_deinit(nullptr, &p);
}

TEST(Icmp, ChecksumByHand)
{
    // With no words to add, the sum is 0 and its complement is FFFF.
    EXPECT_EQ(comm_icmp_checksum("", 0), 0xFFFF);
    // 1,032-byte echo request, id 12 34, sequence 1: the words 0800, 1234 and
    // 0001 add to 1A35, whose complement is E5CA.
    uint8_t pkt[COMM_ICMP_ECHO_LEN];
    rvi::comm::icmp_build_echo(pkt, 0x1234, 1);
    const uint8_t head[8] = {0x08, 0x00, 0xE5, 0xCA, 0x12, 0x34, 0x00, 0x01};
    EXPECT_EQ(memcmp(pkt, head, 8), 0);
    for (size_t i = 8; i < sizeof pkt; ++i)
        ASSERT_EQ(pkt[i], 0) << i;
    // Now the checksum is part of the sum: 1A35 + E5CA = FFFF, whose complement is 0.
    EXPECT_EQ(comm_icmp_checksum(pkt, sizeof pkt), 0) << "a packet with its checksum sums to zero";
    // Odd length: the last byte is the high half of a word (in network order).
    const uint8_t odd[3] = {0x01, 0x02, 0x03};
    uint16_t s = comm_icmp_checksum(odd, 3);
    // The result is already in network order, so it is compared byte by byte, which works on hosts
    // of either byte order.
    const uint8_t* sb = reinterpret_cast<const uint8_t*>(&s);
    EXPECT_EQ(sb[0], 0xFB); // ~(0x0102 + 0x0300) = ~0x0402 = FBFD
    EXPECT_EQ(sb[1], 0xFD);
}

TEST(Icmp, OnlyOurEchoReplyFromTheHostCounts)
{
    // IPv4 header (20 bytes, protocol 1) from 127.0.0.1, then ICMP.
    auto dgram = [](uint8_t type, uint16_t id, uint16_t seq, const char* from) {
        // 28 bytes are a 20-byte IPv4 header and an 8-byte ICMP header. 0x45 means version 4 and
        // five 32-bit words, 5 * 4 = 20, so the type stands at 20, the id at 24 and the sequence
        // at 26, high byte first.
        std::vector<uint8_t> d(28, 0);
        d[0] = 0x45;
        d[9] = 1;
        inet_pton(AF_INET, from, &d[12]);
        d[20] = type;
        d[24] = (uint8_t)(id >> 8);
        d[25] = (uint8_t)id;
        d[26] = (uint8_t)(seq >> 8);
        d[27] = (uint8_t)seq;
        return d;
    };
    uint32_t lo;
    // lo stays in network byte order, just as the source address stands at offset 12 of the
    // datagram.
    inet_pton(AF_INET, "127.0.0.1", &lo);
    std::vector<uint8_t> cut = dgram(0, 0x1234, 1, "127.0.0.1");
    // 27 bytes remain; the lost one is the low byte of the sequence, so the length must be checked
    // before the fields are read.
    cut.pop_back();
    // Each row after the first differs from the accepted reply in one respect, so a lost condition
    // shows up in a row of its own.
    struct Row {
        std::vector<uint8_t> d;
        bool want;
        const char* why;
    } rows[] = {
        {dgram(0, 0x1234, 1, "127.0.0.1"), true, "our reply"},
        {dgram(8, 0x1234, 1, "127.0.0.1"), false, "our own request, seen by the raw socket"},
        {dgram(0, 0x1235, 1, "127.0.0.1"), false, "another process's reply"},
        {dgram(0, 0x1234, 2, "127.0.0.1"), false, "another sequence"},
        {dgram(0, 0x1234, 1, "127.0.0.2"), false, "another host"},
        {dgram(3, 0x1234, 1, "127.0.0.1"), false, "unreachable notice"},
        {cut, false, "cut short"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rvi::comm::icmp_is_echo_reply(r.d.data(), (uint32_t)r.d.size(), 0x1234, 1, lo), r.want)
            << r.why;
}

TEST(Icmp, SelfLinkCheckOnLoopback)
{
    // This case needs no raw socket, so it runs before the skip below.
    EXPECT_EQ(comm_self_link_check(1000, ""), 1) << "no host: nothing to test";
    // Raw sockets usually need root or CAP_NET_RAW. The probe separates a missing right from a
    // failed link check.
    int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (raw < 0)
        GTEST_SKIP() << "raw ICMP sockets are not allowed here";
    close(raw);
    EXPECT_EQ(comm_self_link_check(3000, "127.0.0.1"), 1);
}

} // namespace

}  // namespace rvi_t_lsnr_test

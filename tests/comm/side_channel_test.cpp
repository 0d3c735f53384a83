/*
 * Drives the UDP port and serial line calls end to end over real kernel objects: loopback sockets,
 * and the two ends of a pseudo-terminal. The UDP tests bind the receiver before they send, since a
 * datagram that arrives with no socket bound is lost. The serial tests work the master end
 * directly and give the other end to the calls under test. Result codes differ between the two: a
 * UDP set-up answers 0 for success and 1 for refusal, while a serial call answers 1 for success
 * and 0 for failure or a closed line.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "comm/comm_serial.h"
#include "comm/comm_udp.h"
#include "hang_guard.h"

namespace rvi_t_side_channel_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::string;

// A UDP port number nobody uses right now.
uint16_t free_udp_port()
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t l = sizeof a;
    // The port in a is still 0, which makes the kernel pick an unused one; getsockname then reads
    // the choice back.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
    close(s);
    return ntohs(a.sin_port);
}

// Receive ports wait at most their 1 s receive time-out: no test hangs.
TEST(UdpPort, UnicastCarriesDatagramAndSender)
{
    uint16_t pn = free_udp_port();
    comm_udp_port rx{}, tx{};
    ASSERT_EQ(comm_udp_recv_port_init_not_null(&rx, "127.0.0.1", pn), 0);
    ASSERT_EQ(comm_udp_send_port_init(&tx, "127.0.0.1", pn, 0, 1), 0);
    EXPECT_EQ(comm_udp_sendto(&tx, "hello", 5), 5);
    char buf[64];
    uint32_t len = 0, from = 0;
    EXPECT_EQ(comm_udp_recvfrom_ret_ip(&rx, &len, &from, buf, sizeof buf), 5);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(Bytes(buf, len), "hello");
    EXPECT_EQ(from, 0x7F000001u);
    // nothing more: the receive time-out answers
    EXPECT_EQ(comm_udp_recvfrom(&rx, &len, buf, sizeof buf), -1);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(comm_udp_port_destory(&rx), 0);
    EXPECT_EQ(comm_udp_port_destory(&tx), 0);
    EXPECT_EQ(comm_udp_port_destory(nullptr), 0);
    // A null port answers 1, which sets it apart from the -1 of a time-out.
    EXPECT_EQ(comm_udp_recvfrom(nullptr, &len, buf, sizeof buf), 1);
}

TEST(UdpPort, RefusesNamesAndBusyPorts)
{
    comm_udp_port p{};
    EXPECT_EQ(comm_udp_send_port_init(&p, "localhost", 9, 0, 1), 1) << "numeric hosts only";
    EXPECT_EQ(p.sock, -1);
    uint16_t pn = free_udp_port();
    comm_udp_port a{}, b{};
    ASSERT_EQ(comm_udp_recv_port_init_not_null(&a, "127.0.0.1", pn), 0);
    EXPECT_EQ(comm_udp_recv_port_init_not_null(&b, "127.0.0.1", pn), 1) << "port already bound";
    EXPECT_EQ(b.sock, -1);
    comm_udp_port_destory(&a);
}

TEST(UdpPort, BroadcastOnLoopback)
{
    uint16_t pn = free_udp_port();
    comm_udp_port rx{}, tx{};
    ASSERT_EQ(comm_udp_recv_port_init_null(&rx, nullptr, pn, 0, 1), 0);
    ASSERT_EQ(comm_udp_send_port_init(&tx, "127.255.255.255", pn, 0, 1), 0);
    // Must come before comm_udp_broadcast, which sends to this same address from this same port
    // and succeeds.
    EXPECT_LT(comm_udp_sendto(&tx, "x", 1), 0) << "broadcast refused until switched on";
    ASSERT_EQ(comm_udp_broadcast(&tx, "all", 3), 3);
    char buf[16];
    uint32_t len = 0;
    EXPECT_EQ(comm_udp_recvfrom(&rx, &len, buf, sizeof buf), 3);
    EXPECT_EQ(Bytes(buf, len), "all");
    comm_udp_port_destory(&rx);
    comm_udp_port_destory(&tx);
}

TEST(UdpPort, MulticastGroup)
{
    uint16_t pn = free_udp_port();
    comm_udp_port rx{}, tx{};
    if (comm_udp_recv_port_init_null(&rx, "239.255.42.99", pn, COMM_UDP_MODE_MULTICAST, 1) != 0)
        GTEST_SKIP() << "this host cannot join a multicast group";
    EXPECT_EQ(rx.mode, COMM_UDP_MODE_MULTICAST);
    ASSERT_EQ(comm_udp_send_port_init(&tx, "239.255.42.99", pn, COMM_UDP_MODE_MULTICAST, 1), 0);
    if (comm_udp_broadcast(&tx, "group", 5) != 5) {
        // GTEST_SKIP returns from the test at once, so both ports are closed first.
        comm_udp_port_destory(&rx);
        comm_udp_port_destory(&tx);
        GTEST_SKIP() << "no multicast route on this host";
    }
    char buf[16];
    uint32_t len = 0;
    EXPECT_EQ(comm_udp_recvfrom(&rx, &len, buf, sizeof buf), 5);
    EXPECT_EQ(Bytes(buf, len), "group");
    comm_udp_port_destory(&rx);
    comm_udp_port_destory(&tx);
    comm_udp_port bad{};
    EXPECT_EQ(comm_udp_recv_port_init_null(&bad, "10.0.0.1", pn, COMM_UDP_MODE_MULTICAST, 1), 1)
        << "not a group address";
    EXPECT_EQ(bad.sock, -1);
}

// A pseudo-terminal stands in for the serial device.
class SerialLine : public testing::Test {
  protected:
    void SetUp() override
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            GTEST_SKIP() << "no pseudo-terminals here";
        ASSERT_EQ(comm_serial_port_init(ptsname(master_), &fd_), 1);
    }
    void TearDown() override
    {
        // Runs after a skipped SetUp too, when fd_ is still -1; the close has to accept that and
        // leave -1 behind.
        comm_serial_port_close(&fd_);
        EXPECT_EQ(fd_, -1);
        if (master_ >= 0)
            close(master_);
    }
    int master_ = -1;
    int32_t fd_ = -1;
};

TEST_F(SerialLine, LinesAreCutAtTheBuffer)
{
    ASSERT_EQ(write(master_, "abcdef\n", 7), 7);
    char buf[16];
    uint32_t n = 0;
    // With room for 4, this call stores "abcd", consumes "e" and returns. The next call therefore
    // starts at "f" and ends at the newline, which is not stored.
    ASSERT_EQ(comm_serial_port_recv(&fd_, buf, 4, &n), 1);
    EXPECT_EQ(Bytes(buf, n), "abcd") << "e found the buffer full and was dropped";
    ASSERT_EQ(comm_serial_port_recv(&fd_, buf, sizeof buf, &n), 1);
    EXPECT_EQ(Bytes(buf, n), "f");
    termios t{};
    ASSERT_EQ(tcgetattr(fd_, &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_EQ(cfgetispeed(&t), (speed_t)B9600);
}

TEST_F(SerialLine, WaitsForTheRestOfALine)
{
    // The second half arrives later: the receive waits (no spin) and
    // completes the line.
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ssize_t w = write(master_, "lo\n", 3);
        (void)w;
    });
    ASSERT_EQ(write(master_, "hel", 3), 3);
    char buf[16];
    uint32_t n = 0;
    // EXPECT rather than ASSERT, so that a wrong result still reaches the join: destroying a
    // joinable std::thread ends the process.
    EXPECT_EQ(comm_serial_port_recv(&fd_, buf, sizeof buf, &n), 1);
    later.join();
    EXPECT_EQ(Bytes(buf, n), "hello");
}

TEST_F(SerialLine, SendReachesTheOtherEndAndClosedLineEndsReceive)
{
    ASSERT_EQ(comm_serial_port_send(&fd_, "ping\n", 5), 1);
    char got[8] = {};
    pollfd p{master_, POLLIN, 0};
    // The read below would block on an empty line; the poll limits the wait to 10 s.
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    EXPECT_EQ(read(master_, got, sizeof got), 5);
    EXPECT_STREQ(got, "ping\n");
    // Closing the master hangs up the line, so the receive answers 0 instead of waiting. Setting
    // master_ to -1 keeps TearDown from closing the descriptor again.
    close(master_);
    master_ = -1;
    char buf[4];
    // Starts at a nonzero value so that the check for 0 proves the receive wrote the length.
    uint32_t n = 9;
    EXPECT_EQ(comm_serial_port_recv(&fd_, buf, sizeof buf, &n), 0);
    EXPECT_EQ(n, 0u);
    int32_t none = -1;
    EXPECT_EQ(comm_serial_port_init("/nonexistent/tty", &none), 0);
}

} // namespace

}  // namespace rvi_t_side_channel_test

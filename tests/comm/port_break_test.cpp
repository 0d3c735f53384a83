// What a port tells and offers a thread that is not its owner: how much of a frame a failed
// send or receive had moved (a caller that tries again must not start inside a frame), whether
// a request whose answer failed ever reached the server, the break that wakes a transfer blocked on the port without giving its descriptor away, and
// the probe of a server by a fresh connection.

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_msg.h"
#include "comm/comm_port.h"
#include "comm/comm_stream.h"
#include "mem/mem2_pool.h"
#include "port_peer.h"
#include "support/deadline_thread.h"
#include "util/poll_wait.h"

namespace rvi_t_port_break_test { // own names: the test programs are unity builds

namespace {

using namespace porttest;

class PortPeer : public PortPeerTest {
  protected:
    // A framed receive into a 32 KiB area; its result.
    int32_t recv_frame()
    {
        std::vector<uint8_t> area(32768);
        uint8_t* buf = area.data();
        uint32_t len = 0;
        int32_t r = comm_inet_msg_recv(nullptr, nullptr, &port_, &len, &buf, (uint32_t)area.size(),
                                       COMM_MSG_LEN_OFFSET, COMM_MSG_HEAD_LEN);
        if (buf != area.data())
            mem_free(nullptr, buf);
        return r;
    }
};

TEST_F(PortPeer, FailedReceiveSaysHowMuchOfTheFrameArrived)
{
    struct Row {
        const char* why;
        Bytes sent;
        int32_t ok;
        uint32_t partial;
    } rows[] = {
        {"nothing arrived", "", 0, 0},
        {"ten bytes of a header", frame(0).substr(0, 10), 0, 10},
        {"a header and part of its body", header(100) + Bytes(20, 'x'), 0, 84},
        {"a whole frame", frame(16), 1, 0},
    };
    for (const Row& r : rows) {
        std::vector<Step> script;
        if (!r.sent.empty())
            script.push_back(send(r.sent, true));
        script.push_back(hold());
        start(script);
        ASSERT_EQ(port_.vio.ops.settimeout(&port_.vio, VIO_TIMEOUT_RECV, 100), 0);
        if (!r.sent.empty())
            ASSERT_TRUE(wait_pending(port_, (int)r.sent.size())) << r.why;
        port_.recv_partial = 12345;
        EXPECT_EQ(recv_frame(), r.ok) << r.why;
        if (r.ok == 0) {
            EXPECT_EQ(port_.recv_partial, r.partial) << r.why;
            EXPECT_EQ(port_.err_code, ETIMEDOUT) << r.why;
        }
        TearDown();
        peer_.reset();
        memset(&port_, 0, sizeof port_);
        comm_port_init(&port_); // the fixture's tear-down finds a port without a socket
    }
}

TEST_F(PortPeer, FailedSendSaysHowMuchOfTheFrameWentOut)
{
    start({hold()}); // never reads
    int small = 4096;
    ASSERT_EQ(setsockopt((int)port_.vio.sd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(port_.vio.ops.settimeout(&port_.vio, VIO_TIMEOUT_SEND, 100), 0);
    const std::string big(8u << 20, 'q');
    const auto* data = reinterpret_cast<const uint8_t*>(big.data());
    EXPECT_EQ(data_send_inet(&port_, data, (uint32_t)big.size()), 0);
    EXPECT_EQ(port_.err_code, ETIMEDOUT);
    EXPECT_GT(port_.send_partial, 0u) << "the buffers took the first part";
    EXPECT_LT(port_.send_partial, big.size());
    EXPECT_EQ(data_send_inet(&port_, data, 0), 1);
    EXPECT_EQ(port_.send_partial, 0u) << "every send counts afresh";
}

TEST_F(PortPeer, BreakWakesABlockedReceiveAndLeavesTheDescriptorOpen)
{
    start({hold()});
    // No time-out at all: only the break can end this receive.
    ASSERT_EQ(port_.vio.ops.settimeout(&port_.vio, VIO_TIMEOUT_RECV, 0), 0);
    std::atomic<int32_t> got{-99};
    rvi_test::DeadlineThread t([&] { got.store(recv_frame()); });
    EXPECT_EQ(comm_server_break_port(&port_), 1);
    t.join(std::chrono::seconds(20));
    EXPECT_EQ(got.load(), 0) << "the receive failed";
    EXPECT_EQ(port_.vio.type, VIO_TYPE_TCP) << "not closed: the owner disconnects";
    EXPECT_NE(fcntl((int)port_.vio.sd, F_GETFD), -1) << "the descriptor is still the port's";
    EXPECT_EQ(comm_server_disconnect_port(&port_), 1);
    EXPECT_EQ(comm_server_break_port(&port_), 0) << "nothing left to break";
}

// A request written and its answer failed: the port tells a request that never reached the
// server (the server had ended its stream before it came, so its FIN acknowledges none of it)
// from one the server may have read; a look before the write (taken on a quiet port) sees the
// first case already.
TEST_F(PortPeer, AFailedAnswerTellsARequestTheServerNeverRead)
{
    const Bytes request = frame(40);
    struct Row {
        const char* why;
        std::vector<Step> script;
        bool closed_first; // the peer's end of the stream is there before the request goes
        int32_t unread;
        bool broken = false; // this side shuts the socket down (a kill) before the answer
    } rows[] = {
        {"the server closed before the request came", {close_conn()}, true, 1},
        {"the server read the request, then closed", {read(request.size()), close_conn()}, false, 0},
        {"the server holds the request unanswered", {read(request.size()), hold()}, false, 0},
        {"this side broke the wait for a server that holds the request unread", {hold()}, false, 0, true},
    };
    for (const Row& r : rows) {
        start(r.script);
        ASSERT_EQ(port_.vio.ops.settimeout(&port_.vio, VIO_TIMEOUT_RECV, 200), 0);
        if (r.closed_first) {
            ASSERT_TRUE(peer_->wait_done()) << r.why;
            pollfd p{(int)port_.vio.sd, POLLRDHUP, 0};
            ASSERT_EQ(poll(&p, 1, 20000), 1) << r.why << ": the peer's end never came";
        }
        EXPECT_EQ(comm_port_peer_closed(&port_), r.closed_first ? 1 : 0) << r.why << ": a look before the write";
        ASSERT_EQ(data_send_inet(&port_, reinterpret_cast<const uint8_t*>(request.data()), (uint32_t)request.size()),
                  1)
            << r.why << ": the write itself goes";
        if (r.broken)
            EXPECT_EQ(comm_server_break_port(&port_), 1) << r.why;
        EXPECT_EQ(recv_frame(), 0) << r.why;
        EXPECT_EQ(comm_port_request_unread(&port_), r.unread) << r.why;
        TearDown();
        peer_.reset();
        memset(&port_, 0, sizeof port_);
        comm_port_init(&port_); // the fixture's tear-down finds a port without a socket
    }
}

uint32_t rcvtimeo_ms(const comm_port& p)
{
    timeval tv{};
    socklen_t len = sizeof tv;
    getsockopt((int)p.vio.sd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
    return (uint32_t)(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

// A header dripping a byte every 60 ms (its first 16 bytes), each within the socket's 5 s time-out: under a
// call's deadline 400 ms ahead the framed receive ends then (ETIMEDOUT, part of the header in), where a
// time-out per read would have let it go on a read at a time; clearing the deadline puts the socket's own
// time-out back.
TEST_F(PortPeer, TheCallsDeadlineEndsAFrameThatDrips)
{
    std::vector<Step> script;
    for (char b : header(100).substr(0, 16)) { // a second's worth; the rest would never come in time
        script.push_back(send(Bytes(1, b)));
        script.push_back(pause(60));
    }
    script.push_back(hold());
    start(script);
    ASSERT_EQ(port_.vio.ops.settimeout(&port_.vio, VIO_TIMEOUT_RECV, 5000), 0);
    // Timed from before the deadline is set, which counts in whole milliseconds.
    const auto t0 = std::chrono::steady_clock::now();
    comm_port_set_deadline(&port_, zv_deadline_in(400));
    EXPECT_EQ(recv_frame(), 0);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(took, 390);
    EXPECT_LE(took, 1400);
    EXPECT_EQ(port_.err_code, ETIMEDOUT);
    EXPECT_GT(port_.recv_partial, 0u);
    EXPECT_LT(port_.recv_partial, (uint32_t)COMM_MSG_HEAD_LEN);
    EXPECT_LE(rcvtimeo_ms(port_), 400u) << "the socket's wait cut to the call";
    comm_port_set_deadline(&port_, 0);
    EXPECT_EQ(rcvtimeo_ms(port_), 5000u) << "the socket's own time-out back";
    EXPECT_EQ(port_.vio.recv_limit, 5000u);
}

TEST(PortBreak, PortsWithoutASocketAreLeftAlone)
{
    struct Row {
        const char* why;
        vio_type type;
    } rows[] = {{"TCP, never connected", VIO_TYPE_TCP}, {"RDMA", VIO_TYPE_RDMA}, {"closed", VIO_TYPE_CLOSED}};
    for (const Row& r : rows) {
        comm_port p;
        memset(&p, 0, sizeof p);
        comm_port_init_low(&p, r.type == VIO_TYPE_CLOSED ? VIO_TYPE_TCP : r.type);
        if (r.type == VIO_TYPE_CLOSED)
            p.vio.type = VIO_TYPE_CLOSED;
        EXPECT_EQ(comm_server_break_port(&p), 0) << r.why;
        EXPECT_EQ(comm_port_request_unread(&p), 0) << r.why << ": nothing to tell";
        EXPECT_EQ(comm_port_peer_closed(&p), r.type == VIO_TYPE_CLOSED ? 1 : 0) << r.why;
        comm_port_deinit(nullptr, &p);
    }
    EXPECT_EQ(comm_server_break_port(nullptr), 0);
    EXPECT_EQ(comm_port_request_unread(nullptr), 0);
    // A local IPC port has no socket but a break mark, which its waits see (ipc_test.cpp).
    comm_port ipc;
    memset(&ipc, 0, sizeof ipc);
    comm_port_init_low(&ipc, VIO_TYPE_IPC);
    EXPECT_GT(comm_port_break_socket(&ipc), (int64_t)INT32_MAX);
    EXPECT_EQ(comm_server_break_port(&ipc), 1) << "local IPC";
    EXPECT_EQ(ipc.ipc.broken, 1);
    comm_port_deinit(nullptr, &ipc);
}

TEST(PortProbe, ConnectsAndLetsGoAtOnce)
{
    ScriptedPeer peer({});
    ASSERT_NE(peer.port(), 0);
    EXPECT_EQ(comm_server_probe(nullptr, "127.0.0.1", peer.port(), 1000), 1);
    ASSERT_TRUE(peer.wait_done());
    EXPECT_EQ(peer.finish(), "") << "the probe sent nothing";

    uint16_t closed = peer.port(); // nothing listens there once the peer has gone
    {
        ScriptedPeer gone({});
        closed = gone.port();
    }
    EXPECT_EQ(comm_server_probe(nullptr, "127.0.0.1", closed, 1000), 0);
    EXPECT_EQ(comm_server_probe(nullptr, nullptr, closed, 1000), 0);
}

} // namespace

} // namespace rvi_t_port_break_test

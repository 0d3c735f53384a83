#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_port.h"
#include "comm/comm_stream.h"
#include "mem/mem2_pool.h"
#include "port_peer.h"

namespace rvi_t_stream_io_test { // own names: the test programs are unity builds

namespace {

using namespace porttest;

class StreamIo : public testing::Test {
  protected:
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); } // as the library's start-up does
    void start(std::vector<Step> script)
    {
        peer_ = std::make_unique<ScriptedPeer>(std::move(script));
        ASSERT_TRUE(connect_port(port_, peer_->port()));
    }
    void TearDown() override
    {
        comm_server_disconnect_port(&port_);
        if (peer_)
            peer_->finish();
        peer_.reset();
    }
    std::unique_ptr<ScriptedPeer> peer_;
    comm_port port_{};
};

TEST_F(StreamIo, SendPushesEveryByteAndCounts)
{
    Bytes f = frame(3u << 20, 9);
    start({pause(50), read(f.size())});
    port_.stat.timing = 1;
    ASSERT_EQ(comm_inet_msg_send(&port_, reinterpret_cast<const uint8_t*>(f.data()), (uint32_t)f.size()), 1);
    peer_->wait_done();
    comm_server_disconnect_port(&port_);
    EXPECT_EQ(peer_->finish(), f);
    EXPECT_EQ(port_.stat.sent_frames, 1u);
    EXPECT_EQ(port_.stat.sent_bytes, f.size());
    EXPECT_GT(port_.stat.send_usec, 0u);
}

// A frame of 3 MiB in some 3,000 pieces of uneven lengths, more than one vectored write takes,
// to a peer that starts reading late (the writes are cut short): every byte in order, one frame.
TEST_F(StreamIo, PiecesGoInOrderPastWhatOneWriteTakes)
{
    Bytes f = frame(3u << 20, 9);
    std::vector<iovec> iov;
    for (size_t off = 0, i = 0; off < f.size(); ++i) {
        const size_t n = std::min<size_t>(1 + i * 7 % 2000, f.size() - off);
        iov.push_back(iovec{&f[off], n});
        off += n;
    }
    ASSERT_GT(iov.size(), (size_t)IOV_MAX);
    start({pause(50), read(f.size())});
    ASSERT_EQ(comm_inet_msg_sendv(&port_, iov.data(), (int32_t)iov.size(), (uint32_t)f.size()), 1);
    peer_->wait_done();
    comm_server_disconnect_port(&port_);
    EXPECT_EQ(peer_->finish(), f);
    EXPECT_EQ(port_.stat.sent_frames, 1u);
    EXPECT_EQ(port_.stat.sent_bytes, f.size());
}

TEST_F(StreamIo, FailedSendCountsAHundred)
{
    start({});
    comm_server_disconnect_port(&port_);
    uint8_t b[8] = {};
    EXPECT_EQ(comm_inet_msg_send(&port_, b, sizeof b), 0);
    EXPECT_EQ(port_.stat.sent_frames, 100u);
    EXPECT_EQ(port_.stat.sent_bytes, 0u);
}

TEST_F(StreamIo, SendToAResetPeerGivesUp)
{
    start({close_conn()});
    peer_->wait_done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<uint8_t> big(1 << 20, 1);
    EXPECT_EQ(data_send_inet(&port_, big.data(), (uint32_t)big.size()), 0);
    EXPECT_TRUE(port_.err_code == EPIPE || port_.err_code == ECONNRESET) << port_.err_code;
    EXPECT_EQ(std::string(port_.err_text),
              "Error occurs in data_send_inet, code " + std::to_string(port_.err_code));
}

TEST_F(StreamIo, BlockedSendGivesUpAtTheSendLimitWith110)
{
    start({hold()}); // reads nothing until the test ends
    port_.vio.ops.settimeout(&port_.vio, VIO_TIMEOUT_SEND, 200);
    std::vector<uint8_t> big(64u << 20, 2);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(data_send_inet(&port_, big.data(), (uint32_t)big.size()), 0);
    EXPECT_EQ(port_.err_code, ETIMEDOUT);
    // Only a hang guard: the send gave up on its own limit, long before the
    // peer's 30 s hold would have let anything move.
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 20000);
}

TEST_F(StreamIo, ReceiveLoops)
{
    start({send("abc"), pause(10), send("defgh"), pause(10), send("ijkl"), close_conn()});
    uint8_t b[16] = {};
    uint32_t n = 0;
    // At most 3 bytes asked for: a late reader may find later sends waiting too,
    // and one receive must still stop at what it was asked for.
    ASSERT_EQ(data_recv_inet_once(&port_, b, &n, 3), 1);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 3u);
    ASSERT_EQ(comm_inet_msg_recv_fixed(&port_, b + n, 8 - n), 1);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(b), 8), "abcdefgh");
    // the rest and then the end of the stream: counted, and success
    uint32_t cnt = 0;
    EXPECT_EQ(data_recv_inet_ex2(&port_, b, 10, &cnt), 1);
    EXPECT_EQ(cnt, 4u);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(b), 4), "ijkl");
    // after the end, a plain exact read fails without a retry
    EXPECT_EQ(data_recv_inet(&port_, b, 1), 0);
    EXPECT_EQ(port_.err_code, 0);
    EXPECT_EQ(data_recv_inet_once(&port_, b, &n, 1), 0);
    EXPECT_STREQ(port_.err_text, "Failure occurs in data_recv_inet_once, code(0) len(1, 0)");
}

TEST_F(StreamIo, SingleShotCallsUseThePortTimeouts)
{
    start({send("hello"), read(4)});
    port_.recv_timeout = 700;
    port_.send_timeout = 900;
    uint8_t b[16];
    memset(b, 'x', sizeof b);
    ASSERT_TRUE(wait_pending(port_, 5));
    ASSERT_EQ(data_recv_inet_ex(&port_, b, 8), 1);
    EXPECT_STREQ(reinterpret_cast<char*>(b), "hello");
    EXPECT_EQ(port_.vio.recv_limit, 700u);
    EXPECT_EQ(data_recv_inet_ex(&port_, b, 0), 0);
    ASSERT_EQ(data_send_inet_ex(&port_, reinterpret_cast<const uint8_t*>("ping"), 4), 1);
    EXPECT_EQ(port_.vio.send_limit, 900u);
    // one call must take every byte
    auto real_send = port_.vio.ops.send;
    port_.vio.ops.send = [](vio*, const void*, uint64_t len) -> int64_t { return (int64_t)len - 1; };
    EXPECT_EQ(data_send_inet_ex(&port_, reinterpret_cast<const uint8_t*>("ping"), 4), 0);
    EXPECT_STREQ(port_.err_text, "Error occurs in data_send_inet_ex, code 11");
    port_.vio.ops.send = real_send;
    peer_->wait_done();
    comm_server_disconnect_port(&port_);
    EXPECT_EQ(peer_->finish(), "ping");
}

TEST_F(StreamIo, PeekWaitsForDataWithoutTakingIt)
{
    start({pause(30), send("peek-me")});
    std::vector<uint8_t> store(16);
    uint8_t* b = store.data();
    uint32_t n = 0;
    ASSERT_EQ(comm_inet_msg_peek(&port_, &n, &b, 16), 1);
    EXPECT_GE(n, 1u);
    uint8_t all[7];
    ASSERT_EQ(data_recv_inet(&port_, all, 7), 1);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(all), 7), "peek-me");
    // a receive limit ends the wait with 110
    port_.vio.recv_limit = 50;
    EXPECT_EQ(comm_inet_msg_peek(&port_, &n, &b, 16), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(port_.err_code, ETIMEDOUT);
    EXPECT_STREQ(port_.err_text, "Error occurs when msg peek, code 110");
}

TEST_F(StreamIo, LengthPrefixedMessages)
{
    Bytes a = ecs_msg(10, 'a'), b = ecs_msg(300, 'b'), c = ecs_msg(14, 'c');
    struct Case {
        const char* name;
        std::vector<Step> script;
        int pending; // bytes to wait for before receiving
        uint32_t cap;
        int32_t ok;
        Bytes want;
    } cases[] = {
        {"one", {send(a)}, 10, 64, 1, a},
        {"grown", {send(b.substr(0, 2)), pause(10), send(b.substr(2))}, 0, 64, 1, b},
        {"two", {send(a + c)}, 24, 64, 1, a + c},
        {"second cut in its length word",
         {send(a + c.substr(0, 2)), pause(20), send(c.substr(2))},
         12,
         64,
         1,
         a + c},
        {"second one byte short of its length word",
         {send(a + c.substr(0, 3)), pause(20), send(c.substr(3))},
         13,
         64,
         1,
         a + c},
        {"second incomplete", {send(a + b.substr(0, 30)), pause(20), send(b.substr(30))}, 40, 64, 1, a + b},
        {"second below the minimum ends the walk", {send(a + ecs_msg(5) + c)}, 29, 64, 1, a},
        {"second one below the minimum ends it too", {send(a + ecs_msg(7) + c)}, 31, 64, 1, a},
        {"first below the minimum", {send(ecs_msg(7))}, 7, 64, 0, ""},
        {"small capacity", {send(a)}, 10, 5, 1, a},
    };
    for (Case& cs : cases) {
        start(cs.script);
        if (cs.pending > 0) {
            ASSERT_TRUE(wait_pending(port_, cs.pending)) << cs.name;
        }
        std::vector<uint8_t> store(cs.cap, 0xEE); // no zero byte that could pass for a missing one
        uint8_t* buf = store.data();
        uint32_t len = 0;
        int32_t r = comm_inet_msg_recv_for_ecs(nullptr, nullptr, &port_, 8, &len, &buf, cs.cap);
        EXPECT_EQ(r, cs.ok) << cs.name << ": " << port_.err_text;
        if (r == 1) {
            EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), len), cs.want) << cs.name;
            EXPECT_EQ(port_.stat.recv_frames, 1u);
        }
        if (buf != store.data())
            mem_free(nullptr, buf);
        TearDown();
    }
}

TEST_F(StreamIo, LengthPrefixedHugeLengthIsRefused)
{
    start({send(Bytes(4, (char)0xFF))});
    std::vector<uint8_t> store(64);
    uint8_t* buf = store.data();
    uint32_t len = 0;
    EXPECT_EQ(comm_inet_msg_recv_for_ecs(nullptr, nullptr, &port_, 4, &len, &buf, 64), 0);
    EXPECT_EQ(port_.err_code, CR_MSG_TOO_LONG);
    EXPECT_EQ(buf, store.data());

    // A message holds at least its own length word, whatever smaller minimum
    // the caller names: a length of 0 could never move the walk on.
    TearDown();
    start({send(Bytes(4, '\0') + "tail")});
    ASSERT_TRUE(wait_pending(port_, 8));
    EXPECT_EQ(comm_inet_msg_recv_for_ecs(nullptr, nullptr, &port_, 0, &len, &buf, 64), 0);
}

// The retry policy on its own: error number, direction, limit, elapsed time.
TEST(RetryPolicy, Table)
{
    struct Case {
        int64_t result;
        int type;
        int err;
        int dir;
        uint32_t limit;
        uint32_t attempt;
        uint32_t elapsed;
        int32_t want;
        int err_after;
    } cases[] = {
        {0, VIO_TYPE_TCP, EAGAIN, COMM_DIR_RECV, 0, 0, 0, 0, EAGAIN},      // non-negative result
        {-1, VIO_TYPE_CLOSED, EAGAIN, COMM_DIR_RECV, 0, 0, 0, 0, EAGAIN},  // closed port
        {-1, VIO_TYPE_TCP, EAGAIN, COMM_DIR_RECV, 0, 9, 99999, 1, EAGAIN}, // no limit
        {-1, VIO_TYPE_TCP, EINTR, COMM_DIR_SEND, 5000, 0, 4999, 1, EINTR}, // within the limit
        {-1, VIO_TYPE_TCP, EAGAIN, COMM_DIR_SEND, 5000, 0, 5000, 0, ETIMEDOUT},
        {-1, VIO_TYPE_TCP, EAGAIN, 2, 0, 0, 0, 0, ETIMEDOUT}, // unknown direction
        {-1, VIO_TYPE_TCP, ETIMEDOUT, COMM_DIR_RECV, 0, 4, 0, 1, ETIMEDOUT},
        {-1, VIO_TYPE_TCP, ETIMEDOUT, COMM_DIR_RECV, 0, 5, 0, 0, ETIMEDOUT},
        {-1, VIO_TYPE_TCP, ETIMEDOUT, COMM_DIR_RECV, 100, 0, 0, 0, ETIMEDOUT},
        {-1, VIO_TYPE_TCP, ETIMEDOUT, COMM_DIR_SEND, 0, 0, 0, 0, ETIMEDOUT},
        {-1, VIO_TYPE_TCP, 0, COMM_DIR_RECV, 0, 0, 0, 0, 0},
        {-1, VIO_TYPE_TCP, ENOENT, COMM_DIR_RECV, 0, 0, 0, 0, ENOENT},
        {-1, VIO_TYPE_TCP, ECONNRESET, COMM_DIR_RECV, 0, 0, 0, 0, ECONNRESET},
    };
    int i = 0;
    for (const Case& c : cases) {
        comm_port p{};
        comm_port_init_low(&p, c.type);
        p.err_code = c.err;
        if (c.dir == COMM_DIR_RECV)
            p.vio.recv_limit = c.limit;
        else
            p.vio.send_limit = c.limit;
        EXPECT_EQ(socket_err_should_retry(c.result, &p, c.attempt, c.dir, c.elapsed), c.want) << "row " << i;
        EXPECT_EQ(p.err_code, c.err_after) << "row " << i;
        ++i;
    }
}

} // namespace

}  // namespace rvi_t_stream_io_test

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_port.h"
#include "comm/comm_stream.h"
#include "mem/mem2_pool.h"
#include "os/os_mem.h"
#include "port_peer.h"

namespace rvi_t_stream_recv_test { // own names: the test programs are unity builds

namespace {

using namespace porttest;

// A port connected to a scripted peer, and a caller buffer of some capacity.
class FramedRecv : public testing::Test {
  protected:
    void start(std::vector<Step> script)
    {
        peer_ = std::make_unique<ScriptedPeer>(std::move(script));
        ASSERT_TRUE(connect_port(port_, peer_->port()));
    }
    void TearDown() override
    {
        release();
        comm_server_disconnect_port(&port_);
        comm_port_deinit(nullptr, &port_);
        if (peer_)
            peer_->finish();
    }
    // Receives with the frame layer's header layout into a caller buffer of
    // `cap` bytes; the data stays in `out`.
    int32_t recv(uint32_t cap)
    {
        release();
        caller_.assign(cap == 0 ? 1 : cap, '\0');
        buf_ = reinterpret_cast<uint8_t*>(caller_.data());
        len_ = 0;
        int32_t r = comm_inet_msg_recv(nullptr, nullptr, &port_, &len_, &buf_, cap, COMM_MSG_LEN_OFFSET,
                                       COMM_MSG_HEAD_LEN);
        out_.assign(reinterpret_cast<char*>(buf_), len_);
        return r;
    }
    bool grown() const { return buf_ != reinterpret_cast<const uint8_t*>(caller_.data()); }
    void release()
    {
        if (buf_ != nullptr && grown())
            mem_free(nullptr, buf_);
        buf_ = nullptr;
    }
    // Bytes still waiting on the socket (read raw, without the port).
    Bytes drain(size_t n)
    {
        Bytes b(n, '\0');
        size_t off = 0;
        while (off < n) {
            ssize_t r = ::read((int)port_.vio.sd, &b[off], n - off);
            if (r <= 0)
                break;
            off += (size_t)r;
        }
        b.resize(off);
        return b;
    }

    std::unique_ptr<ScriptedPeer> peer_;
    comm_port port_{};
    std::string caller_;
    uint8_t* buf_ = nullptr;
    uint32_t len_ = 0;
    Bytes out_;
};

TEST_F(FramedRecv, HeaderArrivingByteByByte)
{
    Bytes f = frame(40);
    std::vector<Step> script;
    for (size_t i = 0; i < 64; ++i) {
        script.push_back(send(f.substr(i, 1)));
        script.push_back(pause(1));
    }
    script.push_back(send(f.substr(64)));
    start(script);
    ASSERT_EQ(recv(32768), 1) << port_.err_text;
    EXPECT_EQ(out_, f);
    EXPECT_FALSE(grown());
    EXPECT_EQ(port_.stat.recv_frames, 1u);
    EXPECT_EQ(port_.stat.recv_bytes, f.size());
}

TEST_F(FramedRecv, SmallCapacitiesCompleteTheHeaderAndGrow)
{
    // capacities below twice the header once asked for zero bytes and spun
    for (uint32_t cap : {64u, 65u, 93u, 94u, 100u, 127u}) { // 94: the frame's own length
        Bytes f = frame(30);
        start({send(f.substr(0, 20)), pause(5), send(f.substr(20, 30)), pause(5), send(f.substr(50))});
        ASSERT_EQ(recv(cap), 1) << cap << ": " << port_.err_text;
        EXPECT_EQ(out_, f) << cap;
        EXPECT_EQ(grown(), cap < f.size()) << cap;
        TearDown();
    }
    // a frame that fits exactly stays in the caller's buffer
    Bytes f = frame(0);
    start({send(f.substr(0, 10)), pause(5), send(f.substr(10))});
    ASSERT_EQ(recv(64), 1);
    EXPECT_EQ(out_, f);
    EXPECT_FALSE(grown());
}

TEST_F(FramedRecv, BackToBackFramesWithTheSecondCutInItsHeader)
{
    Bytes a = frame(10, 1, 'a');
    Bytes b = frame(3000, 2, 'k');
    start(
        {send(a + b.substr(0, 20), true), pause(20), send(b.substr(20, 30)), pause(20), send(b.substr(50))});
    ASSERT_TRUE(wait_pending(port_, (int)a.size() + 20));
    ASSERT_EQ(recv(32768), 1) << port_.err_text;
    EXPECT_EQ(out_, a + b);
    EXPECT_FALSE(grown());

    // the same where the second frame does not fit the caller's buffer
    TearDown();
    Bytes c = frame(500, 3, 'c');
    start({send(a + c.substr(0, 10), true), pause(20), send(c.substr(10))});
    ASSERT_TRUE(wait_pending(port_, (int)a.size() + 10));
    ASSERT_EQ(recv(200), 1) << port_.err_text;
    EXPECT_EQ(out_, a + c);
    EXPECT_TRUE(grown());
}

TEST_F(FramedRecv, OversizeHeadersFailBeforeAnyBodyByte)
{
    struct Case {
        uint32_t body;
        const char* text;
    } cases[] = {
        {536870849u, "msg too long to 536870849"},
        {0xFFFFFFFFu, "msg too long to 4294967295"}, // must not wrap to a short frame
        {0xFFFFFFC0u, "msg too long to 4294967232"}, // 64 + this wraps to 0 in 32 bits
    };
    for (const Case& c : cases) {
        start({send(header(c.body), true), pause(50), send("BODYBYTE")});
        while (!peer_->sent())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(wait_pending(port_, 64));
        EXPECT_EQ(recv(32768), 0);
        EXPECT_EQ(port_.err_code, CR_MSG_TOO_LONG);
        EXPECT_STREQ(port_.err_text, c.text);
        EXPECT_EQ(drain(8), "BODYBYTE"); // nothing of the body was taken
        TearDown();
    }
}

// A memory object that refuses every block: shows that a length passed the
// limit check and reached the growth step, without reserving 512 MiB.
uint32_t g_asked = 0;
void* record_refuse(void*, void*, uint32_t len, const char*, int32_t)
{
    g_asked = len;
    return nullptr;
}

TEST_F(FramedRecv, LargestAllowedFrameReachesTheGrowthStep)
{
    start({send(header(536870848u))});
    ASSERT_TRUE(wait_pending(port_, 64));
    rt_memobj mo{};
    mo.alloc = record_refuse;
    caller_.assign(32768, '\0');
    buf_ = reinterpret_cast<uint8_t*>(caller_.data());
    uint8_t* const mine = buf_;
    EXPECT_EQ(comm_inet_msg_recv(nullptr, &mo, &port_, &len_, &buf_, 32768, 6, 64), 0);
    EXPECT_EQ(port_.err_code, CR_OUT_OF_MEMORY);
    EXPECT_STREQ(port_.err_text, "comm_inet_msg_recv_more msg mem alloc failed to 536870912");
    EXPECT_EQ(g_asked, 536870912u);
    EXPECT_EQ(buf_, mine);
    EXPECT_EQ(port_.stat.recv_frames, 0u);
    // one byte more is refused before any block is asked for
    g_asked = 0;
    EXPECT_EQ(comm_inet_msg_recv_more(nullptr, &mo, &port_, &buf_, 32768, 64, 536870913u), 0);
    EXPECT_EQ(port_.err_code, CR_MSG_TOO_LONG);
    EXPECT_EQ(g_asked, 0u);
}

TEST_F(FramedRecv, PeerClosingMidFrameFailsAtOnce)
{
    Bytes f = frame(100);
    start({send(f.substr(0, 74)), close_conn()});
    // No receive limit: only the end of stream can stop the read, and an end
    // of stream that were waited out would never end (the test's deadline
    // turns that into a failure).
    port_.vio.recv_limit = 0;
    EXPECT_EQ(recv(32768), 0);
    EXPECT_EQ(port_.err_code, 0);
    EXPECT_STREQ(port_.err_text, "Error occurs in data_recv_inet, code 0");
    // inside the header as well
    TearDown();
    start({send(f.substr(0, 30)), close_conn()});
    EXPECT_EQ(recv(32768), 0);
    EXPECT_EQ(port_.err_code, 0);
}

TEST_F(FramedRecv, StartupFollowedByMoreBytesIsAnOldClient)
{
    start({send(frame(4, COMM_CMD_STARTUP) + "more", true)});
    ASSERT_TRUE(wait_pending(port_, 72));
    EXPECT_EQ(recv(32768), 0);
    EXPECT_STREQ(port_.vio.peer_text, "127.0.0.1");
}

TEST_F(FramedRecv, ZeroCapacityReadsNothing)
{
    start({send(frame(4))});
    caller_.assign(8, 'z');
    buf_ = reinterpret_cast<uint8_t*>(caller_.data());
    len_ = 99;
    EXPECT_EQ(comm_inet_msg_recv_low(nullptr, nullptr, &port_, &len_, &buf_, 0, 6, 64), 1);
    EXPECT_EQ(len_, 0u);
    EXPECT_EQ(drain(68), frame(4));
}

TEST_F(FramedRecv, BadArgumentsAreRefused)
{
    start({});
    caller_.assign(128, '\0');
    uint8_t* b = reinterpret_cast<uint8_t*>(caller_.data());
    uint8_t* none = nullptr;
    EXPECT_EQ(comm_inet_msg_recv_low(nullptr, nullptr, &port_, &len_, &b, 63, 6, 64), 0); // below the header
    EXPECT_EQ(comm_inet_msg_recv_low(nullptr, nullptr, &port_, &len_, &b, 128, 62, 64), 0); // length past it
    EXPECT_EQ(comm_inet_msg_recv_low(nullptr, nullptr, &port_, &len_, &b, 128, 61, 64), 0); // its last byte
    EXPECT_EQ(comm_inet_msg_recv_low(nullptr, nullptr, &port_, &len_, &none, 128, 6, 64), 0);
    EXPECT_EQ(comm_inet_msg_recv_low(nullptr, nullptr, &port_, nullptr, &b, 128, 6, 64), 0);
    EXPECT_EQ(port_.err_code, EINVAL);
}

TEST(RecvAllowance, TenSecondsOrOneSecondPerMiB)
{
    struct Case {
        uint64_t len;
        uint32_t ms;
    } cases[] = {
        {64, 10000},
        {10485759, 10000},
        {10485760, 10000},
        {40u << 20, 40000},
        {(40u << 20) + 1048575, 40000},
        {0x20000000, 512000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rvi::comm::recv_allowance_ms(c.len), c.ms) << c.len;
}

uint32_t socket_rcvtimeo_ms(int fd)
{
    timeval tv{};
    socklen_t len = sizeof tv;
    getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
    return (uint32_t)(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

TEST_F(FramedRecv, LongFrameOutlivesAShortReceiveTimeoutWhichIsRestored)
{
    Bytes f = frame(200000);
    start({send(f.substr(0, 1000)), pause(800), send(f.substr(1000))});
    port_.recv_timeout = 300;
    port_.vio.ops.settimeout(&port_.vio, VIO_TIMEOUT_RECV, 300);
    ASSERT_EQ(recv(32768), 1) << port_.err_text;
    EXPECT_EQ(out_, f);
    EXPECT_TRUE(grown());
    EXPECT_EQ(port_.vio.recv_limit, 300u);
    EXPECT_EQ(socket_rcvtimeo_ms((int)port_.vio.sd), 300u);

    // without the allowance the same pause ends a plain read with 110
    TearDown();
    start({pause(800), send("x")});
    port_.vio.ops.settimeout(&port_.vio, VIO_TIMEOUT_RECV, 300);
    uint8_t b[4];
    EXPECT_EQ(data_recv_inet(&port_, b, 1), 0);
    EXPECT_EQ(port_.err_code, ETIMEDOUT);
}

// Memory object with counting alloc and free.
int g_allocs = 0, g_frees = 0;
void* count_alloc(void*, void*, uint32_t len, const char*, int32_t)
{
    ++g_allocs;
    return os_malloc(len);
}
void count_free(void*, void*, void* p)
{
    ++g_frees;
    os_free(p);
}

TEST_F(FramedRecv, GrowthThroughAMemoryObjectIsUndoneOnFailure)
{
    Bytes f = frame(1000);
    start({send(f.substr(0, 100), true), pause(20), close_conn()});
    ASSERT_TRUE(wait_pending(port_, 100));
    rt_memobj mo{};
    mo.alloc = count_alloc;
    mo.free = count_free;
    g_allocs = g_frees = 0;
    caller_.assign(128, '\0');
    buf_ = reinterpret_cast<uint8_t*>(caller_.data());
    uint8_t* const mine = buf_;
    EXPECT_EQ(comm_inet_msg_recv(nullptr, &mo, &port_, &len_, &buf_, 128, 6, 64), 0);
    EXPECT_EQ(buf_, mine);
    EXPECT_EQ(g_allocs, 1);
    EXPECT_EQ(g_frees, 1);
}

// A frame larger than the caller's buffer grows into a real memory object:
// a heap object (no free function: the block goes with the object) and a
// pool object (the block is returned to the pool on failure).
TEST_F(FramedRecv, GrowthIntoHeapAndPoolMemoryObjects)
{
    Bytes f = frame(3000);
    start({send(f.substr(0, 200), true), pause(5), send(f.substr(200))});
    ASSERT_TRUE(wait_pending(port_, 200));
    rt_memobj* ho = rt_memobj_heap_create_ex(nullptr, nullptr, 1024, __FILE__, __LINE__);
    ASSERT_NE(ho, nullptr);
    caller_.assign(128, '\0');
    buf_ = reinterpret_cast<uint8_t*>(caller_.data());
    ASSERT_EQ(comm_inet_msg_recv(nullptr, ho, &port_, &len_, &buf_, 128, 6, 64), 1) << port_.err_text;
    EXPECT_TRUE(grown());
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf_), len_), f);
    buf_ = nullptr; // lives in the heap
    rt_memobj_destroy(nullptr, ho);
    TearDown();

    start({send(f.substr(0, 200), true), pause(20), close_conn()});
    ASSERT_TRUE(wait_pending(port_, 200));
    rt_memobj* po = rt_memobj_vpool_create_ex(nullptr, nullptr, 65536, __FILE__, __LINE__, 0);
    ASSERT_NE(po, nullptr);
    uint64_t before = rt_memobj_current_size_used(po);
    caller_.assign(128, '\0');
    buf_ = reinterpret_cast<uint8_t*>(caller_.data());
    uint8_t* const mine = buf_;
    EXPECT_EQ(comm_inet_msg_recv(nullptr, po, &port_, &len_, &buf_, 128, 6, 64), 0);
    EXPECT_EQ(buf_, mine);
    EXPECT_EQ(rt_memobj_current_size_used(po), before);
    rt_memobj_destroy(nullptr, po);
}

TEST(DealMsgRecv, KeepsTheWholeFramesOnAPortWithATimeout)
{
    Bytes data = frame(10) + frame(20) + frame(30).substr(0, 70);
    comm_port p{};
    comm_port_init(&p);
    uint32_t len = 0;
    EXPECT_EQ(comm_deal_msg_recv(&p, reinterpret_cast<const uint8_t*>(data.data()), (uint32_t)data.size(),
                                 &len, 6, 64),
              0);
    p.recv_timeout = 1000;
    EXPECT_EQ(comm_deal_msg_recv(&p, reinterpret_cast<const uint8_t*>(data.data()), (uint32_t)data.size(),
                                 &len, 6, 64),
              1);
    EXPECT_EQ(len, 74u + 84u);
    Bytes cut = frame(10) + frame(20).substr(0, 30);
    EXPECT_EQ(comm_deal_msg_recv(&p, reinterpret_cast<const uint8_t*>(cut.data()), (uint32_t)cut.size(), &len,
                                 6, 64),
              1);
    EXPECT_EQ(len, 74u);
    // whole frames up to the very end, the last one a bare header, all count
    Bytes whole = frame(10) + frame(20) + frame(0);
    EXPECT_EQ(comm_deal_msg_recv(&p, reinterpret_cast<const uint8_t*>(whole.data()), (uint32_t)whole.size(),
                                 &len, 6, 64),
              1);
    EXPECT_EQ(len, 74u + 84u + 64u);
}

} // namespace

}  // namespace rvi_t_stream_recv_test

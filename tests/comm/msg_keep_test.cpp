// What a port keeps between compressed frames, and what it gives back: the
// sending side's compression work buffer grows with the largest frame and
// is then reused as frames shrink; a receive of a large frame leaves no
// large work buffer behind; everything goes with the port.  A large
// compressed frame that is damaged fails without leaving a block behind
// (the sanitized build reports any leak).
#include "comm/comm_msg.h"
#include "cpr/cpr.h"
#include "hang_guard.h"
#include "mem/mem2_pool.h"
#include "support/le_bytes.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <vector>

namespace rvi_t_msg_keep_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::vector<uint8_t>;

using lebytes::put_u32;

// A frame with 4 spare bytes: header, then a body of text runs and noise.
Bytes make_frame(uint32_t n)
{
    Bytes f(64 + n + 4, 0);
    f[4] = 1;
    put_u32(&f[6], n);
    uint32_t x = 99;
    for (uint32_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        f[64 + i] = (i / 300) % 2 ? (uint8_t)(x >> 24) : (uint8_t)("keep the blocks "[i % 16]);
    }
    return f;
}

bool loaded(uint8_t algo)
{
    return algo == COMM_CPR_ZLIB ? hangguard::zlib_present() : hangguard::snappy_present();
}

class KeepPair : public ::testing::TestWithParam<uint8_t> {
  protected:
    static void SetUpTestSuite() { cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY); }
    static void TearDownTestSuite() { cpr_dll_deinit(); }

    void SetUp() override
    {
        if (!loaded(GetParam()))
            GTEST_SKIP() << (GetParam() == COMM_CPR_ZLIB ? "libz" : "libsnappy") << " is not installed";
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        fd_[0] = sv[0];
        fd_[1] = sv[1];
        for (comm_port* p : {&a_, &b_}) {
            memset(p, 0, sizeof *p);
            comm_port_init(p);
            p->vio.is_local = 0;
            p->crc_mode = COMM_CRC_MODE_TRAILER;
            p->cpr_mode = COMM_CPR_ALL;
            p->cpr_algo = GetParam();
        }
        zv_vio_setsocket(&a_.vio, sv[0]);
        zv_vio_setsocket(&b_.vio, sv[1]);
        guard_ = std::make_unique<hangguard::HangGuard>(std::initializer_list<int>{sv[0], sv[1]}, 60,
                                                        "the compressed frame exchange");
    }
    void TearDown() override
    {
        guard_.reset();
        if (fd_[0] >= 0) {
            comm_port_deinit(nullptr, &a_);
            comm_port_deinit(nullptr, &b_);
            close(fd_[0]);
            close(fd_[1]);
        }
    }
    // Sends n body bytes on a, receives on b into a 32 KiB area and checks
    // the body; true when the answer came in a block of its own.
    bool trip(uint32_t n)
    {
        Bytes f = make_frame(n);
        const Bytes sent = f;
        auto s =
            std::async(std::launch::async, [&] { return comm_msg_send(nullptr, &a_, f.data(), 64 + n); });
        uint8_t area[32768];
        uint8_t* buf = area;
        uint32_t got = 0;
        EXPECT_EQ(comm_msg_recv(nullptr, &b_, &got, &buf, sizeof area), 0);
        EXPECT_EQ(s.get(), 0);
        EXPECT_EQ(got, 64 + n);
        if (got == 64 + n)
            EXPECT_EQ(memcmp(buf + 64, sent.data() + 64, n), 0) << n;
        bool own = buf != area;
        if (own)
            mem_free(nullptr, buf);
        return own;
    }
    // Writes a compressed frame announcing `plain` bytes with the given
    // stream raw to b and receives it there.
    int32_t recv_crafted(uint32_t plain, const Bytes& stream)
    {
        Bytes f(68 + stream.size() + 4, 0);
        f[4] = 1;
        f[18] = 1;
        put_u32(&f[6], (uint32_t)(4 + stream.size()));
        put_u32(&f[64], plain);
        memcpy(&f[68], stream.data(), stream.size());
        a_.cpr_mode = COMM_CPR_OFF; // the bytes go as they are, with their trailer
        auto s = std::async(std::launch::async, [&] {
            return comm_msg_send(nullptr, &a_, f.data(), (uint32_t)(68 + stream.size()));
        });
        uint8_t area[32768];
        uint8_t* buf = area;
        uint32_t got = 0;
        int32_t r = comm_msg_recv(nullptr, &b_, &got, &buf, sizeof area);
        EXPECT_EQ(s.get(), 0);
        if (buf != area)
            mem_free(nullptr, buf);
        a_.cpr_mode = COMM_CPR_ALL;
        return r;
    }
    Bytes compress(const uint8_t* p, uint32_t n)
    {
        Bytes out(n + n / 4 + 1024);
        uint32_t len = (uint32_t)out.size();
        int32_t r = GetParam() == COMM_CPR_ZLIB ? cpr_compress(out.data(), &len, p, n)
                                                : cpr_snpy_compress(p, n, out.data(), &len);
        EXPECT_EQ(r, 0);
        out.resize(len);
        return out;
    }
    comm_port a_, b_;
    int fd_[2] = {-1, -1};
    std::unique_ptr<hangguard::HangGuard> guard_;
};

TEST_P(KeepPair, SendBufferGrowsOnlyAndLargeReceiveKeepsNothing)
{
    // The largest frame first: the answer is a block of its own and the
    // receiving port keeps no work buffer of that size.
    EXPECT_TRUE(trip(1 << 20));
    EXPECT_EQ(b_.cpr_buf, nullptr);
    EXPECT_EQ(b_.cpr_buf_cap, 0u);
    uint8_t* const kept = a_.cpr_buf;
    const uint32_t cap = a_.cpr_buf_cap;
    ASSERT_NE(kept, nullptr);
    EXPECT_GE(cap, (1u << 20) / 2); // at least room for what the megabyte compressed to
    EXPECT_LE(cap, COMM_MSG_MAX_LEN);
    // A shrinking workload reuses that buffer as it is: never freed, never
    // made again, never larger.
    for (uint32_t n : {300000u, 70000u, 20000u, 1000u, 100u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(trip(n), 64 + n > sizeof(uint8_t[32768]));
        EXPECT_EQ(a_.cpr_buf, kept);
        EXPECT_EQ(a_.cpr_buf_cap, cap);
        // what a receive leaves: at most a buffer of 65,280 bytes
        EXPECT_LE(b_.cpr_buf_cap, (uint32_t)COMM_MSG_BUF_KEEP);
    }
    // Released with the port (the sanitized build checks that it was freed).
    comm_port_deinit(nullptr, &a_);
    comm_port_deinit(nullptr, &b_);
    for (comm_port* p : {&a_, &b_}) {
        EXPECT_EQ(p->cpr_buf, nullptr);
        EXPECT_EQ(p->cpr_buf_cap, 0u);
        EXPECT_EQ(p->cipher_buf, nullptr);
        EXPECT_EQ(p->cipher_state, nullptr);
    }
}

TEST_P(KeepPair, DamagedLargeFramesFailAndLeaveNoBlock)
{
    const uint32_t n = 200000;
    Bytes body = make_frame(n);
    Bytes stream = compress(body.data() + 64, n);
    struct Row {
        uint32_t plain;
        bool damage;
        const char* why;
    } rows[] = {
        {n + 1, false, "the stream ends before the announced length"},
        {n - 1, false, "the stream runs past the announced length"},
        {n, true, "the stream itself is damaged"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Bytes s = stream;
        if (r.damage)
            for (size_t i = 0; i < 64 && i < s.size(); ++i)
                s[i] ^= 0x5A;
        EXPECT_EQ(recv_crafted(r.plain, s), COMM_MSG_ERR_UNCPR);
    }
    // The port still works, and the announced length that matches passes.
    EXPECT_EQ(recv_crafted(n, stream), 0);
    EXPECT_TRUE(trip(n));
}

INSTANTIATE_TEST_SUITE_P(Algo, KeepPair, ::testing::Values(COMM_CPR_ZLIB, COMM_CPR_SNAPPY),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                             return i.param == COMM_CPR_ZLIB ? std::string("zlib") : std::string("snappy");
                         });

} // namespace

}  // namespace rvi_t_msg_keep_test

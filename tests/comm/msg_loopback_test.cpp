// Frames over loopback: a client port connected by the port's own code and
// the accepted end wrapped in a second port (or used raw to send crafted
// bytes and read what went on the wire).
#include "comm/comm_msg.h"
#include "comm/comm_stream.h"
#include "cpr/cpr.h"
#include "hang_guard.h"
#include "mem/mem2_pool.h"
#include "msg_test_dir.h"
#include "port_peer.h"
#include "support/le_bytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_msg_loopback_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::vector<uint8_t>;

using lebytes::get_u32;
using lebytes::put_u32;

// A frame in a buffer with 4 spare bytes: patterned header, body of n bytes.
Bytes make_frame(uint32_t n, uint16_t cmd = 1)
{
    Bytes f(64 + n + 4, 0);
    for (int i = 0; i < 64; ++i)
        f[i] = (uint8_t)(0x30 + i);
    f[4] = (uint8_t)cmd;
    f[5] = (uint8_t)(cmd >> 8);
    put_u32(&f[6], n);
    f[18] = 0;
    for (uint32_t i = 0; i < n; ++i)
        f[64 + i] = (uint8_t)((i / 50) % 2 ? i * 7 : 'a' + i % 13);
    return f;
}

class MsgPair : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        signal(SIGPIPE, SIG_IGN); // as the library's start-up does
        cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    }
    static void TearDownTestSuite() { cpr_dll_deinit(); }

    void SetUp() override
    {
        int l = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sin;
        ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&sin), len), 0);
        ASSERT_EQ(listen(l, 1), 0);
        ASSERT_EQ(getsockname(l, reinterpret_cast<sockaddr*>(&sin), &len), 0);
        memset(&a_, 0, sizeof a_);
        comm_port_init(&a_);
        ASSERT_EQ(comm_server_connect_port(nullptr, &a_, "127.0.0.1", ntohs(sin.sin_port)), 1);
        raw_ = accept(l, nullptr, nullptr);
        close(l);
        ASSERT_GE(raw_, 0);
        memset(&b_, 0, sizeof b_);
        comm_port_init(&b_);
        zv_vio_setsocket(&b_.vio, raw_);
        a_.vio.is_local = 0;
        b_.vio.is_local = 0;
        guard_ = std::make_unique<hangguard::HangGuard>(std::initializer_list<int>{(int)a_.vio.sd, raw_}, 60,
                                                        "the frame exchange");
    }
    void TearDown() override
    {
        guard_.reset(); // before the sockets it watches are closed
        comm_server_disconnect_port(&a_);
        comm_port_deinit(nullptr, &a_);
        comm_port_deinit(nullptr, &b_);
        close(raw_);
    }
    void both(uint8_t crc, uint16_t cpr, uint8_t algo)
    {
        for (comm_port* p : {&a_, &b_}) {
            p->crc_mode = crc;
            p->cpr_mode = cpr;
            p->cpr_algo = algo;
        }
    }
    // Sends on a in a helper thread, receives on b into a 32 KiB area.  A
    // failed send ends a's direction, so that the receive fails at once
    // instead of waiting for a frame that never comes.
    int32_t trip(Bytes& f, uint32_t len, Bytes& out, int32_t* send_rc = nullptr)
    {
        auto s = std::async(std::launch::async, [&] {
            int32_t r = comm_msg_send(nullptr, &a_, f.data(), len);
            if (r != 0)
                shutdown((int)a_.vio.sd, SHUT_WR);
            return r;
        });
        uint8_t area[32768];
        uint8_t* buf = area;
        uint32_t got = 0;
        int32_t r = comm_msg_recv(nullptr, &b_, &got, &buf, sizeof area);
        int32_t sr = s.get();
        if (send_rc != nullptr)
            *send_rc = sr;
        if (r == 0)
            out.assign(buf, buf + got);
        if (buf != area)
            mem_free(nullptr, buf);
        return r;
    }
    // Raw bytes as they arrive on the accepted end.
    Bytes wire(size_t n)
    {
        Bytes out(n);
        size_t off = 0;
        while (off < n) {
            ssize_t r = read(raw_, out.data() + off, n - off);
            if (r <= 0)
                break;
            off += (size_t)r;
        }
        out.resize(off);
        return out;
    }
    // Sends crafted bytes to a and receives them there.
    int32_t recv_crafted(const Bytes& bytes, Bytes* out = nullptr, uint32_t cap = 32768, bool close_after = false,
                         bool* moved = nullptr)
    {
        EXPECT_EQ(write(raw_, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        if (close_after)
            shutdown(raw_, SHUT_WR);
        Bytes area(cap);
        uint8_t* buf = area.data();
        uint32_t got = 0;
        int32_t r = comm_msg_recv(nullptr, &a_, &got, &buf, cap);
        if (r == 0 && out != nullptr)
            out->assign(buf, buf + got);
        if (moved != nullptr)
            *moved = buf != area.data();
        if (buf != area.data())
            mem_free(nullptr, buf);
        return r;
    }
    comm_port a_, b_;
    int raw_ = -1;
    std::unique_ptr<hangguard::HangGuard> guard_;
};

TEST_F(MsgPair, RoundTripsEveryModeAndAlgorithm)
{
    const uint32_t sizes[] = {0, 3, 1000, 8128, 8129, 40000, 300000};
    const bool have[2] = {hangguard::zlib_present(), hangguard::snappy_present()};
    bool skipped = false;
    for (uint8_t crc : {0, 1, 2})
        for (uint16_t cpr : {0, 1, 2})
            for (uint8_t algo : {0, 1})
                for (uint32_t n : sizes) {
                    if (cpr != 0 && !have[algo]) {
                        skipped = true;
                        continue;
                    }
                    SCOPED_TRACE(testing::Message() << "crc " << (int)crc << " cpr " << cpr << " algo "
                                                    << (int)algo << " body " << n);
                    both(crc, cpr, algo);
                    Bytes f = make_frame(n);
                    Bytes orig = f;
                    Bytes out;
                    ASSERT_EQ(trip(f, 64 + n, out), 0);
                    ASSERT_EQ(out.size(), 64u + n);
                    EXPECT_EQ(get_u32(&out[6]), n);
                    EXPECT_EQ(memcmp(out.data() + 64, orig.data() + 64, n), 0);
                    EXPECT_EQ(memcmp(out.data(), orig.data(), 6), 0);
                    // the caller's header keeps its body length
                    EXPECT_EQ(get_u32(&f[6]), n);
                    if (crc == 2) {
                        EXPECT_EQ(a_.crc_mode, 1); // first frame sent moved it on
                        b_.crc_mode = 1;
                        Bytes g = make_frame(n), out2;
                        ASSERT_EQ(trip(g, 64 + n, out2), 0);
                        EXPECT_EQ(out2.size(), 64u + n);
                    }
                }
    if (skipped)
        GTEST_SKIP() << "the compressed rows of a missing library were not run (libz "
                     << (have[0] ? "present" : "absent") << ", libsnappy " << (have[1] ? "present" : "absent")
                     << ")";
}

TEST_F(MsgPair, CrcModeOneGoldenOnTheWire)
{
    both(1, 0, 255);
    Bytes f(71, 0);
    f[4] = 1;
    f[6] = 3;
    memcpy(&f[64], "abc", 3);
    ASSERT_EQ(comm_msg_send(nullptr, &a_, f.data(), 67), 0);
    Bytes w = wire(71);
    ASSERT_EQ(w.size(), 71u);
    const uint8_t trailer[] = {0x4C, 0x90, 0xBB, 0x32};
    EXPECT_EQ(memcmp(&w[67], trailer, 4), 0);
    EXPECT_EQ(w[6], 7);
    EXPECT_EQ(w[19], 0); // no check byte in mode 1
    EXPECT_EQ(f[6], 3);  // restored for the caller

    // a buffer whose length is not body + 64 goes without trailer
    Bytes g(71, 0);
    g[4] = 1;
    g[6] = 3;
    ASSERT_EQ(comm_msg_send(nullptr, &a_, g.data(), 66), 0);
    EXPECT_EQ(wire(66).size(), 66u);
    // nor does a buffer of two frames (longer than the first one's body + 64)
    Bytes two(128 + 4, 0);
    two[4] = two[64 + 4] = 1;
    ASSERT_EQ(comm_msg_send(nullptr, &a_, two.data(), 128), 0);
    Bytes w2 = wire(128);
    ASSERT_EQ(w2.size(), 128u);
    EXPECT_EQ(get_u32(&w2[6]), 0u);
    EXPECT_EQ(get_u32(&w2[64 + 6]), 0u);
}

TEST_F(MsgPair, SnappyBodyGoldenOnTheWire)
{
    RVI_NEED_SNAPPY();
    both(0, 1, 1);
    Bytes f(71, 0);
    f[4] = 1;
    f[6] = 3;
    memcpy(&f[64], "abc", 3);
    ASSERT_EQ(comm_msg_send(nullptr, &a_, f.data(), 67), 0);
    Bytes w = wire(73);
    ASSERT_EQ(w.size(), 73u);
    const uint8_t body[] = {0x03, 0x00, 0x00, 0x00, 0x03, 0x08, 'a', 'b', 'c'};
    EXPECT_EQ(memcmp(&w[64], body, 9), 0);
    EXPECT_EQ(get_u32(&w[6]), 9u);
    EXPECT_EQ(w[18], 1);
    uint8_t x = 0;
    for (int i = 0; i < 19; ++i)
        x ^= w[i];
    EXPECT_EQ(w[19], x);
}

TEST_F(MsgPair, ModeTwoCompressesOnlyLargeFramesToRemotePeers)
{
    RVI_NEED_ZLIB();
    both(0, 2, 0);
    struct {
        uint32_t len;
        int32_t local;
        uint8_t flag;
    } cases[] = {{8192, 0, 0}, {8193, 0, 1}, {8193, 1, 0}, {100000, 1, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.len);
        a_.vio.is_local = c.local;
        Bytes f = make_frame(c.len - 64);
        f[18] = 1; // the caller's flag is overwritten
        ASSERT_EQ(comm_msg_send(nullptr, &a_, f.data(), c.len), 0);
        Bytes head = wire(64);
        ASSERT_EQ(head.size(), 64u);
        EXPECT_EQ(head[18], c.flag);
        uint32_t body = get_u32(&head[6]);
        if (c.flag)
            EXPECT_LT(body, c.len - 64);
        else
            EXPECT_EQ(body, c.len - 64);
        EXPECT_EQ(wire(body).size(), body);
    }
}

TEST_F(MsgPair, ModeOneDecompressesWhateverTheFlag)
{
    RVI_NEED_SNAPPY();
    // a snappy body sent with flag 0 is still unpacked in mode 1 ...
    Bytes f(64 + 9, 0);
    f[4] = 1;
    put_u32(&f[6], 9);
    const uint8_t body[] = {0x03, 0x00, 0x00, 0x00, 0x03, 0x08, 'a', 'b', 'c'};
    memcpy(&f[64], body, 9);
    uint8_t x = 0;
    for (int i = 0; i < 19; ++i)
        x ^= f[i];
    f[19] = x;
    a_.cpr_mode = 1;
    a_.cpr_algo = 1;
    Bytes out;
    ASSERT_EQ(recv_crafted(f, &out), 0);
    ASSERT_EQ(out.size(), 67u);
    EXPECT_EQ(memcmp(&out[64], "abc", 3), 0);
    EXPECT_EQ(get_u32(&out[6]), 3u);
    // ... and left alone in mode 2
    a_.cpr_mode = 2;
    ASSERT_EQ(recv_crafted(f, &out), 0);
    EXPECT_EQ(out.size(), 73u);
}

TEST_F(MsgPair, LargeAnswerComesInNewBlockAndFreesWorkBuffer)
{
    RVI_NEED_ZLIB();
    both(1, 1, 0);
    // 1 MiB decompressed: a new block, the work buffer released
    Bytes f = make_frame(1 << 20);
    auto s = std::async(std::launch::async, [&] { return comm_msg_send(nullptr, &a_, f.data(), 64 + (1 << 20)); });
    uint8_t area[32768];
    uint8_t* buf = area;
    uint32_t got = 0;
    ASSERT_EQ(comm_msg_recv(nullptr, &b_, &got, &buf, sizeof area), 0);
    EXPECT_EQ(s.get(), 0);
    EXPECT_NE(buf, area);
    EXPECT_EQ(got, 64u + (1 << 20));
    EXPECT_EQ(memcmp(buf + 64, f.data() + 64, 1 << 20), 0);
    EXPECT_EQ(b_.cpr_buf, nullptr);
    EXPECT_EQ(b_.cpr_buf_cap, 0u);
    mem_free(nullptr, buf);
    // 1 KiB: in place, the work buffer kept
    Bytes g = make_frame(1024), out;
    ASSERT_EQ(trip(g, 64 + 1024, out), 0);
    EXPECT_NE(b_.cpr_buf, nullptr);
    EXPECT_EQ(b_.cpr_buf_cap, 32640u);
    // a work buffer of 65,280 bytes survives the receive, one of 65,281 does not
    for (uint32_t n : {65280u, 65281u}) {
        Bytes h = make_frame(n);
        ASSERT_EQ(trip(h, 64 + n, out), 0);
        EXPECT_EQ(out.size(), 64u + n);
        EXPECT_EQ(b_.cpr_buf_cap, n == 65280u ? 65280u : 0u) << n;
    }
}

Bytes checked(Bytes f)
{
    uint8_t x = 0;
    for (int i = 0; i < 19; ++i)
        x ^= f[i];
    f[19] = x;
    return f;
}

// CRC-32, bitwise reference
uint32_t crc32_ref(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

Bytes with_trailer(Bytes f, uint32_t body_len)
{
    put_u32(&f[6], body_len + 4);
    f.resize(64 + body_len);
    uint32_t c = crc32_ref(f.data(), f.size());
    f.resize(f.size() + 4);
    put_u32(&f[64 + body_len], c);
    return f;
}

class MsgFaults : public MsgPair, protected msgtest::DumpTree {
protected:
    void SetUp() override
    {
        MsgPair::SetUp();
        enter(true);
    }
    void TearDown() override
    {
        leave();
        MsgPair::TearDown();
    }
    int dumps() { return (int)files(root + "/log").size(); }
};

TEST_F(MsgFaults, FailedChecksGiveMinusOneAndOneDump)
{
    Bytes f = checked(make_frame(10));
    f.resize(74);
    f[19] ^= 1;
    EXPECT_EQ(recv_crafted(f), -1);
    EXPECT_EQ(dumps(), 1);

    a_.crc_mode = 1;
    Bytes g = with_trailer(make_frame(10), 10);
    g[70] ^= 0x40;
    EXPECT_EQ(recv_crafted(g), -1);
    // a body too short to hold a trailer
    Bytes h = make_frame(2);
    h.resize(66);
    EXPECT_EQ(recv_crafted(h), -1);
    // ... even when the header's last 4 bytes hold the CRC-32 of the 60 before them
    Bytes e = make_frame(0);
    e.resize(64);
    put_u32(&e[60], crc32_ref(e.data(), 60));
    EXPECT_EQ(recv_crafted(e), -1);
    Bytes good = with_trailer(make_frame(10), 10), out;
    ASSERT_EQ(recv_crafted(good, &out), 0);
    EXPECT_EQ(out.size(), 74u);
    EXPECT_EQ(get_u32(&out[6]), 10u);
}

TEST_F(MsgFaults, TransportFailuresAndSeveralFrames)
{
    // oversized announcement
    Bytes big = checked(make_frame(0));
    big.resize(64);
    put_u32(&big[6], COMM_MSG_MAX_BODY + 1);
    EXPECT_EQ(recv_crafted(big), -6007);
    // two whole frames in one read, where one is expected
    Bytes one = checked(make_frame(5));
    one.resize(69);
    Bytes two = one;
    two.insert(two.end(), one.begin(), one.end());
    ASSERT_EQ(write(raw_, two.data(), two.size()), (ssize_t)two.size());
    ASSERT_TRUE(porttest::wait_pending(a_, (int)two.size()));
    EXPECT_EQ(recv_crafted(Bytes()), -6007);
}

TEST_F(MsgFaults, TruncatedFrameIsATransportFailure)
{
    Bytes f = checked(make_frame(100));
    f.resize(64 + 50);
    EXPECT_EQ(recv_crafted(f, nullptr, 32768, true), -6007);
    EXPECT_EQ(dumps(), 0);
}

TEST_F(MsgFaults, DecompressionFaults)
{
    RVI_NEED_ZLIB();
    a_.cpr_mode = 1;
    a_.cpr_algo = 0;
    // announced 1000 bytes, the stream makes 500
    Bytes plain(500, 'q'), packed(1000);
    uint32_t pn = 1000;
    ASSERT_EQ(cpr_compress(packed.data(), &pn, plain.data(), 500), 0);
    Bytes f(68 + pn + 4, 0);
    f[4] = 1;
    put_u32(&f[6], 4 + pn);
    put_u32(&f[64], 1000);
    memcpy(&f[68], packed.data(), pn);
    f.resize(68 + pn);
    EXPECT_EQ(recv_crafted(checked(f)), -6008);
    put_u32(&f[64], 500); // the honest announcement passes
    Bytes out;
    ASSERT_EQ(recv_crafted(checked(f), &out), 0);
    EXPECT_EQ(out.size(), 564u);
    // a capacity of exactly the plain frame keeps it in place; one byte less needs a block
    bool moved = true;
    ASSERT_EQ(recv_crafted(checked(f), &out, 564, false, &moved), 0);
    EXPECT_FALSE(moved);
    ASSERT_EQ(recv_crafted(checked(f), &out, 563, false, &moved), 0);
    EXPECT_TRUE(moved);
    EXPECT_EQ(out.size(), 564u);
    put_u32(&f[64], COMM_MSG_MAX_BODY + 1);
    EXPECT_EQ(recv_crafted(checked(f)), -6008);
    EXPECT_LT(a_.cpr_buf_cap, 65536u); // refused before any room was made for it
    // too short for the length word
    Bytes s(66, 0);
    s[4] = 1;
    s[6] = 2;
    EXPECT_EQ(recv_crafted(checked(s)), -6008);
    // garbage
    Bytes g(64 + 20, 0x5C);
    memset(g.data(), 0, 64);
    g[4] = 1;
    put_u32(&g[6], 20);
    put_u32(&g[64], 100);
    EXPECT_EQ(recv_crafted(checked(g)), -6008);
}

// A toy cipher for the encryption branch: XOR with the first key byte, a
// 4-byte additive digest.
int32_t toy_size(int32_t, uint32_t n) { return (int32_t)n; }
int32_t toy_xor(void*, int32_t, const uint8_t* key, uint32_t, const uint8_t* in, uint32_t n, uint8_t* out,
                uint32_t room)
{
    if (n > room)
        return -1;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = in[i] ^ key[0];
    return (int32_t)n;
}
// Writes 4 bytes whatever length is asked for (at least 4).
int32_t toy_digest(int32_t, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t len)
{
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; ++i)
        s = s * 31 + in[i];
    if (len < 4)
        return -1;
    put_u32(out, s);
    return 4;
}
int32_t toy_check(int32_t d, const uint8_t* in, uint32_t n, const uint8_t* dig, uint32_t len)
{
    uint8_t mine[4];
    return toy_digest(d, in, n, mine, len) == 4 && memcmp(mine, dig, 4) == 0 ? 1 : 0;
}
const rvi::comm::msg_cipher_ops kToy = {toy_size, toy_xor, toy_xor, toy_digest, toy_check};

// A cipher layer that writes one byte more than it announced (sending) or
// than there was room for (receiving).
int32_t liar_size(int32_t, uint32_t n) { return (int32_t)n - 1; }
int32_t liar_decrypt(void* env, int32_t c, const uint8_t* key, uint32_t kl, const uint8_t* in, uint32_t n,
                     uint8_t* out, uint32_t room)
{
    int32_t r = toy_xor(env, c, key, kl, in, n, out, room);
    return r < 0 ? r : r + 1;
}
const rvi::comm::msg_cipher_ops kLiar = {liar_size, toy_xor, liar_decrypt, toy_digest, toy_check};

TEST_F(MsgFaults, EncryptionBranch)
{
    RVI_NEED_ZLIB();
    for (comm_port* p : {&a_, &b_}) {
        p->cipher_id = 2048 + 2;
        p->digest_id = 2304;
        p->digest_len = 4;
        p->session_key[0] = 0x5A;
    }
    Bytes f = make_frame(100), out;
    EXPECT_EQ(comm_msg_send(nullptr, &a_, f.data(), 164), -6148); // no cipher layer yet
    rvi::comm::set_msg_cipher(&kToy);
    both(1, 1, 0);
    Bytes orig = f;
    ASSERT_EQ(trip(f, 164, out), 0);
    ASSERT_EQ(out.size(), 164u);
    EXPECT_EQ(memcmp(&out[64], &orig[64], 100), 0);

    // on the wire: cipher text then digest
    both(0, 0, 255);
    Bytes g = make_frame(8);
    ASSERT_EQ(comm_msg_send(nullptr, &a_, g.data(), 72), 0);
    Bytes w = wire(76);
    ASSERT_EQ(w.size(), 76u);
    EXPECT_EQ(get_u32(&w[6]), 12u);
    EXPECT_EQ(w[64], g[64] ^ 0x5A);

    // a body that cannot hold its digest, a wrong digest
    Bytes s = make_frame(3);
    s.resize(67);
    EXPECT_EQ(recv_crafted(checked(s)), -6153);
    w[74] ^= 1;
    EXPECT_EQ(recv_crafted(checked(w)), -6153);
    w[74] ^= 1;
    ASSERT_EQ(recv_crafted(checked(w), &out), 0);
    EXPECT_EQ(out.size(), 72u);
    EXPECT_EQ(memcmp(&out[64], &g[64], 8), 0);

    // an empty body is never encrypted
    Bytes empty = make_frame(0);
    ASSERT_EQ(comm_msg_send(nullptr, &a_, empty.data(), 64), 0);
    Bytes we = wire(64);
    ASSERT_EQ(we.size(), 64u);
    EXPECT_EQ(get_u32(&we[6]), 0u);
    // a digest shorter than the port's digest length fails the send
    a_.digest_len = 8;
    EXPECT_EQ(comm_msg_send(nullptr, &a_, g.data(), 72), -6148);
    a_.digest_len = 4;
    // a cipher layer that writes more than it announced or had room for
    rvi::comm::set_msg_cipher(&kLiar);
    EXPECT_EQ(comm_msg_send(nullptr, &a_, g.data(), 72), -6148);
    a_.digest_id = -1; // nothing behind the decryption to notice it
    EXPECT_EQ(recv_crafted(checked(w)), -6153);
    rvi::comm::set_msg_cipher(nullptr);
}

TEST_F(MsgPair, ClosedAndUnknownPorts)
{
    Bytes f = make_frame(4);
    uint8_t area[64];
    uint8_t* buf = area;
    uint32_t got = 0;
    comm_port c;
    memset(&c, 0, sizeof c);
    comm_port_init_low(&c, VIO_TYPE_CLOSED);
    EXPECT_EQ(comm_msg_send(nullptr, &c, f.data(), 68), -6007);
    EXPECT_EQ(comm_msg_recv(nullptr, &c, &got, &buf, 64), -6007);
    EXPECT_EQ(comm_msg_peek(&c, &got, &buf, 64), -6007);
    EXPECT_EQ(comm_msg_send_simple(&c, f.data(), 68), 0);
    for (int type : {8, 9}) { // 8: the first type above TLCP
        c.vio.type = (vio_type)type;
        EXPECT_EQ(comm_msg_recv(nullptr, &c, &got, &buf, 64), -1) << type;
        EXPECT_EQ(comm_msg_peek(&c, &got, &buf, 64), -1) << type;
    }
    c.vio.type = VIO_TYPE_IPC;
    EXPECT_EQ(comm_msg_peek(&c, &got, &buf, 64), -1);
    // a local IPC port takes the check byte even in CRC mode 1 (its send
    // then fails: no transport here)
    c.crc_mode = 1;
    Bytes g = make_frame(4);
    EXPECT_EQ(comm_msg_send(nullptr, &c, g.data(), 68), -6007);
    EXPECT_EQ(g[19], comm_msg_check_byte(g.data(), 68));
    EXPECT_EQ(get_u32(&g[6]), 4u);
    EXPECT_EQ(comm_msg_recv(nullptr, &a_, &got, &buf, 63), -6007);
    EXPECT_EQ(comm_msg_send_low(nullptr, &a_, f.data(), 63, 0), -6007); // shorter than a header
}

TEST_F(MsgPair, SimpleSendAndPeek)
{
    Bytes f = make_frame(4, 390);
    ASSERT_EQ(comm_msg_send_simple(&a_, f.data(), 68), 1);
    Bytes w = wire(68);
    ASSERT_EQ(w.size(), 68u);
    EXPECT_EQ(w[19], (uint8_t)(f[64] + f[65] + f[66] + f[67]));
    const char hello[] = "hello";
    ASSERT_EQ(write(raw_, hello, 5), 5);
    pollfd p{(int)a_.vio.sd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    uint8_t area[16];
    uint8_t* buf = area;
    uint32_t got = 0;
    EXPECT_EQ(comm_msg_peek(&a_, &got, &buf, 5), 0);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(memcmp(area, "hello", 5), 0);
}

} // namespace

namespace {

TEST_F(MsgPair, CompressorFailureFallsBackOnlyInModeTwo)
{
    RVI_NEED_ZLIB();
    // a compressor that fails: its library is gone
    cpr_dll_deinit();
    ASSERT_EQ(cpr_zlib_loaded(), 0);
    both(0, 1, 0);
    Bytes f = make_frame(10000);
    int32_t mode_one = comm_msg_send(nullptr, &a_, f.data(), 10064);
    a_.cpr_mode = 2;
    int32_t mode_two = comm_msg_send(nullptr, &a_, f.data(), 10064);
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    EXPECT_EQ(mode_one, -6009);
    ASSERT_EQ(mode_two, 0);
    Bytes w = wire(10064);
    ASSERT_EQ(w.size(), 10064u);
    EXPECT_EQ(w[18], 0);
    EXPECT_EQ(get_u32(&w[6]), 10000u);
    EXPECT_EQ(memcmp(&w[64], &f[64], 10000), 0);
}

// An algorithm that is neither zlib (0) nor snappy (1) fails wherever
// compression applies, in mode 2 too; where it does not apply the frame goes.
TEST_F(MsgPair, UnknownAlgorithmFailsWhereCompressionApplies)
{
    struct {
        uint16_t mode;
        uint8_t algo;
        uint32_t len;
        int32_t local;
        int32_t expect;
    } cases[] = {
        {1, 7, 10064, 0, -6009}, {2, 7, 10064, 0, -6009}, {2, 255, 8193, 0, -6009},
        {2, 2, 8192, 0, 0},  // not longer than 8,192 bytes: no compression
        {2, 7, 10064, 1, 0}, // a local peer: no compression
        {1, 255, 64, 0, 0},  // an empty body is never compressed
        {0, 7, 10064, 0, 0}, // compression off
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " algo " << (int)c.algo << " len " << c.len);
        both(0, c.mode, c.algo);
        a_.vio.is_local = c.local;
        Bytes f = make_frame(c.len - 64);
        f[18] = 1; // the caller's flag is cleared when nothing is compressed
        ASSERT_EQ(comm_msg_send(nullptr, &a_, f.data(), c.len), c.expect);
        if (c.expect == 0) {
            Bytes w = wire(c.len);
            ASSERT_EQ(w.size(), c.len);
            EXPECT_EQ(w[18], 0);
        }
    }
}

TEST(MsgChecks, EveryFrameBoundedByTheBytesReceived)
{
    comm_port p;
    memset(&p, 0, sizeof p);
    comm_port_init(&p);
    p.crc_mode = 0;
    Bytes one = checked(make_frame(5));
    one.resize(69);
    Bytes two = one;
    two.insert(two.end(), one.begin(), one.end());
    uint32_t count = 0;
    EXPECT_EQ(comm_msg_recv_check_crc(&p, two.data(), (uint32_t)two.size(), &count), 0);
    EXPECT_EQ(count, 2u);
    // the second frame announces more than arrived; a header cut short
    EXPECT_EQ(comm_msg_recv_check_crc(&p, two.data(), (uint32_t)two.size() - 1, &count), -6007);
    EXPECT_EQ(comm_msg_recv_check_crc(&p, two.data(), 69 + 30, &count), -6007);
    // a local IPC port is checked by the check byte in CRC mode 1 too
    p.vio.type = VIO_TYPE_IPC;
    p.crc_mode = 1;
    EXPECT_EQ(comm_msg_recv_check_crc(&p, two.data(), (uint32_t)two.size(), &count), 0);
    EXPECT_EQ(count, 2u);
    p.vio.type = VIO_TYPE_TCP;
    // trailer mode: each frame loses its trailer from the body length
    p.crc_mode = 1;
    Bytes t = with_trailer(make_frame(5), 5);
    Bytes tt = t;
    tt.insert(tt.end(), t.begin(), t.end());
    EXPECT_EQ(comm_msg_recv_check_crc(&p, tt.data(), (uint32_t)tt.size(), &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(get_u32(&tt[6]), 5u);
    EXPECT_EQ(get_u32(&tt[73 + 6]), 5u);
}

} // namespace

namespace {

// The check-only receive: the frames stay as they came, trailers and all, but
// each one's body length no longer counts its trailer.
TEST_F(MsgFaults, CheckOnlyReceiveKeepsTrailersAndCountsFrames)
{
    a_.crc_mode = 1;
    const uint32_t bodies[] = {20, 1, 7};
    Bytes wire_bytes;
    for (uint32_t n : bodies) {
        Bytes f = make_frame(n);
        f[0] = (uint8_t)n; // tells the frames apart
        uint32_t wire_len = comm_msg_set_crc(f.data(), 64 + n);
        ASSERT_EQ(wire_len, 64 + n + 4);
        wire_bytes.insert(wire_bytes.end(), f.begin(), f.begin() + wire_len);
    }
    ASSERT_EQ(write(raw_, wire_bytes.data(), wire_bytes.size()), (ssize_t)wire_bytes.size());
    ASSERT_TRUE(porttest::wait_pending(a_, (int)wire_bytes.size())); // one read takes them all
    Bytes area(4096);
    uint8_t* buf = area.data();
    uint32_t got = 0, count = 0;
    ASSERT_EQ(comm_msg_recv_with_memobj(nullptr, nullptr, &a_, &got, &buf, 4096, &count), 0);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(got, (uint32_t)wire_bytes.size()); // trailers kept
    uint32_t off = 0;
    for (uint32_t n : bodies) {
        SCOPED_TRACE(n);
        EXPECT_EQ(buf[off], (uint8_t)n);
        EXPECT_EQ(get_u32(buf + off + 6), n); // the trailer no longer counted
        EXPECT_EQ(memcmp(buf + off + 10, wire_bytes.data() + off + 10, 54 + n + 4), 0);
        off += 64 + n + 4;
    }

    // A damaged trailer is a failed check.
    Bytes f = make_frame(20);
    comm_msg_set_crc(f.data(), 64 + 20);
    f[64 + 20] ^= 0x55;
    ASSERT_EQ(write(raw_, f.data(), 88), 88);
    EXPECT_EQ(comm_msg_mutil_recv(nullptr, &a_, &got, &buf, 4096), -1);

    // Capacity 0: nothing read, nothing checked.
    got = 7;
    EXPECT_EQ(comm_msg_mutil_recv(nullptr, &a_, &got, &buf, 0), 0);
    EXPECT_EQ(got, 0u);
}

} // namespace

}  // namespace rvi_t_msg_loopback_test

// Frame bytes worked out by hand: check bytes, the CRC trailer, the
// compressed body form; work buffers; the dump file.
#include "comm/comm_msg.h"
#include "cpr/cpr.h"
#include "mem/mem2_pool.h"
#include "msg_test_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rvi_t_msg_frame_test { // own names: the test programs are unity builds

namespace {

std::vector<uint8_t> zero_frame(uint16_t cmd, uint32_t body_len)
{
    std::vector<uint8_t> f(64 + body_len + 4, 0);
    f[4] = (uint8_t)cmd;
    f[5] = (uint8_t)(cmd >> 8);
    f[6] = (uint8_t)body_len;
    f[7] = (uint8_t)(body_len >> 8);
    f[8] = (uint8_t)(body_len >> 16);
    f[9] = (uint8_t)(body_len >> 24);
    return f;
}

TEST(MsgFrame, CheckByteGolden)
{
    // statement id -1, command 200 (C8 00), body length 16 (10 00 00 00):
    // FF^FF^FF^FF^C8^10 = D8
    auto f = zero_frame(200, 16);
    memset(f.data(), 0xFF, 4);
    EXPECT_EQ(comm_msg_check_byte(f.data(), 80), 0xD8);
    // the check byte itself and bytes beyond 18 do not count
    f[19] = 0x77;
    f[20] = 0x55;
    f[70] = 0x33;
    EXPECT_EQ(comm_msg_check_byte(f.data(), 80), 0xD8);
    // every one of bytes 0..18 counts: (i * 37 + 11) mod 256 for byte i (command C49F, not a
    // body-sum one), XOR 6E
    for (int i = 0; i < 19; ++i)
        f[i] = (uint8_t)(i * 37 + 11);
    EXPECT_EQ(comm_msg_check_byte(f.data(), 80), 0x6E);

    // command 380 with body 01 02 03 FF: 0x105 mod 256 = 05
    auto g = zero_frame(380, 4);
    const uint8_t body[] = {0x01, 0x02, 0x03, 0xFF};
    memcpy(g.data() + 64, body, 4);
    EXPECT_EQ(comm_msg_check_byte(g.data(), 68), 0x05);
    // the range is 379..398 inclusive; an empty body sums to 0
    struct {
        uint16_t cmd;
        uint8_t expect;
    } edges[] = {{378, 0x7A ^ 0x01 ^ 0x04}, {379, 0x05}, {398, 0x05}, {399, 0x8F ^ 0x01 ^ 0x04}};
    for (auto& e : edges) {
        g[4] = (uint8_t)e.cmd;
        g[5] = (uint8_t)(e.cmd >> 8);
        EXPECT_EQ(comm_msg_check_byte(g.data(), 68), e.expect) << e.cmd;
    }
    auto empty = zero_frame(390, 0);
    empty[0] = 0x42;
    EXPECT_EQ(comm_msg_check_byte(empty.data(), 64), 0);
}

TEST(MsgFrame, CheckByteCountsEveryHeaderByteBeforeIt)
{
    // A header of zeros but for the command 0x0100 (byte 5 = 01): each of bytes 0..18 set alone
    // to a value of its own shows in the check byte; bytes 19 and 20 do not.
    const struct {
        uint32_t at;
        uint8_t value;
        uint8_t expect;
    } rows[] = {
        {0, 0x11, 0x10},  {3, 0x80, 0x81},  {4, 0x10, 0x11},  {5, 0x03, 0x03},  {7, 0x5A, 0x5B},
        {8, 0xA5, 0xA4},  {11, 0x3C, 0x3D}, {15, 0xC3, 0xC2}, {16, 0x21, 0x20}, {17, 0x42, 0x43},
        {18, 0x84, 0x85}, {19, 0x77, 0x01}, {20, 0x99, 0x01},
    };
    for (const auto& r : rows) {
        auto f = zero_frame(0x0100, 0);
        f[r.at] = r.value;
        EXPECT_EQ(comm_msg_check_byte(f.data(), 64), r.expect) << "byte " << r.at;
    }
}

TEST(MsgFrame, CrcTrailerGolden)
{
    // command 1, body "abc": the header announces 3 + 4 = 7 while the CRC
    // runs over the 67 bytes; CRC-32 = 0x32BB904C stored little-endian.
    auto f = zero_frame(1, 3);
    memcpy(f.data() + 64, "abc", 3);
    EXPECT_EQ(comm_msg_set_crc(f.data(), 67), 71u);
    EXPECT_EQ(f[6], 7);
    const uint8_t trailer[] = {0x4C, 0x90, 0xBB, 0x32};
    EXPECT_EQ(memcmp(f.data() + 67, trailer, 4), 0);
}

// Which frames are compressed: mode 1 everything longer than a header, mode 2
// frames longer than 8,192 bytes to a peer that is not local, local IPC never.
TEST(MsgFrame, CompressionDecision)
{
    struct {
        vio_type type;
        uint16_t mode;
        int32_t local;
        uint32_t len;
        int32_t expect;
    } cases[] = {
        {VIO_TYPE_TCP, 0, 0, 100000, 0}, {VIO_TYPE_TCP, 1, 0, 64, 0},   {VIO_TYPE_TCP, 1, 0, 65, 1},
        {VIO_TYPE_TCP, 1, 1, 65, 1},     {VIO_TYPE_TCP, 2, 0, 8192, 0}, {VIO_TYPE_TCP, 2, 0, 8193, 1},
        {VIO_TYPE_TCP, 2, 1, 8193, 0},   {VIO_TYPE_IPC, 1, 0, 100000, 0}, {VIO_TYPE_IPC, 2, 0, 100000, 0},
        {VIO_TYPE_TCP, 3, 0, 100000, 0}, // no such mode
    };
    for (auto& c : cases) {
        comm_port p;
        memset(&p, 0, sizeof p);
        comm_port_init(&p);
        p.vio.type = c.type;
        p.vio.is_local = c.local;
        p.cpr_mode = c.mode;
        p.cpr_algo = 0;
        EXPECT_EQ(comm_msg_try_cpr(nullptr, &p, c.len), c.expect)
            << "type " << c.type << " mode " << c.mode << " local " << c.local << " len " << c.len;
    }
}

TEST(MsgFrame, TrailerLengthFollowsCrcMode)
{
    comm_port p;
    memset(&p, 0, sizeof p);
    comm_port_init(&p);
    for (uint8_t m : {0, 1, 2}) {
        p.crc_mode = m;
        EXPECT_EQ(comm_msg_tail_len_get(&p), m == 1 ? 4 : 0);
        EXPECT_EQ(comm_port_get_crc_flag(&p), m);
    }
}

TEST(MsgFrame, WorkBuffers)
{
    uint8_t* buf = nullptr;
    uint32_t cap = 0;
    uint8_t* b1 = comm_alloc_msg_buf(nullptr, &buf, &cap, 100);
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(cap, 32640u); // first buffer: at least 32,640 usable bytes
    memset(b1, 1, 32644);   // and 4 spare bytes
    EXPECT_EQ(comm_alloc_msg_buf(nullptr, &buf, &cap, 32636), b1); // 32636 + 4 fits
    uint8_t* b2 = comm_alloc_msg_buf(nullptr, &buf, &cap, 32637);
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(cap, 32637u);
    memset(b2, 2, 32641);
    EXPECT_EQ(comm_alloc_msg_buf(nullptr, &buf, &cap, 0xFFFFFFF0u), nullptr);
    EXPECT_EQ(cap, 0u);
    EXPECT_EQ(buf, nullptr);
    mem_free(nullptr, buf);
}

class MsgDump : public ::testing::Test, protected msgtest::DumpTree {
protected:
    void SetUp() override { enter(false); }
    void TearDown() override { leave(); }
};

TEST_F(MsgDump, WritesOwnerOnlyFileUnderLog)
{
    ASSERT_EQ(mkdir((root + "/log").c_str(), 0755), 0);
    std::vector<uint8_t> data(100, 0x5A);
    EXPECT_EQ(comm_msg_dump(data.data(), 100), 0);
    auto f = files(root + "/log");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_NE(f[0].find("/comm_msg_"), std::string::npos);
    EXPECT_EQ(f[0].substr(f[0].size() - 4), ".dmp");
    struct stat st;
    ASSERT_EQ(stat(f[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 100);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MsgDump, RefusesLinkedLogDirAndMissingDir)
{
    EXPECT_EQ(comm_msg_dump(reinterpret_cast<const uint8_t*>("x"), 1), -4546); // no ../log
    ASSERT_EQ(mkdir((root + "/elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink((root + "/elsewhere").c_str(), (root + "/log").c_str()), 0);
    EXPECT_EQ(comm_msg_dump(reinterpret_cast<const uint8_t*>("x"), 1), -4546);
    EXPECT_TRUE(files(root + "/elsewhere").empty());
}

TEST_F(MsgDump, CutsAt32MiB)
{
    ASSERT_EQ(mkdir((root + "/log").c_str(), 0700), 0);
    std::vector<uint8_t> big(COMM_MSG_DUMP_MAX + 4096, 0x11);
    EXPECT_EQ(comm_msg_dump(big.data(), (uint32_t)big.size()), 0);
    auto f = files(root + "/log");
    ASSERT_EQ(f.size(), 1u);
    struct stat st;
    ASSERT_EQ(stat(f[0].c_str(), &st), 0);
    EXPECT_EQ((uint64_t)st.st_size, (uint64_t)COMM_MSG_DUMP_MAX);
}

} // namespace

}  // namespace rvi_t_msg_frame_test

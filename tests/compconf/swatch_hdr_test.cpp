// Standby-watch header, envelope and command names against hand-laid bytes.
#include "compconf/swatch_hdr.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace rvi_t_swatch_hdr_test { // own names: the test programs are unity builds

namespace {

// The buffer starts as 0xAA and all 64 bytes are compared, so a byte the fill function leaves
// unwritten shows up. The command goes to 5, the value to 7 and the name to 11; the rest,
// including the length word at 0 and the tail from 27, must be zero.
TEST(SwatchHeader, FillLaysOutFieldsAndCutsTheName)
{
    uint8_t buf[64];
    memset(buf, 0xAA, sizeof buf);
    ASSERT_EQ(64, nmsg_udp_fill_msg_header(buf, 212, 0x01020304, "ABCDEFGHIJKLMNOPQRST"));
    uint8_t want[64] = {};
    want[5] = 212;
    want[6] = 0;
    want[7] = 0x04;
    want[8] = 0x03;
    want[9] = 0x02;
    want[10] = 0x01;
    // The name field is 16 bytes, 11 to 26, and a full one carries no terminator: of the 20
    // letters passed, Q to T are dropped and byte 27 stays 0.
    memcpy(want + 11, "ABCDEFGHIJKLMNOP", 16);
    EXPECT_EQ(0, memcmp(want, buf, 64));

    memset(buf, 0xAA, sizeof buf);
    nmsg_udp_fill_msg_header(buf, -2, -1, "abc");
    uint8_t want2[64] = {};
    want2[5] = 0xFE;
    want2[6] = 0xFF;
    memset(want2 + 7, 0xFF, 4);
    memcpy(want2 + 11, "abc", 3);
    EXPECT_EQ(0, memcmp(want2, buf, 64)) << "3 characters leave 13 zero bytes";

    memset(buf, 0xAA, sizeof buf);
    nmsg_udp_fill_msg_header(buf, 1, 0, nullptr);
    uint8_t want3[64] = {};
    want3[5] = 1;
    EXPECT_EQ(0, memcmp(want3, buf, 64));
}

TEST(SwatchHeader, GetReadsFieldsAndTerminatesAFullName)
{
    uint8_t buf[64] = {};
    buf[5] = 0x2C; // 300
    buf[6] = 0x01;
    buf[7] = 0xFF;
    buf[8] = 0xFF;
    buf[9] = 0xFF;
    buf[10] = 0x7F;
    memcpy(buf + 11, "0123456789abcdef", 16);
    buf[27] = 0x10;
    buf[28] = 0x20;
    buf[31] = 0x34;
    buf[32] = 0x12;
    int16_t cmd = 0;
    int32_t val = 0, env = 0;
    uint16_t off = 0;
    char name[17];
    // Filled with 'x' so the terminator in name[16] has to come from the reader; the 16 name bytes
    // in the message have none.
    memset(name, 'x', sizeof name);
    ASSERT_EQ(0, nmsg_udp_get_msg_header_n(buf, 64, &cmd, &val, name, &env, &off));
    EXPECT_EQ(300, cmd);
    EXPECT_EQ(0x7FFFFFFF, val);
    EXPECT_STREQ("0123456789abcdef", name);
    EXPECT_EQ(0x2010, env);
    EXPECT_EQ(0x1234, off);

    cmd = 7;
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_get_msg_header_n(buf, 63, &cmd, &val, name, &env, &off));
    EXPECT_EQ(7, cmd) << "a short header leaves the outputs untouched";
}

TEST(SwatchHeader, LengthWordIsLittleEndian)
{
    uint8_t buf[64] = {};
    nmsg_udp_set_len(buf, 0x0A0B0C0D);
    EXPECT_EQ(0x0D, buf[0]);
    EXPECT_EQ(0x0A, buf[3]);
    EXPECT_EQ(0x0A0B0C0Du, nmsg_udp_get_len(buf));
}

TEST(SwatchEnvelope, HundredZeroBytesWithoutKeyOrTexts)
{
    std::vector<uint8_t> buf(200, 0);
    // 100 body bytes plus three empty 2-byte counts, for the key and the two texts, make 106.
    ASSERT_EQ(106, nmsg_udp_envelope_cap(buf.data(), 200, 100, 0, nullptr, nullptr, 0, 0, nullptr));
    // Before scrambling: length 106, offset 100 at byte 31 and nothing else set, so the sum of
    // bytes 5..105 is 0x64; scrambling turns byte 31 to 0 and every other one to 0x64.
    EXPECT_EQ(0x6A, buf[0]);
    EXPECT_EQ(0, buf[1]);
    EXPECT_EQ(0, buf[2]);
    EXPECT_EQ(0, buf[3]);
    EXPECT_EQ(0x64, buf[4]);
    for (int i = 5; i < 106; i++)
        EXPECT_EQ(i == 31 ? 0x00 : 0x64, buf[i]) << "byte " << i;
    EXPECT_EQ(0, buf[106]) << "nothing written past the datagram";

    // Unscrambling works in place: the offset 100 reappears at byte 31 and the other body and
    // envelope bytes return to 0.
    ASSERT_EQ(0, nmsg_udp_unenvelope(buf.data(), 106));
    EXPECT_EQ(100, buf[31]);
    for (int i = 5; i < 106; i++)
        if (i != 31)
            EXPECT_EQ(0, buf[i]) << "byte " << i;
}

TEST(SwatchEnvelope, KeyAndTextsLandInOrderAndSurviveTheRoundTrip)
{
    uint8_t buf[256] = {};
    // The header has to be filled before the envelope is added: filling writes all 64 bytes and
    // would zero the length, the check byte and the envelope offset again.
    nmsg_udp_fill_msg_header(buf, 47, 5, "inst");
    buf[64] = 0x11;
    uint8_t key[64];
    for (int i = 0; i < 64; i++)
        key[i] = (uint8_t)(i * 3 + 1);
    int32_t l = nmsg_udp_envelope_cap(buf, sizeof buf, 65, -2, "hello", "xy", 5, 2, key);
    // The body ends at 65. The key count sits at 65 with the key at 67 to 130, the first text
    // length at 131 with 5 characters from 133, the second length at 138 with 2 characters from
    // 140: 142 in all.
    ASSERT_EQ(65 + 2 + 64 + 2 + 5 + 2 + 2, l);
    ASSERT_EQ(0, nmsg_udp_unenvelope(buf, (uint32_t)l));
    EXPECT_EQ((uint32_t)l, nmsg_udp_get_len(buf));
    EXPECT_EQ(0xFE, buf[27]);
    EXPECT_EQ(0xFF, buf[30]);
    EXPECT_EQ(65, buf[31]);
    EXPECT_EQ(0, buf[32]);
    EXPECT_EQ(64, buf[65]);
    EXPECT_EQ(0, buf[66]);
    EXPECT_EQ(0, memcmp(buf + 67, key, 64));
    EXPECT_EQ(5, buf[131]);
    EXPECT_EQ(0, memcmp(buf + 133, "hello", 5));
    EXPECT_EQ(2, buf[138]);
    EXPECT_EQ(0, memcmp(buf + 140, "xy", 2));
}

TEST(SwatchEnvelope, RefusesWhatDoesNotFit)
{
    uint8_t buf[106] = {};
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_envelope_cap(buf, 105, 100, 0, nullptr, nullptr, 0, 0, nullptr));
    EXPECT_EQ(0, buf[0]) << "nothing written";
    EXPECT_EQ(106, nmsg_udp_envelope_cap(buf, 106, 100, 0, nullptr, nullptr, 0, 0, nullptr));
    // There is room enough here; the call is refused because a body of 10 bytes cannot hold the
    // 64-byte header.
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_envelope_cap(buf, 106, 10, 0, nullptr, nullptr, 0, 0, nullptr));
}

TEST(SwatchEnvelope, UnenvelopeRejectsDamageAndShortDatagrams)
{
    uint8_t buf[128] = {};
    nmsg_udp_fill_msg_header(buf, 48, 1, "a");
    int32_t l = nmsg_udp_envelope_cap(buf, sizeof buf, 64, 9, "t", nullptr, 1, 0, nullptr);
    ASSERT_GT(l, 64);
    // One flipped bit in the command, inside the header, in the first envelope byte or in the last
    // byte must each be noticed, so the check has to reach from byte 5 to the end.
    for (int pos : {5, 6, 40, 64, l - 1}) {
        uint8_t copy[128];
        memcpy(copy, buf, sizeof copy);
        copy[pos] ^= 0x01;
        EXPECT_EQ(-1, nmsg_udp_unenvelope(copy, (uint32_t)l)) << "changed byte " << pos;
    }

    // Five bytes is the smallest datagram accepted: a length word and a check byte that sums
    // nothing, so only a check byte of 0 matches.
    uint8_t five[5] = {5, 0, 0, 0, 0};
    EXPECT_EQ(0, nmsg_udp_unenvelope(five, 5));
    five[4] = 1;
    EXPECT_EQ(-1, nmsg_udp_unenvelope(five, 5));

    uint8_t four[4] = {1, 2, 3, 4};
    // Below five bytes there is no check byte to compare, so the call has to fail before it
    // changes the buffer.
    EXPECT_EQ(-1, nmsg_udp_unenvelope(four, 4));
    EXPECT_EQ(0, memcmp(four, "\x01\x02\x03\x04", 4)) << "untouched";
    EXPECT_EQ(-1, nmsg_udp_unenvelope(four, 0));
}

TEST(SwatchCommandNames, KnownAndUnknownCodes)
{
    struct {
        int32_t code;
        const char* name;
    } rows[] = {
        {0, "DW_DEF"},
        {1, "DW_SQL_EXEC"},
        {2, "UNKNOWN"},
        {14, "DW_CLEAR"},
        {47, "DW2_SVR_BROADCAST"},
        {73, "DW_CHG_MPPCTL_UPDATE_STAT"},
        {101, "UNKNOWN"},
        {105, "MDW_CHECK"},
        {212, "DW2_MON_STARTUP2"},
        {221, "UNKNOWN"},
        {224, "DW2_CHG_MON_EXEC_STATUS"},
        {225, "DW2_CHECK_SUSPEND"},
        {226, "UNKNOWN"},
        {300, "UNKNOWN"},
        {-1, "UNKNOWN"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(r.name, nmsg_udp_get_cmd_str(r.code)) << r.code;
}

} // namespace

} // namespace rvi_t_swatch_hdr_test

// Standby-watch message builders and readers against bytes laid out at the documented offsets.
#include "compconf/swatch_msg.h"
#include "support/le_bytes.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <functional>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace rvi_t_swatch_msg_test { // own names: the test programs are unity builds

namespace {

// Expected bytes written at explicit offsets.
struct Bytes {
    std::vector<uint8_t> b;
    // Starting from zeros means a layout lists only its non-zero fields, and a byte it does not
    // mention is still checked: it must come out as 0.
    explicit Bytes(size_t n) : b(n, 0) {}
    // Stores the low `width` bytes of a value, lowest first, and returns the object so that a
    // layout reads as one chain. Negative numbers are cast to the unsigned type of the field's
    // width by the caller, so that sign extension to 64 bits does not reach this call.
    Bytes& le(size_t off, uint64_t v, int width)
    {
        // Used for its bounds check alone: at() throws when the field's last byte lies outside the
        // message, while the operator[] below checks nothing.
        b.at(off + width - 1); // the layout stays inside the message
        lebytes::put_le(&b[off], v, width);
        return *this;
    }
    Bytes& txt(size_t off, const char* s)
    {
        // The terminator is not copied. In a fixed-width field the zeros already there act as
        // padding, and in a length-prefixed text the next field follows directly.
        memcpy(&b.at(off), s, strlen(s));
        return *this;
    }
    // Header as the fill function lays it out; `len` at offset 0 when given.
    Bytes& hdr(int16_t cmd, int32_t val, const char* name, uint32_t len)
    {
        // Byte 4 is left out because the envelope, not the header, writes the check byte there. A
        // `len` of 0 describes builders that leave the length word unset.
        le(0, len, 4).le(5, (uint16_t)cmd, 2).le(7, (uint32_t)val, 4);
        return txt(11, name);
    }
};

// The length is compared first and a mismatch ends this helper, so a failed build, which returns a
// negative code, never gets to the byte loop. An ASSERT in a helper leaves only the helper; the
// calling test goes on.
void expect_bytes(const std::vector<uint8_t>& want, const uint8_t* got, int32_t got_len, const char* what)
{
    ASSERT_EQ((int32_t)want.size(), got_len) << what;
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(want[i], got[i]) << what << " byte " << i;
}

TEST(SwatchMsg, ServerInformationNewForm)
{
    uint8_t buf[600];
    memset(buf, 0xCC, sizeof buf);
    int32_t l = nmsg_udp_fill_svr_info_new_cap(buf, sizeof buf, 48, 7, "srv", 0x1111111111111101ull, 0x2202,
                                               0x3303, 0x4404, 0x5505, 0x61, 0x62, 0x63, -9, 0x71, 0x72, 0x73,
                                               0x0A0B0C0D, "", 0x99);
    // The 64-bit arguments do not follow offset order: the first, third and fifth go to 64, 72 and
    // 80, the second and fourth to 168 and 176. The values differ from one another so that two
    // swapped fields cannot pass.
    Bytes w(512);
    w.hdr(48, 7, "srv", 512)
        .le(64, 0x1111111111111101ull, 8)
        .le(168, 0x2202, 8)
        .le(72, 0x3303, 8)
        .le(176, 0x4404, 8)
        .le(80, 0x5505, 8)
        .le(104, 0x61, 1)
        .le(105, 0x62, 1)
        .le(111, 0x63, 1)
        .le(161, (uint32_t)-9, 4)
        .le(165, 0x71, 1)
        .le(166, 0x72, 1)
        .le(167, 0x73, 1)
        .le(184, 0x0A0B0C0D, 4)
        .le(252, 0x99, 1);
    expect_bytes(w.b, buf, l, "svr_info_new, empty text gives 64 zeros at 188");

    // The text field is 64 bytes, 188 to 251. 70 characters are cut to 64 so that the byte at 252
    // keeps its own value, and the reader needs 65 bytes to add a terminator.
    std::string long_text(70, 'q');
    ASSERT_EQ(512, nmsg_udp_fill_svr_info_new_cap(buf, sizeof buf, 48, 7, "srv", 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                  10, 11, 12, 13, long_text.c_str(), 14));
    uint64_t v[5];
    uint8_t f[7];
    int32_t i161, i184;
    char text[65], name[17];
    int16_t cmd;
    int32_t val;
    ASSERT_EQ(512, nmsg_udp_get_svr_info_new_n(buf, 512, &cmd, &val, name, &v[0], &v[1], &v[2], &v[3], &v[4],
                                               &f[0], &f[1], &f[2], &i161, &f[3], &f[4], &f[5], &i184, text,
                                               &f[6]));
    EXPECT_EQ(std::string(64, 'q'), text);
    // The outputs come in the builder's argument order, so v[1] is read from 168 and v[4] from 80.
    EXPECT_EQ(2u, v[1]);
    EXPECT_EQ(5u, v[4]);
    EXPECT_EQ(13, i184);
    EXPECT_EQ(14, f[6]);
    // The message has a fixed size of 512, so one byte less is refused on reading and, below, on
    // building.
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_get_svr_info_new_n(buf, 511, &cmd, &val, name, &v[0], &v[1], &v[2],
                                                          &v[3], &v[4], &f[0], &f[1], &f[2], &i161, &f[3],
                                                          &f[4], &f[5], &i184, text, &f[6]));
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_fill_svr_info_new_cap(buf, 511, 48, 7, "srv", 1, 2, 3, 4, 5, 6, 7, 8,
                                                             9, 10, 11, 12, 13, "", 14));
}

TEST(SwatchMsg, OlderServerInformationReadsInDocumentedOrder)
{
    // Most numbers equal their own offset, and the single-byte ones are the offset less 100 (111
    // holds 11), so a wrong result tells which offset it was read from. The length is 145 plus a
    // 16-byte name, 161.
    Bytes w(161);
    w.hdr(48, 3, "old", 161)
        .le(64, 64, 8)
        .le(72, 72, 8)
        .le(80, 80, 8)
        .le(88, 88, 8)
        .le(96, 96, 8)
        .le(104, 4, 1)
        .le(105, 5, 1)
        .le(106, 6, 1)
        .le(107, 107, 4)
        .le(111, 11, 1)
        .le(112, 112, 4)
        .le(116, 16, 1)
        .le(117, 117, 8)
        .txt(125, "0123456789ABCDEF")
        .le(141, 141, 4)
        .txt(145, "second");
    uint64_t u[6];
    uint8_t f[5];
    int32_t i107, i112, i141;
    // The first of the two body names fills all 16 bytes from 125 and the next field starts at
    // 141, so the message has no terminator for it; the 17th byte is where the reader puts one.
    char n0[17], n1[17], n2[17];
    int16_t cmd;
    int32_t val;
    ASSERT_EQ(161,
              nmsg_udp_get_svr_info_n(w.b.data(), 161, &cmd, &val, n0, &u[0], &u[1], &u[2], &u[3], &u[4],
                                      &u[5], &f[0], &f[1], &f[2], &i107, &f[3], &i112, &f[4], n1, &i141, n2));
    // The last two 64-bit outputs run against the offsets: the fifth comes from 117 and the sixth
    // from 96.
    EXPECT_EQ(117u, u[4]);
    EXPECT_EQ(96u, u[5]);
    EXPECT_EQ(112, i112);
    EXPECT_STREQ("0123456789ABCDEF", n1);
    EXPECT_STREQ("second", n2);
    EXPECT_STREQ("old", n0);
    EXPECT_EQ(NMSG_E_BAD_MSG,
              nmsg_udp_get_svr_info_n(w.b.data(), 160, &cmd, &val, n0, &u[0], &u[1], &u[2], &u[3], &u[4],
                                      &u[5], &f[0], &f[1], &f[2], &i107, &f[3], &i112, &f[4], n1, &i141, n2));
}

// One row per block or message: the builder, the bytes laid out by hand, and a reader run.
struct Layout {
    const char* what;
    // Takes the buffer and its capacity, and returns the length written or NMSG_E_BAD_MSG when the
    // capacity is too small.
    std::function<int32_t(uint8_t*, uint32_t)> build;
    // Its size is also the expected return value of `build`. It must not be empty, because the
    // table test subtracts one from it to get a capacity that is too small.
    std::vector<uint8_t> want;
    std::function<int32_t(const uint8_t*, uint32_t)> read; // must return >= 0 on the full message
};

// Builds the table that the two row-driven tests share. A reader lambda returns the library's
// result, or -99 when the call succeeded but gave wrong values. It looks at its locals only after
// rc >= 0, since they start uninitialised and a refused read leaves them so. Each reader must
// therefore also work on a cut message, not just on the full one.
std::vector<Layout> layouts()
{
    std::vector<Layout> t;
    t.push_back(
        {"qsc block",
         [](uint8_t* b, uint32_t c) { return nmsg_udp_fill_qsc_info_cap(b, c, 1, 2, 3, "ab", "xyz", 9); },
         Bytes(11)
             .le(0, 1, 1)
             .le(1, 2, 1)
             .le(2, 3, 1)
             .le(3, 2, 1)
             .txt(4, "ab")
             .le(6, 3, 1)
             .txt(7, "xyz")
             .le(10, 9, 1)
             .b,
         [](const uint8_t* b, uint32_t l) {
             uint8_t a, bb, c, d;
             // A 1-byte length cannot exceed 255, so 256 bytes hold any text plus its terminator.
             char t1[256], t2[256];
             int32_t rc = nmsg_udp_get_qsc_info_n(b, l, &a, &bb, &c, t1, t2, &d);
             if (rc >= 0 && (std::string(t1) != "ab" || std::string(t2) != "xyz" || d != 9 || c != 3))
                 return -99;
             return rc;
         }});
    t.push_back(
        {"primary qsc block",
         [](uint8_t* b, uint32_t c) { return nmsg_udp_fill_primary_qsc_info_cap(b, c, 4, 5, 6, "node"); },
         Bytes(8).le(0, 4, 1).le(1, 5, 1).le(2, 6, 1).le(3, 4, 1).txt(4, "node").b,
         [](const uint8_t* b, uint32_t l) {
             uint8_t a, bb, c;
             char t1[256];
             int32_t rc = nmsg_udp_get_primary_qsc_info_n(b, l, &a, &bb, &c, t1);
             return rc >= 0 && std::string(t1) != "node" ? -99 : rc;
         }});
    t.push_back({"watch EP block",
                 [](uint8_t* b, uint32_t c) {
                     // 58 bytes are fixed, two 2-byte text lengths among them, and the texts add 5
                     // and 2. Fields after the first text shift by its length and are not padded:
                     // with a 5-character name the first 64-bit value lands at the odd offset 17.
                     return nmsg_udp_fill_watch_ep_msg_cap(b, c, "inst1", 1, 2, 3, -4, 5, 6, 7, 0x0808,
                                                           0x0909, 0x0A0A, 0x0B0B, 12, 13, 14, "tx");
                 },
                 Bytes(58 + 5 + 2)
                     .le(0, 5, 2)
                     .txt(2, "inst1")
                     .le(7, 1, 1)
                     .le(8, 2, 1)
                     .le(9, 3, 1)
                     .le(10, (uint32_t)-4, 4)
                     .le(14, 5, 1)
                     .le(15, 6, 1)
                     .le(16, 7, 1)
                     .le(17, 0x0808, 8)
                     .le(25, 0x0909, 8)
                     .le(33, 0x0A0A, 8)
                     .le(41, 0x0B0B, 8)
                     .le(49, 12, 4)
                     .le(53, 13, 4)
                     .le(57, 14, 4)
                     .le(61, 2, 2)
                     .txt(63, "tx")
                     .b,
                 [](const uint8_t* b, uint32_t l) {
                     char i1[257], t2[257];
                     uint8_t f[6];
                     int32_t v, i[3];
                     uint64_t u[4];
                     int32_t rc =
                         nmsg_udp_get_watch_ep_msg_n(b, l, i1, &f[0], &f[1], &f[2], &v, &f[3], &f[4], &f[5],
                                                     &u[0], &u[1], &u[2], &u[3], &i[0], &i[1], &i[2], t2);
                     if (rc >= 0 && (std::string(i1) != "inst1" || std::string(t2) != "tx" || v != -4 ||
                                     u[3] != 0x0B0B || i[2] != 14))
                         return -99;
                     return rc;
                 }});
    t.push_back({"watch EP block, empty texts",
                 [](uint8_t* b, uint32_t c) {
                     // A null text and an empty one must give the same bytes, a zero length and
                     // nothing after it, which leaves just the 58 fixed bytes.
                     return nmsg_udp_fill_watch_ep_msg_cap(b, c, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, "");
                 },
                 Bytes(58).b,
                 [](const uint8_t* b, uint32_t l) {
                     // Every output pointer is null: the reader has to skip each one and still
                     // walk and check the whole block.
                     return nmsg_udp_get_watch_ep_msg_n(b, l, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr, nullptr, nullptr);
                 }});
    t.push_back({"primary global block",
                 [](uint8_t* b, uint32_t c) {
                     // The text length is 2 bytes here, so "grp" ends at 9 and the total is 4 + 2
                     // + 3 + 1 + 3 * 2 = 16. The -1 checks that a 16-bit field keeps its sign on
                     // the way back.
                     return nmsg_udp_fill_primary_global_msg_cap(b, c, 0x01020304, "grp", 5, -1, 7, 8);
                 },
                 Bytes(16)
                     .le(0, 0x01020304, 4)
                     .le(4, 3, 2)
                     .txt(6, "grp")
                     .le(9, 5, 1)
                     .le(10, 0xFFFF, 2)
                     .le(12, 7, 2)
                     .le(14, 8, 2)
                     .b,
                 [](const uint8_t* b, uint32_t l) {
                     int32_t v;
                     char g[257];
                     uint8_t f;
                     int16_t s[3];
                     int32_t rc = nmsg_udp_get_primary_global_msg_n(b, l, &v, g, &f, &s[0], &s[1], &s[2]);
                     return rc >= 0 && (s[0] != -1 || std::string(g) != "grp") ? -99 : rc;
                 }});
    t.push_back({"primary EP block, empty text",
                 [](uint8_t* b, uint32_t c) {
                     // The empty text leaves its 2-byte length at 0, so the single bytes start at
                     // 2 and the size is 2 + 4 + 4 * 8 = 38. The last value has eight different
                     // bytes, so any slip in byte order changes it.
                     return nmsg_udp_fill_primary_ep_msg_cap(b, c, "", 1, 2, 3, 4, 5, 6, 7,
                                                             0x0102030405060708ull);
                 },
                 Bytes(38)
                     .le(2, 1, 1)
                     .le(3, 2, 1)
                     .le(4, 3, 1)
                     .le(5, 4, 1)
                     .le(6, 5, 8)
                     .le(14, 6, 8)
                     .le(22, 7, 8)
                     .le(30, 0x0102030405060708ull, 8)
                     .b,
                 [](const uint8_t* b, uint32_t l) {
                     char g[257];
                     uint8_t f[4];
                     uint64_t u[4];
                     int32_t rc = nmsg_udp_get_primary_ep_msg_n(b, l, g, &f[0], &f[1], &f[2], &f[3], &u[0],
                                                                &u[1], &u[2], &u[3]);
                     return rc >= 0 && u[3] != 0x0102030405060708ull ? -99 : rc;
                 }});
    t.push_back({"monitor confirmation",
                 [](uint8_t* b, uint32_t c) {
                     // The value comes before the command here, as in the two broadcast builders;
                     // the other builders in this table take the command first. Both are integers,
                     // so the compiler accepts a swapped call. The size is a fixed 128 and the
                     // length word in the header stays 0.
                     return nmsg_udp_fill_monitor_confirm_msg_cap(b, c, 5, 46, "mon", "target", -3);
                 },
                 Bytes(128).hdr(46, 5, "mon", 0).txt(64, "target").le(80, (uint32_t)-3, 4).b,
                 [](const uint8_t* b, uint32_t l) {
                     int32_t val, env, v80;
                     int16_t cmd;
                     char n[17], n2[17];
                     int32_t rc = nmsg_udp_get_monitor_confirm_msg_n(b, l, 0, &val, &cmd, n, &env, n2, &v80);
                     return rc >= 0 && (v80 != -3 || std::string(n2) != "target" || cmd != 46) ? -99 : rc;
                 }});
    t.push_back({"server broadcast",
                 [](uint8_t* b, uint32_t c) {
                     // 64 + 4 + 2 = 70 bytes. With no reader given, the row checks the builder
                     // alone and the cutting test skips it.
                     return nmsg_upd_fill_svr_bro_msg_cap(b, c, 2, 47, "s", 0x01020304, 0xBEEF);
                 },
                 Bytes(70).hdr(47, 2, "s", 70).le(64, 0x01020304, 4).le(68, 0xBEEF, 2).b, nullptr});
    t.push_back({"public key",
                 [](uint8_t* b, uint32_t c) {
                     // Each key byte is different and has its top bit set, so a shifted copy or a
                     // signed extension would show.
                     uint8_t key[64];
                     for (int i = 0; i < 64; i++)
                         key[i] = (uint8_t)(0x80 + i);
                     return nmsg_udp_fill_pub_key_info_cap(b, c, 9, 1, "k", "keyname", key);
                 },
                 [] {
                     // Called on the spot because the 64 key bytes need a loop. The key has no
                     // count of its own and begins right after the name, at 66 + 7 = 73, which
                     // gives 73 + 64 = 137 bytes.
                     Bytes w(137);
                     w.hdr(9, 1, "k", 137).le(64, 7, 2).txt(66, "keyname");
                     for (int i = 0; i < 64; i++)
                         w.le(73 + i, 0x80 + i, 1);
                     return w.b;
                 }(),
                 [](const uint8_t* b, uint32_t l) {
                     char n[17];
                     uint8_t key[64];
                     // On success this reader returns the offset of the key, 73 here, rather than
                     // 0 or the message length.
                     int32_t rc = nmsg_udp_get_pub_key_info_n(b, l, n, key);
                     if (rc >= 0 && (rc != 73 || std::string(n) != "keyname" || key[63] != 0x80 + 63))
                         return -99;
                     return rc;
                 }});
    t.push_back({"mppctl update",
                 [](uint8_t* b, uint32_t c) {
                     // The byte count at 68 comes before the data, so the total is 72 + 3 = 75.
                     return nmsg_udp_fill_mppctl_update_msg_cap(b, c, 102, 0, "m", -7, 3,
                                                                (const uint8_t*)"\x01\x02\x03");
                 },
                 Bytes(75)
                     .hdr(102, 0, "m", 75)
                     .le(64, (uint32_t)-7, 4)
                     .le(68, 3, 4)
                     .le(72, 1, 1)
                     .le(73, 2, 1)
                     .le(74, 3, 1)
                     .b,
                 [](const uint8_t* b, uint32_t l) {
                     int32_t v;
                     // The reader does not copy the data; it gives the size and the offset inside
                     // the message, and the caller reads the 3 bytes at 72 from the buffer it
                     // passed in.
                     uint32_t d, off;
                     int32_t rc = nmsg_udp_get_mppctl_update_msg_n(b, l, &v, &d, &off);
                     return rc >= 0 && (d != 3 || off != 72 || v != -7) ? -99 : rc;
                 }});
    t.push_back(
        {"sql",
         [](uint8_t* b, uint32_t c) { return nmsg_udp_fill_sql_msg_cap(b, c, 1, 0, "i", 4, "select 1"); },
         Bytes(78).hdr(1, 0, "i", 78).le(64, 4, 4).le(68, 8, 2).txt(70, "select 1").b,
         [](const uint8_t* b, uint32_t l) {
             int32_t v;
             // 512 characters is the longest statement the reader accepts, plus one byte for the
             // terminator.
             char sql[513];
             int32_t rc = nmsg_udp_get_dw_sql_msg_n(b, l, &v, sql);
             return rc >= 0 && std::string(sql) != "select 1" ? -99 : rc;
         }});
    t.push_back({"dw stat",
                 [](uint8_t* b, uint32_t c) {
                     return nmsg_udp_fill_set_dw_stat_msg_cap(b, c, 217, 0, "i", 1, -2, 3);
                 },
                 Bytes(76).hdr(217, 0, "i", 76).le(64, 1, 4).le(68, (uint32_t)-2, 4).le(72, 3, 4).b,
                 [](const uint8_t* b, uint32_t l) {
                     int32_t x, y, z;
                     int32_t rc = nmsg_udp_get_dw_stat_msg_n(b, l, &x, &y, &z);
                     return rc >= 0 && y != -2 ? -99 : rc;
                 }});
    t.push_back({"rarch send",
                 [](uint8_t* b, uint32_t c) {
                     // The 64-bit value follows the 4-byte one directly, at 68, with no padding to
                     // a multiple of 8.
                     return nmsg_udp_fill_rarch_send_msg_cap(b, c, 5, 0, "i", 1, 0x1122334455667788ull);
                 },
                 Bytes(76).hdr(5, 0, "i", 76).le(64, 1, 4).le(68, 0x1122334455667788ull, 8).b, nullptr});
    t.push_back(
        {"hfs data send",
         [](uint8_t* b, uint32_t c) { return nmsg_udp_fill_hfs_data_send_msg_cap(b, c, 5, 0, "i", 77); },
         Bytes(68).hdr(5, 0, "i", 68).le(64, 77, 4).b, nullptr});
    t.push_back({"clear",
                 [](uint8_t* b, uint32_t c) { return nmsg_udp_fill_clear_msg_cap(b, c, 14, 0, "i", 5, 6); },
                 Bytes(72).hdr(14, 0, "i", 72).le(64, 5, 4).le(68, 6, 4).b,
                 [](const uint8_t* b, uint32_t l) {
                     int32_t x, y;
                     int32_t rc = nmsg_udp_get_clear_msg_n(b, l, &x, &y);
                     return rc >= 0 && y != 6 ? -99 : rc;
                 }});
    t.push_back(
        {"inst shutdown",
         [](uint8_t* b, uint32_t c) { return nmsg_udp_fill_inst_shutdown_msg_cap(b, c, 10, 0, "i", -5); },
         Bytes(68).hdr(10, 0, "i", 68).le(64, (uint32_t)-5, 4).b,
         [](const uint8_t* b, uint32_t l) {
             int32_t x;
             int32_t rc = nmsg_udp_get_inst_shutdown_msg_n(b, l, &x);
             return rc >= 0 && x != -5 ? -99 : rc;
         }});
    t.push_back({"chk login",
                 [](uint8_t* b, uint32_t c) { return nmsg_udp_fill_chk_login_msg_cap(b, c, 13, 0, "i", 8); },
                 Bytes(68).hdr(13, 0, "i", 68).le(64, 8, 4).b,
                 [](const uint8_t* b, uint32_t l) {
                     int32_t x;
                     int32_t rc = nmsg_udp_get_chk_login_msg_n(b, l, &x);
                     return rc >= 0 && x != 8 ? -99 : rc;
                 }});
    t.push_back(
        {"log info",
         [](uint8_t* b, uint32_t c) { return nmsg_udp_fill_log_info_cap(b, c, 40, 0, "i", "lg", "hello"); },
         Bytes(75).hdr(40, 0, "i", 75).le(64, 2, 2).txt(66, "lg").le(68, 5, 2).txt(70, "hello").b,
         [](const uint8_t* b, uint32_t l) {
             char n[17], t[257];
             uint16_t tl;
             int32_t rc = nmsg_udp_get_log_info_n(b, l, n, t, &tl);
             return rc >= 0 && (tl != 5 || std::string(t) != "hello" || std::string(n) != "lg") ? -99 : rc;
         }});
    t.push_back({"change MARCH, a 20-character slot sends 16",
                 [](uint8_t* b, uint32_t c) {
                     char names[2][17];
                     memcpy(names[0], "ABCDEFGHIJKLMNOPQ", 17); // no terminator in the first 17 bytes
                     // The copied terminator makes this a name of length 2, whereas the first slot
                     // has none and has to be stopped by the 16-character limit. Each name takes 2
                     // bytes of length plus its characters, so the message is 75 + 18 + 4 = 97
                     // bytes.
                     strcpy(names[1], "ar");
                     return nmsg_udp_fill_chg_march_msg_cap(b, c, 100, 0, "i", 3, 4, -5, 2, names);
                 },
                 Bytes(75 + 18 + 4)
                     .hdr(100, 0, "i", 97)
                     .le(64, 3, 4)
                     .le(68, 4, 1)
                     .le(69, (uint32_t)-5, 4)
                     .le(73, 2, 2)
                     .le(75, 16, 2)
                     .txt(77, "ABCDEFGHIJKLMNOP")
                     .le(93, 2, 2)
                     .txt(95, "ar")
                     .b,
                 [](const uint8_t* b, uint32_t l) {
                     int32_t x, z;
                     uint8_t y;
                     uint16_t k;
                     char names[2][17];
                     // The last argument is the number of 17-byte slots in `names`; a message
                     // holding more names than that is refused.
                     int32_t rc = nmsg_udp_get_chg_march_msg_n(b, l, &x, &y, &z, &k, names, 2);
                     return rc >= 0 && (k != 2 || std::string(names[0]) != "ABCDEFGHIJKLMNOP" ||
                                        std::string(names[1]) != "ar")
                                ? -99
                                : rc;
                 }});
    t.push_back({"check suspend",
                 [](uint8_t* b, uint32_t c) {
                     // The two arrays are sent interleaved, one element of each per step: 0x11 at
                     // 78, 0x33 at 86, 0x22 at 94, 0x44 at 102. Each pair adds 16 bytes to the 78
                     // before them, so two pairs give 110.
                     uint64_t a1[2] = {0x11, 0x22}, a2[2] = {0x33, 0x44};
                     return nmsg_udp_fill_check_suspend_msg_cap(b, c, 225, 0, "i", 9, "nm", -1, 2, a1, a2);
                 },
                 Bytes(78 + 32)
                     .hdr(225, 0, "i", 110)
                     .le(64, 9, 4)
                     .le(68, 2, 2)
                     .txt(70, "nm")
                     .le(72, 0xFFFFFFFF, 4)
                     .le(76, 2, 2)
                     .le(78, 0x11, 8)
                     .le(86, 0x33, 8)
                     .le(94, 0x22, 8)
                     .le(102, 0x44, 8)
                     .b,
                 [](const uint8_t* b, uint32_t l) {
                     // Preset to a non-zero status, so a reader that never reports success cannot
                     // pass.
                     int32_t st = 1, a, bb;
                     char n[17];
                     uint16_t k;
                     uint64_t a1[2], a2[2];
                     int32_t rc = nmsg_udp_parse_check_suspend_msg_n(b, l, &st, &a, n, &bb, &k, a1, a2, 2);
                     // This reader can refuse a message and still return a positive number, so the
                     // status decides and is turned into the error code that the two tests expect.
                     // On success the return value is the number of bytes read, 110.
                     if (st != 0)
                         return (int32_t)NMSG_E_BAD_MSG;
                     return rc >= 0 && (rc != 110 || a2[1] != 0x44 || bb != -1 || std::string(n) != "nm")
                                ? -99
                                : rc;
                 }});
    t.push_back({"watch global",
                 [](uint8_t* b, uint32_t c) {
                     // Three id words are sent, at 68, 76 and 84. The third text is null and takes
                     // just its zero length at 128, so the fourth starts at 130. The length word
                     // in the header stays 0 even though the message has 156 bytes.
                     const uint64_t id[3] = {0xA1, 0xA2, 0xA3};
                     return nmsg_udp_fill_watch_global_msg_cap(b, c, 202, 1, "w", "gp", id, 1, 2, 0x0303, 4,
                                                               5, 6, -7, 8, 9, 10, 11, 12, "t2", nullptr,
                                                               "t4", 13, 14, 15, "t5", "t6", -16);
                 },
                 Bytes(156)
                     .hdr(202, 1, "w", 0)
                     .le(64, 2, 2)
                     .txt(66, "gp")
                     .le(68, 0xA1, 8)
                     .le(76, 0xA2, 8)
                     .le(84, 0xA3, 8)
                     .le(92, 1, 1)
                     .le(93, 2, 1)
                     .le(94, 0x0303, 8)
                     .le(102, 4, 4)
                     .le(106, 5, 4)
                     .le(110, 6, 2)
                     .le(112, 0xFFF9, 2)
                     .le(114, 8, 2)
                     .le(116, 9, 4)
                     .le(120, 10, 2)
                     .le(122, 11, 1)
                     .le(123, 12, 1)
                     .le(124, 2, 2)
                     .txt(126, "t2")
                     .le(128, 0, 2)
                     .le(130, 2, 2)
                     .txt(132, "t4")
                     .le(134, 13, 4)
                     .le(138, 14, 4)
                     .le(142, 15, 4)
                     .le(146, 2, 2)
                     .txt(148, "t5")
                     .le(150, 2, 2)
                     .txt(152, "t6")
                     .le(154, 0xFFF0, 2)
                     .b,
                 [](const uint8_t* b, uint32_t l) {
                     int16_t cmd, s3, s4, s6, last;
                     int32_t val, i0, i1, i5, j[3];
                     char name[17], g[257], t2[257], t3[257], t4[257], t5[257], t6[257];
                     // One word more than the message carries: the reader fills the first three
                     // and has to set the fourth to 0, which is checked below.
                     uint64_t id[4], u;
                     uint8_t f[4];
                     uint16_t s2;
                     int32_t rc = nmsg_udp_get_watch_global_msg_n(
                         b, l, &cmd, &val, name, g, id, &f[0], &f[1], &u, &i0, &i1, &s2, &s3, &s4, &i5, &s6,
                         &f[2], &f[3], t2, t3, t4, &j[0], &j[1], &j[2], t5, t6, &last);
                     if (rc >= 0 && (rc != 156 || id[2] != 0xA3 || id[3] != 0 || last != -16 || s3 != -7 ||
                                     std::string(t3) != "" || std::string(t6) != "t6" || j[2] != 15))
                         return -99;
                     return rc;
                 }});
    t.push_back({"last log buffer",
                 [](uint8_t* b, uint32_t c) {
                     // An entry takes 1 + 8 + 8 = 17 bytes in the message, without the padding the
                     // struct has in memory, so entries have to be written field by field. The
                     // second one starts at 77 + 17 = 94, and the total is 74 + 3 + 34 = 111.
                     nmsg_log_buf_entry e[2] = {{1, 0x0202, 0x0303}, {4, 0x0505, 0x0606}};
                     return nmsg_udp_mdw_fill_last_log_buf_msg_cap(b, c, 103, 0, "i", 9, -2, "lnm", 2, e);
                 },
                 Bytes(74 + 3 + 34)
                     .hdr(103, 0, "i", 111)
                     .le(64, 9, 4)
                     .le(68, 0xFFFE, 2)
                     .le(70, 3, 2)
                     .txt(72, "lnm")
                     .le(75, 2, 2)
                     .le(77, 1, 1)
                     .le(78, 0x0202, 8)
                     .le(86, 0x0303, 8)
                     .le(94, 4, 1)
                     .le(95, 0x0505, 8)
                     .le(103, 0x0606, 8)
                     .b,
                 [](const uint8_t* b, uint32_t l) {
                     int32_t a;
                     int16_t bb;
                     char n[17];
                     uint16_t k;
                     nmsg_log_buf_entry e[2];
                     int32_t rc = nmsg_udp_mdw_get_last_log_buf_msg_n(b, l, &a, &bb, n, &k, e, 2);
                     // v2 of the second entry is the last field of the message, so it is right
                     // only if the name length and the 17-byte step are both right.
                     return rc >= 0 && (k != 2 || e[1].v2 != 0x0606 || std::string(n) != "lnm") ? -99 : rc;
                 }});
    return t;
}

TEST(SwatchMsg, EveryLayoutMatchesHandLaidBytesAndReadsBack)
{
    for (const Layout& row : layouts()) {
        // 16 spare bytes with a known pattern let a builder run over without leaving the vector;
        // the byte just after the message is checked for it below.
        std::vector<uint8_t> buf(row.want.size() + 16, 0xEE);
        int32_t l = row.build(buf.data(), (uint32_t)buf.size());
        expect_bytes(row.want, buf.data(), l, row.what);
        EXPECT_EQ(0xEE, buf[row.want.size()]) << row.what << ": wrote past its length";
        // One byte too little room is refused.
        std::vector<uint8_t> small(row.want.size() - 1);
        EXPECT_EQ(NMSG_E_BAD_MSG, row.build(small.data(), (uint32_t)small.size())) << row.what;
        if (row.read)
            EXPECT_GE(row.read(buf.data(), (uint32_t)row.want.size()), 0) << row.what;
    }
}

// Runs each reader on each shorter prefix of its message. A cut may be refused or accepted, but it
// must not return any other negative code, and what it accepts must carry the right values.
TEST(SwatchMsg, EveryReaderCutAtEveryLengthRefusesOrSucceedsWithinIt)
{
    for (const Layout& row : layouts()) {
        if (!row.read)
            continue;
        for (size_t cut = 0; cut < row.want.size(); cut++) {
            // An exact-size heap copy, so reading past the cut trips the address sanitizer.
            std::vector<uint8_t> part(row.want.begin(), row.want.begin() + (long)cut);
            // The empty prefix is passed as a null pointer, so a reader has to look at the length
            // before it touches the data.
            uint8_t* p = cut == 0 ? nullptr : part.data();
            int32_t rc = row.read(p, (uint32_t)cut);
            EXPECT_TRUE(rc == NMSG_E_BAD_MSG || rc >= 0) << row.what << " cut at " << cut << " rc " << rc;
            // -99 already fails the check above; this one adds the message that values were wrong.
            EXPECT_NE(-99, rc) << row.what << " cut at " << cut << " read wrong values";
        }
    }
}

// Follows one broadcast through build, envelope, unwrap and read, then feeds the reader a shorter,
// older message and finally each prefix of the full one.
TEST(SwatchMsg, SecondFormBroadcastNewAndOlderSenders)
{
    // Nearly every number spells its decimal offset in hex digits (0x68 goes to offset 68, -72 to
    // 72), so a misplaced field is easy to recognise.
    nmsg_bro2_fields f{0x01020304, 0x68, 0x70, -72, 0x76, 0x78, 0x80, 0x82, 0x86, 0x88, 0x90};
    int32_t arr[2] = {-1, 0x11223344};
    nmsg_bro_entry e{};
    e.v0 = 1;
    e.v1 = 0x0101010101010101ull;
    e.v2 = -2;
    e.v3 = 3;
    // Only the first id byte and the last key byte are set. They land at 125 and at 149 + 63 =
    // 212, which pins both ends of these 24-byte and 64-byte fields.
    e.id[0] = 0x1D;
    e.key[63] = 0x3F;
    // The text length is a field of its own and has to be set along with the characters. An entry
    // is 1 + 8 + 4 + 8 + 24 + 64 + 2 = 111 bytes plus its text.
    e.text_len = 4;
    memcpy(e.text, "abcd", 4);
    uint8_t buf[512];
    int32_t l = nmsg_upd_fill_svr2_bro_msg_cap(buf, sizeof buf, 5, 47, "s", &f, 2, arr, 1, &e);
    // 94 + 8 array + 2 count + 111 + 4 text.
    ASSERT_EQ(94 + 8 + 2 + 115, l);
    Bytes w(219);
    w.hdr(47, 5, "s", 219)
        .le(64, 0x01020304, 4)
        .le(68, 0x68, 2)
        .le(70, 0x70, 2)
        .le(72, (uint32_t)-72, 4)
        .le(76, 0x76, 2)
        .le(78, 0x78, 2)
        .le(80, 0x80, 2)
        .le(82, 0x82, 4)
        .le(86, 0x86, 2)
        .le(88, 0x88, 2)
        .le(90, 0x90, 2)
        .le(92, 2, 2)
        .le(94, 0xFFFFFFFF, 4)
        .le(98, 0x11223344, 4)
        .le(102, 1, 2)
        .le(104, 1, 1)
        .le(105, 0x0101010101010101ull, 8)
        .le(113, (uint32_t)-2, 4)
        .le(117, 3, 8)
        .le(125, 0x1D, 1)
        .le(149 + 63, 0x3F, 1)
        .le(213, 4, 2)
        .txt(215, "abcd");
    expect_bytes(w.b, buf, l, "second-form broadcast");

    // The envelope step comes first because it stores the end of the body, 219, at offset 31. The
    // reader goes by that offset to tell a full message from an older, shorter one.
    int32_t el = nmsg_udp_envelope_cap(buf, sizeof buf, (uint32_t)l, 0, nullptr, nullptr, 0, 0, nullptr);
    ASSERT_EQ(0, nmsg_udp_unenvelope(buf, (uint32_t)el));
    nmsg_bro2_fields g{};
    uint16_t k = 0, n = 0;
    int32_t ra[2];
    nmsg_bro_entry re[1];
    ASSERT_EQ(0, nmsg_upd_get_svr2_bro_msg_n(buf, (uint32_t)el, &g, &k, ra, 2, &n, re, 1));
    EXPECT_EQ(-72, g.i72);
    EXPECT_EQ(0x90, g.u90);
    EXPECT_EQ(2, k);
    EXPECT_EQ(0x11223344, ra[1]);
    ASSERT_EQ(1, n);
    EXPECT_STREQ("abcd", re[0].text);
    EXPECT_EQ(0x3F, re[0].key[63]);
    EXPECT_EQ(-2, re[0].v2);
    // One slot for two values: the reader refuses the message and does not hand back a shortened
    // array.
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_upd_get_svr2_bro_msg_n(buf, (uint32_t)el, &g, &k, ra, 1, &n, re, 1))
        << "more array values than room";

    // A longer entry text is refused.
    buf[213] = 129;
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_upd_get_svr2_bro_msg_n(buf, (uint32_t)el, &g, &k, ra, 2, &n, re, 1));

    // An older sender: the envelope starts at 70.
    uint8_t old[90] = {};
    nmsg_udp_fill_msg_header(old, 47, 0, "s");
    old[31] = 70;
    old[64] = 9;
    old[80] = 0x80;
    g = {};
    // Non-zero on entry, so the zeros expected below have to be written by the reader: an older
    // message has neither array nor entries.
    k = n = 7;
    ASSERT_EQ(0, nmsg_upd_get_svr2_bro_msg_n(old, sizeof old, &g, &k, ra, 2, &n, re, 1));
    EXPECT_EQ(9, g.i64);
    EXPECT_EQ(0x80, g.u80);
    // Fields from 82 on do not exist in a body that ends at 70 and get defaults. The 32-bit one
    // becomes 65535, not -1, while the 16-bit ones have all bits set, which equals -1 when read as
    // signed.
    EXPECT_EQ(65535, g.i82);
    EXPECT_EQ((int16_t)-1, (int16_t)g.u86);
    EXPECT_EQ((int16_t)-1, (int16_t)g.u88);
    EXPECT_EQ((int16_t)-1, (int16_t)g.u90);
    EXPECT_EQ(0, k);
    EXPECT_EQ(0, n);

    // Cut at every length.
    l = nmsg_upd_fill_svr2_bro_msg_cap(buf, sizeof buf, 5, 47, "s", &f, 2, arr, 1, &e);
    el = nmsg_udp_envelope_cap(buf, sizeof buf, (uint32_t)l, 0, nullptr, nullptr, 0, 0, nullptr);
    ASSERT_EQ(0, nmsg_udp_unenvelope(buf, (uint32_t)el));
    for (int32_t cut = 0; cut < el; cut++) {
        std::vector<uint8_t> part(buf, buf + cut);
        nmsg_bro2_fields keep{};
        // A marker in the output struct: whenever a cut message is refused, the struct must still
        // hold 77, so the reader may not store fields before it has checked the whole message.
        keep.i64 = 77;
        int32_t rc = nmsg_upd_get_svr2_bro_msg_n(cut == 0 ? nullptr : part.data(), (uint32_t)cut, &keep, &k,
                                                 ra, 2, &n, re, 1);
        // Success is allowed for a prefix too, but as exactly 0, since this reader does not return
        // a length.
        EXPECT_TRUE(rc == NMSG_E_BAD_MSG || rc == 0) << cut;
        if (rc != 0)
            EXPECT_EQ(77, keep.i64) << cut;
    }
}

TEST(SwatchMsg, QscBlockSizeFollowsItsTexts)
{
    // Two 16-byte texts take 38 bytes, more than the 37 callers used to reserve.
    const char* t16 = "0123456789abcdef";
    // Six fixed bytes plus the texts: 3 + 1 + 16 + 1 + 16 + 1 = 38. A null or empty text adds
    // nothing, which leaves the 6 expected on the next line.
    EXPECT_EQ(38, nmsg_udp_qsc_info_len_calc_texts(t16, t16));
    EXPECT_EQ(6, nmsg_udp_qsc_info_len_calc_texts(nullptr, ""));
    // The call without texts gives a constant, and two 16-byte texts need one byte more. Room for
    // a particular block has to come from the variant that takes the texts.
    EXPECT_EQ(37, nmsg_udp_qsc_info_len_calc()) << "the size reserved for one block";
    uint8_t buf[38];
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_fill_qsc_info_cap(buf, 37, 1, 2, 3, t16, t16, 4));
    EXPECT_EQ(38, nmsg_udp_fill_qsc_info_cap(buf, 38, 1, 2, 3, t16, t16, 4));
    char a[256], b[256];
    EXPECT_EQ(38, nmsg_udp_get_qsc_info_n(buf, 38, nullptr, nullptr, nullptr, a, b, nullptr));
    EXPECT_STREQ(t16, b);
}

// Each message here has enough bytes but breaks a limit on a text length or a count. The outputs
// hold known values beforehand, so a reader that stores first and checks later is caught.
TEST(SwatchMsg, ReaderLimitsLeaveOutputsUntouched)
{
    uint8_t buf[700] = {};
    // SQL text of 513 bytes.
    nmsg_udp_fill_msg_header(buf, 1, 0, "i");
    // The length bytes 0x01 and 0x02 make 0x0201 = 513. The text would end at 70 + 513 = 583,
    // inside the 700 bytes, so only the limit of 512 can refuse it.
    buf[68] = 0x01;
    buf[69] = 0x02; // 513
    int32_t v = 42;
    char sql[513] = "keep";
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_get_dw_sql_msg_n(buf, sizeof buf, &v, sql));
    EXPECT_EQ(42, v);
    EXPECT_STREQ("keep", sql);
    std::string s512(512, 's');
    // The builder refuses 513 characters too and does not cut them. The longest allowed text gives
    // 70 + 512 = 582 bytes.
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_fill_sql_msg_cap(buf, sizeof buf, 1, 0, "i", 1, (s512 + "s").c_str()));
    ASSERT_EQ(582, nmsg_udp_fill_sql_msg_cap(buf, sizeof buf, 1, 0, "i", 1, s512.c_str()));
    EXPECT_EQ(0, nmsg_udp_get_dw_sql_msg_n(buf, 582, &v, sql));
    EXPECT_EQ(s512, sql);

    // Check-suspend with a 17-character name: status -6006, returns 70.
    uint8_t cs[128] = {};
    nmsg_udp_fill_msg_header(cs, 225, 0, "i");
    cs[68] = 17;
    memcpy(cs + 70, "ABCDEFGHIJKLMNOPQ", 17);
    int32_t st = 0, a = 5;
    char n[17] = "x";
    uint16_t k = 9;
    // 70 is where the name starts, the point at which reading stopped. The return value looks like
    // success, so callers have to test the status; the outputs keep what they held.
    EXPECT_EQ(
        70, nmsg_udp_parse_check_suspend_msg_n(cs, sizeof cs, &st, &a, n, nullptr, &k, nullptr, nullptr, 0));
    EXPECT_EQ(NMSG_E_BAD_MSG, st);
    EXPECT_EQ(5, a);
    EXPECT_EQ(9, k);
    // In this message a name of 17 characters is refused when building, whereas the header name is
    // cut to 16 without an error.
    EXPECT_EQ(NMSG_E_BAD_MSG,
              nmsg_udp_fill_check_suspend_msg_cap(cs, sizeof cs, 225, 0, "i", 0, "ABCDEFGHIJKLMNOPQ", 0, 0,
                                                  nullptr, nullptr));

    // Change-MARCH with a 17-byte name and with more names than slots.
    uint8_t cm[128] = {};
    nmsg_udp_fill_msg_header(cm, 100, 0, "i");
    // One name is announced at 73, with a length of 17 at 75, one more than a slot can hold with
    // its terminator.
    cm[73] = 1;
    cm[75] = 17;
    char names[1][17] = {"keep"};
    EXPECT_EQ(NMSG_E_BAD_MSG,
              nmsg_udp_get_chg_march_msg_n(cm, sizeof cm, nullptr, nullptr, nullptr, &k, names, 1));
    EXPECT_STREQ("keep", names[0]);
    // Two names of one byte each: the first has its length at 75 and its character at 77, so the
    // length of the second is at 78.
    cm[73] = 2;
    cm[75] = 1;
    cm[78] = 1;
    EXPECT_EQ(NMSG_E_BAD_MSG,
              nmsg_udp_get_chg_march_msg_n(cm, sizeof cm, nullptr, nullptr, nullptr, &k, names, 1));
    // With a null `names` no slots are needed: the same message is now accepted and only the count
    // is reported.
    EXPECT_EQ(0, nmsg_udp_get_chg_march_msg_n(cm, sizeof cm, nullptr, nullptr, nullptr, &k, nullptr, 0));
    EXPECT_EQ(2, k);
}

TEST(SwatchMsg, MonitorMessageCarriesPidAndVersionOnlyForStartup)
{
    uint8_t key[64];
    for (int i = 0; i < 64; i++)
        key[i] = (uint8_t)i;
    const uint8_t data[3] = {7, 8, 9};
    uint8_t buf[512];
    // This builder adds the envelope itself, so its result is already scrambled and has to be
    // unwrapped before bytes are compared. The two envelope texts come first in the argument list,
    // followed by their lengths 2 and 3.
    int32_t l =
        nmsg_udp_fill_monitor_msg_cap(buf, sizeof buf, "t1", "tt2", 2, 3, key, 0x64, 172, 0x176, 11, 72, 212,
                                      "mon", "name90", 76, 80, 12345, 106, "text108", "abcd", 3, data, -8);
    // Body 188 + 4 + 4 + 3 = 199, then envelope 2 + 64 + 2 + 2 + 2 + 3.
    ASSERT_EQ(199 + 75, l);
    ASSERT_EQ(0, nmsg_udp_unenvelope(buf, (uint32_t)l));
    Bytes w(199);
    // The length word counts the envelope too, 274, while the bytes laid out here cover only the
    // 199 of the body. For command 212 the builder stores its own process id at 82 in place of the
    // 12345 passed in.
    w.hdr(212, 11, "mon", (uint32_t)l)
        .le(64, 0x64, 8)
        .le(72, 72, 4)
        .le(76, 76, 4)
        .le(80, 80, 2)
        .le(82, (uint64_t)getpid(), 8)
        .txt(90, "name90")
        .le(106, 106, 2)
        .txt(108, "text108")
        .le(172, 172, 4)
        .le(176, 0x176, 8)
        .le(184, 4, 4)
        .txt(188, "abcd")
        .le(192, 3, 4)
        .le(196, 7, 1)
        .le(197, 8, 1)
        .le(198, 9, 1)
        .le(27, (uint32_t)-8, 4)
        .le(31, 199, 2)
        .le(33, utl_version_to_number(utl_get_product_version()), 4);
    // The check byte depends on the sum over the whole datagram, so it is taken from the result
    // and not worked out by hand.
    w.b[4] = buf[4];
    expect_bytes(w.b, buf, 199, "monitor 212 body");
    // A version number of 0 would look the same as an unwritten field at 33, and the comparison
    // above would prove nothing there.
    EXPECT_NE(0u, utl_version_to_number(utl_get_product_version()));

    int16_t cmd;
    int32_t val, env, i72, i76, i172;
    uint64_t v64, pid, v176;
    uint16_t u80, u106, tl1, tl2;
    char name[17], n90[17], t108[65], t188[257], tail1[257], tail2[257];
    uint32_t dl, doff;
    uint8_t d[8], k[64];
    // Returns the full datagram length, envelope included. The data bytes are both copied into
    // `d`, limited by the size passed after it, and reported by length and offset.
    ASSERT_EQ(l, nmsg_udp_get_monitor_msg_n(buf, (uint32_t)l, &cmd, &val, name, &env, &v64, &i72, &i76, &u80,
                                            &pid, n90, &u106, t108, &i172, &v176, t188, &dl, &doff, d,
                                            sizeof d, k, tail1, &tl1, tail2, &tl2));
    EXPECT_EQ(212, cmd);
    EXPECT_EQ(-8, env);
    EXPECT_EQ((uint64_t)getpid(), pid);
    EXPECT_STREQ("text108", t108);
    EXPECT_STREQ("abcd", t188);
    EXPECT_EQ(3u, dl);
    EXPECT_EQ(196u, doff);
    EXPECT_EQ(9, d[2]);
    EXPECT_EQ(0, memcmp(k, key, 64));
    EXPECT_STREQ("t1", tail1);
    EXPECT_STREQ("tt2", tail2);
    EXPECT_EQ(3, tl2);

    // Any other command keeps the caller's value at 82 and leaves offset 33 zero.
    l = nmsg_udp_fill_monitor_msg_cap(buf, sizeof buf, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 201,
                                      "m", "", 0, 0, 4242, 0, nullptr, nullptr, 0, nullptr, 0);
    // Null texts and no data leave 188 + 4 = 192 body bytes, and an envelope without key or texts
    // adds 6.
    ASSERT_EQ(192 + 6, l);
    ASSERT_EQ(0, nmsg_udp_unenvelope(buf, (uint32_t)l));
    EXPECT_EQ(0, buf[33] | buf[34] | buf[35] | buf[36]);
    // 4242 is 0x1092, so 0x92 is stored at 82 and 0x10 at 83.
    EXPECT_EQ(4242 & 0xFF, buf[82]);
    EXPECT_EQ(4242 >> 8, buf[83]);

    // Cut at every length: refused or within bounds, never a read past the end.
    l = nmsg_udp_fill_monitor_msg_cap(buf, sizeof buf, "t1", "tt2", 2, 3, key, 0x64, 172, 0x176, 11, 72, 212,
                                      "mon", "name90", 76, 80, 12345, 106, "text108", "abcd", 3, data, -8);
    ASSERT_EQ(0, nmsg_udp_unenvelope(buf, (uint32_t)l));
    for (int32_t cut = 0; cut < l; cut++) {
        std::vector<uint8_t> part(buf, buf + cut);
        int32_t keep = 77;
        // Stricter than the table test: every prefix has to be refused, down to the one that lacks
        // only the last byte. All outputs but the value are null, and the value must keep its 77.
        EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_get_monitor_msg_n(
                                      cut == 0 ? nullptr : part.data(), (uint32_t)cut, nullptr, &keep,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr))
            << cut;
        EXPECT_EQ(77, keep);
    }
    // The body of 199 fits into 270 bytes but the whole datagram of 274 does not, so the envelope
    // has to be counted in the capacity check.
    EXPECT_EQ(NMSG_E_BAD_MSG,
              nmsg_udp_fill_monitor_msg_cap(buf, 270, "t1", "tt2", 2, 3, key, 0, 0, 0, 0, 0, 212, "m", "", 0,
                                            0, 0, 0, "", "abcd", 3, data, 0));
}

// The documented forms take no capacity and no received length: a message is read as far
// as the total length in its header (fixed-length messages by their length), and builders
// write exactly the message.
TEST(SwatchMsg, DocumentedFormsReadTheLengthTheHeaderGives)
{
    // Holds exactly 70 + 5 bytes, because this form is not told the capacity: the caller must
    // provide room for the complete message.
    std::vector<uint8_t> sql(70 + 5, 0xEE);
    ASSERT_EQ(75, nmsg_udp_fill_sql_msg(sql.data(), 1, 9, "inst", -3, "sel 1"));
    int32_t v = 0;
    char text[NMSG_UDP_SQL_MAX + 1];
    ASSERT_EQ(0, nmsg_udp_get_dw_sql_msg(sql.data(), &v, text));
    EXPECT_EQ(-3, v);
    EXPECT_STREQ("sel 1", text);
    int16_t cmd = 0;
    char name[17];
    ASSERT_EQ(0, nmsg_udp_get_msg_header(sql.data(), &cmd, &v, name, nullptr, nullptr));
    EXPECT_EQ(1, cmd);
    EXPECT_STREQ("inst", name);
    sql[0] = 74; // the header says the text ends one byte early
    v = 77;
    // The text runs from 70 to the end at 75, so a header length of 74 cuts off its last
    // character. The vector still holds that byte, but the header's length is the limit, and the
    // value stays at 77.
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_get_dw_sql_msg(sql.data(), &v, text));
    EXPECT_EQ(77, v);
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_get_dw_sql_msg(nullptr, &v, text));

    // The confirmation leaves the header's length at 0: it reads by its fixed 128 bytes.
    std::vector<uint8_t> conf(NMSG_UDP_MON_CONFIRM_LEN);
    ASSERT_EQ(128, nmsg_udp_fill_monitor_confirm_msg(conf.data(), 6, 46, "m", "n64", 80));
    int32_t v80 = 0;
    ASSERT_EQ(0, nmsg_udp_get_monitor_confirm_msg(conf.data(), 0, &v, &cmd, name, nullptr, text, &v80));
    EXPECT_EQ(80, v80);
    EXPECT_STREQ("n64", text);

    // The second-form broadcast field by field, enveloped, and read back.
    nmsg_bro_entry e{};
    e.v0 = 1;
    e.text_len = 4;
    memcpy(e.text, "abcd", 4);
    const int32_t arr[2] = {-1, 0x11223344};
    // The 6 spare bytes are for the envelope added below, three empty 2-byte counts.
    std::vector<uint8_t> bro(219 + 6, 0xEE);
    int32_t l = nmsg_upd_fill_svr2_bro_msg(bro.data(), 5, 47, "s", 0x01020304, 0x68, 0x70, -72, 0x76, 0x78,
                                           0x80, 0x82, 0x86, 0x88, 0x90, 2, arr, 1, &e);
    ASSERT_EQ(219, l);
    nmsg_bro2_fields f{0x01020304, 0x68, 0x70, -72, 0x76, 0x78, 0x80, 0x82, 0x86, 0x88, 0x90};
    std::vector<uint8_t> bounded(219);
    ASSERT_EQ(219, nmsg_upd_fill_svr2_bro_msg_cap(bounded.data(), 219, 5, 47, "s", &f, 2, arr, 1, &e));
    // Both forms must produce the same bytes. This has to be compared before the envelope goes on,
    // as that step scrambles the buffer and fills in header fields.
    EXPECT_EQ(0, memcmp(bounded.data(), bro.data(), 219));
    ASSERT_EQ(225, nmsg_udp_envelope(bro.data(), (uint32_t)l, 0, nullptr, nullptr, 0, 0, nullptr));
    // After this the header is readable again and its length word says 225, which the next call
    // uses as the limit since it receives no length.
    ASSERT_EQ(0, nmsg_udp_unenvelope(bro.data(), 225));
    int32_t i72 = 0, i82 = 0;
    uint16_t u90 = 0, k = 0, n = 0;
    int32_t ra[2] = {};
    nmsg_bro_entry re[1];
    // This form is not told how many slots `ra` and `re` have, so the caller must provide enough
    // for the counts in the message, here 2 and 1. Fields passed as null are skipped.
    ASSERT_EQ(0, nmsg_upd_get_svr2_bro_msg(bro.data(), nullptr, nullptr, nullptr, &i72, nullptr, nullptr,
                                           nullptr, &i82, nullptr, nullptr, &u90, &k, ra, &n, re));
    EXPECT_EQ(-72, i72);
    EXPECT_EQ(0x82, i82);
    EXPECT_EQ(0x90, u90);
    EXPECT_EQ(2, k);
    EXPECT_EQ(0x11223344, ra[1]);
    EXPECT_EQ(1, n);
    EXPECT_STREQ("abcd", re[0].text);
}

} // namespace

} // namespace rvi_t_swatch_msg_test

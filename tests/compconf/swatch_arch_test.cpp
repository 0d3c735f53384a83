// Archive, redo-apply progress, last-recovery and apply-statistics blocks against hand-laid bytes.
#include "compconf/swatch_arch.h"
#include "support/le_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string.h>
#include <string>
#include <vector>

namespace rvi_t_swatch_arch_test { // own names: the test programs are unity builds

namespace {

// Expected message under construction. It starts as zeros, so an offset the test never sets is
// itself a check that the filler sends zero there. The setters return the object, so a layout can
// be chained in byte order.
struct Bytes {
    std::vector<uint8_t> b;
    explicit Bytes(size_t n) : b(n, 0) {}
    // Puts the low width bytes of v at an absolute offset, least significant byte first. Negative
    // 32-bit values are passed as (uint32_t)-2 and the like. The width must be at least 1, and
    // at() throws when the last byte of the field lies beyond the message.
    Bytes& le(size_t off, uint64_t v, int width)
    {
        b.at(off + width - 1); // the layout stays inside the message
        lebytes::put_le(&b[off], v, width);
        return *this;
    }
    // Copies the characters without a terminator, as texts travel in these messages. The caller
    // must keep the whole text inside the message, since at() looks at its first byte alone.
    Bytes& txt(size_t off, const char* s)
    {
        memcpy(&b.at(off), s, strlen(s));
        return *this;
    }
};

// Compares the length before any byte, so a filler that returned an error code or a short length
// fails here and the loop is not entered. The ASSERT leaves just this helper; the calling test
// goes on.
void expect_bytes(const std::vector<uint8_t>& want, const uint8_t* got, int32_t got_len, const char* what)
{
    ASSERT_EQ((int32_t)want.size(), got_len) << what;
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(want[i], got[i]) << what << " byte " << i;
}

// Every reader cut short anywhere refuses (or reads a shorter valid prefix) and never overreads.
void cut_everywhere(const std::vector<uint8_t>& msg,
                    const std::function<int32_t(const uint8_t*, uint32_t)>& rd, const char* what)
{
    for (size_t cut = 0; cut < msg.size(); cut++) {
        // The copy holds exactly cut bytes, so a read past the cut leaves its allocation and a
        // memory checker can catch it. Cutting the original in place would hide such a read.
        std::vector<uint8_t> part(msg.begin(), msg.begin() + (long)cut);
        // Length 0 comes with a null pointer, so a reader must test the length before it touches
        // the first byte.
        int32_t rc = rd(cut == 0 ? nullptr : part.data(), (uint32_t)cut);
        // A success is accepted as long as the reader claims no more bytes than it was given. This
        // also admits readers that return 0 instead of a length.
        EXPECT_TRUE(rc == NMSG_E_BAD_MSG || (rc >= 0 && (size_t)rc <= cut)) << what << " cut " << cut;
    }
}

// Gives the fields distinct values, so two swapped fields or a wrong offset change the bytes, and
// negative ones where the sign matters. The three-letter text makes the encoded block 147 + 3 =
// 150 bytes; the full-form test relies on that 150 in its entry size.
nmsg_arch_send_stat sample_send()
{
    nmsg_arch_send_stat s{};
    s.state = 0x51;
    s.v1 = -2;
    strcpy(s.text, "dst");
    s.v2 = 0x0A0B0C0D;
    for (int i = 0; i < 6; i++)
        s.a[i] = 0x100 + i;
    s.b[0] = -3;
    s.b[1] = 4;
    for (int i = 0; i < 4; i++)
        s.c[i] = 0x200 + i;
    s.d0 = -5;
    s.d1 = 0xFFFFFFF0u;
    for (int i = 0; i < 5; i++)
        s.e[i] = 0x300 + i;
    return s;
}

// Checks the send block in both directions. The text is stored as a two-byte length and its
// characters, so the offsets of the fields after it hold for a text of three letters and move with
// its length.
TEST(SwatchArch, SendInfoBlockLayout)
{
    nmsg_arch_send_stat s = sample_send();
    uint8_t buf[200];
    int32_t l = nmsg_udp_arch_send_info_fill_cap(buf, sizeof buf, &s);
    Bytes w(150);
    // The text length sits at 5 and the text at 7, so the next field starts at 7 + 3 = 10.
    w.le(0, 0x51, 1).le(1, (uint32_t)-2, 4).le(5, 3, 2).txt(7, "dst").le(10, 0x0A0B0C0D, 4);
    for (int i = 0; i < 6; i++)
        w.le(14 + 8 * i, 0x100 + i, 8);
    // Six 8-byte values from 14 end at 14 + 48 = 62, where the two signed 4-byte values follow.
    w.le(62, (uint32_t)-3, 4).le(66, 4, 4);
    for (int i = 0; i < 4; i++)
        w.le(70 + 8 * i, 0x200 + i, 8);
    w.le(102, (uint32_t)-5, 4).le(106, 0xFFFFFFF0u, 4);
    for (int i = 0; i < 5; i++)
        w.le(110 + 8 * i, 0x300 + i, 8);
    expect_bytes(w.b, buf, l, "send info, 147 + L");
    nmsg_arch_send_stat g{};
    ASSERT_EQ(150, nmsg_udp_arch_send_info_get_n(buf, 150, &g));
    EXPECT_STREQ("dst", g.text);
    EXPECT_EQ(0xFFFFFFF0u, g.d1);
    EXPECT_EQ(0x304u, g.e[4]);
    // One byte less than the 150 needed must be refused rather than answered with a shortened
    // block.
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_arch_send_info_fill_cap(buf, 149, &s));
    // The null record makes the reader walk and check the lengths without storing anything.
    cut_everywhere(
        w.b, [](const uint8_t* b, uint32_t n) { return nmsg_udp_arch_send_info_get_n(b, n, nullptr); },
        "send info");
}

// Covers the entry form with a type byte and no send block, the mode that selects which entries
// travel, and the two limits: records offered by the caller and instances in an entry.
TEST(SwatchArch, ShortFormEntriesAndCounts)
{
    nmsg_arch_stat d[2]{};
    d[0].n_inst = 16;
    for (int i = 0; i < 16; i++) {
        // The slot size of 17 is 16 name characters and a terminator; the terminator does not
        // travel.
        snprintf(d[0].inst_names[i], 17, "inst%02d", i);
        d[0].inst_flags[i] = (uint8_t)(0x40 + i);
    }
    strcpy(d[0].dest_name, "dest0");
    d[0].pos = 0x0102030405060708ull;
    d[0].state1 = 7;
    d[0].state2 = 8;
    d[0].last = -3;
    d[1].n_inst = 1;
    strcpy(d[1].inst_names[0], "only");
    strcpy(d[1].dest_name, "d1");
    uint8_t types[2] = {0x21, 0x22};
    // The 0xEE prefill exposes bytes the filler skips, such as the padding behind a short name,
    // because the expected message has zeros there.
    std::vector<uint8_t> buf(1000, 0xEE);

    // One entry of 16 instances: 6 + 301.
    int32_t l = nmsg_udp_fill_arch_info_ex_cap(buf.data(), 1000, -1, 1, 0, 0, types, d);
    // 301 is 1 type byte, 1 instance count, a 16-byte name slot, 16 instances of 17 bytes, 8 for
    // the position and 3 single bytes.
    ASSERT_EQ(6 + 301, l);
    // The calculator is given no instance counts, and its result equals the size with a full entry
    // of 16 instances.
    EXPECT_EQ(307, nmsg_udp_arch_info_len_calc_ex(1));
    Bytes w(307);
    w.le(0, 0xFFFF, 2).le(2, 1, 2).le(4, 0, 2).le(6, 0x21, 1).le(7, 16, 1).txt(8, "dest0");
    for (int i = 0; i < 16; i++) {
        char n[17];
        snprintf(n, sizeof n, "inst%02d", i);
        // An instance takes 17 bytes, a zero-padded 16-byte name and then its flag, so number 15
        // starts at 24 + 255 = 279 and its flag is at 295.
        w.txt(24 + 17 * i, n).le(24 + 17 * i + 16, 0x40 + i, 1);
    }
    // The last field is cut to a single byte, so -3 goes out as 0xFD.
    w.le(296, 0x0102030405060708ull, 8).le(304, 7, 1).le(305, 8, 1).le(306, 0xFD, 1);
    expect_bytes(w.b, buf.data(), l, "short form with a 16-instance entry");
    nmsg_arch_stat g[2]{};
    uint8_t gt[2];
    int16_t v;
    uint16_t a, b;
    // The mode is an argument because the six header bytes hold just the leading value and the two
    // counts. Reader and filler must be given the same one.
    ASSERT_EQ(307, nmsg_udp_get_arch_info_ex_n(buf.data(), 307, 0, &v, &a, &b, gt, g, 2));
    EXPECT_EQ(-3, g[0].last) << "the low byte reads back signed";
    EXPECT_STREQ("inst15", g[0].inst_names[15]);
    EXPECT_EQ(0x4F, g[0].inst_flags[15]);
    cut_everywhere(
        w.b,
        [](const uint8_t* p, uint32_t n) {
            nmsg_arch_stat r[2];
            uint8_t t[2];
            return nmsg_udp_get_arch_info_ex_n(p, n, 0, nullptr, nullptr, nullptr, t, r, 2);
        },
        "short form");

    // A = 0, B = 2: mode 1 carries both entries, mode 0 none.
    l = nmsg_udp_fill_arch_info_ex_cap(buf.data(), 1000, 0, 0, 2, 1, types, d);
    // The second entry has one instance and takes 46 bytes, which makes 353 in total.
    ASSERT_EQ(6 + 301 + (1 + 1 + 16 + 17 + 8 + 1 + 2), l);
    ASSERT_EQ(l, nmsg_udp_get_arch_info_ex_n(buf.data(), (uint32_t)l, 1, &v, &a, &b, gt, g, 2));
    EXPECT_EQ(0x22, gt[1]);
    EXPECT_STREQ("only", g[1].inst_names[0]);
    EXPECT_EQ(6, nmsg_udp_fill_arch_info_ex_cap(buf.data(), 1000, 0, 0, 2, 0, types, d));
    // l is still 353, because the header-only fill above did not assign it. Two announced entries
    // against room for one record must be refused.
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_get_arch_info_ex_n(buf.data(), (uint32_t)l, 1, &v, &a, &b, gt, g, 1))
        << "more entries than records";

    // An instance count above 16 is refused and the records stay as they were.
    l = nmsg_udp_fill_arch_info_ex_cap(buf.data(), 1000, 0, 1, 0, 0, types, &d[1]);
    // Byte 7 is the instance count of the first entry, after the 6-byte header and the type byte.
    buf[7] = 17;
    // A marker value, so a reader that stored part of a record before refusing would be noticed.
    g[0].pos = 99;
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_get_arch_info_ex_n(buf.data(), (uint32_t)l, 0, &v, &a, &b, gt, g, 2));
    EXPECT_EQ(99u, g[0].pos);
}

// Covers three messages built from the same entry: a typed list followed by an untyped one, a
// typed list alone, and an untyped list followed by pairs of 64-bit values.
TEST(SwatchArch, FullSyncAndSubscriberForms)
{
    nmsg_arch_stat d{};
    d.n_inst = 1;
    strcpy(d.inst_names[0], "i0");
    strcpy(d.dest_name, "dd");
    d.pos = 5;
    d.state1 = 6;
    nmsg_arch_send_stat s = sample_send();
    uint8_t type = 9;
    std::vector<uint8_t> buf(2000);
    // Comes to 193: instance count, name slot, one instance, position, a single state byte and the
    // 150-byte send block. The typed lists add one byte for each entry.
    const int32_t entry = 1 + 16 + 17 + 8 + 1 + 150; // without type byte
    int32_t l = nmsg_udp_fill_arch_info_cap(buf.data(), 2000, 3, 1, &type, &d, &s, 1, &d, &s);
    ASSERT_EQ(2 + 2 + (1 + entry) + 2 + entry, l);
    EXPECT_EQ(9, buf[4]);
    // With an entry of 193 bytes the second count is at 4 + 1 + 193 = 198 and its first entry at
    // 200.
    EXPECT_EQ(1, buf[4 + 1 + entry]) << "count B after the typed entries";
    EXPECT_EQ(1, buf[4 + 1 + entry + 2]) << "B entry starts with the instance count, no type byte";
    nmsg_arch_stat ra{}, rb{};
    nmsg_arch_send_stat sa{}, sb{};
    uint8_t gt = 0;
    int16_t v;
    uint16_t a, b;
    ASSERT_EQ(l,
              nmsg_udp_get_arch_info_n(buf.data(), (uint32_t)l, &v, &a, &gt, &ra, &sa, 1, &b, &rb, &sb, 1));
    EXPECT_EQ(9, gt);
    EXPECT_STREQ("dst", sb.text);
    EXPECT_EQ(5u, rb.pos);
    EXPECT_EQ(960 + 958 * 6 + 260 * 2 + 12, nmsg_udp_arch_info_len_calc(1, 2, 2, 2));
    // Trims the 2000-byte buffer to the message, so the cuts end where the message does.
    std::vector<uint8_t> msg(buf.begin(), buf.begin() + l);
    cut_everywhere(
        msg,
        [](const uint8_t* p, uint32_t n) {
            // Both lists are read into the same one-record arrays, which is enough because the
            // return code is what counts here.
            nmsg_arch_stat r[1];
            nmsg_arch_send_stat q[1];
            uint8_t t[1];
            return nmsg_udp_get_arch_info_n(p, n, nullptr, nullptr, t, r, q, 1, nullptr, r, q, 1);
        },
        "full form");

    l = nmsg_udp_fill_sync_arch_info_cap(buf.data(), 2000, 1, &type, &d, &s);
    ASSERT_EQ(2 + 1 + entry, l);
    uint16_t n = 0;
    ASSERT_EQ(l, nmsg_udp_get_sync_arch_info_n(buf.data(), (uint32_t)l, &n, &gt, &ra, &sa, 1));
    EXPECT_EQ(1, n);

    // The two arrays are sent as pairs, not one after the other: 11, 21, 12, 22.
    uint64_t a1[2] = {11, 12}, a2[2] = {21, 22};
    l = nmsg_udp_fill_subscb_arch_info_cap(buf.data(), 2000, 1, &d, &s, -4, 2, a1, a2);
    ASSERT_EQ(2 + entry + 2 + 2 + 32, l);
    Bytes tail(36);
    // The tail starts after the count and the entry, at 195. It holds -4 as 0xFFFC, the number of
    // pairs, and then the pairs.
    tail.le(0, 0xFFFC, 2).le(2, 2, 2).le(4, 11, 8).le(12, 21, 8).le(20, 12, 8).le(28, 22, 8);
    EXPECT_EQ(0, memcmp(tail.b.data(), buf.data() + 2 + entry, 36));
    uint64_t g1[2], g2[2];
    uint16_t k;
    ASSERT_EQ(l,
              nmsg_udp_get_subscb_arch_info_n(buf.data(), (uint32_t)l, &n, &ra, &sa, 1, &v, &k, g1, g2, 2));
    EXPECT_EQ(-4, v);
    EXPECT_EQ(22u, g2[1]);
    // The record still fits, but there is room for one pair and the message has two.
    EXPECT_EQ(NMSG_E_BAD_MSG,
              nmsg_udp_get_subscb_arch_info_n(buf.data(), (uint32_t)l, &n, &ra, &sa, 1, &v, &k, g1, g2, 1));
}

// Covers two messages whose own data begin at byte 64. The names reader returns 0 on success,
// while the parallel-send functions return the message length.
TEST(SwatchArch, ArchiveNamesAndParallelSend)
{
    // After the count at 64, an entry is a length byte, two flag bytes and the unpadded name. The
    // first takes 65 to 70, so the second starts at 71 and its one-letter name ends the message at
    // 74.
    Bytes w(64 + 1 + 2 * (1 + 2) + 3 + 1);
    w.le(5, 210, 2)
        .le(64, 2, 1)
        .le(65, 3, 1)
        .le(66, 1, 1)
        .le(67, 2, 1)
        .txt(68, "abc")
        .le(71, 1, 1)
        .le(72, 3, 1)
        .le(73, 4, 1)
        .txt(74, "z");
    w.b.resize(75);
    int16_t cmd;
    uint8_t m;
    // The names reader is passed no capacity, so the caller has to provide eight slots, each with
    // room for 16 characters and a terminator.
    char names[8][17];
    uint8_t f1[8], f2[8];
    ASSERT_EQ(0, nmsg_udp_get_arch_arr_info_n(w.b.data(), 75, &cmd, &m, names, f1, f2));
    EXPECT_EQ(210, cmd);
    EXPECT_EQ(2, m);
    EXPECT_STREQ("abc", names[0]);
    EXPECT_STREQ("z", names[1]);
    EXPECT_EQ(4, f2[1]);
    cut_everywhere(
        w.b,
        [](const uint8_t* p, uint32_t n) {
            char nm[8][17];
            uint8_t a[8], b[8];
            return nmsg_udp_get_arch_arr_info_n(p, n, nullptr, nullptr, nm, a, b);
        },
        "archive names");
    // Nine is one more than the arrays hold. The refusal must leave the count output at its marker
    // 77.
    w.b[64] = 9;
    m = 77;
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_get_arch_arr_info_n(w.b.data(), 75, &cmd, &m, names, f1, f2));
    EXPECT_EQ(77, m);
    // An empty list is valid: the call succeeds and the count is set to 0.
    w.b[64] = 0;
    EXPECT_EQ(0, nmsg_udp_get_arch_arr_info_n(w.b.data(), 75, &cmd, &m, names, f1, f2));
    EXPECT_EQ(0, m);

    uint8_t buf[128];
    ASSERT_EQ(72, nmsg_udp_fill_arch_send_pll_msg_cap(buf, sizeof buf, 210, 1, "i", -6, "ds"));
    // The length 72 is 64 + 4 for the value + 2 for the text length + 2 for "ds", and it is also
    // stored in the first bytes of the message.
    EXPECT_EQ(72, buf[0]);
    EXPECT_EQ(0xFA, buf[64]);
    EXPECT_EQ(2, buf[68]);
    EXPECT_EQ('d', buf[70]);
    int32_t v;
    char dest[17];
    ASSERT_EQ(72, nmsg_udp_get_arch_send_pll_msg_n(buf, 72, &v, dest));
    EXPECT_STREQ("ds", dest);
    // One character more than dest can take with its terminator. The length 128 leaves room for 70
    // + 17 = 87 bytes, so the end of the buffer is not the cause of the refusal.
    buf[68] = 17;
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_get_arch_send_pll_msg_n(buf, 128, &v, dest));
}

// With no nodes both blocks stop after the node count. With nodes, 6 more bytes of values and 16
// bytes for each node follow, so three nodes give 10 + 6 + 48 = 64, or 2 + 6 + 48 = 56 for the
// primary form.
TEST(SwatchArch, RedoApplyProgressBlocks)
{
    uint64_t a1[3] = {0x11, 0x12, 0x13}, a2[3] = {0x21, 0x22, 0x23};
    uint8_t buf[128];
    EXPECT_EQ(10, nmsg_rlog_apply_info_calc(0));
    EXPECT_EQ(64, nmsg_rlog_apply_info_calc(3));
    EXPECT_EQ(2, nmsg_primary_rlog_apply_info_calc(0));
    EXPECT_EQ(56, nmsg_primary_rlog_apply_info_calc(3));

    // With a node count of 0 the values 5 and 6 are not sent, and null arrays are accepted.
    ASSERT_EQ(10, nmsg_rlog_apply_info_fill_cap(buf, sizeof buf, 0xA0A1A2A3, -1, 0, 5, 6, nullptr, nullptr));
    EXPECT_EQ(0, memcmp(buf, "\xA3\xA2\xA1\xA0\xFF\xFF\xFF\xFF\x00\x00", 10));
    uint64_t g1[3] = {99, 99, 99}, g2[3] = {99, 99, 99};
    uint32_t v0;
    // 42 marks the output that must stay untouched when the block has no nodes.
    int32_t v1, v2 = 42;
    uint8_t n, v3;
    ASSERT_EQ(10, nmsg_rlog_apply_info_parse_n(buf, 10, &v0, &v1, &n, &v2, &v3, g1, g2, 3));
    EXPECT_EQ(0, n);
    EXPECT_EQ(99u, g1[0]) << "arrays untouched with no nodes";
    EXPECT_EQ(42, v2);

    ASSERT_EQ(64, nmsg_rlog_apply_info_fill_cap(buf, sizeof buf, 1, 2, 3, -7, 0x1234, a1, a2));
    Bytes w(64);
    // The last value occupies two bytes, yet the parser returns one, so 0x1234 is read back as
    // 0x34.
    w.le(0, 1, 4).le(4, 2, 4).le(8, 3, 2).le(10, (uint32_t)-7, 4).le(14, 0x1234, 2);
    for (int i = 0; i < 3; i++)
        w.le(16 + 16 * i, a1[i], 8).le(24 + 16 * i, a2[i], 8);
    expect_bytes(w.b, buf, 64, "progress with 3 nodes");
    ASSERT_EQ(64, nmsg_rlog_apply_info_parse_n(buf, 64, &v0, &v1, &n, &v2, &v3, g1, g2, 3));
    EXPECT_EQ(0x34, v3) << "low byte";
    EXPECT_EQ(0x23u, g2[2]);
    cut_everywhere(
        w.b,
        [](const uint8_t* p, uint32_t l) {
            uint64_t x[3], y[3];
            return nmsg_rlog_apply_info_parse_n(p, l, nullptr, nullptr, nullptr, nullptr, nullptr, x, y, 3);
        },
        "progress");
    // Three nodes do not fit arrays of two, whatever the length of the message.
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_rlog_apply_info_parse_n(buf, 64, &v0, &v1, &n, &v2, &v3, g1, g2, 2));
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_rlog_apply_info_fill_cap(buf, 63, 1, 2, 3, -7, 0x1234, a1, a2));

    ASSERT_EQ(56, nmsg_primary_rlog_apply_info_fill_cap(buf, sizeof buf, 3, 8, 0x0109, a1, a2));
    Bytes p(56);
    // The primary form lacks the two leading 4-byte values, so its fields lie 8 bytes lower than
    // in the block above.
    p.le(0, 3, 2).le(2, 8, 4).le(6, 0x0109, 2);
    for (int i = 0; i < 3; i++)
        p.le(8 + 16 * i, a1[i], 8).le(16 + 16 * i, a2[i], 8);
    expect_bytes(p.b, buf, 56, "primary progress");
    ASSERT_EQ(56, nmsg_primary_rlog_apply_info_parse_n(buf, 56, &n, &v2, &v3, g1, g2, 3));
    EXPECT_EQ(9, v3);
    EXPECT_EQ(2, nmsg_primary_rlog_apply_info_fill_cap(buf, sizeof buf, 0, 8, 9, nullptr, nullptr));
    cut_everywhere(
        p.b,
        [](const uint8_t* q, uint32_t l) {
            uint64_t x[3], y[3];
            return nmsg_primary_rlog_apply_info_parse_n(q, l, nullptr, nullptr, nullptr, x, y, 3);
        },
        "primary progress");
}

// Checks that an entry takes 24 bytes plus its text, that the reader terminates the texts itself,
// and that 512 characters is the longest text accepted.
TEST(SwatchArch, LastRecoveryTextsAreTerminated)
{
    nmsg_recov_entry e[2]{};
    e[0].v = 0x0102;
    e[0].a = 1;
    e[0].b = -2;
    e[0].c = 3;
    strcpy(e[0].text, "rcv");
    std::string t512(512, 'x');
    // Copies 513 bytes to take the terminator along with the 512 characters.
    memcpy(e[1].text, t512.c_str(), 513);
    std::vector<uint8_t> buf(1200);
    int32_t l = nmsg_udp_fill_last_recov_info_cap(buf.data(), 1200, 2, e);
    ASSERT_EQ(2 + 27 + 24 + 512, l);
    Bytes w(29);
    // An entry opens with two zero bytes, so the first 8-byte value is at 4 and not directly
    // behind the count at 2.
    w.le(0, 2, 2)
        .le(4, 0x0102, 8)
        .le(12, 1, 4)
        .le(16, (uint32_t)-2, 4)
        .le(20, 3, 4)
        .le(24, 3, 2)
        .txt(26, "rcv");
    EXPECT_EQ(0, memcmp(w.b.data(), buf.data(), 29));
    nmsg_recov_entry g[2];
    // Filling the records with 'Z' leaves no zero byte behind, so a text can end correctly only if
    // the reader wrote the terminator.
    memset(g, 'Z', sizeof g);
    uint16_t n;
    ASSERT_EQ(l, nmsg_udp_get_last_recov_info_n(buf.data(), (uint32_t)l, &n, g, 2));
    EXPECT_STREQ("rcv", g[0].text);
    EXPECT_EQ(t512, g[1].text);
    std::vector<uint8_t> msg(buf.begin(), buf.begin() + l);
    cut_everywhere(
        msg,
        [](const uint8_t* p, uint32_t len) {
            nmsg_recov_entry r[2];
            return nmsg_udp_get_last_recov_info_n(p, len, nullptr, r, 2);
        },
        "last recovery");
    // A 513-byte text fits no slot with its terminator.
    memset(e[1].text, 'y', sizeof e[1].text);
    // The array now has no terminator at all, so the filler has to stop its search at the end of
    // the slot and refuse.
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_fill_last_recov_info_cap(buf.data(), 1200, 2, e));
    // The second entry starts at 29 and its text length is at 29 + 22 = 51. The bytes 01 02 read
    // as 0x0201 = 513.
    buf[2 + 27 + 22] = 0x01;
    buf[2 + 27 + 23] = 0x02; // 513
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_udp_get_last_recov_info_n(buf.data(), 1200, &n, g, 2));
}

// Follows one record into its block, then changes it step by step to reach the choice of sample,
// the missing data and the limits. The steps share r, so their order matters.
TEST(SwatchArch, ApplyStatisticsBlockFromARecord)
{
    // The tens digit tells the arrays apart and the last digit is the position, so a value in the
    // block shows where it was picked from.
    static const int32_t res_i[3] = {31, 32, 33};
    static const uint64_t res_u[3] = {41, 42, 43}, wait_u[3] = {51, 52, 53}, app_u[3] = {61, 62, 63};
    static const int32_t app_i[3] = {71, 72, 73};
    rapply_stat r{};
    r.n_samples = 3;
    // Sixteen characters fill the name with no terminator; the reader has to add one for the
    // string comparison below.
    memcpy(r.name, "channel-name-16b", 16);
    r.state = 2;
    for (int i = 0; i < 4; i++)
        r.gen[i] = 0x900 + i;
    r.gen_i32 = -9;
    r.gen5 = 0x905;
    r.res1 = 0x101;
    r.res2 = 0x102;
    r.app1 = 0x201;
    r.app2 = 0x202;
    r.res3 = 0x103;
    r.app3 = 0x203;
    r.wait1 = 0x301;
    r.res4 = 0x104;
    r.wait2 = 0x302;
    r.app4 = 0x204;
    r.app_i32 = -20;
    r.res_i32s = res_i;
    r.res_u64s = res_u;
    r.res_close = 0x1C;
    // The references point at the record itself so that they are not null, which shows that the
    // block carries zeros in their place.
    r.res_next = &r;
    r.wait_u64s = wait_u;
    r.wait_next = &r;
    // The current index counts from 1, so 2 selects 32, 42, 52, 62 and 72 from the arrays.
    r.cur_idx = 2; // picks index 1
    r.app_i32s = app_i;
    r.app_u64s = app_u;
    r.app_close = 0x2C;
    r.app_next = &r;
    r.app_close_i32 = -21;
    r.pos_count = 2;
    r.pos[0] = 0xA0;
    r.pos[1] = 0xA1;
    r.close[0] = 0xC0;
    r.close[1] = 0xC1;
    r.samples_cap = 3;

    uint8_t buf[400];
    memset(buf, 0xEE, sizeof buf);
    int32_t l = nmsg_apply_stat_fill_cap(buf, sizeof buf, &r);
    ASSERT_EQ(245 + 16, l);
    EXPECT_EQ(261, nmsg_udp_apply_stat_calc(2));
    Bytes w(261);
    // The block does not group its values by kind: 0x301 at 44 comes before 0x203 at 52, and 0x104
    // follows at 60. The picked samples are at 88 to 119.
    w.le(0, 3, 4)
        .le(4, 0x101, 8)
        .le(12, 0x102, 8)
        .le(20, 0x201, 8)
        .le(28, 0x202, 8)
        .le(36, 0x103, 8)
        .le(44, 0x301, 8)
        .le(52, 0x203, 8)
        .le(60, 0x104, 8)
        .le(68, 0x302, 8)
        .le(76, 0x204, 8)
        .le(84, (uint32_t)-20, 4)
        .le(88, 32, 4)
        .le(92, 42, 8)
        .le(100, 52, 8)
        .le(108, 62, 8)
        .le(116, 72, 4)
        .le(120, (uint32_t)-21, 4)
        .le(124, 0x1C, 8)
        // 132, 140, 148: node references go out as zero.
        .le(156, 0x2C, 8)
        .txt(164, "channel-name-16b")
        .le(180, 2, 1)
        .le(181, 0x900, 8)
        .le(189, 0x901, 8)
        .le(197, 0x902, 8)
        .le(205, 0x903, 8)
        .le(213, (uint32_t)-9, 4)
        .le(217, 0x905, 8)
        .le(225, 2, 4)
        .le(229, 0xA0, 8)
        .le(237, 0xA1, 8)
        .le(245, 0xC0, 8)
        .le(253, 0xC1, 8);
    expect_bytes(w.b, buf, l, "apply statistics");

    nmsg_apply_stat_blk b{};
    ASSERT_EQ(261, nmsg_udp_apply_stat_get_n(buf, 261, &b));
    EXPECT_STREQ("channel-name-16b", b.name);
    EXPECT_EQ(0xA1u, b.pos[1]);
    EXPECT_EQ(0xC1u, b.close[1]);
    EXPECT_EQ(0u, b.next_app);
    cut_everywhere(
        w.b, [](const uint8_t* p, uint32_t n) { return nmsg_udp_apply_stat_get_n(p, n, nullptr); },
        "apply statistics");

    // No positions: 245 bytes, closing values at 229 and 237.
    r.pos_count = 0;
    ASSERT_EQ(245, nmsg_apply_stat_fill_cap(buf, sizeof buf, &r));
    EXPECT_EQ(0xC0, buf[229]);
    EXPECT_EQ(0xC1, buf[237]);

    // Without a current index the pick is sample count - 1.
    r.cur_idx = 0;
    // Three samples give index 2, hence 33 and 43. Null pointers skip the outputs that are not
    // wanted.
    int32_t ci;
    uint64_t cu;
    rapply_stat_res_time_get(&r, nullptr, nullptr, nullptr, nullptr, &ci, &cu, nullptr, nullptr);
    EXPECT_EQ(33, ci);
    EXPECT_EQ(43u, cu);
    // Sample count 0: every timing value zero.
    r.n_samples = 0;
    // The outputs start non-zero, so the zeros expected below must have been written by the call.
    uint64_t w1 = 1, w2 = 1, cw = 1;
    const void* nx = &r;
    rapply_stat_wait_time_get(&r, &w1, &w2, &cw, &nx);
    EXPECT_EQ(0u, w1 | w2 | cw);
    EXPECT_EQ(nullptr, nx);
    uint64_t a1 = 1;
    int32_t ai = 1;
    rapply_stat_apply_time_get(&r, &a1, nullptr, nullptr, &ai, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
    EXPECT_EQ(0u, a1);
    EXPECT_EQ(0, ai);
    // A missing sample array reads as 0; K above 64 is refused.
    r.n_samples = 3;
    r.wait_u64s = nullptr;
    rapply_stat_wait_time_get(&r, nullptr, nullptr, &cw, nullptr);
    EXPECT_EQ(0u, cw);
    r.pos_count = 65;
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_apply_stat_fill_cap(buf, sizeof buf, &r));

    // A statistics message: count and two blocks.
    r.pos_count = 1;
    // One position makes a block 245 + 8 = 253 bytes, so the second starts at 2 + 253 = 255 and
    // the message ends at 508.
    std::vector<uint8_t> msg(2 + 2 * 253);
    msg[0] = 2;
    ASSERT_EQ(253, nmsg_apply_stat_fill_cap(msg.data() + 2, 253, &r));
    ASSERT_EQ(253, nmsg_apply_stat_fill_cap(msg.data() + 255, 253, &r));
    nmsg_apply_stat_blk out[2];
    uint16_t cnt;
    ASSERT_EQ(508, nmsg_rapply_stat_parse_n(msg.data(), 508, &cnt, out, 2));
    EXPECT_EQ(2, cnt);
    EXPECT_EQ(0xA0u, out[1].pos[0]);
    EXPECT_EQ(NMSG_E_BAD_MSG, nmsg_rapply_stat_parse_n(msg.data(), 508, &cnt, out, 1));
    cut_everywhere(
        msg,
        [](const uint8_t* p, uint32_t n) {
            nmsg_apply_stat_blk o[2];
            return nmsg_rapply_stat_parse_n(p, n, nullptr, o, 2);
        },
        "statistics message");
}

// The documented forms take the fields one by one and no bounds; on the same values they
// give the bytes of the bounded forms, and read back what they wrote.
TEST(SwatchArch, DocumentedFormsFieldByField)
{
    const uint64_t v[2] = {0x0102, 7};
    const int32_t a[2] = {1, 4}, b[2] = {-2, 5}, c[2] = {3, 6};
    char texts[2][NMSG_RECOV_TEXT_SLOT] = {"rcv", ""};
    // The prefill proves that the two zero bytes before an entry's values are written and not
    // merely left over.
    std::vector<uint8_t> mine(2 + 27 + 24, 0xEE);
    ASSERT_EQ(53, nmsg_udp_fill_last_recov_info(mine.data(), 2, v, a, b, c, texts));
    nmsg_recov_entry e[2]{};
    for (int i = 0; i < 2; i++) {
        e[i].v = v[i];
        e[i].a = a[i];
        e[i].b = b[i];
        e[i].c = c[i];
        strcpy(e[i].text, texts[i]);
    }
    std::vector<uint8_t> bounded(53);
    ASSERT_EQ(53, nmsg_udp_fill_last_recov_info_cap(bounded.data(), 53, 2, e));
    EXPECT_EQ(bounded, mine);
    // Null in place of the texts shortens the message by the three letters of "rcv", from 53 to
    // 50.
    std::vector<uint8_t> no_texts(2 + 24 + 24);
    ASSERT_EQ(50, nmsg_udp_fill_last_recov_info(no_texts.data(), 2, v, a, b, c, nullptr))
        << "none: empty texts";
    uint16_t n = 0;
    uint64_t gv[2] = {};
    int32_t gc[2] = {};
    char gt[2][NMSG_RECOV_TEXT_SLOT];
    ASSERT_EQ(53, nmsg_udp_get_last_recov_info(mine.data(), &n, gv, nullptr, nullptr, gc, gt));
    EXPECT_EQ(2, n);
    EXPECT_EQ(7u, gv[1]);
    EXPECT_EQ(6, gc[1]);
    EXPECT_STREQ("rcv", gt[0]);

    const uint64_t pos[2] = {0xA0, 0xA1};
    std::vector<uint8_t> blk(261, 0xEE);
    // The arguments come in the byte order of the block, and the three zeros after 0x1C are the
    // node references at 132, 140 and 148.
    ASSERT_EQ(261, nmsg_udp_apply_stat_fill(blk.data(), 3, 0x101, 0x102, 0x201, 0x202, 0x103, 0x301, 0x203,
                                            0x104, 0x302, 0x204, -20, 32, 42, 52, 62, 72, -21, 0x1C, 0, 0, 0,
                                            0x2C, "channel-name-16b", 2, 0x900, 0x901, 0x902, 0x903, -9,
                                            0x905, 2, pos, 0xC0, 0xC1));
    nmsg_apply_stat_blk s{};
    ASSERT_EQ(261, nmsg_udp_apply_stat_get_n(blk.data(), 261, &s));
    std::vector<uint8_t> again(261);
    // Encoding the parsed block again must give the same 261 bytes, which checks the fields that
    // are not compared one by one.
    ASSERT_EQ(261, nmsg_udp_apply_stat_fill_cap(again.data(), 261, &s));
    EXPECT_EQ(again, blk);
    EXPECT_EQ(0x203u, s.app3) << "apply value three at 52";
    EXPECT_EQ(-9, s.gen_i32);
    char name[17];
    uint32_t k = 0;
    uint64_t got_pos[2] = {}, gen4 = 0, close2 = 0, wait1 = 0;
    int32_t app_close_i32 = 0;
    // Outputs are matched by position, and null skips one. No capacity is passed, so the position
    // array must hold as many values as the block announces, here 2.
    ASSERT_EQ(261, nmsg_udp_apply_stat_get(
                       blk.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wait1, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &app_close_i32, nullptr, nullptr, nullptr, nullptr, nullptr, name, nullptr, nullptr,
                       nullptr, nullptr, &gen4, nullptr, nullptr, &k, got_pos, nullptr, &close2));
    EXPECT_EQ(0x301u, wait1);
    EXPECT_EQ(-21, app_close_i32);
    EXPECT_STREQ("channel-name-16b", name);
    EXPECT_EQ(0x903u, gen4);
    EXPECT_EQ(2u, k);
    EXPECT_EQ(0xA1u, got_pos[1]);
    EXPECT_EQ(0xC1u, close2);

    rapply_stat r{};
    memcpy(r.name, "chan", 4);
    r.state = 5;
    r.gen[3] = 44;
    r.gen_i32 = -1;
    r.gen5 = 55;
    r.pos_count = 2;
    r.pos[1] = 0xB1;
    r.close[1] = 0xD1;
    char rn[17];
    uint8_t st = 0;
    uint64_t g4 = 0, g5 = 0, p[2] = {}, c1 = 1, c2 = 0;
    // c1 starts at 1 because its expected value is 0, the untouched close[0]; a skipped output
    // would otherwise go unnoticed.
    int32_t rk = 0;
    // Reads straight from the record and returns 0, since no message length is involved.
    ASSERT_EQ(0, rapply_stat_get(&r, rn, &st, nullptr, nullptr, nullptr, &g4, &g5, &rk, p, &c1, &c2));
    EXPECT_STREQ("chan", rn);
    EXPECT_EQ(5, st);
    EXPECT_EQ(44u, g4);
    EXPECT_EQ(55u, g5);
    EXPECT_EQ(2, rk);
    EXPECT_EQ(0xB1u, p[1]);
    EXPECT_EQ(0u, c1);
    EXPECT_EQ(0xD1u, c2);

    // Blocks read as far as their own fields say: a progress block of 3 nodes from its bytes.
    const uint64_t n1[3] = {1, 2, 3}, n2[3] = {4, 5, 6};
    std::vector<uint8_t> prog(64);
    ASSERT_EQ(64, nmsg_rlog_apply_info_fill(prog.data(), 9, -1, 3, 7, 8, n1, n2));
    uint8_t nodes = 0;
    uint64_t o1[3] = {}, o2[3] = {};
    // No length is passed: the node count in the block decides how far it is read, so both arrays
    // need room for three values.
    ASSERT_EQ(64,
              nmsg_rlog_apply_info_parse(prog.data(), nullptr, nullptr, &nodes, nullptr, nullptr, o1, o2));
    EXPECT_EQ(3, nodes);
    EXPECT_EQ(6u, o2[2]);
}

} // namespace

} // namespace rvi_t_swatch_arch_test

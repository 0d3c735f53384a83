// Reliable UDP, windowed mode: the extended ACK's bytes, the window
// operations, the sender's judgement of datagrams driven packet by packet,
// raw peers on a datagram socket pair, and whole messages through the
// loopback relay at windows 4, 8 and 32.
#include "comm/vioudp.h"
#include "hang_guard.h"
#include "mem/mem2_pool.h"
#include "vioudp_link.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

namespace rvi_t_vioudp_win_test { // own names: the test programs are unity builds

namespace {

using udplink::Act;
using udplink::Answer;
using udplink::Bytes;
using udplink::Dir;
using udplink::Link;

// Builds the ACK a test expects or sends: the 9-byte header, a count at byte 9, the lowest missing
// block as four little-endian bytes, then one byte per further missing block, counted from the
// lowest. Lowest 10 with gaps {3, 5} names 10, 13 and 15 as missing and takes 16 bytes.
Bytes ack_pkt(uint32_t seq, uint32_t tc, uint32_t lowest, const Bytes& gaps)
{
    Bytes b(VIOUDP_ACK_MIN + gaps.size());
    vioudp_init_hdr(b.data(), VIOUDP_ACK, seq, tc);
    // The count includes the lowest entry itself, so it is 1 even when gaps is empty.
    b[9] = (uint8_t)(gaps.size() + 1);
    b[10] = (uint8_t)lowest, b[11] = (uint8_t)(lowest >> 8), b[12] = (uint8_t)(lowest >> 16),
    b[13] = (uint8_t)(lowest >> 24);
    std::copy(gaps.begin(), gaps.end(), b.begin() + VIOUDP_ACK_MIN);
    return b;
}

// A connection record on a port without a socket (or with one end of a
// datagram socket pair), for driving the window and the control directly.
struct Conn {
    // Without a socket the window and control calls can be driven directly. With one, the port
    // owns sv[0] and the test plays the remote end on peer. The datagram type keeps packet
    // boundaries, so one recv on peer yields one block or ACK.
    explicit Conn(uint8_t win = 8, bool with_socket = false)
    {
        vioudp_init_sys(&sys, 1);
        comm_port_init2(&port, VIO_TYPE_UDP, 0);
        if (with_socket) {
            int sv[2];
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
            zv_vio_setsocket(&port.vio, sv[0]);
            peer = sv[1];
        }
        vioudp_udp_create(nullptr, &port.vio, &sys, 0, 2, 15, win);
    }
    // The port's vio is closed first and sys goes last, because the connection was created with a
    // pointer to sys. peer is not known to the port and has to be closed here.
    ~Conn()
    {
        port.vio.ops.close(&port.vio);
        comm_port_deinit(nullptr, &port);
        if (peer >= 0)
            close(peer);
        vioudp_deinit_sys(&sys);
    }
    vioudp_conn* c() { return static_cast<vioudp_conn*>(port.vio.udp); }
    // ASSERT in a helper returns from the helper only, so after a failed send the calling test
    // still runs on.
    void to_port(const Bytes& b) { ASSERT_EQ(send(peer, b.data(), b.size(), 0), (ssize_t)b.size()); }

    vioudp_sys sys{};
    comm_port port{};
    // -1 marks that there is no pair; the destructor closes peer only from 0 upwards.
    int peer = -1;
};

// Pins the encoder to literal bytes first and then to ack_pkt, which ties the builder used by the
// later tests to the real format.
TEST(VioudpWindow, AckBytes)
{
    Conn k;
    vioudp_win w;
    vioudp_init_env(&w, &k.port, 10);
    // blocks 10 to 16 tracked, 10, 13 and 15 missing
    for (uint32_t s : {11u, 12u, 14u, 16u}) {
        // The length 7 * 499 makes seven full blocks, 10 to 16, so 499 bytes is the right size for
        // each of them, the last included.
        Bytes p = udplink::data_pkt(s, 0, 7 * 499, Bytes(499, 1));
        uint8_t reasm[VIOUDP_REASM_LEN];
        EXPECT_EQ(vioudp_adjust_recv(&w, k.c(), reasm, sizeof reasm, p.data(), (int32_t)p.size(), s), 1);
    }
    uint8_t buf[VIOUDP_ACK_MAX];
    int32_t n = vioudp_init_ack_multi(&w, k.c(), buf, 12, 0x1234);
    // Type, then 12 and 0x1234 as little-endian words, then the count 3, the lowest missing block
    // 0x0A, and the distances 13 - 10 = 3 and 15 - 10 = 5.
    const uint8_t want[] = {0x01, 0x0C, 0x00, 0x00, 0x00, 0x34, 0x12, 0x00,
                            0x00, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x03, 0x05};
    ASSERT_EQ(n, 16);
    EXPECT_EQ(Bytes(buf, buf + n), Bytes(want, want + sizeof want));

    // without a gap: one entry, one past the highest block
    vioudp_init_env(&w, &k.port, 10);
    for (uint32_t s : {10u, 11u, 12u}) {
        Bytes p = udplink::data_pkt(s, 0, 3 * 499, Bytes(499, 1));
        uint8_t reasm[VIOUDP_REASM_LEN];
        vioudp_adjust_recv(&w, k.c(), reasm, sizeof reasm, p.data(), (int32_t)p.size(), s);
    }
    // Blocks 10 to 12 are all held, so the lowest missing is 13 and the ACK shrinks to 14 bytes.
    n = vioudp_init_ack_multi(&w, k.c(), buf, 12, 7);
    EXPECT_EQ(Bytes(buf, buf + n), ack_pkt(12, 7, 13, {}));
}

// The calls build on each other: start and last are indexes into flags, while base is the block
// number that belongs to start. A step inserted or moved changes all the numbers after it.
TEST(VioudpWindow, Operations)
{
    vioudp_win w;
    vioudp_init_env(&w, nullptr, 1000);
    EXPECT_EQ(vioudp_get_last_block(&w), 0);
    EXPECT_EQ(vioudp_send_end_move_next(&w), 1);
    EXPECT_EQ(vioudp_send_end_move_next(&w), 2);
    EXPECT_EQ(vioudp_send_end_move_next(&w), 3);
    w.flags[2] = 1;
    w.flags[3] = 1;
    // Start goes from 0 to 2 and base from 1000 to 1002, while last stays at 3. The last block
    // counted from start is therefore 3 - 2 = 1.
    vioudp_move_start_by_offset(&w, 2);
    EXPECT_EQ(w.base, 1002u);
    EXPECT_EQ(w.start, 2);
    EXPECT_EQ(vioudp_get_last_block(&w), 1);
    vioudp_move_start(&w); // compacts: flags 2 and 3 move to 0 and 1
    EXPECT_EQ(w.start, 0);
    EXPECT_EQ(w.last, 1);
    EXPECT_EQ(w.flags[0], 1);
    EXPECT_EQ(w.flags[1], 1);
    EXPECT_EQ(w.base, 1002u) << "compacting keeps the base";
    // Moves past the last tracked block: with base 1002 and last 1 the next base is 1002 + 1 + 1 =
    // 1004.
    vioudp_move_last_to_next(&w);
    EXPECT_EQ(w.base, 1004u);
    EXPECT_EQ(w.start, 0);
    EXPECT_EQ(w.last, 0);
    EXPECT_EQ(w.flags[0], 0) << "an empty window again";
}

// Blocks are copied out only once a full window of them is held without a gap, or when the message
// is complete. The flush returns 1 only for the complete message.
TEST(VioudpWindow, FlushWaitsForAWindowOfBlocks)
{
    Conn k(4);
    vioudp_win w;
    vioudp_init_env(&w, &k.port, 0);
    // 4997 bytes make eleven blocks, 0 to 10, and the last one carries just 7 bytes.
    const uint32_t total = 10 * 499 + 7;
    Bytes msg = udplink::pattern(total, 4);
    Bytes dest(total, 0);
    uint8_t reasm[VIOUDP_REASM_LEN];
    // Carries the progress from one flush to the next, so it is set to zero once and then left to
    // the flush.
    uint32_t copied = 0;
    auto store = [&](uint32_t s) {
        // For block 10 the offset is 4990 and n becomes min(499, 7) = 7; a full slice would run
        // past the end of msg.
        uint32_t off = s * 499, n = std::min<uint32_t>(499, total - off);
        Bytes p = udplink::data_pkt(s, 0, total, Bytes(msg.begin() + off, msg.begin() + off + n));
        return vioudp_adjust_recv(&w, k.c(), reasm, sizeof reasm, p.data(), (int32_t)p.size(), s);
    };
    for (uint32_t s : {0u, 1u, 2u})
        ASSERT_EQ(store(s), 1);
    EXPECT_EQ(store(1), 0) << "a duplicate";
    EXPECT_EQ(vioudp_flush_msg(&w, k.c(), reasm, dest.data(), total, &copied), 0);
    EXPECT_EQ(copied, 0u) << "three blocks: less than the window of 4";
    // Block 5 goes in ahead of 3 and 4, so after the next flush it has to survive the move of the
    // base from 0 to 4.
    ASSERT_EQ(store(5), 1);
    ASSERT_EQ(store(3), 1);
    EXPECT_EQ(vioudp_flush_msg(&w, k.c(), reasm, dest.data(), total, &copied), 0);
    EXPECT_EQ(copied, 4u * 499) << "blocks 0-3 flushed, 5 kept";
    EXPECT_EQ(w.base, 4u);
    for (uint32_t s : {4u, 6u, 7u, 8u, 9u})
        ASSERT_EQ(store(s), 1);
    EXPECT_EQ(vioudp_flush_msg(&w, k.c(), reasm, dest.data(), total, &copied), 0) << "block 10 missing";
    // With block 10 in place the rest can be copied although fewer than four blocks may follow the
    // last flush; only now is dest comparable as a whole.
    ASSERT_EQ(store(10), 1);
    EXPECT_EQ(vioudp_flush_msg(&w, k.c(), reasm, dest.data(), total, &copied), 1);
    EXPECT_EQ(dest, msg);
}

// The sender's control judged packet by packet: blocks 100 to 103 of a
// message of 8 blocks (100 to 107) are out.
TEST(VioudpSendCtl, AckJudgementTable)
{
    Conn k(8);
    vioudp_win w;
    vioudp_send_ctl ctl;
    vioudp_send_init(&w, &k.port, 100, &ctl);
    // end is one past the last block, 100 + 8, and is also the number the other end's answer
    // starts with.
    ctl.end = 108;
    // Each call takes the control one block further, so three calls bring current to 103, the
    // highest block out.
    for (int i = 0; i < 3; ++i)
        vioudp_adjust_send_mode(&ctl, k.c());
    ASSERT_EQ(ctl.current, 103u);
    ASSERT_EQ(ctl.state, VIOUDP_SEND_AHEAD);

    // The shortest extended ACK has 14 bytes; cutting it to 13 leaves the lowest missing block
    // incomplete.
    Bytes cut = ack_pkt(101, 0, 102, {});
    cut.resize(13);
    Bytes no_entries = ack_pkt(101, 0, 102, {});
    no_entries[9] = 0;
    // The packet holds two entries, the lowest and one gap byte, but its count claims three.
    Bytes overclaims = ack_pkt(101, 0, 100, {1});
    overclaims[9] = 3;
    Bytes answer = udplink::data_pkt(108, 0, 600, Bytes(499, 2));
    // The rows run in order against one control, so base_after is cumulative: it stays at 100
    // until the last two rows move it to 102 and then 104. Reordering them changes the expected
    // values.
    struct Row {
        Bytes pkt;
        int32_t want;
        uint32_t base_after;
        const char* why;
    } rows[] = {
        {udplink::ctl(VIOUDP_ACK, 101, 0), 0, 100, "a stop-and-wait ACK"},
        {cut, 0, 100, "13 bytes"},
        {no_entries, 0, 100, "no entries"},
        {overclaims, 0, 100, "more entries than bytes"},
        {ack_pkt(101, 0, 105, {}), 0, 100, "lacks nothing beyond block 104: more than was sent"},
        {ack_pkt(101, 0, 108, {}), 0, 100, "claims the whole message before the last block went out"},
        {ack_pkt(99, 0, 100, {}), 0, 100, "an ACK of the previous message"},
        {ack_pkt(107, 0, 100, {}), 0, 100, "an ACK of a block not sent"},
        {udplink::data_pkt(108, 0, 0, Bytes(499, 2)), 0, 100, "an answer of length 0"},
        {udplink::data_pkt(40, 0, 600, Bytes(499, 2)), 0, 100, "old data"},
        {ack_pkt(101, 0, 100, {2, 3}), 0, 100, "block 101 held, 100 missing"},
        {ack_pkt(100, 0, 102, {1}), 0, 102, "100 and 101 held: the window slides"},
        {ack_pkt(103, 0, 104, {}), 1, 104, "everything sent is held: the window is empty"},
    };
    // With 103 the highest block sent, 104 is the largest lowest-missing number that can be true;
    // 105 and 108 are turned down. A missing 100 also holds the base there, even when 101 has
    // arrived.
    for (const Row& r : rows) {
        EXPECT_EQ(vioudp_ack_send(&ctl, r.pkt.data(), (int32_t)r.pkt.size()), r.want) << r.why;
        EXPECT_EQ(w.base, r.base_after) << r.why;
    }
    EXPECT_EQ(ctl.state, VIOUDP_SEND_EMPTY);
    // The data packets among the rows, one of length 0 and one with an old number, must not be
    // kept as the start of an answer.
    EXPECT_EQ(k.c()->saved_len, 0);

    // The emptied window takes the next block, 104, and the state goes back to sending ahead.
    vioudp_adjust_send_mode(&ctl, k.c());
    EXPECT_EQ(ctl.current, 104u);
    EXPECT_EQ(ctl.state, VIOUDP_SEND_AHEAD);
    // A data block numbered end shows that the other end has moved on to its answer, so the send
    // is done without an ACK for block 104. The datagram is kept in the connection for the receive
    // that follows: 13 header bytes and 499 of data give 512.
    EXPECT_EQ(vioudp_ack_send(&ctl, answer.data(), (int32_t)answer.size()), VIOUDP_ACK_DONE)
        << "the answer's first block";
    EXPECT_EQ(k.c()->saved_len, 512);
    Bytes reset = udplink::ctl(VIOUDP_RESET, 108, 0);
    // A RESET numbered end counts as the start of the answer too and replaces the saved datagram,
    // so the saved length drops from 512 to 9.
    EXPECT_EQ(vioudp_ack_send(&ctl, reset.data(), 9), VIOUDP_ACK_DONE) << "a RESET opening the answer";
    EXPECT_EQ(k.c()->saved_len, 9);
    // One number short of end, the same packet says nothing about this message and is ignored.
    Bytes off = udplink::ctl(VIOUDP_RESET, 107, 0);
    EXPECT_EQ(vioudp_ack_send(&ctl, off.data(), 9), VIOUDP_ACK_IGNORE);
    // A disconnect ends the send as failed even though its number, 0, matches nothing in the
    // window.
    Bytes bye = udplink::ctl(VIOUDP_DISCONN, 0, 0);
    EXPECT_EQ(vioudp_ack_send(&ctl, bye.data(), 9), VIOUDP_ACK_FAIL);
}

// The send of a whole message against a raw receiver on a socket pair.
class RawReceiver : public ::testing::Test {
  protected:
    // A write to a closed socket must come back as an error instead of killing the test program.
    // The setting holds for the whole process.
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
    // The timeout applies to each datagram, not to the whole call. On silence it returns what it
    // has, so callers must check the size before indexing.
    std::vector<Bytes> take_data(int n, int ms = 2000)
    {
        std::vector<Bytes> got;
        while ((int)got.size() < n) {
            auto p = udplink::recv_within(k_.peer, ms);
            if (!p)
                break;
            got.push_back(*p);
        }
        return got;
    }
    Conn k_{8, true};
};

TEST_F(RawReceiver, EightBlocksNoLoss)
{
    Bytes msg = udplink::pattern(8 * 499, 2);
    // The send blocks until its last block is acknowledged, so it needs a thread of its own. tx is
    // declared after msg: if an ASSERT leaves the test early, its destructor waits for the send
    // before msg goes away.
    auto tx = std::async(std::launch::async,
                         [&] { return vioudp_send_multi(&k_.port, msg.data(), (uint32_t)msg.size()); });
    auto got = take_data(8);
    ASSERT_EQ(got.size(), 8u) << "0 to 6 ahead, 7 then waited for";
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(vioudp_hdr_get_seq(got[i].data()), i);
        EXPECT_TRUE(std::equal(got[i].begin() + 13, got[i].end(), msg.begin() + i * 499));
    }
    // Any datagram fails this check, so it also shows that no block is repeated within 200 ms
    // while the ACK is outstanding.
    EXPECT_FALSE(udplink::recv_within(k_.peer, 200)) << "nothing beyond the message";
    // Lowest missing 8 is one past the last block, which acknowledges all eight at once. The time
    // field is taken from block 7 itself.
    k_.to_port(ack_pkt(7, vioudp_hdr_get_tc(got[7].data()), 8, {}));
    EXPECT_EQ(tx.get(), 1);
    EXPECT_EQ(k_.c()->seq, 8u);
}

TEST_F(RawReceiver, LostBlockIsSentAgain)
{
    Bytes msg = udplink::pattern(8 * 499, 3);
    auto tx = std::async(std::launch::async,
                         [&] { return vioudp_send_multi(&k_.port, msg.data(), (uint32_t)msg.size()); });
    auto got = take_data(8);
    ASSERT_EQ(got.size(), 8u);
    // block 3 never arrived: every later ACK says 3 is the lowest missing
    for (uint32_t s : {4u, 5u, 6u, 7u})
        k_.to_port(ack_pkt(s, 0, 3, {}));
    bool resent = false;
    // Other datagrams may come before the repeat of block 3, so up to 20 are looked at and the
    // rest passed over.
    for (int i = 0; i < 20 && !resent; ++i) {
        auto p = udplink::recv_within(k_.peer, 5000);
        ASSERT_TRUE(p.has_value());
        resent = (*p)[0] == VIOUDP_DATA && vioudp_hdr_get_seq(p->data()) == 3;
    }
    ASSERT_TRUE(resent);
    // Blocks 4 to 7 were held all along, so filling the hole moves the lowest missing block from 3
    // straight to 8.
    k_.to_port(ack_pkt(3, 0, 8, {}));
    EXPECT_EQ(tx.get(), 1);
    EXPECT_EQ(k_.c()->seq, 8u);
}

TEST_F(RawReceiver, ResetBeforeTheCounterRunsOut)
{
    // Starting this high, the send has to restart the numbering before it sends any data.
    k_.c()->seq = 4294698310u;
    Bytes msg = udplink::pattern(4 * 499 - 3, 6);
    auto tx = std::async(std::launch::async,
                         [&] { return vioudp_send_multi(&k_.port, msg.data(), (uint32_t)msg.size()); });
    // The RESET carries the old counter value, and the reply repeats it. Only then do the data
    // blocks follow, numbered from 0, which leaves the counter at 4.
    auto reset = udplink::recv_within(k_.peer, 5000);
    ASSERT_TRUE(reset.has_value());
    EXPECT_EQ(*reset, udplink::ctl(VIOUDP_RESET, 4294698310u, 0));
    k_.to_port(udplink::ctl(VIOUDP_ACK_RESET, 4294698310u, 0));
    auto got = take_data(4);
    ASSERT_EQ(got.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(vioudp_hdr_get_seq(got[i].data()), i);
    k_.to_port(ack_pkt(3, 0, 4, {}));
    EXPECT_EQ(tx.get(), 1);
    EXPECT_EQ(k_.c()->seq, 4u);
}

TEST_F(RawReceiver, ReceiverDropsFarAndMalformedBlocks)
{
    // 1487 bytes make three blocks: two of 499 and a last one of 489.
    const uint32_t total = 3 * 499 - 10;
    Bytes msg = udplink::pattern(total, 8);
    auto part = [&](uint32_t b) {
        uint32_t off = b * 499, n = std::min<uint32_t>(499, total - off);
        return Bytes(msg.begin() + off, msg.begin() + off + n);
    };
    int32_t ok = 0;
    // The 64-byte area is too small for the message, so the receive may hand back another buffer
    // through buf. That one belongs to the caller and is freed with the same null pool; area
    // itself must not be freed.
    auto rx = std::async(std::launch::async, [&] {
        uint8_t area[64];
        uint8_t* buf = area;
        uint32_t len = 0;
        ok = vioudp_recv_multi(nullptr, &k_.port, &len, &buf, sizeof area);
        Bytes out;
        if (ok)
            out.assign(buf, buf + len);
        if (buf != area)
            mem_free(nullptr, buf);
        return out;
    });
    // These go in before any valid block, so none may fix the message length or move the window.
    // In the fourth, a length of 1488 would leave 490 bytes for block 2, but it carries 489.
    const Bytes bad[] = {
        udplink::data_pkt(200, 0, total, Bytes(499, 1)),      // 200 blocks beyond the base
        udplink::data_pkt(3, 0, total, Bytes(10, 1)),         // beyond the message's last block
        udplink::data_pkt(1, 0, total, Bytes(300, 1)),        // short middle block
        udplink::data_pkt(2, 0, total + 1, part(2)),          // another length
        udplink::data_pkt(0, 0, VIOUDP_MSG_MAX + 1, part(0)), // over 128 MiB
    };
    for (const Bytes& b : bad)
        k_.to_port(b);
    EXPECT_FALSE(udplink::recv_within(k_.peer, 200)) << "no ACK for a dropped block";
    k_.to_port(udplink::data_pkt(2, 5, total, part(2)));
    auto a = udplink::recv_within(k_.peer, 2000);
    ASSERT_TRUE(a.has_value());
    // The ACK repeats the number and time field of the block that caused it, here 2 and 5,
    // whatever is missing below it.
    EXPECT_EQ(*a, ack_pkt(2, 5, 0, {1})) << "0 and 1 missing";
    // Its 499 bytes are right for a middle block, so only the length disagrees with the one
    // already accepted. The next datagram read must be the ACK of block 0, which shows that this
    // one drew none.
    k_.to_port(udplink::data_pkt(1, 0, total + 1, part(1))); // another length, after the first block
    k_.to_port(udplink::data_pkt(0, 6, total, part(0)));
    a = udplink::recv_within(k_.peer, 2000);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, ack_pkt(0, 6, 1, {}));
    k_.to_port(udplink::data_pkt(1, 7, total, part(1)));
    a = udplink::recv_within(k_.peer, 2000);
    ASSERT_TRUE(a.has_value());
    // Block 1 closes the last hole, so the lowest missing block goes from 1 to 3.
    EXPECT_EQ(*a, ack_pkt(1, 7, 3, {}));
    // get() has to come before ok is read, because the receiving thread writes it.
    EXPECT_EQ(rx.get(), msg);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(k_.c()->seq, 3u);
}

// Whole messages both ways through the relay, with losses, duplicates and
// a held-back datagram in each direction.
class UdpWindowed : public ::testing::TestWithParam<uint8_t> {
  protected:
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
    // Must stay ahead of the two references below: members are initialised in the order they are
    // declared, and both bind into ends_.
    udplink::Ends ends_;
    vioudp_sys& csys_ = ends_.client;
    vioudp_sys& ssys_ = ends_.server;
};

using udplink::recv_msg;

TEST_P(UdpWindowed, MessagesArriveByteExact)
{
    const uint8_t win = GetParam();
    Link l(&csys_, 2, 15, win);
    Answer a;
    a.mode = 2;
    a.win = win;
    ASSERT_TRUE(l.connect(a, [](Dir d, int i, const Bytes& b) {
        if (d == Dir::c2s && (i == 6 || i == 300 || i == 2500) && b[0] == VIOUDP_DATA)
            return Act::drop;
        if (d == Dir::c2s && (i == 9 || i == 1200))
            return Act::dup;
        if (d == Dir::c2s && (i == 15 || i == 800))
            return Act::hold;
        if (d == Dir::s2c && (i == 4 || i == 400))
            return Act::drop;
        if (d == Dir::s2c && i == 30)
            return Act::dup;
        return Act::pass;
    }));
    l.make_server(&ssys_, 2, 15, win);
    // A request and its answer per size, the two ends running as client and
    // server do: each end sends its next message only after receiving the
    // other's.  A sender whose last ACK was lost learns of the delivery from
    // the other end's next message (nobody reads the socket in between), so
    // the answer must be able to start while the request's send still waits.
    const std::vector<uint32_t> sizes = {1u, 499u, 500u, 63872u, 63873u, 1u << 20};
    // In blocks of 499 bytes the sizes make 1, 1, 2, 128, 129 and 2102 blocks, so both sides of a
    // block boundary are covered as well as a message far longer than any of the windows.
    std::vector<Bytes> req, ans;
    uint8_t salt = 0;
    for (uint32_t size : sizes) {
        req.push_back(udplink::pattern(size, ++salt));
        ans.push_back(udplink::pattern(size, ++salt));
    }
    auto server = std::async(std::launch::async, [&] {
        for (size_t i = 0; i < sizes.size(); ++i) {
            int32_t ok = 0;
            Bytes got = recv_msg(&l.server, &ok);
            EXPECT_EQ(ok, 1) << sizes[i] << " request";
            EXPECT_TRUE(got == req[i]) << sizes[i] << " request";
            // After a failure the server stops answering instead of waiting for a request that may
            // not come.
            if (ok != 1 || vioudp_msg_send(&l.server, ans[i].data(), sizes[i]) != 1) {
                ADD_FAILURE() << sizes[i] << " answer not sent";
                return;
            }
        }
    });
    for (size_t i = 0; i < sizes.size(); ++i) {
        int32_t ok = 0;
        if (vioudp_msg_send(&l.client, req[i].data(), sizes[i]) != 1) {
            ADD_FAILURE() << sizes[i] << " request not sent";
            break;
        }
        Bytes got = recv_msg(&l.client, &ok);
        EXPECT_EQ(ok, 1) << sizes[i] << " answer";
        EXPECT_TRUE(got == ans[i]) << sizes[i] << " answer";
        if (ok != 1)
            break;
    }
    // Joins the server thread before its connection is read below.
    server.get();
    // Sending and receiving both advance an end's counter, so after the same messages the two ends
    // must agree, or the next message would start at the wrong number.
    EXPECT_EQ(static_cast<vioudp_conn*>(l.client.vio.udp)->seq,
              static_cast<vioudp_conn*>(l.server.vio.udp)->seq);
    // The server thread has finished and nobody receives there, so an empty message has to succeed
    // without waiting for a reply.
    EXPECT_EQ(vioudp_msg_send(&l.client, nullptr, 0), 1) << "an empty message";
}

INSTANTIATE_TEST_SUITE_P(Windows, UdpWindowed, ::testing::Values(4, 8, 32));

// A plain TEST_F on the parameterised fixture runs once, with the window fixed at 8, and must not
// call GetParam.
TEST_F(UdpWindowed, AnswerStartedEarlyAndResetCrossingIt)
{
    Link l(&csys_, 2, 15, 8);
    Answer a;
    a.mode = 2;
    // the server's ACK of the client's one-block request is lost
    ASSERT_TRUE(l.connect(
        a, [](Dir d, int i, const Bytes&) { return d == Dir::s2c && i == 0 ? Act::drop : Act::pass; }));
    l.make_server(&ssys_, 2, 15, 8);
    // the request takes the counter to its limit: the answer opens with a RESET
    static_cast<vioudp_conn*>(l.client.vio.udp)->seq = VIOUDP_SEQ_LIMIT - 1;
    // Both ends have to start from the same number, or the request would fall outside the server's
    // window.
    static_cast<vioudp_conn*>(l.server.vio.udp)->seq = VIOUDP_SEQ_LIMIT - 1;
    // The request is one block, which brings the counter exactly to the limit. The answer takes
    // seven, since six hold 2994 of its 3000 bytes.
    Bytes q = udplink::pattern(100, 1), ans = udplink::pattern(3000, 2);
    int32_t sent = 0, got_ok = 0, srv_ok = 0;
    auto client = std::async(std::launch::async, [&] {
        sent = vioudp_msg_send(&l.client, q.data(), 100);
        return recv_msg(&l.client, &got_ok);
    });
    EXPECT_EQ(recv_msg(&l.server, &srv_ok), q);
    EXPECT_EQ(vioudp_msg_send(&l.server, ans.data(), (uint32_t)ans.size()), 1) << l.server.err_text;
    // sent and got_ok are written by the client thread and may be read only after this get().
    EXPECT_EQ(client.get(), ans);
    EXPECT_EQ(sent, 1) << "the RESET opening the answer completed the send";
    EXPECT_EQ(got_ok, 1);
    // The RESET restarts the numbering at 0, so the seven answer blocks leave both counters at 7.
    EXPECT_EQ(static_cast<vioudp_conn*>(l.client.vio.udp)->seq, 7u);
    EXPECT_EQ(static_cast<vioudp_conn*>(l.server.vio.udp)->seq, 7u);
}

} // namespace

}  // namespace rvi_t_vioudp_win_test

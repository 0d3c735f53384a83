// Reliable UDP on loopback: set-up against the test's listening half, frames
// and messages between a client port and a server end run by the transport,
// and a raw server end that sends chosen (also malformed) packets, through a
// relay that drops, duplicates or reorders chosen datagrams.
#include "comm/comm_msg.h"
#include "comm/vioudp.h"
#include "hang_guard.h"
#include "mem/mem2_pool.h"
#include "vioudp_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>

#include <future>

namespace rvi_t_vioudp_link_test { // own names: the test programs are unity builds

namespace {

using udplink::Act;
using udplink::Answer;
using udplink::Bytes;
using udplink::Dir;
using udplink::Link;

// The two vioudp_sys records live in the fixture, one for each end, so whatever a test builds on
// them has to be gone before the fixture is destroyed. A Link that is a local of the test body
// meets this by itself.
class UdpLink : public ::testing::Test {
  protected:
    // Writing to a socket whose peer has gone can raise SIGPIPE, which by default ends the whole
    // process. Ignored, it becomes an error return that a test can check.
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
    // The cast holds only for a port whose vio has been set up as reliable UDP.
    static vioudp_conn* conn(comm_port& p) { return static_cast<vioudp_conn*>(p.vio.udp); }

    // Receives one message on a port in another thread.
    static std::future<Bytes> recv_async(comm_port* p, int32_t* ok)
    {
        // A send waits for the peer's ACKs, so the receiver has to run beside it. Both p and ok
        // are used by that thread: they must outlive the future, and ok may be read only after
        // get().
        return std::async(std::launch::async, [p, ok] { return udplink::recv_msg(p, ok); });
    }

    // Declared before the two references because members are initialised in order and both
    // references bind to parts of it.
    udplink::Ends ends_;
    vioudp_sys& csys_ = ends_.client;
    vioudp_sys& ssys_ = ends_.server;
};

// The client asks for mode 2, idle 15 and window 8 but is answered 1, 20 and 4. Since each value
// differs from its request, a connection that kept its own wishes would fail here.
TEST_F(UdpLink, SetupSendsTheRequestAndTakesTheAgreedSettings)
{
    Link l(&csys_, 2, 15, 8);
    Answer a;
    a.mode = 1;
    a.max_idle = 20;
    a.win = 4;
    ASSERT_TRUE(l.connect(a));
    Bytes want(64, 0);
    // Bytes 6 to 9 are the marker that vioudp_parse_req_conn looks for. The settings follow at 10
    // (mode), 18 (window) and 19 (idle), and the rest of the 64 bytes must be zero.
    want[6] = 0x47, want[7] = 0x05, want[8] = 0x01, want[9] = 0x07;
    want[10] = 2, want[18] = 8, want[19] = 15;
    EXPECT_EQ(l.request, want);
    EXPECT_EQ(conn(l.client)->mode, 1);
    EXPECT_EQ(conn(l.client)->max_idle, 20);
    EXPECT_EQ(conn(l.client)->btu_count, 4);
    EXPECT_EQ(l.client.port_num, l.listen_port());
    EXPECT_EQ(l.client.err_code, 0);
    EXPECT_EQ(l.client.vio.type, VIO_TYPE_UDP);
}

// Each row spoils one thing in an otherwise acceptable answer. Whatever the reason, the outcome
// has to be the same: connect fails, the port holds the handshake error and the vio is closed.
TEST_F(UdpLink, SetupRefusals)
{
    // The answer's values stand in the order result, mode, max idle, window, length, silent. 61
    // and 33 are one above the limits of 60 and 32, and 66 is one byte short of a full answer.
    struct Row {
        Answer ans;
        const char* why;
    } rows[] = {
        {{-3, 1, 15, 8, VIOUDP_RES_LEN, false}, "negative result"},
        {{0, 1, 15, 8, 66, false}, "66-byte answer"},
        {{0, 1, 61, 8, VIOUDP_RES_LEN, false}, "max idle 61"},
        {{0, 1, 15, 33, VIOUDP_RES_LEN, false}, "window 33"},
        {{0, 0, 15, 8, VIOUDP_RES_LEN, false}, "mode 0"},
    };
    for (const Row& r : rows) {
        // A failed connect closes the client's socket, so each row needs a new link.
        Link l(&csys_);
        EXPECT_FALSE(l.connect(r.ans)) << r.why;
        EXPECT_EQ(l.client.err_code, VIOUDP_ERR_HANDSHAKE) << r.why;
        EXPECT_EQ(l.client.vio.type, VIO_TYPE_CLOSED) << r.why << ": the socket is closed";
    }
}

// Checks only a lower bound on the time. Five polls take about 5 s, and 4.5 s leaves room for
// timer rounding, while a slow machine cannot fail the test by taking longer.
TEST_F(UdpLink, SilentListenerFailsAfterFivePolls)
{
    Link l(&csys_);
    Answer a;
    a.silent = true;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(l.connect(a));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4500))
        << "the request waits five one-second polls";
    EXPECT_EQ(l.client.vio.type, VIO_TYPE_CLOSED);
}

// Sends whole frames, a 64-byte header and a body, through comm_msg_send and comm_msg_recv, so the
// message layer is tested on top of the UDP blocks.
TEST_F(UdpLink, FramesBothWays)
{
    Link l(&csys_);
    ASSERT_TRUE(l.connect());
    l.make_server(&ssys_);
    // With the header, 435 makes 499 bytes, exactly one full block, and 436 makes 500, which needs
    // a second. 70000 makes 70064 bytes or 141 blocks, far more than the largest window of 32, so
    // the sender must wait for ACKs on the way.
    for (uint32_t body : {0u, 435u, 436u, 5000u, 70000u}) {
        for (int way = 0; way < 2; ++way) {
            comm_port* from = way == 0 ? &l.client : &l.server;
            comm_port* to = way == 0 ? &l.server : &l.client;
            // Four spare bytes follow the body. They are not part of the length given to the send,
            // and the received size of 64 + body shows that they are not counted.
            Bytes f(64 + body + 4, 0);
            f[4] = 1;
            // The body length is little-endian from byte 6: 70000 is 0x11170, stored as 70 11 01.
            // Three bytes are enough for the sizes used here.
            f[6] = (uint8_t)body, f[7] = (uint8_t)(body >> 8), f[8] = (uint8_t)(body >> 16);
            Bytes pat = udplink::pattern(body, (uint8_t)way);
            std::copy(pat.begin(), pat.end(), f.begin() + 64);
            // The receive starts first and in its own thread, because the send below returns only
            // once the peer has confirmed the data.
            auto rx = std::async(std::launch::async, [to] {
                uint8_t area[1024];
                // buf is passed by address since the receive may replace it. Frames of 5064 and
                // 70064 bytes do not fit the 1024-byte area and come back in another block.
                uint8_t* buf = area;
                uint32_t len = 0;
                int32_t r = comm_msg_recv(nullptr, to, &len, &buf, sizeof area);
                Bytes out;
                if (r == 0)
                    out.assign(buf, buf + len);
                // Only a replaced buffer came from the pool. Freeing the stack area would corrupt
                // it.
                if (buf != area)
                    mem_free(nullptr, buf);
                return std::make_pair(r, out);
            });
            EXPECT_EQ(comm_msg_send(nullptr, from, f.data(), 64 + body), 0) << body;
            auto [r, got] = rx.get();
            ASSERT_EQ(r, 0) << "body " << body << " way " << way;
            ASSERT_EQ(got.size(), 64u + body);
            EXPECT_TRUE(std::equal(got.begin() + 64, got.end(), pat.begin())) << body;
            EXPECT_EQ(got[4], 1);
        }
    }
    // Each block takes one number whichever side sends it, so after equal traffic both ends must
    // stand at the same next number.
    EXPECT_EQ(conn(l.client)->seq, conn(l.server)->seq) << "one counter for both directions";
}

// A block holds 13 header bytes and up to 499 of payload, 512 in all. The rows sit on both sides
// of the one-block and two-block limits: 500 bytes leave one byte over, sent as a 14-byte packet.
TEST_F(UdpLink, BlockSplitAndEmptyMessage)
{
    struct Row {
        uint32_t len;
        std::vector<size_t> sizes;
    } rows[] = {{499, {512}}, {500, {512, 14}}, {998, {512, 512}}, {999, {512, 512, 14}}};
    Link l(&csys_);
    ASSERT_TRUE(l.connect());
    l.make_server(&ssys_);
    // The list from seen() grows over the whole life of the link, so each row skips the data
    // packets of the rows before it.
    size_t seen_before = 0;
    uint32_t seq = 0;
    for (const Row& r : rows) {
        Bytes msg = udplink::pattern(r.len);
        int32_t ok = 0;
        auto rx = recv_async(&l.server, &ok);
        EXPECT_EQ(vioudp_msg_send(&l.client, msg.data(), r.len), 1);
        EXPECT_EQ(rx.get(), msg);
        EXPECT_EQ(ok, 1);
        std::vector<Bytes> data;
        // Only DATA packets count towards the split, so control packets the client may send are
        // left out.
        for (const Bytes& b : l.seen(Dir::c2s))
            if (b[0] == VIOUDP_DATA)
                data.push_back(b);
        ASSERT_EQ(data.size() - seen_before, r.sizes.size()) << r.len;
        for (size_t i = 0; i < r.sizes.size(); ++i) {
            const Bytes& b = data[seen_before + i];
            EXPECT_EQ(b.size(), r.sizes[i]) << r.len;
            // Numbers run on from message to message: the rows use 1, 2, 2 and 3 blocks, so they
            // start at 0, 1, 3 and 5 and the counter ends at 8.
            EXPECT_EQ(vioudp_hdr_get_seq(b.data()), seq + i) << r.len;
            EXPECT_EQ(vioudp_hdr_get_len(b.data()), r.len) << "every block carries the total";
        }
        seen_before = data.size();
        seq += (uint32_t)r.sizes.size();
        EXPECT_EQ(conn(l.client)->seq, seq);
        EXPECT_EQ(conn(l.server)->seq, seq);
    }
    size_t before = l.seen(Dir::c2s).size();
    EXPECT_EQ(vioudp_msg_send(&l.client, nullptr, 0), 1) << "an empty message";
    // Gives a packet sent by mistake time to reach the relay before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(l.seen(Dir::c2s).size(), before) << "an empty message sends nothing";
    EXPECT_EQ(conn(l.client)->seq, seq);
}

TEST_F(UdpLink, LostAckIsRecovered)
{
    Link l(&csys_);
    // Every ACK of the server is lost until the client, having heard none, sends block 0 of 3
    // again after its time-out.  (Dropping only the first ACK proves nothing: the server's
    // later ACKs list what it holds, so one of them may cover block 0 before the time-out.)
    auto block0_sent = std::make_shared<std::atomic<int>>(0);
    // The filter holds its own share of the counter, which is atomic because the test thread does
    // not run the filter. The second sending of block 0 raises the count to 2 before its ACK comes
    // back, so that ACK passes.
    ASSERT_TRUE(l.connect(Answer{}, [block0_sent](Dir d, int, const Bytes& b) {
        if (d == Dir::c2s && b[0] == VIOUDP_DATA && vioudp_hdr_get_seq(b.data()) == 0)
            block0_sent->fetch_add(1);
        if (d == Dir::s2c && b[0] == VIOUDP_ACK && block0_sent->load() < 2)
            return Act::drop;
        return Act::pass;
    }));
    l.make_server(&ssys_);
    // 1200 bytes split into 499, 499 and 202: three blocks with numbers 0 to 2, which is why both
    // counters end at 3.
    Bytes msg = udplink::pattern(1200, 9);
    int32_t ok = 0;
    auto rx = recv_async(&l.server, &ok);
    EXPECT_EQ(vioudp_msg_send(&l.client, msg.data(), (uint32_t)msg.size()), 1) << l.client.err_text;
    EXPECT_EQ(rx.get(), msg);
    EXPECT_EQ(ok, 1);
    // Counted again from the recorded packets, independently of the filter's own counter.
    int block0 = 0;
    for (const Bytes& b : l.seen(Dir::c2s))
        block0 += b[0] == VIOUDP_DATA && vioudp_hdr_get_seq(b.data()) == 0;
    EXPECT_GE(block0, 2) << "block 0 was sent again after its time-out";
    EXPECT_EQ(conn(l.client)->seq, 3u);
    EXPECT_EQ(conn(l.server)->seq, 3u);
}

// The chosen datagrams are picked by their position in each direction, and both fall in the first
// round. The second round then shows that a leftover copy does not end up in a later message.
TEST_F(UdpLink, DuplicatesAndReorderedPacketsAreHarmless)
{
    Link l(&csys_);
    ASSERT_TRUE(l.connect(Answer{}, [](Dir d, int i, const Bytes&) {
        if (d == Dir::c2s && i == 1)
            return Act::dup; // block 1 twice
        if (d == Dir::s2c && i == 2)
            return Act::dup; // an ACK twice
        return Act::pass;
    }));
    l.make_server(&ssys_);
    for (int round = 0; round < 2; ++round) {
        Bytes q = udplink::pattern(1500, (uint8_t)round);
        // The seed differs from the request's, so data of one direction delivered in the other
        // would not compare equal. 1500 bytes take 4 blocks and 2100 take 5, or 9 numbers a round.
        Bytes a = udplink::pattern(2100, (uint8_t)(round + 50));
        int32_t ok = 0;
        auto rx = recv_async(&l.server, &ok);
        ASSERT_EQ(vioudp_msg_send(&l.client, q.data(), (uint32_t)q.size()), 1);
        ASSERT_EQ(rx.get(), q);
        auto rx2 = recv_async(&l.client, &ok);
        ASSERT_EQ(vioudp_msg_send(&l.server, a.data(), (uint32_t)a.size()), 1);
        ASSERT_EQ(rx2.get(), a);
    }
    EXPECT_EQ(conn(l.client)->seq, conn(l.server)->seq);
}

TEST_F(UdpLink, AnswerOvertakingTheLastAck)
{
    Link l(&csys_);
    // the server's ACK of the one-block request is held back behind the
    // first block of its answer
    auto held = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(l.connect(Answer{}, [held](Dir d, int, const Bytes& b) {
        // exchange returns the old value, so just the first ACK sees false and is held. The test
        // on the packet type comes first, otherwise a data packet could use up the flag.
        return d == Dir::s2c && b[0] == VIOUDP_ACK && !held->exchange(true) ? Act::hold : Act::pass;
    }));
    l.make_server(&ssys_);
    Bytes q = udplink::pattern(100);
    Bytes a = udplink::pattern(1300, 5);
    int32_t sent = 0, ok = 0, got = 0;
    // Send and receive run one after the other in a single thread, as on a real client. sent and
    // got are read only after client.get(), which makes the thread's writes visible.
    auto client = std::async(std::launch::async, [&] {
        sent = vioudp_msg_send(&l.client, q.data(), 100);
        return recv_async(&l.client, &got).get();
    });
    EXPECT_EQ(recv_async(&l.server, &ok).get(), q);
    EXPECT_EQ(vioudp_msg_send(&l.server, a.data(), (uint32_t)a.size()), 1) << l.server.err_text;
    EXPECT_EQ(client.get(), a);
    EXPECT_EQ(sent, 1) << "the answer's first block completed the send";
    EXPECT_EQ(got, 1);
    int acks = 0;
    for (const Bytes& b : l.seen(Dir::s2c))
        acks += b[0] == VIOUDP_ACK;
    EXPECT_EQ(acks, 1) << "the held ACK arrived late, and once";
    // One block for the request and three for the 1300-byte answer (499, 499, 302) make four
    // numbers, 0 to 3.
    EXPECT_EQ(conn(l.client)->seq, 4u);
    EXPECT_EQ(conn(l.server)->seq, 4u);
}

// The raw server end: block by block, with the client receiving.
class UdpRaw : public UdpLink {
  protected:
    void start()
    {
        link_ = std::make_unique<Link>(&csys_);
        ASSERT_TRUE(link_->connect());
    }
    // Takes the next datagram, whatever it is, and skips nothing, so a test must ask for packets
    // in the order they arrive. A wrong type or number is reported but the packet is still
    // returned; with no packet the result is empty.
    Bytes expect_pkt(uint8_t type, uint32_t seq)
    {
        auto p = udplink::recv_within(link_->raw(), 8000);
        if (!p) {
            ADD_FAILURE() << "no " << vioudp_get_msg_type(type) << " " << seq;
            return {};
        }
        EXPECT_EQ((*p)[0], type) << vioudp_get_msg_type((*p)[0]);
        EXPECT_EQ(vioudp_hdr_get_seq(p->data()), seq);
        return *p;
    }
    // Members of a derived class are destroyed before those of its base, so the link ends while
    // ends_ still exists.
    std::unique_ptr<Link> link_; // goes before the records it uses
};

// The peer sends an answer only after it has the whole request, so the next number arriving as
// DATA serves as the missing ACK. That block must not be lost: it is saved for the receive that
// follows.
TEST_F(UdpRaw, AnswerBeforeTheLastAckOpensTheNextReceive)
{
    start();
    Link& l = *link_;
    Bytes q = udplink::pattern(10);
    auto tx = std::async(std::launch::async, [&] { return vioudp_msg_send(&l.client, q.data(), 10); });
    Bytes d0 = expect_pkt(VIOUDP_DATA, 0);
    // no ACK: the answer's first block, sequence 1, says the request arrived
    Bytes ans = udplink::pattern(600, 3);
    l.send_raw(udplink::data_pkt(1, 77, 600, Bytes(ans.begin(), ans.begin() + 499)));
    EXPECT_EQ(tx.get(), 1);
    // The saved packet is whole, 13 header bytes plus 499 of payload. The send has returned, so no
    // other thread is using the record.
    EXPECT_EQ(conn(l.client)->saved_len, 512);

    int32_t ok = 0;
    auto rx = recv_async(&l.client, &ok);
    // This ACK comes from the receive and not from the send: the saved block is confirmed once a
    // receive takes it.
    Bytes a1 = expect_pkt(VIOUDP_ACK, 1);
    EXPECT_EQ(vioudp_hdr_get_tc(a1.data()), 77u) << "the ACK echoes the block's tick";
    // The last 101 of 600 bytes. With the request's number 0 and the answer's 1 and 2, the counter
    // must end at 3.
    l.send_raw(udplink::data_pkt(2, 78, 600, Bytes(ans.begin() + 499, ans.end())));
    expect_pkt(VIOUDP_ACK, 2);
    EXPECT_EQ(rx.get(), ans);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(conn(l.client)->seq, 3u);
    EXPECT_EQ(rvi::comm::udp_sys_count(&csys_), 1) << "idle after the receive: on the detect list";
}

// A DETECT carrying number 1 says the peer has moved past block 0, so it ends the send as an ACK
// would. It still gets its own reply, with the tick 4242 echoed.
TEST_F(UdpRaw, DetectWithTheNextSequenceEndsTheSend)
{
    start();
    Link& l = *link_;
    Bytes q = udplink::pattern(10);
    auto tx = std::async(std::launch::async, [&] { return vioudp_msg_send(&l.client, q.data(), 10); });
    expect_pkt(VIOUDP_DATA, 0);
    l.send_raw(udplink::ctl(VIOUDP_DETECT, 1, 4242));
    EXPECT_EQ(tx.get(), 1);
    Bytes ad = expect_pkt(VIOUDP_ACK_DETECT, 1);
    EXPECT_EQ(vioudp_hdr_get_tc(ad.data()), 4242u);
}

TEST_F(UdpRaw, DisconnEndsSendAndReceive)
{
    start();
    Link& l = *link_;
    // Starts at 1 so that the failed receive has to clear it.
    int32_t ok = 1;
    auto rx = recv_async(&l.client, &ok);
    // Lets the receive reach its wait, so the DISCONN meets a receive in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    l.send_raw(udplink::ctl(VIOUDP_DISCONN, 0, 0));
    EXPECT_TRUE(rx.get().empty());
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(l.client.err_code, VIOUDP_ERR_GONE);

    Bytes q = udplink::pattern(1000);
    auto tx = std::async(std::launch::async, [&] { return vioudp_msg_send(&l.client, q.data(), 1000); });
    // Reading block 0 first proves that the send is under way before the DISCONN goes out.
    expect_pkt(VIOUDP_DATA, 0);
    l.send_raw(udplink::ctl(VIOUDP_DISCONN, 0, 0));
    EXPECT_EQ(tx.get(), 0);
    EXPECT_EQ(l.client.err_code, VIOUDP_ERR_GONE);
}

// Bad packets are sent ahead of each good block. The three good blocks must bring exactly the ACKs
// 0, 1 and 2: an extra one would either upset that order or be left over for the last check.
TEST_F(UdpRaw, MalformedDataIsDropped)
{
    start();
    Link& l = *link_;
    const uint32_t total = 1000; // blocks of 499, 499, 2
    Bytes msg = udplink::pattern(total, 1);
    auto part = [&](uint32_t off, uint32_t n) { return Bytes(msg.begin() + off, msg.begin() + off + n); };
    int32_t ok = 0;
    auto rx = recv_async(&l.client, &ok);

    // The type, number and total are all valid here, so the missing payload is the sole reason to
    // drop it.
    Bytes header_only(VIOUDP_HDR_LEN);
    vioudp_hdr_set_type(header_only.data(), VIOUDP_DATA);
    vioudp_hdr_set_seq(header_only.data(), 0);
    vioudp_hdr_set_len(header_only.data(), total);
    const Bytes first_bad[] = {
        header_only,                                               // no payload
        udplink::data_pkt(0, 1, 0, part(0, 10)),                   // total 0
        udplink::data_pkt(0, 1, VIOUDP_MSG_MAX + 1, part(0, 499)), // over 128 MiB
        udplink::data_pkt(0, 1, total, part(0, 498)),              // short first block
        udplink::data_pkt(0, 1, 5, part(0, 10)),                   // payload past the total
        udplink::data_pkt(7, 1, total, part(0, 499)),              // not the expected block
        Bytes{VIOUDP_DATA, 0, 0},                                  // a cut header
    };
    for (const Bytes& b : first_bad)
        l.send_raw(b);
    l.send_raw(udplink::data_pkt(0, 11, total, part(0, 499)));
    expect_pkt(VIOUDP_ACK, 0);

    // Once block 0 is accepted the total is fixed at 1000. From then on a block must repeat that
    // total and have just the size its position calls for.
    const Bytes more_bad[] = {
        udplink::data_pkt(1, 2, total + 1, part(499, 499)), // another message's length
        udplink::data_pkt(1, 2, total, part(499, 300)),     // short middle block
        udplink::data_pkt(1, 2, total, Bytes(499 + 3, 0)),  // a block longer than 499
        udplink::data_pkt(0, 2, total, part(0, 499)),       // a duplicate of block 0
    };
    for (const Bytes& b : more_bad)
        l.send_raw(b);
    l.send_raw(udplink::data_pkt(1, 12, total, part(499, 499)));
    expect_pkt(VIOUDP_ACK, 1);
    // Only 2 bytes remain after 998, so 10 would run past the end of the message. The correct
    // block with the same number must still be accepted afterwards.
    l.send_raw(udplink::data_pkt(2, 13, total, Bytes(10, 0x11))); // too long for the last block
    l.send_raw(udplink::data_pkt(2, 13, total, part(998, 2)));
    Bytes last = expect_pkt(VIOUDP_ACK, 2);
    EXPECT_EQ(vioudp_hdr_get_tc(last.data()), 13u);
    EXPECT_EQ(rx.get(), msg);
    EXPECT_EQ(ok, 1);
    EXPECT_FALSE(udplink::recv_within(l.raw(), 100)) << "no ACK for a dropped packet";
}

TEST_F(UdpRaw, OversizedSendFailsAtOnce)
{
    start();
    Link& l = *link_;
    uint8_t one = 0;
    // Only one byte really exists behind the pointer, so the length has to be refused before any
    // payload is read. The counter stays at 0 because no number was used.
    EXPECT_EQ(vioudp_msg_send(&l.client, &one, VIOUDP_MSG_MAX + 1), 0);
    EXPECT_EQ(l.client.err_code, CR_MSG_TOO_LONG);
    EXPECT_FALSE(udplink::recv_within(l.raw(), 100)) << "nothing was sent";
    EXPECT_EQ(conn(l.client)->seq, 0u);
}

TEST_F(UdpRaw, CloseSendsOneDisconn)
{
    start();
    Link& l = *link_;
    EXPECT_EQ(l.client.vio.ops.close(&l.client.vio), 0);
    EXPECT_EQ(l.client.vio.type, VIO_TYPE_CLOSED);
    Bytes d = expect_pkt(VIOUDP_DISCONN, 0);
    // A control packet is one type byte, a 4-byte number and a 4-byte tick, without the length
    // field of a data packet.
    EXPECT_EQ(d.size(), 9u);
    EXPECT_FALSE(udplink::recv_within(l.raw(), 100)) << "one DISCONN only";
    EXPECT_EQ(vioudp_msg_send(&l.client, d.data(), 9), 0) << "a closed connection cannot send";
}

} // namespace

namespace {

// Trace files, in a directory of their own (the name is relative to the
// working directory).
class UdpTrace : public UdpLink {
  protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vioudp_trace_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Must be read before the chdir, as TearDown needs it to find the way back.
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        // Leaves the directory before it is removed.
        EXPECT_EQ(chdir(old_), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // Lists the working directory without names that start with a dot, which drops "." and ".." as
    // well.
    std::vector<std::string> files()
    {
        std::vector<std::string> out;
        if (DIR* d = opendir(".")) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    out.push_back(e->d_name);
            closedir(d);
        }
        return out;
    }
    // A file that cannot be opened gives an empty string, so the searches for trace lines then
    // fail with nothing to show.
    static std::string slurp(const std::string& name)
    {
        std::ifstream f(name);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::string dir_;
    char old_[4096];
};

TEST_F(UdpTrace, ClientAndServerFilesRecordTheExchange)
{
    comm_port cp{}, sp{};
    comm_port_init2(&cp, VIO_TYPE_UDP, 0);
    comm_port_init2(&sp, VIO_TYPE_UDP, 0);
    int a = udplink::udp_socket_on_loopback(), b = udplink::udp_socket_on_loopback();
    // Each socket is connected to the other, so the kernel delivers to it only datagrams from its
    // partner.
    udplink::connect_to(a, b);
    udplink::connect_to(b, a);
    zv_vio_setsocket(&cp.vio, a);
    zv_vio_setsocket(&sp.vio, b);
    ASSERT_EQ(vioudp_udp_create(nullptr, &cp.vio, &csys_, 1, 1, 15, 8), 1);
    ASSERT_EQ(vioudp_udp_create(nullptr, &sp.vio, &ssys_, 1, 1, 15, 8), 1);
    // Both ends are created with the same settings and differ in the vioudp_sys they are given,
    // and that decides between the client and the server prefix.
    std::string cname = conn(cp)->trace_name, sname = conn(sp)->trace_name;
    EXPECT_EQ(cname.rfind("zvclient_udp_", 0), 0u) << cname;
    EXPECT_EQ(sname.rfind("zvserver_udp_", 0), 0u) << sname;
    EXPECT_EQ(cname.substr(cname.size() - 4), ".log");
    EXPECT_EQ(files().size(), 2u);

    Bytes q = udplink::pattern(600);
    int32_t ok = 0;
    auto rx = recv_async(&sp, &ok);
    EXPECT_EQ(vioudp_msg_send(&cp, q.data(), 600), 1);
    EXPECT_EQ(rx.get(), q);

    // a trace over 2 MiB restarts at the client's next send
    Bytes junk(VIOUDP_TRACE_MAX + 1, 'x');
    // Written straight through the connection's own descriptor, which puts the file one byte or
    // more over the limit without sending megabytes of traffic.
    ASSERT_EQ(write(conn(cp)->trace_fd, junk.data(), junk.size()), (ssize_t)junk.size());
    auto rx2 = recv_async(&sp, &ok);
    EXPECT_EQ(vioudp_msg_send(&cp, q.data(), 10), 1);
    EXPECT_EQ(rx2.get(), Bytes(q.begin(), q.begin() + 10));

    cp.vio.ops.close(&cp.vio);
    sp.vio.ops.close(&sp.vio);
    // The connection record is still read after the close; it must stay until comm_port_deinit.
    EXPECT_EQ(conn(cp)->trace_fd, -1) << "closed with the vio";
    std::string ct = slurp(cname), st = slurp(sname);
    EXPECT_LT(ct.size(), 4096u) << "restarted";
    // The 600-byte message used numbers 0 and 1, so the second starts at 2. Finding this line
    // together with a small file shows that the restart came before the new lines were written.
    EXPECT_NE(ct.find("start_seq: 2, msg_len: 10"), std::string::npos) << ct;
    EXPECT_NE(ct.find("#DISCONN"), std::string::npos) << "the DISCONN line of the close: " << ct;
    // The line break in the search text keeps "seq: 0" from matching a longer number.
    EXPECT_NE(st.find("#DATA, seq: 0\n"), std::string::npos) << st;
    EXPECT_NE(st.find("#ACK, seq: 1\n"), std::string::npos) << st;
    comm_port_deinit(nullptr, &cp);
    comm_port_deinit(nullptr, &sp);
}

} // namespace

}  // namespace rvi_t_vioudp_link_test

// The RDMA data path over the stand-in verbs library: blocks and their immediate values,
// the receive ring, reads in parts, peek, refused completions, registration, the kind-1
// window with its message objects, frames with a CRC trailer, close and the peer address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <set>
#include <string>
#include <vector>

#include "comm/comm_msg.h"
#include "comm/comm_rdma.h"
#include "comm/rdma_standin.h"
#include "mem/mem2_pool.h"
#include "util/aq_print.h"

namespace rvi_t_rdma_path_test { // own names: the test programs are unity builds

namespace {

using rdmatest::End;

// Fills n bytes so that misplaced data shows. The i * 131 term repeats every 256 bytes, so i >> 9
// shifts the sequence by one more every 512: with seed 3, byte 0 is 21 and byte 512 is 22. A block
// of 29696 bytes is 58 such stretches, so the second block of a message starts 58 higher than the
// first, and swapped or repeated blocks cannot compare equal.
std::vector<uint8_t> pattern(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8_t)((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return v;
}

// Reads exactly n bytes from the port, in reads of at most `step` bytes.
std::vector<uint8_t> read_all(End& e, size_t n, size_t step)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(step);
    // Each read offers the whole step, even when fewer bytes are still due, so surplus data in the
    // last block would make the result longer than n. A read that fails or returns nothing ends
    // the loop with a short result. Either way the caller's comparison with the sent message
    // fails.
    while (out.size() < n) {
        int64_t r = viordma_recv(&e.port.vio, buf.data(), step);
        if (r <= 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + r);
    }
    return out;
}

class RdmaPath : public rdmatest::StandinTest {};

TEST_F(RdmaPath, MessagesGoOutInBlocksWithTheirLengthAsImmediate)
{
    struct Row {
        size_t len;
        std::vector<uint32_t> blocks;
        const char* why;
    };
    const Row rows[] = {
        {1, {1}, "one byte is one block"},
        {29695, {29695}, "just under a block"},
        {29696, {29696}, "exactly one block"},
        {29697, {29696, 1}, "one byte over: a second block of 1"},
        {59392, {29696, 29696}, "two full blocks"},
        {100000, {29696, 29696, 29696, 10912}, "three full blocks and the rest"},
    };
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    size_t posted = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        std::vector<uint8_t> msg = pattern(r.len, (uint32_t)r.len);
        ASSERT_EQ((int64_t)r.len, viordma_send(&a.port.vio, msg.data(), msg.size()));
        uint32_t lens[64], imms[64];
        int n = c_.sends(lens, imms, 64);
        ASSERT_EQ(posted + r.blocks.size(), (size_t)n);
        for (size_t i = 0; i < r.blocks.size(); ++i) {
            EXPECT_EQ(r.blocks[i], lens[posted + i]);
            // the immediate word travels big-endian
            uint8_t raw[4];
            memcpy(raw, &imms[posted + i], 4);
            // Putting the word together from its bytes gives the same value on a host of either
            // byte order. A full block of 29696 is 0x7400 and must lie in memory as 00 00 74 00.
            uint32_t be = (uint32_t)raw[0] << 24 | (uint32_t)raw[1] << 16 | (uint32_t)raw[2] << 8 | raw[3];
            EXPECT_EQ(r.blocks[i], be);
        }
        posted = (size_t)n;
        EXPECT_EQ(msg, read_all(b, r.len, 65536));
    }
    EXPECT_EQ((long)posted, c_.count("signalled")) << "every kind-0 send is signalled";
    // Checked when no send is running: viordma_send on this kind has to collect the completion of
    // every block before it returns, otherwise the two counters would differ here.
    EXPECT_EQ(a.res->sends_posted, a.res->sends_done);
    close_end(&a);
    close_end(&b);
    EXPECT_EQ(0, c_.count("qp_live"));
    EXPECT_EQ(0, c_.count("cq_live"));
    EXPECT_EQ(0, c_.count("chan_live"));
    EXPECT_EQ(0, c_.count("mr_live"));
    EXPECT_EQ(0, c_.count("id_live"));
}

TEST_F(RdmaPath, ResourcesOfBothKindsHaveTheirSizes)
{
    struct Row {
        int kind;
        uint32_t send_wr, signal_every, recv_count;
        int32_t area;
    };
    // The receive area is one slot of 29696 bytes for each posted receive: 16 * 29696 = 475136 and
    // 512 * 29696 = 15204352. A change of the slot size or of a receive count has to change the
    // area with it.
    const Row rows[] = {{COMM_RDMA_KIND_CLIENT, 1, 1, 16, 475136},
                        {COMM_RDMA_KIND_MAIL, 128, 100, 512, 15204352}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        // The counters compared below are totals, so they start afresh for each kind; otherwise
        // the 16 receives of the first row would be added to the 512 of the second.
        c_.reset();
        End e;
        ASSERT_TRUE(rdmatest::open_end(c_, &e, r.kind));
        EXPECT_EQ(r.send_wr, e.res->send_wr_count);
        EXPECT_EQ(r.signal_every, e.res->signal_every);
        EXPECT_EQ(r.recv_count, e.res->recv_count);
        EXPECT_EQ(r.area, e.res->buf_len);
        EXPECT_EQ(29696, e.res->mblk_size);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(e.res->buf) % 512);
        EXPECT_EQ((long)r.recv_count, c_.count("recvs_posted")) << "every slot's receive is posted";
        EXPECT_EQ((long)r.send_wr, c_.count("qp_max_send_wr"));
        EXPECT_EQ((long)r.recv_count, c_.count("qp_max_recv_wr"));
        // With this attribute set, a verbs queue pair would complete every send with an entry. It
        // has to be 0 for signal_every to have an effect, as with the mail kind's one signalled
        // send in 100.
        EXPECT_EQ(0, c_.count("qp_sq_sig_all"));
        EXPECT_EQ(e.res, e.id->context) << "the identifier's user context is the resources";
        close_end(&e);
    }
}

TEST_F(RdmaPath, NoRegionGrantsTheRemoteSideAccess)
{
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    std::vector<uint8_t> msg = pattern(40000, 3);
    ASSERT_EQ(40000, viordma_send(&a.port.vio, msg.data(), msg.size()));
    EXPECT_EQ(msg, read_all(b, msg.size(), 40000));
    // Looked at only after a transfer, so that the registration of the sent data is among those
    // seen. Any remote read or write flag in the access mask would make it differ from local write
    // alone.
    EXPECT_EQ(COMM_IBV_ACCESS_LOCAL_WRITE, c_.access_seen());
    close_end(&a);
    close_end(&b);
}

// A signal handler that runs while a send waits for its completion, or a read for its block,
// interrupts the read of the event channel: the wait goes on and the transfer completes.
TEST_F(RdmaPath, AnInterruptedEventWaitGoesOn)
{
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    std::vector<uint8_t> msg = pattern(100000, 9);
    // the four blocks' completions, then the reader's events
    c_.fail("ibv_get_cq_event_interrupted", 4);
    ASSERT_EQ((int64_t)msg.size(), viordma_send(&a.port.vio, msg.data(), msg.size()));
    EXPECT_EQ(a.res->sends_posted, a.res->sends_done);
    // Armed again for the reading side, so that the interruptions fall on the reader's waits and
    // do not depend on how many the send used up.
    c_.fail("ibv_get_cq_event_interrupted", 4);
    EXPECT_EQ(msg, read_all(b, msg.size(), 65536));
    close_end(&a);
    close_end(&b);
}

TEST_F(RdmaPath, ABlockLongerThanTheReadIsHandedOutInParts)
{
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    std::vector<uint8_t> msg = pattern(29696 + 100, 5);
    ASSERT_EQ((int64_t)msg.size(), viordma_send(&a.port.vio, msg.data(), msg.size()));
    // Taken after both blocks have been sent and before the first read, so that any rise from here
    // on comes from the reader giving a slot back. The slot must stay out of the receive queue
    // while bytes in it are unread, or a new block could overwrite them.
    long before = c_.count("recvs_posted");
    std::vector<uint8_t> got;
    uint8_t buf[1000];
    // the first block: 29 reads of 1000 and one of 696, re-posted only after the last
    for (int i = 0; i < 30; ++i) {
        int64_t r = viordma_recv(&b.port.vio, buf, sizeof buf);
        ASSERT_EQ(i < 29 ? 1000 : 696, r) << i;
        got.insert(got.end(), buf, buf + r);
        EXPECT_EQ(before + (i < 29 ? 0 : 1), c_.count("recvs_posted")) << i;
    }
    EXPECT_EQ(100, viordma_recv(&b.port.vio, buf, sizeof buf)) << "a read never joins two blocks";
    got.insert(got.end(), buf, buf + 100);
    EXPECT_EQ(msg, got);
    close_end(&a);
    close_end(&b);
}

TEST_F(RdmaPath, PeekReportsTheNextBlockWithoutTakingIt)
{
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    uint8_t buf[64] = {0};
    EXPECT_EQ(0, viordma_peek(&b.port.vio, buf, sizeof buf)) << "nothing arrived";
    ASSERT_EQ(10, viordma_send(&a.port.vio, "0123456789", 10));
    EXPECT_EQ(10, viordma_peek(&b.port.vio, buf, sizeof buf));
    EXPECT_EQ(0, memcmp(buf, "0123456789", 10));
    EXPECT_EQ(4, viordma_peek(&b.port.vio, buf, 4)) << "never more than offered";
    memset(buf, 0, sizeof buf);
    EXPECT_EQ(10, viordma_recv(&b.port.vio, buf, sizeof buf)) << "peeking consumed nothing";
    EXPECT_EQ(0, memcmp(buf, "0123456789", 10));
    // The read took the whole block, so its slot counts as free again and peek is back to 0, the
    // same answer as before anything arrived.
    EXPECT_EQ(0, viordma_peek(&b.port.vio, buf, sizeof buf));
    close_end(&a);
    close_end(&b);
}

// Puts hand-made receive completions on the queue, with no peer involved. The receive accepts one
// only if its status is good, its immediate and byte count agree, and the length is from 1 to
// 29696; anything else must return -1 and not a length taken from the completion.
TEST_F(RdmaPath, CompletionsThatDoNotDescribeABlockFailTheReceive)
{
    struct Row {
        uint32_t imm;
        uint32_t byte_len;
        int32_t status;
        int64_t expect;
        const char* why;
    };
    const Row rows[] = {
        {100, 100, 0, 100, "a sound block"},
        {29696, 29696, 0, 29696, "a full block"},
        {29697, 29697, 0, -1, "longer than a slot"},
        {0xFFFFFFFFu, 100, 0, -1, "immediate far beyond the receive area"},
        {200, 100, 0, -1, "immediate differs from the bytes that arrived"},
        {100, 200, 0, -1, "more bytes than the immediate says"},
        {0, 0, 0, -1, "an empty block would read as a free slot"},
        {100, 100, COMM_IBV_WC_WR_FLUSH_ERR, -1, "an error status"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Every row opens its own end, so that a connection on which a completion was refused has
        // no influence on the next row.
        End e;
        ASSERT_TRUE(rdmatest::open_end(c_, &e, COMM_RDMA_KIND_CLIENT));
        comm_ibv_wc wc;
        memset(&wc, 0, sizeof wc);
        wc.status = r.status;
        wc.opcode = COMM_IBV_WC_RECV;
        wc.byte_len = r.byte_len;
        wc.imm_data = htonl(r.imm);
        wc.wc_flags = COMM_IBV_WC_WITH_IMM;
        c_.inject(e.res->recv_cq, &wc);
        // Larger than a slot, so the size of the read never limits the result: 29697 would fit in
        // here and has to be refused because of the slot size.
        std::vector<uint8_t> buf(65536);
        EXPECT_EQ(r.expect, viordma_recv(&e.port.vio, buf.data(), buf.size()));
        close_end(&e);
    }
}

TEST_F(RdmaPath, AFailedRegistrationMarksTheResources)
{
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    // Armed only once both ends are open, so the single failure hits the registration of the three
    // bytes being sent and none made while opening. The send must then give up before it posts
    // anything, which the count of 0 sends shows.
    c_.fail("ibv_reg_mr", 1);
    EXPECT_EQ(-1, viordma_send(&a.port.vio, "abc", 3));
    EXPECT_EQ(COMM_RDMA_REG_ERROR, a.res->error);
    EXPECT_EQ(0, c_.count("sends"));
    close_end(&a);
    close_end(&b);
}

TEST_F(RdmaPath, APreRegisteredRegionIsUsedAsItIs)
{
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    std::vector<uint8_t> msg = pattern(70000, 9);
    comm_ibv_mr* mr = nullptr;
    ASSERT_EQ(1, comm_rdma_reg_mr(msg.data(), msg.size(), &mr));
    ASSERT_NE(nullptr, mr);
    comm_rdma_send_mr_set(&a.port, mr, nullptr, 0);
    // Counted after the explicit registration, so it includes that region. The 70000 bytes go out
    // as three blocks and must leave the count alone. The later send of "xyz" raises the total by
    // one, while the number of live regions comes back to this value.
    long regs = c_.count("mr_regs");
    ASSERT_EQ(70000, viordma_send(&a.port.vio, msg.data(), msg.size()));
    EXPECT_EQ(regs, c_.count("mr_regs")) << "no registration per send";
    EXPECT_EQ(msg, read_all(b, msg.size(), 65536));
    comm_rdma_send_mr_reset(&a.port);
    ASSERT_EQ(3, viordma_send(&a.port.vio, "xyz", 3));
    EXPECT_EQ(regs + 1, c_.count("mr_regs")) << "without a region each send registers its data";
    EXPECT_EQ(regs, c_.count("mr_live")) << "and deregisters it again";
    // The region belongs to the test: resetting the port only detaches it. It has to be
    // deregistered here, while msg still owns the memory it covers.
    comm_rdma_dereg_mr(mr);
    close_end(&a);
    close_end(&b);
}

TEST_F(RdmaPath, ASecondDeviceIsRefused)
{
    End a;
    ASSERT_TRUE(rdmatest::open_end(c_, &a, COMM_RDMA_KIND_CLIENT));
    EXPECT_EQ(1, comm_rdma_build_context(a.id->verbs, 0)) << "the recorded device again";
    const int32_t saved = enable_aq_print;
    // The refusal is also recognised by its message, so printing is switched on for this one call
    // and the earlier setting is put back for the tests that follow.
    enable_aq_print = 1;
    testing::internal::CaptureStdout();
    int32_t r = comm_rdma_build_context(c_.device(1), 0);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    enable_aq_print = saved;
    EXPECT_EQ(0, r);
    EXPECT_NE(std::string::npos, out.find("cannot handle events in more than one context.")) << out;
    EXPECT_EQ(1, c_.count("pd_live")) << "one protection domain per process";
    close_end(&a);
}

// The hook is a plain function pointer that receives only the object, so what it saw has to be
// kept in a global. A test that installs it must clear the list first.
std::vector<void*> g_freed;
void record_free(void* obj)
{
    g_freed.push_back(obj);
}

// The window holds 128 unfinished sends. Send 129 finds it full and waits for the signalled send
// 100, which completes 1 to 100 and leaves 28. Sends 129 to 228 fill it again, and send 229 waits
// for send 200. Sends 201 to 300 are then still in their slots when the end is closed.
TEST_F(RdmaPath, KindOneSignalsEveryHundredthSendAndFreesOwnedObjects)
{
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_MAIL);
    comm_hook saved = global_comm_hook;
    global_comm_hook.slot[COMM_RDMA_FREE_MSG_HOOK] = reinterpret_cast<comm_hook_fn>(record_free);
    g_freed.clear();
    // Sized once and never grown: the slots keep the addresses of these objects until the end is
    // closed, so they must not move or go away before then.
    std::vector<comm_rdma_msg_obj> objs(300);
    for (int i = 0; i < 300; ++i) {
        objs[(size_t)i].rdma_mark = 1;
        // The last argument says whether the object is handed over with the send. Even indexes,
        // which are sends 1, 3, 5 and so on, are owned and go to the free hook; odd ones stay with
        // the caller.
        comm_rdma_send_mr_set(&a.port, nullptr, &objs[(size_t)i], i % 2 == 0 ? 1 : 0);
        ASSERT_EQ(1, viordma_send(&a.port.vio, "m", 1)) << i;
    }
    comm_rdma_send_mr_reset(&a.port);
    EXPECT_EQ(300, c_.count("sends"));
    EXPECT_EQ(3, c_.count("signalled")) << "sends 100, 200 and 300";
    // the window was full twice (before sends 129 and 229): each time the completion of
    // sends 1-100, then 101-200, released their objects
    std::set<void*> expect;
    for (int i = 0; i < 200; i += 2)
        expect.insert(&objs[(size_t)i]);
    // The set shows which objects were released and the size of the list shows how often: an
    // object freed twice would vanish in the set but push the count above 100.
    EXPECT_EQ(expect, std::set<void*>(g_freed.begin(), g_freed.end()));
    EXPECT_EQ(100u, g_freed.size());
    close_end(&a);
    // closing hands back the owned objects still riding in the slots
    for (int i = 200; i < 300; i += 2)
        expect.insert(&objs[(size_t)i]);
    EXPECT_EQ(expect, std::set<void*>(g_freed.begin(), g_freed.end()));
    EXPECT_EQ(150u, g_freed.size()) << "each owned object once";
    // By now every owned object has been released and its mark cleared to 0. The borrowed ones
    // were never the sender's to change and keep the 1 set before their send.
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(i % 2 == 0 ? 0 : 1, objs[(size_t)i].rdma_mark) << i;
    // Put back only after the sending end is closed, because closing it still releases 50 objects
    // through record_free.
    global_comm_hook = saved;
    close_end(&b);
}

// A frame of the given body length with a recognisable body.
std::vector<uint8_t> frame(uint32_t body, uint8_t seed)
{
    // The buffer has room for the trailer behind the body, but the length field counts the body
    // alone, low byte first: 40000 is 0x9C40 and is stored as 40 9C 00 00. Without that room, a
    // send that appends the CRC would write past the vector.
    std::vector<uint8_t> f(MSG_HEAD_LEN + body + COMM_MSG_TRAILER_LEN);
    f[4] = 7; // some command
    f[6] = (uint8_t)body;
    f[7] = (uint8_t)(body >> 8);
    f[8] = (uint8_t)(body >> 16);
    f[9] = (uint8_t)(body >> 24);
    for (uint32_t i = 0; i < body; ++i)
        f[MSG_HEAD_LEN + i] = (uint8_t)(i * 3 + seed);
    return f;
}

uint32_t body_len(const uint8_t* f)
{
    return (uint32_t)f[6] | (uint32_t)f[7] << 8 | (uint32_t)f[8] << 16 | (uint32_t)f[9] << 24;
}

TEST_F(RdmaPath, FramesWithACrcTrailerTravelBothWaysAndCanBeSentAgain)
{
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    a.port.crc_mode = COMM_CRC_MODE_TRAILER;
    b.port.crc_mode = COMM_CRC_MODE_TRAILER;
    struct Dir {
        End* from;
        End* to;
        uint32_t body;
    };
    // The first body needs more than one block, the second is short and goes the other way, and
    // the third makes head, body and trailer together exactly one block of 29696 bytes.
    const Dir dirs[] = {
        {&a, &b, 40000}, {&b, &a, 100}, {&a, &b, 29696 - MSG_HEAD_LEN - COMM_MSG_TRAILER_LEN}};
    for (const Dir& d : dirs) {
        SCOPED_TRACE(d.body);
        std::vector<uint8_t> f = frame(d.body, (uint8_t)d.body);
        // Copied before the first send, so that what arrives is compared with the original body
        // and not with a buffer the send has worked on.
        std::vector<uint8_t> want(f.begin() + MSG_HEAD_LEN, f.begin() + MSG_HEAD_LEN + d.body);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first send" : "the same frame again");
            ASSERT_EQ(0, comm_msg_send(nullptr, &d.from->port, f.data(), MSG_HEAD_LEN + d.body));
            // The second round sends the same memory, so a length field still counting the trailer
            // would make the next frame announce too large a body.
            EXPECT_EQ(d.body, body_len(f.data())) << "the frame announces its own body again";
            uint8_t small[256];
            uint8_t* buf = small;
            uint32_t len = 0;
            ASSERT_EQ(0, comm_msg_recv(nullptr, &d.to->port, &len, &buf, sizeof small));
            ASSERT_EQ(MSG_HEAD_LEN + d.body, len);
            EXPECT_EQ(d.body, body_len(buf));
            EXPECT_EQ(0, memcmp(buf + MSG_HEAD_LEN, want.data(), d.body));
            // A frame that does not fit the 256 bytes offered comes back in another buffer through
            // the changed pointer. That one belongs to the caller and is given back with mem_free;
            // the local array must not be.
            if (buf != small)
                mem_free(nullptr, buf);
        }
    }
    close_end(&a);
    close_end(&b);
}

// The first close disconnects and marks the vio closed; the second finds it closed and answers 0
// without disconnecting again, so the count stays at 1. The peer, which has not closed, gets -1
// from its receive instead of waiting for a block that cannot come.
TEST_F(RdmaPath, ClosingDisconnectsOnceAndEndsThePeersReceive)
{
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    EXPECT_EQ(0, viordma_close(&a.port.vio));
    EXPECT_EQ(VIO_TYPE_CLOSED, a.port.vio.type);
    EXPECT_EQ(0, a.port.vio.sd);
    EXPECT_EQ(0, a.res->connected);
    EXPECT_EQ(1, c_.count("disconnects"));
    EXPECT_EQ(0, viordma_close(&a.port.vio)) << "a closed vio stays as it is";
    EXPECT_EQ(1, c_.count("disconnects"));
    EXPECT_EQ(-1, viordma_send(&a.port.vio, "x", 1)) << "no sends on a closed vio";
    uint8_t buf[16];
    EXPECT_EQ(-1, viordma_recv(&b.port.vio, buf, sizeof buf)) << "the flushed receives end the wait";
    close_end(&a);
    close_end(&b);
}

TEST_F(RdmaPath, PeerAddressComesFromTheIdentifier)
{
    End e;
    ASSERT_TRUE(rdmatest::open_end(c_, &e, COMM_RDMA_KIND_CLIENT));
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(4791);
    inet_pton(AF_INET, "10.1.2.3", &sin.sin_addr);
    // The address is written straight into the identifier, since no real connection fills it. The
    // family stored there decides how it is read, and the port is returned in host byte order. The
    // IPv6 address written later is the longer structure and covers this one completely.
    memcpy(e.id->dst_addr, &sin, sizeof sin);
    char text[1025] = {0};
    uint16_t port = 0;
    EXPECT_EQ(0, viordma_peer_addr(&e.port.vio, text, &port, 0));
    EXPECT_STREQ("10.1.2.3", text);
    EXPECT_EQ(4791, port);
    struct sockaddr_in6 sin6 = {};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = htons(5236);
    inet_pton(AF_INET6, "fe80::1", &sin6.sin6_addr);
    memcpy(e.id->dst_addr, &sin6, sizeof sin6);
    EXPECT_EQ(0, viordma_peer_addr(&e.port.vio, text, &port, 0));
    EXPECT_STREQ("fe80::1", text);
    EXPECT_EQ(5236, port);
    // A vio without an identifier is answered with 1 here, not the -1 that the transfer operations
    // return.
    vio none{};
    EXPECT_EQ(1, viordma_peer_addr(&none, text, &port, 0)) << "no identifier";
    close_end(&e);
}

TEST(RdmaVio, OperationsRefuseAVioWithoutConnection)
{
    vio v{};
    zv_vio_reset(&v, VIO_TYPE_RDMA);
    uint8_t buf[8];
    EXPECT_EQ(-1, v.ops.send(&v, "x", 1)) << "no identifier";
    EXPECT_EQ(-1, v.ops.recv(&v, buf, sizeof buf));
    EXPECT_EQ(-1, v.ops.peek(&v, buf, sizeof buf));
    EXPECT_EQ(0, v.ops.setnodelay(&v));
    EXPECT_EQ(0, v.ops.setkeepalive(&v, 1));
    EXPECT_EQ(0, v.ops.settimeout(&v, VIO_TIMEOUT_RECV, 10));
    zv_vio_reset(&v, VIO_TYPE_TCP);
    // Gives the vio a descriptor that looks usable, so that the refusal has to come from the type.
    // The call goes to viordma_send directly because the operations table now belongs to TCP.
    v.sd = 5;
    EXPECT_EQ(-1, viordma_send(&v, "x", 1)) << "not an RDMA vio";
}

} // namespace

}  // namespace rvi_t_rdma_path_test

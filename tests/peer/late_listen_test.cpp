// The peer as a slow server and as a server whose listener died: the late, dripped and stalled
// answers of the fault script, and the call that closes the listening sockets while the sessions
// go on.

#include "peer_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace rvi_t_late_listen_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Client;
using peertest::Peer;

TEST(PeerLate, SyntaxOfTheDelay)
{
    struct Row {
        const char* spec;
        bool ok;
        uint32_t delay;
    } rows[] = {{"late@3:2000", true, 2000}, {"late@1:1", true, 1},      {"late@2:3600000", true, 3600000},
                {"late@3", false, 0},        {"late@3:", false, 0},      {"late@3:0", false, 0},
                {"late@3:-5", false, 0},     {"late@3:x", false, 0},     {"late@3:3600001", false, 0},
                {"late@0:10", false, 0}};
    for (const Row& r : rows) {
        peer_fault f;
        std::string err;
        EXPECT_EQ(peer_fault_parse(r.spec, &f, &err) == 0, r.ok) << r.spec;
        if (r.ok) {
            EXPECT_EQ(f.kind, peer_fault::late) << r.spec;
            EXPECT_EQ(f.delay_ms, r.delay) << r.spec;
        }
    }
}

TEST(PeerLate, AnswersOnlyAfterTheDelay)
{
    peer_options o = peertest::base_options();
    peer_fault f;
    std::string err;
    ASSERT_EQ(peer_fault_parse("late@3:600", &f, &err), 0) << err;
    o.faults.push_back(f);
    Peer peer(o);
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.open(peer.port()));
    ASSERT_EQ(c.send(peertest::simple_req(3)), 0);
    EXPECT_TRUE(c.silent_for(200)) << "nothing before the delay";
    peertest::Bytes a;
    ASSERT_EQ(c.recv(&a), 0) << "then the answer, within the client's 10 s";
    EXPECT_EQ(peertest::rc_of(a), 0);
    EXPECT_GT(c.alloc_stmt(), 0) << "later requests are answered at once";
}

TEST(PeerDrip, SyntaxOfTheDripAndTheStall)
{
    struct Row {
        const char* spec;
        bool ok;
        peer_fault::kind_t kind;
        uint32_t delay;
    } rows[] = {{"drip@2:100", true, peer_fault::drip, 100},    {"drip@1:1", true, peer_fault::drip, 1},
                {"drip@2", false, peer_fault::drip, 0},         {"drip@2:0", false, peer_fault::drip, 0},
                {"drip@2:3600001", false, peer_fault::drip, 0}, {"stall@1", true, peer_fault::stall, 0},
                {"stall@1:5", false, peer_fault::stall, 0},     {"stall@0", false, peer_fault::stall, 0}};
    for (const Row& r : rows) {
        peer_fault f;
        std::string err;
        EXPECT_EQ(peer_fault_parse(r.spec, &f, &err) == 0, r.ok) << r.spec;
        if (r.ok) {
            EXPECT_EQ(f.kind, r.kind) << r.spec;
            EXPECT_EQ(f.delay_ms, r.delay) << r.spec;
        }
    }
}

Peer with_fault(const std::string& spec)
{
    peer_options o = peertest::base_options();
    peer_fault f;
    std::string err;
    EXPECT_EQ(peer_fault_parse(spec, &f, &err), 0) << err;
    o.faults.push_back(f);
    return Peer(o);
}

// A dripped answer arrives whole, in bytes a delay apart: a 64-byte header and its body at 10 ms a
// byte take more than 640 ms; the connection then ends.
TEST(PeerDrip, TheAnswerComesWholeByteByByte)
{
    Peer peer = with_fault("drip@3:10");
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.open(peer.port()));
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(c.send(peertest::simple_req(3)), 0);
    peertest::Bytes a;
    ASSERT_EQ(c.recv(&a), 0) << "the whole answer, within the client's 10 s";
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(640));
    EXPECT_EQ(peertest::rc_of(a), 0);
    EXPECT_GT(peertest::g32(a, 0), 0u) << "a statement id";
    EXPECT_TRUE(c.closed_by_peer());
}

// A stalled connection answers the request, then nothing: the next request stays unanswered.
TEST(PeerDrip, AStallAnswersThenSaysNothingMore)
{
    Peer peer = with_fault("stall@3");
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.open(peer.port()));
    EXPECT_GT(c.alloc_stmt(), 0) << "the stalled request itself is answered";
    ASSERT_EQ(c.send(peertest::simple_req(3)), 0);
    EXPECT_TRUE(c.silent_for(300));
}

TEST(PeerListener, ClosedListenerKeepsTheSessions)
{
    Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    Client a;
    ASSERT_TRUE(a.open(peer.port()));
    EXPECT_EQ(peer_get_stats(peer.srv()).connections, 1u);
    ASSERT_EQ(peer_close_listener(peer.srv()), 0);
    EXPECT_EQ(peer_close_listener(peer.srv()), 0) << "closing twice is harmless";

    Client b;
    EXPECT_FALSE(b.connect_tcp(peer.port())) << "a new connection is refused";
    EXPECT_GT(a.alloc_stmt(), 0) << "the session goes on";
    EXPECT_EQ(peer_get_stats(peer.srv()).connections, 1u);
    EXPECT_EQ(peer_get_stats(peer.srv()).open, 1u);
}

} // namespace

} // namespace rvi_t_late_listen_test

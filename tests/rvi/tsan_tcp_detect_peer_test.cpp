// TCP detection end to end: connections logged in through rvi_login to protocol peers whose
// answers come late, never, or from a server whose listener died, with the thread passing on
// its own over scaled-down time constants.  A call waits for a slow answer as long as the
// server lives, and ends with -70019 once the server is gone or the port waited more often
// than DETECT_TIMEOUT allows; so it does over a session in TLS (the whole connection, or a
// handshake then plain frames), whose reads time out through the TLS row.  Run under
// ThreadSanitizer too.

#include "peer/peer_client.h"
#include "peer/tls_peer_certs.h"
#include "rvi/rvi_con.h"
#include "support/deadline_thread.h"
#include "tcp_detect_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_tsan_tcp_detect_peer_test { // own names: the test programs are unity builds

namespace {

using rvi::peer::peer_fault;
using rvi::peer::peer_options;
using rvi_test::DeadlineThread;
using rvi_test::wait_for;
namespace td = rvi::tcp_detect;

constexpr std::chrono::seconds kLimit(30);

peer_options with_fault(const std::string& spec)
{
    peer_options o = peertest::base_options();
    peer_fault f;
    std::string err;
    EXPECT_EQ(rvi::peer::peer_fault_parse(spec, &f, &err), 0) << err;
    o.faults.push_back(f);
    return o;
}

uint64_t accepted(peertest::Peer& p)
{
    return rvi::peer::peer_get_stats(p.srv()).connections;
}

int32_t diag_code(rhcon con)
{
    const rvi_diag& d = static_cast<rvi_con*>(con)->diag;
    rvi_diag_rec* r = rvi_get_diag_nth_rec(const_cast<rvi_diag*>(&d), 1);
    return r == nullptr || d.count < 1 ? 0 : r->code;
}

// A call on another thread: rvi_alloc_stmt, one request.
struct Call {
    explicit Call(rhcon con)
        : t([this, con] {
              rc = rvi_alloc_stmt(con, &stmt);
              done.store(true);
          })
    {
    }
    int16_t result()
    {
        t.join(std::chrono::seconds(60));
        return rc;
    }
    std::atomic<bool> done{false};
    int16_t rc = -99;
    rhstmt stmt = nullptr;
    DeadlineThread t;
};

class DetectPeer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!detecttest::have_crypto())
            GTEST_SKIP() << "libcrypto not loaded: no login";
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        for (rhcon c : cons_) {
            if (static_cast<rvi_con*>(c)->logged_in != 0)
                rvi_logout(c);
            EXPECT_EQ(rvi_free_con(c), RVSQL_SUCCESS);
        }
        if (env_ != nullptr) {
            EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
        }
        scope_.reset();
    }
    void detect(uint32_t detect_timeout, bool manual = false,
                const rvi_tcp_detect_times* times = detecttest::fast_times())
    {
        scope_ = std::make_unique<detecttest::Scope>(detect_timeout, manual, times);
    }
    // A peer with the fault, in the fixture's TLS mode.
    peer_options options(const std::string& spec)
    {
        if (tls_ == 0)
            return with_fault(spec);
        peer_options o = tlspeer::options(tls_);
        o.faults = with_fault(spec).faults;
        return o;
    }
    // A connection logged in to the peer: requests 1 and 2 (startup, login) are behind it.
    rhcon login(peertest::Peer& p)
    {
        rhcon c = nullptr;
        EXPECT_EQ(rvi_alloc_con(env_, &c), RVSQL_SUCCESS);
        if (c == nullptr)
            return nullptr;
        cons_.push_back(c);
        std::string server = "127.0.0.1:" + std::to_string(p.port());
        if (tls_ == 0) {
            EXPECT_EQ(rvi_login(c, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS) << diag_code(c);
            return c;
        }
        const std::string& dir = tlspeer::user_dir();
        EXPECT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_SSL_PATH, const_cast<char*>(dir.c_str()), RVSQL_NTS), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_login(c, server.c_str(), tlspeer::kUser, tlspeer::kPassword), RVSQL_SUCCESS) << diag_code(c);
        const comm_port* port = static_cast<rvi_con*>(c)->svr->port;
        EXPECT_EQ(port != nullptr ? port->vio.type : VIO_TYPE_CLOSED, tls_ == 1 ? VIO_TYPE_SSL : VIO_TYPE_TCP);
        return c;
    }
    static comm_port* port_of(rhcon c) { return static_cast<rvi_con*>(c)->svr->port; }

    rhenv env_ = nullptr;
    std::vector<rhcon> cons_;
    std::unique_ptr<detecttest::Scope> scope_;
    uint8_t tls_ = 0; // the peers' TLS mode: 0 none, 1 the whole connection, 2 a handshake
};

// The tests that run on each road: a plain session and the two TLS modes.
class DetectRoad : public DetectPeer, public ::testing::WithParamInterface<uint8_t> {
  protected:
    void SetUp() override
    {
        tls_ = GetParam();
        const std::string why = tls_ != 0 ? tlspeer::unavailable() : std::string();
        if (!why.empty())
            GTEST_SKIP() << why;
        DetectPeer::SetUp();
    }
};

TEST_P(DetectRoad, SlowAnswerOfALiveServerIsWaitedFor)
{
    detect(0);
    peertest::Peer peer(options("late@3:4000"));
    ASSERT_TRUE(peer.ok());
    rhcon con = login(peer);
    ASSERT_NE(con, nullptr);
    comm_port* port = port_of(con);
    EXPECT_EQ(port->vio.recv_limit, detecttest::fast_times()->port_timeout_ms) << "the login's port time-outs";
    EXPECT_EQ(port->vio.send_limit, detecttest::fast_times()->port_timeout_ms);
    const uint64_t base = accepted(peer);

    Call call(con);
    // Several port time-outs, and the server probed again and again as the probe age passes.
    EXPECT_TRUE(wait_for([&] { return accepted(peer) >= base + 3 || call.done.load(); }, kLimit));
    EXPECT_TRUE(wait_for([&] { return os_interlock_read(&port->detect_wait) >= 5 || call.done.load(); }, kLimit));
    EXPECT_FALSE(call.done.load()) << "the call is still waiting for its answer";
    EXPECT_EQ(call.result(), RVSQL_SUCCESS) << diag_code(con);
    EXPECT_NE(call.stmt, nullptr);
    EXPECT_GE(accepted(peer), base + 3);
    EXPECT_EQ(port_of(con), port) << "the session kept its port";
    EXPECT_EQ(port->detect_reg, 0);
    EXPECT_EQ(port->detect_wait, 0) << "the count ends with the exchange";
    rhstmt next = nullptr;
    EXPECT_EQ(rvi_alloc_stmt(con, &next), RVSQL_SUCCESS) << "the session goes on after the wait" << diag_code(con);
}

TEST_F(DetectPeer, ServerWhoseListenerDiedEndsTheWaitingCallOnly)
{
    detect(0);
    peertest::Peer dying(with_fault("silent@4"));
    peertest::Peer slow(with_fault("late@3:2500"));
    ASSERT_TRUE(dying.ok());
    ASSERT_TRUE(slow.ok());
    rhcon a = login(dying); // waits on the server that dies
    rhcon b = login(dying); // idle on the same server
    rhcon c = login(slow);  // waits on a server that lives
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    rhstmt s = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(a, &s), RVSQL_SUCCESS); // request 3 of a
    const uint64_t base = accepted(dying);

    Call ca(a); // request 4: never answered
    Call cc(c);
    // The dying server was found alive once, so it is probed again only when that is old.
    ASSERT_TRUE(wait_for([&] { return accepted(dying) > base || ca.done.load(); }, kLimit));
    ASSERT_EQ(rvi::peer::peer_close_listener(dying.srv()), 0);
    EXPECT_EQ(ca.result(), RVSQL_ERROR);
    EXPECT_EQ(diag_code(a), RVI_ERR_NETWORK);
    EXPECT_EQ(static_cast<rvi_con*>(a)->port_alive, 0);

    EXPECT_EQ(cc.result(), RVSQL_SUCCESS) << "a waiting port of a live server is kept" << diag_code(c);
    rhstmt sb = nullptr;
    EXPECT_EQ(rvi_alloc_stmt(b, &sb), RVSQL_SUCCESS) << "an idle session of the same server is left alone"
                                                     << diag_code(b);
}

TEST_P(DetectRoad, LiveServerThatNeverAnswersEndsPastDetectTimeout)
{
    detect(16); // 16 / 8: the third time-out closes the port
    peertest::Peer peer(options("silent@3"));
    ASSERT_TRUE(peer.ok());
    rhcon con = login(peer);
    ASSERT_NE(con, nullptr);
    const uint64_t base = accepted(peer);
    Call call(con);
    EXPECT_EQ(call.result(), RVSQL_ERROR);
    EXPECT_EQ(diag_code(con), RVI_ERR_NETWORK);
    EXPECT_GT(accepted(peer), base) << "the server was probed and found alive";
}

TEST_F(DetectPeer, TenWaitingConnectionsCostOneProbePerPass)
{
    static const rvi_tcp_detect_times young = {100, 3600000, 50, 300};
    detect(0, true, &young);
    peertest::Peer peer(with_fault("late@3:3000"));
    ASSERT_TRUE(peer.ok());
    std::vector<rhcon> cons;
    for (int i = 0; i < 10; ++i) {
        cons.push_back(login(peer));
        ASSERT_NE(cons.back(), nullptr);
    }
    ASSERT_TRUE(wait_for([&] { return accepted(peer) == 10; }, kLimit));
    std::vector<std::unique_ptr<Call>> calls;
    for (rhcon c : cons)
        calls.push_back(std::make_unique<Call>(c));

    auto all_waiting = [&] { return td::waiting_for_test("127.0.0.1", peer.port()) == 10; };
    ASSERT_TRUE(wait_for(all_waiting, kLimit));
    const td::stats s0 = td::stats_for_test();
    td::run_pass_for_test();
    const td::stats s1 = td::stats_for_test();
    EXPECT_EQ(s1.probes, s0.probes + 1);
    ASSERT_TRUE(wait_for([&] { return accepted(peer) == 11; }, kLimit));

    ASSERT_TRUE(wait_for(all_waiting, kLimit)) << "every call timed out again and registered";
    td::run_pass_for_test();
    EXPECT_EQ(td::stats_for_test().probes, s1.probes) << "the server counts as alive within the probe age";

    td::set_manual_for_test(false);
    for (auto& call : calls)
        EXPECT_EQ(call->result(), RVSQL_SUCCESS);
    EXPECT_EQ(accepted(peer), 11u);
}

INSTANTIATE_TEST_SUITE_P(Roads, DetectRoad, ::testing::Values(uint8_t{0}, uint8_t{1}, uint8_t{2}),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                             return i.param == 0 ? std::string("plain")
                                                 : i.param == 1 ? std::string("tls_whole") : std::string("tls_handshake");
                         });

} // namespace

} // namespace rvi_t_tsan_tcp_detect_peer_test

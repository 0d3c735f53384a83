// The cancel of a running statement from a second thread, over each transport a session can
// use: the cancel's own connection reaches the server the way the session does (a peer that
// listens on a Unix-domain socket only, or takes reliable UDP only, has no TCP port to fall
// back on), the server stops the statement, and the first call returns the cancelled error
// long before the statement's own time limit.

#include "login_fixture.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

namespace rvi_t_tsan_cancel_road_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using rvi_test::wait_for;
using Clock = std::chrono::steady_clock;

constexpr int32_t kPeerCancelled = -6815;
constexpr uint16_t kPrepare = 5;
constexpr std::chrono::seconds kLimit(30);
// Runs until the peer stops it: its time limit (30 s) or a cancel.
constexpr const char* kSlowQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

enum class Road { tcp, unix_socket, udp };

struct Case {
    const char* name;
    Road road;
};
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

int32_t first_code(srint2 kind, rhandle h)
{
    srint4 native = 0;
    urbyte text[512];
    srint2 len = 0;
    return rvi_get_diag_rec(kind, h, 1, &native, text, sizeof text, &len) == RVSQL_SUCCESS ? native : 0;
}

class CancelRoad : public apitest::LoggedIn, public ::testing::WithParamInterface<Case> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.session_ids = true;      // a cancel names the session
        o.stmt_timeout_ms = 30000; // the slow query's own end, long after any cancel
        if (GetParam().road == Road::unix_socket) {
            char tmpl[] = "/tmp/rvi_cancel_road_XXXXXX";
            if (mkdtemp(tmpl) == nullptr)
                ADD_FAILURE() << "no temporary directory";
            dir_ = tmpl;
            o.tcp = false;
            o.unix_path = dir_ + "/peer.sock";
        } else if (GetParam().road == Road::udp) {
            o.tcp = false;
            o.udp = true;
        }
        return o;
    }
    std::string server_text() override
    {
        switch (GetParam().road) {
        case Road::unix_socket:
            return rvi::peer::peer_unix_path(peer_->srv());
        case Road::udp:
            return "127.0.0.1:" + std::to_string(rvi::peer::peer_udp_port(peer_->srv()));
        default:
            return LoggedIn::server_text();
        }
    }
    void before_login() override
    {
        const srint4 protocol = GetParam().road == Road::unix_socket ? 4 : GetParam().road == Road::udp ? 1 : 0;
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_PROTOCOL_TYPE, reinterpret_cast<rpointer>(protocol), 0),
                  RVSQL_SUCCESS);
        if (GetParam().road == Road::udp)
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_UDP_MODE, reinterpret_cast<rpointer>(1), 0),
                      RVSQL_SUCCESS);
    }
    void SetUp() override
    {
        LoggedIn::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            conn_no_ = rvi::peer::peer_get_stats(peer_->srv()).connections;
    }
    void TearDown() override
    {
        LoggedIn::TearDown();
        peer_.reset();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    std::string dir_;
    uint64_t conn_no_ = 0;
};

TEST_P(CancelRoad, TheCancelReachesTheServerByTheSessionsTransport)
{
    const uint64_t before = rvi::peer::peer_get_stats(peer_->srv()).requests;
    std::atomic<bool> done{false};
    srint2 rc = -99;
    DeadlineThread running([&] {
        rc = rvi_exec_direct(st_, kSlowQuery);
        done.store(true);
    });
    ASSERT_TRUE(wait_for([&] { return rvi::peer::peer_get_stats(peer_->srv()).requests > before; }, kLimit))
        << "the query never reached the peer";
    // A cancel that arrives before the peer began the request is ignored by it: it is repeated
    // while the query still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    int cancels = 0;
    srint2 cancel_rc = RVSQL_SUCCESS;
    int32_t cancel_code = 0;
    do {
        cancel_rc = rvi_cancel(st_);
        ++cancels;
        if (cancel_rc != RVSQL_SUCCESS) {
            cancel_code = first_code(RVSQL_HANDLE_STMT, st_);
            break;
        }
    } while (!wait_for([&] { return done.load(); }, std::chrono::seconds(2)) && Clock::now() < deadline);
    running.join(kLimit);
    EXPECT_EQ(cancel_rc, RVSQL_SUCCESS) << "cancel failed with " << cancel_code;
    EXPECT_EQ(rc, RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st_), kPeerCancelled) << "the query ran to its own end";

    // Each cancel was one call on a connection of its own, which the peer took.
    int calls = 0;
    for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(peer_->srv()))
        if (r.conn > conn_no_ && r.cmd == kPrepare) {
            ++calls;
            EXPECT_EQ(r.rc, 0);
        }
    EXPECT_EQ(calls, cancels);
    EXPECT_EQ(rvi::peer::peer_get_stats(peer_->srv()).connections, conn_no_ + static_cast<uint64_t>(cancels));

    // The session goes on.
    EXPECT_EQ(rvi_exec_direct(st_, "CREATE TABLE after_cancel(a INTEGER)"), RVSQL_SUCCESS)
        << first_code(RVSQL_HANDLE_STMT, st_);
}

INSTANTIATE_TEST_SUITE_P(Transports, CancelRoad,
                         ::testing::Values(Case{"tcp", Road::tcp}, Case{"unix_socket", Road::unix_socket},
                                           Case{"udp", Road::udp}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace

} // namespace rvi_t_tsan_cancel_road_test

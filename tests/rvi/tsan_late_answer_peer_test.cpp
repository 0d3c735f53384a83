// An answer that comes later than the port's receive time-out, over every transport a session
// can use: TCP, TLS (the whole connection, or a handshake then plain frames), TLCP (over the
// stand-in libgmssl of the transport tests), reliable UDP in both transfer modes, and the Unix
// socket file.  The session waits for it, the statement succeeds, the open transaction survives
// and its commit reaches the server with every row.  TCP detection runs with the scaled-down
// time constants of its tests (port time-outs of 100 ms), so that an answer one second late
// waits out several of them; reliable UDP keeps its own waits (at least 3 s), so its answer
// comes 3.5 s late; the socket file's reads have no time-out at all.  The same with the real time-outs in processes of their own is the slow
// test slow_late_answer_process_test.cpp.  Run under ThreadSanitizer too.

#include "road_peer.h"
#include "rvi/rvi_con.h"
#include "rvi_test_util.h"
#include "support/first_code.h"
#include "tcp_detect_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace rvi_t_tsan_late_answer_peer_test { // own names: the test programs are unity builds

namespace {

using Clock = std::chrono::steady_clock;
using roadtest::Case;
using roadtest::is_udp;
using roadtest::Road;
using rvi_test::first_code;

// A road whose reads time out and ask TCP detection: the socket file's transport sets no
// time-outs (its reads wait on), reliable UDP has its own waits.
bool detected(Road r)
{
    return !is_udp(r) && r != Road::unix_socket;
}

// The second INSERT: startup 1, login 2, statement 3, CREATE 4, INSERT 5, INSERT 6.
constexpr int kLateRequest = 6;

class LateAnswer : public ::testing::TestWithParam<Case> {
  protected:
    Road road() const { return GetParam().road; }
    int late_ms() const { return is_udp(road()) ? 3500 : 1000; }

    void SetUp() override
    {
        road_ = std::make_unique<roadtest::RoadPeer>(road());
        const std::string why = road_->unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        // The library started again first (TLCP), then TCP detection scaled down in it.
        ASSERT_TRUE(road_->start(
            roadtest::faults({"late@" + std::to_string(kLateRequest) + ":" + std::to_string(late_ms())})));
        scope_ = std::make_unique<detecttest::Scope>(0, false);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        for (rhcon c : {con_, count_con_}) {
            if (c == nullptr)
                continue;
            rvi_logout(c);
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, c), RVSQL_SUCCESS);
        }
        if (env_ != nullptr)
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env_), RVSQL_SUCCESS);
        scope_.reset();
        road_.reset();
    }

    // A connection logged in over the road's transport.
    rhcon login()
    {
        rhcon c = nullptr;
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &c), RVSQL_SUCCESS);
        if (c == nullptr)
            return nullptr;
        road_->prepare(c);
        EXPECT_EQ(rvi_login(c, road_->server_text().c_str(), road_->user(), road_->password()), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_DBC, c);
        return c;
    }

    std::unique_ptr<roadtest::RoadPeer> road_;
    std::unique_ptr<detecttest::Scope> scope_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    rhcon count_con_ = nullptr;
};

TEST_P(LateAnswer, TheSessionWaitsAndTheTransactionCommits)
{
    con_ = login();
    ASSERT_NE(con_, nullptr);
    const comm_port* port = static_cast<rvi_con*>(con_)->svr->port;
    ASSERT_NE(port, nullptr);
    if (detected(road()))
        EXPECT_EQ(port->vio.recv_limit, detecttest::fast_times()->port_timeout_ms) << "the login's time-outs";
    else if (road() == Road::unix_socket)
        EXPECT_EQ(port->vio.recv_limit, 0u) << "the socket file's reads have no time-out";
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st, "CREATE TABLE late_t(a INTEGER)"), RVSQL_SUCCESS)
        << first_code(RVSQL_HANDLE_STMT, st);
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st, "INSERT INTO late_t VALUES (1)"), RVSQL_SUCCESS)
        << first_code(RVSQL_HANDLE_STMT, st);

    const uint64_t probes = rvi::tcp_detect::stats_for_test().probes;
    const auto t0 = Clock::now();
    EXPECT_EQ(rvi_exec_direct(st, "INSERT INTO late_t VALUES (2)"), RVSQL_SUCCESS)
        << first_code(RVSQL_HANDLE_STMT, st);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GE(waited, late_ms() - 50) << "the late answer was the one to this request";
    if (detected(road()))
        EXPECT_GT(rvi::tcp_detect::stats_for_test().probes, probes)
            << "the reads timed out and the server was found alive";
    EXPECT_EQ(static_cast<rvi_con*>(con_)->port_alive, 1) << "the session was kept";

    EXPECT_EQ(rvi_exec_direct(st, "INSERT INTO late_t VALUES (3)"), RVSQL_SUCCESS)
        << first_code(RVSQL_HANDLE_STMT, st);
    EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con_);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st), RVSQL_SUCCESS);

    // What the server holds, read by a session of its own.
    count_con_ = login();
    ASSERT_NE(count_con_, nullptr);
    rhstmt cs = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, count_con_, &cs), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(cs, "SELECT count(*) FROM late_t"), RVSQL_SUCCESS)
        << first_code(RVSQL_HANDLE_STMT, cs);
    srint4 rows = -1;
    ASSERT_EQ(rvi_fetch(cs, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_get_data(cs, 1, RVSQL_C_SLONG, &rows, 0, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(rows, 3) << "every row of the transaction committed";
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, cs), RVSQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Transports, LateAnswer, roadtest::all_roads(), roadtest::case_name);

} // namespace

} // namespace rvi_t_tsan_late_answer_peer_test

// The cancel of a running statement from a second thread: a slow query on the peer is stopped
// through a second connection, and the first call returns the peer's cancel error.

#include "exec_fixture.h"

#include "stmt/exec.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace rvi_t_tsan_exec_cancel_test { // own names: the test programs are unity builds

namespace {

using exectest::ExecPeer;

constexpr int32_t kPeerCancelled = -6815;
constexpr int32_t kPeerNoSession = -6816;
constexpr uint16_t kPrepare = 5;

class ExecCancel : public ExecPeer {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.stmt_timeout_ms = 30000; // the slow query's own end, long after any cancel
        o.session_ids = true;
        return o;
    }
};

TEST_F(ExecCancel, ASlowStatementIsCancelledFromAnotherThroughASecondConnection)
{
    const uint64_t before = rvi::peer::peer_get_stats(peer_->srv()).requests;
    clear_log();
    auto started = std::chrono::steady_clock::now();
    std::future<int16_t> running = std::async(std::launch::async, [this] {
        return rvi_exec_direct(s_, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                   "SELECT count(*) FROM c");
    });
    // Wait until the query has reached the peer, then cancel.  A cancel that arrives before the
    // peer began the request is ignored by it, so it is repeated while the query still runs.
    const auto deadline = started + std::chrono::seconds(20);
    while (rvi::peer::peer_get_stats(peer_->srv()).requests == before &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(rvi::peer::peer_get_stats(peer_->srv()).requests, before) << "the query never reached the peer";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int cancels = 0;
    int16_t cancel_rc = RVSQL_SUCCESS;
    do {
        cancel_rc = rvi_cancel(s_);
        ++cancels;
        if (cancel_rc != RVSQL_SUCCESS)
            break;
    } while (running.wait_for(std::chrono::seconds(2)) != std::future_status::ready &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(running.wait_for(std::chrono::seconds(25)), std::future_status::ready)
        << "the query never ended";
    const int16_t rc = running.get();
    EXPECT_EQ(cancel_rc, RVSQL_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25))
        << "ended by its time limit";
    EXPECT_EQ(rc, RVSQL_ERROR);
    EXPECT_EQ(code(s_), kPeerCancelled);

    // The cancel went over other connections: each a login, a statement and the cancel call.
    std::vector<rvi::peer::peer_cmd_rec> log = rvi::peer::peer_get_commands(peer_->srv());
    int cancel_calls = 0;
    for (const rvi::peer::peer_cmd_rec& r : log) {
        if (r.conn != conn_no_ && r.cmd == kPrepare) {
            ++cancel_calls;
            EXPECT_EQ(r.rc, 0) << "the peer took the cancel";
        }
    }
    EXPECT_EQ(cancel_calls, cancels);
    EXPECT_EQ(my_cmds(), std::vector<uint16_t>{kPrepare}) << "the first connection sent the query only";

    // The first connection goes on.
    EXPECT_EQ(rvi_exec_direct(s_, "CREATE TABLE after_cancel(a INTEGER)"), RVSQL_SUCCESS) << code(s_);
}

// Without a session id from the server the cancel cannot name the running session: it fails,
// and its record is on the statement it was called with (where every call reports), after
// whatever the running call holds, not on the connection.
class ExecCancelNoSession : public ExecPeer {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.stmt_timeout_ms = 3000; // the slow query ends on its own soon after the cancel
        o.session_ids = false;
        return o;
    }
};

TEST_F(ExecCancelNoSession, AFailedCancelReportsOnTheStatement)
{
    const uint64_t before = rvi::peer::peer_get_stats(peer_->srv()).requests;
    std::future<int16_t> running = std::async(std::launch::async, [this] {
        return rvi_exec_direct(s_, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                   "SELECT count(*) FROM c");
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rvi::peer::peer_get_stats(peer_->srv()).requests == before &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(rvi::peer::peer_get_stats(peer_->srv()).requests, before) << "the query never reached the peer";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rvi_diag_clear(&static_cast<rvi_con*>(con_)->diag);
    ASSERT_EQ(rvi_cancel(s_), RVSQL_ERROR);
    // Read through the public call while the query still runs (it ends at its 3 s limit).
    int32_t native = 0;
    char text[128] = {};
    int16_t len = 0;
    ASSERT_EQ(rvi_get_diag_rec(RVSQL_HANDLE_STMT, s_, 1, &native, reinterpret_cast<urbyte*>(text), sizeof text,
                               &len),
              RVSQL_SUCCESS);
    EXPECT_EQ(native, kPeerNoSession);
    EXPECT_STREQ(text, "No such session");
    EXPECT_EQ(rvi_get_diag_rec(RVSQL_HANDLE_DBC, con_, 1, &native, nullptr, 0, nullptr), RVSQL_NO_DATA)
        << "nothing on the connection";
    ASSERT_EQ(running.wait_for(std::chrono::seconds(25)), std::future_status::ready) << "the query never ended";
    EXPECT_EQ(running.get(), RVSQL_ERROR) << "ended by its time limit";
}

} // namespace

}  // namespace rvi_t_tsan_exec_cancel_test

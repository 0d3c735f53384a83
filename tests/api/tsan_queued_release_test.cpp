// Calls queued on a statement's call lock while rvi_logout releases the statement, and then
// rvi_free_handle releases the connection.  Thread A's call holds the lock (a query that lasts
// until it is cancelled, or an rvi_cancel that holds the lock while it stops another statement's
// query); one or two more threads begin calls on the same statement and wait for the lock; the
// logout waits for A.  Once A ends, the waiting calls must answer RVSQL_INVALID_HANDLE (the
// statement is released) without hanging and without touching the released record or the
// connection, which is released right after.  And rvi_cancel started over and over on the
// statement while the logout clears its record reads the tag word whole.  Each interleaving is
// held at its point by the library's test hooks (a call seen waiting for the lock, the logout
// seen waiting for the call, a cancel held once its own call is done); every wait has a
// deadline.  Run under TSan and ASan.

#include "login_fixture.h"

#include "api/cancel.h"
#include "rvi.h"
#include "stmt/rvi_stmt_hndl.h"
#include "stmt/stmt_lock.h"
#include "support/deadline_thread.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace rvi_t_tsan_queued_release_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using rvi_test::wait_for;
using std::chrono::seconds;

constexpr seconds kLimit(30);
constexpr int32_t kPeerCancelled = -6815;
// Runs until the peer stops it: its time limit (kQueryLimitMs) or a cancel.
constexpr const char* kSlowQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
constexpr uint32_t kQueryLimitMs = 20000;

// What the hooks saw; one test at a time sets them.
struct Hooks {
    std::atomic<rvi_stmt*> target{nullptr};
    std::atomic<int> waiting{0};        // calls seen waiting for the target's lock
    std::atomic<bool> releasing{false}; // the logout waits for the target's call
    std::atomic<bool> sent{false};      // the cancel holding the lock has stopped the other query
    std::atomic<bool> sent_go{false};
};
Hooks g_hooks;

void note_lock_wait(rvi_stmt* stmt)
{
    if (stmt == g_hooks.target.load())
        g_hooks.waiting.fetch_add(1);
}

void note_releasing(rvi_stmt* stmt)
{
    if (stmt == g_hooks.target.load())
        g_hooks.releasing.store(true);
}

void hold_sent(rvi_stmt* stmt, int32_t)
{
    if (stmt != g_hooks.target.load())
        return;
    g_hooks.sent.store(true);
    wait_for([] { return g_hooks.sent_go.load(); }, kLimit);
}

enum class Holder { query, cancel };

struct Case {
    const char* name;
    Holder holder;
    int queued; // calls that queue behind the holder
};
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class QueuedRelease : public apitest::LoggedIn, public ::testing::WithParamInterface<Case> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.session_ids = true; // rvi_cancel reaches the session
        o.stmt_timeout_ms = kQueryLimitMs;
        return o;
    }
    void SetUp() override
    {
        g_hooks.target.store(nullptr);
        g_hooks.waiting.store(0);
        g_hooks.releasing.store(false);
        g_hooks.sent.store(false);
        g_hooks.sent_go.store(false);
        LoggedIn::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            conn_no_ = rvi::peer::peer_get_stats(peer_->srv()).connections;
            g_hooks.target.store(static_cast<rvi_stmt*>(st_));
        }
    }
    void TearDown() override
    {
        rvi::stmt::set_lock_wait_for_test(nullptr);
        rvi::stmt::set_releasing_for_test(nullptr);
        rvi::api::set_cancel_sent_for_test(nullptr);
        g_hooks.target.store(nullptr);
        LoggedIn::TearDown();
    }
    bool peer_busy() { return rvi::peer::peer_get_stats(peer_->srv()).busy > 0; }

    uint64_t conn_no_ = 0; // the session's number among the peer's connections
};

TEST_P(QueuedRelease, ACallQueuedOnTheStatementAnswersInvalidHandleOnceTheLogoutReleasedIt)
{
    const Case& c = GetParam();
    rvi::stmt::set_lock_wait_for_test(note_lock_wait);
    rvi::stmt::set_releasing_for_test(note_releasing);
    if (c.holder == Holder::cancel)
        rvi::api::set_cancel_sent_for_test(hold_sent);

    // The holder.  For a cancel: a second statement's query holds the connection's channel, so
    // that a cancel of the idle target takes the target's lock and goes to the server (through a
    // connection of its own) to stop what is in flight; it is held there, lock in hand.
    rhstmt other = nullptr;
    std::unique_ptr<DeadlineThread> other_query;
    std::atomic<srint2> other_rc{-99}, holder_rc{-99};
    std::unique_ptr<DeadlineThread> holder;
    if (c.holder == Holder::query) {
        holder = std::make_unique<DeadlineThread>([&] { holder_rc.store(rvi_exec_direct(st_, kSlowQuery)); });
        ASSERT_TRUE(wait_for([&] { return peer_busy(); }, kLimit)) << "the query never reached the peer";
    } else {
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &other), RVSQL_SUCCESS);
        other_query = std::make_unique<DeadlineThread>([&] { other_rc.store(rvi_exec_direct(other, kSlowQuery)); });
        ASSERT_TRUE(wait_for([&] { return peer_busy(); }, kLimit)) << "the query never reached the peer";
        holder = std::make_unique<DeadlineThread>([&] { holder_rc.store(rvi_cancel(st_)); });
        ASSERT_TRUE(wait_for([] { return g_hooks.sent.load(); }, kLimit)) << "the cancel never held the lock";
    }

    // The queued calls: each is seen counted among the calls waiting for the lock.
    std::vector<std::unique_ptr<DeadlineThread>> queued;
    std::vector<std::atomic<srint2>> queued_rc(static_cast<size_t>(c.queued));
    for (int i = 0; i < c.queued; ++i) {
        queued_rc[static_cast<size_t>(i)].store(-99);
        queued.push_back(std::make_unique<DeadlineThread>(
            [&, i] { queued_rc[static_cast<size_t>(i)].store(rvi_exec_direct(st_, "SELECT 1")); }));
        ASSERT_TRUE(wait_for([&] { return g_hooks.waiting.load() > i; }, kLimit)) << "call " << i << " never queued";
    }

    // The logout, which waits for the holder's call.
    std::atomic<srint2> logout_rc{-99};
    DeadlineThread logout([&] { logout_rc.store(rvi_logout(con_)); });
    ASSERT_TRUE(wait_for([] { return g_hooks.releasing.load(); }, kLimit)) << "the logout never took the statement";

    // The holder ends: the query by its cancel (allowed while the logout waits for it), the
    // cancel by letting it go; then the other statement's query by its own cancel.
    if (c.holder == Holder::query)
        EXPECT_EQ(rvi_cancel(st_), RVSQL_SUCCESS);
    else
        g_hooks.sent_go.store(true);
    holder->join(kLimit);
    if (other_query != nullptr) {
        // The held cancel stopped it (the session's operation in flight) before its hook.
        other_query->join(kLimit);
        EXPECT_EQ(other_rc.load(), RVSQL_ERROR);
    }
    logout.join(kLimit);
    EXPECT_EQ(logout_rc.load(), RVSQL_SUCCESS);
    // The connection goes as soon as the logout returned, as an application's last two calls
    // would: a queued call still to wake must not find it (nor the statement's record) then.
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, con_), RVSQL_SUCCESS);
    con_ = nullptr;
    for (auto& q : queued)
        q->join(kLimit);
    if (c.holder == Holder::query) {
        EXPECT_EQ(holder_rc.load(), RVSQL_ERROR) << "the query was cancelled";
    } else {
        EXPECT_EQ(holder_rc.load(), RVSQL_SUCCESS) << "the cancel stopped the other query";
    }
    for (int i = 0; i < c.queued; ++i)
        EXPECT_EQ(queued_rc[static_cast<size_t>(i)].load(), RVSQL_INVALID_HANDLE) << "queued call " << i;
    st_ = nullptr; // released by the logout

    // Every query the session ran was stopped by a cancel; no queued call reached it (the
    // cancels' own connections come after the session's).
    int ran = 0;
    for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(peer_->srv()))
        if (r.conn == conn_no_ && r.cmd == 5 && r.rc != kPeerCancelled)
            ++ran;
    EXPECT_EQ(ran, 0) << "a queued call's SELECT 1 ran";
}

INSTANTIATE_TEST_SUITE_P(Holders, QueuedRelease,
                         ::testing::Values(Case{"query_one_queued", Holder::query, 1},
                                           Case{"query_two_queued", Holder::query, 2},
                                           Case{"cancel_one_queued", Holder::cancel, 1}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// rvi_cancel begun again and again on a statement while a logout releases it (and clears its
// record, and the pooled records of the connection): a cancel answers as a cancel of an idle
// statement (RVSQL_SUCCESS), or fails when it met the logout holding the statement (its own
// connection to a session being closed), until the release shuts the statement, then
// RVSQL_INVALID_HANDLE; none of them reads a word the release writes meanwhile (TSan).
// Statements in the pool too, whose records the logout clears.
class CancelDuringLogout : public apitest::LoggedIn {};

TEST_F(CancelDuringLogout, RepeatedCancelsReadTheTagWordWholeWhileTheLogoutClearsTheRecords)
{
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round > 0) {
            const std::string server = server_text();
            ASSERT_EQ(rvi_login(con_, server.c_str(), user(), password()), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st_), RVSQL_SUCCESS);
        }
        // Pooled statements: released into the pool, then cleared by the logout.
        for (int i = 0; i < 3; ++i) {
            rhstmt s = nullptr;
            ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, s), RVSQL_SUCCESS);
        }
        std::atomic<bool> stop{false};
        std::atomic<int> odd{0}, refused{0};
        void* const target = st_;
        DeadlineThread canceller([&] {
            while (!stop.load()) {
                // Success (nothing in flight), a failure when it met the logout holding the
                // statement and went to a session being closed, or a released handle.
                const srint2 rc = rvi_cancel(target);
                if (rc == RVSQL_INVALID_HANDLE)
                    refused.fetch_add(1);
                else if (rc != RVSQL_SUCCESS && rc != RVSQL_ERROR)
                    odd.fetch_add(1);
            }
        });
        EXPECT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
        st_ = nullptr;
        // A cancel after the release finds nothing to cancel.
        ASSERT_TRUE(wait_for([&] { return refused.load() > 0; }, kLimit));
        stop.store(true);
        canceller.join(kLimit);
        EXPECT_EQ(odd.load(), 0);
    }
}

} // namespace

} // namespace rvi_t_tsan_queued_release_test

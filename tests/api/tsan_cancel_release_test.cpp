// rvi_cancel beside the release of its statement (rvi_logout, rvi_free_stmt with and without the
// statement pool).  A cancel runs past the call lock, so a release cannot see it by the lock: a
// cancel in progress must still be waited for, or its records land in a statement record the
// release gave back (pooled, freed or handed to another statement).  And a release waits for
// the call in progress on the statement: a cancel issued meanwhile must reach the server and
// stop that call, or the release waits for the query's own end.  And a cancel begun on a handle
// whose statement is released before it joins never reaches the statement the same record holds
// next.  Each interleaving is held at its point by the library's test hooks; every wait has a
// deadline.  Run under TSan and ASan.

#include "login_fixture.h"

#include "api/cancel.h"
#include "rvi.h"
#include "rvi/rvi_msg.h"
#include "stmt/rvi_stmt_hndl.h"
#include "stmt/stmt_lock.h"
#include "support/deadline_thread.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace rvi_t_tsan_cancel_release_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using rvi_test::wait_for;
using std::chrono::seconds;

constexpr int32_t kPeerCancelled = -6815;
constexpr uint16_t kPrepare = 5;
constexpr seconds kLimit(30);
// Runs until the peer stops it: its time limit (kQueryLimitMs) or a cancel.
constexpr const char* kSlowQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
constexpr uint32_t kQueryLimitMs = 10000;

enum class Release { logout, free_pooled, free_unpooled };

const char* name_of(Release r)
{
    return r == Release::logout ? "logout" : r == Release::free_pooled ? "free_pooled" : "free_unpooled";
}

// The hooks' state: which thread or statement each one holds, whether it got there, and when
// it may go on.  One test at a time sets them.
struct Hooks {
    std::atomic<rvi_stmt*> target{nullptr};
    std::atomic<bool> answered{false}; // the armed call's exchange is answered and held
    std::atomic<bool> answered_go{false};
    std::atomic<bool> sent{false}; // the cancel's own connection is done, its records not given
    std::atomic<bool> sent_go{false};
    std::atomic<int32_t> sent_rc{0};
    std::atomic<bool> cancel_wait{false}; // a release waits for a cancel of the target
    std::atomic<bool> releasing{false};   // a release of the target waits for its call
};
Hooks g_hooks;
thread_local bool t_armed = false;

void hold_answered(rvi_con*, msgbuf*)
{
    if (!t_armed)
        return;
    t_armed = false;
    g_hooks.answered.store(true);
    wait_for([] { return g_hooks.answered_go.load(); }, kLimit);
}

void hold_sent(rvi_stmt* stmt, int32_t rc)
{
    if (stmt != g_hooks.target.load())
        return;
    g_hooks.sent_rc.store(rc);
    g_hooks.sent.store(true);
    wait_for([] { return g_hooks.sent_go.load(); }, kLimit);
}

void note_cancel_wait(rvi_stmt* stmt)
{
    if (stmt == g_hooks.target.load())
        g_hooks.cancel_wait.store(true);
}

void note_releasing(rvi_stmt* stmt)
{
    if (stmt == g_hooks.target.load())
        g_hooks.releasing.store(true);
}

struct Case {
    const char* name;
    Release release;
    bool ids; // the peer gives session ids: the cancel's own call succeeds; without, it fails
};
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class CancelRelease : public apitest::LoggedIn, public ::testing::WithParamInterface<Case> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.session_ids = GetParam().ids;
        o.stmt_timeout_ms = kQueryLimitMs;
        return o;
    }
    void before_login() override
    {
        if (GetParam().release == Release::free_unpooled)
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_STMT_POOL, reinterpret_cast<rpointer>(0), 0),
                      RVSQL_SUCCESS);
    }
    void SetUp() override
    {
        g_hooks.target.store(nullptr);
        g_hooks.answered.store(false);
        g_hooks.answered_go.store(false);
        g_hooks.sent.store(false);
        g_hooks.sent_go.store(false);
        g_hooks.sent_rc.store(0);
        g_hooks.cancel_wait.store(false);
        g_hooks.releasing.store(false);
        LoggedIn::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            conn_no_ = rvi::peer::peer_get_stats(peer_->srv()).connections;
            g_hooks.target.store(static_cast<rvi_stmt*>(st_));
        }
    }
    void TearDown() override
    {
        rvi::msg::set_answered_for_test(nullptr);
        rvi::api::set_cancel_sent_for_test(nullptr);
        rvi::stmt::set_cancel_wait_for_test(nullptr);
        rvi::stmt::set_releasing_for_test(nullptr);
        g_hooks.target.store(nullptr);
        LoggedIn::TearDown();
    }
    // The release of the case on st_; st_ is gone afterwards.
    srint2 release()
    {
        return GetParam().release == Release::logout ? rvi_logout(con_)
                                                     : rvi_free_handle(RVSQL_HANDLE_STMT, st_);
    }
    // The answers of the peer to the prepare requests of the session logged in by the fixture,
    // and of the connections made after it (the cancels' own).
    void prepares(std::vector<int32_t>* mine, std::vector<int32_t>* others)
    {
        for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(peer_->srv())) {
            if (r.cmd != kPrepare)
                continue;
            if (r.conn == conn_no_)
                mine->push_back(r.rc);
            else if (r.conn > conn_no_)
                others->push_back(r.rc);
        }
    }

    uint64_t conn_no_ = 0;
};

// A: thread A's call on the statement is held once answered, holding the statement's call
// lock; B's cancel finds the lock taken and cancels on the server through its own connection,
// and is held once that is done, before its records (a failed cancel's) go to the statement.
// A returns; C releases the statement.  The release must wait for B: it is seen waiting for a
// cancel, and ends only once B has been let go.
class CancelInProgress : public CancelRelease {};

TEST_P(CancelInProgress, AReleaseWaitsForACancelInProgressOnItsStatement)
{
    rvi::msg::set_answered_for_test(hold_answered);
    rvi::api::set_cancel_sent_for_test(hold_sent);
    rvi::stmt::set_cancel_wait_for_test(note_cancel_wait);

    std::atomic<srint2> a_rc{-99}, b_rc{-99}, c_rc{-99};
    std::atomic<bool> c_done{false};
    DeadlineThread a([&] {
        t_armed = true;
        a_rc.store(rvi_exec_direct(st_, "SELECT 1"));
        t_armed = false;
    });
    ASSERT_TRUE(wait_for([] { return g_hooks.answered.load(); }, kLimit)) << "A's call sent nothing";
    DeadlineThread b([&] { b_rc.store(rvi_cancel(st_)); });
    const bool sent = wait_for([] { return g_hooks.sent.load(); }, kLimit);
    EXPECT_TRUE(sent) << "the cancel went nowhere: " << b_rc.load();
    g_hooks.answered_go.store(true);
    a.join(kLimit);
    EXPECT_EQ(a_rc.load(), RVSQL_SUCCESS) << rvi_test::first_text(RVSQL_HANDLE_STMT, st_);

    DeadlineThread c([&] {
        c_rc.store(release());
        c_done.store(true);
    });
    const bool waits = wait_for([&] { return g_hooks.cancel_wait.load() || c_done.load(); }, kLimit);
    EXPECT_TRUE(waits && g_hooks.cancel_wait.load() && !c_done.load())
        << "the " << name_of(GetParam().release)
        << " released the statement while a cancel of it was in progress";
    // The release shut the statement to cancels as it began to wait: one begun now finds nothing
    // to cancel and cannot hold the release up (its record is still there: C waits for B).
    if (waits && !c_done.load())
        EXPECT_EQ(rvi_cancel(st_), RVSQL_INVALID_HANDLE);
    g_hooks.sent_go.store(true);
    b.join(kLimit);
    c.join(kLimit);
    st_ = nullptr; // released by C
    EXPECT_EQ(c_rc.load(), RVSQL_SUCCESS);
    // The peer took the cancel's call when it gives session ids (the idle session ignores it),
    // and refused it without: the failed cancel's records went to the statement before its
    // release.
    EXPECT_EQ(b_rc.load(), GetParam().ids ? RVSQL_SUCCESS : RVSQL_ERROR);
    EXPECT_EQ(g_hooks.sent_rc.load(), GetParam().ids ? RVSQL_SUCCESS : RVSQL_ERROR);
    std::vector<int32_t> mine, others;
    prepares(&mine, &others);
    EXPECT_EQ(mine, std::vector<int32_t>{0}) << "A's SELECT";
    EXPECT_EQ(others.size(), 1u) << "the one cancel call";
}

// B: thread A runs a query that lasts until the peer stops it; C's release waits for it (seen
// at the release's hook, the statement taken and its call awaited); then the main thread
// cancels.  The cancel must reach the server: the query ends cancelled, not at its time limit,
// and the release completes.
class CancelWhileReleasing : public CancelRelease {};

TEST_P(CancelWhileReleasing, ACancelReachesTheCallTheReleaseWaitsFor)
{
    rvi::stmt::set_releasing_for_test(note_releasing);
    std::atomic<srint2> a_rc{-99}, c_rc{-99};
    DeadlineThread a([&] { a_rc.store(rvi_exec_direct(st_, kSlowQuery)); });
    // The peer is answering the query: a cancel naming the session reaches it from now on.
    ASSERT_TRUE(wait_for([&] { return rvi::peer::peer_get_stats(peer_->srv()).busy > 0; }, kLimit))
        << "the query never reached the peer";
    DeadlineThread c([&] { c_rc.store(release()); });
    ASSERT_TRUE(wait_for([] { return g_hooks.releasing.load(); }, kLimit)) << "the release never began";
    const srint2 cancel_rc = rvi_cancel(st_);
    EXPECT_EQ(cancel_rc, RVSQL_SUCCESS) << "the statement of the call the " << name_of(GetParam().release)
                                        << " waits for could not be cancelled";
    a.join(kLimit);
    c.join(kLimit);
    st_ = nullptr; // released by C
    EXPECT_EQ(a_rc.load(), RVSQL_ERROR);
    EXPECT_EQ(c_rc.load(), RVSQL_SUCCESS);
    std::vector<int32_t> mine, others;
    prepares(&mine, &others);
    EXPECT_EQ(mine, std::vector<int32_t>{kPeerCancelled}) << "the query ran to its own end";
    EXPECT_EQ(others, std::vector<int32_t>(cancel_rc == RVSQL_SUCCESS ? 1 : 0, 0)) << "the cancel's own call";
}

// C: thread B's cancel is held between its start (it has read which statement the handle names)
// and its join; meanwhile the statement is released and the handle's record is handed to a new
// statement (the pool's next statement, or a released record the store hands out again, on the
// same connection or, after a logout and the connection's release, on a new one), which runs a
// query that lasts until it is cancelled.  The held cancel must not reach the new statement: it
// answers RVSQL_INVALID_HANDLE and stops nothing (no connection of its own reaches the peer);
// the new statement's own cancel then stops its query.
std::atomic<void*> g_begun_handle{nullptr};
std::atomic<bool> g_begun_go{false};

void hold_begun(void* handle)
{
    if (handle != static_cast<void*>(g_hooks.target.load()))
        return;
    g_begun_handle.store(handle);
    wait_for([] { return g_begun_go.load(); }, kLimit);
}

// Which record the new statement gets: the pool's (a free), the store's (a free without the
// pool), or the store's after a logout and the connection's release, on a new connection.
class CancelBegun : public CancelRelease {
  protected:
    void SetUp() override
    {
        g_begun_handle.store(nullptr);
        g_begun_go.store(false);
        CancelRelease::SetUp();
    }
    void TearDown() override
    {
        rvi::api::set_cancel_begun_for_test(nullptr);
        CancelRelease::TearDown();
    }
    uint64_t peer_sessions() { return rvi::peer::peer_get_stats(peer_->srv()).connections; }
};

TEST_P(CancelBegun, ACancelBegunBeforeAReleaseNeverReachesTheStatementMadeAfterIt)
{
    rvi::api::set_cancel_begun_for_test(hold_begun);
    void* const old = st_;
    std::atomic<srint2> b_rc{-99};
    DeadlineThread b([&] { b_rc.store(rvi_cancel(old)); });
    ASSERT_TRUE(wait_for([] { return g_begun_handle.load() != nullptr; }, kLimit)) << "the cancel never began";

    ASSERT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st_), RVSQL_SUCCESS);
    st_ = nullptr;
    if (GetParam().release == Release::logout) {
        // The connection goes too, and its record is handed to the next one.
        const void* old_con = con_;
        ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, con_), RVSQL_SUCCESS);
        con_ = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        EXPECT_EQ(static_cast<const void*>(con_), old_con) << "the store handed out another record";
        const std::string server = server_text();
        ASSERT_EQ(rvi_login(con_, server.c_str(), user(), password()), RVSQL_SUCCESS);
    }
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st_), RVSQL_SUCCESS);
    ASSERT_EQ(static_cast<void*>(st_), old) << "the new statement has a record of its own: nothing to show";

    std::atomic<srint2> a_rc{-99};
    DeadlineThread a([&] { a_rc.store(rvi_exec_direct(st_, kSlowQuery)); });
    ASSERT_TRUE(wait_for([&] { return rvi::peer::peer_get_stats(peer_->srv()).busy > 0; }, kLimit))
        << "the query never reached the peer";
    const uint64_t sessions = peer_sessions();
    g_begun_go.store(true);
    b.join(kLimit);
    EXPECT_EQ(b_rc.load(), RVSQL_INVALID_HANDLE) << "the cancel reached the statement made after its start";
    EXPECT_EQ(peer_sessions(), sessions) << "the cancel logged in to stop a query";
    EXPECT_GT(rvi::peer::peer_get_stats(peer_->srv()).busy, 0u) << "the new statement's query was stopped";
    EXPECT_EQ(rvi_cancel(st_), RVSQL_SUCCESS) << "its own cancel";
    a.join(kLimit);
    EXPECT_EQ(a_rc.load(), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_STMT, st_), kPeerCancelled);
}

const auto kCaseName = [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); };

INSTANTIATE_TEST_SUITE_P(Reuses, CancelBegun,
                         ::testing::Values(Case{"pooled", Release::free_pooled, true},
                                           Case{"unpooled", Release::free_unpooled, true},
                                           Case{"new_connection", Release::logout, true}),
                         kCaseName);

INSTANTIATE_TEST_SUITE_P(Releases, CancelInProgress,
                         ::testing::Values(Case{"logout", Release::logout, true},
                                           Case{"logout_failed_cancel", Release::logout, false},
                                           Case{"free_pooled", Release::free_pooled, true},
                                           Case{"free_pooled_failed_cancel", Release::free_pooled, false},
                                           Case{"free_unpooled", Release::free_unpooled, true},
                                           Case{"free_unpooled_failed_cancel", Release::free_unpooled,
                                                false}),
                         kCaseName);

// A cancel names the session by the id the peer gives.
INSTANTIATE_TEST_SUITE_P(Releases, CancelWhileReleasing,
                         ::testing::Values(Case{"logout", Release::logout, true},
                                           Case{"free_pooled", Release::free_pooled, true},
                                           Case{"free_unpooled", Release::free_unpooled, true}),
                         kCaseName);

} // namespace

} // namespace rvi_t_tsan_cancel_release_test

// The call lock of a statement around the calls that do not or cannot wait for it: a call
// running on a statement (here: its lock held by a test thread, as the calls layer holds it)
// makes a second call on it wait, is not waited for by a cancel, holds back a rollback reset of
// that statement until it ends while the connection's other statements are reset at once, and
// is waited for by a release of the statement and by a logout.

#include "api/login_fixture.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_stmt_hooks.h"
#include "stmt/stmt.h"
#include "stmt/stmt_lock.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <utility>

namespace rvi_t_tsan_stmt_lock_test { // own names: the test programs are unity builds

namespace {

// A thread that holds a statement's call lock from its start until let go (or, when never let
// go, until it gives up waiting), as a call in progress does; let go, it runs `last` (calls of
// its own on the statement, nested in the held lock) before it gives the lock up.
class Holder {
  public:
    explicit Holder(rhstmt s, std::function<void()> last = {})
        : st_(static_cast<rvi_stmt*>(s)), t_([this, last = std::move(last)] {
              rvi_stmt_lock_enter(st_);
              held_.store(true);
              if (!rvi_test::wait_for([this] { return go_.load(); }, std::chrono::seconds(60)))
                  gave_up_.store(true);
              if (last)
                  last();
              rvi_stmt_lock_exit(st_);
          })
    {
        EXPECT_TRUE(rvi_test::wait_for([this] { return held_.load(); }, std::chrono::seconds(20)));
    }
    ~Holder() { release(); }
    void release()
    {
        if (go_.exchange(true))
            return;
        t_.join();
    }
    // True once another thread waits for the lock (a call that reached it and sleeps on it);
    // false when none came within the deadline.
    bool awaited() const
    {
        return rvi_test::wait_for(
            [this] { return __atomic_load_n(&st_->call_state, __ATOMIC_SEQ_CST) == RVI_STMT_LOCK_AWAITED; },
            std::chrono::seconds(20));
    }
    // True when the lock was let go only because the holder gave up waiting to be released.
    bool gave_up() const { return gave_up_.load(); }

  private:
    rvi_stmt* st_;
    std::atomic<bool> held_{false}, go_{false}, gave_up_{false};
    rvi_test::DeadlineThread t_;
};

// A call run on a thread of its own, its end observed.
class Call {
  public:
    template <typename F> explicit Call(F f) : t_([this, f] { rc_ = f(); done_.store(true); }) {}
    bool done() const { return done_.load(); }
    int16_t rc()
    {
        t_.join();
        return rc_;
    }

  private:
    std::atomic<bool> done_{false};
    int16_t rc_ = 0;
    rvi_test::DeadlineThread t_;
};

class StmtLock : public apitest::LoggedIn {
  protected:
    // A statement with an open result of three rows, one of them fetched.
    void open_result(rhstmt s)
    {
        ASSERT_EQ(rvi_exec_direct(s, "SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3"), RVSQL_SUCCESS);
        ulength got = 0;
        ASSERT_EQ(rvi_fetch(s, &got), RVSQL_SUCCESS);
        ASSERT_EQ(static_cast<rvi_stmt*>(s)->cursor_open, 1);
    }
};

TEST(StmtLockAlone, RecursiveForItsHolderRefusedToOthersUntilTheLastExit)
{
    rvi_stmt s{};
    rvi_stmt_lock_init(&s);
    rvi_stmt_lock_enter(&s);
    EXPECT_EQ(rvi_stmt_lock_try(&s), 1) << "its holder takes it again";
    rvi_stmt_lock_enter(&s);
    auto other_try = [&s] {
        int32_t got = -1;
        rvi_test::DeadlineThread t([&] {
            got = rvi_stmt_lock_try(&s);
            if (got == 1)
                rvi_stmt_lock_exit(&s);
        });
        t.join();
        return got;
    };
    EXPECT_EQ(other_try(), 0);
    rvi_stmt_lock_exit(&s);
    rvi_stmt_lock_exit(&s);
    EXPECT_EQ(other_try(), 0) << "still held once";
    rvi_stmt_lock_exit(&s);
    EXPECT_EQ(other_try(), 1);
    rvi_stmt_lock_free(&s);
}

TEST_F(StmtLock, ASecondCallWaitsForTheFirst)
{
    open_result(st_);
    Holder h(st_);
    Call fetch([this] {
        ulength got = 0;
        return rvi_fetch(st_, &got);
    });
    EXPECT_TRUE(h.awaited()) << "the fetch did not wait for the lock";
    EXPECT_FALSE(fetch.done()) << "the fetch ran beside the call in progress";
    h.release();
    EXPECT_EQ(fetch.rc(), RVSQL_SUCCESS);
}

// A cancel neither waits for the call in progress nor touches the statement: it goes to the
// server (which, without a session id to name, refuses it) and leaves the result open.
TEST_F(StmtLock, ACancelDoesNotWaitForTheCallInProgress)
{
    open_result(st_);
    Holder h(st_);
    EXPECT_EQ(rvi_cancel(st_), RVSQL_ERROR);
    EXPECT_FALSE(h.gave_up()) << "the cancel waited for the running call";
    EXPECT_EQ(static_cast<rvi_stmt*>(st_)->cursor_open, 1);
    h.release();
    // Once nothing runs on it, a cancel closes its cursor on the client.
    EXPECT_EQ(rvi_cancel(st_), RVSQL_SUCCESS);
    EXPECT_EQ(static_cast<rvi_stmt*>(st_)->cursor_open, 0);
}

// With RVSQL_ATTR_STMT_AFTER_ROLLBACK 1 a rollback resets every statement of the connection: at
// once where nothing runs, when the running call ends on the statement in use.
TEST_F(StmtLock, ARollbackResetsABusyStatementWhenItsCallEnds)
{
    static_cast<rvi_con*>(con_)->attr_12410 = 1; // RVSQL_ATTR_STMT_AFTER_ROLLBACK, set before a login
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0), RVSQL_SUCCESS);
    rhstmt idle = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &idle), RVSQL_SUCCESS);
    open_result(st_);
    open_result(idle);
    auto* busy = static_cast<rvi_stmt*>(st_);
    {
        Holder h(st_);
        ASSERT_EQ(rvi_end_tran(RVSQL_HANDLE_DBC, con_, 1), RVSQL_SUCCESS);
        EXPECT_EQ(static_cast<rvi_stmt*>(idle)->cursor_open, 0) << "reset at once";
        EXPECT_EQ(busy->cursor_open, 1) << "reset under the running call";
        h.release();
    }
    EXPECT_EQ(busy->cursor_open, 0) << "reset when the call ended";
    EXPECT_EQ(busy->no_more_results, 1);
    ulength got = 0;
    EXPECT_EQ(rvi_fetch(st_, &got), RVSQL_ERROR) << "its cursor is closed";
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, idle), RVSQL_SUCCESS);
}

// The call in progress during the rollback executes a query after it and fetches: the result
// answers a request sent after the rollback, so the reset the rollback left for the end of the
// call does not close it.
TEST_F(StmtLock, ARollbackSparesAResultTheRunningCallOpensAfterIt)
{
    static_cast<rvi_con*>(con_)->attr_12410 = 1; // RVSQL_ATTR_STMT_AFTER_ROLLBACK, set before a login
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0), RVSQL_SUCCESS);
    open_result(st_);
    auto* busy = static_cast<rvi_stmt*>(st_);
    int16_t close_rc = -99, exec_rc = -99, fetch_rc = -99;
    {
        Holder h(st_, [&] {
            close_rc = rvi_close_cursor(st_);
            exec_rc = rvi_exec_direct(st_, "SELECT 4 UNION ALL SELECT 5");
            ulength got = 0;
            fetch_rc = rvi_fetch(st_, &got);
        });
        ASSERT_EQ(rvi_end_tran(RVSQL_HANDLE_DBC, con_, 1), RVSQL_SUCCESS);
        EXPECT_EQ(busy->cursor_open, 1) << "reset under the running call";
        h.release();
        EXPECT_FALSE(h.gave_up());
    }
    EXPECT_EQ(close_rc, RVSQL_SUCCESS);
    EXPECT_EQ(exec_rc, RVSQL_SUCCESS);
    EXPECT_EQ(fetch_rc, RVSQL_SUCCESS);
    EXPECT_EQ(busy->cursor_open, 1) << "the result opened after the rollback was closed by it";
    ulength got = 0;
    EXPECT_EQ(rvi_fetch(st_, &got), RVSQL_SUCCESS) << "its second row";
    EXPECT_EQ(rvi_fetch(st_, &got), RVSQL_NO_DATA);
}

// The rollback's walk over the statements runs after its answer, outside the channel mutex: a
// statement idle at the walk may have had a query answered in between (on another thread; here,
// by the walk's hook, so that the query surely falls there).  That result is spared; the
// statement answered before the rollback is reset.
TEST_F(StmtLock, ARollbackSparesAResultAnsweredBeforeItsWalk)
{
    static std::function<void()> between;
    static const rvi_stmt_hooks* real = nullptr;
    real = rvi_stmt_hooks_get();
    rvi_stmt_hooks late = *real;
    late.after_rollback = [](rvi_con* con, uint64_t serial) {
        between();
        real->after_rollback(con, serial);
    };
    struct Restore {
        ~Restore() { rvi_set_stmt_hooks(real); }
    } restore;
    static_cast<rvi_con*>(con_)->attr_12410 = 1; // RVSQL_ATTR_STMT_AFTER_ROLLBACK, set before a login
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0), RVSQL_SUCCESS);
    rhstmt before = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &before), RVSQL_SUCCESS);
    open_result(before);
    int calls = 0;
    between = [&] {
        ++calls;
        open_result(st_);
    };
    rvi_set_stmt_hooks(&late);
    ASSERT_EQ(rvi_end_tran(RVSQL_HANDLE_DBC, con_, 1), RVSQL_SUCCESS);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(static_cast<rvi_stmt*>(before)->cursor_open, 0) << "answered before the rollback";
    EXPECT_EQ(static_cast<rvi_stmt*>(st_)->cursor_open, 1) << "answered after the rollback";
    ulength got = 0;
    EXPECT_EQ(rvi_fetch(st_, &got), RVSQL_SUCCESS) << "its second row";
    EXPECT_EQ(rvi_fetch(before, &got), RVSQL_ERROR) << "its cursor is closed";
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, before), RVSQL_SUCCESS);
}

// A release waits for the call in progress, whether it frees the statement or pools it; so
// does a logout, which frees every statement of the connection.
TEST_F(StmtLock, ReleasesWaitForTheCallInProgress)
{
    const struct {
        const char* how;
        bool pool;
        bool logout;
    } rows[] = {
        {"freed into the pool", true, false},
        {"freed on the server", false, false},
        {"freed by a logout", true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.how);
        rhstmt s = nullptr;
        if (static_cast<rvi_con*>(con_)->logged_in == 0) {
            const std::string server = "127.0.0.1:" + std::to_string(peer_->port());
            ASSERT_EQ(rvi_login(con_, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
        }
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS);
        open_result(s);
        static_cast<rvi_con*>(con_)->stmt_pool_on = r.pool ? 1 : 0;
        Holder h(s);
        Call release([&] { return r.logout ? rvi_logout(con_) : rvi_free_handle(RVSQL_HANDLE_STMT, s); });
        EXPECT_TRUE(h.awaited()) << "the release did not wait for the lock";
        EXPECT_FALSE(release.done()) << "released under the running call";
        h.release();
        EXPECT_EQ(release.rc(), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_close_cursor(s), RVSQL_INVALID_HANDLE);
        if (r.logout)
            st_ = nullptr; // the logout released the fixture's statement too
    }
    static_cast<rvi_con*>(con_)->stmt_pool_on = 1;
}

} // namespace

}  // namespace rvi_t_tsan_stmt_lock_test

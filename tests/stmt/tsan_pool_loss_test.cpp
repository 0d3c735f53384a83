// A lost session met on one thread while another thread's release puts a statement into the
// connection's pool: the release gives up the statement's call lock only after the statement
// went into the pool, and the lost session's walk, which frees the pooled statements (their
// server ids are gone with the session), must leave the record alone until then.  The window
// is held open by the release's test hook while the other thread's call meets the loss; a
// record freed too early is handed out again at once, to a statement of another connection
// whose call lock a third thread holds, and the release's late letting go would open that
// lock to a second call.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "stmt/rvi_stmt_hndl.h"
#include "stmt/stmt_lock.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace rvi_t_tsan_pool_loss_test { // own names: the test programs are unity builds

namespace {

using std::chrono::seconds;

// The other thread's call that meets the lost session, started from the window.
struct Window {
    rhstmt other = nullptr;
    std::unique_ptr<rvi_test::DeadlineThread> thread;
    std::atomic<bool> done{false};
    std::atomic<int16_t> rc{0};
    std::atomic<int> entered{0};
    // The statement of the second connection allocated in the window, and the thread holding
    // its call lock as a call in progress would.
    rhcon con2 = nullptr;
    rhstmt reused = nullptr;
    std::unique_ptr<rvi_test::DeadlineThread> holder;
    std::atomic<bool> held{false};
    std::atomic<bool> let_go{false};
};
Window* g_window = nullptr;

void in_window(rvi_stmt*)
{
    Window* w = g_window;
    if (w == nullptr || w->entered.fetch_add(1) != 0)
        return;
    w->thread = std::make_unique<rvi_test::DeadlineThread>([w] {
        w->rc.store(rvi_exec_direct(w->other, "SELECT 1"));
        w->done.store(true);
    });
    // Held open until the loss was dealt with, or (when its walk waits for this release, as it
    // must) for a while: the walk then frees the statement once the lock is given up.
    rvi_test::wait_for([w] { return w->done.load(); }, seconds(2));
    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, w->con2, &w->reused) != RVSQL_SUCCESS)
        return;
    w->holder = std::make_unique<rvi_test::DeadlineThread>([w] {
        auto* s = static_cast<rvi_stmt*>(w->reused);
        rvi_stmt_lock_enter(s);
        w->held.store(true);
        rvi_test::wait_for([w] { return w->let_go.load(); }, seconds(30));
        rvi_stmt_lock_exit(s);
    });
    rvi_test::wait_for([w] { return w->held.load(); }, seconds(30));
}

int32_t first_code(srint2 kind, rhandle h)
{
    srint4 native = 0;
    return rvi_get_diag_rec(kind, h, 1, &native, nullptr, 0, nullptr) == RVSQL_SUCCESS ? native : 0;
}

TEST(PoolLoss, ALostSessionFreesAStatementBeingPooledOnlyOnceItsReleaseLetsGo)
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        GTEST_SKIP() << "libcrypto not loaded: no login";
    // Requests: the login's two, two statement allocations, then the other thread's query,
    // at which the peer closes the connection.
    rvi::peer::peer_options o = peertest::base_options();
    rvi::peer::peer_fault f;
    std::string err;
    ASSERT_EQ(rvi::peer::peer_fault_parse("close@5", &f, &err), 0) << err;
    o.faults.push_back(f);
    peertest::Peer peer(o);
    ASSERT_TRUE(peer.ok());
    rhenv env = nullptr;
    rhcon con = nullptr;
    rhstmt pooled = nullptr;
    Window w;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &w.con2), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_con_attr(con, RVSQL_ATTR_STMT_POOL, reinterpret_cast<rpointer>(1), 0), RVSQL_SUCCESS);
    const std::string server = "127.0.0.1:" + std::to_string(peer.port());
    ASSERT_EQ(rvi_login(con, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_login(w.con2, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &w.other), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &pooled), RVSQL_SUCCESS);

    g_window = &w;
    rvi::stmt::set_pooled_for_test(in_window);
    const int16_t freed = rvi_free_handle(RVSQL_HANDLE_STMT, pooled); // pooled: no request
    rvi::stmt::set_pooled_for_test(nullptr);
    g_window = nullptr;
    EXPECT_EQ(freed, RVSQL_SUCCESS);
    ASSERT_EQ(w.entered.load(), 1) << "the release did not pool the statement";
    w.thread->join(seconds(30));
    EXPECT_EQ(w.rc.load(), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, w.other), RVI_ERR_NETWORK);

    // The other connection's statement is still held by its call: the release let go of its
    // own record only.
    ASSERT_NE(w.holder, nullptr) << "no statement on the second connection";
    auto* reused = static_cast<rvi_stmt*>(w.reused);
    const int32_t taken = rvi_stmt_lock_try(reused);
    EXPECT_EQ(taken, 0) << "a second call could enter a statement whose call is in progress"
                        << (w.reused == pooled ? " (the pooled record, freed and handed out again)" : "");
    if (taken != 0)
        rvi_stmt_lock_exit(reused);
    w.let_go.store(true);
    w.holder->join(seconds(30));
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, w.reused), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_logout(w.con2), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, w.con2), RVSQL_SUCCESS);

    // The pool went with the session: nothing is handed out again, and the logout is clean.
    rhstmt again = nullptr;
    EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &again), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con), RVI_ERR_CONNECTION_NOT_OPENED);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, w.other), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, con), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_tsan_pool_loss_test

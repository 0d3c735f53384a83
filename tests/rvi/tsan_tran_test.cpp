// Threads on one connection around its logout and its statement pool: a logout while other
// threads walk the statement list (the rollback reset) and ask the session whether it lives
// never lets them reach a statement being freed or a closed port; threads allocating and
// releasing statements at once never get the same statement twice.

#include "tran_util.h"

#include "rvi/rvi_tran.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace rvi_t_tsan_tran_test { // own names: the test programs are unity builds

namespace {

using trantest::alloc_stmt;
using trantest::PeerSession;

TEST(TranThreads, LogoutWhileOthersWalkTheStatementsAndProbeTheSession)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    con->attr_12410 = 1; // every rollback reset walks the statement list
    for (int i = 0; i < 60; ++i)
        ASSERT_NE(alloc_stmt(con), nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> walks{0}, probes{0};
    std::thread walker([&] {
        while (!stop.load()) {
            rvi_set_after_commit_rollback(con, 1);
            walks.fetch_add(1);
        }
    });
    std::thread prober([&] {
        while (!stop.load()) {
            rvi_con_is_active(con);
            probes.fetch_add(1);
        }
    });
    // Both threads are under way before the logout starts.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((walks.load() < 5 || probes.load() < 5) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
    const int after = walks.load();
    while (walks.load() < after + 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(rvi_con_is_active(con), 0);
    stop.store(true);
    walker.join();
    prober.join();
    EXPECT_EQ(con->stmt_lst.count, 0u);
    EXPECT_EQ(p.freed_ids().size(), 60u) << "every statement was freed on the server once";
}

TEST(TranThreads, ConcurrentAllocationAndReleaseShareThePool)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                rhstmt h = nullptr;
                if (rvi_alloc_stmt(con, &h) != RVSQL_SUCCESS) {
                    failures.fetch_add(1);
                    continue;
                }
                auto* s = static_cast<rvi_stmt*>(h);
                // Owned by this thread alone until it is released.
                s->exec_opt_word = static_cast<uintptr_t>(t + 1);
                if (msgtest::exec(con, s, "select 1") < 0)
                    failures.fetch_add(1);
                if (s->exec_opt_word != static_cast<uintptr_t>(t + 1))
                    failures.fetch_add(1);
                if (i % 7 == 3)
                    strcpy(s->cur_name, "MINE"); // some are freed on the server
                if (rvi_free_stmt(s) != RVSQL_SUCCESS)
                    failures.fetch_add(1);
            }
        });
    for (std::thread& t : ts)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(con->stmt_pool.count, 15u);
    EXPECT_EQ(con->stmt_lst.count, 0u);
    // No server statement was freed twice.
    std::vector<int32_t> freed = p.freed_ids();
    EXPECT_EQ(std::set<int32_t>(freed.begin(), freed.end()).size(), freed.size());
    EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
    freed = p.freed_ids();
    EXPECT_EQ(std::set<int32_t>(freed.begin(), freed.end()).size(), freed.size());
}

} // namespace

}  // namespace rvi_t_tsan_tran_test

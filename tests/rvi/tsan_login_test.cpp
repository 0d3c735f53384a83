// Logins under threads: every thread logs in and out on its own connection of one shared
// environment, again and again, against one peer; the module's service list, server-list
// cache and address seed, the environment's connection list and the crypto module are
// shared by all of them.

#include "login_walk_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_login_test { // own names: the test programs are unity builds

namespace {

using namespace logintest;

TEST(LoginThreads, ThirtyTwoThreadsLogInAndOutOnTheirOwnConnections)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded: no login";
    constexpr int kThreads = 32;
    constexpr int kRounds = 100;
    peertest::Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    const std::string server = addr(peer.port());
    rhenv env = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);

    std::atomic<int> logins{0}, sessions{0}, failures{0};
    std::atomic<int64_t> seq_sum{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            rhcon h = nullptr;
            if (rvi_alloc_con(env, &h) != RVSQL_SUCCESS) {
                failures++;
                return;
            }
            auto* con = static_cast<rvi_con*>(h);
            for (int r = 0; r < kRounds; ++r) {
                if (rvi_login(con, server.c_str(), "SYSDBA", "pass word 9") != RVSQL_SUCCESS) {
                    failures++;
                    continue;
                }
                logins++;
                if (alloc_over(con) > 0)
                    sessions++;
                hand_logout(con);
            }
            seq_sum += con->login_seq;
            if (rvi_free_con(con) != RVSQL_SUCCESS)
                failures++;
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(logins.load(), kThreads * kRounds);
    EXPECT_EQ(sessions.load(), kThreads * kRounds);
    EXPECT_EQ(seq_sum.load(), int64_t{kThreads} * kRounds) << "one generation per login, per connection";
    EXPECT_EQ(connections(peer), uint64_t{kThreads} * kRounds);
    EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
}

} // namespace

}  // namespace rvi_t_tsan_login_test

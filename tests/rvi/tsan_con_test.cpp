// Connections allocated and freed by several threads on one environment: the environment's
// list, changed under its mutex, stays consistent.

#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rvi_t_tsan_con_test { // own names: the test programs are unity builds

namespace {

TEST(ConThreads, AllocateAndFreeOnOneEnvironment)
{
    rhenv env = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
    constexpr int kThreads = 4, kRounds = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                rhcon a = nullptr, b = nullptr;
                if (rvi_alloc_con(env, &a) != RVSQL_SUCCESS || rvi_alloc_con(env, &b) != RVSQL_SUCCESS)
                    failures++;
                if (rvi_free_con(a) != RVSQL_SUCCESS || rvi_free_con(b) != RVSQL_SUCCESS)
                    failures++;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(static_cast<rvi_env*>(env)->con_lst.count, 0);
    EXPECT_EQ(static_cast<rvi_env*>(env)->con_lst.head, nullptr);
    EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
}

} // namespace

}  // namespace rvi_t_tsan_con_test

// Threads racing on the first environment allocation after a tear-down run start-up once.

#include "rvi.h"
#include "rvi/rvi_init.h"
#include "rvi/rvi_module.h"
#include "rvi_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rvi_t_tsan_init_test { // own names: the test programs are unity builds

namespace {

TEST(StartupThreads, SixteenFirstCallsRunStartupOnce)
{
    for (int round = 0; round < 5; ++round) {
        // Start-up can only be raced while the module is down, so each round tears it down again
        // before its threads exist.
        rvitest::release_all();
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        std::vector<rhenv> envs(16, nullptr);
        for (int i = 0; i < 16; ++i)
            threads.emplace_back([&, i] {
                // Thread creation is slow enough for early threads to finish before late ones
                // start; counting in and spinning on the flag makes all sixteen calls overlap.
                ready.fetch_add(1);
                while (!go.load())
                    std::this_thread::yield();
                // Each thread writes only its own slot of a vector sized beforehand, so the
                // handles need no lock.
                if (rvi_alloc_env(&envs[i]) != RVSQL_SUCCESS)
                    failures.fetch_add(1);
            });
        while (ready.load() < 16)
            std::this_thread::yield();
        go = true;
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(rvi_mdl_get_initialized(), 1);
        // Sixteen allocations must leave 1 here, not 16: environments are not what it counts.
        EXPECT_EQ(rvi_module.load_cnt, 1) << "start-up ran or counted more than once";
        for (rhenv e : envs)
            EXPECT_EQ(rvi_free_env(e), RVSQL_SUCCESS);
    }
}

} // namespace

}  // namespace rvi_t_tsan_init_test

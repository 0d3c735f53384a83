// The replication lock serialises a host's threads around the record: concurrent
// read-modify-writes of the record under rep_sys_enter / rep_sys_exit lose nothing, and a
// second thread waits while the first holds the lock.
#include "compconf/rep_cfg.h"
#include "params/ini_mail.h"

#include <gtest/gtest.h>

#include "support/deadline_thread.h"

#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace rvi_t_tsan_rep_cfg_test { // own names: the test programs are unity builds

namespace {

class RepLockTest : public testing::Test {
  protected:
    void SetUp() override
    {
        // No hash hooks: the record runs on its lists, which is all the lock guards here.
        memset(static_cast<void*>(&rep2_sys), 0, sizeof rep2_sys);
        os_mutex2_create(&rep2_sys.mutex);
        // A new slave looks its instance up among the mail sites: an empty mail configuration
        // of its own, not whatever an earlier test of the program left (its mutex may be gone).
        mal_cfg_sys_init_ex();
    }
    void TearDown() override
    {
        rep_sys_unload_info();
        os_mutex2_free(&rep2_sys.mutex);
        mal_cfg_sys_destroy();
    }
};

TEST_F(RepLockTest, HostThreadsLoseNoChange)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<rvi_test::DeadlineThread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; i++) {
                char name[] = "inst";
                rep_sys_enter();
                EXPECT_EQ(rep_sys_add_slave_low(t * kEach + i, name, 0), 0);
                rep2_sys.enabled++;
                rep_sys_exit();
            }
        });
    }
    for (rvi_test::DeadlineThread& th : threads)
        th.join();
    EXPECT_EQ(rep2_sys.n_slave, kThreads * kEach);
    EXPECT_EQ(rep2_sys.enabled, kThreads * kEach);
    int n = 0;
    for (const rep_slave* s = rep2_sys.slave_first; s != nullptr; s = s->next)
        n++;
    EXPECT_EQ(n, kThreads * kEach);
}

TEST_F(RepLockTest, SecondThreadWaitsForTheHolder)
{
    std::atomic<bool> got{false};
    rep_sys_enter();
    rvi_test::DeadlineThread other([&] {
        rep_sys_enter();
        got = true;
        rep_sys_exit();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    rep_sys_exit();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!got && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(got.load());
    other.join();
}

} // namespace

} // namespace rvi_t_tsan_rep_cfg_test

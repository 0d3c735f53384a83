// The control-file lock spans get to destroy: a second thread's get waits for the first
// thread's image to be released, and concurrent read-modify-writes lose no change.
#include "ctl_test_host.h"
#include "support/deadline_thread.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace rvi_t_tsan_ctl_file_test { // own names: the test programs are unity builds

using namespace ctltest;

namespace {

TEST_F(CtlTest, SecondGetWaitsForTheFirstImageToBeReleased)
{
    register_minimal();
    ctl_info* first = nullptr;
    ASSERT_EQ(ctl_info_get(&first), 0);
    std::atomic<bool> got{false};
    std::atomic<int32_t> seen{0};
    rvi_test::DeadlineThread other([&] {
        ctl_info* second = nullptr;
        if (ctl_info_get(&second) == 0) {
            seen = second->oguid;
            got = true;
            ctl_info_destory(second);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(got.load()) << "the second get must wait";
    first->oguid = 555;
    ASSERT_EQ(ctl_info_flush(first), 0);
    ctl_info_destory(first);
    // A thread stuck in the lock stops the run rather than hanging it.
    other.join();
    EXPECT_TRUE(got.load()) << "the second get never returned";
    EXPECT_EQ(seen.load(), 555) << "the second image is the flushed one";
}

TEST_F(CtlTest, ConcurrentTransactionsLoseNoChange)
{
    register_minimal();
    ini_set_value(INI_P_TS_MAX_ID, 1000);
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    std::vector<rvi_test::DeadlineThread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; i++) {
                uint16_t id = 0;
                if (ctl_get_next_tsid(&id) != 0)
                    failures++;
            }
        });
    for (rvi_test::DeadlineThread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ctl_read_next_tsid(), 9 + kThreads * kEach);
}

} // namespace

} // namespace rvi_t_tsan_ctl_file_test

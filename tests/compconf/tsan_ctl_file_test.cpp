// The control-file lock spans get to destroy: a second thread's get waits for the first
// thread's image to be released, and concurrent read-modify-writes lose no change.
#include "ctl_test_host.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stdlib.h>
#include <thread>

namespace rvi_t_tsan_ctl_file_test { // own names: the test programs are unity builds

using namespace ctltest;

namespace {

// A thread stuck in a lock cannot be joined; the run is stopped rather than left hanging.
void finish_or_abort(std::future<void>& f)
{
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a thread never finished";
        abort();
    }
    f.get();
}

TEST_F(CtlTest, SecondGetWaitsForTheFirstImageToBeReleased)
{
    register_minimal();
    ctl_info* first = nullptr;
    ASSERT_EQ(ctl_info_get(&first), 0);
    std::atomic<bool> got{false};
    std::atomic<int32_t> seen{0};
    std::atomic<bool> done{false};
    std::thread other([&] {
        ctl_info* second = nullptr;
        if (ctl_info_get(&second) == 0) {
            seen = second->oguid;
            got = true;
            ctl_info_destory(second);
        }
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(got.load()) << "the second get must wait";
    first->oguid = 555;
    ASSERT_EQ(ctl_info_flush(first), 0);
    ctl_info_destory(first);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(got.load()) << "the second get never returned";
    if (!done) {
        ADD_FAILURE() << "the second thread is stuck";
        abort();
    }
    other.join();
    EXPECT_EQ(seen.load(), 555) << "the second image is the flushed one";
}

TEST_F(CtlTest, ConcurrentTransactionsLoseNoChange)
{
    register_minimal();
    ini_set_value(INI_P_TS_MAX_ID, 1000);
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    std::vector<std::future<void>> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; t++)
        threads.push_back(std::async(std::launch::async, [&] {
            for (int i = 0; i < kEach; i++) {
                uint16_t id = 0;
                if (ctl_get_next_tsid(&id) != 0)
                    failures++;
            }
        }));
    for (std::future<void>& t : threads)
        finish_or_abort(t);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ctl_read_next_tsid(), 9 + kThreads * kEach);
}

} // namespace

}  // namespace rvi_t_tsan_ctl_file_test

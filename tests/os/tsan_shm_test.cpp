// Threads of one process on the host segments' mutexes: the striped mutexes
// (one stripe, and all of them) and the robust shared-memory mutex.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

#include "os/shm2.h"
#include "os/shm3.h"
#include "shm_test_util.h"

#if defined(__SANITIZE_THREAD__)
#define RVI_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RVI_TEST_TSAN 1
#endif
#endif
#ifndef RVI_TEST_TSAN
#define RVI_TEST_TSAN 0
#endif

namespace rvi_t_tsan_shm_test { // own names: the test programs are unity builds

namespace {

using namespace shm_test;

constexpr int kRounds = 5000;

// Runs the workers and waits for each with a deadline; a worker that does
// not finish in time means a lock that never came back.
void run_all(std::vector<std::function<void()>> work)
{
    std::vector<std::future<void>> done;
    for (auto& w : work)
        done.push_back(std::async(std::launch::async, w));
    for (auto& f : done) {
        if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "a worker is stuck";
            std::abort(); // cannot join a stuck thread
        }
        f.get();
    }
}

TEST(TsanShm3, StripesAndAllStripesExcludeEachOther)
{
    ASSERT_EQ(zvshm3_sys_init(), 0);
    uint32_t key = next_key();
    SegGuard guard(key);
    zvshm3 c{};
    int32_t err = 0;
    ASSERT_EQ(zvshm3_create(&c, key, 800000, 1000, 0, &err), 0);
    ASSERT_EQ(zvshm3_attach(&c, nullptr, 1, 2), 0);
    for (uint32_t i = 0; i < ZVSHM3_N_MUTEXES; i++)
        os_mutex2_create_share(&c.mutex_arr[i]);
    zvshm3_ipc_control_fun_set(2, nullptr, c.mutex_arr);

    // (0, 0) and (0, 3) share a stripe; (1, 0) has its own; -1 takes all.
    uint64_t* shared = reinterpret_cast<uint64_t*>(c.au_arr);     // under stripe 26
    uint64_t* apart = reinterpret_cast<uint64_t*>(c.au_arr + 64); // under stripe 13
    auto on = [&](int32_t a, int32_t b, uint64_t* v) {
        return [=] {
            for (int i = 0; i < kRounds; i++) {
                zvshm3_mutex_enter(a, b);
                ++*v;
                zvshm3_mutex_exit(a, b);
            }
        };
    };
    std::vector<std::function<void()>> work = {on(0, 0, shared), on(0, 3, shared), on(1, 0, apart)};
    uint64_t all_rounds = 0;
#if !RVI_TEST_TSAN
    // ThreadSanitizer's deadlock detector keeps at most 64 locks per thread,
    // fewer than the 101 stripes; there the process tests cover a = -1.
    work.push_back(on(-1, 0, shared));
    work.push_back(on(-1, 0, apart));
    all_rounds = kRounds;
#endif
    run_all(work);
    EXPECT_EQ(*shared, 2u * kRounds + all_rounds);
    EXPECT_EQ(*apart, 1u * kRounds + all_rounds);
    zvshm3_ipc_control_fun_set(0, nullptr, nullptr);
    zvshm3_sys_deinit(1);
}

TEST(TsanShm2, RobustMutexBetweenThreads)
{
    zvshm2_ipc_control_fun_set(1);
    uint32_t key = next_key();
    MutexGuard mguard(zvshm2_sema_key_get(kPath, key));
    os_sema2 m{};
    int32_t err = 0;
    ASSERT_EQ(zvshm2_mutex_create(&m, kPath, key, &err), 0);
    uint64_t count = 0;
    auto add = [&] {
        for (int i = 0; i < kRounds; i++) {
            zvshm2_mutex_enter(&m);
            ++count;
            zvshm2_mutex_exit(&m);
        }
    };
    run_all({add, add, add, add});
    EXPECT_EQ(count, 4u * kRounds);
    EXPECT_EQ(zvshm2_mutex_free(&m), 0);
    zvshm2_ipc_control_fun_set(0);
}

} // namespace

}  // namespace rvi_t_tsan_shm_test

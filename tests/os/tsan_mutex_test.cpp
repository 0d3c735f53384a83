// Mutexes and counted conditions between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "os/mutex.h"

namespace rvi_t_tsan_mutex_test { // own names: the test programs are unity builds

namespace {

TEST(Mutex, GuardsACounterAcrossThreads)
{
    os_mutex2 m;
    // The mutex count belongs to the whole process, so the test compares against the value found
    // here and not against zero.
    int32_t before = global_n_mutexes;
    ASSERT_EQ(os_mutex2_create(&m), 1);
    EXPECT_EQ(global_n_mutexes, before + 1);
    EXPECT_EQ(m.wait_time, 0);
    // A plain long on purpose: the mutex is its only protection, so an entry that failed to
    // exclude would lose updates or be reported as a data race.
    long counter = 0;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++) {
        ts.emplace_back([&] {
            for (int i = 0; i < 10000; i++) {
                // Each thread takes the wait-event entry for i = 0, 3, 6 and so on, 3334 of its
                // 10000 rounds, and the plain entry for the rest. The two ways in must exclude
                // each other as well as themselves.
                if (i % 3 == 0) {
                    os_mutex_enter_wevt_org(&m, 1);
                } else {
                    os_mutex2_enter(&m);
                }
                counter++;
                os_mutex2_exit(&m);
            }
        });
    }
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(counter, 40000);
    // After the joins nobody holds the mutex, so its owner can be read without entering it; -1
    // stands for no owner.
    EXPECT_EQ(m.owner, -1);
    os_mutex2_free(&m);
    EXPECT_EQ(global_n_mutexes, before);
}

TEST(Mutex, CreatedAndFreedFromManyThreadsAtOnce)
{
    int32_t before = global_n_mutexes;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++) {
        ts.emplace_back([] {
            // The mutexes are local to each round and share nothing but the process-wide count.
            // The 800 create and free pairs from four threads must leave it where it began.
            for (int i = 0; i < 200; i++) {
                os_mutex2 m;
                os_mutex2_create(&m);
                os_mutex2_free(&m);
            }
        });
    }
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(global_n_mutexes, before);
}

TEST(Mutex, TryEnterOnAMutexHeldByAnotherThreadReturnsZero)
{
    os_mutex2 m;
    os_mutex2_create(&m);
    // Handshake: the holder sets 1 once it is inside, and the main thread sets 2 when the holder
    // may leave. This pins the first try to a time when the mutex is certainly held.
    std::atomic<int> stage{0};
    std::thread holder([&] {
        os_mutex2_enter(&m);
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        os_mutex2_exit(&m);
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    EXPECT_EQ(os_mutex2_try_enter(&m), 0);
    stage = 2;
    // Joining first makes sure the holder has left the mutex; right after stage 2 it could still
    // be inside and the next try would return 0.
    holder.join();
    EXPECT_EQ(os_mutex2_try_enter(&m), 1);
    os_mutex2_exit(&m);
    os_mutex2_free(&m);
}

TEST(Mutex, WaitEventEntryReportsSpinWinsAndBlockedWaits)
{
    os_mutex2 m;
    os_mutex2_create(&m);
    // Uncontended with spinning: taken at the first try.
    EXPECT_EQ(os_mutex_enter_wevt_org(&m, 1), 1);
    os_mutex2_exit(&m);
    // Without spinning: a plain entry.
    EXPECT_EQ(os_mutex_enter_wevt_org(&m, 0), 0);
    os_mutex2_exit(&m);
    // Without a host the session entry is a plain one after one try.
    EXPECT_EQ(os_mutex_enter_sess_wevt(nullptr, &m, nullptr, 3, 1), 1);
    os_mutex2_exit(&m);
    os_mutex2_free(&m);
}

TEST(Mutex, ExtAndInterlockLifeCycle)
{
    os_mutex2* m = nullptr;
    ASSERT_EQ(os_mutex_create_ext(&m), 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(os_mutex_enter_ext(m), 1);
    EXPECT_EQ(os_mutex_exit_ext(m), 1);
    EXPECT_EQ(os_mutex_free_ext(m), 1);

    // Initialisation is counted, and something else in the process may already have raised the
    // count. Each deinit takes back one init, so two of each end at the starting value.
    int32_t base = os_mutex_init_cnt;
    EXPECT_EQ(os_mutex2_init(), base + 1);
    EXPECT_EQ(os_mutex2_init(), base + 2);
    os_mutex2_enter(&interlock_mutex);
    os_mutex2_exit(&interlock_mutex);
    os_mutex2_deinit();
    os_mutex2_deinit();
    EXPECT_EQ(os_mutex_init_cnt, base);
}

TEST(Mutex, SharedVariantsWorkInOneProcess)
{
    os_mutex2 r;
    ASSERT_EQ(os_mutex2_create_share(&r), 1);
    os_mutex2_enter(&r);
    EXPECT_EQ(os_mutex2_try_enter(&r), 0); // not recursive: a robust mutex says busy
    os_mutex2_exit(&r);
    os_mutex2_free(&r);

    os_shared_mutex sm;
    // Filled beforehand so that the empty string below shows that a successful create clears the
    // buffer.
    char err[OS_SHARED_MUTEX_ERR_LEN] = "junk";
    ASSERT_EQ(os_shared_mutex_create(&sm, err), 1);
    EXPECT_STREQ(err, "");
    EXPECT_EQ(sm.wait, 0);
    os_shared_mutex_enter(&sm);
    // The try comes from a second thread, so the refusal shows exclusion between threads.
    std::thread t([&] { EXPECT_EQ(os_shared_mutex_try_enter(&sm), 0); });
    t.join();
    os_shared_mutex_exit(&sm);
    EXPECT_EQ(os_shared_mutex_try_enter(&sm), 1);
    os_shared_mutex_exit(&sm);
    EXPECT_EQ(os_shared_mutex_free(&sm), 1);
}

// n signals wake exactly n consumers: the count, not a wake-up, releases one.
TEST(Cond, SetExOfThreeReleasesThreeOfFourWaiters)
{
    os_mutex2 m;
    os_cond c;
    os_mutex2_create(&m);
    os_cond_create(&c, 0);
    std::atomic<int> done{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; i++) {
        ts.emplace_back([&] {
            // The wait is called without the mutex and returns holding it, which is why the
            // consumer exits but never enters.
            os_cond_wait(&c, &m);
            done++;
            os_mutex2_exit(&m);
        });
    }
    os_mutex2_enter(&m);
    // The set call is made inside the mutex and gives it up itself: this thread enters again
    // further down without an exit in between.
    os_cond_set_ex(&c, &m, 3);
    while (done.load() < 3)
        std::this_thread::yield();
    // Give a wrongly woken fourth consumer every chance to show itself.
    for (int i = 0; i < 50; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(done.load(), 3);
    }
    os_mutex2_enter(&m);
    EXPECT_EQ(c.count, 0);
    os_cond_set(&c, &m);
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(done.load(), 4);
    EXPECT_EQ(c.count, 0);
    os_cond_free(&c);
    os_mutex2_free(&m);
}

TEST(Cond, SetExOfZeroSignalsNobodyAndInitialCountIsConsumed)
{
    os_mutex2 m;
    os_cond c;
    os_mutex2_create(&m);
    // The count goes 2, 1 after the first wait, still 1 after a set of 0, then 0 after the second
    // wait. No other thread exists here, so a wait that did not find a count would hang.
    os_cond_create(&c, 2);
    os_cond_wait(&c, &m); // count 2: returns at once, holding the mutex
    os_mutex2_exit(&m);
    os_mutex2_enter(&m);
    os_cond_set_ex(&c, &m, 0);
    EXPECT_EQ(c.count, 1);
    os_cond_wait(&c, &m);
    EXPECT_EQ(c.count, 0);
    os_mutex2_exit(&m);
    os_cond_free(&c);
    os_mutex2_free(&m);
}

} // namespace

}  // namespace rvi_t_tsan_mutex_test

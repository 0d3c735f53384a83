// Counting semaphores and read-write locks between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "os/rwlock.h"
#include "os/sema.h"

namespace rvi_t_tsan_sema_test { // own names: the test programs are unity builds

namespace {

TEST(Semaphore, CountsAndBatches)
{
    os_semaphore s;
    os_semaphore_create(&s);
    // The plain create call starts with one unit; os_semaphore_create2 takes the number as an
    // argument.
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(os_semaphore_p_timeout(&s, 0), 1); // positive: no wait
    EXPECT_EQ(os_semaphore_p_timeout(&s, 0), 0); // zero: deadline already past
    EXPECT_EQ(os_semaphore_p_timeout(&s, 15), 0);
    EXPECT_EQ(s.count, 0);
    for (int i = 0; i < 3; i++)
        os_semaphore_v(&s);
    // The batch call takes everything there is and returns how much: three units, leaving 0.
    EXPECT_EQ(os_semaphore_batch_p(&s), 3);
    EXPECT_EQ(s.count, 0);
    os_semaphore_batch_v(&s, 2);
    EXPECT_EQ(os_semaphore_p(&s), 1);
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(os_semaphore_p(&s), 1);

    // At zero both waits block until a unit is given.  A waiter that came
    // back before the unit would show within the pause; one that is late
    // only makes the join wait.
    for (bool batch : {false, true}) {
        std::atomic<bool> back{false};
        std::thread waiter([&] {
            // With a single unit given, both calls return 1: for one it means success, for the
            // other the number of units taken.
            EXPECT_EQ(batch ? os_semaphore_batch_p(&s) : os_semaphore_p(&s), 1);
            back = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(back.load()) << batch;
        os_semaphore_v(&s);
        // The wait is bounded so that a lost wake-up is reported as a failure and does not hang
        // the program.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!back.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(back.load()) << "the unit did not release the waiter within 10 s";
        if (!back.load())
            os_semaphore_v(&s); // one more unit so the join below cannot wait for ever
        waiter.join();
    }
    os_semaphore_free(&s);

    os_semaphore s2;
    os_semaphore_create2(&s2, 5);
    EXPECT_EQ(os_semaphore_batch_p(&s2), 5);
    os_semaphore_free(&s2);
}

TEST(Semaphore, ProducersAndConsumersBalance)
{
    os_semaphore s;
    os_semaphore_create2(&s, 0);
    std::atomic<int> consumed{0};
    // The books balance: three threads take 500 units each and the timed one 100, in all 1600,
    // against 800 single units and one batch of 800. One unit lost would leave a consumer waiting.
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; i++)
        ts.emplace_back([&] {
            for (int k = 0; k < 500; k++) {
                os_semaphore_p(&s);
                consumed++;
            }
        });
    std::thread timed([&] {
        int got = 0;
        // A timed wait that runs out adds 0 and is simply tried again, so only units really taken
        // are counted.
        while (got < 100)
            got += os_semaphore_p_timeout(&s, 60000);
        consumed += got;
    });
    for (int k = 0; k < 800; k++) {
        if (k % 2)
            os_semaphore_v(&s);
        else
            os_semaphore_batch_v(&s, 1);
    }
    // A single call has to release many waiters here, unlike the one-unit calls before it.
    os_semaphore_batch_v(&s, 800);
    for (auto& t : ts)
        t.join();
    timed.join();
    EXPECT_EQ(consumed.load(), 1600);
    EXPECT_EQ(s.count, 0);
    os_semaphore_free(&s);
}

TEST(Semaphore, TimedWaitTakesAUnitGivenDuringTheWait)
{
    os_semaphore s;
    os_semaphore_create2(&s, 0);
    std::thread t([&] { EXPECT_EQ(os_semaphore_p_timeout(&s, 60000), 1); });
    // Gives the thread time to start waiting. If it is later than that, it finds the unit already
    // there and the result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    os_semaphore_v(&s);
    t.join();
    EXPECT_EQ(s.count, 0);
    os_semaphore_free(&s);
}

TEST(RwLock, ReadersShareWritersExclude)
{
    os_rwlock l;
    // Here 0 means success, whereas the mutex create calls return 1.
    ASSERT_EQ(os_rwlock_create(&l), 0);
    // Not atomic, so the write lock alone keeps the two writers' additions apart and the readers
    // away from them.
    long value = 0;
    // Atomic because both readers may store to it at once while sharing the lock.
    std::atomic<long> seen{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 2; i++)
        ts.emplace_back([&] {
            for (int k = 0; k < 2000; k++) {
                EXPECT_EQ(os_rwlock_x_lock(&l), 0);
                value++;
                EXPECT_EQ(os_rwlock_x_unlock(&l), 0);
            }
        });
    for (int i = 0; i < 2; i++)
        ts.emplace_back([&] {
            for (int k = 0; k < 2000; k++) {
                EXPECT_EQ(os_rwlock_s_lock(&l), 0);
                seen = value;
                EXPECT_EQ(os_rwlock_s_unlock(&l), 0);
            }
        });
    // Two readers at once.
    os_rwlock_s_lock(&l);
    std::thread r([&] {
        os_rwlock_s_lock(&l);
        os_rwlock_s_unlock(&l);
    });
    // The main thread still holds its read lock while it joins, so the second reader must get in
    // beside it. Writers may be waiting at that moment, and the reader may not be kept behind
    // them, or the join would never return.
    r.join();
    os_rwlock_s_unlock(&l);
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(value, 4000);
    EXPECT_EQ(os_rwlock_free(&l), 0);
}

} // namespace

}  // namespace rvi_t_tsan_sema_test

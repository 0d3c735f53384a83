// Atomic words, counter-word locks and spin locks.
#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

#include "os/atomic.h"
#include "os/os_var.h"
#include "os/spin.h"

namespace rvi_t_tsan_atomic_test { // own names: the test programs are unity builds

namespace {

// One word is carried from call to call, so each expectation depends on the lines before it. The
// inc, dec, add, or and and calls answer with the new value; the _org forms, the writes and
// compare-and-swap answer with the value before the call.
TEST(Atomic, ArithmeticReturnsNewValueAndWraps)
{
    int32_t w = 0x7FFFFFFF;
    // The largest int32_t plus one has to wrap to the smallest, not saturate.
    EXPECT_EQ(os_interlock_inc(&w), INT32_MIN);
    w = 0;
    EXPECT_EQ(os_interlock_dec(&w), -1);
    EXPECT_EQ(os_interlock_add(&w, 11), 10);
    EXPECT_EQ(os_interlock_add(&w, -20), -10);
    w = 0x0F;
    EXPECT_EQ(os_interlock_or(&w, 0x30), 0x3F);
    // 0x3F | 0x40 stores 0x7F, but the answer is the 0x3F from before, so the word itself is
    // checked next.
    EXPECT_EQ(os_interlock_or_org(&w, 0x40), 0x3F);
    EXPECT_EQ(w, 0x7F);
    EXPECT_EQ(os_interlock_and(&w, 0x0F), 0x0F);
    EXPECT_EQ(os_interlock_and_org(&w, 0x03), 0x0F);
    EXPECT_EQ(os_interlock_read(&w), 0x03);
    EXPECT_EQ(os_interlock_write(&w, 9), 0x03);
    os_interlock_set(&w, 12);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(os_interlock_compare_and_swap(&w, 5, 7), 12); // no store
    EXPECT_EQ(w, 12);
    EXPECT_EQ(os_interlock_compare_and_swap(&w, 12, 7), 12);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(os_interlock_bool_compare_and_swap(&w, 6, 1), 0);
    EXPECT_EQ(os_interlock_bool_compare_and_swap(&w, 7, 1), 1);
    EXPECT_EQ(w, 1);

    int64_t d = INT64_MAX;
    EXPECT_EQ(os_interlock_inc64(&d), INT64_MIN);
    d = 1LL << 40;
    // The low 32 bits of 1 << 40 are all zero, so subtracting 1 must borrow from the upper half;
    // arithmetic on 32 bits would give another result.
    EXPECT_EQ(os_interlock_add64(&d, -1), (1LL << 40) - 1);
    EXPECT_EQ(os_interlock_read64(&d), (1LL << 40) - 1);
    EXPECT_EQ(os_interlock_write64(&d, 3), (1LL << 40) - 1);
    EXPECT_EQ(os_interlock_compare_and_swap64(&d, 4, 9), 3);
    // This call stores and the one before does not, yet both answer 3; only the check of d
    // afterwards tells them apart.
    EXPECT_EQ(os_interlock_compare_and_swap64(&d, 3, 9), 3);
    EXPECT_EQ(d, 9);
}

TEST(Atomic, ConcurrentIncrementsAreNotLost)
{
    int32_t w = 0;
    int64_t d = 0;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++)
        ts.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                os_interlock_inc(&w);
                os_interlock_add64(&d, 2);
            }
        });
    for (auto& t : ts)
        t.join();
    // 4 threads times 20000 rounds; each round adds 1 to w and 2 to d, so one lost update makes a
    // sum too small.
    EXPECT_EQ(os_interlock_read(&w), 80000);
    EXPECT_EQ(os_interlock_read64(&d), 160000);
}

TEST(CounterWord, PlainLock)
{
    int32_t w = 0, fails = 0;
    EXPECT_EQ(os_interlock_lock(&w, &fails), 1);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(os_interlock_lock(&w, &fails), 0);
    // The failure counter is optional: null is accepted, and fails stays at 1 from the call
    // before.
    EXPECT_EQ(os_interlock_lock(&w, nullptr), 0);
    EXPECT_EQ(os_interlock_lock_no_wait(&w), 0);
    EXPECT_EQ(fails, 1);
    EXPECT_EQ(w, 1);
    os_interlock_release(&w);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(os_interlock_lock_no_wait(&w), 1);
}

// Each row: the word before, the call, its answer and the word after.
TEST(CounterWord, SharedExclusiveTable)
{
    enum Op { S, X };
    struct Row {
        int32_t before;
        Op op;
        int32_t taken;
        int32_t after;
        int32_t fails;
    } rows[] = {
        {0, S, 1, 1, 0},
        {2, S, 1, 3, 0},
        {2, X, 0, 2, 0}, // shared holders: bit 31 set and cleared again
        {0, X, 1, (int32_t)0x80000000u, 0},
        {(int32_t)0x80000000u, S, 0, (int32_t)0x80000000u, 1},
        {(int32_t)0x80000000u, X, 0, (int32_t)0x80000000u, 0},
    };
    for (const auto& r : rows) {
        int32_t w = r.before, fails = 0;
        // Only the shared call is given the counter, so a refused exclusive attempt leaves fails
        // at 0 in the table.
        int32_t got = r.op == S ? os_interlock_s_lock(&w, &fails) : os_interlock_x_lock_no_wait(&w);
        EXPECT_EQ(got, r.taken) << r.before << " op " << r.op;
        EXPECT_EQ(w, r.after) << r.before << " op " << r.op;
        EXPECT_EQ(fails, r.fails) << r.before << " op " << r.op;
    }
    int32_t w = 0;
    os_interlock_x_lock_no_wait(&w);
    os_interlock_x_unlock(&w);
    EXPECT_EQ(w, 0);
    os_interlock_s_lock(&w, nullptr);
    os_interlock_s_unlock(&w);
    EXPECT_EQ(w, 0);
}

// guarded is a plain long, so its total is right only if exclusive holds never overlap.
TEST(CounterWord, ExclusiveHolderExcludesEveryoneUnderContention)
{
    int32_t w = 0;
    long guarded = 0;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++)
        ts.emplace_back([&] {
            // i advances only after an exclusive hold, which makes 5000 increments per thread
            // however often an attempt is refused. The shared branch adds holders that get in the
            // way of the other threads' exclusive attempts.
            for (int i = 0; i < 5000;) {
                if (os_interlock_x_lock_no_wait(&w)) {
                    guarded++;
                    os_interlock_x_unlock(&w);
                    i++;
                } else if (os_interlock_s_lock(&w, nullptr)) {
                    os_interlock_s_unlock(&w);
                }
            }
        });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(guarded, 20000);
    // Back at zero: refused attempts and finished holds have left no bit or count behind.
    EXPECT_EQ(w, 0);
}

TEST(Spin, GuardsACounterAndYieldsPastTheSpinCount)
{
    // The spin count is global to the process, so it is changed before the threads start and put
    // back after they are joined; other tests then see the old value.
    int32_t saved = global_os_var.spin_count;
    global_os_var.spin_count = 5; // reach the yield step quickly
    pthread_spinlock_t lock;
    pthread_spin_init(&lock, PTHREAD_PROCESS_PRIVATE);
    long counter = 0;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++)
        ts.emplace_back([&] {
            for (int i = 0; i < 5000; i++) {
                spin2_enter(&lock);
                counter++;
                // The lock is an ordinary pthread spin lock, so the plain unlock pairs with
                // spin2_enter.
                pthread_spin_unlock(&lock);
            }
        });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(counter, 20000);
    pthread_spin_destroy(&lock);
    global_os_var.spin_count = saved;
}

} // namespace

}  // namespace rvi_t_tsan_atomic_test

// Threads registering and unregistering while the host flips the switch
// (also run under ThreadSanitizer): the lists stay consistent and no
// unregistration of a dropped generation touches a newer record.
#include "mem/imon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rvi_t_tsan_imon_test { // own names: the test programs are unity builds

namespace {

constexpr int kWorkers = 4;
constexpr int kRounds = 3000;
const char* const kFiles[] = {"a.c", "B.C", "c.cpp", "A.C"};

TEST(ImonThreads, RegisteringWhileTheSwitchFlips)
{
    int32_t sw = 1;
    ASSERT_EQ(0, imon_fmap_init(8));
    imon_regsys* r = imon_regsys_init(nullptr, &sw, 16);
    ASSERT_NE(nullptr, r);
    mem2_pool pools[2]{};
    std::atomic<int> done{0};
    std::atomic<long> registered{0};

    auto worker = [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            mem2_pool* pool = &pools[(t + i) & 1];
            imon_rec* rec =
                imon_reg_it(r, pool, kFiles[(t + i) % 4], static_cast<uint16_t>(i % 5), nullptr, 8, 16, t);
            if (rec == nullptr)
                continue;
            registered.fetch_add(1, std::memory_order_relaxed);
            // A host keeps the generation with its allocation; it reads it
            // under the mutex, as a re-initialisation may be rewriting it.
            imon_regsys_enter(r);
            const int32_t gen = static_cast<int32_t>(rec->gen);
            imon_regsys_leave(r);
            if (i % 7 == 0)
                imon_unreg_mem_pool(r, pool);
            imon_unreg_it(r, rec, 8, 16, gen);
        }
        done.fetch_add(1);
    };
    std::vector<std::thread> ts;
    for (int t = 0; t < kWorkers; ++t)
        ts.emplace_back(worker, t);
    std::thread flipper([&] {
        // Bounded: the workers end by themselves after kRounds each.
        for (int i = 0; i < 200000 && done.load() < kWorkers; ++i) {
            __atomic_store_n(&sw, (i / 50) % 2 == 0 ? 1 : 0, __ATOMIC_RELAXED);
            std::this_thread::yield();
        }
    });
    for (auto& t : ts)
        t.join();
    flipper.join();
    EXPECT_GT(registered.load(), 0);

    // Quiet now: take the system off and on once, then check the lists.
    __atomic_store_n(&sw, 0, __ATOMIC_RELAXED);
    EXPECT_EQ(nullptr, imon_reg_it(r, &pools[0], "a.c", 1, nullptr, 1, 1, 0));
    __atomic_store_n(&sw, 1, __ATOMIC_RELAXED);
    EXPECT_EQ(16u, r->free_len);
    uint32_t n_free = 0;
    for (imon_rec* f = r->free_head; f != nullptr && n_free <= 16; f = f->free_next)
        ++n_free;
    EXPECT_EQ(16u, n_free);
    EXPECT_LE(g_imon_fmap->n_fname, 3) << "a.c and A.C share a number";
    imon_regsys_destroy();
    imon_fmap_destroy();
}

// Without flips every registration is matched: all records come back.
TEST(ImonThreads, BalancedRegistrationsEmptyTheSystem)
{
    int32_t sw = 1;
    ASSERT_EQ(0, imon_fmap_init(8));
    imon_regsys* r = imon_regsys_init(nullptr, &sw, 8);
    ASSERT_NE(nullptr, r);
    mem2_pool pool{};
    auto worker = [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            imon_rec* rec =
                imon_reg_it(r, &pool, kFiles[t % 4], static_cast<uint16_t>(i % 3), nullptr, 1, 2, 0);
            ASSERT_NE(nullptr, rec) << "the sites fit the records";
            imon_regsys_enter(r);
            const int32_t gen = static_cast<int32_t>(rec->gen);
            imon_regsys_leave(r);
            imon_unreg_it(r, rec, 1, 2, gen);
        }
    };
    std::vector<std::thread> ts;
    for (int t = 0; t < kWorkers; ++t)
        ts.emplace_back(worker, t);
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(8u, r->free_len);
    for (uint16_t i = 0; i < r->reg_max_num; ++i) {
        EXPECT_EQ(0, r->recs[i].refnum);
        EXPECT_EQ(0, r->recs[i].amount);
        EXPECT_EQ(0, r->recs[i].bytes);
    }
    imon_regsys_destroy();
    imon_fmap_destroy();
}

} // namespace

}  // namespace rvi_t_tsan_imon_test

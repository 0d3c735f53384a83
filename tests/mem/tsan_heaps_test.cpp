// Threads on the locked stack and on share pools serving the facade.
#include "mem/pool_svc.h"
#include "mem/share_pool.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rvi_t_tsan_heaps_test { // own names: the test programs are unity builds

TEST(TsanHeaps, StackPushPopFromManyThreads)
{
    mem2_stack st = {};
    ASSERT_EQ(mem2_stack_init(nullptr, &st, 16), 0);
    constexpr int kThreads = 4, kEach = 2000;
    std::atomic<int64_t> popped_sum{0};
    std::atomic<int> popped{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Thread t pushes t * 2000 + 1 to t * 2000 + 2000, so the four threads together
                // push each number from 1 to 8000 once. A value lost or handed out twice then
                // shows in the sum.
                ASSERT_EQ(mem2_stack_push(nullptr, &st, 0, int64_t(t) * kEach + i + 1), 0);
                int64_t v;
                // Popping on even rounds takes at most 1000 values per thread, possibly another
                // thread's, so at least 4000 remain for the drain after the joins.
                if (i % 2 == 0 && mem2_stack_pop(nullptr, &st, &v) == 0) {
                    popped_sum += v;
                    popped++;
                }
            }
        });
    for (auto& th : ts)
        th.join();
    int64_t v, rest = 0;
    int left = 0;
    while (mem2_stack_pop(nullptr, &st, &v) == 0) {
        rest += v;
        left++;
    }
    // With n = 8000 the popped and drained values must add up to 8000 * 8001 / 2 = 32,004,000.
    const int64_t n = int64_t(kThreads) * kEach;
    EXPECT_EQ(popped + left, n);
    EXPECT_EQ(popped_sum + rest, n * (n + 1) / 2);
    EXPECT_EQ(mem2_stack_get_size(nullptr, &st), 0);
    mem2_stack_destroy(nullptr, &st);
}

TEST(TsanHeaps, SharePoolsServeManyThreads)
{
    ASSERT_NE(mem2_share_pool_create_2(nullptr, 4, 0, 1, 0, 2), nullptr);
    ASSERT_EQ(g_n_share_pools, 1); // 4 MiB are never split
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([] {
            std::vector<void*> blocks;
            for (int i = 0; i < 500; ++i) {
                // Sizes run from 64 to 664 bytes, so the 64-byte fill below fits even the smallest
                // block.
                void* p = mem_malloc_ex(nullptr, 64 + (i % 7) * 100, __FILE__, __LINE__);
                ASSERT_NE(p, nullptr);
                memset(p, i & 0xFF, 64);
                blocks.push_back(p);
                uint32_t got = 0;
                void* tmp = mem2_talloc(nullptr, 200, &got);
                ASSERT_NE(tmp, nullptr);
                mem2_tfree(nullptr, tmp);
            }
            for (void* p : blocks)
                mem_free(nullptr, p);
        });
    for (auto& th : ts)
        th.join();
    mem2_share_bak_pools_destroy(nullptr);
}

TEST(TsanHeaps, RoundRobinOverSeveralSharePools)
{
    ASSERT_NE(mem2_share_pool_create_2(nullptr, 90, 0, 1, 0, 3), nullptr);
    ASSERT_EQ(g_n_share_pools, 3);
    std::atomic<int> hits[3] = {};
    std::vector<std::thread> ts;
    for (int t = 0; t < 3; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                // A null or foreign pointer matches none of the three entries and adds no hit, so
                // the total of 900 also shows that each call returned one of the pools.
                mem2_pool* p = mem2_share_pool_get(nullptr);
                for (int k = 0; k < 3; ++k)
                    if (p == g_share_pools[k])
                        hits[k]++;
            }
        });
    for (auto& th : ts)
        th.join();
    EXPECT_EQ(hits[0] + hits[1] + hits[2], 900);
    // 900 calls over 3 pools give 300 each however the threads interleave; a lost step of the
    // shared turn would make the shares uneven.
    for (auto& h : hits)
        EXPECT_EQ(h.load(), 300);
    mem2_share_bak_pools_destroy(nullptr);
}

}  // namespace rvi_t_tsan_heaps_test

// Guard pages of a locked pool used by many threads: the table of
// protected pages is changed under the pool's lock.
#include "mem/share_pool.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace rvi_t_tsan_pool_guard_test { // own names: the test programs are unity builds

TEST(PoolGuardThreads, LockedPoolKeepsItsTableWhole)
{
    const int32_t saved_check = g_mem2_magic_check;
    const int32_t saved_page = g_mem2_page_size;
    g_mem2_magic_check = 3;
    g_mem2_page_size = static_cast<int32_t>(sysconf(_SC_PAGESIZE));
    mem2_pool* pool = mem2_pool_create_low(nullptr, nullptr, "GUARDED SHARED", 0x100000, 0x10000, 0, 1, 0,
                                           nullptr, __FILE__, __LINE__);
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(pool->mp_table, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([pool, t] {
            void* live[8] = {};
            for (int i = 0; i < 400; ++i) {
                int k = i % 8;
                mem2_free(nullptr, live[k]);
                live[k] = mem2_malloc_ex(nullptr, pool, static_cast<uint32_t>(16 + 8 * t + k), 0, __FILE__,
                                         __LINE__);
                ASSERT_NE(live[k], nullptr);
                memset(live[k], t, 16);
            }
            for (void* p : live)
                mem2_free(nullptr, p);
        });
    for (auto& th : threads)
        th.join();
    // every page left the table again (a slot empties; only the last one
    // shrinks the count)
    ASSERT_LE(pool->n_mp, static_cast<uint32_t>(MEM2_MP_TABLE_MAX));
    for (uint32_t i = 0; i < pool->n_mp; ++i)
        EXPECT_EQ(pool->mp_table[i], nullptr) << i;
    mem2_pool_destroy(nullptr, pool);
    g_mem2_magic_check = saved_check;
    g_mem2_page_size = saved_page;
}

}  // namespace rvi_t_tsan_pool_guard_test

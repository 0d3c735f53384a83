// Many threads prepare overlapping keys through the key-set cache: every hit returns the set
// inserted for exactly that key, id and direction.
#include "crypto/cyt_keyset.h"

#include "comm/hang_guard.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rvi_t_tsan_keyset_test { // own names: the test programs are unity builds

namespace {

int g_env = 0;

void fill(cyt_key_set* s, uint32_t id, uint32_t key, uint32_t dir)
{
    for (size_t i = 0; i < CYT_KEY_SET_SIZE / 8; i++)
        s->words[i] = (static_cast<uint64_t>(id) << 40) ^ (static_cast<uint64_t>(key) << 8) ^ dir ^ (i << 50);
}

TEST(CacheThreads, ConcurrentPrepareAndLookup)
{
    cyt_cache_deinit(nullptr);
    cyt_cache_init(&g_env);
    ASSERT_NE(global_cyt_cache, nullptr);
    std::atomic<int> wrong{0}, hits{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++) {
        threads.emplace_back([t, &wrong, &hits] {
            for (uint32_t round = 0; round < 3000; round++) {
                uint32_t key = (round * 7 + static_cast<uint32_t>(t)) % 200;
                uint32_t id = round % 2 == 0 ? 514 : 2050;
                uint32_t dir = (round / 2) % 2;
                uint8_t kb[20];
                memset(kb, 0, sizeof kb);
                memcpy(kb, &key, sizeof key);
                cyt_key_set got, want;
                fill(&want, id, key, dir);
                if (cyt_cache_get_keyset(id, kb, sizeof kb, dir, &got) == 1) {
                    hits++;
                    if (memcmp(&got, &want, sizeof got) != 0)
                        wrong++;
                } else {
                    cyt_cache_insert_keyset(&g_env, id, kb, sizeof kb, &want, dir);
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(hits.load(), 0);
    EXPECT_LE(global_cyt_cache->count, 800u); // 200 keys x 2 ids x 2 directions
    cyt_cache_deinit(nullptr);
    EXPECT_EQ(global_cyt_cache, nullptr);
}

} // namespace

}  // namespace rvi_t_tsan_keyset_test

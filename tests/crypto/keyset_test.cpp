// The key-set cache: hits and misses by key, id and direction, the LRU reuse at the pool's
// size target, and keys longer than an entry.
#include "crypto/cyt_keyset.h"

#include "crypto_host.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_keyset_test { // own names: the test programs are unity builds

namespace {

// Fills the global key-set cache with made-up sets and reads them back, so hits, misses and reuse
// can be checked without real key schedules. An entry is found through its hash chain by id, key
// bytes, key length and direction, and also sits on a list in order of use that decides which one
// is replaced. The cache is shared by the whole process, so tests drop it before they start. Only
// this variable's address is used; a null one means no cache.
int g_env = 0; // stands for the host's environment

// The odd multiplier gives different seeds different first words, so a set returned for the wrong
// key is always noticed.
cyt_key_set set_of(uint32_t seed)
{
    cyt_key_set s;
    for (size_t i = 0; i < CYT_KEY_SET_SIZE / 8; i++)
        s.words[i] = seed * 0x9E3779B97F4A7C15ull + i;
    return s;
}

bool same(const cyt_key_set& a, const cyt_key_set& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// Byte i is byte i % 4 of n, plus i: key_of(7) starts 7, 1, 2, 3, 11. Keys of four bytes or more
// therefore differ whenever n does.
std::vector<uint8_t> key_of(uint32_t n, size_t len = 16)
{
    std::vector<uint8_t> k(len);
    for (size_t i = 0; i < len; i++)
        k[i] = static_cast<uint8_t>((n >> ((i % 4) * 8)) + i);
    return k;
}

class Cache : public testing::Test {
  protected:
    void SetUp() override
    {
        // An init keeps a cache that already exists, so one left by an earlier test has to be
        // dropped first or its entries would be counted here.
        cyt_cache_deinit(nullptr);
        cyt_cache_init(&g_env);
        ASSERT_NE(global_cyt_cache, nullptr);
    }
    void TearDown() override { cyt_cache_deinit(nullptr); }

    // Gives 1 and fills out on a hit, 0 on a miss. The length is cut to 16 bits, so keys must stay
    // below 65536 bytes.
    static int get(uint32_t id, const std::vector<uint8_t>& k, uint32_t dir, cyt_key_set* out)
    {
        return cyt_cache_get_keyset(id, k.data(), static_cast<uint16_t>(k.size()), dir, out);
    }
    static void put(uint32_t id, const std::vector<uint8_t>& k, const cyt_key_set& s, uint32_t dir)
    {
        cyt_cache_insert_keyset(&g_env, id, k.data(), static_cast<uint16_t>(k.size()), &s, dir);
    }
};

TEST(CacheAbsent, WithoutEnvironmentThereIsNoCache)
{
    cyt_cache_deinit(nullptr);
    cyt_cache_init(nullptr);
    EXPECT_EQ(global_cyt_cache, nullptr);
    // out starts with recognisable contents so that the test can show a miss leaves it untouched.
    cyt_key_set s = set_of(1), out = set_of(2);
    const uint8_t key[16] = {1};
    cyt_cache_insert_keyset(nullptr, 514, key, 16, &s, CYT_DIR_ENCRYPT);
    EXPECT_EQ(cyt_cache_get_keyset(514, key, 16, CYT_DIR_ENCRYPT, &out), 0);
    EXPECT_TRUE(same(out, set_of(2)));
    EXPECT_EQ(cyt_search_key_set(&s, 514, 1), nullptr);
    cyt_enter(); // harmless without a cache
    cyt_leave();
    cyt_cache_deinit(nullptr);
}

TEST(CacheAbsent, StartedWithoutEnvironmentTheModuleKeepsNone)
{
    RVI_NEED_LIBCRYPTO();
    cryptotest::reset_module();
    // Starting without an environment still succeeds; the module just works without a cache.
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(global_cyt_cache, nullptr);
    cryptotest::reset_module();
    ASSERT_EQ(cyt_sys_init(&g_env), 0);
    EXPECT_NE(global_cyt_cache, nullptr);
    cryptotest::reset_module();
    EXPECT_EQ(global_cyt_cache, nullptr);
}

TEST(CacheFold, HandWorkedValues)
{
    const uint8_t two[2] = {0x34, 0x12};
    // Two bytes are read as one little-endian number: 0x34, 0x12 gives 0x1234.
    EXPECT_EQ(rvi::crypto::cache_key_fold(two, 2), 0x1234u);
    EXPECT_EQ(rvi::crypto::cache_key_fold(nullptr, 0), 0u);
    const uint8_t a[1] = {'a'};
    EXPECT_EQ(rvi::crypto::cache_key_fold(a, 1), 0x610098B3u); // 0x61 * 16777619
    EXPECT_EQ(rvi::crypto::cache_key_fold(reinterpret_cast<const uint8_t*>("abc"), 3), 0xA6B4DA20u);
    const uint8_t high[1] = {0xFF}; // bytes count as unsigned
    // The product is 0xFF01918D. Read as signed, the byte would count as -1 and give 0xFEFFFE6D,
    // putting the key under another hash.
    EXPECT_EQ(rvi::crypto::cache_key_fold(high, 1), static_cast<uint32_t>(0xFFull * 16777619ull));
}

TEST_F(Cache, SecondPreparationIsServedAndDirectionsAreApart)
{
    cyt_cache_init(&g_env); // a second init keeps the cache
    auto key = key_of(7);
    cyt_key_set enc = set_of(1), dec = set_of(2), out;

    EXPECT_EQ(get(514, key, CYT_DIR_ENCRYPT, &out), 0);
    put(514, key, enc, CYT_DIR_ENCRYPT);
    EXPECT_EQ(global_cyt_cache->count, 1u);
    put(514, key, set_of(99), CYT_DIR_ENCRYPT); // an equal entry exists: nothing changes
    EXPECT_EQ(global_cyt_cache->count, 1u);
    ASSERT_EQ(get(514, key, CYT_DIR_ENCRYPT, &out), 1);
    // Getting the first set back proves that the second insert was dropped and did not overwrite
    // the entry.
    EXPECT_TRUE(same(out, enc));

    EXPECT_EQ(get(514, key, CYT_DIR_DECRYPT, &out), 0);
    put(514, key, dec, CYT_DIR_DECRYPT);
    EXPECT_EQ(global_cyt_cache->count, 2u);
    ASSERT_EQ(get(514, key, CYT_DIR_DECRYPT, &out), 1);
    EXPECT_TRUE(same(out, dec));
    ASSERT_EQ(get(514, key, CYT_DIR_ENCRYPT, &out), 1);
    EXPECT_TRUE(same(out, enc));

    // Another algorithm with the same key bytes is another entry.
    EXPECT_EQ(get(2050, key, CYT_DIR_ENCRYPT, &out), 0);

    // The search looks an entry up by the contents of its key set and returns a pointer to the
    // entry, not a copy, so the result is used before cyt_leave.
    cyt_enter();
    EXPECT_EQ(cyt_search_key_set(&dec, 514, CYT_DIR_DECRYPT)->direction, uint32_t{CYT_DIR_DECRYPT});
    EXPECT_EQ(cyt_search_key_set(&dec, 514, CYT_DIR_ENCRYPT), nullptr);
    EXPECT_EQ(cyt_search_key_set(&enc, 2050, CYT_DIR_ENCRYPT), nullptr);
    cyt_leave();
}

// The shorter keys are prefixes of the longest, down to the empty one, so comparing bytes without
// the length would mix them up.
TEST_F(Cache, KeysDifferingOnlyInLengthAreDifferentEntries)
{
    const std::vector<uint8_t> longer = {'k', 'e', 'y', '1', '2'};
    const std::vector<uint8_t> shorter = {'k', 'e', 'y', '1'};
    const std::vector<uint8_t> two = {'k', 'e'};
    const std::vector<uint8_t> empty;
    put(4096, longer, set_of(1), 1);
    put(4096, shorter, set_of(2), 1);
    put(4096, two, set_of(3), 1);
    put(4096, empty, set_of(4), 1);
    EXPECT_EQ(global_cyt_cache->count, 4u);
    cyt_key_set out;
    ASSERT_EQ(get(4096, longer, 1, &out), 1);
    EXPECT_TRUE(same(out, set_of(1)));
    ASSERT_EQ(get(4096, shorter, 1, &out), 1);
    EXPECT_TRUE(same(out, set_of(2)));
    ASSERT_EQ(get(4096, two, 1, &out), 1);
    EXPECT_TRUE(same(out, set_of(3)));
    ASSERT_EQ(get(4096, empty, 1, &out), 1);
    EXPECT_TRUE(same(out, set_of(4)));
    // This prefix was never inserted and must miss, although longer and shorter relatives are
    // present.
    EXPECT_EQ(get(4096, {'k', 'e', 'y'}, 1, &out), 0);
}

TEST_F(Cache, KeyLongerThanAnEntryIsNeverServed)
{
    auto k300 = key_of(5, 300);
    std::vector<uint8_t> k256(k300.begin(), k300.begin() + 256);
    cyt_key_set out = set_of(0);
    // An entry holds at most 256 key bytes, so this insert must store nothing. A shortened copy
    // would later be served for k256, which is a different key.
    put(4096, k300, set_of(1), 1);
    EXPECT_EQ(get(4096, k300, 1, &out), 0);
    // Above all, no key sharing its first 256 bytes receives the longer key's set.
    EXPECT_EQ(get(4096, k256, 1, &out), 0);
    EXPECT_TRUE(same(out, set_of(0)));
    put(4096, k256, set_of(2), 1);
    ASSERT_EQ(get(4096, k256, 1, &out), 1);
    EXPECT_TRUE(same(out, set_of(2)));
    EXPECT_EQ(get(4096, k300, 1, &out), 0);
    EXPECT_EQ(global_cyt_cache->count, 1u);
}

TEST_F(Cache, AtTheSizeTargetTheLeastRecentlyUsedEntryIsReused)
{
    // Fill until the pool's target stops the growth.
    uint32_t n = 0;
    uint32_t last_count = 0;
    for (; n < 20000; n++) {
        put(2049, key_of(n), set_of(n), 1);
        // An insert that leaves the count unchanged has replaced an entry, so n ends as the number
        // of the first key that did so. The loop limit only keeps a cache that never stops growing
        // from running on.
        if (global_cyt_cache->count == last_count)
            break;
        last_count = global_cyt_cache->count;
    }
    ASSERT_LT(n, 20000u) << "the size target never stopped the growth";
    const uint32_t full = global_cyt_cache->count;
    // A lower bound as well, so that a cache which stops after a few entries does not pass.
    EXPECT_GT(full, 1000u);
    EXPECT_LT(static_cast<uint64_t>(full) * CYT_CACHE_ENTRY_SIZE, CYT_CACHE_POOL_TARGET);
    // Key n went in by replacing key 0, the oldest.
    cyt_key_set out;
    EXPECT_EQ(get(2049, key_of(0), 1, &out), 0);
    ASSERT_EQ(get(2049, key_of(n), 1, &out), 1);
    EXPECT_TRUE(same(out, set_of(n)));

    // Touch key 1 (now the oldest): key 2 becomes the one to go.
    ASSERT_EQ(get(2049, key_of(1), 1, &out), 1);
    put(2049, key_of(n + 1), set_of(n + 1), 1);
    EXPECT_EQ(global_cyt_cache->count, full);
    EXPECT_EQ(get(2049, key_of(2), 1, &out), 0);
    ASSERT_EQ(get(2049, key_of(1), 1, &out), 1);
    EXPECT_TRUE(same(out, set_of(1)));
    ASSERT_EQ(get(2049, key_of(n + 1), 1, &out), 1);
    EXPECT_TRUE(same(out, set_of(n + 1)));

    // The list and the chains agree: every listed entry is found through its chain.
    struct Listed {
        uint32_t id, dir;
        std::vector<uint8_t> key;
    };
    // Ids, directions and keys are copied out before any lookup, because a hit reorders the very
    // list being walked.
    std::vector<Listed> listed;
    for (cyt_cache_entry* e = global_cyt_cache->head; e != nullptr; e = e->lru_next)
        listed.push_back({e->id, e->direction, std::vector<uint8_t>(e->key, e->key + e->key_len)});
    for (const Listed& l : listed) {
        cyt_key_set got;
        ASSERT_EQ(cyt_cache_get_keyset(l.id, l.key.data(), static_cast<uint16_t>(l.key.size()), l.dir, &got),
                  1);
    }
    // The walk must also meet as many entries as the count says, so none dropped off the list
    // during the replacements.
    EXPECT_EQ(listed.size(), full);
}

} // namespace

}  // namespace rvi_t_keyset_test

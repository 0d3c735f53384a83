// How the named pools use the stronger checks and the session accounting:
// guard pages at check level 3, the protected-page table, the fill check
// at level 2, the session's memory total and the end of the system area.
#include "heap_test_util.h"
#include "mem/share_pool.h"
#include "os/os_mem.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rvi_t_pool_checks_test { // own names: the test programs are unity builds

using heaptest::MemState;

namespace {

constexpr uint64_t kTable = 0x14008;

mem2_pool* pool_of(uint64_t size, void* buf = nullptr)
{
    return mem2_pool_create_low(nullptr, nullptr, "CHECKS", size, 0x10000, 0, 0, 0, buf, __FILE__, __LINE__);
}

class GuardLevel3 : public MemState {
protected:
    void SetUp() override
    {
        MemState::SetUp();
        g_mem2_magic_check = 3;
        g_mem2_page_size = static_cast<int32_t>(sysconf(_SC_PAGESIZE));
        pg = static_cast<uint64_t>(g_mem2_page_size);
    }
    uint64_t pg = 0;
};

// The caller's b - 8 bytes end exactly at an inaccessible page; free makes
// it accessible again.  For a pool and for system memory.
TEST_F(GuardLevel3, BlocksEndAtAProtectedPage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    mem2_pool* pool = pool_of(0x10000);
    ASSERT_NE(pool->mp_table, nullptr);
    for (mem2_pool* where : {pool, static_cast<mem2_pool*>(nullptr)}) {
        const uint32_t len = 100;
        const uint64_t b = ((len + 7) & ~7ULL) + 8; // 112
        uint32_t before = pool->n_mp;
        auto* p = static_cast<uint8_t*>(mem2_malloc_ex(nullptr, where, len, 0, __FILE__, __LINE__));
        ASSERT_NE(p, nullptr);
        mem2_blk* h = mem2_blk_get(p);
        EXPECT_EQ(h->guard_page, 1);
        EXPECT_EQ(static_cast<uint64_t>(h->req_size), b + 2 * pg);
        EXPECT_EQ(h->pool, where);
        uint8_t* page = p + b - 8;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % pg, 0u);
        EXPECT_EQ(mem2_avaiable_size(p), b - 8);
        EXPECT_EQ(pool->n_mp, where != nullptr ? before + 1 : before);
        memset(p, 0x11, b - 8);
        EXPECT_DEATH(
            {
                memtest::no_core_dump();
                page[0] = 1;
            },
            "") << (where != nullptr ? "pool" : "system");
        mem2_free(nullptr, p);
        EXPECT_EQ(pool->n_mp, before);
    }
    // A realloc keeps the contents and the protection of the new block.
    auto* r = static_cast<uint8_t*>(mem2_malloc_ex(nullptr, pool, 16, 0, __FILE__, __LINE__));
    memcpy(r, "0123456789abcdef", 16);
    r = static_cast<uint8_t*>(mem2_realloc_ex(nullptr, pool, r, 40, 16, __FILE__, __LINE__));
    EXPECT_EQ(memcmp(r, "0123456789abcdef", 16), 0);
    EXPECT_EQ(mem2_blk_get(r)->guard_page, 1);
    mem2_free(nullptr, r);
    mem2_pool_destroy(nullptr, pool);
}

// Clearing or destroying a pool with live guarded blocks makes their pages
// accessible first (its memory is then reused or freed).
TEST_F(GuardLevel3, ClearAndDestroyReleaseTheProtectedPages)
{
    mem2_pool* pool = pool_of(0x10000);
    uint8_t* pages[3];
    for (auto& page : pages) {
        auto* p = static_cast<uint8_t*>(mem2_malloc_ex(nullptr, pool, 24, 0, __FILE__, __LINE__));
        ASSERT_NE(p, nullptr);
        page = p + 24;
    }
    // one more that the pool has to borrow: still the pool's table
    auto* big = static_cast<uint8_t*>(mem2_malloc_ex(nullptr, pool, 0x30000, 0, __FILE__, __LINE__));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(pool->n_mp, 4u);
    void** table = pool->mp_table;
    mem2_pool_clear(nullptr, pool);
    EXPECT_EQ(pool->n_mp, 0u);
    EXPECT_EQ(pool->mp_table, table); // kept across the clear
    for (uint8_t* page : pages)
        page[0] = 0x5A; // accessible again
    auto* again = static_cast<uint8_t*>(mem2_malloc_ex(nullptr, pool, 24, 0, __FILE__, __LINE__));
    EXPECT_EQ(pool->n_mp, 1u);
    (void)again;
    mem2_pool_destroy(nullptr, pool); // would fault in the allocator otherwise
}

// The table lies in the pool's own block, after its area; a caller's buffer
// gives it up from its end when it has room, else the pool goes without.
TEST_F(GuardLevel3, TheTableOfProtectedPages)
{
    mem2_pool* pool = pool_of(0x10000);
    auto* t = reinterpret_cast<uint8_t*>(pool->mp_table);
    auto* blk = reinterpret_cast<uint8_t*>(pool);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 8, 0u);
    EXPECT_GE(t, pool->buf + pool->org_size);
    EXPECT_LE(t + MEM2_MP_TABLE_MAX * sizeof(void*), blk + 344 + 0x10000 + kTable);
    for (uint32_t i = 0; i < MEM2_MP_TABLE_MAX; ++i)
        EXPECT_EQ(pool->mp_table[i], nullptr) << i;
    mem2_pool_destroy(nullptr, pool);

    std::vector<uint64_t> big((0x40000 + kTable) / 8);
    auto* b8 = reinterpret_cast<uint8_t*>(big.data());
    mem2_pool* inbuf = pool_of(big.size() * 8, b8);
    ASSERT_NE(inbuf, nullptr);
    ASSERT_NE(inbuf->mp_table, nullptr);
    auto* bt = reinterpret_cast<uint8_t*>(inbuf->mp_table);
    EXPECT_GE(bt, inbuf->buf + inbuf->org_size);
    EXPECT_LE(bt + MEM2_MP_TABLE_MAX * sizeof(void*), b8 + big.size() * 8);
    void* p = mem2_malloc_ex(nullptr, inbuf, 64, 0, __FILE__, __LINE__);
    EXPECT_EQ(inbuf->n_mp, 1u);
    mem2_free(nullptr, p);
    mem2_pool_destroy(nullptr, inbuf);

    std::vector<uint64_t> small(0x8000 / 8);
    mem2_pool* notable = pool_of(small.size() * 8, small.data());
    ASSERT_NE(notable, nullptr);
    EXPECT_EQ(notable->mp_table, nullptr);
    p = mem2_malloc_ex(nullptr, notable, 64, 0, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    static_cast<uint8_t*>(p)[56] = 1; // its page was left accessible
    mem2_free(nullptr, p);
    mem2_pool_destroy(nullptr, notable);

    g_mem2_magic_check = 0;
    pool = pool_of(0x10000);
    EXPECT_EQ(pool->mp_table, nullptr);
    mem2_pool_destroy(nullptr, pool);
}

// A block of a pool at level 2 whose allocator block has room gets the
// record and the fill; damage to the fill halts at free.
TEST_F(MemState, FillCheckOfLevelTwoPools)
{
    // the child writes its dump into this test's directory: no re-run
    GTEST_FLAG_SET(death_test_style, "fast");
    memtest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string dump = dir.file("zvmemmagic.dmp");
    rvi::mem::set_dump_path(dump.c_str());
    mem2_pool* pool = pool_of(0x40000);
    mem2_pool_set_check(pool, 0, 2);
    // A fresh block is cut to size: no room for the record behind the guard.
    auto* x = static_cast<uint8_t*>(mem2_malloc_ex(nullptr, pool, 200, 0, __FILE__, __LINE__));
    mem2_blk* hx = mem2_blk_get(x);
    EXPECT_EQ(hx->xcode, 0);
    EXPECT_EQ(mem2_xcode_read(x - 8), nullptr);
    void* sep = mem2_malloc_ex(nullptr, pool, 8, 0, __FILE__, __LINE__);
    mem2_free(nullptr, x);
    // 40 bytes less reuses that block whole: room for the record and fill
    uint8_t* with_room = static_cast<uint8_t*>(mem2_malloc_ex(nullptr, pool, 160, 0, __FILE__, __LINE__));
    ASSERT_EQ(mem2_blk_get(with_room), hx);
    EXPECT_EQ(hx->xcode, 1);
    EXPECT_EQ(mem2_xcode_read(with_room - 8), hx);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(hx)[hx->total_size - 1], 0xAB);
    EXPECT_EQ(mem2_blk_xcode_check(nullptr, with_room), 0);
    mem2_free(nullptr, sep);
    ASSERT_NE(with_room, nullptr);
    mem2_blk* h = mem2_blk_get(with_room);
    uint8_t* fill = with_room - 8 + h->req_size + 4 + MEM2_XCODE_REC_SIZE + 8;
    auto damage = [&] {
        memtest::no_core_dump();
        fill[0] ^= 0x40; // past the trailing guard: only the fill check sees it
        mem2_free(nullptr, with_room);
    };
    EXPECT_EXIT(damage(), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(memtest::read_file(dump).size(), static_cast<size_t>(h->total_size)); // the whole block
    unlink(dump.c_str());
    // the same through the check call
    auto check = [&] {
        memtest::no_core_dump();
        fill[0] ^= 0x40;
        mem2_blk_xcode_check(nullptr, with_room);
    };
    EXPECT_EXIT(check(), testing::KilledBySignal(SIGABRT), "");
    EXPECT_FALSE(memtest::read_file(dump).empty());
    mem2_free(nullptr, with_room); // intact here
    // level 1: guards only
    mem2_pool_set_check(pool, 0, 1);
    void* q = mem2_malloc_ex(nullptr, pool, 40, 0, __FILE__, __LINE__);
    EXPECT_EQ(mem2_blk_get(q)->xcode, 0);
    mem2_free(nullptr, q);
    mem2_pool_destroy(nullptr, pool);
    rvi::mem::set_dump_path(nullptr);
}

// Every change of a pool's total_size goes with the session's total.
TEST_F(MemState, SessionFollowsTheTotalSize)
{
    int32_t limit_mb = 4;
    int32_t* saved = g_mem2_sess_max_mem;
    g_mem2_sess_max_mem = &limit_mb;
    mem2_sess_mem sess = {};
    mem2_pool* pool = pool_of(0x10000);
    mem2_pool_set_env(&sess, pool);
    auto total = [&] { return static_cast<int64_t>(pool->total_size); };
    EXPECT_EQ(sess.mem_used, total());

    // an extension
    void* ext = mem2_malloc_ex(nullptr, pool, 0x18000, 0, __FILE__, __LINE__);
    ASSERT_NE(ext, nullptr);
    EXPECT_GT(pool->extend_list_len, 0u);
    EXPECT_EQ(sess.mem_used, total());
    // a borrowed area of a pool that may not grow
    pool->extend_size = 0;
    void* borrowed = mem2_malloc_ex(nullptr, pool, 0x100000, 0, __FILE__, __LINE__);
    ASSERT_NE(borrowed, nullptr);
    EXPECT_TRUE(mem2_blk_get(borrowed)->borrowed);
    EXPECT_EQ(sess.mem_used, total());
    mem2_free(nullptr, borrowed);
    EXPECT_EQ(sess.mem_used, total());
    EXPECT_EQ(sess.over_limit, 0);
    // past the limit: the flag is set
    void* huge = mem2_malloc_ex(nullptr, pool, 5u << 20, 0, __FILE__, __LINE__);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(sess.over_limit, 1);
    mem2_free(nullptr, huge);
    EXPECT_EQ(sess.mem_used, total());
    mem2_free(nullptr, ext);

    // a clear uncharges everything and detaches the session
    mem2_pool_clear(nullptr, pool);
    EXPECT_EQ(sess.mem_used, 0);
    EXPECT_EQ(pool->sess, nullptr);
    mem2_pool_set_env(&sess, pool);
    EXPECT_EQ(sess.mem_used, total());
    // an extra area past the target goes back when free
    pool->extend_size = 0x10000;
    pool->size_target = pool->total_size;
    const uint64_t kept = pool->total_size; // the extensions a clear keeps
    void* extra = mem2_malloc_ex(nullptr, pool, 0x30000, 0, __FILE__, __LINE__);
    EXPECT_EQ(mem2_from_flag_get(extra, nullptr), 2);
    EXPECT_GT(pool->total_size, kept);
    EXPECT_EQ(sess.mem_used, total());
    mem2_free(nullptr, extra);
    EXPECT_EQ(pool->total_size, kept);
    EXPECT_EQ(sess.mem_used, total());
    // destroying the pool uncharges what is left
    mem2_pool_destroy(nullptr, pool);
    EXPECT_EQ(sess.mem_used, 0);
    // so does a pool in a caller's buffer
    std::vector<uint64_t> buf(0x10000 / 8);
    mem2_pool* inbuf = pool_of(buf.size() * 8, buf.data());
    mem2_pool_set_env(&sess, inbuf);
    EXPECT_EQ(sess.mem_used, static_cast<int64_t>(inbuf->total_size));
    void* more = mem2_malloc_ex(nullptr, inbuf, 0x18000, 0, __FILE__, __LINE__);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(sess.mem_used, static_cast<int64_t>(inbuf->total_size));
    mem2_pool_destroy(nullptr, inbuf);
    EXPECT_EQ(sess.mem_used, 0);
    g_mem2_sess_max_mem = saved;
}

// The end of the pool layer also empties the system area.
TEST_F(MemState, PoolsFreeEndsTheSystemArea)
{
    ASSERT_EQ(mem2_gsa_init(nullptr, 4), 0);
    rt_memobj* obj = rt_memobj_vpool_create_ex(nullptr, nullptr, 0x10000, __FILE__, __LINE__, 0);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, obj), 1);
    EXPECT_EQ(mem2_gsa_sys_get()->top, 1u);
    mem_pools_free(nullptr);
    EXPECT_EQ(mem2_gsa_sys_get()->inited, 0);
    EXPECT_EQ(mem2_gsa_sys_get()->objs, nullptr);
    EXPECT_EQ(mem2_memobj_alloc_from_gsa(nullptr, nullptr), nullptr);
    mem_pools_free(nullptr); // a second end does nothing
}

} // namespace

}  // namespace rvi_t_pool_checks_test

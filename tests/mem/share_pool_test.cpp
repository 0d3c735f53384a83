// Share pools, the backup pool, size targets, session accounting, the
// block checks, guard pages, the system area, temporary allocations, the
// segmented array and the stack.
#include "heap_test_util.h"
#include "mem/pool_svc.h"
#include "os/os_mem.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <vector>

namespace rvi_t_share_pool_test { // own names: the test programs are unity builds

using heaptest::MemState;

namespace {

constexpr uint64_t MiB = 1ULL << 20;

// Both sizes are 64 KiB, so the requests of 0x18000 and 0x20000 bytes made below do not fit the
// first area and force an extension. A target of 0 sets none. The recorded source position is that
// of this helper, not of the calling test.
mem2_pool* small_pool(uint64_t target = 0)
{
    return mem2_pool_create_low(nullptr, nullptr, "TEST POOL", 0x10000, 0x10000, target, 0, 0, nullptr, __FILE__,
                                __LINE__);
}

} // namespace

TEST_F(MemState, SharePoolsCountAndSizes)
{
    // Total, step and target are given in MiB. In the first row 100 / 8 = 12 is below 30, and so
    // are the quotients down to 100 / 4 = 25; 100 / 3 = 33 stops the search at three pools. In the
    // fourth row the target is 60 / 2 = 30 per pool, less than the pool size of 45, so 45 is
    // expected.
    struct {
        uint32_t total, count, step, target;
        int32_t n;
        uint64_t size, pool_target;
    } cases[] = {
        {100, 8, 1, 0, 3, 33 * MiB, 0},           // lowered while T / n < 30 MiB
        {20, 4, 1, 0, 1, 20 * MiB, 0},            // at most c - 1 times
        {90, 3, 1, 0, 3, 30 * MiB, 0},            // 90 / 3 is not below 30 MiB
        {90, 2, 2, 60, 2, 45 * MiB, 45 * MiB},    // a target below the size is raised
        {64, 0, 1, 200, 1, 64 * MiB, 200 * MiB},  // no count: one pool
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.total);
        // The count comes last in this call, while the table holds it second.
        mem2_pool* first = mem2_share_pool_create_2(nullptr, c.total, 0, c.step, c.target, c.count);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(g_n_share_pools, c.n);
        EXPECT_EQ(g_share_pool, first);
        EXPECT_EQ(g_mem2_pool_sys_inited, 1);
        // The share pools are the only entries expected in the global pool list, so its count also
        // shows that the previous row left nothing behind.
        EXPECT_EQ(g_mem2_pool_lst.count, c.n);
        for (int32_t i = 0; i < c.n; ++i) {
            mem2_pool* p = g_share_pools[i];
            char name[32];
            snprintf(name, sizeof name, "SHARE POOL %03d", i);
            EXPECT_STREQ(p->name, name);
            EXPECT_EQ(p->org_size, c.size);
            EXPECT_EQ(p->size_target, c.pool_target);
            EXPECT_EQ(p->extend_size, c.step * MiB);
            EXPECT_EQ(p->is_shared, 1);
            EXPECT_EQ(p->global_share, 1);
            EXPECT_EQ(mem2_pool_is_share_pool(p), 1);
        }
        // Share pools serve the facade, in turn when there are several.
        void* a = mem_malloc_ex(nullptr, 100, __FILE__, __LINE__);
        void* b = mem_malloc_ex(nullptr, 100, __FILE__, __LINE__);
        EXPECT_NE(mem2_blk_get(a)->pool, nullptr);
        if (c.n > 1) {
            EXPECT_NE(mem2_blk_get(a)->pool, mem2_blk_get(b)->pool);
        }
        // Origin 0 is a block from a pool's own area. The block tests further down show the
        // others: 1 for a block too large for that area, 3 for one that belongs to no pool.
        EXPECT_EQ(mem2_from_flag_get(a, nullptr), 0);
        mem_free(nullptr, a);
        mem_free(nullptr, b);
        EXPECT_EQ(mem2_share_pool_create(nullptr, 10, 0, 1, 0), nullptr); // already there
        // A new target is taken only when it is higher.
        uint64_t each = (c.total * 2 / c.n) * MiB;
        mem2_share_pools_target_adjust(nullptr, c.total * 2);
        EXPECT_EQ(g_share_pools[0]->size_target, c.pool_target < each ? each : c.pool_target);
        // Destroying clears the globals as well as the pools. Without it the next row's create
        // would return null, as the second create above does.
        mem2_share_bak_pools_destroy(nullptr);
        EXPECT_EQ(g_share_pool, nullptr);
        EXPECT_EQ(g_n_share_pools, 0);
        EXPECT_EQ(g_mem2_pool_sys_inited, 0);
        EXPECT_EQ(mem2_share_pool_get(nullptr), nullptr);
    }
}

TEST_F(MemState, BackupPool)
{
    // The fixture's own address serves as a pointer that came from no pool, asked about before a
    // backup pool exists.
    EXPECT_EQ(mem2_is_from_bak_pool(this), 0);
    // 4097 is 0x1001 and 4098 is 0x1002, so the low 12 bits leave an extension of 1 MiB and a
    // target of 2 MiB.
    mem2_pool* bak = mem2_bak_pool_create(nullptr, 1, 0, 4097, 4098);
    ASSERT_NE(bak, nullptr);
    EXPECT_EQ(g_bak_pool, bak);
    EXPECT_STREQ(bak->name, "BACKUP POOL");
    EXPECT_EQ(bak->is_shared, 1);
    EXPECT_EQ(bak->extend_size, 1 * MiB); // low 12 bits of 4097
    EXPECT_EQ(bak->size_target, 2 * MiB); // low 12 bits of 4098
    // One backup pool can exist at a time; a second create returns null and the first stays in
    // place.
    EXPECT_EQ(mem2_bak_pool_create(nullptr, 1, 0, 1, 1), nullptr);
    void* p = mem2_malloc_ex(nullptr, bak, 64, 0, __FILE__, __LINE__);
    EXPECT_EQ(mem2_is_from_bak_pool(p), 1);
    mem2_free(nullptr, p);
    // The same call that destroys the share pools also takes down the backup pool, even when no
    // share pool was made.
    mem2_share_bak_pools_destroy(nullptr);
    EXPECT_EQ(g_bak_pool, nullptr);
}

TEST(SizeAdjusted, Table)
{
    // Sizes below 65536 pass unchanged. The larger results here lie 76 bytes below a power of two:
    // 65536 gives 65460, 65537 goes up to 131072 and gives 130996, and the largest input goes up
    // to 2^32 and gives 0xFFFFFFB4, which still fits in 32 bits.
    struct {
        uint32_t in, out;
    } cases[] = {
        {0, 0}, {1000, 1000}, {65535, 65535}, {65536, 65460}, {65537, 130996},
        {131072, 130996}, {1U << 31, (1U << 31) - 76}, {0xFFFFFFFFU, 0xFFFFFFB4U},
    };
    for (auto& c : cases)
        EXPECT_EQ(mem2_size_adjusted(c.in), c.out) << c.in;
}

TEST_F(MemState, TargetAdjustment)
{
    mem2_pool* p = small_pool(4 * MiB);
    ASSERT_EQ(p->size_target, 4 * MiB);
    mem2_target_adjust(nullptr, p, 2 * MiB); // lower: unchanged
    EXPECT_EQ(p->size_target, 4 * MiB);
    mem2_target_adjust(nullptr, p, 5 * MiB);
    EXPECT_EQ(p->size_target, 5 * MiB);
    // Zero is taken although it is lower than 5 MiB, so the rule that a target can only rise does
    // not apply to it.
    mem2_target_adjust(nullptr, p, 0);
    EXPECT_EQ(p->size_target, 0u);

    // Free extension areas go back until the target covers the area total.
    std::vector<void*> blocks;
    // 96 KiB exceeds the 64 KiB first area, so these blocks live in extension areas.
    for (int i = 0; i < 4; ++i)
        blocks.push_back(mem2_malloc_ex(nullptr, p, 0x18000, 0, __FILE__, __LINE__));
    // More than one extension must exist, or the adjustment below would not show that it goes on
    // after returning the first.
    ASSERT_GT(p->extend_list_len, 1u);
    uint64_t area_total = p->area_total;
    for (void* b : blocks)
        mem2_free(nullptr, b);
    // Freeing the blocks leaves their areas with the pool; it takes the target adjustment to give
    // them back.
    EXPECT_EQ(p->area_total, area_total);
    // One byte more than 64 KiB covers the first area but no extension beside it, so every
    // extension has to go.
    mem2_target_adjust(nullptr, p, 0x10000 + 1);
    EXPECT_EQ(p->size_target, 0x10001u);
    EXPECT_EQ(p->extend_list_len, 0u);
    EXPECT_EQ(p->area_total, p->org_size);
    EXPECT_EQ(p->total_size, p->org_size);
    mem2_pool_destroy(nullptr, p);
    // The mode is stored as a flag: 5 becomes 1.
    mem2_set_pool_extend_mode(5);
    EXPECT_EQ(g_mem2_pool_extend_mode, 1);
    mem2_set_pool_extend_mode(0);
    EXPECT_EQ(g_mem2_pool_extend_mode, 0);
}

TEST_F(MemState, SessionAccounting)
{
    // The limit is in MiB and is handed over by address. The setter keeps the pointer, so changing
    // this variable later changes the limit in force.
    int32_t limit_mb = 1;
    int32_t* saved = g_mem2_sess_max_mem;
    int32_t saved_clear = g_mem2_pool_clear_flag;
    mem2_sess_max_mem_set(nullptr, &limit_mb, 0, 16384, 0);
    EXPECT_EQ(g_mem2_page_size, static_cast<int32_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(g_buf_page_size, 16384u);
    mem2_set_g_buf_page(8192);
    EXPECT_EQ(g_buf_page_size, 8192u);

    mem2_sess_mem sess = {};
    mem2_pool* p = small_pool();
    mem2_pool_set_env(&sess, p);
    // Attaching a session charges it at once with what the pool already holds.
    EXPECT_EQ(sess.mem_used, static_cast<int64_t>(p->total_size));
    EXPECT_EQ(sess.over_limit, 0);
    // The pool's 64 KiB plus 1 MiB passes the limit of 1 MiB.
    mem2_pool_adjust_sess_mem_used(p, static_cast<int64_t>(MiB));
    EXPECT_EQ(sess.over_limit, 1);
    mem2_pool_adjust_sess_mem_used(p, -static_cast<int64_t>(MiB));
    EXPECT_EQ(sess.over_limit, 1); // never cleared here
    // Detaching takes the pool's share out of the session total again and clears the link from
    // pool to session.
    mem2_pool_reset_env(nullptr, p);
    EXPECT_EQ(sess.mem_used, 0);
    EXPECT_EQ(p->sess, nullptr);
    limit_mb = 0; // no limit: nothing counted
    mem2_pool_set_env(&sess, p);
    EXPECT_EQ(sess.mem_used, 0);
    mem2_pool_destroy(nullptr, p);
    // The global still points at the local limit_mb and must be put back before that variable goes
    // out of scope.
    g_mem2_sess_max_mem = saved;
    g_mem2_pool_clear_flag = saved_clear;
    EXPECT_GT(mem2_phy_size_in_M(), 0u);
}

TEST(PoolBlocks, AvailableSizeAndOrigin)
{
    // A 10-byte system block: 16 usable bytes behind the caller's pointer,
    // and the trailing guard is given up so that all of them may be used.
    auto* p = static_cast<uint8_t*>(mem_malloc_ex(nullptr, 10, __FILE__, __LINE__));
    // A marker that is never followed: it shows that the call overwrites the owner with null for a
    // block without a pool.
    mem2_pool* owner = reinterpret_cast<mem2_pool*>(1);
    EXPECT_EQ(mem2_from_flag_get(p, &owner), 3);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(mem2_avaiable_size(p), 16u);
    // Fills the block to the end before freeing it. If the size query had left the trailing guard
    // active, this would overwrite it.
    memset(p, 0xCC, 16);
    mem_free(nullptr, p);

    mem2_pool* pool = small_pool();
    void* in_buf = mem2_malloc_ex(nullptr, pool, 100, 0, __FILE__, __LINE__);
    void* ext = mem2_malloc_ex(nullptr, pool, 0x20000, 0, __FILE__, __LINE__);
    EXPECT_EQ(mem2_from_flag_get(in_buf, &owner), 0);
    EXPECT_EQ(owner, pool);
    EXPECT_EQ(mem2_from_flag_get(ext, nullptr), 1);
    // 100 bytes are rounded up to the next multiple of 8, which is 104.
    EXPECT_GE(mem2_avaiable_size(in_buf), 104u);
    // Both blocks are still live here; destroying the pool releases them with it.
    mem2_pool_destroy(nullptr, pool);
}

TEST(PoolBlocks, FillCheckRecord)
{
    // The alignment matters because the filler runs to an 8-byte address boundary, and the offsets
    // checked below assume that the buffer starts on one.
    alignas(8) uint8_t blk[256];
    auto* hdr = reinterpret_cast<mem2_blk*>(blk);
    // The stored pointers end at rec + 24, which is offset 124 in the buffer. The next multiple of
    // 8 is 128, so four bytes of 0x23 fill rec[24] to rec[27] and 0xAB runs from rec[28] to the
    // end.
    uint8_t* rec = blk + 100;
    uint8_t* end = blk + sizeof blk;
    void* env = &hdr;
    EXPECT_EQ(mem2_xcode_process(env, hdr, rec, end, 'S'), 0);
    void* stored = nullptr;
    memcpy(&stored, rec + 16, 8);
    EXPECT_EQ(stored, hdr);
    memcpy(&stored, rec + 8, 8);
    EXPECT_EQ(stored, env);
    EXPECT_EQ(rec[24], 0x23); // to the next 8-byte boundary
    EXPECT_EQ(rec[27], 0x23);
    EXPECT_EQ(rec[28], 0xAB);
    EXPECT_EQ(end[-1], 0xAB);
    // Passing a null environment still succeeds: the stored environment is not compared, whereas a
    // different header pointer fails below.
    EXPECT_EQ(mem2_xcode_process(nullptr, hdr, rec, end, 'C'), 0);
    end[-5] ^= 1;
    EXPECT_EQ(mem2_xcode_process(nullptr, hdr, rec, end, 'C'), -1);
    // Flips the bit back so that the next failure can come from the wrong header alone.
    end[-5] ^= 1;
    EXPECT_EQ(mem2_xcode_process(nullptr, reinterpret_cast<mem2_blk*>(blk + 8), rec, end, 'C'), -1);
    // No room for the record: nothing written, nothing checked.
    EXPECT_EQ(mem2_xcode_process(nullptr, hdr, end - 20, end, 'S'), 0);
    // Twenty bytes cannot hold the record, whose two pointers alone end at byte 24. Both modes
    // then return 0, so a result of 0 from a check does not prove that a record was present.
    EXPECT_EQ(mem2_xcode_process(nullptr, hdr, end - 20, end, 'C'), 0);
}

TEST_F(MemState, GuardsFillCheckAndLeakHook)
{
    // The hook is a lambda without captures, as a plain function pointer requires, so what it
    // touches has to be static.
    static int leak_calls;
    static int64_t rec[2] = {0, 4711};
    leak_calls = 0;
    g_mem2_hook.leak_add = [](void*, mem2_pool*, const char*, int32_t, mem2_blk*, int64_t, int64_t, void*) -> void* {
        leak_calls++;
        return rec;
    };
    mem2_pool* pool = small_pool();
    // Level 2 adds the check record behind the data; level 1, tried at the end, writes none.
    pool->magic_checked = 2;
    // A block with room behind its data for the check record.
    auto* p = static_cast<uint8_t*>(mem2_malloc_ex(nullptr, pool, 200, 0, __FILE__, __LINE__));
    uint8_t* d = p - 8;
    mem2_blk* h = mem2_blk_get(p);
    int reg = 0;
    // Runs the marking step again as if the caller had asked for 40 bytes. The block was made for
    // 200, so the remaining space can take the check record.
    mem2_magic_leak_process(nullptr, pool, &reg, 2, 1, h, 40, __FILE__, __LINE__, nullptr);
    EXPECT_EQ(h->req_size, 40);
    // The guard depends on where the header lies: bits 8 to 23 of its address plus a constant. A
    // header at 0x7f0012345600 gives 0x3456 = 13398, and so 7904121. A header copied to another
    // place would therefore usually carry the wrong guard.
    int32_t g = static_cast<int32_t>(((reinterpret_cast<uintptr_t>(h) >> 8) & 0xFFFF) + 7890723);
    EXPECT_EQ(h->guard, g);
    EXPECT_EQ(h->pool, pool);
    EXPECT_EQ(leak_calls, 1);
    EXPECT_EQ(h->leak_rec, rec);
    // The id is the second word of the record that the hook returned.
    EXPECT_EQ(h->leak_id, 4711);
    EXPECT_EQ(mem2_xcode_read(d), h);
    EXPECT_EQ(mem2_blk_xcode_check(nullptr, p), 0);
    EXPECT_EQ(mem2_magic_check_ex(nullptr, p), 0);
    // The record is the test's own static array, so it is detached before the block is freed.
    h->leak_rec = nullptr;
    mem2_free(nullptr, p);
    pool->magic_checked = 1;
    void* q = mem2_malloc_ex(nullptr, pool, 40, 0, __FILE__, __LINE__);
    EXPECT_EQ(mem2_xcode_read(static_cast<uint8_t*>(q) - 8), nullptr); // level 1: no record
    mem2_free(nullptr, q);
    mem2_pool_destroy(nullptr, pool);
}

TEST_F(MemState, GuardPages)
{
    // In this style the death test runs in a freshly started copy of the program instead of a bare
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_mem2_page_size = static_cast<int32_t>(sysconf(_SC_PAGESIZE));
    const uint64_t pg = static_cast<uint64_t>(g_mem2_page_size);
    mem2_pool* pool = small_pool();
    // The test lends the pool its table of guard pages and must take it back before the pool is
    // destroyed.
    std::vector<void*> table(MEM2_MP_TABLE_MAX);
    pool->mp_table = table.data();

    const uint64_t b = 104;
    // The two extra pages make room for one whole page at whatever address the block starts: up to
    // one page minus a byte is lost in reaching a boundary, and the guard page takes the other.
    void* raw = mem2_malloc_ex2(nullptr, pool, b + 2 * pg, __FILE__, __LINE__);
    ASSERT_NE(raw, nullptr);
    auto* p = static_cast<uint8_t*>(mem2_protect(nullptr, pool, raw, b));
    // The guard page starts at p + 96. Of the 104 bytes, 8 hold the pointer back to raw and 96 are
    // usable. Since the page lies at or above raw + 104, p is at least raw + 8 and the back
    // pointer always has room.
    uint8_t* page = p + b - 8;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % pg, 0u);
    EXPECT_GE(page, static_cast<uint8_t*>(raw) + b);
    void* back;
    memcpy(&back, p - 8, 8);
    EXPECT_EQ(back, raw);
    EXPECT_EQ(pool->n_mp, 1u);
    EXPECT_EQ(table[0], page);
    memset(p, 1, b - 8); // every usable byte
    // The write at p[96] is the first byte of the protected page and must kill the child process.
    // The empty pattern accepts whatever it prints.
    EXPECT_DEATH(
        {
            memtest::no_core_dump();
            p[b - 8] = 1;
        },
        "");
    // Must come before the block is freed: it makes the page writable again, empties its slot and
    // recovers raw from the word before p.
    EXPECT_EQ(mem2_unprotect(nullptr, p, b), raw);
    EXPECT_EQ(pool->n_mp, 0u);
    page[0] = 0; // accessible again
    mem2_free_without_protect(nullptr, raw);

    // Slots: the first empty one is reused; only the last shrinks the count.
    uint8_t pages[3][16];
    // Slots are matched by address, so ordinary stack arrays can serve as pages here.
    EXPECT_EQ(mem2_mp_inc(pool, pages[0]), 0);
    EXPECT_EQ(mem2_mp_inc(pool, pages[1]), 1);
    EXPECT_EQ(mem2_mp_inc(pool, pages[2]), 2);
    mem2_mp_dec(pool, pages[0]);
    EXPECT_EQ(pool->n_mp, 3u);
    EXPECT_EQ(mem2_mp_inc(pool, pages[0]), 0);
    mem2_mp_dec(pool, pages[2]);
    EXPECT_EQ(pool->n_mp, 2u);
    // Sets the count to the maximum and fills the whole table, so that the search for an empty
    // slot finds none.
    pool->n_mp = MEM2_MP_TABLE_MAX;
    for (auto& e : table)
        e = pages[1];
    EXPECT_EQ(mem2_mp_inc(pool, pages[2]), -1); // full
    for (auto& e : table)
        e = nullptr;
    pool->n_mp = 0;
    // Takes the vector's storage away from the pool, which must not use it once it is destroyed.
    pool->mp_table = nullptr;
    EXPECT_EQ(mem2_mp_inc(pool, pages[2]), -1); // no table
    mem2_pool_destroy(nullptr, pool);
}

TEST_F(MemState, GlobalSystemArea)
{
    install_host(8192);
    int stmt = 0;
    // A limit above zero is needed for the session totals checked below; with 0 nothing would be
    // counted.
    int32_t limit_mb = 1024;
    int32_t* saved = g_mem2_sess_max_mem;
    g_mem2_sess_max_mem = &limit_mb;
    // A capacity of 0 succeeds but leaves the area uninitialised, and taking from it then gives
    // null.
    EXPECT_EQ(mem2_gsa_init(nullptr, 0), 0);
    EXPECT_EQ(mem2_gsa_sys_get()->inited, 0);
    EXPECT_EQ(mem2_memobj_alloc_from_gsa(nullptr, &stmt), nullptr);
    // Room for one pool: the first one given back is kept and the second refused.
    ASSERT_EQ(mem2_gsa_init(nullptr, 1), 0);
    EXPECT_EQ(mem2_gsa_sys_get(), &g_mem2_gsa);
    EXPECT_EQ(g_mem2_gsa.capacity, 1u);

    rt_memobj* a = rt_memobj_vpool_create_ex(nullptr, nullptr, 0x10000, __FILE__, __LINE__, 0);
    rt_memobj* b = rt_memobj_vpool_create_ex(nullptr, nullptr, 0x10000, __FILE__, __LINE__, 0);
    mem2_sess_mem sess = {};
    rt_memobj_set_stmt(nullptr, a, &stmt);
    mem2_pool_set_env(&sess, static_cast<mem2_pool*>(a->target));
    // Giving a pool to the area cuts its ties: the statement's accounted bytes and the session
    // total both return to zero.
    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, a), 1);
    EXPECT_EQ(log_.acct[&stmt], 0);
    EXPECT_EQ(sess.mem_used, 0);
    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, b), 0); // full
    // A refused pool still belongs to the caller, who has to destroy it.
    rt_memobj_destroy(nullptr, b);

    // Taking the pool out binds it to the new session and statement and charges its full size
    // again.
    rt_memobj* again = mem2_memobj_alloc_from_gsa(&sess, &stmt);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->type, 2u);
    auto* pool = static_cast<mem2_pool*>(again->target);
    EXPECT_EQ(pool->acct, &stmt);
    EXPECT_EQ(sess.mem_used, static_cast<int64_t>(pool->total_size));
    EXPECT_NE(again->alloc(nullptr, again->target, 100, __FILE__, __LINE__), nullptr);
    // The area held one pool and it is already out, so a second request gets null.
    EXPECT_EQ(mem2_memobj_alloc_from_gsa(&sess, &stmt), nullptr);
    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, again), 1);
    mem2_gsa_deinit(nullptr); // destroys what it kept
    EXPECT_EQ(g_mem2_gsa.inited, 0);
    g_mem2_sess_max_mem = saved;
}

TEST_F(MemState, HookInstall)
{
    int data = 0, buf = 0;
    // Distinct values in the distinct positions show that each argument reaches its own field.
    mem2_dll_hook_init(7, nullptr, nullptr, nullptr, nullptr, nullptr, heaptest::acct_hook, &data,
                       heaptest::page_get, heaptest::page_free, &buf);
    EXPECT_EQ(g_mem2_hook.value, 7u);
    EXPECT_EQ(g_mem2_hook.accounting, heaptest::acct_hook);
    EXPECT_EQ(g_mem2_hook.data, &data);
    EXPECT_EQ(g_mem2_hook.buf_page_get, heaptest::page_get);
    EXPECT_EQ(g_mem2_hook.buf_page_free, heaptest::page_free);
    EXPECT_EQ(g_mem2_hook.buf, &buf);
}

TEST(Talloc, BlocksAndFailure)
{
    uint32_t got = 0;
    auto* p = static_cast<uint8_t*>(mem2_talloc(nullptr, 100, &got));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(got, 100u);
    // Starts at -1 so that the 0 read from the word before the block is known to have been
    // written. That word records where the memory came from.
    int64_t origin = -1;
    memcpy(&origin, p - 8, 8);
    EXPECT_EQ(origin, 0);
    memset(p, 7, 100);
    // Takes the new size before the old one. Byte 99 is the last of the old contents and must
    // survive the move.
    auto* q = static_cast<uint8_t*>(mem2_trealloc(nullptr, p, 300, 100, &got));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(got, 300u);
    EXPECT_EQ(q[99], 7);
    mem2_tfree(nullptr, q);
    mem2_tfree(nullptr, nullptr);
    // No memory and no host page: none, and the process goes on.
    got = 5;
    EXPECT_EQ(mem2_talloc_with_flinfo(nullptr, 0xFFFFFFFFU, &got, __FILE__, __LINE__), nullptr);
    // It held 5 before the call, so a failed request also resets the reported size.
    EXPECT_EQ(got, 0u);
}

TEST_F(MemState, PageAllocation)
{
    // Starts with a block set, so the null checked after the free shows that the call clears it.
    mem2_page_pair pair = {}, out = {&pair, 9};
    auto* p = static_cast<uint8_t*>(mem2_page_alloc(nullptr, &pair, 4096, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
    EXPECT_EQ(pair.origin, 0);
    memset(p, 0, 4096);
    mem2_page_free(nullptr, &pair, &out);
    EXPECT_EQ(out.block, nullptr);

    install_host(8192);
    // With a host installed the memory comes from its page hook, although 1000 bytes is less than
    // a page. The pair records origin 1, and the free goes back through the host.
    p = static_cast<uint8_t*>(mem2_page_alloc(nullptr, &pair, 1000, 0));
    ASSERT_EQ(log_.pages.size(), 1u);
    EXPECT_EQ(p, log_.pages[0]);
    EXPECT_EQ(pair.origin, 1);
    mem2_page_free(nullptr, &pair, nullptr);
    EXPECT_EQ(log_.page_frees, 1);
    EXPECT_EQ(mem2_page_alloc(nullptr, &pair, 0, 0), nullptr);
}

TEST(SegmentedArray, PushPopAcrossSlices)
{
    mem2_arr arr;
    // The requested count of 3 sets the slice capacity used below. The default is (8192 - 24 - 32)
    // / 4 = 2034 elements.
    ASSERT_EQ(mem2_arr_init(&arr, 3, sizeof(int32_t)), 0);
    EXPECT_EQ(arr.dflt_n, (8192u - 24 - 32) / 4); // built-in page size without a host
    int32_t v = 0;
    // 100 is the code for an empty array, as it is for the stack below.
    EXPECT_EQ(mem2_arr_pop(&arr, &v), 100);
    EXPECT_EQ(mem2_arr_is_empty(&arr), 1);
    for (int32_t i = 0; i < 8; ++i)
        ASSERT_EQ(mem2_arr_push(&arr, &i), 0);
    // Eight elements at three to a slice fill 3 + 3 + 2, which leaves one free slot.
    EXPECT_EQ(arr.n_slices, 3u);
    EXPECT_EQ(arr.first->cap, 3u);
    EXPECT_EQ(mem2_arr_get_size(&arr), 8u);
    EXPECT_EQ(mem2_arr_is_full(&arr), 0);
    // Index 4 lies in the second slice, at position 1.
    EXPECT_EQ(*static_cast<int32_t*>(mem2_arr_get(&arr, 4)), 4);
    EXPECT_EQ(mem2_arr_get(&arr, 8), nullptr);
    EXPECT_EQ(mem2_arr_cur_check(&arr, 8), 1);
    EXPECT_EQ(mem2_arr_last_slice(&arr), arr.last);
    for (int32_t i = 7; i >= 0; --i) {
        ASSERT_EQ(mem2_arr_pop(&arr, &v), 0);
        EXPECT_EQ(v, i);
    }
    EXPECT_EQ(mem2_arr_pop(&arr, &v), 100);
    EXPECT_EQ(mem2_arr_is_empty(&arr), 1);
    EXPECT_EQ(arr.n_slices, 3u); // slices stay until shrunk
    // Nothing is stored and the capacity is 9; asking for 6 removes two slices of 3 and leaves the
    // first.
    mem2_arr_shrink(&arr, 6);
    EXPECT_EQ(arr.n_slices, 1u);

    for (int32_t i = 0; i < 5; ++i)
        mem2_arr_push(&arr, &i);
    // Fetching reads from a cursor, so it has to be moved back to the start after the pushes.
    mem2_arr_rewind(&arr);
    EXPECT_EQ(mem2_arr_is_rewinded(&arr), 1);
    EXPECT_EQ(*static_cast<int32_t*>(mem2_arr_cur(&arr)), 0);
    std::vector<int32_t> seen;
    while (mem2_arr_fetch(&arr, &v) == 0)
        seen.push_back(v);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(mem2_arr_is_rewinded(&arr), 0);
    mem2_arr_rewind(&arr);
    // The first next after a rewind yields element 0, not element 1.
    EXPECT_EQ(*static_cast<int32_t*>(mem2_arr_next(&arr)), 0);
    EXPECT_EQ(*static_cast<int32_t*>(mem2_arr_next(&arr)), 1);
    // Clearing keeps one slice for reuse; destroying releases that one too.
    mem2_arr_clear(&arr);
    EXPECT_EQ(arr.n_slices, 1u);
    EXPECT_EQ(mem2_arr_get_size(&arr), 0u);
    mem2_arr_destroy(&arr);
    EXPECT_EQ(arr.first, nullptr);
    EXPECT_EQ(mem2_arr_init(&arr, 1, 0), -1);
}

TEST(Stack, PushPopAndEmpty)
{
    mem2_stack st = {};
    int64_t out = 0;
    EXPECT_EQ(mem2_stack_push(nullptr, &st, 0, 5), 0); // not initialised: nothing
    EXPECT_EQ(mem2_stack_pop(nullptr, &st, &out), 100);
    ASSERT_EQ(mem2_stack_init(nullptr, &st, 2), 0);
    EXPECT_EQ(mem2_stack_pop(nullptr, &st, &out), 100);
    // An empty pop sets both 32-bit halves of the output to -1.
    EXPECT_EQ(static_cast<int32_t>(out), -1);
    EXPECT_EQ(static_cast<int32_t>(out >> 32), -1);
    // Five pushes exceed the initial size of 2 and make the stack grow. Values from 3000000000 up
    // do not fit a signed 32-bit integer, so a lost upper half would show at the pop.
    for (int64_t i = 1; i <= 5; ++i)
        EXPECT_EQ(mem2_stack_push(nullptr, &st, 0, i * 1000000000LL), 0);
    EXPECT_EQ(mem2_stack_get_size(nullptr, &st), 5);
    EXPECT_EQ(mem2_stack_pop(nullptr, &st, &out), 0);
    EXPECT_EQ(out, 5000000000LL);
    mem2_stack_clear(nullptr, &st);
    EXPECT_EQ(mem2_stack_get_size(nullptr, &st), 0);
    EXPECT_EQ(mem2_stack_pop(nullptr, &st, &out), 100);
    // A cleared stack accepts pushes again without a new init. The element is left in place, and
    // destroy has to cope with it.
    EXPECT_EQ(mem2_stack_push(nullptr, &st, 0, 9), 0);
    mem2_stack_destroy(nullptr, &st);
    EXPECT_EQ(st.inited, 0);
}

}  // namespace rvi_t_share_pool_test

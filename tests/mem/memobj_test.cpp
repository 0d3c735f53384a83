// Memory objects: the function rows, the creators, destroy and clear, the
// dual object's spill to its pool, and the pool object's size target.
#include "heap_test_util.h"

#include <gtest/gtest.h>

#include <string.h>

namespace rvi_t_memobj_test { // own names: the test programs are unity builds

using heaptest::MemState;

namespace {

// Allocates through the object's own function row and passes it o->target, so one helper drives
// heap, pool and dual objects alike.
void* obj_alloc(rt_memobj* o, uint32_t n) { return o->alloc(nullptr, o->target, n, __FILE__, __LINE__); }

rt_memobj* vpool(uint32_t size)
{
    return rt_memobj_vpool_create_ex(nullptr, nullptr, size, __FILE__, __LINE__, 0);
}

} // namespace

TEST(MemobjRows, FunctionTable)
{
    EXPECT_EQ(sizeof(rt_memobj), 56u);
    EXPECT_EQ(global_rt_memobj_fun_arr[0].alloc, rt_mem_heap_alloc);
    EXPECT_EQ(global_rt_memobj_fun_arr[1].alloc, rt_mem_heap_alloc_fast);
    EXPECT_EQ(global_rt_memobj_fun_arr[2].alloc, rt_mem2_pool_new);
    EXPECT_EQ(global_rt_memobj_fun_arr[2].free, rt_mem2_pool_ref_dec);
    EXPECT_EQ(global_rt_memobj_fun_arr[3].alloc, rt_memobj_dual_alloc);
    EXPECT_EQ(global_rt_memobj_fun_arr[3].free, rt_memobj_dual_free);
    EXPECT_EQ(global_rt_memobj_fun_arr[3].is_overflow, rt_memobj_dual_is_overflow);
    // The two heap rows have a null free, so a caller holding an object of unknown type must test
    // the pointer before calling through it.
    EXPECT_EQ(global_rt_memobj_fun_arr[0].free, nullptr);
    EXPECT_EQ(global_rt_memobj_fun_arr[1].free, nullptr);
    EXPECT_EQ(rt_memobj_is_public(), 0);
    EXPECT_EQ(rt_memobj_create_for_heap_top_low(), 0);
}

TEST(Memobj, InitAndCreateEx)
{
    rt_memobj o;
    // A type outside the table is refused with -1. The second check sits right on the boundary, so
    // an off-by-one in the range test would show there.
    EXPECT_EQ(rt_memobj_init(&o, 7, nullptr), -1);
    EXPECT_EQ(rt_memobj_init(&o, RT_MEMOBJ_N_TYPES, nullptr), -1); // first type past the rows
    // Without share pools a pool object has no default target.
    EXPECT_EQ(rt_memobj_init(&o, RT_MEMOBJ_POOL, nullptr), 0);
    EXPECT_EQ(o.target, nullptr);
    // The new object is allocated from the target it is given, so a heap object without a target
    // yields null. A dual type is refused here even with a non-null target.
    EXPECT_EQ(rt_memobj_create_ex(nullptr, RT_MEMOBJ_HEAP, nullptr, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(rt_memobj_create_ex(nullptr, RT_MEMOBJ_DUAL, &o, __FILE__, __LINE__), nullptr);

    // An object allocated from its heap goes with the heap.
    mem_heap* h = mem_heap_create_low2(nullptr, nullptr, nullptr, 0, nullptr, __FILE__, __LINE__, 0, 0);
    rt_memobj* ho = rt_memobj_create_ex(nullptr, RT_MEMOBJ_HEAP_FAST, h, __FILE__, __LINE__);
    ASSERT_NE(ho, nullptr);
    // The object is the first allocation in a fresh heap and so starts right behind the 120 bytes
    // at its front. SpillsToItsPool expects the same offset as the top of a cleared heap.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ho), reinterpret_cast<uint8_t*>(h) + 120);
    EXPECT_EQ(ho->type, 1u);
    EXPECT_EQ(rt_mem_is_heap(ho), 1);
    EXPECT_EQ(rt_mem_get_heap(ho), h);
    rt_memobj_destroy(nullptr, ho);

    rt_memobj* po = vpool(0x10000);
    ASSERT_NE(po, nullptr);
    // This second object uses the same pool as its target and is itself a block of that pool, so
    // it must not be used once po is destroyed.
    rt_memobj* po2 = rt_memobj_create_ex(nullptr, RT_MEMOBJ_POOL, po->target, __FILE__, __LINE__);
    ASSERT_NE(po2, nullptr);
    EXPECT_EQ(mem2_blk_get(po2)->pool, po->target);
    EXPECT_EQ(rt_mem_is_heap(po2), 0);
    EXPECT_EQ(rt_mem_get_heap(po2), nullptr);
    rt_memobj_destroy(nullptr, po); // both objects live in the pool
    rt_memobj_destroy(nullptr, nullptr);
}

TEST_F(MemState, HeapObjectCreators)
{
    install_host(8192);
    int handle = 0;
    rt_memobj* o = rt_memobj_heap_create_ex(nullptr, nullptr, 100, __FILE__, __LINE__);
    ASSERT_NE(o, nullptr);
    auto* h = static_cast<mem_heap*>(o->target);
    EXPECT_EQ(o->type, 0u);
    EXPECT_EQ(rt_memobj_is_zero_init(o), 1);
    EXPECT_EQ(h->size, 724u); // a first block that holds the 100 bytes asked for
    auto* s = rt_memobj_strdup(nullptr, o, "memobj");
    EXPECT_STREQ(s, "memobj");
    EXPECT_EQ(rt_memobj_strdup(nullptr, o, nullptr), nullptr);
    EXPECT_EQ(rt_memobj_get_heap_top(o), mem_heap_get_heap_top(h));
    // For a heap object both size queries give the same number. A pool object tells its peak from
    // its current size, as VpoolSizeTarget checks.
    EXPECT_EQ(rt_memobj_size_used(o), mem_heap_get_used(h));
    EXPECT_EQ(rt_memobj_current_size_used(o), mem_heap_get_used(h));
    EXPECT_EQ(rt_memobj_validate(nullptr, o), 1);
    // Setting a handle returns the previous one and moves the charge with it: the account of the
    // new handle rises from 0 to the heap's total, and detaching with null brings it back to 0.
    EXPECT_EQ(rt_memobj_set_stmt(nullptr, o, &handle), nullptr);
    EXPECT_EQ(log_.acct[&handle], static_cast<int64_t>(h->total));
    EXPECT_EQ(rt_memobj_set_stmt(nullptr, o, nullptr), &handle);
    EXPECT_EQ(log_.acct[&handle], 0);
    // The 7 is a marker. A heap object accepts even a request of 1 TiB and leaves the output
    // argument untouched, so a caller may read the shortfall only after a result of 0.
    uint64_t short_by = 7;
    EXPECT_EQ(rt_memobj_has_enough_space(o, 1ULL << 40, &short_by), 1);
    EXPECT_EQ(short_by, 7u);
    rt_memobj_destroy(nullptr, o);

    // The heap structure itself is placed at the start of this buffer, hence the alignment. The
    // buffer must outlive the object.
    alignas(8) uint8_t buf[2048];
    o = rt_memobj_heap_create_fast_ex(nullptr, &handle, sizeof buf, buf, 0, __FILE__, __LINE__);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(o->target), buf);
    EXPECT_EQ(rt_memobj_is_zero_init(o), 0);
    // 4000 bytes cannot fit in the 2048-byte buffer, so the heap has to grow. Destroy must then
    // give back the growth and leave the handle's account at 0.
    EXPECT_NE(obj_alloc(o, 4000), nullptr);
    rt_memobj_destroy(nullptr, o);
    EXPECT_EQ(log_.acct[&handle], 0);

    rt_memobj* parent = vpool(0x10000);
    // The heap's first block is taken from the parent's pool, so this object has to be destroyed
    // before its parent.
    o = rt_memobj_heap_create_fast_from_memp_ex(nullptr, parent, 64, nullptr, 1, __FILE__, __LINE__, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(mem2_blk_get(o->target)->pool, parent->target);
    rt_memobj_destroy(nullptr, o);
    rt_memobj_destroy(nullptr, parent);
}

// Clearing keeps an object that lives in its own target usable.
TEST(Memobj, ClearKeepsTheObject)
{
    rt_memobj* objs[] = {
        rt_memobj_heap_create_ex(nullptr, nullptr, 64, __FILE__, __LINE__),
        rt_memobj_heap_create_fast_ex(nullptr, nullptr, 0, nullptr, 0, __FILE__, __LINE__),
        vpool(0x10000),
    };
    for (rt_memobj* o : objs) {
        ASSERT_NE(o, nullptr);
        // The object lies inside the memory being cleared, so a byte copy is kept for comparison.
        // The first compare catches a clear that alters the object. The second catches a clear
        // that hands its bytes out again, because the 50 fills of 500 bytes would then overwrite
        // it.
        rt_memobj saved = *o;
        for (int i = 0; i < 50; ++i)
            memset(obj_alloc(o, 500), 0xA5, 500);
        rt_memobj_clear(nullptr, o);
        EXPECT_EQ(memcmp(o, &saved, sizeof saved), 0) << o->type;
        for (int i = 0; i < 50; ++i)
            memset(obj_alloc(o, 500), 0x5A, 500);
        EXPECT_EQ(memcmp(o, &saved, sizeof saved), 0) << o->type;
        rt_memobj_destroy(nullptr, o);
    }
}

TEST(Memobj, VpoolSizeTarget)
{
    rt_memobj* o = vpool(1 << 20);
    ASSERT_NE(o, nullptr);
    auto* pool = static_cast<mem2_pool*>(o->target);
    EXPECT_STREQ(pool->name, "RT_MEMOBJ_VPOOL");
    EXPECT_EQ(pool->size_target, 0x2000000u);
    EXPECT_EQ(pool->extend_size, 1u << 20);
    EXPECT_EQ(pool->org_size, 1u << 20);
    // The check keeps 1024 bytes free below the size target: a request of n bytes fits while
    // reserved + n + 1024 <= 0x2000000. So room is the largest n that passes, and room + 1 fails
    // with a shortfall of 1.
    uint64_t room = 0x2000000 - pool->reserved - 1024;
    uint64_t short_by = 0;
    EXPECT_EQ(rt_memobj_has_enough_space(o, room, &short_by), 1);
    EXPECT_EQ(rt_memobj_has_enough_space(o, room + 1, &short_by), 0);
    EXPECT_EQ(short_by, 1u);
    EXPECT_EQ(rt_memobj_is_zero_init(o), 0);
    EXPECT_EQ(rt_memobj_get_heap_top(o), nullptr);
    void* p = obj_alloc(o, 3 << 20); // grows the pool
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(rt_memobj_size_used(o), pool->peak);
    EXPECT_EQ(rt_memobj_current_size_used(o), pool->reserved);
    o->free(nullptr, o->target, p);
    EXPECT_EQ(o->is_overflow(o->target), 0);
    rt_memobj_destroy(nullptr, o);
}

TEST_F(MemState, PoolObjectStatementHandle)
{
    install_host(8192);
    int a = 0;
    rt_memobj* o = vpool(0x10000);
    auto* pool = static_cast<mem2_pool*>(o->target);
    EXPECT_EQ(rt_memobj_set_stmt(nullptr, o, &a), nullptr);
    EXPECT_EQ(pool->acct, &a);
    EXPECT_EQ(log_.acct[&a], static_cast<int64_t>(pool->total_size));
    EXPECT_EQ(rt_memobj_set_stmt(nullptr, o, nullptr), &a);
    EXPECT_EQ(log_.acct[&a], 0);
    rt_memobj_destroy(nullptr, o);

    // A pool in a caller's buffer: only what it took beyond the buffer.
    alignas(8) static uint8_t buf[328 + 0x10000];
    o = rt_memobj_mem2_pool_create_low(nullptr, nullptr, "CALLER", sizeof buf, 0x10000, 0, 0, 0, buf, __FILE__,
                                       __LINE__);
    ASSERT_NE(o, nullptr);
    pool = static_cast<mem2_pool*>(o->target);
    // The buffer is 328 + 65536 = 65864 bytes, so a request of 100000 must come from outside it.
    // Without an extension there would be no charge to check below.
    ASSERT_NE(obj_alloc(o, 100000), nullptr); // an extension
    const int64_t beyond = static_cast<int64_t>(pool->total_size - pool->org_size);
    ASSERT_GT(beyond, 0);
    EXPECT_EQ(rt_memobj_set_stmt(nullptr, o, &a), nullptr);
    EXPECT_EQ(log_.acct[&a], beyond);
    EXPECT_EQ(rt_memobj_set_stmt(nullptr, o, nullptr), &a);
    EXPECT_EQ(log_.acct[&a], 0);
    rt_memobj_destroy(nullptr, o);
}

// A dual object whose heap is full serves from its pool; freeing goes back
// to the pool, freeing heap memory does nothing.
TEST(MemobjDual, SpillsToItsPool)
{
    rt_memobj* po = vpool(0x10000);
    auto* pool = static_cast<mem2_pool*>(po->target);
    mem_heap* h = mem_heap_create_low2(nullptr, nullptr, nullptr, 200, nullptr, __FILE__, __LINE__, 0, 0);
    rt_memobj d;
    // Heap and pool must be set before the init call, which switches off growth in the heap. The
    // init also points target at the object itself, so a dual object must not be copied or moved
    // afterwards.
    d.heap = h;
    d.pool = pool;
    ASSERT_EQ(rt_memobj_init_for_vm(&d, RT_MEMOBJ_DUAL, nullptr), 0);
    EXPECT_EQ(d.target, &d);
    EXPECT_EQ(h->no_grow, 1);

    // The heap was created for 200 bytes, and this request uses them up. The next 500 bytes find
    // no room, and since the heap may not grow, its block count stays at 1 and the pool serves
    // them.
    void* in_heap = obj_alloc(&d, 200);
    ASSERT_NE(in_heap, nullptr);
    EXPECT_TRUE(mem_heap_is_in_heap(h, in_heap));
    // Taken before the spill, so that the same value after both frees shows that the spilled block
    // went back and that the heap pointer did not disturb the pool.
    uint64_t reserved = pool->reserved;
    void* spilled = obj_alloc(&d, 500);
    ASSERT_NE(spilled, nullptr);
    EXPECT_FALSE(mem_heap_is_in_heap(h, spilled));
    EXPECT_EQ(mem2_blk_get(spilled)->pool, pool);
    EXPECT_GT(pool->reserved, reserved);
    EXPECT_EQ(h->n_blocks, 1u);
    d.free(nullptr, d.target, in_heap); // left alone
    d.free(nullptr, d.target, spilled);
    EXPECT_EQ(pool->reserved, reserved);
    EXPECT_EQ(d.is_overflow(d.target), 0);
    EXPECT_EQ(rt_memobj_size_used(&d), mem_heap_get_used(h) + pool->peak);
    EXPECT_EQ(rt_memobj_current_size_used(&d), mem_heap_get_used(h) + pool->reserved);

    // In a host-page mode (1 and 2) the pool is asked first.
    rt_memobj_clear(nullptr, &d);
    // The clear above has emptied the heap, so 8 bytes would fit there. An address outside the
    // heap therefore shows the order of asking, not a full heap.
    for (uint8_t mode : {1, 2}) {
        h->mode = mode;
        void* first = obj_alloc(&d, 8);
        EXPECT_FALSE(mem_heap_is_in_heap(h, first)) << int(mode);
        d.free(nullptr, d.target, first);
    }
    h->mode = 0;

    rt_memobj_clear(nullptr, &d);
    EXPECT_EQ(h->top, 120u);
    // Destroying frees the heap and the pool (and the pool's own object).
    rt_memobj_destroy(nullptr, &d);
}

TEST(MemobjDual, DualInit)
{
    rt_memobj d;
    // Null heap and pool are accepted, since the init only has to fill in type, target and
    // functions. Such an object is not ready to allocate from.
    rt_memobj_dual_init(&d, nullptr, nullptr);
    EXPECT_EQ(d.type, 3u);
    EXPECT_EQ(d.target, &d);
    EXPECT_EQ(d.alloc, rt_memobj_dual_alloc);
}

TEST_F(MemState, SharePoolObjectIsNeverDestroyedThroughIt)
{
    // The share pool must exist before the init below, which picks it as the default target when
    // given null. InitAndCreateEx relies on the opposite state, with no share pool in the process.
    ASSERT_NE(mem2_share_pool_create_2(nullptr, 1, 0, 1, 0, 1), nullptr);
    rt_memobj o;
    ASSERT_EQ(rt_memobj_init(&o, RT_MEMOBJ_POOL, nullptr), 0);
    EXPECT_EQ(o.target, g_share_pool);
    void* p = obj_alloc(&o, 100);
    o.free(nullptr, o.target, p);
    // Destroying the object leaves the shared pool alive, and o is still used for another
    // allocation further down.
    rt_memobj_destroy(nullptr, &o);
    EXPECT_NE(g_share_pool, nullptr);
    // A dual object over it gives back its heap and keeps the pool.
    rt_memobj d;
    // The heap is reachable only through d, so destroying d is what releases it.
    rt_memobj_dual_init(&d, mem_heap_create_low2(nullptr, nullptr, nullptr, 0, nullptr, __FILE__, __LINE__, 0, 0),
                        g_share_pool);
    rt_memobj_destroy(nullptr, &d);
    ASSERT_NE(g_share_pool, nullptr);
    p = obj_alloc(&o, 100);
    ASSERT_NE(p, nullptr);
    o.free(nullptr, o.target, p);
    EXPECT_EQ(mem2_share_pool_magic(), 0);
    mem2_share_bak_pools_destroy(nullptr);
}

}  // namespace rvi_t_memobj_test

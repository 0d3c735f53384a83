/*
 * Checks the pool allocator against sizes and addresses worked out by hand, often reading a
 * block's header as raw bytes. A caller's pointer lies 8 bytes after the data start, which follows
 * a 56-byte header; the tests go back that way to reach the bookkeeping. A request to a pool is
 * served from its buffer, then by an extension, then by borrowing or from a backup pool, and tests
 * shrink limits to force each step. The last group damages or dumps blocks and inspects the file
 * that is written. Hooks, pool globals and the dump path are process-wide, so tests that set them
 * put them back.
 */
#include "mem/mem2_pool.h"

#include "mem_test_util.h"
#include "os/os_mem.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <vector>

namespace rvi_t_mem2_pool_test { // own names: the test programs are unity builds

namespace {

using memtest::load;

// Recomputes the guard from bits 8 to 23 of the header's address. For a header at 0x12345678 these
// are 0x3456 = 13398, giving 13398 + 7890723 = 7904121. The argument must be the header's address,
// not the caller's pointer, which may fall in another 256-byte stretch.
int32_t guard_for(const void* hdr)
{
    return static_cast<int32_t>(((reinterpret_cast<uintptr_t>(hdr) >> 8) & 0xFFFF) + 7890723);
}

class Mem2 : public memtest::MemSwitches {};

TEST(Mem2Layout, HeaderAndRecordSizes)
{
    // The offsets are literals on purpose: later tests read the same places with load, such as the
    // guard at 40, and would read the wrong bytes if a field moved.
    EXPECT_EQ(sizeof(mem2_blk), 56u);
    EXPECT_EQ(offsetof(mem2_blk, total_size), 0u);
    EXPECT_EQ(offsetof(mem2_blk, borrowed), 8u);
    EXPECT_EQ(offsetof(mem2_blk, region_key), 16u);
    EXPECT_EQ(offsetof(mem2_blk, leak_rec), 24u);
    EXPECT_EQ(offsetof(mem2_blk, pool), 32u);
    EXPECT_EQ(offsetof(mem2_blk, guard), 40u);
    EXPECT_EQ(offsetof(mem2_blk, leak_id), 44u);
    EXPECT_EQ(offsetof(mem2_blk, req_size), 48u);
    // A pool's buffer starts this many bytes after its record, and the tests with a caller's
    // buffer size their arrays by it.
    EXPECT_EQ(mem2_pool_struct_size(), 328u);
}

// mem_malloc_ex(10) without share pools: an os_malloc block of
// 16 + 8 + 60 = 84 bytes; the caller's pointer is 8 bytes after the data
// start, which holds the data start itself.
TEST_F(Mem2, FacadeBlockFromSystemMemory)
{
    global_os_var.mem_reserve_on = 1; // checked system blocks record their length
    auto* p = static_cast<uint8_t*>(mem_malloc_ex(nullptr, 10, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    // The 8 bytes before the caller's pointer hold the data start; the header is found from there.
    uint8_t* d = load<uint8_t*>(p, -8);
    EXPECT_EQ(p, d + 8);
    uint8_t* h = d - 56;
    EXPECT_EQ(reinterpret_cast<mem2_blk*>(h), mem2_blk_get(p));
    EXPECT_EQ(load<uint64_t>(h, -16), 84u + 8); // os_malloc's L = 84 + 8
    // 84 is 56 bytes of header, 24 of data and 4 of trailing guard.
    EXPECT_EQ(load<int64_t>(h, 0), 84);          // total size
    EXPECT_EQ(h[8], 0);                          // not borrowed
    EXPECT_EQ(load<void*>(h, 32), nullptr);      // no owning pool
    EXPECT_EQ(load<int32_t>(h, 40), guard_for(h));
    EXPECT_EQ(load<int64_t>(h, 48), 24);         // 16 + 8
    EXPECT_EQ(load<int32_t>(d, 24), guard_for(h)); // trailing guard at D + 24
    // The request for 10 was rounded up to 16, and these bytes end right where the trailing guard
    // begins, so one more would damage it.
    memset(p, 0xEE, 16);                         // the caller's 16 usable bytes
    mem_free(nullptr, p);
    mem_free(nullptr, nullptr);
}

TEST_F(Mem2, LengthsNearFourGiBFail)
{
    // Each length would wrap in 32-bit arithmetic at a different step: rounding up to 8 takes
    // 0xFFFFFFFF to 0, adding 8 takes 0xFFFFFFF8 to 0, and 0xFFFFFFC0 gets past both but wraps to
    // 4 once 8 + 60 are added.
    EXPECT_EQ(mem_malloc_ex(nullptr, 0xFFFFFFFFu, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(mem_malloc_ex(nullptr, 0xFFFFFFF8u, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(mem_malloc_ex(nullptr, 0xFFFFFFC0u, __FILE__, __LINE__), nullptr);
    void* old = mem_malloc_ex(nullptr, 8, __FILE__, __LINE__);
    EXPECT_EQ(mem_realloc_ex(nullptr, old, 0xFFFFFFFFu, 8, __FILE__, __LINE__), nullptr);
    mem_free(nullptr, old); // the old block stays valid
}

TEST_F(Mem2, ReallocAndStrdup)
{
    // A null old block makes this a plain allocation. The new length comes before the old one in
    // the argument list.
    auto* a = static_cast<char*>(mem_realloc_ex(nullptr, nullptr, 6, 0, __FILE__, __LINE__));
    ASSERT_NE(a, nullptr);
    memcpy(a, "hello", 6);
    auto* b = static_cast<char*>(mem_realloc_ex(nullptr, a, 100, 6, __FILE__, __LINE__));
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b, "hello");
    // Shrinking copies only the new length, 3 bytes, so the result has no terminator and is
    // compared with memcmp.
    auto* c = static_cast<char*>(mem_realloc_ex(nullptr, b, 3, 100, __FILE__, __LINE__));
    EXPECT_EQ(memcmp(c, "hel", 3), 0);
    mem_free(nullptr, c);
    char* s = mem_strdup(nullptr, "text", __FILE__, __LINE__);
    EXPECT_STREQ(s, "text");
    mem_free(nullptr, s);
    EXPECT_EQ(mem_strdup(nullptr, nullptr, __FILE__, __LINE__), nullptr);
}

// Ties a pool to a scope, so a failed ASSERT that leaves the test early still destroys it. The
// null buffer argument makes the pool get its own memory.
struct Pool {
    Pool(const char* name, uint64_t size, uint64_t step, uint64_t target = 0, int shared = 0)
        : p(mem2_pool_create_low(nullptr, nullptr, name, size, step, target, shared, 0, nullptr, __FILE__,
                                 __LINE__))
    {
    }
    ~Pool() { mem2_pool_destroy(nullptr, p); }
    mem2_pool* p;
};

TEST_F(Mem2, PoolCreationRaisesSizeAndStep)
{
    Pool pool("A NAME THAT IS LONGER THAN THIRTY-ONE CHARACTERS", 1000, 1000);
    ASSERT_NE(pool.p, nullptr);
    // The name is cut to 31 characters.
    EXPECT_STREQ(mem2_pool_get_name(pool.p), "A NAME THAT IS LONGER THAN THIR");
    EXPECT_STREQ(mem2_pool_get_name(nullptr), "NULL");
    // Both 1000s are below the minimum of 64 KiB and are raised to it.
    EXPECT_EQ(pool.p->org_size, 0x10000u);
    EXPECT_EQ(pool.p->extend_size, 0x10000u);
    EXPECT_EQ(mem2_pool_size_get(pool.p), 0x10000u);
    EXPECT_EQ(pool.p->buf, reinterpret_cast<uint8_t*>(pool.p) + 328);
    EXPECT_EQ(mem2_check_first_addr(pool.p, pool.p->buf), 1);
    // A new pool is not at zero: its control block already counts as reserved, so later tests
    // compare with a starting value.
    EXPECT_EQ(mem2_pool_reserved_get(pool.p), uint64_t{MEM3_CTL_SIZE});
    EXPECT_EQ(mem2_pool_is_shared(pool.p), 0);
    mem2_pool_set_shared(pool.p);
    EXPECT_EQ(mem2_pool_is_shared(pool.p), 1);

    Pool odd("STEP", 0x20000, 0x12345, 0x100);
    // 0x12345 = 74565 lies between 64 KiB and 128 KiB and goes up to the latter.
    EXPECT_EQ(odd.p->extend_size, 0x20000u);  // power of two
    EXPECT_EQ(odd.p->size_target, 0x20000u);  // raised to the size
}

TEST_F(Mem2, PoolBlocksAndAccounting)
{
    Pool pool("P", 0x10000, 0x10000);
    uint64_t res0 = pool.p->reserved;
    auto* p = static_cast<uint8_t*>(mem2_malloc_ex(nullptr, pool.p, 100, 0, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    mem2_blk* h = mem2_blk_get(p);
    EXPECT_EQ(h->pool, pool.p);
    EXPECT_EQ(h->req_size, 112);                         // 104 + 8
    EXPECT_EQ(h->total_size, int64_t(mem3_tlsf_block_size(h)));
    // With checking off there is no trailing guard, so the block is 112 + 56 = 168 bytes, already
    // a multiple of 8.
    EXPECT_EQ(h->total_size, 112 + 56);
    EXPECT_EQ(h->guard, 0);                              // pool checking off
    EXPECT_EQ(pool.p->reserved, res0 + 168);
    EXPECT_EQ(pool.p->req_bytes, 112u);
    EXPECT_EQ(pool.p->n_alloc, 1u);
    mem2_free(nullptr, p);
    EXPECT_EQ(pool.p->reserved, res0);
    EXPECT_EQ(pool.p->req_bytes, 0u);
    EXPECT_EQ(pool.p->n_free, 1u);

    // The pool is empty at this point, so no block made without guards is left to be freed under
    // the new setting.
    mem2_pool_set_check(pool.p, 0, 1); // guard words from now on
    p = static_cast<uint8_t*>(mem2_malloc_ex(nullptr, pool.p, 10, 0, __FILE__, __LINE__));
    h = mem2_blk_get(p);
    EXPECT_EQ(h->total_size, 88); // 24 + 56 + 4 for the trailing guard, rounded up to 8
    EXPECT_EQ(h->guard, guard_for(h));
    // The trailing guard follows the 24 data bytes and repeats the header's value, computed from
    // the header's address and not from its own.
    EXPECT_EQ(load<int32_t>(h, 56 + 24), guard_for(h));
    // The check takes the data start, which is read back from in front of the caller's pointer.
    EXPECT_EQ(mem2_magic_check2(nullptr, load<void*>(p, -8)), 0);
    mem2_free(nullptr, p);

    // A pool without a target is not full, while a null pool is reported as full.
    EXPECT_EQ(mem2_pool_is_full(pool.p, 1, nullptr), 0); // no target
    EXPECT_EQ(mem2_pool_is_full(nullptr, 1, nullptr), 1);
}

TEST_F(Mem2, ExtensionSizeAndGiveBack)
{
    Pool pool("EXT", 1000, 1000);
    // needed = 200,000 + 8 + 56; asked with + 100; r = x + 4096 + 2^12 - 1
    // = 208,347 beats 2 * 64 KiB and is rounded to 256 KiB.
    void* p = mem2_malloc_ex(nullptr, pool.p, 200000 - 8, 0, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(pool.p->ext_head, nullptr);
    EXPECT_EQ(pool.p->ext_head->size, 262144);
    EXPECT_EQ(pool.p->extend_list_len, 1u);
    EXPECT_EQ(pool.p->n_extend, 1u);
    // The whole area counts towards the total, its own 56-byte header included.
    EXPECT_EQ(pool.p->total_size, 0x10000u + 262144);
    EXPECT_EQ(pool.p->peak, pool.p->total_size);
    // The first address in an extension comes right after the area's header.
    EXPECT_EQ(mem2_check_first_addr(pool.p, reinterpret_cast<uint8_t*>(pool.p->ext_head) + 56), 1);
    uint64_t sum = 0;
    uint32_t cnt = 0;
    mem2_pool_extended(nullptr, pool.p, &sum, &cnt);
    EXPECT_EQ(sum, 262144u);
    EXPECT_EQ(cnt, 1u);
    mem2_free(nullptr, p);
    // The pool has no target, so the area is not an extra one and is kept for later requests
    // although nothing in it is in use.
    EXPECT_EQ(pool.p->extend_list_len, 1u); // an ordinary extension stays

    // The next extension doubles the newest area.
    EXPECT_EQ(mem2_extend_if_necessary(nullptr, pool.p, 1000, __FILE__, __LINE__), 0);
    // Twice 262144 is 524288, far more than the 1000 bytes asked for.
    EXPECT_EQ(pool.p->ext_tail->size, 524288);
    // Above 0x7FFFFFFF bytes the pool cannot grow.
    EXPECT_EQ(mem2_extend_if_necessary(nullptr, pool.p, 0x80000000ULL, __FILE__, __LINE__), -1);
    // The refused call must leave the list as it was, with the two areas from before.
    EXPECT_EQ(pool.p->extend_list_len, 2u);
}

TEST_F(Mem2, ExtraAreaPastTargetGoesBackWhenFree)
{
    // The target equals the pool's size, so an extension of whatever length passes it and is
    // marked as extra.
    Pool pool("TARGET", 0x10000, 0x10000, 0x10000);
    void* a = mem2_malloc_ex(nullptr, pool.p, 50000, 0, __FILE__, __LINE__);
    // Each block takes 50000 + 8 + 56 = 50064 bytes, and two of them exceed the 65536-byte buffer.
    void* b = mem2_malloc_ex(nullptr, pool.p, 50000, 0, __FILE__, __LINE__); // needs an extension
    ASSERT_TRUE(a && b);
    ASSERT_EQ(pool.p->extend_list_len, 1u);
    EXPECT_EQ(mem3_tlsf_is_eblk_extra_share(reinterpret_cast<uint8_t*>(pool.p->ext_head) + 56, 'e'), 1);
    EXPECT_GT(pool.p->total_size, 0x10000u);
    // This was the only block in the extra area, so freeing it leaves the area wholly free and it
    // is given back at once. Block a lives in the pool's own buffer and is not affected.
    mem2_free(nullptr, b);
    EXPECT_EQ(pool.p->extend_list_len, 0u);
    EXPECT_EQ(pool.p->total_size, 0x10000u);
    EXPECT_EQ(pool.p->area_total, 0x10000u);
    mem2_free(nullptr, a);
}

TEST_F(Mem2, PoolThatMayNotGrowBorrows)
{
    Pool pool("BORROW", 0x10000, 0x10000);
    // A step of 0 is what forbids growth. It is set after creation because creation raises small
    // steps to the minimum.
    pool.p->extend_size = 0;
    uint64_t total0 = pool.p->total_size, res0 = pool.p->reserved;
    auto* p = static_cast<uint8_t*>(mem2_malloc_ex(nullptr, pool.p, 100000, 0, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    mem2_blk* h = mem2_blk_get(p);
    // 100000 is already a multiple of 8, so only the 8 bytes for the stored pointer and the
    // 56-byte header are added.
    const uint64_t needed = 100008 + 56;
    EXPECT_EQ(h->borrowed, 1);
    EXPECT_EQ(h->pool, pool.p);
    EXPECT_EQ(h->total_size, int64_t(needed));
    // A borrowed block has two headers in a row: the lender's comes first, and 56 bytes later the
    // one that the caller's pointer leads to.
    auto* outer = reinterpret_cast<mem2_blk*>(reinterpret_cast<uint8_t*>(h) - 56);
    EXPECT_EQ(outer->total_size, int64_t(needed + 56));
    EXPECT_EQ(outer->borrowed, 1);
    // The outer header also serves as the node that links the borrowed memory into the pool's
    // extension list.
    EXPECT_EQ(pool.p->ext_head, reinterpret_cast<mem2_ext*>(outer));
    EXPECT_EQ(pool.p->n_borrow, 1u);
    // The pool is charged for the inner block only; the outer 56 bytes do not appear in its
    // totals.
    EXPECT_EQ(pool.p->total_size, total0 + needed);
    EXPECT_EQ(pool.p->reserved, res0 + needed);
    void* q = mem2_malloc_ex(nullptr, pool.p, 64, 0, __FILE__, __LINE__); // still served by the buffer
    EXPECT_EQ(mem2_blk_get(q)->borrowed, 0);
    mem2_free(nullptr, p);
    // Freeing a borrowed block takes its node off the list again, so nothing of it stays with the
    // pool.
    EXPECT_EQ(pool.p->extend_list_len, 0u);
    EXPECT_EQ(pool.p->total_size, total0);
    mem2_free(nullptr, q);
    EXPECT_EQ(pool.p->reserved, res0);

    // A caller's buffer must hold the record and the control block; a rest
    // of 128 bytes after them is no area and counts as reserved.
    alignas(16) static uint8_t least[328 + MEM3_CTL_SIZE + 136];
    // Eight bytes short of the record plus the control block, so creation fails.
    EXPECT_EQ(mem2_pool_create_low(nullptr, nullptr, "LEAST", 328 + MEM3_CTL_SIZE - 8, 0, 0, 0, 0, least,
                                   __FILE__, __LINE__),
              nullptr);
    mem2_pool* lp = mem2_pool_create_low(nullptr, nullptr, "LEAST", 328 + MEM3_CTL_SIZE, 0, 0, 0, 0, least,
                                         __FILE__, __LINE__);
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(lp->reserved, uint64_t{MEM3_CTL_SIZE});
    mem2_pool_destroy(nullptr, lp);
    lp = mem2_pool_create_low(nullptr, nullptr, "LEAST", 328 + MEM3_CTL_SIZE + 128, 0, 0, 0, 0, least, __FILE__,
                              __LINE__);
    // The 128 bytes left over are too few for an area and are booked as reserved, so they cannot
    // be handed out.
    EXPECT_EQ(lp->reserved, uint64_t{MEM3_CTL_SIZE} + 128);
    mem2_pool_destroy(nullptr, lp);
    lp = mem2_pool_create_low(nullptr, nullptr, "LEAST", 328 + MEM3_CTL_SIZE + 136, 0, 0, 0, 0, least, __FILE__,
                              __LINE__);
    // With 136 bytes left over there is an area, and the reserved count is back to the control
    // block alone.
    EXPECT_EQ(lp->reserved, uint64_t{MEM3_CTL_SIZE});
    mem2_pool_destroy(nullptr, lp);

    // A pool in a caller's buffer that may not grow returns NULL.
    alignas(16) static uint8_t buf[328 + 16384];
    mem2_pool* cp = mem2_pool_create_low(nullptr, nullptr, "CALLER", sizeof buf, 0, 0, 0, 0, buf, __FILE__,
                                         __LINE__);
    ASSERT_EQ(cp, reinterpret_cast<mem2_pool*>(buf));
    EXPECT_EQ(cp->org_size, sizeof buf - 328);
    cp->extend_size = 0;
    // 20000 bytes exceed the 16384-byte buffer and growth is off. The earlier pool, which had its
    // own memory, borrowed in this position.
    EXPECT_EQ(mem2_malloc_ex(nullptr, cp, 20000, 0, __FILE__, __LINE__), nullptr);
    void* small = mem2_malloc_ex(nullptr, cp, 100, 0, __FILE__, __LINE__);
    EXPECT_NE(small, nullptr);
    mem2_free(nullptr, small);
    mem2_pool_destroy(nullptr, cp);
}

TEST_F(Mem2, BackupPoolWhenBorrowingFails)
{
    // The size equals the target, so together with the hard limit the request of about 100 KB
    // cannot be met here.
    Pool share("SHARE POOL 000", 0x10000, 0x10000, 0x10000);
    share.p->hard_limit = 1; // refuses anything past its target
    share.p->global_share = 1;
    // 0x40000 = 262144 bytes, enough to serve the request without growing.
    Pool bak("BACKUP POOL", 0x40000, 0x10000);
    Pool pool("USER", 0x10000, 0x10000);
    pool.p->extend_size = 0;
    g_share_pool = share.p;
    g_bak_pool = bak.p;
    void* p = mem2_malloc_ex(nullptr, pool.p, 100000, 0, __FILE__, __LINE__);
    // The globals are cleared before the ASSERT, which may leave the test; otherwise they would
    // point at pools that are destroyed on the way out.
    g_share_pool = nullptr;
    g_bak_pool = nullptr;
    ASSERT_NE(p, nullptr);
    // The header names the pool that really served the block, so the later free goes to the backup
    // pool and not to the one that was asked.
    EXPECT_EQ(mem2_blk_get(p)->pool, bak.p);
    EXPECT_EQ(mem2_pool_is_overflow(pool.p), 1);
    EXPECT_EQ(mem2_pool_is_share_pool(share.p), 1);
    EXPECT_EQ(mem2_pool_is_share_pool(pool.p), 0);
    mem2_free(nullptr, p);
    Pool almost("SHARE POOX", 0x10000, 0x10000);
    EXPECT_EQ(mem2_pool_is_share_pool(almost.p), 0); // all ten characters count
}

// A pool with the hard-limit flag refuses what would pass its target and
// takes what reaches it exactly.
TEST_F(Mem2, HardLimitAtTheTarget)
{
    Pool pool("HARD", 0x10000, 0x10000, 0x20000);
    pool.p->hard_limit = 1;
    void* a = mem2_malloc_ex2(nullptr, pool.p, 0x10000, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    // The limit counts requested bytes: 0x10000 + 0x10001 = 0x20001 is one past the target, while
    // the next request reaches 0x20000 exactly.
    EXPECT_EQ(mem2_malloc_ex2(nullptr, pool.p, 0x10001, __FILE__, __LINE__), nullptr);
    void* b = mem2_malloc_ex2(nullptr, pool.p, 0x10000, __FILE__, __LINE__);
    EXPECT_NE(b, nullptr);
    // The sum is exactly the two requests, so this call adds no 8 bytes for a stored pointer, and
    // the blocks are released through the matching free.
    EXPECT_EQ(pool.p->req_bytes, 0x20000u);
    EXPECT_EQ(mem2_malloc_ex2(nullptr, pool.p, 1, __FILE__, __LINE__), nullptr);
    mem2_free_without_protect(nullptr, a);
    mem2_free_without_protect(nullptr, b);
}

// The size of a new extension, worked out by hand: twice the newest area (at
// most 64 MiB), at least the step, at least needed + 4096 + rounding; a power
// of two below 128 MiB; past the size target it is an extra area.
TEST_F(Mem2, ExtensionSizeTable)
{
    const uint64_t MiB = 1 << 20;
    // Each row gives the pool's size, step and target, the bytes needed, then the expected area
    // and whether it is extra. The rounding part is 1/32 of the power of two at or below the need:
    // 2048 for 126000 and 4 MiB for 128 MiB, less 1. For 126000 that makes 132143, just over
    // 131072, so the area becomes 262144. In the last two rows the target counts the 56-byte area
    // header too: 65536 + 131072 + 56 = 196664 is reached, 196663 is passed.
    struct {
        uint64_t size, step, target, needed, ext;
        int extra;
        const char* why;
    } cases[] = {
        {0x10000, 0x10000, 0, 1000, 0x20000, 0, "twice the pool"},
        {0x10000, MiB, 0, 1000, MiB, 0, "at least the step"},
        {0x10000, 0x10000, 0, 126000, 0x40000, 0, "126000 + 4096 + 2047 passes 128 KiB: rounded up"},
        {64 * MiB, 0x10000, 0, 1000, 64 * MiB, 0, "doubling stops at 64 MiB"},
        {0x10000, 0x10000, 0, 128 * MiB, 128 * MiB + 4096 + 4 * MiB - 1, 0, "128 MiB and more: not rounded"},
        {0x10000, 0x10000, 0x10000 + 0x20000 + 56, 1000, 0x20000, 0, "reaches the target exactly"},
        {0x10000, 0x10000, 0x10000 + 0x20000 + 55, 1000, 0x20000, 1, "passes it: extra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh pool per row is needed because an earlier extension would change what doubling
        // starts from.
        Pool pool("EXT", c.size, c.step, c.target);
        ASSERT_NE(pool.p, nullptr);
        // Extending directly, without an allocation, keeps needed exactly as the table gives it.
        ASSERT_EQ(mem2_extend_if_necessary(nullptr, pool.p, c.needed, __FILE__, __LINE__), 0);
        ASSERT_NE(pool.p->ext_tail, nullptr);
        EXPECT_EQ(static_cast<uint64_t>(pool.p->ext_tail->size), c.ext);
        EXPECT_EQ(mem3_tlsf_is_eblk_extra_share(reinterpret_cast<uint8_t*>(pool.p->ext_tail) + 56, 'e'), c.extra);
    }
}

TEST_F(Mem2, ClearKeepsExtensionsAndEmptiesThePool)
{
    Pool pool("CLEAR", 0x10000, 0x10000);
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i)
        blocks.push_back(mem2_malloc_ex(nullptr, pool.p, 4000, 0, __FILE__, __LINE__));
    // 40 blocks of 4000 + 8 + 56 bytes make 162560, more than the 65536-byte buffer, so the pool
    // must have grown.
    ASSERT_GE(pool.p->extend_list_len, 1u);
    uint32_t exts = pool.p->extend_list_len;
    uint64_t total = pool.p->total_size;
    // The old block pointers are dead after this and must not be freed one by one.
    mem2_pool_clear(nullptr, pool.p);
    EXPECT_EQ(pool.p->extend_list_len, exts);
    EXPECT_EQ(pool.p->total_size, total);
    EXPECT_EQ(pool.p->req_bytes, 0u);
    EXPECT_STREQ(pool.p->name, "CLEAR");
    // All of it is free again: the same blocks fit without a new extension.
    for (int i = 0; i < 40; ++i)
        EXPECT_NE(mem2_malloc_ex(nullptr, pool.p, 4000, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(pool.p->extend_list_len, exts);
    // Destroying frees blocks that were never freed (checked by LeakSanitizer).
}

// Host call-backs: accounting of pool memory, the leak registry and the
// status hook, each called only when installed.
struct HookLog {
    int64_t acct_sum = 0;
    int leak_adds = 0, leak_removes = 0, gone = 0;
    // Serves as the leak record that leak_add returns; its second word, 77, turns up as leak_id in
    // the block header and comes back in leak_remove.
    int64_t leak_rec[2] = {0, 77};
};
// The hooks are plain function pointers, so their lambdas can capture nothing and reach the log
// through this global.
HookLog* g_log = nullptr;

TEST_F(Mem2, HostHooksWhenInstalled)
{
    EXPECT_EQ(mem_sys_get_status_low(), -1);
    HookLog log;
    g_log = &log;
    // The whole hook table is copied, so a single assignment at the end undoes all the changes
    // below.
    mem2_hook saved = g_mem2_hook;
    g_mem2_hook.accounting = [](void*, int64_t d) { g_log->acct_sum += d; };
    // What this returns becomes the pool's registry handle, which leak_add checks on receipt.
    g_mem2_hook.pool_create = []() -> void* { return g_log; };
    g_mem2_hook.leak_add = [](void* reg, mem2_pool*, const char*, int32_t, mem2_blk*, int64_t, int64_t,
                              void*) -> void* {
        EXPECT_EQ(reg, g_log);
        g_log->leak_adds++;
        return g_log->leak_rec;
    };
    g_mem2_hook.leak_remove = [](void* reg, void* rec, int64_t, int64_t, int32_t id) {
        EXPECT_EQ(rec, g_log->leak_rec);
        EXPECT_EQ(id, 77);
        g_log->leak_removes++;
    };
    g_mem2_hook.pool_gone = [](void* reg, mem2_pool*) { g_log->gone++; };
    mem_dll_hook_init([](int32_t v) { return v * 5; }, nullptr, nullptr);

    mem2_pool* p = mem2_pool_create_low(nullptr, nullptr, "HOOKED", 0x10000, 0x10000, 0, 0, 0, nullptr,
                                        __FILE__, __LINE__);
    EXPECT_EQ(mem2_pool_leak_checked(p), 1);
    // Only the 64 KiB buffer is charged to the host, without the pool's 328-byte record.
    EXPECT_EQ(log.acct_sum, 0x10000);
    void* b = mem2_malloc_ex(nullptr, p, 200000, 0, __FILE__, __LINE__); // extends
    EXPECT_EQ(mem2_blk_get(b)->leak_id, 77);
    EXPECT_EQ(log.acct_sum, int64_t(p->total_size));
    // The block is freed while the registry is still attached, so its leak record is removed
    // through the hook.
    mem2_free(nullptr, b);
    mem2_pool_set_regsys(nullptr, p, nullptr);
    EXPECT_EQ(mem2_pool_leak_checked(p), 0);
    mem2_pool_destroy(nullptr, p);
    EXPECT_EQ(log.acct_sum, 0);
    EXPECT_EQ(log.leak_adds, 1);
    EXPECT_EQ(log.leak_removes, 1);
    // Detaching the registry and then destroying the pool reports the pool as gone once, not
    // twice.
    EXPECT_EQ(log.gone, 1);
    // The status hook is handed -1, the answer given without a hook, and multiplies it by 5.
    EXPECT_EQ(mem_sys_get_status_low(), -5);

    mem_dll_hook_init(nullptr, nullptr, nullptr);
    g_mem2_hook = saved;
    g_log = nullptr;
}

TEST_F(Mem2, PoolReallocCopiesTheSmallerLength)
{
    Pool pool("RE", 0x10000, 0x10000);
    auto* a = static_cast<char*>(mem2_realloc_ex(nullptr, pool.p, nullptr, 8, 0, __FILE__, __LINE__));
    memcpy(a, "abcdefgh", 8);
    auto* b = static_cast<char*>(mem2_realloc_ex(nullptr, pool.p, a, 3000, 8, __FILE__, __LINE__));
    EXPECT_EQ(memcmp(b, "abcdefgh", 8), 0);
    // 3000 + 8 bytes are on the books, so the old block was released by the reallocation.
    EXPECT_EQ(pool.p->req_bytes, 3008u);
    mem2_free(nullptr, b);
}

// ------------------------------------------------------------------ dump

class Dump : public memtest::MemSwitches {
protected:
    void SetUp() override
    {
        // The base fixture goes first here and last in TearDown, so the block is allocated and
        // freed under its settings.
        MemSwitches::SetUp();
        ASSERT_FALSE(dir.path.empty());
        path = dir.file("zvmemmagic.dmp");
        rvi::mem::set_dump_path(path.c_str());
        block = static_cast<uint8_t*>(mem_malloc_ex(nullptr, 10, __FILE__, __LINE__));
        hdr = mem2_blk_get(block);
    }
    void TearDown() override
    {
        mem_free(nullptr, block);
        rvi::mem::set_dump_path(nullptr);
        MemSwitches::TearDown();
    }
    // The dump is expected to be the whole block, 56 + 24 + 4 = 84 bytes, copied from its header
    // onwards.
    std::string raw() const { return std::string(reinterpret_cast<char*>(hdr), 84); }
    static void write_file(const std::string& p, const std::string& text)
    {
        FILE* f = fopen(p.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }
    // The dump file is exactly mode 0600 and holds the block.
    void expect_private_dump() const
    {
        struct stat st;
        // lstat does not follow links, so a link in the file's place fails the regular-file check.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask covers the set-user, set-group and sticky bits as well, so none of them may be
        // set either.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(memtest::read_file(path), raw());
    }

    memtest::TempDir dir;
    std::string path;
    uint8_t* block = nullptr;
    mem2_blk* hdr = nullptr;
};

TEST_F(Dump, NewFileIsOwnerOnlyAndHoldsTheBlock)
{
    // With an empty umask nothing is masked off, so the 0600 must come from the dump code itself.
    mode_t old = umask(0);
    mem2_blk_dump_to_tmp(hdr);
    umask(old);
    expect_private_dump();
}

TEST_F(Dump, ExistingOwnFileIsReplacedAndTightened)
{
    // 500 bytes are longer than the 84-byte dump, so a file that was overwritten without being cut
    // would show a tail of x.
    write_file(path, std::string(500, 'x'));
    chmod(path.c_str(), 0644);
    mem2_blk_dump_to_tmp(hdr);
    expect_private_dump();
}

TEST_F(Dump, NeverFollowsALink)
{
    std::string target = dir.file("victim");
    write_file(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    mem2_blk_dump_to_tmp(hdr);
    EXPECT_EQ(memtest::read_file(target), "keep");
    std::string dangling = dir.file("nowhere");
    unlink(path.c_str());
    // Creating a file through a dangling link would make its target appear, which the lstat below
    // would see.
    ASSERT_EQ(symlink(dangling.c_str(), path.c_str()), 0);
    mem2_blk_dump_to_tmp(hdr);
    struct stat st;
    EXPECT_NE(lstat(dangling.c_str(), &st), 0); // not created through the link
    // A hard link to another file of ours is refused as well.
    unlink(path.c_str());
    // A hard link looks like an ordinary file of the same owner; what sets it apart is its link
    // count of 2.
    ASSERT_EQ(link(target.c_str(), path.c_str()), 0);
    mem2_blk_dump_to_tmp(hdr);
    EXPECT_EQ(memtest::read_file(target), "keep");
}

TEST_F(Dump, RefusesSomeoneElsesFileAndNonFiles)
{
    write_file(path, "theirs");
    // Only root can give the file away. Without it the whole rest is skipped, including the FIFO
    // case, which needs no such right.
    if (geteuid() != 0 || chown(path.c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "needs root to hand the file to another user";
    }
    mem2_blk_dump_to_tmp(hdr);
    EXPECT_EQ(memtest::read_file(path), "theirs");
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO for writing normally waits for a reader, and there is none, so returning from
    // this call is itself the check.
    mem2_blk_dump_to_tmp(hdr); // neither blocks nor writes
}

// The child must write into this test's own directory, so these death
// tests fork without re-running the program (this program starts no threads).
TEST_F(Dump, DamagedTrailingGuardDumpsAndHalts)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    // Runs only in the forked child. The parent's copy of the block stays undamaged, so TearDown
    // can still free it.
    auto overrun = [this] {
        memtest::no_core_dump();
        block[16] = 0x5A; // one byte past 10 rounded up to 16
        mem_free(nullptr, block);
    };
    EXPECT_EXIT(overrun(), testing::KilledBySignal(SIGABRT), "");
    // The child's block: data start at +56 points at itself, the header's
    // guard matches its address, the trailing guard shows the damage.
    std::string d = memtest::read_file(path);
    ASSERT_EQ(d.size(), 84u);
    auto* h = reinterpret_cast<const uint8_t*>(d.data());
    // The first data word holds the data start in the child, so the header's address there is this
    // value less 56. The guard depends on that address and cannot be checked against the address
    // of the copy read here.
    uintptr_t child_data = load<uintptr_t>(h, 56);
    EXPECT_EQ(load<int64_t>(h, 0), 84);
    EXPECT_EQ(load<int32_t>(h, 40), guard_for(reinterpret_cast<void*>(child_data - 56)));
    // Byte 80 of the dump is the first guard byte, the one that block[16] reached: 56 + 8 + 16 =
    // 80.
    EXPECT_EQ(h[56 + 24], 0x5A);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(Dump, DamagedPoolGuardHalts)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    auto overrun = [] {
        memtest::no_core_dump();
        mem2_pool* p = mem2_pool_create_low(nullptr, nullptr, "CHK", 0x10000, 0x10000, 0, 0, 0, nullptr,
                                            __FILE__, __LINE__);
        mem2_pool_set_check(p, 0, 1);
        auto* b = static_cast<uint8_t*>(mem2_malloc_ex(nullptr, p, 8, 0, __FILE__, __LINE__));
        // A request for 8 bytes has no slack, so b[8] is the first byte of the trailing guard.
        // Flipping a bit changes it whatever its value was.
        b[8] ^= 1;
        mem2_free(nullptr, b);
    };
    EXPECT_EXIT(overrun(), testing::KilledBySignal(SIGABRT), "");
    // The pool and its block existed only in the child, so the parent checks just that a dump was
    // written.
    EXPECT_FALSE(memtest::read_file(path).empty());
}

} // namespace

}  // namespace rvi_t_mem2_pool_test

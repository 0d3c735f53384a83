// Arena heaps: block sizing, bump allocation, growth, rewinding to a mark,
// guarded records, caller buffers, parents, host pages and the registry.
#include "heap_test_util.h"
#include "mem/mem2_pool.h"
#include "os/os_mem.h"
#include "util/aq_print.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace rvi_t_heap_test { // own names: the test programs are unity builds

using heaptest::MemState;

namespace {

mem_heap* new_heap(uint32_t len = 0, int32_t zero = 0)
{
    return mem_heap_create_low2(nullptr, nullptr, nullptr, len, nullptr, __FILE__, __LINE__, zero, 0);
}

void* alloc(mem_heap* h, int32_t n) { return mem_heap_alloc_low(nullptr, h, n, 0, __FILE__, __LINE__); }

uint8_t* top(mem_heap* h) { return static_cast<uint8_t*>(mem_heap_get_heap_top(h)); }

} // namespace

TEST(HeapLayout, HeaderIs120Bytes)
{
    EXPECT_EQ(sizeof(mem_heap), 120u);
    EXPECT_EQ(offsetof(mem_heap, top), 44u);
    EXPECT_EQ(offsetof(mem_heap, total), 104u);
}

TEST(HeapBlockSize, Table)
{
    struct {
        uint32_t len, size;
    } cases[] = {
        {0, 212},     {1, 212},     {64, 212},    {88, 212},   // 88 + 120 fits in 212
        {89, 724},    {93, 724},    {100, 724},   {136, 724},  // a first block holds what was asked
        {137, 724},   {424, 724},   {425, 724},   {1448, 1748}, {1449, 1748}, {1636, 3796},
        {600, 724},                                     // 600 + 420 just below 1024
        {604, 1748},                                    // 604 + 420 = 1024: the next power
        {65536, 130772}, {1U << 30, (1U << 30) + 120}, // 2^30 and more: as it is
        {(1U << 30) - 120, 1U << 30},                   // exactly 2^30 with the header
        {(1U << 30) - 128, (1U << 31) - 300},           // 8 below it: still the series
        {0xFFFFFF80U, 0xFFFFFFF8U},                     // the largest block there is
        {0xFFFFFF81U, 0},                               // rounds past 2^32
        {0xFFFFFFFFU, 0},                               // no block can be that large
    };
    for (auto& c : cases) {
        EXPECT_EQ(mem_heap_calc_block_size(c.len), c.size) << c.len;
        if (c.size != 0) {
            EXPECT_GE(c.size - 120, (c.len + 7) & ~7U) << c.len;
        }
    }
}

TEST(Heap, FirstBlockAndGrowth)
{
    mem_heap* h = new_heap();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->size, 212u);
    EXPECT_EQ(h->top, 120u);
    EXPECT_EQ(h->n_blocks, 1u);

    // 88 bytes fit (requests go in steps of 8); the next byte needs a block
    // of calc(min(2 x 212, 64 MiB)) = 724.
    auto* a = static_cast<uint8_t*>(alloc(h, 88));
    EXPECT_EQ(a, reinterpret_cast<uint8_t*>(h) + 120);
    EXPECT_EQ(h->top, 208u);
    auto* b = static_cast<uint8_t*>(alloc(h, 1));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(h->n_blocks, 2u);
    EXPECT_EQ(h->current->size, 724u);
    EXPECT_EQ(b, reinterpret_cast<uint8_t*>(h->current) + 120);
    EXPECT_EQ(h->total, 212u + 724u);

    // Longer than twice the current block: calc(request + 120).
    auto* c = static_cast<uint8_t*>(alloc(h, 2000));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(h->current->size, mem_heap_calc_block_size(2000 + 120));
    EXPECT_EQ(mem_heap_get_size2(h), 212u + 724u + h->current->size);
    EXPECT_EQ(mem_heap_get_used(h), 208u + 128u + 2120u);
    memset(c, 0x5A, 2000);
    EXPECT_EQ(mem_heap_is_in_heap(h, c + 1999), 1);
    EXPECT_EQ(mem_heap_is_in_heap(h, c + 2000), 0);
    EXPECT_EQ(mem_heap_is_in_heap(h, a), 1);
    mem_heap_free(nullptr, h);
}

// A new block takes twice the current one (at most 64 MiB) or, for a longer
// request, the request and a header; sizes worked out by hand.
TEST(HeapGrowth, Table)
{
    struct {
        uint32_t first_len, request, block;
        const char* why;
    } cases[] = {
        {0, 1, 724, "twice 212 is 424: calc(424)"},
        {0, 2000, 3796, "longer than twice: calc(2000 + 120)"},
        {0, 3600, 7892, "calc(3600 + 120): 3720 + 420 passes 4096"},
        {100u << 20, 8, 134217428, "twice 128 MiB is capped at 64 MiB: calc(64 MiB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        mem_heap* h = new_heap(c.first_len);
        ASSERT_NE(h, nullptr);
        uint32_t room = (h->size - 120) & ~7U;
        ASSERT_NE(alloc(h, static_cast<int32_t>(room)), nullptr);
        ASSERT_EQ(h->n_blocks, 1u);
        auto* p = static_cast<uint8_t*>(alloc(h, static_cast<int32_t>(c.request)));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(h->n_blocks, 2u);
        EXPECT_EQ(h->current->size, c.block);
        EXPECT_EQ(p, reinterpret_cast<uint8_t*>(h->current) + 120);
        EXPECT_EQ(h->total, uint64_t{h->size} + c.block);
        mem_heap_free(nullptr, h);
    }
}

TEST(Heap, LengthsZeroNegativeAndHuge)
{
    mem_heap* h = new_heap(4096);
    auto* p = static_cast<uint8_t*>(alloc(h, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(top(h), p + 8);
    EXPECT_EQ(alloc(h, -1), nullptr);
    EXPECT_EQ(h->n_blocks, 1u);
    EXPECT_EQ(mem_heap_alloc_low(nullptr, nullptr, 8, 0, __FILE__, __LINE__), nullptr);
    char* s = mem_heap_strdup(nullptr, h, "arena");
    EXPECT_STREQ(s, "arena");
    EXPECT_EQ(mem_heap_strdup(nullptr, h, nullptr), nullptr);
    mem_heap_free(nullptr, h);
}

TEST(Heap, NoGrowHeapFailsWhenFull)
{
    mem_heap* h = new_heap();
    h->no_grow = 1;
    EXPECT_NE(alloc(h, 88), nullptr);
    EXPECT_EQ(alloc(h, 1), nullptr);
    EXPECT_EQ(h->n_blocks, 1u);
    mem_heap_free(nullptr, h);
}

// Rewinding: the mark's block is kept whenever start <= mark <= top.
TEST(HeapRewind, Table)
{
    struct Case {
        const char* name;
        int before;   // bytes allocated before the mark is taken (8 at a time)
        int after;    // bytes allocated after it
        int blocks;   // blocks expected after the rewind
    } cases[] = {
        {"current top releases nothing", 40, 0, 1},
        {"mark inside the first block", 40, 32, 1},
        {"mark at an older block's top", 88, 16, 1},       // the mark is that block's very end
        {"four blocks added after the mark", 40, 6000, 1},
        {"mark in the second block", 200, 400, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mem_heap* h = new_heap();
        std::vector<uint8_t*> kept;
        for (int i = 0; i < c.before; i += 8) {
            auto* p = static_cast<uint8_t*>(alloc(h, 8));
            memset(p, i & 0xFF, 8);
            kept.push_back(p);
        }
        uint8_t* mark = top(h);
        mem_heap* mark_block = h->current;
        uint32_t blocks_at_mark = h->n_blocks;
        uint64_t total_at_mark = h->total;
        uint64_t expect = 0;
        for (int i = 0; i < c.after; i += 8)
            memset(alloc(h, 8), 0xEE, 8);
        for (mem_heap* b = h->current; b != mark_block; b = b->older)
            expect += b->size;
        if (h->current == mark_block)
            expect = static_cast<uint64_t>(top(h) - mark);
        else
            expect += static_cast<uint64_t>(reinterpret_cast<uint8_t*>(mark_block) + mark_block->top - mark);

        EXPECT_EQ(mem_heap_free_heap_top(nullptr, h, mark), expect);
        EXPECT_EQ(top(h), mark);
        EXPECT_EQ(h->current, mark_block);
        EXPECT_EQ(h->n_blocks, blocks_at_mark);
        EXPECT_EQ(h->n_blocks, static_cast<uint32_t>(c.blocks));
        EXPECT_EQ(h->total, total_at_mark);
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i][0], static_cast<uint8_t>((i * 8) & 0xFF));
        // Allocation goes on from the mark.
        if (mark_block->top + 8 <= mark_block->size) {
            EXPECT_EQ(alloc(h, 8), mark);
        }
        mem_heap_free(nullptr, h);
    }
}

TEST(HeapRewind, MarkAtStartOfNewerBlockFreesThatBlock)
{
    mem_heap* h = new_heap();
    alloc(h, 88);
    auto* first_in_second = static_cast<uint8_t*>(alloc(h, 64));
    uint32_t second_size = h->current->size;
    alloc(h, 64);
    ASSERT_EQ(h->n_blocks, 2u);
    EXPECT_EQ(mem_heap_free_heap_top(nullptr, h, first_in_second), second_size);
    EXPECT_EQ(h->n_blocks, 1u);
    EXPECT_EQ(h->current, h);
    EXPECT_EQ(h->top, 208u);
    mem_heap_free(nullptr, h);
}

TEST(HeapRewind, ForeignMarkChangesNothing)
{
    mem_heap* h = new_heap();
    alloc(h, 88);
    alloc(h, 500);
    uint8_t elsewhere[16];
    uint8_t* t = top(h);
    EXPECT_EQ(mem_heap_free_heap_top(nullptr, h, elsewhere), 0u);
    EXPECT_EQ(mem_heap_free_heap_top(nullptr, h, reinterpret_cast<uint8_t*>(h) + 8), 0u); // inside the header
    EXPECT_EQ(h->n_blocks, 2u);
    EXPECT_EQ(top(h), t);
    mem_heap_empty(nullptr, h);
    EXPECT_EQ(h->n_blocks, 1u);
    EXPECT_EQ(h->top, 120u);
    mem_heap_free(nullptr, h);
}

TEST(Heap, ZeroFillHeapHandsOutZeroedMemoryAgain)
{
    mem_heap* h = new_heap(1000, 1);
    EXPECT_EQ(h->zero_fill, 1);
    uint8_t* mark = top(h);
    auto* p = static_cast<uint8_t*>(alloc(h, 64));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p[i], 0);
    memset(p, 0xFF, 64);
    EXPECT_EQ(mem_heap_free_heap_top(nullptr, h, mark), 64u);
    auto* q = static_cast<uint8_t*>(alloc(h, 64));
    ASSERT_EQ(q, p);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(q[i], 0);
    auto* r = static_cast<uint8_t*>(alloc(h, 5000)); // a new zero-filled block
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(r[i], 0);
    mem_heap_free(nullptr, h);
}

TEST(Heap, CallerBuffer)
{
    alignas(8) uint8_t buf[1000];
    mem_heap* h = mem_heap_create_low2(nullptr, nullptr, nullptr, sizeof buf, buf, __FILE__, __LINE__, 0, 0);
    ASSERT_EQ(reinterpret_cast<uint8_t*>(h), buf);
    EXPECT_EQ(h->size, (1000u - 9) & ~7U);
    EXPECT_EQ(h->caller_buf, 1);
    EXPECT_NE(alloc(h, 800), nullptr);
    EXPECT_NE(alloc(h, 64), nullptr); // 800 + 64 fill the 984 - 120 bytes exactly
    EXPECT_EQ(h->n_blocks, 1u);
    EXPECT_EQ(h->top, h->size);
    EXPECT_NE(alloc(h, 800), nullptr); // grows into memory of its own
    EXPECT_EQ(h->n_blocks, 2u);
    mem_heap_free(nullptr, h); // frees the second block, leaves the buffer

    // An unaligned buffer starts at the next 8-byte boundary.
    h = mem_heap_block_init_low(buf + 3, 500, 0, 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(h), buf + 8);
    EXPECT_EQ(h->size, (500u - 9) & ~7U);
    EXPECT_EQ(mem_heap_block_init_low(buf, 100, 0, 0), nullptr); // too short for a header
    EXPECT_EQ(mem_heap_block_init_low(buf, 128, 0, 0), nullptr); // 119 after the alignment slack
    h = mem_heap_block_init_low(buf, 129, 0, 0);                 // a header and no room
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->size, 120u);

    // Length 0: an empty header; the first allocation adds a block.
    h = mem_heap_create_low2(nullptr, nullptr, nullptr, 0, buf, __FILE__, __LINE__, 0, 0);
    EXPECT_EQ(h->size, 120u);
    auto* p = static_cast<uint8_t*>(alloc(h, 16));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(h->n_blocks, 2u);
    uint32_t added = h->current->size;
    EXPECT_EQ(mem_heap_free_heap_top(nullptr, h, reinterpret_cast<uint8_t*>(h) + 120), added);
    EXPECT_EQ(h->n_blocks, 1u);
    mem_heap_free(nullptr, h);
}

TEST_F(MemState, HeapAccountingAndStatementHandle)
{
    install_host(8192);
    int handle = 0, other = 0;
    mem_heap* h = mem_heap_create_low2(nullptr, &handle, nullptr, 0, nullptr, __FILE__, __LINE__, 0, 0);
    alloc(h, 88);
    alloc(h, 3000);
    EXPECT_EQ(log_.acct[&handle], static_cast<int64_t>(h->total));
    EXPECT_EQ(mem_heap_set_stmt(nullptr, h, &other), &handle);
    EXPECT_EQ(log_.acct[&other], static_cast<int64_t>(h->total));
    EXPECT_EQ(mem_heap_set_stmt(nullptr, h, nullptr), &other);
    EXPECT_EQ(log_.acct[&other], 0);
    EXPECT_EQ(mem_heap_set_stmt(nullptr, h, &handle), nullptr);
    int64_t before = log_.acct[&handle];
    int64_t second = h->current->size;
    mem_heap_empty(nullptr, h);
    EXPECT_EQ(log_.acct[&handle], before - second);
    mem_heap_free(nullptr, h);
    EXPECT_EQ(log_.acct[&handle], before - second - 212);

    // A caller buffer is not counted, neither at creation nor when the
    // statement handle changes; the blocks added to it are.
    alignas(8) uint8_t buf[512];
    h = mem_heap_create_low2(nullptr, &other, nullptr, sizeof buf, buf, __FILE__, __LINE__, 0, 0);
    EXPECT_EQ(log_.acct[&other], 0);
    alloc(h, 1000);
    const int64_t grown = h->current->size;
    EXPECT_EQ(log_.acct[&other], grown);
    int third = 0;
    EXPECT_EQ(mem_heap_set_stmt(nullptr, h, &third), &other);
    EXPECT_EQ(log_.acct[&third], grown);
    EXPECT_EQ(mem_heap_set_stmt(nullptr, h, nullptr), &third);
    EXPECT_EQ(log_.acct[&third], 0);
    mem_heap_free(nullptr, h);
}

TEST_F(MemState, HostBufferPages)
{
    install_host(4096);
    // Mode 2 prefers a host page for requests that fit one.
    mem_heap* h = new_heap();
    h->mode = 2;
    alloc(h, 88);
    auto* p = static_cast<uint8_t*>(alloc(h, 100));
    ASSERT_EQ(log_.pages.size(), 1u);
    EXPECT_EQ(reinterpret_cast<void*>(h->current), log_.pages[0]);
    EXPECT_EQ(h->current->host_page, 1);
    EXPECT_EQ(h->current->size, 4096u - 16);
    memset(p, 1, 100);
    alloc(h, 5000); // too long for a page: an ordinary block
    EXPECT_EQ(log_.pages.size(), 1u);
    mem_heap_free(nullptr, h);
    EXPECT_EQ(log_.page_frees, 1);
    // A page of 4096 takes a request of 4096 - 136 with its header.
    for (auto [n, on_page] : {std::pair{3960, true}, std::pair{3961, false}}) {
        h = new_heap();
        h->mode = 2;
        alloc(h, 88);
        alloc(h, n);
        EXPECT_EQ(h->current->host_page, on_page ? 1 : 0) << n;
        mem_heap_free(nullptr, h);
    }
    log_.pages.clear();
    log_.page_frees = 0;

    // Mode 1 falls back on a page when the parent has nothing left.
    mem_heap* parent_heap = new_heap(8192);
    parent_heap->no_grow = 1;
    rt_memobj parent;
    rt_memobj_init(&parent, RT_MEMOBJ_HEAP, parent_heap);
    h = mem_heap_create_low2(nullptr, nullptr, &parent, 7000, nullptr, __FILE__, __LINE__, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(mem_heap_is_in_heap(parent_heap, h));
    h->mode = 1;
    ASSERT_NE(alloc(h, static_cast<int32_t>((h->size - 120) & ~7U)), nullptr);
    EXPECT_NE(alloc(h, 64), nullptr);
    EXPECT_EQ(log_.pages.size(), 1u);
    mem_heap_free(nullptr, h);
    EXPECT_EQ(log_.page_frees, 1);
    // A first block the parent cannot give comes from a page, 24 bytes short.
    h = mem_heap_create_low2(nullptr, nullptr, &parent, 10000, nullptr, __FILE__, __LINE__, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->host_page, 1);
    EXPECT_EQ(h->size, 4096u - 24);
    mem_heap_free(nullptr, h);
    EXPECT_EQ(log_.page_frees, 2);
    mem_heap_free(nullptr, parent_heap);
}

TEST(Heap, SystemHeapExtendsFromOsMalloc)
{
    mem_heap* b = mem_heap_block_create_low_from_os(nullptr, nullptr, 64, __FILE__, 0, 1, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size, 212u);
    EXPECT_EQ(b->system, 1);
    EXPECT_EQ(b->os_free, 1);
    EXPECT_EQ(b->zero_fill, 1);
    os_free(b);

    mem_heap* h = new_heap();
    h->system = 1;
    alloc(h, 88);
    alloc(h, 64);
    EXPECT_EQ(h->current->os_free, 1);
    EXPECT_EQ(h->current->size, 724u);
    mem_heap_free(nullptr, h); // each block back to its own source
}

TEST(Heap, BlocksFromAPoolObjectGoBackToThePool)
{
    rt_memobj* pool_obj = rt_memobj_mem2_pool_create_low(nullptr, nullptr, "HEAP PARENT", 0x10000, 0x10000, 0,
                                                          0, 0, nullptr, __FILE__, __LINE__);
    ASSERT_NE(pool_obj, nullptr);
    auto* pool = static_cast<mem2_pool*>(pool_obj->target);
    uint64_t reserved = pool->reserved;
    mem_heap* h = mem_heap_create_low2(nullptr, nullptr, pool_obj, 100, nullptr, __FILE__, __LINE__, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mem2_blk_get(h)->pool, pool);
    alloc(h, 3000);
    EXPECT_GT(pool->reserved, reserved);
    EXPECT_EQ(mem_heap_mem_overflow(h), 0);

    // A pool that cannot grow and a share pool that refuses: the next block
    // comes from the backup pool, and the heap says so.
    mem2_pool* share = mem2_pool_create_low(nullptr, nullptr, "SHARE POOL 000", 0x10000, 0x10000, 0x10000, 0, 0,
                                            nullptr, __FILE__, __LINE__);
    share->hard_limit = 1;
    share->global_share = 1;
    mem2_pool* bak = mem2_pool_create_low(nullptr, nullptr, "BACKUP POOL", 0x100000, 0x10000, 0, 0, 0, nullptr,
                                          __FILE__, __LINE__);
    pool->extend_size = 0;
    g_share_pool = share;
    g_bak_pool = bak;
    EXPECT_NE(alloc(h, 200000), nullptr);
    g_share_pool = nullptr;
    g_bak_pool = nullptr;
    EXPECT_EQ(mem2_blk_get(h->current)->pool, bak);
    EXPECT_EQ(mem_heap_mem_overflow(h), 1);
    mem_heap_free(nullptr, h);
    EXPECT_EQ(pool->reserved, reserved);
    rt_memobj_destroy(nullptr, pool_obj);
    mem2_pool_destroy(nullptr, bak);
    mem2_pool_destroy(nullptr, share);
}

TEST(HeapGuarded, RecordLayoutAndChecks)
{
    mem_heap* h = new_heap(1000);
    h->guard = 1; // as a heap of a checked share pool would be
    auto* p = static_cast<uint8_t*>(alloc(h, 10));
    uint8_t* rec = p - 8;
    EXPECT_EQ(rec, reinterpret_cast<uint8_t*>(h) + 120);
    EXPECT_EQ(h->top, 120u + 24u); // 10 bytes take 24
    uint32_t g = static_cast<uint32_t>(((reinterpret_cast<uintptr_t>(rec) >> 8) & 0xFFFF) + 764741555);
    uint32_t w0, len, w1;
    memcpy(&w0, rec, 4);
    memcpy(&len, rec + 4, 4);
    memcpy(&w1, rec + 18, 4);
    EXPECT_EQ(w0, g);
    EXPECT_EQ(len, 10u);
    EXPECT_EQ(w1, g);
    memset(p, 0x11, 10);
    EXPECT_NE(alloc(h, 100), nullptr);
    EXPECT_EQ(mem_heap_validate(nullptr, h), 1);
    mem_heap_block_check(h);
    // Rewind checks the records it drops and leaves the newest one checkable.
    EXPECT_EQ(mem_heap_free_heap_top(nullptr, h, p + 16), 112u);
    EXPECT_NE(alloc(h, 8), nullptr);
    mem_heap_free(nullptr, h);
}

// A guarded record is the guard, the length, the data and the guard again,
// rounded up to 8.
TEST(HeapGuarded, StepTable)
{
    struct {
        int32_t len;
        uint32_t step;
    } cases[] = {{0, 16}, {4, 16}, {5, 24}, {10, 24}, {12, 24}, {13, 32}};
    for (const auto& c : cases) {
        mem_heap* h = new_heap(1000);
        h->guard = 1;
        auto* p = static_cast<uint8_t*>(alloc(h, c.len));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(h->top, 120u + c.step) << c.len;
        memset(p, 0x33, c.len == 0 ? 1 : static_cast<size_t>(c.len));
        EXPECT_NE(alloc(h, 8), nullptr); // checks the record just made
        mem_heap_free(nullptr, h);
    }
}

TEST(HeapGuardedDeathTest, WritePastTheDataStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto write_11th = [](bool free_after) {
        memtest::no_core_dump();
        aq_enable_print();
        mem_heap* h = new_heap(1000);
        h->guard = 1;
        auto* p = static_cast<uint8_t*>(alloc(h, 10));
        // Flip the byte: the guard word follows the record's address, so a fixed
        // byte is sometimes the very byte already there and changes nothing.
        p[10] = static_cast<uint8_t>(~p[10]);
        if (free_after)
            mem_heap_free(nullptr, h);
        else
            alloc(h, 8);
    };
    EXPECT_DEATH(write_11th(false), "Server MAGIC check error at file :.*heap.cpp line:[0-9]+\n.*System Halt!");
    EXPECT_DEATH(write_11th(true), "Server MAGIC check error");
    // The current block has no record of its own after a rewind to its top:
    // the next allocation checks the older block's newest record.
    EXPECT_DEATH(
        {
            memtest::no_core_dump();
            aq_enable_print();
            mem_heap* h = new_heap(1000);
            h->guard = 1;
            auto* a = static_cast<uint8_t*>(alloc(h, 10));
            alloc(h, 2000); // a second block
            a[10] = static_cast<uint8_t>(~a[10]);
            uint8_t* mark = top(h);
            alloc(h, 8);
            mem_heap_free_heap_top(nullptr, h, mark);
            alloc(h, 8);
        },
        "Server MAGIC check error");
}

TEST_F(MemState, GuardedHeapFromACheckedSharePool)
{
    ASSERT_NE(mem2_share_pool_create_2(nullptr, 1, 0, 1, 0, 1), nullptr);
    g_share_pool->magic_checked = 1;
    mem_heap* h = new_heap();
    EXPECT_EQ(h->guard, 1);
    EXPECT_EQ(mem2_blk_get(h)->pool, g_share_pool); // blocks from the share pool
    alloc(h, 10);
    alloc(h, 400);
    mem_heap_mem_blk_check(nullptr, h);
    mem_heap_free(nullptr, h);
    g_share_pool->magic_checked = 0;
    mem2_share_bak_pools_destroy(nullptr);
    EXPECT_EQ(g_share_pool, nullptr);
}

TEST_F(MemState, GuardPageAfterEveryBlock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_mem2_magic_check = 3;
    g_mem2_page_size = static_cast<int32_t>(sysconf(_SC_PAGESIZE));
    mem_heap* h = new_heap(5000);
    EXPECT_EQ(h->protect, 1);
    uintptr_t pg = static_cast<uintptr_t>(g_mem2_page_size);
    auto* page = reinterpret_cast<volatile uint8_t*>((reinterpret_cast<uintptr_t>(h) + h->size + pg - 1) & ~(pg - 1));
    EXPECT_DEATH(
        {
            memtest::no_core_dump();
            page[0] = 1;
        },
        "");
    alloc(h, 5000);
    EXPECT_EQ(h->current->protect, 1);
    mem_heap_free(nullptr, h); // pages made accessible again before the memory goes back
}

TEST_F(MemState, GuardPagesOfPoolBlocksGoInThePoolsTable)
{
    g_mem2_magic_check = 3;
    g_mem2_page_size = static_cast<int32_t>(sysconf(_SC_PAGESIZE));
    rt_memobj* po = rt_memobj_mem2_pool_create_low(nullptr, nullptr, "GUARDED", 0x40000, 0x10000, 0, 0, 0,
                                                    nullptr, __FILE__, __LINE__);
    auto* pool = static_cast<mem2_pool*>(po->target);
    void** table = pool->mp_table; // reserved by the pool at this level
    ASSERT_NE(table, nullptr);

    // Without a table the pool's pages stay accessible.
    pool->mp_table = nullptr;
    mem_heap* h = mem_heap_create_low2(nullptr, nullptr, po, 100, nullptr, __FILE__, __LINE__, 0, 0);
    EXPECT_EQ(h->protect, 0);
    mem_heap_free(nullptr, h);

    pool->mp_table = table;
    const uint32_t before = pool->n_mp; // the object's own block is guarded too
    h = mem_heap_create_low2(nullptr, nullptr, po, 100, nullptr, __FILE__, __LINE__, 0, 0);
    EXPECT_EQ(h->protect, 1);
    // the heap's page and the one of the pool block under it
    EXPECT_EQ(pool->n_mp, before + 2);
    // A heap inside that heap: its blocks are the parent's memory.
    rt_memobj parent;
    rt_memobj_init(&parent, RT_MEMOBJ_HEAP, h);
    mem_heap* inner = mem_heap_create_low2(nullptr, nullptr, &parent, 64, nullptr, __FILE__, __LINE__, 0, 0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->protect, 0);
    mem_heap_free(nullptr, inner);
    mem_heap_free(nullptr, h);
    EXPECT_EQ(pool->n_mp, before);
    rt_memobj_destroy(nullptr, po);
}

// A parent whose pool blocks carry the fill-check record of a checked pool.
static void* checked_alloc(void* env, void* pool, uint32_t len, const char* file, int32_t line)
{
    auto* p = static_cast<uint8_t*>(mem2_malloc_ex(env, static_cast<mem2_pool*>(pool), len + 64, 0, file, line));
    mem2_blk* h = mem2_blk_get(p);
    mem2_magic_leak_process(env, static_cast<mem2_pool*>(pool), nullptr, 2, 0, h, ((len + 7) & ~7LL) + 8, file,
                            line, nullptr);
    return p;
}

TEST(HeapXcode, DamagedFillCheckRecordStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [](bool damage) {
        mem2_pool* pool = mem2_pool_create_low(nullptr, nullptr, "CHECKED", 0x10000, 0x10000, 0, 0, 0, nullptr,
                                               __FILE__, __LINE__);
        mem2_pool_set_check(pool, 0, 2);
        rt_memobj parent;
        rt_memobj_init(&parent, RT_MEMOBJ_POOL, pool);
        parent.alloc = checked_alloc;
        mem_heap* h = mem_heap_create_low2(nullptr, nullptr, &parent, 64, nullptr, __FILE__, __LINE__, 0, 0);
        h->guard = 1;
        EXPECT_NE(h->xcode, nullptr);
        alloc(h, 16);
        if (damage)
            static_cast<uint8_t*>(h->xcode)[30] ^= 1; // a fill byte behind the record
        alloc(h, 16);
        mem_heap_free(nullptr, h);
        mem2_pool_destroy(nullptr, pool);
    };
    run(false);
    EXPECT_EXIT(
        {
            memtest::no_core_dump();
            run(true);
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST(HeapRegistry, RegisterWalkAndUnregister)
{
    mem_heap* off = mem_heap_create_low(nullptr, nullptr, nullptr, 0, nullptr, "a.cpp", 1, 0);
    EXPECT_EQ(mem_heap_in_lst(off), 0); // registry off: nothing registered
    EXPECT_EQ(mem_heap_reg("x", 1, off), nullptr);

    mem_heap_lst_init(1);
    EXPECT_EQ(mem_heap_get_inited(), 1);
    mem_heap* a = mem_heap_create_low(nullptr, nullptr, nullptr, 0, nullptr, "a.cpp", 10, 0);
    mem_heap* b = mem_heap_create_low(nullptr, nullptr, nullptr, 0, nullptr, "b.cpp", 20, 0);
    mem_heap* c = mem_heap_create_low2(nullptr, nullptr, nullptr, 0, nullptr, "c.cpp", 30, 0, 0);
    EXPECT_EQ(mem_heap_in_lst(a), 1);
    EXPECT_EQ(mem_heap_in_lst(c), 0);
    const char* file = nullptr;
    int32_t line = 0;
    mem_heap* got = nullptr;
    mem_heap_node* n = mem_heap_list_get_first(&file, &line, &got); // oldest first
    EXPECT_STREQ(file, "a.cpp");
    EXPECT_EQ(line, 10);
    EXPECT_EQ(got, a);
    n = mem_heap_list_get_next(n, &file, &line, &got);
    EXPECT_EQ(got, b);
    EXPECT_EQ(mem_heap_list_get_next(n, &file, &line, &got), nullptr);
    // The process-wide record: two registrations, b the newest, a the oldest.
    EXPECT_EQ(g_heap_info.inited, 1);
    EXPECT_EQ(g_heap_info.count, 2);
    EXPECT_EQ(g_heap_info.head, b->node);
    EXPECT_EQ(g_heap_info.tail, a->node);
    mem_heap_list_check();
    mem_heap_free(nullptr, a);
    EXPECT_EQ(mem_heap_list_get_first(nullptr, nullptr, &got), b->node);
    mem_heap_info_deinit(nullptr);
    EXPECT_EQ(mem_heap_get_inited(), 0);
    mem_heap_info_reinit();
    EXPECT_EQ(mem_heap_get_inited(), 1);
    mem_heap_free(nullptr, b);
    EXPECT_EQ(mem_heap_list_get_first(nullptr, nullptr, nullptr), nullptr);
    mem_heap_free(nullptr, c);
    mem_heap_lst_deinit();
    EXPECT_EQ(mem_heap_get_inited(), 0);
    mem_heap_free(nullptr, off);
    EXPECT_EQ(mem_heap_check(), 1);
}

TEST(Heap, InfoShow)
{
    mem_heap* h = new_heap();
    alloc(h, 40);
    aq_enable_print();
    testing::internal::CaptureStdout();
    mem_heap_info_show(h);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "mem_blk info<0>: blk_len = 212, blk_start = 120, blk_free = 52\n"
                   "heap_size = 212, blk_cnt = 1, heap_free = 52; heap_used = 160\n");
    mem_heap_free(nullptr, h);
}

}  // namespace rvi_t_heap_test

// The segmented growable hash: creation sizes, the reset invariant,
// extension up to its limits in every mode, failed allocations that change
// and leak nothing, and release.
#include "containers/dhash.h"

#include "mem/heap.h"
#include "tracking_memobj.h"

#include <gtest/gtest.h>

#include <map>

namespace rvi_t_dhash_test { // own names: the test programs are unity builds

namespace {

// A memory object that remembers the size of every live block.
struct sized_obj {
    // Creation tests look up a block by its address here and compare the length that was asked
    // for.
    rt_memobj mo{};
    std::map<void*, uint32_t> live;
    sized_obj()
    {
        mo.alloc = [](void*, void* target, uint32_t len, const char*, int32_t) -> void* {
            void* p = malloc(len);
            // Filling with a non-zero byte exposes any field or cell that creation relies on being
            // zero but does not clear.
            memset(p, 0xEE, len);
            static_cast<sized_obj*>(target)->live[p] = len;
            return p;
        };
        mo.free = [](void*, void* target, void* p) {
            static_cast<sized_obj*>(target)->live.erase(p);
            free(p);
        };
        // The callbacks get back to the map through this pointer, so the object must stay at its
        // address while a dhash uses it.
        mo.target = this;
        mo.type = RT_MEMOBJ_POOL;
    }
    // Blocks are left here only when a test stops early or a release misses some; freeing them
    // keeps one failure from adding a leak.
    ~sized_obj()
    {
        for (auto& kv : live)
            free(kv.first);
    }
};

// One creation request, n and max_cells, followed by the header values and aux size it must
// produce.
struct create_row {
    uint32_t n;
    uint32_t max_cells;
    uint32_t cells;
    uint16_t level;
    uint16_t max_ext;
    uint32_t aux_words; // 0: no aux
    const char* why;
};

// In the second row 200000 rounds down to 131072 = 2^17, and three doublings reach 2^20, so aux
// has 2^5 + 1 = 33 words. In the last row 65536 can double once to 2^17, while 2^18 would pass
// max_cells, so max_ext is 1.
const create_row kCreateRows[] = {
    {10, 0, 65536, 16, 0, 0, "small n: the power of two below 100,000"},
    {200000, 1u << 20, 131072, 17, 3, 33, "2^(2*3-1)+1 words of aux"},
    {131071, 0, 65536, 16, 0, 0, "just below a power of two"},
    {131072, 131072, 131072, 17, 0, 0, "max_cells no larger than the start"},
    {100000, 1, 65536, 16, 0, 0, "max_cells below 2"},
    {100000, (1u << 17) + 5, 65536, 16, 1, 3, "one extension: 2^1+1 words"},
};

TEST(Dhash, CreationSizes)
{
    for (const create_row& row : kCreateRows) {
        SCOPED_TRACE(row.why);
        sized_obj obj;
        dhash* d = dhash_create_in_memobj(nullptr, &obj.mo, row.n, row.max_cells);
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(row.cells, d->n_cells);
        EXPECT_EQ(row.level, d->level);
        EXPECT_EQ(0, d->n_ext);
        EXPECT_EQ(row.max_ext, d->max_ext);
        EXPECT_EQ(0u, d->seg[0].first);
        EXPECT_EQ(row.cells, d->seg[0].end);
        EXPECT_EQ(DHASH_MODE_MEMOBJ, d->alloc_mode);
        EXPECT_EQ(&obj.mo, d->memobj);
        EXPECT_EQ(0u, d->user1);
        EXPECT_EQ(0u, d->user2);
        // A slot is an 8-byte pointer and a cell is 16 bytes. Using at() also requires each array
        // to start its own live block, since an unknown address throws.
        EXPECT_EQ(uint64_t{row.cells} * 8, obj.live.at(d->slots[0]));
        EXPECT_EQ(uint64_t{row.cells} * 16, obj.live.at(d->cells[0]));
        if (row.aux_words == 0) {
            EXPECT_EQ(nullptr, d->aux);
            // The three blocks are the header, the slot array and the cell array.
            EXPECT_EQ(3u, obj.live.size());
        } else {
            ASSERT_NE(nullptr, d->aux);
            EXPECT_EQ(row.aux_words * 4, obj.live.at(d->aux));
        }
        dhash_table_free_by_memobj(nullptr, d, &obj.mo);
        EXPECT_TRUE(obj.live.empty()) << "segments, aux and header released";
    }
}

// After a reset, slot j of segment k points at cell j of the same segment, and that cell is empty.
// n_ext counts the segments added after segment 0, hence the inclusive bound.
void expect_reset_invariant(const dhash* d)
{
    for (uint32_t k = 0; k <= d->n_ext; ++k) {
        const uint32_t n = d->seg[k].end - d->seg[k].first;
        for (uint32_t j = 0; j < n; ++j) {
            ASSERT_EQ(&d->cells[k][j], d->slots[k][j]) << "segment " << k << " slot " << j;
            ASSERT_EQ(nullptr, d->cells[k][j].head);
            ASSERT_EQ(nullptr, d->cells[k][j].user);
        }
    }
}

// Starting from 65536 cells, a limit of 2^18 leaves room for exactly the two extensions made here,
// so the reset has three segments to restore.
TEST(Dhash, ResetPointsEverySlotAtItsOwnCell)
{
    dhash* d = dhash_create(nullptr, 10, 1u << 18);
    ASSERT_NE(nullptr, d);
    expect_reset_invariant(d);
    ASSERT_EQ(0, dhash_extend_low(nullptr, d));
    ASSERT_EQ(0, dhash_extend_low(nullptr, d));
    for (uint32_t k = 0; k <= d->n_ext; ++k) {
        const uint32_t n = d->seg[k].end - d->seg[k].first;
        // Both halves of the invariant are broken in every segment: the cells get non-null junk
        // and all slots point at one cell. A reset that skipped a segment would be noticed.
        memset(d->cells[k], 0x5A, uint64_t{n} * sizeof(hash_cell));
        for (uint32_t j = 0; j < n; ++j)
            d->slots[k][j] = &d->cells[0][0];
    }
    dhash_reset(d);
    expect_reset_invariant(d);
    dhash_table_free(nullptr, d);
}

// A dhash in each mode, with its memory source.
struct mode_case {
    const char* name;
    // Set only in heap mode; the destructor uses it to choose how to release the dhash.
    mem_heap* heap = nullptr;
    // Serves memobj mode only. Members are destroyed after the destructor body, so it is still
    // there when dhash_table_free hands blocks back to it.
    tracking_obj obj;
    dhash* d = nullptr;

    explicit mode_case(int mode, uint32_t max_cells)
        : name(mode == 0   ? "normal"
               : mode == 1 ? "heap"
                           : "memobj")
    {
        if (mode == DHASH_MODE_NORMAL) {
            d = dhash_create(nullptr, 100000, max_cells);
        } else if (mode == DHASH_MODE_HEAP) {
            heap = mem_heap_create_low(nullptr, nullptr, nullptr, 1024, nullptr, __FILE__, __LINE__, 0);
            d = dhash_create_in_heap(nullptr, heap, 100000, max_cells);
        } else {
            d = dhash_create_in_memobj(nullptr, &obj.mo, 100000, max_cells);
        }
    }
    ~mode_case()
    {
        // In heap mode the dhash lives inside the arena and goes with it, so it is not freed
        // separately.
        if (heap != nullptr)
            mem_heap_free(nullptr, heap);
        else
            dhash_table_free(nullptr, d);
    }
};

// The start is 65536 = 2^16 cells and the limit 2^19, which gives three extensions.
TEST(Dhash, ExtendsToMaxExtThenRefusesInEveryMode)
{
    for (int mode : {DHASH_MODE_NORMAL, DHASH_MODE_HEAP, DHASH_MODE_MEMOBJ}) {
        mode_case c(mode, 1u << 19);
        SCOPED_TRACE(c.name);
        ASSERT_NE(nullptr, c.d);
        dhash* d = c.d;
        ASSERT_EQ(3, d->max_ext);
        // Each new segment begins at the old cell count and is as long as everything before it:
        // the first covers 65536 to 131072, the last 262144 to 524288.
        const uint32_t starts[] = {65536, 131072, 262144};
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(0, dhash_extend_low(nullptr, d));
            const uint16_t k = static_cast<uint16_t>(i + 1);
            EXPECT_EQ(k, d->n_ext);
            EXPECT_EQ(16 + k, d->level);
            EXPECT_EQ(starts[i] * 2, d->n_cells);
            EXPECT_EQ(starts[i], d->seg[k].first);
            EXPECT_EQ(starts[i] * 2, d->seg[k].end);
            // A stride of 997 samples these large arrays cheaply; the last slot is checked
            // separately because the stride does not land on it.
            for (uint32_t j = 0; j < starts[i]; j += 997) {
                ASSERT_EQ(nullptr, d->slots[k][j]) << "new slots stay null";
                ASSERT_EQ(nullptr, d->cells[k][j].head);
            }
            ASSERT_EQ(nullptr, d->slots[k][starts[i] - 1]);
        }
        EXPECT_EQ(DHASH_NO_MORE_EXT, dhash_extend_low(nullptr, d));
        EXPECT_EQ(3, d->n_ext);
        EXPECT_EQ(1u << 19, d->n_cells);
        EXPECT_EQ(nullptr, d->slots[4]);
    }
}

// The segment arrays hold 64 entries and the count 2^31 cells: every mode
// refuses beyond them, whatever max_ext says.
TEST(Dhash, RefusesPast64SegmentsOr2To31CellsInEveryMode)
{
    for (int mode : {DHASH_MODE_NORMAL, DHASH_MODE_HEAP, DHASH_MODE_MEMOBJ}) {
        mode_case c(mode, 0);
        SCOPED_TRACE(c.name);
        dhash* d = c.d;
        ASSERT_NE(nullptr, d);
        const int calls = c.obj.calls;
        // The header is falsified below and put back at the end of each round, so that the release
        // sees the real segment count.
        const dhash saved = *d;

        // Raising max_ext puts the ordinary limit out of the way, so only the fixed limits can
        // refuse.
        d->max_ext = 1000;
        // With n_ext at 63, segments 0 to 63 fill all 64 entries.
        d->n_ext = 63;
        EXPECT_EQ(DHASH_NO_MORE_EXT, dhash_extend_low(nullptr, d)) << "a 65th segment";
        d->n_ext = 0;
        // Doubling 2^31 gives 2^32, which wraps to 0 in the 32-bit n_cells.
        d->n_cells = 1u << 31;
        d->level = 31;
        EXPECT_EQ(DHASH_NO_MORE_EXT, dhash_extend_low(nullptr, d)) << "2^32 cells";
        // The count itself could still double to 2^31, so this case gets past the limit checks.
        // The cell array would need 2^30 * 16 = 2^34 bytes, which cut to the allocator's 32-bit
        // length would be 0.
        d->n_cells = 1u << 30;
        d->level = 30;
        d->n_ext = 0;
        // 2^30 more cells are 16 GiB of cells: refused as memory, never wrapped.
        EXPECT_EQ(DHASH_OUT_OF_MEMORY, dhash_extend_low(nullptr, d));
        EXPECT_EQ(calls, c.obj.calls) << "a size the source cannot take is not requested";
        EXPECT_EQ(1u << 30, d->n_cells);
        EXPECT_EQ(nullptr, d->slots[1]);
        *d = saved;
    }
}

// An extension allocates the slot array and then the cell array; failing each in turn covers both
// the plain refusal and the one that must undo a first allocation.
TEST(Dhash, FailedExtensionChangesAndLeaksNothing)
{
    for (int fail_at : {0, 1}) {
        SCOPED_TRACE(fail_at == 0 ? "slot array" : "cell array");
        tracking_obj obj;
        dhash* d = dhash_create_in_memobj(nullptr, &obj.mo, 100000, 1u << 20);
        ASSERT_NE(nullptr, d);
        const size_t live = obj.live.size();
        const dhash saved = *d;
        // Calls are numbered from 0, so obj.calls is the number of the next one: adding 0 fails
        // the slot array, adding 1 the cell array.
        obj.fail_call = obj.calls + fail_at;
        EXPECT_EQ(DHASH_OUT_OF_MEMORY, dhash_extend_low(nullptr, d));
        // Comparing the whole struct also covers the segment table and the array pointers, not
        // only the counts.
        EXPECT_EQ(0, memcmp(&saved, d, sizeof saved)) << "header unchanged";
        EXPECT_EQ(live, obj.live.size()) << "the slot array is given back";
        EXPECT_EQ(0, obj.bad_frees);
        obj.fail_call = -1;
        EXPECT_EQ(0, dhash_extend_low(nullptr, d)) << "a later extension still works";
        dhash_table_free(nullptr, d);
        EXPECT_TRUE(obj.live.empty());
    }

    // An arena that may not grow: the memory stays with the arena.
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, 1024, nullptr, __FILE__, __LINE__, 0);
    dhash* d = dhash_create_in_heap(nullptr, heap, 10, 1u << 20);
    ASSERT_NE(nullptr, d);
    // Set only after creation, which itself needs the arena to grow for its arrays.
    heap->no_grow = 1;
    const dhash saved = *d;
    EXPECT_EQ(DHASH_OUT_OF_MEMORY, dhash_extend_low(nullptr, d));
    EXPECT_EQ(0, memcmp(&saved, d, sizeof saved));
    mem_heap_free(nullptr, heap);
}

// The limit of 2^20 matters: it allows extensions, so aux is allocated too and creation makes four
// requests. With no extensions there would be three, and the round with fail_at 3 would not fail.
TEST(Dhash, FailedCreationLeaksNothing)
{
    for (int fail_at = 0; fail_at < 4; ++fail_at) {
        tracking_obj obj;
        obj.fail_call = fail_at;
        EXPECT_EQ(nullptr, dhash_create_in_memobj(nullptr, &obj.mo, 10, 1u << 20)) << fail_at;
        EXPECT_TRUE(obj.live.empty()) << fail_at;
        EXPECT_EQ(0, obj.bad_frees);
    }
    EXPECT_EQ(nullptr, dhash_create_in_heap(nullptr, nullptr, 10, 0));
    EXPECT_EQ(nullptr, dhash_create_in_memobj(nullptr, nullptr, 10, 0));
}

TEST(Dhash, FreeByMemobjNeedsTargetAndFreeCall)
{
    tracking_obj obj;
    dhash* d = dhash_create_in_memobj(nullptr, &obj.mo, 10, 0);
    ASSERT_NE(nullptr, d);
    // The copy keeps the target but has no free callback, so the release must leave all three
    // blocks alone. That keeps d valid for the real release further down.
    rt_memobj no_free = obj.mo;
    no_free.free = nullptr;
    dhash_table_free_by_memobj(nullptr, d, &no_free);
    EXPECT_EQ(3u, obj.live.size());
    dhash_table_free_by_memobj(nullptr, nullptr, &obj.mo);
    dhash_table_free_by_memobj(nullptr, d, &obj.mo);
    EXPECT_TRUE(obj.live.empty());
    EXPECT_EQ(0, obj.bad_frees);
}

} // namespace

}  // namespace rvi_t_dhash_test

/*
 * Checks a two-level free-list allocator at three depths: class lookups against rules written out
 * plainly, exact header words in small areas, and a random workload against a model. The control
 * block sits at the front of a caller-supplied buffer and heads the free lists; the areas behind
 * it hold blocks, each with a 16-byte header before its data. Allocation takes a block from a list
 * and may split it, and freeing merges it with free neighbours and returns the merged block. The
 * tests read headers directly, so a change of block layout has to be carried over here.
 */
#include "mem/tlsf.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace rvi_t_tlsf_test { // own names: the test programs are unity builds

namespace {

// Offsets are relative to a block's data. At -8 lies the size word, with bit 0 for free and bit 1
// for previous block free; at -16 lies the area word. In a free block, 0 and 8 hold the next and
// previous list links.
uint64_t word_at(const void* d, int off)
{
    uint64_t v;
    memcpy(&v, static_cast<const uint8_t*>(d) + off, 8);
    return v;
}

// A control block plus room for one area, 8-aligned, owned by the test.
struct Arena {
    // aligned_alloc wants a size that is a multiple of the alignment, so 6504 + 100 = 6604 becomes
    // 6608. The length keeps the unrounded value that tests pass on.
    explicit Arena(uint64_t n) : len(n), mem(static_cast<uint8_t*>(aligned_alloc(16, (n + 15) & ~15ULL))) {}
    ~Arena() { free(mem); }
    uint64_t len;
    uint8_t* mem;
};

// A control block with a single area holding one free block of `data` bytes.
struct OneBlock : Arena {
    explicit OneBlock(uint64_t data) : Arena(MEM3_CTL_SIZE + data + MEM3_AREA_OVERHEAD)
    {
        // Passing just the control size leaves no room for an initial area, so the one added next
        // is the only one.
        ctl = mem3_tlsf_create(nullptr, mem, MEM3_CTL_SIZE, nullptr);
        EXPECT_EQ(mem3_tlsf_add_eblk(nullptr, ctl, mem + MEM3_CTL_SIZE, data + MEM3_AREA_OVERHEAD, 0),
                  data + MEM3_AREA_OVERHEAD);
    }
    mem3_tlsf* ctl;
};

TEST(Tlsf, ControlBlockLayout)
{
    // 4 bytes of first-level bitmap and 25 second-level bitmaps of 4 bytes make 104; 25 x 32 list
    // heads of 8 bytes add 6400.
    EXPECT_EQ(sizeof(mem3_tlsf), 6504u);
    EXPECT_EQ(offsetof(mem3_tlsf, sl_bitmap), 4u);
    EXPECT_EQ(offsetof(mem3_tlsf, heads), 104u);
}

TEST(Tlsf, RequestClasses)
{
    struct Case {
        uint64_t request;
        bool ok;
        int32_t fl, sl;
    } cases[] = {
        {1, true, 0, 4},    // rounded to the 32-byte minimum
        {33, true, 0, 5},   // 40 bytes
        {248, true, 0, 31}, // last small class
        {300, true, 1, 6},  // 304 looked up as 311
        {4096, true, 5, 0}, // 4096 + 127
        {249, true, 1, 0},  // 256: the first large class
        {0xFC000000ULL, true, 24, 31}, // looked up as 0xFFFFFFFF: the last class
        {0xFC000001ULL, false, 0, 0},  // 0xFC000008 looked up past 4 GiB
        {0, false, 0, 0},
        {0xFFFFFFF8ULL, false, 0, 0}, // moved past level 24
        {0x100000000ULL, false, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t fl = -1, sl = -1;
        EXPECT_EQ(rvi::mem::tlsf_search_class(c.request, &fl, &sl), c.ok) << c.request;
        // A refused request has no class, so its outputs are not looked at.
        if (c.ok) {
            EXPECT_EQ(fl, c.fl) << c.request;
            EXPECT_EQ(sl, c.sl) << c.request;
        }
    }
    // The class of free blocks that (1, 6) lists: 304 to 311 bytes.
    int32_t fl, sl;
    mem3_mapping_insert(248, &fl, &sl);
    EXPECT_EQ(fl * 100 + sl, 31);
    mem3_mapping_insert(256, &fl, &sl);
    EXPECT_EQ(fl * 100 + sl, 100);
    // Insertion files a block by its true size, without the rounding up that a search does. 304 to
    // 311 share class (1, 6), written here as 106; a list may thus hold blocks smaller than others
    // in it, which is why searches aim higher.
    mem3_mapping_insert(304, &fl, &sl);
    EXPECT_EQ(fl * 100 + sl, 106);
    mem3_mapping_insert(311, &fl, &sl);
    EXPECT_EQ(fl * 100 + sl, 106);
    mem3_mapping_insert(312, &fl, &sl);
    EXPECT_EQ(fl * 100 + sl, 107);
    mem3_mapping_insert(0xFFFFFFE0ULL, &fl, &sl);
    EXPECT_EQ(fl * 100 + sl, 2431);
}

// The class rules written out the plain way, against which the library's
// lookups are compared over every size class boundary region.
void reference_class(uint64_t size, int32_t* fl, int32_t* sl)
{
    // Small sizes have one class per 8 bytes. The early return also keeps zero away from the
    // leading-zero count below, which is undefined for it.
    if (size < 256) {
        *fl = 0;
        *sl = static_cast<int32_t>(size / 8);
        return;
    }
    // The top bit picks the level and the next five bits the class. For 312 the top bit is 8, so
    // the level is 1, and 312 >> 3 = 39 leaves 7 in the low five bits.
    int h = 63 - __builtin_clzll(size);
    *fl = h - 7;
    *sl = static_cast<int32_t>((size >> (h - 5)) & 31);
}

bool reference_search(uint64_t request, int32_t* fl, int32_t* sl)
{
    // Refusing huge requests first keeps the rounding below from wrapping: the largest 64-bit
    // value plus 7 would become 6.
    if (request == 0 || request >= MEM3_AREA_MAX)
        return false;
    uint64_t size = (request + 7) & ~7ULL;
    if (size >= MEM3_AREA_MAX)
        return false;
    if (size < 32)
        size = 32;
    // Adds one less than the class width, so that every block in the class found is large enough.
    // 305 is rounded to 312 and looked up as 319, still class 7; 306 to 312 end there too.
    if (size >= 256)
        size += (1ULL << (63 - __builtin_clzll(size) - 5)) - 1;
    reference_class(size, fl, sl);
    // 0xFC000008 passes the checks above, but the added 2^26 - 1 takes it to 0x100000007, which
    // would be level 25.
    return *fl <= 24;
}

TEST(Tlsf, ClassLookupsMatchTheRulesEverywhere)
{
    std::vector<uint64_t> sizes;
    for (uint64_t v = 0; v <= 70000; ++v)
        sizes.push_back(v);
    // Around each power of two from 2^17 to 2^32 the level changes. The negative offsets wrap in
    // the unsigned sum and come out as a subtraction.
    for (int b = 17; b < 33; ++b)
        for (int64_t d = -80; d <= 80; ++d)
            sizes.push_back((1ULL << b) + static_cast<uint64_t>(d));
    sizes.push_back(MEM3_AREA_MAX + 1);
    sizes.push_back(~0ULL);
    for (uint64_t v : sizes) {
        // The two pairs start with different values, so an output left unwritten cannot pass as a
        // match.
        int32_t fl = -1, sl = -1, rfl = -2, rsl = -2;
        // Block sizes are multiples of 8, so insertion is compared for those alone, while searches
        // are compared for each value.
        if (v % 8 == 0 && v < MEM3_AREA_MAX) {
            mem3_mapping_insert(v, &fl, &sl);
            reference_class(v, &rfl, &rsl);
            ASSERT_EQ(fl * 100 + sl, rfl * 100 + rsl) << "block size " << v;
        }
        bool ok = rvi::mem::tlsf_search_class(v, &fl, &sl);
        ASSERT_EQ(ok, reference_search(v, &rfl, &rsl)) << "request " << v;
        if (ok) {
            ASSERT_EQ(fl * 100 + sl, rfl * 100 + rsl) << "request " << v;
        }
    }
}

TEST(Tlsf, FreshAreaHeadersAndFirstSplit)
{
    const uint64_t area = 1 << 20;
    Arena a(MEM3_CTL_SIZE + area);
    uint64_t used = 0;
    mem3_tlsf* ctl = mem3_tlsf_create(nullptr, a.mem, a.len, &used);
    ASSERT_EQ(static_cast<void*>(ctl), a.mem);
    EXPECT_EQ(used, a.len);
    uint8_t* first = a.mem + MEM3_CTL_SIZE + 16;
    EXPECT_EQ(mem3_tlsf_init_eblk_get(ctl), a.mem + MEM3_CTL_SIZE);
    // The area loses 32 bytes: 16 for the header of the first block and 16 for that of the
    // sentinel at the end.
    const uint64_t blk = area - 32;
    EXPECT_EQ(word_at(first, -16), blk);     // area word
    EXPECT_EQ(word_at(first, -8), blk | 1);  // free, previous not free
    EXPECT_EQ(word_at(first, blk + 8), 2u);  // sentinel: size 0, previous free
    // The pointer to a free block is kept in that block's own last 8 bytes, which are free for use
    // until it is allocated.
    EXPECT_EQ(word_at(first, blk - 8), reinterpret_cast<uintptr_t>(first)); // sentinel's previous pointer
    EXPECT_EQ(mem3_tlsf_is_eblk(first), 1);

    // 1 byte asks for 32, 33 for 40: the blocks have exactly that size and
    // the rest stays one free block.
    uint8_t* p = static_cast<uint8_t*>(mem3_tlsf_malloc(nullptr, ctl, 1));
    ASSERT_EQ(p, first);
    EXPECT_EQ(word_at(p, -8), 32u);
    uint8_t* rest = p + 32 + 16;
    EXPECT_EQ(word_at(rest, -16), blk); // inherits the area word
    EXPECT_EQ(word_at(rest, -8), (blk - 48) | 1);
    uint8_t* q = static_cast<uint8_t*>(mem3_tlsf_malloc(nullptr, ctl, 33));
    ASSERT_EQ(q, rest);
    EXPECT_EQ(mem3_tlsf_block_size(q), 40u);
    EXPECT_EQ(mem3_tlsf_block_size(nullptr), 0u);

    mem3_tlsf_free(nullptr, ctl, p);
    // q has p free before it and the remainder free behind it. All three join, so the returned
    // pointer is the start of p and not q.
    uint8_t* merged = static_cast<uint8_t*>(mem3_tlsf_free(nullptr, ctl, q));
    EXPECT_EQ(merged, first);
    EXPECT_EQ(word_at(first, -8), blk | 1);
    // With 'p' the pointer is a block's data, with 'e' the start of the area, 16 bytes earlier.
    EXPECT_EQ(mem3_tlsf_is_eblk_free(first, 'p'), 1);
    EXPECT_EQ(mem3_tlsf_is_eblk_free(a.mem + MEM3_CTL_SIZE, 'e'), 1);
}

TEST(Tlsf, SplitOnlyWhenSixtyFourBytesRemain)
{
    // 112 - 32 - 16 for the new header leaves 64, just enough to split. With 104 only 56 would
    // remain.
    OneBlock big(112);
    uint8_t* p = static_cast<uint8_t*>(mem3_tlsf_malloc(nullptr, big.ctl, 32));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mem3_tlsf_block_size(p), 32u);
    uint8_t* rest = p + 48;
    EXPECT_EQ(word_at(rest, -8), 64u | 1);
    EXPECT_EQ(word_at(rest + 64 + 16, -8), 2u); // sentinel knows its predecessor is free

    OneBlock small(104); // 104 < 32 + 80: used whole
    p = static_cast<uint8_t*>(mem3_tlsf_malloc(nullptr, small.ctl, 32));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mem3_tlsf_block_size(p), 104u);
    EXPECT_EQ(word_at(p + 104 + 16, -8), 0u); // sentinel: predecessor in use
    EXPECT_EQ(mem3_tlsf_malloc(nullptr, small.ctl, 8), nullptr);
}

TEST(Tlsf, NeighboursCoalesceInEitherOrder)
{
    // The first order makes y merge backwards into x; the second makes x merge forwards over y.
    for (int order = 0; order < 2; ++order) {
        OneBlock a(4096);
        uint8_t* x = static_cast<uint8_t*>(mem3_tlsf_malloc(nullptr, a.ctl, 200));
        uint8_t* y = static_cast<uint8_t*>(mem3_tlsf_malloc(nullptr, a.ctl, 300));
        // Stays in use between y and the free tail, so the first merge stops at exactly x and y.
        uint8_t* z = static_cast<uint8_t*>(mem3_tlsf_malloc(nullptr, a.ctl, 64));
        ASSERT_TRUE(x && y && z);
        ASSERT_EQ(y, x + 200 + 16);
        uint8_t* m;
        if (order == 0) {
            mem3_tlsf_free(nullptr, a.ctl, x);
            m = static_cast<uint8_t*>(mem3_tlsf_free(nullptr, a.ctl, y));
        } else {
            mem3_tlsf_free(nullptr, a.ctl, y);
            m = static_cast<uint8_t*>(mem3_tlsf_free(nullptr, a.ctl, x));
        }
        EXPECT_EQ(m, x);
        // The header between the two blocks becomes data: 200 + 304 + 16 = 520.
        EXPECT_EQ(mem3_tlsf_block_size(m), 200u + 304 + 16);
        EXPECT_EQ(mem3_tlsf_is_eblk(m), 0);
        m = static_cast<uint8_t*>(mem3_tlsf_free(nullptr, a.ctl, z));
        EXPECT_EQ(m, x);
        EXPECT_EQ(mem3_tlsf_is_eblk(m), 1);
        EXPECT_EQ(mem3_tlsf_block_size(m), 4096u);
    }
}

TEST(Tlsf, TinyBufferHasNoArea)
{
    Arena a(MEM3_CTL_SIZE + 100);
    mem3_tlsf* ctl = mem3_tlsf_create(nullptr, a.mem, a.len, nullptr);
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(ctl->fl_bitmap, 0u);
    EXPECT_EQ(mem3_tlsf_malloc(nullptr, ctl, 1), nullptr);
    // A rest of exactly 128 bytes is not handed out; 136 make an area.
    Arena b(MEM3_CTL_SIZE + 136);
    ctl = mem3_tlsf_create(nullptr, b.mem, MEM3_CTL_SIZE + 128, nullptr);
    EXPECT_EQ(ctl->fl_bitmap, 0u);
    ctl = mem3_tlsf_create(nullptr, b.mem, MEM3_CTL_SIZE + 136, nullptr);
    // 136 - 32 leaves a block of 104, below the 112 needed to split, so one byte gets all of it.
    EXPECT_EQ(mem3_tlsf_block_size(mem3_tlsf_malloc(nullptr, ctl, 1)), 104u);
    // Misaligned or too short buffers are refused.
    EXPECT_EQ(mem3_tlsf_create(nullptr, a.mem + 4, a.len - 4, nullptr), nullptr);
    EXPECT_EQ(mem3_tlsf_create(nullptr, a.mem, MEM3_CTL_SIZE - 8, nullptr), nullptr);
}

TEST(Tlsf, FiveGiBBufferIsSplitIntoFourAndOne)
{
    const uint64_t gib = 1ULL << 30;
    const uint64_t len = MEM3_CTL_SIZE + 5 * gib;
    // Untouched pages take no memory and no swap is reserved, so reserving 5 GiB of addresses
    // costs only the few pages where headers are written.
    void* m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED)
        GTEST_SKIP() << "no 5 GiB of address space";
    auto* b = static_cast<uint8_t*>(m);
    mem3_tlsf* ctl = mem3_tlsf_create(nullptr, b, len, nullptr);
    ASSERT_NE(ctl, nullptr);
    uint8_t* first = b + MEM3_CTL_SIZE + 16;
    uint8_t* second = b + MEM3_CTL_SIZE + 4 * gib + 16;
    EXPECT_EQ(mem3_tlsf_block_size(first), 4 * gib - 32);
    EXPECT_EQ(mem3_tlsf_block_size(second), gib - 32);
    // The block of 4 GiB - 32 has top bit 31 and goes to level 24; the one of 1 GiB - 32 has top
    // bit 29 and goes to level 22.
    EXPECT_EQ(ctl->fl_bitmap, (1u << 24) | (1u << 22));
    // 3 GiB comes from the 4 GiB area; 4 GiB can never be served.
    void* p = mem3_tlsf_malloc(nullptr, ctl, 3 * gib);
    EXPECT_EQ(p, first);
    EXPECT_EQ(mem3_tlsf_malloc(nullptr, ctl, 4 * gib), nullptr);
    munmap(m, len);
}

TEST(Tlsf, ExtraAreaFlagsAndRemoval)
{
    Arena a(MEM3_CTL_SIZE + 2048);
    mem3_tlsf* ctl = mem3_tlsf_create(nullptr, a.mem, MEM3_CTL_SIZE, nullptr);
    uint8_t* area = a.mem + MEM3_CTL_SIZE;
    ASSERT_EQ(mem3_tlsf_add_eblk(nullptr, ctl, area, 2048, 1), 2048u);
    uint8_t* d = area + 16;
    // The last argument of the add sets both low bits of the area word, which mark the area as an
    // extra one.
    EXPECT_EQ(word_at(d, -16), (2048u - 32) | 3);
    EXPECT_EQ(mem3_tlsf_is_eblk_extra_share(area, 'e'), 1);
    EXPECT_EQ(mem3_tlsf_is_eblk_extra_share(d, 'p'), 1);
    EXPECT_EQ(mem3_tlsf_extra_eblk_get(d), area);
    void* p = mem3_tlsf_malloc(nullptr, ctl, 100);
    EXPECT_EQ(mem3_tlsf_is_eblk_free(area, 'e'), 0);
    // The block now covers 104 bytes and not the whole area, so no area is reported for it. The
    // same query on the undivided free block returned the area.
    EXPECT_EQ(mem3_tlsf_extra_eblk_get(p), nullptr);
    EXPECT_EQ(mem3_tlsf_free(nullptr, ctl, p), d);
    EXPECT_EQ(mem3_tlsf_is_eblk_free(area, 'e'), 1);
    // The area is one free block again at this point. Removal takes that block off its list, which
    // leaves no level marked.
    mem3_tlsf_remove_eblk(nullptr, ctl, area);
    EXPECT_EQ(ctl->fl_bitmap, 0u);
    EXPECT_EQ(mem3_tlsf_malloc(nullptr, ctl, 8), nullptr);
    EXPECT_EQ(mem3_tlsf_free(nullptr, ctl, nullptr), nullptr);
    // Areas too small for one block, or above 4 GiB, are refused untouched.
    EXPECT_EQ(mem3_tlsf_add_eblk(nullptr, ctl, area, 63, 0), 0u);
    ASSERT_EQ(mem3_tlsf_add_eblk(nullptr, ctl, area, 64, 0), 64u); // one block of 32
    EXPECT_EQ(mem3_tlsf_block_size(mem3_tlsf_malloc(nullptr, ctl, 1)), 32u);
    EXPECT_EQ(mem3_tlsf_add_eblk(nullptr, ctl, area, MEM3_AREA_MAX + 8, 0), 0u);
    // The 64-byte area is fully in use, so an empty bitmap shows that the refused area added no
    // block.
    EXPECT_EQ(ctl->fl_bitmap, 0u);
}

// Every free list is doubly linked from its head, holds only free blocks
// of its own class, and the bitmaps mark exactly the non-empty lists.
void expect_lists_consistent(const mem3_tlsf* ctl, size_t* free_blocks)
{
    *free_blocks = 0;
    for (int f = 0; f < MEM3_FL_COUNT; ++f) {
        for (int s = 0; s < MEM3_SL_COUNT; ++s) {
            auto* head = static_cast<uint8_t*>(ctl->heads[f][s]);
            // Allocation trusts the bitmaps to find a list, so a bit without a block, or a block
            // without its bit, would lead it astray.
            ASSERT_EQ((ctl->sl_bitmap[f] >> s) & 1u, head != nullptr ? 1u : 0u) << f << "/" << s;
            uint64_t prev = 0;
            for (uint8_t* b = head; b != nullptr;) {
                ASSERT_EQ(word_at(b, -8) & 1, 1u) << "a used block in list " << f << "/" << s;
                int32_t bf, bs;
                mem3_mapping_insert(mem3_tlsf_block_size(b), &bf, &bs);
                ASSERT_EQ(bf * 100 + bs, f * 100 + s);
                // The back link must name the block visited just before; for the head it is 0.
                ASSERT_EQ(word_at(b, 8), prev);
                prev = reinterpret_cast<uint64_t>(b);
                b = reinterpret_cast<uint8_t*>(word_at(b, 0));
                ++*free_blocks;
            }
        }
        ASSERT_EQ((ctl->fl_bitmap >> f) & 1u, ctl->sl_bitmap[f] != 0 ? 1u : 0u) << f;
    }
    ASSERT_EQ(ctl->fl_bitmap >> MEM3_FL_COUNT, 0u);
}

// Random allocate/free against a model: blocks never overlap, stay inside
// the area, and everything coalesces back into one block at the end.
TEST(Tlsf, RandomWorkloadKeepsBlocksDisjointAndCoalesces)
{
    const uint64_t area = 256 << 10;
    Arena a(MEM3_CTL_SIZE + area);
    mem3_tlsf* ctl = mem3_tlsf_create(nullptr, a.mem, a.len, nullptr);
    uint8_t* lo = a.mem + MEM3_CTL_SIZE;
    // The fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    // Ordered by address, so the entries next to a new block are its nearest live neighbours in
    // memory.
    std::map<uint8_t*, uint64_t> live;
    for (int i = 0; i < 20000; ++i) {
        if (live.empty() || rng() % 3 != 0) {
            uint64_t req = 1 + rng() % (rng() % 8 == 0 ? 8000 : 300);
            auto* p = static_cast<uint8_t*>(mem3_tlsf_malloc(nullptr, ctl, req));
            // A full area is an expected outcome here, and the step is skipped.
            if (p == nullptr)
                continue;
            uint64_t sz = mem3_tlsf_block_size(p);
            ASSERT_GE(sz, req);
            ASSERT_GE(p, lo + 16);
            ASSERT_LE(p + sz, lo + area);
            auto next = live.lower_bound(p);
            if (next != live.end()) {
                // The extra 16 bytes are the header of the following block, which must not overlap
                // this one either.
                ASSERT_LE(p + sz + 16, next->first);
            }
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second + 16, p);
            }
            // Fills the whole block, not just the requested part, so that a block reaching into a
            // neighbour's header damages it and the later checks notice.
            memset(p, 0x5A, sz);
            live[p] = sz;
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            mem3_tlsf_free(nullptr, ctl, it->first);
            live.erase(it);
        }
        if (i % 997 == 0) {
            size_t free_blocks = 0;
            expect_lists_consistent(ctl, &free_blocks);
            // A fatal assertion in the helper only leaves the helper, so the test has to stop
            // itself.
            if (HasFatalFailure())
                return;
            ASSERT_GT(free_blocks, 0u);
        }
    }
    uint8_t* last = nullptr;
    for (auto& [p, sz] : live)
        last = static_cast<uint8_t*>(mem3_tlsf_free(nullptr, ctl, p));
    // The final free has no live neighbour left, so it returns the one block that spans the area,
    // starting right behind the first header.
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last, lo + 16);
    EXPECT_EQ(mem3_tlsf_is_eblk_free(lo, 'e'), 1);
    EXPECT_EQ(mem3_tlsf_block_size(last), area - 32);
}

} // namespace

}  // namespace rvi_t_tlsf_test

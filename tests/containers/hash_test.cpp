#include "containers/hash.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <string>
#include <vector>

#include "mem/mem2_pool.h"
#include "os/os_mem.h"

#include "mem/memobj.h"

#include "containers/counting_memobj.h"

namespace rvi_t_hash_test { // own names: the test programs are unity builds

namespace {

TEST(HashFold, SignedBytesAndUpperCaseLetters)
{
    EXPECT_EQ(zv_hash_get_fold("abc"), 198u);
    EXPECT_EQ(zv_hash_get_fold("ABC"), 198u);
    EXPECT_EQ(zv_hash_get_fold("aBc"), 198u);
    EXPECT_EQ(zv_hash_get_fold(""), 0u);
    // 0xE4 is not an ASCII letter: it adds -28 as it is.
    EXPECT_EQ(zv_hash_get_fold("\xE4"), static_cast<uint32_t>(-28));
    EXPECT_EQ(zv_hash_get_fold("A\xE4"), 65u - 28u);
    // Only 'a'..'z' are folded: '{' (0x7B) and '`' (0x60) count as they are.
    EXPECT_EQ(zv_hash_get_fold("z"), 90u);
    EXPECT_EQ(zv_hash_get_fold("{`"), 0x7Bu + 0x60u);
    // Anagrams collide: the fold is a plain sum.
    EXPECT_EQ(zv_hash_get_fold("cab"), zv_hash_get_fold("abc"));

    const char anb[3] = {'a', '\0', 'b'};
    EXPECT_EQ(hash_get_fold_ex(anb, 3), 131u);
    EXPECT_EQ(hash_get_fold_ex(anb, 0), 0u);
    EXPECT_EQ(hash_get_fold_ex("abc", 3), zv_hash_get_fold("abc"));
    // 256 bytes of 0xFF wrap below zero: 256 * -1.
    std::vector<char> ff(256, static_cast<char>(0xFF));
    EXPECT_EQ(hash_get_fold_ex(ff.data(), 256), static_cast<uint32_t>(-256));
}

// Cells worked out apart from the library: (fold XOR 0x62946A4F) mod n on
// unsigned 32-bit values.
TEST(HashFold, BucketRule)
{
    EXPECT_EQ(HASH_FOLD_MASK, 0x62946A4Fu);
    struct {
        uint32_t fold, n_cells, cell;
        const char* why;
    } cases[] = {
        {198, 101, 84, "fold of abc: 0x62946A89 mod 101"},
        {198, 1117, 1017, "the same fold in 1117 cells"},
        {0, 101, 26, "fold 0 leaves the mask alone"},
        {0x62946A4Fu, 7, 0, "a fold equal to the mask: cell 0"},
        {0xFFFFFFE4u, 149, 5, "0x9D6B95AB has the top bit set: unsigned remainder"},
        {0x80000000u, 101, 60, "top bit alone"},
        {0xFFFFFFFFu, 1, 0, "one cell"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hash_fold_cell(c.fold, c.n_cells), c.cell) << c.why;
    EXPECT_EQ(hash_fold_cell(zv_hash_get_fold("abc"), 101), 84u);
    EXPECT_EQ(hash_fold_cell(zv_hash_get_fold("\xE4"), 149), 5u);
}

TEST(HashPrime, CellCounts)
{
    struct {
        uint32_t n, prime;
    } cases[] = {
        {0, 101},     {10, 149},     {28, 179},     {100, 211},     {156, 331},   {500, 607},
        {1000, 1117}, {1024, 1151},  {2000, 2221},  {4096, 4441},   {65536, 69257},
    };
    for (auto& c : cases)
        EXPECT_EQ(zv_hash_find_prime(c.n), c.prime) << "n = " << c.n;
}

bool plain_prime(uint64_t c)
{
    if (c < 2)
        return false;
    for (uint64_t d = 2; d * d <= c; ++d)
        if (c % d == 0)
            return false;
    return true;
}

TEST(HashPrime, AlwaysPrimeAndNeverZero)
{
    for (uint32_t n = 0; n < 20000; n += 7) {
        uint32_t p = zv_hash_find_prime(n);
        EXPECT_TRUE(plain_prime(p)) << n << " -> " << p;
        EXPECT_GT(p, n + 100) << n;
    }
    // Counts that wrap m = n + 100 to a small value still give a usable count.
    for (uint32_t n : {0xFFFFFF9Cu, 0xFFFFFF9Du, 0xFFFFFFFFu, 0x80000000u})
        EXPECT_NE(zv_hash_find_prime(n), 0u) << n;
    // Large counts: squares of the pair members are taken in 64 bits.
    uint32_t big = zv_hash_find_prime(3000000000u);
    EXPECT_TRUE(plain_prime(big)) << big;
}

TEST(HashSpace, OneBlockLayout)
{
    uint32_t prime = 0;
    EXPECT_EQ(hash_space_calc(0, &prime), (101u + 5u) * 16u);
    EXPECT_EQ(prime, 101u);
    EXPECT_EQ(hash_space_calc(1000, nullptr), (1117u + 5u) * 16u);

    std::vector<uint64_t> buf(hash_space_calc(0, nullptr) / 8);
    memset(buf.data(), 0xAB, buf.size() * 8);
    hash_table* t = hash_create_ex(0, buf.data());
    ASSERT_EQ(static_cast<void*>(t), static_cast<void*>(buf.data()));
    EXPECT_EQ(t->n_cells, 101u);
    // Cells follow the header at the next 8-byte boundary.
    const size_t off = (sizeof(hash_table) + 7) & ~size_t{7};
    EXPECT_EQ(reinterpret_cast<char*>(t->cells) - reinterpret_cast<char*>(buf.data()),
              static_cast<ptrdiff_t>(off));
    EXPECT_EQ(t->user32, 0u);
    EXPECT_EQ(t->user64, 0u);
    EXPECT_EQ(t->cells_per_flag, 0u);
    // Heads cleared, the users' second words left alone; the last cell ends
    // inside the block.
    for (uint32_t i = 0; i < t->n_cells; ++i) {
        EXPECT_EQ(t->cells[i].head, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t->cells[i].user), 0xABABABABABABABABull);
    }
    EXPECT_LE(reinterpret_cast<char*>(t->cells + t->n_cells), reinterpret_cast<char*>(buf.data() + buf.size()));

    EXPECT_EQ(hash_create_ex(0, nullptr), nullptr);
}

TEST(HashSpace, WithSpaceForms)
{
    std::vector<uint64_t> buf(64);
    memset(buf.data(), 0xCD, buf.size() * 8);
    auto* t = hash_create_with_space_without_reset(buf.data(), 7);
    EXPECT_EQ(t->n_cells, 7u);
    EXPECT_NE(t->cells[0].head, nullptr);  // not cleared
    // The other header fields are not touched.
    EXPECT_EQ(t->user32, 0xCDCDCDCDu);
    t = hash_create_with_space(buf.data(), 7);
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(t->cells[i].head, nullptr);
        EXPECT_EQ(t->cells[i].user, nullptr);
    }
    EXPECT_EQ(reinterpret_cast<uint64_t*>(t->cells + 7)[0], 0xCDCDCDCDCDCDCDCDull);
}

TEST(HashSpace, WithSpace2TakesTheLargestFittingCount)
{
    // Exactly the room of a 1000-entry table.
    uint32_t size = static_cast<uint32_t>(hash_space_calc(1000, nullptr));
    std::vector<uint64_t> buf(size / 8 + 1);
    hash_table* t = hash_create_with_space2(buf.data(), 5000, size);
    ASSERT_NE(t, nullptr);
    EXPECT_LE((uint64_t{t->n_cells} + 5) * 16, size);
    // No larger entry count up to 5000 would fit.
    int32_t best = 0;
    for (int32_t k = 5000; k >= 1; --k) {
        if (hash_space_calc(k, nullptr) <= size) {
            best = k;
            break;
        }
    }
    EXPECT_EQ(t->n_cells, zv_hash_find_prime(static_cast<uint32_t>(best)));
    for (uint32_t i = 0; i < t->n_cells; ++i)
        EXPECT_EQ(t->cells[i].head, nullptr);

    // A request that fits as it is keeps its count.
    t = hash_create_with_space2(buf.data(), 10, size);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n_cells, 149u);
    // Too small even for one entry.
    uint32_t one = static_cast<uint32_t>(hash_space_calc(1, nullptr));
    EXPECT_EQ(hash_create_with_space2(buf.data(), 10, one - 1), nullptr);
    EXPECT_NE(hash_create_with_space2(buf.data(), 10, one), nullptr);
}

// A table in a buffer with a hand-made flag array of groups of 4 cells.
struct FlagTable {
    std::vector<uint64_t> buf;
    std::vector<uint8_t> flags;
    hash_table* t;
    int nodes[8];

    explicit FlagTable(uint32_t shift)
    {
        buf.resize(hash_space_calc(0, nullptr) / 8);
        t = hash_create_ex(0, buf.data());
        t->flag_shift = static_cast<uint16_t>(shift);
        t->cells_per_flag = 1u << shift;
        t->n_flags = (t->n_cells >> shift) + 1;
        t->group_bytes = t->cells_per_flag * 16;
        flags.assign(t->n_flags, 0);
        t->cell_flags = flags.data();
    }
    void link(uint32_t cell, int i)
    {
        t->cells[cell].head = &nodes[i];
        flags[cell >> t->flag_shift] = 1;
    }
};

std::vector<uint32_t> walk(hash_table* t)
{
    std::vector<uint32_t> cells;
    for (void* n = hash_get_first_cell_v2(t); n != nullptr; n = hash_get_next_cell_v2(t)) {
        EXPECT_EQ(n, t->cells[t->cur_cell].head);
        EXPECT_EQ(n, t->cur_node);
        cells.push_back(t->cur_cell);
        if (cells.size() > t->n_cells)
            break;
    }
    EXPECT_EQ(t->cur_node, nullptr);
    return cells;
}

TEST(HashIteration, SparseTableReturnsEachNonEmptyCellOnce)
{
    for (uint32_t shift : {0u, 2u, 3u}) {
        FlagTable ft(shift);
        // Cells 0, 3 and 100 (the last cell: its group is the short last one),
        // two cells of one group, one cell alone.
        for (uint32_t c : {0u, 3u, 40u, 41u, 77u, 100u})
            ft.link(c, static_cast<int>(c % 8));
        EXPECT_EQ(walk(ft.t), (std::vector<uint32_t>{0, 3, 40, 41, 77, 100})) << "shift " << shift;
    }
}

TEST(HashIteration, FlagsDecideWhichGroupsAreLookedAt)
{
    FlagTable ft(2);
    ft.link(9, 0);
    ft.link(60, 1);
    // A set flag over an empty group is passed over.
    ft.flags[20] = 1;
    // A node whose group flag was never set is not seen.
    ft.t->cells[30].head = &ft.nodes[2];
    EXPECT_EQ(walk(ft.t), (std::vector<uint32_t>{9, 60}));

    uint32_t n_flags = 0;
    int32_t set = 0;
    hash_get_flag_used_cells(ft.t, &n_flags, &set);
    EXPECT_EQ(n_flags, 26u);  // (101 >> 2) + 1
    EXPECT_EQ(set, 3);
    EXPECT_EQ(hash_cell_flag_get_first_nth(ft.t), 2u);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(ft.t, 3), 15u);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(ft.t, 21), UINT32_MAX);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(ft.t, 26), UINT32_MAX);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(ft.t, 1000), UINT32_MAX);

    // hash_reset_v2 clears the flags only: the iteration then sees nothing.
    hash_reset_v2(ft.t);
    EXPECT_EQ(ft.t->cells[9].head, &ft.nodes[0]);
    EXPECT_EQ(hash_cell_flag_get_first_nth(ft.t), UINT32_MAX);
    EXPECT_EQ(hash_get_first_cell_v2(ft.t), nullptr);
    EXPECT_EQ(ft.t->cur_node, nullptr);
    hash_get_flag_used_cells(nullptr, &n_flags, &set);  // no effect
}

TEST(HashIteration, EmptyTableAndTableWithoutFlags)
{
    FlagTable ft(0);
    ft.t->cur_node = &ft.nodes[0];
    EXPECT_EQ(hash_get_first_cell_v2(ft.t), nullptr);
    EXPECT_EQ(ft.t->cur_node, nullptr);
    EXPECT_EQ(hash_get_next_cell_v2(ft.t), nullptr);

    // Without a flag array every cell is looked at.
    std::vector<uint64_t> buf(hash_space_calc(0, nullptr) / 8);
    hash_table* t = hash_create_ex(0, buf.data());
    EXPECT_EQ(hash_cell_flag_get_first_nth(t), UINT32_MAX);
    int a, b;
    t->cells[5].head = &a;
    t->cells[99].head = &b;
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{5, 99}));
    hash_reset_v2(t);
    EXPECT_EQ(t->cells[5].head, nullptr);
}

// Nodes linked the way every user links them; where they land and the order
// in which the table's iteration meets the chains are worked out by hand:
// folds abc = ABC = cab = 198, x = 88, service_a = 689, service_b = 690 give
// cells 27, 62, 79 and 78 of 149.
TEST(HashUse, ChainsByFoldAndBucket)
{
    struct node {
        node* next;
        const char* key;
    };
    std::vector<uint64_t> buf(hash_space_calc(10, nullptr) / 8);
    hash_table* t = hash_create_ex(10, buf.data());
    ASSERT_EQ(t->n_cells, 149u);
    const char* keys[] = {"abc", "ABC", "cab", "x", "service_a", "service_b"};
    std::vector<node> nodes(6);
    for (int i = 0; i < 6; ++i) {
        nodes[i] = {nullptr, keys[i]};
        hash_cell& c = t->cells[hash_fold_cell(zv_hash_get_fold(keys[i]), t->n_cells)];
        nodes[i].next = static_cast<node*>(c.head);
        c.head = &nodes[i];
    }
    struct {
        uint32_t cell;
        std::vector<std::string> chain;  // newest first
    } want[] = {
        {27, {"cab", "ABC", "abc"}},
        {62, {"x"}},
        {78, {"service_b"}},
        {79, {"service_a"}},
    };
    size_t i = 0;
    for (void* h = hash_get_first_cell_v2(t); h != nullptr; h = hash_get_next_cell_v2(t), ++i) {
        ASSERT_LT(i, std::size(want));
        EXPECT_EQ(t->cur_cell, want[i].cell);
        std::vector<std::string> chain;
        for (auto* n = static_cast<node*>(h); n != nullptr && chain.size() < 8; n = n->next)
            chain.push_back(n->key);
        EXPECT_EQ(chain, want[i].chain) << "cell " << want[i].cell;
    }
    EXPECT_EQ(i, std::size(want));
}

TEST(HashMem, FromOsAndEnvironmentAllocator)
{
    hash_table* t = hash_create_from_os(1000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n_cells, 1117u);
    EXPECT_EQ(t->cells_per_flag, 0u);
    for (uint32_t i = 0; i < t->n_cells; ++i)
        ASSERT_EQ(t->cells[i].head, nullptr);
    EXPECT_EQ(reinterpret_cast<char*>(t->cells) - reinterpret_cast<char*>(t),
              static_cast<ptrdiff_t>((sizeof(hash_table) + 7) & ~size_t{7}));
    hash_table_free_from_os(t);
    hash_table_free_from_os(nullptr);

    t = zv_hash_create(nullptr, 0, __FILE__, __LINE__);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n_cells, 101u);
    t->cells[100].user = t;
    zv_hash_reset(t);
    EXPECT_EQ(t->cells[100].user, nullptr);
    zv_hash_table_free(nullptr, t);
    zv_hash_table_free(nullptr, nullptr);

    hash_table2* t2 = zv_hash_create2(nullptr, 10);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->n_cells, 149u);
    for (uint32_t i = 0; i < t2->n_cells; ++i) {
        EXPECT_EQ(t2->cells[i].head, nullptr);
        EXPECT_EQ(t2->cells[i].user[39], 0);
    }
    t2->cells[148].user[39] = 7;
    zv_hash_reset2(t2);
    EXPECT_EQ(t2->cells[148].user[39], 0);
    zv_hash_table_free2(nullptr, t2);
    zv_hash_table_free2(nullptr, nullptr);
}

TEST(HashMem, Triple)
{
    hash_table3* r = hash_create3_ex(nullptr, nullptr, 10, 4, 24, __FILE__, __LINE__);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->table->n_cells, 149u);
    EXPECT_EQ(r->count, 0u);
    ASSERT_NE(r->arr, nullptr);
    EXPECT_EQ(pthread_spin_lock(&r->lock), 0);
    EXPECT_EQ(pthread_spin_unlock(&r->lock), 0);
    hash_free3(nullptr, r);
    hash_free3(nullptr, nullptr);
}

TEST(HashMem, InArenaHeap)
{
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, 1024, nullptr, __FILE__, __LINE__, 1);
    ASSERT_NE(heap, nullptr);
    hash_table* t = hash_create_in_heap(nullptr, heap, 100);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n_cells, 211u);
    EXPECT_TRUE(mem_heap_is_in_heap(heap, t));
    EXPECT_TRUE(mem_heap_is_in_heap(heap, t->cells));
    EXPECT_TRUE(mem_heap_is_in_heap(heap, t->cells + 210));
    for (uint32_t i = 0; i < t->n_cells; ++i)
        ASSERT_EQ(t->cells[i].head, nullptr);  // zero-filled heap
    hash_table* u = hash_create_in_heap_without_prime(nullptr, heap, 64);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->n_cells, 64u);
    EXPECT_EQ(hash_create_in_heap_without_prime(nullptr, heap, 0), nullptr);
    EXPECT_EQ(hash_create_in_heap(nullptr, nullptr, 10), nullptr);
    mem_heap_free(nullptr, heap);
}

TEST(HashMem, InMemoryObjects)
{
    // A heap-type object that does not zero its memory, so the creators clear.
    rt_memobj* mo = rt_memobj_heap_create_fast_ex(nullptr, nullptr, 1024, nullptr, 0, __FILE__, __LINE__);
    ASSERT_NE(mo, nullptr);
    ASSERT_EQ(rt_memobj_is_zero_init(mo), 0);
    hash_table* t = hash_create_in_memobj(nullptr, mo, 28);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n_cells, 179u);
    EXPECT_EQ(t->cells_per_flag, 0u);
    for (uint32_t i = 0; i < t->n_cells; ++i)
        ASSERT_EQ(t->cells[i].head, nullptr);
    EXPECT_EQ(hash_create_in_memobj_ex(nullptr, mo, 50, 0)->n_cells, 50u);
    EXPECT_EQ(hash_create_in_memobj_ex(nullptr, mo, 50, 1)->n_cells, zv_hash_find_prime(50));
    EXPECT_EQ(hash_create_in_memobj_after_dhash(nullptr, mo, 1024)->n_cells, 1024u);
    EXPECT_EQ(hash_create_in_memobj_v2(nullptr, mo, 0, 0)->cells_per_flag, 0u);

    // per_flag 5 gives groups of 4: (101 >> 2) + 1 flags.
    hash_table* v = hash_create_in_memobj_v2(nullptr, mo, 0, 5);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->n_cells, 101u);
    EXPECT_EQ(v->flag_shift, 2u);
    EXPECT_EQ(v->cells_per_flag, 4u);
    EXPECT_EQ(v->n_flags, 26u);
    EXPECT_EQ(v->group_bytes, 64u);
    EXPECT_EQ(v->user32, 0u);
    EXPECT_EQ(v->user64, 0u);
    for (uint32_t i = 0; i < v->n_flags; ++i)
        ASSERT_EQ(v->cell_flags[i], 0);
    zv_hash_reset(v);
    EXPECT_EQ(hash_get_first_cell_v2(v), nullptr);
    int node;
    v->cells[37].head = &node;
    v->cell_flags[37 >> 2] = 1;
    EXPECT_EQ(hash_get_first_cell_v2(v), &node);
    EXPECT_EQ(hash_get_next_cell_v2(v), nullptr);

    hash_table* w = hash_create_in_memobj_v2(nullptr, mo, 0, 1);
    EXPECT_EQ(w->cells_per_flag, 1u);
    EXPECT_EQ(w->n_flags, 102u);
    hash_table* x = hash_create_in_memobj_v2_without_prime(nullptr, mo, 64, 16);
    EXPECT_EQ(x->n_cells, 64u);
    EXPECT_EQ(x->cells_per_flag, 16u);
    EXPECT_EQ(x->n_flags, 5u);
    EXPECT_EQ(hash_create_in_memobj_v2_without_prime(nullptr, mo, 64, 0)->n_cells, 64u);

    uint8_t* cf = hash_cell_conflict_flag_create(nullptr, mo, 9);
    ASSERT_NE(cf, nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(cf[i], 0xFF);
    // Heap-type objects have no free call: the table goes with the heap.
    hash_table_free_by_memobj(nullptr, t, mo);
    rt_memobj_destroy(nullptr, mo);
    EXPECT_EQ(hash_create_in_memobj(nullptr, nullptr, 10), nullptr);
}

TEST(HashMem, PoolObjectFreesItsTable)
{
    counting_obj co;
    hash_table* t = hash_create_in_memobj(nullptr, &co.mo, 1000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(co.live, 1);  // header and cells in one block
    EXPECT_EQ(t->n_cells, 1117u);
    for (uint32_t i = 0; i < t->n_cells; ++i)
        ASSERT_EQ(t->cells[i].head, nullptr);
    EXPECT_EQ(t->cells_per_flag, 0u);
    hash_table_free_by_memobj(nullptr, t, &co.mo);
    EXPECT_EQ(co.live, 0);
    hash_table_free_by_memobj(nullptr, nullptr, &co.mo);
    EXPECT_EQ(co.frees, 1);

    // The flag array of a _v2 table is a second block the free leaves alone.
    t = hash_create_in_memobj_v2(nullptr, &co.mo, 0, 8);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(co.live, 2);
    for (uint32_t i = 0; i < t->n_flags; ++i)
        ASSERT_EQ(t->cell_flags[i], 0);
    uint8_t* flags = t->cell_flags;
    hash_table_free_by_memobj(nullptr, t, &co.mo);
    EXPECT_EQ(co.live, 1);
    co.mo.free(nullptr, co.mo.target, flags);

    // No target or no free call: nothing is freed.
    t = hash_create_in_memobj(nullptr, &co.mo, 0);
    rt_memobj no_free = co.mo;
    no_free.free = nullptr;
    hash_table_free_by_memobj(nullptr, t, &no_free);
    EXPECT_EQ(co.live, 1);
    co.mo.free(nullptr, co.mo.target, t);

    co.fail = true;
    EXPECT_EQ(hash_create_in_memobj(nullptr, &co.mo, 10), nullptr);
    EXPECT_EQ(hash_create_in_memobj_v2(nullptr, &co.mo, 10, 4), nullptr);
    EXPECT_EQ(hash_cell_conflict_flag_create(nullptr, &co.mo, 4), nullptr);
    EXPECT_EQ(co.live, 0);
}

}  // namespace

}  // namespace rvi_t_hash_test

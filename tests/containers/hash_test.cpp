/*
 * Tests the hash table constructors over each memory source: the OS, a null environment, an arena
 * heap and memory objects. A test creates a table, checks how the requested cell count was rounded
 * and that the cells start cleared, then releases the table through the call that matches its
 * source. Tables from hash_create_in_memobj_v2 can also carry a flag array with one byte per group
 * of cells, held in a block of its own. Failed creation has to give null and leave no block
 * behind.
 */
#include "containers/hash.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "mem/mem2_pool.h"
#include "os/os_mem.h"

#include "mem/memobj.h"

#include "containers/counting_memobj.h"

namespace rvi_t_hash_test { // own names: the test programs are unity builds

namespace {

TEST(HashMem, FromOsAndEnvironmentAllocator)
{
    hash_table* t = hash_create_from_os(1000);
    ASSERT_NE(t, nullptr);
    // The request is a lower limit that is rounded up to a prime in coarse steps: 1000 gives 1117,
    // although 1009 is already prime.
    EXPECT_EQ(t->n_cells, 1117u);
    EXPECT_EQ(t->cells_per_flag, 0u);
    for (uint32_t i = 0; i < t->n_cells; ++i)
        ASSERT_EQ(t->cells[i].head, nullptr);
    // Header and cells share one block. The cells start at the header size rounded up to a
    // multiple of 8, so a header of 52 bytes would put them at offset 56.
    EXPECT_EQ(reinterpret_cast<char*>(t->cells) - reinterpret_cast<char*>(t),
              static_cast<ptrdiff_t>((sizeof(hash_table) + 7) & ~size_t{7}));
    hash_table_free_from_os(t);
    hash_table_free_from_os(nullptr);

    t = zv_hash_create(nullptr, 0, __FILE__, __LINE__);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n_cells, 101u);
    // Cell 100 is the last of 101, so a reset that stops short of the end leaves this pointer
    // behind and fails the check below.
    t->cells[100].user = t;
    zv_hash_reset(t);
    EXPECT_EQ(t->cells[100].user, nullptr);
    zv_hash_table_free(nullptr, t);
    zv_hash_table_free(nullptr, nullptr);

    hash_table2* t2 = zv_hash_create2(nullptr, 10);
    ASSERT_NE(t2, nullptr);
    // A small request does not fall back to the count used for zero: 10 cells become 149, while 0
    // became 101 above.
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
    // Nothing here initialises the lock, so the constructor must hand it over ready for use.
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
    // The header, the cell array and the last cell (210 of 211) must all lie in the heap, because
    // mem_heap_free is the one release these tables get.
    EXPECT_TRUE(mem_heap_is_in_heap(heap, t));
    EXPECT_TRUE(mem_heap_is_in_heap(heap, t->cells));
    EXPECT_TRUE(mem_heap_is_in_heap(heap, t->cells + 210));
    for (uint32_t i = 0; i < t->n_cells; ++i)
        ASSERT_EQ(t->cells[i].head, nullptr);  // zero-filled heap
    hash_table* u = hash_create_in_heap_without_prime(nullptr, heap, 64);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->n_cells, 64u);
    // Without prime rounding a count of 0 has no fallback and gives null, unlike zv_hash_create,
    // which turns it into 101.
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
    // The last argument chooses the rounding: 0 keeps exactly 50 cells, 1 takes the prime that
    // zv_hash_find_prime gives for 50.
    EXPECT_EQ(hash_create_in_memobj_ex(nullptr, mo, 50, 0)->n_cells, 50u);
    EXPECT_EQ(hash_create_in_memobj_ex(nullptr, mo, 50, 1)->n_cells, zv_hash_find_prime(50));
    EXPECT_EQ(hash_create_in_memobj_after_dhash(nullptr, mo, 1024)->n_cells, 1024u);
    EXPECT_EQ(hash_create_in_memobj_v2(nullptr, mo, 0, 0)->cells_per_flag, 0u);

    // per_flag 5 gives groups of 4: (101 >> 2) + 1 flags.
    hash_table* v = hash_create_in_memobj_v2(nullptr, mo, 0, 5);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->n_cells, 101u);
    // The group size is kept as a shift, 1 << 2 = 4, so a cell index shifted right by 2 gives the
    // index of its flag.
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
    // The head is stored directly, so the flag has to be set by hand as well. Cell 37 belongs to
    // group 37 >> 2 = 9, which covers cells 36 to 39.
    v->cells[37].head = &node;
    v->cell_flags[37 >> 2] = 1;
    EXPECT_EQ(hash_get_first_cell_v2(v), &node);
    // The call takes just the table, so it goes on from where hash_get_first_cell_v2 stopped; with
    // one occupied cell the walk ends here.
    EXPECT_EQ(hash_get_next_cell_v2(v), nullptr);

    hash_table* w = hash_create_in_memobj_v2(nullptr, mo, 0, 1);
    EXPECT_EQ(w->cells_per_flag, 1u);
    // Groups of one cell use a shift of 0, which gives (101 >> 0) + 1 = 102 flags.
    EXPECT_EQ(w->n_flags, 102u);
    hash_table* x = hash_create_in_memobj_v2_without_prime(nullptr, mo, 64, 16);
    EXPECT_EQ(x->n_cells, 64u);
    EXPECT_EQ(x->cells_per_flag, 16u);
    // Sixteen cells per flag is a shift of 4: (64 >> 4) + 1 = 5, one more than the four groups in
    // use.
    EXPECT_EQ(x->n_flags, 5u);
    EXPECT_EQ(hash_create_in_memobj_v2_without_prime(nullptr, mo, 64, 0)->n_cells, 64u);

    uint8_t* cf = hash_cell_conflict_flag_create(nullptr, mo, 9);
    ASSERT_NE(cf, nullptr);
    // Ten bytes are read for a request of 9, so the array needs an entry past the count. These
    // flags start at 0xFF, not at zero.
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
    // A null table must not reach the object's free call, so the count of frees stays at 1.
    hash_table_free_by_memobj(nullptr, nullptr, &co.mo);
    EXPECT_EQ(co.frees, 1);

    // The flag array of a _v2 table is a second block the free leaves alone.
    t = hash_create_in_memobj_v2(nullptr, &co.mo, 0, 8);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(co.live, 2);
    for (uint32_t i = 0; i < t->n_flags; ++i)
        ASSERT_EQ(t->cell_flags[i], 0);
    // The pointer is saved first because the header that holds it goes away with the table.
    uint8_t* flags = t->cell_flags;
    hash_table_free_by_memobj(nullptr, t, &co.mo);
    EXPECT_EQ(co.live, 1);
    co.mo.free(nullptr, co.mo.target, flags);

    // No target or no free call: nothing is freed.
    t = hash_create_in_memobj(nullptr, &co.mo, 0);
    // A copy of the object without its free call; the block still belongs to co.mo and is handed
    // back through it below to bring the live count to 0.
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

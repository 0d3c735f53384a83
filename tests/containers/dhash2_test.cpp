// Growing a common hash table into fresh memory: the doubled prime count,
// the alternating slots that keep exactly one live memory at rest, and
// refusals that leave the slots as they were.
#include "containers/dhash2.h"

#include "mem/heap.h"
#include "mem/memobj.h"

#include <gtest/gtest.h>

namespace rvi_t_dhash2_test { // own names: the test programs are unity builds

namespace {

bool cells_clear(const hash_table* t)
{
    for (uint32_t i = 0; i < t->n_cells; ++i) {
        if (t->cells[i].head != nullptr || t->cells[i].user != nullptr)
            return false;
    }
    return true;
}

TEST(Dhash2, InMemoryDoublesThePrimeCount)
{
    hash_table* old = zv_hash_create(nullptr, 1000, __FILE__, __LINE__);
    ASSERT_NE(nullptr, old);
    void* a = old;
    void* b = nullptr;
    int16_t ind = 0;
    hash_table* t = dhash2_extend_low(nullptr, old, &a, &b, 0, &ind);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(zv_hash_find_prime(2 * old->n_cells), t->n_cells);
    EXPECT_GT(t->n_cells, 2 * old->n_cells);
    EXPECT_TRUE(cells_clear(t));
    EXPECT_EQ(old, a) << "slots untouched";
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(0, ind) << "no indicator";
    // The owner keeps the tables in the slots in this mode.
    b = t;
    dhash2_clean_old_after_rehash(nullptr, &a, &b, DHASH2_SLOT_A_OLD, 0);
    EXPECT_EQ(nullptr, a);
    dhash2_clean_old_after_rehash(nullptr, &a, &b, DHASH2_SLOT_B_OLD, 0);
    EXPECT_EQ(nullptr, b);
}

// One rehash cycle after another: the indicator alternates and exactly
// one memory is live at rest, the one holding the current table.
template <typename Contains>
void alternate(uint16_t mode, void* first_mem, hash_table* first, Contains contains)
{
    void* a = first_mem;
    void* b = nullptr;
    hash_table* cur = first;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        int16_t ind = 0;
        hash_table* t = dhash2_extend_low(nullptr, cur, &a, &b, mode, &ind);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(zv_hash_find_prime(2 * cur->n_cells), t->n_cells);
        EXPECT_TRUE(cells_clear(t));
        EXPECT_EQ(round % 2 == 0 ? DHASH2_SLOT_A_OLD : DHASH2_SLOT_B_OLD, ind);
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, b);
        dhash2_clean_old_after_rehash(nullptr, &a, &b, ind, mode);
        EXPECT_EQ(nullptr, ind == DHASH2_SLOT_A_OLD ? a : b) << "the old slot is emptied";
        void* live = ind == DHASH2_SLOT_A_OLD ? b : a;
        ASSERT_NE(nullptr, live);
        EXPECT_TRUE(contains(live, t)) << "the live memory holds the new table";
        cur = t;
    }
    dhash2_clean_old_after_rehash(nullptr, &a, &b, a != nullptr ? DHASH2_SLOT_A_OLD : DHASH2_SLOT_B_OLD,
                                  mode);
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(nullptr, b);
}

TEST(Dhash2, AlternatingHeapsKeepOneLiveHeap)
{
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, 1024, nullptr, __FILE__, __LINE__, 1);
    hash_table* first = hash_create_in_heap(nullptr, heap, 50);
    ASSERT_NE(nullptr, first);
    alternate(DHASH2_MODE_HEAP, heap, first, [](void* mem, hash_table* t) {
        auto* h = static_cast<mem_heap*>(mem);
        return mem_heap_is_in_heap(h, t) && mem_heap_is_in_heap(h, t->cells);
    });
}

TEST(Dhash2, AlternatingMemoryObjectsKeepOneLiveObject)
{
    rt_memobj* mo = rt_memobj_heap_create_fast_ex(nullptr, nullptr, 1024, nullptr, 1, __FILE__, __LINE__);
    ASSERT_NE(nullptr, mo);
    hash_table* first = hash_create_in_memobj(nullptr, mo, 50);
    ASSERT_NE(nullptr, first);
    alternate(DHASH2_MODE_MEMOBJ, mo, first, [](void* mem, hash_table* t) {
        return mem_heap_is_in_heap(rt_mem_get_heap(static_cast<rt_memobj*>(mem)), t);
    });
}

TEST(Dhash2, RefusalsLeaveTheSlotsAlone)
{
    hash_table* old = zv_hash_create(nullptr, 10, __FILE__, __LINE__);
    ASSERT_NE(nullptr, old);
    int marker_a = 0, marker_b = 0;
    for (uint16_t mode : {DHASH2_MODE_HEAP, DHASH2_MODE_MEMOBJ}) {
        // Both slots still hold memory (the old one was never cleaned):
        // filling one would lose what it holds.
        void* a = &marker_a;
        void* b = &marker_b;
        int16_t ind = 7;
        EXPECT_EQ(nullptr, dhash2_extend_low(nullptr, old, &a, &b, mode, &ind));
        EXPECT_EQ(&marker_a, a);
        EXPECT_EQ(&marker_b, b);
        EXPECT_EQ(7, ind);
        EXPECT_EQ(nullptr, dhash2_extend_low(nullptr, nullptr, &a, &b, mode, &ind));
    }
    // A count whose double does not fit the creators' signed count.
    hash_table big = *old;
    big.n_cells = 0x40000000u;
    void* a = nullptr;
    void* b = nullptr;
    int16_t ind = 7;
    EXPECT_EQ(nullptr, dhash2_extend_low(nullptr, &big, &a, &b, DHASH2_MODE_HEAP, &ind));
    EXPECT_EQ(nullptr, dhash2_extend_in_mem(nullptr, &big));
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(7, ind);
    zv_hash_table_free(nullptr, old);
}

} // namespace

}  // namespace rvi_t_dhash2_test

/*
 * Tests a bounded priority queue kept as a binary min-heap in cells that the caller supplies.
 * Queue positions count from 1, so the parent of cell i is cell i / 2, while the raw array counts
 * from 0. Once the queue is full, an item larger than the smallest one replaces it, so the largest
 * items of a stream remain. utl_pq_sort then sets the count to 0 and leaves those items in
 * descending order, to be read from the array.
 */
#include "containers/pqueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace rvi_t_pqueue_test { // own names: the test programs are unity builds

namespace {

// Copies the values out because a void pointer to a cell promises no alignment. Comparing instead
// of subtracting avoids overflow for operands far apart; x > y supplies the 1 or 0.
int cmp_int(const void* a, const void* b)
{
    int x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : x > y;
}

// The position must lie between 1 and the capacity, because outside it utl_pq_nth_cell gives null
// and the copy would read from that.
int cell_int(utl_pq* q, uint32_t i)
{
    int v;
    std::memcpy(&v, utl_pq_nth_cell(q, i), sizeof v);
    return v;
}

// Checks each cell against its parent, starting at 2 because cell 1 has none. A failed ASSERT
// leaves this helper, not the test that called it.
void check_heap(utl_pq* q)
{
    for (int i = 2; i <= q->count; ++i) {
        ASSERT_LE(cell_int(q, i / 2), cell_int(q, i)) << "cell " << i;
    }
}

TEST(PriorityQueue, KeepsTheLargestAndSortsDescending)
{
    int cells[3];
    utl_pq q;
    utl_pq_init(&q, 3, sizeof(int), cmp_int, cells);
    EXPECT_EQ(q.count, 0);
    // 5, 1 and 4 fill the queue; 2 then replaces 1, and 3 replaces 2, which leaves 3, 4 and 5 with
    // the smallest in cell 1.
    const int feed[] = {5, 1, 4, 2, 3};
    const int32_t counts[] = {1, 2, 3, 3, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(utl_pq_enqueue(&q, &feed[i]), counts[i]);
        check_heap(&q);
    }
    // The heap fixes just the place of the smallest item, so the copy is sorted before it is
    // compared.
    std::vector<int> held = {cells[0], cells[1], cells[2]};
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(cell_int(&q, 1), 3);
    utl_pq_sort(&q);
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(cells[0], 5);
    EXPECT_EQ(cells[1], 4);
    EXPECT_EQ(cells[2], 3);
}

TEST(PriorityQueue, DequeueLeavesTheMinimumAfterTheCount)
{
    int cells[4];
    utl_pq q;
    utl_pq_init(&q, 4, sizeof(int), cmp_int, cells);
    for (int v : {7, 3, 9, 1}) {
        utl_pq_enqueue(&q, &v);
    }
    // The minimum goes to the cell just past the reduced count, here cells[3]. Repeated, this
    // fills the array from the back with ever larger items, which yields descending order.
    utl_pq_dequeue_min(&q);
    EXPECT_EQ(q.count, 3);
    EXPECT_EQ(cells[3], 1);
    EXPECT_EQ(cell_int(&q, 1), 3);
    check_heap(&q);
    utl_pq_dequeue_min(&q);
    utl_pq_dequeue_min(&q);
    utl_pq_dequeue_min(&q);
    EXPECT_EQ(q.count, 0);
    utl_pq_dequeue_min(&q);  // empty: nothing happens
    EXPECT_EQ(q.count, 0);
}

TEST(PriorityQueue, RandomStreamsKeepTheTopK)
{
    std::mt19937 gen(42);
    for (int cap : {1, 2, 7, 64}) {
        std::vector<int> cells(cap);
        utl_pq q;
        utl_pq_init(&q, cap, sizeof(int), cmp_int, cells.data());
        std::vector<int> all;
        for (int i = 0; i < 500; ++i) {
            int v = static_cast<int>(gen() % 100);  // with ties
            all.push_back(v);
            utl_pq_enqueue(&q, &v);
            check_heap(&q);
        }
        // Sorting through reverse iterators gives descending order, so the first cap entries are
        // what the queue should have kept.
        std::sort(all.rbegin(), all.rend());
        utl_pq_sort(&q);
        for (int i = 0; i < cap; ++i) {
            EXPECT_EQ(cells[i], all[i]) << cap << "/" << i;
        }
    }
}

// Equal keys stay where they are: sifting up stops at an equal parent, sifting
// down takes the left child on a tie, and a full queue drops an item equal to
// its smallest.
struct Tagged {
    int key;
    // Ignored by the comparison, so it shows which of two equal items ended up in a cell.
    char tag;
};

// cmp_int reads an int at the start of the item, so key has to stay the first member.
int cmp_tagged(const void* a, const void* b)
{
    return cmp_int(a, b);
}

TEST(PriorityQueue, TiesKeepTheirPlace)
{
    // In the second case the dequeue brings z to the top, above two children with key 2, and L has
    // to be the one that moves up.
    struct {
        std::vector<Tagged> feed;
        int capacity;
        bool dequeue;
        char tag_in_cell_1;
        const char* why;
    } cases[] = {
        {{{2, 'a'}, {2, 'b'}}, 3, false, 'a', "equal parent: no swap"},
        {{{1, 'x'}, {2, 'L'}, {2, 'R'}, {3, 'z'}}, 4, true, 'L', "tie between children: the left one"},
        {{{3, 'a'}, {4, 'b'}, {3, 'c'}}, 2, false, 'a', "full: an equal item is dropped"},
        {{{3, 'a'}, {4, 'b'}, {5, 'c'}}, 2, false, 'b', "full: a larger item replaces the smallest"},
    };
    for (const auto& c : cases) {
        std::vector<Tagged> cells(static_cast<size_t>(c.capacity));
        utl_pq q;
        utl_pq_init(&q, c.capacity, sizeof(Tagged), cmp_tagged, cells.data());
        for (const Tagged& t : c.feed)
            utl_pq_enqueue(&q, &t);
        if (c.dequeue)
            utl_pq_dequeue_min(&q);
        EXPECT_EQ(static_cast<Tagged*>(utl_pq_nth_cell(&q, 1))->tag, c.tag_in_cell_1) << c.why;
    }
}

TEST(PriorityQueue, LargeCellsAndBadArguments)
{
    struct Big {
        int key;
        char pad[5000];
    };
    auto cmp_big = [](const void* a, const void* b) {
        return cmp_int(a, b);  // key first
    };
    std::vector<Big> cells(3);
    utl_pq q;
    utl_pq_init(&q, 3, sizeof(Big), cmp_big, cells.data());
    for (int k : {3, 1, 2}) {
        Big b{};
        b.key = k;
        // The fill depends on the key, 3 giving 'd', so the last pad byte shows whether a cell
        // moved as a whole.
        std::memset(b.pad, 'a' + k, sizeof b.pad);
        utl_pq_enqueue(&q, &b);
    }
    utl_pq_sort(&q);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cells[i].key, 3 - i);
        EXPECT_EQ(cells[i].pad[4999], 'a' + 3 - i);  // whole cells moved
    }

    utl_pq z;
    int one = 1;
    utl_pq_init(&z, 0, sizeof(int), cmp_int, nullptr);
    EXPECT_EQ(utl_pq_enqueue(&z, &one), 0);  // no room: dropped
    EXPECT_EQ(utl_pq_nth_cell(&z, 1), nullptr);
    // The count is 0 again, yet position 2 still has an address below: the range check goes by the
    // capacity, not by the count.
    utl_pq_init(&q, 3, sizeof(Big), cmp_big, cells.data());
    EXPECT_EQ(utl_pq_nth_cell(&q, 0), nullptr);
    EXPECT_EQ(utl_pq_nth_cell(&q, 4), nullptr);
    EXPECT_EQ(utl_pq_nth_cell(&q, 2), &cells[1]);
    utl_pq_swap(&q, 1, 9);  // out of range: ignored
}

}  // namespace

}  // namespace rvi_t_pqueue_test

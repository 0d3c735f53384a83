/*
 * Keeps the largest items offered, up to a fixed capacity, in a binary min-heap laid over cells
 * the caller supplies. The smallest kept item sits in cell 1, where a newcomer to a full queue is
 * compared with it. Items are copied in by value, and cmp defines the order. After utl_pq_init,
 * enqueue items first and sort last, since sorting empties the queue.
 */
#include "containers/pqueue.h"

#include <string.h>

namespace {

// Indexes start at 1 and are checked against capacity, not count, so cells stay readable after a
// sort.
inline bool valid(const utl_pq* q, uint32_t i)
{
    return q != nullptr && q->cells != nullptr && i >= 1 && q->capacity > 0 &&
           i <= static_cast<uint32_t>(q->capacity);
}

inline unsigned char* cell(utl_pq* q, uint32_t i)
{
    return static_cast<unsigned char*>(q->cells) + static_cast<size_t>(q->cell_size) * (i - 1);
}

}  // namespace

extern "C" {

void utl_pq_init(utl_pq* q, int32_t capacity, uint32_t cell_size, utl_pq_cmp_fn cmp, void* cells)
{
    if (q == nullptr) {
        return;
    }
    q->count = 0;
    q->capacity = capacity;
    q->cell_size = cell_size;
    q->cmp = cmp;
    q->cells = cells;
}

void* utl_pq_nth_cell(utl_pq* q, uint32_t i)
{
    return valid(q, i) ? cell(q, i) : nullptr;
}

void utl_pq_swap(utl_pq* q, uint32_t i, uint32_t j)
{
    // Equal indexes must stop here, because memcpy may not copy a cell onto itself.
    if (!valid(q, i) || !valid(q, j) || i == j) {
        return;
    }
    unsigned char* a = cell(q, i);
    unsigned char* b = cell(q, j);
    unsigned char tmp[256];
    // Swaps in pieces to bound stack use: a 600-byte cell goes as 256, 256 and 88 bytes.
    for (uint32_t off = 0; off < q->cell_size; off += sizeof tmp) {
        size_t n = q->cell_size - off < sizeof tmp ? q->cell_size - off : sizeof tmp;
        memcpy(tmp, a + off, n);
        memcpy(a + off, b + off, n);
        memcpy(b + off, tmp, n);
    }
}

void utl_pq_precolate_up(utl_pq* q, uint32_t i)
{
    if (q == nullptr || q->cmp == nullptr) {
        return;
    }
    while (i > 1 && valid(q, i)) {
        uint32_t p = i / 2;
        if (q->cmp(cell(q, p), cell(q, i)) <= 0) {
            break;
        }
        utl_pq_swap(q, p, i);
        i = p;
    }
}

void utl_pq_precolate_down(utl_pq* q, uint32_t i)
{
    if (q == nullptr || q->cmp == nullptr || q->count <= 0) {
        return;
    }
    const uint32_t n = static_cast<uint32_t>(q->count);
    while (i >= 1 && valid(q, i)) {
        uint64_t l = 2ull * i;
        if (l > n) {
            break;
        }
        uint32_t c = static_cast<uint32_t>(l);
        // Picks the smaller child, so that after the swap the parent is not above either one.
        if (l + 1 <= n && q->cmp(cell(q, c), cell(q, c + 1)) > 0) {
            c = c + 1;
        }
        if (q->cmp(cell(q, i), cell(q, c)) <= 0) {
            break;
        }
        utl_pq_swap(q, i, c);
        i = c;
    }
}

int32_t utl_pq_enqueue(utl_pq* q, const void* item)
{
    if (q == nullptr) {
        return 0;
    }
    if (item == nullptr || q->cells == nullptr || q->cmp == nullptr || q->capacity <= 0) {
        return q->count;
    }
    if (q->count < q->capacity) {
        ++q->count;
        memcpy(cell(q, static_cast<uint32_t>(q->count)), item, q->cell_size);
        utl_pq_precolate_up(q, static_cast<uint32_t>(q->count));
        return q->count;
    }
    // Full: with capacity 3 holding 2, 5, 9, a 7 replaces the 2 and sinks, leaving 5, 7, 9. An
    // item equal to the minimum is dropped.
    if (q->cmp(item, cell(q, 1)) > 0) {
        memcpy(cell(q, 1), item, q->cell_size);
        utl_pq_precolate_down(q, 1);
    }
    return q->count;
}

void utl_pq_dequeue_min(utl_pq* q)
{
    if (q == nullptr || q->count <= 0) {
        return;
    }
    if (q->count == 1) {
        q->count = 0;
        return;
    }
    // The removed minimum is parked just past the shrunken heap, which utl_pq_sort relies on.
    utl_pq_swap(q, 1, static_cast<uint32_t>(q->count));
    --q->count;
    utl_pq_precolate_down(q, 1);
}

void utl_pq_sort(utl_pq* q)
{
    if (q == nullptr) {
        return;
    }
    // Each pass parks the next minimum further forward, so 5, 7, 9 ends as 9, 7, 5 in the cells,
    // with count 0.
    for (int32_t n = q->count; n > 0; --n) {
        utl_pq_dequeue_min(q);
    }
}

}  // extern "C"

// The segmented growable hash: creation in three memory sources, reset,
// extension by one segment and release.
#include "containers/dhash.h"

#include <string.h>

#include "mem/heap.h"
#include "mem/mem2_pool.h"
#include "mem/memobj.h"

namespace {

// Builds, doubles, resets and releases a hash table whose slot pointers and cells sit in parallel
// segments, so growth never moves an existing cell. The public calls describe their memory in a
// source and pass it to create, extend or release. The mode recorded at creation later steers
// dhash_extend_low and dhash_table_free to the matching source. Hashing and redistribution are
// left to the user of the table, and no lock is taken.
constexpr const char* kFile = "dhash.cpp";

// Where one structure's memory comes from.  Requests are sized in 64 bits:
// a size a source cannot take is a failed allocation, never a wrapped one.
struct source {
    int16_t mode;
    void* env;
    mem_heap* heap;
    rt_memobj* mo;

    void* alloc(uint64_t bytes, int32_t line) const
    {
        switch (mode) {
        case DHASH_MODE_NORMAL:
            if (bytes > UINT32_MAX)
                return nullptr;
            return mem_malloc_ex(env, static_cast<uint32_t>(bytes), kFile, line);
        case DHASH_MODE_HEAP:
            // The heap call takes a signed length, hence the lower limit than in the other two
            // modes.
            if (heap == nullptr || bytes > INT32_MAX)
                return nullptr;
            return mem_heap_alloc_low(env, heap, static_cast<int32_t>(bytes), 0, kFile, line);
        case DHASH_MODE_MEMOBJ:
            if (mo == nullptr || mo->alloc == nullptr || bytes > UINT32_MAX)
                return nullptr;
            return mo->alloc(env, mo->target, static_cast<uint32_t>(bytes), kFile, line);
        default:
            return nullptr;
        }
    }

    // Memory cut from an arena stays with the arena.
    void give_back(void* p) const
    {
        if (p == nullptr)
            return;
        if (mode == DHASH_MODE_NORMAL)
            mem_free(env, p);
        else if (mode == DHASH_MODE_MEMOBJ && mo != nullptr && mo->target != nullptr && mo->free != nullptr)
            mo->free(env, mo->target, p);
    }
};

// Position of the highest set bit: 12 gives 3, since 12 >> 3 is 1 and 12 >> 4 is 0. Both 0 and 1
// give 0.
uint16_t floor_log2(uint32_t v)
{
    uint16_t l = 0;
    while ((v >> (l + 1)) != 0)
        ++l;
    return l;
}

// Rounds the starting size down to a power of two, after raising n to DHASH_MIN_CELLS if it is
// smaller. With a starting level of 9 (512 cells) and max_cells 5000, whose logarithm rounds down
// to 12, max_ext is 3, so the table can grow to 4096 cells. The auxiliary area then has 2^5 + 1 =
// 33 words, or 132 bytes. If max_ext is 0 there is no such area and every extension is refused.
dhash* create(const source& src, uint32_t n, uint32_t max_cells)
{
    const uint16_t level = floor_log2(n > DHASH_MIN_CELLS ? n : DHASH_MIN_CELLS);
    const uint64_t count = uint64_t{1} << level;

    auto* d = static_cast<dhash*>(src.alloc(sizeof(dhash), __LINE__));
    if (d == nullptr)
        return nullptr;
    auto* slots = static_cast<hash_cell**>(src.alloc(count * sizeof(hash_cell*), __LINE__));
    auto* cells = static_cast<hash_cell*>(src.alloc(count * sizeof(hash_cell), __LINE__));
    uint16_t max_ext = 0;
    if (max_cells >= 2) {
        uint16_t k = floor_log2(max_cells);
        if (level < k)
            max_ext = static_cast<uint16_t>(k - level);
    }
    uint32_t* aux = nullptr;
    const uint64_t aux_bytes = max_ext > 0 ? ((uint64_t{1} << (2 * max_ext - 1)) + 1) * sizeof(uint32_t) : 0;
    if (slots != nullptr && cells != nullptr && max_ext > 0)
        aux = static_cast<uint32_t*>(src.alloc(aux_bytes, __LINE__));
    // One exit covers each failed request, because give_back ignores null pointers; in heap mode
    // the pieces already cut stay in the heap.
    if (slots == nullptr || cells == nullptr || (max_ext > 0 && aux == nullptr)) {
        src.give_back(aux);
        src.give_back(cells);
        src.give_back(slots);
        src.give_back(d);
        return nullptr;
    }
    // The zeroed segment arrays matter later: release stops at the first null entry.
    memset(d, 0, sizeof *d);
    if (aux != nullptr)
        memset(aux, 0, aux_bytes);
    d->n_cells = static_cast<uint32_t>(count);
    d->level = level;
    d->n_ext = 0;
    d->seg[0].first = 0;
    d->seg[0].end = static_cast<uint32_t>(count);
    d->slots[0] = slots;
    d->cells[0] = cells;
    d->alloc_mode = src.mode;
    d->heap = src.heap;
    d->memobj = src.mo;
    d->max_ext = max_ext;
    d->aux = aux;
    d->user1 = 0;
    d->user2 = 0;
    dhash_reset(d);
    return d;
}

// Doubles the table by adding one segment as large as all earlier ones together: 512 cells gain
// segment 1 for 512 to 1023, then segment 2 for 1024 to 2047. Both allocations come before any
// field of d changes, so a failure leaves the table usable at its old size.
int32_t extend(const source& src, dhash* d)
{
    if (d == nullptr)
        return DHASH_NO_MORE_EXT;
    const uint64_t n = d->n_cells;
    const uint32_t k = uint32_t{d->n_ext} + 1;
    // Every mode keeps to max_ext, to the 64 segment entries and to 2^31
    // cells: past them the segment arrays overflow and the cell count wraps.
    if (k >= DHASH_MAX_SEG || d->n_ext >= d->max_ext || 2 * n > DHASH_MAX_CELLS)
        return DHASH_NO_MORE_EXT;
    auto* slots = static_cast<hash_cell**>(src.alloc(n * sizeof(hash_cell*), __LINE__));
    if (slots == nullptr)
        return DHASH_OUT_OF_MEMORY;
    auto* cells = static_cast<hash_cell*>(src.alloc(n * sizeof(hash_cell), __LINE__));
    if (cells == nullptr) {
        src.give_back(slots);
        return DHASH_OUT_OF_MEMORY;
    }
    // The new slots stay null until the user redistributes into them.
    memset(slots, 0, n * sizeof(hash_cell*));
    memset(cells, 0, n * sizeof(hash_cell));
    d->slots[k] = slots;
    d->cells[k] = cells;
    d->seg[k].first = static_cast<uint32_t>(n);
    d->seg[k].end = static_cast<uint32_t>(2 * n);
    d->n_cells = static_cast<uint32_t>(2 * n);
    d->n_ext = static_cast<uint16_t>(k);
    d->level = static_cast<uint16_t>(d->level + 1);
    return 0;
}

// Frees the segments before d, since d holds the pointers to them.
void release(const source& src, dhash* d)
{
    for (int k = 0; k < DHASH_MAX_SEG && d->slots[k] != nullptr; ++k)
        src.give_back(d->slots[k]);
    for (int k = 0; k < DHASH_MAX_SEG && d->cells[k] != nullptr; ++k)
        src.give_back(d->cells[k]);
    src.give_back(d->aux);
    src.give_back(d);
}

} // namespace

extern "C" {

dhash* dhash_create(void* env, uint32_t n, uint32_t max_cells)
{
    return create(source{DHASH_MODE_NORMAL, env, nullptr, nullptr}, n, max_cells);
}

dhash* dhash_create_in_heap(void* env, mem_heap* heap, uint32_t n, uint32_t max_cells)
{
    if (heap == nullptr)
        return nullptr;
    return create(source{DHASH_MODE_HEAP, env, heap, nullptr}, n, max_cells);
}

dhash* dhash_create_in_memobj(void* env, rt_memobj* mo, uint32_t n, uint32_t max_cells)
{
    if (mo == nullptr)
        return nullptr;
    return create(source{DHASH_MODE_MEMOBJ, env, nullptr, mo}, n, max_cells);
}

// Empties the table and points each slot at the cell with the same index. After an extension this
// also fills the new segment's slots, which extend left null.
void dhash_reset(dhash* d)
{
    if (d == nullptr)
        return;
    for (uint32_t k = 0; k <= d->n_ext && k < DHASH_MAX_SEG; ++k) {
        hash_cell* cells = d->cells[k];
        hash_cell** slots = d->slots[k];
        if (cells == nullptr || slots == nullptr)
            break;
        const uint32_t n = d->seg[k].end - d->seg[k].first;
        memset(cells, 0, uint64_t{n} * sizeof(hash_cell));
        for (uint32_t j = 0; j < n; ++j)
            slots[j] = &cells[j];
    }
}

// The source here must match the table's alloc_mode, because dhash_table_free later picks the way
// to free from that field alone; dhash_extend_low makes the match itself.
int32_t dhash_extend_low_for_normal(void* env, dhash* d)
{
    return extend(source{DHASH_MODE_NORMAL, env, nullptr, nullptr}, d);
}

int32_t dhash_extend_low_for_heap(void* env, dhash* d)
{
    if (d == nullptr)
        return DHASH_NO_MORE_EXT;
    return extend(source{DHASH_MODE_HEAP, env, d->heap, nullptr}, d);
}

int32_t dhash_extend_low_for_memobj(void* env, dhash* d)
{
    if (d == nullptr)
        return DHASH_NO_MORE_EXT;
    return extend(source{DHASH_MODE_MEMOBJ, env, nullptr, d->memobj}, d);
}

int32_t dhash_extend_low(void* env, dhash* d)
{
    if (d == nullptr)
        return DHASH_NO_MORE_EXT;
    switch (d->alloc_mode) {
    case DHASH_MODE_NORMAL:
        return dhash_extend_low_for_normal(env, d);
    case DHASH_MODE_HEAP:
        return dhash_extend_low_for_heap(env, d);
    case DHASH_MODE_MEMOBJ:
        return dhash_extend_low_for_memobj(env, d);
    default:
        return DHASH_NO_MORE_EXT;
    }
}

// Does nothing for a table made in a heap, whose memory stays with that heap.
void dhash_table_free(void* env, dhash* d)
{
    if (d == nullptr)
        return;
    if (d->alloc_mode == DHASH_MODE_NORMAL)
        release(source{DHASH_MODE_NORMAL, env, nullptr, nullptr}, d);
    else if (d->alloc_mode == DHASH_MODE_MEMOBJ)
        dhash_table_free_by_memobj(env, d, d->memobj);
}

// Frees through the mo passed in, not the one stored in d. An object without a target or a free
// call leaves the table untouched.
void dhash_table_free_by_memobj(void* env, dhash* d, rt_memobj* mo)
{
    if (d == nullptr || mo == nullptr || mo->target == nullptr || mo->free == nullptr)
        return;
    release(source{DHASH_MODE_MEMOBJ, env, nullptr, mo}, d);
}

} // extern "C"

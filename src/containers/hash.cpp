// The common chained hash table in the memory sources: system memory, an
// environment's pools, arena heaps and memory objects; the table triple.
#include "containers/hash.h"

#include <limits.h>
#include <stddef.h>
#include <string.h>

#include "containers/darr2.h"
#include "mem/heap.h"
#include "mem/mem2_pool.h"
#include "mem/memobj.h"
#include "os/os_mem.h"

namespace {

using rvi::util::hash_lay_one_block;
using rvi::util::hash_no_flags;
using rvi::util::hash_one_block_bytes;
using rvi::util::hash_zero_user_words;
using rvi::util::kHash2HeaderBytes;

// Passed to the allocators as the file name by the creators that get none from their own caller.
const char kFile[] = __FILE__;

}  // namespace

extern "C" {

// ---------------------------------------- system memory and the pools

hash_table* hash_create_low(void* env, int32_t n, int32_t use_mem, const char* file, uint32_t line)
{
    uint32_t prime = zv_hash_find_prime(static_cast<uint32_t>(n));
    uint64_t bytes = hash_one_block_bytes(prime);
    void* p;
    if (use_mem != 0) {
        // mem_malloc_ex takes a 32-bit size, so a larger block is refused here rather than cut
        // short by the cast. The system memory path passes the full 64-bit size.
        if (bytes > UINT32_MAX)
            return nullptr;
        p = mem_malloc_ex(env, static_cast<uint32_t>(bytes), file, static_cast<int32_t>(line));
    } else {
        p = os_malloc(bytes);
    }
    if (p == nullptr)
        return nullptr;
    // Header and cells share this one block, so a single free of the table pointer in
    // hash_table_free_low returns both.
    hash_table* t = hash_lay_one_block(p, prime);
    hash_zero_user_words(t);
    hash_no_flags(t);
    zv_hash_reset(t);
    return t;
}

hash_table* zv_hash_create(void* env, int32_t n, const char* file, uint32_t line)
{
    return hash_create_low(env, n, 1, file, line);
}

hash_table* hash_create_from_os(int32_t n)
{
    return hash_create_low(nullptr, n, 0, kFile, __LINE__);
}

// use_mem must have the same zero or nonzero sense as at creation, because it alone decides which
// allocator gets the block back. Nodes still linked in the cells are not visited.
void hash_table_free_low(void* env, hash_table* t, int32_t use_mem)
{
    if (t == nullptr)
        return;
    if (use_mem != 0)
        mem_free(env, t);
    else
        os_free(t);
}

void zv_hash_table_free(void* env, hash_table* t)
{
    hash_table_free_low(env, t, 1);
}

void hash_table_free_from_os(hash_table* t)
{
    hash_table_free_low(nullptr, t, 0);
}

hash_table2* zv_hash_create2(void* env, int32_t n)
{
    uint32_t prime = zv_hash_find_prime(static_cast<uint32_t>(n));
    // The product is formed in 64 bits so that the size check below sees the true size and not a
    // wrapped one.
    uint64_t bytes = kHash2HeaderBytes + uint64_t{prime} * HASH_CELL2_SIZE;
    if (bytes > UINT32_MAX)
        return nullptr;
    void* p = mem_malloc_ex(env, static_cast<uint32_t>(bytes), kFile, __LINE__);
    if (p == nullptr)
        return nullptr;
    auto* t = static_cast<hash_table2*>(p);
    t->n_cells = prime;
    t->cells = reinterpret_cast<hash_cell2*>(static_cast<char*>(p) + kHash2HeaderBytes);
    zv_hash_reset2(t);
    return t;
}

void zv_hash_table_free2(void* env, hash_table2* t)
{
    if (t != nullptr)
        mem_free(env, t);
}

// ------------------------------------------ arena heaps, memory objects

namespace {

// Returns null for a missing object, an object with no allocation call, or a size beyond 32 bits,
// so callers can pass 64-bit sizes unchecked.
void* memobj_alloc(void* env, rt_memobj* mo, uint64_t bytes, int32_t line)
{
    if (mo == nullptr || mo->alloc == nullptr || bytes > UINT32_MAX)
        return nullptr;
    return mo->alloc(env, mo->target, static_cast<uint32_t>(bytes), kFile, line);
}

// Makes two separate heap allocations, header then cells. The cells are not cleared here;
// extend_into in dhash2.cpp, for one, does its own memset on the table it gets.
hash_table* in_heap(void* env, mem_heap* heap, uint32_t n_cells)
{
    if (heap == nullptr)
        return nullptr;
    uint64_t cell_bytes = uint64_t{n_cells} * HASH_CELL_SIZE;
    // The heap call takes a signed 32-bit size. With 16-byte cells the largest count that passes
    // is 134217727.
    if (cell_bytes > INT32_MAX)
        return nullptr;
    auto* t = static_cast<hash_table*>(
        mem_heap_alloc_low(env, heap, static_cast<int32_t>(sizeof(hash_table)), 0, kFile, __LINE__));
    if (t == nullptr)
        return nullptr;
    auto* cells = static_cast<hash_cell*>(
        mem_heap_alloc_low(env, heap, static_cast<int32_t>(cell_bytes), 0, kFile, __LINE__));
    // The header already taken is not handed back; it stays part of the heap until the heap itself
    // is freed.
    if (cells == nullptr)
        return nullptr;
    t->n_cells = n_cells;
    t->cells = cells;
    hash_zero_user_words(t);
    hash_no_flags(t);
    return t;
}

// One block of (n_cells + 5) * 16 bytes from the memory object, cleared
// unless the object hands out zeroed memory.
hash_table* in_memobj(void* env, rt_memobj* mo, uint32_t n_cells, bool clear)
{
    uint64_t bytes = hash_one_block_bytes(n_cells);
    void* p = memobj_alloc(env, mo, bytes, __LINE__);
    if (p == nullptr)
        return nullptr;
    // Clearing has to come before the layout, since the memset covers the whole block, header
    // included.
    if (clear && !rt_memobj_is_zero_init(mo))
        memset(p, 0, bytes);
    hash_table* t = hash_lay_one_block(p, n_cells);
    hash_zero_user_words(t);
    // With clear false the flag fields are left for in_memobj_v2 to fill in, and the cells keep
    // whatever the object handed out.
    if (clear)
        hash_no_flags(t);
    return t;
}

// Builds a table with used-cell flags: the block from in_memobj plus a second allocation for the
// flag array, both from the same object.
hash_table* in_memobj_v2(void* env, rt_memobj* mo, uint32_t n_cells, uint32_t per_flag)
{
    hash_table* t = in_memobj(env, mo, n_cells, false);
    if (t == nullptr)
        return nullptr;
    // Rounds per_flag down to a power of two, so that a cell index becomes a group index by a
    // shift. For per_flag 5 the loop stops at shift 2, giving 4 cells per flag and groups of 64
    // bytes; per_flag 1 keeps shift 0.
    uint16_t shift = 0;
    if (per_flag >= 2) {
        while ((per_flag >> (shift + 1)) != 0)
            ++shift;
    }
    t->flag_shift = shift;
    t->cells_per_flag = 1u << shift;
    // The extra flag covers a last, partly filled group. With 1003 cells and shift 2, cell 1002
    // falls in group 250, which needs 251 flags; when the cells divide evenly, one flag is spare.
    t->n_flags = (n_cells >> shift) + 1;
    t->group_bytes = t->cells_per_flag * HASH_CELL_SIZE;
    t->cur_cell = 0;
    t->cur_node = nullptr;
    t->cell_flags = static_cast<uint8_t*>(memobj_alloc(env, mo, t->n_flags, __LINE__));
    if (t->cell_flags == nullptr)
        return nullptr;
    // Every group must start out marked unused, because cells in a group whose flag is set are the
    // ones the iteration visits.
    if (!rt_memobj_is_zero_init(mo))
        memset(t->cell_flags, 0, t->n_flags);
    return t;
}

}  // namespace

hash_table* hash_create_in_heap(void* env, mem_heap* heap, int32_t n)
{
    return in_heap(env, heap, zv_hash_find_prime(static_cast<uint32_t>(n)));
}

hash_table* hash_create_in_heap_without_prime(void* env, mem_heap* heap, int32_t n_cells)
{
    // Checked while the count is still signed: -1 would turn into 4294967295 in the cast below.
    if (n_cells < 1)
        return nullptr;
    return in_heap(env, heap, static_cast<uint32_t>(n_cells));
}

hash_table* hash_create_in_memobj(void* env, rt_memobj* mo, int32_t n)
{
    return in_memobj(env, mo, zv_hash_find_prime(static_cast<uint32_t>(n)), true);
}

hash_table* hash_create_in_memobj_ex(void* env, rt_memobj* mo, uint32_t n, int32_t use_prime)
{
    // Without the prime step the count is used exactly as given, so a zero can get this far and is
    // refused. hash_create_in_memobj_after_dhash relies on this path to keep its caller's cell
    // count unchanged.
    uint32_t cells = use_prime != 0 ? zv_hash_find_prime(n) : n;
    if (cells == 0)
        return nullptr;
    return in_memobj(env, mo, cells, true);
}

hash_table* hash_create_in_memobj_after_dhash(void* env, rt_memobj* mo, uint32_t n_cells)
{
    return hash_create_in_memobj_ex(env, mo, n_cells, 0);
}

hash_table* hash_create_in_memobj_v2(void* env, rt_memobj* mo, int32_t n, uint32_t per_flag)
{
    // Zero cells per flag asks for a plain table, with cleared cells and no flag array.
    if (per_flag == 0)
        return hash_create_in_memobj(env, mo, n);
    return in_memobj_v2(env, mo, zv_hash_find_prime(static_cast<uint32_t>(n)), per_flag);
}

hash_table* hash_create_in_memobj_v2_without_prime(void* env, rt_memobj* mo, uint32_t n_cells,
                                                   uint32_t per_flag)
{
    if (per_flag == 0)
        return hash_create_in_memobj_ex(env, mo, n_cells, 0);
    if (n_cells == 0)
        return nullptr;
    return in_memobj_v2(env, mo, n_cells, per_flag);
}

uint8_t* hash_cell_conflict_flag_create(void* env, rt_memobj* mo, uint32_t n)
{
    // Adding 1 in 64 bits keeps n = UINT32_MAX from wrapping to a zero-byte request; memobj_alloc
    // then refuses it as too large.
    auto* p = static_cast<uint8_t*>(memobj_alloc(env, mo, uint64_t{n} + 1, __LINE__));
    if (p != nullptr)
        memset(p, 0xFF, uint64_t{n} + 1);
    return p;
}

void hash_table_free_by_memobj(void* env, hash_table* t, rt_memobj* mo)
{
    // An object without a target or a free call gets nothing back, and the table's memory stays
    // with the object.
    if (t == nullptr || mo == nullptr || mo->target == nullptr || mo->free == nullptr)
        return;
    mo->free(env, mo->target, t);
}

// --------------------------------------------------------- the triple

hash_table3* hash_create3_ex(void* env, rt_memobj* mo, int32_t n, uint32_t a, uint32_t b, const char* file,
                             uint32_t line)
{
    // Only the cell table and this record come from the environment's allocator through this code;
    // mo is handed on to the segmented array. Each failure below undoes the finished steps in
    // reverse order, so the caller gets a complete triple or nothing.
    auto* r = static_cast<hash_table3*>(
        mem_malloc_ex(env, sizeof(hash_table3), file, static_cast<int32_t>(line)));
    if (r == nullptr)
        return nullptr;
    memset(r, 0, sizeof *r);
    r->table = zv_hash_create(env, n, file, line);
    if (r->table == nullptr) {
        mem_free(env, r);
        return nullptr;
    }
    r->arr = darr2_create(env, mo, a, b, file, line);
    if (r->arr == nullptr) {
        zv_hash_table_free(env, r->table);
        mem_free(env, r);
        return nullptr;
    }
    if (pthread_spin_init(&r->lock, PTHREAD_PROCESS_PRIVATE) != 0) {
        darr2_free(env, r->arr);
        zv_hash_table_free(env, r->table);
        mem_free(env, r);
        return nullptr;
    }
    r->count = 0;
    return r;
}

void hash_free3(void* env, hash_table3* r)
{
    if (r == nullptr)
        return;
    // The lock must not be held by anyone at this point, since destroying a held spin lock is
    // undefined.
    darr2_free(env, r->arr);
    pthread_spin_destroy(&r->lock);
    zv_hash_table_free(env, r->table);
    mem_free(env, r);
}

}  // extern "C"

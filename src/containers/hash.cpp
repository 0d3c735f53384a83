// The common chained hash table: folds, the prime cell count, the creators
// for every memory source, clearing, freeing and the flag-driven iteration.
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

// Offset of the cells in a one-block table: the header rounded up to 8.
constexpr size_t kHeaderBytes = (sizeof(hash_table) + 7) & ~size_t{7};
// A one-block table is sized (prime + 5) * 16; the header must fit the 80.
static_assert(kHeaderBytes <= 5 * HASH_CELL_SIZE, "hash_table header outgrew its reserve");
static_assert(sizeof(hash_cell) == HASH_CELL_SIZE, "hash cells are 16 bytes");
static_assert(sizeof(hash_cell2) == HASH_CELL2_SIZE, "second-form cells are 48 bytes");

constexpr size_t kHeader2Bytes = (sizeof(hash_table2) + 7) & ~size_t{7};

bool is_prime_candidate(uint32_t c)
{
    if (c == 2 || c == 3)
        return true;
    uint32_t r = c % 6;
    if (r != 1 && r != 5)
        return false;
    if (c <= 24)
        return true;
    if (c % 5 == 0 || c % 7 == 0)
        return false;
    for (uint64_t k = 12; (k - 1) * (k - 1) <= c; k += 6) {
        if (c % (k - 1) == 0 || c % (k + 1) == 0)
            return false;
    }
    return true;
}

uint32_t sat_u32(double d)
{
    if (!(d > 0.0))
        return 0;
    if (d >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(d);
}

// Bytes of a one-block table of n cells: (n + 5) * 16.
uint64_t one_block_bytes(uint32_t n)
{
    return (uint64_t{n} + 5) * HASH_CELL_SIZE;
}

// Header fields every creator sets; cells follow the header in the block.
hash_table* lay_one_block(void* buf, uint32_t n_cells)
{
    auto* t = static_cast<hash_table*>(buf);
    t->n_cells = n_cells;
    t->cells = reinterpret_cast<hash_cell*>(static_cast<char*>(buf) + kHeaderBytes);
    return t;
}

void zero_user_words(hash_table* t)
{
    t->user32 = 0;
    t->user64 = 0;
}

// A table without a flag array; the iteration cursor starts empty.
void no_flags(hash_table* t)
{
    t->cur_cell = 0;
    t->cur_node = nullptr;
    t->cell_flags = nullptr;
    t->n_flags = 0;
    t->cells_per_flag = 0;
    t->flag_shift = 0;
    t->group_bytes = 0;
}

// Cells of the group that holds cell c end here (the last group ends at n_cells).
uint32_t group_end(const hash_table* t, uint32_t c)
{
    uint64_t end = ((uint64_t{c} >> t->flag_shift) + 1) << t->flag_shift;
    return end < t->n_cells ? static_cast<uint32_t>(end) : t->n_cells;
}

// From cell c on: the first non-empty cell, skipping groups whose flag is
// zero; stores the cursor.  A table without flags is scanned cell by cell.
void* scan_from(hash_table* t, uint64_t c)
{
    while (c < t->n_cells) {
        if (t->cells_per_flag != 0 && t->cell_flags != nullptr) {
            uint32_t g = static_cast<uint32_t>(c >> t->flag_shift);
            if (g >= t->n_flags)
                break;
            if (t->cell_flags[g] == 0) {
                uint32_t ng = hash_cell_get_valid_nth_ctl(t, g + 1);
                if (ng == UINT32_MAX)
                    break;
                c = uint64_t{ng} << t->flag_shift;
                continue;
            }
            uint32_t end = group_end(t, static_cast<uint32_t>(c));
            for (; c < end; ++c) {
                if (t->cells[c].head != nullptr) {
                    t->cur_cell = static_cast<uint32_t>(c);
                    t->cur_node = t->cells[c].head;
                    return t->cur_node;
                }
            }
            continue;
        }
        if (t->cells[c].head != nullptr) {
            t->cur_cell = static_cast<uint32_t>(c);
            t->cur_node = t->cells[c].head;
            return t->cur_node;
        }
        ++c;
    }
    t->cur_cell = t->n_cells;
    t->cur_node = nullptr;
    return nullptr;
}

const char kFile[] = __FILE__;

}  // namespace

extern "C" {

// ------------------------------------------------------------------ folds

uint32_t hash_get_fold_ex(const char* data, uint32_t len)
{
    if (data == nullptr)
        return 0;
    uint32_t fold = 0;
    for (uint32_t i = 0; i < len; ++i) {
        auto b = static_cast<int8_t>(data[i]);
        fold += static_cast<uint32_t>(static_cast<int32_t>(b));
        if (b >= 'a' && b <= 'z')
            fold -= 32;
    }
    return fold;
}

uint32_t zv_hash_get_fold(const char* str)
{
    if (str == nullptr)
        return 0;
    return hash_get_fold_ex(str, static_cast<uint32_t>(strlen(str)));
}

// ------------------------------------------------------------- cell count

uint32_t zv_hash_find_prime(uint32_t n)
{
    uint32_t m = n + 100;
    uint64_t lo = 1;
    while (lo * 2 < m)
        lo *= 2;
    uint64_t hi = lo * 2;
    if (static_cast<double>(m) < 1.05 * static_cast<double>(lo))
        m = sat_u32(static_cast<double>(m) * 1.0412321);
    if (0.95 * static_cast<double>(hi) < static_cast<double>(m))
        m = sat_u32(static_cast<double>(m) * 1.1131347);
    if (m > static_cast<uint32_t>(hi - 20))
        m = m + 30;
    m = sat_u32(static_cast<double>(m) * 1.0132677);
    while (!is_prime_candidate(m))
        ++m;
    return m;
}

uint64_t hash_space_calc(int32_t n, uint32_t* prime_out)
{
    uint32_t prime = zv_hash_find_prime(static_cast<uint32_t>(n));
    if (prime_out != nullptr)
        *prime_out = prime;
    return one_block_bytes(prime);
}

// --------------------------------------------------- caller's buffers

hash_table* hash_create_ex(int32_t n, void* buf)
{
    if (buf == nullptr)
        return nullptr;
    hash_table* t = lay_one_block(buf, zv_hash_find_prime(static_cast<uint32_t>(n)));
    zero_user_words(t);
    no_flags(t);
    for (uint32_t i = 0; i < t->n_cells; ++i)
        t->cells[i].head = nullptr;
    return t;
}

hash_table* hash_create_with_space_without_reset(void* buf, uint32_t n_cells)
{
    if (buf == nullptr)
        return nullptr;
    return lay_one_block(buf, n_cells);
}

hash_table* hash_create_with_space(void* buf, uint32_t n_cells)
{
    hash_table* t = hash_create_with_space_without_reset(buf, n_cells);
    if (t != nullptr)
        zv_hash_reset(t);
    return t;
}

hash_table* hash_create_with_space2(void* buf, int32_t n, uint32_t size)
{
    if (buf == nullptr)
        return nullptr;
    // A table of n' entries needs more than (n' + 105) * 16 bytes, so the
    // search can start below that bound.
    int64_t start = n < 1 ? 1 : n;
    int64_t bound = static_cast<int64_t>(size / HASH_CELL_SIZE) - 105;
    if (bound < start)
        start = bound < 1 ? 1 : bound;
    for (int64_t k = start; k >= 1; --k) {
        uint32_t prime = 0;
        if (hash_space_calc(static_cast<int32_t>(k), &prime) <= size) {
            hash_table* t = lay_one_block(buf, prime);
            zero_user_words(t);
            no_flags(t);
            zv_hash_reset(t);
            return t;
        }
    }
    return nullptr;
}

// --------------------------------------------------------- clearing

void zv_hash_reset(hash_table* t)
{
    if (t == nullptr || t->cells == nullptr)
        return;
    memset(t->cells, 0, size_t{t->n_cells} * HASH_CELL_SIZE);
}

void zv_hash_reset2(hash_table2* t)
{
    if (t == nullptr || t->cells == nullptr)
        return;
    memset(t->cells, 0, size_t{t->n_cells} * HASH_CELL2_SIZE);
}

void hash_reset_arrary_flag(hash_table* t)
{
    if (t == nullptr || t->cell_flags == nullptr)
        return;
    memset(t->cell_flags, 0, t->n_flags);
}

void hash_reset_v2(hash_table* t)
{
    if (t == nullptr)
        return;
    if (t->cells_per_flag != 0)
        hash_reset_arrary_flag(t);
    else
        zv_hash_reset(t);
}

// ---------------------------------------------------- flags, iteration

void hash_get_flag_used_cells(hash_table* t, uint32_t* n_flags_out, int32_t* n_set_out)
{
    if (t == nullptr)
        return;
    int32_t set = 0;
    if (t->cell_flags != nullptr) {
        for (uint32_t i = 0; i < t->n_flags; ++i)
            set += t->cell_flags[i] != 0;
    }
    if (n_flags_out != nullptr)
        *n_flags_out = t->n_flags;
    if (n_set_out != nullptr)
        *n_set_out = set;
}

uint32_t hash_cell_get_valid_nth_ctl(hash_table* t, uint32_t pos)
{
    if (t == nullptr || t->cell_flags == nullptr)
        return UINT32_MAX;
    for (uint32_t i = pos; i < t->n_flags; ++i) {
        if (t->cell_flags[i] != 0)
            return i;
    }
    return UINT32_MAX;
}

uint32_t hash_cell_flag_get_first_nth(hash_table* t)
{
    return hash_cell_get_valid_nth_ctl(t, 0);
}

void* hash_get_first_cell_v2(hash_table* t)
{
    if (t == nullptr)
        return nullptr;
    return scan_from(t, 0);
}

void* hash_get_next_cell_v2(hash_table* t)
{
    if (t == nullptr)
        return nullptr;
    if (t->cur_cell >= t->n_cells) {
        t->cur_node = nullptr;
        return nullptr;
    }
    return scan_from(t, uint64_t{t->cur_cell} + 1);
}

// ---------------------------------------- system memory and the pools

hash_table* hash_create_low(void* env, int32_t n, int32_t use_mem, const char* file, uint32_t line)
{
    uint32_t prime = zv_hash_find_prime(static_cast<uint32_t>(n));
    uint64_t bytes = one_block_bytes(prime);
    void* p;
    if (use_mem != 0) {
        if (bytes > UINT32_MAX)
            return nullptr;
        p = mem_malloc_ex(env, static_cast<uint32_t>(bytes), file, static_cast<int32_t>(line));
    } else {
        p = os_malloc(bytes);
    }
    if (p == nullptr)
        return nullptr;
    hash_table* t = lay_one_block(p, prime);
    zero_user_words(t);
    no_flags(t);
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
    uint64_t bytes = kHeader2Bytes + uint64_t{prime} * HASH_CELL2_SIZE;
    if (bytes > UINT32_MAX)
        return nullptr;
    void* p = mem_malloc_ex(env, static_cast<uint32_t>(bytes), kFile, __LINE__);
    if (p == nullptr)
        return nullptr;
    auto* t = static_cast<hash_table2*>(p);
    t->n_cells = prime;
    t->cells = reinterpret_cast<hash_cell2*>(static_cast<char*>(p) + kHeader2Bytes);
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

void* memobj_alloc(void* env, rt_memobj* mo, uint64_t bytes, int32_t line)
{
    if (mo == nullptr || mo->alloc == nullptr || bytes > UINT32_MAX)
        return nullptr;
    return mo->alloc(env, mo->target, static_cast<uint32_t>(bytes), kFile, line);
}

hash_table* in_heap(void* env, mem_heap* heap, uint32_t n_cells)
{
    if (heap == nullptr)
        return nullptr;
    uint64_t cell_bytes = uint64_t{n_cells} * HASH_CELL_SIZE;
    if (cell_bytes > INT32_MAX)
        return nullptr;
    auto* t = static_cast<hash_table*>(
        mem_heap_alloc_low(env, heap, static_cast<int32_t>(sizeof(hash_table)), 0, kFile, __LINE__));
    if (t == nullptr)
        return nullptr;
    auto* cells = static_cast<hash_cell*>(
        mem_heap_alloc_low(env, heap, static_cast<int32_t>(cell_bytes), 0, kFile, __LINE__));
    if (cells == nullptr)
        return nullptr;
    t->n_cells = n_cells;
    t->cells = cells;
    zero_user_words(t);
    no_flags(t);
    return t;
}

// One block of (n_cells + 5) * 16 bytes from the memory object, cleared
// unless the object hands out zeroed memory.
hash_table* in_memobj(void* env, rt_memobj* mo, uint32_t n_cells, bool clear)
{
    uint64_t bytes = one_block_bytes(n_cells);
    void* p = memobj_alloc(env, mo, bytes, __LINE__);
    if (p == nullptr)
        return nullptr;
    if (clear && !rt_memobj_is_zero_init(mo))
        memset(p, 0, bytes);
    hash_table* t = lay_one_block(p, n_cells);
    zero_user_words(t);
    if (clear)
        no_flags(t);
    return t;
}

hash_table* in_memobj_v2(void* env, rt_memobj* mo, uint32_t n_cells, uint32_t per_flag)
{
    hash_table* t = in_memobj(env, mo, n_cells, false);
    if (t == nullptr)
        return nullptr;
    uint16_t shift = 0;
    if (per_flag >= 2) {
        while ((per_flag >> (shift + 1)) != 0)
            ++shift;
    }
    t->flag_shift = shift;
    t->cells_per_flag = 1u << shift;
    t->n_flags = (n_cells >> shift) + 1;
    t->group_bytes = t->cells_per_flag * HASH_CELL_SIZE;
    t->cur_cell = 0;
    t->cur_node = nullptr;
    t->cell_flags = static_cast<uint8_t*>(memobj_alloc(env, mo, t->n_flags, __LINE__));
    if (t->cell_flags == nullptr)
        return nullptr;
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
    auto* p = static_cast<uint8_t*>(memobj_alloc(env, mo, uint64_t{n} + 1, __LINE__));
    if (p != nullptr)
        memset(p, 0xFF, uint64_t{n} + 1);
    return p;
}

void hash_table_free_by_memobj(void* env, hash_table* t, rt_memobj* mo)
{
    if (t == nullptr || mo == nullptr || mo->target == nullptr || mo->free == nullptr)
        return;
    mo->free(env, mo->target, t);
}

// --------------------------------------------------------- the triple

hash_table3* hash_create3_ex(void* env, rt_memobj* mo, int32_t n, uint32_t a, uint32_t b, const char* file,
                             uint32_t line)
{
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
    darr2_free(env, r->arr);
    pthread_spin_destroy(&r->lock);
    zv_hash_table_free(env, r->table);
    mem_free(env, r);
}

}  // extern "C"

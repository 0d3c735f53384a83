/*
 * Puts one allocation interface over arena heaps, named pools and a pair of both. fill copies a
 * type's functions from the table into the object, so a caller goes through obj->alloc with
 * obj->target and needs no switch on the type. The maintenance functions instead ask heap_of and
 * pool_of which stores lie behind an object and act on those they get. Since an object's record
 * may sit inside the very memory being released, destroy reads it beforehand and clear takes care
 * to preserve it.
 */
#include "mem/memobj.h"

#include "mem/share_pool.h"

#include <string.h>

namespace {

constexpr int32_t kCreateLine = 338;
constexpr int32_t kStrdupLine = 389;

inline bool heap_type(const rt_memobj* obj) { return obj->type == RT_MEMOBJ_HEAP || obj->type == RT_MEMOBJ_HEAP_FAST; }

// A dual object keeps its heap in a field of its own, as its target is the object itself. Null
// means there is no heap part, and callers test for that.
inline mem_heap* heap_of(const rt_memobj* obj)
{
    if (heap_type(obj))
        return static_cast<mem_heap*>(obj->target);
    return obj->type == RT_MEMOBJ_DUAL ? obj->heap : nullptr;
}

inline mem2_pool* pool_of(const rt_memobj* obj)
{
    if (obj->type == RT_MEMOBJ_POOL)
        return static_cast<mem2_pool*>(obj->target);
    return obj->type == RT_MEMOBJ_DUAL ? obj->pool : nullptr;
}

// Zeroes the whole record, heap and pool included, so dual initialisers must set those two
// afterwards. type indexes the table unchecked and has to be below RT_MEMOBJ_N_TYPES.
void fill(rt_memobj* obj, uint32_t type, void* target)
{
    memset(obj, 0, sizeof *obj);
    obj->alloc = global_rt_memobj_fun_arr[type].alloc;
    obj->free = global_rt_memobj_fun_arr[type].free;
    obj->is_overflow = global_rt_memobj_fun_arr[type].is_overflow;
    obj->target = target;
    obj->type = type;
}

int32_t heap_overflow(void* heap) { return mem_heap_mem_overflow(static_cast<mem_heap*>(heap)); }

int32_t pool_overflow(void* pool) { return mem2_pool_is_overflow(static_cast<mem2_pool*>(pool)); }

/* A type-0 object allocated inside its own heap; the heap goes on failure. */
rt_memobj* object_in_heap(void* env, mem_heap* heap)
{
    // A failed heap creation arrives here as null, which lets the creators pass their result
    // straight in.
    if (heap == nullptr)
        return nullptr;
    auto* obj = static_cast<rt_memobj*>(
        mem_heap_alloc_low(env, heap, sizeof(rt_memobj), 0, __FILE__, kCreateLine));
    if (obj == nullptr) {
        mem_heap_free(env, heap);
        return nullptr;
    }
    fill(obj, RT_MEMOBJ_HEAP, heap);
    return obj;
}

/* First byte after an object that lives in the heap: rewinding there keeps
 * the object. */
uint8_t* past_object(mem_heap* heap, rt_memobj* obj)
{
    // This must match the spacing the heap gives its allocations, or the rewind would cut into the
    // object or leave a gap. With 8-byte pointers the record has 56 bytes: the step is 56 without
    // guards, and (75 & ~7) - 8 = 64 with them.
    uint64_t step = heap->guard ? ((sizeof(rt_memobj) + 19) & ~7ULL) - 8 : (sizeof(rt_memobj) + 7) & ~7ULL;
    return reinterpret_cast<uint8_t*>(obj) + step;
}

void clear_heap(void* env, mem_heap* heap, rt_memobj* obj)
{
    if (mem_heap_is_in_heap(heap, obj))
        mem_heap_free_heap_top(env, heap, past_object(heap, obj));
    else
        mem_heap_empty(env, heap);
}

/* Clears a pool; an object record that lives in the pool's own buffer is
 * allocated again (the first block of a fresh pool is where it was) and
 * keeps its contents. */
void clear_pool(void* env, mem2_pool* pool, rt_memobj* obj)
{
    auto* o = reinterpret_cast<uint8_t*>(obj);
    // Only the pool's original buffer is looked at, not what the pool has added since.
    bool inside = o >= pool->buf && o < pool->buf + pool->org_size;
    // Copied before the clear, after which the record's bytes no longer belong to an allocated
    // block.
    rt_memobj saved = *obj;
    mem2_pool_clear(env, pool);
    if (!inside)
        return;
    void* again = mem2_malloc_ex(env, pool, sizeof(rt_memobj), 0, __FILE__, kCreateLine);
    // The caller goes on using the pointer obj, so the contents are put back only if the new block
    // has that same address. A block elsewhere would serve nobody and is returned.
    if (again == obj)
        *obj = saved;
    else if (again != nullptr)
        mem2_free(env, again);
}

} // namespace

extern "C" {

void* rt_mem_heap_alloc(void* env, void* heap, uint32_t len, const char* file, int32_t line)
{
    // The heap takes a signed length; 2147483648 would turn negative in the cast.
    if (len > INT32_MAX)
        return nullptr;
    return mem_heap_alloc_low(env, static_cast<mem_heap*>(heap), static_cast<int32_t>(len), 0, file, line);
}

void* rt_mem_heap_alloc_fast(void* env, void* heap, uint32_t len, const char* file, int32_t line)
{
    if (len > INT32_MAX)
        return nullptr;
    return mem_heap_alloc_low(env, static_cast<mem_heap*>(heap), static_cast<int32_t>(len), 0, __FILE__,
                              MEM_HEAP_FAST_LINE);
}

void* rt_mem2_pool_new(void* env, void* pool, uint32_t len, const char* file, int32_t line)
{
    return mem2_malloc_ex(env, static_cast<mem2_pool*>(pool), len, 0, file, line);
}

void rt_mem2_pool_ref_dec(void* env, void* pool, void* p) { mem2_free(env, p); }

void* rt_memobj_dual_alloc(void* env, void* target, uint32_t len, const char* file, int32_t line)
{
    auto* obj = static_cast<rt_memobj*>(target);
    mem_heap* heap = obj->heap;
    // In heap modes 1 and 2 the pool is asked first and the heap is the fallback; in other modes
    // it is the reverse. The heap must be set, as its mode is read without a test.
    if (heap->mode == 1 || heap->mode == 2) {
        void* p = mem2_malloc_ex(env, obj->pool, len, 0, file, line);
        if (p == nullptr && len <= INT32_MAX)
            p = mem_heap_alloc_low(env, heap, static_cast<int32_t>(len), 0, file, line);
        return p;
    }
    void* p = nullptr;
    // A length above INT32_MAX, say 3000000000, skips the heap and can only come from the pool.
    if (len < 0xFFFFFFFEU && len <= INT32_MAX)
        p = mem_heap_alloc_low(env, heap, static_cast<int32_t>(len), 0, file, line);
    if (p == nullptr)
        p = mem2_malloc_ex(env, obj->pool, len, 0, file, line);
    return p;
}

void rt_memobj_dual_free(void* env, void* target, void* p)
{
    auto* obj = static_cast<rt_memobj*>(target);
    // Nothing records which side served an allocation, so the address decides. Heap pieces stay
    // until the heap is cleared or freed; the rest goes back to the pool.
    if (p == nullptr || mem_heap_is_in_heap(obj->heap, p))
        return;
    mem2_free(env, p);
}

int32_t rt_memobj_dual_is_overflow(void* target)
{
    auto* obj = static_cast<rt_memobj*>(target);
    return obj->pool != nullptr ? mem2_pool_is_overflow(obj->pool) : 0;
}

// Indexed by the RT_MEMOBJ_ type numbers, so the rows must keep that order. A new type needs a row
// here and a larger RT_MEMOBJ_N_TYPES, the bound that rt_memobj_init_for_vm checks.
const rt_memobj_fun global_rt_memobj_fun_arr[RT_MEMOBJ_N_TYPES] = {
    {rt_mem_heap_alloc, nullptr, heap_overflow},
    {rt_mem_heap_alloc_fast, nullptr, heap_overflow},
    {rt_mem2_pool_new, rt_mem2_pool_ref_dec, pool_overflow},
    {rt_memobj_dual_alloc, rt_memobj_dual_free, rt_memobj_dual_is_overflow},
};

int32_t rt_memobj_init(rt_memobj* obj, uint32_t type, void* target)
{
    // Only the pool type has a default target, the current share pool; for the others a null
    // target is stored as it is.
    if (type == RT_MEMOBJ_POOL && target == nullptr)
        target = mem2_share_pool_get(nullptr);
    return rt_memobj_init_for_vm(obj, type, target) == 0 ? 0 : -1;
}

int32_t rt_memobj_init_for_vm(rt_memobj* obj, uint32_t type, void* target)
{
    if (obj == nullptr || type >= RT_MEMOBJ_N_TYPES)
        return -1;
    if (type == RT_MEMOBJ_DUAL) {
        // For the dual type these two fields are input: the caller sets them before the call, and
        // they are saved because fill wipes them.
        mem_heap* heap = obj->heap;
        mem2_pool* pool = obj->pool;
        fill(obj, type, obj);
        obj->heap = heap;
        obj->pool = pool;
        if (heap != nullptr)
            heap->no_grow = 1;
        return 0;
    }
    fill(obj, type, target);
    return 0;
}

// Takes the heap and pool as arguments, so obj may be uninitialised memory. Unlike
// rt_memobj_init_for_vm, it leaves the heap's no_grow alone.
void rt_memobj_dual_init(rt_memobj* obj, mem_heap* heap, mem2_pool* pool)
{
    fill(obj, RT_MEMOBJ_DUAL, obj);
    obj->heap = heap;
    obj->pool = pool;
}

// Wraps a heap or pool that already exists. Destroying the object still frees that whole target,
// not just the record, unless it is the global share pool.
rt_memobj* rt_memobj_create_ex(void* env, uint32_t type, void* target, const char* file, int32_t line)
{
    /* A dual object has no single target to live in. */
    if (target == nullptr || type >= RT_MEMOBJ_DUAL)
        return nullptr;
    auto* obj = static_cast<rt_memobj*>(
        global_rt_memobj_fun_arr[type].alloc(env, target, sizeof(rt_memobj), __FILE__, kCreateLine));
    if (obj != nullptr)
        fill(obj, type, target);
    return obj;
}

rt_memobj* rt_memobj_heap_create_ex(void* env, rt_memobj* parent, uint32_t len, const char* file, int32_t line)
{
    return object_in_heap(env, mem_heap_create_low(env, nullptr, parent, len, nullptr, file, line, 1));
}

rt_memobj* rt_memobj_heap_create_fast_ex(void* env, void* acct, uint32_t len, void* buf, int32_t zero_fill,
                                         const char* file, int32_t line)
{
    return object_in_heap(env, mem_heap_create_low2(env, acct, nullptr, len, buf, file, line, zero_fill, 0));
}

rt_memobj* rt_memobj_heap_create_fast_from_memp_ex(void* env, rt_memobj* parent, uint32_t len, void* buf,
                                                   int32_t zero_fill, const char* file, int32_t line,
                                                   int32_t reg)
{
    return object_in_heap(env, mem_heap_create_low2(env, nullptr, parent, len, buf, file, line, zero_fill, reg));
}

rt_memobj* rt_memobj_mem2_pool_create_low(void* env, void* acct, const char* name, uint64_t size,
                                          uint64_t step, uint64_t target, int32_t shared, uint8_t kind,
                                          void* buf, const char* file, int32_t line)
{
    mem2_pool* pool = mem2_pool_create_low(env, acct, name, size, step, target, shared, kind, buf, file, line);
    if (pool == nullptr)
        return nullptr;
    // The record is the first block taken from the new pool; clear_pool counts on this to get the
    // same address again.
    auto* obj = static_cast<rt_memobj*>(mem2_malloc_ex(env, pool, sizeof(rt_memobj), 0, __FILE__, kCreateLine));
    if (obj == nullptr) {
        // Nobody else has a pointer to the pool yet, so it has to go here.
        mem2_pool_destroy(env, pool);
        return nullptr;
    }
    fill(obj, RT_MEMOBJ_POOL, pool);
    return obj;
}

rt_memobj* rt_memobj_vpool_create_ex(void* env, void* acct, uint32_t size, const char* file, int32_t line,
                                     int32_t shared)
{
    // size serves as both the size and the step of the pool.
    return rt_memobj_mem2_pool_create_low(env, acct, RT_MEMOBJ_VPOOL_NAME, size, size, RT_MEMOBJ_VPOOL_TARGET,
                                          shared, 0, nullptr, file, line);
}

void rt_memobj_destroy(void* env, rt_memobj* obj)
{
    if (obj == nullptr)
        return;
    /* The object may live in what is freed: read it first. */
    uint32_t type = obj->type;
    mem_heap* heap = heap_of(obj);
    mem2_pool* pool = pool_of(obj);
    // The global share pool outlives any object over it: a pool object returns here, while a dual
    // object still loses its heap below and only its pool is spared.
    if (type == RT_MEMOBJ_POOL && pool != nullptr && mem2_pool_is_global_share(pool))
        return;
    if (heap != nullptr)
        mem_heap_free(env, heap);
    if (pool != nullptr && (type != RT_MEMOBJ_DUAL || !mem2_pool_is_global_share(pool)))
        mem2_pool_destroy(env, pool);
}

void rt_memobj_clear(void* env, rt_memobj* obj)
{
    if (obj == nullptr)
        return;
    mem_heap* heap = heap_of(obj);
    mem2_pool* pool = pool_of(obj);
    // The heap goes first, and clear_pool still reads obj afterwards. That works because
    // clear_heap keeps a record that lives in the heap.
    if (heap != nullptr)
        clear_heap(env, heap, obj);
    if (pool != nullptr)
        clear_pool(env, pool, obj);
}

// The copy belongs to the object's memory and ends with it. Null comes back for a null string, one
// too long for a 32-bit length, or a failed allocation.
char* rt_memobj_strdup(void* env, rt_memobj* obj, const char* s)
{
    if (s == nullptr)
        return nullptr;
    size_t n = strlen(s) + 1;
    if (n > UINT32_MAX)
        return nullptr;
    auto* d = static_cast<char*>(obj->alloc(env, obj->target, static_cast<uint32_t>(n), __FILE__, kStrdupLine));
    if (d != nullptr)
        memcpy(d, s, n);
    return d;
}

int32_t rt_memobj_has_enough_space(rt_memobj* obj, uint64_t len, uint64_t* shortfall)
{
    // Only a plain pool is really tested. Heap and dual objects answer 1, and shortfall is then
    // not written.
    if (obj->type != RT_MEMOBJ_POOL)
        return 1;
    return mem2_pool_is_full(static_cast<mem2_pool*>(obj->target), len, shortfall) ? 0 : 1;
}

void* rt_memobj_get_heap_top(rt_memobj* obj)
{
    return heap_type(obj) ? mem_heap_get_heap_top(static_cast<mem_heap*>(obj->target)) : nullptr;
}

void* rt_memobj_set_stmt(void* env, rt_memobj* obj, void* acct)
{
    void* old = nullptr;
    mem_heap* heap = heap_of(obj);
    mem2_pool* pool = pool_of(obj);
    if (pool != nullptr) {
        old = pool->acct;
        // A buffer supplied by the caller is not charged: with total_size 300 and a caller's
        // buffer of 100, the account is moved by 200.
        int64_t size = static_cast<int64_t>(pool->total_size - (pool->caller_buf ? pool->org_size : 0));
        if (acct != nullptr)
            rvi::mem::heap_accounting(acct, size);
        else if (old != nullptr)
            rvi::mem::heap_accounting(old, -size);
        pool->acct = acct;
    }
    if (heap != nullptr)
        old = mem_heap_set_stmt(env, heap, acct);
    return old;
}

// Checks the heap part only and returns 1 regardless, so the result says nothing about the heap's
// state.
int32_t rt_memobj_validate(void* env, rt_memobj* obj)
{
    if (obj != nullptr && heap_of(obj) != nullptr)
        mem_heap_validate(env, heap_of(obj));
    return 1;
}

// The pool part counts its peak, whereas rt_memobj_current_size_used counts what is reserved now.
// With 100 used in the heap, a peak of 500 and 200 reserved, the two return 600 and 300.
uint64_t rt_memobj_size_used(rt_memobj* obj)
{
    uint64_t n = 0;
    if (mem_heap* heap = heap_of(obj))
        n += mem_heap_get_used(heap);
    if (mem2_pool* pool = pool_of(obj))
        n += pool->peak;
    return n;
}

uint64_t rt_memobj_current_size_used(rt_memobj* obj)
{
    uint64_t n = 0;
    if (mem_heap* heap = heap_of(obj))
        n += mem_heap_get_used(heap);
    if (mem2_pool* pool = pool_of(obj))
        n += pool->reserved;
    return n;
}

// Pool and dual objects answer 0, so their users must clear new memory themselves.
int32_t rt_memobj_is_zero_init(rt_memobj* obj)
{
    return heap_type(obj) ? static_cast<mem_heap*>(obj->target)->zero_fill : 0;
}

void rt_memobj_heap_show(rt_memobj* obj)
{
    if (mem_heap* heap = heap_of(obj))
        mem_heap_info_show(heap);
}

// Goes by the allocation function, not the type, and needs a non-null object, unlike
// rt_mem_get_heap. A dual object does not count as a heap in either.
int32_t rt_mem_is_heap(rt_memobj* obj)
{
    return obj->alloc == rt_mem_heap_alloc || obj->alloc == rt_mem_heap_alloc_fast ? 1 : 0;
}

mem_heap* rt_mem_get_heap(rt_memobj* obj)
{
    return obj != nullptr && heap_type(obj) ? static_cast<mem_heap*>(obj->target) : nullptr;
}

int32_t rt_memobj_is_public(void) { return 0; }

int32_t rt_memobj_create_for_heap_top_low(void) { return 0; }

} // extern "C"

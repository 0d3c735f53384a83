/* Arena and memory-object wrappers of the client SQL lexer (see clex_heap.h). */
#include "clex/clex_heap.h"


extern "C" {

mem_heap* clex_mem_heap_create(void* env)
{
    return mem_heap_create_low(env, nullptr, nullptr, 256, nullptr, __FILE__, __LINE__, 1);
}

mem_heap* clex_mem_heap_create_fast(void* env, void* area, uint32_t size)
{
    // The area must hold the block header and at least 8 bytes for use: with the 120-byte header,
    // 127 bytes are refused and 128 are taken.
    if (area == nullptr || size < MEM_HEAP_BLK_HDR + 8)
        return nullptr;
    return mem_heap_create_low2(env, nullptr, nullptr, size, area, __FILE__, __LINE__, 0, 0);
}

void* clex_mem_heap_alloc(void* env, mem_heap* heap, uint32_t len)
{
    // The allocator takes a signed 32-bit length, so a larger value would turn negative in the
    // cast below; it is refused here instead.
    if (heap == nullptr || len > INT32_MAX)
        return nullptr;
    return mem_heap_alloc_low(env, heap, static_cast<int32_t>(len), 0, __FILE__, __LINE__);
}

char* clex_mem_heap_strdup(void* env, mem_heap* heap, const char* s)
{
    // Only the heap is tested here; a NULL s is left to mem_heap_strdup.
    return heap != nullptr ? mem_heap_strdup(env, heap, s) : nullptr;
}

void clex_mem_heap_free(void* env, mem_heap* heap)
{
    mem_heap_free(env, heap);
}

rt_memobj* clex_mem_rt_memobj_create(void* env, uint32_t size)
{
    return rt_memobj_heap_create_fast_ex(env, nullptr, size, nullptr, 0, __FILE__, __LINE__);
}

void clex_mem_rt_memobj_free(void* env, rt_memobj* obj)
{
    if (obj != nullptr)
        rt_memobj_destroy(env, obj);
}

void* clex_rt_mem_alloc(void* env, rt_memobj* obj, uint32_t len)
{
    // The operation is called through a pointer stored in the object, so an object without it or
    // without its target gives NULL rather than a call through a null pointer.
    if (obj == nullptr || obj->alloc == nullptr || obj->target == nullptr)
        return nullptr;
    return obj->alloc(env, obj->target, len, __FILE__, __LINE__);
}

void clex_rt_mem_free(void* env, rt_memobj* obj, void* p)
{
    if (p == nullptr || obj == nullptr || obj->target == nullptr || obj->free == nullptr)
        return;
    obj->free(env, obj->target, p);
}

}  // extern "C"

/* Memory objects.
 *
 * rt_memobj is what data code allocates through without knowing where the
 * memory comes from: three function pointers (allocate, free, overflow
 * test) and a target, which is an arena heap, a named pool or both.
 * Everything allocated through an object is released by destroying or
 * clearing the object as a whole.  An object made by one of the creators
 * lives in its own target, so destroying the target ends the object. */
#ifndef RVI_MEM_MEMOBJ_H
#define RVI_MEM_MEMOBJ_H

#include "mem/heap.h"
#include "mem/mem2_pool.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RT_MEMOBJ_HEAP 0      /* arena heap */
#define RT_MEMOBJ_HEAP_FAST 1 /* arena heap, allocations recorded under this module's line */
#define RT_MEMOBJ_POOL 2      /* named pool */
#define RT_MEMOBJ_DUAL 3      /* heap first, pool for the rest */
#define RT_MEMOBJ_N_TYPES 4
#define RT_MEMOBJ_VPOOL_NAME "RT_MEMOBJ_VPOOL"
#define RT_MEMOBJ_VPOOL_TARGET 0x2000000ULL

typedef void* (*rt_memobj_alloc_fn)(void* env, void* target, uint32_t len, const char* file, int32_t line);
typedef void (*rt_memobj_free_fn)(void* env, void* target, void* p);
typedef int32_t (*rt_memobj_overflow_fn)(void* target);

typedef struct rt_memobj {
    mem_heap* heap;  /* type 3 only */
    mem2_pool* pool; /* type 3 only */
    rt_memobj_alloc_fn alloc;
    rt_memobj_free_fn free; /* NULL for the heap types */
    rt_memobj_overflow_fn is_overflow;
    void* target; /* heap (0, 1), pool (2), the object itself (3) */
    uint32_t type;
    uint32_t pad;
} rt_memobj;

typedef struct rt_memobj_fun {
    rt_memobj_alloc_fn alloc;
    rt_memobj_free_fn free;
    rt_memobj_overflow_fn is_overflow;
} rt_memobj_fun;

extern const rt_memobj_fun global_rt_memobj_fun_arr[RT_MEMOBJ_N_TYPES];

void* rt_mem_heap_alloc(void* env, void* heap, uint32_t len, const char* file, int32_t line);
void* rt_mem_heap_alloc_fast(void* env, void* heap, uint32_t len, const char* file, int32_t line);
void* rt_mem2_pool_new(void* env, void* pool, uint32_t len, const char* file, int32_t line);
void rt_mem2_pool_ref_dec(void* env, void* pool, void* p);
void* rt_memobj_dual_alloc(void* env, void* obj, uint32_t len, const char* file, int32_t line);
void rt_memobj_dual_free(void* env, void* obj, void* p);
int32_t rt_memobj_dual_is_overflow(void* obj);

/* Initialisers of a caller-provided object; 0, or -1 for an unknown type. */
int32_t rt_memobj_init(rt_memobj* obj, uint32_t type, void* target);
int32_t rt_memobj_init_for_vm(rt_memobj* obj, uint32_t type, void* target);
void rt_memobj_dual_init(rt_memobj* obj, mem_heap* heap, mem2_pool* pool);

rt_memobj* rt_memobj_create_ex(void* env, uint32_t type, void* target, const char* file, int32_t line);
rt_memobj* rt_memobj_heap_create_ex(void* env, rt_memobj* parent, uint32_t len, const char* file, int32_t line);
rt_memobj* rt_memobj_heap_create_fast_ex(void* env, void* acct, uint32_t len, void* buf, int32_t zero_fill,
                                         const char* file, int32_t line);
rt_memobj* rt_memobj_heap_create_fast_from_memp_ex(void* env, rt_memobj* parent, uint32_t len, void* buf,
                                                   int32_t zero_fill, const char* file, int32_t line,
                                                   int32_t reg);
rt_memobj* rt_memobj_mem2_pool_create_low(void* env, void* acct, const char* name, uint64_t size,
                                          uint64_t step, uint64_t target, int32_t shared, uint8_t kind,
                                          void* buf, const char* file, int32_t line);
rt_memobj* rt_memobj_vpool_create_ex(void* env, void* acct, uint32_t size, const char* file, int32_t line,
                                     int32_t shared);
void rt_memobj_destroy(void* env, rt_memobj* obj);
void rt_memobj_clear(void* env, rt_memobj* obj);
char* rt_memobj_strdup(void* env, rt_memobj* obj, const char* s);
int32_t rt_memobj_has_enough_space(rt_memobj* obj, uint64_t len, uint64_t* shortfall);
void* rt_memobj_get_heap_top(rt_memobj* obj);
void* rt_memobj_set_stmt(void* env, rt_memobj* obj, void* acct);
int32_t rt_memobj_validate(void* env, rt_memobj* obj);
uint64_t rt_memobj_size_used(rt_memobj* obj);
uint64_t rt_memobj_current_size_used(rt_memobj* obj);
int32_t rt_memobj_is_zero_init(rt_memobj* obj);
void rt_memobj_heap_show(rt_memobj* obj);
int32_t rt_mem_is_heap(rt_memobj* obj);
mem_heap* rt_mem_get_heap(rt_memobj* obj);
int32_t rt_memobj_is_public(void);
int32_t rt_memobj_create_for_heap_top_low(void);

#ifdef __cplusplus
}
#endif

#endif

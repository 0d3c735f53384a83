/* Arena and memory-object wrappers of the client SQL lexer.
 *
 * Every word and word text of the lexer comes from an arena heap that its
 * caller supplies and releases as a whole; these wrappers are the lexer's only
 * road to the allocator, each recording this unit as the place of the
 * allocation.  Only the scanner's own buffers use the system allocator
 * (zclalloc and its kin).  env is the common execution environment and may be
 * NULL. */
#ifndef RVI_CLEX_CLEX_HEAP_H
#define RVI_CLEX_CLEX_HEAP_H

#include "mem/heap.h"
#include "mem/memobj.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An arena with a 256-byte zero-filled first block, in the heap registry; NULL without memory. */
mem_heap* clex_mem_heap_create(void* env);
/* An arena whose first block is the caller's area of size bytes (at least the 120-byte block
 * header), neither zero-filled nor registered; NULL when the area is too small. */
mem_heap* clex_mem_heap_create_fast(void* env, void* area, uint32_t size);
void* clex_mem_heap_alloc(void* env, mem_heap* heap, uint32_t len);
/* A copy of s in the arena; NULL (nothing copied) when s is NULL or no memory was had. */
char* clex_mem_heap_strdup(void* env, mem_heap* heap, const char* s);
void clex_mem_heap_free(void* env, mem_heap* heap);

/* A memory object over a new unregistered arena of the given first-block size. */
rt_memobj* clex_mem_rt_memobj_create(void* env, uint32_t size);
void clex_mem_rt_memobj_free(void* env, rt_memobj* obj);
void* clex_rt_mem_alloc(void* env, rt_memobj* obj, uint32_t len);
/* Nothing for a NULL pointer, an object without target or without free operation. */
void clex_rt_mem_free(void* env, rt_memobj* obj, void* p);

#ifdef __cplusplus
}
#endif

#endif

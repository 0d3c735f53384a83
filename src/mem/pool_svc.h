/* Temporary allocations that may fall back on host buffer pages, page
 * allocations, the segmented array mem2_arr and the locked stack
 * mem2_stack built on it. */
#ifndef RVI_MEM_POOL_SVC_H
#define RVI_MEM_POOL_SVC_H

#include "mem/mem_deps.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEM2_ARR_SLICE_HEAD 32
#define MEM2_STACK_LOCK_LEVEL (-51)
#define MEM2_STACK_WAIT_EVENT 21
#define MEM2_ARR_EMPTY 100 /* nothing to pop or fetch */

/* Temporary block: NULL when neither system memory nor a host page can be
 * had; the caller reports its own error. */
void* mem2_talloc_with_flinfo(void* env, uint32_t len, uint32_t* granted, const char* file, int32_t line);
void* mem2_talloc(void* env, uint32_t len, uint32_t* granted);
void mem2_tfree(void* env, void* p);
void* mem2_trealloc(void* env, void* p, uint32_t new_len, uint32_t copy_len, uint32_t* granted);

/* What mem2_page_free needs of a page. */
typedef struct mem2_page_pair {
    void* block;    /* host page, or the mem_malloc_ex block */
    int64_t origin; /* 1 host page, 0 mem_malloc_ex */
} mem2_page_pair;

void* mem2_page_alloc(void* env, mem2_page_pair* pair, uint32_t len, int32_t aligned);
void mem2_page_free(void* env, mem2_page_pair* pair, mem2_page_pair* out);

typedef struct mem2_arr_slice {
    uint32_t used;
    uint32_t cap;
    uint8_t* data;
    struct mem2_arr_slice* prev;
    struct mem2_arr_slice* next;
} mem2_arr_slice;

typedef struct mem2_arr {
    uint32_t elem_size;
    uint32_t dflt_n; /* elements per slice by default */
    uint32_t pref_n; /* preferred elements per slice, 0 none */
    uint32_t cur_idx;
    mem2_arr_slice* cur;
    uint32_t n_slices;
    uint32_t pad;
    mem2_arr_slice* first;
    mem2_arr_slice* last;
} mem2_arr;

/* Results: 0 done, -1 failure, MEM2_ARR_EMPTY nothing there. */
int32_t mem2_arr_init(mem2_arr* arr, uint32_t pref_n, uint32_t elem_size);
mem2_arr_slice* mem2_arr_slice_new(mem2_arr* arr);
int32_t mem2_arr_push(mem2_arr* arr, const void* elem);
int32_t mem2_arr_pop(mem2_arr* arr, void* out);
int32_t mem2_arr_fetch(mem2_arr* arr, void* out);
void* mem2_arr_cur(mem2_arr* arr);
int32_t mem2_arr_cur_check(mem2_arr* arr, uint64_t index);
void mem2_arr_rewind(mem2_arr* arr);
int32_t mem2_arr_is_rewinded(mem2_arr* arr);
void* mem2_arr_next(mem2_arr* arr);
void* mem2_arr_get(mem2_arr* arr, uint64_t index);
void mem2_arr_shrink(mem2_arr* arr, uint64_t n);
mem2_arr_slice* mem2_arr_last_slice(mem2_arr* arr);
void mem2_slice_free(mem2_arr* arr, mem2_arr_slice* slice);
void mem2_arr_clear(mem2_arr* arr);
void mem2_arr_destroy(mem2_arr* arr);
int32_t mem2_arr_is_empty(mem2_arr* arr);
int32_t mem2_arr_is_full(mem2_arr* arr);
uint64_t mem2_arr_get_size(mem2_arr* arr);
/* The same steps with the environment their temporary blocks are taken and given back under
 * (the locked stack's own calls); the forms above use none. */
mem2_arr_slice* mem2_arr_slice_new_env(void* env, mem2_arr* arr);
int32_t mem2_arr_push_env(void* env, mem2_arr* arr, const void* elem);
void mem2_arr_shrink_env(void* env, mem2_arr* arr, uint64_t n);
void mem2_slice_free_env(void* env, mem2_arr* arr, mem2_arr_slice* slice);
void mem2_arr_clear_env(void* env, mem2_arr* arr);
void mem2_arr_destroy_env(void* env, mem2_arr* arr);

typedef struct mem2_stack {
    int32_t inited;
    int32_t pad;
    os_mutex2 mutex;
    int64_t count;
    mem2_arr arr;
} mem2_stack;

int32_t mem2_stack_init(void* env, mem2_stack* st, uint32_t pref_n);
void mem2_stack_destroy(void* env, mem2_stack* st);
void mem2_stack_clear(void* env, mem2_stack* st);
int64_t mem2_stack_get_size(void* env, mem2_stack* st);
int32_t mem2_stack_push(void* env, mem2_stack* st, int32_t ignored, int64_t value);
int32_t mem2_stack_pop(void* env, mem2_stack* st, int64_t* out);

#ifdef __cplusplus
}
#endif

#endif

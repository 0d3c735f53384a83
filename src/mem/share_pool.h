/* Services around the named pools that a server host switches on: the
 * share pools that serve mem_malloc_ex for the whole process, the backup
 * pool of last resort, size-target changes, per-session memory limits, the
 * stronger block checks (fill check and guard pages) and the global system
 * area that keeps ready-made pool memory objects for reuse.
 *
 * This library creates none of them: no share pool, no backup pool, check
 * level 0 and no host hooks, so mem_malloc_ex runs on system memory. */
#ifndef RVI_MEM_SHARE_POOL_H
#define RVI_MEM_SHARE_POOL_H

#include "mem/mem2_pool.h"
#include "mem/memobj.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEM2_SHARE_POOL_MIN_MB 30   /* share pools are not made smaller than this */
#define MEM2_MP_TABLE_MAX 10240     /* protected pages of one pool */
#define MEM2_XCODE_REC_SIZE 24      /* check value, environment, header */
#define MEM2_XCODE_SEED 0x317372ULL

/* The part of a host's session record that the pool layer touches: the
 * session's running memory total and its over-limit flag. */
typedef struct mem2_sess_mem {
    int64_t mem_used;
    int32_t over_limit;
    int32_t pad;
} mem2_sess_mem;

/* The global system area: pool memory objects kept for reuse. */
typedef struct mem2_gsa {
    int32_t inited;
    uint32_t capacity;
    uint32_t top;
    uint32_t pad;
    os_mutex2 mutex;
    rt_memobj** objs;
} mem2_gsa;

extern int32_t g_mem2_page_size;     /* system page size, read when the host sets the level */
extern uint32_t g_buf_page_size;     /* size of the host's buffer pages */
extern int32_t* g_mem2_sess_max_mem; /* the host's per-session limit in MiB */
extern mem2_gsa g_mem2_gsa;

/* Sizes are in MiB. */
mem2_pool* mem2_share_pool_create_2(void* env, uint32_t total_mb, uint32_t ignored, uint32_t step_mb,
                                    uint32_t target_mb, uint32_t count);
mem2_pool* mem2_share_pool_create(void* env, uint32_t total_mb, uint32_t ignored, uint32_t step_mb,
                                  uint32_t target_mb);
mem2_pool* mem2_bak_pool_create(void* env, uint32_t size_mb, uint32_t ignored, uint32_t step_mb,
                                uint32_t target_mb);
void mem2_share_bak_pools_destroy(void* env);
int32_t mem2_is_from_bak_pool(const void* addr);
int32_t mem2_share_pool_magic(void);

/* New target in bytes. */
void mem2_target_adjust(void* env, mem2_pool* pool, uint64_t target);
void mem2_target_adjust_ex(void* env, mem2_pool* pool);
/* Total target in MiB, shared out evenly. */
void mem2_share_pools_target_adjust(void* env, uint32_t total_mb);
void mem2_set_pool_extend_mode(int32_t mode);

void mem2_sess_max_mem_set(void* ignored, int32_t* sess_max_mb, int32_t check_level, uint32_t buf_page_size,
                           int32_t clear_flag);
void mem2_set_g_buf_page(uint32_t size);
uint32_t mem2_phy_size_in_M(void);
void mem2_pool_adjust_sess_mem_used(mem2_pool* pool, int64_t delta);
void mem2_pool_set_env(mem2_sess_mem* sess, mem2_pool* pool);
void mem2_pool_reset_env(void* env, mem2_pool* pool);

uint32_t mem2_size_adjusted(uint32_t size);
uint64_t mem2_avaiable_size(void* p);
int32_t mem2_from_flag_get(void* p, mem2_pool** pool);

void mem2_magic_leak_process(void* env, mem2_pool* pool, void* leak_reg, int32_t level, int32_t leak_flag,
                             mem2_blk* hdr, int64_t req_size, const char* file, int32_t line, void* leak_arg);
int32_t mem2_xcode_process(void* env, mem2_blk* hdr, void* rec, void* end, char mode);
void* mem2_xcode_read(void* data);
int32_t mem2_blk_xcode_check(void* env, void* p);
int32_t mem2_magic_check_ex(void* env, void* p);

/* Guard pages.  mem2_protect takes a block's data start D and its usual
 * size b (the block holds b + 2 pages) and returns the caller's pointer;
 * mem2_unprotect takes that pointer and b and returns D. */
void* mem2_protect(void* env, mem2_pool* pool, void* data, uint64_t b);
void* mem2_unprotect(void* env, void* p, uint64_t b);
int32_t mem2_mp_inc(mem2_pool* pool, void* page);
void mem2_mp_dec(mem2_pool* pool, void* page);
void mem2_pool_mp_clear(mem2_pool* pool);

int32_t mem2_gsa_init(void* env, uint32_t capacity);
void mem2_gsa_deinit(void* env);
mem2_gsa* mem2_gsa_sys_get(void);
rt_memobj* mem2_memobj_alloc_from_gsa(mem2_sess_mem* sess, void* stmt);
int32_t mem2_memobj_free_to_gsa(void* env, rt_memobj* obj);

void mem2_dll_hook_init(uint32_t value,
                        void* (*leak_add)(void*, mem2_pool*, const char*, int32_t, mem2_blk*, int64_t, int64_t,
                                          void*),
                        void (*leak_remove)(void*, void*, int64_t, int64_t, int32_t),
                        void* (*pool_create)(void), void (*pool_gone)(void*, mem2_pool*),
                        void (*mem_shutdown)(void), void (*accounting)(void*, int64_t), void* data,
                        void* (*buf_page_get)(void*, uint32_t*, uint32_t, uint32_t),
                        void (*buf_page_free)(void*, void*, int64_t), void* buf);

#ifdef __cplusplus
}

namespace rvi::mem {
/* Guard pages are on: check level 3 or more and the page size known. */
bool guard_pages_on();
/* Reports a byte delta to the host's accounting hook when installed. */
void heap_accounting(void* acct, int64_t delta);
/* The buffer-page size a host uses, or the built-in 8192 without one. */
uint32_t buf_page_size_or_default();
}
#endif

#endif

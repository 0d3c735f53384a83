/* Named memory pools and guarded blocks.
 *
 * A pool serves blocks out of its own buffer through the TLSF allocator,
 * grows by extensions taken from system memory, borrows whole areas when it
 * may not grow and falls back to the backup pool as a last resort.  Every
 * block handed out is preceded by the 56-byte header mem2_blk; blocks from
 * system memory, and blocks of pools whose checking is on, carry guard words
 * that are verified when the block is freed.
 *
 * The facade mem_malloc_ex/mem_free serves from the current share pool, or
 * from system memory (os_malloc) when there is none, which is always the
 * case in this library. */
#ifndef RVI_MEM_MEM2_POOL_H
#define RVI_MEM_MEM2_POOL_H

#include "mem/mem_deps.h"
#include "mem/tlsf.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEM2_BLK_SIZE 56
#define MEM2_GUARD_BASE 7890723
#define MEM2_POOL_STRUCT_SIZE 328
#define MEM2_MIN_STEP 0x10000ULL
#define MEM2_MAX_EXT_DOUBLING 0x4000000ULL
#define MEM2_POW2_EXT_LIMIT 0x8000000ULL
#define MEM2_MAX_SYS_BLOCK 0x7FFFFFFFULL
#define MEM2_DUMP_FILE "/tmp/zvmemmagic.dmp"

struct mem2_pool;

/* Header right before a block's data start D. */
typedef struct mem2_blk {
    int64_t total_size; /* the whole underlying allocation, header included */
    uint8_t borrowed;   /* 1: lives in an area borrowed from elsewhere */
    uint8_t origin;     /* borrowed areas: where the area came from */
    uint8_t guard_page; /* 1: mem2_malloc_ex protected a page inside the block */
    uint8_t xcode;      /* 1: a fill-check record follows the trailing guard */
    uint8_t pad[4];
    void* region_key;
    void* leak_rec;           /* list link (previous) while a borrowed area is linked */
    struct mem2_pool* pool;   /* list link (next) while a borrowed area is linked */
    int32_t guard;            /* ((header >> 8) & 0xFFFF) + 7,890,723, or 0 */
    int32_t leak_id;
    int64_t req_size;
} mem2_blk;

/* Entry of a pool's list: an extension record (borrowed == 0) followed by
 * an allocator area, or the outer header of a borrowed area (borrowed == 1). */
typedef struct mem2_ext {
    int64_t size;
    uint8_t borrowed;
    uint8_t origin;
    uint8_t pad[6];
    void* region_key;
    struct mem2_ext* prev;
    struct mem2_ext* next;
    uint64_t zero1;
    uint64_t zero2;
} mem2_ext;

typedef struct mem2_pool {
    uint8_t* buf;
    uint8_t* buf_org;
    uint8_t kind;
    uint8_t caller_buf;
    uint8_t leak_checked;
    uint8_t overflow;
    uint8_t spare;
    uint8_t global_share;
    uint8_t hard_limit;
    uint8_t pad0;
    uint64_t org_size;
    uint64_t total_size;
    uint64_t reserved;
    uint64_t req_bytes;
    uint64_t extend_size;
    uint64_t size_target;
    uint64_t area_total;
    uint32_t n_alloc;
    uint32_t n_free;
    uint32_t n_extend;
    uint32_t n_borrow;
    void* region_key;
    void* leak_reg;
    uint32_t extend_list_len;
    uint32_t pad1;
    mem2_ext* ext_head;
    mem2_ext* ext_tail;
    uint64_t peak;
    mem3_tlsf* tlsf;
    struct mem2_pool* prev;
    struct mem2_pool* next;
    char name[32];
    uint8_t is_shared;
    uint8_t magic_checked;
    uint8_t pad2[6];
    const char* file;
    int32_t line;
    int32_t pad3;
    void* acct;
    int32_t owner_tid;
    int32_t pad4;
    os_mutex2 mutex;
    void* sess;
    uint32_t n_mp;
    uint32_t pad5;
    void** mp_table;
    uint8_t extend_mode;
    uint8_t pad6[15];
} mem2_pool;

typedef struct mem2_pool_lst {
    int32_t count;
    mem2_pool* head;
    mem2_pool* tail;
} mem2_pool_lst;

/* Host call-backs of the pool layer; never installed by this library. */
typedef struct mem2_hook {
    uint32_t value;
    void* (*leak_add)(void* reg, mem2_pool* pool, const char* file, int32_t line, mem2_blk* hdr,
                      int64_t req_size, int64_t total_size, void* leak_arg);
    void (*leak_remove)(void* reg, void* rec, int64_t req_size, int64_t total_size, int32_t leak_id);
    void* (*pool_create)(void);
    void (*pool_gone)(void* reg, mem2_pool* pool);
    void (*mem_shutdown)(void);
    void (*accounting)(void* handle, int64_t delta);
    void* data;
    void* (*buf_page_get)(void* env, uint32_t* page_size_var, uint32_t page_size, uint32_t usable);
    void (*buf_page_free)(void* env, void* page, int64_t origin);
    void* buf;
} mem2_hook;

typedef int32_t (*mem_status_hook_t)(int32_t);
typedef void* (*mem_region_reg_hook_t)(void* addr, uint64_t len);
typedef void (*mem_region_dereg_hook_t)(void* key);

typedef struct mem_hook {
    mem_status_hook_t status;
    mem_region_reg_hook_t region_reg;
    mem_region_dereg_hook_t region_dereg;
} mem_hook;

extern mem2_hook g_mem2_hook;
extern mem_hook global_mem_hook;
extern mem2_pool* g_share_pool;
extern mem2_pool** g_share_pools;
extern int32_t g_n_share_pools;
extern mem2_pool* g_bak_pool;
extern int32_t g_mem2_magic_check;
extern int32_t g_mem2_pool_sys_inited;
extern os_mutex2 g_mem2_sys_mutex;
extern mem2_pool_lst g_mem2_pool_lst;
extern int32_t g_mem2_pool_extend_mode;
extern int32_t g_mem2_pool_clear_flag;

/* facade */
void* mem_malloc_ex(void* env, uint32_t len, const char* file, int32_t line);
void mem_free(void* env, void* p);
void* mem_realloc_ex(void* env, void* p, uint32_t new_len, uint32_t old_len, const char* file, int32_t line);
char* mem_strdup(void* env, const char* s, const char* file, int32_t line);
void mem_pool_size(void* env, uint64_t* total, uint64_t* reserved, uint64_t* sys_total, uint64_t* extended);
void mem_pools_free(void* env);
int32_t mem_sys_get_status_low(void);
void mem_dll_hook_init(mem_status_hook_t status, mem_region_reg_hook_t reg, mem_region_dereg_hook_t dereg);
int32_t mem_pool_free(void);
int32_t mem_pool_create(void);
int32_t mem_pools_create(void);
int32_t mem_pool_mon_collect_node(void);
int32_t mem_pools_get(void);
int32_t mem_is_overflow(void);
int32_t mem_pool_enable_mem_mon(void);
int32_t mem_pool_in_mon(void);
int32_t mem_pool_exist(void);
void mem_pool_print_info(void);

/* pool layer */
mem2_pool* mem2_pool_create_low(void* env, void* acct, const char* name, uint64_t size, uint64_t step,
                                uint64_t target, int32_t shared, uint8_t kind, void* caller_buf,
                                const char* file, int32_t line);
int32_t mem2_pool_init(void* env, mem2_pool* pool, uint64_t size, void* area, int32_t shared, void* leak_reg,
                       uint64_t step, uint64_t target, uint8_t spare, uint8_t kind, uint8_t caller_buf,
                       int32_t mutex_exists);
void* mem2_malloc_ex(void* env, mem2_pool* pool, uint32_t len, int32_t ignored, const char* file, int32_t line);
void* mem2_malloc_ex2(void* env, mem2_pool* pool, uint64_t len, const char* file, int32_t line);
void* mem2_malloc_low(void* env, mem2_pool* pool, uint64_t len, const char* file, int32_t line, void* leak_arg);
int32_t mem2_extend_if_necessary(void* env, mem2_pool* pool, uint64_t needed, const char* file, int32_t line);
void mem2_put_extend_blk(void* env, mem2_pool* pool, mem2_ext* ext, uint64_t area_size, int32_t acct_flag,
                         int32_t extra);
void mem2_free(void* env, void* p);
int32_t mem2_free_without_protect(void* env, void* data);
void mem2_free_low(void* env, mem2_pool* pool, mem2_blk* hdr, int64_t total_size);
void* mem2_realloc_ex(void* env, mem2_pool* pool, void* p, uint32_t new_len, uint32_t old_len, const char* file,
                      int32_t line);
mem2_pool* mem2_pool_destroy(void* env, mem2_pool* pool);
void mem2_pool_clear(void* env, mem2_pool* pool);
void mem2_pool_clear_low(void* env, mem2_pool* pool);
int32_t mem2_magic_check2(void* env, void* data);
void mem2_blk_dump_to_tmp(mem2_blk* hdr);
mem2_blk* mem2_blk_get(void* p);
mem2_blk* mem2_blk_get_ex(void* data);
int32_t mem2_pool_is_share_pool(mem2_pool* pool);
int32_t mem2_pool_is_global_share(mem2_pool* pool);
int32_t mem2_pool_is_overflow(mem2_pool* pool);
int32_t mem2_pool_is_shared(mem2_pool* pool);
/* Marks the pool shared (is_shared 1). */
void mem2_pool_set_shared(mem2_pool* pool);
int32_t mem2_pool_is_old_extend_mode(mem2_pool* pool);
int32_t mem2_pool_leak_checked(mem2_pool* pool);
int32_t mem2_pool_magic_checked(mem2_pool* pool);
uint64_t mem2_pool_size_get(mem2_pool* pool);
uint64_t mem2_pool_reserved_get(mem2_pool* pool);
const char* mem2_pool_get_name(mem2_pool* pool);
void mem2_pool_set_check(mem2_pool* pool, int32_t leak, int32_t level);
void mem2_pool_set_regsys(void* env, mem2_pool* pool, void* reg);
void mem2_pool_extended(void* env, mem2_pool* pool, uint64_t* sum, uint32_t* count);
int32_t mem2_pool_is_full(mem2_pool* pool, uint64_t len, uint64_t* excess);
int32_t mem2_check_first_addr(mem2_pool* pool, void* addr);
uint32_t mem2_pool_struct_size(void);
mem2_pool_lst* mem2_pool_lst_get(void* env);
void mem2_pool_lst_enter(void* env);
void mem2_pool_lst_leave(void* env);
int32_t mem2_pool_get_thread_id(void);
void mem2_pool_set_thread_id(void);
int32_t mem2_pool_validate(void);
int32_t mem2_pool_validate_low(void);
int32_t mem2_pool_validate_low2(void);
int32_t mem_blk_validate(void);
int32_t mem2_protect_chk(void);
int32_t mem2_pool_protect_chk(void);
int32_t mem2_magic_check(void);
void mem2_pool_print(mem2_pool* pool);
void mem2_pool_rmda_mr_reg(mem2_pool* pool);
mem2_pool* mem2_share_pool_get(void* env);

#ifdef __cplusplus
}

namespace rvi::mem {
/* Redirects the damaged-block dump (tests); NULL restores MEM2_DUMP_FILE. */
void set_dump_path(const char* path);
/* Unlinks an entry from a pool's list of extensions and borrowed areas. */
void ext_list_unlink(mem2_pool* pool, mem2_ext* e);
}
#endif

#endif

/* Arena heaps.
 *
 * A heap is a chain of blocks from which requests are cut by moving a top
 * offset; nothing is freed one allocation at a time.  A heap is freed as a
 * whole or rewound to a mark taken earlier (mem_heap_get_heap_top).  Every
 * block starts with the 120-byte header below; the first block's header is
 * also the heap's header, and the heap may live in a caller's buffer.
 * Blocks come from the heap's parent memory object, or from mem_malloc_ex
 * when it has none.  Optional guard words protect each allocation, and a
 * process-wide registry can list live heaps for checking.
 *
 * A heap has no lock: one thread (or a lock of the caller's) owns it. */
#ifndef RVI_MEM_HEAP_H
#define RVI_MEM_HEAP_H

#include <stdint.h>

#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MEM_HEAP_BLK_HDR 120             /* block header, also the first usable offset */
#define MEM_HEAP_GUARD_BASE 764741555    /* base of a guarded record's guard word */
#define MEM_HEAP_MAX_BLOCK_STEP 0x4000000U /* blocks double up to 64 MiB */
#define MEM_HEAP_TOP_LIMIT 0xFFFFFF9AU   /* top + step may not pass this */
#define MEM_HEAP_GUARDED_MAX 0xFFFFFF8EU /* longest guarded request */
#define MEM_HEAP_FAST_LINE 85            /* line recorded by the fast heap objects */

struct rt_memobj;
struct mem_heap_node;

/* Block header; the heap's own fields are meaningful in the first block. */
typedef struct mem_heap {
    uint32_t n_blocks;
    uint32_t pad0;
    struct mem_heap* oldest;
    struct mem_heap* current; /* allocation always happens here */
    struct mem_heap* older;
    struct mem_heap* newer;
    uint32_t size;  /* bytes of the block, header included */
    uint32_t top;   /* offset of the first free byte */
    uint32_t last;  /* where the newest guarded record starts */
    uint32_t start; /* MEM_HEAP_BLK_HDR */
    uint8_t caller_buf; /* the block is the caller's memory */
    uint8_t system;     /* extension blocks come from os_malloc */
    uint8_t os_free;    /* this block came from os_malloc */
    uint8_t mode;       /* 0 normal; 1 may fall back on host pages; 2 prefers them */
    uint8_t guard;      /* guarded records */
    uint8_t overflow;   /* some block came from the backup pool */
    uint8_t extra;      /* some block came from an extra pool area */
    uint8_t zero_fill;
    uint8_t no_grow;
    uint8_t host_page;  /* this block is a host buffer page */
    uint8_t protect;    /* this block ends in a protected guard page */
    uint8_t pad1[5];
    struct rt_memobj* parent; /* NULL: blocks from mem_malloc_ex */
    void* acct;               /* accounting handle for the host's hook */
    struct mem_heap_node* node;
    void* xcode;     /* fill-check record of the pool block that holds this block */
    uint64_t total;  /* sum of the block sizes */
    void* env;
} mem_heap;

typedef struct mem_heap_node {
    const char* file;
    int32_t line;
    int32_t pad;
    mem_heap* heap;
    struct mem_heap_node* next; /* towards older registrations */
    struct mem_heap_node* prev; /* towards newer registrations */
} mem_heap_node;

mem_heap* mem_heap_create_low2(void* env, void* acct, struct rt_memobj* parent, uint32_t len, void* buf,
                               const char* file, int32_t line, int32_t zero_fill, int32_t reg);
mem_heap* mem_heap_create_low(void* env, void* acct, struct rt_memobj* parent, uint32_t len, void* buf,
                              const char* file, int32_t line, int32_t zero_fill);
void* mem_heap_alloc_low(void* env, mem_heap* heap, int32_t len, int32_t ignored, const char* file,
                         int32_t line);
char* mem_heap_strdup(void* env, mem_heap* heap, const char* s);
void* mem_heap_get_heap_top(mem_heap* heap);
/* Rewinds to a mark; returns the bytes released (0 for the current top, or
 * for a mark that lies in none of the heap's blocks). */
uint64_t mem_heap_free_heap_top(void* env, mem_heap* heap, void* mark);
uint64_t mem_heap_free_heap_top_low(void* env, mem_heap* heap, void* mark);
void mem_heap_empty(void* env, mem_heap* heap);
void mem_heap_free(void* env, mem_heap* heap);
int32_t mem_heap_mem_overflow(mem_heap* heap);
int32_t mem_heap_is_in_heap(mem_heap* heap, const void* addr);
uint32_t mem_heap_get_size(mem_heap* heap);
uint64_t mem_heap_get_size2(mem_heap* heap);
uint64_t mem_heap_get_used(mem_heap* heap);
void* mem_heap_set_stmt(void* env, mem_heap* heap, void* acct);
int32_t mem_heap_validate(void* env, mem_heap* heap);
void* mem_heap_make_magic(void* rec, uint32_t len);
void mem_heap_check_magic(const void* start, uint64_t len);
void mem_heap_block_check(mem_heap* heap);
void mem_heap_mem_blk_check(void* env, mem_heap* heap);
/* Size of a new block for a length; 0 when no block can be that large. */
uint32_t mem_heap_calc_block_size(uint32_t len);
mem_heap* mem_heap_block_init_low(void* buf, uint32_t len, int32_t zero_fill, int32_t guard);
mem_heap* mem_heap_block_create_low(void* env, struct rt_memobj* parent, uint32_t len, const char* file,
                                    int32_t line, int32_t zero_fill, int32_t guard);
mem_heap* mem_heap_block_create_low_from_os(void* env, void* ignored, uint32_t len, const char* file,
                                            int32_t ignored2, int32_t zero_fill, int32_t guard);
mem_heap* mem_heap_create_block_from_memp(void* env, struct rt_memobj* parent, uint32_t len);
mem_heap* mem_heap_add_block_low(void* env, mem_heap* heap, uint32_t needed, const char* file, int32_t line);
void mem_heap_block_free(void* env, mem_heap* heap, mem_heap* block);
void mem_heap_info_show(mem_heap* heap);

/* registry: the live heaps, newest first, while it is switched on */
typedef struct mem_heap_registry {
    os_mutex2 mutex;
    int32_t inited;      /* the registry's switch */
    int32_t count;       /* registered heaps */
    mem_heap_node* head; /* newest registration */
    mem_heap_node* tail; /* oldest registration */
    int32_t created;     /* the mutex exists */
} mem_heap_registry;
extern mem_heap_registry g_heap_info;

void mem_heap_lst_init(int32_t flag);
void mem_heap_lst_deinit(void);
void mem_heap_info_reinit(void);
/* The environment is taken as documented and not needed: the switch is process-wide. */
void mem_heap_info_deinit(void* env);
int32_t mem_heap_get_inited(void);
mem_heap_node* mem_heap_reg(const char* file, int32_t line, mem_heap* heap);
void mem_heap_unreg(mem_heap* heap);
int32_t mem_heap_in_lst(mem_heap* heap);
void mem_heap_lst_enter(void);
void mem_heap_lst_exit(void);
mem_heap_node* mem_heap_list_get_first(const char** file, int32_t* line, mem_heap** heap);
mem_heap_node* mem_heap_list_get_next(mem_heap_node* node, const char** file, int32_t* line, mem_heap** heap);
void mem_heap_list_check(void);
void heap_node_free(mem_heap_node* node);
int32_t mem_heap_check(void);

#ifdef __cplusplus
}
#endif

#endif

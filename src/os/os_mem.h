/* System memory blocks: every block carries an 8-byte header whose first
 * byte (the tag) says where it came from, so one free call returns any
 * block to its source: plain heap (tag 0), checked heap block with guard
 * pointers counted against the reservation limit ('E'), or an anonymous
 * huge-page mapping ('H'). */
#ifndef RVI_OS_OS_MEM_H
#define RVI_OS_OS_MEM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OS_MEM_TAG_PLAIN 0
#define OS_MEM_TAG_CHECKED 'E'
#define OS_MEM_TAG_HUGE 'H'
#define OS_MEM_N_CLASSES 64

/* The 8 bytes right before every pointer handed out. */
typedef struct os_malloc_hdr {
    uint8_t tag;
    uint8_t len[7]; /* 'H': length of the whole mapping, little-endian */
} os_malloc_hdr;

typedef struct os_mem_info {
    uint64_t limit;    /* reservation limit in bytes, 0 none */
    uint64_t reserved; /* L values of live checked blocks while a limit is set */
    uint32_t* huge_page_setting;
    uint64_t alloc_cnt[OS_MEM_N_CLASSES];
    uint64_t free_cnt[OS_MEM_N_CLASSES];
} os_mem_info;

extern os_mem_info global_os_mem_info;

void* os_malloc(uint64_t n);
void* os_malloc_ex(uint64_t n, int32_t* over_limit);
void* os_malloc_ex2(uint64_t n);
void os_free(void* p);
int32_t os_chk_without_free(void* p);
void* os_realloc_ex(void* p, uint64_t size, int32_t* over_limit);
void* os_realloc(void* p, uint64_t size);
void* os_realloc_ex2(void* p, uint64_t size);
int32_t os_mem_reserve(uint64_t len);
void os_mem_release(uint64_t len);
int32_t os_mem_reserve_check(uint64_t len);
int32_t os_mem_is_overflow(void);
uint64_t os_mem_reserved_size(void);
uint64_t os_mem_alloced(void);
void os_mem_set_hugeage_threshold(uint32_t* setting);
void os_mem_info_ini(void);
void os_mem_deinit(void);
os_mem_info* global_os_mem_info_get(void);

/* Pages of the process's own, outside the heap: a private anonymous mapping of len bytes
 * rounded up to whole pages (*mapped gets the length), zero-filled; null when the system
 * refuses.  os_mem_drop_pages gives the pages' memory back while the addresses stay mapped
 * (they read as zeros again); os_mem_unmap_pages ends the mapping. */
void* os_mem_map_pages(uint64_t len, size_t* mapped);
void os_mem_drop_pages(void* p, size_t len);
void os_mem_unmap_pages(void* p, size_t len);
/* Under the leak checker of a sanitizer build: whether the pages (mapped, not of the heap) now
 * hold pointers to heap blocks (on 1) or no longer (on 0, said with the same p and len), so
 * that what they point at is not taken for a leak.  Nothing in other builds. */
void os_mem_scan_pages(void* p, size_t len, int32_t on);

#ifdef __cplusplus
}
#endif

#endif

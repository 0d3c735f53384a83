/* Allocation registry of the call interface: ri_malloc/ri_free and the
 * mutex calls record every live block and mutex in a 256-bucket registry
 * while tracking is on, and ri_mem_deinit writes what is left to a leak
 * report.  Tracking is off by default: the calls are then plain malloc,
 * free and mutex calls. */
#ifndef RVI_MEM_RI_ALLOC_H
#define RVI_MEM_RI_ALLOC_H

#include "mem/mem_deps.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RI_MEM_BUCKETS 256
#define RI_MEM_GROW 256
#define RI_MEM_PATH_MAX 259
#define RI_LEAK_LOG "rvi_leak.log"

typedef struct ri_mem_rec {
    void* addr; /* NULL: free slot */
    int64_t size; /* -1 for a mutex */
    char file[RI_MEM_PATH_MAX + 1];
    int32_t line; /* -1 in a slot that was freed */
} ri_mem_rec;

typedef struct ri_mem_bucket {
    uint32_t cap;
    ri_mem_rec* recs;
} ri_mem_bucket;

typedef struct ri_mem_mgmt {
    int32_t flag; /* 1 tracking on */
    char path[RI_MEM_PATH_MAX + 1];
    ri_mem_bucket buckets[RI_MEM_BUCKETS];
    /* Serialises the registry while tracking is on (created by
     * ri_mem_init when tracking is switched on, never taken when off). */
    int32_t lock_live;
    os_mutex2 lock;
} ri_mem_mgmt;

extern ri_mem_mgmt rvi_mem_mgmt;

void ri_mem_init(int32_t flag, ri_mem_mgmt* mgmt, const char* path);
int32_t ri_mem_deinit(ri_mem_mgmt* mgmt);
void* ri_malloc(ri_mem_mgmt* mgmt, uint64_t size, const char* file, int32_t line);
void ri_free(ri_mem_mgmt* mgmt, void* p);
void ri_create_mutex(ri_mem_mgmt* mgmt, os_mutex2* m, const char* file, int32_t line);
void ri_free_mutex(ri_mem_mgmt* mgmt, os_mutex2* m);
int32_t ri_create_shared_mutex(ri_mem_mgmt* mgmt, os_shared_mutex* m, char* err_buf, const char* file,
                               int32_t line);
void ri_free_shared_mutex(ri_mem_mgmt* mgmt, os_shared_mutex* m);
void ri_add_to_mgmt(ri_mem_mgmt* mgmt, void* addr, int64_t size, const char* file, int32_t line);
/* The registry's lock, when tracking made it, taken before a fork and given back after it in
 * both processes (os/fork.h).  Tracking is switched on and off only by start-up and tear-down,
 * which a fork waits for. */
void ri_mem_fork_take(ri_mem_mgmt* mgmt);
void ri_mem_fork_give(ri_mem_mgmt* mgmt);
void ri_remove_from_mgmt(ri_mem_mgmt* mgmt, void* addr);

#ifdef __cplusplus
}
#endif

#endif

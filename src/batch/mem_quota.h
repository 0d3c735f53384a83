/* Process-wide memory quotas of the sorts, hash joins and hash aggregations.
 *
 * Each quota is one record: a mutex and sizes in MiB as doubles.  Callers
 * reserve before they build a scratch area or hash table and release exactly
 * what was granted; a refused reservation (0) is the normal answer and sends
 * the caller down a path that needs no such memory.  The totals are 0 until
 * the host sets them, so nothing is granted before set-up (a hash-aggregation
 * request of 0 MiB excepted).
 *
 * The mutexes are usable from load on (statically initialised, as the
 * parameter lock is), so a call before init or after deinit is safe; init and
 * deinit only set the sizes.  Locking follows os_mutex2: a dead owner is
 * logged and survived, any other lock failure halts the process.  The sizes
 * are read and written as atomics, so the unlocked readers and the zero-size
 * shortcuts never race with a locked writer. */
#ifndef RVI_BATCH_MEM_QUOTA_H
#define RVI_BATCH_MEM_QUOTA_H

#include <stdint.h>

#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sort_info {
    os_mutex2 mutex;
    double used;  /* MiB reserved */
    double total; /* MiB allowed */
} sort_info;

typedef struct hj_info {
    os_mutex2 mutex;
    double used0; /* part 0: hash tables and buffered columns */
    double used1; /* part 1: only callers that name it */
    double total;
} hj_info;

typedef struct hagr_info {
    os_mutex2 mutex;
    double used;
    double total;
} hagr_info;

extern sort_info global_sort_info;
extern hj_info global_hj_info;
extern hagr_info global_hagr_info;

/* ---- sorts ---- */
int32_t sort_init_global_sort_buf(uint32_t total_mib);
int32_t sort_update_global_sort_buf(uint32_t total_mib);
int32_t sort_deinit_global_sort_buf(void);
/* 1 and size added to used when total > used + size, else 0. */
int32_t sort_alloc_global_sort_buf(double size);
/* used - size, clamped at 0; size 0 takes no lock. */
void sort_free_global_sort_buf(double size);
/* total - used (negative when a lowered total is below the usage). */
double sort_get_global_sort_buf_free_size(void);
/* Both truncated to u32: total read without the lock, used = total - free. */
void sort_get_global_sort_buf_used_info(uint32_t* total, uint32_t* used);

/* ---- hash joins: part 0 when part is 0, part 1 otherwise ---- */
void hc_init_hj_buf(uint32_t total_mib);
int32_t hc_update_hj_buf(uint32_t total_mib);
int32_t hc_destroy_hj_buf(void);
/* 1 and size added to the part when part0 + part1 + size < total, else 0. */
int32_t hc_alloc_global_hj_buf(int32_t part, double size);
/* 16 bytes a cell, in part 0: 65,536 cells are 1 MiB. */
int32_t hc_alloc_global_hj_buf_for_hash_table(uint32_t cells);
void hc_free_global_hj_buf(int32_t part, double size);
void hc_free_global_hj_buf_for_hash_table(uint32_t cells);
int32_t hc_get_global_hj_used_size(double* part0, double* part1);
/* Without the lock, truncated toward zero into u32 (below 0: 0). */
void hc_get_global_hj_info(uint32_t* total, uint32_t* part0);

/* ---- hash aggregations ---- */
void hc_init_hagr_buf(uint32_t total_mib);
int32_t hc_update_hagr_buf(uint32_t total_mib);
void hc_destroy_hagr_buf(void);
/* Size 0 is granted at once; else 1 when used + size < total. */
int32_t hc_alloc_global_hagr_buf(double size);
void hc_free_global_hagr_buf(double size);
double hc_get_global_hagr_used_size(void);
void hc_get_global_hagr_info(uint32_t* total, uint32_t* used);

#ifdef __cplusplus
}
#endif

#endif

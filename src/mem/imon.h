/* The memory registration monitor.
 *
 * Counts, per pool and allocation site (source file and line), how many
 * live allocations a host holds and how much they amount to, so that the
 * host can print what is still registered.  Two process-wide objects in
 * system memory: the file map g_imon_fmap, which turns file names (compared
 * ignoring case) into small numbers, and the registration system g_regsys,
 * a fixed set of records in two hash tables (by line, by pool) and a free
 * list.  The host's allocation paths call imon_reg_it / imon_unreg_it; this
 * library registers nothing itself.
 *
 * Monitoring follows a host-owned switch word: when it turns off, the next
 * imon_reg_it drops every registration and raises the generation, so that
 * unregistrations of older records are ignored.  Every registration state,
 * the file map included, is guarded by the registration system's mutex; the
 * switch word is read without it (relaxed) to skip the mutex while off. */
#ifndef RVI_MEM_IMON_H
#define RVI_MEM_IMON_H

#include "mem/mem2_pool.h"
#include "os/mutex.h"
#include "util/hash_core.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IMON_FNO_NONE 0xFFFFu /* no file number: the map is full */

typedef struct imon_fentry {
    const char* fname; /* the caller's string, not copied */
    uint16_t fno;      /* its index */
    struct imon_fentry* next;
} imon_fentry;

typedef struct imon_fmap {
    os_mutex2 mutex; /* created, never entered: the registration mutex guards the map */
    uint16_t n_fname;
    uint16_t n_max_fname;
    hash_table* table; /* laid in the same block */
    imon_fentry* entries;
} imon_fmap;

typedef struct imon_rec {
    mem2_pool* pool;
    uint16_t fno;
    uint16_t line;
    uint16_t line2;
    uint32_t gen; /* g_imon_magic at registration */
    int32_t refnum;
    int64_t amount;
    int64_t bytes;
    int32_t value;
    struct imon_rec* free_prev;
    struct imon_rec* free_next;
    struct imon_rec* site_next;
    struct imon_rec* pool_next;
} imon_rec;

typedef struct imon_regsys {
    os_mutex2 mutex;
    uint16_t reg_max_num;
    uint8_t disabled; /* 1: refuse every registration */
    int32_t* switch_word;
    int32_t last_seen; /* the switch value last seen; read and written atomically */
    uint32_t free_len;
    imon_rec* free_head;
    imon_rec* free_tail;
    imon_rec* recs;
    hash_table* site_hash; /* fold: the line */
    hash_table* pool_hash; /* fold: low 32 bits of the pool address */
} imon_regsys;

extern imon_fmap* g_imon_fmap;
extern imon_regsys* g_regsys;
extern uint32_t g_imon_magic;
extern uint8_t g_imon_report;

int32_t imon_fmap_init(uint16_t max);
int32_t imon_fmap_destroy(void);
/* The file number, or IMON_FNO_NONE when the map is full or fname null. */
uint16_t imon_fmap_search_and_insert_if_necessary(imon_fmap* fmap, const char* fname);
imon_fmap* imon_fmap_get(void);
imon_regsys* imon_regsys_get(void);

imon_regsys* imon_regsys_init(void* env, int32_t* switch_word, uint16_t max);
int32_t imon_regsys_init_low(imon_regsys* r, uint16_t max);
int32_t imon_regsys_destroy(void);
void imon_regsys_enter(imon_regsys* r);
void imon_regsys_leave(imon_regsys* r);

/* The record, or NULL when nothing was registered (monitoring off, the
 * free list or the file map full, no file map). */
imon_rec* imon_reg_it(imon_regsys* r, mem2_pool* pool, const char* fname, uint16_t line, void* unused,
                      int64_t amount, int64_t bytes, int32_t value);
int32_t imon_unreg_it(imon_regsys* r, imon_rec* rec, int64_t amount, int64_t bytes, int32_t generation);
int32_t imon_unreg_mem_pool(imon_regsys* r, mem2_pool* pool);
uint8_t imon_report_flag_set(uint8_t v);
int32_t imon_leak_check(void);
int32_t imon_leak_check_low(imon_regsys* r);

void imon_regsys_print(imon_regsys* r);
void imon_fmap_print(void);

#ifdef __cplusplus
}
#endif

#endif

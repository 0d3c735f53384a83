/* Column data outside a single batch: the column-data pool that keeps
 * released column data for a host to reuse (one list per storage kind,
 * most recently released first), releasing and freeing column data, freeing
 * everything a registration record holds, and column-data shells (status
 * bytes and functions, value storage only for the kinds that need it, the
 * rest pointed by the caller at values held elsewhere).
 *
 * A pool is the first block of its own memory pool ("BDTA COLDATA POOL");
 * everything allocated there ends with bdta3_coldata_pool_free.  No call
 * here takes a lock: a shared pool (private flag 0) carries an os_mutex2
 * that its users hold around releases and their own reuse of the lists.
 * Nothing here takes column data out of the lists. */
#ifndef RVI_BATCH_BDTA3_POOL_H
#define RVI_BATCH_BDTA3_POOL_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BDTA3_POOL_KINDS 12
#define BDTA3_POOL_NAME "BDTA COLDATA POOL"
#define BDTA3_POOL_DEFAULT_SIZE 8192
#define BDTA3_POOL_ROOM_CHECK 1024 /* bytes a pool must have room for to keep released data */

typedef struct bdta3_coldata_list {
    uint32_t count;
    bdta3_coldata_node* first;
    bdta3_coldata_node* last;
} bdta3_coldata_list;

typedef struct bdta3_coldata_pool {
    rt_memobj* mo;           /* the pool's own memory */
    os_mutex2 mutex;         /* valid while mutex_flag is 1 */
    int32_t mutex_flag;
    int32_t size_given;      /* 1: sized in MiB by bdta3_coldata_pool_create */
    bdta3_coldata_list spare; /* nodes handed back for reuse */
    /* int, BIGINT, string, decimal, REAL, DOUBLE, date/time, ym, dt, 52, 53, ROWID */
    bdta3_coldata_list lists[BDTA3_POOL_KINDS];
} bdta3_coldata_pool;

/* A host's record handed to bdta3_coldata_dealloc and bdta3_reginfo_free:
 * only these first two fields are read. */
typedef struct bdta3_owner {
    exec_env* env;
    rt_memobj* mo;
} bdta3_owner;

/* size in MiB (0: 8,192 bytes); a refused memory pool is tried again at half
 * the size while the size tried was above 1 MiB.  Sizes in 64 bits. */
bdta3_coldata_pool* bdta3_coldata_pool_create(exec_env* env, int32_t private_flag, uint32_t size_mb);
bdta3_coldata_pool* bdta3_coldata_pool_create_low(exec_env* env, void* acct, int32_t private_flag, uint32_t size);
void bdta3_coldata_pool_free(exec_env* env, bdta3_coldata_pool* pool);
/* bdta3_col_data_create_low. */
int32_t bdta3_coldata_alloc(exec_env* env, rt_memobj* mo, bdta3_col* col, uint16_t type, uint32_t capacity);
/* Releases data into the pool: strings apart freed (mo, n_rows; 0 the whole
 * capacity), then kept at the front of its kind's list, or freed through the
 * pool's memory object when that has no room for 1,024 bytes.  Always 0. */
int32_t bdta3_coldata_dealloc_low(exec_env* env, bdta3_coldata_pool* pool, rt_memobj* mo, bdta3_coldata* data,
                                  uint32_t n_rows);
/* Value block, status bytes and record through the owner's memory object.
 * Always 0. */
int32_t bdta3_coldata_dealloc(bdta3_owner* owner, bdta3_coldata* data);
/* Every registered column data (strings apart first), the overflow nodes
 * and the record, through the owner's memory object. */
void bdta3_reginfo_free(bdta3_owner* owner, bdta3_reginfo* reg);
/* 0 or -503 (nothing pushed). */
int32_t bdta3_col_data_shell_create(exec_env* env, rt_memobj* mo, bdta3_col* col, uint16_t type, uint32_t rows);

#ifdef __cplusplus
}

namespace rvi::batch {

/* The memory-pool creation the pool creators call (tests replace it to
 * refuse sizes); null puts back rt_memobj_mem2_pool_create_low. */
using pool_create_fn = rt_memobj* (*)(void* env, void* acct, const char* name, uint64_t size, uint64_t step,
                                      uint64_t target, int32_t shared, uint8_t kind, void* buf, const char* file,
                                      int32_t line);
void set_pool_create_for_test(pool_create_fn fn);

} // namespace rvi::batch
#endif

#endif

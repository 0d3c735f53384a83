/* The common chained hash table in the memory sources.  Its layout, bucket
 * rule, folds, cell count, tables in a caller's buffer, clearing and
 * iteration are those of util/hash_core.h, which this header includes.
 *
 * Tables are made in system memory, through an environment's allocator, in
 * an arena heap, in a memory object or in a caller's buffer.  Tables made by
 * the _v2 memory-object creators carry a used-cell flag array (one byte per
 * group of cells) that users set when they link a node, and that the _v2
 * iteration uses to skip empty groups.
 *
 * The table has no lock: its owner serialises every access. */
#ifndef RVI_CONTAINERS_HASH_H
#define RVI_CONTAINERS_HASH_H

#include <pthread.h>
#include <stdint.h>

#include "util/hash_core.h"

#ifdef __cplusplus
extern "C" {
#endif

struct mem_heap;
struct rt_memobj;
struct darr2;

/* A table paired with a segmented array and a spin lock for its owner
 * (the module itself never takes the lock). */
typedef struct hash_table3 {
    hash_table* table;
    uint32_t count;
    struct darr2* arr;
    pthread_spinlock_t lock;
} hash_table3;

/* ---- creation: the table, or NULL when memory is short ---- */
hash_table* hash_create_low(void* env, int32_t n, int32_t use_mem, const char* file, uint32_t line);
hash_table* zv_hash_create(void* env, int32_t n, const char* file, uint32_t line);
hash_table* hash_create_from_os(int32_t n);
hash_table* hash_create_in_heap(void* env, struct mem_heap* heap, int32_t n);
hash_table* hash_create_in_heap_without_prime(void* env, struct mem_heap* heap, int32_t n_cells);
hash_table* hash_create_in_memobj(void* env, struct rt_memobj* mo, int32_t n);
hash_table* hash_create_in_memobj_ex(void* env, struct rt_memobj* mo, uint32_t n, int32_t use_prime);
hash_table* hash_create_in_memobj_after_dhash(void* env, struct rt_memobj* mo, uint32_t n_cells);
hash_table* hash_create_in_memobj_v2(void* env, struct rt_memobj* mo, int32_t n, uint32_t per_flag);
hash_table* hash_create_in_memobj_v2_without_prime(void* env, struct rt_memobj* mo, uint32_t n_cells,
                                                   uint32_t per_flag);
hash_table2* zv_hash_create2(void* env, int32_t n);
hash_table3* hash_create3_ex(void* env, struct rt_memobj* mo, int32_t n, uint32_t a, uint32_t b,
                             const char* file, uint32_t line);
/* n + 1 bytes of 0xFF from the memory object. */
uint8_t* hash_cell_conflict_flag_create(void* env, struct rt_memobj* mo, uint32_t n);

/* ---- clearing and freeing ---- */
void hash_table_free_low(void* env, hash_table* t, int32_t use_mem);
void zv_hash_table_free(void* env, hash_table* t);
void hash_table_free_from_os(hash_table* t);
void hash_table_free_by_memobj(void* env, hash_table* t, struct rt_memobj* mo);
void zv_hash_table_free2(void* env, hash_table2* t);
void hash_free3(void* env, hash_table3* r);

#ifdef __cplusplus
}
#endif

#endif

/* The key-set cache: prepared low-level key sets kept by key bytes, algorithm id and
 * direction, so that a key prepared again is copied instead of re-scheduled.
 *
 * One cache per process, present only when the crypto module was started with an
 * environment (the call interface starts it without one, so there the cache stays absent and
 * every lookup misses).  Its entries come from the memory pool "CYT_CACHE", bounded by a size
 * target; when the pool is full the least recently used entry is reused.  Lookup and
 * insertion run entirely under the cache mutex and copy sets in and out. */
#ifndef RVI_CRYPTO_CYT_KEYSET_H
#define RVI_CRYPTO_CYT_KEYSET_H

#include <stdint.h>

#include "containers/hash.h"
#include "mem/mem2_pool.h"
#include "mem/memobj.h"
#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CYT_KEY_SET_SIZE 1032 /* the size of libcrypto's RC4 state, the largest set */
#define CYT_CACHE_KEY_MAX 256 /* key bytes kept per entry */
#define CYT_CACHE_ENTRY_SIZE 1336
#define CYT_CACHE_POOL_NAME "CYT_CACHE"
#define CYT_CACHE_POOL_INIT 0x10000ULL
#define CYT_CACHE_POOL_STEP 0x10000ULL
#define CYT_CACHE_POOL_TARGET 0xA00000ULL
#define CYT_CACHE_N_ENTRIES 10000

#define CYT_DIR_DECRYPT 0
#define CYT_DIR_ENCRYPT 1

/* A prepared key: DES or AES schedules, an RC4 state, or the EVP form of a raw key. */
typedef struct cyt_key_set {
    uint64_t words[CYT_KEY_SET_SIZE / 8];
} cyt_key_set;

typedef struct cyt_cache_entry {
    uint8_t key[CYT_CACHE_KEY_MAX]; /* the first 256 bytes of the key */
    uint32_t fold;
    uint16_t key_len; /* at most 256 */
    uint16_t pad0;
    cyt_key_set set;
    uint32_t id;
    uint32_t direction;
    struct cyt_cache_entry* hash_next;
    struct cyt_cache_entry* lru_prev; /* towards the most recently used */
    struct cyt_cache_entry* lru_next; /* towards the least recently used */
    uint64_t reserved;
} cyt_cache_entry;

typedef struct cyt_cache {
    rt_memobj* memobj; /* over the pool "CYT_CACHE": entries and the table */
    mem2_pool* pool;   /* the memory object's pool, for its size target */
    hash_table* table; /* chains of entries, linked through hash_next */
    os_mutex2 mutex;
    uint32_t count;
    cyt_cache_entry* head; /* most recently used */
    cyt_cache_entry* tail; /* least recently used */
} cyt_cache;

extern cyt_cache* global_cyt_cache;

void cyt_cache_init(void* ctx);
void cyt_cache_deinit(void* ctx);
void cyt_enter(void);
void cyt_leave(void);
/* 1 and the set copied to out on a hit; 0 on a miss or without a cache. */
int32_t cyt_cache_get_keyset(uint32_t id, const uint8_t* key, uint16_t key_len, uint32_t direction,
                             cyt_key_set* out);
void cyt_cache_insert_keyset(void* ctx, uint32_t id, const uint8_t* key, uint16_t key_len,
                             const cyt_key_set* set, uint32_t direction);
/* The caller holds the cache lock. */
cyt_cache_entry* cyt_search_key_set(const cyt_key_set* set, uint32_t id, uint32_t direction);

#ifdef __cplusplus
}

namespace rvi::crypto {
/* The fold of a key: a 2-byte key is its little-endian u16, any other FNV-1a from 0. */
uint32_t cache_key_fold(const uint8_t* key, uint32_t len);
} // namespace rvi::crypto
#endif

#endif

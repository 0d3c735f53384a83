/* Growing a common hash table by rebuilding it.
 *
 * dhash2_extend_low builds a table with twice as many cells in fresh
 * memory; the user moves its nodes over (the rehash) and then calls
 * dhash2_clean_old_after_rehash, which drops the old memory.  The user
 * keeps two memory slots that alternate between old and new memory (each an
 * arena heap, a heap-type memory object, or for the environment's allocator
 * the tables themselves) and an indicator of which slot is old:
 * 1 = slot A, 2 = slot B.
 *
 * Modes: 2 memory object, 3 arena heap, any other the environment's
 * allocator.  No lock: the owner serialises the whole rehash. */
#ifndef RVI_CONTAINERS_DHASH2_H
#define RVI_CONTAINERS_DHASH2_H

#include "containers/hash.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DHASH2_MODE_MEMOBJ 2
#define DHASH2_MODE_HEAP 3
#define DHASH2_SLOT_A_OLD 1
#define DHASH2_SLOT_B_OLD 2

/* The new table, or NULL (no slot changed, no indicator set). */
hash_table* dhash2_extend_low(void* env, hash_table* old, void** a, void** b, uint16_t mode,
                              int16_t* old_slot_out);
hash_table* dhash2_extend_in_mem(void* env, hash_table* old);
hash_table* dhash2_extend_in_heap(void* env, hash_table* old, void** a, void** b, int16_t* old_slot_out);
hash_table* dhash2_extend_in_memobj(void* env, hash_table* old, void** a, void** b, int16_t* old_slot_out);

/* Frees the old slot's memory (slot A for indicator 1, else slot B) and
 * sets that slot to NULL. */
void dhash2_clean_old_after_rehash(void* env, void** a, void** b, int16_t old_slot, uint16_t mode);
void dhash2_clean_old_after_rehash_for_memobj(void* env, void** slot);
void dhash2_clean_old_after_rehash_for_heap(void* env, void** slot);
void dhash2_clean_old_after_rehash_for_normal(void* env, void** slot);

#ifdef __cplusplus
}
#endif

#endif

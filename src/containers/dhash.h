/* The segmented growable hash.
 *
 * The cell space doubles by adding a segment, without moving the cells
 * already present: segment 0 covers [0, initial count), segment k >= 1
 * covers [N, 2N) where N was the cell count before the extension.  Each
 * segment has an array of 16-byte cells (first word a chain head, as in the
 * common hash table) and an array of 8-byte slots pointing at cells.  The
 * module creates, clears, extends and frees the structure; users compute
 * cell indexes, link their nodes and redistribute entries themselves.
 *
 * Three allocation modes, chosen at creation: the environment's allocator
 * (mem_malloc_ex), an arena heap, or a memory object.  Growth stops at
 * max_ext extensions, at 64 segments and at 2^31 cells in every mode.
 *
 * No lock: the owner serialises every call. */
#ifndef RVI_CONTAINERS_DHASH_H
#define RVI_CONTAINERS_DHASH_H

#include "containers/hash.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DHASH_MAX_SEG 64
#define DHASH_MIN_CELLS 100000u     /* the initial count is the power of two below max(n, this) */
#define DHASH_MAX_CELLS 0x80000000u /* 2^31 */
#define DHASH_MODE_NORMAL 0
#define DHASH_MODE_HEAP 1
#define DHASH_MODE_MEMOBJ 2
#define DHASH_NO_MORE_EXT (-1)
#define DHASH_OUT_OF_MEMORY (-503)

typedef struct dhash_seg {
    uint32_t first; /* first cell index */
    uint32_t end;   /* one past the last */
} dhash_seg;

typedef struct dhash {
    uint32_t n_cells; /* power of two */
    uint16_t level;   /* log2(n_cells) */
    uint16_t n_ext;   /* segments - 1 */
    dhash_seg seg[DHASH_MAX_SEG];
    hash_cell** slots[DHASH_MAX_SEG]; /* per segment: one cell pointer per cell */
    hash_cell* cells[DHASH_MAX_SEG];
    int16_t alloc_mode;
    struct mem_heap* heap;    /* mode 1 */
    struct rt_memobj* memobj; /* mode 2 */
    uint16_t max_ext;
    uint32_t* aux;  /* 2^(2 * max_ext - 1) + 1 words for the user when max_ext > 0 */
    uint32_t user1; /* left to the user */
    uint32_t user2;
} dhash;

dhash* dhash_create(void* env, uint32_t n, uint32_t max_cells);
dhash* dhash_create_in_heap(void* env, struct mem_heap* heap, uint32_t n, uint32_t max_cells);
dhash* dhash_create_in_memobj(void* env, struct rt_memobj* mo, uint32_t n, uint32_t max_cells);

/* Clears every cell and points slot j of segment k at cell j of segment k. */
void dhash_reset(dhash* d);

/* 0, -1 (no further extension allowed) or -503 (memory; d unchanged). */
int32_t dhash_extend_low(void* env, dhash* d);
int32_t dhash_extend_low_for_normal(void* env, dhash* d);
int32_t dhash_extend_low_for_heap(void* env, dhash* d);
int32_t dhash_extend_low_for_memobj(void* env, dhash* d);

/* Releases the segment arrays, aux and the header (mode 0; mode 2 goes
 * through the memory object; an arena's memory goes with the arena). */
void dhash_table_free(void* env, dhash* d);
void dhash_table_free_by_memobj(void* env, dhash* d, struct rt_memobj* mo);

#ifdef __cplusplus
}
#endif

#endif

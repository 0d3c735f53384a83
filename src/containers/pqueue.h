/* Bounded binary-heap priority queue over fixed-size cells in an array the
 * caller supplies.  Cell 1 holds the smallest item by cmp; a full queue
 * keeps the capacity largest items it has seen.  Never allocates; carries
 * no lock (the owner guards it). */
#ifndef RVI_CONTAINERS_PQUEUE_H
#define RVI_CONTAINERS_PQUEUE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UTL_PQ_MAX_CELL_SIZE 10240

typedef int (*utl_pq_cmp_fn)(const void* a, const void* b);

typedef struct utl_pq {
    int32_t count;      /* cells in use */
    int32_t capacity;   /* cells in the array */
    uint32_t cell_size; /* bytes per cell, at most UTL_PQ_MAX_CELL_SIZE */
    utl_pq_cmp_fn cmp;  /* negative, 0 or positive */
    void* cells;        /* capacity * cell_size bytes; cell i at (i - 1) * cell_size */
} utl_pq;

void utl_pq_init(utl_pq* q, int32_t capacity, uint32_t cell_size, utl_pq_cmp_fn cmp, void* cells);
/* Address of cell i (1-based); null outside 1..capacity. */
void* utl_pq_nth_cell(utl_pq* q, uint32_t i);
void utl_pq_swap(utl_pq* q, uint32_t i, uint32_t j);
void utl_pq_precolate_up(utl_pq* q, uint32_t i);
void utl_pq_precolate_down(utl_pq* q, uint32_t i);
/* Copies cell_size bytes of item in; returns the new count.  A full queue
 * replaces its smallest item only by a larger one. */
int32_t utl_pq_enqueue(utl_pq* q, const void* item);
/* Removes the smallest item; it stays in the cell just after the count. */
void utl_pq_dequeue_min(utl_pq* q);
/* Leaves cells 1..n from the largest to the smallest item; count 0. */
void utl_pq_sort(utl_pq* q);

#ifdef __cplusplus
}
#endif

#endif

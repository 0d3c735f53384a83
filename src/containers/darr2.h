/* Segmented append-only array and bitmap run search.
 *
 * darr2 keeps fixed-size elements in a chain of equal segments, so an
 * element's address never moves once it is handed out; a forward iterator
 * can pass over elements through a filter.  Segments come from a memory
 * object or, without one, from the environment's allocator.
 *
 * Bitmaps: bit i is bit (i mod 8) of byte i div 8, least significant bit
 * first; searches take absolute positions, the map's first bit being at
 * position base.  A failed search returns 0xFFFFFFFF.
 *
 * Nothing here locks: the owner serialises every call. */
#ifndef RVI_CONTAINERS_DARR2_H
#define RVI_CONTAINERS_DARR2_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DARR2_SEG_HDR 32u

struct rt_memobj;

typedef void (*darr2_init_fn)(void* elem);
typedef int (*darr2_skip_fn)(void* elem);

/* Segment: 32-byte header, then per_seg * elem_size bytes of elements. */
typedef struct darr2_seg {
    void* block; /* the address the segment was allocated at */
    void* spare;
    struct darr2_seg* prev;
    struct darr2_seg* next;
} darr2_seg;

typedef struct darr2 {
    struct rt_memobj* memobj; /* NULL: the environment's allocator */
    uint32_t n_segs;
    darr2_seg* first;
    darr2_seg* last;
    uint32_t per_seg;
    uint32_t elem_size;
    uint8_t* cur;  /* element area of the last segment */
    uint32_t fill; /* elements used in the last segment */
    uint32_t total;
    darr2_init_fn init_fn; /* run on every new element */
    void* init_word;       /* the user's word beside it */
} darr2;

typedef struct darr2_itr {
    darr2* arr;
    uint32_t limit; /* the array's total when the iterator was set up */
    darr2_seg* seg;
    uint32_t idx;   /* next element in seg */
    uint32_t count; /* elements taken so far */
    darr2_skip_fn skip_fn;
} darr2_itr;

darr2* darr2_create(void* env, struct rt_memobj* mo, uint32_t per_seg, uint32_t elem_size, const char* file,
                    uint32_t line);
/* A new zeroed element, or NULL (array unchanged) when memory is short. */
void* darr2_extend(void* env, darr2* a, const char* file, uint32_t line);
void darr2_init_fun(darr2* a, darr2_init_fn fn, void* word);
void darr2_free(void* env, darr2* a);
void darr2_itr_init(void* env, darr2_itr* itr, darr2* a);
void darr2_itr_init_fun(darr2_itr* itr, darr2_skip_fn fn);
void* darr2_next(darr2_itr* itr);
void darr2_forward(darr2_itr* itr, uint32_t n);
int32_t darr_validate(void);

void bitmap_set_val(uint8_t* map, uint8_t val, uint32_t byte, uint16_t bit, uint32_t n);
uint32_t bitmap_get_next_val_forward(uint8_t* map, uint32_t from, uint32_t n, uint32_t end, uint8_t val,
                                     int32_t mark, uint32_t base);
uint32_t bitmap_get_next_val_cycle(uint8_t* map, uint32_t lo, uint32_t hi, uint32_t from, uint32_t n,
                                   uint8_t val, int32_t mark, uint32_t base);

#ifdef __cplusplus
}
#endif

#endif

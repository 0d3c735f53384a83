/* The store that handle records come from.
 *
 * Records of each kind are carved from mappings of the store's own (slabs of 64 KiB, or of one
 * record for the connection and LOB locator records), never from the heap, and a slab stays
 * mapped while the library is up.  A released record (its tag already cleared) is kept for the
 * next handle of its kind, up to 4 MiB of records per kind; beyond that, a slab with no record
 * in use gives its pages back to the system and reads as zeros from then on.  A stale handle an
 * application passes after freeing it therefore points at readable memory whose tag is 0
 * (kept or given back), or at a live handle of the same kind once the record is reused, and is
 * refused by the tag test instead of being a read of freed memory.  What the process keeps
 * after its last handle is the kept records and the address range of the slabs (without
 * memory behind the pages given back), which later handles reuse.  Slabs without a record in
 * use are unmapped at tear-down.
 *
 * Where each kind keeps its diagnostic area, and the generic calls rvi_alloc_handle and
 * rvi_free_handle, belong to the calls layer, which sees every kind's record (api/handle.h). */
#ifndef RVI_RVI_RVI_HANDLE_H
#define RVI_RVI_RVI_HANDLE_H

#include "rvi.h"
#include "rvi/rvi_diag.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A zeroed record of size bytes for a handle of kind; null when memory is short. */
void* rvi_hndl_rec_alloc(int32_t kind, size_t size);
/* Gives a record back (its tag cleared by the caller) with its bytes cleared; it is kept for
 * reuse. */
void rvi_hndl_rec_release(int32_t kind, void* rec, size_t size);
/* A scratch area of a record: bytes [off, off + len). */
typedef struct rvi_hndl_span {
    size_t off;
    size_t len;
} rvi_hndl_span;
/* The release of a record holding scratch areas (n of them, in ascending order, apart): areas
 * whose bytes the record itself keeps from being read before they are written (the inline
 * areas of a connection's message buffer, 64 KiB of its 78, which msgbuf_init prepares; slots
 * of copies that a count says are there).  They are left as they are and the rest is cleared.
 * What an area holds of a secret is the record's own to wipe before the release.  A set of
 * areas that is not in order, overlaps, leaves the record or reaches into its header or the
 * link after it is no set of scratch areas: the record is then cleared whole. */
void rvi_hndl_rec_release_scratch(int32_t kind, void* rec, size_t size, const rvi_hndl_span* spans, size_t n);
/* A record of a kind given back with rvi_hndl_rec_release_scratch: one reused is as that
 * release left it (cleared once, there, but for its scratch areas), one new from the allocator
 * is cleared whole.  Null when memory is short. */
void* rvi_hndl_rec_alloc_scratch(int32_t kind, size_t size);
/* A record of a kind given back with rvi_hndl_rec_release_scratch and the same areas, cleared
 * again but for them: a call of another thread that began before the release may have written
 * to the rest.  A new one from the allocator is cleared whole.  Null when memory is short. */
void* rvi_hndl_rec_alloc_keep(int32_t kind, size_t size, const rvi_hndl_span* spans, size_t n);
/* Zeroes n bytes at p with vector stores (the store's own clears, and a record's wipe of the
 * bytes it knows were used). */
void rvi_hndl_clear(void* p, size_t n);
/* Frees every kept record (tear-down). */
void rvi_hndl_rec_free_all(void);
/* The stores' mutexes across a fork (os/fork.h): taken before it, given back after it in both
 * processes. */
void rvi_hndl_fork_take(void);
void rvi_hndl_fork_give(void);

#ifdef __cplusplus
}
#endif

#endif

/* Handle records in general: where each kind keeps its diagnostic area, the generic front
 * doors rvi_alloc_handle / rvi_free_handle, and the store that handle records come from.
 *
 * Handle records are never returned to the system allocator while the library is up: a
 * released record (its tag already cleared) waits in its kind's list and is handed out again
 * for the next handle of that kind.  A stale handle an application passes after freeing it
 * therefore still points at readable memory whose tag is 0 (or, once reused, at a live
 * handle of the same kind), and is refused by the tag test instead of being a read of freed
 * memory.  The lists are emptied at tear-down.
 *
 * Kinds whose records are not part of the library yet have no row in the kind table: their
 * handles cannot exist, so every call naming them answers RVSQL_INVALID_HANDLE. */
#ifndef RVI_RVI_RVI_HANDLE_H
#define RVI_RVI_RVI_HANDLE_H

#include "rvi.h"
#include "rvi/rvi_diag.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The diagnostic area of handle when it carries the tag of type; null for a null handle,
 * a type outside 1..8, a wrong tag or a kind without records. */
rvi_diag* rvi_hndl_get_diag(int16_t type, void* handle);

/* A zeroed record of size bytes for a handle of kind; null when memory is short. */
void* rvi_hndl_rec_alloc(int32_t kind, size_t size);
/* Gives a record back (its tag cleared by the caller); it is kept for reuse. */
void rvi_hndl_rec_release(int32_t kind, void* rec, size_t size);
/* Frees every kept record (tear-down). */
void rvi_hndl_rec_free_all(void);

#ifdef __cplusplus
}
#endif

#endif

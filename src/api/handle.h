/* Handle kinds as the calls see them: where each kind of handle record keeps its diagnostic
 * area, and the generic front doors rvi_alloc_handle / rvi_free_handle, which hand a kind to
 * its own allocation and release calls.  Only this layer sees the records of every kind (the
 * session's and the statement layer's), so the table lives here.
 *
 * Kinds whose records are not part of the library yet have no row in the kind table: their
 * handles cannot exist, so every call naming them answers RVSQL_INVALID_HANDLE. */
#ifndef RVI_API_HANDLE_H
#define RVI_API_HANDLE_H

#include "rvi.h"
#include "rvi/rvi_diag.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The diagnostic area of handle when it carries the tag of type; null for a null handle,
 * a type outside 1..8, a wrong tag or a kind without records. */
rvi_diag* rvi_hndl_get_diag(int16_t type, void* handle);

#ifdef __cplusplus
}
#endif

#endif

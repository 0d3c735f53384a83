/* The purely local child handles of a connection: explicit descriptors, LOB locators and
 * BFILEs.  Each is allocated from the handle record store, initialised by the statement
 * layer (stmt/desc.h, stmt/lob_lctr.h) and linked into the connection's desc_lst, lob_lst or
 * bfile_lst under its list mutex; no server request is made.
 *
 * A handle is unlinked and untagged under the list mutex before it is released, so a second
 * free of the same handle, or a logout that emptied the lists, finds it gone (-2) instead of
 * releasing it twice.  Freeing an explicit descriptor first points every statement that uses
 * it back at its own implicit descriptor. */
#ifndef RVI_STMT_RVI_CHILD_HNDL_H
#define RVI_STMT_RVI_CHILD_HNDL_H

#include "rvi.h"
#include "rvi/rvi_con.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frees every explicit descriptor, LOB locator and BFILE left on the connection (logout, and
 * the release of the connection). */
void rvi_free_con_child_handles(rvi_con* con);

int32_t rvi_alloc_desc_inner(rhcon con, rhdesc* out);
int32_t rvi_free_desc_inner(rhdesc desc);
int32_t rvi_alloc_lob_locator_inner(rhstmt stmt, rhloblctr* out);
int32_t rvi_alloc_lob_locator2_inner(rhcon con, rhloblctr* out);
int32_t rvi_free_lob_locator_inner(rhloblctr lob);
int32_t rvi_alloc_bfile_inner(rhcon con, rhbfile* out);
int32_t rvi_free_bfile_inner(rhbfile bf);

#ifdef __cplusplus
}
#endif

#endif

/* Making, reading and freeing object descriptors (stmt/obj_desc.h): describing a type by name
 * on the server, the descriptor attributes and the child descriptors of object-typed members.
 * Workers of the exported calls of the same name without "_inner"; each returns RVSQL_SUCCESS,
 * RVSQL_SUCCESS_WITH_INFO, RVSQL_ERROR (recorded) or RVSQL_INVALID_HANDLE. */
#ifndef RVI_STMT_OBJ_DESC_OPS_H
#define RVI_STMT_OBJ_DESC_OPS_H

#include "rvi.h"
#include "stmt/obj_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct rvi_con;

/* Describes "schema"."package"."name" (schema and package may be null) into a new top-level
 * descriptor of the connection. */
int32_t rvi_desc_obj_inner(rhcon con, const char* schema, const char* package, const char* name, rhobjdesc* out);
int32_t rvi_free_obj_desc_inner(rhobjdesc desc);
int32_t rvi_get_obj_desc_attr_inner(rhobjdesc desc, urint4 index, urint2 attr, rpointer buf, urint4 buf_len,
                                    slength* len);
/* A new top-level descriptor of con over the type of a column or parameter record (fields
 * 10001 and 30001): rvi_get_obj_desc lends it the record's tree (rvi_lend_dtype_tree: the tree
 * outlives the record's description as long as the descriptor holds it, read by nobody once the
 * record let it go, see rvi_obj_desc_gone), rvi_get_obj_desc_with_new_desc gives it a deep copy
 * of its own.  A BLOB kept with object scale becomes a class node over the same
 * class record.  The descriptor is linked at the end of con's list.  RVSQL_SUCCESS, or
 * RVSQL_ERROR with one record in diag: RVI_ERR_OUT_OF_MEMORY, RVI_ERR_DATA_TYPE for a type
 * that is not an object type, RVI_ERR_NULL_POINTER for a missing argument. */
int32_t rvi_get_obj_desc(rvi_diag* diag, struct rvi_con* con, const dtype_info* dt, rhobjdesc* out);
int32_t rvi_get_obj_desc_with_new_desc(rvi_diag* diag, struct rvi_con* con, const dtype_info* dt, rhobjdesc* out);
/* Makes d a descriptor: tagged, its diagnostics and mutex made, no children and no bound
 * handles; a top-level one (child 0, owner the connection) gets its inline node (type 54 until
 * a tree is read into it), a child (child 1, owner the top-level descriptor) points at no node
 * yet.  d is a handle record (rvi_hndl_rec_alloc); linking it is the caller's. */
void rvi_init_obj_desc(obj_desc* d, void* owner, uint8_t child);
/* Releases a top-level descriptor with its children, its tree unless borrowed, its
 * diagnostics and mutex, and gives the record back (rvi_hndl_rec_release).  A descriptor still
 * tagged is first taken off its connection's list when it is on it and untagged; handles bound
 * to it are not looked at (logout releases them first).  A child, or null, is left alone:
 * children go with their top-level descriptor. */
void rvi_deinit_obj_desc(obj_desc* d);
/* 1 when d (or the top-level descriptor of a child) borrows a tree whose record has let it go:
 * the column or parameter is no longer described so, and every use of the descriptor and of
 * the handles bound to it is refused with RVI_ERR_OBJECT_DESCRIPTOR; freeing still works. */
int32_t rvi_obj_desc_gone(const obj_desc* d);
/* Releases every object descriptor of the connection (logout; after its object handles). */
void rvi_free_con_obj_descs(struct rvi_con* con);

#ifdef __cplusplus
}
#endif

#endif

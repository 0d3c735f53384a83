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
/* Releases every object descriptor of the connection (logout; after its object handles). */
void rvi_free_con_obj_descs(struct rvi_con* con);

#ifdef __cplusplus
}
#endif

#endif

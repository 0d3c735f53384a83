/* Copying descriptors and reading the values of fetched row records of the older layout.
 *
 * Copies never share a block: an IRD record copied whole gets its own LOB information and its
 * own encryption reference, an application record copied whole gets its own parsed date
 * format (the text parsed again into the target's holder).  So resetting or freeing the
 * source and the target, in either order, releases each block once.  The object type tree a
 * desc_id points at (dtype.cls) belongs to the object-type code and is never released by a
 * descriptor; copies point at the same tree.
 *
 * Codes: RVI_WARN_SUCCESS (70000), RVI_ERR_OUT_OF_MEMORY (-70017),
 * RVI_ERR_DESCRIPTOR_INCONSISTENT (-70056) for an rvi_copy_ird target that is not an IRD. */
#ifndef RVI_STMT_DESC_COPY_H
#define RVI_STMT_DESC_COPY_H

#include "stmt/desc.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An application record copied whole into another (reset) one, with its own parsed date
 * format. */
void rvi_copy_ad_rec(const ad_rec* src, ad_rec* dst);
/* Resets the target and gives it the source's count, header fields, bookmark record and
 * records 1..count as the pair of kinds allows (IRD -> IPD the desc_id; IPD -> IPD the desc_id,
 * SQL type block, server-types and described flags; IPD -> application the type block with
 * the C type of the IPD's concise type; application -> IPD the type block with the server
 * type of the C type; application -> application the whole record; IRD -> IRD as
 * rvi_copy_ird).  A count the target cannot take leaves it empty; 70000 or -70017. */
int32_t rvi_copy_desc_low(const rvi_desc* src, rvi_desc* dst);
/* Resets the target IRD, gives it the source's count and every record whole (own copies of
 * the owned blocks).  70000, -70017 (target left empty), -70056 for a target of another kind
 * (left unchanged). */
int32_t rvi_copy_ird(const rvi_desc* src, rvi_desc* dst);
/* The public copy without its trace: -2, -1 with a diagnostic on the target, or 0. */
int32_t rvi_copy_desc_inner(void* src, void* dst);

#ifdef __cplusplus
}
#endif

#endif

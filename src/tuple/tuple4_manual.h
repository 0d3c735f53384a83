/* Manual column-encryption cells of tuples and fill informations.
 *
 * A column encrypted in manual mode (its cyt_col_desc's key mode is 'M')
 * keeps, beside its value cell, the field's stored bytes (the cipher text as
 * it lies in the record) in a cell of its own: a VARBINARY cell read and
 * written under the manual type descriptor (type 18, length 32,767).  The
 * record writer writes those bytes back unchanged; the record readers fill
 * them.  The cells hang in an array of the tuple (one entry per cell) or of
 * the fill information (one per entry), NULL until created; an entry is
 * NULL or a separately allocated cell.  Failures: -503 when memory runs
 * out. */
#ifndef RVI_TUPLE_TUPLE4_MANUAL_H
#define RVI_TUPLE_TUPLE4_MANUAL_H

#include <stdint.h>

#include "tuple/tuple4.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The tuple's array of n NULL entries; 0 at once when it has one. */
int32_t tuple4_cyt_manual_create(exec_env* env, rt_memobj* mo, tuple4* tp);
/* count NULL entries for the fill information, replacing its pointer (NULL
 * after a failure, and for a count of 0). */
int32_t tuple4_fillinfo_cyt_manual_create(exec_env* env, rt_memobj* mo, uint16_t count, tuple4_fillinfo* fi);

#ifdef __cplusplus
}
#endif

#endif

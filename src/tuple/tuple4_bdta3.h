/* Batches from record layouts and tuples: a batch whose columns follow the
 * fields of a record layout (batch/bdta3_nrec.h), with hidden columns
 * appended (ROWID; transaction word and ROWID; raft id), and one row of such
 * a batch filled from a tuple's cells through the columns' set functions.
 * The first failing set stops the row (pushed with the function's name);
 * cells written before stay. */
#ifndef RVI_TUPLE_TUPLE4_BDTA3_H
#define RVI_TUPLE_TUPLE4_BDTA3_H

#include <stdint.h>

#include "batch/bdta3_nrec.h"
#include "tuple/tuple4.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One column per layout field (the type of column fld_map[i]). */
bdta3* bdta3_create_by_desc(exec_env* env, rt_memobj* mo, const bdta3_rec_layout* lay);
/* ... then ROWID (28). */
bdta3* bdta3_create_by_desc_with_rowid(exec_env* env, rt_memobj* mo, const bdta3_rec_layout* lay);
/* ... then BIGINT (the transaction word) and ROWID. */
bdta3* bdta3_create_by_desc_with_trxid_rowid(exec_env* env, rt_memobj* mo, const bdta3_rec_layout* lay);
/* ... then INTEGER (the raft id); the count F + 1 in 16 bits (65,535 fields:
 * a batch without columns). */
bdta3* bdta3_create_by_desc_with_raftid(exec_env* env, rt_memobj* mo, const bdta3_rec_layout* lay);

/* Cells 0 to n - 3 into columns 0 onward; the batch counts the row. */
int32_t bdta3_assign_one_row_by_tuple(exec_env* env, rt_memobj* mo, const tuple4* tp, bdta3* batch, uint32_t row);
/* ... then a present ROWID of cell n - 1 into column n - 2 (whatever the
 * cell's status). */
int32_t bdta3_assign_one_row_by_tuple_with_rowid(exec_env* env, rt_memobj* mo, const tuple4* tp, bdta3* batch,
                                                 uint32_t row);
/* Every cell, the MVCC and ROWID cells too, into column i; counts the row. */
int32_t bdta3_assign_one_row_by_tuple_with_trxid_rowid(exec_env* env, rt_memobj* mo, const tuple4* tp,
                                                       bdta3* batch, uint32_t row);
/* Cells 0 to n - 3 into columns first onward, then the transaction word
 * (the MVCC cell's second word with the layout's MVCC flag, else its
 * first) and the ROWID; the caller counts the row. */
int32_t bdta3_assign_one_row_by_tuple_ex(exec_env* env, rt_memobj* mo, const tuple4* tp,
                                         const bdta3_rec_layout* lay, bdta3* batch, uint32_t row, uint16_t first);
int32_t bdta3_fill_from_tuple(exec_env* env, rt_memobj* mo, const tuple4* tp, bdta3* batch, uint32_t row);
int32_t bdta3_fill_from_tuple_ex(exec_env* env, rt_memobj* mo, const tuple4* tp, const bdta3_rec_layout* lay,
                                 bdta3* batch, uint32_t row, uint16_t first);

#ifdef __cplusplus
}
#endif

#endif

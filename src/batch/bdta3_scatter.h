/* Scatter copy and scatter append: the rows a row list names, gathered from
 * a source column into a destination column of the same type (copy: rows 0
 * to n - 1; append: after a given row), one member per storage kind, the
 * batch-level operations that take as many rows of a row list as the
 * destination's capacity allows, the string-cell copy and equality tests,
 * and the move of a column data's window.
 *
 * Source rows are read through the source's row map; the destination is
 * written at physical rows.  With the source's all_not_null set every
 * destination status byte of the range becomes 1; otherwise each status
 * byte is copied and the element only for a non-NULL row.  String bytes go
 * into the destination's own string space (never shared).  Only the string
 * members can fail (-503, pushed under the member's name).  The
 * destination's capacity and the source's rows are the caller's to keep. */
#ifndef RVI_BATCH_BDTA3_SCATTER_H
#define RVI_BATCH_BDTA3_SCATTER_H

#include <stdint.h>

#include "batch/bdta3.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BDTA3_SCATTER_MEMBERS(X)                                                                              \
    X(str) X(int) X(int64) X(dec) X(float) X(double) X(datetime) X(iv_ym) X(iv_dt) X(rowid)

#define BDTA3_SCATTER_DECL(k)                                                                                 \
    int32_t bdta3_col_scatter_copy_##k(exec_env* env, rt_memobj* mo, bdta3_col* dst, const bdta3_col* src,    \
                                       const uint32_t* list, uint32_t n);                                     \
    int32_t bdta3_col_scatter_append_##k(exec_env* env, rt_memobj* mo, bdta3_col* dst, uint32_t start,        \
                                         const bdta3_col* src, const uint32_t* list, uint32_t n);
BDTA3_SCATTER_MEMBERS(BDTA3_SCATTER_DECL)
#undef BDTA3_SCATTER_DECL

/* dst's all_not_null becomes src's; ids without a member do nothing. */
int32_t bdta3_col_scatter_copy(exec_env* env, rt_memobj* mo, bdta3_col* dst, const bdta3_col* src,
                               const uint32_t* list, uint32_t n, uint16_t type);
/* dst's all_not_null becomes the AND of both. */
int32_t bdta3_col_scatter_append(exec_env* env, rt_memobj* mo, bdta3_col* dst, uint32_t start,
                                 const bdta3_col* src, const uint32_t* list, uint32_t n, uint16_t type);
/* The cell's lengths and its bytes in dst's string space: 0 or -503. */
int32_t bdta3_colstr_copy(exec_env* env, rt_memobj* mo, bdta3_coldata* dst, bdta3_colstr* dcell,
                          const bdta3_colstr* scell);
/* Up to count rows of list[start ..] after dst's rows, within capacity;
 * *next start + rows taken.  -543 when dst already holds more than the
 * capacity (nothing written). */
int32_t bdta3_append_with_site_ex(exec_env* env, rt_memobj* mo, const bdta3* src, uint32_t capacity,
                                  uint32_t start, uint32_t count, const uint32_t* list, bdta3* dst,
                                  uint32_t* next);
/* The rows of list[start .. end - 1] that fit after dst's rows, written from
 * dst_start; *taken the rows taken (0 when start is not below src's rows). */
int32_t bdta3_scatter_append(exec_env* env, rt_memobj* mo, const bdta3* src, uint32_t start, bdta3* dst,
                             uint32_t dst_start, uint32_t capacity, const uint32_t* list, uint32_t end,
                             uint32_t* taken);
/* The window of the column data moved forward by n rows (the raw block
 * stays, so freeing is unaffected). */
void bdta3_col_move_n_rows(bdta3_col* col, uint16_t n);
int32_t bdta3_colstr_is_equ_cs_with_blank(const bdta3_colstr* a, const bdta3_colstr* b);
int32_t bdta3_colstr_is_equ_with_blank(const bdta3_colstr* a, const bdta3_colstr* b, uint16_t flags);

#ifdef __cplusplus
}
#endif

#endif

/* Set-position: moves the get-data row inside the current row set (RVSQL_POSITION) or applies
 * the bound values of a row of the row set to the result's table (RVSQL_UPDATE, RVSQL_DELETE
 * through the statement's cursor name, RVSQL_ADD from the bound arrays; stmt/bulk_op).
 * RVSQL_REFRESH is not supported.  Results: the operation's, -1 with a record, -2. */
#ifndef RVI_STMT_SET_POS_H
#define RVI_STMT_SET_POS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t rvi_set_pos_inner(void* handle, uint64_t row, uint16_t op, uint16_t lock);
/* Names of the trace. */
const char* rvi_set_pos_op_name(uint16_t op);
const char* rvi_set_pos_lock_name(uint16_t lock);

#ifdef __cplusplus
}
#endif

#endif

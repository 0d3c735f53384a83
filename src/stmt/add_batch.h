/* Batch execution: parameter rows collected on the client and sent as one execution.
 *
 * rvi_exec_add_batch_inner converts the current values of the bound parameters (row 0 of the
 * bound arrays) into one more row of the statement's add-batch record (stmt->add_batch,
 * RVI_ADD_BATCH_DATA_CAP bytes): cells of an i16 length and the value in server form, 0xFFFE
 * for NULL, the cell form of the execute request.  rvi_exec_batch_inner sends the collected
 * rows in one execute request (rvi_req_add_batch_exec) and empties the record.  Once more than
 * RVI_ADD_BATCH_FLUSH_AT bytes are used, the next add-batch sends the rows collected first.
 *
 * Batches carry input parameters of non-LOB types only, supplied in the bound buffers (no data
 * at execution).  A value for a column encrypted on the client is converted into the column's
 * type and goes as its cipher text, as an execution's row sends it (rvi_param_cell_type and the
 * column key decide both roads); without field encryption such a row fails (-70109), and a
 * value that cannot be encrypted fails its row with the key's or cipher's code: a plain value
 * never goes out for that column.  Every cell first checks that its length field fits: a row
 * that runs into the end of the area sends the rows collected before it and goes on at the
 * front; a row that alone does not fit fails (a value with the converter's error, a NULL cell
 * with -70060).  A failed row leaves the rows before it collected; the next call drops its
 * partial cells.  A send empties the record whatever its outcome: a failed send loses its rows
 * (its records say why).  After the first send the record keeps the server and session stamp that
 * answered, so every later part of the batch goes to the same session.
 *
 * Diagnostics of a row carry the parameter number as column and 1 as row.  Results are the
 * public codes; -2 for a bad handle.  A statement is used by one thread at a time. */
#ifndef RVI_STMT_ADD_BATCH_H
#define RVI_STMT_ADD_BATCH_H

#include "rvi.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_ADD_BATCH_FLUSH_AT 1048575 /* used bytes above which the rows are sent first */

int32_t rvi_exec_add_batch_inner(rhstmt stmt);
int32_t rvi_exec_batch_inner(rhstmt stmt);
/* Sends the collected rows (none: 0, nothing sent) to *svr / *stamp (-1: the exchange's
 * choice); on success the pair that answered is stored back.  The execute answer's result,
 * or -1 with a record. */
int32_t rvi_flush_batch_data(rvi_stmt* stmt, int32_t* svr, int64_t* stamp);

#ifdef __cplusplus
}
#endif

#endif

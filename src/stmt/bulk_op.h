/* Bulk and positioned row operations on an updatable result.
 *
 * The client writes the SQL itself, one statement per row, and runs it on a work statement of
 * the same connection whose APD is a copy of the bound columns (so the application's bound
 * buffers serve as its parameter buffers): INSERT INTO, UPDATE ... SET and DELETE FROM the
 * result's table, the row named by the statement's cursor (addressing kind
 * RVI_BULK_POSITIONED, set-position) or by the row's bookmark (RVI_BULK_BY_BOOKMARK, the bulk
 * call).  Every name is a quoted identifier with its double quotes doubled.  Rows the ARD's
 * row operation array marks ignored (1) are skipped; row statuses go to the IRD's status
 * array (1 ignored or deleted, 2 updated, 4 added, 5 error), the rows done to its
 * rows-processed cell, the rows changed and the statement type to the diagnostic header.  A
 * failed row leaves the others' work in place and ends the call with RVI_ERR_ROW (1 while
 * some row succeeded, else -1).  A row that asks for data at execution stops an insert or
 * update with RVSQL_NEED_DATA; rvi_param_data and rvi_put_data on the statement then work on
 * the work statement (rvi_bulk_param_data, rvi_bulk_put_data) and the rows go on after it;
 * the param-data call that lets a row go and meets the next row wanting data hands out that
 * row's parameter, so each value is asked for once, row after row. */
#ifndef RVI_STMT_BULK_OP_H
#define RVI_STMT_BULK_OP_H

#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_BULK_POSITIONED 1
#define RVI_BULK_BY_BOOKMARK 2

int32_t rvi_bulk_operation_inner(void* handle, uint16_t op);
/* The trace's name of a bulk operation code ("UKNOWN" outside 4 to 7). */
const char* rvi_bulk_op_name(uint16_t op);

/* first: array index of the first row; rows: how many; counter: the rows expected to change. */
int32_t rvi_bulk_insert(rvi_stmt* stmt, int16_t kind, const char* schema, const char* table, int64_t first,
                        int64_t rows, int64_t counter);
int32_t rvi_bulk_update(rvi_stmt* stmt, int16_t kind, const char* schema, const char* table, int64_t first,
                        int64_t rows, int64_t counter);
int32_t rvi_bulk_delete(rvi_stmt* stmt, int16_t kind, const char* schema, const char* table, int64_t first,
                        int64_t rows, int64_t counter);
int32_t rvi_bulk_insert_low(rvi_stmt* stmt, rvi_stmt* work, int16_t kind, const char* schema, const char* table,
                            int64_t first, int64_t rows, int64_t counter, int64_t done, uint8_t error);
int32_t rvi_bulk_update_low(rvi_stmt* stmt, rvi_stmt* work, int16_t kind, const char* schema, const char* table,
                            int64_t first, int64_t rows, int64_t counter, int64_t done, uint8_t error);
/* Continues a pending insert or update after the data-at-execution exchange answered rc. */
int32_t rvi_resume_exec_bulk_op(rvi_stmt* stmt, int16_t rc);
/* The work statement's APD: the ARD's header fields, the listed columns' records (1-based
 * column numbers) and, for update and delete by bookmark (op 2, 3), the bookmark record as
 * a last binary parameter.  70000 or -70017. */
int32_t rvi_copy_desc_for_bulk_op(const rvi_desc* ard, int16_t kind, int16_t op, struct rvi_con* con,
                                  rvi_desc* apd, const uint16_t* cols, uint16_t ncols);

/* param-data and put-data of a statement whose bulk operation waits for data. */
int32_t rvi_bulk_param_data(rvi_stmt* stmt, void** out);
int32_t rvi_bulk_put_data(rvi_stmt* stmt, void* data, int64_t len);

#ifdef __cplusplus
}
#endif

#endif

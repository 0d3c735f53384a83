/* More results and row counts of an executed statement.
 *
 * rvi_more_results_low moves a statement that produced several results (a batch, a procedure)
 * to its next one with CMD_MORE_RESULT; past the last result it either enters the output phase
 * (RVSQL_PARAM_DATA_AVAILABLE: output parameter values follow through rvi_param_data and
 * get-data) or closes the cursor (RVSQL_NO_DATA).  The response reader calls it with
 * RVI_MORE_RESULTS_CURSOR_PARAM to open the result of a cursor returned in an output parameter.
 * rvi_row_count_inner gives the affected-row count or a query's total (stmt/fetch_cursor's
 * rvi_get_rows_affect).  Results: 0, 1, 100, 101, -1 with a record, -2 for a bad handle. */
#ifndef RVI_STMT_MORE_RESULTS_H
#define RVI_STMT_MORE_RESULTS_H

#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_MORE_RESULTS_NEXT 0         /* the application's next result */
#define RVI_MORE_RESULTS_CURSOR_PARAM 1 /* the result of a cursor output parameter */

int32_t rvi_more_results_low(rvi_stmt* stmt, int16_t option);
int32_t rvi_more_results_inner(void* handle);
int32_t rvi_row_count_inner(void* handle, int64_t* rows);

#ifdef __cplusplus
}
#endif

#endif

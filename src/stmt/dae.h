/* Data at execution: parameter values the application supplies while the statement executes,
 * and the output values it hands out afterwards.
 *
 * An execution whose bound length asks for data at execution stops in the request builder with
 * 99 (stmt/rvi_req_stmt.h) and leaves the request message with the statement's record
 * rvi_dyn_info.  Then, per parameter:
 *
 *   rvi_param_data_inner  99 and the parameter's data pointer (the parameter is "wanted");
 *   rvi_put_data_inner    one or more pieces of its value (one for a fixed-length C type,
 *                         converted at once into at most 32,767 bytes; NULL only as the
 *                         first and only put);
 *   rvi_param_data_inner  converts the collected value into the row's cell and lets the
 *                         builder go on: 99 for the next such parameter, or the execution's
 *                         own result once it ran (0, 1, 100, 101, -1).
 *
 * A variable-length value collects up to RVI_DYN_VALUE_MAX bytes (more: -70005), except a
 * LOB, which from then on streams to the server (stmt/lob_param.h) and whose cell only refers
 * to it.  A call out of this order is -70026 and changes nothing; any other failure abandons
 * the execution (its LOB pieces dropped on the server) and later calls get -70026.  While the
 * sequence waits, the calls that would change what its remaining rows read (the bindings,
 * the APD and IPD, the parameter attributes) or start another operation on the statement are
 * refused by their workers with -70026 (stmt/stmt.h rvi_stmt_dae_pending).
 *
 * After an execution that returned stream output values (parameter kinds 8 and 16) the result
 * is 101 and each rvi_param_data_inner hands out the next such parameter (101 and its data
 * pointer, the value read with get-data), then 0.
 *
 * Results are the public codes; -2 for a bad handle without a record.  A statement is used by
 * one thread at a time. */
#ifndef RVI_STMT_DAE_H
#define RVI_STMT_DAE_H

#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t rvi_param_data_inner(rhstmt stmt, rpointer* out);
/* len: a byte count, RVSQL_NULL_DATA (-1) for NULL, RVSQL_NTS (-3) for a terminated text. */
int32_t rvi_put_data_inner(rhstmt stmt, rpointer data, slength len);
/* A call of the sequence that does not end it (the execution answering 99, rvi_param_data
 * answering 99, rvi_put_data taking a piece) keeps copies of the records it answers with: rows
 * sent ahead of a long value may have failed by then.  The call that ends the execution
 * answers with them before its own records, as rvi_exec answers with those of all the rows it
 * sent. */
void rvi_dae_keep_recs(struct rvi_stmt* stmt);
/* A sequence given up by a new execution or by rvi_cancel: below level 10 the LOB pieces it
 * stored wait on the server with the statement and would be bound by its next execution, so
 * they are dropped (CMD_CLEAR_BLOB); a failure of that leaves no record.  (A prepare, and so
 * every first use of a statement taken from the pool, makes the server forget them.) */
void rvi_dae_drop_pieces(struct rvi_stmt* stmt);

#ifdef __cplusplus
}
#endif

#endif

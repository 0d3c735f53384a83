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
 * refused with -70026: which ones is one table (rvi_stmt_call_refused, rvi_desc_call_refused
 * below), which each of them asks once.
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
#include "stmt/stmt.h"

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

/* The calls a sequence waiting for values at execution (rvi_stmt_dae_pending) may refuse.  On
 * a statement: */
typedef enum rvi_dae_call {
    RVI_DAE_BIND_PARAM,     /* rvi_bind_param, rvi_bind_param2 */
    RVI_DAE_UNBIND_PARAMS,  /* rvi_unbind_params */
    RVI_DAE_SET_STMT_ATTR,  /* rvi_set_stmt_attr; arg: the attribute */
    RVI_DAE_FETCH,          /* rvi_fetch, rvi_fetch_scroll */
    RVI_DAE_BULK_OPERATION, /* rvi_bulk_operation */
    RVI_DAE_SET_POS,        /* rvi_set_pos; arg: the operation */
    RVI_DAE_EXEC_ADD_BATCH, /* rvi_exec_add_batch */
    RVI_DAE_EXEC_BATCH,     /* rvi_exec_batch */
    /* On a descriptor, the IPD or the current APD of a waiting statement (an explicit
     * descriptor: the APD of any waiting statement): */
    RVI_DAE_SET_DESC_FIELD, /* rvi_set_desc_field */
    RVI_DAE_SET_DESC_REC,   /* rvi_set_desc_rec */
    RVI_DAE_COPY_DESC,      /* rvi_copy_desc, into the descriptor */
    RVI_DAE_FREE_DESC,      /* rvi_free_desc */
} rvi_dae_call;
/* 0 when the call may go on; else RVSQL_ERROR with -70026 recorded on the handle, and the call
 * answers that and changes nothing.  Each of the calls above asks once, after the checks of
 * its own that come first (a handle, an attribute unknown, a read-only descriptor).
 * Inline: the fetch calls ask once per call, and a statement without a sequence answers at
 * once. */
int32_t rvi_dae_refuse(rvi_stmt* stmt, rvi_dae_call call, int64_t arg);
static inline int32_t rvi_stmt_call_refused(rvi_stmt* stmt, rvi_dae_call call, int64_t arg)
{
    return rvi_stmt_dae_pending(stmt) ? rvi_dae_refuse(stmt, call, arg) : 0;
}
int32_t rvi_desc_call_refused(rvi_desc* desc, rvi_dae_call call);

#ifdef __cplusplus
}
#endif

#endif

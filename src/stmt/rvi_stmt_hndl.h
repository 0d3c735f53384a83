/* Statement handles: allocation with a server statement id, release back to the server or
 * into the connection's pool, and the execution plan request.
 *
 * A new statement asks the server for an id (CMD_STMT_ALLOCATE) and, under read/write
 * separation, asks the other server for its twin; it gets the default cursor name
 * "ZV7CUR<id>", unless another statement of the connection, live or pooled, holds that name
 * from an earlier session (a change of session keeps every statement's name) or because the
 * application set it: then "ZV7CUR<id>_<n>", set on the server, so that a name read or set once
 * keeps naming its cursor alone.  A released statement that still holds its default cursor
 * name goes into the connection's pool (at most 15, none while attribute 12359 is off, none
 * under read/write separation, none whose name the application set on another) with its
 * server id, so that the next allocation takes it without a request; any other released
 * statement is freed on the server (CMD_STMT_FREE), as is a pooled one whose name the
 * application sets on another.
 *
 * Ownership: a live statement is on its connection's stmt_lst and tagged; a pooled one is
 * on stmt_pool and untagged.  Whoever takes a statement off stmt_lst under the list mutex
 * owns its release: a statement is unlinked first and released afterwards, so that no
 * thread walking the list (a rollback reset, a logout, a rebuild after a switch) reaches a
 * statement being freed.  Server requests run outside the list mutex.
 *
 * Internal results: 70000 or 0 on success, negative codes; the public calls return 0, -1
 * with a diagnostic, or -2 for a bad handle. */
#ifndef RVI_STMT_RVI_STMT_HNDL_H
#define RVI_STMT_RVI_STMT_HNDL_H

#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_DEFAULT_CURSOR_PREFIX "ZV7CUR"
#define RVI_DEFAULT_CURSOR_FMT RVI_DEFAULT_CURSOR_PREFIX "%ld"

/* The workers of rvi_alloc_stmt and rvi_free_stmt (pool 1: a statement with its default
 * cursor name may go into the connection's pool), for the library's own statements. */
int32_t rvi_alloc_stmt_inner(rhcon con, rhstmt* out);
int32_t rvi_free_stmt_inner(rhstmt stmt, uint8_t pool);
/* Gives the statement the default cursor name "ZV7CUR<primary id>". */
void rvi_create_default_cursorname(rvi_stmt* stmt);
/* The application set the statement's cursor name: when it is of the default form ("ZV7CUR"
 * in any letter case), later allocations look for its holders (no default name equals it)
 * and a pooled statement holding it is released on the server. */
void rvi_stmt_name_taken(rvi_stmt* stmt);
/* The worker of rvi_get_explain: the execution plan request of the statement's text. */
int32_t rvi_get_explain_inner(rhstmt stmt);
/* A new statement record of con initialised by rvi_init_stmt, or null when memory is short. */
rvi_stmt* rvi_alloc_stmt_low(rvi_con* con);
/* Frees the statement on one session: target 0 primary, 1 standby, -1 the exchange's choice
 * (then also on the other session under read/write separation, a failure recorded on the
 * connection).  0, or -1 with the exchange's code on the statement.  A statement without a
 * server id on that session sends nothing. */
int32_t rvi_free_svr_stmt(rvi_stmt* stmt, int32_t target);
/* The request of rvi_free_svr_stmt in a buffer the caller holds; switching 0 exchanges
 * without following a server switch.  70000 or a negative code. */
int32_t rvi_free_svr_stmt_low(rvi_con* con, int32_t target, rvi_stmt* stmt, msgbuf* buf, uint8_t switching);
/* The statement's twin on the other session of a read/write pair: 0, or -1 with a record on
 * the connection; *code the failure's code (a network code leaves the first id alone). */
int32_t rvi_con_svr_alloc_stmt(rvi_stmt* stmt, msgbuf* buf, int32_t* code);
/* Frees the twin named by the buffer's last request on the other session; 0, or -1 with a
 * record on the connection. */
int32_t rvi_con_svr_free_stmt(rvi_stmt* stmt, msgbuf* buf);

/* Releases a statement the caller has already taken off every list (logout): once a call and
 * the cancels in progress on it ended, its server statement when it holds one, then its
 * run-time state and its record.  Server answers are ignored. */
void rvi_release_unlinked_stmt(rvi_stmt* stmt);

/* Schema and table names of the first described column of the statement's result into the
 * two 129-byte buffers: 70000, or -70000 when there is no result description. */
int32_t rvi_get_table_info(rvi_stmt* stmt, char* schema, char* table);

#ifdef __cplusplus
}

namespace rvi::stmt {
/* Called by a release between putting the statement into the pool and giving up its call
 * lock (tests: a schedule that meets that window; null calls nothing). */
using PooledFn = void (*)(rvi_stmt* stmt);
void set_pooled_for_test(PooledFn fn);
/* Called by a release of a statement (rvi_free_stmt; a logout, which took it off the list and
 * tagged it RVI_STMT_TAG_LEAVING) before it waits for a call in progress on it (tests: a cancel
 * of the call that holds the release up; null calls nothing). */
using ReleasingFn = void (*)(rvi_stmt* stmt);
void set_releasing_for_test(ReleasingFn fn);
} // namespace rvi::stmt

#endif

#endif

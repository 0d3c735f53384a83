/* The statement layer's side of the session's statement hooks (rvi/rvi_stmt_hooks.h): the
 * walks over a connection's statements that the session asks for at a rollback, at logout
 * and when the connection is released.  The table itself is filled when the library loads,
 * with the other tables the statement layer fills for the layers below (rvi_stmt_install_hooks).
 *
 * Each walk takes a statement off (or reads) the connection's lists under the list mutex and
 * releases it after the mutex is left, so a thread walking the lists meanwhile never reaches
 * a statement being freed. */
#ifndef RVI_STMT_STMT_HOOKS_H
#define RVI_STMT_STMT_HOOKS_H

#include "rvi/rvi_con.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Resets every statement of the connection as a rollback that closes cursors asks
 * (stmt_reset_for_rollback), under the list mutex: the rollback of that serial
 * (rvi_msg_next_serial), which spares a statement whose results come from a later answer. */
void rvi_stmt_reset_after_rollback(rvi_con* con, uint64_t serial);
/* Logout: every statement and pooled statement is untagged and taken off its list, then
 * released (its server statement freed, answers ignored); then the explicit descriptors,
 * LOB locators and BFILEs. */
void rvi_stmt_release_at_logout(rvi_con* con);
/* Release of the connection, which is no longer logged in: the statements, pooled ones too,
 * are freed without server traffic, then the descriptors, locators and BFILEs. */
void rvi_stmt_release_with_con(rvi_con* con);
/* Installs every table the statement layer fills for the layers below it: the session's
 * statement hooks, the result-set cache and column-encryption operations of the module
 * record, and the object and BFILE access of the conversions.  Run once, by the library's
 * load-time object (api/load.h), before start-up reads the configuration: the cache settings of
 * zv_svc.conf reach their caches only through these tables. */
void rvi_stmt_install_hooks(void);

#ifdef __cplusplus
}
#endif

#endif

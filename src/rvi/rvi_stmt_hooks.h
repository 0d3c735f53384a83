/* What the session asks of the statement layer above it.
 *
 * A connection keeps its statements on its lists (stmt_lst, stmt_pool) and its requests name
 * the statement they serve (msgbuf.stmt), but the session never looks inside a statement: the
 * record and everything done to it belong to the statement layer (stmt/stmt.h).  Where the
 * session must act on statements it calls through this table: the exchange stamps the
 * statement's server id into each request and refuses a statement a lost session left
 * invalid; a lost session invalidates the connection's statements (a kill too, once the calls
 * on them have returned), a failover rebuilds them on the new session, after the session
 * settings made by SQL have been set there again, a rollback resets them,
 * a logout and the release of the connection free them with the descriptors and locators; the
 * replay of queued session statements runs on a statement of its own; a connection attribute
 * that the server must be told of runs a statement of the library's own, and the client code
 * page reaches every statement.  The last group are the statement members of the exchange's
 * collaborators (rvi/rvi_msg.h), which the exchange takes from here.
 *
 * The statement layer fills the table when the library loads (stmt/stmt_hooks.cpp), before
 * any connection exists.  Until then a connection cannot hold a statement, and the table in
 * force answers as for a connection without statements: no server id, nothing to invalidate,
 * rebuild, reset or free, no statement to run (-70054 recorded), and no collaborator (null
 * members). */
#ifndef RVI_RVI_RVI_STMT_HOOKS_H
#define RVI_RVI_RVI_STMT_HOOKS_H

#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_STMT_ID_NONE (-1) /* a statement without an id on a session */

/* The calling thread as the call locks of statements name their holder (its thread pointer,
 * which no other live thread shares), and as a parked call names itself (rvi/rvi_msg.h). */
static inline uint64_t rvi_thread_key(void)
{
    return (uint64_t)(uintptr_t)__builtin_thread_pointer();
}

struct rvi_stmt;
struct rvi_con;
struct msgbuf;

typedef struct rvi_stmt_hooks {
    /* ---- a statement the exchange sends for ---- */
    /* The statement's id on session target (0 primary, 1 standby); RVI_STMT_ID_NONE when none. */
    int32_t (*stmt_id)(const struct rvi_stmt* stmt, int32_t target);
    /* 1 when a lost session left the statement invalid (its requests are refused). */
    int32_t (*invalid)(const struct rvi_stmt* stmt);
    /* 1 when the statement must run on the primary under read/write separation. */
    int32_t (*must_primary)(const struct rvi_stmt* stmt);
    /* The session generation (login_seq) its server ids were given under; 0 when it has none.
     * A request naming the statement is stamped with it, so that an id of a session that has
     * since been replaced never reaches the new one. */
    int64_t (*id_gen)(const struct rvi_stmt* stmt);
    /* Gives the statement the text sql (borrowed for the length of a call); returns the text
     * it had, for the caller to give back. */
    char* (*swap_sql)(struct rvi_stmt* stmt, char* sql);

    /* ---- the connection's statements; each takes the list mutex itself ---- */
    /* Marks every statement invalid and frees the pooled ones (a lost session). */
    void (*invalidate_all)(struct rvi_con* con);
    /* The same for a kill, in two steps: close_all marks them (a call beginning on one is
     * refused at once) and lets no statement join the connection until its logout; once no
     * request can be sent, wait_calls returns when every call that was in progress on one of
     * them has returned, and frees the pooled ones.  Called without the channel mutex, which
     * those calls may need. */
    void (*close_all)(struct rvi_con* con);
    void (*wait_calls)(struct rvi_con* con);
    /* Rebuilds every statement on the new session after a failover: 70000, -70019 when the
     * new session was lost too, -70017 when memory is short. */
    int32_t (*rebuild_all)(struct rvi_con* con);
    /* Sets the session settings made by SQL (rvi/rvi_sess_sql.h) on the new session, and on its
     * standby, before anything else runs there: 70000; -70019 when the session was lost on the
     * way; another negative code when a setting could not be carried to every server of the
     * session (refused, or no statement carries it; a standby that refused one is left out). */
    int32_t (*reapply_session)(struct rvi_con* con);
    /* 1 when no call runs on the connection's statements but the calling thread's (self,
     * rvi_thread_key) and those parked at a blocking point (rvi_msg_parked); a session change
     * waits for it.  Takes the list mutex. */
    int32_t (*calls_parked)(struct rvi_con* con, uint64_t self);
    /* Resets the statements after a rollback that closes their cursors (attribute 12410);
     * serial is the rollback's (rvi_msg_next_serial). */
    void (*after_rollback)(struct rvi_con* con, uint64_t serial);
    /* Frees the statements (untagged first), descriptors and locators at logout. */
    void (*logout)(struct rvi_con* con);
    /* Frees everything of the statement layer left on a connection being released, without
     * server traffic. */
    void (*release)(struct rvi_con* con);
    /* Runs sql once on a statement of the library's own on the logged-in connection, then
     * frees it: the public result; every record of the statement (the server's refusal, a
     * warning) is copied to the connection. */
    int32_t (*run_session_sql)(struct rvi_con* con, const char* sql);
    /* Gives every statement of the connection the client code page. */
    void (*set_code_page)(struct rvi_con* con, int32_t code_page);

    /* ---- the exchange's statement collaborators (rvi/rvi_msg.h) ---- */
    int32_t (*reprepare_if_necessary)(struct msgbuf* buf);
    int32_t (*syn_rw_sql)(struct rvi_stmt* stmt, int32_t svr, int64_t stamp, uint8_t no_queue);
    int32_t (*alloc_stmt_inner)(rhcon con, rhstmt* out);
    int32_t (*free_stmt_inner)(rhstmt stmt, uint8_t pool);
    void (*create_default_cursorname)(struct rvi_stmt* stmt);
    int32_t (*req_set_cur_name)(struct msgbuf* buf, struct rvi_stmt* stmt, const char* name, int32_t len,
                                int32_t flag);
    int32_t (*is_prepared)(const struct rvi_stmt* stmt);
    void (*reset_for_prepare)(struct rvi_stmt* stmt);
    void (*set_cur_svr_prepared)(struct rvi_stmt* stmt, int32_t svr);
    int32_t (*req_prepare)(struct rvi_stmt* stmt, struct msgbuf* buf, const char* sql, uint8_t exec);
    int32_t (*resp_prepare)(struct rvi_stmt* stmt, struct msgbuf* buf);
} rvi_stmt_hooks;

/* Installs the statement layer's table (null: the table of a connection without statements)
 * and hands its collaborators to the exchange.  Called while no connection exists. */
void rvi_set_stmt_hooks(const rvi_stmt_hooks* hooks);
/* The table in force; never null. */
const rvi_stmt_hooks* rvi_stmt_hooks_get(void);

#ifdef __cplusplus
}
#endif

#endif

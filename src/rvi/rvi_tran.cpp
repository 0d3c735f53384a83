// Logout, commit, rollback, transaction end, kill, liveness and the server probe; the
// isolation change and the statement reset after a rollback.

#include "rvi/rvi_tran.h"
#include "rvi/rvi_login.h"

#include "mem/ri_alloc.h"
#include "os/atomic.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_conn_util.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resolve.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_stmt_hooks.h"
#include "rvi/rvi_tran_state.h"

#include <stddef.h>
#include <string.h>

#include <atomic>


namespace {

constexpr int32_t kCommit = 0;
constexpr int32_t kRollback = 1;

void env_rec(rvi_env* env, int32_t code)
{
    rvi_diag_add_rec(&env->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, env->lang_id,
                     env->local_code);
}

// The connection's one login, logout or kill at a time (rvi_con.sess_op): taken once none other
// runs, waiting for it holding nothing (the one in progress waits for nothing a waiter holds).
// Returns whether the connection is logged in, read under the same mutex, under which a
// login, a walk or a redirect of another thread's call writes it.
// A logout that meets a login in progress ends it as a kill does: what the login waits for is
// broken off (it fails, and tries no other server), so that the logout waits for it no longer
// than for its failure; without the break it would wait as long as the login, which with no
// login time-out may be for ever.  Nothing of the logout's own is sent before the break ends.
bool take_sess_op(rvi_con* con, uint8_t op)
{
    std::atomic_ref<uint8_t> now(con->sess_op);
    bool broke = false;
    os_mutex2_enter(&con->sess_mutex);
    for (uint8_t held = now.load(std::memory_order_relaxed); held != 0; held = now.load(std::memory_order_relaxed)) {
        os_mutex2_exit(&con->sess_mutex);
        if (op == RVI_SESS_OP_LOGOUT && held == RVI_SESS_OP_LOGIN && !broke) {
            rvi_msg_break_begin(con);
            broke = true;
        }
        now.wait(held, std::memory_order_relaxed);
        os_mutex2_enter(&con->sess_mutex);
    }
    now.store(op, std::memory_order_relaxed);
    const bool in = con->logged_in != 0;
    os_mutex2_exit(&con->sess_mutex);
    if (broke)
        rvi_msg_break_end(con);
    return in;
}

void give_sess_op(rvi_con* con)
{
    std::atomic_ref<uint8_t> now(con->sess_op);
    os_mutex2_enter(&con->sess_mutex);
    now.store(0, std::memory_order_relaxed);
    now.notify_all();
    os_mutex2_exit(&con->sess_mutex);
}

// A logout or kill of a connection not logged in: refused with its record while it still holds
// the connection's turn, so that a login waiting for it clears the record as its own call's
// start rather than finding it among its own.
int32_t refuse_not_logged_in(rvi_con* con)
{
    rvi_diag_clear_inl(&con->diag);
    rvi_con_add_rec(con, RVI_ERR_CONNECTION_NOT_OPENED, nullptr);
    give_sess_op(con);
    return RVSQL_ERROR;
}

// The exchange's flags are written under the channel mutex, which the owner of a redirect
// already holds.
template <class F> void under_chan(rvi_con* con, F&& f)
{
    rvi::msg::ChanHold hold(con);
    f();
}

bool session_open(rvi_con* con)
{
    bool open = false;
    under_chan(con, [&] { open = con->logged_in != 0 && con->port_alive != 0; });
    return open;
}

void con_rec(rvi_diag* rep, const rvi_con* con, int32_t code)
{
    rvi_diag_add_rec(rep, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, con->cnvt.lang,
                     con->cnvt.client_code);
}

// -70022 with a text that says what is not known.
void con_rec_text(rvi_diag* rep, const rvi_con* con, const char* text)
{
    rvi_diag_add_rec(rep, RVI_ERR_TRANSACTION_UNKNOWN, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text, con->cnvt.lang,
                     con->cnvt.client_code);
}

// The commit or rollback of the standby session's share of the transaction alone, its records
// in rep: through the exchange without re-send (a refusal is never sent on again), marked as
// the standby's share (rvi/rvi_tran_state.h), so that it neither meets nor ends the mark of a
// lost transaction and leaves what the primary holds open.
int32_t end_standby(rvi_con* con, int32_t kind, rvi_diag* rep)
{
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        con_rec(rep, con, RVI_ERR_OUT_OF_MEMORY);
        return RVSQL_ERROR;
    }
    int32_t rc = rvi_req_nsimple(buf, kind == kCommit ? CMD_COMMIT : CMD_ROLLBACK, nullptr);
    if (rc >= 0) {
        buf->target = MSGBUF_TARGET_STANDBY;
        buf->tran_role = MSGBUF_TRAN_ROLE_STANDBY_END;
        rc = rvi_msg_without_rw_switch(con, buf);
    }
    if (rc >= 0) {
        rc = rvi_resp_tran_end(con, buf, rep);
    } else {
        con_rec(rep, con, rc);
        rc = RVSQL_ERROR;
    }
    rvi_release_con_msgbuf(con, buf);
    return rc;
}

// The commit or rollback of one connection, its records in rep: the connection's own area for
// its own call (cleared first), a scratch area for an environment-wide end, which copies them
// to the connection's area once the end is over (the area is the connection's calls' too, and
// holds the records of one call at a time).  The
// exchange moves the transaction's state as it reads the answer (rvi/rvi_tran_state.h): here
// nothing is written after it let the channel go, when another thread's request may have
// opened new work.
int32_t end_tran_on(rvi_con* con, int32_t kind, rvi_diag* rep)
{
    // Its answer is read against the session (the read/write bookkeeping) after the exchange
    // left the channel: counted, so that a change of another thread waits for it.
    rvi::msg::SessionUse use(con);
    const auto add = [&](int32_t code) { con_rec(rep, con, code); };
    if (!session_open(con)) {
        add(RVI_ERR_CONNECTION_NOT_OPENED);
        return RVSQL_ERROR;
    }
    if (rvi_tran_nothing_to_end(con) != 0) {
        rvi_set_after_commit_rollback(con, kind);
        return RVSQL_SUCCESS;
    }
    // A transaction pinned to the primary while the standby session still held work of it (a
    // read, or a write the standby took, before a request that went to the primary at once)
    // ends on both: the standby's share first, so that a failure there leaves the whole open.
    if (rvi_tran_standby_beside(con) != 0) {
        const int32_t sb = end_standby(con, kind, rep);
        if (sb != RVSQL_SUCCESS && sb != RVSQL_SUCCESS_WITH_INFO)
            return RVSQL_ERROR;
    }
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        add(RVI_ERR_OUT_OF_MEMORY);
        return RVSQL_ERROR;
    }
    int32_t rc = rvi_req_nsimple(buf, kind == kCommit ? CMD_COMMIT : CMD_ROLLBACK, nullptr);
    if (rc >= 0) {
        // The application's end: the one that may end a transaction lost with its session.
        buf->tran_role = MSGBUF_TRAN_ROLE_END;
        rc = rvi_msg(con, buf);
    }
    if (rc < 0) {
        // A commit whose answer the lost session took, or the end of a lost transaction that
        // such a request left unknown: the record says what is not known.
        if ((buf->tran_note & MSGBUF_TRAN_NOTE_UNKNOWN) != 0)
            rvi_tran_note_unknown(con, rep);
        else
            add(rc);
        // The rollback a lost transaction's commit went as, refused by the server: the
        // transaction stays lost (its next end is a rollback again), and the refusal says why.
        int32_t code = 0;
        if (rc == RVI_ERR_TRANSACTION_UNKNOWN && rvi_resp_get_ret_code(buf, &code) == 0 && code < 0)
            rvi_resp_tran_end(con, buf, rep);
        rvi_release_con_msgbuf(con, buf);
        return RVSQL_ERROR;
    }
    rc = rvi_resp_tran_end(con, buf, rep);
    const uint64_t serial = buf->serial;
    const uint8_t note = buf->tran_note;
    rvi_release_con_msgbuf(con, buf);
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) {
        rvi_set_after_commit_rollback_at(con, kind, serial);
        // A rollback that left the standby's part committed, or that ended a transaction some
        // of which a request without its answer may have committed, did not do what was asked:
        // a failure, so that no application that tests for success takes it for done.
        if ((note & MSGBUF_TRAN_NOTE_PART_KEPT) != 0) {
            rvi_tran_note_part_kept(con, rep);
            rc = RVSQL_ERROR;
        }
        if ((note & MSGBUF_TRAN_NOTE_UNKNOWN) != 0) {
            rvi_tran_note_unknown(con, rep);
            rc = RVSQL_ERROR;
        }
    }
    return rc;
}

int32_t end_tran(rhcon handle, int32_t kind)
{
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (rvi_con_inherited(con)) // the transaction is the parent's
        return rvi_con_refuse_inherited(con);
    rvi_diag_clear_inl(&con->diag);
    return end_tran_on(con, kind, &con->diag);
}

// An environment-wide end at work on the connection no more: a logout or release waiting for
// that goes on.
void unpin(rvi_con* con)
{
    std::atomic_ref<uint32_t> pins(con->tran_pins);
    if (pins.fetch_sub(1, std::memory_order_acq_rel) == 1)
        pins.notify_all();
}

void wait_unpinned(rvi_con* con)
{
    std::atomic_ref<uint32_t> pins(con->tran_pins);
    for (uint32_t p = pins.load(std::memory_order_acquire); p != 0; p = pins.load(std::memory_order_acquire))
        pins.wait(p, std::memory_order_acquire);
}

// The next connection of the walk to end, pinned: the first of cons[from..n) that is still on
// the environment's list, logged in, and neither being logged in nor out.  Its index, or n.
// Under the environment's mutex, which is held for nothing longer: ending a connection waits
// for its channel, which a call in progress holds (a long query that rvi_cancel, through a
// connection of its own on this environment, is to stop), and logins and logouts of the other
// connections must not wait behind that.
uint32_t pin_next(rvi_env* env, rvi_con** cons, uint32_t from, uint32_t n)
{
    os_mutex2_enter(&env->env_mutex);
    for (; from < n; ++from) {
        rvi_con* c = cons[from];
        bool listed = false;
        for (auto* l = static_cast<rvi_con*>(env->con_lst.head); l != nullptr && !listed;
             l = static_cast<rvi_con*>(rvi_lst_next(l, offsetof(rvi_con, env_lnk))))
            listed = l == c;
        if (listed && c->sess_open != 0 && c->sess_busy == 0) {
            std::atomic_ref<uint32_t>(c->tran_pins).fetch_add(1, std::memory_order_acq_rel);
            break;
        }
    }
    os_mutex2_exit(&env->env_mutex);
    return from;
}

// Every logged-in connection of the environment, one at a time: 0 and the last result, or the
// count of failures in *failed.  -1 with a record on the environment when the list cannot be
// taken.  The list is taken as it stands at the start; a connection released meanwhile is
// passed by, and a connection logged in meanwhile has no work of this end to commit.
int32_t end_every_con(rvi_env* env, int32_t kind, int32_t* last, uint32_t* failed, uint32_t* listed,
                      uint32_t* warned)
{
    os_mutex2_enter(&env->env_mutex);
    const uint32_t n = static_cast<uint32_t>(env->con_lst.count);
    auto* cons = n == 0 ? nullptr
                        : static_cast<rvi_con**>(ri_malloc(&rvi_mem_mgmt, n * sizeof(rvi_con*), __FILE__, __LINE__));
    uint32_t i = 0;
    if (cons != nullptr)
        for (auto* c = static_cast<rvi_con*>(env->con_lst.head); c != nullptr && i < n;
             c = static_cast<rvi_con*>(rvi_lst_next(c, offsetof(rvi_con, env_lnk))))
            cons[i++] = c;
    os_mutex2_exit(&env->env_mutex);
    *listed = n;
    if (n != 0 && cons == nullptr) {
        env_rec(env, RVI_ERR_OUT_OF_MEMORY);
        return RVSQL_ERROR;
    }
    for (i = pin_next(env, cons, 0, n); i < n; i = pin_next(env, cons, i + 1, n)) {
        rvi_con* c = cons[i];
        rvi_diag scratch;
        rvi_init_diag(&scratch, RVSQL_HANDLE_DBC, c);
        *last = end_tran_on(c, kind, &scratch);
        // A warning of one connection's end is the environment's to report, as its failures
        // are (a rollback that left a part committed is one of those).
        if (*last == RVSQL_SUCCESS_WITH_INFO) {
            rvi_copy_diag_info(&scratch, &env->diag);
            ++*warned;
        }
        // And the connection is left with the records of its own end, as rvi_end_tran on it
        // leaves them, so that the application can tell which connection to look at: -70022 on
        // one whose end is in doubt, a refusal on one refused, none on one that ended well.
        rvi_diag_clear_inl(&c->diag);
        rvi_copy_diag_info(&scratch, &c->diag);
        rvi_deinit_diag(&scratch);
        unpin(c);
        if (*last != RVSQL_SUCCESS && *last != RVSQL_SUCCESS_WITH_INFO)
            ++*failed;
    }
    ri_free(&rvi_mem_mgmt, cons);
    return 0;
}

} // namespace

extern "C" {

void rvi_set_after_commit_rollback_at(rvi_con* con, int32_t rollback, uint64_t serial)
{
    if (rollback != kRollback || con->attr_12410 != 1)
        return;
    rvi_stmt_hooks_get()->after_rollback(con, serial != 0 ? serial : rvi_msg_next_serial(con));
}

void rvi_set_after_commit_rollback(rvi_con* con, int32_t rollback)
{
    rvi_set_after_commit_rollback_at(con, rollback, 0);
}

int32_t rvi_set_con_iso(rvi_con* con, int32_t level)
{
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        rvi_con_add_rec(con, RVI_ERR_OUT_OF_MEMORY, nullptr);
        return RVSQL_ERROR;
    }
    int32_t rc = rvi_req_sessiso(buf, level);
    if (rc >= 0) {
        buf->target = MSGBUF_TARGET_PRIMARY;
        rc = rvi_msg(con, buf);
    }
    if (rc < 0) {
        rvi_release_con_msgbuf(con, buf);
        rvi_con_add_rec(con, rc, nullptr);
        return RVSQL_ERROR;
    }
    rc = rvi_resp_nsimple(&con->diag, buf, &con->cnvt);
    if ((rc == 0 || rc == 1) && con->rw_active == 1) {
        if (level == 3) {
            if (con->autocommit == 1)
                os_interlock_set(&con->rw_target, MSGBUF_TARGET_PRIMARY);
            con->force_primary = 0;
        } else {
            uint8_t involved = 0;
            rc = rvi_rw_syn_simple_op(con, &con->diag, buf, &involved);
            if (involved == 0)
                con->force_primary = 1;
            else if (rc == 0 || rc == 1)
                con->force_primary = 0;
        }
    }
    rvi_release_con_msgbuf(con, buf);
    return rc;
}

int32_t rvi_con_sess_begin(rvi_con* con, uint8_t op)
{
    if (!take_sess_op(con, op) && op == RVI_SESS_OP_LOGOUT) {
        refuse_not_logged_in(con);
        return RVI_ERR_CONNECTION_NOT_OPENED;
    }
    os_mutex2_enter(&con->env->env_mutex);
    ++con->sess_busy;
    os_mutex2_exit(&con->env->env_mutex);
    wait_unpinned(con);
    return 0;
}

void rvi_con_sess_end(rvi_con* con)
{
    os_mutex2_enter(&con->env->env_mutex);
    --con->sess_busy;
    os_mutex2_exit(&con->env->env_mutex);
    give_sess_op(con);
}

void rvi_con_tran_unpinned(rvi_con* con)
{
    wait_unpinned(con);
}

int32_t rvi_commit_inner(rhcon con)
{
    return end_tran(con, kCommit);
}

int32_t rvi_commit_standby(rvi_con* con)
{
    if (rvi_tran_standby_work(con) == 0)
        return RVSQL_SUCCESS;
    // Its records belong to no call: the request it serves reports its own answer.
    rvi_diag scratch;
    rvi_init_diag(&scratch, RVSQL_HANDLE_DBC, con);
    const int32_t rc = end_standby(con, kCommit, &scratch);
    rvi_deinit_diag(&scratch);
    return rc;
}

int32_t rvi_tran_to_primary(rvi_con* con)
{
    if (rvi_tran_standby_open(con) == 0)
        return RVSQL_SUCCESS;
    const int32_t rc = rvi_commit_standby(con);
    return rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO ? RVSQL_SUCCESS : RVSQL_ERROR;
}

void rvi_tran_note_part_kept(const rvi_con* con, rvi_diag* rep)
{
    con_rec_text(rep, con,
                 "Transaction state unknown: work of the transaction that the standby had taken was committed "
                 "there when a later request of it went to the primary; the rollback did not undo it");
}

void rvi_tran_note_unknown(const rvi_con* con, rvi_diag* rep)
{
    con_rec_text(rep, con,
                 "Transaction state unknown: a request of the transaction that may have committed it, or some "
                 "of it, was sent and the session was lost before its answer came; the transaction is over, "
                 "and what it did not commit is rolled back");
}

int32_t rvi_rollback_inner(rhcon con)
{
    return end_tran(con, kRollback);
}

void rvi_logout_low(rvi_con* con)
{
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return;
    if (rvi_req_nsimple(buf, CMD_LOGOUT, nullptr) >= 0) {
        buf->target = MSGBUF_TARGET_PRIMARY;
        rvi_msg(con, buf);
    }
    rvi_release_con_msgbuf(con, buf);
}

int32_t rvi_logout_inner(rhcon handle)
{
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (rvi_con_inherited(con)) {
        // The session is the parent's: the child lets go of its descriptors and sends nothing.
        rvi_con_let_go(con);
        return RVSQL_SUCCESS;
    }
    // Once no login or other logout of the connection runs.
    if (rvi_con_sess_begin(con, RVI_SESS_OP_LOGOUT) != 0)
        return RVSQL_ERROR;
    rvi_diag_clear_inl(&con->diag);
    if (con->svc_set.inet_type == 2 && session_open(con))
        rvi_logout_low(con);
    rvi_stmt_hooks_get()->logout(con);
    rvi_destroy_all_sync_tsk(con);
    rvi_set_port_alive_false(con);
    under_chan(con, [&] { rvi_free_con_svr(con, 1); });
    // The session's values are reset in place (the key information, the service settings, the
    // settings the application kept): the calls of other threads that read them wait for the
    // end, as for a walk.
    rvi_msg_take_walk(con);
    rvi_set_con_logout(con);
    rvi_msg_end_walk(con);
    rvi_con_sess_end(con);
    return RVSQL_SUCCESS;
}

int32_t rvi_end_tran_inner(srint2 type, rhandle handle, srint2 completion)
{
    if (handle == nullptr || (type != RVSQL_HANDLE_ENV && type != RVSQL_HANDLE_DBC) ||
        !hhead_magic_valid(handle, type))
        return RVSQL_INVALID_HANDLE;
    if (type == RVSQL_HANDLE_DBC) {
        if (completion == kCommit || completion == kRollback)
            return end_tran(handle, completion);
        rvi_con* con = static_cast<rvi_con*>(handle);
        rvi_diag_clear_inl(&con->diag);
        rvi_con_add_rec(con, RVI_ERR_OPERATION, nullptr);
        return RVSQL_ERROR;
    }
    auto* env = static_cast<rvi_env*>(handle);
    if (env->fork_gen != os_fork_gen()) {
        rvi_diag_clear_inl(&env->diag);
        env_rec(env, RVI_ERR_HANDLE_STATUS);
        return RVSQL_ERROR;
    }
    if (completion != kCommit && completion != kRollback) {
        env_rec(env, RVI_ERR_OPERATION);
        return RVSQL_ERROR;
    }
    int32_t last = RVSQL_SUCCESS;
    uint32_t failed = 0, total = 0, warned = 0;
    if (end_every_con(env, completion, &last, &failed, &total, &warned) != 0)
        return RVSQL_ERROR;
    // A transaction end that failed on any connection is a failure: reporting it as success
    // with a warning would let an application take a half-committed environment for done.
    // The failures are the environment's to report: a connection's own area belongs to the
    // application's calls on it.
    if (total == 0 || failed != 0) {
        env_rec(env, RVI_ERR_TRANSACTION_UNKNOWN);
        return RVSQL_ERROR;
    }
    return warned != 0 ? RVSQL_SUCCESS_WITH_INFO : last;
}

int32_t rvi_kill_con_inner(rhcon handle)
{
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (rvi_con_inherited(con)) {
        // As a logout of it: nothing of the parent's session is ended from here, and no call of
        // the parent's threads is waited for.
        rvi_con_let_go(con);
        return RVSQL_SUCCESS;
    }
    // At once, before its turn: the transfer a login or a call of another thread waits in is
    // broken, and none begins until the kill is done (a failover walk included), so that what
    // holds the turn or the channel returns now with its error rather than when the server
    // answers, if ever.
    rvi_msg_break_begin(con);
    // In its turn among the connection's logins and logouts: a login owns the ports it opens
    // (and the connection reads as logged in while it asks an old server for its cluster
    // parameters on its new session), a logout the sessions it closes.
    if (!take_sess_op(con, RVI_SESS_OP_KILL)) {
        rvi_msg_break_end(con);
        return refuse_not_logged_in(con);
    }
    rvi_diag_clear_inl(&con->diag);
    // A call beginning on a statement is refused from here on.  The request in flight is
    // answered first, and none goes out after it.  The calls in progress on the statements
    // read the sessions' records once their answers are in (or end on the dead port): they
    // return before the sessions go.
    const rvi_stmt_hooks* hooks = rvi_stmt_hooks_get();
    hooks->close_all(con);
    rvi_set_port_alive_false(con);
    hooks->wait_calls(con);
    rvi_disconn(con);
    rvi_msg_break_end(con);
    give_sess_op(con);
    return RVSQL_SUCCESS;
}

int32_t rvi_con_is_active_inner(rhcon handle)
{
    rvi_con* con = rvi_con_of_handle(handle);
    return con == nullptr ? 0 : rvi_con_is_active_since(con, 0);
}

int32_t rvi_con_is_active_since(rvi_con* con, uint32_t min_version)
{
    if (!session_open(con))
        return 0;
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return 0;
    int32_t rc = rvi_req_nsimple(buf, CMD_CON_IS_ACTIVE, nullptr);
    if (rc >= 0)
        rc = rvi_msg_check_alive(con, buf, min_version);
    rvi_release_con_msgbuf(con, buf);
    if (rc == RVI_ERR_NOT_IMPLEMENTED)
        return rc;
    return rc >= 0 ? 1 : 0;
}

srint4 rvi_server_is_alive_inner(const char* server, urint2 port)
{
    // The server list keeps at most 128 bytes of the text it was resolved from; a longer text
    // is refused rather than cut into the name of some other server.
    if (server == nullptr || strnlen(server, RVI_SVR_NAME_MAX + 1) > RVI_SVR_NAME_MAX)
        return RVI_ERR_PARAMETER_VALUE;
    rvi_svr_lst lst;
    rvi_svr_lst_init(&lst);
    if (rvi_resolve_svc_name(&lst, server, port, nullptr, nullptr) != RVI_WARN_SUCCESS) {
        rvi_reset_con_svc(&lst);
        return 0;
    }
    int32_t alive = 0;
    for (uint32_t i = 0; i < lst.count && alive == 0; ++i)
        alive = comm_server_probe(rvi_mdl_get_env(), lst.ents[i].host, lst.ents[i].port, RVI_PROBE_CONNECT_MS);
    rvi_reset_con_svc(&lst);
    return alive;
}

} // extern "C"

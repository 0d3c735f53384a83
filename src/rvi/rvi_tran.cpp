// Logout, commit, rollback, transaction end, kill, liveness and the server probe; the
// isolation change and the statement reset after a rollback.

#include "rvi/rvi_tran.h"
#include "rvi/rvi_login.h"

#include "os/atomic.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_conn_util.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resolve.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_stmt_hooks.h"

#include <stddef.h>
#include <string.h>


namespace {

constexpr int32_t kCommit = 0;
constexpr int32_t kRollback = 1;

void env_rec(rvi_env* env, int32_t code)
{
    rvi_diag_add_rec(&env->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, env->lang_id,
                     env->local_code);
}

// The start of a call on a logged-in connection: 0 with *out set, -2 for a bad handle, or -1
// with -70025 when it is not logged in.
int32_t enter_logged_in(void* h, rvi_con** out)
{
    rvi_con* con = rvi_con_of_handle(h);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear(&con->diag);
    if (con->logged_in == 0) {
        rvi_con_add_rec(con, RVI_ERR_CONNECTION_NOT_OPENED, nullptr);
        return RVSQL_ERROR;
    }
    *out = con;
    return 0;
}

// The exchange's flags are written under the channel mutex, which the owner of a redirect
// already holds.
template <class F> void under_chan(rvi_con* con, F&& f)
{
    const bool lock = rvi_msg_owns_redirect(con) == 0;
    if (lock)
        rvi_msg_chan_enter(con);
    f();
    if (lock)
        rvi_msg_chan_exit(con);
}

bool session_open(rvi_con* con)
{
    bool open = false;
    under_chan(con, [&] { open = con->logged_in != 0 && con->port_alive != 0; });
    return open;
}

int32_t end_tran(rhcon handle, int32_t kind)
{
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear(&con->diag);
    if (!session_open(con)) {
        rvi_con_add_rec(con, RVI_ERR_CONNECTION_NOT_OPENED, nullptr);
        return RVSQL_ERROR;
    }
    bool nothing_open = false;
    under_chan(con, [&] {
        // A transaction lost with its session is not clean: its commit must reach the
        // exchange, which reports it.
        nothing_open =
            con->xa_active == 0 && (con->autocommit == 1 || con->tran_clean != 0) && con->tran_lost == 0;
    });
    if (nothing_open) {
        rvi_set_after_commit_rollback(con, kind);
        return RVSQL_SUCCESS;
    }
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        rvi_con_add_rec(con, RVI_ERR_OUT_OF_MEMORY, nullptr);
        return RVSQL_ERROR;
    }
    int32_t rc = rvi_req_nsimple(buf, kind == kCommit ? CMD_COMMIT : CMD_ROLLBACK, nullptr);
    if (rc >= 0)
        rc = rvi_msg(con, buf);
    if (rc < 0) {
        rvi_release_con_msgbuf(con, buf);
        rvi_con_add_rec(con, rc, nullptr);
        return RVSQL_ERROR;
    }
    rc = kind == kCommit ? rvi_resp_commit(con, buf) : rvi_resp_rollback(con, buf);
    const uint64_t serial = buf->serial;
    rvi_release_con_msgbuf(con, buf);
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) {
        rvi_set_after_commit_rollback_at(con, kind, serial);
        under_chan(con, [&] { con->tran_clean = 1; });
    }
    return rc;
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

int32_t rvi_commit_inner(rhcon con)
{
    return end_tran(con, kCommit);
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
    rvi_con* con = nullptr;
    if (int32_t rc = enter_logged_in(handle, &con); rc != 0)
        return rc;
    if (con->svc_set.inet_type == 2 && session_open(con))
        rvi_logout_low(con);
    rvi_stmt_hooks_get()->logout(con);
    rvi_destroy_all_sync_tsk(con);
    rvi_set_port_alive_false(con);
    under_chan(con, [&] { rvi_free_con_svr(con, 1); });
    rvi_set_con_logout(con);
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
        rvi_diag_clear(&con->diag);
        rvi_con_add_rec(con, RVI_ERR_OPERATION, nullptr);
        return RVSQL_ERROR;
    }
    auto* env = static_cast<rvi_env*>(handle);
    if (completion != kCommit && completion != kRollback) {
        env_rec(env, RVI_ERR_OPERATION);
        return RVSQL_ERROR;
    }
    os_mutex2_enter(&env->env_mutex);
    int32_t last = RVSQL_SUCCESS;
    uint32_t failed = 0, total = 0;
    for (auto* c = static_cast<rvi_con*>(env->con_lst.head); c != nullptr;
         c = static_cast<rvi_con*>(rvi_lst_next(c, offsetof(rvi_con, env_lnk)))) {
        ++total;
        last = end_tran(c, completion);
        if (last != RVSQL_SUCCESS && last != RVSQL_SUCCESS_WITH_INFO)
            ++failed;
    }
    os_mutex2_exit(&env->env_mutex);
    // A transaction end that failed on any connection is a failure: reporting it as success
    // with a warning would let an application take a half-committed environment for done.
    if (total == 0 || failed != 0) {
        env_rec(env, RVI_ERR_TRANSACTION_UNKNOWN);
        return RVSQL_ERROR;
    }
    return last;
}

int32_t rvi_kill_con_inner(rhcon handle)
{
    rvi_con* con = nullptr;
    if (int32_t rc = enter_logged_in(handle, &con); rc != 0)
        return rc;
    // A call beginning on a statement is refused from here on.  The request in flight is
    // answered first, and none goes out after it.  The calls in progress on the statements
    // read the sessions' records once their answers are in (or end on the dead port): they
    // return before the sessions go.
    const rvi_stmt_hooks* hooks = rvi_stmt_hooks_get();
    hooks->close_all(con);
    rvi_set_port_alive_false(con);
    hooks->wait_calls(con);
    rvi_disconn(con);
    return RVSQL_SUCCESS;
}

int32_t rvi_con_is_active_inner(rhcon handle)
{
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr || !session_open(con))
        return 0;
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return 0;
    int32_t rc = rvi_req_nsimple(buf, CMD_CON_IS_ACTIVE, nullptr);
    if (rc >= 0)
        rc = rvi_msg_without_switch(con, buf, 0);
    rvi_release_con_msgbuf(con, buf);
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

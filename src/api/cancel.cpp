// Cancel: a reset when nothing is in flight, else the cancel of the server operation through a
// second connection.

#include "api/cancel.h"

#include "api/login.h"
#include "mem/ri_alloc.h"
#include "os/atomic.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_trace.h"
#include "rvi/rvi_tran.h"
#include "stmt/bind_param.h"
#include "stmt/dae.h"
#include "stmt/exec.h"
#include "stmt/rvi_stmt_hndl.h"
#include "stmt/stmt_lock.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

namespace {

constexpr size_t kServerTextLen = RVI_CON_HOST_LEN + 16;
constexpr size_t kSqlLen = 64;

// The server text of a session: "host:port", "[host]:port" for an IPv6 address, or the bare
// host (a socket path) without a port.
void server_text(const rvi_key_info& k, char* out, size_t cap)
{
    if (k.port_no == 0)
        snprintf(out, cap, "%s", k.host);
    else if (strchr(k.host, ':') != nullptr)
        snprintf(out, cap, "[%s]:%u", k.host, static_cast<unsigned>(k.port_no));
    else
        snprintf(out, cap, "%s:%u", k.host, static_cast<unsigned>(k.port_no));
}

// The session's transport and its TLS and UKEY settings for the second login: the cancel must
// reach the server the way the session does (a server may listen on a socket file or for
// reliable UDP only, or ask for TLS).  Texts copied cut to their fields (each source field is
// shorter than its option field).
rvi_login2_opt* login_opt_of(const rvi_con* con, const rvi_key_info& k)
{
    auto* opt =
        static_cast<rvi_login2_opt*>(ri_malloc(&rvi_mem_mgmt, sizeof(rvi_login2_opt), __FILE__, __LINE__));
    if (opt == nullptr)
        return nullptr;
    memset(opt, 0, sizeof *opt);
    opt->attr_12403 = static_cast<urint2>(k.attr_12403 != 0 ? 1 : 0);
    // 0 to 4; 0 is TCP for the option as for the connection
    opt->inet_type = static_cast<urint2>(con->svc_set.inet_type);
    opt->auth_kind = 0;
    // A TLS startup of either session is made with the primary's certificates (the standby's
    // copied keys carry them, rvi_msg_cancel_keys).
    if (k.ssl_path[0] != '\0') {
        snprintf(opt->ssl_path, sizeof opt->ssl_path, "%s", k.ssl_path);
        snprintf(opt->ssl_pwd, sizeof opt->ssl_pwd, "%s", k.ssl_pwd);
    }
    if (k.ukey_name[0] != '\0') {
        snprintf(opt->ukey_name, sizeof opt->ukey_name, "%s", k.ukey_name);
        snprintf(opt->ukey_pin, sizeof opt->ukey_pin, "%s", k.ukey_pin);
    }
    return opt;
}

void free_login_opt(rvi_login2_opt* opt)
{
    // The copies of the key password and the PIN do not outlive the login.
    explicit_bzero(opt->ssl_pwd, sizeof opt->ssl_pwd);
    explicit_bzero(opt->ukey_pin, sizeof opt->ukey_pin);
    ri_free(&rvi_mem_mgmt, opt);
}

std::atomic<rvi::api::CancelSentFn> g_sent{nullptr};
std::atomic<rvi::api::CancelBegunFn> g_begun{nullptr};

} // namespace

namespace rvi::api {
void set_cancel_sent_for_test(CancelSentFn fn)
{
    g_sent.store(fn, std::memory_order_release);
}
void set_cancel_begun_for_test(CancelBegunFn fn)
{
    g_begun.store(fn, std::memory_order_release);
}
} // namespace rvi::api

extern "C" {

int32_t rvi_cancel_svr_op(rvi_stmt* stmt)
{
    rvi_con* con = stmt->con;
    // The records of a failed cancel go to the statement, like those of every call on it.  The
    // cancelled call may be writing there from its own thread meanwhile: the statement's area
    // has a mutex of its own, and the cancel only adds records after that call's.
    rvi_diag* diag = &stmt->diag;
    // The keys of the last complete session, copied whole: a walk or a redirect rewrites the
    // sessions themselves (host, port, session id) under a running call.
    struct Keys {
        rvi_key_info k;
        ~Keys() { explicit_bzero(&k, sizeof k); }
    } keys;
    // The session the request in flight was sent to: a read on the standby, a write or a
    // transaction's read on the primary, whatever the next request's target is by now.
    if (rvi_msg_cancel_keys(con, rvi_msg_cancel_target(con), &keys.k) != 0)
        return rvi_stmt_fail(stmt, RVI_ERR_CONNECTION_NOT_OPENED);
    const rvi_key_info& k = keys.k;
    const long long session_id = static_cast<long long>(k.cancel_id);

    rhcon aux = nullptr;
    int32_t rc = rvi_alloc_con_inner(con->env, &aux);
    if (rc != RVSQL_SUCCESS)
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    auto* c2 = static_cast<rvi_con*>(aux);
    rvi_login2_opt* opt = login_opt_of(con, k);
    if (opt == nullptr) {
        rvi_free_con_inner(aux);
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    }
    // A kill of the statement's connection breaks this one too; one already breaking it leaves
    // nothing to cancel.
    if (rvi_msg_helper_begin(con, c2) != 0) {
        free_login_opt(opt);
        rvi_free_con_inner(aux);
        return rvi_stmt_fail(stmt, RVI_ERR_NETWORK);
    }
    // The whole cancel, its login, statement and logout, runs on one clock, as a login does:
    // the connection's login time-out, or the cancel's own bound without one.
    const int32_t bound = rvi_con_whole32(&con->login_timeout);
    __atomic_store_n(&c2->login_timeout, bound > 0 ? bound : RVI_CANCEL_TIMEOUT_S, __ATOMIC_RELAXED);
    const int64_t clock = rvi_msg_login_clock_begin(c2);
    char server[kServerTextLen];
    server_text(k, server, sizeof server);
    // The cancel's connection serves the session: a server that now offers it less protection
    // than the session has is refused, as a move would refuse it.
    os_interlock_set(&c2->held_ssl_mode, k.ssl_mode);
    // As the session's login was given the user: a Kerberos session's user is "///" and the
    // credential's name by now, which its client certificate does not name.
    rc = rvi_login2_inner(aux, server, k.given_user, k.password, opt);
    free_login_opt(opt);
    const bool logged_in = rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO;
    rvi_diag* failed = logged_in ? nullptr : &c2->diag; // the records of the failing step
    rhstmt aux_stmt = nullptr;
    if (logged_in) {
        rc = rvi_alloc_stmt_inner(aux, &aux_stmt);
        if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO) {
            failed = &c2->diag;
        } else {
            char sql[kSqlLen];
            snprintf(sql, sizeof sql, RVI_CANCEL_SQL_FMT, session_id);
            rc = rvi_exec_direct_inner(aux_stmt, sql, 1, MSGBUF_TARGET_NONE);
            if (rc < 0)
                failed = &static_cast<rvi_stmt*>(aux_stmt)->diag;
        }
    }
    if (rvi::api::CancelSentFn fn = g_sent.load(std::memory_order_acquire); fn != nullptr)
        fn(stmt, rc);
    if (failed != nullptr)
        rvi_copy_diag_info(failed, diag);
    if (aux_stmt != nullptr)
        rvi_free_stmt_inner(aux_stmt, 0);
    if (logged_in)
        rvi_logout_inner(aux);
    rvi_msg_login_clock_end(c2, clock);
    rvi_msg_helper_end(con, c2);
    rvi_free_con_inner(aux);
    return rc < 0 ? RVSQL_ERROR : rc;
}

} // extern "C"

namespace {

// The cancel of a statement whose count it joined.
int32_t cancel_joined(rvi_stmt* stmt)
{
    rvi_con* con = stmt->con;
    const int32_t self = rvi_msg_thread_id();
    // A call running on this statement (on another thread) holds its lock: the cancel does not
    // wait for it and leaves its state alone, and stops its server operation instead (a
    // statement a redirect left to its next call to rebuild is one still in use).  A session
    // change that holds the lock to rebuild the statement is waited for, not a call.
    while (rvi_stmt_lock_try(stmt) == 0) {
        if (rvi_stmt_valid(stmt) != 0 || rvi_stmt_rebuild_pending(stmt))
            return rvi_cancel_svr_op(stmt);
        if (rvi_msg_changing(con, self) == 0)
            return RVSQL_INVALID_HANDLE;
        rvi_msg_settle(con);
    }
    // No call runs on it: a session change of another thread ends first, since it rewrites what
    // the reset reads and rebuilds the statement (a redirect holds the channel, a walk does not),
    // and a rebuild a redirect left to the statement's next call is done.
    rvi_stmt_call_begin(stmt);
    if (rvi_stmt_valid(stmt) == 0) {
        rvi_stmt_lock_exit(stmt);
        return RVSQL_INVALID_HANDLE;
    }
    int32_t rc = RVSQL_SUCCESS;
    if (os_shared_mutex_try_enter(&con->chan_mutex) != 0) {
        rvi_diag_clear_inl(&stmt->diag);
        // Nothing of this connection is in flight.  Only the client's cursor is reset: a server
        // cursor still open is closed when the statement is next closed, prepared or freed,
        // which costs no round trip here.
        os_shared_mutex_exit(&con->chan_mutex);
        rvi_dae_drop_pieces(stmt); // a sequence waiting for values is given up
        stmt_reset_for_close_cursor(stmt);
    } else {
        // A call of this connection is in flight: its records stay; the cancel's follow them.
        rc = rvi_cancel_svr_op(stmt);
    }
    rvi_stmt_lock_exit(stmt);
    return rc;
}

} // namespace

extern "C" {

int32_t rvi_cancel_inner(rhstmt handle)
{
    // Counted on the statement from here to its end: a release of it (a free, a logout) waits
    // for the cancel before it touches the record.  A statement a logout is releasing is
    // joined too: the call it waits for may be the one to cancel.
    // The statement is the one the handle names as the cancel begins: one made later in the
    // same record (the pool's next hand-out, a reused record) is never joined.
    const uint64_t incarnation = rvi_stmt_cancel_begin(handle);
    if (incarnation == 0)
        return RVSQL_INVALID_HANDLE;
    if (rvi::api::CancelBegunFn fn = g_begun.load(std::memory_order_acquire); fn != nullptr)
        fn(handle);
    rvi_stmt* stmt = nullptr;
    if (rvi_stmt_cancel_join(handle, incarnation, &stmt) == 0)
        return RVSQL_INVALID_HANDLE;
    // A statement of a connection inherited through a fork: its server operation is the
    // parent's to cancel (a cancel logs in to its server with the session's keys).  Read once
    // counted: before, a logout releasing the statement may be clearing its record.
    if (rvi_con_inherited(stmt->con)) {
        rvi_diag_clear_inl(&stmt->diag);
        const int32_t rc = rvi_stmt_fail(stmt, RVI_ERR_HANDLE_STATUS);
        rvi_stmt_cancel_leave(stmt);
        return rc;
    }
    const int32_t rc = cancel_joined(stmt);
    rvi_stmt_cancel_leave(stmt);
    return rc;
}

srint2 rvi_cancel(rhstmt stmt)
{
    return rvi::trace::traced(
        "rvi_cancel", [&] { return rvi_cancel_inner(stmt); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhstmt", "%p", stmt); });
}

} // extern "C"

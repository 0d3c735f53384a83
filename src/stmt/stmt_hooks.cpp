// The statement hooks of the session: the table the statement layer hands it when the library
// loads, and the walks over a connection's statements behind it.

#include "stmt/stmt_hooks.h"

#include "os/mutex.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_stmt_hooks.h"
#include "stmt/bfile_hndl.h"
#include "stmt/child_call.h"
#include "stmt/exec.h"
#include "stmt/fenc.h"
#include "stmt/obj_conv_ops.h"
#include "stmt/obj_desc_ops.h"
#include "stmt/obj_hndl.h"
#include "stmt/rs_cache.h"
#include "stmt/rvi_child_hndl.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_prepare.h"
#include "stmt/rvi_stmt_hndl.h"
#include "stmt/stmt.h"
#include "stmt/stmt_lock.h"
#include "stmt/stmt_rebuild.h"

#include <stddef.h>

#include <initializer_list>

namespace {

// Logout: statements and pooled statements are untagged while still under the list mutex
// and released after it.  The release reads what the session's answers set (the result form a
// reset goes back to): counted, so that a walk or a redirect of another thread's call waits for
// it (and it for a change that runs), except where it waits for a statement's call or for the
// channel.
void release_at_logout(rvi_con* con)
{
    rvi::msg::SessionUse use(con);
    for (rvi_list* list : {&con->stmt_lst, &con->stmt_pool}) {
        const size_t off = list == &con->stmt_lst ? offsetof(rvi_stmt, lnk) : offsetof(rvi_stmt, pool_lnk);
        for (;;) {
            os_mutex2_enter(&con->list_mutex);
            auto* s = static_cast<rvi_stmt*>(rvi_lst_take_first(list, off));
            // Retagged while still under the mutex: a free of the same handle by another
            // thread now finds it gone instead of releasing it a second time, and every other
            // call refuses it; a cancel still reaches the call in progress that the release
            // waits for, until the release shuts it (rvi_stmt_cancels_shut).  A pooled one
            // is untagged and shut already.
            if (s != nullptr && list == &con->stmt_lst)
                __atomic_store_n(&s->hhead, RVI_STMT_TAG_LEAVING, __ATOMIC_RELAXED);
            os_mutex2_exit(&con->list_mutex);
            if (s == nullptr)
                break;
            rvi_release_unlinked_stmt(s);
        }
    }
}

// Statements left on a connection are freed without server traffic: the connection is no
// longer logged in.  Pooled statements (untagged) go too, so none outlives its connection.
// Their run-time state goes first (releasing it again is harmless), or the blocks a statement
// owns would be lost with its record; that gives a pending request message back to the
// connection under the list mutex, so a statement is only taken off its list under the mutex
// and released after it, and before the message buffers go.
void release_with_con(rvi_con* con)
{
    for (;;) {
        os_mutex2_enter(&con->list_mutex);
        auto* s = static_cast<rvi_stmt*>(rvi_lst_take_first(&con->stmt_lst, offsetof(rvi_stmt, lnk)));
        const bool live = s != nullptr; // a pooled one is shut to cancels already
        if (s == nullptr)
            s = static_cast<rvi_stmt*>(rvi_lst_take_first(&con->stmt_pool, offsetof(rvi_stmt, pool_lnk)));
        os_mutex2_exit(&con->list_mutex);
        if (s == nullptr)
            return;
        rvi_stmt_lock_enter(s); // a call still running on it ends first; given up with the record
        if (live)
            rvi_stmt_cancels_shut(s); // and a cancel of it
        rvi_clear_stmt_rt_info(s);
        rvi_free_stmt_low(s);
    }
}

int32_t invalid(const rvi_stmt* stmt)
{
    return rvi_stmt_valid(stmt) == 0 ? 1 : 0;
}

int32_t must_primary(const rvi_stmt* stmt)
{
    return stmt->must_primary == 1 ? 1 : 0;
}

int64_t id_gen(const rvi_stmt* stmt)
{
    return stmt->id_gen;
}

char* swap_sql(rvi_stmt* stmt, char* sql)
{
    char* own = stmt->sql;
    stmt->sql = sql;
    rvi_stmt_text_changed(stmt);
    return own;
}

// A statement of the library's own for one text that changes the session (an access mode):
// its records go to the connection, whose call the application made.
int32_t run_session_sql(rvi_con* con, const char* sql)
{
    rhstmt h = nullptr;
    int32_t rc = rvi_alloc_stmt_inner(con, &h); // a refusal is recorded on the connection
    if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
        return RVSQL_ERROR;
    rc = rvi_exec_direct_inner(h, sql, 1, MSGBUF_TARGET_NONE);
    // A call answers no rows: any result not below 0 is the server's acceptance.
    rc = rc < 0 ? RVSQL_ERROR : rc == RVSQL_SUCCESS_WITH_INFO ? rc : RVSQL_SUCCESS;
    if (rc != RVSQL_SUCCESS)
        rvi_copy_diag_info(&static_cast<rvi_stmt*>(h)->diag, &con->diag);
    rvi_free_stmt_inner(h, 1);
    return rc;
}

void set_code_page(rvi_con* con, int32_t code_page)
{
    os_mutex2_enter(&con->list_mutex);
    for (auto* s = static_cast<rvi_stmt*>(con->stmt_lst.head); s != nullptr;
         s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk)))) {
        s->code_page = code_page;
        rvi_stmt_settings_changed(s);
    }
    os_mutex2_exit(&con->list_mutex);
}

const rvi_stmt_hooks kHooks = {
    rvi_stmt_get_stmtid,
    invalid,
    must_primary,
    id_gen,
    swap_sql,
    rvi_unable_stmts,
    rvi_stmt_close_all,
    rvi_stmt_wait_calls,
    rvi_rebuild_stmt,
    rvi_reapply_session_sql,
    rvi_stmt_calls_parked,
    rvi_stmt_reset_after_rollback,
    rvi_stmt_release_at_logout,
    rvi_stmt_release_with_con,
    run_session_sql,
    set_code_page,
    rvi_msg_reprepare_if_necessary,
    rvi_syn_rw_sql,
    rvi_alloc_stmt_inner,
    rvi_free_stmt_inner,
    rvi_create_default_cursorname,
    rvi_req_set_cur_name,
    stmt_is_prepared,
    stmt_reset_for_prepare,
    stmt_set_cur_svr_prepared,
    rvi_req_prepare,
    rvi_resp_prepare,
};

} // namespace

extern "C" void rvi_stmt_install_hooks(void)
{
    rvi_set_stmt_hooks(&kHooks);
    rvi_rs_cache_install_ops();
    rvi_fenc_install_ops();
    rvi_obj_conv_install_ops();
    rvi_bfile_install_ops();
}

extern "C" {

void rvi_stmt_reset_after_rollback(rvi_con* con, uint64_t serial)
{
    os_mutex2_enter(&con->list_mutex);
    // A call in progress on another thread is not waited for.
    for (auto* s = static_cast<rvi_stmt*>(con->stmt_lst.head); s != nullptr;
         s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk))))
        rvi_stmt_reset_for_rollback_when_free(s, serial);
    os_mutex2_exit(&con->list_mutex);
}

void rvi_stmt_release_at_logout(rvi_con* con)
{
    release_at_logout(con);
    rvi_child_calls_wait(con); // a call in progress on one of the handles below ends first
    rvi_free_con_objs(con);
    rvi_free_con_obj_descs(con); // after the object handles bound to them
    rvi_free_con_child_handles(con);
}

void rvi_stmt_release_with_con(rvi_con* con)
{
    release_with_con(con);
    rvi_cnvt_rowbuf_drop_spare(con); // after the statements, which may give theirs back

    rvi_child_calls_wait(con);
    rvi_free_con_objs(con);
    rvi_free_con_obj_descs(con);
    rvi_free_con_child_handles(con); // after the statements, which leave the descriptors they use
}

} // extern "C"

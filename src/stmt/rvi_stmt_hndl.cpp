// Statement handles: allocation, the pool of released statements, release on the server, the
// default cursor name and the execution plan request.

#include "stmt/rvi_stmt_hndl.h"

#include "rvi/rvi_cmd.h"
#include "rvi/rvi_conn_util.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "stmt/fetch_cursor.h"
#include "stmt/resp_stmt.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_prepare.h"
#include "stmt/stmt_lock.h"
#include "stmt/stmt_rebuild.h"
#include "util/ascii.h"
#include "util/str.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <atomic>

namespace {

bool stmt_tagged(const void* h)
{
    return hhead_magic_valid(h, RVSQL_HANDLE_STMT) != 0;
}

void stmt_rec(rvi_stmt* stmt, int32_t code)
{
    rvi_diag_add_rec(&stmt->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, stmt->con->cnvt.lang,
                     stmt->con->cnvt.client_code);
}

// The record of a statement that never reached a list: run-time state, diagnostics, record.
void discard_record(rvi_stmt* stmt)
{
    rvi_clear_stmt_rt_info(stmt);
    rvi_free_stmt_low(stmt);
}

// Frees the record of a statement whose server side is settled.  Its diagnostics are released
// once more: a server-free failure may have added a record after the run-time state went.
void free_record(rvi_stmt* stmt)
{
    rvi_diag_clear_inl(&stmt->diag);
    rvi_deinit_diag(&stmt->diag);
    rvi_free_stmt_low(stmt);
}

rvi_stmt* take_pooled(rvi_con* con)
{
    os_mutex2_enter(&con->list_mutex);
    auto* s = con->stmts_closed != 0
                  ? nullptr
                  : static_cast<rvi_stmt*>(rvi_lst_take_first(&con->stmt_pool, offsetof(rvi_stmt, pool_lnk)));
    if (s != nullptr) {
        rvi_stmt_from_pool(s);
        rvi_lst_add_last(&con->stmt_lst, s, offsetof(rvi_stmt, lnk));
    }
    os_mutex2_exit(&con->list_mutex);
    return s;
}

// Takes a live statement off its connection's list; false when another thread (a logout, a
// second free of the same handle) took it first and owns its release.  Until the release
// ends (left), a kill waits for it as for a call on a statement of the list: it may still talk
// to the server and read the session's records.
// It is shut to cancels there too; *idle tells whether none was in progress.
bool claim(rvi_stmt* stmt, bool* idle)
{
    rvi_con* con = stmt->con;
    os_mutex2_enter(&con->list_mutex);
    const bool mine = stmt_tagged(stmt);
    if (mine) {
        rvi_lst_remove(&con->stmt_lst, stmt, offsetof(rvi_stmt, lnk));
        ++con->stmts_leaving;
        *idle = rvi_stmt_cancels_shut_held(stmt) != 0;
    }
    os_mutex2_exit(&con->list_mutex);
    return mine;
}

void left(rvi_con* con)
{
    os_mutex2_enter(&con->list_mutex);
    --con->stmts_leaving;
    os_mutex2_exit(&con->list_mutex);
}

// Cursor names compare without case in ASCII letters alone, whatever the host's locale.
bool same_name(const char* a, const char* b)
{
    return utl_ascii_casecmp(a, b) == 0;
}

// True when a statement of the connection's list or pool other than skip holds name (ignoring
// case).  The list mutex held: a name is written under it (stmt/cursor_name.h).
bool name_held(rvi_con* con, const char* name, const rvi_stmt* skip = nullptr)
{
    for (auto* t = static_cast<rvi_stmt*>(con->stmt_lst.head); t != nullptr;
         t = static_cast<rvi_stmt*>(rvi_lst_next(t, offsetof(rvi_stmt, lnk))))
        if (t != skip && same_name(t->cur_name, name))
            return true;
    for (auto* t = static_cast<rvi_stmt*>(con->stmt_pool.head); t != nullptr;
         t = static_cast<rvi_stmt*>(rvi_lst_next(t, offsetof(rvi_stmt, pool_lnk))))
        if (t != skip && same_name(t->cur_name, name))
            return true;
    return false;
}

// Into the pool when it still has room; false when it filled meanwhile, or when another
// statement holds its name (one the application set on it while this one was live): handed
// out again, it would be a second cursor of that name.
bool pool(rvi_stmt* stmt)
{
    rvi_con* con = stmt->con;
    os_mutex2_enter(&con->list_mutex);
    const bool room = rvi_stmt_pool_is_full(con) == 0 &&
                      (con->cur_names_kept == 0 || !name_held(con, stmt->cur_name, stmt));
    if (room)
        rvi_lst_add_last(&con->stmt_pool, stmt, offsetof(rvi_stmt, pool_lnk));
    os_mutex2_exit(&con->list_mutex);
    return room;
}

// The pool's count changes under the list mutex on other threads' calls, so it is read there
// too; pool() tests it once more when the statement goes in.
bool pool_has_room(rvi_con* con)
{
    os_mutex2_enter(&con->list_mutex);
    const bool room = rvi_stmt_pool_is_full(con) == 0;
    os_mutex2_exit(&con->list_mutex);
    return room;
}

bool poolable(const rvi_stmt* stmt)
{
    rvi_con* con = stmt->con;
    return rvi_stmt_cur_is_def(con, stmt) != 0 && con->rw_active == 0 && pool_has_room(con);
}

bool has_server_id(const rvi_stmt* stmt, int32_t target)
{
    if (target == MSGBUF_TARGET_NONE)
        return stmt->svr_id[0] != RVI_STMT_ID_NONE || stmt->svr_id[1] != RVI_STMT_ID_NONE;
    return rvi_stmt_get_stmtid(stmt, target) != RVI_STMT_ID_NONE;
}

// A new statement's cursor name: its default one, unless a statement of the connection, live
// or pooled, still holds that name from an earlier session (a name read there keeps naming that
// cursor) or because the application set it: then the default followed by "_<n>", the first n
// no statement holds, set on the server.  Looked for only once such a name may exist
// (cur_names_kept): the allocation road costs no walk of the statements otherwise.  0, or the
// code of a failure recorded on the connection.
int32_t give_cursor_name(rvi_con* con, rvi_stmt* s, msgbuf* buf)
{
    rvi_create_default_cursorname(s);
    char name[RVI_STMT_CUR_NAME_LEN + 1];
    bool taken = false;
    os_mutex2_enter(&con->list_mutex);
    if (con->cur_names_kept != 0) {
        taken = name_held(con, s->cur_name);
        for (uint32_t n = 1; taken; ++n) {
            snprintf(name, sizeof name, RVI_DEFAULT_CURSOR_FMT "_%u", static_cast<long>(s->svr_id[0]), n);
            if (!name_held(con, name))
                break;
        }
    }
    os_mutex2_exit(&con->list_mutex);
    if (!taken)
        return 0;
    int32_t rc = rvi_req_set_cur_name(buf, s, name, static_cast<int32_t>(strlen(name)), 1);
    if (rc >= 0) {
        // To the session that gave the id, or nowhere (a redirect meanwhile: -70065).
        msgbuf_pin(buf, MSGBUF_TARGET_PRIMARY, s->id_gen);
        rc = rvi_msg(con, buf);
    }
    if (rc < 0) {
        rvi_con_add_rec(con, rc, nullptr);
        return rc;
    }
    if (rvi_resp_nsimple(&con->diag, buf, &con->cnvt) < 0)
        return RVI_ERR_GENERAL;
    memcpy(s->cur_name, name, strlen(name) + 1);
    return 0;
}

using rvi::stmt::PooledFn;
using rvi::stmt::ReleasingFn;
std::atomic<PooledFn> g_pooled{nullptr};
std::atomic<ReleasingFn> g_releasing{nullptr};

} // namespace

namespace rvi::stmt {
void set_pooled_for_test(PooledFn fn)
{
    g_pooled.store(fn, std::memory_order_release);
}
void set_releasing_for_test(ReleasingFn fn)
{
    g_releasing.store(fn, std::memory_order_release);
}
} // namespace rvi::stmt

extern "C" {

rvi_stmt* rvi_alloc_stmt_low(rvi_con* con)
{
    rvi_stmt* s = rvi_stmt_rec_alloc();
    if (s != nullptr)
        rvi_init_stmt(con, s);
    return s;
}

void rvi_stmt_name_taken(rvi_stmt* stmt)
{
    // Only a name of the default form can be one a session gives by default.
    static constexpr char kPrefix[] = RVI_DEFAULT_CURSOR_PREFIX;
    for (size_t i = 0; i + 1 < sizeof kPrefix; ++i)
        if (zvupper(stmt->cur_name[i]) != kPrefix[i])
            return;
    rvi_con* con = stmt->con;
    rvi_list gone;
    rvi_lst_init(&gone);
    os_mutex2_enter(&con->list_mutex);
    con->cur_names_kept = 1;
    // A pooled statement holding it would be handed out as a second cursor of that name, and
    // its server statement names one already: it goes.
    for (auto* t = static_cast<rvi_stmt*>(con->stmt_pool.head); t != nullptr;) {
        auto* next = static_cast<rvi_stmt*>(rvi_lst_next(t, offsetof(rvi_stmt, pool_lnk)));
        if (same_name(t->cur_name, stmt->cur_name)) {
            rvi_lst_remove(&con->stmt_pool, t, offsetof(rvi_stmt, pool_lnk));
            rvi_lst_add_last(&gone, t, offsetof(rvi_stmt, pool_lnk));
        }
        t = next;
    }
    os_mutex2_exit(&con->list_mutex);
    while (void* t = rvi_lst_take_first(&gone, offsetof(rvi_stmt, pool_lnk)))
        rvi_release_unlinked_stmt(static_cast<rvi_stmt*>(t));
}

void rvi_create_default_cursorname(rvi_stmt* stmt)
{
    snprintf(stmt->cur_name, sizeof stmt->cur_name, RVI_DEFAULT_CURSOR_FMT,
             static_cast<long>(stmt->svr_id[0]));
    if (stmt->con != nullptr && stmt->con->rw_active == 1)
        snprintf(stmt->cur_name_other, sizeof stmt->cur_name_other, RVI_DEFAULT_CURSOR_FMT,
                 static_cast<long>(stmt->svr_id[1]));
}

int32_t rvi_free_svr_stmt_low(rvi_con* con, int32_t target, rvi_stmt* stmt, msgbuf* buf, uint8_t switching)
{
    // A statement that holds no id there has nothing to free: a request naming id -1 would
    // only be refused.
    if (!has_server_id(stmt, target))
        return RVI_WARN_SUCCESS;
    int32_t rc = rvi_req_nsimple(buf, CMD_STMT_FREE, stmt);
    if (rc < 0)
        return rc;
    if (target != MSGBUF_TARGET_NONE)
        buf->target = target;
    if (switching != 0)
        return rvi_msg(con, buf);
    return rvi_msg_without_switch(con, buf, target == MSGBUF_TARGET_STANDBY ? 1 : 0);
}

int32_t rvi_con_svr_free_stmt(rvi_stmt* stmt, msgbuf* buf)
{
    rvi_con* con = stmt->con;
    msgbuf_switch_comm_svr(buf);
    if (rvi_stmt_get_stmtid(stmt, buf->target) == RVI_STMT_ID_NONE)
        return 0;
    int32_t rc = rvi_msg_without_rw_switch(con, buf);
    if (rc < 0) {
        rvi_con_add_rec(con, rc, nullptr);
        return RVSQL_ERROR;
    }
    return 0;
}

int32_t rvi_free_svr_stmt(rvi_stmt* stmt, int32_t target)
{
    rvi_con* con = stmt->con;
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        stmt_rec(stmt, RVI_ERR_OUT_OF_MEMORY);
        return RVSQL_ERROR;
    }
    const bool sent = has_server_id(stmt, target);
    int32_t rc = rvi_free_svr_stmt_low(con, target, stmt, buf, 1);
    int32_t result = 0;
    if (rc < 0) {
        stmt_rec(stmt, rc);
        result = RVSQL_ERROR;
    } else if (sent && target == MSGBUF_TARGET_NONE && con->rw_active == 1) {
        rvi_con_svr_free_stmt(stmt, buf);
    }
    rvi_release_con_msgbuf(con, buf);
    return result;
}

int32_t rvi_con_svr_alloc_stmt(rvi_stmt* stmt, msgbuf* buf, int32_t* code)
{
    rvi_con* con = stmt->con;
    const int32_t other =
        buf->target == MSGBUF_TARGET_STANDBY ? MSGBUF_TARGET_PRIMARY : MSGBUF_TARGET_STANDBY;
    const int64_t stamp = buf->stamp;
    *code = rvi_req_alloc_stmt(buf);
    if (*code < 0) {
        rvi_con_add_rec(con, *code, nullptr);
        return RVSQL_ERROR;
    }
    buf->target = other;
    buf->stamp = stamp;
    *code = rvi_msg_without_rw_switch(con, buf);
    if (*code < 0) {
        rvi_con_add_rec(con, *code, nullptr);
        return RVSQL_ERROR;
    }
    *code = rvi_resp_alloc_stmt_for_rwseparate(stmt, buf);
    return *code == 0 ? 0 : RVSQL_ERROR;
}

int32_t rvi_alloc_stmt_inner(rhcon handle, rhstmt* out)
{
    if (!hhead_magic_valid(handle, RVSQL_HANDLE_DBC))
        return RVSQL_INVALID_HANDLE;
    auto* con = static_cast<rvi_con*>(handle);
    if (rvi_con_inherited(con))
        return rvi_con_refuse_inherited(con);
    // It reads what the session's answers set (the result form, the message size, read/write
    // separation): not while a session change rewrites them.
    rvi::msg::SessionUse use(con);
    rvi_diag_clear_inl(&con->diag);
    if (out == nullptr) {
        rvi_con_add_rec(con, RVI_ERR_PARAMETER_VALUE, nullptr);
        return RVSQL_ERROR;
    }
    *out = nullptr;
    if (con->logged_in == 0) {
        rvi_con_add_rec(con, RVI_ERR_CONNECTION_NOT_OPENED, nullptr);
        return RVSQL_ERROR;
    }
    if (rvi_stmt* pooled = take_pooled(con); pooled != nullptr) {
        *out = pooled;
        return RVSQL_SUCCESS;
    }
    rvi_stmt* s = rvi_alloc_stmt_low(con);
    if (s == nullptr) {
        rvi_con_add_rec(con, RVI_ERR_OUT_OF_MEMORY, nullptr);
        return RVSQL_ERROR;
    }
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        discard_record(s);
        rvi_con_add_rec(con, RVI_ERR_OUT_OF_MEMORY, nullptr);
        return RVSQL_ERROR;
    }
    // Under read/write separation a redirect the first answer asked for is carried out by the
    // second request, which is refused (RVI_ERR_SWITCHED): its id would pair with one of the
    // session replaced.  The allocation then starts again, once, on the new sessions, as one
    // without separation goes on there.
    for (int attempt = 0;; ++attempt) {
        s->svr_id[MSGBUF_TARGET_PRIMARY] = RVI_STMT_ID_NONE;
        s->svr_id[MSGBUF_TARGET_STANDBY] = RVI_STMT_ID_NONE;
        int32_t rc = rvi_req_alloc_stmt(buf);
        if (rc >= 0)
            rc = rvi_msg(con, buf);
        if (rc >= 0) {
            char text[RVI_RESP_TEXT_CAP];
            rc = rvi_resp_alloc_stmt(s, buf, text);
            if (rc < 0)
                rvi_con_add_rec(con, rc, rc > RVI_ERR_GENERAL ? text : nullptr);
        } else {
            rvi_con_add_rec(con, rc, nullptr);
        }
        if (rc < 0) {
            rvi_release_con_msgbuf(con, buf);
            discard_record(s);
            return RVSQL_ERROR;
        }
        const int32_t first = buf->target;
        int32_t code = 0;
        if (con->rw_active == 1 && rvi_con_svr_alloc_stmt(s, buf, &code) != 0) {
            if (code == RVI_ERR_SWITCHED && attempt == 0) {
                rvi_diag_drop_last_rec(&con->diag);
                continue;
            }
            // The first id is given back unless the session itself is gone.
            if (rvi_retcode_is_net_error(code) == 0)
                rvi_free_svr_stmt_low(con, first, s, buf, 1);
            rvi_release_con_msgbuf(con, buf);
            discard_record(s);
            return RVSQL_ERROR;
        }
        // Its cursor name; one the redirect refused (the ids are of the session it replaced)
        // makes the allocation start again, once, as above.
        code = give_cursor_name(con, s, buf);
        if (code == 0)
            break;
        if (code == RVI_ERR_SWITCHED && attempt == 0) {
            rvi_diag_drop_last_rec(&con->diag);
            continue;
        }
        // The server statement goes back unless the session itself is gone.
        if (rvi_retcode_is_net_error(code) == 0)
            rvi_free_svr_stmt(s, MSGBUF_TARGET_NONE);
        rvi_release_con_msgbuf(con, buf);
        discard_record(s);
        return RVSQL_ERROR;
    }
    rvi_release_con_msgbuf(con, buf);
    os_mutex2_enter(&con->list_mutex);
    // A kill that began after this request was answered waits only for the statements it
    // found, and is freeing the session this one was made on.
    const bool closed = con->stmts_closed != 0;
    if (!closed)
        rvi_lst_add_last(&con->stmt_lst, s, offsetof(rvi_stmt, lnk));
    os_mutex2_exit(&con->list_mutex);
    if (closed) {
        discard_record(s);
        rvi_con_add_rec(con, RVI_ERR_CONNECTION_NOT_OPENED, nullptr);
        return RVSQL_ERROR;
    }
    *out = s;
    return RVSQL_SUCCESS;
}

void rvi_release_unlinked_stmt(rvi_stmt* stmt)
{
    if (ReleasingFn fn = g_releasing.load(std::memory_order_acquire); fn != nullptr)
        fn(stmt);
    rvi_stmt_lock_enter(stmt); // a call still running on it ends first; given up with the record
    // So does a cancel of it, which may be what ends that call; from here on none begins.  A
    // pooled one is shut already.
    if (rvi_stmt_leaving(stmt))
        rvi_stmt_cancels_shut(stmt);
    if (rvi_stmt_valid(stmt) == 1)
        rvi_free_svr_stmt(stmt, MSGBUF_TARGET_NONE);
    rvi_clear_stmt_rt_info(stmt);
    free_record(stmt);
}

int32_t rvi_free_stmt_inner(rhstmt handle, uint8_t pool_ok)
{
    if (!stmt_tagged(handle))
        return RVSQL_INVALID_HANDLE;
    auto* stmt = static_cast<rvi_stmt*>(handle);
    // The statement as it is now: one released while this release waits for the lock (by a
    // logout, or another free of the handle) is not this release's to touch.
    const uint64_t inc = rvi::stmt::incarnation(stmt);
    if (inc == 0)
        return RVSQL_INVALID_HANDLE;
    rvi_con* con = stmt->con;
    if (rvi_con_inherited(con)) {
        // A statement of a connection inherited through a fork: the server's statement is the
        // parent's.  The handle is let go of, refused from now on; nothing is sent, no lock of
        // the record taken (a thread of the parent may have held one), and the record stays.
        hhead_bzero(stmt);
        return RVSQL_SUCCESS;
    }
    // Off the list, the release is no call a session change sees by its lock: it counts itself.
    rvi::msg::SessionUse use(con);
    // A call in progress on the statement ends first.  The lock stays with a pooled record and
    // is given up by rvi_free_stmt_low with a released one.
    if (ReleasingFn fn = g_releasing.load(std::memory_order_acquire); fn != nullptr)
        fn(stmt);
    if (!rvi::stmt::lock_enter_live(stmt, inc))
        return RVSQL_INVALID_HANDLE;
    // Off the list first: from here on no other thread reaches the statement, and a second
    // free of the same handle, or a logout that took it, finds it gone.
    bool idle = false;
    if (!claim(stmt, &idle)) {
        rvi_stmt_lock_exit(stmt);
        return RVSQL_INVALID_HANDLE;
    }
    // A cancel in progress on another thread (of the call that held the lock, say) ends
    // before anything of the record is touched: its records would land in a statement pooled,
    // reused or released.
    if (!idle)
        rvi_stmt_cancels_shut(stmt);
    rvi_diag_clear_inl(&stmt->diag);
    if (stmt->cursor_open != 0) {
        rvi_close_cursor_inner(stmt);
        stmt_reset_for_close_cursor(stmt);
    }
    rvi_clear_stmt_rt_info(stmt);
    if (pool_ok != 0 && rvi_stmt_valid(stmt) != 0 && poolable(stmt)) {
        rvi_reset_stmt_for_pool(stmt);
        if (pool(stmt)) {
            if (PooledFn fn = g_pooled.load(std::memory_order_acquire); fn != nullptr)
                fn(stmt);
            rvi_stmt_lock_exit(stmt);
            left(con);
            return RVSQL_SUCCESS;
        }
    }
    if (rvi_stmt_valid(stmt) == 1)
        rvi_free_svr_stmt(stmt, MSGBUF_TARGET_NONE);
    free_record(stmt);
    left(con);
    return RVSQL_SUCCESS;
}

int32_t rvi_get_explain_inner(rhstmt handle)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_con* con = stmt->con;
    rvi_diag_clear_inl(&stmt->diag);
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        stmt_rec(stmt, RVI_ERR_OUT_OF_MEMORY);
        return RVSQL_ERROR;
    }
    int32_t rc = rvi_req_nsimple(buf, CMD_EXPLAIN, stmt);
    if (rc >= 0)
        rc = rvi_msg(con, buf);
    if (rc < 0) {
        stmt_rec(stmt, rc);
        rc = RVSQL_ERROR;
    } else {
        rc = rvi_resp_get_explain(stmt, buf);
    }
    rvi_release_con_msgbuf(con, buf);
    return rc;
}

int32_t rvi_get_table_info(rvi_stmt* stmt, char* schema, char* table)
{
    const rvi_desc* ird = &stmt->ird;
    if (ird->kind < RVI_DESC_IRD || ird->kind > RVI_DESC_EXPLICIT || ird->count < 1)
        return RVI_ERR_GENERAL;
    const auto* col = static_cast<const ird_rec*>(rvi_desc_find_rec(ird, 1));
    if (col == nullptr)
        return RVI_ERR_GENERAL;
    snprintf(schema, RVI_DESC_NAME_LEN + 1, "%s", col->id.schema);
    snprintf(table, RVI_DESC_NAME_LEN + 1, "%s", col->id.table);
    return RVI_WARN_SUCCESS;
}

} // extern "C"

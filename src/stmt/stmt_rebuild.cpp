// A connection's statements across a change of session: invalidation when the session is lost
// and the rebuild on the new one.

#include "stmt/stmt_rebuild.h"

#include "os/mutex.h"
#include "os/thread.h"
#include "rvi/rvi_login.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_sess_sql.h"
#include "stmt/exec.h"
#include "stmt/resp_stmt.h"
#include "stmt/rvi_resp_exec.h"
#include "stmt/rvi_stmt_hndl.h"
#include "stmt/stmt_lock.h"
#include "util/ascii.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

namespace m = rvi::msg;

// Sends the built request on the primary (or the standby) and reads the answer's return code.
int32_t send_for_code(rvi_con* con, msgbuf* buf, uint8_t standby = 0)
{
    int32_t rc = rvi_msg_without_switch(con, buf, standby);
    if (rc < 0)
        return rc;
    int32_t code = 0;
    if (rvi_resp_get_ret_code(buf, &code) != 0)
        return RVI_ERR_COMM_MESSAGE;
    return code;
}

// The steps of the rebuild in one message buffer, which the walk over a connection's
// statements shares (it holds the list mutex, under which no buffer may be taken).

int32_t realloc_stmt(rvi_con* con, rvi_stmt* stmt, msgbuf* buf, uint8_t standby = 0)
{
    msgbuf_reset(buf);
    msgbuf_set_ncmd(buf, RVI_CMD_STMT_ALLOCATE);
    msgbuf_set_head_4bytes(buf, MSG_ALLOC_STMT_ONE, 1);
    msgbuf_set_nlen(buf);
    int32_t rc = rvi_msg_without_switch(con, buf, standby);
    if (rc < 0)
        return rc;
    char text[RVI_RESP_TEXT_CAP];
    return rvi_resp_alloc_stmt(stmt, buf, text);
}

int32_t rebuild_curname(rvi_con* con, rvi_stmt* stmt, msgbuf* buf, uint8_t standby = 0)
{
    const m::collaborators& p = m::peers();
    if (p.req_set_cur_name == nullptr)
        return RVI_ERR_NOT_IMPLEMENTED;
    int32_t rc =
        p.req_set_cur_name(buf, stmt, stmt->cur_name, static_cast<int32_t>(strlen(stmt->cur_name)), 1);
    if (rc < 0)
        return rc;
    rc = send_for_code(con, buf, standby);
    // A server accepts the name with a return code of 0 (or a warning): only a negative code
    // refuses it.
    return rc >= 0 ? RVI_WARN_SUCCESS : rc;
}

// Under read/write separation, the statement's counterpart on the standby session (which the
// change logged in anew: an id of the old one names nothing there, or another statement), with
// its own cursor name sent there too.  A statement that gets none runs on the primary alone
// (must_primary), as it would had the standby refused its requests.
void rebuild_on_standby(rvi_con* con, rvi_stmt* stmt, msgbuf* buf, bool default_name)
{
    stmt->svr_id[MSGBUF_TARGET_STANDBY] = RVI_STMT_ID_NONE;
    stmt->prepared[MSGBUF_TARGET_STANDBY] = 0;
    stmt->must_primary = 0;
    if (con->rw_active != 1 || con->svr_standby == nullptr)
        return;
    const uint8_t fmt = stmt->desc_fmt; // the primary's, which the descriptions follow
    const int32_t rc = realloc_stmt(con, stmt, buf, 1);
    const bool made = rc == RVI_WARN_SUCCESS && stmt->desc_fmt == fmt;
    stmt->desc_fmt = fmt;
    if (made && (default_name || rebuild_curname(con, stmt, buf, 1) == RVI_WARN_SUCCESS))
        return;
    stmt->svr_id[MSGBUF_TARGET_STANDBY] = RVI_STMT_ID_NONE;
    stmt->must_primary = 1;
}

int32_t prepare_for_rebuild(rvi_con* con, rvi_stmt* stmt, msgbuf* buf)
{
    const m::collaborators& p = m::peers();
    if (p.stmt_reset_for_prepare == nullptr || p.req_prepare == nullptr || p.resp_prepare == nullptr ||
        stmt->sql == nullptr)
        return RVI_ERR_NOT_IMPLEMENTED;
    // Rows collected with add-batch were never sent, or only partly to the old session: they
    // stay, for rvi_exec_batch to send to the new one, or to be refused there with a record
    // (the rest of a batch whose first part went to the old session, rvi_flush_batch_data).
    // The application's own prepare drops them; this one is the library's.
    rvi_add_batch_info* rows = stmt->add_batch;
    stmt->add_batch = nullptr;
    // The text the statement's prepare sent goes again.  A rewrite under field encryption keeps
    // its literals bound as parameters of the encrypted pair: the SQL buffer would carry them
    // to the new server in the clear, and its executions would send parameters the prepare
    // never named.
    const char* text = rvi_stmt_sent_text(stmt);
    if (text != stmt->sql) {
        stmt_reset_for_prepare_keep_binds(stmt);
        stmt_init_prepared_flag(stmt);
    } else {
        p.stmt_reset_for_prepare(stmt);
        text = stmt->sql;
    }
    stmt->add_batch = rows;
    int32_t rc = p.req_prepare(stmt, buf, text, 0);
    if (rc < 0)
        return rc == RVSQL_ERROR ? RVI_ERR_GENERAL : rc;
    rc = rvi_msg_without_switch(con, buf, 0);
    if (rc < 0)
        return rc;
    rc = p.resp_prepare(stmt, buf);
    if (rc != 0 && rc != 1)
        return rc < 0 && rc != RVSQL_ERROR ? rc : RVI_ERR_GENERAL;
    if (p.stmt_set_cur_svr_prepared != nullptr)
        p.stmt_set_cur_svr_prepared(stmt, MSGBUF_TARGET_PRIMARY);
    return RVI_WARN_SUCCESS;
}

int32_t notify_free(rvi_con* con, rvi_stmt* stmt, msgbuf* buf)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, RVI_CMD_STMT_FREE);
    msgbuf_set_nlen(buf);
    return rvi_msg_without_switch(con, buf, 0);
}

// The statement keeps its cursor name across the change, a default one too: the application
// may have read it, and a positioned text naming it must reach this cursor, not the one the
// new session gives that name by default.  The name is sent again unless it is the new
// statement's own default.  Under read/write separation a default name is the standby's
// default there, as when the statement was allocated.
int32_t rebuild_low(rvi_con* con, rvi_stmt* stmt, msgbuf* buf)
{
    const bool default_name = rvi_stmt_cur_is_def(con, stmt) != 0;
    int32_t rc = realloc_stmt(con, stmt, buf);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    if (rvi_stmt_cur_is_def(con, stmt) == 0) {
        rc = rebuild_curname(con, stmt, buf);
        if (rc != RVI_WARN_SUCCESS) {
            if (rc == RVI_ERR_NETWORK)
                return rc;
            return notify_free(con, stmt, buf) == RVI_ERR_NETWORK ? RVI_ERR_NETWORK : rc;
        }
    }
    rebuild_on_standby(con, stmt, buf, default_name);
    if (default_name && con->rw_active == 1)
        snprintf(stmt->cur_name_other, sizeof stmt->cur_name_other, RVI_DEFAULT_CURSOR_FMT,
                 static_cast<long>(stmt->svr_id[MSGBUF_TARGET_STANDBY]));
    return RVI_WARN_SUCCESS;
}

// The statement's server side only, for a statement whose call is in progress (its own thread's,
// or another's parked at a blocking point): a new server statement with its cursor name, and
// its text prepared there again when it was prepared, of which only the answer's code is read.
// What the call holds (its request, its descriptions, the rows it collected) stays as it is:
// the descriptions are those of the same text on a server of the same service.
int32_t rebuild_server_side(rvi_con* con, rvi_stmt* stmt, msgbuf* buf)
{
    int32_t rc = rebuild_low(con, stmt, buf);
    const m::collaborators& p = m::peers();
    if (rc != RVI_WARN_SUCCESS || p.stmt_is_prepared == nullptr || p.stmt_is_prepared(stmt) == 0)
        return rc;
    if (p.req_prepare == nullptr || stmt->sql == nullptr)
        return RVI_ERR_NOT_IMPLEMENTED;
    rc = p.req_prepare(stmt, buf, rvi_stmt_sent_text(stmt), 0);
    if (rc < 0)
        return rc == RVSQL_ERROR ? RVI_ERR_GENERAL : rc;
    rc = send_for_code(con, buf);
    return rc >= 0 ? RVI_WARN_SUCCESS : rc;
}

// A statement whose state refers to what the old session held for it: a result being read,
// values at execution (with the plan and the LOB pieces the server kept), a bulk operation, an
// output parameter being streamed.  Only a reset can take that away, and only the thread
// whose call holds the statement may reset it.
bool tied_to_old_session(const rvi_stmt* stmt)
{
    return stmt->cursor_open != 0 || stmt->no_more_results == 0 || rvi_stmt_dae_pending(stmt) != 0 ||
           stmt->svr_lob_made != 0 || stmt->dae_plan_sent != 0 || stmt->out_stream_ready != 0;
}

// A sequence of the application's under way: values at execution, or output values to stream.
bool sequence_under_way(const rvi_stmt* stmt)
{
    return rvi_stmt_dae_pending(stmt) != 0 || stmt->out_stream_ready != 0;
}

// The whole rebuild of a statement no call holds: what the old session held for it goes (a
// reset for the prepare, whether it was prepared or not: a result being read, values at
// execution), then a new server statement with its cursor name, valid again, and its text
// prepared again.  A result given up so (the one open, or those a CALL still had to give) is
// marked (rs_switched): the calls that would have read it, its rows or its bookmarks, or asked
// for the next one, are told that a redirect closed it, and none reaches the new server, whose
// rows the old server's positions would name.  A sequence of values at execution or of output
// values given up is marked likewise (seq_switched).  -70019 when the session was lost on the
// way.
int32_t rebuild_whole(rvi_con* con, rvi_stmt* stmt, msgbuf* buf, bool* made_valid)
{
    *made_valid = false;
    const bool had_result = stmt->cursor_open != 0 || stmt->no_more_results == 0 || stmt->rs_switched != 0;
    const bool had_seq = sequence_under_way(stmt) || stmt->seq_switched != 0;
    const m::collaborators& p = m::peers();
    const bool prepared = p.stmt_is_prepared != nullptr && p.stmt_is_prepared(stmt) != 0;
    if (!prepared && p.stmt_reset_for_prepare != nullptr && tied_to_old_session(stmt)) {
        rvi_add_batch_info* rows = stmt->add_batch;
        stmt->add_batch = nullptr;
        p.stmt_reset_for_prepare(stmt);
        stmt->add_batch = rows;
    }
    int32_t rc = rebuild_low(con, stmt, buf);
    if (rc == RVI_WARN_SUCCESS) {
        *made_valid = true;
        if (prepared && prepare_for_rebuild(con, stmt, buf) == RVI_ERR_NETWORK)
            rc = RVI_ERR_NETWORK;
    }
    stmt->rs_switched = had_result ? 1 : 0;
    stmt->seq_switched = had_seq ? 1 : 0;
    return rc;
}

// ---- the session settings made by SQL, set again on a new session ----

// CMD_STMT_FREE of the statement's id on one session.
int32_t release_on(rvi_con* con, rvi_stmt* stmt, msgbuf* buf, uint8_t standby)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, RVI_CMD_STMT_FREE);
    msgbuf_set_nlen(buf);
    return rvi_msg_without_switch(con, buf, standby);
}

// One setting's text executed on one session through the library's statement tmp, its answer
// read as that of the application's statement was (the client's copy of the setting follows
// the session).  70000 when the server took it, else the exchange's or the server's code.
int32_t run_setting(rvi_con* con, rvi_stmt* tmp, msgbuf* buf, const char* sql, uint8_t standby)
{
    const m::collaborators& p = m::peers();
    if (p.req_prepare == nullptr)
        return RVI_ERR_NOT_IMPLEMENTED;
    rvi_diag_clear_inl(&tmp->diag);
    tmp->sql = const_cast<char*>(sql); // borrowed for the request; the record never owns it
    rvi_stmt_text_changed(tmp);
    int32_t rc = p.req_prepare(tmp, buf, sql, 1);
    tmp->sql = nullptr;
    rvi_stmt_text_changed(tmp);
    if (rc < 0)
        return RVI_ERR_GENERAL;
    rc = rvi_msg_without_switch(con, buf, standby);
    if (rc < 0)
        return rc;
    int32_t tran = -1, replay = 0;
    rc = rvi_resp_exec_low(tmp, buf, &tran, &replay);
    if (rc == 0 || rc == 1)
        return RVI_WARN_SUCCESS;
    const rvi_diag_rec* first = tmp->diag.count > 0 ? rvi_get_diag_nth_rec(&tmp->diag, 1) : nullptr;
    return first != nullptr && first->code < 0 ? first->code : RVI_ERR_GENERAL;
}

// The settings of the kinds in want on one session (0 primary, 1 standby), each by its
// statement in stmts: a statement allocated there, each run, the statement released.  taken
// gets the kinds the session took.  -70019 when the primary session was lost on the way
// (nothing more is tried), else 70000.
int32_t settings_on(rvi_con* con, rvi_stmt* tmp, msgbuf* buf, uint8_t standby,
                    const char (*stmts)[RVI_SESS_SQL_STMT_CAP], uint8_t want, uint8_t* taken)
{
    *taken = 0;
    if (want == 0)
        return RVI_WARN_SUCCESS;
    int32_t rc = realloc_stmt(con, tmp, buf, standby);
    if (rc != RVI_WARN_SUCCESS)
        return rc == RVI_ERR_NETWORK && standby == 0 ? rc : RVI_WARN_SUCCESS;
    for (int32_t k = 0; k < RVI_SESS_SQL_KINDS; ++k) {
        if ((want & (1u << k)) == 0)
            continue;
        rc = run_setting(con, tmp, buf, stmts[k], standby);
        if (rc == RVI_ERR_NETWORK && standby == 0)
            return rc;
        if (rc == RVI_WARN_SUCCESS)
            *taken = static_cast<uint8_t>(*taken | (1u << k));
    }
    release_on(con, tmp, buf, standby);
    return RVI_WARN_SUCCESS;
}

// One step on a buffer of the connection's own: -70017 when none can be had.
int32_t with_buffer(rvi_con* con, rvi_stmt* stmt, int32_t (*step)(rvi_con*, rvi_stmt*, msgbuf*))
{
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    const int32_t rc = step(con, stmt, buf);
    rvi_release_con_msgbuf(con, buf);
    return rc;
}

} // namespace

extern "C" {

void rvi_unable_stmts(rvi_con* con)
{
    os_mutex2_enter(&con->list_mutex);
    // Their names outlive the session: no new statement is given one of them by default.
    if (con->stmt_lst.head != nullptr)
        con->cur_names_kept = 1;
    // A rebuild an earlier redirect left to a call goes too: after a lost session the
    // statements stay invalid (a redirect that follows marks them again).
    for (auto* s = static_cast<rvi_stmt*>(con->stmt_lst.head); s != nullptr;
         s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk)))) {
        rvi_stmt_set_valid(s, 0);
        __atomic_fetch_and(&s->call_marks, static_cast<uint8_t>(~RVI_STMT_MARK_REBUILD), __ATOMIC_SEQ_CST);
    }
    // Pooled statements keep the ids of the session that is gone: no later call may hand
    // one out again.  As in a kill's walk, one is freed only once its lock is free: the
    // release that pooled it gives the lock up just after, and needs nothing this call holds
    // for that (the channel mutex, maybe); the list mutex is let go between the looks.
    while (rvi_stmt_free_pool_unlocked(con) == 0) {
        os_mutex2_exit(&con->list_mutex);
        os_thread_sleep(1);
        os_mutex2_enter(&con->list_mutex);
    }
    os_mutex2_exit(&con->list_mutex);
}

int32_t rvi_rebuild_stmt(rvi_con* con)
{
    // Taken before list_mutex: the pool of buffers is guarded by it too.
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    const uint64_t self = rvi_thread_key();
    int32_t result = RVI_WARN_SUCCESS;
    // The list mutex is held only to walk the list: a statement's rebuild talks to the server
    // and its reset gives message buffers back, which take the mutex.  The statement being
    // rebuilt stays on the list meanwhile: its call lock is held (by this thread, or by a
    // parked call, which the change keeps waiting), and a release takes that lock first.
    os_mutex2_enter(&con->list_mutex);
    auto* s = static_cast<rvi_stmt*>(con->stmt_lst.head);
    while (s != nullptr) {
        // The work statement of a bulk or positioned operation runs rows named by the old
        // session's bookmarks or cursor: it stays invalid, its requests refused, and the
        // operation stops at the first one (stmt/bulk_op.h) and releases it.
        if (s->bulk_work != 0) {
            s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk)));
            continue;
        }
        // Free: taken here for its whole rebuild.  Otherwise a call holds it: this thread's own,
        // or a parked one (or one just begun, which parks before it looks at anything).
        const bool taken =
            __atomic_load_n(&s->call_owner, __ATOMIC_SEQ_CST) != self && rvi_stmt_lock_try(s) != 0;
        if (!taken && tied_to_old_session(s)) {
            // Its call works on what the old session held: the call's thread rebuilds it whole
            // at its next call; until then its requests are refused (invalid).
            __atomic_fetch_or(&s->call_marks, static_cast<uint8_t>(RVI_STMT_MARK_REBUILD), __ATOMIC_SEQ_CST);
            s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk)));
            continue;
        }
        os_mutex2_exit(&con->list_mutex);
        int32_t rc;
        bool made_valid = false;
        if (taken) {
            rc = rebuild_whole(con, s, buf, &made_valid);
        } else {
            rc = rebuild_server_side(con, s, buf);
            made_valid = rc == RVI_WARN_SUCCESS;
        }
        os_mutex2_enter(&con->list_mutex);
        // Valid again under the list mutex, unless a kill closed the connection's statements
        // meanwhile: they stay refused, as its calls must be from the kill on.
        if (made_valid && con->stmts_closed == 0)
            rvi_stmt_set_valid(s, 1);
        auto* next = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk)));
        if (taken)
            rvi_stmt_lock_exit(s);
        if (rc == RVI_ERR_NETWORK) {
            result = rc;
            break;
        }
        s = next;
    }
    os_mutex2_exit(&con->list_mutex);
    rvi_release_con_msgbuf(con, buf);
    return result;
}

void rvi_stmt_rebuild_marked(rvi_stmt* stmt)
{
    __atomic_fetch_and(&stmt->call_marks, static_cast<uint8_t>(~RVI_STMT_MARK_REBUILD), __ATOMIC_SEQ_CST);
    rvi_con* con = stmt->con;
    int64_t before = 0, after = 0;
    uint8_t rw = 0;
    rvi_msg_session_state(con, &before, &rw);
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return; // stays invalid: its calls answer as on a lost session
    bool made_valid = false;
    (void)rebuild_whole(con, stmt, buf, &made_valid);
    rvi_release_con_msgbuf(con, buf);
    // The session may have changed while this thread waited for the channel: its ids are then
    // of an earlier session, and the statement stays invalid (marked again by a redirect).
    rvi_msg_session_state(con, &after, &rw);
    os_mutex2_enter(&con->list_mutex);
    if (made_valid && after == before && stmt->id_gen == after && con->stmts_closed == 0)
        rvi_stmt_set_valid(stmt, 1);
    os_mutex2_exit(&con->list_mutex);
}

int32_t rvi_rebuild_stmt_low(rvi_con* con, rvi_stmt* stmt)
{
    return with_buffer(con, stmt, rebuild_low);
}

int32_t rvi_realloc_stmt(rvi_con* con, rvi_stmt* stmt)
{
    return with_buffer(con, stmt, [](rvi_con* c, rvi_stmt* st, msgbuf* b) { return realloc_stmt(c, st, b); });
}

int32_t rvi_rebuild_curname(rvi_con* con, rvi_stmt* stmt)
{
    return with_buffer(con, stmt, [](rvi_con* c, rvi_stmt* st, msgbuf* b) { return rebuild_curname(c, st, b); });
}

int32_t rvi_prepare_for_rebuild_stmt(rvi_con* con, rvi_stmt* stmt)
{
    return with_buffer(con, stmt, prepare_for_rebuild);
}

int32_t rvi_notify_free_stmt(rvi_con* con, rvi_stmt* stmt)
{
    return with_buffer(con, stmt, notify_free);
}

int32_t rvi_reapply_session_sql(rvi_con* con)
{
    char stmts[RVI_SESS_SQL_KINDS][RVI_SESS_SQL_STMT_CAP];
    const uint8_t set = rvi_sess_sql_statements(con, stmts);
    if (set == 0)
        return RVI_WARN_SUCCESS;
    int32_t result = RVI_WARN_SUCCESS;
    uint8_t want = 0;
    for (int32_t k = 0; k < RVI_SESS_SQL_KINDS; ++k) {
        if ((set & (1u << k)) == 0)
            continue;
        if (stmts[k][0] != '\0') {
            want = static_cast<uint8_t>(want | (1u << k));
        } else {
            // No statement carries it: the new session holds the server's default, and the
            // move is told.
            rvi_sess_sql_forget(con, k, stmts[k]);
            result = RVI_ERR_SWITCHED;
        }
    }
    uint8_t on_primary = 0, on_standby = 0;
    const bool pair = con->rw_active == 1 && con->svr_standby != nullptr;
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    rvi_stmt* tmp = buf != nullptr ? rvi_alloc_stmt_low(con) : nullptr;
    if (tmp != nullptr) {
        tmp->internal_exec = 1;
        const int32_t rc = settings_on(con, tmp, buf, 0, stmts, want, &on_primary);
        if (rc == RVI_ERR_NETWORK)
            result = rc;
        else if (pair)
            // The standby is asked only for what the primary took: a setting the primary
            // refused is the default on both.
            settings_on(con, tmp, buf, 1, stmts, on_primary, &on_standby);
        rvi_clear_stmt_rt_info(tmp);
        rvi_free_stmt_low(tmp);
    }
    if (buf != nullptr)
        rvi_release_con_msgbuf(con, buf);
    if (result == RVI_ERR_NETWORK)
        return result;
    if (tmp == nullptr) {
        // None could be run: the new session holds the server's defaults, and the move is told.
        rvi_sess_sql_clear(con);
        return RVI_ERR_OUT_OF_MEMORY;
    }
    for (int32_t k = 0; k < RVI_SESS_SQL_KINDS; ++k)
        if ((want & ~on_primary & (1u << k)) != 0) {
            // Not the session's: forgotten, and the move is told.
            rvi_sess_sql_forget(con, k, stmts[k]);
            result = RVI_ERR_SWITCHED;
        }
    if (pair && on_standby != on_primary) {
        // The standby would answer reads under other settings than the primary's, where the
        // application's hold: it is left out, as a standby that cannot be logged in is, and the
        // connection works on the primary alone.  The move is told.
        rvi_standby_off(con);
        result = RVI_ERR_SWITCHED;
    }
    return result;
}

int32_t rvi_stmt_cur_is_def(const rvi_con* con, const rvi_stmt* stmt)
{
    (void)con; // the name is the statement's own
    char name[32];
    snprintf(name, sizeof name, "ZV7CUR%ld", static_cast<long>(stmt->svr_id[0]));
    return utl_ascii_casecmp(stmt->cur_name, name) == 0 ? 1 : 0;
}

} // extern "C"

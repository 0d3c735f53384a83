// A connection's statements across a change of session: invalidation when the session is lost
// and the rebuild on the new one.

#include "stmt/stmt_rebuild.h"

#include "os/mutex.h"
#include "os/thread.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "stmt/resp_stmt.h"
#include "stmt/stmt_lock.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

namespace m = rvi::msg;

// Sends the built request on the primary and reads the answer's return code.
int32_t send_for_code(rvi_con* con, msgbuf* buf)
{
    int32_t rc = rvi_msg_without_switch(con, buf, 0);
    if (rc < 0)
        return rc;
    int32_t code = 0;
    if (rvi_resp_get_ret_code(buf, &code) != 0)
        return RVI_ERR_COMM_MESSAGE;
    return code;
}

// The steps of the rebuild in one message buffer, which the walk over a connection's
// statements shares (it holds the list mutex, under which no buffer may be taken).

int32_t realloc_stmt(rvi_con* con, rvi_stmt* stmt, msgbuf* buf)
{
    msgbuf_reset(buf);
    msgbuf_set_ncmd(buf, RVI_CMD_STMT_ALLOCATE);
    msgbuf_set_head_4bytes(buf, MSG_ALLOC_STMT_ONE, 1);
    msgbuf_set_nlen(buf);
    int32_t rc = rvi_msg_without_switch(con, buf, 0);
    if (rc < 0)
        return rc;
    char text[RVI_RESP_TEXT_CAP];
    return rvi_resp_alloc_stmt(stmt, buf, text);
}

int32_t rebuild_curname(rvi_con* con, rvi_stmt* stmt, msgbuf* buf)
{
    const m::collaborators& p = m::peers();
    if (p.req_set_cur_name == nullptr)
        return RVI_ERR_NOT_IMPLEMENTED;
    int32_t rc =
        p.req_set_cur_name(buf, stmt, stmt->cur_name, static_cast<int32_t>(strlen(stmt->cur_name)), 1);
    if (rc < 0)
        return rc;
    rc = send_for_code(con, buf);
    // A server accepts the name with a return code of 0 (or a warning): only a negative code
    // refuses it.
    return rc >= 0 ? RVI_WARN_SUCCESS : rc;
}

int32_t prepare_for_rebuild(rvi_con* con, rvi_stmt* stmt, msgbuf* buf)
{
    const m::collaborators& p = m::peers();
    if (p.stmt_reset_for_prepare == nullptr || p.req_prepare == nullptr || p.resp_prepare == nullptr ||
        stmt->sql == nullptr)
        return RVI_ERR_NOT_IMPLEMENTED;
    p.stmt_reset_for_prepare(stmt);
    int32_t rc = p.req_prepare(stmt, buf, stmt->sql, 0);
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

int32_t rebuild_low(rvi_con* con, rvi_stmt* stmt, msgbuf* buf)
{
    const bool default_name = rvi_stmt_cur_is_def(con, stmt) != 0;
    int32_t rc = realloc_stmt(con, stmt, buf);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    if (default_name) {
        const m::collaborators& p = m::peers();
        if (p.create_default_cursorname != nullptr)
            p.create_default_cursorname(stmt);
        return RVI_WARN_SUCCESS;
    }
    rc = rebuild_curname(con, stmt, buf);
    if (rc == RVI_WARN_SUCCESS || rc == RVI_ERR_NETWORK)
        return rc;
    return notify_free(con, stmt, buf) == RVI_ERR_NETWORK ? RVI_ERR_NETWORK : rc;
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
    for (auto* s = static_cast<rvi_stmt*>(con->stmt_lst.head); s != nullptr;
         s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk))))
        rvi_stmt_set_valid(s, 0);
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
    const m::collaborators& p = m::peers();
    int32_t result = RVI_WARN_SUCCESS;
    os_mutex2_enter(&con->list_mutex);
    for (auto* s = static_cast<rvi_stmt*>(con->stmt_lst.head); s != nullptr;
         s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk)))) {
        int32_t rc = rebuild_low(con, s, buf);
        if (rc == RVI_ERR_NETWORK) {
            result = rc;
            break;
        }
        if (rc != RVI_WARN_SUCCESS)
            continue;
        rvi_stmt_set_valid(s, 1);
        if (p.stmt_is_prepared != nullptr && p.stmt_is_prepared(s) != 0 &&
            prepare_for_rebuild(con, s, buf) == RVI_ERR_NETWORK) {
            result = RVI_ERR_NETWORK;
            break;
        }
    }
    os_mutex2_exit(&con->list_mutex);
    rvi_release_con_msgbuf(con, buf);
    return result;
}

int32_t rvi_rebuild_stmt_low(rvi_con* con, rvi_stmt* stmt)
{
    return with_buffer(con, stmt, rebuild_low);
}

int32_t rvi_realloc_stmt(rvi_con* con, rvi_stmt* stmt)
{
    return with_buffer(con, stmt, realloc_stmt);
}

int32_t rvi_rebuild_curname(rvi_con* con, rvi_stmt* stmt)
{
    return with_buffer(con, stmt, rebuild_curname);
}

int32_t rvi_prepare_for_rebuild_stmt(rvi_con* con, rvi_stmt* stmt)
{
    return with_buffer(con, stmt, prepare_for_rebuild);
}

int32_t rvi_notify_free_stmt(rvi_con* con, rvi_stmt* stmt)
{
    return with_buffer(con, stmt, notify_free);
}

int32_t rvi_stmt_cur_is_def(const rvi_con* con, const rvi_stmt* stmt)
{
    (void)con; // the name is the statement's own
    char name[32];
    snprintf(name, sizeof name, "ZV7CUR%ld", static_cast<long>(stmt->svr_id[0]));
    return strcasecmp(stmt->cur_name, name) == 0 ? 1 : 0;
}

} // extern "C"

// The statement whose cursor a positioned statement names: found again by pointer and server
// id under the connection's list mutex, and read only under its call lock, which a positioned
// execution holds from the building of its request to the reading of the answer.

#include "stmt/cur_of.h"

#include "os/mutex.h"
#include "os/thread.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "stmt/cursor.h"
#include "stmt/rs_cache.h"
#include "stmt/stmt_lock.h"

#include <stddef.h>
#include <stdint.h>

namespace {

// Under the list mutex: the statement of the list that stmt names, or null once it is gone.
rvi_stmt* find_named(rvi_con* con, const rvi_stmt* stmt)
{
    const rvi_stmt* want = stmt->cur_of_stmt;
    const int32_t svr = stmt->cur_of_svr;
    if (want == nullptr)
        return nullptr;
    for (auto* s = static_cast<rvi_stmt*>(con->stmt_lst.head); s != nullptr;
         s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk))))
        if (s == want)
            return s->svr_id[svr] == stmt->cur_of_id ? s : nullptr;
    return nullptr;
}

} // namespace

extern "C" {

void rvi_cur_of_name(rvi_stmt* stmt, int32_t svr, int32_t id)
{
    rvi_con* con = stmt->con;
    // Positioned from now on, whether the statement is found or not: an execution on a cursor
    // this connection does not know (released already) is refused.
    stmt->cur_of_stmt = nullptr;
    stmt->cur_of_id = id;
    stmt->cur_of_svr = svr == 1 ? 1 : 0;
    if (svr != 0 && svr != 1)
        return;
    os_mutex2_enter(&con->list_mutex);
    for (auto* s = static_cast<rvi_stmt*>(con->stmt_lst.head); s != nullptr;
         s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk)))) {
        if (s->svr_id[svr] == id) {
            stmt->cur_of_stmt = s;
            break;
        }
    }
    os_mutex2_exit(&con->list_mutex);
}

int32_t rvi_cur_of_hold(rvi_stmt* stmt)
{
    if (stmt->cur_of_svr < 0 || stmt->cur_of_held != nullptr)
        return 0;
    rvi_con* con = stmt->con;
    rvi_stmt* named = nullptr;
    bool busy = false;
    for (;;) {
        os_mutex2_enter(&con->list_mutex);
        named = find_named(con, stmt);
        busy = false;
        bool diag_read = false;
        if (named != nullptr) {
            // A diagnostic read announces itself before it tries the lock and is counted out
            // after it let the lock go: with none announced before this try and none begun by the
            // end of it, the holder is a call.
            const uint32_t reads = __atomic_load_n(&named->diag_reads, __ATOMIC_SEQ_CST);
            const uint32_t readers = __atomic_load_n(&named->diag_readers, __ATOMIC_SEQ_CST);
            if (rvi_stmt_lock_try(named) != 0) {
                stmt->cur_of_held = named;
            } else {
                busy = true;
                diag_read = readers != 0 || __atomic_load_n(&named->diag_reads, __ATOMIC_SEQ_CST) != reads;
            }
        }
        os_mutex2_exit(&con->list_mutex);
        // A diagnostic read that counts the named statement's result holds its lock for a
        // moment and is no call: it never refuses this one.  The statement is looked for again
        // each time (it may be released meanwhile), and this call is parked while it waits: it
        // holds its own statement's lock, which a session change may be waiting to see parked.
        if (!busy || !diag_read)
            break;
        rvi_park parked;
        rvi_msg_park(con, &parked);
        os_thread_sleep(1);
        rvi_msg_unpark(con, &parked);
        rvi_msg_settle(con);
    }
    if (busy)
        return RVI_ERR_CURSOR_STATUS;
    // A cursor a redirect closed, or one still held for the session the redirect replaced
    // (its statement waits for the rebuild of its next call), names no row of the session in
    // force: the position would be applied to another server's rows.
    if (named != nullptr && (named->rs_switched != 0 || rvi_stmt_rebuild_pending(named) != 0)) {
        rvi_cur_of_release(stmt);
        return RVI_ERR_SWITCHED;
    }
    return 0;
}

int32_t rvi_cur_of_on_row(const rvi_stmt* stmt)
{
    const rvi_stmt* held = stmt->cur_of_held;
    return held != nullptr && held->cursor != nullptr && held->cursor_open != 0 ? 1 : 0;
}

int32_t rvi_cur_of_hold_row(rvi_stmt* stmt)
{
    const int32_t code = rvi_cur_of_hold(stmt);
    if (code != 0 || stmt->cur_of_svr < 0 || rvi_cur_of_on_row(stmt) != 0)
        return code;
    rvi_cur_of_release(stmt);
    return RVI_ERR_CURSOR_STATUS;
}

void rvi_cur_of_release(rvi_stmt* stmt)
{
    rvi_stmt* named = stmt->cur_of_held;
    if (named == nullptr)
        return;
    stmt->cur_of_held = nullptr;
    rvi_stmt_lock_exit(named);
}

int64_t rvi_cur_of_pos(const rvi_stmt* stmt, int64_t none)
{
    return rvi_cur_of_on_row(stmt) != 0 ? rvi_get_cursor_pos(stmt->cur_of_held->cursor) : none;
}

int32_t rvi_cur_of_replayed(const rvi_stmt* stmt)
{
    rvi_stmt* named = stmt->cur_of_held;
    return named != nullptr ? rvi_rs_cache_replayed(named) : 0;
}

void rvi_cur_of_stamp(const rvi_stmt* stmt, msgbuf* buf)
{
    msgbuf_set_head_8bytes(buf, MSG_EXEC_CURSOR_POS, static_cast<uint64_t>(rvi_cur_of_pos(stmt, 0)));
}

} // extern "C"

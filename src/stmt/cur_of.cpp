// The statement whose cursor a positioned statement names: found again by pointer and server
// id under the connection's list mutex, and read only under its call lock, which a positioned
// execution holds from the building of its request to the reading of the answer.

#include "stmt/cur_of.h"

#include "clex/clex.h"
#include "clex/clex_heap.h"
#include "os/mutex.h"
#include "os/thread.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "stmt/cursor.h"
#include "stmt/rs_cache.h"
#include "stmt/stmt_lock.h"
#include "stmt/tran_text.h"
#include "util/ascii.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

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

constexpr uint32_t kArena = 8192; // the lexer's first arena block, on the stack

struct cursor_ref {
    std::string name;
    bool quoted; // a quoted name compares as written, a plain one without regard to case
};

uint32_t type_of(const sqlword* w)
{
    return CLEX_WORD_TYPE(w->type_len);
}

bool plain_is(const sqlword* w, const char* kw)
{
    return w != nullptr && type_of(w) == SQLWORD_PLAIN && w->form == SQLWORD_FORM_PLAIN &&
           w->text != nullptr && utl_ascii_casecmp(w->text, kw) == 0;
}

// Every name after CURRENT OF among the lexer's words; a quoted item is walked over whole.
void cursor_refs(const sqlword_lst* lst, std::vector<cursor_ref>* out)
{
    for (const sqlword* w = lst->first; w != nullptr; w = clex_next_word(w)) {
        if (type_of(w) == SQLWORD_QUOTE) {
            for (w = w->next; w != nullptr && type_of(w) != SQLWORD_QUOTE; w = w->next) {
            }
            if (w == nullptr)
                break;
            continue;
        }
        if (!plain_is(w, "CURRENT"))
            continue;
        const sqlword* of = clex_next_word(w);
        if (!plain_is(of, "OF"))
            continue;
        const sqlword* n = clex_next_word(of);
        if (n == nullptr)
            break;
        if (type_of(n) == SQLWORD_QUOTE && n->text != nullptr && n->text[0] == '"') {
            const sqlword* c = n->next;
            if (c != nullptr && type_of(c) == SQLWORD_PLAIN && c->text != nullptr)
                out->push_back(cursor_ref{c->text, true});
        } else if (type_of(n) == SQLWORD_PLAIN && n->form == SQLWORD_FORM_PLAIN && n->text != nullptr) {
            out->push_back(cursor_ref{n->text, false});
        }
    }
}

bool names(const rvi_stmt* s, const std::vector<cursor_ref>& refs)
{
    for (const cursor_ref& r : refs)
        if (r.quoted ? strcmp(s->cur_name, r.name.c_str()) == 0
                     : utl_ascii_casecmp(s->cur_name, r.name.c_str()) == 0)
            return true;
    return false;
}

// Under the list mutex: the statement after `skip` others (stmt not counted), its call lock
// taken by this thread; stmt itself when another thread's call holds that lock; null at the end
// of the list.
rvi_stmt* take_nth(rvi_con* con, const rvi_stmt* stmt, size_t skip)
{
    size_t i = 0;
    for (auto* s = static_cast<rvi_stmt*>(con->stmt_lst.head); s != nullptr;
         s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk)))) {
        if (s == stmt || i++ < skip)
            continue;
        return rvi_stmt_lock_try(s) != 0 ? s : const_cast<rvi_stmt*>(stmt);
    }
    return nullptr;
}

} // namespace

extern "C" {

int32_t rvi_cur_of_text_check(rvi_stmt* stmt, const char* sql, int32_t* no_cursor)
{
    if (no_cursor != nullptr)
        *no_cursor = 0;
    // A first look at the words (quotes and comments included) passes most texts over.
    if (rvi_sql_has_word(sql, "CURRENT") == 0) {
        if (no_cursor != nullptr)
            *no_cursor = 1;
        return 0;
    }
    std::vector<cursor_ref> refs;
    {
        alignas(8) unsigned char area[kArena];
        mem_heap* heap = clex_mem_heap_create_fast(nullptr, area, sizeof area);
        sqlword_lst* lst = nullptr;
        // A text the lexer cannot read is left to the server.
        if (heap != nullptr && clex_get_word_lst_for_rewrite(nullptr, heap, sql, 0, &lst) == 1)
            cursor_refs(lst, &refs);
        clex_mem_heap_free(nullptr, heap);
    }
    if (refs.empty())
        return 0;
    rvi_con* con = stmt->con;
    // One statement at a time: its name and marks are read under its call lock, which is given
    // back outside the list mutex (the end of a call may apply a mark that takes the mutex).
    for (size_t skip = 0;; ++skip) {
        os_mutex2_enter(&con->list_mutex);
        rvi_stmt* s = take_nth(con, stmt, skip);
        os_mutex2_exit(&con->list_mutex);
        if (s == nullptr)
            return 0;
        if (s == stmt)
            continue; // another thread's call holds it
        const bool closed = names(s, refs) && (s->rs_switched != 0 || rvi_stmt_rebuild_pending(s) != 0);
        rvi_stmt_lock_exit(s);
        if (closed)
            return RVI_ERR_SWITCHED;
    }
}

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
    // The id is one of the session that answered, the positioned statement's own: a statement
    // still holding an id of a session that is gone (left invalid by a failover, or waiting for
    // its rebuild) may hold the same number for another cursor.
    for (auto* s = static_cast<rvi_stmt*>(con->stmt_lst.head); s != nullptr;
         s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk)))) {
        if (s->svr_id[svr] == id && rvi_stmt_valid(s) != 0 && s->id_gen == stmt->id_gen) {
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
    if (stmt->cur_of_held == nullptr) { // not positioned, or its cursor is not held: no row
        msgbuf_set_head_8bytes(buf, MSG_EXEC_CURSOR_POS, 0);
        return;
    }
    msgbuf_set_head_8bytes(buf, MSG_EXEC_CURSOR_POS, static_cast<uint64_t>(rvi_cur_of_pos(stmt, 0)));
}

} // extern "C"

/* The statement whose cursor a positioned statement names (UPDATE or DELETE ... WHERE CURRENT
 * OF a cursor, the work statement of a set-position or bulk change on the cursor's own row).
 *
 * The answer that tells a statement it is positioned names the cursor's statement by its
 * server id; rvi_cur_of_name finds it on the connection's list and records it with that id.
 * The named statement is another handle, which other threads may use meanwhile (fetch, close,
 * execute again, free): an execution of the positioned statement reads its cursor position
 * (and whether its result was replayed from the result-set cache) only while holding its call
 * lock, from before the execute request is built until the answer has been read, so that the
 * server takes the row the cursor stands on while no call of the named statement runs.
 *
 * Taking that lock: under the list mutex the statement is found again by pointer and id (a
 * released one is never read; one freed and allocated again under another id is not it) and
 * its lock only tried, never waited for: the positioned execution holds its own statement's
 * lock, and a thread holding the named one may be waiting for that (a descriptor copy between
 * the two statements takes both locks).  So the execution is refused, before anything is sent,
 * with RVI_ERR_CURSOR_STATUS (the answer of a cursor that cannot be used) while another
 * thread's call runs on the named statement.  A positioned statement's own execution is also
 * refused so when that statement is gone or has no open cursor: the position sent would be a
 * row index the server applies to whatever result the statement id holds by then.  The
 * follow-up execution a cursor statement's answer asks for sends the before-first position
 * then, as for a statement it does not know. */
#ifndef RVI_STMT_CUR_OF_H
#define RVI_STMT_CUR_OF_H

#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct rvi_con;
struct msgbuf;

/* Records as the statement a positioned statement names the one holding server statement id on
 * session svr (0 primary, 1 the other), none when no statement of the connection holds it;
 * takes the list mutex. */
void rvi_cur_of_name(rvi_stmt* stmt, int32_t svr, int32_t id);
/* Takes the call lock of the named statement for an execution of stmt (nothing when stmt is
 * not positioned, when its execution holds it already or when the named statement is gone):
 * 0, or RVI_ERR_CURSOR_STATUS, holding nothing, when another thread's call holds it.
 * rvi_cur_of_hold_row also refuses (RVI_ERR_CURSOR_STATUS, holding nothing) a positioned
 * statement whose named statement is gone or has no open cursor.  rvi_cur_of_release gives a
 * lock taken here back. */
int32_t rvi_cur_of_hold(rvi_stmt* stmt);
int32_t rvi_cur_of_hold_row(rvi_stmt* stmt);
/* With the hold: 1 when the named statement's cursor is open. */
int32_t rvi_cur_of_on_row(const rvi_stmt* stmt);
void rvi_cur_of_release(rvi_stmt* stmt);
/* With the hold: the position of the named statement's cursor (row index from 0, or the
 * before-first and after-last marks), none when it has no open cursor or there is no hold. */
int64_t rvi_cur_of_pos(const rvi_stmt* stmt, int64_t none);
/* With the hold: 1 when the named statement's open result was replayed from the result-set
 * cache (rvi_rs_cache_replayed). */
int32_t rvi_cur_of_replayed(const rvi_stmt* stmt);
/* Writes rvi_cur_of_pos(stmt, 0) at the execute request header's cursor position. */
void rvi_cur_of_stamp(const rvi_stmt* stmt, struct msgbuf* buf);
/* Before a text is sent for direct execution (its positioned statements are known only from
 * the answer): RVI_ERR_SWITCHED when it names, by "CURRENT OF name" outside strings, quoted
 * names and comments, the cursor of another statement of the connection whose result a redirect
 * closed (rs_switched, or a rebuild its next call owes): the server of the new session would
 * apply the position to a cursor of its own.  0 otherwise, also for a statement another
 * thread's call holds, which is not looked at; *no_cursor (when not null) is then 1 if the text
 * has no word CURRENT at all, which it keeps for every connection state. */
int32_t rvi_cur_of_text_check(rvi_stmt* stmt, const char* sql, int32_t* no_cursor);

#ifdef __cplusplus
}

namespace rvi::stmt {

// The hold of a positioned execution, given back when the scope ends; code() is its answer
// (rvi_cur_of_hold_row, or rvi_cur_of_hold when a named statement without a row may go on).
class CurOfHold {
  public:
    // A statement that names no cursor (cur_of_svr -1, every execution of most statements)
    // holds nothing and is told so without a call.
    explicit CurOfHold(rvi_stmt* stmt, bool need_row = true)
        : stmt_(stmt), owned_(stmt->cur_of_held == nullptr),
          code_(stmt->cur_of_svr < 0 ? 0 : need_row ? rvi_cur_of_hold_row(stmt) : rvi_cur_of_hold(stmt))
    {
        owned_ = owned_ && stmt->cur_of_held != nullptr;
    }
    ~CurOfHold()
    {
        if (owned_)
            rvi_cur_of_release(stmt_);
    }
    CurOfHold(const CurOfHold&) = delete;
    CurOfHold& operator=(const CurOfHold&) = delete;
    int32_t code() const { return code_; }

  private:
    rvi_stmt* stmt_;
    bool owned_;
    int32_t code_;
};

} // namespace rvi::stmt

#endif

#endif

// The cursor machinery: the workers of the fetch calls (rvi_fetch, rvi_fetch_scroll and
// rvi_close_cursor check the handle and the cursor state and decide whether the move is allowed
// by the cursor's attributes), row sets by orientation, absolute positioning, the total row
// count, bookmark lookups and closing a result.

#include "stmt/fetch_cursor.h"

#include "rvi/msgbuf.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "stmt/bdta_rs.h"
#include "stmt/cursor.h"
#include "stmt/dae.h"
#include "stmt/rowbuf.h"
#include "stmt/stmt_lock.h"

#include <stdint.h>
#include <string.h>

namespace {

constexpr int64_t kOpen = INT64_MAX; // total rows not yet known
constexpr int16_t kOrientNone = 7;
constexpr uint16_t kFcodeQuery = 1;

void before_first(cursor* cur)
{
    cur->pos = RVI_CURSOR_BEFORE_FIRST;
    cur->rowset_sz = 0;
    cur->rowset_off = 0;
}

void after_last(cursor* cur)
{
    cur->pos = RVI_CURSOR_AFTER_LAST;
    cur->rowset_sz = 0;
    cur->rowset_off = 0;
}

// The array size as a row count; 0 is refused when set, and any stored value beyond the signed
// range is taken as that range.
int64_t array_rows(const rvi_stmt* stmt)
{
    const uint64_t r = stmt->cur_ard->array_size;
    if (r == 0)
        return 1;
    return r > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(r);
}

int64_t min64(int64_t a, int64_t b)
{
    return a < b ? a : b;
}

// The statement kinds whose affected-row count is the server's.
bool counted(uint16_t func_code)
{
    switch (func_code) {
    case 2:
    case 3:
    case 4:
    case 28:
    case 43:
    case 44:
    case 69:
        return true;
    default:
        return false;
    }
}

// Makes T known when it is open; 0 or the failing code.
int32_t learn_total(rvi_stmt* stmt, int64_t* t)
{
    if (*t != kOpen)
        return 0;
    return rvi_get_resultset_row_num(stmt, t);
}

// A forward-only cursor inside its result: the rows after the row set are read into the row
// buffer, message by message, until the total is reached (or were, when the held rows reach the
// last one: a second count answers like the first).  False when that cannot go on: the
// buffer does not end where reading must continue (rows were skipped), a fetch failed, or a
// fetch brought no row while the total still lies beyond (which would repeat without end).
bool read_on(rvi_stmt* stmt, cursor* cur)
{
    int64_t r = cur->pos + cur->rowset_sz - 1; // 0-based: the first row not read yet
    while (r < cur->total_rows) {
        // Held rows that reach the end: the result was read on to its last row already (an
        // earlier count), so asking again answers the same.
        if (cur->buf_first <= cur->total_rows && cur->buf_rows >= cur->total_rows - cur->buf_first)
            return true;
        if (cur->buf_first + cur->buf_rows != r)
            return false;
        int64_t got = 0;
        const int32_t rc = rvi_fetch_data(stmt, r, INT64_MAX, &got);
        if (rc != 0 && rc != 1 && rc != RVSQL_NO_DATA)
            return false;
        const int64_t next = cur->buf_first + cur->buf_rows;
        if (rc != RVSQL_NO_DATA && next <= r)
            return false;
        r = rc == RVSQL_NO_DATA ? cur->total_rows : next;
    }
    return true;
}

// The bookmarked row of the statement's result: 0, 100 or a failing code.
int32_t find_bookmark(rvi_stmt* stmt, const uint8_t* bookmark, int64_t* row)
{
    // The form the cursor was set up for decides the road, whatever form the statement names.
    if (rvi_cursor_bdta_rs(stmt->cursor) != nullptr)
        return rvi_pos_bookmark_from_bdta(stmt, bookmark, row);
    return rvi_pos_bookmark_from_rowbuf(stmt, bookmark, row);
}

} // namespace

extern "C" {

int32_t rvi_get_resultset_row_num(rvi_stmt* stmt, int64_t* total)
{
    if (rvi_cursor_bdta_rs(stmt->cursor) != nullptr)
        return rvi_get_resultset_row_num_from_bdta(stmt, total);
    const int32_t rc = rvi_get_resultset_row_num_from_rowbuf(stmt, total);
    return rc == RVSQL_NO_DATA ? 0 : rc;
}

int32_t rvi_get_rows_affect(rvi_stmt* stmt, int64_t* rows)
{
    if (counted(stmt->diag.func_code)) {
        *rows = stmt->diag.row_count;
        return 0;
    }
    int64_t answer = -1;
    cursor* cur = stmt->cursor;
    if (stmt->diag.func_code == kFcodeQuery && rvi_get_cursor_valid(cur) != 0) {
        bool total = stmt->cursor_type != 0 || cur->pos == RVI_CURSOR_AFTER_LAST;
        if (!total && cur->pos != RVI_CURSOR_BEFORE_FIRST)
            total = read_on(stmt, cur);
        if (total) {
            int64_t t = cur->total_rows;
            const int32_t rc = learn_total(stmt, &t);
            if (rc != 0)
                return rc;
            answer = t;
        }
    }
    *rows = answer;
    return 0;
}

int32_t rvi_get_rows_affect_diag(rvi_stmt* stmt, int64_t* rows)
{
    // Announced before the lock is tried: a positioned execution that finds the lock taken
    // meanwhile sees a diagnostic read, which it waits for, not a call, which it is refused by.
    // Counted among the readers before the reads grow: a look at both in the other order (the
    // reads, then the readers) cannot miss a read that began in between.
    __atomic_add_fetch(&stmt->diag_readers, 1, __ATOMIC_SEQ_CST);
    __atomic_add_fetch(&stmt->diag_reads, 1, __ATOMIC_SEQ_CST);
    if (rvi_stmt_lock_try(stmt) != 0) {
        const int32_t rc = rvi_get_rows_affect(stmt, rows);
        rvi_stmt_lock_exit(stmt);
        __atomic_sub_fetch(&stmt->diag_readers, 1, __ATOMIC_SEQ_CST);
        return rc;
    }
    __atomic_sub_fetch(&stmt->diag_readers, 1, __ATOMIC_SEQ_CST);
    uint16_t fcode = 0;
    int64_t count = 0;
    rvi_diag_get_counts(&stmt->diag, &fcode, &count);
    *rows = counted(fcode) ? count : -1;
    return 0;
}

int32_t rvi_locate_abs(rvi_stmt* stmt, int64_t a, rvi_rowset_req* req)
{
    cursor* cur = stmt->cursor;
    int64_t t = cur->total_rows;
    const int32_t rc = learn_total(stmt, &t);
    if (rc != 0)
        return rc;
    const int64_t r = array_rows(stmt);
    if (a == 0) {
        before_first(cur);
        return RVSQL_NO_DATA;
    }
    if (a > 0) {
        if (t < a) {
            after_last(cur);
            return RVSQL_NO_DATA;
        }
        req->first = a - 1;
        req->wanted = static_cast<uint64_t>(min64(r, t - (a - 1)));
        return 0;
    }
    // |a| of INT64_MIN does not fit: it lies before any result's first row all the same.
    const int64_t back = a == INT64_MIN ? INT64_MAX : -a;
    if (t >= back) {
        req->first = t - back;
        req->wanted = static_cast<uint64_t>(min64(r, back));
        return 0;
    }
    if (r < back) {
        before_first(cur);
        return RVSQL_NO_DATA;
    }
    req->first = 0;
    req->wanted = static_cast<uint64_t>(min64(r, t));
    return 0;
}

} // extern "C"

namespace {

// Fills the row set req names (req.wanted rows from req.first) and moves the cursor onto what
// was fetched; conflict adds the warning of a row set cut at the first row.  The rest of
// rvi_fetch_cursor.
inline __attribute__((always_inline)) int32_t fill_rowset(rvi_stmt* stmt, cursor* cur, rvi_rowset_req& req,
                                                          bool conflict, uint64_t* rows)
{
    if (conflict)
        rvi_stmt_fail(stmt, RVI_WARN_CURSOR_CONFLICT);
    cur->pos = req.first + 1;
    cur->rowset_sz = static_cast<int64_t>(req.wanted);
    rvi_desc* ird = &stmt->ird;
    if (!rvi_desc_ids_clean(ird))
        rvi_reset_desc_ids_for_fetch(ird);
    const int32_t rc = rvi_fill_ard(stmt, &req, 0);
    if (rows != nullptr)
        *rows = static_cast<uint64_t>(req.fetched);
    if (ird->rows_processed != nullptr)
        *ird->rows_processed = static_cast<uint64_t>(req.fetched);
    if (req.fetched > 0) {
        cur->pos = req.first + 1;
        cur->rowset_sz = req.fetched;
    } else if (rc == RVSQL_NO_DATA) {
        // The server had fewer rows than the cursor believed: the end was passed.
        after_last(cur);
    }
    cur->rowset_off = 0;
    if (rc == 0 && conflict)
        return RVSQL_SUCCESS_WITH_INFO;
    return rc;
}

// rvi_fetch_cursor.  The next row set of a cursor inside its result, the call a reader makes
// row after row, is worked out first and on its own.
inline __attribute__((always_inline)) int32_t fetch_cursor(rvi_stmt* stmt, int16_t orientation, int64_t offset,
                                                           uint64_t* rows)
{
    cursor* cur = stmt->cursor;
    if (orientation == RVSQL_FETCH_NEXT && cur != nullptr) {
        const int64_t p = cur->pos;
        const int64_t t = cur->total_rows;
        // p >= 1 and s >= 0 hold inside the result; the sum of two such stays far from the
        // 64-bit edge only while p + s <= t, which is what is asked.
        if (p >= 1 && cur->rowset_sz >= 0 && cur->rowset_sz <= t - p + 1) {
            const int64_t first = p + cur->rowset_sz - 1;
            if (first < t) {
                rvi_rowset_req req{first, static_cast<uint64_t>(min64(array_rows(stmt), t - first)), 0};
                return fill_rowset(stmt, cur, req, false, rows);
            }
        }
    }
    if (rows != nullptr)
        *rows = 0;
    if (stmt->ird.rows_processed != nullptr)
        *stmt->ird.rows_processed = 0;
    if (cur == nullptr)
        return rvi_stmt_fail_no_result(stmt, RVI_ERR_CURSOR_STATUS);
    int64_t t = cur->total_rows;
    if (t <= 0) {
        after_last(cur);
        return RVSQL_NO_DATA;
    }
    if (orientation < RVSQL_FETCH_NEXT || orientation > RVSQL_FETCH_BOOKMARK || orientation == kOrientNone)
        return rvi_stmt_fail(stmt, RVI_ERR_OPERATION);
    const int64_t p = cur->pos;
    const int64_t s = cur->rowset_sz;
    const int64_t r = array_rows(stmt);
    const int64_t n = offset;
    rvi_rowset_req req{0, 0, 0};
    bool located = false; // req.wanted already holds the row count
    bool conflict = false;
    int32_t rc = 0;
    switch (orientation) {
    case RVSQL_FETCH_NEXT:
        if (p == RVI_CURSOR_AFTER_LAST)
            return RVSQL_NO_DATA;
        if (p == RVI_CURSOR_BEFORE_FIRST) {
            req.first = 0;
        } else if (static_cast<__int128>(t) < static_cast<__int128>(p) + s) {
            after_last(cur);
            return RVSQL_NO_DATA;
        } else {
            req.first = p + s - 1;
        }
        break;
    case RVSQL_FETCH_FIRST:
        req.first = 0;
        break;
    case RVSQL_FETCH_LAST:
        if ((rc = learn_total(stmt, &t)) != 0)
            return rc;
        if (t <= 0) {
            after_last(cur);
            return RVSQL_NO_DATA;
        }
        req.first = t < r ? 0 : t - r;
        break;
    case RVSQL_FETCH_PRIOR:
        if (p == RVI_CURSOR_BEFORE_FIRST)
            return RVSQL_NO_DATA;
        if (p == 1) {
            before_first(cur);
            return RVSQL_NO_DATA;
        }
        if (p == RVI_CURSOR_AFTER_LAST) {
            if ((rc = learn_total(stmt, &t)) != 0)
                return rc;
            conflict = t < r;
            req.first = conflict ? 0 : t - r;
        } else {
            conflict = r >= p;
            req.first = conflict ? 0 : p - r - 1;
        }
        break;
    case RVSQL_FETCH_ABSOLUTE:
        if ((rc = rvi_locate_abs(stmt, n, &req)) != 0)
            return rc;
        located = true;
        break;
    case RVSQL_FETCH_RELATIVE: {
        if (p == RVI_CURSOR_BEFORE_FIRST || p == RVI_CURSOR_AFTER_LAST) {
            // From before the first row only a forward move, from after the last only a move
            // back, lands anywhere; the other direction leaves the cursor where it is.
            if ((p == RVI_CURSOR_BEFORE_FIRST && n <= 0) || (p == RVI_CURSOR_AFTER_LAST && n >= 0))
                return RVSQL_NO_DATA;
            if ((rc = rvi_locate_abs(stmt, n, &req)) != 0)
                return rc;
            located = true;
            break;
        }
        if (p == 1 && n < 0) {
            before_first(cur);
            return RVSQL_NO_DATA;
        }
        const __int128 target = static_cast<__int128>(p) + n;
        if (target <= 0) {
            const __int128 back = -static_cast<__int128>(n);
            if (back > r) {
                before_first(cur);
                return RVSQL_NO_DATA;
            }
            req.first = 0;
            break;
        }
        if ((rc = learn_total(stmt, &t)) != 0)
            return rc;
        if (static_cast<__int128>(t) < target) {
            after_last(cur);
            return RVSQL_NO_DATA;
        }
        req.first = static_cast<int64_t>(target - 1);
        break;
    }
    default: { // by bookmark
        if (stmt->use_bookmarks == 0)
            return rvi_stmt_fail(stmt, RVI_ERR_FETCH_TYPE);
        if (stmt->fetch_bookmark_ptr == nullptr)
            return rvi_stmt_fail(stmt, RVI_ERR_BOOKMARK);
        uint8_t bm[RVI_BOOKMARK_LEN];
        memcpy(bm, stmt->fetch_bookmark_ptr, sizeof bm);
        int64_t row = 0;
        rc = find_bookmark(stmt, bm, &row);
        if (rc == RVSQL_NO_DATA)
            return rvi_stmt_fail(stmt, RVI_ERR_BOOKMARK);
        if (rc != 0)
            return rc;
        const __int128 target = static_cast<__int128>(row) + 1 + n;
        if ((rc = learn_total(stmt, &t)) != 0)
            return rc;
        if (target <= 0) {
            before_first(cur);
            return RVSQL_NO_DATA;
        }
        if (target > t) {
            after_last(cur);
            return RVSQL_NO_DATA;
        }
        if ((rc = rvi_locate_abs(stmt, static_cast<int64_t>(target), &req)) != 0)
            return rc;
        located = true;
        break;
    }
    }
    if (!located)
        req.wanted = static_cast<uint64_t>(min64(r, t - req.first));
    return fill_rowset(stmt, cur, req, conflict, rows);
}

// The gate of both fetch calls: the live statement, its area cleared, no sequence waiting for
// values at execution (a bulk operation's would find its row statuses overwritten), with a
// cursor open; null with *rc for anything else.
inline rvi_stmt* fetch_gate(rhstmt handle, int32_t* rc)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr) {
        *rc = RVSQL_INVALID_HANDLE;
        return nullptr;
    }
    if (!rvi_diag_is_clean(&stmt->diag))
        rvi_diag_clear_inl(&stmt->diag);
    if (const int32_t refused = rvi_stmt_call_refused(stmt, RVI_DAE_FETCH, 0)) {
        *rc = refused;
        return nullptr;
    }
    if (stmt->cursor_open == 0) {
        *rc = rvi_stmt_fail_no_result(stmt, RVI_ERR_CURSOR_STATUS);
        return nullptr;
    }
    return stmt;
}

} // namespace

extern "C" {

int32_t rvi_fetch_cursor(rvi_stmt* stmt, int16_t orientation, int64_t offset, uint64_t* rows)
{
    return fetch_cursor(stmt, orientation, offset, rows);
}

int32_t rvi_fetch_scroll_inner(rhstmt handle, srint2 orientation, slength offset, ulength* rows)
{
    int32_t rc = 0;
    rvi_stmt* stmt = fetch_gate(handle, &rc);
    if (stmt == nullptr)
        return rc;
    // A forward-only cursor and one that is not scrollable are alike, whatever the other says.
    const bool scrollable = stmt->cursor_type != 0 && stmt->cursor_scrollable != 0;
    if (!scrollable && orientation != RVSQL_FETCH_NEXT)
        return rvi_stmt_fail(stmt, RVI_ERR_FETCH_TYPE);
    return fetch_cursor(stmt, orientation, offset, rows);
}

int32_t rvi_fetch_inner(rhstmt handle, ulength* rows)
{
    // NEXT passes every gate of a scroll: the two calls are one road.
    int32_t rc = 0;
    rvi_stmt* stmt = fetch_gate(handle, &rc);
    if (stmt == nullptr)
        return rc;
    return fetch_cursor(stmt, RVSQL_FETCH_NEXT, 0, rows);
}

int32_t rvi_close_cursor_inner(rvi_stmt* handle)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    // A result a redirect closed is closed already: the application's close only forgets it.
    if (stmt->cursor_open != 1 && stmt->rs_switched != 0) {
        stmt->rs_switched = 0;
        return RVSQL_SUCCESS;
    }
    if (stmt->cursor_open != 1)
        return rvi_stmt_fail(stmt, RVI_ERR_CURSOR_STATUS);
    return rvi_close_cursor_low(stmt);
}

int32_t rvi_pos_bookmark_from_rowbuf(rvi_stmt* stmt, const uint8_t* bookmark, int64_t* row)
{
    const rvi_con* con = stmt->con;
    int64_t at = 0;
    for (;;) {
        uint8_t** recs = nullptr;
        int32_t** offs = nullptr;
        int32_t** lens = nullptr;
        int64_t held = 0;
        const int32_t rc = rvi_get_rec_arr_from_rowbuf(stmt, at, &recs, &offs, &lens, &held);
        if (rc != 0 && rc != 1)
            return rc; // 100: walked to the end without a match
        for (int64_t i = 0; i < held; ++i) {
            uint8_t rid[ZVRD_BIN_LEN];
            rvi_get_rowid(con, recs[i], rid);
            if (memcmp(rid, bookmark, ZVRD_BIN_LEN) == 0) {
                *row = at + i;
                return 0;
            }
        }
        at += held;
    }
}

int32_t rvi_fetch_bookmark(rvi_stmt* stmt, const uint8_t* bookmark, uint64_t array_base, uint64_t rows)
{
    int64_t row = 0;
    int32_t rc = find_bookmark(stmt, bookmark, &row);
    if (rc == RVSQL_NO_DATA)
        return rvi_stmt_fail(stmt, RVI_ERR_DATA_NOT_IN_BUF);
    if (rc != 0)
        return rc;
    rvi_desc* ard = stmt->cur_ard;
    const uint64_t kept = ard->array_size;
    ard->array_size = rows;
    rvi_rowset_req req{0, 0, 0};
    rc = rvi_locate_abs(stmt, row + 1, &req);
    if (rc == 0) {
        cursor* cur = stmt->cursor;
        cur->pos = req.first + 1;
        cur->rowset_sz = static_cast<int64_t>(req.wanted);
        rvi_reset_desc_ids_for_fetch(&stmt->ird);
        rc = rvi_fill_ard(stmt, &req, array_base);
        if (req.fetched > 0) {
            cur->pos = req.first + 1;
            cur->rowset_sz = req.fetched;
        }
        cur->rowset_off = 0;
    }
    ard->array_size = kept;
    return rc;
}

int32_t rvi_close_cursor_low(rvi_stmt* stmt)
{
    const cursor* cur = stmt->cursor;
    if (stmt->diag.func_code != kFcodeQuery || cur == nullptr || cur->total_rows != kOpen) {
        stmt_reset_for_close_cursor(stmt);
        return 0;
    }
    // The server still holds rows of this result: it is told to let them go.
    rvi_con* con = stmt->con;
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    if (b == nullptr)
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    int32_t rc = rvi_req_nsimple(b, CMD_CLOSE_STMT, stmt);
    if (rc >= 0) {
        if (stmt->exec_svr == 0 || stmt->exec_svr == 1)
            b->target = stmt->exec_svr;
        rc = rvi_msg(con, b);
    }
    if (rc < 0) {
        rvi_release_con_msgbuf(con, b);
        return rvi_stmt_fail(stmt, rc);
    }
    rc = rvi_resp_nsimple(&stmt->diag, b, &con->cnvt);
    rvi_release_con_msgbuf(con, b);
    stmt_reset_for_close_cursor(stmt);
    return rc;
}

} // extern "C"

// The workers of the fetch calls (api/fetch.cpp): rvi_fetch, rvi_fetch_scroll and
// rvi_close_cursor check the handle and the cursor state, decide whether the move is allowed by
// the cursor's attributes, and hand the work to the cursor machinery (stmt/fetch_cursor.h).

#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_hhead.h"
#include "stmt/fetch_cursor.h"

#include <stdint.h>

extern "C" {

int32_t rvi_fetch_scroll_inner(rhstmt handle, srint2 orientation, slength offset, ulength* rows)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear(&stmt->diag);
    if (stmt->cursor_open == 0)
        return rvi_stmt_fail(stmt, RVI_ERR_CURSOR_STATUS);
    // A forward-only cursor and one that is not scrollable are alike, whatever the other says.
    const bool scrollable = stmt->cursor_type != 0 && stmt->cursor_scrollable != 0;
    if (!scrollable && orientation != RVSQL_FETCH_NEXT)
        return rvi_stmt_fail(stmt, RVI_ERR_FETCH_TYPE);
    return rvi_fetch_cursor(stmt, orientation, offset, rows);
}

int32_t rvi_fetch_inner(rhstmt handle, ulength* rows)
{
    // NEXT passes every gate of a scroll: the two calls are one road.
    return rvi_fetch_scroll_inner(handle, RVSQL_FETCH_NEXT, 0, rows);
}

int32_t rvi_close_cursor_inner(rvi_stmt* handle)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear(&stmt->diag);
    if (stmt->cursor_open != 1)
        return rvi_stmt_fail(stmt, RVI_ERR_CURSOR_STATUS);
    return rvi_close_cursor_low(stmt);
}

} // extern "C"

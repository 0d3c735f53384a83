// The public fetch calls: rvi_fetch, rvi_fetch_scroll and rvi_close_cursor check the handle and
// the cursor state, decide whether the move is allowed by the cursor's attributes, and hand the
// work to the cursor machinery (stmt/fetch_cursor.h).

#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_trace.h"
#include "stmt/fetch_cursor.h"

#include <stdint.h>

namespace {

void rows_arg(rvi::trace::Body& b, ulength* rows, bool exit)
{
    if (exit && rows != nullptr)
        b.arg("ulength*", "%p(%llu)", static_cast<void*>(rows), static_cast<unsigned long long>(*rows));
    else
        b.arg("ulength*", "%p", static_cast<void*>(rows));
}

} // namespace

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

srint2 rvi_fetch(rhstmt stmt, ulength* rows)
{
    return rvi::trace::traced(
        "rvi_fetch", [&] { return rvi_fetch_inner(stmt, rows); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhstmt", "%p", stmt);
            rows_arg(b, rows, exit);
        });
}

srint2 rvi_fetch_scroll(rhstmt stmt, srint2 orientation, slength offset, ulength* rows)
{
    return rvi::trace::traced(
        "rvi_fetch_scroll", [&] { return rvi_fetch_scroll_inner(stmt, orientation, offset, rows); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhstmt", "%p", stmt);
            b.arg("srint2", "%d(%s)", orientation, rvi_trc_get_fetch_type(orientation));
            b.arg("slength", "%lld", static_cast<long long>(offset));
            rows_arg(b, rows, exit);
        });
}

srint2 rvi_close_cursor(rhstmt stmt)
{
    return rvi::trace::traced(
        "rvi_close_cursor", [&] { return rvi_close_cursor_inner(static_cast<rvi_stmt*>(stmt)); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhstmt", "%p", stmt); });
}

} // extern "C"

// The fetch calls rvi_fetch, rvi_fetch_scroll and rvi_close_cursor: the trace records around
// their workers (stmt/fetch_cursor.h).

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/fetch_cursor.h"
#include "stmt/stmt_lock.h"

#include <stdint.h>

namespace {

void rows_arg(rvi::trace::Body& b, ulength* rows, bool exit)
{
    if (exit && rows != nullptr)
        b.arg("ulength*", "%p(%llu)", static_cast<void*>(rows), static_cast<unsigned long long>(*rows));
    else
        b.arg("ulength*", "%p", static_cast<void*>(rows));
}

// The traced forms, apart so that the untraced calls need no frame for the trace's records.
__attribute__((noinline)) int16_t traced_fetch(rhstmt stmt, ulength* rows)
{
    return rvi::trace::traced(
        "rvi_fetch", [&] { return rvi_fetch_inner(stmt, rows); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhstmt", "%p", stmt);
            rows_arg(b, rows, exit);
        });
}

__attribute__((noinline)) int16_t traced_fetch_scroll(rhstmt stmt, srint2 orientation, slength offset,
                                                      ulength* rows)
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

} // namespace

extern "C" {

srint2 rvi_fetch(rhstmt stmt, ulength* rows)
{
    rvi::stmt::CallLock serial(stmt);
    // The call a reader makes for every row (set): with the trace off it is the worker alone.
    if (rvi::trace::on())
        return traced_fetch(stmt, rows);
    return static_cast<srint2>(rvi_fetch_inner(stmt, rows));
}

srint2 rvi_fetch_scroll(rhstmt stmt, srint2 orientation, slength offset, ulength* rows)
{
    rvi::stmt::CallLock serial(stmt);
    if (rvi::trace::on())
        return traced_fetch_scroll(stmt, orientation, offset, rows);
    return static_cast<srint2>(rvi_fetch_scroll_inner(stmt, orientation, offset, rows));
}

srint2 rvi_close_cursor(rhstmt stmt)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_close_cursor", [&] { return rvi_close_cursor_inner(static_cast<rvi_stmt*>(stmt)); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhstmt", "%p", stmt); });
}

} // extern "C"

// The result calls rvi_more_results, rvi_row_count, rvi_set_pos, rvi_bulk_operation and the
// cursor-name calls rvi_set_cursor_name and rvi_get_cursor_name: the trace records around their
// workers (stmt/more_results.h, stmt/set_pos.h, stmt/bulk_op.h, stmt/cursor_name.h).

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/cursor_name.h"
#include "stmt/more_results.h"
#include "stmt/set_pos.h"
#include "stmt/bulk_op.h"
#include "stmt/stmt_lock.h"

#include <string.h>

namespace {

// A name in the trace: at most 50 characters of it.
void name_arg(rvi::trace::Body& b, const char* type, const char* name, int len)
{
    // Null is answered first, since %.*s needs a valid pointer whenever the precision is above 0.
    if (name == nullptr) {
        b.arg(type, "%s", "NULL");
        return;
    }
    // A length from 0 to 49 is used as it is; a negative or larger one becomes 50. So 8 shows at
    // most 8 characters, while 120 and -1 both show at most 50. Printing also stops at a NUL,
    // which is what ends a short name given with a negative length.
    const int shown = len >= 0 && len < 50 ? len : 50;
    b.arg(type, "%.*s", shown, name);
}

} // namespace

extern "C" {

srint2 rvi_more_results(rhstmt stmt)
{
    // Declared before the traced call so that it is held over the entry record, the worker and the
    // exit record, and released after the result is known.
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_more_results", [&] { return rvi_more_results_inner(stmt); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhstmt", "%p", stmt); });
}

srint2 rvi_row_count(rhstmt stmt, slength* rows)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_row_count", [&] { return rvi_row_count_inner(stmt, rows); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhstmt", "%p", stmt);
            // The count is read after the worker has had its chance to store it; the entry record
            // shows the address alone.
            if (exit && rows != nullptr)
                b.arg("slength*", "%p(%lld)", static_cast<void*>(rows), static_cast<long long>(*rows));
            else
                b.arg("slength*", "%p", static_cast<void*>(rows));
        });
}

srint2 rvi_set_pos(rhstmt stmt, ulength row, urint2 op, urint2 lock)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_set_pos", [&] { return rvi_set_pos_inner(stmt, row, op, lock); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            b.arg("ulength", "%llu", static_cast<unsigned long long>(row));
            // The name lookups here and below get the caller's raw numbers, and the entry record
            // does so before the worker has seen them, so they must accept values outside the
            // known codes.
            b.arg("urint2", "%u(%s)", static_cast<unsigned>(op), rvi_set_pos_op_name(op));
            b.arg("urint2", "%u(%s)", static_cast<unsigned>(lock), rvi_set_pos_lock_name(lock));
        });
}

srint2 rvi_bulk_operation(rhstmt stmt, urint2 op)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_bulk_operation", [&] { return rvi_bulk_operation_inner(stmt, op); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            b.arg("urint2", "%u(%s)", static_cast<unsigned>(op), rvi_bulk_op_name(op));
        });
}

srint2 rvi_set_cursor_name(rhstmt stmt, const urbyte* name, srint2 len)
{
    // rvi_set_cursor_nameW already holds a CallLock on the same statement when it calls this
    // function, so the lock must allow nesting within one thread.
    rvi::stmt::CallLock serial(stmt);
    const char* text = reinterpret_cast<const char*>(name);
    return rvi::trace::traced(
        "rvi_set_cursor_name", [&] { return rvi_set_cursor_name_inner(stmt, text, len); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            name_arg(b, "urbyte*", text, len);
            b.arg("srint2", "%d", len);
        });
}

srint2 rvi_get_cursor_name(rhstmt stmt, urbyte* buf, srint2 buf_len, srint2* out_len)
{
    rvi::stmt::CallLock serial(stmt);
    char* text = reinterpret_cast<char*>(buf);
    return rvi::trace::traced(
        "rvi_get_cursor_name", [&] { return rvi_get_cursor_name_inner(stmt, text, buf_len, out_len); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhstmt", "%p", stmt);
            // The text is printed once the worker has run. strnlen keeps the read inside the
            // buffer even without a terminator, and the test for a positive length matters because
            // -1 cast to size_t would be a huge bound. A 5-letter name in a 20-byte buffer gives
            // 5; 80 filled bytes give 80, which name_arg cuts to 50.
            if (exit && buf != nullptr && buf_len > 0)
                name_arg(b, "urbyte*", text, static_cast<int>(strnlen(text, static_cast<size_t>(buf_len))));
            else
                b.arg("urbyte*", "%p", static_cast<void*>(buf));
            b.arg("srint2", "%d", buf_len);
            if (exit && out_len != nullptr)
                b.arg("srint2*", "%p(%d)", static_cast<void*>(out_len), *out_len);
            else
                b.arg("srint2*", "%p", static_cast<void*>(out_len));
        });
}

} // extern "C"

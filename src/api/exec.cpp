// The statement calls rvi_prepare, rvi_exec, rvi_exec_direct, rvi_exec_direct_catalog and
// rvi_get_explain: the trace records around their workers (stmt/exec.h, stmt/rvi_stmt_hndl.h),
// the execution id among them.

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/exec.h"
#include "stmt/rvi_stmt_hndl.h"
#include "stmt/stmt.h"
#include "stmt/stmt_lock.h"

namespace {

// The argument lines of the execute calls: the handle, the text of the calls that take one, and
// on exit the execution id.
void exec_trace_args(rvi::trace::Body& b, void* stmt, const char* const* sql, bool exit, int32_t* rc_seen)
{
    b.arg("rhstmt", "%p", stmt);
    if (sql != nullptr)
        b.text("const char*", *sql);
    if (exit) {
        // The execution id the last execute answer left; none for a bad handle.
        rvi_stmt* s = rc_seen != nullptr && *rc_seen != RVSQL_INVALID_HANDLE ? rvi_stmt_live(stmt) : nullptr;
        b.arg("exec_id", "%d", s != nullptr ? s->diag.resp_word : -1);
    }
}

} // namespace

extern "C" {

srint2 rvi_prepare(rhstmt stmt, const char* sql)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_prepare", [&] { return rvi_prepare_inner(stmt, sql); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            b.text("const char*", sql);
        });
}

srint2 rvi_exec(rhstmt stmt)
{
    rvi::stmt::CallLock serial(stmt);
    int32_t rc = 0;
    return rvi::trace::traced(
        "rvi_exec", [&] { return rc = rvi_exec_inner(stmt); },
        [&](rvi::trace::Body& b, bool exit) { exec_trace_args(b, stmt, nullptr, exit, &rc); });
}

srint2 rvi_exec_direct(rhstmt stmt, const char* sql)
{
    rvi::stmt::CallLock serial(stmt);
    int32_t rc = 0;
    return rvi::trace::traced(
        "rvi_exec_direct", [&] { return rc = rvi_exec_direct_inner(stmt, sql, 0, MSGBUF_TARGET_NONE); },
        [&](rvi::trace::Body& b, bool exit) { exec_trace_args(b, stmt, &sql, exit, &rc); });
}

srint2 rvi_exec_direct_catalog(rhstmt stmt, const char* sql)
{
    rvi::stmt::CallLock serial(stmt);
    int32_t rc = 0;
    return rvi::trace::traced(
        "rvi_exec_direct2", [&] { return rc = rvi_exec_direct_inner(stmt, sql, 1, MSGBUF_TARGET_PRIMARY); },
        [&](rvi::trace::Body& b, bool exit) { exec_trace_args(b, stmt, &sql, exit, &rc); });
}

srint2 rvi_get_explain(rhstmt stmt)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_get_explain", [&] { return rvi_get_explain_inner(stmt); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhstmt", "%p", stmt); });
}


} // extern "C"

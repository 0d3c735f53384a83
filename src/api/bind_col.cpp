// The column binding calls rvi_bind_col, rvi_bind_col2 and rvi_unbind_columns: the trace
// records around their worker (stmt/fill_ard.h).

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/desc.h"
#include "stmt/fill_ard.h"
#include "stmt/stmt.h"
#include "stmt/stmt_lock.h"

#include <stdint.h>

namespace {

void bind_args(rvi::trace::Body& b, void* stmt, urint2 col, srint2 ctype, void* buf, slength buf_len,
               slength* ind)
{
    // These lines are shared by both binding calls and must stay in the order of the parameters.
    // The buffer and the indicator are shown as addresses and never read here.
    b.arg("rhstmt", "%p", stmt);
    b.arg("urint2", "%u", col);
    b.arg("srint2", "%d(%s)", ctype, "NOT IMP");
    b.arg("rpointer", "%p", buf);
    b.arg("slength", "%lld", static_cast<long long>(buf_len));
    b.arg("slength*", "%p", static_cast<void*>(ind));
}

} // namespace

extern "C" {

srint2 rvi_bind_col(rhstmt stmt, urint2 col, srint2 ctype, rpointer buf, slength buf_len, slength* ind)
{
    // Taken before the trace starts and held until the function returns, so the records and the
    // worker of one call both run under the statement's lock.
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_bind_col", [&] { return rvi_bind_col_inner(stmt, col, ctype, buf, buf_len, ind, nullptr); },
        [&](rvi::trace::Body& b, bool) { bind_args(b, stmt, col, ctype, buf, buf_len, ind); });
}

srint2 rvi_bind_col2(rhstmt stmt, urint2 col, srint2 ctype, rpointer buf, slength buf_len, slength* ind,
                     slength* len2)
{
    rvi::stmt::CallLock serial(stmt);
    // The call traces under the same name as rvi_bind_col; what tells the two apart in a trace is
    // the additional slength* line for len2, which is printed even when the pointer is null.
    return rvi::trace::traced(
        "rvi_bind_col", [&] { return rvi_bind_col_inner(stmt, col, ctype, buf, buf_len, ind, len2); },
        [&](rvi::trace::Body& b, bool) {
            bind_args(b, stmt, col, ctype, buf, buf_len, ind);
            b.arg("slength*", "%p", static_cast<void*>(len2));
        });
}

srint2 rvi_unbind_columns(rhstmt handle)
{
    rvi::stmt::CallLock serial(handle);
    return rvi::trace::traced(
        "rvi_unbind_columns",
        [&] {
            // The handle is checked inside the traced work, so a call with a dead handle still
            // leaves its trace records. Nothing of the statement may be touched before this check
            // has passed.
            rvi_stmt* stmt = rvi_stmt_live(handle);
            if (stmt == nullptr)
                return RVSQL_INVALID_HANDLE;
            // Clearing comes after the check because it already reaches into the statement.
            rvi_diag_clear_inl(&stmt->diag);
            // The reset goes to whichever descriptor cur_ard points to at the time of the call.
            rvi_reset_desc(stmt->cur_ard);
            return RVSQL_SUCCESS;
        },
        [&](rvi::trace::Body& b, bool) { b.arg("rhstmt", "%p", handle); });
}

} // extern "C"

// The get-data calls rvi_get_data and rvi_get_data2: the trace records around their worker
// (stmt/get_data.h).

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/get_data.h"
#include "stmt/stmt_lock.h"

namespace {

// Both get-data calls build their records here, so the first six arguments come out in the same
// order with the same labels; rvi_get_data2 appends its extra cell afterwards.
void data_args(rvi::trace::Body& b, bool exit, rhstmt stmt, urint2 col, srint2 ctype, rpointer buf,
               slength buf_len, slength* ind)
{
    b.arg("rhstmt", "%p", stmt);
    b.arg("urint2", "%u", col);
    b.arg("srint2", "%d(%s)", ctype, rvi_trc_get_c_type(ctype));
    b.arg("rpointer", "%p", buf);
    b.arg("slength", "%lld", static_cast<long long>(buf_len));
    // The indicator is an output of the worker, so its value is printed only at exit and only
    // through a non-null pointer; at entry the address alone is traced.
    if (exit && ind != nullptr)
        b.arg("slength*", "%p(%lld)", static_cast<void*>(ind), static_cast<long long>(*ind));
    else
        b.arg("slength*", "%p", static_cast<void*>(ind));
}

} // namespace

extern "C" {

srint2 rvi_get_data(rhstmt stmt, urint2 col, srint2 ctype, rpointer buf, slength buf_len, slength* ind)
{
    // Declared before the traced call, the lock is destroyed after it, so the exit record reads
    // *ind while the statement is still held.
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_get_data", [&] { return rvi_get_data_inner(stmt, col, ctype, buf, buf_len, ind, nullptr, 0); },
        [&](rvi::trace::Body& b, bool exit) { data_args(b, exit, stmt, col, ctype, buf, buf_len, ind); });
}

srint2 rvi_get_data2(rhstmt stmt, urint2 col, srint2 ctype, rpointer buf, slength buf_len, slength* ind,
                     slength* oct_len)
{
    rvi::stmt::CallLock serial(stmt);
    // The record carries the same name as that of rvi_get_data; the second slength* line tells the
    // two apart.
    return rvi::trace::traced(
        "rvi_get_data", [&] { return rvi_get_data_inner(stmt, col, ctype, buf, buf_len, ind, oct_len, 0); },
        [&](rvi::trace::Body& b, bool exit) {
            data_args(b, exit, stmt, col, ctype, buf, buf_len, ind);
            if (exit && oct_len != nullptr)
                b.arg("slength*", "%p(%lld)", static_cast<void*>(oct_len), static_cast<long long>(*oct_len));
            else
                b.arg("slength*", "%p", static_cast<void*>(oct_len));
        });
}

} // extern "C"

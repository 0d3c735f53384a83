// The data-at-execution and batch calls: rvi_param_data and rvi_put_data with their trace
// records (stmt/dae.h), rvi_exec_add_batch and rvi_exec_batch without (stmt/add_batch.h).

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/add_batch.h"
#include "stmt/dae.h"
#include "stmt/stmt_lock.h"

extern "C" {

// The worker hands back a pointer through value.
srint2 rvi_param_data(rhstmt stmt, rpointer* value)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_param_data", [&] { return rvi_param_data_inner(stmt, value); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhstmt", "%p", stmt);
            b.arg("rpointer*", "%p", static_cast<void*>(value));
            // An extra entry, present only at exit: the entry above is where the caller wants the
            // pointer, this one is the pointer stored there. A null value leaves it out.
            if (exit && value != nullptr)
                b.arg("rpointer", "%p", *value);
        });
}

// The record gets the address and the length of the piece, not its bytes.
srint2 rvi_put_data(rhstmt stmt, rpointer data, slength len)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_put_data", [&] { return rvi_put_data_inner(stmt, data, len); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            b.arg("rpointer", "%p", data);
            b.arg("slength", "%lld", static_cast<long long>(len));
        });
}

// Runs under the statement's lock but leaves no record. The cast narrows the worker's result to
// the API's return type, so the worker's results must fit srint2.
srint2 rvi_exec_add_batch(rhstmt stmt)
{
    rvi::stmt::CallLock serial(stmt);
    return static_cast<srint2>(rvi_exec_add_batch_inner(stmt));
}

// Same lock and same narrowing as rvi_exec_add_batch.
srint2 rvi_exec_batch(rhstmt stmt)
{
    rvi::stmt::CallLock serial(stmt);
    return static_cast<srint2>(rvi_exec_batch_inner(stmt));
}

} // extern "C"

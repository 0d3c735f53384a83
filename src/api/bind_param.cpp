// The parameter calls rvi_bind_param, rvi_bind_param2, rvi_desc_param, rvi_number_params and
// rvi_unbind_params: the trace records around their workers (stmt/bind_param.h).

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/bind_param.h"
#include "stmt/stmt_lock.h"

#include <stdint.h>

namespace {

// Both binding calls trace as rvi_bind_param; the two-length call shows its second pointer too.
srint2 traced_bind(rhstmt stmt, urint2 param_no, srint2 kind, srint2 c_type, srint2 sql_type,
                   ulength column_size, srint2 dec_digits, rpointer data, slength buffer_len,
                   slength* len_ind, slength* len2, bool two)
{
    // Expects the caller to hold the statement's CallLock already, as both binding calls do; it
    // takes none itself. The worker gets the same arguments for either call, with a null len2 for
    // the one-length form.
    return rvi::trace::traced(
        "rvi_bind_param",
        [&] {
            return rvi_bind_param_inner(stmt, param_no, kind, c_type, sql_type, column_size, dec_digits, data,
                                        buffer_len, len_ind, len2, 0);
        },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhstmt", "%p", stmt);
            b.arg("urint2", "%u", param_no);
            // The three codes are traced as the number followed by its name, each from its own
            // lookup: the parameter kind, the C type and the SQL type are separate code sets, so
            // the lookups must not be swapped.
            b.arg("srint2", "%d(%s)", kind, rvi_trc_get_param_type(kind));
            b.arg("srint2", "%d(%s)", c_type, rvi_trc_get_c_type(c_type));
            b.arg("srint2", "%d(%s)", sql_type, rvi_trc_get_d_type(sql_type));
            b.arg("ulength", "%llu", static_cast<unsigned long long>(column_size));
            b.arg("srint2", "%d", dec_digits);
            // Only the address is traced. The parameter's content is not read here, and it could
            // be a text that does not belong in a trace.
            b.arg("rpointer", "%p", data);
            b.arg("slength", "%lld", static_cast<long long>(buffer_len));
            b.arg("slength*", "%p", static_cast<void*>(len_ind));
            // The flag decides, not the pointer: rvi_bind_param2 may be given a null len2, and its
            // trace then still has the line, showing a null address. Testing len2 instead would
            // make such a call look like rvi_bind_param.
            if (two)
                b.arg("slength*", "%p", static_cast<void*>(len2));
        });
}

} // namespace

extern "C" {

srint2 rvi_bind_param(rhstmt stmt, urint2 param_no, srint2 kind, srint2 c_type, srint2 sql_type,
                      ulength column_size, srint2 dec_digits, rpointer data, slength buffer_len,
                      slength* len_ind)
{
    rvi::stmt::CallLock serial(stmt);
    // The null stands for the absent second length pointer and false keeps its line out of the
    // trace. To the worker this is the same as rvi_bind_param2 called with a null len2.
    return traced_bind(stmt, param_no, kind, c_type, sql_type, column_size, dec_digits, data, buffer_len,
                       len_ind, nullptr, false);
}

srint2 rvi_bind_param2(rhstmt stmt, urint2 param_no, srint2 kind, srint2 c_type, srint2 sql_type,
                       ulength column_size, srint2 dec_digits, rpointer data, slength buffer_len,
                       slength* len_ind, slength* len2)
{
    rvi::stmt::CallLock serial(stmt);
    return traced_bind(stmt, param_no, kind, c_type, sql_type, column_size, dec_digits, data, buffer_len,
                       len_ind, len2, true);
}

srint2 rvi_desc_param(rhstmt stmt, urint2 param_no, urint2* sql_type, ulength* column_size,
                      srint2* dec_digits, srint2* nullable)
{
    // Describing a parameter takes the statement's lock like the binding calls, so it cannot
    // interleave with another call that locks the same statement.
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_desc_param",
        [&] { return rvi_desc_param_inner(stmt, param_no, sql_type, column_size, dec_digits, nullable); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhstmt", "%p", stmt);
            b.arg("urint2", "%u", param_no);
            // Each output is dereferenced only at exit and only when its pointer is not null;
            // otherwise 0 is printed. A column size of 20 therefore shows as (0) in the entry
            // record and (20) in the exit record, and a 0 at exit can mean either a stored zero or
            // a null pointer. The cast and the 0u give both branches the unsigned type that %u
            // expects.
            b.arg("urint2*", "%p(%u)", static_cast<void*>(sql_type),
                  exit && sql_type != nullptr ? static_cast<unsigned>(*sql_type) : 0u);
            b.arg("ulength*", "%p(%llu)", static_cast<void*>(column_size),
                  exit && column_size != nullptr ? static_cast<unsigned long long>(*column_size) : 0ull);
            // No cast is needed here: the short value and the literal 0 both become int, which is
            // what %d takes.
            b.arg("srint2*", "%p(%d)", static_cast<void*>(dec_digits),
                  exit && dec_digits != nullptr ? *dec_digits : 0);
            b.arg("srint2*", "%p(%d)", static_cast<void*>(nullable),
                  exit && nullable != nullptr ? *nullable : 0);
        });
}

srint2 rvi_number_params(rhstmt stmt, srint2* count)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_number_params", [&] { return rvi_number_params_inner(stmt, count); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhstmt", "%p", stmt);
            // The same rule as in rvi_desc_param: the count is read at exit only, and a null
            // pointer prints 0.
            b.arg("srint2*", "%p(%d)", static_cast<void*>(count), exit && count != nullptr ? *count : 0);
        });
}

srint2 rvi_unbind_params(rhstmt stmt)
{
    rvi::stmt::CallLock serial(stmt);
    // Unlike rvi_unbind_columns, no handle check is made here; the raw handle goes straight to the
    // worker, and the trace prints it only as an address.
    return rvi::trace::traced(
        "rvi_unbind_params", [&] { return rvi_unbind_params_inner(stmt); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhstmt", "%p", stmt); });
}

} // extern "C"

// The column description calls rvi_number_columns, rvi_desc_column and rvi_col_attr: the
// trace records around their workers (stmt/col_desc.h).

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/col_desc.h"
#include "stmt/stmt_lock.h"

#include <stdint.h>

extern "C" {

// The worker writes its answer through count, so here the body lambda does use its flag.
srint2 rvi_number_columns(rhstmt stmt, srint2* count)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_number_columns", [&] { return rvi_number_columns_inner(stmt, count); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhstmt", "%p", stmt);
            // Before the worker has run, the caller's variable may hold nothing meaningful, so
            // only its address is written; the number is added at exit, and only for a pointer
            // that is not null.
            if (exit && count != nullptr)
                b.arg("srint2*", "%p(%d)", static_cast<void*>(count), *count);
            else
                b.arg("srint2*", "%p", static_cast<void*>(count));
        });
}

// Six of the nine parameters are outputs. Five of them get their value added at exit; name stays
// an address throughout, so the column's name does not appear in the record.
srint2 rvi_desc_column(rhstmt stmt, srint2 col, urbyte* name, srint2 buf_len, srint2* name_len, srint2* type,
                       ulength* col_size, srint2* dec_digits, srint2* nullable)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_desc_column",
        [&] {
            return rvi_desc_column_inner(stmt, col, name, buf_len, name_len, type, col_size, dec_digits,
                                         nullable);
        },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhstmt", "%p", stmt);
            b.arg("srint2", "%d", col);
            b.arg("urbyte*", "%p", static_cast<void*>(name));
            b.arg("srint2", "%d", buf_len);
            // Shared by the four srint2 outputs. It captures exit, so the same calls serve the
            // record before and the record after the worker. A null output, which has no value to
            // show, gives its address alone.
            auto cell = [&](const char* word, const srint2* p) {
                if (exit && p != nullptr)
                    b.arg(word, "%p(%d)", static_cast<const void*>(p), *p);
                else
                    b.arg(word, "%p", static_cast<const void*>(p));
            };
            cell("srint2*", name_len);
            cell("srint2*", type);
            // Written out because ulength does not fit the srint2 helper; the cast makes the
            // argument match %llu whatever the width of ulength.
            if (exit && col_size != nullptr)
                b.arg("ulength*", "%p(%llu)", static_cast<void*>(col_size),
                      static_cast<unsigned long long>(*col_size));
            else
                b.arg("ulength*", "%p", static_cast<void*>(col_size));
            cell("srint2*", dec_digits);
            cell("srint2*", nullable);
        });
}

// Answers come back through three pointers: buf and str_len for a text, num for a number. The
// record shows the values of str_len and num at exit.
srint2 rvi_col_attr(rhstmt stmt, urint2 col, urint2 id, rpointer buf, srint2 buf_len, srint2* str_len,
                    slength* num)
{
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_col_attr", [&] { return rvi_col_attr_inner(stmt, col, id, buf, buf_len, str_len, num); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhstmt", "%p", stmt);
            b.arg("urint2", "%u", col);
            // The id is printed unsigned but looked up as a signed 16-bit number: 65535 is printed
            // as 65535 and looked up as -1.
            b.arg("urint2", "%u(%s)", id, rvi_trc_get_col_attr_id(static_cast<int16_t>(id)));
            // Only the address, at exit too: the contents of buf are not shown in the record.
            b.arg("rpointer", "%p", buf);
            b.arg("srint2", "%d", buf_len);
            if (exit && str_len != nullptr)
                b.arg("srint2*", "%p(%d)", static_cast<void*>(str_len), *str_len);
            else
                b.arg("srint2*", "%p", static_cast<void*>(str_len));
            // Tested apart from str_len, since either pointer may be null without the other.
            if (exit && num != nullptr)
                b.arg("slength*", "%p(%lld)", static_cast<void*>(num), static_cast<long long>(*num));
            else
                b.arg("slength*", "%p", static_cast<void*>(num));
        });
}

} // extern "C"

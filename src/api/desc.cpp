// The descriptor calls rvi_copy_desc, rvi_get_desc_field, rvi_set_desc_field, rvi_get_desc_rec
// and rvi_set_desc_rec: the trace records around their workers (stmt/desc_copy.h,
// stmt/desc_field.h).

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/desc_copy.h"
#include "stmt/desc_field.h"
#include "stmt/stmt_lock.h"

#include <stdint.h>

namespace {

// One output argument: its address, and at exit the value behind it if there is one. The cast to
// long long lets a single format serve srint2, srint4 and ulength. An unsigned value beyond the
// signed 64-bit range would therefore show as negative.
template <typename T> void cell(rvi::trace::Body& b, const char* word, const T* p, bool exit)
{
    if (exit && p != nullptr)
        b.arg(word, "%p(%lld)", static_cast<const void*>(p), static_cast<long long>(*p));
    else
        b.arg(word, "%p", static_cast<const void*>(p));
}

} // namespace

extern "C" {

// The only call here that works on two descriptors; src comes first for the worker and in the
// record.
srint2 rvi_copy_desc(rhdesc src, rhdesc dst)
{
    // One lock object gets both handles. Two single locks taken in argument order could block each
    // other for good: a copy of A to B holds A and waits for B while a copy of B to A holds B and
    // waits for A.
    rvi::stmt::DescPairLock serial(src, dst);
    return rvi::trace::traced(
        "rvi_copy_desc", [&] { return rvi_copy_desc_inner(src, dst); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhdesc", "%p", src);
            b.arg("rhdesc", "%p", dst);
        });
}

// The field's value lands in the caller's buffer and its length in out_len.
srint2 rvi_get_desc_field(rhdesc desc, srint2 rec_no, srint2 id, rpointer value, srint4 buf_len, srint4* out_len)
{
    rvi::stmt::DescCallLock serial(desc);
    return rvi::trace::traced(
        "rvi_get_desc_field", [&] { return rvi_get_desc_field_inner(desc, rec_no, id, value, buf_len, out_len); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhdesc", "%p", desc);
            b.arg("srint2", "%d", rec_no);
            b.arg("srint2", "%d", id);
            // Stays an address at exit as well; this function does not know from id what kind of
            // value lies there. The length that came back is shown through cell.
            b.arg("rpointer", "%p", value);
            b.arg("srint4", "%d", buf_len);
            cell(b, "srint4*", out_len, exit);
        });
}

// All arguments are inputs, so the flag is ignored and the arguments are written the same way each
// time.
srint2 rvi_set_desc_field(rhdesc desc, srint2 rec_no, srint2 id, rpointer value, srint4 len)
{
    rvi::stmt::DescCallLock serial(desc);
    return rvi::trace::traced(
        "rvi_set_desc_field", [&] { return rvi_set_desc_field_inner(desc, rec_no, id, value, len); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhdesc", "%p", desc);
            b.arg("srint2", "%d", rec_no);
            b.arg("srint2", "%d", id);
            // Printed as it was passed and not followed, so the record makes no assumption that
            // value points to readable memory.
            b.arg("rpointer", "%p", value);
            b.arg("srint4", "%d", len);
        });
}

// Reads several fields of one record in a single call. The seven outputs written with cell can
// each be null independently; name is shown only as an address.
srint2 rvi_get_desc_rec(rhdesc desc, srint2 rec_no, urbyte* name, srint2 buf_len, srint2* name_len, srint2* type,
                        srint2* sub_type, ulength* length, srint2* precision, srint2* scale, srint2* nullable)
{
    rvi::stmt::DescCallLock serial(desc);
    return rvi::trace::traced(
        "rvi_get_desc_rec",
        [&] {
            return rvi_get_desc_rec_inner(desc, rec_no, name, buf_len, name_len, type, sub_type, length, precision,
                                          scale, nullable);
        },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhdesc", "%p", desc);
            b.arg("srint2", "%d", rec_no);
            b.arg("urbyte*", "%p", static_cast<void*>(name));
            b.arg("srint2", "%d", buf_len);
            cell(b, "srint2*", name_len, exit);
            cell(b, "srint2*", type, exit);
            cell(b, "srint2*", sub_type, exit);
            // The one ulength among srint2 outputs; the template takes its type from the pointer,
            // so the word "ulength*" has to be kept in step by hand.
            cell(b, "ulength*", length, exit);
            cell(b, "srint2*", precision, exit);
            cell(b, "srint2*", scale, exit);
            cell(b, "srint2*", nullable, exit);
        });
}

// The counterpart of rvi_get_desc_rec, though not its mirror: it takes no name and no nullable,
// but three addresses, data, oct_len and ind.
srint2 rvi_set_desc_rec(rhdesc desc, srint2 rec_no, srint2 type, srint2 sub_type, slength length, srint2 precision,
                        srint2 scale, rpointer data, slength* oct_len, slength* ind)
{
    rvi::stmt::DescCallLock serial(desc);
    return rvi::trace::traced(
        "rvi_set_desc_rec",
        [&] {
            return rvi_set_desc_rec_inner(desc, rec_no, type, sub_type, length, precision, scale, data, oct_len, ind);
        },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhdesc", "%p", desc);
            b.arg("srint2", "%d", rec_no);
            b.arg("srint2", "%d", type);
            b.arg("srint2", "%d", sub_type);
            b.arg("slength", "%lld", static_cast<long long>(length));
            b.arg("srint2", "%d", precision);
            b.arg("srint2", "%d", scale);
            b.arg("rpointer", "%p", data);
            // The two slength pointers are written as addresses only, without cell: they are
            // passed in for the worker, and tracing them does not require that they already hold a
            // value.
            b.arg("slength*", "%p", static_cast<void*>(oct_len));
            b.arg("slength*", "%p", static_cast<void*>(ind));
        });
}

} // extern "C"

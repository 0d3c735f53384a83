// The ROWID calls rvi_build_rowid, rvi_rowid_to_char and rvi_char_to_rowid: the trace records
// around their workers (stmt/rowid_call.h).

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/rowid_call.h"

namespace {

void len_arg(rvi::trace::Body& b, urint4* len, bool exit)
{
    // The length is an output, so its value is printed on exit alone, and a null pointer is never
    // followed. The three calls below share this for their last argument.
    if (exit && len != nullptr)
        b.arg("urint4*", "%p(%u)", static_cast<void*>(len), static_cast<unsigned>(*len));
    else
        b.arg("urint4*", "%p", static_cast<void*>(len));
}

} // namespace

extern "C" {

srint2 rvi_build_rowid(rhcon con, srint4 node, srint8 part, urint8 row, srbyte* buf, urint4 buf_len,
                       urint4* out_len)
{
    // The worker takes the buffer as uint8_t because the ROWID built here is binary; the cast
    // changes the type and copies nothing.
    return rvi::trace::traced(
        "rvi_build_rowid",
        [&] { return rvi_build_rowid_inner(con, node, part, row, reinterpret_cast<uint8_t*>(buf), buf_len, out_len); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhcont", "%p", con);
            b.arg("srint4", "%d", node);
            // The casts to long long and unsigned long long make the arguments match %lld and %llu
            // whichever 64-bit type the platform uses underneath.
            b.arg("srint8", "%lld", static_cast<long long>(part));
            b.arg("urint8", "%llu", static_cast<unsigned long long>(row));
            // The buffer is logged by address in both records, so the stored length is the one
            // output whose value the trace shows.
            b.arg("srbyte*", "%p", static_cast<void*>(buf));
            b.arg("urint4", "%u", static_cast<unsigned>(buf_len));
            len_arg(b, out_len, exit);
        });
}

srint2 rvi_rowid_to_char(rhcon con, const srbyte* rowid, urint4 len, srbyte* buf, urint4 buf_len, urint4* out_len)
{
    // This call and rvi_char_to_rowid have the same parameter types, so the compiler cannot notice
    // one used for the other. The casts carry the difference: bytes in and characters out here,
    // the reverse there.
    return rvi::trace::traced(
        "rvi_rowid_to_char",
        [&] {
            return rvi_rowid_to_char_inner(con, reinterpret_cast<const uint8_t*>(rowid), len,
                                           reinterpret_cast<char*>(buf), buf_len, out_len);
        },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhcont", "%p", con);
            b.arg("srbyte*", "%p", static_cast<const void*>(rowid));
            // The input comes with an explicit length, which is handed to the worker unchanged; no
            // terminator is looked for here.
            b.arg("urint4", "%u", static_cast<unsigned>(len));
            b.arg("srbyte*", "%p", static_cast<void*>(buf));
            b.arg("urint4", "%u", static_cast<unsigned>(buf_len));
            len_arg(b, out_len, exit);
        });
}

srint2 rvi_char_to_rowid(rhcon con, const srbyte* text, urint4 len, srbyte* buf, urint4 buf_len, urint4* out_len)
{
    // The mirror of rvi_rowid_to_char: the input is cast to char and the output to uint8_t, so buf
    // receives a binary ROWID and should not be treated as a string.
    return rvi::trace::traced(
        "rvi_char_to_rowid",
        [&] {
            return rvi_char_to_rowid_inner(con, reinterpret_cast<const char*>(text), len,
                                           reinterpret_cast<uint8_t*>(buf), buf_len, out_len);
        },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhcont", "%p", con);
            b.arg("srbyte*", "%p", static_cast<const void*>(text));
            b.arg("urint4", "%u", static_cast<unsigned>(len));
            b.arg("srbyte*", "%p", static_cast<void*>(buf));
            b.arg("urint4", "%u", static_cast<unsigned>(buf_len));
            len_arg(b, out_len, exit);
        });
}

} // extern "C"

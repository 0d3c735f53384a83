// The connection attribute calls rvi_set_con_attr and rvi_get_con_attr: the trace records
// around their workers (rvi/rvi_con_attr.h).

#include "rvi.h"
#include "rvi/rvi_con_attr.h"
#include "rvi/rvi_trace.h"

#include <stdint.h>

namespace {

// The leading arguments of both calls, kept in one place so that their records look alike. It
// reads nothing through value.
void attr_args(rvi::trace::Body& b, void* con, int32_t attr, void* value, int32_t len)
{
    b.arg("rhcon", "%p", con);
    // The name is looked up by the low 16 bits only: 65537 is printed whole but looked up as 1.
    b.arg("srint4", "%d(%s)", attr, rvi_trc_get_con_attr(static_cast<int16_t>(attr)));
    b.arg("rpointer", "%p", value);
    b.arg("srint4", "%d", len);
}

} // namespace

extern "C" {

// No statement handle is involved, so no CallLock is taken here.
srint2 rvi_set_con_attr(rhcon con, srint4 attr, rpointer value, srint4 len)
{
    return rvi::trace::traced(
        "rvi_set_con_attr", [&] { return rvi_set_con_attr_inner(con, attr, value, len); },
        [&](rvi::trace::Body& b, bool) { attr_args(b, con, attr, value, len); });
}

srint2 rvi_get_con_attr(rhcon con, srint4 attr, rpointer value, srint4 buf_len, srint4* len)
{
    return rvi::trace::traced(
        "rvi_get_con_attr", [&] { return rvi_get_con_attr_inner(con, attr, value, buf_len, len); },
        [&](rvi::trace::Body& b, bool exit) {
            // The buffer's size goes in the place where the set call has its value's length.
            attr_args(b, con, attr, value, buf_len);
            // At exit a null len is written with a 0 beside it; the test keeps it from being read.
            if (exit)
                b.arg("srint4*", "%p(%d)", static_cast<void*>(len), len != nullptr ? *len : 0);
            else
                b.arg("srint4*", "%p", static_cast<void*>(len));
        });
}

} // extern "C"

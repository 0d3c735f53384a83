// The BFILE handle calls: the trace records around their workers (stmt/bfile_hndl.h).

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/bfile_hndl.h"

namespace {

using rvi::trace::Body;

// A null pointer must not reach a %s conversion, so it is swapped for the printable word NULL. The
// swap is for the trace only; the worker still receives the caller's own pointer.
const char* shown(const char* s)
{
    return s != nullptr ? s : "NULL";
}

// The number behind p is read only for the exit record, because before the worker has run the
// caller's variable may hold nothing yet. With 12 stored there, the exit record shows the address
// followed by (12) and the entry record the address alone; a null p gives the address form in
// both.
void out_u32(Body& b, bool exit, const uint32_t* p)
{
    if (exit && p != nullptr)
        b.arg("urint4*", "%p(%u)", static_cast<const void*>(p), *p);
    else
        b.arg("urint4*", "%p", static_cast<const void*>(p));
}

} // namespace

extern "C" {

srint2 rvi_bfile_construct(rhbfile bfile, const char* d, const char* n)
{
    return rvi::trace::traced(
        "rvi_bfile_construct", [&] { return rvi_bfile_construct_inner(bfile, d, n); },
        [&](Body& b, bool) {
            b.arg("rhbfile", "%p", bfile);
            b.arg("char*", "%s", shown(d));
            b.arg("char*", "%s", shown(n));
        });
}

srint2 rvi_bfile_get_name(rhbfile bfile, char* dir, urint4 dir_cap, urint4* dir_len, char* name,
                          urint4 name_cap, urint4* name_len)
{
    return rvi::trace::traced(
        "rvi_bfile_get_name",
        [&] {
            return rvi_bfile_get_name_inner(bfile, dir, dir_cap, dir_len, name, name_cap, name_len);
        },
        [&](Body& b, bool exit) {
            b.arg("rhbfile", "%p", bfile);
            // Both name buffers are traced as addresses, not as text: at entry they may be
            // uninitialised. Their lengths go through out_u32 instead.
            b.arg("char*", "%p", static_cast<void*>(dir));
            b.arg("urint4", "%u", dir_cap);
            out_u32(b, exit, dir_len);
            b.arg("char*", "%p", static_cast<void*>(name));
            b.arg("urint4", "%u", name_cap);
            out_u32(b, exit, name_len);
        });
}

srint2 rvi_bfile_read(rhbfile bfile, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                      slength* out_count)
{
    return rvi::trace::traced(
        "rvi_bfile_read",
        [&] {
            // The worker counts into a local, so the caller's variable is touched only after the
            // return code is known.
            int64_t n = 0;
            int32_t rc = rvi_bfile_read_inner(bfile, start, ctype, count, buf, buf_len, &n);
            // The count is handed over for return codes 0, 1 and RVSQL_NO_DATA; after any other
            // code the caller's variable keeps its earlier value. A null out_count is allowed and
            // simply skips the store. The store happens inside the traced work, so the exit record
            // below already sees the new count.
            if (out_count != nullptr && (rc == 0 || rc == 1 || rc == RVSQL_NO_DATA))
                *out_count = n;
            return rc;
        },
        [&](Body& b, bool exit) {
            b.arg("rhbfile", "%p", bfile);
            b.arg("urint8", "%llu", static_cast<unsigned long long>(start));
            b.arg("srint2", "%d(%s)", ctype, rvi_trc_get_c_type(ctype));
            b.arg("slength", "%lld", static_cast<long long>(count));
            b.arg("rpointer", "%p", buf);
            b.arg("slength", "%lld", static_cast<long long>(buf_len));
            if (exit && out_count != nullptr)
                b.arg("slength*", "%p(%lld)", static_cast<void*>(out_count), static_cast<long long>(*out_count));
            else
                b.arg("slength*", "%p", static_cast<void*>(out_count));
        });
}

} // extern "C"

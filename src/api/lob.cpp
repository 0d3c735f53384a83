// The LOB-locator calls: the trace records around their workers (stmt/lob_call.h).

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/lob_call.h"

namespace {

using rvi::trace::Body;

// The value arrives already read, so a caller must guard its own null pointer before the call; the
// callers here pass 0 in that case. It is printed only at exit: a cell holding 42 gives the bare
// address at entry and the address followed by (42) at exit.
void out_i64(Body& b, bool exit, const char* type, const void* p, long long v)
{
    if (exit && p != nullptr)
        b.arg(type, "%p(%lld)", p, v);
    else
        b.arg(type, "%p", p);
}

void read_args(Body& b, bool exit, rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf,
               slength buf_len, slength* out_count)
{
    b.arg("rhloblctr", "%p", lob);
    b.arg("urint8", "%llu", static_cast<unsigned long long>(start));
    b.arg("srint2", "%d(%s)", ctype, rvi_trc_get_c_type(ctype));
    b.arg("slength", "%lld", static_cast<long long>(count));
    b.arg("rpointer", "%p", buf);
    b.arg("slength", "%lld", static_cast<long long>(buf_len));
    // The null test cannot be left to out_i64, because the argument is evaluated before that
    // function runs.
    out_i64(b, exit, "slength*", out_count, out_count != nullptr ? static_cast<long long>(*out_count) : 0);
}

void write_args(Body& b, bool exit, rhloblctr lob, urint8 start, srint2 ctype, rpointer data, ulength len,
                ulength* written)
{
    b.arg("rhloblctr", "%p", lob);
    b.arg("urint8", "%llu", static_cast<unsigned long long>(start));
    b.arg("srint2", "%d(%s)", ctype, rvi_trc_get_c_type(ctype));
    // Only the address of the data is traced, never its contents; len gives the size the caller
    // stated.
    b.arg("rpointer", "%p", data);
    b.arg("ulength", "%llu", static_cast<unsigned long long>(len));
    out_i64(b, exit, "ulength*", written, written != nullptr ? static_cast<long long>(*written) : 0);
}

// The read calls; the third traces the bytes cell as well.
srint2 read_call(const char* name, rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf,
                 slength buf_len, slength* out_count, slength* out_bytes, bool bytes_arg)
{
    // The three read calls share one worker. The first two pass a null out_bytes and differ from
    // each other only in the trace name.
    return rvi::trace::traced(
        name, [&] { return rvi_lob_read_inner(lob, start, ctype, count, buf, buf_len, out_count, out_bytes, 0); },
        [&](Body& b, bool exit) {
            read_args(b, exit, lob, start, ctype, count, buf, buf_len, out_count);
            // A flag decides this, not the pointer, so that rvi_lob_read3 traces its bytes line
            // even when the caller passed null for it.
            if (bytes_arg)
                out_i64(b, exit, "slength*", out_bytes, out_bytes != nullptr ? static_cast<long long>(*out_bytes) : 0);
        });
}

// With own_cell false the worker gets the caller's pointer directly; with it true the result goes
// through a local cell. The trace lambda reads *len at exit, so the copy has to happen inside the
// worker lambda, not after traced returns.
srint2 get_length(const char* name, rhloblctr lob, slength* len, bool own_cell)
{
    return rvi::trace::traced(
        name,
        [&] {
            // The lambda names no return type, so both of its returns must have the same one; rc
            // is int32_t to match the worker.
            if (!own_cell)
                return rvi_lob_get_length_inner(lob, len);
            // The worker writes a cell of its own, copied out only where the caller gave one.
            int64_t cell = 0;
            // A null len is still handed on as null, so the worker can tell that the caller gave
            // no cell.
            const int32_t rc = rvi_lob_get_length_inner(lob, len != nullptr ? &cell : nullptr);
            // The copy does not depend on rc. If the worker fails without writing the cell, a
            // caller's *len of 77 becomes 0, while the direct form would leave whatever the worker
            // left there.
            if (len != nullptr)
                *len = cell;
            return rc;
        },
        [&](Body& b, bool exit) {
            b.arg("rhloblctr", "%p", lob);
            out_i64(b, exit, "slength*", len, len != nullptr ? static_cast<long long>(*len) : 0);
        });
}

srint2 truncate(const char* name, rhloblctr lob, ulength new_len, ulength* out_len, bool own_cell)
{
    return rvi::trace::traced(
        name,
        [&] {
            if (!own_cell)
                return rvi_lob_truncate_inner(lob, new_len, out_len);
            // Unlike in get_length, the worker is given this cell even when out_len is null, so on
            // this path it always has somewhere to write. The direct form passes a null out_len
            // through.
            uint64_t cell = 0;
            const int32_t rc = rvi_lob_truncate_inner(lob, new_len, &cell);
            // Done whatever rc is, so after a failure that wrote nothing the caller's cell holds
            // 0.
            if (out_len != nullptr)
                *out_len = cell;
            return rc;
        },
        [&](Body& b, bool exit) {
            b.arg("rhloblctr", "%p", lob);
            b.arg("ulength", "%llu", static_cast<unsigned long long>(new_len));
            out_i64(b, exit, "ulength*", out_len, out_len != nullptr ? static_cast<long long>(*out_len) : 0);
        });
}

} // namespace

extern "C" {

srint2 rvi_lob_get_length(rhloblctr lob, slength* len)
{
    return get_length("rvi_lob_get_length", lob, len, true);
}

srint2 rvi_lob_get_length2(rhloblctr lob, slength* len)
{
    return get_length("rvi_lob_get_length2", lob, len, false);
}

srint2 rvi_lob_read(rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                    slength* out_count)
{
    return read_call("rvi_lob_read", lob, start, ctype, count, buf, buf_len, out_count, nullptr, false);
}

srint2 rvi_lob_read2(rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                     slength* out_count)
{
    return read_call("rvi_lob_read2", lob, start, ctype, count, buf, buf_len, out_count, nullptr, false);
}

srint2 rvi_lob_read3(rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                     slength* out_count, slength* out_bytes)
{
    return read_call("rvi_lob_read3", lob, start, ctype, count, buf, buf_len, out_count, out_bytes, true);
}

srint2 rvi_lob_write(rhloblctr lob, urint8 start, srint2 ctype, rpointer data, ulength len, ulength* written)
{
    return rvi::trace::traced(
        "rvi_lob_write", [&] { return rvi_lob_write_inner(lob, start, ctype, data, len, written, 0); },
        [&](Body& b, bool exit) { write_args(b, exit, lob, start, ctype, data, len, written); });
}

srint2 rvi_lob_write2(rhloblctr lob, urint8 start, srint2 ctype, rpointer data, ulength len, ulength* written)
{
    // The worker and its arguments are those of rvi_lob_write; only the name in the trace differs.
    return rvi::trace::traced(
        "rvi_lob_write2", [&] { return rvi_lob_write_inner(lob, start, ctype, data, len, written, 0); },
        [&](Body& b, bool exit) { write_args(b, exit, lob, start, ctype, data, len, written); });
}

srint2 rvi_lob_truncate(rhloblctr lob, ulength new_len, ulength* out_len)
{
    return truncate("rvi_lob_truncate", lob, new_len, out_len, true);
}

srint2 rvi_lob_truncate2(rhloblctr lob, ulength new_len, ulength* out_len)
{
    return truncate("rvi_lob_truncate2", lob, new_len, out_len, false);
}

srint2 rvi_lob_assign(rhloblctr src, rhloblctr dst)
{
    return rvi::trace::traced(
        "rvi_lob_assign", [&] { return rvi_lob_assign_inner(src, dst); },
        [&](Body& b, bool) {
            // Both lines carry the same label, so their order is what tells them apart: source
            // first, then destination.
            b.arg("rhloblctr", "%p", src);
            b.arg("rhloblctr", "%p", dst);
        });
}

// The second handle is called b2 because the trace lambda's Body parameter is b and would hide a
// handle of that name. The result of the comparison is traced from *flag at exit, apart from the
// return code.
srint2 rvi_lob_is_equal(rhloblctr a, rhloblctr b2, srint4* flag)
{
    return rvi::trace::traced(
        "rvi_lob_is_equal", [&] { return rvi_lob_is_equal_inner(a, b2, flag); },
        [&](Body& b, bool exit) {
            b.arg("rhloblctr", "%p", a);
            b.arg("rhloblctr", "%p", b2);
            out_i64(b, exit, "srint4*", flag, flag != nullptr ? static_cast<long long>(*flag) : 0);
        });
}

} // extern "C"

// Traced calls of object handles.

#include "rvi.h"
#include "rvi/rvi_trace.h"
#include "stmt/obj_desc_ops.h"
#include "stmt/obj_hndl.h"

namespace {

// The two reading calls share one argument layout.
template <typename Fn>
srint2 traced_get(const char* name, Fn fn, const char* handle_word, void* obj, urint4 index, urint2 which, rpointer buf, urint4 buf_len,
                  slength* len)
{
    // One lambda fills both records and exit tells them apart: false before the worker runs, true
    // after it. Capturing by reference works because the parameters outlive the traced call.
    return rvi::trace::traced(name, fn, [&](rvi::trace::Body& b, bool exit) {
        b.arg(handle_word, "%p", obj);
        b.arg("urint4", "%u", index);
        // Holds the attribute number for the two attribute readers and the ctype argument for
        // rvi_get_obj_val. The cast gives %u the unsigned int it expects, as a 16-bit value would
        // otherwise be promoted to int.
        b.arg("urint2", "%u", static_cast<unsigned>(which));
        b.arg("rpointer", "%p", buf);
        b.arg("urint4", "%u", buf_len);
        // Before the worker has run the caller's cell may be uninitialised, so the entry record
        // shows its address alone.
        if (exit && len != nullptr)
            b.arg("slegth*", "%p(%lld)", static_cast<void*>(len), static_cast<long long>(*len));
        else
            b.arg("slegth*", "%p", static_cast<void*>(len));
    });
}

void name_arg(rvi::trace::Body& b, const char* name)
{
    // A null name has to be replaced, because passing null to %s is undefined. Any other name is
    // printed whole and so must be NUL-terminated.
    b.arg("srbyte*", "%s", name != nullptr ? name : "(null)");
}

void out_desc_arg(rvi::trace::Body& b, rhobjdesc* out, bool exit)
{
    // The handle is read from out on exit and if out is not null; otherwise a null handle is
    // printed in its place, whatever the caller's variable held before.
    b.arg("rhobjdesc*", "%p(%p)", static_cast<void*>(out), exit && out != nullptr ? *out : nullptr);
}

} // namespace

extern "C" {

srint2 rvi_desc_obj(rhcon con, const char* schema, const char* type_name, rhobjdesc* out)
{
    // The null package leads to the worker shared with rvi_desc_obj2; the record has two name
    // lines, schema and then type.
    return rvi::trace::traced(
        "rvi_desc_obj", [&] { return rvi_desc_obj_inner(con, schema, nullptr, type_name, out); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhcon", "%p", con);
            name_arg(b, schema);
            name_arg(b, type_name);
            out_desc_arg(b, out, exit);
        });
}

// Traced under the name of the two-name call, with a third name line.
srint2 rvi_desc_obj2(rhcon con, const char* schema, const char* package, const char* type_name, rhobjdesc* out)
{
    // With a null package this makes the same worker call as rvi_desc_obj, yet the records differ:
    // here a "(null)" line stands between schema and type name.
    return rvi::trace::traced(
        "rvi_desc_obj", [&] { return rvi_desc_obj_inner(con, schema, package, type_name, out); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhcon", "%p", con);
            name_arg(b, schema);
            name_arg(b, package);
            name_arg(b, type_name);
            out_desc_arg(b, out, exit);
        });
}

srint2 rvi_free_obj_desc(rhobjdesc desc)
{
    // The exit record is written after the release. That works because %p prints the handle's
    // value without following it, so this lambda must not read through desc.
    return rvi::trace::traced(
        "rvi_free_obj_desc", [&] { return rvi_free_obj_desc_inner(desc); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhobjdesc", "%p", desc); });
}

srint2 rvi_get_obj_desc_attr(rhobjdesc desc, urint4 index, urint2 attr, rpointer buf, urint4 buf_len, slength* len)
{
    return traced_get(
        "rvi_get_obj_desc_attr", [&] { return rvi_get_obj_desc_attr_inner(desc, index, attr, buf, buf_len, len); },
        "rhobjdesc", desc, index, attr, buf, buf_len, len);
}

srint2 rvi_alloc_obj(rhcon con, rhobj* out)
{
    return rvi::trace::traced(
        "rvi_alloc_obj", [&] { return rvi_alloc_obj_inner(con, out); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhcon", "%p", con);
            // As in out_desc_arg, the new handle shows up in the exit record and the entry record
            // has null in its place.
            b.arg("rhobj*", "%p(%p)", static_cast<void*>(out), exit && out != nullptr ? *out : nullptr);
        });
}

srint2 rvi_free_obj(rhobj obj)
{
    return rvi::trace::traced(
        "rvi_free_obj", [&] { return rvi_free_obj_inner(obj); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhobj", "%p", obj); });
}

srint2 rvi_bind_obj_desc(rhobj obj, rhobjdesc desc)
{
    return rvi::trace::traced(
        "rvi_bind_obj_desc", [&] { return rvi_bind_obj_desc_inner(obj, desc); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhobj", "%p", obj);
            b.arg("rhobjdesc", "%p", desc);
        });
}

srint2 rvi_unbind_obj_desc(rhobj obj)
{
    return rvi::trace::traced(
        "rvi_unbind_obj_desc", [&] { return rvi_unbind_obj_desc_inner(obj); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhobj", "%p", obj); });
}

srint2 rvi_set_obj_val(rhobj obj, urint4 index, urint2 ctype, rpointer data, slength len)
{
    return rvi::trace::traced(
        "rvi_set_obj_val", [&] { return rvi_set_obj_val_inner(obj, index, ctype, data, len); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhobj", "%p", obj);
            b.arg("urint4", "%u", index);
            b.arg("urint2", "%u", static_cast<unsigned>(ctype));
            // The value is logged by address, so its contents stay out of the trace and ctype need
            // not be interpreted here.
            b.arg("rpointer", "%p", data);
            b.arg("slegth", "%lld", static_cast<long long>(len));
        });
}

srint2 rvi_get_obj_val(rhobj obj, urint4 index, urint2 ctype, rpointer buf, urint4 buf_len, slength* len)
{
    return traced_get(
        "rvi_get_obj_val", [&] { return rvi_get_obj_val_inner(obj, index, ctype, buf, buf_len, len); }, "rhobj", obj, index,
        ctype, buf, buf_len, len);
}

srint2 rvi_get_obj_attr(rhobj obj, urint4 index, urint2 attr, rpointer buf, urint4 buf_len, slength* len)
{
    return traced_get(
        "rvi_get_obj_attr", [&] { return rvi_get_obj_attr_inner(obj, index, attr, buf, buf_len, len); }, "rhobj", obj,
        index, attr, buf, buf_len, len);
}

} // extern "C"

// Handle calls: the kind table (where each kind keeps its diagnostic area), the generic
// allocation calls, and the traced allocation and release calls of every kind.

#include "api/handle.h"

#include "rvi/rvi_con.h"
#include "rvi/rvi_env.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_trace.h"
#include "stmt/desc.h"
#include "stmt/lob_lctr.h"
#include "stmt/obj_desc.h"
#include "stmt/obj_hndl.h"
#include "stmt/rvi_child_hndl.h"
#include "stmt/rvi_stmt_hndl.h"
#include "stmt/stmt.h"
#include "stmt/stmt_lock.h"

#include <stddef.h>

namespace {

// One row per handle kind whose records are part of the library: where the record keeps
// its diagnostic area, and the public calls that allocate and free one.
struct Kind {
    // Counted in bytes from the start of the record, since rvi_hndl_get_diag adds it to the handle
    // as a char pointer.
    ptrdiff_t diag_offset; // -1: no records of this kind yet
    // A null alloc or release makes the generic call answer RVSQL_INVALID_HANDLE. The input is the
    // parent the new handle is made on: an environment for a connection, a connection for a
    // statement.
    srint2 (*alloc)(rhandle input, rhandle* out);
    srint2 (*release)(rhandle handle);
};

// An environment has no parent, so a non-null input is refused before anything is allocated, and
// *out is left as it was.
srint2 alloc_env(rhandle input, rhandle* out)
{
    if (input != nullptr)
        return RVSQL_INVALID_HANDLE;
    return rvi_alloc_env(out);
}

srint2 alloc_con(rhandle input, rhandle* out)
{
    return rvi_alloc_con(input, out);
}

srint2 alloc_stmt(rhandle input, rhandle* out)
{
    return rvi_alloc_stmt(input, out);
}

srint2 alloc_desc(rhandle input, rhandle* out)
{
    return rvi_alloc_desc(input, out);
}

// The generic call takes a statement as the parent of a locator. A locator made directly on a
// connection comes from rvi_alloc_lob_locator2, which the table does not reach.
srint2 alloc_lob(rhandle input, rhandle* out)
{
    return rvi_alloc_lob_locator(input, out);
}

srint2 alloc_obj(rhandle input, rhandle* out)
{
    return rvi_alloc_obj(input, out);
}

srint2 alloc_bfile(rhandle input, rhandle* out)
{
    return rvi_alloc_bfile(input, out);
}

// Object descriptors (kind 7) are made by describing an object type and are never
// allocated or freed through the generic calls; their diagnostic area is read like any other.
constexpr Kind kKinds[RVI_HNDL_KIND_MAX + 1] = {
    {-1, nullptr, nullptr},
    {static_cast<ptrdiff_t>(offsetof(rvi_env, diag)), alloc_env, rvi_free_env},
    {static_cast<ptrdiff_t>(offsetof(rvi_con, diag)), alloc_con, rvi_free_con},
    {static_cast<ptrdiff_t>(offsetof(rvi_stmt, diag)), alloc_stmt, rvi_free_stmt},
    {static_cast<ptrdiff_t>(offsetof(rvi_desc, diag)), alloc_desc, rvi_free_desc},
    {static_cast<ptrdiff_t>(offsetof(rvi_lob_lctr, diag)), alloc_lob, rvi_free_lob_locator},
    {static_cast<ptrdiff_t>(offsetof(rvi_obj, diag)), alloc_obj, rvi_free_obj},
    {static_cast<ptrdiff_t>(offsetof(obj_desc, diag)), nullptr, nullptr},
    {static_cast<ptrdiff_t>(offsetof(rvi_bfile, diag)), alloc_bfile, rvi_free_bfile},
};

// The kind is itself the index into kKinds, so the rows must stay in the order of the kind numbers
// and the range must be tested first. Kind 3 gives the statement row; a negative kind or 9 gives
// null.
const Kind* kind_row(int16_t type)
{
    if (type < RVI_HNDL_KIND_MIN || type > RVI_HNDL_KIND_MAX)
        return nullptr;
    return &kKinds[type];
}

} // namespace

extern "C" {

rvi_diag* rvi_hndl_get_diag(int16_t type, void* handle)
{
    const Kind* k = kind_row(type);
    // The row is tested before the tag, so hhead_magic_valid is asked only about kinds that have a
    // diagnostic area. The tag must match the type: a statement handle passed with the
    // connection's kind gives null, not an address computed with the wrong offset.
    if (k == nullptr || k->diag_offset < 0 || !hhead_magic_valid(handle, type))
        return nullptr;
    return reinterpret_cast<rvi_diag*>(static_cast<char*>(handle) + k->diag_offset);
}

// Control passes to the kind's public call, so the trace shows that call's name: kind 3 is
// recorded as rvi_alloc_stmt. Kind 7 has a row but no alloc, so it is refused like an unknown
// kind, with *out untouched.
srint2 rvi_alloc_handle(srint2 type, rhandle input, rhandle* out)
{
    const Kind* k = kind_row(type);
    if (k == nullptr || k->alloc == nullptr)
        return RVSQL_INVALID_HANDLE;
    return k->alloc(input, out);
}

// Only the kind is checked here, not whether the handle carries its tag; the handle goes on as
// given to the release call of the kind.
srint2 rvi_free_handle(srint2 type, rhandle handle)
{
    const Kind* k = kind_row(type);
    if (k == nullptr || k->release == nullptr)
        return RVSQL_INVALID_HANDLE;
    return k->release(handle);
}

srint2 rvi_alloc_env(rhenv* out)
{
    return rvi::trace::traced(
        "rvi_alloc_env", [&] { return rvi_alloc_env_inner(out); },
        [&](rvi::trace::Body& b, bool exit) {
            // The new handle exists only once the worker has run, so the entry record shows just
            // the address of the cell. At exit a null out prints a null handle instead of being
            // read through.
            if (exit)
                b.arg("rhenv*", "%p(%p)", static_cast<void*>(out), out != nullptr ? *out : nullptr);
            else
                b.arg("rhenv*", "%p", static_cast<void*>(out));
        });
}

srint2 rvi_free_env(rhenv env)
{
    // The exit record is written after the worker has released the handle. It may print the
    // pointer's value but must not read anything through it; the same holds for the other release
    // calls.
    return rvi::trace::traced(
        "rvi_free_env", [&] { return rvi_free_env_inner(env); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhenv", "%p", env); });
}

srint2 rvi_alloc_con(rhenv env, rhcon* out)
{
    return rvi::trace::traced(
        "rvi_alloc_con", [&] { return rvi_alloc_con_inner(env, out); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhenv", "%p", env);
            if (exit)
                b.arg("rhcon*", "%p(%p)", static_cast<void*>(out), out != nullptr ? *out : nullptr);
            else
                b.arg("rhcon*", "%p", static_cast<void*>(out));
        });
}

srint2 rvi_free_con(rhcon con)
{
    return rvi::trace::traced(
        "rvi_free_con", [&] { return rvi_free_con_inner(con); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhcon", "%p", con); });
}

srint2 rvi_alloc_stmt(rhcon con, rhstmt* out)
{
    return rvi::trace::traced(
        "rvi_alloc_stmt", [&] { return rvi_alloc_stmt_inner(con, out); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhcon", "%p", con);
            if (exit)
                b.arg("rhstmt*", "%p(%p)", static_cast<void*>(out), out != nullptr ? *out : nullptr);
            else
                b.arg("rhstmt*", "%p", static_cast<void*>(out));
        });
}

srint2 rvi_free_stmt(rhstmt stmt)
{
    // The application's release passes 1 as the second argument, while the cluster-parameter query
    // in login.cpp passes 0 for the statement it made itself.
    return rvi::trace::traced(
        "rvi_free_stmt", [&] { return rvi_free_stmt_inner(stmt, 1); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhstmt", "%p", stmt); });
}

srint2 rvi_alloc_desc(rhcon con, rhdesc* out)
{
    return rvi::trace::traced(
        "rvi_alloc_desc", [&] { return rvi_alloc_desc_inner(con, out); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhcon", "%p", con);
            // Here the parenthesised handle is printed at entry too, as a null pointer, whereas
            // the environment, connection and statement calls leave it out until exit. The locator
            // and bfile calls follow this form.
            b.arg("rhdesc*", "%p(%p)", static_cast<void*>(out), exit && out != nullptr ? *out : nullptr);
        });
}

srint2 rvi_free_desc(rhdesc desc)
{
    return rvi::trace::traced(
        "rvi_free_desc", [&] { return rvi_free_desc_inner(desc); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhdesc", "%p", desc); });
}

srint2 rvi_alloc_lob_locator(rhstmt stmt, rhloblctr* out)
{
    // The parent is a statement, so this allocation is serialised with the other calls on it; the
    // lock lasts until the exit record has been written.
    rvi::stmt::CallLock serial(stmt);
    return rvi::trace::traced(
        "rvi_alloc_lob_locator", [&] { return rvi_alloc_lob_locator_inner(stmt, out); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhstmt", "%p", stmt);
            b.arg("rhloblctr*", "%p(%p)", static_cast<void*>(out), exit && out != nullptr ? *out : nullptr);
        });
}

srint2 rvi_alloc_lob_locator2(rhcon con, rhloblctr* out)
{
    // The trace name is that of the statement form; the first argument line, rhcon instead of
    // rhstmt, shows which of the two was called.
    return rvi::trace::traced(
        "rvi_alloc_lob_locator", [&] { return rvi_alloc_lob_locator2_inner(con, out); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhcon", "%p", con);
            b.arg("rhloblctr*", "%p(%p)", static_cast<void*>(out), exit && out != nullptr ? *out : nullptr);
        });
}

srint2 rvi_free_lob_locator(rhloblctr lob)
{
    return rvi::trace::traced(
        "rvi_free_lob_locator", [&] { return rvi_free_lob_locator_inner(lob); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhloblctr", "%p", lob); });
}

srint2 rvi_alloc_bfile(rhcon con, rhbfile* out)
{
    return rvi::trace::traced(
        "rvi_alloc_bfile", [&] { return rvi_alloc_bfile_inner(con, out); },
        [&](rvi::trace::Body& b, bool exit) {
            b.arg("rhcon", "%p", con);
            b.arg("rhbfile*", "%p(%p)", static_cast<void*>(out), exit && out != nullptr ? *out : nullptr);
        });
}

srint2 rvi_free_bfile(rhbfile bf)
{
    return rvi::trace::traced(
        "rvi_free_bfile", [&] { return rvi_free_bfile_inner(bf); },
        [&](rvi::trace::Body& b, bool) { b.arg("rhbfile", "%p", bf); });
}


} // extern "C"

// Handle kinds: where each kind keeps its diagnostic area, and the generic allocation calls.

#include "api/handle.h"

#include "rvi/rvi_con.h"
#include "rvi/rvi_env.h"
#include "rvi/rvi_hhead.h"
#include "stmt/desc.h"
#include "stmt/lob_lctr.h"
#include "stmt/stmt.h"

#include <stddef.h>

namespace {

// One row per handle kind whose records are part of the library: where the record keeps
// its diagnostic area, and the public calls that allocate and free one.
struct Kind {
    ptrdiff_t diag_offset; // -1: no records of this kind yet
    srint2 (*alloc)(rhandle input, rhandle* out);
    srint2 (*release)(rhandle handle);
};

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

srint2 alloc_lob(rhandle input, rhandle* out)
{
    return rvi_alloc_lob_locator(input, out);
}

srint2 alloc_bfile(rhandle input, rhandle* out)
{
    return rvi_alloc_bfile(input, out);
}

// Object descriptors (kind 7) are made by describing an object type and are never
// allocated or freed through the generic calls; object records (kind 6) are not part of the
// library yet.
constexpr Kind kKinds[RVI_HNDL_KIND_MAX + 1] = {
    {-1, nullptr, nullptr},
    {static_cast<ptrdiff_t>(offsetof(rvi_env, diag)), alloc_env, rvi_free_env},
    {static_cast<ptrdiff_t>(offsetof(rvi_con, diag)), alloc_con, rvi_free_con},
    {static_cast<ptrdiff_t>(offsetof(rvi_stmt, diag)), alloc_stmt, rvi_free_stmt},
    {static_cast<ptrdiff_t>(offsetof(rvi_desc, diag)), alloc_desc, rvi_free_desc},
    {static_cast<ptrdiff_t>(offsetof(rvi_lob_lctr, diag)), alloc_lob, rvi_free_lob_locator},
    {-1, nullptr, nullptr},
    {-1, nullptr, nullptr},
    {static_cast<ptrdiff_t>(offsetof(rvi_bfile, diag)), alloc_bfile, rvi_free_bfile},
};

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
    if (k == nullptr || k->diag_offset < 0 || !hhead_magic_valid(handle, type))
        return nullptr;
    return reinterpret_cast<rvi_diag*>(static_cast<char*>(handle) + k->diag_offset);
}

srint2 rvi_alloc_handle(srint2 type, rhandle input, rhandle* out)
{
    const Kind* k = kind_row(type);
    if (k == nullptr || k->alloc == nullptr)
        return RVSQL_INVALID_HANDLE;
    return k->alloc(input, out);
}

srint2 rvi_free_handle(srint2 type, rhandle handle)
{
    const Kind* k = kind_row(type);
    if (k == nullptr || k->release == nullptr)
        return RVSQL_INVALID_HANDLE;
    return k->release(handle);
}

} // extern "C"

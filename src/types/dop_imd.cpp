// The intermediate form of values (see dop_imd.h).
#include "types/dop_imd.h"

#include <cstddef>
#include <cstring>

#include "types/dta_err.h"

using rvi::types::dta_push;
using rvi::types::ntype_is_str;

namespace {

// Where the value part of a fixed-width cell lies, and how long it is.
struct Part {
    // Counted from the start of dop_data, so a copy adds it to the cell's own address, not to that
    // of a member.
    size_t off;
    size_t size;
};

// {0, 0}: no intermediate form (strings are handled apart).
Part value_part(uint16_t type)
{
    // Both copy directions take their offset and length from this one choice, so they move the
    // same bytes. Callers recognise a type without a form by size 0, not by the offset.
    switch (type) {
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT:
        return {offsetof(dop_data, i.v), sizeof(int32_t)};
    case NTYPE_REAL:
        return {offsetof(dop_data, f.v), sizeof(float)};
    case NTYPE_BIGINT:
        return {offsetof(dop_data, l.v), sizeof(int64_t)};
    case NTYPE_DOUBLE:
        return {offsetof(dop_data, d.v), sizeof(double)};
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8:
        return {offsetof(dop_data, dec.v), sizeof(xdec)};
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_TIMESTAMP: case NTYPE_TIME_TZ: case NTYPE_DATETIME_TZ:
    case NTYPE_TIMESTAMP2: case NTYPE_DATETIME2_TZ:
        return {offsetof(dop_data, dt.v), sizeof(zvtime)};
    case NTYPE_IVYM:
        return {offsetof(dop_data, ym.v), sizeof(interval_ym)};
    case NTYPE_IVDT:
        return {offsetof(dop_data, ds.v), sizeof(interval_dt)};
    case NTYPE_ROWID:
        return {offsetof(dop_data, rowid.v), sizeof(zvrd)};
    default:
        return {0, 0};
    }
}

// Returns what dta_push gives, so a caller can log, push and leave in one return statement.
int32_t no_form(exec_env* env, const char* name, int32_t line)
{
    rvi::types::dta_internal_error_log(name, line);
    return dta_push(env, DTA_EC_INTERNAL, name);
}

} // namespace

extern "C" {

int32_t dop_to_imd(exec_env* env, rt_memobj* mo, const dop_data* cell, uint16_t type, void* imd)
{
    if (ntype_is_str(type)) {
        // The area must already be a valid nstr here, since the assign works on it as a string and
        // not as raw bytes.
        const int32_t rc = nstr_assign(env, mo, static_cast<nstr*>(imd), &cell->str);
        return rc < 0 ? dta_push(env, rc, "dop_to_imd") : 0;
    }
    const Part p = value_part(type);
    // The cell's status is not read: a NULL cell copies whatever its value bytes hold. The host
    // has to remember the NULL itself and come back through dop_null_from_imd.
    if (p.size > 0)
        memcpy(imd, reinterpret_cast<const char*>(cell) + p.off, p.size);
    return 0;
}

int32_t dop_from_imd(exec_env* env, rt_memobj* mo, dop_data* cell, uint16_t type, const void* imd)
{
    static const char kName[] = "dop_from_imd";
    if (ntype_is_str(type)) {
        nstr_clear(env, mo, &cell->str);
        const int32_t rc = nstr_assign(env, mo, &cell->str, static_cast<const nstr*>(imd));
        return rc < 0 ? dta_push(env, rc, kName) : 0;
    }
    const Part p = value_part(type);
    // Tested before the status is set, so a cell of a type without a form stays as it was.
    if (p.size == 0)
        return no_form(env, kName, __LINE__);
    cell->status = DOP_VALUE;
    memcpy(reinterpret_cast<char*>(cell) + p.off, imd, p.size);
    return 0;
}

int32_t dop_null_from_imd(exec_env* env, rt_memobj* mo, dop_data* cell, uint16_t type)
{
    if (ntype_is_str(type)) {
        nstr_clear(env, mo, &cell->str);
        cell->str.owner = nullptr;
        return 0;
    }
    if (value_part(type).size == 0)
        return no_form(env, "dop_null_from_imd", __LINE__);
    cell->status = DOP_NULL;
    // Other fixed-width types keep their old value bytes under the NULL status; a ROWID gets the
    // undefined value in place of a stale one.
    if (type == NTYPE_ROWID)
        cell->rowid.v = zvrd_undef_create();
    return 0;
}

} // extern "C"

// Statement attributes: the row array size (identifiers 9 and 27, the ARD's array size).  Every
// other identifier answers -70054 until the attribute table is part of the library.

#include "stmt/stmt_attr.h"

#include "rvi.h"
#include "rvi/rvi_con.h"
#include "stmt/fill_ard.h"

#include <stdint.h>
#include <string.h>

namespace {

constexpr int32_t kAttrRowsetSize = 9;
constexpr int32_t kAttrRowArraySize = 27;

bool is_array_size(int32_t attr)
{
    return attr == kAttrRowsetSize || attr == kAttrRowArraySize;
}

// The statement of a handle with its diagnostics cleared, for an identifier the table knows:
// 0, or the result to return.
int32_t enter(rhstmt handle, int32_t attr, rvi_stmt** out)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear(&stmt->diag);
    *out = stmt;
    return is_array_size(attr) ? 0 : rvi_stmt_fail(stmt, RVI_ERR_NOT_IMPLEMENTED);
}

} // namespace

extern "C" {

int32_t rvi_set_stmt_attr_inner(rhstmt handle, srint4 attr, rpointer value, srint4 len)
{
    (void)len;
    rvi_stmt* stmt = nullptr;
    if (const int32_t rc = enter(handle, attr, &stmt); rc != 0)
        return rc;
    const auto v = reinterpret_cast<intptr_t>(value);
    // A negative size would be kept as the largest 64-bit count and multiply into the sizes of
    // every array a block fetch touches: it is refused like 0.
    if (v <= 0)
        return rvi_stmt_fail(stmt, RVI_ERR_ATTRIBUTE_VALUE);
    stmt->cur_ard->array_size = static_cast<uint64_t>(v);
    return RVSQL_SUCCESS;
}

int32_t rvi_get_stmt_attr_inner(rhstmt handle, srint4 attr, rpointer value, srint4 buf_len, srint4* len)
{
    (void)buf_len;
    rvi_stmt* stmt = nullptr;
    if (const int32_t rc = enter(handle, attr, &stmt); rc != 0)
        return rc;
    if (value == nullptr)
        return rvi_stmt_fail(stmt, RVI_ERR_DATA_BUFFER);
    const uint64_t v = stmt->cur_ard->array_size;
    memcpy(value, &v, sizeof v);
    if (len != nullptr)
        *len = static_cast<srint4>(sizeof v);
    return RVSQL_SUCCESS;
}

} // extern "C"

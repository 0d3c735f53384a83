// Connection attributes: autocommit (102).  Every other identifier answers -70054 until the
// attribute table is part of the library.

#include "rvi/rvi_con_attr.h"

#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_tran.h"

#include <stdint.h>
#include <string.h>

namespace {

constexpr int32_t kAttrAutocommit = 102;

int32_t fail(rvi_con* con, int32_t code)
{
    rvi_con_add_rec(con, code, nullptr);
    return RVSQL_ERROR;
}

// Off: no transaction is open from here on.  On while logged in: what is open is committed
// first; when that fails the transaction's fate is unknown, which the caller learns from the
// warning, and autocommit is on all the same.
int32_t set_autocommit(rvi_con* con, intptr_t value)
{
    if (value != 0 && value != 1)
        return fail(con, RVI_ERR_ATTRIBUTE_VALUE);
    if (con->xa_active != 0)
        return fail(con, RVI_ERR_XA_AUTOCOMMIT);
    if (value == 0) {
        con->autocommit = 0;
        con->tran_clean = 1;
        return RVSQL_SUCCESS;
    }
    int32_t rc = RVSQL_SUCCESS;
    if (con->logged_in != 0) {
        int32_t c = rvi_commit_inner(con);
        if (c != RVSQL_SUCCESS && c != RVSQL_SUCCESS_WITH_INFO) {
            rvi_diag_add_rec(&con->diag, RVI_ERR_TRANSACTION_UNKNOWN, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL,
                             nullptr, con->cnvt.lang, con->cnvt.client_code);
            rc = RVSQL_SUCCESS_WITH_INFO;
        }
    }
    con->autocommit = 1;
    return rc;
}

} // namespace

extern "C" {

int32_t rvi_set_con_attr_inner(rhcon handle, srint4 attr, rpointer value, srint4 len)
{
    (void)len;
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear(&con->diag);
    if (attr == kAttrAutocommit)
        return set_autocommit(con, reinterpret_cast<intptr_t>(value));
    return fail(con, RVI_ERR_NOT_IMPLEMENTED);
}

int32_t rvi_get_con_attr_inner(rhcon handle, srint4 attr, rpointer value, srint4 buf_len, srint4* len)
{
    (void)buf_len;
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear(&con->diag);
    if (attr != kAttrAutocommit)
        return fail(con, RVI_ERR_NOT_IMPLEMENTED);
    if (value == nullptr)
        return fail(con, RVI_ERR_DATA_BUFFER);
    int32_t v = con->autocommit;
    memcpy(value, &v, sizeof v);
    if (len != nullptr)
        *len = static_cast<srint4>(sizeof v);
    return RVSQL_SUCCESS;
}

} // extern "C"

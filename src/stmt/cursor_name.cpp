// Setting and reading a statement's cursor name.

#include "stmt/cursor_name.h"

#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "stmt/rvi_req_stmt.h"
#include "util/ascii.h"
#include "stmt/rvi_stmt_hndl.h"
#include "util/str.h"

#include <string.h>
#include <strings.h>

namespace {

constexpr int16_t kNts = -3;

// A name the cursor has already: the first len characters of a held name, without regard to
// case.  A new name that is only a prefix of the held one is refused as well; callers know the
// call that way.
bool held(const char* cur, const char* name, size_t len)
{
    return cur[0] != '\0' && utl_ascii_ncasecmp(cur, name, len) == 0;
}

void keep(char* field, const char* name, size_t len)
{
    memcpy(field, name, len);
    field[len] = '\0';
}

} // namespace

extern "C" {

const char* rvi_get_cur_name_ptr(const rvi_stmt* stmt)
{
    return stmt->cur_name;
}

int32_t rvi_set_cursor_name_inner(void* handle, const char* name, int16_t len)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (name == nullptr || (len < 0 && len != kNts))
        return rvi_stmt_fail(stmt, RVI_ERR_PARAMETER_VALUE);
    // strnlen bounds the scan of a terminated name to one byte past the limit.
    size_t n = 0;
    if (len == kNts)
        n = strnlen(name, RVI_STMT_CUR_NAME_LEN + 1);
    else if (!rvi::util::terminated_len(name, static_cast<size_t>(len), 1, &n))
        return rvi_stmt_fail(stmt, RVI_ERR_PARAMETER_VALUE); // the name would be cut at its zero byte
    if (n > RVI_STMT_CUR_NAME_LEN)
        return rvi_stmt_fail(stmt, RVI_ERR_PARAMETER_VALUE);
    rvi_con* con = stmt->con;
    const bool split = con->rw_active == 1;
    if (n == 0 || held(stmt->cur_name, name, n) || (split && held(stmt->cur_name_other, name, n)))
        return rvi_stmt_fail(stmt, RVI_ERR_CURSOR_NAME_EXISTS);

    msgbuf* b = rvi_alloc_con_msgbuf(con);
    if (b == nullptr)
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    int32_t rc = rvi_req_set_cur_name(b, stmt, name, static_cast<int32_t>(n), 1);
    if (rc >= 0) {
        b->target = MSGBUF_TARGET_PRIMARY;
        rc = rvi_msg(con, b);
    }
    if (rc < 0) {
        rvi_release_con_msgbuf(con, b);
        return rvi_stmt_fail(stmt, rc);
    }
    rc = rvi_resp_nsimple(&stmt->diag, b, &con->cnvt);
    if (rc < 0) {
        rvi_release_con_msgbuf(con, b);
        return rc;
    }
    if (split) {
        uint8_t ok = 0;
        if (rvi_rw_syn_simple_op(con, &stmt->diag, b, &ok) < 0) {
            rvi_release_con_msgbuf(con, b);
            return RVSQL_ERROR;
        }
        // The message layer sets the name again on the other server when it goes there.
        stmt->cur_name_unsynced = ok != 0 ? 0 : 1;
    }
    rvi_release_con_msgbuf(con, b);
    // Under the list mutex too: an allocation reads the names of the connection's statements
    // there (no two statements are given one name by default).
    os_mutex2_enter(&con->list_mutex);
    keep(stmt->cur_name, name, n);
    if (split)
        keep(stmt->cur_name_other, name, n);
    os_mutex2_exit(&con->list_mutex);
    rvi_stmt_name_taken(stmt);
    return rc;
}

int32_t rvi_get_cursor_name_inner(void* handle, char* buf, int16_t buf_len, int16_t* out_len)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (buf == nullptr || buf_len < 0)
        return rvi_stmt_fail(stmt, RVI_ERR_PARAMETER_VALUE);
    const char* name = rvi_get_cur_name_ptr(stmt);
    const size_t n = strlen(name);
    int32_t rc = RVSQL_SUCCESS;
    if (n < static_cast<size_t>(buf_len)) {
        memcpy(buf, name, n + 1);
    } else {
        if (buf_len > 0)
            keep(buf, name, static_cast<size_t>(buf_len) - 1);
        rc = rvi_stmt_fail(stmt, RVI_WARN_STRING_TRUNCATE);
    }
    if (out_len != nullptr)
        *out_len = static_cast<int16_t>(n);
    return rc;
}

} // extern "C"

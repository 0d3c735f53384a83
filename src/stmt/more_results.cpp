// More results and the row count of a statement.

#include "stmt/more_results.h"

#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "stmt/fetch_cursor.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_rs.h"

namespace {

constexpr int64_t kNotExecuted = -99;

// The end of the results: the output phase when output values wait, else 100.
int32_t past_last(rvi_stmt* stmt)
{
    if (stmt->out_stream_ready == 1) {
        stmt->out_stream_on = 1;
        return RVSQL_PARAM_DATA_AVAILABLE;
    }
    return RVSQL_NO_DATA;
}

} // namespace

extern "C" {

int32_t rvi_more_results_low(rvi_stmt* handle, int16_t option)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    // The results still to come waited on a session a redirect replaced: they are gone, which is
    // no end of the results; the mark stays for the calls after this one.
    if (stmt->rs_switched != 0 && stmt->cursor_open == 0)
        return rvi_stmt_fail(stmt, RVI_ERR_SWITCHED);
    if (stmt->no_more_results == 1) {
        if (stmt->out_stream_ready == 1)
            return past_last(stmt);
        (void)rvi_close_cursor_inner(stmt); // nothing open is no failure here
        rvi_diag_clear_inl(&stmt->diag);
        return RVSQL_NO_DATA;
    }
    rvi_con* con = stmt->con;
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    if (b == nullptr)
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    rvi_req_more_result(b, stmt, option);
    // The next result is one the session of the execution holds: asked of that session alone.
    rvi_stmt_pin_to_exec(stmt, b);
    int32_t rc = rvi_msg(con, b);
    if (rc < 0) {
        rvi_release_con_msgbuf(con, b);
        if (rc == RVI_ERR_SWITCHED) {
            // This request met the switch: the results are given up here, as a redirect gives
            // up those of a statement no call holds.
            stmt_reset_for_close_cursor(stmt);
            stmt->rs_switched = 1;
        }
        return rvi_stmt_fail(stmt, rc);
    }
    rc = rvi_resp_more_result(stmt, b);
    rvi_release_con_msgbuf(con, b);
    if (rc == RVSQL_NO_DATA)
        return past_last(stmt);
    return rc;
}

int32_t rvi_more_results_inner(void* handle)
{
    return rvi_more_results_low(static_cast<rvi_stmt*>(handle), RVI_MORE_RESULTS_NEXT);
}

int32_t rvi_row_count_inner(void* handle, int64_t* rows)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (stmt->diag.row_count == kNotExecuted)
        return rvi_stmt_fail(stmt, RVI_ERR_FUNCTION_SEQUENCE);
    if (rows == nullptr)
        return RVSQL_SUCCESS;
    const int32_t rc = rvi_get_rows_affect(stmt, rows);
    return rc < 0 ? rvi_stmt_fail(stmt, rc) : rc;
}

} // extern "C"

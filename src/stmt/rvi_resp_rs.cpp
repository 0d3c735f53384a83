// Result sets: the cursor for a new result, descriptions and rows of a result, the cache
// section after them, and the fetch and more-results answers.

#include "stmt/rvi_resp_rs.h"

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_switch.h"
#include "stmt/cursor.h"
#include "stmt/resp_stmt.h"
#include "stmt/rowbuf.h"
#include "stmt/rs_cache.h"
#include "stmt/rvi_resp_prepare.h"

#include <atomic>

#include <string.h>

namespace {

constexpr uint32_t kOffForm = 43;
constexpr uint32_t kOffBatchCol = 44;
constexpr uint16_t kFcodeQuery = 1;
constexpr uint16_t kFcodeCall = 28;

void add_rec(rvi_stmt* stmt, int32_t code, const char* text = nullptr)
{
    rvi_resp_stmt_rec(stmt, code, text);
}

int32_t fail(rvi_stmt* stmt, int32_t code)
{
    rvi_resp_stmt_rec(stmt, code, nullptr);
    return -1;
}

int32_t library_filler(rvi_stmt* stmt, int64_t first, int64_t rows, const uint8_t* data, uint32_t len)
{
    return rvi_fill_cursor(stmt, first, rows, data, len);
}

std::atomic<rvi::resp_rs_detail::row_filler> g_filler{library_filler};

int32_t fill_rows(rvi_stmt* stmt, int64_t first, int64_t rows, const uint8_t* data, uint32_t len)
{
    return g_filler.load(std::memory_order_relaxed)(stmt, first, rows, data, len);
}

// The rows of the answer in buf from off on: the library's filler takes the answer's block over
// (rvi_fill_cursor_from_answer); a test's filler is handed the bytes as ever.
int32_t fill_answer_rows(rvi_stmt* stmt, int64_t first, int64_t rows, msgbuf* buf, uint32_t off)
{
    const rvi::resp_rs_detail::row_filler f = g_filler.load(std::memory_order_relaxed);
    if (f == library_filler)
        return rvi_fill_cursor_from_answer(stmt, first, rows, buf, off);
    return f(stmt, first, rows, buf->recv + off, buf->recv_len - off);
}

} // namespace

namespace rvi::resp_rs_detail {
void set_row_filler(row_filler fill)
{
    g_filler.store(fill != nullptr ? fill : library_filler, std::memory_order_relaxed);
}
} // namespace rvi::resp_rs_detail

extern "C" {

int32_t rvi_resp_init_cursor(rvi_stmt* stmt, const msgbuf* buf)
{
    if (stmt->cursor == nullptr) {
        stmt->cursor = static_cast<cursor*>(ri_malloc(&rvi_mem_mgmt, sizeof(cursor), __FILE__, __LINE__));
        if (stmt->cursor == nullptr)
            return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
        memset(stmt->cursor, 0, sizeof(cursor));
        rvi_init_cursor(stmt->cursor, RVI_RS_FORM_ROWS);
    }
    cursor* cur = stmt->cursor;
    const uint8_t form = buf->recv[kOffForm];
    // A cursor keeps whatever the last result left until it is set up again: release it by
    // the form it holds before it is laid out for the new one.
    rvi_reopen_cursor(cur, form);
    // Both batch forms carry the column of the rows' ROWIDs: the packed blocks of form 1 are
    // unpacked for the same readers (bookmarks among them) as those of form 2, and without the
    // column every bookmark of a form-1 result would read as zero.
    if (form != RVI_RS_FORM_ROWS)
        cur->held.bdta.rowid_col = static_cast<int16_t>(rvi_resp_le16(buf->recv + kOffBatchCol));
    stmt->rs_form = form;
    stmt->cursor_open = 1;
    stmt->rs_switched = 0;
    rvi_set_cursor_valid(cur, 1);
    return 0;
}

void rvi_close_failed_result(rvi_stmt* stmt)
{
    if (stmt->cursor != nullptr)
        rvi_deinit_cursor(stmt->cursor, stmt->rs_form);
    stmt->cursor_open = 0;
}

int32_t rvi_realloc_bdta_rs_buf(uint8_t** data, uint32_t* cap, uint32_t needed)
{
    const uint64_t want = static_cast<uint64_t>(needed) + RVI_BDTA_RS_SLACK;
    if (want > UINT32_MAX)
        return RVI_ERR_OUT_OF_MEMORY;
    auto* p = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, want, __FILE__, __LINE__));
    if (p == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    if (*data != nullptr)
        ri_free(&rvi_mem_mgmt, *data);
    *data = p;
    *cap = static_cast<uint32_t>(want);
    return RVI_WARN_SUCCESS;
}

int32_t rvi_resp_rs_rowbuf(int32_t svr, rvi_stmt* stmt, const msgbuf* buf, uint32_t recv_len,
                           uint16_t ncols, int64_t total, int32_t rows, int32_t end_off, uint32_t* off)
{
    const uint8_t* msg = buf->recv;
    if (recv_len > buf->recv_len || rows < 0 || end_off < 0)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    // A notice the server appended is none of the result's bytes.
    const uint32_t data_end = rvi_answer_data_end(msg, buf->recv_len);
    if (recv_len > data_end)
        recv_len = data_end;
    if (*off > recv_len)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    if (ncols != 0) {
        uint32_t used = 0;
        if (rvi_fill_ird_info_n(stmt, msg + *off, recv_len - *off, ncols, &used) != 0)
            return -1;
        *off += used;
    }
    if (rvi_create_lob_rs_if_necessary(stmt) != 0)
        return -1;
    if (stmt->cursor == nullptr)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    rvi_set_cursor_total_rows(stmt->cursor, total);
    // The row data ends where the header says, which must lie between the descriptions' end
    // and the bytes received.
    uint32_t end = recv_len;
    if (end_off != 0) {
        if (static_cast<uint32_t>(end_off) < *off || static_cast<uint32_t>(end_off) > recv_len)
            return fail(stmt, RVI_ERR_COMM_MESSAGE);
        end = static_cast<uint32_t>(end_off);
    }
    const uint32_t rows_at = *off;
    if (rows > 0) {
        int32_t rc = 0;
        if (stmt->rs_form == RVI_RS_FORM_ROWS)
            rc = fill_rows(stmt, 0, rows, msg + *off, end - *off);
        else
            rc = rvi_resp_rs_bdta_data(stmt, total, rows, msg + *off, end - *off);
        if (rc < 0)
            return -1;
        if (stmt->rs_form != RVI_RS_FORM_ROWS) {
            stmt->cursor->buf_first = 0;
            stmt->cursor->held.bdta.rows_recv += rows;
        }
        *off = end;
    }
    if (end_off == 0)
        return 0;
    // The cache section: a table count and one entry per table, checked whole before the
    // result is offered to the cache.
    *off = end;
    if (recv_len - *off < 2)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    const uint32_t tables = rvi_resp_le16(msg + *off);
    if (static_cast<uint64_t>(tables) * RVI_RS_CACHE_ENTRY_LEN > recv_len - *off - 2)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    rvi_rs_cache_offer(svr, stmt, msg + rows_at, end - rows_at, total, rows, msg + *off + 2,
                       static_cast<uint16_t>(tables));
    *off += 2 + tables * RVI_RS_CACHE_ENTRY_LEN;
    return 0;
}

int32_t rvi_resp_fetch(rvi_stmt* stmt, int64_t start, msgbuf* buf, int64_t* rows_out)
{
    int32_t rc = 0;
    *rows_out = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    const uint8_t* h = buf->recv;
    const int64_t total = rvi_resp_le64(h + 20);
    const int32_t rows = rvi_resp_le32(h + 28);
    if (rc == RVI_RC_NO_MORE_ROWS) {
        if (stmt->cursor != nullptr)
            rvi_set_cursor_total_rows(stmt->cursor, total);
        return RVSQL_NO_DATA;
    }
    if (rc < 0)
        return rvi_resp_stmt_server_err(stmt, buf, rc);
    if (rows < 0 || stmt->cursor == nullptr)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    if (rc > 0 && rc != RVI_WARN_BATCH_ROW_ERRORS && rvi_is_valid_warn_code(rc))
        add_rec(stmt, rc);
    if (rvi_cursor_rowbuf(stmt->cursor) == nullptr) {
        // A result in batch form answers a fetch with packed blocks.
        const int32_t taken = rvi_resp_fetch_bdta(stmt, buf);
        if (taken != 0)
            return taken;
        stmt->cursor->buf_first = start;
        stmt->cursor->held.bdta.rows_recv += rows;
        *rows_out = stmt->cursor->buf_rows;
        return 0;
    }
    // The answer may be handed over with its rows: nothing of buf is read after this.
    const int32_t filled = fill_answer_rows(stmt, start, rows, buf, MSG_HEAD_SIZE);
    if (filled < 0)
        return filled;
    *rows_out = rows;
    rvi_set_cursor_total_rows(stmt->cursor, total);
    return 0;
}

int32_t rvi_resp_fetch_bdta(rvi_stmt* stmt, msgbuf* buf)
{
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    const int64_t total = rvi_resp_le64(buf->recv + 20);
    const int32_t rows = rvi_resp_le32(buf->recv + 28);
    if (rc == 0 || rc == 100 || rc == 126) {
        // The blocks fill the body up to a notice the server appended.
        const uint32_t end = rvi_answer_data_end(buf->recv, buf->recv_len);
        if (rows < 0 || stmt->cursor == nullptr || end < MSG_HEAD_SIZE)
            return fail(stmt, RVI_ERR_COMM_MESSAGE);
        // The answer may be handed over with its blocks: nothing of buf is read after this.
        return rvi_resp_rs_bdta_answer(stmt, total, rows, buf, MSG_HEAD_SIZE, end - MSG_HEAD_SIZE);
    }
    if (rc == RVI_RC_NO_MORE_ROWS) {
        if (stmt->cursor != nullptr)
            rvi_set_cursor_total_rows(stmt->cursor, total);
        return RVSQL_NO_DATA;
    }
    if (rc < 0)
        return rvi_resp_stmt_server_err(stmt, buf, rc);
    return fail(stmt, RVI_ERR_COMM_MESSAGE);
}

int32_t rvi_resp_more_result(rvi_stmt* stmt, const msgbuf* buf)
{
    // The previous result is over on the server whatever this answer holds.
    if (stmt->cursor != nullptr)
        rvi_deinit_cursor(stmt->cursor, stmt->rs_form);
    stmt->cursor_open = 0;
    stmt->updatable = 0;
    rvi_reset_desc(&stmt->ird);
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    const uint8_t* h = buf->recv;
    const uint16_t fcode = rvi_sqlret2fcode(rvi_resp_le16(h + 20));
    stmt->last_fcode = fcode;
    if (stmt->diag.func_code == 0) // read under the call lock, like every writer of it
        rvi_diag_set_func_code(&stmt->diag, fcode);
    if (rc < 0)
        return rvi_resp_stmt_server_err(stmt, buf, rc);
    stmt->answer_serial = buf->serial; // the results from here on come from this answer
    if (rc == RVI_RC_NO_MORE_RESULT) {
        stmt->no_more_results = 1;
        stmt->exec_svr = -1;
        return RVSQL_NO_DATA;
    }
    if (rc > 0 && rc != RVI_WARN_BATCH_ROW_ERRORS && rvi_is_valid_warn_code(rc))
        add_rec(stmt, rc);
    rvi_diag_set_row_count(&stmt->diag, rvi_resp_le64(h + 24));
    stmt->updatable = h[34];
    const uint16_t ncols = rvi_resp_le16(h + 22);
    if ((fcode != kFcodeQuery && fcode != kFcodeCall) || ncols == 0)
        return 0;
    if (rvi_resp_init_cursor(stmt, buf) != 0)
        return -1;
    uint32_t off = MSG_HEAD_SIZE;
    const int32_t svr = buf->target == MSGBUF_TARGET_STANDBY ? 1 : 0;
    if (rvi_resp_rs_rowbuf(svr, stmt, buf, buf->recv_len, ncols, rvi_resp_le64(h + 24), rvi_resp_le32(h + 35),
                           0, &off) != 0) {
        rvi_close_failed_result(stmt);
        return -1;
    }
    return 0;
}

} // extern "C"

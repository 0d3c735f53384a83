// The statement record: defaults, pooling, release of run-time state and the resets before
// an execution, a prepare, after a close or a rollback.

#include "stmt/stmt.h"

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_hhead.h"
#include "stmt/cursor.h"
#include "stmt/exec_opt.h"
#include "stmt/fill_ard.h"
#include "stmt/rs_cache.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/stmt_lock.h"
#include "stmt/tran_text.h"

#include <stddef.h>
#include <stdint.h>

namespace {

// The one area of a statement record the store keeps as it is: the incarnation, which a cancel
// begun on an earlier handle of the record may still read, and the count of calls waiting for
// the call lock, which a call that found the statement released leaves (stmt/stmt_lock.h).
static_assert(offsetof(rvi_stmt, call_waiters) == offsetof(rvi_stmt, incarnation) + sizeof(uint64_t),
              "the incarnation and the waiting calls form one scratch area");
constexpr rvi_hndl_span kStmtScratch[] = {
    {offsetof(rvi_stmt, incarnation), sizeof(uint64_t) + sizeof(uint32_t)}};
constexpr size_t kStmtScratchN = sizeof kStmtScratch / sizeof kStmtScratch[0];

// The settings a new statement and a statement handed out of the pool start from.
void set_defaults(rvi_stmt* stmt)
{
    const rvi_con* con = stmt->con;
    stmt->cursor_type = 0;
    stmt->concurrency = 1;
    stmt->cursor_scrollable = 0;
    stmt->cursor_sensitivity = 0;
    stmt->enable_auto_ipd = 0;
    stmt->max_rows = con != nullptr ? rvi_con_whole64(&con->max_rows) : INT64_MAX;
    stmt->noscan = 0;
    stmt->query_timeout = con != nullptr ? rvi_con_whole64(&con->query_timeout) : 0;
    stmt->retrieve_data = 1;
    stmt->max_length = 0;
    stmt->metadata_id = 0;
    stmt->fetch_rows = con != nullptr ? con->stmt_msg_rows : 0;
    stmt->fetch_bookmark_ptr = nullptr;
    stmt->use_bookmarks = 0;
    stmt->cursor_open = 0;
    stmt->rs_switched = 0;
    stmt->seq_switched = 0;
    stmt->bulk_work = 0;
    stmt->prepared[0] = 0;
    stmt->prepared[1] = 0;
    stmt->exec_svr = -1;
    stmt->no_more_results = 1;
    stmt->updatable = 0;
    stmt->prepare_opt = 0;
    stmt->cur_of_stmt = nullptr;
    stmt->cur_of_svr = -1; // not positioned
    stmt->out_stream_ready = 0;
    stmt->out_stream_on = 0;
    stmt->out_stream_param = -1;
    stmt->rs_form = rvi_stmt_con_rs_form(stmt);
    stmt->last_fcode = 0;
    stmt->prepare_flag = 0;
    stmt->code_page = con != nullptr ? con->cnvt.client_code : 0;
    stmt->exec_opt_byte = 0;
    stmt->exec_opt_word = 0;
    // A statement handed out of the pool starts over: nothing kept from its settings holds.
    rvi_stmt_settings_changed(stmt);
}

void init_descs(rvi_stmt* stmt)
{
    rvi_init_desc(&stmt->ird, stmt, RVI_DESC_IRD);
    rvi_init_desc(&stmt->ipd, stmt, RVI_DESC_IPD);
    rvi_init_desc(&stmt->ard, stmt, RVI_DESC_ARD);
    rvi_init_desc(&stmt->apd, stmt, RVI_DESC_APD);
    rvi_init_desc(&stmt->fe_ipd, stmt, RVI_DESC_IPD);
    rvi_init_desc(&stmt->fe_apd, stmt, RVI_DESC_APD);
    stmt->cur_apd = &stmt->apd;
    stmt->cur_ard = &stmt->ard;
}

void deinit_descs(rvi_stmt* stmt)
{
    rvi_deinit_desc(&stmt->ird);
    rvi_deinit_desc(&stmt->ipd);
    rvi_deinit_desc(&stmt->ard);
    rvi_deinit_desc(&stmt->apd);
    rvi_deinit_desc(&stmt->fe_ipd);
    rvi_deinit_desc(&stmt->fe_apd);
}

// Takes the statement off the explicit descriptors it uses and points it at its own ARD and
// APD again, so that it keeps no reference to a descriptor that may be freed meanwhile.
void leave_explicit_descs(rvi_stmt* stmt)
{
    if (stmt->cur_apd != nullptr && stmt->cur_apd->kind == RVI_DESC_EXPLICIT)
        rvi_desc_detach_stmt(stmt->cur_apd, stmt, 0);
    if (stmt->cur_ard != nullptr && stmt->cur_ard->kind == RVI_DESC_EXPLICIT)
        rvi_desc_detach_stmt(stmt->cur_ard, stmt, 1);
    stmt->cur_apd = &stmt->apd;
    stmt->cur_ard = &stmt->ard;
}

void sql_to_inline(rvi_stmt* stmt)
{
    rvi_stmt_text_changed(stmt);
    if (stmt->sql != nullptr && stmt->sql != stmt->sql_inline)
        ri_free(&rvi_mem_mgmt, stmt->sql);
    stmt->sql_inline[0] = '\0';
    stmt->sql = stmt->sql_inline;
    stmt->sql_cap = RVI_STMT_SQL_INLINE;
}

void free_out_data(rvi_stmt* stmt)
{
    if (stmt->out_data != nullptr)
        ri_free(&rvi_mem_mgmt, stmt->out_data);
    stmt->out_data = nullptr;
    stmt->out_data_len = 0;
}

void drop_ird_kept(rvi_stmt* stmt)
{
    if (stmt->ird_kept.bytes != nullptr)
        ri_free(&rvi_mem_mgmt, stmt->ird_kept.bytes);
    stmt->ird_kept = rvi_ird_kept{};
}

// A new text's prepare leaves an IRD filled from kept descriptions standing with no columns
// (rvi_ird_kept.parked): an answer that brings the same descriptions takes the records back as
// they are, any other answer resets them first.  Any other IRD is reset.
void reset_ird_for_reprepare(rvi_stmt* stmt)
{
    rvi_desc* ird = &stmt->ird;
    rvi_ird_kept& k = stmt->ird_kept;
    if (k.bytes == nullptr || k.gen != ird->gen || ird->count != k.count || k.count == 0) {
        rvi_reset_desc(ird);
        return;
    }
    rvi_reset_desc_ids_for_fetch(ird); // records as a fill makes them
    ird->count = 0;
    rvi_desc_touch(ird);
    k.parked = ird->gen;
}

void destroy_opt(rvi_stmt* stmt)
{
    if (stmt->opt != nullptr)
        rvi_destroy_exec_direct_opt(stmt->opt);
    stmt->opt = nullptr;
}

} // namespace

extern "C" {

uint8_t rvi_stmt_tran_text(rvi_stmt* stmt)
{
    // Kept for the text as long as the buffer holds it: every writer of the buffer clears it
    // (rvi_stmt_text_changed), and a text that is not the statement's own (swapped in for one
    // request) is never the one it was kept for.
    if (stmt->tran_text_of == nullptr || stmt->tran_text_of != stmt->sql) {
        stmt->tran_text = rvi_tran_text_of(stmt->sql);
        stmt->tran_text_of = stmt->sql;
    }
    return stmt->tran_text;
}

int32_t rvi_init_stmt(rvi_con* con, rvi_stmt* stmt)
{
    stmt->con = con;
    rvi_stmt_set_valid(stmt, 1);
    stmt->svr_id[0] = RVI_STMT_ID_NONE;
    stmt->svr_id[1] = RVI_STMT_ID_NONE;
    stmt->id_gen = 0;
    stmt->desc_fmt = 0;
    stmt->cur_name_unsynced = 0;
    stmt->sql_inline[0] = '\0';
    stmt->sql = stmt->sql_inline;
    stmt->sql_cap = RVI_STMT_SQL_INLINE;
    rvi_stmt_text_changed(stmt);
    stmt->from_rs_cache = 0;
    rvi_rs_cache_mark_replayed(stmt, 0);
    stmt->exec_row_off = 0;
    stmt->cached_param_count = 0;
    stmt->svr_params = 0;
    stmt->settings_gen = 0;
    set_defaults(stmt);
    rvi_init_batch_info_inl(&stmt->batch_info);
    stmt->cvt_buf = nullptr;
    stmt->opt = nullptr;
    rvi_init_diag(&stmt->diag, RVSQL_HANDLE_STMT, stmt);
    ri_create_mutex(&rvi_mem_mgmt, &stmt->diag_mutex, __FILE__, __LINE__);
    rvi_diag_set_guard(&stmt->diag, &stmt->diag_mutex);
    rvi_stmt_lock_init(stmt);
    init_descs(stmt);
    stmt->fe_bits = nullptr;
    stmt->fe_bits_len = 0;
    stmt->dae_plan_sent = 0;
    stmt->svr_lob_made = 0;
    stmt->dyn = nullptr;
    stmt_init_bulk_op_info(&stmt->bulk);
    stmt->cursor = nullptr;
    stmt->fetch_plan = nullptr;
    stmt->ird_kept = rvi_ird_kept{};
    stmt->req_kept = nullptr;
    stmt->bind_checked = rvi_bind_checked{};
    stmt->cur_name[0] = '\0';
    stmt->cur_name_other[0] = '\0';
    stmt->out_data = nullptr;
    stmt->out_data_len = 0;
    stmt->add_batch = nullptr;
    stmt->internal_exec = 0;
    stmt->retry_ok = 1;
    stmt->quote_replace = con != nullptr ? con->attr_12427 : 0;
    stmt->lnk = rvi_lnk{nullptr, nullptr};
    stmt->pool_lnk = rvi_lnk{nullptr, nullptr};
    stmt->apd_lnk = rvi_lnk{nullptr, nullptr};
    stmt->ard_lnk = rvi_lnk{nullptr, nullptr};
    hhead_set_magic(stmt, RVSQL_HANDLE_STMT); // last: valid only when complete
    return RVI_WARN_SUCCESS;
}

void rvi_reset_stmt_for_pool(rvi_stmt* stmt)
{
    set_defaults(stmt);
    rvi_reset_batch_info_inl(&stmt->batch_info);
    // Run-time state was released by rvi_clear_stmt_rt_info; releasing again finds nothing
    // and keeps a pooled record from holding blocks even if a caller skipped it.
    rvi_diag_clear_inl(&stmt->diag);
    rvi_deinit_diag(&stmt->diag);
    os_mutex2* guard = stmt->diag.guard;
    rvi_init_diag(&stmt->diag, RVSQL_HANDLE_STMT, stmt);
    rvi_diag_set_guard(&stmt->diag, guard); // the record's mutex stays with it in the pool
    leave_explicit_descs(stmt);
    // The descriptors stay released (untagged) while the statement is pooled: the handles the
    // application took of them are refused like the statement's own until the pool hands the
    // statement out again (rvi_stmt_from_pool), which makes them new.
    deinit_descs(stmt);
    rvi_free_fe_flag(stmt);
    hhead_bzero(stmt); // the application's old handle is refused until the pool hands it out
}

void rvi_stmt_from_pool(rvi_stmt* stmt)
{
    const rvi_con* con = stmt->con;
    stmt->code_page = con->cnvt.client_code;
    stmt->quote_replace = con->attr_12427;
    init_descs(stmt);
    rvi_stmt_cancels_open(stmt); // a new incarnation: cancels begun on the old handle miss it
    hhead_set_magic(stmt, RVSQL_HANDLE_STMT);
}

void rvi_clear_stmt_rt_info(rvi_stmt* stmt)
{
    rvi_diag_clear_inl(&stmt->diag); // also the execution's message and plan texts
    rvi_deinit_diag(&stmt->diag);
    deinit_descs(stmt);
    rvi_free_fe_flag(stmt);
    leave_explicit_descs(stmt);
    rvi_destroy_stmt_dyn_info(stmt);
    rvi_destroy_cursor(&stmt->cursor, stmt->rs_form);
    rvi_free_fetch_plan(stmt);
    drop_ird_kept(stmt);
    rvi_free_req_kept(stmt);
    stmt->rs_form = rvi_stmt_con_rs_form(stmt);
    stmt->prepare_flag = 0;
    if (stmt->bulk.active != 0)
        stmt_destory_bulk_op_info(stmt);
    destroy_opt(stmt);
    free_out_data(stmt);
    rvi_free_add_batch_info(stmt->add_batch);
    stmt->add_batch = nullptr;
    rvi_destroy_cnvt_rowbuf(stmt);
    // The row array of the executed-row counter would otherwise outlive a freed statement.
    rvi_reset_batch_info_inl(&stmt->batch_info);
    sql_to_inline(stmt);
    stmt->dae_plan_sent = 0;
    stmt->svr_lob_made = 0;
    stmt->exec_opt_byte = 0;
    stmt->from_rs_cache = 0;
    stmt->exec_opt_word = 0;
    stmt->cached_param_count = 0;
}

void rvi_free_stmt_low(rvi_stmt* stmt)
{
    hhead_bzero(stmt);
    if (stmt->diag.guard == &stmt->diag_mutex) { // made by rvi_init_stmt
        rvi_diag_set_guard(&stmt->diag, nullptr);
        ri_free_mutex(&rvi_mem_mgmt, &stmt->diag_mutex);
    }
    rvi_stmt_lock_free(stmt); // let go when the releasing call holds it
    rvi_stmt_cancels_close(stmt); // shut already, unless it never was a handle
    rvi_stmt_waiters_gone(stmt); // the calls that queued for the lock find it released and leave
    rvi_hndl_rec_release_scratch(RVSQL_HANDLE_STMT, stmt, sizeof(rvi_stmt), kStmtScratch, kStmtScratchN);
}

rvi_stmt* rvi_stmt_rec_alloc(void)
{
    return static_cast<rvi_stmt*>(
        rvi_hndl_rec_alloc_keep(RVSQL_HANDLE_STMT, sizeof(rvi_stmt), kStmtScratch, kStmtScratchN));
}

void stmt_init_prepared_flag(rvi_stmt* stmt)
{
    stmt->prepared[0] = 0;
    stmt->prepared[1] = 0;
}

void stmt_set_cur_svr_prepared(rvi_stmt* stmt, int32_t svr)
{
    stmt->prepared[svr == 0 ? 0 : 1] = 1;
}

int32_t stmt_is_prepared(const rvi_stmt* stmt)
{
    return stmt->prepared[0] != 0 || stmt->prepared[1] != 0 ? 1 : 0;
}

int32_t rvi_stmt_get_stmtid(const rvi_stmt* stmt, int32_t svr)
{
    if (svr != 0 && svr != 1)
        return RVI_STMT_ID_NONE;
    return stmt->svr_id[svr];
}

void rvi_stmt_pin_to_exec(const rvi_stmt* stmt, msgbuf* buf)
{
    if (stmt->exec_svr == MSGBUF_TARGET_PRIMARY || stmt->exec_svr == MSGBUF_TARGET_STANDBY)
        msgbuf_pin(buf, stmt->exec_svr, stmt->id_gen);
}

void stmt_reset_for_rollback(rvi_stmt* stmt)
{
    stmt->cursor_open = 0;
    stmt->rs_switched = 0;
    stmt->seq_switched = 0;
    stmt->exec_svr = -1;
    stmt->no_more_results = 1;
}

} // extern "C"

namespace {

// The reset of a close, a prepare and an execution.  An execution's own (for_exec) keeps a
// conversion buffer of the first size for the request it builds next, emptied: the other
// resets give it back to the connection (rvi_destroy_cnvt_rowbuf), from where the request
// would take it again at once.  Either way the statement holds it from its request until its
// next reset, as it did.
void reset_cmn(rvi_stmt* stmt, bool for_exec)
{
    stmt->svr_lob_made = 0;
    stmt->cursor_open = 0;
    stmt->rs_switched = 0;
    stmt->seq_switched = 0;
    rvi_rs_cache_mark_replayed(stmt, 0);
    stmt->exec_svr = -1;
    stmt->no_more_results = 1;
    stmt->updatable = 0;
    stmt->out_stream_ready = 0;
    stmt->out_stream_on = 0;
    stmt->out_stream_param = -1;
    stmt->retry_ok = 1;
    free_out_data(stmt);
    // Every execution passes here: what it finds already empty costs no call.
    if (stmt->cursor != nullptr && !rvi_cursor_at_rest(stmt->cursor))
        rvi_deinit_cursor(stmt->cursor, stmt->rs_form);
    // The fetch plan stays: an execution after execution of the same query is filled by it as
    // long as the descriptions, the binding and the settings it was made for stand (its gens).
    stmt->rs_form = rvi_stmt_con_rs_form(stmt);
    stmt->prepare_flag = 0;
    if (cnvt_rowbuf* cvt = stmt->cvt_buf; cvt != nullptr) {
        if (for_exec && cvt->cap == RVI_CNVT_ROWBUF_INIT) {
            cvt->used = 0;
            cvt->row_start = 0;
        } else {
            rvi_destroy_cnvt_rowbuf(stmt);
        }
    }
    if (stmt->add_batch != nullptr)
        rvi_clear_add_batch_info(stmt->add_batch);
    if (stmt->dyn != nullptr)
        rvi_destroy_stmt_dyn_info(stmt);
    rvi_reset_batch_info_inl(&stmt->batch_info);
    if (stmt->bulk.active != 0)
        stmt_destory_bulk_op_info(stmt);
}

void reset_close_cursor(rvi_stmt* stmt, bool for_exec)
{
    reset_cmn(stmt, for_exec);
    // A descriptor left clean at its gen (an execution without output or get-data since) is
    // not walked, nor called for.
    if (!rvi_desc_ids_clean(&stmt->ipd))
        rvi_reset_desc_ids_for_fetch(&stmt->ipd);
    if (!rvi_desc_ids_clean(&stmt->ird))
        rvi_reset_desc_ids_for_fetch(&stmt->ird);
    if (rvi_stmt_fe_mode(stmt) && !rvi_desc_ids_clean(&stmt->fe_ipd))
        rvi_reset_desc_ids_for_fetch(&stmt->fe_ipd);
}

} // namespace

extern "C" {

void stmt_reset_for_close_prepare_cmn(rvi_stmt* stmt)
{
    reset_cmn(stmt, false);
}

void stmt_reset_for_close_cursor(rvi_stmt* stmt)
{
    reset_close_cursor(stmt, false);
}

void stmt_reset_for_exec(rvi_stmt* stmt)
{
    reset_close_cursor(stmt, true);
}

void stmt_reset_for_prepare_low(rvi_stmt* stmt)
{
    stmt_reset_for_prepare_keep_binds(stmt);
    if (stmt->opt != nullptr)
        rvi_reset_exec_direct_opt(stmt);
    if (rvi_stmt_fe_mode(stmt))
        rvi_reset_desc(&stmt->fe_apd);
}

void stmt_reset_for_prepare_keep_binds(rvi_stmt* stmt)
{
    stmt_reset_for_close_prepare_cmn(stmt);
    stmt->dae_plan_sent = 0;
    stmt->cur_of_stmt = nullptr;
    stmt->cur_of_svr = -1; // not positioned
    stmt->from_rs_cache = 0;
    stmt->cached_param_count = 0;
    stmt->svr_params = 0;
    stmt_reset_for_reprepare(stmt);
}

void stmt_reset_for_reprepare(rvi_stmt* stmt)
{
    rvi_reset_desc(&stmt->ipd);
    reset_ird_for_reprepare(stmt);
    if (rvi_stmt_fe_mode(stmt)) {
        rvi_reset_desc(&stmt->fe_ipd);
        rvi_reset_fe_flag(stmt);
    }
}

void stmt_reset_for_prepare(rvi_stmt* stmt)
{
    stmt_reset_for_prepare_low(stmt);
    stmt_init_prepared_flag(stmt);
    // A grown buffer up to 1,024 bytes is kept for the next text; a larger one goes back.
    if (stmt->sql != stmt->sql_inline && stmt->sql_cap > RVI_STMT_SQL_KEEP)
        sql_to_inline(stmt);
}

void rvi_stmt_add_rec(rvi_stmt* stmt, int32_t code, int32_t col, int64_t row)
{
    const rvi_con* con = stmt->con;
    rvi_diag_add_rec(&stmt->diag, code, rvi_diag_row(row), col, nullptr, con->cnvt.lang, con->cnvt.client_code);
}

void rvi_stmt_settings_changed(rvi_stmt* stmt)
{
    ++stmt->settings_gen;
}

int32_t rvi_stmt_fail(rvi_stmt* stmt, int32_t code)
{
    rvi_stmt_add_rec(stmt, code, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
    return code > 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_ERROR;
}

int32_t rvi_stmt_fail_no_result(rvi_stmt* stmt, int32_t code)
{
    return rvi_stmt_fail(stmt, stmt->rs_switched != 0 ? RVI_ERR_SWITCHED : code);
}

int32_t rvi_stmt_fail_no_seq(rvi_stmt* stmt, int32_t code)
{
    return rvi_stmt_fail(stmt, stmt->seq_switched != 0 ? RVI_ERR_SWITCHED : code);
}

} // extern "C"

// The statement record: defaults, pooling, release of run-time state, the resets, the
// prepared state per server and the field-encryption bits.

#include "api/handle.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_handle.h"
#include "stmt/cursor.h"
#include "stmt/exec_opt.h"
#include "stmt/stmt.h"
#include "stmt_fixture.h"

#include <gtest/gtest.h>

#include <string.h>

namespace rvi_t_stmt_test { // own names: the test programs are unity builds

namespace {

using Stmt = stmttest::ConFixture;

uint8_t* heap_bytes(size_t n)
{
    auto* p = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, n, __FILE__, __LINE__));
    memset(p, 0x5A, n);
    return p;
}

TEST_F(Stmt, NewStatementDefaults)
{
    con_->max_rows = 500;
    con_->query_timeout = 30;
    con_->stmt_msg_rows = 640; // the login answer's default of the fetch budget
    con_->cnvt.client_code = 10;
    con_->attr_12427 = 1;
    con_->svr->key.result_form = 2;
    rvi_stmt* s = new_stmt();
    EXPECT_EQ(hhead_magic_valid(s, RVSQL_HANDLE_STMT), 1);
    EXPECT_EQ(s->con, con_);
    EXPECT_EQ(s->valid, 1);
    EXPECT_EQ(s->svr_id[0], -1);
    EXPECT_EQ(s->svr_id[1], -1);
    EXPECT_EQ(rvi_stmt_get_stmtid(s, 0), -1);
    EXPECT_EQ(s->sql, s->sql_inline);
    EXPECT_EQ(s->sql_cap, 256u);
    EXPECT_STREQ(s->sql, "");
    EXPECT_EQ(s->cur_apd, &s->apd);
    EXPECT_EQ(s->cur_ard, &s->ard);
    // The six descriptors: kind, owner, tag.
    struct {
        const rvi_desc* d;
        uint32_t kind;
    } descs[] = {{&s->ird, 1}, {&s->ipd, 2}, {&s->ard, 3}, {&s->apd, 4}, {&s->fe_ipd, 2}, {&s->fe_apd, 4}};
    for (const auto& d : descs) {
        EXPECT_EQ(d.d->kind, d.kind);
        EXPECT_EQ(d.d->owner, s);
        EXPECT_EQ(d.d->count, 0);
        EXPECT_EQ(d.d->array_size, 1u);
        EXPECT_EQ(hhead_magic_valid(d.d, RVSQL_HANDLE_DESC), 1);
    }
    // Attributes and run-time state.
    EXPECT_EQ(s->cursor_type, 0);
    EXPECT_EQ(s->concurrency, 1);
    EXPECT_EQ(s->retrieve_data, 1);
    EXPECT_EQ(s->max_rows, 500);
    EXPECT_EQ(s->query_timeout, 30);
    EXPECT_EQ(s->fetch_rows, 640);
    EXPECT_EQ(s->code_page, 10);
    EXPECT_EQ(s->quote_replace, 1);
    EXPECT_EQ(s->rs_form, 2);
    EXPECT_EQ(s->cursor_open, 0);
    EXPECT_EQ(s->no_more_results, 1);
    EXPECT_EQ(s->retry_ok, 1);
    EXPECT_EQ(s->exec_svr, -1);
    EXPECT_EQ(s->out_stream_param, -1);
    EXPECT_EQ(stmt_is_prepared(s), 0);
    EXPECT_EQ(s->cursor, nullptr);
    EXPECT_EQ(s->cvt_buf, nullptr);
    EXPECT_EQ(s->dyn, nullptr);
    EXPECT_EQ(s->bulk.active, 0);
    EXPECT_EQ(s->bulk.kind, -1);
    EXPECT_EQ(s->bulk.cur_row, -1);
    EXPECT_EQ(s->bulk.saved_off, -1);
    // The statement's diagnostic area answers through the handle kind table.
    EXPECT_EQ(rvi_hndl_get_diag(RVSQL_HANDLE_STMT, s), &s->diag);
    EXPECT_EQ(rvi_hndl_get_diag(RVSQL_HANDLE_DESC, &s->ird), &s->ird.diag);
    EXPECT_EQ(s->diag.hndl_type, RVSQL_HANDLE_STMT);
}

TEST_F(Stmt, PreparedStatePerServerAndStatementIds)
{
    rvi_stmt* s = new_stmt();
    s->svr_id[0] = 11;
    s->svr_id[1] = 22;
    struct {
        int32_t svr;
        int32_t id;
    } ids[] = {{0, 11}, {1, 22}, {2, -1}, {-1, -1}};
    for (const auto& r : ids)
        EXPECT_EQ(rvi_stmt_get_stmtid(s, r.svr), r.id) << r.svr;
    stmt_set_cur_svr_prepared(s, 1);
    EXPECT_EQ(s->prepared[0], 0);
    EXPECT_EQ(s->prepared[1], 1);
    EXPECT_EQ(stmt_is_prepared(s), 1);
    stmt_init_prepared_flag(s);
    EXPECT_EQ(stmt_is_prepared(s), 0);
    stmt_set_cur_svr_prepared(s, 7); // any non-zero server is the other one
    EXPECT_EQ(s->prepared[1], 1);
    stmt_set_cur_svr_prepared(s, 0);
    EXPECT_EQ(s->prepared[0], 1);
}

TEST_F(Stmt, PoolResetKeepsServerIdsNameAndLinksAndRefusesTheOldHandle)
{
    rvi_stmt* s = new_stmt();
    s->svr_id[0] = 7;
    strcpy(s->cur_name, "ZV7CUR7");
    s->cursor_type = 3;
    s->concurrency = 2;
    s->max_rows = 9;
    s->metadata_id = 1;
    s->use_bookmarks = 1;
    s->cursor_open = 1;
    s->prepared[0] = 1;
    s->exec_svr = 1;
    s->no_more_results = 0;
    s->out_stream_param = 3;
    s->prepare_flag = 5;
    s->exec_opt_word = 77;
    ASSERT_EQ(rvi_set_desc_count(&s->ird, 3), RVI_WARN_SUCCESS);
    rvi_diag_add_rec(&s->diag, RVI_ERR_OUT_OF_MEMORY, -1, -1, nullptr, 1, 1);
    rvi_lnk links = s->lnk;

    rvi_clear_stmt_rt_info(s);
    rvi_reset_stmt_for_pool(s);

    EXPECT_EQ(hhead_magic_valid(s, RVSQL_HANDLE_STMT), 0);
    EXPECT_EQ(rvi_hndl_get_diag(RVSQL_HANDLE_STMT, s), nullptr);
    EXPECT_EQ(s->svr_id[0], 7);
    EXPECT_STREQ(s->cur_name, "ZV7CUR7");
    EXPECT_EQ(s->lnk.prev, links.prev);
    EXPECT_EQ(s->lnk.next, links.next);
    EXPECT_EQ(s->sql, s->sql_inline);
    EXPECT_EQ(s->cursor_type, 0);
    EXPECT_EQ(s->concurrency, 1);
    EXPECT_EQ(s->max_rows, INT64_MAX);
    EXPECT_EQ(s->metadata_id, 0);
    EXPECT_EQ(s->use_bookmarks, 0);
    EXPECT_EQ(s->cursor_open, 0);
    EXPECT_EQ(stmt_is_prepared(s), 0);
    EXPECT_EQ(s->exec_svr, -1);
    EXPECT_EQ(s->no_more_results, 1);
    EXPECT_EQ(s->out_stream_param, -1);
    EXPECT_EQ(s->prepare_flag, 0);
    EXPECT_EQ(s->exec_opt_word, 0u);
    EXPECT_EQ(s->ird.chunks, nullptr);
    EXPECT_EQ(s->diag.count, 0);
    EXPECT_EQ(s->cur_apd, &s->apd);
    EXPECT_EQ(s->fe_bits, nullptr);
    // Its descriptors are refused with it while it is pooled.
    for (rvi_desc* d : {&s->ird, &s->ipd, &s->ard, &s->apd, &s->fe_ipd, &s->fe_apd})
        EXPECT_EQ(hhead_magic_valid(d, RVSQL_HANDLE_DESC), 0);
    // Handed out again: the tags come back and the record is a working statement with empty
    // descriptors.
    rvi_stmt_from_pool(s);
    EXPECT_EQ(rvi_hndl_get_diag(RVSQL_HANDLE_STMT, s), &s->diag);
    EXPECT_EQ(rvi_hndl_get_diag(RVSQL_HANDLE_DESC, &s->ird), &s->ird.diag);
    EXPECT_EQ(s->ird.count, 0);
    EXPECT_EQ(s->ird.chunks, nullptr);
    EXPECT_EQ(s->cur_ard, &s->ard);
}

TEST_F(Stmt, ReleaseOfRunTimeStateIsCompleteAndRepeatable)
{
    con_->attr_12428 = 1;
    rvi_stmt* s = new_stmt();
    ASSERT_EQ(rvi_set_desc_count(&s->ird, 2), RVI_WARN_SUCCESS);
    auto* r1 = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 1));
    r1->is_lob = 1;
    r1->lob = rvi_alloc_lob_info();
    ASSERT_EQ(rvi_alloc_cnvt_rowbuf(s), RVI_WARN_SUCCESS);
    ASSERT_EQ(rvi_create_stmt_dyn_info(s), 0);
    s->dyn->msg = rvi_alloc_con_msgbuf(con_);
    ASSERT_NE(s->dyn->msg, nullptr);
    ASSERT_EQ(rvi_stmt_init_fe_flag(s, 3), 0);
    s->out_data = heap_bytes(40);
    s->batch_info.rows = reinterpret_cast<uint64_t*>(heap_bytes(64));
    s->add_batch = static_cast<rvi_add_batch_info*>(
        ri_malloc(&rvi_mem_mgmt, sizeof(rvi_add_batch_info), __FILE__, __LINE__));
    rvi_init_add_batch_info(s->add_batch);
    s->cursor = static_cast<cursor*>(ri_malloc(&rvi_mem_mgmt, sizeof(cursor), __FILE__, __LINE__));
    rvi_init_cursor(s->cursor, 0);
    s->sql = reinterpret_cast<char*>(heap_bytes(600));
    s->sql[0] = '\0';
    s->sql_cap = 600;
    s->diag.msg_text = reinterpret_cast<char*>(heap_bytes(10));
    s->dae_plan_sent = 1;
    s->from_rs_cache = 1;
    // Buffers in use: the busy ones but the one kept for the next call.
    const auto in_use = [this] { return con_->msgbuf_busy.count - (con_->msgbuf_kept != nullptr ? 1 : 0); };
    const int32_t busy_before = in_use();

    rvi_clear_stmt_rt_info(s);
    EXPECT_EQ(in_use(), busy_before - 1); // the pending request went back
    EXPECT_EQ(s->ird.chunks, nullptr);
    EXPECT_EQ(s->cvt_buf, nullptr);
    EXPECT_EQ(s->dyn, nullptr);
    EXPECT_EQ(s->fe_bits, nullptr);
    EXPECT_EQ(s->fe_bits_len, 0);
    EXPECT_EQ(s->out_data, nullptr);
    EXPECT_EQ(s->batch_info.rows, nullptr);
    EXPECT_EQ(s->add_batch, nullptr);
    EXPECT_EQ(s->cursor, nullptr);
    EXPECT_EQ(s->sql, s->sql_inline);
    EXPECT_EQ(s->sql_cap, 256u);
    EXPECT_EQ(s->diag.msg_text, nullptr);
    EXPECT_EQ(s->dae_plan_sent, 0);
    EXPECT_EQ(s->from_rs_cache, 0);
    rvi_clear_stmt_rt_info(s); // a second release finds nothing
    free_stmt(s);
}

TEST_F(Stmt, ResetsSetOnlyTheirFields)
{
    con_->svr->key.result_form = 0;
    rvi_stmt* s = new_stmt();
    s->cursor = static_cast<cursor*>(ri_malloc(&rvi_mem_mgmt, sizeof(cursor), __FILE__, __LINE__));
    rvi_init_cursor(s->cursor, 2);
    rvi_set_cursor_valid(s->cursor, 1);
    s->rs_form = 2;

    // Rollback: three fields.
    s->cursor_open = 1;
    s->exec_svr = 1;
    s->no_more_results = 0;
    s->updatable = 1;
    stmt_reset_for_rollback(s);
    EXPECT_EQ(s->cursor_open, 0);
    EXPECT_EQ(s->exec_svr, -1);
    EXPECT_EQ(s->no_more_results, 1);
    EXPECT_EQ(s->updatable, 1);
    EXPECT_EQ(rvi_get_cursor_valid(s->cursor), 1);

    // Close: the cursor and its form, the buffers, the fetch positions; not the prepare.
    ASSERT_EQ(rvi_alloc_cnvt_rowbuf(s), RVI_WARN_SUCCESS);
    ASSERT_EQ(rvi_set_desc_count(&s->ird, 1), RVI_WARN_SUCCESS);
    static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 1))->getdata_off = 99;
    s->prepared[0] = 1;
    s->retry_ok = 0;
    s->out_stream_ready = 1;
    s->dae_plan_sent = 1;
    stmt_reset_for_close_cursor(s);
    EXPECT_EQ(rvi_get_cursor_valid(s->cursor), 0);
    EXPECT_EQ(s->rs_form, 0); // back to the connection's
    EXPECT_EQ(s->cvt_buf, nullptr);
    EXPECT_EQ(s->updatable, 0);
    EXPECT_EQ(s->retry_ok, 1);
    EXPECT_EQ(s->out_stream_ready, 0);
    EXPECT_EQ(static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 1))->getdata_off, 0);
    EXPECT_EQ(s->ird.count, 1);
    EXPECT_EQ(s->prepared[0], 1);
    EXPECT_EQ(s->dae_plan_sent, 1);

    // Prepare: the descriptors emptied, the prepared flags cleared.
    s->cur_of_stmt = s;
    s->cached_param_count = 4;
    stmt_reset_for_prepare(s);
    EXPECT_EQ(s->ird.count, 0);
    EXPECT_EQ(stmt_is_prepared(s), 0);
    EXPECT_EQ(s->dae_plan_sent, 0);
    EXPECT_EQ(s->cur_of_stmt, nullptr);
    EXPECT_EQ(s->cached_param_count, 0);
}

TEST_F(Stmt, PrepareKeepsOnlySmallGrownSqlBuffers)
{
    struct {
        uint32_t cap;
        bool kept;
        const char* why;
    } rows[] = {
        {1000, true, "a grown buffer up to 1,024 bytes is reused"},
        {1024, true, "1,024 itself is kept"},
        {2000, false, "a larger one goes back to the inline buffer"},
    };
    rvi_stmt* s = new_stmt();
    for (const auto& r : rows) {
        char* heap = reinterpret_cast<char*>(heap_bytes(r.cap));
        strcpy(heap, "select 1");
        if (s->sql != s->sql_inline) // the buffer kept by the row before
            ri_free(&rvi_mem_mgmt, s->sql);
        s->sql = heap;
        s->sql_cap = r.cap;
        stmt_reset_for_prepare(s);
        if (r.kept) {
            EXPECT_EQ(s->sql, heap) << r.why;
            EXPECT_EQ(s->sql_cap, r.cap) << r.why;
        } else {
            EXPECT_EQ(s->sql, s->sql_inline) << r.why;
            EXPECT_EQ(s->sql_cap, 256u) << r.why;
            EXPECT_STREQ(s->sql, "") << r.why;
        }
    }
    // The release gives the kept buffer back as well (a leak would show under LeakSanitizer).
    rvi_clear_stmt_rt_info(s);
    EXPECT_EQ(s->sql, s->sql_inline);
}

// What a text does to a transaction is worked out once for the text and kept for execution
// after execution: every change of the text finds it again, also one written into the very
// buffer the kept finding was for, a text borrowed for one request and a buffer given back.
TEST_F(Stmt, WhatATextDoesToATransactionFollowsEveryChangeOfTheText)
{
    rvi_stmt* s = new_stmt();
    char borrowed[] = "rollback";
    char big[2100];
    memset(big, ' ', sizeof big - 12);
    strcpy(big + sizeof big - 12, "SAVEPOINT a");
    const struct {
        const char* why;
        void (*change)(rvi_stmt*, char* borrowed, const char* big);
        uint8_t flags;
    } steps[] = {
        {"a rollback alone", [](rvi_stmt* st, char*, const char*) { rvi_stmt_cache_sql(st, "ROLLBACK"); },
         MSGBUF_TRAN_TEXT_ROLLBACK_ALONE},
        {"executed again", [](rvi_stmt*, char*, const char*) {}, MSGBUF_TRAN_TEXT_ROLLBACK_ALONE},
        {"a write in the same buffer", [](rvi_stmt* st, char*, const char*) { rvi_stmt_cache_sql(st, "insert 1"); },
         0},
        {"a commit alone", [](rvi_stmt* st, char*, const char*) { rvi_stmt_cache_sql(st, "commit;"); },
         MSGBUF_TRAN_TEXT_COMMIT_ALONE},
        {"a long savepoint in a grown buffer", [](rvi_stmt* st, char*, const char* b) { rvi_stmt_cache_sql(st, b); },
         MSGBUF_TRAN_TEXT_SAVEPOINT},
        {"the grown buffer given back by a prepare", [](rvi_stmt* st, char*, const char*) { stmt_reset_for_prepare(st); },
         0},
        {"a commit alone again", [](rvi_stmt* st, char*, const char*) { rvi_stmt_cache_sql(st, "COMMIT"); },
         MSGBUF_TRAN_TEXT_COMMIT_ALONE},
        {"a text borrowed for one request", [](rvi_stmt* st, char* b, const char*) { st->sql = b; },
         MSGBUF_TRAN_TEXT_ROLLBACK_ALONE},
        {"the borrowed text changed in place", [](rvi_stmt* st, char* b, const char*) {
             strcpy(b, "select 1");
             rvi_stmt_text_changed(st); // as every writer of a statement's text does
         },
         0},
        {"the statement's own text back", [](rvi_stmt* st, char*, const char*) {
             st->sql = st->sql_inline;
             rvi_stmt_text_changed(st);
         },
         MSGBUF_TRAN_TEXT_COMMIT_ALONE},
    };
    for (const auto& st : steps) {
        st.change(s, borrowed, big);
        EXPECT_EQ(rvi_stmt_tran_text(s), st.flags) << st.why;
        EXPECT_EQ(rvi_stmt_tran_text(s), st.flags) << st.why << ", asked again";
    }
}

TEST_F(Stmt, ParamCountsAddTheEncryptedIpdOnlyInFieldEncryptionMode)
{
    rvi_stmt* s = new_stmt();
    ASSERT_EQ(rvi_set_desc_count(&s->ipd, 3), RVI_WARN_SUCCESS);
    ASSERT_EQ(rvi_set_desc_count(&s->fe_ipd, 2), RVI_WARN_SUCCESS);
    for (int i = 1; i <= 3; ++i)
        static_cast<ipd_rec*>(rvi_desc_find_rec(&s->ipd, i))->described = i != 2 ? 1 : 0;
    for (int i = 1; i <= 2; ++i)
        static_cast<ipd_rec*>(rvi_desc_find_rec(&s->fe_ipd, i))->described = 1;
    EXPECT_EQ(rvi_get_param_count(&s->ipd), 2);
    EXPECT_EQ(rvi_get_all_param_count(s), 2); // mode off: the encrypted IPD is ignored
    con_->attr_12428 = 1;
    EXPECT_EQ(rvi_get_all_param_count(s), 4);
}

TEST_F(Stmt, FieldEncryptionBits)
{
    rvi_stmt* s = new_stmt();
    // Mode off: nothing is made or set.
    EXPECT_EQ(rvi_stmt_init_fe_flag(s, 8), 0);
    EXPECT_EQ(s->fe_bits, nullptr);
    rvi_stmt_set_fe_flag(s, 1);
    EXPECT_EQ(rvi_stmt_get_fe_flag(s, 1), 0);

    con_->attr_12428 = 1;
    struct {
        uint16_t params;
        int16_t bytes;
        const char* why;
    } sizes[] = {{0, 1, "0 parameters: one byte"},
                 {7, 1, "7: still one"},
                 {8, 2, "8: two bytes"},
                 {17, 3, "17: three"}};
    for (const auto& r : sizes) {
        rvi_free_fe_flag(s);
        ASSERT_EQ(rvi_stmt_init_fe_flag(s, r.params), 0);
        EXPECT_EQ(s->fe_bits_len, r.bytes) << r.why;
    }
    // Bits: n mod 8 of byte n / 8; a byte past the array is ignored.
    rvi_stmt_set_fe_flag(s, 2);
    rvi_stmt_set_fe_flag(s, 9);
    rvi_stmt_set_fe_flag(s, 40);
    EXPECT_EQ(s->fe_bits[0], 0x04);
    EXPECT_EQ(s->fe_bits[1], 0x02);
    EXPECT_EQ(rvi_stmt_get_fe_flag(s, 9), 1);
    EXPECT_EQ(rvi_stmt_get_fe_flag(s, 8), 0);
    EXPECT_EQ(rvi_stmt_get_fe_flag(s, 40), 0);
    // A large enough array is only zeroed.
    uint8_t* before = s->fe_bits;
    ASSERT_EQ(rvi_stmt_init_fe_flag(s, 8), 0);
    EXPECT_EQ(s->fe_bits, before);
    EXPECT_EQ(s->fe_bits[0], 0);
    EXPECT_EQ(s->fe_bits[1], 0);
    // Switched off with an array in place: freeing still gives it back.
    rvi_stmt_set_fe_flag(s, 3);
    con_->attr_12428 = 0;
    EXPECT_EQ(rvi_stmt_get_fe_flag(s, 3), 0);
    rvi_free_fe_flag(s);
    EXPECT_EQ(s->fe_bits, nullptr);
    EXPECT_EQ(s->fe_bits_len, 0);
}

TEST_F(Stmt, DataAtExecutionRecord)
{
    rvi_stmt* s = new_stmt();
    ASSERT_EQ(rvi_create_stmt_dyn_info(s), 0);
    rvi_dyn_info* d = s->dyn;
    EXPECT_EQ(d->data, d->area);
    EXPECT_EQ(d->param_no, 1);
    EXPECT_EQ(d->await_param_data, 1);
    EXPECT_EQ(d->next_plain, 1);
    EXPECT_EQ(d->next_fe, 1);
    EXPECT_EQ(d->msg, nullptr);
    const uint8_t head[21] = {2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,   0,
                              0, 0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(d->lob_desc, head, sizeof head), 0);
    // The last byte of the 10 MiB area is the record's.
    d->data[RVI_DYN_DATA_CAP - 1] = 1;
    // Asked again within one execution: emptied, the other fields kept.
    d->data_len = 100;
    d->param_no = 3;
    d->lob_desc[0] = 4;
    ASSERT_EQ(rvi_create_stmt_dyn_info(s), 0);
    EXPECT_EQ(s->dyn, d);
    EXPECT_EQ(d->data_len, 0u);
    EXPECT_EQ(d->param_no, 3);
    EXPECT_EQ(d->lob_desc[0], 2);
    // Reset: the request message back to the connection, every field initial.
    d->msg = rvi_alloc_con_msgbuf(con_);
    // Buffers in use: the busy ones but the one kept for the next call.
    const auto in_use = [this] { return con_->msgbuf_busy.count - (con_->msgbuf_kept != nullptr ? 1 : 0); };
    const int32_t busy = in_use();
    rvi_reset_dyn_info(s);
    EXPECT_EQ(s->dyn, d);
    EXPECT_EQ(d->msg, nullptr);
    EXPECT_EQ(d->param_no, 1);
    EXPECT_EQ(in_use(), busy - 1);
    rvi_destroy_stmt_dyn_info(s);
    EXPECT_EQ(s->dyn, nullptr);
    rvi_destroy_stmt_dyn_info(s);
}

TEST_F(Stmt, AddBatchRecordInitAndClear)
{
    auto* ab = static_cast<rvi_add_batch_info*>(
        ri_malloc(&rvi_mem_mgmt, sizeof(rvi_add_batch_info), __FILE__, __LINE__));
    memset(ab, 0x33, sizeof *ab);
    rvi_init_add_batch_info(ab);
    EXPECT_EQ(ab->svr, -1);
    EXPECT_EQ(ab->stamp, 0);
    EXPECT_EQ(ab->rows, 0);
    EXPECT_EQ(ab->used, 0);
    EXPECT_EQ(ab->data[0], 0);
    EXPECT_EQ(ab->data[RVI_ADD_BATCH_DATA_CAP - 1], 0);
    ab->rows = 4;
    ab->used = 100;
    ab->row_start = 80;
    ab->svr = 1;
    ab->data[5] = 9;
    rvi_clear_add_batch_info(ab);
    EXPECT_EQ(ab->svr, -1);
    EXPECT_EQ(ab->rows, 0);
    EXPECT_EQ(ab->row_start, 0);
    EXPECT_EQ(ab->used, 0);
    EXPECT_EQ(ab->data[5], 9); // the data area is left alone
    ri_free(&rvi_mem_mgmt, ab);
}

TEST_F(Stmt, ConnectionReleasesLeftStatementsWithTheirState)
{
    rvi_stmt* live = new_stmt();
    ASSERT_EQ(rvi_set_desc_count(&live->ard, 5), RVI_WARN_SUCCESS);
    ASSERT_EQ(rvi_create_stmt_dyn_info(live), 0);
    live->dyn->msg = rvi_alloc_con_msgbuf(con_); // given back before the buffers go
    rvi_stmt* pooled = new_stmt();
    ASSERT_EQ(rvi_set_desc_count(&pooled->ipd, 2), RVI_WARN_SUCCESS);
    os_mutex2_enter(&con_->list_mutex);
    rvi_lst_remove(&con_->stmt_lst, pooled, offsetof(rvi_stmt, lnk));
    os_mutex2_exit(&con_->list_mutex);
    rvi_clear_stmt_rt_info(pooled);
    rvi_reset_stmt_for_pool(pooled);
    os_mutex2_enter(&con_->list_mutex);
    rvi_lst_add_last(&con_->stmt_pool, pooled, offsetof(rvi_stmt, pool_lnk));
    os_mutex2_exit(&con_->list_mutex);
    // TearDown frees the connection; LeakSanitizer checks that nothing of either is lost.
}

} // namespace

}  // namespace rvi_t_stmt_test

// The cursor: its two forms of held rows, release, the row index, the LOB result set and the
// per-row status block.

#include "mem/memobj.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_init.h"
#include "rvi/rvi_module.h"
#include "stmt/cursor.h"
#include "stmt/stmt.h"
#include "stmt_fixture.h"

#include <gtest/gtest.h>

#include <string.h>

namespace rvi_t_cursor_test { // own names: the test programs are unity builds

namespace {

void* block(size_t n)
{
    return ri_malloc(&rvi_mem_mgmt, n, __FILE__, __LINE__);
}

// A row-form cursor holding a copy of row data, an index and a LOB result set, not yet marked
// valid: what a parser has attached when it fails before describing the result.
void attach_rows(cursor* c)
{
    rowbuf* rb = rvi_cursor_rowbuf(c);
    ASSERT_NE(rb, nullptr);
    rb->data = static_cast<uint8_t*>(block(256));
    rb->buf_cap = 256;
    rb->buf_len = 100;
    ASSERT_EQ(rvi_rowbuf_ensure_index(rb, 4, 3), RVI_WARN_SUCCESS);
    c->lob = static_cast<lob_rs*>(block(sizeof(lob_rs)));
    rvi_init_lob_rs(c->lob);
    ASSERT_EQ(rvi_create_lob_rs_elmts(c->lob, 2), RVI_WARN_SUCCESS);
    c->lob->elmts[0].data = static_cast<uint8_t*>(block(10));
}

TEST(Cursor, NewCursorState)
{
    for (uint8_t form : {0, 1, 2}) {
        cursor c;
        memset(&c, 0xAB, sizeof c);
        rvi_init_cursor(&c, form);
        EXPECT_EQ(c.valid, 0);
        EXPECT_EQ(c.total_rows, 0);
        EXPECT_EQ(c.pos, -1);
        EXPECT_EQ(c.rowset_sz, 0);
        EXPECT_EQ(c.rowset_off, 0u);
        EXPECT_EQ(c.buf_rows, 0);
        EXPECT_EQ(c.lob, nullptr);
        if (form == 0) {
            EXPECT_EQ(c.held.rows.data, nullptr);
            EXPECT_EQ(c.held.rows.arr_cap, 0);
        } else {
            EXPECT_EQ(c.held.bdta.pool, nullptr);
            EXPECT_EQ(c.held.bdta.rowid_col, -1);
            EXPECT_EQ(c.held.bdta.packed, nullptr);
        }
        rvi_deinit_cursor(&c, form);
    }
}

TEST(Cursor, StorageIsReadOnlyThroughTheRoadItWasSetUpFor)
{
    const struct {
        uint8_t form;
        bool rows;
        const char* why;
    } rows[] = {
        {0, true, "row records"},
        {1, false, "packed batches are batch storage"},
        {2, false, "unpacked batch"},
    };
    for (const auto& r : rows) {
        cursor c;
        rvi_init_cursor(&c, r.form);
        EXPECT_EQ(rvi_cursor_rowbuf(&c) != nullptr, r.rows) << r.why;
        EXPECT_EQ(rvi_cursor_bdta_rs(&c) != nullptr, !r.rows) << r.why;
        rvi_deinit_cursor(&c, r.form);
    }
    EXPECT_EQ(rvi_cursor_rowbuf(nullptr), nullptr);
    EXPECT_EQ(rvi_cursor_bdta_rs(nullptr), nullptr);
}

// A closed result's row records: the LOB result set and the rows go, and twice is harmless;
// the records' own block and the index arrays stay for the cursor's next result of row records
// when they are small (a result of a few rows opened execution after execution), and go when
// they are large or the next result is of batches.  The cursor's release frees what stays.
TEST(Cursor, DeinitReleasesTheRowsAndKeepsSmallStorageForTheNextResult)
{
    struct Row {
        const char* why;
        uint32_t records;   // bytes of the records' own block
        int64_t index_rows; // rows the index is laid out for (3 columns)
        uint8_t next_form;  // of the result reopened on the cursor
        bool records_kept, index_kept;
    } rows[] = {
        {"a small result, then another of row records", 256, 4, 0, true, true},
        {"a small result, then a result of batches", 256, 4, 2, false, false},
        {"a large block of records", 8192, 4, 0, false, true},
        {"a large index", 256, 1000, 0, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        cursor* c = static_cast<cursor*>(block(sizeof(cursor)));
        ASSERT_NE(c, nullptr);
        rvi_init_cursor(c, 0);
        attach_rows(c);
        rowbuf* rb = &c->held.rows;
        ri_free(&rvi_mem_mgmt, rb->data);
        rb->data = static_cast<uint8_t*>(block(r.records));
        rb->buf_cap = r.records;
        ASSERT_EQ(rvi_rowbuf_ensure_index(rb, r.index_rows, 3), RVI_WARN_SUCCESS);
        rvi_set_cursor_valid(c, 1);
        rvi_deinit_cursor(c, 2); // the form the caller names does not redirect the release
        EXPECT_EQ(c->valid, 0);
        EXPECT_EQ(c->lob, nullptr);
        EXPECT_EQ(rb->buf_len, 0u);
        rvi_deinit_cursor(c, 0);
        const uint8_t* data = rb->data;
        const uint8_t* const* recs = rb->recs;
        rvi_reopen_cursor(c, r.next_form);
        if (r.next_form != 0) {
            EXPECT_EQ(rvi_cursor_rowbuf(c), nullptr);
            EXPECT_EQ(rvi_cursor_bdta_rs(c)->pool, nullptr);
        } else {
            rb = rvi_cursor_rowbuf(c);
            ASSERT_NE(rb, nullptr);
            EXPECT_EQ(rb->buf_len, 0u);
            EXPECT_EQ(rb->data != nullptr, r.records_kept);
            if (r.records_kept)
                EXPECT_EQ(rb->data, data) << "the block serves the next result";
            EXPECT_EQ(rb->recs != nullptr, r.index_kept);
            if (r.index_kept)
                EXPECT_EQ(static_cast<const uint8_t* const*>(rb->recs), recs);
        }
        EXPECT_EQ(c->buf_rows, 0);
        rvi_destroy_cursor(&c, 0); // frees what was kept (LeakSanitizer would tell)
        EXPECT_EQ(c, nullptr);
    }
}

TEST(Cursor, BatchFormReleasesPoolAndPackedBlock)
{
    ASSERT_EQ(rvi_init(), 0);
    cursor* c = static_cast<cursor*>(block(sizeof(cursor)));
    rvi_init_cursor(c, 2);
    bdta_rs* rs = rvi_cursor_bdta_rs(c);
    rs->pool = rt_memobj_vpool_create_ex(rvi_mdl_get_env(), nullptr, 65536, __FILE__, __LINE__, 0);
    ASSERT_NE(rs->pool, nullptr);
    void* in_pool = rs->pool->alloc(rvi_mdl_get_env(), rs->pool->target, 1000, __FILE__, __LINE__);
    ASSERT_NE(in_pool, nullptr);
    rs->packed = static_cast<uint8_t*>(block(512));
    rs->packed_cap = 512;
    rs->packed_len = 40;
    rvi_set_cursor_valid(c, 1);
    rvi_destroy_cursor(&c, 2);
    EXPECT_EQ(c, nullptr);
    rvi_destroy_cursor(&c, 2); // no cursor: nothing to do
    rvi_deinit();
}

TEST(Cursor, RowIndexGrowsByRowsAndByColumns)
{
    cursor c;
    rvi_init_cursor(&c, 0);
    rowbuf* rb = rvi_cursor_rowbuf(&c);
    ASSERT_EQ(rvi_rowbuf_ensure_index(rb, 3, 2), RVI_WARN_SUCCESS);
    EXPECT_EQ(rb->arr_cap, 3);
    EXPECT_EQ(rb->arr_cols, 2);
    int32_t** first = rb->offs;
    // Fewer rows and columns: the arrays stay, laid out again for the new shape.
    ASSERT_EQ(rvi_rowbuf_ensure_index(rb, 2, 1), RVI_WARN_SUCCESS);
    EXPECT_EQ(rb->offs, first);
    EXPECT_EQ(rb->offs[1] - rb->offs[0], 1);
    // Each new shape within them is laid out again: the columns alone, then the rows alone.
    ASSERT_EQ(rvi_rowbuf_ensure_index(rb, 2, 2), RVI_WARN_SUCCESS);
    EXPECT_EQ(rb->lens[1] - rb->lens[0], 2);
    ASSERT_EQ(rvi_rowbuf_ensure_index(rb, 3, 2), RVI_WARN_SUCCESS);
    EXPECT_EQ(reinterpret_cast<char*>(rb->lens[0]) - reinterpret_cast<char*>(rb->lens), 3 * 8);
    ASSERT_EQ(rvi_rowbuf_ensure_index(rb, 2, 1), RVI_WARN_SUCCESS);
    EXPECT_EQ(rb->offs[1] - rb->offs[0], 1);
    // A result with more columns in fewer rows: the arrays are made anew, wide enough.
    ASSERT_EQ(rvi_rowbuf_ensure_index(rb, 2, 9), RVI_WARN_SUCCESS);
    EXPECT_EQ(rb->arr_cols, 9);
    EXPECT_EQ(rb->offs[1] - rb->offs[0], 9);
    // The per-row pointers come first, then the rows' column arrays back to back.
    EXPECT_EQ(reinterpret_cast<char*>(rb->offs[0]) - reinterpret_cast<char*>(rb->offs), 2 * 8);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 9; ++col) {
            rb->offs[row][col] = row * 100 + col; // writes every slot (overruns show under ASan)
            rb->lens[row][col] = -2;
        }
    EXPECT_EQ(rb->offs[1][0], 100);
    ASSERT_EQ(rvi_rowbuf_ensure_index(rb, 5, 9), RVI_WARN_SUCCESS);
    EXPECT_EQ(rb->arr_cap, 5);
    EXPECT_EQ(rvi_rowbuf_ensure_index(rb, 0, 9), RVI_WARN_SUCCESS);
    // A closed result keeps a small index for the next one; reopened for batches, the cursor
    // gives it back (this one lives on the stack: no destroy).
    rvi_reopen_cursor(&c, 2);
    rvi_deinit_cursor(&c, 2);
}

TEST(Cursor, PositionAndAccessors)
{
    const struct {
        int64_t pos;
        uint64_t off;
        int64_t want;
        const char* why;
    } rows[] = {
        {5, 2, 6, "row set at row 5, third row of it: 0-based 6"},
        {1, 0, 0, "first row"},
        {-1, 3, -1, "before the first row"},
        {-2, 0, -2, "after the last row"},
    };
    cursor c;
    rvi_init_cursor(&c, 0);
    for (const auto& r : rows) {
        c.pos = r.pos;
        rvi_set_cursor_rowset_off(&c, r.off);
        EXPECT_EQ(rvi_get_cursor_pos(&c), r.want) << r.why;
    }
    rvi_set_cursor_total_rows(&c, INT64_MAX);
    EXPECT_EQ(rvi_get_cursor_total_rows(&c), INT64_MAX);
    EXPECT_EQ(rvi_get_cursor_rowset_off(&c), 0u);
    c.rowset_sz = 7;
    EXPECT_EQ(rvi_get_cursor_rowset_sz(&c), 7);
    EXPECT_EQ(rvi_get_cursor_valid(nullptr), 0);
    rvi_set_cursor_valid(&c, 1);
    EXPECT_EQ(rvi_get_cursor_valid(&c), 1);
    rvi_deinit_cursor(&c, 0);
}

using LobRs = stmttest::ConFixture;

TEST_F(LobRs, ListsTheLobColumnsOfTheResultOnce)
{
    rvi_stmt* s = new_stmt();
    s->cursor = static_cast<cursor*>(block(sizeof(cursor)));
    rvi_init_cursor(s->cursor, 0);
    ASSERT_EQ(rvi_set_desc_count(&s->ird, 5), RVI_WARN_SUCCESS);
    const int32_t types[5] = {DT_INT, DT_BLOB, DT_VARCHAR, DT_CLOB, DT_BINARY};
    for (int i = 0; i < 5; ++i)
        static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, i + 1))->id.dtype.type = types[i];
    ASSERT_EQ(rvi_create_lob_rs_if_necessary(s), 0);
    lob_rs* l = s->cursor->lob;
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->n_cols, 2);
    EXPECT_EQ(l->cols[0], 2);
    EXPECT_EQ(l->cols[1], 4);
    EXPECT_EQ(l->win_start_row, -1);
    EXPECT_EQ(l->win_end_col, 0xFFFF);
    ASSERT_EQ(rvi_create_lob_rs_if_necessary(s), 0);
    EXPECT_EQ(s->cursor->lob, l); // a second call does nothing

    ASSERT_EQ(rvi_create_lob_rs_elmts(l, 3), RVI_WARN_SUCCESS);
    ASSERT_EQ(l->n_elmts, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(l->elmts[i].row, -1);
        EXPECT_EQ(l->elmts[i].col, -1);
        EXPECT_EQ(l->elmts[i].data, nullptr);
    }
    l->elmts[1].data = static_cast<uint8_t*>(block(32));
    l->win_start_row = 4;
    rvi_clear_lob_rs_data(l);
    EXPECT_EQ(l->win_start_row, -1);
    EXPECT_EQ(l->n_elmts, 0u);
    EXPECT_EQ(l->elmts, nullptr);
    EXPECT_EQ(l->n_cols, 2); // the column list stays with the result

    // A result without LOB columns gets none.
    rvi_deinit_cursor(s->cursor, 0);
    for (int i = 1; i <= 5; ++i)
        static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, i))->id.dtype.type = DT_INT;
    ASSERT_EQ(rvi_create_lob_rs_if_necessary(s), 0);
    EXPECT_EQ(s->cursor->lob, nullptr);
    free_stmt(s);
}

TEST(RowErrInfo, PhaseTwoZeroesExactlyTheRangesStatusEntries)
{
    uint16_t status[20];
    for (auto& v : status)
        v = 0xFFFF;
    rvi_desc ird{};
    rvi_init_desc(&ird, nullptr, RVI_DESC_IRD);
    ird.array_status = status;
    rvi_diag diag{};
    rvi_init_diag(&diag, RVSQL_HANDLE_STMT, nullptr);
    rvi_row_err_info ei;
    rvi_init_err_info_phase1(&ei, &diag, 1, 1);
    EXPECT_EQ(ei.flags, nullptr);
    ASSERT_EQ(rvi_init_err_info_phase2(&ei, &ird, 10, 4), 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(status[i], i >= 10 && i <= 13 ? 0 : 0xFFFF) << i;
    EXPECT_EQ(ei.row_status, status + 10);
    EXPECT_EQ(ei.base, 10);
    EXPECT_EQ(ei.col, -1);
    ASSERT_NE(ei.flags, nullptr);
    EXPECT_EQ(ei.flags_cap, 4u);
    // Block index 2 reports as row base + 2 + 1.
    EXPECT_EQ(ei.base + 2 + 1, 13);
    rvi_init_err_info_phase3(&ei, 5);
    EXPECT_EQ(ei.col, 5);

    // A larger range re-allocates, a smaller one keeps the buffer and zeroes what it needs.
    ei.flags[0] = 1;
    ASSERT_EQ(rvi_init_err_info_phase2(&ei, &ird, 0, 8), 0);
    EXPECT_EQ(ei.flags_cap, 8u);
    uint8_t* kept = ei.flags;
    memset(kept, 1, 8);
    ASSERT_EQ(rvi_init_err_info_phase2(&ei, &ird, 0, 2), 0);
    EXPECT_EQ(ei.flags, kept);
    EXPECT_EQ(kept[0], 0);
    EXPECT_EQ(kept[1], 0);
    EXPECT_EQ(kept[2], 1);
    // No status array: none is written.
    ird.array_status = nullptr;
    ASSERT_EQ(rvi_init_err_info_phase2(&ei, &ird, 3, 2), 0);
    EXPECT_EQ(ei.row_status, nullptr);
    rvi_err_info_free(&ei);
    EXPECT_EQ(ei.flags, nullptr);
    rvi_deinit_desc(&ird);
    rvi_deinit_diag(&diag);
}

TEST(RowErrInfo, ABorrowedFlagBufferIsNeverFreed)
{
    uint8_t mine[2] = {7, 7};
    rvi_row_err_info ei;
    rvi_init_err_info_simple(&ei, nullptr, mine, sizeof mine, 1, 1);
    ASSERT_EQ(rvi_err_info_alloc(&ei, 2), 0);
    EXPECT_EQ(ei.flags, mine);
    EXPECT_EQ(mine[0], 0);
    // Too small for the range: a buffer of the block's own replaces it (the caller's stays).
    ASSERT_EQ(rvi_err_info_alloc(&ei, 6), 0);
    EXPECT_NE(ei.flags, mine);
    EXPECT_EQ(ei.flags_cap, 6u);
    rvi_err_info_free(&ei);
    EXPECT_EQ(ei.flags, nullptr);
    // A block that only borrows keeps its buffer at the end.
    rvi_init_err_info_simple(&ei, nullptr, mine, sizeof mine, 1, 1);
    rvi_err_info_free(&ei);
    EXPECT_EQ(ei.flags, mine);
}

} // namespace

}  // namespace rvi_t_cursor_test

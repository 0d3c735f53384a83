// Fetching and scrolling against the protocol peer on loopback: a query of 10 rows whose answers
// carry about three rows each, so that row sets are put together from held rows and further
// CMD_FETCH exchanges.  Execution goes through the library's request builder and answer parser;
// fetching through the public calls.

#include "peer_stmt_util.h"
#include "rvi/msg_test_util.h"
#include "rvi/rvi_cmd.h"
#include "stmt/cursor.h"
#include "stmt/fetch_cursor.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_exec.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace rvi_t_fetch_scroll_test { // own names: the test programs are unity builds

namespace {

constexpr int32_t kTotal = 10;

rvi::peer::peer_options small_answers()
{
    rvi::peer::peer_options o = peertest::base_options();
    o.msg_kib = 1; // about three 300-byte rows per answer
    return o;
}

class Scroll : public ::testing::Test {
  protected:
    void SetUp() override
    {
        peer_ = std::make_unique<peertest::Peer>(options());
        ASSERT_TRUE(peer_->ok());
        con_ = cons_.connect({peer_->port()});
        ASSERT_NE(con_, nullptr);
        con_->proto_level = 9;
        // The result form the statement asks for with its prepare, and the session's default.
        con_->svr->key.result_form = form();
        s_ = server_stmt();
        ASSERT_NE(s_, nullptr);
        ASSERT_EQ(s_->rs_form, form());
        ASSERT_EQ(run("CREATE TABLE t(id INTEGER, pad VARCHAR(400))"), 0);
        ASSERT_EQ(run("INSERT INTO t SELECT x, substr(hex(zeroblob(200)), 1, 300) FROM "
                      "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10) "
                      "SELECT x FROM c)"),
                  0);
    }
    // A statement as the handle calls make one, with its id on the peer.
    rvi_stmt* server_stmt() { return peerstmt::server_stmt(con_); }
    int32_t run(const char* sql) { return peerstmt::run(con_, s_, sql); }
    // The query, a static scrollable cursor, column 1 bound to ids with array size 4.
    void open(const char* sql = "SELECT id, pad FROM t ORDER BY id", uint64_t array_size = 4)
    {
        ASSERT_EQ(run(sql), 0);
        ASSERT_EQ(s_->cursor_open, 1);
        s_->cursor_type = 3;
        s_->cursor_scrollable = 1;
        ASSERT_EQ(rvi_set_stmt_attr(s_, 27, reinterpret_cast<void*>(array_size), 0), 0);
        ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids_, 4, lens_), 0);
    }
    // One move of a scroll table: the call's result, the rows and ids it delivers, the position.
    struct Step {
        int16_t orient;
        int64_t offset;
        int16_t rc;
        int32_t first_id; // 0: no row set
        uint64_t rows;
        int64_t pos;
        const char* why;
    };
    template <size_t N> void run_steps(const Step (&steps)[N])
    {
        for (const Step& st : steps) {
            SCOPED_TRACE(st.why);
            memset(ids_, 0, sizeof ids_);
            ulength rows = 99;
            EXPECT_EQ(rvi_fetch_scroll(s_, st.orient, st.offset, &rows), st.rc);
            EXPECT_EQ(rows, st.rows);
            EXPECT_EQ(s_->cursor->pos, st.pos);
            if (st.rc == 1)
                EXPECT_EQ(first_code(), RVI_WARN_CURSOR_CONFLICT);
            if (st.rc == -1)
                EXPECT_EQ(first_code(), RVI_ERR_OPERATION);
            for (uint64_t i = 0; i < st.rows; ++i)
                EXPECT_EQ(ids_[i], st.first_id + static_cast<int32_t>(i)) << "element " << i;
            EXPECT_EQ(ids_[st.rows], 0) << "nothing past the row set";
        }
    }
    int32_t first_code()
    {
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&s_->diag, 1);
        return s_->diag.count >= 1 && r != nullptr ? r->code : 0;
    }
    // The fetch requests the peer received since the log was cleared.
    std::vector<rvi::peer::peer_cmd_rec> fetches()
    {
        std::vector<rvi::peer::peer_cmd_rec> out;
        for (const auto& c : rvi::peer::peer_get_commands(peer_->srv()))
            if (c.cmd == CMD_FETCH)
                out.push_back(c);
        return out;
    }
    void orientation_matrix()
    {
        open();
        ASSERT_EQ(s_->cursor->total_rows, kTotal);
        ASSERT_LT(s_->cursor->buf_rows, kTotal) << "the first answer must not hold every row";
        const Step steps[] = {
            {RVSQL_FETCH_FIRST, 0, 0, 1, 4, 1, "FIRST: rows 1 to 4"},
            {RVSQL_FETCH_NEXT, 0, 0, 5, 4, 5, "NEXT: rows 5 to 8"},
            {RVSQL_FETCH_NEXT, 0, 0, 9, 2, 9, "NEXT: the last two rows"},
            {RVSQL_FETCH_NEXT, 0, 100, 0, 0, -2, "NEXT: after the last"},
            {RVSQL_FETCH_RELATIVE, 2, 100, 0, 0, -2, "RELATIVE 2 after the last stays there"},
            {RVSQL_FETCH_PRIOR, 0, 0, 7, 4, 7, "PRIOR from after the last: rows 7 to 10"},
            {RVSQL_FETCH_ABSOLUTE, -3, 0, 8, 3, 8, "ABSOLUTE -3: rows 8 to 10"},
            {RVSQL_FETCH_ABSOLUTE, -12, 100, 0, 0, -1, "ABSOLUTE -12: before the first"},
            {RVSQL_FETCH_ABSOLUTE, 3, 0, 3, 4, 3, "ABSOLUTE 3"},
            {RVSQL_FETCH_RELATIVE, -5, 100, 0, 0, -1, "RELATIVE -5 from row 3: before the first"},
            {RVSQL_FETCH_ABSOLUTE, 3, 0, 3, 4, 3, "ABSOLUTE 3 again"},
            {RVSQL_FETCH_PRIOR, 0, 1, 1, 4, 1, "PRIOR from row 3: rows 1 to 4 with a warning"},
            {RVSQL_FETCH_RELATIVE, 0, 0, 1, 4, 1, "RELATIVE 0 reads the row set again"},
            {RVSQL_FETCH_RELATIVE, 2, 0, 3, 4, 3, "RELATIVE 2"},
            {RVSQL_FETCH_PRIOR, 0, 1, 1, 4, 1, "PRIOR with fewer rows before than the array size"},
            {RVSQL_FETCH_PRIOR, 0, 100, 0, 0, -1, "PRIOR from row 1: before the first"},
            {RVSQL_FETCH_PRIOR, 0, 100, 0, 0, -1, "PRIOR before the first changes nothing"},
            {RVSQL_FETCH_LAST, 0, 0, 7, 4, 7, "LAST"},
            {RVSQL_FETCH_ABSOLUTE, 11, 100, 0, 0, -2, "ABSOLUTE past the end"},
            {RVSQL_FETCH_RELATIVE, -1, 0, 10, 1, 10, "RELATIVE -1 from after the last: the last row"},
            {7, 0, -1, 0, 0, 10, "7 is no orientation"},
            {9, 0, -1, 0, 0, 10, "nor is 9"},
        };
        run_steps(steps);
        EXPECT_GT(fetches().size(), 0u);
    }

    // Row sets that touch the first or the last row, reached by every moving orientation: the
    // arithmetic of a row set's start against row 1 and the total, one row inside and one outside.
    void row_sets_at_the_ends()
    {
        open(); // ten rows, four to a row set
        const Step steps[] = {
            {RVSQL_FETCH_ABSOLUTE, 7, 0, 7, 4, 7, "ABSOLUTE 7: the row set ends on the last row"},
            {RVSQL_FETCH_NEXT, 0, 100, 0, 0, -2, "NEXT after a row set ending on the last row"},
            {RVSQL_FETCH_ABSOLUTE, 6, 0, 6, 4, 6, "rows 6 to 9"},
            {RVSQL_FETCH_NEXT, 0, 0, 10, 1, 10, "NEXT: the last row alone"},
            {RVSQL_FETCH_NEXT, 0, 100, 0, 0, -2, "NEXT after the last row alone"},
            {RVSQL_FETCH_ABSOLUTE, 5, 0, 5, 4, 5, "rows 5 to 8"},
            {RVSQL_FETCH_PRIOR, 0, 0, 1, 4, 1, "PRIOR from row 5 starts on row 1: no clipping"},
            {RVSQL_FETCH_ABSOLUTE, 2, 0, 2, 4, 2, "rows 2 to 5"},
            {RVSQL_FETCH_PRIOR, 0, 1, 1, 4, 1, "PRIOR from row 2 would start on row -2: clipped"},
            {RVSQL_FETCH_ABSOLUTE, 10, 0, 10, 1, 10, "ABSOLUTE 10: the last row"},
            {RVSQL_FETCH_ABSOLUTE, 11, 100, 0, 0, -2, "ABSOLUTE 11: one past the last"},
            {RVSQL_FETCH_ABSOLUTE, -10, 0, 1, 4, 1, "ABSOLUTE -10: the first row"},
            {RVSQL_FETCH_ABSOLUTE, -11, 100, 0, 0, -1, "ABSOLUTE -11: one before the first"},
            {RVSQL_FETCH_ABSOLUTE, -1, 0, 10, 1, 10, "ABSOLUTE -1: the last row"},
            {RVSQL_FETCH_ABSOLUTE, 1, 0, 1, 4, 1, "ABSOLUTE 1"},
            {RVSQL_FETCH_RELATIVE, 9, 0, 10, 1, 10, "RELATIVE 9 from row 1: the last row"},
            {RVSQL_FETCH_RELATIVE, -9, 0, 1, 4, 1, "RELATIVE -9 from row 10: the first row"},
            {RVSQL_FETCH_RELATIVE, 10, 100, 0, 0, -2, "RELATIVE 10 from row 1: one past the last"},
            {RVSQL_FETCH_RELATIVE, -10, 0, 1, 4, 1, "RELATIVE -10 from after the last: row 1"},
            {RVSQL_FETCH_RELATIVE, -1, 100, 0, 0, -1, "RELATIVE -1 from row 1: before the first"},
            {RVSQL_FETCH_RELATIVE, 1, 0, 1, 4, 1, "RELATIVE 1 from before the first: row 1"},
            {RVSQL_FETCH_PRIOR, 0, 100, 0, 0, -1, "PRIOR from row 1"},
            {RVSQL_FETCH_NEXT, 0, 0, 1, 4, 1, "NEXT from before the first: row 1"},
            {RVSQL_FETCH_LAST, 0, 0, 7, 4, 7, "LAST: rows 7 to 10"},
            {RVSQL_FETCH_PRIOR, 0, 0, 3, 4, 3, "PRIOR from row 7: rows 3 to 6"},
            {RVSQL_FETCH_RELATIVE, 4, 0, 7, 4, 7, "RELATIVE 4 from row 3: ends on the last row"},
            {RVSQL_FETCH_RELATIVE, 4, 100, 0, 0, -2, "RELATIVE 4 from row 7: one past the last"},
            {RVSQL_FETCH_PRIOR, 0, 0, 7, 4, 7, "PRIOR from after the last: the last four rows"},
        };
        run_steps(steps);
    }

    void total_by_probe()
    {
        open();
        // The server has not said how many rows there are.
        s_->cursor->total_rows = INT64_MAX;
        rvi::peer::peer_clear_commands(peer_->srv());
        ulength rows = 0;
        ASSERT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_LAST, 0, &rows), 0);
        EXPECT_EQ(rows, 4u);
        EXPECT_EQ(ids_[0], 7);
        EXPECT_EQ(ids_[3], 10);
        EXPECT_EQ(s_->cursor->total_rows, kTotal);
        const auto f = fetches();
        ASSERT_GE(f.size(), 1u);
        EXPECT_EQ(peertest::g64(peertest::Bytes(f[0].head, f[0].head + 64), 20), INT64_MAX)
            << "the first request asks for the row at INT64_MAX: the total alone";
    }

    void fetch_by_bookmark()
    {
        open();
        uint8_t bm[4][12] = {};
        int64_t bm_len[4] = {};
        ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, bm, 12, bm_len), 0);
        ulength rows = 0;
        // Bookmarks off: the bookmark orientation is refused.
        EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_BOOKMARK, 0, &rows), RVSQL_ERROR);
        EXPECT_EQ(first_code(), RVI_ERR_FETCH_TYPE);
        s_->use_bookmarks = 1;
        EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_BOOKMARK, 0, &rows), RVSQL_ERROR);
        EXPECT_EQ(first_code(), RVI_ERR_BOOKMARK) << "no bookmark pointer";

        ASSERT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_ABSOLUTE, 5, &rows), 0);
        ASSERT_EQ(ids_[0], 5);
        EXPECT_EQ(bm_len[0], 12);
        uint8_t row6[12];
        memcpy(row6, bm[1], 12);
        // From the row after the bookmarked one (6): rows 7 to 10.
        s_->fetch_bookmark_ptr = row6;
        EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_BOOKMARK, 1, &rows), 0);
        EXPECT_EQ(rows, 4u);
        EXPECT_EQ(ids_[0], 7);
        EXPECT_NE(memcmp(bm[3], bm[0], 12), 0) << "rows have bookmarks of their own";
        // A bookmark of no row.
        uint8_t none[12];
        memset(none, 0xEE, sizeof none);
        s_->fetch_bookmark_ptr = none;
        EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_BOOKMARK, 0, &rows), RVSQL_ERROR);
        EXPECT_EQ(first_code(), RVI_ERR_BOOKMARK);

        // The bulk road keeps the array size whatever it finds.
        rvi_diag_clear(&s_->diag);
        EXPECT_EQ(rvi_fetch_bookmark(s_, none, 0, 2), RVSQL_ERROR);
        EXPECT_EQ(first_code(), RVI_ERR_DATA_NOT_IN_BUF);
        EXPECT_EQ(s_->cur_ard->array_size, 4u);
        memset(ids_, 0, sizeof ids_);
        EXPECT_EQ(rvi_fetch_bookmark(s_, row6, 1, 2), 0);
        EXPECT_EQ(ids_[1], 6);
        EXPECT_EQ(ids_[2], 7);
        EXPECT_EQ(ids_[3], 0);
        EXPECT_EQ(s_->cur_ard->array_size, 4u);
    }

    virtual rvi::peer::peer_options options() { return small_answers(); }
    virtual uint8_t form() { return RVI_RS_FORM_ROWS; }
    std::unique_ptr<peertest::Peer> peer_;
    msgtest::HandCons cons_;
    rvi_con* con_ = nullptr;
    rvi_stmt* s_ = nullptr;
    int32_t ids_[12] = {};
    int64_t lens_[12] = {};
};

TEST_F(Scroll, OrientationMatrix)
{
    orientation_matrix();
}

TEST_F(Scroll, RowSetsAtTheFirstAndTheLastRow)
{
    row_sets_at_the_ends();
}

TEST_F(Scroll, LargerArraySizeFromTheEnd)
{
    open("SELECT id, pad FROM t ORDER BY id", 12);
    ulength rows = 0;
    EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_ABSOLUTE, -12, &rows), 0);
    EXPECT_EQ(rows, 10u);
    EXPECT_EQ(ids_[0], 1);
    EXPECT_EQ(ids_[9], 10);
}

TEST_F(Scroll, UnknownTotalIsLearntWithTheLastRowProbe)
{
    total_by_probe();
}

TEST_F(Scroll, EmptyResultEndsEveryOrientation)
{
    open("SELECT id FROM t WHERE id > 100");
    ASSERT_EQ(s_->cursor->total_rows, 0);
    rvi::peer::peer_clear_commands(peer_->srv());
    const uint64_t before = msgtest::peer_requests(*peer_);
    for (int16_t o : {1, 2, 3, 4, 5, 6}) {
        ulength rows = 9;
        EXPECT_EQ(rvi_fetch_scroll(s_, o, 1, &rows), RVSQL_NO_DATA) << o;
        EXPECT_EQ(rows, 0u);
        EXPECT_EQ(s_->cursor->pos, -2);
    }
    EXPECT_EQ(msgtest::peer_requests(*peer_), before) << "nothing to ask the server";
}

TEST_F(Scroll, GatesOfThePublicCalls)
{
    ulength rows = 0;
    EXPECT_EQ(rvi_fetch(s_, &rows), RVSQL_ERROR) << "no result open";
    EXPECT_EQ(first_code(), RVI_ERR_CURSOR_STATUS);
    EXPECT_EQ(rvi_fetch(nullptr, &rows), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_fetch_scroll(con_, 1, 0, &rows), RVSQL_INVALID_HANDLE);

    open();
    struct Case {
        int64_t type;
        int64_t scrollable;
        const char* why;
    } forward_only[] = {
        {0, 0, "forward-only"}, {3, 0, "static but not scrollable"}, {0, 1, "forward-only, flag set"}};
    for (const Case& c : forward_only) {
        SCOPED_TRACE(c.why);
        s_->cursor_type = c.type;
        s_->cursor_scrollable = c.scrollable;
        EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_FIRST, 0, &rows), RVSQL_ERROR);
        EXPECT_EQ(first_code(), RVI_ERR_FETCH_TYPE);
    }
    // NEXT through either call: the same road.
    EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_NEXT, 0, &rows), 0);
    EXPECT_EQ(ids_[0], 1);
    EXPECT_EQ(rvi_fetch(s_, &rows), 0);
    EXPECT_EQ(ids_[0], 5);
    EXPECT_EQ(rvi_fetch(s_, nullptr), 0);
    EXPECT_EQ(ids_[1], 10);
    uint64_t processed = 77;
    s_->ird.rows_processed = &processed;
    const uint64_t before = msgtest::peer_requests(*peer_);
    EXPECT_EQ(rvi_fetch(s_, &rows), RVSQL_NO_DATA);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(rvi_fetch(s_, &rows), RVSQL_NO_DATA);
    EXPECT_EQ(processed, 0u);
    EXPECT_EQ(msgtest::peer_requests(*peer_), before) << "past the last row nothing is asked";
    s_->ird.rows_processed = nullptr;

    EXPECT_EQ(rvi_close_cursor(s_), 0);
    EXPECT_EQ(s_->cursor_open, 0);
    EXPECT_EQ(rvi_close_cursor(s_), RVSQL_ERROR);
    EXPECT_EQ(first_code(), RVI_ERR_CURSOR_STATUS);
    EXPECT_EQ(rvi_fetch(s_, &rows), RVSQL_ERROR);
    EXPECT_EQ(first_code(), RVI_ERR_CURSOR_STATUS);
}

// A statement that is no longer one (tag cleared on release, another kind's tag, its valid flag
// down) is refused by both fetch calls before anything else: no diagnostic, no row, the cursor
// and the caller's count untouched; once whole again it fetches on where it stood.
TEST_F(Scroll, BrokenStatementHandlesAreRefusedUntouched)
{
    open();
    ulength rows = 0;
    ASSERT_EQ(rvi_fetch(s_, &rows), 0);
    ASSERT_EQ(ids_[0], 1);
    struct Case {
        const char* why;
        void (*spoil)(rvi_stmt*);
    } cases[] = {
        {"tag cleared", [](rvi_stmt* s) { hhead_bzero(s); }},
        {"connection tag", [](rvi_stmt* s) { hhead_set_magic(s, RVSQL_HANDLE_DBC); }},
        {"descriptor tag", [](rvi_stmt* s) { hhead_set_magic(s, RVSQL_HANDLE_DESC); }},
        {"not valid", [](rvi_stmt* s) { s->valid = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const int64_t pos = s_->cursor->pos;
        const uint64_t before = msgtest::peer_requests(*peer_);
        rvi_stmt_fail(s_, RVI_ERR_OPERATION); // a record the refused calls must leave
        c.spoil(s_);
        memset(ids_, 0, sizeof ids_);
        rows = 99;
        EXPECT_EQ(rvi_fetch(s_, &rows), RVSQL_INVALID_HANDLE);
        EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_NEXT, 0, &rows), RVSQL_INVALID_HANDLE);
        EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_FIRST, 0, &rows), RVSQL_INVALID_HANDLE);
        EXPECT_EQ(rows, 99u);
        EXPECT_EQ(ids_[0], 0);
        EXPECT_EQ(s_->cursor->pos, pos);
        EXPECT_EQ(msgtest::peer_requests(*peer_), before);
        hhead_set_magic(s_, RVSQL_HANDLE_STMT);
        s_->valid = 1;
        EXPECT_EQ(first_code(), RVI_ERR_OPERATION) << "the refused calls cleared nothing";
        ASSERT_EQ(rvi_fetch(s_, &rows), 0);
        EXPECT_EQ(rows, 4u);
        EXPECT_EQ(ids_[0], static_cast<int32_t>(pos) + 4);
        EXPECT_EQ(s_->diag.count, 0) << "a whole statement's fetch clears the area";
        ASSERT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_FIRST, 0, &rows), 0); // back to rows 1 to 4
    }
}

TEST_F(Scroll, CloseTellsTheServerOnlyWhileRowsAreOpen)
{
    open();
    rvi::peer::peer_clear_commands(peer_->srv());
    EXPECT_EQ(rvi_close_cursor(s_), 0);
    for (const auto& c : rvi::peer::peer_get_commands(peer_->srv()))
        EXPECT_NE(c.cmd, CMD_CLOSE_STMT) << "the total was known: nothing held on the server";

    open();
    s_->cursor->total_rows = INT64_MAX;
    rvi::peer::peer_clear_commands(peer_->srv());
    EXPECT_EQ(rvi_close_cursor(s_), 0);
    const auto cmds = rvi::peer::peer_get_commands(peer_->srv());
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].cmd, CMD_CLOSE_STMT);
    EXPECT_EQ(cmds[0].stmt_id, s_->svr_id[0]);
    EXPECT_EQ(s_->cursor_open, 0);
}

TEST_F(Scroll, FetchByBookmark)
{
    fetch_by_bookmark();
}

// Fetch answers broken on purpose by the peer: the rows are refused whole and none is offered.
class ScrollFault : public Scroll, public ::testing::WithParamInterface<rvi::peer::peer_fault::kind_t> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = small_answers();
        rvi::peer::peer_fault f;
        f.kind = GetParam();
        // Startup, login, statement, CREATE, INSERT and the query come first: the 7th request
        // of the connection is the first fetch.
        f.at = 7;
        o.faults.push_back(f);
        return o;
    }
};

TEST_P(ScrollFault, BrokenRowsAreRefused)
{
    open();
    ulength rows = 9;
    EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_ABSOLUTE, 8, &rows), RVSQL_ERROR);
    EXPECT_EQ(first_code(), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(s_->cursor->buf_rows, 0);
    EXPECT_EQ(fetches().size(), 1u);
    // The next move asks again and reads sound rows.
    EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_ABSOLUTE, 8, &rows), 0);
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(ids_[0], 8);
}

INSTANTIATE_TEST_SUITE_P(Faults, ScrollFault,
                         ::testing::Values(rvi::peer::peer_fault::bad_offset,
                                           rvi::peer::peer_fault::neg_length,
                                           rvi::peer::peer_fault::more_rows));

// The same moves over the same rows answered in batch form: packed blocks of about three rows
// per answer, unpacked into the cursor's batch, with each row's ROWID in a batch column.
rvi::peer::peer_options batch_answers(bool rowid)
{
    rvi::peer::peer_options o = small_answers();
    o.result_form = 2;
    o.batch_rowid = rowid;
    return o;
}

class ScrollBatch : public Scroll {
  protected:
    rvi::peer::peer_options options() override { return batch_answers(true); }
    uint8_t form() override { return RVI_RS_FORM_BATCH; }
};

TEST_F(ScrollBatch, OrientationMatrix)
{
    orientation_matrix();
    EXPECT_EQ(s_->rs_form, RVI_RS_FORM_BATCH);
}

TEST_F(ScrollBatch, RowSetsAtTheFirstAndTheLastRow)
{
    row_sets_at_the_ends();
}

TEST_F(ScrollBatch, UnknownTotalIsLearntWithTheLastRowProbe)
{
    total_by_probe();
}

TEST_F(ScrollBatch, FetchByBookmark)
{
    fetch_by_bookmark();
}

// Form 1: every answer kept as received and unpacked by the first reader that needs its rows.
class ScrollPacked : public Scroll {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = batch_answers(false);
        o.result_form = 1;
        return o;
    }
    uint8_t form() override { return RVI_RS_FORM_PACKED; }
};

TEST_F(ScrollPacked, OrientationMatrix)
{
    orientation_matrix();
    EXPECT_EQ(s_->rs_form, RVI_RS_FORM_PACKED);
}

class ScrollBatchNoRowid : public Scroll {
  protected:
    rvi::peer::peer_options options() override { return batch_answers(false); }
    uint8_t form() override { return RVI_RS_FORM_BATCH; }
};

TEST_F(ScrollBatchNoRowid, BookmarksNeedTheRowidColumn)
{
    open();
    uint8_t bm[4][12] = {};
    int64_t bm_len[4] = {};
    ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, bm, 12, bm_len), 0);
    s_->use_bookmarks = 1;
    ulength rows = 0;
    // No ROWID column: no row has a bookmark to give.  Each row's is refused (its values are
    // still delivered) and its cells are left alone, so nothing looks like a bookmark.
    ASSERT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_ABSOLUTE, 5, &rows), RVSQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(ids_[0], 5);
    EXPECT_EQ(first_code(), RVI_ERR_BOOKMARK);
    const uint8_t zero[12] = {};
    EXPECT_EQ(memcmp(bm[0], zero, 12), 0);
    EXPECT_EQ(bm_len[0], 0);
    // Nor does the all-zero bookmark name a row: no row is taken for it.
    rvi_diag_clear(&s_->diag);
    s_->fetch_bookmark_ptr = bm[0];
    EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_BOOKMARK, 0, &rows), RVSQL_ERROR);
    EXPECT_EQ(first_code(), RVI_ERR_BOOKMARK);
    EXPECT_EQ(rows, 0u);
    rvi_diag_clear(&s_->diag);
    EXPECT_EQ(rvi_fetch_bookmark(s_, bm[0], 0, 2), RVSQL_ERROR);
    EXPECT_EQ(first_code(), RVI_ERR_DATA_NOT_IN_BUF);
}

// A fetch answer whose first packed block says it is longer than the rows' area: refused whole
// before anything is unpacked; the next move reads sound rows.
class ScrollBatchFault : public Scroll {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = batch_answers(true);
        rvi::peer::peer_fault f;
        f.kind = rvi::peer::peer_fault::blk_len;
        f.at = 7; // the first fetch, as above
        o.faults.push_back(f);
        return o;
    }
    uint8_t form() override { return RVI_RS_FORM_BATCH; }
};

TEST_F(ScrollBatchFault, BlockPastTheAreaIsRefused)
{
    open();
    ulength rows = 9;
    EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_ABSOLUTE, 8, &rows), RVSQL_ERROR);
    EXPECT_EQ(first_code(), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(s_->cursor->buf_rows, 0);
    EXPECT_EQ(s_->cursor->held.bdta.batch, nullptr);
    EXPECT_EQ(fetches().size(), 1u);
    EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_ABSOLUTE, 8, &rows), 0);
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(ids_[0], 8);
}

} // namespace

}  // namespace rvi_t_fetch_scroll_test

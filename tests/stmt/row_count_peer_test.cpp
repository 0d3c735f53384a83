// The diagnostic row-count field (RVSQL_DIAG_ROW_COUNT) through the public call against the
// protocol peer: the stored count of DML, -1 for other statements, and for a query the total of
// its result (a forward-only cursor answers -1 before its first row and reads the rest of the
// result on when it stands inside it).  It answered -1 for everything while the statement
// layer's count was missing from the library.

#include "exec_fixture.h"

#include "stmt/cursor.h"

#include <stdint.h>

#include <string>

namespace rvi_t_row_count_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int64_t kRows = 10;

class RowCount : public exectest::ExecPeer {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.msg_kib = 1; // about three 300-byte rows to an answer: reading on takes several
        return o;
    }
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER, pad VARCHAR(400))"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO t SELECT x, substr(hex(zeroblob(200)), 1, 300) FROM "
                                      "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                      "WHERE x < 10) SELECT x FROM c)"),
                  RVSQL_SUCCESS)
            << code(s_);
    }
    // The field as an application reads it; -99 when the call fails.
    int64_t row_count(rhstmt s)
    {
        int64_t v = -99;
        if (rvi_get_diag_field(RVSQL_HANDLE_STMT, s, 0, RVSQL_DIAG_ROW_COUNT, &v, 0, nullptr) != RVSQL_SUCCESS)
            return -99;
        return v;
    }
};

TEST_F(RowCount, DmlCountsAndOtherStatements)
{
    EXPECT_EQ(row_count(s_), kRows) << "the INSERT of ten rows";
    ASSERT_EQ(rvi_exec_direct(s_, "UPDATE t SET pad = 'x' WHERE id <= 3"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(row_count(s_), 3);
    ASSERT_EQ(rvi_exec_direct(s_, "DELETE FROM t WHERE id > 100"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(row_count(s_), 0);
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE u(a INTEGER)"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(row_count(s_), -1) << "a DDL statement";
    rhstmt fresh = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(con_, &fresh), RVSQL_SUCCESS);
    EXPECT_EQ(row_count(fresh), -1) << "nothing executed";
    EXPECT_EQ(rvi_free_stmt(fresh), RVSQL_SUCCESS);
}

TEST_F(RowCount, ForwardOnlyQueryBeforeInsideAndAfterItsRows)
{
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT id, pad FROM t ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(row_count(s_), -1) << "before the first fetch";
    // The first answer holds n rows; a row set of n rows ends where the held rows end, so the
    // count reads the rest of the result on, answer by answer.
    const int64_t n = rec(s_)->cursor->buf_rows;
    ASSERT_GT(n, 1);
    ASSERT_LT(n, kRows) << "the first answer must not hold every row";
    ASSERT_EQ(rvi_set_stmt_attr(s_, 27, reinterpret_cast<void*>(static_cast<intptr_t>(n)), 0), RVSQL_SUCCESS);
    int32_t ids[kRows] = {};
    int64_t inds[kRows] = {};
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids, 4, inds), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(ids[0], 1);
    clear_log();
    EXPECT_EQ(row_count(s_), kRows) << "inside the result: the rest is read on";
    EXPECT_GE(my_cmds().size(), 2u) << "more than one answer of a few rows";
    EXPECT_EQ(rec(s_)->cursor->total_rows, kRows);
    clear_log();
    EXPECT_EQ(row_count(s_), kRows) << "asked again";
    EXPECT_TRUE(my_cmds().empty()) << "the total is known now";
}

// The rules at the ends: a row set that leaves held rows behind it cannot be read on without
// skipping them, so the count is unknown (-1); after the last row it is the total.
TEST_F(RowCount, ForwardOnlyQueryWithRowsHeldBeyondTheRowSet)
{
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT id, pad FROM t ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    ASSERT_GT(rec(s_)->cursor->buf_rows, 1);
    int32_t id = 0;
    int64_t ind = 0;
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, &id, 4, &ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    clear_log();
    EXPECT_EQ(row_count(s_), -1) << "row 1 of a row set of one, rows 2 and on held";
    EXPECT_TRUE(my_cmds().empty());
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << "the fetches go on undisturbed";
    EXPECT_EQ(id, 2);
    while (rvi_fetch(s_, nullptr) == RVSQL_SUCCESS) {
    }
    EXPECT_EQ(rec(s_)->cursor->pos, RVI_CURSOR_AFTER_LAST);
    EXPECT_EQ(row_count(s_), kRows) << "after the last row";
}

TEST_F(RowCount, ScrollableQueryAnswersItsTotalAtOnce)
{
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT id, pad FROM t ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    rec(s_)->cursor_type = 3; // static
    rec(s_)->cursor_scrollable = 1;
    EXPECT_EQ(row_count(s_), kRows) << "before any fetch";
    EXPECT_EQ(rec(s_)->cursor->pos, RVI_CURSOR_BEFORE_FIRST) << "the cursor does not move";
}

} // namespace

} // namespace rvi_t_row_count_peer_test

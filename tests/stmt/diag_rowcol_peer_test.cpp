// The row and column of a diagnostic record, read through rvi_get_diag_field against the
// protocol peer: a value cut while a row set is fetched, a parameter row the library refuses
// before sending, and a row the server refuses inside a batch.  Each names the row (from 1) in
// RVSQL_DIAG_ROW_NUMBER and the column or parameter in RVSQL_DIAG_COLUMN_NUMBER (-1 when the
// record is about a whole row).

#include "exec_fixture.h"

#include <string.h>

namespace rvi_t_diag_rowcol_peer_test { // own names: the test programs are unity builds

namespace {

using exectest::ExecPeer;

struct Where {
    int32_t code = 0;
    int32_t row = 0;
    int32_t col = 0;
};

class DiagRowCol : public ExecPeer {
  protected:
    void SetUp() override
    {
        ExecPeer::SetUp();
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor: these tests fetch
    }
    // Record n of the statement as an application reads it: its native code, row and column.
    Where where(int16_t n)
    {
        Where w;
        EXPECT_EQ(rvi_get_diag_rec(RVSQL_HANDLE_STMT, s_, n, &w.code, nullptr, 0, nullptr), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_STMT, s_, n, RVSQL_DIAG_ROW_NUMBER, &w.row, 0, nullptr),
                  RVSQL_SUCCESS);
        EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_STMT, s_, n, RVSQL_DIAG_COLUMN_NUMBER, &w.col, 0, nullptr),
                  RVSQL_SUCCESS);
        return w;
    }
    int32_t count()
    {
        int32_t n = -1;
        EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_STMT, s_, 0, RVSQL_DIAG_NUMBER, &n, 0, nullptr), RVSQL_SUCCESS);
        return n;
    }
    // Parameter n as INTEGER input from the column of 4-byte values v with lengths ind.
    void bind_int(urint2 n, int32_t* v, slength* ind)
    {
        ASSERT_EQ(rvi_bind_param(s_, n, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, v, 4, ind),
                  RVSQL_SUCCESS);
    }
    void set_attr(int32_t attr, intptr_t v)
    {
        ASSERT_EQ(rvi_set_stmt_attr(s_, attr, reinterpret_cast<rpointer>(v), 0), RVSQL_SUCCESS) << code(s_);
    }
};

TEST_F(DiagRowCol, FetchTruncationNamesTheRowAndTheColumn)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(a INTEGER, b VARCHAR(20), c VARCHAR(20))"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO t VALUES (1, 'x', 'p')"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO t VALUES (2, 'y', 'q')"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO t VALUES (3, 'too long', 'r')"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT a, b, c FROM t ORDER BY a"), RVSQL_SUCCESS) << code(s_);
    set_attr(RVSQL_ATTR_ROW_ARRAY_SIZE, 3);
    int32_t a[3] = {};
    char b[3][4] = {};
    char c[3][4] = {};
    slength a_ind[3] = {}, b_ind[3] = {}, c_ind[3] = {};
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, a, 4, a_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, b, 4, b_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 3, RVSQL_C_CHAR, c, 4, c_ind), RVSQL_SUCCESS);
    ulength rows = 0;
    ASSERT_EQ(rvi_fetch(s_, &rows), RVSQL_SUCCESS_WITH_INFO) << code(s_);
    EXPECT_EQ(rows, 3u);
    EXPECT_STREQ(b[2], "too");
    EXPECT_EQ(b_ind[2], 8);
    ASSERT_EQ(count(), 1);
    const Where w = where(1);
    EXPECT_EQ(w.code, RVI_WARN_STRING_TRUNCATE);
    EXPECT_EQ(w.row, 3) << "the third row of the row set";
    EXPECT_EQ(w.col, 2) << "its second column";
}

TEST_F(DiagRowCol, RefusedParameterRowNamesTheRowAndTheParameter)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE p(a INTEGER, b INTEGER)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO p VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    set_attr(RVSQL_ATTR_PARAMSET_SIZE, 3);
    set_attr(RVSQL_ATTR_BATCH_CONTINUE, 1);
    int32_t a[3] = {1, 2, 3};
    int32_t b[3] = {10, 20, 30};
    slength a_ind[3] = {4, 4, 4};
    slength b_ind[3] = {4, 4, -5}; // row 3 asks for a default parameter value: refused
    uint16_t status[3] = {9, 9, 9};
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAM_STATUS_PTR, status, 0), RVSQL_SUCCESS);
    bind_int(1, a, a_ind);
    bind_int(2, b, b_ind);
    EXPECT_EQ(rvi_exec(s_), RVSQL_SUCCESS_WITH_INFO) << code(s_);
    EXPECT_EQ(status[2], 5);
    ASSERT_EQ(count(), 1);
    const Where w = where(1);
    EXPECT_EQ(w.code, RVI_ERR_DEFAULT_PARAMETER);
    EXPECT_EQ(w.row, 3) << "the third parameter row";
    EXPECT_EQ(w.col, 2) << "its second parameter";
    EXPECT_EQ(peer_value("SELECT group_concat(a || ':' || b, ',') FROM (SELECT * FROM p ORDER BY a)"),
              "1:10,2:20");
}

TEST_F(DiagRowCol, RowTheServerRefusesInABatchNamesTheRowOnly)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE u(id INTEGER PRIMARY KEY, v INTEGER)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO u VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    set_attr(RVSQL_ATTR_PARAMSET_SIZE, 4);
    set_attr(RVSQL_ATTR_BATCH_CONTINUE, 1);
    int32_t id[4] = {1, 2, 2, 4}; // the third row repeats a key
    int32_t v[4] = {10, 20, 30, 40};
    slength ind[4] = {4, 4, 4, 4};
    bind_int(1, id, ind);
    bind_int(2, v, ind);
    EXPECT_EQ(rvi_exec(s_), RVSQL_SUCCESS_WITH_INFO) << code(s_);
    ASSERT_EQ(count(), 1);
    const Where w = where(1);
    EXPECT_LT(w.code, 0) << "the server's code";
    EXPECT_EQ(w.row, 3) << "the third parameter row";
    EXPECT_EQ(w.col, -1) << "about the whole row";
    EXPECT_EQ(peer_value("SELECT group_concat(id, ',') FROM (SELECT * FROM u ORDER BY id)"), "1,2,4");
}

} // namespace

} // namespace rvi_t_diag_rowcol_peer_test

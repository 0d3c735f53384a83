// Set-position and the bulk call against the protocol peer serving updatable results: the
// checks before anything is sent, positioning for get-data, positioned update and delete
// through the cursor name, adds, updates and deletes by bookmark with ignored rows, ignored
// columns and a row the server refuses, fetch by bookmark, a row supplied at execution, and a
// table name with a double quote; what SQLite holds afterwards is read back.

#include "exec_fixture.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_bulk_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int kRows = 5;
constexpr uint16_t kStDeleted = 1;
constexpr uint16_t kStUpdated = 2;
constexpr uint16_t kStAdded = 4;
constexpr uint16_t kStError = 5;

// Every case at protocol level 9 and at level 8, where the row condition's marker is described
// in the old ROWID form and the rows carry the old ROWID form.
class Bulk : public exectest::ExecPeer, public ::testing::WithParamInterface<uint16_t> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.updatable = true;
        o.level = GetParam();
        return o;
    }
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr);
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER, name VARCHAR(20))"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e')"),
                  RVSQL_SUCCESS)
            << code(s_);
    }
    void attr(srint4 id, intptr_t v)
    {
        ASSERT_EQ(rvi_set_stmt_attr(s_, id, reinterpret_cast<void*>(v), 0), RVSQL_SUCCESS) << id << " " << code(s_);
    }
    // A scrollable query of the table with every column and the bookmark bound, rows array
    // wide, its first row set fetched.
    void open(const char* sql, int rows, bool fetch = true)
    {
        attr(RVSQL_ATTR_CURSOR_TYPE, 3);
        attr(RVSQL_ATTR_USE_BOOKMARKS, 2);
        attr(RVSQL_ATTR_CONCURRENCY, 2);
        attr(RVSQL_ATTR_ROW_ARRAY_SIZE, rows);
        attr(RVSQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<intptr_t>(status_));
        attr(RVSQL_ATTR_ROW_OPERATION_PTR, reinterpret_cast<intptr_t>(ops_));
        attr(RVSQL_ATTR_ROWS_FETCHED_PTR, reinterpret_cast<intptr_t>(&processed_));
        ASSERT_EQ(rvi_exec_direct(s_, sql), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, bm_, 12, bm_ind_), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids_, 4, id_ind_), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, names_, sizeof names_[0], name_ind_), RVSQL_SUCCESS) << code(s_);
        if (fetch)
            ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    }
    std::string rows_held() { return peer_rows("SELECT group_concat(id || ':' || ifnull(name, '-'), ',') FROM "
                                               "(SELECT * FROM t ORDER BY id)"); }
    std::string peer_rows(const std::string& sql) { return peer_value(sql); }

    uint8_t bm_[kRows + 3][12] = {};
    int64_t bm_ind_[kRows + 3] = {};
    int32_t ids_[kRows + 3] = {};
    int64_t id_ind_[kRows + 3] = {};
    char names_[kRows + 3][21] = {};
    int64_t name_ind_[kRows + 3] = {};
    uint16_t status_[kRows + 3] = {};
    uint16_t ops_[kRows + 3] = {};
    uint64_t processed_ = 0;
};

TEST_P(Bulk, SetPosChecksBeforeAnythingIsSent)
{
    open("SELECT id, name FROM t ORDER BY id", kRows);
    struct Case {
        uint64_t row;
        uint16_t op;
        int32_t code;
        const char* why;
    } cases[] = {
        {6, RVSQL_UPDATE, RVI_ERR_ROW_OUT_OF_RANGE, "row beyond the row set"},
        {1, RVSQL_REFRESH, RVI_ERR_NOT_SUPPORTED, "refresh"},
        {0, RVSQL_POSITION, RVI_ERR_OPERATION, "position on row 0"},
        {1, 9, RVI_ERR_OPERATION, "unknown operation"},
        // ADD is not checked against the row set, but its row comes from the bound arrays.
        {7, RVSQL_ADD, RVI_ERR_CURSOR_POSITION, "add of row 7 with 5-row arrays"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        clear_log();
        EXPECT_EQ(rvi_set_pos(s_, c.row, c.op, RVSQL_LOCK_NO_CHANGE), RVSQL_ERROR);
        EXPECT_EQ(code(s_), c.code);
        EXPECT_TRUE(my_cmds().empty());
    }
    EXPECT_EQ(rows_held(), "1:a,2:b,3:c,4:d,5:e");
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_set_pos(s_, 1, RVSQL_POSITION, 0), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_CURSOR_STATUS);
    EXPECT_EQ(rvi_set_pos(nullptr, 1, RVSQL_POSITION, 0), RVSQL_INVALID_HANDLE);
}

TEST_P(Bulk, SetPosOnForwardOnlyAndReadOnlyResults)
{
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT id FROM t"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(rvi_set_pos(s_, 1, RVSQL_POSITION, 0), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_CURSOR_TYPE);
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
    attr(RVSQL_ATTR_CURSOR_TYPE, 3);
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT 1"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(rvi_set_pos(s_, 1, RVSQL_DELETE, 0), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_RESULTSET_READONLY) << "a result without a table";
    EXPECT_EQ(rvi_bulk_operation(s_, RVSQL_ADD), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_RESULTSET_READONLY);
}

TEST_P(Bulk, PositionThenGetDataReadsThatRow)
{
    open("SELECT id, name FROM t ORDER BY id", kRows);
    ASSERT_EQ(rvi_set_pos(s_, 2, RVSQL_POSITION, RVSQL_LOCK_NO_CHANGE), RVSQL_SUCCESS) << code(s_);
    int32_t v = 0;
    int64_t ind = 0;
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_SLONG, &v, 4, &ind), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(v, 2);
    ASSERT_EQ(rvi_set_pos(s_, 5, RVSQL_POSITION, RVSQL_LOCK_NO_CHANGE), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_SLONG, &v, 4, &ind), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(v, 5);
}

TEST_P(Bulk, PositionedUpdateAndDeleteNameTheirRow)
{
    ASSERT_EQ(rvi_set_cursor_name(s_, reinterpret_cast<const urbyte*>("EditMe"), RVSQL_NTS), RVSQL_SUCCESS);
    open("SELECT id, name FROM t ORDER BY id", kRows);
    strcpy(names_[2], "zz");
    name_ind_[2] = RVSQL_NTS;
    EXPECT_EQ(rvi_set_pos(s_, 3, RVSQL_UPDATE, RVSQL_LOCK_NO_CHANGE), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(status_[2], kStUpdated);
    EXPECT_EQ(rows_held(), "1:a,2:b,3:zz,4:d,5:e");
    int64_t n = 0;
    ASSERT_EQ(rvi_row_count(s_, &n), RVSQL_SUCCESS);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(rvi_set_pos(s_, 4, RVSQL_DELETE, RVSQL_LOCK_NO_CHANGE), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(status_[3], kStDeleted);
    EXPECT_EQ(rows_held(), "1:a,2:b,3:zz,5:e");
}

TEST_P(Bulk, AddSkipsIgnoredRowsAndColumns)
{
    open("SELECT id, name FROM t ORDER BY id", 3);
    const int32_t ids[3] = {10, 11, 12};
    const char* names[3] = {"x", "y", "w"};
    for (int i = 0; i < 3; ++i) {
        ids_[i] = ids[i];
        id_ind_[i] = 4;
        strcpy(names_[i], names[i]);
        name_ind_[i] = RVSQL_NTS;
    }
    ops_[1] = 1;               // row 2 ignored
    name_ind_[2] = -6;         // the name left out of row 3 only
    EXPECT_EQ(rvi_bulk_operation(s_, RVSQL_ADD), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(std::vector<uint16_t>(status_, status_ + 3), (std::vector<uint16_t>{kStAdded, kStDeleted, kStAdded}));
    EXPECT_EQ(processed_, 2u);
    EXPECT_EQ(rows_held(), "1:a,2:b,3:c,4:d,5:e,10:x,12:-");
    int64_t n = 0;
    ASSERT_EQ(rvi_row_count(s_, &n), RVSQL_SUCCESS);
    EXPECT_EQ(n, 2);
}

TEST_P(Bulk, UpdateAndDeleteByBookmark)
{
    // The server refuses to delete row 2.
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TRIGGER keep2 BEFORE DELETE ON t WHEN old.id = 2 BEGIN "
                                  "SELECT RAISE(ABORT, 'kept'); END"),
              RVSQL_SUCCESS)
        << code(s_);
    open("SELECT id, name FROM t ORDER BY id", 3);
    strcpy(names_[0], "p");
    strcpy(names_[2], "q");
    ops_[1] = 1;
    EXPECT_EQ(rvi_bulk_operation(s_, RVSQL_UPDATE_BY_BOOKMARK), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(std::vector<uint16_t>(status_, status_ + 3), (std::vector<uint16_t>{kStUpdated, kStDeleted, kStUpdated}));
    EXPECT_EQ(rows_held(), "1:p,2:b,3:q,4:d,5:e");

    // The second row's delete is refused: the others are deleted all the same.
    ops_[1] = 0;
    EXPECT_EQ(rvi_bulk_operation(s_, RVSQL_DELETE_BY_BOOKMARK), RVSQL_SUCCESS_WITH_INFO) << code(s_);
    EXPECT_EQ(std::vector<uint16_t>(status_, status_ + 3), (std::vector<uint16_t>{kStDeleted, kStError, kStDeleted}));
    EXPECT_EQ(processed_, 2u);
    EXPECT_EQ(code(s_, rec(s_)->diag.count), RVI_ERR_ROW);
    EXPECT_EQ(rows_held(), "2:b,4:d,5:e");
}

TEST_P(Bulk, FetchByBookmarkFillsTheArrays)
{
    open("SELECT id, name FROM t ORDER BY id", 3);
    // Bookmarks of rows 3, 1 and 2 in that order.
    uint8_t saved[3][12];
    memcpy(saved, bm_, sizeof saved);
    memcpy(bm_[0], saved[2], 12);
    memcpy(bm_[1], saved[0], 12);
    memcpy(bm_[2], saved[1], 12);
    memset(ids_, 0, sizeof ids_);
    EXPECT_EQ(rvi_bulk_operation(s_, RVSQL_FETCH_BY_BOOKMARK), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(std::vector<int32_t>(ids_, ids_ + 3), (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(std::vector<uint16_t>(status_, status_ + 3), (std::vector<uint16_t>{1, 1, 1}));
    EXPECT_EQ(processed_, 3u);
}

TEST_P(Bulk, ARowSuppliedAtExecutionSuspendsTheAdd)
{
    open("SELECT id, name FROM t ORDER BY id", 2);
    ids_[0] = 20;
    id_ind_[0] = 4;
    strcpy(names_[0], "r");
    name_ind_[0] = RVSQL_NTS;
    ids_[1] = 21;
    id_ind_[1] = 4;
    name_ind_[1] = -2; // data at execution
    ASSERT_EQ(rvi_bulk_operation(s_, RVSQL_ADD), RVSQL_NEED_DATA) << code(s_);
    rpointer want = nullptr;
    ASSERT_EQ(rvi_param_data(s_, &want), RVSQL_NEED_DATA) << code(s_);
    EXPECT_EQ(want, names_[1]);
    ASSERT_EQ(rvi_put_data(s_, const_cast<char*>("late"), 4), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(rvi_param_data(s_, &want), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(std::vector<uint16_t>(status_, status_ + 2), (std::vector<uint16_t>{kStAdded, kStAdded}));
    EXPECT_EQ(processed_, 2u);
    EXPECT_EQ(rows_held(), "1:a,2:b,3:c,4:d,5:e,20:r,21:late");
}

TEST_P(Bulk, QuotedTableName)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE \"a\"\"b\"(\"x\"\"y\" INTEGER, name VARCHAR(20))"), RVSQL_SUCCESS)
        << code(s_);
    open("SELECT \"x\"\"y\", name FROM \"a\"\"b\"", 2, false);
    ids_[0] = 7;
    id_ind_[0] = 4;
    strcpy(names_[0], "q\"uote");
    name_ind_[0] = RVSQL_NTS;
    ids_[1] = 8;
    id_ind_[1] = 4;
    name_ind_[1] = RVSQL_NULL_DATA;
    EXPECT_EQ(rvi_bulk_operation(s_, RVSQL_ADD), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(peer_rows("SELECT group_concat(\"x\"\"y\" || ':' || ifnull(name, '-'), ',') FROM \"a\"\"b\""),
              "7:q\"uote,8:-");
}

INSTANTIATE_TEST_SUITE_P(Levels, Bulk, ::testing::Values(uint16_t{9}, uint16_t{8}),
                         [](const ::testing::TestParamInfo<uint16_t>& i) { return "level" + std::to_string(i.param); });

} // namespace

} // namespace rvi_t_bulk_peer_test

// Set-position and the bulk call against the protocol peer serving updatable results: the
// checks before anything is sent, positioning for get-data, positioned update and delete
// through the cursor name, adds, updates and deletes by bookmark with ignored rows, ignored
// columns and a row the server refuses, fetch by bookmark, a row supplied at execution, and a
// table name with a double quote; what SQLite holds afterwards is read back.

#include "exec_fixture.h"

#include <stdint.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

namespace rvi_t_bulk_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int kRows = 5;
constexpr uint16_t kStDeleted = 1;
constexpr uint16_t kStUpdated = 2;
constexpr uint16_t kStAdded = 4;
constexpr uint16_t kStError = 5;

// An updatable peer holding a table of five rows, and what every case of this file reads.
class FiveRows : public exectest::ExecPeer {
  protected:
    static rvi::peer::peer_options updatable(uint16_t level)
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.updatable = true;
        o.level = level;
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
    std::string rows_held() { return peer_rows("SELECT group_concat(id || ':' || ifnull(name, '-'), ',') FROM "
                                               "(SELECT * FROM t ORDER BY id)"); }
    std::string peer_rows(const std::string& sql) { return peer_value(sql); }
    // A scrollable query with rows-wide arrays bound to every column, and to the bookmark when
    // asked, on an updatable cursor; nothing fetched yet.
    void bind_all(const char* sql, int rows, bool bookmark)
    {
        attr(RVSQL_ATTR_CURSOR_TYPE, 3);
        attr(RVSQL_ATTR_USE_BOOKMARKS, 2);
        attr(RVSQL_ATTR_CONCURRENCY, 2);
        attr(RVSQL_ATTR_ROW_ARRAY_SIZE, rows);
        attr(RVSQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<intptr_t>(status_));
        attr(RVSQL_ATTR_ROW_OPERATION_PTR, reinterpret_cast<intptr_t>(ops_));
        attr(RVSQL_ATTR_ROWS_FETCHED_PTR, reinterpret_cast<intptr_t>(&processed_));
        ASSERT_EQ(rvi_exec_direct(s_, sql), RVSQL_SUCCESS) << code(s_);
        if (bookmark)
            ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, bm_, 12, bm_ind_), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids_, 4, id_ind_), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, names_, sizeof names_[0], name_ind_), RVSQL_SUCCESS) << code(s_);
    }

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

// Every case at protocol level 9 and at level 8, where the row condition's marker is described
// in the old ROWID form and the rows carry the old ROWID form.
class Bulk : public FiveRows, public ::testing::WithParamInterface<uint16_t> {
  protected:
    rvi::peer::peer_options options() override { return updatable(GetParam()); }
    // A scrollable query of the table with every column and the bookmark bound, rows array
    // wide, its first row set fetched.
    void open(const char* sql, int rows, bool fetch = true)
    {
        bind_all(sql, rows, true);
        if (fetch && !HasFatalFailure())
            ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    }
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

// The result forms a changing operation meets: row records (form 0), packed batches kept as
// received (1) or unpacked (2), at protocol levels 10, 9 and 8; batches carry each row's ROWID
// only when the peer adds that column (level 9 and above).
struct Road {
    uint8_t form;
    uint16_t level;
    bool batch_rowid;
};
void PrintTo(const Road& r, std::ostream* os)
{
    *os << "form " << int(r.form) << ", level " << r.level << (r.batch_rowid ? ", ROWID column" : "");
}

class Roads : public FiveRows, public ::testing::WithParamInterface<Road> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = updatable(GetParam().level);
        o.result_form = GetParam().form;
        o.batch_rowid = GetParam().batch_rowid;
        return o;
    }
    // Row records name their rows, batches only through their ROWID column.
    static bool bookmarks() { return GetParam().form == 0 || GetParam().batch_rowid; }
    // The first three rows, with every column (and the bookmark when asked) bound; the fetch's
    // result.  The bookmark cells start as no bookmark would leave them.
    srint2 open(bool bookmark)
    {
        for (int64_t& ind : bm_ind_)
            ind = -77;
        bind_all("SELECT id, name FROM t ORDER BY id", 3, bookmark);
        return HasFatalFailure() ? RVSQL_ERROR : rvi_fetch(s_, nullptr);
    }
    std::vector<uint16_t> statuses() const { return std::vector<uint16_t>(status_, status_ + 3); }
    int64_t row_count()
    {
        int64_t n = -5;
        EXPECT_EQ(rvi_row_count(s_, &n), RVSQL_SUCCESS);
        return n;
    }
    // True when one of the statement's records carries code for row (from 1) and column.
    bool has_rec(int32_t want, int32_t row, int64_t col)
    {
        rvi_diag& d = rec(s_)->diag;
        for (int32_t n = 1; n <= d.count; ++n) {
            const rvi_diag_rec* r = rvi_get_diag_nth_rec(&d, n);
            if (r != nullptr && r->code == want && r->row == row && r->col == col)
                return true;
        }
        return false;
    }
    void names(const char* a, const char* b, const char* c)
    {
        const char* v[3] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            strcpy(names_[i], v[i]);
            name_ind_[i] = RVSQL_NTS;
        }
        for (uint16_t& st : status_)
            st = 99;
    }
};

// A bookmark is a row's ROWID.  A batch without its ROWID column has none to give: each row's
// bookmark is refused (its data still delivered), get-data of column 0 too, and the changes by
// bookmark, which then name no row, change nothing and say so row by row.
TEST_P(Roads, BookmarksNameRowsOrAreRefused)
{
    const srint2 fetched = open(true);
    EXPECT_EQ(std::vector<int32_t>(ids_, ids_ + 3), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(processed_, 3u);
    names("p", "b", "q");
    if (bookmarks()) {
        ASSERT_EQ(fetched, RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(std::vector<int64_t>(bm_ind_, bm_ind_ + 3), (std::vector<int64_t>{12, 12, 12}));
        EXPECT_EQ(rvi_bulk_operation(s_, RVSQL_UPDATE_BY_BOOKMARK), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(statuses(), (std::vector<uint16_t>{kStUpdated, kStUpdated, kStUpdated}));
        EXPECT_EQ(row_count(), 3);
        EXPECT_EQ(rows_held(), "1:p,2:b,3:q,4:d,5:e");
        EXPECT_EQ(rvi_bulk_operation(s_, RVSQL_DELETE_BY_BOOKMARK), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(statuses(), (std::vector<uint16_t>{kStDeleted, kStDeleted, kStDeleted}));
        EXPECT_EQ(rows_held(), "4:d,5:e");
        return;
    }
    EXPECT_EQ(fetched, RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(code(s_), RVI_ERR_BOOKMARK);
    for (int32_t row = 1; row <= 3; ++row)
        EXPECT_TRUE(has_rec(RVI_ERR_BOOKMARK, row, 0)) << "row " << row;
    EXPECT_EQ(std::vector<int64_t>(bm_ind_, bm_ind_ + 3), (std::vector<int64_t>{-77, -77, -77}))
        << "no bookmark handed out";
    ASSERT_EQ(rvi_set_pos(s_, 2, RVSQL_POSITION, RVSQL_LOCK_NO_CHANGE), RVSQL_SUCCESS) << code(s_);
    uint8_t one[12];
    int64_t one_ind = -77;
    EXPECT_EQ(rvi_get_data(s_, 0, RVSQL_C_BINARY, one, 12, &one_ind), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_BOOKMARK);
    EXPECT_TRUE(has_rec(RVI_ERR_BOOKMARK, 2, 0));
    EXPECT_EQ(one_ind, -77);

    const uint16_t ops[] = {RVSQL_UPDATE_BY_BOOKMARK, RVSQL_DELETE_BY_BOOKMARK};
    for (uint16_t op : ops) {
        SCOPED_TRACE(op);
        names("p", "b", "q");
        EXPECT_EQ(rvi_bulk_operation(s_, op), RVSQL_ERROR);
        EXPECT_EQ(statuses(), (std::vector<uint16_t>{kStError, kStError, kStError}));
        EXPECT_EQ(row_count(), 0);
        EXPECT_EQ(processed_, 0u);
        EXPECT_EQ(rows_held(), "1:a,2:b,3:c,4:d,5:e");
    }

    // Bound by row (one row at a time through the batch), the same refusal.
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_unbind_columns(s_), RVSQL_SUCCESS);
    struct ByRow {
        uint8_t bm[12];
        int64_t bm_ind;
        int32_t id;
        int64_t id_ind;
    } rows[3] = {};
    for (ByRow& r : rows)
        r.bm_ind = -77;
    attr(RVSQL_ATTR_ROW_BIND_TYPE, sizeof(ByRow));
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT id FROM t ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, rows[0].bm, 12, &rows[0].bm_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, &rows[0].id, 4, &rows[0].id_ind), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(code(s_), RVI_ERR_BOOKMARK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].id, i + 1);
        EXPECT_EQ(rows[i].bm_ind, -77);
        EXPECT_EQ(status_[i], kStError);
    }
}

// Another statement deletes the second row of the row set after the fetch: every change of that
// row changes nothing on the server, and the row reads failed, named by a record, while the
// other rows of the same call are changed and counted.
TEST_P(Roads, ARowDeletedMeanwhileFailsAlone)
{
    ASSERT_EQ(rvi_set_cursor_name(s_, reinterpret_cast<const urbyte*>("Gone"), RVSQL_NTS), RVSQL_SUCCESS);
    const srint2 fetched = open(bookmarks());
    ASSERT_EQ(fetched, RVSQL_SUCCESS) << code(s_);
    rhstmt other = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(con_, &other), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(other, "DELETE FROM t WHERE id = 2"), RVSQL_SUCCESS) << code(other);
    ASSERT_EQ(rvi_free_stmt(other), RVSQL_SUCCESS);

    struct Single {
        uint16_t op;
        const char* why;
    } singles[] = {{RVSQL_UPDATE, "positioned update"}, {RVSQL_DELETE, "positioned delete"}};
    for (const Single& c : singles) {
        SCOPED_TRACE(c.why);
        names("x", "y", "z");
        EXPECT_EQ(rvi_set_pos(s_, 2, c.op, RVSQL_LOCK_NO_CHANGE), RVSQL_ERROR);
        EXPECT_EQ(status_[1], kStError);
        EXPECT_EQ(status_[0], 99) << "the other rows are not touched";
        EXPECT_TRUE(has_rec(RVI_ERR_ROW, 2, -1)) << "a record names the row";
        EXPECT_EQ(row_count(), 0);
        EXPECT_EQ(rows_held(), "1:a,3:c,4:d,5:e");
    }

    // The row's new name supplied at execution: the row fails once the data is in and its
    // statement ran.
    names("x", "y", "z");
    name_ind_[1] = RVSQL_DATA_AT_EXEC;
    ASSERT_EQ(rvi_set_pos(s_, 2, RVSQL_UPDATE, RVSQL_LOCK_NO_CHANGE), RVSQL_NEED_DATA) << code(s_);
    rpointer want = nullptr;
    ASSERT_EQ(rvi_param_data(s_, &want), RVSQL_NEED_DATA) << code(s_);
    ASSERT_EQ(rvi_put_data(s_, const_cast<char*>("late"), 4), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(rvi_param_data(s_, &want), RVSQL_ERROR);
    EXPECT_EQ(status_[1], kStError);
    EXPECT_TRUE(has_rec(RVI_ERR_ROW, 2, -1));
    EXPECT_EQ(row_count(), 0);
    EXPECT_EQ(rows_held(), "1:a,3:c,4:d,5:e");

    // The whole row set: the rows still there change, the vanished one fails.
    struct Whole {
        bool by_bookmark;
        uint16_t op;
        std::vector<uint16_t> st;
        const char* left;
    } wholes[] = {
        {false, RVSQL_UPDATE, {kStUpdated, kStError, kStUpdated}, "1:u,3:w,4:d,5:e"},
        {true, RVSQL_UPDATE_BY_BOOKMARK, {kStUpdated, kStError, kStUpdated}, "1:u,3:w,4:d,5:e"},
        {true, RVSQL_DELETE_BY_BOOKMARK, {kStDeleted, kStError, kStDeleted}, "4:d,5:e"},
        {false, RVSQL_DELETE, {kStDeleted, kStError, kStDeleted}, "4:d,5:e"},
    };
    for (const Whole& c : wholes) {
        if (c.by_bookmark && !bookmarks())
            continue;
        if (!c.by_bookmark && c.op == RVSQL_DELETE && bookmarks())
            continue; // the rows went by bookmark already
        SCOPED_TRACE(c.op);
        names("u", "v", "w");
        const srint2 rc = c.by_bookmark ? rvi_bulk_operation(s_, c.op) : rvi_set_pos(s_, 0, c.op, 0);
        EXPECT_EQ(rc, RVSQL_SUCCESS_WITH_INFO) << code(s_);
        EXPECT_EQ(statuses(), c.st);
        EXPECT_TRUE(has_rec(RVI_ERR_ROW, 2, -1));
        EXPECT_EQ(row_count(), 2);
        EXPECT_EQ(rows_held(), c.left);
    }
}

// Names of a row set supplied at execution, two pieces each: every rvi_param_data that answers
// 99 hands out the next row's buffer (rows 0, 1, 2, each once), every put lands, and the
// operation ends at the call after the last row's pieces.  An add through the bulk call and
// through set-position, a positioned update of the whole row set, and the update by bookmark
// where rows have bookmarks.
TEST_P(Roads, DataAtExecutionAsksEachRowOnce)
{
    struct Case {
        bool bulk; // rvi_bulk_operation, else rvi_set_pos over row 0
        uint16_t op;
        uint16_t status;
        const char* held;
    } cases[] = {
        {true, RVSQL_ADD, kStAdded, "1:a,2:b,3:c,4:d,5:e,10:p0q0,11:p1q1,12:p2q2"},
        {false, RVSQL_ADD, kStAdded, "1:a,2:b,3:c,4:d,5:e,10:p0q0,11:p1q1,12:p2q2"},
        {false, RVSQL_UPDATE, kStUpdated, "4:d,5:e,10:p0q0,11:p1q1,12:p2q2"},
        {true, RVSQL_UPDATE_BY_BOOKMARK, kStUpdated, "4:d,5:e,10:p0q0,11:p1q1,12:p2q2"},
    };
    for (const Case& c : cases) {
        const bool by_bookmark = c.op == RVSQL_UPDATE_BY_BOOKMARK;
        if (by_bookmark && !bookmarks())
            continue;
        SCOPED_TRACE(std::string(c.bulk ? "bulk " : "set-position ") + std::to_string(c.op));
        ASSERT_EQ(rvi_exec_direct(s_, "DELETE FROM t WHERE id > 5"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO t SELECT v, char(96 + v) FROM (SELECT 1 AS v UNION SELECT 2 "
                                      "UNION SELECT 3) WHERE v NOT IN (SELECT id FROM t)"),
                  RVSQL_SUCCESS)
            << code(s_);
        ASSERT_EQ(rows_held(), "1:a,2:b,3:c,4:d,5:e");
        ASSERT_EQ(open(by_bookmark), RVSQL_SUCCESS) << code(s_);
        for (int i = 0; i < 3; ++i) {
            ids_[i] = 10 + i;
            id_ind_[i] = 4;
            name_ind_[i] = RVSQL_DATA_AT_EXEC;
            status_[i] = 99;
        }
        srint2 rc = c.bulk ? rvi_bulk_operation(s_, c.op) : rvi_set_pos(s_, 0, c.op, RVSQL_LOCK_NO_CHANGE);
        ASSERT_EQ(rc, RVSQL_NEED_DATA) << code(s_);
        std::vector<int> tokens; // the row whose name buffer each call handed out, -1 another
        std::vector<srint2> puts;
        for (int step = 0; step < 8; ++step) {
            rpointer want = nullptr;
            rc = rvi_param_data(s_, &want);
            if (rc != RVSQL_NEED_DATA)
                break;
            int row = -1;
            for (int i = 0; i < 3; ++i)
                if (want == names_[i])
                    row = i;
            tokens.push_back(row);
            const std::string p = "p" + std::to_string(row), q = "q" + std::to_string(row);
            puts.push_back(rvi_put_data(s_, const_cast<char*>(p.c_str()), 2));
            puts.push_back(rvi_put_data(s_, const_cast<char*>(q.c_str()), 2));
        }
        EXPECT_EQ(rc, RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(tokens, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(puts, std::vector<srint2>(6, RVSQL_SUCCESS));
        EXPECT_EQ(statuses(), std::vector<uint16_t>(3, c.status));
        EXPECT_EQ(processed_, 3u);
        EXPECT_EQ(rows_held(), c.held);
        ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS) << code(s_);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, Roads,
                         ::testing::Values(Road{0, 10, false}, Road{0, 9, false}, Road{0, 8, false},
                                           Road{1, 10, false}, Road{1, 9, false}, Road{1, 8, false},
                                           Road{2, 10, false}, Road{2, 9, false}, Road{2, 8, false},
                                           Road{1, 10, true}, Road{2, 10, true}, Road{1, 9, true},
                                           Road{2, 9, true}),
                         [](const ::testing::TestParamInfo<Road>& i) {
                             return "form" + std::to_string(i.param.form) + "_level" +
                                    std::to_string(i.param.level) + (i.param.batch_rowid ? "_rowid" : "");
                         });

} // namespace

} // namespace rvi_t_bulk_peer_test

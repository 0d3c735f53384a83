// A reader fetching row after row against the protocol peer while something changes between two
// fetch calls: what a fetch keeps from one call to the next (its column plan, the records'
// get-data positions known to be clean, a clean diagnostic area) must follow every such change.
// Each case fetches row 1, makes its change, fetches row 2 and says what the second fetch must
// give.

#include "exec_fixture.h"

#include "stmt/stmt.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>

namespace rvi_t_fetch_lean_peer_test { // own names: the test programs are unity builds

namespace {

class FetchLean : public exectest::ExecPeer {
  protected:
    // Rows (1, 'first value'), (2, 'second value'), (3, 'third value').
    void make_rows()
    {
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE lean(n INTEGER, t VARCHAR(40))"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO lean VALUES(1, 'first value')"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO lean VALUES(2, 'second value')"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO lean VALUES(3, 'third value')"), RVSQL_SUCCESS) << code(s_);
        rvi::resp_rs_detail::set_row_filler(nullptr);
    }
    static int32_t records(rhstmt s) { return rec(s)->diag.count; }
};

struct Bound {
    int32_t n = -1;
    int64_t n_ind = 0;
    int32_t n2 = -1;
    char small[4] = {};
    int64_t small_ind = 0;
    int64_t off = 0;
};

TEST_F(FetchLean, WhatChangesBetweenTwoFetchCallsReachesTheSecond)
{
    struct Case {
        const char* why;
        // Done after the first fetch; false when it could not be done.
        bool (*between)(rhstmt s, Bound& b);
        int16_t rc;      // of the second and the third fetch
        int32_t records; // diagnostic records after them
        int32_t n;       // b.n after the second fetch
        int32_t n2;      // b.n2 after it
    };
    const Case cases[] = {
        {"nothing changes", [](rhstmt, Bound&) { return true; }, RVSQL_SUCCESS, 0, 2, -1},
        {"a failed call leaves a record: the fetch clears it",
         [](rhstmt s, Bound&) { return rvi_get_data(s, 9, RVSQL_C_CHAR, nullptr, 0, nullptr) == RVSQL_ERROR; },
         RVSQL_SUCCESS, 0, 2, -1},
        {"column 2 read whole by get-data: the next row's value is there again",
         [](rhstmt s, Bound&) {
             char buf[40];
             int64_t ind = 0;
             return rvi_get_data(s, 2, RVSQL_C_CHAR, buf, sizeof buf, &ind) == RVSQL_SUCCESS &&
                    strcmp(buf, "first value") == 0 &&
                    rvi_get_data(s, 2, RVSQL_C_CHAR, buf, sizeof buf, &ind) == RVSQL_NO_DATA;
         },
         RVSQL_SUCCESS, 0, 2, -1},
        {"column 2 read in part by get-data: the next row's value starts at its first byte",
         [](rhstmt s, Bound&) {
             char buf[4];
             int64_t ind = 0;
             return rvi_get_data(s, 2, RVSQL_C_CHAR, buf, sizeof buf, &ind) == RVSQL_SUCCESS_WITH_INFO;
         },
         RVSQL_SUCCESS, 0, 2, -1},
        {"column 1 bound to another buffer",
         [](rhstmt s, Bound& b) { return rvi_bind_col(s, 1, RVSQL_C_SLONG, &b.n2, 4, &b.n_ind) == RVSQL_SUCCESS; },
         RVSQL_SUCCESS, 0, 1, 2},
        {"column 1 unbound",
         [](rhstmt s, Bound&) { return rvi_bind_col(s, 1, RVSQL_C_SLONG, nullptr, 0, nullptr) == RVSQL_SUCCESS; },
         RVSQL_SUCCESS, 0, 1, -1},
        {"column 2 bound to a buffer too short: the fetch warns, with the column and the row",
         [](rhstmt s, Bound& b) {
             return rvi_bind_col(s, 2, RVSQL_C_CHAR, b.small, sizeof b.small, &b.small_ind) == RVSQL_SUCCESS;
         },
         RVSQL_SUCCESS_WITH_INFO, 1, 2, -1},
        {"a bind offset pointer set (offset 0)",
         [](rhstmt s, Bound& b) {
             return rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_BIND_OFFSET_PTR, &b.off, 0) == RVSQL_SUCCESS;
         },
         RVSQL_SUCCESS, 0, 2, -1},
    };
    make_rows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        rhstmt s = nullptr;
        ASSERT_EQ(rvi_alloc_stmt(con_, &s), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(s, "SELECT n, t FROM lean ORDER BY n"), RVSQL_SUCCESS) << code(s);
        Bound b;
        ASSERT_EQ(rvi_bind_col(s, 1, RVSQL_C_SLONG, &b.n, 4, &b.n_ind), RVSQL_SUCCESS);
        uint64_t rows = 0;
        ASSERT_EQ(rvi_fetch(s, &rows), RVSQL_SUCCESS) << code(s);
        ASSERT_EQ(rows, 1u);
        ASSERT_EQ(b.n, 1);
        ASSERT_TRUE(c.between(s, b));

        EXPECT_EQ(rvi_fetch(s, &rows), c.rc) << code(s);
        EXPECT_EQ(rows, 1u);
        EXPECT_EQ(records(s), c.records);
        if (c.records != 0) {
            // Column 2 of the row set's first row.
            const rvi_diag_rec* r = rvi_get_diag_nth_rec(&rec(s)->diag, 1);
            ASSERT_NE(r, nullptr);
            EXPECT_GT(r->code, 0) << "a warning";
            EXPECT_EQ(r->row, 1);
            EXPECT_EQ(r->col, 2);
            EXPECT_STREQ(b.small, "sec");
            EXPECT_EQ(b.small_ind, 12);
        }
        EXPECT_EQ(b.n, c.n);
        EXPECT_EQ(b.n2, c.n2);
        char buf[40] = {};
        int64_t ind = 0;
        EXPECT_EQ(rvi_get_data(s, 2, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_SUCCESS) << code(s);
        EXPECT_STREQ(buf, "second value");

        // The third row comes as the second did (a record only of its own), then the end.
        EXPECT_EQ(rvi_fetch(s, &rows), c.rc) << code(s);
        EXPECT_EQ(records(s), c.records);
        EXPECT_EQ(rvi_fetch(s, &rows), RVSQL_NO_DATA);
        EXPECT_EQ(rows, 0u);
        EXPECT_EQ(records(s), 0);
        EXPECT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS);
    }
}

// The same reader in each result form (0 row records; 1 and 2 packed batches, kept raw or
// unpacked, a few rows an answer so that several batches pass): whatever a fill keeps across
// calls (its column plan with each column's converter and cells, its batch columns) must follow
// every change of a binding, a descriptor, an attribute or the result made between two fetch
// calls.  Each case fetches row 1 with a row array of 1, makes its change and says what the
// next fetch must deliver.
class FetchPlanForms : public exectest::ExecPeer, public ::testing::WithParamInterface<uint8_t> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.msg_kib = 1; // a few rows per answer: the fetches cross from batch to batch
        o.result_form = GetParam();
        return o;
    }
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE plan(n INTEGER, t VARCHAR(40), s VARCHAR(10), pad VARCHAR(300))"),
                  RVSQL_SUCCESS)
            << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO plan SELECT x, 'value ' || x, '' || (1000 + x), "
                                      "hex(zeroblob(140)) FROM (WITH RECURSIVE c(x) AS "
                                      "(SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 12) SELECT x FROM c)"),
                  RVSQL_SUCCESS)
            << code(s_);
    }
};

constexpr const char* kPlanQuery = "SELECT n, t, pad FROM plan ORDER BY n";

// One row of a row-wise binding.
struct PlanRow {
    int32_t n;
    int64_t n_ind;
    char t[24];
    int64_t t_ind;
};

struct PlanBound {
    int32_t n[4] = {-1, -1, -1, -1};
    int64_t n_ind[4] = {};
    char t[4][24] = {};
    int64_t t_ind[4] = {};
    int32_t n2[4] = {-1, -1, -1, -1};
    double d = -1;
    char text[16] = {};
    int64_t off = 0;
    PlanRow rows[2] = {};
    rhdesc desc = nullptr; // an explicit descriptor a case made
};

TEST_P(FetchPlanForms, WhatChangesBetweenTwoFetchCallsReachesTheNext)
{
    struct Case {
        const char* why;
        // Done after the first fetch (row 1 delivered); false when it could not be done.
        bool (*between)(rhstmt s, PlanBound& b);
        uint64_t rows;                   // rows the next fetch delivers
        bool (*check)(const PlanBound& b); // what they must be
        int16_t rc = RVSQL_SUCCESS;        // of the next fetch
    };
    auto bind_n2 = [](rhstmt s, PlanBound& b) {
        return rvi_bind_col(s, 1, RVSQL_C_SLONG, b.n2, 4, b.n_ind) == RVSQL_SUCCESS;
    };
    const Case cases[] = {
        {"nothing changes", [](rhstmt, PlanBound&) { return true; }, 1,
         [](const PlanBound& b) { return b.n[0] == 2 && strcmp(b.t[0], "value 2") == 0 && b.t_ind[0] == 7; }},
        {"column 1 bound to another buffer", bind_n2, 1,
         [](const PlanBound& b) { return b.n[0] == 1 && b.n2[0] == 2 && strcmp(b.t[0], "value 2") == 0; }},
        {"column 1 unbound",
         [](rhstmt s, PlanBound&) { return rvi_bind_col(s, 1, RVSQL_C_SLONG, nullptr, 0, nullptr) == RVSQL_SUCCESS; },
         1, [](const PlanBound& b) { return b.n[0] == 1 && strcmp(b.t[0], "value 2") == 0; }},
        {"every column unbound",
         [](rhstmt s, PlanBound&) { return rvi_unbind_columns(s) == RVSQL_SUCCESS; }, 1,
         [](const PlanBound& b) { return b.n[0] == 1 && strcmp(b.t[0], "value 1") == 0; }},
        {"column 1 read as a double instead (the descriptor's type and buffer)",
         [](rhstmt s, PlanBound& b) {
             rhdesc ard = nullptr;
             return rvi_get_stmt_attr(s, RVSQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr) == RVSQL_SUCCESS &&
                    rvi_set_desc_field(ard, 1, RVSQL_DESC_CONCISE_TYPE,
                                       reinterpret_cast<rpointer>(static_cast<intptr_t>(RVSQL_C_DOUBLE)), 0) ==
                        RVSQL_SUCCESS &&
                    rvi_set_desc_field(ard, 1, RVSQL_DESC_DATA_PTR, &b.d, 0) == RVSQL_SUCCESS;
         },
         1, [](const PlanBound& b) { return b.d == 2.0 && b.n[0] == 1 && strcmp(b.t[0], "value 2") == 0; }},
        {"column 1 read as text into a buffer the descriptor's record names",
         [](rhstmt s, PlanBound& b) {
             rhdesc ard = nullptr;
             return rvi_get_stmt_attr(s, RVSQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr) == RVSQL_SUCCESS &&
                    rvi_set_desc_rec(ard, 1, RVSQL_C_CHAR, 0, sizeof b.text, 0, 0, b.text, b.n_ind, b.n_ind) ==
                        RVSQL_SUCCESS;
         },
         1, [](const PlanBound& b) { return strcmp(b.text, "2") == 0 && b.n_ind[0] == 1 && b.n[0] == 1; }},
        {"a row array of 3",
         [](rhstmt s, PlanBound&) {
             return rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(3), 0) ==
                    RVSQL_SUCCESS;
         },
         3,
         [](const PlanBound& b) {
             return b.n[0] == 2 && b.n[1] == 3 && b.n[2] == 4 && b.n[3] == -1 && strcmp(b.t[2], "value 4") == 0 &&
                    b.t_ind[2] == 7;
         }},
        {"row-wise binding into two rows of a structure",
         [](rhstmt s, PlanBound& b) {
             return rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<rpointer>(sizeof(PlanRow)), 0) ==
                        RVSQL_SUCCESS &&
                    rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(2), 0) ==
                        RVSQL_SUCCESS &&
                    rvi_bind_col(s, 1, RVSQL_C_SLONG, &b.rows[0].n, 4, &b.rows[0].n_ind) == RVSQL_SUCCESS &&
                    rvi_bind_col(s, 2, RVSQL_C_CHAR, b.rows[0].t, sizeof b.rows[0].t, &b.rows[0].t_ind) ==
                        RVSQL_SUCCESS;
         },
         2,
         [](const PlanBound& b) {
             return b.rows[0].n == 2 && b.rows[1].n == 3 && strcmp(b.rows[0].t, "value 2") == 0 &&
                    strcmp(b.rows[1].t, "value 3") == 0 && b.rows[1].t_ind == 7 && b.rows[1].n_ind == 4 &&
                    b.n[0] == 1;
         }},
        {"a bind offset of 8 bytes, written into its cell after the attribute named it",
         [](rhstmt s, PlanBound& b) {
             const bool ok = rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_BIND_OFFSET_PTR, &b.off, 0) == RVSQL_SUCCESS;
             b.off = 8;
             return ok;
         },
         1,
         [](const PlanBound& b) {
             // Every cell 8 bytes on: n[2], the second indicators, the text 8 bytes into t[0].
             return b.n[2] == 2 && b.n[0] == 1 && b.n_ind[1] == 4 && strcmp(b.t[0] + 8, "value 2") == 0 &&
                    b.t_ind[1] == 7;
         }},
        {"the statement's ARD replaced by an explicit descriptor",
         [](rhstmt s, PlanBound& b) {
             rhcon con = rec(s)->con;
             return rvi_alloc_desc(con, &b.desc) == RVSQL_SUCCESS &&
                    rvi_set_desc_rec(b.desc, 1, RVSQL_C_SLONG, 0, 4, 0, 0, b.n2, b.n_ind, b.n_ind) == RVSQL_SUCCESS &&
                    rvi_set_stmt_attr(s, RVSQL_ATTR_APP_ROW_DESC, b.desc, 0) == RVSQL_SUCCESS;
         },
         1, [](const PlanBound& b) { return b.n2[0] == 2 && b.n[0] == 1 && strcmp(b.t[0], "value 1") == 0; }},
        {"column 2 into a buffer too short: cut with a warning for its column and row",
         [](rhstmt s, PlanBound& b) {
             return rvi_bind_col(s, 2, RVSQL_C_CHAR, b.text, 4, b.t_ind) == RVSQL_SUCCESS;
         },
         1,
         [](const PlanBound& b) { return strcmp(b.text, "val") == 0 && b.t_ind[0] == 7 && b.n[0] == 2; },
         RVSQL_SUCCESS_WITH_INFO},
        {"a new execution whose first column is text",
         [](rhstmt s, PlanBound&) {
             return rvi_close_cursor(s) == RVSQL_SUCCESS &&
                    rvi_exec_direct(s, "SELECT s, t, pad FROM plan WHERE n >= 2 ORDER BY n") == RVSQL_SUCCESS;
         },
         1, [](const PlanBound& b) { return b.n[0] == 1002 && strcmp(b.t[0], "value 2") == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        rhstmt s = nullptr;
        ASSERT_EQ(rvi_alloc_stmt(con_, &s), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(s, kPlanQuery), RVSQL_SUCCESS) << code(s);
        ASSERT_EQ(rec(s)->rs_form, GetParam());
        PlanBound b;
        ASSERT_EQ(rvi_bind_col(s, 1, RVSQL_C_SLONG, b.n, 4, b.n_ind), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(s, 2, RVSQL_C_CHAR, b.t[0], sizeof b.t[0], b.t_ind), RVSQL_SUCCESS);
        uint64_t rows = 0;
        ASSERT_EQ(rvi_fetch(s, &rows), RVSQL_SUCCESS) << code(s);
        ASSERT_EQ(rows, 1u);
        ASSERT_EQ(b.n[0], 1);
        ASSERT_STREQ(b.t[0], "value 1");
        ASSERT_TRUE(c.between(s, b)) << code(s);

        EXPECT_EQ(rvi_fetch(s, &rows), c.rc) << code(s);
        EXPECT_EQ(rows, c.rows);
        if (c.rc == RVSQL_SUCCESS_WITH_INFO) {
            const rvi_diag_rec* r = rvi_get_diag_nth_rec(&rec(s)->diag, 1);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->code, RVI_WARN_STRING_TRUNCATE);
            EXPECT_EQ(r->col, 2);
            EXPECT_EQ(r->row, 1);
        }
        EXPECT_TRUE(c.check(b)) << b.n[0] << " " << b.n[1] << " " << b.n2[0] << " '" << b.t[0] << "' " << b.d;
        EXPECT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS);
        if (b.desc != nullptr)
            EXPECT_EQ(rvi_free_desc(b.desc), RVSQL_SUCCESS);
    }
}

// Past the first answer: a row array of 5 over 12 rows crosses answers (batches in forms 1 and
// 2) inside one fetch, and a binding changed between two such fetches reaches every row of
// the next, whichever batch holds it.
TEST_P(FetchPlanForms, ABindingChangedBetweenFetchesOfManyBatchesReachesEveryRow)
{
    ASSERT_EQ(rvi_exec_direct(s_, kPlanQuery), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(5), 0), RVSQL_SUCCESS);
    int32_t a[5] = {}, b[5] = {};
    int64_t a_ind[5] = {}, b_ind[5] = {};
    char t[5][24] = {};
    int64_t t_ind[5] = {};
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, a, 4, a_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, t, sizeof t[0], t_ind), RVSQL_SUCCESS);
    uint64_t rows = 0;
    ASSERT_EQ(rvi_fetch(s_, &rows), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rows, 5u);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(a[i], i + 1);
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, b, 4, b_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(s_, &rows), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rows, 5u);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(b[i], i + 6) << i;
        EXPECT_EQ(a[i], i + 1) << i << ": the former buffer stays as it was";
        EXPECT_EQ(t[i], "value " + std::to_string(i + 6)) << i;
    }
    // Back to the first buffer for the last two rows, which end the result.
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, a, 4, a_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(s_, &rows), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rows, 2u);
    EXPECT_EQ(a[0], 11);
    EXPECT_EQ(a[1], 12);
    EXPECT_EQ(a[2], 3) << "past the rows fetched: untouched";
    EXPECT_EQ(b[0], 6);
    EXPECT_EQ(rvi_fetch(s_, &rows), RVSQL_NO_DATA);
}

// The next result of a call (rvi_more_results) is another result with other column types: the
// fetch after it reads that result's rows into the same bindings, its first column (text)
// converted as text, not as the first result's integers.
TEST_P(FetchPlanForms, AFetchAfterMoreResultsReadsTheNextResult)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CALL RVI_PROC('SELECT n, t FROM plan ORDER BY n', "
                                  "'SELECT s, t FROM plan WHERE n > 2 ORDER BY n')"),
              RVSQL_SUCCESS)
        << code(s_);
    int32_t n = -1;
    int64_t n_ind = 0;
    char t[24] = {};
    int64_t t_ind = 0;
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, &n, 4, &n_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, t, sizeof t, &t_ind), RVSQL_SUCCESS);
    uint64_t rows = 0;
    ASSERT_EQ(rvi_fetch(s_, &rows), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(n, 1);
    EXPECT_STREQ(t, "value 1");
    ASSERT_EQ(rvi_more_results(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(rec(s_)->rs_form, GetParam());
    ASSERT_EQ(rvi_fetch(s_, &rows), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(n, 1003);
    EXPECT_EQ(n_ind, 4);
    EXPECT_STREQ(t, "value 3");
    EXPECT_EQ(rvi_more_results(s_), RVSQL_NO_DATA);
}

// Answers of changing row counts and widths in a row: short values (many rows an answer), long ones
// kept apart from a batch's string area (few rows), short ones again (more rows than the answer
// before) and middling ones, with NULLs in every column, a TEXT column, then the same statement
// executed again, after its cursor closed, for other columns.  Whatever an answer's rows are held
// in after the answer before (its own batch or one made for another), every value of every row
// comes as stored.
TEST_P(FetchPlanForms, AnswersOfChangingSizesReadEveryValueAsStored)
{
    constexpr int32_t kRows = 80;
    const std::string rep(600, 'x'); // a 600-byte run to cut values from
    auto v_len = [](int32_t x) { return x <= 20 ? 3 : x <= 40 ? 290 : x <= 60 ? 1 : 70; };
    auto v_of = [&](int32_t x) { return std::to_string(x) + ":" + rep.substr(0, v_len(x)); };
    auto c_of = [&](int32_t x) { return "c" + std::to_string(x) + rep.substr(0, x * 37 % 200); };
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE grow(n INTEGER, v VARCHAR(400), d DOUBLE, b BIGINT, c TEXT)"),
              RVSQL_SUCCESS)
        << code(s_);
    const std::string insert =
        "INSERT INTO grow SELECT x, CASE WHEN x % 7 = 0 THEN NULL ELSE x || ':' || substr(replace(hex(zeroblob(300)), "
        "'0', 'x'), 1, CASE WHEN x <= 20 THEN 3 WHEN x <= 40 THEN 290 WHEN x <= 60 THEN 1 ELSE 70 END) END, "
        "CASE WHEN x % 5 = 0 THEN NULL ELSE x * 1.5 END, CASE WHEN x % 9 = 0 THEN NULL ELSE x * 10000000000 END, "
        "CASE WHEN x % 11 = 0 THEN NULL ELSE 'c' || x || substr(replace(hex(zeroblob(300)), '0', 'x'), 1, "
        "x * 37 % 200) END FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
        std::to_string(kRows) + ") SELECT x FROM c)";
    ASSERT_EQ(rvi_exec_direct(s_, insert.c_str()), RVSQL_SUCCESS) << code(s_);

    // Every column bound, seven rows a call.
    constexpr int32_t kArr = 7;
    int32_t n[kArr];
    char v[kArr][320];
    double d[kArr];
    int64_t b[kArr];
    char c[kArr][260];
    int64_t n_ind[kArr], v_ind[kArr], d_ind[kArr], b_ind[kArr], c_ind[kArr];
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT n, v, d, b, c FROM grow ORDER BY n"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(kArr), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, n, 4, n_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, v, sizeof v[0], v_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 3, RVSQL_C_DOUBLE, d, 8, d_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 4, RVSQL_C_SBIGINT, b, 8, b_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 5, RVSQL_C_CHAR, c, sizeof c[0], c_ind), RVSQL_SUCCESS);
    int32_t next = 1;
    for (;;) {
        uint64_t rows = 0;
        const int16_t rc = rvi_fetch(s_, &rows);
        if (rc == RVSQL_NO_DATA)
            break;
        ASSERT_EQ(rc, RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rows, static_cast<uint64_t>(std::min(kArr, kRows - next + 1)));
        for (uint64_t i = 0; i < rows; ++i, ++next) {
            SCOPED_TRACE("row " + std::to_string(next));
            EXPECT_EQ(n[i], next);
            if (next % 7 == 0) {
                EXPECT_EQ(v_ind[i], RVSQL_NULL_DATA);
            } else {
                EXPECT_EQ(v_ind[i], static_cast<int64_t>(v_of(next).size()));
                EXPECT_EQ(v[i], v_of(next));
            }
            if (next % 5 == 0) {
                EXPECT_EQ(d_ind[i], RVSQL_NULL_DATA);
            } else {
                EXPECT_EQ(d[i], next * 1.5);
            }
            if (next % 9 == 0) {
                EXPECT_EQ(b_ind[i], RVSQL_NULL_DATA);
            } else {
                EXPECT_EQ(b[i], next * 10000000000LL);
            }
            if (next % 11 == 0) {
                EXPECT_EQ(c_ind[i], RVSQL_NULL_DATA);
            } else {
                EXPECT_EQ(c[i], c_of(next));
            }
        }
    }
    EXPECT_EQ(next, kRows + 1);

    // The same statement again, other columns and types in another order, one row a call.
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT v, n FROM grow WHERE n > 30 ORDER BY n DESC"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(1), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_CHAR, v, sizeof v[0], v_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_SLONG, n, 4, n_ind), RVSQL_SUCCESS);
    for (int32_t i = 3; i <= 5; ++i)
        ASSERT_EQ(rvi_bind_col(s_, static_cast<uint16_t>(i), RVSQL_C_CHAR, nullptr, 0, nullptr), RVSQL_SUCCESS);
    next = kRows;
    uint64_t rows = 0;
    while (rvi_fetch(s_, &rows) == RVSQL_SUCCESS) {
        SCOPED_TRACE("row " + std::to_string(next));
        ASSERT_EQ(rows, 1u);
        EXPECT_EQ(n[0], next);
        if (next % 7 == 0)
            EXPECT_EQ(v_ind[0], RVSQL_NULL_DATA);
        else
            EXPECT_EQ(v[0], v_of(next));
        --next;
    }
    EXPECT_EQ(next, 30) << code(s_);
}

INSTANTIATE_TEST_SUITE_P(Forms, FetchPlanForms, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<uint8_t>& i) { return "form" + std::to_string(i.param); });

} // namespace

} // namespace rvi_t_fetch_lean_peer_test

// A reader fetching row after row against the protocol peer while something changes between two
// fetch calls: what a fetch keeps from one call to the next (its column plan, the records'
// get-data positions known to be clean, a clean diagnostic area) must follow every such change.
// Each case fetches row 1, makes its change, fetches row 2 and says what the second fetch must
// give.

#include "exec_fixture.h"

#include "stmt/stmt.h"

#include <stdint.h>
#include <string.h>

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

} // namespace

} // namespace rvi_t_fetch_lean_peer_test

// A prepared statement executed again and again against the protocol peer while something changes
// between two executions: what an execution keeps from the one before (the column descriptions
// an answer repeats, the fetch plan made over them, its parameters' plans and descriptions and
// the check of their binding) must follow every such change.  Each case executes the statement and reads its row, makes its
// change, executes it again and says what the second execution must give.

#include "exec_fixture.h"

#include "stmt/stmt.h"

#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>

namespace rvi_t_exec_keep_peer_test { // own names: the test programs are unity builds

namespace {

class ExecKeep : public exectest::ExecPeer {
  public: // the cases' tables reach the fixture through a reference
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor
    }
    // A statement of the library's own on the connection (freed with it) running one text.
    void run(const char* sql)
    {
        rhstmt o = nullptr;
        ASSERT_EQ(rvi_alloc_stmt(con_, &o), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(o, sql), RVSQL_SUCCESS) << sql << ": " << code(o);
        EXPECT_EQ(rvi_free_stmt(o), RVSQL_SUCCESS);
    }
    // The name of result column col of s ("" when it cannot be read).
    static std::string col_name(rhstmt s, srint2 col)
    {
        urbyte name[64] = {};
        srint2 len = 0;
        return rvi_desc_column(s, col, name, sizeof name, &len, nullptr, nullptr, nullptr, nullptr) == RVSQL_SUCCESS
                   ? std::string(reinterpret_cast<const char*>(name))
                   : "";
    }
    // The rows of table p as "a|b" ("NULL" for a NULL), joined by ',' in the order of a.
    std::string stored_rows()
    {
        rhstmt o = nullptr;
        if (rvi_alloc_stmt(con_, &o) != RVSQL_SUCCESS)
            return "<no statement>";
        std::string out;
        if (rvi_exec_direct(o, "SELECT coalesce(a, 'NULL') || '|' || coalesce(b, 'NULL') FROM p ORDER BY a") ==
            RVSQL_SUCCESS) {
            char v[64];
            slength ind = 0;
            rvi_bind_col(o, 1, RVSQL_C_CHAR, v, sizeof v, &ind);
            while (rvi_fetch(o, nullptr) == RVSQL_SUCCESS)
                out += (out.empty() ? "" : ",") + std::string(v);
        } else {
            out = "<refused>";
        }
        rvi_free_stmt(o);
        return out;
    }
    static srint2 columns(rhstmt s)
    {
        srint2 n = -1;
        return rvi_number_columns(s, &n) == RVSQL_SUCCESS ? n : -1;
    }
};

// What the application holds for the statement's row: column 1 as text and as an integer,
// column 2 as text.
struct Row {
    char a[16] = {};
    int64_t a_ind = 0;
    int32_t n = -1;
    int64_t n_ind = 0;
    char b[16] = {};
    int64_t b_ind = 0;
};

// SELECT * of table k, (n INTEGER, t VARCHAR(10)) holding (7, 'seven'): column 1 bound as text,
// column 2 as text.  Between the executions each case changes the table (and prepares the
// statement again, as the server describes it anew then), the binding or the statement; the
// execution after it must read what is there now, by the descriptions its answer gives.
TEST_F(ExecKeep, WhatChangesBetweenTwoExecutionsReachesTheSecond)
{
    struct Case {
        const char* why;
        std::function<bool(ExecKeep&, rhstmt, Row&)> between;
        srint2 columns;   // the second result's
        const char* a;    // column 1 as text
        int32_t n;        // the integer buffer (-1: not bound)
        const char* b;    // column 2 as text
        const char* name; // column 1's name
    };
    const auto again = [](rhstmt s) { return rvi_prepare(s, "SELECT * FROM k") == RVSQL_SUCCESS; };
    const Case cases[] = {
        {"nothing changes", [](ExecKeep&, rhstmt, Row&) { return true; }, 2, "7", -1, "seven", "n"},
        {"a column added to the table, the statement prepared again: three columns",
         [again](ExecKeep& f, rhstmt s, Row&) {
             f.run("ALTER TABLE k ADD COLUMN c INTEGER");
             return again(s);
         },
         3, "7", -1, "seven", "n"},
        {"the table made again with a text in column 1, the statement prepared again: as many "
         "columns, another type",
         [again](ExecKeep& f, rhstmt s, Row&) {
             f.run("DROP TABLE k");
             f.run("CREATE TABLE k(n VARCHAR(10), t VARCHAR(10))");
             f.run("INSERT INTO k VALUES ('x-ray', 'eight')");
             return again(s);
         },
         2, "x-ray", -1, "eight", "n"},
        {"column 1 renamed, the statement prepared again: the same types, another name",
         [again](ExecKeep& f, rhstmt s, Row&) {
             f.run("ALTER TABLE k RENAME COLUMN n TO m");
             return again(s);
         },
         2, "7", -1, "seven", "m"},
        {"the statement prepared again as it was", [again](ExecKeep&, rhstmt s, Row&) { return again(s); }, 2,
         "7", -1, "seven", "n"},
        {"column 1 bound as an integer instead",
         [](ExecKeep&, rhstmt s, Row& r) {
             return rvi_bind_col(s, 1, RVSQL_C_SLONG, &r.n, 4, &r.n_ind) == RVSQL_SUCCESS;
         },
         2, "", 7, "seven", "n"},
        {"column 2 unbound",
         [](ExecKeep&, rhstmt s, Row&) { return rvi_bind_col(s, 2, RVSQL_C_CHAR, nullptr, 0, nullptr) == RVSQL_SUCCESS; },
         2, "7", -1, "", "n"},
        {"the statement prepared again with its columns the other way round",
         [](ExecKeep&, rhstmt s, Row&) { return rvi_prepare(s, "SELECT t, n FROM k") == RVSQL_SUCCESS; },
         2, "seven", -1, "7", "t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        run("DROP TABLE IF EXISTS k");
        run("CREATE TABLE k(n INTEGER, t VARCHAR(10))");
        run("INSERT INTO k VALUES (7, 'seven')");
        rhstmt s = nullptr;
        ASSERT_EQ(rvi_alloc_stmt(con_, &s), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_prepare(s, "SELECT * FROM k"), RVSQL_SUCCESS) << code(s);
        Row r;
        ASSERT_EQ(rvi_bind_col(s, 1, RVSQL_C_CHAR, r.a, sizeof r.a, &r.a_ind), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(s, 2, RVSQL_C_CHAR, r.b, sizeof r.b, &r.b_ind), RVSQL_SUCCESS);
        // Twice as it stands: the second answer repeats the first's descriptions.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(rvi_exec(s), RVSQL_SUCCESS) << code(s);
            ASSERT_EQ(rvi_fetch(s, nullptr), RVSQL_SUCCESS) << code(s);
            EXPECT_STREQ(r.a, "7");
            EXPECT_STREQ(r.b, "seven");
            ASSERT_EQ(rvi_close_cursor(s), RVSQL_SUCCESS);
        }
        ASSERT_TRUE(c.between(*this, s, r));
        memset(r.a, 0, sizeof r.a);
        memset(r.b, 0, sizeof r.b);
        ASSERT_EQ(rvi_exec(s), RVSQL_SUCCESS) << code(s);
        EXPECT_EQ(columns(s), c.columns);
        EXPECT_EQ(col_name(s, 1), c.name);
        ASSERT_EQ(rvi_fetch(s, nullptr), RVSQL_SUCCESS) << code(s);
        EXPECT_STREQ(r.a, c.a);
        EXPECT_EQ(r.n, c.n);
        EXPECT_STREQ(r.b, c.b);
        EXPECT_EQ(rvi_fetch(s, nullptr), RVSQL_NO_DATA);
        ASSERT_EQ(rvi_close_cursor(s), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS);
    }
}

// One statement running text after text, directly or prepared, with its two columns bound as
// text: a text whose answer describes the columns the statement had before takes their records
// back as a new prepare left them; any other answer (other types, names or count, the table
// changed under the same text, a refused text) must show its own.  Each step gives the columns,
// column 1's name and the row read ("" for a text the server refuses).
TEST_F(ExecKeep, WhatEachTextOfAStatementDescribesReachesItsResult)
{
    struct Step {
        const char* between; // run on another statement first (null: nothing)
        const char* text;
        bool prepared; // prepare then execute; else a direct execution
        srint2 columns;
        const char* name;
        const char* row; // "a|b" as read; "" when refused
    };
    const char* a = "SELECT n, t FROM k";
    const Step steps[] = {
        {nullptr, a, false, 2, "n", "7|seven"},
        {nullptr, a, false, 2, "n", "7|seven"},
        {nullptr, "SELECT t, n FROM k", false, 2, "t", "seven|7"},
        {nullptr, a, true, 2, "n", "7|seven"},
        {nullptr, "SELECT n, t, n + 1 AS m FROM k", false, 3, "n", "7|seven"},
        {nullptr, a, false, 2, "n", "7|seven"},
        {nullptr, "SELEC n FROM k", false, 0, "", ""},
        {nullptr, a, false, 2, "n", "7|seven"},
        {"ALTER TABLE k RENAME COLUMN n TO n2", "SELECT * FROM k", false, 2, "n2", "7|seven"},
        {"ALTER TABLE k RENAME COLUMN n2 TO n", "SELECT * FROM k", true, 2, "n", "7|seven"},
        {"ALTER TABLE k ADD COLUMN c INTEGER", "SELECT * FROM k", false, 3, "n", "7|seven"},
        {nullptr, "SELECT t AS n, t FROM k", false, 2, "n", "seven|seven"},
        {nullptr, a, false, 2, "n", "7|seven"},
    };
    run("DROP TABLE IF EXISTS k");
    run("CREATE TABLE k(n INTEGER, t VARCHAR(10))");
    run("INSERT INTO k VALUES (7, 'seven')");
    rhstmt s = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(con_, &s), RVSQL_SUCCESS);
    Row r;
    ASSERT_EQ(rvi_bind_col(s, 1, RVSQL_C_CHAR, r.a, sizeof r.a, &r.a_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s, 2, RVSQL_C_CHAR, r.b, sizeof r.b, &r.b_ind), RVSQL_SUCCESS);
    int i = 0;
    for (const Step& st : steps) {
        SCOPED_TRACE(std::to_string(++i) + ": " + st.text);
        if (st.between != nullptr)
            run(st.between);
        memset(r.a, 0, sizeof r.a);
        memset(r.b, 0, sizeof r.b);
        srint2 rc = st.prepared ? rvi_prepare(s, st.text) : rvi_exec_direct(s, st.text);
        if (st.prepared && rc == RVSQL_SUCCESS) {
            EXPECT_EQ(columns(s), st.columns) << "described by the prepare";
            rc = rvi_exec(s);
        }
        if (st.row[0] == '\0') {
            EXPECT_EQ(rc, RVSQL_ERROR);
            EXPECT_EQ(columns(s), 0);
            continue;
        }
        ASSERT_EQ(rc, RVSQL_SUCCESS) << code(s);
        EXPECT_EQ(columns(s), st.columns);
        EXPECT_EQ(col_name(s, 1), st.name);
        ASSERT_EQ(rvi_fetch(s, nullptr), RVSQL_SUCCESS) << code(s);
        EXPECT_EQ(std::string(r.a) + "|" + r.b, st.row);
        EXPECT_EQ(rvi_fetch(s, nullptr), RVSQL_NO_DATA);
        ASSERT_EQ(rvi_close_cursor(s), RVSQL_SUCCESS);
    }
    EXPECT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS);
}

// One row of the parameters' row-wise binding.
struct ParamRow {
    int32_t a;
    slength a_ind;
    char b[12];
    slength b_ind;
};

// What the application binds for INSERT INTO p VALUES (?, ?) (both columns text): rows of the
// row-wise binding, and the values some cases bind instead.
struct Params {
    ParamRow rows[2] = {{1, 4, "one", RVSQL_NTS}, {2, 4, "two", RVSQL_NTS}};
    slength off = 0;
    slength off_row2 = sizeof(ParamRow); // another offset cell, naming the second row
    char text[8] = "77";
    slength text_ind = RVSQL_NTS;
    int64_t big = 88;
    slength big_ind = 8;
    int32_t other = 9; // another buffer of parameter 1's type
    slength other_ind = 4;
    urint2 ops[2] = {RVSQL_PARAM_IGNORE, RVSQL_PARAM_PROCEED};
};

// The prepared INSERT executed with its parameters bound row-wise (a bind offset set at 0),
// twice as it stands, then once more after each case's change: the row it stores must be the
// values the binding names then, sent as the binding says.
TEST_F(ExecKeep, WhatChangesInTheParametersBetweenTwoExecutionsReachesTheSecond)
{
    struct Case {
        const char* why;
        std::function<bool(rhstmt, Params&)> between;
        srint2 rc;
        const char* stored; // "a|b", "" for nothing
    };
    const Case cases[] = {
        {"nothing changes", [](rhstmt, Params&) { return true; }, RVSQL_SUCCESS, "1|one"},
        {"the bind offset moved one row",
         [](rhstmt, Params& p) {
             p.off = sizeof(ParamRow);
             return true;
         },
         RVSQL_SUCCESS, "2|two"},
        {"the value changed in its buffer",
         [](rhstmt, Params& p) {
             p.rows[0].a = 5;
             strcpy(p.rows[0].b, "five");
             return true;
         },
         RVSQL_SUCCESS, "5|five"},
        {"parameter 1 bound as text instead",
         [](rhstmt s, Params& p) {
             return rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 10, 0, p.text,
                                   sizeof p.text, &p.text_ind) == RVSQL_SUCCESS;
         },
         RVSQL_SUCCESS, "77|one"},
        {"parameter 2 bound as a 64-bit integer instead",
         [](rhstmt s, Params& p) {
             return rvi_bind_param(s, 2, RVSQL_PARAM_INPUT, RVSQL_C_SBIGINT, RVSQL_BIGINT, 0, 0, &p.big, 8,
                                   &p.big_ind) == RVSQL_SUCCESS;
         },
         RVSQL_SUCCESS, "1|88"},
        {"parameter 1 set to NULL by its indicator",
         [](rhstmt, Params& p) {
             p.rows[0].a_ind = RVSQL_NULL_DATA;
             return true;
         },
         RVSQL_SUCCESS, "NULL|one"},
        {"the bind offset pointer set to another cell",
         [](rhstmt s, Params& p) {
             return rvi_set_stmt_attr(s, RVSQL_ATTR_PARAM_BIND_OFFSET_PTR, &p.off_row2, 0) == RVSQL_SUCCESS;
         },
         RVSQL_SUCCESS, "2|two"},
        {"the bind offset pointer taken away while its cell names the second row",
         [](rhstmt s, Params& p) {
             p.off = sizeof(ParamRow);
             return rvi_set_stmt_attr(s, RVSQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr, 0) == RVSQL_SUCCESS;
         },
         RVSQL_SUCCESS, "1|one"},
        {"the parameter set made two rows",
         [](rhstmt s, Params&) {
             return rvi_set_stmt_attr(s, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(2), 0) == RVSQL_SUCCESS;
         },
         RVSQL_SUCCESS, "1|one,2|two"},
        {"the parameter set made two rows, the first left out",
         [](rhstmt s, Params& p) {
             return rvi_set_stmt_attr(s, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(2), 0) == RVSQL_SUCCESS &&
                    rvi_set_stmt_attr(s, RVSQL_ATTR_PARAM_OPERATION_PTR, p.ops, 0) == RVSQL_SUCCESS;
         },
         RVSQL_SUCCESS, "2|two"},
        {"parameter 1 bound to another buffer of its type",
         [](rhstmt s, Params& p) {
             return rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &p.other, 4,
                                   &p.other_ind) == RVSQL_SUCCESS;
         },
         RVSQL_SUCCESS, "9|one"},
        {"parameter 2 given a length shorter than its text",
         [](rhstmt, Params& p) {
             p.rows[0].b_ind = 2;
             return true;
         },
         RVSQL_SUCCESS, "1|on"},
        {"parameter 1's value to come at execution",
         [](rhstmt, Params& p) {
             p.rows[0].a_ind = RVSQL_DATA_AT_EXEC;
             return true;
         },
         RVSQL_NEED_DATA, ""},
        {"parameter 1 left to its default (indicator -5), which an execution refuses",
         [](rhstmt, Params& p) {
             p.rows[0].a_ind = -5;
             return true;
         },
         RVSQL_ERROR, ""},
        {"the parameters unbound: the execution is refused",
         [](rhstmt s, Params&) { return rvi_unbind_params(s) == RVSQL_SUCCESS; }, RVSQL_ERROR, ""},
        {"the statement prepared again with the columns the other way round",
         [](rhstmt s, Params&) { return rvi_prepare(s, "INSERT INTO p (b, a) VALUES (?, ?)") == RVSQL_SUCCESS; },
         RVSQL_SUCCESS, "one|1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        run("DROP TABLE IF EXISTS p");
        run("CREATE TABLE p(a VARCHAR(20), b VARCHAR(20))");
        rhstmt s = nullptr;
        ASSERT_EQ(rvi_alloc_stmt(con_, &s), RVSQL_SUCCESS);
        Params p;
        ASSERT_EQ(rvi_prepare(s, "INSERT INTO p VALUES (?, ?)"), RVSQL_SUCCESS) << code(s);
        ASSERT_EQ(rvi_set_stmt_attr(s, RVSQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<rpointer>(sizeof(ParamRow)), 0),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_stmt_attr(s, RVSQL_ATTR_PARAM_BIND_OFFSET_PTR, &p.off, 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &p.rows[0].a, 4,
                                 &p.rows[0].a_ind),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(s, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 10, 0, p.rows[0].b,
                                 sizeof p.rows[0].b, &p.rows[0].b_ind),
                  RVSQL_SUCCESS);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(rvi_exec(s), RVSQL_SUCCESS) << code(s);
        run("DELETE FROM p");
        ASSERT_TRUE(c.between(s, p));
        EXPECT_EQ(rvi_exec(s), c.rc) << code(s);
        EXPECT_EQ(stored_rows(), c.stored);
        EXPECT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS);
    }
}

// An execution refused while its values were being converted leaves nothing of them for the
// next: the one after it, from the same statement and the same buffers, stores its own values
// alone, whichever parameter failed and whatever the first had placed.
TEST_F(ExecKeep, AnExecutionAfterAFailedConversionSendsItsOwnValues)
{
    struct Case {
        const char* first;  // parameter 1's text
        const char* second; // parameter 2's text, converted to an integer: refused when not one
        const char* stored;
    };
    const Case cases[] = {
        {"alpha", "12", "alpha|12"},
        {"a longer first value than the next", "x", ""},
        {"b", "7", "b|7"},
        {"c", "not a number", ""},
        {"", "8", "|8"},
    };
    run("DROP TABLE IF EXISTS p");
    run("CREATE TABLE p(a VARCHAR(40), b VARCHAR(20))");
    rhstmt s = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(con_, &s), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(s, "INSERT INTO p VALUES (?, ?)"), RVSQL_SUCCESS) << code(s);
    char a[64] = {}, b[64] = {};
    slength a_ind = RVSQL_NTS, b_ind = RVSQL_NTS;
    ASSERT_EQ(rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 40, 0, a, sizeof a, &a_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_INTEGER, 0, 0, b, sizeof b, &b_ind),
              RVSQL_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        run("DELETE FROM p");
        strcpy(a, c.first);
        strcpy(b, c.second);
        const srint2 rc = rvi_exec(s);
        EXPECT_EQ(rc, c.stored[0] != '\0' ? RVSQL_SUCCESS : RVSQL_ERROR) << code(s);
        EXPECT_EQ(stored_rows(), c.stored);
    }
    EXPECT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_exec_keep_peer_test

// The public calls of a first query's road against what an application may hand them: every
// row is one call in one state, with the result it must answer and the record it must leave
// (none for a bad handle).  The last rows are the server's own errors, handed on with its code
// and text.

#include "login_fixture.h"
#include "peer/peer_wire.h"
#include "rvi.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace rvi_t_api_road_test { // own names: the test programs are unity builds

namespace {

// Adds a small table and two helpers to the logged-in fixture. The helpers are public because the
// setup lambdas reach them through a plain ApiRoad reference, from outside this class.
class ApiRoad : public apitest::LoggedIn {
  public:
    void SetUp() override
    {
        LoggedIn::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be tested here before the connection is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The rows below count on exactly two columns, which makes column 3 the first one out of
        // range.
        ASSERT_EQ(rvi_exec_direct(st_, "CREATE TABLE t(id INTEGER, name VARCHAR(8))"), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(st_, "INSERT INTO t VALUES (1, 'one'), (2, 'two')"), RVSQL_SUCCESS);
    }
    // The first record of the statement: its code, and its text in *text.
    int32_t first_code(std::string* text = nullptr)
    {
        srint4 native = 0;
        urbyte buf[512];
        srint2 len = 0;
        // No record, or a failed call, comes back as 0 and leaves *text as it was.
        if (rvi_get_diag_rec(RVSQL_HANDLE_STMT, st_, 1, &native, buf, sizeof buf, &len) != RVSQL_SUCCESS)
            return 0;
        if (text != nullptr)
            *text = reinterpret_cast<const char*>(buf);
        return native;
    }
    // An open result on the statement, positioned on its first row.
    void open_on_first_row()
    {
        // The result is left open on purpose, since the rows that use this helper test calls
        // against an open cursor. A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(rvi_exec_direct(st_, "SELECT id, name FROM t ORDER BY id"), RVSQL_SUCCESS);
        ulength got = 0;
        ASSERT_EQ(rvi_fetch(st_, &got), RVSQL_SUCCESS);
    }

};

// One table entry: setup brings the fixture into a state, call makes the single call under test on
// the handle it is given, and rc and code are what must come back.
struct Row {
    const char* what;
    std::function<void(ApiRoad&)> setup; // may be empty
    std::function<srint2(rhstmt)> call;
    srint2 rc;
    int32_t code; // the first record's code; 0: no record
};

// Runs the table on one shared statement. State other than an open result is not reset between
// rows, so a row that prepares successfully, put ahead of "execute before any prepare", could
// change what that row tests.
TEST_F(ApiRoad, EachCallAnswersItsCodeOnBadArgumentsAndStates)
{
    // The lambdas capture these by reference, and binding calls receive their addresses, so they
    // must live as long as the rows do.
    char buf[16];
    slength ind = 0;
    int32_t v = 0;
    ulength got = 0;
    const std::vector<Row> rows = {
        // A null handle: RVSQL_INVALID_HANDLE and nothing written anywhere.
        {"prepare, null handle", nullptr, [](rhstmt) { return rvi_prepare(nullptr, "SELECT 1"); },
         RVSQL_INVALID_HANDLE, 0},
        {"execute, null handle", nullptr, [](rhstmt) { return rvi_exec(nullptr); }, RVSQL_INVALID_HANDLE, 0},
        {"direct execution, null handle", nullptr, [](rhstmt) { return rvi_exec_direct(nullptr, "SELECT 1"); },
         RVSQL_INVALID_HANDLE, 0},
        {"bind parameter, null handle", nullptr,
         [&](rhstmt) {
             // Apart from the handle the arguments are ordinary ones, so that the null handle is
             // the one reason to refuse the call.
             return rvi_bind_param(nullptr, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 10, 0, &v, 4,
                                   nullptr);
         },
         RVSQL_INVALID_HANDLE, 0},
        {"bind column, null handle", nullptr,
         [&](rhstmt) { return rvi_bind_col(nullptr, 1, RVSQL_C_SLONG, &v, 4, nullptr); }, RVSQL_INVALID_HANDLE, 0},
        {"fetch, null handle", nullptr, [&](rhstmt) { return rvi_fetch(nullptr, &got); }, RVSQL_INVALID_HANDLE, 0},
        {"get data, null handle", nullptr,
         [&](rhstmt) { return rvi_get_data(nullptr, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind); },
         RVSQL_INVALID_HANDLE, 0},
        {"close cursor, null handle", nullptr, [](rhstmt) { return rvi_close_cursor(nullptr); },
         RVSQL_INVALID_HANDLE, 0},
        {"a connection handle for a statement", nullptr,
         [this](rhstmt) { return rvi_exec(static_cast<rhstmt>(con_)); }, RVSQL_INVALID_HANDLE, 0},
        // Texts and states.
        {"prepare, null text", nullptr, [](rhstmt s) { return rvi_prepare(s, nullptr); }, RVSQL_ERROR,
         RVI_ERR_PARAMETER_VALUE},
        {"direct execution, null text", nullptr, [](rhstmt s) { return rvi_exec_direct(s, nullptr); },
         RVSQL_ERROR, RVI_ERR_PARAMETER_VALUE},
        {"execute before any prepare", nullptr, [](rhstmt s) { return rvi_exec(s); }, RVSQL_ERROR,
         RVI_ERR_FUNCTION_SEQUENCE},
        {"execute after a direct execution", [](ApiRoad& f) { rvi_exec_direct(f.st_, "UPDATE t SET name = name WHERE id = 0"); },
         [](rhstmt s) { return rvi_exec(s); }, RVSQL_ERROR, RVI_ERR_FUNCTION_SEQUENCE},
        {"fetch without a result", nullptr, [&](rhstmt s) { return rvi_fetch(s, &got); }, RVSQL_ERROR,
         RVI_ERR_CURSOR_STATUS},
        {"close without a result", nullptr, [](rhstmt s) { return rvi_close_cursor(s); }, RVSQL_ERROR,
         RVI_ERR_CURSOR_STATUS},
        {"prepare while a result is open", [](ApiRoad& f) { f.open_on_first_row(); },
         [](rhstmt s) { return rvi_prepare(s, "SELECT 2"); }, RVSQL_ERROR, RVI_ERR_CURSOR_STATUS},
        {"scroll on a forward-only cursor", [](ApiRoad& f) { f.open_on_first_row(); },
         [&](rhstmt s) { return rvi_fetch_scroll(s, RVSQL_FETCH_FIRST, 0, &got); }, RVSQL_ERROR,
         RVI_ERR_FETCH_TYPE},
        {"get data of column 0 without bookmarks", [](ApiRoad& f) { f.open_on_first_row(); },
         [&](rhstmt s) { return rvi_get_data(s, 0, RVSQL_C_BINARY, buf, sizeof buf, &ind); }, RVSQL_ERROR,
         RVI_ERR_COLUMN_INDEX},
        {"get data past the last column", [](ApiRoad& f) { f.open_on_first_row(); },
         [&](rhstmt s) { return rvi_get_data(s, 3, RVSQL_C_CHAR, buf, sizeof buf, &ind); }, RVSQL_ERROR,
         RVI_ERR_COLUMN_INDEX},
        {"get data before the first fetch",
         [](ApiRoad& f) { rvi_exec_direct(f.st_, "SELECT id FROM t"); },
         [&](rhstmt s) { return rvi_get_data(s, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind); }, RVSQL_ERROR,
         RVI_ERR_CURSOR_STATUS},
        {"bind column 2049", nullptr, [&](rhstmt s) { return rvi_bind_col(s, 2049, RVSQL_C_SLONG, &v, 4, nullptr); },
         RVSQL_ERROR, RVI_ERR_COLUMN_INDEX},
        {"bind parameter 0", nullptr,
         [&](rhstmt s) {
             // The same arguments as in the null handle row, with only the index wrong: parameter
             // numbers start at 1.
             return rvi_bind_param(s, 0, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 10, 0, &v, 4, nullptr);
         },
         RVSQL_ERROR, RVI_ERR_DESCRIBE_INDEX},
        {"row array size 0", nullptr,
         [](rhstmt s) { return rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_ARRAY_SIZE, (rpointer)0, 0); }, RVSQL_ERROR,
         RVI_ERR_ATTRIBUTE_VALUE},
        {"row array size negative", nullptr,
         [](rhstmt s) { return rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_ARRAY_SIZE, (rpointer)(intptr_t)-5, 0); },
         RVSQL_ERROR, RVI_ERR_ATTRIBUTE_VALUE},
    };
    for (const Row& r : rows) {
        // Adds the row's name to a failure message; without it the shared EXPECT lines would not
        // tell which row failed.
        SCOPED_TRACE(r.what);
        // The result is ignored because closing without an open result is itself an error, as one
        // of the rows checks.
        rvi_close_cursor(st_); // each row from a statement without a result
        // A nullptr in the table makes an empty std::function, and calling that would throw.
        if (r.setup)
            r.setup(*this);
        // EXPECT rather than ASSERT, so one wrong answer does not hide the rows after it.
        EXPECT_EQ(r.call(st_), r.rc);
        // Rows with code 0 made their call on a null or connection handle, so st_ has no record of
        // it to compare.
        if (r.code == 0)
            continue;
        EXPECT_EQ(first_code(), r.code);
    }
}

// Covers both ways a statement text reaches the server, direct execution and prepare, and then the
// state that a failed prepare leaves behind.
TEST_F(ApiRoad, ServerErrorsArriveWithTheServersCodeAndText)
{
    std::string text;
    EXPECT_EQ(rvi_exec_direct(st_, "SELECT * FROM no_such_table"), RVSQL_ERROR);
    EXPECT_EQ(first_code(&text), rvi::peer::err_syntax);
    // Both failures in this test expect err_syntax, so the text is what tells them apart; here it
    // must name the missing table.
    EXPECT_NE(text.find("no_such_table"), std::string::npos) << text;

    // The misspelt keyword must be reported by the prepare itself, not held back until an execute.
    EXPECT_EQ(rvi_prepare(st_, "SELEKT 1"), RVSQL_ERROR);
    EXPECT_EQ(first_code(&text), rvi::peer::err_syntax);
    EXPECT_NE(text.find("syntax"), std::string::npos) << text;

    // A failed prepare leaves nothing to execute.
    EXPECT_EQ(rvi_exec(st_), RVSQL_ERROR);
    // The same code as for a statement that was never prepared.
    EXPECT_EQ(first_code(), RVI_ERR_FUNCTION_SEQUENCE);
}

} // namespace

}  // namespace rvi_t_api_road_test

// Several statements in one direct execution: run in order as a script, answered with the last
// statement's result, or with the first error naming the statement that failed; a prepared
// statement keeps one statement.  Through the peer tests' own client and through the library.
#include "lib_session.h"
#include "peer_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_script_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;
using peertest::g16;
using peertest::g64;
using peertest::rc_of;

using PeerScript = peertest::SessionTest;

// The values of a one-column query's first answer, as text (NULL as "NULL").
std::vector<std::string> column(const Bytes& a)
{
    std::vector<std::string> out;
    if (a.size() < 64 || rc_of(a) != 0 || g16(a, 22) != 1) {
        ADD_FAILURE() << "no one-column result";
        return out;
    }
    size_t off = peertest::after_descs(a, 1);
    for (const peertest::Row& r : peertest::read_rows(a, off, a.size(), 1))
        out.push_back(r.vals[0].null ? "NULL" : r.vals[0].text);
    return out;
}

TEST_F(PeerScript, RunsEveryStatementAndAnswersTheLast)
{
    struct Case {
        std::string script;
        uint16_t stmt_code; // of the answer: the last statement's
        int64_t rows;       // affected or total rows of the last statement
        const char* why;
    } cases[] = {
        {"create table s(a integer); insert into s values(1)", 157, 1, "DDL, then an insert"},
        {"insert into s values(2); insert into s values(3), (4);", 157, 2, "the last insert's count"},
        {"delete from s where a = 4; select a from s order by a", 160, 3, "a query last: its rows"},
        {"select 1; -- a comment, no statement\n", 160, 1, "a trailing comment"},
        {"select 1 ; /* two */ ; ; update s set a = a", 159, 3, "empty statements between"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes a = c_.exec(s_, c.script);
        ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
        EXPECT_EQ(g16(a, 20), c.stmt_code);
        EXPECT_EQ(g64(a, 24), c.rows);
    }
    EXPECT_EQ(column(c_.exec(s_, "select a from s order by a")),
              (std::vector<std::string>{peertest::le32(1), peertest::le32(2), peertest::le32(3)}));
}

TEST_F(PeerScript, TheFirstErrorEndsTheScriptAndNamesItsStatement)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table u(k integer primary key)")), 0);
    struct Case {
        std::string script;
        int32_t code;
        const char* text;
        const char* why;
    } cases[] = {
        {"insert into u values(1); insert into missing values(1); insert into u values(9)", -2007,
         "statement 2 of the script: no such table: missing", "refused when prepared"},
        {"insert into u values(2); insert into u values(2); insert into u values(9)", -6602,
         "statement 2 of the script: UNIQUE constraint failed", "failed when run"},
        {"insert into u values(3); select 1; insert into u values(?)", -6807, "statement 3 of the script",
         "a parameter: none can be bound to a script"},
        {"insert into u values(4); selec 5", -2007, "statement 2 of the script: near \"selec\"", "syntax"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes a = c_.exec(s_, c.script);
        ASSERT_EQ(rc_of(a), c.code);
        EXPECT_EQ(peertest::error_text(a).rfind(c.text, 0), 0u) << peertest::error_text(a);
    }
    // With autocommit each statement before the failing one was committed; nothing after it ran.
    EXPECT_EQ(column(c_.exec(s_, "select k from u order by k")),
              (std::vector<std::string>{peertest::le32(1), peertest::le32(2), peertest::le32(3), peertest::le32(4)}));
}

TEST_F(PeerScript, WithoutAutocommitTheScriptStaysInOneTransaction)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table v(x integer)")), 0);
    Bytes a = c_.exec(s_, "insert into v values(1); insert into v values(2)", false);
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(peertest::g32(a, 60), 1u) << "a transaction is open";
    ASSERT_EQ(rc_of(c_.call(peertest::simple_req(9))), 0) << "rollback";
    EXPECT_TRUE(column(c_.exec(s_, "select x from v")).empty()) << "both inserts undone";
}

TEST_F(PeerScript, APreparedStatementKeepsOneStatement)
{
    Bytes a = c_.call(peertest::prepare_req(s_, "select 1; select 2", false));
    EXPECT_EQ(rc_of(a), -2007);
    EXPECT_EQ(peertest::error_text(a), "One statement per prepared statement");
    a = c_.call(peertest::prepare_req(s_, "select 1; -- only a comment", false));
    EXPECT_EQ(rc_of(a), 0) << "a comment is no second statement";
}

// The same through the library's direct execution: both statements run, and an error in the second
// reaches the application's diagnostics naming that statement.
using PeerScriptThroughTheLibrary = peertest::LibSession;

TEST_F(PeerScriptThroughTheLibrary, TwoStatementsRunAndTheSecondsErrorIsReported)
{
    EXPECT_EQ(rvi_exec_direct(st_, "create table w(x integer); insert into w values(7)"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec_direct(st_, "insert into w values(8); insert into w values('eight')"), RVSQL_SUCCESS)
        << "text into an INTEGER column of SQLite is no error";
    EXPECT_EQ(rvi_exec_direct(st_, "insert into w values(9); insert into nowhere values(1)"), RVSQL_ERROR);
    srint4 native = 0;
    EXPECT_EQ(diag_text(&native), "statement 2 of the script: no such table: nowhere");
    EXPECT_EQ(native, -2007);

    ASSERT_EQ(rvi_exec_direct(st_, "select count(*) from w"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(st_, nullptr), RVSQL_SUCCESS);
    char count[16] = {};
    slength ind = 0;
    ASSERT_EQ(rvi_get_data(st_, 1, RVSQL_C_CHAR, count, sizeof count, &ind), RVSQL_SUCCESS);
    EXPECT_STREQ(count, "4") << "7, 8, 'eight' and 9: the statement before the error ran";
}

} // namespace

} // namespace rvi_t_script_test

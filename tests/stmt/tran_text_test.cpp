// The transaction statements of an execution's text: which statements begin a commit, a
// rollback or a savepoint, as the exchange needs to know while a transaction lost with its
// session is marked, and where no word of a string, a quoted name or a comment may count.

#include "stmt/tran_text.h"

#include <gtest/gtest.h>

namespace rvi_t_tran_text_test { // own names: the test programs are unity builds

namespace {

constexpr uint8_t C = MSGBUF_TRAN_TEXT_COMMIT;
constexpr uint8_t R = MSGBUF_TRAN_TEXT_ROLLBACK;
constexpr uint8_t A = MSGBUF_TRAN_TEXT_ALONE;
constexpr uint8_t S = MSGBUF_TRAN_TEXT_SAVEPOINT;

struct Row {
    const char* sql;
    uint8_t flags;
    const char* why;
};

TEST(TranText, StatementsThatEndOrMarkATransaction)
{
    const Row rows[] = {
        {"commit", C | A, "the plain commit"},
        {"COMMIT WORK", C | A, "with WORK"},
        {" Commit Transaction ;", C | A, "with TRANSACTION and a ';'"},
        {"/* end */ commit -- it\n", C | A, "between comments"},
        {"END", C | A, "END alone commits"},
        {"end transaction;", C | A, "END TRANSACTION"},
        {"rollback", R | A, "the plain rollback"},
        {"ROLLBACK WORK;", R | A, "with WORK"},
        {"rollback transaction", R | A, "with TRANSACTION"},
        {"rollback to sp", S, "a savepoint's rollback stays inside the transaction"},
        {"ROLLBACK TRANSACTION TO SAVEPOINT sp", S, "the long form too"},
        {"savepoint sp", S, "a savepoint"},
        {"release savepoint sp", S, "its release"},
        {"commit; select 1", C, "a commit, then another statement"},
        {"select 1; commit", C, "another statement, then a commit"},
        {"insert into t values(1);\nrollback;", R, "a rollback after a write"},
        {"select 1; end", C, "END after another statement"},
        {"select 1;;commit;;", C, "empty statements between"},
        {"select 1", 0, "no transaction statement"},
        {"", 0, "no text"},
        {"select 'commit', \"rollback\", x from t -- end", 0, "in a string, a quoted name, a comment"},
        {"select /* ; commit */ 1", 0, "a block comment holding a whole statement"},
        {"select case when a = 1 then 'x' else 'y' end from t", 0, "the END of a CASE expression"},
        {"select commit_ts, endpoint from t", 0, "words that only begin with the names"},
        {"create table t2(a int, c int) on commit delete rows", 0, "ON COMMIT of a table"},
        {"begin insert into t values(1); end;", 0, "a block's END"},
        {"begin; insert into t values(1); end;", C, "BEGIN; ... END;: a transaction's end"},
        {"BEGIN TRANSACTION; insert into t values(1); END TRANSACTION", C, "BEGIN TRANSACTION ... END"},
        {"begin if x then commit; end if; end;", C, "a commit inside a block"},
        {"begin update t set a = 1; exception when others then rollback; end;", R, "a handler's rollback"},
        {"create procedure p as begin commit; end", C, "a procedure body's commit"},
        {"create procedure p as begin select 1; end", 0, "a procedure body without one"},
        {"declare x int; begin x := 1; end;", 0, "a declared block"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rvi_tran_text_of(r.sql), r.flags) << r.why << ": " << r.sql;
    EXPECT_EQ(rvi_tran_text_of(nullptr), 0);
}

// A text the lexer cannot read counts as ending the transaction wherever one of the words
// stands: what the server makes of it is not known, and a lost transaction must not be
// committed by it.
TEST(TranText, UnreadableTextErsOnTheSideOfAnEnd)
{
    EXPECT_EQ(rvi_tran_text_of("select 'open; commit"), C | R);
    EXPECT_EQ(rvi_tran_text_of("commit /* open"), C | R);
    EXPECT_EQ(rvi_tran_text_of("savepoint \"open"), S);
    EXPECT_EQ(rvi_tran_text_of("select 'open"), 0) << "no word of a transaction statement";
}

} // namespace

} // namespace rvi_t_tran_text_test

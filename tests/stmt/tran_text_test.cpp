// The transaction statements of an execution's text: whether it is a rollback alone, the one
// text a transaction lost with its session lets through, or a commit alone, which ends the
// transaction even when its answer is lost, each read so strictly that anything doubtful is
// not one; and which statements set, roll back to or release a savepoint, where no
// word of a string, a quoted name or a comment may count.

#include "stmt/tran_text.h"

#include <gtest/gtest.h>

namespace rvi_t_tran_text_test { // own names: the test programs are unity builds

namespace {

constexpr uint8_t R = MSGBUF_TRAN_TEXT_ROLLBACK_ALONE;
constexpr uint8_t C = MSGBUF_TRAN_TEXT_COMMIT_ALONE;
constexpr uint8_t S = MSGBUF_TRAN_TEXT_SAVEPOINT;

struct Row {
    const char* sql;
    uint8_t flags;
    const char* why;
};

TEST(TranText, ARollbackAloneIsReadStrictly)
{
    const Row rows[] = {
        {"rollback", R, "the plain rollback"},
        {"ROLLBACK WORK;", R, "with WORK and a ';'"},
        {" \t\r\nRollback   Transaction ;  \n", R, "with TRANSACTION between blanks"},
        {"-- end it\nrollback -- all of it", R, "between line comments"},
        {"rollback;--", R, "a comment at the very end"},
        {"/* end */ rollback", 0, "a block comment: servers read their nesting differently"},
        {"rollback /* all */", 0, "after it too"},
        {"/* /* */ rollback; commit */", 0, "a nested comment"},
        {"rollback;;", 0, "two ';'"},
        {"rollback; commit", 0, "another statement after it"},
        {"rollback; select 1", 0, "a query after it"},
        {"select 1; rollback", 0, "a statement before it"},
        {"rollback to sp", S, "a savepoint's rollback stays inside the transaction"},
        {"rollback work transaction", 0, "two qualifiers"},
        {"rollback transaction t1", 0, "a named transaction (a savepoint elsewhere)"},
        {"rollbacks", 0, "a longer word"},
        {"rollback_x", 0, "a name that begins with it"},
        {"rollback\xc2\xa0", 0, "a blank no reader is sure of"},
        {"begin rollback; end", 0, "inside a block"},
        {"commit", C, "a commit"},
        {"END", 0, "END"},
        {"", 0, "no text"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rvi_tran_text_of(r.sql), r.flags) << r.why << ": " << r.sql;
    EXPECT_EQ(rvi_tran_text_of(nullptr), 0);
}

// A commit alone, read as strictly: a text that is anything more is not one (its lost answer
// leaves the transaction waiting for its end, its outcome unknown).
TEST(TranText, ACommitAloneIsReadStrictly)
{
    const Row rows[] = {
        {"commit", C, "the plain commit"},
        {"COMMIT WORK;", C, "with WORK and a ';'"},
        {" \t\r\nCommit   Transaction ;  \n", C, "with TRANSACTION between blanks"},
        {"-- done\ncommit -- all of it", C, "between line comments"},
        {"/* done */ commit", 0, "a block comment"},
        {"commit;;", 0, "two ';'"},
        {"insert into t values(1); commit", 0, "a statement before it"},
        {"commit; insert into t values(1)", 0, "a statement after it"},
        {"commit work transaction", 0, "two qualifiers"},
        {"commit write nowait", 0, "options of the statement"},
        {"commits", 0, "a longer word"},
        {"commit_log", 0, "a name that begins with it"},
        {"end", 0, "END, which servers read as other things too"},
        {"begin commit; end", 0, "inside a block"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rvi_tran_text_of(r.sql), r.flags) << r.why << ": " << r.sql;
}

TEST(TranText, StatementsThatMarkASavepoint)
{
    const Row rows[] = {
        {"rollback to sp", S, "a savepoint's rollback"},
        {"ROLLBACK TRANSACTION TO SAVEPOINT sp", S, "the long form too"},
        {"savepoint sp", S, "a savepoint"},
        {"release savepoint sp", S, "its release"},
        {"insert into t values(1); savepoint a", S, "after another statement"},
        {"begin savepoint a; end;", S, "inside a block"},
        {"create procedure p as begin rollback to a; end", S, "a procedure body's"},
        {"select 'savepoint', \"release\" from t -- savepoint a", 0, "in a string, a quoted name, a comment"},
        {"select /* ; savepoint a */ 1", 0, "a block comment holding a whole statement"},
        {"insert into t values(1);\nrollback;", 0, "a rollback after a write"},
        {"select savepoint_id from t", 0, "a word that only begins with the name"},
        {"commit; select 1", 0, "no savepoint"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rvi_tran_text_of(r.sql), r.flags) << r.why << ": " << r.sql;
}

// A text the lexer cannot read counts as a savepoint wherever one of its words stands, and is
// never a rollback alone.
TEST(TranText, UnreadableText)
{
    EXPECT_EQ(rvi_tran_text_of("savepoint \"open"), S);
    EXPECT_EQ(rvi_tran_text_of("select 'open; rollback"), 0);
    EXPECT_EQ(rvi_tran_text_of("rollback /* open"), 0);
    EXPECT_EQ(rvi_tran_text_of("select 'open"), 0) << "no word of a transaction statement";
}

// The first look sees whole runs of name bytes: a keyword joined to a letter, a digit, '_', '$',
// '#' or a byte above 127 is part of a longer name, any other byte ends it.
TEST(TranText, TheFirstLookReadsWholeNames)
{
    struct Case {
        const char* sql;
        const char* kw;
        int32_t found;
        const char* why;
    };
    const Case rows[] = {
        {"select * from t where current of c1", "CURRENT", 1, "a word among others"},
        {"cUrReNt", "CURRENT", 1, "without regard to case"},
        {"(current)", "CURRENT", 1, "between brackets"},
        {"x=current;", "CURRENT", 1, "between operators"},
        {"'current'", "CURRENT", 1, "inside quotes too"},
        {"current_x current1 current$ current# xcurrent", "CURRENT", 0, "joined to name bytes"},
        {"current\xc3\xa9 \xc3\xa9" "current", "CURRENT", 0, "joined to bytes above 127"},
        {"curren", "CURRENT", 0, "a shorter word"},
        {"currents", "CURRENT", 0, "a longer word"},
        {"", "CURRENT", 0, "no text"},
        {"savepoint", "", 0, "no keyword"},
        {"a\x7f" "current\x01", "CURRENT", 1, "control bytes end a name"},
    };
    for (const Case& r : rows)
        EXPECT_EQ(rvi_sql_has_word(r.sql, r.kw), r.found) << r.why << ": " << r.sql;
    EXPECT_EQ(rvi_sql_has_word(nullptr, "CURRENT"), 0);
    // The transaction words' first look reads the same runs.
    EXPECT_EQ(rvi_tran_text_of("select 1 from t where a$savepoint = 1 and b#release = 2"), 0);
}

} // namespace

} // namespace rvi_t_tran_text_test

// Direct execution with the literals cut out as parameters, against the protocol peer on loopback:
// a session whose login allows it sends EXEC_OPT and reads the very rows a session without it
// reads; when the server refuses the optimised form the statement goes the plain road, and the
// application sees that road's outcome only.
#include "peer/lib_session.h"
#include "rvi/rvi_keyword.h"
#include "stmt/stmt.h"
#include "stmt/exec_opt.h"
#include "peer/peer_client.h"
#include "peer/peer_server.h"
#include "peer/peer_wire.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_exec_opt_peer_test { // own names: the test programs are unity builds

namespace {

using Rows = std::vector<std::vector<std::string>>;

const char* const kFill[] = {
    "create table t(a integer, b varchar(10), r real, z bigint, y blob)",
    "insert into t values(5, 'x', -1.5, 3000000000, x'0102')",
    "insert into t values(5, 'y', 2.5, 1, x'03')",
    "insert into t values(6, 'x', 0.25, 2, null)",
    "insert into t values(-7, 'it''s', 1e3, -9000000000, x'')",
};

// Every row of the statement's open result, each value read as text ("NULL" for a null).
Rows read_all(rhstmt st)
{
    Rows out;
    srint2 cols = 0;
    if (rvi_number_columns(st, &cols) != RVSQL_SUCCESS) {
        ADD_FAILURE() << "no column count";
        return out;
    }
    for (int guard = 0; guard < 1000; ++guard) {
        srint2 rc = rvi_fetch(st, nullptr);
        if (rc == RVSQL_NO_DATA)
            break;
        if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO) {
            ADD_FAILURE() << "fetch: " << rc;
            break;
        }
        std::vector<std::string> row;
        for (urint2 c = 1; c <= (urint2)cols; ++c) {
            char buf[256] = {};
            slength ind = 0;
            srint2 g = rvi_get_data(st, c, RVSQL_C_CHAR, buf, sizeof buf, &ind);
            EXPECT_TRUE(g == RVSQL_SUCCESS || g == RVSQL_SUCCESS_WITH_INFO) << "column " << c;
            row.push_back(ind == RVSQL_NULL_DATA ? "NULL" : std::string(buf));
        }
        out.push_back(row);
    }
    EXPECT_EQ(rvi_close_cursor(st), RVSQL_SUCCESS);
    return out;
}

// A peer with the given settings and a connection of the library logged in to it.
struct Site {
    explicit Site(const rvi::peer::peer_options& o)
    {
        peer = std::make_unique<peertest::Peer>(o);
        if (!peer->ok())
            return;
        if (rvi_alloc_env(&env) != RVSQL_SUCCESS || rvi_alloc_con(env, &con) != RVSQL_SUCCESS)
            return;
        std::string server = "127.0.0.1:" + std::to_string(peer->port());
        if (rvi_login(con, server.c_str(), "SYSDBA", "pass word 9") != RVSQL_SUCCESS)
            return;
        ok = rvi_alloc_stmt(con, &st) == RVSQL_SUCCESS;
    }
    ~Site()
    {
        if (ok) {
            EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
        }
        if (con != nullptr) {
            EXPECT_EQ(rvi_free_con(con), RVSQL_SUCCESS);
        }
        if (env != nullptr) {
            EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
        }
    }
    // The requests of one command word the peer logged, with their answers' return codes.
    std::vector<int32_t> answers_to(uint16_t cmd)
    {
        std::vector<int32_t> rcs;
        for (const rvi::peer::peer_cmd_rec& e : rvi::peer::peer_get_commands(peer->srv()))
            if (e.cmd == cmd)
                rcs.push_back(e.rc);
        return rcs;
    }
    std::unique_ptr<peertest::Peer> peer;
    rhenv env = nullptr;
    rhcon con = nullptr;
    rhstmt st = nullptr;
    bool ok = false;
};

rvi::peer::peer_options with_exec_opt(bool on)
{
    rvi::peer::peer_options o = peertest::base_options();
    o.exec_opt = on;
    return o;
}

// The statement's diagnostic records: code and text of each.
std::vector<std::pair<srint4, std::string>> diags(rhstmt st)
{
    std::vector<std::pair<srint4, std::string>> out;
    for (srint2 n = 1; n < 10; ++n) {
        urbyte text[512] = {};
        srint2 len = 0;
        srint4 native = 0;
        if (rvi_get_diag_rec(RVSQL_HANDLE_STMT, st, n, &native, text, sizeof text, &len) != RVSQL_SUCCESS)
            break;
        out.emplace_back(native, reinterpret_cast<char*>(text));
    }
    return out;
}

TEST(ExecOptPeer, OptimisedQueriesReadTheRowsOfThePlainRoad)
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        GTEST_SKIP() << "libcrypto not loaded: no login";
    Site opt(with_exec_opt(true));
    Site plain(with_exec_opt(false));
    ASSERT_TRUE(opt.ok && plain.ok);
    for (const char* sql : kFill) {
        ASSERT_EQ(rvi_exec_direct(opt.st, sql), RVSQL_SUCCESS) << sql;
        ASSERT_EQ(rvi_exec_direct(plain.st, sql), RVSQL_SUCCESS) << sql;
    }
    EXPECT_FALSE(opt.answers_to(rvi::peer::cmd_exec_opt).empty()) << "the inserts' literals went as values";
    EXPECT_TRUE(plain.answers_to(rvi::peer::cmd_exec_opt).empty());

    struct Case {
        const char* sql;
        size_t rows;
        const char* why;
    } cases[] = {
        {"SELECT a, b FROM t WHERE a = 5 AND b = 'x'", 1, "an integer and a string"},
        {"SELECT b, z FROM t WHERE z > 2000000000 OR z < -8000000000 ORDER BY z", 2, "big integers, a sign"},
        {"SELECT a FROM t WHERE r < -1.0", 1, "a negative decimal"},
        {"SELECT a, b FROM t WHERE b IN ('x', 'y', 'it''s') ORDER BY 1, 2", 4, "ORDER BY positions stay words"},
        {"SELECT a + 1, 'lit' FROM t WHERE a = 6", 1, "literals in the select list"},
        {"SELECT COUNT(*) FROM t WHERE y = x'0102'", 1, "a binary literal"},
        {"SELECT a FROM t WHERE r = 1e3", 1, "a double literal"},
        {"SELECT a FROM t WHERE b = 'nothing'", 0, "no row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        rvi::peer::peer_clear_commands(opt.peer->srv());
        ASSERT_EQ(rvi_exec_direct(opt.st, c.sql), RVSQL_SUCCESS) << c.sql;
        Rows got = read_all(opt.st);
        EXPECT_EQ(opt.answers_to(rvi::peer::cmd_exec_opt), std::vector<int32_t>{0}) << "sent optimised, once";
        ASSERT_EQ(rvi_exec_direct(plain.st, c.sql), RVSQL_SUCCESS) << c.sql;
        Rows want = read_all(plain.st);
        EXPECT_EQ(want.size(), c.rows);
        EXPECT_EQ(got, want);
    }
}

// One statement on both roads: the optimised one and the plain one must leave the same rows, of
// the same types, and read the same answers.  Each case runs its statement on fresh tables, then
// reads back what it stored (hex(), typeof()) or what it answered.
struct MeaningCase {
    const char* why;
    const char* sql;      // the statement under test
    const char* readback; // what it left, every row as text; null: the statement's own answer
    Rows want;            // on both roads
    bool opt_ran;         // the server took the optimised form (else both roads fail alike)
};

// Runs sql, then readback, on one site: the rows read, or the error of either; the answers to
// the EXEC_OPT requests of sql alone in *answers, and (when asked) the count of literals each
// of them carried in *literals.
Rows outcome(Site& s, const char* sql, const char* readback, std::vector<int32_t>* answers,
             std::vector<int>* literals = nullptr)
{
    rvi::peer::peer_clear_commands(s.peer->srv());
    srint2 rc = rvi_exec_direct(s.st, sql);
    *answers = s.answers_to(rvi::peer::cmd_exec_opt);
    if (literals != nullptr) {
        literals->clear();
        for (const rvi::peer::peer_cmd_rec& e : rvi::peer::peer_get_commands(s.peer->srv()))
            if (e.cmd == rvi::peer::cmd_exec_opt)
                literals->push_back(e.head[21] | e.head[22] << 8); // the parameter count
    }
    if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO) {
        auto d = diags(s.st);
        return Rows{{"error", d.empty() ? "" : d[0].second}};
    }
    srint2 cols = 0;
    const bool query = rvi_number_columns(s.st, &cols) == RVSQL_SUCCESS && cols > 0;
    if (readback == nullptr)
        return query ? read_all(s.st) : Rows{};
    if (query)
        (void)read_all(s.st);
    if (rvi_exec_direct(s.st, readback) != RVSQL_SUCCESS)
        return Rows{{"readback failed"}};
    return read_all(s.st);
}

// Stored without any literal the optimiser would touch: both roads start from the same bytes.
const char* const kMeaningFill[] = {
    "drop table if exists h", "drop table if exists g", "drop table if exists g2", "drop table if exists kw",
    "create table h(id integer, y)", "insert into h select 1, cast(char(1, 2) as blob)",
    "create table g(a integer, b text)", "insert into g select 1, 'x' union all select 1, 'y' union all select 2, 'z'",
    "create table g2(a integer, n integer)", "create table kw(k integer, user text)",
    "insert into kw select 7, 'u'",
};

TEST(ExecOptPeer, ARewrittenStatementMeansWhatTheApplicationWrote)
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        GTEST_SKIP() << "libcrypto not loaded: no login";
    rvi::peer::peer_options on = with_exec_opt(true), off = with_exec_opt(false);
    on.server_name = off.server_name = "I188KW"; // the keyword list below is this server's
    ASSERT_EQ(rvi_mdl_set_key_words("I188KW", "user,k", 1), 1);
    Site opt(on);
    Site plain(off);
    ASSERT_TRUE(opt.ok && plain.ok);
    const char* const kAll = "select id, hex(y), typeof(y) from h order by id";
    const MeaningCase cases[] = {
        {"a hex string is its bytes", "insert into h values(2, x'4142')", kAll,
         {{"1", "0102", "blob"}, {"2", "4142", "blob"}}, true},
        {"leading zero bytes stay", "insert into h values(2, x'0041')", kAll,
         {{"1", "0102", "blob"}, {"2", "0041", "blob"}}, true},
        {"a hex string past 64 bits", "insert into h values(2, X'5345435245542D62696E')", kAll,
         {{"1", "0102", "blob"}, {"2", "5345435245542D62696E", "blob"}}, true},
        {"an empty hex string", "insert into h values(2, x'')", kAll, {{"1", "0102", "blob"}, {"2", "", "blob"}},
         true},
        {"update to a hex string", "update h set y = x'4142' where id = 1", kAll, {{"1", "4142", "blob"}}, true},
        {"compared with a stored blob", "select count(*) from h where y = x'0102'", nullptr, {{"1"}}, true},
        {"delete by a hex string", "delete from h where y = x'0102'", "select count(*) from h", {{"0"}}, true},
        {"a hex string in the select list", "select hex(x'00ff'), typeof(x'00ff')", nullptr, {{"00FF", "blob"}},
         true},
        {"GROUP BY a position", "select a, count(*) from g group by 1 order by 1", nullptr, {{"1", "2"}, {"2", "1"}},
         true},
        {"GROUP BY positions in a list", "select a, b, count(*) from g group by 1, 2 order by 1, 2", nullptr,
         {{"1", "x", "1"}, {"1", "y", "1"}, {"2", "z", "1"}}, true},
        {"GROUP BY in an insert", "insert into g2 select a, count(*) from g group by 1",
         "select a, n from g2 order by a", {{"1", "2"}, {"2", "1"}}, true},
        {"a number inside a GROUP BY expression is still a value", "select a + 1, count(*) from g group by a + 1",
         nullptr, {{"2", "2"}, {"3", "1"}}, true},
        {"decimals keep their fraction", "select 10/4.0, 10.0/4, typeof(4.0)", nullptr, {{"2.5", "2.5", "real"}},
         true},
        {"bracketed keywords are names already", "select [k], [user] from kw where k = 7", nullptr, {{"7", "u"}},
         true},
        // The server has no bit strings: both roads fail alike, and the text sent says b'0101'.
        {"a bit string reaches the server as written", "insert into h values(2, b'0101')", kAll, {}, false},
    };
    for (const MeaningCase& c : cases) {
        SCOPED_TRACE(c.why);
        for (Site* s : {&opt, &plain})
            for (const char* sql : kMeaningFill)
                ASSERT_EQ(rvi_exec_direct(s->st, sql), RVSQL_SUCCESS) << sql;
        std::vector<int32_t> opt_answers, plain_answers;
        const Rows got = outcome(opt, c.sql, c.readback, &opt_answers);
        const Rows want_plain = outcome(plain, c.sql, c.readback, &plain_answers);
        if (c.opt_ran) {
            EXPECT_EQ(opt_answers, std::vector<int32_t>{0}) << "the optimised form ran";
            EXPECT_EQ(want_plain, c.want) << "the plain road";
        } else {
            ASSERT_EQ(want_plain.size(), 1u);
            EXPECT_EQ(want_plain[0][0], "error");
            auto* st = static_cast<rvi_stmt*>(opt.st);
            ASSERT_NE(st->opt, nullptr);
            EXPECT_NE(std::string(st->opt->text).find("b'0101'"), std::string::npos) << st->opt->text;
        }
        EXPECT_EQ(got, want_plain) << c.sql;
    }
    rvi_mdl_set_key_words("I188KW", "", 1);
}

// Comments stand where blanks may: between ORDER or GROUP and BY, between BY and a position,
// around a comma of the list, after LIMIT, around a comparison of two literals and between a
// sign and its number.  Each clause the rewrite looks for is written with a comment in every
// such place (each kind of comment in turn), run on both roads and held to the rows of the
// plain road; the EXEC_OPT request must carry as many literals as the same text without
// comments, so a position that turned into a value shows even where the rows would not.
TEST(ExecOptPeer, CommentsAreBlanksWhereverTheRewriteLooks)
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        GTEST_SKIP() << "libcrypto not loaded: no login";
    Site opt(with_exec_opt(true));
    Site plain(with_exec_opt(false));
    ASSERT_TRUE(opt.ok && plain.ok);
    for (Site* s : {&opt, &plain})
        for (const char* sql : kMeaningFill)
            ASSERT_EQ(rvi_exec_direct(s->st, sql), RVSQL_SUCCESS) << sql;

    // "~" marks a place of a comment; literals: the values the statement sends as parameters.
    struct Clause {
        const char* sql;
        const char* readback; // null: the statement's own rows
        Rows want;
        int literals;
    } const clauses[] = {
        {"select a, count(*) from g group~by~1 order~by~1", nullptr, {{"1", "2"}, {"2", "1"}}, 0},
        {"select a, b, count(*) from g group~by~1~,~2 order~by~1~,~2", nullptr,
         {{"1", "x", "1"}, {"1", "y", "1"}, {"2", "z", "1"}}, 0},
        {"select a, count(*) from g group~by~1~order~by~1~limit~5", nullptr, {{"1", "2"}, {"2", "1"}}, 0},
        {"select a, count(*) from g where a~>~0 group~by~1~having~count(*)~>~1", nullptr, {{"1", "2"}}, 2},
        {"select a + 1, count(*) from g group~by~a~+~1 order by 1", nullptr, {{"2", "2"}, {"3", "1"}}, 2},
        {"select * from (select a, count(*) from g group~by~1) order~by~1~desc", nullptr, {{"2", "1"}, {"1", "2"}},
         0},
        {"insert into g2 select a, count(*) from g group~by~1", "select a, n from g2 order by a",
         {{"1", "2"}, {"2", "1"}}, 0},
        {"select b from g order~by~1~desc", nullptr, {{"z"}, {"y"}, {"x"}}, 0},
        {"select a, b from g order~by~1~desc~,~2~desc", nullptr, {{"2", "z"}, {"1", "y"}, {"1", "x"}}, 0},
        {"select b from g where a~=~1 limit~1", nullptr, {{"x"}}, 1},
        {"select b from g where 1~=~1 and a~=~2", nullptr, {{"z"}}, 1},
        {"select b from g where a~>~-~2 and a~<~-~-~2 order by b", nullptr, {{"x"}, {"y"}}, 2},
    };
    const char* const kComments[] = {"/* c */", "/**/", "-- c\n", "\t/*+ h */\n", "/* a */ -- b\n/* c */"};

    auto with = [](const char* sql, const char* comment) {
        std::string out;
        for (const char* p = sql; *p != 0; ++p)
            out += *p == '~' ? std::string(" ") + comment + " " : std::string(1, *p);
        return out;
    };
    for (const Clause& c : clauses) {
        for (const char* comment : kComments) {
            const std::string sql = with(c.sql, comment);
            SCOPED_TRACE(sql);
            std::vector<int32_t> opt_answers, plain_answers;
            std::vector<int> sent;
            const Rows got = outcome(opt, sql.c_str(), c.readback, &opt_answers, &sent);
            const Rows want = outcome(plain, sql.c_str(), c.readback, &plain_answers);
            EXPECT_EQ(opt_answers, std::vector<int32_t>{0}) << "the optimised form ran";
            EXPECT_EQ(sent, std::vector<int>{c.literals}) << "literals sent as values";
            EXPECT_EQ(want, c.want) << "the plain road";
            EXPECT_EQ(got, want) << "the optimised road";
            if (c.readback != nullptr)
                for (Site* s : {&opt, &plain})
                    ASSERT_EQ(rvi_exec_direct(s->st, "delete from g2"), RVSQL_SUCCESS);
        }
    }
}

// Every EXEC_OPT from the login on is refused with -6821: the statements still run, and the
// application's diagnostics hold the plain road's outcome alone.
class ExecOptRefused : public peertest::LibSession {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = with_exec_opt(true);
        rvi::peer::peer_fault f;
        f.kind = rvi::peer::peer_fault::opt_fail;
        f.at = 1;
        f.code = -6821;
        o.faults.push_back(f);
        return o;
    }
    std::vector<int32_t> answers_to(uint16_t cmd)
    {
        std::vector<int32_t> rcs;
        for (const rvi::peer::peer_cmd_rec& e : rvi::peer::peer_get_commands(peer_->srv()))
            if (e.cmd == cmd)
                rcs.push_back(e.rc);
        return rcs;
    }
};

TEST_F(ExecOptRefused, FallsBackAndReportsOnlyTheSecondOutcome)
{
    ASSERT_EQ(rvi_exec_direct(st_, "create table t(a integer, b varchar(10))"), RVSQL_SUCCESS);
    rvi::peer::peer_clear_commands(peer_->srv());
    EXPECT_EQ(rvi_exec_direct(st_, "insert into t values(6, 'x')"), RVSQL_SUCCESS);
    EXPECT_EQ(answers_to(rvi::peer::cmd_exec_opt), std::vector<int32_t>{-6821}) << "tried, refused";
    EXPECT_TRUE(diags(st_).empty()) << "the refusal is not the application's";

    ASSERT_EQ(rvi_exec_direct(st_, "select b from t where a = 6"), RVSQL_SUCCESS);
    EXPECT_TRUE(diags(st_).empty());
    EXPECT_EQ(read_all(st_), (Rows{{"x"}}));

    // Both roads fail: the error is the plain road's, once.
    rvi::peer::peer_clear_commands(peer_->srv());
    EXPECT_EQ(rvi_exec_direct(st_, "select b from missing where a = 6"), RVSQL_ERROR);
    EXPECT_EQ(answers_to(rvi::peer::cmd_exec_opt), std::vector<int32_t>{-6821});
    auto d = diags(st_);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].first, -2007);
    EXPECT_NE(d[0].second.find("no such table: missing"), std::string::npos) << d[0].second;
}

} // namespace

} // namespace rvi_t_exec_opt_peer_test

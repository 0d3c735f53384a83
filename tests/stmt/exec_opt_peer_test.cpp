// Direct execution with the literals cut out as parameters, against the protocol peer on loopback:
// a session whose login allows it sends EXEC_OPT and reads the very rows a session without it
// reads; when the server refuses the optimised form the statement goes the plain road, and the
// application sees that road's outcome only.
#include "peer/lib_session.h"
#include "peer/peer_client.h"
#include "peer/peer_server.h"
#include "peer/peer_wire.h"

#include <gtest/gtest.h>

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

// The result-set cache answers a session only with what the server would give that session: one
// table of cases, each a first session's calls that leave a result in the cache and a second
// session's (or statement's) calls that must get the server's own answer, against the protocol
// peer in every result form.

#include "exec_fixture.h"

#include "text/charset.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_rs_cache_scope_peer_test { // own names: the test programs are unity builds

namespace {

using exectest::set_global_rs_cache;

// A connection of the library to a server, with one statement.
struct Conn {
    rhcon con = nullptr;
    rhstmt st = nullptr;
    bool ok = false;

    Conn(rhenv env, const std::string& server)
    {
        ok = rvi_alloc_con(env, &con) == RVSQL_SUCCESS &&
             rvi_login(con, server.c_str(), "SYSDBA", "pass word 9") == RVSQL_SUCCESS &&
             rvi_alloc_stmt(con, &st) == RVSQL_SUCCESS;
    }
    ~Conn()
    {
        if (st != nullptr)
            EXPECT_EQ(rvi_free_stmt(st), RVSQL_SUCCESS);
        if (con != nullptr) {
            rvi_logout(con);
            EXPECT_EQ(rvi_free_con(con), RVSQL_SUCCESS);
        }
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
};

int32_t first_code(rhstmt s)
{
    auto* st = static_cast<rvi_stmt*>(s);
    rvi_diag_rec* r = rvi_get_diag_nth_rec(&st->diag, 1);
    return r == nullptr || st->diag.count < 1 ? 0 : r->code;
}

// Every row of the open result as "v1|v2;v1|v2", read by get-data as text; the cursor closed.
std::string rows_of(rhstmt s)
{
    srint2 cols = 0;
    if (rvi_number_columns(s, &cols) != RVSQL_SUCCESS)
        return "no columns";
    std::string out;
    for (int n = 0; n < 100; ++n) {
        const srint2 rc = rvi_fetch(s, nullptr);
        if (rc == RVSQL_NO_DATA)
            break;
        if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
            return out + "fetch error " + std::to_string(first_code(s));
        if (n > 0)
            out += ";";
        for (srint2 c = 1; c <= cols; ++c) {
            char buf[256] = {};
            slength ind = 0;
            const srint2 g = rvi_get_data(s, static_cast<urint2>(c), RVSQL_C_CHAR, buf, sizeof buf, &ind);
            if (c > 1)
                out += "|";
            if (g != RVSQL_SUCCESS && g != RVSQL_SUCCESS_WITH_INFO)
                out += "get-data error " + std::to_string(first_code(s));
            else
                out += ind == RVSQL_NULL_DATA ? "NULL" : buf;
        }
    }
    rvi_close_cursor(s);
    return out;
}

// The answer of a direct execution: its rows, or "error <code>".
std::string ask(rhstmt s, const char* sql)
{
    const srint2 rc = rvi_exec_direct(s, sql);
    if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
        return "error " + std::to_string(first_code(s));
    return rows_of(s);
}

// The answer of a prepared execution with one bound parameter.
std::string ask_bound(rhstmt s, const char* sql, srint2 ctype, srint2 sql_type, urint8 size, srint2 digits,
                      void* value, slength len)
{
    static slength ind;
    ind = len;
    if (rvi_prepare(s, sql) != RVSQL_SUCCESS)
        return "prepare error " + std::to_string(first_code(s));
    if (rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, ctype, sql_type, size, digits, value, len, &ind) != RVSQL_SUCCESS)
        return "bind error " + std::to_string(first_code(s));
    const srint2 rc = rvi_exec(s);
    std::string out = rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO
                          ? rows_of(s)
                          : "error " + std::to_string(first_code(s));
    rvi_unbind_params(s);
    return out;
}

class RsCacheScope : public exectest::ExecPeer, public ::testing::WithParamInterface<uint8_t> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.cache_section = true;
        o.result_form = GetParam();
        o.batch_rowid = true;
        o.updatable = true;
        o.lob_columns = true;
        o.lob_inrow = 8; // the LOB values below travel as locators
        return o;
    }
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor
        // A cached result is checked against the tables' stamps once a millisecond has passed.
        set_global_rs_cache(1, 1);
    }
    void TearDown() override
    {
        set_global_rs_cache(0, 0);
        ExecPeer::TearDown();
    }
    // Fresh tables, and a cache with nothing in it that checks a result's tables once refresh
    // milliseconds have passed (0: never).
    void fill(int32_t refresh)
    {
        const char* const sql[] = {
            "DROP TABLE IF EXISTS t", "DROP TABLE IF EXISTS logt", "DROP TABLE IF EXISTS lb", "DROP TABLE IF EXISTS a",
            "CREATE TABLE t(k INTEGER, v VARCHAR(20))",
            "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')",
            "CREATE TABLE logt(x INTEGER)", "CREATE TABLE a(x INTEGER)",
            "CREATE TABLE lb(id INTEGER, c CLOB, b BLOB)",
            "INSERT INTO lb VALUES (1, 'a clob of more than eight bytes', x'00112233445566778899AABBCCDDEEFF')",
        };
        for (const char* s : sql)
            ASSERT_EQ(rvi_exec_direct(s_, s), RVSQL_SUCCESS) << s << ": " << code(s_);
        set_global_rs_cache(1, refresh);
    }
};

// Lets the cache's refresh interval pass, so that a lookup checks the stamps.
void after_refresh()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// What the cases work with: the first session's connection and statement, and its server.
struct Site {
    rhenv env_;
    rhcon con_;
    rhstmt s_;
    std::string addr;
    rvi::peer::peer_options opts_;
    std::string server() const { return addr; }
};

constexpr const char* kAll = "SELECT k FROM t ORDER BY k";

struct ScopeCase {
    const char* why;
    std::function<std::string(Site&)> first;  // leaves a result in the cache; its answer
    std::function<std::string(Site&)> second; // what must be the server's own answer
    std::string first_want;
    std::string second_want;
    int32_t refresh = 1; // 0: the key alone decides, no stamp check can save the answer
};

TEST_P(RsCacheScope, AResultServesOnlyWhatTheServerWouldGiveThatSession)
{
    Site f{env_, con_, s_, server(), opts_};
    static char e_acute[] = "\xc3\xa9";
    static double d_value = 2.567;
    static char chars[] = "abcdef";
    const ScopeCase cases[] = {
        {"rows another session inserted and has not committed",
         [](Site& x) {
             EXPECT_EQ(rvi_set_con_attr(x.con_, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(intptr_t{0}), 0),
                       RVSQL_SUCCESS);
             EXPECT_EQ(rvi_exec_direct(x.s_, "INSERT INTO t VALUES (5, 'e')"), RVSQL_SUCCESS);
             return ask(x.s_, kAll);
         },
         [](Site& x) {
             Conn b(x.env_, x.server());
             const std::string before = ask(b.st, kAll);
             EXPECT_EQ(rvi_rollback(x.con_), RVSQL_SUCCESS);
             after_refresh();
             const std::string own = ask(x.s_, kAll), other = ask(b.st, kAll);
             EXPECT_EQ(rvi_set_con_attr(x.con_, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(intptr_t{1}), 0),
                       RVSQL_SUCCESS);
             return before + " / after the rollback " + own + " / " + other;
         },
         // The peer's answer to a read of a table another session is writing: the lock not granted.
         "1;2;3;4;5", "error -6403 / after the rollback 1;2;3;4 / 1;2;3;4"},
        {"the same bytes of text under another client code page",
         [](Site& x) { return ask(x.s_, "SELECT length('\xc3\xa9')"); },
         [](Site& x) {
             Conn b(x.env_, x.server());
             EXPECT_EQ(rvi_set_con_attr(b.con, RVSQL_ATTR_CLIENT_CODE,
                                        reinterpret_cast<rpointer>(intptr_t{PG_ISO_8859_1}), 0),
                       RVSQL_SUCCESS);
             return ask(b.st, "SELECT length('\xc3\xa9')");
         },
         "1", "2"},
        {"the same bytes of a character parameter under another client code page",
         [](Site& x) {
             return ask_bound(x.s_, "SELECT length(?)", RVSQL_C_CHAR, RVSQL_VARCHAR, 10, 0, e_acute, 2);
         },
         [](Site& x) {
             Conn b(x.env_, x.server());
             EXPECT_EQ(rvi_set_con_attr(b.con, RVSQL_ATTR_CLIENT_CODE,
                                        reinterpret_cast<rpointer>(intptr_t{PG_ISO_8859_1}), 0),
                       RVSQL_SUCCESS);
             return ask_bound(b.st, "SELECT length(?)", RVSQL_C_CHAR, RVSQL_VARCHAR, 10, 0, e_acute, 2);
         },
         "1", "2"},
        {"a parameter declared with other decimal digits",
         [](Site& x) {
             return ask_bound(x.s_, "SELECT ?", RVSQL_C_DOUBLE, RVSQL_DEC, 10, 2, &d_value, 8);
         },
         [](Site& x) {
             Conn b(x.env_, x.server());
             return ask_bound(b.st, "SELECT ?", RVSQL_C_DOUBLE, RVSQL_DEC, 10, 0, &d_value, 8);
         },
         "2.57", "3"},
        {"a parameter declared with another column size",
         [](Site& x) { return ask_bound(x.s_, "SELECT ?", RVSQL_C_CHAR, RVSQL_CHAR, 6, 0, chars, 6); },
         [](Site& x) {
             Conn b(x.env_, x.server());
             return ask_bound(b.st, "SELECT ?", RVSQL_C_CHAR, RVSQL_CHAR, 3, 0, chars, 6);
         },
         "abcdef", "error " + std::to_string(RVI_ERR_STRING_TRUNCATED)},
        {"LOB columns read through another session's locators",
         [](Site& x) { return ask(x.s_, "SELECT c, b FROM lb"); },
         [](Site& x) {
             Conn b(x.env_, x.server());
             return ask(b.st, "SELECT c, b FROM lb");
         },
         "a clob of more than eight bytes|00112233445566778899aabbccddeeff",
         "a clob of more than eight bytes|00112233445566778899aabbccddeeff"},
        {"a positioned update naming a replayed result's cursor",
         [](Site& x) {
             // Cached; then the other order on the server; then the first again, from the cache,
             // standing on its first row.
             std::string got = ask(x.s_, "SELECT k, v FROM t ORDER BY k");
             got += " / " + ask(x.s_, "SELECT k, v FROM t ORDER BY k DESC");
             EXPECT_EQ(rvi_exec_direct(x.s_, "SELECT k, v FROM t ORDER BY k"), RVSQL_SUCCESS);
             EXPECT_EQ(rvi_fetch(x.s_, nullptr), RVSQL_SUCCESS);
             return got;
         },
         [](Site& x) {
             char name[64] = {};
             srint2 len = 0;
             EXPECT_EQ(rvi_get_cursor_name(x.s_, reinterpret_cast<urbyte*>(name), sizeof name, &len), RVSQL_SUCCESS);
             rhstmt u = nullptr;
             EXPECT_EQ(rvi_alloc_stmt(x.con_, &u), RVSQL_SUCCESS);
             const std::string upd = std::string("UPDATE t SET v = 'X' WHERE CURRENT OF ") + name;
             std::string out = rvi_prepare(u, upd.c_str()) != RVSQL_SUCCESS
                                   ? "prepare error " + std::to_string(first_code(u))
                                   : rvi_exec(u) == RVSQL_SUCCESS ? "updated"
                                                                  : "error " + std::to_string(first_code(u));
             EXPECT_EQ(rvi_free_stmt(u), RVSQL_SUCCESS);
             rvi_close_cursor(x.s_);
             return out + " / " + ask(x.s_, "SELECT k FROM t WHERE v = 'X'");
         },
         "1|a;2|b;3|c;4|d / 4|d;3|c;2|b;1|a", "error " + std::to_string(RVI_ERR_RESULTSET_READONLY) + " / "},
        {"a batch on a statement the cache prepared",
         [](Site& x) {
             static int32_t one = 1;
             return ask_bound(x.s_, "SELECT k FROM t WHERE k = ?", RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &one, 4);
         },
         [](Site& x) {
             Conn b(x.env_, x.server());
             static int32_t v = 0;
             static slength ind = 4;
             v = 7;
             EXPECT_EQ(rvi_prepare(b.st, "INSERT INTO logt VALUES (?)"), RVSQL_SUCCESS);
             EXPECT_EQ(rvi_bind_param(b.st, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &v, 4, &ind),
                       RVSQL_SUCCESS);
             EXPECT_EQ(rvi_exec(b.st), RVSQL_SUCCESS);
             // Prepared from the cache (nothing sent), then rows added and sent as a batch.
             EXPECT_EQ(rvi_prepare(b.st, "SELECT k FROM t WHERE k = ?"), RVSQL_SUCCESS);
             for (int32_t x_v : {555, 556}) {
                 v = x_v;
                 rvi_exec_add_batch(b.st);
             }
             rvi_exec_batch(b.st);
             rvi_close_cursor(b.st);
             return ask(b.st, "SELECT x FROM logt ORDER BY x");
         },
         "1", "7"},
        {"another server of the same name",
         [](Site& x) { return ask(x.s_, "SELECT v FROM t WHERE k = 1"); },
         [](Site& x) {
             rvi::peer::peer_options o = x.opts_;
             peertest::Peer second(o); // reports the same server name
             EXPECT_TRUE(second.ok());
             Conn c(x.env_, "127.0.0.1:" + std::to_string(second.port()));
             EXPECT_TRUE(c.ok);
             EXPECT_EQ(rvi_exec_direct(c.st, "CREATE TABLE t(k INTEGER, v VARCHAR(20))"), RVSQL_SUCCESS);
             EXPECT_EQ(rvi_exec_direct(c.st, "INSERT INTO t VALUES (1, 'z')"), RVSQL_SUCCESS);
             return ask(c.st, "SELECT v FROM t WHERE k = 1");
         },
         "a", "z", 0},
        {"a count that reads no column of its table",
         [](Site& x) { return ask(x.s_, "SELECT count(*) FROM a"); },
         [](Site& x) {
             Conn b(x.env_, x.server());
             EXPECT_EQ(rvi_exec_direct(b.st, "INSERT INTO a VALUES (1)"), RVSQL_SUCCESS);
             after_refresh();
             return ask(x.s_, "SELECT count(*) FROM a") + " / " + ask(b.st, "SELECT count(*) FROM a");
         },
         "0", "1 / 1"},
    };
    for (const ScopeCase& c : cases) {
        SCOPED_TRACE(c.why);
        fill(c.refresh);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(c.first(f), c.first_want);
        EXPECT_EQ(c.second(f), c.second_want);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, RsCacheScope, ::testing::Values(uint8_t{0}, uint8_t{1}, uint8_t{2}));

} // namespace

} // namespace rvi_t_rs_cache_scope_peer_test

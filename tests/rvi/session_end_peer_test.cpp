// How sessions end and what the next one starts from, through the public calls against
// protocol peers on loopback:
//  - read/write separation with autocommit off: once a statement of a transaction ran on the
//    primary (a write the standby refused and the exchange sent on), the transaction's reads
//    and its end go there too, whatever the read share, so the rows a fresh connection finds
//    on the primary are the committed ones and no others;
//  - a new login on the same handle starts from a clean session whatever ended the last one
//    (open work, a failover that lost work, a switch notice, an XA branch, a kill), and SQL
//    COMMIT and ROLLBACK end a transaction lost with its session as rvi_commit and
//    rvi_rollback do;
//  - the attributes the application set stay set across a failed login and a logout.
// The standby refuses writes with triggers on its table; the primary announces it to
// separating logins.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "svc_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_session_end_peer_test { // own names: the test programs are unity builds

namespace {

using Ints = std::vector<int32_t>;

rpointer num(intptr_t v)
{
    return reinterpret_cast<rpointer>(v);
}

std::string addr(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

int32_t first_code(srint2 kind, rhandle h)
{
    srint4 native = 0;
    urbyte text[512];
    srint2 len = 0;
    return rvi_get_diag_rec(kind, h, 1, &native, text, sizeof text, &len) == RVSQL_SUCCESS ? native : 0;
}

std::string first_text(srint2 kind, rhandle h)
{
    srint4 native = 0;
    urbyte text[512] = {0};
    srint2 len = 0;
    if (rvi_get_diag_rec(kind, h, 1, &native, text, sizeof text, &len) != RVSQL_SUCCESS)
        return "(no record)";
    return std::to_string(native) + " " + reinterpret_cast<const char*>(text);
}

int32_t con_int(rhcon con, srint4 attr)
{
    srint4 v = -999;
    srint4 len = 0;
    return rvi_get_con_attr(con, attr, &v, sizeof v, &len) == RVSQL_SUCCESS ? v : -999;
}

// One statement of its own on con: the call's result.
srint2 run(rhcon con, const std::string& sql)
{
    rhstmt st = nullptr;
    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st) != RVSQL_SUCCESS)
        return -99;
    srint2 rc = rvi_exec_direct(st, sql.c_str());
    if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
        ADD_FAILURE() << sql << ": " << first_text(RVSQL_HANDLE_STMT, st);
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    return rc;
}

// The code of the first record the last run_quiet left on its statement (0 without one).
int32_t g_quiet_code = 0;

// One statement of its own on con whose failure is expected: the call's result, the code of
// its first record in g_quiet_code.
srint2 run_quiet(rhcon con, const std::string& sql)
{
    rhstmt st = nullptr;
    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st) != RVSQL_SUCCESS)
        return -99;
    srint2 rc = rvi_exec_direct(st, sql.c_str());
    g_quiet_code = first_code(RVSQL_HANDLE_STMT, st);
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    return rc;
}

// The same prepared first and then executed.
srint2 run_prepared_quiet(rhcon con, const std::string& sql)
{
    rhstmt st = nullptr;
    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st) != RVSQL_SUCCESS)
        return -99;
    srint2 rc = rvi_prepare(st, sql.c_str());
    if (rc == RVSQL_SUCCESS)
        rc = rvi_exec(st);
    g_quiet_code = first_code(RVSQL_HANDLE_STMT, st);
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    return rc;
}

// The integers of a one-column query, in order; {-999} when it fails.
Ints ints(rhcon con, const std::string& sql)
{
    rhstmt st = nullptr;
    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st) != RVSQL_SUCCESS)
        return {-999};
    Ints out;
    srint4 v = 0;
    slength ind = 0;
    ulength rows = 0;
    if (rvi_exec_direct(st, sql.c_str()) != RVSQL_SUCCESS || rvi_bind_col(st, 1, RVSQL_C_SLONG, &v, 4, &ind) != 0) {
        out = {-999};
    } else {
        srint2 f;
        while ((f = rvi_fetch(st, &rows)) == RVSQL_SUCCESS)
            out.push_back(v);
        if (f != RVSQL_NO_DATA)
            out.push_back(-999);
    }
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    return out;
}

// A connection of its own, logged in without separation: set-up and a fresh look at rows.
class Plain {
  public:
    explicit Plain(uint16_t port)
    {
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        // A standby answers with a warning about its mode.
        const srint2 rc = rvi_login(con_, addr(port).c_str(), "SYSDBA", "pass word 9");
        ok_ = rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO;
        EXPECT_TRUE(ok_) << first_text(RVSQL_HANDLE_DBC, con_);
    }
    ~Plain()
    {
        rvi_logout(con_);
        rvi_free_handle(RVSQL_HANDLE_DBC, con_);
        rvi_free_handle(RVSQL_HANDLE_ENV, env_);
    }
    void exec(const std::string& sql) { EXPECT_EQ(run(con_, sql), RVSQL_SUCCESS) << sql; }
    Ints rows(const std::string& table) { return ok_ ? ints(con_, "select a from " + table + " order by a") : Ints{-999}; }

  private:
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    bool ok_ = false;
};

bool crypto_missing()
{
    return cyt_lib.handle == nullptr || cyt_lib.load_error != 0;
}

// ---- read/write separation ----

// A standby (mode 2) whose table t refuses every write, and a primary (mode 1) that announces
// it; u takes writes on both.
class RwPair : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (crypto_missing())
            GTEST_SKIP() << "libcrypto not loaded: no login";
        rvi::peer::peer_options so = peertest::base_options();
        so.server_mode = 2;
        standby_ = std::make_unique<peertest::Peer>(so);
        ASSERT_TRUE(standby_->ok());
        rvi::peer::peer_options po = peertest::base_options();
        po.server_mode = 1;
        po.standby_host = "127.0.0.1";
        po.standby_port = standby_->port();
        primary_ = std::make_unique<peertest::Peer>(po);
        ASSERT_TRUE(primary_->ok());
        {
            Plain s(standby_->port());
            s.exec("create table t(a integer)");
            s.exec("create table u(a integer)");
            for (const char* verb : {"insert", "update", "delete"})
                s.exec(std::string("create trigger t_ro_") + verb + " before " + verb +
                       " on t begin select raise(abort, 'read-only standby'); end");
        }
        Plain p(primary_->port());
        p.exec("create table t(a integer)");
        p.exec("create table u(a integer)");
    }
    void TearDown() override
    {
        if (con_ != nullptr) {
            rvi_logout(con_);
            rvi_free_handle(RVSQL_HANDLE_DBC, con_);
        }
        if (env_ != nullptr)
            rvi_free_handle(RVSQL_HANDLE_ENV, env_);
    }
    // A separating connection with the given read share, autocommit off.
    void open(int32_t share)
    {
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_RW_SEPARATE, num(1), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_RW_PERCENT, num(share), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_login(con_, addr(primary_->port()).c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS)
            << first_text(RVSQL_HANDLE_DBC, con_);
        ASSERT_EQ(con_int(con_, RVSQL_ATTR_RW_SEPARATE), 1) << "the standby session is open";
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, num(0), 0), RVSQL_SUCCESS);
    }
    Ints on_primary(const char* table = "t")
    {
        Plain p(primary_->port());
        return p.rows(table);
    }
    Ints on_standby(const char* table = "t")
    {
        Plain s(standby_->port());
        return s.rows(table);
    }

    std::unique_ptr<peertest::Peer> standby_, primary_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

// How the application ends a transaction; commits says whether its work stays.
struct Ending {
    const char* name;
    bool commits;
    std::function<srint2(rhenv, rhcon)> end;
};

const Ending kEndings[] = {
    {"rvi_commit", true, [](rhenv, rhcon c) { return rvi_commit(c); }},
    {"rvi_rollback", false, [](rhenv, rhcon c) { return rvi_rollback(c); }},
    {"rvi_end_tran commit", true, [](rhenv, rhcon c) { return rvi_end_tran(RVSQL_HANDLE_DBC, c, 0); }},
    {"rvi_end_tran rollback", false, [](rhenv, rhcon c) { return rvi_end_tran(RVSQL_HANDLE_DBC, c, 1); }},
    {"rvi_end_tran commit over the environment", true,
     [](rhenv e, rhcon) { return rvi_end_tran(RVSQL_HANDLE_ENV, e, 0); }},
    {"autocommit switched on", true,
     [](rhenv, rhcon c) {
         srint2 rc = rvi_set_con_attr(c, RVSQL_ATTR_AUTOCOMMIT, num(1), 0);
         if (rvi_set_con_attr(c, RVSQL_ATTR_AUTOCOMMIT, num(0), 0) != RVSQL_SUCCESS)
             return static_cast<srint2>(-99);
         return rc;
     }},
    {"SQL COMMIT", true, [](rhenv, rhcon c) { return run(c, "COMMIT"); }},
    {"SQL ROLLBACK", false, [](rhenv, rhcon c) { return run(c, " rollback; -- the end"); }},
};

// Three transactions on each share: one ended by the ending under test, one rolled back and one
// committed.  Only the committed rows reach the primary; each transaction reads its own row.
TEST_F(RwPair, TransactionStaysOnThePrimaryOnceItRanThere)
{
    for (int32_t share : {0, 25, 100}) {
        for (const Ending& e : kEndings) {
            SCOPED_TRACE(std::string("share ") + std::to_string(share) + ", " + e.name);
            TearDown();
            con_ = nullptr;
            env_ = nullptr;
            SetUp();
            ASSERT_NO_FATAL_FAILURE(open(share));

            ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS);
            EXPECT_EQ(ints(con_, "select count(*) from t where a = 1"), Ints{1}) << "its own row";
            EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1);
            EXPECT_EQ(e.end(env_, con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
            EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0) << "the ending closed it";

            ASSERT_EQ(run(con_, "insert into t values(2)"), RVSQL_SUCCESS);
            EXPECT_EQ(ints(con_, "select count(*) from t where a = 2"), Ints{1});
            EXPECT_EQ(rvi_rollback(con_), RVSQL_SUCCESS);

            ASSERT_EQ(run(con_, "insert into t values(3)"), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS);

            // A read after the end may go to the standby again: it answers.
            EXPECT_EQ(ints(con_, "select count(*) from u"), Ints{0});
            // Autocommit on: a refused write is committed on the primary at once, as before.
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, num(1), 0), RVSQL_SUCCESS);
            ASSERT_EQ(run(con_, "insert into t values(4)"), RVSQL_SUCCESS);

            EXPECT_EQ(on_primary(), e.commits ? (Ints{1, 3, 4}) : (Ints{3, 4}));
            EXPECT_EQ(on_standby(), Ints{}) << "the standby took nothing";
        }
    }
}

// A transaction that wrote on the standby (u) and then on the primary (t, refused by the
// standby): its commit reports success only with both rows committed.
TEST_F(RwPair, CommitOfWorkOnBothServersReachesBoth)
{
    ASSERT_NO_FATAL_FAILURE(open(0));
    ASSERT_EQ(run(con_, "insert into u values(5)"), RVSQL_SUCCESS);
    ASSERT_EQ(run(con_, "insert into t values(6)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
    EXPECT_EQ(on_standby("u"), Ints{5});
    EXPECT_EQ(on_primary("t"), Ints{6});
    EXPECT_EQ(on_primary("u"), Ints{});
}

// A read prepared on the standby before the transaction ran on the primary is executed there
// afterwards: it sees the transaction's row.
TEST_F(RwPair, PreparedReadFollowsTheTransactionToThePrimary)
{
    ASSERT_NO_FATAL_FAILURE(open(0));
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(st, "select count(*) from t where a = 1"), RVSQL_SUCCESS);
    ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS);
    srint4 v = -1;
    slength ind = 0;
    ulength rows = 0;
    ASSERT_EQ(rvi_bind_col(st, 1, RVSQL_C_SLONG, &v, 4, &ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec(st), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_STMT, st);
    ASSERT_EQ(rvi_fetch(st, &rows), RVSQL_SUCCESS);
    EXPECT_EQ(v, 1) << "its own row, on the primary";
    rvi_close_cursor(st);
    EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS);
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    EXPECT_EQ(on_primary(), Ints{1});
}

// ---- what the next login starts from ----

// Peers of one test, a connection handle that logs in several times, and a service of two
// peers with AUTO_RECONNECT for the failover.
class NextLogin : public svctest::SvcModule {
  public: // the cases' tables reach the fixture through a reference
    void SetUp() override
    {
        if (crypto_missing())
            GTEST_SKIP() << "libcrypto not loaded: no login";
    }
    void TearDown() override
    {
        if (con_ != nullptr) {
            rvi_logout(con_);
            rvi_free_handle(RVSQL_HANDLE_DBC, con_);
            con_ = nullptr;
        }
        if (env_ != nullptr)
            rvi_free_handle(RVSQL_HANDLE_ENV, env_);
        env_ = nullptr;
        peers_.clear();
        svctest::SvcModule::TearDown();
    }
    // A peer with table t (and an optional fault).
    peertest::Peer& peer(const std::string& fault = "")
    {
        rvi::peer::peer_options o = peertest::base_options();
        if (!fault.empty()) {
            rvi::peer::peer_fault f;
            std::string err;
            EXPECT_EQ(rvi::peer::peer_fault_parse(fault, &f, &err), 0) << err;
            o.faults.push_back(f);
        }
        peers_.push_back(std::make_unique<peertest::Peer>(o));
        peertest::Peer& p = *peers_.back();
        EXPECT_TRUE(p.ok());
        Plain(p.port()).exec("create table t(a integer)");
        return p;
    }
    // The module started over a service "svc" of the two peers, the login landing on the first.
    void service(peertest::Peer& a, peertest::Peer& b)
    {
        start("svc=(" + addr(a.port()) + "," + addr(b.port()) +
              ")\n[svc]\nAUTO_RECONNECT=(1)\nEP_SELECTION=(1)\nSWITCH_TIMES=(1)\nSWITCH_INTERVAL=(0)\n");
    }
    void open()
    {
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
    }
    void login(const std::string& server)
    {
        ASSERT_EQ(rvi_login(con_, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS)
            << first_text(RVSQL_HANDLE_DBC, con_);
    }
    void autocommit(intptr_t on) { ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, num(on), 0), RVSQL_SUCCESS); }
    // Logged in to the service on its first peer with autocommit off and row 1 open there;
    // the first peer stops, and the next call fails over to the second (-70065): the work is
    // lost with the session.
    void lose_open_work(peertest::Peer& a, peertest::Peer& b)
    {
        service(a, b);
        open();
        login("svc");
        autocommit(0);
        ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS);
        peers_.front().reset(); // a stops: its connections close
        ASSERT_EQ(run_quiet(con_, "insert into t values(2)"), RVSQL_ERROR);
        EXPECT_EQ(g_quiet_code, RVI_ERR_SWITCHED);
    }

    std::vector<std::unique_ptr<peertest::Peer>> peers_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

// Whatever ended the session, a new login (as another user would, to another server) starts
// with no transaction, no XA branch and no switch notice: its first transaction commits.
TEST_F(NextLogin, NewLoginStartsFromACleanSession)
{
    const struct Case {
        const char* name;
        std::function<void(NextLogin&)> end; // leaves con_ logged out
    } cases[] = {
        {"logout with open work",
         [](NextLogin& f) {
             peertest::Peer& p = f.peer();
             f.open();
             f.login(addr(p.port()));
             f.autocommit(0);
             ASSERT_EQ(run(f.con_, "insert into t values(1)"), RVSQL_SUCCESS);
             ASSERT_EQ(rvi_logout(f.con_), RVSQL_SUCCESS);
         }},
        {"failover that lost open work",
         [](NextLogin& f) {
             peertest::Peer& a = f.peer();
             peertest::Peer& b = f.peer();
             ASSERT_NO_FATAL_FAILURE(f.lose_open_work(a, b));
             ASSERT_EQ(rvi_logout(f.con_), RVSQL_SUCCESS);
         }},
        {"switch notice on the last answer",
         [](NextLogin& f) {
             // Requests: startup 1, login 2, statement 3, insert 4, commit 5, and the release
             // of the statement at the logout, 6, whose answer carries the notice.
             peertest::Peer& p = f.peer("switch@6");
             f.open();
             f.login(addr(p.port()));
             f.autocommit(0);
             ASSERT_EQ(run(f.con_, "insert into t values(1)"), RVSQL_SUCCESS);
             ASSERT_EQ(rvi_commit(f.con_), RVSQL_SUCCESS);
             ASSERT_EQ(rvi_logout(f.con_), RVSQL_SUCCESS);
         }},
        {"XA branch started",
         [](NextLogin& f) {
             peertest::Peer& p = f.peer();
             f.open();
             f.login(addr(p.port()));
             f.autocommit(0);
             rvi_xid xid{};
             xid.format_id = 1;
             xid.gtrid_length = 2;
             xid.bqual_length = 1;
             memcpy(xid.data, "gtb", 3);
             srint4 result = -1;
             ASSERT_EQ(rvi_xa(f.con_, RVI_XA_START, 0, &xid, &result, nullptr, nullptr), RVSQL_SUCCESS)
                 << first_text(RVSQL_HANDLE_DBC, f.con_);
             ASSERT_EQ(rvi_logout(f.con_), RVSQL_SUCCESS);
         }},
        {"kill with open work",
         [](NextLogin& f) {
             peertest::Peer& p = f.peer();
             f.open();
             f.login(addr(p.port()));
             f.autocommit(0);
             ASSERT_EQ(run(f.con_, "insert into t values(1)"), RVSQL_SUCCESS);
             ASSERT_EQ(rvi_kill_con(f.con_), RVSQL_SUCCESS);
             ASSERT_EQ(rvi_logout(f.con_), RVSQL_SUCCESS);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(c.end(*this));
        peertest::Peer& next = peer();
        ASSERT_EQ(rvi_login(con_, addr(next.port()).c_str(), "reader", "r-secret"), RVSQL_SUCCESS)
            << first_text(RVSQL_HANDLE_DBC, con_);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0) << "no transaction open";
        EXPECT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, num(0), 0), RVSQL_SUCCESS)
            << "no XA branch: " << first_text(RVSQL_HANDLE_DBC, con_);
        EXPECT_EQ(run(con_, "insert into t values(7)"), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
        EXPECT_EQ(Plain(next.port()).rows("t"), Ints{7}) << "committed on the new server";
        EXPECT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, num(1), 0), RVSQL_SUCCESS)
            << first_text(RVSQL_HANDLE_DBC, con_);
    }
}

// A transaction lost with its session: SQL COMMIT is refused as rvi_commit is (its work on the
// new session rolled back), SQL ROLLBACK ends it as rvi_rollback does; either way the next
// transaction commits.
TEST_F(NextLogin, SqlEndsALostTransactionAsTheCallsDo)
{
    const struct Case {
        const char* name;
        std::function<srint2(rhcon)> end;
        srint2 rc;
        int32_t code;
    } cases[] = {
        {"rvi_commit", [](rhcon c) { return rvi_commit(c); }, RVSQL_ERROR, RVI_ERR_TRANSACTION_UNKNOWN},
        {"SQL COMMIT", [](rhcon c) { return run_quiet(c, "COMMIT"); }, RVSQL_ERROR, RVI_ERR_TRANSACTION_UNKNOWN},
        {"SQL commit work;", [](rhcon c) { return run_quiet(c, " commit work ;"); }, RVSQL_ERROR,
         RVI_ERR_TRANSACTION_UNKNOWN},
        {"SQL COMMIT prepared", [](rhcon c) { return run_prepared_quiet(c, "commit"); }, RVSQL_ERROR,
         RVI_ERR_TRANSACTION_UNKNOWN},
        {"rvi_rollback", [](rhcon c) { return rvi_rollback(c); }, RVSQL_SUCCESS, 0},
        {"SQL ROLLBACK", [](rhcon c) { return run_quiet(c, "ROLLBACK"); }, RVSQL_SUCCESS, 0},
        {"SQL ROLLBACK prepared", [](rhcon c) { return run_prepared_quiet(c, "/* end */ Rollback"); },
         RVSQL_SUCCESS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        peertest::Peer& a = peer();
        peertest::Peer& b = peer();
        ASSERT_NO_FATAL_FAILURE(lose_open_work(a, b));
        ASSERT_EQ(run(con_, "insert into t values(3)"), RVSQL_SUCCESS) << "work on the new session";
        g_quiet_code = 0;
        EXPECT_EQ(c.end(con_), c.rc);
        if (c.code != 0)
            EXPECT_EQ(g_quiet_code != 0 ? g_quiet_code : first_code(RVSQL_HANDLE_DBC, con_), c.code);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
        EXPECT_EQ(Plain(b.port()).rows("t"), Ints{}) << "nothing of the lost transaction committed";
        EXPECT_EQ(run(con_, "insert into t values(9)"), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
        EXPECT_EQ(Plain(b.port()).rows("t"), Ints{9});
    }
}

// ---- attributes across failed logins and logouts ----

class KeptAttrs : public NextLogin {};

// Every attribute the application set reads back as set after a login that failed and after a
// logout; one that a login cannot carry to the peer is only tried with the failed login.
TEST_F(KeptAttrs, ApplicationSettingsSurviveFailedLoginAndLogout)
{
    const struct Row {
        srint4 id;
        intptr_t value; // numbers
        const char* text; // texts (value unused)
        bool logs_in;     // a login to the peer works with it
    } rows[] = {
        {RVSQL_ATTR_ACCESS_MODE, 1, nullptr, true},
        {RVSQL_ATTR_TXN_ISOLATION, 3, nullptr, true},
        {RVSQL_ATTR_CLIENT_CODE, RVSQL_CODE_GB18030, nullptr, true},
        {12346, 2, nullptr, true}, // message language
        {RVSQL_ATTR_SERVER_PORT, 7777, nullptr, true},
        {RVSQL_ATTR_LOGIN_FLAG39, 1, nullptr, true},
        {RVSQL_ATTR_SSL_PATH, 0, "/no/such/tls/dir", true},
        {RVSQL_ATTR_UKEY_NAME, 0, "no-such-ukey", false},
        {RVSQL_ATTR_UDP_MODE, 1, nullptr, true},
        {RVSQL_ATTR_KEX_ENGINE, 0, "no-such-engine", false},
    };
    const uint16_t dead = peertest::Peer(peertest::base_options()).port(); // stopped at once
    for (const Row& r : rows) {
        for (bool logout : {false, true}) {
            if (logout && !r.logs_in)
                continue;
            SCOPED_TRACE(std::to_string(r.id) + (logout ? " after a logout" : " after a failed login"));
            TearDown();
            SetUp();
            peertest::Peer& p = peer();
            open();
            if (r.text != nullptr)
                ASSERT_EQ(rvi_set_con_attr(con_, r.id, const_cast<char*>(r.text), RVSQL_NTS), RVSQL_SUCCESS);
            else
                ASSERT_EQ(rvi_set_con_attr(con_, r.id, num(r.value), 0), RVSQL_SUCCESS);
            if (logout) {
                login(addr(p.port()));
                ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
            } else {
                EXPECT_EQ(rvi_login(con_, addr(dead).c_str(), "SYSDBA", "pass word 9"), RVSQL_ERROR);
            }
            if (r.text != nullptr) {
                char got[300] = {0};
                srint4 len = 0;
                EXPECT_EQ(rvi_get_con_attr(con_, r.id, got, sizeof got, &len), RVSQL_SUCCESS);
                EXPECT_STREQ(got, r.text);
            } else {
                srint4 got = -999;
                srint4 len = 0;
                EXPECT_EQ(rvi_get_con_attr(con_, r.id, &got, sizeof got, &len), RVSQL_SUCCESS);
                EXPECT_EQ(len == 2 ? static_cast<int16_t>(got) : got, r.value);
            }
        }
    }
}

// Read-only set before a failed login holds for the session of the next login: its INSERT is
// refused.
TEST_F(KeptAttrs, ReadOnlyHoldsForTheLoginAfterAFailedOne)
{
    peertest::Peer& p = peer();
    const uint16_t dead = peertest::Peer(peertest::base_options()).port();
    open();
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_ACCESS_MODE, num(1), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_TXN_ISOLATION, num(3), 0), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_login(con_, addr(dead).c_str(), "SYSDBA", "pass word 9"), RVSQL_ERROR);
    login(addr(p.port()));
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec_direct(st, "insert into t values(1)"), RVSQL_ERROR) << "a read-only session";
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    EXPECT_EQ(Plain(p.port()).rows("t"), Ints{});
    EXPECT_EQ(con_int(con_, RVSQL_ATTR_ACCESS_MODE), 1);
}

} // namespace

} // namespace rvi_t_session_end_peer_test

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
#include "support/first_code.h"
#include "svc_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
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

using rvi_test::first_code;
using rvi_test::first_text;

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
    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st) != RVSQL_SUCCESS) {
        g_quiet_code = first_code(RVSQL_HANDLE_DBC, con);
        return -99;
    }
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

// A standby (mode 2) with tables t, which refuses every write by triggers, and u.
std::unique_ptr<peertest::Peer> refusing_standby()
{
    rvi::peer::peer_options so = peertest::base_options();
    so.server_mode = 2;
    auto standby = std::make_unique<peertest::Peer>(so);
    if (standby->ok()) {
        Plain s(standby->port());
        s.exec("create table t(a integer)");
        s.exec("create table u(a integer)");
        for (const char* verb : {"insert", "update", "delete"})
            s.exec(std::string("create trigger t_ro_") + verb + " before " + verb +
                   " on t begin select raise(abort, 'read-only standby'); end");
    }
    return standby;
}

// A primary (mode 1) with tables t and u that announces the standby to separating logins.
std::unique_ptr<peertest::Peer> primary_of(peertest::Peer& standby)
{
    rvi::peer::peer_options po = peertest::base_options();
    po.server_mode = 1;
    po.standby_host = "127.0.0.1";
    po.standby_port = standby.port();
    auto primary = std::make_unique<peertest::Peer>(po);
    if (primary->ok()) {
        Plain p(primary->port());
        p.exec("create table t(a integer)");
        p.exec("create table u(a integer)");
    }
    return primary;
}

// A standby (mode 2) whose table t refuses every write, and a primary (mode 1) that announces
// it; u takes writes on both.
class RwPair : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (crypto_missing())
            GTEST_SKIP() << "libcrypto not loaded: no login";
        standby_ = refusing_standby();
        ASSERT_TRUE(standby_->ok());
        primary_ = primary_of(*standby_);
        ASSERT_TRUE(primary_->ok());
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

// A write the standby took, then a prepared write that runs on the primary at once (no
// re-send ends the standby's share first): both sessions hold work, and the transaction's end
// reaches both.  A rolled-back standby row is never committed by the next transaction's
// re-send.
TEST_F(RwPair, EndOfWorkOnBothSessionsReachesBoth)
{
    for (int32_t share : {0, 25}) {
        for (bool commit : {true, false}) {
            SCOPED_TRACE("share " + std::to_string(share) + (commit ? ", commit" : ", rollback"));
            TearDown();
            con_ = nullptr;
            env_ = nullptr;
            SetUp();
            ASSERT_NO_FATAL_FAILURE(open(share));
            ASSERT_EQ(run(con_, "insert into u values(5)"), RVSQL_SUCCESS) << "the standby takes it";
            rhstmt st = nullptr;
            ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_prepare(st, "insert into t values(6)"), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_exec(st), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_STMT, st);
            rvi_free_handle(RVSQL_HANDLE_STMT, st);
            EXPECT_EQ(commit ? rvi_commit(con_) : rvi_rollback(con_), RVSQL_SUCCESS)
                << first_text(RVSQL_HANDLE_DBC, con_);
            EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
            // The next transaction's write is refused by the standby and re-sent.
            ASSERT_EQ(run(con_, "insert into t values(7)"), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
            EXPECT_EQ(on_standby("u"), commit ? Ints{5} : Ints{});
            EXPECT_EQ(on_primary("t"), commit ? (Ints{6, 7}) : (Ints{7}));
        }
    }
}

// XA verbs of the peer (include/rvi.h names start and recover) and their flags.
constexpr srint4 kXaCommit = 1;
constexpr srint4 kXaEnd = 2;
constexpr srint4 kXaRollback = 6;
constexpr srint4 kTmSuccess = 0x04000000;
constexpr srint4 kTmOnePhase = 0x40000000;

rvi_xid xid_of(const char* gtrid)
{
    rvi_xid x{};
    x.format_id = 1;
    x.gtrid_length = static_cast<srint4>(strlen(gtrid));
    x.bqual_length = 1;
    memcpy(x.data, gtrid, strlen(gtrid));
    x.data[strlen(gtrid)] = 'b';
    return x;
}

// The XA result of a verb on the connection, or -999 when the call failed.
srint4 xa(rhcon con, srint4 verb, srint4 flags, const rvi_xid& x)
{
    srint4 result = -999;
    if (rvi_xa(con, verb, flags, &x, &result, nullptr, nullptr) != RVSQL_SUCCESS) {
        ADD_FAILURE() << "rvi_xa " << verb << ": " << first_text(RVSQL_HANDLE_DBC, con);
        return -999;
    }
    return result;
}

// Savepoints, XA branches and a rollback of work partly on the standby, at each read share.  A
// savepoint and every XA verb run on the primary as a write does, so that ROLLBACK TO reaches
// the savepoint and a branch's writes and end stay with it; a rollback that cannot undo what
// the re-send committed on the standby says so.  Rows are checked on both servers from fresh
// connections.
TEST_F(RwPair, SavepointsBranchesAndPartialRollbacksAtEachShare)
{
    for (int32_t share : {0, 25, 100}) {
        SCOPED_TRACE("share " + std::to_string(share));
        // A read first (the standby's at shares 0 and 25), then a savepoint, a write rolled back
        // to it, another write, the commit.
        TearDown();
        con_ = nullptr;
        env_ = nullptr;
        SetUp();
        ASSERT_NO_FATAL_FAILURE(open(share));
        EXPECT_EQ(ints(con_, "select count(*) from u"), Ints{0});
        ASSERT_EQ(run(con_, "SAVEPOINT sp"), RVSQL_SUCCESS);
        ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS);
        ASSERT_EQ(run(con_, "rollback to sp"), RVSQL_SUCCESS) << "the savepoint is where the write went";
        ASSERT_EQ(run(con_, "insert into t values(2)"), RVSQL_SUCCESS);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1);
        EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
        EXPECT_EQ(on_primary(), Ints{2});
        EXPECT_EQ(on_standby(), Ints{});

        // An XA branch committed in one phase, then one rolled back: the verbs, the write and
        // the end all on the primary; no transaction left open after either.
        TearDown();
        con_ = nullptr;
        env_ = nullptr;
        SetUp();
        ASSERT_NO_FATAL_FAILURE(open(share));
        const rvi_xid x1 = xid_of("g1"), x2 = xid_of("g2");
        EXPECT_EQ(xa(con_, RVI_XA_START, 0, x1), 0);
        ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1) << "the branch holds work";
        EXPECT_EQ(xa(con_, kXaEnd, kTmSuccess, x1), 0);
        EXPECT_EQ(xa(con_, kXaCommit, kTmOnePhase, x1), 0);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0) << "after the committed branch";
        EXPECT_EQ(xa(con_, RVI_XA_START, 0, x2), 0);
        ASSERT_EQ(run(con_, "insert into t values(2)"), RVSQL_SUCCESS);
        EXPECT_EQ(xa(con_, kXaEnd, kTmSuccess, x2), 0);
        EXPECT_EQ(xa(con_, kXaRollback, 0, x2), 0);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
        EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << "nothing of the branches left to the local commit";
        EXPECT_EQ(on_primary(), Ints{1});
        EXPECT_EQ(on_standby(), Ints{});

        // Work on both servers rolled back: the standby took u, refused t; the re-send committed
        // the standby's u before t went to the primary.  Each rollback form answers 1 with a
        // record saying the standby's part stayed (at share 100 everything ran on the primary and
        // is undone).
        const struct Rollback {
            const char* name;
            std::function<srint2(rhenv, rhcon)> end;
            srint2 kind; // the handle kind its record is on
        } rollbacks[] = {
            {"rvi_rollback", [](rhenv, rhcon c) { return rvi_rollback(c); }, RVSQL_HANDLE_DBC},
            {"rvi_end_tran rollback over the environment",
             [](rhenv e, rhcon) { return rvi_end_tran(RVSQL_HANDLE_ENV, e, 1); }, RVSQL_HANDLE_ENV},
            {"SQL ROLLBACK", nullptr, RVSQL_HANDLE_STMT},
        };
        for (const Rollback& rb : rollbacks) {
            SCOPED_TRACE(rb.name);
            TearDown();
            con_ = nullptr;
            env_ = nullptr;
            SetUp();
            ASSERT_NO_FATAL_FAILURE(open(share));
            ASSERT_EQ(run(con_, "insert into u values(5)"), RVSQL_SUCCESS);
            ASSERT_EQ(run(con_, "insert into t values(6)"), RVSQL_SUCCESS);
            const bool split = share != 100;
            srint2 rc = -99;
            int32_t code = 0;
            if (rb.end) {
                rc = rb.end(env_, con_);
                code = first_code(rb.kind, rb.kind == RVSQL_HANDLE_ENV ? static_cast<rhandle>(env_) : con_);
            } else {
                rhstmt st = nullptr;
                ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
                rc = rvi_exec_direct(st, "rollback");
                code = first_code(RVSQL_HANDLE_STMT, st);
                rvi_free_handle(RVSQL_HANDLE_STMT, st);
            }
            EXPECT_EQ(rc, split ? RVSQL_SUCCESS_WITH_INFO : RVSQL_SUCCESS);
            EXPECT_EQ(code, split ? RVI_ERR_TRANSACTION_UNKNOWN : 0);
            EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
            EXPECT_EQ(on_standby("u"), split ? Ints{5} : Ints{}) << "what the re-send committed";
            EXPECT_EQ(on_primary("t"), Ints{});
            EXPECT_EQ(on_primary("u"), Ints{});
            // The next transaction is whole again: its rollback says nothing.
            ASSERT_EQ(run(con_, "insert into t values(7)"), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_rollback(con_), RVSQL_SUCCESS);
            EXPECT_EQ(on_primary("t"), Ints{});
        }
    }
}

// Read/write separation over a service of two primaries that share one standby: a transaction
// whose write went to the first primary loses it with the session, the walk logs in the second
// primary and the standby again, and the next write, refused by the standby, is re-sent: the
// re-send's own commit of the standby session must neither end the lost transaction's mark nor
// be turned into its rollback, so the application's commit still answers -70022.
class RwFailover : public svctest::SvcModule {
  protected:
    void SetUp() override
    {
        if (crypto_missing())
            GTEST_SKIP() << "libcrypto not loaded: no login";
        standby_ = refusing_standby();
        ASSERT_TRUE(standby_->ok());
        a_ = primary_of(*standby_);
        ASSERT_TRUE(a_->ok());
        b_ = primary_of(*standby_);
        ASSERT_TRUE(b_->ok());
        start("svc=(" + addr(a_->port()) + "," + addr(b_->port()) +
              ")\n[svc]\nAUTO_RECONNECT=(1)\nEP_SELECTION=(1)\nSWITCH_TIMES=(1)\nSWITCH_INTERVAL=(0)\n");
    }
    void TearDown() override
    {
        if (con_ != nullptr) {
            rvi_logout(con_);
            rvi_free_handle(RVSQL_HANDLE_DBC, con_);
        }
        if (env_ != nullptr)
            rvi_free_handle(RVSQL_HANDLE_ENV, env_);
        a_.reset();
        b_.reset();
        standby_.reset();
        svctest::SvcModule::TearDown();
    }

    std::unique_ptr<peertest::Peer> standby_, a_, b_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

TEST_F(RwFailover, TheReSendsCommitOfTheStandbyLeavesTheLostMark)
{
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_RW_SEPARATE, num(1), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_RW_PERCENT, num(0), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_login(con_, "svc", "SYSDBA", "pass word 9"), RVSQL_SUCCESS)
        << first_text(RVSQL_HANDLE_DBC, con_);
    ASSERT_EQ(con_int(con_, RVSQL_ATTR_RW_SEPARATE), 1);
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, num(0), 0), RVSQL_SUCCESS);
    ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS) << "re-sent to the first primary";
    const uint16_t b_port = b_->port();
    a_.reset(); // the first primary stops: its session and row 1 go
    // The statement's allocation or its execution meets the lost session and fails over.
    EXPECT_NE(run_quiet(con_, "insert into t values(2)"), RVSQL_SUCCESS);
    EXPECT_EQ(g_quiet_code, RVI_ERR_SWITCHED);
    ASSERT_EQ(con_int(con_, RVSQL_ATTR_RW_SEPARATE), 1) << "the standby logged in again";
    // Refused by the standby, whose session the re-send commits before it goes to the second
    // primary.
    ASSERT_EQ(run(con_, "insert into t values(2)"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_commit(con_), RVSQL_ERROR) << "half of the transaction is gone";
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(Plain(b_port).rows("t"), Ints{}) << "its other half is not committed";
    ASSERT_EQ(run(con_, "insert into t values(3)"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
    EXPECT_EQ(Plain(b_port).rows("t"), Ints{3});
    EXPECT_EQ(Plain(standby_->port()).rows("t"), Ints{});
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

// Texts that end a transaction in the forms the server takes, run with and without a
// transaction lost with its session.  Without the mark they do what the server does with them
// (the peer: COMMIT [TRANSACTION], END, ROLLBACK [TRANSACTION], also inside texts of several
// statements; its answer says how the text ended), and the state follows: 12404 reads what the
// last statement left.  With the mark, every text with a commit is refused unsent as rvi_commit
// refuses the lost transaction's commit (the new session's work rolled back, -70022), every
// text with a rollback ends it as rvi_rollback does (CMD_ROLLBACK, whatever the new session
// holds) before its other statements run; either way the next transaction commits.  A text
// with neither leaves the mark for the next commit to meet.
TEST_F(NextLogin, TextsThatEndATransactionWithAndWithoutALostOne)
{
    const struct Row {
        const char* sql;
        bool prepared;
        bool peer_takes; // the peer's dialect runs it (else only the lost run, where it is never sent)
        // Without the mark, after INSERT 3: the rows a fresh connection finds and 12404.
        Ints rows;
        int32_t open;
        // With the mark: the call's result and its record (0: none).
        srint2 lost_rc;
        int32_t lost_code;
        bool ends_lost; // the mark is gone afterwards
    } rows[] = {
        {"COMMIT", false, true, {3}, 0, RVSQL_ERROR, RVI_ERR_TRANSACTION_UNKNOWN, true},
        {"commit transaction", false, true, {3}, 0, RVSQL_ERROR, RVI_ERR_TRANSACTION_UNKNOWN, true},
        {" commit work ;", false, false, {}, 0, RVSQL_ERROR, RVI_ERR_TRANSACTION_UNKNOWN, true},
        {"END", false, true, {3}, 0, RVSQL_ERROR, RVI_ERR_TRANSACTION_UNKNOWN, true},
        {"end transaction;", false, true, {3}, 0, RVSQL_ERROR, RVI_ERR_TRANSACTION_UNKNOWN, true},
        {"commit; select 1", false, true, {3}, 1, RVSQL_ERROR, RVI_ERR_TRANSACTION_UNKNOWN, true},
        {"select 1; commit", false, true, {3}, 0, RVSQL_ERROR, RVI_ERR_TRANSACTION_UNKNOWN, true},
        {"commit", true, true, {3}, 0, RVSQL_ERROR, RVI_ERR_TRANSACTION_UNKNOWN, true},
        {"ROLLBACK", false, true, {}, 0, RVSQL_SUCCESS, 0, true},
        {"rollback transaction", false, true, {}, 0, RVSQL_SUCCESS, 0, true},
        {"select 1; rollback", false, true, {}, 0, RVSQL_SUCCESS, 0, true},
        {"insert into t values(4); rollback", false, true, {}, 0, RVSQL_SUCCESS, 0, true},
        {"/* end */ Rollback", true, true, {}, 0, RVSQL_SUCCESS, 0, true},
        {"select count(*) from t where a = 'commit'", false, true, {}, 1, RVSQL_SUCCESS, 0, false},
    };
    for (const Row& r : rows) {
        const auto exec = [&](rhcon c) {
            return r.prepared ? run_prepared_quiet(c, r.sql) : run_quiet(c, r.sql);
        };
        if (r.peer_takes) {
            SCOPED_TRACE(std::string(r.sql) + (r.prepared ? " prepared" : "") + ", no transaction lost");
            TearDown();
            SetUp();
            peertest::Peer& p = peer();
            open();
            login(addr(p.port()));
            autocommit(0);
            ASSERT_EQ(run(con_, "insert into t values(3)"), RVSQL_SUCCESS);
            EXPECT_EQ(exec(con_), RVSQL_SUCCESS) << g_quiet_code;
            // (The peer lets no other session read while one holds uncommitted writes.)
            const bool writes_open = r.open == 1 && r.rows.empty();
            if (!writes_open)
                EXPECT_EQ(Plain(p.port()).rows("t"), r.rows);
            EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), r.open);
            EXPECT_EQ(run(con_, "insert into t values(9)"), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
            Ints want = r.rows;
            if (r.open == 1 && want.empty())
                want.push_back(3); // the text left INSERT 3 open, and the commit took it along
            want.push_back(9);
            EXPECT_EQ(Plain(p.port()).rows("t"), want);
        }
        for (bool new_work : {true, false}) {
            SCOPED_TRACE(std::string(r.sql) + (r.prepared ? " prepared" : "") + ", transaction lost" +
                         (new_work ? ", INSERT 3 on the new session" : ", nothing on the new session"));
            TearDown();
            SetUp();
            peertest::Peer& a = peer();
            peertest::Peer& b = peer();
            ASSERT_NO_FATAL_FAILURE(lose_open_work(a, b));
            if (new_work)
                ASSERT_EQ(run(con_, "insert into t values(3)"), RVSQL_SUCCESS);
            g_quiet_code = 0;
            EXPECT_EQ(exec(con_), r.lost_rc);
            EXPECT_EQ(g_quiet_code, r.lost_code);
            if (r.ends_lost || !new_work)
                EXPECT_EQ(Plain(b.port()).rows("t"), Ints{}) << "nothing of the lost transaction committed";
            EXPECT_EQ(run(con_, "insert into t values(9)"), RVSQL_SUCCESS);
            if (r.ends_lost) {
                EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1) << "INSERT 9 opened a new transaction";
                EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
                EXPECT_EQ(Plain(b.port()).rows("t"), Ints{9});
            } else {
                EXPECT_EQ(rvi_commit(con_), RVSQL_ERROR) << "the mark met the next commit";
                EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_TRANSACTION_UNKNOWN);
                EXPECT_EQ(Plain(b.port()).rows("t"), Ints{});
            }
            EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
        }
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

// How sessions end and what the next one starts from, through the public calls against
// protocol peers on loopback:
//  - read/write separation with autocommit off: once a statement of a transaction ran on the
//    primary (a write the standby refused and the exchange sent on), the transaction's reads
//    and its end go there too, whatever the read share, so the rows a fresh connection finds
//    on the primary are the committed ones and no others;
//  - a new login on the same handle starts from a clean session whatever ended the last one
//    (open work, a failover that lost work, a switch notice, an XA branch, a kill);
//  - a transaction lost with its session lets nothing but its end reach the server, whatever
//    the text or the call, until the application ends it, and a refused end leaves it lost;
//  - the attributes the application set stay set across a failed login and a logout.
// The standby refuses writes with triggers on its table; the primary announces it to
// separating logins.

#include "crypto/cyt_lib.h"
#include "peer/batch_golden.h"
#include "peer/peer_client.h"
#include "peer/peer_server.h"
#include "rvi.h"
#include "svc_test_util.h"
#include "tran_peer_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace rvi_t_session_end_peer_test { // own names: the test programs are unity builds

namespace {

using namespace tranpeer;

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

// A primary (mode 1) with tables t and u that announces the standby to separating logins, and
// the fault given (none when empty).
std::unique_ptr<peertest::Peer> primary_of(peertest::Peer& standby, const std::string& fault = "")
{
    rvi::peer::peer_options po = peertest::base_options();
    po.server_mode = 1;
    po.standby_host = "127.0.0.1";
    po.standby_port = standby.port();
    add_faults(&po, fault);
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
        rvitest::close_env_con(&env_, &con_);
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
        // the standby's u before t went to the primary.  Each rollback form rolls back the rest
        // and fails with a record saying the standby's part stayed, so that an application that
        // tests for success does not take it for done (at share 100 everything ran on the
        // primary and is undone).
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
            EXPECT_EQ(rc, split ? RVSQL_ERROR : RVSQL_SUCCESS);
            EXPECT_EQ(code, split ? RVI_ERR_TRANSACTION_UNKNOWN : 0);
            EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0) << "the transaction is over all the same";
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
// primary and the standby again.  Until the application ends the lost transaction nothing of
// it goes to either session: the next write is refused unsent (no standby refusal, no re-send,
// no commit of the standby session), a read too; the application's commit answers -70022.
class RwFailover : public ServiceTest {
  protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        if (IsSkipped())
            return;
        standby_ = refusing_standby();
        ASSERT_TRUE(standby_->ok());
        a_ = primary_of(*standby_);
        ASSERT_TRUE(a_->ok());
        b_ = primary_of(*standby_);
        ASSERT_TRUE(b_->ok());
        start(service_text(a_->port(), b_->port()));
    }
    void TearDown() override
    {
        release_con();
        a_.reset();
        b_.reset();
        standby_.reset();
        svctest::SvcModule::TearDown();
    }
    // con_ logged in to the service with read/write separation, every read to the standby, and
    // autocommit off.
    void login_separated()
    {
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_RW_SEPARATE, num(1), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_RW_PERCENT, num(0), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_login(con_, "svc", "SYSDBA", "pass word 9"), RVSQL_SUCCESS)
            << first_text(RVSQL_HANDLE_DBC, con_);
        ASSERT_EQ(con_int(con_, RVSQL_ATTR_RW_SEPARATE), 1);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, num(0), 0), RVSQL_SUCCESS);
    }

    std::unique_ptr<peertest::Peer> standby_, a_, b_;
};

TEST_F(RwFailover, NothingOfALostTransactionReachesEitherSession)
{
    ASSERT_NO_FATAL_FAILURE(login_separated());
    ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS) << "re-sent to the first primary";
    const uint16_t b_port = b_->port();
    a_.reset(); // the first primary stops: its session and row 1 go
    // The statement's allocation or its execution meets the lost session and fails over.
    EXPECT_NE(run_quiet(con_, "insert into t values(2)"), RVSQL_SUCCESS);
    EXPECT_EQ(g_quiet_code, RVI_ERR_SWITCHED);
    ASSERT_EQ(con_int(con_, RVSQL_ATTR_RW_SEPARATE), 1) << "the standby logged in again";
    const size_t on_b = work_requests(*b_), on_standby = work_requests(*standby_);
    EXPECT_EQ(run_quiet(con_, "insert into t values(2)"), RVSQL_ERROR);
    EXPECT_EQ(g_quiet_code, RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(run_quiet(con_, "select count(*) from u"), RVSQL_ERROR);
    EXPECT_EQ(g_quiet_code, RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(work_requests(*b_), on_b) << "refused unsent";
    EXPECT_EQ(work_requests(*standby_), on_standby) << "refused unsent";
    EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1);
    EXPECT_EQ(rvi_commit(con_), RVSQL_ERROR) << "half of the transaction is gone";
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(Plain(b_port).rows("t"), Ints{}) << "its other half is not committed";
    ASSERT_EQ(run(con_, "insert into t values(3)"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
    EXPECT_EQ(Plain(b_port).rows("t"), Ints{3});
    EXPECT_EQ(Plain(standby_->port()).rows("t"), Ints{});
}

// An XA branch started on the first primary, whose answer to the start carries a redirect
// notice naming the second: the branch is lost with the session it began on, though it had no
// work yet.  Its row and its end are refused unsent on both sessions (not run on the second
// primary outside any branch), 12404 reads 1 until the application ends the transaction, and
// nothing of the branch is stored anywhere; the next transaction is.
TEST_F(RwFailover, ABranchStartedBeforeThePrimaryIsRedirectedIsLost)
{
    // The first primary's requests of a separating login: startup 1, login 2, then the start.
    constexpr uint32_t kStartAt = 3;
    a_ = primary_of(*standby_, "switch@" + std::to_string(kStartAt) + ":" + addr(b_->port()));
    ASSERT_TRUE(a_->ok());
    start(service_text(a_->port(), b_->port()));
    ASSERT_NO_FATAL_FAILURE(login_separated());
    const rvi_xid x = xid_of("gr");
    srint4 result = -1;
    ASSERT_EQ(rvi_xa(con_, RVI_XA_START, 0, &x, &result, nullptr, nullptr), RVSQL_SUCCESS)
        << first_text(RVSQL_HANDLE_DBC, con_);
    ASSERT_EQ(result, 0);
    const auto on_a = rvi::peer::peer_get_commands(a_->srv());
    ASSERT_FALSE(on_a.empty());
    EXPECT_EQ(on_a.back().cmd, 60) << "the notice came with the start's answer";
    const size_t on_b = work_requests(*b_), on_standby = work_requests(*standby_);
    EXPECT_EQ(run_quiet(con_, "insert into t values(1)"), RVSQL_ERROR) << "the move: the branch is gone";
    EXPECT_EQ(g_quiet_code, RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1);
    EXPECT_EQ(rvi_xa(con_, kXaEnd, kTmSuccess, &x, &result, nullptr, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(work_requests(*b_), on_b) << "refused unsent";
    EXPECT_EQ(work_requests(*standby_), on_standby) << "refused unsent";
    EXPECT_EQ(rvi_rollback(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
    EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
    for (peertest::Peer* p : {a_.get(), b_.get(), standby_.get()})
        EXPECT_EQ(Plain(p->port()).rows("t"), Ints{}) << "nothing of the branch";
    ASSERT_EQ(run(con_, "insert into t values(3)"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
    EXPECT_EQ(Plain(b_->port()).rows("t"), Ints{3}) << "the next transaction, on the new primary";
    EXPECT_EQ(Plain(a_->port()).rows("t"), Ints{});
}

// ---- what the next login starts from ----

// Peers of one test, a connection handle that logs in several times, and a service of two
// peers with AUTO_RECONNECT for the failover.
class NextLogin : public ServiceTest {
  public: // the cases' tables reach the fixture through a reference
    void TearDown() override
    {
        lob_ = nullptr;
        ServiceTest::TearDown();
    }
    // A peer with tables t, l (a LOB row) and f (a load's), and optional faults ("close@12
    // refuse@5": separated by blanks).  The tables are made by one statement, so that a fault
    // of a later request leaves them whole.
    peertest::Peer& peer(const std::string& faults = "")
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.lob_columns = true; // l.c is read through a locator
        add_faults(&o, faults);
        peers_.push_back(std::make_unique<peertest::Peer>(o));
        peertest::Peer& p = *peers_.back();
        EXPECT_TRUE(p.ok());
        Plain(p.port()).exec("create table t(a integer); create table l(a integer, c text); "
                             "insert into l values(1, 'abc'); "
                             "create table f(a integer, b varchar(8), c dec(5,1))");
        return p;
    }
    // The module started over a service "svc" of the two peers, the login landing on the first.
    void service(peertest::Peer& a, peertest::Peer& b) { start(service_text(a.port(), b.port())); }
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
    void lose_open_work(peertest::Peer& a, peertest::Peer& b,
                        const std::function<void(NextLogin&)>& before = nullptr)
    {
        service(a, b);
        open();
        login("svc");
        autocommit(0);
        if (before)
            ASSERT_NO_FATAL_FAILURE(before(*this));
        ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS);
        peers_.front().reset(); // a stops: its connections close
        ASSERT_EQ(run_quiet(con_, "insert into t values(2)"), RVSQL_ERROR);
        EXPECT_EQ(g_quiet_code, RVI_ERR_SWITCHED);
    }

    // A locator of row 1 of l (lob_), read by a statement of its own that stays open.
    void fetch_locator()
    {
        rhstmt st = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_lob_locator(st, &lob_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(st, "select c from l where a = 1"), RVSQL_SUCCESS)
            << first_text(RVSQL_HANDLE_STMT, st);
        slength ind = 0;
        ASSERT_EQ(rvi_bind_col(st, 1, RVSQL_C_LOB_LOCATOR, &lob_, 8, &ind), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_fetch(st, nullptr), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_STMT, st);
    }

    rhloblctr lob_ = nullptr; // freed with the connection's statements at the logout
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

// ---- a transaction lost with its session ----

// What a call does while a transaction is lost: refused unsent with -70022, the lost
// transaction's end, or let through because it runs nothing.
enum class WhileLost { refused, ends, runs_nothing };

// The code of the first record on a connection or a locator.
int32_t lob_code(rhloblctr l)
{
    return first_code(RVSQL_HANDLE_LOB_LOCATOR, l);
}

// The fast loader's messages: the golden block of two rows for f(a integer, b varchar(8),
// c dec(5,1)), and a whole message the caller builds (a load's end, CMD_FLDR_CLR).
const std::vector<uint8_t> kLoadBlock(batch_golden::ext_81,
                                      batch_golden::ext_81 + sizeof batch_golden::ext_81);

std::vector<uint8_t> direct_clear()
{
    peertest::Bytes m(64, 0);
    peertest::p32(m, 0, 0xFFFFFFFFu);
    peertest::p16(m, 4, 56);
    peertest::p32(m, 6, 0);
    return std::vector<uint8_t>(m.begin(), m.end());
}

// Every kind of text and every call that sends work or an end, run after INSERT 1 of a
// transaction, with and without that transaction lost with its session.
//  - Not lost: the call goes as it stands and does what the peer does with it; INSERT 3 and
//    rvi_commit follow, and a fresh connection finds on the first server exactly the rows
//    reported committed (none on the second).
//  - Lost (the first server stopped, the connection failed over to the second): every
//    execution and every call that sends work or an end is refused with -70022 and sends
//    nothing, whatever a text says or hides (a comment the lexer nests and the server does not,
//    a block, a q-quoted literal, dynamic SQL, a procedure, DDL a server may commit before), until
//    the application ends the transaction: rvi_rollback, rvi_end_tran, rvi_commit (-70022,
//    rolled back instead), or a text that is a rollback alone.  Calls that run nothing go on.
//    12404 reads 1 until the end; the next transaction is stored exactly when it is reported
//    stored, and nothing of the lost one ever is.
TEST_F(NextLogin, EveryCallThatSendsWorkWaitsForTheLostTransactionsEnd)
{
    using F = NextLogin;
    const auto text = [](const char* sql) {
        return [sql](F& f) { return run_quiet(f.con_, sql); };
    };
    const auto prepared = [](const char* sql) {
        return [sql](F& f) { return run_prepared_quiet(f.con_, sql); };
    };
    const auto con_code = [](F& f, srint2 rc) {
        g_quiet_code = first_code(RVSQL_HANDLE_DBC, f.con_);
        return rc;
    };
    const struct Case {
        const char* name;
        std::function<srint2(F&)> call; // leaves the code of its first record in g_quiet_code
        // Not lost: the call's result and the rows of t once INSERT 3 is committed.
        srint2 rc;
        Ints rows;
        WhileLost lost;
        std::function<void(F&)> before = nullptr; // on the first session, before INSERT 1
    } cases[] = {
        // Texts that end the transaction as the peer reads them, or may as another server does.
        {"COMMIT", text("COMMIT"), RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
        {"END", text("end transaction;"), RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
        {"a commit after a comment the lexer nests", text("/* /* */ COMMIT; select 1 --*/"), RVSQL_SUCCESS,
         {1, 3}, WhileLost::refused},
        {"a commit inside such a comment", text("/* /* */ COMMIT; */"), RVSQL_ERROR, {1, 3},
         WhileLost::refused},
        {"END after a column named begin", text("select 1 begin; END"), RVSQL_SUCCESS, {1, 3},
         WhileLost::refused},
        {"a q-quoted literal", text("select q'[' ; commit; select ']' from t"), RVSQL_ERROR, {1, 3},
         WhileLost::refused},
        {"a labelled block", text("BEGIN <<l>> COMMIT; END;"), RVSQL_ERROR, {1, 3}, WhileLost::refused},
        {"an atomic block", text("BEGIN ATOMIC COMMIT; END"), RVSQL_ERROR, {1, 3}, WhileLost::refused},
        {"dynamic SQL", text("EXECUTE IMMEDIATE 'COMMIT'"), RVSQL_ERROR, {1, 3}, WhileLost::refused},
        {"a procedure", text("CALL RVI_PROC('select 1')"), RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
        {"DDL", text("create table d(a integer)"), RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
        {"a query", text("select count(*) from t"), RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
        {"a write", text("insert into t values(5)"), RVSQL_SUCCESS, {1, 3, 5}, WhileLost::refused},
        {"a savepoint's rollback", text("rollback to sp"), RVSQL_ERROR, {1, 3}, WhileLost::refused},
        {"a rollback, then a query", text("rollback; select 1"), RVSQL_SUCCESS, {3}, WhileLost::refused},
        {"a write, then a rollback", text("insert into t values(4); rollback"), RVSQL_SUCCESS, {3},
         WhileLost::refused},
        {"a rollback after a block comment", text("/* end */ ROLLBACK"), RVSQL_SUCCESS, {3},
         WhileLost::refused},
        {"ROLLBACK", text("ROLLBACK"), RVSQL_SUCCESS, {3}, WhileLost::ends},
        {"ROLLBACK TRANSACTION;", text(" rollback transaction ;\n"), RVSQL_SUCCESS, {3}, WhileLost::ends},
        {"ROLLBACK between line comments", text("-- the end\nRollback -- all of it"), RVSQL_SUCCESS, {3},
         WhileLost::ends},
        // Prepared executions and batches.
        {"a prepared write", prepared("insert into t values(5)"), RVSQL_SUCCESS, {1, 3, 5},
         WhileLost::refused},
        {"a prepared commit", prepared("commit"), RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
        {"a prepared rollback", prepared("rollback"), RVSQL_SUCCESS, {3}, WhileLost::ends},
        {"a prepare alone", [](F& f) {
             rhstmt st = nullptr;
             if (rvi_alloc_handle(RVSQL_HANDLE_STMT, f.con_, &st) != RVSQL_SUCCESS)
                 return static_cast<srint2>(-99);
             const srint2 rc = rvi_prepare(st, "insert into t values(5)");
             g_quiet_code = first_code(RVSQL_HANDLE_STMT, st);
             rvi_free_handle(RVSQL_HANDLE_STMT, st);
             return rc;
         }, RVSQL_SUCCESS, {1, 3}, WhileLost::runs_nothing},
        {"a batch", [](F& f) {
             rhstmt st = nullptr;
             if (rvi_alloc_handle(RVSQL_HANDLE_STMT, f.con_, &st) != RVSQL_SUCCESS)
                 return static_cast<srint2>(-99);
             srint4 v = 6;
             slength ind = 4;
             srint2 rc = rvi_prepare(st, "insert into t values(?)");
             if (rc == RVSQL_SUCCESS)
                 rc = rvi_bind_param(st, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &v, 4,
                                     &ind);
             if (rc == RVSQL_SUCCESS)
                 rc = rvi_exec_add_batch(st);
             v = 7;
             if (rc == RVSQL_SUCCESS)
                 rc = rvi_exec_add_batch(st);
             if (rc == RVSQL_SUCCESS)
                 rc = rvi_exec_batch(st);
             g_quiet_code = first_code(RVSQL_HANDLE_STMT, st);
             rvi_free_handle(RVSQL_HANDLE_STMT, st);
             return rc;
         }, RVSQL_SUCCESS, {1, 3, 6, 7}, WhileLost::refused},
        {"an array of parameters", [](F& f) {
             rhstmt st = nullptr;
             if (rvi_alloc_handle(RVSQL_HANDLE_STMT, f.con_, &st) != RVSQL_SUCCESS)
                 return static_cast<srint2>(-99);
             srint4 v[2] = {6, 7};
             slength ind[2] = {4, 4};
             srint2 rc = rvi_set_stmt_attr(st, RVSQL_ATTR_PARAMSET_SIZE, num(2), 0);
             if (rc == RVSQL_SUCCESS)
                 rc = rvi_bind_param(st, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, v, 4, ind);
             if (rc == RVSQL_SUCCESS)
                 rc = rvi_exec_direct(st, "insert into t values(?)");
             g_quiet_code = first_code(RVSQL_HANDLE_STMT, st);
             rvi_free_handle(RVSQL_HANDLE_STMT, st);
             return rc;
         }, RVSQL_SUCCESS, {1, 3, 6, 7}, WhileLost::refused},
        {"a catalog call", [](F& f) {
             rhstmt st = nullptr;
             if (rvi_alloc_handle(RVSQL_HANDLE_STMT, f.con_, &st) != RVSQL_SUCCESS)
                 return static_cast<srint2>(-99);
             const srint2 rc = rvi_tables(st, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
             g_quiet_code = first_code(RVSQL_HANDLE_STMT, st);
             rvi_free_handle(RVSQL_HANDLE_STMT, st);
             return rc;
         }, RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
        // XA verbs.
        {"an XA branch's start", [=](F& f) {
             const rvi_xid x = xid_of("g1");
             srint4 result = -1;
             return con_code(f, rvi_xa(f.con_, RVI_XA_START, 0, &x, &result, nullptr, nullptr));
         }, RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
        {"XA recover", [=](F& f) {
             const rvi_xid x = xid_of("g1");
             srint4 result = -1;
             urint4 count = 0;
             rvi_xid* ids = nullptr;
             const srint2 rc = rvi_xa(f.con_, RVI_XA_RECOVER, 0x01800000, &x, &result, &count, &ids);
             if (ids != nullptr)
                 free(ids);
             return con_code(f, rc);
         }, RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
        // The fast loader: a load, its commit, its end, a message of the caller's own.
        {"a load", [=](F& f) {
             srint2 rc = rvi_fldr_set(f.con_, "SYSDBA", "f", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0,
                                      nullptr, nullptr, nullptr);
             if (rc == RVSQL_SUCCESS)
                 rc = rvi_fldr_insert(f.con_, 1, kLoadBlock.data(), static_cast<urint4>(kLoadBlock.size()));
             srint4 cleared = -1;
             uint8_t buf[64];
             urint4 len = 0;
             if (rc == RVSQL_SUCCESS)
                 rc = rvi_fldr_clear(f.con_, 0, &cleared, buf, sizeof buf, &len);
             return con_code(f, rc);
         }, RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
        {"the loader's commit", [=](F& f) { return con_code(f, rvi_fldr_insert(f.con_, -1, nullptr, 0)); },
         RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
        {"the end of a load", [=](F& f) {
             srint4 cleared = -1;
             uint8_t buf[64];
             urint4 len = 0;
             return con_code(f, rvi_fldr_clear(f.con_, 0, &cleared, buf, sizeof buf, &len));
         }, RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
        {"a message of the caller's own", [=](F& f) {
             std::vector<uint8_t> m = direct_clear();
             return con_code(f, rvi_fldr_insert_direct(f.con_, m.data(), static_cast<urint4>(m.size())));
         }, RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
        // LOBs, through a locator read before INSERT 1.
        {"a LOB write", [](F& f) {
             ulength written = 0;
             const srint2 rc = rvi_lob_write(f.lob_, 1, RVSQL_C_CHAR, const_cast<char*>("XY"), 2, &written);
             g_quiet_code = lob_code(f.lob_);
             return rc;
         }, RVSQL_SUCCESS, {1, 3}, WhileLost::refused, [](F& f) { f.fetch_locator(); }},
        {"a LOB truncation", [](F& f) {
             ulength out = 0;
             const srint2 rc = rvi_lob_truncate(f.lob_, 1, &out);
             g_quiet_code = lob_code(f.lob_);
             return rc;
         }, RVSQL_SUCCESS, {1, 3}, WhileLost::refused, [](F& f) { f.fetch_locator(); }},
        // Session settings go to the server as statements of their own.
        {"an isolation change", [=](F& f) {
             return con_code(f, rvi_set_con_attr(f.con_, RVSQL_ATTR_TXN_ISOLATION, num(1), 0));
         }, RVSQL_SUCCESS, {1, 3}, WhileLost::refused},
    };
    for (const Case& c : cases) {
        {
            SCOPED_TRACE(std::string(c.name) + ", no transaction lost");
            TearDown();
            SetUp();
            peertest::Peer& a = peer();
            peertest::Peer& b = peer();
            service(a, b);
            open();
            login("svc");
            autocommit(0);
            if (c.before)
                ASSERT_NO_FATAL_FAILURE(c.before(*this));
            ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS);
            g_quiet_code = 0;
            EXPECT_EQ(c.call(*this), c.rc) << g_quiet_code;
            EXPECT_EQ(run(con_, "insert into t values(3)"), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
            EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
            EXPECT_EQ(Plain(a.port()).rows("t"), c.rows);
            EXPECT_EQ(Plain(b.port()).rows("t"), Ints{});
        }
        SCOPED_TRACE(std::string(c.name) + ", transaction lost");
        TearDown();
        SetUp();
        peertest::Peer& a = peer();
        peertest::Peer& b = peer();
        ASSERT_NO_FATAL_FAILURE(lose_open_work(a, b, c.before));
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1) << "the lost transaction waits to be ended";
        size_t sent = work_requests(b);
        EXPECT_EQ(run_quiet(con_, "insert into t values(2)"), RVSQL_ERROR) << "no work on the new session";
        EXPECT_EQ(g_quiet_code, RVI_ERR_TRANSACTION_UNKNOWN);
        EXPECT_EQ(work_requests(b), sent) << "refused unsent";
        g_quiet_code = 0;
        const srint2 rc = c.call(*this);
        const bool ends = c.lost == WhileLost::ends;
        if (c.lost == WhileLost::refused) {
            EXPECT_EQ(rc, RVSQL_ERROR);
            // (A locator of the lost session may be refused for what it is first.)
            if (g_quiet_code != RVI_ERR_SWITCHED || c.before == nullptr)
                EXPECT_EQ(g_quiet_code, RVI_ERR_TRANSACTION_UNKNOWN);
            EXPECT_EQ(work_requests(b), sent) << "refused unsent";
        } else {
            EXPECT_EQ(rc, RVSQL_SUCCESS) << g_quiet_code;
        }
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), ends ? 0 : 1);
        EXPECT_EQ(Plain(b.port()).rows("t"), Ints{}) << "nothing of the lost transaction";
        if (ends) {
            EXPECT_EQ(run(con_, "insert into t values(3)"), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
            EXPECT_EQ(Plain(b.port()).rows("t"), Ints{3});
        } else {
            sent = work_requests(b);
            EXPECT_EQ(run_quiet(con_, "insert into t values(3)"), RVSQL_ERROR);
            EXPECT_EQ(g_quiet_code, RVI_ERR_TRANSACTION_UNKNOWN);
            EXPECT_EQ(work_requests(b), sent) << "refused unsent";
            EXPECT_EQ(rvi_commit(con_), RVSQL_ERROR) << "rolled back instead";
            EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_TRANSACTION_UNKNOWN);
            EXPECT_EQ(Plain(b.port()).rows("t"), Ints{});
        }
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
        // The next transaction is stored exactly when it is reported stored.
        EXPECT_EQ(run(con_, "insert into t values(4)"), RVSQL_SUCCESS);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1);
        EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
        EXPECT_EQ(Plain(b.port()).rows("t"), ends ? (Ints{3, 4}) : (Ints{4}));
        EXPECT_EQ(Plain(b.port()).rows("f"), Ints{}) << "no load";
    }
}

// The calls that end a lost transaction, each on its own: after any of them the next
// transaction commits; autocommit turned on ends it as rvi_commit does, failing as it does
// (an application that tests for failure must not read the lost work as committed), and
// autocommit stays off.
TEST_F(NextLogin, TheCallsThatEndALostTransaction)
{
    const struct Case {
        const char* name;
        std::function<srint2(NextLogin&)> end;
        srint2 rc;
        int32_t code;
    } cases[] = {
        {"rvi_commit", [](NextLogin& f) { return rvi_commit(f.con_); }, RVSQL_ERROR,
         RVI_ERR_TRANSACTION_UNKNOWN},
        {"rvi_rollback", [](NextLogin& f) { return rvi_rollback(f.con_); }, RVSQL_SUCCESS, 0},
        {"rvi_end_tran commit",
         [](NextLogin& f) { return rvi_end_tran(RVSQL_HANDLE_DBC, f.con_, RVSQL_COMMIT); }, RVSQL_ERROR,
         RVI_ERR_TRANSACTION_UNKNOWN},
        {"rvi_end_tran rollback",
         [](NextLogin& f) { return rvi_end_tran(RVSQL_HANDLE_DBC, f.con_, RVSQL_ROLLBACK); }, RVSQL_SUCCESS,
         0},
        {"rvi_end_tran rollback over the environment",
         [](NextLogin& f) { return rvi_end_tran(RVSQL_HANDLE_ENV, f.env_, RVSQL_ROLLBACK); }, RVSQL_SUCCESS,
         0},
        {"autocommit on",
         [](NextLogin& f) { return rvi_set_con_attr(f.con_, RVSQL_ATTR_AUTOCOMMIT, num(1), 0); },
         RVSQL_ERROR, RVI_ERR_TRANSACTION_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        peertest::Peer& a = peer();
        peertest::Peer& b = peer();
        ASSERT_NO_FATAL_FAILURE(lose_open_work(a, b));
        EXPECT_EQ(c.end(*this), c.rc);
        if (c.code != 0)
            EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), c.code);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_AUTOCOMMIT), 0) << "no call turned it on";
        EXPECT_EQ(Plain(b.port()).rows("t"), Ints{}) << "the lost work is nowhere";
        autocommit(0);
        EXPECT_EQ(run(con_, "insert into t values(9)"), RVSQL_SUCCESS);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1);
        EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
        EXPECT_EQ(Plain(b.port()).rows("t"), Ints{9});
    }
}

// The first server closes every session at its 12th request; both refuse the 5th request of
// every session.  The walk logs in to the second (the first, where the session was lost, comes
// last).  The 12th request was sent and its answer never came: the transaction
// is lost, its outcome unknown (-70022).  The commit of the lost transaction goes out as a
// rollback, which the server refuses: the call answers -70022 with the server's refusal too,
// and the transaction stays lost (12404 reads 1, work is still refused); the next rvi_commit
// is again sent as a rollback, and ends it.  Only the next transaction's row is ever stored,
// on either server.
TEST_F(NextLogin, ARefusedRollbackLeavesTheTransactionLost)
{
    peertest::Peer& a = peer("close@12 refuse@5");
    peertest::Peer& b = peer("refuse@5");
    service(a, b);
    open();
    login("svc"); // the first server: startup 1, login 2
    autocommit(0);
    // Requests of this session: a statement's allocation (3), then one execution each (the
    // released statement is pooled).
    ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS); // 3, 4
    EXPECT_EQ(run_quiet(con_, "update t set a = a"), RVSQL_ERROR) << "5: refused, as every session's 5th";
    for (int n = 6; n <= 11; ++n)
        EXPECT_EQ(run_quiet(con_, "update t set a = a"), RVSQL_SUCCESS) << n;
    // The 12th meets the closed session: the walk logs in to the second server, and row 1 is
    // lost with the session.
    EXPECT_EQ(run_quiet(con_, "update t set a = a"), RVSQL_ERROR);
    EXPECT_EQ(g_quiet_code, RVI_ERR_TRANSACTION_UNKNOWN) << "sent, its answer never came";
    EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1);
    rhstmt st = nullptr;
    // The new session: startup 1, login 2, the statement that met the loss allocated again 3.
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS); // that one, pooled
    ASSERT_EQ(rvi_prepare(st, "insert into t values(8)"), RVSQL_SUCCESS);     // 4: runs nothing
    EXPECT_EQ(rvi_exec(st), RVSQL_ERROR) << "work is refused, unsent";
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st), RVI_ERR_TRANSACTION_UNKNOWN);

    // 5: the commit goes as a rollback, which the server refuses.
    EXPECT_EQ(rvi_commit(con_), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_TRANSACTION_UNKNOWN);
    srint4 second = 0;
    urbyte text[512] = {};
    srint2 len = 0;
    EXPECT_EQ(rvi_get_diag_rec(RVSQL_HANDLE_DBC, con_, 2, &second, text, sizeof text, &len), RVSQL_SUCCESS);
    EXPECT_EQ(second, -6808) << "the server's refusal says why";
    EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1) << "still lost";
    EXPECT_EQ(rvi_exec(st), RVSQL_ERROR) << "work is still refused";
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st), RVI_ERR_TRANSACTION_UNKNOWN);

    // 6: sent as a rollback again, answered: the transaction is over.
    EXPECT_EQ(rvi_commit(con_), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
    std::vector<int32_t> ends;
    for (const auto& r : rvi::peer::peer_get_commands(b.srv()))
        if (r.cmd == 8 || r.cmd == 9)
            ends.push_back(r.cmd == 9 ? r.rc : -1);
    EXPECT_EQ(ends, (std::vector<int32_t>{-6808, 0})) << "two rollbacks, the first refused; no commit";

    // The next transaction: row 9 alone is stored, where it was reported stored.
    ASSERT_EQ(rvi_exec_direct(st, "insert into t values(9)"), RVSQL_SUCCESS)
        << first_text(RVSQL_HANDLE_STMT, st);
    EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    EXPECT_EQ(Plain(a.port()).rows("t"), Ints{});
    EXPECT_EQ(Plain(b.port()).rows("t"), Ints{9});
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

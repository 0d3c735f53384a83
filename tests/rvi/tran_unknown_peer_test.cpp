// Transaction ends whose answer never came and global branches met by a move, through the
// public calls against protocol peers on loopback, rows read back from every server:
//  - a commit in doubt (the server carries it out and its answer is lost with the session):
//    rvi_commit, a text that is COMMIT alone, rvi_end_tran, an XA commit (two-phase and
//    one-phase), and autocommit turned on answer -1 with -70022, the transaction is over
//    (12404 reads 0, a rollback has nothing to undo) and the next work is a new transaction;
//  - any other request that may have committed some of the transaction, its answer lost so,
//    answers -70022 and leaves the transaction lost, and its end says the outcome is unknown;
//  - an end not yet sent when the session was lost (the server stopped before it, or a
//    redirect) keeps the rule of a lost transaction;
//  - an XA branch started on a session that a move replaces (a redirect notice on the answer
//    of each of its requests, or its server stopped after it) is lost as an open transaction
//    is, whether or not it had work yet: nothing of it runs on the new server;
//  - autocommit turned on fails as its commit fails, and stays off;
//  - an end over the environment whose commit on one connection is in doubt leaves -70022 on
//    that connection, none on one whose commit was answered, a refusal on one the server refused;
//  - with autocommit on, a request that may have done work (an execution, a prepared one, the
//    fast loader's set-up and row block) whose answer never came answers -70022, the row stored
//    once on the server that carried it out; one not yet sent answers -70065, and issued again
//    it is stored once.
// The first server of a service of two drops the answer of the request the case names after
// carrying it out (`drop@N`); the walk then logs in to the second (the server the session was
// lost on comes last).

#include "peer/batch_golden.h"
#include "peer/peer_client.h"
#include "peer/peer_server.h"
#include "rvi.h"
#include "svc_test_util.h"
#include "tran_peer_util.h"

#include "support/host_locale.h"

#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tran_unknown_peer_test { // own names: the test programs are unity builds

namespace {

using namespace tranpeer;

constexpr uint16_t kCmdCommit = 8;
constexpr uint16_t kCmdPrepare = 5;
constexpr uint16_t kCmdExecute2 = 13;
constexpr uint16_t kCmdFldrInsert = 55;
constexpr uint16_t kCmdFldrSet = 111;
constexpr uint16_t kCmdXa = 60;
// The request whose answer the first server drops: late enough that no session of the walk
// back to it, and no connection that reads its rows, comes that far.
constexpr size_t kDropAt = 16;

// The XA result of a verb, -999 when the call failed (its record in g_quiet_code).
srint4 xa_quiet(rhcon con, srint4 verb, srint4 flags, const rvi_xid& x)
{
    srint4 result = -999;
    const srint2 rc = rvi_xa(con, verb, flags, &x, &result, nullptr, nullptr);
    g_quiet_code = first_code(RVSQL_HANDLE_DBC, con);
    return rc == RVSQL_SUCCESS ? result : -999;
}

class Tran : public ServiceTest {
  public: // the cases' tables reach the fixture through a reference
    void TearDown() override
    {
        text_st_ = nullptr;
        a_ = b_ = nullptr;
        ServiceTest::TearDown();
    }
    // Peers a (with the faults, separated by blanks; "%B" stands for b's address) and b, each
    // with tables t and f (a load's), and the module over a service "svc" of the two with
    // AUTO_RECONNECT, whose login lands on a; con_ logged in there with autocommit off (unless
    // asked to leave it on), and text_st_ allocated.  The requests of con_'s session: startup 1,
    // login 2, text_st_ 3; the case's from 4 on.
    void start_service(const std::string& a_faults = "", bool autocommit = false)
    {
        peers_.push_back(std::make_unique<peertest::Peer>(options("")));
        b_ = peers_.back().get();
        std::string faults = a_faults;
        for (size_t at = faults.find("%B"); at != std::string::npos; at = faults.find("%B"))
            faults.replace(at, 2, addr(b_->port()));
        peers_.insert(peers_.begin(), std::make_unique<peertest::Peer>(options(faults)));
        a_ = peers_.front().get();
        ASSERT_TRUE(a_->ok() && b_->ok());
        for (peertest::Peer* p : {a_, b_})
            Plain(p->port()).exec("create table t(a integer); create table f(a integer, b varchar(8), c dec(5,1))");
        start(service_text(a_->port(), b_->port()));
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_login(con_, "svc", "SYSDBA", "pass word 9"), RVSQL_SUCCESS)
            << first_text(RVSQL_HANDLE_DBC, con_);
        if (!autocommit)
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, num(0), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &text_st_), RVSQL_SUCCESS);
    }
    // A text on text_st_: the call's result, the code of its first record in g_quiet_code.
    srint2 text(const char* sql)
    {
        const srint2 rc = rvi_exec_direct(text_st_, sql);
        g_quiet_code = first_code(RVSQL_HANDLE_STMT, text_st_);
        return rc;
    }
    // The requests a received on its connection conn (0: its latest), in order.
    std::vector<uint16_t> session_cmds(uint64_t conn = 0)
    {
        const auto log = rvi::peer::peer_get_commands(a_->srv());
        std::vector<uint16_t> out;
        for (const auto& r : log)
            if (r.conn == (conn != 0 ? conn : log.back().conn))
                out.push_back(r.cmd);
        return out;
    }
    // Liveness requests (they neither run nor end anything) until con_'s session on a has made
    // n requests: the next one is request n + 1.  The session's connection number.
    uint64_t pad_to(size_t n)
    {
        EXPECT_LE(session_cmds().size(), n) << "the case makes more requests before its end";
        while (session_cmds().size() < n)
            if (rvi_con_is_active(con_) != 1) {
                ADD_FAILURE() << "the liveness request failed";
                break;
            }
        return rvi::peer::peer_get_commands(a_->srv()).back().conn;
    }
    void stop_a()
    {
        peers_.erase(peers_.begin());
        a_ = nullptr;
    }
    Ints rows_a() { return Plain(a_->port()).rows("t"); }
    Ints rows_b() { return Plain(b_->port()).rows("t"); }

    peertest::Peer* a_ = nullptr;
    peertest::Peer* b_ = nullptr;
    rhstmt text_st_ = nullptr; // freed with the connection's statements at the logout

  private:
    static rvi::peer::peer_options options(const std::string& faults)
    {
        rvi::peer::peer_options o = peertest::base_options();
        add_faults(&o, faults);
        return o;
    }
};

// An end and how it reads its result: the call's result, the code of the first record of the
// handle it leaves one on.
struct End {
    const char* name;
    std::function<srint2(Tran&)> call;
    uint16_t cmd; // the request that carries it
};

int32_t g_end_code = 0;

srint2 con_end(Tran& f, srint2 rc)
{
    g_end_code = first_code(RVSQL_HANDLE_DBC, f.con_);
    return rc;
}

// The ends of a transaction whose row 1 is open (an XA branch's is started, holds row 1 and is
// ended before the end below).
std::vector<End> ends()
{
    const rvi_xid x = xid_of("gu");
    return {
        {"rvi_commit", [](Tran& f) { return con_end(f, rvi_commit(f.con_)); }, kCmdCommit},
        {"a text that is COMMIT alone",
         [](Tran& f) {
             const srint2 rc = f.text("commit");
             g_end_code = g_quiet_code;
             return rc;
         },
         kCmdPrepare},
        {"rvi_end_tran", [](Tran& f) { return con_end(f, rvi_end_tran(RVSQL_HANDLE_DBC, f.con_, RVSQL_COMMIT)); },
         kCmdCommit},
        {"rvi_end_tran over the environment",
         [](Tran& f) {
             const srint2 rc = rvi_end_tran(RVSQL_HANDLE_ENV, f.env_, RVSQL_COMMIT);
             g_end_code = first_code(RVSQL_HANDLE_ENV, f.env_);
             return rc;
         },
         kCmdCommit},
        {"autocommit on", [](Tran& f) { return con_end(f, rvi_set_con_attr(f.con_, RVSQL_ATTR_AUTOCOMMIT, num(1), 0)); },
         kCmdCommit},
        {"XA commit of the prepared branch",
         [x](Tran& f) {
             srint4 result = -999;
             const srint2 rc = rvi_xa(f.con_, kXaCommit, 0, &x, &result, nullptr, nullptr);
             return con_end(f, rc);
         },
         kCmdXa},
        {"XA one-phase commit",
         [x](Tran& f) {
             srint4 result = -999;
             const srint2 rc = rvi_xa(f.con_, kXaCommit, kTmOnePhase, &x, &result, nullptr, nullptr);
             return con_end(f, rc);
         },
         kCmdXa},
    };
}

// The branch's start, its row and its end (and prepare, for the two-phase commit).
void open_row_1(Tran& f, const End& e)
{
    const std::string name = e.name;
    const bool xa = name.rfind("XA", 0) == 0;
    const rvi_xid x = xid_of("gu");
    if (xa)
        ASSERT_EQ(xa_quiet(f.con_, RVI_XA_START, 0, x), 0) << g_quiet_code;
    ASSERT_EQ(run(f.con_, "insert into t values(1)"), RVSQL_SUCCESS);
    if (xa) {
        ASSERT_EQ(xa_quiet(f.con_, kXaEnd, kTmSuccess, x), 0) << g_quiet_code;
        if (name.find("prepared") != std::string::npos)
            ASSERT_EQ(xa_quiet(f.con_, kXaPrepare, 0, x), 0) << g_quiet_code;
    }
}

// The first server carries the end out and its answer is lost with the session: the call
// fails with -70022 (not -70065, which asks for the request to be issued again), the
// transaction is over, a rollback has nothing to undo, and the row is committed where the
// end ran.  The next transaction is stored exactly when reported stored.
void commit_answer_lost(Tran& f, const End& e)
{
    SCOPED_TRACE(e.name);
    f.TearDown();
    f.SetUp();
    ASSERT_NO_FATAL_FAILURE(f.start_service("drop@" + std::to_string(kDropAt)));
    ASSERT_NO_FATAL_FAILURE(open_row_1(f, e));
    const uint64_t conn = f.pad_to(kDropAt - 1);
    ASSERT_FALSE(::testing::Test::HasFailure());
    g_end_code = 0;
    EXPECT_EQ(e.call(f), RVSQL_ERROR);
    EXPECT_EQ(g_end_code, RVI_ERR_TRANSACTION_UNKNOWN);
    // The peer logs a request once it has carried it out.
    const std::vector<uint16_t> cmds = f.session_cmds(conn);
    EXPECT_EQ(cmds.size(), kDropAt) << "the end was the dropped request";
    if (cmds.size() == kDropAt)
        EXPECT_EQ(cmds.back(), e.cmd);
    EXPECT_EQ(con_int(f.con_, RVSQL_ATTR_TRX_OPEN), 0) << "over";
    if (std::string(e.name) == "autocommit on")
        EXPECT_EQ(con_int(f.con_, RVSQL_ATTR_AUTOCOMMIT), 0) << "a failed call turns nothing on";
    EXPECT_EQ(rvi_rollback(f.con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, f.con_);
    EXPECT_EQ(f.rows_a(), Ints{1}) << "the server committed it";
    EXPECT_EQ(f.rows_b(), Ints{});
    ASSERT_EQ(run(f.con_, "insert into t values(9)"), RVSQL_SUCCESS);
    EXPECT_EQ(con_int(f.con_, RVSQL_ATTR_TRX_OPEN), 1) << "a new transaction";
    EXPECT_EQ(rvi_commit(f.con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, f.con_);
    EXPECT_EQ(f.rows_a(), Ints{1});
    EXPECT_EQ(f.rows_b(), Ints{9}) << "the walk logged in to the second server";
}

TEST_F(Tran, ACommitWhoseAnswerNeverCameIsOverItsOutcomeUnknown)
{
    for (const End& e : ends())
        commit_answer_lost(*this, e);
}

// Under a Turkish locale, whose C library folds 'i' only to itself, the text "commit" alone is
// still a commit alone (it was read as other work, and the lost transaction stayed open with
// its rollback refused).  The sanitizer builds fold ASCII in their own strcasecmp: the
// optimised build is the one that saw it.
TEST_F(Tran, UnderATurkishLocaleALostLowerCaseCommitIsOverToo)
{
    RVI_HOST_LOCALE_OR_SKIP(tr, rvi_test::kTurkishLocale);
    for (const End& e : ends())
        if (std::string(e.name) == "a text that is COMMIT alone")
            commit_answer_lost(*this, e);
}

// Any other request that may have committed some of the transaction, its answer lost with the
// session after the server carried it out, answers -70022 and leaves the transaction lost: no
// more work reaches the new session, and its end (rvi_rollback here, or a commit, which goes
// as a rollback) answers -70022 too, saying that what was not committed is rolled back and
// what was is unknown.  No reading of the text decides it: a COMMIT among other statements
// committed, a plain INSERT did not.
TEST_F(Tran, WorkWhoseAnswerNeverCameLeavesTheTransactionLostItsOutcomeUnknown)
{
    const struct Case {
        const char* sql;
        bool end_commit; // the application ends it with rvi_commit, else rvi_rollback
        Ints on_a;       // what the first server holds afterwards
    } cases[] = {
        {"insert into t values(2); commit", false, {1, 2}},
        {"insert into t values(2)", false, {}},
        {"insert into t values(2)", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + (c.end_commit ? ", rvi_commit" : ", rvi_rollback"));
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(start_service("drop@" + std::to_string(kDropAt)));
        ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS);
        const uint64_t conn = pad_to(kDropAt - 1);
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(text(c.sql), RVSQL_ERROR);
        EXPECT_EQ(g_quiet_code, RVI_ERR_TRANSACTION_UNKNOWN);
        EXPECT_EQ(session_cmds(conn).size(), kDropAt) << "the text was the dropped request";
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1) << "lost, waiting for its end";
        const size_t on_a = work_requests(*a_);
        EXPECT_EQ(run_quiet(con_, "insert into t values(3)"), RVSQL_ERROR);
        EXPECT_EQ(g_quiet_code, RVI_ERR_TRANSACTION_UNKNOWN);
        EXPECT_EQ(work_requests(*a_), on_a) << "refused unsent";
        EXPECT_EQ(c.end_commit ? rvi_commit(con_) : rvi_rollback(con_), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_TRANSACTION_UNKNOWN);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
        EXPECT_EQ(rows_a(), c.on_a);
        EXPECT_EQ(rows_b(), Ints{});
        // The next transaction is whole: its rollback says nothing, its commit stores it.
        ASSERT_EQ(run(con_, "insert into t values(8)"), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_rollback(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
        ASSERT_EQ(run(con_, "insert into t values(9)"), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
        EXPECT_EQ(rows_a(), c.on_a);
        EXPECT_EQ(rows_b(), Ints{9}) << "the walk logged in to the second server";
    }
}

// An end not yet sent when the session was lost keeps the rule of a lost transaction:
//  - the first server stopped before it: the end meets the closed session unsent, fails over
//    (-70065) and leaves the transaction lost (12404 reads 1); the rollback that ends it
//    answers 0;
//  - a redirect notice on the insert's answer: the end follows it to the second server, where
//    the lost transaction's commit goes as a rollback (-70022) and ends it, or is refused
//    unsent as any other text (-70022), and the rollback ends it.
// Nothing of the lost transaction is stored anywhere.
TEST_F(Tran, AnEndNotYetSentKeepsTheRuleOfALostTransaction)
{
    for (const bool redirect : {false, true}) {
        for (const End& e : ends()) {
            const std::string name = e.name;
            if (name.rfind("XA", 0) == 0 || name.find("environment") != std::string::npos)
                continue; // XA moves below; the environment's end reports on itself
            SCOPED_TRACE(name + (redirect ? ", redirected" : ", server stopped"));
            TearDown();
            SetUp();
            // Requests: the insert's statement 4 and the insert 5.
            ASSERT_NO_FATAL_FAILURE(start_service(redirect ? "switch@5:%B" : ""));
            ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS);
            if (!redirect)
                stop_a();
            g_end_code = 0;
            const size_t on_b = work_requests(*b_);
            EXPECT_EQ(e.call(*this), RVSQL_ERROR);
            const bool text = name.find("text") != std::string::npos;
            // What ends it: the call itself (a commit sent as a rollback), or a rollback after.
            const bool ended = redirect && !text;
            EXPECT_EQ(g_end_code, redirect ? RVI_ERR_TRANSACTION_UNKNOWN : RVI_ERR_SWITCHED);
            EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), ended ? 0 : 1);
            if (redirect && text)
                EXPECT_EQ(work_requests(*b_), on_b) << "the text is refused unsent";
            if (name == "autocommit on")
                EXPECT_EQ(con_int(con_, RVSQL_ATTR_AUTOCOMMIT), 0);
            EXPECT_EQ(rvi_rollback(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
            EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
            if (redirect)
                EXPECT_EQ(rows_a(), Ints{});
            EXPECT_EQ(rows_b(), Ints{});
            ASSERT_EQ(run(con_, "insert into t values(9)"), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
            EXPECT_EQ(rows_b(), Ints{9});
        }
    }
}

// Autocommit turned on while the server refuses the commit it sends first: the call fails with
// the refusal and -70022, autocommit stays off and the work stays open for the application to
// end; it is not committed with the next statement.
TEST_F(Tran, AutocommitOnWhoseCommitIsRefusedStaysOff)
{
    // Requests: the insert's statement 4, the insert 5, the commit 6.
    ASSERT_NO_FATAL_FAILURE(start_service("refuse@6"));
    ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, num(1), 0), RVSQL_ERROR);
    srint4 codes[2] = {};
    for (srint2 i = 0; i < 2; ++i)
        rvi_get_diag_rec(RVSQL_HANDLE_DBC, con_, static_cast<srint2>(i + 1), &codes[i], nullptr, 0, nullptr);
    EXPECT_EQ(codes[0], -6808) << "the server's refusal";
    EXPECT_EQ(codes[1], RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(con_int(con_, RVSQL_ATTR_AUTOCOMMIT), 0);
    EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1) << "the work is still open";
    EXPECT_EQ(rvi_rollback(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
    EXPECT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, num(1), 0), RVSQL_SUCCESS)
        << first_text(RVSQL_HANDLE_DBC, con_);
    ASSERT_EQ(run(con_, "insert into t values(2)"), RVSQL_SUCCESS);
    EXPECT_EQ(rows_a(), Ints{2}) << "row 1 rolled back, row 2 committed by itself";
}

// An end over the environment: X's commit on the first server of the service is carried out
// and its answer lost, Y's (on the second server, a record of an earlier call left on it) is
// answered, Z's is refused by its own server.  The environment says -70022; each connection's
// records are those of its own end: X carries -70022 (which to check), Y none, Z the refusal.
TEST_F(Tran, AnEnvironmentEndInDoubtNamesTheConnectionsInDoubt)
{
    ASSERT_NO_FATAL_FAILURE(start_service("drop@" + std::to_string(kDropAt)));
    // Z's server refuses the 5th request of a session: its commit (Z's insert allocates 3, runs 4).
    rvi::peer::peer_options zo = peertest::base_options();
    add_faults(&zo, "refuse@5");
    peers_.push_back(std::make_unique<peertest::Peer>(zo));
    peertest::Peer* zp = peers_.back().get();
    ASSERT_TRUE(zp->ok());
    Plain(zp->port()).exec("create table t(a integer)");
    rhcon y = nullptr, z = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &y), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &z), RVSQL_SUCCESS);
    struct Free {
        rhcon c;
        ~Free()
        {
            rvi_logout(c);
            rvi_free_handle(RVSQL_HANDLE_DBC, c);
        }
    } free_y{y}, free_z{z};
    ASSERT_EQ(rvi_login(y, addr(b_->port()).c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_login(z, addr(zp->port()).c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    for (rhcon c : {y, z})
        ASSERT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_AUTOCOMMIT, num(0), 0), RVSQL_SUCCESS);
    ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS);
    ASSERT_EQ(run(y, "insert into t values(5)"), RVSQL_SUCCESS);
    ASSERT_EQ(run(z, "insert into t values(7)"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_set_con_attr(y, RVSQL_ATTR_AUTOCOMMIT, num(7), 0), RVSQL_ERROR);
    ASSERT_EQ(first_code(RVSQL_HANDLE_DBC, y), RVI_ERR_ATTRIBUTE_VALUE) << "a record of an earlier call";
    const uint64_t conn = pad_to(kDropAt - 1);
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(rvi_end_tran(RVSQL_HANDLE_ENV, env_, RVSQL_COMMIT), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_ENV, env_), RVI_ERR_TRANSACTION_UNKNOWN);
    const std::vector<uint16_t> cmds = session_cmds(conn);
    ASSERT_EQ(cmds.size(), kDropAt);
    EXPECT_EQ(cmds.back(), kCmdCommit) << "X's commit was the dropped request";
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_TRANSACTION_UNKNOWN) << "X: in doubt";
    EXPECT_EQ(first_text(RVSQL_HANDLE_DBC, y), "(no record)") << "Y: committed and answered";
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, z), -6808) << "Z: refused, its own record";
    for (rhcon c : {con_, y, z})
        EXPECT_EQ(con_int(c, RVSQL_ATTR_TRX_OPEN), c == z ? 1 : 0);
    EXPECT_EQ(rows_a(), Ints{1}) << "X's row, committed in doubt";
    EXPECT_EQ(rows_b(), Ints{5});
}

// ---- autocommit on ----

// The golden block of two rows for f(a integer, b varchar(8), c dec(5,1)).
const std::vector<uint8_t> kLoadBlock(batch_golden::ext_81, batch_golden::ext_81 + sizeof batch_golden::ext_81);

srint2 con_quiet(Tran& f, srint2 rc)
{
    g_quiet_code = first_code(RVSQL_HANDLE_DBC, f.con_);
    return rc;
}

srint2 fldr_set(Tran& f)
{
    return con_quiet(f, rvi_fldr_set(f.con_, "SYSDBA", "f", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, nullptr,
                                     nullptr, nullptr));
}

// With autocommit on the server commits what each request does as it does it.  The first
// server carries the case's request out and closes instead of answering: the call answers
// -70022, never -70065 (which invites the application to issue it again: a retry of the INSERT
// would store its row twice), whatever the walk found; nothing is left open, autocommit stays
// on, and the connection works on the second server.  The row is on the first server once.
TEST_F(Tran, UnderAutocommitARequestWhoseAnswerNeverCameIsUnknown)
{
    const struct Case {
        const char* name;
        std::function<void(Tran&)> before; // the case's requests ahead of the dropped one
        std::function<srint2(Tran&)> call; // the dropped request; its first record's code in g_quiet_code
        uint16_t cmd;
        Ints on_a; // the rows of t on the first server afterwards
    } cases[] = {
        {"an INSERT", nullptr, [](Tran& f) { return f.text("insert into t values(2)"); }, kCmdPrepare, {2}},
        {"a prepared INSERT",
         [](Tran& f) { ASSERT_EQ(rvi_prepare(f.text_st_, "insert into t values(2)"), RVSQL_SUCCESS); },
         [](Tran& f) {
             const srint2 rc = rvi_exec(f.text_st_);
             g_quiet_code = first_code(RVSQL_HANDLE_STMT, f.text_st_);
             return rc;
         },
         kCmdExecute2, {2}},
        {"a load's set-up", nullptr, fldr_set, kCmdFldrSet, {}},
        {"a load's row block", [](Tran& f) { ASSERT_EQ(fldr_set(f), RVSQL_SUCCESS) << g_quiet_code; },
         [](Tran& f) {
             return con_quiet(f, rvi_fldr_insert(f.con_, 1, kLoadBlock.data(), static_cast<urint4>(kLoadBlock.size())));
         },
         kCmdFldrInsert, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(start_service("drop@" + std::to_string(kDropAt), true));
        if (c.before)
            ASSERT_NO_FATAL_FAILURE(c.before(*this));
        const uint64_t conn = pad_to(kDropAt - 1);
        ASSERT_FALSE(HasFailure());
        g_quiet_code = 0;
        EXPECT_EQ(c.call(*this), RVSQL_ERROR);
        EXPECT_EQ(g_quiet_code, RVI_ERR_TRANSACTION_UNKNOWN) << "sent, its answer never came";
        const std::vector<uint16_t> cmds = session_cmds(conn);
        EXPECT_EQ(cmds.size(), kDropAt) << "the case's request was the dropped one";
        if (cmds.size() == kDropAt)
            EXPECT_EQ(cmds.back(), c.cmd);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_AUTOCOMMIT), 1);
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0) << "nothing open";
        EXPECT_EQ(rows_a(), c.on_a) << "carried out and committed, once";
        EXPECT_EQ(rows_b(), Ints{});
        ASSERT_EQ(run(con_, "insert into t values(9)"), RVSQL_SUCCESS);
        EXPECT_EQ(rows_b(), Ints{9}) << "the connection works on the second server, committing as it goes";
        EXPECT_EQ(rows_a(), c.on_a);
    }
}

// With autocommit on, a request not yet sent when its session was lost (the first server
// stopped before it) answers -70065: it was never carried out, and issued again on the new
// session it is stored once.
TEST_F(Tran, UnderAutocommitARequestNotYetSentIsToBeIssuedAgain)
{
    // At once the request goes and the transfer shows it unread; after the port has been quiet
    // a while the look before the request finds the session gone and nothing is written.
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "after quiet time" : "at once");
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(start_service("", true));
        ASSERT_EQ(run(con_, "insert into t values(1)"), RVSQL_SUCCESS);
        EXPECT_EQ(rows_a(), Ints{1});
        stop_a();
        if (quiet)
            std::this_thread::sleep_for(std::chrono::milliseconds(400)); // the port's quiet time
        const size_t on_b = work_requests(*b_);
        EXPECT_EQ(text("insert into t values(2)"), RVSQL_ERROR);
        EXPECT_EQ(g_quiet_code, RVI_ERR_SWITCHED) << "unsent: the application may issue it again";
        EXPECT_EQ(work_requests(*b_), on_b) << "nothing sent to the second server either";
        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
        EXPECT_EQ(run(con_, "insert into t values(2)"), RVSQL_SUCCESS) << "issued again on a statement of the new session";
        EXPECT_EQ(rows_b(), Ints{2}) << "stored once";
    }
}

// A prepared statement executed twice on the first server, then (a redirect notice on the
// second execution's answer moves the session to the second server, where its table has another
// shape) executed again: the statement is rebuilt on the new session, and the descriptions,
// fetch plan and parameter facts an execution keeps from the one before give way to the new
// server's: its columns, their types and its row.
TEST_F(Tran, AMoveBetweenTwoExecutionsDescribesTheNewServersResult)
{
    // Requests: the statement 4, its prepare 5, its executions 6 and 7 (the notice's).
    ASSERT_NO_FATAL_FAILURE(start_service("switch@7:%B", true));
    Plain(a_->port()).exec("create table m(id integer, a integer); insert into m values(1, 10)");
    Plain(b_->port()).exec("create table m(id integer, a varchar(8), b integer); insert into m values(1, 'bee', 7)");
    rhstmt s = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(s, "select * from m where id = ?"), RVSQL_SUCCESS);
    int32_t id = 1;
    slength id_ind = 0;
    ASSERT_EQ(rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, &id_ind),
              RVSQL_SUCCESS);
    char a[16] = {};
    slength a_ind = 0;
    ASSERT_EQ(rvi_bind_col(s, 2, RVSQL_C_CHAR, a, sizeof a, &a_ind), RVSQL_SUCCESS);
    // The execution (the one meeting the move answers with its notice), then the row's fetch.
    const auto execute = [&](srint2* cols, srint2* type) {
        memset(a, 0, sizeof a);
        srint2 rc = rvi_exec(s);
        if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
            return rc;
        rvi_number_columns(s, cols);
        urbyte name[32];
        srint2 len = 0;
        rvi_desc_column(s, 2, name, sizeof name, &len, type, nullptr, nullptr, nullptr);
        rc = rvi_fetch(s, nullptr);
        rvi_close_cursor(s);
        return rc;
    };
    for (int i = 0; i < 2; ++i) { // the second execution keeps what the first worked out
        srint2 cols = 0, type = 0;
        ASSERT_EQ(execute(&cols, &type), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_STMT, s);
        EXPECT_EQ(cols, 2);
        EXPECT_EQ(type, RVSQL_INTEGER);
        EXPECT_STREQ(a, "10");
    }
    const size_t on_b = work_requests(*b_);
    srint2 cols = 0, type = 0;
    ASSERT_EQ(execute(&cols, &type), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_STMT, s);
    EXPECT_GT(work_requests(*b_), on_b) << "executed on the second server";
    EXPECT_EQ(cols, 3) << "the new server's columns";
    EXPECT_EQ(type, RVSQL_VARCHAR);
    EXPECT_STREQ(a, "bee") << "the new server's row, converted as its column's type";
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, s), RVSQL_SUCCESS);
}

// ---- an XA branch met by a move ----

// A branch's requests in order: start, its row, its end, then the verbs that end it globally.
enum class Step { start, insert, end, prepare, commit, commit_one_phase, rollback };

srint2 step_call(Tran& f, Step s, int32_t* xa_result)
{
    *xa_result = -999;
    if (s == Step::insert)
        return run_quiet(f.con_, "insert into t values(5)");
    const struct {
        Step step;
        srint4 verb;
        srint4 flags;
    } verbs[] = {{Step::start, RVI_XA_START, 0},      {Step::end, kXaEnd, kTmSuccess},
                 {Step::prepare, kXaPrepare, 0},      {Step::commit, kXaCommit, 0},
                 {Step::commit_one_phase, kXaCommit, kTmOnePhase}, {Step::rollback, kXaRollback, 0}};
    const rvi_xid x = xid_of("gm");
    for (const auto& v : verbs)
        if (v.step == s)
            return rvi_xa(f.con_, v.verb, v.flags, &x, xa_result, nullptr, nullptr);
    return -99;
}

// The branch started (autocommit off), then a move after one of its requests: a redirect
// notice on that request's answer (carried out by the next request), or the first server
// stopped.  While the session held the branch (a move after its start or its row), the branch
// is lost as an open transaction is: none of its later requests is answered 0 (they are
// refused unsent, or the first meets the lost session), 12404 reads 1 until the application
// ends it, and nothing of the branch reaches the second server: not its row, and not through
// the commit of the application's next transaction, which ends the lost one instead.  After
// the branch's end the session holds nothing: its global verbs go to the second server, which
// does not know the branch (XA result -4).  Whatever the move, no row of the branch is stored
// on either server, and the next transaction is stored on the second server exactly when
// reported stored.
TEST_F(Tran, ABranchMetByAMoveIsLostWhetherOrNotItHadWork)
{
    const struct Way {
        const char* name;
        std::vector<Step> steps;
    } ways[] = {
        {"two-phase commit", {Step::start, Step::insert, Step::end, Step::prepare, Step::commit}},
        {"rollback", {Step::start, Step::insert, Step::end, Step::rollback}},
        {"one-phase commit", {Step::start, Step::insert, Step::end, Step::commit_one_phase}},
    };
    for (const Way& w : ways) {
        // The move comes after step `after` (0: the start) and before the next one.
        for (size_t after = 0; after + 1 < w.steps.size(); ++after) {
            for (const bool redirect : {true, false}) {
                SCOPED_TRACE(std::string(w.name) + ", moved after step " + std::to_string(after) +
                             (redirect ? " by a redirect" : " by the first server's stop"));
                TearDown();
                SetUp();
                // Requests: the start 4, the row's statement 5 and the row 6, then one per verb.
                const size_t request_of_step = after == 0 ? 4 : after + 5;
                ASSERT_NO_FATAL_FAILURE(
                    start_service(redirect ? "switch@" + std::to_string(request_of_step) + ":%B" : ""));
                int32_t result = -999;
                for (size_t i = 0; i <= after; ++i) {
                    const srint2 rc = step_call(*this, w.steps[i], &result);
                    ASSERT_EQ(rc, RVSQL_SUCCESS) << "step " << i << " " << g_quiet_code;
                    if (w.steps[i] != Step::insert)
                        ASSERT_EQ(result, 0) << "step " << i;
                }
                if (!redirect)
                    stop_a();
                const bool in_branch = w.steps[after] == Step::start || w.steps[after] == Step::insert;
                size_t on_b = work_requests(*b_);
                for (size_t i = after + 1; i < w.steps.size(); ++i) {
                    const srint2 rc = step_call(*this, w.steps[i], &result);
                    const bool meets_loss = !redirect && i == after + 1; // fails over, unanswered
                    if (in_branch) {
                        EXPECT_NE(rc, RVSQL_SUCCESS) << "step " << i << " of a branch lost";
                        EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 1) << "step " << i;
                        EXPECT_EQ(work_requests(*b_), on_b) << "step " << i << " refused unsent";
                    } else if (meets_loss) {
                        EXPECT_EQ(rc, RVSQL_ERROR) << "step " << i;
                        EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_SWITCHED) << "step " << i;
                    } else {
                        EXPECT_EQ(rc, RVSQL_SUCCESS) << "step " << i;
                        EXPECT_EQ(result, -4) << "step " << i << ": the second server knows no such branch";
                    }
                    on_b = work_requests(*b_);
                }
                // The application goes on as if the branch were over: its next transaction.
                // Of a lost branch it is refused, and the commit ends the lost one instead.
                EXPECT_EQ(run_quiet(con_, "insert into t values(9)"), in_branch ? RVSQL_ERROR : RVSQL_SUCCESS);
                EXPECT_EQ(rvi_commit(con_), in_branch ? RVSQL_ERROR : RVSQL_SUCCESS);
                EXPECT_EQ(con_int(con_, RVSQL_ATTR_TRX_OPEN), 0);
                if (redirect)
                    EXPECT_EQ(rows_a(), Ints{}) << "nothing of the branch committed where it began";
                EXPECT_EQ(rows_b(), in_branch ? Ints{} : Ints{9}) << "nothing of the branch on the new server";
                if (in_branch) {
                    ASSERT_EQ(run(con_, "insert into t values(9)"), RVSQL_SUCCESS);
                    EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
                    EXPECT_EQ(rows_b(), Ints{9});
                }
            }
        }
    }
}

} // namespace

} // namespace rvi_t_tran_unknown_peer_test

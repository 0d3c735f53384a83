// Another thread's work between a transaction end's exchange and the reading of its answer:
// autocommit off, one connection, thread A ends the transaction (SQL COMMIT or ROLLBACK, direct
// or prepared, the calls, the end over the connection or the environment) and is held by the
// exchange's test hook once the channel mutex is let go and before its answer is read; the
// main thread inserts a row meanwhile, lets A go, then commits.  The row must reach the server:
// the end's state change belongs to A's exchange, and the insert's exchange, which ran after
// it, left work open that its commit sends.  The same with a transaction lost with its session:
// A's end (a rollback, the commit sent as one, SQL ROLLBACK) ends it in its exchange, so B's
// insert after it is sent and committed; B's insert before it is refused.  Run under
// ThreadSanitizer too.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "rvi/rvi_msg.h"
#include "support/deadline_thread.h"
#include "support/first_code.h"
#include "svc_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_tsan_tran_end_peer_test { // own names: the test programs are unity builds

namespace {

using Ints = std::vector<int32_t>;
using rvi_test::first_text;
using std::chrono::seconds;

std::string addr(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

srint2 run(rhcon con, const std::string& sql)
{
    rhstmt st = nullptr;
    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st) != RVSQL_SUCCESS)
        return -99;
    const srint2 rc = rvi_exec_direct(st, sql.c_str());
    if (rc != RVSQL_SUCCESS)
        ADD_FAILURE() << sql << ": " << first_text(RVSQL_HANDLE_STMT, st);
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    return rc;
}

// The rows of t as a fresh connection to the peer finds them; {-999} when that fails.
Ints rows_of(uint16_t port)
{
    rhenv env = nullptr;
    rhcon con = nullptr;
    rhstmt st = nullptr;
    Ints out;
    srint4 v = 0;
    slength ind = 0;
    ulength n = 0;
    if (rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env) != RVSQL_SUCCESS ||
        rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con) != RVSQL_SUCCESS ||
        rvi_login(con, addr(port).c_str(), "SYSDBA", "pass word 9") != RVSQL_SUCCESS ||
        rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st) != RVSQL_SUCCESS ||
        rvi_exec_direct(st, "select a from t order by a") != RVSQL_SUCCESS ||
        rvi_bind_col(st, 1, RVSQL_C_SLONG, &v, 4, &ind) != RVSQL_SUCCESS) {
        out = {-999};
    } else {
        while (rvi_fetch(st, &n) == RVSQL_SUCCESS)
            out.push_back(v);
    }
    if (st != nullptr)
        rvi_free_handle(RVSQL_HANDLE_STMT, st);
    if (con != nullptr) {
        rvi_logout(con);
        rvi_free_handle(RVSQL_HANDLE_DBC, con);
    }
    if (env != nullptr)
        rvi_free_handle(RVSQL_HANDLE_ENV, env);
    return out;
}

// The hold: the first exchange of the armed thread waits there until let go.
thread_local bool t_armed = false;
std::atomic<bool> g_held{false};
std::atomic<bool> g_go{false};

void hold(rvi_con*, msgbuf*)
{
    if (!t_armed)
        return;
    t_armed = false;
    g_held.store(true);
    rvi_test::wait_for([] { return g_go.load(); }, seconds(30));
}

// A transaction end of thread A: st is a statement of its own, allocated (and for the prepared
// form prepared) before the hold is armed, so that the end's own exchange is the one held.
struct Ending {
    const char* name;
    bool commits;
    std::function<srint2(rhstmt)> prepare; // before arming (may be empty)
    std::function<srint2(rhenv, rhcon, rhstmt)> end;
};

// Thread A's end, held after its exchange while this thread inserts row into t (B's work),
// which must go through and leave work open; A's result.
srint2 end_with_work_between(const Ending& e, rhenv env, rhcon con, rhstmt a_stmt, int32_t row)
{
    g_held.store(false);
    g_go.store(false);
    rvi::msg::set_answered_for_test(hold);
    std::atomic<srint2> a_rc{-99};
    rvi_test::DeadlineThread a([&] {
        t_armed = true;
        a_rc.store(e.end(env, con, a_stmt));
        t_armed = false;
    });
    const bool held = rvi_test::wait_for([] { return g_held.load(); }, seconds(30));
    EXPECT_TRUE(held) << "A's end sent nothing";
    // B's work lands between A's exchange and the reading of A's answer.
    EXPECT_EQ(run(con, "insert into t values(" + std::to_string(row) + ")"), RVSQL_SUCCESS);
    g_go.store(true);
    a.join(seconds(60));
    rvi::msg::set_answered_for_test(nullptr);
    srint4 open = -1, len = 0;
    EXPECT_EQ(rvi_get_con_attr(con, RVSQL_ATTR_TRX_OPEN, &open, sizeof open, &len), RVSQL_SUCCESS);
    EXPECT_EQ(open, 1) << "B's row is open work";
    return a_rc.load();
}

TEST(TranEndThreads, WorkOfAnotherThreadAfterAnEndsExchangeIsCommittedByItsCommit)
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        GTEST_SKIP() << "libcrypto not loaded: no login";
    const Ending endings[] = {
        {"SQL COMMIT", true, nullptr, [](rhenv, rhcon, rhstmt s) { return rvi_exec_direct(s, "COMMIT"); }},
        {"SQL ROLLBACK", false, nullptr,
         [](rhenv, rhcon, rhstmt s) { return rvi_exec_direct(s, "rollback"); }},
        {"prepared COMMIT", true, [](rhstmt s) { return rvi_prepare(s, "commit"); },
         [](rhenv, rhcon, rhstmt s) { return rvi_exec(s); }},
        {"SQL END", true, nullptr, [](rhenv, rhcon, rhstmt s) { return rvi_exec_direct(s, "end"); }},
        {"rvi_commit", true, nullptr, [](rhenv, rhcon c, rhstmt) { return rvi_commit(c); }},
        {"rvi_rollback", false, nullptr, [](rhenv, rhcon c, rhstmt) { return rvi_rollback(c); }},
        {"rvi_end_tran commit", true, nullptr,
         [](rhenv, rhcon c, rhstmt) { return rvi_end_tran(RVSQL_HANDLE_DBC, c, 0); }},
        {"rvi_end_tran commit over the environment", true, nullptr,
         [](rhenv e, rhcon, rhstmt) { return rvi_end_tran(RVSQL_HANDLE_ENV, e, 0); }},
        {"rvi_end_tran rollback over the environment", false, nullptr,
         [](rhenv e, rhcon, rhstmt) { return rvi_end_tran(RVSQL_HANDLE_ENV, e, 1); }},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        peertest::Peer peer(peertest::base_options());
        ASSERT_TRUE(peer.ok());
        rhenv env = nullptr;
        rhcon con = nullptr;
        rhstmt a_stmt = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_login(con, addr(peer.port()).c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS)
            << first_text(RVSQL_HANDLE_DBC, con);
        ASSERT_EQ(run(con, "create table t(a integer)"), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(con, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &a_stmt), RVSQL_SUCCESS);
        if (e.prepare)
            ASSERT_EQ(e.prepare(a_stmt), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_STMT, a_stmt);
        ASSERT_EQ(run(con, "insert into t values(1)"), RVSQL_SUCCESS) << "the work A ends";

        EXPECT_EQ(end_with_work_between(e, env, con, a_stmt, 2), RVSQL_SUCCESS)
            << first_text(RVSQL_HANDLE_STMT, a_stmt);
        EXPECT_EQ(rvi_commit(con), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con);
        EXPECT_EQ(rows_of(peer.port()), e.commits ? (Ints{1, 2}) : (Ints{2}));

        rvi_free_handle(RVSQL_HANDLE_STMT, a_stmt);
        rvi_logout(con);
        rvi_free_handle(RVSQL_HANDLE_DBC, con);
        rvi_free_handle(RVSQL_HANDLE_ENV, env);
    }
}

class LostTranEndThreads : public svctest::SvcModule {};

TEST_F(LostTranEndThreads, WorkOfAnotherThreadAfterTheEndOfALostTransactionIsStored)
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        GTEST_SKIP() << "libcrypto not loaded: no login";
    const Ending endings[] = {
        {"rvi_rollback", false, nullptr, [](rhenv, rhcon c, rhstmt) { return rvi_rollback(c); }},
        {"rvi_commit", false, nullptr, [](rhenv, rhcon c, rhstmt) { return rvi_commit(c); }},
        {"SQL ROLLBACK", false, nullptr,
         [](rhenv, rhcon, rhstmt s) { return rvi_exec_direct(s, "rollback"); }},
        {"rvi_end_tran rollback over the environment", false, nullptr,
         [](rhenv e, rhcon, rhstmt) { return rvi_end_tran(RVSQL_HANDLE_ENV, e, 1); }},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        auto a = std::make_unique<peertest::Peer>(peertest::base_options());
        peertest::Peer b(peertest::base_options());
        ASSERT_TRUE(a->ok() && b.ok());
        start("svc=(" + addr(a->port()) + "," + addr(b.port()) +
              ")\n[svc]\nAUTO_RECONNECT=(1)\nEP_SELECTION=(1)\nSWITCH_TIMES=(1)\nSWITCH_INTERVAL=(0)\n");
        rhenv env = nullptr;
        rhcon con = nullptr;
        rhstmt a_stmt = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_login(con, "svc", "SYSDBA", "pass word 9"), RVSQL_SUCCESS)
            << first_text(RVSQL_HANDLE_DBC, con);
        ASSERT_EQ(run(con, "create table t(a integer)"), RVSQL_SUCCESS);
        {
            rhcon on_b = nullptr;
            ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &on_b), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_login(on_b, addr(b.port()).c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
            ASSERT_EQ(run(on_b, "create table t(a integer)"), RVSQL_SUCCESS);
            rvi_logout(on_b);
            rvi_free_handle(RVSQL_HANDLE_DBC, on_b);
        }
        ASSERT_EQ(rvi_set_con_attr(con, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0),
                  RVSQL_SUCCESS);
        ASSERT_EQ(run(con, "insert into t values(1)"), RVSQL_SUCCESS) << "the work lost with the session";
        a.reset();
        // The next request, the statement's allocation or its execution, meets the loss.
        rhstmt probe = nullptr;
        if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &probe) == RVSQL_SUCCESS)
            EXPECT_EQ(rvi_exec_direct(probe, "select 1"), RVSQL_ERROR) << "meets the loss";
        else
            ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &probe), RVSQL_SUCCESS);
        rvi_free_handle(RVSQL_HANDLE_STMT, probe);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &a_stmt), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_exec_direct(a_stmt, "insert into t values(2)"), RVSQL_ERROR) << "refused while lost";
        EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_STMT, a_stmt), RVI_ERR_TRANSACTION_UNKNOWN);

        // rvi_commit rolls the lost transaction back and says so.
        EXPECT_EQ(end_with_work_between(e, env, con, a_stmt, 3),
                  std::string(e.name) == "rvi_commit" ? RVSQL_ERROR : RVSQL_SUCCESS);
        EXPECT_EQ(rvi_commit(con), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con);
        EXPECT_EQ(rows_of(b.port()), Ints{3});

        rvi_free_handle(RVSQL_HANDLE_STMT, a_stmt);
        rvi_logout(con);
        rvi_free_handle(RVSQL_HANDLE_DBC, con);
        rvi_free_handle(RVSQL_HANDLE_ENV, env);
    }
}

} // namespace

} // namespace rvi_t_tsan_tran_end_peer_test

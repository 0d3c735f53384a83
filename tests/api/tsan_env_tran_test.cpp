// The transaction end over a whole environment beside the other threads of the application:
// while it waits for a connection whose channel a long query holds, a cancel of that query, a
// new connection's login and the other connections go on at once; and logins and logouts on
// other threads are never disturbed by it: every login answers plain success.

#include "login_fixture.h"

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_env_tran_test { // own names: the test programs are unity builds

namespace {

using apitest::Odd;
using std::chrono::seconds;

constexpr int32_t kPeerCancelled = -6815;
const char* const kPassword = "pass word 9";
const char* const kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

bool ok(int16_t rc)
{
    return rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO;
}

int32_t first_code(int16_t type, void* h)
{
    int32_t native = 0;
    if (rvi_get_diag_rec(type, h, 1, &native, nullptr, 0, nullptr) != RVSQL_SUCCESS)
        return 0;
    return native;
}

int32_t record_count(int16_t type, void* h)
{
    int32_t n = -1;
    rvi_get_diag_field(type, h, 0, RVSQL_DIAG_NUMBER, &n, 0, nullptr);
    return n;
}

class EnvTran : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        rvi::peer::peer_options o = peertest::base_options();
        // The endless query's own end: before the mend the test waits this long, and no longer.
        o.stmt_timeout_ms = 20000;
        o.session_ids = true; // a cancel names the running session
        peer_ = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(peer_->ok());
        server_ = "127.0.0.1:" + std::to_string(peer_->port());
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        for (rhcon c : cons_) {
            rvi_logout(c);
            rvi_free_handle(RVSQL_HANDLE_DBC, c);
        }
        if (env_ != nullptr)
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env_), RVSQL_SUCCESS);
    }

    // A connection logged in on the environment, released by the fixture.
    rhcon connect()
    {
        rhcon c = nullptr;
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &c), RVSQL_SUCCESS);
        if (c == nullptr)
            return nullptr;
        cons_.push_back(c);
        EXPECT_EQ(rvi_login(c, server_.c_str(), "SYSDBA", kPassword), RVSQL_SUCCESS);
        return c;
    }

    std::unique_ptr<peertest::Peer> peer_;
    std::string server_;
    rhenv env_ = nullptr;
    std::vector<rhcon> cons_;
};

TEST_F(EnvTran, ACancelAndANewLoginDoNotWaitForAnEnvironmentWideRollback)
{
    rhcon c1 = connect();
    rhcon c2 = connect();
    ASSERT_FALSE(HasFailure());
    rhstmt s1 = nullptr, s2 = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, c1, &s1), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, c2, &s2), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s2, "CREATE TABLE env_tran_t(a INTEGER)"), RVSQL_SUCCESS);
    for (rhcon c : {c1, c2})
        ASSERT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0),
                  RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s2, "INSERT INTO env_tran_t VALUES (1)"), RVSQL_SUCCESS); // open on c2

    // Each call on a thread of its own that sets its result, then its flag; a thread still
    // running when the test leaves fails the run at its join's deadline instead of hanging it.
    struct Call {
        std::atomic<bool> done{false};
        int16_t rc = -99;
        bool within(seconds limit)
        {
            return rvi_test::wait_for([this] { return done.load(); }, limit);
        }
    };
    // Thread A: the query that holds c1's channel until it is cancelled.
    const uint64_t before = rvi::peer::peer_get_stats(peer_->srv()).requests;
    Call query, rollback, login, cancel;
    rvi_test::DeadlineThread query_thread([&] {
        query.rc = rvi_exec_direct(s1, kEndless);
        query.done.store(true);
    });
    ASSERT_TRUE(rvi_test::wait_for([&] { return rvi::peer::peer_get_stats(peer_->srv()).requests > before; },
                                   seconds(10)))
        << "the query never reached the peer";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Thread B: the environment-wide rollback, which waits for c1's channel.
    rvi_test::DeadlineThread rollback_thread([&] {
        rollback.rc = rvi_end_tran(RVSQL_HANDLE_ENV, env_, RVSQL_ROLLBACK);
        rollback.done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // A new connection of the environment is allocated and logged in meanwhile.
    rhcon c3 = nullptr;
    rvi_test::DeadlineThread login_thread([&] {
        login.rc = rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &c3);
        if (login.rc == RVSQL_SUCCESS)
            login.rc = rvi_login(c3, server_.c_str(), "SYSDBA", kPassword);
        login.done.store(true);
    });
    EXPECT_TRUE(login.within(seconds(10))) << "the login waited for the rollback";
    EXPECT_FALSE(query.done.load()) << "the query ended before the cancel";
    EXPECT_FALSE(rollback.done.load()) << "the rollback did not wait for c1";

    // The cancel reaches the server at once and stops the query.
    rvi_test::DeadlineThread cancel_thread([&] {
        cancel.rc = rvi_cancel(s1);
        cancel.done.store(true);
    });
    EXPECT_TRUE(cancel.within(seconds(10))) << "the cancel waited for the rollback";
    ASSERT_TRUE(query.within(seconds(30))) << "the query never ended";
    ASSERT_TRUE(cancel.within(seconds(30))) << "the cancel never ended";
    EXPECT_EQ(cancel.rc, RVSQL_SUCCESS);
    EXPECT_EQ(query.rc, RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1), kPeerCancelled) << "ended by its time limit, not the cancel";
    ASSERT_TRUE(rollback.within(seconds(30))) << "the rollback never ended";
    EXPECT_EQ(rollback.rc, RVSQL_SUCCESS);
    EXPECT_EQ(record_count(RVSQL_HANDLE_ENV, env_), 0);
    ASSERT_TRUE(login.within(seconds(30))) << "the login never ended";
    ASSERT_EQ(login.rc, RVSQL_SUCCESS);
    cons_.push_back(c3);

    // c2's insert went with the rollback; every connection works on.
    ASSERT_EQ(rvi_exec_direct(s2, "SELECT count(*) FROM env_tran_t"), RVSQL_SUCCESS);
    ulength got = 0;
    ASSERT_EQ(rvi_fetch(s2, &got), RVSQL_SUCCESS);
    int32_t n = -1;
    slength ind = 0;
    ASSERT_EQ(rvi_get_data(s2, 1, RVSQL_C_SLONG, &n, sizeof n, &ind), RVSQL_SUCCESS);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(rvi_close_cursor(s2), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec_direct(s1, "SELECT 1"), RVSQL_SUCCESS);
    rhstmt s3 = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, c3, &s3), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec_direct(s3, "SELECT 1"), RVSQL_SUCCESS);
}

// One thread's rounds: a connection of its own from allocation to release, with a transaction
// of its own table, each call answering as it would alone.
void rounds(rhenv env, const std::string& server, int t, int n, Odd& odd)
{
    const std::string table = "env_login_t" + std::to_string(t);
    for (int i = 0; i < n; ++i) {
        const std::string at = "thread " + std::to_string(t) + " round " + std::to_string(i) + ": ";
        rhcon c = nullptr;
        if (rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &c) != RVSQL_SUCCESS) {
            odd.note(at + "no connection");
            return;
        }
        int16_t rc = rvi_set_con_attr(c, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0);
        if (rc != RVSQL_SUCCESS)
            odd.note(at + "autocommit answered " + std::to_string(rc));
        rc = rvi_login(c, server.c_str(), "SYSDBA", kPassword);
        if (rc != RVSQL_SUCCESS || record_count(RVSQL_HANDLE_DBC, c) != 0)
            odd.note(at + "login answered " + std::to_string(rc) + " with " +
                     std::to_string(record_count(RVSQL_HANDLE_DBC, c)) + " records, the first " +
                     std::to_string(first_code(RVSQL_HANDLE_DBC, c)));
        if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) {
            rhstmt s = nullptr;
            if (rvi_alloc_handle(RVSQL_HANDLE_STMT, c, &s) == RVSQL_SUCCESS) {
                rc = rvi_exec_direct(
                    s, ("INSERT INTO " + table + " VALUES (" + std::to_string(i) + ")").c_str());
                if (!ok(rc))
                    odd.note(at + "insert answered " + std::to_string(rc) + ", " +
                             std::to_string(first_code(RVSQL_HANDLE_STMT, s)));
                rc = rvi_exec_direct(s, ("SELECT count(*) FROM " + table).c_str());
                if (!ok(rc))
                    odd.note(at + "select answered " + std::to_string(rc));
                rvi_close_cursor(s);
                rvi_free_handle(RVSQL_HANDLE_STMT, s);
            } else {
                odd.note(at + "no statement");
            }
            rc = rvi_commit(c);
            if (rc != RVSQL_SUCCESS)
                odd.note(at + "commit answered " + std::to_string(rc));
            rc = rvi_logout(c);
            if (rc != RVSQL_SUCCESS)
                odd.note(at + "logout answered " + std::to_string(rc));
        }
        rc = rvi_free_handle(RVSQL_HANDLE_DBC, c);
        if (rc != RVSQL_SUCCESS)
            odd.note(at + "free answered " + std::to_string(rc));
    }
}

TEST_F(EnvTran, LoginsAndLogoutsOnOtherThreadsAreNotDisturbedByEnvironmentWideEnds)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    {
        rhcon setup = connect();
        ASSERT_NE(setup, nullptr);
        rhstmt s = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, setup, &s), RVSQL_SUCCESS);
        for (int t = 0; t < kThreads; ++t)
            ASSERT_EQ(
                rvi_exec_direct(s, ("CREATE TABLE env_login_t" + std::to_string(t) + "(a INTEGER)").c_str()),
                RVSQL_SUCCESS);
        rvi_free_handle(RVSQL_HANDLE_STMT, s);
    }
    Odd odd, ender_odd;
    std::atomic<bool> stop{false};
    std::atomic<int> ends{0};
    {
        // The environment-wide ends: each meets connections in every state, and ends the
        // transactions of those logged in; none of them fails.
        rvi_test::DeadlineThread ender([&] {
            for (int i = 0; !stop.load(); ++i) {
                const int16_t rc =
                    rvi_end_tran(RVSQL_HANDLE_ENV, env_, i % 2 == 0 ? RVSQL_COMMIT : RVSQL_ROLLBACK);
                if (rc != RVSQL_SUCCESS)
                    ender_odd.note("environment-wide end answered " + std::to_string(rc) + ", " +
                                   std::to_string(first_code(RVSQL_HANDLE_ENV, env_)));
                ends.fetch_add(1);
            }
        });
        std::vector<rvi_test::DeadlineThread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] { rounds(env_, server_, t, kRounds, odd); });
        for (rvi_test::DeadlineThread& th : threads)
            th.join(seconds(240));
        stop.store(true);
        ender.join(seconds(60));
    }
    EXPECT_EQ(odd.count.load(), 0) << odd.first;
    EXPECT_EQ(ender_odd.count.load(), 0) << ender_odd.first;
    EXPECT_GT(ends.load(), 0);
    EXPECT_EQ(rvi_end_tran(RVSQL_HANDLE_ENV, env_, RVSQL_COMMIT), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_tsan_env_tran_test

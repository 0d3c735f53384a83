// rvi_cancel against a frozen server: the protocol peer runs as a program of its own and is
// stopped (SIGSTOP) while a statement of the session waits for its answer, so that the cancel's
// own connection is taken by the server's system and then never answered.  The cancel is
// bounded as a login is: with the connection's login time-out (1 s here) it answers RVSQL_ERROR
// with RVI_ERR_NETWORK on the statement within the time-out and a small slack, without one within
// its own bound of 10 s; and rvi_kill_con of the connection breaks the cancel's connection off at
// once, with the statement's request.  The order of the steps is seen, not slept for: the statement's request
// lying unread in the frozen server's socket, then the cancel's startup request beside it
// (the system's table of TCP sockets).  Run under TSan and ASan.

#include "login_fixture.h"

#include "peer/peer_child.h"
#include "rvi.h"
#include "support/deadline_thread.h"
#include "support/first_code.h"
#include "support/tcp_table.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>

namespace rvi_t_tsan_cancel_frozen_peer_test { // own names: the test programs are unity builds

namespace {

using Clock = std::chrono::steady_clock;
using rvi_test::DeadlineThread;
using rvi_test::first_code;
using rvi_test::wait_for;
using std::chrono::milliseconds;

const char* const kUser = "SYSDBA";
const char* const kPassword = "pass word 9";
constexpr std::chrono::seconds kLimit(30);
constexpr milliseconds kSlack(1500);

int64_t ms_since(Clock::time_point t0)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
}

// Connections of the server holding a request it has not read.
size_t unread_on(uint16_t port)
{
    size_t n = 0;
    for (const rvi_test::TcpRow& r : rvi_test::served_on(port))
        n += r.rx_queue > 0 ? 1 : 0;
    return n;
}

class FrozenCancel : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        std::string err;
        ASSERT_EQ(rvi::peer::peer_child_start(
                      {"--user", std::string(kUser) + ":" + kPassword, "--session-ids"}, 20000, &peer_, &err),
                  0)
            << err;
        const std::string server = "127.0.0.1:" + std::to_string(peer_.port);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_login(con_, server.c_str(), kUser, kPassword), RVSQL_SUCCESS)
            << rvi_test::first_text(RVSQL_HANDLE_DBC, con_);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st_), RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        if (peer_.pid > 0)
            kill(peer_.pid, SIGCONT);
        exec_.reset();
        apitest::close_session(st_, con_);
        if (env_ != nullptr)
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env_), RVSQL_SUCCESS);
        if (peer_.pid > 0)
            rvi::peer::peer_child_stop(&peer_, 5000);
    }
    // The server stopped, and a statement on another thread whose request lies unread in its
    // socket: the statement waits for an answer that does not come.
    void freeze_with_a_statement_in_flight()
    {
        ASSERT_EQ(kill(peer_.pid, SIGSTOP), 0);
        ASSERT_TRUE(wait_for([&] { return stopped(); }, kLimit)) << "the server did not stop";
        exec_.emplace([this] { exec_rc_.store(rvi_exec_direct(st_, "SELECT 1")); });
        ASSERT_TRUE(wait_for([&] { return unread_on(peer_.port) >= 1; }, kLimit))
            << "no request reached the server";
    }
    bool stopped() const
    {
        std::ifstream f("/proc/" + std::to_string(peer_.pid) + "/stat");
        std::string pid, comm, state;
        f >> pid >> comm >> state;
        return state == "T";
    }

    rvi::peer::peer_child peer_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    rhstmt st_ = nullptr;
    std::atomic<srint2> exec_rc_{-99};
    std::optional<DeadlineThread> exec_;
};

// The connection's login time-out bounds the cancel's connection: the cancel answers with its
// record within it.  The statement still waits; a kill ends it.
TEST_F(FrozenCancel, TheCancelEndsWithTheLoginTimeOut)
{
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<rpointer>(1), 0),
              RVSQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(freeze_with_a_statement_in_flight());
    std::atomic<srint2> rc{-99};
    std::atomic<int64_t> took{-1};
    const auto t0 = Clock::now();
    DeadlineThread cancel([&] {
        rc.store(rvi_cancel(st_));
        took.store(ms_since(t0));
    });
    cancel.join(kLimit);
    std::printf("the cancel against the frozen server returned after %lld ms: %s\n",
                static_cast<long long>(took.load()), rvi_test::first_text(RVSQL_HANDLE_STMT, st_).c_str());
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st_), RVI_ERR_NETWORK);
    EXPECT_GE(took.load(), 950);
    EXPECT_LE(took.load(), 1000 + kSlack.count());
    EXPECT_EQ(exec_rc_.load(), -99) << "the statement still waits for its answer";
    EXPECT_EQ(rvi_kill_con(con_), RVSQL_SUCCESS);
    exec_->join(kLimit);
    EXPECT_EQ(exec_rc_.load(), RVSQL_ERROR);
}

// With no login time-out the cancel's connection has a bound of its own: 10 s.
TEST_F(FrozenCancel, WithoutALoginTimeOutTheCancelEndsWithinItsOwnBound)
{
    ASSERT_NO_FATAL_FAILURE(freeze_with_a_statement_in_flight());
    std::atomic<srint2> rc{-99};
    std::atomic<int64_t> took{-1};
    const auto t0 = Clock::now();
    DeadlineThread cancel([&] {
        rc.store(rvi_cancel(st_));
        took.store(ms_since(t0));
    });
    cancel.join(kLimit);
    std::printf("without a login time-out the cancel returned after %lld ms\n", static_cast<long long>(took.load()));
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st_), RVI_ERR_NETWORK);
    EXPECT_GE(took.load(), 9950);
    EXPECT_LE(took.load(), 10000 + kSlack.count());
    EXPECT_EQ(rvi_kill_con(con_), RVSQL_SUCCESS);
    exec_->join(kLimit);
}

// With no login time-out the cancel's own bound (10 s) would hold it; a kill of the connection
// breaks its connection off at once, with the statement's request.
TEST_F(FrozenCancel, AKillBreaksTheCancelsConnection)
{
    ASSERT_NO_FATAL_FAILURE(freeze_with_a_statement_in_flight());
    std::atomic<srint2> rc{-99};
    std::atomic<int64_t> ended{-1};
    const auto t0 = Clock::now();
    DeadlineThread cancel([&] {
        rc.store(rvi_cancel(st_));
        ended.store(ms_since(t0));
    });
    ASSERT_TRUE(wait_for([&] { return unread_on(peer_.port) >= 2; }, kLimit))
        << "the cancel's startup never reached the server";
    const int64_t killed_at = ms_since(t0);
    EXPECT_EQ(rvi_kill_con(con_), RVSQL_SUCCESS);
    cancel.join(kLimit);
    exec_->join(kLimit);
    std::printf("the kill came %lld ms into the cancel, which returned %lld ms after it: %s\n",
                static_cast<long long>(killed_at), static_cast<long long>(ended.load() - killed_at),
                rvi_test::first_text(RVSQL_HANDLE_STMT, st_).c_str());
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    EXPECT_GE(ended.load(), killed_at) << "the cancel was still waiting when the kill came";
    EXPECT_LE(ended.load() - killed_at, kSlack.count());
    EXPECT_EQ(exec_rc_.load(), RVSQL_ERROR);
    // The cancel's record is on the statement, after the statement's own (RVI_ERR_NETWORK too).
    srint4 code = 0;
    srint2 n = 0;
    bool network = false;
    for (srint2 i = 1; rvi_get_diag_rec(RVSQL_HANDLE_STMT, st_, i, &code, nullptr, 0, &n) != RVSQL_NO_DATA;
         ++i)
        network = network || code == RVI_ERR_NETWORK;
    EXPECT_TRUE(network) << rvi_test::first_text(RVSQL_HANDLE_STMT, st_);
}

} // namespace

} // namespace rvi_t_tsan_cancel_frozen_peer_test

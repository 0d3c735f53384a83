// What a connection's statements and a second thread see when the session goes: after a call
// lost the session (-70019) every call on the connection's statements answers
// RVSQL_INVALID_HANDLE and leaves their records as they were; rvi_kill_con from another thread
// waits for the call in flight on the connection to return, while rvi_cancel returns at once.
// Against protocol peers that close the connection or answer late on purpose.  Run under
// ThreadSanitizer too.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace rvi_t_tsan_session_loss_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using rvi_test::wait_for;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kLimit(30);

rvi::peer::peer_options with_fault(const std::string& spec)
{
    rvi::peer::peer_options o = peertest::base_options();
    o.session_ids = true; // a cancel names the session
    rvi::peer::peer_fault f;
    std::string err;
    EXPECT_EQ(rvi::peer::peer_fault_parse(spec, &f, &err), 0) << err;
    o.faults.push_back(f);
    return o;
}

// The records of a handle: their count, and the code of the first (0 without one).
int32_t rec_count(srint2 kind, rhandle h)
{
    srint4 n = -1;
    return rvi_get_diag_field(kind, h, 0, RVSQL_DIAG_NUMBER, &n, 0, nullptr) == RVSQL_SUCCESS ? n : -1;
}
int32_t first_code(srint2 kind, rhandle h)
{
    srint4 native = 0;
    urbyte text[512];
    srint2 len = 0;
    return rvi_get_diag_rec(kind, h, 1, &native, text, sizeof text, &len) == RVSQL_SUCCESS ? native : 0;
}

class SessionLoss : public ::testing::Test {
  protected:
    void start(const std::string& fault)
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        peer_ = std::make_unique<peertest::Peer>(with_fault(fault));
        ASSERT_TRUE(peer_->ok());
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        const std::string server = "127.0.0.1:" + std::to_string(peer_->port());
        ASSERT_EQ(rvi_login(con_, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS); // requests 1, 2
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st_), RVSQL_SUCCESS);          // 3
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st2_), RVSQL_SUCCESS);         // 4
        conn_no_ = rvi::peer::peer_get_stats(peer_->srv()).connections;
        base_ = requests();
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
    // Requests of the test's connection in the peer's log.
    size_t requests()
    {
        size_t n = 0;
        for (const auto& r : rvi::peer::peer_get_commands(peer_->srv()))
            n += r.conn == conn_no_ ? 1 : 0;
        return n;
    }
    // Every call on a statement after its session went: RVSQL_INVALID_HANDLE, the records of
    // the statement (count, first code) as they were.
    void expect_statements_dead(rhstmt st, int32_t count, int32_t code)
    {
        ulength rows = 0;
        srint2 cols = -1;
        slength row_count = -1;
        srint4 attr_len = 0;
        urbyte buf[16];
        slength ind = 0;
        const struct Call {
            const char* name;
            std::function<srint2()> run;
        } calls[] = {
            {"exec_direct", [&] { return rvi_exec_direct(st, "select 1"); }},
            {"prepare", [&] { return rvi_prepare(st, "select 1"); }},
            {"fetch", [&] { return rvi_fetch(st, &rows); }},
            {"number_columns", [&] { return rvi_number_columns(st, &cols); }},
            {"number_params", [&] { return rvi_number_params(st, &cols); }},
            {"get_stmt_attr", [&] { return rvi_get_stmt_attr(st, RVSQL_ATTR_MAX_ROWS, &rows, 8, &attr_len); }},
            {"row_count", [&] { return rvi_row_count(st, &row_count); }},
            {"get_data", [&] { return rvi_get_data(st, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind); }},
            {"close_cursor", [&] { return rvi_close_cursor(st); }},
        };
        for (const Call& c : calls) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.run(), RVSQL_INVALID_HANDLE);
            EXPECT_EQ(rec_count(RVSQL_HANDLE_STMT, st), count) << "no new record";
            EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st), code);
        }
    }
    std::unique_ptr<peertest::Peer> peer_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    rhstmt st_ = nullptr;
    rhstmt st2_ = nullptr;
    uint64_t conn_no_ = 0;
    size_t base_ = 0; // the log's requests of the connection after the set-up
};

TEST_F(SessionLoss, StatementsAnswerInvalidHandleWithoutARecordOnceACallLostTheSession)
{
    start("close@5");
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(rvi_exec_direct(st_, "select 1"), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st_), RVI_ERR_NETWORK);
    EXPECT_EQ(rec_count(RVSQL_HANDLE_STMT, st_), 1);
    expect_statements_dead(st_, 1, RVI_ERR_NETWORK);
    expect_statements_dead(st2_, 0, 0);
    // The connection itself stays a handle: its calls say the session is not open.
    EXPECT_EQ(rvi_commit(con_), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
    rhstmt st3 = nullptr;
    EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st3), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
    // The dead statements can still be freed; a freed one is no handle at all.
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st2_), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st2_), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi::peer::peer_get_stats(peer_->srv()).connections, conn_no_) << "no new session was sought";
}

// The late answer of the sixth request holds a call for kHold: rvi_cancel from another thread
// returns while the call still waits; rvi_kill_con waits for the call's answer, then drops the
// session under the statements.  The call held is the liveness probe, which needs nothing of the
// session once its answer is in: an execution goes on reading the session's records after its
// exchange, while the kill is already freeing them.
TEST_F(SessionLoss, KillWaitsForTheRequestInFlightWhileCancelReturnsAtOnce)
{
    constexpr auto kHold = std::chrono::milliseconds(5000);
    start("late@6:" + std::to_string(kHold.count()));
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(rvi_exec_direct(st2_, "create table t(a integer)"), RVSQL_SUCCESS); // request 5
    std::atomic<bool> done{false};
    srint4 alive = -99;
    DeadlineThread call([&] {
        alive = rvi_con_is_active(con_); // request 6, answered late
        done.store(true);
    });
    ASSERT_TRUE(wait_for([&] { return requests() >= base_ + 2; }, kLimit)) << "the call never reached the peer";
    const Clock::time_point arrived = Clock::now();

    EXPECT_EQ(rvi_cancel(st_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, st_);
    EXPECT_FALSE(done.load()) << "the cancel returned after the call it was made against";
    EXPECT_LT(Clock::now() - arrived, kHold);

    EXPECT_EQ(rvi_kill_con(con_), RVSQL_SUCCESS);
    EXPECT_GE(Clock::now() - arrived, kHold - std::chrono::milliseconds(500)) << "the kill did not wait";
    call.join(kLimit);
    EXPECT_EQ(alive, 1) << "the call got its answer whole";
    expect_statements_dead(st_, 0, 0);
    expect_statements_dead(st2_, 0, 0);
    EXPECT_EQ(rvi_commit(con_), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
}

} // namespace

} // namespace rvi_t_tsan_session_loss_peer_test

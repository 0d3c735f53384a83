// What a connection's statements and a second thread see when the session goes: after a call
// lost the session (-70019) every call on the connection's statements answers
// RVSQL_INVALID_HANDLE and leaves their records as they were; rvi_kill_con from another thread
// waits for the request in flight on the connection and for the calls in progress on its
// statements to return, while rvi_cancel returns at once.
// Against protocol peers that close the connection or answer late on purpose.  Run under
// ThreadSanitizer too.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "rvi_test_util.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_session_loss_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using rvi_test::wait_for;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kLimit(30);
// The peer times a late answer in whole milliseconds of the same clock: it may come up to one
// short of the pause after the request arrived.
constexpr std::chrono::milliseconds kPeerTick(1);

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
    // keep_released 0: a released statement is freed on the server at once.
    void start(const std::string& fault, srint4 keep_released = 1)
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        peer_ = std::make_unique<peertest::Peer>(with_fault(fault));
        ASSERT_TRUE(peer_->ok());
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_STMT_POOL, reinterpret_cast<rpointer>(keep_released), 0),
                  RVSQL_SUCCESS);
        server_ = "127.0.0.1:" + std::to_string(peer_->port());
        ASSERT_EQ(rvi_login(con_, server_.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS); // requests 1, 2
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st_), RVSQL_SUCCESS);          // 3
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st2_), RVSQL_SUCCESS);         // 4
        conn_no_ = rvi::peer::peer_get_stats(peer_->srv()).connections;
        base_ = requests();
    }
    void TearDown() override
    {
        rvitest::close_env_con(&env_, &con_);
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
    // The connection itself stays a handle: its calls say the session is not open, the
    // fast loader's too (a call with names, a whole message sent as it stands), with that
    // record alone.
    void expect_connection_not_open()
    {
        EXPECT_EQ(rvi_commit(con_), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
        rhstmt st3 = nullptr;
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st3), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
        urbyte area[64] = {};
        urint4 len = 9;
        EXPECT_EQ(rvi_fldr_get_col_info(con_, "SYSDBA", "T", area, sizeof area, &len, nullptr, nullptr),
                  RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
        EXPECT_EQ(rec_count(RVSQL_HANDLE_DBC, con_), 1);
        EXPECT_EQ(len, 0u);
        urbyte clear[64] = {0xFF, 0xFF, 0xFF, 0xFF, 56}; // CMD_FLDR_CLR, no body
        EXPECT_EQ(rvi_fldr_insert_direct(con_, clear, sizeof clear), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
        EXPECT_EQ(rec_count(RVSQL_HANDLE_DBC, con_), 1);
    }
    std::unique_ptr<peertest::Peer> peer_;
    std::string server_;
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
    expect_connection_not_open();
    // The dead statements can still be freed; a freed one is no handle at all.
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st2_), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st2_), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi::peer::peer_get_stats(peer_->srv()).connections, conn_no_) << "no new session was sought";
}

// The late answer of the sixth request holds a call for kHold: rvi_cancel from another thread
// returns while the call still waits; rvi_kill_con breaks the request off (it does not wait for
// the answer), the call returns with the failure, then the kill drops the session under the
// statements.  The call held is one on the connection itself, the liveness probe (calls on
// statements: KillDuringCall below).
TEST_F(SessionLoss, KillBreaksTheRequestInFlightWhileCancelReturnsAtOnce)
{
    constexpr auto kHold = std::chrono::milliseconds(5000);
    start("late@6:" + std::to_string(kHold.count()));
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(rvi_exec_direct(st2_, "create table t(a integer)"), RVSQL_SUCCESS); // request 5
    std::atomic<bool> done{false};
    srint4 alive = -99;
    // Taken before the request leaves, so that no answer can come sooner than kHold after it.
    const Clock::time_point sent = Clock::now();
    DeadlineThread call([&] {
        alive = rvi_con_is_active(con_); // request 6, answered late
        done.store(true);
    });
    ASSERT_TRUE(wait_for([&] { return requests() >= base_ + 2; }, kLimit)) << "the call never reached the peer";

    EXPECT_EQ(rvi_cancel(st_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, st_);
    EXPECT_FALSE(done.load()) << "the cancel returned after the call it was made against";

    EXPECT_EQ(rvi_kill_con(con_), RVSQL_SUCCESS);
    EXPECT_LT(Clock::now() - sent, kHold - kPeerTick) << "the kill waited for the answer";
    call.join(kLimit);
    EXPECT_EQ(alive, 0) << "the session's answer never came";
    expect_statements_dead(st_, 0, 0);
    expect_statements_dead(st2_, 0, 0);
    EXPECT_EQ(rvi_commit(con_), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
}

// A call on a statement runs on one thread, its request answered late, while another thread
// kills the connection.  The kill breaks the request off, and returns only once that call has
// returned: an execution, a fetch or the release of the statement reads the session's records
// (the server's version, read/write separation) on its way out, which the kill frees.  The call
// fails with RVI_ERR_NETWORK (a release still releases), the rows fetched before are the right
// ones, and the next call on its thread answers RVSQL_INVALID_HANDLE.  So does, at once, a call
// that a third thread begins on another statement while the kill runs.  Rows enough that, at
// the smallest fetch size, a fetch asks the server more than once.
struct KillCase {
    const char* name;
    int late;     // the request answered late: 7 the execution, 8 the first fetch that asks the server
    bool release; // the call is the release of the statement (request 7), not kept for reuse
};
void PrintTo(const KillCase& c, std::ostream* os)
{
    *os << c.name;
}

class KillDuringCall : public SessionLoss, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillDuringCall, KillReturnsOnlyAfterTheCallInProgress)
{
    constexpr auto kHold = std::chrono::milliseconds(3000);
    constexpr int kRows = 2000;
    const KillCase& c = GetParam();
    start("late@" + std::to_string(c.late) + ":" + std::to_string(kHold.count()), c.release ? 0 : 1);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(rvi_exec_direct(st2_, "CREATE TABLE t(a INTEGER, b VARCHAR(100))"), RVSQL_SUCCESS); // request 5
    const std::string fill = "INSERT INTO t SELECT x, printf('%0100d', x) FROM (WITH RECURSIVE c(x) AS "
                             "(SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                             std::to_string(kRows) + ") SELECT x FROM c)";
    ASSERT_EQ(rvi_exec_direct(st2_, fill.c_str()), RVSQL_SUCCESS); // 6
    ASSERT_GE(rvi_set_stmt_attr(st_, RVSQL_ATTR_FETCH_KIB, reinterpret_cast<rpointer>(32), 0), RVSQL_SUCCESS);
    srint4 a = 0;
    char b[101] = {};
    ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_SLONG, &a, sizeof a, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 2, RVSQL_C_CHAR, b, sizeof b, nullptr), RVSQL_SUCCESS);

    // Taken before the held request leaves, so that no answer can come sooner than kHold after it.
    const Clock::time_point sent = Clock::now();
    std::atomic<int> returned{0}; // calls of the worker that have returned
    srint2 exec_rc = -99, last_rc = -99;
    int fetched = 0;
    bool rows_right = true;
    DeadlineThread worker([&] {
        if (c.release) {
            exec_rc = rvi_free_handle(RVSQL_HANDLE_STMT, st_); // request 7
            returned.fetch_add(1);
            return;
        }
        exec_rc = rvi_exec_direct(st_, "SELECT a, b FROM t ORDER BY a"); // request 7
        returned.fetch_add(1);
        if (exec_rc != RVSQL_SUCCESS)
            return;
        ulength n = 0;
        for (;;) {
            last_rc = rvi_fetch(st_, &n);
            returned.fetch_add(1);
            if (last_rc != RVSQL_SUCCESS)
                break;
            ++fetched;
            char want[101];
            snprintf(want, sizeof want, "%0100d", fetched);
            rows_right = rows_right && n == 1 && a == fetched && strcmp(b, want) == 0;
        }
    });
    ASSERT_TRUE(wait_for([&] { return requests() >= base_ + static_cast<size_t>(c.late) - 4; }, kLimit))
        << "the call never reached the peer";
    const int before = returned.load();

    std::atomic<bool> killing{false};
    srint2 bystander_rc = -99;
    DeadlineThread bystander([&] {
        if (!wait_for([&] { return killing.load(); }, kLimit))
            return;
        bystander_rc = rvi_exec_direct(st2_, "SELECT a FROM t");
    });
    killing.store(true);
    EXPECT_EQ(rvi_kill_con(con_), RVSQL_SUCCESS);
    EXPECT_GT(returned.load(), before) << "the kill returned before the call in progress";
    EXPECT_LT(Clock::now() - sent, kHold - kPeerTick) << "the kill waited for the answer";
    worker.join(kLimit);
    bystander.join(kLimit);
    // Refused at once when it began after the kill closed the statements, or its request refused
    // unsent when it was already waiting for the channel: never sent.
    EXPECT_TRUE(bystander_rc == RVSQL_INVALID_HANDLE || bystander_rc == RVSQL_ERROR) << bystander_rc;
    const int32_t by_count = rec_count(RVSQL_HANDLE_STMT, st2_);
    const int32_t by_code = first_code(RVSQL_HANDLE_STMT, st2_);
    EXPECT_EQ(by_count, bystander_rc == RVSQL_ERROR ? 1 : 0) << "the refusal's record, or none";

    if (c.release) {
        EXPECT_EQ(exec_rc, RVSQL_SUCCESS);
        EXPECT_EQ(returned.load(), before + 1);
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st_), RVSQL_INVALID_HANDLE) << "released whole";
    } else {
        const srint2 broken = c.late == 7 ? exec_rc : last_rc;
        EXPECT_EQ(broken, RVSQL_ERROR) << "the call in flight";
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st_), RVI_ERR_NETWORK);
        EXPECT_TRUE(rows_right) << fetched << " rows";
        EXPECT_LT(fetched, kRows) << "every row came before the kill";
        if (c.late == 8) {
            EXPECT_EQ(exec_rc, RVSQL_SUCCESS);
            EXPECT_GT(fetched, 0) << "the rows of the execution's answer";
        }
        EXPECT_EQ(returned.load(), before + 1) << "the call in flight, broken off";
        expect_statements_dead(st_, 1, RVI_ERR_NETWORK);
    }
    expect_statements_dead(st2_, by_count, by_code);
    expect_connection_not_open();

    // The next login of the connection has statements again.
    rhstmt st3 = nullptr;
    ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_login(con_, server_.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st3), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec_direct(st3, "SELECT a FROM t"), RVSQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(InFlight, KillDuringCall,
                         ::testing::Values(KillCase{"execution", 7, false}, KillCase{"fetch", 8, false},
                                           KillCase{"release", 7, true}),
                         [](const ::testing::TestParamInfo<KillCase>& i) {
                             return std::string(i.param.name);
                         });

} // namespace

} // namespace rvi_t_tsan_session_loss_peer_test

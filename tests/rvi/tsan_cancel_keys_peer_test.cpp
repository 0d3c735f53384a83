// The keys rvi_cancel logs in with, against the logins and logouts of their connection: a copy
// taken while the connection logs in and out, and fails to, is the whole of a complete session's
// keys or none, never one half wiped; a cancel made while a logout waits for the statement it
// cancels reaches the server with the session's keys, the logout then ends and leaves no keys,
// and the connection logs in again.

#include "peer/peer_client.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "support/deadline_thread.h"

#include "crypto/cyt_lib.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace rvi_t_tsan_cancel_keys_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using rvi_test::wait_for;

constexpr const char* kPassword = "pass word 9";
constexpr std::chrono::seconds kLimit(30);

bool have_crypto()
{
    return cyt_lib.handle != nullptr && cyt_lib.load_error == 0;
}

TEST(CancelKeys, ACopyIsAWholeSessionsKeysOrNoneWhileTheConnectionLogsInAndOut)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded: no login";
    peertest::Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    const std::string server = "127.0.0.1:" + std::to_string(peer.port());
    rhenv env = nullptr;
    rhcon h = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_con(env, &h), RVSQL_SUCCESS);
    auto* con = static_cast<rvi_con*>(h);

    std::atomic<bool> stop{false};
    std::atomic<long> whole{0}, none{0}, torn{0};
    DeadlineThread reader([&] {
        rvi_key_info k;
        while (!stop.load()) {
            if (rvi_msg_cancel_keys(con, 0, &k) != 0) {
                ++none;
                continue;
            }
            const bool ok = strcmp(k.user, "SYSDBA") == 0 && strcmp(k.password, kPassword) == 0 &&
                            k.port_no == peer.port();
            ++(ok ? whole : torn);
            explicit_bzero(&k, sizeof k);
        }
    });
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round % 5 == 4)
            EXPECT_EQ(rvi_login(h, server.c_str(), "SYSDBA", "not the password"), RVSQL_ERROR);
        ASSERT_EQ(rvi_login(h, server.c_str(), "SYSDBA", kPassword), RVSQL_SUCCESS);
        // The reader has taken a copy of this session's keys before the logout drops them.
        const long before = whole.load();
        EXPECT_TRUE(wait_for([&] { return whole.load() > before; }, kLimit)) << "no copy while logged in";
        ASSERT_EQ(rvi_logout(h), RVSQL_SUCCESS);
    }
    const long none_before = none.load();
    EXPECT_TRUE(wait_for([&] { return none.load() > none_before; }, kLimit)) << "a copy after the logout";
    stop.store(true);
    reader.join(kLimit);
    EXPECT_EQ(torn.load(), 0) << "copies of keys half wiped";
    EXPECT_EQ(con->cancel_keys_set, 0);
    EXPECT_EQ(rvi_free_con(h), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
}

// Runs until the peer stops it: its time limit (20 s, well within kLimit) or a cancel.
constexpr const char* kSlowQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

TEST(CancelKeys, ACancelWhileTheLogoutWaitsForTheStatementReachesTheServer)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded: no login";
    rvi::peer::peer_options o = peertest::base_options();
    o.session_ids = true;      // a cancel names the session
    o.stmt_timeout_ms = 20000; // the slow query's own end, long after any cancel
    peertest::Peer peer(o);
    ASSERT_TRUE(peer.ok());
    auto stats = [&] { return rvi::peer::peer_get_stats(peer.srv()); };
    const std::string server = "127.0.0.1:" + std::to_string(peer.port());
    rhenv env = nullptr;
    rhcon con = nullptr;
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_con(env, &con), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_login(con, server.c_str(), "SYSDBA", kPassword), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st), RVSQL_SUCCESS);

    const auto started = std::chrono::steady_clock::now();
    const uint64_t requests = stats().requests;
    std::atomic<int> run_rc{1}, cancel_rc{1}, logout_rc{1};
    DeadlineThread run([&] { run_rc = rvi_exec_direct(st, kSlowQuery); });
    ASSERT_TRUE(wait_for([&] { return stats().requests > requests; }, kLimit)) << "the query never left";
    // The cancel's own connection reached the server: the cancel is past its statement's check
    // and has copied the keys; the logout begins while it logs in there.
    const uint64_t conns = stats().connections;
    DeadlineThread cancel([&] { cancel_rc = rvi_cancel(st); });
    ASSERT_TRUE(wait_for([&] { return stats().connections > conns; }, kLimit)) << "no cancel connection";
    DeadlineThread out([&] { logout_rc = rvi_logout(con); });
    run.join(kLimit);
    cancel.join(kLimit);
    out.join(kLimit);
    EXPECT_EQ(run_rc.load(), RVSQL_ERROR) << "the query was not cancelled";
    EXPECT_EQ(cancel_rc.load(), RVSQL_SUCCESS);
    EXPECT_EQ(logout_rc.load(), RVSQL_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15))
        << "the query ran to its end";

    EXPECT_EQ(rvi_cancel(st), RVSQL_INVALID_HANDLE) << "a statement of the ended session";
    auto* c = static_cast<rvi_con*>(con);
    EXPECT_EQ(c->cancel_keys_set, 0);
    rvi_key_info k;
    EXPECT_EQ(rvi_msg_cancel_keys(c, 0, &k), -1);
    ASSERT_EQ(rvi_login(con, server.c_str(), "SYSDBA", kPassword), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec_direct(st, "SELECT 1"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_con(con), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_tsan_cancel_keys_peer_test

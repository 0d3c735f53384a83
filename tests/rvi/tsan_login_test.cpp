// Logins under threads: every thread logs in and out on its own connection of one shared
// environment, again and again, against one peer; the module's service list, server-list
// cache and address seed, the environment's connection list and the crypto module are
// shared by all of them.  And threads racing on one connection handle: two logins at once (one
// runs, the other waits for it and is then refused without touching the ports the first set
// up), and a logout or a kill while a login runs (it waits for the login's end).  Run under TSan
// and ASan.

#include "login_walk_util.h"
#include "rvi_test_util.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_login_test { // own names: the test programs are unity builds

namespace {

using namespace logintest;

TEST(LoginThreads, ThirtyTwoThreadsLogInAndOutOnTheirOwnConnections)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded: no login";
    constexpr int kThreads = 32;
    constexpr int kRounds = 100;
    peertest::Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    const std::string server = addr(peer.port());
    rhenv env = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);

    std::atomic<int> logins{0}, sessions{0}, failures{0};
    // The generation of each login, by thread: one of its own in the process.
    std::vector<std::vector<int64_t>> gens(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            rhcon h = nullptr;
            if (rvi_alloc_con(env, &h) != RVSQL_SUCCESS) {
                failures++;
                return;
            }
            auto* con = static_cast<rvi_con*>(h);
            for (int r = 0; r < kRounds; ++r) {
                if (rvi_login(con, server.c_str(), "SYSDBA", "pass word 9") != RVSQL_SUCCESS) {
                    failures++;
                    continue;
                }
                logins++;
                gens[t].push_back(con->login_seq);
                if (alloc_over(con) > 0)
                    sessions++;
                hand_logout(con);
            }
            if (rvi_free_con(con) != RVSQL_SUCCESS)
                failures++;
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(logins.load(), kThreads * kRounds);
    EXPECT_EQ(sessions.load(), kThreads * kRounds);
    std::set<int64_t> all;
    for (const std::vector<int64_t>& g : gens) {
        EXPECT_TRUE(std::is_sorted(g.begin(), g.end())) << "a connection's generations grow";
        all.insert(g.begin(), g.end());
    }
    EXPECT_EQ(all.size(), size_t{kThreads} * kRounds) << "one generation per login, none shared";
    EXPECT_EQ(connections(peer), uint64_t{kThreads} * kRounds);
    EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
}

using rvi_test::DeadlineThread;
using rvi_test::wait_for;

constexpr std::chrono::seconds kLimit(60);

// A peer and a connection of an environment of its own.
struct PeerCon {
    peertest::Peer peer{peertest::base_options()};
    rvitest::EnvCon h;
    std::string server;
    bool open()
    {
        server = addr(peer.port());
        return peer.ok() && h.open();
    }
};

// Starts every waiting thread at once.
void wait_start(const std::atomic<bool>& go)
{
    while (!go.load())
        std::this_thread::yield();
}

// Two threads call rvi_login on one handle at the same moment, round after round: one login runs
// and the other waits for it, then finds the connection logged in and is refused
// (RVI_ERR_CONNECTION_IN_USE) without reaching the server (one session a round on the peer), so
// that neither sets up or frees the port the other is connecting or reading with, and the
// first login's answer is its own.  The same for rvi_login2, whose options would change the keys
// of the login in progress.
TEST(LoginThreads, TwoLoginsOnOneHandleOneRunsTheOtherIsRefused)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded: no login";
    constexpr int kRounds = 200;
    PeerCon pc;
    ASSERT_TRUE(pc.open());
    peertest::Peer& peer = pc.peer;
    const std::string& server = pc.server;
    rhcon con = pc.h.con;
    static rvi_login2_opt opt; // 34 KiB, not on the stack: the settings the connection has
    opt.inet_type = 5;         // leaves the transport
    opt.auth_kind = 6;         // and the authentication kind
    int both = 0, none = 0, in_use = 0;
    for (int r = 0; r < kRounds; ++r) {
        std::atomic<bool> go{false};
        srint2 rc[2] = {-99, -99};
        const bool with_options = r % 2 == 1;
        DeadlineThread a([&] {
            wait_start(go);
            rc[0] = rvi_login(con, server.c_str(), "SYSDBA", "pass word 9");
        });
        DeadlineThread b([&] {
            wait_start(go);
            rc[1] = with_options ? rvi_login2(con, server.c_str(), "SYSDBA", "pass word 9", &opt)
                                 : rvi_login(con, server.c_str(), "SYSDBA", "pass word 9");
        });
        go.store(true);
        a.join(kLimit);
        b.join(kLimit);
        const int ok = (rc[0] == RVSQL_SUCCESS) + (rc[1] == RVSQL_SUCCESS);
        both += ok == 2;
        none += ok == 0;
        EXPECT_TRUE(ok == 1 && (rc[0] == RVSQL_ERROR || rc[1] == RVSQL_ERROR))
            << "round " << r << ": " << rc[0] << ", " << rc[1];
        // The refused login's record, the last call on the handle.
        in_use += diag_code(static_cast<rvi_con*>(con)) == RVI_ERR_CONNECTION_IN_USE;
        ASSERT_EQ(rvi_logout(con), RVSQL_SUCCESS) << "round " << r;
    }
    EXPECT_EQ(both, 0);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(in_use, kRounds);
    EXPECT_EQ(connections(peer), uint64_t{kRounds}) << "a refused login reaches no server";
}

// One thread logs in while another calls rvi_logout on the same handle at the same moment, and
// again until one succeeds: one that begins before the login is refused (the connection is not
// logged in: RVI_ERR_CONNECTION_NOT_OPENED), and the login succeeds, with no record of the
// refused call counted among its own (RVSQL_SUCCESS, not RVSQL_SUCCESS_WITH_INFO); one that
// meets the login in progress (also while a login to a server of protocol level 8 asks it for
// its cluster parameters on the new session, when the connection reads as logged in) breaks off
// what the login waits for, as a kill does, and waits for its end: the login fails with
// RVI_ERR_NETWORK and the logout, finding it not logged in, with RVI_ERR_CONNECTION_NOT_OPENED;
// or the login had done its last exchange, succeeds, and the logout follows it.  rvi_kill_con
// the same way.
TEST(LoginThreads, ALogoutOrAKillThatMeetsALoginOfItsHandleBreaksIt)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded: no login";
    constexpr int kRounds = 40;
    for (const uint16_t level : {8, 9}) {
        rvi::peer::peer_options o = peertest::base_options();
        o.level = level;
        peertest::Peer peer(o);
        ASSERT_TRUE(peer.ok());
        const std::string server = addr(peer.port());
        rvitest::EnvCon h;
        ASSERT_TRUE(h.open());
        rhcon con = h.con;
        for (const bool kill : {false, true}) {
            SCOPED_TRACE(std::string(kill ? "rvi_kill_con" : "rvi_logout") + ", protocol level " +
                         std::to_string(level));
            int odd = 0, ended = 0;
            for (int r = 0; r < kRounds; ++r) {
                std::atomic<bool> go{false}, done{false};
                srint2 login_rc = -99;
                DeadlineThread a([&] {
                    wait_start(go);
                    login_rc = rvi_login(con, server.c_str(), "SYSDBA", "pass word 9");
                    done.store(true);
                });
                bool broke = false;
                DeadlineThread b([&] {
                    wait_start(go);
                    for (;;) {
                        const bool after = done.load();
                        const srint4 rc = kill ? rvi_kill_con(con) : rvi_logout(con);
                        if (rc == RVSQL_SUCCESS) {
                            ++ended;
                            return;
                        }
                        // Refused only when the login had not begun (a call after its end must
                        // succeed), or after breaking the login off (not logged in then).
                        if (rc == RVSQL_ERROR) {
                            // Before the login, or after breaking it off: told apart once it ended.
                            if (!wait_for([&] { return done.load(); }, kLimit)) {
                                ++odd;
                                return;
                            }
                            if (login_rc == RVSQL_ERROR) {
                                broke = true;
                                return;
                            }
                            if (after) { // refused after a login that had succeeded
                                ++odd;
                                return;
                            }
                            continue; // it came first: once more, after the login
                        }
                        ++odd;
                        return;
                    }
                });
                go.store(true);
                a.join(kLimit);
                b.join(kLimit);
                if (broke)
                    ++ended;
                else
                    EXPECT_EQ(login_rc, RVSQL_SUCCESS) << "round " << r;
                rvi_logout(con); // logged in (killed) or already logged out
            }
            EXPECT_EQ(odd, 0) << "a logout or kill during or after the login failed, or answered oddly";
            EXPECT_EQ(ended, kRounds);
        }
    }
}

// The settings a login, and a statement's allocation, read (the login time-out, the connection
// time-out the login sends, a new statement's query time-out and row limit) may be changed by
// another thread at any time: its rvi_set_con_attr writes them whole and the readers read them
// whole (a torn or racing read would be TSan's report).  One thread logs in, allocates a
// statement and logs out, round after round, while another sets the four attributes and a third
// reads them back; every value read back is one that was set.
TEST(LoginThreads, TheTimeOutsAreSetAndReadWhileLoginsReadThem)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded: no login";
    constexpr int kRounds = 30;
    PeerCon pc;
    ASSERT_TRUE(pc.open());
    const std::string& server = pc.server;
    rhcon con = pc.h.con;
    const srint4 attrs[] = {RVSQL_ATTR_LOGIN_TIMEOUT, RVSQL_ATTR_CONNECTION_TIMEOUT, RVSQL_ATTR_QUERY_TIMEOUT,
                            RVSQL_ATTR_MAX_ROWS};
    std::atomic<bool> done{false};
    std::atomic<int> odd{0};
    DeadlineThread setter([&] {
        for (intptr_t v = 0; !done.load(); v = (v + 1) % 4)
            for (const srint4 a : attrs)
                if (rvi_set_con_attr(con, a, reinterpret_cast<rpointer>(60 + v), 0) != RVSQL_SUCCESS)
                    ++odd;
    });
    DeadlineThread reader([&] {
        while (!done.load()) {
            for (const srint4 a : attrs) {
                int64_t v = -1;
                if (rvi_get_con_attr(con, a, &v, sizeof v, nullptr) != RVSQL_SUCCESS)
                    ++odd;
                const int64_t got = a == RVSQL_ATTR_QUERY_TIMEOUT || a == RVSQL_ATTR_MAX_ROWS
                                        ? v
                                        : static_cast<int64_t>(static_cast<srint4>(v));
                if (got != 0 && (got < 60 || got > 63))
                    ++odd;
            }
        }
    });
    for (int r = 0; r < kRounds; ++r) {
        ASSERT_EQ(rvi_login(con, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS) << "round " << r;
        rhstmt st = nullptr;
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_logout(con), RVSQL_SUCCESS);
    }
    done.store(true);
    setter.join(kLimit);
    reader.join(kLimit);
    EXPECT_EQ(odd.load(), 0);
}

} // namespace

}  // namespace rvi_t_tsan_login_test

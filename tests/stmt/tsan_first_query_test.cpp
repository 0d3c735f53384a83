// The road of a first query under threads: every thread logs in on its own connection of one
// environment, prepares a query with a parameter, executes it, fetches into bound columns,
// reads one column with get-data, commits and logs out, round after round, against one peer.
// Each row is checked against what the thread's parameter selects.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdio.h>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_first_query_test { // own names: the test programs are unity builds

namespace {

// Runs many threads through complete client sessions at once and checks every row they read. The
// main thread starts one peer and one environment, and make_table fills the table before a thread
// starts, since the queries expect exactly kRows rows. Each thread allocates a connection handle
// and passes it to one_round again and again, which logs in, queries and logs out on it. The
// threads share the environment, the server address and two atomic counters, while fault texts go
// into a slot per thread that is read only after the joins.
constexpr int kRows = 40;

// The table of the test, made over a connection of its own.
bool make_table(const std::string& server, rhenv env)
{
    // Both handles start as null so that the cleanup below can tell how far the chain of calls
    // got.
    rhcon con = nullptr;
    rhstmt st = nullptr;
    bool ok = rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con) == RVSQL_SUCCESS &&
              rvi_login(con, server.c_str(), "SYSDBA", "pass word 9") >= 0 &&
              rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st) == RVSQL_SUCCESS &&
              rvi_exec_direct(st, "CREATE TABLE t(id INTEGER, name VARCHAR(32))") >= 0;
    // The ids run from 1 to kRows without a gap, and one_round computes its expected rows from
    // that. The first failed insert ends the loop.
    for (int i = 1; ok && i <= kRows; ++i) {
        char sql[96];
        snprintf(sql, sizeof sql, "INSERT INTO t VALUES (%d, 'name-%d')", i, i);
        ok = rvi_exec_direct(st, sql) >= 0;
    }
    if (st != nullptr)
        rvi_free_handle(RVSQL_HANDLE_STMT, st);
    if (con != nullptr) {
        rvi_logout(con);
        rvi_free_handle(RVSQL_HANDLE_DBC, con);
    }
    return ok;
}

// One round on the thread's connection: the rows above `low`, checked; false on any fault.
bool one_round(rhcon con, const std::string& server, int32_t low, std::string* why)
{
    if (rvi_login(con, server.c_str(), "SYSDBA", "pass word 9") < 0) {
        *why = "login";
        return false;
    }
    bool ok = true;
    rhstmt st = nullptr;
    // The parameter and the id column are bound by address, so these variables must live as long
    // as the statement uses them.
    int32_t param = low, id = 0;
    char name[33];
    slength name_ind = 0;
    int32_t seen = 0;
    // Only column 1 is bound. Column 2 stays unbound and is read row by row with get-data in the
    // loop.
    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st) != RVSQL_SUCCESS ||
        rvi_prepare(st, "SELECT id, name FROM t WHERE id > ? ORDER BY id") < 0 ||
        rvi_bind_param(st, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 10, 0, &param, sizeof param,
                       nullptr) < 0 ||
        rvi_exec(st) < 0 || rvi_bind_col(st, 1, RVSQL_C_SLONG, &id, sizeof id, nullptr) < 0) {
        *why = "prepare, bind or execute";
        ok = false;
    }
    while (ok) {
        ulength got = 0;
        const srint2 rc = rvi_fetch(st, &got);
        if (rc == RVSQL_NO_DATA)
            break;
        if (rc < 0 || got != 1) {
            *why = "fetch";
            ok = false;
            break;
        }
        if (rvi_get_data(st, 2, RVSQL_C_CHAR, name, sizeof name, &name_ind) < 0) {
            *why = "get-data";
            ok = false;
            break;
        }
        // The query sorts by id, so the expected id follows from the count alone: low 37 gives 38,
        // 39 and 40, then no more data with seen at 3, which is kRows - low.
        const int32_t want = low + 1 + seen;
        char expect[33];
        snprintf(expect, sizeof expect, "name-%d", want);
        if (id != want || strcmp(name, expect) != 0 || name_ind != (slength)strlen(expect)) {
            *why = "row " + std::to_string(want) + " read as " + std::to_string(id) + " " + name;
            ok = false;
        }
        ++seen;
    }
    if (ok && seen != kRows - low) {
        *why = "rows: " + std::to_string(seen);
        ok = false;
    }
    if (st != nullptr && rvi_free_handle(RVSQL_HANDLE_STMT, st) != RVSQL_SUCCESS)
        ok = false;
    // Reached after a failed step as well, because the next round logs in on the same handle.
    if (rvi_commit(con) < 0 || rvi_logout(con) < 0) {
        *why = "commit or logout";
        ok = false;
    }
    return ok;
}

TEST(FirstQueryThreads, ThirtyTwoThreadsRunTheRoadOnTheirOwnConnections)
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        GTEST_SKIP() << "libcrypto not loaded: no login";
    constexpr int kThreads = 32;
    constexpr int kRounds = 50;
    peertest::Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    const std::string server = "127.0.0.1:" + std::to_string(peer.port());
    rhenv env = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env), RVSQL_SUCCESS);
    ASSERT_TRUE(make_table(server, env));

    std::atomic<int> rounds{0}, failures{0};
    // Sized before the threads start, so the vector never moves and no two threads write the same
    // string.
    std::vector<std::string> first_fault(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it; what is captured by reference
        // outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            rhcon con = nullptr;
            if (rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con) != RVSQL_SUCCESS) {
                failures++;
                return;
            }
            for (int r = 0; r < kRounds; ++r) {
                std::string why;
                // The lower bound stays between 0 and 39, so a round expects at least one row:
                // thread 31 in round 8 gets 39 and reads only row 40, in round 9 it gets 0 and
                // reads all 40.
                if (one_round(con, server, (t + r) % kRows, &why)) {
                    rounds++;
                } else {
                    if (first_fault[t].empty())
                        first_fault[t] = why;
                    failures++;
                }
            }
            if (rvi_free_handle(RVSQL_HANDLE_DBC, con) != RVSQL_SUCCESS)
                failures++;
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(first_fault[t].empty()) << "thread " << t << ": " << first_fault[t];
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rounds.load(), kThreads * kRounds);
    // The environment goes last, after the threads have released their connections.
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env), RVSQL_SUCCESS);
}

} // namespace

}  // namespace rvi_t_tsan_first_query_test

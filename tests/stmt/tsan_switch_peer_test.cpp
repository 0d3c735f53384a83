// Seven threads on one connection of a two-server service (switch_fixture.h), each on its own
// statements, while the first server asks for a switch (a SWITCH notice at one of its requests,
// naming the second server or none) or is stopped (the failover walk): two threads execute a
// prepared query and fetch its rows, two execute a prepared INSERT, one queries directly, one
// takes a statement from the connection's pool for each query and gives it back, and one
// cancels on a statement of its own (a second session logged in with the keys of the one
// in force whenever another thread's request is in flight).  The
// session changes under them: every call still answers soundly (a statement never reads as a
// bad handle because of a redirect, a failure always comes with a record), every row fetched is
// whole and in its place, and every row stored is stored once, on a server, exactly when its
// execution said so.  Run under ThreadSanitizer and AddressSanitizer.

#include "switch_fixture.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_switch_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using switchtest::first_code;
using switchtest::rec_count;
using switchtest::rows_on;

constexpr std::chrono::seconds kLimit(120);
constexpr int kRows = 2000;     // rows of the query: a fetch asks the server several times
constexpr int kRounds = 60;     // executions per thread
constexpr int kKillAfter = 150; // requests of the first server before it is stopped

const std::vector<std::string> kScript = {
    "create table big(a integer, b varchar(60))",
    "insert into big select x, printf('v%050d', x) from (with recursive c(x) as "
    "(select 1 union all select x + 1 from c where x < " +
        std::to_string(kRows) + ") select x from c)",
};

bool ok(srint2 rc)
{
    return rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO;
}

// What the threads saw.
struct Tally {
    std::mutex mu;
    std::vector<std::string> bad;    // the first few answers that break a rule
    std::map<int32_t, int> failures; // record code of each RVSQL_ERROR
    std::set<int32_t> stored;        // keys whose INSERT answered success
    std::set<int32_t> refused;       // keys whose INSERT answered RVSQL_ERROR
    int invalid_handles = 0;
    int rows = 0;
    void odd(const std::string& what)
    {
        std::lock_guard<std::mutex> g(mu);
        if (bad.size() < 8)
            bad.push_back(what);
        else
            bad.back() = "... and more";
    }
};

// The sequel to one call: true when the call answered, false when it failed (soundly).  A bad
// handle is sound only once a lost session left the statement invalid (may_lose).
bool answered(Tally& t, rhstmt s, srint2 rc, const char* call, bool may_lose)
{
    if (ok(rc) || rc == RVSQL_NO_DATA)
        return true;
    std::lock_guard<std::mutex> g(t.mu);
    if (rc == RVSQL_INVALID_HANDLE) {
        ++t.invalid_handles;
        if (!may_lose && t.bad.size() < 8)
            t.bad.push_back(std::string(call) + " answered RVSQL_INVALID_HANDLE");
        return false;
    }
    if (rc != RVSQL_ERROR) {
        if (t.bad.size() < 8)
            t.bad.push_back(std::string(call) + " answered " + std::to_string(rc));
        return false;
    }
    if (rec_count(RVSQL_HANDLE_STMT, s) < 1 && t.bad.size() < 8)
        t.bad.push_back(std::string(call) + " failed without a record");
    ++t.failures[first_code(RVSQL_HANDLE_STMT, s)];
    return false;
}

struct Case {
    const char* why;
    std::function<std::string(const std::string& second)> fault;
    bool stop_first;     // the first server is stopped after kKillAfter requests
    uint8_t result_form; // of the peers' sessions: 0 row records, 1 packed batches
};

class SwitchUnderThreads : public switchtest::Service {
  protected:
    // A statement of the connection prepared with sql, or none (recorded) when that failed.
    rhstmt prepared(Tally& t, const char* sql, bool may_lose)
    {
        rhstmt s = nullptr;
        for (int i = 0; i < 50; ++i) {
            if (s == nullptr && rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s) != RVSQL_SUCCESS)
                s = nullptr;
            if (s != nullptr && answered(t, s, rvi_prepare(s, sql), "prepare", may_lose))
                return s;
            if (!may_lose)
                break;
            // A lost session leaves the statement invalid for good: a new one, once the walk
            // found a server.
            if (s != nullptr)
                rvi_free_handle(RVSQL_HANDLE_STMT, s);
            s = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return s;
    }
    void select_rounds(Tally& t, bool may_lose)
    {
        rhstmt s = prepared(t, "select a, b from big order by a", may_lose);
        if (s == nullptr)
            return;
        srint4 a = 0;
        char b[64] = {};
        for (int r = 0; r < kRounds; ++r) {
            rvi_bind_col(s, 1, RVSQL_C_SLONG, &a, sizeof a, nullptr);
            rvi_bind_col(s, 2, RVSQL_C_CHAR, b, sizeof b, nullptr);
            const srint2 ex = rvi_exec(s);
            if (!answered(t, s, ex, "exec of the query", may_lose)) {
                if (ex == RVSQL_INVALID_HANDLE) {
                    rvi_free_handle(RVSQL_HANDLE_STMT, s);
                    if ((s = prepared(t, "select a, b from big order by a", may_lose)) == nullptr)
                        return;
                }
                continue;
            }
            int want = 1;
            for (;;) {
                ulength got = 0;
                const srint2 fr = rvi_fetch(s, &got);
                if (fr == RVSQL_NO_DATA) {
                    if (want != kRows + 1)
                        t.odd("the result ended after row " + std::to_string(want - 1));
                    break;
                }
                if (!answered(t, s, fr, "fetch", may_lose))
                    break;
                char expect[64];
                snprintf(expect, sizeof expect, "v%050d", want);
                if (got != 1 || a != want || strcmp(b, expect) != 0) {
                    t.odd("row " + std::to_string(want) + " read as " + std::to_string(a) + " " + b);
                    break;
                }
                ++want;
            }
            {
                std::lock_guard<std::mutex> g(t.mu);
                t.rows += want - 1;
            }
            rvi_close_cursor(s);
        }
        rvi_free_handle(RVSQL_HANDLE_STMT, s);
    }
    void insert_rounds(Tally& t, int thread, bool may_lose)
    {
        rhstmt s = prepared(t, "insert into t2 values(?, ?)", may_lose);
        if (s == nullptr)
            return;
        srint4 key = 0;
        char text[20] = {};
        slength key_len = 0, text_len = RVSQL_NTS;
        for (int r = 0; r < kRounds; ++r) {
            key = thread * 100000 + r;
            snprintf(text, sizeof text, "k%d", static_cast<int>(key));
            rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &key, 0, &key_len);
            rvi_bind_param(s, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20, 0, text, sizeof text,
                           &text_len);
            const srint2 rc = rvi_exec(s);
            const bool done = answered(t, s, rc, "exec of the insert", may_lose);
            {
                std::lock_guard<std::mutex> g(t.mu);
                (done ? t.stored : t.refused).insert(key);
            }
            if (rc == RVSQL_INVALID_HANDLE) {
                rvi_free_handle(RVSQL_HANDLE_STMT, s);
                if ((s = prepared(t, "insert into t2 values(?, ?)", may_lose)) == nullptr)
                    return;
            }
        }
        rvi_free_handle(RVSQL_HANDLE_STMT, s);
    }
    // The row of "select name from whoami" executed on s (what: whose query): a server's name.
    void read_name(Tally& t, rhstmt s, const std::string& what, bool may_lose)
    {
        ulength got = 0;
        char name[16] = {};
        slength ind = 0;
        if (answered(t, s, rvi_fetch(s, &got), ("fetch of " + what).c_str(), may_lose) &&
            answered(t, s, rvi_get_data(s, 1, RVSQL_C_CHAR, name, sizeof name, &ind),
                     ("get_data of " + what).c_str(), may_lose) &&
            strcmp(name, "A") != 0 && strcmp(name, "B") != 0)
            t.odd(what + " read a server named " + name);
    }
    void direct_rounds(Tally& t, bool may_lose)
    {
        rhstmt s = nullptr;
        if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s) != RVSQL_SUCCESS)
            return t.odd("no statement for the direct queries");
        for (int r = 0; r < kRounds; ++r) {
            const srint2 rc = rvi_exec_direct(s, "select name from whoami");
            if (answered(t, s, rc, "exec_direct", may_lose)) {
                read_name(t, s, "the direct query", may_lose);
                rvi_close_cursor(s);
            } else if (rc == RVSQL_INVALID_HANDLE) {
                rvi_free_handle(RVSQL_HANDLE_STMT, s);
                s = nullptr;
                for (int i = 0; i < 50 && s == nullptr; ++i) {
                    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s) != RVSQL_SUCCESS) {
                        s = nullptr;
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                }
                if (s == nullptr)
                    return;
            }
        }
        rvi_free_handle(RVSQL_HANDLE_STMT, s);
    }
    // A statement for each query, released into the connection's pool (on by default) and
    // taken from it again by the next allocation, while the session changes.
    void pool_rounds(Tally& t, bool may_lose)
    {
        for (int r = 0; r < kRounds; ++r) {
            rhstmt s = nullptr;
            if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s) != RVSQL_SUCCESS) {
                // Allocation fails only while a lost session leaves no server.
                if (!may_lose)
                    t.odd("a statement allocation failed");
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (answered(t, s, rvi_exec_direct(s, "select name from whoami"), "exec_direct of the pooled",
                         may_lose))
                read_name(t, s, "the pooled statement", may_lose);
            if (rvi_free_handle(RVSQL_HANDLE_STMT, s) != RVSQL_SUCCESS)
                t.odd("a statement's release into the pool failed");
        }
    }
    // Cancels on a statement of its own until told to stop: while another thread's request is
    // in flight each one logs in to the server the connection works on, with the keys of its
    // session (the peers give no session ids: the server finds nothing to cancel and says so).
    void cancel_rounds(Tally& t, const std::atomic<bool>& stop, bool may_lose)
    {
        rhstmt s = nullptr;
        while (!stop.load()) {
            if (s == nullptr && rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s) != RVSQL_SUCCESS)
                s = nullptr;
            const srint2 rc = s != nullptr ? rvi_cancel(s) : RVSQL_SUCCESS;
            answered(t, s, rc, "cancel", may_lose);
            if (rc == RVSQL_INVALID_HANDLE) {
                rvi_free_handle(RVSQL_HANDLE_STMT, s); // left invalid by a lost session: a new one
                s = nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (s != nullptr)
            rvi_free_handle(RVSQL_HANDLE_STMT, s);
    }
    uint64_t requests_of_first()
    {
        return a_ != nullptr ? rvi::peer::peer_get_commands(a_->srv()).size() : 0;
    }
};

TEST_F(SwitchUnderThreads, EveryCallAnswersSoundlyAndEveryRowIsKeptOnce)
{
    const Case cases[] = {
        {"a notice naming the second server early", [](const std::string& b) { return "switch@25:" + b; },
         false, 0},
        {"a notice naming the second server", [](const std::string& b) { return "switch@120:" + b; }, false,
         0},
        {"a notice naming the second server late", [](const std::string& b) { return "switch@300:" + b; },
         false, 0},
        {"a notice naming the second server, results in packed batches",
         [](const std::string& b) { return "switch@120:" + b; }, false, 1},
        {"a notice naming no server, in every session of the first",
         [](const std::string&) { return std::string("switch@80"); }, false, 0},
        {"the first server stopped: the failover walk", [](const std::string&) { return std::string(); },
         true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        result_form_ = c.result_form;
        serve(c.fault, kScript);
        if (IsSkipped() || HasFatalFailure())
            return;
        Tally t;
        std::atomic<bool> stop{false};
        DeadlineThread canceller([&] { cancel_rounds(t, stop, c.stop_first); });
        {
            std::vector<DeadlineThread> threads;
            threads.emplace_back([&] { select_rounds(t, c.stop_first); });
            threads.emplace_back([&] { select_rounds(t, c.stop_first); });
            threads.emplace_back([&] { insert_rounds(t, 1, c.stop_first); });
            threads.emplace_back([&] { insert_rounds(t, 2, c.stop_first); });
            threads.emplace_back([&] { direct_rounds(t, c.stop_first); });
            threads.emplace_back([&] { pool_rounds(t, c.stop_first); });
            if (c.stop_first) {
                ASSERT_TRUE(rvi_test::wait_for([&] { return requests_of_first() >= kKillAfter; }, kLimit));
                a_.reset(); // its rows go with it: the verdict below reads the second server only
            }
            for (DeadlineThread& th : threads)
                th.join(kLimit);
        }
        stop.store(true);
        canceller.join(kLimit);
        rvi_logout(con_);
        std::string failures;
        for (const auto& [code, n] : t.failures)
            failures += " " + std::to_string(code) + " x" + std::to_string(n);
        SCOPED_TRACE("failures:" + failures + ", bad handles " + std::to_string(t.invalid_handles));
        std::printf("[ %s ] failures:%s, bad handles %d, rows %d, stored %zu, refused %zu, sessions of the "
                    "second %llu\n",
                    c.why, failures.c_str(), t.invalid_handles, t.rows, t.stored.size(), t.refused.size(),
                    static_cast<unsigned long long>(sessions(*b_)));
        for (const std::string& b : t.bad)
            ADD_FAILURE() << b;
        EXPECT_GT(t.rows, 0) << "rows were fetched";

        // Every row stored once, on one server, and exactly the rows whose execution succeeded
        // (when the first server was stopped, its rows went with it, and a row whose answer was
        // lost with it may have been stored on it or not).
        std::map<int32_t, int> held;
        for (peertest::Peer* p : {a_.get(), b_.get()}) {
            if (p == nullptr)
                continue;
            for (const std::string& row : rows_on(*p, "select b from t2")) {
                if (row.size() < 2 || row[0] != 'k') {
                    ADD_FAILURE() << "a row read back as " << row;
                    continue;
                }
                ++held[std::atoi(row.c_str() + 1)];
            }
        }
        for (const auto& [key, n] : held) {
            EXPECT_EQ(n, 1) << "key " << key << " stored " << n << " times";
            if (!c.stop_first)
                EXPECT_EQ(t.refused.count(key), 0u) << "key " << key << " stored though its execution failed";
        }
        if (!c.stop_first) {
            for (int32_t key : t.stored)
                EXPECT_EQ(held.count(key), 1u) << "key " << key << " lost";
            EXPECT_EQ(held.size(), t.stored.size());
        }
    }
}

// The server a query on s answers from ("" when a call failed; its record's code in *code).
std::string server_of(rhstmt s, int32_t* code)
{
    *code = 0;
    char name[16] = {};
    slength ind = 0;
    ulength got = 0;
    srint2 rc = rvi_exec_direct(s, "select name from whoami");
    if (ok(rc))
        rc = rvi_fetch(s, &got);
    if (ok(rc))
        rc = rvi_get_data(s, 1, RVSQL_C_CHAR, name, sizeof name, &ind);
    if (!ok(rc)) {
        *code = rc == RVSQL_ERROR ? first_code(RVSQL_HANDLE_STMT, s) : rc;
        name[0] = '\0';
    }
    rvi_close_cursor(s);
    return name;
}

// Three threads query on statements of their own (two each, so that a rebuild makes at least
// six requests) when the first server's notice names the second, which closes the session at
// the rebuild's sixth request: the redirect loses the session it switched to, with no walk of
// its own.  The next call of any thread fails over to the first server, and every thread gets
// its answers from there again within the time limit, its statement replaced when the lost
// session took it.
TEST_F(SwitchUnderThreads, ARedirectThatLosesItsSessionIsFailedOverWhileThreadsWork)
{
    constexpr int kThreads = 3;
    constexpr auto kRecover = std::chrono::seconds(20);
    b_fault_ = "close@6";
    // The first peer's requests: the login (1, 2), the statements (3 to 8), then the queries:
    // the notice comes with one of the first round's answers.  The failover's session on the
    // first server usually makes fewer than ten requests before the threads stop.
    serve(switchtest::Notice{"", 10, true});
    if (IsSkipped() || HasFatalFailure())
        return;
    rhstmt st[kThreads][2] = {};
    for (auto& pair : st)
        for (rhstmt& h : pair)
            ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &h), RVSQL_SUCCESS);
    std::mutex mu;
    std::vector<std::string> seen[kThreads]; // the servers (or "code N") each thread met
    bool recovered[kThreads] = {};
    std::vector<DeadlineThread> workers;
    for (int i = 0; i < kThreads; ++i)
        workers.emplace_back([&, i] {
            const auto end = std::chrono::steady_clock::now() + kRecover;
            bool failed = false;
            rhstmt& s = st[i][0];
            while (std::chrono::steady_clock::now() < end) {
                int32_t code = 0;
                const std::string name = s != nullptr ? server_of(s, &code) : "";
                {
                    std::lock_guard<std::mutex> g(mu);
                    const std::string what = s == nullptr   ? std::string("no statement")
                                             : name.empty() ? "code " + std::to_string(code)
                                                            : name;
                    if (seen[i].empty() || seen[i].back() != what)
                        seen[i].push_back(what);
                }
                if (name == "A" && failed) {
                    recovered[i] = true;
                    return;
                }
                if (name.empty()) {
                    // A statement the lost session took is replaced (the allocation itself
                    // may be the call that fails over).
                    failed = true;
                    if (s != nullptr)
                        rvi_free_handle(RVSQL_HANDLE_STMT, s);
                    s = nullptr;
                    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s) != RVSQL_SUCCESS)
                        s = nullptr;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        });
    for (DeadlineThread& w : workers)
        w.join(kLimit);
    for (int i = 0; i < kThreads; ++i) {
        std::string trail;
        for (const std::string& w : seen[i])
            trail += w + " ";
        EXPECT_TRUE(recovered[i]) << "thread " << i << " met: " << trail;
    }
    // The notice comes with the tenth request of every session on the first peer: a failover
    // session whose rebuild (statements and their cursor names) and the threads' new statements
    // reach it is redirected again, and that road ends on the first peer as well.
    EXPECT_GE(sessions(*a_), 4u) << "the set-up's two, the connection's first and its failover";
    // The road was the one named: the connection's session on the second peer (its third,
    // after the set-up's) answered the startup, the login and three requests of the rebuild.
    std::vector<uint16_t> answered;
    for (const rvi::peer::peer_cmd_rec& c : rvi::peer::peer_get_commands(b_->srv()))
        if (c.conn == 3)
            answered.push_back(c.cmd);
    ASSERT_EQ(answered.size(), 5u);
    EXPECT_EQ(answered[2], 3) << "a statement allocated again";
    for (auto& pair : st)
        for (rhstmt h : pair)
            if (h != nullptr)
                rvi_free_handle(RVSQL_HANDLE_STMT, h);
}

} // namespace

} // namespace rvi_t_tsan_switch_peer_test

// A host that forks in a loop while its threads log in and out: each child only exits, or logs
// in afresh on handles of its own (a query, its release) and exits.  The threads' logins run the
// key exchange, and over TLS the handshake and the record layer, in libcrypto the whole time,
// so children are forked at every point of those roads.  The peer runs as a program of its own
// (rvi_peer): its threads use libcrypto too, and none of them may be in this process.  Every
// child is waited for with a deadline; one still running at it counts as hung (and is killed).
#ifndef RVI_TESTS_API_FORK_LOOP_H
#define RVI_TESTS_API_FORK_LOOP_H

#include "crypto/cyt_lib.h"
#include "peer/peer_child.h"
#include "peer/tls_peer_certs.h"
#include "rvi.h"
#include "support/child_wait.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

namespace forkloop {

struct Counts {
    int forks = 0;
    int hung = 0;          // children still running at their deadline
    int failed = 0;        // children that ended otherwise than with status 0
    int thread_calls = 0;  // the threads' sessions
    int thread_failed = 0; // of those, sessions with a call that failed
};

// How a session of the loop logs in: the server text and credentials, and the certificate
// directory over TLS (empty: plain TCP).
struct Road {
    std::string server, user, password, ssl_path;
};

inline bool ok(int16_t rc)
{
    return rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO;
}

// A session on env: logged in, "SELECT 1" fetched, logged out, released.  Whether every call
// succeeded.
inline bool session(rhenv env, const Road& r)
{
    rhcon c = nullptr;
    rhstmt s = nullptr;
    bool good = rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &c) == RVSQL_SUCCESS;
    if (good && !r.ssl_path.empty())
        good = rvi_set_con_attr(c, RVSQL_ATTR_SSL_PATH, const_cast<char*>(r.ssl_path.c_str()), RVSQL_NTS) ==
               RVSQL_SUCCESS;
    good = good && ok(rvi_login(c, r.server.c_str(), r.user.c_str(), r.password.c_str())) &&
           rvi_alloc_handle(RVSQL_HANDLE_STMT, c, &s) == RVSQL_SUCCESS && ok(rvi_exec_direct(s, "SELECT 1")) &&
           ok(rvi_fetch(s, nullptr));
    if (s != nullptr)
        good = rvi_free_handle(RVSQL_HANDLE_STMT, s) == RVSQL_SUCCESS && good;
    if (c != nullptr) {
        good = rvi_logout(c) == RVSQL_SUCCESS && good;
        good = rvi_free_handle(RVSQL_HANDLE_DBC, c) == RVSQL_SUCCESS && good;
    }
    return good;
}

// A child's life: exit at once (even i) or a session of its own first (odd i); exit() runs the
// exit handlers (libcrypto's among them).
[[noreturn]] inline void child(int i, const Road& r)
{
    int code = 0;
    if (i % 2 == 1) {
        rhenv env = nullptr;
        code = rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env) == RVSQL_SUCCESS && session(env, r) ? 0 : 10;
        if (env != nullptr && rvi_free_handle(RVSQL_HANDLE_ENV, env) != RVSQL_SUCCESS)
            code = 11;
    }
    exit(code);
}

// The loop: `threads` threads make sessions on one environment of this process while it forks
// `forks` children, each waited for at most `child_seconds`.
inline Counts run(const Road& r, int forks, int threads, int child_seconds)
{
    Counts n;
    rhenv env = nullptr;
    if (rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env) != RVSQL_SUCCESS) {
        ADD_FAILURE() << "no environment";
        return n;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0}, failed{0};
    std::vector<rvi_test::DeadlineThread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            while (!stop.load()) {
                if (!session(env, r))
                    failed.fetch_add(1);
                calls.fetch_add(1);
            }
        });
    // Every thread in its sessions before the first fork.
    EXPECT_TRUE(rvi_test::wait_for([&] { return calls.load() >= threads; }, std::chrono::seconds(60)));
    fflush(nullptr); // nothing of this process's buffered output is written again by a child
    for (int i = 0; i < forks && !testing::Test::HasFatalFailure(); ++i) {
        const pid_t pid = fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            break;
        }
        if (pid == 0)
            child(i, r);
        ++n.forks;
        const int status = rvi_test::wait_child(pid, child_seconds);
        if (status < 0)
            ++n.hung;
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++n.failed;
    }
    stop.store(true);
    for (auto& w : workers)
        w.join(std::chrono::seconds(120));
    n.thread_calls = calls.load();
    n.thread_failed = failed.load();
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env), RVSQL_SUCCESS);
    return n;
}

// The peer program for the road: plain TCP, or TLS over TCP (mode 1, the whole connection).
class Peer {
  public:
    // Empty when it runs; else why the road cannot be tested here.
    std::string start(bool tls)
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            return "libcrypto not loaded: no login";
        std::vector<std::string> args;
        if (tls) {
            if (std::string why = tlspeer::unavailable(); !why.empty())
                return why;
            road_ = {"", tlspeer::kUser, tlspeer::kPassword, tlspeer::user_dir()};
            args = {"--user", road_.user + ":" + road_.password, "--tls", "1:" + tlspeer::server_dir()};
        } else {
            road_ = {"", "SYSDBA", "pass word 9", ""};
            args = {"--user", road_.user + ":" + road_.password};
        }
        std::string err;
        if (rvi::peer::peer_child_start(args, 20000, &child_, &err) != 0) {
            ADD_FAILURE() << err;
            return "the peer did not start";
        }
        road_.server = "127.0.0.1:" + std::to_string(child_.port);
        return std::string();
    }
    ~Peer()
    {
        if (child_.pid > 0)
            rvi::peer::peer_child_stop(&child_, 5000);
    }
    const Road& road() const { return road_; }

  private:
    rvi::peer::peer_child child_;
    Road road_;
};

// The loop over plain TCP and over TLS (a road that cannot run here is said skipped, with why):
// `forks` children each, none hung or failed, and every session of the threads succeeded.
inline void every_road(int forks)
{
    for (const bool tls : {false, true}) {
        const char* name = tls ? "TLS" : "TCP";
        SCOPED_TRACE(name);
        Peer peer;
        if (const std::string why = peer.start(tls); !why.empty()) {
            std::cout << "[ SKIPPED  ] " << name << ": " << why << "\n";
            continue;
        }
        const Counts n = run(peer.road(), forks, 4, 30);
        std::cout << name << ": " << n.forks << " children, " << n.hung << " hung, " << n.failed << " failed; "
                  << n.thread_calls << " sessions of the threads" << std::endl;
        EXPECT_EQ(n.forks, forks);
        EXPECT_EQ(n.hung, 0) << "of " << n.forks << " children";
        EXPECT_EQ(n.failed, 0) << "of " << n.forks << " children";
        EXPECT_EQ(n.thread_failed, 0) << "of " << n.thread_calls << " sessions of the threads";
    }
}

} // namespace forkloop

#endif

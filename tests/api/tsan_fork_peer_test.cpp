// An application that forks while its threads use the library: children forked at any moment of
// other threads' logins, queries and releases exit, log in afresh and let go of what they
// inherited, and none of it reaches the parent's sessions.  A child's call on an inherited
// connection is refused with a record and sends nothing; its release of inherited handles closes
// their descriptors without ending the parent's session.  After every child the parent's own
// connection answers its next query, and the rows the children wrote through their own sessions
// are all there, and nothing else.

#include "fork_loop.h"
#include "login_fixture.h"

#include "peer/peer_child.h"
#include "rvi.h"
#include "support/child_wait.h"
#include "support/deadline_thread.h"
#include "support/first_code.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RVI_FORK_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RVI_FORK_TEST_ASAN 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RVI_FORK_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define RVI_FORK_TEST_TSAN 1
#endif

namespace rvi_t_tsan_fork_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::first_code;

const char* const kUser = "SYSDBA";
const char* const kPassword = "pass word 9";

// A query its server works on for a while (hundreds of milliseconds): the sum of 1 .. 2,000,000.
const char kSlowSum[] =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000) SELECT sum(x) FROM c";
constexpr int64_t kSlowSumValue = int64_t{2000000} * 2000001 / 2;

bool ok(int16_t rc)
{
    return rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO;
}

// The number of rows of fork_rows with who = value (every row for value -1) a statement reads;
// -2 when it cannot.
int64_t count_rows(rhstmt st, int value)
{
    std::string sql = "SELECT count(*) FROM fork_rows";
    if (value != -1)
        sql += " WHERE who = " + std::to_string(value);
    int64_t n = -1;
    if (!ok(rvi_exec_direct(st, sql.c_str())) || !ok(rvi_fetch(st, nullptr)) ||
        !ok(rvi_get_data(st, 1, RVSQL_C_SBIGINT, &n, 0, nullptr)))
        n = -2;
    rvi_close_cursor(st);
    return n;
}

// A child's end: the status it exited with, or -1 when it was killed at its deadline or by a
// signal.
int child_end(pid_t pid)
{
    const int status = rvi_test::wait_child(pid, 30);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child ends by exit(), which runs the library's tear-down at unload, the road that must not
// wait for a lock of the parent's threads.  Under the address sanitizer its leak check would run
// there too and report the blocks that only the threads which did not come along through the
// fork knew of (and its allocator, which this toolchain does not guard across a fork, may be
// locked by one of them): the child leaves by _exit there, and the other builds test the exit.
[[noreturn]] void end_child(int code)
{
#ifdef RVI_FORK_TEST_ASAN
    _exit(code);
#else
    exit(code);
#endif
}

// The parent: logged in to a peer with the table the children write to (apitest::LoggedIn).
class ForkPeer : public apitest::LoggedIn {
  protected:
    void SetUp() override
    {
        LoggedIn::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        server_ = server_text();
        ASSERT_EQ(rvi_exec_direct(st_, "CREATE TABLE fork_rows(who INTEGER)"), RVSQL_SUCCESS);
    }

    // The rows through the parent's own connection.
    int64_t rows(int value) { return count_rows(st_, value); }

    std::string server_;
};

// A session of its own: a fresh environment and connection logged in, and a statement (null
// when any step failed); released by release() or at its end.
struct OwnSession {
    rhenv env = nullptr;
    rhcon con = nullptr;
    rhstmt st = nullptr;
    explicit OwnSession(const std::string& server)
    {
        rhstmt s = nullptr;
        if (rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env) == RVSQL_SUCCESS &&
            rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con) == RVSQL_SUCCESS &&
            ok(rvi_login(con, server.c_str(), kUser, kPassword)) &&
            rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &s) == RVSQL_SUCCESS)
            st = s;
    }
    // Every release answered success.
    bool release()
    {
        bool good = true;
        if (st != nullptr)
            good = rvi_free_handle(RVSQL_HANDLE_STMT, st) == RVSQL_SUCCESS;
        if (con != nullptr)
            good = rvi_logout(con) == RVSQL_SUCCESS && rvi_free_handle(RVSQL_HANDLE_DBC, con) == RVSQL_SUCCESS && good;
        if (env != nullptr)
            good = rvi_free_handle(RVSQL_HANDLE_ENV, env) == RVSQL_SUCCESS && good;
        st = nullptr;
        con = nullptr;
        env = nullptr;
        return good;
    }
    ~OwnSession() { release(); }
};

// ---- what a child does; each returns the child's exit status (0 when all went as it should)

// A session of the child's own: a fresh environment and connection, a row written, released.
int log_in_afresh(const std::string& server, int value)
{
    OwnSession own(server);
    if (own.st == nullptr)
        return 10;
    const std::string sql = "INSERT INTO fork_rows VALUES (" + std::to_string(value) + ")";
    if (!ok(rvi_exec_direct(own.st, sql.c_str())))
        return 11;
    return own.release() ? 0 : 12;
}

// Calls on the inherited environment, connection and statements that would reach the server
// (or change what the parent's session holds): each refused with a record, nothing sent.
int refused_calls(rhenv env, rhcon con, rhstmt st, rhstmt cursor)
{
    rhstmt fresh = nullptr;
    rhcon other = nullptr;
    // Each call, and the handle whose first record must say why it was refused.
    struct Call {
        std::function<int16_t()> call;
        int16_t type;
        void* handle;
    };
    const Call calls[] = {
        {[&] { return rvi_exec_direct(st, "INSERT INTO fork_rows VALUES (-7)"); }, RVSQL_HANDLE_STMT, st},
        {[&] { return rvi_prepare(st, "SELECT 1"); }, RVSQL_HANDLE_STMT, st},
        {[&] { return rvi_cancel(cursor); }, RVSQL_HANDLE_STMT, cursor},
        {[&] { return rvi_commit(con); }, RVSQL_HANDLE_DBC, con},
        {[&] { return rvi_rollback(con); }, RVSQL_HANDLE_DBC, con},
        {[&] { return rvi_end_tran(RVSQL_HANDLE_ENV, env, RVSQL_COMMIT); }, RVSQL_HANDLE_ENV, env},
        {[&] { return rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &fresh); }, RVSQL_HANDLE_DBC, con},
        {[&] { return rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &other); }, RVSQL_HANDLE_ENV, env},
        {[&] { return rvi_login(con, "127.0.0.1:1", kUser, kPassword); }, RVSQL_HANDLE_DBC, con},
    };
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i)
        if (calls[i].call() != RVSQL_ERROR || first_code(calls[i].type, calls[i].handle) != RVI_ERR_HANDLE_STATUS)
            return 40 + static_cast<int>(i);
    return fresh != nullptr || other != nullptr ? 39 : 0;
}

// The inherited handles let go: each release answers success.
int let_go(rhenv env, rhcon con, rhstmt st, bool kill)
{
    if (rvi_free_handle(RVSQL_HANDLE_STMT, st) != RVSQL_SUCCESS)
        return 30;
    if ((kill ? rvi_kill_con(con) : rvi_logout(con)) != RVSQL_SUCCESS)
        return 31;
    if (rvi_free_handle(RVSQL_HANDLE_DBC, con) != RVSQL_SUCCESS)
        return 32;
    if (rvi_free_handle(RVSQL_HANDLE_ENV, env) != RVSQL_SUCCESS)
        return 33;
    return 0;
}

// The parent of forks made beside working threads.  Its peer runs as a program of its own
// (rvi_peer): the threads of an in-process peer, one per connection, start and end their use of
// libcrypto all the time, and one doing so at the moment of a fork leaves libcrypto's own
// registration lock held in the child, where libcrypto's exit handler (not the library's)
// would wait for it.  Here no thread but the library's callers uses libcrypto, and each has
// made its first login before the first fork.
class ForkBesideThreads : public ::testing::Test {
  protected:
    void SetUp() override
    {
#ifdef RVI_FORK_TEST_ASAN
        // The address sanitizer of the toolchain takes no lock of its allocator across a fork: a
        // child forked while another thread allocates can stop in the sanitizer itself.  The other
        // builds run these tests; the ones of ForkPeer fork from a quiet process.
        GTEST_SKIP() << "forks beside allocating threads are not supported by this address sanitizer";
#endif
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        std::string err;
        ASSERT_EQ(rvi::peer::peer_child_start({"--user", std::string(kUser) + ":" + kPassword}, 20000, &peer_, &err),
                  0)
            << err;
        server_ = "127.0.0.1:" + std::to_string(peer_.port);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_login(con_, server_.c_str(), kUser, kPassword), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(st_, "CREATE TABLE fork_rows(who INTEGER)"), RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        apitest::close_session(st_, con_);
        if (env_ != nullptr)
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env_), RVSQL_SUCCESS);
        if (peer_.pid > 0)
            rvi::peer::peer_child_stop(&peer_, 5000);
    }
    int64_t rows(int value) { return count_rows(st_, value); }

    rvi::peer::peer_child peer_;
    std::string server_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    rhstmt st_ = nullptr;
};

// Children forked while four threads log in, query and log out on connections of the parent's
// environment: each child exits, or logs in afresh, or calls on what it inherited, or lets go
// of it (by logout or by kill), and exits.  After each, the parent's connection answers; the
// threads' calls all succeeded; the rows are the fresh sessions' and nothing else.
TEST_F(ForkBesideThreads, ChildrenExitLogInAfreshAndLetGo)
{
#ifdef RVI_FORK_TEST_TSAN
    constexpr int kForks = 25; // a fork costs a second or two under the thread sanitizer
#else
    constexpr int kForks = 120;
#endif
    std::atomic<bool> stop{false};
    std::atomic<int> thread_calls{0};
    std::atomic<int> thread_failures{0};
    std::atomic<int> warmed{0}; // threads that made their first login
    std::vector<rvi_test::DeadlineThread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (bool first = true; !stop.load(); first = false) {
                rhcon c = nullptr;
                rhstmt s = nullptr;
                bool good = rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &c) == RVSQL_SUCCESS &&
                            ok(rvi_login(c, server_.c_str(), kUser, kPassword)) &&
                            rvi_alloc_handle(RVSQL_HANDLE_STMT, c, &s) == RVSQL_SUCCESS &&
                            ok(rvi_exec_direct(s, "SELECT 1")) && ok(rvi_fetch(s, nullptr));
                if (s != nullptr)
                    good = rvi_free_handle(RVSQL_HANDLE_STMT, s) == RVSQL_SUCCESS && good;
                if (c != nullptr) {
                    good = rvi_logout(c) == RVSQL_SUCCESS && good;
                    good = rvi_free_handle(RVSQL_HANDLE_DBC, c) == RVSQL_SUCCESS && good;
                }
                thread_calls.fetch_add(1);
                if (first)
                    warmed.fetch_add(1);
                if (!good)
                    thread_failures.fetch_add(1);
            }
        });
    }
    int fresh = 0;
    for (int i = 0; i < kForks && !HasFailure(); ++i) {
        // Spread the forks over the threads' work, from their first logins on.
        while (warmed.load() < 4 || thread_calls.load() < i / 4)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int what = i % 5;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int code = 0;
            switch (what) {
            case 0: // only exits
                break;
            case 1:
                code = log_in_afresh(server_, i);
                break;
            case 2:
                code = refused_calls(env_, con_, st_, st_);
                break;
            case 3:
                code = let_go(env_, con_, st_, false);
                break;
            case 4:
                code = log_in_afresh(server_, i);
                if (code == 0)
                    code = let_go(env_, con_, st_, true);
                break;
            }
            end_child(code);
        }
        EXPECT_EQ(child_end(pid), 0) << "child " << i << " doing " << what;
        if (what == 1 || what == 4)
            ++fresh;
        // The parent's session is untouched.
        EXPECT_EQ(rows(-1), fresh) << "after child " << i;
    }
    stop.store(true);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(thread_failures.load(), 0) << "of " << thread_calls.load();
    EXPECT_EQ(rows(-7), 0) << "a refused call wrote nothing";
}

// The rows of fork_rows through a session of their own: what is committed.
int64_t committed_rows(const std::string& server)
{
    OwnSession own(server);
    return own.st != nullptr ? count_rows(own.st, -1) : -1;
}

// Children forked at any point of other threads' logins, over TCP and over TLS (the key
// exchange, the handshake, the record layer: libcrypto the whole time), exit or log in afresh,
// and none of them hangs: no lock of libcrypto is held across a fork.  (Before the library kept
// its libcrypto calls out of a fork's way, about one child in several hundred waited for ever in
// DH_new's ex-data lock at its login, or in libcrypto's exit handler.)
TEST(ForkLoop, ChildrenOfAHostLoggingInExitOrLogInAfreshAndNoneHangs)
{
#ifdef RVI_FORK_TEST_ASAN
    GTEST_SKIP() << "forks beside allocating threads are not supported by this address sanitizer";
#endif
#ifdef RVI_FORK_TEST_TSAN
    constexpr int kForks = 12; // a fork costs a second or two under the thread sanitizer
#else
    constexpr int kForks = 200;
#endif
    forkloop::every_road(kForks);
}

// Everything a child might do with what it inherited of a connection that has a transaction
// open and a statement with an open cursor: the calls that would reach the server are refused
// with a record (a commit that would make the parent's work durable among them), the releases
// let go, and each child exits.  The parent's transaction is untouched by them all: its work is
// not committed until the parent commits, and its session goes on.
TEST_F(ForkPeer, CallsOnInheritedHandlesAreRefusedAndReleasesLetGo)
{
    rhstmt cursor = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &cursor), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, "INSERT INTO fork_rows VALUES (1), (2), (3)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, "INSERT INTO fork_rows VALUES (5)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(cursor, "SELECT who FROM fork_rows ORDER BY who"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(cursor, nullptr), RVSQL_SUCCESS);

    struct Case {
        const char* what;
        int (*child)(rhenv env, rhcon con, rhstmt st, rhstmt cursor);
    };
    const Case cases[] = {
        {"refused calls on the connection and its statements", refused_calls},
        {"logout and releases",
         [](rhenv env, rhcon con, rhstmt st, rhstmt cursor) {
             if (rvi_free_handle(RVSQL_HANDLE_STMT, cursor) != RVSQL_SUCCESS)
                 return 50;
             int code = let_go(env, con, st, false);
             if (code != 0)
                 return code;
             // Released: the handles name nothing any more.
             if (rvi_exec_direct(st, "SELECT 1") != RVSQL_INVALID_HANDLE || rvi_commit(con) != RVSQL_INVALID_HANDLE)
                 return 51;
             return 0;
         }},
        {"kill and releases",
         [](rhenv env, rhcon con, rhstmt st, rhstmt cursor) {
             return rvi_kill_con(con) != RVSQL_SUCCESS ? 60 : let_go(env, con, st, true);
         }},
        {"the releases alone, the connection still logged in",
         [](rhenv env, rhcon con, rhstmt st, rhstmt cursor) {
             if (rvi_free_handle(RVSQL_HANDLE_DBC, con) != RVSQL_SUCCESS || rvi_free_handle(RVSQL_HANDLE_ENV, env) != RVSQL_SUCCESS)
                 return 70;
             return 0;
         }},
        {"nothing but its exit", [](rhenv, rhcon, rhstmt, rhstmt) { return 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            end_child(c.child(env_, con_, st_, cursor));
        EXPECT_EQ(child_end(pid), 0);
        // The parent's session goes on, its transaction still open.
        EXPECT_EQ(rows(-1), 4);
        EXPECT_EQ(rows(5), 1);
    }
    EXPECT_EQ(rvi_close_cursor(cursor), RVSQL_SUCCESS);
    // No child committed the parent's work: its rollback undoes it.
    EXPECT_EQ(rvi_rollback(con_), RVSQL_SUCCESS);
    EXPECT_EQ(committed_rows(server_), 3);
    EXPECT_EQ(rvi_exec_direct(st_, "INSERT INTO fork_rows VALUES (6)"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS);
    EXPECT_EQ(committed_rows(server_), 4);
    EXPECT_EQ(rows(-7), 0);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, cursor), RVSQL_SUCCESS);
}

// The descriptor of this process connected to 127.0.0.1:port (the client's end of a session with
// the in-process peer), or -1.
int client_socket_to(uint16_t port)
{
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port)
            return fd;
    }
    return -1;
}

// A child that closes every descriptor above 2 after the fork (as a daemon does), opens a file of
// its own under every number up to and past the one its inherited session had, logs in afresh
// and then releases the inherited connection, as rvi.h advises: the release answers success and
// closes none of the child's own descriptors (each still names its file), and the child's own
// session goes on.  (Before, the release closed the number it remembered: the child's file.)
TEST_F(ForkPeer, AChildThatClosedItsDescriptorsLetsGoWithoutClosingItsOwn)
{
    const int inherited = client_socket_to(static_cast<uint16_t>(peer_->port()));
    ASSERT_GE(inherited, 3) << "the session's socket";
    const int top = inherited + 4;
    const std::string dir = rvi_test::make_temp_dir("fork_fds");
    const std::string path = dir + "/own";
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        const int own = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (own != 3 || write(own, "own", 3) != 3)
            end_child(20);
        for (int fd = 4; fd <= top; ++fd)
            if (dup2(own, fd) != fd)
                end_child(21);
        struct stat file {};
        if (fstat(own, &file) != 0)
            end_child(22);
        OwnSession mine(server_);
        if (mine.st == nullptr)
            end_child(23);
        const int code = let_go(env_, con_, st_, false);
        if (code != 0)
            end_child(code);
        for (int fd = 3; fd <= top; ++fd) {
            struct stat now {};
            if (fstat(fd, &now) != 0 || now.st_ino != file.st_ino || now.st_dev != file.st_dev)
                end_child(24);
        }
        char back[4] = {};
        if (pread(own, back, 3, 0) != 3 || std::string(back) != "own")
            end_child(25);
        if (!ok(rvi_exec_direct(mine.st, "SELECT 1")))
            end_child(26);
        end_child(mine.release() ? 0 : 27);
    }
    EXPECT_EQ(child_end(pid), 0);
    EXPECT_EQ(rows(-1), 0) << "the parent's session goes on";
    unlink(path.c_str());
    rmdir(dir.c_str());
}

// A child forked while a thread of the parent waits for the answer to its query on a
// connection (holding its channel and its statement's call lock): the child's kill, logout and
// releases of that connection and its statements return at once, waiting for no call of the
// parent's and ending nothing of its session, whose query then answers in full.
TEST_F(ForkPeer, AChildLetsGoOfAConnectionWhoseCallRunsInTheParent)
{
#ifdef RVI_FORK_TEST_ASAN
    GTEST_SKIP() << "forks beside allocating threads (the peer's) are not supported by this address sanitizer";
#endif
    rhstmt busy = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &busy), RVSQL_SUCCESS);
    const uint64_t before = rvi::peer::peer_get_stats(peer_->srv()).requests;
    int16_t rc = -99;
    int64_t sum = -1;
    rvi_test::DeadlineThread query([&] {
        rc = rvi_exec_direct(busy, kSlowSum);
        if (ok(rc) && ok(rvi_fetch(busy, nullptr)))
            rvi_get_data(busy, 1, RVSQL_C_SBIGINT, &sum, 0, nullptr);
    });
    ASSERT_TRUE(rvi_test::wait_for([&] { return rvi::peer::peer_get_stats(peer_->srv()).requests > before; },
                                   std::chrono::seconds(10)))
        << "the query never reached the peer";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = rvi_kill_con(con_) != RVSQL_SUCCESS ? 90 : 0;
        if (code == 0 && rvi_free_handle(RVSQL_HANDLE_STMT, busy) != RVSQL_SUCCESS)
            code = 91;
        if (code == 0)
            code = let_go(env_, con_, st_, false);
        end_child(code);
    }
    EXPECT_EQ(child_end(pid), 0);
    query.join();
    EXPECT_EQ(rc, RVSQL_SUCCESS);
    EXPECT_EQ(sum, kSlowSumValue) << "the parent's query answered in full";
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, busy), RVSQL_SUCCESS);
    EXPECT_EQ(rows(-1), 0);
}

// Children killed in their calls, while the peer serves a request of theirs: each child runs a
// query that keeps its server busy for a while on the statement it inherited (refused at once:
// were it sent, the child would hold the parent's channel lock until the answer came) and a
// session of its own; the parent kills it once the peer has taken one of its requests (a later
// one each round).  The parent's next calls are never held up (made by a thread with a
// deadline) and succeed.
TEST_F(ForkPeer, AChildKilledInItsCallsLeavesTheParentWorking)
{
    for (int round = 0; round < 12 && !HasFailure(); ++round) {
        // Each fork from a quiet process: the peer is done with the last child's session.
        EXPECT_TRUE(rvi_test::wait_for([&] { return rvi::peer::peer_get_stats(peer_->srv()).open <= 1; },
                                       std::chrono::seconds(30)))
            << "the peer still serves a killed child's session";
        const uint64_t before = rvi::peer::peer_get_stats(peer_->srv()).requests;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i) {
                rvi_exec_direct(st_, kSlowSum);
                rvi_commit(con_);
                if (log_in_afresh(server_, 1000 + round) != 0)
                    _exit(80);
            }
        }
        const uint64_t want = before + 1 + static_cast<uint64_t>(round % 6);
        EXPECT_TRUE(rvi_test::wait_for([&] { return rvi::peer::peer_get_stats(peer_->srv()).requests >= want; },
                                       std::chrono::seconds(30)))
            << "the child sent nothing";
        kill(pid, SIGKILL);
        const int status = rvi_test::wait_child(pid, 30);
        EXPECT_TRUE(status >= 0 && WIFSIGNALED(status)) << "status " << status;
        int64_t all = -1;
        rvi_test::DeadlineThread next([&] { all = rows(-1); });
        next.join(std::chrono::seconds(30));
        EXPECT_GE(all, 0) << "the parent's next call";
        const std::string sql = "INSERT INTO fork_rows VALUES (" + std::to_string(round) + ")";
        EXPECT_EQ(rvi_exec_direct(st_, sql.c_str()), RVSQL_SUCCESS);
        EXPECT_EQ(rows(round), 1);
    }
}

} // namespace

} // namespace rvi_t_tsan_fork_peer_test

// The system calls a request a row costs the application's thread: a prepared one-row query
// executed, its row fetched into bound columns and its cursor closed, and a one-row insert
// inside a transaction, each make one send and one receive on a quiet connection, with no look
// at the port before the request (a poll) and no other call.  Counted by strace when it is
// installed: the test runs itself again under it, tracing the main thread alone (the peer's
// threads are not followed), and reads the calls between two markers the run writes.

#include "exec_fixture.h"

#include "support/child_wait.h"
#include "support/temp_dir.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace rvi_t_onerow_calls_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int kRequests = 40;
constexpr const char* kChildVar = "RVI_TEST_ONEROW_CALLS";

// A write to no descriptor: seen in the trace as the edge of the counted window.
void marker(const char* text)
{
    const ssize_t r = write(-1, text, strlen(text));
    (void)r;
}

std::string strace_path()
{
    for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
        if (access(p, X_OK) == 0)
            return p;
    return "";
}

// The calls between the markers of the trace at path, by name.
std::map<std::string, int> calls_between(const std::string& path, const std::string& begin, const std::string& end,
                                         bool* found)
{
    std::map<std::string, int> out;
    std::ifstream in(path);
    std::string line;
    bool inside = false;
    *found = false;
    while (std::getline(in, line)) {
        if (line.find("write(-1, \"" + begin + "\"") != std::string::npos) {
            inside = true;
            continue;
        }
        if (line.find("write(-1, \"" + end + "\"") != std::string::npos) {
            *found = inside;
            break;
        }
        if (!inside)
            continue;
        const size_t paren = line.find('(');
        if (paren == std::string::npos || line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0)
            continue;
        ++out[line.substr(0, paren)];
    }
    return out;
}

int count_of(const std::map<std::string, int>& m, std::initializer_list<const char*> names)
{
    int n = 0;
    for (const char* k : names) {
        auto it = m.find(k);
        if (it != m.end())
            n += it->second;
    }
    return n;
}

class OneRowCalls : public exectest::ExecPeer {
  protected:
    void run(const char* sql)
    {
        rhstmt o = nullptr;
        ASSERT_EQ(rvi_alloc_stmt(con_, &o), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(o, sql), RVSQL_SUCCESS) << sql << ": " << code(o);
        EXPECT_EQ(rvi_free_stmt(o), RVSQL_SUCCESS);
    }

    // The child's part: both roads, each between its markers.
    void measured_roads()
    {
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor
        run("CREATE TABLE sq(id INTEGER, a INTEGER, b INTEGER, c VARCHAR(20), d VARCHAR(20))");
        run("INSERT INTO sq VALUES(1, 10, 20, 'c1', 'd1')");
        run("CREATE TABLE ins(a INTEGER, b INTEGER, c INTEGER, d VARCHAR(20), e VARCHAR(20))");

        int32_t id = 1, a = 0, b = 0;
        char c[24] = {}, d[24] = {};
        slength ia = 0, ib = 0, ic = 0, idd = 0, iid = 0;
        ASSERT_EQ(rvi_prepare(s_, "SELECT a, b, c, d FROM sq WHERE id = ?"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, &iid),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, &a, 4, &ia), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_SLONG, &b, 4, &ib), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(s_, 3, RVSQL_C_CHAR, c, sizeof c, &ic), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(s_, 4, RVSQL_C_CHAR, d, sizeof d, &idd), RVSQL_SUCCESS);
        // One execution before the window: what the first one learns is not counted.
        ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
        bool ok = true;
        marker("select-begin");
        for (int i = 0; i < kRequests && ok; ++i) {
            ok = rvi_exec(s_) == RVSQL_SUCCESS && rvi_fetch(s_, nullptr) == RVSQL_SUCCESS && a == 10 &&
                 rvi_close_cursor(s_) == RVSQL_SUCCESS;
            a = 0;
        }
        marker("select-end");
        ASSERT_TRUE(ok) << code(s_);

        rhstmt w = nullptr;
        ASSERT_EQ(rvi_alloc_stmt(con_, &w), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<void*>(0), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_prepare(w, "INSERT INTO ins VALUES(?, ?, ?, ?, ?)"), RVSQL_SUCCESS) << code(w);
        int32_t p1 = 1, p2 = 2, p3 = 3;
        char p4[8] = "four", p5[8] = "five";
        slength n1 = 0, n2 = 0, n3 = 0, n4 = RVSQL_NTS, n5 = RVSQL_NTS;
        ASSERT_EQ(rvi_bind_param(w, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &p1, 4, &n1), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(w, 2, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &p2, 4, &n2), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(w, 3, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &p3, 4, &n3), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(w, 4, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20, 0, p4, 8, &n4), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(w, 5, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20, 0, p5, 8, &n5), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec(w), RVSQL_SUCCESS) << code(w);
        marker("insert-begin");
        for (int i = 0; i < kRequests && ok; ++i)
            ok = rvi_exec(w) == RVSQL_SUCCESS;
        marker("insert-end");
        ASSERT_TRUE(ok) << code(w);
        ASSERT_EQ(rvi_commit(con_), RVSQL_SUCCESS);
        EXPECT_EQ(peer_value("SELECT count(*) FROM ins"), std::to_string(kRequests + 1));
    }
};

TEST_F(OneRowCalls, ARequestARowIsOneSendAndOneReceive)
{
    if (getenv(kChildVar) != nullptr) {
        measured_roads();
        return;
    }
    const std::string tool = strace_path();
    if (tool.empty())
        GTEST_SKIP() << "strace is not installed: the system calls are not counted";
    const std::string dir = rvi_test::make_temp_dir("calls");
    ASSERT_FALSE(dir.empty());
    const std::string trace = dir + "/trace";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    const std::string filter = "--gtest_filter=OneRowCalls.ARequestARowIsOneSendAndOneReceive";
    std::vector<std::string> args = {tool, "-qq", "-o", trace, self, filter};
    std::vector<char*> argv;
    for (std::string& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    // LeakSanitizer cannot run under a tracer: the traced run leaves the leak check to this one.
    const char* asan = getenv("ASAN_OPTIONS");
    std::vector<std::string> env_text = {std::string(kChildVar) + "=1",
                                         std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                                             (asan != nullptr && *asan != 0 ? ":" : "") + "detect_leaks=0"};
    for (char** e = environ; *e != nullptr; ++e)
        if (strncmp(*e, kChildVar, strlen(kChildVar)) != 0 && strncmp(*e, "GTEST_", 6) != 0 &&
            strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env_text.push_back(*e);
    std::vector<char*> envp;
    for (std::string& s : env_text)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_EQ(spawned, 0) << strerror(spawned);
    const int status = rvi_test::wait_child(pid, 120);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "the traced run did not end";
    if (WEXITSTATUS(status) != 0) {
        std::ifstream in(trace);
        std::string first;
        std::getline(in, first);
        if (first.find("PTRACE") != std::string::npos || first.find("ptrace") != std::string::npos)
            GTEST_SKIP() << "strace cannot trace here: " << first;
        FAIL() << "the traced run failed (" << WEXITSTATUS(status) << ")";
    }
    for (const char* road : {"select", "insert"}) {
        SCOPED_TRACE(road);
        bool found = false;
        std::map<std::string, int> calls =
            calls_between(trace, std::string(road) + "-begin", std::string(road) + "-end", &found);
        ASSERT_TRUE(found) << "no window in the trace";
        const int sends = count_of(calls, {"write", "sendto", "sendmsg", "writev"});
        const int receives = count_of(calls, {"read", "recvfrom", "recvmsg", "readv"});
        int total = 0;
        std::string listed;
        for (const auto& [name, count] : calls) {
            total += count;
            listed += name + " " + std::to_string(count) + "; ";
        }
        EXPECT_EQ(sends, kRequests) << listed;
        // An answer read whole takes one read; the peer may cut one now and then.
        EXPECT_GE(receives, kRequests) << listed;
        EXPECT_LE(receives, kRequests + kRequests / 4) << listed;
        EXPECT_EQ(count_of(calls, {"poll", "ppoll", "select", "pselect6", "epoll_wait"}), 0) << listed;
        EXPECT_EQ(total, sends + receives) << "nothing but the transfers: " << listed;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

} // namespace rvi_t_onerow_calls_peer_test

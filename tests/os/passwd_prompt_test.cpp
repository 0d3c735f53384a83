#include "os/passwd_prompt.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include "support/child_wait.h"

namespace rvi_t_passwd_prompt_test { // own names: the test programs are unity builds

namespace {

using std::string;

// Reads what the terminal shows until `want` appears or the child is gone;
// a generous limit only guards against a hang.
bool read_until(int master, string* seen, const string& want)
{
    for (int i = 0; i < 200; ++i) {
        if (!want.empty() && seen->find(want) != string::npos)
            return true;
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[512];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return want.empty() || seen->find(want) != string::npos;
        seen->append(buf, static_cast<size_t>(n));
    }
    return seen->find(want) != string::npos;
}

string read_all(int fd)
{
    string s;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

// The child takes a pseudo-terminal as its controlling terminal and asks
// twice; it reports both answers through a pipe.
TEST(PasswdPrompt, NoEchoOnATerminalAndLongLinesAreCut)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const string slave = ptsname(master);
    int res[2];
    ASSERT_EQ(pipe(res), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(master);
        close(res[0]);
        if (setsid() < 0)
            _exit(2);
        const int s = open(slave.c_str(), O_RDWR); // becomes the controlling terminal
        if (s < 0)
            _exit(3);
        char a[8], b[32];
        os_get_client_passwd("Password:", a, sizeof a);
        os_get_client_passwd("Again:", b, sizeof b);
        const string out = string(a) + "|" + b;
        if (write(res[1], out.data(), out.size()) < 0)
            _exit(4);
        _exit(0);
    }
    close(res[1]);
    string seen;
    ASSERT_TRUE(read_until(master, &seen, "Password:"));
    const string long_line = string(3000, 'p') + "TAIL\n";
    ASSERT_EQ(write(master, long_line.data(), long_line.size()), static_cast<ssize_t>(long_line.size()));
    ASSERT_TRUE(read_until(master, &seen, "Again:"));
    ASSERT_EQ(write(master, "second\n", 7), 7);
    const string got = read_all(res[0]);
    close(res[0]);
    int status = 0;
    status = rvi_test::wait_child(pid);
    ASSERT_NE(status, -1) << "child did not end in time";
    read_until(master, &seen, "");
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, "ppppppp|second");
    EXPECT_EQ(seen.find("ppp"), string::npos) << seen;
    EXPECT_EQ(seen.find("second"), string::npos) << seen;
    EXPECT_EQ(seen.find("TAIL"), string::npos);
}

// Without a terminal the prompt reads standard input and prompts on
// standard error; the rest of a cut line must not reach the next read.
TEST(PasswdPrompt, WithoutATerminalReadsStandardInput)
{
    int in[2], err[2], res[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(err), 0);
    ASSERT_EQ(pipe(res), 0);
    const string input = string(300, 'x') + "\nsecond\n";
    ASSERT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in[1]);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setsid() < 0)
            _exit(2); // no controlling terminal
        dup2(in[0], 0);
        dup2(err[1], 2);
        close(err[0]);
        close(res[0]);
        char a[5], b[32], c[4];
        os_get_client_passwd("P1:", a, sizeof a);
        os_get_client_passwd(nullptr, b, sizeof b);
        os_get_client_passwd("P3:", c, sizeof c); // end of input
        const string out = string(a) + "|" + b + "|" + c;
        if (write(res[1], out.data(), out.size()) < 0)
            _exit(4);
        _exit(0);
    }
    close(in[0]);
    close(err[1]);
    close(res[1]);
    const string got = read_all(res[0]);
    const string prompts = read_all(err[0]);
    close(res[0]);
    close(err[0]);
    int status = 0;
    status = rvi_test::wait_child(pid);
    ASSERT_NE(status, -1) << "child did not end in time";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, "xxxx|second|");
    EXPECT_EQ(prompts, "P1:\n\nP3:\n");
}

} // namespace

}  // namespace rvi_t_passwd_prompt_test

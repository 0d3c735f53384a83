/*
 * Tests the process functions against the test program itself, real child processes and small
 * files that stand in for a process's link and command line. Expected names and paths come from
 * the program's own executable link. The name lookup runs with that link readable, with a command
 * line in its place, and on a real process whose link another user may not read. Children are
 * created, polled for their exit code and killed; the poll that sees the end reaps the child, so
 * later polls give 0.
 */
#include "os/process.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>
#include "support/child_wait.h"

namespace rvi_t_process_test { // own names: the test programs are unity builds

namespace {

using std::string;

// readlink adds no terminator, so the returned length bounds the string; a failure gives an empty
// one.
string self_exe()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? string(buf, static_cast<size_t>(n)) : string();
}

string base_name(const string& path)
{
    const size_t k = path.rfind('/');
    return k == string::npos ? path : path.substr(k + 1);
}

// Gives a test its own temporary directory. TearDown can remove it only when it is empty, so a
// test must enter what it creates there in files_, through file() or by hand.
class ProcessFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        string tmpl = ::testing::TempDir() + "rvi_prcs_XXXXXX";
        // mkdtemp writes the final name over the X's in place, so it needs a writable, terminated
        // copy.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
    }
    void TearDown() override
    {
        for (const string& f : files_)
            unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    string file(const string& name, const string& content)
    {
        const string path = dir_ + "/" + name;
        // The temporary stream closes with this statement, so the content is written out before
        // the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        files_.push_back(path);
        return path;
    }
    string dir_;
    std::vector<string> files_;
};

// Polls the child's status without waiting in the library: 0 means still
// running, so keep asking until it is something else or a long limit ends.
int32_t exit_code_when_done(int32_t pid)
{
    // 3,000 polls of 10 ms give about 30 seconds. A timeout returns 0, and a child that exits with
    // 0 looks the same, so callers need a child with a non-zero result.
    for (int i = 0; i < 3000; ++i) {
        const int32_t rc = os_prcs_get_exit_code(pid);
        if (rc != 0)
            return rc;
        const struct timespec ms10 = {0, 10 * 1000 * 1000};
        nanosleep(&ms10, nullptr);
    }
    return 0;
}

TEST(Process, IdAndOwnName)
{
    EXPECT_EQ(os_prcs_get_cur_id(), static_cast<int32_t>(getpid()));
    char name[256];
    ASSERT_EQ(os_prcs_get_name(getpid(), name, 0), 0);
    EXPECT_EQ(name, base_name(self_exe()));
    // The third argument is the log flag, never a size: with 1 the whole name comes back.
    memset(name, 'x', sizeof name);
    ASSERT_EQ(os_prcs_get_name(getpid(), name, 1), 0);
    EXPECT_EQ(name, base_name(self_exe()));
    char path[OS_PRCS_PATH_MAX + 1];
    if (self_exe().size() <= OS_PRCS_PATH_MAX) {
        ASSERT_EQ(os_prcs_get_real_path(path), 1);
        EXPECT_EQ(path, self_exe());
    }
    EXPECT_EQ(os_prcs_get_real_path(nullptr), 0);
}

TEST(Process, NameIsCutToTheCapacity)
{
    const string full = base_name(self_exe());
    ASSERT_GE(full.size(), 4u);
    char name[8];
    memset(name, 'x', sizeof name);
    // Capacity 4 holds three characters and the terminator at index 3, so index 4 must keep its x.
    ASSERT_EQ(os_prcs_get_name_n(getpid(), name, 4, 0), 0);
    EXPECT_EQ(string(name), full.substr(0, 3));
    EXPECT_EQ(name[4], 'x'); // nothing written past the capacity
    // A capacity of exactly the name's length leaves no room for its last character.
    std::vector<char> exact(full.size() + 4, 'x');
    ASSERT_EQ(os_prcs_get_name_n(getpid(), exact.data(), static_cast<uint32_t>(full.size()), 0), 0);
    EXPECT_EQ(string(exact.data()), full.substr(0, full.size() - 1));
    EXPECT_EQ(exact[full.size()], 'x');
    // One byte holds just the terminator, which still counts as success. With capacity 0 or no
    // buffer the call reports OS_PRCS_NO_NAME and writes nothing.
    EXPECT_EQ(os_prcs_get_name_n(getpid(), name, 1, 0), 0);
    EXPECT_STREQ(name, "");
    name[0] = 'x';
    EXPECT_EQ(os_prcs_get_name_n(getpid(), name, 0, 0), OS_PRCS_NO_NAME);
    EXPECT_EQ(name[0], 'x');
    EXPECT_EQ(os_prcs_get_name_n(getpid(), nullptr, 16, 0), OS_PRCS_NO_NAME);
}

TEST_F(ProcessFiles, NameFallsBackToTheCommandLine)
{
    const string missing = dir_ + "/no_such_link";
    char name[64] = "junk";
    // The explicit length keeps the zero bytes between the arguments: 30 written bytes and the
    // literal's own terminator make 31. A search for the last slash in the whole file would give y
    // instead of loader.
    const string cmd = file("cmdline1", string("/opt/app/bin/loader\0-x\0/etc/y\0", 31));
    EXPECT_EQ(rvi::os::prcs_name_from(missing.c_str(), cmd.c_str(), name, sizeof name, 1), 0);
    EXPECT_STREQ(name, "loader");

    // A first word without '/' (or an empty command line) names nothing.
    const string plain = file("cmdline2", string("loader\0/x/y\0", 12));
    strcpy(name, "junk");
    EXPECT_EQ(rvi::os::prcs_name_from(missing.c_str(), plain.c_str(), name, sizeof name, 1), OS_PRCS_NO_NAME);
    EXPECT_STREQ(name, "");
    const string empty = file("cmdline3", "");
    EXPECT_EQ(rvi::os::prcs_name_from(missing.c_str(), empty.c_str(), name, sizeof name, 0), OS_PRCS_NO_NAME);
    const string gone = dir_ + "/no_cmdline";
    EXPECT_EQ(rvi::os::prcs_name_from(missing.c_str(), gone.c_str(), name, sizeof name, 1), OS_PRCS_NO_NAME);

    // The link wins when it can be read.
    const string link = dir_ + "/exe";
    // The target need not exist, as only the link's text is read. The command line would give
    // loader, so zvserver shows which source was used.
    ASSERT_EQ(symlink("/usr/lib/zv/zvserver", link.c_str()), 0);
    files_.push_back(link);
    EXPECT_EQ(rvi::os::prcs_name_from(link.c_str(), cmd.c_str(), name, sizeof name, 0), 0);
    EXPECT_STREQ(name, "zvserver");

    // Only the first 4,095 bytes of a command line are used.
    const string longcmd = file("cmdline4", string(4095, 'a') + "/tail");
    EXPECT_EQ(rvi::os::prcs_name_from(missing.c_str(), longcmd.c_str(), name, sizeof name, 0),
              OS_PRCS_NO_NAME);
}

TEST(Process, UnreadableLinkOfAnotherUsersProcessUsesItsCommandLine)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    const int32_t parent = getpid();
    const string want = base_name(self_exe());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so it runs none of the test program's cleanup. Status 2
    // means root was not dropped, 3 a readable link and 1 a failed lookup.
    if (pid == 0) {
        close(fds[0]);
        // The group goes first: once the user id is no longer root's, the process may not change
        // its group.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        char link[64], target[PATH_MAX];
        snprintf(link, sizeof link, "/proc/%d/exe", parent);
        if (readlink(link, target, sizeof target) >= 0)
            _exit(3); // link still readable
        char name[256] = "";
        const int32_t rc = os_prcs_get_name(parent, name, 0);
        const ssize_t w = write(fds[1], name, strlen(name));
        (void)w;
        _exit(rc == 0 ? 0 : 1);
    }
    // With the parent's write end closed, read returns 0 if the child ends without writing;
    // otherwise it would wait forever.
    close(fds[1]);
    char got[256] = {};
    const ssize_t n = read(fds[0], got, sizeof got - 1);
    close(fds[0]);
    int status = 0;
    status = rvi_test::wait_child(pid);
    ASSERT_NE(status, -1) << "child did not end in time";
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "the executable link stays readable here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // argv[0] of this test program: its file name after the last '/'.
    ASSERT_GT(n, 0);
    EXPECT_EQ(string(got), want);
}

TEST_F(ProcessFiles, CreateKillAndExitCodes)
{
    char* const exit7[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("exit 7"),
                           nullptr};
    const int32_t a = os_prcs_create("/bin/sh", exit7);
    ASSERT_GT(a, 0);
    EXPECT_EQ(exit_code_when_done(a), 7);
    EXPECT_EQ(os_prcs_get_exit_code(a), 0); // already reaped

    // The empty file cannot be run. Creation still returns a pid, and the failure shows up later
    // as exit code 127.
    const int32_t b = os_prcs_create(file("nothing", "").c_str(), nullptr);
    ASSERT_GT(b, 0);
    EXPECT_EQ(exit_code_when_done(b), 127);

    // A copy of a long-running program under a server's name.
    const string srv = dir_ + "/zvserver_test";
    {
        std::ifstream src("/bin/sleep", std::ios::binary);
        ASSERT_TRUE(src.good());
        // The stream must be closed before the copy is started, since Linux refuses to execute a
        // file that is open for writing.
        std::ofstream(srv, std::ios::binary) << src.rdbuf();
        files_.push_back(srv);
        ASSERT_EQ(chmod(srv.c_str(), 0700), 0);
    }
    char* const sleep_args[] = {const_cast<char*>("zvserver_test"), const_cast<char*>("60"), nullptr};
    const int32_t c = os_prcs_create(srv.c_str(), sleep_args);
    ASSERT_GT(c, 0);
    // Wait until the child has replaced itself with the program.
    char name[256] = "";
    for (int i = 0; i < 3000 && string(name) != "zvserver_test"; ++i) {
        os_prcs_get_name(c, name, 0);
        const struct timespec ms10 = {0, 10 * 1000 * 1000};
        nanosleep(&ms10, nullptr);
    }
    EXPECT_EQ(os_prcs_is_zvsvr_prcs(c, 0), 0);
    EXPECT_EQ(os_prcs_get_exit_code(c), 0); // running
    EXPECT_EQ(os_prcs_kill(c), 0);
    EXPECT_EQ(exit_code_when_done(c), -1);
    EXPECT_EQ(os_prcs_is_zvsvr_prcs(getpid(), 1), OS_PRCS_NO_NAME);
}

TEST(Process, RefusesGroupAndBroadcastKills)
{
    errno = 0;
    // To the system's kill, 0 means the caller's own process group and -1 every process it may
    // signal, so passing them on would hit the test run itself.
    EXPECT_EQ(os_prcs_kill(0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(os_prcs_kill(-1), -1);
    EXPECT_EQ(os_prcs_create(nullptr, nullptr), -1);
    EXPECT_EQ(os_prcs_get_exit_code(-1), 0);
}

} // namespace

}  // namespace rvi_t_process_test

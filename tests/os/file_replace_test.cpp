// Crash-safe whole-file replacement and the directory lock of the configuration writers.
#include "file_test_host.h"

#include "os/file_util.h"
#include "shm_test_util.h"
#include "support/unprivileged.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace rvi_t_file_replace_test { // own names: the test programs are unity builds

namespace {

using filetest::FileTest;

// Adds a listing of the test directory to the shared fixture. Comparing that list with the one
// expected name shows that a replacement left nothing else beside its target.
class ReplaceTest : public FileTest {
  protected:
    // Names come in readdir order, unsorted, so a comparison with a fixed list is only reliable
    // for a single name. A directory that can't be opened gives an empty list, which fails a
    // comparison with {"a.ini"}.
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        DIR* d = opendir(dir_.c_str());
        if (d == nullptr)
            return out;
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                out.push_back(n);
        }
        closedir(d);
        return out;
    }
};

// 12 bytes against 42 in kNew. The lengths differ, so a mix of both texts or a cut-off one can't
// pass for either.
const std::string kOld = "[old]\nA = 1\n";
const std::string kNew = "[new]\nA = 2\nB = a longer text than before\n";

TEST_F(ReplaceTest, ReplacesTheWholeFileKeepsItsModeAndLeavesNoTemporaryFile)
{
    std::string p = make_file("a.ini", kOld, 0640);
    ASSERT_EQ(os_file_replace_whole(p.c_str(), kNew.data(), kNew.size()), 0);
    EXPECT_EQ(elogtest::read_file(p), kNew);
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission bits. 0640 differs from the 0600
    // a new file gets, so a mode that was not carried over would show here.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"a.ini"});

    // A new file is created owner-only; an empty text gives an empty file.
    std::string q = dir_ + "/b.ini";
    ASSERT_EQ(os_file_replace_whole(q.c_str(), "", 0), 0);
    ASSERT_EQ(stat(q.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

long g_short_calls = 0;
// Returns the short count as pwrite does, so the caller has to go on from there. The 42 bytes of
// kNew need at least six calls, at offsets 0, 7, 14 and so on up to 35.
long short_pwrite(int fd, const void* buf, unsigned long len, long long off)
{
    g_short_calls++;
    return pwrite(fd, buf, len > 7 ? 7 : len, off); // a few bytes at a time
}

TEST_F(ReplaceTest, ShortWritesStillGiveTheWholeFile)
{
    std::string p = make_file("a.ini", kOld);
    g_short_calls = 0;
    rvi::os::set_pwrite_for_test(short_pwrite);
    ASSERT_EQ(os_file_replace_whole(p.c_str(), kNew.data(), kNew.size()), 0);
    rvi::os::set_pwrite_for_test(nullptr);
    // Shows that the writes really went through the hook and took more than one call; without this
    // the test could pass on one ordinary write.
    EXPECT_GT(g_short_calls, 1);
    EXPECT_EQ(elogtest::read_file(p), kNew);
}

int g_errno_to_give = 0;
// Touches no file, so not one byte of the new text gets written. errno is set on each call because
// the code under test may read it after any attempt.
long failing_pwrite(int, const void*, unsigned long, long long)
{
    errno = g_errno_to_give;
    return -1;
}

TEST_F(ReplaceTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    // The positioned writes can treat a full disk apart from other errors, giving up at once where
    // EIO is retried. Both must end in the same return code with the old file intact.
    for (int err : {ENOSPC, EIO}) {
        SCOPED_TRACE(err);
        std::string p = make_file("a.ini", kOld);
        g_errno_to_give = err;
        rvi::os::set_pwrite_for_test(failing_pwrite);
        // EXPECT rather than ASSERT, so a mismatch still reaches the next line and the hook
        // doesn't stay set for later tests.
        EXPECT_EQ(os_file_replace_whole(p.c_str(), kNew.data(), kNew.size()), OS_REPLACE_ERR_WRITE);
        rvi::os::set_pwrite_for_test(nullptr);
        EXPECT_EQ(elogtest::read_file(p), kOld);
        EXPECT_EQ(names(), std::vector<std::string>{"a.ini"});
    }
}

int failing_fdatasync(int)
{
    errno = EIO;
    return -1;
}

// A flush that fails is a failed replacement: the new bytes may not be on the disk, so the
// rename never happens.
TEST_F(ReplaceTest, AFailedFlushLeavesTheOldFileAndNoTemporaryFile)
{
    std::string p = make_file("a.ini", kOld);
    rvi::os::set_fdatasync_for_test(failing_fdatasync);
    EXPECT_EQ(os_file_replace_whole(p.c_str(), kNew.data(), kNew.size()), OS_REPLACE_ERR_WRITE);
    rvi::os::set_fdatasync_for_test(nullptr);
    EXPECT_EQ(elogtest::read_file(p), kOld);
    EXPECT_EQ(names(), std::vector<std::string>{"a.ini"});
}

// A null path, an empty path, a null text with a nonzero length and a missing directory share the
// create code, which sets them apart from failures while writing.
TEST_F(ReplaceTest, BadArgumentsAndAMissingDirectoryAreRefused)
{
    EXPECT_EQ(os_file_replace_whole(nullptr, "x", 1), OS_REPLACE_ERR_CREATE);
    EXPECT_EQ(os_file_replace_whole("", "x", 1), OS_REPLACE_ERR_CREATE);
    std::string p = dir_ + "/a.ini";
    EXPECT_EQ(os_file_replace_whole(p.c_str(), nullptr, 1), OS_REPLACE_ERR_CREATE);
    std::string q = dir_ + "/missing/a.ini";
    EXPECT_EQ(os_file_replace_whole(q.c_str(), "x", 1), OS_REPLACE_ERR_CREATE);
}

TEST_F(ReplaceTest, ReadOnlyDirectoryIsRefusedWithTheFileIntact)
{
    // Run by an ordinary user (nobody when the tests run as root, whom directory permissions
    // do not bind) in a directory of that user: writable, the file takes the new text;
    // read-only, the replacement is refused and the file stays as it was.
    ASSERT_TRUE(rvi_test::let_child_through(elogtest::g_root));
    ASSERT_TRUE(rvi_test::give_to_child(dir_));
    struct Row {
        mode_t mode;
        int32_t rc;
        // A reference is enough because kNew and kOld live as long as the program.
        const std::string& text;
        const char* why;
    } rows[] = {
        {0755, 0, kNew, "the user's writable directory"},
        {0555, OS_REPLACE_ERR_CREATE, kOld, "read-only"},
    };
    for (const Row& r : rows) {
        std::string p = make_file("a.ini", kOld);
        ASSERT_TRUE(rvi_test::give_to_child(p));
        // The mode is changed only after the file exists and has its owner, since 0555 would keep
        // an ordinary user from creating it.
        ASSERT_EQ(chmod(dir_.c_str(), r.mode), 0);
        rvi_test::ChildResults out;
        std::string why;
        bool ran = rvi_test::run_unprivileged(
            [&](rvi_test::ChildResults& res) { res.v[0] = os_file_replace_whole(p.c_str(), kNew.data(), kNew.size()); },
            &out, &why);
        // Restored before any assertion can leave the test, so the directory doesn't stay
        // read-only and the unlink below works for an ordinary user too.
        chmod(dir_.c_str(), 0755);
        ASSERT_TRUE(ran) << r.why << ": " << why;
        EXPECT_EQ(out.v[0], r.rc) << r.why;
        EXPECT_EQ(elogtest::read_file(p), r.text) << r.why;
        EXPECT_EQ(names(), std::vector<std::string>{"a.ini"}) << r.why << ": no temporary file left";
        ASSERT_EQ(unlink(p.c_str()), 0);
    }
}

TEST_F(ReplaceTest, ASymbolicLinkIsKeptAndItsTargetReplaced)
{
    std::string real = make_file("real.ini", kOld);
    std::string link = dir_ + "/a.ini";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_EQ(os_file_replace_whole(link.c_str(), kNew.data(), kNew.size()), 0);
    struct stat st {};
    // lstat looks at the link itself where stat would follow it. A rename onto the link's own path
    // would leave a regular file here.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(elogtest::read_file(real), kNew);
}

long g_kill_after = 0;
long g_written = 0;
// Writes up to g_kill_after bytes in total, then kills its own process before returning. With a
// limit of 21, a first call for all 42 bytes writes 21 and never comes back. The limit also keeps
// g_written from passing g_kill_after, so room can't wrap around.
long killing_pwrite(int fd, const void* buf, unsigned long len, long long off)
{
    unsigned long room = static_cast<unsigned long>(g_kill_after - g_written);
    long n = pwrite(fd, buf, len < room ? len : room, off);
    g_written += n > 0 ? n : 0;
    if (g_written >= g_kill_after)
        kill(getpid(), SIGKILL);
    return n;
}

TEST_F(ReplaceTest, AProcessKilledHalfwayLeavesTheOldFileByteForByte)
{
    std::string p = make_file("a.ini", kOld);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        g_kill_after = static_cast<long>(kNew.size() / 2);
        g_written = 0;
        // Set in the child only: after fork the parent has its own copy of the hook, so nothing
        // needs resetting there.
        rvi::os::set_pwrite_for_test(killing_pwrite);
        os_file_replace_whole(p.c_str(), kNew.data(), kNew.size());
        // Reached only if the kill never happened; the parent then sees a normal exit and fails at
        // WIFSIGNALED. _exit keeps the child from running the rest of the test program.
        _exit(0);
    }
    int status = shm_test::wait_child(pid, 60);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    // Only the old text is checked, not the directory listing: SIGKILL can't be caught, so the
    // child had no chance to clean up.
    EXPECT_EQ(elogtest::read_file(p), kOld);
}

TEST_F(ReplaceTest, DirectoryLockExcludesOthersUntilReleased)
{
    std::string p = make_file("a.ini", kOld);
    int fd = os_dir_lock_of(p.c_str());
    ASSERT_GE(fd, 0);
    // flock locks belong to the open file description, so a second open conflicts with the first
    // even inside one process. LOCK_NB makes the conflict return at once instead of blocking the
    // test for ever.
    int other = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    os_dir_unlock_of(fd);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    EXPECT_EQ(os_dir_lock_of(nullptr), -1);
    EXPECT_EQ(os_dir_lock_of((dir_ + "/missing/a.ini").c_str()), -1);
}

} // namespace

}  // namespace rvi_t_file_replace_test

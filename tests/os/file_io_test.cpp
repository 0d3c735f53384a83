// Local files: opening, closing, positioned reads and writes with their retry rules, one-call
// reads and writes, flushing, byte-range locks and sizes.
#include "file_test_host.h"

#include "os/file.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>
#include "support/child_wait.h"

namespace rvi_t_file_io_test { // own names: the test programs are unity builds

namespace {

using filetest::FileTest;

// ---------------------------------------------------------------- what the configuration reader uses

TEST_F(FileTest, ReadOnlyOpenReadSizeAndClose)
{
    std::string data = "SERVICE=(host:5236)\nLANGUAGE=en\n";
    std::string p = make_file("svc.conf", data, 0444);

    os_file_handle h = os_file_open_normal_ex(p.c_str());
    ASSERT_GT(h, 2);
    EXPECT_EQ(os_file_size_in_bytes(h), data.size());

    char buf[64];
    uint32_t n = 99;
    ASSERT_EQ(os_file_read_normal(h, buf, sizeof buf, &n), 1);
    EXPECT_EQ(std::string(buf, n), data);
    ASSERT_EQ(os_file_read_normal(h, buf, sizeof buf, &n), 1); // end of file: a zero count
    EXPECT_EQ(n, 0u);

    EXPECT_EQ(os_file_close_normal_ex(h), 1);
    EXPECT_FALSE(fd_open(h));
    EXPECT_TRUE(messages().empty());
}

TEST_F(FileTest, ReadOnlyOpenFailuresAreLoggedWithSystemError)
{
    std::string missing = dir_ + "/none.conf";
    EXPECT_EQ(os_file_open_normal_ex(missing.c_str()), -1);
    std::string want =
        "os_file_open_normal_rd error! path: '" + missing + "', code: 2, desc: " + strerror(ENOENT);
    EXPECT_EQ(messages(), std::vector<std::string>{want});

    // A directory is not a regular file.
    EXPECT_EQ(os_file_open_normal_ex(dir_.c_str()), -1);
    EXPECT_TRUE(logged("os_file_open_normal_rd error! path: '" + dir_ + "', ISREG("));

    // The quiet variant logs nothing.
    size_t before = messages().size();
    EXPECT_EQ(os_file_open_normal_ex_noerr(missing.c_str()), -1);
    EXPECT_EQ(messages().size(), before);
}

TEST_F(FileTest, BadPathsAndHandlesNeverReachTheSystem)
{
    std::string longp = dir_ + "/" + std::string(OS_FILE_PATH_MAX, 'a');
    EXPECT_EQ(os_file_open_normal_ex(longp.c_str()), -1);
    EXPECT_EQ(os_file_open_normal(longp.c_str()), -1);
    EXPECT_EQ(os_file_open_real(longp.c_str(), 0, 0, __FILE__, __LINE__), -1);
    EXPECT_TRUE(logged("os_file_open_normal_rd error! path longer than 256"));
    EXPECT_EQ(os_file_open_normal_ex(nullptr), -1);
    EXPECT_EQ(os_file_open_normal_ex(""), -1);

    // A path of exactly 256 characters is still tried (and here simply missing).
    std::string edge = dir_ + "/";
    edge += std::string(OS_FILE_PATH_MAX - edge.size(), 'b');
    ASSERT_EQ(edge.size(), (size_t)OS_FILE_PATH_MAX);
    EXPECT_EQ(os_file_open_normal_ex(edge.c_str()), -1);
    EXPECT_TRUE(logged("os_file_open_normal_rd error! path: '" + edge + "', code: 2"));

    char buf[8];
    uint32_t n = 7;
    for (os_file_handle h : {-1, -2, -100, OS_FILE_DFS_HANDLE_BIT | 3}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(os_file_read_normal(h, buf, sizeof buf, &n), 0);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(os_file_write_normal(h, buf, sizeof buf, &n), 0);
        EXPECT_EQ(os_file_size_in_bytes(h), 0u);
        EXPECT_EQ(os_file_read_by_offset(h, 0, buf, sizeof buf), 0);
        EXPECT_EQ(os_file_write_by_offset(h, 0, buf, sizeof buf), 0);
        EXPECT_EQ(os_file_close_normal_ex(h), 0);
    }
    EXPECT_EQ(os_file_close(-1), 0);
    EXPECT_EQ(os_file_close_normal(-1), 0);
    EXPECT_EQ(os_file_flush(-1), 0);
}

// ---------------------------------------------------------------- opening

TEST_F(FileTest, OpenNormalPrefersReadWriteAndFallsBackToReadOnly)
{
    std::string rw = make_file("rw.dat", "abc");
    os_file_handle h = os_file_open_normal(rw.c_str());
    ASSERT_GT(h, 2);
    EXPECT_EQ(fcntl(h, F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_EQ(os_file_close_normal(h), 1);

    if (geteuid() != 0) { // root may write anything
        std::string ro = make_file("ro.dat", "abc", 0444);
        h = os_file_open_normal(ro.c_str());
        ASSERT_GT(h, 2);
        EXPECT_EQ(fcntl(h, F_GETFL) & O_ACCMODE, O_RDONLY);
        EXPECT_TRUE(logged("os_file_open_normal_rw error! path: '" + ro + "', code: 13, desc: "));
        EXPECT_EQ(os_file_close(h), 1);
    }
}

TEST_F(FileTest, OpenNormalNeverHandsOutStandardDescriptors)
{
    std::string p = make_file("low.dat", "x");
    // In a child: close 0-2, open, and report through the exit status.
    EXPECT_EXIT(
        {
            close(0);
            close(1);
            close(2);
            os_file_handle h = os_file_open_normal(p.c_str());
            bool low_closed = !fd_open(0) && !fd_open(1) && !fd_open(2);
            _exit(h > 2 && low_closed && fd_open(h) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(FileTest, OpenRealRefusesDirectoriesAndIsSilentUnderDev)
{
    EXPECT_EQ(os_file_open_real(dir_.c_str(), 0, 0, __FILE__, __LINE__), -1);
    EXPECT_TRUE(logged("os_file_open_low_real type error! path : " + dir_));

    size_t before = messages().size();
    EXPECT_EQ(os_file_open_real("/dev/rvi_no_such_device", 0, 0, __FILE__, __LINE__), -1);
    EXPECT_EQ(messages().size(), before);

    std::string missing = dir_ + "/gone.dbf";
    EXPECT_EQ(os_file_open_real(missing.c_str(), 0, 0, __FILE__, __LINE__), -1);
    EXPECT_TRUE(logged(std::string("os_file_open_low_real error! desc: ") + strerror(ENOENT) +
                       ", path: " + missing + ", code: 2"));

    std::string p = make_file("data.dbf", "0123456789");
    os_file_handle h = os_file_open_real(p.c_str(), 0, 0, __FILE__, __LINE__);
    ASSERT_GT(h, 2);
    EXPECT_EQ(fcntl(h, F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_EQ(os_file_close(h), 1);

    h = os_file_open_readonly_real(p.c_str(), 0, __FILE__, __LINE__);
    ASSERT_GT(h, 2);
    EXPECT_EQ(fcntl(h, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(os_file_close_real(h), 1);
}

TEST_F(FileTest, TraceSwitchLogsOpenAndClose)
{
    global_os_var.file_trace = 1;
    std::string p = make_file("t.dat", "x");
    os_file_handle h = os_file_open_normal_ex(p.c_str());
    ASSERT_GT(h, 2);
    EXPECT_EQ(os_file_close_normal_ex(h), 1);
    std::vector<std::string> want = {"os_file_open_normal_ex handle : " + std::to_string(h) + " path : " + p,
                                     "os_file_close_normal_ex : handle: " + std::to_string(h)};
    EXPECT_EQ(messages(), want);
}

// ---------------------------------------------------------------- positioned reads

TEST_F(FileTest, ReadsByOffsetAndPastTheEnd)
{
    std::string p = make_file("r.dat", "0123456789");
    os_file_handle h = os_file_open_normal(p.c_str());
    ASSERT_GT(h, 2);
    char buf[16] = {};
    ASSERT_EQ(os_file_read_by_offset(h, 3, buf, 4), 1);
    EXPECT_EQ(std::string(buf, 4), "3456");

    // Past the end: the bytes that exist arrive, the whole call fails with its line.
    memset(buf, 0, sizeof buf);
    EXPECT_EQ(os_file_read_by_offset(h, 8, buf, 4), 0);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_TRUE(logged("os_file_read_by_offset [pread] error! handle: " + std::to_string(h) +
                       ", offset: 8, bytes_to_read: [4], bytes_read: 2, buffer:"));

    EXPECT_EQ(os_file_read_by_offset_normal(h, 8, buf, 4), 0);
    EXPECT_TRUE(logged("os_file_read_by_offset_normal error! handle: " + std::to_string(h) + ", code: "));

    // The worker reports 1 whatever the count; the count tells the caller.
    uint32_t n = 99;
    EXPECT_EQ(os_file_read_by_offset_normal_low(h, 8, buf, 4, &n), 1);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(os_file_read_by_offset_normal_ex(h, 20, buf, 4, &n), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(os_file_read_by_offset_normal(h, 0, buf, 10), 1);
    EXPECT_EQ(os_file_bulk_read_by_offset(h, 1, buf, 2), 1);
    EXPECT_EQ(std::string(buf, 2), "12");
    EXPECT_EQ(os_file_nth_copy_read_by_offset(nullptr, h, 1, 2, buf, 2), 1);
    EXPECT_EQ(std::string(buf, 2), "23");
    EXPECT_EQ(os_file_close(h), 1);
}

// Injected pread: fails the first g_fail_left calls with EIO, then reads for real.
int g_calls = 0;
int g_fail_left = 0;
long failing_pread(int fd, void* buf, unsigned long len, long long off)
{
    g_calls++;
    if (g_fail_left != 0) {
        if (g_fail_left > 0)
            g_fail_left--;
        errno = EIO;
        return -1;
    }
    return pread(fd, buf, len, off);
}

// Reads at most 3 bytes per call.
long short_pread(int fd, void* buf, unsigned long len, long long off)
{
    g_calls++;
    return pread(fd, buf, len < 3 ? len : 3, off);
}

TEST_F(FileTest, PreadRetriesFailuresButNotShortReads)
{
    std::string p = make_file("retry.dat", "abcdefghij");
    os_file_handle h = os_file_open_normal(p.c_str());
    ASSERT_GT(h, 2);
    char buf[16] = {};
    rvi::os::set_pread_for_test(failing_pread);

    struct Case {
        int fail;     // failures before success (-1: for ever)
        uint32_t len; // bytes asked
        uint64_t off;
        int64_t result; // of os_pread
        int calls;      // pread calls in all
    } cases[] = {
        {0, 4, 0, 4, 1},     // at once
        {5, 4, 0, 4, 6},     // after five failures
        {100, 4, 0, 4, 101}, // the last allowed retry succeeds
        {-1, 4, 0, -1, 101}, // one attempt and 100 retries, then -1
        {0, 8, 6, 4, 2},     // a short read at the end is returned at once (second call sees EOF)
        {0, 4, 10, 0, 1},    // at the end: nothing read, nothing retried
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        g_calls = 0;
        g_fail_left = c.fail;
        EXPECT_EQ(os_pread(h, buf, c.len, c.off), c.result);
        EXPECT_EQ(g_calls, c.calls);
    }

    // The low routine gathers partial reads and reports -1 at the first failure.
    rvi::os::set_pread_for_test(short_pread);
    g_calls = 0;
    memset(buf, 0, sizeof buf);
    EXPECT_EQ(os_pread_low(h, buf, 10, 0), 10);
    EXPECT_EQ(std::string(buf, 10), "abcdefghij");
    EXPECT_EQ(g_calls, 4);
    rvi::os::set_pread_for_test(failing_pread);
    g_fail_left = 1;
    EXPECT_EQ(os_pread_low(h, buf, 4, 0), -1);

    // The sector-aligned reader gathers parts and stops at the end of the file.
    rvi::os::set_pread_for_test(short_pread);
    memset(buf, 0, sizeof buf);
    EXPECT_EQ(os_pread_err(h, buf, 16, 0), 10);
    EXPECT_EQ(std::string(buf, 10), "abcdefghij");
    rvi::os::set_pread_for_test(failing_pread);
    g_fail_left = 1;
    EXPECT_EQ(os_pread_err(h, buf, 4, 0), -1);
    EXPECT_TRUE(logged("pread error! err no: 5, ret: -1, fd: " + std::to_string(h) + ", offset: 0, buf: 0x"));

    // A read through the file layer that keeps failing gives 0 and its line.
    g_fail_left = -1;
    EXPECT_EQ(os_file_read_by_offset(h, 0, buf, 4), 0);
    EXPECT_TRUE(logged("os_file_read_by_offset [pread] error! handle: " + std::to_string(h) +
                       ", offset: 0, bytes_to_read: [4], bytes_read: -1"));
    rvi::os::set_pread_for_test(nullptr);
    EXPECT_EQ(os_file_close(h), 1);
}

// ---------------------------------------------------------------- positioned writes

std::vector<long> g_wr_results; // scripted results, then real writes
int g_wr_errno = 0;
std::vector<std::pair<long long, unsigned long>> g_wr_log; // (offset, length) of each call
long scripted_pwrite(int fd, const void* buf, unsigned long len, long long off)
{
    g_wr_log.emplace_back(off, len);
    if (!g_wr_results.empty()) {
        long r = g_wr_results.front();
        g_wr_results.erase(g_wr_results.begin());
        if (r < 0) {
            errno = g_wr_errno;
            return r;
        }
        return pwrite(fd, buf, (unsigned long)r < len ? (unsigned long)r : len, off);
    }
    return pwrite(fd, buf, len, off);
}

TEST_F(FileTest, PwritePartsRestartOnSectorBoundaries)
{
    std::string p = make_file("w.dat", "");
    os_file_handle h = os_file_open_normal(p.c_str());
    ASSERT_GT(h, 2);
    std::vector<char> data(2048);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)(i * 7);
    rvi::os::set_pwrite_for_test(scripted_pwrite);

    // 700 of 2048 written: cut to 512, the next call starts at 512.
    g_wr_log.clear();
    g_wr_results = {700};
    EXPECT_EQ(os_pwrite_low(h, data.data(), 2048, 0, 0), 2048);
    std::vector<std::pair<long long, unsigned long>> want = {{0, 2048}, {512, 1536}};
    EXPECT_EQ(g_wr_log, want);
    EXPECT_TRUE(logged("pwrite part!\n    ret    : 700\n    fd     : " + std::to_string(h) +
                       "\n    offset : \n    buf    : 0x"));

    // A part below one sector is kept: cutting it to nothing would never end.
    g_wr_log.clear();
    g_wr_results = {100, 100};
    EXPECT_EQ(os_pwrite_low(h, data.data(), 2048, 0, 0), 2048);
    want = {{0, 2048}, {100, 1948}, {200, 1848}};
    EXPECT_EQ(g_wr_log, want);

    // With keep-partial the part is kept as it is.
    g_wr_log.clear();
    g_wr_results = {700};
    EXPECT_EQ(os_pwrite_low(h, data.data(), 2048, 0, 1), 2048);
    want = {{0, 2048}, {700, 1348}};
    EXPECT_EQ(g_wr_log, want);

    // The alignment rule at its edges: in length, a request that is no whole number of
    // sectors was never aligned, so its part is kept; in offset, a part one byte short of
    // two sectors goes back to one, a part of whole sectors stays.
    struct Row {
        uint32_t len;
        long part;
        std::vector<std::pair<long long, unsigned long>> calls;
        const char* why;
    } rows[] = {
        {2000, 700, {{0, 2000}, {700, 1300}}, "request not whole sectors: part kept"},
        {2048, 1023, {{0, 2048}, {512, 1536}}, "one byte short of two sectors: back to one"},
        {2048, 1022, {{0, 2048}, {512, 1536}}, "two bytes short of two sectors: back to one"},
        {2048, 1024, {{0, 2048}, {1024, 1024}}, "two whole sectors: kept"},
        {2048, 513, {{0, 2048}, {512, 1536}}, "one byte past a sector: back to it"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        g_wr_log.clear();
        g_wr_results = {r.part};
        EXPECT_EQ(os_pwrite_low(h, data.data(), r.len, 0, 0), static_cast<int64_t>(r.len));
        EXPECT_EQ(g_wr_log, r.calls);
    }

    std::vector<char> back(2048);
    ASSERT_EQ(os_file_read_by_offset(h, 0, back.data(), 2048), 1);
    EXPECT_EQ(back, data);

    // A failure is logged with errno and returned.
    g_wr_results = {-1};
    g_wr_errno = EIO;
    EXPECT_EQ(os_pwrite_low(h, data.data(), 16, 0, 0), -1);
    EXPECT_TRUE(
        logged("pwrite error! err no: 5, ret: -1, fd: " + std::to_string(h) + ", offset: 0, buf: 0x"));

    // A call that writes nothing is a failure, not an endless loop.
    g_wr_results = {0};
    EXPECT_EQ(os_pwrite_low(h, data.data(), 16, 0, 0), -1);
    EXPECT_EQ(os_file_close(h), 1);
}

TEST_F(FileTest, PwriteRetriesUnlessTheDiskIsFull)
{
    std::string p = make_file("full.dat", "");
    os_file_handle h = os_file_open_normal(p.c_str());
    ASSERT_GT(h, 2);
    char data[64] = "payload";
    rvi::os::set_pwrite_for_test(scripted_pwrite);

    // Full disk with the full-disk flag: exactly one attempt.
    g_wr_log.clear();
    g_wr_results = {-1, -1, -1};
    g_wr_errno = ENOSPC;
    EXPECT_EQ(os_pwrite(h, data, 64, 0, 1), -1);
    EXPECT_EQ(g_wr_log.size(), 1u);
    EXPECT_EQ(os_file_write_by_offset_normal(h, 0, data, 64), 0);
    EXPECT_TRUE(
        logged("os_file_write_by_offset_normal [pwrite] error! handle: " + std::to_string(h) +
               ", offset: 0, bytes_to_write: 64, bytes_written: -1, code: 28, desc: " + strerror(ENOSPC)));

    // Without the flag the write is retried until it succeeds.
    g_wr_log.clear();
    g_wr_results = {-1, -1, -1};
    EXPECT_EQ(os_pwrite(h, data, 64, 0, 0), 64);
    EXPECT_EQ(g_wr_log.size(), 4u);

    // Other errors are retried even with the flag.
    g_wr_log.clear();
    g_wr_results = {-1, -1};
    g_wr_errno = EIO;
    EXPECT_EQ(os_pwrite(h, data, 64, 0, 1), 64);
    EXPECT_EQ(g_wr_log.size(), 3u);

    // A write that keeps failing: one attempt and 100 retries, then the failure.
    g_wr_log.clear();
    g_wr_results.assign(101, -1);
    EXPECT_EQ(os_pwrite(h, data, 64, 0, 0), -1);
    EXPECT_EQ(g_wr_log.size(), 101u);

    // The no-halt variant makes one attempt and hands back errno.
    g_wr_log.clear();
    g_wr_results = {-1};
    EXPECT_EQ(os_file_write_by_offset_no_halt(h, 0, data, 64, 1), EIO);
    EXPECT_EQ(g_wr_log.size(), 1u);
    EXPECT_EQ(os_file_write_by_offset_no_halt(h, 0, data, 64, 1), 0);
    rvi::os::set_pwrite_for_test(nullptr);
    EXPECT_EQ(os_file_close(h), 1);
}

TEST_F(FileTest, WriteReadRoundTripAndOneCallWrites)
{
    std::string p = make_file("rt.dat", "");
    os_file_handle h = os_file_open_normal(p.c_str());
    ASSERT_GT(h, 2);
    std::string a(5000, 'a');
    ASSERT_EQ(os_file_write_by_offset(h, 100, a.data(), (uint32_t)a.size()), 1);
    EXPECT_EQ(os_file_size_in_bytes(h), 5100u);
    ASSERT_EQ(os_file_write_by_offset_normal(h, 0, "head", 4), 1);
    EXPECT_EQ(os_file_flush(h), 1);
    std::string back(4, '\0');
    ASSERT_EQ(os_file_read_by_offset_normal(h, 0, back.data(), 4), 1);
    EXPECT_EQ(back, "head");
    // Nothing to move: no buffer is needed.
    EXPECT_EQ(os_file_write_by_offset(h, 0, nullptr, 0), 1);
    EXPECT_EQ(os_pread_err(h, nullptr, 0, 0), 0);
    EXPECT_EQ(os_pwrite_low(h, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(os_file_size_in_bytes(h), 5100u);

    uint32_t n = 0;
    ASSERT_EQ(lseek(h, 0, SEEK_END), 5100);
    ASSERT_EQ(os_file_write_normal(h, "tail", 4, &n), 1);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(os_file_size_in_bytes(h), 5104u);
    EXPECT_EQ(os_file_close_normal(h), 1);

    // A read-only descriptor refuses writes with a system error line.
    h = os_file_open_normal_ex(p.c_str());
    ASSERT_GT(h, 2);
    EXPECT_EQ(os_file_write_normal(h, "x", 1, &n), 0);
    EXPECT_TRUE(logged("os_file_write_normal error! handle: " + std::to_string(h) +
                       ", code: 9, desc: " + strerror(EBADF)));
    EXPECT_EQ(os_file_close_normal_ex(h), 1);
}

// ---------------------------------------------------------------- locks

// In a child process: 1 when [off, off+len) of the file is locked by another process.
int locked_elsewhere(const std::string& path, off_t off, off_t len, short type)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path.c_str(), O_RDWR);
        struct flock fl = {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = off;
        fl.l_len = len;
        int rc = fcntl(fd, F_GETLK, &fl);
        _exit(rc == 0 && fl.l_type != F_UNLCK ? 1 : 0);
    }
    int st = 0;
    st = rvi_test::wait_child(pid);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(FileTest, LocksOnByteRanges)
{
    std::string p = make_file("lock.dat", std::string(100, 'z'));
    os_file_handle h = os_file_open_normal(p.c_str());
    ASSERT_GT(h, 2);
    global_os_var.file_trace = 1;

    ASSERT_EQ(os_file_lock_file(h, 10, 20), 1);
    EXPECT_EQ(locked_elsewhere(p, 15, 1, F_RDLCK), 1);
    EXPECT_EQ(locked_elsewhere(p, 40, 1, F_RDLCK), 0);
    ASSERT_EQ(os_file_unlock_file(h, 10, 20), 1);
    EXPECT_EQ(locked_elsewhere(p, 15, 1, F_RDLCK), 0);

    ASSERT_EQ(os_file_lock_file_share(h, 0, 5), 1);
    EXPECT_EQ(locked_elsewhere(p, 0, 1, F_WRLCK), 1); // a writer would wait
    EXPECT_EQ(locked_elsewhere(p, 0, 1, F_RDLCK), 0); // a reader would not
    ASSERT_EQ(os_file_unlock_file_share(h, 0, 5), 1);

    EXPECT_TRUE(logged("os_file_lock_file handle : " + std::to_string(h) + " offset : 10 len: 20"));
    EXPECT_TRUE(logged("os_file_lock_file_share handle : " + std::to_string(h) + " offset : 0 len: 5"));
    EXPECT_TRUE(logged("os_file_unlock_file handle : " + std::to_string(h) + " offset : 10 len: 20"));
    EXPECT_EQ(os_file_close(h), 1);

    // Handles of the back ends have no local locks.
    EXPECT_EQ(os_file_lock_file(-5, 0, 1), 1);
    EXPECT_EQ(os_file_unlock_file(-5, 0, 1), 1);
}

TEST_F(FileTest, FailedLockClosesTheDescriptorOnce)
{
    std::string p = make_file("ro_lock.dat", "x", 0444);
    os_file_handle h = os_file_open_normal_ex(p.c_str()); // read-only: no write lock possible
    ASSERT_GT(h, 2);
    EXPECT_EQ(os_file_lock_file(h, 0, 1), 0);
    EXPECT_FALSE(fd_open(h));
    EXPECT_TRUE(logged(std::string("os_file_lock_file error! desc: ") + strerror(EBADF) +
                       ", code: 9, handle: " + std::to_string(h) + ", offset: 0, len: 1"));

    // Exclusive open: the lock failure gives -6402 and no second close of the handle.
    int32_t code = 7;
    std::string q = make_file("excl.dat", "x");
    os_file_handle e = os_file_open_exclusive(q.c_str(), 0, 1, &code);
    ASSERT_GT(e, 2);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(locked_elsewhere(q, 0, 1, F_RDLCK), 1);
    EXPECT_EQ(os_file_close_exclusive(e, 0, 1), 1);
    EXPECT_EQ(os_file_open_exclusive((dir_ + "/nope").c_str(), 0, 1, &code), -1);
    EXPECT_EQ(code, OS_FILE_ERR_OPEN);
}

// A read-only file for a user who may not write it: the open falls back to read-only, and an
// exclusive open then fails on its write lock with -6402, the lock having closed the handle.
TEST_F(FileTest, ReadOnlyFallbackAndExclusiveLockFailure)
{
    std::string p = make_file("ro_excl.dat", "x", 0444);
    ASSERT_EQ(chmod(elogtest::g_root.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(2);
            os_file_handle h = os_file_open_normal(p.c_str());
            if (h <= 2 || (fcntl(h, F_GETFL) & O_ACCMODE) != O_RDONLY)
                _exit(3);
            os_file_close(h);
            int32_t code = 0;
            if (os_file_open_exclusive(p.c_str(), 0, 1, &code) != -1 || code != OS_FILE_ERR_LOCK)
                _exit(4);
            // The handle the exclusive open got is closed again: the next open reuses its number.
            os_file_handle again = os_file_open_normal_ex(p.c_str());
            _exit(again == h ? 0 : 5);
        },
        testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- sizes and flush

TEST_F(FileTest, SizeAndFlushFailures)
{
    std::string p = make_file("s.dat", std::string(12345, 's'));
    os_file_handle h = os_file_open_normal(p.c_str());
    ASSERT_GT(h, 2);
    EXPECT_EQ(os_file_size_in_bytes(h), 12345u);
    EXPECT_EQ(os_file_size_in_bytes_low(h, 4096), 12345u);
    EXPECT_EQ(os_file_close(h), 1);
    EXPECT_EQ(os_file_size_in_bytes(h), 0u); // closed now

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(os_file_flush(fds[1]), 0); // fdatasync refuses pipes
    EXPECT_TRUE(logged("os_file_flush error! handle: " + std::to_string(fds[1]) +
                       ", ret: -1, code: 22, desc: " + strerror(EINVAL)));
    close(fds[0]);
    close(fds[1]);
}

} // namespace

}  // namespace rvi_t_file_io_test

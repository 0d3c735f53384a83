// Creating, extending, clearing, truncating and deleting files.
#include "os/file_create.h"

#include "file_create_util.h"
#include "file_test_host.h"
#include "os/dir.h"
#include "os/file.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rvi_t_file_create_test { // own names: the test programs are unity builds

namespace {

using fctest::exists;
using fctest::g_raw_fd;
using fctest::kAsmConn;
using fctest::kDfsConn;
using fctest::raw_stat;
using fctest::read_all;
using filetest::FileTest;

// Gives -1 when stat fails, which the tests use as the sign that a file is gone. stat follows
// symbolic links, so for a link this is the size of its target.
off_t size_of(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

// Positioned writes seen by the file layer (recorded, then carried out).
struct WriteRec {
    long long offset;
    unsigned long len;
};
// Filled only while recording_pwrite is installed, and emptied in TearDown so that the counts in
// one test do not include writes of another.
std::vector<WriteRec> g_writes;
long recording_pwrite(int fd, const void* buf, unsigned long len, long long offset)
{
    // Recorded before the write is carried out, so the list shows what was asked for, whatever
    // pwrite then returns.
    g_writes.push_back({offset, len});
    return pwrite(fd, buf, len, offset);
}

int g_fallocate_err = 0;
// Follows the convention of posix_fallocate: the error number is the return value, and errno is
// left alone. It does not touch the file, so any growth a test sees comes from elsewhere.
int failing_fallocate(int, long long, long long)
{
    return g_fallocate_err;
}

// Puts back the substitutes and shared variables that these tests change, then lets the base
// fixture finish. g_fallocate_err is not reset here: a test has to set it before it installs
// failing_fallocate.
class FileCreateTest : public FileTest {
  protected:
    void TearDown() override
    {
        // Null selects the real call again; the extension test below relies on the same rule
        // within its loop.
        rvi::os::set_fallocate_for_test(nullptr);
        rvi::os::set_dev_size_for_test(nullptr);
        g_writes.clear();
        g_raw_fd = -1;
        FileTest::TearDown();
    }
};

TEST_F(FileCreateTest, ExistingFileIsRefusedAndUntouched)
{
    std::string p = make_file("exists.dbf", "keep me");
    EXPECT_EQ(os_file_create(p.c_str(), 8192, 0), OS_FILE_INVALID_HANDLE);
    // 17 is EEXIST on Linux. The contents are read back after each refusal because a create that
    // opened with truncation would already have emptied the file.
    EXPECT_TRUE(
        logged("os_file_create error! desc: " + std::string(strerror(EEXIST)) + ", code: 17, path: " + p));
    EXPECT_EQ(read_all(p), "keep me");
    EXPECT_EQ(os_file_create_normal(p.c_str()), OS_FILE_INVALID_HANDLE);
    EXPECT_TRUE(logged("os_file_create_normal error! desc: " + std::string(strerror(EEXIST)) + ", code: 17"));
    EXPECT_EQ(read_all(p), "keep me");
}

TEST_F(FileCreateTest, SizeZeroWritesNothing)
{
    rvi::os::set_pwrite_for_test(recording_pwrite);
    std::string p = dir_ + "/empty.dbf";
    os_file_handle h = os_file_create(p.c_str(), 0, 0);
    // Descriptors 0 to 2 belong to the standard streams, so a usable handle must be above 2. The
    // other local create tests apply the same bound.
    ASSERT_GT(h, 2);
    EXPECT_TRUE(g_writes.empty());
    EXPECT_EQ(size_of(p), 0);
    os_file_close(h);

    os_file_handle h2 = os_file_create_normal((dir_ + "/empty2").c_str());
    ASSERT_GT(h2, 2);
    EXPECT_EQ(size_of(dir_ + "/empty2"), 0);
    os_file_close(h2);
}

TEST_F(FileCreateTest, CreatedFilesReachTheirSize)
{
    struct Case {
        int fast;
        // Sizes below one page, exactly one page, and not a multiple of it (3 * 8192 + 7 = 24583),
        // through both settings of fast_extend.
        uint64_t size;
    } cases[] = {{0, 100}, {0, 8192}, {0, 20000}, {1, 100}, {1, 3 * 8192 + 7}};
    // Gives each case its own file name, since creating over an existing file is refused.
    int i = 0;
    for (const Case& c : cases) {
        global_os_var.fast_extend = c.fast;
        std::string p = dir_ + "/sized" + std::to_string(i++);
        os_file_handle h = os_file_create(p.c_str(), c.size, 0);
        ASSERT_GT(h, 2) << p;
        EXPECT_EQ(size_of(p), (off_t)c.size) << p;
        EXPECT_TRUE(read_all(p) == std::string(c.size, '\0')) << p;
        os_file_close(h);
    }
}

TEST_F(FileCreateTest, ExtendingKeepsDataBeforeTheOffset)
{
    // The ranges start off page boundaries: 4000 + 100 crosses 4096, and 100 + 20000 covers
    // several pages. With fast_extend set, EOPNOTSUPP and EINVAL stand for a file system that
    // cannot preallocate; the extension must then succeed by another route.
    struct Case {
        int fast;
        int fallocate_err; // 0: real posix_fallocate
        uint64_t offset, length;
    } cases[] = {
        {0, 0, 100, 50},          {0, 0, 4000, 100},       {0, 0, 100, 20000},
        {1, EOPNOTSUPP, 100, 50}, {1, EINVAL, 5000, 4000}, {1, 0, 100, 50},
    };
    for (const Case& c : cases) {
        global_os_var.fast_extend = c.fast;
        g_fallocate_err = c.fallocate_err;
        rvi::os::set_fallocate_for_test(c.fallocate_err != 0 ? failing_fallocate : nullptr);
        // The data ends exactly at the offset, so the file must end up as c.offset bytes of 'D'
        // followed by c.length zeros, with nothing lost at the seam.
        std::string data(c.offset, 'D');
        std::string p = make_file("ext", data);
        os_file_handle h = os_file_open_normal(p.c_str());
        ASSERT_GT(h, 2);
        EXPECT_EQ(os_file_extend_fast(h, c.offset, c.length), 1) << c.offset << "+" << c.length;
        os_file_close(h);
        std::string got = read_all(p);
        ASSERT_EQ(got.size(), c.offset + c.length);
        EXPECT_EQ(got.substr(0, c.offset), data);
        EXPECT_TRUE(got.substr(c.offset) == std::string(c.length, '\0'));
        // The next case makes a file of the same name.
        unlink(p.c_str());
    }
}

TEST_F(FileCreateTest, FailedPreallocationIsReportedAndTheFileRemoved)
{
    global_os_var.fast_extend = 1;
    // Unlike EOPNOTSUPP and EINVAL above, EIO does not lead to another way of extending: the
    // create fails, and both the inner and the outer step leave a line in the log.
    g_fallocate_err = EIO;
    rvi::os::set_fallocate_for_test(failing_fallocate);
    std::string p = dir_ + "/nospace.dbf";
    EXPECT_EQ(os_file_create(p.c_str(), 16384, 0), OS_FILE_INVALID_HANDLE);
    EXPECT_TRUE(logged("os_file_zv_fallocate error! handle: "));
    EXPECT_TRUE(logged("os_file_extend error! handle: "));
    EXPECT_EQ(size_of(p), -1); // a create that cannot reach its size leaves no file
}

TEST_F(FileCreateTest, RawDeviceGetsTheHeaderPage)
{
    // With this substitute for stat, ordinary files pass as raw devices, so what was written can
    // be read back as file contents.
    rvi::os::set_stat_for_test(raw_stat);
    std::string p = make_file("raw1", std::string(20000, 'x'));
    // The extra 100 bytes do not fill a page: 82,020 / 8,192 gives 10 whole pages, and that count
    // is what the header stores.
    uint64_t size = 10 * 8192 + 100;
    os_file_handle h = os_file_create(p.c_str(), size, 0);
    ASSERT_GT(h, 2);
    // Calls that take a handle need to know which descriptor counts as raw, and its number is
    // known only after the create. It is withdrawn before the close, because the system may give
    // the same number to another file.
    g_raw_fd = h;
    EXPECT_EQ(os_file_size_in_bytes(h), 10u * 8192); // read back from the header: whole pages
    g_raw_fd = -1;
    os_file_close(h);
    EXPECT_TRUE(logged("os_file_create_low file: " + p + " is raw"));
    std::string got = read_all(p);
    ASSERT_EQ(got.size(), 20000u); // never created, sized or truncated
    std::string page(8192, '\0');
    page[140] = 10; // 81,920 usable bytes / 8,192 = 10 pages, u32 little-endian
    EXPECT_TRUE(got.substr(0, 8192) == page);
    EXPECT_TRUE(got.substr(8192) == std::string(20000 - 8192, 'x'));

    // 0x01020304 pages: every byte of the count in its place.
    std::string p2 = make_file("raw2", "");
    // About 138 GB, yet only the count in the header mentions it: the file itself ends up with one
    // page of 8192 bytes.
    uint64_t big = 0x01020304ull * 8192;
    h = os_file_create_ex(nullptr, p2.c_str(), big, 0, 0, 0, 0, 1);
    ASSERT_GT(h, 2);
    os_file_close(h);
    std::string got2 = read_all(p2);
    ASSERT_EQ(got2.size(), 8192u);
    std::string page2(8192, '\0');
    // Four different byte values show the order: the lowest byte, 0x04, comes first at offset 140.
    // A small count such as 10 would leave the upper three bytes untested.
    page2[140] = 0x04, page2[141] = 0x03, page2[142] = 0x02, page2[143] = 0x01;
    EXPECT_TRUE(got2 == page2);
    EXPECT_TRUE(logged("os_file_create_ex file: " + p2 + " is raw"));

    // Without a page size in the settings the header counts 8 KiB pages.
    const int32_t saved = global_os_var.page_size;
    global_os_var.page_size = 0;
    std::string p3 = make_file("raw3", "");
    h = os_file_create(p3.c_str(), 3 * 8192, 0);
    // Restored before the assertion, which would leave the function on failure and pass the zero
    // page size on to later tests.
    global_os_var.page_size = saved;
    ASSERT_GT(h, 2);
    os_file_close(h);
    std::string got3 = read_all(p3);
    ASSERT_EQ(got3.size(), 8192u);
    EXPECT_EQ(got3[140], 3);
}

// Reports success and a device of 65536 bytes for whatever descriptor is asked about.
int dev_of_64k(int, uint64_t* size)
{
    *size = 65536;
    return 0;
}

TEST_F(FileCreateTest, RawDeviceSmallerThanTheSizeIsRefused)
{
    rvi::os::set_stat_for_test(raw_stat);
    rvi::os::set_dev_size_for_test(dev_of_64k);
    std::string p = make_file("raw9", std::string(100, 'r'));
    // One byte more than the device holds. The check has to come before the header is written, or
    // the 100 bytes compared below would be gone.
    EXPECT_EQ(os_file_create(p.c_str(), 65537, 0), OS_FILE_INVALID_HANDLE);
    EXPECT_TRUE(logged("os_file_create_low error! desc: file " + p +
                       " is raw and parameter 65537 is bigger than file size 65536"));
    EXPECT_EQ(os_file_create_ex(nullptr, p.c_str(), 70000, 0, 0, 0, 0, 1), OS_FILE_INVALID_HANDLE);
    EXPECT_TRUE(logged("os_file_create_ex error! desc: file " + p +
                       " is raw and parameter 70000 is bigger than file size 65536"));
    EXPECT_EQ(read_all(p), std::string(100, 'r')); // untouched
    // Large enough: the header is written.
    os_file_handle h = os_file_create(p.c_str(), 65536, 0);
    // A size equal to the device is accepted and gives 65536 / 8192 = 8 pages in the header.
    ASSERT_GT(h, 2);
    os_file_close(h);
    std::string got = read_all(p);
    ASSERT_EQ(got.size(), 8192u);
    EXPECT_EQ(got[140], 8);
}

TEST_F(FileCreateTest, RawDevicesAreNeitherTruncatedNorUnlinked)
{
    rvi::os::set_stat_for_test(raw_stat);
    std::string p = make_file("raw3", std::string(100, 'r'));
    int fd = open(p.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    g_raw_fd = fd;
    // Extending a raw device reports success without doing anything: the file is still 100 bytes
    // long at the end. Truncation, in contrast, reports failure.
    EXPECT_EQ(os_file_extend_fast(fd, 0, 1 << 20), 1);
    EXPECT_EQ(os_file_trunc(nullptr, fd, 10), 0);
    EXPECT_EQ(os_file_trunc_normal(fd, 10), 0);
    // Deletion also answers 1 although the device node and its contents stay, so a caller cannot
    // conclude from the result that the path is gone.
    EXPECT_EQ(os_file_delete(p.c_str()), 1);
    EXPECT_TRUE(logged("os_file_delete file: " + p + " is raw"));
    EXPECT_TRUE(read_all(p) == std::string(100, 'r'));
    close(fd);
}

TEST_F(FileCreateTest, ClearWritesZerosOnlyInsideTheRange)
{
    // 1.5 MiB, large enough for the clearing to need more than a small buffer, with 0xff as filler
    // so that each cleared byte is visible.
    const size_t n = 1536 * 1024;
    std::string p = make_file("clr", std::string(n, '\xff'));
    os_file_handle h = os_file_open_normal(p.c_str());
    ASSERT_GT(h, 2);
    EXPECT_EQ(os_file_clear(h, 7, 7), 1);
    // The last argument is the end of the range, not its length: 10 to n - 10 clears n - 20 bytes
    // and leaves ten on either side. The empty range 7 to 7 above counts as success.
    EXPECT_EQ(os_file_clear(h, 10, n - 10), 1);
    os_file_close(h);
    std::string got = read_all(p);
    ASSERT_EQ(got.size(), n);
    EXPECT_EQ(got.substr(0, 10), std::string(10, '\xff'));
    EXPECT_TRUE(got.substr(10, n - 20) == std::string(n - 20, '\0'));
    EXPECT_EQ(got.substr(n - 10), std::string(10, '\xff'));
}

TEST_F(FileCreateTest, TruncationCutsAndZeroFillClearsTheCutPart)
{
    std::string p = make_file("tr", std::string(10000, 'a'));
    os_file_handle h = os_file_open_normal(p.c_str());
    ASSERT_GT(h, 2);
    EXPECT_EQ(os_file_trunc(nullptr, h, 4000), 1);
    EXPECT_EQ(size_of(p), 4000);
    EXPECT_TRUE(g_writes.empty());

    global_os_var.zero_fill = 1;
    rvi::os::set_pwrite_for_test(recording_pwrite);
    EXPECT_EQ(os_file_trunc_normal(h, 1000), 1);
    EXPECT_EQ(size_of(p), 1000);
    // Going from 4000 to 1000 bytes, the part to be cut is overwritten first: one write of 3000
    // bytes at offset 1000. After the truncation these bytes are out of reach, so the recorder is
    // the only witness.
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(g_writes[0].offset, 1000);
    EXPECT_EQ(g_writes[0].len, 3000u);
    EXPECT_EQ(read_all(p), std::string(1000, 'a'));
    os_file_close(h);
    EXPECT_EQ(os_file_trunc(nullptr, OS_FILE_INVALID_HANDLE, 0), 0);
}

TEST_F(FileCreateTest, DeletionWithAndWithoutZeroFill)
{
    // Without zero-fill a missing file counts as deleted. The same call at the end of this test,
    // with zero-fill on, answers 0.
    EXPECT_EQ(os_file_delete((dir_ + "/missing").c_str()), 1);

    // Zero-fill clears the data itself: a second name of the file sees zeros.
    std::string p = make_file("zf", std::string(5000, 's'));
    std::string other = dir_ + "/zf.link";
    // A hard link keeps the data reachable after the first name is removed, which is how the zeros
    // can be seen.
    ASSERT_EQ(link(p.c_str(), other.c_str()), 0);
    global_os_var.zero_fill = 1;
    EXPECT_EQ(os_file_delete(p.c_str()), 1);
    EXPECT_EQ(size_of(p), -1);
    EXPECT_TRUE(read_all(other) == std::string(5000, '\0'));

    // Deleting a symbolic link removes the link, never the data of its target.
    std::string target = make_file("target", "precious");
    std::string sl = dir_ + "/sl";
    ASSERT_EQ(symlink(target.c_str(), sl.c_str()), 0);
    EXPECT_EQ(os_file_delete(sl.c_str()), 1);
    struct stat st;
    // lstat looks at the link itself; stat would follow it and say nothing about whether the link
    // was removed.
    EXPECT_NE(lstat(sl.c_str(), &st), 0);
    EXPECT_EQ(read_all(target), "precious");

    // With zero-fill a missing file cannot be opened for clearing.
    EXPECT_EQ(os_file_delete((dir_ + "/missing").c_str()), 0);
}

TEST_F(FileCreateTest, FailuresOfAnUnprivilegedUser)
{
    // The tree belongs to root (or to the test user): another user may look but not change it.
    std::string sub = dir_ + "/ro";
    // Removing or adding a name needs write permission on the directory, not on the file, so the
    // mode of this directory decides the outcome of the calls below.
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    std::string p = sub + "/f";
    close(open(p.c_str(), O_CREAT | O_WRONLY, 0644));
    // The child may run under another user id and must still be able to pass through the parent
    // directories to reach the file. Otherwise the calls would fail for the wrong reason.
    ASSERT_EQ(chmod(elogtest::g_root.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    if (geteuid() != 0) {
        // An ordinary user owns the directory, so its own write permission has to be taken away.
        // For root this is not needed: the child gives up root, and mode 0755 then denies it write
        // access.
        ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
    }
    // Runs in a child process because giving up root cannot be undone. The group is changed first,
    // since after setuid the right to do so is gone. Exit codes 2 to 6 tell which step went wrong.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(2);
            if (os_file_delete(p.c_str()) != 0)
                _exit(3);
            if (os_dir_delete_ex(sub.c_str(), __FILE__, __LINE__) != 0)
                _exit(4);
            if (os_file_create((sub + "/new").c_str(), 0, 0) != OS_FILE_INVALID_HANDLE)
                _exit(5);
            if (os_dir_create((sub + "/a/b").c_str()) != 0)
                _exit(6);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    if (geteuid() != 0) {
        // The lines are written by this process only when it is the one refused.
        EXPECT_EQ(os_file_delete(p.c_str()), 0);
        EXPECT_TRUE(logged("os_file_delete file error! name: " + p + ", code: 13, desc: "));
        EXPECT_EQ(os_dir_create((sub + "/a/b").c_str()), 0);
        // The log names sub/a rather than sub/a/b: directories are made from the top down, and the
        // first missing one is already refused. Code 13 is EACCES.
        EXPECT_TRUE(logged("os_dir_create_low failed! path: " + sub + "/a, code: 13, desc: "));
        // Gives the owner write permission again, without which the directory could not be emptied
        // later.
        chmod(sub.c_str(), 0755);
    }
    EXPECT_TRUE(exists(p));
}

TEST_F(FileCreateTest, NormalExtensionFillsWholeChunksWithFA)
{
    std::string p = make_file("fa", std::string(100, 'd'));
    os_file_handle h = os_file_open_normal(p.c_str());
    ASSERT_GT(h, 2);
    rvi::os::set_pwrite_for_test(recording_pwrite);
    // Adds 70000 bytes from offset 100, so the new end is 70100. The writes must be 32668, 32768
    // and 4564 bytes long, which together make 70000.
    EXPECT_EQ(os_file_extend_normal(nullptr, h, 100, 70000, 4), 1);
    os_file_close(h);
    // Chunks end on 32 KiB file offsets; the last one is shorter.
    ASSERT_EQ(g_writes.size(), 3u);
    EXPECT_EQ(g_writes[0].offset, 100);
    EXPECT_EQ(g_writes[0].len, 32768u - 100);
    EXPECT_EQ(g_writes[1].offset, 32768);
    EXPECT_EQ(g_writes[1].len, 32768u);
    EXPECT_EQ(g_writes[2].offset, 65536);
    EXPECT_EQ(g_writes[2].len, 70100u - 65536);
    std::string got = read_all(p);
    ASSERT_EQ(got.size(), 70100u);
    EXPECT_EQ(got.substr(0, 100), std::string(100, 'd'));
    EXPECT_TRUE(got.substr(100) == std::string(70000, '\xfa'));
}

TEST_F(FileCreateTest, TailExtensionWritesAtMostOneSectorAtTheEnd)
{
    std::string p = make_file("tail", std::string(1000, 'd'));
    os_file_handle h = os_file_open_normal(p.c_str());
    ASSERT_GT(h, 2);
    rvi::os::set_pwrite_for_test(recording_pwrite);
    // Grows the file from 1000 to 4000 bytes with a single write of 512 bytes at 3488. The stretch
    // from 1000 to 3488 is not written at all; POSIX makes such a gap read as zeros.
    EXPECT_EQ(os_file_extend_fast_ex(h, 1000, 3000), 1);
    // The range is shorter than 512 bytes, so the write begins at its start. Going back a full
    // sector from the end would reach into data before offset 4000.
    EXPECT_EQ(os_file_extend_fast_ex(h, 4000, 100), 1);
    // Ranges that wrap around are refused.
    EXPECT_EQ(os_file_extend_fast_ex(h, UINT64_MAX - 10, 100), 0);
    EXPECT_EQ(os_file_extend_fast(h, UINT64_MAX - 10, 100), 0);
    EXPECT_EQ(os_file_extend_normal(nullptr, h, UINT64_MAX - 10, 100, 4), 0);
    os_file_close(h);
    // Still two writes, so the refused ranges did not write anything. With a 64-bit sum,
    // UINT64_MAX - 10 + 100 would wrap to 89 and look like a small, valid end.
    ASSERT_EQ(g_writes.size(), 2u);
    EXPECT_EQ(g_writes[0].offset, 4000 - 512);
    EXPECT_EQ(g_writes[0].len, 512u);
    EXPECT_EQ(g_writes[1].offset, 4000);
    EXPECT_EQ(g_writes[1].len, 100u);
    std::string got = read_all(p);
    ASSERT_EQ(got.size(), 4100u);
    EXPECT_EQ(got.substr(0, 1000), std::string(1000, 'd'));
}

TEST_F(FileCreateTest, NoSpaceCutsThePreallocationBack)
{
    global_os_var.fast_extend = 1;
    g_fallocate_err = ENOSPC;
    rvi::os::set_fallocate_for_test(failing_fallocate);
    std::string p = make_file("full", std::string(300, 'd'));
    int fd = open(p.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 5000), 0); // as if the failed call had grown the file
    int32_t err = 0;
    // The file is cut back to the offset of the request, 4000, which was its length before the
    // extension. The cause comes back through err.
    EXPECT_EQ(os_file_zv_fallocate(fd, 4000, 8192, &err), 0);
    EXPECT_EQ(err, ENOSPC);
    EXPECT_EQ(size_of(p), 4000);
    EXPECT_TRUE(logged("os_file_zv_fallocate error! handle: " + std::to_string(fd) +
                       ", offset: 4000, len: 8192, code: 28, desc: "));
    EXPECT_EQ(os_file_extend_fast(fd, 4000, 8192), 0); // no fallback for a full disk
    close(fd);
}

TEST_F(FileCreateTest, StandardStreamNumbersAreNeverHandedOut)
{
    // With the first one, and with all three standard descriptors closed.
    for (int closed : {1, 3}) {
        std::string p = dir_ + "/low" + std::to_string(closed);
        // The standard descriptors are closed in a child process, so the test program keeps its
        // own. The child reports through its exit code that the handle is above 2 and that the low
        // numbers are free again.
        EXPECT_EXIT(
            {
                for (int fd = 0; fd < closed; ++fd)
                    close(fd);
                os_file_handle h = os_file_create_normal(p.c_str());
                // The file got the lowest free descriptors first; they are held, the file reopened,
                // and they are closed again.
                bool low_closed = true;
                for (int fd = 0; fd < closed; ++fd)
                    low_closed = low_closed && fcntl(fd, F_GETFD) == -1;
                _exit(h > 2 && low_closed ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << closed;
        // The logged handle 0 proves that the create did receive a low descriptor first, and so
        // went through the step that replaces it.
        EXPECT_TRUE(logged("os_file_create_normal_with_copy, handle = 0, file_path: " + p));
    }
}

TEST_F(FileCreateTest, TraceLines)
{
    global_os_var.file_trace = 1;
    std::string p = dir_ + "/traced";
    os_file_handle h = os_file_create(p.c_str(), 0, 0);
    ASSERT_GT(h, 2);
    os_file_close(h);
    // The handle is closed by now, but h still holds the number that the trace line must contain.
    EXPECT_TRUE(logged("os_file_create : path: " + p + ", handle: " + std::to_string(h)));
    EXPECT_EQ(os_file_delete(p.c_str()), 1);
    EXPECT_TRUE(logged("os_file_delete file: " + p));
    h = os_file_create_ex(nullptr, p.c_str(), 0, 0, 0, 0, 0, 1);
    ASSERT_GT(h, 2);
    os_file_close(h);
    EXPECT_TRUE(logged("os_file_create_ex : handle : " + std::to_string(h) + " path : " + p));
}

TEST_F(FileCreateTest, NoBackEndMeansFailure)
{
    // No back-end functions are installed in this fixture. The prefix alone, \"+\" for ASM and
    // \"$\" for DFS, must lead to a failure instead of a local file of that name.
    EXPECT_EQ(os_file_create("+DG/a.dbf", 8192, 0), OS_FILE_INVALID_HANDLE);
    EXPECT_EQ(os_file_create("$/a.dbf", 8192, 0), OS_FILE_INVALID_HANDLE);
    EXPECT_EQ(os_file_create_normal("+DG/a.dbf"), OS_FILE_INVALID_HANDLE);
    EXPECT_EQ(os_file_delete("+DG/a.dbf"), 0);
    EXPECT_EQ(os_file_delete("$/a.dbf"), 0);
}

// Returns a directory on a file system that accepts O_DIRECT, or "" (tmpfs refuses it).
std::string direct_dir(const std::string& first)
{
    // The test directory comes first and the working directory second, as the two may lie on
    // different file systems.
    std::vector<std::string> cands = {first};
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr)
        cands.push_back(cwd);
    for (const std::string& base : cands) {
        std::string tmpl = base + "/odirect.XXXXXX";
        // mkdtemp changes its argument in place, so it gets a writable copy with a terminating
        // zero, which the iterator range of a string does not include.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr)
            continue;
        std::string d(buf.data());
        std::string probe = d + "/probe";
        // Whether O_DIRECT works is found out by trying, since a file system without it refuses
        // the open.
        int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_DIRECT, 0600);
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
            // The directory is left in place for the caller, who has to remove it.
            return d;
        }
        rmdir(d.c_str());
    }
    return "";
}

TEST_F(FileCreateTest, DirectSynchronousCreate)
{
    std::string d = direct_dir(dir_);
    if (d.empty())
        GTEST_SKIP() << "no file system here accepts O_DIRECT (tmpfs refuses it); direct create not tested";
    // Turns preallocation off, so the extensions in this test do not take that route.
    global_os_var.fast_extend = 0;
    struct Case {
        uint64_t size;
        // The first case keeps sizes and offsets on multiples of 8192. The second, 100 + 50,
        // breaks the alignment that O_DIRECT asks for, so the flag has to be lifted for the write
        // and set again.
        uint64_t ext_off, ext_len;
    } cases[] = {{16384, 16384, 8192}, {100, 100, 50}};
    int i = 0;
    for (const Case& c : cases) {
        std::string p = d + "/direct" + std::to_string(i++);
        os_file_handle h = os_file_create(p.c_str(), c.size, OS_FILE_CREATE_DIRECT);
        ASSERT_GT(h, 2) << p;
        int fl = fcntl(h, F_GETFL);
        EXPECT_NE(fl & O_DIRECT, 0);
        EXPECT_NE(fl & O_SYNC, 0);
        EXPECT_EQ(size_of(p), (off_t)c.size);
        EXPECT_EQ(os_file_extend_fast(h, c.ext_off, c.ext_len), 1);
        EXPECT_EQ(size_of(p), (off_t)(c.ext_off + c.ext_len));
        EXPECT_NE(fcntl(h, F_GETFL) & O_DIRECT, 0); // restored after an unaligned extension
        os_file_close(h);
        EXPECT_EQ(os_file_delete(p.c_str()), 1);
    }
    // The buffered flag wins over the direct bit.
    std::string p = d + "/buffered";
    os_file_handle h = os_file_create_with_copy(p.c_str(), 8192, OS_FILE_CREATE_DIRECT, 1, 0, 1, 1, 0);
    ASSERT_GT(h, 2);
    EXPECT_EQ(fcntl(h, F_GETFL) & O_DIRECT, 0);
    os_file_close(h);
    unlink(p.c_str());
    rmdir(d.c_str());
}

} // namespace

// ---------------------------------------------------------------- stand-in back ends

namespace {

// One record per back-end call, shared by the ASM and DFS functions. The meaning of a and b
// depends on op: size for an ASM create, offset and length for an ASM extension, the new end for a
// DFS extension. init and region start at -1, so a value that was not passed on is not mistaken
// for 0.
struct Calls {
    std::string op, path, option;
    uint64_t a = 0, b = 0;
    int32_t init = -1, region = -1;
    uint16_t opt = 0, asm_b = 0;
    uint8_t asm_a = 0;
    os_file_handle h = 0;
};
std::vector<Calls> g_calls;
// Stays in force until it is changed: one setting can make several calls in a row fail, and SetUp
// puts it back to 0.
int32_t g_fail = 0; // result of the next entry (negative: failure with this code)

int32_t asm_create(void* conn, int32_t one, const char* path, uint64_t size, os_file_handle* out,
                   int32_t init, uint16_t b, uint8_t a, char* text, int32_t* code)
{
    EXPECT_EQ(conn, kAsmConn);
    EXPECT_EQ(one, 1);
    Calls c;
    c.op = "create", c.path = path, c.a = size, c.init = init, c.asm_b = b, c.asm_a = a;
    // Recorded before the failure check, so failed calls show up in g_calls too.
    g_calls.push_back(c);
    if (g_fail < 0) {
        // The ASM functions return just -1 and deliver the actual code and a text through the last
        // two arguments. The tests look for both in the log.
        snprintf(text, OS_ASM_ERR_TEXT_LEN, "stand-in");
        *code = g_fail;
        return -1;
    }
    *out = -5;
    return 0;
}
int32_t asm_extend(void* conn, os_file_handle h, uint64_t off, uint64_t len, int32_t init, char* text,
                   int32_t* code)
{
    Calls c;
    c.op = "extend", c.h = h, c.a = off, c.b = len, c.init = init;
    g_calls.push_back(c);
    if (g_fail < 0) {
        snprintf(text, OS_ASM_ERR_TEXT_LEN, "stand-in");
        *code = g_fail;
        return -1;
    }
    return 0;
}
int32_t asm_trunc(void*, os_file_handle h, uint64_t len, int32_t*, char* text, int32_t* code)
{
    Calls c;
    c.op = "trunc", c.h = h, c.a = len;
    g_calls.push_back(c);
    if (g_fail < 0) {
        snprintf(text, OS_ASM_ERR_TEXT_LEN, "stand-in");
        *code = g_fail;
        return -1;
    }
    return 0;
}
int32_t asm_delete(void*, const char* path, char* text, int32_t* code)
{
    Calls c;
    c.op = "delete", c.path = path;
    g_calls.push_back(c);
    if (g_fail < 0) {
        snprintf(text, OS_ASM_ERR_TEXT_LEN, "stand-in");
        *code = g_fail;
        return -1;
    }
    return 0;
}
// The DFS functions have no text argument: the negative return value is itself the code, and the
// log lines for them end after it.
int32_t dfs_create(void* conn, const char* path, int32_t zero, uint16_t opt, int32_t region,
                   os_file_handle* out)
{
    EXPECT_EQ(conn, kDfsConn);
    EXPECT_EQ(zero, 0);
    Calls c;
    c.op = "create", c.path = path, c.opt = opt, c.region = region;
    g_calls.push_back(c);
    if (g_fail < 0)
        return g_fail;
    *out = OS_FILE_DFS_HANDLE_BIT | 7;
    return 0;
}
// Not reset by SetUp, so a test that sets it must put it back to 0.
int32_t g_fail_extend = 0; // the extension alone fails: a file created, then not sized
int32_t dfs_extend(void*, os_file_handle h, uint64_t end)
{
    Calls c;
    c.op = "extend", c.h = h, c.a = end;
    g_calls.push_back(c);
    // A general failure takes precedence; g_fail_extend matters only while g_fail is not negative.
    return g_fail < 0 ? g_fail : g_fail_extend;
}
int32_t dfs_trunc(void*, os_file_handle h, uint64_t len)
{
    Calls c;
    c.op = "trunc", c.h = h, c.a = len;
    g_calls.push_back(c);
    return g_fail < 0 ? g_fail : 0;
}
int32_t dfs_delete(void*, const char* option, const char* path)
{
    Calls c;
    // A null option is stored as readable text, because building a std::string from a null pointer
    // is undefined behaviour.
    c.op = "delete", c.path = path, c.option = option != nullptr ? option : "(null)";
    g_calls.push_back(c);
    return g_fail < 0 ? g_fail : 0;
}
int32_t dfs_close(void*, os_file_handle)
{
    // Leaves no record, so closing a handle does not change the call counts the tests check.
    return 0;
}
int32_t g_init_async = 0;
int32_t para_value(int32_t number)
{
    // Any other parameter gets -1, so only the asynchronous initialisation setting can be switched
    // on from here.
    return number == OS_PARA_QSC_FILE_INIT_ASYNC ? g_init_async : -1;
}

// Routes the ASM and DFS entry points to the functions above and clears the records before each
// test. The local file fixture lies underneath, so its hooks and temporary directory remain
// available.
class BackendCreateTest : public FileCreateTest {
  protected:
    void SetUp() override
    {
        FileCreateTest::SetUp();
        // Copied before the parameter slot is replaced further down; TearDown restores the whole
        // table from it.
        saved_hook_ = global_os_hook;
        g_calls.clear();
        g_fail = 0;
        g_init_async = 0;
        global_os_var.asm_conn = kAsmConn;
        global_os_var.dfs_conn = kDfsConn;
        // The entry points share one general function pointer type, so the compiler cannot compare
        // signatures. Each function above must have exactly the parameters that the file layer
        // passes.
        os_asm_file_create = reinterpret_cast<os_fun_ptr>(asm_create);
        os_asm_file_extend = reinterpret_cast<os_fun_ptr>(asm_extend);
        os_asm_file_trunc = reinterpret_cast<os_fun_ptr>(asm_trunc);
        os_asm_file_delete = reinterpret_cast<os_fun_ptr>(asm_delete);
        os_dfs_file_create = reinterpret_cast<os_fun_ptr>(dfs_create);
        os_dfs_file_extend = reinterpret_cast<os_fun_ptr>(dfs_extend);
        os_dfs_file_trunc = reinterpret_cast<os_fun_ptr>(dfs_trunc);
        os_dfs_file_delete = reinterpret_cast<os_fun_ptr>(dfs_delete);
        os_dfs_file_close = dfs_close;
        global_os_hook.slot[OS_HOOK_PARA_VALUE] = reinterpret_cast<void*>(para_value);
    }
    void TearDown() override
    {
        // Without the null pointers later tests would still find a back end, and
        // NoBackEndMeansFailure depends on there being none.
        os_asm_file_create = os_asm_file_extend = os_asm_file_trunc = os_asm_file_delete = nullptr;
        os_dfs_file_create = os_dfs_file_extend = os_dfs_file_trunc = os_dfs_file_delete = nullptr;
        global_os_hook = saved_hook_;
        FileCreateTest::TearDown();
    }
    os_hook_t saved_hook_;
};

TEST_F(BackendCreateTest, AsmCreatePassesItsArgumentsAndTheInitialiseFlag)
{
    // Without QSC_FILE_INIT_ASYNC the back end never initialises.
    EXPECT_EQ(os_file_create_with_copy("+DG/a.dbf", 65536, 0, 1, 0, 0, 3, 9), -5);
    g_init_async = 1;
    EXPECT_EQ(os_file_create_with_copy("+DG/b.dbf", 65536, 0, 1, 0, 0, 3, 9), -5);
    EXPECT_EQ(os_file_create_with_copy("+DG/c.dbf", 65536, 0, 0, 0, 0, 3, 9), -5);
    EXPECT_EQ(os_file_create_ex(nullptr, "+DG/d.dbf", 8192, 0, 0, 0, 4, 2), -5);
    EXPECT_EQ(os_file_create_normal("+DG/e.dbf"), -5);
    ASSERT_EQ(g_calls.size(), 5u);
    EXPECT_EQ(g_calls[0].init, 0);
    // Two conditions have to meet: call 1 has the setting on and passes 1 as its fourth argument.
    // Call 0 lacks the setting, and call 2 passes 0, so both expect 0.
    EXPECT_EQ(g_calls[1].init, 1);
    EXPECT_EQ(g_calls[2].init, 0);
    EXPECT_EQ(g_calls[3].init, 1);
    EXPECT_EQ(g_calls[4].init, 1);
    EXPECT_EQ(g_calls[0].a, 65536u);
    EXPECT_EQ(g_calls[4].a, 0u);
    EXPECT_EQ(g_calls[0].asm_a, 3);
    EXPECT_EQ(g_calls[0].asm_b, 9);
    // os_file_create_ex takes these two in the opposite order: its 4, 2 arrives as asm_b = 4 and
    // asm_a = 2, whereas 3, 9 above arrived as asm_a = 3 and asm_b = 9.
    EXPECT_EQ(g_calls[3].asm_a, 2);
    EXPECT_EQ(g_calls[3].asm_b, 4);
    EXPECT_EQ(g_calls[4].asm_a, 1);
    EXPECT_EQ(g_calls[4].asm_b, 0);

    g_fail = -2001;
    EXPECT_EQ(os_file_create("+DG/f.dbf", 8192, 0), OS_FILE_INVALID_HANDLE);
    EXPECT_TRUE(
        logged("os_file_create_with_init->os_asm_file_create: [path: +DG/f.dbf]: [CODE:-2001] stand-in"));
    EXPECT_EQ(os_file_create_normal("+DG/g.dbf"), OS_FILE_INVALID_HANDLE);
    EXPECT_TRUE(
        logged("os_file_create_normal->os_asm_file_create: [path: +DG/g.dbf]: [CODE:-2001] stand-in"));
}

TEST_F(BackendCreateTest, DfsCreateSizesTheFileAndRemovesItOnFailure)
{
    global_os_var.file_create_opt = 0x55;
    global_os_var.region_mode = 6;
    EXPECT_EQ(os_file_create("$/db/a.dbf", 16384, 0), OS_FILE_DFS_HANDLE_BIT | 7);
    ASSERT_EQ(g_calls.size(), 2u);
    // The back end gets the path without its \"$\", while the log lines further down keep the full
    // path as the caller gave it.
    EXPECT_EQ(g_calls[0].path, "/db/a.dbf");
    EXPECT_EQ(g_calls[0].opt, 0x55); // the default creation word
    EXPECT_EQ(g_calls[1].op, "extend");
    EXPECT_EQ(g_calls[1].a, 16384u);

    g_calls.clear();
    EXPECT_EQ(os_file_create_ex(nullptr, "$/db/b.dbf", 0, 0, 0, 0, 0, 0), OS_FILE_DFS_HANDLE_BIT | 7);
    ASSERT_EQ(g_calls.size(), 1u); // size 0: no extension
    EXPECT_EQ(g_calls[0].region, 6);
    g_calls.clear();
    EXPECT_EQ(os_file_create_ex1(nullptr, "$/db/c.dbf", 0, 0, 0, 0, 0x11, 2, 0, 0),
              OS_FILE_DFS_HANDLE_BIT | 7);
    // Values given in the call, 0x11 and 2, take precedence over the settings 0x55 and 6.
    EXPECT_EQ(g_calls[0].opt, 0x11);
    EXPECT_EQ(g_calls[0].region, 2);

    g_calls.clear();
    EXPECT_EQ(os_file_create_normal("$/db/n.dbf"), OS_FILE_DFS_HANDLE_BIT | 7);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].path, "/db/n.dbf"); // without its "$"

    g_calls.clear();
    g_fail = -14000;
    EXPECT_EQ(os_file_create("$/db/d.dbf", 8192, 0), OS_FILE_INVALID_HANDLE);
    EXPECT_TRUE(logged("os_file_create_with_init->os_dfs_file_create: [path: $/db/d.dbf]: [CODE:-14000]"));
    EXPECT_EQ(os_file_create_ex(nullptr, "$/db/e.dbf", 8192, 0, 0, 0, 0, 0), OS_FILE_INVALID_HANDLE);
    EXPECT_TRUE(logged("os_file_create_ex->os_asm_file_create: [path: $/db/e.dbf]: [CODE:-14000]"));

    // Created but not sized: the half-made file is deleted, not left behind.
    g_calls.clear();
    g_fail = 0;
    g_fail_extend = -14000;
    EXPECT_EQ(os_file_create("$/db/f.dbf", 8192, 0), OS_FILE_INVALID_HANDLE);
    g_fail_extend = 0;
    // The order is create, extend, delete. The caller receives an invalid handle and could not
    // clean up through it, so the removal has to happen inside the create, by path.
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[1].op, "extend");
    EXPECT_EQ(g_calls[2].op, "delete");
    EXPECT_EQ(g_calls[2].path, "/db/f.dbf");
}

TEST_F(BackendCreateTest, ExtendTruncateAndDeleteDispatch)
{
    g_init_async = 1;
    // The handle alone selects the back end: the negative -5 goes to ASM, and one with
    // OS_FILE_DFS_HANDLE_BIT goes to DFS. Deletion has no handle and goes by the path prefix.
    EXPECT_EQ(os_file_extend_fast(-5, 8192, 4096), 1);
    EXPECT_EQ(os_file_extend(nullptr, OS_FILE_DFS_HANDLE_BIT | 7, 8192, 4096, 0, 0, 0), 1);
    EXPECT_EQ(os_file_trunc(nullptr, -5, 100), 1);
    EXPECT_EQ(os_file_trunc_normal(OS_FILE_DFS_HANDLE_BIT | 7, 200), 1);
    EXPECT_EQ(os_file_delete("+DG/x.dbf"), 1);
    EXPECT_EQ(os_file_delete("$/db/x.dbf"), 1);
    ASSERT_EQ(g_calls.size(), 6u);
    EXPECT_EQ(g_calls[0].op, "extend");
    EXPECT_EQ(g_calls[0].a, 8192u);
    EXPECT_EQ(g_calls[0].b, 4096u);
    EXPECT_EQ(g_calls[0].init, 1);
    // The two back ends count differently: ASM received offset 8192 and length 4096 separately,
    // DFS gets their sum, 8192 + 4096 = 12288.
    EXPECT_EQ(g_calls[1].a, 12288u); // DFS: the new end
    EXPECT_EQ(g_calls[2].a, 100u);
    EXPECT_EQ(g_calls[3].a, 200u);
    EXPECT_EQ(g_calls[4].path, "+DG/x.dbf");
    EXPECT_EQ(g_calls[5].path, "/db/x.dbf");
    EXPECT_EQ(g_calls[5].option, "(null)");

    g_fail = -2002;
    EXPECT_EQ(os_file_extend_fast(-5, 0, 4096), 0);
    EXPECT_TRUE(logged("os_file_extend_fast->os_asm_file_extend len:4096 [CODE:-2002] stand-in"));
    EXPECT_EQ(os_file_extend_fast(OS_FILE_DFS_HANDLE_BIT | 7, 0, 4096), 0);
    EXPECT_TRUE(logged("os_file_extend_fast->os_dfs_file_extend: [CODE:-2002]"));
    EXPECT_EQ(os_file_trunc(nullptr, -5, 0), 0);
    // The handle is logged as unsigned 32-bit hex, in which -5 is 0xfffffffb.
    EXPECT_TRUE(logged("os_file_trunc->os_asm_file_trunc error.handle: 0xfffffffb, [CODE:-2002] stand-in"));
    EXPECT_EQ(os_file_delete("+DG/y.dbf"), 0);
    EXPECT_TRUE(logged("os_file_delete->os_asm_file_delete error.path: +DG/y.dbf, [CODE:-2002] stand-in"));
    EXPECT_EQ(os_file_delete("$/db/y.dbf"), 0);
    EXPECT_TRUE(logged("os_file_delete->os_dfs_file_delete error.path: $/db/y.dbf, [CODE:-2002]"));
}

int g_init_calls = 0;
// Counts its calls, because os_file_data_init answers 1 both when the back end did the work and
// when it was not asked. The result alone would not tell these cases apart.
int32_t asm_data_init(void*, os_file_handle, uint64_t, uint64_t, char* text, int32_t* code)
{
    g_init_calls++;
    if (g_fail < 0) {
        snprintf(text, OS_ASM_ERR_TEXT_LEN, "stand-in");
        *code = g_fail;
        return -1;
    }
    return 0;
}

TEST_F(BackendCreateTest, DataInitOnlyOnALocalNewAsmServer)
{
    os_asm_file_data_init = reinterpret_cast<os_fun_ptr>(asm_data_init);
    g_init_calls = 0;
    global_os_var.asm_local = 1;
    // The lowest version accepted here; 0x3000 below is already too old and the call is skipped.
    os_asm_sys_version = 0x3001;
    EXPECT_EQ(os_file_data_init(-5, 512, 8192), 1);
    EXPECT_EQ(g_init_calls, 1);
    // 100 is not a multiple of 512, the sector size, whereas the offset 512 above is.
    EXPECT_EQ(os_file_data_init(-5, 100, 8192), 1); // not sector-aligned: nothing asked
    EXPECT_EQ(os_file_data_init(5, 0, 8192), 1);    // a local descriptor
    global_os_var.asm_local = 0;
    EXPECT_EQ(os_file_data_init(-5, 0, 8192), 1);
    global_os_var.asm_local = 1;
    os_asm_sys_version = 0x3000;
    EXPECT_EQ(os_file_data_init(-5, 0, 8192), 1);
    // Still one call: the unaligned offset, the local descriptor, the remote server and the old
    // version were each answered without the back end.
    EXPECT_EQ(g_init_calls, 1);
    os_asm_sys_version = 0x3001;
    g_fail = -2300;
    EXPECT_EQ(os_file_data_init(-5, 0, 8192), 0);
    EXPECT_TRUE(logged("os_file_data_init error! handle: 0xfffffffb, [CODE: -2300]: stand-in"));
    // The shared TearDown does not clear this pointer, so the test does it itself.
    os_asm_file_data_init = nullptr;
}

using BackendCreateDeathTest = BackendCreateTest;

TEST_F(BackendCreateDeathTest, LostConnectionsAndDfsTruncationFailuresHalt)
{
    // Code 0 ends the process with status -1; a negative code aborts.
    g_fail = OS_ASM_ERR_CONN_LOST;
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            os_file_extend_fast(-5, 0, 4096);
        },
        testing::ExitedWithCode(255), "");
    EXPECT_TRUE(logged("os_file_extend_fast->os_asm_file_extend error!"));
    g_fail = OS_ASM_ERR_CONN_EXCEPTION;
    // Status -1 appears as 255, since only the low 8 bits of an exit status reach the parent.
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            os_file_trunc_normal(-5, 0);
        },
        testing::ExitedWithCode(255), "");
    EXPECT_TRUE(logged("os_file_trunc_normal->os_asm_file_trunc error!"));
    // An ordinary error code, not a lost connection. For a DFS truncation it is enough to abort,
    // while an ASM truncation that failed with -2002 in the dispatch test merely returned 0.
    g_fail = -77;
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            os_file_trunc(nullptr, OS_FILE_DFS_HANDLE_BIT | 7, 0);
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_TRUE(logged("os_file_trunc->os_dfs_file_trunc error.handle: 0x40000007, [CODE:-77]"));
}

} // namespace

}  // namespace rvi_t_file_create_test

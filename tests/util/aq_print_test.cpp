/*
 * Checks printing, bounded copying and private-file opening by return values and by what is left
 * in buffers, captured streams and files on disk. The print tests share the process-wide
 * enable_aq_print, so each sets it through a PrintSwitch that puts the old value back at the end.
 * The copy tests fill the destination with a marker first, so a write that should not have
 * happened shows in the bytes. The private-file test uses real files in a temporary directory, and
 * which owners and modes it can try depends on whether it runs as the superuser.
 */
#include "util/aq_print.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rvi_t_aq_print_test { // own names: the test programs are unity builds

namespace {

// The switch is process-wide and one-way; tests that turn it on put it back.
struct PrintSwitch {
    explicit PrintSwitch(int v) : saved(enable_aq_print) { enable_aq_print = v; }
    // Runs on an early return from a failed ASSERT too, so later tests still start from the old
    // value.
    ~PrintSwitch() { enable_aq_print = saved; }
    int32_t saved;
};

TEST(AqPrint, SilentOnStandardStreamsUntilSwitchedOn)
{
    PrintSwitch off(0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // A suppressed call returns 0, not the 5 characters that "err 1" would have taken.
    EXPECT_EQ(aq_fprintf_inner(stderr, "err %d", 1), 0);
    EXPECT_EQ(aq_fprintf_inner(stdout, "out %d", 2), 0);
    EXPECT_EQ(aq_printf_inner("out %d", 3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    aq_enable_print();
    EXPECT_EQ(enable_aq_print, 1);
    testing::internal::CaptureStdout();
    // The count is printf's: "on 42" has 5 characters.
    EXPECT_EQ(aq_printf_inner("on %d", 42), 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "on 42");
}

TEST(AqPrint, PerrorFollowsTheSwitchAndKeepsErrno)
{
    PrintSwitch off(0);
    testing::internal::CaptureStderr();
    // Set only after the capture has started, since opening the capture may itself change errno.
    errno = ENOENT;
    aq_perror_inner("open");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(errno, ENOENT);
    enable_aq_print = 1;
    testing::internal::CaptureStderr();
    errno = ENOENT;
    aq_perror_inner("open");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("open: ") + strerror(ENOENT) + "\n");
    EXPECT_EQ(errno, ENOENT);
}

TEST(AqPrint, FilesAreAlwaysWritten)
{
    PrintSwitch off(0);
    // A stream other than stdout and stderr, so the switch at 0 must not hold the text back.
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(aq_fprintf_inner(f, "%s-%d", "abc", 7), 5);
    // C requires a reposition between writing and reading the same stream; it also flushes the
    // text.
    rewind(f);
    char buf[16] = {};
    ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "abc-7");
    fclose(f);
}

TEST(AqPrint, SprintfSizeRules)
{
    char buf[16];
    memset(buf, 'x', sizeof buf);
    // Size 4 leaves room for 3 characters and the NUL, yet the result is the full length 5, as
    // with snprintf.
    EXPECT_EQ(aq_sprintf_inner(buf, 4, "%s", "hello"), 5);
    EXPECT_STREQ(buf, "hel");
    EXPECT_EQ(buf[4], 'x');

    char big[64];
    // The size is far above the real array and must not be taken as an error or a negative number.
    // The text needs 5 + 1 + 6 = 12 characters, which big holds.
    EXPECT_EQ(aq_sprintf_inner(big, 0xFFFFFFFFu, "%d-%s", 12345, "abcdef"), 12);
    EXPECT_STREQ(big, "12345-abcdef");
}

TEST(AqPrint, GuardedCopies)
{
    char dst[8];
    // dsz is the size told to the helper, which may be smaller than the real 8 bytes of dst;
    // copies says whether the bytes must arrive.
    struct Case { const void* src; uint32_t len; size_t dsz; bool copies; };
    const Case cases[] = {
        {"abcdefg", 0, 8, false},   // zero length
        {nullptr, 4, 8, false},     // null source
        {"abcdefg", 4, 0, false},   // zero destination size
        {"abcdefg", 9, 8, false},   // longer than the destination
        {"abcdefg", 8, 8, true},    // exactly fits
        {"abcd", 3, 8, true},
    };
    for (const Case& c : cases) {
        memset(dst, '-', sizeof dst);
        // The destination comes back whether or not anything was copied, so the return value does
        // not tell a refusal.
        EXPECT_EQ(aq_memcpy_inner(dst, c.dsz, c.src, c.len), dst);
        if (c.copies) {
            EXPECT_EQ(memcmp(dst, c.src, c.len), 0);
        } else {
            EXPECT_EQ(std::string(dst, 8), "--------");
        }
        // Filled again, or the bytes left by the memcpy above would hide a memmove that did
        // nothing.
        memset(dst, '-', sizeof dst);
        EXPECT_EQ(aq_memmove_inner(dst, c.dsz, c.src, c.len), dst);
        if (c.copies) {
            EXPECT_EQ(memcmp(dst, c.src, c.len), 0);
        } else {
            EXPECT_EQ(std::string(dst, 8), "--------");
        }
    }

    // Source and destination overlap: "012345" moves up by 2, giving "01" + "012345" + "89". A
    // plain forward byte copy would read bytes it had already overwritten.
    char ov[] = "0123456789";
    aq_memmove_inner(ov + 2, 8, ov, 6);
    EXPECT_STREQ(ov, "0101234589");

    EXPECT_EQ(aq_memset_inner(nullptr, 4, 'a', 4), nullptr);
    EXPECT_EQ(aq_memset_inner(dst, 8, 'a', 3), dst);
    EXPECT_EQ(std::string(dst, 3), "aaa");

    char big[4] = {'-', '-', '-', '-'};
    aq_memcpy_large_inner(big, 4, "xy", 0);
    EXPECT_EQ(big[0], '-');
    aq_memcpy_large_inner(big, 4, "xy", 2);
    EXPECT_EQ(std::string(big, 2), "xy");
}

TEST(AqPrint, BoundedStringCopyAndAppend)
{
    // Six bytes hold at most 5 characters and the NUL, which is where the cuts below fall.
    char d[6];
    EXPECT_STREQ(aq_strcpy_inner(d, sizeof d, "abc"), "abc");
    EXPECT_STREQ(aq_strcpy_inner(d, sizeof d, "abcdefghij"), "abcde");
    EXPECT_STREQ(aq_strcat_inner(d, sizeof d, "zz"), "abcde");
    aq_strcpy_inner(d, sizeof d, "ab");
    // "ab" leaves room for 3 more characters, so only "cde" is taken.
    EXPECT_STREQ(aq_strcat_inner(d, sizeof d, "cdefg"), "abcde");
    aq_strcpy_inner(d, sizeof d, "");
    EXPECT_STREQ(aq_strcat_inner(d, sizeof d, "xy"), "xy");
    // A destination with no NUL inside its size is terminated, not appended to.
    memset(d, 'x', sizeof d);
    // The first 5 bytes stay and the sixth becomes the NUL.
    EXPECT_STREQ(aq_strcat_inner(d, sizeof d, "zz"), "xxxxx");
}

// The private files of logs and dumps (the API trace, the event log's side files, the leak
// report): only a regular file of the process's own that nobody else may read or write is
// written, appended to or truncated; anything else stays as it was, truncation included.
TEST(AqPrint, PrivateFilesOnly)
{
    // mkdtemp writes the final name over the X's, so it needs a buffer it may change.
    std::string tmpl = testing::TempDir() + "rvi_private_XXXXXX";
    const char* d = mkdtemp(tmpl.data());
    ASSERT_NE(d, nullptr);
    const std::string dir = d, path = dir + "/f.log";
    auto content = [&] {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    uid_t other = 65534;
    if (const struct passwd* pw = getpwnam("nobody"))
        other = pw->pw_uid;
    const struct {
        mode_t mode;
        bool other_owner;
        // True when the file must be accepted and written; false when the open must fail and the
        // text "old" survive.
        bool kept;
        const char* why;
    } rows[] = {
        {0600, false, true, "our own, owner-only"},
        {0400, false, false, "our own, read-only: the open itself fails"},
        {0644, false, false, "our own, world-readable"},
        {0660, false, false, "our own, the group's too"},
        {0600, true, false, "another user's"},
        {0666, true, false, "another user's, open to all"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        if (r.other_owner && geteuid() != 0)
            continue; // only the superuser can make another user's file
        if (r.mode == 0400 && geteuid() == 0)
            continue; // the superuser writes a read-only file
        // Truncation is tried as well because a check made after an open with O_TRUNC would come
        // too late: the old text would be gone.
        for (int flag : {O_APPEND, O_TRUNC}) {
            std::ofstream(path) << "old";
            // Set explicitly, as the mode of a newly created file depends on the umask.
            ASSERT_EQ(chmod(path.c_str(), r.mode), 0);
            if (r.other_owner) {
                // A group of -1 leaves the group as it is.
                ASSERT_EQ(chown(path.c_str(), other, static_cast<gid_t>(-1)), 0);
            }
            EXPECT_EQ(rvi::util::private_file_refused(path.c_str()), !r.kept);
            const int fd = rvi::util::open_private_file(path.c_str(), flag);
            EXPECT_EQ(fd >= 0, r.kept);
            if (fd >= 0) {
                EXPECT_TRUE(rvi::util::write_all(fd, "new", 3));
                close(fd);
            }
            EXPECT_EQ(content(), !r.kept ? "old" : flag == O_APPEND ? "oldnew" : "new");
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, r.mode) << "the mode stays";
            ASSERT_EQ(unlink(path.c_str()), 0);
        }
    }
    // The last round unlinked the file, so the path is free; a missing file counts as acceptable,
    // which lets the open below create it.
    EXPECT_FALSE(rvi::util::private_file_refused(path.c_str())) << "nothing there";
    const int fd = rvi::util::open_private_file(path.c_str(), O_APPEND);
    ASSERT_GE(fd, 0) << "a new file is made";
    close(fd);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Neither group nor others may get any permission on a file the helper creates.
    EXPECT_EQ(st.st_mode & 077, 0u);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

}  // namespace rvi_t_aq_print_test

#include "util/aq_print.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace rvi_t_aq_print_test { // own names: the test programs are unity builds

namespace {

// The switch is process-wide and one-way; tests that turn it on put it back.
struct PrintSwitch {
    explicit PrintSwitch(int v) : saved(enable_aq_print) { enable_aq_print = v; }
    ~PrintSwitch() { enable_aq_print = saved; }
    int32_t saved;
};

TEST(AqPrint, SilentOnStandardStreamsUntilSwitchedOn)
{
    PrintSwitch off(0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(aq_fprintf_inner(stderr, "err %d", 1), 0);
    EXPECT_EQ(aq_fprintf_inner(stdout, "out %d", 2), 0);
    EXPECT_EQ(aq_printf_inner("out %d", 3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    aq_enable_print();
    EXPECT_EQ(enable_aq_print, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(aq_printf_inner("on %d", 42), 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "on 42");
}

TEST(AqPrint, PerrorFollowsTheSwitchAndKeepsErrno)
{
    PrintSwitch off(0);
    testing::internal::CaptureStderr();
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
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(aq_fprintf_inner(f, "%s-%d", "abc", 7), 5);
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
    EXPECT_EQ(aq_sprintf_inner(buf, 4, "%s", "hello"), 5);
    EXPECT_STREQ(buf, "hel");
    EXPECT_EQ(buf[4], 'x');

    char big[64];
    EXPECT_EQ(aq_sprintf_inner(big, 0xFFFFFFFFu, "%d-%s", 12345, "abcdef"), 12);
    EXPECT_STREQ(big, "12345-abcdef");
}

TEST(AqPrint, GuardedCopies)
{
    char dst[8];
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
        EXPECT_EQ(aq_memcpy_inner(dst, c.dsz, c.src, c.len), dst);
        if (c.copies) {
            EXPECT_EQ(memcmp(dst, c.src, c.len), 0);
        } else {
            EXPECT_EQ(std::string(dst, 8), "--------");
        }
        memset(dst, '-', sizeof dst);
        EXPECT_EQ(aq_memmove_inner(dst, c.dsz, c.src, c.len), dst);
        if (c.copies) {
            EXPECT_EQ(memcmp(dst, c.src, c.len), 0);
        } else {
            EXPECT_EQ(std::string(dst, 8), "--------");
        }
    }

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
    char d[6];
    EXPECT_STREQ(aq_strcpy_inner(d, sizeof d, "abc"), "abc");
    EXPECT_STREQ(aq_strcpy_inner(d, sizeof d, "abcdefghij"), "abcde");
    EXPECT_STREQ(aq_strcat_inner(d, sizeof d, "zz"), "abcde");
    aq_strcpy_inner(d, sizeof d, "ab");
    EXPECT_STREQ(aq_strcat_inner(d, sizeof d, "cdefg"), "abcde");
    aq_strcpy_inner(d, sizeof d, "");
    EXPECT_STREQ(aq_strcat_inner(d, sizeof d, "xy"), "xy");
    // A destination with no NUL inside its size is terminated, not appended to.
    memset(d, 'x', sizeof d);
    EXPECT_STREQ(aq_strcat_inner(d, sizeof d, "zz"), "xxxxx");
}

} // namespace

}  // namespace rvi_t_aq_print_test

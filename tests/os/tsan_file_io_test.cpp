// Positioned reads and writes of one descriptor from several threads: every thread owns its
// own range, and the file position is never shared.
#include "os/file.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_file_io_test { // own names: the test programs are unity builds

namespace {

TEST(FileThreads, PositionedTransfersOnOneDescriptor)
{
    std::string tmpl = testing::TempDir() + "rvi_file_tsan_XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd0 = mkstemp(name.data());
    ASSERT_GE(fd0, 0);
    close(fd0);
    os_file_handle h = os_file_open_normal(name.data());
    ASSERT_GT(h, 2);

    constexpr int kThreads = 4;
    constexpr uint32_t kBlock = 4096;
    constexpr int kRounds = 50;
    std::vector<int> bad(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            std::vector<char> out(kBlock), in(kBlock);
            for (int r = 0; r < kRounds; r++) {
                for (uint32_t i = 0; i < kBlock; i++)
                    out[i] = (char)(t * 31 + r + i);
                uint64_t off = (uint64_t)(t * kRounds + r) * kBlock;
                if (!os_file_write_by_offset(h, off, out.data(), kBlock) ||
                    !os_file_read_by_offset(h, off, in.data(), kBlock) || in != out)
                    bad[t]++;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(bad[t], 0) << "thread " << t;
    EXPECT_EQ(os_file_size_in_bytes(h), (uint64_t)kThreads * kRounds * kBlock);
    EXPECT_EQ(os_file_close(h), 1);
    unlink(name.data());
}

} // namespace

}  // namespace rvi_t_tsan_file_io_test

// Shared files from several threads: reads racing the reopen that a write causes, and a close
// racing running transfers.  A file object must never be used after its close nor closed twice
// (the stand-in counts both; the fixture fails the test on any).
#include "hdfs_standin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_file_share_test { // own names: the test programs are unity builds

namespace {

using namespace hdfstest;

TEST_F(ShareHost, ReadersAndAWriterOnOneNumber)
{
    ASSERT_EQ(os_file_init_share(), 1);
    put_file("/shared", "");
    int32_t no = os_file_open_real_share("/shared", 0, "t.cpp", 1);
    ASSERT_GE(no, 0);
    constexpr int kWrites = 300;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kWrites; i++)
            EXPECT_EQ(os_file_write_share(no, 0, "abcd", 4), 4);
        done = true;
    });
    std::vector<std::thread> readers;
    std::atomic<int> bad{0};
    for (int t = 0; t < 3; t++)
        readers.emplace_back([&] {
            char buf[4];
            int64_t last = 0;
            while (!done.load()) {
                int64_t size = os_file_size_in_bytes_share(no);
                if (size < last || size % 4 != 0)
                    bad++;
                last = size;
                if (size >= 4 &&
                    (os_file_read_share(no, size - 4, buf, 4) != 4 || memcmp(buf, "abcd", 4) != 0))
                    bad++;
            }
        });
    writer.join();
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(os_file_size_in_bytes_share(no), 4 * kWrites);
    EXPECT_EQ(os_file_close_share(no), 1);
}

TEST_F(ShareHost, CloseRacingTransfersLeavesTheObjectsToTheirLastUser)
{
    ASSERT_EQ(os_file_init_share(), 1);
    for (int round = 0; round < 50; round++) {
        put_file("/r", "0123456789");
        int32_t no = os_file_open_real_share("/r", 0, "t.cpp", 2);
        ASSERT_GE(no, 0);
        std::atomic<int> started{0};
        std::vector<std::thread> users;
        for (int t = 0; t < 3; t++)
            users.emplace_back([&, t] {
                started++;
                char buf[10];
                for (int i = 0; i < 20; i++) {
                    if (t == 0)
                        os_file_write_share(no, 0, "x", 1);
                    else
                        os_file_read_share(no, 0, buf, sizeof buf);
                }
            });
        while (started.load() < 3)
            std::this_thread::yield();
        EXPECT_EQ(os_file_close_share(no), 1);
        for (auto& u : users)
            u.join();
        EXPECT_EQ(os_file_close_normal_share(no), 0);
    }
    // Every object opened has been closed exactly once.
    std::lock_guard<std::mutex> g(g_mu);
    EXPECT_TRUE(g_live.empty());
}

} // namespace

}  // namespace rvi_t_tsan_file_share_test

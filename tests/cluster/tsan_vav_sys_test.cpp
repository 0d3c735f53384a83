// Two threads editing the failed-EP list of one group at once: each edit re-reads, changes and
// writes under one holding of the registry lock, so neither change is lost.
#include "cluster/vav_sys.h"
#include "vav_test_disk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace rvi_t_tsan_vav_sys_test { // own names: the test programs are unity builds

using namespace vavtest;

namespace {

void no_sleep(uint32_t) {}

TEST(VavSysThreads, ConcurrentAppendsBothLand)
{
    Disk disk;
    disk.build(4099, {{4, "GRP_DB", {0, 1, 2, 3}, {}}}, {});
    rvi::cluster::set_sleep_for_test(no_sleep);
    ASSERT_EQ(vav_sys_init(nullptr, disk.path().c_str(), nullptr, nullptr, nullptr), 0);

    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; round++) {
        ASSERT_EQ(vav_dll_group_err_ep_clear(0), 0);
        std::atomic<int> done{0};
        std::atomic<int> bad{0};
        uint8_t a = static_cast<uint8_t>(round % 4), b = static_cast<uint8_t>((round + 1) % 4);
        std::thread t1([&] {
            bad += vav_dll_group_append_err_ep(0, a) != 0;
            done++;
        });
        std::thread t2([&] {
            bad += vav_dll_group_append_err_ep(0, b) != 0;
            done++;
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (done < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (done < 2) {
            ADD_FAILURE() << "append threads hang";
            std::abort();
        }
        t1.join();
        t2.join();
        ASSERT_EQ(bad, 0);

        uint8_t n = 0, errs[16], map[16];
        ASSERT_EQ(vav_dll_group_get_err_ep_arr(0, &n, errs, map), 0);
        ASSERT_EQ(n, 2) << "round " << round;
        EXPECT_TRUE((errs[0] == a && errs[1] == b) || (errs[0] == b && errs[1] == a)) << "round " << round;
        // What is on disk, not only in this process's image.
        Bytes blk = disk.read(disk.group_pos(0), 4096);
        EXPECT_EQ(blk[147], 2);
        EXPECT_EQ(get32(blk, 4092), ref_checksum(blk.data(), 4092));
    }
    vav_sys_destroy(nullptr);
    rvi::cluster::set_sleep_for_test(nullptr);
}

} // namespace

}  // namespace rvi_t_tsan_vav_sys_test

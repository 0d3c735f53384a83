// Two threads editing the failed-EP list of one group of a registry copy set: every edit
// re-reads, changes and writes within one holding of the registry lock, so neither thread's
// change is lost and every write carries a counter of its own.
#include "vav3_test_set.h"

#include "cluster/vav3_sys.h"
#include "cluster/vav_sys.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace rvi_t_tsan_vav3_edit_test { // own names: the test programs are unity builds

using namespace vav3test;

namespace {

void no_sleep(uint32_t) {}

} // namespace

TEST(TsanVav3Edit, ConcurrentEditsOfOneGroupKeepEachOther)
{
    DcrvSet set;
    build_set(set, 3);
    rvi::cluster::set_sleep_for_test(no_sleep);
    ASSERT_EQ(vav3_sys_init(nullptr, set.dir().c_str(), 0, 0, nullptr, nullptr), 0);
    constexpr int kRounds = 15;
    std::atomic<int> done{0};
    auto editor = [&done](uint8_t p) {
        for (int i = 0; i < kRounds; i++) {
            EXPECT_EQ(vav3_dll_group_append_err_ep(2, p), 0);
            EXPECT_EQ(vav3_dll_group_remove_err_ep(2, p), 0);
        }
        EXPECT_EQ(vav3_dll_group_append_err_ep(2, p), 0);
        done++;
    };
    std::thread a(editor, 0);
    std::thread b(editor, 2);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (done < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done < 2) {
        ADD_FAILURE() << "edit threads hang";
        std::abort();
    }
    a.join();
    b.join();
    vav_grp_info grp;
    ASSERT_EQ(vav3_dll_get_grp_info_ex(2, &grp, 1), 0);
    ASSERT_EQ(grp.err_n_ep, 3);
    bool has[3] = {};
    for (int k = 0; k < 3; k++)
        has[grp.err_ep_arr[k]] = true;
    EXPECT_TRUE(has[0] && has[1] && has[2]);
    EXPECT_EQ(grp.timestamp, 7u + 2 * (2 * kRounds + 1)) << "one counter per write";
    for (const std::string& n : names(3))
        EXPECT_EQ(vavtest::get32(DcrvSet::read(set.path_of(n), grp_pos(2), 4096), 176), grp.timestamp) << n;
    vav3_sys_destroy(nullptr);
    rvi::cluster::set_sleep_for_test(nullptr);
}

}  // namespace rvi_t_tsan_vav3_edit_test

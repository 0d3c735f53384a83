// The process configuration's lock: sections and keys added from several threads at once
// leave whole lists with distinct sequence numbers.
#include "cluster/vav_cfg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace rvi_t_tsan_vav_cfg_test { // own names: the test programs are unity builds

namespace {

// Four threads each create 12 groups, setting a value on every new group and one on the
// process-wide configuration. Once they are joined, the main thread alone walks the list and
// checks links, counts and sequence numbers. Destroying the configuration first keeps earlier
// groups out of the totals.
TEST(VavCfgLock, ConcurrentSectionsAndKeysKeepTheListsWhole)
{
    vav_cfg_sys_destroy();
    constexpr int kThreads = 4;
    constexpr int kEach = 12; // 48 groups: the limit
    std::atomic<int> done{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++) {
        ts.emplace_back([&done] {
            for (int i = 0; i < kEach; i++) {
                void* obj = nullptr;
                if (vav_obj_create("GRP", &obj) != 0)
                    break;
                vav_cfg_add_value(obj, "VAV_GRP_N_EP", "2");
                vav_cfg_add_value(nullptr, "VAV_N_GRP", "48");
            }
            // Also reached after a refused create, which then shows up as a wrong count below, not
            // as a hang.
            done++;
        });
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (done < kThreads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done < kThreads) {
        ADD_FAILURE() << "configuration threads hang";
        // A join could block forever, and destroying a joinable std::thread terminates the process
        // anyway.
        std::abort();
    }
    for (auto& t : ts)
        t.join();
    vav_cfg_rec* c = vav_cfg_sys_get();
    EXPECT_EQ(c->n_grp_obj, 48u);
    EXPECT_EQ(c->n_grp, 48);
    std::set<uint16_t> seqnos;
    uint32_t n = 0;
    const vav_cfg_grp* prev = nullptr;
    for (const vav_cfg_grp* g = c->grp_head; g != nullptr; g = g->next, n++) {
        EXPECT_EQ(g->prev, prev);
        EXPECT_EQ(g->n_ep, 2);
        seqnos.insert(g->grp_seqno);
        prev = g;
    }
    EXPECT_EQ(c->grp_tail, prev);
    EXPECT_EQ(n, 48u);
    // The set drops duplicates, so 48 distinct integers from 1 to 48 leave no gap.
    EXPECT_EQ(seqnos.size(), 48u);
    EXPECT_EQ(*seqnos.begin(), 1);
    EXPECT_EQ(*seqnos.rbegin(), 48);
    void* extra = nullptr;
    // With 48 groups present, the 49th must be refused.
    EXPECT_EQ(vav_obj_create("GRP", &extra), -1);
    vav_cfg_sys_destroy();
}

} // namespace

}  // namespace rvi_t_tsan_vav_cfg_test

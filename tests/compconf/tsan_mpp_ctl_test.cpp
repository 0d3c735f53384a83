// The MPP control file under threads: sites taken away and out of service on one thread
// while another flushes and reads the file back; every file read is one whole state.
#include "compconf/mpp_ctl.h"
#include "mpp_test_host.h"

#include <gtest/gtest.h>

#include "support/deadline_thread.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_mpp_ctl_test { // own names: the test programs are unity builds

namespace {

using mpptest::MppTest;

// A file is consistent when its node records match its count, every map entry names one
// of its usable nodes once buckets moved, and its error sites are among its nodes.
void expect_consistent(const std::vector<uint8_t>& b, std::vector<mpp_cfg_sys>& scratch)
{
    mpp_cfg_sys& r = scratch[0];
    rvi::compconf::mpp_cfg_sys_reset(&r);
    ASSERT_EQ(rvi::compconf::mpp_ctl_decode(b.data(), b.size(), &r, 0, "t"), 0);
    bool present[MPP_MAX_NODES] = {};
    for (uint32_t i = 0; i < r.n_node; i++)
        present[static_cast<uint16_t>(r.nodes[i].ep_seqno)] = true;
    bool err[MPP_MAX_NODES] = {};
    for (uint32_t i = 0; i < r.n_err; i++) {
        ASSERT_TRUE(present[r.err_sites[i]]);
        err[r.err_sites[i]] = true;
    }
    for (uint16_t e : r.hash_map) {
        ASSERT_LT(e, MPP_MAX_NODES);
        ASSERT_TRUE(present[e] && !err[e]) << "entry naming EP " << e << " with " << r.n_node << " nodes";
    }
}

TEST_F(MppTest, FlushesDuringSiteChangesAreWholeStates)
{
    lay_out({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0);
    const std::string path = dir_ + "/zvmpp.ctl";
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    std::atomic<bool> done{false};
    rvi_test::DeadlineThread changer([&] {
        for (int s = 11; s >= 6; s--)
            EXPECT_EQ(mpp_cfg_remove_site(("EP" + std::to_string(s)).c_str()), 0);
        for (int s = 5; s >= 2; s--)
            EXPECT_EQ(mpp_cfg_del_err_site(static_cast<int16_t>(s)), 0);
        done = true;
    });
    std::vector<mpp_cfg_sys> scratch(1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int reads = 0;
    while (reads < 2000 && std::chrono::steady_clock::now() < deadline) {
        bool last = done.load();
        ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
        std::string t = elogtest::read_file(path);
        expect_consistent(std::vector<uint8_t>(t.begin(), t.end()), scratch);
        reads++;
        if (last)
            break;
    }
    changer.join();
    EXPECT_TRUE(done.load());
    std::string t = elogtest::read_file(path);
    std::vector<uint8_t> b(t.begin(), t.end());
    rvi::compconf::mpp_cfg_sys_reset(&scratch[0]);
    ASSERT_EQ(rvi::compconf::mpp_ctl_decode(b.data(), b.size(), &scratch[0], 0, "t"), 0);
    EXPECT_EQ(scratch[0].n_node, 6);
    EXPECT_EQ(scratch[0].n_err, 4);
}

} // namespace

} // namespace rvi_t_tsan_mpp_ctl_test

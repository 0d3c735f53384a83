// The archive lock and the atomically read consensus values under concurrent changes:
// readers that hold no lock, readers that take it, and writers that add and remove peers
// and mark configuration changes.
#include "arch_cfg_test_host.h"

#include <gtest/gtest.h>

#include "support/deadline_thread.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_arch_cfg_test { // own names: the test programs are unity builds

namespace {

class ArchThreadTest : public archtest::ArchTest {};

TEST_F(ArchThreadTest, PeersChangeWhileReadersLook)
{
    // The one LOCAL destination stays for the whole test, which is why readers expect
    // arch_cfg_has_local_or_sync to return 1 throughout and the final dest_count is 1.
    load("XMAL_IP = 10.9.9.9\nXMAL_PORT = 7100\nXMAL_HB_INTERVAL = 3\nRAFT_HB_INTERVAL = 10\n"
         "RAFT_VOTE_INTERVAL = 30\nRAFT_SELF_ID = 30\n[L]\nARCH_TYPE = LOCAL\nARCH_DEST = /arch/l\n");
    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    rvi_test::DeadlineThread writer([&] {
        for (int i = 0; i < kRounds; i++) {
            // Four names are reused in turn, so round 5 adds peer1 again; this works only because
            // each round deletes its peer before the next adds one.
            std::string dest = "peer" + std::to_string(i % 4);
            arch_cfg* out = nullptr;
            if (arch_cfg_add_learner_or_raft(dest.c_str(), "10.0.0.1", 7000, 1, 0, ARCH_TYPE_RAFT, &out,
                                             nullptr) != 0)
                bad++;
            arch_cfg_set_raft_cnt();
            // The interval climbs from 30 to 229, so each round stores a new value while the
            // readers run.
            arch_cfg_sys_set_raft_vote_interval(static_cast<uint32_t>(30 + i));
            arch_cfg_delete_raft(dest.c_str());
            arch_cfg_set_raft_cnt();
        }
        // Set after the last recount, and reached even when an add fails, since failures are only
        // counted; without it the readers would loop forever.
        done = true;
    });
    std::vector<rvi_test::DeadlineThread> readers;
    for (int r = 0; r < 3; r++) {
        readers.emplace_back([&] {
            while (!done) {
                int32_t n = arch_cfg_get_raft_cnt();
                // At most one raft peer exists at a time, so a reader may see 0 or 1 depending on
                // where the writer is in its round.
                if (n < 0 || n > 1)
                    bad++;
                if (arch_cfg_has_local_or_sync() != 1)
                    bad++;
                (void)arch_cfg_find_by_dest_low("peer1");
                (void)arch_cfg_check_standby_wait(0);
                (void)arch_cfg_check_self_is_learner();
                uint32_t active = 0;
                arch_cfg_sys_get_info(&active, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
            }
        });
    }
    // The writer goes first because its done flag is what ends the reader loops.
    writer.join();
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 0);
    EXPECT_EQ(arch_cfg_sys.dest_count, 1);
}

TEST_F(ArchThreadTest, NodesMarkTheirChangesConcurrently)
{
    arch_cfg_sys_init_env();
    std::vector<rvi_test::DeadlineThread> nodes;
    std::atomic<int> refused{0};
    for (uint8_t s = 0; s < 8; s++) {
        // s is captured by value because the loop changes it while earlier threads still run;
        // refused outlives them through the joins below.
        nodes.emplace_back([s, &refused] {
            for (int i = 0; i < 100; i++) {
                if (arch_set_cfg_changing(s) != 0)
                    refused++;
                arch_reset_cfg_changing(s);
            }
        });
    }
    for (auto& t : nodes)
        t.join();
    EXPECT_EQ(refused.load(), 0) << "node changes never exclude each other";
    // Each of the 800 marks is followed by a reset for the same s, so a lost update between
    // threads could leave a nonzero value here.
    EXPECT_EQ(arch_cfg_sys.cfg_changing, 0);
}

} // namespace

} // namespace rvi_t_tsan_arch_cfg_test

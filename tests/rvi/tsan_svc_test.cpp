// Threads against the service list: the refresh of zv_svc.conf, the copies a login takes,
// keyword look-ups and the resolved-server cache.

#include "rvi/rvi_keyword.h"
#include "rvi/rvi_resolve.h"
#include "rvi/rvi_svc.h"
#include "rvi/rvi_svc_cache.h"
#include "svc_test_util.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_svc_test { // own names: the test programs are unity builds

namespace {

using namespace std::chrono_literals;
using svctest::SvcModule;

// Waits for flag with a deadline; false when the deadline passed.
bool wait_for(const std::atomic<bool>& flag, std::chrono::milliseconds limit = 20s)
{
    // The limit is turned into a fixed end point on the steady clock, so the 1 ms sleeps between
    // polls do not add up to a longer wait.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Shared between the test's threads and the hook, which takes no arguments. They outlive a test,
// so a test sets them back before it installs the hook.
std::atomic<int> g_reads{0};
std::atomic<bool> g_inside{false};
std::atomic<bool> g_release{false};

void slow_read_hook()
{
    g_reads.fetch_add(1);
    g_inside = true;
    wait_for(g_release); // bounded: the test fails rather than hangs
}

class SvcThreads : public SvcModule {};

TEST_F(SvcThreads, TouchedFileIsReadOnceWhileASecondThreadWaits)
{
    start("a=(h:1)\n");
    rewrite("a=(h:2)\n");
    g_reads = 0;
    g_inside = false;
    g_release = false;
    // Installed after start() and rewrite(), so a read made by those would be neither counted nor
    // held up.
    rvi::svc::set_refresh_hook_for_test(slow_read_hook);

    // rvi_refresh_cfg_val returns with the list's lock held shared, and the caller must release
    // it.
    std::thread first([] { os_rwlock_s_unlock(rvi_refresh_cfg_val()); });
    ASSERT_TRUE(wait_for(g_inside)) << "the first refresh never read the file";
    std::atomic<bool> second_started{false}, second_done{false};
    std::thread second([&] {
        second_started = true;
        os_rwlock* l = rvi_refresh_cfg_val();
        second_done = true;
        os_rwlock_s_unlock(l);
    });
    ASSERT_TRUE(wait_for(second_started));
    std::this_thread::sleep_for(50ms); // give it time to reach the lock
    // The flag is set between the return of the refresh and the unlock, so false means the thread
    // has not come back from rvi_refresh_cfg_val.
    EXPECT_FALSE(second_done.load()) << "the second thread passed the lock during the re-read";
    g_release = true;
    first.join();
    second.join();
    EXPECT_EQ(g_reads.load(), 1) << "the file was read again by the waiting thread";

    rvi_svr_lst lst;
    rvi_svr_lst_init(&lst);
    os_rwlock* lock = nullptr;
    // On success the lock comes back held through the out parameter. It is released before lst is
    // looked at, and port 2 shows that the rewritten text was taken, not h:1.
    ASSERT_EQ(rvi_resolve_svc_name(&lst, "a", 1, &lock, nullptr), 70000);
    os_rwlock_s_unlock(lock);
    ASSERT_EQ(lst.count, 1u);
    EXPECT_EQ(lst.ents[0].port, 2);
    rvi_reset_con_svc(&lst);
}

TEST_F(SvcThreads, RefreshDuringAFailoverWalkKeepsTheReconnectCodes)
{
    const std::string text = "s=(h:1,g:2)\n[s]\nRECONNECTERRORS=(-70019,-6001,-6002)\n";
    start(text);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread walker([&] {
        rvi_svc_set set{};
        while (!stop.load()) {
            if (rvi_init_svc_set(&set) != 70000 || svctest::apply_service("s", &set) != 70000) {
                bad.fetch_add(1);
                continue;
            }
            // The walk reads the codes without the service-list lock, as a failover does.
            for (int j = 0; j < 50; j++) {
                int64_t sum = 0;
                for (uint32_t k = 0; k < set.reconnect_error_cnt; k++)
                    sum += set.reconnect_errors[k];
                // The intact list has three codes that add up to -82022, so a list changed or
                // replaced during the walk shows in the count or in the sum.
                if (set.reconnect_error_cnt != 3 || sum != -70019 - 6001 - 6002)
                    bad.fetch_add(1);
            }
        }
        rvi_deinit_svc_conf(&set);
    });
    for (int i = 0; i < 100; i++) {
        // The text is the same in each round, so the walker's expected values hold whichever
        // refresh its copy came from.
        rewrite(text);
        os_rwlock_s_unlock(rvi_refresh_cfg_val());
    }
    stop = true;
    walker.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(SvcThreads, KeywordLookUpsWhileARefreshAddsLists)
{
    start("KEYWORDS=(glob)\n");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; t++) {
        readers.emplace_back([&, t] {
            int n = 0;
            while (!stop.load()) {
                // Runs through s0 to s39 with each reader one name ahead of the previous: for t =
                // 2, n = 39 gives 41 % 40, so s1. Names not yet in the file are asked for too.
                std::string svc = "s" + std::to_string((n++ + t) % 40);
                hash_table* table = nullptr;
                // A global list exists, so every name finds a table.
                if (rvi_mdl_get_enable_keyword_replace(svc.c_str(), &table) != 1 || table == nullptr)
                    bad.fetch_add(1);
            }
        });
    }
    // The global line has to stay ahead of the first [name] header, because a KEYWORDS line below
    // a header belongs to that service.
    std::string text = "KEYWORDS=(glob)\n";
    for (int i = 0; i < 40; i++) {
        std::string name = "s" + std::to_string(i);
        // The text grows by one service a round: the first refresh sees s0 alone, the last one s0
        // to s39.
        text += name + "=(h:1)\n[" + name + "]\nKEYWORDS=(w" + std::to_string(i) + ")\n";
        rewrite(text);
        os_rwlock_s_unlock(rvi_refresh_cfg_val());
    }
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(bad.load(), 0);
    // s39 arrives only with the last rewrite, while "nobody" is never in the file and gets the
    // global table, so two different tables prove that the last list was added.
    hash_table* t39 = nullptr;
    ASSERT_EQ(rvi_mdl_get_enable_keyword_replace("s39", &t39), 1);
    hash_table* glob = nullptr;
    ASSERT_EQ(rvi_mdl_get_enable_keyword_replace("nobody", &glob), 1);
    EXPECT_NE(t39, glob) << "the refresh added the service's own list";
}

TEST_F(SvcThreads, CacheUnderConcurrentLogins)
{
    start("");
    std::vector<std::thread> logins;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; t++) {
        logins.emplace_back([&, t] {
            for (int i = 0; i < 300; i++) {
                // Four threads share seven names, so they keep meeting on the same entries.
                std::string name = "svc" + std::to_string(i % 7);
                rvi_svr_lst lst;
                rvi_svr_lst_init(&lst);
                strcpy(lst.name, name.c_str());
                // Three or four servers, and the number changes for the same name: svc0 has 3 at i
                // = 0 and 4 at i = 7. Index t % 3 is below 3, so it fits either size.
                for (int k = 0; k < 3 + i % 2; k++)
                    rvi_set_ip_info(&lst, ("h" + std::to_string(k)).c_str(), k + 1, 5236);
                // Look-up and add are two separate calls, so several threads can miss the same
                // name and all add it.
                if (rvi_mdl_svc_lookup(&lst) == 0)
                    rvi_mdl_add_svc_ele(name.c_str(), &lst);
                rvi_mdl_svc_set_stat(&lst, static_cast<uint32_t>(t % 3), &lst.ents[t % 3], 1);
                if (i % 5 == 0)
                    rvi_mdl_reset_svc_ele_stat(name.c_str());
                // The marks set here are 1, so a larger value means that the list was damaged.
                for (uint32_t k = 0; k < lst.count; k++)
                    if (lst.marks[k] > 1)
                        bad.fetch_add(1);
                rvi_reset_con_svc(&lst);
            }
        });
    }
    for (auto& l : logins)
        l.join();
    EXPECT_EQ(bad.load(), 0);
    // Seven names allow at most seven entries; more would mean that racing adds stored a name
    // twice.
    EXPECT_LE(rvi_module.svc_lst.count, 7);
}

} // namespace

}  // namespace rvi_t_tsan_svc_test

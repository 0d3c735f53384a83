#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comm/localaddr.h"
#include "comm/zoneid.h"
#include "hang_guard.h"
#include "support/released_startup.h"

namespace rvi_t_tsan_lists_test { // own names: the test programs are unity builds

namespace {

/* Connecting threads learn and look up zone ids while the configuration is
 * re-read underneath them. */
TEST(ListsConcurrency, ZoneIdListUnderChange)
{
    comm_zid_adapt* list = comm_zid_adapt_create(nullptr, 0, "eth0,eth1,lo");
    ASSERT_NE(list, nullptr);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                std::string server = "fe80::" + std::to_string(t * 10000 + i % 50);
                comm_zid_t ids[COMM_ZID_MAX];
                uint32_t n = comm_zid_adapt_snapshot(list, ids);
                if (n > 0)
                    comm_add_ipv6_zid_lst(nullptr, server.c_str(), ids[i % n], list);
                char host[COMM_ZID_LEN + 1];
                snprintf(host, sizeof host, "%s", server.c_str());
                if (comm_search_zid_from_lst(list, host, server.c_str())) {
                    EXPECT_EQ(host[server.size()], '%');
                }
            }
        });
    }
    std::thread changer([&] {
        const char* texts[] = {"eth1", "eth0, lo", "", "lo,eth0,eth1"};
        for (int i = 0; !stop.load(); ++i)
            comm_zid_adapt_para_change(nullptr, 0, texts[i % 4], list);
    });
    for (auto& w : workers)
        w.join();
    stop = true;
    changer.join();
    EXPECT_LE(list->count, (uint32_t)COMM_ZID_MAX);
    comm_zid_adapt_free(nullptr, list);
}

/* Lookups run while other users take and drop references and the list is
 * re-published. */
TEST(ListsConcurrency, LocalAddressListShared)
{
    ASSERT_EQ(comm_localhost_init(), 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                EXPECT_EQ(comm_is_local_ip("127.8.9.10"), 1);
                EXPECT_EQ(comm_is_local_ip("::1"), 1);
                comm_is_local_ip("10.1.2.3");
                comm_is_local_ip("fd00::2");
            }
        });
    }
    std::thread users([&] {
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(comm_localhost_init(), 0);
            if (i % 20 == 0)
                comm_get_local_ip_list();
            comm_localhost_destroy();
        }
    });
    users.join();
    stop = true;
    for (auto& r : readers)
        r.join();
    comm_localhost_destroy();
    EXPECT_EQ(gbl_localhost, nullptr);
}

/* The last reference goes while lookups are still running: they see either
 * the list or none, never a freed one. */
TEST(ListsConcurrency, LastDestroyDuringLookups)
{
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(comm_localhost_init(), 0);
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            while (!stop.load())
                comm_is_local_ip("fd00::2");
        });
        comm_localhost_destroy();
        stop = true;
        reader.join();
        EXPECT_EQ(gbl_localhost, nullptr);
    }
}

} // namespace

}  // namespace rvi_t_tsan_lists_test

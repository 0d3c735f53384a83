// Several threads writing the event log and reading the watch list at once.
#include "errlog/elog.h"

#include "elog_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_elog_test { // own names: the test programs are unity builds

namespace {

using elogtest::header;
using elogtest::HostLog;

constexpr int kThreads = 4;
constexpr int kLines = 150;

// Whole lines only: every line is one header and one message, none is torn or lost, and the
// ring holds every message with its own sequence number.
TEST_F(HostLog, ConcurrentWritersKeepLinesWhole)
{
    elogtest::reset_log_state();
    install(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; i++)
                elog_report_ex(ELOG_INFO, "t%d-%d %s", t, i, std::string(100, 'a' + t).c_str());
        });
    for (auto& th : threads)
        th.join();

    auto lines = log_lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::set<std::string> seen;
    for (const auto& l : lines) {
        ASSERT_EQ(l.rfind(header("INFO"), 0), 0u) << l;
        std::string msg = l.substr(header("INFO").size());
        seen.insert(msg.substr(0, msg.find(' ')));
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));

    elog_history* h = elog_mutex_var_get();
    EXPECT_EQ(h->used_count, kThreads * kLines);
    std::set<int32_t> seqs;
    for (elog_history_rec* r = h->used_oldest; r != nullptr; r = r->next)
        seqs.insert(r->seqno);
    EXPECT_EQ(seqs.size(), static_cast<size_t>(kThreads * kLines));
}

// The watch list changes under the host's mutex while other threads test codes against it.
TEST_F(HostLog, WatchListReadWhileChanged)
{
    elogtest::reset_log_state();
    install(1);
    std::atomic<bool> stop{false};
    std::thread reader([&stop] {
        while (!stop.load()) {
            elog_try_report_zverr(-1, "reader", 1); // never watched
            int32_t codes[ELOG_ZVERR_MAX];
            int32_t n = elog_zverr_arr_get(codes);
            ASSERT_LE(n, ELOG_ZVERR_MAX);
        }
    });
    for (int round = 0; round < 200; round++) {
        for (int c = 0; c < ELOG_ZVERR_MAX; c++)
            elog_zverr_set(-1000 - c, 1);
        for (int c = 0; c < ELOG_ZVERR_MAX; c += 2)
            elog_zverr_set(-1000 - c, 0);
        elog_zverr_clear();
    }
    stop.store(true);
    reader.join();
    EXPECT_FALSE(log_exists());
}

} // namespace

}  // namespace rvi_t_tsan_elog_test

// Guarded diagnostic areas: records added while other threads copy between the areas in
// both directions, read and clear them.  Copies enter both guards in one order, so they
// neither deadlock nor read a text that is being replaced.

#include "mem/ri_alloc.h"
#include "os/mutex.h"
#include "rvi.h"
#include "rvi/rvi_diag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_diag_test { // own names: the test programs are unity builds

namespace {

TEST(DiagThreads, CopiesBothWaysBetweenGuardedAreas)
{
    os_mutex2 ma, mb;
    os_mutex2_create(&ma);
    os_mutex2_create(&mb);
    rvi_diag a, b;
    rvi_init_diag(&a, RVSQL_HANDLE_DBC, &a);
    rvi_init_diag(&b, RVSQL_HANDLE_DBC, &b);
    rvi_diag_set_guard(&a, &ma);
    rvi_diag_set_guard(&b, &mb);
    const std::string long_text(500, 'w');

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (rvi_diag* d : {&a, &b})
        threads.emplace_back([&, d] {
            for (int i = 0; !stop.load(); ++i) {
                if (i % 50 == 49)
                    rvi_diag_clear(d);
                rvi_diag_add_rec(d, -6000 - (i % 7), i, i, i % 2 ? long_text.c_str() : nullptr, 1, 1);
            }
        });
    threads.emplace_back([&] {
        while (!stop.load()) {
            rvi_diag local;
            rvi_init_diag(&local, RVSQL_HANDLE_STMT, &local);
            rvi_copy_diag_info(&a, &local);
            rvi_copy_diag_info(&b, &local);
            for (int n = 1; n <= local.count; ++n)
                EXPECT_NE(rvi_get_diag_nth_rec(&local, n)->text, nullptr);
            rvi_diag_clear(&local);
            rvi_deinit_diag(&local);
        }
    });
    threads.emplace_back([&] {
        char buf[600];
        int64_t len = 0;
        while (!stop.load()) {
            rvi_diag_get_field(&a, 1, RVSQL_DIAG_MESSAGE_TEXT, buf, sizeof buf, &len);
            rvi_diag_get_field(&b, 1, RVSQL_DIAG_MESSAGE_TEXT, buf, sizeof buf, &len);
        }
    });
    // Copies in opposite directions between the two guarded areas, bounded so the areas
    // do not grow without end.
    auto copier = [&](rvi_diag* from, rvi_diag* to) {
        return [&, from, to] {
            while (!stop.load()) {
                rvi_copy_diag_info(from, to);
                rvi_diag_clear(to);
            }
        };
    };
    threads.emplace_back(copier(&a, &b));
    threads.emplace_back(copier(&b, &a));

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    for (auto& t : threads)
        t.join();
    rvi_diag_clear(&a);
    rvi_diag_clear(&b);
    rvi_deinit_diag(&a);
    rvi_deinit_diag(&b);
    os_mutex2_free(&ma);
    os_mutex2_free(&mb);
}

} // namespace

}  // namespace rvi_t_tsan_diag_test

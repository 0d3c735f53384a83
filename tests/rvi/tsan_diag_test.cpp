// Guarded diagnostic areas: records added while other threads copy between the areas in
// both directions, read and clear them.  Copies enter both guards in one order, so they
// neither deadlock nor read a text that is being replaced.

#include "mem/ri_alloc.h"
#include "os/mutex.h"
#include "rvi.h"
#include "rvi/rvi_diag.h"

#include <gtest/gtest.h>

#include <string.h>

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

// An execution writes its answer's words while a diagnostic call on another thread reads them:
// the reader sees one answer's words together, never the function code of one with the row
// count of another, nor a ROWID made of two.
TEST(DiagThreads, AnAnswersWordsAreReadWhole)
{
    os_mutex2 m;
    os_mutex2_create(&m);
    rvi_diag st;
    rvi_init_diag(&st, RVSQL_HANDLE_STMT, &st);
    rvi_diag_set_guard(&st, &m);
    // Two answers, each its own words throughout: code 5 with 1 row and ROWID bytes 0x11, code 6
    // with 2 rows and bytes 0x22.
    uint8_t rowids[2][12];
    memset(rowids[0], 0x11, 12);
    memset(rowids[1], 0x22, 12);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    // Two writers, each writing its own answer only, as a statement's call and a cancel's clear
    // may write at once: a reader must never see the words of both mixed either.
    auto write = [&](int k) {
        for (int i = 0; !stop.load(); ++i) {
            rvi_diag_set_answer(&st, static_cast<uint16_t>(5 + k), 1 + k, i, rowids[k]);
            if (k == 0 && i % 64 == 63) {
                rvi_diag_add_rec(&st, -70010, -1, -1, nullptr, 1, 1);
                rvi_diag_clear(&st); // a clear with a record makes the ROWID undefined
            }
        }
    };
    std::thread writer(write, 0);
    std::thread writer2(write, 1);
    std::thread reader([&] {
        while (!stop.load()) {
            uint16_t fc = 0;
            int64_t rows = 0;
            rvi_diag_get_counts(&st, &fc, &rows);
            if (!(fc == 0 && rows == RVI_DIAG_ROW_COUNT_NONE) && !(fc == 5 && rows == 1) && !(fc == 6 && rows == 2))
                torn.fetch_add(1);
            uint8_t r[12] = {};
            rvi_diag_get_field(&st, 0, RVSQL_DIAG_ROWID, r, sizeof r, nullptr);
            for (uint8_t b : r)
                if (b != r[0] || (b != 0x11 && b != 0x22 && b != 0xFF))
                    torn.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reads.load() < 20000 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    writer.join();
    writer2.join();
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    rvi_diag_clear(&st);
    rvi_deinit_diag(&st);
    os_mutex2_free(&m);
}

} // namespace

}  // namespace rvi_t_tsan_diag_test

// The cached current time under a refreshing thread: readers that take the
// checked copy never see a value no refresh wrote.
#include "calc/date_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "calc/date_testing.h"

namespace {

// Refreshes alternate between two values that differ in every byte, so a
// copy torn between them matches neither.
TEST(TsanDateClock, CheckedReadersNeverSeeATornCopy)
{
    const zvtime a = tv(2001, 1, 1, 1, 1, 1, 0x01010101, 0x0101);
    const zvtime b = tv(-4500, 12, 30, 22, 58, 58, 0x3A3A3A3A, -700);
    rvi::calc::current_time_store(a);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> reads{0}, torn{0}, refreshes{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);

    std::thread writer([&] {
        for (int64_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            rvi::calc::current_time_store(i % 2 ? a : b);
            refreshes.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                const zvtime v = zv_get_current_time_with_check();
                if (!(v == a) && !(v == b))
                    torn.fetch_add(1, std::memory_order_relaxed);
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        });
    // Enough overlap to matter, with a hang guard.
    while (reads.load() < 200000 || refreshes.load() < 200000) {
        if (std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    writer.join();
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 1000);
    EXPECT_GT(refreshes.load(), 1000);
}

} // namespace

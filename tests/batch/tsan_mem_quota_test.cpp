// The memory quotas under eight threads: grants never pass the total, the
// unlocked readers run beside the writers, and usage returns to 0.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "batch/mem_quota.h"
#include "support/deadline_thread.h"

namespace rvi_t_tsan_mem_quota_test {

constexpr int kThreads = 8;
constexpr int kRounds = 2000;

TEST(QuotaThreads, GrantsStayWithinTotalAndUsageReturnsToZero)
{
    sort_init_global_sort_buf(20);
    hc_init_hj_buf(20);
    hc_init_hagr_buf(20);
    std::atomic<int> over{0};
    std::atomic<int> granted{0};
    {
        std::vector<rvi_test::DeadlineThread> threads;
        for (int t = 0; t < kThreads; t++) {
            threads.emplace_back([t, &over, &granted] {
                for (int i = 0; i < kRounds; i++) {
                    // Sizes run from 1 to 4; sizes 1 and 3 go with part 0, sizes 2 and 4 with part
                    // 1. Eight threads can together ask for up to 32 of a quota of 20, so requests
                    // can be refused.
                    double size = 1 + (i + t) % 4;
                    int part = (i + t) % 2;
                    int s = sort_alloc_global_sort_buf(size);
                    int h = hc_alloc_global_hj_buf(part, size);
                    int g = hc_alloc_global_hagr_buf(size);
                    granted += s + h + g;
                    if (sort_get_global_sort_buf_free_size() < 0)
                        over++;
                    double p0, p1;
                    hc_get_global_hj_used_size(&p0, &p1);
                    // Both parts draw on the one total of 20, so the bound is on their sum.
                    if (p0 + p1 > 20)
                        over++;
                    if (hc_get_global_hagr_used_size() > 20)
                        over++;
                    uint32_t tot, used;
                    sort_get_global_sort_buf_used_info(&tot, &used);
                    hc_get_global_hj_info(&tot, &used);
                    hc_get_global_hagr_info(&tot, &used);
                    if (used > tot)
                        over++;
                    // Only a granted request is given back, with the size and part it was made
                    // with; releasing a refused one would take usage below what is really held.
                    if (s)
                        sort_free_global_sort_buf(size);
                    if (h)
                        hc_free_global_hj_buf(part, size);
                    if (g)
                        hc_free_global_hagr_buf(size);
                    // A release of zero must leave the usage as it is, or the checks after the
                    // join would fail.
                    sort_free_global_sort_buf(0.0);
                    hc_free_global_hagr_buf(0.0);
                }
            });
        }
        for (auto& th : threads)
            th.join();
    }
    EXPECT_EQ(over.load(), 0);
    // With no grant at all the bounds above would hold trivially.
    EXPECT_GT(granted.load(), 0);
    // Whole sizes this small add and subtract exactly in a double, so exact equality is fair here.
    EXPECT_EQ(sort_get_global_sort_buf_free_size(), 20.0);
    // Starting from -1 shows that the reader really stores both zeros.
    double p0 = -1, p1 = -1;
    hc_get_global_hj_used_size(&p0, &p1);
    EXPECT_EQ(p0, 0.0);
    EXPECT_EQ(p1, 0.0);
    EXPECT_EQ(hc_get_global_hagr_used_size(), 0.0);
    sort_deinit_global_sort_buf();
    hc_destroy_hj_buf();
    hc_destroy_hagr_buf();
}

} // namespace rvi_t_tsan_mem_quota_test

// The sort, hash-join and hash-aggregation memory quotas: grants against the
// strict limits, clamped releases, lowered totals and the truncated reports.
#include <gtest/gtest.h>

#include "batch/mem_quota.h"

namespace rvi_t_mem_quota_test {

// Checks three memory quotas, for sorting, hash joins and hash aggregation, by taking them through
// init, grants, releases and lowered totals and reading the usage back. The quotas are
// process-wide state, so the fixture tears all three down before and after a test, and a test
// calls the init it needs. A request above zero is granted only when usage plus request stays
// strictly below the total, and a release larger than the usage leaves 0.
class Quota : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // SetUp runs this before a test has initialised anything, so the three teardown calls must
    // work without a matching init.
    static void reset()
    {
        sort_deinit_global_sort_buf();
        hc_destroy_hj_buf();
        hc_destroy_hagr_buf();
    }
    // Derives usage from what is left: a total of 100 with 40 free gives 60.
    static double sort_used()
    {
        return global_sort_info.total - sort_get_global_sort_buf_free_size();
    }
};

TEST_F(Quota, SortBeforeInitRefusesEvenZero)
{
    // Before init the mutex is already usable and the total is 0.
    EXPECT_EQ(sort_alloc_global_sort_buf(0.0), 0);
    EXPECT_EQ(sort_alloc_global_sort_buf(1.0), 0);
    // Nothing is in use here, so the release must not turn into 5 units of free space.
    sort_free_global_sort_buf(5.0);
    EXPECT_EQ(sort_get_global_sort_buf_free_size(), 0.0);
}

TEST_F(Quota, SortGrantsStrictlyBelowTotal)
{
    sort_init_global_sort_buf(100);
    EXPECT_EQ(sort_alloc_global_sort_buf(60.0), 1);
    EXPECT_EQ(sort_alloc_global_sort_buf(40.0), 0); // 100 is not greater than 100
    EXPECT_EQ(sort_get_global_sort_buf_free_size(), 40.0);
    EXPECT_EQ(sort_alloc_global_sort_buf(39.0), 1);
    EXPECT_EQ(sort_used(), 99.0);
    EXPECT_EQ(sort_alloc_global_sort_buf(0.0), 1); // 100 > 99 + 0
    sort_free_global_sort_buf(95.0);
    sort_free_global_sort_buf(0.0);
    EXPECT_EQ(sort_used(), 4.0);
    sort_free_global_sort_buf(10.0); // clamps at 0
    EXPECT_EQ(sort_used(), 0.0);
    EXPECT_EQ(sort_get_global_sort_buf_free_size(), 100.0);
}

TEST_F(Quota, SortLoweredTotal)
{
    sort_init_global_sort_buf(100);
    ASSERT_EQ(sort_alloc_global_sort_buf(80.0), 1);
    sort_update_global_sort_buf(50);
    // Lowering the total does not revoke grants: 50 - 80 leaves a negative free size, and requests
    // fail until enough is released.
    EXPECT_EQ(sort_get_global_sort_buf_free_size(), -30.0);
    uint32_t total = 0, used = 0;
    sort_get_global_sort_buf_used_info(&total, &used);
    EXPECT_EQ(total, 50u);
    EXPECT_EQ(used, 80u);
    EXPECT_EQ(sort_alloc_global_sort_buf(1.0), 0);
    sort_free_global_sort_buf(40.0);
    // Usage is now 80 - 40 = 40, and 41 is below the new total of 50.
    EXPECT_EQ(sort_alloc_global_sort_buf(1.0), 1);
}

TEST_F(Quota, HashJoinParts)
{
    hc_init_hj_buf(1024);
    EXPECT_EQ(hc_alloc_global_hj_buf(0, 1000.0), 1);
    EXPECT_EQ(hc_alloc_global_hj_buf(1, 24.0), 0); // 1,000 + 0 + 24 is not below 1,024
    EXPECT_EQ(hc_alloc_global_hj_buf(7, 23.5), 1); // any non-zero part is part 1
    double p0 = -1, p1 = -1;
    hc_get_global_hj_used_size(&p0, &p1);
    EXPECT_EQ(p0, 1000.0);
    EXPECT_EQ(p1, 23.5);
    // Usage 1,023.5 of 1,024: 0 MiB still fits; at the total it does not.
    EXPECT_EQ(hc_alloc_global_hj_buf(1, 0.5), 0);
    hc_free_global_hj_buf(0, 2000.0); // clamps part 0 only
    hc_get_global_hj_used_size(&p0, &p1);
    EXPECT_EQ(p0, 0.0);
    EXPECT_EQ(p1, 23.5);
    hc_free_global_hj_buf(1, 23.5);
    ASSERT_EQ(hc_alloc_global_hj_buf(0, 1000.0), 1);
    ASSERT_EQ(hc_alloc_global_hj_buf(1, 23.0), 1);
    // Usage is exactly 1,000 + 23, so the strict limit refuses even a request for zero. Hash
    // aggregation differs: it grants zero at any usage.
    hc_update_hj_buf(1023);
    EXPECT_EQ(hc_alloc_global_hj_buf(0, 0.0), 0); // usage = total
}

TEST_F(Quota, HashTableCellsAndReports)
{
    hc_init_hj_buf(10);
    // 65,536 cells are charged to part 0 as 1.0, which is 16 bytes a cell with the quota counted
    // in MiB.
    EXPECT_EQ(hc_alloc_global_hj_buf_for_hash_table(65536), 1);
    double p0 = -1, p1 = -1;
    hc_get_global_hj_used_size(&p0, &p1);
    EXPECT_EQ(p0, 1.0);
    EXPECT_EQ(p1, 0.0);
    hc_free_global_hj_buf_for_hash_table(65536);
    hc_get_global_hj_used_size(&p0, &p1);
    EXPECT_EQ(p0, 0.0);

    hc_update_hj_buf(4096);
    ASSERT_EQ(hc_alloc_global_hj_buf(0, 1023.9), 1);
    uint32_t total = 0, part0 = 0;
    hc_get_global_hj_info(&total, &part0);
    EXPECT_EQ(total, 4096u);
    EXPECT_EQ(part0, 1023u);
}

TEST_F(Quota, HashAggregation)
{
    EXPECT_EQ(hc_alloc_global_hagr_buf(0.0), 1); // always, even before init
    EXPECT_EQ(hc_alloc_global_hagr_buf(1.0), 0);
    hc_init_hagr_buf(10);
    EXPECT_EQ(hc_alloc_global_hagr_buf(9.5), 1);
    EXPECT_EQ(hc_alloc_global_hagr_buf(0.5), 0); // 10 is not below 10
    EXPECT_EQ(hc_alloc_global_hagr_buf(0.0), 1);
    uint32_t total = 0, used = 0;
    hc_get_global_hagr_info(&total, &used);
    EXPECT_EQ(total, 10u);
    EXPECT_EQ(used, 9u);
    hc_update_hagr_buf(5);
    // The 9.5 already granted exceeds the lowered total of 5.
    EXPECT_EQ(hc_alloc_global_hagr_buf(0.1), 0);
    hc_free_global_hagr_buf(100.0);
    EXPECT_EQ(hc_get_global_hagr_used_size(), 0.0);
    EXPECT_EQ(hc_alloc_global_hagr_buf(4.0), 1);
}

} // namespace rvi_t_mem_quota_test

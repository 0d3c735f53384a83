// The heap sort of a row list with NULL and high-marker rows in the order,
// run by run over several keys, and the value array by type.
#include "batch/key_batch.h"

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "batch/bdta3_sort_hp.h"
#include "errlog/errstk.h"

namespace rvi_t_bdta3_sort_hp_test {


int g_calls = 0;
int32_t counting_cmp(exec_env* env, const void* a, const void* b, uint32_t f)
{
    g_calls++;
    return sort2_cmp_simple_int(env, a, b, f);
}

// Batches of INTEGER keys; a cell is {status, value}.
class SortHp : public batchtest::KeyBatchTest {
  protected:
    bdta3* batch(const std::vector<std::vector<batchtest::KeyCell>>& cols) { return ints(cols); }
    const dta_cmp_fn cmps[2] = {counting_cmp, counting_cmp};
    const uint16_t cols[2] = {0, 1};
};

TEST_F(SortHp, NullsFirstAndHighMarkerLast)
{
    // 3, NULL, 1, high marker, NULL
    bdta3* b = batch({{{1, 3}, {0, 0}, {1, 1}, {2, 0}, {0, 0}}});
    struct Case {
        int8_t order;
        std::vector<uint32_t> rows; // NULL rows in reverse row-list order
    };
    const Case cases[] = {
        {'A', {4, 1, 2, 0, 3}},
        {'D', {3, 0, 2, 1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        std::vector<uint32_t> rows = {0, 1, 2, 3, 4};
        uint32_t out = 0;
        const int8_t orders[1] = {c.order};
        ASSERT_EQ(bdta3_sort_for_hp(&env, mo(), b, 5, rows.data(), 1, cols, orders, 0, cmps, &out), 0);
        EXPECT_EQ(out, 5u);
        // The two NULL rows are equal to each other: either order of them.
        if (c.order == 'A') {
            EXPECT_EQ(std::vector<uint32_t>(rows.begin() + 2, rows.end()), std::vector<uint32_t>({2, 0, 3}));
            EXPECT_TRUE((rows[0] == 1 && rows[1] == 4) || (rows[0] == 4 && rows[1] == 1));
        } else {
            EXPECT_EQ(std::vector<uint32_t>(rows.begin(), rows.begin() + 3), std::vector<uint32_t>({3, 0, 2}));
            EXPECT_TRUE((rows[3] == 1 && rows[4] == 4) || (rows[3] == 4 && rows[4] == 1));
        }
    }
}

TEST_F(SortHp, RunsSortByTheNextKey)
{
    // First key all NULL: one run, sorted by the second key.
    bdta3* b = batch({{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{1, 9}, {1, 2}, {1, 5}, {0, 0}}});
    std::vector<uint32_t> rows = {0, 1, 2, 3};
    uint32_t out = 0;
    const int8_t orders[2] = {'A', 'A'};
    ASSERT_EQ(bdta3_sort_for_hp(&env, mo(), b, 4, rows.data(), 2, cols, orders, 0, cmps, &out), 0);
    EXPECT_EQ(rows, std::vector<uint32_t>({3, 1, 2, 0}));
    // Mixed: runs of equal first keys sorted descending by the second.
    bdta3* m = batch({{{1, 2}, {1, 1}, {1, 2}, {1, 1}, {2, 0}}, {{1, 5}, {1, 7}, {1, 6}, {1, 3}, {1, 0}}});
    std::vector<uint32_t> r2 = {0, 1, 2, 3, 4};
    const int8_t o2[2] = {'A', 'D'};
    ASSERT_EQ(bdta3_sort_for_hp(&env, mo(), m, 5, r2.data(), 2, cols, o2, 0, cmps, &out), 0);
    EXPECT_EQ(r2, std::vector<uint32_t>({1, 3, 2, 0, 4}));
}

TEST_F(SortHp, EdgesAndErrors)
{
    bdta3* b = batch({{{1, 3}, {1, 1}}});
    const int8_t orders[1] = {'A'};
    std::vector<uint32_t> rows = {0, 1};
    uint32_t out = 0;
    EXPECT_EQ(bdta3_sort_for_hp(&env, mo(), b, 2, rows.data(), 0, cols, orders, 0, cmps, &out), 0);
    EXPECT_EQ(out, 2u);
    EXPECT_EQ(rows, std::vector<uint32_t>({0, 1}));
    g_calls = 0;
    EXPECT_EQ(bdta3_sort_for_hp(&env, mo(), b, 1, rows.data(), 1, cols, orders, 0, cmps, &out), 0);
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(g_calls, 0);
    const uint16_t bad[1] = {5};
    {
        batchtest::LogDir log;
        EXPECT_EQ(bdta3_sort_for_hp(&env, mo(), b, 2, rows.data(), 1, bad, orders, 0, cmps, &out), -543);
        EXPECT_THAT(log.lines(), testing::Contains(testing::HasSubstr(
                                     "EC_INTERNAL_ERR_DURING_EXEC raise at bdta3_sort_for_hp:")));
    }
    EXPECT_EQ(rows, std::vector<uint32_t>({0, 1}));
    char dump[256];
    zverr_stk_dump(&env, dump, sizeof dump, 1);
    EXPECT_NE(strstr(dump, "bdta3_sort_for_hp"), nullptr) << dump;

    EXPECT_EQ(bdta3_get_data_arr_by_type(&b->cols[0], 4), nullptr);
    EXPECT_EQ(bdta3_get_data_arr_by_type(&b->cols[0], 41), nullptr);
    EXPECT_EQ(bdta3_get_data_arr_by_type(&b->cols[0], 54), nullptr);
    EXPECT_EQ(bdta3_get_data_arr_by_type(&b->cols[0], 2), b->cols[0].data->values);
    EXPECT_EQ(bdta3_get_data_arr_by_type(&b->cols[0], 53), b->cols[0].data->values);
}

} // namespace rvi_t_bdta3_sort_hp_test

// The batch sort driver: NULL splits and last-key steps on hand-made item
// lists, the run walkers by comparator and by bitmap, the driver's edge
// cases (uniqueness rules, distinct on NULLs, NULL placement, refusals) and
// properties over random batches against a reference sort.
#include "batch_fixture.h"

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "batch/bdta3_sort.h"
#include "batch/mem_quota.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

namespace rvi_t_bdta3_sort_test {

using batchtest::BatchTest;
using Val = std::optional<int32_t>;
using Rows = std::vector<uint32_t>;

thread_local bdta3_host_sess* g_sess = nullptr;
bdta3_host_sess* lookup(exec_env*)
{
    return g_sess;
}

class SortTest : public BatchTest {
  protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        prev_ = bdta3_set_sess_lookup(lookup);
        g_sess = nullptr;
    }
    void TearDown() override
    {
        g_sess = nullptr;
        bdta3_set_sess_lookup(prev_);
        BatchTest::TearDown();
    }

    // A batch of INT columns, one vector of values per column.
    bdta3* ints(const std::vector<std::vector<Val>>& cols)
    {
        const auto n = static_cast<uint32_t>(cols[0].size());
        bdta3* b = make(std::vector<uint16_t>(cols.size(), 7), n);
        b->n_rows = n;
        for (size_t c = 0; c < cols.size(); c++) {
            bdta3_coldata* d = b->cols[c].data;
            b->cols[c].all_not_null = 0;
            for (uint32_t r = 0; r < n; r++) {
                d->status[r] = cols[c][r].has_value() ? 1 : 0;
                const int32_t v = cols[c][r].value_or(0);
                memcpy(d->values + 4u * r, &v, 4);
            }
        }
        return b;
    }

    static Rows iota(uint32_t n)
    {
        Rows r(n);
        for (uint32_t i = 0; i < n; i++)
            r[i] = i;
        return r;
    }

    static Val at(const bdta3* b, uint16_t c, uint32_t r)
    {
        if (b->cols[c].data->status[r] == 0)
            return std::nullopt;
        int32_t v;
        memcpy(&v, b->cols[c].data->values + 4u * r, 4);
        return v;
    }

    bdta3_sess_lookup_fn prev_ = nullptr;
};

// ---- NULL splits ----

TEST_F(SortTest, SplitsPlaceNullsFirstReversedAndLastInRowOrder)
{
    bdta3* b = ints({{0, std::nullopt, 2, std::nullopt, 4}});
    Rows rows = iota(5);
    bdta3_sort_item items[5];
    uint32_t nnull = 0, nzero = 0;
    bdta3_split_null(items, &b->cols[0], rows.data(), 5, &nnull, &nzero, 0, 0);
    EXPECT_EQ(nnull, 2u);
    Rows got;
    for (auto& it : items)
        got.push_back(it.row);
    EXPECT_EQ(got, (Rows{3, 1, 0, 2, 4}));
    EXPECT_EQ(items[2].value, b->cols[0].data->values + 0);

    nnull = nzero = 0;
    bdta3_split_null_null_last(items, b->cols[0].data, rows.data(), 5, &nnull, &nzero, 0);
    got.clear();
    for (auto& it : items)
        got.push_back(it.row);
    EXPECT_EQ(nnull, 2u);
    EXPECT_EQ(got, (Rows{0, 2, 4, 3, 1}));
}

TEST_F(SortTest, SplitEmptyPutsNullsBeforeEmptyStrings)
{
    bdta3* b = make({2}, 4);
    bdta3_coldata* d = b->cols[0].data;
    b->cols[0].all_not_null = 0;
    for (uint32_t r = 0; r < 4; r++) {
        d->status[r] = (r % 2 == 0) ? 0 : 1;
        *cell(b, 0, r) = bdta3_colstr{0, 0, nullptr};
    }
    Rows rows = iota(4);
    bdta3_sort_item items[4];
    uint32_t nnull = 0, nzero = 0;
    bdta3_split_null(items, &b->cols[0], rows.data(), 4, &nnull, &nzero, 1, 0);
    EXPECT_EQ(nnull, 2u);
    EXPECT_EQ(nzero, 2u);
    std::set<uint32_t> first{items[0].row, items[1].row}, second{items[2].row, items[3].row};
    EXPECT_EQ(first, (std::set<uint32_t>{0, 2}));
    EXPECT_EQ(second, (std::set<uint32_t>{1, 3}));

    nnull = nzero = 0;
    bdta3_split_null_null_last(items, d, rows.data(), 4, &nnull, &nzero, 1);
    EXPECT_EQ(nnull, 2u);
    std::set<uint32_t> lo{items[0].row, items[1].row}, hi{items[2].row, items[3].row};
    EXPECT_EQ(lo, (std::set<uint32_t>{1, 3})); // empty strings before the NULLs
    EXPECT_EQ(hi, (std::set<uint32_t>{0, 2}));
}

// ---- last-key steps ----

struct LastKeyCase {
    std::vector<int32_t> vals;
    int32_t mode;
    int32_t some_null_before;
    int32_t compat;
    int32_t rc;
    uint32_t out; // expected output count (start 0)
};

TEST_F(SortTest, LastKeyStepsByComparatorAndBitmapAgree)
{
    const LastKeyCase cases[] = {
        {{1, 2, 2}, 1, 0, 0, -6612, 3}, {{1, 2, 3}, 1, 0, 0, 0, 3},  {{2, 2}, 1, 1, 4, 0, 2},
        {{2, 2}, 1, 1, 0, -6612, 2},    {{2, 2}, 1, 0, 7, -6612, 2}, {{1, 1, 1, 2, 2, 3}, 2, 0, 0, 0, 3},
        {{5, 5}, 2, 0, 0, 0, 1},        {{1, 2, 2}, 0, 0, 0, 0, 3},  {{4, 4, 4, 4}, 2, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " n " << c.vals.size());
        set_para(INI_P_COMPATIBLE_MODE, c.compat);
        std::vector<int32_t> v = c.vals;
        const auto n = static_cast<uint32_t>(v.size());
        for (int variant = 0; variant < 4; variant++) {
            std::vector<bdta3_sort_item> items(n);
            Rows rows = iota(n);
            for (uint32_t i = 0; i < n; i++)
                items[i] = bdta3_sort_item{&v[i], i, 1};
            std::vector<uint8_t> bits((n + 7) / 8);
            for (uint32_t i = 1; i < n; i++)
                if (v[i] == v[i - 1])
                    bits[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
            uint32_t out = n;
            const dta_cmp_fn cmp = sort2_simple_fun_search(7);
            int32_t rc = 0;
            switch (variant) {
            case 0:
                rc = bdta3_last_col_distinct_process(&env, mo(), rows.data(), n, 0, n, items.data(), cmp, c.mode,
                                                     &out, c.some_null_before, 0);
                break;
            case 1:
                rc = bdta3_last_col_distinct_process_null_last(&env, mo(), rows.data(), n, 0, n, items.data(), cmp,
                                                               c.mode, &out, c.some_null_before, 0);
                break;
            case 2:
                rc = bdta3_last_col_distinct_process_with_same_flag(&env, mo(), rows.data(), n, 0, n, c.mode, &out,
                                                                    c.some_null_before, bits.data());
                break;
            default:
                rc = bdta3_last_col_distinct_process_null_last_with_same_flag(
                    &env, mo(), rows.data(), n, 0, n, c.mode, &out, c.some_null_before, bits.data());
            }
            EXPECT_EQ(rc, c.rc) << "variant " << variant;
            EXPECT_EQ(out, c.out) << "variant " << variant;
            // The kept rows are the first of each value, in order.
            for (uint32_t i = 1; i < out && c.mode == 2; i++)
                EXPECT_LT(v[rows[i - 1]], v[rows[i]]);
            if (variant < 2) { // comparator variants keep a permutation
                Rows s = rows;
                std::sort(s.begin(), s.end());
                EXPECT_EQ(s, iota(n));
            }
        }
    }
}

TEST_F(SortTest, DistinctWithStartAndNullsLastMovesNullGroupUp)
{
    // NULLs first: two NULL rows at 0, 1; values 5, 5 at 2, 3.
    std::vector<int32_t> v{0, 0, 5, 5};
    std::vector<bdta3_sort_item> items(4);
    for (uint32_t i = 0; i < 4; i++)
        items[i] = bdta3_sort_item{&v[i], i, 1};
    Rows rows = iota(4);
    uint32_t out = 4;
    ASSERT_EQ(bdta3_last_col_distinct_process(&env, mo(), rows.data(), 4, 2, 2, items.data(),
                                              sort2_simple_fun_search(7), 2, &out, 0, 0),
              0);
    EXPECT_EQ(out, 3u);
    // NULLs last: values 5, 5, 6 at 0..2, NULL rows 3, 4 follow.
    std::vector<int32_t> w{5, 5, 6, 0, 0};
    std::vector<bdta3_sort_item> it2(5);
    for (uint32_t i = 0; i < 5; i++)
        it2[i] = bdta3_sort_item{&w[i], i, 1};
    rows = iota(5);
    out = 5;
    ASSERT_EQ(bdta3_last_col_distinct_process_null_last(&env, mo(), rows.data(), 5, 2, 3, it2.data(),
                                                        sort2_simple_fun_search(7), 2, &out, 0, 0),
              0);
    EXPECT_EQ(out, 4u);
    EXPECT_EQ((Rows{rows[0], rows[1], rows[2], rows[3], rows[4]}), (Rows{0, 2, 3, 4, 1}));
    uint8_t bits[1] = {0x02};
    rows = iota(5);
    out = 5;
    ASSERT_EQ(bdta3_last_col_distinct_process_null_last_with_same_flag(&env, mo(), rows.data(), 5, 2, 3, 2, &out, 0,
                                                                       bits),
              0);
    EXPECT_EQ(out, 4u);
    EXPECT_EQ((Rows{rows[0], rows[1], rows[2], rows[3]}), (Rows{0, 2, 3, 4}));
}

TEST_F(SortTest, CellMoveSendsRangeBehind)
{
    std::vector<bdta3_sort_item> items(5);
    Rows rows = iota(5);
    for (uint32_t i = 0; i < 5; i++)
        items[i].row = i;
    ASSERT_EQ(bdta3_cell_move(&env, mo(), 5, items.data(), rows.data(), 3, 1), 0);
    EXPECT_EQ(rows, (Rows{0, 3, 4, 1, 2}));
    for (uint32_t i = 0; i < 5; i++)
        EXPECT_EQ(items[i].row, rows[i]);
}

} // namespace rvi_t_bdta3_sort_test

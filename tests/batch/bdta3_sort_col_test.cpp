// Heap, counting, partial heap and radix sorts of one key column: which
// sort runs, stability, declines, the order letters and the value order.
#include "batch_fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "batch/bdta3_sort_col.h"
#include "batch/mem_quota.h"

namespace rvi_t_bdta3_sort_col_test {

using batchtest::BatchTest;

// Calls made through counting_int_cmp since the last reset. A value still at 0 after a sort shows
// that the order was reached without the comparator.
int g_calls = 0;
int32_t counting_int_cmp(exec_env* env, const void* a, const void* b, uint32_t f)
{
    g_calls++;
    return sort2_cmp_simple_int(env, a, b, f);
}

// Fixture with a sort quota of 64 and SORT_OPT_SIZE 1, so the counting and radix sorts may run
// unless a test turns them off.
class SortCol : public BatchTest {
  protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        sort_init_global_sort_buf(64);
        set_para(INI_P_SORT_OPT_SIZE, 1);
        g_calls = 0;
    }
    void TearDown() override
    {
        // Checked before the quota is torn down. A test that changes the quota has to set it back
        // to 64 first, as CountingSortDeclines does, or this comparison fails.
        EXPECT_EQ(sort_get_global_sort_buf_free_size(), 64.0); // every reservation released
        sort_deinit_global_sort_buf();
        BatchTest::TearDown();
    }

    // Each item points into keys, so the vector must outlive the items and must not be resized
    // while they are in use. The row is the key's starting position, which lets tests see
    // stability.
    template <typename T> std::vector<bdta3_sort_item> items_of(std::vector<T>& keys)
    {
        std::vector<bdta3_sort_item> it(keys.size());
        for (uint32_t i = 0; i < keys.size(); i++)
            it[i] = {&keys[i], i, 1};
        return it;
    }
    template <typename T> static std::vector<T> keys_of(const std::vector<bdta3_sort_item>& it)
    {
        std::vector<T> out;
        for (const auto& i : it)
            out.push_back(*static_cast<T*>(i.value));
        return out;
    }
    static std::vector<uint32_t> rows_of(const std::vector<bdta3_sort_item>& it)
    {
        std::vector<uint32_t> out;
        for (const auto& i : it)
            out.push_back(i.row);
        return out;
    }
};

// Both sides of the row threshold run on the same key pattern: 99 rows must go through the
// comparator and 100 must not.
TEST_F(SortCol, CountingSortFromHundredRows)
{
    for (uint32_t n : {99u, 100u}) {
        SCOPED_TRACE(n);
        std::vector<int32_t> keys(n);
        // Gives 11 distinct values from -5 to 5 in mixed order: rows 0, 1, 2 hold -5, -1, 3. Each
        // value recurs every 11 rows, so there are ties for the stability check.
        for (uint32_t i = 0; i < n; i++)
            keys[i] = static_cast<int32_t>((i * 37) % 11) - 5;
        auto it = items_of(keys);
        g_calls = 0;
        EXPECT_EQ(bdta3_sort_col(&env, mo(), 7, n, it.data(), nullptr, counting_int_cmp, 'A', 0), 0);
        auto got = keys_of<int32_t>(it);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        EXPECT_EQ(g_calls > 0, n == 99); // the counting sort calls no comparator
        if (n == 100) { // stable: equal keys keep their rows' order
            for (uint32_t i = 1; i < n; i++) {
                if (got[i] == got[i - 1]) {
                    EXPECT_LT(it[i - 1].row, it[i].row);
                }
            }
        }
    }
    // SORT_OPT_SIZE 0 turns the counting sort off.
    set_para(INI_P_SORT_OPT_SIZE, 0);
    // 200 rows is past the threshold of 100, so comparator calls here can come only from the
    // setting. The 2 in front means the input isn't already in order.
    std::vector<int32_t> keys(200, 1);
    keys[0] = 2;
    auto it = items_of(keys);
    g_calls = 0;
    bdta3_sort_col(&env, mo(), 7, 200, it.data(), nullptr, counting_int_cmp, 'A', 0);
    EXPECT_GT(g_calls, 0);
}

TEST_F(SortCol, CountingSortDeclines)
{
    const uint32_t limit = bdta3_count_sort_limit();
    ASSERT_EQ(limit, 1u << 18);
    // All keys equal: sorted at once, order unchanged.
    std::vector<int32_t> same(150, 42);
    // Order 'D' must not reverse ties: with one distinct key the rows stay 0 to 149.
    auto it = items_of(same);
    EXPECT_EQ(bdta3_count_sort_col_int(&env, mo(), 7, 150, it.data(), 'D'), 1);
    for (uint32_t i = 0; i < 150; i++)
        EXPECT_EQ(it[i].row, i);
    // A range one above the limit declines; one at the limit sorts.
    for (int32_t top : {static_cast<int32_t>(limit), static_cast<int32_t>(limit - 1)}) {
        // The range counts both ends: keys 0 to 262144 span 262145 values and are refused, keys 0
        // to 262143 span exactly 262144 and are sorted, giving rows 1, 2, 0.
        std::vector<int32_t> keys = {top, 0, 5};
        auto items = items_of(keys);
        EXPECT_EQ(bdta3_count_sort_col_int(&env, mo(), 7, 3, items.data(), 'A'), top == static_cast<int32_t>(limit)
                                                                                    ? 0
                                                                                    : 1);
        EXPECT_EQ(rows_of(items), top == static_cast<int32_t>(limit) ? std::vector<uint32_t>({0, 1, 2})
                                                                      : std::vector<uint32_t>({1, 2, 0}));
    }
    // BIGINT spanning the whole 64-bit range declines.
    std::vector<int64_t> wide = {INT64_MAX, 0, INT64_MIN};
    // The distance from INT64_MIN to INT64_MAX is 2^64 - 1, and adding one to it wraps to 0 in 64
    // bits, so a range test done that way would take this input for a tiny one.
    auto w = items_of(wide);
    EXPECT_EQ(bdta3_count_sort_col_int(&env, mo(), 8, 3, w.data(), 'A'), 0);
    EXPECT_EQ(rows_of(w), std::vector<uint32_t>({0, 1, 2}));
    // No quota: declines with the items unchanged.
    sort_update_global_sort_buf(0);
    std::vector<int32_t> keys = {3, 1, 2};
    auto q = items_of(keys);
    EXPECT_EQ(bdta3_count_sort_col_int(&env, mo(), 7, 3, q.data(), 'A'), 0);
    EXPECT_EQ(rows_of(q), std::vector<uint32_t>({0, 1, 2}));
    // TearDown expects 64 free again.
    sort_update_global_sort_buf(64);
}

TEST_F(SortCol, CountingSortDescendingIsStable)
{
    std::vector<int32_t> keys = {3, 1, 3, 2};
    auto it = items_of(keys);
    EXPECT_EQ(bdta3_count_sort_col_int(&env, mo(), 7, 4, it.data(), 'D'), 1);
    // The two 3s come first as rows 0 and 2, in input order, then 2 (row 3) and 1 (row 1).
    // Reversing an ascending result would give rows 2, 0 instead.
    EXPECT_EQ(rows_of(it), std::vector<uint32_t>({0, 2, 3, 1}));
    std::vector<int64_t> big = {-5, 7, -5, 6};
    auto b = items_of(big);
    EXPECT_EQ(bdta3_count_sort_col_int(&env, mo(), 8, 4, b.data(), 'A'), 1);
    EXPECT_EQ(rows_of(b), std::vector<uint32_t>({0, 2, 3, 1}));
}

TEST_F(SortCol, HeapSortOrderLetters)
{
    std::mt19937 rng(7);
    std::vector<int32_t> keys(300);
    for (auto& k : keys)
        k = static_cast<int32_t>(rng() % 50) - 25;
    // The case of the letter matters for L but not for A and D: 'L' ascends and 'l' descends.
    for (char order : {'A', 'a', 'L', 'D', 'd', 'l'}) {
        SCOPED_TRACE(order);
        auto it = items_of(keys);
        EXPECT_EQ(bdta3_heap_sort_col(&env, 300, it.data(), nullptr, sort2_cmp_simple_int, order, 0), 0);
        auto got = keys_of<int32_t>(it);
        if (order == 'D' || order == 'd' || order == 'l')
            EXPECT_TRUE(std::is_sorted(got.rbegin(), got.rend()));
        else
            EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    }
    std::vector<int32_t> one = {5};
    auto it = items_of(one);
    EXPECT_EQ(bdta3_heap_sort_col(&env, 1, it.data(), nullptr, counting_int_cmp, 'A', 0), 0);
    // With no rows the item pointer may be null.
    EXPECT_EQ(bdta3_heap_sort_col(&env, 0, nullptr, nullptr, counting_int_cmp, 'A', 0), 0);
    EXPECT_EQ(g_calls, 0);
}

// Fails on the first call. The code is negative, like an answer of "less", so a sort has to tell
// the two apart.
int32_t failing_cmp(exec_env*, const void*, const void*, uint32_t)
{
    return -503;
}

TEST_F(SortCol, ComparatorFailureStopsTheSort)
{
    std::vector<int32_t> keys = {3, 1, 2, 5};
    auto it = items_of(keys);
    EXPECT_EQ(bdta3_sort_col(&env, mo(), 7, 4, it.data(), nullptr, failing_cmp, 'A', 0), -503);
    uint32_t out = 99;
    EXPECT_EQ(bdta3_heap_part_sort_col(&env, 4, 2, it.data(), nullptr, failing_cmp, 'A', &out), -503);
}

// A partial sort puts the k chosen rows at the end of the array, the best one last, and also takes
// rows that tie with the k-th. So out can exceed k: for 4, 1, 3, 2, 2 with k 2 and 'A' it picks 1
// and 2, then the other 2, and out is 3.
TEST_F(SortCol, PartialHeapSort)
{
    struct Case {
        std::vector<int32_t> keys;
        uint32_t k;
        char order;
        uint32_t out;
        std::vector<int32_t> tail; // positions n-1, n-2, ...
    };
    const Case cases[] = {
        {{4, 1, 3, 1, 2}, 2, 'A', 2, {1, 1}},    {{4, 1, 3, 2, 2}, 2, 'A', 3, {1, 2, 2}},
        // Only 'A' selects the smallest: 'a', 'L' and any other letter the largest.
        {{4, 1, 3, 1, 2}, 2, 'a', 2, {4, 3}},    {{4, 4, 3, 2, 2}, 1, 'L', 2, {4, 4}},
        {{1, 3, 2, 3}, 1, 'X', 2, {3, 3}},
        {{4, 1, 3, 2, 2}, 2, 'D', 2, {4, 3}},    {{4, 4, 3, 2, 2}, 1, 'd', 2, {4, 4}},
        {{7, 7, 7}, 1, 'A', 3, {7, 7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.order << " k " << c.k);
        std::vector<int32_t> keys = c.keys;
        auto it = items_of(keys);
        uint32_t out = 0;
        const uint32_t n = static_cast<uint32_t>(keys.size());
        EXPECT_EQ(bdta3_heap_part_sort_col(&env, n, c.k, it.data(), nullptr, sort2_cmp_simple_int, c.order, &out), 0);
        EXPECT_EQ(out, c.out);
        std::vector<int32_t> tail;
        for (uint32_t i = 0; i < out; i++)
            tail.push_back(*static_cast<int32_t*>(it[n - 1 - i].value));
        EXPECT_EQ(tail, c.tail);
    }
}

// Eleven special values, signed zeros and infinities among them, plus 400 random ones. One in five
// of those is rounded to a whole number from -1000 to 1000 so that equal keys are likely.
template <typename T> std::vector<T> real_keys(uint32_t seed)
{
    const T inf = std::numeric_limits<T>::infinity();
    std::vector<T> v = {0.0, -0.0, inf, -inf, 1.5, -1.5, std::numeric_limits<T>::denorm_min(),
                        -std::numeric_limits<T>::max(), std::numeric_limits<T>::max(), 0.0, -0.0};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    for (int i = 0; i < 400; i++)
        v.push_back(static_cast<T>(i % 5 == 0 ? std::round(d(rng) / 1000) : d(rng)));
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

// Compares the sorted values with std::stable_sort but not the rows, so the order among equal keys
// is not checked here, nor is that of -0 against +0.
template <typename T> void check_radix(SortCol* t, exec_env* env, rt_memobj* mo, std::vector<T> keys, char order)
{
    std::vector<T> want = keys;
    if (order == 'A')
        std::stable_sort(want.begin(), want.end());
    else
        std::stable_sort(want.begin(), want.end(), std::greater<T>());
    std::vector<bdta3_sort_item> it(keys.size());
    for (uint32_t i = 0; i < keys.size(); i++)
        it[i] = {&keys[i], i, 1};
    const uint32_t n = static_cast<uint32_t>(keys.size());
    int32_t rc = sizeof(T) == 4 ? bdta3_count_sort_col_float(env, mo, nullptr, n, it.data(), order)
                                : bdta3_count_sort_col_double(env, mo, nullptr, n, it.data(), order);
    ASSERT_EQ(rc, 1);
    for (uint32_t i = 0; i < n; i++)
        ASSERT_EQ(*static_cast<T*>(it[i].value), want[i]) << "position " << i; // -0 == +0
    (void)t;
}

TEST_F(SortCol, RadixSortOfRealAndDoubleMatchesStableSort)
{
    for (char order : {'A', 'D'}) {
        SCOPED_TRACE(order);
        check_radix(this, &env, mo(), real_keys<float>(1), order);
        check_radix(this, &env, mo(), real_keys<double>(2), order);
    }
    // Without the counting sort (SORT_OPT_SIZE 0) the radix sort declines.
    set_para(INI_P_SORT_OPT_SIZE, 0);
    std::vector<double> keys = {2.0, 1.0};
    std::vector<bdta3_sort_item> it = {{&keys[0], 0, 1}, {&keys[1], 1, 1}};
    EXPECT_EQ(bdta3_count_sort_col_double(&env, mo(), nullptr, 2, it.data(), 'A'), 0);
}

} // namespace rvi_t_bdta3_sort_col_test

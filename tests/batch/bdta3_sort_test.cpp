// The batch sort driver: NULL splits and last-key steps on hand-made item
// lists, the run walkers by comparator and by bitmap, the driver's edge
// cases (uniqueness rules, distinct on NULLs, NULL placement, refusals) and
// properties over random batches against a reference sort.
#include "batch_fixture.h"

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "batch/bdta3_sort.h"
#include "batch/mem_quota.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#ifdef RVI_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace rvi_t_bdta3_sort_test {

using batchtest::BatchTest;
using Val = std::optional<int32_t>;
using Rows = std::vector<uint32_t>;

// Session handed out by the lookup hook below. Most tests point it at a session on their own
// stack, so they set it back to nullptr before that object leaves scope, and null stands for "no
// session". It is thread_local, so a value set here is seen by sorts running on the test's own
// thread.
thread_local bdta3_host_sess* g_sess = nullptr;
// Ignores the environment it is given: whatever env a sort runs with, it gets g_sess.
bdta3_host_sess* lookup(exec_env*)
{
    return g_sess;
}

// Installs the session hook around each test and adds INT batch helpers. A cell's status is 0 for
// NULL and 1 for a value, and row lists hold batch row numbers, not positions in the list.
class SortTest : public BatchTest {
  protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        // The previous hook is kept so that TearDown can put it back. Without that, later tests in
        // the same process would go on resolving their session through this file's g_sess.
        prev_ = bdta3_set_sess_lookup(lookup);
        g_sess = nullptr;
    }
    void TearDown() override
    {
        // Cleared first, because a test that stopped at a failed ASSERT may have left a pointer to
        // a session whose stack frame is gone.
        g_sess = nullptr;
        bdta3_set_sess_lookup(prev_);
        BatchTest::TearDown();
    }

    // A batch of INT columns, one vector of values per column.
    bdta3* ints(const std::vector<std::vector<Val>>& cols)
    {
        // The first column fixes the row count. cols must not be empty, and the other columns must
        // have at least as many entries as the first, since the loop below indexes them all up to
        // n.
        const auto n = static_cast<uint32_t>(cols[0].size());
        bdta3* b = make(std::vector<uint16_t>(cols.size(), 7), n);
        b->n_rows = n;
        for (size_t c = 0; c < cols.size(); c++) {
            bdta3_coldata* d = b->cols[c].data;
            // Cleared for all columns, with or without a nullopt in them, because from here on the
            // status bytes say which cells are NULL.
            b->cols[c].all_not_null = 0;
            for (uint32_t r = 0; r < n; r++) {
                d->status[r] = cols[c][r].has_value() ? 1 : 0;
                // A NULL cell still gets the value 0 in the value array, so code that skipped the
                // status check would mix it up with a real 0 and land it among the values.
                const int32_t v = cols[c][r].value_or(0);
                // The value array is raw bytes, 4 per INT, so row r starts at byte 4 * r: row 3 is
                // at bytes 12 to 15.
                memcpy(d->values + 4u * r, &v, 4);
            }
        }
        return b;
    }

    // Identity row list, the usual starting point: iota(3) is {0, 1, 2}. It also serves as the
    // expected value for a sorted permutation of n rows.
    static Rows iota(uint32_t n)
    {
        Rows r(n);
        for (uint32_t i = 0; i < n; i++)
            r[i] = i;
        return r;
    }

    // Reads back what ints() stored. r is a batch row number, so a sorted result has to be read as
    // at(b, c, rows[i]), not at(b, c, i).
    static Val at(const bdta3* b, uint16_t c, uint32_t r)
    {
        if (b->cols[c].data->status[r] == 0)
            return std::nullopt;
        int32_t v;
        memcpy(&v, b->cols[c].data->values + 4u * r, 4);
        return v;
    }

    // Hook that was active before SetUp. It is handed back in TearDown and not called from here.
    bdta3_sess_lookup_fn prev_ = nullptr;
};

// ---- NULL splits ----

TEST_F(SortTest, SplitsPlaceNullsFirstReversedAndLastInRowOrder)
{
    // Rows 1 and 3 are NULL; rows 0, 2 and 4 hold values equal to their row numbers, so the two
    // groups are easy to tell apart in the results.
    bdta3* b = ints({{0, std::nullopt, 2, std::nullopt, 4}});
    Rows rows = iota(5);
    bdta3_sort_item items[5];
    uint32_t nnull = 0, nzero = 0;
    bdta3_split_null(items, &b->cols[0], rows.data(), 5, &nnull, &nzero, 0, 0);
    EXPECT_EQ(nnull, 2u);
    Rows got;
    for (auto& it : items)
        got.push_back(it.row);
    // The NULL rows lead in reverse list order (3 before 1), followed by the value rows in the
    // order of the list.
    EXPECT_EQ(got, (Rows{3, 1, 0, 2, 4}));
    // An item's value is a pointer into the column's own value array, not a copy. The first item
    // behind the two NULLs is row 0, hence offset 0.
    EXPECT_EQ(items[2].value, b->cols[0].data->values + 0);

    // Both counters are zeroed again so that the second split's counts cannot rest on what the
    // first one left in them.
    nnull = nzero = 0;
    bdta3_split_null_null_last(items, b->cols[0].data, rows.data(), 5, &nnull, &nzero, 0);
    got.clear();
    for (auto& it : items)
        got.push_back(it.row);
    EXPECT_EQ(nnull, 2u);
    // The value rows now come first in list order, with the NULL rows behind them, here too with
    // row 3 ahead of row 1.
    EXPECT_EQ(got, (Rows{0, 2, 4, 3, 1}));
}

TEST_F(SortTest, SplitEmptyPutsNullsBeforeEmptyStrings)
{
    bdta3* b = make({2}, 4);
    bdta3_coldata* d = b->cols[0].data;
    b->cols[0].all_not_null = 0;
    // Rows 0 and 2 are NULL, rows 1 and 3 are empty strings. All four cells have the same content,
    // so the status byte alone tells the two kinds apart.
    for (uint32_t r = 0; r < 4; r++) {
        d->status[r] = (r % 2 == 0) ? 0 : 1;
        *cell(b, 0, r) = bdta3_colstr{0, 0, nullptr};
    }
    Rows rows = iota(4);
    bdta3_sort_item items[4];
    uint32_t nnull = 0, nzero = 0;
    // The seventh argument, 1 here and 0 in the test above, turns on the separate group of empty
    // strings. With it nzero reports 2 next to nnull's 2.
    bdta3_split_null(items, &b->cols[0], rows.data(), 4, &nnull, &nzero, 1, 0);
    EXPECT_EQ(nnull, 2u);
    EXPECT_EQ(nzero, 2u);
    // Compared as sets because what matters is which group a row falls into; the order inside a
    // group is left open.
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
    // Key values already in sorted order, so equal values are neighbours. The steps under test
    // compare neighbours and do not sort.
    std::vector<int32_t> vals;
    // 0 keeps all rows, 1 fails with -6612 on equal neighbours, 2 keeps the first row of each
    // value.
    int32_t mode;
    // Says that an earlier key of these rows was NULL. In mode 1 the pair {2, 2} passes when this
    // is set and compat is 4, but fails when this is set with compat 0, and also when it is clear
    // with compat 7.
    int32_t some_null_before;
    int32_t compat;
    int32_t rc;
    uint32_t out; // expected output count (start 0)
};

// Runs each case through four entry points: two that call a comparator on neighbouring items and
// two that read a ready-made bitmap. With no NULL rows in the list, the NULLs-first and NULLs-last
// forms must give the same return code and count.
TEST_F(SortTest, LastKeyStepsByComparatorAndBitmapAgree)
{
    // Traced for {1, 1, 1, 2, 2, 3} in mode 2: positions 1, 2 and 4 repeat their left neighbour
    // and are dropped, so 6 rows become 3. In mode 1 the expected count stays at the input size
    // even when the step fails.
    const LastKeyCase cases[] = {
        {{1, 2, 2}, 1, 0, 0, -6612, 3}, {{1, 2, 3}, 1, 0, 0, 0, 3},  {{2, 2}, 1, 1, 4, 0, 2},
        {{2, 2}, 1, 1, 0, -6612, 2},    {{2, 2}, 1, 0, 7, -6612, 2}, {{1, 1, 1, 2, 2, 3}, 2, 0, 0, 0, 3},
        {{5, 5}, 2, 0, 0, 0, 1},        {{1, 2, 2}, 0, 0, 0, 0, 3},  {{4, 4, 4, 4}, 2, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " n " << c.vals.size());
        set_para(INI_P_COMPATIBLE_MODE, c.compat);
        // The items below point into this vector, so it must not be resized while they are in use.
        std::vector<int32_t> v = c.vals;
        const auto n = static_cast<uint32_t>(v.size());
        for (int variant = 0; variant < 4; variant++) {
            std::vector<bdta3_sort_item> items(n);
            Rows rows = iota(n);
            for (uint32_t i = 0; i < n; i++)
                items[i] = bdta3_sort_item{&v[i], i, 1};
            // Bit i is set when position i equals position i - 1, so bit 0 stays clear. For {1, 1,
            // 1, 2, 2, 3} bits 1, 2 and 4 are set, which makes the byte 0x16. Rounding up with (n
            // + 7) / 8 gives 6 values one byte.
            std::vector<uint8_t> bits((n + 7) / 8);
            for (uint32_t i = 1; i < n; i++)
                if (v[i] == v[i - 1])
                    bits[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
            // The count goes in as well as out: it starts at the number of rows in the level and
            // comes back lowered by the rows the step removed.
            uint32_t out = n;
            const dta_cmp_fn cmp = sort2_simple_fun_search(7);
            int32_t rc = 0;
            // After n, the arguments give the number of NULL rows and the number of value rows,
            // here 0 and n. The bitmap forms take neither items nor a comparator, since the bits
            // already hold the results of the comparisons.
            switch (variant) {
            case 0:
                rc = bdta3_last_col_distinct_process(&env, mo(), rows.data(), n, 0, n, items.data(), cmp,
                                                     c.mode, &out, c.some_null_before, 0);
                break;
            case 1:
                rc = bdta3_last_col_distinct_process_null_last(&env, mo(), rows.data(), n, 0, n, items.data(),
                                                               cmp, c.mode, &out, c.some_null_before, 0);
                break;
            case 2:
                rc = bdta3_last_col_distinct_process_with_same_flag(&env, mo(), rows.data(), n, 0, n, c.mode,
                                                                    &out, c.some_null_before, bits.data());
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
            // The comparator forms move removed rows behind the kept ones, so the whole list is
            // still a permutation. For the bitmap forms only the first out entries are checked.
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
    // Four rows, two of them NULL at the front and two values after them. The pair 5, 5 loses one
    // row, so the count of the whole level drops from 4 to 3 while the NULL rows still count.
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
    // Here the two NULL rows stand behind the three values. Dropping row 1, the second 5, leaves a
    // gap between the values and the NULL group that the step has to close.
    ASSERT_EQ(bdta3_last_col_distinct_process_null_last(&env, mo(), rows.data(), 5, 2, 3, it2.data(),
                                                        sort2_simple_fun_search(7), 2, &out, 0, 0),
              0);
    EXPECT_EQ(out, 4u);
    // Row 2 (value 6) and NULL rows 3 and 4 each move up one place, and the removed row 1 ends up
    // last. The first four entries are the result.
    EXPECT_EQ((Rows{rows[0], rows[1], rows[2], rows[3], rows[4]}), (Rows{0, 2, 3, 4, 1}));
    // Bit 1 alone is set: the value at position 1 equals the one at position 0, the same fact the
    // comparator found for 5, 5, 6.
    uint8_t bits[1] = {0x02};
    rows = iota(5);
    out = 5;
    ASSERT_EQ(bdta3_last_col_distinct_process_null_last_with_same_flag(&env, mo(), rows.data(), 5, 2, 3, 2,
                                                                       &out, 0, bits),
              0);
    EXPECT_EQ(out, 4u);
    // Only the four kept entries are compared; what the bitmap form leaves in the fifth place is
    // not checked here.
    EXPECT_EQ((Rows{rows[0], rows[1], rows[2], rows[3]}), (Rows{0, 2, 3, 4}));
}

TEST_F(SortTest, CellMoveSendsRangeBehind)
{
    std::vector<bdta3_sort_item> items(5);
    Rows rows = iota(5);
    for (uint32_t i = 0; i < 5; i++)
        items[i].row = i;
    // The tail from position 3 moves to position 1 and pushes the range in between behind it: 0 |
    // 1 2 | 3 4 becomes 0 | 3 4 | 1 2. This is how removed rows can go to the end without being
    // lost.
    ASSERT_EQ(bdta3_cell_move(&env, mo(), 5, items.data(), rows.data(), 3, 1), 0);
    EXPECT_EQ(rows, (Rows{0, 3, 4, 1, 2}));
    // Items and rows describe the same positions, so they have to be moved together. If one lagged
    // behind, a later step would pair a row with another row's value.
    for (uint32_t i = 0; i < 5; i++)
        EXPECT_EQ(items[i].row, rows[i]);
}

// ---- the driver ----

TEST_F(SortTest, DriverEdgeCases)
{
    const Val N = std::nullopt;
    uint16_t k0[] = {0}, k01[] = {0, 1};
    int8_t asc[] = {'A', 'A'}, desc[] = {'D'};
    uint32_t out = 0;
    { // no keys: untouched
        // With no key there is nothing to order by: the list keeps its order, and the count is
        // still set to the full 3.
        bdta3* b = ints({{3, 1, 2}});
        Rows rows{2, 0, 1};
        EXPECT_EQ(
            bdta3_sort(&env, mo(), b, 3, rows.data(), 0, k0, asc, nullptr, nullptr, 0, nullptr, &out, 0), 0);
        EXPECT_EQ(out, 3u);
        EXPECT_EQ(rows, (Rows{2, 0, 1}));
    }
    { // key column = column count: refused by the level that reaches it
        // Has to exist before the sort runs, so that the line raised by the refusal lands in the
        // log that is read back below.
        batchtest::LogDir log;
        bdta3* b = ints({{3, 1, 2}});
        Rows rows{2, 0, 1};
        // The batch has one column, so the first number out of range is 1. A check written as
        // "greater than" instead of "not less than" would let it through.
        uint16_t bad[] = {1};
        EXPECT_EQ(
            bdta3_sort(&env, mo(), b, 3, rows.data(), 1, bad, asc, nullptr, nullptr, 0, nullptr, &out, 0),
            -543);
        // The refusal must leave the caller's list as it was, with the full row count still in
        // out.
        EXPECT_EQ(rows, (Rows{2, 0, 1}));
        EXPECT_EQ(out, 3u);
        bool seen = false;
        for (auto& l : log.lines())
            seen = seen || l.find("EC_INTERNAL_ERR_DURING_EXEC raise at bdta3_sort_low:") != std::string::npos;
        EXPECT_TRUE(seen);
        // A bad second key is met only where rows tie on the first.
        bdta3* b2 = ints({{3, 1, 2}, {0, 0, 0}});
        // Key 0 is valid and key 2 equals the column count. The values 3, 1, 2 are all different,
        // so no run is left to sort by the second key and the bad number goes unnoticed.
        uint16_t k0bad[] = {0, 2};
        EXPECT_EQ(
            bdta3_sort(&env, mo(), b2, 3, rows.data(), 2, k0bad, asc, nullptr, nullptr, 0, nullptr, &out, 0),
            0);
        EXPECT_EQ(rows, (Rows{1, 2, 0}));
        // Now rows 0 and 2 tie on the value 3. Their run has to be sorted by the second key, which
        // brings the bad column number to light.
        bdta3* b3 = ints({{3, 1, 3}, {0, 0, 0}});
        rows = iota(3);
        EXPECT_EQ(
            bdta3_sort(&env, mo(), b3, 3, rows.data(), 2, k0bad, asc, nullptr, nullptr, 0, nullptr, &out, 0),
            -543);
    }
    { // any letter but D, d, l ascends, the counting sort's runs too
        // Both settings are made for this block alone and undone at its end, so that the blocks
        // below run with the parameter at 0 and without the global sort buffer.
        set_para(INI_P_SORT_OPT_SIZE, 1);
        sort_init_global_sort_buf(4096);
        for (const uint32_t n : {3u, 150u}) {
            std::vector<Val> v(n);
            // 7919 shares no factor with 3 or 150, so this yields each number from 0 to n - 1
            // once, in mixed order: for n = 3 the rows hold 0, 2, 1. Without ties the check below
            // can ask for a strict rise.
            for (uint32_t r = 0; r < n; r++)
                v[r] = Val(static_cast<int32_t>((r * 7919) % n));
            bdta3* b = ints({v});
            for (const int8_t letter : {'X', '\0', 'A'}) {
                SCOPED_TRACE(testing::Message() << "n " << n << " letter " << int(letter));
                int8_t odd[] = {letter};
                Rows rows = iota(n);
                ASSERT_EQ(bdta3_sort_low(&env, mo(), b, n, rows.data(), 1, 0, 1, k0, odd, nullptr, 0, nullptr,
                                         &out, 0),
                          0);
                // Strictly less, as all values differ. A letter taken for descending would fail at
                // the first pair.
                for (uint32_t i = 1; i < n; i++)
                    EXPECT_LT(*at(b, 0, rows[i - 1]), *at(b, 0, rows[i]));
            }
        }
        sort_deinit_global_sort_buf();
        set_para(INI_P_SORT_OPT_SIZE, 0);
    }
    {
        batchtest::LogDir log;
        bdta3* b = ints({{3, 1, 2}});
        Rows rows{2, 0, 1};
        // Mode 1 with no key before the tail checks nothing: refused.
        EXPECT_EQ(
            bdta3_sort(&env, mo(), b, 3, rows.data(), 1, k0, asc, nullptr, nullptr, 1, nullptr, &out, 0),
            -543);
        // Two keys are refused as well when the last argument is 1. With 0 in its place, the same
        // kind of call does check the first key, as UniquenessRules shows.
        bdta3* b2 = ints({{1, 1}, {1, 2}});
        Rows r2 = iota(2);
        EXPECT_EQ(
            bdta3_sort(&env, mo(), b2, 2, r2.data(), 2, k01, asc, nullptr, nullptr, 1, nullptr, &out, 1),
            -543);
    }
    { // all NULL: reversed
        // With no value to compare, the NULL split's own order is the result, and that order is
        // the list reversed.
        bdta3* b = ints({{N, N, N, N}});
        Rows rows = iota(4);
        ASSERT_EQ(
            bdta3_sort(&env, mo(), b, 4, rows.data(), 1, k0, asc, nullptr, nullptr, 0, nullptr, &out, 0), 0);
        EXPECT_EQ(rows, (Rows{3, 2, 1, 0}));
    }
    { // descending: NULLs first with _low, last with a nulls-last byte
        // Descending order turns the values around (3, 2, 1 in rows 2, 3, 0) but not the NULL: row
        // 1 still comes first. Placement of NULLs depends on the nulls-last byte, not on the order
        // letter.
        bdta3* b = ints({{1, N, 3, 2}});
        Rows rows = iota(4);
        ASSERT_EQ(
            bdta3_sort(&env, mo(), b, 4, rows.data(), 1, k0, desc, nullptr, nullptr, 0, nullptr, &out, 0), 0);
        EXPECT_EQ(rows, (Rows{1, 2, 3, 0}));
        int8_t last[] = {1};
        rows = iota(4);
        ASSERT_EQ(bdta3_sort(&env, mo(), b, 4, rows.data(), 1, k0, desc, last, nullptr, 0, nullptr, &out, 0),
                  0);
        EXPECT_EQ(rows, (Rows{2, 3, 0, 1}));
    }
    { // mode 2: three NULLs and two equal values -> the last NULL row and one value
        // The split puts the NULL rows down as 4, 2, 0 and distinct keeps the first of a group,
        // hence row 4. For the value 7 either row 1 or row 3 may survive, so only the value is
        // compared.
        bdta3* b = ints({{N, 7, N, 7, N}});
        Rows rows = iota(5);
        ASSERT_EQ(
            bdta3_sort(&env, mo(), b, 5, rows.data(), 1, k0, asc, nullptr, nullptr, 2, nullptr, &out, 0), 0);
        EXPECT_EQ(out, 2u);
        EXPECT_EQ(rows[0], 4u);
        EXPECT_EQ(at(b, 0, rows[1]), Val(7));
    }
}

TEST_F(SortTest, UniquenessRules)
{
    const Val N = std::nullopt;
    uint16_t k01[] = {0, 1};
    int8_t asc[] = {'A', 'A'};
    uint32_t out = 0;
    // (a, rowid): equal a fails with the chain ending in bdta3_sort.
    bdta3* b = ints({{1, 1}, {10, 11}});
    Rows rows = iota(2);
    EXPECT_EQ(bdta3_sort(&env, mo(), b, 2, rows.data(), 2, k01, asc, nullptr, nullptr, 1, nullptr, &out, 0),
              -6612);
    // The error stack must carry the code too, with the outermost function on top, so that a
    // caller can tell which call failed.
    EXPECT_EQ(top_code(), -6612);
    EXPECT_EQ(top_name(), "bdta3_sort");
    // The same shape with NULL in both a cells passes: two NULLs in the checked key do not count
    // as duplicates of each other here.
    bdta3* bn = ints({{N, N}, {10, 11}});
    rows = iota(2);
    EXPECT_EQ(bdta3_sort(&env, mo(), bn, 2, rows.data(), 2, k01, asc, nullptr, nullptr, 1, nullptr, &out, 0),
              0);

    // _low at the top level, keys (a, b): (1, NULL) twice.
    struct Case {
        std::vector<Val> a, bv;
        int32_t compat;
        int32_t rc;
    } cases[] = {
        {{1, 1}, {N, N}, 0, -6612},         {{1, 1}, {N, N}, 4, 0},     {{1, 1}, {N, N}, 7, 0},
        {{1, 1, 1, 1}, {N, N, 5, 6}, 0, 0}, {{N, N}, {1, 1}, 0, -6612}, {{N, N}, {1, 1}, 4, 0},
        {{1, 1}, {5, 5}, 0, -6612},         {{1, 2}, {5, 5}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "compat " << c.compat << " n " << c.a.size());
        set_para(INI_P_COMPATIBLE_MODE, c.compat);
        bdta3* bb = ints({c.a, c.bv});
        const auto n = static_cast<uint32_t>(c.a.size());
        rows = iota(n);
        EXPECT_EQ(
            bdta3_sort_low(&env, mo(), bb, n, rows.data(), 1, 0, 2, k01, asc, nullptr, 1, nullptr, &out, 0),
            c.rc);
        // The session's compatibility mode wins over the parameter.
        bdta3_host_sess s{};
        s.compat_mode = c.compat;
        // The parameter is set to the opposite kind of mode: 4 when the case wants 0, otherwise 0.
        // If the driver read the parameter instead of the session, the cases with two equal rows
        // holding a NULL would give the wrong code.
        set_para(INI_P_COMPATIBLE_MODE, c.compat == 0 ? 4 : 0);
        g_sess = &s;
        // A fresh list, since the first call may already have rearranged the rows.
        rows = iota(n);
        EXPECT_EQ(
            bdta3_sort_low(&env, mo(), bb, n, rows.data(), 1, 0, 2, k01, asc, nullptr, 1, nullptr, &out, 0),
            c.rc);
        g_sess = nullptr;
    }
}

TEST_F(SortTest, NeedBucketAndEmptyStringMode)
{
    // Columns of types 2, 9 and 7, one for each answer wanted below: type 2 depends on the charset
    // and the flags, type 9 is refused and type 7 is accepted.
    bdta3* b = make({2, 9, 7}, 3);
    uint16_t kv[] = {0}, kd[] = {1}, ki[] = {2};
    // For the type 2 column the answer turns to 0 only when charset 0 and the flag 0x200 come
    // together; changing either one brings it back to 1.
    set_para(INI_P_GLOBAL_CHARSET, 0);
    EXPECT_EQ(bdta3_sort_need_bucket(b, kv, 3, 0x200), 0);
    EXPECT_EQ(bdta3_sort_need_bucket(b, kv, 3, 0), 1);
    set_para(INI_P_GLOBAL_CHARSET, 1);
    EXPECT_EQ(bdta3_sort_need_bucket(b, kv, 3, 0x200), 1);
    EXPECT_EQ(bdta3_sort_need_bucket(b, kd, 3, 0), 0);
    EXPECT_EQ(bdta3_sort_need_bucket(b, ki, 3, 0), 1);

    // VARCHAR NULL, '', 'a' under empty-string mode 3.
    bdta3_coldata* d = b->cols[0].data;
    // Row 0 is 'a', row 1 the empty string, row 2 NULL. The rows start in the reverse of the
    // NULLs-first result, so a sort that did nothing would be noticed.
    b->n_rows = 3;
    b->cols[0].all_not_null = 0;
    // An array rather than a literal, because the cell holds a pointer to non-const characters.
    static char a[] = "a";
    d->status[0] = 1;
    *cell(b, 0, 0) = bdta3_colstr{1, 0, a};
    d->status[1] = 1;
    *cell(b, 0, 1) = bdta3_colstr{0, 0, nullptr};
    d->status[2] = 0;
    *cell(b, 0, 2) = bdta3_colstr{0, 0, nullptr};
    bdta3_host_sess s{};
    s.empty_str_mode = 3;
    // Flag 4 is the session setting that the other tests use to switch the bucket sort on. Both
    // ways of sorting must place empty strings alike.
    for (int32_t flag : {0, 4}) {
        s.sort_flag = flag;
        g_sess = &s;
        int8_t asc[] = {'A'}, last[] = {1};
        uint32_t out = 0;
        Rows rows = iota(3);
        ASSERT_EQ(
            bdta3_sort(&env, mo(), b, 3, rows.data(), 1, kv, asc, nullptr, nullptr, 0, nullptr, &out, 0), 0);
        EXPECT_EQ(rows, (Rows{2, 1, 0})) << flag;
        rows = iota(3);
        ASSERT_EQ(bdta3_sort(&env, mo(), b, 3, rows.data(), 1, kv, asc, last, nullptr, 0, nullptr, &out, 0),
                  0);
        // With NULLs last the empty string moves behind 'a' too, although the key ascends: under
        // this mode it stays next to the NULLs, on the side of the values.
        EXPECT_EQ(rows, (Rows{0, 1, 2})) << flag;
        g_sess = nullptr;
    }
}

TEST_F(SortTest, EveryLevelFeedsTheSessionsCollector)
{
    bdta3* b = ints({{1, 1, 2}, {5, 6, 7}});
    // The driver finds the collector by following session, statement, plan node and item, so that
    // whole chain is built here. Everything in it is a local that the test keeps alive until the
    // sort has returned.
    uint32_t node_type = 73, coll_type = 115;
    std::array<uint8_t, 256> regs{};
    uint8_t* reg_ptrs[1] = {regs.data()};
    bdta3_plan_item coll{};
    coll.type = &coll_type;
    coll.state = 2;
    coll.regs = reg_ptrs;
    bdta3_plan_node node{&node_type, &coll};
    bdta3_host_stmt stmt{&node};
    bdta3_host_sess s{};
    s.stmt = &stmt;
    g_sess = &s;
    // Rows 0 and 1 tie on the first key, so the sort goes down one level for the run (1, 1). Row 2
    // stands alone and needs no second key.
    uint16_t keys[] = {0, 1};
    int8_t orders[] = {'A', 'A'};
    Rows rows = iota(3);
    uint32_t out = 0;
    ASSERT_EQ(
        bdta3_sort(&env, mo(), b, 3, rows.data(), 2, keys, orders, nullptr, nullptr, 0, nullptr, &out, 0), 0);
    EXPECT_EQ(rows, (Rows{0, 1, 2}));
    // The first key's level and the level of the run (1, 1).
    EXPECT_EQ(coll.row_total, 6u);
    EXPECT_EQ(coll.counted, 1);
    EXPECT_EQ(regs[63], 1); // INTEGER 1
}

// ---- run walkers ----

// Level state for keys (a, b) after the one-column sort on a: items and rows
// laid out as the driver leaves them, the bitmap of equal neighbours.
struct WalkCase {
    // Row i of the batch is also position i of the level: a is already grouped as the one-column
    // sort leaves it, and b decides the order inside a run.
    std::vector<Val> a, b; // the rows in their sorted layout
    int8_t last;           // NULLs-last byte of a
    int32_t mode;
    uint32_t count;             // expected level count after the walk
    std::vector<uint32_t> head; // expected rows[0, count)
};

// Runs four walkers over one prepared level. Each has to find the runs of equal a, sort them by b
// and, in mode 2, drop repeats and close the gaps. Two find a run with the comparator and two with
// the bitmap, and the results must agree.
TEST_F(SortTest, RunWalkersByComparatorAndBitmapAgree)
{
    const Val N = std::nullopt;
    // The NULL group keeps the order it came in, whatever b says: in the case a = N, N, 1, 1, 2
    // rows 0 and 1 stay in place with b = 4, 3. The walkers sort only the runs among the values.
    const WalkCase cases[] = {
        // two equal a, ordered by b; mode 0 keeps the count
        {{1, 1}, {9, 3}, 0, 0, 2, {1, 0}},
        // all distinct a: nothing moves
        {{1, 2, 3}, {9, 8, 7}, 0, 0, 3, {0, 1, 2}},
        // mode 2: a = 1, 1, 2 with b = 5, 5, 7 loses one row
        {{1, 1, 2}, {5, 5, 7}, 0, 2, 2, {1, 2}},
        // NULLs first: NULL group (rows 0, 1) before the values
        {{N, N, 1, 1, 2}, {4, 3, 5, 5, 7}, 0, 2, 4, {0, 1, 3, 4}},
        // NULLs last: the two NULL rows follow the row with a = 2
        {{1, 1, 2, N, N}, {5, 5, 7, 4, 3}, 1, 2, 4, {1, 2, 3, 4}},
        // a run reaching the end, NULLs last, mode 0
        {{1, 2, 2, N}, {0, 6, 4, 1}, 1, 0, 4, {0, 2, 1, 3}},
    };
    for (const auto& c : cases) {
        const auto n = static_cast<uint32_t>(c.a.size());
        SCOPED_TRACE(testing::Message() << "n " << n << " last " << int(c.last) << " mode " << c.mode);
        bdta3* b = ints({c.a, c.b});
        uint32_t nnull = 0;
        for (auto& v : c.a)
            nnull += v.has_value() ? 0 : 1;
        // s0 is the position of the first value row and m the number of value rows. For a = N, N,
        // 1, 1, 2 with NULLs first that is s0 = 2 and m = 3; with NULLs last s0 is 0.
        const uint32_t s0 = c.last != 0 ? 0 : nnull, m = n - nnull;
        // Bits are numbered from the first value row, not from the start of the level: in the
        // NULLs-first case the tie of rows 2 and 3 is bit 1. The spare byte keeps the buffer from
        // being empty if there are no value rows.
        std::vector<uint8_t> bits((m + 7) / 8 + 1);
        for (uint32_t k = 1; k < m; k++)
            if (c.a[s0 + k] == c.a[s0 + k - 1])
                bits[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
        uint16_t keys[] = {0, 1};
        int8_t orders[] = {'A', 'A'};
        int8_t last[] = {c.last, 0};
        for (int variant = 0; variant < 4; variant++) {
            if (c.last != 0 && variant < 2)
                continue; // the NULLs-first walkers see no NULLs-last layout
            std::vector<bdta3_sort_item> items(n);
            // NULL rows carry a null value pointer, so a walker that handed one of them to the
            // comparator would not go unnoticed.
            for (uint32_t i = 0; i < n; i++)
                items[i] = bdta3_sort_item{c.a[i] ? b->cols[0].data->values + 4u * i : nullptr, i, 1};
            Rows rows = iota(n);
            // Starts at the full level size, NULL rows included. In mode 2 each removed repeat
            // lowers it: five rows with a = 1, 1, 2 and b = 5, 5, 7 among them come back as 4.
            uint32_t count = n;
            const dta_cmp_fn cmp = sort2_simple_fun_search(7);
            int32_t rc = 0;
            switch (variant) {
            case 0:
                rc = bdta3_sort_next_key(&env, mo(), b, items.data(), cmp, &count, nnull, c.mode, orders,
                                         nullptr, 0, 0, 2, keys, nullptr, rows.data(), 0);
                break;
            case 1:
                rc = bdta3_sort_next_key_with_same_flag(&env, mo(), b, items.data(), cmp, &count, nnull,
                                                        c.mode, orders, nullptr, 0, 0, 2, keys, nullptr,
                                                        rows.data(), bits.data(), 0);
                break;
            case 2:
                rc = bdta3_sort_next_key_nullex(&env, mo(), b, items.data(), cmp, &count, nnull, c.mode,
                                                orders, last, nullptr, 0, 0, 2, keys, nullptr, rows.data());
                break;
            default:
                rc = bdta3_sort_next_key_nullex_with_same_flag(&env, mo(), b, items.data(), cmp, &count,
                                                               nnull, c.mode, orders, last, nullptr, 0, 0, 2,
                                                               keys, nullptr, rows.data(), bits.data());
            }
            ASSERT_EQ(rc, 0) << variant;
            EXPECT_EQ(count, c.count) << variant;
            // Rows with equal keys may come either way: compare the keys.
            auto tuples = [&](const Rows& r) {
                std::vector<std::pair<Val, Val>> t;
                for (uint32_t x : r)
                    t.emplace_back(c.a[x], c.b[x]);
                return t;
            };
            EXPECT_EQ(tuples(Rows(rows.begin(), rows.begin() + count)), tuples(c.head)) << variant;
            if (variant % 2 == 0) { // comparator variants keep the removed rows
                Rows all = rows;
                std::sort(all.begin(), all.end());
                EXPECT_EQ(all, iota(n)) << variant;
            }
        }
    }
}

// ---- properties over random batches ----

struct Spec {
    // Keys of the reference comparator: key k is column k of the batch, with its order letter and
    // its nulls-last byte. The byte counts only when the caller asks for per-key NULL placement.
    uint16_t n_keys;
    std::vector<int8_t> orders;
    std::vector<int8_t> last;
};

// -1, 0, 1 of rows x and y under the keys (NULLs placed per key).
int ref_cmp(const bdta3* b, const Spec& sp, bool nullex, uint32_t x, uint32_t y, uint16_t from = 0)
{
    for (uint16_t k = from; k < sp.n_keys; k++) {
        const bool null_x = b->cols[k].data->status[x] == 0, null_y = b->cols[k].data->status[y] == 0;
        // Two NULLs tie and leave the decision to the next key. If only one is NULL, the pair is
        // settled here, without looking at the order letter.
        if (null_x || null_y) {
            if (null_x && null_y)
                continue;
            // x goes first when it is NULL and NULLs lead, or when y is NULL and NULLs trail. For
            // example with null_x true and nl true the two are equal, so the result is 1 and x
            // goes after y.
            const bool nl = nullex && sp.last[k] != 0;
            return (null_x != nl) ? -1 : 1;
        }
        int32_t vx, vy;
        memcpy(&vx, b->cols[k].data->values + 4u * x, 4);
        memcpy(&vy, b->cols[k].data->values + 4u * y, 4);
        if (vx == vy)
            continue;
        // These three letters descend and the rest ascend. For 1 against 2 descending, (1 < 2)
        // equals desc, so the result is 1 and the smaller value goes last.
        const bool desc = sp.orders[k] == 'D' || sp.orders[k] == 'd' || sp.orders[k] == 'l';
        return ((vx < vy) != desc) ? -1 : 1;
    }
    return 0;
}

// The result's rows come from the input: all of them (a permutation) or,
// for distinct, out of them each at most once.
void expect_rows_of_input(const Rows& rows, const Rows& input, uint32_t out, bool distinct)
{
    // For distinct, only the first out entries are looked at, since what stands behind them is not
    // part of the result. insert() reports false in .second for a row seen before, which catches a
    // row listed twice.
    if (distinct) {
        std::set<uint32_t> in(input.begin(), input.end()), seen;
        for (uint32_t i = 0; i < out; i++) {
            EXPECT_EQ(in.count(rows[i]), 1u);
            EXPECT_TRUE(seen.insert(rows[i]).second);
        }
        return;
    }
    EXPECT_EQ(out, input.size());
    // Sorted copies are compared, so a row that was lost, doubled or invented shows up regardless
    // of the order of the result.
    Rows a(rows.begin(), rows.begin() + out), e = input;
    std::sort(a.begin(), a.end());
    std::sort(e.begin(), e.end());
    EXPECT_EQ(a, e);
}

TEST_F(SortTest, RandomBatchesSortDistinctAndCheck)
{
    // The fixed seed makes each run produce the same batches, so the iteration number in a failure
    // message is enough to find the case again.
    std::mt19937 rng(153);
    const int8_t letters[] = {'A', 'a', 'L', 'D', 'd', 'l'};
    sort_init_global_sort_buf(4096);
    for (int iter = 0; iter < 400; iter++) {
        const auto n_keys = static_cast<uint16_t>(1 + rng() % 4);
        const uint32_t n = rng() % 300;
        // At most six different values for up to 299 rows, so that ties are frequent and the sort
        // is driven down to the later keys.
        const int range = 1 + static_cast<int>(rng() % 6);
        const bool lead_nulls = (rng() & 1) != 0;
        std::vector<std::vector<Val>> cols(n_keys, std::vector<Val>(n));
        for (uint16_t k = 0; k < n_keys; k++)
            for (uint32_t r = 0; r < n; r++) {
                // The last key may always hold NULLs, the leading ones only when lead_nulls is
                // set. Mode 1 below needs batches with leading keys free of NULLs, where
                // duplicates can be predicted.
                const bool may_null = k + 1 == n_keys || lead_nulls;
                cols[k][r] = (may_null && rng() % 5 == 0) ? Val() : Val(static_cast<int32_t>(rng() % range));
            }
        // ints() takes its size from the first column, so an empty batch is built with one dummy
        // row and then cut to n_rows = 0.
        if (n == 0)
            cols.assign(n_keys, std::vector<Val>(1, Val(0)));
        bdta3* b = ints(cols);
        b->n_rows = n;
        Spec sp{n_keys, {}, {}};
        for (uint16_t k = 0; k < n_keys; k++) {
            sp.orders.push_back(letters[rng() % 6]);
            sp.last.push_back(static_cast<int8_t>(rng() & 1));
        }
        std::vector<uint16_t> keys(n_keys);
        for (uint16_t k = 0; k < n_keys; k++)
            keys[k] = k;
        const bool nullex = (rng() & 1) != 0;
        const bool bucket = (rng() & 1) != 0;
        const int32_t mode = static_cast<int32_t>(rng() % 3);
        bdta3_host_sess s{};
        s.sort_flag = bucket ? 4 : 0;
        // Half of the time there is no session and the same setting goes into the parameter
        // instead, so both sources of the sort flag are used.
        g_sess = (rng() & 1) != 0 ? &s : nullptr;
        if (g_sess == nullptr)
            set_para(INI_P_SORT_FLAG, bucket ? 4 : 0);
        if ((rng() % 4) == 0)
            sort_update_global_sort_buf(0); // quota refused: comparison sorts
        else
            sort_update_global_sort_buf(4096);
        // A random subset of the rows in random order.
        Rows rows = iota(n);
        std::shuffle(rows.begin(), rows.end(), rng);
        // Drops up to a quarter of the shuffled rows: with n = 8 between 0 and 2 go and 6 to 8
        // stay. The sort must work from the list it is given and not assume that it covers the
        // batch.
        rows.resize(n == 0 ? 0 : n - rng() % (n / 4 + 1));
        const auto m = static_cast<uint32_t>(rows.size());
        const Rows input = rows;
        uint32_t out = 0;
        SCOPED_TRACE(testing::Message() << "iter " << iter << " keys " << n_keys << " mode " << mode
                                        << " nullex " << nullex << " bucket " << bucket << " m " << m);
        const int32_t rc = bdta3_sort(&env, mo(), b, m, rows.data(), n_keys, keys.data(), sp.orders.data(),
                                      nullex ? sp.last.data() : nullptr, nullptr, mode, nullptr, &out, 0);
        g_sess = nullptr;
        if (mode == 1) {
            // One key in mode 1 leaves nothing to check for uniqueness and is refused, even when
            // the row list is empty.
            if (n_keys < 2) {
                EXPECT_EQ(rc, -543);
                continue;
            }
            // Leading keys without NULLs: duplicates on them fail.
            if (!lead_nulls) {
                std::set<std::vector<int32_t>> seen;
                bool dup = false;
                for (uint32_t r : input) {
                    std::vector<int32_t> t;
                    for (uint16_t k = 0; k + 1 < n_keys; k++)
                        t.push_back(*cols[k][r]);
                    dup = dup || !seen.insert(t).second;
                }
                EXPECT_EQ(rc, dup ? -6612 : 0);
                if (dup)
                    continue;
            } else if (rc != 0) {
                continue;
            }
        } else {
            ASSERT_EQ(rc, 0);
        }
        // Sorted by the reference comparator.
        for (uint32_t i = 1; i < out; i++)
            ASSERT_LE(ref_cmp(b, sp, nullex, rows[i - 1], rows[i]), 0) << i;
        if (mode == 2) {
            std::set<std::vector<int64_t>> distinct;
            for (uint32_t r : input) {
                std::vector<int64_t> t;
                // NULL is mapped to INT64_MIN, which no 32-bit value can equal, so NULL forms one
                // group of its own and does not merge with 0.
                for (uint16_t k = 0; k < n_keys; k++)
                    t.push_back(cols[k][r].has_value() ? *cols[k][r] : INT64_MIN);
                distinct.insert(t);
            }
            EXPECT_EQ(out, distinct.size());
            // Less-or-equal has been checked above; strictly less also rules out two kept rows
            // with equal keys.
            for (uint32_t i = 1; i < out; i++)
                ASSERT_LT(ref_cmp(b, sp, nullex, rows[i - 1], rows[i]), 0) << i;
        }
        expect_rows_of_input(rows, input, out, mode == 2);
    }
    // Every bitmap's reservation was given back.
    sort_update_global_sort_buf(4096);
    EXPECT_EQ(sort_get_global_sort_buf_free_size(), 4096.0);
    sort_deinit_global_sort_buf();
}

// DOUBLE and VARCHAR keys (no trailing blanks): the order and the distinct
// count agree with the keys' own comparators, bucket sort on and off, NULLs
// first or placed per key by the NULLs-last driver.
TEST_F(SortTest, RandomDoubleAndTextKeys)
{
    std::mt19937 rng(1530);
    const char* words[] = {"", "a", "ab", "abc", "b", "ba", "zz", "A"};
    std::vector<std::string> store(64);
    sort_init_global_sort_buf(4096);
    for (int iter = 0; iter < 120; iter++) {
        const uint32_t n = 1 + rng() % 200;
        bdta3* b = make({11, 2}, n);
        b->n_rows = n;
        for (uint16_t c = 0; c < 2; c++)
            b->cols[c].all_not_null = 0;
        for (uint32_t r = 0; r < n; r++) {
            // Five possible values, -2.5 to 1.5 in steps of 1, so that signs are mixed and ties
            // are common.
            const double dv = static_cast<double>(rng() % 5) - 2.5;
            memcpy(b->cols[0].data->values + 8u * r, &dv, 8);
            b->cols[0].data->status[r] = rng() % 6 == 0 ? 0 : 1;
            // Literals live for the whole program, so cells may point at them after this loop
            // ends. The cast is needed because the cell's pointer is not const.
            const char* w = words[rng() % 8];
            *cell(b, 1, r) = bdta3_colstr{static_cast<uint32_t>(strlen(w)), 0, const_cast<char*>(w)};
            b->cols[1].data->status[r] = rng() % 6 == 0 ? 0 : 1;
        }
        const int32_t mode = (rng() & 1) != 0 ? 2 : 0;
        bdta3_host_sess s{};
        s.sort_flag = (rng() & 1) != 0 ? 4 : 0;
        g_sess = &s;
        uint16_t keys[] = {0, 1};
        int8_t orders[] = {static_cast<int8_t>((rng() & 1) != 0 ? 'A' : 'D'),
                           static_cast<int8_t>((rng() & 1) != 0 ? 'a' : 'd')};
        const bool nullex = (rng() & 1) != 0;
        int8_t last[] = {static_cast<int8_t>(rng() & 1), static_cast<int8_t>(rng() & 1)};
        Rows rows = iota(n);
        std::shuffle(rows.begin(), rows.end(), rng);
        uint32_t out = 0;
        SCOPED_TRACE(testing::Message() << "iter " << iter << " mode " << mode << " flag " << s.sort_flag
                                        << " nullex " << nullex << " last " << int(last[0]) << int(last[1]));
        ASSERT_EQ(bdta3_sort(&env, mo(), b, n, rows.data(), 2, keys, orders, nullex ? last : nullptr, nullptr,
                             mode, nullptr, &out, 0),
                  0);
        g_sess = nullptr;
        auto cmp_rows = [&](uint32_t x, uint32_t y) {
            for (uint16_t k = 0; k < 2; k++) {
                const bool nx = b->cols[k].data->status[x] == 0, ny = b->cols[k].data->status[y] == 0;
                if (nx || ny) {
                    if (nx && ny)
                        continue;
                    // Same rule as in ref_cmp: a NULL x goes first unless the NULLs of this key
                    // are placed last.
                    return (nx != (nullex && last[k] != 0)) ? -1 : 1;
                }
                // The comparator has to match the one the driver uses for this mode, because its
                // idea of equality decides the distinct count. Distinct without per-key NULL
                // placement takes the second lookup, the other cases take the first.
                const dta_cmp_fn f = nullex || mode == 0 ? sort2_simple_fun_search(b->types[k])
                                                         : sort2_simple_fun_search_2(b->types[k]);
                // Bytes per cell: 8 for a DOUBLE and 16 for the string descriptor, used to step
                // through the raw value array.
                const uint16_t w = k == 0 ? 8 : 16;
                int c = f(&env, b->cols[k].data->values + w * x, b->cols[k].data->values + w * y, 0);
                if (c == 0)
                    continue;
                if (orders[k] == 'D' || orders[k] == 'd')
                    c = -c;
                return c;
            }
            return 0;
        };
        // At most -1 means strictly before, at most 0 means before or equal. So mode 2 also proves
        // that no two neighbours are equal.
        for (uint32_t i = 1; i < out; i++)
            ASSERT_LE(cmp_rows(rows[i - 1], rows[i]), mode == 2 ? -1 : 0) << i;
        // Distinct count: a row counts when no earlier distinct row equals it.
        uint32_t distinct = 0;
        // Compares each row with all the earlier ones. That is quadratic, but it uses the
        // comparator's own equality, and n is at most 200.
        for (uint32_t r = 0; r < n; r++) {
            bool seen = false;
            for (uint32_t q = 0; q < r && !seen; q++)
                seen = cmp_rows(q, r) == 0;
            distinct += seen ? 0 : 1;
        }
        EXPECT_EQ(out, mode == 2 ? distinct : n);
    }
    EXPECT_EQ(sort_get_global_sort_buf_free_size(), 4096.0);
    sort_deinit_global_sort_buf();
}

// ORDER BY and SELECT DISTINCT in SQLite over the same rows: INTEGER, DOUBLE
// and byte-string keys (bytes from the blank up, no trailing blanks, where
// blank padding and byte order agree; no capitals, which the default text
// comparator folds) in random key sequences, orders and NULL placements;
// the sorted key tuples and the distinct count must match.
TEST_F(SortTest, AgreesWithSqliteOrderByAndDistinct)
{
#ifdef RVI_HAVE_SQLITE3
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    std::mt19937 rng(1531);
    // Eight values in rising order. The index is taken modulo range, which is at most 8, so it
    // stays inside the array.
    const double dvals[] = {-1e300, -2.5, -1.0, 0.0, 0.5, 1.0, 3.25, 1e300};
    // Holds bytes above 0x7f as well, so a comparison through signed characters would put them
    // before the letters and disagree with SQLite.
    const char alpha[] = " ab~\x7f\xc3\xff";
    sort_init_global_sort_buf(4096);
    for (int iter = 0; iter < 150; iter++) {
        const uint32_t n = 1 + rng() % 250;
        const int range = 1 + static_cast<int>(rng() % 8);
        bdta3* b = make({7, 11, 2}, n);
        b->n_rows = n;
        // The cells point into these strings. The vector gets its final size here and is not
        // resized, so the pointers stay good for the whole iteration.
        std::vector<std::string> strs(n);
        for (uint16_t c = 0; c < 3; c++)
            b->cols[c].all_not_null = 0;
        // The columns have no declared type, so SQLite stores values as they are bound and does
        // not convert a text or a number on the way in.
        ASSERT_EQ(sqlite3_exec(db, "DROP TABLE IF EXISTS t; CREATE TABLE t(c0, c1, c2)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* ins = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?1, ?2, ?3)", -1, &ins, nullptr), SQLITE_OK);
        for (uint32_t r = 0; r < n; r++) {
            const auto iv = static_cast<int32_t>(rng() % range) - range / 2;
            memcpy(b->cols[0].data->values + 4u * r, &iv, 4);
            const double dv = dvals[rng() % range];
            memcpy(b->cols[1].data->values + 8u * r, &dv, 8);
            const size_t len = rng() % 4;
            for (size_t i = 0; i < len; i++)
                strs[r].push_back(alpha[rng() % (range < 3 ? 3 : sizeof alpha - 1)]);
            // Stripped because blank-padded comparison treats "a" and "a " as equal, while SQLite
            // compares the bytes and keeps them apart.
            while (!strs[r].empty() && strs[r].back() == ' ')
                strs[r].pop_back();
            *cell(b, 2, r) =
                bdta3_colstr{static_cast<uint32_t>(strs[r].size()), 0, strs[r].empty() ? nullptr : strs[r].data()};
            // Set after the values are written, so a NULL cell still holds a plausible value
            // underneath. A sort that failed to look at the status would then produce a different
            // order.
            for (uint16_t c = 0; c < 3; c++)
                b->cols[c].data->status[r] = rng() % 7 == 0 ? 0 : 1;
            // A statement that has been stepped must be reset before it can be bound again. All
            // three parameters are bound anew for each row, so nothing carries over.
            sqlite3_reset(ins);
            // Strings go in as blobs, which SQLite orders byte by byte. An empty string has a
            // non-null data() pointer, so it is stored as an empty blob and not as NULL.
            // SQLITE_TRANSIENT makes SQLite take its own copy.
            for (int c = 0; c < 3; c++) {
                if (b->cols[c].data->status[r] == 0)
                    sqlite3_bind_null(ins, c + 1);
                else if (c == 0)
                    sqlite3_bind_int64(ins, 1, iv);
                else if (c == 1)
                    sqlite3_bind_double(ins, 2, dv);
                else
                    sqlite3_bind_blob(ins, 3, strs[r].data(), static_cast<int>(strs[r].size()), SQLITE_TRANSIENT);
            }
            ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
        }
        sqlite3_finalize(ins);

        // Keys: a random sequence of the three columns.
        std::vector<uint16_t> keys = {0, 1, 2};
        std::shuffle(keys.begin(), keys.end(), rng);
        keys.resize(1 + rng() % 3);
        const auto n_keys = static_cast<uint16_t>(keys.size());
        const bool nullex = (rng() & 1) != 0;
        std::vector<int8_t> orders, last;
        std::string order_by, cols_list;
        for (uint16_t k = 0; k < n_keys; k++) {
            const bool desc = (rng() & 1) != 0;
            orders.push_back(static_cast<int8_t>(desc ? 'D' : 'A'));
            last.push_back(static_cast<int8_t>(nullex ? rng() & 1 : 0));
            const std::string col = "c" + std::to_string(keys[k]);
            // The placement of NULLs is written out for each key, because SQLite's default puts
            // them first for ASC but last for DESC, whereas the driver without a nulls-last array
            // puts them first for both.
            order_by += (k ? ", " : "") + col + (desc ? " DESC" : " ASC") + (last[k] ? " NULLS LAST" : " NULLS FIRST");
            cols_list += (k ? ", " : "") + col;
        }
        const int32_t mode = (rng() & 1) != 0 ? 2 : 0;
        bdta3_host_sess s{};
        s.sort_flag = (rng() & 1) != 0 ? 4 : 0;
        g_sess = &s;
        if (rng() % 4 == 0)
            sort_update_global_sort_buf(0);
        else
            sort_update_global_sort_buf(4096);
        Rows rows = iota(n);
        std::shuffle(rows.begin(), rows.end(), rng);
        uint32_t out = 0;
        SCOPED_TRACE(testing::Message() << "iter " << iter << " ORDER BY " << order_by << " mode " << mode
                                        << " flag " << s.sort_flag);
        ASSERT_EQ(bdta3_sort(&env, mo(), b, n, rows.data(), n_keys, keys.data(), orders.data(),
                             nullex ? last.data() : nullptr, nullptr, mode, nullptr, &out, 0),
                  0);
        g_sess = nullptr;

        // The key tuples in the order each side gives them.
        auto key_text = [&](uint32_t r, uint16_t c) {
            if (b->cols[c].data->status[r] == 0)
                return std::string("NULL");
            if (c == 0) {
                int32_t v;
                memcpy(&v, b->cols[0].data->values + 4u * r, 4);
                return "i" + std::to_string(v);
            }
            if (c == 1) {
                double v;
                memcpy(&v, b->cols[1].data->values + 8u * r, 8);
                return "d" + std::to_string(v);
            }
            return "s" + strs[r];
        };
        std::vector<std::vector<std::string>> got, want;
        // Only key columns are compared, not row numbers. Rows with equal keys may come out in any
        // order on either side, and their tuples look the same.
        for (uint32_t i = 0; i < out; i++) {
            got.emplace_back();
            for (uint16_t k = 0; k < n_keys; k++)
                got.back().push_back(key_text(rows[i], keys[k]));
        }
        const std::string sql = std::string(mode == 2 ? "SELECT DISTINCT " : "SELECT ") + cols_list +
                                " FROM t ORDER BY " + order_by;
        sqlite3_stmt* sel = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &sel, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (sqlite3_step(sel) == SQLITE_ROW) {
            want.emplace_back();
            for (uint16_t k = 0; k < n_keys; k++) {
                std::string t;
                if (sqlite3_column_type(sel, k) == SQLITE_NULL)
                    t = "NULL";
                else if (keys[k] == 0)
                    t = "i" + std::to_string(sqlite3_column_int64(sel, k));
                else if (keys[k] == 1)
                    t = "d" + std::to_string(sqlite3_column_double(sel, k));
                else {
                    // SQLite returns a null pointer for an empty blob, so that case is turned into
                    // an empty string. The bytes are asked for before their length, which is the
                    // order the library advises.
                    const auto* p = static_cast<const char*>(sqlite3_column_blob(sel, k));
                    t = "s" + (p == nullptr ? std::string() : std::string(p, sqlite3_column_bytes(sel, k)));
                }
                want.back().push_back(t);
            }
        }
        sqlite3_finalize(sel);
        // Checked first without stopping, so that a wrong distinct count is reported along with
        // the differing lists.
        EXPECT_EQ(out, want.size());
        ASSERT_EQ(got, want);
    }
    sort_update_global_sort_buf(4096);
    EXPECT_EQ(sort_get_global_sort_buf_free_size(), 4096.0);
    sort_deinit_global_sort_buf();
    // Closing succeeds only when all statements have been finalized, so this also checks the
    // cleanup of ins and sel.
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
#else
    GTEST_SKIP() << "libsqlite3 not found at build time (package libsqlite3-dev)";
#endif
}

// Every scratch block of the driver (item arrays, bitmaps, bucket nodes,
// gathered duplicates) failing in turn: the sort answers -503, or, when the
// block was the bucket sort's, falls back to the comparison sort and gives
// the same result; either way every block and the whole quota come back.
TEST_F(SortTest, FailedAllocationAtEachStepReleasesEverything)
{
    std::mt19937 rng(1532);
    const uint32_t n = 400;
    std::vector<std::vector<Val>> cols(3, std::vector<Val>(n));
    // The first key has 40 values for 400 rows and the others only 3, so runs of about nine rows
    // remain after the first key and the deeper levels allocate as well.
    for (uint32_t r = 0; r < n; r++)
        for (uint16_t k = 0; k < 3; k++)
            cols[k][r] = rng() % 9 == 0 ? Val() : Val(static_cast<int32_t>(rng() % (k == 0 ? 40 : 3)));
    bdta3* b = ints(cols);
    uint16_t keys[] = {0, 1, 2};
    int8_t orders[] = {'A', 'D', 'a'}, last[] = {1, 0, 1};
    sort_init_global_sort_buf(4096);
    for (const int32_t flag : {0, 4})
        for (const int32_t mode : {0, 2})
            for (const bool nullex : {false, true}) {
                bdta3_host_sess s{};
                s.sort_flag = flag;
                uint32_t allocs = 0, failed = 0;
                std::vector<std::vector<Val>> want;
                // Results are compared by key values, since a fallback to another sort may order
                // rows with equal keys differently.
                auto tuples = [&](const Rows& rows, uint32_t out) {
                    std::vector<std::vector<Val>> t(out);
                    for (uint32_t i = 0; i < out; i++)
                        for (uint16_t k = 0; k < 3; k++)
                            t[i].push_back(cols[k][rows[i]]);
                    return t;
                };
                // Round 0 makes no allocation fail and counts the blocks; rounds 1 to allocs then
                // let one block fail each. The extra test for 0 is needed because allocs is still
                // 0 when the loop starts.
                for (uint32_t fail_at = 0; fail_at == 0 || fail_at <= allocs; fail_at++) {
                    SCOPED_TRACE(testing::Message() << "flag " << flag << " mode " << mode << " nullex " << nullex
                                                    << " fail at " << fail_at);
                    // A new memory object for each round, so that its count of allocations and its
                    // list of live blocks start from nothing.
                    batchtest::PeakMemobj m;
                    m.fail_at = fail_at;
                    Rows rows = iota(n);
                    uint32_t out = 0;
                    g_sess = &s;
                    const int32_t rc = bdta3_sort(&env, m.get(), b, n, rows.data(), 3, keys, orders,
                                                  nullex ? last : nullptr, nullptr, mode, nullptr, &out, 0);
                    g_sess = nullptr;
                    if (fail_at == 0) {
                        ASSERT_EQ(rc, 0);
                        allocs = static_cast<uint32_t>(m.sizes.size());
                        ASSERT_GT(allocs, 1u);
                        want = tuples(rows, out);
                    } else if (rc == 0) {
                        EXPECT_EQ(flag, 4) << "only a bucket sort's block may fail without -503";
                        EXPECT_EQ(tuples(rows, out), want);
                    } else {
                        EXPECT_EQ(rc, -503);
                        failed++;
                    }
                    // Checked after success and failure alike, so an early return that forgot a
                    // block or a reservation is caught in the round where it happens.
                    EXPECT_TRUE(m.live.empty());
                    EXPECT_EQ(sort_get_global_sort_buf_free_size(), 4096.0);
                }
                // Each combination of settings has to show at least one -503; otherwise the
                // failing allocations would not have reached the error path.
                EXPECT_GT(failed, 0u);
            }
    sort_deinit_global_sort_buf();
}

// Comparators for explicit comparator arrays: INT values ordered by
// value / flag (the key flag must reach the comparator of its key), and the
// reverse of the value order.
int32_t cmp_int_div_flag(exec_env*, const void* a, const void* b, uint32_t flags)
{
    int32_t x, y;
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    // Flag 0 is read as 1 to avoid dividing by zero. With flag 3 the values 3, 4 and 5 all become
    // 1 and compare equal, so a wrong or missing flag changes both the order and the distinct
    // count.
    const auto d = static_cast<int32_t>(flags == 0 ? 1 : flags);
    x /= d;
    y /= d;
    return x < y ? -1 : (x > y ? 1 : 0);
}

int32_t cmp_int_reversed(exec_env*, const void* a, const void* b, uint32_t)
{
    int32_t x, y;
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    // Signs swapped against the normal order, so with an ascending key the larger value comes
    // first. Equality is still plain equality of the values.
    return x < y ? 1 : (x > y ? -1 : 0);
}

// Key columns borrowed through row maps (bdta3_sort_low with option bit 0
// and bdta3_sort_for_fins), and explicit key-flag and comparator arrays: the
// output is the input rows sorted by a reference that reads through the
// maps and applies each key's comparator with its flag; mode 2 keeps one
// row per distinct tuple.
TEST_F(SortTest, RandomRowMapsKeyFlagsAndComparators)
{
    std::mt19937 rng(1533);
    const int8_t letters[] = {'A', 'a', 'L', 'D', 'd', 'l'};
    sort_init_global_sort_buf(4096);
    for (int iter = 0; iter < 300; iter++) {
        const auto n_keys = static_cast<uint16_t>(1 + rng() % 3);
        const uint32_t n = rng() % 250;
        // More physical rows than the batch has logical ones, by 1 to 40. Column reads without a
        // map stay in range, and a map can point at rows beyond n.
        const uint32_t phys = n + 1 + rng() % 40;
        const int range = 1 + static_cast<int>(rng() % 12);
        std::vector<std::vector<Val>> pcols(n_keys, std::vector<Val>(phys));
        for (auto& c : pcols)
            for (auto& v : c)
                v = rng() % 6 == 0 ? Val() : Val(static_cast<int32_t>(rng() % range));
        bdta3* src = ints(pcols);
        bdta3* b = make(std::vector<uint16_t>(n_keys, 7), n == 0 ? 1 : n);
        b->n_rows = n;
        std::vector<std::vector<uint16_t>> maps(n_keys);
        // Attaching replaces each column's data pointer with that of src, so the batch's own
        // pointers are kept here to be put back after the sort.
        std::vector<bdta3_coldata*> own(n_keys);
        for (uint16_t k = 0; k < n_keys; k++) {
            own[k] = b->cols[k].data;
            if (rng() % 3 != 0) {
                // One entry more than n, so that a map is not empty even for n = 0. In this test
                // an empty vector means that the column has no map.
                maps[k].resize(n + 1);
                for (auto& p : maps[k])
                    p = static_cast<uint16_t>(rng() % phys);
            }
            bdta3_col_attach(b, k, &src->cols[k], maps[k].empty() ? nullptr : maps[k].data());
        }
        // The value the sort should see for logical row r: through the map when the column has
        // one, otherwise directly.
        auto val = [&](uint16_t k, uint32_t r) { return pcols[k][maps[k].empty() ? r : maps[k][r]]; };

        // 0: default comparators; 1: bdta3_sort_for_fins; 2: comparator and
        // key-flag arrays (no bucket sort: it orders by the type's values).
        const int variant = static_cast<int>(rng() % 3);
        // Mode is 0 or 2. bdta3_sort_for_fins takes no mode argument, so its variant expects all
        // rows back.
        const int32_t mode = variant == 1 ? 0 : static_cast<int32_t>((rng() & 1) * 2);
        const bool bucket = variant != 2 && (rng() & 1) != 0;
        std::vector<int8_t> orders;
        std::vector<uint16_t> flags, keys(n_keys);
        std::vector<dta_cmp_fn> cmps;
        for (uint16_t k = 0; k < n_keys; k++) {
            keys[k] = k;
            orders.push_back(letters[rng() % 6]);
            flags.push_back(static_cast<uint16_t>(1 + rng() % 3));
            cmps.push_back((rng() & 1) != 0 ? cmp_int_div_flag : cmp_int_reversed);
        }
        bdta3_host_sess s{};
        s.sort_flag = bucket ? 4 : 0;
        g_sess = &s;
        sort_update_global_sort_buf(rng() % 4 == 0 ? 0 : 4096);
        Rows rows = iota(n);
        std::shuffle(rows.begin(), rows.end(), rng);
        rows.resize(n == 0 ? 0 : n - rng() % (n / 4 + 1));
        const auto m = static_cast<uint32_t>(rows.size());
        const Rows input = rows;
        uint32_t out = 0;
        SCOPED_TRACE(testing::Message() << "iter " << iter << " keys " << n_keys << " variant " << variant
                                        << " mode " << mode << " bucket " << bucket << " m " << m);
        int32_t rc = 0;
        if (variant == 1)
            rc = bdta3_sort_for_fins(&env, mo(), b, m, rows.data(), n_keys, keys.data(), orders.data(), &out);
        else
            rc = bdta3_sort_low(&env, mo(), b, m, rows.data(), 1, 0, n_keys, keys.data(), orders.data(),
                                variant == 2 ? flags.data() : nullptr, mode, variant == 2 ? cmps.data() : nullptr,
                                &out, 1);
        g_sess = nullptr;
        // The borrowed columns are detached before the assert below, which leaves the test on
        // failure. Otherwise the batch would be torn down with its columns still pointing into
        // src.
        for (uint16_t k = 0; k < n_keys; k++) {
            b->cols[k].data = own[k];
            b->cols[k].row_map = nullptr;
            b->cols[k].attached = 0;
        }
        ASSERT_EQ(rc, 0);

        auto cmp_rows = [&](uint32_t x, uint32_t y) {
            for (uint16_t k = 0; k < n_keys; k++) {
                const Val vx = val(k, x), vy = val(k, y);
                if (!vx || !vy) {
                    if (!vx && !vy)
                        continue;
                    // No nulls-last array is passed in this test, so NULLs come first under every
                    // order letter.
                    return vx ? 1 : -1;
                }
                int32_t c = 0;
                if (variant == 2) {
                    // The comparator sees the value read through the map and the flag of its own
                    // key. A driver that passed another key's flag would break the order checked
                    // below.
                    c = cmps[k](&env, &*vx, &*vy, flags[k]);
                } else {
                    c = *vx < *vy ? -1 : (*vx > *vy ? 1 : 0);
                }
                if (c == 0)
                    continue;
                const bool desc = orders[k] == 'D' || orders[k] == 'd' || orders[k] == 'l';
                return desc ? -c : c;
            }
            return 0;
        };
        for (uint32_t i = 1; i < out; i++)
            ASSERT_LE(cmp_rows(rows[i - 1], rows[i]), mode == 2 ? -1 : 0) << i;
        if (mode == 2) {
            // Equality here is that of the comparators: under cmp_int_div_flag with flag 3 the
            // values 3 and 4 form one tuple, so the count can be lower than the number of
            // different stored values.
            uint32_t distinct = 0;
            for (uint32_t i = 0; i < m; i++) {
                bool seen = false;
                for (uint32_t j = 0; j < i && !seen; j++)
                    seen = cmp_rows(input[j], input[i]) == 0;
                distinct += seen ? 0 : 1;
            }
            EXPECT_EQ(out, distinct);
        }
        expect_rows_of_input(rows, input, out, mode == 2);
    }
    sort_update_global_sort_buf(4096);
    EXPECT_EQ(sort_get_global_sort_buf_free_size(), 4096.0);
    sort_deinit_global_sort_buf();
}

} // namespace rvi_t_bdta3_sort_test

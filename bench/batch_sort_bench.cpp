// The batch sort driver on 1 to 4 INTEGER keys (plain and distinct) against
// what a user would otherwise write: an index sort of the row numbers with
// std::sort (and pdqsort when its header is present) and a lexicographic
// comparator, and std::sort + std::unique for distinct.  Each run checks the
// order (and the distinct count) of what it timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "../tests/support/malloc_memobj.h"
#include "batch/bdta3.h"
#include "batch/bdta3_sort.h"
#include "batch/mem_quota.h"
#include "bench_check.h"

#if __has_include(<pdqsort.h>)
#include <pdqsort.h>
#define RVI_HAVE_PDQSORT 1
#endif

namespace {

// Sorts a list of row numbers by one to four integer columns, through the batch sort driver and
// through standard index sorts, and measures rows per second. One shared Data holds the keys
// twice, in the batch for the driver and in plain vectors for the peers' comparator and for the
// check. Each iteration starts from the row numbers in ascending order, and the last result is
// checked after timing ends.
constexpr uint32_t kRows = 65536;
constexpr uint16_t kMaxKeys = 4;

// kMaxKeys INTEGER columns; column k holds values in [0, 64 >> k) so that
// every key leaves runs for the next one.
struct Data {
    exec_env env{};
    rt_memobj mo = mallocmo::make();
    bdta3* b = nullptr;
    // The same values as the batch columns, indexed by column and then row. Both copies must be
    // filled alike, because the driver's result is judged against this one.
    std::vector<int32_t> vals[kMaxKeys];

    Data()
    {
        const uint16_t types[kMaxKeys] = {7, 7, 7, 7};
        b = bdta3_create_with_col_data(&env, &mo, kMaxKeys, types, kRows);
        BENCH_CHECK(b != nullptr);
        b->n_rows = kRows;
        std::mt19937 rng(7);
        for (uint16_t k = 0; k < kMaxKeys; k++) {
            vals[k].resize(kRows);
            // This holds because the loop below gives every row status 1; a NULL added there would
            // need the flag cleared.
            b->cols[k].all_not_null = 1;
            for (uint32_t r = 0; r < kRows; r++) {
                // The value ranges for columns 0 to 3 are 4096, 512, 64 and 8. With 65,536 rows,
                // about 16 share each value of column 0, so ties are left for the second key to
                // settle.
                vals[k][r] = static_cast<int32_t>(rng() % (4096u >> (3 * k)));
                memcpy(b->cols[k].data->values + 4u * r, &vals[k][r], 4);
                b->cols[k].data->status[r] = 1;
            }
        }
    }
    // The first differing column decides. With two keys, (5, 9) against (5, 3) ties on 5 and then
    // returns 1; columns from keys onward are ignored.
    int cmp(uint32_t x, uint32_t y, uint16_t keys) const
    {
        for (uint16_t k = 0; k < keys; k++)
            if (vals[k][x] != vals[k][y])
                return vals[k][x] < vals[k][y] ? -1 : 1;
        return 0;
    }
    // Comparing neighbours is enough because the order is transitive. The strict form also rejects
    // equal neighbours, which is what a distinct result must not contain.
    void check(const std::vector<uint32_t>& rows, uint32_t n, uint16_t keys, bool strict) const
    {
        for (uint32_t i = 1; i < n; i++)
            BENCH_CHECK(strict ? cmp(rows[i - 1], rows[i], keys) < 0 : cmp(rows[i - 1], rows[i], keys) <= 0);
    }
};

Data& data()
{
    // Built on the first call, which both runners make before their timed loops, and shared by
    // every later run.
    static Data d;
    return d;
}

void run_driver(benchmark::State& st, int32_t mode)
{
    Data& d = data();
    const auto keys = static_cast<uint16_t>(st.range(0));
    uint16_t cols[kMaxKeys] = {0, 1, 2, 3};
    int8_t orders[kMaxKeys] = {'A', 'A', 'A', 'A'};
    sort_init_global_sort_buf(4096);
    std::vector<uint32_t> rows(kRows);
    uint32_t out = 0;
    for (auto _ : st) {
        // The previous pass left the list sorted, so it is reset. The reset is timed here and in
        // index_sort alike, which keeps the comparison even.
        std::iota(rows.begin(), rows.end(), 0u);
        BENCH_CHECK(bdta3_sort_low(&d.env, &d.mo, d.b, kRows, rows.data(), 1, 0, keys, cols, orders, nullptr,
                                   mode, nullptr, &out, 2) == 0);
        benchmark::DoNotOptimize(rows.data());
    }
    d.check(rows, out, keys, mode == 2);
    sort_deinit_global_sort_buf();
    st.SetItemsProcessed(st.iterations() * kRows);
}

void BM_bdta3_sort(benchmark::State& st)
{
    run_driver(st, 0);
}
void BM_bdta3_sort_distinct(benchmark::State& st)
{
    run_driver(st, 2);
}

template <bool Pdq> void index_sort(benchmark::State& st, bool distinct)
{
    Data& d = data();
    const auto keys = static_cast<uint16_t>(st.range(0));
    std::vector<uint32_t> rows(kRows);
    uint32_t out = 0;
    auto less = [&](uint32_t x, uint32_t y) { return d.cmp(x, y, keys) < 0; };
    for (auto _ : st) {
        std::iota(rows.begin(), rows.end(), 0u);
#ifdef RVI_HAVE_PDQSORT
        if constexpr (Pdq)
            pdqsort(rows.begin(), rows.end(), less);
        else
#endif
            std::sort(rows.begin(), rows.end(), less);
        out = kRows;
        // std::unique drops only adjacent repeats, so it relies on the sort above. Rows with keys
        // 3, 3, 5 shrink to the first and third, and out becomes 2; entries past out have no
        // meaning.
        if (distinct)
            out = static_cast<uint32_t>(
                std::unique(rows.begin(), rows.end(),
                            [&](uint32_t x, uint32_t y) { return d.cmp(x, y, keys) == 0; }) -
                rows.begin());
        benchmark::DoNotOptimize(rows.data());
    }
    d.check(rows, out, keys, distinct);
    st.SetItemsProcessed(st.iterations() * kRows);
}

void BM_std_sort_index(benchmark::State& st)
{
    index_sort<false>(st, false);
}
void BM_std_sort_unique_index(benchmark::State& st)
{
    index_sort<false>(st, true);
}
#ifdef RVI_HAVE_PDQSORT
void BM_pdqsort_index(benchmark::State& st)
{
    index_sort<true>(st, false);
}
BENCHMARK(BM_pdqsort_index)->DenseRange(1, kMaxKeys);
#endif

// The range argument is the number of keys. It must stay within kMaxKeys, the size of the column,
// order and value arrays.
BENCHMARK(BM_bdta3_sort)->DenseRange(1, kMaxKeys);
BENCHMARK(BM_std_sort_index)->DenseRange(1, kMaxKeys);
BENCHMARK(BM_bdta3_sort_distinct)->DenseRange(1, kMaxKeys);
BENCHMARK(BM_std_sort_unique_index)->DenseRange(1, kMaxKeys);

} // namespace

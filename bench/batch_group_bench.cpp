// The group-end scan of a sorted INTEGER key column (bdta3_gen_group, one
// key and three keys) beside the plain loop a user would write over an
// int32 array: a group ends wherever the next value differs.  Groups of
// 1 (every row differs), 8 and 512 rows; every run's ends are checked
// against the plain loop's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_group.h"
#include "bench_check.h"
#include "../tests/support/malloc_memobj.h"

namespace {

// Sorted keys of n rows in groups of the size (key column k: value
// row / (size >> k), so later keys split the groups of earlier ones).
struct GroupData {
    rt_memobj mo = mallocmo::make();
    bdta3* batch = nullptr;
    std::vector<int32_t> plain; // key 0 as a plain array

    GroupData(uint32_t n, uint32_t size)
    {
        const uint16_t types[3] = {7, 7, 7};
        batch = bdta3_create_with_col_data(nullptr, &mo, 3, types, n);
        BENCH_CHECK(batch != nullptr);
        for (uint16_t c = 0; c < 3; c++) {
            const uint32_t width = size >> c == 0 ? 1 : size >> c;
            batch->cols[c].all_not_null = 0;
            for (uint32_t r = 0; r < n; r++) {
                const auto v = static_cast<int32_t>(r / width);
                batch->cols[c].data->status[r] = 1;
                memcpy(batch->cols[c].data->values + 4 * r, &v, 4);
                if (c == 0)
                    plain.push_back(v);
            }
        }
        batch->n_rows = n;
    }
    ~GroupData() { bdta3_free2(nullptr, &mo, batch); }
};

uint32_t plain_group_ends(const std::vector<int32_t>& v, uint32_t* ends)
{
    uint32_t n = 0;
    for (uint32_t p = 0; p + 1 < v.size(); p++)
        if (v[p + 1] != v[p])
            ends[n++] = p;
    ends[n++] = 0xFFFFFFFFu;
    return n;
}

void BM_plain_loop_group_ends_int(benchmark::State& state)
{
    GroupData d(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    std::vector<uint32_t> ends(d.plain.size());
    uint32_t count = 0;
    for (auto _ : state) {
        count = plain_group_ends(d.plain, ends.data());
        benchmark::DoNotOptimize(ends.data());
    }
    BENCH_CHECK(count == (d.plain.size() + state.range(1) - 1) / state.range(1));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void run_gen_group(benchmark::State& state, uint16_t n_keys)
{
    GroupData d(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    const sort2_equ_fn equs[3] = {sort2_equ_normal_cmp, sort2_equ_normal_cmp, sort2_equ_normal_cmp};
    const uint16_t keys[3] = {0, 1, 2};
    std::vector<uint32_t> ends(d.plain.size()), want(d.plain.size());
    uint32_t count = 0;
    for (auto _ : state) {
        BENCH_CHECK(bdta3_gen_group(nullptr, d.batch, equs, keys, n_keys, 0, ends.data(), &count, 0) == 0);
        benchmark::DoNotOptimize(ends.data());
    }
    // Each later key splits the groups of the one before, so the ends are
    // those of the last key used.
    std::vector<int32_t> last_key(d.plain.size());
    memcpy(last_key.data(), d.batch->cols[n_keys - 1].data->values, 4 * last_key.size());
    const uint32_t want_n = plain_group_ends(last_key, want.data());
    BENCH_CHECK(count == want_n);
    BENCH_CHECK(memcmp(ends.data(), want.data(), 4 * count) == 0);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_gen_group_one_key_int(benchmark::State& state)
{
    run_gen_group(state, 1);
}

void BM_gen_group_three_keys_int(benchmark::State& state)
{
    run_gen_group(state, 3);
}

} // namespace

BENCHMARK(BM_plain_loop_group_ends_int)->ArgsProduct({{8192}, {1, 8, 512}});
BENCHMARK(BM_gen_group_one_key_int)->ArgsProduct({{8192}, {1, 8, 512}});
BENCHMARK(BM_gen_group_three_keys_int)->ArgsProduct({{8192}, {1, 8, 512}});

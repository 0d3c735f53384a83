// The sorts of one key column against the sorts a user would otherwise pick:
// std::sort, std::stable_sort, pdqsort and Boost.Sort's spreadsort (when their
// headers are present), on the same INTEGER keys in the same sort items.
// Each run sorts a fresh copy and checks the result is in key order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "batch/bdta3_sort_col.h"
#include "batch/mem_quota.h"
#include "bench_check.h"
#include "../tests/support/malloc_memobj.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#if __has_include(<pdqsort.h>)
#include <pdqsort.h>
#define RVI_HAVE_PDQSORT 1
#endif
#if __has_include(<boost/sort/spreadsort/integer_sort.hpp>)
#include <boost/sort/spreadsort/integer_sort.hpp>
#define RVI_HAVE_SPREADSORT 1
#endif

namespace {

// Measures several ways of sorting the same items by one integer key, over four arrangements of
// the input. make_keys produces the keys, run wraps them in items that point back at them, and
// each benchmark passes run a lambda that sorts the items in place. run restores the unsorted
// items before every pass, outside the timing, and checks the order of the last pass.
enum Shape { kUniform, kFew, kSorted, kReversed };

// The generator is seeded afresh on each call, so every algorithm gets identical keys for the same
// size and shape. With n = 10000, kFew repeats each of its 16 values about 625 times, and the
// default case counts down from 10000 to 1.
std::vector<int32_t> make_keys(int64_t n, int64_t shape)
{
    std::vector<int32_t> k(static_cast<size_t>(n));
    std::mt19937 rng(42);
    for (int64_t i = 0; i < n; i++) {
        switch (shape) {
        case kUniform: k[i] = static_cast<int32_t>(rng() % 100000); break;
        case kFew: k[i] = static_cast<int32_t>(rng() % 16); break;
        case kSorted: k[i] = static_cast<int32_t>(i); break;
        default: k[i] = static_cast<int32_t>(n - i); break;
        }
    }
    return k;
}

// An item holds a pointer to its key, not the key itself, so the key vector in run must stay alive
// and unresized while items are in use.
int32_t key(const bdta3_sort_item& it)
{
    int32_t v;
    memcpy(&v, it.value, 4);
    return v;
}

struct Setup {
    Setup()
    {
        sort_init_global_sort_buf(1024);
        ini_set_value(INI_P_SORT_OPT_SIZE, 16);
    }
};

template <typename Sort> void run(benchmark::State& state, Sort sort)
{
    // Each lambda has its own type and so its own instantiation of run. This static is therefore
    // set up once per benchmark function, not once for the program.
    static Setup setup;
    std::vector<int32_t> keys = make_keys(state.range(0), state.range(1));
    std::vector<bdta3_sort_item> base(keys.size()), items;
    for (uint32_t i = 0; i < keys.size(); i++)
        base[i] = {&keys[i], i, 1};
    for (auto _ : state) {
        // Without the fresh copy, every pass after the first would sort input already in order;
        // the pause keeps the copying out of the result.
        state.PauseTiming();
        items = base;
        state.ResumeTiming();
        sort(items);
        benchmark::DoNotOptimize(items.data());
    }
    BENCH_CHECK(std::is_sorted(items.begin(), items.end(),
                               [](const bdta3_sort_item& a, const bdta3_sort_item& b) { return key(a) < key(b); }));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Only keys are compared, so std::sort may reorder equal items while std::stable_sort keeps them
// in row order. The check in run accepts both.
bool item_less(const bdta3_sort_item& a, const bdta3_sort_item& b)
{
    return key(a) < key(b);
}

void BM_sort_col_count_or_heap(benchmark::State& state)
{
    rt_memobj mo_obj = mallocmo::make();
    rt_memobj* mo = &mo_obj;
    // The lambda captures the pointer by value; the object it points to lives in this function's
    // frame and outlasts the whole run.
    run(state, [mo](std::vector<bdta3_sort_item>& it) {
        bdta3_sort_col(nullptr, mo, 7, static_cast<uint32_t>(it.size()), it.data(), nullptr, sort2_cmp_simple_int,
                       'A', 0);
    });
}

void BM_heap_sort_col(benchmark::State& state)
{
    run(state, [](std::vector<bdta3_sort_item>& it) {
        bdta3_heap_sort_col(nullptr, static_cast<uint32_t>(it.size()), it.data(), nullptr, sort2_cmp_simple_int, 'A',
                            0);
    });
}

void BM_count_sort_col_int(benchmark::State& state)
{
    rt_memobj mo_obj = mallocmo::make();
    rt_memobj* mo = &mo_obj;
    run(state, [mo](std::vector<bdta3_sort_item>& it) {
        // The return value must be 1 for every size and shape registered below, or the check
        // fails.
        BENCH_CHECK(bdta3_count_sort_col_int(nullptr, mo, 7, static_cast<uint32_t>(it.size()), it.data(), 'A') == 1);
    });
}

void BM_std_sort(benchmark::State& state)
{
    run(state, [](std::vector<bdta3_sort_item>& it) { std::sort(it.begin(), it.end(), item_less); });
}

void BM_std_stable_sort(benchmark::State& state)
{
    run(state, [](std::vector<bdta3_sort_item>& it) { std::stable_sort(it.begin(), it.end(), item_less); });
}

#ifdef RVI_HAVE_PDQSORT
void BM_pdqsort(benchmark::State& state)
{
    run(state, [](std::vector<bdta3_sort_item>& it) { pdqsort(it.begin(), it.end(), item_less); });
}
#endif

#ifdef RVI_HAVE_SPREADSORT
void BM_spreadsort_integer(benchmark::State& state)
{
    struct Shift {
        // Spreadsort buckets items by the shifted key, so the shift must never contradict
        // item_less. With offset 4, keys 1000 and 1010 give 62 and 63, in the same order as the
        // keys.
        int32_t operator()(const bdta3_sort_item& x, unsigned offset) const { return key(x) >> offset; }
    };
    run(state, [](std::vector<bdta3_sort_item>& it) {
        boost::sort::spreadsort::integer_sort(it.begin(), it.end(), Shift(), item_less);
    });
}
#endif

// Registers eight runs per benchmark, two sizes by four shapes. The argument order must match run,
// which reads the size first and the shape second.
void shapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"n", "shape"});
    for (int64_t n : {10000, 65534})
        for (int64_t s : {kUniform, kFew, kSorted, kReversed})
            b->Args({n, s});
}

} // namespace

BENCHMARK(BM_sort_col_count_or_heap)->Apply(shapes);
BENCHMARK(BM_heap_sort_col)->Apply(shapes);
BENCHMARK(BM_count_sort_col_int)->Apply(shapes);
BENCHMARK(BM_std_sort)->Apply(shapes);
BENCHMARK(BM_std_stable_sort)->Apply(shapes);
#ifdef RVI_HAVE_PDQSORT
BENCHMARK(BM_pdqsort)->Apply(shapes);
#endif
#ifdef RVI_HAVE_SPREADSORT
BENCHMARK(BM_spreadsort_integer)->Apply(shapes);
#endif

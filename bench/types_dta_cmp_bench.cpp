// The value-cell comparators inside std::sort: 1M cells sorted through the
// comparator the table gives for their type (dta_cmp_fun_search), against
// std::sort of the same values as a native array (int32_t, double, strings
// by byte order), the peer a user would pick.  Both sides sort a fresh copy
// of the same random input per iteration (the copy is timed on both sides);
// each run checks its order against the native sort of the input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_check.h"
#include "types/dop.h"
#include "types/dta_cmp_fun.h"

namespace {

constexpr size_t kCells = 1 << 20;

// The input of one type: the cells and the same values natively.
struct IntInput {
    std::vector<dop_data> cells;
    std::vector<int32_t> native, sorted;
    IntInput() : cells(kCells), native(kCells)
    {
        std::mt19937 rng(1);
        for (size_t i = 0; i < kCells; i++) {
            native[i] = static_cast<int32_t>(rng());
            cells[i].i.status = DOP_VALUE;
            cells[i].i.v = native[i];
        }
        sorted = native;
        std::sort(sorted.begin(), sorted.end());
    }
};

struct DoubleInput {
    std::vector<dop_data> cells;
    std::vector<double> native, sorted;
    DoubleInput() : cells(kCells), native(kCells)
    {
        std::mt19937 rng(2);
        std::uniform_real_distribution<double> d(-1e6, 1e6);
        for (size_t i = 0; i < kCells; i++) {
            native[i] = d(rng);
            cells[i].d.status = DOP_VALUE;
            cells[i].d.v = native[i];
        }
        sorted = native;
        std::sort(sorted.begin(), sorted.end());
    }
};

// Strings of min..max bytes over a 26-letter alphabet; long ones share a
// 40-byte prefix so the comparison runs deep.
struct StrInput {
    std::vector<std::string> text;
    std::vector<dop_data> cells;
    std::vector<std::string_view> native, sorted;
    StrInput(uint32_t min, uint32_t max) : text(kCells), cells(kCells), native(kCells)
    {
        std::mt19937 rng(3 + min);
        for (size_t i = 0; i < kCells; i++) {
            const uint32_t len = min + static_cast<uint32_t>(rng() % (max - min + 1));
            std::string s(len, 'a');
            for (uint32_t k = len > 48 ? 40 : 0; k < len; k++)
                s[k] = static_cast<char>('a' + rng() % 26);
            text[i] = std::move(s);
            native[i] = text[i];
            nstr& v = cells[i].str;
            v.status = DOP_VALUE;
            v.len = len;
            v.n_blanks = 0;
            v.owner = nullptr;
            // Short values inline, long ones borrowing the text's bytes.
            if (len <= NSTR_INLINE) {
                memcpy(v.buf, text[i].data(), len);
                v.data = v.buf;
            } else {
                v.data = text[i].data();
            }
        }
        sorted = native;
        std::sort(sorted.begin(), sorted.end());
    }
};

const IntInput& ints()
{
    static const IntInput in;
    return in;
}

const DoubleInput& doubles()
{
    static const DoubleInput in;
    return in;
}

const StrInput& short_strs()
{
    static const StrInput in(8, 48);
    return in;
}

const StrInput& long_strs()
{
    static const StrInput in(49, 120);
    return in;
}

// Sorts pointers to the cells through the table's comparator.
template <typename Input, typename Value>
void sort_cells(benchmark::State& state, const Input& in, uint16_t type, uint32_t flags, Value value)
{
    const dta_cmp_fn cmp = dta_cmp_fun_search(type);
    BENCH_CHECK(cmp != nullptr);
    exec_env env{};
    std::vector<const dop_data*> base(kCells), work;
    for (size_t i = 0; i < kCells; i++)
        base[i] = &in.cells[i];
    for (auto _ : state) {
        work = base;
        std::sort(work.begin(), work.end(),
                  [&](const dop_data* a, const dop_data* b) { return cmp(&env, a, b, flags) < 0; });
        benchmark::DoNotOptimize(work.data());
    }
    for (size_t i = 0; i < kCells; i += 997)
        BENCH_CHECK(value(work[i]) == in.sorted[i]);
    BENCH_CHECK(value(work.back()) == in.sorted.back());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCells));
}

template <typename Input> void sort_native(benchmark::State& state, const Input& in)
{
    auto work = in.native;
    for (auto _ : state) {
        work = in.native;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
    BENCH_CHECK(work == in.sorted);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCells));
}

std::string_view str_of(const dop_data* c)
{
    return {rvi::types::nstr_bytes(&c->str), c->str.len};
}

void BM_std_sort_1M_int_cells_dta_cmp_int(benchmark::State& state)
{
    sort_cells(state, ints(), NTYPE_INT, 0, [](const dop_data* c) { return c->i.v; });
}

void BM_std_sort_1M_int32_native(benchmark::State& state)
{
    sort_native(state, ints());
}

void BM_std_sort_1M_double_cells_dta_cmp_double(benchmark::State& state)
{
    sort_cells(state, doubles(), NTYPE_DOUBLE, 0, [](const dop_data* c) { return c->d.v; });
}

void BM_std_sort_1M_double_native(benchmark::State& state)
{
    sort_native(state, doubles());
}

void BM_std_sort_1M_str_upto48_cells_dta_cmp_str_bytes(benchmark::State& state)
{
    sort_cells(state, short_strs(), NTYPE_VARCHAR, 0x100, str_of);
}

void BM_std_sort_1M_str_upto48_string_view_memcmp(benchmark::State& state)
{
    sort_native(state, short_strs());
}

void BM_std_sort_1M_str_over48_cells_dta_cmp_str_bytes(benchmark::State& state)
{
    sort_cells(state, long_strs(), NTYPE_VARCHAR, 0x100, str_of);
}

void BM_std_sort_1M_str_over48_string_view_memcmp(benchmark::State& state)
{
    sort_native(state, long_strs());
}

BENCHMARK(BM_std_sort_1M_int_cells_dta_cmp_int)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_sort_1M_int32_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_sort_1M_double_cells_dta_cmp_double)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_sort_1M_double_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_sort_1M_str_upto48_cells_dta_cmp_str_bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_sort_1M_str_upto48_string_view_memcmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_sort_1M_str_over48_cells_dta_cmp_str_bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_sort_1M_str_over48_string_view_memcmp)->Unit(benchmark::kMillisecond);

} // namespace

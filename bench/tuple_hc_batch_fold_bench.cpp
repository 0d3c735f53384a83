// Batch key folds (hc_batch_calc_fold, shift mode) over 10,000-row batches
// of 1 to 4 BIGINT key columns (rows/s), beside what a user would write:
// std::hash of each key combined per row with the usual hash_combine step.
// Each run checks the key folds against the per-row combination of the
// column folds worked out here.
//
// The quality rows time the same call over data sets whose folds collide by
// rule (the int64 low word, the decimal word sums, the linear fold of small
// integers and of timestamps) and report the longest chain and the buckets
// used in a table of 10,007 buckets (fold mod 10,007): the collision cost of
// folds that must stay as they are, since stored partitions depend on them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "bench_check.h"
#include "calc/date_value.h"
#include "calc/dec_conv.h"
#include "tuple/hc_batch_fold.h"

namespace {

constexpr uint32_t kRows = 10000;
constexpr uint32_t kBuckets = 10007; // prime
constexpr uint32_t P = 16777619u;

// A memory object over malloc for the scratch folds of batches above 1,000
// rows (one area per call).
void* mo_alloc(void*, void*, uint32_t len, const char*, int32_t)
{
    return std::malloc(len);
}
void mo_free(void*, void*, void* p)
{
    std::free(p);
}
rt_memobj* malloc_mo()
{
    static int target;
    static rt_memobj mo = [] {
        rt_memobj m{};
        m.alloc = mo_alloc;
        m.free = mo_free;
        m.target = &target;
        return m;
    }();
    return &mo;
}

// A batch built by hand: column entries over caller-owned elements.
struct Batch {
    std::vector<std::vector<uint8_t>> vals;
    std::vector<std::vector<uint8_t>> status;
    std::vector<bdta3_coldata> data;
    std::vector<bdta3_col> cols;
    std::vector<uint16_t> types;
    bdta3 b{};

    Batch(uint16_t n, uint32_t stride) : vals(n), status(n), data(n), cols(n), types(n, 8)
    {
        for (uint16_t c = 0; c < n; c++) {
            vals[c].assign(static_cast<size_t>(stride) * kRows, 0);
            status[c].assign(kRows, 1);
            data[c].elem_size = static_cast<int16_t>(stride);
            data[c].capacity = kRows;
            data[c].values = vals[c].data();
            data[c].status = status[c].data();
            cols[c].all_not_null = 1;
            cols[c].data = &data[c];
        }
        b.n_cols = n;
        b.n_rows = kRows;
        b.types = types.data();
        b.cols = cols.data();
    }
    template <class T>
    void put(uint16_t c, uint32_t row, const T& v)
    {
        std::memcpy(vals[c].data() + row * static_cast<size_t>(data[c].elem_size), &v, sizeof v);
    }
};

Batch random_bigints(uint16_t n)
{
    Batch b(n, 8);
    uint64_t x = 88172645463325252ull;
    for (uint16_t c = 0; c < n; c++)
        for (uint32_t i = 0; i < kRows; i++) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            b.put(c, i, static_cast<int64_t>(x));
        }
    return b;
}

// The shift-mode combination of the columns' low words.
void check_bigint_folds(const Batch& b, const std::vector<uint32_t>& out)
{
    for (uint32_t i = 0; i < kRows; i++) {
        uint32_t h = 0;
        for (uint16_t c = 0; c < b.b.n_cols; c++) {
            uint32_t w;
            std::memcpy(&w, b.vals[c].data() + 8 * static_cast<size_t>(i), 4);
            h = c == 0 ? w : h * P ^ w;
        }
        BENCH_CHECK(out[i] == h);
    }
}

// Times hc_batch_calc_fold over every column of b; the last folds.
std::vector<uint32_t> time_folds(benchmark::State& state, exec_env* env, const Batch& b,
                                 const std::vector<bfd_fold_fn>& f)
{
    std::vector<uint32_t> out(kRows);
    for (auto _ : state) {
        int32_t code = 1;
        hc_batch_calc_fold(env, malloc_mo(), &b.b, 0, nullptr, f.data(), out.data(), &code);
        BENCH_CHECK(code == 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    return out;
}

void BM_hc_batch_calc_fold_bigint_keys(benchmark::State& state)
{
    const auto n = static_cast<uint16_t>(state.range(0));
    Batch b = random_bigints(n);
    std::vector<bfd_fold_fn> f(n, bfd_int64);
    exec_env env{};
    const std::vector<uint32_t> out = time_folds(state, &env, b, f);
    check_bigint_folds(b, out);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_hc_batch_calc_fold_bigint_keys)->DenseRange(1, 4);

// The peer: std::hash per key, combined row by row with hash_combine.
void BM_std_hash_combine_bigint_keys(benchmark::State& state)
{
    const auto n = static_cast<uint16_t>(state.range(0));
    Batch b = random_bigints(n);
    std::vector<size_t> out(kRows);
    const std::hash<int64_t> hs;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRows; i++) {
            size_t h = 0;
            for (uint16_t c = 0; c < n; c++) {
                int64_t v;
                std::memcpy(&v, b.vals[c].data() + 8 * static_cast<size_t>(i), 8);
                h ^= hs(v) + 0x9e3779b9 + (h << 6) + (h >> 2);
            }
            out[i] = h;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    int64_t v0;
    std::memcpy(&v0, b.vals[0].data(), 8);
    BENCH_CHECK(n != 1 || out[0] == (hs(v0) + 0x9e3779b9));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_std_hash_combine_bigint_keys)->DenseRange(1, 4);

// ---- quality: longest chain in a prime-sized table ----

enum Set : int64_t { bigint_2_32, decimals, small_pairs, seconds };

Batch quality_set(Set s, std::vector<bfd_fold_fn>* f)
{
    switch (s) {
    case bigint_2_32: { // multiples of 2^32: every low word is 0
        Batch b(1, 8);
        for (uint32_t i = 0; i < kRows; i++) b.put(0, i, static_cast<int64_t>(i) << 32);
        *f = {bfd_int64};
        return b;
    }
    case decimals: { // 1 .. 10^4
        Batch b(1, sizeof(xdec));
        for (uint32_t i = 0; i < kRows; i++) {
            xdec d;
            BENCH_CHECK(xdec_from_int64(&d, i + 1, 255) == 0);
            b.put(0, i, d);
        }
        *f = {bfd_dec};
        return b;
    }
    case small_pairs: { // (a, b), both 0 .. 99
        Batch b(2, 4);
        for (uint32_t i = 0; i < kRows; i++) {
            b.put(0, i, static_cast<int32_t>(i / 100));
            b.put(1, i, static_cast<int32_t>(i % 100));
        }
        *f = {bfd_l4, bfd_l4};
        return b;
    }
    case seconds: { // one timestamp a second from 2026-01-01 00:00:00
        Batch b(1, sizeof(zvtime));
        for (uint32_t i = 0; i < kRows; i++) {
            zvtime t;
            zvtime_encode_without_check(&t, 2026, 1, 1 + static_cast<int32_t>(i / 86400),
                                        static_cast<int32_t>(i / 3600 % 24), static_cast<int32_t>(i / 60 % 60),
                                        static_cast<int32_t>(i % 60), 0, ZVTIME_TZ_NONE);
            b.put(0, i, t);
        }
        *f = {bfd_datetime};
        return b;
    }
    }
    return Batch(0, 1);
}

void BM_hc_batch_calc_fold_quality(benchmark::State& state)
{
    std::vector<bfd_fold_fn> f;
    Batch b = quality_set(static_cast<Set>(state.range(0)), &f);
    exec_env env{};
    const std::vector<uint32_t> out = time_folds(state, &env, b, f);
    // The result is the per-row combination of the columns' own folds.
    std::vector<std::vector<uint32_t>> col(f.size(), std::vector<uint32_t>(kRows));
    for (size_t c = 0; c < f.size(); c++) BENCH_CHECK(f[c](&env, &b.cols[c], kRows, col[c].data()) == 0);
    std::vector<uint32_t> chain(kBuckets);
    for (uint32_t i = 0; i < kRows; i++) {
        uint32_t h = col[0][i];
        for (size_t c = 1; c < f.size(); c++) h = h * P ^ col[c][i];
        BENCH_CHECK(out[i] == h);
        chain[h % kBuckets]++;
    }
    state.counters["longest_chain"] = *std::max_element(chain.begin(), chain.end());
    state.counters["buckets_used"] =
        static_cast<double>(std::count_if(chain.begin(), chain.end(), [](uint32_t n) { return n != 0; }));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_hc_batch_calc_fold_quality)
    ->Arg(bigint_2_32)
    ->Arg(decimals)
    ->Arg(small_pairs)
    ->Arg(seconds)
    ->ArgName("set_bigint2_32_dec_pairs_seconds");

} // namespace

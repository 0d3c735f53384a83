// Batch hash folds over 10,000-row columns (rows/s), with std::hash and, when
// xxhash is present, XXH32 and XXH3 over the same values as speed references.  Each run checks its output against the
// fold rule worked out here (copies, low words, FNV-1a, the calc zone fold).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "bench_check.h"
#include "bench_time.h"

#if defined(RVI_HAVE_XXHASH)
#include <xxhash.h>
#endif

#include "calc/date_cmp.h"
#include "calc/date_value.h"
#include "tuple/bfd_fold.h"

namespace {

constexpr uint32_t kRows = 10000;

uint32_t ref_fnv(const uint8_t* b, uint32_t n)
{
    while (n > 0 && b[n - 1] == 0x20) n--;
    if (n == 0) return 0;
    if (n == 2) return b[0] | b[1] << 8;
    uint32_t h = 0;
    for (uint32_t i = 0; i < n; i++) h = (h ^ b[i]) * 16777619u;
    return h;
}

struct Column {
    std::vector<uint8_t> vals;
    std::vector<uint8_t> status;
    bdta3_coldata d{};
    bdta3_col c{};
    Column(uint32_t stride, bool nulls) : vals(static_cast<size_t>(stride) * kRows), status(kRows, 1)
    {
        uint64_t x = 88172645463325252ull;
        for (uint32_t i = 0; i < kRows; i++) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            uint8_t* e = vals.data() + static_cast<size_t>(i) * stride;
            if (stride == 13) {
                zvtime v;
                zvtime_encode_without_check(&v, 1900 + static_cast<int>(x % 200), 1 + static_cast<int>(x % 12),
                                            1 + static_cast<int>(x % 28), static_cast<int>(x % 24),
                                            static_cast<int>(x % 60), static_cast<int>(x % 59),
                                            static_cast<int32_t>(x % 1000000000),
                                            static_cast<int16_t>(static_cast<int>(x % 1500) - 700));
                std::memcpy(e, &v, 13);
            } else if (stride == 8 && i % 2 == 0) {
                const double dv = static_cast<double>(static_cast<int64_t>(x)) / 1e6;
                std::memcpy(e, &dv, 8);
            } else {
                std::memcpy(e, &x, stride);
            }
            if (nulls && i % 10 == 3) status[i] = 0;
        }
        d.elem_size = static_cast<int16_t>(stride);
        d.capacity = kRows;
        d.values = vals.data();
        d.status = status.data();
        c.all_not_null = nulls ? 0 : 1;
        c.data = &d;
    }
};

template <class Check>
void run(benchmark::State& state, bfd_fold_fn f, uint32_t stride, Check check)
{
    Column col(stride, state.range(0) != 0);
    std::vector<uint32_t> out(kRows);
    for (auto _ : state) {
        BENCH_CHECK(f(nullptr, &col.c, kRows, out.data()) == 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    for (uint32_t i = 0; i < kRows; i += 97) {
        const uint8_t* e = col.vals.data() + static_cast<size_t>(i) * stride;
        if (col.status[i] != 1 && col.c.all_not_null == 0) continue;
        BENCH_CHECK(out[i] == check(e));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

uint32_t le32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void BM_bfd_l4(benchmark::State& s) { run(s, bfd_l4, 4, le32); }
void BM_bfd_int64(benchmark::State& s) { run(s, bfd_int64, 8, le32); }
void BM_bfd_double(benchmark::State& s)
{
    run(s, bfd_double, 8, [](const uint8_t* p) {
        double x;
        std::memcpy(&x, p, 8);
        if (x <= 1e-15 && x >= -1e-15) return 0u;
        uint64_t b;
        std::memcpy(&b, p, 8);
        return static_cast<uint32_t>(b) + static_cast<uint32_t>(b >> 32);
    });
}
void BM_bfd_l4_fnv1a(benchmark::State& s) { run(s, bfd_l4_fnv1a, 4, [](const uint8_t* p) { return ref_fnv(p, 4); }); }
void BM_bfd_int64_fnv1a(benchmark::State& s)
{
    run(s, bfd_int64_fnv1a, 8, [](const uint8_t* p) { return ref_fnv(p, 8); });
}
void BM_bfd_datetime(benchmark::State& s)
{
    run(s, bfd_datetime, 13, [](const uint8_t* p) {
        return (p[6] + p[3]) | p[5] << 6 | p[4] << 12 | p[3] << 17 | p[2] << 22 | (p[0] & 7u) << 26 |
               static_cast<uint32_t>(p[7]) << 29;
    });
}
uint32_t tz_fold(const uint8_t* p)
{
    zvtime v;
    std::memcpy(&v, p, 13);
    return static_cast<uint32_t>(zvtime_datetime_tz_get_hash_fold(v));
}
void BM_bfd_datetime_with_tz(benchmark::State& s) { run(s, bfd_datetime_with_tz, 13, tz_fold); }
void BM_bfd_datetime_fnv1a(benchmark::State& s)
{
    // Year to seconds as stored, then the microseconds in three bytes.
    run(s, bfd_datetime_fnv1a, 13, [](const uint8_t* p) {
        uint8_t b[10];
        std::memcpy(b, p, 7);
        const uint32_t ns = p[7] | p[8] << 8 | p[9] << 16 | static_cast<uint32_t>(p[12]) << 24;
        const uint32_t us = ns / 1000;
        b[7] = static_cast<uint8_t>(us), b[8] = static_cast<uint8_t>(us >> 8), b[9] = static_cast<uint8_t>(us >> 16);
        return ref_fnv(b, 10);
    });
}

// The reference: std::hash over the same 64-bit values, into 32-bit words.
void BM_std_hash_int64(benchmark::State& state)
{
    Column col(8, false);
    std::vector<uint32_t> out(kRows);
    std::vector<int64_t> v(kRows);
    std::memcpy(v.data(), col.vals.data(), kRows * 8);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRows; i++) out[i] = static_cast<uint32_t>(std::hash<int64_t>{}(v[i]));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    BENCH_CHECK(out[5] == static_cast<uint32_t>(std::hash<int64_t>{}(v[5])));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

#if defined(RVI_HAVE_XXHASH)
// XXH32 of eight bytes, seed 0, worked out from the algorithm's short-input
// path, so the row checks the library as well as the loop.
uint32_t ref_xxh32_8(const uint8_t* p)
{
    constexpr uint32_t P2 = 0x85EBCA77u, P3 = 0xC2B2AE3Du, P4 = 0x27D4EB2Fu, P5 = 0x165667B1u;
    uint32_t h = P5 + 8u;
    for (int k = 0; k < 2; k++) {
        h += le32(p + 4 * k) * P3;
        h = ((h << 17) | (h >> 15)) * P4;
    }
    h ^= h >> 15, h *= P2, h ^= h >> 13, h *= P3, h ^= h >> 16;
    return h;
}

// The references: XXH32 and XXH3 (64-bit, low word kept) over the same 64-bit
// values, one call per row as a fold would make it.
void BM_xxh32_int64(benchmark::State& state)
{
    BENCH_CHECK(XXH32("", 0, 0) == 0x02CC5D05u);
    Column col(8, false);
    std::vector<uint32_t> out(kRows);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRows; i++) out[i] = XXH32(col.vals.data() + static_cast<size_t>(i) * 8, 8, 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    for (uint32_t i = 0; i < kRows; i += 97) BENCH_CHECK(out[i] == ref_xxh32_8(col.vals.data() + static_cast<size_t>(i) * 8));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

void BM_xxh3_int64(benchmark::State& state)
{
    BENCH_CHECK(XXH3_64bits("", 0) == 0x2D06800538D394C2ull);
    Column col(8, false);
    std::vector<uint32_t> out(kRows);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRows; i++)
            out[i] = static_cast<uint32_t>(XXH3_64bits(col.vals.data() + static_cast<size_t>(i) * 8, 8));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    for (uint32_t i = 0; i < kRows; i += 97)
        BENCH_CHECK(out[i] == static_cast<uint32_t>(XXH3_64bits(col.vals.data() + static_cast<size_t>(i) * 8, 8)));
    // Distinct values give distinct hashes on this sample (a constant output would pass the line above).
    BENCH_CHECK(out[0] != out[1] && out[1] != out[2]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
#endif

// bfd_int64 over 1M 8-byte integers without NULLs, beside the loop a host
// would write (the low word of each value) on the same data, both timed in
// each iteration as bench_time.h says: the iteration time is the fold's, the
// counters give the loop's time and fold / loop.  Both outputs are checked
// equal.
void BM_bfd_int64_vs_loop_1M(benchmark::State& state)
{
    constexpr uint32_t kBig = 1u << 20;
    std::vector<int64_t> v(kBig);
    uint64_t x = 88172645463325252ull;
    for (int64_t& e : v) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        e = static_cast<int64_t>(x);
    }
    std::vector<uint8_t> status(kBig, 1);
    bdta3_coldata d{};
    d.elem_size = 8;
    d.capacity = kBig;
    d.values = reinterpret_cast<uint8_t*>(v.data());
    d.status = status.data();
    bdta3_col c{};
    c.all_not_null = 1;
    c.data = &d;
    std::vector<uint32_t> out(kBig), peer(kBig);
    auto fold = [&] {
        BENCH_CHECK(bfd_int64(nullptr, &c, kBig, out.data()) == 0);
        benchmark::ClobberMemory();
    };
    auto loop = [&] {
        const int64_t* in = v.data();
        uint32_t* o = peer.data();
        for (uint32_t i = 0; i < kBig; i++) o[i] = static_cast<uint32_t>(in[i]);
        benchmark::ClobberMemory();
    };
    double fold_s = 0, peer_s = 0;
    for (auto _ : state) {
        const double f = bench_timed_passes(fold, 8);
        peer_s += bench_timed_passes(loop, 8);
        fold_s += f;
        state.SetIterationTime(f);
    }
    BENCH_CHECK(out == peer);
    state.counters["loop_ms"] = peer_s * 1e3 / static_cast<double>(state.iterations());
    state.counters["fold/loop"] = fold_s / peer_s;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBig);
}
BENCHMARK(BM_bfd_int64_vs_loop_1M)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_bfd_l4)->Arg(0)->Arg(1);
BENCHMARK(BM_bfd_int64)->Arg(0)->Arg(1);
BENCHMARK(BM_bfd_double)->Arg(0)->Arg(1);
BENCHMARK(BM_bfd_l4_fnv1a)->Arg(0)->Arg(1);
BENCHMARK(BM_bfd_int64_fnv1a)->Arg(0)->Arg(1);
BENCHMARK(BM_bfd_datetime)->Arg(0)->Arg(1);
BENCHMARK(BM_bfd_datetime_with_tz)->Arg(0)->Arg(1);
BENCHMARK(BM_bfd_datetime_fnv1a)->Arg(0)->Arg(1);
BENCHMARK(BM_std_hash_int64);
#if defined(RVI_HAVE_XXHASH)
BENCHMARK(BM_xxh32_int64);
BENCHMARK(BM_xxh3_int64);
#endif

} // namespace

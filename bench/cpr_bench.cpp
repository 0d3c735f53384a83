#include "cpr/cpr.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<uint8_t> sample(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        /* half text-like repeats, half noise */
        v[i] = (i / 64) % 2 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>("row value "[i % 10]);
    }
    return v;
}

struct Loaded {
    Loaded() { cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY); }
};

void BM_cpr_zlib_compress(benchmark::State& st)
{
    static Loaded l;
    auto src = sample(static_cast<size_t>(st.range(0)));
    std::vector<uint8_t> dst(src.size() * 2 + 128);
    for (auto _ : st) {
        uint32_t n = static_cast<uint32_t>(dst.size());
        benchmark::DoNotOptimize(cpr_compress(dst.data(), &n, src.data(), static_cast<uint32_t>(src.size())));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_cpr_zlib_uncompress(benchmark::State& st)
{
    static Loaded l;
    auto src = sample(static_cast<size_t>(st.range(0)));
    std::vector<uint8_t> packed(src.size() * 2 + 128), out(src.size());
    uint32_t pn = static_cast<uint32_t>(packed.size());
    cpr_compress(packed.data(), &pn, src.data(), static_cast<uint32_t>(src.size()));
    for (auto _ : st) {
        uint32_t n = static_cast<uint32_t>(out.size());
        benchmark::DoNotOptimize(cpr_uncompress(out.data(), &n, packed.data(), pn));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_cpr_snappy_compress(benchmark::State& st)
{
    static Loaded l;
    auto src = sample(static_cast<size_t>(st.range(0)));
    std::vector<uint8_t> dst(cpr_snpy_max_compressed_length(static_cast<uint32_t>(src.size())));
    for (auto _ : st) {
        uint32_t n = static_cast<uint32_t>(dst.size());
        benchmark::DoNotOptimize(cpr_snpy_compress(src.data(), static_cast<uint32_t>(src.size()), dst.data(), &n));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_cpr_snappy_uncompress(benchmark::State& st)
{
    static Loaded l;
    auto src = sample(static_cast<size_t>(st.range(0)));
    std::vector<uint8_t> packed(cpr_snpy_max_compressed_length(static_cast<uint32_t>(src.size()))), out(src.size());
    uint32_t pn = static_cast<uint32_t>(packed.size());
    cpr_snpy_compress(src.data(), static_cast<uint32_t>(src.size()), packed.data(), &pn);
    for (auto _ : st) {
        uint32_t n = static_cast<uint32_t>(out.size());
        benchmark::DoNotOptimize(cpr_snpy_uncompress(packed.data(), pn, out.data(), &n));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

} // namespace

BENCHMARK(BM_cpr_zlib_compress)->Arg(512)->Arg(8192)->Arg(1 << 20);
BENCHMARK(BM_cpr_zlib_uncompress)->Arg(512)->Arg(8192)->Arg(1 << 20);
BENCHMARK(BM_cpr_snappy_compress)->Arg(512)->Arg(8192)->Arg(1 << 20);
BENCHMARK(BM_cpr_snappy_uncompress)->Arg(512)->Arg(8192)->Arg(1 << 20);

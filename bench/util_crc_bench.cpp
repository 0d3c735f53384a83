// Throughput of the checksums and hash folds, with zlib's crc32 beside
// CRC-32 for comparison.  zlib is opened at run time (the benchmark program
// links nothing but the library); without it the zlib rows are skipped.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include "util/crc.h"
#include "util/hashfold.h"

namespace {

using ZlibCrc = unsigned long (*)(unsigned long, const unsigned char*, unsigned int);

ZlibCrc zlib_crc32()
{
    static ZlibCrc fn = [] {
        void* h = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            h = dlopen("libz.so", RTLD_NOW | RTLD_LOCAL);
        }
        return h ? reinterpret_cast<ZlibCrc>(dlsym(h, "crc32")) : nullptr;
    }();
    return fn;
}

const std::vector<uint8_t>& data()
{
    static std::vector<uint8_t> d = [] {
        std::vector<uint8_t> v(512 * 1024 + 64);
        uint32_t x = 12345;
        for (auto& b : v) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        return v;
    }();
    return d;
}

template <typename F>
void run(benchmark::State& st, F f)
{
    const uint8_t* p = data().data();
    const auto n = static_cast<uint32_t>(st.range(0));
    for (auto _ : st) {
        benchmark::DoNotOptimize(f(p, n));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * n);
}

void BM_Crc32(benchmark::State& st)
{
    run(st, [](const uint8_t* p, uint32_t n) { return utl_calc_crc32(p, n); });
}
void BM_Crc32Soft(benchmark::State& st)
{
    run(st, [](const uint8_t* p, uint32_t n) { return utl_calc_crc32_soft(p, n); });
}
void BM_Crc32Zlib(benchmark::State& st)
{
    ZlibCrc z = zlib_crc32();
    if (z == nullptr) {
        st.SkipWithError("zlib not found");
        return;
    }
    run(st, [z](const uint8_t* p, uint32_t n) { return z(0, p, n); });
}
void BM_Crc32c(benchmark::State& st)
{
    run(st, [](const uint8_t* p, uint32_t n) { return utl_calc_crc32c_fast(p, n); });
}
void BM_Crc32cSoft(benchmark::State& st)
{
    run(st, [](const uint8_t* p, uint32_t n) { return utl_calc_crc32c_soft(p, n); });
}
void BM_Crc32PageZeroed(benchmark::State& st)
{
    run(st, [](const uint8_t* p, uint32_t n) { return utl_calc_crc32_ex(p, n, 24); });
}
void BM_Murmur64a(benchmark::State& st)
{
    run(st, [](const uint8_t* p, uint32_t n) { return utl_murmurhash64a(p, static_cast<int32_t>(n), 5381); });
}
void BM_Bkdr(benchmark::State& st)
{
    run(st, [](const uint8_t* p, uint32_t n) {
        return utl_hash_get_bkdr_fold(reinterpret_cast<const char*>(p), n);
    });
}

#define RVI_CRC_SIZES ->Arg(64)->Arg(4096)->Arg(32768)->Arg(524288)
BENCHMARK(BM_Crc32) RVI_CRC_SIZES;
BENCHMARK(BM_Crc32Zlib) RVI_CRC_SIZES;
BENCHMARK(BM_Crc32Soft) RVI_CRC_SIZES;
BENCHMARK(BM_Crc32c) RVI_CRC_SIZES;
BENCHMARK(BM_Crc32cSoft) RVI_CRC_SIZES;
BENCHMARK(BM_Crc32PageZeroed)->Arg(8192);
BENCHMARK(BM_Murmur64a)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK(BM_Bkdr)->Arg(16)->Arg(64)->Arg(4096);

}  // namespace

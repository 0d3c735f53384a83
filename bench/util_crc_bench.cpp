// Throughput of the checksums and hash folds, with zlib's crc32 beside
// CRC-32 for comparison.  zlib is opened at run time (the benchmark program
// links nothing but the library); without it the zlib rows are skipped.
// Every result is checked against a value worked out before the timing by
// a plain reference written here (bit-at-a-time CRCs, the folds' formulas).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_check.h"

#include "util/crc.h"
#include "util/hashfold.h"

namespace {

using ZlibCrc = unsigned long (*)(unsigned long, const unsigned char*, unsigned int);

// The lookup runs once and its outcome is kept, a null one included. The library handle is never
// closed, so the returned pointer stays valid for the whole run.
ZlibCrc zlib_crc32()
{
    static ZlibCrc fn = [] {
        void* h = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            h = dlopen("libz.so", RTLD_NOW | RTLD_LOCAL);
        }
        // Null comes back both when no library opens and when the symbol is absent; the caller
        // tests for that one value.
        return h ? reinterpret_cast<ZlibCrc>(dlsym(h, "crc32")) : nullptr;
    }();
    return fn;
}

const std::vector<uint8_t>& data()
{
    static std::vector<uint8_t> d = [] {
        // The largest registered size is 524288 bytes, exactly 512 * 1024, so it fits. A larger
        // size needs a larger buffer here, as run does not check the length.
        std::vector<uint8_t> v(512 * 1024 + 64);
        uint32_t x = 12345;
        for (auto& b : v) {
            x = x * 1103515245u + 12345u;
            // Takes bits 16 to 23 of the state, since the low bits of such a generator repeat
            // after very short periods.
            b = static_cast<uint8_t>(x >> 16);
        }
        return v;
    }();
    return d;
}

// Reflected form: each byte enters at the low end and bits leave to the right, so poly must be
// given bit-reversed. The register starts as all ones and is inverted at the end, which makes the
// result for zero bytes 0.
uint32_t ref_crc(uint32_t poly, const uint8_t* p, uint32_t n)
{
    uint32_t r = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; ++i) {
        r ^= p[i];
        for (int k = 0; k < 8; ++k)
            r = (r & 1) ? (r >> 1) ^ poly : r >> 1;
    }
    return ~r;
}
uint32_t ref_crc32(const uint8_t* p, uint32_t n) { return ref_crc(0xEDB88320u, p, n); }
uint32_t ref_crc32c(const uint8_t* p, uint32_t n) { return ref_crc(0x82F63B78u, p, n); }
uint32_t ref_crc32_page_zeroed(const uint8_t* p, uint32_t n)
{
    // Works on a copy because the input buffer is shared by all the benchmarks. The second bound
    // in the loop covers inputs shorter than 28 bytes.
    std::vector<uint8_t> v(p, p + n);
    for (uint32_t i = 24; i < 28 && i < n; ++i)
        v[i] = 0;
    return ref_crc32(v.data(), n);
}

// MurmurHash64A as published: little-endian 8-byte blocks, then the tail.
uint64_t ref_murmur64a(const uint8_t* p, uint32_t n, uint64_t seed)
{
    const uint64_t m = 0xC6A4A7935BD1E995ull;
    uint64_t h = seed ^ (n * m);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t k = 0;
        std::memcpy(&k, p + i, 8);
        k *= m;
        k ^= k >> 47;
        k *= m;
        h = (h ^ k) * m;
    }
    // The tail is packed low byte first and mixed in with one multiplication: for n = 13, five
    // bytes land at shifts 0 to 32. A multiple of eight, as every registered size is, skips this
    // step.
    if (i < n) {
        for (uint32_t j = 0; i + j < n; ++j)
            h ^= static_cast<uint64_t>(p[i + j]) << (8 * j);
        h *= m;
    }
    h ^= h >> 47;
    h *= m;
    return h ^ (h >> 47);
}

// h = b0; h = h * 65599 + b[i] + (i mod 131), bytes signed.
uint32_t ref_bkdr(const uint8_t* p, uint32_t n)
{
    // The first byte is read unconditionally, so n must be at least 1. Sign extension matters from
    // 0x80 up: 0xFF enters as 0xFFFFFFFF. Bytes 1 and 2 give 1 * 65599 + 2 + 1 = 65602.
    uint32_t h = static_cast<uint32_t>(static_cast<int8_t>(p[0]));
    for (uint32_t i = 1; i < n; ++i)
        h = h * 65599u + static_cast<uint32_t>(static_cast<int8_t>(p[i])) + i % 131u;
    return h;
}

template <typename R, typename F, typename Ref>
void run(benchmark::State& st, F f, Ref ref)
{
    const uint8_t* p = data().data();
    const auto n = static_cast<uint32_t>(st.range(0));
    // The slow reference runs once, outside the timed loop. Both sides are cast to R, so zlib's
    // unsigned long compares as 32 bits.
    const R want = static_cast<R>(ref(p, n));
    for (auto _ : st) {
        BENCH_CHECK(static_cast<R>(f(p, n)) == want);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * n);
}

void BM_Crc32(benchmark::State& st)
{
    run<uint32_t>(st, [](const uint8_t* p, uint32_t n) { return utl_calc_crc32(p, n); }, ref_crc32);
}
void BM_Crc32Soft(benchmark::State& st)
{
    run<uint32_t>(st, [](const uint8_t* p, uint32_t n) { return utl_calc_crc32_soft(p, n); }, ref_crc32);
}
void BM_Crc32Zlib(benchmark::State& st)
{
    ZlibCrc z = zlib_crc32();
    if (z == nullptr) {
        st.SkipWithError("zlib not found");
        // SkipWithError does not leave the function, so without this return the null pointer would
        // be called.
        return;
    }
    // Zero is zlib's starting value; it applies the inversion before and after by itself, which
    // matches ref_crc32.
    run<uint32_t>(st, [z](const uint8_t* p, uint32_t n) { return z(0, p, n); }, ref_crc32);
}
void BM_Crc32c(benchmark::State& st)
{
    run<uint32_t>(st, [](const uint8_t* p, uint32_t n) { return utl_calc_crc32c_fast(p, n); }, ref_crc32c);
}
void BM_Crc32cSoft(benchmark::State& st)
{
    run<uint32_t>(st, [](const uint8_t* p, uint32_t n) { return utl_calc_crc32c_soft(p, n); }, ref_crc32c);
}
// CRC-32 with the page checksum field (bytes 24 to 27) read as zeros.
void BM_Crc32PageFieldZeroed(benchmark::State& st)
{
    // 24 is the offset of the zeroed field and has to agree with the range in
    // ref_crc32_page_zeroed.
    run<uint32_t>(st, [](const uint8_t* p, uint32_t n) { return utl_calc_crc32_ex(p, n, 24); },
                  ref_crc32_page_zeroed);
}
void BM_Murmur64a(benchmark::State& st)
{
    // The seed 5381 appears in both lambdas and must be the same in each, or the check fails.
    run<uint64_t>(st, [](const uint8_t* p, uint32_t n) { return utl_murmurhash64a(p, static_cast<int32_t>(n), 5381); },
                  [](const uint8_t* p, uint32_t n) { return ref_murmur64a(p, n, 5381); });
}
void BM_Bkdr(benchmark::State& st)
{
    run<uint32_t>(st, [](const uint8_t* p, uint32_t n) {
        return utl_hash_get_bkdr_fold(reinterpret_cast<const char*>(p), n);
    }, ref_bkdr);
}

// Begins with an arrow because it continues the expression that BENCHMARK(...) opens.
#define RVI_CRC_SIZES ->Arg(64)->Arg(4096)->Arg(32768)->Arg(524288)
BENCHMARK(BM_Crc32) RVI_CRC_SIZES;
BENCHMARK(BM_Crc32Zlib) RVI_CRC_SIZES;
BENCHMARK(BM_Crc32Soft) RVI_CRC_SIZES;
BENCHMARK(BM_Crc32c) RVI_CRC_SIZES;
BENCHMARK(BM_Crc32cSoft) RVI_CRC_SIZES;
BENCHMARK(BM_Crc32PageFieldZeroed)->Arg(8192);
BENCHMARK(BM_Murmur64a)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK(BM_Bkdr)->Arg(16)->Arg(64)->Arg(4096);

}  // namespace

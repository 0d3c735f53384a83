// The compression binding on message-like bodies: zlib and snappy, each way.
#include "cpr/cpr.h"

#include "bench_check.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Text and noise alternate in runs of 64 bytes: indexes 0 to 63 are text, 64 to 127 noise. The
// text is picked by absolute index, so the run starting at 128 begins at 128 % 10 = 8, the 'e' of
// "value".
std::vector<uint8_t> sample(size_t n)
{
    std::vector<uint8_t> v(n);
    // The fixed seed gives equal bytes for equal n, so the compress and uncompress benchmarks work
    // on the same input.
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2^32. The top byte is used because the low bits of such
        // a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        /* half text-like repeats, half noise */
        v[i] = (i / 64) % 2 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>("row value "[i % 10]);
    }
    return v;
}

/* Loads both libraries once; false (the benchmark skipped) when the one needed is absent. */
bool loaded(benchmark::State& st, bool snappy)
{
    // The comma expression drops the init result and stores true; availability is asked separately
    // below, on every call.
    static const bool once = (cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY), true);
    (void)once;
    if (snappy ? cpr_snap_loaded() : cpr_zlib_loaded())
        return true;
    // SkipWithError does not leave the benchmark function, so callers must return on false.
    st.SkipWithError(snappy ? "libsnappy not installed" : "libz not installed");
    return false;
}

void BM_cpr_zlib_compress(benchmark::State& st)
{
    if (!loaded(st, false))
        return;
    auto src = sample(static_cast<size_t>(st.range(0)));
    // Noise hardly shrinks, so the output gets ample room: 512 input bytes give a 1152-byte
    // buffer.
    std::vector<uint8_t> dst(src.size() * 2 + 128), back(src.size());
    uint32_t n = 0;
    for (auto _ : st) {
        // The length is capacity going in and compressed size coming out, so it must be reset on
        // every pass.
        n = static_cast<uint32_t>(dst.size());
        BENCH_CHECK(cpr_compress(dst.data(), &n, src.data(), static_cast<uint32_t>(src.size())) == 0);
        benchmark::DoNotOptimize(dst.data());
    }
    // The round trip runs outside the timed loop and relies on n from the last pass.
    uint32_t m = static_cast<uint32_t>(back.size());
    BENCH_CHECK(cpr_uncompress(back.data(), &m, dst.data(), n) == 0 && back == src);
    // Throughput counts uncompressed bytes, in both directions.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_cpr_zlib_uncompress(benchmark::State& st)
{
    if (!loaded(st, false))
        return;
    auto src = sample(static_cast<size_t>(st.range(0)));
    std::vector<uint8_t> packed(src.size() * 2 + 128), out(src.size());
    uint32_t pn = static_cast<uint32_t>(packed.size());
    BENCH_CHECK(cpr_compress(packed.data(), &pn, src.data(), static_cast<uint32_t>(src.size())) == 0);
    for (auto _ : st) {
        uint32_t n = static_cast<uint32_t>(out.size());
        BENCH_CHECK(cpr_uncompress(out.data(), &n, packed.data(), pn) == 0 && n == src.size());
        benchmark::DoNotOptimize(out.data());
    }
    // Contents are compared once, untimed; the loop checks only status and length.
    BENCH_CHECK(out == src);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_cpr_snappy_compress(benchmark::State& st)
{
    if (!loaded(st, true))
        return;
    auto src = sample(static_cast<size_t>(st.range(0)));
    std::vector<uint8_t> dst(cpr_snpy_max_compressed_length(static_cast<uint32_t>(src.size()))), back(src.size());
    uint32_t n = 0;
    for (auto _ : st) {
        n = static_cast<uint32_t>(dst.size());
        // The snappy calls take the source first, the zlib ones the destination.
        BENCH_CHECK(cpr_snpy_compress(src.data(), static_cast<uint32_t>(src.size()), dst.data(), &n) == 0);
        benchmark::DoNotOptimize(dst.data());
    }
    uint32_t m = static_cast<uint32_t>(back.size());
    BENCH_CHECK(cpr_snpy_uncompress(dst.data(), n, back.data(), &m) == 0 && back == src);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_cpr_snappy_uncompress(benchmark::State& st)
{
    if (!loaded(st, true))
        return;
    auto src = sample(static_cast<size_t>(st.range(0)));
    std::vector<uint8_t> packed(cpr_snpy_max_compressed_length(static_cast<uint32_t>(src.size()))), out(src.size());
    // Capacity before the call, packed length for the loop after it.
    uint32_t pn = static_cast<uint32_t>(packed.size());
    BENCH_CHECK(cpr_snpy_compress(src.data(), static_cast<uint32_t>(src.size()), packed.data(), &pn) == 0);
    for (auto _ : st) {
        uint32_t n = static_cast<uint32_t>(out.size());
        BENCH_CHECK(cpr_snpy_uncompress(packed.data(), pn, out.data(), &n) == 0 && n == src.size());
        benchmark::DoNotOptimize(out.data());
    }
    BENCH_CHECK(out == src);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

} // namespace

BENCHMARK(BM_cpr_zlib_compress)->Arg(512)->Arg(8192)->Arg(1 << 20);
BENCHMARK(BM_cpr_zlib_uncompress)->Arg(512)->Arg(8192)->Arg(1 << 20);
BENCHMARK(BM_cpr_snappy_compress)->Arg(512)->Arg(8192)->Arg(1 << 20);
BENCHMARK(BM_cpr_snappy_uncompress)->Arg(512)->Arg(8192)->Arg(1 << 20);

// Page checksums of every kind and the block checksums, per page size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "os/file_checksum.h"

namespace {

const std::vector<uint8_t>& page_data()
{
    static std::vector<uint8_t> d = [] {
        std::vector<uint8_t> v(32768);
        uint32_t x = 777;
        for (auto& b : v) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        return v;
    }();
    return d;
}

template <uint16_t Kind>
void BM_PageChecksum(benchmark::State& state)
{
    const auto size = static_cast<uint32_t>(state.range(0));
    const uint8_t* p = page_data().data();
    for (auto _ : state)
        benchmark::DoNotOptimize(os_file_gen_page_checksum(p, Kind, size));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK_TEMPLATE(BM_PageChecksum, 1)->Arg(8192)->Arg(32768);
BENCHMARK_TEMPLATE(BM_PageChecksum, 255)->Arg(8192)->Arg(32768);
BENCHMARK_TEMPLATE(BM_PageChecksum, 4)->Arg(8192)->Arg(32768);

void BM_PageChecksumDfs(benchmark::State& state)
{
    const auto size = static_cast<uint32_t>(state.range(0));
    const uint8_t* p = page_data().data();
    for (auto _ : state)
        benchmark::DoNotOptimize(os_file_gen_page_checksum_for_dfs(p, 0, size));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PageChecksumDfs)->Arg(8192)->Arg(32768);

void BM_BlockChecksum(benchmark::State& state)
{
    const uint8_t* p = page_data().data();
    const auto kind = static_cast<uint16_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(os_file_gen_checksum(p, 4096, kind));
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_BlockChecksum)->Arg(3)->Arg(4);

}  // namespace

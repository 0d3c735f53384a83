// Page checksums of every kind and the block checksums, per page size.  Each
// result is checked against the whole-buffer CRC of a copy of the page with
// the excluded bytes zeroed or cut out, worked out before the timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_check.h"
#include "os/file_checksum.h"
#include "util/crc.h"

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

// The covered bytes of a page of `size` with the checksum field (and, for
// the DFS form, byte 21) zeroed, or with the field cut out.
std::vector<uint8_t> covered_copy(uint32_t size, bool remove_field, bool zero_21)
{
    const auto& d = page_data();
    std::vector<uint8_t> v(d.begin(), d.begin() + size - 8);
    if (zero_21)
        v[21] = 0;
    if (remove_field)
        v.erase(v.begin() + 24, v.begin() + 28);
    else
        std::memset(v.data() + 24, 0, 4);
    return v;
}

uint32_t expected_page_checksum(uint16_t kind, uint32_t size)
{
    const bool remove = kind == 255;
    const auto v = covered_copy(size, remove, false);
    const auto n = static_cast<uint32_t>(v.size());
    return kind == 1 ? utl_calc_crc32_soft(v.data(), n) : utl_calc_crc32c_soft(v.data(), n);
}

template <uint16_t Kind>
void BM_PageChecksum(benchmark::State& state)
{
    const auto size = static_cast<uint32_t>(state.range(0));
    const uint8_t* p = page_data().data();
    const uint32_t want = expected_page_checksum(Kind, size);
    for (auto _ : state)
        BENCH_CHECK(os_file_gen_page_checksum(p, Kind, size) == want);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK_TEMPLATE(BM_PageChecksum, 1)->Arg(8192)->Arg(32768);
BENCHMARK_TEMPLATE(BM_PageChecksum, 255)->Arg(8192)->Arg(32768);
BENCHMARK_TEMPLATE(BM_PageChecksum, 4)->Arg(8192)->Arg(32768);

void BM_PageChecksumDfs(benchmark::State& state)
{
    const auto size = static_cast<uint32_t>(state.range(0));
    const uint8_t* p = page_data().data();
    const auto v = covered_copy(size, false, true);
    const uint32_t want = utl_calc_crc32_soft(v.data(), static_cast<uint32_t>(v.size()));
    for (auto _ : state)
        BENCH_CHECK(os_file_gen_page_checksum_for_dfs(p, 0, size) == want);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PageChecksumDfs)->Arg(8192)->Arg(32768);

// Kind 3: every eighth byte summed, top bit dropped.  Kind 4: CRC-16/ARC fed
// from the last byte to the first, top bit set.
uint32_t expected_block_checksum(uint16_t kind, const uint8_t* p, uint32_t len)
{
    if (kind == 3) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < len; i += 8)
            sum += p[i];
        return sum & 0x7FFFFFFFu;
    }
    uint32_t crc = 0;
    for (uint32_t i = len; i > 0; --i) {
        crc ^= p[i - 1];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
    }
    return crc | 0x80000000u;
}

void BM_BlockChecksum(benchmark::State& state)
{
    const uint8_t* p = page_data().data();
    const auto kind = static_cast<uint16_t>(state.range(0));
    const uint32_t want = expected_block_checksum(kind, p, 4096);
    for (auto _ : state)
        BENCH_CHECK(os_file_gen_checksum(p, 4096, kind) == want);
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_BlockChecksum)->Arg(3)->Arg(4);

}  // namespace

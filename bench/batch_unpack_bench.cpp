// Unpacking 10,000-row packed blocks (extended form) into a new batch,
// beside copying the same body with memcpy and expanding the compressed
// body with zlib's uncompress alone (Debian ships no columnar-format
// library to set beside it).  Two blocks: fixed-width columns without NULLs
// (INTEGER, BIGINT, DOUBLE: the reader's block copies) and a mixed one
// (INTEGER with every tenth row NULL, VARCHAR(20), DEC, TIMESTAMP: one step
// per value).  Items are rows, bytes the block as stored; every batch is
// checked; batches live in an arena emptied after each one.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_unpack.h"
#include "batch_bench_blocks.h"
#include "bench_check.h"
#include "cpr/cpr.h"
#include "mem/heap.h"
#include "mem/memobj.h"

namespace {

using batchbench::fixed_block;
using batchbench::kRows;
using batchbench::mixed_block;

void unpack(benchmark::State& state, const std::vector<uint8_t>& blk)
{
    if (blk.empty()) {
        state.SkipWithError("zlib is not loaded");
        return;
    }
    // An arena emptied after each batch, as a result set's memory object is
    // reused: what is timed is the reading, not the system allocator.
    exec_env env{};
    mem_heap* heap = mem_heap_create_low(&env, nullptr, nullptr, 4u << 20, nullptr, __FILE__, __LINE__, 0);
    BENCH_CHECK(heap != nullptr);
    rt_memobj mo{};
    rt_memobj_init(&mo, RT_MEMOBJ_HEAP, heap);
    for (auto _ : state) {
        int32_t code = 1;
        bdta3* b = bdta3_unpack_low(&env, &mo, blk.data(), kRows, 1, &code);
        BENCH_CHECK(b != nullptr && code == 0 && b->n_rows == kRows);
        int32_t last;
        memcpy(&last, b->cols[0].data->values + 4 * (kRows - 1), 4);
        BENCH_CHECK(last == static_cast<int32_t>(kRows - 1));
        bdta3_free2(&env, &mo, b);
        mem_heap_empty(&env, heap);
    }
    mem_heap_free(&env, heap);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blk.size()));
}

void body_memcpy(benchmark::State& state, const std::vector<uint8_t>& blk)
{
    std::vector<uint8_t> out(blk.size());
    for (auto _ : state) {
        memcpy(out.data(), blk.data() + BDTA3_PACK_HDR_LEN, blk.size() - BDTA3_PACK_HDR_LEN);
        benchmark::ClobberMemory();
    }
    BENCH_CHECK(memcmp(out.data(), blk.data() + BDTA3_PACK_HDR_LEN, blk.size() - BDTA3_PACK_HDR_LEN) == 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blk.size()));
}

void body_uncompress(benchmark::State& state, const std::vector<uint8_t>& zblk, const std::vector<uint8_t>& plain)
{
    if (zblk.empty()) {
        state.SkipWithError("zlib is not loaded");
        return;
    }
    uint32_t org_len;
    memcpy(&org_len, zblk.data() + 10, 4);
    std::vector<uint8_t> out(org_len);
    for (auto _ : state) {
        uint32_t n = org_len;
        BENCH_CHECK(cpr_uncompress(out.data(), &n, zblk.data() + BDTA3_PACK_HDR_LEN,
                                   static_cast<uint32_t>(zblk.size() - BDTA3_PACK_HDR_LEN)) == 0 &&
                    n == org_len);
    }
    // The expanded body is the plain block's body but for the column offsets.
    BENCH_CHECK(out.size() + BDTA3_PACK_HDR_LEN == plain.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(zblk.size()));
}

void BM_batch_unpack_fixed(benchmark::State& state)
{
    static const auto blk = fixed_block(false);
    unpack(state, blk);
}

void BM_batch_unpack_fixed_zlib(benchmark::State& state)
{
    static const auto blk = fixed_block(true);
    unpack(state, blk);
}

void BM_batch_unpack_fixed_body_memcpy(benchmark::State& state)
{
    static const auto blk = fixed_block(false);
    body_memcpy(state, blk);
}

void BM_batch_unpack_fixed_zlib_uncompress_only(benchmark::State& state)
{
    static const auto zblk = fixed_block(true);
    static const auto blk = fixed_block(false);
    body_uncompress(state, zblk, blk);
}

void BM_batch_unpack_mixed(benchmark::State& state)
{
    static const auto blk = mixed_block(false);
    unpack(state, blk);
}

void BM_batch_unpack_mixed_zlib(benchmark::State& state)
{
    static const auto blk = mixed_block(true);
    unpack(state, blk);
}

void BM_batch_unpack_mixed_body_memcpy(benchmark::State& state)
{
    static const auto blk = mixed_block(false);
    body_memcpy(state, blk);
}

void BM_batch_unpack_mixed_zlib_uncompress_only(benchmark::State& state)
{
    static const auto zblk = mixed_block(true);
    static const auto blk = mixed_block(false);
    body_uncompress(state, zblk, blk);
}

} // namespace

BENCHMARK(BM_batch_unpack_fixed);
BENCHMARK(BM_batch_unpack_fixed_zlib);
BENCHMARK(BM_batch_unpack_fixed_body_memcpy);
BENCHMARK(BM_batch_unpack_fixed_zlib_uncompress_only);
BENCHMARK(BM_batch_unpack_mixed);
BENCHMARK(BM_batch_unpack_mixed_zlib);
BENCHMARK(BM_batch_unpack_mixed_body_memcpy);
BENCHMARK(BM_batch_unpack_mixed_zlib_uncompress_only);

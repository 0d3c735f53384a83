// Packing 10,000-row batches into blocks: the plain and extended forms,
// uncompressed and with a zlib body, beside memcpy of the same body (the
// least any writer costs) and zlib's compress of the body alone.  The
// batches are the two of the unpacking benchmark (fixed-width columns
// without NULLs; INTEGER with NULLs, VARCHAR(20), DEC, TIMESTAMP).  Items
// are rows, bytes the block written; every block is checked.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_pack.h"
#include "batch/bdta3_unpack.h"
#include "batch_bench_blocks.h"
#include "bench_check.h"
#include "cpr/cpr.h"
#include "mem/heap.h"
#include "mem/memobj.h"

namespace {

using batchbench::kRows;

// A source batch read from a block, kept for the whole run.
struct Source {
    exec_env env{};
    mem_heap* heap = nullptr;
    rt_memobj mo{};
    bdta3* batch = nullptr;

    explicit Source(const std::vector<uint8_t>& blk)
    {
        heap = mem_heap_create_low(&env, nullptr, nullptr, 4u << 20, nullptr, __FILE__, __LINE__, 0);
        BENCH_CHECK(heap != nullptr);
        rt_memobj_init(&mo, RT_MEMOBJ_HEAP, heap);
        int32_t code = 1;
        batch = bdta3_unpack_low(&env, &mo, blk.data(), kRows, 1, &code);
        BENCH_CHECK(batch != nullptr && code == 0);
    }
};

const Source& fixed_source()
{
    static const Source s(batchbench::fixed_block(false));
    return s;
}

const Source& mixed_source()
{
    static const Source s(batchbench::mixed_block(false));
    return s;
}

bool zlib_ready()
{
    if (cpr_zlib_loaded() == 0)
        cpr_dll_init(CPR_LOAD_ZLIB);
    return cpr_zlib_loaded() != 0;
}

void pack(benchmark::State& state, const Source& src, bool ext, uint32_t flags)
{
    if (flags != 0 && !zlib_ready()) {
        state.SkipWithError("zlib is not loaded");
        return;
    }
    // The body buffer of a compressing writer comes from an arena emptied
    // after each block: what is timed is the packing, not the allocator.
    exec_env env{};
    mem_heap* heap = mem_heap_create_low(&env, nullptr, nullptr, 8u << 20, nullptr, __FILE__, __LINE__, 0);
    BENCH_CHECK(heap != nullptr);
    rt_memobj mo{};
    rt_memobj_init(&mo, RT_MEMOBJ_HEAP, heap);
    std::vector<uint8_t> out(4u << 20);
    uint32_t len = 0;
    for (auto _ : state) {
        len = static_cast<uint32_t>(out.size());
        int32_t code = 1;
        bdta3_package_with_space_low(&env, &mo, src.batch, 0, kRows, out.data(), &len, flags, nullptr, ext ? 1 : 0,
                                     &code);
        BENCH_CHECK(code == 0);
        benchmark::DoNotOptimize(out.data());
        mem_heap_empty(&env, heap);
    }
    mem_heap_free(&env, heap);
    BENCH_CHECK(bdta3_unpack_n_rows(out.data()) == kRows && bdta3_unpack_len(out.data()) == len);
    BENCH_CHECK((out[14] & BDTA3_PACK_ZLIB) == (flags & 1));
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(len));
}

// The body of the plain block, for the peers.
std::vector<uint8_t> plain_body(const Source& src)
{
    exec_env env{};
    rt_memobj mo = src.mo;
    std::vector<uint8_t> out(4u << 20);
    uint32_t len = static_cast<uint32_t>(out.size());
    int32_t code = 1;
    bdta3_package_with_space_low(&env, &mo, src.batch, 0, kRows, out.data(), &len, 0, nullptr, 0, &code);
    BENCH_CHECK(code == 0);
    return std::vector<uint8_t>(out.begin() + BDTA3_PACK_HDR_LEN, out.begin() + len);
}

void body_memcpy(benchmark::State& state, const Source& src)
{
    const auto body = plain_body(src);
    std::vector<uint8_t> out(body.size());
    for (auto _ : state) {
        memcpy(out.data(), body.data(), body.size());
        benchmark::ClobberMemory();
    }
    BENCH_CHECK(out == body);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}

void body_compress(benchmark::State& state, const Source& src)
{
    if (!zlib_ready()) {
        state.SkipWithError("zlib is not loaded");
        return;
    }
    const auto body = plain_body(src);
    std::vector<uint8_t> out(body.size() + body.size() / 100 + 64);
    uint32_t n = 0;
    for (auto _ : state) {
        n = static_cast<uint32_t>(out.size());
        BENCH_CHECK(cpr_compress(out.data(), &n, body.data(), static_cast<uint32_t>(body.size())) == 0);
    }
    std::vector<uint8_t> back(body.size());
    uint32_t m = static_cast<uint32_t>(back.size());
    BENCH_CHECK(cpr_uncompress(back.data(), &m, out.data(), n) == 0 && back == body);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}

void BM_batch_pack_fixed_plain(benchmark::State& s) { pack(s, fixed_source(), false, 0); }
void BM_batch_pack_fixed_extended(benchmark::State& s) { pack(s, fixed_source(), true, 0); }
void BM_batch_pack_fixed_plain_zlib(benchmark::State& s) { pack(s, fixed_source(), false, 1); }
void BM_batch_pack_fixed_body_memcpy(benchmark::State& s) { body_memcpy(s, fixed_source()); }
void BM_batch_pack_fixed_zlib_compress_only(benchmark::State& s) { body_compress(s, fixed_source()); }
void BM_batch_pack_mixed_plain(benchmark::State& s) { pack(s, mixed_source(), false, 0); }
void BM_batch_pack_mixed_extended(benchmark::State& s) { pack(s, mixed_source(), true, 0); }
void BM_batch_pack_mixed_plain_zlib(benchmark::State& s) { pack(s, mixed_source(), false, 1); }
void BM_batch_pack_mixed_body_memcpy(benchmark::State& s) { body_memcpy(s, mixed_source()); }
void BM_batch_pack_mixed_zlib_compress_only(benchmark::State& s) { body_compress(s, mixed_source()); }

} // namespace

BENCHMARK(BM_batch_pack_fixed_plain);
BENCHMARK(BM_batch_pack_fixed_extended);
BENCHMARK(BM_batch_pack_fixed_plain_zlib);
BENCHMARK(BM_batch_pack_fixed_body_memcpy);
BENCHMARK(BM_batch_pack_fixed_zlib_compress_only);
BENCHMARK(BM_batch_pack_mixed_plain);
BENCHMARK(BM_batch_pack_mixed_extended);
BENCHMARK(BM_batch_pack_mixed_plain_zlib);
BENCHMARK(BM_batch_pack_mixed_body_memcpy);
BENCHMARK(BM_batch_pack_mixed_zlib_compress_only);

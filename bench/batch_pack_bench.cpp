// Packing 10,000-row batches into blocks: the plain and extended forms,
// uncompressed and with a zlib body, and the auto form (every column
// analysed for its encoding, uncompressed; and the whole trial cycle, the
// state kept from block to block), beside memcpy of the same body (the
// least any writer costs) and zlib's compress of the body alone.  The
// batches are the two of the unpacking benchmark (fixed-width columns
// without NULLs; INTEGER with NULLs, VARCHAR(20), DEC, TIMESTAMP).  Items
// are rows, bytes the block written, "blocks" blocks per second; every
// block is checked.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_auto.h"
#include "batch/bdta3_cell.h"
#include "batch/bdta3_pack.h"
#include "batch/bdta3_unpack.h"
#include "batch_bench_blocks.h"
#include "bench_check.h"
#include "calc/dec_arith.h"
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

// A heap-backed memory object of a writer, gone with the run.
struct Arena {
    exec_env env{};
    mem_heap* heap = nullptr;
    rt_memobj mo{};

    Arena()
    {
        heap = mem_heap_create_low(&env, nullptr, nullptr, 8u << 20, nullptr, __FILE__, __LINE__, 0);
        BENCH_CHECK(heap != nullptr);
        rt_memobj_init(&mo, RT_MEMOBJ_HEAP, heap);
    }
    ~Arena() { mem_heap_free(&env, heap); }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
};

void pack(benchmark::State& state, const Source& src, bool ext, uint32_t flags)
{
    if (flags != 0 && !zlib_ready()) {
        state.SkipWithError("zlib is not loaded");
        return;
    }
    // The body buffer of a compressing writer comes from an arena emptied
    // after each block: what is timed is the packing, not the allocator.
    Arena arena;
    exec_env& env = arena.env;
    mem_heap* heap = arena.heap;
    rt_memobj& mo = arena.mo;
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
    BENCH_CHECK(bdta3_unpack_n_rows(out.data()) == kRows && bdta3_unpack_len(out.data()) == len);
    BENCH_CHECK((out[14] & BDTA3_PACK_ZLIB) == (flags & 1));
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(len));
    state.counters["blocks"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Every row of the batch read back from a block equals the source's.
void check_rows(const bdta3* src, const bdta3* back)
{
    BENCH_CHECK(back != nullptr && back->n_rows == src->n_rows && back->n_cols == src->n_cols);
    for (uint16_t i = 0; i < src->n_cols; i++) {
        const bdta3_coldata* a = src->cols[i].data;
        const bdta3_coldata* b = back->cols[i].data;
        for (uint32_t r = 0; r < src->n_rows; r++) {
            BENCH_CHECK(a->status[r] == b->status[r]);
            if (a->status[r] == 0)
                continue;
            if (a->get == bdta3_get_str) {
                const auto* x = reinterpret_cast<const bdta3_colstr*>(a->values) + r;
                const auto* y = reinterpret_cast<const bdta3_colstr*>(b->values) + r;
                BENCH_CHECK(x->len == y->len && x->n_blanks == y->n_blanks && memcmp(x->data, y->data, x->len) == 0);
            } else if (src->types[i] == 9) {
                BENCH_CHECK(xdec_cmp(reinterpret_cast<const xdec*>(a->values) + r,
                                     reinterpret_cast<const xdec*>(b->values) + r) == 0);
            } else {
                BENCH_CHECK(memcmp(a->values + uint64_t{r} * a->elem_size, b->values + uint64_t{r} * a->elem_size,
                                   static_cast<size_t>(a->elem_size)) == 0);
            }
        }
    }
}

// The auto writer.  steady: every block past the trial blocks with
// compression off and every column analysed; else the state runs its
// cycle from block to block (trial blocks compressed, then the decision).
void pack_auto(benchmark::State& state, const Source& src, bool steady)
{
    if (!steady && !zlib_ready()) {
        state.SkipWithError("zlib is not loaded");
        return;
    }
    // The state's buffers come from the arena once and are kept.
    Arena arena;
    exec_env& env = arena.env;
    rt_memobj& mo = arena.mo;
    std::vector<uint8_t> out(4u << 20);
    bdta3_auto_state st{};
    uint8_t every = 0xFF;
    uint32_t len = 0;
    for (auto _ : state) {
        if (steady) {
            st.n_blocks = 4;
            st.col_bitmap = &every;
        }
        len = static_cast<uint32_t>(out.size());
        BENCH_CHECK(bdta3_package_with_buf(&env, &mo, src.batch, 0, kRows, out.data(), &len, 0, 2, &st) == 0);
        benchmark::DoNotOptimize(out.data());
    }
    BENCH_CHECK((out[14] & BDTA3_PACK_AUTO) != 0 && bdta3_unpack_len(out.data()) == len);
    int32_t code = 1;
    check_rows(src.batch, bdta3_unpack(&env, &mo, out.data(), 0, &code, nullptr));
    BENCH_CHECK(code == 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(len));
    state.counters["blocks"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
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
void BM_batch_pack_fixed_auto(benchmark::State& s) { pack_auto(s, fixed_source(), true); }
void BM_batch_pack_fixed_auto_cycle(benchmark::State& s) { pack_auto(s, fixed_source(), false); }
void BM_batch_pack_fixed_body_memcpy(benchmark::State& s) { body_memcpy(s, fixed_source()); }
void BM_batch_pack_fixed_zlib_compress_only(benchmark::State& s) { body_compress(s, fixed_source()); }
void BM_batch_pack_mixed_plain(benchmark::State& s) { pack(s, mixed_source(), false, 0); }
void BM_batch_pack_mixed_extended(benchmark::State& s) { pack(s, mixed_source(), true, 0); }
void BM_batch_pack_mixed_plain_zlib(benchmark::State& s) { pack(s, mixed_source(), false, 1); }
void BM_batch_pack_mixed_auto(benchmark::State& s) { pack_auto(s, mixed_source(), true); }
void BM_batch_pack_mixed_auto_cycle(benchmark::State& s) { pack_auto(s, mixed_source(), false); }
void BM_batch_pack_mixed_body_memcpy(benchmark::State& s) { body_memcpy(s, mixed_source()); }
void BM_batch_pack_mixed_zlib_compress_only(benchmark::State& s) { body_compress(s, mixed_source()); }

} // namespace

BENCHMARK(BM_batch_pack_fixed_plain);
BENCHMARK(BM_batch_pack_fixed_extended);
BENCHMARK(BM_batch_pack_fixed_plain_zlib);
BENCHMARK(BM_batch_pack_fixed_auto);
BENCHMARK(BM_batch_pack_fixed_auto_cycle);
BENCHMARK(BM_batch_pack_fixed_body_memcpy);
BENCHMARK(BM_batch_pack_fixed_zlib_compress_only);
BENCHMARK(BM_batch_pack_mixed_plain);
BENCHMARK(BM_batch_pack_mixed_extended);
BENCHMARK(BM_batch_pack_mixed_plain_zlib);
BENCHMARK(BM_batch_pack_mixed_auto);
BENCHMARK(BM_batch_pack_mixed_auto_cycle);
BENCHMARK(BM_batch_pack_mixed_body_memcpy);
BENCHMARK(BM_batch_pack_mixed_zlib_compress_only);

// Mixed-size allocate/free: a window of live blocks where each step frees
// the oldest and allocates a new one, through the system heap, os_malloc,
// mem_malloc_ex, a named pool and the bare TLSF allocator.  Every block must
// be granted, and the pool and the allocator must be whole again at the end.
#include "bench_check.h"
#include "mem/mem2_pool.h"
#include "mem/tlsf.h"
#include "os/os_mem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr size_t kWindow = 256;
constexpr size_t kSizes = 4096;

// Mostly small requests with an occasional large one.
const std::vector<uint32_t>& mixed_sizes()
{
    static const std::vector<uint32_t> sizes = [] {
        std::mt19937 rng(42);
        std::vector<uint32_t> v(kSizes);
        for (auto& s : v) {
            uint32_t r = rng() % 100;
            s = r < 70 ? 8 + rng() % 120 : r < 95 ? 128 + rng() % 2000 : 4096 + rng() % 60000;
        }
        return v;
    }();
    return sizes;
}

template <typename Alloc, typename Free> void workload(benchmark::State& st, Alloc alloc, Free release)
{
    const auto& sizes = mixed_sizes();
    std::vector<void*> live(kWindow, nullptr);
    size_t i = 0;
    for (auto _ : st) {
        void*& slot = live[i % kWindow];
        release(slot);
        // The window keeps every block observable; no DoNotOptimize on the
        // slot itself (with this compiler it can drop the store).
        slot = alloc(sizes[i % kSizes]);
        BENCH_CHECK(slot != nullptr);
        ++i;
    }
    for (void*& p : live) {
        release(p);
        p = nullptr;
    }
    st.SetItemsProcessed(static_cast<int64_t>(i));
}

void BM_AllocFreeWindowMalloc(benchmark::State& st)
{
    workload(st, [](uint32_t n) { return malloc(n); }, [](void* p) { free(p); });
}
BENCHMARK(BM_AllocFreeWindowMalloc);

void BM_AllocFreeWindowOsMalloc(benchmark::State& st)
{
    workload(st, [](uint32_t n) { return os_malloc(n); }, [](void* p) { os_free(p); });
}
BENCHMARK(BM_AllocFreeWindowOsMalloc);

void BM_AllocFreeWindowMemMallocEx(benchmark::State& st)
{
    workload(st, [](uint32_t n) { return mem_malloc_ex(nullptr, n, __FILE__, __LINE__); },
             [](void* p) { mem_free(nullptr, p); });
}
BENCHMARK(BM_AllocFreeWindowMemMallocEx);

void BM_AllocFreeWindowPool(benchmark::State& st)
{
    mem2_pool* pool = mem2_pool_create_low(nullptr, nullptr, "BENCH", 4 << 20, 1 << 20, 0,
                                           static_cast<int32_t>(st.range(0)), 0, nullptr, __FILE__, __LINE__);
    BENCH_CHECK(pool != nullptr);
    const uint64_t reserved = pool->reserved;
    workload(st, [pool](uint32_t n) { return mem2_malloc_ex(nullptr, pool, n, 0, __FILE__, __LINE__); },
             [](void* p) { mem2_free(nullptr, p); });
    BENCH_CHECK(pool->reserved == reserved && pool->req_bytes == 0);
    mem2_pool_destroy(nullptr, pool);
}
BENCHMARK(BM_AllocFreeWindowPool)->Arg(0)->Arg(1)->ArgName("locked");

void BM_AllocFreeWindowTlsf(benchmark::State& st)
{
    const uint64_t len = 32 << 20;
    void* buf = aligned_alloc(16, len);
    BENCH_CHECK(buf != nullptr);
    mem3_tlsf* ctl = mem3_tlsf_create(nullptr, buf, len, nullptr);
    workload(st, [ctl](uint32_t n) { return mem3_tlsf_malloc(nullptr, ctl, n); },
             [ctl](void* p) { mem3_tlsf_free(nullptr, ctl, p); });
    // Everything coalesced back into the one area.
    BENCH_CHECK(mem3_tlsf_is_eblk_free(mem3_tlsf_init_eblk_get(ctl), 'e') == 1);
    free(buf);
}
BENCHMARK(BM_AllocFreeWindowTlsf);

} // namespace

// Steady state of mixed 16..512-byte requests freed in random order: a
// table of live blocks where each step frees a randomly chosen block and
// allocates a new one in its place; one item is one free plus one malloc.
// The same sequence runs through glibc malloc, the bare TLSF allocator and
// a named pool (unlocked and locked); every block is written so that a
// block handed out twice would show, and the pool must be whole at the end.
namespace {

constexpr size_t kLive = 1024;
constexpr size_t kSteps = 1 << 16; // length of the precomputed sequence

struct SteadySeq {
    std::vector<uint32_t> size;
    std::vector<uint32_t> slot;
};

const SteadySeq& steady_seq()
{
    static const SteadySeq seq = [] {
        std::mt19937 rng(1234);
        SteadySeq s;
        s.size.resize(kSteps);
        s.slot.resize(kSteps);
        for (size_t i = 0; i < kSteps; ++i) {
            s.size[i] = 16 + rng() % 497;
            s.slot[i] = static_cast<uint32_t>(rng() % kLive);
        }
        return s;
    }();
    return seq;
}

template <typename Alloc, typename Free> void steady(benchmark::State& st, Alloc alloc, Free release)
{
    const SteadySeq& seq = steady_seq();
    std::vector<void*> live(kLive, nullptr);
    std::vector<uint8_t> tag(kLive, 0);
    for (size_t i = 0; i < kLive; ++i) {
        live[i] = alloc(seq.size[(i * 7) % kSteps]);
        BENCH_CHECK(live[i] != nullptr);
        tag[i] = static_cast<uint8_t>(i);
        *static_cast<uint8_t*>(live[i]) = tag[i];
    }
    size_t i = 0;
    for (auto _ : st) {
        const size_t k = i % kSteps;
        const uint32_t s = seq.slot[k];
        // A block that was handed out again while live would have lost its tag.
        BENCH_CHECK(*static_cast<uint8_t*>(live[s]) == tag[s]);
        release(live[s]);
        void* p = alloc(seq.size[k]);
        BENCH_CHECK(p != nullptr);
        tag[s] = static_cast<uint8_t>(i);
        *static_cast<uint8_t*>(p) = tag[s];
        live[s] = p;
        ++i;
    }
    for (void*& p : live) {
        release(p);
        p = nullptr;
    }
    st.SetItemsProcessed(static_cast<int64_t>(i));
}

void BM_SteadyRandomFreeMalloc(benchmark::State& st)
{
    steady(
        st, [](uint32_t n) { return malloc(n); }, [](void* p) { free(p); });
}
BENCHMARK(BM_SteadyRandomFreeMalloc);

void BM_SteadyRandomFreeTlsf(benchmark::State& st)
{
    const uint64_t len = 8 << 20;
    void* buf = aligned_alloc(16, len);
    BENCH_CHECK(buf != nullptr);
    mem3_tlsf* ctl = mem3_tlsf_create(nullptr, buf, len, nullptr);
    const uint64_t extra = static_cast<uint64_t>(st.range(0));
    steady(
        st, [ctl, extra](uint32_t n) { return mem3_tlsf_malloc(nullptr, ctl, n + extra); },
        [ctl](void* p) { mem3_tlsf_free(nullptr, ctl, p); });
    BENCH_CHECK(mem3_tlsf_is_eblk_free(mem3_tlsf_init_eblk_get(ctl), 'e') == 1);
    free(buf);
}
// extra:64 asks for the bytes a pool block adds (its 56-byte header and
// the 8-byte back pointer), which separates the pool's own work from the
// allocator's.
BENCHMARK(BM_SteadyRandomFreeTlsf)->Arg(0)->Arg(64)->ArgName("extra");

void BM_SteadyRandomFreePool(benchmark::State& st)
{
    mem2_pool* pool = mem2_pool_create_low(nullptr, nullptr, "BENCH", 4 << 20, 1 << 20, 0,
                                           static_cast<int32_t>(st.range(0)), 0, nullptr, __FILE__, __LINE__);
    BENCH_CHECK(pool != nullptr);
    const uint64_t reserved = pool->reserved;
    steady(
        st, [pool](uint32_t n) { return mem2_malloc_ex(nullptr, pool, n, 0, __FILE__, __LINE__); },
        [](void* p) { mem2_free(nullptr, p); });
    BENCH_CHECK(pool->reserved == reserved && pool->req_bytes == 0);
    mem2_pool_destroy(nullptr, pool);
}
BENCHMARK(BM_SteadyRandomFreePool)->Arg(0)->Arg(1)->ArgName("locked");

} // namespace

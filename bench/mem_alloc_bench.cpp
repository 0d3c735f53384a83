// Mixed-size allocate/free: a window of live blocks where each step frees
// the oldest and allocates a new one, through the system heap, os_malloc,
// mem_malloc_ex, a named pool and the bare TLSF allocator.  Every block must
// be granted, and the pool and the allocator must be whole again at the end.
#include "bench_check.h"
#include "mem/mem2_pool.h"
#include "mem/os_mem.h"
#include "mem/tlsf.h"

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

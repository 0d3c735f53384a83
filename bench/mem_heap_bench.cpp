// Arena heap bump allocation against malloc: a batch of small requests of
// mixed sizes, then everything released at once (a rewind to a mark for the
// heap, one free per block for malloc).  Every request must be granted; the
// rewind must give back exactly what the batch took.
#include "bench_check.h"
#include "mem/heap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr size_t kBatch = 1024;

const std::vector<int32_t>& request_sizes()
{
    static const std::vector<int32_t> sizes = [] {
        std::mt19937 rng(7);
        std::vector<int32_t> v(kBatch);
        for (auto& s : v)
            s = 8 + static_cast<int32_t>(rng() % 248);
        return v;
    }();
    return sizes;
}

void BM_HeapAllocBatchThenRewind(benchmark::State& st)
{
    const auto& sizes = request_sizes();
    uint64_t batch_bytes = 0;
    for (int32_t n : sizes)
        batch_bytes += (static_cast<uint64_t>(n) + 7) & ~7ULL;
    mem_heap* h = mem_heap_create_low2(nullptr, nullptr, nullptr, 1 << 20, nullptr, __FILE__, __LINE__, 0, 0);
    BENCH_CHECK(h != nullptr);
    void* mark = mem_heap_get_heap_top(h);
    for (auto _ : st) {
        for (int32_t n : sizes) {
            void* p = mem_heap_alloc_low(nullptr, h, n, 0, __FILE__, __LINE__);
            BENCH_CHECK(p != nullptr);
            benchmark::DoNotOptimize(p);
        }
        BENCH_CHECK(mem_heap_free_heap_top(nullptr, h, mark) == batch_bytes);
    }
    BENCH_CHECK(h->n_blocks == 1);
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kBatch);
    mem_heap_free(nullptr, h);
}
BENCHMARK(BM_HeapAllocBatchThenRewind);

// A heap created small that grows block by block within each batch, then is
// freed whole.
void BM_HeapCreateGrowFree(benchmark::State& st)
{
    const auto& sizes = request_sizes();
    for (auto _ : st) {
        mem_heap* h = mem_heap_create_low2(nullptr, nullptr, nullptr, 0, nullptr, __FILE__, __LINE__, 0, 0);
        BENCH_CHECK(h != nullptr);
        for (int32_t n : sizes) {
            void* p = mem_heap_alloc_low(nullptr, h, n, 0, __FILE__, __LINE__);
            BENCH_CHECK(p != nullptr);
            benchmark::DoNotOptimize(p);
        }
        BENCH_CHECK(h->n_blocks > 1);
        mem_heap_free(nullptr, h);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kBatch);
}
BENCHMARK(BM_HeapCreateGrowFree);

void BM_MallocBatchThenFree(benchmark::State& st)
{
    const auto& sizes = request_sizes();
    std::vector<void*> live(kBatch);
    for (auto _ : st) {
        for (size_t i = 0; i < kBatch; ++i) {
            live[i] = std::malloc(static_cast<size_t>(sizes[i]));
            BENCH_CHECK(live[i] != nullptr);
            benchmark::DoNotOptimize(live[i]);
        }
        for (void* p : live)
            std::free(p);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kBatch);
}
BENCHMARK(BM_MallocBatchThenFree);

} // namespace

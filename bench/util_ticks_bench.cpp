#include "util/ticks.h"

#include <benchmark/benchmark.h>

/* The tick reads sit inside the transport's send and receive loops. */
static void BM_TickCount(benchmark::State& st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(zv_get_tick_count());
}
BENCHMARK(BM_TickCount);

static void BM_UsecTickCount(benchmark::State& st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(zv_get_usec_tick_count());
}
BENCHMARK(BM_UsecTickCount);

static void BM_TickIntervalSinceStart(benchmark::State& st)
{
    uint32_t start = zv_get_tick_count();
    for (auto _ : st)
        benchmark::DoNotOptimize(zv_get_tick_count_interval(start, zv_get_tick_count()));
}
BENCHMARK(BM_TickIntervalSinceStart);

static void BM_UsecTickCountSys(benchmark::State& st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(zv_get_usec_tick_count_sys());
}
BENCHMARK(BM_UsecTickCountSys);

#include "util/ticks.h"

#include <benchmark/benchmark.h>

#include "bench_check.h"

/* The tick reads sit inside the transport's send and receive loops.  Each
 * reading is checked against the one before: the monotonic clocks never go
 * back (the millisecond tick only wraps after 49 days). */
static void BM_TickCount(benchmark::State& st)
{
    uint32_t prev = zv_get_tick_count();
    for (auto _ : st) {
        const uint32_t now = zv_get_tick_count();
        BENCH_CHECK(now - prev < 60000u);
        prev = now;
    }
}
BENCHMARK(BM_TickCount);

static void BM_UsecTickCount(benchmark::State& st)
{
    int64_t prev = zv_get_usec_tick_count();
    for (auto _ : st) {
        const int64_t now = zv_get_usec_tick_count();
        BENCH_CHECK(now >= prev);
        prev = now;
    }
}
BENCHMARK(BM_UsecTickCount);

/* A tick read and the wrap-aware interval from a start tick. */
static void BM_TickIntervalSinceStart(benchmark::State& st)
{
    const uint32_t start = zv_get_tick_count();
    for (auto _ : st)
        BENCH_CHECK(zv_get_tick_count_interval(start, zv_get_tick_count()) < 600000u);
}
BENCHMARK(BM_TickIntervalSinceStart);

/* The wall clock in microseconds: after 2001 and below 2^63. */
static void BM_UsecTickCountSys(benchmark::State& st)
{
    for (auto _ : st)
        BENCH_CHECK(zv_get_usec_tick_count_sys() > 1000000000ull * 1000000ull);
}
BENCHMARK(BM_UsecTickCountSys);

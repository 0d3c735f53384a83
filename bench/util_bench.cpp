#include "util/aq_print.h"

#include <benchmark/benchmark.h>

static void BM_AqSprintf(benchmark::State& st)
{
    char buf[64];
    for (auto _ : st) {
        benchmark::DoNotOptimize(aq_sprintf_inner(buf, sizeof buf, "%d-%s", 12345, "abc"));
    }
}
BENCHMARK(BM_AqSprintf);

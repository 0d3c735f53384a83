#include "util/aq_print.h"

#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_check.h"

/* Formatting an integer and a string into a caller's buffer. */
static void BM_AqSprintf(benchmark::State& st)
{
    char buf[64];
    for (auto _ : st) {
        BENCH_CHECK(aq_sprintf_inner(buf, sizeof buf, "%d-%s", 12345, "abc") == 9);
        BENCH_CHECK(std::memcmp(buf, "12345-abc", 10) == 0);
    }
}
BENCHMARK(BM_AqSprintf);

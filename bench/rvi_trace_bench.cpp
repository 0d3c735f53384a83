// Cost of the traced-call wrapper while the trace is off, beside a direct call of the same
// worker: the difference is the test of the trace switch.
#include <benchmark/benchmark.h>

#include "api/rvi_diag_pub.h"
#include "bench_check.h"
#include "rvi.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_trace.h"

namespace {

__attribute__((noinline)) int32_t worker(int32_t* cell)
{
    *cell += 1;
    return *cell & 1;
}

void BM_rvi_worker_direct(benchmark::State& state)
{
    rvi_trace_init(nullptr);
    int32_t cell = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        sum += static_cast<int16_t>(worker(&cell));
        benchmark::DoNotOptimize(sum);
    }
    BENCH_CHECK(cell == static_cast<int32_t>(state.iterations()));
}
BENCHMARK(BM_rvi_worker_direct);

void BM_rvi_traced_call_trace_off(benchmark::State& state)
{
    rvi_trace_init(nullptr);
    int32_t cell = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        sum += rvi::trace::traced(
            "rvi_bench", [&] { return worker(&cell); },
            [&](rvi::trace::Body& b, bool) { b.arg("rpointer", "%p", static_cast<void*>(&cell)); });
        benchmark::DoNotOptimize(sum);
    }
    BENCH_CHECK(cell == static_cast<int32_t>(state.iterations()));
    BENCH_CHECK(sum == static_cast<int64_t>((state.iterations() + 1) / 2));
}
BENCHMARK(BM_rvi_traced_call_trace_off);

// A real public call with the trace off, beside its worker: the handle check and the
// record count of an environment's diagnostics.
template <class Call> void diag_count(benchmark::State& state, Call call)
{
    rvi_trace_init(nullptr);
    rhenv env = nullptr;
    BENCH_CHECK(rvi_alloc_env(&env) == RVSQL_SUCCESS);
    int64_t sum = 0;
    for (auto _ : state) {
        int32_t n = -1;
        sum += call(env, &n);
        sum += n;
        benchmark::DoNotOptimize(sum);
    }
    BENCH_CHECK(sum == 0);
    BENCH_CHECK(rvi_free_env(env) == RVSQL_SUCCESS);
}

void BM_rvi_get_diag_field_count_public(benchmark::State& state)
{
    diag_count(state, [](rhenv env, int32_t* n) {
        return rvi_get_diag_field(RVSQL_HANDLE_ENV, env, 0, RVSQL_DIAG_NUMBER, n, 0, nullptr);
    });
}
BENCHMARK(BM_rvi_get_diag_field_count_public);

void BM_rvi_get_diag_field_count_worker(benchmark::State& state)
{
    diag_count(state, [](rhenv env, int32_t* n) {
        return rvi_get_diag_field_inner(RVSQL_HANDLE_ENV, env, 0, RVSQL_DIAG_NUMBER, n, 0, nullptr);
    });
}
BENCHMARK(BM_rvi_get_diag_field_count_worker);

} // namespace

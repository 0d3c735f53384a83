// Uncontended lock and event latency, beside std::mutex.
#include <benchmark/benchmark.h>

#include <mutex>

#include "os/atomic.h"
#include "os/event.h"
#include "os/mutex.h"

namespace {

void BM_os_mutex2_enter_exit(benchmark::State& state)
{
    os_mutex2 m;
    os_mutex2_create(&m);
    for (auto _ : state) {
        os_mutex2_enter(&m);
        os_mutex2_exit(&m);
    }
    os_mutex2_free(&m);
}
BENCHMARK(BM_os_mutex2_enter_exit);

void BM_os_mutex2_share_enter_exit(benchmark::State& state)
{
    os_mutex2 m;
    os_mutex2_create_share(&m);
    for (auto _ : state) {
        os_mutex2_enter(&m);
        os_mutex2_exit(&m);
    }
    os_mutex2_free(&m);
}
BENCHMARK(BM_os_mutex2_share_enter_exit);

void BM_os_mutex_enter_wevt_org_spin(benchmark::State& state)
{
    os_mutex2 m;
    os_mutex2_create(&m);
    for (auto _ : state) {
        benchmark::DoNotOptimize(os_mutex_enter_wevt_org(&m, 1));
        os_mutex2_exit(&m);
    }
    os_mutex2_free(&m);
}
BENCHMARK(BM_os_mutex_enter_wevt_org_spin);

void BM_std_mutex_lock_unlock(benchmark::State& state)
{
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_std_mutex_lock_unlock);

// Set a clear event, pass a wait on it, clear it again.
void BM_os_event2_set_wait_reset(benchmark::State& state)
{
    os_event2 e;
    os_event2_create(&e);
    for (auto _ : state) {
        os_event2_set(&e);
        os_event2_wait(&e);
        os_event2_reset(&e);
    }
    os_event2_free(&e);
}
BENCHMARK(BM_os_event2_set_wait_reset);

// A wait on an event that is already set.
void BM_os_event2_wait_set(benchmark::State& state)
{
    os_event2 e;
    os_event2_create(&e);
    os_event2_set(&e);
    for (auto _ : state)
        benchmark::DoNotOptimize(os_event2_wait_timeout(&e, 0));
    os_event2_free(&e);
}
BENCHMARK(BM_os_event2_wait_set);

void BM_os_interlock_inc(benchmark::State& state)
{
    int32_t w = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(os_interlock_inc(&w));
}
BENCHMARK(BM_os_interlock_inc);

} // namespace

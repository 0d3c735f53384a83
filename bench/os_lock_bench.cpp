// Uncontended lock and event latency, beside std::mutex.  Nothing here
// waits, so CPU time is wall time.
#include <benchmark/benchmark.h>

#include <mutex>

#include "bench_check.h"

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
    BENCH_CHECK(os_mutex2_try_enter(&m) == 1);  // left free
    os_mutex2_exit(&m);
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
    BENCH_CHECK(os_mutex2_try_enter(&m) == 1);
    os_mutex2_exit(&m);
    os_mutex2_free(&m);
}
BENCHMARK(BM_os_mutex2_share_enter_exit);

// The spinning entry on a free mutex: taken at the first try (result 1).
void BM_os_mutex_enter_wevt_org_spin_free(benchmark::State& state)
{
    os_mutex2 m;
    os_mutex2_create(&m);
    for (auto _ : state) {
        BENCH_CHECK(os_mutex_enter_wevt_org(&m, 1) == 1);
        os_mutex2_exit(&m);
    }
    os_mutex2_free(&m);
}
BENCHMARK(BM_os_mutex_enter_wevt_org_spin_free);

void BM_std_mutex_lock_unlock(benchmark::State& state)
{
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
    BENCH_CHECK(m.try_lock());
    m.unlock();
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
    BENCH_CHECK(os_event2_wait_timeout(&e, 0) == 0);  // left clear
    os_event2_free(&e);
}
BENCHMARK(BM_os_event2_set_wait_reset);

// A timed wait on an event that is already set: returns 1 at once.
void BM_os_event2_wait_timeout_on_set(benchmark::State& state)
{
    os_event2 e;
    os_event2_create(&e);
    os_event2_set(&e);
    for (auto _ : state)
        BENCH_CHECK(os_event2_wait_timeout(&e, 0) == 1);
    os_event2_free(&e);
}
BENCHMARK(BM_os_event2_wait_timeout_on_set);

void BM_os_interlock_inc(benchmark::State& state)
{
    int32_t w = 0;
    int32_t want = 0;
    for (auto _ : state)
        BENCH_CHECK(os_interlock_inc(&w) == ++want);
}
BENCHMARK(BM_os_interlock_inc);

} // namespace

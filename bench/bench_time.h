// Timing of a benchmark that puts a road beside its standard peer in one
// iteration: thread CPU time (a loaded machine's waits count for neither
// side), each side warmed by one untimed pass and then timed over several
// passes, since a clock reading is a system call whose page-table switch
// would make every short pass start with a cold TLB.
#pragma once

#include <time.h>

inline double bench_thread_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Seconds of one pass of run(), averaged over passes after a warming pass.
template <class Run> double bench_timed_passes(Run&& run, int passes)
{
    run();
    const double t0 = bench_thread_seconds();
    for (int i = 0; i < passes; i++)
        run();
    return (bench_thread_seconds() - t0) / passes;
}

// Result checks for the benchmarks: a benchmark that times a wrong or failed
// result measures nothing, so a failed check ends the program with a message
// (and fails the smoke run), in Release builds too.
#pragma once

#include <cstdio>
#include <cstdlib>

#define BENCH_CHECK(cond)                                                                            \
    do {                                                                                             \
        if (!(cond)) {                                                                               \
            std::fprintf(stderr, "%s:%d: benchmark check failed: %s\n", __FILE__, __LINE__, #cond);  \
            std::abort();                                                                            \
        }                                                                                            \
    } while (0)

/* An application that opens many connections and lets them all go: it allocates an
 * environment and N connections, frees them all and the environment, and does it once more; it
 * prints its resident set (from /proc/self/statm, in KiB) at the start, with the connections
 * of the first round allocated, after the first round and after the second:
 *
 *   start 10240
 *   peak 168000
 *   end 12000
 *   end2 12100
 *   stale 0
 *
 * and last the number of the first round's connection handles (and of its environment) that a
 * call after their release did not answer with RVSQL_INVALID_HANDLE.
 *
 *   handle_memory_app N
 *
 * Status 0 when every allocation and release succeeded, 1 otherwise.  Compiled as an
 * application is, with the public header only. */
#define _POSIX_C_SOURCE 200809L /* sysconf */

#include <rvi.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "app_report.h"

static unsigned long resident_kib(void) {
    unsigned long size = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f == NULL)
        return 0;
    if (fscanf(f, "%lu %lu", &size, &resident) != 2)
        resident = 0;
    fclose(f);
    return resident * (unsigned long)sysconf(_SC_PAGESIZE) / 1024;
}

/* Allocates env and n connections into cons; prints "peak" when asked. */
static int round_trip(rhenv* env, rhcon* cons, int n, int print_peak) {
    int i;
    if (!ok(rvi_alloc_env(env)))
        return fail("alloc_env", RVSQL_HANDLE_ENV, NULL);
    for (i = 0; i < n; i++)
        if (!ok(rvi_alloc_con(*env, &cons[i])))
            return fail("alloc_con", RVSQL_HANDLE_ENV, *env);
    if (print_peak)
        printf("peak %lu\n", resident_kib());
    for (i = 0; i < n; i++)
        if (rvi_free_con(cons[i]) != RVSQL_SUCCESS)
            return fail("free_con", RVSQL_HANDLE_DBC, cons[i]);
    if (rvi_free_env(*env) != RVSQL_SUCCESS)
        return fail("free_env", RVSQL_HANDLE_ENV, *env);
    return 0;
}

int main(int argc, char** argv) {
    int n = argc > 1 ? atoi(argv[1]) : 0;
    rhcon* first;
    rhcon* second;
    rhenv env1 = NULL, env2 = NULL;
    int i, stale = 0;
    srint4 v = 0;
    if (n <= 0)
        return 1;
    first = (rhcon*)calloc((size_t)n, sizeof *first);
    second = (rhcon*)calloc((size_t)n, sizeof *second);
    if (first == NULL || second == NULL)
        return 1;
    printf("start %lu\n", resident_kib());
    if (round_trip(&env1, first, n, 1) != 0)
        return 1;
    printf("end %lu\n", resident_kib());
    if (round_trip(&env2, second, n, 0) != 0)
        return 1;
    printf("end2 %lu\n", resident_kib());
    /* The first round's handles, each released: some now name records of the second round,
     * released too, some memory given back. */
    for (i = 0; i < n; i++)
        if (rvi_get_con_attr(first[i], RVSQL_ATTR_AUTOCOMMIT, &v, 4, NULL) != RVSQL_INVALID_HANDLE ||
            rvi_free_con(first[i]) != RVSQL_INVALID_HANDLE)
            stale++;
    if (rvi_free_env(env1) != RVSQL_INVALID_HANDLE)
        stale++;
    printf("stale %d\n", stale);
    free(first);
    free(second);
    return 0;
}

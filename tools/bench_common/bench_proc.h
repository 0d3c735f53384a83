/* What the client benchmarks (tools/bench_fetch, tools/bench_insert) share: the timed window
 * (process CPU, wall and system time, and the callgrind instrumentation around it), a run of
 * this program again in a child process with its printed line read back, the median and range
 * of a set of figures, and the civil date of a day count. */
#ifndef RVI_TOOLS_BENCH_COMMON_BENCH_PROC_H
#define RVI_TOOLS_BENCH_COMMON_BENCH_PROC_H

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rvi_bench_proc {

inline double clock_s(clockid_t id)
{
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double sys_s()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) * 1e-6;
}

/* The timed window.  Under callgrind started with --instr-atstart=no only the timed window is
 * counted, so its instruction count divided by the rows is a repeatable figure per row. */
struct window {
    explicit window(bool timed) : timed(timed)
    {
        if (timed)
            CALLGRIND_START_INSTRUMENTATION;
        s0 = sys_s();
        c0 = clock_s(CLOCK_PROCESS_CPUTIME_ID);
        w0 = clock_s(CLOCK_MONOTONIC);
    }
    /* Seconds of process CPU, wall and system time since the start. */
    void end(double* cpu, double* wall, double* sys)
    {
        *cpu = clock_s(CLOCK_PROCESS_CPUTIME_ID) - c0;
        *wall = clock_s(CLOCK_MONOTONIC) - w0;
        *sys = sys_s() - s0;
        if (timed)
            CALLGRIND_STOP_INSTRUMENTATION;
    }
    bool timed;
    double s0, c0, w0;
};

/* This program run again with args (args[0] its name) in a child process: what it printed, and
 * its wait status in *status (-1 when it could not be started). */
inline std::string run_self(std::vector<std::string> args, int* status)
{
    *status = -1;
    int fd[2];
    if (pipe(fd) != 0)
        return std::string();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fd[1]);
    std::string out;
    char buf[512];
    ssize_t k;
    while ((k = read(fd[0], buf, sizeof buf)) > 0 || (k < 0 && errno == EINTR))
        if (k > 0)
            out.append(buf, static_cast<size_t>(k));
    close(fd[0]);
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, 0) == pid)
        *status = st;
    return out;
}

/* A child's line: "result NAME CPU WALL SYS" (seconds) or "error NAME TEXT". */
struct child_line {
    bool ok = false;
    std::string error;
    double cpu = 0, wall = 0, sys = 0;
};

/* The line a child run_self started printed, with its wait status (what names the child). */
inline child_line read_child_line(const std::string& out, int status, const char* what)
{
    child_line r;
    char word[16] = {}, err[600] = {};
    if (status == -1)
        r.error = std::string("could not start the ") + what;
    else if (sscanf(out.c_str(), "%15s %*s %lf %lf %lf", word, &r.cpu, &r.wall, &r.sys) == 4 &&
             strcmp(word, "result") == 0)
        r.ok = true;
    else if (sscanf(out.c_str(), "error %*s %599[^\n]", err) == 1)
        r.error = err;
    else
        r.error = std::string(what) + " ended with status " + std::to_string(status);
    return r;
}

/* Prints the child's line for read_child_line: its exit status. */
inline int write_child_line(const std::string& name, const child_line& r)
{
    if (!r.ok) {
        printf("error %s %s\n", name.c_str(), r.error.c_str());
        return 1;
    }
    printf("result %s %.9f %.9f %.9f\n", name.c_str(), r.cpu, r.wall, r.sys);
    return 0;
}

/* The servers every client benchmark takes: --rvi HOST:PORT, --user NAME:PASSWORD, --pg
 * CONNINFO.  take() is true for one of them (*bad set for a user without its colon). */
struct server_options {
    std::string rvi, user = "BENCH", pwd = "bench-pass", pg;
    bool take(const std::string& k, const std::string& v, bool* bad)
    {
        if (k == "--rvi") {
            rvi = v;
        } else if (k == "--user") {
            const size_t colon = v.find(':');
            *bad = colon == std::string::npos;
            if (!*bad) {
                user = v.substr(0, colon);
                pwd = v.substr(colon + 1);
            }
        } else if (k == "--pg") {
            pg = v;
        } else {
            return false;
        }
        return true;
    }
    /* The same options for a child. */
    void pass(std::vector<std::string>* args) const
    {
        if (!rvi.empty())
            args->insert(args->end(), {"--rvi", rvi, "--user", user + ":" + pwd});
        if (!pg.empty())
            args->insert(args->end(), {"--pg", pg});
    }
};

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* "median [low..high]" of v with fmt, "-" for none. */
inline std::string spread(const std::vector<double>& v, const char* fmt)
{
    if (v.empty())
        return "-";
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    char m[32], l[32], h[32], b[128];
    snprintf(m, sizeof m, fmt, median(v));
    snprintf(l, sizeof l, fmt, *lo);
    snprintf(h, sizeof h, fmt, *hi);
    snprintf(b, sizeof b, "%s [%s..%s]", m, l, h);
    return b;
}

/* One round: every one of n runs once, in an order rotated by one each round (no run always
 * goes first, after the same neighbour or on a warmer cache).  run(i) runs the i-th and gives
 * its CPU per unit, or a negative value when it failed.  Returns the CPU per unit by index, -1
 * for a run that failed. */
template <class Run>
std::vector<double> rotated_round(size_t n, long round, Run run)
{
    std::vector<double> cpu(n, -1);
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (k + static_cast<size_t>(round)) % n;
        cpu[i] = run(i);
    }
    return cpu;
}

/* libpq's best mode of a round: the lowest CPU of the runs named "pq-...", -1 when none ran;
 * *at gets its index. */
inline double best_pq(const std::vector<std::string>& names, const std::vector<double>& cpu, size_t* at)
{
    double best = -1;
    for (size_t i = 0; i < names.size(); ++i) {
        if (cpu[i] < 0 || names[i].rfind("pq-", 0) != 0)
            continue;
        if (best < 0 || cpu[i] < best) {
            best = cpu[i];
            *at = i;
        }
    }
    return best;
}

/* The line naming the libpq modes that were the best of some rounds, and in how many. */
inline void print_best_modes(const std::vector<std::string>& names, const std::vector<long>& best_rounds)
{
    std::string modes;
    for (size_t i = 0; i < names.size(); ++i)
        if (best_rounds[i] > 0)
            modes += (modes.empty() ? "" : ", ") + names[i] + " in " + std::to_string(best_rounds[i]);
    if (!modes.empty())
        printf("libpq's best mode (the base of \"x libpq best\"), rounds: %s\n", modes.c_str());
}

/* The civil date of a day count from 1970-01-01. */
inline void civil(int64_t days, int64_t* y, int64_t* m, int64_t* d)
{
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

} // namespace rvi_bench_proc

#endif

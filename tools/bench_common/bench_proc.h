/* What the client benchmarks (tools/bench_fetch, bench_insert, bench_login, bench_lob) share:
 * the timed window (process CPU, wall and system time, and the callgrind instrumentation around
 * it), a run of this program again in a child process with its printed line read back, the
 * command line (the option loop, the servers' options, the usage), the rounds and their report
 * (the median and range of a set of figures, the ratios to libpq's best mode), and the civil
 * date of a day count. */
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
#include <stdlib.h>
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

/* What every tool's command line holds beside the servers: the rounds, --list 1 (print the
 * names, one a line) and the one reader or writer a child process runs (--reader NAME,
 * bench_insert's --writer NAME).  take() is true for one of them. */
struct run_options {
    long rounds;
    bool list = false;
    std::string one;
    explicit run_options(long default_rounds) : rounds(default_rounds) {}
    bool take(const std::string& k, const std::string& v, const char* one_flag)
    {
        if (k == "--rounds")
            rounds = strtol(v.c_str(), nullptr, 10);
        else if (k == "--list")
            list = v == "1";
        else if (k == one_flag)
            one = v;
        else
            return false;
        return true;
    }
};

/* The command line every tool takes: NAME VALUE pairs, the servers' options through s->take,
 * the rounds, --list and one_flag through r->take and the tool's own through own(NAME, VALUE),
 * false for a name it does not know.  False on an odd count of words, an unknown name or a user
 * without its colon. */
template <class Own>
bool take_args(int argc, char** argv, server_options* s, run_options* r, const char* one_flag, Own own)
{
    if ((argc - 1) % 2 != 0)
        return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        bool bad = false;
        if (s->take(k, v, &bad)) {
            if (bad)
                return false;
        } else if (!r->take(k, v, one_flag) && !own(k, v)) {
            return false;
        }
    }
    return true;
}

/* An option's whole number (0 for a value that is none). */
inline long number(const std::string& v)
{
    return strtol(v.c_str(), nullptr, 10);
}

/* "usage: TOOL [--rvi HOST:PORT --user NAME:PASSWORD] [--pg CONNINFO] OWN" on standard error;
 * 2, the tool's exit status. */
inline int usage(const char* tool, const char* own)
{
    fprintf(stderr, "usage: %s [--rvi HOST:PORT --user NAME:PASSWORD] [--pg CONNINFO] %s\n", tool, own);
    return 2;
}

/* False, said on standard error, when the tool was built without libpq (RVI_HAVE_LIBPQ) and a
 * PostgreSQL server is given. */
inline bool libpq_there(const char* tool, const server_options& s)
{
#ifndef RVI_HAVE_LIBPQ
    if (!s.pg.empty()) {
        fprintf(stderr, "%s: built without libpq (package libpq-dev)\n", tool);
        return false;
    }
#endif
    return true;
}

/* --list 1: the names, one a line; 0. */
inline int list_names(const std::vector<std::string>& names)
{
    for (const std::string& n : names)
        printf("%s\n", n.c_str());
    return 0;
}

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

/* What the rounds gave one name: CPU, wall and system time per unit of each run, and the
 * rounds in which it was libpq's best mode. */
struct figures {
    std::vector<double> cpu, wall, sys;
    long best_rounds = 0;
};

/* One round after another (rotated_round) over the names, child(round, i) running the i-th in
 * a process of its own; a run's seconds times scale are its figures per unit.  A run that
 * failed is said ("round N: NAME failed: TEXT") and sets *status to 1.  After each round,
 * after(cpu, wall, best, at) gets the CPU and wall per unit of every name (-1 for a failed run)
 * and libpq's best CPU (-1 for none) with its index. */
template <class Child, class After>
std::vector<figures> run_rounds(const std::vector<std::string>& names, long rounds, double scale, Child child,
                                After after, int* status)
{
    std::vector<figures> f(names.size());
    for (long round = 0; round < rounds; ++round) {
        std::vector<double> wall(names.size(), -1);
        const std::vector<double> cpu = rotated_round(names.size(), round, [&](size_t i) {
            const child_line r = child(round, i);
            if (!r.ok) {
                printf("round %ld: %s failed: %s\n", round + 1, names[i].c_str(), r.error.c_str());
                *status = 1;
                return -1.0;
            }
            f[i].cpu.push_back(r.cpu * scale);
            f[i].wall.push_back(r.wall * scale);
            f[i].sys.push_back(r.sys * scale);
            wall[i] = r.wall * scale;
            return r.cpu * scale;
        });
        size_t at = 0;
        const double best = best_pq(names, cpu, &at);
        if (best > 0)
            f[at].best_rounds++;
        after(cpu, wall, best, at);
    }
    return f;
}

/* Per name, the ratios of its runs to a base (libpq's best mode, one of its modes). */
using ratio_sets = std::vector<std::vector<double>>;

/* Adds values[i] / base to (*sets)[i] for every name that ran (values[i] >= 0), when there is
 * a base (base > 0). */
inline void add_ratios(const std::vector<double>& values, double base, ratio_sets* sets)
{
    if (base <= 0)
        return;
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] >= 0)
            (*sets)[i].push_back(values[i] / base);
}

/* A column of the report: its title and its width. */
struct column {
    const char* title;
    int width;
};

/* The report's table: the titles, then a line a name: its CPU, system and wall figures, each
 * as spread(time_fmt), and each of its ratio sets as spread(ratio_fmt); every column
 * left-aligned in its width (the first holds the names). */
inline void print_report(const std::vector<column>& cols, const std::vector<std::string>& names,
                         const std::vector<figures>& f, const char* time_fmt,
                         const std::vector<const ratio_sets*>& ratios, const char* ratio_fmt)
{
    auto line = [&cols](const std::vector<std::string>& texts) {
        for (size_t j = 0; j < cols.size() && j < texts.size(); ++j)
            printf("%s%-*s", j > 0 ? " " : "", cols[j].width, texts[j].c_str());
        printf("\n");
    };
    std::vector<std::string> titles;
    for (const column& c : cols)
        titles.push_back(c.title);
    line(titles);
    for (size_t i = 0; i < names.size(); ++i) {
        std::vector<std::string> texts = {names[i], spread(f[i].cpu, time_fmt), spread(f[i].sys, time_fmt),
                                          spread(f[i].wall, time_fmt)};
        for (const ratio_sets* r : ratios)
            texts.push_back(spread((*r)[i], ratio_fmt));
        line(texts);
    }
}

/* print_best_modes over the rounds' figures. */
inline void print_best_modes(const std::vector<std::string>& names, const std::vector<figures>& f)
{
    std::vector<long> best_rounds;
    for (const figures& x : f)
        best_rounds.push_back(x.best_rounds);
    print_best_modes(names, best_rounds);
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

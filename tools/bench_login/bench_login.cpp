/* Client CPU per connection cycle: librvi's connect, login and logout against the protocol peer
 * beside libpq's against PostgreSQL (run by scripts/bench-login).
 *
 *   rvi-login   rvi_alloc_con, rvi_login (plain user name and password), rvi_logout,
 *               rvi_free_con, on one environment allocated before the window
 *   pq-trust    PQconnectdb and PQfinish on a server that trusts the local user (no password
 *               exchange: the cheapest login libpq has)
 * Each reader runs in its own process (this program started again with --reader), makes a tenth
 * of its cycles untimed (warm-up) and then times the cycles from the first call to the last;
 * the figure is the CPU time of the process over the window divided by the cycles (the servers
 * run in other processes).  A cycle that fails fails the run.
 *
 *   rvi_bench_login [--rvi HOST:PORT --user U:P] [--pg CONNINFO] --cycles N [--rounds R]
 * runs every reader R times (default 7), in an order rotated by one each round, and prints per
 * reader the median and range of CPU and wall time per cycle and of the ratio to libpq.
 *   rvi_bench_login --reader NAME ...   one reader, one result line (the driver's child).
 *   rvi_bench_login --list 1 ...        the names of the readers the arguments give. */
#include "rvi.h"
#include "tools/bench_common/bench_proc.h"

#ifdef RVI_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

using rvi_bench_proc::spread;

struct Options : rvi_bench_proc::server_options {
    std::string reader;
    long cycles = 1000, rounds = 7;
    bool list = false;
};

struct Result {
    bool ok = false;
    std::string error;
    double cpu = 0, wall = 0, sys = 0;
};

std::string rvi_error(srint2 type, rhandle h)
{
    srint4 native = 0;
    urbyte text[512];
    srint2 len = 0;
    if (rvi_get_diag_rec(type, h, 1, &native, text, static_cast<srint2>(sizeof text), &len) < 0)
        return "no diagnostic";
    return std::to_string(native) + " " + std::string(reinterpret_cast<const char*>(text));
}

/* n cycles of librvi's connection handle, login, logout and release. */
bool rvi_cycles(rhenv env, const Options& o, long n, Result* r)
{
    for (long i = 0; i < n; ++i) {
        rhcon con = nullptr;
        if (rvi_alloc_con(env, &con) != RVSQL_SUCCESS) {
            r->error = "connection handle";
            return false;
        }
        const bool in = rvi_login(con, o.rvi.c_str(), o.user.c_str(), o.pwd.c_str()) == RVSQL_SUCCESS;
        if (!in)
            r->error = "login: " + rvi_error(RVSQL_HANDLE_DBC, con);
        const bool out = in && rvi_logout(con) == RVSQL_SUCCESS;
        if (in && !out)
            r->error = "logout: " + rvi_error(RVSQL_HANDLE_DBC, con);
        rvi_free_con(con);
        if (!out)
            return false;
    }
    return true;
}

#ifdef RVI_HAVE_LIBPQ
/* n cycles of PQconnectdb and PQfinish. */
bool pq_cycles(const Options& o, long n, Result* r)
{
    for (long i = 0; i < n; ++i) {
        PGconn* c = PQconnectdb(o.pg.c_str());
        const bool ok = PQstatus(c) == CONNECTION_OK;
        if (!ok)
            r->error = PQerrorMessage(c);
        PQfinish(c);
        if (!ok)
            return false;
    }
    return true;
}
#endif

Result run_reader(const Options& o, const std::string& name)
{
    Result r;
    const long warm = o.cycles / 10 > 0 ? o.cycles / 10 : 1;
    if (name == "rvi-login" && !o.rvi.empty()) {
        rhenv env = nullptr;
        if (rvi_alloc_env(&env) != RVSQL_SUCCESS) {
            r.error = "environment handle";
            return r;
        }
        if (rvi_cycles(env, o, warm, &r)) {
            rvi_bench_proc::window w(true);
            r.ok = rvi_cycles(env, o, o.cycles, &r);
            w.end(&r.cpu, &r.wall, &r.sys);
        }
        rvi_free_env(env);
        return r;
    }
#ifdef RVI_HAVE_LIBPQ
    if (name == "pq-trust" && !o.pg.empty()) {
        if (pq_cycles(o, warm, &r)) {
            rvi_bench_proc::window w(true);
            r.ok = pq_cycles(o, o.cycles, &r);
            w.end(&r.cpu, &r.wall, &r.sys);
        }
        return r;
    }
#endif
    r.error = "no such reader";
    return r;
}

std::vector<std::string> readers_of(const Options& o)
{
    std::vector<std::string> v;
    if (!o.pg.empty())
        v.push_back("pq-trust");
    if (!o.rvi.empty())
        v.push_back("rvi-login");
    return v;
}

rvi_bench_proc::child_line run_child(const Options& o, const std::string& name)
{
    std::vector<std::string> args = {"rvi_bench_login", "--reader", name, "--cycles", std::to_string(o.cycles)};
    o.pass(&args);
    int status = 0;
    const std::string out = rvi_bench_proc::run_self(args, &status);
    return rvi_bench_proc::read_child_line(out, status, "reader");
}

int drive(const Options& o)
{
    const std::vector<std::string> names = readers_of(o);
    if (names.empty())
        return 2;
    struct Stats {
        std::vector<double> cpu, wall, sys, x_pq;
    };
    std::vector<Stats> st(names.size());
    int status = 0;
    const double n = static_cast<double>(o.cycles);
    for (long round = 0; round < o.rounds; ++round) {
        const std::vector<double> cpu = rvi_bench_proc::rotated_round(names.size(), round, [&](size_t i) {
            const rvi_bench_proc::child_line r = run_child(o, names[i]);
            if (!r.ok) {
                printf("round %ld: %s failed: %s\n", round + 1, names[i].c_str(), r.error.c_str());
                status = 1;
                return -1.0;
            }
            st[i].cpu.push_back(r.cpu * 1e6 / n);
            st[i].wall.push_back(r.wall * 1e6 / n);
            st[i].sys.push_back(r.sys * 1e6 / n);
            return r.cpu * 1e6 / n;
        });
        size_t at = 0;
        const double pq = rvi_bench_proc::best_pq(names, cpu, &at); // pq-trust, the one libpq mode
        for (size_t i = 0; i < names.size(); ++i)
            if (cpu[i] >= 0 && pq > 0)
                st[i].x_pq.push_back(cpu[i] / pq);
    }
    printf("%ld cycles, %ld round(s)\n", o.cycles, o.rounds);
    printf("%-12s %-26s %-22s %-26s %-21s\n", "reader", "CPU us/cycle med [range]", "of it system",
           "wall us/cycle med [range]", "x pq-trust");
    for (size_t i = 0; i < names.size(); ++i)
        printf("%-12s %-26s %-22s %-26s %-21s\n", names[i].c_str(), spread(st[i].cpu, "%.1f").c_str(),
               spread(st[i].sys, "%.1f").c_str(), spread(st[i].wall, "%.1f").c_str(),
               spread(st[i].x_pq, "%.3f").c_str());
    return status;
}

int usage()
{
    fprintf(stderr, "usage: rvi_bench_login [--rvi HOST:PORT --user NAME:PASSWORD] [--pg CONNINFO] --cycles N "
                    "[--rounds R] [--reader NAME] [--list 1]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if ((argc - 1) % 2 != 0)
        return usage();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        bool bad = false;
        if (o.take(k, v, &bad)) {
            if (bad)
                return usage();
        } else if (k == "--cycles")
            o.cycles = strtol(v.c_str(), nullptr, 10);
        else if (k == "--rounds")
            o.rounds = strtol(v.c_str(), nullptr, 10);
        else if (k == "--reader")
            o.reader = v;
        else if (k == "--list")
            o.list = v == "1";
        else
            return usage();
    }
    if (o.cycles < 1 || o.rounds < 1 || (o.rvi.empty() && o.pg.empty()))
        return usage();
#ifndef RVI_HAVE_LIBPQ
    if (!o.pg.empty()) {
        fprintf(stderr, "rvi_bench_login: built without libpq (package libpq-dev)\n");
        return 2;
    }
#endif
    if (o.list) {
        for (const std::string& n : readers_of(o))
            printf("%s\n", n.c_str());
        return 0;
    }
    if (!o.reader.empty()) {
        const Result r = run_reader(o, o.reader);
        return rvi_bench_proc::write_child_line(o.reader, {r.ok, r.error, r.cpu, r.wall, r.sys});
    }
    return drive(o);
}

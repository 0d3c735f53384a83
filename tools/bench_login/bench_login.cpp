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
#include "tools/bench_common/bench_clients.h"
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

struct Options : rvi_bench_proc::server_options, rvi_bench_proc::run_options {
    long cycles = 1000;
    Options() : run_options(7) {}
};

struct Result {
    bool ok = false;
    std::string error;
    double cpu = 0, wall = 0, sys = 0;
};

using rvi_bench_clients::rvi_error;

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
    rvi_bench_proc::ratio_sets x_pq(names.size());
    int status = 0;
    const std::vector<rvi_bench_proc::figures> f = rvi_bench_proc::run_rounds(
        names, o.rounds, 1e6 / static_cast<double>(o.cycles),
        [&](long, size_t i) { return run_child(o, names[i]); },
        [&](const std::vector<double>& cpu, const std::vector<double>&, double pq, size_t) {
            rvi_bench_proc::add_ratios(cpu, pq, &x_pq); // pq-trust, the one libpq mode
        },
        &status);
    printf("%ld cycles, %ld round(s)\n", o.cycles, o.rounds);
    rvi_bench_proc::print_report({{"reader", 12},
                                  {"CPU us/cycle med [range]", 26},
                                  {"of it system", 22},
                                  {"wall us/cycle med [range]", 26},
                                  {"x pq-trust", 21}},
                                 names, f, "%.1f", {&x_pq}, "%.3f");
    return status;
}

int usage()
{
    return rvi_bench_proc::usage("rvi_bench_login", "--cycles N [--rounds R] [--reader NAME] [--list 1]");
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    const bool taken =
        rvi_bench_proc::take_args(argc, argv, &o, &o, "--reader", [&o](const std::string& k, const std::string& v) {
            if (k == "--cycles")
                o.cycles = rvi_bench_proc::number(v);
            else
                return false;
            return true;
        });
    if (!taken || o.cycles < 1 || o.rounds < 1 || (o.rvi.empty() && o.pg.empty()))
        return usage();
    if (!rvi_bench_proc::libpq_there("rvi_bench_login", o))
        return 2;
    if (o.list)
        return rvi_bench_proc::list_names(readers_of(o));
    if (!o.one.empty()) {
        const Result r = run_reader(o, o.one);
        return rvi_bench_proc::write_child_line(o.one, {r.ok, r.error, r.cpu, r.wall, r.sys});
    }
    return drive(o);
}

// Binding many parameters one by one: n rvi_bind_param calls (n = 8,192, 16,384 and the limit
// 32,767) on a statement freshly prepared against the protocol peer (in this process, SQLite in
// memory) as "SELECT sum(column1) FROM (VALUES (?), (?), ...)" with n markers.  Only the binds
// are timed; each round checks the parameter descriptor's count and the buffer its last record
// holds, and the last round's binds are executed: the server's sum of the n values is the one
// worked out here.  A bind's cost should not depend on the number of parameters before it.
#ifdef RVI_HAVE_PEER // built with the protocol peer only

#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "peer/peer_server.h"
#include "rvi.h"
#include "tools/bench_insert/insert_rows.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace {

// A peer instance and a login on it (members end in reverse order: the login before the peer).
// A statement freed goes to the connection's pool without its descriptors' records: every
// round's statement grows them from nothing.
struct BindSession {
    struct Peer {
        rvi::peer::peer_server* srv = nullptr;
        ~Peer()
        {
            if (srv != nullptr)
                rvi::peer::peer_stop(srv);
        }
    } peer;
    rvi_bench_rows::Login login;
    bool ok = false;
    BindSession()
    {
        rvi::peer::peer_options o;
        o.users.push_back({"SYSDBA", "bench pw"});
        o.level = 9;
        std::string err;
        if (rvi::peer::peer_start(o, &peer.srv, &err) != 0) {
            peer.srv = nullptr;
            return;
        }
        ok = login.open("127.0.0.1:" + std::to_string(rvi::peer::peer_port(peer.srv)), "SYSDBA", "bench pw");
    }
};

std::string values_sql(int n)
{
    std::string sql = "SELECT sum(column1) FROM (VALUES (?)";
    sql.reserve(sql.size() + static_cast<size_t>(n) * 5);
    for (int i = 1; i < n; ++i)
        sql += ",(?)";
    return sql + ")";
}

// The timed part: parameter i takes v[i - 1].  Not inlined, so that a profiler can count it
// alone (valgrind --tool=callgrind --toggle-collect='*bind_all*').
__attribute__((noinline)) void bind_all(rhstmt s, std::vector<int32_t>& v, std::vector<slength>& ind)
{
    const int n = static_cast<int>(v.size());
    for (int i = 1; i <= n; ++i)
        BENCH_CHECK(rvi_bind_param(s, static_cast<urint2>(i), RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0,
                                   &v[i - 1], 4, &ind[i - 1]) == RVSQL_SUCCESS);
}

void BM_BindParams(benchmark::State& state)
{
    BindSession ses;
    if (!ses.ok) {
        state.SkipWithError("no login to the peer (libcrypto?)");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    const std::string sql = values_sql(n);
    std::vector<int32_t> v(static_cast<size_t>(n));
    std::vector<slength> ind(static_cast<size_t>(n), 4);
    int64_t want = 0;
    for (int i = 0; i < n; ++i) {
        v[static_cast<size_t>(i)] = i * 7 - 1000;
        want += v[static_cast<size_t>(i)];
    }
    rhstmt s = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        if (s != nullptr)
            BENCH_CHECK(rvi_free_stmt(s) == RVSQL_SUCCESS);
        BENCH_CHECK(rvi_alloc_stmt(ses.login.con, &s) == RVSQL_SUCCESS);
        BENCH_CHECK(rvi_prepare(s, sql.c_str()) == RVSQL_SUCCESS);
        state.ResumeTiming();
        bind_all(s, v, ind);
        state.PauseTiming();
        rhdesc apd = nullptr;
        BENCH_CHECK(rvi_get_stmt_attr(s, RVSQL_ATTR_APP_PARAM_DESC, &apd, 8, nullptr) == RVSQL_SUCCESS);
        srint2 count = 0;
        BENCH_CHECK(rvi_get_desc_field(apd, 0, RVSQL_DESC_COUNT, &count, 2, nullptr) == RVSQL_SUCCESS);
        BENCH_CHECK(count == n);
        rpointer last = nullptr;
        BENCH_CHECK(rvi_get_desc_field(apd, static_cast<srint2>(n), RVSQL_DESC_DATA_PTR, &last, 8, nullptr) ==
                    RVSQL_SUCCESS);
        BENCH_CHECK(last == &v[static_cast<size_t>(n - 1)]);
        state.ResumeTiming();
    }
    // What the last round bound, as the server summed it.
    BENCH_CHECK(rvi_exec(s) == RVSQL_SUCCESS);
    int64_t sum = 0;
    slength sum_ind = 0;
    BENCH_CHECK(rvi_bind_col(s, 1, RVSQL_C_SBIGINT, &sum, 8, &sum_ind) == RVSQL_SUCCESS);
    BENCH_CHECK(rvi_fetch(s, nullptr) == RVSQL_SUCCESS);
    BENCH_CHECK(sum == want);
    BENCH_CHECK(rvi_free_stmt(s) == RVSQL_SUCCESS);
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_BindParams)->Arg(8192)->Arg(16384)->Arg(32767)->Unit(benchmark::kMillisecond);

} // namespace

#endif

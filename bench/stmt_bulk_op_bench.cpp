// Bulk add against the protocol peer on loopback (in this process, SQLite in memory): 10,000
// rows of two bound columns added through rvi_bulk_operation (one generated INSERT prepared and
// executed per row on the work statement), beside the same rows through rvi_exec_add_batch and
// rvi_exec_batch on one prepared INSERT.  Wall time (the peer's threads do the server's half);
// rows/s.  Each round checks the rows the server stored (the DELETE that empties the table
// counts them).
#ifdef RVI_HAVE_PEER // built with the protocol peer only

#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "peer/peer_server.h"
#include "rvi.h"
#include "stmt/stmt.h"
#include "tools/bench_insert/insert_rows.h"

#include <stdint.h>

#include <string>

namespace {

constexpr int kRows = 10000;

struct UpdatablePeer {
    rvi::peer::peer_server* srv = nullptr;
    UpdatablePeer()
    {
        rvi::peer::peer_options o;
        o.users.push_back({"SYSDBA", "bench pw"});
        o.updatable = true;
        std::string err;
        if (rvi::peer::peer_start(o, &srv, &err) != 0)
            srv = nullptr;
    }
    ~UpdatablePeer()
    {
        if (srv != nullptr)
            rvi::peer::peer_stop(srv);
    }
    UpdatablePeer(const UpdatablePeer&) = delete;
    UpdatablePeer& operator=(const UpdatablePeer&) = delete;
};

// A peer, a logged-in statement and the two bound columns of kRows rows.
struct Session {
    UpdatablePeer peer;
    rvi_bench_rows::Login login;
    bool ok = false;
    std::vector<int32_t> a = std::vector<int32_t>(kRows);
    std::vector<int64_t> a_ind = std::vector<int64_t>(kRows, 4);
    std::vector<int64_t> b = std::vector<int64_t>(kRows);
    std::vector<int64_t> b_ind = std::vector<int64_t>(kRows, 8);
    Session()
    {
        for (int i = 0; i < kRows; ++i) {
            a[i] = i;
            b[i] = int64_t{i} * 1000003;
        }
        if (peer.srv == nullptr)
            return;
        ok = login.open("127.0.0.1:" + std::to_string(rvi::peer::peer_port(peer.srv)), "SYSDBA", "bench pw") &&
             rvi_exec_direct(login.s, "CREATE TABLE t(a INTEGER, b BIGINT)") == RVSQL_SUCCESS;
    }
    int64_t empty()
    {
        BENCH_CHECK(rvi_exec_direct(login.s, "DELETE FROM t") == RVSQL_SUCCESS);
        return static_cast<rvi_stmt*>(login.s)->diag.row_count;
    }
};

void set(rhstmt s, srint4 id, intptr_t v)
{
    BENCH_CHECK(rvi_set_stmt_attr(s, id, reinterpret_cast<rpointer>(v), 0) == RVSQL_SUCCESS);
}

void BM_BulkAdd_10kRows2Cols(benchmark::State& state)
{
    Session ses;
    if (!ses.ok) {
        state.SkipWithError("no login to the peer (libcrypto?)");
        return;
    }
    rhstmt s = ses.login.s;
    for (auto _ : state) {
        state.PauseTiming();
        set(s, RVSQL_ATTR_CURSOR_TYPE, 3);
        set(s, RVSQL_ATTR_ROW_ARRAY_SIZE, kRows);
        BENCH_CHECK(rvi_exec_direct(s, "SELECT a, b FROM t") == RVSQL_SUCCESS);
        BENCH_CHECK(rvi_bind_col(s, 1, RVSQL_C_SLONG, ses.a.data(), 4, ses.a_ind.data()) == RVSQL_SUCCESS);
        BENCH_CHECK(rvi_bind_col(s, 2, RVSQL_C_SBIGINT, ses.b.data(), 8, ses.b_ind.data()) == RVSQL_SUCCESS);
        state.ResumeTiming();
        BENCH_CHECK(rvi_bulk_operation(s, RVSQL_ADD) == RVSQL_SUCCESS);
        state.PauseTiming();
        BENCH_CHECK(rvi_close_cursor(s) == RVSQL_SUCCESS);
        set(s, RVSQL_ATTR_ROW_ARRAY_SIZE, 1);
        set(s, RVSQL_ATTR_CURSOR_TYPE, 0);
        BENCH_CHECK(ses.empty() == kRows);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_AddBatch_10kRows2Cols(benchmark::State& state)
{
    Session ses;
    if (!ses.ok) {
        state.SkipWithError("no login to the peer (libcrypto?)");
        return;
    }
    rhstmt s = ses.login.s;
    for (auto _ : state) {
        state.PauseTiming();
        BENCH_CHECK(rvi_prepare(s, "INSERT INTO t VALUES (?, ?)") == RVSQL_SUCCESS);
        state.ResumeTiming();
        for (int i = 0; i < kRows; ++i) {
            BENCH_CHECK(rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &ses.a[i], 4,
                                       &ses.a_ind[i]) == RVSQL_SUCCESS);
            BENCH_CHECK(rvi_bind_param(s, 2, RVSQL_PARAM_INPUT, RVSQL_C_SBIGINT, RVSQL_BIGINT, 0, 0, &ses.b[i], 8,
                                       &ses.b_ind[i]) == RVSQL_SUCCESS);
            BENCH_CHECK(rvi_exec_add_batch(s) == RVSQL_SUCCESS);
        }
        BENCH_CHECK(rvi_exec_batch(s) == RVSQL_SUCCESS);
        state.PauseTiming();
        BENCH_CHECK(ses.empty() == kRows);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

BENCHMARK(BM_BulkAdd_10kRows2Cols)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddBatch_10kRows2Cols)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

// The result-set cache: a 100-row query executed and fetched whole when it is answered from
// the cache, beside the same query sent to the in-process protocol peer over loopback (the
// round trip the cache saves); and the lookup-and-release of a cached result by 1 and 8
// threads on one cache (the cache's mutex is the shared point).
#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "mem/ri_alloc.h"
#include "os/rwlock.h"
#include "rvi.h"
#include "rvi/rvi_module.h"
#include "stmt/rs_cache.h"

#include <string.h>

#include <memory>
#include <string>

#ifdef RVI_HAVE_PEER
#include "peer/peer_server.h"
#endif

namespace {

#ifdef RVI_HAVE_PEER

void set_global_cache(int32_t enable)
{
    os_rwlock* l = rvi_mdl_get_svc_rw_lock();
    os_rwlock_x_lock(l);
    rvi_mdl_set_enable_rs_cache(nullptr, enable, -1, 0, 1);
    os_rwlock_x_unlock(l);
}

constexpr int kRows = 100;
constexpr const char* kQuery = "SELECT id, name FROM t ORDER BY id";

struct PeerSetup {
    rvi::peer::peer_server* srv = nullptr;
    rhenv env = nullptr;
    rhcon con = nullptr;
    rhstmt stmt = nullptr;
    bool ok = false;
    PeerSetup()
    {
        rvi::peer::peer_options o;
        o.users.push_back({"SYSDBA", "pass word 9"});
        o.cache_section = true;
        std::string err;
        if (rvi::peer::peer_start(o, &srv, &err) != 0)
            return;
        const std::string server = "127.0.0.1:" + std::to_string(rvi::peer::peer_port(srv));
        if (rvi_alloc_env(&env) != RVSQL_SUCCESS || rvi_alloc_con(env, &con) != RVSQL_SUCCESS ||
            rvi_login(con, server.c_str(), "SYSDBA", "pass word 9") != RVSQL_SUCCESS ||
            rvi_alloc_stmt(con, &stmt) != RVSQL_SUCCESS)
            return;
        BENCH_CHECK(rvi_exec_direct(stmt, "CREATE TABLE t(id INTEGER, name VARCHAR(20))") == RVSQL_SUCCESS);
        BENCH_CHECK(rvi_exec_direct(stmt, "INSERT INTO t SELECT x, 'name ' || x FROM (WITH RECURSIVE c(x) AS "
                                          "(SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100) SELECT x FROM c)") ==
                    RVSQL_SUCCESS);
        ok = true;
    }
    ~PeerSetup()
    {
        set_global_cache(0);
        if (stmt != nullptr)
            rvi_free_stmt(stmt);
        if (con != nullptr) {
            rvi_logout(con);
            rvi_free_con(con);
        }
        if (env != nullptr)
            rvi_free_env(env);
        if (srv != nullptr)
            rvi::peer::peer_stop(srv);
    }
    // Executes the query and fetches every row; the sum of the ids.
    int64_t run()
    {
        BENCH_CHECK(rvi_exec_direct(stmt, kQuery) == RVSQL_SUCCESS);
        int32_t id = 0;
        int64_t ind = 0;
        BENCH_CHECK(rvi_bind_col(stmt, 1, RVSQL_C_SLONG, &id, 4, &ind) == RVSQL_SUCCESS);
        int64_t sum = 0;
        int n = 0;
        while (rvi_fetch(stmt, nullptr) == RVSQL_SUCCESS) {
            sum += id;
            ++n;
        }
        BENCH_CHECK(n == kRows);
        BENCH_CHECK(rvi_close_cursor(stmt) == RVSQL_SUCCESS);
        return sum;
    }
};

void run_query(benchmark::State& state, bool cached)
{
    PeerSetup p;
    if (!p.ok) {
        state.SkipWithError("no peer login (libcrypto missing?)");
        return;
    }
    set_global_cache(cached ? 1 : 0);
    BENCH_CHECK(p.run() == kRows * (kRows + 1) / 2); // fills the cache when it is on
    for (auto _ : state)
        benchmark::DoNotOptimize(p.run());
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_rs_cache_query_100_rows_hit(benchmark::State& state)
{
    run_query(state, true);
}
BENCHMARK(BM_rs_cache_query_100_rows_hit);

void BM_rs_cache_query_100_rows_peer_round_trip(benchmark::State& state)
{
    run_query(state, false);
}
BENCHMARK(BM_rs_cache_query_100_rows_peer_round_trip);

#endif

// ---- the lookup of a cached result by several threads

struct SharedCache {
    rhenv env = nullptr;
    rs_cache_info cache{};
    SharedCache()
    {
        BENCH_CHECK(rvi_alloc_env(&env) == RVSQL_SUCCESS);
        BENCH_CHECK(rvi_init_rs_cache_info(&cache, 20, 0) == RVI_WARN_SUCCESS);
        for (int i = 0; i < 64; i++) {
            const std::string sql = "select " + std::to_string(i);
            sql_info_node* key = rvi_rs_key_of_texts("SVR", "U", "S", INT64_MAX, sql.c_str());
            cr_node* n = rvi_gen_cr_node(key, 0);
            BENCH_CHECK(n != nullptr);
            n->rows = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, 4096, __FILE__, __LINE__));
            memset(n->rows, i, 4096);
            n->rows_len = 4096;
            n->row_count = 100;
            rvi_add_cr_node(&cache, n);
        }
        BENCH_CHECK(cache.count == 64);
    }
    ~SharedCache()
    {
        rvi_free_cached_rs_low(&cache);
        rvi_free_env(env);
    }
};

SharedCache* g_shared = nullptr;

void BM_rs_cache_find_release(benchmark::State& state)
{
    // Thread 0 sets the cache up before the loop and frees it after: the benchmark library
    // starts and ends the timed loops of all threads together.
    if (state.thread_index() == 0)
        g_shared = new SharedCache();
    const std::string sql = "select " + std::to_string(state.thread_index() * 7 % 64);
    std::unique_ptr<sql_info_node, void (*)(sql_info_node*)> probe(
        rvi_rs_key_of_texts("SVR", "U", "S", INT64_MAX, sql.c_str()), rvi_free_sql_info_node);
    BENCH_CHECK(probe != nullptr);
    const uint32_t fold = rvi_rs_key_full_fold(probe.get());
    int64_t found = 0;
    for (auto _ : state) {
        uint8_t refresh = 0;
        cr_node* n = rvi_rs_cache_find(&g_shared->cache, probe.get(), fold, &refresh);
        BENCH_CHECK(n != nullptr && n->rows_len == 4096);
        found += n->row_count;
        rvi_dec_cr_ref(&g_shared->cache, n, 0);
    }
    BENCH_CHECK(found == static_cast<int64_t>(state.iterations()) * 100);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        delete g_shared;
        g_shared = nullptr;
    }
}
BENCHMARK(BM_rs_cache_find_release)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

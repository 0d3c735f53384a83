// Batch execution and LOB parameters end to end against the protocol peer on loopback (in this
// process, SQLite in memory): 100,000 rows of five parameters through rvi_exec_add_batch and
// rvi_exec_batch, beside the same rows as one array execution; a 100 MiB BLOB supplied at
// execution in 10 MiB puts and streamed as put-data pieces, beside a raw socket write of the
// same bytes to a reader that only drains them.  Wall time throughout (the peer's threads do
// the server's half); rows/s and message bytes/s, or MB/s of value bytes.  Each round checks
// the rows the server stored (the DELETE that empties the table counts them).
#ifdef RVI_HAVE_PEER // built with the protocol peer only

#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "peer/peer_server.h"
#include "rvi.h"
#include "stmt/stmt.h"
#include "tools/bench_insert/insert_rows.h"

#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr size_t kBlob = 100u << 20;
constexpr size_t kPut = 10u << 20;

// A peer instance, stopped when it goes.
struct Peer {
    rvi::peer::peer_server* srv = nullptr;
    explicit Peer(uint16_t level)
    {
        rvi::peer::peer_options o;
        o.users.push_back({"SYSDBA", "bench pw"});
        o.level = level;
        o.max_lob_bytes = 512ull << 20;
        o.max_request_bytes = 256u << 20;
        std::string err;
        if (rvi::peer::peer_start(o, &srv, &err) != 0)
            srv = nullptr;
    }
    ~Peer()
    {
        if (srv != nullptr)
            rvi::peer::peer_stop(srv);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
};

// A peer and a logged-in statement on it (the login goes before the peer: members end in
// reverse order); ok false when no login is possible.
struct Session {
    Peer peer;
    rvi_bench_rows::Login login;
    rhstmt s = nullptr;
    bool ok = false;
    explicit Session(uint16_t level) : peer(level)
    {
        if (peer.srv == nullptr)
            return;
        ok = login.open("127.0.0.1:" + std::to_string(rvi::peer::peer_port(peer.srv)), "SYSDBA", "bench pw");
        s = login.s;
    }
    // Rows a DELETE of the whole table removed.
    int64_t empty(const char* sql)
    {
        BENCH_CHECK(rvi_exec_direct(s, sql) == RVSQL_SUCCESS);
        return static_cast<rvi_stmt*>(s)->diag.row_count;
    }
};

using rvi_bench_rows::Rows;

// The rounds of a row benchmark: setup (untimed) prepares the insert, send (timed) sends the
// kRows rows; each round then checks and empties the table.
template <class Setup, class Send> void run_rows(benchmark::State& state, Setup setup, Send send)
{
    Session ses(9);
    if (!ses.ok) {
        state.SkipWithError("no login to the peer (libcrypto?)");
        return;
    }
    static const Rows rows(kRows);
    int64_t bytes = 0;
    for (int i = 0; i < kRows; ++i)
        bytes += rows.cell_bytes(i);
    for (auto _ : state) {
        state.PauseTiming();
        BENCH_CHECK(rvi_exec_direct(ses.s, "CREATE TABLE IF NOT EXISTS t(a INTEGER, b BIGINT, c DOUBLE, "
                                           "d VARCHAR(20), e INTEGER)") == RVSQL_SUCCESS);
        BENCH_CHECK(rvi_prepare(ses.s, "INSERT INTO t VALUES (?, ?, ?, ?, ?)") == RVSQL_SUCCESS);
        setup(ses.s, rows);
        state.ResumeTiming();
        send(ses.s, rows);
        state.PauseTiming();
        BENCH_CHECK(rvi_set_stmt_attr(ses.s, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(1), 0) ==
                    RVSQL_SUCCESS);
        BENCH_CHECK(ses.empty("DELETE FROM t") == kRows);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_AddBatch_100kRows5Params(benchmark::State& state)
{
    run_rows(
        state, [](rhstmt, const Rows&) {},
        [](rhstmt s, const Rows& rows) {
            for (int i = 0; i < kRows; ++i) {
                BENCH_CHECK(rows.bind(s, i));
                BENCH_CHECK(rvi_exec_add_batch(s) == RVSQL_SUCCESS);
            }
            BENCH_CHECK(rvi_exec_batch(s) == RVSQL_SUCCESS);
        });
}

void BM_ArrayExec_100kRows5Params(benchmark::State& state)
{
    run_rows(
        state,
        [](rhstmt s, const Rows& rows) {
            BENCH_CHECK(rvi_set_stmt_attr(s, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(kRows), 0) ==
                        RVSQL_SUCCESS);
            BENCH_CHECK(rows.bind(s, 0));
        },
        [](rhstmt s, const Rows&) { BENCH_CHECK(rvi_exec(s) == RVSQL_SUCCESS); });
}

const std::string& blob()
{
    static const std::string b = [] {
        std::string v(kBlob, '\0');
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<char>(i * 131 >> 7);
        return v;
    }();
    return b;
}

// The value at execution in 10 MiB puts; level 10 streams it in 10 MiB CMD_PUT_DATA2 pieces,
// level 9 in 2 MiB CMD_PUT_DATA pieces.
void BM_BlobPut_100MiB(benchmark::State& state)
{
    Session ses(static_cast<uint16_t>(state.range(0)));
    if (!ses.ok) {
        state.SkipWithError("no login to the peer (libcrypto?)");
        return;
    }
    const std::string& v = blob();
    BENCH_CHECK(rvi_exec_direct(ses.s, "CREATE TABLE b(v BLOB)") == RVSQL_SUCCESS);
    BENCH_CHECK(rvi_prepare(ses.s, "INSERT INTO b VALUES (?)") == RVSQL_SUCCESS);
    int64_t ind = -2;
    char token[1] = {};
    BENCH_CHECK(rvi_bind_param(ses.s, 1, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, 0, 0, token, 0, &ind) ==
                RVSQL_SUCCESS);
    for (auto _ : state) {
        BENCH_CHECK(rvi_exec(ses.s) == RVSQL_NEED_DATA);
        BENCH_CHECK(rvi_param_data(ses.s, nullptr) == RVSQL_NEED_DATA);
        for (size_t off = 0; off < v.size(); off += kPut)
            BENCH_CHECK(rvi_put_data(ses.s, const_cast<char*>(v.data() + off), static_cast<int64_t>(kPut)) ==
                        RVSQL_SUCCESS);
        BENCH_CHECK(rvi_param_data(ses.s, nullptr) == RVSQL_SUCCESS);
        state.PauseTiming();
        BENCH_CHECK(ses.empty("DELETE FROM b WHERE length(v) = 104857600") == 1);
        BENCH_CHECK(rvi_prepare(ses.s, "INSERT INTO b VALUES (?)") == RVSQL_SUCCESS);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBlob));
}

// The floor: the same bytes written to a loopback stream socket whose reader only counts them.
void BM_BlobRawSocketWrite_100MiB(benchmark::State& state)
{
    const std::string& v = blob();
    for (auto _ : state) {
        int sv[2];
        BENCH_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0);
        size_t got = 0;
        std::thread reader([&] {
            std::vector<char> buf(1 << 20);
            for (;;) {
                ssize_t n = read(sv[1], buf.data(), buf.size());
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
        });
        size_t off = 0;
        while (off < v.size()) {
            ssize_t n = write(sv[0], v.data() + off, v.size() - off);
            BENCH_CHECK(n > 0);
            off += static_cast<size_t>(n);
        }
        close(sv[0]);
        reader.join();
        close(sv[1]);
        BENCH_CHECK(got == kBlob);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBlob));
}

} // namespace

BENCHMARK(BM_AddBatch_100kRows5Params)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArrayExec_100kRows5Params)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlobPut_100MiB)->Arg(9)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlobRawSocketWrite_100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

// Reading LOB columns against the protocol peer on loopback (started in this process):
//  - a 64 MiB BLOB through rvi_get_data in 1 MiB pieces (CMD_GET_DATA pieces of 31,616 bytes,
//    converted into the application's buffer), beside the floor of the same bytes read raw from a
//    loopback TCP socket in 1 MiB reads (no protocol, no peer work);
//  - 10,000 rows of 2 KiB TEXT fetched into bound arrays of 100 rows, with the LOB prefetch
//    (one CMD_GET_DATA_ARR per run of rows within the 64 KiB budget) and without it (the
//    session's budget 0 at login: one CMD_GET_DATA per value);
//  - a locator per row over a 1 KiB value, and a locator's allocation and release alone.
// Every run checks the bytes or rows it read.
#include <benchmark/benchmark.h>

#if RVI_BENCH_PEER

#include "bench_check.h"
#include "peer/peer_options.h"
#include "peer/peer_server.h"
#include "rvi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBlob = 64u << 20;
constexpr size_t kPiece = 1u << 20;
constexpr int kRows = 10000;
constexpr int kText = 2048;
constexpr int kArray = 100;

// A peer with LOB columns and a logged-in statement on it; null statement when no login was
// possible (no libcrypto).
struct Session {
    explicit Session(int32_t kib)
    {
        rvi::peer::peer_options o;
        o.users.push_back({"SYSDBA", "pass word 9"});
        o.lob_columns = true;
        o.lob_inrow = 100;
        o.msg_kib = kib;
        o.max_lob_bytes = 512ull << 20;
        o.max_result_bytes = 512ull << 20;
        std::string err;
        BENCH_CHECK(rvi::peer::peer_start(o, &srv, &err) == 0);
        BENCH_CHECK(rvi_alloc_env(&env) == RVSQL_SUCCESS);
        BENCH_CHECK(rvi_alloc_con(env, &con) == RVSQL_SUCCESS);
        const std::string where = "127.0.0.1:" + std::to_string(rvi::peer::peer_port(srv));
        if (rvi_login(con, where.c_str(), "SYSDBA", "pass word 9") != RVSQL_SUCCESS)
            return;
        BENCH_CHECK(rvi_alloc_stmt(con, &st) == RVSQL_SUCCESS);
    }
    ~Session()
    {
        if (st != nullptr) {
            rvi_free_stmt(st);
            rvi_logout(con);
        }
        rvi_free_con(con);
        rvi_free_env(env);
        rvi::peer::peer_stop(srv);
    }
    void exec(const std::string& sql) { BENCH_CHECK(rvi_exec_direct(st, sql.c_str()) == RVSQL_SUCCESS); }
    rvi::peer::peer_server* srv = nullptr;
    rhenv env = nullptr;
    rhcon con = nullptr;
    rhstmt st = nullptr;
};

Session* blob_session()
{
    static std::unique_ptr<Session> s = [] {
        auto p = std::make_unique<Session>(64);
        if (p->st != nullptr) {
            p->exec("CREATE TABLE big(b BLOB)");
            p->exec("INSERT INTO big VALUES (CAST(replace(hex(zeroblob(" + std::to_string(kBlob / 2) +
                    ")), '0', 'a') AS BLOB))");
        }
        return p;
    }();
    return s.get();
}

void BM_LobGetData64MiBIn1MiBPieces(benchmark::State& state)
{
    Session* s = blob_session();
    if (s->st == nullptr) {
        state.SkipWithError("no login (libcrypto missing)");
        return;
    }
    std::vector<char> buf(kPiece);
    for (auto _ : state) {
        // Through a subquery: the peer then holds the value instead of reading its table row
        // again for every piece.
        s->exec("SELECT b FROM (SELECT b FROM big)");
        BENCH_CHECK(rvi_fetch(s->st, nullptr) == RVSQL_SUCCESS);
        size_t total = 0;
        for (;;) {
            slength ind = 0, oct = 0;
            srint2 rc = rvi_get_data2(s->st, 1, 12, buf.data(), kPiece, &ind, &oct);
            if (rc == RVSQL_NO_DATA)
                break;
            BENCH_CHECK(rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO);
            BENCH_CHECK(buf[0] == 'a' && buf[static_cast<size_t>(oct) - 1] == 'a');
            total += static_cast<size_t>(oct);
        }
        BENCH_CHECK(total == kBlob);
        BENCH_CHECK(rvi_close_cursor(s->st) == RVSQL_SUCCESS);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBlob));
}
BENCHMARK(BM_LobGetData64MiBIn1MiBPieces)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 reads through a locator of a 64-character TEXT value held in the row: no exchange, the
// cost of a locator call itself (the check that its session is still the connection's included).
void BM_LobLocatorInRowReads10k(benchmark::State& state)
{
    Session* s = blob_session();
    if (s->st == nullptr) {
        state.SkipWithError("no login (libcrypto missing)");
        return;
    }
    static const bool made = [&] {
        s->exec("CREATE TABLE small(c TEXT)");
        s->exec("INSERT INTO small VALUES ('" + std::string(64, 's') + "')");
        return true;
    }();
    (void)made;
    rhloblctr lob = nullptr;
    BENCH_CHECK(rvi_alloc_lob_locator(s->st, &lob) == RVSQL_SUCCESS);
    s->exec("SELECT c FROM small");
    slength ind = 0;
    BENCH_CHECK(rvi_bind_col(s->st, 1, RVSQL_C_LOB_LOCATOR, &lob, 8, &ind) == RVSQL_SUCCESS);
    BENCH_CHECK(rvi_fetch(s->st, nullptr) == RVSQL_SUCCESS);
    BENCH_CHECK(rvi_close_cursor(s->st) == RVSQL_SUCCESS);
    BENCH_CHECK(rvi_unbind_columns(s->st) == RVSQL_SUCCESS);
    char buf[80];
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            slength n = 0;
            BENCH_CHECK(rvi_lob_read(lob, 1, RVSQL_C_CHAR, 0, buf, sizeof buf, &n) == RVSQL_SUCCESS);
            BENCH_CHECK(n == 64 && buf[63] == 's');
        }
    }
    BENCH_CHECK(rvi_free_lob_locator(lob) == RVSQL_SUCCESS);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_LobLocatorInRowReads10k)->Unit(benchmark::kMicrosecond);

// A locator a row: allocated, filled from a fetched 1 KiB TEXT value kept on the server, read
// whole (one exchange) and freed; and a locator allocated and freed alone.  Under callgrind the
// inclusive counts of rvi_alloc_lob_locator and rvi_free_lob_locator over the iterations are the
// cost of a locator's two ends.
void BM_LobLocatorPerRow1KiB(benchmark::State& state)
{
    Session* s = blob_session();
    if (s->st == nullptr) {
        state.SkipWithError("no login (libcrypto missing)");
        return;
    }
    static const bool made = [&] {
        s->exec("CREATE TABLE k1(c TEXT)");
        s->exec("INSERT INTO k1 VALUES ('" + std::string(1024, 'k') + "')");
        return true;
    }();
    (void)made;
    char buf[1100];
    for (auto _ : state) {
        rhloblctr lob = nullptr;
        BENCH_CHECK(rvi_alloc_lob_locator(s->st, &lob) == RVSQL_SUCCESS);
        s->exec("SELECT c FROM k1");
        slength ind = 0;
        BENCH_CHECK(rvi_bind_col(s->st, 1, RVSQL_C_LOB_LOCATOR, &lob, 8, &ind) == RVSQL_SUCCESS);
        BENCH_CHECK(rvi_fetch(s->st, nullptr) == RVSQL_SUCCESS);
        BENCH_CHECK(rvi_close_cursor(s->st) == RVSQL_SUCCESS);
        BENCH_CHECK(rvi_unbind_columns(s->st) == RVSQL_SUCCESS);
        slength n = 0;
        BENCH_CHECK(rvi_lob_read(lob, 1, RVSQL_C_CHAR, 0, buf, sizeof buf, &n) == RVSQL_SUCCESS);
        BENCH_CHECK(n == 1024 && buf[0] == 'k' && buf[1023] == 'k');
        BENCH_CHECK(rvi_free_lob_locator(lob) == RVSQL_SUCCESS);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LobLocatorPerRow1KiB)->Unit(benchmark::kMicrosecond);

void BM_LobLocatorAllocFree(benchmark::State& state)
{
    Session* s = blob_session();
    if (s->st == nullptr) {
        state.SkipWithError("no login (libcrypto missing)");
        return;
    }
    for (auto _ : state) {
        rhloblctr lob = nullptr;
        BENCH_CHECK(rvi_alloc_lob_locator(s->st, &lob) == RVSQL_SUCCESS && lob != nullptr);
        BENCH_CHECK(rvi_free_lob_locator(lob) == RVSQL_SUCCESS);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LobLocatorAllocFree)->Unit(benchmark::kNanosecond);

// The floor: 64 MiB written by a thread into a loopback TCP connection and read in 1 MiB reads.
void BM_LoopbackRaw64MiBIn1MiBReads(benchmark::State& state)
{
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    BENCH_CHECK(ls >= 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    BENCH_CHECK(bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(ls, 1) == 0);
    socklen_t al = sizeof a;
    BENCH_CHECK(getsockname(ls, reinterpret_cast<sockaddr*>(&a), &al) == 0);
    std::vector<char> src(32768, 'a');
    std::vector<char> buf(kPiece);
    for (auto _ : state) {
        int c = socket(AF_INET, SOCK_STREAM, 0);
        BENCH_CHECK(c >= 0 && connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
        int w = accept(ls, nullptr, nullptr);
        BENCH_CHECK(w >= 0);
        std::thread writer([&] {
            size_t sent = 0;
            while (sent < kBlob) {
                ssize_t n = send(w, src.data(), src.size(), MSG_NOSIGNAL);
                BENCH_CHECK(n > 0);
                sent += static_cast<size_t>(n);
            }
            close(w);
        });
        size_t total = 0;
        for (;;) {
            ssize_t n = recv(c, buf.data(), buf.size(), 0);
            BENCH_CHECK(n >= 0);
            if (n == 0)
                break;
            BENCH_CHECK(buf[0] == 'a');
            total += static_cast<size_t>(n);
        }
        writer.join();
        close(c);
        BENCH_CHECK(total == kBlob);
    }
    close(ls);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBlob));
}
BENCHMARK(BM_LoopbackRaw64MiBIn1MiBReads)->Unit(benchmark::kMillisecond)->UseRealTime();

Session* text_session(int32_t kib)
{
    auto make = [](int32_t k) {
        auto p = std::make_unique<Session>(k);
        if (p->st != nullptr) {
            p->exec("CREATE TABLE tx(id INTEGER, c TEXT)");
            p->exec("INSERT INTO tx SELECT x, printf('%05d', x) || replace(hex(zeroblob(" + std::to_string((kText - 5) / 2) +
                    ")), '0', 't') || 't' FROM (WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                    std::to_string(kRows) + ") SELECT x FROM n)");
        }
        return p;
    };
    static std::unique_ptr<Session> on = make(64);
    static std::unique_ptr<Session> off = make(0);
    return kib != 0 ? on.get() : off.get();
}

void fetch_text(benchmark::State& state, int32_t kib)
{
    Session* s = text_session(kib);
    if (s->st == nullptr) {
        state.SkipWithError("no login (libcrypto missing)");
        return;
    }
    std::vector<char> data(static_cast<size_t>(kArray) * (kText + 1));
    std::vector<slength> ind(kArray);
    BENCH_CHECK(rvi_set_stmt_attr(s->st, 27, reinterpret_cast<rpointer>(static_cast<intptr_t>(kArray)), 0) ==
                RVSQL_SUCCESS);
    for (auto _ : state) {
        s->exec("SELECT c FROM tx ORDER BY id");
        BENCH_CHECK(rvi_bind_col(s->st, 1, RVSQL_C_CHAR, data.data(), kText + 1, ind.data()) == RVSQL_SUCCESS);
        int rows = 0;
        ulength got = 0;
        while (rvi_fetch(s->st, &got) == RVSQL_SUCCESS) {
            for (ulength i = 0; i < got; ++i) {
                BENCH_CHECK(ind[i] == kText);
                char head[24];
                snprintf(head, sizeof head, "%05d", rows + static_cast<int>(i) + 1);
                BENCH_CHECK(memcmp(data.data() + i * (kText + 1), head, 5) == 0);
            }
            rows += static_cast<int>(got);
        }
        BENCH_CHECK(rows == kRows);
        BENCH_CHECK(rvi_close_cursor(s->st) == RVSQL_SUCCESS);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

void BM_Fetch10kRowsOf2KiBTextPrefetchOn(benchmark::State& state)
{
    fetch_text(state, 64);
}
void BM_Fetch10kRowsOf2KiBTextPrefetchOff(benchmark::State& state)
{
    fetch_text(state, 0);
}
BENCHMARK(BM_Fetch10kRowsOf2KiBTextPrefetchOn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fetch10kRowsOf2KiBTextPrefetchOff)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

#endif

// Small request/answer pairs over one connection, compressed (every frame, zlib or snappy) and
// uncompressed: a 240-byte request (statement text) and a 480-byte answer (a few rows) per
// pair, as a session of short queries exchanges them.  The figure is the client's CPU per pair
// (CPU time of the benchmark thread, counter cpu_ns_per_pair); the answering thread runs on its
// own port.  Beside it, the compressor's own time for the client's share of the same bytes:
// compress the request and uncompress the answer through the kept streams of a port.  With the
// streams and buffers kept per connection, a compressed pair costs the uncompressed one plus
// about that much.  Every answer the client gets is checked against the one sent.
#include "bench_check.h"
#include "comm/comm_msg.h"
#include "comm_bench_frames.h"
#include "cpr/cpr.h"
#include "mem/mem2_pool.h"

#include <benchmark/benchmark.h>

#include <string.h>
#include <time.h>

#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRequest = 64 + 240;
constexpr uint32_t kAnswer = 64 + 480;
constexpr int64_t kOff = -1; // range(0) for the uncompressed connection

double thread_cpu_ns()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

// A frame of len bytes with statement-like text in its body.
std::vector<uint8_t> text_frame(uint32_t len, uint32_t seed)
{
    std::vector<uint8_t> f(len + 4, 0);
    f[4] = 1;
    const uint32_t body = len - 64;
    memcpy(&f[6], &body, 4);
    static const char kText[] = "SELECT id, name, amount, ts FROM orders WHERE customer_id = ";
    for (uint32_t i = 64; i < len; ++i)
        f[i] = (i % 37 == 0) ? (uint8_t)('0' + (seed + i) % 10) : (uint8_t)kText[i % (sizeof kText - 1)];
    return f;
}

// Loads the compressors: false (the benchmark skipped, nothing left loaded) when algo's
// library is not installed.
bool load_or_skip(benchmark::State& st, int64_t algo)
{
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    if (algo == kOff || (algo == COMM_CPR_ZLIB ? cpr_zlib_loaded() : cpr_snap_loaded()) != 0)
        return true;
    st.SkipWithError("compression library not installed");
    cpr_dll_deinit();
    return false;
}

// range(0): -1 uncompressed, 0 zlib, 1 snappy; range(1): 1 the streams kept per connection,
// 0 zlib's buffer calls for every frame (its whole state made and freed each time, as before
// the streams were kept), for comparison.
void BM_CprSessionSmallPairs(benchmark::State& st)
{
    const int64_t algo = st.range(0);
    if (!load_or_skip(st, algo))
        return;
    const cpr_func kept = g_cpr_func;
    if (st.range(1) == 0) { // without the reset entry points no stream is kept
        g_cpr_func.deflate_reset = nullptr;
        g_cpr_func.inflate_reset = nullptr;
    }
    comm_port a, b;
    commbench::loopback_ports(&a, &b);
    for (comm_port* p : {&a, &b}) {
        p->crc_mode = COMM_CRC_MODE_TRAILER;
        p->cpr_mode = algo == kOff ? COMM_CPR_OFF : COMM_CPR_ALL;
        p->cpr_algo = algo == kOff ? COMM_CPR_ALGO_NONE : (uint8_t)algo;
    }
    std::vector<uint8_t> req = text_frame(kRequest, 1);
    std::vector<uint8_t> ans = text_frame(kAnswer, 2);
    const std::vector<uint8_t> want = ans;
    std::thread server([&] {
        std::vector<uint8_t> area(32768);
        for (;;) {
            uint8_t* buf = area.data();
            uint32_t got = 0;
            if (comm_msg_recv(nullptr, &b, &got, &buf, (uint32_t)area.size() - 4) != 0)
                break;
            const bool ok = got == kRequest && memcmp(buf + 64, req.data() + 64, kRequest - 64) == 0;
            if (buf != area.data())
                mem_free(nullptr, buf);
            if (!ok || comm_msg_send(nullptr, &b, ans.data(), kAnswer) != 0)
                break;
        }
    });
    std::vector<uint8_t> area(32768);
    uint64_t good = 0;
    const double c0 = thread_cpu_ns();
    for (auto _ : st) {
        BENCH_CHECK(comm_msg_send(nullptr, &a, req.data(), kRequest) == 0);
        uint8_t* buf = area.data();
        uint32_t got = 0;
        BENCH_CHECK(comm_msg_recv(nullptr, &a, &got, &buf, (uint32_t)area.size() - 4) == 0);
        BENCH_CHECK(got == kAnswer && buf == area.data());
        good += memcmp(buf + 64, want.data() + 64, kAnswer - 64) == 0 ? 1 : 0;
    }
    const double cpu = thread_cpu_ns() - c0;
    BENCH_CHECK(good == (uint64_t)st.iterations());
    comm_server_disconnect_port(&a);
    server.join();
    comm_port_deinit(nullptr, &a);
    comm_port_deinit(nullptr, &b);
    g_cpr_func.deflate_reset = kept.deflate_reset;
    g_cpr_func.inflate_reset = kept.inflate_reset;
    st.counters["cpu_ns_per_pair"] = cpu / (double)(st.iterations() ? st.iterations() : 1);
    cpr_dll_deinit();
}
BENCHMARK(BM_CprSessionSmallPairs)
    ->ArgNames({"algo", "kept"})
    ->Args({kOff, 1})
    ->Args({COMM_CPR_ZLIB, 1})
    ->Args({COMM_CPR_SNAPPY, 1})
    ->Args({COMM_CPR_ZLIB, 0})
    ->UseRealTime();

// The compressor's own time for the client's share of one pair: the request compressed and the
// answer (compressed once, before timing) uncompressed through one port's kept zlib streams, or
// through snappy.  range(0): 0 zlib, 1 snappy.
void BM_CprSmallPairCompressorOnly(benchmark::State& st)
{
    const int64_t algo = st.range(0);
    if (!load_or_skip(st, algo))
        return;
    const std::vector<uint8_t> req = text_frame(kRequest, 1);
    const std::vector<uint8_t> ans = text_frame(kAnswer, 2);
    const uint32_t rn = kRequest - 64, an = kAnswer - 64;
    std::vector<uint8_t> packed(4096), packed_ans(4096), back(4096);
    cpr_zkeep k;
    cpr_zkeep_init(&k);
    uint32_t alen = (uint32_t)packed_ans.size();
    BENCH_CHECK((algo == COMM_CPR_ZLIB ? cpr_compress(packed_ans.data(), &alen, ans.data() + 64, an)
                                       : cpr_snpy_compress(ans.data() + 64, an, packed_ans.data(), &alen)) == 0);
    for (auto _ : st) {
        uint32_t clen = (uint32_t)packed.size();
        uint32_t out = (uint32_t)back.size();
        if (algo == COMM_CPR_ZLIB) {
            BENCH_CHECK(cpr_zkeep_compress(&k, packed.data(), &clen, req.data() + 64, rn) == 0);
            BENCH_CHECK(cpr_zkeep_uncompress(&k, back.data(), &out, packed_ans.data(), alen) == 0);
        } else {
            BENCH_CHECK(cpr_snpy_compress(req.data() + 64, rn, packed.data(), &clen) == 0);
            BENCH_CHECK(cpr_snpy_uncompress(packed_ans.data(), alen, back.data(), &out) == 0);
        }
        BENCH_CHECK(out == an);
    }
    BENCH_CHECK(memcmp(back.data(), ans.data() + 64, an) == 0);
    cpr_zkeep_free(&k);
    cpr_dll_deinit();
}
BENCHMARK(BM_CprSmallPairCompressorOnly)->ArgName("algo")->Arg(COMM_CPR_ZLIB)->Arg(COMM_CPR_SNAPPY);

} // namespace

// A compressed 1 MiB frame one way over loopback and a 64-byte answer back,
// beside what the compressor itself costs for the same body: snappy's and
// zlib's own compress + uncompress through the binding, with the output
// buffers made once.  The receiving end checks every frame it gets against
// the body sent; the raw peers check their round trip.  The trips block on
// the peer: wall time throughout.
#include "bench_check.h"
#include "comm/comm_msg.h"
#include "comm_bench_frames.h"
#include "cpr/cpr.h"
#include "mem/mem2_pool.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kFrame = 1 << 20; // header included

bool algo_loaded(uint8_t algo)
{
    return algo == COMM_CPR_ZLIB ? cpr_zlib_loaded() : cpr_snap_loaded();
}

// A client port and the accepted end; a thread on the accepted end takes
// each frame, compares its body with the one sent and answers a header.
class CprLink {
  public:
    CprLink(uint8_t algo, const std::vector<uint8_t>& sent) : sent_(sent)
    {
        commbench::loopback_ports(&a, &b);
        for (comm_port* p : {&a, &b}) {
            p->crc_mode = COMM_CRC_MODE_TRAILER;
            p->cpr_mode = COMM_CPR_ALL;
            p->cpr_algo = algo;
        }
        th_ = std::thread([this] { serve(); });
    }
    // Ends the link: the receiving thread sees the port close.
    void stop()
    {
        if (!th_.joinable())
            return;
        comm_server_disconnect_port(&a);
        th_.join();
    }
    ~CprLink()
    {
        stop();
        comm_port_deinit(nullptr, &a);
        close((int)b.vio.sd);
        comm_port_deinit(nullptr, &b);
    }
    comm_port a, b;
    std::atomic<uint64_t> good{0}, bad{0};

  private:
    void serve()
    {
        std::vector<uint8_t> area(32768);
        std::vector<uint8_t> ack(68, 0);
        ack[4] = 1;
        for (;;) {
            uint8_t* buf = area.data();
            uint32_t got = 0;
            if (comm_msg_recv(nullptr, &b, &got, &buf, 32768 - 4) != 0)
                break;
            if (got == kFrame && memcmp(buf + 64, sent_.data() + 64, kFrame - 64) == 0)
                ++good;
            else
                ++bad;
            int32_t r = comm_msg_send(nullptr, &b, ack.data(), 64);
            if (buf != area.data())
                mem_free(nullptr, buf);
            if (r != 0)
                break;
        }
    }
    const std::vector<uint8_t>& sent_;
    std::thread th_;
};

// range(0): algorithm (0 zlib, 1 snappy).
void BM_FrameCompressed1MiBOneWay(benchmark::State& st)
{
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    const auto algo = static_cast<uint8_t>(st.range(0));
    if (!algo_loaded(algo)) {
        st.SkipWithError(algo == COMM_CPR_ZLIB ? "libz not installed" : "libsnappy not installed");
        cpr_dll_deinit();
        return;
    }
    auto f = commbench::frame(kFrame);
    const std::vector<uint8_t> sent(f);
    {
        CprLink link(algo, sent);
        std::vector<uint8_t> area(32768);
        commbench::trips(st, &link.a, f, kFrame, 64, area);
        link.stop();
        // every frame the peer answered was the body sent, whole
        BENCH_CHECK(link.bad == 0 && link.good >= (uint64_t)st.iterations());
    }
    st.SetBytesProcessed((int64_t)st.iterations() * kFrame);
    cpr_dll_deinit();
}
BENCHMARK(BM_FrameCompressed1MiBOneWay)
    ->ArgName("algo")
    ->Arg(COMM_CPR_ZLIB)
    ->Arg(COMM_CPR_SNAPPY)
    ->UseRealTime();

// The compressor's own cost for the same body: compress into a buffer made
// once, uncompress into another, and compare once at the end.  range(0):
// 0 zlib at the level the frame layer uses, 1 snappy, 2 zlib level 1.
void BM_RawCompressUncompress1MiB(benchmark::State& st)
{
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    const auto kind = static_cast<int>(st.range(0));
    if (!algo_loaded(kind == 1 ? COMM_CPR_SNAPPY : COMM_CPR_ZLIB)) {
        st.SkipWithError("compression library not installed");
        cpr_dll_deinit();
        return;
    }
    const auto f = commbench::frame(kFrame);
    const uint8_t* body = f.data() + 64;
    const uint32_t n = kFrame - 64;
    std::vector<uint8_t> packed(n + n / 4 + 1024), back(n); // above either bound
    for (auto _ : st) {
        uint32_t clen = (uint32_t)packed.size();
        uint32_t out = n;
        if (kind == 1) {
            BENCH_CHECK(cpr_snpy_compress(body, n, packed.data(), &clen) == 0);
            BENCH_CHECK(cpr_snpy_uncompress(packed.data(), clen, back.data(), &out) == 0);
        } else {
            BENCH_CHECK((kind == 0 ? cpr_compress(packed.data(), &clen, body, n)
                                   : cpr_compress2(packed.data(), &clen, body, n, 1)) == 0);
            BENCH_CHECK(cpr_uncompress(back.data(), &out, packed.data(), clen) == 0);
        }
        BENCH_CHECK(out == n);
    }
    BENCH_CHECK(memcmp(back.data(), body, n) == 0);
    st.SetBytesProcessed((int64_t)st.iterations() * kFrame);
    cpr_dll_deinit();
}
BENCHMARK(BM_RawCompressUncompress1MiB)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

} // namespace

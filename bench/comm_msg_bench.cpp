// Frames over loopback: small-frame round trips through comm_msg_send /
// comm_msg_recv beside a raw socket ping-pong of the same sizes, and
// large-frame throughput with and without CRC trailer and compression.
// Each trip blocks on the peer: wall time throughout.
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

#include <thread>
#include <vector>

namespace {

// Two connected ports (a: the port's own connect; b: the accepted end) and
// an echo thread on b that answers each frame with the same frame (echo)
// or a bare 64-byte header (ack).
class Pair {
  public:
    Pair(uint8_t crc, uint16_t cpr, uint8_t algo, bool echo)
    {
        // Loaded before the ports are set up and kept until the destructor, so a caller can ask
        // cpr_zlib_loaded() or cpr_snap_loaded() once the pair exists.
        cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
        commbench::loopback_ports(&a, &b);
        // Both ends get the same settings before the thread starts, so no frame is exchanged while
        // they differ.
        for (comm_port* p : {&a, &b}) {
            p->crc_mode = crc;
            p->cpr_mode = cpr;
            p->cpr_algo = algo;
        }
        th = std::thread([this, echo] { serve(echo); });
    }
    ~Pair()
    {
        // Disconnecting a makes the blocked receive on b fail, which ends serve(). Only after the
        // join may b be closed and the compressors unloaded, since the thread uses both.
        comm_server_disconnect_port(&a);
        th.join();
        comm_port_deinit(nullptr, &a);
        close((int)b.vio.sd);
        comm_port_deinit(nullptr, &b);
        cpr_dll_deinit();
    }
    comm_port a, b;

  private:
    void serve(bool echo)
    {
        std::vector<uint8_t> area(32768);
        std::vector<uint8_t> ack(68, 0);
        ack[4] = 1;
        for (;;) {
            // Set again for each frame, because the receive may leave buf pointing at a buffer
            // other than area.
            uint8_t* buf = area.data();
            uint32_t got = 0;
            if (comm_msg_recv(nullptr, &b, &got, &buf, 32768 - 4) != 0)
                break;
            int32_t r =
                echo ? comm_msg_send(nullptr, &b, buf, got) : comm_msg_send(nullptr, &b, ack.data(), 64);
            // Released only after the send, since an echo is sent straight from this buffer.
            if (buf != area.data())
                mem_free(nullptr, buf);
            if (r != 0)
                break;
        }
    }
    std::thread th;
};

using commbench::frame;

void BM_comm_msg_roundtrip(benchmark::State& st)
{
    Pair p(0, 0, 255, true);
    uint32_t len = (uint32_t)st.range(0);
    auto f = frame(len);
    std::vector<uint8_t> area(32768);
    commbench::trips(st, &p.a, f, len, len, area);
    // Looks at the last answer only, outside the timed loop. At 64 bytes there is no body and
    // nothing is compared.
    BENCH_CHECK(memcmp(area.data() + 64, f.data() + 64, len - 64) == 0); // echoed whole
    st.SetItemsProcessed((int64_t)st.iterations());
}

void BM_comm_raw_pingpong(benchmark::State& st)
{
    int sv[2];
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t slen = sizeof sin;
    // sin asks for port 0, so the kernel picks a free one, and getsockname writes it back into sin
    // for the connect below.
    BENCH_CHECK(bind(l, reinterpret_cast<sockaddr*>(&sin), slen) == 0 && listen(l, 1) == 0 &&
                getsockname(l, reinterpret_cast<sockaddr*>(&sin), &slen) == 0);
    sv[0] = socket(AF_INET, SOCK_STREAM, 0);
    // The listen backlog completes the connection, so one thread can connect first and accept
    // afterwards.
    BENCH_CHECK(connect(sv[0], reinterpret_cast<sockaddr*>(&sin), slen) == 0);
    sv[1] = accept(l, nullptr, nullptr);
    close(l);
    BENCH_CHECK(sv[1] >= 0);
    int one = 1;
    setsockopt(sv[0], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(sv[1], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    size_t len = (size_t)st.range(0);
    // TCP may move fewer bytes than asked: with n = 512, a read of 200 leaves off at 200 and the
    // next asks for 312. A closed connection or an error gives false.
    auto exact = [](int fd, uint8_t* b, size_t n, bool rd) {
        size_t off = 0;
        while (off < n) {
            ssize_t r = rd ? read(fd, b + off, n - off) : write(fd, b + off, n - off);
            if (r <= 0)
                return false;
            off += (size_t)r;
        }
        return true;
    };
    std::thread echo([&] {
        std::vector<uint8_t> b(len);
        while (exact(sv[1], b.data(), len, true) && exact(sv[1], b.data(), len, false)) {
        }
    });
    std::vector<uint8_t> b(len, 0x41), back(len);
    for (auto _ : st)
        BENCH_CHECK(exact(sv[0], b.data(), len, false) && exact(sv[0], back.data(), len, true));
    BENCH_CHECK(back == b);
    // Wakes the echo thread from its read with end of stream. The sockets are closed after the
    // join, so the thread never works on a closed descriptor.
    shutdown(sv[0], SHUT_RDWR);
    echo.join();
    close(sv[0]);
    close(sv[1]);
    st.SetItemsProcessed((int64_t)st.iterations());
}

// Large frames one way, a header back: args (frame bytes, crc mode,
// compression mode, algorithm).
void BM_comm_msg_large(benchmark::State& st)
{
    Pair p((uint8_t)st.range(1), (uint16_t)st.range(2), (uint8_t)st.range(3), false);
    // Asked after Pair is built, because its constructor loads the libraries. The early return
    // still runs ~Pair, which stops the thread.
    if (st.range(2) != 0 && !(st.range(3) == 0 ? cpr_zlib_loaded() : cpr_snap_loaded())) {
        st.SkipWithError(st.range(3) == 0 ? "libz not installed" : "libsnappy not installed");
        return;
    }
    uint32_t len = (uint32_t)st.range(0);
    auto f = frame(len);
    std::vector<uint8_t> area(32768);
    commbench::trips(st, &p.a, f, len, 64, area);
    // Counts one direction only; the 64-byte answer is left out.
    st.SetBytesProcessed((int64_t)st.iterations() * len);
}

} // namespace

BENCHMARK(BM_comm_msg_roundtrip)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->UseRealTime();
BENCHMARK(BM_comm_raw_pingpong)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->UseRealTime();
// From the plain 1 MiB row the later ones add a step at a time: double the length, CRC, then CRC
// with zlib (algo 0) or snappy (algo 1).
BENCHMARK(BM_comm_msg_large)
    ->ArgNames({"len", "crc", "cpr", "algo"})
    ->Args({1 << 20, 0, 0, 255})
    ->Args({2 << 20, 0, 0, 255})
    ->Args({1 << 20, 1, 0, 255})
    ->Args({1 << 20, 1, 1, 0})
    ->Args({1 << 20, 1, 1, 1})
    ->UseRealTime();

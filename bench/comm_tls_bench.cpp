// Frames over TLS beside plain TCP: echoed round trips of one frame through
// comm_msg_send / comm_msg_recv on a loopback pair whose far end runs the
// listening side's handshake (mode 1, every byte through TLS) or stays plain,
// and the cost of one TLS handshake.  Certificates are made at start with the
// openssl command line; without it the TLS benchmarks skip.
#include "../tests/comm/tls_certs.h"
#include "bench_check.h"
#include "comm/comm_msg.h"
#include "comm/vio_ssl.h"
#include "mem/mem2_pool.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using tlstest::Certs;

constexpr uint32_t kTimeoutMs = 10000;

// Empty when TLS can run here, else why not.
const std::string& tls_unavailable()
{
    // The setup runs once, at the first call; later calls get the stored result. The string is
    // static, so its c_str() stays valid for SkipWithError.
    static const std::string why = [] {
        // A write to a connection closed by the other end then returns an error rather than ending
        // the process.
        signal(SIGPIPE, SIG_IGN);
        const Certs& certs = Certs::get();
        if (!certs.ok())
            return certs.why();
        if (vio_ssl_client_init() != 1)
            return std::string("libssl cannot be loaded");
        std::string srv = certs.make_dir(
            "bench_server",
            {{"ca-cert.pem", "ca.pem"}, {"server-cert.pem", "server.pem"}, {"server-key.pem", "server.key"}});
        // The returned path isn't kept here; handshake() looks the directory up again by its name.
        certs.make_dir(
            "bench_client",
            {{"ca-cert.pem", "ca.pem"}, {"client-cert.pem", "client.pem"}, {"client-key.pem", "client.key"}});
        if (rvi::comm::ssl_server_init_dir(srv.c_str(), 0) != 0)
            return std::string("no server context");
        return std::string();
    }();
    return why;
}

// A connected pair: a (the port's own connect) and b (the accepted end).
struct Link {
    comm_port a, b;
    bool ok = false;

    explicit Link(bool tls)
    {
        uint16_t port = 0;
        int l = tlstest::listen_loopback(&port);
        // Both ports are zeroed and initialised before the first step that can fail, because ~Link
        // tears down both even when ok is false.
        memset(&a, 0, sizeof a);
        memset(&b, 0, sizeof b);
        comm_port_init(&a);
        comm_port_init(&b);
        ok = l >= 0 && comm_server_connect_port(nullptr, &a, "127.0.0.1", port) == 1;
        int fd = ok ? accept(l, nullptr, nullptr) : -1;
        if (l >= 0)
            close(l);
        ok = ok && fd > 0;
        if (!ok)
            return;
        // b did not go through the port's own connect, so its socket and no-delay setting are
        // given by hand.
        zv_vio_setsocket(&b.vio, fd);
        b.vio.ops.setnodelay(&b.vio);
        if (tls)
            ok = handshake();
        // Done after the handshake, which has its own timeout argument; from here on a receive is
        // limited to kTimeoutMs.
        for (comm_port* p : {&a, &b}) {
            p->vio.is_local = 0;
            p->vio.ops.settimeout(&p->vio, VIO_TIMEOUT_RECV, kTimeoutMs);
        }
    }
    ~Link()
    {
        comm_server_disconnect_port(&a);
        comm_server_disconnect_port(&b);
        comm_port_deinit(nullptr, &a);
        comm_port_deinit(nullptr, &b);
    }

  private:
    bool handshake()
    {
        int32_t code = -1;
        std::string dir = Certs::get().path("bench_client");
        a.ssl_ctx = vio_ssl_client_startup(tlstest::kUser, 1, &code, dir.c_str(), nullptr);
        if (a.ssl_ctx == nullptr)
            return false;
        // Each side of a TLS handshake waits for messages from the other, so the accept runs on
        // its own thread while this one connects. One thread doing both in turn would block.
        auto srv = std::async(std::launch::async, [this] {
            return vio_ssl_server_accept(&b.vio, kTimeoutMs, VIO_SSL_MODE_FULL);
        });
        int32_t c = vio_ssl_client_connect(a.ssl_ctx, &a.vio, kTimeoutMs, VIO_SSL_MODE_FULL);
        // srv.get() stands first so that the accepting side is always waited for, even when the
        // client side failed.
        return srv.get() == 1 && c == 1;
    }
};

std::vector<uint8_t> frame(uint32_t body)
{
    // Four bytes are kept beyond header and body; the length passed to comm_msg_send doesn't
    // include them.
    std::vector<uint8_t> f(64 + body + 4, 0);
    f[4] = 1;
    memcpy(&f[6], &body, 4);
    uint32_t x = 7;
    // Blocks of 256 bytes, counted from the frame's start, alternate between repeated text and
    // pseudo-random bytes. With body = 448, bytes 64 to 255 are text and 256 to 511 are random. x
    // advances on text bytes too, and its top byte is used because the low bits of such a
    // generator repeat quickly.
    for (uint32_t i = 64; i < 64 + body; ++i) {
        x = x * 1103515245u + 12345u;
        f[i] = (i / 256) % 2 ? (uint8_t)(x >> 24) : (uint8_t)("column text "[i % 12]);
    }
    return f;
}

// One frame out and the same frame back per iteration; b echoes in a thread.
void round_trips(benchmark::State& st, bool tls)
{
    if (tls && !tls_unavailable().empty()) {
        st.SkipWithError(tls_unavailable().c_str());
        return;
    }
    Link link(tls);
    BENCH_CHECK(link.ok);
    std::thread echo([&] {
        std::vector<uint8_t> area(32768);
        for (;;) {
            uint8_t* buf = area.data();
            uint32_t got = 0;
            if (comm_msg_recv(nullptr, &link.b, &got, &buf, 32768 - 4) != 0)
                break;
            int32_t r = comm_msg_send(nullptr, &link.b, buf, got);
            // Freed after the send, which still reads from it.
            if (buf != area.data())
                mem_free(nullptr, buf);
            if (r != 0)
                break;
        }
    });
    uint32_t body = (uint32_t)st.range(0);
    std::vector<uint8_t> f = frame(body);
    const uint32_t len = 64 + body;
    std::vector<uint8_t> area(32768);
    for (auto _ : st) {
        BENCH_CHECK(comm_msg_send(nullptr, &link.a, f.data(), len) == 0);
        uint8_t* buf = area.data();
        uint32_t got = 0;
        BENCH_CHECK(comm_msg_recv(nullptr, &link.a, &got, &buf, 32768) == 0);
        // Every echo is compared inside the timed loop, for TLS and plain TCP alike, so both
        // figures carry this cost.
        BENCH_CHECK(got == len && memcmp(buf + 64, f.data() + 64, body) == 0);
        if (buf != area.data())
            mem_free(nullptr, buf);
    }
    // Ends the echo thread's receive with an error. The join has to come before link is destroyed,
    // since the thread works on link.b.
    comm_server_disconnect_port(&link.a);
    echo.join();
    st.SetItemsProcessed((int64_t)st.iterations());
    st.SetBytesProcessed((int64_t)st.iterations() * len * 2);
}

void BM_comm_tls_frame_roundtrip(benchmark::State& st)
{
    round_trips(st, true);
}

void BM_comm_tcp_frame_roundtrip(benchmark::State& st)
{
    round_trips(st, false);
}

// Connect, TLS handshake of both sides (mode 1), close.
void BM_comm_tls_connect_handshake(benchmark::State& st)
{
    if (!tls_unavailable().empty()) {
        st.SkipWithError(tls_unavailable().c_str());
        return;
    }
    // The link is built and destroyed in each iteration, so connecting and closing are timed along
    // with the handshake. Certificates and the server context were made earlier, by
    // tls_unavailable().
    for (auto _ : st) {
        Link link(true);
        // The type check proves that the connection really went over to TLS.
        BENCH_CHECK(link.ok && link.a.vio.type == VIO_TYPE_SSL);
    }
    st.SetItemsProcessed((int64_t)st.iterations());
}

} // namespace

// The argument is the body size, so 0 sends a bare 64-byte header and 448 a 512-byte frame. A TLS
// record carries at most 16384 bytes of plaintext, so the 16448-byte frame of the third size needs
// more than one.
BENCHMARK(BM_comm_tls_frame_roundtrip)->Arg(0)->Arg(448)->Arg(16384)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_comm_tcp_frame_roundtrip)->Arg(0)->Arg(448)->Arg(16384)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_comm_tls_connect_handshake)->UseRealTime();

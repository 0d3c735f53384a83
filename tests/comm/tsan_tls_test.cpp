// Several logins switching to TLS at once: each thread builds its user's
// context, connects a port and runs both handshakes against the one server
// context, then exchanges a frame; the process-wide library table and the
// server context are shared by all.
#include "comm/comm_msg.h"
#include "comm/vio_ssl.h"
#include "mem/mem2_pool.h"
#include "tls_certs.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_tls_test { // own names: the test programs are unity builds

namespace {

using tlstest::Certs;

constexpr uint32_t kLimitMs = 10000;

// One login's switch and one echoed frame; true when all of it worked.
bool one_login(const std::string& client_dir, int mode, uint8_t seed)
{
    // ok carries the first failure forward: the later steps are skipped, but the cleanup at the
    // end still runs for both ports.
    uint16_t port = 0;
    int l = tlstest::listen_loopback(&port);
    if (l < 0)
        return false;
    comm_port a, b;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    comm_port_init(&a);
    comm_port_init(&b);
    bool ok = comm_server_connect_port(nullptr, &a, "127.0.0.1", port) == 1;
    pollfd p{l, POLLIN, 0};
    // The kernel completes the connect through the listen backlog, so one thread can connect first
    // and accept afterwards.
    int fd = ok && poll(&p, 1, (int)kLimitMs) == 1 ? accept(l, nullptr, nullptr) : -1;
    close(l);
    ok = ok && fd > 0;
    if (ok) {
        zv_vio_setsocket(&b.vio, fd);
        int32_t code = -1;
        a.ssl_ctx = vio_ssl_client_startup(tlstest::kUser, 1, &code, client_dir.c_str(), nullptr);
        ok = code == 0;
    }
    if (ok) {
        // The two handshakes wait for each other's messages, so the server side needs its own
        // thread. srv.get() stands first in the condition below, so its result is collected even
        // when the client failed.
        auto srv =
            std::async(std::launch::async, [&] { return vio_ssl_server_accept(&b.vio, kLimitMs, mode); });
        int32_t c = vio_ssl_client_connect(a.ssl_ctx, &a.vio, kLimitMs, mode);
        ok = srv.get() == 1 && c == 1;
    }
    if (ok) {
        for (comm_port* q : {&a, &b})
            q->vio.ops.settimeout(&q->vio, VIO_TIMEOUT_RECV, kLimitMs);
        std::vector<uint8_t> f(64 + 500 + 4, seed);
        // Only the 64 header bytes are cleared; the body keeps the seed. With the body length 500
        // stored at offset 6, the frame is 64 + 500 = 564 bytes, the size sent and the size
        // expected at b.
        memset(f.data(), 0, 64);
        f[4] = 1;
        uint32_t body = 500;
        memcpy(&f[6], &body, 4);
        ok = comm_msg_send(nullptr, &a, f.data(), 564) == 0;
        uint8_t area[2048];
        uint8_t* buf = area;
        uint32_t got = 0;
        ok = ok && comm_msg_recv(nullptr, &b, &got, &buf, sizeof area) == 0 && got == 564 &&
             memcmp(buf + 64, f.data() + 64, 500) == 0;
    }
    comm_server_disconnect_port(&a);
    comm_server_disconnect_port(&b);
    comm_port_deinit(nullptr, &a);
    comm_port_deinit(nullptr, &b);
    return ok;
}

TEST(TlsConcurrency, LoginsSwitchingAtOnce)
{
    // Writing to a connection the peer has closed would otherwise kill the process with SIGPIPE
    // instead of returning an error.
    signal(SIGPIPE, SIG_IGN);
    const Certs& certs = Certs::get();
    if (!certs.ok())
        GTEST_SKIP() << certs.why();
    if (vio_ssl_client_init() != 1)
        GTEST_SKIP() << "libssl cannot be loaded";
    std::string srv = certs.make_dir(
        "tsan_server",
        {{"ca-cert.pem", "ca.pem"}, {"server-cert.pem", "server.pem"}, {"server-key.pem", "server.key"}});
    std::string cli = certs.make_dir(
        "tsan_client",
        {{"ca-cert.pem", "ca.pem"}, {"client-cert.pem", "client.pem"}, {"client-key.pem", "client.key"}});
    // Set up once before any thread starts and destroyed after the last join, since every login's
    // accept depends on it.
    ASSERT_EQ(rvi::comm::ssl_server_init_dir(srv.c_str(), 0), 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Even passes use the full mode and odd ones the other. The seed differs for each of
            // the 16 logins: thread 2, pass 3 gives 2 * 16 + 3 = 35, so a body that belongs to
            // another login fails the comparison.
            for (int i = 0; i < 4; ++i)
                if (!one_login(cli, i % 2 == 0 ? VIO_SSL_MODE_FULL : VIO_SSL_MODE_AUTH,
                               (uint8_t)(t * 16 + i)))
                    failures++;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    vio_ssl_server_destroy();
}

} // namespace

}  // namespace rvi_t_tsan_tls_test

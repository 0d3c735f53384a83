// TLS between the client side and the listening side over loopback: a
// client port connected by the port's own code, the accepted end in a second
// port whose handshake runs in a helper thread.  Frames travel through
// comm_msg_send / comm_msg_recv as a login's would after the switch.
#include "comm/comm_msg.h"
#include "comm/vio_ssl.h"
#include "comm/vio_ssl_lib.h"
#include "comm/viosocket.h"
#include "link_util.h"
#include "mem/mem2_pool.h"
#include "tls_certs.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tls_link_test { // own names: the test programs are unity builds

namespace {

using tlstest::Certs;
using tlstest::kUser;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr uint32_t kHandshakeMs = 5000;
constexpr uint32_t kGuardMs = 10000; // receive limit set on every port: a stuck test fails, never hangs

// A frame of n body bytes in a buffer with room for a trailer.
Bytes make_frame(uint32_t n, uint8_t seed = 1)
{
    Bytes f(64 + n + 4, 0);
    f[4] = 1;
    for (int i = 0; i < 4; ++i)
        f[6 + i] = (uint8_t)(n >> (8 * i));
    for (uint32_t i = 0; i < n; ++i)
        f[64 + i] = (uint8_t)(i % 251 + seed);
    return f;
}

Bytes frame_bytes(const Bytes& f)
{
    return Bytes(f.begin(), f.end() - 4);
}

using linkutil::await;
using linkutil::recv_frame;

class Listener {
  public:
    Listener()
    {
        fd_ = tlstest::listen_loopback(&port_);
        if (fd_ < 0)
            ADD_FAILURE() << "cannot listen";
    }
    ~Listener() { close(fd_); }
    uint16_t port() const { return port_; }
    int accept_within(int ms) const
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return -1;
        return accept(fd_, nullptr, nullptr);
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class TlsLink : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); } // as the library's start-up does

    void SetUp() override
    {
        if (!Certs::get().ok())
            GTEST_SKIP() << Certs::get().why();
        if (vio_ssl_client_init() != 1)
            GTEST_SKIP() << "libssl cannot be loaded";
        ASSERT_EQ(serve_with("server.pem", "server.key"), 0);
        client_dir_ = certs().make_dir(
            "client_main",
            {{"ca-cert.pem", "ca.pem"}, {"client-cert.pem", "client.pem"}, {"client-key.pem", "client.key"}});
        memset(&a_, 0, sizeof a_);
        memset(&b_, 0, sizeof b_);
        comm_port_init(&a_);
        comm_port_init(&b_);
    }
    void TearDown() override
    {
        if (raw_ > 0)
            close(raw_);
        comm_server_disconnect_port(&a_);
        comm_server_disconnect_port(&b_);
        comm_port_deinit(nullptr, &a_);
        comm_port_deinit(nullptr, &b_);
        vio_ssl_server_destroy();
    }
    static const Certs& certs() { return Certs::get(); }

    static int32_t serve_with(const std::string& cert, const std::string& key)
    {
        std::string dir =
            certs().make_dir("server_" + cert,
                             {{"ca-cert.pem", "ca.pem"}, {"server-cert.pem", cert}, {"server-key.pem", key}});
        return rvi::comm::ssl_server_init_dir(dir.c_str(), 0);
    }

    // The client port connects; the accepted socket becomes port b.
    void open_pair()
    {
        ASSERT_EQ(comm_server_connect_port(nullptr, &a_, "127.0.0.1", listener_.port()), 1);
        int fd = listener_.accept_within(10000);
        ASSERT_GT(fd, 0);
        zv_vio_setsocket(&b_.vio, fd);
        a_.vio.is_local = 0;
        b_.vio.is_local = 0;
    }

    // The user's context, kept by the port as a login keeps it.
    void client_ctx(const std::string& dir = "")
    {
        int32_t code = -1;
        a_.ssl_ctx =
            vio_ssl_client_startup(kUser, 1, &code, dir.empty() ? client_dir_.c_str() : dir.c_str(), nullptr);
        ASSERT_EQ(code, 0);
    }

    // Both handshakes at once: {client result, server result}.
    std::pair<int32_t, int32_t> handshake(int32_t mode, int32_t server_mode = -1)
    {
        if (server_mode < 0)
            server_mode = mode;
        auto srv = std::async(std::launch::async,
                              [&] { return vio_ssl_server_accept(&b_.vio, kHandshakeMs, server_mode); });
        int32_t c = vio_ssl_client_connect(a_.ssl_ctx, &a_.vio, kHandshakeMs, mode);
        if (c == 0 && a_.vio.sd > 0)
            shutdown((int)a_.vio.sd, SHUT_RDWR); // a client that gave up early: the server need not wait
        int32_t s = await(srv, -1);
        return {c, s};
    }

    void guard_timeouts()
    {
        for (comm_port* p : {&a_, &b_})
            EXPECT_EQ(p->vio.ops.settimeout(&p->vio, VIO_TIMEOUT_RECV, kGuardMs), 0);
    }

    // Sends on `from` (in a helper thread: large frames do not fit the socket
    // buffers) and receives on `to`; the received frame must be the one sent.
    void trip(comm_port* from, comm_port* to, uint32_t body, uint8_t seed)
    {
        Bytes f = make_frame(body, seed);
        auto s = std::async(std::launch::async,
                            [&] { return comm_msg_send(nullptr, from, f.data(), (uint32_t)f.size() - 4); });
        Bytes got;
        EXPECT_EQ(recv_frame(to, got), 0) << body;
        EXPECT_EQ(await(s, -1), 0) << body;
        EXPECT_EQ(got, frame_bytes(f)) << body;
    }

    Listener listener_;
    std::string client_dir_;
    comm_port a_, b_;
    int raw_ = -1;
};

TEST_F(TlsLink, WholeConnectionOverTls)
{
    open_pair();
    client_ctx();
    auto [c, s] = handshake(VIO_SSL_MODE_FULL);
    ASSERT_EQ(c, 1);
    ASSERT_EQ(s, 1);
    for (comm_port* p : {&a_, &b_}) {
        EXPECT_EQ(p->vio.type, VIO_TYPE_SSL);
        EXPECT_EQ(vio_ssl_type(&p->vio), VIO_TYPE_SSL);
        EXPECT_EQ(p->vio.ops.recv, &vio_ssl_recv);
        EXPECT_EQ(p->vio.ops.send, &vio_ssl_send);
        EXPECT_NE(p->vio.ssl, nullptr);
    }
    guard_timeouts();
    for (uint32_t body : {0u, 1u, 100u, 16384u, 40000u, 1u << 20}) {
        trip(&a_, &b_, body, 3);
        trip(&b_, &a_, body, 7);
    }
    // frames with the CRC trailer and compression travel alike
    for (comm_port* p : {&a_, &b_})
        p->crc_mode = 1;
    trip(&a_, &b_, 5000, 9);
    trip(&b_, &a_, 5000, 11);
}

TEST_F(TlsLink, PeekLeavesTheBytesForTheReceive)
{
    open_pair();
    client_ctx();
    ASSERT_EQ(handshake(VIO_SSL_MODE_FULL), std::make_pair(1, 1));
    guard_timeouts();
    Bytes f = make_frame(300, 5);
    ASSERT_EQ(comm_msg_send(nullptr, &b_, f.data(), (uint32_t)f.size() - 4), 0);
    uint8_t area[64];
    uint8_t* buf = area;
    uint32_t got = 0;
    ASSERT_EQ(comm_msg_peek(&a_, &got, &buf, 16), 0);
    ASSERT_GT(got, 0u);
    ASSERT_LE(got, 16u);
    EXPECT_EQ(Bytes(area, area + got), Bytes(f.begin(), f.begin() + got));
    Bytes whole;
    ASSERT_EQ(recv_frame(&a_, whole), 0);
    EXPECT_EQ(whole, frame_bytes(f));
}

TEST_F(TlsLink, BytesOnTheWireAreTlsRecords)
{
    open_pair();
    client_ctx();
    ASSERT_EQ(handshake(VIO_SSL_MODE_FULL), std::make_pair(1, 1));
    Bytes f(64 + 200 + 4, 0);
    f[4] = 1;
    f[6] = 200;
    memset(&f[64], 'Q', 200);
    ASSERT_EQ(comm_msg_send(nullptr, &a_, f.data(), 264), 0);
    // Read the accepted socket underneath its TLS object.
    Bytes wire(4096);
    pollfd p{(int)b_.vio.sd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    ssize_t n = recv((int)b_.vio.sd, wire.data(), wire.size(), 0);
    ASSERT_GT(n, 5);
    wire.resize((size_t)n);
    EXPECT_EQ(wire[0], 0x17) << "record type: application data";
    EXPECT_EQ(wire[1], 0x03) << "record version 3.3";
    EXPECT_EQ(wire[2], 0x03);
    std::string seen(wire.begin(), wire.end());
    EXPECT_EQ(seen.find(std::string(16, 'Q')), std::string::npos) << "the body is not in clear";
}

TEST_F(TlsLink, AuthenticationOnlyThenPlainFrames)
{
    open_pair();
    client_ctx();
    ASSERT_EQ(handshake(VIO_SSL_MODE_AUTH), std::make_pair(1, 1));
    for (comm_port* p : {&a_, &b_}) {
        EXPECT_EQ(p->vio.type, VIO_TYPE_TCP);
        EXPECT_EQ(p->vio.ops.recv, &viosocket_recv);
        EXPECT_EQ(p->vio.ops.send, &viosocket_send);
        EXPECT_EQ(p->vio.ssl, nullptr) << "nothing of TLS is left to release";
    }
    guard_timeouts();
    // The first bytes after the handshake are the server's frame: nothing of
    // TLS (no session ticket) may come between.
    Bytes first = make_frame(120, 21);
    ASSERT_EQ(comm_msg_send(nullptr, &b_, first.data(), (uint32_t)first.size() - 4), 0);
    Bytes got;
    ASSERT_EQ(recv_frame(&a_, got), 0);
    EXPECT_EQ(got, frame_bytes(first));
    // and the client's frame arrives in clear, byte for byte
    Bytes f = make_frame(70, 4);
    ASSERT_EQ(comm_msg_send(nullptr, &a_, f.data(), (uint32_t)f.size() - 4), 0);
    Bytes wire(64 + 70);
    size_t off = 0;
    while (off < wire.size()) {
        ssize_t n = read((int)b_.vio.sd, wire.data() + off, wire.size() - off);
        ASSERT_GT(n, 0);
        off += (size_t)n;
    }
    EXPECT_EQ(wire, frame_bytes(f));
    trip(&a_, &b_, 100000, 8);
}

TEST_F(TlsLink, AuthenticationOnlyClientHoldsTheVersionDown)
{
    // A server that would speak TLS 1.3 (its mode 1) sends session tickets
    // after the handshake.  A mode-2 client still meets it at TLS 1.2, where
    // the handshake ends with the server's last message: nothing of TLS is
    // left on the socket to land in the plain stream.
    open_pair();
    client_ctx();
    ASSERT_EQ(handshake(VIO_SSL_MODE_AUTH, VIO_SSL_MODE_FULL), std::make_pair(1, 1));
    pollfd p{(int)a_.vio.sd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 300), 0) << "bytes after the handshake";
}

// A client of the test's own, built from the library's table, that would
// take TLS 1.3 when offered.
struct RawClient {
    vio_ossl_ctx* ctx = nullptr;
    vio_ossl_ssl* ssl = nullptr;
    RawClient(const Certs& certs, int fd)
    {
        const vio_ssl_func_lib& l = ssl_func_lib;
        ctx = l.SSL_CTX_new(l.TLS_client_method());
        EXPECT_EQ(l.SSL_CTX_load_verify_locations(ctx, certs.path("ca.pem").c_str(), nullptr), 1);
        EXPECT_EQ(l.SSL_CTX_use_certificate_chain_file(ctx, certs.path("client.pem").c_str()), 1);
        EXPECT_EQ(l.SSL_CTX_use_PrivateKey_file(ctx, certs.path("client.key").c_str(), VIO_OSSL_FILETYPE_PEM),
                  1);
        ssl = l.SSL_new(ctx);
        cyt_ossl_bio* bio = vio_ssl_socket_bio(fd);
        EXPECT_NE(bio, nullptr);
        l.SSL_set_bio(ssl, bio, bio);
        fd_ = fd;
    }
    // The handshake, waiting for the socket between libssl's steps (its BIO never waits) at
    // most `ms` in all: 1, or libssl's last result.
    int connect(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const int r = ssl_func_lib.SSL_connect(ssl);
            const int e = r == 1 ? 0 : ssl_func_lib.SSL_get_error(ssl, r);
            if (e != VIO_OSSL_ERROR_WANT_READ && e != VIO_OSSL_ERROR_WANT_WRITE)
                return r;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, static_cast<short>(e == VIO_OSSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return r;
        }
    }
    int fd_ = -1;
    ~RawClient()
    {
        ssl_func_lib.SSL_free(ssl);
        ssl_func_lib.SSL_CTX_free(ctx);
    }
};

TEST_F(TlsLink, AuthenticationOnlyServerHoldsTheVersionDown)
{
    for (int32_t mode : {VIO_SSL_MODE_FULL, VIO_SSL_MODE_AUTH}) {
        SCOPED_TRACE(mode);
        TearDown();
        SetUp();
        open_pair();
        guard_timeouts(); // the blocking connect below cannot wait for ever
        RawClient raw(certs(), (int)a_.vio.sd);
        auto srv = std::async(std::launch::async,
                              [&] { return vio_ssl_server_accept(&b_.vio, kHandshakeMs, mode); });
        EXPECT_EQ(raw.connect(kHandshakeMs), 1);
        EXPECT_EQ(await(srv, -1), 1);
        pollfd p{(int)a_.vio.sd, POLLIN, 0};
        if (mode == VIO_SSL_MODE_AUTH)
            EXPECT_EQ(poll(&p, 1, 300), 0)
                << "session tickets after the handshake would enter the plain stream";
        else
            EXPECT_EQ(poll(&p, 1, 3000), 1) << "a TLS 1.3 server's tickets: what mode 2 must not send";
    }
}

TEST_F(TlsLink, UntrustedServerCertificateFails)
{
    ASSERT_EQ(serve_with("server_stranger.pem", "server_stranger.key"), 0);
    open_pair();
    client_ctx();
    auto [c, s] = handshake(VIO_SSL_MODE_FULL);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(a_.vio.type, VIO_TYPE_TCP) << "back on the row it had";
    EXPECT_EQ(a_.vio.ops.recv, &viosocket_recv);
    EXPECT_EQ(a_.vio.ssl, nullptr);
    EXPECT_EQ(b_.vio.type, VIO_TYPE_TCP);
    EXPECT_EQ(b_.vio.ssl, nullptr);
}

struct HostRow {
    const char* host;
    const char* cert;
    const char* key;
    int32_t ok;
    const char* why;
};

TEST_F(TlsLink, ServerCertificateMustNameTheHost)
{
    const HostRow rows[] = {
        {"127.0.0.1", "server.pem", "server.key", 1, "IP entry of the alternative name"},
        {"localhost", "server.pem", "server.key", 1, "DNS entry of the alternative name"},
        {"LOCALHOST", "server.pem", "server.key", 1, "host names ignore case"},
        {"127.0.0.1%lo", "server.pem", "server.key", 1, "a zone id is not part of the address"},
        {"db.invalid", "server.pem", "server.key", 0, "a name the certificate does not carry"},
        {"127.0.0.2", "server.pem", "server.key", 0, "another address"},
        {"", "server.pem", "server.key", 0, "no host to check: refused, not skipped"},
        {"127.0.0.1", "server_cn_ip.pem", "server_cn_ip.key", 1, "no alternative name: the common name"},
        {"localhost", "server_cn_ip.pem", "server_cn_ip.key", 0, "common name is another text"},
    };
    for (const HostRow& r : rows) {
        SCOPED_TRACE(std::string(r.host) + ": " + r.why);
        TearDown();
        SetUp();
        ASSERT_EQ(serve_with(r.cert, r.key), 0);
        open_pair();
        client_ctx();
        snprintf(a_.server_name, sizeof a_.server_name, "%s", r.host);
        auto [c, s] = handshake(VIO_SSL_MODE_FULL);
        EXPECT_EQ(c, r.ok);
        if (r.ok == 1) {
            EXPECT_EQ(s, 1);
        } else {
            EXPECT_EQ(a_.vio.type, VIO_TYPE_TCP);
        }
    }
}

TEST_F(TlsLink, ExplicitHostAndBadArguments)
{
    open_pair();
    client_ctx();
    EXPECT_EQ(vio_ssl_client_connect_host(a_.ssl_ctx, &a_.vio, kHandshakeMs, 1, nullptr), 0);
    EXPECT_EQ(vio_ssl_client_connect_host(a_.ssl_ctx, &a_.vio, kHandshakeMs, 1, "%lo"), 0);
    EXPECT_EQ(vio_ssl_client_connect(nullptr, &a_.vio, kHandshakeMs, 1), 0);
    EXPECT_EQ(vio_ssl_client_connect(a_.ssl_ctx, nullptr, kHandshakeMs, 1), 0);
    EXPECT_EQ(a_.vio.type, VIO_TYPE_TCP);
    auto srv =
        std::async(std::launch::async, [&] { return vio_ssl_server_accept(&b_.vio, kHandshakeMs, 1); });
    EXPECT_EQ(vio_ssl_client_connect_host(a_.ssl_ctx, &a_.vio, kHandshakeMs, 1, "localhost"), 1);
    EXPECT_EQ(await(srv, -1), 1);
    EXPECT_EQ(vio_ssl_client_connect_host(a_.ssl_ctx, &a_.vio, kHandshakeMs, 1, "localhost"), 0)
        << "a vio already under TLS is not connected again";
}

// The client's handshake fails, or (TLS 1.3, where the client finishes
// first) its first receive does: either way nothing reaches the server.
void expect_refused(comm_port* a, std::pair<int32_t, int32_t> r)
{
    EXPECT_EQ(r.second, 0) << "the server refuses the client";
    if (r.first == 1) {
        EXPECT_EQ(a->vio.ops.settimeout(&a->vio, VIO_TIMEOUT_RECV, kGuardMs), 0);
        Bytes got;
        EXPECT_NE(recv_frame(a, got), 0);
    }
}

TEST_F(TlsLink, ClientWithoutCertificateIsRefused)
{
    open_pair();
    // A context that trusts the server but has no certificate of its own.
    const vio_ssl_func_lib& l = ssl_func_lib;
    auto* ctx = l.SSL_CTX_new(l.TLS_client_method());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(l.SSL_CTX_load_verify_locations(ctx, certs().path("ca.pem").c_str(), nullptr), 1);
    a_.ssl_ctx = ctx;
    expect_refused(&a_, handshake(VIO_SSL_MODE_FULL));
}

TEST_F(TlsLink, ClientCertificateOfAStrangerIsRefused)
{
    open_pair();
    std::string dir = certs().make_dir("client_stranger", {{"ca-cert.pem", "ca.pem"},
                                                           {"client-cert.pem", "client_stranger.pem"},
                                                           {"client-key.pem", "client_stranger.key"}});
    client_ctx(dir);
    expect_refused(&a_, handshake(VIO_SSL_MODE_FULL));
}

// A peer that is no TLS server: what it does after the connection is accepted.
struct PeerRow {
    const char* name;
    size_t read_first; // bytes read before acting
    const char* answer;
    int hold_ms; // how long it stays silent before closing
};

TEST_F(TlsLink, PeerEndingTheHandshakeGivesACleanFailure)
{
    const PeerRow rows[] = {
        {"closes at once", 0, "", 0},
        {"reads the hello, closes", 5, "", 0},
        {"answers in plain text", 5, "HTTP/1.0 400 Bad Request\r\n\r\n", 0},
        {"answers half a record header", 5, "\x16\x03", 0},
        {"says nothing past the time-out", 5, "", 1500},
    };
    for (const PeerRow& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        open_pair();
        client_ctx();
        int fd = (int)b_.vio.sd;
        auto peer = std::async(std::launch::async, [&] {
            char buf[64];
            size_t got = 0;
            while (got < r.read_first) {
                ssize_t n = read(fd, buf, std::min(sizeof buf, r.read_first - got));
                if (n <= 0)
                    break;
                got += (size_t)n;
            }
            if (r.answer[0] != '\0')
                (void)!write(fd, r.answer, strlen(r.answer));
            std::this_thread::sleep_for(std::chrono::milliseconds(r.hold_ms));
            return comm_server_disconnect_port(&b_);
        });
        int32_t c = vio_ssl_client_connect(a_.ssl_ctx, &a_.vio, 1000, VIO_SSL_MODE_FULL);
        EXPECT_EQ(c, 0);
        EXPECT_EQ(a_.vio.type, VIO_TYPE_TCP);
        EXPECT_EQ(a_.vio.ssl, nullptr);
        EXPECT_EQ(await(peer, 0), 1);
    }
}

TEST_F(TlsLink, ClientEndingTheHandshakeGivesTheServerACleanFailure)
{
    for (const char* sent : {"", "\x16\x03\x01\x00\x10garbage", "GET / HTTP/1.0\r\n\r\n"}) {
        SCOPED_TRACE(sent);
        TearDown();
        SetUp();
        open_pair();
        auto srv = std::async(std::launch::async, [&] { return vio_ssl_server_accept(&b_.vio, 1000, 1); });
        if (sent[0] != '\0')
            (void)!write((int)a_.vio.sd, sent, strlen(sent));
        comm_server_disconnect_port(&a_);
        EXPECT_EQ(await(srv, -1), 0);
        EXPECT_EQ(b_.vio.type, VIO_TYPE_TCP);
        EXPECT_EQ(b_.vio.ssl, nullptr);
    }
    // a client that sends nothing at all: the time-out ends the wait
    TearDown();
    SetUp();
    open_pair();
    auto srv = std::async(std::launch::async, [&] { return vio_ssl_server_accept(&b_.vio, 300, 1); });
    EXPECT_EQ(await(srv, -1), 0);
}

TEST_F(TlsLink, WaitsInsideRecordsHonourTheTimeouts)
{
    open_pair();
    client_ctx();
    ASSERT_EQ(handshake(VIO_SSL_MODE_FULL), std::make_pair(1, 1));
    guard_timeouts();
    ASSERT_EQ(a_.vio.ops.settimeout(&a_.vio, VIO_TIMEOUT_RECV, 200), 0);
    EXPECT_EQ(a_.vio.recv_limit, 200u);

    // {result, errno} of one receive, in a helper so that a wait without end fails the test
    auto recv_once = [&] {
        auto f = std::async(std::launch::async, [&] {
            char buf[64];
            errno = 0;
            int64_t r = a_.vio.ops.recv(&a_.vio, buf, sizeof buf);
            return std::make_pair(r, errno);
        });
        return await(f, std::make_pair(int64_t{0}, 0));
    };
    EXPECT_EQ(recv_once(), std::make_pair(int64_t{-1}, ETIMEDOUT)) << "nothing comes";

    // half a record: libssl waits for the rest inside its read
    ASSERT_EQ(write((int)b_.vio.sd, "\x17\x03\x03\x00\x40", 5), 5);
    EXPECT_EQ(recv_once(), std::make_pair(int64_t{-1}, ETIMEDOUT));

    // the framed receive reports the time-out as a transport failure
    Bytes got;
    EXPECT_EQ(recv_frame(&a_, got), COMM_MSG_ERR_TRANS);

    // a send that the peer never reads stops at the send time-out
    TearDown();
    SetUp();
    open_pair();
    client_ctx();
    ASSERT_EQ(handshake(VIO_SSL_MODE_FULL), std::make_pair(1, 1));
    ASSERT_EQ(a_.vio.ops.settimeout(&a_.vio, VIO_TIMEOUT_SEND, 200), 0);
    auto sent = std::async(std::launch::async, [&] {
        Bytes chunk(1 << 20, 'x');
        int64_t r = 0;
        for (int i = 0; i < 512 && r >= 0; ++i)
            r = a_.vio.ops.send(&a_.vio, chunk.data(), chunk.size());
        return std::make_pair(r, errno);
    });
    EXPECT_EQ(await(sent, std::make_pair(int64_t{0}, 0)), std::make_pair(int64_t{-1}, ETIMEDOUT))
        << "512 MiB never fit the socket buffers";
}

TEST_F(TlsLink, ClosingTwiceIsHarmless)
{
    open_pair();
    client_ctx();
    ASSERT_EQ(handshake(VIO_SSL_MODE_FULL), std::make_pair(1, 1));
    guard_timeouts();
    int fd = (int)a_.vio.sd;
    EXPECT_EQ(a_.vio.ops.close(&a_.vio), 0);
    EXPECT_EQ(a_.vio.type, VIO_TYPE_CLOSED);
    EXPECT_EQ(a_.vio.ssl, nullptr) << "the close released the TLS object";
    EXPECT_EQ(a_.vio.sd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "and the socket";
    EXPECT_EQ(vio_ssl_close(&a_.vio), 0);
    vio_ssl_free(&a_.vio);
    EXPECT_EQ(vio_ssl_close(nullptr), 0);
    vio_ssl_free(nullptr);
    char buf[8];
    EXPECT_EQ(vio_ssl_recv(&a_.vio, buf, sizeof buf), -1);
    EXPECT_EQ(vio_ssl_send(&a_.vio, buf, sizeof buf), -1);
    EXPECT_EQ(vio_ssl_peek(&a_.vio, buf, sizeof buf), -1);

    // the other end sees the connection end
    Bytes got;
    EXPECT_NE(recv_frame(&b_, got), 0);
    vio_ssl_free(&b_.vio);
    EXPECT_EQ(b_.vio.ssl, nullptr);
    EXPECT_EQ(b_.vio.ops.close(&b_.vio), 0);
    EXPECT_EQ(b_.vio.ops.close(&b_.vio), 0);
}

TEST_F(TlsLink, SocketOperationsOfTheRow)
{
    open_pair();
    client_ctx();
    ASSERT_EQ(handshake(VIO_SSL_MODE_FULL), std::make_pair(1, 1));
    char text[VIO_PEER_TEXT_LEN] = "";
    uint16_t port = 0;
    EXPECT_EQ(a_.vio.ops.peer_addr(&a_.vio, text, &port, 0), 0);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(port, listener_.port());
    EXPECT_EQ(a_.vio.ops.setnodelay(&a_.vio), 0);
    EXPECT_EQ(a_.vio.ops.setkeepalive(&a_.vio, 1), 0);
    EXPECT_EQ(vio_ssl_fd(&a_.vio), a_.vio.sd);
    int on = 0;
    socklen_t len = sizeof on;
    EXPECT_EQ(getsockopt((int)a_.vio.sd, SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
    EXPECT_EQ(on, 1);
}

} // namespace

}  // namespace rvi_t_tls_link_test

// The TLCP transport over a stand-in "libgmssl.so" (built by the tests, found under
// $ZV_HOME/bin) that carries out its entry points with OpenSSL TLS and records every call:
// set-up codes, the protocol constants handed to the library, the handshake of both sides
// over loopback, time-outs, the send pieces, frames end to end, and libraries of other
// versions.  Real TLCP (SM2 double certificates, suite 0xE013 on the wire) is not exercised.
#include "comm/comm_msg.h"
#include "comm/comm_stream.h"
#include "comm/vio_gmssl.h"
#include "comm/viosocket.h"
#include "gmssl_standin.h"
#include "hang_guard.h"
#include "link_util.h"
#include "mem/mem2_pool.h"
#include "tls_certs.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace rvi_t_tlcp_test { // own names: the test programs are unity builds

namespace {

using tlstest::Certs;
using tlstest::kUser;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// The three passwords differ, so a key file opened with the password of another one does not
// decrypt.
constexpr const char* kClientPw = "client-pw";
constexpr const char* kSignPw = "sign-pw";
constexpr const char* kEncPw = "enc-pw";
// Milliseconds allowed to each side of a handshake; a test that wants the client to give up sooner
// passes its own value.
constexpr uint32_t kHandshakeMs = 5000;

const Certs& certs()
{
    return Certs::get();
}

// Keys encrypted with the passwords above, made once beside the other certificates.
bool make_keys(std::string* why)
{
    // Three states: 0 not tried, 1 made, -1 failed. The openssl commands run once per process, and
    // a failure is remembered instead of being tried again by each test.
    static int done = 0;
    if (done == 0) {
        // Every command first changes to the certificate directory, so the key names below are
        // relative to it.
        std::string r = "cd '" + certs().root() + "' && ";
        auto enc = [&](const char* in, const char* pw, const char* out) {
            return system((r + "openssl pkey -in " + in + " -aes256 -passout pass:" + pw + " -out " + out +
                           " >/dev/null 2>&1")
                              .c_str()) == 0;
        };
        // The signing and the encryption key are the same server.key under two passwords, which is
        // why the single server.pem can stand for both server certificates. The && chain stops at
        // the first command that fails.
        done = enc("client_other.key", kClientPw, "client_other_enc.key") &&
                       enc("server.key", kSignPw, "server_sign.key") &&
                       enc("server.key", kEncPw, "server_enc.key")
                   ? 1
                   : -1;
    }
    // Set on every call after a failure, not just the first, because each test brings its own
    // string for the reason.
    if (done < 0)
        *why = "openssl could not encrypt the test keys";
    return done > 0;
}

std::string temp_dir(const char* tag)
{
    return rvi_test::make_temp_dir(tag);
}

// home, a ZV_HOME, with the stand-in of the given version (-1: none) in its bin directory.
std::string home_with(const std::string& home, int version, std::string* why)
{
    mkdir((home + "/bin").c_str(), 0700);
    // An empty string is the failure result; callers test it with empty() and find the reason in
    // why.
    return gmtest::build_standin(version, home + "/bin/libgmssl.so", why) ? home : std::string();
}

// Compares whole lines and ignores their position; tests that care about order or extra calls
// compare the complete list instead.
bool has_line(const std::vector<std::string>& lines, const std::string& want)
{
    for (const std::string& l : lines)
        if (l == want)
            return true;
    return false;
}

using linkutil::await;
using linkutil::recv_frame;

// Asks the kernel for the receive time-out instead of reading recv_limit, so a test can check that
// the vio's record and the socket agree. For 300 ms the kernel's 0 s and 300,000 us give 0 * 1000
// + 300 = 300; a result of 0 means no limit.
uint32_t sock_rcvtimeo_ms(const vio& v)
{
    timeval tv{};
    socklen_t len = sizeof tv;
    getsockopt((int)v.sd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
    return (uint32_t)(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

// Port a_ is the client and b_ the accepted server end. A full link needs serve(), open_pair(),
// client_ctx() and handshake() in that order: the server context and the sockets must exist before
// the two sides start talking. Tests leave out or replace a step to provoke a failure.
class Tlcp : public ::testing::Test {
  protected:
    // Writing to a connection the peer has closed then returns an error instead of ending the
    // whole test program.
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        if (!certs().ok())
            GTEST_SKIP() << certs().why();
        if (!hangguard::library_present({"libssl.so.3", "libssl.so"}))
            GTEST_SKIP() << "libssl is not installed: the stand-in TLCP library runs over it";
        std::string why;
        if (!make_keys(&why))
            GTEST_SKIP() << why;
        static std::string home =
            home_with(rvi_test::program_temp_dir("gmhome"), VIO_GMSSL_SUPPORTED_VERSION, &why);
        if (home.empty())
            GTEST_SKIP() << why;
        home_ = home;
        log_ = home_ + "/calls.log";
        unlink(log_.c_str());
        // Has to be set before vio_gmssl_client_init() below, which looks for the library under
        // this directory.
        setenv("ZV_HOME", home_.c_str(), 1);
        setenv("RVI_GMSSL_LOG", log_.c_str(), 1);
        ASSERT_EQ(vio_gmssl_client_init(), 1) << "the stand-in of the supported version loads";
        // The certificate is that of "someone", not of kUser, so every successful client set-up
        // also shows that the two names need not match.
        client_dir_ = certs().make_dir("gm_client", {{"rootcacert.pem", "ca.pem"},
                                                     {"clientcert.pem", "client_other.pem"},
                                                     {"clientkey.pem", "client_other_enc.key"}});
        memset(&a_, 0, sizeof a_);
        memset(&b_, 0, sizeof b_);
        // Both ports are initialised even for tests that never connect, because TearDown
        // disconnects and releases both of them in any case.
        comm_port_init(&a_);
        comm_port_init(&b_);
    }
    void TearDown() override
    {
        // The ports go before the library: closing a port that still has a session calls
        // tls_shutdown and tls_cleanup in it.
        comm_server_disconnect_port(&a_);
        comm_server_disconnect_port(&b_);
        comm_port_deinit(nullptr, &a_);
        comm_port_deinit(nullptr, &b_);
        vio_gmssl_server_destroy();
        vio_gmssl_client_destroy();
        if (lfd_ >= 0)
            close(lfd_);
        // The environment belongs to the whole process, and other tests run in the same program.
        unsetenv("RVI_GMSSL_LOG");
        unsetenv("ZV_HOME");
    }

    std::vector<std::string> calls() { return gmtest::call_log(log_); }
    void clear_calls() { unlink(log_.c_str()); }

    // Sets up the server context from a directory made for the case; ca names the source file of
    // the authority that client certificates are checked against. Returns 0 on success.
    int32_t serve(bool with_ca, const char* ca = "ca.pem")
    {
        std::vector<std::pair<std::string, std::string>> files = {{"double_certs.pem", "server.pem"},
                                                                  {"signkey.pem", "server_sign.key"},
                                                                  {"enckey.pem", "server_enc.key"}};
        if (with_ca)
            files.push_back({"cacert.pem", ca});
        // The name differs by case, for example "gm_server_stranger.pem" or "gm_server_noca", so
        // the files of one case do not turn up in another.
        std::string dir = certs().make_dir(std::string("gm_server_") + (with_ca ? ca : "noca"), files);
        // make_dir() adds files but removes none, so the absence of the authority file is made
        // certain here.
        if (!with_ca)
            unlink((dir + "/cacert.pem").c_str());
        return rvi::comm::gmssl_server_init_dir(dir.c_str(), kSignPw, kEncPw);
    }

    void open_pair()
    {
        lfd_ = tlstest::listen_loopback(&lport_);
        ASSERT_GE(lfd_, 0);
        // The connect completes through the listener's backlog before accept() is called, so one
        // thread can do both.
        ASSERT_EQ(comm_server_connect_port(nullptr, &a_, "127.0.0.1", lport_), 1);
        // accept() alone would block without limit; the poll gives up after 10 seconds.
        pollfd p{lfd_, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        int fd = accept(lfd_, nullptr, nullptr);
        ASSERT_GT(fd, 0);
        zv_vio_setsocket(&b_.vio, fd);
    }

    void client_ctx()
    {
        // Starts at a value that is not success, so the 0 checked below must have been stored by
        // the call.
        int32_t code = -1;
        a_.gmssl_ctx = vio_gmssl_client_startup(kUser, 0, &code, client_dir_.c_str(), kClientPw);
        ASSERT_EQ(code, 0);
        ASSERT_NE(a_.gmssl_ctx, nullptr);
    }

    // Runs both sides at once and returns {client result, server result}. The server needs its own
    // thread because each side waits for messages of the other.
    std::pair<int32_t, int32_t> handshake(uint32_t client_ms = kHandshakeMs)
    {
        auto srv =
            std::async(std::launch::async, [&] { return vio_gmssl_server_accept(&b_.vio, kHandshakeMs); });
        int32_t c = vio_gmssl_client_connect(a_.gmssl_ctx, &a_.vio, client_ms);
        // Once the client has given up, this ends the server's wait at once instead of after
        // kHandshakeMs. It is a shutdown and not a close, so the port still holds its descriptor
        // for TearDown.
        if (c == 0 && a_.vio.sd > 0)
            shutdown((int)a_.vio.sd, SHUT_RDWR);
        int32_t s = await(srv, -1);
        return {c, s};
    }

    std::string home_, log_, client_dir_;
    comm_port a_, b_;
    int lfd_ = -1;
    uint16_t lport_ = 0;
};

// Walks through the checks of the client set-up in their order: password, authority file,
// certificate, key, then the library's context. Each failing row spoils one input, and the code
// tells which check stopped it.
TEST_F(Tlcp, SetupCodes)
{
    std::string full = client_dir_;
    std::string no_ca = certs().make_dir(
        "gm_no_ca", {{"clientcert.pem", "client_other.pem"}, {"clientkey.pem", "client_other_enc.key"}});
    std::string no_cert = certs().make_dir(
        "gm_no_cert", {{"rootcacert.pem", "ca.pem"}, {"clientkey.pem", "client_other_enc.key"}});
    std::string no_key =
        certs().make_dir("gm_no_key", {{"rootcacert.pem", "ca.pem"}, {"clientcert.pem", "client_other.pem"}});
    struct Row {
        const char* user;
        // Empty selects the default directory, which is derived from the user name.
        std::string dir;
        const char* pw;
        int32_t code;
        const char* why;
    } rows[] = {
        {kUser, "/nonexistent/dir", "", VIO_GMSSL_ERR_NO_PASSWORD, "an empty password before any file"},
        {kUser, "/nonexistent/dir", nullptr, VIO_GMSSL_ERR_NO_PASSWORD, "no password"},
        {kUser, no_ca, kClientPw, VIO_GMSSL_ERR_CA_FILE, "no rootcacert.pem"},
        {kUser, no_cert, kClientPw, VIO_GMSSL_ERR_CERT_FILE, "no clientcert.pem"},
        {kUser, no_key, kClientPw, VIO_GMSSL_ERR_KEY_FILE, "no clientkey.pem"},
        {kUser, full, "wrong", VIO_GMSSL_ERR_CTX, "the key does not decrypt"},
        {"a/b", "", kClientPw, VIO_GMSSL_ERR_CA_FILE, "a name that leaves the default directory"},
        {"..", "", kClientPw, VIO_GMSSL_ERR_CA_FILE, "a name that climbs up"},
        {"//x", "", kClientPw, VIO_GMSSL_ERR_CA_FILE, "two slashes keep the first"},
        {kUser, full, kClientPw, VIO_GMSSL_OK, "everything there; the common name is not the user"},
    };
    for (const Row& r : rows) {
        // Leaves in the log just the calls this row causes.
        clear_calls();
        int32_t code = -1;
        void* ctx = vio_gmssl_client_startup(r.user, 1, &code, r.dir.c_str(), r.pw);
        EXPECT_EQ(code, r.code) << r.why;
        EXPECT_EQ(ctx != nullptr, r.code == 0) << r.why;
        std::vector<std::string> lines = calls();
        // Passwords, names and missing files are dealt with before the library is involved, so
        // these rows must leave no call behind.
        if (r.code != VIO_GMSSL_ERR_CTX && r.code != 0)
            EXPECT_TRUE(lines.empty()) << r.why << ": the library is not called";
        if (r.code == VIO_GMSSL_ERR_CTX)
            EXPECT_EQ(lines.back(), "tls_ctx_cleanup") << "a failed context is cleaned up";
        if (r.code == 0) {
            // 57363 is 0xE013, the cipher suite. The lists are compared whole, so the order
            // counts, and a cleanup of the context now owned by the caller would show as an extra
            // line.
            std::vector<std::string> want = {"tls_ctx_init 257 1", "tls_ctx_set_cipher_suites 1 57363",
                                             "tls_ctx_set_ca_certificates 4",
                                             "tls_ctx_set_certificate_and_key"};
            EXPECT_EQ(lines, want);
        }
        // For the failed rows ctx is null, which the close has to accept.
        vio_gmssl_client_close(ctx);
    }
    vio_gmssl_client_close(nullptr);

    // The arguments are those of the row that succeeded, so the missing library is the sole reason
    // for the failure. TearDown destroys once more, so a repeated destroy must do no harm.
    vio_gmssl_client_destroy();
    int32_t code = -1;
    EXPECT_EQ(vio_gmssl_client_startup(kUser, 0, &code, full.c_str(), kClientPw), nullptr);
    EXPECT_EQ(code, VIO_GMSSL_ERR_NOT_INIT);
}

TEST_F(Tlcp, DefaultDirectoryFromTheUserName)
{
    std::string root = temp_dir("gmcwd");
    ASSERT_EQ(mkdir((root + "/client_gmssl").c_str(), 0700), 0);
    // The target does not exist yet, so cp makes it the copy itself rather than putting the
    // directory inside it.
    std::string cmd = "cp -r '" + client_dir_ + "' '" + root + "/client_gmssl/" + kUser + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    // The working directory is shared by the whole process; it is saved here and restored before
    // the temporary tree is removed.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    int32_t code = -1;
    // "/tlsuser" becomes client_gmssl/tlsuser. In SetupCodes "//x" loses one slash as well, still
    // holds the other and is refused.
    void* ctx = vio_gmssl_client_startup((std::string("/") + kUser).c_str(), 0, &code, "", kClientPw);
    EXPECT_EQ(code, 0) << "one leading '/' is dropped";
    vio_gmssl_client_close(ctx);
    EXPECT_EQ(chdir(old), 0);
    system(("rm -rf '" + root + "'").c_str());
}

TEST_F(Tlcp, HandshakeFramesAndSendPieces)
{
    clear_calls();
    ASSERT_EQ(serve(true), 0);
    // The server's log is checked before client_ctx(), whose own set-up writes the same authority
    // line. The last number here is 0 for the server, where the client's is 1.
    EXPECT_TRUE(has_line(calls(), "tls_ctx_init 257 0"));
    EXPECT_TRUE(has_line(calls(), "tls_ctx_set_tlcp_server_certificate_and_keys two-passwords"));
    EXPECT_TRUE(has_line(calls(), "tls_ctx_set_ca_certificates 4"));
    open_pair();
    client_ctx();
    auto [c, s] = handshake();
    ASSERT_EQ(c, 1);
    ASSERT_EQ(s, 1);
    for (comm_port* p : {&a_, &b_}) {
        EXPECT_EQ(p->vio.type, VIO_TYPE_GMSSL);
        EXPECT_EQ(p->vio.ops.recv, &vio_gmssl_recv);
        EXPECT_NE(p->vio.gmssl, nullptr);
        // 0 means waiting without limit, hence the explicit limit set after this loop. A failed
        // handshake behaves differently and keeps its time-outs.
        EXPECT_EQ(p->vio.recv_limit, 0u) << "time-outs back to 0 after success";
        EXPECT_EQ(p->vio.send_limit, 0u);
        EXPECT_EQ(sock_rcvtimeo_ms(p->vio), 0u);
    }
    for (comm_port* p : {&a_, &b_})
        p->vio.ops.settimeout(&p->vio, VIO_TIMEOUT_RECV, 10000); // a stuck test fails, never hangs
    // The sizes cover a header with no body, a body that fits one piece, one that needs several
    // and one of 1 MiB that needs many.
    for (uint32_t body : {0u, 100u, 40000u, 1u << 20}) {
        for (auto [from, to] : {std::pair{&a_, &b_}, std::pair{&b_, &a_}}) {
            // A 64-byte header, the body, and 4 spare bytes for a trailer, which are neither
            // counted in the length sent nor compared afterwards.
            Bytes f(64 + body + 4, 0);
            f[4] = 1;
            // The body length goes into bytes 6 to 9, lowest byte first: 40,000 is 0x9C40 and is
            // stored as 40 9C 00 00.
            for (int i = 0; i < 4; ++i)
                f[6 + i] = (uint8_t)(body >> (8 * i));
            // The pattern repeats every 256 bytes, and a piece of 16,352 is no multiple of that
            // (the remainder is 224), so a lost or swapped piece changes the result.
            for (uint32_t i = 0; i < body; ++i)
                f[64 + i] = (uint8_t)(i * 13 + 5);
            // Sending runs beside the receive because a large frame may not fit the socket buffers
            // and would block. The copy "from = from" is needed since C++17 does not let a lambda
            // capture a structured binding by reference.
            auto snd = std::async(std::launch::async, [&, from = from] {
                return comm_msg_send(nullptr, from, f.data(), 64 + body);
            });
            Bytes got;
            EXPECT_EQ(recv_frame(to, got), 0) << body;
            EXPECT_EQ(await(snd, -1), 0) << body;
            EXPECT_EQ(got, Bytes(f.begin(), f.end() - 4)) << body;
        }
    }

    // 40,000 bytes go to the library as 16,352 + 16,352 + 7,296
    clear_calls();
    Bytes data(40000, 0x5A);
    // A receive may return less than was asked for, so the reader loops, each time asking for no
    // more than the space left. An end or error stops it with false instead of looping.
    auto rd = std::async(std::launch::async, [&] {
        Bytes in(40000);
        int64_t n = 0;
        while (n < 40000) {
            int64_t r = b_.vio.ops.recv(&b_.vio, in.data() + n, in.size() - n);
            if (r <= 0)
                return false;
            n += r;
        }
        return in == data;
    });
    // The caller sees one send of the full length, although the library gets it in pieces.
    EXPECT_EQ(a_.vio.ops.send(&a_.vio, data.data(), data.size()), 40000);
    EXPECT_TRUE(await(rd, false));
    std::vector<std::string> want = {"tls_send 16352", "tls_send 16352", "tls_send 7296"};
    // The other end reads during the same time, so this exact comparison also expects reads to
    // leave no line in the log.
    EXPECT_EQ(calls(), want);

    // closing ends the session and releases the object; a second close does nothing
    clear_calls();
    EXPECT_EQ(a_.vio.ops.close(&a_.vio), 0);
    EXPECT_EQ(a_.vio.type, VIO_TYPE_CLOSED);
    EXPECT_EQ(a_.vio.gmssl, nullptr);
    // The session is ended first and its object released after, since the shutdown still needs the
    // object.
    std::vector<std::string> closing = {"tls_shutdown", "tls_cleanup object"};
    EXPECT_EQ(calls(), closing);
    EXPECT_EQ(a_.vio.ops.close(&a_.vio), 0);
}

// A read that waits out the socket's receive time-out is reported as the TLS row reports it
// (ETIMEDOUT, on the vio and on the port), not as the socket's EAGAIN, which the exchange would
// take for a lost connection; the session then reads what comes later.
TEST_F(Tlcp, AReadThatTimesOutSaysSoAsTlsDoes)
{
    ASSERT_EQ(serve(true), 0);
    open_pair();
    client_ctx();
    auto [c, s] = handshake();
    ASSERT_EQ(c, 1);
    ASSERT_EQ(s, 1);
    b_.vio.ops.settimeout(&b_.vio, VIO_TIMEOUT_RECV, 10000); // a stuck test fails, never hangs
    // Short, because this wait is meant to run out; the other end keeps the long guard.
    a_.vio.ops.settimeout(&a_.vio, VIO_TIMEOUT_RECV, 200);
    uint8_t in[16] = {0};
    errno = 0;
    EXPECT_EQ(a_.vio.ops.recv(&a_.vio, in, sizeof in), -1);
    EXPECT_EQ(a_.vio.ops.vio_errno(&a_.vio), ETIMEDOUT);
    // data_recv_inet() reports failure as 0 and success as 1, so the reason has to be read from
    // the port's err_code.
    EXPECT_EQ(data_recv_inet(&a_, in, 4), 0);
    EXPECT_EQ(a_.err_code, ETIMEDOUT) << "the stream layer keeps the time-out";

    const uint8_t late[4] = {1, 2, 3, 4};
    ASSERT_EQ(b_.vio.ops.send(&b_.vio, late, sizeof late), 4);
    // The 200 ms limit is still in force; the bytes are already on their way, so the receive
    // succeeds within it.
    EXPECT_EQ(data_recv_inet(&a_, in, 4), 1) << "the session goes on after the time-out";
    EXPECT_EQ(memcmp(in, late, 4), 0);
}

TEST_F(Tlcp, FailedHandshakeRestoresTheRowAndKeepsTheTimeouts)
{
    ASSERT_EQ(serve(true), 0);
    open_pair();
    client_ctx();
    // the server end stays silent: the client's handshake ends at its time-out
    EXPECT_EQ(vio_gmssl_client_connect(a_.gmssl_ctx, &a_.vio, 300), 0);
    // The vio is a plain socket again: type, operations and a null TLS object have to change back
    // together, or a later call would go to the library without a session.
    EXPECT_EQ(a_.vio.type, VIO_TYPE_TCP);
    EXPECT_EQ(a_.vio.ops.recv, &viosocket_recv);
    EXPECT_EQ(a_.vio.gmssl, nullptr);
    // Unlike after a success, the handshake's limit stays on both the vio and the socket, so
    // whoever goes on using this connection must set a limit of their own.
    EXPECT_EQ(a_.vio.recv_limit, 300u);
    EXPECT_EQ(sock_rcvtimeo_ms(a_.vio), 300u);
    // The object is released even though its session was never established.
    EXPECT_TRUE(has_line(calls(), "tls_cleanup object"));
}

TEST_F(Tlcp, ServerAuthorityFileIsOptional)
{
    // an authority that did not sign the client: refused
    ASSERT_EQ(serve(true, "stranger.pem"), 0);
    open_pair();
    client_ctx();
    auto [c, s] = handshake();
    (void)c; // the stand-in's TLS 1.3 client may finish before the server refuses it
    // The client still trusts ca.pem, which signed the server's certificate, so the refusal comes
    // from the client's certificate alone.
    EXPECT_EQ(s, 0);
    EXPECT_EQ(b_.vio.type, VIO_TYPE_TCP) << "the server's vio is back on its row";
    EXPECT_EQ(b_.vio.gmssl, nullptr);
}

TEST_F(Tlcp, ServerWithoutAuthorityFileAcceptsTheClient)
{
    clear_calls();
    ASSERT_EQ(serve(false), 0);
    // Must come before client_ctx(), because the client's set-up logs this very line for its own
    // authority file.
    EXPECT_FALSE(has_line(calls(), "tls_ctx_set_ca_certificates 4"));
    open_pair();
    client_ctx();
    auto [c, s] = handshake();
    EXPECT_EQ(c, 1);
    EXPECT_EQ(s, 1);
}

TEST_F(Tlcp, ServerNeedsBothPasswords)
{
    EXPECT_EQ(rvi::comm::gmssl_server_init_dir(certs().root().c_str(), "", kEncPw), -1);
    EXPECT_EQ(rvi::comm::gmssl_server_init_dir(certs().root().c_str(), kSignPw, nullptr), -1);
    // Neither failed set-up may leave a context behind that an accept could use.
    EXPECT_EQ(vio_gmssl_server_accept(&b_.vio, 100), 0) << "no server context";
}

TEST_F(Tlcp, OnlyTheSupportedVersionLoads)
{
    // SetUp has already loaded the good library; it is dropped so that the next init searches
    // again.
    vio_gmssl_client_destroy();
    std::string why;
    // -1 builds a home without any library, the other value one whose version is just past the
    // supported one.
    for (int version : {-1, VIO_GMSSL_SUPPORTED_VERSION + 1}) {
        std::string home = home_with(temp_dir("gmhome"), version, &why);
        ASSERT_FALSE(home.empty()) << why;
        setenv("ZV_HOME", home.c_str(), 1);
        EXPECT_EQ(vio_gmssl_client_init(), 0) << version;
        int32_t code = -1;
        EXPECT_EQ(vio_gmssl_client_startup(kUser, 0, &code, client_dir_.c_str(), kClientPw), nullptr);
        EXPECT_EQ(code, VIO_GMSSL_ERR_NOT_INIT) << version;
        system(("rm -rf '" + home + "'").c_str());
    }

    // "./lib/libgmssl.so" comes first, but only when no one else may write it
    setenv("ZV_HOME", home_.c_str(), 1);
    std::string root = temp_dir("gmlib");
    ASSERT_EQ(mkdir((root + "/lib").c_str(), 0755), 0);
    // The local copy gets an unsupported version on purpose, so the result tells which file was
    // chosen: 1 means the good one in ZV_HOME, 0 the local one.
    ASSERT_TRUE(gmtest::build_standin(VIO_GMSSL_SUPPORTED_VERSION + 2, root + "/lib/libgmssl.so", &why))
        << why;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    ASSERT_EQ(chmod("lib/libgmssl.so", 0775), 0);
    EXPECT_EQ(vio_gmssl_client_init(), 1) << "the group-writable local copy is passed over";
    // Without this the library loaded by the init above would still be in place when the local
    // copy gets its turn.
    vio_gmssl_client_destroy();
    ASSERT_EQ(chmod("lib/libgmssl.so", 0755), 0);
    // Refusing the version ends the search: the good library in ZV_HOME is not tried as a second
    // choice.
    EXPECT_EQ(vio_gmssl_client_init(), 0) << "the trusted local copy is taken, and its version refused";
    // Later tests load the library too, and "./lib" is looked up from the working directory, so it
    // is put back before the tree is deleted.
    EXPECT_EQ(chdir(old), 0);
    system(("rm -rf '" + root + "'").c_str());
}

} // namespace

}  // namespace rvi_t_tlcp_test

// Logins over TLS (modes 1 and 2) and TLCP (mode 3) by an application of the public header
// alone (tests/link/tls_login_app.c) in a process of its own, against protocol peers of this
// process: nothing but the library's start-up can have started the client side of the secured
// transport there.  The application stores and reads back a text of 30,000 bytes, logs out and
// frees its handles; a login that cannot be made ends with the code and record the login road
// documents.  TLCP runs over the stand-in "libgmssl.so" of the transport tests (OpenSSL TLS under
// GmSSL's entry points; no TLCP library exists for the build machines), found as an application
// would find the real one: under ZV_HOME's bin directory or "./lib".  Skipped where libssl, the
// openssl command or a compiler for the stand-in is missing.

#include "comm/gmssl_standin.h"
#include "comm/vio_gmssl.h"
#include "peer/tls_peer_certs.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_tcp_detect.h"
#include "rvi_test_util.h"
#include "support/app_run.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace rvi_t_tls_process_test { // own names: the test programs are unity builds

namespace {

using tlspeer::Certs;
using tlspeer::kKeyPassword;
using tlspeer::kPassword;
using tlspeer::kUser;

constexpr const char* kApp = RVI_TLS_LOGIN_APP;
// The line of a login without a context (-70070) and of a failed handshake (-70019): the code
// and what the record says.
constexpr const char* kNoContext = "login -1 -70070 ";
constexpr const char* kNoHandshake = "login -1 -70019 ";

using apprun::AppRun;
using apprun::read_file;

// How the application runs (apprun::Launch), and its arguments after the server.
struct Launch : apprun::Launch {
    std::string ssl_path = "-";
    std::string ssl_pwd = "-";
};

AppRun run_app(uint16_t port, const Launch& l)
{
    const std::string server = "127.0.0.1:" + std::to_string(port);
    return apprun::run({kApp, server, kUser, kPassword, l.ssl_path, l.ssl_pwd}, l);
}

std::string describe(const AppRun& r)
{
    return r.describe();
}

// ---- TLS ----

class TlsProcess : public ::testing::TestWithParam<uint8_t> {
  protected:
    void SetUp() override
    {
        const std::string why = tlspeer::unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        peer_ = std::make_unique<peertest::Peer>(tlspeer::options(GetParam()));
        ASSERT_TRUE(peer_->ok());
    }
    Launch launch(const std::string& ssl_path, const std::string& ssl_pwd = "-") const
    {
        Launch l;
        l.cwd = rvi_test::make_temp_dir("tls_app");
        l.env = {"ZV_SVC_PATH=" + l.cwd}; // no service file there
        l.ssl_path = ssl_path;
        l.ssl_pwd = ssl_pwd;
        return l;
    }
    uint64_t handshakes() { return rvi::peer::peer_get_stats(peer_->srv()).tls; }

    std::unique_ptr<peertest::Peer> peer_;
};

// The certificate directory by the connection attribute, or with the key's password from
// SSL_CONFIG of the service file: the session carries the text both ways.
TEST_P(TlsProcess, AnApplicationLogsInOverTls)
{
    AppRun r = run_app(peer_->port(), launch(tlspeer::user_dir()));
    EXPECT_EQ(r.code(), 0) << describe(r);
    EXPECT_EQ(r.line(), "ok 30000") << describe(r);

    Launch cfg = launch("-");
    const std::string enc_dir = tlspeer::client_dir("client_enc_process", "ca.pem", "client.pem", "client_enc.key");
    std::ofstream(cfg.cwd + "/zv_svc.conf") << "SSL_CONFIG=((USER=(" << kUser << ") SSL_PATH=(" << enc_dir
                                            << ") SSL_PWD=(" << kKeyPassword << ")))\n";
    r = run_app(peer_->port(), cfg);
    EXPECT_EQ(r.code(), 0) << describe(r);
    EXPECT_EQ(r.line(), "ok 30000") << describe(r);
    EXPECT_EQ(handshakes(), 2u);
}

// No context (files missing) is -70070, a handshake the server refuses (a client certificate of
// another authority) or the client refuses (a server its authority did not sign) is -70019.
TEST_P(TlsProcess, ALoginThatCannotBeSecuredSaysWhy)
{
    const std::string none = Certs::get().make_dir("client_none_process", {});
    const struct Case {
        const char* what;
        std::string dir;
        const char* line;
        std::string text; // the record's text (its start); "" any
    } cases[] = {
        {"no certificate files", none, kNoContext, "TLS client set-up failed (2022): no ca-cert.pem, in " + none},
        // The server refuses it: in TLS 1.3 (mode 1) the client may have finished its handshake
        // when the refusal comes, and the next exchange fails.
        {"a client certificate of another authority",
         tlspeer::client_dir("client_stranger_process", "ca.pem", "client_stranger.pem", "client_stranger.key"),
         kNoHandshake, ""},
        // The certificate refused is the server's (its issuer unknown here, verify error 20) or,
        // when the server sends its authority along, that authority (self-signed and not
        // trusted here, 19).
        {"an authority that did not sign the server",
         tlspeer::client_dir("client_wrong_ca_process", "stranger.pem", "client.pem", "client.key"), kNoHandshake,
         "TLS handshake with 127.0.0.1 failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppRun r = run_app(peer_->port(), launch(c.dir));
        EXPECT_EQ(r.code(), 3) << describe(r);
        EXPECT_EQ(r.line().rfind(c.line + c.text, 0), 0u) << describe(r);
    }
    const std::string line = run_app(peer_->port(), launch(cases[2].dir)).line();
    EXPECT_TRUE(line.find("the server's certificate /CN=rvi test server refused: unable to get local issuer "
                          "certificate (verify error 20)") != std::string::npos ||
                line.find("an authority's certificate /CN=rvi test CA refused: self-signed certificate in "
                          "certificate chain (verify error 19)") != std::string::npos)
        << line;
    EXPECT_EQ(handshakes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, TlsProcess, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                             return i.param == 1 ? std::string("whole") : std::string("handshake_only");
                         });

// ---- TLCP ----

using tlspeer::TlcpSetup;

class TlcpProcess : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const TlcpSetup& s = TlcpSetup::get();
        if (!s.why.empty())
            GTEST_SKIP() << s.why;
        peer_ = tlspeer::tlcp_peer();
        ASSERT_TRUE(peer_->ok());
    }
    static std::string client_dir(const std::string& name, const char* ca, const char* cert, const char* key)
    {
        return tlspeer::tlcp_client_dir(name, ca, cert, key);
    }
    static const std::string& good_dir() { return tlspeer::tlcp_user_dir(); }
    // A run with the stand-in under ZV_HOME's bin and the stand-in's calls logged.
    static Launch with_home(const std::string& ssl_path, const std::string& ssl_pwd)
    {
        Launch l;
        l.cwd = rvi_test::make_temp_dir("gm_app");
        l.env = {"ZV_HOME=" + TlcpSetup::get().home, "ZV_SVC_PATH=" + l.cwd, "RVI_GMSSL_LOG=" + l.cwd + "/calls.log"};
        l.ssl_path = ssl_path;
        l.ssl_pwd = ssl_pwd;
        return l;
    }
    uint64_t handshakes() { return rvi::peer::peer_get_stats(peer_->srv()).tls; }

    std::unique_ptr<peertest::Peer> peer_;
};

// The certificate directory and key password by the connection attributes, the library under
// ZV_HOME's bin: the context is built with TLCP 1.1, its one cipher suite and the chain depth,
// the handshake is the client's, the session carries the text, and the logout ends the
// connection and releases the context.
TEST_F(TlcpProcess, AnApplicationLogsInOverTlcp)
{
    const Launch l = with_home(good_dir(), kKeyPassword);
    AppRun r = run_app(peer_->port(), l);
    EXPECT_EQ(r.code(), 0) << describe(r);
    EXPECT_EQ(r.line(), "ok 30000") << describe(r);
    EXPECT_EQ(handshakes(), 1u);
    const std::vector<std::string> calls = gmtest::call_log(l.cwd + "/calls.log");
    const std::vector<std::string> in_order = {"tls_ctx_init 257 1",
                                               "tls_ctx_set_cipher_suites 1 57363",
                                               "tls_ctx_set_ca_certificates 4",
                                               "tls_ctx_set_certificate_and_key",
                                               "tls_init",
                                               "tls_set_socket",
                                               "tls_do_handshake client 1",
                                               "tls_shutdown",
                                               "tls_cleanup object",
                                               "tls_ctx_cleanup"};
    size_t at = 0;
    for (const std::string& c : calls)
        if (at < in_order.size() && c == in_order[at])
            ++at;
    EXPECT_EQ(at, in_order.size()) << "missing or out of order from \"" << (at < in_order.size() ? in_order[at] : "")
                                   << "\" in:\n"
                                   << read_file(l.cwd + "/calls.log");
}

// The library in "./lib" of the working directory, the directory and key password from
// SSL_CONFIG of the service file.
TEST_F(TlcpProcess, TheLibraryAndTheCertificatesAreFoundWhereAnApplicationPutsThem)
{
    Launch l;
    l.cwd = rvi_test::make_temp_dir("gm_local");
    l.env = {"ZV_SVC_PATH=" + l.cwd};
    mkdir((l.cwd + "/lib").c_str(), 0700);
    std::string why;
    ASSERT_TRUE(gmtest::build_standin(VIO_GMSSL_SUPPORTED_VERSION, l.cwd + "/lib/libgmssl.so", &why)) << why;
    std::ofstream(l.cwd + "/zv_svc.conf") << "SSL_CONFIG=((USER=(" << kUser << ") SSL_PATH=(" << good_dir()
                                          << ") SSL_PWD=(" << kKeyPassword << ")))\n";
    AppRun r = run_app(peer_->port(), l);
    EXPECT_EQ(r.code(), 0) << describe(r);
    EXPECT_EQ(r.line(), "ok 30000") << describe(r);
    EXPECT_EQ(handshakes(), 1u);
}

// Without the library, without the files or the key password, or with a password that does not
// open the key, there is no context: -70070.  A handshake the server refuses (a client
// certificate of another authority) or the client refuses (a root authority that did not sign
// the server) is -70019.
TEST_F(TlcpProcess, ALoginThatCannotBeSecuredSaysWhy)
{
    Launch no_lib = with_home(good_dir(), kKeyPassword);
    no_lib.env = {"ZV_SVC_PATH=" + no_lib.cwd};
    const std::string none = Certs::get().make_dir("gm_client_none", {});
    const struct Case {
        const char* what;
        Launch launch;
        const char* line;
        std::string text; // the record's text (its start)
    } cases[] = {
        {"no libgmssl", no_lib, kNoContext, "TLCP client set-up failed (2021): the TLCP library (libgmssl) is not loaded"},
        {"no certificate files", with_home(none, kKeyPassword), kNoContext,
         "TLCP client set-up failed (2022): no rootcacert.pem, in " + none},
        {"no key password", with_home(good_dir(), "-"), kNoContext,
         "TLCP client set-up failed (2029): no key password for clientkey.pem"},
        {"a wrong key password", with_home(good_dir(), "not the password"), kNoContext,
         "TLCP client set-up failed (2026): the library refused the certificates or the key"},
        {"a client certificate of another authority",
         with_home(client_dir("gm_client_stranger", "ca.pem", "client_stranger.pem", "client_stranger.key"),
                   kKeyPassword),
         kNoHandshake, "Network communication failure"},
        {"a root authority that did not sign the server",
         with_home(client_dir("gm_client_wrong_ca", "stranger.pem", "client.pem", "client_enc.key"), kKeyPassword),
         kNoHandshake, "Network communication failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppRun r = run_app(peer_->port(), c.launch);
        EXPECT_EQ(r.code(), 3) << describe(r);
        EXPECT_EQ(r.line().rfind(c.line + c.text, 0), 0u) << describe(r);
    }
    EXPECT_EQ(handshakes(), 0u);
}

// In this process, the library started again with ZV_HOME naming the stand-in's home, as an
// application started with it would be: a TLCP session on the connection's port keeps the TCP
// detection's time-outs (the handshake leaves the socket without any), carries a query, and the
// same handle logs in again after its logout.
class TlcpHere : public TlcpProcess {
  protected:
    void SetUp() override
    {
        TlcpProcess::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("ZV_HOME", TlcpSetup::get().home.c_str(), 1);
        rvitest::release_all();
        ASSERT_EQ(rvi_init(), 0);
        unsetenv("ZV_HOME");
        ASSERT_TRUE(env_con_.open());
    }
    void TearDown() override
    {
        env_con_.close();
        // The next test starts from a library that found no TLCP library.
        rvitest::release_all();
        rvi_init();
    }
    rvitest::EnvCon env_con_;
};

TEST_F(TlcpHere, TheSessionKeepsTheDetectionTimeOutsAndTheHandleLogsInAgain)
{
    rhcon con = env_con_.con;
    ASSERT_EQ(rvi_set_con_attr(con, RVSQL_ATTR_SSL_PATH, const_cast<char*>(good_dir().c_str()), RVSQL_NTS),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_con_attr(con, RVSQL_ATTR_SSL_PWD, const_cast<char*>(kKeyPassword), RVSQL_NTS), RVSQL_SUCCESS);
    const std::string server = "127.0.0.1:" + std::to_string(peer_->port());
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(rvi_login(con, server.c_str(), kUser, kPassword), RVSQL_SUCCESS)
            << rvi_test::first_code(RVSQL_HANDLE_DBC, con);
        const comm_port* port = static_cast<const rvi_con*>(con)->svr->port;
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->vio.type, VIO_TYPE_GMSSL);
        EXPECT_NE(port->gmssl_ctx, nullptr) << "the port holds the context";
        EXPECT_EQ(port->vio.recv_limit, rvi_tcp_detect_get_times()->port_timeout_ms);
        EXPECT_EQ(port->vio.send_limit, rvi_tcp_detect_get_times()->port_timeout_ms);
        rhstmt st = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st), RVSQL_SUCCESS);
        srint4 n = 0;
        EXPECT_EQ(rvi_exec_direct(st, "SELECT 6 * 7"), RVSQL_SUCCESS) << rvi_test::first_code(RVSQL_HANDLE_STMT, st);
        EXPECT_EQ(rvi_fetch(st, nullptr), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_get_data(st, 1, RVSQL_C_SLONG, &n, 0, nullptr), RVSQL_SUCCESS);
        EXPECT_EQ(n, 42);
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
    }
    EXPECT_EQ(handshakes(), 2u);
}

} // namespace

} // namespace rvi_t_tls_process_test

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
#include "support/child_wait.h"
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

extern char** environ;

namespace rvi_t_tls_process_test { // own names: the test programs are unity builds

namespace {

using tlspeer::Certs;
using tlspeer::kKeyPassword;
using tlspeer::kPassword;
using tlspeer::kUser;

constexpr const char* kApp = RVI_TLS_LOGIN_APP;
constexpr const char* kNoContext = "login -1 -70070 Init SSL context error";
constexpr const char* kNoHandshake = "login -1 -70019 Network communication failure";

// What the application printed and how it ended.
struct AppRun {
    int status = -1; // the wait status
    std::string out; // stdout
    std::string err; // stderr
    int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    std::string line() const { return out.substr(0, out.find('\n')); }
};

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// How the application runs: its working directory, the settings of its environment that
// concern the library (the rest of this process's environment is inherited; ZV_HOME,
// ZV_SVC_PATH and the stand-in's call log are never), and its arguments after the server.
struct Launch {
    std::string cwd;
    std::vector<std::string> env;
    std::string ssl_path = "-";
    std::string ssl_pwd = "-";
};

AppRun run_app(uint16_t port, const Launch& l)
{
    AppRun r;
    const std::string out = l.cwd + "/app.out", err = l.cwd + "/app.err";
    const std::string server = "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> args = {kApp, server, kUser, kPassword, l.ssl_path, l.ssl_pwd};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind("ZV_HOME=", 0) != 0 && v.rfind("ZV_SVC_PATH=", 0) != 0 && v.rfind("RVI_GMSSL_LOG=", 0) != 0)
            env.push_back(v);
    }
    env.insert(env.end(), l.env.begin(), l.env.end());
    // Everything the child needs is made before the fork: it only redirects and executes.
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out_fd < 0 || err_fd < 0) {
        ADD_FAILURE() << "cannot create the output files in " << l.cwd;
        return r;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(l.cwd.c_str()) != 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0)
            _exit(126);
        execve(kApp, argv.data(), envp.data());
        _exit(127);
    }
    close(out_fd);
    close(err_fd);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return r;
    }
    r.status = rvi_test::wait_child(pid, 60);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

std::string describe(const AppRun& r)
{
    return "status " + std::to_string(r.status) + ", stdout: " + r.out + ", stderr: " + r.err;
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
        l.cwd = rvitest::make_temp_dir("tls_app");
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
    const struct Case {
        const char* what;
        std::string dir;
        const char* line;
    } cases[] = {
        {"no certificate files", Certs::get().make_dir("client_none_process", {}), kNoContext},
        {"a client certificate of another authority",
         tlspeer::client_dir("client_stranger_process", "ca.pem", "client_stranger.pem", "client_stranger.key"),
         kNoHandshake},
        {"an authority that did not sign the server",
         tlspeer::client_dir("client_wrong_ca_process", "stranger.pem", "client.pem", "client.key"), kNoHandshake},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppRun r = run_app(peer_->port(), launch(c.dir));
        EXPECT_EQ(r.code(), 3) << describe(r);
        EXPECT_EQ(r.line(), c.line) << describe(r);
    }
    EXPECT_EQ(handshakes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, TlsProcess, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                             return i.param == 1 ? std::string("whole") : std::string("handshake_only");
                         });

// ---- TLCP ----

constexpr const char* kSignPw = "sign pw 1";
constexpr const char* kEncPw = "enc pw 2";

// The stand-in library, the encrypted server keys and the peer's directory, made once.
struct TlcpSetup {
    std::string why;  // empty when TLCP can be tested
    std::string home; // a ZV_HOME with the stand-in in its bin directory
    std::string server_dir;

    static const TlcpSetup& get()
    {
        static TlcpSetup s;
        return s;
    }

  private:
    TlcpSetup()
    {
        why = tlspeer::unavailable();
        if (!why.empty())
            return;
        if (void* h = dlopen("libgmssl.so", RTLD_LAZY | RTLD_LOCAL)) {
            dlclose(h);
            why = "a libgmssl.so is installed: the stand-in would not be the library found";
            return;
        }
        const std::string r = "cd '" + Certs::get().root() + "' && ";
        for (const auto& [key, pw] : {std::pair{"gm_sign.key", kSignPw}, std::pair{"gm_enc.key", kEncPw}}) {
            const std::string cmd = r + "openssl pkey -in server.key -aes256 -passout 'pass:" + pw + "' -out " +
                                    key + " >/dev/null 2>&1";
            if (system(cmd.c_str()) != 0) {
                why = "openssl could not encrypt the TLCP server keys";
                return;
            }
        }
        home = rvitest::make_temp_dir("gm_home");
        mkdir((home + "/bin").c_str(), 0700);
        if (!gmtest::build_standin(VIO_GMSSL_SUPPORTED_VERSION, home + "/bin/libgmssl.so", &why))
            return;
        server_dir = Certs::get().make_dir("gm_peer_server", {{"double_certs.pem", "server.pem"},
                                                              {"signkey.pem", "gm_sign.key"},
                                                              {"enckey.pem", "gm_enc.key"},
                                                              {"cacert.pem", "ca.pem"}});
    }
};

class TlcpProcess : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const TlcpSetup& s = TlcpSetup::get();
        if (!s.why.empty())
            GTEST_SKIP() << s.why;
        rvi::peer::peer_options o = peertest::base_options();
        o.users.push_back({kUser, kPassword});
        o.tls_mode = 3;
        o.tls_dir = s.server_dir;
        o.tlcp_sign_pwd = kSignPw;
        o.tlcp_enc_pwd = kEncPw;
        // The peer's side opens the stand-in as the library opens any: under ZV_HOME's bin.
        const char* old = getenv("ZV_HOME");
        const std::string kept = old != nullptr ? old : "";
        setenv("ZV_HOME", s.home.c_str(), 1);
        peer_ = std::make_unique<peertest::Peer>(o);
        if (old != nullptr)
            setenv("ZV_HOME", kept.c_str(), 1);
        else
            unsetenv("ZV_HOME");
        ASSERT_TRUE(peer_->ok());
    }
    // The client's directory of the given root authority, certificate and key.
    static std::string client_dir(const std::string& name, const char* ca, const char* cert, const char* key)
    {
        return Certs::get().make_dir(name, {{"rootcacert.pem", ca}, {"clientcert.pem", cert}, {"clientkey.pem", key}});
    }
    static const std::string& good_dir()
    {
        static const std::string dir = client_dir("gm_client_main", "ca.pem", "client.pem", "client_enc.key");
        return dir;
    }
    // A run with the stand-in under ZV_HOME's bin and the stand-in's calls logged.
    static Launch with_home(const std::string& ssl_path, const std::string& ssl_pwd)
    {
        Launch l;
        l.cwd = rvitest::make_temp_dir("gm_app");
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
    l.cwd = rvitest::make_temp_dir("gm_local");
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
    const struct Case {
        const char* what;
        Launch launch;
        const char* line;
    } cases[] = {
        {"no libgmssl", no_lib, kNoContext},
        {"no certificate files", with_home(Certs::get().make_dir("gm_client_none", {}), kKeyPassword), kNoContext},
        {"no key password", with_home(good_dir(), "-"), kNoContext},
        {"a wrong key password", with_home(good_dir(), "not the password"), kNoContext},
        {"a client certificate of another authority",
         with_home(client_dir("gm_client_stranger", "ca.pem", "client_stranger.pem", "client_stranger.key"),
                   kKeyPassword),
         kNoHandshake},
        {"a root authority that did not sign the server",
         with_home(client_dir("gm_client_wrong_ca", "stranger.pem", "client.pem", "client_enc.key"), kKeyPassword),
         kNoHandshake},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppRun r = run_app(peer_->port(), c.launch);
        EXPECT_EQ(r.code(), 3) << describe(r);
        EXPECT_EQ(r.line(), c.line) << describe(r);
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

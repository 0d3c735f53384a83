// The login road through TLS end to end, through the public calls, against protocol peers whose
// startup answer asks for TLS: the whole connection over TLS (mode 1) or a TLS handshake that
// authenticates both ends before plain frames (mode 2), with the certificate directory given by
// the connection attribute or by SSL_CONFIG.  The session after it carries values, large values
// across TLS records and LOBs read through locators, and survives the loss of its server by
// walking to a second TLS server.  A certificate the other side does not accept ends the login
// with the documented code.  Skipped where libssl or the openssl command is missing.

#include "peer/peer_child.h"
#include "peer/tls_peer_certs.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi_test_util.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rvi_t_tls_peer_test { // own names: the test programs are unity builds

namespace {

using tlspeer::Certs;
using tlspeer::client_dir;
using tlspeer::kKeyPassword;
using tlspeer::kPassword;
using tlspeer::kUser;

using rvi_test::first_code;

class TlsPeer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const std::string why = tlspeer::unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(env_con_.open());
    }
    void TearDown() override
    {
        if (st_ != nullptr)
            rvi_free_handle(RVSQL_HANDLE_STMT, st_);
        env_con_.close();
    }
    rhcon con() const { return env_con_.con; }
    void start(uint8_t mode, bool lobs = false)
    {
        rvi::peer::peer_options o = tlspeer::options(mode);
        o.lob_columns = lobs;
        o.lob_inrow = 0; // every LOB value out of the row: read through LOB requests
        peer_ = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(peer_->ok());
    }
    // The connection's certificate directory and key password (empty: not set), then the login.
    srint2 login(rhcon c, const std::string& dir, const std::string& key_pwd = "")
    {
        if (!dir.empty())
            EXPECT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_SSL_PATH, const_cast<char*>(dir.c_str()), RVSQL_NTS),
                      RVSQL_SUCCESS);
        if (!key_pwd.empty())
            EXPECT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_SSL_PWD, const_cast<char*>(key_pwd.c_str()), RVSQL_NTS),
                      RVSQL_SUCCESS);
        const std::string server = "127.0.0.1:" + std::to_string(peer_->port());
        return rvi_login(c, server.c_str(), kUser, kPassword);
    }
    void exec(const std::string& sql)
    {
        ASSERT_GE(rvi_exec_direct(st_, sql.c_str()), 0) << sql << ": " << first_code(RVSQL_HANDLE_STMT, st_);
        rvi_close_cursor(st_);
    }
    uint64_t tls_count() { return rvi::peer::peer_get_stats(peer_->srv()).tls; }

    rvitest::EnvCon env_con_;
    std::unique_ptr<peertest::Peer> peer_;
    rhstmt st_ = nullptr;
};

// A text of n bytes that tells its positions apart.
std::string pattern(size_t n, char seed)
{
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
    return s;
}

class TlsMode : public TlsPeer, public ::testing::WithParamInterface<uint8_t> {};

// The values of a session over TLS: bound parameters in, columns and get-data out, among them
// a text of 30,000 bytes, which takes two TLS records each way.
TEST_P(TlsMode, TheSessionAfterATlsLoginCarriesValues)
{
    start(GetParam());
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(login(con(), tlspeer::user_dir()), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con());
    EXPECT_EQ(tls_count(), 1u) << "the startup answer's TLS was taken up";
    const rvi_con* c = static_cast<const rvi_con*>(con());
    ASSERT_NE(c->svr->port, nullptr);
    EXPECT_EQ(c->svr->port->vio.type, GetParam() == 1 ? VIO_TYPE_SSL : VIO_TYPE_TCP)
        << "mode 1 sends every byte through TLS, mode 2 goes on plain";

    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con(), &st_), RVSQL_SUCCESS);
    exec("CREATE TABLE t(id INTEGER, name VARCHAR(40), amount DOUBLE, body TEXT)");
    ASSERT_EQ(rvi_prepare(st_, "INSERT INTO t VALUES (?, ?, ?, ?)"), RVSQL_SUCCESS);
    srint4 id = 0;
    char name[41] = {};
    double amount = 0;
    std::string body;
    slength name_len = RVSQL_NTS, body_len = 0;
    ASSERT_EQ(rvi_bind_param(st_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 10, 0, &id, 0, nullptr),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(st_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 40, 0, name, sizeof name,
                             &name_len),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(st_, 3, RVSQL_PARAM_INPUT, RVSQL_C_DOUBLE, RVSQL_DOUBLE, 15, 0, &amount, 0, nullptr),
              RVSQL_SUCCESS);
    const struct Row {
        srint4 id;
        const char* name;
        double amount;
        size_t body;
    } rows[] = {{1, "plain", 1.5, 10}, {2, "", -2.25e10, 0}, {3, "large", 0.125, 30000}};
    for (const Row& r : rows) {
        id = r.id;
        snprintf(name, sizeof name, "%s", r.name);
        amount = r.amount;
        body = pattern(r.body, static_cast<char>(r.id));
        body_len = static_cast<slength>(body.size());
        ASSERT_EQ(rvi_bind_param(st_, 4, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 32000, 0, body.data(),
                                 body_len, &body_len),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec(st_), RVSQL_SUCCESS) << r.id << ": " << first_code(RVSQL_HANDLE_STMT, st_);
    }
    ASSERT_EQ(rvi_unbind_params(st_), RVSQL_SUCCESS);

    ASSERT_EQ(rvi_exec_direct(st_, "SELECT id, name, amount, body FROM t ORDER BY id"), RVSQL_SUCCESS);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        ASSERT_EQ(rvi_fetch(st_, nullptr), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, st_);
        srint4 got_id = 0;
        char got_name[41] = {};
        double got_amount = 0;
        slength ind = 0;
        ASSERT_EQ(rvi_get_data(st_, 1, RVSQL_C_SLONG, &got_id, 0, &ind), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_get_data(st_, 2, RVSQL_C_CHAR, got_name, sizeof got_name, &ind), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_get_data(st_, 3, RVSQL_C_DOUBLE, &got_amount, 0, &ind), RVSQL_SUCCESS);
        std::vector<char> got_body(32001, 0);
        ASSERT_GE(rvi_get_data(st_, 4, RVSQL_C_CHAR, got_body.data(), static_cast<slength>(got_body.size()), &ind),
                  RVSQL_SUCCESS);
        EXPECT_EQ(got_id, r.id);
        EXPECT_STREQ(got_name, r.name);
        EXPECT_EQ(got_amount, r.amount);
        EXPECT_EQ(std::string(got_body.data()), pattern(r.body, static_cast<char>(r.id)));
    }
    EXPECT_EQ(rvi_fetch(st_, nullptr), RVSQL_NO_DATA);
    EXPECT_EQ(tls_count(), 1u) << "one session, one handshake";
}

// LOB values of 300,000 bytes out of the row, written by a bound parameter and read back in
// pieces through locators, each piece a LOB request of its own over the TLS session.
TEST_P(TlsMode, LobsTravelOverTheTlsSession)
{
    start(GetParam(), true);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(login(con(), tlspeer::user_dir()), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con());
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con(), &st_), RVSQL_SUCCESS);
    exec("CREATE TABLE l(id INTEGER PRIMARY KEY, c TEXT, b BLOB)");
    const std::string text = pattern(300000, 'c');
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    ASSERT_EQ(rvi_prepare(st_, "INSERT INTO l VALUES (1, ?, ?)"), RVSQL_SUCCESS);
    slength text_len = static_cast<slength>(text.size()), bytes_len = static_cast<slength>(bytes.size());
    ASSERT_EQ(rvi_bind_param(st_, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_TEXT, 0, 0,
                             const_cast<char*>(text.data()), text_len, &text_len),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(st_, 2, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, 0, 0,
                             const_cast<char*>(bytes.data()), bytes_len, &bytes_len),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec(st_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, st_);
    ASSERT_EQ(rvi_unbind_params(st_), RVSQL_SUCCESS);

    rhloblctr c = nullptr, b = nullptr;
    ASSERT_EQ(rvi_alloc_lob_locator(st_, &c), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_lob_locator(st_, &b), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, "SELECT c, b FROM l WHERE id = 1"), RVSQL_SUCCESS);
    slength ic = 0, ib = 0;
    ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_LOB_LOCATOR, &c, 8, &ic), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 2, RVSQL_C_LOB_LOCATOR, &b, 8, &ib), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(st_, nullptr), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, st_);
    slength len = 0;
    ASSERT_EQ(rvi_lob_get_length(c, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, static_cast<slength>(text.size()));
    ASSERT_EQ(rvi_lob_get_length(b, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, static_cast<slength>(bytes.size()));
    // Pieces of 40,000: more than two TLS records each.
    const struct Lob {
        rhloblctr lob;
        srint2 ctype;
        const std::string* want;
    } lobs[] = {{c, RVSQL_C_CHAR, &text}, {b, RVSQL_C_BINARY, &bytes}};
    for (const Lob& l : lobs) {
        std::string got;
        std::vector<char> buf(40001);
        while (got.size() < l.want->size()) {
            slength n = 0;
            const srint2 rc = rvi_lob_read(l.lob, got.size() + 1, l.ctype, 40000, buf.data(),
                                           static_cast<slength>(buf.size()), &n);
            ASSERT_GE(rc, 0) << got.size();
            ASSERT_GT(n, 0) << got.size();
            got.append(buf.data(), static_cast<size_t>(n));
        }
        EXPECT_TRUE(got == *l.want) << "the value read back differs";
    }
    EXPECT_EQ(rvi_free_lob_locator(c), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_lob_locator(b), RVSQL_SUCCESS);
    EXPECT_EQ(tls_count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Modes, TlsMode, ::testing::Values(uint8_t{1}, uint8_t{2}),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                             return i.param == 1 ? std::string("whole") : std::string("handshake_only");
                         });

// Whose certificate the other side refuses, and what the login then says.  The key of the
// encrypted copy opens with its password only.
TEST_F(TlsPeer, CertificatesTheOtherSideRefusesEndTheLogin)
{
    start(1);
    if (IsSkipped() || HasFatalFailure())
        return;
    struct Row {
        const char* why;
        std::string dir;
        std::string key_pwd;
        int32_t code; // 0: logged in
    };
    const Row rows[] = {
        {"the key decrypted with its password", client_dir("client_enc", "ca.pem", "client.pem", "client_enc.key"),
         kKeyPassword, 0},
        {"the encrypted key with a wrong password", client_dir("client_enc2", "ca.pem", "client.pem", "client_enc.key"),
         "wrong", RVI_ERR_SSL_CONTEXT},
        {"a certificate of another user", client_dir("client_other", "ca.pem", "client_other.pem", "client_other.key"),
         "", RVI_ERR_SSL_CONTEXT},
        {"a directory without ca-cert.pem",
         Certs::get().make_dir("client_noca", {{"client-cert.pem", "client.pem"}, {"client-key.pem", "client.key"}}),
         "", RVI_ERR_SSL_CONTEXT},
        {"a client certificate the server's authority did not sign",
         client_dir("client_stranger", "ca.pem", "client_stranger.pem", "client_stranger.key"), "", RVI_ERR_NETWORK},
        {"a server certificate the client's authority did not sign",
         client_dir("client_trusts_stranger", "stranger.pem", "client.pem", "client.key"), "", RVI_ERR_NETWORK},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        rvitest::EnvCon ec;
        ASSERT_TRUE(ec.open());
        const srint2 rc = login(ec.con, r.dir, r.key_pwd);
        if (r.code == 0) {
            EXPECT_EQ(rc, RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, ec.con);
            rhstmt st = nullptr;
            EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, ec.con, &st), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_exec_direct(st, "SELECT 1"), RVSQL_SUCCESS);
            rvi_free_handle(RVSQL_HANDLE_STMT, st);
        } else {
            EXPECT_EQ(rc, RVSQL_ERROR);
            EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, ec.con), r.code);
        }
    }
}

// A server certificate the client refuses ends the login with -70019, as before, and a record
// that names the host, the certificate and libssl's reason.  Each server is a peer program of
// its own with its own certificate (the peers of one process share one server context).
TEST_F(TlsPeer, AServerCertificateTheClientRefusesIsNamed)
{
    const struct Row {
        const char* why;
        const char* cert; // the server's certificate and key, name.pem and name.key
        const char* text; // what the record says after "TLS handshake with 127.0.0.1 failed: "
    } rows[] = {
        {"expired", "server_expired",
         "the server's certificate /CN=rvi dated server refused: certificate has expired (verify error 10)"},
        {"not yet valid", "server_future",
         "the server's certificate /CN=rvi dated server refused: certificate is not yet valid (verify error 9)"},
        {"for another name", "server_other_name",
         "the server's certificate /CN=rvi other server refused: it does not name the host connected to "
         "(verify error 64)"},
        {"from another authority", "server_stranger",
         "the server's certificate /CN=rvi test server refused: unable to get local issuer certificate "
         "(verify error 20)"},
        {"self-signed, not trusted", "server_self", "the server's certificate /CN=rvi self-signed server refused: "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const std::string dir = Certs::get().make_dir(std::string("peer_server_") + r.cert,
                                                      {{"ca-cert.pem", "ca.pem"},
                                                       {"server-cert.pem", std::string(r.cert) + ".pem"},
                                                       {"server-key.pem", std::string(r.cert) + ".key"}});
        rvi::peer::peer_child child;
        std::string err;
        ASSERT_EQ(rvi::peer::peer_child_start({"--tls", "1:" + dir, "--user", std::string(kUser) + ":" + kPassword},
                                              20000, &child, &err),
                  0)
            << err;
        rvitest::EnvCon ec;
        ASSERT_TRUE(ec.open());
        const std::string udir = tlspeer::user_dir();
        EXPECT_EQ(rvi_set_con_attr(ec.con, RVSQL_ATTR_SSL_PATH, const_cast<char*>(udir.c_str()), RVSQL_NTS),
                  RVSQL_SUCCESS);
        const std::string server = "127.0.0.1:" + std::to_string(child.port);
        EXPECT_EQ(rvi_login(ec.con, server.c_str(), kUser, kPassword), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, ec.con), RVI_ERR_NETWORK);
        const std::string text = rvi_test::first_text(RVSQL_HANDLE_DBC, ec.con);
        EXPECT_EQ(text.rfind(std::string("-70019 TLS handshake with 127.0.0.1 failed: ") + r.text, 0), 0u) << text;
        rvi::peer::peer_child_stop(&child, 5000);
    }
}

// The client side refused before any handshake: the step and the directory are named.
TEST_F(TlsPeer, AClientSideThatCannotStartSaysWhichStep)
{
    start(1);
    if (IsSkipped() || HasFatalFailure())
        return;
    const struct Row {
        const char* why;
        std::string dir;
        std::string key_pwd;
        const char* step;
    } rows[] = {
        {"no ca-cert.pem", Certs::get().make_dir("client_step_noca", {{"client-cert.pem", "client.pem"}}), "",
         "(2022): no ca-cert.pem"},
        {"a certificate of another user",
         client_dir("client_step_other", "ca.pem", "client_other.pem", "client_other.key"), "",
         "(2024): the common name of client-cert.pem is not the user"},
        {"a wrong key password", client_dir("client_step_pwd", "ca.pem", "client.pem", "client_enc.key"), "wrong",
         "(2029): client-key.pem was refused: a wrong or missing key password, or not the key of client-cert.pem"},
        // libssl 3 checks the pair as it takes the key, before the check of its own step (2030).
        {"a key of another certificate", client_dir("client_step_key", "ca.pem", "client.pem", "client_other.key"),
         "", "(2029): client-key.pem was refused: a wrong or missing key password, or not the key of client-cert.pem"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        rvitest::EnvCon ec;
        ASSERT_TRUE(ec.open());
        EXPECT_EQ(login(ec.con, r.dir, r.key_pwd), RVSQL_ERROR);
        EXPECT_EQ(rvi_test::first_text(RVSQL_HANDLE_DBC, ec.con),
                  std::string("-70070 TLS client set-up failed ") + r.step + ", in " + r.dir);
    }
}

// The peers of a process share the library's one server context: a second directory is
// refused while the first is in use, and a directory without the server's files at all.
TEST_F(TlsPeer, PeersOfAProcessServeOneCertificateDirectory)
{
    start(1);
    if (IsSkipped() || HasFatalFailure())
        return;
    rvi::peer::peer_server* srv = nullptr;
    std::string err;
    rvi::peer::peer_options o = tlspeer::options(2);
    o.tls_dir = Certs::get().make_dir("peer_server_copy", {{"ca-cert.pem", "ca.pem"},
                                                           {"server-cert.pem", "server.pem"},
                                                           {"server-key.pem", "server.key"}});
    EXPECT_EQ(rvi::peer::peer_start(o, &srv, &err), -1) << "another directory while the first serves";
    EXPECT_EQ(srv, nullptr);
    EXPECT_NE(err.find(tlspeer::server_dir()), std::string::npos) << err;
    o.tls_dir = tlspeer::server_dir();
    ASSERT_EQ(rvi::peer::peer_start(o, &srv, &err), 0) << err;
    rvi::peer::peer_stop(srv);
    EXPECT_EQ(login(con(), tlspeer::user_dir()), RVSQL_SUCCESS) << "the first still serves";

    peer_.reset();
    o.tls_dir = Certs::get().make_dir("peer_server_empty", {{"ca-cert.pem", "ca.pem"}});
    srv = nullptr;
    EXPECT_EQ(rvi::peer::peer_start(o, &srv, &err), -1) << "no server certificate";
    EXPECT_EQ(srv, nullptr);
}

// Two TLS servers of one service, the certificate directory and the key's password from
// SSL_CONFIG, logged in to the first: it goes away under the session, whose next call walks to
// the second, or it names the second in a SWITCH notice, to which the next call moves.  Either
// way the new session is a TLS one and the connection goes on there.
class TlsFailover : public TlsPeer {
  protected:
    void TearDown() override
    {
        TlsPeer::TearDown();
        b_.reset();
        peer_.reset();
        // The next test starts from the defaults, not from this test's settings.
        dir_.write("");
        rvitest::release_all();
        rvi_init();
    }
    // The second server, then the first, with the fault given ("" none, "switch@N" a notice
    // naming the second), and the login to the first.
    void two_servers(const std::string& fault)
    {
        b_ = std::make_unique<peertest::Peer>(tlspeer::options(1));
        ASSERT_TRUE(b_->ok());
        rvi::peer::peer_options a = tlspeer::options(1);
        if (!fault.empty()) {
            rvi::peer::peer_fault f;
            std::string err;
            ASSERT_EQ(rvi::peer::peer_fault_parse(fault + ":127.0.0.1:" + std::to_string(b_->port()), &f, &err), 0)
                << err;
            a.faults.push_back(f);
        }
        peer_ = std::make_unique<peertest::Peer>(a);
        ASSERT_TRUE(peer_->ok());
        env_con_.close();
        const std::string enc_dir = client_dir("client_enc_cfg", "ca.pem", "client.pem", "client_enc.key");
        dir_.write("SSL_CONFIG=((USER=(" + std::string(kUser) + ") SSL_PATH=(" + enc_dir + ") SSL_PWD=(" +
                   kKeyPassword + ")))\ntls=(127.0.0.1:" + std::to_string(peer_->port()) + ",127.0.0.1:" +
                   std::to_string(b_->port()) + ")\n[tls]\nAUTO_RECONNECT=(1)\nEP_SELECTION=(1)\n");
        rvitest::release_all();
        ASSERT_EQ(rvi_init(), 0);
        ASSERT_TRUE(env_con_.open());
        ASSERT_EQ(rvi_login(con(), "tls", kUser, kPassword), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con());
        EXPECT_EQ(tls_count(), 1u) << "logged in to the first over TLS";
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con(), &st_), RVSQL_SUCCESS); // request 3
    }
    // The connection works on the second server, over TLS.
    void expect_on_second()
    {
        EXPECT_EQ(rvi::peer::peer_get_stats(b_->srv()).tls, 1u) << "the new session took TLS";
        const rvi_con* c = static_cast<const rvi_con*>(con());
        ASSERT_NE(c->svr->port, nullptr);
        EXPECT_EQ(c->svr->port->vio.type, VIO_TYPE_SSL);
        rhstmt st2 = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con(), &st2), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_exec_direct(st2, "CREATE TABLE on_b(b INTEGER)"), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, st2);
        EXPECT_EQ(rvi_exec_direct(st2, "INSERT INTO on_b VALUES (42)"), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_exec_direct(st2, "SELECT b FROM on_b"), RVSQL_SUCCESS);
        srint4 got = 0;
        ASSERT_EQ(rvi_fetch(st2, nullptr), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_get_data(st2, 1, RVSQL_C_SLONG, &got, 0, nullptr), RVSQL_SUCCESS);
        EXPECT_EQ(got, 42);
        rvi_free_handle(RVSQL_HANDLE_STMT, st2);
        EXPECT_EQ(rvi::peer::peer_get_stats(b_->srv()).tls, 1u) << "one session";
    }
    rvitest::SvcDir dir_;
    std::unique_ptr<peertest::Peer> b_;
};

TEST_F(TlsFailover, TheWalkAfterALostServerLogsInToTheNextOverTls)
{
    two_servers("");
    if (IsSkipped() || HasFatalFailure())
        return;
    exec("CREATE TABLE on_a(a INTEGER)");
    peer_.reset(); // the first server goes away with the session
    EXPECT_EQ(rvi_exec_direct(st_, "SELECT 1"), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st_), RVI_ERR_SWITCHED);
    expect_on_second();
}

TEST_F(TlsFailover, ASwitchNoticeMovesTheSessionToTheNamedServerOverTls)
{
    two_servers("switch@4");
    if (IsSkipped() || HasFatalFailure())
        return;
    exec("CREATE TABLE on_a(a INTEGER)"); // request 4: its answer names the second server
    EXPECT_EQ(rvi::peer::peer_get_stats(b_->srv()).connections, 0u) << "not yet acted on";
    // The next call moves: its statement is rebuilt on the second server, where the table of
    // the first is unknown.
    EXPECT_EQ(rvi_exec_direct(st_, "SELECT count(*) FROM on_a"), RVSQL_ERROR);
    EXPECT_EQ(rvi::peer::peer_get_stats(b_->srv()).connections, 1u);
    EXPECT_EQ(rvi_exec_direct(st_, "SELECT 5"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, st_);
    expect_on_second();
}

} // namespace

} // namespace rvi_t_tls_peer_test

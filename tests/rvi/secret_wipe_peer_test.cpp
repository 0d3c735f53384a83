// No copy of a login's secrets outlives the login: after rvi_logout, after a login that failed
// (refused by the server, or refused before any server was tried) and after the handle is freed,
// the process's memory holds no copy of the login's password that the library made, nor of the
// key password or new password rvi_login2 gave it, nor the keys a cancel would log in with; a
// TLS key password the application set as an attribute stays with the handle (two copies: the
// attribute's own and the session key's), until the handle goes.  Counted by scanning the
// process's memory for random texts, on the roads a login request takes: the key exchange's
// encrypted credentials, a plain login (the password in the clear in the request), a plain login
// in snappy and in zlib frames (the work buffer, the deflate stream's window), a plain login
// over reliable UDP in both transfer modes (the packets the sends build), and read/write
// separation (a standby session with its own keys).  A UKEY's password change at login leaves
// neither the new password nor its UKEY-encoded form, nor the UKEY's signature over the
// password; a Kerberos login leaves no copy of its token (read from what the peer accepted).
// The peers run as programs of their own, so that the only copies in this process are the
// library's (and, for Kerberos, the GSS-API library's).

#include "peer/peer_child.h"
#include "peer/peer_gss.h"
#include "peer/tls_peer_certs.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "rvi/zv_auth.h"
#include "krb_kdc.h"
#include "rvi_test_util.h"
#include "secret_scan.h"
#include "ukey_plugin.h"

#include "crypto/cyt_lib.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace rvi_t_secret_wipe_peer_test { // own names: the test programs are unity builds

namespace {

using secretscan::Page;
using secretscan::Scanner;

constexpr size_t kTextLen = 40;

// The texts the test hands the library, each on the secrets page (never copied by the test).
struct Texts {
    char* pwd;      // the login's password
    char* wrong;    // a password the server refuses
    char* ssl_pwd;  // the TLS key password, set as an attribute
    char* opt_pwd;  // a key password given by rvi_login2's options
    char* new_pwd;  // a new password asked by rvi_login2's options
    char* user_arg; // "SYSDBA:" and the password: the peer's --user argument
    rvi_login2_opt* opt;
};

// The test's connection (logged out) and environment, when it made them.
void release(rhcon con, rhenv env)
{
    if (con != nullptr) {
        rvi_logout(con);
        rvi_free_con(con);
    }
    if (env != nullptr)
        rvi_free_env(env);
}

struct Road {
    const char* name;
    bool plain;           // LOGIN_ENCRYPT 0 and a peer that takes a plain login
    const char* compress; // the peer's --compress, or null
    bool rw;              // read/write separation with a standby
    int udp_mode = 0;     // reliable UDP in this transfer mode (1 or 2); 0 TCP
};
void PrintTo(const Road& r, std::ostream* os)
{
    *os << r.name;
}

class SecretWipe : public ::testing::TestWithParam<Road> {
  protected:
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        ASSERT_NE(page_.data(), nullptr);
        char* p = page_.data();
        char** slots[] = {&t_.pwd, &t_.wrong, &t_.ssl_pwd, &t_.opt_pwd, &t_.new_pwd};
        for (char** s : slots) {
            *s = p;
            ASSERT_TRUE(secretscan::random_text(p, kTextLen));
            p += kTextLen + 1;
        }
        t_.user_arg = p;
        snprintf(t_.user_arg, 8 + kTextLen, "SYSDBA:%s", t_.pwd);
        t_.opt = reinterpret_cast<rvi_login2_opt*>(page_.data() + 4096);
        if (copies(t_.pwd) < 0)
            GTEST_SKIP() << "the process's memory cannot be read (/proc/self/mem, /proc/self/pagemap)";
        start_peers();
    }
    void TearDown() override
    {
        release(con_, env_);
        rvi::peer::peer_child_stop(&primary_, 5000);
        rvi::peer::peer_child_stop(&standby_, 5000);
    }

    void start_peers()
    {
        const Road& r = GetParam();
        if (r.udp_mode != 0) {
            ASSERT_EQ(start(&primary_, {"--no-tcp", "--udp"}), 0);
            server_ = "127.0.0.1:" + std::to_string(primary_.udp_port);
            return;
        }
        if (r.rw) {
            ASSERT_EQ(start(&standby_, {"--mode", "2"}), 0);
            ASSERT_EQ(
                start(&primary_, {"--mode", "1", "--standby", "127.0.0.1:" + std::to_string(standby_.port)}),
                0);
        } else {
            ASSERT_EQ(start(&primary_, {}), 0);
        }
        server_ = "127.0.0.1:" + std::to_string(primary_.port);
    }
    // A peer program taking SYSDBA with the password; the argument's copy here is wiped once
    // the program has its own.
    int32_t start(rvi::peer::peer_child* c, std::vector<std::string> more)
    {
        const Road& r = GetParam();
        std::vector<std::string> args;
        args.reserve(more.size() + 6);
        args.emplace_back("--user");
        args.emplace_back(t_.user_arg);
        if (r.plain)
            args.emplace_back("--allow-plain-login");
        if (r.compress != nullptr) {
            args.emplace_back("--compress");
            args.emplace_back(r.compress);
        }
        for (std::string& m : more)
            args.push_back(std::move(m));
        std::string err;
        int32_t rc = rvi::peer::peer_child_start(args, 20000, c, &err);
        explicit_bzero(args[1].data(), args[1].size());
        if (rc != 0)
            ADD_FAILURE() << "peer: " << err;
        return rc;
    }

    void open()
    {
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(env_, &con_), RVSQL_SUCCESS);
        if (GetParam().rw)
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_RW_SEPARATE, reinterpret_cast<rpointer>(1), 0),
                      RVSQL_SUCCESS);
        if (GetParam().compress != nullptr)
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_COMPRESS_MSG, reinterpret_cast<rpointer>(1), 0),
                      RVSQL_SUCCESS);
        if (const int mode = GetParam().udp_mode; mode != 0) {
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_PROTOCOL_TYPE, reinterpret_cast<rpointer>(1), 0),
                      RVSQL_SUCCESS);
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_UDP_MODE, reinterpret_cast<rpointer>(mode), 0),
                      RVSQL_SUCCESS);
        }
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_SSL_PWD, t_.ssl_pwd, RVSQL_NTS), RVSQL_SUCCESS);
    }
    // A plain login is what LOGIN_ENCRYPT=(0) in zv_svc.conf asks for; a logout puts the
    // connection's service settings back, so it is set before every login.
    srint2 login(const char* password)
    {
        if (GetParam().plain)
            static_cast<rvi_con*>(con_)->svc_set.login_encrypt = 0;
        return rvi_login(con_, server_.c_str(), "SYSDBA", password);
    }
    long copies(const char* text) { return scan_.copies(text, kTextLen); }
    // The session answers a query.
    void query()
    {
        rhstmt st = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_exec_direct(st, "SELECT 1"), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st), RVSQL_SUCCESS);
    }
    // What a logged-out connection holds: no keys for a cancel, of the secrets only the TLS key
    // password the application set (its attribute and the primary's key information).
    void expect_logged_out(const char* when)
    {
        SCOPED_TRACE(when);
        auto* c = static_cast<rvi_con*>(con_);
        EXPECT_EQ(c->cancel_keys_set, 0) << "keys left for a cancel";
        rvi_key_info k;
        EXPECT_EQ(rvi_msg_cancel_keys(c, 0, &k), -1);
        const std::vector<long> n =
            scan_.copies_of({t_.pwd, t_.wrong, t_.ssl_pwd, t_.opt_pwd, t_.new_pwd}, kTextLen);
        EXPECT_EQ(n[0], 0) << "copies of the password";
        EXPECT_EQ(n[1], 0) << "copies of the refused password";
        EXPECT_EQ(n[2], 2) << "the key password attribute and the session key's copy";
        EXPECT_EQ(n[3], 0) << "rvi_login2's key password";
        EXPECT_EQ(n[4], 0) << "rvi_login2's new password";
        ASSERT_NE(c->svr, nullptr);
        EXPECT_STREQ(c->svr->key.ssl_pwd, t_.ssl_pwd) << "the attribute holds for the next login";
    }

    Page page_{64 * 1024};
    Texts t_{};
    Scanner scan_{{&page_}};
    rvi::peer::peer_child primary_, standby_;
    std::string server_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

TEST_P(SecretWipe, NoCopyOfTheLoginsSecretsOutlivesIt)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const bool rw = GetParam().rw;
    open();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<long> n = scan_.copies_of({t_.pwd, t_.ssl_pwd}, kTextLen);
    EXPECT_EQ(n[0], 0) << "copies before the login";
    EXPECT_EQ(n[1], 2) << "the attribute set";

    ASSERT_GE(login(t_.pwd), 0);
    EXPECT_EQ(static_cast<rvi_con*>(con_)->rw_active, rw ? 1 : 0);
    // The session's keys and the cancel's copy of them (the standby's session has both too).
    n = scan_.copies_of({t_.pwd, t_.ssl_pwd}, kTextLen);
    EXPECT_EQ(n[0], rw ? 4 : 2) << "copies while logged in";
    EXPECT_EQ(n[1], rw ? 4 : 3) << "the key password while logged in";
    rhstmt old = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &old), RVSQL_SUCCESS);
    query();

    ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    expect_logged_out("after the logout");
    EXPECT_EQ(rvi_cancel(old), RVSQL_INVALID_HANDLE) << "a cancel on a statement of the ended session";

    // Refused by the server: the request carried the refused password.
    EXPECT_EQ(login(t_.wrong), RVSQL_ERROR);
    expect_logged_out("after a refused login");

    // Refused before any server is tried, after rvi_login2 gave a key password and a new
    // password: neither stays, the attribute does.
    memset(t_.opt, 0, sizeof *t_.opt);
    t_.opt->auth_kind = 0;
    snprintf(t_.opt->ssl_pwd, sizeof t_.opt->ssl_pwd, "%s", t_.opt_pwd);
    snprintf(t_.opt->new_pwd, sizeof t_.opt->new_pwd, "%s", t_.new_pwd);
    const std::string too_long(RVI_CON_HOST_LEN + 1, 'h');
    EXPECT_EQ(rvi_login2(con_, too_long.c_str(), "SYSDBA", t_.pwd, t_.opt), RVSQL_ERROR);
    explicit_bzero(t_.opt, sizeof *t_.opt);
    expect_logged_out("after a login refused before the walk");

    // The connection logs in again as before, and out.
    ASSERT_GE(login(t_.pwd), 0);
    EXPECT_EQ(copies(t_.pwd), rw ? 4 : 2) << "copies in the second session";
    query();
    ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    expect_logged_out("after the second logout");

    ASSERT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
    con_ = nullptr;
    n = scan_.copies_of({t_.pwd, t_.ssl_pwd}, kTextLen);
    EXPECT_EQ(n[0], 0) << "copies after the handle's release";
    EXPECT_EQ(n[1], 0) << "the key password after the handle's release";
}

const Road kRoads[] = {
    {"key_exchange", false, nullptr, false},   {"plain", true, nullptr, false},
    {"plain_snappy", true, "1:snappy", false}, {"plain_zlib", true, "1:zlib", false},
    {"rw_separation", false, nullptr, true},   {"plain_udp_single", true, nullptr, false, 1},
    {"plain_udp_windowed", true, nullptr, false, 2},
};

INSTANTIATE_TEST_SUITE_P(Roads, SecretWipe, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& i) { return std::string(i.param.name); });

// One login against a peer program, its secrets on a page of their own; the library started
// again from the test's service file (an empty one unless a test writes it).
class OneLogin : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        ASSERT_NE(page_.data(), nullptr);
        ASSERT_TRUE(secretscan::random_text(pwd(), kTextLen));
        if (scan_.copies(pwd(), kTextLen) < 0)
            GTEST_SKIP() << "the process's memory cannot be read (/proc/self/mem, /proc/self/pagemap)";
        dir_ = rvi_test::make_temp_dir("wipe_one");
    }
    void TearDown() override
    {
        release(con_, env_);
        rvi::peer::peer_child_stop(&peer_, 5000);
        if (restarted_) {
            svc_.write("");
            rvitest::release_all();
            rvi_init();
        }
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    char* pwd() const { return page_.data(); } // the login's password
    // Starts the peer program taking SYSDBA with the password; the argument's copy here is wiped
    // once the program has its own.
    void start_peer(std::vector<std::string> more)
    {
        std::vector<std::string> args = {"--user", std::string("SYSDBA:") + pwd()};
        args.insert(args.end(), more.begin(), more.end());
        std::string err;
        int32_t rc = rvi::peer::peer_child_start(args, 20000, &peer_, &err);
        explicit_bzero(args[1].data(), args[1].size());
        ASSERT_EQ(rc, 0) << "peer: " << err;
        server_ = "127.0.0.1:" + std::to_string(peer_.port);
    }
    void restart(const std::string& conf)
    {
        svc_.write(conf);
        rvitest::release_all();
        ASSERT_EQ(rvi_init(), 0);
        restarted_ = true;
    }
    void open()
    {
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(env_, &con_), RVSQL_SUCCESS);
    }

    Page page_{64 * 1024};
    Scanner scan_{{&page_}};
    rvitest::SvcDir svc_;
    bool restarted_ = false;
    std::string dir_;
    rvi::peer::peer_child peer_;
    std::string server_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

// A password change at login through a UKEY (the stand-in of tests/rvi/ukey_plugin.h, against a
// peer that takes its logins): neither the new password nor the form the UKEY encoded it in, nor
// the UKEY's signature over the password, is left once the login has sent them.
TEST_F(OneLogin, AUkeyPasswordChangeLeavesNoEncodedPassword)
{
    PLUG_BUILD_OR_SKIP(ukeytest::spec(), dir_ + "/ukey.so");
    restart("CIPHER_PATH=(" + dir_ + "/)\n");
    ASSERT_NE(cyt_find_crypto(ukeytest::kName, CYT_ENGINE_LOGIN_TOKEN), nullptr);
    char* new_pwd = page_.data() + 64;
    ASSERT_TRUE(secretscan::random_text(new_pwd, kTextLen));
    // The UKEY's forms: the new password encoded, and the start of its signature (the password).
    char* enc_new = page_.data() + 128;
    char* enc_pwd = page_.data() + 192;
    memcpy(enc_new, ukeytest::encoded(std::string(new_pwd, kTextLen)).data(), kTextLen);
    memcpy(enc_pwd, ukeytest::encoded(std::string(pwd(), kTextLen)).data(), kTextLen);
    start_peer({"--ukey-xor", std::to_string(ukeytest::kUkeyXor)});
    open();
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_UKEY_NAME, const_cast<char*>(ukeytest::kName), RVSQL_NTS),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_UKEY_PIN, const_cast<char*>(ukeytest::kPin), RVSQL_NTS),
              RVSQL_SUCCESS);
    auto* opt = reinterpret_cast<rvi_login2_opt*>(page_.data() + 4096);
    memset(opt, 0, sizeof *opt);
    snprintf(opt->new_pwd, sizeof opt->new_pwd, "%s", new_pwd);
    ASSERT_EQ(rvi_login2(con_, server_.c_str(), "SYSDBA", pwd(), opt), RVSQL_SUCCESS);
    explicit_bzero(opt, sizeof *opt);

    std::vector<long> n = scan_.copies_of({pwd(), new_pwd, enc_new, enc_pwd}, kTextLen);
    EXPECT_EQ(n[0], 2) << "the session's password and the cancel's copy";
    EXPECT_EQ(n[1], 0) << "the new password once sent";
    EXPECT_EQ(n[2], 0) << "the UKEY-encoded new password once sent";
    EXPECT_EQ(n[3], 0) << "the UKEY's signature over the password once sent";
    ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    n = scan_.copies_of({pwd(), new_pwd, enc_new, enc_pwd}, kTextLen);
    EXPECT_EQ(n, (std::vector<long>{0, 0, 0, 0})) << "after the logout";
}

// A TLS key password that SSL_CONFIG gives: start-up keeps none of it; a login of the user reads
// it again from the service file, and its session holds it (the key information and the cancel's
// copy of it, for its moves and cancels) until it ends: none after a logout, a login the server
// refused, another login and logout, and the handle's release.  The password, the command that
// encrypts the client key with it and the service file's text live on the test's page only.
TEST_F(OneLogin, AKeyPasswordOfTheConfigurationLivesWithTheSessionAlone)
{
    const std::string why = tlspeer::unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    char* key_pwd = page_.data() + 64;
    ASSERT_TRUE(secretscan::random_text(key_pwd, kTextLen));
    const std::string cert_dir = dir_ + "/cert";
    ASSERT_EQ(mkdir(cert_dir.c_str(), 0700), 0);
    std::filesystem::copy_file(tlspeer::Certs::get().path("ca.pem"), cert_dir + "/ca-cert.pem");
    std::filesystem::copy_file(tlspeer::Certs::get().path("client.pem"), cert_dir + "/client-cert.pem");
    char* text = page_.data() + 4096;
    const size_t room = page_.size() - 4096;
    snprintf(text, room, "openssl pkey -in '%s' -aes256 -passout pass:%s -out '%s/client-key.pem' >/dev/null 2>&1",
             tlspeer::Certs::get().path("client.key").c_str(), key_pwd, cert_dir.c_str());
    ASSERT_EQ(system(text), 0) << "openssl could not encrypt the client key";
    const int n = snprintf(text, room, "SSL_CONFIG=((USER=(%s) SSL_PATH=(%s) SSL_PWD=(%s)))\n", tlspeer::kUser,
                           cert_dir.c_str(), key_pwd);
    const std::string conf = svc_.path() + "/zv_svc.conf";
    const int fd = ::open(conf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text, static_cast<size_t>(n)), n);
    close(fd);
    explicit_bzero(text, room);
    rvitest::release_all();
    ASSERT_EQ(rvi_init(), 0);
    restarted_ = true;
    EXPECT_EQ(scan_.copies(key_pwd, kTextLen), 0) << "start-up keeps no key password";

    peertest::Peer peer(tlspeer::options(1));
    ASSERT_TRUE(peer.ok());
    const std::string server = "127.0.0.1:" + std::to_string(peer.port());
    open();
    const struct {
        const char* what;
        const char* password;
        srint2 rc;
    } logins[] = {
        {"a login", tlspeer::kPassword, RVSQL_SUCCESS},
        {"a login the server refused", "not the password", RVSQL_ERROR},
        {"another login, the key password read again", tlspeer::kPassword, RVSQL_SUCCESS},
    };
    for (const auto& l : logins) {
        SCOPED_TRACE(l.what);
        ASSERT_EQ(rvi_login(con_, server.c_str(), tlspeer::kUser, l.password), l.rc)
            << static_cast<rvi_con*>(con_)->diag.count;
        if (l.rc == RVSQL_SUCCESS) {
            EXPECT_EQ(static_cast<rvi_con*>(con_)->svr->port->vio.type, VIO_TYPE_SSL);
            EXPECT_EQ(scan_.copies(key_pwd, kTextLen), 2) << "the session's key and the cancel's copy";
            ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
        }
        EXPECT_EQ(scan_.copies(key_pwd, kTextLen), 0) << "after its end";
    }
    ASSERT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
    con_ = nullptr;
    EXPECT_EQ(scan_.copies(key_pwd, kTextLen), 0) << "after the handle's release";
}

// A Kerberos login (a local KDC, the peer accepting the token): the token the peer received is
// not in this process once the login has sent it, neither the copy the login kept nor the
// buffer the GSS-API library handed out.
TEST_F(OneLogin, AKerberosTokenIsWipedOnceSent)
{
    const std::string why = krbtest::unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    krbtest::Kdc kdc;
    ASSERT_TRUE(kdc.start()) << kdc.why();
    ASSERT_TRUE(kdc.kinit("user1")) << kdc.why();
    const std::string tokens = dir_ + "/tokens";
    start_peer({"--kerberos", "--krb-token-file", tokens});
    open();
    ASSERT_EQ(rvi_login(con_, server_.c_str(), "///", ""), RVSQL_SUCCESS);

    // The token as the peer took it, into the page.
    uint8_t* token = reinterpret_cast<uint8_t*>(page_.data() + 4096);
    size_t len = 0;
    {
        FILE* f = fopen(tokens.c_str(), "re");
        ASSERT_NE(f, nullptr);
        unsigned byte = 0;
        while (len < 4096 && fscanf(f, "%2x", &byte) == 1)
            token[len++] = static_cast<uint8_t>(byte);
        fclose(f);
    }
    // Looked for from its 17th byte: a block freed unwiped keeps all of what it held but the
    // first 16 bytes, which the allocator takes for its own links.  192 bytes: the token's
    // framing, the ticket's head and the start of the ticket's ciphertext.  The framing and the
    // ticket's head are the same in every token of the realm, so other logins of this process
    // (the protocol peers other tests run in it keep what they received) hold them too; the
    // ciphertext makes the window this login's own.  The GSS-API library's own copies of the
    // ticket (its credential cache) hold the ticket alone, without the framing, and its copy of
    // the encrypted authenticator at the token's end (a block it freed unwiped) is beyond the
    // library's reach and beyond the window.
    constexpr size_t kWindow = 192;
    ASSERT_GT(len, 16 + kWindow + 64) << "the peer recorded the token";
    const char* head = reinterpret_cast<const char*>(token) + 16;
    EXPECT_EQ(scan_.copies(head, kWindow), 0) << "the token while logged in";
    ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    EXPECT_EQ(scan_.copies(head, kWindow), 0) << "the token after the logout";
    kdc.stop();
}

} // namespace

} // namespace rvi_t_secret_wipe_peer_test

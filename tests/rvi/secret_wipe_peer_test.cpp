// No copy of a login's secrets outlives the login: after rvi_logout, after a login that failed
// (refused by the server, or refused before any server was tried) and after the handle is freed,
// the process's memory holds no copy of the login's password that the library made, nor of the
// key password or new password rvi_login2 gave it, nor the keys a cancel would log in with; a
// TLS key password the application set as an attribute stays with the handle (two copies: the
// attribute's own and the session key's), until the handle goes.  Counted by scanning the
// process's memory for random texts, on the roads a login request takes: the key exchange's
// encrypted credentials, a plain login (the password in the clear in the request), a plain login
// in snappy and in zlib frames (the work buffer, the deflate stream's window), and read/write
// separation (a standby session with its own keys).  The peers
// run as programs of their own, so that the only copies in this process are the library's.

#include "peer/peer_child.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "secret_scan.h"

#include "crypto/cyt_lib.h"

#include <gtest/gtest.h>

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

struct Road {
    const char* name;
    bool plain;           // LOGIN_ENCRYPT 0 and a peer that takes a plain login
    const char* compress; // the peer's --compress, or null
    bool rw;              // read/write separation with a standby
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
        if (con_ != nullptr) {
            rvi_logout(con_);
            rvi_free_con(con_);
        }
        if (env_ != nullptr)
            rvi_free_env(env_);
        rvi::peer::peer_child_stop(&primary_, 5000);
        rvi::peer::peer_child_stop(&standby_, 5000);
    }

    void start_peers()
    {
        const Road& r = GetParam();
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
    {"rw_separation", false, nullptr, true},
};

INSTANTIATE_TEST_SUITE_P(Roads, SecretWipe, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& i) { return std::string(i.param.name); });

} // namespace

} // namespace rvi_t_secret_wipe_peer_test

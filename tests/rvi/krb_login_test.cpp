// Kerberos logins against a local MIT KDC (realm TEST.LOCAL, started by the test) and the
// protocol peer's own GSS-API acceptor: a "///" user logs in as "///" and the primary name of
// its credential; without the GSS-API library such a login fails with -70073 while password
// logins go on working; two Kerberos logins on one handle at once take turns.  Skipped with a
// message when the KDC tools or the library are absent.

#include "rvi/rvi_con.h"
#include "rvi/zv_auth.h"

#include "peer/peer_gss.h"

#include "krb_kdc.h"
#include "login_walk_util.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_krb_login_test { // own names: the test programs are unity builds

namespace {

TEST(KerberosName, PrimaryNameOfAPrincipal)
{
    const struct {
        const char* principal;
        uint32_t n;
        int32_t ok;
        const char* primary;
    } cases[] = {
        {"user1@TEST.LOCAL", 125, 1, "user1"},      {"user1/admin@TEST.LOCAL", 125, 1, "user1"},
        {"user1", 125, 1, "user1"},                 {"/admin@R", 125, 1, ""},
        {"@R", 125, 1, ""},                         {"abcdef@R", 5, 0, nullptr},
        {"abcde@R", 5, 1, "abcde"},
    };
    for (const auto& c : cases) {
        char out[130] = "x";
        EXPECT_EQ(auth_principal_primary(c.principal, c.n, out), c.ok) << c.principal;
        if (c.ok == 1)
            EXPECT_STREQ(out, c.primary) << c.principal;
    }
}

TEST(KerberosName, ServicePrincipalOfAHost)
{
    char p[ZV_AUTH_PRINCIPAL_MAX + 1];
    ASSERT_EQ(auth_get_service_name("localhost", p), 1);
    EXPECT_STREQ(p, "zvserver@localhost");
    ASSERT_EQ(auth_get_service_name("127.0.0.1", p), 1) << "an address resolves backwards first";
    EXPECT_STREQ(p, "zvserver@localhost");
    EXPECT_EQ(auth_get_service_name("no-such-host.invalid", p), 0);
    EXPECT_EQ(auth_get_service_name(std::string(300, 'h').c_str(), p), 0);
}

class KerberosLogin : public testing::Test {
  protected:
    void SetUp() override
    {
        if (!logintest::have_crypto())
            GTEST_SKIP() << "libcrypto not loaded: no login";
        const std::string tool = krbtest::missing_tool();
        if (!tool.empty())
            GTEST_SKIP() << "Kerberos KDC tools absent (" << tool << "): install krb5-kdc, krb5-admin-server, krb5-user";
        if (g_krb_lib == nullptr || g_krb_lib->handle == nullptr)
            GTEST_SKIP() << "GSS-API library (libgssapi_krb5) not loaded";
        ASSERT_TRUE(kdc_.start()) << kdc_.why();
        ASSERT_TRUE(h_.open());
    }
    void TearDown() override
    {
        h_.close();
        kdc_.stop();
    }
    static rvi::peer::peer_options krb_peer()
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.kerberos = true;
        return o;
    }
    rvi_con* con() { return static_cast<rvi_con*>(h_.con); }
    krbtest::Kdc kdc_;
    rvitest::EnvCon h_;
};

TEST_F(KerberosLogin, UserTakesThePrimaryNameOfTheCredential)
{
    if (!rvi::peer::peer_gss_available())
        GTEST_SKIP() << "the peer was built without the GSS-API development files (libkrb5-dev)";
    peertest::Peer peer(krb_peer());
    ASSERT_TRUE(peer.ok());
    const std::string server = logintest::addr(peer.port());
    const struct {
        const char* principal;
    } cases[] = {{"user1"}, {"user1/admin"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(kdc_.kinit(c.principal)) << c.principal << "\n" << kdc_.why();
        ASSERT_EQ(rvi_login(h_.con, server.c_str(), "///", ""), RVSQL_SUCCESS)
            << c.principal << ": " << logintest::diag_code(con()) << " " << logintest::diag_text(con());
        EXPECT_STREQ(con()->svr->key.user, "///user1") << c.principal;
        EXPECT_GE(logintest::alloc_over(con()), 0) << "the session works";
        rvi_logout(h_.con);
    }
    // a peer that takes no Kerberos refuses the token
    peertest::Peer plain(peertest::base_options());
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(rvi_login(h_.con, logintest::addr(plain.port()).c_str(), "///", ""), RVSQL_ERROR);
}

TEST_F(KerberosLogin, ServerSideAcceptsTheClientToken)
{
    ASSERT_TRUE(kdc_.kinit("user1/admin")) << kdc_.why();
    zv_auth_info* c = auth_gen_client_auth_info(ZV_AUTH_KERBEROS, "localhost");
    ASSERT_NE(c, nullptr);
    EXPECT_GT(c->token_len, 0u);
    char name[126];
    ASSERT_EQ(auth_get_cred_user_name(c, 125, name), 1);
    EXPECT_STREQ(name, "user1");
    EXPECT_EQ(auth_get_cred_user_name(c, 4, name), 0) << "longer than the capacity";
    zv_auth_info* s = auth_gen_server_auth_info(ZV_AUTH_KERBEROS, c);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->src_name, "user1/admin@TEST.LOCAL");
    auth_info_free(s);
    // a damaged token is refused
    c->token[c->token_len / 2] ^= 0x40;
    EXPECT_EQ(auth_gen_server_auth_info(ZV_AUTH_KERBEROS, c), nullptr);
    auth_info_free(c);
    EXPECT_EQ(auth_gen_client_auth_info(1, "localhost"), nullptr) << "only mode 2";
}

TEST_F(KerberosLogin, WithoutTheLibraryOnlyKerberosFails)
{
    ASSERT_TRUE(kdc_.kinit("user1")) << kdc_.why();
    peertest::Peer peer(krb_peer());
    ASSERT_TRUE(peer.ok());
    const std::string server = logintest::addr(peer.port());
    zv_auth_destroy(); // as when the library was not found at start-up
    EXPECT_EQ(rvi_login(h_.con, server.c_str(), "///", ""), RVSQL_ERROR);
    EXPECT_EQ(logintest::diag_code(con()), RVI_ERR_KERBEROS);
    EXPECT_EQ(rvi_login(h_.con, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS)
        << logintest::diag_text(con());
    EXPECT_EQ(zv_auth_init(), 1);
}

// Two threads log in with Kerberos on one handle at the same moment, round after round: one login
// runs (its token obtained for the host, its port connected and read), the other waits for it and
// then finds the connection logged in (RVI_ERR_CONNECTION_IN_USE), never setting up or freeing the
// port of the one in progress; one session a round reaches the peer.
TEST_F(KerberosLogin, TwoLoginsOnOneHandleAtOnce)
{
    if (!rvi::peer::peer_gss_available())
        GTEST_SKIP() << "the peer was built without the GSS-API development files (libkrb5-dev)";
    constexpr int kRounds = 20;
    ASSERT_TRUE(kdc_.kinit("user1")) << kdc_.why();
    peertest::Peer peer(krb_peer());
    ASSERT_TRUE(peer.ok());
    const std::string server = logintest::addr(peer.port());
    const uint64_t before = logintest::connections(peer);
    for (int r = 0; r < kRounds; ++r) {
        std::atomic<bool> go{false};
        srint2 rc[2] = {-99, -99};
        std::vector<rvi_test::DeadlineThread> t;
        for (srint2& out : rc)
            t.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                out = rvi_login(h_.con, server.c_str(), "///", "");
            });
        go.store(true);
        for (rvi_test::DeadlineThread& th : t)
            th.join(std::chrono::seconds(60));
        EXPECT_EQ((rc[0] == RVSQL_SUCCESS) + (rc[1] == RVSQL_SUCCESS), 1) << "round " << r;
        EXPECT_EQ(logintest::diag_code(con()), RVI_ERR_CONNECTION_IN_USE) << "round " << r;
        EXPECT_STREQ(con()->svr->key.user, "///user1");
        ASSERT_EQ(rvi_logout(h_.con), RVSQL_SUCCESS) << "round " << r;
    }
    EXPECT_EQ(logintest::connections(peer) - before, uint64_t{kRounds});
}

} // namespace

} // namespace rvi_t_krb_login_test

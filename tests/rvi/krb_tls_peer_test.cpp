// A Kerberos login over TLS (mode 1) moves, cancels, walks and opens its standby as a password
// login over TLS does: the user the login sends becomes "///" and the credential's name, while
// every TLS start, on whatever server, checks the client certificate against the user as the
// application gave it ("///", the certificate's common name).  Against a local MIT KDC (realm
// TEST.LOCAL, started by the test) and protocol peers that take both TLS and Kerberos: the
// login walk's next server after the ticket was sent, a failover, a redirect, a cancel (its own
// connection logs in again) and the standby of read/write separation.  Skipped with a message
// where libssl, the openssl command, the KDC tools or the GSS-API library are missing.

#include "rvi/rvi_con.h"
#include "rvi/zv_auth.h"

#include "peer/peer_gss.h"
#include "peer/tls_peer_certs.h"

#include "krb_kdc.h"
#include "login_walk_util.h"
#include "rvi_test_util.h"
#include "support/deadline_thread.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace rvi_t_krb_tls_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::first_code;
using rvi_test::first_text;

constexpr int32_t kPeerCancelled = -6815;

class KerberosOverTls : public testing::Test {
  protected:
    void SetUp() override
    {
        const std::string why = tlspeer::unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        const std::string krb = krbtest::unavailable();
        if (!krb.empty())
            GTEST_SKIP() << krb;
        ASSERT_TRUE(kdc_.start()) << kdc_.why();
        ASSERT_TRUE(kdc_.kinit("user1")) << kdc_.why();
        ASSERT_TRUE(h_.open());
    }
    void TearDown() override
    {
        if (st_ != nullptr)
            rvi_free_handle(RVSQL_HANDLE_STMT, st_);
        h_.close();
        a_.reset();
        b_.reset();
        if (restarted_) {
            // The next test starts from the defaults, not from this test's service file.
            svc_.write("");
            rvitest::release_all();
            rvi_init();
        }
        kdc_.stop();
    }
    // A peer over TLS mode 1 that takes Kerberos logins, in the server mode given.
    static rvi::peer::peer_options krb_tls(uint16_t mode)
    {
        rvi::peer::peer_options o = tlspeer::options(1);
        o.kerberos = true;
        o.server_mode = mode;
        return o;
    }
    void start_a(const rvi::peer::peer_options& o)
    {
        a_ = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(a_->ok());
    }
    void start_b(const rvi::peer::peer_options& o)
    {
        b_ = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(b_->ok());
    }
    // The service "krb" of A then B, walked from A with LOGIN_MODE 0 (a primary rated 0, a
    // normal server 3) and the section's settings, and the library started again from that file
    // (the handles made again).
    void service(const std::string& section)
    {
        h_.close();
        svc_.write("krb=(" + logintest::addr(a_->port()) + "," + logintest::addr(b_->port()) +
                   ")\n[krb]\nLOGIN_MODE=(0)\nEP_SELECTION=(1)\n" + section);
        restarted_ = true;
        rvitest::release_all();
        ASSERT_EQ(rvi_init(), 0);
        ASSERT_TRUE(h_.open());
    }
    // The Kerberos user's login with the certificate directory of "///".
    srint2 login(const std::string& server)
    {
        const std::string dir = tlspeer::client_dir("client_krb", "ca.pem", "client_krb.pem", "client_krb.key");
        EXPECT_EQ(rvi_set_con_attr(h_.con, RVSQL_ATTR_SSL_PATH, const_cast<char*>(dir.c_str()), RVSQL_NTS),
                  RVSQL_SUCCESS);
        return rvi_login(h_.con, server.c_str(), "///", "");
    }
    rvi_con* con() { return static_cast<rvi_con*>(h_.con); }
    static rvi::peer::peer_stats stats(peertest::Peer& p) { return rvi::peer::peer_get_stats(p.srv()); }
    // The session runs on p, over TLS, as the credential's user.
    void works_on(peertest::Peer& p, const char* table)
    {
        ASSERT_NE(con()->svr->port, nullptr);
        EXPECT_EQ(con()->svr->port->vio.type, VIO_TYPE_SSL);
        EXPECT_EQ(con()->svr->key.port_no, p.port());
        EXPECT_STREQ(con()->svr->key.user, "///user1");
        const uint64_t before = stats(p).requests;
        rhstmt st = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, h_.con, &st), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_exec_direct(st, (std::string("CREATE TABLE ") + table + "(a INTEGER)").c_str()), RVSQL_SUCCESS)
            << first_text(RVSQL_HANDLE_STMT, st);
        rvi_free_handle(RVSQL_HANDLE_STMT, st);
        EXPECT_GT(stats(p).requests, before) << "the request went to that server";
    }

    krbtest::Kdc kdc_;
    rvitest::EnvCon h_;
    rvitest::SvcDir svc_;
    bool restarted_ = false;
    std::unique_ptr<peertest::Peer> a_, b_;
    rhstmt st_ = nullptr;
};

// The login walk takes A, a normal server (rated 3), and goes on to B, a primary (rated 0):
// its second TLS start comes after the first server's login rewrote the user.
TEST_F(KerberosOverTls, TheWalkGoesOnToTheNextServerAfterTheTicket)
{
    start_a(krb_tls(0));
    start_b(krb_tls(1));
    service("");
    ASSERT_EQ(login("krb"), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, h_.con);
    EXPECT_EQ(stats(*a_).tls, 1u) << "A logged in first";
    EXPECT_EQ(stats(*b_).tls, 1u);
    works_on(*b_, "on_b");
}

// A, the primary, goes away under the session; the next call walks to B over TLS.
TEST_F(KerberosOverTls, AFailoverLogsInToTheNextServer)
{
    start_a(krb_tls(1));
    start_b(krb_tls(0));
    service("AUTO_RECONNECT=(1)\n");
    ASSERT_EQ(login("krb"), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, h_.con);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, h_.con, &st_), RVSQL_SUCCESS);
    EXPECT_EQ(stats(*b_).connections, 0u);
    a_.reset();
    EXPECT_EQ(rvi_exec_direct(st_, "SELECT 1"), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st_), RVI_ERR_SWITCHED) << first_text(RVSQL_HANDLE_STMT, st_);
    // The walk tries the lost server last: B, rated below a primary, is met first, A is gone,
    // and the walk's second pass takes B again, so B may see two TLS starts after the ticket.
    EXPECT_GE(stats(*b_).tls, 1u);
    works_on(*b_, "after_failover");
}

// The answer to A's fourth request (the first execution) names B in a SWITCH notice; the next
// call moves there.
TEST_F(KerberosOverTls, ARedirectMovesToTheNamedServer)
{
    start_b(krb_tls(0));
    rvi::peer::peer_options o = krb_tls(1);
    rvi::peer::peer_fault f;
    std::string err;
    ASSERT_EQ(rvi::peer::peer_fault_parse("switch@4:" + logintest::addr(b_->port()), &f, &err), 0) << err;
    o.faults.push_back(f);
    start_a(o);
    service("");
    ASSERT_EQ(login("krb"), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, h_.con);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, h_.con, &st_), RVSQL_SUCCESS); // request 3
    EXPECT_EQ(rvi_exec_direct(st_, "SELECT 1"), RVSQL_SUCCESS);                 // request 4
    rvi_close_cursor(st_);
    EXPECT_EQ(stats(*b_).connections, 0u) << "not yet acted on";
    EXPECT_EQ(rvi_exec_direct(st_, "SELECT 2"), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_STMT, st_);
    EXPECT_EQ(stats(*b_).tls, 1u) << "moved to B over TLS";
    works_on(*b_, "after_redirect");
}

// A cancel of a running statement logs in on a connection of its own, over TLS, as the
// session's user was given; the server stops the statement.
TEST_F(KerberosOverTls, ACancelLogsInAgainAndStopsTheStatement)
{
    rvi::peer::peer_options o = krb_tls(0);
    o.session_ids = true;      // a cancel names the session
    o.stmt_timeout_ms = 20000; // the slow query's own end, long after the cancel
    start_a(o);
    ASSERT_EQ(login(logintest::addr(a_->port())), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, h_.con);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, h_.con, &st_), RVSQL_SUCCESS);
    const uint64_t before = stats(*a_).requests;
    std::atomic<bool> done{false};
    srint2 rc = -99;
    rvi_test::DeadlineThread running([&] {
        rc = rvi_exec_direct(st_, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                  "SELECT count(*) FROM c");
        done.store(true);
    });
    ASSERT_TRUE(rvi_test::wait_for([&] { return stats(*a_).requests > before; }, std::chrono::seconds(30)));
    // A cancel that comes before the peer began the query is ignored by it: it is repeated.
    srint2 cancel_rc = RVSQL_SUCCESS;
    std::string cancel_text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        cancel_rc = rvi_cancel(st_);
        if (cancel_rc != RVSQL_SUCCESS) {
            cancel_text = first_text(RVSQL_HANDLE_STMT, st_);
            break;
        }
    } while (!rvi_test::wait_for([&] { return done.load(); }, std::chrono::seconds(2)) &&
             std::chrono::steady_clock::now() < end);
    running.join(std::chrono::seconds(30));
    EXPECT_EQ(cancel_rc, RVSQL_SUCCESS) << cancel_text;
    EXPECT_EQ(rc, RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st_), kPeerCancelled) << "the query ran to its own end";
    EXPECT_GE(stats(*a_).tls, 2u) << "the cancel's connection took TLS";
    works_on(*a_, "after_cancel");
}

// Read/write separation: the standby, named by the primary's login answer, logs in over TLS
// with the same certificate and a token for its own host.
TEST_F(KerberosOverTls, TheStandbyLogsInBesideThePrimary)
{
    start_b(krb_tls(2));
    rvi::peer::peer_options o = krb_tls(1);
    o.standby_host = "127.0.0.1";
    o.standby_port = b_->port();
    start_a(o);
    ASSERT_EQ(rvi_set_con_attr(h_.con, RVSQL_ATTR_RW_SEPARATE, reinterpret_cast<rpointer>(1), 0), RVSQL_SUCCESS);
    ASSERT_EQ(login(logintest::addr(a_->port())), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, h_.con);
    EXPECT_EQ(con()->rw_active, 1) << "the standby is open";
    EXPECT_EQ(stats(*b_).tls, 1u);
    ASSERT_NE(con()->svr_standby, nullptr);
    EXPECT_STREQ(con()->svr_standby->key.user, "///user1");
    EXPECT_EQ(con()->svr_standby->port->vio.type, VIO_TYPE_SSL);
}

} // namespace

} // namespace rvi_t_krb_tls_peer_test

#include <gtest/gtest.h>

#include <string.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "comm/vio_ldap.h"
#include "hang_guard.h"

namespace rvi_t_vio_ldap_test { // own names: the test programs are unity builds

namespace {

// A stand-in directory client: records what the library asked of it and
// answers as the test sets.
struct StandIn {
    int init_calls = 0, unbinds = 0, binds = 0;
    bool init_fails = false;
    int set_option_rc = 0, tls_rc = 0, bind_rc = 0, connect_rc = 0;
    int fd = -1;                // the connection's socket the client names (LDAP_OPT_DESC)
    bool network_cleared = false; // the network time-out set back to none
    std::vector<std::string> calls; // connect, tls, in order
    std::vector<int> bind_rcs; // answers of the next binds, before bind_rc
    int option = 0, version = 0, port = 0;
    std::vector<int> options; // every option set, in order
    timeval network_timeout{-1, 0}, call_timeout{-1, 0};
    std::string host, dn, cred;
    bool mech_null = false;
};
StandIn g_si;
int g_handle;

void* si_init(const char* host, int port)
{
    ++g_si.init_calls;
    g_si.host = host;
    g_si.port = port;
    return g_si.init_fails ? nullptr : &g_handle;
}
int si_set_option(void*, int option, const void* value)
{
    g_si.options.push_back(option);
    if (option == 0x5005 && static_cast<const timeval*>(value)->tv_sec < 0)
        g_si.network_cleared = true;
    else if (option == 0x5005)
        g_si.network_timeout = *static_cast<const timeval*>(value);
    else if (option == 0x5002)
        g_si.call_timeout = *static_cast<const timeval*>(value);
    else {
        g_si.option = option;
        g_si.version = *static_cast<const int*>(value);
    }
    return g_si.set_option_rc;
}
int si_tls(void*, void**, void**)
{
    g_si.calls.push_back("tls");
    return g_si.tls_rc;
}
int si_connect(void*)
{
    g_si.calls.push_back("connect");
    return g_si.connect_rc;
}
int si_get_option(void*, int option, void* out)
{
    if (option != 0x0001)
        return -1;
    *static_cast<int*>(out) = g_si.fd;
    return 0;
}
int si_sasl_bind(void*, const char* dn, const char* mech, vio_ldap_berval* cred, void**, void**,
                 vio_ldap_berval**)
{
    ++g_si.binds;
    g_si.dn = dn;
    g_si.mech_null = mech == nullptr;
    g_si.cred.assign(cred->bv_val, cred->bv_len);
    if (!g_si.bind_rcs.empty()) {
        const int rc = g_si.bind_rcs.front();
        g_si.bind_rcs.erase(g_si.bind_rcs.begin());
        return rc;
    }
    return g_si.bind_rc;
}
int si_unbind(void*)
{
    ++g_si.unbinds;
    return 0;
}

class Ldap : public testing::Test {
  protected:
    void SetUp() override
    {
        g_si = StandIn{};
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0);
        g_si.fd = pair_[0];
        ldap_lib_tab t{};
        t.ldap_init = si_init;
        t.ldap_open = si_init;
        t.ldap_set_option = si_set_option;
        t.ldap_start_tls_s = si_tls;
        t.ldap_sasl_bind_s = si_sasl_bind;
        t.ldap_unbind = si_unbind;
        t.ldap_connect = si_connect;
        t.ldap_get_option = si_get_option;
        rvi::comm::ldap_use_table(&t);
    }
    void TearDown() override
    {
        vio_ldap_destroy();
        vio_ldap_set_timeout(VIO_LDAP_TIMEOUT_MS);
        close(pair_[0]);
        close(pair_[1]);
    }
    int pair_[2] = {-1, -1};
};

TEST(LdapNoServer, EmptyServerLoadsNothing)
{
    vio_ldap_destroy();
    EXPECT_EQ(vio_ldap_init(""), 0);
    EXPECT_EQ(vio_ldap_init(nullptr), 0);
    EXPECT_EQ(g_ldap_lib, nullptr);
    EXPECT_EQ(zv_ldap_auth_ssl("cn=a", "pw"), VIO_LDAP_ERR) << "no connection";
}

TEST_F(Ldap, ConnectsWithVersion3AndStartTls)
{
    ASSERT_EQ(vio_ldap_init("127.0.0.1"), 0);
    EXPECT_EQ(g_si.host, "127.0.0.1");
    EXPECT_EQ(g_si.port, 389);
    EXPECT_EQ(g_si.option, 0x11);
    EXPECT_EQ(g_si.version, 3);
    EXPECT_EQ(zv_ldap_auth_ssl("cn=alice,dc=example", "secret"), 0);
    EXPECT_EQ(g_si.dn, "cn=alice,dc=example");
    EXPECT_EQ(g_si.cred, "secret");
    EXPECT_TRUE(g_si.mech_null) << "simple bind";
    g_si.bind_rc = 49; // invalid credentials
    EXPECT_EQ(zv_ldap_auth_ssl("cn=alice,dc=example", "wrong"), VIO_LDAP_ERR);
    vio_ldap_destroy();
    EXPECT_EQ(g_si.unbinds, 1);
}

TEST_F(Ldap, EveryWaitHasTheTimeOut)
{
    ASSERT_EQ(vio_ldap_init("127.0.0.1"), 0);
    // The limits first, before any traffic; the network time-out dropped once connected (the
    // handshake waits on a blocking socket, under the step's watch).
    EXPECT_EQ(g_si.options, (std::vector<int>{0x5005, 0x5002, 0x11, 0x5005}));
    EXPECT_TRUE(g_si.network_cleared);
    EXPECT_EQ(g_si.calls, (std::vector<std::string>{"connect", "tls"}));
    EXPECT_EQ(g_si.network_timeout.tv_sec, 10);
    EXPECT_EQ(g_si.call_timeout.tv_sec, 10);
    EXPECT_EQ(g_si.call_timeout.tv_usec, 0);

    // A connection made under the 1-ms limit may find its time up before the StartTLS step (a
    // loaded machine): that init fails, rightly; the limits it set before are what is looked at.
    const struct {
        int32_t ms;
        int32_t rc;
        long sec, usec;
        bool may_time_out;
        const char* why;
    } rows[] = {
        {2500, 0, 2, 500000, false, "2.5 s"},
        {0, VIO_LDAP_ERR, 2, 500000, false, "no limit is no choice: the last one stays"},
        {-5, VIO_LDAP_ERR, 2, 500000, false, "negative"},
        {1, 0, 0, 1000, true, "the shortest"},
        {INT32_MAX, 0, INT32_MAX / 1000, (INT32_MAX % 1000) * 1000L, false, "the longest"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(vio_ldap_set_timeout(r.ms), r.rc);
        const int32_t init_rc = vio_ldap_init("127.0.0.1");
        if (!(r.may_time_out && init_rc == VIO_LDAP_ERR))
            ASSERT_EQ(init_rc, 0);
        EXPECT_EQ(g_si.call_timeout.tv_sec, r.sec);
        EXPECT_EQ(g_si.call_timeout.tv_usec, r.usec);
        EXPECT_EQ(g_si.network_timeout.tv_sec, r.sec);
    }
}

// What the directory client answers about the connection decides what happens to it: -1 (the
// directory dropped it) and -11 (it could not be made) make a new one and ask once more; -5
// (no answer in time) gives it up for the next check to make again; other refusals keep it.
TEST_F(Ldap, ALostConnectionIsMadeAgain)
{
    const struct {
        std::vector<int> answers;
        int32_t rc;
        int new_connections; // made by the check
        int binds;
        const char* why;
    } rows[] = {
        {{0}, 0, 0, 1, "the connection works"},
        {{49}, VIO_LDAP_ERR, 0, 1, "a wrong password leaves the connection"},
        {{-1, 0}, 0, 1, 2, "dropped: asked again on a new connection"},
        {{-11, 0}, 0, 1, 2, "not made: likewise"},
        {{-1, 49}, VIO_LDAP_ERR, 1, 2, "dropped, and the new connection refuses the password"},
        {{-1, -1}, VIO_LDAP_ERR, 1, 2, "dropped again: given up, only once more"},
        {{-5}, VIO_LDAP_ERR, 0, 1, "no answer in time: not asked again"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        ASSERT_EQ(vio_ldap_init("127.0.0.1"), 0);
        const int inits = g_si.init_calls, binds = g_si.binds;
        g_si.bind_rcs = r.answers;
        EXPECT_EQ(zv_ldap_auth_ssl("cn=alice,dc=example", "secret"), r.rc);
        EXPECT_EQ(g_si.init_calls - inits, r.new_connections);
        EXPECT_EQ(g_si.binds - binds, r.binds);
        // Whatever happened, the next check finds (or makes) a working connection.
        g_si.bind_rcs.clear();
        const int before = g_si.init_calls;
        EXPECT_EQ(zv_ldap_auth_ssl("cn=alice,dc=example", "secret"), 0);
        const bool kept = r.answers.back() != -1 && r.answers.back() != -5 && r.answers.back() != -11;
        EXPECT_EQ(g_si.init_calls - before, kept ? 0 : 1) << "a connection given up is made anew";
    }
    // A new connection that cannot be made: the check fails, and the one after tries again.
    g_si.bind_rcs = {-1};
    g_si.tls_rc = 0x34;
    EXPECT_EQ(zv_ldap_auth_ssl("cn=alice,dc=example", "secret"), VIO_LDAP_ERR);
    EXPECT_EQ(zv_ldap_auth_ssl("cn=alice,dc=example", "secret"), VIO_LDAP_ERR);
    g_si.tls_rc = 0;
    EXPECT_EQ(zv_ldap_auth_ssl("cn=alice,dc=example", "secret"), 0);
}

TEST_F(Ldap, EmptyPasswordNeverReachesTheDirectory)
{
    ASSERT_EQ(vio_ldap_init("127.0.0.1"), 0);
    EXPECT_EQ(zv_ldap_auth_ssl("cn=alice,dc=example", ""), VIO_LDAP_ERR);
    EXPECT_EQ(zv_ldap_auth_ssl("cn=alice,dc=example", nullptr), VIO_LDAP_ERR);
    EXPECT_EQ(g_si.binds, 0) << "an unauthenticated bind would succeed";
}

TEST_F(Ldap, SetUpFailuresGive2513)
{
    struct Row {
        bool init_fails;
        int set_option_rc;
        int tls_rc;
        int unbinds;
        const char* why;
    } rows[] = {
        {true, 0, 0, 0, "no handle"},
        {false, -1, 0, 1, "an option (the time-outs, the protocol version) refused"},
        {false, 0, 0x34, 1, "StartTLS refused"},
        {false, 0, -11, 1, "no connection made"},
    };
    for (const Row& r : rows) {
        g_si.init_fails = r.init_fails;
        g_si.set_option_rc = r.set_option_rc;
        g_si.tls_rc = r.tls_rc == -11 ? 0 : r.tls_rc;
        g_si.connect_rc = r.tls_rc == -11 ? -11 : 0;
        g_si.unbinds = 0;
        EXPECT_EQ(vio_ldap_init("127.0.0.1"), VIO_LDAP_ERR) << r.why;
        EXPECT_EQ(g_si.unbinds, r.unbinds) << r.why;
        EXPECT_EQ(zv_ldap_auth_ssl("cn=a", "pw"), VIO_LDAP_ERR) << r.why << ": none kept, none to be made";
    }
}

TEST(LdapLibrary, LoadsEveryEntryPoint)
{
    vio_ldap_destroy();
    if (!hangguard::library_present({"libldap.so", "libldap-2.5.so.0"}))
        GTEST_SKIP() << "libldap is not installed";
    ASSERT_EQ(vio_load_ldap_lib(), 1);
    ASSERT_NE(g_ldap_lib, nullptr);
    EXPECT_NE(g_ldap_lib->ldap_sasl_bind_s, nullptr);
    EXPECT_NE(g_ldap_lib->ldap_start_tls_s, nullptr);
    EXPECT_NE(g_ldap_lib->ldap_connect, nullptr);
    EXPECT_NE(g_ldap_lib->ldap_get_option, nullptr);
    vio_ldap_destroy();
    EXPECT_EQ(g_ldap_lib, nullptr);
}

} // namespace

}  // namespace rvi_t_vio_ldap_test

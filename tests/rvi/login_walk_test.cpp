// rvi_login against protocol peers on loopback: one server over TCP and a Unix-domain socket,
// refusals with the server's own code, the walk over a service's servers with its rating,
// cycles, failure marks and RECONNECTERRORS, every negotiation the peer offers, the ROWID
// layout of old servers, the state warnings and the standby session of read/write separation.

#include "api/login.h"
#include "comm/comm_port.h"
#include "cpr/cpr.h"
#include "peer/peer_wire.h"
#include "rvi/rvi_login_one.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_svc_cache.h"
#include "rvi/rvi_switch.h"
#include "stmt/rvi_resp_exec.h"
#include "util/version.h"

#include "login_walk_util.h"
#include "svc_test_util.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rvi_t_login_walk_test { // own names: the test programs are unity builds

namespace {

using namespace logintest;
using peertest::Peer;

// Guards g_sleeps. The sleep hook is a plain function pointer and cannot carry a fixture, so the
// recorded values live at file scope and are reached under this lock by record_sleep, SetUp and
// sleeps().
std::mutex g_mu;
std::vector<uint32_t> g_sleeps;

// Takes the place of the walk's real sleep: it notes the milliseconds asked for and returns at
// once, so a test can set an interval between cycles without waiting for it.
void record_sleep(uint32_t ms)
{
    std::lock_guard<std::mutex> g(g_mu);
    g_sleeps.push_back(ms);
}

// Gives each test a started module, an environment and one connection that is not logged in. A
// test that needs a service list calls service(), which replaces the connection, so settings and
// pointers taken from con_ before that call are stale afterwards.
class Login : public svctest::SvcModule {
  protected:
    void SetUp() override
    {
        // The skip returns from SetUp before open_con, so env_ and con_ stay null. TearDown still
        // runs after a skip, which is why close_con has to cope with both being null.
        if (!have_crypto())
            GTEST_SKIP() << "libcrypto not loaded: no key exchange, no login";
        {
            std::lock_guard<std::mutex> g(g_mu);
            g_sleeps.clear();
        }
        rvi::login::set_sleep_for_test(record_sleep);
        open_con();
    }
    void TearDown() override
    {
        // The connection goes first, while the module it belongs to is still up. The two hooks are
        // global and would otherwise reach into the next test, and the base class comes last
        // because it takes down what the steps above still use.
        close_con();
        rvi::login::set_sleep_for_test(nullptr);
        rvi::login::set_rowid_query_for_test(nullptr);
        svctest::SvcModule::TearDown();
    }
    // An ASSERT in this helper leaves the helper alone, not the calling test. con_ is set after
    // both allocations succeeded, so after a failure in between close_con finds an environment
    // without a connection and frees just that.
    void open_con()
    {
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        rhcon h = nullptr;
        ASSERT_EQ(rvi_alloc_con(env_, &h), RVSQL_SUCCESS);
        con_ = static_cast<rvi_con*>(h);
    }
    // Logs out a live session, frees the connection, then its environment; the order matters
    // because the connection was allocated from the environment. Both pointers end as null, so the
    // call from service() and the later one from TearDown do not free anything twice.
    void close_con()
    {
        if (con_ != nullptr) {
            if (con_->logged_in == 1)
                hand_logout(con_);
            EXPECT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
            con_ = nullptr;
        }
        if (env_ != nullptr) {
            EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
        }
        env_ = nullptr;
    }
    // The module restarted with one service "svc" over the given addresses; a new connection.
    void service(const std::vector<std::string>& addrs)
    {
        // The old connection has to be gone before start() restarts the module under it.
        // Afterwards the sleep hook is set again and a fresh connection is opened, which means
        // walk_settings must be called after service(), not before.
        close_con();
        std::string list;
        for (const std::string& a : addrs)
            list += (list.empty() ? "" : ",") + a;
        // Two addresses A and B give the line svc=(A,B); the first one gets no comma because the
        // list is still empty when it is added.
        start("svc=(" + list + ")\n");
        rvi::login::set_sleep_for_test(record_sleep);
        open_con();
    }
    // The walk settings a login takes from the connection.
    void walk_settings(int16_t login_mode, int64_t times = 1, int32_t ep = 1, int64_t intv = 0)
    {
        // The defaults mean one cycle, no pause between cycles, and a walk that begins at the
        // first listed server. Tests that pass ep 0 have the starting server follow the module's
        // seed instead. A logout puts the module's settings back, so these have to be set again
        // before the next login.
        con_->svc_set.login_mode = login_mode;
        con_->svc_set.switch_times = times;
        con_->svc_set.ep_selection = ep;
        con_->svc_set.switch_intv = intv;
    }
    int16_t login(const std::string& server, const char* user = "SYSDBA", const char* pwd = "pass word 9")
    {
        return rvi_login(con_, server.c_str(), user, pwd);
    }
    // Returns a copy made under the lock, so the caller can compare it without holding g_mu.
    std::vector<uint32_t> sleeps()
    {
        std::lock_guard<std::mutex> g(g_mu);
        return g_sleeps;
    }

    rhenv env_ = nullptr;
    rvi_con* con_ = nullptr;
};

TEST_F(Login, TcpLoginWithEncryptedCredentials)
{
    Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(login(addr(peer.port())), RVSQL_SUCCESS) << diag_code(con_) << " " << diag_text(con_);
    EXPECT_EQ(con_->logged_in, 1);
    EXPECT_EQ(con_->port_alive, 1);
    EXPECT_GT(con_->login_seq, 0) << "a session generation";
    ASSERT_NE(con_->svr->port, nullptr);
    EXPECT_EQ(con_->svr->port->login_enc, 1) << "credentials went DES-encrypted under the agreed key";
    EXPECT_STREQ(con_->svr->key.eff_user, "SYSDBA");
    EXPECT_EQ(con_->svr->key.port_no, peer.port());
    EXPECT_EQ(con_->svr_lst.count, 1u);
    // alloc_over sends a real request over the session and yields a positive id when it was
    // answered. The tests use it after a login because flags such as logged_in do not prove that
    // both sides agree on encryption and framing.
    EXPECT_GT(alloc_over(con_), 0) << "the session works";
    EXPECT_EQ(connections(peer), 1u);

    // A second login on the same connection is refused without traffic.
    EXPECT_EQ(login(addr(peer.port())), RVSQL_ERROR);
    EXPECT_EQ(diag_code(con_), RVI_ERR_CONNECTION_IN_USE);
    EXPECT_EQ(connections(peer), 1u);
    EXPECT_GT(alloc_over(con_), 0) << "the refusal left the session alone";
}

TEST_F(Login, UnixSocketLogin)
{
    // The socket file lies in the fixture's own directory, so parallel runs do not meet on one
    // path. With inet_type 4 the server text passed to the login is this path instead of host and
    // port.
    std::string path = dir_.path() + "/peer.sock";
    rvi::peer::peer_options o = peertest::base_options();
    o.unix_path = path;
    Peer peer(o);
    ASSERT_TRUE(peer.ok());
    con_->svc_set.inet_type = 4;
    ASSERT_EQ(login(path), RVSQL_SUCCESS) << diag_code(con_) << " " << diag_text(con_);
    EXPECT_EQ(con_->svr->port->vio.type, VIO_TYPE_UNIX_SOCKET);
    EXPECT_GT(alloc_over(con_), 0);
    EXPECT_EQ(connections(peer), 1u);
}

TEST_F(Login, OneServerRefusalCarriesItsOwnCodeAndText)
{
    Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    // With a single address the server's refusal is the sole record on the connection. A walk over
    // two servers puts a general "No matching server to login" in front of it, as
    // SwitchTimesThreeSleepsTwiceBetweenCycles shows.
    ASSERT_EQ(login(addr(peer.port()), "SYSDBA", "wrong"), RVSQL_ERROR);
    EXPECT_EQ(con_->diag.count, 1);
    EXPECT_EQ(diag_code(con_), rvi::peer::err_login);
    EXPECT_EQ(diag_text(con_), "Invalid user name or password");
    EXPECT_EQ(con_->logged_in, 0);
    EXPECT_EQ(con_->svr_lst.count, 0u) << "the failed login emptied the server list";
    EXPECT_EQ(con_->svr->port, nullptr) << "and released the session";

    // Nothing listens: the transport's refusal.
    ASSERT_EQ(login(addr(dead_port())), RVSQL_ERROR);
    // The first record is now the transport's, not the earlier refusal: a new login does not add
    // to the records of the one before it.
    EXPECT_EQ(diag_code(con_), RVI_ERR_SOCKET_CONNECT);

    // The same connection logs in afterwards.
    ASSERT_EQ(login(addr(peer.port())), RVSQL_SUCCESS) << diag_text(con_);
}

TEST_F(Login, ArgumentsCheckedBeforeAnyTraffic)
{
    Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    const std::string a = addr(peer.port());
    // The limit is 128 bytes. The 129-byte texts must be refused locally with a parameter error,
    // while the 128-byte user must reach the server and fail there with the server's own login
    // error.
    const std::string long128(128, 'u'), long129(129, 'u'), host129(129, 'h');
    struct Row {
        const char* server;
        const char* user;
        const char* pwd;
        int32_t code;
        const char* why;
    } rows[] = {
        {nullptr, "SYSDBA", "pass word 9", RVI_ERR_PARAMETER_VALUE, "no server text"},
        {a.c_str(), nullptr, "pass word 9", RVI_ERR_PARAMETER_VALUE, "no user"},
        {a.c_str(), "SYSDBA", nullptr, RVI_ERR_PARAMETER_VALUE, "no password"},
        {a.c_str(), long129.c_str(), "x", RVI_ERR_PARAMETER_VALUE, "user of 129 bytes"},
        {a.c_str(), "SYSDBA", long129.c_str(), RVI_ERR_PARAMETER_VALUE, "password of 129 bytes"},
        {host129.c_str(), "SYSDBA", "x", RVI_ERR_PARAMETER_VALUE, "server text of 129 bytes"},
        {"127.0.0.1:x", "SYSDBA", "x", RVI_ERR_CONFIG_VALUE, "an address that does not parse"},
    };
    // The rows share one connection that is never logged in. The record count of 1 after every row
    // shows that a refused call replaces the earlier record instead of piling up behind it.
    for (const Row& r : rows) {
        EXPECT_EQ(rvi_login(con_, r.server, r.user, r.pwd), RVSQL_ERROR) << r.why;
        EXPECT_EQ(diag_code(con_), r.code) << r.why;
        EXPECT_EQ(con_->diag.count, 1) << r.why;
    }
    EXPECT_EQ(connections(peer), 0u);
    // A user of 128 bytes is long enough to be sent: the server refuses it.
    EXPECT_EQ(login(a, long128.c_str(), "x"), RVSQL_ERROR);
    EXPECT_EQ(diag_code(con_), rvi::peer::err_login);

    // Without a connection handle there is nothing to hang a diagnostic record on, so the return
    // value alone tells the caller; it differs from the RVSQL_ERROR of a bad argument.
    EXPECT_EQ(rvi_login(nullptr, a.c_str(), "SYSDBA", "x"), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_login(env_, a.c_str(), "SYSDBA", "x"), RVSQL_INVALID_HANDLE) << "an environment handle";

    // The null server text gave RVI_ERR_PARAMETER_VALUE in the first row above. With inet_type 2
    // the same null is accepted, so the call gets as far as the conflict with read/write
    // separation and reports that instead.
    con_->svc_set.inet_type = 2;
    con_->svc_set.rw_sep = 1;
    EXPECT_EQ(rvi_login(con_, nullptr, "SYSDBA", "x"), RVSQL_ERROR) << "IPC needs no server text";
    EXPECT_EQ(diag_code(con_), RVI_ERR_RW_SEPARATE_IPC);
}

// Runs the login with libcrypto's table reloaded through a failing opener or lookup, then
// puts the module's crypto back as start-up left it.  The count of starts is taken before the
// test's peer holds the module: the peer's own release, made while the reload has it stopped,
// gives nothing back, and restoring its hold too would keep the module started for good (the
// next test that restarts the library would not load its plug-ins again).
class NoCrypto : public Login {
  protected:
    void SetUp() override
    {
        Login::SetUp();
        starts_ = g_cyt_inited;
    }
    // An opener that finds no library, which leads to CYT_ERR_NO_LIB.
    static void* no_lib() { return nullptr; }
    // Forwards lookups to dlsym except for one name, so the library opens normally and exactly one
    // function is missing. That separates CYT_ERR_NO_FUNC from the case of no library at all.
    static void* no_des(void* h, const char* name)
    {
        return strcmp(name, "DES_ecb_encrypt") == 0 ? nullptr : dlsym(h, name);
    }
    void reload(rvi::crypto::LibOpenFn open, rvi::crypto::SymLookupFn lookup)
    {
        // The module counts its starts, and the library is loaded again just when a start follows
        // the last stop. Every hold is therefore dropped first, and the hooks are set before
        // cyt_sys_init because the loading happens inside it. The start is expected to fail.
        while (g_cyt_inited > 0)
            cyt_sys_destroy(nullptr);
        rvi::crypto::set_lib_open_for_test(open);
        rvi::crypto::set_sym_lookup_for_test(lookup);
        EXPECT_NE(cyt_sys_init(nullptr), 0);
    }
    void TearDown() override
    {
        // The hooks must be cleared before the module is started again, or the reload would fail
        // once more. Then the failed load is thrown away and the module started starts_ times, so
        // that the holds counted in SetUp can be released in balance by those who took them.
        rvi::crypto::set_lib_open_for_test(nullptr);
        rvi::crypto::set_sym_lookup_for_test(nullptr);
        cyt_ssl_lib_destroy();
        for (uint32_t i = 0; i < starts_; ++i)
            EXPECT_EQ(cyt_sys_init(nullptr), 0);
        Login::TearDown();
    }
    uint32_t starts_ = 0;
};

TEST_F(NoCrypto, MissingOrIncompleteLibcryptoRefusesTheLogin)
{
    Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    // The two reloads fail at different stages: first the opener with the normal lookup, then the
    // normal opener with one lookup missing. Each stage has its own load error, and the login
    // turns each into its own diagnostic code.
    reload(no_lib, nullptr);
    EXPECT_EQ(cyt_lib.load_error, CYT_ERR_NO_LIB);
    EXPECT_EQ(login(addr(peer.port())), RVSQL_ERROR);
    EXPECT_EQ(diag_code(con_), RVI_ERR_CRYPTO_LOAD);
    EXPECT_EQ(diag_text(con_), "Encryption module failed to load");

    reload(nullptr, no_des);
    EXPECT_EQ(cyt_lib.load_error, CYT_ERR_NO_FUNC);
    EXPECT_EQ(login(addr(peer.port())), RVSQL_ERROR);
    EXPECT_EQ(diag_code(con_), RVI_ERR_CRYPTO_VERSION);
    EXPECT_EQ(connections(peer), 0u);
}

// Lower is better: 0 ends a walk at once and 65535 rules a server out. Modes are 0 normal, 1
// primary, 2 standby; statuses 4 open, 3 mount, 5 suspend. In the rows, standby states lie two
// apart, which leaves room for the flag's 1: in mode 0 an open standby is 6, with the flag 7, and
// a suspended one with the flag is 6 + 4 + 1 = 11.
TEST(LoginRating, TableOfLoginModesAndServerStates)
{
    const uint16_t N = 65535;
    struct Row {
        int32_t login_mode, mode, status;
        uint8_t demoted;
        uint16_t rating;
        const char* why;
    } rows[] = {
        {0, 1, 4, 0, 0, "mode 0: an open primary is taken at once"},
        {0, 1, 3, 0, 1, "mode 0: primary mount"},
        {0, 0, 5, 0, 5, "mode 0: normal suspend"},
        {0, 2, 4, 0, 6, "mode 0: standby open"},
        {0, 2, 4, 1, 7, "mode 0: a standby with the rating flag adds 1"},
        {0, 2, 5, 1, 11, "mode 0: standby suspend with the flag"},
        {0, 0, 4, 1, 3, "the flag counts for standbys only"},
        {1, 1, 5, 0, 2, "mode 1: primary suspend"},
        {1, 0, 4, 0, N, "mode 1: a normal server is unacceptable"},
        {1, 2, 4, 1, N, "mode 1: a standby is unacceptable, flag or not"},
        {2, 2, 4, 0, 0, "mode 2: an open standby is taken at once"},
        {2, 2, 3, 1, 3, "mode 2: standby mount with the flag"},
        {2, 1, 4, 0, N, "mode 2: a primary is unacceptable"},
        {3, 1, 4, 0, 6, "mode 3: primary open"},
        {3, 0, 5, 0, 11, "mode 3: normal suspend"},
        {3, 2, 5, 0, 4, "mode 3: standby suspend"},
        {4, 0, 4, 0, 0, "mode 4: an open normal server is taken at once"},
        {4, 1, 3, 0, 4, "mode 4: primary mount"},
        {4, 2, 3, 0, 8, "mode 4: standby mount"},
        {5, 1, 4, 0, N, "LOGIN_MODE 5"},
        {-1, 1, 4, 0, N, "LOGIN_MODE -1"},
        {0, 3, 4, 0, N, "server mode 3"},
        {0, -1, 4, 0, N, "server mode unknown"},
        {0, 1, 2, 0, N, "server status 2"},
        {0, 1, -1, 0, N, "server status unknown"},
    };
    for (const Row& r : rows) {
        // The start value is one that no row expects, so a call that leaves the output untouched
        // fails the comparison instead of passing by chance.
        uint16_t got = 12345;
        rvi_adjust_switch_level(r.login_mode, r.mode, r.status, r.demoted, &got);
        EXPECT_EQ(got, r.rating) << r.why;
    }
}

// The index runs in groups of three by status, 5 then 3 then 4, and within a group primary,
// standby, anything else. Status 3 with mode 2 is the second group's second entry, 3 + 2 = 5. Mode
// 7 lands with the normal servers at 9, and a status outside the three gives 0.
TEST(LoginRating, ServerStateIndex)
{
    struct Row {
        int32_t status, mode, index;
    } rows[] = {{5, 1, 1}, {5, 2, 2}, {5, 0, 3}, {3, 1, 4}, {3, 2, 5}, {3, 0, 6},
                {4, 1, 7}, {4, 2, 8}, {4, 0, 9}, {4, 7, 9}, {2, 1, 0}, {-1, 1, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(rvi_svr_stat_mode_chk(r.status, r.mode), r.index) << r.status << "/" << r.mode;
}

TEST_F(Login, WalkRatesEveryServerAndKeepsTheBest)
{
    struct Srv {
        uint16_t mode;
        uint8_t demoted;
    };
    // chosen is an index into servers and has no meaning in a row that expects RVSQL_ERROR.
    // connections has one entry per server and counts repeated logins, so a 2 means the walk
    // dropped that server's session and came back to it.
    struct Row {
        std::vector<Srv> servers;
        int16_t login_mode;
        size_t chosen;
        std::vector<uint64_t> connections;
        int16_t result;
        const char* why;
    } rows[] = {
        {{{2, 0}, {1, 0}},
         1,
         1,
         {1, 1},
         RVSQL_SUCCESS,
         "mode 1: the standby is tried, unacceptable; the primary taken"},
        {{{2, 0}, {2, 0}},
         0,
         1,
         {1, 1},
         RVSQL_SUCCESS_WITH_INFO,
         "mode 0: two open standbys rate 6; the later wins the tie and its open session is kept"},
        {{{2, 0}, {2, 1}},
         0,
         0,
         {2, 1},
         RVSQL_SUCCESS_WITH_INFO,
         "the rating flag makes the later standby 7: the walk logs in to the earlier one again"},
        {{{0, 0}, {1, 0}, {2, 0}}, 0, 1, {1, 1, 0}, RVSQL_SUCCESS, "an open primary ends the walk at once"},
        {{{1, 0}, {0, 0}}, 2, 0, {1, 1}, RVSQL_ERROR, "mode 2 accepts standbys only: no matching server"},
    };
    for (const Row& r : rows) {
        std::vector<std::unique_ptr<Peer>> peers;
        std::vector<std::string> addrs;
        for (const Srv& v : r.servers) {
            rvi::peer::peer_options o = server(v.mode);
            o.demoted = v.demoted;
            peers.push_back(std::make_unique<Peer>(o));
            ASSERT_TRUE(peers.back()->ok());
            addrs.push_back(addr(peers.back()->port()));
        }
        // The restart also brings a new connection, so the walk settings follow it. The peers must
        // already be running, since their ports are part of the service's address list.
        service(addrs);
        walk_settings(r.login_mode);
        ASSERT_EQ(login("svc"), r.result) << r.why << ": " << diag_text(con_);
        for (size_t i = 0; i < peers.size(); ++i)
            EXPECT_EQ(connections(*peers[i]), r.connections[i]) << r.why << ", server " << i;
        if (r.result == RVSQL_ERROR) {
            EXPECT_EQ(diag_text(con_), "No matching server to login") << r.why;
            // A failed walk leaves no session behind, so there is no chosen server to check and
            // nothing to log out.
            continue;
        }
        EXPECT_EQ(con_->svr->key.port_no, peers[r.chosen]->port()) << r.why;
        EXPECT_EQ(con_->svr->key.svr_mode, r.servers[r.chosen].mode) << r.why;
        EXPECT_GT(alloc_over(con_), 0) << r.why;
        // Logs out while the peers still exist: the vector that owns them ends with this turn of
        // the loop, whereas the connection lives until the next call of service().
        hand_logout(con_);
    }
}

TEST_F(Login, ServiceSectionAndRemapsApply)
{
    Peer normal(server(0)), suspended(server(1, 5));
    ASSERT_TRUE(normal.ok() && suspended.ok());
    close_con();
    // The module's LOGIN_MODE 4 would take the open normal server at once; the service's
    // own LOGIN_MODE 0 rates it 3 and the suspended primary 2.
    start("svc=(" + addr(normal.port()) + "," + addr(suspended.port()) +
          ")\nADDRESS_REMAP=(alias,svc)\nUSER_REMAP=(app_user,SYSDBA)\n[svc]\nLOGIN_MODE=(0)\nEP_SELECTION=("
          "1)\n");
    open_con();
    // Before the login the connection still has the module's value. The service's section takes
    // effect when the login resolves "alias" to svc, and the user name is mapped to SYSDBA on the
    // same way.
    EXPECT_EQ(con_->svc_set.login_mode, 4);
    ASSERT_EQ(login("alias", "app_user"), RVSQL_SUCCESS_WITH_INFO) << diag_text(con_);
    EXPECT_EQ(con_->svc_set.login_mode, 0);
    EXPECT_EQ(con_->svr->key.port_no, suspended.port());
    EXPECT_EQ(diag_code(con_), RVI_WARN_PRIMARY_SUSPEND);
    EXPECT_STREQ(con_->svr->key.user, "SYSDBA") << "the mapped user logged in";
    // Neither server rates 0, so the walk could not stop early and had to visit both before it
    // settled on the suspended primary with 2 against 3.
    EXPECT_EQ(connections(normal), 1u);
    EXPECT_EQ(connections(suspended), 1u);
    hand_logout(con_);
    EXPECT_EQ(con_->svc_set.login_mode, 4) << "logging out puts the module's settings back";
}

TEST_F(Login, SwitchTimesThreeSleepsTwiceBetweenCycles)
{
    const uint16_t d1 = dead_port(), d2 = dead_port();
    service({addr(d1), addr(d2)});
    walk_settings(0, 3, 1, 250);
    ASSERT_EQ(login("svc"), RVSQL_ERROR);
    // Three cycles over two dead servers have two gaps between them. There is no sleep between the
    // servers of one cycle and none after the last cycle, so exactly two entries of 250 are
    // recorded.
    EXPECT_EQ(sleeps(), (std::vector<uint32_t>{250, 250}));
    ASSERT_EQ(con_->diag.count, 2);
    EXPECT_EQ(diag_code(con_), RVI_ERR_NETWORK);
    EXPECT_EQ(diag_text(con_), "No matching server to login") << "two servers: not one server's text";
    EXPECT_EQ(diag_code(con_, 2), RVI_ERR_SOCKET_CONNECT) << "then what the last attempt met";
    EXPECT_EQ(con_->logged_in, 0);
}

TEST_F(Login, NoServerTriedWithoutCycles)
{
    Peer peer(server(1));
    ASSERT_TRUE(peer.ok());
    // The one peer is listed twice, so the service has two entries while a single connection count
    // covers both. With switch_times 0 the walk ends before its first cycle.
    service({addr(peer.port()), addr(peer.port())});
    walk_settings(0, 0);
    ASSERT_EQ(login("svc"), RVSQL_ERROR);
    EXPECT_EQ(diag_text(con_), "No matching server to login");
    EXPECT_EQ(connections(peer), 0u);
    EXPECT_TRUE(sleeps().empty());
}

TEST_F(Login, ServerThatFailedIsSkippedForTwentySeconds)
{
    rvi::peer::peer_options closing = server(1);
    rvi::peer::peer_fault f;
    // The fault strikes at the peer's first request, one before the login request, which is number
    // 2 in the refusal test below. The client thus sees a connection that breaks off, not an
    // answer with an error code, and that is what marks the server.
    f.kind = rvi::peer::peer_fault::close_conn;
    f.at = 1;
    closing.faults.push_back(f);
    Peer bad(closing), good(server(1));
    ASSERT_TRUE(bad.ok() && good.ok());
    service({addr(bad.port()), addr(good.port())});
    // From here the marks are timed by the test's own clock, so the 20 seconds pass by setting
    // g_fake_now and not by waiting.
    rvi::svc::set_sec_clock_for_test(svctest::fake_now);
    // The next login starts at the seed's next value: make it the first server.
    auto start_at_first = [] {
        // Each call hands out a seed value and moves on by one, and the login will take the next
        // one. If the call returns 4, the login would get 5 and begin at the second server; the
        // extra call uses up the 5, so the login gets 6 and begins at the first.
        if ((rvi_mdl_get_svc_ip_seed() + 1) % 2 != 0)
            rvi_mdl_get_svc_ip_seed();
    };
    struct Step {
        int64_t clock;
        uint64_t bad_connections;
        const char* why;
    } steps[] = {
        {0, 1, "first login: the first server is tried and marked"},
        {5, 1, "within 20 s the marked server is skipped"},
        {19, 1, "still within 20 s"},
        {45, 2, "after 20 s it is tried again"},
    };
    // The fake clock keeps its value from one test to the next, so the steps are offsets from
    // where it stands now. The mark is set at offset 0: at 5 and 19 it still holds, at 45 it has
    // run out and the bad server gets its second connection.
    const int64_t base = svctest::g_fake_now.load();
    for (const Step& s : steps) {
        svctest::g_fake_now = base + s.clock;
        // Repeated in each step because the logout at its end restores the module's settings.
        // start_at_first comes directly before the login, since any login in between would take a
        // seed value of its own and shift the starting server.
        walk_settings(1, 1, 0);
        start_at_first();
        ASSERT_EQ(login("svc"), RVSQL_SUCCESS) << s.why << ": " << diag_text(con_);
        EXPECT_EQ(con_->svr->key.port_no, good.port()) << s.why;
        EXPECT_EQ(connections(bad), s.bad_connections) << s.why;
        hand_logout(con_);
    }
}

TEST_F(Login, MarkedServerSkippedInTheFirstPass)
{
    rvi::peer::peer_options closing = server(1);
    rvi::peer::peer_fault f;
    f.kind = rvi::peer::peer_fault::close_conn;
    f.at = 1;
    closing.faults.push_back(f);
    Peer normal(server(0)), bad(closing), primary(server(1));
    ASSERT_TRUE(normal.ok() && bad.ok() && primary.ok());
    service({addr(normal.port()), addr(bad.port()), addr(primary.port())});
    // This test does not move the clock, so the mark set by the first login cannot expire before
    // the second one.
    rvi::svc::set_sec_clock_for_test(svctest::fake_now);
    // The next login starts at index want of the three servers.
    auto start_at = [](uint32_t want) {
        // Uses up seed values until the next one has the wanted remainder, which takes at most
        // three calls as long as the seed counts up by one. For want 0, a returned 4 goes on
        // because 5 % 3 is 2, and a returned 5 stops because 6 % 3 is 0.
        while ((rvi_mdl_get_svc_ip_seed() + 1) % 3 != want) {
        }
    };
    walk_settings(0, 1, 0);
    start_at(1);
    ASSERT_EQ(login("svc"), RVSQL_SUCCESS) << diag_text(con_);
    EXPECT_EQ(connections(bad), 1u) << "tried first and marked";
    EXPECT_EQ(connections(normal), 0u) << "the primary after it was taken at once";
    hand_logout(con_);

    // The second walk starts at the normal server, whose rating of 3 is acceptable but does not
    // end the walk. It then has to get past the marked server to find the primary with rating 0,
    // which is where the mark is tested.
    walk_settings(0, 1, 0);
    start_at(0);
    ASSERT_EQ(login("svc"), RVSQL_SUCCESS) << diag_text(con_);
    EXPECT_EQ(con_->svr->key.port_no, primary.port());
    EXPECT_EQ(connections(normal), 1u) << "rated 3: the walk went on";
    EXPECT_EQ(connections(bad), 1u) << "marked: passed over on the way to the primary";
}

TEST_F(Login, RefusalsEndTheWalkUnlessListedOrSessionLimit)
{
    struct Row {
        int32_t code;
        bool listed;
        bool goes_on;
        const char* why;
    } rows[] = {
        {-6808, false, false, "an error not listed ends the walk at once"},
        {-6808, true, true, "RECONNECTERRORS lists it: the walk goes on"},
        {RVI_EXCEED_SESSION_LIMIT, false, true, "no room for a session: the walk goes on"},
    };
    for (const Row& r : rows) {
        rvi::peer::peer_options refusing = server(1);
        rvi::peer::peer_fault f;
        f.kind = rvi::peer::peer_fault::refuse;
        // The startup request passes and the login request is answered with the row's code. The
        // server is therefore reachable and has refused, so whether the walk goes on depends on
        // the code.
        f.at = 2; // the login request
        f.code = r.code;
        refusing.faults.push_back(f);
        Peer first(refusing), second(server(1));
        ASSERT_TRUE(first.ok() && second.ok());
        service({addr(first.port()), addr(second.port())});
        walk_settings(1);
        int32_t listed[] = {r.code};
        if (r.listed) {
            // The settings hold the list as a malloc'ed array, so the old one is freed and the new
            // one is a heap copy, not a pointer to the local array. The count has to change
            // together with the pointer. service() made a new connection for this row, so no
            // earlier list is carried over.
            free(con_->svc_set.reconnect_errors);
            con_->svc_set.reconnect_errors = static_cast<int32_t*>(malloc(sizeof listed));
            memcpy(con_->svc_set.reconnect_errors, listed, sizeof listed);
            con_->svc_set.reconnect_error_cnt = 1;
        }
        int16_t rt = login("svc");
        EXPECT_EQ(connections(first), 1u) << r.why;
        if (r.goes_on) {
            EXPECT_EQ(rt, RVSQL_SUCCESS) << r.why << ": " << diag_text(con_);
            EXPECT_EQ(connections(second), 1u) << r.why;
            hand_logout(con_);
        } else {
            EXPECT_EQ(rt, RVSQL_ERROR) << r.why;
            EXPECT_EQ(connections(second), 0u) << r.why;
            EXPECT_EQ(diag_text(con_), "No matching server to login") << r.why;
            EXPECT_EQ(diag_code(con_, 2), r.code) << r.why << ": the server's refusal is kept";
        }
    }
}

TEST_F(Login, ControlNodeRuleRefusesOtherPrimaries)
{
    rvi::peer::peer_options o = server(1);
    o.ctrl_node = 0;
    Peer peer(o);
    ASSERT_TRUE(peer.ok());
    // The setting on the connection decides, not the peer: the same server that is refused here
    // accepts the second login once the rule is switched off.
    con_->svc_set.login_qsc_ctrl = 1;
    ASSERT_EQ(login(addr(peer.port())), RVSQL_ERROR);
    EXPECT_EQ(diag_code(con_), RVI_ERR_NETWORK);
    EXPECT_EQ(diag_text(con_), "Only login control nodes are allowed");

    con_->svc_set.login_qsc_ctrl = 0;
    EXPECT_EQ(login(addr(peer.port())), RVSQL_SUCCESS) << "without the rule the same server is fine";
}

TEST_F(Login, StateWarnings)
{
    struct Row {
        uint16_t mode, status;
        int16_t result;
        int32_t warning;
    } rows[] = {
        {1, 5, RVSQL_SUCCESS_WITH_INFO, RVI_WARN_PRIMARY_SUSPEND},
        {1, 3, RVSQL_SUCCESS_WITH_INFO, RVI_WARN_PRIMARY_MOUNT},
        {2, 3, RVSQL_SUCCESS_WITH_INFO, RVI_WARN_STANDBY_MOUNT},
        {2, 4, RVSQL_SUCCESS_WITH_INFO, RVI_WARN_STANDBY_OPEN},
        {1, 4, RVSQL_SUCCESS, 0},
        {0, 5, RVSQL_SUCCESS, 0},
    };
    for (const Row& r : rows) {
        Peer peer(server(r.mode, r.status));
        ASSERT_TRUE(peer.ok());
        // Mode 0 gives a rating to primary, normal and standby servers alike, so no row is turned
        // away. It is set for each row because the logout brings the module's value back. A
        // suspended normal server gives no warning, and the expected code 0 stands for no record.
        con_->svc_set.login_mode = 0;
        EXPECT_EQ(login(addr(peer.port())), r.result) << r.mode << "/" << r.status;
        EXPECT_EQ(diag_code(con_), r.warning) << r.mode << "/" << r.status;
        hand_logout(con_);
    }
}

// One combination of what the peer offers and what the client wishes. The wish fields go into the
// module's settings, the others into the peer's options. A cpr_mode of -1 makes the peer follow
// the client's wish, while 1 compresses without one.
struct Negotiation {
    const char* name;
    int32_t cpr_mode;
    uint8_t cpr_algo;
    int32_t wish;
    uint8_t wish_algo;
    uint8_t crc;
    int32_t cipher;
    int32_t digest;
};

class LoginNegotiation : public Login, public testing::WithParamInterface<Negotiation> {};

TEST_P(LoginNegotiation, LogsInAndThePeerAcceptsEveryFrame)
{
    const Negotiation& n = GetParam();
    // Any compressing case needs zlib, including those that name snappy; the second check asks for
    // snappy in addition.
    if ((n.cpr_mode != 0 || n.wish != 0) && cpr_zlib_loaded() == 0)
        GTEST_SKIP() << "zlib not loadable";
    if (((n.cpr_mode > 0 && n.cpr_algo == 1) || (n.wish != 0 && n.wish_algo == 1)) && cpr_snap_loaded() == 0)
        GTEST_SKIP() << "libsnappy not loadable";
    rvi::peer::peer_options o = peertest::base_options();
    o.cpr_mode = n.cpr_mode;
    o.cpr_algo = n.cpr_algo;
    o.crc_mode = n.crc;
    o.cipher_id = n.cipher;
    o.digest_id = n.digest;
    Peer peer(o);
    ASSERT_TRUE(peer.ok());
    // These settings belong to the module, not to the connection, so they are saved and put back
    // right after the login. The ASSERT on the result comes after the restore, because it would
    // leave the test early and pass the changed values on to the next one.
    const uint8_t saved_algo = rvi_mdl_get_msgcpr_fun_id();
    const uint8_t saved_cpr = rvi_mdl_get_compress_msg();
    rvi_mdl_set_msgcpr_fun_id(n.wish_algo);
    rvi_mdl_set_compress_msg(n.wish != 0 ? 1 : 0);
    // The connection was created in SetUp, before the wish was changed, so its key info still
    // carries the old one and has to be filled again.
    rvi_init_key_info(&con_->svr->key); // takes the module's compression wish
    int16_t rt = login(addr(peer.port()));
    rvi_mdl_set_msgcpr_fun_id(saved_algo);
    rvi_mdl_set_compress_msg(saved_cpr);
    ASSERT_EQ(rt, RVSQL_SUCCESS) << diag_code(con_) << " " << diag_text(con_);
    const comm_port* p = con_->svr->port;
    EXPECT_EQ(p->cipher_id, n.cipher);
    EXPECT_EQ(p->digest_id, n.digest);
    // A peer option of 2 starts the checksum with the second frame. By the end of the login that
    // point has passed and the port simply has it on, so 2 is expected as 1 while 0 and 1 stay as
    // they are.
    EXPECT_EQ(p->crc_mode, n.crc == 2 ? 1 : n.crc);
    if (n.cpr_mode > 0 || n.wish != 0) {
        EXPECT_NE(p->cpr_mode, 0);
    }
    // Several requests after the login: the peer checks each frame and answers.
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(alloc_over(con_), 0) << i;
    EXPECT_EQ(connections(peer), 1u);
}

INSTANTIATE_TEST_SUITE_P(Modes, LoginNegotiation,
                         testing::Values(Negotiation{"plain", 0, 0, 0, 255, 0, -1, -1},
                                         Negotiation{"zlib_as_asked", -1, 0, 2, 0, 0, -1, -1},
                                         Negotiation{"snappy_as_asked", -1, 0, 2, 1, 0, -1, -1},
                                         Negotiation{"zlib_by_peer", 1, 0, 0, 255, 0, -1, -1},
                                         Negotiation{"snappy_by_peer", 1, 1, 0, 255, 0, -1, -1},
                                         Negotiation{"crc_trailer", 0, 0, 0, 255, 1, -1, -1},
                                         Negotiation{"crc_from_second_frame", 0, 0, 0, 255, 2, -1, -1},
                                         Negotiation{"aes_sha256", 0, 0, 0, 255, 0, 514, 2304},
                                         Negotiation{"everything", 1, 0, 0, 255, 1, 514, 2304}),
                         [](const testing::TestParamInfo<Negotiation>& i) {
                             // The row's name becomes part of the test's name, so names must be
                             // unique and consist of letters, digits and underscores.
                             return std::string(i.param.name);
                         });

int g_rowid_queries = 0;

// Replaces the statement that would ask the server for its cluster parameters and counts how often
// the login wants it. The values come back as mpp, max_ep, qpc, but the layout functions take
// max_ep first, so the expectations below read (16, 1, 0).
int32_t rowid_query(rvi_con*, int32_t* mpp, int32_t* max_ep, int32_t* qpc)
{
    ++g_rowid_queries;
    *mpp = 1;
    *max_ep = 16;
    *qpc = 0;
    return 0;
}

TEST_F(Login, RowidLayoutQueriedOnlyAtLevelEightAndBelow)
{
    rvi::login::set_rowid_query_for_test(rowid_query);
    for (uint16_t level : {8, 9}) {
        // Reset for each level, so the count covers one login. Level 8 must ask once and take its
        // layout from the hook's 16 nodes; level 9 must not ask and keeps what the login answer
        // said.
        g_rowid_queries = 0;
        rvi::peer::peer_options o = peertest::base_options();
        o.level = level;
        Peer peer(o);
        ASSERT_TRUE(peer.ok());
        ASSERT_EQ(login(addr(peer.port())), RVSQL_SUCCESS) << level << ": " << diag_text(con_);
        EXPECT_EQ(con_->proto_level, level);
        EXPECT_EQ(g_rowid_queries, level <= 8 ? 1 : 0) << level;
        if (level == 8) {
            const rvi_rowid_layout& l = con_->rowid_layout;
            EXPECT_EQ(l.max_epno, utl_rowid_get_max_hpno_org(16, 1, 0));
            EXPECT_EQ(l.node_bits, utl_rowid_get_n_bits_for_epno_org(16, 1, 0));
            EXPECT_EQ(l.row_bits, utl_rowid_get_n_bits_for_real_org(16, 1, 0));
            EXPECT_NE(l.node_bits, 0) << "a cluster of 16 nodes needs node bits";
        } else {
            EXPECT_EQ(con_->rowid_layout.node_bits, 0) << "the login answer's own layout: no cluster";
        }
        hand_logout(con_);
    }
}

// A read/write pair: a standby peer and the primary that names it; con asks for the separation.
struct RwPair {
    // primary stays null when the standby did not start, so ok() tests each pointer before it asks
    // the peer.
    std::unique_ptr<Peer> standby, primary;
    bool ok() const { return standby != nullptr && standby->ok() && primary != nullptr && primary->ok(); }
};

RwPair rw_pair(rvi_con* con)
{
    // Asks for the separation before any login, then starts the standby first, because the
    // primary's options need its port. If the standby fails, the pair is returned without a
    // primary and the caller's check of ok() ends the test.
    con->svc_set.rw_sep = 1;
    con->svc_set.rw_percent = 40;
    RwPair p;
    p.standby = std::make_unique<Peer>(server(2));
    if (!p.standby->ok())
        return p;
    rvi::peer::peer_options po = server(1);
    po.standby_host = "127.0.0.1";
    po.standby_port = p.standby->port();
    p.primary = std::make_unique<Peer>(po);
    return p;
}

TEST_F(Login, StandbySessionOfReadWriteSeparation)
{
    RwPair pair = rw_pair(con_);
    ASSERT_TRUE(pair.ok());
    Peer& standby = *pair.standby;
    Peer& primary = *pair.primary;
    con_->svc_set.login_mode = 3; // forced to 1 by read/write separation
    // The login names the primary alone. The standby's address comes from the primary, and the
    // second session is opened with the same user as part of this one call.
    ASSERT_EQ(login(addr(primary.port())), RVSQL_SUCCESS) << diag_text(con_);
    EXPECT_EQ(con_->svc_set.login_mode, 1);
    EXPECT_EQ(con_->rw_active, 1);
    EXPECT_EQ(con_->rw_percent, 40);
    ASSERT_NE(con_->svr_standby, nullptr);
    ASSERT_NE(con_->svr_standby->port, nullptr);
    EXPECT_EQ(con_->svr_standby->key.port_no, standby.port());
    EXPECT_EQ(con_->svr_standby->key.svr_mode, 2);
    EXPECT_STREQ(con_->svr_standby->key.user, "SYSDBA");
    EXPECT_EQ(connections(standby), 1u);
    EXPECT_GT(alloc_over(con_), 0);
}

// A statement the primary refuses with -710 is replayed on the standby of the pair, and the
// replay's outcome replaces the refusal.
TEST_F(Login, MinusSevenTenAnswerIsReplayedOnTheStandby)
{
    RwPair pair = rw_pair(con_);
    ASSERT_TRUE(pair.ok());
    Peer& standby = *pair.standby;
    Peer& primary = *pair.primary;
    ASSERT_EQ(login(addr(primary.port())), RVSQL_SUCCESS) << diag_text(con_);
    ASSERT_EQ(con_->rw_active, 1);
    // The statement is made by hand, and its text is set because the replay sends it to the
    // standby. sql points into the statement's own inline buffer.
    rvi_stmt* s = msgtest::new_stmt(con_);
    ASSERT_NE(s, nullptr);
    strcpy(s->sql_inline, "SELECT 1");
    s->sql = s->sql_inline;
    s->code_page = con_->cnvt.client_code; // the text as the application would hand it

    // The primary's answer: return code -710, an UPDATE, an empty error block.
    peertest::Bytes answer(MSG_HEAD_SIZE + 16, 0);
    peertest::p32(answer, 0, static_cast<uint32_t>(s->svr_id[0]));
    peertest::p16(answer, 4, CMD_PREPARE);
    peertest::p32(answer, 6, 16);
    peertest::p32(answer, 10, static_cast<uint32_t>(-710));
    peertest::p16(answer, 20, 158);
    msgbuf* b = rvi_alloc_con_msgbuf(con_);
    ASSERT_NE(b, nullptr);
    // The buffer borrows the vector's memory for the call instead of receiving the answer from a
    // port. The target and the stamp make it look like an answer from the primary in the present
    // session.
    b->recv = answer.data();
    b->recv_len = static_cast<uint32_t>(answer.size());
    b->target = MSGBUF_TARGET_PRIMARY;
    b->stamp = con_->login_seq;
    // The login has already caused requests on both peers, so the test compares against counts
    // taken just before the replay.
    const uint64_t to_standby = msgtest::peer_requests(standby);
    const uint64_t to_primary = msgtest::peer_requests(primary);
    EXPECT_EQ(rvi_resp_exec(s, b), 0);
    // Must come before the release: the buffer goes back to the connection, and it would otherwise
    // keep a pointer into a vector that ends with this test.
    b->recv = b->recv_inline;
    rvi_release_con_msgbuf(con_, b);
    EXPECT_EQ(msgtest::peer_requests(standby) - to_standby, 1u);
    EXPECT_EQ(msgtest::peer_requests(primary), to_primary);
    EXPECT_EQ(s->diag.count, 0) << "the refusal gave way to the replay";
    // The pointer aims at the statement's inline buffer and not at a text of its own, so it is
    // cleared before TearDown frees the connection.
    s->sql = nullptr;
}

TEST_F(Login, StandbyOutsideTheConfiguredServersIsNotContacted)
{
    Peer standby(server(2));
    ASSERT_TRUE(standby.ok());
    rvi::peer::peer_options po = server(1);
    po.standby_host = "127.0.0.2"; // not the primary's host, not a configured server
    po.standby_port = standby.port();
    Peer primary(po);
    ASSERT_TRUE(primary.ok());
    con_->svc_set.rw_sep = 1;
    // The primary's session is good, so the login succeeds and the standby that was passed over is
    // reported as information. The record's text names the host, which lets the caller see which
    // address was left out. rw_percent goes to 100, as the primary has to take the whole load.
    ASSERT_EQ(login(addr(primary.port())), RVSQL_SUCCESS_WITH_INFO) << diag_text(con_);
    EXPECT_EQ(con_->rw_active, 0) << "the primary alone";
    EXPECT_EQ(con_->rw_percent, 100);
    EXPECT_EQ(con_->svr_standby, nullptr);
    EXPECT_EQ(diag_code(con_), RVI_ERR_SWITCH_FAILED);
    EXPECT_NE(diag_text(con_).find("127.0.0.2"), std::string::npos);
    EXPECT_EQ(connections(standby), 0u);
    EXPECT_GT(alloc_over(con_), 0);
}

TEST_F(Login, StandbyThatRefusesLeavesThePrimaryAlone)
{
    rvi::peer::peer_options so = server(2);
    // The standby knows a single other user, so it is reachable but refuses SYSDBA. Unlike the
    // standby outside the configured servers, it is contacted, and its own error code is what the
    // connection reports.
    so.users = {{"other", "x"}};
    Peer standby(so);
    ASSERT_TRUE(standby.ok());
    rvi::peer::peer_options po = server(1);
    po.standby_host = "127.0.0.1";
    po.standby_port = standby.port();
    Peer primary(po);
    ASSERT_TRUE(primary.ok());
    con_->svc_set.rw_sep = 1;
    ASSERT_EQ(login(addr(primary.port())), RVSQL_SUCCESS_WITH_INFO) << "the standby's refusal is reported";
    EXPECT_EQ(con_->rw_active, 0);
    EXPECT_EQ(con_->rw_percent, 100);
    EXPECT_EQ(diag_code(con_), rvi::peer::err_login) << "the standby's refusal stays on the connection";
    EXPECT_EQ(con_->logged_in, 1);
    EXPECT_GT(alloc_over(con_), 0);
}

TEST_F(Login, Login2AppliesItsOptions)
{
    Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    // The block is cleared first so that fields the test does not set count as not given; later
    // parts of the test clear it again for the same reason. login_opt is copied without a
    // terminator and its length is passed separately.
    auto opt = std::make_unique<rvi_login2_opt>();
    memset(opt.get(), 0, sizeof *opt);
    opt->inet_type = 5;
    opt->auth_kind = 7;
    opt->attr_12403 = 65535;
    opt->attr_12428 = 9;
    memcpy(opt->login_opt, "k=v;", 4);
    opt->login_opt_len = 4;
    const std::string a = addr(peer.port());
    ASSERT_EQ(rvi_login2(con_, a.c_str(), "SYSDBA", "pass word 9", opt.get()), RVSQL_SUCCESS)
        << diag_text(con_);
    EXPECT_EQ(con_->svc_set.inet_type, 0) << "protocol type 5 leaves TCP";
    EXPECT_EQ(con_->auth_kind, 0) << "kind 7 leaves it";
    // The option was 9: the attribute is kept as a flag, so a value other than 0 is stored as 1.
    EXPECT_EQ(con_->attr_12428, 1);
    EXPECT_STREQ(con_->login_opt, "k=v;");
    EXPECT_EQ(rvi_login2(con_, a.c_str(), "SYSDBA", "pass word 9", opt.get()), RVSQL_ERROR);
    EXPECT_EQ(diag_code(con_), RVI_ERR_CONNECTION_IN_USE);
    hand_logout(con_);

    // Extra data past the inline area goes to the heap, and 0 clears it.
    std::string big(300, 'x');
    memcpy(opt->login_opt, big.data(), big.size());
    opt->login_opt_len = 300;
    ASSERT_EQ(rvi_login2(con_, a.c_str(), "SYSDBA", "pass word 9", opt.get()), RVSQL_SUCCESS);
    EXPECT_EQ(std::string(con_->login_opt), big);
    hand_logout(con_);
    opt->login_opt_len = 0;
    ASSERT_EQ(rvi_login2(con_, a.c_str(), "SYSDBA", "pass word 9", opt.get()), RVSQL_SUCCESS);
    EXPECT_STREQ(con_->login_opt, "");
    hand_logout(con_);

    // Each row spoils one field, mostly by filling one byte more than the setting can hold, such
    // as 513 bytes for a limit of 512. The lambdas capture nothing and so convert to plain
    // function pointers.
    struct Bad {
        void (*set)(rvi_login2_opt*);
        const char* why;
    } bad[] = {
        // The secrets hold 512 bytes, as the connection attributes take them.
        {[](rvi_login2_opt* o) { memset(o->ssl_pwd, 'p', 513); }, "a key password without terminator"},
        {[](rvi_login2_opt* o) { memset(o->ukey_pin, 'p', 513); }, "a PIN without terminator"},
        {[](rvi_login2_opt* o) { memset(o->ukey_name, 'p', 129); }, "a UKEY name longer than its setting"},
        {[](rvi_login2_opt* o) { memset(o->ssl_path, 'p', 257); }, "a path without terminator"},
        {[](rvi_login2_opt* o) { o->login_opt_len = 32768; }, "extra data longer than its field"},
        {[](rvi_login2_opt* o) { o->login_opt_len = -1; }, "negative extra data length"},
    };
    for (const Bad& b : bad) {
        // Clearing the block for every row keeps one row's bad field from being the reason the
        // next row is refused.
        memset(opt.get(), 0, sizeof *opt);
        b.set(opt.get());
        EXPECT_EQ(rvi_login2(con_, a.c_str(), "SYSDBA", "pass word 9", opt.get()), RVSQL_ERROR) << b.why;
        EXPECT_EQ(diag_code(con_), RVI_ERR_PARAMETER_VALUE) << b.why;
    }
    EXPECT_EQ(rvi_login2(con_, a.c_str(), "SYSDBA", "pass word 9", nullptr), RVSQL_ERROR);

    // Protocol type 0 selects TCP again after a Unix-domain socket was chosen.
    memset(opt.get(), 0, sizeof *opt);
    con_->svc_set.inet_type = 4;
    ASSERT_EQ(rvi_login2(con_, a.c_str(), "SYSDBA", "pass word 9", opt.get()), RVSQL_SUCCESS)
        << diag_text(con_);
    EXPECT_EQ(con_->svr->port->vio.type, VIO_TYPE_TCP);
}

TEST_F(Login, NewPasswordWithoutAnEngineFailsTheLogin)
{
    Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    auto opt = std::make_unique<rvi_login2_opt>();
    memset(opt.get(), 0, sizeof *opt);
    // User and password are right, so the server accepts the login and it is the password change
    // that fails. The call must then undo the session as a whole: no logged-in flag, no port, and
    // no copy of the new password left on the connection.
    strcpy(opt->new_pwd, "new secret");
    const std::string a = addr(peer.port());
    EXPECT_EQ(rvi_login2(con_, a.c_str(), "SYSDBA", "pass word 9", opt.get()), RVSQL_ERROR);
    EXPECT_EQ(diag_code(con_), RVI_WARN_CHANGE_PASSWORD_FAILURE);
    EXPECT_EQ(con_->logged_in, 0);
    EXPECT_EQ(con_->new_pwd[0], '\0') << "the new password is not kept";
    EXPECT_EQ(con_->svr->port, nullptr);
}

TEST_F(Login, FailoverWalkLogsInThroughTheLibrarysOwnAttempt)
{
    // The first peer is held by pointer so that it can be shut down in the middle of the test. Its
    // port is noted beforehand for the check that the first login really went there.
    auto first = std::make_unique<Peer>(server(1));
    Peer second(server(1));
    ASSERT_TRUE(first->ok() && second.ok());
    const uint16_t first_port = first->port();
    service({addr(first_port), addr(second.port())});
    walk_settings(1);
    con_->svc_set.auto_reconnect = 1;
    ASSERT_EQ(login("svc"), RVSQL_SUCCESS) << diag_text(con_);
    ASSERT_EQ(con_->svr->key.port_no, first_port);
    // A session's generation grows with each login, so a higher value later proves that a new
    // session was set up and the old one not merely kept.
    const int64_t seq = con_->login_seq;
    // The primary goes away: the next request walks the list and lands on the second server.
    first.reset();
    // The request that discovers the loss is not repeated on the new server: it returns -1
    // although the connection has already moved. The caller has to send it again, and the second
    // alloc_over shows that this works.
    int32_t id = alloc_over(con_);
    EXPECT_EQ(id, -1) << "the request itself was not answered";
    EXPECT_EQ(con_->svr->key.port_no, second.port());
    EXPECT_GT(con_->login_seq, seq);
    EXPECT_GT(alloc_over(con_), 0);
}

} // namespace

}  // namespace rvi_t_login_walk_test

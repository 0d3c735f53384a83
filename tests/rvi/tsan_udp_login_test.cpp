// Reliable UDP as the transport of a connection: the service file chooses it (PROTOCOL_TYPE) and
// sets its transfer mode, idle limit, window and trace file; the login opens the port over it
// and every request of the first query travels over it to a peer that listens for UDP only.  A
// UDP port that never answers ends the login with the connect failure within the transport's
// five one-second polls.  Logout puts the connection's service settings back.

#include "comm/vioudp.h"
#include "crypto/cyt_lib.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_module.h"
#include "rvi_test_util.h"

#include "peer/peer_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

namespace rvi_t_tsan_udp_login_test { // own names: the test programs are unity builds

namespace {

bool have_crypto()
{
    return cyt_lib.handle != nullptr && cyt_lib.load_error == 0;
}

vioudp_conn* udp_of(rhcon con)
{
    const rvi_con* c = static_cast<const rvi_con*>(con);
    if (c->svr == nullptr || c->svr->port == nullptr || c->svr->port->vio.type != VIO_TYPE_UDP)
        return nullptr;
    return static_cast<vioudp_conn*>(c->svr->port->vio.udp);
}

std::string first_diag(srint2 type, rhandle h)
{
    srint4 code = 0;
    urbyte text[512] = {0};
    srint2 len = 0;
    if (rvi_get_diag_rec(type, h, 1, &code, text, sizeof text, &len) != RVSQL_SUCCESS)
        return "(no record)";
    return std::to_string(code) + " " + reinterpret_cast<const char*>(text);
}

// The module restarted from a service file of the test; a peer that takes reliable-UDP
// connections only (no TCP listener to fall back on).
class UdpLogin : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!have_crypto())
            GTEST_SKIP() << "libcrypto not loaded: no login";
        rvi::peer::peer_options o = peertest::base_options();
        o.tcp = false;
        o.udp = true;
        peer_ = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(peer_->ok());
        udp_port_ = rvi::peer::peer_udp_port(peer_->srv());
        ASSERT_NE(udp_port_, 0);
    }
    void TearDown() override
    {
        if (con_ != nullptr) {
            rvi_logout(con_);
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, con_), RVSQL_SUCCESS);
        }
        if (env_ != nullptr) {
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env_), RVSQL_SUCCESS);
        }
        peer_.reset();
        // The next test starts from the defaults, not from this test's settings.
        dir_.write("");
        rvitest::release_all();
        rvi_init();
    }
    // The service "udp" at the peer's UDP port, with the section's and the global lines given.
    void start(const std::string& section, const std::string& global = "")
    {
        dir_.write(global + "udp=(127.0.0.1:" + std::to_string(udp_port_) +
                   ")\n[udp]\nPROTOCOL_TYPE=(UDP)\n" + section);
        rvitest::release_all();
        ASSERT_EQ(rvi_init(), 0);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
    }
    srint2 login(const char* server = "udp") { return rvi_login(con_, server, "SYSDBA", "pass word 9"); }

    rvitest::SvcDir dir_;
    std::unique_ptr<peertest::Peer> peer_;
    uint16_t udp_port_ = 0;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

// The steps of examples/first_query.c, each checked: autocommit off, a table, a prepared
// INSERT with bound parameters run five times, commit, a prepared query with a bound
// parameter fetched into bound columns with one column read by get-data.
void first_query(rhcon con)
{
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_set_con_attr(con, RVSQL_ATTR_AUTOCOMMIT, (rpointer)0, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st), RVSQL_SUCCESS);
    ASSERT_GE(rvi_exec_direct(st, "DROP TABLE IF EXISTS t"), 0) << first_diag(RVSQL_HANDLE_STMT, st);
    ASSERT_GE(rvi_exec_direct(st, "CREATE TABLE t(id INTEGER, name VARCHAR(32))"), 0)
        << first_diag(RVSQL_HANDLE_STMT, st);
    srint4 id = 0;
    char name[33];
    slength name_len = RVSQL_NTS;
    ASSERT_GE(rvi_prepare(st, "INSERT INTO t VALUES (?, ?)"), 0) << first_diag(RVSQL_HANDLE_STMT, st);
    ASSERT_GE(rvi_bind_param(st, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 10, 0, &id, sizeof id,
                             nullptr),
              0);
    ASSERT_GE(rvi_bind_param(st, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 32, 0, name, sizeof name,
                             &name_len),
              0);
    const char* const names[] = {"apple", "pear", "plum", "quince", "cherry"};
    for (int i = 0; i < 5; ++i) {
        id = i + 1;
        snprintf(name, sizeof name, "%s", names[i]);
        ASSERT_GE(rvi_exec(st), 0) << first_diag(RVSQL_HANDLE_STMT, st);
    }
    ASSERT_GE(rvi_commit(con), 0) << first_diag(RVSQL_HANDLE_DBC, con);
    ASSERT_EQ(rvi_unbind_params(st), RVSQL_SUCCESS);

    srint4 low = 2, got_id = 0;
    ASSERT_GE(rvi_prepare(st, "SELECT id, name FROM t WHERE id > ? ORDER BY id"), 0);
    ASSERT_GE(rvi_bind_param(st, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 10, 0, &low, sizeof low,
                             nullptr),
              0);
    ASSERT_GE(rvi_exec(st), 0) << first_diag(RVSQL_HANDLE_STMT, st);
    ASSERT_GE(rvi_bind_col(st, 1, RVSQL_C_SLONG, &got_id, sizeof got_id, nullptr), 0);
    int rows = 0;
    for (;;) {
        ulength n = 0;
        srint2 rc = rvi_fetch(st, &n);
        if (rc == RVSQL_NO_DATA)
            break;
        ASSERT_GE(rc, 0) << first_diag(RVSQL_HANDLE_STMT, st);
        char text[33] = {0};
        slength ind = 0;
        ASSERT_GE(rvi_get_data(st, 2, RVSQL_C_CHAR, text, sizeof text, &ind), 0);
        EXPECT_EQ(got_id, low + 1 + rows);
        EXPECT_STREQ(text, names[low + rows]);
        ++rows;
    }
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st), RVSQL_SUCCESS);
    ASSERT_GE(rvi_commit(con), 0);
}

TEST_F(UdpLogin, FirstQueryInBothTransferModes)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE("UDP_MODE " + std::to_string(mode));
        start("UDP_MODE=(" + std::to_string(mode) + ")\n", "UDP_MAX_IDLE=(20)\nUDP_BTU_COUNT=(16)\n");
        EXPECT_EQ(rvi_mdl_get_udp_info()->client, 1);
        EXPECT_EQ(rvi::comm::udp_sys_state(rvi_mdl_get_udp_info()), VIOUDP_THD_NONE)
            << "no thread before a UDP login";
        ASSERT_GE(login(), 0) << first_diag(RVSQL_HANDLE_DBC, con_);
        const vioudp_conn* c = udp_of(con_);
        ASSERT_NE(c, nullptr) << "the session's port is a reliable-UDP port";
        EXPECT_EQ(c->sys, rvi_mdl_get_udp_info());
        EXPECT_EQ(c->mode, mode);
        EXPECT_EQ(c->max_idle, 20);
        EXPECT_EQ(c->btu_count, 16);
        EXPECT_EQ(c->trace_on, 0);
        EXPECT_EQ(rvi::comm::udp_sys_state(rvi_mdl_get_udp_info()), VIOUDP_THD_RUNNING)
            << "the first UDP login starts the detect thread";
        first_query(con_);
        ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
        EXPECT_EQ(udp_of(con_), nullptr) << "logout closes the port";
        // Every request reached the peer, the logout sends none.
        std::vector<rvi::peer::peer_cmd_rec> log = rvi::peer::peer_get_commands(peer_->srv());
        ASSERT_GE(log.size(), 10u);
        EXPECT_EQ(log.front().cmd, 200) << "CMD_STARTUP first";
        EXPECT_EQ(log[1].cmd, 1) << "then CMD_LOGIN";
        rvi::peer::peer_clear_commands(peer_->srv());
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, con_), RVSQL_SUCCESS);
        con_ = nullptr;
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env_), RVSQL_SUCCESS);
        env_ = nullptr;
        // Tear-down stops the running detect thread well within its bound.
        const auto t0 = std::chrono::steady_clock::now();
        rvitest::release_all();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3500));
    }
}

TEST_F(UdpLogin, IdleConnectionIsProbedAndStaysOpen)
{
    // Between requests the client's detect thread probes the peer once a second and the peer
    // answers; the connection stays usable.
    start("");
    ASSERT_GE(login(), 0) << first_diag(RVSQL_HANDLE_DBC, con_);
    vioudp_conn* c = udp_of(con_);
    ASSERT_NE(c, nullptr);
    vioudp_sys* sys = rvi_mdl_get_udp_info();
    auto answered = [&] {
        vioudp_enter(sys);
        const bool on = c->in_detect == 1 && c->probe_ack_tc != VIOUDP_NO_TICK;
        const uint32_t sent = c->probe_tc, ack = c->probe_ack_tc;
        vioudp_leave(sys);
        return on ? std::make_pair(sent, ack) : std::make_pair(0u, 0u);
    };
    const auto joined = answered();
    ASSERT_EQ(joined.first, joined.second) << "on the list since the login answer";
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    const auto later = answered();
    EXPECT_NE(later.first, joined.first) << "probes went out";
    EXPECT_NE(later.second, joined.second) << "and were answered";
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
    EXPECT_GE(rvi_exec_direct(st, "SELECT 1"), 0) << first_diag(RVSQL_HANDLE_STMT, st);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st), RVSQL_SUCCESS);
}

TEST_F(UdpLogin, TraceFileWhenTheServiceAsksForIt)
{
    const std::string dir = rvi_test::make_temp_dir("udptrace");
    ASSERT_FALSE(dir.empty());
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(dir); // the trace file is written to the working directory
    start("UDP_TRACE_MODE=(1)\n");
    const srint2 rc = login();
    const vioudp_conn* c = udp_of(con_);
    const bool traced = c != nullptr && c->trace_on == 1;
    if (rc >= 0) {
        EXPECT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    }
    std::filesystem::current_path(back);
    ASSERT_GE(rc, 0) << first_diag(RVSQL_HANDLE_DBC, con_);
    EXPECT_TRUE(traced);
    // One file, of the port that connected, with the agreed settings.
    int files = 0, agreed = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename().string().rfind("zvclient_udp_", 0) != 0)
            continue;
        ++files;
        std::ifstream f(e.path());
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        agreed += text.find("ENABLE_UDP=2, UDP_MAX_IDLE=15, UDP_BTU_COUNT=8") != std::string::npos;
    }
    EXPECT_EQ(files, 1);
    EXPECT_EQ(agreed, 1);
    std::filesystem::remove_all(dir);
}

TEST_F(UdpLogin, UnreachablePortEndsTheLoginWithinTheConnectPolls)
{
    // A UDP port that takes the connect request and never answers it.
    int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sin;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&sin), len), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&sin), &len), 0);
    const std::string server = "127.0.0.1:" + std::to_string(ntohs(sin.sin_port));
    start("", "PROTOCOL_TYPE=(UDP)\n");

    const auto t0 = std::chrono::steady_clock::now();
    const srint2 rc = login(server.c_str());
    const auto took = std::chrono::steady_clock::now() - t0;
    close(silent);
    EXPECT_EQ(rc, RVSQL_ERROR);
    srint4 code = 0;
    urbyte text[512] = {0};
    srint2 tl = 0;
    ASSERT_EQ(rvi_get_diag_rec(RVSQL_HANDLE_DBC, con_, 1, &code, text, sizeof text, &tl), RVSQL_SUCCESS);
    EXPECT_EQ(code, -70028) << text;
    // Five polls of one second each, then the failure.
    EXPECT_GE(took, std::chrono::milliseconds(4500));
    EXPECT_LT(took, std::chrono::milliseconds(8000));
}

TEST_F(UdpLogin, LogoutPutsTheServiceSettingsBack)
{
    // Service a sets language, code page, time zone and the walk's cycles; service b only its
    // connect time-out.  Both are reached over UDP.
    // The language and code page the section names differ from the ones the system gives.
    const bool cn = rvi_mdl_get_langid() != 0;
    const bool gbk = rvi_mdl_get_local_coding() != 2;
    const std::string addr = "(127.0.0.1:" + std::to_string(udp_port_) + ")\n";
    start(std::string("LANGUAGE=(") + (cn ? "CN" : "EN") + ")\nCHAR_CODE=(" + (gbk ? "PG_GBK" : "PG_UTF8") +
              ")\nTIME_ZONE=(300)\nSWITCH_TIMES=(3)\n",
          "b=" + addr + "[b]\nPROTOCOL_TYPE=(UDP)\nCONNECT_TIMEOUT=(7000)\n");
    rvi_con* c = static_cast<rvi_con*>(con_);
    const auto cnvt0 = c->cnvt;
    const rvi_svc_set set0 = c->svc_set;
    ASSERT_NE(set0.switch_times, 3);
    ASSERT_NE(set0.connect_timeout, 7000);

    ASSERT_GE(login("udp"), 0) << first_diag(RVSQL_HANDLE_DBC, con_);
    EXPECT_EQ(c->cnvt.lang, cn ? 0 : 1) << "the section's language";
    EXPECT_EQ(c->cnvt.date_lang, cn ? 0 : 1);
    EXPECT_NE(c->cnvt.client_code, cnvt0.client_code) << "the section's code page";
    EXPECT_EQ(c->cnvt.client_code, c->svc_set.local_coding);
    EXPECT_EQ(c->svc_set.tz, 300);
    EXPECT_EQ(c->svc_set.switch_times, 3);
    ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);

    // Back to a new connection's settings.
    EXPECT_EQ(c->cnvt.lang, cnvt0.lang);
    EXPECT_EQ(c->cnvt.date_lang, cnvt0.date_lang);
    EXPECT_EQ(c->cnvt.client_code, cnvt0.client_code);
    EXPECT_EQ(c->cnvt.svr_code, 0);
    EXPECT_EQ(c->svc_set.tz, set0.tz);
    EXPECT_EQ(c->svc_set.switch_times, set0.switch_times);
    EXPECT_EQ(c->svc_set.inet_type, set0.inet_type);
    EXPECT_EQ(c->svr->key.port_no, 5236);

    ASSERT_GE(login("b"), 0) << first_diag(RVSQL_HANDLE_DBC, con_);
    EXPECT_EQ(c->svc_set.connect_timeout, 7000) << "b's own setting";
    EXPECT_EQ(c->svc_set.switch_times, set0.switch_times) << "nothing of a";
    EXPECT_EQ(c->svc_set.tz, set0.tz);
    EXPECT_EQ(c->cnvt.lang, cnvt0.lang);
    EXPECT_EQ(c->cnvt.client_code, cnvt0.client_code);
    ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    EXPECT_EQ(c->svc_set.connect_timeout, set0.connect_timeout);
}

} // namespace

}  // namespace rvi_t_tsan_udp_login_test

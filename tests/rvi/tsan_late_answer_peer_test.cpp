// An answer that comes later than the port's receive time-out, over every transport a session
// can use: TCP, TLS (the whole connection, or a handshake then plain frames), TLCP (over the
// stand-in libgmssl of the transport tests), reliable UDP in both transfer modes, and the Unix
// socket file.  The session waits for it, the statement succeeds, the open transaction survives
// and its commit reaches the server with every row.  TCP detection runs with the scaled-down
// time constants of its tests (port time-outs of 100 ms), so that an answer one second late
// waits out several of them; reliable UDP keeps its own waits (at least 3 s), so its answer
// comes 3.5 s late; the socket file's reads have no time-out at all.  The same with the real time-outs in processes of their own is the slow
// test slow_late_answer_process_test.cpp.  Run under ThreadSanitizer too.

#include "peer/peer_client.h"
#include "peer/tls_peer_certs.h"
#include "rvi/rvi_con.h"
#include "rvi_test_util.h"
#include "support/first_code.h"
#include "tcp_detect_util.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace rvi_t_tsan_late_answer_peer_test { // own names: the test programs are unity builds

namespace {

using Clock = std::chrono::steady_clock;
using rvi_test::first_code;

enum class Road { tcp, tls_whole, tls_handshake, tlcp, udp_single, udp_windowed, unix_socket };

struct Case {
    const char* name;
    Road road;
};
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

bool is_udp(Road r)
{
    return r == Road::udp_single || r == Road::udp_windowed;
}
bool is_tls(Road r)
{
    return r == Road::tls_whole || r == Road::tls_handshake || r == Road::tlcp;
}
// A road whose reads time out and ask TCP detection: the socket file's transport sets no
// time-outs (its reads wait on), reliable UDP has its own waits.
bool detected(Road r)
{
    return !is_udp(r) && r != Road::unix_socket;
}

// The second INSERT: startup 1, login 2, statement 3, CREATE 4, INSERT 5, INSERT 6.
constexpr int kLateRequest = 6;

class LateAnswer : public ::testing::TestWithParam<Case> {
  protected:
    Road road() const { return GetParam().road; }
    int late_ms() const { return is_udp(road()) ? 3500 : 1000; }

    void SetUp() override
    {
        if (!detecttest::have_crypto())
            GTEST_SKIP() << "libcrypto not loaded: no login";
        std::string why = road() == Road::tlcp    ? tlspeer::TlcpSetup::get().why
                          : is_tls(road())        ? tlspeer::unavailable()
                                                  : std::string();
        if (!why.empty())
            GTEST_SKIP() << why;
        if (road() == Road::tlcp) {
            // The library started again as an application started with ZV_HOME naming the
            // stand-in's home would be.
            setenv("ZV_HOME", tlspeer::TlcpSetup::get().home.c_str(), 1);
            rvitest::release_all();
            ASSERT_EQ(rvi_init(), 0);
            unsetenv("ZV_HOME");
            restarted_ = true;
        }
        scope_ = std::make_unique<detecttest::Scope>(0, false);

        rvi::peer::peer_options o = peertest::base_options();
        rvi::peer::peer_fault f;
        std::string err;
        ASSERT_EQ(rvi::peer::peer_fault_parse("late@" + std::to_string(kLateRequest) + ":" +
                                                  std::to_string(late_ms()),
                                              &f, &err),
                  0)
            << err;
        switch (road()) {
        case Road::tls_whole:
        case Road::tls_handshake:
            o = tlspeer::options(road() == Road::tls_whole ? 1 : 2);
            break;
        case Road::udp_single:
        case Road::udp_windowed:
            o.tcp = false;
            o.udp = true;
            break;
        case Road::unix_socket:
            dir_ = rvi_test::make_temp_dir("late_unix");
            o.tcp = false;
            o.unix_path = dir_ + "/peer.sock";
            break;
        default:
            break;
        }
        o.faults.push_back(f);
        if (road() == Road::tlcp)
            peer_ = tlspeer::tlcp_peer(o);
        else
            peer_ = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(peer_->ok());
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        for (rhcon c : {con_, count_con_}) {
            if (c == nullptr)
                continue;
            rvi_logout(c);
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, c), RVSQL_SUCCESS);
        }
        if (env_ != nullptr)
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env_), RVSQL_SUCCESS);
        scope_.reset();
        peer_.reset();
        if (restarted_) {
            // The next test starts from a library that found no TLCP library.
            rvitest::release_all();
            rvi_init();
        }
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    std::string server_text()
    {
        if (road() == Road::unix_socket)
            return rvi::peer::peer_unix_path(peer_->srv());
        const uint16_t port = is_udp(road()) ? rvi::peer::peer_udp_port(peer_->srv()) : peer_->port();
        return "127.0.0.1:" + std::to_string(port);
    }
    // A connection logged in over the road's transport.
    rhcon login()
    {
        rhcon c = nullptr;
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &c), RVSQL_SUCCESS);
        if (c == nullptr)
            return nullptr;
        const srint4 protocol = road() == Road::unix_socket ? 4 : is_udp(road()) ? 1 : 0;
        EXPECT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_PROTOCOL_TYPE, reinterpret_cast<rpointer>(protocol), 0),
                  RVSQL_SUCCESS);
        if (is_udp(road()))
            EXPECT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_UDP_MODE,
                                       reinterpret_cast<rpointer>(road() == Road::udp_single ? 1 : 2), 0),
                      RVSQL_SUCCESS);
        const char* user = "SYSDBA";
        const char* pwd = "pass word 9";
        if (is_tls(road())) {
            user = tlspeer::kUser;
            pwd = tlspeer::kPassword;
            const std::string& dir = road() == Road::tlcp ? tlspeer::tlcp_user_dir() : tlspeer::user_dir();
            EXPECT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_SSL_PATH, const_cast<char*>(dir.c_str()), RVSQL_NTS),
                      RVSQL_SUCCESS);
            if (road() == Road::tlcp)
                EXPECT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_SSL_PWD, const_cast<char*>(tlspeer::kKeyPassword),
                                           RVSQL_NTS),
                          RVSQL_SUCCESS);
        }
        EXPECT_EQ(rvi_login(c, server_text().c_str(), user, pwd), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_DBC, c);
        return c;
    }

    std::string dir_;
    bool restarted_ = false;
    std::unique_ptr<detecttest::Scope> scope_;
    std::unique_ptr<peertest::Peer> peer_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    rhcon count_con_ = nullptr;
};

TEST_P(LateAnswer, TheSessionWaitsAndTheTransactionCommits)
{
    con_ = login();
    ASSERT_NE(con_, nullptr);
    const comm_port* port = static_cast<rvi_con*>(con_)->svr->port;
    ASSERT_NE(port, nullptr);
    if (detected(road()))
        EXPECT_EQ(port->vio.recv_limit, detecttest::fast_times()->port_timeout_ms) << "the login's time-outs";
    else if (road() == Road::unix_socket)
        EXPECT_EQ(port->vio.recv_limit, 0u) << "the socket file's reads have no time-out";
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st, "CREATE TABLE late_t(a INTEGER)"), RVSQL_SUCCESS)
        << first_code(RVSQL_HANDLE_STMT, st);
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st, "INSERT INTO late_t VALUES (1)"), RVSQL_SUCCESS)
        << first_code(RVSQL_HANDLE_STMT, st);

    const uint64_t probes = rvi::tcp_detect::stats_for_test().probes;
    const auto t0 = Clock::now();
    EXPECT_EQ(rvi_exec_direct(st, "INSERT INTO late_t VALUES (2)"), RVSQL_SUCCESS)
        << first_code(RVSQL_HANDLE_STMT, st);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GE(waited, late_ms() - 50) << "the late answer was the one to this request";
    if (detected(road()))
        EXPECT_GT(rvi::tcp_detect::stats_for_test().probes, probes)
            << "the reads timed out and the server was found alive";
    EXPECT_EQ(static_cast<rvi_con*>(con_)->port_alive, 1) << "the session was kept";

    EXPECT_EQ(rvi_exec_direct(st, "INSERT INTO late_t VALUES (3)"), RVSQL_SUCCESS)
        << first_code(RVSQL_HANDLE_STMT, st);
    EXPECT_EQ(rvi_commit(con_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con_);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st), RVSQL_SUCCESS);

    // What the server holds, read by a session of its own.
    count_con_ = login();
    ASSERT_NE(count_con_, nullptr);
    rhstmt cs = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, count_con_, &cs), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(cs, "SELECT count(*) FROM late_t"), RVSQL_SUCCESS)
        << first_code(RVSQL_HANDLE_STMT, cs);
    srint4 rows = -1;
    ASSERT_EQ(rvi_fetch(cs, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_get_data(cs, 1, RVSQL_C_SLONG, &rows, 0, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(rows, 3) << "every row of the transaction committed";
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, cs), RVSQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Transports, LateAnswer,
                         ::testing::Values(Case{"tcp", Road::tcp}, Case{"tls_whole", Road::tls_whole},
                                           Case{"tls_handshake", Road::tls_handshake}, Case{"tlcp", Road::tlcp},
                                           Case{"udp_single", Road::udp_single},
                                           Case{"udp_windowed", Road::udp_windowed},
                                           Case{"unix_socket", Road::unix_socket}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace

} // namespace rvi_t_tsan_late_answer_peer_test

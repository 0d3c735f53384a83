// A move never lowers the transport security of the session it replaces.  Servers of one
// service whose startup answers ask for TLS over the whole connection (mode 1), a TLS handshake
// then plain frames (mode 2) or nothing (0): once a login put a session in force, a failover,
// a redirect and a standby refuse a server that offers less, before any login request goes
// there, with a record naming the server and both transports, and the walk goes on to a server
// that keeps the level; a server that offers more is taken.  The first login itself takes what
// the server answers.  Skipped where libssl or the openssl command is missing.

#include "peer/tls_peer_certs.h"
#include "rvi.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_con.h"
#include "rvi_test_util.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace rvi_t_tls_move_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::first_code;
using rvi_test::first_text;

std::string addr(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

class TlsMove : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const std::string why = tlspeer::unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
    }
    void TearDown() override
    {
        if (st_ != nullptr)
            rvi_free_handle(RVSQL_HANDLE_STMT, st_);
        h_.close();
        peers_.clear();
        if (restarted_) {
            // The next test starts from the defaults, not from this test's service file.
            svc_.write("");
            rvitest::release_all();
            rvi_init();
        }
    }
    // A peer asking for the TLS mode, in the server mode given (1 primary, 0 normal, 2 standby).
    peertest::Peer& start(uint8_t tls, uint16_t server_mode, const std::string& fault = "")
    {
        rvi::peer::peer_options o = tlspeer::options(tls);
        o.server_mode = server_mode;
        if (!fault.empty()) {
            rvi::peer::peer_fault f;
            std::string err;
            EXPECT_EQ(rvi::peer::peer_fault_parse(fault, &f, &err), 0) << err;
            o.faults.push_back(f);
        }
        peers_.push_back(std::make_unique<peertest::Peer>(o));
        EXPECT_TRUE(peers_.back()->ok());
        return *peers_.back();
    }
    // The service "mv" of the peers in the order given (all started, in their order, when none
    // is given), walked once from the first with LOGIN_MODE 0 (the primary rated 0, normal
    // servers 3), failing over on a lost session; the library started again from that file and
    // the handles made.
    void service(std::vector<peertest::Peer*> order = {})
    {
        if (order.empty())
            for (const auto& p : peers_)
                order.push_back(p.get());
        std::string list;
        for (const peertest::Peer* p : order)
            list += (list.empty() ? "" : ",") + addr(p->port());
        svc_.write("mv=(" + list +
                   ")\n[mv]\nLOGIN_MODE=(0)\nEP_SELECTION=(1)\nSWITCH_TIMES=(1)\nAUTO_RECONNECT=(1)\n");
        restarted_ = true;
        rvitest::release_all();
        ASSERT_EQ(rvi_init(), 0);
        open();
    }
    void open()
    {
        ASSERT_TRUE(h_.open());
        const std::string& dir = tlspeer::user_dir();
        ASSERT_EQ(rvi_set_con_attr(h_.con, RVSQL_ATTR_SSL_PATH, const_cast<char*>(dir.c_str()), RVSQL_NTS),
                  RVSQL_SUCCESS);
    }
    srint2 login(const std::string& server) { return rvi_login(h_.con, server.c_str(), tlspeer::kUser, tlspeer::kPassword); }
    rvi_con* con() { return static_cast<rvi_con*>(h_.con); }
    // Whether a login request reached the peer.
    static bool logged_in_at(peertest::Peer& p)
    {
        for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(p.srv()))
            if (r.cmd == CMD_LOGIN)
                return true;
        return false;
    }
    // Every record of the connection, "code text" a line each.
    std::string con_records()
    {
        std::string out;
        for (srint2 n = 1;; ++n) {
            srint4 native = 0;
            urbyte text[512] = {0};
            srint2 len = 0;
            if (rvi_get_diag_rec(RVSQL_HANDLE_DBC, h_.con, n, &native, text, sizeof text, &len) != RVSQL_SUCCESS)
                return out;
            out += std::to_string(native) + " " + reinterpret_cast<const char*>(text) + "\n";
        }
    }
    // The session runs on p over the transport of its mode, and carries a statement there.
    void works_on(peertest::Peer& p, uint8_t tls)
    {
        ASSERT_NE(con()->svr->port, nullptr);
        EXPECT_EQ(con()->svr->key.port_no, p.port());
        EXPECT_EQ(con()->svr->key.ssl_mode, tls);
        EXPECT_EQ(con()->svr->port->vio.type, tls == 1 ? VIO_TYPE_SSL : VIO_TYPE_TCP);
        const uint64_t before = rvi::peer::peer_get_stats(p.srv()).requests;
        rhstmt st = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, h_.con, &st), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_exec_direct(st, "CREATE TABLE moved(a INTEGER)"), RVSQL_SUCCESS)
            << first_text(RVSQL_HANDLE_STMT, st);
        rvi_free_handle(RVSQL_HANDLE_STMT, st);
        EXPECT_GT(rvi::peer::peer_get_stats(p.srv()).requests, before);
    }

    rvitest::EnvCon h_;
    rvitest::SvcDir svc_;
    bool restarted_ = false;
    std::vector<std::unique_ptr<peertest::Peer>> peers_;
    rhstmt st_ = nullptr;
};

struct FailoverCase {
    const char* name;
    std::vector<uint8_t> tls; // the TLS mode of each server; the first is logged in to, then lost
    int refused;              // the server refused for its transport (-1 none)
    int on;                   // where the session goes on (-1: nowhere, the move fails)
};
void PrintTo(const FailoverCase& c, std::ostream* os)
{
    *os << c.name;
}

class TlsFailoverMove : public TlsMove, public ::testing::WithParamInterface<FailoverCase> {};

// The first server, the primary, goes away under the session; the walk tries the others in
// their order.
TEST_P(TlsFailoverMove, TheWalkRefusesAServerThatOffersLess)
{
    const FailoverCase& c = GetParam();
    for (size_t i = 0; i < c.tls.size(); ++i)
        start(c.tls[i], i == 0 ? 1 : 0);
    service();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(login("mv"), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, h_.con);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, h_.con, &st_), RVSQL_SUCCESS);
    works_on(*peers_[0], c.tls[0]);
    peers_[0].reset();

    EXPECT_EQ(rvi_exec_direct(st_, "SELECT 42"), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st_), c.on >= 0 ? RVI_ERR_SWITCHED : RVI_ERR_SWITCH_FAILED)
        << first_text(RVSQL_HANDLE_STMT, st_);
    const std::string records = con_records();
    if (c.refused >= 0) {
        peertest::Peer& r = *peers_[static_cast<size_t>(c.refused)];
        EXPECT_FALSE(logged_in_at(r)) << "no login request went to the server that offers less";
        EXPECT_EQ(rvi::peer::peer_get_stats(r.srv()).connections, 1u) << "its startup answer was read";
        const std::string want = "-70019 Server " + addr(r.port()) + " refused: it offers ";
        EXPECT_NE(records.find(want), std::string::npos) << records;
        EXPECT_NE(records.find(c.tls[0] == 1 ? "less than the session's TLS\n"
                                             : "less than the session's a TLS handshake, then plain frames\n"),
                  std::string::npos)
            << records;
    } else {
        EXPECT_EQ(records.find("refused"), std::string::npos) << records;
    }
    if (c.on >= 0)
        works_on(*peers_[static_cast<size_t>(c.on)], c.tls[static_cast<size_t>(c.on)]);
}

const FailoverCase kFailovers[] = {
    {"whole_tls_passes_a_plain_server", {1, 0, 1}, 1, 2},
    {"whole_tls_passes_a_handshake_only_server", {1, 2, 1}, 1, 2},
    {"handshake_only_passes_a_plain_server", {2, 0, 2}, 1, 2},
    {"whole_tls_with_only_a_plain_server_left", {1, 0}, 1, -1},
    {"handshake_only_moves_up_to_whole_tls", {2, 1}, -1, 1},
    {"plain_moves_up_to_tls", {0, 1}, -1, 1},
    {"plain_moves_to_plain", {0, 0}, -1, 1},
};

INSTANTIATE_TEST_SUITE_P(Levels, TlsFailoverMove, ::testing::ValuesIn(kFailovers),
                         [](const ::testing::TestParamInfo<FailoverCase>& i) { return std::string(i.param.name); });

// A move up raises what later moves must keep: from a plain first server to a TLS one, and
// from there the plain third is refused.
TEST_F(TlsMove, AMoveUpRaisesTheLevelLaterMovesKeep)
{
    start(0, 1);
    start(1, 1); // a primary too: rated 0, the walk ends there
    start(0, 0);
    service();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(login("mv"), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, h_.con);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, h_.con, &st_), RVSQL_SUCCESS);
    peers_[0].reset();
    EXPECT_EQ(rvi_exec_direct(st_, "SELECT 1"), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st_), RVI_ERR_SWITCHED);
    works_on(*peers_[1], 1);
    EXPECT_FALSE(logged_in_at(*peers_[2])) << "the walk ended on the TLS server's rating";
    // A statement of the new session meets its loss.
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, h_.con, &st), RVSQL_SUCCESS);
    peers_[1].reset();
    EXPECT_EQ(rvi_exec_direct(st, "SELECT 2"), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st), RVI_ERR_SWITCH_FAILED) << first_text(RVSQL_HANDLE_STMT, st);
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    EXPECT_FALSE(logged_in_at(*peers_[2]));
    EXPECT_NE(con_records().find("-70019 Server " + addr(peers_[2]->port()) +
                                 " refused: it offers no TLS, less than the session's TLS"),
              std::string::npos)
        << con_records();
}

// A SWITCH notice names a plain server: the redirect refuses it, the call that met it says so,
// and the next call's walk goes back to a TLS server.
TEST_F(TlsMove, ARedirectToAServerThatOffersLessIsRefused)
{
    peertest::Peer& b = start(0, 0);
    const uint16_t b_port = b.port();
    peertest::Peer& a = start(1, 1, "switch@4:" + addr(b_port)); // request 4: the first execution
    peertest::Peer& c = start(1, 0);
    service({&a, &b, &c});
    if (HasFatalFailure())
        return;
    ASSERT_EQ(login("mv"), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, h_.con);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, h_.con, &st_), RVSQL_SUCCESS); // request 3
    EXPECT_EQ(rvi_exec_direct(st_, "SELECT 1"), RVSQL_SUCCESS);                 // request 4
    rvi_close_cursor(st_);
    EXPECT_EQ(rvi_exec_direct(st_, "SELECT 42"), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st_), RVI_ERR_NETWORK) << first_text(RVSQL_HANDLE_STMT, st_);
    EXPECT_FALSE(logged_in_at(b));
    EXPECT_EQ(rvi::peer::peer_get_stats(b.srv()).connections, 1u);
    EXPECT_NE(con_records().find("-70019 Server " + addr(b_port) + " refused: it offers no TLS"),
              std::string::npos)
        << con_records();
    // The session it left is gone: the next call walks (A gone meanwhile, B refused again) to C,
    // which keeps TLS, and answers the move (-70065, the refusal beside it); the one after it
    // goes on there.
    const uint16_t c_port = c.port();
    for (auto& p : peers_)
        if (p.get() == &a)
            p.reset();
    rhstmt st = nullptr;
    EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, h_.con, &st), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, h_.con), RVI_ERR_NETWORK) << con_records();
    EXPECT_NE(con_records().find("-70065 "), std::string::npos) << con_records();
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, h_.con, &st), RVSQL_SUCCESS) << con_records();
    EXPECT_EQ(rvi_exec_direct(st, "CREATE TABLE after_walk(a INTEGER)"), RVSQL_SUCCESS)
        << first_text(RVSQL_HANDLE_STMT, st);
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    EXPECT_EQ(con()->svr->port->vio.type, VIO_TYPE_SSL);
    EXPECT_EQ(con()->svr->key.port_no, c_port);
    EXPECT_FALSE(logged_in_at(b));
}

struct StandbyCase {
    const char* name;
    uint8_t primary, standby; // TLS modes
    bool opened;
};
void PrintTo(const StandbyCase& c, std::ostream* os)
{
    *os << c.name;
}

class TlsStandby : public TlsMove, public ::testing::WithParamInterface<StandbyCase> {};

// Read/write separation: the standby named by the first login's answer keeps its primary's
// level or is refused, the connection going on with the primary alone and a record saying why.
TEST_P(TlsStandby, TheStandbyKeepsItsPrimarysLevel)
{
    const StandbyCase& c = GetParam();
    peertest::Peer& standby = start(c.standby, 2);
    rvi::peer::peer_options o = tlspeer::options(c.primary);
    o.server_mode = 1;
    o.standby_host = "127.0.0.1";
    o.standby_port = standby.port();
    peers_.push_back(std::make_unique<peertest::Peer>(o));
    ASSERT_TRUE(peers_.back()->ok());
    open();
    ASSERT_EQ(rvi_set_con_attr(h_.con, RVSQL_ATTR_RW_SEPARATE, reinterpret_cast<rpointer>(1), 0), RVSQL_SUCCESS);
    const srint2 rc = login(addr(peers_.back()->port()));
    EXPECT_EQ(rc, c.opened ? RVSQL_SUCCESS : RVSQL_SUCCESS_WITH_INFO) << con_records();
    EXPECT_EQ(con()->rw_active, c.opened ? 1 : 0);
    EXPECT_EQ(logged_in_at(standby), c.opened);
    if (!c.opened)
        EXPECT_NE(con_records().find("-70019 Standby " + addr(standby.port()) + " refused: it offers "),
                  std::string::npos)
            << con_records();
    works_on(*peers_.back(), c.primary);
}

const StandbyCase kStandbys[] = {
    {"whole_tls_refuses_a_plain_standby", 1, 0, false},
    {"whole_tls_refuses_a_handshake_only_standby", 1, 2, false},
    {"handshake_only_refuses_a_plain_standby", 2, 0, false},
    {"handshake_only_takes_a_whole_tls_standby", 2, 1, true},
    {"whole_tls_takes_a_whole_tls_standby", 1, 1, true},
    {"plain_takes_a_plain_standby", 0, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Levels, TlsStandby, ::testing::ValuesIn(kStandbys),
                         [](const ::testing::TestParamInfo<StandbyCase>& i) { return std::string(i.param.name); });

} // namespace

} // namespace rvi_t_tls_move_peer_test

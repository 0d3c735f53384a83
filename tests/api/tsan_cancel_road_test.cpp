// The cancel of a running statement from a second thread, over each transport a session can
// use: the cancel's own connection reaches the server the way the session does (a peer that
// listens on a Unix-domain socket only, or takes reliable UDP only, has no TCP port to fall
// back on; a peer that asks for TLS gets it, with the certificates of the session, also from
// the standby of a read/write-separating connection), the server stops the statement, and the
// first call returns the cancelled error long before the statement's own time limit.  On a
// read/write-separating connection the cancel goes to the server the request is on, which is
// not always the one the next request would go to, and a cancelled read is not sent again.

#include "login_fixture.h"
#include "peer/tls_peer_certs.h"
#include "support/deadline_thread.h"
#include "support/first_code.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

namespace rvi_t_tsan_cancel_road_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using rvi_test::wait_for;
using Clock = std::chrono::steady_clock;

constexpr int32_t kPeerCancelled = -6815;
constexpr uint16_t kPrepare = 5;
constexpr std::chrono::seconds kLimit(30);
// Runs until the peer stops it: its time limit (20 s, well within kLimit) or a cancel.
constexpr const char* kSlowQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
// The same on the primary only: the standby has no table only_primary.
constexpr const char* kSlowPrimaryQuery = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                          "SELECT count(*) FROM c, only_primary";

// rw_resent: a read/write-separating connection whose reads go to the standby; the standby
// fails the query (its table is the primary's alone), the exchange sends it again to the
// primary, and the cancel must reach it there while the next request's target is the standby.
enum class Road { tcp, unix_socket, udp, tls_whole, tls_handshake, tls_standby, rw_resent };

bool is_tls(Road r)
{
    return r == Road::tls_whole || r == Road::tls_handshake || r == Road::tls_standby;
}
bool is_rw(Road r)
{
    return r == Road::tls_standby || r == Road::rw_resent;
}

struct Case {
    const char* name;
    Road road;
};
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

using rvi_test::first_code;

class CancelRoad : public apitest::LoggedIn, public ::testing::WithParamInterface<Case> {
  protected:
    Road road() const { return GetParam().road; }
    static void cancellable(rvi::peer::peer_options* o)
    {
        o->session_ids = true;      // a cancel names the session
        o->stmt_timeout_ms = 20000; // the slow query's own end, long after any cancel
    }
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        switch (road()) {
        case Road::unix_socket: {
            dir_ = rvi_test::make_temp_dir("cancel_road");
            if (dir_.empty())
                ADD_FAILURE() << "no temporary directory";
            o.tcp = false;
            o.unix_path = dir_ + "/peer.sock";
            break;
        }
        case Road::udp:
            o.tcp = false;
            o.udp = true;
            break;
        case Road::tls_whole:
        case Road::tls_handshake:
            o = tlspeer::options(road() == Road::tls_whole ? 1 : 2);
            break;
        case Road::tls_standby: {
            // The query runs on the standby, whose TLS login took the primary's certificates.
            rvi::peer::peer_options so = tlspeer::options(1);
            so.server_mode = 2;
            cancellable(&so);
            standby_ = std::make_unique<peertest::Peer>(so);
            o = tlspeer::options(1);
            o.server_mode = 1;
            o.standby_host = "127.0.0.1";
            o.standby_port = standby_->ok() ? standby_->port() : 0;
            cancellable(&o);
            return o;
        }
        case Road::rw_resent: {
            rvi::peer::peer_options so = peertest::base_options();
            so.server_mode = 2;
            cancellable(&so);
            standby_ = std::make_unique<peertest::Peer>(so);
            o.server_mode = 1;
            o.standby_host = "127.0.0.1";
            o.standby_port = standby_->ok() ? standby_->port() : 0;
            break;
        }
        default:
            break;
        }
        cancellable(&o);
        return o;
    }
    std::string server_text() override
    {
        switch (road()) {
        case Road::unix_socket:
            return rvi::peer::peer_unix_path(peer_->srv());
        case Road::udp:
            return "127.0.0.1:" + std::to_string(rvi::peer::peer_udp_port(peer_->srv()));
        default:
            return LoggedIn::server_text();
        }
    }
    const char* user() const override { return is_tls(road()) ? tlspeer::kUser : LoggedIn::user(); }
    const char* password() const override { return is_tls(road()) ? tlspeer::kPassword : LoggedIn::password(); }
    void before_login() override
    {
        const srint4 protocol = road() == Road::unix_socket ? 4 : road() == Road::udp ? 1 : 0;
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_PROTOCOL_TYPE, reinterpret_cast<rpointer>(protocol), 0),
                  RVSQL_SUCCESS);
        if (road() == Road::udp)
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_UDP_MODE, reinterpret_cast<rpointer>(1), 0),
                      RVSQL_SUCCESS);
        if (is_tls(road())) {
            const std::string& dir = tlspeer::user_dir();
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_SSL_PATH, const_cast<char*>(dir.c_str()), RVSQL_NTS),
                      RVSQL_SUCCESS);
        }
        if (road() == Road::rw_resent) {
            // The primary's own table, made through a plain session of its own.
            rhcon c = nullptr;
            rhstmt s = nullptr;
            ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &c), RVSQL_SUCCESS);
            const std::string server = "127.0.0.1:" + std::to_string(peer_->port());
            ASSERT_EQ(rvi_login(c, server.c_str(), user(), password()), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, c, &s), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_exec_direct(s, "CREATE TABLE only_primary(a INTEGER)"), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_exec_direct(s, "INSERT INTO only_primary VALUES(1)"), RVSQL_SUCCESS);
            rvi_free_handle(RVSQL_HANDLE_STMT, s);
            rvi_logout(c);
            rvi_free_handle(RVSQL_HANDLE_DBC, c);
        }
        if (is_rw(road())) {
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_RW_SEPARATE, reinterpret_cast<rpointer>(1), 0),
                      RVSQL_SUCCESS);
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_RW_PERCENT, reinterpret_cast<rpointer>(0), 0),
                      RVSQL_SUCCESS); // every read on the standby
        }
    }
    void SetUp() override
    {
        const std::string why = is_tls(road()) ? tlspeer::unavailable() : std::string();
        if (!why.empty())
            GTEST_SKIP() << why;
        LoggedIn::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            conn_no_ = stats().connections;
    }
    void TearDown() override
    {
        LoggedIn::TearDown();
        peer_.reset();
        standby_.reset();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    // The server that runs the query, and the other one of a read/write-separating connection.
    peertest::Peer& serving() { return road() == Road::tls_standby ? *standby_ : *peer_; }
    peertest::Peer* other() { return road() == Road::tls_standby ? peer_.get() : standby_.get(); }
    rvi::peer::peer_stats stats() { return rvi::peer::peer_get_stats(serving().srv()); }
    size_t prepares_on(peertest::Peer* p)
    {
        size_t n = 0;
        if (p != nullptr)
            for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(p->srv()))
                n += r.cmd == kPrepare ? 1 : 0;
        return n;
    }

    std::string dir_;
    std::unique_ptr<peertest::Peer> standby_;
    uint64_t conn_no_ = 0; // the server's connections after the login
};

TEST_P(CancelRoad, TheCancelReachesTheServerByTheSessionsTransport)
{
    const uint64_t before = stats().requests;
    const size_t other_before = prepares_on(other());
    std::atomic<bool> done{false};
    srint2 rc = -99;
    DeadlineThread running([&] {
        rc = rvi_exec_direct(st_, road() == Road::rw_resent ? kSlowPrimaryQuery : kSlowQuery);
        done.store(true);
    });
    ASSERT_TRUE(wait_for([&] { return stats().requests > before; }, kLimit))
        << "the query never reached the peer";
    // A cancel that arrives before the peer began the request is ignored by it: it is repeated
    // while the query still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    int cancels = 0;
    srint2 cancel_rc = RVSQL_SUCCESS;
    int32_t cancel_code = 0;
    do {
        cancel_rc = rvi_cancel(st_);
        ++cancels;
        if (cancel_rc != RVSQL_SUCCESS) {
            cancel_code = first_code(RVSQL_HANDLE_STMT, st_);
            break;
        }
    } while (!wait_for([&] { return done.load(); }, std::chrono::seconds(2)) && Clock::now() < deadline);
    running.join(kLimit);
    EXPECT_EQ(cancel_rc, RVSQL_SUCCESS) << "cancel failed with " << cancel_code;
    EXPECT_EQ(rc, RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st_), kPeerCancelled) << "the query ran to its own end";
    // A cancelled read on the standby is not sent again to the primary; the read the standby
    // failed was sent there once, before the cancel.
    if (is_rw(road()))
        EXPECT_EQ(prepares_on(other()) - other_before, road() == Road::rw_resent ? 1u : 0u);

    // The server stopped the query; each cancel was one call on a connection of its own, which
    // the server took.
    int calls = 0, runs = 0;
    for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(serving().srv())) {
        if (r.cmd != kPrepare)
            continue;
        if (r.conn == conn_no_) {
            ++runs;
            EXPECT_EQ(r.rc, kPeerCancelled) << "the query ran to its own end";
        } else if (r.conn > conn_no_) {
            ++calls;
            EXPECT_EQ(r.rc, 0);
        }
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(calls, cancels);
    EXPECT_EQ(stats().connections, conn_no_ + static_cast<uint64_t>(cancels));
    if (is_tls(road()))
        EXPECT_EQ(stats().tls, conn_no_ + static_cast<uint64_t>(cancels)) << "every connection took TLS";

    // The session goes on.
    EXPECT_EQ(rvi_exec_direct(st_, "CREATE TABLE after_cancel(a INTEGER)"), RVSQL_SUCCESS)
        << first_code(RVSQL_HANDLE_STMT, st_);
}

INSTANTIATE_TEST_SUITE_P(Transports, CancelRoad,
                         ::testing::Values(Case{"tcp", Road::tcp}, Case{"unix_socket", Road::unix_socket},
                                           Case{"udp", Road::udp}, Case{"tls_whole", Road::tls_whole},
                                           Case{"tls_handshake", Road::tls_handshake},
                                           Case{"tls_standby", Road::tls_standby},
                                           Case{"rw_resent", Road::rw_resent}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace

} // namespace rvi_t_tsan_cancel_road_test

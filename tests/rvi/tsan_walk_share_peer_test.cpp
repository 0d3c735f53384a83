// The login time-out shared among the servers of a walk, and the failover walk that tries the
// server its session was lost on last, through rvi.h against protocol peers on loopback.  A
// server that keeps the walk waiting is either silent (a peer whose every connection answers
// nothing from its startup on: silent@1) or frozen (the peer program stopped with SIGSTOP: the
// kernel still takes its connections and requests, nothing answers).  With a login time-out of
// 3 s over a service whose first servers are such:
//  - a first login reaches the healthy server behind them within the time-out (each server
//    tried gets what is left divided by the servers its pass has still to try); with no healthy
//    server the login ends with the time-out's record, every server tried;
//  - a session lost on a frozen server (a statement waiting for its answer, given up by TCP
//    detection) fails over to the healthy server within the time-out, the frozen one tried
//    last, also past a silent or frozen second server.
// TCP detection runs by hand in the second case (its pass breaks the waiting statement's
// connection once, and none after it), so that only the walk's own bounds end its waits.  Run
// under ThreadSanitizer too: the lost session's call runs on a thread of its own.

#include "peer/peer_child.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "rvi_test_util.h"
#include "support/deadline_thread.h"
#include "support/first_code.h"
#include "svc_test_util.h"
#include "tcp_detect_util.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace rvi_t_tsan_walk_share_peer_test { // own names: the test programs are unity builds

namespace {

using Clock = std::chrono::steady_clock;
using rvi_test::DeadlineThread;
using rvi_test::first_code;
using rvi_test::first_text;
using rvi_test::wait_for;
namespace td = rvi::tcp_detect;

constexpr int kTimeoutS = 3;
// What the calls may take beyond the time-out (a slow sanitizer build), far below what the walk
// took before the time-out was shared (the whole of it on the first server) plus the next one.
constexpr auto kSlack = std::chrono::milliseconds(2500);
constexpr std::chrono::seconds kLimit(30);

enum class Kind { healthy, silent, frozen };

const char* kind_name(Kind k)
{
    return k == Kind::healthy ? "healthy" : k == Kind::silent ? "silent" : "frozen";
}

// One server of a service: an in-process peer (healthy or silent), or the peer program as a
// child process, frozen once the case says so and thawed and stopped at the end.
class Server {
  public:
    explicit Server(Kind k) : kind_(k)
    {
        if (k != Kind::frozen) {
            rvi::peer::peer_options o = peertest::base_options();
            if (k == Kind::silent) {
                rvi::peer::peer_fault f;
                std::string err;
                EXPECT_EQ(rvi::peer::peer_fault_parse("silent@1", &f, &err), 0) << err;
                o.faults.push_back(f);
            }
            peer_ = std::make_unique<peertest::Peer>(o);
            ok_ = peer_->ok();
            return;
        }
        std::string err;
        ok_ = rvi::peer::peer_child_start({"--user", "SYSDBA:pass word 9"}, 20000, &child_, &err) == 0;
        EXPECT_TRUE(ok_) << "peer program: " << err;
    }
    ~Server()
    {
        if (child_.pid > 0) {
            kill(child_.pid, SIGCONT);
            rvi::peer::peer_child_stop(&child_, 5000);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool ok() const { return ok_; }
    Kind kind() const { return kind_; }
    uint16_t port() const { return peer_ != nullptr ? peer_->port() : child_.port; }
    std::string addr() const { return "127.0.0.1:" + std::to_string(port()); }
    // Connections an in-process peer took (a child's are not counted).
    uint64_t connections() { return peer_ != nullptr ? rvi::peer::peer_get_stats(peer_->srv()).connections : 0; }
    uint64_t requests() { return peer_ != nullptr ? rvi::peer::peer_get_stats(peer_->srv()).requests : 0; }
    // Stops the child and waits until it is stopped.
    void freeze()
    {
        ASSERT_GT(child_.pid, 0);
        ASSERT_EQ(kill(child_.pid, SIGSTOP), 0);
        int st = 0;
        ASSERT_TRUE(wait_for([&] { return waitpid(child_.pid, &st, WUNTRACED | WNOHANG) == child_.pid; }, kLimit));
        ASSERT_TRUE(WIFSTOPPED(st));
    }

  private:
    Kind kind_;
    bool ok_ = false;
    std::unique_ptr<peertest::Peer> peer_;
    rvi::peer::peer_child child_;
};

struct Case {
    const char* name;
    std::vector<Kind> servers; // the service's list, in order; the walk starts at the first
};
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::string case_name(const ::testing::TestParamInfo<Case>& i)
{
    return i.param.name;
}

class Walk : public svctest::SvcModule {
  protected:
    void TearDown() override
    {
        rvitest::close_env_con(&env_, &con_);
        detect_.reset();
        servers_.clear();
        svctest::SvcModule::TearDown();
    }
    // The servers, and the module over a service "svc" of them that starts at the first, walks
    // each once without a pause, with AUTO_RECONNECT; a connection with the login time-out.
    void start_service(const std::vector<Kind>& kinds)
    {
        std::string list;
        for (Kind k : kinds) {
            servers_.push_back(std::make_unique<Server>(k));
            ASSERT_TRUE(servers_.back()->ok()) << kind_name(k);
            list += (list.empty() ? "" : ",") + servers_.back()->addr();
        }
        start("svc=(" + list +
              ")\n[svc]\nAUTO_RECONNECT=(1)\nEP_SELECTION=(1)\nSWITCH_TIMES=(1)\nSWITCH_INTERVAL=(0)\n");
    }
    void open()
    {
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<rpointer>(kTimeoutS), 0),
                  RVSQL_SUCCESS);
    }
    void freeze_all(size_t from)
    {
        for (size_t i = from; i < servers_.size(); ++i)
            if (servers_[i]->kind() == Kind::frozen)
                ASSERT_NO_FATAL_FAILURE(servers_[i]->freeze());
    }
    Server* healthy()
    {
        for (auto& s : servers_)
            if (s->kind() == Kind::healthy)
                return s.get();
        return nullptr;
    }
    // One statement on the connection: its result.
    srint2 select_one()
    {
        rhstmt st = nullptr;
        if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st) != RVSQL_SUCCESS)
            return -99;
        const srint2 rc = rvi_exec_direct(st, "select 1");
        rvi_free_handle(RVSQL_HANDLE_STMT, st);
        return rc;
    }

    std::vector<std::unique_ptr<Server>> servers_;
    std::unique_ptr<detecttest::Scope> detect_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

bool have_crypto()
{
    return detecttest::have_crypto();
}

long long ms_of(Clock::duration d)
{
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// ---- a first login ----

class FirstLogin : public Walk, public ::testing::WithParamInterface<Case> {};

// The login reaches the healthy server behind the ones that keep it waiting, within the
// time-out; each of those was tried.  Without a healthy server it ends with the time-out's
// record, no later than the time-out, after trying every server.
TEST_P(FirstLogin, ReachesTheHealthyServerBehindTheSilentOnesWithinTheTimeOut)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded: no login";
    const Case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_service(c.servers));
    ASSERT_NO_FATAL_FAILURE(freeze_all(0));
    ASSERT_NO_FATAL_FAILURE(open());
    Server* good = healthy();
    const auto began = Clock::now();
    const srint2 rc = rvi_login(con_, "svc", "SYSDBA", "pass word 9");
    const auto took = Clock::now() - began;
    std::printf("%s: the login returned %d after %lld ms\n", c.name, rc, ms_of(took));
    EXPECT_LT(took, std::chrono::seconds(kTimeoutS) + kSlack);
    for (auto& s : servers_)
        if (s->kind() == Kind::silent)
            EXPECT_EQ(s->requests(), 1u) << "its startup was sent, and nothing after it";
    if (good == nullptr) {
        EXPECT_EQ(rc, RVSQL_ERROR);
        EXPECT_EQ(first_text(RVSQL_HANDLE_DBC, con_), "-70019 Login timeout expired (3 s)");
        return;
    }
    ASSERT_EQ(rc, RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
    EXPECT_EQ(good->connections(), 1u);
    EXPECT_EQ(select_one(), RVSQL_SUCCESS) << "the session is the healthy server's";
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FirstLogin,
    ::testing::Values(Case{"silent_then_healthy", {Kind::silent, Kind::healthy}},
                      Case{"frozen_then_healthy", {Kind::frozen, Kind::healthy}},
                      Case{"silent_frozen_then_healthy", {Kind::silent, Kind::frozen, Kind::healthy}},
                      Case{"silent_and_frozen_alone", {Kind::silent, Kind::frozen}}),
    case_name);

// ---- a session lost on a frozen server ----

class LostSession : public Walk, public ::testing::WithParamInterface<Case> {};

// Logged in to the first server (healthy then); it freezes, with the other frozen servers of the
// list, while a statement waits for its answer; TCP detection gives the statement up once.  The
// walk tries the frozen server last: the call returns within the time-out (RVSQL_ERROR: its
// request was sent and never answered) and the connection works on the healthy server, also
// past a silent or frozen second server, which keeps the walk no longer than its share.
TEST_P(LostSession, FailsOverPastTheFrozenServerWithinTheTimeOut)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded: no login";
    const Case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_service(c.servers));
    // By hand: a pass breaks a waiting port once it waited at all (DETECT_TIMEOUT 1).
    detect_ = std::make_unique<detecttest::Scope>(1, true);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(rvi_login(con_, "svc", "SYSDBA", "pass word 9"), RVSQL_SUCCESS) << first_text(RVSQL_HANDLE_DBC, con_);
    Server* good = healthy();
    ASSERT_NE(good, nullptr);
    ASSERT_EQ(good->connections(), 0u) << "logged in to the first server";
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(freeze_all(0));

    std::atomic<srint2> rc{-99};
    std::atomic<int32_t> code{0};
    DeadlineThread call([&] {
        rc.store(rvi_exec_direct(st, "select 1"));
        code.store(first_code(RVSQL_HANDLE_STMT, st));
    });
    const uint16_t lost = servers_[0]->port();
    ASSERT_TRUE(wait_for([&] { return td::waiting_for_test("127.0.0.1", lost) == 1; }, kLimit))
        << "the statement never waited for the frozen server";
    const auto began = Clock::now();
    td::run_pass_for_test(); // breaks the statement's connection; no pass after it
    call.join(kLimit);
    const auto took = Clock::now() - began;
    std::printf("%s: the call returned %d after %lld ms\n", c.name, rc.load(), ms_of(took));
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    // Sent and never answered, with autocommit on: its outcome is unknown, wherever the walk went.
    EXPECT_EQ(code.load(), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_LT(took, std::chrono::seconds(kTimeoutS) + kSlack);
    for (auto& s : servers_)
        if (s->kind() == Kind::silent)
            EXPECT_EQ(s->requests(), 1u) << "tried before the healthy server: its startup was sent";
    EXPECT_EQ(good->connections(), 1u);
    EXPECT_EQ(select_one(), RVSQL_SUCCESS) << "the session is the healthy server's";
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LostSession,
    ::testing::Values(Case{"frozen_then_healthy", {Kind::frozen, Kind::healthy}},
                      Case{"frozen_silent_then_healthy", {Kind::frozen, Kind::silent, Kind::healthy}},
                      Case{"frozen_frozen_then_healthy", {Kind::frozen, Kind::frozen, Kind::healthy}}),
    case_name);

} // namespace

} // namespace rvi_t_tsan_walk_share_peer_test

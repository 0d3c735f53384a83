// Servers that accept a connection and then stay silent (the peer's fault silent@N: from its
// N-th request on a connection answers nothing).  A login with RVSQL_ATTR_LOGIN_TIMEOUT ends once
// the time-out is over, whichever request the server left unanswered, with a record naming the
// time-out; rvi_kill_con from another thread ends a login or a call that waits for such a server
// (the kill breaks off the transfer, it does not wait for an answer that never comes), and the
// logout after it is not held up either; rvi_logout from another thread ends such a login too; rvi_free_handle of a connection that another thread is
// logging in answers RVI_ERR_CONNECTION_IN_USE and frees nothing.  Only calls of rvi.h; every
// thread is joined with a deadline far below what TCP detection alone would take (a wait of 8 s
// per probe until DETECT_TIMEOUT, none by default).  Run under TSan and ASan.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "support/deadline_thread.h"
#include "svc_test_util.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace rvi_t_tsan_silent_server_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using rvi_test::wait_for;
using std::chrono::seconds;

// Far below the time TCP detection would need to give up on a silent server, far above what
// the calls take once ended.
constexpr seconds kLimit(20);
constexpr int kLoginTimeoutS = 2;

bool have_crypto()
{
    return cyt_lib.handle != nullptr && cyt_lib.load_error == 0;
}

rvi::peer::peer_options silent_from(int request)
{
    rvi::peer::peer_options o = peertest::base_options();
    rvi::peer::peer_fault f;
    std::string err;
    EXPECT_EQ(rvi::peer::peer_fault_parse("silent@" + std::to_string(request), &f, &err), 0) << err;
    o.faults.push_back(f);
    return o;
}

std::string text_of(srint2 type, rhandle h)
{
    return rvi_test::first_text(type, h);
}

class Silent : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!have_crypto())
            GTEST_SKIP() << "libcrypto not loaded: no login";
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        if (con_ != nullptr) {
            rvi_logout(con_);
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, con_), RVSQL_SUCCESS);
        }
        if (env_ != nullptr)
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env_), RVSQL_SUCCESS);
    }
    // The peer (started with the options) and the server text of its TCP port.
    std::string start(const rvi::peer::peer_options& o)
    {
        peers_.push_back(std::make_unique<peertest::Peer>(o));
        EXPECT_TRUE(peers_.back()->ok());
        return "127.0.0.1:" + std::to_string(peers_.back()->port());
    }
    uint64_t requests(size_t i = 0) { return rvi::peer::peer_get_stats(peers_[i]->srv()).requests; }
    // A login on a thread of its own to a server silent from its startup on, started once the
    // startup reached the server; the login's result goes to *rc.
    void start_silent_login(std::atomic<srint2>* rc, std::optional<DeadlineThread>* login)
    {
        const std::string server = start(silent_from(1));
        login->emplace([this, rc, server] { rc->store(rvi_login(con_, server.c_str(), "SYSDBA", "pass word 9")); });
        ASSERT_TRUE(wait_for([&] { return requests() >= 1; }, kLimit)) << "the startup never reached the server";
    }
    void login_timeout(int s)
    {
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<rpointer>(static_cast<intptr_t>(s)), 0),
                  RVSQL_SUCCESS);
    }

    std::vector<std::unique_ptr<peertest::Peer>> peers_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

// The request left unanswered: the startup (1) or the login (2).
struct TimeoutCase {
    const char* name;
    int silent_from;
};
void PrintTo(const TimeoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoginTimeout : public Silent, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(LoginTimeout, ALoginToASilentServerEndsWithItsTimeOut)
{
    if (IsSkipped())
        return;
    const TimeoutCase& c = GetParam();
    const std::string server = start(silent_from(c.silent_from));
    login_timeout(kLoginTimeoutS);
    std::atomic<srint2> rc{-99};
    const auto began = std::chrono::steady_clock::now();
    DeadlineThread login([&] { rc.store(rvi_login(con_, server.c_str(), "SYSDBA", "pass word 9")); });
    login.join(kLimit);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_NETWORK);
    EXPECT_EQ(text_of(RVSQL_HANDLE_DBC, con_), "-70019 Login timeout expired (2 s)");
    std::printf("login of %d s time-out returned after %lld ms\n", kLoginTimeoutS,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    // The record is the time-out's, not a failure that came sooner.
    EXPECT_GE(took, std::chrono::milliseconds(kLoginTimeoutS * 1000 - 50));
    EXPECT_GE(requests(0), static_cast<uint64_t>(c.silent_from)) << "the unanswered request was sent";
    SCOPED_TRACE(text_of(RVSQL_HANDLE_DBC, con_));
    // Not logged in: a logout is refused, and the handle can be freed.
    EXPECT_EQ(rvi_logout(con_), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
}

INSTANTIATE_TEST_SUITE_P(Unanswered, LoginTimeout,
                         ::testing::Values(TimeoutCase{"startup", 1}, TimeoutCase{"login", 2}),
                         [](const ::testing::TestParamInfo<TimeoutCase>& i) { return std::string(i.param.name); });

// A login time-out that does not run out leaves the login as it was: the session works.
TEST_F(Silent, ALoginTimeOutThatDoesNotRunOutChangesNothing)
{
    if (IsSkipped())
        return;
    const std::string server = start(peertest::base_options());
    login_timeout(30);
    ASSERT_EQ(rvi_login(con_, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS) << text_of(RVSQL_HANDLE_DBC, con_);
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec_direct(st, "SELECT 1"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st), RVSQL_SUCCESS);
}

// A login without a time-out waits for a server that never answers its startup; rvi_kill_con
// from another thread breaks it off: the login fails with RVI_ERR_NETWORK, the kill finds the
// connection not logged in.  A logout after it, and the release of the handle, go on at once.
TEST_F(Silent, AKillEndsALoginThatWaitsForASilentServer)
{
    if (IsSkipped())
        return;
    std::atomic<srint2> rc{-99};
    std::optional<DeadlineThread> login;
    ASSERT_NO_FATAL_FAILURE(start_silent_login(&rc, &login));
    std::atomic<srint4> kill_rc{-99};
    DeadlineThread kill([&] { kill_rc.store(rvi_kill_con(con_)); });
    kill.join(kLimit);
    EXPECT_EQ(kill_rc.load(), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
    login->join(kLimit);
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    EXPECT_EQ(rvi_logout(con_), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, con_), RVSQL_SUCCESS);
    con_ = nullptr;
}

// A login without a time-out waits for a server that never answers its startup; rvi_logout from
// another thread ends it as a kill does rather than wait behind it: the login fails with
// RVI_ERR_NETWORK, the logout finds the connection not logged in.  Nothing more was sent, and
// the connection logs in afresh afterwards.
TEST_F(Silent, ALogoutEndsALoginThatWaitsForASilentServer)
{
    if (IsSkipped())
        return;
    std::atomic<srint2> rc{-99};
    std::optional<DeadlineThread> login;
    ASSERT_NO_FATAL_FAILURE(start_silent_login(&rc, &login));
    std::atomic<srint2> out_rc{-99};
    std::atomic<bool> out_done{false};
    DeadlineThread logout([&] {
        out_rc.store(rvi_logout(con_));
        out_done.store(true);
    });
    const bool ended = wait_for([&] { return out_done.load(); }, kLimit);
    EXPECT_TRUE(ended) << "the logout waited behind the login";
    if (!ended)
        rvi_kill_con(con_); // lets both go
    logout.join(kLimit);
    login->join(kLimit);
    EXPECT_EQ(rc.load(), RVSQL_ERROR) << "the login was broken off";
    EXPECT_EQ(out_rc.load(), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED) << "nothing to log out";
    EXPECT_EQ(requests(), 1u) << "the startup alone was sent";
    const std::string good = start(peertest::base_options());
    EXPECT_EQ(rvi_login(con_, good.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS) << text_of(RVSQL_HANDLE_DBC, con_);
    EXPECT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
}

// The release of a connection that another thread is logging in is refused (the login holds its
// mutexes and ports); once the login ended it succeeds.
TEST_F(Silent, TheReleaseOfAConnectionBeingLoggedInIsRefused)
{
    if (IsSkipped())
        return;
    std::atomic<srint2> rc{-99};
    std::optional<DeadlineThread> login;
    ASSERT_NO_FATAL_FAILURE(start_silent_login(&rc, &login));
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, con_), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_IN_USE);
    DeadlineThread kill([&] { rvi_kill_con(con_); });
    kill.join(kLimit);
    login->join(kLimit);
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, con_), RVSQL_SUCCESS);
    con_ = nullptr;
}

// A call whose request the server never answers (requests 1 and 2 log in, 3 allocates the
// statement, 4 is the execution): rvi_kill_con from another thread breaks it off; the call
// fails with RVI_ERR_NETWORK, the statement is dead afterwards, the logout and the release of
// the connection go on at once.
TEST_F(Silent, AKillEndsACallThatWaitsForASilentServer)
{
    if (IsSkipped())
        return;
    const std::string server = start(silent_from(4));
    ASSERT_EQ(rvi_login(con_, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS) << text_of(RVSQL_HANDLE_DBC, con_);
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
    ASSERT_EQ(requests(), 3u);
    std::atomic<srint2> rc{-99};
    DeadlineThread call([&] { rc.store(rvi_exec_direct(st, "SELECT 1")); });
    ASSERT_TRUE(wait_for([&] { return requests() >= 4; }, kLimit)) << "the execution never reached the server";
    std::atomic<srint4> kill_rc{-99};
    DeadlineThread kill([&] { kill_rc.store(rvi_kill_con(con_)); });
    kill.join(kLimit);
    EXPECT_EQ(kill_rc.load(), RVSQL_SUCCESS) << text_of(RVSQL_HANDLE_DBC, con_);
    call.join(kLimit);
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_STMT, st), RVI_ERR_NETWORK) << text_of(RVSQL_HANDLE_STMT, st);
    EXPECT_EQ(rvi_exec_direct(st, "SELECT 1"), RVSQL_INVALID_HANDLE) << "the killed connection's statement";
    EXPECT_EQ(rvi_commit(con_), RVSQL_ERROR);
    EXPECT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, con_), RVSQL_SUCCESS);
    con_ = nullptr;
    EXPECT_EQ(requests(), 4u) << "nothing was sent after the execution";
}

// A failover walk logs in like a login, and its login time-out bounds it too.  Logged in to
// "svc" = (silent, b) on b, with AUTO_RECONNECT; b goes away; the next call walks the list: b
// refuses the connection, "silent" (a listener that accepts and never answers, as a frozen
// server does) takes the startup and keeps it: the walk gives it up when the time-out is over
// and the call answers RVI_ERR_SWITCH_FAILED, where TCP detection alone never would (the server
// still accepts connections).
class SilentFailover : public svctest::SvcModule {
  protected:
    void TearDown() override
    {
        rvitest::close_env_con(&env_, &con_);
        if (silent_ >= 0)
            close(silent_);
        svctest::SvcModule::TearDown();
    }
    int silent_ = -1;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

TEST_F(SilentFailover, TheLoginTimeOutBoundsAFailoverWalkThatMeetsASilentServer)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded: no login";
    silent_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent_, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(silent_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(silent_, 16), 0);
    ASSERT_EQ(getsockname(silent_, reinterpret_cast<sockaddr*>(&a), &len), 0);
    // A normal server, open: rated 0 by the default LOGIN_MODE, so the login stays there.
    auto b = std::make_unique<peertest::Peer>(peertest::base_options());
    ASSERT_TRUE(b->ok());
    start("svc=(127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + ",127.0.0.1:" + std::to_string(b->port()) +
          ")\n[svc]\nAUTO_RECONNECT=(1)\nEP_SELECTION=(2)\nSWITCH_TIMES=(1)\nSWITCH_INTERVAL=(0)\n");
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<rpointer>(kLoginTimeoutS), 0),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_login(con_, "svc", "SYSDBA", "pass word 9"), RVSQL_SUCCESS) << text_of(RVSQL_HANDLE_DBC, con_);
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
    b.reset();
    std::atomic<srint2> rc{-99};
    DeadlineThread call([&] { rc.store(rvi_exec_direct(st, "SELECT 1")); });
    call.join(kLimit);
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_STMT, st), RVI_ERR_SWITCH_FAILED) << text_of(RVSQL_HANDLE_STMT, st);
}

} // namespace

} // namespace rvi_t_tsan_silent_server_test

// Logins and calls through rvi.h over the local IPC transport (RVSQL_ATTR_PROTOCOL_TYPE 2), against
// the stand-in listener of tests/comm/ipc_listener.h answering as the protocol peer: a login and a query go
// through; a login with RVSQL_ATTR_LOGIN_TIMEOUT ends within its time-out whatever the listener
// withholds (the handshake's answer, the listener's mutex held by another process, the answer to
// a frame, also after naming another process as the server); a server that goes away is seen
// whatever process id the handshake named.
#include "ipc_con.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

namespace rvi_t_ipc_login_test { // own names: the test programs are unity builds

namespace {

using namespace ipctest;
using rvi_test::DeadlineThread;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr int kLoginTimeoutS = 2;
// What a login or call may take beyond its time-out, and the deadline of every test thread.
constexpr milliseconds kSlack(1500);
constexpr seconds kLimit(30);

class IpcLogin : public IpcCon {
  protected:
    // One row of one column as text.
    std::string query(const char* sql)
    {
        rhstmt st = nullptr;
        if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st) != RVSQL_SUCCESS)
            return "(no statement)";
        char text[256] = {0};
        slength ind = 0;
        ulength rows = 0;
        std::string out;
        if (rvi_exec_direct(st, sql) == RVSQL_SUCCESS && rvi_fetch(st, &rows) == RVSQL_SUCCESS &&
            rvi_get_data(st, 1, RVSQL_C_CHAR, text, sizeof text, &ind) == RVSQL_SUCCESS)
            out = text;
        else
            out = "(failed: " + rvi_test::first_text(RVSQL_HANDLE_STMT, st) + ")";
        rvi_free_handle(RVSQL_HANDLE_STMT, st);
        return out;
    }
};

TEST_F(IpcLogin, ALoginAndAQueryGoThrough)
{
    START_LISTENER(l, peer_behaviour());
    ASSERT_EQ(login(), RVSQL_SUCCESS) << rvi_test::first_text(RVSQL_HANDLE_DBC, con_);
    EXPECT_EQ(query("SELECT 'over shared memory'"), "over shared memory");
    EXPECT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    EXPECT_EQ(l.report().requests.load(), 1);
}

// What the listener withholds from a login with a time-out.
struct Withheld {
    const char* name;
    Behaviour b;
    bool mutex_held; // another process (of another user when the test runs as root) holds the mutex
};
void PrintTo(const Withheld& w, std::ostream* os)
{
    *os << w.name;
}

Behaviour silent_handshake()
{
    Behaviour b;
    b.mode = Mode::SilentInHandshake;
    return b;
}

Behaviour silent_from(int n, int32_t pid = 0)
{
    Behaviour b = peer_behaviour();
    b.silent_from = n;
    b.answer_pid = pid;
    return b;
}

class LoginTimeout : public IpcLogin, public ::testing::WithParamInterface<Withheld> {};

TEST_P(LoginTimeout, EndsWithinItsTimeOut)
{
    const Withheld& w = GetParam();
    START_LISTENER(l, w.b);
    std::optional<MutexHolder> holder;
    if (w.mutex_held) {
        holder.emplace(l.dir());
        ASSERT_TRUE(holder->held()) << "no process could take the listener's mutex";
    }
    login_timeout(kLoginTimeoutS);
    std::atomic<srint2> rc{-99};
    const auto began = Clock::now();
    DeadlineThread t([&] { rc.store(login()); });
    t.join(kLimit);
    const auto took = Clock::now() - began;
    std::printf("%s: the login of %d s time-out returned after %lld ms\n", w.name, kLoginTimeoutS,
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(took).count()));
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_text(RVSQL_HANDLE_DBC, con_), "-70019 Login timeout expired (2 s)");
    EXPECT_GE(took, seconds(kLoginTimeoutS) - milliseconds(50))
        << "the time-out's record, not a failure before it";
    EXPECT_LT(took, seconds(kLoginTimeoutS) + kSlack);
    if (w.mutex_held)
        EXPECT_EQ(l.report().requests.load(), 0) << "no request past the held mutex";
    else if (w.b.serve != nullptr)
        EXPECT_EQ(l.report().silent.load(), 1) << "the withheld answer was the frame's";
    else
        EXPECT_EQ(l.report().requests.load(), 1) << "the listener took the request";
}

INSTANTIATE_TEST_SUITE_P(Ipc, LoginTimeout,
                         ::testing::Values(Withheld{"the handshake's answer", silent_handshake(), false},
                                           Withheld{"the listener's mutex", peer_behaviour(), true},
                                           Withheld{"the startup's answer", silent_from(1), false},
                                           Withheld{"the login's answer", silent_from(2), false},
                                           Withheld{"the startup's answer after naming process 1",
                                                    silent_from(1, 1), false}),
                         [](const ::testing::TestParamInfo<Withheld>& i) { return name_of(i.param.name); });

// A handshake that names another process (one that lives on: process 1) as the server: the client
// never watches it, and sees the real server go away without any time-out.
TEST_F(IpcLogin, AServerThatGoesIsSeenWhateverProcessTheHandshakeNamed)
{
    START_LISTENER(l, silent_from(1, 1));
    std::atomic<srint2> rc{-99};
    DeadlineThread t([&] { rc.store(login()); });
    ASSERT_TRUE(rvi_test::wait_for([&] { return l.report().silent.load() == 1; }, kLimit));
    const auto killed = Clock::now();
    l.kill_now();
    t.join(kLimit);
    const auto took = Clock::now() - killed;
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_NETWORK);
    EXPECT_LT(took, seconds(5)) << "seen within a few looks of a second";
}

} // namespace

} // namespace rvi_t_ipc_login_test

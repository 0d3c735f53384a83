// rvi_kill_con from another thread ends what a login or a call over the local IPC transport waits
// for (the listener's mutex held by another process, the handshake's answer, a frame's answer),
// within a blink and without any time-out, against the stand-in listener of
// tests/comm/ipc_listener.h; the login fails, the call fails with RVI_ERR_NETWORK, nothing is
// sent after the kill, the logout after it goes through and the listener's mutex is left free.
#include "ipc_con.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

namespace rvi_t_tsan_ipc_kill_test { // own names: the test programs are unity builds

namespace {

using namespace ipctest;
using rvi_test::DeadlineThread;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr seconds kLimit(30);
// A kill is seen within a slice of the wait (50 ms); this leaves room for a loaded machine.
constexpr std::chrono::milliseconds kKillEnds(3000);

// Where the login or call is when the kill comes.
enum class At { Mutex, Handshake, Startup, Call };
struct KillCase {
    const char* name;
    At at;
};
void PrintTo(const KillCase& k, std::ostream* os)
{
    *os << k.name;
}

// Processes waiting to lower the semaphore of a key id of the directory.
int waiting_on(const std::string& dir, int key_id)
{
    key_t k = ftok(dir.c_str(), key_id);
    int id = k == -1 ? -1 : semget(k, 1, 0);
    return id < 0 ? -1 : semctl(id, 0, GETNCNT);
}

class KillIpc : public IpcCon, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillIpc, AKillEndsTheWaitAtOnce)
{
    const KillCase& k = GetParam();
    Behaviour b = k.at == At::Handshake ? Behaviour{} : peer_behaviour();
    if (k.at == At::Handshake)
        b.mode = Mode::SilentInHandshake;
    if (k.at == At::Startup)
        b.silent_from = 1;
    if (k.at == At::Call)
        b.silent_on = "never answered";
    START_LISTENER(l, b);
    std::optional<MutexHolder> holder;
    if (k.at == At::Mutex) {
        holder.emplace(l.dir());
        ASSERT_TRUE(holder->held()) << "no process could take the listener's mutex";
    }
    rhstmt st = nullptr;
    if (k.at == At::Call) {
        ASSERT_EQ(login(), RVSQL_SUCCESS) << rvi_test::first_text(RVSQL_HANDLE_DBC, con_);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
    }
    const int frames_before = l.report().frames.load();
    std::atomic<srint2> rc{-99};
    DeadlineThread t(
        [&] { rc.store(k.at == At::Call ? rvi_exec_direct(st, "SELECT 'never answered'") : login()); });
    // The wait is reached: a process waits on the mutex, the listener took the request, or the
    // frame was left unanswered.
    ASSERT_TRUE(rvi_test::wait_for(
        [&] {
            return k.at == At::Mutex       ? waiting_on(l.dir(), IPC_KEY_LSNR_MUTEX) == 1
                   : k.at == At::Handshake ? l.report().requests.load() == 1
                                           : l.report().silent.load() == 1;
        },
        kLimit));
    const auto killed = Clock::now();
    std::atomic<srint4> kill_rc{-99};
    DeadlineThread kill([&] { kill_rc.store(rvi_kill_con(con_)); });
    kill.join(kLimit);
    t.join(kLimit);
    const auto took = Clock::now() - killed;
    std::printf("%s: the kill and the call it broke returned %lld ms after the kill began\n", k.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, kKillEnds);
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    if (k.at == At::Call) {
        EXPECT_EQ(kill_rc.load(), RVSQL_SUCCESS) << rvi_test::first_text(RVSQL_HANDLE_DBC, con_);
        EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_STMT, st), RVI_ERR_NETWORK)
            << rvi_test::first_text(RVSQL_HANDLE_STMT, st);
        EXPECT_EQ(rvi_exec_direct(st, "SELECT 1"), RVSQL_INVALID_HANDLE)
            << "the killed connection's statement";
        EXPECT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    } else {
        // The kill waited for the login, which it broke off, and found the connection not logged in.
        EXPECT_EQ(kill_rc.load(), RVSQL_ERROR);
        EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
    }
    const bool framed = k.at == At::Startup || k.at == At::Call;
    EXPECT_EQ(l.report().frames.load(), frames_before + (framed ? 1 : 0)) << "nothing sent after the kill";
    // The listener's mutex was left by whoever entered it.
    holder.reset();
    EXPECT_EQ(sem_value(l.dir(), IPC_KEY_LSNR_MUTEX), 1);
}

INSTANTIATE_TEST_SUITE_P(Ipc, KillIpc,
                         ::testing::Values(KillCase{"a login waiting for the listener's mutex", At::Mutex},
                                           KillCase{"a login waiting for the handshake's answer",
                                                    At::Handshake},
                                           KillCase{"a login waiting for the startup's answer", At::Startup},
                                           KillCase{"a call waiting for its answer", At::Call}),
                         [](const ::testing::TestParamInfo<KillCase>& i) { return name_of(i.param.name); });

} // namespace

} // namespace rvi_t_tsan_ipc_kill_test

// The local IPC transport against a forked listener made of the transport's own host calls:
// the handshake, frames both ways through the frame layer, the size limit on both sides, a
// closed port, the key directory, and bounded waits: when the other process is gone (whatever
// process the handshake named), when the call's time is over, when another thread broke the port.
#include "comm/comm_ipc.h"
#include "comm/comm_msg.h"
#include "hang_guard.h"
#include "ipc_listener.h"
#include "mem/mem2_pool.h"
#include "support/tick_signal.h"

#include <optional>

#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_ipc_test { // own names: the test programs are unity builds

namespace {

using namespace ipctest;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

#define START_LISTENER(var, ...)                                                                             \
    Listener var(__VA_ARGS__);                                                                               \
    if (!var.ok())                                                                                           \
    GTEST_SKIP() << "System V IPC unavailable: " << var.why()

struct Client {
    comm_port port;
    Client() { client_port(&port); }
    ~Client() { comm_port_deinit(nullptr, &port); }
};

// Receives one frame through the frame layer: the result, the frame in out.
int32_t recv_frame(comm_port* p, Bytes& out, uint32_t capacity = 32768)
{
    Bytes area(capacity);
    uint8_t* buf = area.data();
    uint32_t got = 0;
    int32_t r = comm_msg_recv(nullptr, p, &got, &buf, capacity);
    if (r == 0)
        out.assign(buf, buf + got);
    if (buf != area.data())
        mem_free(nullptr, buf);
    return r;
}

Bytes reversed_body(const Bytes& f, uint32_t n)
{
    Bytes b(f.begin() + 64, f.begin() + 64 + n);
    std::reverse(b.begin(), b.end());
    return b;
}

TEST(IpcFrameLen, LengthsFromTheSegmentAreCheckedIn64Bits)
{
    struct Row {
        uint32_t body;
        int64_t want;
        const char* why;
    } rows[] = {
        {0, 64, "an empty body"},
        {2097088, 2097152, "exactly the channel"},
        {2097089, -2, "one byte beyond the channel"},
        {0xFFFFFFFFu, -1, "the sender's oversize signal"},
        {0xFFFFFFFEu, -2, "another negative value: the total would be under 64"},
        {0x7FFFFFFFu, -2, "a huge positive value"},
        {0xFFFFFFC0u, -2, "-64: a total of 0 in 32 bits"},
    };
    for (const Row& r : rows) {
        uint8_t head[64] = {};
        put_u32(head + 6, r.body);
        EXPECT_EQ(rvi::comm::ipc_frame_len(head, IPC_CHANNEL_SIZE), r.want) << r.why;
    }
}

TEST(IpcObjects, ModesRecreateAndTheMutexStartsFree)
{
    START_LISTENER(l, Mode::Stall);
    // the listener's objects: the mutex and the segment for every local user, the
    // semaphores for the owner's group
    key_t mk = ftok(l.dir().c_str(), IPC_KEY_LSNR_MUTEX);
    struct semid_ds sd;
    union {
        int val;
        struct semid_ds* buf;
    } arg;
    arg.buf = &sd;
    ASSERT_EQ(semctl(semget(mk, 1, 0), 0, IPC_STAT, arg), 0);
    EXPECT_EQ(sd.sem_perm.mode & 0777, 0666u);
    EXPECT_EQ(sem_value(l.dir(), IPC_KEY_LSNR_MUTEX), 1);
    ASSERT_EQ(semctl(semget(ftok(l.dir().c_str(), IPC_KEY_LSNR_WRITE), 1, 0), 0, IPC_STAT, arg), 0);
    EXPECT_EQ(sd.sem_perm.mode & 0777, 0660u);
    struct shmid_ds md;
    ASSERT_EQ(shmctl(shmget(ftok(l.dir().c_str(), IPC_KEY_LSNR_SEG), 0, 0), IPC_STAT, &md), 0);
    EXPECT_EQ(md.shm_perm.mode & 0777, 0666u);
    EXPECT_EQ(md.shm_segsz, (size_t)IPC_LSNR_SEG_SIZE);

    // an existing set: refused without recreate, replaced with it
    ipc_sem_id s = {-1, -1};
    EXPECT_EQ(ipc_sema_create(&s, IPC_KEY_LSNR_WRITE, 0), 0);
    EXPECT_EQ(ipc_sema_create(&s, kWriteKey, 0), 1);
    int first = s.id;
    ipc_sem_id again = {-1, -1};
    EXPECT_EQ(ipc_sema_create(&again, kWriteKey, 1), 1);
    EXPECT_NE(again.id, first);
    EXPECT_EQ(semctl(first, 0, GETVAL), -1) << "the old set is gone";
    EXPECT_EQ(ipc_sema_free(&again), 1);
    EXPECT_EQ(again.key, -1);
    ipc_info seg;
    ipc_info_init(&seg);
    EXPECT_EQ(ipc_info_open(&seg, kSegKey, 64), IPC_ERR_OPEN) << "no such segment";
    EXPECT_EQ(ipc_info_open(&seg, IPC_KEY_LSNR_SEG, IPC_LSNR_SEG_SIZE + 1), IPC_ERR_OPEN)
        << "smaller than asked for";
}

TEST(IpcLink, FramesBothWaysThroughTheFrameLayer)
{
    START_LISTENER(l, Mode::Echo);
    Client c;
    ASSERT_EQ(comm_server_connect_port(nullptr, &c.port, "", 0), 1);
    EXPECT_EQ(c.port.ipc.peer_pid, l.pid());
    EXPECT_NE(c.port.ipc.addr, nullptr);
    EXPECT_EQ(sem_value(l.dir(), IPC_KEY_LSNR_MUTEX), 1) << "the listener mutex is left";

    // a check-byte command and a body-sum command, small and beyond the caller's area
    for (auto [n, cmd] : {std::pair<uint32_t, uint16_t>{0, 1}, {100, 1}, {100, 380}, {40000, 1}}) {
        Bytes f = make_frame(n, cmd);
        ASSERT_EQ(comm_msg_send(nullptr, &c.port, f.data(), 64 + n), 0) << n;
        Bytes got;
        ASSERT_EQ(recv_frame(&c.port, got), 0) << n;
        ASSERT_EQ(got.size(), 64u + n);
        EXPECT_EQ(get_u32(&got[6]), n);
        EXPECT_EQ(Bytes(got.begin() + 64, got.end()), reversed_body(f, n)) << n;
    }
}

// The channel segment can be attached by every local user: once the answer is in, the frame
// the client wrote there (a login request carries the password) is zeroed, and the channel
// goes on carrying frames.
TEST(IpcLink, TheLastFrameSentIsWipedFromTheChannelOnceAnswered)
{
    START_LISTENER(l, Mode::Echo);
    Client c;
    ASSERT_EQ(comm_server_connect_port(nullptr, &c.port, "", 0), 1);
    const uint32_t n = 1000;
    Bytes f = make_frame(n, 1, 0x5a);
    ASSERT_EQ(comm_msg_send(nullptr, &c.port, f.data(), 64 + n), 0);
    Bytes got;
    ASSERT_EQ(recv_frame(&c.port, got), 0);
    const auto* s = static_cast<const uint8_t*>(c.port.ipc.addr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Bytes(s + 64, s + 64 + n), reversed_body(f, n)) << "the answer stands where the frame was";

    comm_port_wipe_sent(&c.port);
    EXPECT_EQ(Bytes(s, s + 64 + n), Bytes(64 + n, 0));

    Bytes g = make_frame(10, 1, 7);
    ASSERT_EQ(comm_msg_send(nullptr, &c.port, g.data(), 74), 0);
    ASSERT_EQ(recv_frame(&c.port, got), 0);
    EXPECT_EQ(Bytes(got.begin() + 64, got.end()), reversed_body(g, 10));
}

TEST(IpcLink, TheChannelCarriesExactly2MiB)
{
    START_LISTENER(l, Mode::Echo);
    Client c;
    ASSERT_EQ(comm_ipc_server_connect(&c.port), 1);
    const uint32_t full = IPC_CHANNEL_SIZE - 64;
    Bytes f = make_frame(full);
    ASSERT_EQ(comm_msg_send(nullptr, &c.port, f.data(), IPC_CHANNEL_SIZE), 0);
    Bytes got;
    ASSERT_EQ(recv_frame(&c.port, got), 0);
    ASSERT_EQ(got.size(), (size_t)IPC_CHANNEL_SIZE);
    EXPECT_EQ(Bytes(got.begin() + 64, got.end()), reversed_body(f, full));

    // one byte more: refused on sending, and the listener's receive fails without waiting
    Bytes big = make_frame(full + 1);
    EXPECT_EQ(comm_msg_send(nullptr, &c.port, big.data(), IPC_CHANNEL_SIZE + 1), COMM_MSG_ERR_TRANS);
    Bytes st;
    ASSERT_EQ(recv_frame(&c.port, st), 0);
    ASSERT_EQ(st.size(), 72u);
    EXPECT_EQ(st[4] | st[5] << 8, kStatusCmd);
    EXPECT_EQ((int32_t)get_u32(&st[64]), COMM_MSG_ERR_TRANS) << "the listener's comm_msg_recv";
}

// A channel whose two semaphores are one: what the port sends, it receives itself.
class SelfLoop : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string tmpl = testing::TempDir() + "rvi_ipc_self_XXXXXX";
        std::vector<char> t(tmpl.begin(), tmpl.end());
        t.push_back('\0');
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir_ = t.data();
        setenv("ZV_HOME", dir_.c_str(), 1);
        client_port(&p_);
        if (ipc_info_create(&p_.ipc, kSegKey, IPC_CHANNEL_SIZE, 0) != 0 || ipc_info_attach(&p_.ipc) != 0 ||
            ipc_sema_create(&p_.ipc.rsem, kWriteKey, 0) != 1)
            GTEST_SKIP() << "System V IPC unavailable or a key collides";
        p_.ipc.wsem = p_.ipc.rsem;
        p_.ipc.peer_pid = getpid();
        made_ = true;
    }
    void TearDown() override
    {
        if (made_) {
            p_.ipc.kind = 'S';
            p_.ipc.wsem = {-1, -1};
            comm_port_deinit(nullptr, &p_); // removes what it made
        }
        remove_objects(dir_);
        rmdir(dir_.c_str());
        unsetenv("ZV_HOME");
    }
    uint8_t* seg() { return static_cast<uint8_t*>(p_.ipc.addr); }
    comm_port p_;
    std::string dir_;
    bool made_ = false;
};

TEST_F(SelfLoop, OversizeSignalAndBadLengthsFailTheReceive)
{
    Bytes big = make_frame(IPC_CHANNEL_SIZE - 63);
    EXPECT_EQ(comm_ipc_msg_send(&p_, big.data(), IPC_CHANNEL_SIZE + 1), 0);
    EXPECT_EQ(get_u32(seg() + 6), 0xFFFFFFFFu) << "only the header, body length -1";
    uint8_t area[128];
    uint8_t* buf = area;
    uint32_t len = 0;
    EXPECT_EQ(comm_ipc_msg_recv(nullptr, nullptr, &p_, &len, &buf, sizeof area), 0);
    EXPECT_EQ(len, 0xFFFFFFFFu);

    // lengths a peer might write: every one fails, none is copied
    for (uint32_t body : {0xFFFFFFFEu, 0xFFFFFFC0u, 2097089u, 0x7FFFFFFFu}) {
        put_u32(seg() + 6, body);
        ASSERT_EQ(ipc_sema_v(&p_.ipc.wsem), 1);
        len = 7;
        buf = area;
        EXPECT_EQ(comm_ipc_msg_recv(nullptr, nullptr, &p_, &len, &buf, sizeof area), 0) << body;
        EXPECT_EQ(len, 7u);
        EXPECT_EQ(buf, area);
    }
    // a frame shorter than its header is never sent
    EXPECT_EQ(comm_ipc_msg_send(&p_, big.data(), 63), 0);
}

TEST_F(SelfLoop, CheckByteIsVerifiedOnIpc)
{
    Bytes f = make_frame(20);
    ASSERT_EQ(comm_msg_send(nullptr, &p_, f.data(), 84), 0);
    EXPECT_EQ(seg()[19], comm_msg_check_byte(seg(), 84));
    seg()[70] ^= 1; // the body of a check-byte command is not covered...
    Bytes got;
    EXPECT_EQ(recv_frame(&p_, got), 0);
    ASSERT_EQ(comm_msg_send(nullptr, &p_, f.data(), 84), 0);
    seg()[2] ^= 1; // ...its header is
    EXPECT_EQ(recv_frame(&p_, got), COMM_MSG_ERR_CHECK);
}

TEST(IpcLink, RefusedHandshakeLeavesTheMutexFree)
{
    START_LISTENER(l, Mode::RefuseFirst);
    Client first;
    EXPECT_EQ(comm_ipc_server_connect(&first.port), 0);
    EXPECT_EQ(first.port.ipc.peer_pid, -1);
    EXPECT_EQ(first.port.ipc.addr, nullptr);
    EXPECT_EQ(sem_value(l.dir(), IPC_KEY_LSNR_MUTEX), 1);
    Client second;
    ASSERT_EQ(comm_ipc_server_connect(&second.port), 1) << "the next client may ask";
    Bytes f = make_frame(10);
    ASSERT_EQ(comm_msg_send(nullptr, &second.port, f.data(), 74), 0);
    Bytes got;
    EXPECT_EQ(recv_frame(&second.port, got), 0);
}

TEST(IpcLink, NoListenerFailsAtOnce)
{
    START_LISTENER(l, Mode::Stall);
    // the keys of an empty directory of its own: nothing there
    std::string tmpl = testing::TempDir() + "rvi_ipc_none_XXXXXX";
    std::vector<char> t(tmpl.begin(), tmpl.end());
    t.push_back('\0');
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    setenv("ZV_HOME", t.data(), 1);
    Client c;
    EXPECT_EQ(comm_ipc_server_connect(&c.port), 0);
    EXPECT_EQ(c.port.err_code, 0) << "handshake failures leave no error code";
    rmdir(t.data());
}

TEST(IpcLink, ClosedPortReceiveFailsAndKeepsTypeIpc)
{
    START_LISTENER(l, Mode::Echo);
    Client c;
    ASSERT_EQ(comm_ipc_server_connect(&c.port), 1);
    Bytes f = make_frame(5);
    ASSERT_EQ(comm_msg_send(nullptr, &c.port, f.data(), 69), 0);
    c.port.vio.type = VIO_TYPE_CLOSED; // closed by another thread while this one waits
    uint8_t area[256];
    uint8_t* buf = area;
    uint32_t len = 0;
    EXPECT_EQ(comm_ipc_msg_recv(nullptr, nullptr, &c.port, &len, &buf, sizeof area), 0);
    EXPECT_EQ(c.port.vio.type, VIO_TYPE_IPC);
    EXPECT_EQ(comm_server_disconnect_port(&c.port), 1) << "an IPC port is left as it is";
}

TEST(IpcLink, UnsetZvHomeUsesTheWorkingDirectory)
{
    START_LISTENER(l, Mode::Echo, true);
    char dir[IPC_TOK_DIR_LEN];
    ASSERT_EQ(ipc_get_tok_dir(dir), 1);
    EXPECT_EQ(std::string(dir), l.dir() + "/");
    Client c;
    ASSERT_EQ(comm_ipc_server_connect(&c.port), 1);
    Bytes f = make_frame(3);
    ASSERT_EQ(comm_msg_send(nullptr, &c.port, f.data(), 67), 0);
    Bytes got;
    EXPECT_EQ(recv_frame(&c.port, got), 0);
}

TEST(IpcLink, ListenerGoneMidHandshakeFailsWithinSeconds)
{
    START_LISTENER(l, Mode::DieInHandshake);
    Client c;
    auto t0 = Clock::now();
    EXPECT_EQ(comm_ipc_server_connect(&c.port), 0);
    auto spent = Clock::now() - t0;
    EXPECT_LT(spent, std::chrono::seconds(20)) << "hang guard";
    EXPECT_EQ(sem_value(l.dir(), IPC_KEY_LSNR_MUTEX), 1) << "the mutex is left";
}

TEST(IpcLink, ListenerKilledWhileAClientWaitsForTheMutex)
{
    START_LISTENER(l, Mode::Stall);
    // another client holds the mutex for ever
    key_t mk = ftok(l.dir().c_str(), IPC_KEY_LSNR_MUTEX);
    int mid = semget(mk, 1, 0);
    ASSERT_EQ(semctl(mid, 0, SETVAL, 0), 0);
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        l.kill_now();
    });
    Client c;
    EXPECT_EQ(comm_ipc_server_connect(&c.port), 0);
    killer.join();
}

TEST(IpcLink, ServerGoneOrSilentFailsTheReceive)
{
    {
        START_LISTENER(l, Mode::DieOnFrame);
        Client c;
        ASSERT_EQ(comm_ipc_server_connect(&c.port), 1);
        Bytes f = make_frame(8);
        ASSERT_EQ(comm_msg_send(nullptr, &c.port, f.data(), 72), 0);
        ASSERT_TRUE(l.ended_within(20000));
        Bytes got;
        EXPECT_EQ(recv_frame(&c.port, got), COMM_MSG_ERR_TRANS) << "the peer process is gone";
    }
    {
        START_LISTENER(l, Mode::Stall);
        Client c;
        ASSERT_EQ(comm_ipc_server_connect(&c.port), 1);
        c.port.recv_timeout = 300;
        Bytes got;
        EXPECT_EQ(recv_frame(&c.port, got), COMM_MSG_ERR_TRANS) << "the receive time-out passed";
    }
}

// The handshake takes one end from the port's connect time-out for all of its waits: a listener
// that never answers, a listener stopped before it took the request (which the client takes
// back, so that no late answer to it can reach the next client) and a mutex another process holds
// each end it within the time-out, with the mutex left as it was.
TEST(IpcLink, TheHandshakeEndsWithinTheConnectTimeOut)
{
    enum class Hold { Silent, Stopped, Mutex };
    for (Hold h : {Hold::Silent, Hold::Stopped, Hold::Mutex}) {
        SCOPED_TRACE(static_cast<int>(h));
        START_LISTENER(l, h == Hold::Silent ? Mode::SilentInHandshake : Mode::Echo);
        std::optional<MutexHolder> holder;
        if (h == Hold::Mutex) {
            holder.emplace(l.dir());
            ASSERT_TRUE(holder->held());
        }
        if (h == Hold::Stopped)
            ASSERT_EQ(kill(l.pid(), SIGSTOP), 0);
        Client c;
        c.port.connect_timeout = 400;
        const auto t0 = Clock::now();
        EXPECT_EQ(comm_ipc_server_connect(&c.port), 0);
        const auto took = Clock::now() - t0;
        EXPECT_GE(took, std::chrono::milliseconds(390));
        EXPECT_LT(took, std::chrono::milliseconds(400 + 1500));
        EXPECT_EQ(sem_value(l.dir(), IPC_KEY_LSNR_MUTEX), h == Hold::Mutex ? 0 : 1);
        if (h == Hold::Stopped) {
            EXPECT_EQ(sem_value(l.dir(), IPC_KEY_LSNR_WRITE), 0) << "the request untaken is taken back";
            EXPECT_EQ(l.report().requests.load(), 0);
            kill(l.pid(), SIGCONT);
        } else {
            EXPECT_EQ(l.report().requests.load(), h == Hold::Silent ? 1 : 0);
        }
    }
}

// comm_server_break_port from another thread (what a kill does) ends a receive that waits for a
// silent server within a blink, and the port then sends and receives nothing: every wait polls
// the break mark.  The mark's handle reads as no socket.
TEST(IpcLink, ABreakFromAnotherThreadEndsTheReceive)
{
    START_LISTENER(l, Mode::Stall);
    Client c;
    ASSERT_EQ(comm_ipc_server_connect(&c.port), 1);
    const int64_t handle = comm_port_break_socket(&c.port);
    EXPECT_GT(handle, (int64_t)INT32_MAX);
    Bytes f = make_frame(8);
    ASSERT_EQ(comm_msg_send(nullptr, &c.port, f.data(), 72), 0);
    std::atomic<int32_t> r{-1};
    std::atomic<bool> done{false};
    std::thread t([&] {
        Bytes got;
        r.store(recv_frame(&c.port, got));
        done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the receive waits (no order needed)
    EXPECT_FALSE(done.load());
    const auto t0 = Clock::now();
    EXPECT_EQ(comm_break_socket(handle), 1);
    t.join();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_EQ(r.load(), COMM_MSG_ERR_TRANS);
    EXPECT_EQ(c.port.err_code, ECONNABORTED);
    EXPECT_EQ(comm_msg_send(nullptr, &c.port, f.data(), 72), COMM_MSG_ERR_TRANS) << "a broken port sends nothing";
    EXPECT_EQ(comm_server_break_port(&c.port), 1);
    EXPECT_EQ(comm_break_socket(-1), 0);
}

// Whether the server lives is seen on the channel, never through the process id the handshake
// named: a channel served by a forked process whose listener lives on fails the receive once
// that process is gone, and so does one whose handshake named process 1 (which lives for ever).
// A child the client forks holds no share of the channel that would hide the server's going.
TEST(IpcLink, TheServersGoingIsSeenOnTheChannelWhateverPidWasNamed)
{
    for (bool named_one : {false, true}) {
        SCOPED_TRACE(named_one);
        Behaviour b;
        b.mode = named_one ? Mode::Stall : Mode::ForkPerClient;
        b.answer_pid = named_one ? 1 : 0;
        START_LISTENER(l, b);
        Client c;
        ASSERT_EQ(comm_ipc_server_connect(&c.port), 1);
        if (named_one)
            EXPECT_EQ(c.port.ipc.peer_pid, 1) << "kept as named";
        else
            ASSERT_NE(c.port.ipc.peer_pid, l.pid()) << "a serving process of its own";
        const pid_t server = named_one ? l.pid() : c.port.ipc.peer_pid;
        pid_t child = fork();
        if (child == 0) {
            alarm(30);
            for (;;)
                pause();
        }
        ASSERT_GT(child, 0);
        Bytes f = make_frame(8);
        if (!named_one) { // the forked server answers one frame first
            ASSERT_EQ(comm_msg_send(nullptr, &c.port, f.data(), 72), 0);
            Bytes got;
            ASSERT_EQ(recv_frame(&c.port, got), 0);
        }
        ASSERT_EQ(kill(server, SIGKILL), 0);
        ASSERT_EQ(comm_msg_send(nullptr, &c.port, f.data(), 72), 0);
        const auto t0 = Clock::now();
        Bytes got;
        EXPECT_EQ(recv_frame(&c.port, got), COMM_MSG_ERR_TRANS);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
        EXPECT_EQ(c.port.err_code, ECONNRESET);
        if (!named_one)
            EXPECT_EQ(kill(l.pid(), 0), 0) << "the listener lived on";
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

TEST(IpcLink, ManyRoundTripsOnOneChannel)
{
    // the channel's semaphores are raised by one side and lowered by the other: more frames
    // than the system's per-process undo allowance (32,767) must still pass
    START_LISTENER(l, Mode::Echo);
    Client c;
    ASSERT_EQ(comm_ipc_server_connect(&c.port), 1);
    Bytes f = make_frame(16);
    uint8_t area[256];
    for (int i = 0; i < 33000; ++i) {
        ASSERT_EQ(comm_msg_send(nullptr, &c.port, f.data(), 80), 0) << i;
        uint8_t* buf = area;
        uint32_t got = 0;
        ASSERT_EQ(comm_msg_recv(nullptr, &c.port, &got, &buf, sizeof area), 0) << i;
    }
}

// A signal handler that runs every millisecond in the client's thread (without SA_RESTART)
// interrupts the transport's semaphore waits: the handshake and every round trip still succeed,
// and a server that stays silent fails the receive only once its time-out has passed.
TEST(IpcLink, ATimerSignalEveryMillisecondInterruptsNoWait)
{
    {
        START_LISTENER(l, Mode::Echo);
        rvi_test::TickSignal tick;
        ASSERT_TRUE(tick.running());
        Client c;
        ASSERT_EQ(comm_ipc_server_connect(&c.port), 1);
        Bytes f = make_frame(3000);
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(comm_msg_send(nullptr, &c.port, f.data(), 64 + 3000), 0) << i;
            Bytes got;
            ASSERT_EQ(recv_frame(&c.port, got), 0) << i;
            ASSERT_EQ(Bytes(got.begin() + 64, got.end()), reversed_body(f, 3000)) << i;
        }
        EXPECT_GT(rvi_test::TickSignal::ticks(), 10);
    }
    {
        START_LISTENER(l, Mode::Stall);
        rvi_test::TickSignal tick;
        ASSERT_TRUE(tick.running());
        Client c;
        ASSERT_EQ(comm_ipc_server_connect(&c.port), 1);
        c.port.recv_timeout = 300;
        const auto t0 = Clock::now();
        Bytes got;
        EXPECT_EQ(recv_frame(&c.port, got), COMM_MSG_ERR_TRANS);
        EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(300)) << "not ended by a handler";
    }
}

TEST(IpcRecv, OversizedFrameGoesToAMemoryObjectBlock)
{
    START_LISTENER(l, Mode::Echo);
    Client c;
    ASSERT_EQ(comm_ipc_server_connect(&c.port), 1);
    Bytes f = make_frame(1000);
    ASSERT_EQ(comm_msg_send(nullptr, &c.port, f.data(), 1064), 0);
    struct Counter {
        static void* alloc(void*, void* t, uint32_t n, const char*, int32_t)
        {
            ++*static_cast<int*>(t);
            return n == 1064 ? malloc(n) : nullptr;
        }
    };
    int calls = 0;
    rt_memobj mo{};
    mo.alloc = Counter::alloc;
    mo.target = &calls;
    uint8_t area[128];
    uint8_t* buf = area;
    uint32_t len = 0;
    ASSERT_EQ(comm_ipc_msg_recv(nullptr, &mo, &c.port, &len, &buf, sizeof area), 1);
    EXPECT_EQ(len, 1064u);
    EXPECT_EQ(calls, 1);
    ASSERT_NE(buf, area);
    EXPECT_EQ(Bytes(buf + 64, buf + 1064), reversed_body(f, 1000));
    free(buf);

    // no block: 2008 and the text of the grown receive
    ASSERT_EQ(comm_msg_send(nullptr, &c.port, f.data(), 1064), 0);
    mo.alloc = [](void*, void*, uint32_t, const char*, int32_t) -> void* { return nullptr; };
    buf = area;
    EXPECT_EQ(comm_ipc_msg_recv(nullptr, &mo, &c.port, &len, &buf, sizeof area), 0);
    EXPECT_EQ(buf, area);
    EXPECT_EQ(c.port.err_code, CR_OUT_OF_MEMORY);
    EXPECT_STREQ(c.port.err_text, "comm_inet_msg_recv_more msg mem alloc failed to 1064");
}

} // namespace

}  // namespace rvi_t_ipc_test

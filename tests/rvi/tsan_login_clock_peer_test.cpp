// RVSQL_ATTR_LOGIN_TIMEOUT bounds a whole login, on every road a session can use (road_peer.h):
// the login takes one deadline at its start, and every connect, handshake, send and receive of it
// waits only for what is left of that deadline, never for a time-out of its own again.  Three
// servers that keep a login waiting, each over every road:
//   - drip: the login answer comes one byte every 50 ms (a read per byte, each of which a time-out
//     per read would let wait afresh); over reliable UDP, whose blocks go whole, a probe every
//     50 ms keeps the client's read alive and the answer never comes;
//   - silent: the login request is never answered (over TLS and TLCP inside the session);
//   - stall: the handshake never ends: the TLS or TLCP handshake the startup answer asked for is
//     never answered; on the roads without one, the connect itself: a TCP or Unix-socket listener
//     whose queue is full (its SYNs are dropped; a Unix-socket connect is refused for now), a
//     reliable-UDP service port that never answers the set-up request.
// Each login ends within the time-out and a small slack, with the record that names the time-out,
// where the connect time-out of the service (set to 30 s here), reliable UDP's own retries or the
// drip would hold it far longer.  And rvi_kill_con from another thread ends a login that waits in
// a connect (TCP, Unix socket, reliable UDP's set-up) at once, with no login time-out at all.
// Only calls of rvi.h, servers of the tests' own and the protocol peer; every wait of the test has
// a deadline.  Run under TSan and ASan.

#include "road_peer.h"
#include "rvi/rvi_module.h"
#include "support/deadline_thread.h"
#include "support/first_code.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

namespace rvi_t_tsan_login_clock_peer_test { // own names: the test programs are unity builds

namespace {

using Clock = std::chrono::steady_clock;
using roadtest::Road;
using rvi_test::DeadlineThread;
using rvi_test::wait_for;
using std::chrono::milliseconds;

constexpr int kLoginTimeoutS = 1;
// What a login may take beyond its time-out: the record, the close of the port, a loaded machine.
constexpr milliseconds kSlack(1500);
// The connect time-out of the connections here: far beyond the login time-out.
constexpr uint32_t kConnectTimeoutMs = 30000;
constexpr std::chrono::seconds kLimit(60);

int64_t ms_since(Clock::time_point t0)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
}

// A server of the test's own whose connect never completes: a TCP or Unix-socket listener whose
// queue of one is filled by a connection nobody accepts (a TCP SYN beyond it is dropped, a
// Unix-socket connect refused "try again"), or a reliable-UDP service port that reads nothing.
class Stalled {
  public:
    ~Stalled()
    {
        for (int fd : {filler_, listener_})
            if (fd >= 0)
                close(fd);
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    // Empty when it stands, else why it cannot here.
    std::string start(Road r)
    {
        if (r == Road::unix_socket)
            return start_unix();
        return roadtest::is_udp(r) ? start_udp() : start_tcp();
    }
    const std::string& server_text() const { return text_; }
    // The reliable-UDP set-up requests that reached the port so far (read and dropped here).
    int udp_requests()
    {
        char buf[1024];
        while (recv(listener_, buf, sizeof buf, MSG_DONTWAIT) > 0)
            ++udp_requests_;
        return udp_requests_;
    }

  private:
    std::string start_tcp()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t len = sizeof a;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener_, 0) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return "no TCP listener";
        filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler_ < 0 || connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return "the listener's queue could not be filled";
        text_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        // A further connect must not complete: the queue holds the filler.
        int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        bool dropped = false;
        if (probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 &&
            errno == EINPROGRESS) {
            pollfd p{probe, POLLOUT, 0};
            dropped = poll(&p, 1, 300) == 0;
        }
        if (probe >= 0)
            close(probe);
        return dropped ? "" : "this system completes connects beyond a full listen queue";
    }
    std::string start_unix()
    {
        dir_ = rvi_test::make_temp_dir("stalled_unix");
        const std::string path = dir_ + "/full.sock";
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener_, 0) != 0)
            return "no Unix-socket listener";
        filler_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler_ < 0 || connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return "the listener's queue could not be filled";
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const bool refused =
            probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EAGAIN;
        if (probe >= 0)
            close(probe);
        text_ = path;
        return refused ? "" : "this system takes Unix-socket connects beyond a full listen queue";
    }
    std::string start_udp()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listener_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        socklen_t len = sizeof a;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return "no UDP socket";
        text_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        return "";
    }

    int listener_ = -1;
    int filler_ = -1;
    int udp_requests_ = 0;
    std::string dir_;
    std::string text_;
};

// The connect time-out of the connections logged in here (the module's, which a connection takes
// at its allocation), put back at the end.
class ConnectTimeout {
  public:
    explicit ConnectTimeout(uint32_t ms) : old_(rvi_mdl_get_connect_timeout())
    {
        rvi_mdl_set_connect_timeout(ms);
    }
    ~ConnectTimeout() { rvi_mdl_set_connect_timeout(old_); }
    ConnectTimeout(const ConnectTimeout&) = delete;
    ConnectTimeout& operator=(const ConnectTimeout&) = delete;

  private:
    uint32_t old_;
};

enum class Hold { drip, silent, stall };

const char* hold_name(Hold h)
{
    return h == Hold::drip ? "drip" : h == Hold::silent ? "silent" : "stall";
}

using Param = std::tuple<roadtest::Case, Hold>;

class LoginClock : public ::testing::TestWithParam<Param> {
  protected:
    Road road() const { return std::get<0>(GetParam()).road; }
    Hold hold() const { return std::get<1>(GetParam()); }
    // The stall of a road without a TLS or TLCP handshake is a server of the test's own.
    bool own_server() const { return hold() == Hold::stall && !roadtest::is_tls(road()); }

    void SetUp() override
    {
        road_ = std::make_unique<roadtest::RoadPeer>(road());
        std::string why = road_->unavailable();
        if (why.empty() && own_server())
            why = stalled_.start(road());
        if (!why.empty())
            GTEST_SKIP() << why;
        if (!own_server()) {
            const char* fault = hold() == Hold::drip     ? "drip@2:50"
                                : hold() == Hold::silent ? "silent@2"
                                                         : "stall@1";
            ASSERT_TRUE(road_->start(roadtest::faults({fault})));
        }
        connect_timeout_.emplace(kConnectTimeoutMs);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        road_->prepare(con_);
    }
    void TearDown() override
    {
        rvitest::close_env_con(&env_, &con_);
        connect_timeout_.reset();
        road_.reset();
    }
    std::string server_text() const { return own_server() ? stalled_.server_text() : road_->server_text(); }

    Stalled stalled_;
    std::unique_ptr<roadtest::RoadPeer> road_;
    std::optional<ConnectTimeout> connect_timeout_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

TEST_P(LoginClock, TheLoginEndsWithItsTimeOut)
{
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<rpointer>(kLoginTimeoutS), 0),
              RVSQL_SUCCESS);
    const std::string server = server_text();
    std::atomic<srint2> rc{-99};
    const auto t0 = Clock::now();
    std::atomic<int64_t> took{-1};
    DeadlineThread login([&] {
        rc.store(rvi_login(con_, server.c_str(), road_->user(), road_->password()));
        took.store(ms_since(t0));
    });
    login.join(kLimit);
    std::printf("%s, %s: the login of a %d s time-out returned after %lld ms\n", std::get<0>(GetParam()).name,
                hold_name(hold()), kLoginTimeoutS, static_cast<long long>(took.load()));
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_text(RVSQL_HANDLE_DBC, con_), "-70019 Login timeout expired (1 s)");
    EXPECT_GE(took.load(), kLoginTimeoutS * 1000 - 50)
        << "the record is the time-out's, not a failure that came sooner";
    EXPECT_LE(took.load(), kLoginTimeoutS * 1000 + kSlack.count());
    if (!own_server())
        EXPECT_GE(rvi::peer::peer_get_stats(road_->peer().srv()).requests, hold() == Hold::stall ? 1u : 2u)
            << "the server was reached";
    // Not logged in: the connection is as before the login.
    EXPECT_EQ(rvi_logout(con_), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
}

INSTANTIATE_TEST_SUITE_P(Roads, LoginClock,
                         ::testing::Combine(roadtest::all_roads(),
                                            ::testing::Values(Hold::drip, Hold::silent, Hold::stall)),
                         [](const ::testing::TestParamInfo<Param>& i) {
                             return std::string(std::get<0>(i.param).name) + "_" +
                                    hold_name(std::get<1>(i.param));
                         });

// The sockets of this process, by inode.
std::set<std::string> sockets()
{
    std::set<std::string> out;
    // std::filesystem rather than <dirent.h>, whose DT_ names a unity build shares with the
    // library's type ids.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        char target[256];
        const ssize_t n = readlink(e.path().c_str(), target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            if (std::string(target).rfind("socket:", 0) == 0)
                out.insert(target);
        }
    }
    return out;
}

// A login without a time-out whose connect never completes (CONNECT_TIMEOUT 30 s): rvi_kill_con
// from another thread, once the login's socket is there (over reliable UDP, once its set-up request
// arrived), breaks the connect off: the kill returns at once (finding the connection not logged in:
// the login failed), and the login fails with RVI_ERR_NETWORK well before its connect time-out.
class KillConnect : public ::testing::TestWithParam<roadtest::Case> {
  protected:
    Road road() const { return GetParam().road; }
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        const std::string why = stalled_.start(road());
        if (!why.empty())
            GTEST_SKIP() << why;
        connect_timeout_.emplace(kConnectTimeoutMs);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        roadtest::RoadPeer(road()).prepare(con_);
    }
    void TearDown() override
    {
        rvitest::close_env_con(&env_, &con_);
        connect_timeout_.reset();
    }

    Stalled stalled_;
    std::optional<ConnectTimeout> connect_timeout_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

TEST_P(KillConnect, AKillBreaksAConnectInProgress)
{
    const std::set<std::string> before = sockets();
    const std::string server = stalled_.server_text();
    std::atomic<srint2> rc{-99};
    std::atomic<int64_t> took{-1};
    const auto t0 = Clock::now();
    DeadlineThread login([&] {
        rc.store(rvi_login(con_, server.c_str(), "SYSDBA", "pass word 9"));
        took.store(ms_since(t0));
    });
    if (roadtest::is_udp(road()))
        ASSERT_TRUE(wait_for([&] { return stalled_.udp_requests() >= 1; }, kLimit))
            << "no set-up request came";
    else
        ASSERT_TRUE(wait_for([&] { return sockets().size() > before.size(); }, kLimit))
            << "no socket was made";
    // The connect is under way (its socket made): it would wait 30 s.
    const auto k0 = Clock::now();
    const int64_t kill_began = ms_since(t0);
    std::atomic<srint4> kill_rc{-99};
    DeadlineThread kill([&] { kill_rc.store(rvi_kill_con(con_)); });
    kill.join(kLimit);
    const int64_t kill_took = ms_since(k0);
    login.join(kLimit);
    std::printf("%s: the kill returned after %lld ms, the login after %lld ms\n", GetParam().name,
                static_cast<long long>(kill_took), static_cast<long long>(took.load()));
    EXPECT_EQ(kill_rc.load(), RVSQL_ERROR) << "the login failed first: nothing to kill";
    EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CONNECTION_NOT_OPENED);
    EXPECT_EQ(rc.load(), RVSQL_ERROR);
    EXPECT_GE(took.load(), kill_began) << "the login was still connecting when the kill began";
    EXPECT_LE(kill_took, kSlack.count());
    EXPECT_LT(took.load(), static_cast<int64_t>(kConnectTimeoutMs) / 2);
    // The connection goes on: a logout finds it not logged in, its release succeeds.
    EXPECT_EQ(rvi_logout(con_), RVSQL_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Roads, KillConnect,
                         ::testing::Values(roadtest::Case{"tcp", Road::tcp},
                                           roadtest::Case{"unix_socket", Road::unix_socket},
                                           roadtest::Case{"udp_single", Road::udp_single}),
                         roadtest::case_name);

} // namespace

} // namespace rvi_t_tsan_login_clock_peer_test

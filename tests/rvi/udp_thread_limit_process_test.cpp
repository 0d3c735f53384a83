// A process that cannot start a thread: an application of the public header alone
// (tests/link/udp_thread_limit_app.c) runs as an ordinary user whose limit of processes is 0 and
// logs in over reliable UDP to the peer of this process.  The system refuses the reliable-UDP
// detect thread the first UDP login starts (and the TCP detection's thread at the first
// environment): the library goes on without them, the session works (a query answers), and the
// process is not halted (it used to end by SIGABRT inside rvi_login).

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi_test_util.h"
#include "support/app_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace rvi_t_udp_thread_limit_process_test { // own names: the test programs are unity builds

namespace {

constexpr const char* kApp = RVI_UDP_THREAD_LIMIT_APP;

TEST(UdpThreadLimit, ALoginOverReliableUdpGoesOnWhenNoThreadCanStart)
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        GTEST_SKIP() << "libcrypto not loaded: no login";
    rvi::peer::peer_options o = peertest::base_options();
    o.tcp = false;
    o.udp = true;
    peertest::Peer peer(o);
    ASSERT_TRUE(peer.ok());
    const uint16_t port = rvi::peer::peer_udp_port(peer.srv());
    ASSERT_NE(port, 0);

    const std::string dir = rvi_test::make_temp_dir("thread_limit");
    ASSERT_FALSE(dir.empty());
    apprun::Launch l;
    l.cwd = dir;
    // The leak check at exit runs on a thread of its own, which the limit refuses too.
    l.env = {"ASAN_OPTIONS=detect_leaks=0"};
    const apprun::AppRun r = apprun::run({kApp, std::to_string(port)}, l, 60);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (r.code() == 4 && r.line().rfind("nolimit", 0) == 0)
        GTEST_SKIP() << "the process limit does not hold here: " << r.describe();
    EXPECT_TRUE(WIFEXITED(r.status)) << "the application was ended by a signal: " << r.describe();
    EXPECT_EQ(r.code(), 0) << r.describe();
    EXPECT_EQ(r.line(), "ok 7") << r.describe();
}

} // namespace

} // namespace rvi_t_udp_thread_limit_process_test

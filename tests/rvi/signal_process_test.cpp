// An application of the public header alone (tests/link/signal_app.c) whose process takes a
// SIGALRM every millisecond, handled without SA_RESTART and with it, logs in, queries and writes
// over every transport a session can use: TCP, TLS (the whole connection, or a handshake then
// plain frames), TLCP (over the stand-in libgmssl of the transport tests, found under ZV_HOME's
// bin), reliable UDP in both transfer modes, and the Unix socket file.  The signals land while
// the library waits for its server (a connect, a key exchange, a query the server works on for a
// while, a handshake); a wait a handler interrupts goes on for the rest of its time, so every
// login and statement succeeds, and every row is there.  The runs go side by side, each against
// a peer of this process (which the application's signals do not reach).

#include "app_roads.h"
#include "rvi_test_util.h"
#include "support/app_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_signal_process_test { // own names: the test programs are unity builds

namespace {

constexpr const char* kApp = RVI_SIGNAL_APP;
constexpr int kLogins = 12;

TEST(SignalProcess, EveryTransportWorksUnderATimerSignalEveryMillisecond)
{
    const std::string dir = rvi_test::make_temp_dir("signal_app");
    std::vector<approads::RoadApp> runs = approads::run_on_every_road(
        kApp, peertest::base_options(), dir, {"no_restart", "restart"},
        [](const std::string& v) {
            return std::vector<std::string>{v == "restart" ? "1" : "0", std::to_string(kLogins)};
        },
        120);
    for (approads::RoadApp& run : runs) {
        SCOPED_TRACE(run.name);
        const apprun::AppRun a = run.app.get();
        EXPECT_EQ(a.code(), 0) << a.describe();
        long long rows = -1, signals = -1;
        EXPECT_EQ(sscanf(a.line().c_str(), "ok %lld %lld", &rows, &signals), 2) << a.describe();
        EXPECT_EQ(rows, kLogins) << "a row from every session";
        EXPECT_GE(signals, kLogins) << "the timer ran through the sessions";
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

} // namespace rvi_t_signal_process_test

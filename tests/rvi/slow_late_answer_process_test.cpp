// An answer 12 s late, later than the library's own receive time-out of 8 s, to an application
// of the public header alone (tests/link/late_answer_app.c) in a process of its own, over every
// transport a session can use: TCP, TLS (the whole connection, or a handshake then plain
// frames), TLCP (over the stand-in libgmssl of the transport tests, found under ZV_HOME's bin),
// reliable UDP in both transfer modes, and the Unix socket file.  The application's second
// INSERT is answered late; it waits, and the transaction's commit reaches the server with all
// three rows.  The transports run side by side, each against a peer of this process.  The same
// with scaled-down time-outs in this process is tsan_late_answer_peer_test.cpp.

#include "app_roads.h"
#include "rvi_test_util.h"
#include "support/app_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_slow_late_answer_process_test { // own names: the test programs are unity builds

namespace {

constexpr const char* kApp = RVI_LATE_ANSWER_APP;
constexpr int kLateMs = 12000;

TEST(LateAnswerProcess, EveryTransportWaitsForTheAnswerAndCommits)
{
    const std::string dir = rvi_test::make_temp_dir("late_app");
    rvi::peer::peer_options base = peertest::base_options();
    rvi::peer::peer_fault f;
    std::string err;
    ASSERT_EQ(rvi::peer::peer_fault_parse("late@6:" + std::to_string(kLateMs), &f, &err), 0) << err;
    base.faults.push_back(f);

    struct Run {
        const char* name;
        approads::RoadPeer peer;
        std::future<apprun::AppRun> app;
    };
    // Every peer is up before the first application starts: a TLCP peer's start sets ZV_HOME,
    // which no launch may be copying the environment meanwhile.
    std::vector<Run> runs;
    for (const approads::Road& r : approads::available_roads()) {
        Run run{r.name, approads::road_peer(r, base, dir, r.name), {}};
        ASSERT_TRUE(run.peer.peer->ok()) << r.name;
        runs.push_back(std::move(run));
    }
    for (Run& run : runs) {
        std::vector<std::string> args = {kApp};
        args.insert(args.end(), run.peer.login_args.begin(), run.peer.login_args.end());
        apprun::Launch l;
        l.cwd = dir;
        l.env = run.peer.env;
        run.app = std::async(std::launch::async, [args, l, name = std::string(run.name)] {
            return apprun::run(args, l, 90, name);
        });
    }
    for (Run& run : runs) {
        SCOPED_TRACE(run.name);
        const apprun::AppRun a = run.app.get();
        EXPECT_EQ(a.code(), 0) << a.describe();
        int rows = -1;
        long ms = -1;
        EXPECT_EQ(sscanf(a.line().c_str(), "ok %d %ld", &rows, &ms), 2) << a.describe();
        EXPECT_EQ(rows, 3) << "every row of the transaction committed";
        EXPECT_GE(ms, kLateMs - 50) << "the late answer was the one to the second INSERT";
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

} // namespace rvi_t_slow_late_answer_process_test

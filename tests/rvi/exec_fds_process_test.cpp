// An application of the public header alone (tests/link/exec_fds_app.c), started with
// descriptors 0 to 2 alone, logs in twice over each transport a session can use (TCP, TLS whole
// or handshake only, TLCP over the stand-in libgmssl, reliable UDP in both transfer modes, the
// Unix socket file) and, with both sessions open, runs a program as a child (fork and exec) and
// in its own place (a plain exec): the program holds no descriptor above 2, so none of the
// library's sockets or files passed to it.  (Before the library made its descriptors
// close-on-exec, every program got both session sockets.)

#include "app_roads.h"
#include "rvi_test_util.h"
#include "support/app_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace rvi_t_exec_fds_process_test { // own names: the test programs are unity builds

namespace {

constexpr const char* kApp = RVI_EXEC_FDS_APP;

TEST(ExecFdsProcess, AProgramRunWithSessionsOpenHoldsNoneOfTheLibrarysDescriptors)
{
    const std::string dir = rvi_test::make_temp_dir("exec_fds");
    struct Run {
        std::string name;
        approads::RoadPeer peer;
        std::vector<std::string> args;
        apprun::Launch launch;
        std::future<apprun::AppRun> app;
    };
    std::vector<Run> runs;
    for (const approads::Road& r : approads::available_roads()) {
        Run run{r.name, approads::road_peer(r, peertest::base_options(), dir, r.name), {kApp}, {}, {}};
        ASSERT_TRUE(run.peer.peer->ok()) << r.name;
        run.args.insert(run.args.end(), run.peer.login_args.begin(), run.peer.login_args.end());
        run.launch.cwd = dir;
        run.launch.env = run.peer.env;
        run.launch.std_fds_only = true;
        runs.push_back(std::move(run));
    }
    for (Run& run : runs)
        run.app = std::async(std::launch::async, [&run] { return apprun::run(run.args, run.launch, 120, run.name); });
    for (Run& run : runs) {
        SCOPED_TRACE(run.name);
        const apprun::AppRun a = run.app.get();
        EXPECT_EQ(a.code(), 0) << a.describe();
        EXPECT_NE(a.out.find("held fork-exec 0\n"), std::string::npos) << a.describe();
        EXPECT_NE(a.out.find("held exec 0\n"), std::string::npos) << a.describe();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

} // namespace rvi_t_exec_fds_process_test

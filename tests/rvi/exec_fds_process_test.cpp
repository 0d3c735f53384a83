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
#include <string>
#include <vector>

namespace rvi_t_exec_fds_process_test { // own names: the test programs are unity builds

namespace {

constexpr const char* kApp = RVI_EXEC_FDS_APP;

TEST(ExecFdsProcess, AProgramRunWithSessionsOpenHoldsNoneOfTheLibrarysDescriptors)
{
    const std::string dir = rvi_test::make_temp_dir("exec_fds");
    std::vector<approads::RoadApp> runs = approads::run_on_every_road(
        kApp, peertest::base_options(), dir, {}, [](const std::string&) { return std::vector<std::string>(); }, 120,
        true);
    for (approads::RoadApp& run : runs) {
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

// SIGPIPE and the host.  An application of the public header alone (tests/link/sigpipe_app.c)
// whose server drops a request while it is still being sent (an 8 MiB text to a peer that
// refuses requests over 64 KiB unread and closes), over every transport a session can use, as
// two hosts: one that keeps SIGPIPE at its default (and sets it and its signal mask so again
// after the load), which a send raising SIGPIPE would end, and one with a handler of its own,
// which must be kept and called for its own broken pipe alone.  Both live through the drop and
// get an error, and neither's signal mask changed at the load.  (Before the library's sends
// used MSG_NOSIGNAL, the first host was killed by SIGPIPE over TCP, TLS handshake-only, TLCP
// and the Unix socket, and the second's handler was replaced at the load and then called for
// the library's sockets.)  And an application that loads and unloads the library at run time
// (tests/link/sigpipe_load_app.c): the load sets SIGPIPE to ignore only where it was the
// default, the unload puts the default back, a host's handler or ignore stays, and the signal
// mask is kept.

#include "app_roads.h"
#include "rvi_test_util.h"
#include "support/app_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rvi_t_sigpipe_process_test { // own names: the test programs are unity builds

namespace {

TEST(SigpipeProcess, ARequestDroppedMidwayAnswersAnErrorWhateverTheHostsSigpipe)
{
    const std::string dir = rvi_test::make_temp_dir("sigpipe_app");
    rvi::peer::peer_options base = peertest::base_options();
    base.max_request_bytes = 64u << 10;
    std::vector<approads::RoadApp> runs = approads::run_on_every_road(
        RVI_SIGPIPE_APP, base, dir, {"default", "handler"},
        [](const std::string& mode) { return std::vector<std::string>{mode}; }, 120);
    for (approads::RoadApp& run : runs) {
        SCOPED_TRACE(run.name);
        const apprun::AppRun a = run.app.get();
        EXPECT_FALSE(WIFSIGNALED(a.status) && WTERMSIG(a.status) == SIGPIPE) << "killed by SIGPIPE: " << a.describe();
        EXPECT_EQ(a.code(), 0) << a.describe();
        char disposition[32] = "";
        int mask_kept = -1, native = 0, handler_calls = -1;
        if (sscanf(a.line().c_str(), "ok %31s %d %d %d", disposition, &mask_kept, &native, &handler_calls) != 4) {
            ADD_FAILURE() << a.describe();
            continue;
        }
        EXPECT_EQ(mask_kept, 1) << "the load changed the thread's signal mask";
        EXPECT_LT(native, 0) << "the dropped request's error";
        if (run.variant == "default") {
            EXPECT_STREQ(disposition, "ignore") << "the load ignores a SIGPIPE at its default";
            EXPECT_EQ(handler_calls, 0);
        } else {
            EXPECT_STREQ(disposition, "handler") << "the host's handler is kept";
            EXPECT_EQ(handler_calls, 1) << "called for the host's own pipe, never for the library's sockets";
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(SigpipeProcess, LoadingSetsOnlyADefaultToIgnoreAndUnloadingPutsItBack)
{
    const std::string dir = rvi_test::make_temp_dir("sigpipe_load");
    apprun::Launch launch;
    launch.cwd = dir;
    const apprun::AppRun a = apprun::run({RVI_SIGPIPE_LOAD_APP, RVI_LIBRARY_FILE}, launch, 60, "sigpipe_load");
    EXPECT_EQ(a.code(), 0) << a.describe();
    EXPECT_EQ(a.line(), "ok") << a.describe();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

} // namespace rvi_t_sigpipe_process_test

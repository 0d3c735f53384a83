// An answer 12 s late, later than the library's own receive time-out of 8 s, to an application
// of the public header alone (tests/link/late_answer_app.c) in a process of its own, over every
// transport a session can use: TCP, TLS (the whole connection, or a handshake then plain
// frames), TLCP (over the stand-in libgmssl of the transport tests, found under ZV_HOME's bin),
// reliable UDP in both transfer modes, and the Unix socket file.  The application's second
// INSERT is answered late; it waits, and the transaction's commit reaches the server with all
// three rows.  The transports run side by side, each against a peer of this process.  The same
// with scaled-down time-outs in this process is tsan_late_answer_peer_test.cpp.

#include "peer/peer_client.h"
#include "peer/tls_peer_certs.h"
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

struct Road {
    const char* name;
    int protocol; // RVSQL_ATTR_PROTOCOL_TYPE
    int udp_mode;
    int tls; // 0 none, 1 or 2 TLS, 3 TLCP
};

TEST(LateAnswerProcess, EveryTransportWaitsForTheAnswerAndCommits)
{
    const std::string tls_why = tlspeer::unavailable();
    const std::string tlcp_why = tlspeer::TlcpSetup::get().why;
    const Road roads[] = {{"tcp", 0, 0, 0},         {"tls_whole", 0, 0, 1},   {"tls_handshake", 0, 0, 2},
                          {"tlcp", 0, 0, 3},        {"udp_single", 1, 1, 0}, {"udp_windowed", 1, 2, 0},
                          {"unix_socket", 4, 0, 0}};
    const std::string dir = rvi_test::make_temp_dir("late_app");
    rvi::peer::peer_fault f;
    std::string err;
    ASSERT_EQ(rvi::peer::peer_fault_parse("late@6:" + std::to_string(kLateMs), &f, &err), 0) << err;

    struct Run {
        const Road* road;
        std::unique_ptr<peertest::Peer> peer;
        std::future<apprun::AppRun> app;
        std::vector<std::string> args;
        apprun::Launch launch;
    };
    std::vector<Run> runs;
    for (const Road& r : roads) {
        if ((r.tls == 1 || r.tls == 2) && !tls_why.empty()) {
            std::cout << "[ SKIPPED  ] " << r.name << ": " << tls_why << "\n";
            continue;
        }
        if (r.tls == 3 && !tlcp_why.empty()) {
            std::cout << "[ SKIPPED  ] " << r.name << ": " << tlcp_why << "\n";
            continue;
        }
        rvi::peer::peer_options o = r.tls == 1 || r.tls == 2 ? tlspeer::options(static_cast<uint8_t>(r.tls))
                                                              : peertest::base_options();
        o.faults.push_back(f);
        if (r.protocol == 1) {
            o.tcp = false;
            o.udp = true;
        } else if (r.protocol == 4) {
            o.tcp = false;
            o.unix_path = dir + "/" + r.name + ".sock";
        }
        Run run{&r, r.tls == 3 ? tlspeer::tlcp_peer(o) : std::make_unique<peertest::Peer>(o), {}, {}, {}};
        ASSERT_TRUE(run.peer->ok()) << r.name;
        std::string server = r.protocol == 4 ? rvi::peer::peer_unix_path(run.peer->srv())
                                             : "127.0.0.1:" + std::to_string(r.protocol == 1
                                                                                 ? rvi::peer::peer_udp_port(run.peer->srv())
                                                                                 : run.peer->port());
        const bool tls = r.tls != 0;
        run.args = {kApp,
                    server,
                    tls ? tlspeer::kUser : "SYSDBA",
                    tls ? tlspeer::kPassword : "pass word 9",
                    std::to_string(r.protocol),
                    std::to_string(r.udp_mode),
                    !tls         ? "-"
                    : r.tls == 3 ? tlspeer::tlcp_user_dir()
                                 : tlspeer::user_dir(),
                    r.tls == 3 ? tlspeer::kKeyPassword : "-"};
        run.launch.cwd = dir;
        run.launch.env = {"ZV_SVC_PATH=" + dir}; // no service file there
        if (r.tls == 3)
            run.launch.env.push_back("ZV_HOME=" + tlspeer::TlcpSetup::get().home);
        runs.push_back(std::move(run));
    }
    // Every peer is up before the first application starts: a TLCP peer's start sets ZV_HOME,
    // which must not change the environment while a launch copies it.
    for (Run& run : runs)
        run.app = std::async(std::launch::async,
                             [args = run.args, l = run.launch, name = std::string(run.road->name)] {
                                 return apprun::run(args, l, 90, name);
                             });
    for (Run& run : runs) {
        SCOPED_TRACE(run.road->name);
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

// The transports an application of tests/link logs in over, each against a protocol peer of this
// process: TCP, TLS (the whole connection, or a handshake then plain frames), TLCP (over the
// stand-in libgmssl of the transport tests, found under ZV_HOME's bin), reliable UDP in both
// transfer modes, and the Unix socket file.  For each, the peer, and the arguments and settings
// an application's login takes: SERVER USER PASSWORD PROTOCOL UDP_MODE SSL_PATH SSL_PWD (the
// layout of tests/link/app_login.h).
#ifndef RVI_TESTS_RVI_APP_ROADS_H
#define RVI_TESTS_RVI_APP_ROADS_H

#include "peer/peer_client.h"
#include "peer/tls_peer_certs.h"
#include "support/app_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace approads {

struct Road {
    const char* name;
    int protocol; // RVSQL_ATTR_PROTOCOL_TYPE
    int udp_mode;
    int tls; // 0 none, 1 or 2 TLS, 3 TLCP
};

inline const std::vector<Road>& every_road()
{
    static const std::vector<Road> roads = {{"tcp", 0, 0, 0},         {"tls_whole", 0, 0, 1},
                                            {"tls_handshake", 0, 0, 2}, {"tlcp", 0, 0, 3},
                                            {"udp_single", 1, 1, 0},    {"udp_windowed", 1, 2, 0},
                                            {"unix_socket", 4, 0, 0}};
    return roads;
}

// Why the road cannot run here (no libssl, no stand-in), or empty.
inline std::string unavailable(const Road& r)
{
    if (r.tls == 1 || r.tls == 2)
        return tlspeer::unavailable();
    if (r.tls == 3)
        return tlspeer::TlcpSetup::get().why;
    return {};
}

// The roads that can run here; each other one is said skipped, with why, on standard output.
inline std::vector<Road> available_roads()
{
    std::vector<Road> out;
    for (const Road& r : every_road()) {
        if (const std::string why = unavailable(r); !why.empty())
            std::cout << "[ SKIPPED  ] " << r.name << ": " << why << "\n";
        else
            out.push_back(r);
    }
    return out;
}

// A peer of the road, from the options given (its faults, say) and its login for an application.
struct RoadPeer {
    std::unique_ptr<peertest::Peer> peer;
    std::vector<std::string> login_args; // SERVER .. SSL_PWD
    std::vector<std::string> env;        // added to the application's environment
};

// dir: the directory of the run (the Unix socket file goes there, named after `name`).
inline RoadPeer road_peer(const Road& r, const rvi::peer::peer_options& base, const std::string& dir,
                          const std::string& name)
{
    rvi::peer::peer_options o = base;
    if (r.tls == 1 || r.tls == 2) {
        rvi::peer::peer_options t = tlspeer::options(static_cast<uint8_t>(r.tls));
        t.faults = base.faults;
        t.max_request_bytes = base.max_request_bytes;
        o = t;
    }
    if (r.protocol == 1) {
        o.tcp = false;
        o.udp = true;
    } else if (r.protocol == 4) {
        o.tcp = false;
        o.unix_path = dir + "/" + name + ".sock";
    }
    RoadPeer p;
    p.peer = r.tls == 3 ? tlspeer::tlcp_peer(o) : std::make_unique<peertest::Peer>(o);
    if (!p.peer->ok())
        return p;
    const std::string server =
        r.protocol == 4 ? rvi::peer::peer_unix_path(p.peer->srv())
                        : "127.0.0.1:" + std::to_string(r.protocol == 1 ? rvi::peer::peer_udp_port(p.peer->srv())
                                                                        : p.peer->port());
    const bool tls = r.tls != 0;
    p.login_args = {server,
                    tls ? tlspeer::kUser : "SYSDBA",
                    tls ? tlspeer::kPassword : "pass word 9",
                    std::to_string(r.protocol),
                    std::to_string(r.udp_mode),
                    !tls ? "-" : r.tls == 3 ? tlspeer::tlcp_user_dir() : tlspeer::user_dir(),
                    r.tls == 3 ? tlspeer::kKeyPassword : "-"};
    p.env = {"ZV_SVC_PATH=" + dir}; // no service file there
    if (r.tls == 3)
        p.env.push_back("ZV_HOME=" + tlspeer::TlcpSetup::get().home);
    return p;
}

// An application of tests/link run once per road and variant, each against a peer of its own.
struct RoadApp {
    std::string name;    // "<road>_<variant>", or the road's name without variants
    std::string variant; // as given, or empty
    RoadPeer peer;
    std::vector<std::string> args; // the program, the login's arguments, then those of the variant
    apprun::Launch launch;
    std::future<apprun::AppRun> app;
};

// Starts `app` over every road that can run here, once for each variant (once with none), in the
// directory `dir`: each against a peer made from `base`, with the login's arguments followed by
// `extra(variant)`; std_fds_only as apprun::Launch says.  All start once every peer is up (a
// peer's start may set the environment a launch copies), each waited for at most `seconds`.
// Empty after a failure (a peer that did not start is a failure of the test).
inline std::vector<RoadApp> run_on_every_road(const std::string& app, const rvi::peer::peer_options& base,
                                              const std::string& dir, const std::vector<std::string>& variants,
                                              const std::function<std::vector<std::string>(const std::string&)>& extra,
                                              int seconds, bool std_fds_only = false)
{
    std::vector<RoadApp> runs;
    const std::vector<std::string> each = variants.empty() ? std::vector<std::string>{""} : variants;
    for (const Road& r : available_roads()) {
        for (const std::string& v : each) {
            RoadApp run;
            run.name = v.empty() ? std::string(r.name) : std::string(r.name) + "_" + v;
            run.variant = v;
            run.peer = road_peer(r, base, dir, run.name);
            if (!run.peer.peer->ok()) {
                ADD_FAILURE() << "the peer of " << run.name << " did not start";
                return {};
            }
            run.args = {app};
            run.args.insert(run.args.end(), run.peer.login_args.begin(), run.peer.login_args.end());
            const std::vector<std::string> more = extra(v);
            run.args.insert(run.args.end(), more.begin(), more.end());
            run.launch.cwd = dir;
            run.launch.env = run.peer.env;
            run.launch.std_fds_only = std_fds_only;
            runs.push_back(std::move(run));
        }
    }
    for (RoadApp& run : runs)
        run.app = std::async(std::launch::async,
                             [&run, seconds] { return apprun::run(run.args, run.launch, seconds, run.name); });
    return runs;
}

} // namespace approads

#endif

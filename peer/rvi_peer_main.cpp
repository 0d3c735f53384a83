/* rvi_peer: the protocol peer as a program.  Listens, prints where, then "rvi_peer ready", and serves
 * until SIGINT, SIGTERM or SIGHUP; in replay mode it then prints the rows it replayed and its CPU time
 * per row. */
#include "peer/peer_child.h"
#include "peer/peer_server.h"

#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace rvi::peer;

int main(int argc, char** argv)
{
    peer_options opt;
    std::string err;
    if (peer_options_parse(argc, argv, &opt, &err) != 0) {
        if (!err.empty())
            fprintf(stderr, "rvi_peer: %s\n", err.c_str());
        fputs(peer_options_usage(), stderr);
        return 2;
    }
    /* The signals are taken by sigwait below; every thread started from here inherits the mask. */
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (opt.die_with_parent) {
        pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }
    peer_server* srv = nullptr;
    if (peer_start(opt, &srv, &err) != 0) {
        fprintf(stderr, "rvi_peer: %s\n", err.c_str());
        return 1;
    }
    if (opt.tcp)
        printf("rvi_peer listening on 127.0.0.1 port %u\n", (unsigned)peer_port(srv));
    if (!opt.unix_path.empty())
        printf("rvi_peer listening on unix socket %s\n", opt.unix_path.c_str());
    if (opt.udp)
        printf("rvi_peer listening on 127.0.0.1 udp port %u\n", (unsigned)peer_udp_port(srv));
    printf("%s\n", peer_ready_line);
    fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    peer_stats st;
    peer_stop(srv, &st);
    if (st.replay_rows > 0)
        printf("rvi_peer replay: %llu rows sent, %.1f ns CPU per row\n", (unsigned long long)st.replay_rows,
               (double)st.replay_cpu_ns / (double)st.replay_rows);
    fflush(stdout);
    return 0;
}

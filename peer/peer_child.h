/* The program rvi_peer as a child process of a test: started with a command line, its listening port
 * read from its first lines of output within a deadline, and stopped (terminated, then killed when it
 * does not end in time).  The child is started with --die-with-parent, so that it cannot outlive a
 * test process that crashes. */
#ifndef RVI_PEER_PEER_CHILD_H
#define RVI_PEER_PEER_CHILD_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace rvi::peer {

struct peer_child {
    pid_t pid = -1;
    int out_fd = -1;       /* the child's standard output */
    uint16_t port = 0;     /* its TCP port, 0 without TCP */
    uint16_t udp_port = 0; /* its reliable-UDP port, 0 without */
    std::string unix_path; /* its Unix socket, empty without */
};

/* Where the build put the program. */
const char* peer_program_path();

/* Starts the program with the arguments and waits (at most timeout_ms) for its ready line, taking
 * the ports and the socket path it prints before it.  0, or -1 with the reason in *err (the child
 * is then already stopped). */
int32_t peer_child_start(const std::vector<std::string>& args, uint32_t timeout_ms, peer_child* c,
                         std::string* err);

/* Sends SIGTERM and waits at most timeout_ms, then SIGKILL.  The exit status when the child ended by
 * itself, -1 when it had to be killed or was not running.  With `output`, what the child printed
 * after its ready line (its closing report) is read into it. */
int32_t peer_child_stop(peer_child* c, uint32_t timeout_ms, std::string* output = nullptr);

/* The lines the program prints once it listens. */
constexpr const char* peer_ready_line = "rvi_peer ready";

} // namespace rvi::peer

#endif

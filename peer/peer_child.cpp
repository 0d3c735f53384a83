/* Starting and stopping the peer program as a child process. */
#include "peer/peer_child.h"

#include "peer/peer_sql.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace rvi::peer {

namespace {

/* Reads lines until the ready line; takes the ports and the socket path on the way. */
bool read_ready(peer_child* c, uint64_t deadline, std::string* err)
{
    std::string pending;
    for (;;) {
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            const char* tcp = "rvi_peer listening on 127.0.0.1 port ";
            const char* unx = "rvi_peer listening on unix socket ";
            const char* udp = "rvi_peer listening on 127.0.0.1 udp port ";
            if (line.rfind(tcp, 0) == 0)
                c->port = (uint16_t)atoi(line.c_str() + strlen(tcp));
            else if (line.rfind(udp, 0) == 0)
                c->udp_port = (uint16_t)atoi(line.c_str() + strlen(udp));
            else if (line.rfind(unx, 0) == 0)
                c->unix_path = line.substr(strlen(unx));
            else if (line == peer_ready_line)
                return true;
        }
        uint64_t now = peer_now_ms();
        if (now >= deadline) {
            *err = "no ready line in time";
            return false;
        }
        pollfd p{c->out_fd, POLLIN, 0};
        int r = poll(&p, 1, (int)(deadline - now));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        char buf[512];
        ssize_t n = read(c->out_fd, buf, sizeof buf);
        if (n <= 0) {
            *err = "the program ended before it was ready";
            return false;
        }
        pending.append(buf, (size_t)n);
    }
}

} // namespace

const char* peer_program_path()
{
#ifdef RVI_PEER_PROGRAM
    return RVI_PEER_PROGRAM;
#else
    return "rvi_peer";
#endif
}

int32_t peer_child_start(const std::vector<std::string>& args, uint32_t timeout_ms, peer_child* c,
                         std::string* err)
{
    *c = peer_child{};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *err = std::string("pipe: ") + strerror(errno);
        return -1;
    }
    std::vector<std::string> all;
    all.reserve(args.size() + 2); // no copy left behind by a growing vector: see the wipe below
    all.push_back(peer_program_path());
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--die-with-parent");
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    int r = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The copies of the arguments (a --user password among them) leave nothing in this process
    // once the child has its own: tests look for copies of a password in the process's memory.
    for (size_t i = 1; i + 1 < all.size(); ++i)
        explicit_bzero(all[i].data(), all[i].size());
    close(fds[1]);
    if (r != 0) {
        close(fds[0]);
        *err = std::string("spawn ") + argv[0] + ": " + strerror(r);
        return -1;
    }
    c->pid = pid;
    c->out_fd = fds[0];
    if (!read_ready(c, peer_now_ms() + timeout_ms, err)) {
        peer_child_stop(c, 2000);
        return -1;
    }
    return 0;
}

int32_t peer_child_stop(peer_child* c, uint32_t timeout_ms, std::string* output)
{
    int32_t result = -1;
    if (c->pid > 0) {
        kill(c->pid, SIGTERM);
        uint64_t deadline = peer_now_ms() + timeout_ms;
        int status = 0;
        pid_t w = 0;
        while ((w = waitpid(c->pid, &status, WNOHANG)) == 0 && peer_now_ms() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (w == 0) {
            kill(c->pid, SIGKILL);
            waitpid(c->pid, &status, 0);
        } else if (w == c->pid && WIFEXITED(status)) {
            result = WEXITSTATUS(status);
        }
    }
    /* The child has ended: what it wrote is all in the pipe, and a read never waits past its end. */
    if (output != nullptr && c->out_fd >= 0) {
        char buf[512];
        ssize_t n;
        while ((n = read(c->out_fd, buf, sizeof buf)) > 0)
            output->append(buf, (size_t)n);
    }
    if (c->out_fd >= 0)
        close(c->out_fd);
    *c = peer_child{};
    return result;
}

} // namespace rvi::peer

// Running an application of tests/link (a program of the public header alone) as a process of
// its own: its working directory, the settings of its environment that concern the library (the
// rest of this process's environment is inherited; ZV_HOME, ZV_SVC_PATH and the TLCP stand-in's
// call log never are), its arguments; what it printed and how it ended.  Everything the child
// needs is made before the fork (it only redirects and executes), so runs may start from
// several threads at once; each is waited for with a deadline.
#ifndef RVI_TESTS_SUPPORT_APP_RUN_H
#define RVI_TESTS_SUPPORT_APP_RUN_H

#include "support/child_wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace apprun {

// What the application printed and how it ended.
struct AppRun {
    int status = -1; // the wait status
    std::string out; // stdout
    std::string err; // stderr
    int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    std::string line() const { return out.substr(0, out.find('\n')); }
    std::string describe() const { return "status " + std::to_string(status) + ", stdout: " + out + ", stderr: " + err; }
};

// How the application runs: its working directory (its output files go there too) and the
// settings added to its environment (each replaces an inherited setting of its name).
struct Launch {
    std::string cwd;
    std::vector<std::string> env;
    bool std_fds_only = false; // the application starts with descriptors 0, 1 and 2 alone
};

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// args[0] is the program's path.  `tag` names the output files in the working directory, so
// that several runs may share it.
inline AppRun run(std::vector<std::string> args, const Launch& l, int seconds = 60, const std::string& tag = "app")
{
    AppRun r;
    const std::string out = l.cwd + "/" + tag + ".out", err = l.cwd + "/" + tag + ".err";
    std::vector<std::string> env;
    std::vector<std::string> dropped = {"ZV_HOME=", "ZV_SVC_PATH=", "RVI_GMSSL_LOG="};
    for (const std::string& v : l.env)
        dropped.push_back(v.substr(0, v.find('=') + 1));
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        bool keep = true;
        for (const std::string& d : dropped)
            keep = keep && v.rfind(d, 0) != 0;
        if (keep)
            env.push_back(v);
    }
    env.insert(env.end(), l.env.begin(), l.env.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out_fd < 0 || err_fd < 0) {
        ADD_FAILURE() << "cannot create the output files in " << l.cwd;
        if (out_fd >= 0)
            close(out_fd);
        if (err_fd >= 0)
            close(err_fd);
        return r;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(l.cwd.c_str()) != 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0)
            _exit(126);
        if (l.std_fds_only && close_range(3, ~0u, 0) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out_fd);
    close(err_fd);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return r;
    }
    r.status = rvi_test::wait_child(pid, seconds);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

} // namespace apprun

#endif

// A throw-away MIT Kerberos realm TEST.LOCAL for the Kerberos login tests: configuration files
// and database in a temporary directory, a user principal, "zvserver/localhost" and
// "zvserver/<canonical local host>", a keytab, krb5kdc on a free loopback port as a child, and a
// credential cache filled with kinit.  Every command and wait has a deadline; the KDC child is
// killed by pid and reaped, the variables restored and the directory removed, also on failure.
#ifndef RVI_TESTS_RVI_KRB_KDC_H
#define RVI_TESTS_RVI_KRB_KDC_H

#include "peer/peer_gss.h"
#include "rvi/zv_auth.h"
#include "support/child_wait.h"

#include "msg_test_util.h"
#include "rvi_test_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <netdb.h>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace krbtest {

inline const char* const kTools[] = {"/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util", "/usr/sbin/kadmin.local",
                                     "/usr/bin/kinit", "/usr/bin/kdestroy"};

// Empty when every tool is there, else the first one missing.
inline std::string missing_tool()
{
    for (const char* t : kTools)
        if (access(t, X_OK) != 0)
            return t;
    return std::string();
}

// Empty when a Kerberos login against a peer can be tested here, else the reason to skip: the
// KDC tools, the GSS-API library the library loads, the peer's own GSS-API acceptor.
inline std::string unavailable()
{
    const std::string tool = missing_tool();
    if (!tool.empty())
        return "Kerberos KDC tools absent (" + tool + "): install krb5-kdc, krb5-admin-server, krb5-user";
    if (g_krb_lib == nullptr || g_krb_lib->handle == nullptr)
        return "GSS-API library (libgssapi_krb5) not loaded";
    if (!rvi::peer::peer_gss_available())
        return "the peer was built without the GSS-API development files (libkrb5-dev)";
    return std::string();
}

// Starts argv with standard input from /dev/null and output to log: the child's pid, or -1.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& log)
{
    std::vector<char*> a;
    for (const std::string& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return r == 0 ? pid : -1;
}

// Runs argv with output to log; its exit status, or -1 (killed after `seconds`).
inline int run(const std::vector<std::string>& argv, const std::string& log, int seconds = 20)
{
    const pid_t pid = spawn(argv, log);
    if (pid < 0)
        return -1;
    const int st = rvi_test::wait_child(pid, seconds);
    return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline bool port_open(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(port);
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// Binds a socket of the type to 127.0.0.1:port and lets it go: whether the port is free.
inline bool port_free(int type, uint16_t port)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(port);
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// A loopback port free for TCP and UDP below the kernel's ephemeral range.  The KDC binds its
// port seconds after it is chosen (the realm is set up first); a port of the ephemeral range
// may meanwhile be taken by another test's listener or outgoing connection, and kinit would
// then talk to that.  Tests choose their own ports in that range only, so one below it stays
// free.  0 when none is found.
inline uint16_t kdc_port()
{
    unsigned low = 32768, high = 60999;
    if (FILE* f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (fscanf(f, "%u %u", &low, &high) != 2)
            low = 32768;
        fclose(f);
    }
    const unsigned first = 10000;
    if (low <= first + 1)
        return msgtest::closed_port();
    const unsigned span = low - first;
    unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr));
    for (int i = 0; i < 200; i++) {
        seed = seed * 1103515245u + 12345u;
        const auto port = static_cast<uint16_t>(first + (seed >> 8) % span);
        if (port_free(SOCK_STREAM, port) && port_free(SOCK_DGRAM, port))
            return port;
    }
    return 0;
}

class Kdc {
  public:
    Kdc() = default;
    Kdc(const Kdc&) = delete;
    Kdc& operator=(const Kdc&) = delete;
    ~Kdc() { stop(); }

    // Sets the realm up and starts the KDC; false with why() on any failure.
    bool start()
    {
        dir_ = rvi_test::make_temp_dir("krb");
        if (dir_.empty())
            return fail("no temporary directory");
        log_ = dir_ + "/log";
        port_ = kdc_port();
        if (port_ == 0)
            return fail("no free loopback port for the KDC");
        struct utsname u;
        host_ = uname(&u) == 0 ? u.nodename : "localhost";
        host_ = canonical(host_);
        std::ofstream(dir_ + "/krb5.conf")
            << "[libdefaults]\n default_realm = TEST.LOCAL\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
            << " rdns = false\n dns_canonicalize_hostname = false\n ignore_acceptor_hostname = true\n"
            << " udp_preference_limit = 1\n\n[realms]\n TEST.LOCAL = {\n  kdc = 127.0.0.1:" << port_
            << "\n }\n\n[domain_realm]\n localhost = TEST.LOCAL\n " << host_ << " = TEST.LOCAL\n";
        const std::string listen = "127.0.0.1:" + std::to_string(port_);
        std::ofstream(dir_ + "/kdc.conf") << "[kdcdefaults]\n kdc_listen = " << listen << "\n kdc_tcp_listen = "
                                          << listen << "\n\n[realms]\n TEST.LOCAL = {\n  database_name = " << dir_
                                          << "/principal\n  key_stash_file = " << dir_ << "/stash\n  acl_file = "
                                          << dir_ << "/kadm5.acl\n  kdc_listen = " << listen
                                          << "\n  kdc_tcp_listen = " << listen << "\n }\n";
        setvar("KRB5_CONFIG", dir_ + "/krb5.conf");
        setvar("KRB5_KDC_PROFILE", dir_ + "/kdc.conf");
        setvar("KRB5CCNAME", "FILE:" + dir_ + "/ccache");
        setvar("KRB5_KTNAME", "FILE:" + dir_ + "/keytab");
        setvar("KRB5_CLIENT_KTNAME", "FILE:" + dir_ + "/keytab");
        setvar("KRB5RCACHEDIR", dir_); // the acceptor's replay cache, else in TMPDIR
        if (run({"/usr/sbin/kdb5_util", "-r", "TEST.LOCAL", "create", "-s", "-P", "master-pw-1"}, log_) != 0)
            return fail("kdb5_util create failed");
        const std::vector<std::string> princs = {"user1", "user1/admin", "zvserver/localhost", "zvserver/" + host_};
        for (const std::string& p : princs)
            if (run({"/usr/sbin/kadmin.local", "-r", "TEST.LOCAL", "-q", "addprinc -randkey " + p}, log_) != 0)
                return fail("addprinc " + p + " failed");
        for (const std::string& p : princs)
            if (run({"/usr/sbin/kadmin.local", "-r", "TEST.LOCAL", "-q", "ktadd -k " + dir_ + "/keytab " + p}, log_) !=
                0)
                return fail("ktadd " + p + " failed");
        kdc_ = spawn({"/usr/sbin/krb5kdc", "-n", "-r", "TEST.LOCAL"}, log_);
        if (kdc_ < 0)
            return fail("krb5kdc did not start");
        const struct timespec nap = {0, 20000000};
        for (int i = 0; i < 500 && !port_open(port_); i++) // 10 s
            nanosleep(&nap, nullptr);
        if (!port_open(port_))
            return fail("krb5kdc did not listen within 10 s");
        if (waitpid(kdc_, nullptr, WNOHANG) != 0) {
            kdc_ = -1;
            return fail("krb5kdc ended at its start");
        }
        return true;
    }
    // A fresh credential cache for the principal, from the keytab.
    bool kinit(const std::string& principal)
    {
        run({"/usr/bin/kdestroy", "-q"}, log_);
        if (run({"/usr/bin/kinit", "-k", "-t", dir_ + "/keytab", principal + "@TEST.LOCAL"}, log_) != 0)
            return fail("kinit " + principal + " failed");
        return true;
    }
    void stop()
    {
        if (kdc_ > 0) {
            kill(kdc_, SIGTERM);
            if (rvi_test::wait_child(kdc_, 10) < 0)
                ADD_FAILURE() << "krb5kdc was not reaped within 10 s";
            kdc_ = -1;
        }
        for (auto& v : saved_) {
            if (v.second.first)
                setenv(v.first.c_str(), v.second.second.c_str(), 1);
            else
                unsetenv(v.first.c_str());
        }
        saved_.clear();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            dir_.clear();
        }
    }
    const std::string& why() const { return why_; }
    const std::string& host() const { return host_; }

  private:
    static std::string canonical(const std::string& h)
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* res = nullptr;
        std::string out = h;
        if (getaddrinfo(h.c_str(), nullptr, &hints, &res) == 0 && res != nullptr && res->ai_canonname != nullptr)
            out = res->ai_canonname;
        if (res != nullptr)
            freeaddrinfo(res);
        return out;
    }
    void setvar(const char* name, const std::string& value)
    {
        if (saved_.find(name) == saved_.end()) {
            const char* old = getenv(name);
            saved_[name] = {old != nullptr, old != nullptr ? old : ""};
        }
        setenv(name, value.c_str(), 1);
    }
    bool fail(const std::string& what)
    {
        std::ifstream in(log_);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        why_ = what + (text.empty() ? "" : "\n" + text);
        return false;
    }
    std::string dir_, log_, host_, why_;
    uint16_t port_ = 0;
    pid_t kdc_ = -1;
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

} // namespace krbtest

#endif

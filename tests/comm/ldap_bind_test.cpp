// Password checks against a real directory server: the test starts its own
// slapd on 127.0.0.1 (a private temporary directory, one user entry, a
// self-signed certificate for StartTLS), connects through vio_ldap_init and
// binds with right and wrong passwords.  Nothing of the system's own
// directory is used or needed; the server and its directory are removed
// whatever the outcome.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/vio_ldap.h"
#include "hang_guard.h"

namespace rvi_t_ldap_bind_test { // own names: the test programs are unity builds

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kSuffix = "dc=rvitest";
constexpr const char* kUserDn = "cn=alice,dc=rvitest";
constexpr const char* kPassword = "right-Pw-4711";

// The first executable of that name on PATH or in the system directories
// (slapd lives in sbin, often not on a user's PATH).
std::string find_program(const char* name)
{
    std::string dirs = getenv("PATH") != nullptr ? getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin:/usr/local/sbin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string p = dir + "/" + name;
            if (access(p.c_str(), X_OK) == 0)
                return p;
        }
        start = end + 1;
    }
    return "";
}

// Starts argv with stdout and stderr appended to log; the child's pid or -1.
pid_t spawn(const std::vector<std::string>& args, const std::string& log)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the child until the deadline: its exit status, or -1 when it
// still runs (the child is left to the caller).
int wait_until(pid_t pid, Clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0)
            return -2;
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Stops a child: a polite signal first, then a forced one; never waits
// without a deadline.
void stop_child(pid_t pid)
{
    kill(pid, SIGTERM);
    if (wait_until(pid, Clock::now() + std::chrono::seconds(10)) != -1)
        return;
    kill(pid, SIGKILL);
    wait_until(pid, Clock::now() + std::chrono::seconds(10));
}

// Runs a command to its end within 60 s; its exit status, or -1 (killed).
int run(const std::vector<std::string>& args, const std::string& log)
{
    pid_t pid = spawn(args, log);
    if (pid < 0)
        return -1;
    int rc = wait_until(pid, Clock::now() + std::chrono::seconds(60));
    if (rc == -1)
        stop_child(pid);
    return rc;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A port on 127.0.0.1 nothing listens on just now, or 0.
uint16_t free_port()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    uint16_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &l) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool accepts_connections(uint16_t port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// A private directory server: made in a temporary directory, started on a
// free loopback port, stopped and removed by the destructor whatever
// happened in between.
class Directory {
  public:
    Directory()
    {
        char tmpl[] = "/tmp/rvi_slapd_XXXXXX";
        if (mkdtemp(tmpl) != nullptr)
            dir_ = tmpl;
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory()
    {
        if (pid_ > 0)
            stop_child(pid_);
        if (!dir_.empty()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }

    // Writes certificate, configuration and the user entry and starts the
    // server; "" or what went wrong, with the logs.
    std::string start(const std::string& slapd, const std::string& openssl)
    {
        if (dir_.empty())
            return "no temporary directory";
        const std::string log = dir_ + "/setup.log";
        if (run({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key(), "-out", cert()},
                log) != 0)
            return "openssl could not make the certificate:\n" + read_file(log);
        fs::create_directory(dir_ + "/db");
        std::ofstream(conf()) << "include /etc/ldap/schema/core.schema\n"
                              << "pidfile " << dir_ << "/slapd.pid\n"
                              << "argsfile " << dir_ << "/slapd.args\n"
                              << "modulepath /usr/lib/ldap\n"
                              << "moduleload back_mdb\n"
                              << "TLSCertificateFile " << cert() << "\n"
                              << "TLSCertificateKeyFile " << key()
                              << "\n"
                              // binds count only over TLS: proves StartTLS ran
                              << "security tls=1\n"
                              // as many directories do: a name without a
                              // password is an unauthenticated success
                              << "allow bind_anon_dn\n"
                              << "database mdb\n"
                              << "maxsize 10485760\n"
                              << "suffix \"" << kSuffix << "\"\n"
                              << "directory " << dir_ << "/db\n";
        std::ofstream(dir_ + "/entries.ldif") << "dn: " << kSuffix << "\n"
                                              << "objectClass: dcObject\n"
                                              << "objectClass: organization\n"
                                              << "o: rvitest\n"
                                              << "dc: rvitest\n\n"
                                              << "dn: " << kUserDn << "\n"
                                              << "objectClass: person\n"
                                              << "cn: alice\n"
                                              << "sn: alice\n"
                                              << "userPassword: " << kPassword << "\n";
        // slapadd is slapd under another name
        if (run({slapd, "-T", "add", "-f", conf(), "-l", dir_ + "/entries.ldif"}, log) != 0)
            return "loading the entries failed:\n" + read_file(log);

        // The free port may be taken before the server binds it: try a few.
        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = free_port();
            if (port_ == 0)
                return "no free port";
            const std::string url = "ldap://127.0.0.1:" + std::to_string(port_) + "/";
            // -d keeps the server in the foreground as our child
            pid_ = spawn({slapd, "-f", conf(), "-h", url, "-d", "0"}, server_log());
            if (pid_ < 0)
                return "fork failed";
            const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
            for (;;) {
                if (accepts_connections(port_))
                    return "";
                int rc = wait_until(pid_, Clock::now());
                if (rc != -1) {
                    pid_ = -1;
                    break; // ended: port lost or configuration refused
                }
                if (Clock::now() >= deadline)
                    return "slapd did not listen within 30 s:\n" + read_file(server_log());
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return "slapd ended before listening:\n" + read_file(server_log());
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string cert() const { return dir_ + "/cert.pem"; }
    std::string server_log() const { return dir_ + "/slapd.log"; }

  private:
    std::string key() const { return dir_ + "/key.pem"; }
    std::string conf() const { return dir_ + "/slapd.conf"; }

    std::string dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// Unloads the binding whatever the test's outcome.
struct LdapUnload {
    ~LdapUnload() { vio_ldap_destroy(); }
};

TEST(LdapDirectory, StartTlsBindChecksThePassword)
{
    if (!hangguard::library_present({"libldap.so", "libldap-2.5.so.0"}))
        GTEST_SKIP() << "libldap is not installed: the directory bind needs it";
    const std::string slapd = find_program("slapd");
    if (slapd.empty())
        GTEST_SKIP() << "slapd is not installed: the directory bind needs a server";
    const std::string openssl = find_program("openssl");
    if (openssl.empty())
        GTEST_SKIP() << "the openssl command is not installed: it makes the server's certificate";

    // The client library sets up process-wide state on its first connection
    // (TLS and SASL) that it never frees; unloading it orphans that state,
    // which the leak checker would blame on this test.  Keep it resident.
    if (void* pin = dlopen("libldap.so", RTLD_LAZY | RTLD_NODELETE))
        dlclose(pin);
    else if (void* pin2 = dlopen("libldap-2.5.so.0", RTLD_LAZY | RTLD_NODELETE))
        dlclose(pin2);

    Directory server;
    const std::string failure = server.start(slapd, openssl);
    ASSERT_EQ(failure, "");

    // The binding sets no trust anchor of its own: the client library takes
    // it from its configuration, which the environment overrides.  It is read
    // once per process, so this must come before the first connection.
    ASSERT_EQ(setenv("LDAPTLS_CACERT", server.cert().c_str(), 1), 0);
    ASSERT_EQ(setenv("LDAPTLS_REQCERT", "demand", 1), 0);

    LdapUnload unload;
    ASSERT_EQ(vio_ldap_init(server.host().c_str()), 0) << read_file(server.server_log());

    struct Case {
        const char* dn;
        const char* password;
        int32_t expected;
        const char* why;
    } const cases[] = {
        {kUserDn, kPassword, 0, "the user's own password"},
        {kUserDn, "wrong-Pw-4711", VIO_LDAP_ERR, "a wrong password is refused by the directory"},
        {kUserDn, "right-Pw-471", VIO_LDAP_ERR, "a prefix of the password is not the password"},
        {"cn=bob,dc=rvitest", kPassword, VIO_LDAP_ERR, "a user the directory does not hold"},
        {kUserDn, "", VIO_LDAP_ERR, "an empty password would be an unauthenticated bind, which succeeds"},
        {kUserDn, kPassword, 0, "a refused bind leaves the connection usable"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zv_ldap_auth_ssl(c.dn, c.password), c.expected) << c.why;

    // A new connection after the binding is unloaded works the same.
    vio_ldap_destroy();
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), VIO_LDAP_ERR) << "no connection after unloading";
    ASSERT_EQ(vio_ldap_init(server.host().c_str()), 0);
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), 0);
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, "wrong-Pw-4711"), VIO_LDAP_ERR);
}

} // namespace

}  // namespace rvi_t_ldap_bind_test

// Password checks against a real directory server: the tests start their own
// slapd on 127.0.0.1 (a private temporary directory, one user entry, a
// self-signed certificate for StartTLS; one server for the suite, as the
// client library takes its trust anchor once per process), connect through
// vio_ldap_init and bind with right and wrong passwords; the directory drops
// the connection, restarts, falls silent (stopped by a signal), and the
// binding is set up and torn down again and again.  A listener that never
// answers stands in for a silent directory at StartTLS.  Nothing of the
// system's own directory is used or needed; the server and its directory are
// removed whatever the outcome.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/vio_ldap.h"
#include "hang_guard.h"
#include "support/heap_bytes.h"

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

// The client library takes its trust anchor (from the environment, which overrides its
// configuration) once per process, at the first connection any test makes (the silent
// stand-in's too), and keeps it while it stays loaded: the environment names a path fixed
// before any test runs, where the suite's directory then puts its certificate.
const std::string& ca_path()
{
    static const std::string p = testing::TempDir() + "rvi_ldap_ca_" + std::to_string(getpid()) + ".pem";
    return p;
}
const bool g_ca_env = [] {
    setenv("LDAPTLS_CACERT", ca_path().c_str(), 1);
    setenv("LDAPTLS_REQCERT", "demand", 1);
    return true;
}();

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

    // Stops the server and starts it again on its port: its clients' connections are gone.
    std::string restart(const std::string& slapd)
    {
        if (pid_ > 0)
            stop_child(pid_);
        pid_ = -1;
        const std::string url = "ldap://127.0.0.1:" + std::to_string(port_) + "/";
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            pid_ = spawn({slapd, "-f", conf(), "-h", url, "-d", "0"}, server_log());
            if (pid_ < 0)
                return "fork failed";
            while (Clock::now() < deadline) {
                if (accepts_connections(port_))
                    return "";
                if (wait_until(pid_, Clock::now()) != -1) {
                    pid_ = -1; // the port not free yet: try again
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return "slapd did not listen again within 30 s:\n" + read_file(server_log());
    }
    // The server stops answering (it keeps its connections) until resumed; each returns once
    // the server is in that state (a signal is delivered when the system gets to it).
    bool pause() const { return signal_and_wait(SIGSTOP, true); }
    bool resume() const { return signal_and_wait(SIGCONT, false); }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string cert() const { return ca_path(); }
    std::string server_log() const { return dir_ + "/slapd.log"; }

  private:
    // Whether the server's state (from /proc) is "stopped", within 10 s of the signal.
    bool signal_and_wait(int sig, bool stopped) const
    {
        if (pid_ <= 0 || kill(pid_, sig) != 0)
            return false;
        const std::string stat = "/proc/" + std::to_string(pid_) + "/stat";
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            const std::string text = read_file(stat);
            const size_t paren = text.rfind(')');
            if (paren != std::string::npos && paren + 2 < text.size() && (text[paren + 2] == 'T') == stopped)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::string key() const { return dir_ + "/key.pem"; }
    std::string conf() const { return dir_ + "/slapd.conf"; }

    std::string dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// Unloads the binding whatever the test's outcome.
struct LdapUnload {
    ~LdapUnload()
    {
        vio_ldap_destroy();
        vio_ldap_set_timeout(VIO_LDAP_TIMEOUT_MS);
    }
};

// What a test of a real directory needs that the machine may lack; "" when all is there.
std::string missing(std::string* slapd, std::string* openssl)
{
    if (!hangguard::library_present({"libldap.so", "libldap-2.5.so.0"}))
        return "libldap is not installed: the directory bind needs it";
    *slapd = find_program("slapd");
    if (slapd->empty())
        return "slapd is not installed: the directory bind needs a server";
    *openssl = find_program("openssl");
    if (openssl->empty())
        return "the openssl command is not installed: it makes the server's certificate";
    return "";
}

// One directory for the suite, whose certificate is the one the client library trusts for the
// whole process (ca_path).
class LdapDirectory : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        skip_ = missing(&slapd_, &openssl_);
        if (!skip_.empty())
            return;
        server_ = new Directory;
        failure_ = server_->start(slapd_, openssl_);
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
        unlink(ca_path().c_str());
    }
    void SetUp() override
    {
        if (!skip_.empty())
            GTEST_SKIP() << skip_;
        ASSERT_EQ(failure_, "");
    }
    static Directory& server() { return *server_; }

    static std::string skip_, failure_, slapd_, openssl_;
    static Directory* server_;
};
std::string LdapDirectory::skip_, LdapDirectory::failure_, LdapDirectory::slapd_, LdapDirectory::openssl_;
Directory* LdapDirectory::server_ = nullptr;

TEST_F(LdapDirectory, StartTlsBindChecksThePassword)
{
    LdapUnload unload;
    ASSERT_EQ(vio_ldap_init(server().host().c_str()), 0) << read_file(server().server_log());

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
    ASSERT_EQ(vio_ldap_init(server().host().c_str()), 0);
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), 0);
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, "wrong-Pw-4711"), VIO_LDAP_ERR);
}

// The directory drops a connection whose request it will not take (a 10 MiB password is far
// beyond what it reads from a client that has not bound) and every connection when it restarts;
// the next check works on a new connection.
TEST_F(LdapDirectory, DroppedConnectionIsMadeAgain)
{
    LdapUnload unload;
    ASSERT_EQ(vio_ldap_init(server().host().c_str()), 0) << read_file(server().server_log());
    ASSERT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), 0);

    const std::string long_dn = "cn=" + std::string(1u << 20, 'n') + ",dc=rvitest";
    const std::string huge_pw(10u << 20, 'p');
    EXPECT_EQ(zv_ldap_auth_ssl(long_dn.c_str(), kPassword), VIO_LDAP_ERR) << "a 1 MiB name";
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, huge_pw.c_str()), VIO_LDAP_ERR) << "a 10 MiB password: dropped";
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), 0) << "the right password on a new connection";
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, "wrong-Pw-4711"), VIO_LDAP_ERR);

    ASSERT_EQ(server().restart(slapd_), "");
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), 0) << "after the directory restarted";
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, "wrong-Pw-4711"), VIO_LDAP_ERR);
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), 0);
}

// A directory that stops answering (its process stopped) holds a check only for the time-out;
// the connection is given up, and once the directory answers again the next check works.
TEST_F(LdapDirectory, SilentDirectoryHoldsACheckOnlyForTheTimeOut)
{
    LdapUnload unload;
    ASSERT_EQ(vio_ldap_set_timeout(1000), 0);
    ASSERT_EQ(vio_ldap_init(server().host().c_str()), 0) << read_file(server().server_log());
    ASSERT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), 0);
    ASSERT_TRUE(server().pause());
    struct Resume {
        ~Resume() { server().resume(); } // whatever the outcome
    } resume;
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), VIO_LDAP_ERR) << "no answer";
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30)) << "held far beyond the 1 s time-out";
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), VIO_LDAP_ERR) << "nor to a new connection";
    ASSERT_TRUE(server().resume());
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), 0) << "answering again";
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, "wrong-Pw-4711"), VIO_LDAP_ERR);
}

// Setting the binding up, checking a password and tearing it down, again and again, keeps no
// memory: the client library is loaded once and what it set up for the process is reused.
TEST_F(LdapDirectory, InitDestroyCyclesKeepNoMemory)
{
    LdapUnload unload;
    auto cycle = [&] {
        ASSERT_EQ(vio_ldap_init(server().host().c_str()), 0);
        ASSERT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), 0);
        vio_ldap_destroy();
    };
    for (int i = 0; i < 3; ++i)
        cycle();
    constexpr int kCycles = 20;
    const size_t before = rvi_test::heap_in_use();
    for (int i = 0; i < kCycles; ++i)
        cycle();
    const size_t after = rvi_test::heap_in_use();
    const double per_cycle = after > before ? static_cast<double>(after - before) / kCycles : 0.0;
    std::printf("heap in use: %zu bytes before, %zu after %d cycles (%.0f bytes a cycle)\n", before, after, kCycles,
                per_cycle);
    EXPECT_LT(per_cycle, 4096.0) << "kept by each set-up and tear-down";
}

// A listener that takes the connection and never answers stands in for a directory gone silent
// before StartTLS: the set-up gives up at the time-out.
TEST(LdapSilentStandIn, StartTlsGivesUpAtTheTimeOut)
{
    if (!hangguard::library_present({"libldap.so", "libldap-2.5.so.0"}))
        GTEST_SKIP() << "libldap is not installed";
    const int lsn = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(lsn, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    ASSERT_EQ(bind(lsn, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(lsn, 8), 0); // the system completes the connection; nobody reads or answers
    ASSERT_EQ(getsockname(lsn, reinterpret_cast<sockaddr*>(&a), &l), 0);
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    LdapUnload unload;
    ASSERT_EQ(vio_ldap_set_timeout(1000), 0);
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(vio_ldap_init(host.c_str()), VIO_LDAP_ERR);
    EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), VIO_LDAP_ERR) << "the check makes a new connection: silent too";
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30)) << "held far beyond two 1 s time-outs";
    close(lsn);
}

// A directory that answers the StartTLS request with success and then sends nothing: the
// listener's one connection is served by a thread that reads the request, answers it (echoing
// its message id) and then only waits, reading and dropping what arrives, until stopped.
class StallAfterStartTls {
  public:
    StallAfterStartTls()
    {
        lsn_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t l = sizeof a;
        if (lsn_ < 0 || bind(lsn_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lsn_, 8) != 0 ||
            getsockname(lsn_, reinterpret_cast<sockaddr*>(&a), &l) != 0)
            return;
        host_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        server_ = std::thread([this] { serve(); });
    }
    ~StallAfterStartTls()
    {
        stop_.store(true);
        if (server_.joinable())
            server_.join();
        if (lsn_ >= 0)
            close(lsn_);
    }
    const std::string& host() const { return host_; }
    int answered() const { return answered_.load(); }

  private:
    // One connection at a time, each answered and then left silent; every wait is short and
    // checks the stop flag.
    void serve()
    {
        while (!stop_.load()) {
            pollfd p{lsn_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int c = accept4(lsn_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            uint8_t req[512];
            ssize_t n = 0;
            while (!stop_.load() && n <= 0) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 50) > 0)
                    n = recv(c, req, sizeof req, 0);
            }
            // LDAPMessage: 0x30 len, messageID 0x02 len id...; an ExtendedResponse with
            // resultCode success and the StartTLS name, worked out by hand.
            if (n >= 5 && req[0] == 0x30 && req[1] < 0x80 && req[2] == 0x02 && req[3] >= 1 && req[3] <= 4 &&
                n >= 4 + req[3]) {
                static const char kOid[] = "1.3.6.1.4.1.1466.20037";
                std::vector<uint8_t> body = {0x0a, 0x01, 0x00, 0x04, 0x00, 0x04, 0x00, 0x8a, 22};
                body.insert(body.end(), kOid, kOid + 22);
                std::vector<uint8_t> msg = {0x30, 0};
                msg.insert(msg.end(), req + 2, req + 4 + req[3]);
                msg.push_back(0x78);
                msg.push_back(static_cast<uint8_t>(body.size()));
                msg.insert(msg.end(), body.begin(), body.end());
                msg[1] = static_cast<uint8_t>(msg.size() - 2);
                if (send(c, msg.data(), msg.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(msg.size()))
                    answered_.fetch_add(1);
            }
            // Silent from here on: the client's handshake gets no answer.
            while (!stop_.load()) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 50) > 0 && recv(c, req, sizeof req, 0) <= 0)
                    break;
            }
            close(c);
        }
    }

    int lsn_ = -1;
    std::string host_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread server_;
};

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A directory that takes StartTLS and then never says a word of the handshake: the set-up gives
// up within its time-out (plus slack) without spinning, and so does a check that makes the
// connection anew.  (Before, vio_ldap_init stayed in the handshake for ever at a full core.)
// Under the suite's directory, whose certificate is the trust anchor the client library needs
// before it begins a handshake at all.
TEST_F(LdapDirectory, StartTlsAnsweredThenSilentHandshakeGivesUpAtTheTimeOut)
{
    StallAfterStartTls directory;
    ASSERT_FALSE(directory.host().empty());
    LdapUnload unload;
    ASSERT_EQ(vio_ldap_set_timeout(1000), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "set-up" : "a check's new connection");
        const Clock::time_point t0 = Clock::now();
        const double cpu0 = thread_cpu_seconds();
        if (round == 0)
            EXPECT_EQ(vio_ldap_init(directory.host().c_str()), VIO_LDAP_ERR);
        else
            EXPECT_EQ(zv_ldap_auth_ssl(kUserDn, kPassword), VIO_LDAP_ERR);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = thread_cpu_seconds() - cpu0;
        EXPECT_EQ(directory.answered(), round + 1) << "the StartTLS request was answered";
        EXPECT_LT(wall, 10.0) << "held far beyond the 1 s time-out";
        EXPECT_LT(cpu, 0.5 + wall / 2) << "the wait spun: " << cpu << " s of CPU in " << wall << " s";
    }
}

} // namespace

}  // namespace rvi_t_ldap_bind_test

// The session's connection attributes read without pause on one thread while another thread
// logs the connection in and out (switch_fixture.h): the login writes the values its answer
// gives and the logout clears them under the lock the readers take, so that ThreadSanitizer sees
// no read of what they write and each value read is one session's, whole, or none.  Run under
// ThreadSanitizer and AddressSanitizer.

#include "switch_fixture.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace rvi_t_tsan_login_attrs_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;

constexpr std::chrono::seconds kLimit(60);
constexpr int kRounds = 12;

class LoginAttrs : public switchtest::Service {};

TEST_F(LoginAttrs, SessionAttributesReadWhileAnotherThreadLogsInAndOut)
{
    named_peers_ = true;
    serve([](const std::string&) { return std::string(); });
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    // A text attribute of the session: its value, "<none>" when it was refused (the connection
    // not logged in then; the record, which the other thread's calls write too, is not read).
    const auto text = [&](srint4 id) {
        char buf[160] = {};
        srint4 len = 0;
        return rvi_get_con_attr(con_, id, buf, sizeof buf, &len) == RVSQL_SUCCESS ? std::string(buf)
                                                                                  : std::string("<none>");
    };
    std::atomic<bool> stop{false};
    std::vector<std::string> odd;
    int reads = 0, logged_in_reads = 0;
    DeadlineThread reading([&] {
        while (!stop.load()) {
            const std::string name = text(RVSQL_ATTR_SERVER_NAME);
            if (name != "peer_a" && name != "<none>")
                odd.push_back("server name " + name);
            const std::string version = text(RVSQL_ATTR_SERVER_VERSION);
            if (version != "V8.1.3.100-a" && version != "<none>")
                odd.push_back("version " + version);
            const std::string host = text(RVSQL_ATTR_SERVER_HOST);
            if (host != "127.0.0.1" && host != "<none>")
                odd.push_back("host " + host);
            const std::string user = text(RVSQL_ATTR_LOGIN_USER);
            if (user != "SYSDBA" && user != "<none>")
                odd.push_back("user " + user);
            const std::string schema = text(RVSQL_ATTR_CURRENT_SCHEMA);
            if (schema != "SYSDBA" && schema != "<none>")
                odd.push_back("schema " + schema);
            // The server mode reads also without a session: the last login's, or none (-1).
            srint2 mode = -9;
            srint4 len = 0;
            if (rvi_get_con_attr(con_, RVSQL_ATTR_SERVER_MODE, &mode, sizeof mode, &len) != RVSQL_SUCCESS ||
                mode < -1)
                odd.push_back("server mode " + std::to_string(mode));
            logged_in_reads += name == "peer_a" ? 1 : 0;
            ++reads;
        }
    });
    int logins = 0;
    std::vector<std::string> failed;
    DeadlineThread logging([&] {
        for (int i = 0; i < kRounds; ++i) {
            // The reader's refusals while no session is open go on the connection's records too,
            // which the login reports as a warning.
            const srint2 rc = rvi_login(con_, "svc", "SYSDBA", "pass word 9");
            if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO) {
                failed.push_back("login " + std::to_string(rc));
                continue;
            }
            ++logins;
            if (rvi_logout(con_) != RVSQL_SUCCESS)
                failed.push_back("logout");
        }
        stop.store(true);
    });
    logging.join(kLimit);
    reading.join(kLimit);
    EXPECT_TRUE(failed.empty()) << failed.size() << " calls failed, the first: " << failed.front();
    EXPECT_EQ(logins, kRounds);
    EXPECT_TRUE(odd.empty()) << odd.size() << " odd reads, the first: " << odd.front();
    EXPECT_GT(reads, 0);
    (void)logged_in_reads; // how many fell inside a session depends on the scheduler
    EXPECT_EQ(text(RVSQL_ATTR_SERVER_NAME), "<none>") << "logged out at the end";
}

} // namespace

} // namespace rvi_t_tsan_login_attrs_peer_test

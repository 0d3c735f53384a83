// Deadlines for the waits of the transport, compression and crypto tests, and
// the presence checks of the optional run-time libraries they need.
//
// No test may hang.  Every test of a program that includes this header runs
// under an alarm: a test still running after kTestDeadlineSeconds ends the
// program with its name (a failure, never a hang), which bounds every wait on
// a socket, a thread or a child.  A HangGuard bounds one stretch of socket
// waits more tightly: at its deadline it shuts the sockets down, so that the
// blocked receive or send returns and the test fails on its own, and the
// guard's destructor records the failure.
#ifndef RVI_TESTS_COMM_HANG_GUARD_H
#define RVI_TESTS_COMM_HANG_GUARD_H

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hangguard {

// Generous: the slowest test of these programs takes a few seconds under the
// sanitizers.  Only a hang reaches it.
constexpr unsigned kTestDeadlineSeconds = 120;

inline char g_running[256];

inline void on_alarm(int)
{
    static const char head[] = "\nhang guard: test ";
    static const char tail[] = " still running after its deadline; stopping the program\n";
    ssize_t ignored = write(2, head, sizeof head - 1);
    ignored = write(2, g_running, strnlen(g_running, sizeof g_running));
    ignored = write(2, tail, sizeof tail - 1);
    (void)ignored;
    abort();
}

class TestAlarm : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& t) override
    {
        snprintf(g_running, sizeof g_running, "%s.%s", t.test_suite_name(), t.name());
        signal(SIGALRM, on_alarm);
        alarm(kTestDeadlineSeconds);
    }
    void OnTestEnd(const testing::TestInfo&) override { alarm(0); }
};

inline bool install_test_alarm()
{
    testing::UnitTest::GetInstance()->listeners().Append(new TestAlarm);
    return true;
}
// Once per program, however many test files include this header.
inline const bool g_alarm_installed = install_test_alarm();

class HangGuard {
  public:
    HangGuard(std::initializer_list<int> fds, int seconds, std::string what)
        : fds_(fds), what_(std::move(what)), seconds_(seconds)
    {
        watch_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mu_);
            if (cv_.wait_for(lock, std::chrono::seconds(seconds_), [this] { return done_; }))
                return;
            fired_ = true;
            for (int fd : fds_)
                shutdown(fd, SHUT_RDWR);
        });
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        watch_.join();
        if (fired_)
            ADD_FAILURE() << "hang guard: " << what_ << " still waiting after " << seconds_
                          << " s; its sockets were shut down";
    }

  private:
    std::vector<int> fds_;
    std::string what_;
    int seconds_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    bool fired_ = false;
    std::thread watch_;
};

// True when one of the names opens: the presence of an optional library,
// checked apart from the loader under test.
inline bool library_present(std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        if (void* h = dlopen(n, RTLD_LAZY | RTLD_LOCAL)) {
            dlclose(h);
            return true;
        }
    }
    return false;
}
inline bool zlib_present()
{
    return library_present({"libz.so", "libz.so.1"});
}
inline bool snappy_present()
{
    return library_present({"libsnappy.so", "libsnappy.so.1"});
}
inline bool libcrypto_present()
{
    return library_present({"libcrypto.so", "libcrypto.so.3"});
}

} // namespace hangguard

#define RVI_NEED_ZLIB()                                                                                      \
    if (!hangguard::zlib_present())                                                                          \
    GTEST_SKIP() << "libz is not installed: the zlib cases need it"
#define RVI_NEED_SNAPPY()                                                                                    \
    if (!hangguard::snappy_present())                                                                        \
    GTEST_SKIP() << "libsnappy is not installed: the snappy cases need it"
#define RVI_NEED_LIBCRYPTO()                                                                                 \
    if (!hangguard::libcrypto_present())                                                                     \
    GTEST_SKIP() << "libcrypto is not installed: the cipher cases need it"

#endif

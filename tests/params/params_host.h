// Test host of the parameter system: a fixture that starts and ends every test with the
// process-wide records of a process that read no parameter file, a virtual clock, a
// capture of the console (standard error) and of the event log, and a fake host hook
// table.  Shared by the tests of the configuration modules.
#ifndef RVI_TESTS_PARAMS_PARAMS_HOST_H
#define RVI_TESTS_PARAMS_PARAMS_HOST_H

#include "errlog/elog_host.h"
#include "params/cfg_hook.h"
#include "params/cfg_seam.h"
#include "params/ini_table.h"
#include "util/aq_print.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>
#include "support/child_wait.h"

namespace paramstest {

// Fixture: fresh records before and after each test.
class ParamsTest : public testing::Test {
  protected:
    void SetUp() override { rvi::params::reset_for_test(); }
    void TearDown() override { rvi::params::reset_for_test(); }
};

// A clock that moves only when the code under test sleeps (or the test advances it).
struct VirtualClock {
    static inline std::atomic<uint32_t> now{0};
    static inline std::atomic<uint32_t> slept{0};
    static inline std::atomic<uint32_t> sleeps{0};

    static void sleep(uint32_t ms)
    {
        now += ms;
        slept += ms;
        sleeps++;
    }
    static uint32_t tick() { return now.load(); }

    explicit VirtualClock(uint32_t start = 0)
    {
        now = start;
        slept = 0;
        sleeps = 0;
        rvi::params::set_clock_for_test(sleep, tick);
    }
    ~VirtualClock() { rvi::params::set_clock_for_test(nullptr, nullptr); }
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    static void advance(uint32_t ms) { now += ms; }
};

// Captures what the console printer writes to standard error while it lives, with console
// printing switched on; text() returns it.
class ConsoleCapture {
  public:
    ConsoleCapture()
    {
        fflush(stderr);
        path_ = testing::TempDir() + "rvi_console_XXXXXX";
        int fd = mkstemp(path_.data());
        saved_fd_ = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
        saved_flag_ = enable_aq_print;
        enable_aq_print = 1;
    }
    ~ConsoleCapture()
    {
        restore();
        unlink(path_.c_str());
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string text()
    {
        fflush(stderr);
        return elogtest::read_file(path_);
    }

  private:
    void restore()
    {
        if (saved_fd_ < 0)
            return;
        fflush(stderr);
        dup2(saved_fd_, STDERR_FILENO);
        close(saved_fd_);
        saved_fd_ = -1;
        enable_aq_print = saved_flag_;
    }

    std::string path_;
    int saved_fd_ = -1;
    int32_t saved_flag_ = 0;
};

// Sets the event log up as a host does, in a temporary directory, for as long as it
// lives; lines() returns the message part of every line written.
class EventLogCapture {
  public:
    EventLogCapture()
    {
        elogtest::reset_log_state();
        elogtest::g_root = rvi_test::make_temp_dir("elog");
        mkdir((elogtest::g_root + "/log").c_str(), 0755);
        elog_dll_hook_init(elogtest::host_make_dir, nullptr, nullptr, elogtest::host_mutex_create,
                           elogtest::host_mutex_enter, elogtest::host_mutex_leave, elogtest::host_mutex_free,
                           elogtest::host_thread_name, elogtest::host_log_path, nullptr, nullptr, nullptr);
        rvi::errlog::set_clock_for_test(elogtest::fixed_clock);
        elog_dll_var_init(1, 0, "rvitest", "inst", 1234, 0);
        elog_dll_set_ulock_inited(1);
    }
    ~EventLogCapture()
    {
        elogtest::reset_log_state();
        std::error_code ec;
        std::filesystem::remove_all(elogtest::g_root, ec);
    }
    EventLogCapture(const EventLogCapture&) = delete;
    EventLogCapture& operator=(const EventLogCapture&) = delete;

    // Every line, without the fixed header of the fixture's host.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const std::string& l :
             elogtest::split_lines(elogtest::read_file(elogtest::g_root + "/log/zv_inst_202603.log"))) {
            size_t at = l.find("worker-1  ");
            out.push_back(at == std::string::npos ? l : l.substr(at + 10));
        }
        return out;
    }
};

// A host hook table for tests: starts empty, installs into global_cfg_hook on install(),
// and leaves the table empty again when it goes.
struct FakeHooks {
    cfg_hook table{};
    void install() { global_cfg_hook = table; }
    ~FakeHooks() { global_cfg_hook = cfg_hook{}; }
};

using rvi_test::wait_child;

} // namespace paramstest

#endif

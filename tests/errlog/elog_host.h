// A test host for the event log: a temporary log directory, host hooks and a fixed clock,
// installed the way a server process sets the log up, and taken down again afterwards.
#ifndef RVI_TESTS_ERRLOG_ELOG_HOST_H
#define RVI_TESTS_ERRLOG_ELOG_HOST_H

#include "errlog/elog.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace elogtest {

inline std::string g_root;          // temporary directory of the running test
inline std::string g_thread_name = "worker-1";
inline int g_make_dir_calls = 0;

// 2026-03-04 05:06:07.089
inline void fixed_clock(int32_t t[7])
{
    t[0] = 2026;
    t[1] = 3;
    t[2] = 4;
    t[3] = 5;
    t[4] = 6;
    t[5] = 7;
    t[6] = 89;
}

inline int32_t host_make_dir(const char* path)
{
    g_make_dir_calls++;
    return mkdir(path, 0755) == 0 ? 1 : 0;
}

// The host reports its parameter file two levels below the log directory.
inline int32_t host_log_path(char* out)
{
    std::string p = g_root + "/conf/zv.ini";
    snprintf(out, 257, "%s", p.c_str());
    return 1;
}

inline void host_thread_name(int64_t, char* out) { snprintf(out, 129, "%s", g_thread_name.c_str()); }

inline void host_mutex_create(void** out) { *out = new std::mutex; }
inline void host_mutex_enter(void* m) { static_cast<std::mutex*>(m)->lock(); }
inline void host_mutex_leave(void* m) { static_cast<std::mutex*>(m)->unlock(); }
inline void host_mutex_free(void* m) { delete static_cast<std::mutex*>(m); }

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::vector<std::string> split_lines(const std::string& s)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// Called first in a death statement that ends by abort: no core file is left behind.
inline void no_core_dump()
{
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

using Lines = std::vector<std::string>;

// Sets the log up as a server process does (hooks, fixed clock, instance "inst"), writing under
// g_root; for tests of other modules that read what a halt or a check logged.
inline void install_host(int32_t ring_flag, int32_t gdb_flag = 0)
{
    elog_dll_hook_init(host_make_dir, nullptr, nullptr, host_mutex_create, host_mutex_enter, host_mutex_leave,
                       host_mutex_free, host_thread_name, host_log_path, nullptr, nullptr, nullptr);
    rvi::errlog::set_clock_for_test(fixed_clock);
    elog_dll_var_init(1, gdb_flag, "rvitest", "inst", 1234, ring_flag);
    elog_dll_set_ulock_inited(1);
}

// Puts every setting, hook and the watch list back to the state of a process without a host.
inline void reset_log_state()
{
    elog_sys_destroy();
    global_elog_var.enabled = 0;
    elog_zverr_clear();
    elog_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr);
    elog_var fresh = {0, 0, 0, "unknown", "unknown", "..", 0xFFFFFFFFu, 0, "", "", 0};
    global_elog_var = fresh;
    rvi::errlog::set_clock_for_test(nullptr);
    rvi::errlog::set_event_text_source(nullptr);
}

// Fixture: a host with a log directory <root>, its log/ subdirectory made, a thread-name hook
// and a fixed clock.  Log lines land in <root>/log/zv_inst_202603.log.
class HostLog : public testing::Test {
protected:
    void SetUp() override
    {
        reset_log_state();
        g_root = rvi_test::make_temp_dir("elog");
        ASSERT_FALSE(g_root.empty());
        g_thread_name = "worker-1";
        g_make_dir_calls = 0;
        ASSERT_EQ(mkdir((g_root + "/log").c_str(), 0755), 0);
        install(0);
    }

    void TearDown() override
    {
        reset_log_state();
        std::error_code ec;
        std::filesystem::remove_all(g_root, ec);
    }

    static void install(int32_t ring_flag, int32_t gdb_flag = 0) { install_host(ring_flag, gdb_flag); }

    static std::string log_file() { return g_root + "/log/zv_inst_202603.log"; }
    static std::vector<std::string> log_lines() { return split_lines(read_file(log_file())); }
    static bool log_exists() { return access(log_file().c_str(), F_OK) == 0; }
};

// Header of a line written by the fixture's host at the given level.
inline std::string header(const char* level, const std::string& thread = "worker-1")
{
    return std::string("2026-03-04 05:06:07.089 [") + level + "] rvitest P0000001234 " + thread + "  ";
}

} // namespace elogtest

#endif

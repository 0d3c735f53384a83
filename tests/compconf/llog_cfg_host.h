// Test host of the logical-log and replication files: a scratch CONFIG_PATH, hash-table
// hooks backed by the common hash table, two mail sites (instances INST1 and INST2) and
// one timer T1, all released again after each test.
#ifndef RVI_TESTS_COMPCONF_LLOG_CFG_HOST_H
#define RVI_TESTS_COMPCONF_LLOG_CFG_HOST_H

#include "compconf/cfg_file_host.h"
#include "compconf/llog_cfg.h"
#include "compconf/timer_cfg.h"
#include "containers/hash.h"
#include "params/cfg_text_file.h"
#include "params/ini_mail.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace llogtest {

inline void* host_hash_create(void* env, uint32_t n, const char* file, int32_t line)
{
    return zv_hash_create(env, static_cast<int32_t>(n), file, static_cast<uint32_t>(line));
}

inline void host_hash_free(void* env, void* table)
{
    zv_hash_table_free(env, static_cast<hash_table*>(table));
}

// What a read left on the console: the file's line message naming bad_line, or nothing
// at all for bad_line 0.
inline void expect_line_message(const std::string& console, const char* file_name, int32_t bad_line)
{
    std::string msg = "Read " + std::string(file_name) + " error in line " + std::to_string(bad_line) + "\n";
    if (bad_line != 0)
        EXPECT_NE(console.find(msg), std::string::npos) << console;
    else
        EXPECT_EQ(console, "");
}

inline void die_before_write(size_t, size_t)
{
    _exit(9);
}

// Runs change in a child process whose file replacement stops the process before it
// writes anything: the child must end there, and the file at path keep its bytes.
template <typename Fn> void expect_interrupted_rewrite_keeps(const std::string& path, Fn change)
{
    const std::string before = elogtest::read_file(path);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rvi::params::set_replace_write_hook_for_test(die_before_write);
        change();
        _exit(0);
    }
    int status = paramstest::wait_child(pid, 60);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);
    EXPECT_EQ(elogtest::read_file(path), before);
}

class LlogHostTest : public cfgtest::CfgFileTest {
  protected:
    void SetUp() override
    {
        CfgFileTest::SetUp();
        ini_set_str_value(INI_P_CONFIG_PATH, dir_.c_str());
        hooks_.table.hash_create = host_hash_create;
        hooks_.table.hash_free = host_hash_free;
        hooks_.install();
        std::string mal =
            write("zvmal.ini", "[S1]\nMAL_INST_NAME = INST1\nMAL_HOST = 10.0.0.1\nMAL_PORT = 7000\n"
                               "[S2]\nMAL_INST_NAME = INST2\nMAL_HOST = 10.0.0.2\nMAL_PORT = 7000\n");
        exec_env env{};
        ASSERT_EQ(mal_cfg_sys_init(&env, mal.c_str(), 0), 0);
        memset(static_cast<void*>(&g_timer_cfg_sys), 0, sizeof g_timer_cfg_sys);
        os_mutex2_create(&g_timer_cfg_sys.mutex);
        ASSERT_EQ(ntimer_cfg_create("T1", nullptr), 0);
        ASSERT_EQ(llog_sys_cfg_init(&env), 0);
    }
    void TearDown() override
    {
        llog_sys_unload_info();
        exec_env env{};
        llog_sys_cfg_deinit(&env);
        ntimer_cfg_sys_destroy();
        mal_cfg_sys_destroy();
        CfgFileTest::TearDown();
    }

    paramstest::FakeHooks hooks_;
};

} // namespace llogtest

#endif

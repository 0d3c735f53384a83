// Test host of the logical-log and replication files: a scratch CONFIG_PATH, hash-table
// hooks backed by the common hash table, two mail sites (instances INST1 and INST2) and
// one timer T1, all released again after each test.
#ifndef RVI_TESTS_COMPCONF_LLOG_CFG_HOST_H
#define RVI_TESTS_COMPCONF_LLOG_CFG_HOST_H

#include "compconf/cfg_file_host.h"
#include "compconf/llog_cfg.h"
#include "compconf/timer_cfg.h"
#include "containers/hash.h"
#include "params/ini_mail.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <gtest/gtest.h>

#include <string.h>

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

class LlogHostTest : public cfgtest::CfgFileTest {
  protected:
    void SetUp() override
    {
        CfgFileTest::SetUp();
        ini_set_str_value(INI_P_CONFIG_PATH, dir_.c_str());
        hooks_.table.hash_create = host_hash_create;
        hooks_.table.hash_free = host_hash_free;
        hooks_.install();
        std::string mal = write("zvmal.ini", "[S1]\nMAL_INST_NAME = INST1\nMAL_HOST = 10.0.0.1\nMAL_PORT = 7000\n"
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

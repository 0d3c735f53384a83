// Test host of the SQL-log configuration: the component-file fixture with the parameter
// defaults, CONFIG_PATH at the scratch directory and the sqllog.ini file mutex.
#ifndef RVI_TESTS_COMPCONF_SLOG_TEST_HOST_H
#define RVI_TESTS_COMPCONF_SLOG_TEST_HOST_H

#include "cfg_file_host.h"
#include "compconf/slog_cfg.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <string>

namespace slogtest {

class SlogFileTest : public cfgtest::CfgFileTest {
  protected:
    void SetUp() override
    {
        CfgFileTest::SetUp();
        ini_set_default_value(&global_ini_info);
        ini_set_str_value(INI_P_CONFIG_PATH, dir_.c_str());
        sqllog_ini_mutex_create();
        path_ = dir_ + "/sqllog.ini";
    }
    void TearDown() override
    {
        sqllog_ini_mutex_free();
        CfgFileTest::TearDown();
    }

    std::string path_;
};

} // namespace slogtest

#endif

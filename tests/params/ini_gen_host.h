// Shared set-up of the generator and setter tests: fresh parameter records with their
// defaults, a scratch directory for parameter files, and whole-file helpers.
#ifndef RVI_TESTS_PARAMS_INI_GEN_HOST_H
#define RVI_TESTS_PARAMS_INI_GEN_HOST_H

#include "compconf/ctl_file.h"
#include "params/ini_aux.h"
#include "params/ini_read.h"
#include "params/ini_table.h"
#include "params_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace paramstest {

class GenTest : public ParamsTest {
  protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        fresh();
        dir_ = testing::TempDir() + "zvgen_" + std::to_string(getpid());
        mkdir(dir_.c_str(), 0755);
        path_ = dir_ + "/zv.ini";
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)!system(cmd.c_str());
        rvi::params::reset_read_state_for_test();
        rvi::params::reset_aux_state_for_test();
        rvi::compconf::ctl_sys_reset_for_test();
        ParamsTest::TearDown();
    }
    // A process that read no file yet, its defaults filled as the start-up read leaves them.
    static void fresh()
    {
        rvi::params::reset_for_test();
        rvi::params::reset_read_state_for_test();
        rvi::params::reset_aux_state_for_test();
        ini_set_default_value(&default_ini_info);
    }
    static void write(const std::string& path, const std::string& text)
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << text;
    }
    static std::string slurp(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string dir_;
    std::string path_;
};

} // namespace paramstest

#endif

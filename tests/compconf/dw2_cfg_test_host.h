// Test host of the watcher file: a scratch directory outside the temporary ones (the
// start-up read refuses a CONFIG_PATH there) with one instance directory per group, each
// holding a small zv.ini and, as a test wants, zvmal.ini and zvarch.ini; the watcher's
// event-log set-up is replaced so that the test process keeps its own.
#ifndef RVI_TESTS_COMPCONF_DW2_CFG_TEST_HOST_H
#define RVI_TESTS_COMPCONF_DW2_CFG_TEST_HOST_H

#include "compconf/dw2_cfg.h"
#include "compconf/mpp_cfg.h"
#include "params/ini_aux.h"
#include "params/ini_mail.h"
#include "params/ini_read.h"
#include "params/ini_value.h"
#include "params/params_host.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace dw2test {

inline std::string scratch_dir()
{
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    const char* home = getenv("HOME");
    for (std::string base : {cwd, std::string("/dev/shm"), std::string(home != nullptr ? home : "")}) {
        if (base.empty() || base[0] != '/' || ini_path_is_os_tmpdir(base.c_str(), 0) != 0)
            continue;
        std::string tmpl = base + "/rvi_dw2_XXXXXX";
        if (mkdtemp(tmpl.data()) != nullptr)
            return tmpl;
    }
    return "";
}

// Mail sites of instances i1..i<count>, in that order of mail numbers: MAL_HOST 10.0.0.<n>
// and MAL_DW_PORT 5214<n>, except that i1's watch port is i1_dw_port (none when empty).
inline std::string mail_sites(const char* i1_dw_port = "52141", int count = 3)
{
    std::string text;
    const char* names[] = {"i1", "i2", "i3", "i4", "i5"};
    for (int i = 0; i < count; i++) {
        std::string n = std::to_string(i + 1);
        text += "[S" + n + "]\nMAL_INST_NAME = " + names[i] + "\nMAL_HOST = 10.0.0." + n +
                "\nMAL_PORT = 7000\nMAL_INST_HOST = 192.168.0." + n + "\nMAL_INST_PORT = 5236\n";
        if (i > 0)
            text += "MAL_DW_PORT = 5214" + n + "\n";
        else if (i1_dw_port[0] != '\0')
            text += std::string("MAL_DW_PORT = ") + i1_dw_port + "\n";
    }
    return text;
}

class Dw2Test : public paramstest::ParamsTest {
  protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        dir_ = scratch_dir();
        ASSERT_FALSE(dir_.empty()) << "no writable directory outside the temporary ones";
        memset(static_cast<void*>(mal_cfg_sys_get()), 0, sizeof(mal_cfg_sys));
        rvi::compconf::dw2_set_elog_setup_for_test([](const char*) {});
        zverr_stk_init(&env_, &stk_);
    }
    void TearDown() override
    {
        zverr_stk_deinit(&env_);
        dw2_cfg_sys_destroy();
        rvi::compconf::dw2_set_elog_setup_for_test(nullptr);
        ini_mutex_create(); // later tests take the parameter lock without a read
        rvi::params::reset_read_state_for_test();
        rvi::params::reset_aux_state_for_test();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        ParamsTest::TearDown();
    }
    void write(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // An instance directory inst/ with zv.ini (INSTANCE_NAME inst plus lines) and the
    // mail and archive files given (none when empty); returns the zv.ini path.
    std::string instance(const std::string& inst, const std::string& lines, const std::string& mail = "",
                         const std::string& arch = "")
    {
        std::string d = dir_ + "/" + inst;
        write(d + "/zv.ini", "CTL_PATH = +DATA/zv.ctl\nTEMP_PATH = +DATA/temp\nSYSTEM_PATH = " + d +
                                 "\nINSTANCE_NAME = " + inst + "\nCONFIG_PATH = " + d + "\n" + lines);
        if (!mail.empty())
            write(d + "/zvmal.ini", mail);
        if (!arch.empty())
            write(d + "/zvarch.ini", arch);
        return d + "/zv.ini";
    }
    std::string watcher(const std::string& text)
    {
        write(dir_ + "/zvwatcher.ini", text);
        return dir_ + "/zvwatcher.ini";
    }
    int32_t read(const std::string& text, int32_t check = 1)
    {
        return dw2_cfg_sys_init(&env_, watcher(text).c_str(), check);
    }
    std::string stack() const
    {
        std::string out;
        for (uint32_t i = 0; i < stk_.count; i++)
            out += std::string(stk_.entries[i].name) + " " + std::to_string(stk_.entries[i].code) + "; ";
        return out;
    }

    std::string dir_;
    exec_env env_{};
    zverr_stk stk_{};
};

} // namespace dw2test

#endif

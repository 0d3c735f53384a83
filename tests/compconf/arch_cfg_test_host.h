// Test host of the archive configuration: the component-file fixture with archiving on,
// this instance named SELF1, archive files ending in ".log", and a reader of zvarch.ini texts into the
// process record.
#ifndef RVI_TESTS_COMPCONF_ARCH_CFG_TEST_HOST_H
#define RVI_TESTS_COMPCONF_ARCH_CFG_TEST_HOST_H

#include "cfg_file_host.h"

#include "compconf/arch_cfg.h"
#include "params/ini_mail.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace archtest {

// A directory for archive destinations, which must not lie under a temporary directory: in
// shared memory, or beside the working directory without it.  Removed by remove_arch_dir.
inline std::string make_arch_dir(const char* tag)
{
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::current_path().string();
    std::string tmpl = base + "/rvi_" + tag + "_XXXXXX";
    EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
    return tmpl;
}

inline void remove_arch_dir(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

class ArchTest : public cfgtest::CfgFileTest {
  protected:
    void SetUp() override
    {
        CfgFileTest::SetUp();
        ini_set_value(INI_P_ARCH_INI, 1);
        ini_set_str_value(INI_P_INSTANCE_NAME, "SELF1");
        ini_set_str_value(INI_P_LOG_FILE_POSTFIX_NAME, "log");
    }
    void TearDown() override
    {
        arch_cfg_sys_destroy();
        CfgFileTest::TearDown();
    }
    // Reads text as zvarch.ini without validation.
    int32_t read(const std::string& text)
    {
        std::string path = write("zvarch.ini", text);
        exec_env env{};
        return arch_cfg_sys_init_with_check(&env, path.c_str(), 0, 0, 0);
    }
    void load(const std::string& text) { ASSERT_EQ(read(text), 0) << text; }
    // Sections of the usual kinds, with directories under the scratch directory.
    std::string local(const char* name, const std::string& sub) const
    {
        return std::string("[") + name + "]\nARCH_TYPE = LOCAL\nARCH_DEST = " + dir_ + "/" + sub + "\n";
    }
    std::string remote(const char* name, const char* inst, const std::string& sub) const
    {
        return std::string("[") + name + "]\nARCH_TYPE = REMOTE\nARCH_DEST = " + inst +
               "\nARCH_INCOMING_PATH = " + dir_ + "/" + sub + "\n";
    }
    static std::string typed(const char* name, const char* type, const char* dest)
    {
        return std::string("[") + name + "]\nARCH_TYPE = " + type + "\nARCH_DEST = " + dest + "\n";
    }
    // Mail sites I1 .. I4 so that the sending destinations validate (the caller tears the
    // mail record down).
    void mail_sites()
    {
        std::string text;
        for (int i = 1; i <= 4; i++)
            text +=
                "[S" + std::to_string(i) + "]\nMAL_INST_NAME = I" + std::to_string(i) +
                "\nMAL_HOST = 10.1.0." + std::to_string(i) +
                "\nMAL_PORT = 7000\nMAL_INST_HOST = 10.2.0.1\nMAL_INST_PORT = " + std::to_string(5000 + i) +
                "\n";
        std::string path = write("zvmal.ini", text);
        exec_env env{};
        ASSERT_EQ(mal_cfg_sys_init(&env, path.c_str(), 0), 0);
        ini_set_value(INI_P_MAL_INI, 1);
    }
};

} // namespace archtest

#endif

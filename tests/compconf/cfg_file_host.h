// Test host of the small component files: the parameter fixture plus a scratch directory
// where a test writes the file a reader is to read.
#ifndef RVI_TESTS_COMPCONF_CFG_FILE_HOST_H
#define RVI_TESTS_COMPCONF_CFG_FILE_HOST_H

#include "params/params_host.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace cfgtest {

class CfgFileTest : public paramstest::ParamsTest {
  protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        std::string tmpl = testing::TempDir() + "rvi_cfg_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        ParamsTest::TearDown();
    }
    // Writes text as the file name in the scratch directory and returns its path.
    std::string write(const std::string& name, const std::string& text)
    {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::string dir_;
};

} // namespace cfgtest

#endif

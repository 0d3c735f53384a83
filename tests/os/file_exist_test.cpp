#include "os/file_exist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(OsFileIsExist, LocalAndStoragePaths)
{
    std::string tmpl = testing::TempDir() + "existXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    std::string dir = buf.data();
    std::string file = dir + "/f";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);

    EXPECT_EQ(os_file_is_exist(file.c_str()), 1);
    EXPECT_EQ(os_file_is_exist(dir.c_str()), 1); /* any type */
    EXPECT_EQ(os_file_is_exist((dir + "/missing").c_str()), 0);
    EXPECT_EQ(os_file_is_exist(""), 0);
    EXPECT_EQ(os_file_is_exist(nullptr), 0);
    /* No storage back end is registered: disk-group and distributed paths
     * do not exist. */
    EXPECT_EQ(os_file_is_exist("+DATA/f"), 0);
    EXPECT_EQ(os_file_is_exist("$/f"), 0);

    unlink(file.c_str());
    rmdir(dir.c_str());
}

} // namespace

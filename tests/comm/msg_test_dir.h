// A temporary tree for the frame tests' dumps: "<root>/work" becomes the
// current directory so that "../log" is "<root>/log"; the old directory is
// restored and the tree removed afterwards.
#ifndef RVI_TESTS_COMM_MSG_TEST_DIR_H
#define RVI_TESTS_COMM_MSG_TEST_DIR_H

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace msgtest {

class DumpTree {
public:
    void enter(bool with_log)
    {
        std::string tmpl = testing::TempDir() + "msgdumpXXXXXX";
        std::vector<char> t(tmpl.begin(), tmpl.end());
        t.push_back('\0');
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        root = t.data();
        ASSERT_EQ(mkdir((root + "/work").c_str(), 0700), 0);
        if (with_log) {
            ASSERT_EQ(mkdir((root + "/log").c_str(), 0700), 0);
        }
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir((root + "/work").c_str()), 0);
    }
    void leave()
    {
        if (root.empty())
            return;
        EXPECT_EQ(chdir(old_), 0);
        std::string cmd = "rm -rf '" + root + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        root.clear();
    }
    std::vector<std::string> files(const std::string& dir) const
    {
        std::vector<std::string> out;
        DIR* d = opendir(dir.c_str());
        if (d == nullptr)
            return out;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(dir + "/" + e->d_name);
        closedir(d);
        return out;
    }
    std::string root;

private:
    char old_[4096];
};

} // namespace msgtest

#endif

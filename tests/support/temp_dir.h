// Temporary directories of the tests.  Every one is made inside one directory of the test
// program, "rvi_test_XXXXXX" under the tests' temporary directory (testing::TempDir():
// TEST_TMPDIR, else TMPDIR, else /tmp), which the program makes when it starts and removes
// with everything in it when it ends: what a test leaves behind, a cache a program keeps
// across its tests and what a child dies holding go with it.  The program hands the directory
// to its children in RVI_TEST_TMPDIR, so that a death test's child (a new run of the program)
// and any other child makes its directories there too; only the process that made the
// directory removes it, so that a forked child's exit leaves it to its parent.
#ifndef RVI_TESTS_SUPPORT_TEMP_DIR_H
#define RVI_TESTS_SUPPORT_TEMP_DIR_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace rvi_test {

namespace temp_dir_detail {

inline std::string made(std::string tmpl)
{
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char* d = mkdtemp(buf.data());
    return d == nullptr ? std::string() : std::string(d);
}

struct Root {
    std::string path;
    pid_t owner = -1; // the process that made it; -1: it came from a parent
    Root()
    {
        struct stat st;
        if (const char* given = getenv("RVI_TEST_TMPDIR");
            given != nullptr && given[0] == '/' && stat(given, &st) == 0 && S_ISDIR(st.st_mode)) {
            path = given;
            return;
        }
        path = made(testing::TempDir() + "rvi_test_XXXXXX");
        if (path.empty())
            return;
        // A child that drops to another user reaches its own directories by name.
        chmod(path.c_str(), 0711);
        owner = getpid();
        setenv("RVI_TEST_TMPDIR", path.c_str(), 1);
    }
    ~Root()
    {
        if (owner != getpid())
            return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline Root& root()
{
    static Root r;
    return r;
}

// Made while the program starts, before any thread or child: setenv is safe then, and a
// death test's child finds the variable.
inline const bool g_started = (root(), true);

} // namespace temp_dir_detail

// A fresh directory "rvi_<tag>_XXXXXX" in the program's directory; empty when none could be
// made.  A test removes it when it is done; what it leaves goes when the program ends.
inline std::string make_temp_dir(const char* tag)
{
    const std::string& root = temp_dir_detail::root().path;
    if (root.empty())
        return std::string();
    return temp_dir_detail::made(root + "/rvi_" + tag + "_XXXXXX");
}

// The program's directory of the tag: made on the first call, the same on every later one
// (a cache the program keeps across its tests).
inline const std::string& program_temp_dir(const char* tag)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> dirs;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = dirs.find(tag);
    if (it == dirs.end())
        it = dirs.emplace(tag, make_temp_dir(tag)).first;
    return it->second;
}

} // namespace rvi_test

#endif

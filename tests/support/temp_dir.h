// Temporary directories of the tests, under the tests' temporary directory (testing::TempDir():
// TEST_TMPDIR, else TMPDIR, else /tmp): one a test makes and removes itself, and one a
// program keeps across its tests (a cache of libraries built at test time, a home with a
// stand-in library in it), removed when the program ends.
#ifndef RVI_TESTS_SUPPORT_TEMP_DIR_H
#define RVI_TESTS_SUPPORT_TEMP_DIR_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace rvi_test {

// A fresh directory "rvi_<tag>_XXXXXX" under the tests' temporary directory; empty when none
// could be made.  The caller removes it.
inline std::string make_temp_dir(const char* tag)
{
    std::string tmpl = testing::TempDir() + "rvi_" + tag + "_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char* d = mkdtemp(buf.data());
    return d == nullptr ? std::string() : std::string(d);
}

// The program's directory of the tag: made on the first call, the same on every later one,
// and removed with everything in it when the program ends.  Only the process that made it
// removes it, so that a forked child's exit leaves it to its parent.
inline const std::string& program_temp_dir(const char* tag)
{
    struct Owner {
        pid_t pid = getpid();
        std::mutex mutex;
        std::map<std::string, std::string> dirs;
        ~Owner()
        {
            if (getpid() != pid)
                return;
            for (const auto& [name, dir] : dirs) {
                std::error_code ec;
                if (!dir.empty())
                    std::filesystem::remove_all(dir, ec);
            }
        }
    };
    static Owner owner;
    std::lock_guard<std::mutex> lock(owner.mutex);
    auto it = owner.dirs.find(tag);
    if (it == owner.dirs.end())
        it = owner.dirs.emplace(tag, make_temp_dir(tag)).first;
    return it->second;
}

} // namespace rvi_test

#endif

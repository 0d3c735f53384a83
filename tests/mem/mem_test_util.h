// Helpers shared by the memory tests.
#ifndef RVI_TESTS_MEM_TEST_UTIL_H
#define RVI_TESTS_MEM_TEST_UTIL_H

#include "mem/mem_deps.h"
#include "os/os_mem.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

namespace memtest {

// Saves the process-wide memory switches and record, restores them after.
class MemSwitches : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_var_ = global_os_var;
        saved_info_ = global_os_mem_info;
    }
    void TearDown() override
    {
        global_os_var = saved_var_;
        global_os_mem_info = saved_info_;
    }

private:
    os_var_t saved_var_;
    os_mem_info saved_info_;
};

// A private temporary directory, removed with its files.
struct TempDir {
    TempDir()
    {
        std::string tmpl = ::testing::TempDir() + "memtestXXXXXX";
        path = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir()
    {
        if (!path.empty())
            (void)system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string path;
};

inline std::string read_file(const std::string& p)
{
    std::string out;
    if (FILE* f = fopen(p.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
    }
    return out;
}

// Called first in a death statement that ends by abort: leaves no core file.
inline void no_core_dump()
{
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

template <typename T> T load(const void* p, long off = 0)
{
    T v;
    memcpy(&v, static_cast<const uint8_t*>(p) + off, sizeof v);
    return v;
}

} // namespace memtest

#endif

// Persistent memory through libpmem, opened at run time.  The mapping is tested on a
// temporary file that libpmem is told to treat as persistent memory (PMEM_IS_PMEM_FORCE=1).
#include "file_test_host.h"

#include "os/pmem.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <string>

namespace rvi_t_file_pmem_test { // own names: the test programs are unity builds

namespace {

using filetest::FileTest;

TEST_F(FileTest, PmemMappingWriteFlushRead)
{
    // Read by libpmem when it is loaded, so it must be set first.
    setenv("PMEM_IS_PMEM_FORCE", "1", 1);
    if (os_pmem_load_lib() == 0)
        GTEST_SKIP() << "libpmem is not installed";
    ASSERT_NE(g_pmem_lib.handle, nullptr);
    ASSERT_NE(g_pmem_lib.pmem_map_file, nullptr);
    ASSERT_NE(g_pmem_lib.pmem_memcpy_nodrain, nullptr);
    ASSERT_NE(g_pmem_lib.pmem_drain, nullptr);
    EXPECT_EQ(os_pmem_load_lib(), 1); // a second load keeps the first

    std::string p = make_file("pmem.img", std::string(8192, '\0'));
    uint64_t len = 0;
    void* base = os_pmem_map_file(p.c_str(), &len);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(len, 8192u);

    const char msg[] = "persistent page";
    ASSERT_EQ(os_pmem_write_by_offset(base, 4096, msg, sizeof msg), 1);
    os_pmem_flush();
    char back[sizeof msg] = {};
    ASSERT_EQ(os_pmem_read_by_offset(base, 4096, back, sizeof msg), 1);
    EXPECT_STREQ(back, msg);
    os_pmem_unmap(base, len);

    // The bytes reached the file.
    int fd = open(p.c_str(), O_RDONLY);
    ASSERT_GT(fd, 2);
    char disk[sizeof msg] = {};
    ASSERT_EQ(pread(fd, disk, sizeof msg, 4096), (ssize_t)sizeof msg);
    EXPECT_STREQ(disk, msg);
    close(fd);

    // A missing file maps to nothing.
    EXPECT_EQ(os_pmem_map_file((dir_ + "/none").c_str(), &len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(os_pmem_map_file(nullptr, &len), nullptr);
}

} // namespace

}  // namespace rvi_t_file_pmem_test

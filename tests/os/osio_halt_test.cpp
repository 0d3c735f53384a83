// Failed synchronous transfers of the I/O layer stop the process (kept apart from the thread
// tests: death tests fork, which is safe only while no other thread runs).
#include "file_test_host.h"

#include "os/os_var.h"
#include "os/osio.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rvi_t_osio_halt_test { // own names: the test programs are unity builds

namespace {

constexpr uint32_t kPage = 8192;

class OsioHalt : public filetest::FileTest {
  protected:
    void SetUp() override
    {
        FileTest::SetUp();
        global_os_var.page_size = kPage;
        global_os_var.n_io_threads = 0;
        ASSERT_EQ(os_file_sys_init(nullptr), 1);
        fd_ = open((dir_ + "/data").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd_, 3);
    }
    void TearDown() override
    {
        close(fd_);
        FileTest::TearDown();
    }
    bool said(const std::string& part)
    {
        for (const std::string& m : messages())
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
    int fd_ = -1;
};

TEST_F(OsioHalt, FailedTransfersHalt)
{
    std::vector<char> buf(kPage);
    // A read past the end of the file comes back short: FATAL line, then the halt with code 0.
    EXPECT_EXIT(os_file_read(nullptr, fd_, 1000 * kPage, buf.data(), kPage, OS_IO_WRITE_PAGE, nullptr, 0),
                testing::ExitedWithCode(255), "");
    EXPECT_TRUE(logged("os_io_low read error! err no: "));

    // Scatter transfers on a closed descriptor fail the same way.
    int hi = fcntl(fd_, F_DUPFD_CLOEXEC, 200);
    ASSERT_GE(hi, 200);
    close(hi);
    void* pages[1] = {buf.data()};
    EXPECT_EXIT(os_io(nullptr, hi, 0, pages, kPage, OS_IO_WRITE | OS_IO_SCATTER, OS_IO_WRITE_SYNC, nullptr),
                testing::ExitedWithCode(255), "");
    EXPECT_TRUE(logged("os_io_low scatter write error! err no: 9, handle: " + std::to_string(hi)));

    // Scatter transfers are not offered for ASM handles.
    EXPECT_EXIT(os_io_low(nullptr, -5, 0, pages, kPage, OS_IO_READ, 1, 0), testing::ExitedWithCode(255), "");
    EXPECT_TRUE(said("scatter_flag, read"));
}

} // namespace

}  // namespace rvi_t_osio_halt_test

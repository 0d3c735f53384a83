// The local-directory probe (31 tries 100 ms apart on an unwritable directory) runs before
// the archive lock is taken: while it sleeps, another thread takes the lock at once, and
// the checks under the lock use its answer without probing again.
#include "arch_cfg_test_host.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace rvi_t_arch_cfg_probe_test { // own names: the test programs are unity builds

namespace {

// A clock that moves with the probe's sleeps; at the first sleep a second thread tries the
// archive lock, which it gets within a second only when the probe does not hold it.
std::atomic<uint32_t> g_now{0};
std::atomic<int> g_sleeps{0};
std::atomic<bool> g_got_lock{false};
std::atomic<bool> g_lock_was_free{false};
std::unique_ptr<rvi_test::DeadlineThread> g_other;

void probe_sleep(uint32_t ms)
{
    g_now += ms;
    if (g_sleeps++ != 0)
        return;
    g_other = std::make_unique<rvi_test::DeadlineThread>([] {
        arch_cfg_sys_enter();
        arch_cfg_sys_exit();
        g_got_lock = true;
    });
    g_lock_was_free = rvi_test::wait_for([] { return g_got_lock.load(); }, std::chrono::seconds(1));
}

uint32_t probe_ticks()
{
    return g_now.load();
}

// Archive directories must not lie under a temporary directory: they go to shared memory
// (or, without it, beside the working directory).
class ArchProbeTest : public archtest::ArchTest {
  protected:
    void SetUp() override
    {
        ArchTest::SetUp();
        arch_dir_ = archtest::make_arch_dir("arch_probe");
        g_now = 0;
        g_sleeps = 0;
        g_got_lock = false;
        g_lock_was_free = false;
        rvi::params::set_clock_for_test(probe_sleep, probe_ticks);
        ini_set_str_value(INI_P_CONFIG_PATH, dir_.c_str()); // where an add writes zvarch.ini
    }
    void TearDown() override
    {
        rvi::params::set_clock_for_test(nullptr, nullptr);
        if (g_other != nullptr)
            g_other->join(std::chrono::seconds(60));
        g_other.reset();
        archtest::remove_arch_dir(arch_dir_);
        ArchTest::TearDown();
    }
    // A directory in which every probe file name of the clock's 31 tries is taken by a
    // directory, so that the probe fails even for root.
    std::string unwritable(const std::string& sub) const
    {
        std::string dir = arch_dir_ + "/" + sub;
        EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
        for (uint32_t t = 0; t <= 3000; t += 100) {
            char name[64];
            snprintf(name, sizeof name, "/.ARCHIVE_%x_%d.DAT", static_cast<unsigned>(getpid()),
                     static_cast<int32_t>(t));
            EXPECT_EQ(mkdir((dir + name).c_str(), 0700), 0);
        }
        return dir;
    }
    void expect_probed_without_the_lock()
    {
        ASSERT_NE(g_other, nullptr) << "the probe slept";
        g_other->join(std::chrono::seconds(60));
        g_other.reset();
        EXPECT_TRUE(g_lock_was_free.load()) << "another thread got the archive lock during the probe";
        EXPECT_EQ(g_sleeps.load(), 30) << "31 tries, probed once";
        EXPECT_EQ(g_now.load(), 3000u);
    }
    std::string arch_dir_;
};

TEST_F(ArchProbeTest, WholeConfigurationCheck)
{
    std::string dir = unwritable("a");
    load("[L1]\nARCH_TYPE = LOCAL\nARCH_DEST = " + dir + "\nARCH_FILE_SIZE = 64\n");
    paramstest::ConsoleCapture console;
    EXPECT_EQ(arch_cfg_sys_validate(0, 1), ARCH_ERR_DEST);
    expect_probed_without_the_lock();
    EXPECT_NE(console.text().find("ARCH_DEST[" + dir + "] invalid, check dest directory privilege."),
              std::string::npos)
        << console.text();
}

TEST_F(ArchProbeTest, AddingALocalDestination)
{
    load("[L1]\nARCH_TYPE = LOCAL\nARCH_DEST = " + arch_dir_ + "/ok\nARCH_FILE_SIZE = 64\n");
    std::string dir = unwritable("b");
    paramstest::ConsoleCapture console;
    arch_cfg* out = nullptr;
    EXPECT_EQ(arch_cfg_add_local(dir.c_str(), 0, 64, 1, 0, &out), ARCH_ERR_DEST);
    EXPECT_EQ(out, nullptr);
    expect_probed_without_the_lock();
    EXPECT_EQ(arch_cfg_get_cnt_by_type(ARCH_TYPE_LOCAL), 1);
}

TEST_F(ArchProbeTest, ADirectoryThatIsNotThereIsCreatedUnderTheLockAsBefore)
{
    // Nothing runs ahead for it: the add creates it after its checks, and its probe
    // succeeds at the first try.
    load("[L1]\nARCH_TYPE = LOCAL\nARCH_DEST = " + arch_dir_ + "/ok\nARCH_FILE_SIZE = 64\n");
    std::string dir = arch_dir_ + "/new/deeper";
    arch_cfg* out = nullptr;
    EXPECT_EQ(arch_cfg_add_local(dir.c_str(), 0, 64, 1, 0, &out), 0);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(g_sleeps.load(), 0);
    struct stat st;
    EXPECT_EQ(stat(dir.c_str(), &st), 0);
}

} // namespace

} // namespace rvi_t_arch_cfg_probe_test

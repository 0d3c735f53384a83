// What the lock layer writes to the event log when a host has set it up.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "errlog/elog_host.h"
#include "os/mutex.h"
#include "os/rwlock.h"
#include "os/sema.h"
#include "support/child_wait.h"

namespace rvi_t_lock_log_test { // own names: the test programs are unity builds

namespace {

class LockLog : public elogtest::HostLog {
  protected:
    bool logged(const std::string& level, const std::string& text)
    {
        for (const auto& line : log_lines()) {
            if (line.find("[" + level + "]") != std::string::npos && line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST_F(LockLog, DeadOwnerTakeOverIsLoggedAtInfo)
{
    void* area = mmap(nullptr, sizeof(os_mutex2), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    auto* m = static_cast<os_mutex2*>(area);
    ASSERT_EQ(os_mutex2_create_share(m), 1);
    pid_t pid = fork();
    if (pid == 0) {
        os_mutex2_enter(m);
        _exit(0);
    }
    rvi_test::wait_child(pid);
    EXPECT_FALSE(logged("INFO", "os_mutex2_enter return EOWNERDEAD"));
    os_mutex2_enter(m);
    os_mutex2_exit(m);
    EXPECT_TRUE(logged("INFO", "os_mutex2_enter return EOWNERDEAD"));
    os_mutex2_free(m);
    munmap(area, sizeof(os_mutex2));
}

TEST_F(LockLog, FailedLockCallsLogTheirCodeBeforeTheHalt)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // the child keeps this test's log directory
    EXPECT_DEATH(
        {
            elogtest::no_core_dump();
            os_mutex2 m;
            os_mutex2_create_share(&m);
            os_mutex2_exit(&m); // not held: EPERM
        },
        "");
    EXPECT_TRUE(logged("FATAL", "os_mutex_exit failure, code = 1"));
    EXPECT_TRUE(logged("FATAL", "code = -1, zv_sys_halt now!!!"));
    EXPECT_DEATH(
        {
            elogtest::no_core_dump();
            os_rwlock l;
            os_rwlock_create(&l);
            os_rwlock_x_lock(&l);
            os_rwlock_x_lock(&l); // EDEADLK
        },
        "");
    EXPECT_TRUE(logged("FATAL", "pthread_rwlock_wrlock fail with code 35"));
    EXPECT_TRUE(logged("FATAL", "os_rwlock_x_lock failure"));
}

// Releasing a lock object that a thread still holds (a handle released while another thread of
// the application is in a call on it) fails with an ERROR line and a failure answer, and the
// process goes on; the lock stays usable, and its release succeeds once it is left.  (It ended
// the process.)
TEST_F(LockLog, AHeldLockIsNotReleasedAndTheProcessGoesOn)
{
    os_mutex2 m;
    ASSERT_EQ(os_mutex2_create(&m), 1);
    os_mutex2_enter(&m);
    EXPECT_EQ(os_mutex2_free(&m), 0);
    EXPECT_TRUE(logged("ERROR", "os_mutex_free failure, code = 16")); // EBUSY
    os_mutex2_exit(&m);
    EXPECT_EQ(os_mutex2_free(&m), 1);
}

TEST_F(LockLog, SecondHolderOfTheGuardIsWarned)
{
    uint32_t key = 0x0D000000u | ((uint32_t)getpid() & 0xFFFFFF);
    os_sema2 g{};
    int32_t err = 0;
    ASSERT_EQ(os_sema2_create_low(&g, key, &err, 0), 1);
    EXPECT_TRUE(
        logged("INFO", "os_sema2_create_low, create and inc sema success, key:" + std::to_string(key)));
    pid_t pid = fork();
    if (pid == 0) {
        os_sema2 other{};
        int32_t e = 0;
        _exit(os_sema2_create_low(&other, key, &e, 0));
    }
    int status = 0;
    status = rvi_test::wait_child(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(
        logged("WARNING", "os_sema2_create_low, exist other server is running, sema_value:2, after dec:1"));
    EXPECT_EQ(os_sema2_free(&g), 1);
    EXPECT_TRUE(logged("INFO", "os_sema2_free, sema_id:"));
}

} // namespace

}  // namespace rvi_t_lock_log_test

// Cross-process mutexes (through fork) and the halts of failed entries and exits.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "os/event.h"
#include "os/mutex.h"
#include "os/rwlock.h"
#include "os/sema.h"
#include "os/thread.h"
#include "support/child_wait.h"

namespace rvi_t_mutex_fork_test { // own names: the test programs are unity builds

namespace {

// Called first in a death statement that ends by abort: leaves no core file.
void no_core_dump()
{
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

template <typename T> T* shared_area()
{
    void* p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<T*>(p);
}

// Runs fn in a child process and returns its wait status.
template <typename F> int in_child(F fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        fn();
        _exit(0);
    }
    int status = 0;
    status = rvi_test::wait_child(pid);
    return status;
}

TEST(RobustMutex, TakenOverAfterTheHoldingProcessDied)
{
    auto* m = shared_area<os_mutex2>();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(os_mutex2_create_share(m), 1);
    int status = in_child([&] {
        os_mutex2_enter(m);
        _exit(7); // dies holding it
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 7);

    os_mutex2_enter(m); // owner died: the caller owns it now
    EXPECT_EQ(m->owner, -1);
    os_mutex2_exit(m);
    // Consistent again: usable normally, also from another process.
    os_mutex2_enter(m);
    os_mutex2_exit(m);
    status = in_child([&] {
        if (os_mutex2_try_enter(m) != 1)
            _exit(1);
        os_mutex2_exit(m);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    os_mutex2_free(m);
    munmap(m, sizeof *m);
}

TEST(RobustMutex, TryEnterTakesOverFromADeadOwner)
{
    auto* m = shared_area<os_mutex2>();
    ASSERT_EQ(os_mutex2_create_share(m), 1);
    in_child([&] { os_mutex2_enter(m); });
    EXPECT_EQ(os_mutex2_try_enter(m), 1);
    os_mutex2_exit(m);
    EXPECT_EQ(os_mutex2_try_enter(m), 1);
    os_mutex2_exit(m);
    os_mutex2_free(m);
    munmap(m, sizeof *m);
}

TEST(SharedMutex, SharedWithForkedChildren)
{
    os_shared_mutex sm;
    char err[OS_SHARED_MUTEX_ERR_LEN];
    ASSERT_EQ(os_shared_mutex_create(&sm, err), 1);
    os_shared_mutex_enter(&sm);
    int status = in_child([&] { _exit(os_shared_mutex_try_enter(&sm) == 0 ? 0 : 1); });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    os_shared_mutex_exit(&sm);
    status = in_child([&] {
        os_shared_mutex_enter(&sm);
        os_shared_mutex_exit(&sm);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    os_shared_mutex_free(&sm);
}

// The mapped shared mutex is robust: a process that dies holding it leaves it to the next
// entry, which is told (blocking or trying), and it is usable again afterwards, also by another
// process.
TEST(SharedMutex, ADeadHolderLeavesItToTheNextEntryWhichIsTold)
{
    os_shared_mutex sm;
    char err[OS_SHARED_MUTEX_ERR_LEN];
    ASSERT_EQ(os_shared_mutex_create(&sm, err), 1);
    int status = in_child([&] {
        os_shared_mutex_enter(&sm);
        _exit(7); // dies holding it
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
    EXPECT_EQ(os_shared_mutex_enter_ex(&sm), OS_SHARED_MUTEX_TAKEN_OWNER_DIED);
    os_shared_mutex_exit(&sm);
    EXPECT_EQ(os_shared_mutex_enter_ex(&sm), OS_SHARED_MUTEX_TAKEN);
    os_shared_mutex_exit(&sm);

    in_child([&] { os_shared_mutex_enter(&sm); });
    EXPECT_EQ(os_shared_mutex_try_enter_ex(&sm), OS_SHARED_MUTEX_TAKEN_OWNER_DIED);
    status = in_child([&] { _exit(os_shared_mutex_try_enter_ex(&sm) == OS_SHARED_MUTEX_BUSY ? 0 : 1); });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "held by this process";
    os_shared_mutex_exit(&sm);
    status = in_child([&] {
        if (os_shared_mutex_try_enter_ex(&sm) != OS_SHARED_MUTEX_TAKEN)
            _exit(1);
        os_shared_mutex_exit(&sm);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    os_shared_mutex_free(&sm);
}

// A child's free of its copy lets go of the pointer and leaves the lock to its maker: the parent
// still takes it and frees it.
TEST(SharedMutex, AChildsFreeLeavesItToItsMaker)
{
    os_shared_mutex sm;
    char err[OS_SHARED_MUTEX_ERR_LEN];
    ASSERT_EQ(os_shared_mutex_create(&sm, err), 1);
    int status = in_child([&] {
        os_shared_mutex_free(&sm);
        _exit(sm.mutex == nullptr ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(os_shared_mutex_enter_ex(&sm), OS_SHARED_MUTEX_TAKEN);
    os_shared_mutex_exit(&sm);
    EXPECT_EQ(os_shared_mutex_free(&sm), 1);
    EXPECT_EQ(sm.mutex, nullptr);
}

TEST(SharedMutex, RefusedMappingLeavesTheReason)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int status = in_child([&] {
        // Use up the process's mappings so that the next mmap is refused.
        for (int i = 0; i < 1000000; i++) {
            int prot = (i % 2) ? PROT_READ : PROT_READ | PROT_WRITE;
            if (mmap(nullptr, 4096, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED)
                break;
        }
        os_shared_mutex sm;
        char err[OS_SHARED_MUTEX_ERR_LEN];
        int32_t rc = os_shared_mutex_create(&sm, err);
        char out[OS_SHARED_MUTEX_ERR_LEN + 8];
        out[0] = (char)('0' + rc);
        memcpy(out + 1, err, sizeof err);
        if (write(fds[1], out, sizeof out) < 0)
            _exit(3);
    });
    ASSERT_TRUE(WIFEXITED(status));
    char out[OS_SHARED_MUTEX_ERR_LEN + 8] = {};
    ASSERT_GT(read(fds[0], out, sizeof out), 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(out[0], '0');
    std::string want = std::string("sys error:mmap(12:") + strerror(12) + ")";
    EXPECT_EQ(std::string(out + 1), want);
}

using LockDeath = testing::Test;

TEST(LockDeath, FailedLockCallsStopTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A robust mutex reports misuse instead of ignoring it.
    EXPECT_DEATH(
        {
            no_core_dump();
            os_mutex2 m;
            os_mutex2_create_share(&m);
            os_mutex2_exit(&m); // not held
        },
        "");
    EXPECT_DEATH(
        {
            no_core_dump();
            os_rwlock l;
            os_rwlock_create(&l);
            os_rwlock_x_lock(&l);
            os_rwlock_x_lock(&l); // deadlock detected by the thread library
        },
        "");
    // Owner death is survived only on os_mutex2: an event's robust mutex
    // whose owner died stops the process.
    EXPECT_DEATH(
        {
            no_core_dump();
            auto* e = shared_area<os_event2>();
            os_event2_create_share(e);
            in_child([&] { pthread_mutex_lock(&e->mutex); });
            os_event2_set(e);
        },
        "");
}

int refuse_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
{
    return EPERM;
}

TEST(ThreadDeath, CreationFailureHaltsWhenAsked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            no_core_dump();
            os_thread_set_create_fn(refuse_create);
            os_thread_create([](void*) -> void* { return nullptr; }, nullptr, nullptr, "x");
        },
        "");
}

} // namespace

}  // namespace rvi_t_mutex_fork_test

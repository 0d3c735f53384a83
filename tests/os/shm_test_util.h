// Keys and clean-up for the host segment tests: every test process draws
// its own keys from its pid, and guards remove the segments, semaphores and
// shared-memory objects a test made even when an assertion ends it early.
#ifndef RVI_TESTS_OS_SHM_TEST_UTIL_H
#define RVI_TESTS_OS_SHM_TEST_UTIL_H

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "os/sema.h"
#include "support/child_wait.h"

namespace shm_test {

constexpr const char* kPath = "rvi_shm_test";

// 0x5A, 20 bits of the pid, and a running number: unique per process.
inline uint32_t next_key()
{
    static uint32_t n = 0;
    n = (n + 1) & 0xF;
    return 0x5A000000u | (((uint32_t)getpid() & 0xFFFFFu) << 4) | n;
}

// Removes the segment of key (and with it every attachment's claim on it).
struct SegGuard {
    uint32_t key;
    explicit SegGuard(uint32_t k) : key(k) {}
    SegGuard(const SegGuard&) = delete;
    SegGuard& operator=(const SegGuard&) = delete;
    ~SegGuard()
    {
        int id = shmget((key_t)key, 0, 0600);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
    }
};

// Removes both kinds of mutex a segment of key may have been given.
struct MutexGuard {
    uint32_t key;
    explicit MutexGuard(uint32_t mutex_key) : key(mutex_key) {}
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;
    std::string shm_name() const { return "ZVSHM" + std::to_string((int32_t)key); }
    ~MutexGuard()
    {
        int id = semget((key_t)key, 1, 0600);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
        shm_unlink(shm_name().c_str());
    }
};

using rvi_test::wait_child;

inline bool exited_ok(int status)
{
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs fn in a child; its result (0 = good) becomes the exit status.
template <typename F> pid_t spawn(F fn)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    return pid;
}

} // namespace shm_test

#endif

/*
 * Wraps pthread mutexes, the kernel thread id and malloc; a lock call that fails ends the process
 * through zv_sys_halt, so callers have no result to test.
 */
#include "crypto/cyt_sync.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "errlog/elog.h"
#include "errlog/halt.h"

namespace rvi::crypto {

namespace {
[[noreturn]] void halt_code(const char* fmt, int code)
{
    char msg[64];
    snprintf(msg, sizeof msg, fmt, code);
    zv_sys_halt(msg, -1);
}
} // namespace

void mutex_create(cyt_mutex* m)
{
    if (pthread_mutex_init(&m->mutex, nullptr) != 0)
        zv_sys_halt("mutex_init failure in os_mutex_create", -1);
    m->owner = -1;
}

void mutex_set_level(cyt_mutex*, int32_t) {}

void mutex_enter(cyt_mutex* m)
{
    int rc = pthread_mutex_lock(&m->mutex);
    if (rc == EOWNERDEAD) {
        elog_report_ex(ELOG_INFO, "os_mutex2_enter return EOWNERDEAD");
        // The lock is already held at this point; without this call the next unlock would leave a
        // robust mutex permanently unusable.
        pthread_mutex_consistent(&m->mutex);
    } else if (rc != 0) {
        halt_code("os_mutex_enter failure, code = %d", rc);
    }
    m->owner = -1;
}

void mutex_exit(cyt_mutex* m)
{
    // Written while the lock is still held, because after the unlock another thread may be inside.
    m->owner = -1;
    int rc = pthread_mutex_unlock(&m->mutex);
    if (rc != 0)
        halt_code("os_mutex_exit failure, code = %d", rc);
}

void mutex_free(cyt_mutex* m)
{
    if (pthread_mutex_destroy(&m->mutex) != 0)
        zv_sys_halt("os_mutex_free failure", -1);
}

int32_t thread_self_id()
{
    return static_cast<int32_t>(syscall(SYS_gettid));
}

void* sys_alloc(uint64_t n)
{
    // malloc(0) may return null, which a caller would take for a failure.
    return malloc(n == 0 ? 1 : n);
}

void sys_free(void* p)
{
    free(p);
}

} // namespace rvi::crypto

#include "comm/comm_deps.h"
#include "comm/comm_mutex.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

/* The event log belongs to the error-log module; it is referenced weakly so
 * that the transport links and runs (silently) where it is not built in. */
extern "C" {
void elog_report_ex(int32_t level, const char* fmt, ...) __attribute__((weak));
void elog_try_report_zverr(int32_t code, const char* name, int32_t line) __attribute__((weak));
}

namespace rvi::comm {

void log_line(int32_t level, const char* fmt, ...)
{
    if (&elog_report_ex == nullptr)
        return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    elog_report_ex(level, "%s", buf);
}

void report_code(int32_t code, const char* where, int32_t line)
{
    if (&elog_try_report_zverr != nullptr)
        elog_try_report_zverr(code, where, line);
}

void* mem_alloc(size_t n)
{
    return malloc(n);
}
void mem_release(void* p)
{
    free(p);
}

int32_t atomic_inc(volatile int32_t* p)
{
    return __atomic_add_fetch(p, 1, __ATOMIC_ACQ_REL);
}
int32_t atomic_dec(volatile int32_t* p)
{
    return __atomic_sub_fetch(p, 1, __ATOMIC_ACQ_REL);
}

void mutex_create(comm_mutex* m)
{
    if (pthread_mutex_init(&m->mutex, nullptr) != 0)
        abort();
}

void mutex_free(comm_mutex* m)
{
    if (pthread_mutex_destroy(&m->mutex) != 0)
        abort();
}

void mutex_enter(comm_mutex* m)
{
    if (pthread_mutex_lock(&m->mutex) != 0)
        abort();
}

void mutex_exit(comm_mutex* m)
{
    if (pthread_mutex_unlock(&m->mutex) != 0)
        abort();
}

} // namespace rvi::comm

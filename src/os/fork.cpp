#include "os/fork.h"

#include <pthread.h>

namespace {

// The table in force.  Read by the handlers and replaced by an installation, each under
// g_install, which the prepare handler holds until the fork is over: no table changes under a
// fork, and a second thread's fork waits for the first one's.
const os_fork_lock* g_rows = nullptr;
uint32_t g_n = 0;
pthread_mutex_t g_install = PTHREAD_MUTEX_INITIALIZER;
bool g_registered = false;

void prepare()
{
    pthread_mutex_lock(&g_install);
    for (uint32_t i = 0; i < g_n; ++i)
        if (g_rows[i].take != nullptr)
            g_rows[i].take();
}

void after_parent()
{
    for (uint32_t i = g_n; i-- > 0;)
        if (g_rows[i].give != nullptr)
            g_rows[i].give();
    pthread_mutex_unlock(&g_install);
}

void after_child()
{
    __atomic_store_n(&os_fork_generation, os_fork_generation + 1, __ATOMIC_RELAXED);
    for (uint32_t i = g_n; i-- > 0;) {
        const os_fork_fn fn = g_rows[i].give_child != nullptr ? g_rows[i].give_child : g_rows[i].give;
        if (fn != nullptr)
            fn();
    }
    // A plain mutex, taken by the thread that forked, which is the child's thread.
    pthread_mutex_unlock(&g_install);
}

} // namespace

extern "C" {

uint32_t os_fork_generation = 0;

int32_t os_fork_guard_install(const os_fork_lock* table, uint32_t n)
{
    pthread_mutex_lock(&g_install);
    if (!g_registered)
        g_registered = pthread_atfork(prepare, after_parent, after_child) == 0;
    const bool any = g_registered && table != nullptr && n != 0;
    g_rows = any ? table : nullptr;
    g_n = any ? n : 0;
    const int32_t r = g_registered ? 0 : -1;
    pthread_mutex_unlock(&g_install);
    return r;
}

} // extern "C"

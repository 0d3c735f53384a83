// Mutexes and the counted condition on POSIX threads.
#include "os/mutex.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "errlog/elog.h"
#include "errlog/halt.h"
#include "os/atomic.h"
#include "os/os_var.h"
#include "util/ticks.h"

namespace {

using rvi::os_detail::lock_halt;

// A statistic only; relaxed, so that concurrent creations are no data race.
inline void count_mutex(int32_t d)
{
    __atomic_fetch_add(&global_n_mutexes, d, __ATOMIC_RELAXED);
}
using rvi::os_detail::lock_halt_code;

// The blocking step shared by every entry of an os_mutex2.
inline void mutex2_lock(os_mutex2* m)
{
    int rc = pthread_mutex_lock(&m->mutex);
    if (rc == 0)
        return;
    if (rc == EOWNERDEAD) {
        // The previous owner died holding it: the caller takes it over, with
        // the guarded data as it was left.
        elog_report_ex(ELOG_INFO, "os_mutex2_enter return EOWNERDEAD");
        // Without this call the unlock would leave the robust mutex unusable for good, each later
        // lock failing with ENOTRECOVERABLE. A failure here falls through to the halt.
        rc = pthread_mutex_consistent(&m->mutex);
        if (rc == 0)
            return;
    }
    lock_halt_code("os_mutex_enter failure, code = %d", rc);
}

using sess_wait_begin_fn = void* (*)(void* sess, uint16_t evt_no, void* wait_obj);
using sess_wait_end_fn = int64_t (*)(void* sess, void* token);

} // namespace

namespace rvi::os_detail {

void lock_halt(const char* text)
{
    zv_sys_halt(text, -1);
    abort(); // not reached: the halt ends the process
}

void lock_halt_code(const char* fmt, int code)
{
    char buf[64];
    snprintf(buf, sizeof buf, fmt, code);
    lock_halt(buf);
}

void lock_fault(const char* text, int code)
{
    elog_report_ex(ELOG_ERROR, "%s, code = %d", text, code);
}

} // namespace rvi::os_detail

extern "C" {

int32_t global_n_mutexes = 0;
int32_t os_mutex_init_cnt = 0;
os_mutex2 interlock_mutex;

int32_t os_mutex2_create(os_mutex2* m)
{
    // Null attributes give a mutex for the threads of this process only, and not a robust one.
    const int rc = pthread_mutex_init(&m->mutex, nullptr);
    if (rc != 0) {
        rvi::os_detail::lock_fault("mutex_init failure in os_mutex_create", rc);
        return 0;
    }
    m->wait_time = 0;
    m->owner = -1;
    count_mutex(1);
    return 1;
}

// Makes a mutex that several processes can lock, provided m itself lies in memory they share.
// Being robust, it hands a dead owner's lock to the next entry as EOWNERDEAD instead of blocking
// it for ever.
int32_t os_mutex2_create_share(os_mutex2* m)
{
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc != 0) {
        rvi::os_detail::lock_fault("mutex_init failure in os_shared_mutex_create", rc);
        return 0;
    }
    rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (rc != 0) {
        elog_report_ex(ELOG_INFO, "pthread_mutexattr_setpshared failed, errno:%d", rc);
        pthread_mutexattr_destroy(&attr);
        return 0;
    }
    rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (rc != 0) {
        elog_report_ex(ELOG_INFO, "pthread_mutexattr_setrobust_np failed, errno:%d", rc);
        pthread_mutexattr_destroy(&attr);
        return 0;
    }
    rc = pthread_mutex_init(&m->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        rvi::os_detail::lock_fault("mutex_init failure in os_shared_mutex_create", rc);
        return 0;
    }
    m->wait_time = 0;
    m->owner = -1;
    count_mutex(1);
    return 1;
}

int32_t os_mutex2_free(os_mutex2* m)
{
    count_mutex(-1);
    const int rc = pthread_mutex_destroy(&m->mutex);
    if (rc != 0) {
        rvi::os_detail::lock_fault("os_mutex_free failure", rc);
        return 0;
    }
    return 1;
}

void os_mutex2_set_level(os_mutex2*, int32_t) {}

// Takes the lock without waiting: 1 when taken, a dead owner's lock included, otherwise 0. owner
// and wait_time are left to the caller.
int32_t os_mutex2_try_enter(os_mutex2* m)
{
    int rc = pthread_mutex_trylock(&m->mutex);
    if (rc == 0)
        return 1;
    if (rc == EOWNERDEAD) {
        // Taken, but from a dead owner: make it usable like a blocking entry.
        elog_report_ex(ELOG_INFO, "os_mutex2_enter return EOWNERDEAD");
        if (pthread_mutex_consistent(&m->mutex) == 0)
            return 1;
        lock_halt_code("os_mutex_enter failure, code = %d", rc);
    }
    return 0;
}

void os_mutex2_enter(os_mutex2* m)
{
    mutex2_lock(m);
    m->owner = -1;
}

void os_mutex2_exit(os_mutex2* m)
{
    // Written while the lock is still held; after the unlock the field belongs to the next holder.
    m->owner = -1;
    int rc = pthread_mutex_unlock(&m->mutex);
    if (rc != 0)
        lock_halt_code("os_mutex_exit failure, code = %d", rc);
}

// Entry that measures its wait. It answers 1 when the first try succeeds, 0 when spin is 0 or a
// repeated try succeeds, and otherwise the microseconds waited, cut to 16 bits.
uint16_t os_mutex_enter_wevt_org(os_mutex2* m, int32_t spin)
{
    if (spin == 0) {
        os_mutex2_enter(m);
        return 0;
    }
    if (os_mutex2_try_enter(m))
        return 1;
    int64_t start = zv_get_usec_tick_count();
    // Up to 100 tries without sleeping cover a briefly held lock. The clock already runs, so their
    // time is part of a later blocked wait.
    for (int i = 0; i < 100; i++) {
        if (os_mutex2_try_enter(m)) {
            m->wait_time = 0;
            m->owner = -1;
            return 0;
        }
    }
    os_mutex2_enter(m);
    // Keeps the low 16 bits: a wait of 70000 µs is stored and returned as 4464.
    uint16_t waited = (uint16_t)(zv_get_usec_tick_count() - start);
    m->wait_time = waited;
    return waited;
}

// Entry that reports a blocked wait through the session hooks. 1 means there was no wait; after a
// wait the answer is the end hook's, or 0 when nothing was reported.
int64_t os_mutex_enter_sess_wevt(void* sess, os_mutex2* m, void* wait_obj, uint16_t evt_no, int64_t report)
{
    if (os_mutex2_try_enter(m)) {
        m->owner = -1;
        return 1;
    }
    void* token = nullptr;
    auto begin = reinterpret_cast<sess_wait_begin_fn>(global_os_hook.slot[OS_HOOK_SESS_WAIT_BEGIN]);
    // Event 0xFFFF, report 0 or an unset hook each leave token null, and the end hook is then not
    // called either.
    if (evt_no != 0xFFFF && report != 0 && begin != nullptr)
        token = begin(sess, evt_no, wait_obj);
    os_mutex2_enter(m);
    auto end = reinterpret_cast<sess_wait_end_fn>(global_os_hook.slot[OS_HOOK_SESS_WAIT_END]);
    if (token != nullptr && end != nullptr)
        return end(sess, token);
    return 0;
}

// Allocates the mutex on the C heap; os_mutex_free_ext is its counterpart. Out of memory gives 0
// and a null *out.
int32_t os_mutex_create_ext(os_mutex2** out)
{
    auto* m = static_cast<os_mutex2*>(malloc(sizeof(os_mutex2)));
    if (m == nullptr) {
        *out = nullptr;
        return 0;
    }
    *out = m;
    return os_mutex2_create(m);
}

int32_t os_mutex_enter_ext(os_mutex2* m)
{
    os_mutex2_enter(m);
    return 1;
}

int32_t os_mutex_exit_ext(os_mutex2* m)
{
    os_mutex2_exit(m);
    return 1;
}

// m must come from os_mutex_create_ext, as its memory goes to free; the answer is 1 whatever the
// destroy reported.
int32_t os_mutex_free_ext(os_mutex2* m)
{
    os_mutex2_free(m);
    free(m);
    return 1;
}

// Counts its callers: the first makes interlock_mutex, later ones only raise the count. The test
// and the increment are separate steps, so the first call has to finish before another thread
// makes one.
int32_t os_mutex2_init(void)
{
    if (os_mutex_init_cnt == 0) {
        os_mutex2_create(&interlock_mutex);
        os_mutex2_set_level(&interlock_mutex, -11);
    }
    return os_interlock_inc(&os_mutex_init_cnt);
}

// Each call undoes one os_mutex2_init; the mutex goes when the decrement answers 0, and nothing
// may use it from then on.
void os_mutex2_deinit(void)
{
    if (os_interlock_dec(&os_mutex_init_cnt) == 0)
        os_mutex2_free(&interlock_mutex);
}

// ------------------------------------------------------------ shared mutex

int32_t os_shared_mutex_create(os_shared_mutex* m, char* err_buf)
{
    err_buf[0] = '\0';
    // The mutex gets a shared mapping of its own because fork copies ordinary memory: in the heap,
    // parent and child would each lock a private copy.
    void* area =
        mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
        int e = errno;
        snprintf(err_buf, OS_SHARED_MUTEX_ERR_LEN, "sys error:mmap(%d:%s)", e, strerror(e));
        m->mutex = nullptr;
        return 0;
    }
    m->mutex = static_cast<pthread_mutex_t*>(area);
    // Compared with getpid() at the free, where a forked child shows up as a different process.
    m->creator = static_cast<int32_t>(getpid());
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc == 0) {
        rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        // Robust: a child process killed while it held the lock must not leave every other
        // holder waiting for ever.
        if (rc == 0)
            rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        if (rc == 0)
            rc = pthread_mutex_init(m->mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    if (rc != 0) {
        snprintf(err_buf, OS_SHARED_MUTEX_ERR_LEN, "sys error:pthread_mutex_init(%d:%s)", rc, strerror(rc));
        return 0;
    }
    m->wait = 0;
    count_mutex(1);
    return 1;
}

// Tells a plain take from one inherited from a dead holder, so that the caller can repair the
// guarded data. Results other than 0 and EOWNERDEAD count as busy.
int32_t os_shared_mutex_try_enter_ex(os_shared_mutex* m)
{
    int rc = pthread_mutex_trylock(m->mutex);
    if (rc == 0)
        return OS_SHARED_MUTEX_TAKEN;
    if (rc != EOWNERDEAD)
        return OS_SHARED_MUTEX_BUSY;
    if (pthread_mutex_consistent(m->mutex) != 0)
        lock_halt_code("os_shared_mutex_enter failure, code = %d", rc);
    return OS_SHARED_MUTEX_TAKEN_OWNER_DIED;
}

int32_t os_shared_mutex_try_enter(os_shared_mutex* m)
{
    return os_shared_mutex_try_enter_ex(m) != OS_SHARED_MUTEX_BUSY ? 1 : 0;
}

int32_t os_shared_mutex_enter_ex(os_shared_mutex* m)
{
    int rc = pthread_mutex_lock(m->mutex);
    if (rc == 0)
        return OS_SHARED_MUTEX_TAKEN;
    if (rc == EOWNERDEAD) {
        elog_report_ex(ELOG_INFO, "os_shared_mutex_enter return EOWNERDEAD");
        rc = pthread_mutex_consistent(m->mutex);
        if (rc == 0)
            return OS_SHARED_MUTEX_TAKEN_OWNER_DIED;
    }
    lock_halt_code("os_shared_mutex_enter failure, code = %d", rc);
}

void os_shared_mutex_enter(os_shared_mutex* m)
{
    os_shared_mutex_enter_ex(m);
}

void os_shared_mutex_exit(os_shared_mutex* m)
{
    int rc = pthread_mutex_unlock(m->mutex);
    if (rc != 0)
        lock_halt_code("os_shared_mutex_exit failure, code = %d", rc);
}

int32_t os_shared_mutex_free(os_shared_mutex* m)
{
    count_mutex(-1);
    // A forked child's copy names its parent's lock: destroying it, or anything written to the
    // page, would reach the parent.  The child lets go of the pointer alone.
    if (m->creator != static_cast<int32_t>(getpid())) {
        m->mutex = nullptr;
        return 1;
    }
    // A lock still held is left mapped (its holder will leave it); the record lets go of it.
    const int rc = pthread_mutex_destroy(m->mutex);
    if (rc != 0) {
        rvi::os_detail::lock_fault("os_shared_mutex_free failure", rc);
        m->mutex = nullptr;
        return 0;
    }
    // Only the creator gets here. munmap removes its view alone; children keep the page, but the
    // mutex on it is destroyed and must not be locked again.
    const bool unmapped = munmap(m->mutex, sizeof(pthread_mutex_t)) == 0;
    if (!unmapped)
        rvi::os_detail::lock_fault("os_shared_mutex_free failure", errno);
    m->mutex = nullptr;
    return unmapped ? 1 : 0;
}

// ------------------------------------------------------ counted condition

void os_cond_create(os_cond* c, int32_t count)
{
    const int rc = pthread_cond_init(&c->cond, nullptr);
    if (rc != 0)
        rvi::os_detail::lock_fault("os_cond_create failure", rc);
    c->count = count;
}

void os_cond_free(os_cond* c)
{
    const int rc = pthread_cond_destroy(&c->cond);
    if (rc != 0)
        rvi::os_detail::lock_fault("os_cond_free failure", rc);
}

// Takes m itself and returns holding it, so the caller must not hold it on entry and has to leave
// it afterwards.
void os_cond_wait(os_cond* c, os_mutex2* m)
{
    if (pthread_mutex_lock(&m->mutex) != 0)
        lock_halt("os_cond_wait failure");
    // The count, not the wake-up, says whether a signal is there to consume.
    while (c->count <= 0) {
        // Gives up m while asleep and holds it again on return, so the test and the decrement
        // below both happen under the lock.
        if (pthread_cond_wait(&c->cond, &m->mutex) != 0)
            lock_halt("os_cond_wait failure");
    }
    c->count--;
    m->owner = -1;
}

// The caller must hold m; it is released here. Raising the count under the lock means a waiter
// either sees it before sleeping or is already asleep when the signal comes, so no signal is lost.
void os_cond_set(os_cond* c, os_mutex2* m)
{
    c->count++;
    m->owner = -1;
    if (pthread_mutex_unlock(&m->mutex) != 0)
        lock_halt("os_cond_set failure");
    if (pthread_cond_signal(&c->cond) != 0)
        lock_halt("os_cond_set failure");
}

// Gives n signals at once and releases m, which the caller must hold. With count 0 and n 3, the
// count becomes 3 and three waiters can pass, each taking one; with a single waiter, 2 stay for
// later waits.
void os_cond_set_ex(os_cond* c, os_mutex2* m, int32_t n)
{
    c->count += n;
    m->owner = -1;
    if (pthread_mutex_unlock(&m->mutex) != 0)
        lock_halt("os_cond_set_ex failure");
    for (int32_t i = 0; i < n; i++) {
        if (pthread_cond_signal(&c->cond) != 0)
            lock_halt("os_cond_set_ex failure");
    }
}

} // extern "C"

// Counting semaphores and the System V guard.
#include "os/sema.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "errlog/elog.h"
#include "os/event.h"
#include "os/mutex.h"
#include "os/thread.h"
#include "util/aq_print.h"

using rvi::os_detail::lock_halt;

namespace {

// Owner-only: nobody else may hold or release this process's guard.
constexpr int kIpcMode = 0600;
// Codes that os_sema2_create_low stores in *err: ENOSPC from semget, meaning a system limit on
// semaphores is reached, has its own, and its other failures share kErrSema.
constexpr int32_t kErrNoSpace = -7161;
constexpr int32_t kErrSema = -135;

void sem_init(os_semaphore* s, int32_t count, const char* fail)
{
    s->count = count;
    if (pthread_mutex_init(&s->mutex, nullptr) != 0)
        lock_halt(fail);
    // The condition variable has to run on the monotonic clock because os_semaphore_p_timeout
    // computes its deadline from CLOCK_MONOTONIC; setting the wall clock then does not stretch or
    // shorten a wait.
    rvi::os_detail::init_cond_monotonic(&s->cond, false, fail);
}

// Maps the guard's shared-memory object read/write; closes fd.
void* map_shm(int fd, int32_t* err_no)
{
    void* area = mmap(nullptr, OS_SEMA2_SHM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // errno is saved first because close may overwrite it. The mapping stays valid after the
    // descriptor is closed, so fd is closed on both outcomes and callers must not close it again.
    int map_errno = errno;
    close(fd);
    if (area == MAP_FAILED) {
        *err_no = map_errno;
        elog_report_ex(ELOG_INFO, "mmap failed, errno:%d", *err_no);
        return nullptr;
    }
    return area;
}

// semctl's fourth argument.
union semun_arg {
    // glibc leaves this union for the program to define. Only buf is used here, for IPC_STAT.
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

int sem_value(int sem_id)
{
    // Returns the current value of the set's single semaphore, or -1 with errno set, so callers
    // test for a negative result before using it.
    return semctl(sem_id, 0, GETVAL);
}

} // namespace

extern "C" {

// ------------------------------------------------------ counting semaphore

int32_t os_semaphore_create(os_semaphore* s)
{
    sem_init(s, 1, "os_semaphore_create failure");
    return 1;
}

int32_t os_semaphore_create2(os_semaphore* s, int32_t count)
{
    sem_init(s, count, "os_semaphore_create2 failure");
    return 1;
}

int32_t os_semaphore_free(os_semaphore* s)
{
    // No thread may still hold the mutex or wait on the condition variable at this point; POSIX
    // leaves destroying them in use undefined.
    if (pthread_mutex_destroy(&s->mutex) != 0)
        lock_halt("os_semaphore_free failure");
    if (pthread_cond_destroy(&s->cond) != 0)
        lock_halt("os_semaphore_free failure");
    return 1;
}

int32_t os_semaphore_p(os_semaphore* s)
{
    if (pthread_mutex_lock(&s->mutex) != 0)
        lock_halt("os_semaphore_p failure");
    // The count is tested again after each wake-up, since a wait can end without a signal and
    // another thread may have taken the unit first.
    while (s->count <= 0) {
        if (pthread_cond_wait(&s->cond, &s->mutex) != 0)
            lock_halt("os_semaphore_p failure");
    }
    s->count--;
    if (pthread_mutex_unlock(&s->mutex) != 0)
        lock_halt("os_semaphore_p failure");
    return 1;
}

int32_t os_semaphore_p_timeout(os_semaphore* s, uint32_t ms)
{
    const char* fail = "os_semaphore_p_timeout failure";
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The deadline is fixed once, before the loop, so repeated wake-ups do not lengthen the total
    // wait.
    struct timespec deadline = rvi::os_detail::deadline_after(now, ms);
    if (pthread_mutex_lock(&s->mutex) != 0)
        lock_halt(fail);
    int32_t taken = 0;
    for (;;) {
        // The count is looked at before the first wait, so a timeout of 0 ms still takes a unit
        // that is available.
        if (s->count > 0) {
            s->count--;
            taken = 1;
            break;
        }
        int rc = pthread_cond_timedwait(&s->cond, &s->mutex, &deadline);
        if (rc == ETIMEDOUT)
            break;
        if (rc != 0)
            lock_halt(fail);
    }
    if (pthread_mutex_unlock(&s->mutex) != 0)
        lock_halt(fail);
    return taken;
}

int32_t os_semaphore_batch_p(os_semaphore* s)
{
    if (pthread_mutex_lock(&s->mutex) != 0)
        lock_halt("os_semaphore_p failure");
    while (s->count <= 0) {
        if (pthread_cond_wait(&s->cond, &s->mutex) != 0)
            lock_halt("os_semaphore_p failure");
    }
    // Takes all units in one step and returns how many: a count of 3 gives 3 and leaves 0. The
    // loop above guarantees at least 1.
    int32_t n = s->count;
    s->count = 0;
    if (pthread_mutex_unlock(&s->mutex) != 0)
        lock_halt("os_semaphore_p failure");
    return n;
}

int32_t os_semaphore_v(os_semaphore* s)
{
    if (pthread_mutex_lock(&s->mutex) != 0)
        lock_halt("os_semaphore_v failure");
    s->count++;
    // One unit can satisfy only one waiter, so a signal is enough and no broadcast is needed.
    if (pthread_cond_signal(&s->cond) != 0)
        lock_halt("os_semaphore_v failure");
    if (pthread_mutex_unlock(&s->mutex) != 0)
        lock_halt("os_semaphore_v failure");
    return 1;
}

int32_t os_semaphore_batch_v(os_semaphore* s, int32_t n)
{
    if (pthread_mutex_lock(&s->mutex) != 0)
        lock_halt("os_semaphore_v failure");
    s->count += n;
    if (pthread_mutex_unlock(&s->mutex) != 0)
        lock_halt("os_semaphore_v failure");
    // One signal goes out per unit, so n = 3 wakes up to three waiters. If one of them is in
    // os_semaphore_batch_p it may take all three units; the others then find 0 and wait again.
    for (int32_t i = 0; i < n; i++) {
        if (pthread_cond_signal(&s->cond) != 0)
            lock_halt("os_semaphore_v failure");
    }
    return 1;
}

// ------------------------------------------------------- System V guard

uint32_t os_sema2_key_get(const char* text, int32_t inst, int32_t)
{
    // The low four bits of inst become the top four bits of the key, so instances 1 and 17 share a
    // key for the same text.
    uint32_t high = (uint32_t)((uint8_t)inst & 0xF) << 28;
    if (text == nullptr || text[0] == '\0')
        return high;
    size_t len = strlen(text);
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    // Two-byte text is packed directly instead of hashed: "AB" with inst 1 gives 0x10000000 | 0x41
    // | 0x4200 = 0x10004241.
    if (len == 2)
        return high | b[0] | ((uint32_t)b[1] << 8);
    uint32_t h = 0;
    for (size_t i = 0; i < len; i++)
        h = (h ^ b[i]) * 16777619u;
    // The hash is cut to 28 bits so that it cannot disturb the instance bits. For "A" with inst 1,
    // h is 0x41006653 and the key 0x11006653. Different texts can still hash to the same key.
    return high | (h & 0x0FFFFFFFu);
}

int32_t os_sema2_name_get(char* buf, const char* text, int32_t no)
{
    int n = snprintf(buf, OS_SEMA2_NAME_LEN, "Global\\%s%d", text, no);
    if (n < 0)
        return 0;
    // snprintf reports the length the full text would have had, so a cut name is answered with the
    // length really stored.
    return n < OS_SEMA2_NAME_LEN ? n : OS_SEMA2_NAME_LEN - 1;
}

int32_t os_sema2_create(os_sema2* g, const char* text, int32_t inst, int32_t* err)
{
    *err = 0;
    uint32_t key = os_sema2_key_get(text, inst, 0);
    // The key is printed as a signed number, so the name contains a minus sign when the low four
    // bits of inst are 8 or more.
    os_sema2_name_get(g->name, "ZV$INNER", (int32_t)key);
    return os_sema2_create_low(g, key, err, 0);
}

int32_t os_sema2_p(os_sema2* g)
{
    // Lowers semaphore 0 by one and blocks while its value is 0; a wait broken by a signal handler
    // is started again. SEM_UNDO also cancels the adjustment that an earlier os_sema2_v of this
    // process recorded.
    struct sembuf op = {0, -1, SEM_UNDO};
    while (semop(g->sem_id, &op, 1) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int32_t os_sema2_v(os_sema2* g)
{
    // With SEM_UNDO the kernel takes this raise back when the process ends, even by a crash, so a
    // dead holder does not leave the guard looking occupied.
    struct sembuf op = {0, 1, SEM_UNDO};
    return semop(g->sem_id, &op, 1) == 0 ? 0 : errno;
}

// Claims the guard by raising it first and looking afterwards: a value of 1 means this process is
// the sole holder, a higher one that somebody else holds it too. Raising before reading ensures
// that of two processes starting together at least one sees the other. Returns 1 when the guard is
// held, else 0.
int32_t os_sema2_create_low(os_sema2* g, uint32_t key, int32_t* err, int32_t)
{
    int attempts = 0;
    int inc_fails = 0;
restart:
    for (;;) {
        *err = 0;
        g->key = key;
        // IPC_CREAT without IPC_EXCL also opens a set that already exists, for instance one left
        // by an earlier run; the value read below decides whether it is in use.
        g->sem_id = semget((key_t)key, 1, IPC_CREAT | kIpcMode);
        attempts++;
        if (g->sem_id >= 0)
            break;
        int e = errno;
        *err = (e == ENOSPC) ? kErrNoSpace : kErrSema;
        // The fourth failure in a row is final, after pauses of 10, 20 and 30 ms. Key 0 marks the
        // guard as not held, which makes os_sema2_free return at once.
        if (attempts > 3) {
            g->key = 0;
            elog_report_ex(ELOG_ERROR, "os_sema2_create_low semget failed, key:%u, code:%d, errno:%d!\n", key,
                           *err, e);
            return 0;
        }
        elog_report_ex(ELOG_INFO,
                       "os_sema2_create_low semget failed, key:%u, code:%d, errno:%d, try again!\n", key,
                       *err, e);
        os_thread_sleep((uint32_t)attempts * 10);
    }

    if (int e = os_sema2_v(g); e != 0) {
        inc_fails++;
        if (inc_fails > 3) {
            *err = kErrSema;
            elog_report_ex(ELOG_ERROR,
                           "os_sema2_create_low os_sema2_inc failed, key:%u, sem_id:%d, errno:%d!\n", key,
                           g->sem_id, e);
            return 0;
        }
        elog_report_ex(ELOG_INFO,
                       "os_sema2_create_low os_sema2_inc failed, key:%u, sem_id:%d, errno:%d, try again!\n",
                       key, g->sem_id, e);
        os_thread_sleep((uint32_t)inc_fails * 10);
        // The set may have been removed between semget and the raise, so it is looked up afresh
        // with a full number of attempts. inc_fails is kept, which limits the raises to four.
        attempts = 0;
        goto restart;
    }

    // Up to four readings, with pauses of 10, 20 and 30 ms between them, give a value that is
    // still changing time to settle.
    for (int read = 1; read <= 4; read++) {
        int val = sem_value(g->sem_id);
        if (val < 0) {
            int e = errno;
            if (read == 4) {
                *err = kErrSema;
                elog_report_ex(ELOG_ERROR,
                               "os_sema2_create_low, os_sema2_curval failed, key:%u, sem_id:%d, errno:%d!\n",
                               key, g->sem_id, e);
                return 0;
            }
            // The set was removed after the raise and this process's unit went with it, so reading
            // again is pointless: a new set has to be found or made and raised.
            if (e == EINVAL || e == EIDRM) {
                elog_report_ex(ELOG_INFO,
                               "os_sema2_create_low, os_sema2_curval failed, key:%u, sem_id:%d, errno:%d, "
                               "try again!\n",
                               key, g->sem_id, e);
                inc_fails = 0;
                goto restart;
            }
            elog_report_ex(ELOG_INFO,
                           "os_sema2_create_low, os_sema2_curval failed, key:%u, sem_id:%d, errno:%d, "
                           "get current value again!\n",
                           key, g->sem_id, e);
        } else if (val > 1) {
            // Gives back this process's own unit so that the other holder's count is as before: a
            // value of 2 goes back to 1.
            os_sema2_p(g);
            int after = sem_value(g->sem_id);
            elog_report_ex(ELOG_WARNING,
                           "os_sema2_create_low, exist other server is running, sema_value:%d, after "
                           "dec:%d, errno:%d!\n",
                           val, after, errno);
            return 0;
        } else if (val == 1) {
            elog_info_report(2, 0, 3,
                             "os_sema2_create_low, create and inc sema success, key:%u, sem_id:%d, "
                             "sem_value:%d!\n",
                             key, g->sem_id, val);
            return 1;
        } else {
            // A value of 0 after a successful raise means another process has lowered the
            // semaphore in the meantime; it is read again until the last round.
            if (read == 4) {
                elog_report_ex(ELOG_ERROR,
                               "os_sema2_create_low, sema value is still %d, it is being used by other "
                               "process!\n",
                               val);
                return 0;
            }
            elog_report_ex(ELOG_INFO, "os_sema2_create_low, sema value is %d, get current value again!\n",
                           val);
        }
        os_thread_sleep((uint32_t)read * 10);
    }
    return 0;
}

int32_t os_sema2_id_get(os_sema2* g, uint32_t key, int32_t* err_no)
{
    g->key = key;
    // Without IPC_CREAT this only finds a set that already exists, and it neither raises nor reads
    // it, so success does not mean the guard is held.
    g->sem_id = semget((key_t)key, 1, kIpcMode);
    if (g->sem_id >= 0)
        return 1;
    int e = errno;
    *err_no = e;
    aq_fprintf_inner(stderr,
                     "Get semaphore failed, key:%u, errno:%d, please check if the semaphore has "
                     "been deleted!\n",
                     key, e);
    elog_report_ex(ELOG_ERROR,
                   "Get semaphore failed, key:%u, errno:%d, please check if the semaphore has been "
                   "deleted!\n",
                   key, e);
    return 0;
}

int32_t os_sema2_is_exist(const char* text, int32_t inst, int32_t, char* msg)
{
    msg[0] = '\0';
    uint32_t key = os_sema2_key_get(text, inst, 0);
    int id = semget((key_t)key, 1, kIpcMode);
    if (id < 0) {
        int e = errno;
        // Being denied access proves that a set with this key exists under other permissions, so
        // it counts as present although its value cannot be read.
        if (e == EACCES) {
            snprintf(msg, OS_SEMA2_MSG_LEN, "os_sema2_is_exist, semget denied, sem_key:%u, errno:%d!\n", key,
                     e);
            return 1;
        }
        snprintf(msg, OS_SEMA2_MSG_LEN, "os_sema2_is_exist, semget failed, sem_key:%u, errno:%d!\n", key, e);
        return 0;
    }
    // GETVAL leaves errno alone on success, so clearing it makes the message below show 0 for an
    // unused semaphore instead of an older error.
    errno = 0;
    int val = sem_value(id);
    if (val <= 0) {
        snprintf(msg, OS_SEMA2_MSG_LEN,
                 "os_sema2_is_exist, check sema is not being used, sema_key:%u, sema_id:%d, "
                 "sema_value:%d, errno:%d!\n",
                 key, id, val, errno);
        return 0;
    }
    snprintf(msg, OS_SEMA2_MSG_LEN,
             "os_sema2_is_exist, check sema is being used, sema_key:%u, sema_id:%d, "
             "sema_value:%d!\n",
             key, id, val);
    return 1;
}

int32_t os_sema2_free(os_sema2* g)
{
    if (g->key == 0)
        return 1;
    int val = sem_value(g->sem_id);
    // The value cannot be read, for example because the set is already gone, so only the local
    // record is cleared and the release counts as done.
    if (val < 0) {
        elog_report_ex(ELOG_ERROR, "os_sema2_free, get sema value failed, sema_id:%d, key:%u, errno:%d!\n",
                       g->sem_id, g->key, errno);
        g->name[0] = '\0';
        g->key = 0;
        return 1;
    }
    // IPC_RMID removes the set for all processes at once and wakes those blocked on it with EIDRM.
    // The lowering comes first because the set no longer exists afterwards.
    if (os_sema2_p(g) != 0 || semctl(g->sem_id, 0, IPC_RMID) != 0) {
        elog_report_ex(ELOG_ERROR, "os_sema2_free failed, sema_id:%d, sema_value:%d, errno:%d!\n", g->sem_id,
                       val, errno);
        return 0;
    }
    elog_info_report(115, 0, 2, "os_sema2_free, sema_id:%d, sema_value:%d!\n", g->sem_id, val);
    g->name[0] = '\0';
    g->key = 0;
    return 1;
}

int64_t os_sema2_otime_get(int32_t sem_id)
{
    struct semid_ds ds;
    if (os_sema_stat(sem_id, &ds) != 0)
        return -1;
    // sem_otime is the time of the last successful semop and stays 0 until there has been one, so
    // 0 differs from the -1 for failure.
    return (int64_t)ds.sem_otime;
}

int32_t os_sema_stat(int32_t sem_id, struct semid_ds* out)
{
    semun_arg arg;
    arg.buf = out;
    return semctl(sem_id, 0, IPC_STAT, arg) == 0 ? 0 : -1;
}

int32_t os_sema2_create_low_ex(os_sema2* g, int32_t* err_no)
{
    g->shm_addr = nullptr;
    int fd = shm_open(g->shm_name, O_RDWR | O_CREAT, kIpcMode);
    if (fd < 0) {
        *err_no = errno;
        elog_report_ex(ELOG_INFO, "shm_open:%s failed, errno:%d", g->shm_name, *err_no);
        return 0;
    }
    // A newly created object has length 0, and touching pages beyond its end would raise SIGBUS,
    // so it gets its size before the mutex is written into it.
    if (ftruncate(fd, OS_SEMA2_SHM_SIZE) != 0) {
        *err_no = errno;
        close(fd);
        elog_report_ex(ELOG_INFO, "ftruncate failed, errno:%d", *err_no);
        return 0;
    }
    void* area = map_shm(fd, err_no);
    if (area == nullptr)
        return 0;
    auto* m = static_cast<pthread_mutex_t*>(area);
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    // step follows the call made last, so the single error branch below logs the one that failed.
    const char* step = "pthread_mutexattr_init failed, errno:%d";
    if (rc == 0) {
        rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        step = "pthread_mutexattr_setpshared failed, errno:%d";
        if (rc == 0) {
            // With a robust mutex, the next locker gets EOWNERDEAD when the owner dies holding it,
            // instead of waiting forever.
            rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
            step = "pthread_mutexattr_setrobust_np failed, errno:%d";
        }
        if (rc == 0) {
            rc = pthread_mutex_init(m, &attr);
            step = "pthread_mutex_init failed, errno:%d";
        }
        // Reached only when the attribute object was initialised; the mutex does not depend on it
        // once pthread_mutex_init has returned.
        pthread_mutexattr_destroy(&attr);
    }
    if (rc != 0) {
        *err_no = rc;
        elog_report_ex(ELOG_INFO, step, rc);
        munmap(area, OS_SEMA2_SHM_SIZE);
        return 0;
    }
    g->shm_addr = area;
    elog_report_ex(ELOG_INFO, "os_sema2_create_low_ex shm_open:%s, size:%d success!", g->shm_name,
                   OS_SEMA2_SHM_SIZE);
    return 1;
}

int32_t os_sema2_id_get_ex(os_sema2* g, int32_t* err_no)
{
    g->shm_addr = nullptr;
    // Opened without O_CREAT and left as found: the mutex inside must already have been set up by
    // os_sema2_create_low_ex.
    int fd = shm_open(g->shm_name, O_RDWR, kIpcMode);
    if (fd < 0) {
        *err_no = errno;
        elog_report_ex(ELOG_INFO, "shm_open: %s failed, errno:%d", g->shm_name, *err_no);
        return 0;
    }
    void* area = map_shm(fd, err_no);
    if (area == nullptr)
        return 0;
    g->shm_addr = area;
    elog_report_ex(ELOG_INFO, "os_sema2_id_get_ex shm_open:%s success!", g->shm_name);
    return 1;
}

int32_t os_sema2_free_ex(os_sema2* g)
{
    if (g->shm_addr != nullptr)
        munmap(g->shm_addr, OS_SEMA2_SHM_SIZE);
    g->shm_addr = nullptr;
    // Only the name disappears; processes that still have the object mapped keep it until they
    // unmap, while a later create under this name gets a new object.
    shm_unlink(g->shm_name);
    elog_report_ex(ELOG_INFO, "os_sema2_free_ex %s success!", g->shm_name);
    return 1;
}

} // extern "C"

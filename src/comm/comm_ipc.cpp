#include "comm/comm_ipc.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "errlog/halt.h"
#include "mem/mem2_pool.h"
#include "os/sema.h"
#include "util/env.h"
#include "util/path.h"
#include "util/ticks.h"

namespace c = rvi::comm;

namespace {

constexpr int kModeOwnerGroup = 0660;
constexpr int kModeAll = 0666;

int32_t rd_i32(const volatile uint8_t* p)
{
    uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    return (int32_t)v;
}

void wr_i32(volatile uint8_t* p, int32_t v)
{
    uint32_t u = (uint32_t)v;
    p[0] = (uint8_t)u;
    p[1] = (uint8_t)(u >> 8);
    p[2] = (uint8_t)(u >> 16);
    p[3] = (uint8_t)(u >> 24);
}

key_t make_key(int32_t key_id)
{
    char dir[IPC_TOK_DIR_LEN];
    if (ipc_get_tok_dir(dir) == 0)
        return (key_t)-1;
    return ftok(dir, key_id);
}

/* One change of a semaphore by delta, repeated when interrupted.  undo: the system gives the
 * change back when the process ends.  Only a lock taken and left in balance may carry it: the
 * system caps each process's pending adjustment, so a signalling semaphore that one side only
 * raises and the other only lowers would fail after some thirty thousand frames. */
bool sem_change(const ipc_sem_id* sem, short delta, bool undo)
{
    if (sem == nullptr || sem->id < 0)
        return false;
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = undo ? SEM_UNDO : 0;
    for (;;) {
        if (semop(sem->id, &op, 1) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

/* Whether a process exists (one of another user counts too).  A process that has ended but
 * was not yet reaped by its parent counts as gone: it will never answer. */
bool process_alive(pid_t pid)
{
    if (pid <= 0)
        return false;
    if (kill(pid, 0) != 0 && errno != EPERM)
        return false;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* f = fopen(path, "re");
    if (f == nullptr)
        return true; /* no such view: trust the signal test */
    char line[512];
    bool zombie = false;
    if (fgets(line, sizeof line, f) != nullptr) {
        /* "pid (name) S ...": the state follows the last ')' */
        const char* close_paren = strrchr(line, ')');
        zombie = close_paren != nullptr && close_paren[1] == ' ' &&
                 (close_paren[2] == 'Z' || close_paren[2] == 'X');
    }
    fclose(f);
    return !zombie;
}

/* How soon a blocked wait sees its port broken by another thread: the longest single sleep. */
constexpr int64_t kBreakPollUs = 50 * 1000;
/* How often a wait looks whether the other side still exists. */
constexpr int64_t kAliveEveryUs = (int64_t)IPC_WAIT_SLICE_MS * 1000;

enum class Bound { Connect, Recv };

/* The end of the bound a transport call on the port waits under, on zv_get_usec_tick_count's
 * clock; 0: none.  Read once when the call starts, so that every wait of the call, however
 * many slices it takes, only spends what is left of it: the earlier of the call's deadline (the
 * port's, which a login sets for its whole time: comm_port_set_deadline) and the transport's own
 * bound for the kind of call, from now (the handshake's is the connect time-out, a receive's the
 * receive time-out when one is set).  The one place that knows where a call's end comes from. */
int64_t call_end_us(const comm_port* port, Bound b)
{
    const int64_t now = zv_get_usec_tick_count();
    const int64_t own = b == Bound::Connect ? (int64_t)port->connect_timeout : (int64_t)port->recv_timeout;
    int64_t end = own > 0 ? now + own * 1000 : 0;
    const int32_t left = comm_port_left_ms(port);
    if (left == 0)
        return now; /* over already (or broken: the waits see that first) */
    if (left > 0 && (end == 0 || now + (int64_t)left * 1000 < end))
        end = now + (int64_t)left * 1000;
    return end;
}

/* Broken by comm_server_break_port, or by a kill of the owner's connection (the port's break
 * word). */
bool port_broken(const comm_port* port)
{
    return __atomic_load_n(&port->ipc.broken, __ATOMIC_ACQUIRE) != 0 || vio_call_broken(&port->vio) != 0;
}

enum class Wait { Done, Failed, PeerGone, TimedOut, Broken };

/* Lowers the semaphore by one.  The wait ends at end_us (0: no end) and once the port is
 * broken; at most once a second alive() says whether the one who would raise it still exists.
 * Interrupted by a signal, it goes on for what is left. */
template <class Alive>
Wait sem_wait_bounded(const ipc_sem_id* sem, bool undo, const comm_port* port, int64_t end_us, Alive alive)
{
    if (sem == nullptr || sem->id < 0)
        return Wait::Failed;
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = -1;
    op.sem_flg = undo ? SEM_UNDO : 0;
    int64_t next_look = zv_get_usec_tick_count() + kAliveEveryUs;
    for (;;) {
        if (port_broken(port))
            return Wait::Broken;
        const int64_t now = zv_get_usec_tick_count();
        int64_t slice = kBreakPollUs;
        if (end_us != 0) {
            if (now >= end_us)
                return Wait::TimedOut;
            if (end_us - now < slice)
                slice = end_us - now;
        }
        struct timespec ts;
        ts.tv_sec = (time_t)(slice / 1000000);
        ts.tv_nsec = (long)(slice % 1000000) * 1000L;
        if (semtimedop(sem->id, &op, 1, &ts) == 0)
            return Wait::Done;
        if (errno != EAGAIN && errno != EINTR)
            return Wait::Failed; /* the set was removed */
        if (zv_get_usec_tick_count() >= next_look) {
            if (!alive())
                return Wait::PeerGone;
            next_look = zv_get_usec_tick_count() + kAliveEveryUs;
        }
    }
}

/* Whether some other process still holds the segment (this one is attached to it): the
 * segment exists, is not marked for removal, and is attached elsewhere too.  A client's
 * attachment passes to no child (MADV_DONTFORK), so an attachment beyond its own is the
 * server's.  with_creator: the process that made the segment, as the system recorded it, must
 * exist too (the listener's; a channel may be served by a process other than its maker's). */
bool segment_held(int32_t shm_id, bool with_creator)
{
    struct shmid_ds ds;
    if (shmctl(shm_id, IPC_STAT, &ds) != 0 || (ds.shm_perm.mode & SHM_DEST) != 0 || ds.shm_nattch < 2)
        return false;
    return !with_creator || process_alive(ds.shm_cpid);
}

/* Takes a raise of the semaphore back when it is still there; never waits. */
void take_back(const ipc_sem_id* sem)
{
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = -1;
    op.sem_flg = IPC_NOWAIT;
    while (semop(sem->id, &op, 1) != 0 && errno == EINTR) {
    }
}

/* The client's attachment of a listener or channel segment, which passes to no child the host
 * forks: a child holding it would count as its server (segment_held). */
int32_t attach_own(ipc_info* info)
{
    int32_t r = ipc_info_attach(info);
    if (r == 0) {
        struct shmid_ds ds;
        if (shmctl(info->shm_id, IPC_STAT, &ds) == 0)
            madvise(info->addr, ds.shm_segsz, MADV_DONTFORK);
    }
    return r;
}

/* The tag of comm_ipc_break_handle: an address with it reads as no descriptor. */
constexpr int64_t kBreakTag = INT64_C(1) << 62;
static_assert(sizeof(uintptr_t) <= sizeof(int64_t), "an address fits a handle");

/* The users whose IPC objects a client trusts with its requests: its own, the superuser and the
 * owner of the key directory (the server's installation, which ZV_HOME names). */
struct Trust {
    uid_t self;
    uid_t dir_owner;
    bool dir_known;
    bool holds(uid_t u) const { return u == self || u == 0 || (dir_known && u == dir_owner); }
};

Trust trust_here()
{
    Trust t{geteuid(), 0, false};
    char dir[IPC_TOK_DIR_LEN];
    struct stat st;
    if (ipc_get_tok_dir(dir) == 1 && stat(dir, &st) == 0) {
        t.dir_owner = st.st_uid;
        t.dir_known = true;
    }
    return t;
}

/* Whether an object of owner uid, creator cuid and mode may carry this client's requests: made
 * and owned by a trusted user, and, where open_to (the permission bits of other users) is given,
 * without any of them.  On refusal the port's error (EACCES) says why. */
bool acceptable(comm_port* port, const Trust& t, const char* what, uid_t uid, uid_t cuid, unsigned mode,
                unsigned open_to)
{
    if (!t.holds(uid) || !t.holds(cuid)) {
        c::port_set_error(port, EACCES,
                          "the IPC %s belongs to user %u (made by %u): neither this process's user, the "
                          "superuser nor the owner of the key directory",
                          what, (unsigned)uid, (unsigned)cuid);
        return false;
    }
    if ((mode & open_to) != 0) {
        c::port_set_error(port, EACCES, "the IPC %s is open to other users (mode %04o)", what, mode & 0777u);
        return false;
    }
    return true;
}

bool seg_acceptable(comm_port* port, const Trust& t, const char* what, int32_t shm_id, unsigned open_to)
{
    struct shmid_ds ds;
    if (shmctl(shm_id, IPC_STAT, &ds) != 0) {
        c::port_set_error(port, EACCES, "the IPC %s cannot be looked at (%d)", what, errno);
        return false;
    }
    return acceptable(port, t, what, ds.shm_perm.uid, ds.shm_perm.cuid, ds.shm_perm.mode, open_to);
}

bool sem_acceptable(comm_port* port, const Trust& t, const char* what, int32_t sem_id, unsigned open_to)
{
    struct semid_ds ds;
    if (os_sema_stat(sem_id, &ds) != 0) {
        c::port_set_error(port, EACCES, "the IPC %s cannot be looked at (%d)", what, errno);
        return false;
    }
    return acceptable(port, t, what, ds.sem_perm.uid, ds.sem_perm.cuid, ds.sem_perm.mode, open_to);
}

/* semget with IPC_EXCL; on EEXIST and recreate the old set (opened with mode 0666) is removed
 * and creation retried with mode 0666. */
int sem_create_id(key_t key, int first_mode, int32_t recreate)
{
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | first_mode);
    if (id >= 0 || errno != EEXIST || recreate == 0)
        return id;
    int old = semget(key, 1, kModeAll);
    if (old >= 0)
        semctl(old, 0, IPC_RMID);
    return semget(key, 1, IPC_CREAT | IPC_EXCL | kModeAll);
}

bool sem_open_id(ipc_sem_id* sem, int32_t key_id, int mode)
{
    if (sem == nullptr)
        return false;
    key_t key = make_key(key_id);
    if (key == (key_t)-1)
        return false;
    int id = semget(key, 1, mode);
    if (id < 0)
        return false;
    sem->key = (int32_t)key;
    sem->id = id;
    return true;
}

volatile uint8_t* seg(const ipc_info* info)
{
    return static_cast<volatile uint8_t*>(info->addr);
}

void reset_sem(ipc_sem_id* s)
{
    s->key = -1;
    s->id = -1;
}

} // namespace

namespace rvi::comm {

int64_t ipc_frame_len(const uint8_t* head, uint32_t limit)
{
    /* the body length as the sender wrote it: -1 is the oversize signal, any other negative
     * value or a total beyond the channel is garbage */
    int64_t body = rd_i32(head + 6);
    if (body == -1)
        return -1;
    int64_t total = body + 64;
    if (total < 64 || total > (int64_t)limit)
        return -2;
    return total;
}

} // namespace rvi::comm

extern "C" {

void ipc_error(const char*, const char*, int32_t) {}

int32_t ipc_get_tok_dir(char* buffer)
{
    if (buffer == nullptr)
        return 0;
    if (get_env_zvhome(buffer) == 1)
        return 1;
    return get_current_dir(buffer, IPC_TOK_DIR_LEN) ? 1 : 0;
}

/* ------------------------------------------------------------------ semaphores */

int32_t ipc_sema_create(ipc_sem_id* sem, int32_t key_id, int32_t recreate)
{
    if (sem == nullptr)
        return 0;
    key_t key = make_key(key_id);
    if (key == (key_t)-1) {
        ipc_error("ipc_sema_create", "ftok", key_id);
        return 0;
    }
    int id = sem_create_id(key, kModeOwnerGroup, recreate);
    if (id < 0) {
        ipc_error("ipc_sema_create", "semget", key_id);
        return 0;
    }
    sem->key = (int32_t)key;
    sem->id = id;
    return 1;
}

int32_t ipc_sema_open(ipc_sem_id* sem, int32_t key_id)
{
    if (!sem_open_id(sem, key_id, kModeOwnerGroup)) {
        ipc_error("ipc_sema_open", "semget", key_id);
        return 0;
    }
    return 1;
}

int32_t ipc_sema_p(ipc_sem_id* sem)
{
    return sem_change(sem, -1, false) ? 1 : 0;
}

int32_t ipc_sema_v(ipc_sem_id* sem)
{
    return sem_change(sem, 1, false) ? 1 : 0;
}

int32_t ipc_sema_free(ipc_sem_id* sem)
{
    if (sem == nullptr)
        return 1;
    if (sem->id >= 0 && semctl(sem->id, 0, IPC_RMID) != 0 && errno != EINVAL && errno != EIDRM)
        zv_sys_halt("ipc_sema_free failure", -1);
    reset_sem(sem);
    return 1;
}

int32_t ipc_mutex_create(ipc_sem_id* mutex, int32_t key_id, int32_t recreate)
{
    if (mutex == nullptr)
        return 0;
    key_t key = make_key(key_id);
    if (key == (key_t)-1)
        return 0;
    int id = sem_create_id(key, kModeAll, recreate);
    if (id < 0) {
        ipc_error("ipc_mutex_create", "semget", key_id);
        return 0;
    }
    mutex->key = (int32_t)key;
    mutex->id = id;
    /* Free from the start, and not taken back when the creator ends: the value is set, not
     * raised with an adjustment to undo. */
    if (semctl(id, 0, SETVAL, 1) != 0) {
        semctl(id, 0, IPC_RMID);
        reset_sem(mutex);
        return 0;
    }
    return 1;
}

int32_t ipc_mutex_open(ipc_sem_id* mutex, int32_t key_id)
{
    if (!sem_open_id(mutex, key_id, kModeAll)) {
        ipc_error("ipc_mutex_open", "semget", key_id);
        return 0;
    }
    return 1;
}

int32_t ipc_mutex_enter(ipc_sem_id* mutex)
{
    return sem_change(mutex, -1, true) ? 1 : 0;
}

int32_t ipc_mutex_exit(ipc_sem_id* mutex)
{
    return ipc_mutex_inc(mutex);
}

int32_t ipc_mutex_inc(ipc_sem_id* mutex)
{
    return sem_change(mutex, 1, true) ? 1 : 0;
}

int32_t ipc_mutex_close(ipc_sem_id*)
{
    return 1;
}

int32_t ipc_mutex_free(ipc_sem_id* mutex)
{
    if (mutex == nullptr)
        return 0;
    int r = mutex->id >= 0 && semctl(mutex->id, 0, IPC_RMID) == 0 ? 1 : 0;
    reset_sem(mutex);
    return r;
}

/* ------------------------------------------------------------------ segments */

int32_t ipc_info_create(ipc_info* info, int32_t key_id, int32_t size, int32_t recreate)
{
    if (info == nullptr || size <= 0)
        return IPC_ERR_CREATE;
    key_t key = make_key(key_id);
    if (key == (key_t)-1) {
        ipc_error("ipc_info_create", "ipc_get_tok_dir", key_id);
        return IPC_ERR_CREATE;
    }
    int id = shmget(key, (size_t)size, IPC_CREAT | IPC_EXCL | kModeAll);
    if (id < 0 && errno == EEXIST && recreate != 0) {
        int old = shmget(key, 0, kModeAll);
        if (old >= 0)
            shmctl(old, IPC_RMID, nullptr);
        id = shmget(key, (size_t)size, IPC_CREAT | IPC_EXCL | kModeAll);
    }
    if (id < 0) {
        ipc_error("ipc_info_create", "shmget", key_id);
        return IPC_ERR_CREATE;
    }
    info->shm_id = id;
    info->shm_key = (int32_t)key;
    info->shm_size = size;
    return 0;
}

int32_t ipc_info_open(ipc_info* info, int32_t key_id, int32_t size)
{
    if (info == nullptr || size <= 0)
        return IPC_ERR_OPEN;
    key_t key = make_key(key_id);
    if (key == (key_t)-1)
        return IPC_ERR_OPEN;
    /* fails when the existing segment is smaller than size */
    int id = shmget(key, (size_t)size, kModeAll);
    if (id < 0)
        return IPC_ERR_OPEN;
    info->shm_id = id;
    info->shm_key = (int32_t)key;
    info->shm_size = size;
    return 0;
}

int32_t ipc_info_attach(ipc_info* info)
{
    if (info == nullptr || info->shm_id < 0)
        return IPC_ERR_OPEN;
    void* p = shmat(info->shm_id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1))
        return IPC_ERR_OPEN;
    info->addr = p;
    return 0;
}

void ipc_info_detach(ipc_info* info)
{
    if (info != nullptr && info->addr != nullptr)
        shmdt(info->addr);
}

void ipc_info_close_handle(ipc_info* info)
{
    if (info == nullptr)
        return;
    ipc_info_detach(info);
    info->addr = nullptr;
}

void ipc_info_remove(ipc_info* info)
{
    if (info == nullptr)
        return;
    if (info->shm_id >= 0)
        shmctl(info->shm_id, IPC_RMID, nullptr);
    info->shm_key = -1;
}

void ipc_info_init(ipc_info* info)
{
    if (info == nullptr)
        return;
    info->kind = 'S';
    info->shm_id = -1;
    info->shm_key = -1;
    info->shm_size = -1;
    info->peer_pid = -1;
    info->addr = nullptr;
    info->sent_len = 0;
    info->broken = 0;
    reset_sem(&info->rsem);
    reset_sem(&info->wsem);
}

void ipc_info_deinit(ipc_info* info)
{
    if (info == nullptr)
        return;
    ipc_info_close_handle(info);
    ipc_info_remove(info);
    if (info->rsem.id >= 0)
        ipc_sema_free(&info->rsem);
    if (info->wsem.id >= 0)
        ipc_sema_free(&info->wsem);
    ipc_info_init(info);
}

/* ------------------------------------------------------------------ connection and frames */

int32_t comm_ipc_server_connect(comm_port* port)
{
    if (port == nullptr)
        return 0;
    /* One end for every wait of the handshake, the listener mutex's and the answer's. */
    const int64_t end_us = call_end_us(port, Bound::Connect);
    if (port_broken(port))
        return 0;
    /* Only a refusal below says why (EACCES); nothing earlier is left to be taken for it. */
    port->err_code = 0;
    port->err_text[0] = '\0';
    ipc_sem_id mutex = {-1, -1};
    if (ipc_mutex_open(&mutex, IPC_KEY_LSNR_MUTEX) == 0) {
        ipc_error("comm_ipc_server_connect", "ipc_mutex_open lsnr", IPC_KEY_LSNR_MUTEX);
        return 0;
    }
    ipc_info lsnr;
    ipc_info_init(&lsnr);
    ipc_sem_id lw = {-1, -1};
    ipc_sem_id lr = {-1, -1};
    const char* step = nullptr;
    int32_t key_id = 0;
    if (ipc_info_open(&lsnr, IPC_KEY_LSNR_SEG, IPC_LSNR_SEG_SIZE) != 0) {
        step = "ipc_info_open lsnr";
        key_id = IPC_KEY_LSNR_SEG;
    } else if (attach_own(&lsnr) != 0) {
        step = "ipc_info_attach lsnr";
        key_id = IPC_KEY_LSNR_SEG;
    } else if (ipc_sema_open(&lw, IPC_KEY_LSNR_WRITE) == 0) {
        step = "ipc_sema_open lsnr write";
        key_id = IPC_KEY_LSNR_WRITE;
    } else if (ipc_sema_open(&lr, IPC_KEY_LSNR_READ) == 0) {
        step = "ipc_sema_open lsnr read";
        key_id = IPC_KEY_LSNR_READ;
    }
    /* Nothing is written to a listener that a user this client does not trust made (one could
     * stand in at the server's keys before the server starts).  Its objects are open to every
     * user as the server makes them: every client, whoever runs it, asks through them, and the
     * request is the client's process id alone. */
    const Trust trust = trust_here();
    if (step == nullptr && (!seg_acceptable(port, trust, "listener segment", lsnr.shm_id, 0) ||
                            !sem_acceptable(port, trust, "listener mutex", mutex.id, 0) ||
                            !sem_acceptable(port, trust, "listener write semaphore", lw.id, 0) ||
                            !sem_acceptable(port, trust, "listener read semaphore", lr.id, 0))) {
        step = "owner lsnr";
        key_id = IPC_KEY_LSNR_SEG;
    }
    if (step != nullptr) {
        ipc_error("comm_ipc_server_connect", step, key_id);
        ipc_info_close_handle(&lsnr);
        return 0;
    }

    /* The listener answers one client at a time; every wait gives up once the listener's
     * process is gone, the handshake's time is over or the port was broken, and the mutex is
     * left whatever happened after it was entered. */
    const int32_t lsnr_id = lsnr.shm_id;
    auto listener_alive = [lsnr_id] { return segment_held(lsnr_id, true); };
    if (sem_wait_bounded(&mutex, true, port, end_us, listener_alive) != Wait::Done) {
        ipc_error("comm_ipc_server_connect", "ipc_mutex_enter lsnr", IPC_KEY_LSNR_MUTEX);
        ipc_info_close_handle(&lsnr);
        return 0;
    }
    volatile uint8_t* ls = seg(&lsnr);
    wr_i32(ls + IPC_LSNR_PID_OFF, (int32_t)getpid());
    bool answered = false;
    if (ipc_sema_v(&lw) == 1) {
        answered = sem_wait_bounded(&lr, false, port, end_us, listener_alive) == Wait::Done;
        /* Given up: a request the listener has not taken yet is taken back (the mutex is still
         * held, so a raised write semaphore is this request), and no answer to it can come to the
         * next client.  One it took is answered late, as any listener answers. */
        if (!answered)
            take_back(&lw);
    }
    int32_t pid = answered ? rd_i32(ls + IPC_LSNR_PID_OFF) : IPC_LSNR_REFUSED;
    int32_t seg_key = rd_i32(ls + IPC_LSNR_SEG_KEY_OFF);
    int32_t write_key = rd_i32(ls + IPC_LSNR_WRITE_KEY_OFF);
    int32_t read_key = rd_i32(ls + IPC_LSNR_READ_KEY_OFF);
    ipc_mutex_exit(&mutex);
    ipc_info_close_handle(&lsnr);
    /* Kept as the listener said it, and never watched: whether the server lives is seen on the
     * channel itself (segment_held). */
    port->ipc.peer_pid = pid;
    if (!answered || pid == IPC_LSNR_REFUSED)
        return 0;

    ipc_info* pi = &port->ipc;
    step = nullptr;
    if (ipc_info_open(pi, seg_key, IPC_CHANNEL_SIZE) != 0) {
        step = "ipc_info_open private";
        key_id = seg_key;
    } else if (ipc_sema_open(&pi->wsem, write_key) == 0) {
        step = "ipc_sema_open private write";
        key_id = write_key;
    } else if (ipc_sema_open(&pi->rsem, read_key) == 0) {
        step = "ipc_sema_open private read";
        key_id = read_key;
    } else if (!seg_acceptable(port, trust, "channel segment", pi->shm_id, 0006) ||
               !sem_acceptable(port, trust, "channel write semaphore", pi->wsem.id, 0002) ||
               !sem_acceptable(port, trust, "channel read semaphore", pi->rsem.id, 0002)) {
        /* The channel carries every request (a login's too) and answer: one that another user
         * could read or write, or that an untrusted user made, gets none of them.  The server
         * needs no more than its own and its group's access: its semaphores (0660) let no other
         * user's client in anyway. */
        step = "owner private";
        key_id = seg_key;
    } else if (attach_own(pi) != 0) {
        step = "ipc_info_attach private";
        key_id = seg_key;
    }
    if (step != nullptr) {
        ipc_error("comm_ipc_server_connect", step, key_id);
        ipc_info_close_handle(pi);
        return 0;
    }
    return 1;
}

int32_t comm_ipc_msg_send(comm_port* port, const uint8_t* frame, uint32_t length)
{
    if (port == nullptr || frame == nullptr || length < 64 || port->ipc.addr == nullptr || port_broken(port))
        return 0;
    volatile uint8_t* s = seg(&port->ipc);
    if (length > IPC_CHANNEL_SIZE) {
        uint8_t head[64];
        memcpy(head, frame, sizeof head);
        wr_i32(head + 6, -1);
        memcpy(const_cast<uint8_t*>(s), head, sizeof head);
        port->ipc.sent_len = sizeof head;
        ipc_sema_v(&port->ipc.wsem);
        return 0;
    }
    memcpy(const_cast<uint8_t*>(s), frame, length);
    port->ipc.sent_len = length;
    return ipc_sema_v(&port->ipc.wsem);
}

int32_t comm_ipc_msg_recv(void* env, rt_memobj* mo, comm_port* port, uint32_t* length, uint8_t** buffer,
                          uint32_t capacity)
{
    if (port == nullptr || length == nullptr || buffer == nullptr || port->ipc.addr == nullptr)
        return 0;
    const int64_t end_us = call_end_us(port, Bound::Recv);
    const int32_t chan = port->ipc.shm_id;
    Wait w =
        sem_wait_bounded(&port->ipc.rsem, false, port, end_us, [chan] { return segment_held(chan, false); });
    if (port->vio.type == VIO_TYPE_CLOSED) {
        port->vio.type = VIO_TYPE_IPC;
        return 0;
    }
    if (w != Wait::Done) {
        /* A time-out says ETIMEDOUT, as a socket's does: a login whose time is not over waits
         * again. */
        if (w == Wait::TimedOut)
            c::port_set_error(port, ETIMEDOUT, "comm_ipc_msg_recv: no answer within %u ms",
                              port->recv_timeout);
        else if (w == Wait::Broken)
            c::port_set_error(port, ECONNABORTED, "comm_ipc_msg_recv: the port was broken");
        else if (w == Wait::PeerGone)
            c::port_set_error(port, ECONNRESET, "comm_ipc_msg_recv: the channel's server is gone");
        return 0;
    }
    uint32_t limit = IPC_CHANNEL_SIZE;
    if (port->ipc.shm_size > 0 && (uint32_t)port->ipc.shm_size < limit)
        limit = (uint32_t)port->ipc.shm_size;
    const uint8_t* s = const_cast<const uint8_t*>(seg(&port->ipc));
    uint8_t head[64];
    memcpy(head, s, sizeof head);
    int64_t total = c::ipc_frame_len(head, limit);
    if (total == -1) {
        *length = 0xFFFFFFFFu;
        return 0;
    }
    if (total < 0)
        return 0;
    uint32_t n = (uint32_t)total;
    uint8_t* dst = *buffer;
    if (dst == nullptr || n > capacity) {
        dst = static_cast<uint8_t*>(
            mo != nullptr
                ? (mo->alloc != nullptr ? mo->alloc(env, mo->target, n, __FILE__, __LINE__) : nullptr)
                : mem_malloc_ex(env, n, __FILE__, __LINE__));
        if (dst == nullptr) {
            c::port_set_error(port, CR_OUT_OF_MEMORY, "comm_inet_msg_recv_more msg mem alloc failed to %d",
                              (int)n);
            return 0;
        }
        *buffer = dst;
    }
    memcpy(dst, s, n);
    /* the copy describes itself with the length that was checked, whatever the peer wrote
     * meanwhile */
    memcpy(dst, head, sizeof head);
    *length = n;
    /* The answer took the place of the request where it lay; what of a longer request lies
     * beyond it is wiped now: the channel is this side's until it sends again. */
    if (port->ipc.sent_len > n)
        explicit_bzero(const_cast<uint8_t*>(seg(&port->ipc)) + n, port->ipc.sent_len - n);
    return 1;
}

int64_t comm_ipc_break_handle(const comm_port* port)
{
    if (port == nullptr)
        return -1;
    const uintptr_t a = reinterpret_cast<uintptr_t>(&port->ipc.broken);
    return a < (uintptr_t)kBreakTag ? kBreakTag | (int64_t)a : -1;
}

int32_t comm_ipc_break(int64_t handle)
{
    if (handle <= INT32_MAX || (handle & kBreakTag) == 0)
        return 0;
    auto* mark = reinterpret_cast<int32_t*>((uintptr_t)(handle & ~kBreakTag));
    __atomic_store_n(mark, 1, __ATOMIC_RELEASE);
    return 1;
}

void comm_ipc_wipe_sent(comm_port* port)
{
    if (port == nullptr || port->ipc.addr == nullptr || port->ipc.sent_len == 0)
        return;
    explicit_bzero(const_cast<uint8_t*>(seg(&port->ipc)), port->ipc.sent_len);
    port->ipc.sent_len = 0;
}

} // extern "C"

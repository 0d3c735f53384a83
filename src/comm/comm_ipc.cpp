#include "comm/comm_ipc.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include "errlog/halt.h"
#include "mem/mem2_pool.h"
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

enum class Wait { Done, Failed, PeerGone, TimedOut };

/* Lowers the semaphore by one, waiting in slices of at most a second; between slices alive()
 * says whether the one who would raise it still exists.  limit_ms 0: no time limit. */
template <class Alive> Wait sem_wait_bounded(const ipc_sem_id* sem, bool undo, uint32_t limit_ms, Alive alive)
{
    if (sem == nullptr || sem->id < 0)
        return Wait::Failed;
    const uint64_t start = zv_get_usec_tick_count();
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = -1;
    op.sem_flg = undo ? SEM_UNDO : 0;
    for (;;) {
        uint64_t slice_ms = IPC_WAIT_SLICE_MS;
        if (limit_ms != 0) {
            uint64_t spent = (zv_get_usec_tick_count() - start) / 1000;
            if (spent >= limit_ms)
                return Wait::TimedOut;
            if (limit_ms - spent < slice_ms)
                slice_ms = limit_ms - spent;
        }
        struct timespec ts;
        ts.tv_sec = (time_t)(slice_ms / 1000);
        ts.tv_nsec = (long)(slice_ms % 1000) * 1000000L;
        if (semtimedop(sem->id, &op, 1, &ts) == 0)
            return Wait::Done;
        if (errno != EAGAIN && errno != EINTR)
            return Wait::Failed;
        if (!alive())
            return Wait::PeerGone;
    }
}

/* Whether the process that created the segment still exists. */
bool creator_alive(int32_t shm_id)
{
    struct shmid_ds ds;
    if (shmctl(shm_id, IPC_STAT, &ds) != 0)
        return false; /* removed meanwhile */
    return process_alive(ds.shm_cpid);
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
    } else if (ipc_info_attach(&lsnr) != 0) {
        step = "ipc_info_attach lsnr";
        key_id = IPC_KEY_LSNR_SEG;
    } else if (ipc_sema_open(&lw, IPC_KEY_LSNR_WRITE) == 0) {
        step = "ipc_sema_open lsnr write";
        key_id = IPC_KEY_LSNR_WRITE;
    } else if (ipc_sema_open(&lr, IPC_KEY_LSNR_READ) == 0) {
        step = "ipc_sema_open lsnr read";
        key_id = IPC_KEY_LSNR_READ;
    }
    if (step != nullptr) {
        ipc_error("comm_ipc_server_connect", step, key_id);
        ipc_info_close_handle(&lsnr);
        return 0;
    }

    /* The listener answers one client at a time; every wait gives up once the listener's
     * process is gone, and the mutex is left whatever happened after it was entered. */
    const int32_t lsnr_id = lsnr.shm_id;
    auto listener_alive = [lsnr_id] { return creator_alive(lsnr_id); };
    if (sem_wait_bounded(&mutex, true, 0, listener_alive) != Wait::Done) {
        ipc_error("comm_ipc_server_connect", "ipc_mutex_enter lsnr", IPC_KEY_LSNR_MUTEX);
        ipc_info_close_handle(&lsnr);
        return 0;
    }
    volatile uint8_t* ls = seg(&lsnr);
    wr_i32(ls + IPC_LSNR_PID_OFF, (int32_t)getpid());
    bool answered = ipc_sema_v(&lw) == 1 && sem_wait_bounded(&lr, false, 0, listener_alive) == Wait::Done;
    int32_t pid = answered ? rd_i32(ls + IPC_LSNR_PID_OFF) : IPC_LSNR_REFUSED;
    int32_t seg_key = rd_i32(ls + IPC_LSNR_SEG_KEY_OFF);
    int32_t write_key = rd_i32(ls + IPC_LSNR_WRITE_KEY_OFF);
    int32_t read_key = rd_i32(ls + IPC_LSNR_READ_KEY_OFF);
    ipc_mutex_exit(&mutex);
    ipc_info_close_handle(&lsnr);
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
    } else if (ipc_info_attach(pi) != 0) {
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
    if (port == nullptr || frame == nullptr || length < 64 || port->ipc.addr == nullptr)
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
    const pid_t peer = port->ipc.peer_pid;
    Wait w =
        sem_wait_bounded(&port->ipc.rsem, false, port->recv_timeout, [peer] { return process_alive(peer); });
    if (port->vio.type == VIO_TYPE_CLOSED) {
        port->vio.type = VIO_TYPE_IPC;
        return 0;
    }
    if (w != Wait::Done)
        return 0;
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

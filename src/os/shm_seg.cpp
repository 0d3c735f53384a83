// The System V side and the mutex variants shared by both segment generations.
#include "os/shm_seg.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "errlog/elog.h"
#include "os/mutex.h"
#include "util/aq_print.h"

namespace rvi::shm_detail {

namespace {

// Owner-only: the segment's state belongs to the processes of one host user.
constexpr int kShmMode = 0600;

} // namespace

int32_t seg_get(const seg_texts& t, uint32_t key, uint32_t size, bool create, int64_t* id, int32_t* err_no)
{
    // An opener asks for size 0 and never creates: a missing segment must
    // fail, or the opener would lay its layout over an all-zero header.
    int shm_id = create ? shmget((key_t)key, size, IPC_CREAT | kShmMode) : shmget((key_t)key, 0, kShmMode);
    if (shm_id < 0) {
        int e = errno;
        *err_no = e;
        aq_fprintf_inner(stderr, "shmget: %s\n", strerror(e));
        return create ? kErrCreate : kErrOpen;
    }
    *id = shm_id;
    if (create)
        elog_report_ex(ELOG_INFO, t.create_ok, (long long)shm_id);
    return 0;
}

void* seg_attach(const seg_texts& t, int64_t id)
{
    void* addr = shmat((int)id, nullptr, 0);
    if (addr == (void*)-1)
        return nullptr;
    elog_report_ex(ELOG_INFO, t.attach_ok, (long long)id);
    return addr;
}

int32_t seg_detach(const seg_texts& t, void* addr, int64_t id)
{
    int rc = shmdt(addr);
    elog_report_ex(ELOG_INFO, t.detach_fmt, rc, (long long)id);
    return rc;
}

int32_t seg_remove(const seg_texts& t, int64_t id)
{
    int rc = shmctl((int)id, IPC_RMID, nullptr);
    elog_report_ex(ELOG_INFO, t.remove_fmt, rc, (long long)id);
    return rc;
}

uint64_t seg_real_size(int64_t id)
{
    struct shmid_ds ds;
    if (shmctl((int)id, IPC_STAT, &ds) != 0)
        return 0;
    return (uint64_t)ds.shm_segsz;
}

uint32_t seg_cells_for(uint32_t count, uint64_t size)
{
    // The prime is above count, so a count beyond size / 16 cannot fit.
    if ((uint64_t)count > size / HASH_CELL_SIZE)
        return 0;
    return zv_hash_find_prime(count);
}

bool seg_hash_view(uint8_t* base, uint32_t tab_off, uint64_t limit, hash_table* copy)
{
    if ((uint64_t)tab_off + kHashHdrSize > limit)
        return false;
    hash_table shared;
    memcpy(&shared, base + tab_off, sizeof shared);
    if (shared.n_cells == 0 ||
        (uint64_t)tab_off + kHashHdrSize + (uint64_t)shared.n_cells * HASH_CELL_SIZE > limit)
        return false;
    // The pointers in the shared header are the creator's: this process
    // takes the count and the user words, its own address of the cells, and
    // no flag array (the segment's table has none).
    *copy = hash_table{};
    copy->n_cells = shared.n_cells;
    copy->cells = reinterpret_cast<hash_cell*>(base + tab_off + kHashHdrSize);
    copy->user32 = shared.user32;
    copy->user64 = shared.user64;
    return true;
}

// ------------------------------------------------------------------ mutexes

uint32_t mutex_key(const char* path, uint32_t key)
{
    return key ^ os_sema2_key_get(path, 0, 0);
}

int32_t mutex_create_old(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    uint32_t k = mutex_key(path, key);
    os_sema2_name_get(m->name, "ZVSHM", (int32_t)k);
    *err_no = 0;
    return os_sema2_create_low(m, k, err_no, 0) == 1 ? 0 : kErrCreate;
}

int32_t mutex_open_old(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    return os_sema2_id_get(m, mutex_key(path, key), err_no) == 1 ? 0 : kErrOpen;
}

int32_t mutex_free_old(os_sema2* m)
{
    return os_sema2_free(m) == 1 ? 0 : kErrFree;
}

void mutex_enter_old(const seg_texts& t, os_sema2* m)
{
    int32_t e = os_sema2_p(m);
    if (e != 0)
        rvi::os_detail::lock_halt_code(t.enter_fail, e);
}

void mutex_exit_old(const seg_texts& t, os_sema2* m)
{
    int32_t e = os_sema2_v(m);
    if (e != 0)
        rvi::os_detail::lock_halt_code(t.exit_fail, e);
}

namespace {

void name_ex(os_sema2* m, const char* path, uint32_t key)
{
    uint32_t k = mutex_key(path, key);
    m->key = k;
    snprintf(m->shm_name, sizeof m->shm_name, "ZVSHM%d", (int32_t)k);
}

} // namespace

int32_t mutex_create_ex(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    name_ex(m, path, key);
    *err_no = 0;
    return os_sema2_create_low_ex(m, err_no) == 1 ? 0 : kErrCreate;
}

int32_t mutex_open_ex(os_sema2* m, const char* path, uint32_t key, int32_t* err_no)
{
    name_ex(m, path, key);
    *err_no = 0;
    return os_sema2_id_get_ex(m, err_no) == 1 ? 0 : kErrOpen;
}

int32_t mutex_free_ex(os_sema2* m)
{
    os_sema2_free_ex(m);
    return 0;
}

void mutex_enter_ex(const seg_texts& t, os_sema2* m)
{
    auto* mx = static_cast<pthread_mutex_t*>(m->shm_addr);
    int rc = pthread_mutex_lock(mx);
    if (rc == EOWNERDEAD) {
        // The holder died: the next entrant takes over what it left.
        elog_report_ex(ELOG_INFO, "os_mutex2_enter return EOWNERDEAD");
        rc = pthread_mutex_consistent(mx);
    }
    if (rc != 0)
        rvi::os_detail::lock_halt_code(t.enter_ex_fail, rc);
}

void mutex_exit_ex(const seg_texts&, os_sema2* m)
{
    int rc = pthread_mutex_unlock(static_cast<pthread_mutex_t*>(m->shm_addr));
    if (rc != 0)
        rvi::os_detail::lock_halt_code("pthread_mutex_unlock failure, errno=%d", rc);
}

} // namespace rvi::shm_detail

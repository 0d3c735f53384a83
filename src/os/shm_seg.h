/* What the two generations of host shared-memory segments (shm2, shm3) have
 * in common: getting, attaching, detaching and removing the System V segment,
 * the little-endian header words they share, the bounds check of a header
 * read from a segment another process laid out, the per-process copy of the
 * segment's hash-table header, and the semaphore and robust-mutex variants
 * of the segment's mutex.  Internal to the OS layer. */
#ifndef RVI_OS_SHM_SEG_H
#define RVI_OS_SHM_SEG_H

#include <stdint.h>
#include <string.h>

#include "os/os_mem.h"
#include "os/sema.h"
#include "util/hash_core.h"

namespace rvi::shm_detail {

/* Result codes of the segment calls. */
constexpr int32_t kErrNoMem = -503;
constexpr int32_t kErrCreate = -9728;
constexpr int32_t kErrOpen = -4546;
/* A mutex that could not be freed. */
constexpr int32_t kErrFree = -1;

/* Header words shared by both generations. */
constexpr uint32_t kOffSize = 0;
constexpr uint32_t kOffId = 4;
constexpr uint32_t kOffHashOff = 12;
constexpr uint32_t kOffHashCount = 16;
constexpr uint32_t kOffArrOff = 20;
constexpr uint32_t kOffArrCount = 24;
constexpr uint32_t kOffKey = 28;
constexpr uint32_t kOffBase = 32;
constexpr uint32_t kOffGroupVersion = 40;
constexpr uint32_t kHashOffset = 4096;
/* The shared table header: the common layout's 72 bytes, cells right after. */
constexpr uint32_t kHashHdrSize = 72;
constexpr uint32_t kRecSize = 64;
/* Room for 10,000 records that a create must leave after the record array's start. */
constexpr uint64_t kMinRecRoom = 640000;

static_assert(sizeof(hash_table) == kHashHdrSize, "the shared hash header is part of the segment format");

inline uint32_t get_u32(const void* hdr, uint32_t off)
{
    const auto* p = static_cast<const uint8_t*>(hdr) + off;
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline uint64_t get_u64(const void* hdr, uint32_t off)
{
    return (uint64_t)get_u32(hdr, off) | ((uint64_t)get_u32(hdr, off + 4) << 32);
}

inline void put_u32(void* hdr, uint32_t off, uint32_t v)
{
    auto* p = static_cast<uint8_t*>(hdr) + off;
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

inline void put_u64(void* hdr, uint32_t off, uint64_t v)
{
    put_u32(hdr, off, (uint32_t)v);
    put_u32(hdr, off + 4, (uint32_t)(v >> 32));
}

/* Texts and source position of one generation. */
struct seg_texts {
    const char* create_ok; /* INFO, shm id */
    const char* attach_ok; /* INFO, shm id */
    const char* detach_fmt;
    const char* remove_fmt;
    const char* src_pos; /* for the watched-error report */
    const char* enter_fail;
    const char* exit_fail;
    const char* enter_ex_fail;
};

/* Gets the segment of key: create makes it when missing (owner-only), open
 * never does and asks for size 0.  0, or kErrCreate / kErrOpen with *err_no. */
int32_t seg_get(const seg_texts& t, uint32_t key, uint32_t size, bool create, int64_t* id, int32_t* err_no);
/* Attaches where the system chooses; nullptr on failure. */
void* seg_attach(const seg_texts& t, int64_t id);
int32_t seg_detach(const seg_texts& t, void* addr, int64_t id);
int32_t seg_remove(const seg_texts& t, int64_t id);
/* The segment's real size, or 0 when it cannot be read. */
uint64_t seg_real_size(int64_t id);

/* n = zv_hash_find_prime(count) when the table can fit a segment of size
 * bytes at all, else 0 (so that a wild count never reaches the prime search). */
uint32_t seg_cells_for(uint32_t count, uint64_t size);

/* The shared table header at tab, checked: at least one cell, and header and
 * cells end at or before limit (an offset from base).  Fills copy with this
 * process's view (cells at its own address, no flag array); false when the
 * shared header does not fit. */
bool seg_hash_view(uint8_t* base, uint32_t tab_off, uint64_t limit, hash_table* copy);

/* Mutex variants. The mutex key is key XOR os_sema2_key_get(path). Create
 * and open return 0, or kErrCreate / kErrOpen with *err_no; free 0 or
 * kErrFree; enter and exit halt the process when the lock call fails. */
uint32_t mutex_key(const char* path, uint32_t key);
int32_t mutex_create_old(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t mutex_open_old(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t mutex_free_old(os_sema2* m);
void mutex_enter_old(const seg_texts& t, os_sema2* m);
void mutex_exit_old(const seg_texts& t, os_sema2* m);
int32_t mutex_create_ex(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t mutex_open_ex(os_sema2* m, const char* path, uint32_t key, int32_t* err_no);
int32_t mutex_free_ex(os_sema2* m);
void mutex_enter_ex(const seg_texts& t, os_sema2* m);
void mutex_exit_ex(const seg_texts& t, os_sema2* m);

/* ---- the calls whose steps are the same for both control records ---- */

template <typename Ctl>
int32_t ctl_get(const seg_texts& t, Ctl* c, uint32_t key, uint32_t size, uint32_t count, bool create,
                int32_t* err_no, Ctl** slot)
{
    int64_t id = -1;
    int32_t rc = seg_get(t, key, size, create, &id, err_no);
    if (rc != 0)
        return rc;
    c->id = id;
    c->key = key;
    c->size = size;
    if (create)
        c->hash_count = count;
    if (slot != nullptr)
        *slot = c;
    return 0;
}

template <typename Ctl> int32_t ctl_detach(const seg_texts& t, Ctl* c)
{
    int32_t rc = seg_detach(t, c->addr, c->id);
    if (rc == 0)
        c->addr = nullptr;
    return rc;
}

/* The slot's segment is detached, removed when asked, and the slot freed. */
template <typename Sys> void sys_deinit(const seg_texts& t, Sys*& sys, int32_t remove)
{
    if (sys == nullptr)
        return;
    if (sys->shm != nullptr) {
        if (sys->shm->addr != nullptr)
            ctl_detach(t, sys->shm);
        if (remove != 0)
            seg_remove(t, sys->shm->id);
    }
    os_free(sys);
    sys = nullptr;
}

template <typename Sys> int32_t sys_init(Sys*& sys)
{
    if (sys != nullptr)
        return 0;
    sys = static_cast<Sys*>(os_malloc(sizeof(Sys)));
    if (sys == nullptr)
        return kErrNoMem;
    sys->shm = nullptr;
    return 0;
}

template <typename Sys> uint64_t group_version(const Sys* sys)
{
    return sys != nullptr && sys->shm != nullptr ? sys->shm->group_version : 0;
}

template <typename Sys> void group_version_inc(Sys* sys)
{
    if (sys == nullptr || sys->shm == nullptr || sys->shm->addr == nullptr)
        return;
    sys->shm->group_version++;
    put_u64(sys->shm->addr, kOffGroupVersion, sys->shm->group_version);
}

} // namespace rvi::shm_detail

#endif

/*
 * Wraps malloc, free and mutex calls so that live allocations can be listed at shutdown. The
 * address selects one of the buckets, in which a record is written on creation and blanked on
 * release. Calls test the flag without the lock first and again under it, because tracking can end
 * in between, either in ri_mem_deinit or when a bucket cannot grow. ri_mem_init must run before
 * tracking is wanted, and ri_mem_deinit writes the report and takes the registry down.
 */
#include "mem/ri_alloc.h"

#include "util/aq_print.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// 8 + 8 + 260 + 4 bytes, without padding.
static_assert(sizeof(ri_mem_rec) == 280, "registry record size");

namespace {

// XORs the four lowest bytes of the address: 0x12345678 gives 0x78 ^ 0x56 ^ 0x34 ^ 0x12 = 0x08.
// Adding and removing must use the same function, or records would not be found again.
inline uint32_t bucket_of(const void* p)
{
    auto a = reinterpret_cast<uintptr_t>(p);
    return static_cast<uint32_t>((a ^ (a >> 8) ^ (a >> 16) ^ (a >> 24)) & 0xFF);
}

// A cheap test without the lock. Its acquire load pairs with the release stores that end tracking.
inline bool tracking(const ri_mem_mgmt* m)
{
    return __atomic_load_n(&m->flag, __ATOMIC_ACQUIRE) == 1;
}

// dst must hold RI_MEM_PATH_MAX + 1 bytes. Longer names are cut at 259 characters, and null
// becomes an empty string.
void copy_name(char* dst, const char* src)
{
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    size_t n = strnlen(src, RI_MEM_PATH_MAX);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Clearing cap along with the pointer makes later scans find nothing and a repeated call harmless.
void free_buckets(ri_mem_mgmt* m)
{
    for (auto& b : m->buckets) {
        free(b.recs);
        b.recs = nullptr;
        b.cap = 0;
    }
}

/* The registry lock exists only while tracking was switched on; with
 * tracking off nothing is taken. */
struct Guard {
    // Remembers whether it took the lock, so the destructor releases exactly what was entered.
    explicit Guard(ri_mem_mgmt* m) : mgmt(m->lock_live ? m : nullptr)
    {
        if (mgmt != nullptr)
            os_mutex2_enter(&mgmt->lock);
    }
    ~Guard()
    {
        if (mgmt != nullptr)
            os_mutex2_exit(&mgmt->lock);
    }
    ri_mem_mgmt* mgmt;
};

void add_locked(ri_mem_mgmt* m, void* addr, int64_t size, const char* file, int32_t line)
{
    // Checked again, since tracking may have ended while this thread waited for the lock.
    if (m->flag != 1)
        return;
    ri_mem_bucket& b = m->buckets[bucket_of(addr)];
    ri_mem_rec* slot = nullptr;
    for (uint32_t i = 0; i < b.cap; ++i) {
        if (b.recs[i].addr == nullptr) {
            slot = &b.recs[i];
            break;
        }
    }
    // No free slot is left, so the bucket grows by 256 records. calloc leaves the new ones with a
    // null address, which marks them free.
    if (slot == nullptr) {
        uint64_t cap = static_cast<uint64_t>(b.cap) + RI_MEM_GROW;
        auto* recs = cap <= UINT32_MAX ? static_cast<ri_mem_rec*>(calloc(cap, sizeof(ri_mem_rec))) : nullptr;
        // A registry with gaps would mislead, so all records are dropped and tracking ends. The
        // caller's block is unaffected, and the lock stays for ri_mem_deinit to free.
        if (recs == nullptr) {
            free_buckets(m);
            __atomic_store_n(&m->flag, 0, __ATOMIC_RELEASE);
            return;
        }
        if (b.cap != 0)
            memcpy(recs, b.recs, sizeof(ri_mem_rec) * b.cap);
        free(b.recs);
        // The first new slot: growing from 256 to 512 records uses index 256.
        slot = &recs[b.cap];
        b.recs = recs;
        b.cap = static_cast<uint32_t>(cap);
    }
    slot->addr = addr;
    slot->size = size;
    copy_name(slot->file, file);
    slot->line = line;
}

// Blanks the slot for reuse and never shrinks the bucket. An address that was not recorded is
// ignored.
void remove_locked(ri_mem_mgmt* m, void* addr)
{
    if (m->flag != 1 || addr == nullptr)
        return;
    ri_mem_bucket& b = m->buckets[bucket_of(addr)];
    for (uint32_t i = 0; i < b.cap; ++i) {
        ri_mem_rec& r = b.recs[i];
        if (r.addr == addr) {
            r.file[0] = '\0';
            r.addr = nullptr;
            r.size = 0;
            r.line = -1;
            return;
        }
    }
}

} // namespace

extern "C" {

// Static storage starts at zero, so tracking is off until ri_mem_init is called.
ri_mem_mgmt rvi_mem_mgmt;

// Allocates every bucket up front, 256 * 256 records of 280 bytes or about 17.5 MiB. If one
// allocation fails, tracking is turned off and no lock is made.
void ri_mem_init(int32_t flag, ri_mem_mgmt* m, const char* path)
{
    m->flag = flag;
    m->lock_live = 0;
    if (flag == 0)
        return;
    copy_name(m->path, path);
    // All pointers are cleared first, so free_buckets can run after a failure halfway through the
    // next loop.
    for (auto& b : m->buckets) {
        b.recs = nullptr;
        b.cap = 0;
    }
    for (auto& b : m->buckets) {
        b.recs = static_cast<ri_mem_rec*>(calloc(RI_MEM_GROW, sizeof(ri_mem_rec)));
        if (b.recs == nullptr) {
            free_buckets(m);
            m->flag = 0;
            return;
        }
        b.cap = RI_MEM_GROW;
    }
    os_mutex2_create(&m->lock);
    m->lock_live = 1;
}

// Holding the lock across the fork keeps the child from inheriting it from a thread that does not
// exist there.
void ri_mem_fork_take(ri_mem_mgmt* m)
{
    if (m->lock_live)
        os_mutex2_enter(&m->lock);
}

void ri_mem_fork_give(ri_mem_mgmt* m)
{
    if (m->lock_live)
        os_mutex2_exit(&m->lock);
}

// Returns the flag as it was under the lock, or 0 when tracking was already off.
int32_t ri_mem_deinit(ri_mem_mgmt* m)
{
    if (m->flag == 0) {
        // Tracking ended early for lack of memory, which leaves only the lock to free.
        if (m->lock_live) {
            os_mutex2_free(&m->lock);
            m->lock_live = 0;
        }
        return 0;
    }
    int32_t flag;
    {
        Guard g(m);
        flag = m->flag;
        // Written as the process's other logs are: never into a file another user owns or reads.
        const int fd = rvi::util::open_private_file(m->path, O_TRUNC);
        FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
        // fdopen did not take over the descriptor, so it must be closed here.
        if (f == nullptr && fd >= 0)
            close(fd);
        // The report is optional: if it cannot be opened, the registry is still released.
        if (f != nullptr) {
            for (auto& b : m->buckets)
                for (uint32_t i = 0; i < b.cap; ++i) {
                    const ri_mem_rec& r = b.recs[i];
                    if (r.addr != nullptr)
                        fprintf(f, "0x%p : %lld : (%s : %d)\n", r.addr, static_cast<long long>(r.size), r.file,
                                r.line);
                }
            fclose(f);
        }
        free_buckets(m);
        __atomic_store_n(&m->flag, 0, __ATOMIC_RELEASE);
    }
    // Freed only after the guard's scope has ended, since its destructor still releases this lock.
    os_mutex2_free(&m->lock);
    m->lock_live = 0;
    return flag;
}

void ri_add_to_mgmt(ri_mem_mgmt* m, void* addr, int64_t size, const char* file, int32_t line)
{
    if (!tracking(m))
        return;
    Guard g(m);
    add_locked(m, addr, size, file, line);
}

void ri_remove_from_mgmt(ri_mem_mgmt* m, void* addr)
{
    if (!tracking(m))
        return;
    Guard g(m);
    remove_locked(m, addr);
}

// A failed malloc returns null and leaves no record.
void* ri_malloc(ri_mem_mgmt* m, uint64_t size, const char* file, int32_t line)
{
    void* p = malloc(size);
    if (p != nullptr && tracking(m))
        ri_add_to_mgmt(m, p, static_cast<int64_t>(size), file, line);
    return p;
}

void ri_free(ri_mem_mgmt* m, void* p)
{
    if (p == nullptr)
        return;
    /* Removed before the address can be handed out again. */
    if (tracking(m))
        ri_remove_from_mgmt(m, p);
    free(p);
}

// The mutex's own address is the key, so it must be released through ri_free_mutex at the same
// address.
void ri_create_mutex(ri_mem_mgmt* m, os_mutex2* mx, const char* file, int32_t line)
{
    os_mutex2_create(mx);
    if (tracking(m))
        ri_add_to_mgmt(m, mx, -1, file, line);
}

void ri_free_mutex(ri_mem_mgmt* m, os_mutex2* mx)
{
    os_mutex2_free(mx);
    if (tracking(m))
        ri_remove_from_mgmt(m, mx);
}

// Returns 1 on success and 0 on failure, the reverse of the array calls' convention; a failed
// mutex is not recorded.
int32_t ri_create_shared_mutex(ri_mem_mgmt* m, os_shared_mutex* mx, char* err_buf, const char* file, int32_t line)
{
    if (os_shared_mutex_create(mx, err_buf) == 0)
        return 0;
    if (tracking(m))
        ri_add_to_mgmt(m, mx, -1, file, line);
    return 1;
}

void ri_free_shared_mutex(ri_mem_mgmt* m, os_shared_mutex* mx)
{
    os_shared_mutex_free(mx);
    if (tracking(m))
        ri_remove_from_mgmt(m, mx);
}

} // extern "C"

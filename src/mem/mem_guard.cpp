/* Guard checks of pool blocks, the damaged-block dump and the facade
 * mem_malloc_ex/mem_free over the current share pool or system memory. */
#include "mem/mem2_pool.h"

#include "mem/share_pool.h"
#include "os/os_mem.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {

// Atomic because the path can be replaced while another thread is dumping. Only the pointer is
// stored, so the string must outlive its use here.
std::atomic<const char*> g_dump_path{MEM2_DUMP_FILE};

/* The dump of a block whose header may itself be damaged: the whole block
 * when its size is believable, else the header alone. */
uint64_t dump_length(const mem2_blk* h)
{
    // The size is signed, so a damaged negative value fails the first comparison before it is
    // cast. The ceiling is 8 GiB, and a size of exactly 1 << 33 still passes.
    int64_t total = h->total_size;
    if (total < MEM2_BLK_SIZE || static_cast<uint64_t>(total) > (1ULL << 33))
        return MEM2_BLK_SIZE;
    return static_cast<uint64_t>(total);
}

} // namespace

namespace rvi::mem {
void set_dump_path(const char* path) { g_dump_path.store(path != nullptr ? path : MEM2_DUMP_FILE); }
} // namespace rvi::mem

extern "C" {

/* The dump may hold decrypted message data and sits at a predictable path:
 * it never follows a link, is created owner-only and is not written into a
 * file (or anything else) that belongs to someone else. */
void mem2_blk_dump_to_tmp(mem2_blk* hdr)
{
    if (hdr == nullptr)
        return;
    const char* path = g_dump_path.load();
    // O_NONBLOCK keeps the open from waiting on a FIFO without a reader. O_TRUNC is left out
    // because nothing may be emptied until the checks below have passed.
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st;
    // A link count above 1 means the file also has another name, through which the dump would be
    // reachable.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        close(fd);
        return;
    }
    // The mode given to open applies only to a file it creates, so a file that already existed
    // gets its permissions narrowed here.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(hdr);
    uint64_t left = dump_length(hdr);
    // write may take only part of the block, so the loop advances by what was taken. Any error but
    // EINTR ends it and leaves a shorter dump.
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        p += w;
        left -= static_cast<uint64_t>(w);
    }
    close(fd);
}

// Returns 0 when the block is intact or carries no guard (guard 0); damage leads to a dump and
// then the halt, not to an error code.
int32_t mem2_magic_check2(void* env, void* data)
{
    mem2_blk* h = mem2_blk_get_ex(data);
    if (h->guard == 0)
        return 0;
    int32_t trail;
    // Copied bytewise because the guard directly follows the requested bytes and may be unaligned:
    // with req_size 13 it sits at data + 13.
    memcpy(&trail, static_cast<uint8_t*>(data) + h->req_size, sizeof trail);
    if (trail != h->guard) {
        mem2_blk_dump_to_tmp(h);
        zv_sys_halt("mem2 magic check failed! system halt!", -1);
    }
    /* the fill after the trailing guard (pools at check level 2) */
    if (h->xcode) {
        // The fill runs from behind the 4-byte guard to the end of the block, here data + 17 for
        // req_size 13. total_size counts from the header, not from data.
        uint8_t* rec = static_cast<uint8_t*>(data) + h->req_size + 4;
        if (mem2_xcode_process(env, h, rec, reinterpret_cast<uint8_t*>(h) + h->total_size, 'C') != 0) {
            mem2_blk_dump_to_tmp(h);
            zv_sys_halt("mem2_free extra magic check failed!", -1);
        }
    }
    return 0;
}

void* mem_malloc_ex(void* env, uint32_t len, const char* file, int32_t line)
{
    return mem2_malloc_ex(env, mem2_share_pool_get(env), len, 0, file, line);
}

void mem_free(void* env, void* p) { mem2_free(env, p); }

// Always moves to a new block, even when shrinking, so old pointers into p go stale. If the
// allocation fails, p is untouched and still the caller's. old_len has to come from the caller:
// 100 to 40 copies 40 bytes.
void* mem_realloc_ex(void* env, void* p, uint32_t new_len, uint32_t old_len, const char* file, int32_t line)
{
    void* np = mem_malloc_ex(env, new_len, file, line);
    if (np == nullptr || p == nullptr)
        return np;
    memcpy(np, p, new_len < old_len ? new_len : old_len);
    mem_free(env, p);
    return np;
}

char* mem_strdup(void* env, const char* s, const char* file, int32_t line)
{
    if (s == nullptr)
        return nullptr;
    size_t n = strlen(s) + 1;
    // The length, terminator included, must fit the allocator's 32-bit parameter; the cast below
    // would otherwise cut it and the copy would overrun.
    if (n > UINT32_MAX)
        return nullptr;
    auto* d = static_cast<char*>(mem_malloc_ex(env, static_cast<uint32_t>(n), file, line));
    if (d != nullptr)
        memcpy(d, s, n);
    return d;
}

void mem_pool_size(void* env, uint64_t* total, uint64_t* reserved, uint64_t* sys_total, uint64_t* extended)
{
    uint64_t t = 0, r = 0, e = 0;
    // The list lock keeps pools from being linked or unlinked during the walk. A pool created with
    // 1 MB that now holds 3 MB adds 2 MB to the extended sum.
    mem2_pool_lst_enter(env);
    for (mem2_pool* p = g_mem2_pool_lst.head; p != nullptr; p = p->next) {
        t += p->total_size;
        r += p->reserved;
        e += p->total_size - p->org_size;
    }
    mem2_pool_lst_leave(env);
    if (total != nullptr)
        *total = t;
    if (reserved != nullptr)
        *reserved = r;
    if (sys_total != nullptr)
        *sys_total = os_mem_alloced();
    if (extended != nullptr)
        *extended = e;
}

void mem_pools_free(void* env)
{
    mem2_gsa_deinit(env);
    if (g_mem2_hook.mem_shutdown != nullptr)
        g_mem2_hook.mem_shutdown();
    if (g_bak_pool != nullptr)
        g_bak_pool = mem2_pool_destroy(env, g_bak_pool);
    // With an array, its entries are destroyed from last to first and g_share_pool is merely
    // cleared; without one, g_share_pool is itself the pool to destroy. Clearing the globals lets
    // a second call find no share pools.
    if (g_share_pools != nullptr) {
        for (int32_t i = g_n_share_pools - 1; i >= 0; --i)
            mem2_pool_destroy(env, g_share_pools[i]);
        os_free(g_share_pools);
        g_share_pools = nullptr;
    } else if (g_share_pool != nullptr) {
        mem2_pool_destroy(env, g_share_pool);
    }
    g_share_pool = nullptr;
    g_n_share_pools = 0;
}

int32_t mem_sys_get_status_low(void)
{
    return global_mem_hook.status != nullptr ? global_mem_hook.status(-1) : -1;
}

int32_t mem_pool_free(void) { return 1; }
int32_t mem_pool_create(void) { return 1; }
int32_t mem_pools_create(void) { return 1; }
int32_t mem_pool_mon_collect_node(void) { return 100; }
int32_t mem_pools_get(void) { return 0; }
int32_t mem_is_overflow(void) { return 0; }
int32_t mem_pool_enable_mem_mon(void) { return 0; }
int32_t mem_pool_in_mon(void) { return 0; }
int32_t mem_pool_exist(void) { return 0; }
void mem_pool_print_info(void) {}

} // extern "C"

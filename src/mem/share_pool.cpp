/*
 * Creates and destroys the process-wide shared and backup pools, and holds the settings, hooks and
 * helpers that pool blocks rely on. The helpers charge pool memory to sessions, trim pools to a
 * target, and place and check the marks behind a block: a guard word, a checksum record or an
 * inaccessible page. A further part parks cleared memory objects for reuse by other sessions. Page
 * size and check level come from mem2_sess_max_mem_set, which must run before guard pages can be
 * on. Shared pools are published only as a complete set, and the system mutex is freed after the
 * pools.
 */
#include "mem/share_pool.h"

#include "errlog/elog.h"
#include "os/os_mem.h"
#include "os/sysinfo.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr uint64_t kMiB = 1ULL << 20;
// Used while the host has not set a buffer page size.
constexpr uint32_t kBuiltinBufPage = 8192;

inline uint8_t* data_of(mem2_blk* h) { return reinterpret_cast<uint8_t*>(h) + MEM2_BLK_SIZE; }

// The 8 bytes before a caller's pointer hold the address where the block's data area starts.
void* data_start(void* p)
{
    void* d;
    memcpy(&d, static_cast<uint8_t*>(p) - 8, sizeof d);
    return d;
}


/* 64-bit XOR fold of a byte range, byte i going to lane i mod 8. */
uint64_t fold(const uint8_t* p, const uint8_t* end)
{
    // Byte 0 lands in bits 0 to 7, byte 7 in bits 56 to 63 and byte 8 in bits 0 to 7 again. An
    // empty range yields the seed alone.
    uint64_t v = MEM2_XCODE_SEED;
    for (uint64_t i = 0; p + i < end; ++i)
        v ^= static_cast<uint64_t>(p[i]) << ((i & 7) * 8);
    return v;
}

// Relies on g_n_share_pools covering the pools made so far, which is why a failed creation sets it
// before calling here.
void destroy_share_pools(void* env)
{
    if (g_share_pools != nullptr) {
        for (int32_t i = g_n_share_pools - 1; i >= 0; --i)
            if (g_share_pools[i] != nullptr)
                mem2_pool_destroy(env, g_share_pools[i]);
        os_free(g_share_pools);
    }
    g_share_pools = nullptr;
    g_share_pool = nullptr;
    g_n_share_pools = 0;
}

} // namespace

namespace rvi::mem {

// Needs both check level 3 or more and a known page size.
bool guard_pages_on() { return g_mem2_magic_check >= 3 && g_mem2_page_size > 0; }

void heap_accounting(void* acct, int64_t delta)
{
    if (g_mem2_hook.accounting != nullptr)
        g_mem2_hook.accounting(acct, delta);
}

uint32_t buf_page_size_or_default() { return g_buf_page_size != 0 ? g_buf_page_size : kBuiltinBufPage; }

} // namespace rvi::mem

extern "C" {

int32_t g_mem2_page_size = 0;
uint32_t g_buf_page_size = 0;
// Points at the limit instead of copying it, so a changed value takes effect at the next
// adjustment. Null or 0 means no limit.
int32_t* g_mem2_sess_max_mem = nullptr;
mem2_gsa g_mem2_gsa = {};

// Splits total_mb over up to count pools and returns the first. It refuses a zero total and a
// second creation while the pools exist.
mem2_pool* mem2_share_pool_create_2(void* env, uint32_t total_mb, uint32_t ignored, uint32_t step_mb,
                                    uint32_t target_mb, uint32_t count)
{
    if (g_share_pools != nullptr || g_share_pool != nullptr || total_mb == 0)
        return nullptr;
    uint32_t n = 1;
    if (count > 0) {
        n = count;
        // Lowers the number of pools until each gets the minimum size, but not below one. If the
        // minimum were 64, 200 MB over 5 pools would go from 40 to 50 to 66 MB each and end with 3
        // pools.
        for (uint32_t i = 0; i + 1 < count && total_mb / n < MEM2_SHARE_POOL_MIN_MB; ++i)
            --n;
    }
    auto** arr = static_cast<mem2_pool**>(os_malloc(sizeof(mem2_pool*) * n));
    if (arr == nullptr)
        return nullptr;
    memset(arr, 0, sizeof(mem2_pool*) * n);
    // The pool list and the system mutex are set up before the first pool is created.
    g_mem2_pool_lst.count = 0;
    g_mem2_pool_lst.head = g_mem2_pool_lst.tail = nullptr;
    if (!g_mem2_pool_sys_inited) {
        os_mutex2_create(&g_mem2_sys_mutex);
        g_mem2_pool_sys_inited = 1;
    }
    g_share_pools = arr;
    // The division drops the remainder: 100 MB over 3 pools gives 33 MB each.
    uint64_t size = static_cast<uint64_t>(total_mb / n) * kMiB;
    uint64_t target = static_cast<uint64_t>(target_mb / n) * kMiB;
    // A target below the initial size is raised to it, while 0 stays 0.
    if (target != 0 && target < size)
        target = size;
    for (uint32_t i = 0; i < n; ++i) {
        char name[32];
        snprintf(name, sizeof name, "SHARE POOL %03u", i);
        mem2_pool* p = mem2_pool_create_low(env, nullptr, name, size, static_cast<uint64_t>(step_mb) * kMiB,
                                            target, 1, 0, nullptr, __FILE__, __LINE__);
        if (p == nullptr) {
            /* Keep no half-made set: the pools made so far go again. */
            g_n_share_pools = static_cast<int32_t>(i);
            destroy_share_pools(env);
            return nullptr;
        }
        p->global_share = 1;
        arr[i] = p;
    }
    g_n_share_pools = static_cast<int32_t>(n);
    g_share_pool = arr[0];
    return g_share_pool;
}

mem2_pool* mem2_share_pool_create(void* env, uint32_t total_mb, uint32_t ignored, uint32_t step_mb,
                                  uint32_t target_mb)
{
    return mem2_share_pool_create_2(env, total_mb, ignored, step_mb, target_mb, 0);
}

// step_mb and target_mb keep only their low 12 bits, at most 4095; 5000 would become 904. size_mb
// is not masked.
mem2_pool* mem2_bak_pool_create(void* env, uint32_t size_mb, uint32_t ignored, uint32_t step_mb,
                                uint32_t target_mb)
{
    if (g_bak_pool != nullptr)
        return nullptr;
    mem2_pool* p = mem2_pool_create_low(env, nullptr, "BACKUP POOL", static_cast<uint64_t>(size_mb) * kMiB,
                                        static_cast<uint64_t>(step_mb & 0xFFF) * kMiB,
                                        static_cast<uint64_t>(target_mb & 0xFFF) * kMiB, 1, 0, nullptr, __FILE__,
                                        __LINE__);
    if (p == nullptr) {
        elog_report_ex(ELOG_ERROR, "mem2_bak_pool_create: fail to allocate memory");
        return nullptr;
    }
    g_bak_pool = p;
    return p;
}

void mem2_share_bak_pools_destroy(void* env)
{
    if (g_bak_pool != nullptr) {
        mem2_pool* p = g_bak_pool;
        // Cleared before the pool goes, so mem2_is_from_bak_pool no longer reads its fields.
        g_bak_pool = nullptr;
        mem2_pool_destroy(env, p);
    }
    destroy_share_pools(env);
    if (g_mem2_pool_sys_inited) {
        g_mem2_pool_sys_inited = 0;
        os_mutex2_free(&g_mem2_sys_mutex);
    }
    g_mem2_pool_lst.count = 0;
    g_mem2_pool_lst.head = g_mem2_pool_lst.tail = nullptr;
}

// Tests only the pool's initial area; an address in a later extent gives 0.
int32_t mem2_is_from_bak_pool(const void* addr)
{
    mem2_pool* p = g_bak_pool;
    if (p == nullptr)
        return 0;
    auto* a = static_cast<const uint8_t*>(addr);
    return a >= p->buf && a < p->buf + p->org_size ? 1 : 0;
}

int32_t mem2_share_pool_magic(void) { return g_share_pool != nullptr ? g_share_pool->magic_checked : 0; }

// Gives wholly free extents back to the system until the area is within the target. Extents that
// are borrowed or partly used are skipped, so the pool may stay above it.
void mem2_target_adjust_ex(void* env, mem2_pool* pool)
{
    os_mutex2_enter(&pool->mutex);
    for (mem2_ext* e = pool->ext_head; e != nullptr && pool->size_target < pool->area_total;) {
        // Read now, because e may be freed below.
        mem2_ext* next = e->next;
        auto* area = reinterpret_cast<uint8_t*>(e) + MEM2_BLK_SIZE;
        if (!e->borrowed && mem3_tlsf_is_eblk_free(area, 'e')) {
            uint64_t size = static_cast<uint64_t>(e->size);
            // The allocator must forget the extent and the list must drop it before its memory is
            // released. The pool totals, the session's usage and the host's accounting all fall by
            // the same size.
            mem3_tlsf_remove_eblk(env, pool->tlsf, area);
            rvi::mem::ext_list_unlink(pool, e);
            pool->total_size -= size;
            mem2_pool_adjust_sess_mem_used(pool, -static_cast<int64_t>(size));
            pool->area_total -= size;
            pool->n_extend--;
            rvi::mem::heap_accounting(pool->acct, -static_cast<int64_t>(size));
            os_free(e);
        }
        e = next;
    }
    os_mutex2_exit(&pool->mutex);
}

// A non-zero target can only rise: with 100 MB set, 80 is ignored and 200 is taken. Zero clears
// it, and after that any target is accepted.
void mem2_target_adjust(void* env, mem2_pool* pool, uint64_t target)
{
    if (pool == nullptr)
        return;
    uint64_t prev = __atomic_load_n(&pool->size_target, __ATOMIC_ACQUIRE);
    if (target == prev)
        return;
    if (target == 0) {
        __atomic_store_n(&pool->size_target, 0, __ATOMIC_RELEASE);
        return;
    }
    if (prev != 0 && prev >= target)
        return; /* a lower target is not taken */
    // Stores the target only if it still has the value judged above, so a concurrent change is not
    // overwritten.
    if (!__atomic_compare_exchange_n(&pool->size_target, &prev, target, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE))
        return; /* changed meanwhile by another thread */
    // Trimming makes sense only between the initial size and the current area. With 64 MB initial
    // and 300 MB held, a target of 200 trims and one of 400 does not.
    if (pool->org_size < target && target < pool->area_total)
        mem2_target_adjust_ex(env, pool);
}

void mem2_share_pools_target_adjust(void* env, uint32_t total_mb)
{
    int32_t n = g_n_share_pools;
    if (g_share_pools == nullptr || n <= 0)
        return;
    // A total smaller than the number of pools gives 0 each, which clears the targets.
    uint64_t each = static_cast<uint64_t>(total_mb / static_cast<uint32_t>(n)) * kMiB;
    for (int32_t i = 0; i < n; ++i)
        mem2_target_adjust(env, g_share_pools[i], each);
}

void mem2_set_pool_extend_mode(int32_t mode) { g_mem2_pool_extend_mode = mode != 0 ? 1 : 0; }

void mem2_sess_max_mem_set(void* ignored, int32_t* sess_max_mb, int32_t check_level, uint32_t buf_page_size,
                           int32_t clear_flag)
{
    g_mem2_magic_check = check_level;
    g_mem2_sess_max_mem = sess_max_mb;
    long ps = sysconf(_SC_PAGESIZE);
    // If the page size is unavailable, 0 keeps guard pages off whatever the check level.
    g_mem2_page_size = ps > 0 ? static_cast<int32_t>(ps) : 0;
    g_mem2_pool_clear_flag = clear_flag;
    g_buf_page_size = buf_page_size;
}

void mem2_set_g_buf_page(uint32_t size) { g_buf_page_size = size; }

uint32_t mem2_phy_size_in_M(void) { return os_mem_installed() / 1024; /* kB to MiB */ }

// Does nothing without a session or a limit, so usage is not counted then either. The flag
// over_limit is only raised here, not lowered again when usage falls.
void mem2_pool_adjust_sess_mem_used(mem2_pool* pool, int64_t delta)
{
    auto* sess = static_cast<mem2_sess_mem*>(pool->sess);
    int32_t* limit = g_mem2_sess_max_mem;
    if (sess == nullptr || limit == nullptr || *limit == 0)
        return;
    int64_t total;
    // Threads using a shared pool may update the same session at once, so the sum must be atomic.
    if (pool->is_shared)
        total = __atomic_add_fetch(&sess->mem_used, delta, __ATOMIC_ACQ_REL);
    else
        total = (sess->mem_used += delta);
    // The limit is in MiB and reaching it counts: a limit of 100 trips at 104857600 bytes.
    if (total / static_cast<int64_t>(kMiB) >= *limit)
        __atomic_store_n(&sess->over_limit, 1, __ATOMIC_RELEASE);
}

void mem2_pool_set_env(mem2_sess_mem* sess, mem2_pool* pool)
{
    // Set first, since the adjustment finds the session through the pool.
    pool->sess = sess;
    mem2_pool_adjust_sess_mem_used(pool, static_cast<int64_t>(pool->total_size));
}

void mem2_pool_reset_env(void* env, mem2_pool* pool)
{
    // Must come before the pointer is cleared, or the session would keep the charge.
    mem2_pool_adjust_sess_mem_used(pool, -static_cast<int64_t>(pool->total_size));
    pool->sess = nullptr;
}

// Sizes below 64 KiB pass unchanged. Larger ones become the next power of two less 76: 70000 gives
// 131072 - 76 = 130996.
uint32_t mem2_size_adjusted(uint32_t size)
{
    if (size < 0x10000)
        return size;
    // 64 bits wide, because sizes above 2^31 need p to reach 2^32; in 32 bits it would wrap to 0
    // and the loop would not end.
    uint64_t p = 1;
    while (p < size)
        p <<= 1;
    return static_cast<uint32_t>(p - 76); /* p is at most 2^32 */
}

uint64_t mem2_avaiable_size(void* p)
{
    mem2_blk* h = mem2_blk_get(p);
    if (rvi::mem::guard_pages_on()) {
        // In this mode req_size includes two pages and the 8-byte back word. With 4096-byte pages,
        // 8300 requested bytes leave 100 for the caller.
        uint64_t pages = 2ULL * static_cast<uint64_t>(g_mem2_page_size);
        uint64_t req = static_cast<uint64_t>(h->req_size);
        return req > pages + 8 ? req - pages - 8 : 0;
    }
    /* The caller's pointer is 8 bytes into the data area, after the word
     * that leads back to its start. */
    uint64_t total = static_cast<uint64_t>(h->total_size);
    uint64_t overhead = MEM2_BLK_SIZE + 8;
    // The room reported runs over the place of the guard word, so the guard is withdrawn. This
    // changes the block: mem2_xcode_read returns null for it afterwards.
    if (h->guard != 0) {
        overhead += 4;
        h->guard = 0;
    }
    return total > overhead ? total - overhead : 0;
}

// Tells where a block came from: 3 no pool, 0 the pool's initial area, 2 an extra shared block, 1
// any other pool memory. The pool is also returned when asked for.
int32_t mem2_from_flag_get(void* p, mem2_pool** pool)
{
    mem2_blk* h = mem2_blk_get(p);
    if (pool != nullptr)
        *pool = h->pool;
    if (h->pool == nullptr)
        return 3;
    auto* a = reinterpret_cast<uint8_t*>(h);
    if (a >= h->pool->buf && a < h->pool->buf + h->pool->org_size)
        return 0;
    if (!h->borrowed && mem3_tlsf_is_eblk_extra_share(h, 'p'))
        return 2;
    return 1;
}

// Mode 'S' writes a record at rec and fills the rest up to end; other modes verify it. The record
// holds the checksum, the environment and the header address, 8 bytes each. Returns 0 when intact,
// -1 on a mismatch, and also 0 when the record does not fit.
int32_t mem2_xcode_process(void* env, mem2_blk* hdr, void* rec, void* end, char mode)
{
    auto* r = static_cast<uint8_t*>(rec);
    auto* e = static_cast<uint8_t*>(end);
    if (r == nullptr || r + MEM2_XCODE_REC_SIZE > e)
        return 0;
    uint8_t* fill_start = r + MEM2_XCODE_REC_SIZE;
    if (mode == 'S') {
        // The gap up to the next 8-byte boundary gets its own filler. If the filling starts at an
        // address ending in 0x1D, 3 bytes are 0x23 and the rest 0xAB.
        uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(fill_start) + 7) & ~uintptr_t(7));
        if (aligned > e)
            aligned = e;
        memset(fill_start, 0x23, static_cast<size_t>(aligned - fill_start));
        memset(aligned, 0xAB, static_cast<size_t>(e - aligned));
        uint64_t v = fold(fill_start, e) ^ reinterpret_cast<uintptr_t>(env) ^ reinterpret_cast<uintptr_t>(hdr);
        memcpy(r, &v, 8);
        memcpy(r + 8, &env, 8);
        memcpy(r + 16, &hdr, 8);
        return 0;
    }
    uint64_t stored;
    void* senv;
    void* shdr;
    memcpy(&stored, r, 8);
    memcpy(&senv, r + 8, 8);
    memcpy(&shdr, r + 16, 8);
    // The record must name the header it is checked against, unless it holds null.
    if (shdr != nullptr && shdr != hdr)
        return -1;
    // Uses the stored environment, not the one passed in, so a block can be checked under a
    // different environment from the one that wrote it.
    uint64_t v = fold(fill_start, e) ^ reinterpret_cast<uintptr_t>(senv) ^ reinterpret_cast<uintptr_t>(shdr);
    return v == stored ? 0 : -1;
}

// Fills in the header of a new block and, depending on level, the marks behind its data.
// total_size must already be set, and from level 1 on there must be 4 spare bytes after req_size.
void mem2_magic_leak_process(void* env, mem2_pool* pool, void* leak_reg, int32_t level, int32_t leak_flag,
                             mem2_blk* hdr, int64_t req_size, const char* file, int32_t line, void* leak_arg)
{
    hdr->leak_rec = nullptr;
    hdr->leak_id = 0;
    hdr->xcode = 0;
    hdr->pool = pool;
    hdr->req_size = req_size;
    uint8_t* d = data_of(hdr);
    if (level >= 1) {
        // Derived from the header's address, so it differs between most blocks: an address ending
        // in 0x12345678 contributes 0x3456 to the base.
        int32_t g = static_cast<int32_t>(((reinterpret_cast<uintptr_t>(hdr) >> 8) & 0xFFFF) + MEM2_GUARD_BASE);
        hdr->guard = g;
        // Copied bytewise, since req_size need not be a multiple of 4.
        memcpy(d + req_size, &g, 4);
        uint8_t* rec = d + req_size + 4;
        uint8_t* end = reinterpret_cast<uint8_t*>(hdr) + hdr->total_size;
        // The record is left out when the slack is too small, and xcode stays 0.
        if (level >= 2 && rec + MEM2_XCODE_REC_SIZE <= end) {
            mem2_xcode_process(env, hdr, rec, end, 'S');
            hdr->xcode = 1;
        }
    }
    if (leak_flag && leak_reg != nullptr && g_mem2_hook.leak_add != nullptr) {
        void* rec = g_mem2_hook.leak_add(leak_reg, pool, file, line, hdr, req_size, hdr->total_size, leak_arg);
        hdr->leak_rec = rec;
        if (rec != nullptr) {
            int64_t id;
            // The registry's record keeps its id at offset 8; the header stores its low 32 bits.
            memcpy(&id, static_cast<uint8_t*>(rec) + 8, sizeof id);
            hdr->leak_id = static_cast<int32_t>(id);
        }
    }
}

// Takes the start of the data area, not the caller's pointer, and returns the header address
// stored in the record. Null means no record can be there.
void* mem2_xcode_read(void* data)
{
    mem2_blk* h = mem2_blk_get_ex(data);
    if (h->pool == nullptr || h->pool->magic_checked < 2 || h->guard == 0)
        return nullptr;
    auto* rec = static_cast<uint8_t*>(data) + h->req_size + 4;
    if (rec + MEM2_XCODE_REC_SIZE > reinterpret_cast<uint8_t*>(h) + h->total_size)
        return nullptr;
    void* stored;
    memcpy(&stored, rec + 16, sizeof stored);
    return stored;
}

int32_t mem2_blk_xcode_check(void* env, void* p) { return mem2_magic_check2(env, data_start(p)); }

// With guard pages on, the block is reported as good without looking at it, because the page
// itself catches overruns.
int32_t mem2_magic_check_ex(void* env, void* p)
{
    if (rvi::mem::guard_pages_on())
        return 0;
    return mem2_magic_check2(env, data_start(p));
}

// Notes a page in the first empty slot, or appends it. Returns the slot, or -1 when there is no
// table or it is full.
int32_t mem2_mp_inc(mem2_pool* pool, void* page)
{
    if (pool == nullptr || pool->mp_table == nullptr)
        return -1;
    for (uint32_t i = 0; i < pool->n_mp; ++i)
        if (pool->mp_table[i] == nullptr) {
            pool->mp_table[i] = page;
            return static_cast<int32_t>(i);
        }
    if (pool->n_mp >= MEM2_MP_TABLE_MAX)
        return -1;
    pool->mp_table[pool->n_mp] = page;
    return static_cast<int32_t>(pool->n_mp++);
}

void mem2_mp_dec(mem2_pool* pool, void* page)
{
    if (pool == nullptr || pool->mp_table == nullptr)
        return;
    for (uint32_t i = 0; i < pool->n_mp; ++i)
        if (pool->mp_table[i] == page) {
            pool->mp_table[i] = nullptr;
            // Only removing the last entry shortens the table; other gaps wait for mem2_mp_inc to
            // fill them.
            if (i + 1 == pool->n_mp)
                pool->n_mp--;
            return;
        }
}

// Makes every noted page accessible again, as the pool's memory cannot be reused while parts of it
// still fault.
void mem2_pool_mp_clear(mem2_pool* pool)
{
    if (pool == nullptr || pool->mp_table == nullptr)
        return;
    for (uint32_t i = 0; i < pool->n_mp; ++i)
        if (pool->mp_table[i] != nullptr) {
            mprotect(pool->mp_table[i], static_cast<size_t>(g_mem2_page_size), PROT_READ | PROT_WRITE);
            pool->mp_table[i] = nullptr;
        }
    pool->n_mp = 0;
}

// Moves the caller's bytes up so that they end exactly at an inaccessible page, where the first
// access past the end faults. b counts the caller's bytes plus 8, and the data area must hold b
// plus two pages.
void* mem2_protect(void* env, mem2_pool* pool, void* data, uint64_t b)
{
    auto pg = static_cast<uintptr_t>(g_mem2_page_size);
    auto* d = static_cast<uint8_t*>(data);
    if (pg == 0 || b < 8)
        return d + 8;
    // With data at 0x10040, b = 108 and 4096-byte pages, the page is 0x11000 and the caller gets
    // 0x10F9C, 100 bytes before it. The mask needs a page size that is a power of two.
    auto* page = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(d) + b + pg - 1) & ~(pg - 1));
    // The data address and slot go into the page before it is closed, as it cannot be written
    // afterwards.
    memcpy(page, &d, sizeof d);
    /* System blocks are freed one by one and need no table; a pool's page
     * is protected only when its table can find it again. */
    int64_t slot = pool != nullptr ? mem2_mp_inc(pool, page) : -1;
    memcpy(page + 8, &slot, sizeof slot);
    if (pool == nullptr || slot >= 0) {
        // A failure is only logged; the block remains usable but unguarded.
        if (mprotect(page, pg, PROT_NONE) != 0)
            elog_report_ex(ELOG_INFO, "mem2_heap_protect mprotect failed, errno: %d", errno);
    }
    uint8_t* p = page - (b - 8);
    memcpy(p - 8, &d, sizeof d);
    return p;
}

// Reverses mem2_protect and returns the start of the data area. b must be the value used there,
// since the page is located from it.
void* mem2_unprotect(void* env, void* p, uint64_t b)
{
    auto pg = static_cast<size_t>(g_mem2_page_size);
    auto* page = static_cast<uint8_t*>(p) + (b - 8);
    // Access must be restored first: the data address is read from inside the page.
    if (mprotect(page, pg, PROT_READ | PROT_WRITE) != 0)
        elog_report_ex(ELOG_INFO, "mem2_heap_unprotect mprotect failed, errno: %d", errno);
    void* d;
    memcpy(&d, page, sizeof d);
    mem2_blk* h = mem2_blk_get_ex(d);
    mem2_mp_dec(h->pool, page);
    return d;
}

// Sets up the store for parked objects. Zero capacity or a second call succeeds without doing
// anything.
int32_t mem2_gsa_init(void* env, uint32_t capacity)
{
    if (capacity == 0 || g_mem2_gsa.inited)
        return 0;
    if (capacity > UINT32_MAX / sizeof(rt_memobj*))
        return -1;
    auto** objs = static_cast<rt_memobj**>(
        mem_malloc_ex(env, static_cast<uint32_t>(capacity * sizeof(rt_memobj*)), __FILE__, __LINE__));
    if (objs == nullptr)
        return -1;
    os_mutex2_create(&g_mem2_gsa.mutex);
    g_mem2_gsa.objs = objs;
    g_mem2_gsa.capacity = capacity;
    g_mem2_gsa.top = 0;
    g_mem2_gsa.inited = 1;
    return 0;
}

// Destroys the objects still parked and zeroes the state, so mem2_gsa_init can be called again.
void mem2_gsa_deinit(void* env)
{
    if (!g_mem2_gsa.inited)
        return;
    for (uint32_t i = 0; i < g_mem2_gsa.top; ++i)
        rt_memobj_destroy(env, g_mem2_gsa.objs[i]);
    mem_free(env, g_mem2_gsa.objs);
    os_mutex2_free(&g_mem2_gsa.mutex);
    memset(&g_mem2_gsa, 0, sizeof g_mem2_gsa);
}

mem2_gsa* mem2_gsa_sys_get(void) { return &g_mem2_gsa; }

// Takes the object parked last, or returns null so that the caller makes its own. Binding it to
// the statement and session needs no lock, since it has already left the store.
rt_memobj* mem2_memobj_alloc_from_gsa(mem2_sess_mem* sess, void* stmt)
{
    if (!g_mem2_gsa.inited)
        return nullptr;
    os_mutex2_enter(&g_mem2_gsa.mutex);
    rt_memobj* obj = g_mem2_gsa.top > 0 ? g_mem2_gsa.objs[--g_mem2_gsa.top] : nullptr;
    os_mutex2_exit(&g_mem2_gsa.mutex);
    if (obj == nullptr)
        return nullptr;
    rt_memobj_set_stmt(nullptr, obj, stmt);
    mem2_pool_set_env(sess, static_cast<mem2_pool*>(obj->target));
    return obj;
}

// Returns 1 when the object was consumed, whether parked or destroyed, and 0 when the caller still
// owns it.
int32_t mem2_memobj_free_to_gsa(void* env, rt_memobj* obj)
{
    if (!g_mem2_gsa.inited || obj == nullptr || obj->type != RT_MEMOBJ_POOL)
        return 0;
    os_mutex2_enter(&g_mem2_gsa.mutex);
    // An early look that spares clearing a pool that cannot be parked. The lock is dropped during
    // the clearing, so the test is repeated before storing.
    bool full = g_mem2_gsa.top >= g_mem2_gsa.capacity;
    os_mutex2_exit(&g_mem2_gsa.mutex);
    if (full)
        return 0;
    auto* pool = static_cast<mem2_pool*>(obj->target);
    // The pool's clearing discards its blocks, so the object is saved on the stack and written
    // into a new block of the cleared pool.
    rt_memobj saved = *obj;
    rt_memobj_set_stmt(env, obj, nullptr);
    // Comes before the clearing so that the session is credited with the pool's full size.
    mem2_pool_reset_env(env, pool);
    mem2_pool_clear(env, pool);
    auto* fresh = static_cast<rt_memobj*>(mem2_malloc_ex(env, pool, sizeof(rt_memobj), 0, __FILE__, __LINE__));
    // Without a block for the object the pool is useless, so it is destroyed; the result is still
    // 1 because obj is gone.
    if (fresh == nullptr) {
        mem2_pool_destroy(env, pool);
        return 1;
    }
    *fresh = saved;
    os_mutex2_enter(&g_mem2_gsa.mutex);
    if (g_mem2_gsa.top < g_mem2_gsa.capacity) {
        g_mem2_gsa.objs[g_mem2_gsa.top++] = fresh;
        fresh = nullptr;
    }
    os_mutex2_exit(&g_mem2_gsa.mutex);
    if (fresh != nullptr)
        mem2_pool_destroy(env, pool); /* filled meanwhile by another thread */
    return 1;
}

// Replaces all hooks at once. leak_add, accounting, buf_page_get and buf_page_free may be null, as
// their callers test for that.
void mem2_dll_hook_init(uint32_t value,
                        void* (*leak_add)(void*, mem2_pool*, const char*, int32_t, mem2_blk*, int64_t, int64_t,
                                          void*),
                        void (*leak_remove)(void*, void*, int64_t, int64_t, int32_t),
                        void* (*pool_create)(void), void (*pool_gone)(void*, mem2_pool*),
                        void (*mem_shutdown)(void), void (*accounting)(void*, int64_t), void* data,
                        void* (*buf_page_get)(void*, uint32_t*, uint32_t, uint32_t),
                        void (*buf_page_free)(void*, void*, int64_t), void* buf)
{
    g_mem2_hook.value = value;
    g_mem2_hook.leak_add = leak_add;
    g_mem2_hook.leak_remove = leak_remove;
    g_mem2_hook.pool_create = pool_create;
    g_mem2_hook.pool_gone = pool_gone;
    g_mem2_hook.mem_shutdown = mem_shutdown;
    g_mem2_hook.accounting = accounting;
    g_mem2_hook.data = data;
    g_mem2_hook.buf_page_get = buf_page_get;
    g_mem2_hook.buf_page_free = buf_page_free;
    g_mem2_hook.buf = buf;
}

} // extern "C"

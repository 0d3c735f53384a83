/*
 * Serves memory from pools whose areas a TLSF allocator manages, and creates, extends, clears and
 * destroys those pools. A request first tries a short path for plain blocks, then a general one
 * that may extend the pool, borrow a separate area or turn to the backup pool. Each block has a
 * header naming its pool and sizes, from which a free finds its way back without being told the
 * pool. Extensions and borrowed areas share one list per pool, and the pool's counters must be
 * changed by equal amounts on allocation and free. Pools marked shared are locked around these
 * changes; others rely on their user.
 */
#include "mem/mem2_pool.h"

#include "mem/share_pool.h"
#include "mem/tlsf_core.h"
#include "os/os_mem.h"
#include "util/aq_print.h"
#include "util/dlink.h"

#include <stddef.h>
#include <string.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

// data_of and header_of step over the header by this constant, so the structure must have exactly
// that size.
static_assert(sizeof(mem2_blk) == MEM2_BLK_SIZE, "block header layout");
static_assert(offsetof(mem2_blk, guard) == 40 && offsetof(mem2_blk, req_size) == 48, "block header layout");
static_assert(sizeof(mem2_ext) == MEM2_BLK_SIZE, "extension record layout");
static_assert(offsetof(mem2_ext, prev) == offsetof(mem2_blk, leak_rec) &&
                  offsetof(mem2_ext, next) == offsetof(mem2_blk, pool),
              "a borrowed area's header doubles as its list links");
static_assert(sizeof(mem2_pool) == MEM2_POOL_STRUCT_SIZE, "pool record size");

namespace {

/* Where a borrowed area came from. */
enum : uint8_t { kFromSystem = 1, kFromSharePool = 2 };

/* System block of a pool without a caller buffer: record + alignment slack. */
constexpr uint64_t kPoolBlockExtra = 344;
/* The table of protected pages a pool keeps with guard pages on. */
constexpr uint64_t kMpTableBytes = 0x14008;
// mem2_pool_create_low clears this many pointers in the space it reserved.
static_assert(kMpTableBytes >= MEM2_MP_TABLE_MAX * sizeof(void*), "protected-page table");

/* The process check level's guard pages (rvi::mem::guard_pages_on),
 * read here without a call on every block. */
inline bool guard_pages()
{
    // Needs both a check level of 3 or more and a known page size, as the page size enters the
    // length computed in mem2_malloc_ex.
    return g_mem2_magic_check >= 3 && g_mem2_page_size > 0;
}

/* Whether blocks of the pool get guard words, the fill check or a leak
 * record: the general header path.  Otherwise the header is written
 * directly. */
inline bool checks_or_leaks(const mem2_pool* pool)
{
    // A leak record needs three things at once: the pool's flag, its registry and the host's hook.
    return pool->magic_checked != 0 ||
           (pool->leak_checked && pool->leak_reg != nullptr && g_mem2_hook.leak_add != nullptr);
}

/* The header of a block without guards or leak record: the bytes the
 * general path leaves (a zeroed header with these fields set). */
inline void plain_header(mem2_blk* h, uint64_t bs, mem2_pool* pool, uint64_t n)
{
    // The allocator's memory is not cleared, so a field left out here would keep bytes of an
    // earlier block, and the free path decides by these fields.
    h->total_size = static_cast<int64_t>(bs);
    memset(&h->borrowed, 0, 8);
    h->region_key = pool->region_key;
    h->leak_rec = nullptr;
    h->pool = pool;
    h->guard = 0;
    h->leak_id = 0;
    h->req_size = static_cast<int64_t>(n);
}

inline uint8_t* data_of(mem2_blk* h) { return reinterpret_cast<uint8_t*>(h) + MEM2_BLK_SIZE; }

// Index of the highest set bit: 5 gives 2. The argument must not be 0, for which the builtin has
// no defined result.
inline int high_bit(uint64_t v) { return 63 - __builtin_clzll(v); }

// Smallest power of two not below v, and at least 2: 5 gives 8, while 8 stays 8 because v - 1 is
// examined. v may not exceed 2 to the 63rd, or the shift leaves the word.
uint64_t round_pow2(uint64_t v)
{
    if (v <= 2)
        return 2;
    return 1ULL << (high_bit(v - 1) + 1);
}

// With a session the wait goes through the session-aware entry; without one the mutex is taken
// directly. Either way os_mutex2_exit releases it.
void pool_lock(void* env, mem2_pool* pool)
{
    if (env == nullptr)
        os_mutex2_enter(&pool->mutex);
    else
        os_mutex_enter_sess_wevt(env, &pool->mutex, nullptr, 7, 1);
}

// is_shared must not change between this and the matching unlock_if_shared, or the mutex would
// stay locked or be released without being held.
inline void lock_if_shared(void* env, mem2_pool* pool)
{
    if (pool->is_shared)
        pool_lock(env, pool);
}

inline void unlock_if_shared(mem2_pool* pool)
{
    if (pool->is_shared)
        os_mutex2_exit(&pool->mutex);
}

// A block without a pool is reported under a null handle.
void accounting(mem2_pool* pool, int64_t delta)
{
    if (g_mem2_hook.accounting != nullptr)
        g_mem2_hook.accounting(pool != nullptr ? pool->acct : nullptr, delta);
}

// Entries go to the tail, and mem2_extend_if_necessary takes the tail's size as the base of the
// next extension.
void list_append(mem2_pool* pool, mem2_ext* e)
{
    e->next = nullptr;
    e->prev = pool->ext_tail;
    if (pool->ext_tail != nullptr)
        pool->ext_tail->next = e;
    else
        pool->ext_head = e;
    pool->ext_tail = e;
    pool->extend_list_len++;
}

/* total_size changes go with the session's memory total. */
void grow_total(mem2_pool* pool, uint64_t n)
{
    pool->total_size += n;
    mem2_pool_adjust_sess_mem_used(pool, static_cast<int64_t>(n));
}

void shrink_total(mem2_pool* pool, uint64_t n)
{
    pool->total_size -= n;
    mem2_pool_adjust_sess_mem_used(pool, -static_cast<int64_t>(n));
}

// Has to follow grow_total, as it compares the total already raised.
void raise_peak(mem2_pool* pool)
{
    if (pool->total_size > pool->peak)
        pool->peak = pool->total_size;
}

/* Frees a borrowed area to where it came from. */
void free_borrowed_area(void* env, mem2_ext* outer)
{
    // The area came from mem2_malloc_ex2, so it goes back through the matching free, which takes
    // the data pointer itself and expects no link word in front of it.
    if (outer->origin == kFromSharePool)
        mem2_free_without_protect(env, outer);
    else
        os_free(outer);
}

/* Frees a list entry: an extension's system block or a borrowed area. */
void free_list_entry(void* env, mem2_ext* e)
{
    if (e->borrowed)
        free_borrowed_area(env, e);
    else
        os_free(e);
}

void print_oom_pool(uint64_t n, const char* file, int32_t line, const char* name)
{
    aq_fprintf_inner(stderr, "mem2_malloc_ex2(%d) out of memory! file: %s line: %d", static_cast<int>(n),
                     file != nullptr ? file : "", line);
    aq_fprintf_inner(stderr, "out of memory, fail to allocate memory from mem pool: %s\n", name);
}

/* Builds a block in a borrowed area; returns D.  The pool's mutex is taken
 * here (when locked) and left held for the caller's last step. */
mem2_blk* borrow(void* env, mem2_pool* pool, uint64_t n, uint64_t needed, const char* file, int32_t line)
{
    // needed already includes the block's own header; one more is added for the list record,
    // giving the order list record, block header, data.
    uint64_t area_len = needed + MEM2_BLK_SIZE;
    mem2_ext* outer = nullptr;
    uint8_t origin = kFromSystem;
    mem2_pool* share = mem2_share_pool_get(env);
    // The backup pool, global share pools and the share pools themselves go to the system instead.
    // A share pool that borrowed from the share pool would send its own failed request back to
    // itself.
    if (share != nullptr && pool != g_bak_pool && !pool->global_share && !mem2_pool_is_share_pool(pool)) {
        outer = static_cast<mem2_ext*>(mem2_malloc_ex2(env, share, area_len, file, line));
        origin = kFromSharePool;
    } else {
        outer = static_cast<mem2_ext*>(os_malloc(area_len));
    }
    // On this return the mutex is not held, so the caller must not release it.
    if (outer == nullptr)
        return nullptr;

    memset(outer, 0, sizeof *outer);
    outer->size = static_cast<int64_t>(area_len);
    outer->borrowed = 1;
    outer->origin = origin;
    outer->region_key = pool->region_key;
    auto* h = reinterpret_cast<mem2_blk*>(reinterpret_cast<uint8_t*>(outer) + MEM2_BLK_SIZE);
    memset(h, 0, sizeof *h);
    h->total_size = static_cast<int64_t>(needed);
    h->borrowed = 1;
    h->region_key = pool->region_key;
    accounting(pool, static_cast<int64_t>(needed));

    // Locked only now, after the area was obtained: a request to the share pool may lock that
    // pool, and this order avoids holding both mutexes here.
    lock_if_shared(env, pool);
    // A borrowed block counts as entirely used, so total_size and reserved grow by the same
    // amount; free_block_rest takes the same amounts off again.
    grow_total(pool, needed);
    raise_peak(pool);
    pool->reserved += needed;
    pool->req_bytes += n;
    pool->n_borrow++;
    list_append(pool, outer);
    return h;
}

} // namespace

namespace rvi::mem {

// The caller provides the locking. Clearing the links afterwards leaves no stale pointers in the
// entry.
void ext_list_unlink(mem2_pool* pool, mem2_ext* e)
{
    rvi::util::dlink_unlink(pool->ext_head, pool->ext_tail, e);
    e->prev = e->next = nullptr;
    pool->extend_list_len--;
}

} // namespace rvi::mem

extern "C" {

mem2_hook g_mem2_hook = {};
mem_hook global_mem_hook = {};
mem2_pool* g_share_pool = nullptr;
mem2_pool** g_share_pools = nullptr;
int32_t g_n_share_pools = 0;
mem2_pool* g_bak_pool = nullptr;
// Check level for the process; from 3 on guard pages are used, provided the page size is known.
int32_t g_mem2_magic_check = 0;
// While this is 0, pools are not entered in the process list and the list's mutex is not touched.
int32_t g_mem2_pool_sys_inited = 0;
os_mutex2 g_mem2_sys_mutex;
mem2_pool_lst g_mem2_pool_lst = {0, nullptr, nullptr};
int32_t g_mem2_pool_extend_mode = 0;
int32_t g_mem2_pool_clear_flag = 0;
static uint32_t g_share_rr = 0;

// With several share pools, callers are spread over them in turn: for three pools the tickets 0,
// 1, 2, 3 choose pools 0, 1, 2, 0. The counter only distributes load, so relaxed ordering is
// enough, and being unsigned it may wrap.
mem2_pool* mem2_share_pool_get(void* env)
{
    int32_t n = g_n_share_pools;
    if (n < 2 || g_share_pools == nullptr)
        return g_share_pool;
    uint32_t i = __atomic_fetch_add(&g_share_rr, 1, __ATOMIC_RELAXED);
    return g_share_pools[i % static_cast<uint32_t>(n)];
}

void mem_dll_hook_init(mem_status_hook_t status, mem_region_reg_hook_t reg, mem_region_dereg_hook_t dereg)
{
    global_mem_hook.status = status;
    global_mem_hook.region_reg = reg;
    global_mem_hook.region_dereg = dereg;
}

void mem2_pool_rmda_mr_reg(mem2_pool* pool)
{
    if (pool == nullptr || global_mem_hook.region_reg == nullptr)
        return;
    // One registration covers the pool record and the original area. Extensions are passed to the
    // hook separately when they are made.
    pool->region_key = global_mem_hook.region_reg(pool, pool->org_size + MEM2_POOL_STRUCT_SIZE);
}

// Sets up the record over an area, for a new pool and for a cleared one. The record must have been
// zeroed before, since counters such as n_alloc and the list heads are not set here.
int32_t mem2_pool_init(void* env, mem2_pool* pool, uint64_t size, void* area, int32_t shared, void* leak_reg,
                       uint64_t step, uint64_t target, uint8_t spare, uint8_t kind, uint8_t caller_buf,
                       int32_t mutex_exists)
{
    pool->buf = static_cast<uint8_t*>(area);
    pool->buf_org = nullptr;
    pool->kind = kind;
    pool->caller_buf = caller_buf;
    pool->spare = spare;
    pool->leak_reg = leak_reg;
    pool->leak_checked = leak_reg != nullptr ? 1 : 0;
    pool->extend_size = round_pow2(step);
    pool->size_target = target;
    // All four start from the area's size. Extensions later raise total_size and area_total, while
    // borrowed areas raise only total_size; org_size stays.
    pool->total_size = pool->org_size = pool->area_total = pool->peak = size;
    pool->is_shared = shared ? 1 : 0;
    if (!caller_buf) {
        mem2_pool_adjust_sess_mem_used(pool, static_cast<int64_t>(size));
        accounting(pool, static_cast<int64_t>(size));
    }
    // A clear passes 1, because it carried the existing mutex over and must not create it a second
    // time.
    if (!mutex_exists)
        os_mutex2_create(&pool->mutex);
    uint64_t used = 0;
    pool->tlsf = mem3_tlsf_create(env, area, size, &used);
    /* The control block and any rest too small for an area count as used. */
    if (size < MEM3_CTL_SIZE) {
        pool->reserved = size;
    } else {
        // The loop cuts off areas of at most MEM3_AREA_MAX bytes as long as more than 128 remain.
        // A rest of MEM3_AREA_MAX + 100 becomes 100, which is too small for an area and is counted
        // as used.
        uint64_t rest = size - MEM3_CTL_SIZE;
        while (rest > 128)
            rest -= rest < MEM3_AREA_MAX ? rest : MEM3_AREA_MAX;
        pool->reserved = MEM3_CTL_SIZE + rest;
    }
    // A copy taken now: changing the global affects this pool only when it is next initialised by
    // a clear.
    pool->extend_mode = g_mem2_pool_extend_mode ? 1 : 0;
    return 0;
}

// Lays out record, area and, where wanted, the protected-page table in one stretch of memory, then
// initialises the pool and links it into the process list. Returns null when memory runs out or
// the caller's buffer is misaligned or too small.
mem2_pool* mem2_pool_create_low(void* env, void* acct, const char* name, uint64_t size, uint64_t step,
                                uint64_t target, int32_t shared, uint8_t kind, void* caller_buf,
                                const char* file, int32_t line)
{
    void* leak_reg = g_mem2_hook.pool_create != nullptr ? g_mem2_hook.pool_create() : nullptr;
    if (step < MEM2_MIN_STEP)
        step = MEM2_MIN_STEP;

    /* With guard pages the table of protected pages follows the area. */
    uint64_t table = guard_pages() ? kMpTableBytes : 0;
    mem2_pool* pool;
    uint8_t* area;
    if (caller_buf == nullptr) {
        if (size < MEM2_MIN_STEP)
            size = MEM2_MIN_STEP;
        // Checked before the sum is formed, which for a huge size would wrap to a small
        // allocation.
        if (size > UINT64_MAX - kPoolBlockExtra - table)
            return nullptr;
        void* blk = os_malloc(size + kPoolBlockExtra + table);
        if (blk == nullptr)
            return nullptr;
        pool = static_cast<mem2_pool*>(blk);
    } else {
        /* The record and the 8-alignment of what follows come out of the
         * caller's buffer; what is left must hold the control block.  The
         * table is taken from its end when the buffer has room for it;
         * without one the pool's pages stay unprotected. */
        uint8_t* cb = static_cast<uint8_t*>(caller_buf);
        if ((reinterpret_cast<uintptr_t>(cb) & 7) != 0 || size < MEM2_POOL_STRUCT_SIZE + MEM3_CTL_SIZE)
            return nullptr;
        pool = static_cast<mem2_pool*>(caller_buf);
        size -= MEM2_POOL_STRUCT_SIZE;
        // The table is taken only if a control block and 8 bytes more still fit beside it;
        // rounding down keeps the area's length a multiple of 8.
        if (table != 0 && size >= table + MEM3_CTL_SIZE + 8)
            size = (size - table) & ~7ULL;
        else
            table = 0;
    }
    // The record is followed by the area at the next 8-aligned address; the slack in
    // kPoolBlockExtra pays for this in a system block.
    area = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(pool) + MEM2_POOL_STRUCT_SIZE + 7) & ~7ULL);

    memset(pool, 0, sizeof *pool);
    if (table != 0) {
        auto t = (reinterpret_cast<uintptr_t>(area) + size + 7) & ~uintptr_t(7);
        pool->mp_table = reinterpret_cast<void**>(t);
        memset(pool->mp_table, 0, MEM2_MP_TABLE_MAX * sizeof(void*));
    }
    if (name != nullptr) {
        strncpy(pool->name, name, sizeof pool->name - 1);
        pool->name[sizeof pool->name - 1] = '\0';
    }
    pool->file = file;
    pool->line = line;
    pool->acct = acct;
    // A target below the first area would already be passed at birth, so it is raised to the
    // area's size. 0 stays 0 and means no target.
    if (target != 0 && target < size)
        target = size;
    mem2_pool_init(env, pool, size, area, shared, leak_reg, step, target, 0, kind, caller_buf != nullptr ? 1 : 0,
                   0);
    // Other pools of kind 1 get their key later, from pool_malloc, which registers when it finds
    // none.
    if (caller_buf == nullptr && kind == 1)
        mem2_pool_rmda_mr_reg(pool);
    // Must come after mem2_pool_init, which derives leak_checked from the registry; the share
    // pool's settings then replace it.
    if (g_share_pool != nullptr) {
        pool->leak_checked = g_share_pool->leak_checked;
        pool->magic_checked = g_share_pool->magic_checked;
    }
    pool->owner_tid = static_cast<int32_t>(syscall(SYS_gettid));
    // Linked last, so that whoever walks the list under the mutex sees a finished pool.
    if (g_mem2_pool_sys_inited) {
        os_mutex2_enter(&g_mem2_sys_mutex);
        pool->prev = g_mem2_pool_lst.tail;
        pool->next = nullptr;
        if (g_mem2_pool_lst.tail != nullptr)
            g_mem2_pool_lst.tail->next = pool;
        else
            g_mem2_pool_lst.head = pool;
        g_mem2_pool_lst.tail = pool;
        g_mem2_pool_lst.count++;
        os_mutex2_exit(&g_mem2_sys_mutex);
    }
    return pool;
}

// ext is the start of a system block whose record is followed by area_size usable bytes. The
// caller holds the mutex where one is needed. extra marks the area for return to the system as
// soon as it is wholly free.
void mem2_put_extend_blk(void* env, mem2_pool* pool, mem2_ext* ext, uint64_t area_size, int32_t acct_flag,
                         int32_t extra)
{
    // Wipes the old list links too, so a caller moving a kept chain must read next beforehand. The
    // cleared borrowed byte makes free_list_entry return the block to the system.
    memset(ext, 0, sizeof *ext);
    ext->size = static_cast<int64_t>(area_size);
    ext->region_key = pool->region_key;
    list_append(pool, ext);
    mem3_tlsf_add_eblk(env, pool->tlsf, reinterpret_cast<uint8_t*>(ext) + MEM2_BLK_SIZE, area_size, extra);
    grow_total(pool, area_size);
    pool->area_total += area_size;
    pool->n_extend++;
    raise_peak(pool);
    if (acct_flag)
        accounting(pool, static_cast<int64_t>(area_size));
}

// Adds one area with room for needed bytes and returns 0, or returns -1 and leaves the pool as it
// was. It does not allocate the block; the caller tries again.
int32_t mem2_extend_if_necessary(void* env, mem2_pool* pool, uint64_t needed, const char* file, int32_t line)
{
    if (pool->extend_size == 0 || needed == 0)
        return -1;
    // Each extension aims at twice the newest list entry, or twice the whole pool when the list is
    // empty, within the doubling cap and never below the pool's step.
    uint64_t base = pool->ext_tail != nullptr ? static_cast<uint64_t>(pool->ext_tail->size) : pool->total_size;
    uint64_t s = 2 * base;
    if (s > MEM2_MAX_EXT_DOUBLING)
        s = MEM2_MAX_EXT_DOUBLING;
    if (s < pool->extend_size)
        s = pool->extend_size;
    // The request always wins over the cap. The margin is 4096 plus a part that grows with the
    // length: for 100000 the highest bit is 16, so 2048 - 1 is added and r is 106143.
    uint64_t r = needed + 4096 + (1ULL << (high_bit(needed) >= 5 ? high_bit(needed) - 5 : 0)) - 1;
    if (s < r)
        s = r;
    // Below the limit the size becomes a power of two, so 106143 would become 131072; larger sizes
    // are kept as computed.
    if (s < MEM2_POW2_EXT_LIMIT)
        s = round_pow2(s);
    int32_t extra = 0;
    // Passing the target is refused only for a global share pool in extend mode. Others may pass
    // it, but the area is marked extra and is given back once empty.
    if (pool->size_target != 0 && pool->total_size + s + MEM2_BLK_SIZE > pool->size_target) {
        if (pool->global_share && pool->extend_mode)
            return -1;
        extra = 1;
    }
    uint64_t sys = s + MEM2_BLK_SIZE;
    if (sys > MEM2_MAX_SYS_BLOCK)
        return -1;
    auto* ext = static_cast<mem2_ext*>(os_malloc(sys));
    if (ext == nullptr)
        return -1;
    if (pool->region_key != nullptr && global_mem_hook.region_reg != nullptr)
        global_mem_hook.region_reg(ext, sys);
    // mem2_pool_extended walks the list under the mutex even when the pool is not marked shared,
    // so linking takes the mutex in that case too.
    bool take = !pool->is_shared; /* a locked pool's caller holds the mutex */
    if (take)
        os_mutex2_enter(&pool->mutex);
    mem2_put_extend_blk(env, pool, ext, s, 1, extra);
    if (take)
        os_mutex2_exit(&pool->mutex);
    return 0;
}

} // extern "C"

namespace {

/* The worker of mem2_malloc_low for a pool: every case. */
[[gnu::noinline]] void* pool_malloc(void* env, mem2_pool* pool, uint64_t n, const char* file, int32_t line,
                                    void* leak_arg)
{
    // The four bytes more are room for the guard word behind the caller's data.
    uint64_t needed = n + MEM2_BLK_SIZE + (pool->magic_checked ? 4 : 0);
    lock_if_shared(env, pool);
    if (pool->kind == 1 && pool->region_key == nullptr)
        mem2_pool_rmda_mr_reg(pool);

    auto* h = reinterpret_cast<mem2_blk*>(rvi::mem::tlsf::tlsf_malloc(pool->tlsf, needed));
    if (h != nullptr) {
        // The allocator may return more than was asked. reserved counts the real block size and
        // req_bytes the request, and both are kept in the header so that the free can subtract the
        // same numbers.
        uint64_t bs = rvi::mem::tlsf::bsize(reinterpret_cast<uint8_t*>(h));
        pool->reserved += bs;
        pool->req_bytes += n;
        if (!checks_or_leaks(pool)) {
            plain_header(h, bs, pool, n);
            pool->n_alloc++;
            unlock_if_shared(pool);
            return data_of(h);
        }
        memset(h, 0, sizeof *h);
        h->total_size = static_cast<int64_t>(bs);
        h->region_key = pool->region_key;
    } else {
        int32_t ext = mem2_extend_if_necessary(env, pool, needed + 100, file, line);
        // Released before the retry, which locks again. The retry starts from the beginning
        // because another thread may have used up the new area in between.
        unlock_if_shared(pool);
        if (ext == 0)
            return mem2_malloc_ex2(env, pool, n, file, line);
        // A pool in a caller's buffer does not borrow; its caller gets null.
        if (pool->caller_buf)
            return nullptr;
        // On success the mutex of a shared pool is held again, so this path joins the one above
        // for the last steps and the unlock.
        h = borrow(env, pool, n, needed, file, line);
        if (h == nullptr) {
            // The backup pool is the last resort, so its failure is reported instead of being
            // passed on.
            if (pool == g_bak_pool) {
                print_oom_pool(n, file, line, pool->name);
                return nullptr;
            }
            // The block handed out next belongs to the backup pool and names it in its header, so
            // its free goes there; this pool only remembers that it overflowed.
            pool->overflow = 1;
            return g_bak_pool != nullptr ? mem2_malloc_ex2(env, g_bak_pool, n, file, line) : nullptr;
        }
    }

    /* guards (level 1), the fill check (level 2) and the leak record */
    mem2_magic_leak_process(env, pool, pool->leak_reg, pool->magic_checked, pool->leak_checked, h,
                            static_cast<int64_t>(n), file, line, leak_arg);
    pool->n_alloc++;
    unlock_if_shared(pool);
    return data_of(h);
}

/* The common allocation, tried first: a block with the plain header (no
 * guards, fill check or leak record, no region registration pending) that
 * the allocator has at hand.  Null with nothing changed when any of that
 * does not hold; the caller then goes the general way, which decides
 * again under the lock.  Few live values, so no spills. */
inline void* pool_malloc_plain(void* env, mem2_pool* pool, uint64_t n)
{
    if (pool->magic_checked != 0 || (pool->kind == 1 && pool->region_key == nullptr)) [[unlikely]]
        return nullptr;
    lock_if_shared(env, pool);
    // Tested again under the lock, since the leak settings can be changed by mem2_pool_set_regsys.
    // No guard bytes are added, as such blocks have none.
    auto* h = reinterpret_cast<mem2_blk*>(
        checks_or_leaks(pool) ? nullptr : rvi::mem::tlsf::tlsf_malloc(pool->tlsf, n + MEM2_BLK_SIZE));
    if (h == nullptr) [[unlikely]] {
        unlock_if_shared(pool);
        return nullptr;
    }
    uint64_t bs = rvi::mem::tlsf::bsize(reinterpret_cast<uint8_t*>(h));
    pool->reserved += bs;
    pool->req_bytes += n;
    plain_header(h, bs, pool, n);
    pool->n_alloc++;
    unlock_if_shared(pool);
    return data_of(h);
}

/* mem2_malloc_ex2 for the callers in this file. */
inline void* malloc_ex2(void* env, mem2_pool* pool, uint64_t n, const char* file, int32_t line)
{
    if (pool == nullptr)
        return mem2_malloc_low(env, pool, n, file, line, nullptr);
    // The hard limit counts requested bytes, not block sizes: with a target of 1000 and 900 in
    // use, 100 bytes pass and 101 are refused.
    if (pool->hard_limit && pool->size_target != 0 && pool->req_bytes + n > pool->size_target)
        return nullptr;
    if (n == 0)
        return nullptr;
    // Null here only means that the short path did not fit; pool_malloc decides whether the
    // request really fails.
    if (void* d = pool_malloc_plain(env, pool, n))
        return d;
    return pool_malloc(env, pool, n, file, line, nullptr);
}

inline mem2_blk* header_of(void* data)
{
    return reinterpret_cast<mem2_blk*>(static_cast<uint8_t*>(data) - MEM2_BLK_SIZE);
}

/* Only a free block that spans an extra area goes back, at once. */
inline bool spans_extra_area(uint8_t* merged)
{
    namespace t = rvi::mem::tlsf;
    // The mark bits are tested first, so spans_area runs only for blocks that carry both.
    return merged != nullptr && (t::area_word(merged) & 3) == 3 && t::spans_area(merged);
}

/* Gives back an extra area that the free just left wholly free. */
[[gnu::noinline]] void release_extra_area(mem2_pool* pool, uint8_t* merged)
{
    namespace t = rvi::mem::tlsf;
    // Steps back from the free block to the start of its area, and from there to the list record
    // that heads the system block.
    uint8_t* area = merged - MEM3_BLK_OVERHEAD;
    auto* ext = reinterpret_cast<mem2_ext*>(area - MEM2_BLK_SIZE);
    uint64_t size = static_cast<uint64_t>(ext->size);
    // The block has to leave the allocator's free lists before os_free, or a later request could
    // be served from returned memory. reserved needs no change, as the caller has already taken
    // the block off it.
    t::unlink_block(pool->tlsf, merged);
    rvi::mem::ext_list_unlink(pool, ext);
    shrink_total(pool, size);
    pool->area_total -= size;
    pool->n_extend--;
    accounting(pool, -static_cast<int64_t>(size));
    os_free(ext);
}

/* mem2_free_low's work. */
inline void free_low(void* env, mem2_pool* pool, mem2_blk* hdr, int64_t total_size)
{
    namespace t = rvi::mem::tlsf;
    // The block carries a key its pool does not have, so the key is released together with the
    // block.
    if (hdr->region_key != nullptr && pool->region_key == nullptr && global_mem_hook.region_dereg != nullptr)
        global_mem_hook.region_dereg(hdr->region_key);
    // From here on the header is the allocator's memory. That is why total_size arrives as a value
    // and hdr is not read again.
    uint8_t* merged = t::tlsf_free(pool->tlsf, hdr);
    pool->reserved -= static_cast<uint64_t>(total_size);
    if (spans_extra_area(merged)) [[unlikely]]
        release_extra_area(pool, merged);
}

/* The free of a block that lives in its pool's own areas. */
inline void free_in_pool(void* env, mem2_pool* pool, mem2_blk* h)
{
    // req_size is taken from the header before free_low gives the header away.
    lock_if_shared(env, pool);
    pool->req_bytes -= static_cast<uint64_t>(h->req_size);
    free_low(env, pool, h, h->total_size);
    pool->n_free++;
    unlock_if_shared(pool);
}

/* mem2_free_without_protect's work for every block: the guard check only
 * for blocks that carry guards (the check ignores the others anyway). */
[[gnu::noinline]] void free_block_rest(void* env, void* data)
{
    mem2_blk* h = header_of(data);
    if (h->guard != 0)
        mem2_magic_check2(env, data);
    mem2_pool* pool = h->pool;
    if (h->leak_rec != nullptr && g_mem2_hook.leak_remove != nullptr) {
        // A block without a pool was recorded in the share pool's registry by mem2_malloc_low, so
        // its record is removed there.
        mem2_pool* owner = pool != nullptr ? pool : g_share_pool;
        if (owner != nullptr)
            g_mem2_hook.leak_remove(owner->leak_reg, h->leak_rec, h->req_size, h->total_size, h->leak_id);
    }
    if (pool == nullptr) {
        if (h->region_key != nullptr && global_mem_hook.region_dereg != nullptr)
            global_mem_hook.region_dereg(h->region_key);
        if (h->pool != nullptr)
            zv_sys_halt("mem2_free local variable abnormal", -1);
        os_free(h);
        return;
    }
    if (h->borrowed) {
        auto* outer = reinterpret_cast<mem2_ext*>(reinterpret_cast<uint8_t*>(h) - MEM2_BLK_SIZE);
        // Copied first, since the header lies inside the area that is about to be freed.
        int64_t total = h->total_size;
        lock_if_shared(env, pool);
        rvi::mem::ext_list_unlink(pool, outer);
        shrink_total(pool, static_cast<uint64_t>(total));
        pool->reserved -= static_cast<uint64_t>(total);
        pool->req_bytes -= static_cast<uint64_t>(h->req_size);
        pool->n_borrow--;
        pool->n_free++;
        // Unlocked before the area is freed, because freeing into a share pool may take that
        // pool's mutex.
        unlock_if_shared(pool);
        accounting(pool, -total);
        free_borrowed_area(env, outer);
        return;
    }
    free_in_pool(env, pool, h);
}

/* A pool block without guards, leak record or borrowed area, the common
 * case, is freed here; everything else goes the general way. */
inline void free_block(void* env, void* data)
{
    mem2_blk* h = header_of(data);
    mem2_pool* pool = h->pool;
    // Each of these cases needs work beyond returning the block to the allocator, and a block
    // without a pool has no allocator to return to.
    if (h->guard != 0 || h->leak_rec != nullptr || pool == nullptr || h->borrowed) [[unlikely]] {
        free_block_rest(env, data);
        return;
    }
    free_in_pool(env, pool, h);
}
} // namespace

extern "C" {

// Without a pool the block comes straight from the system with a header and room for a guard word.
// Such blocks always get guards, and a leak record when the share pool has a registry.
void* mem2_malloc_low(void* env, mem2_pool* pool, uint64_t n, const char* file, int32_t line, void* leak_arg)
{
    if (n == 0)
        return nullptr;
    if (pool == nullptr) {
        /* Block sizes are 32-bit quantities for the callers: a length whose
         * block would not fit fails rather than wrapping. */
        uint64_t total = n + MEM2_BLK_SIZE + 4;
        auto* h = n <= UINT32_MAX - MEM2_BLK_SIZE - 4 ? static_cast<mem2_blk*>(os_malloc(total)) : nullptr;
        if (h == nullptr) {
            aq_fprintf_inner(stderr,
                             "mem_malloc_ex2(%d) out of memory!, fail to allocate memory from OS. file: %s "
                             "line: %d \n",
                             static_cast<int>(n), file != nullptr ? file : "", line);
            aq_fprintf_inner(stderr, "out of memory, fail to allocate memory from OS\n");
            return nullptr;
        }
        memset(h, 0, sizeof *h);
        h->total_size = static_cast<int64_t>(total);
        void* reg = g_share_pool != nullptr ? g_share_pool->leak_reg : nullptr;
        mem2_magic_leak_process(env, nullptr, reg, 1, reg != nullptr, h, static_cast<int64_t>(n), file, line,
                                leak_arg);
        return data_of(h);
    }

    return pool_malloc(env, pool, n, file, line, leak_arg);
}

// The pointer returned here has no link word in front, so it is given back with
// mem2_free_without_protect and not with mem2_free.
void* mem2_malloc_ex2(void* env, mem2_pool* pool, uint64_t n, const char* file, int32_t line)
{
    return malloc_ex2(env, pool, n, file, line);
}

void* mem2_malloc_ex(void* env, mem2_pool* pool, uint32_t len, int32_t ignored, const char* file,
                     int32_t line)
{
    /* In 64 bits: a length near 4 GiB must fail, not wrap to a small block. */
    uint64_t b = ((static_cast<uint64_t>(len) + 7) & ~7ULL) + 8;
    /* With guard pages two pages more: the caller's bytes end at a page
     * that is made inaccessible. */
    bool guarded = guard_pages();
    // For a length of 10, b is 16 + 8 = 24; with guard pages of 4096 bytes 8216 are asked for. A
    // length of 0 still yields a valid pointer, since b is then 8.
    uint64_t ask = guarded ? b + 2ULL * static_cast<uint64_t>(g_mem2_page_size) : b;
    // The limit includes header and guard word, the same overhead that mem2_malloc_low allows for.
    if (ask + MEM2_BLK_SIZE + 4 > UINT32_MAX)
        return nullptr;
    auto* d = static_cast<uint8_t*>(malloc_ex2(env, pool, ask, file, line));
    if (d == nullptr)
        return nullptr;
    if (guarded) {
        mem2_blk* h = mem2_blk_get_ex(d);
        // Tells mem2_free that the page must be made accessible again before the block is freed.
        h->guard_page = 1;
        mem2_pool* owner = h->pool; /* a locked pool's table is changed under its lock */
        if (owner != nullptr)
            lock_if_shared(env, owner);
        void* p = mem2_protect(env, owner, d, b);
        if (owner != nullptr)
            unlock_if_shared(owner);
        return p;
    }
    void* self = d; /* the word before the caller's pointer leads back to D */
    memcpy(d, &self, sizeof self);
    return d + 8;
}

// Leaves req_bytes and n_free alone and takes no lock; a caller that needs them kept in step sees
// to it, as free_in_pool does.
void mem2_free_low(void* env, mem2_pool* pool, mem2_blk* hdr, int64_t total_size)
{
    free_low(env, pool, hdr, total_size);
}

int32_t mem2_free_without_protect(void* env, void* data)
{
    free_block(env, data);
    return 0;
}

// Takes pointers from mem2_malloc_ex only, because the eight bytes before p must lead to the data
// start. Null is ignored.
void mem2_free(void* env, void* p)
{
    if (p == nullptr)
        return;
    void* d;
    memcpy(&d, static_cast<uint8_t*>(p) - 8, sizeof d);
    mem2_blk* h = header_of(d);
    if (h->guard_page) [[unlikely]] {
        /* the block was asked for b + 2 pages: b finds the page again */
        uint64_t b = static_cast<uint64_t>(h->req_size) - 2ULL * static_cast<uint64_t>(g_mem2_page_size);
        // For a request of 8216 bytes with 4096-byte pages this gives back b = 24, the value
        // passed to mem2_protect.
        mem2_pool* owner = h->pool;
        if (owner != nullptr)
            lock_if_shared(env, owner);
        d = mem2_unprotect(env, p, b);
        if (owner != nullptr)
            unlock_if_shared(owner);
    }
    free_block(env, d);
}

// Always moves the data, even when shrinking. The new block is obtained first, so on failure p is
// untouched and still belongs to the caller; a null p makes it a plain allocation.
void* mem2_realloc_ex(void* env, mem2_pool* pool, void* p, uint32_t new_len, uint32_t old_len, const char* file,
                      int32_t line)
{
    void* np = mem2_malloc_ex(env, pool, new_len, 0, file, line);
    if (np == nullptr || p == nullptr)
        return np;
    // Copies the smaller length, so neither block is overrun; old_len must not exceed what p
    // really holds.
    memcpy(np, p, new_len < old_len ? new_len : old_len);
    mem2_free(env, p);
    return np;
}

static void pool_list_remove(mem2_pool* pool)
{
    if (!g_mem2_pool_sys_inited)
        return;
    os_mutex2_enter(&g_mem2_sys_mutex);
    // A pool that is alone in the list has two null links, so only the head tells it from one that
    // was never entered.
    bool linked = pool->prev != nullptr || pool->next != nullptr || g_mem2_pool_lst.head == pool;
    if (linked) {
        rvi::util::dlink_unlink(g_mem2_pool_lst.head, g_mem2_pool_lst.tail, pool);
        g_mem2_pool_lst.count--;
    }
    pool->prev = pool->next = nullptr;
    os_mutex2_exit(&g_mem2_sys_mutex);
}

// Takes the pool out of the process list first, so that list walkers no longer find it, then frees
// the areas and last the record. Always returns null, which the caller can store over its pointer.
mem2_pool* mem2_pool_destroy(void* env, mem2_pool* pool)
{
    if (pool == nullptr)
        return nullptr;
    pool_list_remove(pool);
    mem2_pool_mp_clear(pool);
    for (mem2_ext* e = pool->ext_head; e != nullptr;) {
        // Read before the entry is freed, since the link lies inside it.
        mem2_ext* next = e->next;
        free_list_entry(env, e);
        e = next;
    }
    pool->ext_head = pool->ext_tail = nullptr;
    os_mutex2_free(&pool->mutex);
    if (g_mem2_hook.pool_gone != nullptr)
        g_mem2_hook.pool_gone(pool->leak_reg, pool);
    /* a pool in a caller's buffer was charged to its session too */
    mem2_pool_adjust_sess_mem_used(pool, -static_cast<int64_t>(pool->total_size));
    if (!pool->caller_buf) {
        // Both values are copied because the record disappears with the block, yet the accounting
        // hook is called after the free.
        int64_t total = static_cast<int64_t>(pool->total_size);
        void* acct = pool->acct;
        os_free(pool);
        if (g_mem2_hook.accounting != nullptr)
            g_mem2_hook.accounting(acct, -total);
    }
    return nullptr;
}

void mem2_pool_clear_low(void* env, mem2_pool* pool)
{
    /* Borrowed and extra areas go; ordinary extensions are kept and put
     * back, unless the process-wide clear flag asks to drop them all. */
    mem2_pool_mp_clear(pool);
    // Kept extensions are chained through next in reverse: A, B, C become C, B, A, and they are
    // put back in that order.
    mem2_ext* keep = nullptr;
    for (mem2_ext* e = pool->ext_head; e != nullptr;) {
        mem2_ext* next = e->next;
        // Asked only for extensions, as a borrowed area holds a single block and no allocator
        // area.
        bool extra = !e->borrowed &&
                     mem3_tlsf_is_eblk_extra_share(reinterpret_cast<uint8_t*>(e) + MEM2_BLK_SIZE, 'e');
        if (e->borrowed || extra || g_mem2_pool_clear_flag) {
            free_list_entry(env, e);
        } else {
            e->next = keep;
            keep = e;
        }
        e = next;
    }
    mem2_pool_adjust_sess_mem_used(pool, -static_cast<int64_t>(pool->total_size));
    if (!pool->caller_buf)
        accounting(pool, -static_cast<int64_t>(pool->total_size));

    // Whatever must survive the zeroing below is copied out here. A field missing from this set
    // restarts at zero or at what mem2_pool_init gives it.
    void** mp_table = pool->mp_table;
    uint8_t kind = pool->kind, caller_buf = pool->caller_buf, spare = pool->spare;
    uint64_t org = pool->org_size, step = pool->extend_size, target = pool->size_target;
    void* reg = pool->leak_reg;
    uint8_t* buf = pool->buf;
    // The mutex is carried over as bytes to the same address instead of being destroyed and
    // created anew.
    os_mutex2 mutex = pool->mutex;
    char name[32];
    memcpy(name, pool->name, sizeof name);
    const char* file = pool->file;
    int32_t line = pool->line, tid = pool->owner_tid;
    void* acct = pool->acct;
    mem2_pool* prev = pool->prev;
    mem2_pool* next = pool->next;
    uint8_t magic = pool->magic_checked, gshare = pool->global_share;

    memset(static_cast<void*>(pool), 0, sizeof *pool);
    pool->mutex = mutex;
    memcpy(pool->name, name, sizeof name);
    pool->file = file;
    pool->line = line;
    pool->owner_tid = tid;
    pool->acct = acct;
    pool->prev = prev;
    pool->next = next;
    pool->magic_checked = magic;
    pool->global_share = gshare;
    pool->mp_table = mp_table;
    // The shared argument is 0, so is_shared is 0 afterwards; mem2_pool_set_shared turns it on
    // again.
    mem2_pool_init(env, pool, org, buf, 0, reg, step, target, spare, kind, caller_buf, 1);
    // Every block handed out before the clear is now void, so the host is told as it is at
    // destruction.
    if (g_mem2_hook.pool_gone != nullptr)
        g_mem2_hook.pool_gone(reg, pool);
    while (keep != nullptr) {
        // Saved first, because mem2_put_extend_blk zeroes the record.
        mem2_ext* next_keep = keep->next;
        mem2_put_extend_blk(env, pool, keep, static_cast<uint64_t>(keep->size), 0, 0);
        keep = next_keep;
    }
}

void mem2_pool_clear(void* env, mem2_pool* pool)
{
    if (pool != nullptr)
        mem2_pool_clear_low(env, pool);
}

mem2_blk* mem2_blk_get_ex(void* data) { return reinterpret_cast<mem2_blk*>(static_cast<uint8_t*>(data) - MEM2_BLK_SIZE); }

// For pointers from mem2_malloc_ex, whose preceding word leads to the data start.
mem2_blk* mem2_blk_get(void* p)
{
    void* d;
    memcpy(&d, static_cast<uint8_t*>(p) - 8, sizeof d);
    return mem2_blk_get_ex(d);
}

// Recognised by the first ten characters of the name, so a name such as SHARE POOL 2 counts as
// well. borrow relies on this, which makes the prefix more than a label.
int32_t mem2_pool_is_share_pool(mem2_pool* pool)
{
    return pool != nullptr && strncmp(pool->name, "SHARE POOL", 10) == 0 ? 1 : 0;
}
int32_t mem2_pool_is_global_share(mem2_pool* pool) { return pool->global_share; }
int32_t mem2_pool_is_overflow(mem2_pool* pool) { return pool->overflow; }
int32_t mem2_pool_is_shared(mem2_pool* pool) { return pool->is_shared; }
void mem2_pool_set_shared(mem2_pool* pool) { pool->is_shared = 1; }
int32_t mem2_pool_is_old_extend_mode(mem2_pool* pool) { return pool->extend_mode == 0 ? 1 : 0; }
int32_t mem2_pool_leak_checked(mem2_pool* pool) { return pool->leak_checked; }
int32_t mem2_pool_magic_checked(mem2_pool* pool) { return pool->magic_checked; }
uint64_t mem2_pool_size_get(mem2_pool* pool) { return pool->total_size; }
uint64_t mem2_pool_reserved_get(mem2_pool* pool) { return pool->reserved; }
const char* mem2_pool_get_name(mem2_pool* pool) { return pool == nullptr ? "NULL" : pool->name; }

// Affects later allocations only: existing blocks are freed according to the fields in their own
// headers.
void mem2_pool_set_check(mem2_pool* pool, int32_t leak, int32_t level)
{
    pool->leak_checked = static_cast<uint8_t>(leak);
    pool->magic_checked = static_cast<uint8_t>(level);
}

// Locks whether or not the pool is shared. A null registry also turns leak checking off, but
// setting a registry does not turn it on.
void mem2_pool_set_regsys(void* env, mem2_pool* pool, void* reg)
{
    pool_lock(env, pool);
    pool->leak_reg = reg;
    if (reg == nullptr)
        pool->leak_checked = 0;
    os_mutex2_exit(&pool->mutex);
}

// Borrowed areas are included in both figures, and either result pointer may be null.
void mem2_pool_extended(void* env, mem2_pool* pool, uint64_t* sum, uint32_t* count)
{
    pool_lock(env, pool);
    uint64_t s = 0;
    for (mem2_ext* e = pool->ext_head; e != nullptr; e = e->next)
        s += static_cast<uint64_t>(e->size);
    if (sum != nullptr)
        *sum = s;
    if (count != nullptr)
        *count = pool->extend_list_len;
    os_mutex2_exit(&pool->mutex);
}

// Judges by the block bytes in use plus a margin of 1024. With a target of 10000, 9000 reserved
// and a length of 500, the sum is 10524 and the excess 524. Without a target a pool is never full;
// a null pool always is.
int32_t mem2_pool_is_full(mem2_pool* pool, uint64_t len, uint64_t* excess)
{
    if (pool == nullptr)
        return 1;
    if (pool->size_target == 0)
        return 0;
    uint64_t want = pool->reserved + len + 1024;
    if (want <= pool->size_target)
        return 0;
    if (excess != nullptr)
        *excess = want - pool->size_target;
    return 1;
}

// Tells whether addr is the start of the original area or of an extension's area. It takes no
// lock, so the list must not change meanwhile.
int32_t mem2_check_first_addr(mem2_pool* pool, void* addr)
{
    if (addr == pool->buf)
        return 1;
    for (mem2_ext* e = pool->ext_head; e != nullptr; e = e->next)
        if (!e->borrowed && addr == reinterpret_cast<uint8_t*>(e) + MEM2_BLK_SIZE)
            return 1;
    return 0;
}

uint32_t mem2_pool_struct_size(void) { return MEM2_POOL_STRUCT_SIZE; }

mem2_pool_lst* mem2_pool_lst_get(void* env) { return &g_mem2_pool_lst; }

// To be held while walking the list from mem2_pool_lst_get. The switch must not change before the
// matching leave.
void mem2_pool_lst_enter(void* env)
{
    if (g_mem2_pool_sys_inited)
        os_mutex2_enter(&g_mem2_sys_mutex);
}

void mem2_pool_lst_leave(void* env)
{
    if (g_mem2_pool_sys_inited)
        os_mutex2_exit(&g_mem2_sys_mutex);
}

int32_t mem2_pool_get_thread_id(void) { return 0; }
void mem2_pool_set_thread_id(void) {}
int32_t mem2_pool_validate(void) { return 1; }
int32_t mem2_pool_validate_low(void) { return 1; }
int32_t mem2_pool_validate_low2(void) { return 1; }
int32_t mem_blk_validate(void) { return 1; }
int32_t mem2_protect_chk(void) { return 1; }
int32_t mem2_pool_protect_chk(void) { return 1; }
int32_t mem2_magic_check(void) { return 0; }

// Reads the fields without locking, so the figures of a pool in use need not belong to one moment.
void mem2_pool_print(mem2_pool* pool)
{
    if (pool == nullptr)
        return;
    FILE* f = stdout;
    aq_fprintf_inner(f, "mem2_pool information: (0x%llx\n", (unsigned long long)(uintptr_t)pool);
    aq_fprintf_inner(f, "buf = 0x%llx, buf_org = 0x%llx\n", (unsigned long long)(uintptr_t)pool->buf,
                     (unsigned long long)(uintptr_t)pool->buf_org);
    aq_fprintf_inner(f, "is_shared = %d, magic_checked = %d, leak_checked = %d\n", pool->is_shared,
                     pool->magic_checked, pool->leak_checked);
    aq_fprintf_inner(f, "org_size       = 0x%llx\n", (unsigned long long)pool->org_size);
    aq_fprintf_inner(f, "total_size     = 0x%llx\n", (unsigned long long)pool->total_size);
    aq_fprintf_inner(f, "reserved       = 0x%llx\n", (unsigned long long)pool->reserved);
    aq_fprintf_inner(f, "extend_size    = 0x%llx\n", (unsigned long long)pool->extend_size);
    aq_fprintf_inner(f, "size_target    = 0x%llx\n", (unsigned long long)pool->size_target);
    aq_fprintf_inner(f, "free_list =====> \n");
    aq_fprintf_inner(f, "extend_list_len = %d\n", pool->extend_list_len);
}

} // extern "C"

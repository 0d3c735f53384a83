/*
 * Hands out memory by moving an offset through a chain of blocks, the first of which also serves
 * as the heap's own header. When the current block is full, a larger one is linked behind it,
 * taken from a parent object, the pool layer, the system or a host buffer page, and each block's
 * flags record how it must be given back. Single allocations are not freed: memory returns by
 * cutting the heap back to an earlier mark, or with the whole heap. Guarded heaps frame each
 * allocation with check words that later calls verify, halting on damage. A mutex protects the
 * registry of heaps but not a heap itself, so threads sharing one must take turns.
 */
#include "mem/heap.h"

#include "mem/memobj.h"
#include "mem/share_pool.h"
#include "os/os_mem.h"
#include "util/aq_print.h"
#include "util/dlink.h"

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

// Data begins MEM_HEAP_BLK_HDR bytes into a block, so the structure must fill exactly that space.
static_assert(sizeof(mem_heap) == MEM_HEAP_BLK_HDR, "block header layout");
static_assert(offsetof(mem_heap, size) == 40 && offsetof(mem_heap, parent) == 72 &&
                  offsetof(mem_heap, total) == 104,
              "block header layout");

// Declared with C linkage in the header.
mem_heap_registry g_heap_info;

namespace {

inline uint64_t round8(uint64_t v) { return (v + 7) & ~7ULL; }

inline uint8_t* base(mem_heap* b) { return reinterpret_cast<uint8_t*>(b); }

// The word depends on bits 8 to 23 of the record's address. It must therefore be computed from the
// place where the record was written; a record copied elsewhere will usually fail the check.
inline uint32_t guard_word(const void* rec)
{
    return static_cast<uint32_t>(((reinterpret_cast<uintptr_t>(rec) >> 8) & 0xFFFF) + MEM_HEAP_GUARD_BASE);
}

/* Bytes a request of n takes in a guarded heap: guard, length, data, guard. */
inline uint64_t guarded_step(uint64_t n) { return (n + 19) & ~7ULL; }

[[noreturn]] void magic_halt(int line)
{
    aq_fprintf_inner(stderr, "Server MAGIC check error at file :%s line:%d\n", __FILE__, line);
    aq_fprintf_inner(stderr, "System Halt!\n");
    abort();
}

/* The fill-check record of the pool block holding a heap block, if any. */
void xcode_check(void* env, mem_heap* b)
{
    // System memory and host pages have no pool header in front, so mem2_blk_get must not be used
    // on them.
    if (b->xcode == nullptr || b->os_free || b->host_page)
        return;
    auto* p = base(b);
    mem2_blk* hdr = mem2_blk_get(p);
    if (mem2_xcode_process(env, hdr, b->xcode, reinterpret_cast<uint8_t*>(hdr) + hdr->total_size, 'C') != 0)
        zv_sys_halt("mem_heap_xcode check failed!", -1);
}

/* The guard check of every record of one block. */
void block_records_check(mem_heap* b)
{
    // Records lie end to end from start to top, so one pass over that range meets each of them; an
    // empty block has nothing to check.
    if (b->guard && b->top > b->start)
        mem_heap_check_magic(base(b) + b->start, b->top - b->start);
}

/* Notes where a block from a parent object came from. */
void note_origin(mem_heap* b, rt_memobj* parent)
{
    if (parent == nullptr || (parent->type != RT_MEMOBJ_POOL && parent->type != RT_MEMOBJ_DUAL))
        return;
    // A dual object may have cut the block from its own heap. Such a piece has no pool header of
    // its own to read.
    if (parent->type == RT_MEMOBJ_DUAL && parent->heap != nullptr && mem_heap_is_in_heap(parent->heap, b))
        return;
    mem2_blk* hdr = mem2_blk_get(b);
    if (hdr->pool == nullptr)
        return;
    if (hdr->pool == g_bak_pool)
        b->overflow = 1;
    if (!hdr->borrowed && mem3_tlsf_is_eblk_extra_share(hdr, 'p'))
        b->extra = 1;
    /* A fill-check record is kept only when it is whole now: later checks
     * then find what changed. */
    void* d;
    // The eight bytes before the block are read as a pointer, which is used only if
    // mem2_xcode_read leads from it back to this very header.
    memcpy(&d, base(b) - 8, sizeof d);
    if (hdr->pool->magic_checked >= 2 && mem2_xcode_read(d) == hdr) {
        void* rec = static_cast<uint8_t*>(d) + hdr->req_size + 4;
        if (mem2_xcode_process(nullptr, hdr, rec, reinterpret_cast<uint8_t*>(hdr) + hdr->total_size, 'C') == 0)
            b->xcode = rec;
    }
}

/* With guard pages every block is asked for two pages more, and the first
 * page boundary after its size is made inaccessible. */
using rvi::mem::guard_pages_on;

// Two pages are enough wherever the block starts: rounding its end up to a page boundary costs
// less than one page, and the protected page is the second. With 4096-byte pages, a block at
// 0x10100 of size 724 ends at 0x103D4, and its guard page runs from 0x11000 to 0x12000, inside the
// extended memory.
uint64_t with_guard_pages(uint64_t size) { return guard_pages_on() ? size + 2ULL * g_mem2_page_size : size; }

// Relies on b->size being the size without the two extra pages. protect_after and unprotect_after
// both compute the page here, so size must not change in between.
void* guard_page_of(mem_heap* b)
{
    uintptr_t pg = static_cast<uintptr_t>(g_mem2_page_size);
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(b) + b->size + pg - 1) & ~(pg - 1));
}

/* Whether a block is memory of the pool layer (mem_malloc_ex or a pool
 * object) or of os_malloc, rather than a piece of another heap. */
bool own_memory(mem_heap* b)
{
    rt_memobj* p = b->parent;
    if (b->os_free || p == nullptr || p->type == RT_MEMOBJ_POOL)
        return true;
    return p->type == RT_MEMOBJ_DUAL && !mem_heap_is_in_heap(p->heap, b);
}

/* The pool whose block holds a heap block (NULL for system memory). */
mem2_pool* holding_pool(mem_heap* b) { return b->os_free ? nullptr : mem2_blk_get(b)->pool; }

/* A page inside a pool's block is protected only when the pool's table can
 * find it again (a destroyed pool makes its pages accessible first); a
 * block of system memory is always freed on its own. */
/* Enters or leaves a page in the holding pool's protected-page table; a
 * shared pool's table changes under the pool's lock, as its own blocks'
 * guard pages do. */
int32_t mp_change(mem2_pool* pool, void* page, bool add)
{
    if (pool->is_shared)
        os_mutex2_enter(&pool->mutex);
    int32_t rc = 0;
    if (add)
        rc = mem2_mp_inc(pool, page);
    else
        mem2_mp_dec(pool, page);
    if (pool->is_shared)
        os_mutex2_exit(&pool->mutex);
    return rc;
}

void protect_after(mem_heap* b)
{
    if (!guard_pages_on() || b->host_page || !own_memory(b))
        return;
    void* page = guard_page_of(b);
    mem2_pool* pool = holding_pool(b);
    // The table entry is made before the page is protected, so a pool's page is not left protected
    // without being listed. If mprotect then fails, the entry is taken out again.
    if (pool != nullptr && mp_change(pool, page, true) < 0)
        return;
    if (mprotect(page, static_cast<size_t>(g_mem2_page_size), PROT_NONE) == 0)
        b->protect = 1;
    else if (pool != nullptr)
        mp_change(pool, page, false);
}

void unprotect_after(mem_heap* b)
{
    if (!b->protect)
        return;
    void* page = guard_page_of(b);
    // Access is restored before the memory goes back, since its next user would otherwise fault on
    // this page.
    mprotect(page, static_cast<size_t>(g_mem2_page_size), PROT_READ | PROT_WRITE);
    if (mem2_pool* pool = holding_pool(b))
        mp_change(pool, page, false);
    b->protect = 0;
}

// Offsets count from the block's own start, and size includes the header. last equal to top means
// that no newest guarded record is known, which is the state of an empty block.
void header_init(mem_heap* b, uint32_t size, int32_t zero_fill, int32_t guard)
{
    memset(b, 0, sizeof *b);
    b->size = size;
    b->top = b->last = b->start = MEM_HEAP_BLK_HDR;
    b->zero_fill = zero_fill ? 1 : 0;
    b->guard = guard ? 1 : 0;
}

/* A host buffer page as a block of the given size. */
mem_heap* host_page_block(void* env, uint32_t size, int32_t zero_fill, int32_t guard)
{
    if (g_mem2_hook.buf_page_get == nullptr || size < MEM_HEAP_BLK_HDR)
        return nullptr;
    uint32_t ps = g_buf_page_size;
    auto* b = static_cast<mem_heap*>(g_mem2_hook.buf_page_get(env, &g_buf_page_size, ps, ps - 16));
    if (b == nullptr)
        return nullptr;
    header_init(b, size, zero_fill, guard);
    b->host_page = 1;
    if (zero_fill)
        memset(base(b) + MEM_HEAP_BLK_HDR, 0, size - MEM_HEAP_BLK_HDR);
    return b;
}

/* Gives one block's memory back to where it came from. */
void release_memory(void* env, mem_heap* b, rt_memobj* parent)
{
    // The order of the tests matters: a host page goes back through its hook alone, and system
    // memory has no parent, so os_free must be tested before a null parent sends the block to
    // mem_free. A parent without a free function keeps the memory.
    if (b->host_page) {
        if (g_mem2_hook.buf_page_free != nullptr)
            g_mem2_hook.buf_page_free(env, b, 1);
        return;
    }
    unprotect_after(b);
    if (b->os_free)
        os_free(b);
    else if (parent == nullptr)
        mem_free(env, b);
    else if (parent->free != nullptr)
        parent->free(env, parent->target, b);
}

void unlink_block(mem_heap* heap, mem_heap* b)
{
    if (b->older != nullptr)
        b->older->newer = b->newer;
    if (b->newer != nullptr)
        b->newer->older = b->older;
    // Only current needs to move. oldest stays valid because mem_heap_block_free refuses the first
    // block.
    if (heap->current == b)
        heap->current = b->older;
    b->older = b->newer = nullptr;
}

// Does nothing before the mutex exists or after it is freed, so heaps can be created and freed
// outside the registry's lifetime.
void registry_lock()
{
    if (g_heap_info.created)
        os_mutex2_enter(&g_heap_info.mutex);
}

void registry_unlock()
{
    if (g_heap_info.created)
        os_mutex2_exit(&g_heap_info.mutex);
}

} // namespace

extern "C" {

// Sizes follow the series 212, 724, 1748 and so on, with a 120-byte header included. A length of
// 500 rounds to 504 and needs 624, which fits 724; a length of 700 rounds to 704 and needs 824, so
// it takes 1748.
uint32_t mem_heap_calc_block_size(uint32_t len)
{
    uint64_t b = round8(len);
    uint64_t s = b + MEM_HEAP_BLK_HDR;
    // From 1 GiB upward the exact size is used instead of the series. A result of 0 tells the
    // callers that the size does not fit 32 bits.
    if (s >= (1ULL << 30))
        return s > UINT32_MAX ? 0 : static_cast<uint32_t>(s);
    uint64_t p = 1;
    while (p < s)
        p <<= 1;
    uint64_t size;
    if (b + 420 < p)
        size = p - 300;
    else if (p > 300)
        size = 2 * p - 300;
    else
        size = 212;
    /* The smallest size holds only 92 bytes: a longer first request takes
     * the next size of the series (each 300 short of a power of two). */
    while (size < s)
        size = 2 * (size + 300) - 300;
    return static_cast<uint32_t>(size);
}

mem_heap* mem_heap_block_init_low(void* buf, uint32_t len, int32_t zero_fill, int32_t guard)
{
    if (buf == nullptr || len < MEM_HEAP_BLK_HDR + 9)
        return nullptr;
    auto* b = reinterpret_cast<mem_heap*>((reinterpret_cast<uintptr_t>(buf) + 7) & ~uintptr_t(7));
    // Nine bytes are held back because aligning the start may skip up to seven. A buffer of 1000
    // gives a size of 984, which ends at byte 991 at the latest.
    uint32_t size = (len - 9) & ~7U;
    if (size < MEM_HEAP_BLK_HDR)
        return nullptr;
    header_init(b, size, zero_fill, guard);
    b->caller_buf = 1;
    if (zero_fill)
        memset(base(b) + MEM_HEAP_BLK_HDR, 0, size - MEM_HEAP_BLK_HDR);
    return b;
}

mem_heap* mem_heap_block_create_low(void* env, rt_memobj* parent, uint32_t len, const char* file, int32_t line,
                                    int32_t zero_fill, int32_t guard)
{
    uint32_t size = mem_heap_calc_block_size(len);
    if (size == 0)
        return nullptr;
    uint64_t want = with_guard_pages(size);
    // The allocators take a 32-bit length, so a size pushed past it by the guard pages must be
    // refused, not cut.
    if (want > UINT32_MAX)
        return nullptr;
    void* p = parent != nullptr ? parent->alloc(env, parent->target, static_cast<uint32_t>(want), file, line)
                                : mem_malloc_ex(env, static_cast<uint32_t>(want), file, line);
    if (p == nullptr)
        return nullptr;
    auto* b = static_cast<mem_heap*>(p);
    // The header records size and not want, which leaves the extra pages outside the usable range.
    // It must come before the other settings because it clears the whole header.
    header_init(b, size, zero_fill, guard);
    // note_origin and protect_after need the parent in place: own_memory reads it to decide
    // whether a guard page may be set.
    b->parent = parent;
    if (zero_fill)
        memset(base(b) + MEM_HEAP_BLK_HDR, 0, size - MEM_HEAP_BLK_HDR);
    note_origin(b, parent);
    protect_after(b);
    return b;
}

mem_heap* mem_heap_block_create_low_from_os(void* env, void* ignored, uint32_t len, const char* file,
                                            int32_t ignored2, int32_t zero_fill, int32_t guard)
{
    uint32_t size = mem_heap_calc_block_size(len);
    if (size == 0)
        return nullptr;
    auto* b = static_cast<mem_heap*>(os_malloc(with_guard_pages(size)));
    if (b == nullptr)
        return nullptr;
    header_init(b, size, zero_fill, guard);
    b->system = 1;
    // Set before protect_after, which would otherwise look for a pool header in front of system
    // memory.
    b->os_free = 1;
    if (zero_fill)
        memset(base(b) + MEM_HEAP_BLK_HDR, 0, size - MEM_HEAP_BLK_HDR);
    protect_after(b);
    return b;
}

mem_heap* mem_heap_create_block_from_memp(void* env, rt_memobj* parent, uint32_t len)
{
    return mem_heap_block_create_low(env, parent, len, __FILE__, __LINE__, 1, 0);
}

mem_heap* mem_heap_create_low2(void* env, void* acct, rt_memobj* parent, uint32_t len, void* buf,
                               const char* file, int32_t line, int32_t zero_fill, int32_t reg)
{
    // Guarding is settled once, at creation. Blocks added later inherit it from the heap, so all
    // blocks of one heap share the same record layout.
    int32_t guard = g_share_pool != nullptr ? g_share_pool->magic_checked : 0;
    mem_heap* heap;
    if (buf != nullptr) {
        if (len > 0) {
            heap = mem_heap_block_init_low(buf, len, zero_fill, guard);
            if (heap == nullptr)
                return nullptr;
        } else {
            /* An empty header: the first allocation adds a block. */
            heap = reinterpret_cast<mem_heap*>((reinterpret_cast<uintptr_t>(buf) + 7) & ~uintptr_t(7));
            header_init(heap, MEM_HEAP_BLK_HDR, zero_fill, guard);
            heap->caller_buf = 1;
        }
    } else {
        // A length of 64 needs 184 bytes with the header and so gets the smallest block, 212.
        if (len == 0)
            len = 64;
        heap = mem_heap_block_create_low(env, parent, len, file, line, zero_fill, guard);
        // A host page is the last resort when the ordinary allocation fails, and only if its
        // usable part is larger than a bare header.
        if (heap == nullptr && g_mem2_hook.buf_page_get != nullptr) {
            uint32_t ps = g_buf_page_size;
            if (ps > 24 + MEM_HEAP_BLK_HDR)
                heap = host_page_block(env, ps - 24, zero_fill, guard);
        }
        if (heap == nullptr)
            return nullptr;
    }
    heap->oldest = heap->current = heap;
    heap->n_blocks = 1;
    heap->total = heap->size;
    heap->acct = acct;
    heap->env = env;
    heap->mode = 0;
    // Memory lent by the caller is not charged to the account; mem_heap_free and mem_heap_set_stmt
    // leave it out as well.
    if (!heap->caller_buf)
        rvi::mem::heap_accounting(acct, static_cast<int64_t>(heap->size));
    if (reg)
        heap->node = mem_heap_reg(file, line, heap);
    return heap;
}

mem_heap* mem_heap_create_low(void* env, void* acct, rt_memobj* parent, uint32_t len, void* buf,
                              const char* file, int32_t line, int32_t zero_fill)
{
    return mem_heap_create_low2(env, acct, parent, len, buf, file, line, zero_fill, 1);
}

// Asks for twice the current block's size up to a limit, so the number of blocks grows slowly.
// After a 724-byte block the length is 1448, which mem_heap_calc_block_size turns into 1748. On
// failure the chain is left unchanged.
mem_heap* mem_heap_add_block_low(void* env, mem_heap* heap, uint32_t needed, const char* file, int32_t line)
{
    mem_heap* cur = heap->current;
    uint64_t c = 2ULL * cur->size;
    if (c > MEM_HEAP_MAX_BLOCK_STEP)
        c = MEM_HEAP_MAX_BLOCK_STEP;
    // A request larger than the doubled size sets the length itself. The size calculation adds
    // room for a header again, so the request fits in either case.
    if (c < needed)
        c = static_cast<uint64_t>(needed) + MEM_HEAP_BLK_HDR;
    if (c > UINT32_MAX)
        return nullptr;
    uint32_t len = static_cast<uint32_t>(c);
    uint64_t page_room = g_buf_page_size > 16 ? g_buf_page_size - 16 : 0;
    // A host page cannot be enlarged, so the request and a block header must both fit into it.
    bool page_fits = static_cast<uint64_t>(needed) + MEM_HEAP_BLK_HDR <= page_room;

    mem_heap* b = nullptr;
    if (heap->system) {
        b = mem_heap_block_create_low_from_os(env, nullptr, len, file, line, heap->zero_fill, heap->guard);
    } else if (heap->mode == 2 && page_fits) {
        b = host_page_block(env, static_cast<uint32_t>(page_room), heap->zero_fill, heap->guard);
    } else {
        b = mem_heap_block_create_low(env, heap->parent, len, file, line, heap->zero_fill, heap->guard);
        if (b == nullptr && (heap->mode == 1 || heap->mode == 2) && page_fits)
            b = host_page_block(env, static_cast<uint32_t>(page_room), heap->zero_fill, heap->guard);
    }
    if (b == nullptr)
        return nullptr;
    if (heap->system && !b->host_page) {
        b->system = 1;
        b->os_free = 1;
    }
    b->older = cur;
    b->newer = nullptr;
    cur->newer = b;
    heap->current = b;
    heap->total += b->size;
    heap->n_blocks++;
    // These flags are only ever added, so the heap still shows them after the block that brought
    // them is freed.
    heap->overflow |= b->overflow;
    heap->extra |= b->extra;
    rvi::mem::heap_accounting(heap->acct, static_cast<int64_t>(b->size));
    return b;
}

// Serves the request from the current block, adding a block if it does not fit. The result is null
// for a null heap, a negative length, a size over the limits, a full heap that may not grow, or
// failed growth. Memory is not cleared here: zero_fill heaps rely on blocks being cleared when
// made and when cut back.
void* mem_heap_alloc_low(void* env, mem_heap* heap, int32_t len, int32_t ignored, const char* file, int32_t line)
{
    if (heap == nullptr || len < 0)
        return nullptr;
    // A length of 0 is served as 1, so it still gets an address of its own.
    uint64_t n = len == 0 ? 1 : static_cast<uint64_t>(len);
    mem_heap* cur = heap->current;
    uint64_t step;
    if (heap->guard) {
        /* The newest record first: a write past it shows up now. */
        mem_heap* b = cur;
        // A block just added holds no record yet, so the newest one lies in the block before it.
        if (b->last >= b->top && b->older != nullptr)
            b = b->older;
        if (b->last < b->top) {
            xcode_check(env, b);
            const uint8_t* rec = base(b) + b->last;
            uint32_t rlen;
            memcpy(&rlen, rec + 4, sizeof rlen);
            mem_heap_check_magic(rec, guarded_step(rlen));
        }
        if (n > MEM_HEAP_GUARDED_MAX)
            return nullptr;
        step = guarded_step(n);
    } else {
        step = round8(n);
    }
    if (cur->top + step > MEM_HEAP_TOP_LIMIT)
        return nullptr;
    if (cur->top + step > cur->size) {
        if (heap->no_grow)
            return nullptr;
        // The new block starts empty and is large enough for step, so no second test is needed.
        cur = mem_heap_add_block_low(env, heap, static_cast<uint32_t>(step), file, line);
        if (cur == nullptr)
            return nullptr;
    }
    uint8_t* p = base(cur) + cur->top;
    if (heap->guard) {
        // last must take the old top before top moves on; the next allocation finds this record
        // through it.
        cur->last = cur->top;
        p = static_cast<uint8_t*>(mem_heap_make_magic(p, static_cast<uint32_t>(n)));
    }
    cur->top += static_cast<uint32_t>(step);
    return p;
}

char* mem_heap_strdup(void* env, mem_heap* heap, const char* s)
{
    if (s == nullptr)
        return nullptr;
    size_t n = strlen(s) + 1;
    // mem_heap_alloc_low takes a signed 32-bit length, which a longer string would overflow.
    if (n > INT32_MAX)
        return nullptr;
    auto* d = static_cast<char*>(mem_heap_alloc_low(env, heap, static_cast<int32_t>(n), 0, __FILE__, __LINE__));
    if (d != nullptr)
        memcpy(d, s, n);
    return d;
}

// The result serves as a mark for mem_heap_free_heap_top_low: what is allocated after this call
// can be released together.
void* mem_heap_get_heap_top(mem_heap* heap)
{
    mem_heap* cur = heap->current;
    return base(cur) + cur->top;
}

// Cuts the heap back to a mark and returns the bytes released, counting whole sizes for freed
// blocks and only the used part for the block that stays. In a guarded heap the mark must be a
// record boundary, as mem_heap_get_heap_top gives it. A pointer returned by an allocation lies 8
// bytes past its record and would fail the check.
uint64_t mem_heap_free_heap_top_low(void* env, mem_heap* heap, void* mark)
{
    if (heap == nullptr)
        return 0;
    auto* m = static_cast<uint8_t*>(mark);
    // The upper bound is inclusive because a mark taken at the top of a block stays valid after a
    // newer block is added.
    auto contains = [m](mem_heap* b) { return m >= base(b) + b->start && m <= base(b) + b->top; };
    /* A mark that lies in none of the blocks would free the whole chain. */
    mem_heap* keep = heap->current;
    while (keep != nullptr && !contains(keep))
        keep = keep->older;
    if (keep == nullptr)
        return 0;

    uint64_t released = 0;
    while (heap->current != keep) {
        mem_heap* b = heap->current;
        xcode_check(env, b);
        block_records_check(b);
        released += b->size;
        mem_heap_block_free(env, heap, b);
    }
    uint32_t off = static_cast<uint32_t>(m - base(keep));
    if (keep->guard) {
        if (keep->top > off)
            mem_heap_check_magic(m, keep->top - off);
        // The record before the mark is not searched for. With last equal to top, the next
        // allocation looks into the older block, if there is one.
        keep->last = off;
    }
    uint32_t freed_bytes = keep->top - off;
    keep->top = off;
    // An added block left empty is freed at once, and current moves back to the block before it.
    // The first block stays even when empty.
    if (keep != heap && off == keep->start) {
        released += keep->size;
        mem_heap_block_free(env, heap, keep);
        return released;
    }
    // Later allocations from a zero_fill heap expect cleared memory, so the released part is wiped
    // here.
    if (keep->zero_fill && freed_bytes > 0)
        memset(m, 0, freed_bytes);
    return released + freed_bytes;
}

uint64_t mem_heap_free_heap_top(void* env, mem_heap* heap, void* mark)
{
    return mem_heap_free_heap_top_low(env, heap, mark);
}

void mem_heap_empty(void* env, mem_heap* heap)
{
    // The start of the first block is used as the mark, so every added block is freed and the
    // first one becomes empty.
    if (heap != nullptr)
        mem_heap_free_heap_top_low(env, heap, base(heap) + heap->start);
}

void mem_heap_block_free(void* env, mem_heap* heap, mem_heap* block)
{
    if (block == heap)
        return; /* the first block goes only with the heap */
    unlink_block(heap, block);
    heap->n_blocks--;
    heap->total -= block->size;
    // The checks must run while the memory is still owned; after release_memory the block may not
    // be read.
    if (block->guard) {
        xcode_check(env, block);
        block_records_check(block);
    }
    rvi::mem::heap_accounting(heap->acct, -static_cast<int64_t>(block->size));
    release_memory(env, block, heap->parent);
}

void mem_heap_free(void* env, mem_heap* heap)
{
    if (heap == nullptr)
        return;
    // The heap leaves the registry before its blocks go, so that mem_heap_list_check does not walk
    // a heap being taken apart.
    if (heap->node != nullptr)
        mem_heap_unreg(heap);
    // Each call unlinks the newest block and moves current one step back, until only the first
    // block is left.
    while (heap->current != heap)
        mem_heap_block_free(env, heap, heap->current);
    if (heap->guard) {
        xcode_check(env, heap);
        block_records_check(heap);
    }
    if (heap->caller_buf)
        return;
    rvi::mem::heap_accounting(heap->acct, -static_cast<int64_t>(heap->size));
    // The header lies in the memory freed here, so neither heap nor its fields may be used
    // afterwards.
    release_memory(env, heap, heap->parent);
}

int32_t mem_heap_mem_overflow(mem_heap* heap) { return heap->overflow; }

// Only the range from start up to top counts. Block headers and space not yet handed out are
// treated as outside.
int32_t mem_heap_is_in_heap(mem_heap* heap, const void* addr)
{
    auto* a = static_cast<const uint8_t*>(addr);
    for (mem_heap* b = heap->current; b != nullptr; b = b->older)
        if (a >= base(b) + b->start && a < base(b) + b->top)
            return 1;
    return 0;
}

// Cuts the total to 32 bits; mem_heap_get_size2 returns it whole.
uint32_t mem_heap_get_size(mem_heap* heap) { return static_cast<uint32_t>(heap->total); }

uint64_t mem_heap_get_size2(mem_heap* heap) { return heap->total; }

// top counts from the start of the block, so each block's header is part of the result and an
// empty heap does not give 0.
uint64_t mem_heap_get_used(mem_heap* heap)
{
    uint64_t used = 0;
    for (mem_heap* b = heap->current; b != nullptr; b = b->older)
        used += b->top;
    return used;
}

void* mem_heap_set_stmt(void* env, mem_heap* heap, void* acct)
{
    void* old = heap->acct;
    int64_t size = static_cast<int64_t>(heap->total - (heap->caller_buf ? heap->size : 0));
    if (acct != nullptr)
        rvi::mem::heap_accounting(acct, size);
    else if (old != nullptr)
        rvi::mem::heap_accounting(old, -size);
    heap->acct = acct;
    return old;
}

// Damage does not show in the result: the record check halts the process, so a return means that
// the records examined were intact.
int32_t mem_heap_validate(void* env, mem_heap* heap)
{
    if (heap != nullptr && heap->guard)
        for (mem_heap* b = heap->current; b != nullptr; b = b->older)
            block_records_check(b);
    return 1;
}

// For a length of 10 the record holds the guard in bytes 0 to 3, the length in 4 to 7, data in 8
// to 17 and the second guard in 18 to 21; the next record starts at 24. The second guard may be
// unaligned, hence memcpy.
void* mem_heap_make_magic(void* rec, uint32_t len)
{
    auto* r = static_cast<uint8_t*>(rec);
    uint32_t g = guard_word(r);
    memcpy(r, &g, 4);
    memcpy(r + 4, &len, 4);
    memcpy(r + 8 + len, &g, 4);
    return r + 8;
}

// start must be the beginning of a record and len must end at a record boundary, since each step
// to the next record is worked out from the stored length.
void mem_heap_check_magic(const void* start, uint64_t len)
{
    auto* r = static_cast<const uint8_t*>(start);
    const uint8_t* end = r + len;
    while (r < end) {
        uint32_t g = guard_word(r), g1, rlen, g2;
        if (end - r < 12)
            magic_halt(__LINE__);
        memcpy(&g1, r, 4);
        memcpy(&rlen, r + 4, 4);
        // The length is tested before it is used to find the second guard, so a damaged length
        // cannot lead the read past the range. The step is computed in 64 bits and does not wrap.
        if (g1 != g || guarded_step(rlen) > static_cast<uint64_t>(end - r))
            magic_halt(__LINE__);
        memcpy(&g2, r + 8 + rlen, 4);
        if (g2 != g)
            magic_halt(__LINE__);
        r += guarded_step(rlen);
    }
}

void mem_heap_block_check(mem_heap* heap)
{
    for (mem_heap* b = heap->current; b != nullptr; b = b->older) {
        xcode_check(heap->env, b);
        block_records_check(b);
    }
}

// Goes further than mem_heap_block_check for blocks taken straight from mem_malloc_ex without a
// guard page, whose pool record is checked too. It does not walk the heap's own guarded records.
void mem_heap_mem_blk_check(void* env, mem_heap* heap)
{
    if (heap == nullptr || !heap->guard)
        return;
    for (mem_heap* b = heap->current; b != nullptr; b = b->older) {
        xcode_check(env, b);
        if (b->os_free || b->caller_buf || b->host_page || b->parent != nullptr || b->protect)
            continue;
        void* d;
        memcpy(&d, base(b) - 8, sizeof d);
        mem2_magic_check2(env, d);
    }
}

// Lists blocks from oldest to newest. heap_used includes the block headers, so heap_free and
// heap_used add up to heap_size.
void mem_heap_info_show(mem_heap* heap)
{
    uint64_t free_bytes = 0, used = 0;
    int32_t i = 0;
    for (mem_heap* b = heap->oldest; b != nullptr; b = b->newer, ++i) {
        aq_fprintf_inner(stdout, "mem_blk info<%d>: blk_len = %d, blk_start = %d, blk_free = %d\n", i,
                         static_cast<int>(b->size), static_cast<int>(b->start), static_cast<int>(b->size - b->top));
        free_bytes += b->size - b->top;
        used += b->top;
    }
    aq_fprintf_inner(stdout, "heap_size = %d, blk_cnt = %d, heap_free = %d; heap_used = %d\n",
                     static_cast<int>(heap->total), static_cast<int>(heap->n_blocks), static_cast<int>(free_bytes),
                     static_cast<int>(used));
}

/* registry */

void mem_heap_lst_init(int32_t flag)
{
    if (!g_heap_info.created) {
        os_mutex2_create(&g_heap_info.mutex);
        g_heap_info.created = 1;
    }
    g_heap_info.head = g_heap_info.tail = nullptr;
    g_heap_info.count = 0;
    // Any flag other than 1 leaves registration off; heaps then work normally with a null node.
    g_heap_info.inited = flag == 1 ? 1 : 0;
}

void mem_heap_lst_deinit(void)
{
    g_heap_info.inited = 0;
    if (g_heap_info.created) {
        // The mark is cleared before the mutex is freed, so later calls of registry_lock pass it
        // by. Nodes still held by heaps are freed when mem_heap_unreg runs for them.
        g_heap_info.created = 0;
        os_mutex2_free(&g_heap_info.mutex);
    }
}

// Switches registration on again without touching the list, but only if the mutex exists.
void mem_heap_info_reinit(void) { g_heap_info.inited = g_heap_info.created ? 1 : 0; }

void mem_heap_info_deinit(void*) { g_heap_info.inited = 0; }

int32_t mem_heap_get_inited(void) { return g_heap_info.inited; }

mem_heap_node* mem_heap_reg(const char* file, int32_t line, mem_heap* heap)
{
    if (!g_heap_info.inited)
        return nullptr;
    auto* n = static_cast<mem_heap_node*>(os_malloc(sizeof(mem_heap_node)));
    if (n == nullptr)
        return nullptr;
    // Only the pointer is stored, so the file name must outlive the node; __FILE__ does.
    n->file = file;
    n->line = line;
    n->pad = 0;
    n->heap = heap;
    n->prev = nullptr;
    registry_lock();
    // New nodes go in at the head, which leaves the longest registered heap at the tail.
    n->next = g_heap_info.head;
    if (g_heap_info.head != nullptr)
        g_heap_info.head->prev = n;
    else
        g_heap_info.tail = n;
    g_heap_info.head = n;
    g_heap_info.count++;
    registry_unlock();
    return n;
}

void mem_heap_unreg(mem_heap* heap)
{
    mem_heap_node* n = heap->node;
    if (n == nullptr)
        return;
    registry_lock();
    // The node is unlinked under the lock but freed after it: once out of the list, no walk can
    // reach it.
    rvi::util::dlink_unlink(g_heap_info.head, g_heap_info.tail, n);
    g_heap_info.count--;
    registry_unlock();
    heap->node = nullptr;
    heap_node_free(n);
}

int32_t mem_heap_in_lst(mem_heap* heap) { return heap != nullptr && heap->node != nullptr ? 1 : 0; }

// Callers hold this lock around a walk with mem_heap_list_get_first and mem_heap_list_get_next,
// which take none themselves; a node could otherwise be freed between two steps.
void mem_heap_lst_enter(void) { registry_lock(); }

void mem_heap_lst_exit(void) { registry_unlock(); }

// Each output may be null if it is not wanted. At the end of the list the outputs keep their old
// values, so callers must test the returned node.
static mem_heap_node* node_out(mem_heap_node* n, const char** file, int32_t* line, mem_heap** heap)
{
    if (n != nullptr) {
        if (file != nullptr)
            *file = n->file;
        if (line != nullptr)
            *line = n->line;
        if (heap != nullptr)
            *heap = n->heap;
    }
    return n;
}

mem_heap_node* mem_heap_list_get_first(const char** file, int32_t* line, mem_heap** heap)
{
    // The walk starts at the tail and follows prev, giving the heaps in the order they were
    // registered.
    return node_out(g_heap_info.tail, file, line, heap);
}

mem_heap_node* mem_heap_list_get_next(mem_heap_node* node, const char** file, int32_t* line, mem_heap** heap)
{
    return node == nullptr ? nullptr : node_out(node->prev, file, line, heap);
}

void mem_heap_list_check(void)
{
    // The lock is held for the whole walk, so a registered heap cannot pass through mem_heap_unreg
    // and be freed while it is being checked.
    registry_lock();
    for (mem_heap_node* n = g_heap_info.tail; n != nullptr; n = n->prev)
        mem_heap_mem_blk_check(nullptr, n->heap);
    registry_unlock();
}

void heap_node_free(mem_heap_node* node) { os_free(node); }

int32_t mem_heap_check(void) { return 1; }

} // extern "C"

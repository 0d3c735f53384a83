// The store of handle records: records carved from mappings of the store's own, released ones
// kept per kind for reuse up to a bound, the memory of the rest given back to the system.

#include "rvi/rvi_handle.h"

#include "mem/ri_alloc.h"
#include "os/mutex.h"
#include "os/os_mem.h"
#include "rvi/rvi_hhead.h"

#include <stddef.h>
#include <string.h>

namespace {

// Records of a kind are carved from mappings ("slabs") of at least this size: one record each
// for the connection and LOB locator records (some 70 KB), dozens for the small kinds.
constexpr size_t kSlabBytes = 64 * 1024;
// Released records a kind keeps in memory for the next handles of the kind; a slab with no
// record in use beyond that gives its pages back.
constexpr size_t kKeptBytes = 4u << 20;
constexpr size_t kRecAlign = 64;

// One mapping of a kind's records.  Its slots are in use, kept (released, in kept_head's list,
// their memory as their release left it), or fresh: slots [fresh, slots) were never handed out
// since the mapping's pages were new or given back, and read as zeros.
struct Slab {
    char* base;
    size_t bytes;
    uint32_t slots;
    uint32_t live;
    uint32_t kept;
    uint32_t fresh;
    void* kept_head;
    Slab* prev;
    Slab* next;
    uint8_t list; // the Store list it is on (kNone when full)
};

enum : uint8_t { kKept, kIdle, kFresh, kCold, kLists, kNone = kLists };

// A kind's records.  Lists of slabs by what they offer: kKept those with records in use and some
// kept, kIdle those with none in use and some kept, kFresh those with records in use, none kept
// and fresh slots, kCold those with none in use and none kept (every slot fresh).  A slab with
// every slot in use is on none.  slabs[] is sorted by address: a released record finds its slab
// by a binary search.
struct Store {
    os_mutex2 lock;
    size_t size;   // record size; 0 until the kind's first record
    size_t stride; // bytes between records of a slab
    uint32_t per_slab;
    size_t kept;   // records kept over all slabs
    Slab* head[kLists];
    Slab** slabs;
    size_t n_slabs;
    size_t cap_slabs;
};

Store g_stores[RVI_HNDL_KIND_MAX + 1] = {
#define RVI_STORE                                                                                            \
    {                                                                                                        \
        {PTHREAD_MUTEX_INITIALIZER, 0, -1}, 0, 0, 0, 0, {nullptr, nullptr, nullptr, nullptr}, nullptr, 0, 0  \
    }
    RVI_STORE, RVI_STORE, RVI_STORE, RVI_STORE, RVI_STORE, RVI_STORE, RVI_STORE, RVI_STORE, RVI_STORE,
#undef RVI_STORE
};

void** link_of(void* rec)
{
    return reinterpret_cast<void**>(static_cast<char*>(rec) + sizeof(hhead));
}

// Whether spans are scratch areas of a record of size bytes: in ascending order, apart, each
// inside the record and past its header and the link after it.
bool spans_valid(size_t size, const rvi_hndl_span* spans, size_t n)
{
    size_t from = sizeof(hhead) + sizeof(void*);
    for (size_t i = 0; i < n; ++i) {
        const rvi_hndl_span& a = spans[i];
        if (a.len == 0 || a.off < from || a.off > size || a.len > size - a.off)
            return false;
        from = a.off + a.len;
    }
    return true;
}

// Clears the record but for its scratch areas (the whole record when they are no valid set).
// The tag is stored on its own, atomically: a call given a stale handle reads it at any time (a
// cancel starting as the record is cleared), and it is 0 already.
void clear_but(void* rec, size_t size, const rvi_hndl_span* spans, size_t n)
{
    hhead_bzero(rec);
    auto* p = static_cast<char*>(rec);
    if (n == 0 || spans == nullptr || !spans_valid(size, spans, n)) {
        rvi_hndl_clear(p + sizeof(hhead), size - sizeof(hhead));
        return;
    }
    size_t from = sizeof(hhead);
    for (size_t i = 0; i < n; ++i) {
        rvi_hndl_clear(p + from, spans[i].off - from);
        from = spans[i].off + spans[i].len;
    }
    rvi_hndl_clear(p + from, size - from);
}

bool store_kind(int32_t kind, size_t size)
{
    return kind >= RVI_HNDL_KIND_MIN && kind <= RVI_HNDL_KIND_MAX && size >= sizeof(hhead) + sizeof(void*);
}

// ---- the slab lists (under the store's lock) ----

void unlink_slab(Store& s, Slab* sl)
{
    if (sl->list == kNone)
        return;
    if (sl->prev != nullptr)
        sl->prev->next = sl->next;
    else
        s.head[sl->list] = sl->next;
    if (sl->next != nullptr)
        sl->next->prev = sl->prev;
    sl->prev = sl->next = nullptr;
    sl->list = kNone;
}

// Puts the slab on the list its counts call for.
void place(Store& s, Slab* sl)
{
    uint8_t want = kNone;
    if (sl->live == 0)
        want = sl->kept > 0 ? kIdle : kCold;
    else if (sl->kept > 0)
        want = kKept;
    else if (sl->fresh < sl->slots)
        want = kFresh;
    if (want == sl->list)
        return;
    unlink_slab(s, sl);
    if (want == kNone)
        return;
    sl->next = s.head[want];
    if (sl->next != nullptr)
        sl->next->prev = sl;
    s.head[want] = sl;
    sl->list = want;
}

// The slab holding rec, or null (a record of the system allocator).
Slab* slab_of(const Store& s, const void* rec)
{
    const char* p = static_cast<const char*>(rec);
    size_t lo = 0, hi = s.n_slabs;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const Slab* sl = s.slabs[mid];
        if (p < sl->base)
            hi = mid;
        else if (p >= sl->base + sl->bytes)
            lo = mid + 1;
        else
            return s.slabs[mid];
    }
    return nullptr;
}

// A new slab of the store's records, in slabs[] and on the cold list; null when memory is short.
Slab* add_slab(Store& s)
{
    if (s.n_slabs == s.cap_slabs) {
        const size_t cap = s.cap_slabs == 0 ? 16 : s.cap_slabs * 2;
        auto** grown = static_cast<Slab**>(ri_malloc(&rvi_mem_mgmt, cap * sizeof(Slab*), __FILE__, __LINE__));
        if (grown == nullptr)
            return nullptr;
        if (s.n_slabs > 0)
            memcpy(grown, s.slabs, s.n_slabs * sizeof(Slab*));
        ri_free(&rvi_mem_mgmt, s.slabs);
        s.slabs = grown;
        s.cap_slabs = cap;
    }
    auto* sl = static_cast<Slab*>(ri_malloc(&rvi_mem_mgmt, sizeof(Slab), __FILE__, __LINE__));
    if (sl == nullptr)
        return nullptr;
    const size_t bytes = s.per_slab * s.stride;
    sl->base = static_cast<char*>(os_mem_map_pages(bytes, &sl->bytes));
    if (sl->base == nullptr) {
        ri_free(&rvi_mem_mgmt, sl);
        return nullptr;
    }
    sl->slots = s.per_slab;
    sl->live = sl->kept = sl->fresh = 0;
    sl->kept_head = nullptr;
    sl->prev = sl->next = nullptr;
    sl->list = kNone;
    size_t at = s.n_slabs;
    while (at > 0 && s.slabs[at - 1]->base > sl->base) {
        s.slabs[at] = s.slabs[at - 1];
        --at;
    }
    s.slabs[at] = sl;
    ++s.n_slabs;
    place(s, sl);
    return sl;
}

// Gives the pages of a slab with no record in use back to the system.  Its addresses stay
// mapped: a stale handle into it reads zeros, a cleared tag, and is refused.
void give_back(Store& s, Slab* sl)
{
    s.kept -= sl->kept;
    sl->kept = 0;
    sl->kept_head = nullptr;
    sl->fresh = 0;
    os_mem_drop_pages(sl->base, sl->bytes);
    place(s, sl);
}

// Keeps the released records of the kind within kKeptBytes, giving back the pages of slabs
// that have none in use.
void trim(Store& s)
{
    while (s.kept * s.stride > kKeptBytes && s.head[kIdle] != nullptr)
        give_back(s, s.head[kIdle]);
}

// Whether the store holds records of size (set at the kind's first record; under its lock): a
// record of another size does not come from it.
bool sized(Store& s, size_t size)
{
    if (s.size == 0) {
        s.size = size;
        s.stride = (size + kRecAlign - 1) & ~(kRecAlign - 1);
        s.per_slab = s.stride >= kSlabBytes ? 1 : static_cast<uint32_t>(kSlabBytes / s.stride);
    }
    return s.size == size;
}

// Counts a record of the slab handed out (under the store's lock).  The leak checker of a
// sanitizer build looks into the slabs with records in use: they hold the handles' heap blocks.
void hand_out(Store& s, Slab* sl)
{
    if (sl->live++ == 0)
        os_mem_scan_pages(sl->base, sl->bytes, 1);
    place(s, sl);
}

// A released record of the kind and size, its link cleared (the rest as its release left it);
// null when the store has none.
void* take_kept(int32_t kind, size_t size)
{
    if (!store_kind(kind, size))
        return nullptr;
    Store& s = g_stores[kind];
    void* rec = nullptr;
    os_mutex2_enter(&s.lock);
    if (sized(s, size)) {
        Slab* sl = s.head[kKept] != nullptr ? s.head[kKept] : s.head[kIdle];
        if (sl != nullptr) {
            rec = sl->kept_head;
            sl->kept_head = *link_of(rec);
            --sl->kept;
            --s.kept;
            hand_out(s, sl);
        }
    }
    os_mutex2_exit(&s.lock);
    if (rec == nullptr)
        return nullptr;
    *link_of(rec) = nullptr;
    ri_add_to_mgmt(&rvi_mem_mgmt, rec, static_cast<int64_t>(size), __FILE__, __LINE__);
    return rec;
}

// A record fresh from the allocator is cleared whole: its scratch areas would otherwise hold
// whatever the process freed there before (another handle's or a host's secrets among it),
// which the record's own wiping at its release knows nothing of.  A slot of the kind's slabs
// never used since its pages were new or given back reads as zeros already; a record of no
// store (another size than the kind's) comes from the heap.
void* fresh(int32_t kind, size_t size)
{
    void* rec = nullptr;
    if (store_kind(kind, size)) {
        Store& s = g_stores[kind];
        os_mutex2_enter(&s.lock);
        if (sized(s, size)) {
            Slab* sl = s.head[kFresh] != nullptr ? s.head[kFresh] : s.head[kCold];
            if (sl == nullptr)
                sl = add_slab(s);
            if (sl != nullptr) {
                rec = sl->base + static_cast<size_t>(sl->fresh++) * s.stride;
                hand_out(s, sl);
            }
        }
        os_mutex2_exit(&s.lock);
    }
    if (rec != nullptr) {
        ri_add_to_mgmt(&rvi_mem_mgmt, rec, static_cast<int64_t>(size), __FILE__, __LINE__);
        return rec;
    }
    rec = ri_malloc(&rvi_mem_mgmt, size, __FILE__, __LINE__);
    if (rec != nullptr)
        rvi_hndl_clear(rec, size);
    return rec;
}

} // namespace

extern "C" {

void rvi_hndl_clear(void* p, size_t n)
{
    // Sixteen-byte stores, four a step: memset takes a string instruction for clears of a few
    // KiB and more, one byte a step to an instruction count, and the compiler is kept from
    // turning the loop back into that call by the empty statement that reads the pointer.  The
    // last bytes of a clear of 16 bytes and more are one store ending at its end, over bytes
    // already cleared: no call for a tail.
    typedef unsigned char v16 __attribute__((vector_size(16)));
    const v16 zero = {};
    auto* c = static_cast<unsigned char*>(p);
    const bool wide = n >= 16;
    for (; n >= 64; n -= 64, c += 64) {
        memcpy(c, &zero, 16);
        memcpy(c + 16, &zero, 16);
        memcpy(c + 32, &zero, 16);
        memcpy(c + 48, &zero, 16);
        __asm__ volatile("" : : "r"(c) : "memory");
    }
    for (; n >= 16; n -= 16, c += 16) {
        memcpy(c, &zero, 16);
        __asm__ volatile("" : : "r"(c) : "memory");
    }
    if (n == 0)
        return;
    if (wide) {
        memcpy(c + n - 16, &zero, 16);
    } else if (n >= 8) {
        memcpy(c, &zero, 8);
        memcpy(c + n - 8, &zero, 8);
    } else {
        for (size_t i = 0; i < n; ++i)
            c[i] = 0;
        __asm__ volatile("" : : "r"(c) : "memory");
    }
}

void* rvi_hndl_rec_alloc(int32_t kind, size_t size)
{
    return rvi_hndl_rec_alloc_keep(kind, size, nullptr, 0);
}

void* rvi_hndl_rec_alloc_keep(int32_t kind, size_t size, const rvi_hndl_span* spans, size_t n)
{
    void* rec = take_kept(kind, size);
    if (rec == nullptr)
        return fresh(kind, size);
    // A kept record is cleared at both ends (whole when it has no scratch areas): a call of
    // another thread that began before the release (a cancel, which waits for no call of the
    // statement) may still have written to it.
    clear_but(rec, size, spans, n);
    return rec;
}

void* rvi_hndl_rec_alloc_scratch(int32_t kind, size_t size)
{
    void* rec = take_kept(kind, size);
    return rec != nullptr ? rec : fresh(kind, size);
}

void rvi_hndl_rec_release(int32_t kind, void* rec, size_t size)
{
    rvi_hndl_rec_release_scratch(kind, rec, size, nullptr, 0);
}

void rvi_hndl_rec_release_scratch(int32_t kind, void* rec, size_t size, const rvi_hndl_span* spans, size_t n)
{
    if (rec == nullptr)
        return;
    if (!store_kind(kind, size)) {
        ri_free(&rvi_mem_mgmt, rec);
        return;
    }
    clear_but(rec, size, spans, n);
    Store& s = g_stores[kind];
    os_mutex2_enter(&s.lock);
    Slab* sl = s.size == size ? slab_of(s, rec) : nullptr;
    if (sl != nullptr) {
        *link_of(rec) = sl->kept_head;
        sl->kept_head = rec;
        ++sl->kept;
        if (--sl->live == 0)
            os_mem_scan_pages(sl->base, sl->bytes, 0);
        ++s.kept;
        place(s, sl);
        trim(s);
    }
    os_mutex2_exit(&s.lock);
    if (sl != nullptr)
        ri_remove_from_mgmt(&rvi_mem_mgmt, rec);
    else
        ri_free(&rvi_mem_mgmt, rec);
}

void rvi_hndl_fork_take(void)
{
    for (Store& s : g_stores)
        os_mutex2_enter(&s.lock);
}

void rvi_hndl_fork_give(void)
{
    for (Store& s : g_stores)
        os_mutex2_exit(&s.lock);
}

void rvi_hndl_rec_free_all(void)
{
    for (Store& s : g_stores) {
        os_mutex2_enter(&s.lock);
        // Slabs with a record in use stay (the application's handles, which unloading does not
        // free); the others are unmapped.
        size_t left = 0;
        for (size_t i = 0; i < s.n_slabs; ++i) {
            Slab* sl = s.slabs[i];
            if (sl->live > 0) {
                s.slabs[left++] = sl;
                continue;
            }
            s.kept -= sl->kept;
            unlink_slab(s, sl);
            os_mem_unmap_pages(sl->base, sl->bytes);
            ri_free(&rvi_mem_mgmt, sl);
        }
        s.n_slabs = left;
        if (left == 0) {
            ri_free(&rvi_mem_mgmt, s.slabs);
            s.slabs = nullptr;
            s.cap_slabs = 0;
            s.size = 0;
        }
        os_mutex2_exit(&s.lock);
    }
}

} // extern "C"

// The store of handle records: released records kept per kind for reuse.

#include "rvi/rvi_handle.h"

#include "mem/ri_alloc.h"
#include "os/mutex.h"
#include "rvi/rvi_hhead.h"

#include <stddef.h>
#include <string.h>

namespace {

// Released records of one kind, kept for reuse.  The first word of a kept record (its
// cleared tag) stays 0; the link lives right after it.
struct Store {
    os_mutex2 lock;
    size_t size;
    void* head;
};

Store g_stores[RVI_HNDL_KIND_MAX + 1] = {
#define RVI_STORE                                                                                            \
    {                                                                                                        \
        {PTHREAD_MUTEX_INITIALIZER, 0, -1}, 0, nullptr                                                       \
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
void clear_but(void* rec, size_t size, const rvi_hndl_span* spans, size_t n)
{
    auto* p = static_cast<char*>(rec);
    if (n == 0 || spans == nullptr || !spans_valid(size, spans, n)) {
        memset(p, 0, size);
        return;
    }
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
        memset(p + from, 0, spans[i].off - from);
        from = spans[i].off + spans[i].len;
    }
    memset(p + from, 0, size - from);
}

// A released record of the kind and size, its link cleared (the rest as its release left it);
// null when the store has none.
void* take_kept(int32_t kind, size_t size)
{
    if (kind < RVI_HNDL_KIND_MIN || kind > RVI_HNDL_KIND_MAX || size < sizeof(hhead) + sizeof(void*))
        return nullptr;
    void* rec = nullptr;
    Store& s = g_stores[kind];
    os_mutex2_enter(&s.lock);
    if (s.head != nullptr && s.size == size) {
        rec = s.head;
        s.head = *link_of(rec);
    }
    os_mutex2_exit(&s.lock);
    if (rec != nullptr)
        *link_of(rec) = nullptr;
    return rec;
}

// A record fresh from the allocator is cleared whole: its scratch areas would otherwise hold
// whatever the process freed there before (another handle's or a host's secrets among it),
// which the record's own wiping at its release knows nothing of.
void* fresh(size_t size)
{
    void* rec = ri_malloc(&rvi_mem_mgmt, size, __FILE__, __LINE__);
    if (rec != nullptr)
        memset(rec, 0, size);
    return rec;
}

} // namespace

extern "C" {

void* rvi_hndl_rec_alloc(int32_t kind, size_t size)
{
    return rvi_hndl_rec_alloc_keep(kind, size, nullptr, 0);
}

void* rvi_hndl_rec_alloc_keep(int32_t kind, size_t size, const rvi_hndl_span* spans, size_t n)
{
    void* rec = take_kept(kind, size);
    if (rec == nullptr)
        return fresh(size);
    // A kept record is cleared at both ends (whole when it has no scratch areas): a call of
    // another thread that began before the release (a cancel, which waits for no call of the
    // statement) may still have written to it.
    clear_but(rec, size, spans, n);
    return rec;
}

void* rvi_hndl_rec_alloc_scratch(int32_t kind, size_t size)
{
    void* rec = take_kept(kind, size);
    return rec != nullptr ? rec : fresh(size);
}

void rvi_hndl_rec_release(int32_t kind, void* rec, size_t size)
{
    rvi_hndl_rec_release_scratch(kind, rec, size, nullptr, 0);
}

void rvi_hndl_rec_release_scratch(int32_t kind, void* rec, size_t size, const rvi_hndl_span* spans, size_t n)
{
    if (rec == nullptr)
        return;
    if (kind < RVI_HNDL_KIND_MIN || kind > RVI_HNDL_KIND_MAX || size < sizeof(hhead) + sizeof(void*)) {
        ri_free(&rvi_mem_mgmt, rec);
        return;
    }
    clear_but(rec, size, spans, n);
    Store& s = g_stores[kind];
    os_mutex2_enter(&s.lock);
    if (s.head == nullptr)
        s.size = size;
    if (s.size == size) {
        *link_of(rec) = s.head;
        s.head = rec;
        rec = nullptr;
    }
    os_mutex2_exit(&s.lock);
    if (rec != nullptr)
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
        void* rec = s.head;
        s.head = nullptr;
        os_mutex2_exit(&s.lock);
        while (rec != nullptr) {
            void* next = *link_of(rec);
            ri_free(&rvi_mem_mgmt, rec);
            rec = next;
        }
    }
}

} // extern "C"

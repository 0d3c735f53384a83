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

// Clears the record but for its scratch area.  An area that is empty, does not lie inside the
// record or reaches into its header or the link after it is no scratch area: the tag and the
// link are always cleared.
void clear_but(void* rec, size_t size, size_t scratch_off, size_t scratch_len)
{
    auto* p = static_cast<char*>(rec);
    if (scratch_len == 0 || scratch_off < sizeof(hhead) + sizeof(void*) || scratch_off > size ||
        scratch_len > size - scratch_off) {
        memset(p, 0, size);
        return;
    }
    memset(p, 0, scratch_off);
    memset(p + scratch_off + scratch_len, 0, size - scratch_off - scratch_len);
}

} // namespace

extern "C" {

void* rvi_hndl_rec_alloc(int32_t kind, size_t size)
{
    return rvi_hndl_rec_alloc_scratch(kind, size, 0, 0);
}

void rvi_hndl_rec_release(int32_t kind, void* rec, size_t size)
{
    rvi_hndl_rec_release_scratch(kind, rec, size, 0, 0);
}

void* rvi_hndl_rec_alloc_scratch(int32_t kind, size_t size, size_t scratch_off, size_t scratch_len)
{
    void* rec = nullptr;
    if (kind >= RVI_HNDL_KIND_MIN && kind <= RVI_HNDL_KIND_MAX && size >= sizeof(hhead) + sizeof(void*)) {
        Store& s = g_stores[kind];
        os_mutex2_enter(&s.lock);
        if (s.head != nullptr && s.size == size) {
            rec = s.head;
            s.head = *link_of(rec);
        }
        os_mutex2_exit(&s.lock);
    }
    if (rec != nullptr) {
        clear_but(rec, size, scratch_off, scratch_len);
        return rec;
    }
    // A record fresh from the allocator is cleared whole: its scratch area would otherwise hold
    // whatever the process freed there before (another handle's or a host's secrets among it),
    // which the record's own wiping at its release knows nothing of.
    rec = ri_malloc(&rvi_mem_mgmt, size, __FILE__, __LINE__);
    if (rec != nullptr)
        memset(rec, 0, size);
    return rec;
}

void rvi_hndl_rec_release_scratch(int32_t kind, void* rec, size_t size, size_t scratch_off, size_t scratch_len)
{
    if (rec == nullptr)
        return;
    if (kind < RVI_HNDL_KIND_MIN || kind > RVI_HNDL_KIND_MAX || size < sizeof(hhead) + sizeof(void*)) {
        ri_free(&rvi_mem_mgmt, rec);
        return;
    }
    clear_but(rec, size, scratch_off, scratch_len);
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

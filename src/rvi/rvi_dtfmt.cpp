// Date-format holders: life cycle, parsing, and the connection's set of installed formats.

#include "rvi/rvi_dtfmt.h"

#include "calc/calc_var.h"
#include "calc/datefmt_model.h"
#include "mem/ri_alloc.h"
#include "os/atomic.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_module.h"

#include <string.h>

namespace {

// Room for the model of any 75-byte format in one block: the parse context, the model
// record and a node per element.
constexpr uint32_t kHeapLen = 4096;

// nls_formats slot of each kind.
constexpr int32_t kSlotOfKind[RVI_DTFMT_KINDS] = {0, 2, 1, 3, 4};

exec_env* mdl_env()
{
    return static_cast<exec_env*>(rvi_mdl_get_env());
}

// Publishes ref for kind (null: none) with its text, and hands back the reference it
// replaces for the caller to release outside the mutex.
rvi_dtfmt_ref* publish(rvi_con* con, int32_t kind, rvi_dtfmt_ref* ref, const char* text, size_t len)
{
    rvi_dtfmt_set* set = &con->dtfmt;
    os_mutex2_enter(&set->mutex);
    char* slot = con->nls_formats[kSlotOfKind[kind]];
    memcpy(slot, text, len);
    slot[len] = '\0';
    rvi_dtfmt_ref* old = set->cur[kind];
    set->cur[kind] = ref;
    __atomic_store_n(&set->gen, set->gen + 1, __ATOMIC_RELEASE);
    os_mutex2_exit(&set->mutex);
    return old;
}

// Parsed formats by text, shared by the whole process.  A server sends the same five formats
// at every login, and parsing them was two fifths of a login's instructions; an installed
// format never changes once published, so one parse of each distinct text serves every
// connection.  The key holds the one calc setting the parse reads (plain HH as HH24).  When
// every slot is taken the slots are replaced in turn; a replaced format lives on in the
// connections and contexts that still hold it.
constexpr int kCacheSlots = 16;

struct CacheEntry {
    rvi_dtfmt_ref* ref; // the cache's own reference; null when the slot is free
    int32_t hh24;
    uint32_t len;
    char text[RVI_DTFMT_TEXT_MAX];
};

struct FmtCache {
    os_mutex2 mutex;
    CacheEntry slot[kCacheSlots];
    int next; // the slot replaced next when all are taken
};

// Statically initialised: it works before start-up and after tear-down.
FmtCache g_cache = {{PTHREAD_MUTEX_INITIALIZER, 0, -1}, {}, 0};

CacheEntry* cache_match(const char* text, uint32_t len, int32_t hh24)
{
    for (CacheEntry& e : g_cache.slot)
        if (e.ref != nullptr && e.len == len && e.hh24 == hh24 && memcmp(e.text, text, len) == 0)
            return &e;
    return nullptr;
}

// A new reference to the cached format of the text, or null.
rvi_dtfmt_ref* cache_find(const char* text, uint32_t len, int32_t hh24)
{
    os_mutex2_enter(&g_cache.mutex);
    rvi_dtfmt_ref* ref = nullptr;
    if (const CacheEntry* e = cache_match(text, len, hh24); e != nullptr) {
        ref = e->ref;
        os_interlock_inc(&ref->refs);
    }
    os_mutex2_exit(&g_cache.mutex);
    return ref;
}

// Keeps a format just parsed (the caller's reference, which it keeps).  When another thread
// cached the same text meanwhile, that one is handed back instead and the caller's dropped,
// so that every connection shares one.
rvi_dtfmt_ref* cache_keep(const char* text, uint32_t len, int32_t hh24, rvi_dtfmt_ref* ref)
{
    rvi_dtfmt_ref* drop = nullptr;
    os_mutex2_enter(&g_cache.mutex);
    if (const CacheEntry* twin = cache_match(text, len, hh24); twin != nullptr) {
        drop = ref;
        ref = twin->ref;
        os_interlock_inc(&ref->refs);
    } else {
        CacheEntry* e = nullptr;
        for (CacheEntry& f : g_cache.slot)
            if (f.ref == nullptr) {
                e = &f;
                break;
            }
        if (e == nullptr) {
            e = &g_cache.slot[g_cache.next];
            g_cache.next = (g_cache.next + 1) % kCacheSlots;
            drop = e->ref;
        }
        os_interlock_inc(&ref->refs);
        e->ref = ref;
        e->hh24 = hh24;
        e->len = len;
        memcpy(e->text, text, len);
    }
    os_mutex2_exit(&g_cache.mutex);
    rvi_dtfmt_ref_release(drop);
    return ref;
}

} // namespace

extern "C" {

void rvi_init_dtfmt(rvi_dtfmt* h)
{
    h->heap = nullptr;
    h->mark = nullptr;
    h->model = nullptr;
}

void rvi_clear_dtfmt(rvi_dtfmt* h)
{
    if (h->heap != nullptr && h->mark != nullptr)
        mem_heap_free_heap_top(rvi_mdl_get_env(), h->heap, h->mark);
    h->model = nullptr;
}

void rvi_deinit_dtfmt(rvi_dtfmt* h)
{
    if (h->heap != nullptr)
        mem_heap_free(rvi_mdl_get_env(), h->heap);
    rvi_init_dtfmt(h);
}

int32_t rvi_parse_dtfmt(const char* text, rvi_dtfmt* h)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    if (h->heap == nullptr) {
        h->heap = mem_heap_create_low(rvi_mdl_get_env(), nullptr, nullptr, kHeapLen, nullptr, __FILE__,
                                      __LINE__, 0);
        if (h->heap == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        h->mark = mem_heap_get_heap_top(h->heap);
    }
    dfm* model = nullptr;
    if (parse_date_fmt_low(mdl_env(), text, h->heap, DFM_PREC_NONE, &model) < 0 || model == nullptr) {
        rvi_clear_dtfmt(h);
        return RVI_ERR_DATE_STRING;
    }
    h->model = model;
    return RVI_WARN_SUCCESS;
}

int32_t rvi_dtfmt_slot(int32_t kind)
{
    return kind >= 0 && kind < RVI_DTFMT_KINDS ? kSlotOfKind[kind] : -1;
}

void rvi_init_dtfmt_set(rvi_dtfmt_set* set)
{
    ri_create_mutex(&rvi_mem_mgmt, &set->mutex, __FILE__, __LINE__);
    set->gen = 0;
    for (rvi_dtfmt_ref*& r : set->cur)
        r = nullptr;
}

void rvi_clear_dtfmt_set(rvi_dtfmt_set* set)
{
    rvi_dtfmt_ref* old[RVI_DTFMT_KINDS];
    os_mutex2_enter(&set->mutex);
    for (int i = 0; i < RVI_DTFMT_KINDS; ++i) {
        old[i] = set->cur[i];
        set->cur[i] = nullptr;
    }
    __atomic_store_n(&set->gen, set->gen + 1, __ATOMIC_RELEASE);
    os_mutex2_exit(&set->mutex);
    for (rvi_dtfmt_ref* r : old)
        rvi_dtfmt_ref_release(r);
}

void rvi_deinit_dtfmt_set(rvi_dtfmt_set* set)
{
    rvi_clear_dtfmt_set(set);
    ri_free_mutex(&rvi_mem_mgmt, &set->mutex);
}

int32_t rvi_set_dtfmt_str(int32_t kind, rvi_con* con, const char* text, int32_t len)
{
    if (kind < 0 || kind >= RVI_DTFMT_KINDS)
        return kind;
    // The login path checks a format's length against its slot and the execute path does
    // not: both come here, so an over-long text is refused here, before anything changes.
    if (len < 0 || len > RVI_DTFMT_TEXT_MAX || (text == nullptr && len > 0))
        return RVI_ERR_COMM_MESSAGE;
    char buf[RVI_DTFMT_TEXT_MAX + 1];
    const size_t n = static_cast<size_t>(len);
    if (n > 0)
        memcpy(buf, text, n);
    buf[n] = '\0';

    // Empty: the kind keeps its text and has no model.
    int32_t rc = 0;
    const int32_t hh24 = global_calc_var.hh_is_hh24 != 0 ? 1 : 0;
    rvi_dtfmt_ref* ref = n > 0 ? cache_find(buf, static_cast<uint32_t>(n), hh24) : nullptr;
    if (ref != nullptr) {
        rc = RVI_WARN_SUCCESS;
    } else if (n > 0) {
        ref = static_cast<rvi_dtfmt_ref*>(ri_malloc(&rvi_mem_mgmt, sizeof(rvi_dtfmt_ref), __FILE__, __LINE__));
        if (ref == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        ref->refs = 1;
        rvi_init_dtfmt(&ref->holder);
        rc = rvi_parse_dtfmt(buf, &ref->holder);
        if (rc == RVI_ERR_OUT_OF_MEMORY) {
            rvi_dtfmt_ref_release(ref);
            return rc;
        }
        if (ref->holder.model == nullptr) {
            // Invalid: the kind keeps its text and has no model (not cached: a server that
            // sends such a text is answered with the parser's refusal each time).
            rvi_dtfmt_ref_release(ref);
            ref = nullptr;
        } else {
            ref = cache_keep(buf, static_cast<uint32_t>(n), hh24, ref);
        }
    }
    rvi_dtfmt_ref_release(publish(con, kind, ref, buf, n));
    return rc;
}

void rvi_dtfmt_cache_fork_take(void)
{
    os_mutex2_enter(&g_cache.mutex);
}

void rvi_dtfmt_cache_fork_give(void)
{
    os_mutex2_exit(&g_cache.mutex);
}

void rvi_dtfmt_cache_clear(void)
{
    rvi_dtfmt_ref* drop[kCacheSlots];
    os_mutex2_enter(&g_cache.mutex);
    for (int i = 0; i < kCacheSlots; ++i) {
        drop[i] = g_cache.slot[i].ref;
        g_cache.slot[i].ref = nullptr;
    }
    g_cache.next = 0;
    os_mutex2_exit(&g_cache.mutex);
    for (rvi_dtfmt_ref* r : drop)
        rvi_dtfmt_ref_release(r);
}

int64_t rvi_dtfmt_set_take(rvi_dtfmt_set* set, rvi_dtfmt_ref* out[RVI_DTFMT_KINDS])
{
    os_mutex2_enter(&set->mutex);
    for (int i = 0; i < RVI_DTFMT_KINDS; ++i) {
        out[i] = set->cur[i];
        if (out[i] != nullptr)
            os_interlock_inc(&out[i]->refs);
    }
    const int64_t gen = set->gen;
    os_mutex2_exit(&set->mutex);
    return gen;
}

void rvi_dtfmt_ref_release(rvi_dtfmt_ref* ref)
{
    if (ref == nullptr || os_interlock_dec(&ref->refs) != 0)
        return;
    rvi_deinit_dtfmt(&ref->holder);
    ri_free(&rvi_mem_mgmt, ref);
}

} // extern "C"

// The result-set cache: the module's list of caches, the two hash tables, the LRU list, the
// reference counts and stale marks, insertion with replacement and eviction.

#include "stmt/rs_cache.h"

#include "containers/ilist.h"
#include "mem/ri_alloc.h"
#include "os/rwlock.h"
#include "rvi.h"
#include "rvi/rvi_lst.h"
#include "rvi/rvi_module.h"
#include "util/ascii.h"
#include "util/ticks.h"

#include <stddef.h>
#include <string.h>
#include <strings.h>

#include <atomic>

namespace {

// One entry of the module's list: the service's name (copied behind the entry; null for the
// global cache) and its cache.
struct rs_cache_ent {
    // Points into the entry's own block, so it is released with the entry and must not be freed by
    // itself.
    char* name;
    // A separate allocation owned by the entry; free_ent releases both.
    rs_cache_info* cache;
    rvi_lnk lnk;
};

// The list functions take entries by address and need this offset to reach the links inside them.
constexpr size_t kEntLnk = offsetof(rs_cache_ent, lnk);


// A null name finds only the nameless global entry, and a given name never falls back to it; case
// is ignored for ASCII letters. No lock is taken here, so the caller must keep the list from
// changing.
rs_cache_ent* find_ent(rvi_list* list, const char* name)
{
    for (auto* e = static_cast<rs_cache_ent*>(list->head); e != nullptr;
         e = static_cast<rs_cache_ent*>(rvi_lst_next(e, kEntLnk))) {
        if (name == nullptr ? e->name == nullptr : e->name != nullptr && utl_ascii_casecmp(e->name, name) == 0)
            return e;
    }
    return nullptr;
}

// The entry must be off the list already. The cache's contents go first, since they are reached
// through the cache block freed next.
void free_ent(rs_cache_ent* e)
{
    __atomic_fetch_sub(&rvi_rs_cache_entries, 1, __ATOMIC_RELAXED);
    rvi_free_cached_rs_low(e->cache);
    ri_free(&rvi_mem_mgmt, e->cache);
    ri_free(&rvi_mem_mgmt, e);
}

// Different folds can share a cell, so whoever walks the chain must still compare the fold of each
// node.
hash_cell& cell_of(hash_table* t, uint32_t fold)
{
    return t->cells[hash_fold_cell(fold, t->n_cells)];
}

// ---- LRU list: mru is the newest end, lru the oldest; newer/older link the neighbours.

void lru_unlink(rs_cache_info* c, cr_node* n)
{
    rvi::containers::recency_unlink<&cr_node::newer, &cr_node::older>(c->mru, c->lru, n);
}

void lru_push_mru(rs_cache_info* c, cr_node* n)
{
    rvi::containers::recency_push_newest<&cr_node::newer, &cr_node::older>(c->mru, c->lru, n);
}

void lru_touch(rs_cache_info* c, cr_node* n)
{
    rvi::containers::recency_touch<&cr_node::newer, &cr_node::older>(c->mru, c->lru, n);
}

// The fold must be the one the node was inserted under, since it selects the chain that is
// searched.
template <class Node> void unlink_chain(hash_table* t, uint32_t fold, Node* n)
{
    rvi::containers::hash_chain_unlink<&Node::hash_next>(&cell_of(t, fold), n);
}

// A result the lookup with parameters may hand out for the probe.
bool matches(const cr_node* n, const sql_info_node* probe)
{
    // The cheap tests run first, and the parameter counts are known to be equal before the values
    // are compared.
    return n->stale == 0 && n->key->param_count == probe->param_count && rvi_rs_key_texts_same(n->key, probe) &&
           rvi_cr_params_is_same(n->key, probe) != 0;
}

// Holds the cache's mutex for a scope. release may end it early and clears m, so the destructor
// does not leave the mutex a second time.
struct cache_guard {
    explicit cache_guard(rs_cache_info* c) : m(&c->mutex) { os_mutex2_enter(m); }
    ~cache_guard() { release(); }
    void release()
    {
        if (m != nullptr)
            os_mutex2_exit(m);
        m = nullptr;
    }
    os_mutex2* m;
};

void apply_section(const char* name, int32_t enable, int32_t size, int32_t freq, uint8_t replace)
{
    rvi_mdl_set_enable_rs_cache(name, enable, size, freq, replace);
}

const rvi_rs_cache_ops kOps = {apply_section, rvi_free_cached_rs_all};

} // namespace

extern "C" {

uint32_t rvi_rs_cache_entries = 0;


void rvi_rs_cache_install_ops(void)
{
    rvi_mdl_set_rs_cache_ops(&kOps);
}

// Only -1 selects a default; 0 is kept, and as refresh_freq it turns refreshing off. On failure
// the tables are gone and no mutex exists, so the caller has only the struct itself to free.
int32_t rvi_init_rs_cache_info(rs_cache_info* cache, int32_t size, int32_t refresh_freq)
{
    memset(cache, 0, sizeof *cache);
    cache->size = size == -1 ? RVI_RS_CACHE_SIZE_DEF : static_cast<uint32_t>(size);
    cache->refresh_freq = refresh_freq == -1 ? RVI_RS_REFRESH_FREQ_DEF : refresh_freq;
    cache->key_hash = hash_create_from_os(RVI_RS_CACHE_CELLS);
    cache->cr_hash = hash_create_from_os(RVI_RS_CACHE_CELLS);
    if (cache->key_hash == nullptr || cache->cr_hash == nullptr) {
        if (cache->key_hash != nullptr)
            hash_table_free_from_os(cache->key_hash);
        if (cache->cr_hash != nullptr)
            hash_table_free_from_os(cache->cr_hash);
        cache->key_hash = cache->cr_hash = nullptr;
        return RVI_ERR_OUT_OF_MEMORY;
    }
    ri_create_mutex(&rvi_mem_mgmt, &cache->mutex, __FILE__, __LINE__);
    return RVI_WARN_SUCCESS;
}

// A null cr_hash marks a cache with nothing left to free, which makes a second call harmless.
// Neither the mutex nor the reference counts are consulted: no statement may still hold a result
// of this cache.
void rvi_free_cached_rs_low(rs_cache_info* cache)
{
    if (cache->cr_hash == nullptr)
        return;
    // Every cached result is on the LRU list, so emptying it empties both hash tables too. Each
    // removal moves cache->lru on, which ends the loop.
    while (cr_node* n = cache->lru) {
        rvi_rm_cr_node_from_hash(cache, n);
        rvi_free_cr_node(n);
    }
    hash_table_free_from_os(cache->key_hash);
    hash_table_free_from_os(cache->cr_hash);
    cache->key_hash = cache->cr_hash = nullptr;
    ri_free_mutex(&rvi_mem_mgmt, &cache->mutex);
}

// The mask makes larger sizes wrap: 4097 counts as 1 MiB, and 4096 gives a limit of 0, under which
// only results without row bytes are accepted.
int64_t rvi_rs_cache_limit(const rs_cache_info* cache)
{
    // Only the low 12 bits of the size count; computed in 64 bits so that 4,095 MiB does not
    // wrap a 32-bit product.
    return static_cast<int64_t>(cache->size & 0xFFFu) * 1048576;
}

// With replace 1 the old cache is freed before enable is looked at, so replace 1 with enable 0
// removes a service's cache. The list is changed without locking here, while
// rvi_mdl_get_enable_rs_cache reads it under the shared service lock; the caller must keep such
// readers out.
void rvi_mdl_set_enable_rs_cache(const char* svc_name, int32_t enable, int32_t size, int32_t refresh_freq,
                                 uint8_t replace)
{
    rvi_list* list = rvi_mdl_get_rs_cache_lst();
    if (rvi_free_cached_rs(svc_name, replace) == 0)
        return; // a re-read keeps the cache as it is: statements may hold its results
    if (enable != 1)
        return;
    // Entry and name share one block: the name "APP" adds 4 bytes, its terminator included.
    const size_t name_len = svc_name == nullptr ? 0 : strlen(svc_name) + 1;
    auto* e = static_cast<rs_cache_ent*>(ri_malloc(&rvi_mem_mgmt, sizeof(rs_cache_ent) + name_len, __FILE__, __LINE__));
    auto* cache = static_cast<rs_cache_info*>(ri_malloc(&rvi_mem_mgmt, sizeof(rs_cache_info), __FILE__, __LINE__));
    // The cache is initialised only when both allocations succeeded, and a failed initialisation
    // cleans up after itself, so the two blocks are all there is to give back.
    if (e == nullptr || cache == nullptr || rvi_init_rs_cache_info(cache, size, refresh_freq) != RVI_WARN_SUCCESS) {
        if (e != nullptr)
            ri_free(&rvi_mem_mgmt, e);
        if (cache != nullptr)
            ri_free(&rvi_mem_mgmt, cache);
        return; // the service goes without a cache
    }
    memset(&e->lnk, 0, sizeof e->lnk);
    e->cache = cache;
    __atomic_fetch_add(&rvi_rs_cache_entries, 1, __ATOMIC_RELAXED);
    if (svc_name == nullptr) {
        e->name = nullptr;
        // The global entry must stay at the head, the one place where rvi_mdl_get_enable_rs_cache
        // looks for it; named entries are therefore appended at the tail.
        rvi_lst_add_first(list, e, kEntLnk);
    } else {
        e->name = reinterpret_cast<char*>(e + 1);
        memcpy(e->name, svc_name, name_len);
        rvi_lst_add_last(list, e, kEntLnk);
    }
}

// Gives the service's own cache, or the global one when the service has none or no name is passed.
// The lock covers only the search: the pointer stays good only as long as its entry is not
// replaced or freed.
int32_t rvi_mdl_get_enable_rs_cache(const char* svc_name, rs_cache_info** out)
{
    *out = nullptr;
    if (rvi_rs_cache_none())
        return 0;
    os_rwlock* lock = rvi_mdl_get_svc_rw_lock();
    os_rwlock_s_lock(lock);
    rvi_list* list = rvi_mdl_get_rs_cache_lst();
    rs_cache_ent* e = svc_name != nullptr && svc_name[0] != '\0' ? find_ent(list, svc_name) : nullptr;
    if (e == nullptr) {
        auto* first = static_cast<rs_cache_ent*>(list->head);
        if (first != nullptr && first->name == nullptr)
            e = first;
    }
    if (e != nullptr)
        *out = e->cache;
    os_rwlock_s_unlock(lock);
    return *out != nullptr ? 1 : 0;
}

// Returns 1 when no entry is left under the name, whether it was absent or has just been freed,
// and 0 when an existing one was kept. rvi_mdl_set_enable_rs_cache builds a new cache only after a
// 1.
int32_t rvi_free_cached_rs(const char* svc_name, uint8_t replace)
{
    rvi_list* list = rvi_mdl_get_rs_cache_lst();
    rs_cache_ent* e = find_ent(list, svc_name);
    if (e == nullptr)
        return 1;
    if (replace != 1)
        return 0;
    rvi_lst_remove(list, e, kEntLnk);
    free_ent(e);
    return 1;
}

void rvi_free_cached_rs_all(void)
{
    rvi_list* list = rvi_mdl_get_rs_cache_lst();
    while (auto* e = static_cast<rs_cache_ent*>(rvi_lst_take_first(list, kEntLnk)))
        free_ent(e);
}

// The probe lives only for the lookup; the node returned is the cache's own, with a reference
// taken on its result. Null also covers a probe that could not be built.
sql_info_node* rvi_chk_sql_exists_ex(rs_cache_info* cache, const char* svr_name, const char* user_name,
                                     const char* schema, int64_t max_rows, const char* sql)
{
    sql_info_node* probe = rvi_rs_key_of_texts(svr_name, user_name, schema, max_rows, sql);
    if (probe == nullptr)
        return nullptr;
    sql_info_node* found = rvi_chk_sql_exists_key(cache, probe);
    rvi_free_sql_info_node(probe);
    return found;
}

// Compares texts but not parameter values, so the first fresh result of the statement is taken
// whatever its parameters were. The LRU order is left alone.
sql_info_node* rvi_chk_sql_exists_key(rs_cache_info* cache, const sql_info_node* probe)
{
    sql_info_node* found = nullptr;
    {
        cache_guard g(cache);
        for (auto* k = static_cast<sql_info_node*>(cell_of(cache->key_hash, probe->fold).head); k != nullptr;
             k = k->hash_next) {
            if (k->fold == probe->fold && k->cr != nullptr && k->cr->stale == 0 && rvi_rs_key_texts_same(k, probe)) {
                // Counted under the mutex, so the result cannot be evicted between the search and
                // its use. The caller gives the reference back with rvi_dec_cr_ref.
                k->cr->refs++;
                found = k;
                break;
            }
        }
    }
    return found;
}

sql_info_node* rvi_chk_sql_exists(rs_cache_info* cache, const char* svr_name, const char* user_name,
                                  const char* sql)
{
    return rvi_chk_sql_exists_ex(cache, svr_name, user_name, "", INT64_MAX, sql);
}

// full_fold must be the probe's full fold, since it selects the chain. A hit carries a reference
// for the caller and becomes the newest result.
cr_node* rvi_rs_cache_find(rs_cache_info* cache, const sql_info_node* probe, uint32_t full_fold, uint8_t* refresh)
{
    *refresh = 0;
    cache_guard g(cache);
    for (auto* n = static_cast<cr_node*>(cell_of(cache->cr_hash, full_fold).head); n != nullptr; n = n->hash_next) {
        if (n->fold != full_fold || !matches(n, probe))
            continue;
        n->refs++;
        lru_touch(cache, n);
        const uint32_t now = zv_get_tick_count();
        // The tick is moved on before the caller has refreshed anything, so one caller per period
        // is told to refresh while others keep using the held result. With refresh_freq 100, an
        // interval of 100 does not ask for a refresh and 101 does.
        if (cache->refresh_freq != 0 &&
            zv_get_tick_count_interval(n->refresh_tick, now) > static_cast<uint32_t>(cache->refresh_freq)) {
            n->refresh_tick = now;
            *refresh = 1;
        }
        return n;
    }
    return nullptr;
}

cr_node* rvi_chk_cr_node_exists_with_param(rvi_stmt* stmt, uint16_t n, rs_cache_info* cache, uint8_t* refresh)
{
    *refresh = 0;
    // The probe copies the statement's current values the way a key of a new result does, so
    // a hit needs exactly what insertion compares (texts, schema, max rows, values).
    sql_info_node* probe = rvi_gen_sql_probe(stmt, n);
    if (probe == nullptr)
        return nullptr;
    cr_node* found = rvi_rs_cache_find(cache, probe, rvi_rs_key_full_fold(probe), refresh);
    rvi_free_sql_info_node(probe);
    return found;
}

// Takes the result out of both tables, the LRU list and the totals, but frees nothing. The caller
// holds the mutex or is tearing the cache down. rows_len must not change while a result is cached,
// or bytes would drift.
void rvi_rm_cr_node_from_hash(rs_cache_info* cache, cr_node* node)
{
    unlink_chain(cache->cr_hash, node->fold, node);
    if (node->key != nullptr)
        unlink_chain(cache->key_hash, node->key->fold, node->key);
    lru_unlink(cache, node);
    cache->count--;
    cache->bytes -= node->rows_len;
}

// An unused result stays cached unless it is stale. For example, with refs 2 a call with
// make_stale 1 leaves refs 1 and the stale mark, so lookups pass it over; the next call reaches 0
// and frees it, even with make_stale 0.
void rvi_dec_cr_ref(rs_cache_info* cache, cr_node* node, uint8_t make_stale)
{
    cache_guard g(cache);
    node->refs--;
    if (node->refs <= 0 && (node->stale != 0 || make_stale == 1)) {
        node->refs = 0;
        rvi_rm_cr_node_from_hash(cache, node);
        // The node can no longer be reached through the cache, so it is freed without holding up
        // other threads.
        g.release();
        rvi_free_cr_node(node);
        return;
    }
    if (make_stale == 1)
        node->stale = 1;
}

// Takes ownership of node in every case: it is either linked into the cache or freed before the
// return, as when it alone exceeds the limit or equals a held result.
void rvi_add_cr_node(rs_cache_info* cache, cr_node* node)
{
    const int64_t limit = rvi_rs_cache_limit(cache);
    if (static_cast<int64_t>(node->rows_len) > limit) {
        rvi_free_cr_node(node);
        return;
    }
    // Results leaving the cache are freed after the mutex is released.
    cr_node* to_free = nullptr;
    // Reuses hash_next to chain the results to be freed, so a node may be passed only after it has
    // left its hash chain.
    auto drop = [&to_free](cr_node* n) {
        n->hash_next = to_free;
        to_free = n;
    };
    bool keep = true;
    {
        cache_guard g(cache);
        for (auto* o = static_cast<cr_node*>(cell_of(cache->cr_hash, node->fold).head); o != nullptr;
             o = o->hash_next) {
            if (o->fold != node->fold || !matches(o, node->key))
                continue;
            // The same rows came back: the held result stays, with its users, and counts as newly
            // refreshed, while the new copy is discarded.
            if (o->row_count == node->row_count && o->rows_len == node->rows_len && o->form == node->form &&
                (o->rows_len == 0 || memcmp(o->rows, node->rows, o->rows_len) == 0)) {
                lru_touch(cache, o);
                o->refresh_tick = zv_get_tick_count();
                keep = false;
            } else if (o->refs > 0) {
                o->stale = 1; // its users keep it; lookups no longer find it
            } else {
                rvi_rm_cr_node_from_hash(cache, o);
                drop(o);
            }
            // One match is enough, because each insertion replaces or marks stale the match before
            // it. The walk could not go on after drop either, as that has overwritten
            // o->hash_next.
            break;
        }
        // Evict unused results from the old end until the new one fits; a result in use is
        // never evicted, and when the rest cannot make room the new one is not kept.
        while (keep && cache->bytes + node->rows_len > limit) {
            // Each pass starts again at the oldest end, since the previous victim is gone. With a
            // limit of 1,048,576, 1,000,000 bytes held and 100,000 to add, evicting one result of
            // 60,000 leaves a sum of 1,040,000 and ends the loop.
            cr_node* v = cache->lru;
            while (v != nullptr && v->refs > 0)
                v = v->newer;
            // Everything left is in use. Results already evicted in earlier passes stay evicted
            // although the new one is not kept.
            if (v == nullptr) {
                keep = false;
                break;
            }
            rvi_rm_cr_node_from_hash(cache, v);
            drop(v);
        }
        if (keep) {
            // The key and the result enter their tables under one hold of the mutex, so no lookup
            // sees one without the other. Both go to the head of their chains.
            hash_cell& kc = cell_of(cache->key_hash, node->key->fold);
            node->key->hash_next = static_cast<sql_info_node*>(kc.head);
            kc.head = node->key;
            hash_cell& cc = cell_of(cache->cr_hash, node->fold);
            node->hash_next = static_cast<cr_node*>(cc.head);
            cc.head = node;
            node->refresh_tick = zv_get_tick_count();
            lru_push_mru(cache, node);
            cache->count++;
            cache->bytes += node->rows_len;
        }
    }
    if (!keep)
        rvi_free_cr_node(node);
    while (to_free != nullptr) {
        cr_node* n = to_free;
        // The link must be read before the node that contains it is freed.
        to_free = n->hash_next;
        rvi_free_cr_node(n);
    }
}

} // extern "C"

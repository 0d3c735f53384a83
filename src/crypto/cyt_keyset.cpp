/*
 * Finds and stores prepared key sets through two structures over the same entries: a hash chain
 * per table cell for lookup by key bytes, and a recency list that picks what to reuse. A lookup
 * folds the key, walks one chain and moves a hit to the head of the list; an insertion links a new
 * or reused entry into both. Both structures change only under the cache mutex, apart from set-up
 * and tear-down. A null global_cyt_cache turns the lookups, insertions and lock calls into no-ops.
 */
#include "crypto/cyt_keyset.h"

#include "containers/ilist.h"

#include <stddef.h>
#include <string.h>

// With 8-byte pointers the entry adds up as 256 + 4 + 2 + 2 + 1032 + 4 + 4 + 3 * 8 + 8 = 1336,
// without hidden padding.
static_assert(sizeof(cyt_key_set) == CYT_KEY_SET_SIZE);
static_assert(sizeof(cyt_cache_entry) == CYT_CACHE_ENTRY_SIZE);

namespace {

cyt_cache g_cache_record;

hash_cell* cell_of(const cyt_cache* c, uint32_t fold)
{
    return &c->table->cells[hash_fold_cell(fold, c->table->n_cells)];
}

void* entry_alloc(void* ctx, cyt_cache* c)
{
    return c->memobj->alloc(ctx, c->memobj->target, sizeof(cyt_cache_entry), __FILE__, __LINE__);
}

void entry_free(void* ctx, cyt_cache* c, void* p)
{
    c->memobj->free(ctx, c->memobj->target, p);
}

uint16_t stored_len(uint16_t key_len)
{
    return key_len > CYT_CACHE_KEY_MAX ? CYT_CACHE_KEY_MAX : key_len;
}

cyt_cache_entry* find_entry(const cyt_cache* c, uint32_t fold, const uint8_t* key, uint16_t key_len,
                            uint32_t id, uint32_t direction)
{
    // Different keys can share a cell or even a fold, so the full key, id and direction decide. An
    // empty key may come with a null pointer, hence the length test before memcmp.
    for (auto* e = static_cast<cyt_cache_entry*>(cell_of(c, fold)->head); e != nullptr; e = e->hash_next)
        if (e->key_len == key_len && e->id == id && e->direction == direction &&
            (key_len == 0 || memcmp(e->key, key, key_len) == 0))
            return e;
    return nullptr;
}

// head is the newest end, tail the oldest; lru_prev points towards head.
void lru_unlink(cyt_cache* c, cyt_cache_entry* e)
{
    rvi::containers::recency_unlink<&cyt_cache_entry::lru_prev, &cyt_cache_entry::lru_next>(c->head, c->tail, e);
}

void lru_push_head(cyt_cache* c, cyt_cache_entry* e)
{
    rvi::containers::recency_push_newest<&cyt_cache_entry::lru_prev, &cyt_cache_entry::lru_next>(c->head, c->tail,
                                                                                                   e);
}

void chain_unlink(cyt_cache* c, cyt_cache_entry* e)
{
    // The cell is derived from e->fold, so an entry must be unlinked before its fold is cleared or
    // overwritten.
    rvi::containers::hash_chain_unlink<&cyt_cache_entry::hash_next>(cell_of(c, e->fold), e);
}

} // namespace

namespace rvi::crypto {

uint32_t cache_key_fold(const uint8_t* key, uint32_t len)
{
    // The bytes 0x34, 0x12 give 0x1234.
    if (len == 2)
        return static_cast<uint32_t>(key[0]) | (static_cast<uint32_t>(key[1]) << 8);
    // Starting from 0, leading zero bytes leave no trace: {0, 0, 5} folds like {5}, and an empty
    // key folds to 0. find_entry tells such keys apart.
    uint32_t h = 0;
    for (uint32_t i = 0; i < len; i++)
        h = (h ^ key[i]) * 16777619u;
    return h;
}

} // namespace rvi::crypto

extern "C" {

cyt_cache* global_cyt_cache = nullptr;

void cyt_cache_init(void* ctx)
{
    if (ctx == nullptr || global_cyt_cache != nullptr)
        return;
    cyt_cache* c = &g_cache_record;
    memset(c, 0, sizeof *c);
    c->memobj = rt_memobj_mem2_pool_create_low(ctx, nullptr, CYT_CACHE_POOL_NAME, CYT_CACHE_POOL_INIT,
                                               CYT_CACHE_POOL_STEP, CYT_CACHE_POOL_TARGET, 1, 0, nullptr,
                                               __FILE__, __LINE__);
    if (c->memobj == nullptr)
        return;
    c->pool = static_cast<mem2_pool*>(c->memobj->target);
    c->table = hash_create_in_memobj(ctx, c->memobj, CYT_CACHE_N_ENTRIES);
    if (c->table == nullptr) {
        rt_memobj_destroy(ctx, c->memobj);
        memset(c, 0, sizeof *c);
        return;
    }
    os_mutex2_create(&c->mutex);
    // Set last, because the other functions take a non-null pointer to mean that the table and the
    // mutex are ready.
    global_cyt_cache = c;
}

void cyt_cache_deinit(void* ctx)
{
    cyt_cache* c = global_cyt_cache;
    if (c == nullptr)
        return;
    // Every linked entry is on the recency list, so this walk reaches them all; next is read
    // before the entry is freed.
    for (cyt_cache_entry* e = c->head; e != nullptr;) {
        cyt_cache_entry* next = e->lru_next;
        entry_free(ctx, c, e);
        e = next;
    }
    // The table came from the memory object, so it goes back before that object is destroyed.
    hash_table_free_by_memobj(ctx, c->table, c->memobj);
    os_mutex2_free(&c->mutex);
    rt_memobj_destroy(ctx, c->memobj);
    memset(c, 0, sizeof *c);
    global_cyt_cache = nullptr;
}

void cyt_enter(void)
{
    if (global_cyt_cache != nullptr)
        os_mutex2_enter(&global_cyt_cache->mutex);
}

void cyt_leave(void)
{
    if (global_cyt_cache != nullptr)
        os_mutex2_exit(&global_cyt_cache->mutex);
}

int32_t cyt_cache_get_keyset(uint32_t id, const uint8_t* key, uint16_t key_len, uint32_t direction,
                             cyt_key_set* out)
{
    cyt_cache* c = global_cyt_cache;
    if (c == nullptr || out == nullptr || (key == nullptr && key_len != 0))
        return 0;
    /* A key longer than an entry holds is never served: its stored form would match any key
     * sharing the first 256 bytes. */
    if (key_len > CYT_CACHE_KEY_MAX)
        return 0;
    uint32_t fold = rvi::crypto::cache_key_fold(key, key_len);
    os_mutex2_enter(&c->mutex);
    cyt_cache_entry* e = find_entry(c, fold, key, key_len, id, direction);
    if (e != nullptr) {
        // Copied while the mutex is held: once it is released, an insertion may reuse this entry
        // for another key.
        memcpy(out, &e->set, sizeof *out);
        lru_unlink(c, e);
        lru_push_head(c, e);
    }
    os_mutex2_exit(&c->mutex);
    return e != nullptr ? 1 : 0;
}

void cyt_cache_insert_keyset(void* ctx, uint32_t id, const uint8_t* key, uint16_t key_len,
                             const cyt_key_set* set, uint32_t direction)
{
    cyt_cache* c = global_cyt_cache;
    if (c == nullptr || set == nullptr || (key == nullptr && key_len != 0))
        return;
    if (key_len > CYT_CACHE_KEY_MAX)
        return; /* could never be found again: keep the room for keys that can */
    uint32_t fold = rvi::crypto::cache_key_fold(key, key_len);
    os_mutex2_enter(&c->mutex);
    // Two threads can miss on the same key and both insert it; the first set stays, and its place
    // in the recency list is unchanged.
    if (find_entry(c, fold, key, key_len, id, direction) != nullptr) {
        os_mutex2_exit(&c->mutex);
        return;
    }
    cyt_cache_entry* e;
    // With a full pool but no entry to reuse, the allocation is still tried.
    if (mem2_pool_is_full(c->pool, sizeof *e, nullptr) != 0 && c->tail != nullptr) {
        e = c->tail;
        chain_unlink(c, e);
        lru_unlink(c, e);
        c->count--;
    } else {
        e = static_cast<cyt_cache_entry*>(entry_alloc(ctx, c));
        // A failed allocation only drops the insertion; the key simply misses next time.
        if (e == nullptr) {
            os_mutex2_exit(&c->mutex);
            return;
        }
    }
    // Wipes a reused entry's old key and set, so a shorter new key leaves no old bytes behind it.
    memset(e, 0, sizeof *e);
    uint16_t n = stored_len(key_len);
    if (n != 0)
        memcpy(e->key, key, n);
    e->key_len = n;
    e->fold = fold;
    memcpy(&e->set, set, sizeof e->set);
    e->id = id;
    e->direction = direction;
    hash_cell* cell = cell_of(c, fold);
    e->hash_next = static_cast<cyt_cache_entry*>(cell->head);
    cell->head = e;
    lru_push_head(c, e);
    // Reuse took one off above, so the count then ends unchanged.
    c->count++;
    os_mutex2_exit(&c->mutex);
}

// Searches by the prepared set instead of the key, newest first, comparing all 1032 bytes. The
// result points into the cache, so it is valid only while the caller keeps the lock.
cyt_cache_entry* cyt_search_key_set(const cyt_key_set* set, uint32_t id, uint32_t direction)
{
    cyt_cache* c = global_cyt_cache;
    if (c == nullptr || set == nullptr)
        return nullptr;
    for (cyt_cache_entry* e = c->head; e != nullptr; e = e->lru_next)
        if (e->id == id && e->direction == direction && memcmp(&e->set, set, sizeof *set) == 0)
            return e;
    return nullptr;
}

} // extern "C"

// The memory registration monitor: the file map, the registration system
// with its two chains and free list, and the console reports.
#include "mem/imon.h"

#include <stddef.h>
#include <string.h>
#include <strings.h>

#include "os/os_mem.h"
#include "util/aq_print.h"
#include "util/ascii.h"

extern "C" {
imon_fmap* g_imon_fmap = nullptr;
imon_regsys* g_regsys = nullptr;
// Generation number of the registration system. Each run of imon_regsys_init_low raises it, every
// new record is stamped with it, and imon_unreg_it ignores a caller whose generation differs from
// the record's.
uint32_t g_imon_magic = 0;
uint8_t g_imon_report = 0;
}

namespace {

// Sizes the pool table independently of the record count, while the site table is sized from the
// caller's maximum.
constexpr uint32_t kPoolHashSize = 1000;

// Rounds up to a multiple of 8, so that each part laid behind another in one block starts
// 8-aligned: 13 gives 16, and 16 stays 16.
constexpr uint64_t round8(uint64_t v)
{
    return (v + 7) & ~uint64_t{7};
}

// Relaxed access only keeps the word from being torn; any ordering with the records comes from the
// mutex.
int32_t load_relaxed(const int32_t* p)
{
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}
void store_relaxed(int32_t* p, int32_t v)
{
    __atomic_store_n(p, v, __ATOMIC_RELAXED);
}

// The line alone is the fold, so equal line numbers of different files share a chain. A match must
// therefore also compare the file number and the pool, as imon_reg_it does.
uint32_t site_fold(uint16_t line)
{
    return line;
}
uint32_t pool_fold(const mem2_pool* pool)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pool));
}

// Returns the address of the chain's head pointer, not the first record, so that callers can
// insert at the head or unlink through the same pointer. The caller holds the mutex.
imon_rec** site_cell(imon_regsys* r, uint16_t line)
{
    hash_table* t = r->site_hash;
    return reinterpret_cast<imon_rec**>(&t->cells[hash_fold_cell(site_fold(line), t->n_cells)].head);
}

// Distinct pools can land in one cell, so whoever walks this chain must still compare the pool
// pointer.
imon_rec** pool_cell(imon_regsys* r, const mem2_pool* pool)
{
    hash_table* t = r->pool_hash;
    return reinterpret_cast<imon_rec**>(&t->cells[hash_fold_cell(pool_fold(pool), t->n_cells)].head);
}

// Layout of the registration block: header, records, then both tables.
struct regsys_layout {
    // Byte offsets from the start of the block.
    uint64_t recs;
    uint64_t site;
    uint64_t pool;
    uint64_t total;
    uint32_t site_cells;
    uint32_t pool_cells;
};

// Depends on nothing but max, so a reset can recompute the offsets used when the block was
// allocated by passing the same maximum again.
regsys_layout layout_of(uint16_t max)
{
    regsys_layout l{};
    l.recs = round8(sizeof(imon_regsys));
    l.site = l.recs + round8(uint64_t{max} * sizeof(imon_rec));
    l.pool = l.site + round8(hash_space_calc(max, &l.site_cells));
    l.total = l.pool + round8(hash_space_calc(kPoolHashSize, &l.pool_cells));
    return l;
}

// Appends at the tail while free_take removes at the head, so a released record is reused only
// after those already waiting.
void free_append(imon_regsys* r, imon_rec* rec)
{
    rec->free_next = nullptr;
    rec->free_prev = r->free_tail;
    if (r->free_tail != nullptr)
        r->free_tail->free_next = rec;
    else
        r->free_head = rec;
    r->free_tail = rec;
    r->free_len++;
}

imon_rec* free_take(imon_regsys* r)
{
    imon_rec* rec = r->free_head;
    if (rec == nullptr)
        return nullptr;
    r->free_head = rec->free_next;
    if (r->free_head != nullptr)
        r->free_head->free_prev = nullptr;
    else
        r->free_tail = nullptr;
    rec->free_next = nullptr;
    rec->free_prev = nullptr;
    r->free_len--;
    return rec;
}

// The chain is singly linked, so the walk keeps the address of the pointer leading to each record;
// a head and a middle record are then removed alike. The cell is found from rec->line, which must
// not change while the record is linked.
void unlink_site(imon_regsys* r, imon_rec* rec)
{
    for (imon_rec** pp = site_cell(r, rec->line); *pp != nullptr; pp = &(*pp)->site_next) {
        if (*pp == rec) {
            *pp = rec->site_next;
            break;
        }
    }
    rec->site_next = nullptr;
}

// Works as unlink_site does, with the cell found from rec->pool, so the pool must still be the one
// the record was linked under.
void unlink_pool(imon_regsys* r, imon_rec* rec)
{
    for (imon_rec** pp = pool_cell(r, rec->pool); *pp != nullptr; pp = &(*pp)->pool_next) {
        if (*pp == rec) {
            *pp = rec->pool_next;
            break;
        }
    }
    rec->pool_next = nullptr;
}

// A zero refnum is what marks a record as free: imon_unreg_it refuses it and imon_regsys_print
// skips it. The pool, file and line keep their old values until the record is reused.
void clear_counts(imon_rec* rec)
{
    rec->refnum = 0;
    rec->amount = 0;
    rec->bytes = 0;
}

// A record pointer handed back by a host must be one of ours.
bool owns(const imon_regsys* r, const imon_rec* rec)
{
    const auto* base = reinterpret_cast<const uint8_t*>(r->recs);
    const auto* p = reinterpret_cast<const uint8_t*>(rec);
    if (p < base || p >= base + uint64_t{r->reg_max_num} * sizeof(imon_rec))
        return false;
    // A pointer inside the array but not at the start of a record is refused as well.
    return static_cast<size_t>(p - base) % sizeof(imon_rec) == 0;
}

const char* fname_of(uint16_t fno)
{
    imon_fmap* m = g_imon_fmap;
    if (m == nullptr || fno >= m->n_fname)
        return "";
    return m->entries[fno].fname;
}

} // namespace

extern "C" {

// Takes a single block for header, hash table and entries, in that order, so imon_fmap_destroy
// needs one free. The global is set last, when the map is complete. Returns -1 when memory runs
// out.
int32_t imon_fmap_init(uint16_t max)
{
    uint32_t cells = 0;
    const uint64_t header = round8(sizeof(imon_fmap));
    const uint64_t table = round8(hash_space_calc(max, &cells));
    const uint64_t total = header + table + uint64_t{max} * sizeof(imon_fentry);
    auto* block = static_cast<uint8_t*>(os_malloc(total));
    if (block == nullptr)
        return -1;
    memset(block, 0, total);
    auto* m = reinterpret_cast<imon_fmap*>(block);
    os_mutex2_create(&m->mutex);
    m->n_fname = 0;
    m->n_max_fname = max;
    m->table = hash_create_with_space(block + header, cells);
    m->entries = reinterpret_cast<imon_fentry*>(block + header + table);
    g_imon_fmap = m;
    return 0;
}

int32_t imon_fmap_destroy(void)
{
    imon_fmap* m = g_imon_fmap;
    if (m == nullptr)
        return 0;
    g_imon_fmap = nullptr;
    os_mutex2_free(&m->mutex);
    os_free(m);
    return 0;
}

// The caller holds the registration mutex, since a miss changes the map. The entry keeps the
// caller's pointer, so the string must stay valid as long as the map does.
uint16_t imon_fmap_search_and_insert_if_necessary(imon_fmap* fmap, const char* fname)
{
    if (fmap == nullptr || fname == nullptr)
        return IMON_FNO_NONE;
    hash_cell* cell = &fmap->table->cells[hash_fold_cell(zv_hash_get_fold(fname), fmap->table->n_cells)];
    for (auto* e = static_cast<imon_fentry*>(cell->head); e != nullptr; e = e->next) {
        if (utl_ascii_casecmp(e->fname, fname) == 0)
            return e->fno;
    }
    // A name beyond the capacity gets no number: its site is not registered.
    if (fmap->n_fname >= fmap->n_max_fname)
        return IMON_FNO_NONE;
    // Numbers are handed out densely from 0, so a file number is also the index that fname_of
    // uses.
    imon_fentry* e = &fmap->entries[fmap->n_fname];
    e->fname = fname;
    e->fno = fmap->n_fname;
    e->next = static_cast<imon_fentry*>(cell->head);
    cell->head = e;
    fmap->n_fname++;
    return e->fno;
}

imon_fmap* imon_fmap_get(void)
{
    return g_imon_fmap;
}
imon_regsys* imon_regsys_get(void)
{
    return g_regsys;
}

// Serves both the first set-up and a reset in place. On a reset the caller holds the mutex, and
// afterwards the records and both tables are empty.
int32_t imon_regsys_init_low(imon_regsys* r, uint16_t max)
{
    const regsys_layout l = layout_of(max);
    auto* block = reinterpret_cast<uint8_t*>(r);
    // The clearing starts behind the header, because the header holds the mutex, which is locked
    // during a reset, and the switch pointer.
    memset(block + l.recs, 0, l.total - l.recs);
    r->reg_max_num = max;
    __atomic_store_n(&r->disabled, 0, __ATOMIC_RELAXED);
    r->recs = reinterpret_cast<imon_rec*>(block + l.recs);
    r->free_head = nullptr;
    r->free_tail = nullptr;
    r->free_len = 0;
    // Appended in index order, so records are first handed out from index 0 upwards.
    for (uint16_t i = 0; i < max; ++i)
        free_append(r, &r->recs[i]);
    r->site_hash = hash_create_with_space(block + l.site, l.site_cells);
    r->pool_hash = hash_create_with_space(block + l.pool, l.pool_cells);
    // Handles given out before this point now carry an older generation, so a late imon_unreg_it
    // cannot lower the counts of a record that was reused since.
    g_imon_magic++;
    return 0;
}

imon_regsys* imon_regsys_init(void* env, int32_t* switch_word, uint16_t max)
{
    (void)env;
    // One system per process: a second one would orphan the first.
    if (switch_word == nullptr || g_regsys != nullptr)
        return nullptr;
    const regsys_layout l = layout_of(max);
    auto* r = static_cast<imon_regsys*>(os_malloc(l.total));
    if (r == nullptr)
        return nullptr;
    memset(r, 0, sizeof *r);
    os_mutex2_create(&r->mutex);
    imon_regsys_init_low(r, max);
    r->switch_word = switch_word;
    // Starting from the present value keeps the first registration from taking the initial state
    // for a change of the switch.
    store_relaxed(&r->last_seen, load_relaxed(switch_word));
    g_regsys = r;
    return r;
}

int32_t imon_regsys_destroy(void)
{
    imon_regsys* r = g_regsys;
    if (r == nullptr)
        return 0;
    g_regsys = nullptr;
    os_mutex2_free(&r->mutex);
    os_free(r);
    return 0;
}

void imon_regsys_enter(imon_regsys* r)
{
    os_mutex2_enter(&r->mutex);
}
void imon_regsys_leave(imon_regsys* r)
{
    os_mutex2_exit(&r->mutex);
}

// Finds or creates the record for this pool, file and line. It first settles any change of the
// switch, then counts under the mutex. A caller that wants to unregister later must keep the
// returned record together with the generation.
imon_rec* imon_reg_it(imon_regsys* r, mem2_pool* pool, const char* fname, uint16_t line, void* unused,
                      int64_t amount, int64_t bytes, int32_t value)
{
    (void)unused;
    if (r == nullptr || __atomic_load_n(&r->disabled, __ATOMIC_RELAXED) == 1)
        return nullptr;
    int32_t now = load_relaxed(r->switch_word);
    // Only a changed switch costs this extra locking; while it stays off, calls return without
    // touching the mutex.
    if (now != load_relaxed(&r->last_seen)) {
        imon_regsys_enter(r);
        // Both values are read again under the mutex, so of several threads that noticed the same
        // change only one performs the reset.
        now = load_relaxed(r->switch_word);
        if (now != load_relaxed(&r->last_seen)) {
            if (now == 0) {
                imon_regsys_init_low(r, r->reg_max_num);
                store_relaxed(&r->last_seen, 0);
                imon_regsys_leave(r);
                return nullptr;
            }
            // A change to a nonzero value, such as 0 to 1 or 1 to 2, is merely noted and keeps the
            // records.
            store_relaxed(&r->last_seen, now);
        }
        imon_regsys_leave(r);
    }
    if (now == 0)
        return nullptr;

    imon_regsys_enter(r);
    // A reset for the switch turning off may have come between the look above and this lock:
    // nothing goes into a reset system until a caller has seen the switch on again, or the
    // record would outlive the reset that should have cleared it.
    if (load_relaxed(&r->last_seen) == 0) {
        imon_regsys_leave(r);
        return nullptr;
    }
    const uint16_t fno = imon_fmap_search_and_insert_if_necessary(g_imon_fmap, fname);
    if (fno == IMON_FNO_NONE) {
        imon_regsys_leave(r);
        return nullptr;
    }
    imon_rec** head = site_cell(r, line);
    for (imon_rec* rec = *head; rec != nullptr; rec = rec->site_next) {
        // A repeated site adds to its record; value and gen stay as the first registration set
        // them.
        if (rec->line == line && rec->fno == fno && rec->pool == pool) {
            rec->refnum++;
            rec->amount += amount;
            rec->bytes += bytes;
            imon_regsys_leave(r);
            return rec;
        }
    }
    // With the free list empty nothing is counted and the null record is returned; sites already
    // registered go on counting.
    imon_rec* rec = free_take(r);
    if (rec != nullptr) {
        rec->pool = pool;
        rec->fno = fno;
        rec->line = line;
        rec->line2 = line;
        rec->gen = g_imon_magic;
        rec->refnum = 1;
        rec->amount = amount;
        rec->bytes = bytes;
        rec->value = value;
        rec->site_next = *head;
        *head = rec;
        imon_rec** ph = pool_cell(r, pool);
        rec->pool_next = *ph;
        *ph = rec;
    }
    imon_regsys_leave(r);
    return rec;
}

// Returns 0 whether or not anything was taken off. The amounts should be those given at
// registration, since they are subtracted as they come.
int32_t imon_unreg_it(imon_regsys* r, imon_rec* rec, int64_t amount, int64_t bytes, int32_t generation)
{
    if (r == nullptr || rec == nullptr || load_relaxed(r->switch_word) == 0)
        return 0;
    imon_regsys_enter(r);
    // The generation is compared under the mutex: a re-initialisation may
    // be rewriting the record at this moment.
    if (owns(r, rec) && rec->gen == static_cast<uint32_t>(generation) && rec->refnum > 0) {
        rec->amount -= amount;
        rec->bytes -= bytes;
        // The last reference takes the record out of both chains before it joins the free list; a
        // record reused while still chained would corrupt the chains.
        if (--rec->refnum == 0) {
            unlink_site(r, rec);
            unlink_pool(r, rec);
            clear_counts(rec);
            free_append(r, rec);
        }
    }
    imon_regsys_leave(r);
    return 0;
}

// Drops every record of the pool whatever its refnum, which a pool about to disappear needs, as
// records hold its bare pointer.
int32_t imon_unreg_mem_pool(imon_regsys* r, mem2_pool* pool)
{
    if (r == nullptr || pool == nullptr || load_relaxed(r->switch_word) == 0)
        return 0;
    imon_regsys_enter(r);
    imon_rec** pp = pool_cell(r, pool);
    while (*pp != nullptr) {
        // After a removal pp stays put, because the pointer it addresses already leads to the next
        // record; it moves on only past records of other pools.
        imon_rec* rec = *pp;
        if (rec->pool != pool) {
            pp = &rec->pool_next;
            continue;
        }
        *pp = rec->pool_next;
        rec->pool_next = nullptr;
        unlink_site(r, rec);
        clear_counts(rec);
        free_append(r, rec);
    }
    imon_regsys_leave(r);
    return 0;
}

uint8_t imon_report_flag_set(uint8_t v)
{
    g_imon_report = v;
    return v;
}

int32_t imon_leak_check_low(imon_regsys* r)
{
    if (r == nullptr)
        return 1;
    imon_regsys_enter(r);
    imon_regsys_leave(r);
    return 1;
}

int32_t imon_leak_check(void)
{
    return imon_leak_check_low(g_regsys);
}

// Goes through the record array by index rather than through a chain, and holds the mutex
// throughout so that the counts belong together.
void imon_regsys_print(imon_regsys* r)
{
    if (r == nullptr)
        return;
    imon_regsys_enter(r);
    aq_printf_inner("imon_regsys_info ==>\n");
    aq_printf_inner("imon_regsys = 0x%llx\n",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(r)));
    aq_printf_inner("reg_max_num = %d\n", r->reg_max_num);
    aq_printf_inner("free_len    = %d\n", static_cast<int>(r->free_len));
    for (uint16_t i = 0; i < r->reg_max_num; ++i) {
        const imon_rec* rec = &r->recs[i];
        if (rec->refnum <= 0)
            continue;
        // The name is read from the pool itself, so a registered pool must still exist here.
        const char* pool_name = rec->pool != nullptr ? mem2_pool_get_name(rec->pool) : "";
        aq_printf_inner("(refnum, fname, lineno, bytes, pool) = (%d, %s, %d, %lld, %s)\n", rec->refnum,
                        fname_of(rec->fno), rec->line, static_cast<long long>(rec->bytes),
                        pool_name != nullptr ? pool_name : "");
    }
    imon_regsys_leave(r);
}

void imon_fmap_print(void)
{
    imon_fmap* m = g_imon_fmap;
    if (m == nullptr)
        return;
    // The map grows under the registration mutex.
    imon_regsys* r = g_regsys;
    // Without a registration system there is no mutex to take, and the map is printed unlocked.
    if (r != nullptr)
        imon_regsys_enter(r);
    aq_printf_inner("===================== imon_fmap_info =======================\n");
    aq_printf_inner("g_imon_fmap = 0x%llx\n",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m)));
    aq_printf_inner("n_fname         = %d\n", m->n_fname);
    aq_printf_inner("n_max_fname     = %d\n", m->n_max_fname);
    for (uint16_t i = 0; i < m->n_fname; ++i)
        aq_printf_inner("%d: (fno = %d, fname = %s)\n", i, m->entries[i].fno, m->entries[i].fname);
    if (r != nullptr)
        imon_regsys_leave(r);
}

} // extern "C"

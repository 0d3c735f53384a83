// The resolved-server cache: elements, look-up, failure marks and release.

#include "rvi/rvi_svc_cache.h"

#include "mem/ri_alloc.h"
#include "os/mutex.h"
#include "rvi/rvi_module.h"
#include "util/ascii.h"

#include <stddef.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <atomic>

namespace {

rvi_module_rec& M = rvi_module;

std::atomic<rvi::svc::SecClockFn> g_clock{nullptr};

constexpr size_t kLnk = offsetof(rvi_svc_ele, lnk);

int64_t now_sec()
{
    if (rvi::svc::SecClockFn fn = g_clock.load())
        return fn();
    return static_cast<int64_t>(time(nullptr));
}

uint32_t cell_of(uint32_t fold)
{
    return hash_fold_cell(fold, M.svc_hash->n_cells);
}

bool same_server(const rvi_svr_ent& a, const rvi_svr_ent& b)
{
    return a.port == b.port && utl_ascii_casecmp(a.host, b.host) == 0;
}

// The element named text in its cell; the caller holds svc_mutex.
rvi_svc_ele* find_ele(const char* text, uint32_t fold)
{
    if (M.svc_hash == nullptr)
        return nullptr;
    auto* e = static_cast<rvi_svc_ele*>(M.svc_hash->cells[cell_of(fold)].head);
    while (e != nullptr && utl_ascii_casecmp(e->name, text) != 0)
        e = e->hash_next;
    return e;
}

// A list that was never set up is empty.
uint32_t count_of(const rvi_svr_lst* lst)
{
    return lst->ents == nullptr ? 0 : lst->count;
}

// A copy of lst as a free-standing element, or null when memory is short.
rvi_svc_ele* build_ele(const char* text, const rvi_svr_lst* lst)
{
    auto* e = static_cast<rvi_svc_ele*>(ri_malloc(&rvi_mem_mgmt, sizeof(rvi_svc_ele), __FILE__, __LINE__));
    if (e == nullptr)
        return nullptr;
    memset(e, 0, sizeof *e);
    uint32_t n = count_of(lst);
    if (n <= RVI_SVR_INLINE) {
        e->capacity = RVI_SVR_INLINE;
        e->ents = e->inl;
        e->marks = e->inl_marks;
    } else {
        size_t bytes = size_t{n} * (sizeof(rvi_svr_ent) + 1);
        auto* blk = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, bytes, __FILE__, __LINE__));
        if (blk == nullptr) {
            ri_free(&rvi_mem_mgmt, e);
            return nullptr;
        }
        e->capacity = n;
        e->ents = reinterpret_cast<rvi_svr_ent*>(blk);
        e->marks = blk + size_t{n} * sizeof(rvi_svr_ent);
    }
    e->count = n;
    if (n != 0) {
        memcpy(e->ents, lst->ents, size_t{n} * sizeof(rvi_svr_ent));
        memcpy(e->marks, lst->marks, n);
    }
    size_t len = strnlen(text, RVI_SVR_NAME_MAX);
    memcpy(e->name, text, len);
    e->name[len] = '\0';
    e->created = now_sec();
    return e;
}

bool same_servers(const rvi_svc_ele* e, const rvi_svr_lst* lst)
{
    if (e->count != count_of(lst))
        return false;
    for (uint32_t i = 0; i < e->count; i++)
        if (!same_server(e->ents[i], lst->ents[i]))
            return false;
    return true;
}

} // namespace

extern "C" {

void rvi_mdl_svc_enter(void)
{
    os_mutex2_enter(&M.svc_mutex);
}

void rvi_mdl_svc_exit(void)
{
    os_mutex2_exit(&M.svc_mutex);
}

void rvi_free_global_svc_ele(rvi_svc_ele* ele)
{
    if (ele == nullptr)
        return;
    if (ele->ents != nullptr && ele->ents != ele->inl)
        ri_free(&rvi_mem_mgmt, ele->ents);
    ri_free(&rvi_mem_mgmt, ele);
}

void rvi_mdl_add_svc_ele(const char* text, const rvi_svr_lst* lst)
{
    if (text == nullptr || lst == nullptr)
        return;
    // Built outside the mutex: logins of other services do not wait for the copy.
    rvi_svc_ele* e = build_ele(text, lst);
    if (e == nullptr)
        return;
    uint32_t fold = zv_hash_get_fold(e->name);
    rvi_mdl_svc_enter();
    if (M.svc_hash == nullptr || find_ele(e->name, fold) != nullptr) {
        rvi_mdl_svc_exit();
        rvi_free_global_svc_ele(e);
        return;
    }
    rvi_lst_add_last(&M.svc_lst, e, kLnk);
    hash_cell& cell = M.svc_hash->cells[cell_of(fold)];
    e->hash_next = static_cast<rvi_svc_ele*>(cell.head);
    cell.head = e;
    rvi_mdl_svc_exit();
}

void rvi_mdl_destory_svc_ele(rvi_svc_ele* ele, uint32_t fold)
{
    if (ele == nullptr || M.svc_hash == nullptr)
        return;
    hash_cell& cell = M.svc_hash->cells[cell_of(fold)];
    for (auto** link = reinterpret_cast<rvi_svc_ele**>(&cell.head); *link != nullptr;
         link = &(*link)->hash_next) {
        if (*link == ele) {
            *link = ele->hash_next;
            break;
        }
    }
    rvi_lst_remove(&M.svc_lst, ele, kLnk);
    rvi_free_global_svc_ele(ele);
}

void rvi_mdl_reset_svc_ele_stat(const char* text)
{
    if (text == nullptr)
        return;
    rvi_mdl_svc_enter();
    if (rvi_svc_ele* e = find_ele(text, zv_hash_get_fold(text)))
        memset(e->marks, 0, e->count);
    rvi_mdl_svc_exit();
}

void rvi_mdl_svc_set_stat(const rvi_svr_lst* lst, uint32_t index, const rvi_svr_ent* ent, uint8_t mark)
{
    if (lst == nullptr || ent == nullptr)
        return;
    rvi_mdl_svc_enter();
    if (rvi_svc_ele* e = find_ele(lst->name, zv_hash_get_fold(lst->name))) {
        if (index < e->count && same_server(e->ents[index], *ent)) {
            e->marks[index] = mark;
        } else {
            for (uint32_t i = 0; i < e->count; i++) {
                if (same_server(e->ents[i], *ent)) {
                    e->marks[i] = mark;
                    break;
                }
            }
        }
    }
    rvi_mdl_svc_exit();
}

int32_t rvi_mdl_svc_lookup(rvi_svr_lst* lst)
{
    if (lst == nullptr)
        return 0;
    uint32_t n = count_of(lst);
    uint32_t fold = zv_hash_get_fold(lst->name);
    int32_t hit = 0;
    rvi_mdl_svc_enter();
    if (rvi_svc_ele* e = find_ele(lst->name, fold)) {
        int64_t age = now_sec() - e->created;
        // An element from the future (the system clock was set back) counts as stale: it
        // would otherwise keep failed servers skipped until the clock caught up.
        if (age >= 0 && age <= RVI_SVC_CACHE_TTL && same_servers(e, lst)) {
            if (n != 0)
                memcpy(lst->marks, e->marks, n);
            hit = 1;
        } else {
            rvi_mdl_destory_svc_ele(e, fold);
        }
    }
    rvi_mdl_svc_exit();
    if (hit == 0 && n != 0)
        memset(lst->marks, 0, n);
    return hit;
}

void rvi_free_g_svc(void)
{
    while (auto* e = static_cast<rvi_svc_ele*>(rvi_lst_take_first(&M.svc_lst, kLnk)))
        rvi_free_global_svc_ele(e);
    if (M.svc_hash != nullptr)
        hash_table_free_from_os(M.svc_hash);
    M.svc_hash = nullptr;
    ri_free_mutex(&rvi_mem_mgmt, &M.svc_mutex);
}

} // extern "C"

void rvi::svc::set_sec_clock_for_test(SecClockFn fn)
{
    g_clock.store(fn);
}

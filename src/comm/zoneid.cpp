/*
 * Keeps the zone ids, here names of network interfaces, that servers may be paired with, and
 * remembers which zone belongs to which server. The allowed names come from a configured text, the
 * local interfaces or both, and are settled when a list is created or its parameters change.
 * comm_add_ipv6_zid_lst then records a server with an allowed zone, and comm_search_zid_from_lst
 * uses the record to write a host as server%zone. One list is shared through a global pointer,
 * which is replaced under g_global_mutex, while a list's own mutex guards its names and pairs.
 */
#include "comm/zoneid.h"

#include <net/if.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/mutex.h"
#include "os/os_mem.h"
#include "util/ascii.h"
#include "util/str.h"

extern "C" {
comm_zid_adapt* global_comm_zid_adapt = nullptr;
}

namespace {

/* Serialises creation, replacement and release of the process-wide list
 * pointer; the list's own mutex guards its contents.  Statically
 * initialised: usable from other units' start-up code. */
os_mutex2 g_global_mutex = {PTHREAD_MUTEX_INITIALIZER, 0, -1};

// The acquire pairs with the release in store_global, so a thread that sees the pointer also sees
// the list filled in, without taking g_global_mutex.
comm_zid_adapt* load_global()
{
    return __atomic_load_n(&global_comm_zid_adapt, __ATOMIC_ACQUIRE);
}

void store_global(comm_zid_adapt* list)
{
    __atomic_store_n(&global_comm_zid_adapt, list, __ATOMIC_RELEASE);
}

void free_pairs(comm_zid_pair* p)
{
    while (p != nullptr) {
        comm_zid_pair* next = p->next;
        os_free(p);
        p = next;
    }
}

/* Bounded copy of a text of at most COMM_ZID_LEN characters; false when it
 * is longer. */
bool copy_zid(char* dst, const char* src)
{
    size_t n = strnlen(src, COMM_ZID_LEN + 1);
    if (n > COMM_ZID_LEN)
        return false;
    memcpy(dst, src, n);
    dst[n] = '\0';
    return true;
}

} // namespace

extern "C" {

// Splits text into trimmed names and returns how many were stored; empty and overlong pieces are
// skipped. out must have room for COMM_ZID_MAX names. With a comma as separator, "eth0,, wlan0 "
// gives two.
uint32_t comm_decode_str_by_seperator(const char* text, comm_zid_t* out, char separator)
{
    if (text == nullptr || out == nullptr)
        return 0;
    uint32_t n = 0;
    const char* p = text;
    while (n < COMM_ZID_MAX) {
        const char* end = strchr(p, separator);
        // For a separator of 0 strchr finds the end of the text itself; it has to count as last,
        // since end + 1 would lie past the text.
        bool last = end == nullptr || separator == '\0';
        if (last)
            end = p + strlen(p);
        const char* b = p;
        const char* e = end;
        while (b < e && utl_is_space(*b))
            ++b;
        while (e > b && utl_is_space(e[-1]))
            --e;
        size_t len = (size_t)(e - b);
        if (len > COMM_ZID_LEN && last)
            break;
        if (len > 0 && len <= COMM_ZID_LEN) {
            memcpy(out[n], b, len);
            out[n][len] = '\0';
            ++n;
        }
        if (last)
            break;
        p = end + 1;
    }
    return n;
}

uint32_t zv_vio_get_zid(comm_zid_t* out)
{
    if (out == nullptr)
        return 0;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    struct ifreq reqs[COMM_ZID_MAX];
    struct ifconf conf;
    memset(reqs, 0, sizeof reqs);
    conf.ifc_len = (int)sizeof reqs;
    conf.ifc_req = reqs;
    int r = ioctl(fd, SIOCGIFCONF, &conf);
    close(fd);
    if (r != 0 || conf.ifc_len < 0)
        return 0;
    uint32_t count = (uint32_t)((size_t)conf.ifc_len / sizeof(struct ifreq));
    if (count > COMM_ZID_MAX)
        count = COMM_ZID_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        size_t len = strnlen(reqs[i].ifr_name, IFNAMSIZ);
        memcpy(out[i], reqs[i].ifr_name, len);
        out[i][len] = '\0';
    }
    return count;
}

// With use_local, names from the text are matched against the local interfaces. Given local eth0
// and eth1, a text with eth1 and wlan0 yields eth1, while a text with just wlan0, or no text,
// yields both local names. An empty text with fewer than two interfaces yields 0, and
// comm_zid_adapt_create then makes no list.
uint32_t comm_zid_adapt_get_arr(int32_t use_local, const char* text, comm_zid_t* out)
{
    if (out == nullptr)
        return 0;
    bool empty = text == nullptr || text[0] == '\0';
    if (!use_local)
        return empty ? 0 : comm_decode_str_by_seperator(text, out, COMM_ZID_SEPARATOR);

    comm_zid_t local[COMM_ZID_MAX];
    uint32_t n_local = zv_vio_get_zid(local);
    if (empty) {
        if (n_local < 2)
            return 0;
        memcpy(out, local, sizeof(comm_zid_t) * n_local);
        return n_local;
    }
    comm_zid_t pieces[COMM_ZID_MAX];
    uint32_t n_pieces = comm_decode_str_by_seperator(text, pieces, COMM_ZID_SEPARATOR);
    if (n_local == 0) {
        memcpy(out, pieces, sizeof(comm_zid_t) * n_pieces);
        return n_pieces;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < n_pieces; ++i)
        if (comm_zid_in_arr(local, n_local, pieces[i]))
            memcpy(out[n++], pieces[i], sizeof(comm_zid_t));
    if (n == 0) {
        memcpy(out, local, sizeof(comm_zid_t) * n_local);
        n = n_local;
    }
    return n;
}

comm_zid_adapt* comm_zid_adapt_create(void*, int32_t use_local, const char* text)
{
    comm_zid_t ids[COMM_ZID_MAX];
    uint32_t n = comm_zid_adapt_get_arr(use_local, text, ids);
    if (n == 0)
        return nullptr;
    auto* list = static_cast<comm_zid_adapt*>(os_malloc(sizeof(comm_zid_adapt)));
    if (list == nullptr)
        return nullptr;
    memset(list, 0, sizeof *list);
    list->count = n;
    memcpy(list->zids, ids, sizeof(comm_zid_t) * n);
    os_mutex2_create(&list->mutex);
    return list;
}

void comm_zid_adapt_free(void*, comm_zid_adapt* list)
{
    if (list == nullptr)
        return;
    free_pairs(list->head);
    os_mutex2_free(&list->mutex);
    os_free(list);
}

// Refills the given list in place, so pointers to it that others hold stay valid. Learned pairs
// are dropped because their zones were checked against the old names. If no new list can be built,
// the old one stays with count 0 and accepts no pairs.
comm_zid_adapt* comm_zid_adapt_para_change(void* env, int32_t use_local, const char* text,
                                           comm_zid_adapt* list)
{
    comm_zid_adapt* fresh = comm_zid_adapt_create(env, use_local, text);
    if (list == nullptr)
        return fresh;
    os_mutex2_enter(&list->mutex);
    comm_zid_pair* dropped = list->head;
    list->head = list->tail = nullptr;
    list->learned_count = 0;
    if (fresh != nullptr) {
        list->count = fresh->count;
        memcpy(list->zids, fresh->zids, sizeof list->zids);
    } else {
        list->count = 0;
        memset(list->zids, 0, sizeof list->zids);
    }
    os_mutex2_exit(&list->mutex);
    comm_zid_adapt_free(env, fresh);
    free_pairs(dropped);
    return list;
}

// Only the first call that produces a list uses its arguments; later calls return that list
// unchanged.
comm_zid_adapt* comm_global_zid_adapt_init(void* env, int32_t use_local, const char* text)
{
    os_mutex2_enter(&g_global_mutex);
    comm_zid_adapt* list = load_global();
    if (list == nullptr) {
        list = comm_zid_adapt_create(env, use_local, text);
        store_global(list);
    }
    os_mutex2_exit(&g_global_mutex);
    return list;
}

// Takes g_global_mutex first and the list's mutex inside it; taking them in the other order
// elsewhere could deadlock.
comm_zid_adapt* comm_global_zid_adapt_para_change(void* env, int32_t use_local, const char* text)
{
    os_mutex2_enter(&g_global_mutex);
    comm_zid_adapt* list = comm_zid_adapt_para_change(env, use_local, text, load_global());
    store_global(list);
    os_mutex2_exit(&g_global_mutex);
    return list;
}

// The pointer is cleared before the list is freed, so later readers get null. A pointer fetched
// earlier keeps nothing alive, so its users must be finished by then.
void comm_global_zid_adapt_free(void* env)
{
    os_mutex2_enter(&g_global_mutex);
    comm_zid_adapt* list = load_global();
    store_global(nullptr);
    os_mutex2_exit(&g_global_mutex);
    comm_zid_adapt_free(env, list);
}

comm_zid_adapt* comm_get_zid_adapt(void)
{
    return load_global();
}

uint32_t comm_zid_adapt_snapshot(comm_zid_adapt* list, comm_zid_t* out)
{
    if (list == nullptr || out == nullptr)
        return 0;
    os_mutex2_enter(&list->mutex);
    uint32_t n = list->count > COMM_ZID_MAX ? COMM_ZID_MAX : list->count;
    memcpy(out, list->zids, sizeof(comm_zid_t) * n);
    os_mutex2_exit(&list->mutex);
    return n;
}

int32_t comm_zid_in_arr(const comm_zid_t* ids, uint32_t count, const char* zid)
{
    if (ids == nullptr || zid == nullptr)
        return 0;
    for (uint32_t i = 0; i < count && i < COMM_ZID_MAX; ++i)
        if (utl_ascii_casecmp(ids[i], zid) == 0)
            return 1;
    return 0;
}

// The caller must hold the list's mutex for as long as it uses the returned pair, which
// comm_zid_adapt_para_change may free.
comm_zid_pair* comm_search_zid_from_lst_low(comm_zid_adapt* list, const char* server)
{
    if (list == nullptr || server == nullptr)
        return nullptr;
    for (comm_zid_pair* p = list->head; p != nullptr; p = p->next)
        if (utl_ascii_casecmp(p->server, server) == 0)
            return p;
    return nullptr;
}

// host is both key and result: it is looked up among the stored servers and, if found,
// overwritten. With server S and stored zone eth0 it becomes S%eth0. It needs COMM_ZID_LEN + 1
// bytes, and a longer result is cut.
int32_t comm_search_zid_from_lst(comm_zid_adapt* list, char* host, const char* server)
{
    if (list == nullptr || host == nullptr || server == nullptr)
        return 0;
    int32_t found = 0;
    os_mutex2_enter(&list->mutex);
    comm_zid_pair* p = comm_search_zid_from_lst_low(list, host);
    if (p != nullptr) {
        char buf[2 * (COMM_ZID_LEN + 1) + 2];
        size_t sl = strnlen(server, COMM_ZID_LEN);
        size_t zl = strlen(p->zid);
        memcpy(buf, server, sl);
        buf[sl] = '%';
        memcpy(buf + sl + 1, p->zid, zl + 1);
        size_t total = sl + 1 + zl;
        if (total > COMM_ZID_LEN)
            total = COMM_ZID_LEN;
        memcpy(host, buf, total);
        host[total] = '\0';
        found = 1;
    }
    os_mutex2_exit(&list->mutex);
    return found;
}

// Returns 1 only if the pair was stored. The zone must be among the list's names, and a server
// already present keeps its first zone. Search and append share one lock, so two threads cannot
// both add the same server.
int32_t comm_add_ipv6_zid_lst(void*, const char* server, const char* zid, comm_zid_adapt* list)
{
    if (list == nullptr || server == nullptr || zid == nullptr)
        return 0;
    auto* pair = static_cast<comm_zid_pair*>(os_malloc(sizeof(comm_zid_pair)));
    if (pair == nullptr)
        return 0;
    memset(pair, 0, sizeof *pair);
    if (!copy_zid(pair->server, server) || !copy_zid(pair->zid, zid)) {
        os_free(pair);
        return 0;
    }
    int32_t added = 0;
    os_mutex2_enter(&list->mutex);
    if (comm_search_zid_from_lst_low(list, pair->server) == nullptr &&
        comm_zid_in_arr(list->zids, list->count, pair->zid)) {
        pair->prev = list->tail;
        if (list->tail != nullptr)
            list->tail->next = pair;
        else
            list->head = pair;
        list->tail = pair;
        list->learned_count++;
        added = 1;
    }
    os_mutex2_exit(&list->mutex);
    if (!added)
        os_free(pair);
    return added;
}
}

/*
 * Keeps one shared, reference-counted list of this host's addresses and answers whether a text
 * names this host. Interface queries and manual additions go into a building array, which set_low
 * then swaps with the active array that lookups read. A lookup therefore never meets a
 * half-gathered array. comm_localhost_init has to come first; without a list, lookups know only
 * the fixed names, the host name and the loopback network.
 */
#include "comm/localaddr.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/ipaddr.h"
#include "errlog/elog.h"
#include "os/atomic.h"
#include "os/mutex.h"
#include "os/os_mem.h"
#include "util/aq_print.h"
#include "util/ascii.h"

extern "C" {
// Null before the first comm_localhost_init and again after the last comm_localhost_destroy.
comm_localhost* gbl_localhost = nullptr;
}

namespace {

/* Guards the list pointer, its creation and release, and the building
 * array.  Lock order: this one, then the list's mutex.  Lookups hold it
 * only while they take the list's mutex, so a release waits for them. */
os_mutex2 g_life = {PTHREAD_MUTEX_INITIALIZER, 0, -1};

comm_local_ip* alloc_items(uint32_t n)
{
    return static_cast<comm_local_ip*>(os_malloc(sizeof(comm_local_ip) * (size_t)n));
}

// Grows only the building array, with g_life held by the caller. The old array is freed after the
// copy, so a failure leaves the list as it was.
int32_t extend_low(comm_localhost* l)
{
    uint32_t cap = l->building_cap + COMM_LOCALHOST_GROW;
    // A sum that wrapped round 32 bits comes out below the old capacity.
    if (cap < l->building_cap)
        return COMM_ERR_NO_MEMORY;
    comm_local_ip* items = alloc_items(cap);
    if (items == nullptr)
        return COMM_ERR_NO_MEMORY;
    if (l->building_count > 0)
        memcpy(items, l->building, sizeof(comm_local_ip) * l->building_count);
    os_free(l->building);
    l->building = items;
    l->building_cap = cap;
    return 0;
}

// Unusable, overlong and duplicate texts are passed over with 0, so a negative answer means that
// the array could not grow. The filter for loopback and for last parts 0 and 255 applies to IPv4
// only.
int32_t add_low(comm_localhost* l, int32_t ipv4, const char* text)
{
    if (l == nullptr || text == nullptr)
        return 0;
    size_t len = strnlen(text, COMM_LOCAL_IP_TEXT_LEN);
    if (len == 0 || len >= COMM_LOCAL_IP_TEXT_LEN)
        return 0;
    if (ipv4 && !comm_check_local_ipv4(text))
        return 0;
    for (uint32_t i = 0; i < l->building_count; ++i)
        if (utl_ascii_casecmp(l->building[i].text, text) == 0)
            return 0;
    if (l->building_count >= l->building_cap) {
        int32_t r = extend_low(l);
        if (r < 0)
            return r;
    }
    comm_local_ip& it = l->building[l->building_count++];
    it.ipv4 = ipv4 ? 1 : 0;
    memcpy(it.text, text, len + 1);
    return 0;
}

/* Adds the numeric text of an IPv4 or IPv6 socket address; others are
 * passed over (0). */
int32_t add_sockaddr(comm_localhost* l, const struct sockaddr* sa)
{
    char text[INET6_ADDRSTRLEN];
    if (sa->sa_family == AF_INET) {
        auto* sin = reinterpret_cast<const struct sockaddr_in*>(sa);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr)
            return add_low(l, 1, text);
    } else if (sa->sa_family == AF_INET6) {
        auto* sin6 = reinterpret_cast<const struct sockaddr_in6*>(sa);
        // Only the address bytes are converted, so a link-local entry carries no zone in its text.
        if (inet_ntop(AF_INET6, &sin6->sin6_addr, text, sizeof text) != nullptr)
            return add_low(l, 0, text);
    }
    return 0;
}

// A failed query is reported but answers 0, so fill_low still goes on to the swap with whatever
// the building array holds.
int32_t by_getifaddrs_low(comm_localhost* l)
{
    struct ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        elog_report_ex(ELOG_WARNING, "Failed to get the address information");
        aq_printf_inner("Failed to get the address information\n");
        return 0;
    }
    int32_t r = 0;
    // An interface without an address has a null ifa_addr. The loop ends at the first negative
    // result, and the system's list is freed either way.
    for (struct ifaddrs* a = all; a != nullptr && r >= 0; a = a->ifa_next)
        if (a->ifa_addr != nullptr)
            r = add_sockaddr(l, a->ifa_addr);
    freeifaddrs(all);
    return r;
}

int32_t by_getaddrinfo_low(comm_localhost* l)
{
    char host[256];
    if (gethostname(host, sizeof host) != 0)
        return 0;
    // gethostname need not terminate a name that it had to cut.
    host[sizeof host - 1] = '\0';
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    // Fixing the type and protocol keeps getaddrinfo from repeating an address for each socket
    // type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0) {
        elog_report_ex(ELOG_WARNING, "Failed to get the address information");
        aq_printf_inner("Failed to get the address information\n");
        return 0;
    }
    int32_t r = 0;
    for (struct addrinfo* a = res; a != nullptr && r >= 0; a = a->ai_next)
        if (a->ai_addr != nullptr)
            r = add_sockaddr(l, a->ai_addr);
    freeaddrinfo(res);
    return r;
}

// The caller holds g_life. Capacities move with their arrays, which may have grown differently.
// Nothing is allocated, so the swap cannot fail, and the former active array becomes the empty
// building array of the next round.
void set_low(comm_localhost* l)
{
    os_mutex2_enter(&l->mutex);
    comm_local_ip* items = l->active;
    uint32_t cap = l->active_cap;
    l->active = l->building;
    l->active_count = l->building_count;
    l->active_cap = l->building_cap;
    l->building = items;
    l->building_cap = cap;
    l->building_count = 0;
    os_mutex2_exit(&l->mutex);
}

// Addresses added earlier through comm_localhost_add_ip are published together with those of the
// interfaces. On failure the active array stays unchanged and the building array keeps what it has
// gathered.
int32_t fill_low(comm_localhost* l)
{
    int32_t r = by_getifaddrs_low(l);
    if (r < 0) {
        elog_try_report_zverr(r, __FILE__, __LINE__);
        return r;
    }
    set_low(l);
    return 0;
}

bool names_this_host(const char* text)
{
    static const char* const fixed[] = {"127.0.0.1", "::1", "0.0.0.0", "localhost"};
    for (const char* f : fixed)
        if (utl_ascii_casecmp(text, f) == 0)
            return true;
    char host[256];
    if (gethostname(host, sizeof host) == 0) {
        host[sizeof host - 1] = '\0';
        if (host[0] != '\0' && utl_ascii_casecmp(text, host) == 0)
            return true;
    }
    // Covers the whole loopback network, which add_low keeps out of the list. ip_validate ensures
    // that "127" is the complete first part, as "1270.0.0.1" is no address.
    return strncmp(text, "127", 3) == 0 && ip_validate(text);
}

/* The list with its mutex held (the caller leaves it), or NULL when there
 * is none; a release waits for the holder. */
comm_localhost* lock_active()
{
    os_mutex2_enter(&g_life);
    comm_localhost* l = gbl_localhost;
    // Entering this mutex before leaving g_life closes the gap in which comm_localhost_destroy
    // could free the list.
    if (l != nullptr)
        os_mutex2_enter(&l->mutex);
    os_mutex2_exit(&g_life);
    return l;
}

} // namespace

extern "C" {

// A repeated call only adds a reference and does not refresh the addresses, so each successful
// call needs its own comm_localhost_destroy.
int32_t comm_localhost_init(void)
{
    os_mutex2_enter(&g_life);
    if (gbl_localhost != nullptr) {
        os_interlock_inc(&gbl_localhost->ref);
        os_mutex2_exit(&g_life);
        return 0;
    }
    auto* l = static_cast<comm_localhost*>(os_malloc(sizeof(comm_localhost)));
    comm_local_ip* a = alloc_items(COMM_LOCALHOST_GROW);
    comm_local_ip* b = alloc_items(COMM_LOCALHOST_GROW);
    if (l == nullptr || a == nullptr || b == nullptr) {
        os_free(l);
        os_free(a);
        os_free(b);
        os_mutex2_exit(&g_life);
        return COMM_ERR_NO_MEMORY;
    }
    memset(l, 0, sizeof *l);
    l->active = a;
    l->active_cap = COMM_LOCALHOST_GROW;
    l->building = b;
    l->building_cap = COMM_LOCALHOST_GROW;
    l->ref = 1;
    // The swap inside fill_low enters this mutex, so it must exist first.
    os_mutex2_create(&l->mutex);
    int32_t r = fill_low(l);
    if (r < 0) {
        os_mutex2_free(&l->mutex);
        os_free(l->active);
        os_free(l->building);
        os_free(l);
        os_mutex2_exit(&g_life);
        return r;
    }
    // Set last, so a failed fill can release everything before the list was ever visible.
    __atomic_store_n(&gbl_localhost, l, __ATOMIC_RELEASE);
    os_mutex2_exit(&g_life);
    return 0;
}

void comm_localhost_destroy(void)
{
    os_mutex2_enter(&g_life);
    comm_localhost* l = gbl_localhost;
    if (l == nullptr || os_interlock_dec(&l->ref) > 0) {
        os_mutex2_exit(&g_life);
        return;
    }
    // With the pointer cleared and g_life held, no new lookup can reach l, and only earlier ones
    // remain to be waited for.
    __atomic_store_n(&gbl_localhost, nullptr, __ATOMIC_RELEASE);
    /* wait for lookups that still hold the list's mutex */
    os_mutex2_enter(&l->mutex);
    os_mutex2_exit(&l->mutex);
    os_mutex2_exit(&g_life);
    os_free(l->active);
    os_free(l->building);
    os_mutex2_free(&l->mutex);
    os_free(l);
}

// g_life stays held during the system query, so lookups wait in lock_active until the refresh is
// done.
int32_t comm_get_local_ip_list(void)
{
    os_mutex2_enter(&g_life);
    int32_t r = gbl_localhost != nullptr ? fill_low(gbl_localhost) : 0;
    os_mutex2_exit(&g_life);
    return r;
}

// Gathers into the building array only; lookups see the result after comm_set_localhost or a
// refresh swaps it in.
int32_t comm_get_local_ip_by_getifaddrs(void)
{
    os_mutex2_enter(&g_life);
    int32_t r = gbl_localhost != nullptr ? by_getifaddrs_low(gbl_localhost) : 0;
    os_mutex2_exit(&g_life);
    return r;
}

int32_t comm_get_local_ip_by_getaddrinfo(void)
{
    os_mutex2_enter(&g_life);
    int32_t r = gbl_localhost != nullptr ? by_getaddrinfo_low(gbl_localhost) : 0;
    os_mutex2_exit(&g_life);
    return r;
}

int32_t comm_localhost_add_ip(int32_t ipv4, const char* text)
{
    os_mutex2_enter(&g_life);
    int32_t r = add_low(gbl_localhost, ipv4, text);
    os_mutex2_exit(&g_life);
    return r;
}

int32_t comm_localhost_extend_buf(void)
{
    os_mutex2_enter(&g_life);
    int32_t r = gbl_localhost != nullptr ? extend_low(gbl_localhost) : COMM_ERR_NO_MEMORY;
    os_mutex2_exit(&g_life);
    return r;
}

int32_t comm_check_local_ipv4(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* dot = strrchr(text, '.');
    if (dot == nullptr)
        return 0;
    unsigned first = 0, last = 0;
    const char* p = text;
    for (int n = 0; *p >= '0' && *p <= '9' && n < 4; ++p, ++n)
        first = first * 10 + (unsigned)(*p - '0');
    int n = 0;
    for (p = dot + 1; *p >= '0' && *p <= '9' && n < 4; ++p, ++n)
        last = last * 10 + (unsigned)(*p - '0');
    if (n == 0 || *p != '\0' || last < 1 || last > 254 || first == 127)
        return 0;
    return 1;
}

void comm_set_localhost(void)
{
    os_mutex2_enter(&g_life);
    if (gbl_localhost != nullptr)
        set_low(gbl_localhost);
    os_mutex2_exit(&g_life);
}

int32_t comm_is_local_ip(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    if (names_this_host(text))
        return 1;
    comm_localhost* l = lock_active();
    if (l == nullptr)
        return 0;
    int32_t found = 0;
    for (uint32_t i = 0; i < l->active_count && !found; ++i)
        found = ip_is_included(text, l->active[i].text);
    os_mutex2_exit(&l->mutex);
    return found;
}

// Nodes go in at the head, so they appear in reverse order of the active array, ahead of nodes
// already in the list. After a failed allocation the nodes linked so far stay in the list and its
// count.
int32_t comm_set_local_ip_list(void* env, comm_local_ip_list* list, rt_memobj* mo)
{
    if (list == nullptr || mo == nullptr || mo->alloc == nullptr)
        return COMM_ERR_NO_MEMORY;
    comm_localhost* l = lock_active();
    if (l == nullptr)
        return 0;
    int32_t r = 0;
    for (uint32_t i = 0; i < l->active_count; ++i) {
        // The allocator runs with the list's mutex held, so it must not call back into these
        // lookups or updates.
        auto* n = static_cast<comm_local_ip_node*>(
            mo->alloc(env, mo->target, (uint32_t)sizeof(comm_local_ip_node), __FILE__, __LINE__));
        if (n == nullptr) {
            r = COMM_ERR_NO_MEMORY;
            break;
        }
        // Copied by value, so the node stays valid after a later swap or release.
        n->ip = l->active[i];
        n->prev = nullptr;
        n->next = list->head;
        if (list->head != nullptr)
            list->head->prev = n;
        else
            list->tail = n;
        list->head = n;
        list->count++;
    }
    os_mutex2_exit(&l->mutex);
    return r;
}
}

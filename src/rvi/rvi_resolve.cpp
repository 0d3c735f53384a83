// The address grammar, the server list and the resolution of a login's server text.

#include "rvi/rvi_resolve.h"

#include "conv/rvi_num.h"
#include "mem/ri_alloc.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_svc.h"

#include <string.h>

namespace {

// A port text: 1 to 5 digits after trailing blanks are cut, of value 0..65535.  The stored
// port is 16 bits wide: a larger value would wrap, and 65535 would read as "no port".
bool parse_port(const char* b, const char* e, int32_t* port)
{
    while (e > b && e[-1] == ' ')
        e--;
    // The length cap comes before any digit is summed: five digits give at most 99999, so v cannot
    // overflow. An empty text, as in "host:", is refused here too.
    if (e == b || e - b > 5 || !rvi_is_valid_num_str(b, static_cast<int32_t>(e - b)))
        return false;
    int32_t v = 0;
    for (const char* p = b; p < e; p++)
        v = v * 10 + (*p - '0');
    // 65536 also has five digits, so the length test alone does not keep the value in range.
    if (v > RVI_SVR_PORT_MAX)
        return false;
    *port = v;
    return true;
}

// Copies the bytes from b up to e as a terminated host; the destination needs RVI_SVR_HOST_MAX + 1
// bytes. A refused host leaves the destination as it was, which lets rvi_resolve_host_port clear
// it once at the start.
bool take_host(const char* b, const char* e, char* host)
{
    size_t n = static_cast<size_t>(e - b);
    // An embedded zero byte would end the stored string early, so the host used later would differ
    // from the one parsed.
    if (n == 0 || n > RVI_SVR_HOST_MAX || memchr(b, '\0', n) != nullptr)
        return false;
    memcpy(host, b, n);
    host[n] = '\0';
    return true;
}

// An all-zero list (a connection record cleared at allocation) is empty and inline.
rvi_svr_ent* ents_of(rvi_svr_lst* lst)
{
    // A null ents marks the zeroed record. Capacity must be set along with it: count 0 against
    // capacity 0 would look like a full list and trigger growth.
    if (lst->ents == nullptr) {
        lst->count = 0;
        lst->capacity = RVI_SVR_INLINE;
        lst->ents = lst->inl;
        lst->marks = lst->inl_marks;
    }
    return lst->ents;
}

// Appends every piece of a service's address list; an empty text after the last ',' is
// allowed, any other empty piece is not.
int32_t add_service(rvi_svr_lst* lst, const char* addr, uint16_t def_port)
{
    // A service without an address is an error, so success from here means that at least one entry
    // was appended.
    if (addr == nullptr || addr[0] == '\0')
        return RVI_ERR_CONFIG_VALUE;
    const char* p = addr;
    char host[RVI_SVR_HOST_MAX + 1];
    for (;;) {
        const char* comma = strchr(p, ',');
        size_t len = comma != nullptr ? static_cast<size_t>(comma - p) : strlen(p);
        // "a:1,b:2," ends here after two entries. In "a,,b" the empty piece still has a comma
        // after it, so it goes on to rvi_resolve_host_port and is refused.
        if (comma == nullptr && len == 0 && p != addr)
            return RVI_WARN_SUCCESS;
        int32_t port = RVI_SVR_NO_PORT;
        if (len > UINT32_MAX)
            return RVI_ERR_CONFIG_VALUE;
        int32_t r = rvi_resolve_host_port(p, static_cast<uint32_t>(len), host, &port);
        if (r == RVI_WARN_SUCCESS)
            r = rvi_set_ip_info(lst, host, port, def_port);
        // Entries appended before the bad piece stay in the list; rvi_resolve_svc_name empties it
        // on failure.
        if (r != RVI_WARN_SUCCESS)
            return r;
        if (comma == nullptr)
            return RVI_WARN_SUCCESS;
        p = comma + 1;
    }
}

} // namespace

extern "C" {

// Frees nothing: a list that may own a heap block has to go through rvi_reset_con_svc instead.
void rvi_svr_lst_init(rvi_svr_lst* lst)
{
    if (lst == nullptr)
        return;
    lst->name[0] = '\0';
    lst->count = 0;
    lst->capacity = RVI_SVR_INLINE;
    memset(lst->inl, 0, sizeof lst->inl);
    // The list points into itself while inline, so a bytewise copy of it would still refer to the
    // source's entries.
    lst->ents = lst->inl;
    memset(lst->inl_marks, 0, sizeof lst->inl_marks);
    lst->marks = lst->inl_marks;
}

void rvi_reset_con_svc(rvi_svr_lst* lst)
{
    if (lst == nullptr)
        return;
    // The marks share the block of the entries, so this one call releases both.
    if (lst->ents != nullptr && lst->ents != lst->inl)
        ri_free(&rvi_mem_mgmt, lst->ents);
    rvi_svr_lst_init(lst);
}

int32_t rvi_resolve_ip_port(const char* text, uint32_t len, char* host, int16_t* port)
{
    int32_t wide = RVI_SVR_NO_PORT;
    int32_t rc = rvi_resolve_host_port(text, len, host, port != nullptr ? &wide : nullptr);
    // Success implies that host was not null, so it can be cleared here.
    if (rc == RVI_WARN_SUCCESS && wide == RVI_SVR_PORT_MAX) {
        host[0] = '\0';
        wide = RVI_SVR_NO_PORT;
        rc = RVI_ERR_CONFIG_VALUE;
    }
    // Port 40000 is stored as -25536; casting the cell back to uint16_t gives 40000 again.
    if (port != nullptr)
        *port = static_cast<int16_t>(static_cast<uint16_t>(wide));
    return rc;
}

int32_t rvi_resolve_host_port(const char* text, uint32_t len, char* host, int32_t* port)
{
    if (text == nullptr || host == nullptr || port == nullptr)
        return RVI_ERR_CONFIG_VALUE;
    // Both outputs are set before parsing, so a text that fails to parse leaves an empty host and
    // no port. The null-argument return above leaves them untouched.
    host[0] = '\0';
    *port = RVI_SVR_NO_PORT;
    const char* b = text;
    const char* e = text + len;
    while (b < e && *b == ' ')
        b++;
    if (b == e)
        return RVI_ERR_CONFIG_VALUE;
    const char* port_b = nullptr;
    if (*b == '[') {
        const char* close = static_cast<const char*>(memchr(b + 1, ']', static_cast<size_t>(e - b - 1)));
        if (close == nullptr || !take_host(b + 1, close, host))
            return RVI_ERR_CONFIG_VALUE;
        // Only ':' may follow the closing bracket; "[::1]:1234" gives host "::1" and port 1234.
        if (close + 1 < e) {
            if (close[1] != ':')
                return RVI_ERR_CONFIG_VALUE;
            port_b = close + 2;
        }
    } else {
        // The first colon ends the host, so an unbracketed "::1" has an empty host and is refused
        // by take_host.
        const char* colon = static_cast<const char*>(memchr(b, ':', static_cast<size_t>(e - b)));
        if (colon != nullptr) {
            if (!take_host(b, colon, host))
                return RVI_ERR_CONFIG_VALUE;
            port_b = colon + 1;
        } else {
            const char* he = e;
            // Only a host without a port is trimmed here; after a colon, trailing blanks belong to
            // the port text and parse_port cuts them.
            while (he > b && he[-1] == ' ')
                he--;
            if (!take_host(b, he, host))
                return RVI_ERR_CONFIG_VALUE;
        }
    }
    // take_host has already stored the host by now, so a bad port must clear it again.
    if (port_b != nullptr && !parse_port(port_b, e, port)) {
        host[0] = '\0';
        return RVI_ERR_CONFIG_VALUE;
    }
    return RVI_WARN_SUCCESS;
}

int32_t rvi_set_ip_info(rvi_svr_lst* lst, const char* host, int32_t port, uint16_t def_port)
{
    if (lst == nullptr || host == nullptr)
        return RVI_ERR_CONFIG_VALUE;
    // The scan stops after 129 bytes, and a result of 129 means the host is too long.
    size_t hlen = strnlen(host, RVI_SVR_HOST_MAX + 1);
    if (hlen > RVI_SVR_HOST_MAX || port < RVI_SVR_NO_PORT || port > RVI_SVR_PORT_MAX)
        return RVI_ERR_CONFIG_VALUE;
    rvi_svr_ent* ents = ents_of(lst);
    // Capacity goes 2, 4, 6 and so on. The new block is filled completely before the list is
    // switched to it, so a failed allocation leaves the list usable as it was.
    if (lst->count == lst->capacity) {
        uint32_t cap = lst->capacity + 2;
        size_t bytes = size_t{cap} * (sizeof(rvi_svr_ent) + 1);
        auto* blk = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, bytes, __FILE__, __LINE__));
        if (blk == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        auto* grown = reinterpret_cast<rvi_svr_ent*>(blk);
        uint8_t* marks = blk + size_t{cap} * sizeof(rvi_svr_ent);
        memset(marks, 0, cap);
        memcpy(grown, ents, size_t{lst->count} * sizeof(rvi_svr_ent));
        memcpy(marks, lst->marks, lst->count);
        // The old marks may lie in the tail of this block, so it is freed only after both copies.
        if (ents != lst->inl)
            ri_free(&rvi_mem_mgmt, ents);
        lst->ents = ents = grown;
        lst->marks = marks;
        lst->capacity = cap;
    }
    rvi_svr_ent& ent = ents[lst->count];
    memset(ent.host, 0, sizeof ent.host);
    memcpy(ent.host, host, hlen);
    // Only RVI_SVR_NO_PORT selects the default; an explicit port 0 is kept.
    ent.port = port == RVI_SVR_NO_PORT ? def_port : static_cast<uint16_t>(port);
    lst->marks[lst->count] = 0;
    lst->count++;
    return RVI_WARN_SUCCESS;
}

svc_node* rvi_find_conf_server_val(const char* name)
{
    if (name == nullptr)
        return nullptr;
    return conf_get_svc_node(rvi_mdl_get_svc_name_lst(), name);
}

int32_t rvi_resolve_svc_name(rvi_svr_lst* lst, const char* text, uint16_t def_port, os_rwlock** lock,
                             svc_node** node)
{
    if (lock != nullptr)
        *lock = nullptr;
    if (node != nullptr)
        *node = nullptr;
    if (lst == nullptr || text == nullptr)
        return RVI_ERR_CONFIG_VALUE;
    // Emptying first means that a text refused below leaves no old servers behind. It also clears
    // lst->name, so text must not point there.
    rvi_reset_con_svc(lst);
    size_t len = strnlen(text, RVI_SVR_NAME_MAX + 1);
    if (len > RVI_SVR_NAME_MAX)
        return RVI_ERR_CONFIG_VALUE;
    memcpy(lst->name, text, len + 1);

    // The lock is held for reading from here on, so each later return either releases it or hands
    // it to the caller.
    os_rwlock* l = rvi_refresh_cfg_val();
    // The whole text is tried as a service name before it is parsed, so a service wins over a host
    // of the same name.
    svc_node* svc = rvi_find_conf_server_val(text);
    int32_t r = RVI_WARN_SUCCESS;
    if (svc == nullptr) {
        char host[RVI_SVR_HOST_MAX + 1];
        int32_t port = RVI_SVR_NO_PORT;
        r = rvi_resolve_host_port(text, static_cast<uint32_t>(len), host, &port);
        // "sales:1234" looks up "sales", while a dotted name or a bracketed IPv6 address goes
        // straight to the list as a host.
        if (r == RVI_WARN_SUCCESS && port != RVI_SVR_NO_PORT && strchr(host, '.') == nullptr &&
            strchr(host, ':') == nullptr)
            svc = rvi_find_conf_server_val(host);
        if (r == RVI_WARN_SUCCESS && svc == nullptr)
            r = rvi_set_ip_info(lst, host, port, def_port);
    }
    // Serves both lookups, and reads svc->addr while the lock is still held.
    if (r == RVI_WARN_SUCCESS && svc != nullptr)
        r = add_service(lst, svc->addr, def_port);
    if (r != RVI_WARN_SUCCESS) {
        os_rwlock_s_unlock(l);
        // Drops the stored name and any entries that add_service had appended before it failed.
        rvi_reset_con_svc(lst);
        return r;
    }
    // The node is only safe while the lock is held: a caller that takes no lock gets none.
    if (lock == nullptr) {
        os_rwlock_s_unlock(l);
        return RVI_WARN_SUCCESS;
    }
    *lock = l;
    if (node != nullptr)
        *node = svc;
    return RVI_WARN_SUCCESS;
}

} // extern "C"

#include "comm/comm_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include "comm/ipaddr.h"
#include "mem/mem2_pool.h"
#include "os/mutex.h"

extern "C" {
const uint8_t comm_proxy_v2_sig[COMM_PROXY_V2_SIG_LEN] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                          0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
}

namespace {

/* The trusted senders; read on every connection's first receive, written
 * by the host's set-up. */
os_mutex2 g_trusted_mutex = {PTHREAD_MUTEX_INITIALIZER, 0, -1};
char g_trusted[COMM_PROXY_TRUSTED_MAX + 1];

/* The peer that sent the header: the text check_new_connection stored, or
 * asked of the transport now. */
bool sender_trusted(comm_port* port)
{
    if (port->vio.peer_text[0] == '\0' &&
        port->vio.ops.peer_addr(&port->vio, port->vio.peer_text, &port->port_num, 0) != 0)
        return false;
    return comm_proxy_is_trusted(port->vio.peer_text) == 1;
}

constexpr uint32_t k_v1_prefix = 6;  /* "PROXY " */
constexpr uint32_t k_v1_proto = 6;   /* offset of the protocol */
constexpr uint32_t k_probe_min = 15; /* fewer bytes: cannot tell the form yet */
constexpr uint8_t k_v2_cmd_proxy = 0x1;
constexpr uint8_t k_v2_tcp4 = 0x11;
constexpr uint8_t k_v2_tcp6 = 0x21;
constexpr uint32_t k_addr_field_max = INET6_ADDRSTRLEN; /* with the NUL */

/* The source text belongs to the port and lives as long as it: it is read
 * after the receive that set it and freed by comm_port_deinit with
 * mem_free, so it is never a block of the caller's memory object (which may
 * be cleared first and cannot take mem_free). */
bool store_source(void* env, comm_port* port, const char* text, uint32_t len)
{
    if (len >= COMM_PROXY_TEXT_LEN)
        return false;
    if (port->proxy_text == nullptr) {
        port->proxy_text = static_cast<char*>(mem_malloc_ex(env, COMM_PROXY_TEXT_LEN, __FILE__, __LINE__));
        if (port->proxy_text == nullptr)
            return false;
    }
    memcpy(port->proxy_text, text, len);
    port->proxy_text[len] = '\0';
    return true;
}

/* Drops the header's n bytes from the front of the data. */
void consume(uint8_t* data, uint32_t* length, uint32_t n)
{
    memmove(data, data + n, *length - n);
    *length -= n;
}

/* A numeric address of the family, as the field [p, p + n) spells it. */
bool numeric_address(const uint8_t* p, uint32_t n, int family)
{
    char text[k_addr_field_max];
    if (n == 0 || n >= sizeof text)
        return false;
    memcpy(text, p, n);
    text[n] = '\0';
    unsigned char bin[sizeof(struct in6_addr)];
    return inet_pton(family, text, bin) == 1;
}

/* Decimal 0 to 65535 without sign or leading zero. */
bool port_number(const uint8_t* p, uint32_t n)
{
    if (n == 0 || n > 5 || (n > 1 && p[0] == '0'))
        return false;
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (uint32_t)(p[i] - '0');
    }
    return v <= 65535;
}

/* The four blank-separated fields of a TCP line in [p, end): each one blank
 * apart, none empty, nothing after the fourth. */
bool split_tcp_fields(const uint8_t* p, const uint8_t* end, const uint8_t* field[4], uint32_t len[4])
{
    for (int f = 0; f < 4; ++f) {
        const uint8_t* q = p;
        while (q < end && *q != ' ')
            ++q;
        field[f] = p;
        len[f] = (uint32_t)(q - p);
        if (len[f] == 0)
            return false;
        if (f < 3) {
            if (q == end)
                return false;
            p = q + 1;
        } else if (q != end) {
            return false;
        }
    }
    return true;
}

uint16_t rd_be16(const uint8_t* p)
{
    return (uint16_t)(p[0] << 8 | p[1]);
}

} // namespace

extern "C" {

int32_t comm_proxy_set_trusted(const char* list)
{
    size_t n = list != nullptr ? strlen(list) : 0;
    if (n > COMM_PROXY_TRUSTED_MAX)
        return -1;
    os_mutex2_enter(&g_trusted_mutex);
    memcpy(g_trusted, list != nullptr ? list : "", n);
    g_trusted[n] = '\0';
    os_mutex2_exit(&g_trusted_mutex);
    return 0;
}

int32_t comm_proxy_is_trusted(const char* address)
{
    if (address == nullptr || address[0] == '\0')
        return 0;
    char list[COMM_PROXY_TRUSTED_MAX + 1];
    os_mutex2_enter(&g_trusted_mutex);
    memcpy(list, g_trusted, sizeof list);
    os_mutex2_exit(&g_trusted_mutex);
    char* save = nullptr;
    for (char* p = strtok_r(list, ",", &save); p != nullptr; p = strtok_r(nullptr, ",", &save)) {
        while (*p == ' ')
            ++p;
        char* e = p + strlen(p);
        while (e > p && e[-1] == ' ')
            *--e = '\0';
        if (*p != '\0' && ip_is_included(address, p) == 1)
            return 1;
    }
    return 0;
}

int32_t comm_proxy_get_version(const uint8_t* data, uint32_t length)
{
    if (data == nullptr || length < k_probe_min)
        return COMM_PROXY_VER_MORE;
    if (memcmp(data, "PROXY", 5) == 0)
        return COMM_PROXY_VER_1;
    if (memcmp(data, comm_proxy_v2_sig, COMM_PROXY_V2_SIG_LEN) == 0 && (data[12] >> 4) == 2)
        return COMM_PROXY_VER_2;
    return COMM_PROXY_VER_NONE;
}

int32_t comm_proxy_protocol(void* env, rt_memobj* mo, comm_port* port, uint8_t* data, uint32_t* length)
{
    if (port == nullptr || data == nullptr || length == nullptr)
        return -1;
    switch (comm_proxy_get_version(data, *length)) {
    case COMM_PROXY_VER_NONE:
        port->proxy_state = COMM_PROXY_DONE;
        return 0;
    case COMM_PROXY_VER_MORE:
        return 1;
    case COMM_PROXY_VER_1:
        return sender_trusted(port) ? comm_proxy_version1(env, mo, port, data, length) : -1;
    default:
        return sender_trusted(port) ? comm_proxy_version2(env, mo, port, data, length) : -1;
    }
}

/* "PROXY TCP4 <src> <dst> <sport> <dport>\r\n", TCP6 alike, or "PROXY
 * UNKNOWN" and anything up to CR LF.  The whole line is at most 107 bytes:
 * a line with no CR LF within them is refused rather than waited for, or a
 * peer could hold the receive open for ever. */
int32_t comm_proxy_version1(void* env, rt_memobj* mo, comm_port* port, uint8_t* data, uint32_t* length)
{
    (void)mo;
    if (port == nullptr || data == nullptr || length == nullptr)
        return -1;
    const uint32_t n = *length;
    const uint32_t scan = n < COMM_PROXY_V1_MAX - 1 ? n : COMM_PROXY_V1_MAX - 1;
    const uint8_t* cr = static_cast<const uint8_t*>(memchr(data, '\r', scan));
    if (cr == nullptr)
        return n >= COMM_PROXY_V1_MAX - 1 ? -1 : 1;
    const uint32_t line = (uint32_t)(cr - data);
    if (line + 1 >= n)
        return 1;
    if (cr[1] != '\n')
        return -1;
    if (line < k_v1_prefix || memcmp(data, "PROXY ", k_v1_prefix) != 0)
        return -1;

    const uint8_t* proto = data + k_v1_proto;
    const uint8_t* end = data + line;
    const char* src = nullptr;
    uint32_t src_len = 0;
    if (end - proto >= 7 && memcmp(proto, "UNKNOWN", 7) == 0 && (end - proto == 7 || proto[7] == ' ')) {
        src = "UNKNOWN"; /* the balancer could not tell: the rest is ignored */
        src_len = 7;
    } else {
        if (end - proto < 5 || memcmp(proto, "TCP", 3) != 0 || (proto[3] != '4' && proto[3] != '6') ||
            proto[4] != ' ')
            return -1;
        const int family = proto[3] == '4' ? AF_INET : AF_INET6;
        const uint8_t* field[4];
        uint32_t len[4];
        if (!split_tcp_fields(proto + 5, end, field, len) || !numeric_address(field[0], len[0], family) ||
            !numeric_address(field[1], len[1], family) || !port_number(field[2], len[2]) ||
            !port_number(field[3], len[3]))
            return -1;
        src = reinterpret_cast<const char*>(field[0]);
        src_len = len[0];
    }
    if (!store_source(env, port, src, src_len))
        return -1;
    port->proxy_state = COMM_PROXY_DONE;
    consume(data, length, line + 2);
    return 0;
}

/* The binary form.  The address block must hold the two addresses and
 * ports of its family; a longer block (extensions) is skipped whole. */
int32_t comm_proxy_version2(void* env, rt_memobj* mo, comm_port* port, uint8_t* data, uint32_t* length)
{
    (void)mo;
    if (port == nullptr || data == nullptr || length == nullptr)
        return -1;
    const uint32_t n = *length;
    if (n < COMM_PROXY_V2_HEAD)
        return 1;
    if (memcmp(data, comm_proxy_v2_sig, COMM_PROXY_V2_SIG_LEN) != 0 || (data[12] >> 4) != 2 ||
        (data[12] & 0x0F) != k_v2_cmd_proxy)
        return -1;
    const uint8_t family = data[13];
    const uint32_t block = rd_be16(data + 14);
    uint32_t need;
    int af;
    if (family == k_v2_tcp4) {
        need = COMM_PROXY_V2_IPV4_BLOCK;
        af = AF_INET;
    } else if (family == k_v2_tcp6) {
        need = COMM_PROXY_V2_IPV6_BLOCK;
        af = AF_INET6;
    } else {
        return -1;
    }
    if (block < need)
        return -1;
    if (n < COMM_PROXY_V2_HEAD + block)
        return 1;
    char text[INET6_ADDRSTRLEN];
    if (inet_ntop(af, data + COMM_PROXY_V2_HEAD, text, sizeof text) == nullptr)
        return -1;
    if (!store_source(env, port, text, (uint32_t)strlen(text)))
        return -1;
    port->proxy_state = COMM_PROXY_DONE;
    consume(data, length, COMM_PROXY_V2_HEAD + block);
    return 0;
}

} // extern "C"

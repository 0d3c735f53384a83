// Random texts through the address validators, converters and matchers.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "comm/ipaddr.h"
#include "comm/zoneid.h"

// Splits the input into two texts and runs each through every single-text function, trapping when
// an output overruns its buffer or a valid address does not include itself. The pair then goes
// through the two-text matchers, whose answers are ignored because arbitrary pairs have no known
// result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    /* first text up to a NUL byte, the rest is the second text */
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t cut = all.find('\0');
    std::string a = all.substr(0, cut);
    std::string b = cut == std::string::npos ? std::string() : all.substr(cut + 1);
    // Bytes after a second NUL are dropped: "a\0b\0c" gives a = "a" and b = "b". With no NUL, b is
    // empty.
    b = b.substr(0, b.find('\0'));

    for (const std::string* s : {&a, &b}) {
        const char* t = s->c_str();
        ip_validate(t);
        ip_validate_ex(t);
        ip46_validate_ex(t);
        int32_t groups, dc;
        ipv6_substr(t, &groups, &dc);
        int32_t v6 = ipv6_validate(t);
        char out[IP_ADDR_OUT_LEN];
        if (ip46_to_ip6(t, out) && strlen(out) >= IP_ADDR_OUT_LEN)
            __builtin_trap();
        uint32_t len = 0;
        // len is compared only after success; it must equal the text's length and leave room for
        // the NUL.
        if (simple_format_ipv6_str(t, out, &len) && (len != strlen(out) || len >= IP_ADDR_OUT_LEN))
            __builtin_trap();
        uint8_t p1, p2, p3, p4;
        ipv4_addr_split(t, &p1, &p2, &p3, &p4);
        /* a valid text includes itself */
        if (ip_validate(t) && !ip_is_included(t, t))
            __builtin_trap();
        if (v6 && strchr(t, ':') != nullptr && !ip_is_included(t, t))
            __builtin_trap();
        comm_zid_t ids[COMM_ZID_MAX];
        // A larger count would mean writes past the end of ids.
        if (comm_decode_str_by_seperator(t, ids, ',') > COMM_ZID_MAX)
            __builtin_trap();
    }
    ip_is_included(a.c_str(), b.c_str());
    ipv6_is_included(a.c_str(), b.c_str());
    ipv4_is_included(a.c_str(), b.c_str());
    char bc[IPV4_TEXT_LEN];
    ipv4_get_broadcast_address(a.c_str(), b.c_str(), bc);
    return 0;
}

/* IPv4 and IPv6 address texts: validation (with the wildcard forms of
 * address white and black lists), conversion of IPv4-in-IPv6 texts, "::"
 * expansion, pattern inclusion, IPv4 splitting and broadcast addresses.
 * Pure functions without state; all answer 1 (yes/success) or 0. */
#ifndef RVI_COMM_IPADDR_H
#define RVI_COMM_IPADDR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest address part (without brackets, zone and prefix) accepted. */
#define IP_ADDR_TEXT_MAX 128
/* Size of the out buffers of ip46_to_ip6 and simple_format_ipv6_str. */
#define IP_ADDR_OUT_LEN 160
/* Size of the out buffer of ipv4_get_broadcast_address and zv_vio_inet_ntoa. */
#define IPV4_TEXT_LEN 16

/* IPv4 text: four decimal parts below 256 without leading zeros; one
 * trailing '.' is tolerated. */
int32_t ip_validate(const char* text);
/* IPv4 pattern: parts up to 254 or "*"; once "*", all following "*". */
int32_t ip_validate_ex(const char* text);
/* IPv4 tail of an IPv6 text or pattern. */
int32_t ip46_validate_ex(const char* text);
/* Walks the ':'-separated groups of (a part of) an IPv6 text. */
int32_t ipv6_substr(const char* text, int32_t* groups, int32_t* double_colon);
/* IPv6 text or pattern, optionally in brackets, with zone and prefix. */
int32_t ipv6_validate(const char* text);
/* Rewrites an IPv4 tail as two hexadecimal groups; out: IP_ADDR_OUT_LEN. */
int32_t ip46_to_ip6(const char* text, char* out);
/* Expands "::" to eight groups; out: IP_ADDR_OUT_LEN. */
int32_t simple_format_ipv6_str(const char* text, char* out, uint32_t* length);
int32_t ipv6_is_included(const char* address, const char* pattern);
int32_t ipv4_is_included(const char* address, const char* pattern);
int32_t ip_is_included(const char* address, const char* pattern);
int32_t ipv4_addr_split(const char* text, uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d);
/* out: IPV4_TEXT_LEN bytes. */
int32_t ipv4_get_broadcast_address(const char* address, const char* mask, char* out);

#ifdef __cplusplus
}
#endif

#endif

/* The PROXY header a load balancer puts in front of the first frame of an
 * accepted connection, so that a listening host learns the real client
 * address.  Both forms are read: the text form (version 1, at most 107
 * bytes ending in CR LF) and the binary form (version 2, a 16-byte head and
 * an address block).  A header is outside input: every length and field is
 * checked before use, and a header that is not exactly right fails (-1).
 *
 * The framed receive calls comm_proxy_protocol while a port's PROXY state
 * is 1 (expected); only a host that knows its clients come through a
 * balancer sets that state.  Results: 0 done (the header is gone from the
 * data and the source text is on the port), 1 more bytes needed, -1
 * refused.
 *
 * A header names any address its sender likes, so it is believed only from
 * the balancers the host lists with comm_proxy_set_trusted: a header from
 * any other peer (or from any peer while the list is empty) is refused.
 * Data without a header is taken as a frame from every peer. */
#ifndef RVI_COMM_COMM_PROXY_H
#define RVI_COMM_COMM_PROXY_H

#include <stdint.h>

#include "comm/comm_port.h"
#include "mem/memobj.h"

#ifdef __cplusplus
extern "C" {
#endif

#define COMM_PROXY_V1_MAX 107 /* bytes of a text header, CR LF included */
#define COMM_PROXY_V2_HEAD 16 /* signature, version/command, family, block length */
#define COMM_PROXY_V2_SIG_LEN 12
#define COMM_PROXY_V2_IPV4_BLOCK 12
#define COMM_PROXY_V2_IPV6_BLOCK 36

/* comm_proxy_get_version results. */
#define COMM_PROXY_VER_NONE 0
#define COMM_PROXY_VER_MORE 1
#define COMM_PROXY_VER_1 2
#define COMM_PROXY_VER_2 3

#define COMM_PROXY_TRUSTED_MAX 1024 /* bytes of the list of trusted senders */

extern const uint8_t comm_proxy_v2_sig[COMM_PROXY_V2_SIG_LEN];

/* The senders whose headers are believed: address patterns (as the address
 * white lists take them, e.g. "10.0.0.5", "10.0.1.*", "fd00::7") separated
 * by ','; null or empty trusts none.  0, or -1 for a list over
 * COMM_PROXY_TRUSTED_MAX bytes (the old list stays). */
int32_t comm_proxy_set_trusted(const char* list);
/* 1 when the address text is in the list. */
int32_t comm_proxy_is_trusted(const char* address);

int32_t comm_proxy_get_version(const uint8_t* data, uint32_t length);
int32_t comm_proxy_protocol(void* env, rt_memobj* mo, comm_port* port, uint8_t* data, uint32_t* length);
int32_t comm_proxy_version1(void* env, rt_memobj* mo, comm_port* port, uint8_t* data, uint32_t* length);
int32_t comm_proxy_version2(void* env, rt_memobj* mo, comm_port* port, uint8_t* data, uint32_t* length);

#ifdef __cplusplus
}
#endif

#endif

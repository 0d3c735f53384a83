/* Opening the byte stream under a port: TCP (and the TCP socket under TLS
 * and TLCP) with the connect time limit, IPv6 zone ids and the socket
 * options of a client connection, and Unix-domain sockets. */
#ifndef RVI_COMM_COMM_INET_H
#define RVI_COMM_COMM_INET_H

#include <stdint.h>

#include "comm/comm_port.h"
#include "comm/zoneid.h"

#ifdef __cplusplus
extern "C" {
#endif

#define COMM_HOST_TEXT_LEN 128 /* host text with an appended zone id */
#define COMM_UNIX_PATH_MAX 107 /* bytes of a Unix-domain socket path */

/* 1 connected, 0 failed (cause in the port's error fields, except when the
 * host cannot be resolved).  With report set, failures also go to the event
 * log. */
int32_t comm_inet_server_connect_port(void* env, comm_port* port, const char* server, uint16_t port_num,
                                      int32_t report, comm_zid_adapt* zids);
int32_t comm_unix_socket_server_connect(comm_port* port, const char* path, int32_t report);

/* IPv4 address (network byte order) of a dotted text or of the first
 * address the name resolves to; 0xFFFFFFFF when neither works. */
uint32_t comm_get_host_addr(const char* host);

int32_t comm_inet_init(void);
void comm_inet_destroy(void* env);

#ifdef __cplusplus
}

namespace rvi::comm {
/* A socket whose descriptor is above 0 to 2 (descriptors of the standard
 * streams got on the way are held until then and closed); -1 with errno. */
int socket_above_stdio(int family, int type, int protocol);

/* Results of one connect attempt to one host text. */
enum class zone_try { connected, next_zone, failed };
using zone_try_fn = zone_try (*)(void* ctx, const char* host, bool more_zones);

/* Runs the connect attempts for a server text: the text itself, or for a
 * link-local IPv6 server without a zone id and a list of zone ids, the zone
 * learned for it or else "server%zone" for each zone id in turn (a zone that
 * connects is learned).  Returns the last attempt's result. */
zone_try connect_by_zone(void* env, const char* srv, comm_zid_adapt* zids, zone_try_fn attempt, void* ctx);
} // namespace rvi::comm
#endif

#endif

/* Service-name resolution: the server text of a login becomes a connection's server list.
 *
 * A server text is a service name of zv_svc.conf, a host with an optional port, or a
 * bracketed IPv6 address with an optional port.  A service's value is a list of such
 * addresses separated by ','.  One address piece:
 *     [ blanks ] host [ ':' port ]        host: 1..128 bytes before the first ':'
 *     [ blanks ] '[' host ']' [ ':' port ] host: 1..128 bytes, taken as is
 * A port is 1 to 5 decimal digits (trailing blanks trimmed) of value 0..65535; an address
 * without a port gets the login's default port.  An unbracketed IPv6 address does not
 * parse.  A text of the form name:port whose name has neither '.' nor ':' and names a
 * service resolves to the service (the port is ignored).
 *
 * The server list rvi_svr_lst lives inside the connection record and is walked by login and
 * failover: ordered entries {host, port} with a failure mark per server (1 failed).  Two
 * entries are kept inline; longer lists take one heap block of n entries followed by n
 * marks, grown by two.  A list must be set up by rvi_svr_lst_init (or be all zero) before
 * use, and is emptied and its block freed by rvi_reset_con_svc.
 *
 * Results (rvi.h): 70000 success, -70064 an address that does not parse (also a server text
 * longer than 128 bytes), -70017 out of memory. */
#ifndef RVI_RVI_RVI_RESOLVE_H
#define RVI_RVI_RVI_RESOLVE_H

#include "os/rwlock.h"
#include "rvi.h"
#include "svcconf/svc_keys.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_SVR_HOST_MAX 128
#define RVI_SVR_HOST_BUF 130
#define RVI_SVR_NAME_MAX 128
#define RVI_SVR_INLINE 2
#define RVI_SVR_PORT_MAX 65535
#define RVI_SVR_NO_PORT (-1) /* rvi_resolve_ip_port: the piece named no port */

typedef struct rvi_svr_ent {
    char host[RVI_SVR_HOST_BUF]; /* terminated */
    uint16_t port;
} rvi_svr_ent;

typedef struct rvi_svr_lst {
    char name[RVI_SVR_NAME_MAX + 1]; /* the server text as given */
    uint32_t count;
    uint32_t capacity; /* 2 while inline */
    rvi_svr_ent inl[RVI_SVR_INLINE];
    rvi_svr_ent* ents; /* inl, or a heap block of capacity entries and capacity marks */
    uint8_t inl_marks[RVI_SVR_INLINE];
    uint8_t* marks; /* inl_marks, or the tail of the heap block */
} rvi_svr_lst;

/* An empty list: no name, count 0, inline entries and marks. */
void rvi_svr_lst_init(rvi_svr_lst* lst);
/* Frees a heap block and returns the list to its empty state. */
void rvi_reset_con_svc(rvi_svr_lst* lst);

/* Parses one address piece of len bytes.  host gets RVI_SVR_HOST_MAX + 1 bytes; *port the
 * port, or RVI_SVR_NO_PORT when the piece names none.  70000 or -70064. */
int32_t rvi_resolve_host_port(const char* text, uint32_t len, char* host, int32_t* port);
/* The same with the port in a 16-bit cell: the port's 16-bit value (a port above 32,767
 * reads as a negative i16), -1 when the piece names none.  Port 65535, which the cell could
 * not tell from "none", is refused with -70064. */
int32_t rvi_resolve_ip_port(const char* text, uint32_t len, char* host, int16_t* port);
/* Appends host with port (the default when port is RVI_SVR_NO_PORT), mark 0, growing the
 * list when it is full.  70000, -70064 for a host too long or a port out of range, or
 * -70017. */
int32_t rvi_set_ip_info(rvi_svr_lst* lst, const char* host, int32_t port, uint16_t def_port);

/* The service node of that name (ignoring case) in the module's service list, or null.
 * The caller holds svc_rw_lock. */
svc_node* rvi_find_conf_server_val(const char* name);

/* Fills lst (emptied first) from the server text.  Re-reads zv_svc.conf first when it
 * changed on disk.  On success (70000) the service list stays locked for reading: *lock
 * is svc_rw_lock and *node the service named (null for a plain address); the caller takes
 * what it needs of the node, then releases the lock with os_rwlock_s_unlock(*lock).  A
 * caller that passes no lock output gets the lock released and no node.  On failure the
 * lock is already released, both outputs are null and lst is empty. */
int32_t rvi_resolve_svc_name(rvi_svr_lst* lst, const char* text, uint16_t def_port, os_rwlock** lock,
                             svc_node** node);

#ifdef __cplusplus
}
#endif

#endif

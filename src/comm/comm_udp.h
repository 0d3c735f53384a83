/* Plain UDP datagram ports for host processes: unicast, broadcast and IPv4
 * multicast announcements beside the frame protocol.  A port is the
 * caller's record; functions answer 0 on success and 1 on failure unless
 * stated, and report causes on the console only. */
#ifndef RVI_COMM_COMM_UDP_H
#define RVI_COMM_COMM_UDP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define COMM_UDP_ADDR_LEN 128
#define COMM_UDP_MODE_MULTICAST 1
#define COMM_UDP_TIMEOUT_S 1

typedef struct comm_udp_port {
    int64_t sock;                    /* -1: none */
    uint8_t addr[COMM_UDP_ADDR_LEN]; /* peer (send) or bound (receive) socket address */
    uint16_t mode;                   /* 1 multicast, else unicast or broadcast */
    uint8_t mreq[8];                 /* struct ip_mreq of the joined group */
} comm_udp_port;

int32_t comm_udp_send_port_init(comm_udp_port* port, const char* host, uint16_t port_num, uint16_t mode,
                                uint8_t ttl);
int32_t comm_udp_recv_port_init_not_null(comm_udp_port* port, const char* host, uint16_t port_num);
int32_t comm_udp_recv_port_init_null(comm_udp_port* port, const char* group, uint16_t port_num, uint16_t mode,
                                     uint8_t ttl);
/* 0 also for a null port. */
int32_t comm_udp_port_destory(comm_udp_port* port);
/* Bytes sent, or -1. */
int64_t comm_udp_sendto(comm_udp_port* port, const void* data, uint32_t length);
/* Bytes received (also in *length), -1 on failure; 1 for a null port. */
int64_t comm_udp_recvfrom(comm_udp_port* port, uint32_t* length, void* buffer, uint32_t size);
/* The same, and the sender's IPv4 address in host byte order. */
int64_t comm_udp_recvfrom_ret_ip(comm_udp_port* port, uint32_t* length, uint32_t* sender, void* buffer,
                                 uint32_t size);
/* Switches broadcasting on (outside multicast mode), then sends. */
int64_t comm_udp_broadcast(comm_udp_port* port, const void* data, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif

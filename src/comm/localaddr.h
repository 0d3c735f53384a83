/* The list of this host's own addresses, built once from the interface
 * addresses and shared (reference-counted) by every user of the transport;
 * comm_is_local_ip tells whether an address text names this host. */
#ifndef RVI_COMM_LOCALADDR_H
#define RVI_COMM_LOCALADDR_H

#include <stdint.h>

#include "mem/memobj.h"
#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

#define COMM_LOCAL_IP_TEXT_LEN 68
#define COMM_LOCALHOST_GROW 1024 /* initial room and growth step, in items */
#define COMM_ERR_NO_MEMORY (-503)

typedef struct comm_local_ip {
    int32_t ipv4; /* 1 IPv4, 0 IPv6 */
    char text[COMM_LOCAL_IP_TEXT_LEN];
} comm_local_ip;

typedef struct comm_localhost {
    comm_local_ip* active; /* what lookups see */
    uint32_t active_count;
    uint32_t active_cap;
    comm_local_ip* building; /* filled, then swapped in */
    uint32_t building_count;
    uint32_t building_cap;
    int32_t ref;
    os_mutex2 mutex; /* guards the active array and the swap */
} comm_localhost;

/* A copy of one address in a caller's list (88 bytes). */
typedef struct comm_local_ip_node {
    comm_local_ip ip;
    struct comm_local_ip_node* prev;
    struct comm_local_ip_node* next;
} comm_local_ip_node;

/* A caller's list of address copies; nodes are pushed at the head. */
typedef struct comm_local_ip_list {
    uint32_t count;
    comm_local_ip_node* head;
    comm_local_ip_node* tail;
} comm_local_ip_list;

extern comm_localhost* gbl_localhost;

/* First call builds the list, later calls only count: 0, or -503. */
int32_t comm_localhost_init(void);
/* Drops one reference; the last one frees the list. */
void comm_localhost_destroy(void);

/* Fills the building array from the interface addresses and publishes it. */
int32_t comm_get_local_ip_list(void);
int32_t comm_get_local_ip_by_getifaddrs(void);
int32_t comm_get_local_ip_by_getaddrinfo(void);
/* Adds a numeric address text to the building array (IPv4 texts only when
 * comm_check_local_ipv4 passes; no duplicates): 0, or -503. */
int32_t comm_localhost_add_ip(int32_t ipv4, const char* text);
int32_t comm_localhost_extend_buf(void);
/* 0 when the last number is not 1..254 or the first is 127; else 1. */
int32_t comm_check_local_ipv4(const char* text);
/* Swaps the building array in as the active one and empties the building. */
void comm_set_localhost(void);

int32_t comm_is_local_ip(const char* text);

/* Copies every active address into a new node from the memory object,
 * pushed at the head of the list: 0, or -503 when a node cannot be
 * allocated (the nodes added so far stay in the list). */
int32_t comm_set_local_ip_list(void* env, comm_local_ip_list* list, rt_memobj* mo);

#ifdef __cplusplus
}
#endif

#endif

/* RDMA connection management: setting connections up through the connection manager's
 * events.  The client side has one process-wide connection-manager thread
 * ("comm_rdma_server_connect_thread") reading the client channel: it resolves the address and
 * route of every outgoing connection, connects it and sets the connection's ready event when
 * the connection is established or has failed; the connecting thread waits on that event, for
 * a bounded time.  A host that listens creates a listener with its own channel and runs one
 * listener thread on it, which accepts connection requests and hands the new ports to the
 * host through the hook table `global_comm_hook`.
 *
 * Every event is acknowledged only after it was processed: destroying an identifier waits
 * for its fetched events to be acknowledged, so an identifier named by an event stays alive
 * while the event is processed.  Resources are reached from an identifier under one lock
 * (`rvi::comm::rdma_cm_enter`), and a port's release unhooks them first, so an event that
 * arrives for a released port finds nothing.
 *
 * Units: comm_rdma_cm.cpp (the client side, the thread and the disconnect),
 * comm_rdma_cm_lsnr.cpp (listeners and the hand-over to the host). */
#ifndef RVI_COMM_COMM_RDMA_CM_H
#define RVI_COMM_COMM_RDMA_CM_H

#include <stdint.h>

#include "comm/comm_port.h"
#include "comm/comm_rdma.h"

#ifdef __cplusplus
extern "C" {
#endif

#define COMM_RDMA_ROUTE_TIMEOUT_MS 500
/* Added to the address and route time-outs to bound a connecting thread's wait: beyond it
 * the connection manager has gone silent and the connect fails. */
#define COMM_RDMA_CONNECT_MARGIN_MS 2000
#define COMM_RDMA_LISTEN_BACKLOG 10
#define COMM_RDMA_FIRST_MSG_LEN 1024
#define COMM_RDMA_HOST_SHUTDOWN 6

/* Listener types. */
#define COMM_RDMA_LSNR_SERVICE 0 /* the ordinary service port */
#define COMM_RDMA_LSNR_AP_FIRST 2
#define COMM_RDMA_LSNR_AP_LAST 6
#define COMM_RDMA_LSNR_AP_REG 2 /* registers its thread with the host */

/* Hook slots (indexes into global_comm_hook.slot) of a host that listens, and how they are
 * called.  Every slot is tested before use. */
#define COMM_RDMA_HOOK_STATE 0     /* int32_t (*)(void): host state, 6 shutting down */
#define COMM_RDMA_HOOK_ACCEPT 1    /* int32_t (*)(void* env, comm_cm_id* id): 0 accepts */
#define COMM_RDMA_HOOK_MODE 2      /* int32_t (*)(void): mail mode; 0 and 3 take connections */
#define COMM_RDMA_HOOK_MAIL_PORT 3 /* int32_t (*)(void* env, comm_port* port): copies the port; <0 failed */
#define COMM_RDMA_HOOK_NEW_PORT                                                                              \
    4 /* int32_t (*)(int32_t, int32_t, comm_port* port): takes the port; <0 failed */
/* slot 5 is the free-message hook of the data path (COMM_RDMA_FREE_MSG_HOOK) */
#define COMM_RDMA_HOOK_FIRST_MSG 6 /* int32_t (*)(comm_port*, uint8_t* buf, uint32_t cap, uint8_t** big) */
#define COMM_RDMA_HOOK_MEMOBJ 7    /* rt_memobj* (*)(int32_t listener_type) */
#define COMM_RDMA_HOOK_XMAL                                                                                  \
    8 /* int32_t (*)(void* env, comm_port*, uint8_t* msg, int32_t len, int32_t type) */

typedef int32_t (*comm_rdma_state_hook)(void);
typedef int32_t (*comm_rdma_accept_hook)(void* env, comm_cm_id* id);
typedef int32_t (*comm_rdma_mode_hook)(void);
typedef int32_t (*comm_rdma_mail_port_hook)(void* env, comm_port* port);
typedef int32_t (*comm_rdma_new_port_hook)(int32_t a, int32_t b, comm_port* port);
/* Reads the connection's first message into buf (cap bytes), or into a larger buffer that it
 * allocates with os_malloc and returns in *big; the message length, or negative. */
typedef int32_t (*comm_rdma_first_msg_hook)(comm_port* port, uint8_t* buf, uint32_t cap, uint8_t** big);
typedef void* (*comm_rdma_memobj_hook)(int32_t listener_type);
typedef int32_t (*comm_rdma_xmal_hook)(void* env, comm_port* port, uint8_t* msg, int32_t len, int32_t type);

typedef struct comm_rdma_listener {
    comm_cm_id* cm_id;
    comm_cm_event_channel* channel;
    int32_t running; /* read and written atomically */
    int32_t stop;    /* read and written atomically */
    int32_t type;
} comm_rdma_listener;

/* ---- client side ---- */
int32_t comm_rdma_build_conn_mgr(int32_t log);
int32_t comm_rdma_server_connect_port(void* env, comm_port* port, const char* server, uint16_t port_num,
                                      int32_t log, int32_t kind);
void* comm_rdma_server_connect_thread(void* arg);
void comm_rdma_server_connect_process(comm_cm_event* ev);
int32_t comm_rdma_comm_port_init(comm_cm_id* id, comm_port* port);

/* ---- listening side ---- */
int32_t comm_rdma_create_listener(void* env, uint16_t port_num, int32_t type, comm_rdma_listener** out);
int32_t comm_rdma_create_listener_thread(comm_rdma_listener* l);
int32_t comm_rdma_create_mal_listener_thread(comm_rdma_listener* l);
void comm_rdma_exit_lsnr_thread(comm_rdma_listener* l);
void comm_rdma_close_listener(void* env, comm_rdma_listener* l);
void* comm_rdma_listener_thread(void* arg);
void* comm_rdma_mal_listener_thread(void* arg);
void comm_rdma_listener_event_process(void* env, comm_cm_event* ev, int32_t type);
void comm_rdma_mal_listener_event_process(void* env, comm_cm_event* ev);
int32_t comm_rdma_listener_connect_request(comm_cm_id* id);
int32_t comm_rdma_lsnr_port_create(void* env, comm_cm_id* id);
int32_t comm_rdma_lsnr_port_create_for_ap(void* env, comm_cm_id* id, int32_t type);
int32_t comm_rdma_lsnr_port_create_for_mal(void* env, comm_cm_id* id);
/* The transport's mail connection processing: forwards to the host's hook; -1 without one. */
int32_t comm_xmal_ep2ap_conn_process_low(void* env, comm_port* port, uint8_t* msg, int32_t len, int32_t type);

#ifdef __cplusplus
}

namespace rvi::comm {
/* The lock under which an identifier's resources are reached and changed by the event
 * threads and by their owners. */
void rdma_cm_enter();
void rdma_cm_exit();
/* Puts the channel's descriptor in non-blocking mode, so that an event dropped between the
 * poll and the fetch leaves the fetch empty instead of blocking. */
void rdma_cm_channel_nonblock(comm_cm_event_channel* ch);
/* The connection manager's name of an event number, for the event lines; "unknown" without one. */
const char* rdma_cm_event_text(int32_t event);
} // namespace rvi::comm
#endif

#endif

/* RDMA transport: a communication port's frames carried over a reliable connected queue
 * pair.  A message is cut into blocks of at most 29,696 bytes, each sent as a send with an
 * immediate value holding the block's length; the receiver keeps a ring of pre-posted,
 * pre-registered receive buffers of one block each, and a sender whose peer has no free
 * buffer waits in the device's receiver-not-ready retry (the transport's flow control).
 *
 * The verbs and connection-manager libraries are opened by name on first use and their
 * entry points kept in one process-wide table; without them the transport is unavailable
 * and nothing else changes.  The process-wide context holds the one device and protection
 * domain every connection uses.  Units: comm_rdma.cpp (libraries, context, connection
 * resources, registration), comm_rdma_io.cpp (posting, completion waits and the vio row of
 * transport type 5); connection set-up is in comm_rdma_cm.h.
 *
 * Results: 1 success and 0 failure unless stated; failures are printed to the console
 * channel and, where stated, written to the event log. */
#ifndef RVI_COMM_COMM_RDMA_H
#define RVI_COMM_COMM_RDMA_H

#include <stdint.h>

#include "comm/comm_port.h"
#include "comm/comm_rdma_abi.h"
#include "os/event.h"
#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

#define COMM_RDMA_MBLK_SIZE 29696
#define COMM_RDMA_BUF_ALIGN 512
#define COMM_RDMA_POLL_BATCH 16
#define COMM_RDMA_POLL_MS 1000
#define COMM_RDMA_REG_ERROR 2035 /* resources' error after a failed send registration */
#define COMM_RDMA_MUTEX_LEVEL (-51)

/* Resource kinds. */
#define COMM_RDMA_KIND_CLIENT 0 /* client connections and the ordinary listener */
#define COMM_RDMA_KIND_MAIL 1   /* the mail listener */

/* Hook slot (index into global_comm_hook.slot) of the host's free-message call-back,
 * called as void (*)(void* message_object). */
#define COMM_RDMA_FREE_MSG_HOOK 5

/* The head of a host's message object as the kind-1 send path sees it: the host sets the
 * transport mark while the object rides in a send slot, and the transport clears it before
 * it hands an owned object back through the free-message hook. */
typedef struct comm_rdma_msg_obj {
    int32_t rdma_mark;
} comm_rdma_msg_obj;

typedef struct comm_rdma_funs {
    void* cm_handle;    /* librdmacm */
    void* verbs_handle; /* libibverbs */
    /* librdmacm */
    int (*rdma_create_qp)(comm_cm_id* id, comm_ibv_pd* pd, comm_ibv_qp_init_attr* attr);
    void (*rdma_destroy_qp)(comm_cm_id* id);
    int (*rdma_create_id)(comm_cm_event_channel* ch, comm_cm_id** id, void* context, int32_t ps);
    int (*rdma_destroy_id)(comm_cm_id* id);
    int (*rdma_resolve_addr)(comm_cm_id* id, void* src, void* dst, int timeout_ms);
    int (*rdma_resolve_route)(comm_cm_id* id, int timeout_ms);
    int (*rdma_connect)(comm_cm_id* id, comm_cm_conn_param* param);
    int (*rdma_disconnect)(comm_cm_id* id);
    int (*rdma_bind_addr)(comm_cm_id* id, void* addr);
    int (*rdma_listen)(comm_cm_id* id, int backlog);
    int (*rdma_accept)(comm_cm_id* id, comm_cm_conn_param* param);
    int (*rdma_get_cm_event)(comm_cm_event_channel* ch, comm_cm_event** ev);
    int (*rdma_ack_cm_event)(comm_cm_event* ev);
    const char* (*rdma_event_str)(int32_t event);
    comm_cm_event_channel* (*rdma_create_event_channel)(void);
    void (*rdma_destroy_event_channel)(comm_cm_event_channel* ch);
    /* libibverbs */
    comm_ibv_mr* (*ibv_reg_mr)(comm_ibv_pd* pd, void* addr, size_t length, int access);
    int (*ibv_dereg_mr)(comm_ibv_mr* mr);
    comm_ibv_pd* (*ibv_alloc_pd)(comm_ibv_context* ctx);
    int (*ibv_dealloc_pd)(comm_ibv_pd* pd);
    comm_ibv_cq* (*ibv_create_cq)(comm_ibv_context* ctx, int cqe, void* cq_context, comm_ibv_comp_channel* ch,
                                  int comp_vector);
    int (*ibv_destroy_cq)(comm_ibv_cq* cq);
    comm_ibv_comp_channel* (*ibv_create_comp_channel)(comm_ibv_context* ctx);
    int (*ibv_destroy_comp_channel)(comm_ibv_comp_channel* ch);
    int (*ibv_get_cq_event)(comm_ibv_comp_channel* ch, comm_ibv_cq** cq, void** cq_context);
    void (*ibv_ack_cq_events)(comm_ibv_cq* cq, unsigned int nevents);
    const char* (*ibv_wc_status_str)(int32_t status);
    /* the four calls the verbs interface makes through the device context's table */
    int (*ibv_post_recv)(comm_ibv_qp* qp, comm_ibv_recv_wr* wr, comm_ibv_recv_wr** bad);
    int (*ibv_post_send)(comm_ibv_qp* qp, comm_ibv_send_wr* wr, comm_ibv_send_wr** bad);
    int (*ibv_poll_cq)(comm_ibv_cq* cq, int num, comm_ibv_wc* wc);
    int (*ibv_req_notify_cq)(comm_ibv_cq* cq, int solicited_only);
} comm_rdma_funs;

typedef struct comm_rdma_ctx {
    comm_ibv_context* verbs;
    comm_ibv_pd* pd;
    comm_cm_event_channel* cm_channel;
    int32_t cm_stop;
    os_event2 cm_exit;
    os_mutex2 mutex;
} comm_rdma_ctx;

typedef struct comm_rdma_msg_slot {
    void* obj;
    uint8_t owned;
} comm_rdma_msg_slot;

typedef struct comm_rdma_recv_slot {
    uint8_t* addr;
    uint32_t len; /* bytes received, 0: empty */
    uint32_t off; /* bytes of it already read: a block may be read in parts */
} comm_rdma_recv_slot;

typedef struct comm_rdma_conn_res {
    comm_ibv_pd* pd;
    comm_cm_id* cm_id;
    comm_ibv_qp* qp;
    comm_ibv_cq* send_cq;
    comm_ibv_cq* recv_cq;
    comm_ibv_comp_channel* send_channel;
    comm_ibv_comp_channel* recv_channel;
    int32_t sends_posted;
    int32_t sends_done;
    uint8_t* buf_raw;
    uint8_t* buf;
    int32_t buf_len;
    int32_t mblk_size;
    comm_ibv_mr* recv_mr;
    uint32_t send_wr_count;
    uint32_t signal_every;
    uint64_t send_seq;
    comm_rdma_msg_slot* msg_slots;
    uint32_t recv_count;
    uint64_t recv_done;
    uint64_t recv_taken;
    comm_rdma_recv_slot* recv_slots;
    int32_t error;
    int32_t connected;
    os_event2 ready;
    /* the port's pre-registered send region, when it has one */
    comm_ibv_mr* send_mr;
    void* send_obj;
    uint8_t send_owned;
    /* the vio whose send is waiting for its completions (its call's deadline and break word
     * bound the wait), null outside a send of the vio row */
    const vio* sending;
} comm_rdma_conn_res;

extern comm_rdma_funs g_rdma_funs;
extern comm_rdma_ctx* g_rdma_ctx;

comm_rdma_funs* comm_rdma_funs_get(void);
int32_t comm_rdma_load_libs(void);
void comm_rdma_unload_libs(void);

int32_t comm_rdma_init(void* env);
void comm_rdma_destroy(void* env);
int32_t comm_rdma_context_inited(void);
int32_t comm_rdma_build_context(comm_ibv_context* verbs, int32_t log);

comm_rdma_conn_res* comm_rdma_alloc_conn_res(void* env, comm_cm_id* id, int32_t kind);
int32_t comm_rdma_build_conn_res(comm_rdma_conn_res* res, int32_t log);
int32_t comm_rdma_build_conn(comm_cm_id* id, comm_rdma_conn_res* res, int32_t log);
void comm_rdma_build_params(comm_cm_conn_param* param);
void comm_rdma_destroy_conn(void* env, comm_rdma_conn_res* res);
void comm_rdma_free_conn_res(void* env, comm_rdma_conn_res* res);
/* Disconnects the identifier when its resources are marked connected (comm_rdma_cm.cpp). */
void comm_rdma_real_disconnect(comm_cm_id* id);
/* Unhooks the resources from their identifier, so that the event threads no longer reach
 * them (comm_rdma_cm.cpp). */
void comm_rdma_cm_detach(comm_rdma_conn_res* res);
/* Destroys the channels of connection-manager threads that ended (comm_rdma_cm.cpp). */
void comm_rdma_cm_release_channels(void);

int32_t comm_rdma_reg_mr(void* addr, uint64_t length, comm_ibv_mr** out);
void comm_rdma_dereg_mr(comm_ibv_mr* mr);

int32_t comm_rdma_post_recv(comm_ibv_qp* qp, comm_ibv_mr* mr, void* addr, uint32_t length, uint64_t slot);
int32_t comm_rdma_post_send_low(comm_ibv_qp* qp, comm_ibv_mr* mr, const void* addr, uint32_t length,
                                int32_t signalled);
int32_t comm_rdma_post_send(comm_rdma_conn_res* res, comm_ibv_mr* mr, const void* addr, uint32_t length,
                            void* obj, uint8_t owned);
int32_t comm_rdma_ack_wait(comm_rdma_conn_res* res);
int32_t comm_rdma_ack_wait_if_necessary(comm_rdma_conn_res* res);
void comm_rdma_msg_obj_reg(comm_rdma_conn_res* res, void* obj, uint8_t owned);
void comm_rdma_msg_obj_unreg(comm_rdma_conn_res* res);
int32_t comm_rdma_post_recv_wait(comm_rdma_conn_res* res);
/* poll() result on the descriptor for COMM_RDMA_POLL_MS; -1 for a negative descriptor. */
int32_t comm_rdma_event_chnl_poll(int32_t fd);

void comm_rdma_send_mr_set(comm_port* port, comm_ibv_mr* mr, void* obj, uint8_t owned);
void comm_rdma_send_mr_reset(comm_port* port);

#ifdef __cplusplus
}

namespace rvi::comm {
/* True when the port's sends wait for their completion (kind 0), so a frame buffer may be
 * changed again once the send returned. */
bool rdma_port_sends_synchronous(const comm_port* port);
/* Replaces the allocation of the connections' receive rings (each the block of all of a
 * connection's receive slots, len bytes); both null (or either) restores the heap.  Change it
 * only while no connection's resources are allocated: a ring goes back to the free function
 * in place when it is released.  For fuzz programs that hand every connection one reused,
 * poisoned-between-uses block instead of a fresh mapping per connection. */
using RdmaRingAllocFn = void* (*)(size_t len);
using RdmaRingFreeFn = void (*)(void* p);
void rdma_set_ring_alloc_for_test(RdmaRingAllocFn alloc, RdmaRingFreeFn free);
/* A console line, and the same words in the event log at WARNING when log is set. */
void rdma_report(int32_t log, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
} // namespace rvi::comm
#endif

#endif

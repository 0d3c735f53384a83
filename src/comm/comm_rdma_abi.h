/* The parts of the verbs and connection-manager libraries' records that the RDMA transport
 * touches, laid out as those libraries pass them on 64-bit Linux.  The transport opens the
 * libraries at run time and never includes their headers, so the few fields it reads or
 * fills are declared here; every record is used through a pointer the library hands out,
 * and only its leading fields are declared.  Plain C: a test stand-in library builds
 * against the same declarations. */
#ifndef RVI_COMM_COMM_RDMA_ABI_H
#define RVI_COMM_COMM_RDMA_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Values the transport passes or reads. */
#define COMM_IBV_ACCESS_LOCAL_WRITE 1
#define COMM_IBV_ACCESS_REMOTE_WRITE 2
#define COMM_IBV_ACCESS_REMOTE_READ 4
#define COMM_IBV_WR_SEND_WITH_IMM 3
#define COMM_IBV_SEND_SIGNALED 2
#define COMM_IBV_QPT_RC 2
#define COMM_IBV_WC_SUCCESS 0
#define COMM_IBV_WC_WR_FLUSH_ERR 5
#define COMM_IBV_WC_SEND 0
#define COMM_IBV_WC_RECV 128
#define COMM_IBV_WC_WITH_IMM 2
#define COMM_RDMA_PS_TCP 0x0106

/* Connection-manager event numbers. */
#define COMM_CM_EVENT_ADDR_RESOLVED 0
#define COMM_CM_EVENT_ADDR_ERROR 1
#define COMM_CM_EVENT_ROUTE_RESOLVED 2
#define COMM_CM_EVENT_ROUTE_ERROR 3
#define COMM_CM_EVENT_CONNECT_REQUEST 4
#define COMM_CM_EVENT_CONNECT_ERROR 6
#define COMM_CM_EVENT_UNREACHABLE 7
#define COMM_CM_EVENT_REJECTED 8
#define COMM_CM_EVENT_ESTABLISHED 9
#define COMM_CM_EVENT_DISCONNECTED 10
#define COMM_CM_EVENT_TIMEWAIT_EXIT 15

/* Slots of the device context's operation table that the inline operations call. */
#define COMM_IBV_OP_POLL_CQ 11
#define COMM_IBV_OP_REQ_NOTIFY_CQ 12
#define COMM_IBV_OP_POST_SEND 25
#define COMM_IBV_OP_POST_RECV 26
#define COMM_IBV_OP_COUNT 32

typedef struct comm_ibv_cq comm_ibv_cq;
typedef struct comm_ibv_qp comm_ibv_qp;
typedef struct comm_ibv_wc comm_ibv_wc;
typedef struct comm_ibv_send_wr comm_ibv_send_wr;
typedef struct comm_ibv_recv_wr comm_ibv_recv_wr;

typedef int (*comm_ibv_poll_cq_op)(comm_ibv_cq* cq, int num, comm_ibv_wc* wc);
typedef int (*comm_ibv_req_notify_cq_op)(comm_ibv_cq* cq, int solicited_only);
typedef int (*comm_ibv_post_send_op)(comm_ibv_qp* qp, comm_ibv_send_wr* wr, comm_ibv_send_wr** bad);
typedef int (*comm_ibv_post_recv_op)(comm_ibv_qp* qp, comm_ibv_recv_wr* wr, comm_ibv_recv_wr** bad);

/* A device context: the device, then a table of operations; only four slots are used. */
typedef struct comm_ibv_context {
    void* device;
    void (*ops[COMM_IBV_OP_COUNT])(void);
} comm_ibv_context;

typedef struct comm_ibv_pd {
    comm_ibv_context* context;
    uint32_t handle;
} comm_ibv_pd;

typedef struct comm_ibv_mr {
    comm_ibv_context* context;
    comm_ibv_pd* pd;
    void* addr;
    size_t length;
    uint32_t handle;
    uint32_t lkey;
    uint32_t rkey;
} comm_ibv_mr;

typedef struct comm_ibv_comp_channel {
    comm_ibv_context* context;
    int fd;
    int refcnt;
} comm_ibv_comp_channel;

struct comm_ibv_cq {
    comm_ibv_context* context;
    comm_ibv_comp_channel* channel;
    void* cq_context;
    uint32_t handle;
    int cqe;
};

struct comm_ibv_qp {
    comm_ibv_context* context;
    void* qp_context;
    comm_ibv_pd* pd;
    comm_ibv_cq* send_cq;
    comm_ibv_cq* recv_cq;
    void* srq;
    uint32_t handle;
    uint32_t qp_num;
    int32_t state;
    int32_t qp_type;
};

typedef struct comm_ibv_sge {
    uint64_t addr;
    uint32_t length;
    uint32_t lkey;
} comm_ibv_sge;

struct comm_ibv_recv_wr {
    uint64_t wr_id;
    comm_ibv_recv_wr* next;
    comm_ibv_sge* sg_list;
    int num_sge;
};

struct comm_ibv_send_wr {
    uint64_t wr_id;
    comm_ibv_send_wr* next;
    comm_ibv_sge* sg_list;
    int num_sge;
    int32_t opcode;
    uint32_t send_flags;
    uint32_t imm_data; /* network byte order */
    uint8_t rest[88];  /* remote, datagram and bind parts: unused by sends, kept zero */
};

struct comm_ibv_wc {
    uint64_t wr_id;
    int32_t status;
    int32_t opcode;
    uint32_t vendor_err;
    uint32_t byte_len;
    uint32_t imm_data; /* network byte order */
    uint32_t qp_num;
    uint32_t src_qp;
    uint32_t wc_flags;
    uint16_t pkey_index;
    uint16_t slid;
    uint8_t sl;
    uint8_t dlid_path_bits;
};

typedef struct comm_ibv_qp_cap {
    uint32_t max_send_wr;
    uint32_t max_recv_wr;
    uint32_t max_send_sge;
    uint32_t max_recv_sge;
    uint32_t max_inline_data;
} comm_ibv_qp_cap;

typedef struct comm_ibv_qp_init_attr {
    void* qp_context;
    comm_ibv_cq* send_cq;
    comm_ibv_cq* recv_cq;
    void* srq;
    comm_ibv_qp_cap cap;
    int32_t qp_type;
    int sq_sig_all;
} comm_ibv_qp_init_attr;

typedef struct comm_cm_event_channel {
    int fd;
} comm_cm_event_channel;

/* A connection-manager identifier: the device once the address is resolved, its channel,
 * the user context, the queue pair and the route's source and destination addresses. */
typedef struct comm_cm_id {
    comm_ibv_context* verbs;
    comm_cm_event_channel* channel;
    void* context;
    comm_ibv_qp* qp;
    uint8_t src_addr[128]; /* struct sockaddr_storage */
    uint8_t dst_addr[128];
} comm_cm_id;

typedef struct comm_cm_conn_param {
    const void* private_data;
    uint8_t private_data_len;
    uint8_t responder_resources;
    uint8_t initiator_depth;
    uint8_t flow_control;
    uint8_t retry_count;
    uint8_t rnr_retry_count;
    uint8_t srq;
    uint32_t qp_num;
} comm_cm_conn_param;

typedef struct comm_cm_event {
    comm_cm_id* id;
    comm_cm_id* listen_id;
    int32_t event;
    int32_t status;
} comm_cm_event;

#ifdef __cplusplus
}
#endif

#endif

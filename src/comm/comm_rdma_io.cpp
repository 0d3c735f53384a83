/* RDMA transport, second half: posting blocks, waiting for completions and the vio
 * operations of transport type 5. */
#include "comm/comm_rdma.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include "errlog/elog.h"
#include "util/aq_print.h"
#include "util/env.h"
#include "util/poll_wait.h"

namespace {

const char* wc_status_text(int32_t status)
{
    const char* t =
        g_rdma_funs.ibv_wc_status_str != nullptr ? g_rdma_funs.ibv_wc_status_str(status) : nullptr;
    return t != nullptr ? t : "unknown";
}

comm_cm_id* id_of(const vio* v)
{
    return reinterpret_cast<comm_cm_id*>(static_cast<intptr_t>(v->sd));
}

/* The resources of a connected RDMA vio; null (errno ENOTCONN) for any other vio. */
comm_rdma_conn_res* res_of(const vio* v)
{
    if (v == nullptr || v->type != VIO_TYPE_RDMA || v->sd == 0 || v->rdma == nullptr) {
        errno = ENOTCONN;
        return nullptr;
    }
    return static_cast<comm_rdma_conn_res*>(v->rdma);
}

void release_obj(void* obj)
{
    static_cast<comm_rdma_msg_obj*>(obj)->rdma_mark = 0;
    auto hook = reinterpret_cast<void (*)(void*)>(global_comm_hook.slot[COMM_RDMA_FREE_MSG_HOOK]);
    if (hook != nullptr)
        hook(obj);
}

/* Takes one event of the channel, acknowledges it and arms the queue again: 1 or 0.  Within the
 * call of the vio that waits (null: as long as it takes): the event is read once the channel
 * shows one, and the wait for it ends with the call (errno ETIMEDOUT or ECONNABORTED). */
bool take_event(comm_ibv_comp_channel* ch, const char* who, const vio* call = nullptr)
{
    if (call != nullptr && (call->deadline != 0 || call->brk != nullptr)) {
        const int r = vio_poll_fd(call, ch->fd, POLLIN, ZV_NO_DEADLINE, nullptr);
        if (r < 0)
            return false;
    }
    comm_ibv_cq* cq = nullptr;
    void* cq_ctx = nullptr;
    int got;
    /* the event is a read of the channel, which a signal handler may interrupt before it came */
    do {
        got = g_rdma_funs.ibv_get_cq_event(ch, &cq, &cq_ctx);
    } while (got != 0 && errno == EINTR);
    if (got != 0) {
        int err = errno;
        aq_printf_inner("%s:ibv_get_cq_event failed, errno is %d,desc is %s\n", who, err, utl_strerror(err));
        return false;
    }
    g_rdma_funs.ibv_ack_cq_events(cq, 1);
    int rc = g_rdma_funs.ibv_req_notify_cq(cq, 0);
    if (rc != 0) {
        aq_printf_inner("%s:ibv_req_notify_cq failed, errno is %d,desc is %s\n", who, rc, utl_strerror(rc));
        return false;
    }
    return true;
}

/* Stores one successful receive completion in the next slot of the ring.  The block's
 * length is the completion's byte count: an immediate value that disagrees with it, a block
 * longer than a slot or an empty one (which would read as a free slot and stall the ring)
 * is refused, so a peer's word can never make the reader copy beyond the slot. */
bool store_recv(comm_rdma_conn_res* res, const comm_ibv_wc& wc)
{
    uint32_t imm = ntohl(wc.imm_data);
    if (wc.byte_len == 0 || wc.byte_len > (uint32_t)res->mblk_size || imm != wc.byte_len) {
        rvi::comm::rdma_report(1, "comm_rdma_post_recv_wait: bad block, length %u, immediate %u\n", wc.byte_len,
                               imm);
        return false;
    }
    comm_rdma_recv_slot& s = res->recv_slots[res->recv_done % res->recv_count];
    s.len = wc.byte_len;
    s.off = 0;
    res->recv_done++;
    return true;
}

/* Polls what the receive queue holds without waiting: 1 none left, 0 failure. */
int32_t drain_recv(comm_rdma_conn_res* res)
{
    comm_ibv_wc wc[COMM_RDMA_POLL_BATCH];
    for (;;) {
        int n = g_rdma_funs.ibv_poll_cq(res->recv_cq, COMM_RDMA_POLL_BATCH, wc);
        if (n < 0) {
            int err = errno;
            aq_printf_inner("comm_rdma_post_recv_wait:ibv_poll_cq_fun failed, errno is %d,desc is %s\n", err,
                            utl_strerror(err));
            return 0;
        }
        if (n == 0)
            return 1;
        for (int i = 0; i < n && i < COMM_RDMA_POLL_BATCH; ++i) {
            if (wc[i].status != COMM_IBV_WC_SUCCESS) {
                rvi::comm::rdma_report(1,
                                       "comm_rdma_post_recv_wait status[%d->%s] is not IBV_WC_SUCCESS for [RECV]\n",
                                       wc[i].status, wc_status_text(wc[i].status));
                return 0;
            }
            if (!store_recv(res, wc[i]))
                return 0;
        }
    }
}

} // namespace

namespace rvi::comm {
bool rdma_port_sends_synchronous(const comm_port* port)
{
    const auto* res = port != nullptr ? static_cast<const comm_rdma_conn_res*>(port->vio.rdma) : nullptr;
    return res == nullptr || res->signal_every < 2;
}
} // namespace rvi::comm

extern "C" {

int32_t comm_rdma_post_recv(comm_ibv_qp* qp, comm_ibv_mr* mr, void* addr, uint32_t length, uint64_t slot)
{
    if (qp == nullptr || mr == nullptr) {
        aq_printf_inner("comm_rdma_post_recv:ibv_post_recv failed, qp null\n");
        return 0;
    }
    comm_ibv_sge sge = {reinterpret_cast<uint64_t>(addr), length, mr->lkey};
    comm_ibv_recv_wr wr;
    memset(&wr, 0, sizeof wr);
    wr.wr_id = slot;
    wr.sg_list = &sge;
    wr.num_sge = 1;
    comm_ibv_recv_wr* bad = nullptr;
    int rc = g_rdma_funs.ibv_post_recv(qp, &wr, &bad);
    if (rc != 0) {
        aq_printf_inner("comm_rdma_post_recv:ibv_post_recv failed,errno is %d,desc is %s\n", rc,
                        utl_strerror(rc));
        return 0;
    }
    return 1;
}

int32_t comm_rdma_post_send_low(comm_ibv_qp* qp, comm_ibv_mr* mr, const void* addr, uint32_t length,
                                int32_t signalled)
{
    if (qp == nullptr || mr == nullptr) {
        aq_printf_inner("comm_rdma_post_send: ibv_post_send failed, qp null\n");
        return 0;
    }
    comm_ibv_sge sge = {reinterpret_cast<uint64_t>(addr), length, mr->lkey};
    comm_ibv_send_wr wr;
    memset(&wr, 0, sizeof wr);
    wr.sg_list = &sge;
    wr.num_sge = 1;
    wr.opcode = COMM_IBV_WR_SEND_WITH_IMM;
    wr.send_flags = signalled ? COMM_IBV_SEND_SIGNALED : 0;
    wr.imm_data = htonl(length);
    comm_ibv_send_wr* bad = nullptr;
    int rc = g_rdma_funs.ibv_post_send(qp, &wr, &bad);
    if (rc != 0) {
        aq_printf_inner("comm_rdma_post_send:ibv_post_send failed, errno is %d,desc is %s\n", rc,
                        utl_strerror(rc));
        return 0;
    }
    return 1;
}

int32_t comm_rdma_ack_wait(comm_rdma_conn_res* res)
{
    if (res == nullptr || res->send_channel == nullptr)
        return 0;
    for (;;) {
        if (!take_event(res->send_channel, "comm_rdma_ack_wait", res->sending))
            return 0;
        comm_ibv_wc wc;
        memset(&wc, 0, sizeof wc);
        int n = g_rdma_funs.ibv_poll_cq(res->send_cq, 1, &wc);
        if (n < 0) {
            int err = errno;
            aq_printf_inner("comm_rdma_ack_wait:ibv_poll_cq failed, errno is %d,desc is %s\n", err,
                            utl_strerror(err));
            return 0;
        }
        if (n == 0)
            continue; /* an event with nothing behind it: wait for the next one */
        if (wc.status != COMM_IBV_WC_SUCCESS) {
            rvi::comm::rdma_report(1, "comm_rdma_ack_wait status[%d->%s] is not IBV_WC_SUCCESS for [SEND]\n",
                                   wc.status, wc_status_text(wc.status));
            return 0;
        }
        res->sends_done++;
        return 1;
    }
}

void comm_rdma_msg_obj_reg(comm_rdma_conn_res* res, void* obj, uint8_t owned)
{
    if (res == nullptr || res->send_wr_count == 0)
        return;
    comm_rdma_msg_slot& s = res->msg_slots[(res->send_seq - 1) % res->send_wr_count];
    s.obj = obj;
    s.owned = owned;
}

void comm_rdma_msg_obj_unreg(comm_rdma_conn_res* res)
{
    if (res == nullptr || res->send_wr_count == 0)
        return;
    uint64_t first = res->send_seq % res->send_wr_count;
    for (uint32_t i = 0; i < res->signal_every && i < res->send_wr_count; ++i) {
        comm_rdma_msg_slot& s = res->msg_slots[(first + i) % res->send_wr_count];
        if (s.obj != nullptr && s.owned)
            release_obj(s.obj);
        s.obj = nullptr;
        s.owned = 0;
    }
}

int32_t comm_rdma_ack_wait_if_necessary(comm_rdma_conn_res* res)
{
    if (res == nullptr || res->signal_every == 0)
        return 0;
    if (res->send_seq >= res->send_wr_count &&
        (res->send_seq + res->signal_every - res->send_wr_count) % res->signal_every == 0) {
        if (!comm_rdma_ack_wait(res))
            return 0;
        comm_rdma_msg_obj_unreg(res);
    }
    return 1;
}

int32_t comm_rdma_post_send(comm_rdma_conn_res* res, comm_ibv_mr* mr, const void* addr, uint32_t length,
                            void* obj, uint8_t owned)
{
    if (res == nullptr)
        return 0;
    if (res->signal_every < 2) {
        if (!comm_rdma_post_send_low(res->qp, mr, addr, length, 1))
            return 0;
        res->sends_posted++;
        return comm_rdma_ack_wait(res);
    }
    if (!comm_rdma_ack_wait_if_necessary(res))
        return 0;
    res->send_seq++;
    int32_t signalled = res->send_seq % res->signal_every == 0 ? 1 : 0;
    if (!comm_rdma_post_send_low(res->qp, mr, addr, length, signalled))
        return 0;
    res->sends_posted++;
    comm_rdma_msg_obj_reg(res, obj, owned);
    return 1;
}

int32_t comm_rdma_event_chnl_poll(int32_t fd)
{
    if (fd < 0)
        return -1;
    return zv_poll_fd_until(fd, POLLIN | POLLERR | POLLHUP | POLLNVAL, zv_deadline_in(COMM_RDMA_POLL_MS), nullptr);
}

} // extern "C"

namespace {

/* comm_rdma_post_recv_wait within the call of the vio that reads (null: none): a poll that the
 * call's deadline or a kill cuts fails (errno ETIMEDOUT or ECONNABORTED), where a poll that only
 * ran its own time answers 1 for the reader to wait again. */
int32_t recv_wait(comm_rdma_conn_res* res, const vio* call)
{
    if (res == nullptr || res->recv_channel == nullptr || res->recv_cq == nullptr)
        return 0;
    const int32_t fd = res->recv_channel->fd;
    int r = call == nullptr || fd < 0 ? comm_rdma_event_chnl_poll(fd)
                                      : vio_poll_fd(call, fd, POLLIN | POLLERR | POLLHUP | POLLNVAL,
                                                    zv_deadline_in(COMM_RDMA_POLL_MS), nullptr);
    if (r == VIO_WAIT_CUT)
        return 0;
    if (r < 0) {
        int err = errno;
        aq_printf_inner(
            "comm_rdma_post_recv_wait: comm_rdma_event_chnl_poll failed, errno is %d, desc is %s.\n", err,
            utl_strerror(err));
        return 0;
    }
    if (r == 0)
        return 1;
    if (!take_event(res->recv_channel, "comm_rdma_post_recv_wait"))
        return 0;
    return drain_recv(res);
}

} // namespace

extern "C" {

int32_t comm_rdma_post_recv_wait(comm_rdma_conn_res* res)
{
    return recv_wait(res, nullptr);
}

void comm_rdma_send_mr_set(comm_port* port, comm_ibv_mr* mr, void* obj, uint8_t owned)
{
    auto* res = port != nullptr ? static_cast<comm_rdma_conn_res*>(port->vio.rdma) : nullptr;
    if (res == nullptr)
        return;
    res->send_mr = mr;
    res->send_obj = obj;
    res->send_owned = owned;
}

void comm_rdma_send_mr_reset(comm_port* port)
{
    comm_rdma_send_mr_set(port, nullptr, nullptr, 0);
}

/* ---- the vio row of transport type 5 ---- */

int32_t viordma_error(vio*)
{
    return errno;
}

int64_t viordma_recv(vio* v, void* buf, uint64_t len)
{
    for (;;) {
        comm_rdma_conn_res* res = res_of(v);
        if (res == nullptr || res->recv_slots == nullptr || res->recv_count == 0 ||
            (buf == nullptr && len != 0))
            return -1;
        uint32_t idx = (uint32_t)(res->recv_taken % res->recv_count);
        comm_rdma_recv_slot& s = res->recv_slots[idx];
        if (s.len != 0) {
            /* a block longer than the caller's buffer is handed out in parts; its buffer
             * goes back to the device once the last part has been read */
            uint32_t left = s.len - s.off;
            uint32_t n = len < left ? (uint32_t)len : left;
            memcpy(buf, s.addr + s.off, n);
            s.off += n;
            if (s.off == s.len) {
                s.len = 0;
                s.off = 0;
                if (!comm_rdma_post_recv(res->qp, res->recv_mr, s.addr, (uint32_t)res->mblk_size, idx))
                    return -1;
                res->recv_taken++;
            }
            return n;
        }
        if (!recv_wait(res, v))
            return -1;
    }
}

int64_t viordma_peek(vio* v, void* buf, uint64_t len)
{
    comm_rdma_conn_res* res = res_of(v);
    if (res == nullptr || res->recv_slots == nullptr || res->recv_count == 0 || res->recv_cq == nullptr ||
        (buf == nullptr && len != 0))
        return -1;
    comm_rdma_recv_slot& s = res->recv_slots[res->recv_taken % res->recv_count];
    if (s.len == 0 && !drain_recv(res))
        return -1;
    if (s.len == 0)
        return 0;
    uint32_t left = s.len - s.off;
    uint32_t n = len < left ? (uint32_t)len : left;
    memcpy(buf, s.addr + s.off, n);
    return n;
}

int64_t viordma_send(vio* v, const void* data, uint64_t len)
{
    comm_rdma_conn_res* res = res_of(v);
    if (res == nullptr || (data == nullptr && len != 0))
        return -1;
    comm_ibv_mr* mr = res->send_mr;
    bool own_mr = false;
    if (mr == nullptr && len != 0) {
        if (!comm_rdma_reg_mr(const_cast<void*>(data), len, &mr) || mr == nullptr) {
            res->error = COMM_RDMA_REG_ERROR;
            return -1;
        }
        own_mr = true;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint64_t blk = (uint64_t)res->mblk_size;
    int64_t result = (int64_t)len;
    res->sending = v;
    for (uint64_t off = 0; off < len; off += blk) {
        uint64_t n = len - off < blk ? len - off : blk;
        bool last = off + n == len;
        if (!comm_rdma_post_send(res, mr, p + off, (uint32_t)n, last ? res->send_obj : nullptr,
                                 last ? res->send_owned : 0)) {
            result = -1;
            break;
        }
    }
    res->sending = nullptr;
    const int err = errno;
    if (own_mr)
        comm_rdma_dereg_mr(mr);
    errno = err;
    return result;
}

int32_t viordma_setkeepalive(vio*, int32_t)
{
    return 0;
}

int32_t viordma_setnodelay(vio*)
{
    return 0;
}

int32_t viordma_peer_addr(vio* v, char* text, uint16_t* port, int32_t)
{
    /* the socket field holds an identifier only while the vio has its resources */
    if (v == nullptr || v->sd == 0 || v->rdma == nullptr)
        return 1;
    const comm_cm_id* id = id_of(v);
    struct sockaddr_storage ss;
    memcpy(&ss, id->dst_addr, sizeof ss < sizeof id->dst_addr ? sizeof ss : sizeof id->dst_addr);
    char buf[INET6_ADDRSTRLEN] = {0};
    uint16_t pn = 0;
    if (ss.ss_family == AF_INET) {
        const auto* sin = reinterpret_cast<const struct sockaddr_in*>(&ss);
        pn = ntohs(sin->sin_port);
        inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf);
    } else if (ss.ss_family == AF_INET6) {
        const auto* sin6 = reinterpret_cast<const struct sockaddr_in6*>(&ss);
        pn = ntohs(sin6->sin6_port);
        inet_ntop(AF_INET6, &sin6->sin6_addr, buf, sizeof buf);
    }
    if (port != nullptr)
        *port = pn;
    if (text != nullptr && buf[0] != '\0')
        memcpy(text, buf, strlen(buf) + 1);
    return 0;
}

int32_t viordma_close(vio* v)
{
    if (v == nullptr || v->type == VIO_TYPE_CLOSED || v->sd == 0)
        return 0;
    comm_cm_id* id = id_of(v);
    v->type = VIO_TYPE_CLOSED;
    v->sd = 0;
    /* the resources stay with the port until it is released */
    comm_rdma_real_disconnect(id);
    return 0;
}

int32_t viordma_settimeout(vio*, int32_t, uint32_t)
{
    return 0;
}

void viordma_free(vio*) {}

} // extern "C"

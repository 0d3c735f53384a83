/* RDMA connection management, client side: the connection-manager channel and thread, the
 * processing of its events, the connect of a port and the disconnect. */
#include "comm/comm_rdma_cm.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "errlog/elog.h"
#include "os/os_mem.h"
#include "os/thread.h"
#include "util/aq_print.h"
#include "util/env.h"
#include "util/poll_wait.h"

using rvi::comm::rdma_report;

namespace {

pthread_mutex_t g_res_mutex = PTHREAD_MUTEX_INITIALIZER;

/* Channels of connection-manager threads that ended: identifiers made on them may still
 * live in ports, and destroying an identifier uses its channel, so they are kept until the
 * context goes. */
struct Retired {
    comm_cm_event_channel* ch;
    Retired* next;
};
Retired* g_retired = nullptr; /* guarded by the context's mutex */

/* The resources an identifier belongs to; call under the lock. */
comm_rdma_conn_res* res_of(comm_cm_id* id)
{
    return id != nullptr ? static_cast<comm_rdma_conn_res*>(id->context) : nullptr;
}

/* Waits up to ms for the connection's outcome (res->ready), no longer than the port's call may
 * wait, in steps that look at a kill of the call (the event cannot be woken by one). */
void wait_ready(const comm_port* port, comm_rdma_conn_res* res, uint32_t ms)
{
    const int64_t end = vio_call_deadline(&port->vio, zv_deadline_in(ms));
    const bool steps = port->vio.brk != nullptr;
    for (;;) {
        const int32_t left = zv_deadline_left(end);
        if (left == 0 || vio_call_broken(&port->vio))
            return;
        const uint32_t wait = steps && left > VIO_BREAK_STEP_MS ? VIO_BREAK_STEP_MS : (uint32_t)left;
        if (os_event2_wait_timeout(&res->ready, wait) != 0)
            return;
    }
}

void disconnect_locked(comm_cm_id* id)
{
    comm_rdma_conn_res* res = res_of(id);
    if (res != nullptr && res->connected == 1) {
        if (g_rdma_funs.rdma_disconnect != nullptr)
            g_rdma_funs.rdma_disconnect(id);
        res->connected = 0;
    }
}

int32_t stop_asked(const comm_rdma_ctx* ctx)
{
    return __atomic_load_n(&ctx->cm_stop, __ATOMIC_ACQUIRE);
}

void thread_end(comm_rdma_ctx* ctx)
{
    os_event2_set(&ctx->cm_exit);
    os_thread_exit_ex(nullptr);
}

/* Whether the connection-manager thread has ended; call under the context's mutex with a
 * channel present. */
bool thread_ended(comm_rdma_ctx* ctx)
{
    return os_event2_wait_timeout(&ctx->cm_exit, 0) == 1;
}

} // namespace

namespace rvi::comm {

void rdma_cm_enter()
{
    pthread_mutex_lock(&g_res_mutex);
}

void rdma_cm_exit()
{
    pthread_mutex_unlock(&g_res_mutex);
}

void rdma_cm_channel_nonblock(comm_cm_event_channel* ch)
{
    if (ch == nullptr || ch->fd < 0)
        return;
    int fl = fcntl(ch->fd, F_GETFL);
    if (fl >= 0)
        fcntl(ch->fd, F_SETFL, fl | O_NONBLOCK);
}

const char* rdma_cm_event_text(int32_t event)
{
    const char* t = g_rdma_funs.rdma_event_str != nullptr ? g_rdma_funs.rdma_event_str(event) : nullptr;
    return t != nullptr ? t : "unknown";
}

} // namespace rvi::comm

namespace c = rvi::comm;

extern "C" {

void comm_rdma_cm_detach(comm_rdma_conn_res* res)
{
    if (res == nullptr || res->cm_id == nullptr)
        return;
    c::rdma_cm_enter();
    if (res->cm_id->context == res)
        res->cm_id->context = nullptr;
    c::rdma_cm_exit();
}

void comm_rdma_cm_release_channels(void)
{
    while (g_retired != nullptr) {
        Retired* r = g_retired;
        g_retired = r->next;
        if (g_rdma_funs.rdma_destroy_event_channel != nullptr)
            g_rdma_funs.rdma_destroy_event_channel(r->ch);
        os_free(r);
    }
}

void comm_rdma_real_disconnect(comm_cm_id* id)
{
    if (id == nullptr)
        return;
    c::rdma_cm_enter();
    disconnect_locked(id);
    c::rdma_cm_exit();
}

int32_t comm_rdma_build_conn_mgr(int32_t log)
{
    comm_rdma_ctx* ctx = g_rdma_ctx;
    if (ctx == nullptr || g_rdma_funs.rdma_create_event_channel == nullptr)
        return 0;
    /* the first connects of several threads start one channel and one thread */
    os_mutex2_enter(&ctx->mutex);
    if (ctx->cm_channel != nullptr && thread_ended(ctx)) {
        /* the thread ended on a channel failure: the next connect starts afresh */
        auto* r = static_cast<Retired*>(os_malloc(sizeof(Retired)));
        if (r != nullptr) {
            r->ch = ctx->cm_channel;
            r->next = g_retired;
            g_retired = r;
        } else {
            g_rdma_funs.rdma_destroy_event_channel(ctx->cm_channel);
        }
        os_event2_free(&ctx->cm_exit);
        ctx->cm_channel = nullptr;
    }
    if (ctx->cm_channel != nullptr) {
        os_mutex2_exit(&ctx->mutex);
        return 1;
    }
    comm_cm_event_channel* ch = g_rdma_funs.rdma_create_event_channel();
    if (ch == nullptr) {
        int err = errno;
        os_mutex2_exit(&ctx->mutex);
        rdma_report(log,
                    "comm_rdma_build_context: rdma_create_event_channel_fun failed,errno %d, desc is %s.\n",
                    err, utl_strerror(err));
        return 0;
    }
    c::rdma_cm_channel_nonblock(ch);
    __atomic_store_n(&ctx->cm_stop, 0, __ATOMIC_RELEASE);
    os_event2_create(&ctx->cm_exit);
    os_event2_reset(&ctx->cm_exit);
    ctx->cm_channel = ch;
    int32_t tid = 0;
    pthread_t th =
        os_thread_create_2(comm_rdma_server_connect_thread, ctx, &tid, "comm_rdma_server_connect_thread");
    if (th == OS_THREAD_INVALID) {
        ctx->cm_channel = nullptr;
        os_event2_free(&ctx->cm_exit);
        g_rdma_funs.rdma_destroy_event_channel(ch);
        os_mutex2_exit(&ctx->mutex);
        return 0;
    }
    os_mutex2_exit(&ctx->mutex);
    return 1;
}

void* comm_rdma_server_connect_thread(void* arg)
{
    auto* ctx = static_cast<comm_rdma_ctx*>(arg);
    (void)os_thread_self_id();
    aq_printf_inner("comm_rdma_server_connect_thread is running ......\n");
    /* the channel is read without the mutex: it does not change while this thread runs */
    comm_cm_event_channel* ch = ctx->cm_channel;
    for (;;) {
        if (stop_asked(ctx))
            break;
        int r = comm_rdma_event_chnl_poll(ch->fd);
        if (r < 0) {
            int err = errno;
            rdma_report(
                1,
                "comm_rdma_server_connect_thread: comm_rdma_event_chnl_poll failed, errno is %d, desc is "
                "%s.\n",
                err, utl_strerror(err));
            break;
        }
        if (r == 0)
            continue;
        comm_cm_event* ev = nullptr;
        if (g_rdma_funs.rdma_get_cm_event(ch, &ev) != 0) {
            int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR)
                continue; /* the event went with its identifier */
            rdma_report(
                1,
                "comm_rdma_server_connect_thread: rdma_get_cm_event_fun failed, errno is %d, desc is %s.\n",
                err, utl_strerror(err));
            break;
        }
        /* processed before it is acknowledged: until then its identifier cannot be destroyed */
        comm_cm_event copy;
        memcpy(&copy, ev, sizeof copy);
        comm_rdma_server_connect_process(&copy);
        g_rdma_funs.rdma_ack_cm_event(ev);
    }
    thread_end(ctx);
    return nullptr;
}

void comm_rdma_server_connect_process(comm_cm_event* ev)
{
    if (ev == nullptr)
        return;
    comm_cm_id* id = ev->id;
    switch (ev->event) {
    case COMM_CM_EVENT_ADDR_RESOLVED: {
        c::rdma_cm_enter();
        comm_rdma_conn_res* res = res_of(id);
        if (res != nullptr) {
            /* resources are built once: a repeated event must not build (and leak) a second set */
            bool ok = res->send_channel == nullptr && comm_rdma_build_context(id->verbs, 1) &&
                      comm_rdma_build_conn_res(res, 1);
            if (ok && g_rdma_funs.rdma_resolve_route(id, COMM_RDMA_ROUTE_TIMEOUT_MS) != 0) {
                int err = errno;
                rdma_report(
                    1,
                    "comm_rdma_server_connect_process: rdma_resolve_route_fun failed,errno %d, desc is %s.\n",
                    err, utl_strerror(err));
                ok = false;
            }
            if (!ok)
                os_event2_set(&res->ready);
        }
        c::rdma_cm_exit();
        break;
    }
    case COMM_CM_EVENT_ROUTE_RESOLVED: {
        c::rdma_cm_enter();
        comm_rdma_conn_res* res = res_of(id);
        if (res != nullptr) {
            comm_cm_conn_param param;
            comm_rdma_build_params(&param);
            if (g_rdma_funs.rdma_connect(id, &param) != 0) {
                int err = errno;
                rdma_report(
                    1, "comm_rdma_server_connect_process: rdma_connect_fun failed,errno %d, desc is %s.\n",
                    err, utl_strerror(err));
                os_event2_set(&res->ready);
            }
        }
        c::rdma_cm_exit();
        break;
    }
    case COMM_CM_EVENT_ESTABLISHED: {
        c::rdma_cm_enter();
        comm_rdma_conn_res* res = res_of(id);
        if (res != nullptr) {
            res->connected = 1;
            os_event2_set(&res->ready);
        }
        c::rdma_cm_exit();
        elog_report_ex(ELOG_INFO, "comm_rdma_server_connect_process: RDMA_CM_EVENT_ESTABLISHED\n");
        break;
    }
    case COMM_CM_EVENT_DISCONNECTED:
        elog_report_ex(ELOG_INFO, "comm_rdma_server_connect_process: RDMA_CM_EVENT_DISCONNECTED\n");
        c::rdma_cm_enter();
        disconnect_locked(id);
        c::rdma_cm_exit();
        break;
    case COMM_CM_EVENT_TIMEWAIT_EXIT:
        break;
    default: {
        c::rdma_cm_enter();
        comm_rdma_conn_res* res = res_of(id);
        disconnect_locked(id);
        if (res != nullptr)
            os_event2_set(&res->ready);
        c::rdma_cm_exit();
        aq_printf_inner("comm_rdma_server_connect_process: unknown event %d, %s.\n", ev->event,
                        c::rdma_cm_event_text(ev->event));
        elog_report_ex(ELOG_WARNING, "comm_rdma_server_connect_process: unknown event %d, %s\n", ev->event,
                       c::rdma_cm_event_text(ev->event));
        break;
    }
    }
}

int32_t comm_rdma_comm_port_init(comm_cm_id* id, comm_port* port)
{
    if (id == nullptr || port == nullptr)
        return 0;
    int32_t r = zv_net_init(port);
    port->vio.sd = reinterpret_cast<intptr_t>(id);
    port->vio.rdma = id->context;
    return r;
}

int32_t comm_rdma_server_connect_port(void* env, comm_port* port, const char* server, uint16_t port_num,
                                      int32_t log, int32_t kind)
{
    if (port == nullptr)
        return 0;
    if (!comm_rdma_load_libs() || !comm_rdma_build_conn_mgr(log))
        return 0;
    comm_rdma_ctx* ctx = g_rdma_ctx;
    const char* host = server != nullptr && server[0] != '\0' ? server : "127.0.0.1";
    char port_text[16];
    snprintf(port_text, sizeof port_text, "%u",
             port_num != 0 ? (unsigned)port_num : (unsigned)COMM_DEFAULT_PORT);
    struct addrinfo* ai = nullptr;
    if (getaddrinfo(host, port_text, nullptr, &ai) != 0 || ai == nullptr) {
        rdma_report(
            log,
            "comm_rdma_server_connect_port cannot get the address information, server name is %s, port is "
            "%s.\n",
            host, port_text);
        return 0;
    }
    /* the identifier is made under the mutex: a restart may retire the channel meanwhile */
    comm_cm_id* id = nullptr;
    os_mutex2_enter(&ctx->mutex);
    int rc = ctx->cm_channel != nullptr
                 ? g_rdma_funs.rdma_create_id(ctx->cm_channel, &id, nullptr, COMM_RDMA_PS_TCP)
                 : -1;
    int err = errno;
    os_mutex2_exit(&ctx->mutex);
    if (rc != 0 || id == nullptr) {
        rdma_report(
            log,
            "comm_rdma_server_connect_port: rdma_create_id failed, server name is %s, port is %s, errno %d, "
            "desc is %s.\n",
            host, port_text, err, utl_strerror(err));
        freeaddrinfo(ai);
        return 0;
    }
    comm_rdma_conn_res* res = comm_rdma_alloc_conn_res(env, id, kind);
    if (res == nullptr) {
        g_rdma_funs.rdma_destroy_id(id);
        freeaddrinfo(ai);
        return 0;
    }
    uint32_t timeout =
        port->connect_timeout > 0 ? (uint32_t)port->connect_timeout : COMM_CONNECT_TIMEOUT_DEFAULT;
    rc = g_rdma_funs.rdma_resolve_addr(id, nullptr, ai->ai_addr, (int)timeout);
    err = errno;
    freeaddrinfo(ai);
    if (rc != 0) {
        rdma_report(log,
                    "comm_rdma_server_connect_port: rdma_resolve_addr failed, server name is %s, port is %s, "
                    "errno %d, "
                    "desc is %s.\n",
                    host, port_text, err, utl_strerror(err));
        comm_rdma_free_conn_res(env, res);
        return 0;
    }
    /* bounded: a connection manager that never answers must not hold the caller for ever; nor
     * longer than the port's call may wait, and a kill of the call ends it within a step */
    wait_ready(port, res, timeout + COMM_RDMA_ROUTE_TIMEOUT_MS + COMM_RDMA_CONNECT_MARGIN_MS);
    /* a failed connection is unhooked in the same step: a late event of its identifier,
     * ESTABLISHED included, then finds nothing */
    c::rdma_cm_enter();
    int32_t connected = res->connected;
    if (connected != 1)
        id->context = nullptr;
    c::rdma_cm_exit();
    if (connected == 1)
        return comm_rdma_comm_port_init(id, port);
    comm_rdma_free_conn_res(env, res);
    port->vio.type = VIO_TYPE_CLOSED;
    return 0;
}

} // extern "C"

/* RDMA connection management, listening side: listeners, their threads, the processing of
 * connection requests and the hand-over of new ports to the host through its hooks. */
#include "comm/comm_rdma_cm.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>

#include "errlog/elog.h"
#include "mem/mem2_pool.h"
#include "mem/memobj.h"
#include "os/os_mem.h"
#include "os/thread.h"
#include "util/aq_print.h"
#include "util/env.h"

namespace c = rvi::comm;
using rvi::comm::rdma_report;

namespace {

// The slot and its function type are paired only by the caller: the cast checks nothing, so each
// slot must be read with the typedef that the header lists for it. An empty slot gives a null
// pointer, which the callers test before the call.
template <typename F> F hook(int slot)
{
    return reinterpret_cast<F>(global_comm_hook.slot[slot]);
}

// Without the hook the state is 0, which is not COMM_RDMA_HOST_SHUTDOWN (6), so such a host ends a
// listener through the stop flag and not through its state.
int32_t host_state()
{
    auto f = hook<comm_rdma_state_hook>(COMM_RDMA_HOOK_STATE);
    return f != nullptr ? f() : 0;
}

/* Mail mode of the host; a host without the hook takes connections (mode 0). */
bool mail_mode_open()
{
    auto f = hook<comm_rdma_mode_hook>(COMM_RDMA_HOOK_MODE);
    int32_t mode = f != nullptr ? f() : 0;
    // Mode 1 or 2, for instance, ends the mail listener's loop at its next check and makes a mail
    // hand-over fail.
    return mode == 0 || mode == 3;
}

// A host without the hook accepts every connection; with one, only the answer 0 accepts. The
// hand-overs ask this after rdma_accept has already succeeded, so a refusal reaches the peer as a
// disconnect of an accepted connection.
bool accepted_by_host(void* env, comm_cm_id* id)
{
    auto f = hook<comm_rdma_accept_hook>(COMM_RDMA_HOOK_ACCEPT);
    return f == nullptr || f(env, id) == 0;
}

/* Resources of an identifier created by this thread and not yet handed over. */
comm_rdma_conn_res* own_res(comm_cm_id* id)
{
    // Read without the connection-manager lock, and null if the identifier carries no resources:
    // callers need an identifier whose resources are attached and still belong to this thread.
    return static_cast<comm_rdma_conn_res*>(id->context);
}

/* A port reset as RDMA and bound to the identifier. */
bool bind_port(comm_cm_id* id, comm_port* port)
{
    comm_port_init_low(port, VIO_TYPE_RDMA);
    // The reset comes first because comm_rdma_comm_port_init then stores the identifier in vio.sd
    // and the resources in vio.rdma; a reset after it could wipe them.
    return comm_rdma_comm_port_init(id, port) == 1;
}

/* Takes the resources back out of a port that the host did not take, so that the port can
 * go without them; the caller frees them with the identifier. */
void unbind_port(comm_port* port)
{
    // Both references go, so nothing done later with the port can reach resources that
    // connect_request is about to free.
    port->vio.rdma = nullptr;
    port->vio.sd = 0;
}

// The texts are what differs in the log lines of the two listener kinds; event_process is
// otherwise shared. The two whole lines are printed through "%s", as data and not as formats.
struct Texts {
    const char* process; /* prefix of the event lines */
    const char* est_line;
    const char* disc_line;
};
const Texts k_lsnr = {"comm_rdma_listener_event_process",
                      "comm_rdma_listener_event_process: RDMA_CM_EVENT_ESTABLISHED\n",
                      "comm_rdma_listener_event_process: RDMA_CM_EVENT_DISCONNECTED\n"};
const Texts k_mal = {"comm_rdma_mal_listener_event_process",
                     "comm_rdma_mal_listener_event_process:RDMA_CM_EVENT_ESTABLISHED\n",
                     "comm_rdma_mal_listener_event_process:RDMA_CM_EVENT_DISCONNECTED\n"};

/* Accepts a connection request and hands the connection over; a connection that is not
 * taken is disconnected and freed with its identifier. */
void connect_request(void* env, comm_cm_id* id, int32_t kind,
                     int32_t (*hand_over)(void*, comm_cm_id*, int32_t), int32_t type)
{
    if (id == nullptr)
        return;
    // Until the resources exist, a failure has just the identifier to destroy. Once
    // comm_rdma_alloc_conn_res has succeeded, comm_rdma_free_conn_res does the cleanup and takes
    // the identifier with it, so destroying it here as well would free it twice.
    if (!comm_rdma_build_context(id->verbs, 0)) {
        g_rdma_funs.rdma_destroy_id(id);
        return;
    }
    comm_rdma_conn_res* res = comm_rdma_alloc_conn_res(env, id, kind);
    if (res == nullptr) {
        g_rdma_funs.rdma_destroy_id(id);
        return;
    }
    // The order matters: the connection's resources are built before the request is accepted,
    // because the peer may send as soon as the accept goes through. If the build fails, the &&
    // skips the accept.
    bool ok = comm_rdma_build_conn_res(res, 0) && comm_rdma_listener_connect_request(id);
    if (ok)
        ok = hand_over(env, id, type) >= 0;
    if (!ok) {
        // This does nothing unless connected is 1, so the same cleanup serves a request that
        // failed before the accept and one whose hand-over failed after it.
        comm_rdma_real_disconnect(id);
        comm_rdma_free_conn_res(env, res);
    }
}

// Type 0 goes to the service hand-over and types 2 to 6 to the AP one. Any other type, such as 1
// or 7, returns -1, and connect_request then drops the connection although it was already
// accepted.
int32_t hand_over_lsnr(void* env, comm_cm_id* id, int32_t type)
{
    if (type == COMM_RDMA_LSNR_SERVICE)
        return comm_rdma_lsnr_port_create(env, id);
    if (type >= COMM_RDMA_LSNR_AP_FIRST && type <= COMM_RDMA_LSNR_AP_LAST)
        return comm_rdma_lsnr_port_create_for_ap(env, id, type);
    elog_report_ex(ELOG_INFO, "comm_rdma_listener_event_process: unknow listener type\n");
    return -1;
}

int32_t hand_over_mal(void* env, comm_cm_id* id, int32_t)
{
    return comm_rdma_lsnr_port_create_for_mal(env, id);
}

// ESTABLISHED is only logged, since the connection was marked connected when it was accepted. A
// number without a case, COMM_CM_EVENT_TIMEWAIT_EXIT included, is logged as unknown and leaves the
// connection as it is, whereas the client side's default branch disconnects.
void event_process(void* env, comm_cm_event* ev, const Texts& t, int32_t kind,
                   int32_t (*hand_over)(void*, comm_cm_id*, int32_t), int32_t type)
{
    switch (ev->event) {
    case COMM_CM_EVENT_ESTABLISHED:
        aq_printf_inner("RDMA_CM_EVENT_ESTABLISHED\n");
        elog_report_ex(ELOG_INFO, "%s", t.est_line);
        break;
    case COMM_CM_EVENT_DISCONNECTED:
        aq_printf_inner("RDMA_CM_EVENT_DISCONNECTED\n");
        elog_report_ex(ELOG_INFO, "%s", t.disc_line);
        // Ends the connection but frees nothing: the resources stay with whoever holds the port.
        // It clears the connected mark, so a later disconnect of the same identifier does not call
        // the library again.
        comm_rdma_real_disconnect(ev->id);
        break;
    case COMM_CM_EVENT_CONNECT_REQUEST:
        connect_request(env, ev->id, kind, hand_over, type);
        break;
    default:
        aq_printf_inner("%s: unknown event %d, %s.\n", t.process, ev->event,
                        c::rdma_cm_event_text(ev->event));
        elog_report_ex(ELOG_WARNING, "%s: unknown event %d, %s\n", t.process, ev->event,
                       c::rdma_cm_event_text(ev->event));
        break;
    }
}

/* The loop of both listener threads. */
void listen_loop(comm_rdma_listener* l, bool mail)
{
    const char* name = mail ? "comm_rdma_mal_listener_thread" : "comm_rdma_listener_thread";
    for (;;) {
        // The conditions are looked at once per round, before the poll; a stop is therefore
        // noticed when the poll returns and the event in hand, if there is one, has been dealt
        // with.
        if (__atomic_load_n(&l->stop, __ATOMIC_ACQUIRE) != 0 || host_state() == COMM_RDMA_HOST_SHUTDOWN)
            break;
        if (mail && !mail_mode_open())
            break;
        int r = comm_rdma_event_chnl_poll(l->channel->fd);
        if (r < 0) {
            int err = errno;
            rdma_report(1, "%s: comm_rdma_event_chnl_poll failed, errno is %d, desc is %s.\n", name, err,
                        utl_strerror(err));
            break;
        }
        // Nothing arrived: go round again so that the stop flag, the host state and the mail mode
        // are checked anew.
        if (r == 0)
            continue;
        comm_cm_event* ev = nullptr;
        if (g_rdma_funs.rdma_get_cm_event(l->channel, &ev) != 0) {
            int err = errno;
            // The channel is non-blocking, so an event that vanished between poll and fetch shows
            // up as EAGAIN. That, like an interrupted call, is no reason to end the thread.
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR)
                continue;
            rdma_report(1, "%s: rdma_get_cm_event failed, errno is %d, desc is %s.\n", name, err,
                        utl_strerror(err));
            break;
        }
        comm_cm_event copy;
        // The handlers work on a copy, while the acknowledgement needs the library's own pointer:
        // acknowledging releases the event, and ev must not be used afterwards.
        memcpy(&copy, ev, sizeof copy);
        // The state is asked again because the host may have begun to shut down during the poll.
        // The event is then acknowledged without being processed, and the loop ends; skipping the
        // acknowledgement would leave a later destroy of its identifier waiting.
        bool shutting_down = host_state() == COMM_RDMA_HOST_SHUTDOWN;
        /* processed before it is acknowledged: until then its identifier cannot be destroyed */
        if (!shutting_down) {
            if (mail)
                comm_rdma_mal_listener_event_process(nullptr, &copy);
            else
                comm_rdma_listener_event_process(nullptr, &copy, l->type);
        }
        if (g_rdma_funs.rdma_ack_cm_event(ev) != 0) {
            int err = errno;
            rdma_report(1, "%s: rdma_ack_cm_event failed, errno is %d, desc is %s.\n", name, err,
                        utl_strerror(err));
            break;
        }
        if (shutting_down)
            break;
    }
}

int32_t start_thread(comm_rdma_listener* l, os_thread_start_fn fn, const char* name)
{
    if (l == nullptr)
        return 0;
    /* running before the thread exists: a stop asked at once still waits for it */
    __atomic_store_n(&l->running, 1, __ATOMIC_RELEASE);
    int32_t tid = 0;
    if (os_thread_create_2(fn, l, &tid, name) == OS_THREAD_INVALID) {
        // Put back to 0 because no thread will do it: comm_rdma_exit_lsnr_thread would otherwise
        // wait for ever.
        __atomic_store_n(&l->running, 0, __ATOMIC_RELEASE);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

// Without the hook the answer is -1, which comm_rdma_lsnr_port_create_for_ap treats as "not
// taken": a host that lacks it gets no AP connections.
int32_t comm_xmal_ep2ap_conn_process_low(void* env, comm_port* port, uint8_t* msg, int32_t len, int32_t type)
{
    auto f = hook<comm_rdma_xmal_hook>(COMM_RDMA_HOOK_XMAL);
    return f != nullptr ? f(env, port, msg, len, type) : -1;
}

int32_t comm_rdma_create_listener(void* env, uint16_t port_num, int32_t type, comm_rdma_listener** out)
{
    if (out == nullptr)
        return 0;
    *out = nullptr;
    // A listener also needs the client side's manager to be up. Its success shows that
    // rdma_create_event_channel is present, which is called below without a test.
    if (!comm_rdma_load_libs() || !comm_rdma_build_conn_mgr(1))
        return 0;
    auto* l =
        static_cast<comm_rdma_listener*>(mem_malloc_ex(env, sizeof(comm_rdma_listener), __FILE__, __LINE__));
    if (l == nullptr) {
        aq_printf_inner("comm_rdma_create_listener: out of memory.\n");
        return 0;
    }
    // The zeros count: comm_rdma_close_listener skips a null identifier or channel, and
    // comm_rdma_exit_lsnr_thread returns at once while running is 0.
    memset(l, 0, sizeof *l);
    l->type = type;
    const comm_rdma_funs& f = g_rdma_funs;
    l->channel = f.rdma_create_event_channel();
    if (l->channel == nullptr) {
        int err = errno;
        rdma_report(
            1,
            "comm_rdma_create_listener: rdma_create_event_channel failed, port is %u, errno is %d, desc is "
            "%s.\n",
            (unsigned)port_num, err, utl_strerror(err));
        mem_free(env, l);
        return 0;
    }
    c::rdma_cm_channel_nonblock(l->channel);
    const char* failed = nullptr;
    if (f.rdma_create_id(l->channel, &l->cm_id, nullptr, COMM_RDMA_PS_TCP) != 0) {
        // Cleared so that the close below does not destroy an identifier that was never made.
        l->cm_id = nullptr;
        failed = "rdma_create_id";
    } else {
        struct sockaddr_in sin;
        memset(&sin, 0, sizeof sin);
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_ANY);
        sin.sin_port = htons(port_num);
        if (f.rdma_bind_addr(l->cm_id, &sin) != 0)
            failed = "rdma_bind_addr";
        else if (f.rdma_listen(l->cm_id, COMM_RDMA_LISTEN_BACKLOG) != 0)
            failed = "rdma_listen";
    }
    if (failed != nullptr) {
        // Taken before the report and the close, whose own calls may change errno.
        int err = errno;
        rdma_report(1, "comm_rdma_create_listener: %s failed, port is %u, errno is %d, desc is %s.\n", failed,
                    (unsigned)port_num, err, utl_strerror(err));
        comm_rdma_close_listener(env, l);
        return 0;
    }
    *out = l;
    // The listener is bound and listening, but nothing reads its channel until the caller starts
    // one of the two threads.
    return 1;
}

int32_t comm_rdma_create_listener_thread(comm_rdma_listener* l)
{
    return start_thread(l, comm_rdma_listener_thread, "comm_rdma_listener_thread");
}

int32_t comm_rdma_create_mal_listener_thread(comm_rdma_listener* l)
{
    return start_thread(l, comm_rdma_mal_listener_thread, "comm_rdma_mal_listener_thread");
}

// Returns once the thread has cleared running, looking every 10 ms, or at once if none was
// started. It must not be called from the listener thread, which would wait for itself. The stop
// flag stays set, so a thread started later on this record leaves its loop at the first check.
void comm_rdma_exit_lsnr_thread(comm_rdma_listener* l)
{
    if (l == nullptr)
        return;
    __atomic_store_n(&l->stop, 1, __ATOMIC_RELEASE);
    while (__atomic_load_n(&l->running, __ATOMIC_ACQUIRE) == 1)
        os_thread_sleep(10);
}

// Call it only after the thread has ended: the loop still uses the channel and the record, and
// this function neither stops it nor waits.
void comm_rdma_close_listener(void* env, comm_rdma_listener* l)
{
    if (l == nullptr)
        return;
    // The identifier goes before the channel, because destroying it still uses the channel it was
    // made on.
    if (l->cm_id != nullptr && g_rdma_funs.rdma_destroy_id != nullptr)
        g_rdma_funs.rdma_destroy_id(l->cm_id);
    if (l->channel != nullptr && g_rdma_funs.rdma_destroy_event_channel != nullptr)
        g_rdma_funs.rdma_destroy_event_channel(l->channel);
    mem_free(env, l);
}

void* comm_rdma_listener_thread(void* arg)
{
    auto* l = static_cast<comm_rdma_listener*>(arg);
    elog_report_ex(ELOG_INFO, "comm_rdma_listener_thread successfully created.");
    // Only type 2 registers; the other AP types, 3 to 6, run the same loop without it.
    if (l->type == COMM_RDMA_LSNR_AP_REG)
        os_thread_vtab_reg_ex(nullptr, "comm_rdma_listener_thread", "Service ap rdma listener thread", -1,
                              __FILE__, __LINE__);
    __atomic_store_n(&l->running, 1, __ATOMIC_RELEASE);
    aq_printf_inner("*****************comm_rdma_listener_thread running...\n");
    listen_loop(l, false);
    aq_printf_inner("*****************comm_rdma_listener_thread stop...\n");
    os_thread_exit_ex(nullptr);
    /* the last touch of the record: the owner may free it as soon as this is seen */
    __atomic_store_n(&l->running, 0, __ATOMIC_RELEASE);
    return nullptr;
}

void* comm_rdma_mal_listener_thread(void* arg)
{
    auto* l = static_cast<comm_rdma_listener*>(arg);
    elog_report_ex(ELOG_INFO, "comm_rdma_mal_listener_thread successfully created.");
    __atomic_store_n(&l->running, 1, __ATOMIC_RELEASE);
    aq_printf_inner("*****************comm_rdma_mal_listener_thread running...\n");
    listen_loop(l, true);
    aq_printf_inner("*****************comm_rdma_mal_listener_thread stop...\n");
    os_thread_exit_ex(nullptr);
    __atomic_store_n(&l->running, 0, __ATOMIC_RELEASE);
    return nullptr;
}

void comm_rdma_listener_event_process(void* env, comm_cm_event* ev, int32_t type)
{
    if (ev != nullptr)
        event_process(env, ev, k_lsnr, COMM_RDMA_KIND_CLIENT, hand_over_lsnr, type);
}

void comm_rdma_mal_listener_event_process(void* env, comm_cm_event* ev)
{
    // The type passed is a filler: hand_over_mal ignores it.
    if (ev != nullptr)
        event_process(env, ev, k_mal, COMM_RDMA_KIND_MAIL, hand_over_mal, 0);
}

// The identifier must already carry its resources, since they are used below without a null test;
// connect_request attaches them first. Returns 1 when accepted and 0 on failure.
int32_t comm_rdma_listener_connect_request(comm_cm_id* id)
{
    comm_cm_conn_param param;
    comm_rdma_build_params(&param);
    if (g_rdma_funs.rdma_accept(id, &param) != 0) {
        int err = errno;
        rdma_report(1, "comm_rdma_listener_connect_request: rdma_accept failed, errno is %d, desc is %s.\n",
                    err, utl_strerror(err));
        return 0;
    }
    /* accepted: closing the port, or a failed hand-over, disconnects it */
    c::rdma_cm_enter();
    own_res(id)->connected = 1;
    c::rdma_cm_exit();
    return 1;
}

// On success the host owns the port, which came from os_malloc, and the connection behind it. On
// -1 the port is already gone, and connect_request disconnects and frees the connection.
int32_t comm_rdma_lsnr_port_create(void* env, comm_cm_id* id)
{
    if (!accepted_by_host(env, id))
        return -1;
    auto* port = static_cast<comm_port*>(os_malloc(sizeof(comm_port)));
    if (port == nullptr) {
        aq_printf_inner("comm_rdma_lsnr_accept: os_malloc client_port failed,out of memory");
        return -1;
    }
    memset(port, 0, sizeof *port);
    auto take = hook<comm_rdma_new_port_hook>(COMM_RDMA_HOOK_NEW_PORT);
    // The tests run in this order so that the host never sees a port that failed to bind; a
    // missing hook counts as a refusal.
    if (!bind_port(id, port) || take == nullptr || take(-1, 1, port) < 0) {
        unbind_port(port);
        os_free(port);
        return -1;
    }
    return 0;
}

// Unlike the service hand-over, the port's memory comes from a memory object that the host picks
// by listener type, and the connection's first message is read here, on the listener's thread.
// While the host's hook waits for that message, the listener handles no other event.
int32_t comm_rdma_lsnr_port_create_for_ap(void* env, comm_cm_id* id, int32_t type)
{
    if (!accepted_by_host(env, id))
        return -1;
    auto get_mo = hook<comm_rdma_memobj_hook>(COMM_RDMA_HOOK_MEMOBJ);
    auto* mo = get_mo != nullptr ? static_cast<rt_memobj*>(get_mo(type)) : nullptr;
    auto* port =
        mo != nullptr && mo->alloc != nullptr
            ? static_cast<comm_port*>(mo->alloc(env, mo->target, sizeof(comm_port), __FILE__, __LINE__))
            : nullptr;
    if (port == nullptr) {
        aq_printf_inner("comm_rdma_ap_lsnr_port_create: RT_MEM_ALLOC client_port failed,out of memory");
        return -1;
    }
    memset(port, 0, sizeof *port);
    auto give_back = [&] {
        unbind_port(port);
        // The memory goes back to the object it came from, never to os_free; an object without a
        // free function keeps it.
        if (mo->free != nullptr)
            mo->free(env, mo->target, port);
    };
    if (!bind_port(id, port)) {
        give_back();
        return -1;
    }
    port->send_timeout = 0;
    port->recv_timeout = 0;
    uint8_t first[COMM_RDMA_FIRST_MSG_LEN];
    uint8_t* big = nullptr;
    auto read_first = hook<comm_rdma_first_msg_hook>(COMM_RDMA_HOOK_FIRST_MSG);
    int32_t n = read_first != nullptr ? read_first(port, first, sizeof first, &big) : -1;
    // The host's answer is checked against the buffer it was given: a length past it would
    // hand on bytes that are not the message (a larger message comes in its own buffer).
    if (n > static_cast<int32_t>(sizeof first) && big == nullptr) {
        rdma_report(1, "comm_rdma_ap_lsnr_port_create: first message length %d exceeds its buffer of %d bytes\n",
                    n, static_cast<int32_t>(sizeof first));
        n = -1;
    }
    int32_t r = -1;
    if (n >= 0)
        r = comm_xmal_ep2ap_conn_process_low(env, port, big != nullptr ? big : first, n, type);
    // Freed whether or not the port was taken, and the other buffer is on this stack, so the
    // host's hook must copy whatever it wants to keep of the message.
    if (big != nullptr)
        os_free(big);
    if (r < 0) {
        /* not taken: closed here; the caller frees the connection */
        viordma_close(&port->vio);
        give_back();
        return -1;
    }
    return 0;
}

int32_t comm_rdma_lsnr_port_create_for_mal(void* env, comm_cm_id* id)
{
    // Asked again here, because the mode may have changed since the loop checked it before the
    // poll.
    if (!mail_mode_open())
        return -1;
    // The port lives on the stack just for the call: the hook copies it, and the copy carries the
    // connection on. A failure therefore has no port memory to free, and connect_request releases
    // the resources.
    comm_port port;
    memset(&port, 0, sizeof port);
    auto take = hook<comm_rdma_mail_port_hook>(COMM_RDMA_HOOK_MAIL_PORT);
    if (!bind_port(id, &port) || take == nullptr || take(env, &port) < 0)
        return -1;
    return 0;
}

} // extern "C"

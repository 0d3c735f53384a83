/* RDMA transport, first half: the two libraries, the process-wide context, the connection
 * resources and memory registration. */
#include "comm/comm_rdma.h"

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "errlog/elog.h"
#include "mem/mem2_pool.h"
#include "os/os_mem.h"
#include "util/aq_print.h"
#include "util/env.h"

extern "C" {
// Opens the two RDMA libraries at run time, keeps one device and protection domain for the
// process, and builds and tears down each connection's queue pair, completion queues and receive
// ring. Calls run in a fixed order: load the libraries, create the context, record the device,
// allocate a connection's memory, then build its verbs objects on that device. The function table
// and the context pointer are shared by all of these steps. Connections must be freed before the
// context, because deregistration does nothing once the context is gone and unloading clears the
// table.
comm_rdma_funs g_rdma_funs = {};
comm_rdma_ctx* g_rdma_ctx = nullptr;
}

namespace {

/* Loading may be asked for by several connecting threads at once. */
pthread_mutex_t g_load_mutex = PTHREAD_MUTEX_INITIALIZER;

// Queue sizes of one resource kind: send work requests, how often a send asks for a completion,
// and receive blocks. signal_every must not exceed send_wr_count, or the send queue could fill
// with no completion to free its entries.
struct Kind {
    uint32_t send_wr_count;
    uint32_t signal_every;
    uint32_t recv_count;
};
// Indexed by kind. Row 0 has one signalled send at a time and 16 receive blocks (16 * 29,696 =
// 475,136 bytes); row 1, the mail kind, has 128 sends with an interval of 100 and 512 blocks
// (15,204,352 bytes).
constexpr Kind k_kinds[2] = {{1, 1, 16}, {128, 100, 512}};

/* The inline verbs calls: each goes through the device context's operation table. */
template <typename Fn> Fn op_of(comm_ibv_context* ctx, int slot)
{
    // The table stores untyped function pointers, so the slot number and Fn must belong together;
    // a mismatch would compile and then call the driver with the wrong signature.
    return reinterpret_cast<Fn>(ctx->ops[slot]);
}
int post_recv_op(comm_ibv_qp* qp, comm_ibv_recv_wr* wr, comm_ibv_recv_wr** bad)
{
    return op_of<comm_ibv_post_recv_op>(qp->context, COMM_IBV_OP_POST_RECV)(qp, wr, bad);
}
int post_send_op(comm_ibv_qp* qp, comm_ibv_send_wr* wr, comm_ibv_send_wr** bad)
{
    return op_of<comm_ibv_post_send_op>(qp->context, COMM_IBV_OP_POST_SEND)(qp, wr, bad);
}
// The context comes from the queue itself, not from g_rdma_ctx, so the call reaches the driver
// that created this queue.
int poll_cq_op(comm_ibv_cq* cq, int num, comm_ibv_wc* wc)
{
    return op_of<comm_ibv_poll_cq_op>(cq->context, COMM_IBV_OP_POLL_CQ)(cq, num, wc);
}
int req_notify_cq_op(comm_ibv_cq* cq, int solicited_only)
{
    return op_of<comm_ibv_req_notify_cq_op>(cq->context, COMM_IBV_OP_REQ_NOTIFY_CQ)(cq, solicited_only);
}

// One symbol to look up: which library has it, its exported name, and where in comm_rdma_funs its
// address is stored.
struct Entry {
    bool verbs; /* else the connection manager's library */
    const char* name;
    size_t offset;
};
// The member name is also the symbol string, so a table member must be spelled exactly like the
// library's export.
#define RVI_CM(f)                                                                                            \
    {                                                                                                        \
        false, #f, offsetof(comm_rdma_funs, f)                                                               \
    }
#define RVI_IBV(f)                                                                                           \
    {                                                                                                        \
        true, #f, offsetof(comm_rdma_funs, f)                                                                \
    }
// The four calls made through the device context are not listed, since they are not looked up by
// name; comm_rdma_load_libs fills them with the wrappers above. Any other new member of
// comm_rdma_funs needs a row here or it stays null.
const Entry k_entries[] = {
    RVI_CM(rdma_create_qp),
    RVI_CM(rdma_destroy_qp),
    RVI_CM(rdma_create_id),
    RVI_CM(rdma_destroy_id),
    RVI_CM(rdma_resolve_addr),
    RVI_CM(rdma_resolve_route),
    RVI_CM(rdma_connect),
    RVI_CM(rdma_disconnect),
    RVI_CM(rdma_bind_addr),
    RVI_CM(rdma_listen),
    RVI_CM(rdma_accept),
    RVI_CM(rdma_get_cm_event),
    RVI_CM(rdma_ack_cm_event),
    RVI_CM(rdma_event_str),
    RVI_CM(rdma_create_event_channel),
    RVI_CM(rdma_destroy_event_channel),
    RVI_IBV(ibv_reg_mr),
    RVI_IBV(ibv_dereg_mr),
    RVI_IBV(ibv_alloc_pd),
    RVI_IBV(ibv_dealloc_pd),
    RVI_IBV(ibv_create_cq),
    RVI_IBV(ibv_destroy_cq),
    RVI_IBV(ibv_create_comp_channel),
    RVI_IBV(ibv_destroy_comp_channel),
    RVI_IBV(ibv_get_cq_event),
    RVI_IBV(ibv_ack_cq_events),
    RVI_IBV(ibv_wc_status_str),
};
#undef RVI_CM
#undef RVI_IBV

void load_failed(const char* why)
{
    aq_printf_inner("comm_rdma_load_libs failed: %s\n", why != nullptr ? why : "unknown error");
}

/* The receive rings' allocator: the heap, unless a test put its own in place. */
rvi::comm::RdmaRingAllocFn g_ring_alloc = nullptr;
rvi::comm::RdmaRingFreeFn g_ring_free = nullptr;

// The cast to 32 bits loses nothing at the present sizes: the largest request is 15,204,352 + 512
// bytes.
uint8_t* ring_alloc(void* env, size_t len)
{
    if (g_ring_alloc != nullptr)
        return static_cast<uint8_t*>(g_ring_alloc(len));
    return static_cast<uint8_t*>(mem_malloc_ex(env, (uint32_t)len, __FILE__, __LINE__));
}

void ring_free(void* env, uint8_t* p)
{
    if (p == nullptr)
        return;
    if (g_ring_free != nullptr)
        g_ring_free(p);
    else
        mem_free(env, p);
}

/* The receive ring holds what the peer sent (on a server host, the login requests of its
 * clients, with their credentials): wiped before it goes back. */
void free_record(void* env, comm_rdma_conn_res* res)
{
    // explicit_bzero is used because a plain memset just before a free may be optimised away. The
    // length repeats the one given to ring_alloc, so buf_len has to be set before the ring is
    // allocated.
    if (res->buf_raw != nullptr)
        explicit_bzero(res->buf_raw, (size_t)res->buf_len + COMM_RDMA_BUF_ALIGN);
    ring_free(env, res->buf_raw);
    mem_free(env, res->msg_slots);
    mem_free(env, res->recv_slots);
    mem_free(env, res);
}

} // namespace

namespace rvi::comm {

// Half a pair counts as none, so a block from one allocator is not handed to the other's free
// function.
void rdma_set_ring_alloc_for_test(RdmaRingAllocFn alloc, RdmaRingFreeFn free)
{
    bool both = alloc != nullptr && free != nullptr;
    g_ring_alloc = both ? alloc : nullptr;
    g_ring_free = both ? free : nullptr;
}

// Text beyond 511 characters is cut off. The finished line is passed on as an argument to "%s", so
// a percent sign in an error description is not read as a format again.
void rdma_report(int32_t log, const char* fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    aq_printf_inner("%s", line);
    if (log)
        elog_report_ex(ELOG_WARNING, "%s", line);
}

} // namespace rvi::comm

using rvi::comm::rdma_report;

extern "C" {

// The address stays the same for the life of the process, but the entries are null before a
// successful load and after an unload.
comm_rdma_funs* comm_rdma_funs_get(void)
{
    return &g_rdma_funs;
}

// Loads all or nothing: the table is filled in a local copy and published only when every symbol
// was found. A thread that waited on the mutex during a load finds both handles set and returns 1
// without opening the libraries again.
int32_t comm_rdma_load_libs(void)
{
    pthread_mutex_lock(&g_load_mutex);
    if (g_rdma_funs.verbs_handle != nullptr && g_rdma_funs.cm_handle != nullptr) {
        pthread_mutex_unlock(&g_load_mutex);
        return 1;
    }
    comm_rdma_funs f = {};
    f.verbs_handle = zv_dlopen_versioned("libibverbs.so", "libibverbs.so.1");
    if (f.verbs_handle == nullptr) {
        load_failed(zv_dlerror());
        pthread_mutex_unlock(&g_load_mutex);
        return 0;
    }
    f.cm_handle = zv_dlopen_versioned("librdmacm.so", "librdmacm.so.1");
    bool ok = f.cm_handle != nullptr;
    if (!ok)
        load_failed(zv_dlerror());
    for (size_t i = 0; ok && i < sizeof k_entries / sizeof k_entries[0]; ++i) {
        const Entry& e = k_entries[i];
        void* p = zv_dlsym(e.verbs ? f.verbs_handle : f.cm_handle, e.name);
        if (p == nullptr) {
            const char* why = zv_dlerror();
            // A null symbol address need not come with an error text, so the name of the entry is
            // printed instead.
            load_failed(why != nullptr ? why : e.name);
            ok = false;
            break;
        }
        // Copies the pointer's bytes, as the members have different function types and only the
        // offset is known here.
        memcpy(reinterpret_cast<char*>(&f) + e.offset, &p, sizeof p);
    }
    // Both libraries are closed even if only one symbol is missing, so a later call starts again
    // from the beginning.
    if (!ok) {
        if (f.cm_handle != nullptr)
            zv_dlclose(f.cm_handle);
        zv_dlclose(f.verbs_handle);
        g_rdma_funs = comm_rdma_funs{};
        pthread_mutex_unlock(&g_load_mutex);
        return 0;
    }
    f.ibv_post_recv = post_recv_op;
    f.ibv_post_send = post_send_op;
    f.ibv_poll_cq = poll_cq_op;
    f.ibv_req_notify_cq = req_notify_cq_op;
    g_rdma_funs = f;
    pthread_mutex_unlock(&g_load_mutex);
    return 1;
}

// Clearing the table makes the null checks elsewhere in this unit skip their library calls, and
// lets a later load open the libraries again. The connection manager goes first because it is
// built on the verbs library.
void comm_rdma_unload_libs(void)
{
    pthread_mutex_lock(&g_load_mutex);
    if (g_rdma_funs.cm_handle != nullptr)
        zv_dlclose(g_rdma_funs.cm_handle);
    if (g_rdma_funs.verbs_handle != nullptr)
        zv_dlclose(g_rdma_funs.verbs_handle);
    g_rdma_funs = comm_rdma_funs{};
    pthread_mutex_unlock(&g_load_mutex);
}

// Creates an empty context without touching the libraries; the device and protection domain follow
// in comm_rdma_build_context. A repeated call keeps the existing context and returns 1.
int32_t comm_rdma_init(void*)
{
    if (g_rdma_ctx != nullptr)
        return 1;
    auto* ctx = static_cast<comm_rdma_ctx*>(os_malloc(sizeof(comm_rdma_ctx)));
    if (ctx == nullptr) {
        aq_printf_inner("comm_rdma_build_context: out of memory.");
        elog_report_ex(ELOG_WARNING, "comm_rdma_build_context: out of memory.\n");
        return 0;
    }
    memset(ctx, 0, sizeof *ctx);
    os_mutex2_create(&ctx->mutex);
    os_mutex2_set_level(&ctx->mutex, COMM_RDMA_MUTEX_LEVEL);
    // Published only after the mutex exists, since the other functions enter it as soon as they
    // see a context.
    g_rdma_ctx = ctx;
    return 1;
}

// Works without a context too, in which case only the libraries are unloaded. The libraries go
// last because the steps before call into them.
void comm_rdma_destroy(void*)
{
    comm_rdma_ctx* ctx = g_rdma_ctx;
    if (ctx != nullptr) {
        // The verbs library refuses to free a protection domain that still has queue pairs or
        // memory regions.
        if (ctx->pd != nullptr && g_rdma_funs.ibv_dealloc_pd != nullptr)
            g_rdma_funs.ibv_dealloc_pd(ctx->pd);
        ctx->pd = nullptr;
        if (ctx->cm_channel != nullptr) {
            /* the connection-manager thread looks at cm_stop at least once a second */
            __atomic_store_n(&ctx->cm_stop, 1, __ATOMIC_RELEASE);
            // The channel and the exit event may be released only after the thread has signalled
            // that it is finished with them.
            os_event2_wait(&ctx->cm_exit);
            os_event2_free(&ctx->cm_exit);
            if (g_rdma_funs.rdma_destroy_event_channel != nullptr)
                g_rdma_funs.rdma_destroy_event_channel(ctx->cm_channel);
            ctx->cm_channel = nullptr;
        }
        comm_rdma_cm_release_channels();
        os_mutex2_free(&ctx->mutex);
        os_free(ctx);
        g_rdma_ctx = nullptr;
    }
    comm_rdma_unload_libs();
}

int32_t comm_rdma_context_inited(void)
{
    comm_rdma_ctx* ctx = g_rdma_ctx;
    if (ctx == nullptr)
        return 0;
    os_mutex2_enter(&ctx->mutex);
    int32_t r = ctx->verbs != nullptr ? 1 : 0;
    os_mutex2_exit(&ctx->mutex);
    return r;
}

// The first device to arrive is recorded and stays for the life of the context. If device A was
// first, a later call with A returns 1 and one with B returns 0, because a protection domain
// belongs to one device context and cannot serve another.
int32_t comm_rdma_build_context(comm_ibv_context* verbs, int32_t log)
{
    comm_rdma_ctx* ctx = g_rdma_ctx;
    if (ctx == nullptr || verbs == nullptr || g_rdma_funs.ibv_alloc_pd == nullptr)
        return 0;
    os_mutex2_enter(&ctx->mutex);
    if (ctx->verbs == nullptr) {
        comm_ibv_pd* pd = g_rdma_funs.ibv_alloc_pd(verbs);
        if (pd == nullptr) {
            // errno is saved before the mutex is left and the message is formatted, since either
            // may change it.
            int err = errno;
            os_mutex2_exit(&ctx->mutex);
            /* the device stays unrecorded, so a later connection may try again */
            rdma_report(log, "comm_rdma_build_context: ibv_alloc_pd failed,errno %d, desc is %s.\n", err,
                        utl_strerror(err));
            return 0;
        }
        // Set only together with pd, so a recorded device implies a usable protection domain.
        ctx->verbs = verbs;
        ctx->pd = pd;
    }
    int32_t same = ctx->verbs == verbs ? 1 : 0;
    os_mutex2_exit(&ctx->mutex);
    if (!same)
        rdma_report(log, "comm_rdma_build_context: cannot handle events in more than one context.");
    return same;
}

// Allocates memory only; the verbs objects come from comm_rdma_build_conn_res. Any kind other than
// the mail kind gets row 0. Returns null with nothing left allocated on failure; otherwise the
// caller releases the result with comm_rdma_free_conn_res and the same env.
comm_rdma_conn_res* comm_rdma_alloc_conn_res(void* env, comm_cm_id* id, int32_t kind)
{
    const Kind& k = k_kinds[kind == COMM_RDMA_KIND_MAIL ? 1 : 0];
    auto* res =
        static_cast<comm_rdma_conn_res*>(mem_malloc_ex(env, sizeof(comm_rdma_conn_res), __FILE__, __LINE__));
    if (res == nullptr) {
        aq_printf_inner("comm_rdma_alloc_conn_res: out of memory.\n");
        return nullptr;
    }
    // Zeroing first lets the failure and release paths tell by null which parts exist.
    memset(res, 0, sizeof *res);
    res->mblk_size = COMM_RDMA_MBLK_SIZE;
    res->send_wr_count = k.send_wr_count;
    res->signal_every = k.signal_every;
    res->recv_count = k.recv_count;
    // The product fits a signed 32-bit length for both rows; a larger receive count must be
    // checked against that limit.
    res->buf_len = (int32_t)(k.recv_count * (uint32_t)COMM_RDMA_MBLK_SIZE);
    res->buf_raw = ring_alloc(env, (size_t)res->buf_len + COMM_RDMA_BUF_ALIGN);
    res->msg_slots = static_cast<comm_rdma_msg_slot*>(
        mem_malloc_ex(env, k.send_wr_count * (uint32_t)sizeof(comm_rdma_msg_slot), __FILE__, __LINE__));
    res->recv_slots = static_cast<comm_rdma_recv_slot*>(
        mem_malloc_ex(env, k.recv_count * (uint32_t)sizeof(comm_rdma_recv_slot), __FILE__, __LINE__));
    if (res->buf_raw == nullptr || res->msg_slots == nullptr || res->recv_slots == nullptr) {
        aq_printf_inner("comm_rdma_alloc_conn_res: out of memory.\n");
        free_record(env, res);
        return nullptr;
    }
    uintptr_t raw = reinterpret_cast<uintptr_t>(res->buf_raw);
    // Rounds up to the next multiple of 512: raw address 0x1001 gives 0x1200. At most 511 bytes
    // are skipped, which the extra COMM_RDMA_BUF_ALIGN bytes cover. A block is 58 * 512 bytes, so
    // every block in the ring is aligned as well.
    res->buf =
        reinterpret_cast<uint8_t*>((raw + COMM_RDMA_BUF_ALIGN - 1) & ~(uintptr_t)(COMM_RDMA_BUF_ALIGN - 1));
    memset(res->msg_slots, 0, k.send_wr_count * sizeof(comm_rdma_msg_slot));
    memset(res->recv_slots, 0, k.recv_count * sizeof(comm_rdma_recv_slot));
    os_event2_create(&res->ready);
    os_event2_reset(&res->ready);
    res->cm_id = id;
    // Linked last, so whoever follows the identifier's context finds complete resources.
    if (id != nullptr)
        id->context = res;
    aq_printf_inner("comm_rdma_alloc_conn_res conn->mblk_size = %d\n", res->mblk_size);
    return res;
}

// Builds the verbs objects in the order of their dependence: channels, completion queues, queue
// pair, registered ring, posted receives. A failure returns 0 and leaves what was already built in
// res, for comm_rdma_free_conn_res to release.
int32_t comm_rdma_build_conn_res(comm_rdma_conn_res* res, int32_t log)
{
    comm_rdma_ctx* ctx = g_rdma_ctx;
    const comm_rdma_funs& f = g_rdma_funs;
    if (res == nullptr || ctx == nullptr || ctx->verbs == nullptr || f.ibv_create_comp_channel == nullptr)
        return 0;
    comm_ibv_context* verbs = ctx->verbs;
    res->send_channel = f.ibv_create_comp_channel(verbs);
    // A failed first channel leaves the second null, so the one test below covers both; the queues
    // use the same pattern.
    res->recv_channel = res->send_channel != nullptr ? f.ibv_create_comp_channel(verbs) : nullptr;
    if (res->recv_channel == nullptr) {
        int err = errno;
        rdma_report(0, "comm_rdma_build_conn_res: ibv_create_comp_channel failed,errno %d, desc is %s.\n",
                    err, utl_strerror(err));
        if (log)
            elog_report_ex(ELOG_WARNING,
                           "comm_rdma_alloc_conn_res: ibv_create_comp_channel failed,errno %d, desc is %s.\n",
                           err, utl_strerror(err));
        return 0;
    }
    res->send_cq = f.ibv_create_cq(verbs, (int)res->send_wr_count, nullptr, res->send_channel, 0);
    res->recv_cq = res->send_cq != nullptr
                       ? f.ibv_create_cq(verbs, (int)res->recv_count, nullptr, res->recv_channel, 0)
                       : nullptr;
    if (res->recv_cq == nullptr) {
        int err = errno;
        rdma_report(0, "comm_rdma_build_conn_res: ibv_create_cq failed,errno %d, desc is %s.\n", err,
                    utl_strerror(err));
        if (log)
            elog_report_ex(ELOG_WARNING,
                           "comm_rdma_alloc_conn_res: ibv_create_cq failed,errno %d, desc is %s.\n", err,
                           utl_strerror(err));
        return 0;
    }
    // Both queues are armed before any work is posted, so the first completion raises an event on
    // its channel. This call returns its error number, so rc is reported and not errno.
    int rc = f.ibv_req_notify_cq(res->send_cq, 0);
    if (rc == 0)
        rc = f.ibv_req_notify_cq(res->recv_cq, 0);
    if (rc != 0) {
        rdma_report(0, "comm_rdma_build_conn_res: ibv_req_notify_cq failed,errno %d, desc is %s.\n", rc,
                    utl_strerror(rc));
        if (log)
            elog_report_ex(ELOG_WARNING,
                           "comm_rdma_alloc_conn_res: ibv_req_notify_cq failed,errno %d, desc is %s.\n", rc,
                           utl_strerror(rc));
        return 0;
    }
    if (!comm_rdma_build_conn(res->cm_id, res, log))
        return 0;
    // Registration also returns 1, with a null region, when there is no context, so the region
    // itself has to be tested.
    if (!comm_rdma_reg_mr(res->buf, (uint64_t)res->buf_len, &res->recv_mr) || res->recv_mr == nullptr)
        return 0;
    for (uint32_t i = 0; i < res->recv_count; ++i) {
        comm_rdma_recv_slot& s = res->recv_slots[i];
        // Slot 3 starts at byte 89,088; with 16 slots the last one starts at 445,440 and ends
        // exactly at buf_len.
        s.addr = res->buf + (size_t)i * COMM_RDMA_MBLK_SIZE;
        s.len = 0;
        s.off = 0;
        // The slot index goes along with the request so that its completion can be matched to this
        // block. Posting the whole ring here gives the peer's first sends a buffer to land in.
        if (!comm_rdma_post_recv(res->qp, res->recv_mr, s.addr, COMM_RDMA_MBLK_SIZE, i))
            return 0;
    }
    res->pd = ctx->pd;
    return 1;
}

// Creates the queue pair on the identifier and borrows its pointer; the identifier keeps it, and
// comm_rdma_destroy_conn destroys it through the identifier. The completion queues must already
// exist in res.
int32_t comm_rdma_build_conn(comm_cm_id* id, comm_rdma_conn_res* res, int32_t log)
{
    comm_rdma_ctx* ctx = g_rdma_ctx;
    if (id == nullptr || res == nullptr || ctx == nullptr || g_rdma_funs.rdma_create_qp == nullptr)
        return 0;
    comm_ibv_qp_init_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.send_cq = res->send_cq;
    attr.recv_cq = res->recv_cq;
    attr.qp_type = COMM_IBV_QPT_RC;
    // Matches the size given to each completion queue, so the queues have room for a completion of
    // every outstanding request.
    attr.cap.max_send_wr = res->send_wr_count;
    attr.cap.max_recv_wr = res->recv_count;
    // One scatter entry is enough because each block is a single contiguous piece of memory.
    attr.cap.max_send_sge = 1;
    attr.cap.max_recv_sge = 1;
    attr.cap.max_inline_data = 0;
    // Only sends that ask for it produce a completion, which is what allows signal_every to be
    // larger than 1.
    attr.sq_sig_all = 0;
    if (g_rdma_funs.rdma_create_qp(id, ctx->pd, &attr) != 0) {
        int err = errno;
        rdma_report(log, "comm_rdma_build_conn: rdma_create_qp failed,errno %d, desc is %s.\n", err,
                    utl_strerror(err));
        return 0;
    }
    res->qp = id->qp;
    // The library may write the granted capacities back into attr, so the number printed can be
    // higher than the one requested.
    aq_printf_inner("comm_rdma_build_conn: rdma_create_qp successfully, max_send_mr is %d.\n",
                    (int)attr.cap.max_send_wr);
    return 1;
}

void comm_rdma_build_params(comm_cm_conn_param* param)
{
    if (param == nullptr)
        return;
    memset(param, 0, sizeof *param);
    param->responder_resources = 1;
    param->initiator_depth = 1;
    // The field has three bits, so 7 is its largest value; here it is a finite count of transport
    // retries.
    param->retry_count = 7;
    /* 7: receiver-not-ready retried without limit, the transport's flow control */
    param->rnr_retry_count = 7;
}

// Hands back messages still held in send slots, then destroys the queue pair and the identifier.
// The pointers are cleared on the way, so a second call finds nothing to release.
void comm_rdma_destroy_conn(void*, comm_rdma_conn_res* res)
{
    if (res == nullptr)
        return;
    for (uint32_t i = 0; res->msg_slots != nullptr && i < res->send_wr_count; ++i) {
        comm_rdma_msg_slot& s = res->msg_slots[i];
        // Objects that are not owned are merely forgotten; they remain their holder's to free.
        if (s.obj != nullptr && s.owned) {
            // Cleared before the hook runs, because the object may no longer exist afterwards.
            static_cast<comm_rdma_msg_obj*>(s.obj)->rdma_mark = 0;
            auto hook = reinterpret_cast<void (*)(void*)>(global_comm_hook.slot[COMM_RDMA_FREE_MSG_HOOK]);
            if (hook != nullptr)
                hook(s.obj);
        }
        s.obj = nullptr;
        s.owned = 0;
    }
    if (res->cm_id != nullptr) {
        // The queue pair has to go before its identifier, through which it is destroyed.
        if (res->cm_id->qp != nullptr && g_rdma_funs.rdma_destroy_qp != nullptr)
            g_rdma_funs.rdma_destroy_qp(res->cm_id);
        if (g_rdma_funs.rdma_destroy_id != nullptr)
            g_rdma_funs.rdma_destroy_id(res->cm_id);
        res->cm_id = nullptr;
    }
    res->qp = nullptr;
}

// Accepts partly built resources, as each verbs object is tested before it is released. res is
// invalid afterwards.
void comm_rdma_free_conn_res(void* env, comm_rdma_conn_res* res)
{
    if (res == nullptr)
        return;
    const comm_rdma_funs& f = g_rdma_funs;
    /* the event threads must find nothing behind the identifier from here on */
    comm_rdma_cm_detach(res);
    comm_rdma_dereg_mr(res->recv_mr);
    res->recv_mr = nullptr;
    comm_rdma_destroy_conn(env, res);
    // A completion queue cannot be destroyed while a queue pair uses it, nor a channel while a
    // queue is attached, hence queue pair, queues, channels.
    if (res->send_cq != nullptr && f.ibv_destroy_cq != nullptr)
        f.ibv_destroy_cq(res->send_cq);
    if (res->recv_cq != nullptr && f.ibv_destroy_cq != nullptr)
        f.ibv_destroy_cq(res->recv_cq);
    if (res->send_channel != nullptr && f.ibv_destroy_comp_channel != nullptr)
        f.ibv_destroy_comp_channel(res->send_channel);
    if (res->recv_channel != nullptr && f.ibv_destroy_comp_channel != nullptr)
        f.ibv_destroy_comp_channel(res->recv_channel);
    os_event2_free(&res->ready);
    free_record(env, res);
}

// Returns 0 only for a null out or a failed registration. With no device recorded it returns 1 and
// leaves *out null, so callers that need a region must check the pointer too. The memory must stay
// allocated until comm_rdma_dereg_mr.
int32_t comm_rdma_reg_mr(void* addr, uint64_t length, comm_ibv_mr** out)
{
    if (out == nullptr)
        return 0;
    *out = nullptr;
    comm_rdma_ctx* ctx = g_rdma_ctx;
    if (ctx == nullptr || ctx->verbs == nullptr || ctx->pd == nullptr)
        return 1;
    /* local write only: send and receive buffers are never a target of the peer's own
     * reads or writes, so granting remote access would only open them to it */
    comm_ibv_mr* mr = g_rdma_funs.ibv_reg_mr(ctx->pd, addr, length, COMM_IBV_ACCESS_LOCAL_WRITE);
    if (mr == nullptr) {
        int err = errno;
        aq_printf_inner("comm_rdma_reg_mr: ibv_reg_mr failed, errno is %d, desc is %s.\n", err,
                        utl_strerror(err));
        return 0;
    }
    *out = mr;
    return 1;
}

// Accepts null, so the result of a registration that was skipped or failed can be passed without a
// test.
void comm_rdma_dereg_mr(comm_ibv_mr* mr)
{
    comm_rdma_ctx* ctx = g_rdma_ctx;
    if (mr != nullptr && ctx != nullptr && ctx->verbs != nullptr && g_rdma_funs.ibv_dereg_mr != nullptr)
        g_rdma_funs.ibv_dereg_mr(mr);
}

} // extern "C"

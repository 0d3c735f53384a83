// Stand-in verbs and connection-manager libraries for the RDMA transport's tests, built by
// the tests themselves (no RDMA device exists on the build machines).  Compiled twice:
// without STANDIN_CM it is "libibverbs.so" and holds everything (devices, protection
// domains, regions, completion channels on eventfds, completion queues, queue pairs paired
// in-process, the connection manager's event channels, identifiers and in-process fabric,
// and the test controls named standin_*); with STANDIN_CM it is
// "librdmacm.so", whose rdma_* calls forward to the first library.  STANDIN_NO_LISTEN
// leaves rdma_listen out.
//
// Behaviour the transport relies on: a send with immediate lands in the peer's oldest
// posted receive, or waits until the peer posts one (receiver not ready); a completion
// reaches an armed queue's channel as one event; every buffer named by a work request must
// lie inside a live region with the request's key.
#include "comm/comm_rdma_abi.h"

#ifndef STANDIN_CM

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

pthread_mutex_t g_mu = PTHREAD_MUTEX_INITIALIZER;

struct Lock {
    Lock() { pthread_mutex_lock(&g_mu); }
    ~Lock() { pthread_mutex_unlock(&g_mu); }
};

struct Device {
    comm_ibv_context ctx;
    int index;
};

struct Mr {
    comm_ibv_mr mr;
    int access;
};

struct Channel {
    comm_ibv_comp_channel ch;
    std::deque<comm_ibv_cq*> events;
};

struct Cq {
    comm_ibv_cq cq;
    std::deque<comm_ibv_wc> q;
    bool armed;
    long events_got;
    long events_acked;
};

struct Recv {
    uint64_t wr_id;
    comm_ibv_sge sge;
};

struct Send {
    uint64_t wr_id;
    comm_ibv_sge sge;
    uint32_t imm;
    bool signalled;
};

struct Qp {
    comm_ibv_qp qp;
    Qp* peer;
    bool error;
    std::deque<Recv> recvs;
    std::deque<Send> sends; // waiting for a receive of the peer
};

Device g_dev[2];
std::vector<Mr*> g_mrs;
uint32_t g_next_key = 100;
std::map<std::string, long> g_count;
std::map<std::string, int> g_fail;
std::vector<uint32_t> g_send_len;
std::vector<uint32_t> g_send_imm;

bool should_fail(const char* call)
{
    auto it = g_fail.find(call);
    if (it == g_fail.end() || it->second == 0)
        return false;
    it->second--;
    return true;
}

void push_wc(comm_ibv_cq* c, const comm_ibv_wc& wc)
{
    Cq* cq = reinterpret_cast<Cq*>(c);
    cq->q.push_back(wc);
    if (cq->armed && cq->cq.channel != nullptr) {
        cq->armed = false;
        Channel* ch = reinterpret_cast<Channel*>(cq->cq.channel);
        ch->events.push_back(c);
        uint64_t one = 1;
        if (write(ch->ch.fd, &one, sizeof one) != (ssize_t)sizeof one)
            abort();
    }
}

bool sge_ok(const comm_ibv_sge& s)
{
    for (Mr* m : g_mrs) {
        uint64_t a = reinterpret_cast<uint64_t>(m->mr.addr);
        if (m->mr.lkey == s.lkey && s.addr >= a && s.addr + s.length <= a + m->mr.length)
            return true;
    }
    return false;
}

comm_ibv_wc make_wc(uint64_t id, int32_t status, int32_t opcode, Qp* qp)
{
    comm_ibv_wc wc;
    memset(&wc, 0, sizeof wc);
    wc.wr_id = id;
    wc.status = status;
    wc.opcode = opcode;
    wc.qp_num = qp->qp.qp_num;
    return wc;
}

// Moves the sender's waiting sends into the peer's posted receives.
void deliver(Qp* from)
{
    Qp* to = from->peer;
    while (to != nullptr && !from->error && !from->sends.empty() && !to->recvs.empty()) {
        Send s = from->sends.front();
        from->sends.pop_front();
        Recv r = to->recvs.front();
        to->recvs.pop_front();
        if (s.sge.length > r.sge.length) {
            push_wc(to->qp.recv_cq, make_wc(r.wr_id, 1 /* local length */, COMM_IBV_WC_RECV, to));
            push_wc(from->qp.send_cq,
                    make_wc(s.wr_id, 9 /* remote invalid request */, COMM_IBV_WC_SEND, from));
            continue;
        }
        memcpy(reinterpret_cast<void*>(r.sge.addr), reinterpret_cast<void*>(s.sge.addr), s.sge.length);
        comm_ibv_wc rw = make_wc(r.wr_id, 0, COMM_IBV_WC_RECV, to);
        rw.byte_len = s.sge.length;
        rw.imm_data = s.imm;
        rw.wc_flags = COMM_IBV_WC_WITH_IMM;
        push_wc(to->qp.recv_cq, rw);
        if (s.signalled)
            push_wc(from->qp.send_cq, make_wc(s.wr_id, 0, COMM_IBV_WC_SEND, from));
    }
}

// A queue pair in error completes everything it holds with a flush status.
void flush(Qp* qp)
{
    qp->error = true;
    for (const Recv& r : qp->recvs)
        push_wc(qp->qp.recv_cq, make_wc(r.wr_id, COMM_IBV_WC_WR_FLUSH_ERR, COMM_IBV_WC_RECV, qp));
    qp->recvs.clear();
    for (const Send& s : qp->sends)
        push_wc(qp->qp.send_cq, make_wc(s.wr_id, COMM_IBV_WC_WR_FLUSH_ERR, COMM_IBV_WC_SEND, qp));
    qp->sends.clear();
}

int op_poll_cq(comm_ibv_cq* c, int num, comm_ibv_wc* wc)
{
    Lock l;
    g_count["poll_cq"]++;
    if (should_fail("ibv_poll_cq"))
        return -1;
    Cq* cq = reinterpret_cast<Cq*>(c);
    int n = 0;
    while (n < num && !cq->q.empty()) {
        wc[n++] = cq->q.front();
        cq->q.pop_front();
    }
    return n;
}

int op_req_notify_cq(comm_ibv_cq* c, int)
{
    Lock l;
    if (should_fail("ibv_req_notify_cq"))
        return EINVAL;
    reinterpret_cast<Cq*>(c)->armed = true;
    return 0;
}

int op_post_recv(comm_ibv_qp* q, comm_ibv_recv_wr* wr, comm_ibv_recv_wr** bad)
{
    Lock l;
    Qp* qp = reinterpret_cast<Qp*>(q);
    for (; wr != nullptr; wr = wr->next) {
        if (should_fail("ibv_post_recv") || wr->num_sge != 1 || !sge_ok(wr->sg_list[0])) {
            *bad = wr;
            return EINVAL;
        }
        g_count["recvs_posted"]++;
        if (qp->error) { // a queue pair in error flushes what is posted to it
            push_wc(qp->qp.recv_cq, make_wc(wr->wr_id, COMM_IBV_WC_WR_FLUSH_ERR, COMM_IBV_WC_RECV, qp));
            continue;
        }
        qp->recvs.push_back(Recv{wr->wr_id, wr->sg_list[0]});
    }
    if (qp->peer != nullptr)
        deliver(qp->peer);
    return 0;
}

int op_post_send(comm_ibv_qp* q, comm_ibv_send_wr* wr, comm_ibv_send_wr** bad)
{
    Lock l;
    Qp* qp = reinterpret_cast<Qp*>(q);
    for (; wr != nullptr; wr = wr->next) {
        if (should_fail("ibv_post_send") || wr->num_sge != 1 || wr->opcode != COMM_IBV_WR_SEND_WITH_IMM) {
            *bad = wr;
            return EINVAL;
        }
        g_count["sends"]++;
        if (wr->send_flags & COMM_IBV_SEND_SIGNALED)
            g_count["signalled"]++;
        g_send_len.push_back(wr->sg_list[0].length);
        g_send_imm.push_back(wr->imm_data);
        Send s{wr->wr_id, wr->sg_list[0], wr->imm_data, (wr->send_flags & COMM_IBV_SEND_SIGNALED) != 0};
        if (qp->error) {
            push_wc(qp->qp.send_cq, make_wc(s.wr_id, COMM_IBV_WC_WR_FLUSH_ERR, COMM_IBV_WC_SEND, qp));
            continue;
        }
        if (!sge_ok(s.sge)) {
            // the device finds the bad key when it reads the buffer: an error completion
            push_wc(qp->qp.send_cq, make_wc(s.wr_id, 4 /* local protection */, COMM_IBV_WC_SEND, qp));
            continue;
        }
        qp->sends.push_back(s);
    }
    deliver(qp);
    return 0;
}

void init_devices()
{
    for (int i = 0; i < 2; ++i) {
        Device& d = g_dev[i];
        if (d.ctx.ops[COMM_IBV_OP_POLL_CQ] != nullptr)
            continue;
        d.index = i;
        d.ctx.device = &d;
        d.ctx.ops[COMM_IBV_OP_POLL_CQ] = reinterpret_cast<void (*)(void)>(op_poll_cq);
        d.ctx.ops[COMM_IBV_OP_REQ_NOTIFY_CQ] = reinterpret_cast<void (*)(void)>(op_req_notify_cq);
        d.ctx.ops[COMM_IBV_OP_POST_SEND] = reinterpret_cast<void (*)(void)>(op_post_send);
        d.ctx.ops[COMM_IBV_OP_POST_RECV] = reinterpret_cast<void (*)(void)>(op_post_recv);
    }
}

} // namespace

extern "C" {

// ---- test controls ----
void standin_reset(void)
{
    Lock l;
    init_devices();
    g_count.clear();
    g_fail.clear();
    g_send_len.clear();
    g_send_imm.clear();
}

comm_ibv_context* standin_device(int i)
{
    Lock l;
    init_devices();
    return i >= 0 && i < 2 ? &g_dev[i].ctx : nullptr;
}

long standin_count(const char* what)
{
    Lock l;
    auto it = g_count.find(what);
    return it == g_count.end() ? 0 : it->second;
}

void standin_fail(const char* call, int times)
{
    Lock l;
    g_fail[call] = times;
}

// Lengths and raw immediate words of the sends posted since the reset.
int standin_sends(uint32_t* len, uint32_t* imm, int max)
{
    Lock l;
    int n = (int)g_send_len.size();
    for (int i = 0; i < n && i < max; ++i) {
        len[i] = g_send_len[i];
        imm[i] = g_send_imm[i];
    }
    return n;
}

// Access flags of every region registered since the reset, or-ed together.
int standin_access_seen(void)
{
    Lock l;
    return (int)g_count["access_or"];
}

void standin_pair(comm_ibv_qp* a, comm_ibv_qp* b)
{
    Lock l;
    reinterpret_cast<Qp*>(a)->peer = reinterpret_cast<Qp*>(b);
    reinterpret_cast<Qp*>(b)->peer = reinterpret_cast<Qp*>(a);
}

// A completion of the test's choosing, as if the device had produced it.
void standin_inject(comm_ibv_cq* cq, const comm_ibv_wc* wc)
{
    Lock l;
    push_wc(cq, *wc);
}

void standin_id_bind(comm_cm_id* id, int device)
{
    Lock l;
    init_devices();
    id->verbs = &g_dev[device].ctx;
}

// ---- verbs ----
comm_ibv_pd* ibv_alloc_pd(comm_ibv_context* ctx)
{
    Lock l;
    if (should_fail("ibv_alloc_pd")) {
        errno = ENOMEM;
        return nullptr;
    }
    comm_ibv_pd* pd = static_cast<comm_ibv_pd*>(calloc(1, sizeof(comm_ibv_pd)));
    pd->context = ctx;
    g_count["pd_live"]++;
    return pd;
}

int ibv_dealloc_pd(comm_ibv_pd* pd)
{
    Lock l;
    g_count["pd_live"]--;
    free(pd);
    return 0;
}

comm_ibv_mr* ibv_reg_mr(comm_ibv_pd* pd, void* addr, size_t length, int access)
{
    Lock l;
    if (should_fail("ibv_reg_mr")) {
        errno = EFAULT;
        return nullptr;
    }
    Mr* m = new Mr();
    m->mr.context = pd->context;
    m->mr.pd = pd;
    m->mr.addr = addr;
    m->mr.length = length;
    m->mr.lkey = g_next_key++;
    m->mr.rkey =
        (access & (COMM_IBV_ACCESS_REMOTE_WRITE | COMM_IBV_ACCESS_REMOTE_READ)) != 0 ? m->mr.lkey : 0;
    m->access = access;
    g_count["access_or"] |= access;
    g_count["mr_live"]++;
    g_count["mr_regs"]++;
    g_mrs.push_back(m);
    return &m->mr;
}

int ibv_dereg_mr(comm_ibv_mr* mr)
{
    Lock l;
    for (size_t i = 0; i < g_mrs.size(); ++i)
        if (&g_mrs[i]->mr == mr) {
            delete g_mrs[i];
            g_mrs.erase(g_mrs.begin() + (long)i);
            g_count["mr_live"]--;
            return 0;
        }
    abort(); // deregistering what was never registered
}

comm_ibv_comp_channel* ibv_create_comp_channel(comm_ibv_context* ctx)
{
    Lock l;
    if (should_fail("ibv_create_comp_channel")) {
        errno = EMFILE;
        return nullptr;
    }
    Channel* ch = new Channel();
    ch->ch.context = ctx;
    ch->ch.fd = eventfd(0, EFD_SEMAPHORE | EFD_CLOEXEC);
    g_count["chan_live"]++;
    return &ch->ch;
}

int ibv_destroy_comp_channel(comm_ibv_comp_channel* c)
{
    Lock l;
    Channel* ch = reinterpret_cast<Channel*>(c);
    close(ch->ch.fd);
    delete ch;
    g_count["chan_live"]--;
    return 0;
}

comm_ibv_cq* ibv_create_cq(comm_ibv_context* ctx, int cqe, void* cq_context, comm_ibv_comp_channel* ch, int)
{
    Lock l;
    if (should_fail("ibv_create_cq")) {
        errno = ENOMEM;
        return nullptr;
    }
    Cq* cq = new Cq();
    cq->cq.context = ctx;
    cq->cq.channel = ch;
    cq->cq.cq_context = cq_context;
    cq->cq.cqe = cqe;
    cq->armed = false;
    cq->events_got = cq->events_acked = 0;
    g_count["cq_live"]++;
    return &cq->cq;
}

int ibv_destroy_cq(comm_ibv_cq* c)
{
    Lock l;
    Cq* cq = reinterpret_cast<Cq*>(c);
    if (cq->events_got != cq->events_acked)
        abort(); // the real call would wait for ever
    delete cq;
    g_count["cq_live"]--;
    return 0;
}

int ibv_get_cq_event(comm_ibv_comp_channel* c, comm_ibv_cq** cq, void** cq_context)
{
    Channel* ch = reinterpret_cast<Channel*>(c);
    {
        Lock l;
        if (should_fail("ibv_get_cq_event_interrupted")) { // a signal before the event came
            errno = EINTR;
            return -1;
        }
    }
    uint64_t v;
    ssize_t r = read(ch->ch.fd, &v, sizeof v);
    Lock l;
    if (r != (ssize_t)sizeof v || ch->events.empty() || should_fail("ibv_get_cq_event")) {
        errno = EIO;
        return -1;
    }
    comm_ibv_cq* q = ch->events.front();
    ch->events.pop_front();
    reinterpret_cast<Cq*>(q)->events_got++;
    *cq = q;
    *cq_context = q->cq_context;
    return 0;
}

void ibv_ack_cq_events(comm_ibv_cq* c, unsigned int n)
{
    Lock l;
    reinterpret_cast<Cq*>(c)->events_acked += n;
}

const char* ibv_wc_status_str(int32_t status)
{
    switch (status) {
    case 0:
        return "success";
    case COMM_IBV_WC_WR_FLUSH_ERR:
        return "Work Request Flushed Error";
    default:
        return "some error";
    }
}

} // extern "C"

namespace {

// ---- connection manager (reached through the second library) ----
//
// An in-process fabric: identifiers bound to a port of 127.0.0.1 listen there, and a connect
// to that port raises a connection request on the listener's channel.  Events wait in their
// channel's queue; the channel's eventfd counts them, so a poll sees them.  Every operation
// on the queues and the eventfds happens under the one lock.
//
// The documented rule of identifier destruction: rdma_destroy_id drops the identifier's
// events that were not fetched yet and waits until every fetched one is acknowledged (a
// connection request counts against the listening identifier); from its start no event is
// raised on the identifier any more, so its link to the peer and its port go first.  A caller
// that destroys an identifier whose event it holds itself would wait for ever: the stand-in
// aborts instead.  The stand-in is built without the sanitizers, so it checks the rule
// itself: a call naming an identifier that is destroyed or being destroyed, and an event
// raised on or delivered for one, abort with a message rather than touch freed memory unseen.
//
// Scripted outcomes (standin_fail with these names): "addr_error", "route_error",
// "unreachable", "reject", "silent_addr", "silent_connect", "second_device"; and failures of
// the calls themselves under their own names.  standin_cm_hold_ack(id) makes the caller of
// rdma_ack_cm_event for an event of that identifier wait, just after the acknowledgement
// counted, until the hold is lifted (standin_cm_hold_ack(NULL)): what that caller does with
// the event after acknowledging it then runs after whatever the test did meanwhile.
// standin_cm_hold_fetch(id) likewise holds the caller of rdma_get_cm_event that fetched an
// event of that identifier, before the call returns: the event stays fetched and not
// acknowledged, as with an event thread held up between the two, until the hold is lifted.
struct CmChan;
struct CmId {
    comm_cm_id id;
    CmChan* ch = nullptr;
    int outstanding = 0;
    std::vector<pthread_t> fetchers;
    CmId* peer = nullptr;
    bool connected = false;
    bool listening = false;
    bool destroying = false; // rdma_destroy_id has begun
    uint16_t port = 0;
};
struct CmEv {
    comm_cm_event ev;
    CmId* owner;
};
struct CmChan {
    comm_cm_event_channel ch;
    std::deque<CmEv*> q;
};

pthread_cond_t g_cv = PTHREAD_COND_INITIALIZER;
std::set<CmChan*> g_chans;
std::map<uint16_t, CmId*> g_bound;
std::set<CmId*> g_ids; // every identifier not yet destroyed
CmId* g_hold_ack = nullptr;
CmId* g_hold_fetch = nullptr;

void cm_wait()
{
    pthread_cond_wait(&g_cv, &g_mu);
}

[[noreturn]] void cm_fault(const char* what)
{
    static const char head[] = "stand-in: ";
    ssize_t ignored = write(2, head, sizeof head - 1);
    ignored = write(2, what, strlen(what));
    ignored = write(2, "\n", 1);
    (void)ignored;
    abort();
}

bool cm_alive(const CmId* c)
{
    return c != nullptr && g_ids.count(const_cast<CmId*>(c)) != 0 && !c->destroying;
}

// The identifier a call names; it must be alive: a call on one whose destruction has begun
// races with that destruction in the caller, and one on a destroyed one uses freed memory.
CmId* cm_id_of(comm_cm_id* id, const char* call)
{
    CmId* c = reinterpret_cast<CmId*>(id);
    if (!cm_alive(c)) {
        std::string what = std::string(call) + " on an identifier that is destroyed or being destroyed";
        cm_fault(what.c_str());
    }
    return c;
}

void unlink_peer(CmId* c)
{
    if (c->peer != nullptr && c->peer->peer == c)
        c->peer->peer = nullptr;
    c->peer = nullptr;
}

// A peer link is cut from both ends, so that no identifier keeps one to a destroyed peer.
void link_peers(CmId* a, CmId* b)
{
    unlink_peer(a);
    unlink_peer(b);
    a->peer = b;
    b->peer = a;
}

void push_event(CmId* to, CmId* owner, CmId* id, CmId* listen, int32_t event, int32_t status)
{
    // every road to an identifier being destroyed was cut when its destruction began
    if (!cm_alive(to) || !cm_alive(owner) || (id != nullptr && !cm_alive(id)) ||
        (listen != nullptr && !cm_alive(listen)))
        cm_fault("an event raised on an identifier that is destroyed or being destroyed");
    CmChan* ch = to->ch;
    if (ch == nullptr || g_chans.count(ch) == 0)
        return;
    CmEv* e = new CmEv();
    memset(&e->ev, 0, sizeof e->ev);
    e->ev.id = id != nullptr ? &id->id : nullptr;
    e->ev.listen_id = listen != nullptr ? &listen->id : nullptr;
    e->ev.event = event;
    e->ev.status = status;
    e->owner = owner;
    ch->q.push_back(e);
    uint64_t one = 1;
    if (write(ch->ch.fd, &one, sizeof one) != (ssize_t)sizeof one)
        abort();
    g_count["events_queued"]++;
    pthread_cond_broadcast(&g_cv);
}

void take_count(CmChan* ch)
{
    uint64_t v;
    if (read(ch->ch.fd, &v, sizeof v) != (ssize_t)sizeof v)
        abort(); // the count and the queue disagree
}

uint16_t port_of(const uint8_t* addr)
{
    const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(addr);
    return ntohs(sin->sin_port);
}

bool is_loopback_v4(const void* addr)
{
    const sockaddr_in* sin = static_cast<const sockaddr_in*>(addr);
    return sin->sin_family == AF_INET && sin->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

} // namespace

extern "C" {

// ---- connection-manager test controls ----
void standin_cm_hold_ack(comm_cm_id* id)
{
    Lock l;
    g_hold_ack = reinterpret_cast<CmId*>(id);
    pthread_cond_broadcast(&g_cv);
}

void standin_cm_hold_fetch(comm_cm_id* id)
{
    Lock l;
    g_hold_fetch = reinterpret_cast<CmId*>(id);
    pthread_cond_broadcast(&g_cv);
}

// An event of the test's choosing on the identifier's channel.
void standin_cm_push(comm_cm_id* id, int32_t event, int32_t status)
{
    Lock l;
    CmId* c = cm_id_of(id, "standin_cm_push");
    push_event(c, c, c, nullptr, event, status);
}

// Waits until every event queued has been acknowledged or dropped with its identifier:
// 1 then, 0 when timeout_ms pass first.  Woken by each acknowledgement rather than polled.
int standin_cm_wait_drained(int timeout_ms)
{
    Lock l;
    struct timespec end;
    clock_gettime(CLOCK_REALTIME, &end);
    end.tv_sec += timeout_ms / 1000;
    end.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
    if (end.tv_nsec >= 1000000000L) {
        end.tv_sec++;
        end.tv_nsec -= 1000000000L;
    }
    while (g_count["events_queued"] != g_count["acks"] + g_count["events_dropped"]) {
        if (pthread_cond_timedwait(&g_cv, &g_mu, &end) == ETIMEDOUT)
            return g_count["events_queued"] == g_count["acks"] + g_count["events_dropped"] ? 1 : 0;
    }
    return 1;
}

// ---- connection manager ----
comm_cm_event_channel* standin_rdma_create_event_channel(void)
{
    Lock l;
    g_count["channels_created"]++;
    if (should_fail("rdma_create_event_channel")) {
        errno = ENODEV;
        return nullptr;
    }
    CmChan* ch = new CmChan();
    ch->ch.fd = eventfd(0, EFD_SEMAPHORE | EFD_CLOEXEC);
    g_chans.insert(ch);
    g_count["cm_chan_live"]++;
    return &ch->ch;
}

void standin_rdma_destroy_event_channel(comm_cm_event_channel* c)
{
    Lock l;
    CmChan* ch = reinterpret_cast<CmChan*>(c);
    g_chans.erase(ch);
    for (CmEv* e : ch->q)
        delete e;
    close(ch->ch.fd);
    delete ch;
    g_count["cm_chan_live"]--;
}

int standin_rdma_create_id(comm_cm_event_channel* ch, comm_cm_id** id, void* context, int32_t ps)
{
    Lock l;
    if (ps != COMM_RDMA_PS_TCP || should_fail("rdma_create_id")) {
        errno = EINVAL;
        return -1;
    }
    CmId* c = new CmId();
    memset(&c->id, 0, sizeof c->id);
    c->id.channel = ch;
    c->id.context = context;
    c->ch = reinterpret_cast<CmChan*>(ch);
    g_ids.insert(c);
    g_count["id_live"]++;
    *id = &c->id;
    return 0;
}

int standin_rdma_destroy_id(comm_cm_id* id)
{
    Lock l;
    CmId* c = cm_id_of(id, "rdma_destroy_id");
    if (id->qp != nullptr)
        abort(); // a queue pair must be destroyed first
    for (pthread_t t : c->fetchers)
        if (pthread_equal(t, pthread_self()))
            cm_fault("rdma_destroy_id by the holder of its own event");
    // From here on no event is raised on it: the wait below lets other threads run, and a
    // peer's disconnect meanwhile must not queue an event that outlives the identifier.
    c->destroying = true;
    unlink_peer(c);
    c->listening = false;
    auto b = g_bound.find(c->port);
    if (b != g_bound.end() && b->second == c)
        g_bound.erase(b);
    // events not fetched yet are dropped
    for (CmChan* ch : g_chans)
        for (auto it = ch->q.begin(); it != ch->q.end();) {
            CmEv* e = *it;
            if (e->owner == c || e->ev.id == id || e->ev.listen_id == id) {
                take_count(ch);
                CmId* n = reinterpret_cast<CmId*>(e->ev.id);
                if (e->ev.event == COMM_CM_EVENT_CONNECT_REQUEST && n != nullptr && n != c) {
                    // a request nobody fetched: its new identifier goes with it
                    unlink_peer(n);
                    g_ids.erase(n);
                    delete n;
                    g_count["id_live"]--;
                }
                delete e;
                it = ch->q.erase(it);
                g_count["events_dropped"]++;
            } else {
                ++it;
            }
        }
    // fetched ones are waited for
    if (c->outstanding > 0)
        g_count["destroy_waited"]++;
    while (c->outstanding > 0)
        cm_wait();
    g_ids.erase(c);
    delete c;
    g_count["id_live"]--;
    return 0;
}

int standin_rdma_create_qp(comm_cm_id* id, comm_ibv_pd* pd, comm_ibv_qp_init_attr* attr)
{
    Lock l;
    cm_id_of(id, "rdma_create_qp");
    if (should_fail("rdma_create_qp") || pd == nullptr || id->verbs == nullptr ||
        attr->qp_type != COMM_IBV_QPT_RC) {
        errno = EINVAL;
        return -1;
    }
    static uint32_t next_num = 1;
    Qp* qp = new Qp();
    qp->qp.context = id->verbs;
    qp->qp.pd = pd;
    qp->qp.send_cq = attr->send_cq;
    qp->qp.recv_cq = attr->recv_cq;
    qp->qp.qp_num = next_num++;
    qp->qp.qp_type = attr->qp_type;
    qp->peer = nullptr;
    qp->error = false;
    id->qp = &qp->qp;
    g_count["qp_live"]++;
    g_count["qp_max_send_wr"] = attr->cap.max_send_wr;
    g_count["qp_max_recv_wr"] = attr->cap.max_recv_wr;
    g_count["qp_sq_sig_all"] = attr->sq_sig_all;
    return 0;
}

void standin_rdma_destroy_qp(comm_cm_id* id)
{
    Lock l;
    cm_id_of(id, "rdma_destroy_qp");
    Qp* qp = reinterpret_cast<Qp*>(id->qp);
    if (qp == nullptr)
        return;
    if (qp->peer != nullptr) {
        flush(qp->peer);
        qp->peer->peer = nullptr;
    }
    delete qp;
    id->qp = nullptr;
    g_count["qp_live"]--;
}

int standin_rdma_resolve_addr(comm_cm_id* id, void*, void* dst, int timeout_ms)
{
    Lock l;
    CmId* c = cm_id_of(id, "rdma_resolve_addr");
    g_count["addr_timeout"] = timeout_ms;
    if (should_fail("rdma_resolve_addr") || dst == nullptr) {
        errno = EINVAL;
        return -1;
    }
    memcpy(id->dst_addr, dst, sizeof(sockaddr_in));
    sockaddr_in src;
    memset(&src, 0, sizeof src);
    src.sin_family = AF_INET;
    src.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    memcpy(id->src_addr, &src, sizeof src);
    if (should_fail("silent_addr"))
        return 0;
    if (!is_loopback_v4(dst) || should_fail("addr_error")) {
        push_event(c, c, c, nullptr, COMM_CM_EVENT_ADDR_ERROR, -ETIMEDOUT);
        return 0;
    }
    init_devices();
    id->verbs = &g_dev[should_fail("second_device") ? 1 : 0].ctx;
    push_event(c, c, c, nullptr, COMM_CM_EVENT_ADDR_RESOLVED, 0);
    return 0;
}

int standin_rdma_resolve_route(comm_cm_id* id, int timeout_ms)
{
    Lock l;
    CmId* c = cm_id_of(id, "rdma_resolve_route");
    g_count["route_timeout"] = timeout_ms;
    g_count["route_calls"]++;
    if (should_fail("rdma_resolve_route") || id->verbs == nullptr) {
        errno = EINVAL;
        return -1;
    }
    bool err = should_fail("route_error");
    push_event(c, c, c, nullptr, err ? COMM_CM_EVENT_ROUTE_ERROR : COMM_CM_EVENT_ROUTE_RESOLVED,
               err ? -EHOSTUNREACH : 0);
    return 0;
}

int standin_rdma_connect(comm_cm_id* id, comm_cm_conn_param* param)
{
    Lock l;
    CmId* c = cm_id_of(id, "rdma_connect");
    g_count["connect_calls"]++;
    if (should_fail("rdma_connect") || id->qp == nullptr || param == nullptr) {
        errno = EINVAL;
        return -1;
    }
    g_count["connect_rnr_retry"] = param->rnr_retry_count;
    if (should_fail("silent_connect"))
        return 0;
    if (should_fail("unreachable")) {
        push_event(c, c, c, nullptr, COMM_CM_EVENT_UNREACHABLE, -ETIMEDOUT);
        return 0;
    }
    auto b = g_bound.find(port_of(id->dst_addr));
    if (should_fail("reject") || b == g_bound.end() || !b->second->listening) {
        push_event(c, c, c, nullptr, COMM_CM_EVENT_REJECTED, 28);
        return 0;
    }
    CmId* lsn = b->second;
    CmId* n = new CmId();
    memset(&n->id, 0, sizeof n->id);
    n->id.channel = lsn->id.channel;
    n->ch = lsn->ch;
    init_devices();
    n->id.verbs = &g_dev[0].ctx;
    memcpy(n->id.src_addr, id->dst_addr, sizeof n->id.src_addr);
    memcpy(n->id.dst_addr, id->src_addr, sizeof n->id.dst_addr);
    link_peers(c, n);
    g_ids.insert(n);
    g_count["id_live"]++;
    push_event(lsn, lsn, n, lsn, COMM_CM_EVENT_CONNECT_REQUEST, 0);
    return 0;
}

int standin_rdma_accept(comm_cm_id* id, comm_cm_conn_param* param)
{
    Lock l;
    CmId* n = cm_id_of(id, "rdma_accept");
    CmId* p = n->peer;
    if (should_fail("rdma_accept") || param == nullptr || id->qp == nullptr || p == nullptr ||
        p->id.qp == nullptr) {
        errno = EINVAL;
        return -1;
    }
    Qp* a = reinterpret_cast<Qp*>(id->qp);
    Qp* b = reinterpret_cast<Qp*>(p->id.qp);
    a->peer = b;
    b->peer = a;
    n->connected = p->connected = true;
    g_count["accepts"]++;
    push_event(n, n, n, nullptr, COMM_CM_EVENT_ESTABLISHED, 0);
    push_event(p, p, p, nullptr, COMM_CM_EVENT_ESTABLISHED, 0);
    return 0;
}

int standin_rdma_disconnect(comm_cm_id* id)
{
    Lock l;
    CmId* c = cm_id_of(id, "rdma_disconnect");
    g_count["disconnects"]++;
    Qp* qp = reinterpret_cast<Qp*>(id->qp);
    if (qp != nullptr) {
        flush(qp);
        if (qp->peer != nullptr)
            flush(qp->peer);
    }
    if (c->connected) {
        c->connected = false;
        push_event(c, c, c, nullptr, COMM_CM_EVENT_DISCONNECTED, 0);
        CmId* p = c->peer;
        if (p != nullptr && p->connected) {
            p->connected = false;
            push_event(p, p, p, nullptr, COMM_CM_EVENT_DISCONNECTED, 0);
        }
    }
    return 0;
}

int standin_rdma_bind_addr(comm_cm_id* id, void* addr)
{
    Lock l;
    CmId* c = cm_id_of(id, "rdma_bind_addr");
    if (should_fail("rdma_bind_addr") || addr == nullptr) {
        errno = EINVAL;
        return -1;
    }
    uint16_t port = port_of(static_cast<const uint8_t*>(addr));
    if (port != 0 && g_bound.count(port) != 0) {
        errno = EADDRINUSE;
        return -1;
    }
    memcpy(id->src_addr, addr, sizeof(sockaddr_in));
    c->port = port;
    if (port != 0)
        g_bound[port] = c;
    return 0;
}

int standin_rdma_listen(comm_cm_id* id, int backlog)
{
    Lock l;
    CmId* c = cm_id_of(id, "rdma_listen");
    auto b = g_bound.find(c->port);
    if (should_fail("rdma_listen") || b == g_bound.end() || b->second != c) {
        errno = EINVAL;
        return -1;
    }
    c->listening = true;
    g_count["listen_backlog"] = backlog;
    return 0;
}

int standin_rdma_get_cm_event(comm_cm_event_channel* c, comm_cm_event** ev)
{
    Lock l;
    CmChan* ch = reinterpret_cast<CmChan*>(c);
    g_count["get_cm_event"]++;
    if (should_fail("rdma_get_cm_event")) {
        errno = EIO;
        return -1;
    }
    while (ch->q.empty()) {
        if ((fcntl(ch->ch.fd, F_GETFL) & O_NONBLOCK) != 0) {
            errno = EAGAIN;
            return -1;
        }
        cm_wait();
    }
    CmEv* e = ch->q.front();
    ch->q.pop_front();
    take_count(ch);
    // what a destruction left behind in a queue would reach the caller as freed memory
    if (!cm_alive(e->owner) || (e->ev.id != nullptr && !cm_alive(reinterpret_cast<CmId*>(e->ev.id))))
        cm_fault("an event delivered for an identifier that is destroyed or being destroyed");
    e->owner->outstanding++;
    e->owner->fetchers.push_back(pthread_self());
    *ev = &e->ev;
    if (e->owner == g_hold_fetch) {
        g_count["fetch_holding"]++;
        while (g_hold_fetch != nullptr && e->owner == g_hold_fetch)
            cm_wait();
        g_count["fetch_holding"]--;
    }
    return 0;
}

int standin_rdma_ack_cm_event(comm_cm_event* ev)
{
    Lock l;
    CmEv* e = reinterpret_cast<CmEv*>(ev);
    CmId* o = e->owner;
    o->outstanding--;
    for (auto it = o->fetchers.begin(); it != o->fetchers.end(); ++it)
        if (pthread_equal(*it, pthread_self())) {
            o->fetchers.erase(it);
            break;
        }
    delete e;
    g_count["acks"]++;
    pthread_cond_broadcast(&g_cv);
    if (o == g_hold_ack) {
        g_count["ack_holding"]++;
        while (g_hold_ack != nullptr && o == g_hold_ack)
            cm_wait();
        g_count["ack_holding"]--;
    }
    if (should_fail("rdma_ack_cm_event")) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

const char* standin_rdma_event_str(int32_t event)
{
    static const char* const names[] = {
        "RDMA_CM_EVENT_ADDR_RESOLVED",  "RDMA_CM_EVENT_ADDR_ERROR",      "RDMA_CM_EVENT_ROUTE_RESOLVED",
        "RDMA_CM_EVENT_ROUTE_ERROR",    "RDMA_CM_EVENT_CONNECT_REQUEST", "RDMA_CM_EVENT_CONNECT_RESPONSE",
        "RDMA_CM_EVENT_CONNECT_ERROR",  "RDMA_CM_EVENT_UNREACHABLE",     "RDMA_CM_EVENT_REJECTED",
        "RDMA_CM_EVENT_ESTABLISHED",    "RDMA_CM_EVENT_DISCONNECTED",    "RDMA_CM_EVENT_DEVICE_REMOVAL",
        "RDMA_CM_EVENT_MULTICAST_JOIN", "RDMA_CM_EVENT_MULTICAST_ERROR", "RDMA_CM_EVENT_ADDR_CHANGE",
        "RDMA_CM_EVENT_TIMEWAIT_EXIT"};
    return event >= 0 && event < 16 ? names[event] : "UNKNOWN EVENT";
}

} // extern "C"

#else // STANDIN_CM: the connection manager's names, forwarded

#include <stddef.h>

extern "C" {
comm_cm_event_channel* standin_rdma_create_event_channel(void);
void standin_rdma_destroy_event_channel(comm_cm_event_channel*);
int standin_rdma_create_id(comm_cm_event_channel*, comm_cm_id**, void*, int32_t);
int standin_rdma_destroy_id(comm_cm_id*);
int standin_rdma_create_qp(comm_cm_id*, comm_ibv_pd*, comm_ibv_qp_init_attr*);
void standin_rdma_destroy_qp(comm_cm_id*);
int standin_rdma_resolve_addr(comm_cm_id*, void*, void*, int);
int standin_rdma_resolve_route(comm_cm_id*, int);
int standin_rdma_connect(comm_cm_id*, comm_cm_conn_param*);
int standin_rdma_accept(comm_cm_id*, comm_cm_conn_param*);
int standin_rdma_disconnect(comm_cm_id*);
int standin_rdma_bind_addr(comm_cm_id*, void*);
int standin_rdma_listen(comm_cm_id*, int);
int standin_rdma_get_cm_event(comm_cm_event_channel*, comm_cm_event**);
int standin_rdma_ack_cm_event(comm_cm_event*);
const char* standin_rdma_event_str(int32_t);

comm_cm_event_channel* rdma_create_event_channel(void)
{
    return standin_rdma_create_event_channel();
}
void rdma_destroy_event_channel(comm_cm_event_channel* ch)
{
    standin_rdma_destroy_event_channel(ch);
}
int rdma_create_id(comm_cm_event_channel* ch, comm_cm_id** id, void* ctx, int32_t ps)
{
    return standin_rdma_create_id(ch, id, ctx, ps);
}
int rdma_destroy_id(comm_cm_id* id)
{
    return standin_rdma_destroy_id(id);
}
int rdma_create_qp(comm_cm_id* id, comm_ibv_pd* pd, comm_ibv_qp_init_attr* a)
{
    return standin_rdma_create_qp(id, pd, a);
}
void rdma_destroy_qp(comm_cm_id* id)
{
    standin_rdma_destroy_qp(id);
}
int rdma_resolve_addr(comm_cm_id* id, void* src, void* dst, int ms)
{
    return standin_rdma_resolve_addr(id, src, dst, ms);
}
int rdma_resolve_route(comm_cm_id* id, int ms)
{
    return standin_rdma_resolve_route(id, ms);
}
int rdma_connect(comm_cm_id* id, comm_cm_conn_param* p)
{
    return standin_rdma_connect(id, p);
}
int rdma_accept(comm_cm_id* id, comm_cm_conn_param* p)
{
    return standin_rdma_accept(id, p);
}
int rdma_disconnect(comm_cm_id* id)
{
    return standin_rdma_disconnect(id);
}
int rdma_bind_addr(comm_cm_id* id, void* a)
{
    return standin_rdma_bind_addr(id, a);
}
#ifndef STANDIN_NO_LISTEN
int rdma_listen(comm_cm_id* id, int backlog)
{
    return standin_rdma_listen(id, backlog);
}
#endif
int rdma_get_cm_event(comm_cm_event_channel* ch, comm_cm_event** ev)
{
    return standin_rdma_get_cm_event(ch, ev);
}
int rdma_ack_cm_event(comm_cm_event* ev)
{
    return standin_rdma_ack_cm_event(ev);
}
const char* rdma_event_str(int32_t e)
{
    return standin_rdma_event_str(e);
}
}

#endif

// TCP detection: registration of timed-out ports, the probe pass and the thread's life.

#include "rvi/rvi_tcp_detect.h"

#include "mem/ri_alloc.h"
#include "os/atomic.h"
#include "os/thread.h"
#include "rvi/rvi_login_one.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_trace.h"
#include "util/ascii.h"
#include "util/hashfold.h"
#include "util/ticks.h"

#include <ctype.h>
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

constexpr rvi_tcp_detect_times kDefaultTimes = {RVI_LOGIN_DETECT_TIMEOUT_MS, 16000, 5000, 1000};
constexpr size_t kPortLink = offsetof(comm_port, detect_prev);
constexpr size_t kEntLink = offsetof(rvi_tcp_detect_ent, lnk);

// Constant-initialised: the state is read before any start-up code ran (a registration
// refused because no thread exists) and must survive a tear-down and a new start.
constinit rvi_tcp_detect_info I = {-1, RVI_TCP_DETECT_IDLE, {}, {}, nullptr, {}, {}, {}};

std::atomic<const rvi_tcp_detect_times*> g_times{&kDefaultTimes};
os_mutex2 g_start = {PTHREAD_MUTEX_INITIALIZER, 0, -1}; // the once-per-process start
// Serialises passes: the thread's, and a test's while the thread is held in manual mode.
std::mutex g_pass_mu;
std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_passes{0};
std::atomic<uint64_t> g_probes{0};

rvi_tcp_detect_times times_now()
{
    return *g_times.load();
}

bool created_here()
{
    return os_interlock_read(&I.creator) == static_cast<int32_t>(getpid());
}

int64_t mono_ms()
{
    return zv_get_usec_tick_count() / 1000;
}

comm_port* first_port(rvi_list* l)
{
    return static_cast<comm_port*>(l->head);
}

comm_port* next_port(comm_port* p)
{
    return static_cast<comm_port*>(rvi_lst_next(p, kPortLink));
}

rvi_tcp_detect_ent* next_ent(rvi_tcp_detect_ent* e)
{
    return static_cast<rvi_tcp_detect_ent*>(rvi_lst_next(e, kEntLink));
}

// The hash key "host:port".  The host is folded in lower case: entries compare hosts
// without regard to case, and two spellings of one host must meet in one bucket, or one
// server would get two entries and two probes.
uint32_t key_cell(const char* host, uint16_t port)
{
    char key[RVI_TCP_DETECT_HOST_MAX + 8];
    int n = snprintf(key, sizeof key, "%s:%d", host, static_cast<int>(port));
    if (n < 0)
        n = 0;
    size_t len = static_cast<size_t>(n) < sizeof key ? static_cast<size_t>(n) : sizeof key - 1;
    for (size_t i = 0; i < len; ++i)
        key[i] = static_cast<char>(utl_ascii_lower(static_cast<unsigned char>(key[i])));
    return hash_fold_cell(utl_hash_get_bkdr_fold(key, static_cast<uint32_t>(len)), I.hash->n_cells);
}

// Under the detect mutex.
rvi_tcp_detect_ent* find_ent(uint32_t cell, const char* host, uint16_t port)
{
    for (auto* e = static_cast<rvi_tcp_detect_ent*>(I.hash->cells[cell].head); e != nullptr; e = e->hash_next)
        if (e->port == port && utl_ascii_casecmp(e->host, host) == 0)
            return e;
    return nullptr;
}

// Under the detect mutex: the port leaves whatever waiting list holds it.
void unlink_port(comm_port* p)
{
    if (p->detect_list != nullptr)
        rvi_lst_remove(static_cast<rvi_list*>(p->detect_list), p, kPortLink);
    p->detect_list = nullptr;
    // A release: an owner that sees the flag clear without the mutex may close the port, and
    // must see everything the thread did with it first (os_interlock_set only acquires).
    __atomic_store_n(&p->detect_reg, 0, __ATOMIC_RELEASE);
}

// Under the detect mutex: every port of the list is unregistered.
void unregister_all(rvi_list* l)
{
    while (comm_port* p = first_port(l))
        unlink_port(p);
}

// The ports taken from one entry, once its server was probed: a port stays when the server
// is alive and the port has not waited more than DETECT_TIMEOUT / 8 times; otherwise its
// connection is broken, which ends its owner's blocked transfer.  Each leaves the list.
void decide(const rvi_tcp_detect_ent* e, bool alive, uint32_t detect_timeout)
{
    os_mutex2_enter(&I.mutex);
    while (comm_port* p = first_port(&I.taken)) {
        uint32_t waits = static_cast<uint32_t>(os_interlock_read(&p->detect_wait));
        if (!alive || (detect_timeout != 0 && detect_timeout / 8 < waits)) {
            rvi_trace("rvi_tcp_detect_thread close rvi port(%p) connect to [%s:%d]", static_cast<void*>(p),
                      e->host, static_cast<int>(e->port));
            comm_server_break_port(p);
        }
        unlink_port(p);
    }
    os_mutex2_exit(&I.mutex);
}

// One pass over the entries with waiting ports.  The probe runs without the detect mutex:
// registrations and the owners' drops go on meanwhile.  The caller holds g_pass_mu.
void run_pass(uint32_t detect_timeout, const rvi_tcp_detect_times& t, bool stoppable)
{
    g_passes.fetch_add(1);
    rvi_tcp_detect_ent* cur = nullptr;
    for (;;) {
        if (stoppable && os_interlock_read(&I.state) == RVI_TCP_DETECT_STOPPING)
            break;
        rvi_tcp_detect_get_port(&I, &cur, &I.taken);
        if (cur == nullptr)
            break;
        int64_t now = mono_ms();
        bool alive = true;
        if (cur->alive_ms == 0 || now - cur->alive_ms >= static_cast<int64_t>(t.probe_age_ms)) {
            g_probes.fetch_add(1);
            alive = comm_server_probe(rvi_mdl_get_env(), cur->host, cur->port,
                                      static_cast<int32_t>(t.probe_connect_ms)) == 1;
            cur->alive_ms = alive ? now : 0;
        }
        rvi_trace("rvi_tcp_detect_thread check server[%s:%d] status(%d)", cur->host, static_cast<int>(cur->port),
                  alive ? 1 : 0);
        decide(cur, alive, detect_timeout);
    }
}

void free_state()
{
    os_mutex2_enter(&I.mutex);
    unregister_all(&I.taken);
    while (auto* e = static_cast<rvi_tcp_detect_ent*>(rvi_lst_take_first(&I.servers, kEntLink))) {
        unregister_all(&e->waiting);
        ri_free(&rvi_mem_mgmt, e);
    }
    os_mutex2_exit(&I.mutex);
    hash_table_free_from_os(I.hash);
    I.hash = nullptr;
    os_mutex2_free(&I.mutex);
    os_event2_free(&I.event);
}

} // namespace

extern "C" {

const rvi_tcp_detect_times* rvi_tcp_detect_get_times(void)
{
    return g_times.load();
}

rvi_tcp_detect_info* rvi_mdl_get_tcp_detect_info(void)
{
    return &I;
}

int32_t rvi_create_tcp_detect_thread(void)
{
    if (os_interlock_read(&I.creator) != -1)
        return 0;
    os_interlock_set(&I.state, RVI_TCP_DETECT_IDLE);
    rvi_lst_init(&I.servers);
    rvi_lst_init(&I.taken);
    I.hash = hash_create_from_os(RVI_TCP_DETECT_HASH_CELLS);
    if (I.hash == nullptr)
        return 0;
    // A lock of the process, made when the first environment appears: not one of the
    // interface's records, which the allocation registry counts while tracking is on.
    os_mutex2_create(&I.mutex);
    os_event2_create(&I.event);
    os_event2_reset(&I.event);
    os_interlock_set(&I.state, RVI_TCP_DETECT_RUNNING);
    os_interlock_set(&I.creator, static_cast<int32_t>(getpid()));
    // Joinable and without the halt on failure: tear-down joins the thread, so no code of
    // the library runs after it; a thread that cannot start leaves detection off, and the
    // application runs on.
    I.thread = os_thread_create_2_ex(rvi_tcp_detect_thread, nullptr, nullptr, "rvi_tcp_detect_thread");
    if (I.thread != OS_THREAD_INVALID)
        return 0;
    os_interlock_set(&I.creator, -1);
    os_interlock_set(&I.state, RVI_TCP_DETECT_IDLE);
    free_state();
    return -1;
}

void rvi_tcp_detect_start(void)
{
    if (rvi_mdl_get_tcp_detect() != 1 || os_interlock_read(&I.creator) != -1)
        return;
    os_mutex2_enter(&g_start);
    if (os_interlock_read(&I.creator) == -1)
        rvi_create_tcp_detect_thread();
    os_mutex2_exit(&g_start);
}

void rvi_destroy_tcp_detect_thread(void)
{
    // A forked child inherits the parent's lists as they were at the fork, possibly in the
    // middle of a change, and a mutex another thread held: it leaves them alone.
    if (!created_here())
        return;
    os_interlock_set(&I.state, RVI_TCP_DETECT_STOPPING);
    os_event2_set(&I.event);
    os_thread_join(I.thread, nullptr);
    free_state();
    os_interlock_set(&I.state, RVI_TCP_DETECT_IDLE);
    os_interlock_set(&I.creator, -1);
}

int32_t rvi_need_comm_again(comm_port* port, int32_t dir)
{
    if (port == nullptr || rvi_mdl_get_tcp_detect() != 1)
        return 0;
    if (port->err_code != ETIMEDOUT || port->vio.type == VIO_TYPE_CLOSED)
        return 0;
    bool recv = dir == RVI_DETECT_RECV;
    if ((recv ? port->vio.recv_limit : port->vio.send_limit) == 0)
        return 0;
    return (recv ? port->recv_partial : port->send_partial) == 0 ? 1 : 0;
}

void rvi_add_port_tcp_detect(comm_port* port)
{
    if (port == nullptr)
        return;
    port->err_code = 0;
    if (rvi_mdl_get_tcp_detect() != 1 || !created_here())
        return;
    const char* host = port->server_name;
    size_t host_len = strnlen(host, sizeof port->server_name);
    if (host_len > RVI_TCP_DETECT_HOST_MAX) {
        // Such a port keeps waiting in steps of the port time-out, unwatched.
        rvi_trace("rvi_add_port_tcp_detect rvi port(%p) not watched: host text of %u bytes is longer than %d",
                  static_cast<void*>(port), static_cast<unsigned>(host_len), RVI_TCP_DETECT_HOST_MAX);
        return;
    }
    uint16_t num = port->port_num;
    uint32_t cell = key_cell(host, num);

    os_mutex2_enter(&I.mutex);
    if (os_interlock_read(&port->detect_reg) != 0) {
        os_interlock_inc(&port->detect_wait);
        os_mutex2_exit(&I.mutex);
        return;
    }
    rvi_tcp_detect_ent* e = find_ent(cell, host, num);
    if (e == nullptr) {
        os_mutex2_exit(&I.mutex);
        auto* fresh = static_cast<rvi_tcp_detect_ent*>(
            ri_malloc(&rvi_mem_mgmt, sizeof(rvi_tcp_detect_ent), __FILE__, __LINE__));
        if (fresh == nullptr)
            return; // not watched: the owner keeps waiting in steps of the port time-out
        memset(fresh, 0, sizeof *fresh);
        memcpy(fresh->host, host, host_len);
        fresh->port = num;
        rvi_lst_init(&fresh->waiting);
        os_mutex2_enter(&I.mutex);
        e = find_ent(cell, host, num);
        if (e != nullptr) {
            ri_free(&rvi_mem_mgmt, fresh);
        } else {
            rvi_lst_add_last(&I.servers, fresh, kEntLink);
            fresh->hash_next = static_cast<rvi_tcp_detect_ent*>(I.hash->cells[cell].head);
            I.hash->cells[cell].head = fresh;
            e = fresh;
        }
    }
    os_interlock_set(&port->detect_reg, 1);
    os_interlock_inc(&port->detect_wait);
    rvi_lst_add_first(&e->waiting, port, kPortLink);
    port->detect_list = &e->waiting;
    os_mutex2_exit(&I.mutex);
    rvi_trace("rvi_add_port_tcp_detect add rvi port(%p) connect to [%s:%d]", static_cast<void*>(port), host,
              static_cast<int>(num));
    os_event2_set(&I.event);
}

} // extern "C"

namespace {

// rvi_tcp_detect_drop_port for a registered port: apart from the usual exchange's check.
__attribute__((noinline)) void drop_registered(comm_port* port)
{
    if (!created_here()) {
        // The lists went with a tear-down, or belong to the parent of a forked child.
        port->detect_list = nullptr;
        port->detect_prev = nullptr;
        port->detect_next = nullptr;
        os_interlock_set(&port->detect_reg, 0);
        return;
    }
    os_mutex2_enter(&I.mutex);
    unlink_port(port);
    os_mutex2_exit(&I.mutex);
}

} // namespace

extern "C" {

void rvi_tcp_detect_drop_port(comm_port* port)
{
    if (port == nullptr)
        return;
    // Run twice by every exchange: the atomics in line, in the interlock calls' orders.
    (void)__atomic_exchange_n(&port->detect_wait, 0, __ATOMIC_ACQUIRE);
    // Only the owner registers its port, so a clear flag stays clear until it does.
    if (__atomic_load_n(&port->detect_reg, __ATOMIC_SEQ_CST) == 0)
        return;
    drop_registered(port);
}

void rvi_tcp_detect_get_port(rvi_tcp_detect_info* info, rvi_tcp_detect_ent** cur, rvi_list* taken)
{
    os_mutex2_enter(&info->mutex);
    rvi_tcp_detect_ent* e =
        *cur != nullptr ? next_ent(*cur) : static_cast<rvi_tcp_detect_ent*>(info->servers.head);
    while (e != nullptr && e->waiting.count == 0)
        e = next_ent(e);
    rvi_lst_init(taken);
    if (e != nullptr) {
        *taken = e->waiting;
        rvi_lst_init(&e->waiting);
        for (comm_port* p = first_port(taken); p != nullptr; p = next_port(p))
            p->detect_list = taken;
    }
    *cur = e;
    os_mutex2_exit(&info->mutex);
}

void* rvi_tcp_detect_thread(void*)
{
    const uint32_t detect_timeout = rvi_mdl_get_detect_timeout();
    for (;;) {
        const rvi_tcp_detect_times t = times_now();
        int32_t set = os_event2_wait_timeout(&I.event, t.idle_wait_ms);
        if (os_interlock_read(&I.state) == RVI_TCP_DETECT_STOPPING)
            break;
        if (set == 0)
            continue;
        // Reset before the pass: a registration after this point sets the event again and
        // is seen by the next pass, one before it by this pass.
        os_event2_reset(&I.event);
        if (g_manual.load())
            continue;
        std::lock_guard<std::mutex> g(g_pass_mu);
        run_pass(detect_timeout, t, true);
    }
    return nullptr;
}

} // extern "C"

namespace rvi::tcp_detect {

void set_times_for_test(const rvi_tcp_detect_times* times)
{
    g_times.store(times != nullptr ? times : &kDefaultTimes);
}

void set_manual_for_test(bool on)
{
    g_manual.store(on);
    std::lock_guard<std::mutex> g(g_pass_mu); // a pass in progress ends first
}

void run_pass_for_test()
{
    if (!created_here())
        return;
    std::lock_guard<std::mutex> g(g_pass_mu);
    run_pass(rvi_mdl_get_detect_timeout(), times_now(), false);
}

stats stats_for_test()
{
    return stats{g_passes.load(), g_probes.load()};
}

int32_t waiting_for_test(const char* host, uint16_t port)
{
    if (!created_here())
        return -1;
    uint32_t cell = key_cell(host, port);
    os_mutex2_enter(&I.mutex);
    const rvi_tcp_detect_ent* e = find_ent(cell, host, port);
    int32_t n = e != nullptr ? e->waiting.count : -1;
    os_mutex2_exit(&I.mutex);
    return n;
}

int32_t servers_for_test()
{
    if (!created_here())
        return 0;
    os_mutex2_enter(&I.mutex);
    int32_t n = I.servers.count;
    os_mutex2_exit(&I.mutex);
    return n;
}

} // namespace rvi::tcp_detect

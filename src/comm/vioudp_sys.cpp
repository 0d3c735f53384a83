/* Reliable UDP: the process-wide record, the list of idle connections and
 * the detect thread that probes their peers once a second and closes a
 * connection whose peer stopped answering. */
#include "comm/vioudp.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include "comm/viosocket.h"
#include "os/thread.h"
#include "util/dlink.h"
#include "util/ticks.h"

namespace {

// The first is the least age of a connection's last probe before another is sent, the second the
// pause between two passes over the list.
constexpr uint32_t kProbeGapMs = 1000;
constexpr uint32_t kWalkSleepMs = 1000;

void set_state(vioudp_sys* sys, uint8_t s)
{
    // The release store pairs with the acquire load in udp_sys_state: whoever sees the new state
    // also sees what was written before it.
    __atomic_store_n(&sys->state, s, __ATOMIC_RELEASE);
}

vioudp_conn* conn_of(vio* v)
{
    return v == nullptr ? nullptr : static_cast<vioudp_conn*>(v->udp);
}

/* Caller holds the mutex. */
void unlink_conn(vioudp_sys* sys, vioudp_conn* c)
{
    rvi::util::dlink_unlink(sys->head, sys->tail, c);
    // Callers walking the list must have read next before this point.
    c->prev = c->next = nullptr;
    c->in_detect = 0;
    sys->count -= 1;
}

/* Ends the thread when tear-down asked for it. */
bool stop_requested(vioudp_sys* sys)
{
    if (rvi::comm::udp_sys_state(sys) != VIOUDP_THD_STOP)
        return false;
    // Must be the thread's last use of sys: once vioudp_deinit_sys sees STOPPED it frees the event
    // and the mutex. For the same reason the callers check for a stop only while not holding the
    // mutex.
    set_state(sys, VIOUDP_THD_STOPPED);
    os_thread_exit_ex(nullptr);
    return true;
}

/* Probes every quiet peer; closes the connections whose peer is gone.
 * Caller holds the mutex. */
void walk(vioudp_sys* sys)
{
    uint32_t now = zv_get_tick_count();
    vioudp_conn* next = nullptr;
    for (vioudp_conn* c = sys->head; c != nullptr; c = next) {
        next = c->next; /* the close below unlinks c */
        if (zv_get_tick_count_interval(c->probe_tc, now) <= kProbeGapMs)
            continue;
        // An answer carries back the tick of its probe, so both values come from this side's
        // clock. With max_idle 30, a last answered tick of 5000 and a last probe at 34000 leave
        // 29000 and allow another probe; at 35000 the span is 30000 and the connection is closed.
        if (c->probe_tc - c->probe_ack_tc < (uint32_t)c->max_idle * 1000) {
            c->probe_tc = now;
            uint8_t pkt[VIOUDP_CTL_LEN];
            vioudp_init_hdr(pkt, VIOUDP_DETECT, c->seq, now);
            // The result is not checked: a probe that fails to go out counts like one left
            // unanswered.
            c->vio->ops.send(c->vio, pkt, sizeof pkt);
            vioudp_print(c->trace_fd, "#DETECT, seq: %u, send_tc: %u\n", c->seq, now);
        } else {
            vioudp_print(c->trace_fd, "MAX_SECOND: send_tc: %u, ack_tc: %u\n", c->probe_tc, c->probe_ack_tc);
            viosocket_close_low(c->vio, 0);
        }
    }
}

} // namespace

namespace rvi::comm {

uint8_t udp_sys_state(const vioudp_sys* sys)
{
    return __atomic_load_n(&sys->state, __ATOMIC_ACQUIRE);
}

// The first test spares the mutex once the thread runs. The second, under the mutex, keeps two
// callers from each starting a thread.
void udp_detect_start_once(vioudp_sys* sys)
{
    if (udp_sys_state(sys) != VIOUDP_THD_NONE)
        return;
    vioudp_enter(sys);
    if (udp_sys_state(sys) == VIOUDP_THD_NONE)
        vioudp_detect_thread_create(sys);
    vioudp_leave(sys);
}

int32_t udp_sys_count(vioudp_sys* sys)
{
    vioudp_enter(sys);
    int32_t n = sys->count;
    vioudp_leave(sys);
    return n;
}

} // namespace rvi::comm

extern "C" {

void vioudp_init_sys(vioudp_sys* sys, uint8_t client)
{
    if (sys == nullptr)
        return;
    sys->client = client;
    set_state(sys, VIOUDP_THD_NONE);
    sys->count = 0;
    sys->head = sys->tail = nullptr;
    os_mutex2_create(&sys->mutex);
    os_event2_create(&sys->wake);
}

// Only a running thread is waited for; if none was started, the event and mutex are freed at once.
void vioudp_deinit_sys(vioudp_sys* sys)
{
    if (sys == nullptr)
        return;
    if (rvi::comm::udp_sys_state(sys) == VIOUDP_THD_RUNNING) {
        // Stored before the event is set. The other way round, the thread could wake, reset the
        // event, still see RUNNING and go back to waiting.
        set_state(sys, VIOUDP_THD_STOP);
        os_event2_set(&sys->wake);
        /* a server waits as long as it takes; a client at most its three
         * seconds, and leaves mutex and event to a thread that is still
         * running then */
        uint32_t waited = 0;
        while (rvi::comm::udp_sys_state(sys) != VIOUDP_THD_STOPPED) {
            if (sys->client && waited >= rvi::comm::kUdpDeinitWaitMs)
                return;
            // A thread in its pause between passes notices the stop only when that sleep ends, so
            // this can take about a second.
            os_thread_sleep(1);
            waited += 1;
        }
    }
    os_event2_free(&sys->wake);
    os_mutex2_free(&sys->mutex);
}

// The caller must hold the mutex on entry, as it is released at the end. Only the forking thread
// lives on in a child, so the list is emptied without closing anything, and the state returns to
// NONE so that a later start creates a new thread.
void vioudp_sys_fork_child(vioudp_sys* sys)
{
    if (sys == nullptr)
        return;
    for (vioudp_conn* c = sys->head; c != nullptr;) {
        vioudp_conn* next = c->next;
        c->prev = c->next = nullptr;
        c->in_detect = 0;
        c = next;
    }
    sys->head = sys->tail = nullptr;
    sys->count = 0;
    set_state(sys, VIOUDP_THD_NONE);
    os_event2_create(&sys->wake);
    vioudp_leave(sys);
}

void vioudp_enter(vioudp_sys* sys)
{
    os_mutex2_enter(&sys->mutex);
}

void vioudp_leave(vioudp_sys* sys)
{
    os_mutex2_exit(&sys->mutex);
}

int32_t vioudp_detect_thread_create(vioudp_sys* sys)
{
    if (sys == nullptr)
        return 0;
    // Set before the thread exists, so that it never finds NONE and cannot have a later state
    // overwritten from here.
    set_state(sys, VIOUDP_THD_RUNNING);
    int32_t id = 0;
    // A thread the system refuses (a process limit, memory) must not halt the application: the
    // connections go on without idle probing, as TCP goes on without its detection, and the next
    // connection tries again.
    pthread_t th = os_thread_create_2(vioudp_detect_thread, sys, &id, "vioudp_detect_thread");
    if (th == OS_THREAD_INVALID) {
        set_state(sys, VIOUDP_THD_NONE);
        return 0;
    }
    return 1;
}

// Waits on the event while the list is empty, then makes one pass about every second until it is
// empty again. The mutex is free during the pause, so connections can be added and removed then.
void* vioudp_detect_thread(void* arg)
{
    vioudp_sys* sys = static_cast<vioudp_sys*>(arg);
    (void)os_thread_self_id(); /* the end report names the kernel thread */
    for (;;) {
        os_event2_wait(&sys->wake);
        // Reset before the list is looked at: a connection added later sets the event again, so no
        // wake-up is lost. A leftover signal costs one empty turn.
        os_event2_reset(&sys->wake);
        if (stop_requested(sys))
            return nullptr;
        vioudp_enter(sys);
        while (sys->head != nullptr) {
            walk(sys);
            vioudp_detect_thread_poll(sys);
            vioudp_leave(sys);
            os_thread_sleep(kWalkSleepMs);
            if (stop_requested(sys))
                return nullptr;
            vioudp_enter(sys);
        }
        vioudp_leave(sys);
    }
}

// Caller holds the mutex. At most one packet is read per connection in each pass.
void vioudp_detect_thread_poll(vioudp_sys* sys)
{
    vioudp_conn* next = nullptr;
    for (vioudp_conn* c = sys->head; c != nullptr; c = next) {
        next = c->next;
        vio* v = c->vio;
        int32_t ready = viosocket_poll(v, 0, 0);
        if (ready == VIO_POLL_FAILED) {
            vioudp_print(c->trace_fd, "viosocket_poll FAIL, socket err_code: %d\n", errno);
            viosocket_close_low(v, 0);
            continue;
        }
        if (ready == VIO_POLL_TIMEOUT)
            continue;
        uint8_t pkt[VIOUDP_PKT_MAX];
        int64_t n = v->ops.recv(v, pkt, sizeof pkt);
        if (n < 0) {
            // Kept before the trace write, which may change errno. The three errors tested below
            // are passing ones and leave the connection listed.
            int err = errno;
            vioudp_print(c->trace_fd, "FAIL, socket err_code: %d\n", err);
            if (err != EINTR && err != EAGAIN && err != ETIMEDOUT)
                viosocket_close_low(v, 0);
            continue;
        }
        if (n == 0) {
            vioudp_print(c->trace_fd, "FAIL, read 0 bytes\n");
            viosocket_close_low(v, 0);
            continue;
        }
        uint8_t type = pkt[0];
        // A packet too short for these fields gets zeros, and the length tests below keep it from
        // being acted on.
        uint32_t seq = n >= VIOUDP_CTL_LEN ? vioudp_hdr_get_seq(pkt) : 0;
        uint32_t tc = n >= VIOUDP_CTL_LEN ? vioudp_hdr_get_tc(pkt) : 0;
        if (type == VIOUDP_ACK_DETECT && n >= VIOUDP_CTL_LEN) {
            // An answer to a probe with another seq is traced but does not count as a sign of
            // life.
            if (seq == c->seq) {
                vioudp_print(c->trace_fd, "#ACK_DETECT, seq: %u, tc: %u\n", seq, tc);
                // The signed difference works across the tick's wrap: tc 5 against 4294967290
                // gives 11 and counts as newer. A late or repeated answer never moves the tick
                // back.
                if ((int32_t)(tc - c->probe_ack_tc) > 0)
                    c->probe_ack_tc = tc;
            } else {
                vioudp_print(c->trace_fd, "#ACK_DETECT, seq: %u => need_seq: %u\n", seq, c->seq);
            }
        } else if (type == VIOUDP_DISCONN && n >= VIOUDP_CTL_LEN) {
            vioudp_print(c->trace_fd, "#DISCONN, seq: %u\n", seq);
            viosocket_close_low(v, 0);
        } else {
            vioudp_print(c->trace_fd, "need #ACK_DETECT => %s\n", vioudp_get_msg_type(type));
        }
    }
}

void vioudp_add_detect(vio* v)
{
    vioudp_conn* c = conn_of(v);
    if (c == nullptr || c->sys == nullptr)
        return;
    vioudp_print(c->trace_fd, "\n%s\n##############seq: %u##############\n", __func__, c->seq);
    vioudp_sys* sys = c->sys;
    vioudp_enter(sys);
    // A connection already listed is not linked twice, but its two ticks still start afresh below.
    if (!c->in_detect) {
        c->next = nullptr;
        c->prev = sys->tail;
        if (sys->tail != nullptr)
            sys->tail->next = c;
        else
            sys->head = c;
        sys->tail = c;
        sys->count += 1;
    }
    c->in_detect = 1;
    uint32_t now = zv_get_tick_count();
    // Equal ticks mean a span of 0, so walk first sends a probe, once the gap has passed, instead
    // of closing.
    c->probe_tc = now;
    c->probe_ack_tc = now;
    vioudp_leave(sys);
    // Signalled after the connection is linked, so the woken thread finds a list that is not
    // empty.
    os_event2_set(&sys->wake);
}

// Pass lock as 0 only when the caller already holds the mutex. Removing a connection that is not
// listed changes nothing, so count is not lowered twice.
void vioudp_remove_detect(vio* v, int32_t lock)
{
    vioudp_conn* c = conn_of(v);
    if (c == nullptr || c->sys == nullptr)
        return;
    vioudp_sys* sys = c->sys;
    /* in_detect is only ever read under the mutex */
    if (lock)
        vioudp_enter(sys);
    if (c->in_detect) {
        vioudp_print(c->trace_fd, "\n%s\n##############seq: %u##############\n", __func__, c->seq);
        unlink_conn(sys, c);
    }
    if (lock)
        vioudp_leave(sys);
}

// Echoes the probe's seq and tc unchanged, since the prober matches the first and measures with
// the second. Returns 1 only when the whole packet was sent.
int32_t vioudp_resp_detect(comm_port* port, uint32_t seq, uint32_t tc)
{
    if (port == nullptr)
        return 0;
    uint8_t pkt[VIOUDP_CTL_LEN];
    vioudp_init_hdr(pkt, VIOUDP_ACK_DETECT, seq, tc);
    int64_t n;
    do {
        // Cleared so that a short send, which sets no errno, is reported below as
        // CR_CONNECTION_ERROR and not as some older error.
        errno = 0;
        n = port->vio.ops.send(&port->vio, pkt, sizeof pkt);
    } while (n < 0 && errno == EINTR);
    vioudp_conn* c = conn_of(&port->vio);
    if (n == VIOUDP_CTL_LEN) {
        if (c != nullptr)
            vioudp_print(c->trace_fd, "#ACK_DETECT, seq: %u, tc: %u\n", seq, tc);
        return 1;
    }
    return vioudp_set_last_err(port, __FILE__, __LINE__, errno != 0 ? 0 : CR_CONNECTION_ERROR);
}

} // extern "C"
